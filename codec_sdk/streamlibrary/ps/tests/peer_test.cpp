// ffmpeg-made program streams and MPEG-1 system streams through the containers, against
// ffprobe: the streams after detection, every PES's position, stream id and time stamps,
// the pictures and audio frames the payload streams raise, and the same events whatever
// the block sizes.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ps_test_util.h"
#include "spl_test/feed.h"
#include "spl_test/made_files.h"
#include "zandu_test/peers.h"

namespace {

using spl_ps_test::Bytes;
using spl_ps_test::StateLog;

using Made = spl_test::MadeFile;

// A file ffmpeg makes from the arguments; `withSources` puts a test picture and a tone in
// front of them.
const Made& PeerFile(const std::string& name, std::vector<std::string> args, bool withSources = true) {
  // The generated sources become inputs 0 and 1 and must precede the caller's options, because
  // ffmpeg applies options to the next file named after them. Callers that name their own input
  // pass false.
  std::vector<std::string> all;
  if (withSources)
    all = {"-f", "lavfi", "-i", "testsrc=rate=25:duration=2:size=352x288",
           "-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=48000"};
  all.insert(all.end(), args.begin(), args.end());
  return spl_test::MakeOnce(name, all);
}

// ffprobe's identifier of one of our streams: the stream id with 0x100, or the sub-stream
// id of a private stream 1 sub-stream.
int ProbeId(const SPL::StreamID& id) { return id.streamId == 0xBD ? id.subStreamId : 0x100 | id.streamId; }

// A time stamp of -1 means the packet carries none; zero is a valid stamp.
struct Packet {
  int id;
  int64_t position;
  int64_t pts = -1, dts = -1;
  bool operator==(const Packet&) const = default;
};

// Counts the payload headers one payload stream raises.
struct Frames : SPL::BaseNotify {
  explicit Frames(int counted) : counted(counted) {}
  // What counts depends on the dynamic type of the stream: video counts picture headers only, and
  // other types count each notification.
  void Notify(SPL::StreamStateHelper* s) override {
    if (auto* v = dynamic_cast<SPL::StreamState<SPL_VES::E_VESStreamState>*>(s)) {
      if (v->GetState() == SPL_VES::VES_PICTURE_HDR) ++count;
      // Returning here for every video state keeps sequence headers and the like out of the count.
      return;
    }
    // The cast only tests the type. The header is then read through the event, so an LPCM
    // notification has to come with one.
    if (auto* l = dynamic_cast<SPL::StreamState<SPL_LPCM::E_LPCMStreamState>*>(s)) {
      (void)l;
      auto* e = static_cast<const SPL::BaseEventParser<SPL_LPCM::LPCMHdr>*>(s->GetEvent());
      // Copied by value, so the last header raised can still be compared after the run has ended.
      lpcm = *e->header;
    }
    ++count;
  }
  int counted;
  int count = 0;
  SPL_LPCM::LPCMHdr lpcm;
};

// Both passes of a container: detection over the whole file, then the typed streams.
template <class Processor, class Packets>
struct Run {
  using Container = std::remove_reference_t<decltype(std::declval<Processor&>().GetStream())>;
  Processor proc;
  std::vector<Packet> packets;
  std::map<SPL::StreamID, std::unique_ptr<Frames>> frames;
  std::vector<std::pair<int, int64_t>> states;

  struct Log : SPL::BaseNotify {
    Run* run;
    void Notify(SPL::StreamStateHelper* s) override {
      const SPL::BaseEvent* e = s->GetEvent();
      // The enum type is deduced from the container's own GetState, which lets one Run serve every
      // container. As an int, the state fits the same list whatever the enum.
      const int state = int(static_cast<SPL::StreamState<decltype(std::declval<Container&>().GetState())>*>(s)->GetState());
      run->states.push_back({state, e ? e->GetPosition() : -1});
      // State 0 is taken as the packet state. Packets::Of casts the event statically to that
      // container's packet header, so an event of another type must not get here.
      if (state == 0 && e) run->packets.push_back(Packets::Of(*e));
    }
  } log;

  // The first pass finds the streams with nobody listening; the second feeds the same bytes from
  // the start to the subscribed observers. Reads below 0x10000 also get the smaller last argument:
  // 997 goes with 0x4000, 0x10000 with 0x20000.
  void Go(const Bytes& file, uint32_t read) {
    Container& c = proc.GetStream();
    spl_test::FeedLikeDataParser(proc, file.data(), file.size(), 0x400000, read, read < 0x10000 ? 0x4000 : 0x20000);
    // Detection is closed before the reset, and the streams it found have to survive that reset,
    // because the loop below subscribes to them.
    c.FinishDetection();
    proc.Reset();
    // Set before subscribing, since Notify dereferences it. Subscribing only now keeps the states
    // of the detection pass out of the lists.
    log.run = this;
    c.Subscribe(&log);
    for (auto& [id, s] : c.GetStreams()) {
      // A stream without payload gets a counter too, which stays 0, so that looking up any stream
      // id in frames succeeds later.
      auto f = std::make_unique<Frames>(0);
      if (SPL::BaseStream* p = s->GetPayloadStream()) dynamic_cast<SPL::StreamStateHelper*>(p)->Subscribe(f.get());
      // Moving the unique_ptr leaves the Frames object at its address, so the pointer just
      // subscribed stays valid.
      frames[id] = std::move(f);
    }
    spl_test::FeedLikeDataParser(proc, file.data(), file.size(), 0x400000, read, read < 0x10000 ? 0x4000 : 0x20000);
  }
};

struct PesPackets {
  static Packet Of(const SPL::BaseEvent& e) {
    const auto* h = static_cast<const SPL::BaseEventParser<SPL_PS::PSPesPacket>&>(e).header;
    // The id is rebuilt from the header so that ProbeId maps packets and streams by the same rule.
    SPL::StreamID id;
    id.Set(0, h->streamId, h->subStreamId, 0, 0);
    return {ProbeId(id), e.GetPosition(), h->HasPTS() ? h->GetPTS() : -1, h->HasDTS() ? h->GetDTS() : -1};
  }
};
// System stream packets have no sub-stream lookup: the id is always 0x100 with the stream id, as
// 0x1C0 for 0xC0.
struct SSPackets {
  static Packet Of(const SPL::BaseEvent& e) {
    const auto* h = static_cast<const SPL::BaseEventParser<SPL_SS::SSHdrPacket>&>(e).header;
    return {0x100 | h->streamId, e.GetPosition(), h->hasPTS ? int64_t(h->pts) : -1, h->hasDTS ? int64_t(h->dts) : -1};
  }
};

// Base 0 reads both ffprobe's hexadecimal ids and plain decimals: "0x1e0" gives 480, "25" gives
// 25. A missing key gives -1, but text that is no number, such as N/A, makes stoi throw.
int Num(const zandu_test::Fields& f, const char* key) {
  auto it = f.find(key);
  return it == f.end() ? -1 : std::stoi(it->second, nullptr, 0);
}

// Streams, packets and frame counts of one run against ffprobe.
template <class R>
void CheckAgainstProbe(const Made& m, R& run) {
  // The two options make ffprobe read the whole file and fill in nb_read_frames and
  // nb_read_packets, which the counts below are compared with.
  const auto streams = zandu_test::probe_streams(m.path, {"-count_frames", "-count_packets"});
  ASSERT_FALSE(streams.empty());
  auto& c = run.proc.GetStream();
  // With equal sizes and each probed id found below, neither side can have a stream the other
  // lacks, as long as the ids are distinct.
  ASSERT_EQ(c.GetStreams().size(), streams.size());
  // ffprobe's packets name their stream by index, ours by id; this map joins the two.
  std::map<int, int> indexToId;
  for (const auto& s : streams) {
    const int id = Num(s, "id");
    indexToId[Num(s, "index")] = id;
    const auto* found = [&]() -> decltype(c.GetStreams().begin()->second) {
      for (auto& [key, st] : c.GetStreams())
        if (ProbeId(key) == id) return st;
      return nullptr;
    }();
    // Fatal, because found is dereferenced from here on. A fatal assertion leaves only this
    // function, so the calling test still goes on to its other block sizes.
    ASSERT_NE(found, nullptr) << "stream " << s.at("id");
    const std::string codec = s.at("codec_name");
    const SPL::BaseStreamDetector* d = found->GetDescriptor();
    const Frames& f = *run.frames.at(*found->GetStreamID());
    if (codec == "mpeg1video" || codec == "mpeg2video") {
      auto* v = dynamic_cast<const SPL_VES::VESStreamDetector*>(d);
      ASSERT_NE(v, nullptr) << codec;
      EXPECT_EQ(v->seqHdr.horizontal_size_value, Num(s, "width"));
      EXPECT_EQ(v->seqHdr.vertical_size_value, Num(s, "height"));
      // Only MPEG-2 video has a sequence extension, so its presence must agree with the codec
      // name.
      EXPECT_EQ(v->seqExt.IsValid(), codec == "mpeg2video");
      EXPECT_EQ(f.count, Num(s, "nb_read_frames")) << codec;
    } else if (codec == "mp2") {
      auto* a = dynamic_cast<const SPL_AES::AESStreamDescriptor*>(d);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(int(a->header.samplingRate), Num(s, "sample_rate"));
      EXPECT_EQ(f.count, Num(s, "nb_read_frames"));
    } else if (codec == "ac3") {
      auto* a = dynamic_cast<const SPL_AC3::AC3StreamDescriptor*>(d);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(int(a->header.samplingRate), Num(s, "sample_rate"));
      EXPECT_EQ(int(a->header.channels), Num(s, "channels"));
      EXPECT_EQ(f.count, Num(s, "nb_read_frames"));
    } else if (codec == "pcm_dvd") {
      auto* a = dynamic_cast<const SPL_LPCM::LPCMStreamDescriptor*>(d);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(int(a->header.samplingRate), Num(s, "sample_rate"));
      EXPECT_EQ(int(a->header.channels), Num(s, "channels"));
      EXPECT_EQ(int(a->header.bitsPerSample), Num(s, "bits_per_raw_sample"));
      // One header event per packet, with the stream's format.
      EXPECT_EQ(f.count, Num(s, "nb_read_packets"));
      // The descriptor above holds what detection found; this is the last header raised in the
      // second pass. Both must show the same format.
      EXPECT_EQ(int(f.lpcm.samplingRate), Num(s, "sample_rate"));
      EXPECT_EQ(int(f.lpcm.channels), Num(s, "channels"));
    } else if (codec == "dvd_nav_packet") {
      // Private stream 2: a plain carrier, no payload format.
      EXPECT_EQ(d, nullptr);
      // The const_cast takes off the const that the declaration of found added, to call
      // GetPayloadStream.
      EXPECT_EQ(const_cast<std::remove_const_t<std::remove_reference_t<decltype(*found)>>*>(found)->GetPayloadStream(), nullptr);
    } else {
      // A codec without a branch fails the test instead of passing unchecked.
      ADD_FAILURE() << "unexpected codec " << codec;
    }
  }
  // Every packet ffprobe lists is one of ours at the same position, with its time stamps.
  std::map<int64_t, Packet> ours;
  // Keyed by position for the lookups below; of two packets at one position the later would win.
  for (const Packet& p : run.packets) ours[p.position] = p;
  // Only video and audio packets are fetched, so navigation packets are checked as streams but not
  // one by one.
  std::vector<zandu_test::Fields> packets = zandu_test::probe_packets(m.path, "v");
  const auto audio = zandu_test::probe_packets(m.path, "a");
  packets.insert(packets.end(), audio.begin(), audio.end());
  ASSERT_FALSE(packets.empty());
  size_t positioned = 0;
  for (const auto& p : packets) {
    if (p.at("pos") == "N/A") continue;  // packets ffmpeg's parsers put together
    ++positioned;
    const int64_t pos = std::stoll(p.at("pos"));
    auto it = ours.find(pos);
    ASSERT_NE(it, ours.end()) << "packet at " << pos;
    EXPECT_EQ(it->second.id, indexToId[Num(p, "stream_index")]) << pos;
    // Time stamps are compared only where both sides have one. The test for N/A also keeps that
    // text from stoll, which would throw.
    if (p.at("pts") != "N/A" && it->second.pts >= 0) {
      EXPECT_EQ(it->second.pts, std::stoll(p.at("pts"))) << pos;
    }
    if (it->second.dts >= 0 && p.at("dts") != "N/A") {
      EXPECT_EQ(it->second.dts, std::stoll(p.at("dts"))) << pos;
    }
  }
  // Guards against a loop that skipped nearly everything: of 100 packets, at least 34 must have
  // had a position.
  EXPECT_GT(positioned, packets.size() / 3);
}

// Reports a difference in length and then only the first differing state, since one extra or lost
// state shifts all that follow.
void ExpectSameStates(const std::vector<std::pair<int, int64_t>>& a, const std::vector<std::pair<int, int64_t>>& b,
                      uint32_t read) {
  EXPECT_EQ(a.size(), b.size()) << read;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    ADD_FAILURE() << "block size " << read << ": state " << i << " is (" << a[i].first << ", " << a[i].second
                  << "), expected (" << b[i].first << ", " << b[i].second << ")";
    return;
  }
}

struct Case {
  const char* name;
  std::vector<std::string> args;
};

// The first three cases fix codecs and container by hand; the -target ones leave codecs, picture
// size and multiplexing to ffmpeg's presets.
const Case kProgramStreams[] = {
    {"mp2.vob", {"-c:v", "mpeg2video", "-c:a", "mp2", "-ac", "2", "-f", "vob"}},
    {"ac3.vob", {"-c:v", "mpeg2video", "-c:a", "ac3", "-ac", "2", "-f", "vob"}},
    {"lpcm.vob", {"-c:v", "mpeg2video", "-c:a", "pcm_dvd", "-ac", "2", "-f", "vob"}},
    {"dvd.mpg", {"-target", "pal-dvd"}},
    {"svcd.mpg", {"-target", "ntsc-svcd"}},
};
const Case kSystemStreams[] = {
    {"mpeg1.mpg", {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}},
    {"vcd.mpg", {"-target", "pal-vcd"}},
};

using PSRun = Run<SPL_PS::PSProgramStreamProcessor, PesPackets>;
using SSRun = Run<SPL_SS::SSSystemStreamProcessor, SSPackets>;

TEST(ContainerPeer, ProgramStreamsMatchFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (const Case& k : kProgramStreams) {
    SCOPED_TRACE(k.name);
    const Made& m = PeerFile(k.name, k.args);
    ASSERT_FALSE(m.bytes.empty());
    auto run = std::make_unique<PSRun>();
    // This run is the reference: it is checked against ffprobe, and the other block sizes are then
    // checked against it.
    run->Go(m.bytes, 0x10000);
    CheckAgainstProbe(m, *run);
    // Other block sizes: the same states at the same positions, the same frames.
    for (uint32_t read : {997u, 4096u, 33331u}) {
      // A fresh run each time, because Go appends to the state and packet lists and never clears
      // them.
      auto other = std::make_unique<PSRun>();
      other->Go(m.bytes, read);
      ExpectSameStates(other->states, run->states, read);
      for (auto& [id, f] : run->frames) EXPECT_EQ(other->frames.at(id)->count, f->count) << read;
    }
  }
}

TEST(ContainerPeer, SystemStreamsMatchFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (const Case& k : kSystemStreams) {
    SCOPED_TRACE(k.name);
    const Made& m = PeerFile(k.name, k.args);
    ASSERT_FALSE(m.bytes.empty());
    auto run = std::make_unique<SSRun>();
    run->Go(m.bytes, 0x10000);
    CheckAgainstProbe(m, *run);
    // Odd sizes let block borders fall at changing places inside headers and payloads.
    for (uint32_t read : {1009u, 8191u}) {
      auto other = std::make_unique<SSRun>();
      other->Go(m.bytes, read);
      ExpectSameStates(other->states, run->states, read);
      for (auto& [id, f] : run->frames) EXPECT_EQ(other->frames.at(id)->count, f->count) << read;
    }
  }
}


int ProbedCount(const std::string& path, const char* key) {
  const auto streams = zandu_test::probe_streams(path, {"-count_frames"});
  // Looks at the first stream only, which is enough for elementary streams. If probing yields
  // nothing the result is -1, which no frame count can equal.
  return streams.empty() ? -1 : Num(streams[0], key);
}

// One video PES of unbounded length larger than the in-place buffer: every picture of the
// elementary stream is raised, and a copy of the detected streams parses them too.
TEST(ContainerPeer, UnboundedVideoPacketLargerThanTheBuffer) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Made& es = PeerFile("big.m2v",
                            {"-f", "lavfi", "-i", "testsrc=rate=25:duration=2:size=720x576", "-c:v", "mpeg2video",
                             "-q:v", "1", "-g", "1", "-f", "mpeg2video"},
                            false);
  // Without this the test could pass on a stream that fits the buffer and would show nothing about
  // larger packets.
  ASSERT_GT(es.bytes.size(), size_t(SPL_VES::VESParserProcessorInPlace::kBufferSize) + 1);
  Bytes b;
  spl_ps_test::Pack(b);
  // The last argument writes 0 into the length field, so the packet's end is not given by its
  // header.
  spl_ps_test::Pes(b, 0xE0, es.bytes, 0, true);
  auto run = std::make_unique<PSRun>();
  run->Go(b, 0x10000);
  ASSERT_EQ(run->frames.size(), 1u);
  const int pictures = ProbedCount(es.path, "nb_read_frames");
  EXPECT_EQ(run->frames.begin()->second->count, pictures);

  auto copy = std::make_unique<SPL_PS::PSProgramStreamProcessor>();
  run->proc.GetStream().CopyStreamsTo(&copy->GetStream());
  ASSERT_EQ(copy->GetStream().GetStreams().size(), 1u);
  auto* s = copy->GetStream().GetStreams().begin()->second;
  // The copy has the stream and its payload parser but no detected format, as it has seen no data
  // yet.
  EXPECT_EQ(s->GetDescriptor(), nullptr);
  EXPECT_EQ(*s->GetStreamID(), (SPL::StreamID{0, 0xE0, 0, 0, 0}));
  Frames f(0);
  dynamic_cast<SPL::StreamStateHelper*>(s->GetPayloadStream())->Subscribe(&f);
  // One pass is enough here: the streams are already typed, so there is no detection pass and no
  // reset.
  spl_test::FeedLikeDataParser(*copy, b.data(), b.size());
  EXPECT_EQ(f.count, pictures);
}

// PVA ids are used as they are, without the 0x100, and the header gives no decoding time stamp.
struct PvaPackets {
  static Packet Of(const SPL::BaseEvent& e) {
    const auto* h = static_cast<const SPL::BaseEventParser<SPL_PVA::PVAHdr>&>(e).header;
    return {int(h->streamId), e.GetPosition(), h->ptsFlag ? int64_t(h->pts) : -1, -1};
  }
};
using PVARun = Run<SPL_PVA::PVAStreamProcessor, PvaPackets>;

// A hand-made PVA stream of ffmpeg's MPEG-2 video and MPEG audio: video packets of up to
// 6 KB (the first with a time stamp), audio packets that each begin with a PES header.
TEST(ContainerPeer, PvaStreamOfPeerElementaryStreams) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Made& video = PeerFile("pva.m2v",
                               {"-f", "lavfi", "-i", "testsrc=rate=25:duration=2:size=352x288", "-c:v", "mpeg2video",
                                "-f", "mpeg2video"},
                               false);
  const Made& audio = PeerFile("pva.mp2",
                               {"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=48000", "-c:a", "mp2",
                                "-f", "mp2"},
                               false);
  ASSERT_FALSE(video.bytes.empty());
  ASSERT_FALSE(audio.bytes.empty());
  Bytes b;
  size_t v = 0, a = 0;
  uint8_t vc = 0, ac = 0;
  // Video and audio packets alternate until one runs out; the other then fills the rest alone.
  while (v < video.bytes.size() || a < audio.bytes.size()) {
    if (v < video.bytes.size()) {
      const size_t n = std::min<size_t>(6000, video.bytes.size() - v);
      // Only the packet at offset 0 gets a stamp, 3600. The counter is a byte and wraps after 256
      // packets.
      spl_ps_test::Pva(b, 1, vc++, Bytes(video.bytes.begin() + v, video.bytes.begin() + v + n), v == 0 ? 3600 : -1);
      v += n;
    }
    if (a < audio.bytes.size()) {
      const size_t n = std::min<size_t>(2000, audio.bytes.size() - a);
      Bytes pes;
      // The stamps just rise with the byte offset, 3600, 5600, 7600 and so on; they are not real
      // playing times.
      spl_ps_test::Pes(pes, 0xC0, Bytes(audio.bytes.begin() + a, audio.bytes.begin() + a + n), 3600 + int64_t(a));
      spl_ps_test::Pva(b, 2, ac++, pes);
      a += n;
    }
  }
  // The zeros put bytes behind the last packet, so that it does not end exactly where the data
  // ends.
  b.insert(b.end(), 64, 0);
  auto run = std::make_unique<PVARun>();
  run->Go(b, 0x10000);
  auto& streams = run->proc.GetStream().GetStreams();
  ASSERT_EQ(streams.size(), 2u);
  const SPL::StreamID vid{0, 1, 0, 0, 0}, aid{0, 2, 0, 0, 0};
  // Fatal, because the lookups with at() below would throw on a missing id.
  ASSERT_TRUE(streams.count(vid) && streams.count(aid));
  EXPECT_NE(dynamic_cast<const SPL_VES::VESStreamDetector*>(streams.at(vid)->GetDescriptor()), nullptr);
  EXPECT_NE(dynamic_cast<const SPL_AES::AESStreamDescriptor*>(streams.at(aid)->GetDescriptor()), nullptr);
  EXPECT_EQ(run->frames.at(vid)->count, ProbedCount(video.path, "nb_read_frames"));
  EXPECT_EQ(run->frames.at(aid)->count, ProbedCount(audio.path, "nb_read_frames"));
  // The byte counters double as packet totals, which holds only while each stays below 256
  // packets: under 1,536,000 bytes of video and 512,000 of audio.
  EXPECT_EQ(run->packets.size(), size_t(vc) + ac);
  // Video is written first in each round, so the front packet is the stamped one.
  EXPECT_EQ(run->packets.front().pts, 3600);
  for (uint32_t read : {777u, 5000u}) {
    auto other = std::make_unique<PVARun>();
    other->Go(b, read);
    ExpectSameStates(other->states, run->states, read);
    EXPECT_EQ(other->frames.at(vid)->count, run->frames.at(vid)->count);
    EXPECT_EQ(other->frames.at(aid)->count, run->frames.at(aid)->count);
  }
  // The copy holds both streams, fresh.
  SPL_PVA::PVAStream target;
  run->proc.GetStream().CopyStreamsTo(&target);
  EXPECT_EQ(target.GetStreams().size(), 2u);
  // The target stands alone without a processor around it, so the test itself releases the copied
  // streams.
  target.Release();
}

}  // namespace
