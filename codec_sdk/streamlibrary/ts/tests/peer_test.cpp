// ffmpeg-made transport streams (188, 192 and 204-byte packets, two programs, every audio
// and video format the PMT kinds tell apart) through the transport stream against ffprobe:
// programs, PMT and PCR PIDs and stream types, the detected formats, every PES's position
// and time stamp, the pictures and audio frames raised, and the same events whatever the
// block sizes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "spl_test/feed.h"
#include "spl_test/made_files.h"
#include "ts_test_util.h"
#include "zandu_test/peers.h"

namespace {

using spl_ts_test::Bytes;

using Made = spl_test::MadeFile;

// Input 0 is the video and input 1 the audio; the -map arguments of two.ts rely on that order.
const std::vector<std::string> kSources = {"-f", "lavfi", "-i", "testsrc=rate=25:duration=2:size=176x144",
                                           "-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=48000",
                                           "-pix_fmt", "yuv420p"};

// The sources come first because ffmpeg takes options in order, so a case's codec and muxer
// arguments must follow the inputs to apply to the output file.
const Made& PeerFile(const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> all = kSources;
  all.insert(all.end(), args.begin(), args.end());
  return spl_test::MakeOnce(name, all);
}

// Each 188-byte packet followed by 16 parity bytes.
Made Padded204(const Made& m) {
  // Static, so the directory outlives this call: the returned path is opened later, when
  // CheckAgainstProbe runs ffprobe on it.
  static zandu_test::TempDir dir;
  Made out;
  // Packet n moves from 188 * n to 204 * n, and bytes after the last whole packet are dropped.
  for (size_t at = 0; at + 188 <= m.bytes.size(); at += 188) {
    out.bytes.insert(out.bytes.end(), m.bytes.begin() + at, m.bytes.begin() + at + 188);
    out.bytes.insert(out.bytes.end(), 16, 0x00);
  }
  out.path = dir.file("padded.ts");
  zandu_test::write_file(out.path, out.bytes);
  return out;
}

// An absent key and "N/A" both give -1, which callers read as "no value". Base 0 accepts ffprobe's
// hexadecimal as well as decimal fields, so "0x100" gives 256.
int64_t Num(const zandu_test::Fields& f, const char* key) {
  auto it = f.find(key);
  return it == f.end() || it->second == "N/A" ? -1 : std::stoll(it->second, nullptr, 0);
}

// A pts of -1 stands for a PES header without a time stamp. The defaulted equality is what lets
// ExpectSameRuns compare whole logs.
struct PesRecord {
  uint16_t pid;
  int64_t position;
  int64_t pts;
  bool operator==(const PesRecord&) const = default;
};

// Pictures and audio frames one payload stream raises.
struct Frames : SPL::BaseNotify {
  // The kind of stream is found by casting. Video counts picture headers, H.264 counts first
  // slices, and for any other stream each notification counts as one frame.
  void Notify(SPL::StreamStateHelper* s) override {
    if (auto* v = dynamic_cast<SPL::StreamState<SPL_VES::E_VESStreamState>*>(s)) {
      if (v->GetState() == SPL_VES::VES_PICTURE_HDR) ++count;
      return;
    }
    if (auto* h = dynamic_cast<SPL::StreamState<SPL_H264::E_H264StreamState>*>(s)) {
      // The state has to be tested before the cast below, since the event is read as a slice
      // header only in this state.
      if (h->GetState() != SPL_H264::H264_SLICE) return;
      auto* e = static_cast<const SPL::BaseEventParser<SPL_H264::H264HdrSlice>*>(s->GetEvent());
      // A picture cut into four slices counts once, because only its first slice starts at
      // macroblock 0.
      if (e->header->first_mb_in_slice == 0) ++count;
      return;
    }
    ++count;
  }
  int count = 0;
};

// Both passes over one file: detection, then the typed streams; every transport state,
// every PES packet and the frames of every PID.
struct TsRun : SPL::BaseNotify {
  SPL_TS::TSTransportStreamProcessor proc;
  std::vector<std::pair<int, int64_t>> states;
  std::vector<PesRecord> pes;
  std::map<uint16_t, std::unique_ptr<Frames>> frames;
  std::map<uint16_t, int32_t> detected;  // detection kinds after the first pass
  std::map<uint16_t, const SPL::BaseStreamDetector*> descriptors;

  struct PesLog : SPL::BaseNotify {
    TsRun* run;
    // Lets through only a program stream's PES packet state with an event present; the static cast
    // after it depends on that check.
    void Notify(SPL::StreamStateHelper* s) override {
      auto* ps = dynamic_cast<SPL_TS::TSProgramStream*>(s);
      if (!ps || ps->GetState() != SPL_PS::PS_PES_PACKET || !s->GetEvent()) return;
      auto* e = static_cast<const SPL::BaseEventParser<SPL_PS::PSPesPacket>*>(s->GetEvent());
      run->pes.push_back({uint16_t(ps->GetPID()), e->GetPosition(), e->header->HasPTS() ? e->header->GetPTS() : -1});
    }
  } pesLog;

  // The PES log is attached at the moment a PID stream is announced, not after the feed, so it can
  // already hear that stream's packets in the same pass.
  void Notify(SPL::StreamStateHelper* s) override {
    auto& t = proc.GetStream();
    const SPL::BaseEvent* e = s->GetEvent();
    states.push_back({int(t.GetState()), e ? e->GetPosition() : -1});
    if (t.GetState() == SPL_TS::TS_PID_STREAM_ADDED)
      if (auto* p = dynamic_cast<SPL_TS::TSStreamPID*>(t.GetLastAddedStream())) p->GetProgramStream().Subscribe(&pesLog);
  }

  // The order matters. The log needs its run pointer and the processor its packet size before any
  // data; the first feed finds the formats, FinishDetection and Reset lead to the typed streams,
  // and the second feed is the one whose events are kept.
  void Go(const Bytes& file, uint8_t packetSize, uint32_t read) {
    pesLog.run = this;
    SPL_TS::SetPacketSize(proc, packetSize);
    auto& t = proc.GetStream();
    t.Subscribe(this);
    const uint32_t low = read < 0x10000 ? 0x4000 : 0x20000;
    spl_test::FeedLikeDataParser(proc, file.data(), file.size(), 0x400000, read, low);
    // PIDs 0 to 15 are for tables or reserved and 0x1FFF is the null PID, so elementary streams
    // can only lie between them.
    for (uint16_t pid = 16; pid < 0x1FFF; ++pid) {
      auto* s = dynamic_cast<SPL_TS::TSStreamPID*>(t.FindPIDStream(pid));
      if (!s) continue;
      for (auto& [id, d] : s->GetProgramStream().GetDetectors()) {
        // The detector is asked to settle its result before the kind is read. With several
        // detectors on one PID the last one's kind is stored.
        d->CheckDetected(1);
        detected[pid] = d->GetDetectedKind();
      }
    }
    t.FinishDetection();
    proc.Reset();
    // Without clearing, the logs would hold both passes. The detected kinds are kept, as they
    // belong to the first pass.
    states.clear();
    pes.clear();
    for (uint16_t pid = 16; pid < 0x1FFF; ++pid) {
      auto* s = dynamic_cast<SPL_TS::TSStreamPID*>(t.FindPIDStream(pid));
      if (!s) continue;
      for (auto& [id, typed] : s->GetProgramStream().GetStreams()) {
        descriptors[pid] = typed->GetDescriptor();
        auto f = std::make_unique<Frames>();
        // A typed stream with no payload stream still gets an entry, whose count stays 0. A PID
        // with no typed stream gets none, and CheckAgainstProbe then skips its frame count.
        if (SPL::BaseStream* p = typed->GetPayloadStream()) dynamic_cast<SPL::StreamStateHelper*>(p)->Subscribe(f.get());
        frames[pid] = std::move(f);
      }
    }
    spl_test::FeedLikeDataParser(proc, file.data(), file.size(), 0x400000, read, low);
  }
};

// The detection kind and the descriptor class ffprobe's codec calls for.
void CheckFormat(const std::string& codec, int32_t kind, const SPL::BaseStreamDetector* d) {
  if (codec == "mpeg2video") {
    EXPECT_EQ(kind, SPL::KIND_VIDEO);
    EXPECT_NE(dynamic_cast<const SPL_VES::VESStreamDetector*>(d), nullptr);
  } else if (codec == "h264") {
    EXPECT_EQ(kind, SPL::KIND_H264);
    EXPECT_NE(dynamic_cast<const SPL_H264::H264StreamDescriptor*>(d), nullptr);
  } else if (codec == "mp2") {
    EXPECT_EQ(kind, SPL::KIND_MPEG_AUDIO);
    EXPECT_NE(dynamic_cast<const SPL_AES::AESStreamDescriptor*>(d), nullptr);
  } else if (codec == "ac3") {
    EXPECT_EQ(kind, SPL::KIND_AC3);
    EXPECT_NE(dynamic_cast<const SPL_AC3::AC3StreamDescriptor*>(d), nullptr);
  } else if (codec == "aac") {
    EXPECT_EQ(kind, SPL::KIND_AAC_ADTS);
    EXPECT_NE(dynamic_cast<const SPL_AAC::AACStreamDescriptor*>(d), nullptr);
  } else if (codec == "aac_latm") {
    EXPECT_EQ(kind, SPL::KIND_AAC_LATM);
  } else if (codec == "s302m") {
    EXPECT_EQ(kind, SPL::KIND_AES3);
  } else {
    // A codec not listed here fails, so a new case in kFiles cannot pass without its format being
    // checked.
    ADD_FAILURE() << "unexpected codec " << codec;
  }
}

// Needs a run whose Go has finished on the same bytes as the file at m.path. A failed ASSERT
// leaves only this function; the calling test goes on.
void CheckAgainstProbe(const Made& m, uint8_t packetSize, TsRun& run) {
  auto& t = run.proc.GetStream();
  // Programs: numbers, PMT and PCR PIDs, and per stream its PID and stream type (ffprobe's
  // codec tag: the stream type, or the format identifier of a registration descriptor).
  const auto programs = zandu_test::probe_programs(m.path);
  ASSERT_FALSE(programs.empty());
  ASSERT_TRUE(t.GetPAT().IsValid());
  size_t listed = 0;
  // Program number 0 in a PAT names the network PID and not a program, so entries 0, 1 and 7 count
  // as two.
  for (const auto& e : t.GetPAT().programs) listed += e.programNumber != 0;
  EXPECT_EQ(listed, programs.size());
  EXPECT_EQ(t.GetPrograms().size(), programs.size());
  const auto counted = zandu_test::probe_streams(m.path, {"-count_frames", "-count_packets"});
  std::map<int64_t, const zandu_test::Fields*> byPid;
  // The map points into counted, which must stay unchanged while the map is in use.
  for (const auto& s : counted) byPid[Num(s, "id")] = &s;
  for (const auto& p : programs) {
    const uint16_t number = uint16_t(Num(p.fields, "program_num"));
    SCOPED_TRACE("program " + std::to_string(number));
    auto it = t.GetPrograms().find(number);
    ASSERT_NE(it, t.GetPrograms().end());
    const SPL_TS::TSTablePMT& pmt = *it->second;
    EXPECT_EQ(pmt.pid, Num(p.fields, "pmt_pid"));
    EXPECT_EQ(pmt.pcrPID, Num(p.fields, "pcr_pid"));
    ASSERT_EQ(pmt.streams.size(), p.streams.size());
    for (const auto& ps : p.streams) {
      const uint16_t pid = uint16_t(Num(ps, "id"));
      SCOPED_TRACE("PID " + std::to_string(pid));
      const SPL_TS::TSTablePMTStream* e = t.FindStreamByPID(pid);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(t.FindProgramByPID(pid), number);
      const int64_t tag = Num(ps, "codec_tag");
      if (tag < 0x100) {
        EXPECT_EQ(e->streamType, tag);
      } else {
        // The identifier's first character is in the lowest byte: 0x332D4341 gives 'A', 'C', '-',
        // '3'.
        const char fourcc[4] = {char(tag), char(tag >> 8), char(tag >> 16), char(tag >> 24)};
        bool found = false;
        // Each step skips tag, length and body, so a 4-byte body moves i by 6. Requiring 6 bytes
        // keeps the four-character comparison inside the vector.
        for (size_t i = 0; i + 6 <= e->descriptors.size(); i += 2u + e->descriptors[i + 1])
          found = found || (e->descriptors[i] == 5 && std::equal(fourcc, fourcc + 4, e->descriptors.begin() + i + 2));
        EXPECT_TRUE(found);
      }
      const std::string codec = ps.at("codec_name");
      ASSERT_TRUE(t.FindPIDStream(pid));
      // Checked first because the operator[] in the next call would quietly insert an entry for a
      // missing PID.
      ASSERT_TRUE(run.detected.count(pid)) << codec;
      CheckFormat(codec, run.detected[pid], run.descriptors.count(pid) ? run.descriptors[pid] : nullptr);
      if (run.frames.count(pid)) {
        EXPECT_EQ(run.frames[pid]->count, Num(*byPid.at(pid), "nb_read_frames")) << codec;
      }
    }
  }
  // Every packet ffprobe lists starts a PES of ours in the packet at its position, with its
  // time stamp. ffmpeg gives the position of a 192-byte packet's time code, and for 204-byte
  // packets the position 16 bytes before the sync byte.
  const int64_t first = packetSize == 192 ? 4 : 0;
  const int64_t shown = packetSize == 192 ? -4 : packetSize == 204 ? -16 : 0;
  std::map<int64_t, PesRecord> ours;
  for (const PesRecord& r : run.pes) {
    // Rounds a position down to the sync byte of its packet, then shifts it to ffprobe's
    // convention. With 192-byte packets, position 200 gives sync 4 + 1 * 192 = 196 and key 192;
    // with 204-byte packets, position 208 gives sync 204 and key 188.
    const int64_t sync = first + (r.position - first) / packetSize * packetSize;
    ours[sync + shown] = r;
  }
  std::vector<zandu_test::Fields> packets = zandu_test::probe_packets(m.path, "v");
  const auto audio = zandu_test::probe_packets(m.path, "a");
  packets.insert(packets.end(), audio.begin(), audio.end());
  ASSERT_FALSE(packets.empty());
  std::set<int64_t> positions;
  for (const auto& p : packets) {
    const int64_t pos = Num(p, "pos");
    if (pos < 0) continue;  // packets ffmpeg's parsers split off
    positions.insert(pos);
    auto it = ours.find(pos);
    ASSERT_NE(it, ours.end()) << "packet at " << pos;
    // The stream_index is used as an index into counted, so that list must be in ffprobe's stream
    // order.
    EXPECT_EQ(it->second.pid, Num(counted[size_t(Num(p, "stream_index"))], "id")) << pos;
    // Time stamps are compared only where both sides have one.
    if (Num(p, "pts") >= 0 && it->second.pts >= 0) {
      EXPECT_EQ(it->second.pts, Num(p, "pts")) << pos;
    }
  }
  // Guards against a near-empty comparison, should ffprobe give no position for most packets.
  EXPECT_GT(positions.size(), packets.size() / 4);
  // Each listed position was found among ours above, so equal sizes also prove that we raised no
  // extra PES.
  EXPECT_EQ(ours.size(), positions.size());
}

// The packet size is what the parser is told and must agree with the arguments: only the m2ts mode
// produces 192-byte packets.
struct Case {
  const char* name;
  std::vector<std::string> args;
  uint8_t packetSize;
};

// The first entry is also used by index in the 204-byte test, so it must stay the 188-byte mp2.ts.
// In two.ts the output streams are numbered in -map order: program 1 gets both videos (0 and 2),
// program 7 both audio streams (1 and 3).
const Case kFiles[] = {
    {"mp2.ts", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}, 188},
    {"x264ac3.m2ts", {"-c:v", "libx264", "-c:a", "ac3", "-mpegts_m2ts_mode", "1", "-f", "mpegts"}, 192},
    {"aac.ts", {"-c:v", "libx264", "-c:a", "aac", "-f", "mpegts"}, 188},
    {"latm.ts", {"-c:v", "mpeg2video", "-c:a", "aac", "-mpegts_flags", "latm", "-f", "mpegts"}, 188},
    {"s302m.ts", {"-c:v", "mpeg2video", "-c:a", "s302m", "-ac", "2", "-strict", "-2", "-f", "mpegts"}, 188},
    {"two.ts",
     {"-map", "0:v", "-map", "1:a", "-map", "0:v", "-map", "1:a", "-c:v:0", "mpeg2video", "-c:v:1", "libx264",
      "-c:a:0", "mp2", "-c:a:1", "ac3", "-program", "program_num=1:st=0:st=2", "-program", "program_num=7:st=1:st=3",
      "-f", "mpegts"},
     188},
};

// Sizes are compared first so that a difference shows numbers, while the full comparison reports
// just true or false. Run a must have every PID that b has, or at() throws.
void ExpectSameRuns(const TsRun& a, const TsRun& b, uint32_t read) {
  EXPECT_EQ(a.states.size(), b.states.size()) << read;
  EXPECT_TRUE(a.states == b.states) << read;
  EXPECT_TRUE(a.pes == b.pes) << read;
  for (auto& [pid, f] : b.frames) EXPECT_EQ(a.frames.at(pid)->count, f->count) << read;
}

TEST(TransportPeer, FilesMatchFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (const Case& k : kFiles) {
    SCOPED_TRACE(k.name);
    const Made& m = PeerFile(k.name, k.args);
    ASSERT_FALSE(m.bytes.empty());
    auto run = std::make_unique<TsRun>();
    run->Go(m.bytes, k.packetSize, 0x10000);
    CheckAgainstProbe(m, k.packetSize, *run);
    // Neither size is a multiple of a packet, so packets are split between reads: 1000 is 5 * 188
    // + 60 and 7777 is 41 * 188 + 69.
    for (uint32_t read : {1000u, 7777u}) {
      auto other = std::make_unique<TsRun>();
      other->Go(m.bytes, k.packetSize, read);
      ExpectSameRuns(*other, *run, read);
    }
  }
}

TEST(TransportPeer, PaddedPacketsOf204Bytes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Made& m = PeerFile("mp2.ts", kFiles[0].args);
  ASSERT_FALSE(m.bytes.empty());
  const Made padded = Padded204(m);
  auto run = std::make_unique<TsRun>();
  run->Go(padded.bytes, 204, 0x10000);
  CheckAgainstProbe(padded, 204, *run);
  // The same PES packets as in the 188-byte file, at the padded positions.
  auto plain = std::make_unique<TsRun>();
  plain->Go(m.bytes, 188, 0x10000);
  // Equal sizes are required here because the loop indexes both logs together.
  ASSERT_EQ(plain->pes.size(), run->pes.size());
  for (size_t i = 0; i < run->pes.size(); ++i) {
    const int64_t p = plain->pes[i].position;
    // The packet number scales to 204 while the offset inside the packet stays: 200 is packet 1,
    // offset 12, and becomes 216.
    EXPECT_EQ(run->pes[i].position, p / 188 * 204 + p % 188);
    EXPECT_EQ(run->pes[i].pts, plain->pes[i].pts);
  }
}

}  // namespace
