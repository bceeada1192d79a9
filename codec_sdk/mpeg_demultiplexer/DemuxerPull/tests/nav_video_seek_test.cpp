// Seeks by scanning with the video calculators: ffmpeg-made MPEG-2 (closed and open groups,
// interlaced) and H.264 (an IDR every 30 pictures) in program and transport streams, 20 random
// times per file, against ffprobe's frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "NavScanerProcessor.h"
#include "nav_scan_window.h"
#include "nav_wiring.h"
#include "spl_test/made_files.h"
#include "zandu_test/peers.h"

using namespace DMX;

namespace {

struct Frame {
  int64_t pts;  // 100 ns
  int64_t pos;  // -1 where ffmpeg's parser joined the frame into a packet of its own
  bool key;
  char type;
  int coded;  // coded_picture_number
};

// ffprobe's frames of the first video stream in display order.
std::vector<Frame> ProbeFrames(const std::string& path) {
  std::vector<Frame> frames;
  for (const auto& f : zandu_test::probe_frames(path, "v:0")) {
    auto get = [&](const char* k) -> std::string {
      auto it = f.find(k);
      return it == f.end() ? "N/A" : it->second;
    };
    const std::string t = get("pts") != "N/A" ? get("pts") : get("best_effort_timestamp");
    if (t == "N/A") continue;
    frames.push_back({std::stoll(t) * 1000 / 9, get("pkt_pos") == "N/A" ? -1 : std::stoll(get("pkt_pos")),
                      get("key_frame") == "1", get("pict_type").empty() ? '?' : get("pict_type")[0],
                      std::stoi(get("coded_picture_number"))});
  }
  std::sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) { return a.pts < b.pts; });
  return frames;
}


// Registry entries from the library's descriptors, as the stream detectors make them.
SRStream* AddStreams(SRRoot& root, navtest::Wiring& w) {
  SRStream* video = nullptr;
  auto add = [&](const SPL::StreamID& id, SPL::BaseStream* s) {
    SPL::BaseStreamDetector* d = s->GetDescriptor();
    if (auto* v = dynamic_cast<SPL_VES::VESStreamDetector*>(d)) {
      auto* r = new SRStreamVES(id, v->seqHdr.bitRate, v->seqHdr.frameDuration, *v);
      root.AddStream(r);
      video = r;
    } else if (auto* h = dynamic_cast<SPL_H264::H264StreamDescriptor*>(d)) {
      auto* r = new SRStreamH264(id, h->seqParSet.GetBitrate(), *h);
      root.AddStream(r);
      video = r;
    } else {
      root.AddStream(new SRStreamPES(id, 0));
    }
  };
  if (auto* p = dynamic_cast<SPL_PS::PSProgramStreamProcessor*>(w.parser.GetProcessor()))
    for (auto& [id, s] : p->GetStream().GetStreams()) add(id, s);
  if (auto* p = dynamic_cast<SPL_TS::TSTransportStreamProcessor*>(w.parser.GetProcessor()))
    for (uint32_t pid = 0; pid < 0x2000; ++pid)
      if (auto* ps = dynamic_cast<SPL_TS::TSStreamPID*>(p->GetStream().FindPIDStream(uint16_t(pid))))
        for (auto& [id, s] : ps->GetProgramStream().GetStreams()) add(id, s);
  return video;
}

struct Case {
  const char* name;
  navtest::Kind kind;
  bool mpeg2;
  std::vector<std::string> args;
};

}  // namespace

TEST(NavVideoSeek, RandomTimesLandOnFfprobesFrames) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const Case cases[] = {
      {"closed.mpg", navtest::Kind::PS, true, {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-flags", "+cgop", "-sc_threshold", "1000000000",
        "-f", "vob"}},
      {"open.ts", navtest::Kind::TS188, true, {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-f", "mpegts"}},
      {"interlaced.mpg", navtest::Kind::PS, true,
       {"-c:v", "mpeg2video", "-g", "15", "-bf", "2", "-flags", "+ildct+ilme", "-top", "1", "-f", "vob"}},
      {"idr30.ts", navtest::Kind::TS188, false, {"-c:v", "libx264", "-g", "30", "-keyint_min", "30", "-bf", "2", "-f", "mpegts"}},
      {"opengop.ts", navtest::Kind::TS188, false,
       {"-c:v", "libx264", "-g", "30", "-keyint_min", "30", "-bf", "2", "-x264-params", "open-gop=1", "-f", "mpegts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& m = navtest::MadeEightSeconds(c.name, c.args);
    ASSERT_FALSE(m.path.empty());
    const std::vector<Frame> frames = ProbeFrames(m.path);
    ASSERT_GT(frames.size(), 150u);

    navtest::Wiring w(m.path, m.bytes, c.kind);
    SRRoot root(nullptr);
    SRStream* video = AddStreams(root, w);
    ASSERT_NE(video, nullptr);
    root.m_Nav.m_bPtsAvailable = 1;
    root.m_Nav.m_eNavigationMethod = 1;
    root.m_Nav.m_dwBitrate = uint32_t(m.bytes.size());  // 8 s of it: bytes x 8 / 8
    const int64_t base = frames.front().pts;
    for (SRProgram* p : root) p->m_Params.m_rtBaseTime = base;
    w.parser.SetActive(true);
    navtest::ScanWindow(root, w.parser, 0, 65536);
    navtest::ScanWindow(root, w.parser, int64_t(m.bytes.size()) - 196608, 196608);

    std::mt19937 rng(5);
    for (int i = 0; i < 20; ++i) {
      const int64_t T = int64_t(rng() % 76000000);
      SCOPED_TRACE(T);
      root.ResetStreamTimes();
      NavScanerProcessor proc(&root, &w.parser);
      NavSeekPosition p;
      p.Set(TIME_FORMAT_MEDIA_TIME, T);
      ASSERT_EQ(proc.Seek(&p), S_OK);
      // The picture ffprobe shows at T.
      size_t target = 0;
      while (target + 1 < frames.size() && frames[target + 1].pts <= base + T) ++target;
      EXPECT_EQ(video->m_rtSeekPicturePTS, frames[target].pts);
      // Reading starts at or before the key frame that opens decoding (the last key frame shown
      // at or before the target: the previous group's for a leading open-group B picture), and
      // for MPEG-2 after the key frame before that. Where ffprobe gives a frame no position the
      // bound is the next position it gives in coded order.
      size_t key = target;
      while (key > 0 && !frames[key].key) --key;
      auto knownFrom = [&](int coded, bool up) {
        int64_t best = up ? INT64_MAX : -1;
        for (const Frame& f : frames)
          if (f.pos >= 0 && (up ? f.coded >= coded && f.pos < best : f.coded <= coded && f.pos > best)) best = f.pos;
        return best;
      };
      ASSERT_NE(video->m_llSeekStartPos, kUndefined);
      EXPECT_LE(video->m_llSeekStartPos, knownFrom(frames[key].coded, true));
      if (c.mpeg2 && key > 0) {
        size_t prevKey = key - 1;
        while (prevKey > 0 && !frames[prevKey].key) --prevKey;
        if (frames[prevKey].key) {
          EXPECT_GT(video->m_llSeekStartPos, knownFrom(frames[prevKey].coded, false));
        }
      }
      // The pictures to deliver: the target at time 0, display times a frame apart.
      std::vector<int64_t> times;
      for (const auto& f : video->m_SeekFrames) times.push_back(f.m_rtTime);
      ASSERT_FALSE(times.empty());
      std::sort(times.begin(), times.end());
      EXPECT_TRUE(std::binary_search(times.begin(), times.end(), int64_t(0)));
      for (size_t k = 1; k < times.size(); ++k) EXPECT_EQ(times[k] - times[k - 1], 400000) << k;
      // Every other stream restarts near the driver's picture.
      for (SRStream* s : *root.front()) {
        if (s != video) {
          EXPECT_NE(s->m_llSeekStartPos, kUndefined);
        }
      }
    }
  }
}
