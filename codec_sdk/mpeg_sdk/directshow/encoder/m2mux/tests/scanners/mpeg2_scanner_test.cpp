// The MPEG-1/2 video scanner over ffmpeg's streams: units where ffprobe puts its packets,
// kinds its picture types, times by the framework's rules in both timing modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "ScannerMPEG2.h"
#include "probed_video.h"
#include "scanner_pin.h"
#include "bufstream.h"
#include "zandu_test/encoders.h"
#include "zandu_test/peers.h"

namespace {

using m2mux::CScannerMPEG2;
using m2mux::PacketEntry;
using m2mux_test::StandInPin;
namespace zt = zandu_test;

using Probed = m2mux_test::ProbedVideo;

Probed Make(const std::string& name, const std::vector<std::string>& args) { return m2mux_test::MakeVideo(name, args); }

// Feeds the stream in samples cut at `cuts` (offsets), each with the given time or none.
struct Sample {
  size_t at;
  bool timed;
  int64_t time;
};

void FeedAll(StandInPin& pin, CScannerMPEG2& s, const std::vector<uint8_t>& bytes, const std::vector<Sample>& samples) {
  pin.Start();
  for (size_t i = 0; i < samples.size(); ++i) {
    const size_t end = i + 1 < samples.size() ? samples[i + 1].at : bytes.size();
    pin.Feed(bytes.data() + samples[i].at, end - samples[i].at, samples[i].timed, samples[i].time);
    pin.Scan(s);
  }
  pin.End(s);
}

void ExpectProbeUnits(const StandInPin& pin, const Probed& p) { m2mux_test::ExpectProbedUnits(pin, p); }

const std::vector<std::string> kMpeg2 = {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-b:v", "1M",
                                         "-maxrate", "4M", "-bufsize", "1835008"};

TEST(ScannerMPEG2, CaptureUnitsEqualFfprobePackets) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Probed p = Make("a.m2v", kMpeg2);
  ASSERT_FALSE(p.packets.empty());
  StandInPin pin(true);
  CScannerMPEG2 s(pin);
  FeedAll(pin, s, p.bytes, {{0, false, 0}});
  ExpectProbeUnits(pin, p);
  EXPECT_EQ(pin.frameDuration, 400000);
  EXPECT_EQ(pin.ebSize, 112 * 2048);        // vbv_buffer_size 112
  EXPECT_EQ(pin.leak, 15 * 150000.0);       // Main profile at Main level
  EXPECT_EQ(pin.announced, 4000000);
  EXPECT_EQ(pin.infoCompleted, 1);
  // The first unit: offset 213 ms; with no upstream time every unit has a PTS, I and P a DTS
  // from the anchor rule and B units dts = pts.
  const int64_t offset = 2130000, d = 400000;
  EXPECT_EQ(s.TimeOffset(), offset);
  int64_t prevAnchor = -1;
  for (const PacketEntry& u : pin.units) {
    ASSERT_TRUE(u.hasPTS && u.hasTime);
    if (u.kind == 2) {
      EXPECT_EQ(u.dts, u.pts);
    } else {
      EXPECT_EQ(u.dts, prevAnchor < 0 ? u.pts - d : prevAnchor);
      prevAnchor = u.pts;
    }
  }
  // Display order from the estimate equals ffprobe's.
  std::vector<PacketEntry> shown = pin.units;
  std::stable_sort(shown.begin(), shown.end(), [](const PacketEntry& a, const PacketEntry& b) { return a.pts < b.pts; });
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(pin.Offset(shown[i]), p.displayOrder[i]) << i;
}

TEST(ScannerMPEG2, CaptureTimesFollowTheSamplesThatHoldTheHeaders) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Probed p = Make("a.m2v", kMpeg2);
  ASSERT_FALSE(p.packets.empty());
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    // Random samples, some without a time, some repeating the previous time.
    std::vector<Sample> samples = {{0, true, 0}};
    int64_t t = 0;
    for (size_t at = 1 + rng() % 700; at < p.bytes.size(); at += 1 + rng() % 700) {
      const int r = int(rng() % 4);
      if (r == 1) t += 123457;
      samples.push_back({at, r != 0, r == 3 ? samples.back().time : t});
      if (r == 3) t = samples.back().time;
    }
    StandInPin pin(true);
    pin.baseTime = 1000;
    CScannerMPEG2 s(pin);
    FeedAll(pin, s, p.bytes, samples);
    ExpectProbeUnits(pin, p);
    // Own computation of the taking rule: the samples that begin at or before the unit's
    // first picture header (and were not taken by an earlier unit); a time equal to the one
    // used last is skipped when its sample begins before the unit.
    size_t next = 0, timedUnits = 0;
    int64_t lastUsed = -1;
    for (size_t i = 0; i < pin.units.size(); ++i) {
      const PacketEntry& u = pin.units[i];
      const size_t start = pin.Offset(u);
      size_t header = start;
      for (size_t k = start; k + 3 < start + size_t(u.size); ++k)
        if (p.bytes[k] == 0 && p.bytes[k + 1] == 0 && p.bytes[k + 2] == 1 && p.bytes[k + 3] == 0) {
          header = k;
          break;
        }
      const size_t limit = i == 0 ? start : std::max(start, header);
      int64_t taken = -1;
      while (next < samples.size() && samples[next].at <= limit) {
        const Sample& sm = samples[next++];
        if (!sm.timed) continue;
        if (sm.time == lastUsed && sm.at < start) continue;
        taken = sm.time;
      }
      lastUsed = taken;
      ASSERT_TRUE(u.hasPTS) << i;
      if (taken >= 0) {
        ++timedUnits;
        EXPECT_EQ(u.pts, taken + s.TimeOffset()) << "round " << round << " unit " << i;
      }
    }
    EXPECT_GT(timedUnits, pin.units.size() / 3);
  }
}

TEST(ScannerMPEG2, ReconstructionFollowsDisplayOrderAndTheAnchorRule) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Probed p = Make("a.m2v", kMpeg2);
  ASSERT_FALSE(p.packets.empty());
  for (int kind : {1, 2}) {
    StandInPin pin(true);
    pin.timingMode = 1;
    pin.outputKind = kind;
    CScannerMPEG2 s(pin);
    std::vector<Sample> samples;
    for (size_t at = 0; at < p.bytes.size(); at += 997) samples.push_back({at, false, 0});
    FeedAll(pin, s, p.bytes, samples);
    ExpectProbeUnits(pin, p);
    const int64_t d = 400000, offset = 2130000;
    std::vector<PacketEntry> shown = pin.units;
    std::stable_sort(shown.begin(), shown.end(), [](const PacketEntry& a, const PacketEntry& b) { return a.pts < b.pts; });
    for (size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(pin.Offset(shown[i]), p.displayOrder[i]) << i;
      EXPECT_EQ(shown[i].pts, offset + int64_t(i) * d) << i;
    }
    int64_t prevAnchor = offset - 2 * d;  // the first I picture's DTS
    for (const PacketEntry& u : pin.units) {
      if (u.kind == 2) {
        EXPECT_EQ(u.dts, u.pts);
      } else {
        EXPECT_EQ(u.dts, prevAnchor);
        prevAnchor = u.pts;
      }
    }
  }
}

TEST(ScannerMPEG2, Mpeg1LeakAndTheRmaxTable) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Probed p = Make("a.m1v", {"-c:v", "mpeg1video", "-bf", "2", "-g", "12", "-b:v", "1M"});
  ASSERT_FALSE(p.packets.empty());
  StandInPin pin(true);
  pin.configuredEB = 50000;
  CScannerMPEG2 s(pin);
  FeedAll(pin, s, p.bytes, {{0, false, 0}});
  ExpectProbeUnits(pin, p);
  EXPECT_EQ(pin.leak, 600000.0);
  EXPECT_EQ(pin.ebSize, 50000);
  struct Row {
    uint8_t pli;
    int32_t rmax;
  } rows[] = {{0x58, 15}, {0x5A, 60}, {0x4A, 4}, {0x48, 15}, {0x46, 60}, {0x44, 80}, {0x85, 80},
              {0x18, 20}, {0x16, 80}, {0x14, 100}, {0x1A, 120}, {0x82, 120}, {0x38, 120}, {0x28, 120}, {0x78, 120}};
  for (const Row& r : rows) EXPECT_EQ(CScannerMPEG2::RmaxMbps(r.pli), r.rmax) << int(r.pli);
  EXPECT_EQ(CScannerMPEG2::RmaxMbps(0x44) * 150000, 12000000);  // Main profile at High level
}

// Our MPEG-1/2 encoder's stream (352x240, B pictures, a group of 12) probed by ffprobe; empty
// when the library is not built.
Probed Ours(void (*adjust)(mpeg_v_settings&), int frames, int32_t type = MPEG_TYPE_MPEG2) {
  zt::TempDir dir;
  const std::string file = dir.file("ours.m2v");
  bufstream* out = open_bufstream_write_file(file.c_str(), 65536, nullptr);
  const bool made = zt::encode_mpeg_video_into(out, type, adjust, frames);
  close_bufstream(&out, 0);
  if (!made) return {};
  return m2mux_test::ProbeVideoFile(file);
}

// Field pictures (two picture headers per frame) and 3:2 pulldown (repeat_first_field on
// alternate pictures, 29.97 frames/s: D = 333,667) from our encoder, in both timing modes:
// one unit per frame at ffprobe's packets, PTS in its display order; Reconstruction Mode steps
// D, or 1.5 D and D by the cadence, with the anchor rule for the DTS; Capture Mode's pulldown
// estimate within a tick of the same cadence.
TEST(ScannerMPEG2, OurFieldPicturesAndPulldownInBothModes) {
  ZANDU_REQUIRE_PEER("ffprobe");
  struct Case {
    const char* name;
    void (*adjust)(mpeg_v_settings&);
    std::vector<int64_t> steps;
  } cases[] = {
      {"field pictures", [](mpeg_v_settings& s) { s.fieldpic = 1; }, {333667}},
      {"3:2 pulldown",
       [](mpeg_v_settings& s) {
         s.pulldown_flag = 2;
         s.frame_rate_code = 1;
         s.progressive_frame = 1;
         s.frame_pred_dct_tab[0] = s.frame_pred_dct_tab[1] = s.frame_pred_dct_tab[2] = 1;
       },
       {500500, 333667}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Probed p = Ours(c.adjust, 24);
    if (p.bytes.empty()) GTEST_SKIP() << "our MPEG video encoder library is absent";
    ASSERT_EQ(p.packets.size(), 24u);
    for (int mode : {0, 1}) {
      SCOPED_TRACE(mode);
      StandInPin pin(true);
      pin.timingMode = mode;
      CScannerMPEG2 s(pin);
      std::vector<Sample> samples;
      for (size_t at = 0; at < p.bytes.size(); at += 1499) samples.push_back({at, false, 0});
      FeedAll(pin, s, p.bytes, samples);
      ExpectProbeUnits(pin, p);
      EXPECT_EQ(pin.frameDuration, 333667);
      std::vector<PacketEntry> shown = pin.units;
      std::stable_sort(shown.begin(), shown.end(), [](const PacketEntry& a, const PacketEntry& b) { return a.pts < b.pts; });
      for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(pin.Offset(shown[i]), p.displayOrder[i]) << i;
      for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_NEAR(double(shown[i].pts - shown[i - 1].pts), double(c.steps[(i - 1) % c.steps.size()]), mode ? 0.0 : 2.0) << i;
      if (mode == 0) continue;
      int64_t anchor = s.TimeOffset() - 2 * 333667;
      for (const PacketEntry& u : pin.units) {
        if (u.kind == 2) {
          EXPECT_EQ(u.dts, u.pts);
        } else {
          EXPECT_EQ(u.dts, anchor);
          anchor = u.pts;
        }
      }
    }
  }
}

// Our encoder's MPEG-1 (no sequence extension): leak 600,000, units at ffprobe's packets, both
// timing modes in its display order, Reconstruction Mode one frame apart from the offset.
TEST(ScannerMPEG2, OurMpeg1InBothModes) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const Probed p = Ours([](mpeg_v_settings& s) { s.frame_rate_code = 3; }, 24, MPEG_TYPE_MPEG1);
  if (p.bytes.empty()) GTEST_SKIP() << "our MPEG video encoder library is absent";
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    StandInPin pin(true);
    pin.timingMode = mode;
    CScannerMPEG2 s(pin);
    FeedAll(pin, s, p.bytes, {{0, false, 0}});
    ExpectProbeUnits(pin, p);
    EXPECT_EQ(pin.leak, 600000.0);
    std::vector<PacketEntry> shown = pin.units;
    std::stable_sort(shown.begin(), shown.end(), [](const PacketEntry& a, const PacketEntry& b) { return a.pts < b.pts; });
    for (size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(pin.Offset(shown[i]), p.displayOrder[i]) << i;
      if (mode == 1) {
        EXPECT_EQ(shown[i].pts, s.TimeOffset() + int64_t(i) * 400000) << i;
      }
    }
  }
}

}  // namespace
