// The navigation parser: its histories, repositioning, the read rules, and every stream's
// packets and headers on ffmpeg-made files against ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "nav_wiring.h"
#include "spl_test/made_files.h"
#include "zandu_test/peers.h"

using namespace DMX;
using navtest::Kind;

namespace {

// One reported header: pos is where the header itself starts and pkt where the packet holding it
// starts, so pkt never exceeds pos. pts stays kNavUndefined for a header that took no time from
// its packet.
struct Header {
  int kind;  // 0 picture or slice, 1 audio frame, 2 other
  int64_t pos, pkt, pts;
};

// Records what the parser tells about one stream.
struct Recorder : NavParserNotify {
  explicit Recorder(const SPL::StreamID& id) : NavParserNotify(id) {}
  std::vector<std::pair<int64_t, int64_t>> packets;  // (pkt, pts)
  std::vector<Header> headers;
  std::vector<int64_t> tsPackets;
  int resets = 0;

  void OnTSPacketHdr(int64_t pos, const SPL_TS::TSPacketHdr*) override { tsPackets.push_back(pos); }
  void OnPacket(int64_t pkt, int64_t pts) override { packets.push_back({pkt, pts}); }
  // The callback for sequence headers brings no time, so an undefined one is stored. Kind 2 keeps
  // these entries out of the picture counts and PTS checks below.
  void OnVESSeqHdr(int64_t pos, int64_t pkt, const SPL_VES::VESSeqHdr*) override { headers.push_back({2, pos, pkt, kNavUndefined}); }
  void OnVESPictureHdr(int64_t pos, int64_t pkt, const SPL_VES::VESPictureHdr*, int64_t pts) override {
    headers.push_back({0, pos, pkt, pts});
  }
  void OnH264HdrSlice(int64_t pos, int64_t pkt, const SPL_H264::H264HdrSlice* s, int64_t pts) override {
    // An H.264 picture may be split into several slices. Recording just the slice that begins at
    // macroblock 0 gives one entry per picture, which the comparison with ffprobe's frame count
    // depends on.
    if (s->first_mb_in_slice == 0) headers.push_back({0, pos, pkt, pts});
  }
  void OnAESHdr(int64_t pos, int64_t pkt, const SPL_AES::AESHdr*, int64_t pts) override { headers.push_back({1, pos, pkt, pts}); }
  void OnAC3Hdr(int64_t pos, int64_t pkt, const SPL_AC3::AC3Hdr*, int64_t pts) override { headers.push_back({1, pos, pkt, pts}); }
  // Only counts. What was recorded before a jump stays, so a test that wants the results after it
  // must clear the vectors itself.
  void Reset() override { ++resets; }
};

// Converts 90 kHz ticks to 100 ns units: 9000 ticks, a tenth of a second, become 1,000,000.
// Multiplying before dividing keeps the precision; the remainder is cut off, so 1 tick gives 111.
int64_t ProbeTime(const std::string& v) { return v == "N/A" ? kNavUndefined : std::stoll(v) * 1000 / 9; }

// ffprobe's identifier of a stream: the PID in a transport stream, else the stream id with
// 0x100 or the sub-stream id of private stream 1.
int ProbeId(const SPL::StreamID& id) {
  if (id.transport) return int(id.pid);
  // Stream id 0xE0 becomes 0x1E0, while sub-stream 0x80 of private stream 1 stays 0x80.
  return id.streamId == 0xBD ? id.subStreamId : 0x100 | id.streamId;
}

// Input 0 is the picture source and input 1 the tone, an order that "0:v" and "1:a" in the
// elementary stream cases rely on. The codec arguments must follow both inputs, since ffmpeg would
// otherwise read them as input options.
const spl_test::MadeFile& Made(const std::string& name, const std::vector<std::string>& codecs) {
  std::vector<std::string> args = {"-f",  "lavfi", "-i", "testsrc=rate=25:duration=3:size=176x144",
                                   "-f",  "lavfi", "-i", "sine=frequency=440:duration=3:sample_rate=48000",
                                   "-g",  "12"};
  args.insert(args.end(), codecs.begin(), codecs.end());
  return spl_test::MakeOnce(name, args);
}

struct Case {
  const char* name;
  Kind kind;
  std::vector<std::string> args;
};

// The repositioning test takes the arguments of the first row and names its file and kind by hand,
// so that row has to stay first.
const Case kContainers[] = {
    {"ps.mpg", Kind::PS, {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}},
    {"dvd.vob", Kind::PS, {"-c:v", "mpeg2video", "-c:a", "ac3", "-f", "dvd"}},
    {"h264.mpg", Kind::PS, {"-c:v", "libx264", "-c:a", "mp2", "-f", "vob"}},
    {"sys.mpg", Kind::SS, {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}},
    {"mpeg2.ts", Kind::TS188, {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}},
    {"h264.ts", Kind::TS188, {"-c:v", "libx264", "-c:a", "ac3", "-f", "mpegts"}},
    {"m2ts.ts", Kind::TS192, {"-c:v", "libx264", "-c:a", "ac3", "-mpegts_m2ts_mode", "1", "-f", "mpegts"}},
};

}  // namespace

TEST(NavParserState, HistoriesAndLookups) {
  NavParserPacketState s;
  // Positions step by 1000 and each time equals its index. The 201st packet trims the history to
  // the newest 100, which leaves positions 101000 to 200000.
  for (int i = 0; i < 201; ++i) s.AddPacket(1000 * i, i);
  EXPECT_EQ(s.PacketHistorySize(), 100u);
  int64_t pkt = 0, pts = 0;
  // A lookup finds the last packet starting at or before the position: 150500 falls between 150000
  // and 151000. Taking the PTS also removes it from the history.
  EXPECT_EQ(s.TakePacketPTS(150500, &pkt, &pts), S_OK);
  EXPECT_EQ(pkt, 150000);
  EXPECT_EQ(pts, 150);
  EXPECT_EQ(s.TakePacketPTS(150999, &pkt, &pts), S_OK);  // the PTS went to the first header
  EXPECT_EQ(pts, kNavUndefined);
  // The oldest packet left starts at 101000, one byte later. A miss hands the requested position
  // back with S_FALSE.
  EXPECT_EQ(s.FindPacket(100999, &pkt), S_FALSE);  // trimmed away
  EXPECT_EQ(pkt, 100999);
  EXPECT_EQ(s.FindPacket(900000, &pkt), S_OK);  // the newest covers what follows it
  EXPECT_EQ(pkt, 200000);
  for (int i = 0; i < 250; ++i) s.AddContainerPacket(188 * i);
  EXPECT_EQ(s.ContainerHistorySize(), 149u);  // 201 trimmed to 100, then 49 more
  EXPECT_EQ(s.FindContainerPacket(188 * 240 + 5, &pkt), S_OK);
  EXPECT_EQ(pkt, 188 * 240);
  s.Clear();
  EXPECT_EQ(s.FindContainerPacket(5, &pkt), S_FALSE);
  EXPECT_EQ(pkt, 5);
}

TEST(NavParser, RepositioningAndReadRules) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto& m = Made("ps.mpg", kContainers[0].args);
  ASSERT_FALSE(m.path.empty());
  navtest::Wiring w(m.path, m.bytes, Kind::PS);
  const auto ids = w.Streams();
  ASSERT_EQ(ids.size(), 2u);
  // No stream in the file has this identifier. Resets must reach this subscriber all the same, but
  // packets and headers must not.
  Recorder video(ids[0]), nobody(SPL::StreamID{7, 0x33, 0, 0, 0});
  w.parser.Subscribe(&video);
  w.parser.Subscribe(&video);  // once only
  w.parser.Subscribe(&nobody);
  EXPECT_EQ(w.parser.ParseNext(), S_OK);  // the buffer is taken on demand
  EXPECT_EQ(w.parser.GetBufferCapacity(), NavParser::kBufferSize);
  w.ParseAll(0);
  // One reset in total for the first ParseNext and the full pass together. A subscriber stored
  // twice would have counted two.
  EXPECT_EQ(video.resets, 1);
  EXPECT_FALSE(video.packets.empty());
  EXPECT_EQ(nobody.resets, 1);
  EXPECT_TRUE(nobody.packets.empty() && nobody.headers.empty());
  EXPECT_EQ(w.parser.GetPosition(), int64_t(m.bytes.size()));
  EXPECT_EQ(w.parser.ParseNext(), S_FALSE);  // at the end: nothing read, nothing parsed

  // A jump into the middle: every subscriber is reset and the first header after it takes no
  // packet or time from before the jump.
  video.headers.clear();
  video.packets.clear();
  w.parser.SetPosition(int64_t(m.bytes.size() / 2));
  // The reset comes from SetPosition itself, before anything is parsed at the new place.
  EXPECT_EQ(video.resets, 2);
  while (w.parser.ParseNext() == S_OK) {
  }
  ASSERT_FALSE(video.headers.empty());
  EXPECT_GE(video.headers.front().pkt, int64_t(m.bytes.size() / 2));
  EXPECT_GE(video.packets.front().first, int64_t(m.bytes.size() / 2));

  // A position past the end is accepted, and the next read reports the end instead of a failure.
  w.parser.SetPosition(int64_t(m.bytes.size()) + 5000);
  EXPECT_EQ(w.parser.ParseNext(), S_FALSE);
  w.parser.Unsubscribe(&video);
  w.parser.Unsubscribe(&nobody);
  w.parser.SetActive(false);
  EXPECT_EQ(w.parser.GetBufferCapacity(), 0u);

  // Without a source, parsing fails with E_FAIL, which callers can tell from the S_FALSE of a
  // finished file.
  NavParser none;
  EXPECT_EQ(none.ParseNext(), E_FAIL);
  EXPECT_EQ(none.GetPosition(), kNavUndefined);
}

// Every packet ffprobe shows with a position is one of ours on the same stream with its PTS;
// each PTS goes to the first picture or frame that starts in the packet.
TEST(NavParser, PacketsAndHeadersMatchFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  for (const Case& c : kContainers) {
    SCOPED_TRACE(c.name);
    const auto& m = Made(c.name, c.args);
    if (m.path.empty()) {
      ADD_FAILURE() << "ffmpeg could not make " << c.name;
      continue;
    }
    navtest::Wiring w(m.path, m.bytes, c.kind);
    // Keyed by ffprobe's identifier so that its packets lead straight to a recorder. The map owns
    // the recorders; the parser gets plain pointers to them.
    std::map<int, std::unique_ptr<Recorder>> byProbeId;
    for (const SPL::StreamID& id : w.Streams())
      if (ProbeId(id) != 0x1BF) byProbeId[ProbeId(id)] = std::make_unique<Recorder>(id);  // DVD navigation packets: no headers
    ASSERT_EQ(byProbeId.size(), 2u);
    for (auto& [id, r] : byProbeId) w.parser.Subscribe(r.get());
    w.ParseAll();

    std::map<int, int> indexToId;
    // ffprobe's packets name their stream by index, so this table leads from index to identifier.
    // Base 0 lets stoi read identifiers written in hexadecimal, such as 0x1e0.
    for (const auto& s : zandu_test::probe_streams(m.path)) indexToId[std::stoi(s.at("index"))] = std::stoi(s.at("id"), nullptr, 0);
    auto packets = zandu_test::probe_packets(m.path, "v");
    const auto audio = zandu_test::probe_packets(m.path, "a");
    packets.insert(packets.end(), audio.begin(), audio.end());
    size_t positioned = 0;
    for (const auto& p : packets) {
      if (p.at("pos") == "N/A") continue;
      const int id = indexToId[std::stoi(p.at("stream_index"))];
      // Has to stop the test before the lookup below, where operator[] would insert a null
      // recorder for an unknown identifier.
      ASSERT_TRUE(byProbeId.count(id)) << std::hex << id;
      const Recorder& r = *byProbeId[id];
      // ffprobe shows a 192-byte packet at its time code, four bytes before the sync byte.
      const int64_t pos = std::stoll(p.at("pos")) + (c.kind == Kind::TS192 ? 4 : 0);
      const int64_t pts = ProbeTime(p.at("pts"));
      bool found = false;
      for (const auto& [pkt, t] : r.packets) {
        if (pkt != pos) continue;
        found = true;
        // Where ffprobe shows no PTS, only the position is compared.
        if (pts != kNavUndefined) {
          EXPECT_EQ(t, pts) << "packet at " << pos;
        }
      }
      EXPECT_TRUE(found) << "packet at " << pos << " of stream " << id;
      ++positioned;
    }
    // Keeps the comparison from passing on a handful of packets when most have no position.
    EXPECT_GT(positioned, packets.size() / 3);  // ffmpeg's parsers split and join packets

    // One picture (or first slice) per video frame ffprobe counts.
    for (const auto& st : zandu_test::probe_streams(m.path, {"-count_frames"})) {
      if (st.at("codec_type") != "video") continue;
      const Recorder& r = *byProbeId[std::stoi(st.at("id"), nullptr, 0)];
      const auto pictures = std::count_if(r.headers.begin(), r.headers.end(), [](const Header& h) { return h.kind == 0; });
      EXPECT_EQ(size_t(pictures), std::stoul(st.at("nb_read_frames")));
    }
    for (auto& [id, r] : byProbeId) {
      std::map<int64_t, int64_t> packetPts(r->packets.begin(), r->packets.end());
      std::set<int64_t> timedPackets;
      int untimed = 0;
      ASSERT_FALSE(r->headers.empty()) << id;
      for (const Header& h : r->headers) {
        // Sequence headers never carry a time and would wrongly count as untimed frames.
        if (h.kind == 2) continue;
        EXPECT_LE(h.pkt, h.pos);
        if (h.pts == kNavUndefined) {
          ++untimed;
          continue;
        }
        EXPECT_TRUE(timedPackets.insert(h.pkt).second) << "two headers took the PTS of the packet at " << h.pkt;
        EXPECT_EQ(packetPts[h.pkt], h.pts);
      }
      EXPECT_FALSE(timedPackets.empty()) << id;
      // A first header of kind 1 marks an audio stream. Its packets hold several frames and only
      // the first takes the PTS, so some frames must be left without one.
      if (r->headers.front().kind == 1) {
        EXPECT_GT(untimed, 0) << "audio frames after the first of a packet";
      }
    }
  }
}

TEST(NavParser, ElementaryStreamsHavePositionsOnly) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const Case cases[] = {
      {"es.m2v", Kind::VES, {"-map", "0:v", "-c:v", "mpeg2video", "-f", "mpeg2video"}},
      {"es.h264", Kind::H264, {"-map", "0:v", "-c:v", "libx264", "-f", "h264"}},
      {"es.mp2", Kind::AES, {"-map", "1:a", "-c:a", "mp2", "-f", "mp2"}},
      {"es.ac3", Kind::AC3, {"-map", "1:a", "-c:a", "ac3", "-f", "ac3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& m = Made(c.name, c.args);
    ASSERT_FALSE(m.path.empty());
    navtest::Wiring w(m.path, m.bytes, c.kind);
    // An elementary stream has no stream identifier, so the recorder subscribes with a default
    // one.
    Recorder r(SPL::StreamID{});
    w.parser.Subscribe(&r);
    w.ParseAll();
    const auto streams = zandu_test::probe_streams(m.path, {"-count_frames"});
    ASSERT_EQ(streams.size(), 1u);
    size_t frames = 0;
    // Starts below zero so that a header at byte 0 passes the strict comparison, which also
    // catches a header reported twice.
    int64_t last = -1;
    for (const Header& h : r.headers) {
      if (h.kind == 2) continue;
      ++frames;
      // With no packet layer around it, a header gives its own position as the packet's.
      EXPECT_EQ(h.pkt, h.pos);
      EXPECT_EQ(h.pts, kNavUndefined);
      EXPECT_GT(h.pos, last);
      last = h.pos;
    }
    EXPECT_EQ(frames, std::stoul(streams[0].at("nb_read_frames")));
    EXPECT_TRUE(r.packets.empty());
  }
}
