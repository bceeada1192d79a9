// The sub-picture overlay on a VOB whose DVD sub-pictures ffmpeg multiplexed: every frame equals
// the frame without overlay drawn by the sub-picture decoder directly at the frame's time, so a
// unit shows on the frames of its interval only; seeks draw as sequential reading does.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <random>
#include <string>
#include <vector>

#include "mpgvdec_subpic.h"
#include "reader_harness.h"

using namespace reader_test;

namespace {

constexpr uint32_t kYV12 = 0x32315659u;

// A sub-picture unit filling a w x h area at (x, y) with colour `colour`, shown at once and
// ended after `ticks` (units of 1024 / 90 kHz).
std::vector<uint8_t> subpicture_unit(int x, int y, int w, int h, int ticks, uint8_t colour) {
  std::vector<uint8_t> u = {0, 0, 0, 0};
  const int top = 4, bottom = 4 + h;  // one "fill the line" code a line, each field h / 2 lines
  for (int field = 0; field < 2; ++field) {
    for (int line = 0; line < h / 2; ++line) u.insert(u.end(), {0x00, colour});
  }
  const int first = int(u.size()), second = first + 24;
  const int x1 = x + w - 1, y1 = y + h - 1;
  const uint8_t show[] = {0, 0, uint8_t(second >> 8), uint8_t(second), 0x01, 0x03, 0x32, 0x10, 0x04, 0xFF, 0xF0, 0x05,
                          uint8_t(x >> 4), uint8_t((x & 15) << 4 | x1 >> 8), uint8_t(x1), uint8_t(y >> 4),
                          uint8_t((y & 15) << 4 | y1 >> 8), uint8_t(y1), 0x06, uint8_t(top >> 8), uint8_t(top),
                          uint8_t(bottom >> 8), uint8_t(bottom), 0xFF};
  const uint8_t stop[] = {uint8_t(ticks >> 8), uint8_t(ticks), uint8_t(second >> 8), uint8_t(second), 0x02, 0xFF};
  u.insert(u.end(), show, show + sizeof show);
  u.insert(u.end(), stop, stop + sizeof stop);
  u[0] = uint8_t(u.size() >> 8), u[1] = uint8_t(u.size()), u[2] = uint8_t(first >> 8), u[3] = uint8_t(first);
  return u;
}

// One program-stream pack holding a private stream 1 packet of sub-stream 0x20 with `unit`.
std::vector<uint8_t> subpicture_pack(uint64_t pts90, const std::vector<uint8_t>& unit) {
  std::vector<uint8_t> p = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
  std::vector<uint8_t> body = {0x81, 0x80, 5,
                               uint8_t(0x21 | ((pts90 >> 29) & 0x0E)), uint8_t(pts90 >> 22),
                               uint8_t(0x01 | ((pts90 >> 14) & 0xFE)), uint8_t(pts90 >> 7),
                               uint8_t(0x01 | ((pts90 << 1) & 0xFE)), 0x20};
  body.insert(body.end(), unit.begin(), unit.end());
  p.insert(p.end(), {0, 0, 1, 0xBD, uint8_t(body.size() >> 8), uint8_t(body.size())});
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

struct Unit {
  double seconds;
  std::vector<uint8_t> bytes;
};

// A 720 x 576 VOB of `seconds` with the units as its sub-picture stream (through a VobSub pair).
std::string make_vob(const ReaderFolder& f, const std::vector<Unit>& units, double seconds) {
  std::vector<uint8_t> sub;
  std::string idx = "size: 720x576\npalette: 000000, ffffff, ff0000, 00ff00, 0000ff, 808080, 000000, 000000, "
                    "000000, 000000, 000000, 000000, 000000, 000000, 000000, 000000\nid: en, index: 0\n";
  for (const Unit& u : units) {
    char line[96];
    const int ms = int(u.seconds * 1000 + 0.5);
    snprintf(line, sizeof line, "timestamp: 00:00:%02d:%03d, filepos: %09zx\n", ms / 1000, ms % 1000, sub.size());
    idx += line;
    const auto pack = subpicture_pack(uint64_t(u.seconds * 90000), u.bytes);
    sub.insert(sub.end(), pack.begin(), pack.end());
  }
  EXPECT_TRUE(zandu_test::write_file(f.dir().file("s.sub"), sub));
  EXPECT_TRUE(zandu_test::write_file(f.dir().file("s.idx"), std::vector<uint8_t>(idx.begin(), idx.end())));
  const std::string path = f.dir().file("sub.vob");
  EXPECT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=" + std::to_string(seconds),
                                  "-i", f.dir().file("s.idx"), "-map", "0:v", "-map", "1:s", "-c:v", "mpeg2video", "-b:v",
                                  "3000k", "-bf", "2", "-g", "12", "-c:s", "copy", "-f", "vob", path})
                  .ok());
  return path;
}

std::vector<uint8_t> grab(const mpegInInfo* info) { return planar_frame_bytes(info); }

// The palette: entry i has Y = 16 + 40 i, Cb and Cr apart, so each colour shows.
void set_palette(mpegInInfo* info) {
  for (int i = 0; i < 16; ++i) {
    info->palette[4 * i + 1] = uint8_t(16 + 40 * i % 220);
    info->palette[4 * i + 2] = uint8_t(64 + 16 * i);
    info->palette[4 * i + 3] = uint8_t(192 - 8 * i);
  }
  info->palette_changed = 1;
}

}  // namespace

TEST(ReaderOverlay, SubPicturesShowOnTheirIntervalAsTheDecoderDrawsThem) {
  if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("ffprobe")) GTEST_SKIP() << "no ffmpeg";
  ReaderFolder f({"mpgdmux", "mpgvdec"});
  ASSERT_TRUE(f.loaded());
  auto seek = reinterpret_cast<decltype(&mpegInSeekFrame)>(f.symbol("mpegInSeekFrame"));
  auto next = reinterpret_cast<decltype(&mpegInGetNextFrame)>(f.symbol("mpegInGetNextFrame"));
  const std::vector<Unit> units = {{0.6, subpicture_unit(100, 100, 64, 32, 44, 1)},
                                   {1.8, subpicture_unit(200, 300, 128, 40, 35, 2)}};
  const std::string path = make_vob(f, units, 3.0);
  const auto packets = zandu_test::probe_packets(path, "s:0");
  ASSERT_EQ(packets.size(), units.size());

  auto open = [&](bool display) {
    auto info = info_for(f, path);
    info->output_fourcc = kYV12;
    info->decode_flags = 1;
    EXPECT_EQ(f.api.OpenMPEG(info.get()), 0) << messages().back();
    info->subpicture_display = display ? 1 : 0;
    set_palette(info.get());
    return info;
  };
  auto shown = open(true), plain = open(false);
  ASSERT_TRUE(shown->has_subpicture);
  EXPECT_EQ(shown->next_subpicture_time, std::stoll(packets[0].at("pts")) * 300);

  // The sub-picture decoder fed the same units, drawing into the plain frames.
  void* library = dlopen(f.dir().file("zandumpgvdec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  auto open_subpic = reinterpret_cast<decltype(&open_MPEGin_Subpic_stream)>(dlsym(library, "open_MPEGin_Subpic_stream"));
  bufstream* direct = open_subpic(nullptr, 1);
  ASSERT_NE(direct, nullptr);
  direct->auxinfo(direct, 0, SUBPIC_CMD_SET_PALETTE, shown->palette, 64);
  for (size_t i = 0; i < units.size(); ++i) {
    int64_t pts = std::stoll(packets[i].at("pts")) * 300;
    direct->auxinfo(direct, 0, SUBPIC_CMD_SET_PTS, &pts, 8);
    std::vector<uint8_t> bytes = units[i].bytes;
    size_t at = 0;
    for (int k = 0; k < 8 && at < bytes.size(); ++k) {
      at += direct->copy_bytes(direct, bytes.data() + at, uint32_t(bytes.size() - at));
      if (direct->auxinfo(direct, 0, SUBPIC_CMD_GET_STATE, nullptr, 0) & SUBPIC_STATE_UNIT_COMPLETE) break;
    }
  }
  const uint32_t w = plain->horizontal_size, h = plain->vertical_size;
  auto expected_at = [&](std::vector<uint8_t> frame, int64_t n) {
    mpeg_output_frame d{};
    d.width = int32_t(w), d.height = int32_t(h), d.fourcc = kYV12;
    d.plane[0] = frame.data(), d.plane[1] = frame.data() + size_t(w) * h, d.plane[2] = d.plane[1] + size_t(w / 2) * (h / 2);
    d.pitch[0] = int32_t(w), d.pitch[1] = d.pitch[2] = int32_t(w / 2);
    int64_t t = plain->video_start_time + n * 27000000 / 25;
    direct->auxinfo(direct, 0, SUBPIC_CMD_SET_TIME, &t, 8);
    direct->auxinfo(direct, 0, SUBPIC_CMD_BLEND, &d, sizeof d);
    return frame;
  };

  std::vector<std::vector<uint8_t>> sequential;
  int drawn = 0;
  for (int64_t n = 0; n < int64_t(shown->video_frame_count); ++n) {
    ASSERT_EQ(n ? next(shown.get()) : seek(shown.get(), 0), 0) << n;
    ASSERT_EQ(n ? next(plain.get()) : seek(plain.get(), 0), 0) << n;
    const auto ours = grab(shown.get()), base = grab(plain.get());
    const auto expected = expected_at(base, n);
    EXPECT_TRUE(ours == expected) << "frame " << n;
    drawn += ours != base;
    sequential.push_back(ours);
  }
  // Both units show for part of the clip only.
  EXPECT_GT(drawn, 20);
  EXPECT_LT(drawn, int(shown->video_frame_count) - 20);
  EXPECT_EQ(shown->palette_changed, 0u);

  std::mt19937 rng(207);
  std::uniform_int_distribution<int32_t> pick(0, int32_t(shown->video_frame_count) - 1);
  for (int k = 0; k < 12; ++k) {
    const int32_t n = k == 0 ? 2 : pick(rng);  // a frame before the first unit draws nothing
    shown->always_seek = uint32_t(k & 1);
    ASSERT_EQ(seek(shown.get(), n), 0) << n;
    EXPECT_TRUE(grab(shown.get()) == sequential[size_t(n)]) << "seek " << n;
    if (n + 1 < int32_t(shown->video_frame_count)) {
      ASSERT_EQ(next(shown.get()), 0);
      EXPECT_TRUE(grab(shown.get()) == sequential[size_t(n) + 1]) << "after seek " << n;
    }
  }
  // Another stream is not followed: a seek switches the overlay off.
  shown->subpicture_stream_number = 2;
  ASSERT_EQ(seek(shown.get(), 20), 0);
  EXPECT_EQ(shown->has_subpicture, 0u);
  direct->free(direct);
  dlclose(library);
  f.api.CloseMPEG(shown.get());
  f.api.CloseMPEG(plain.get());
}
