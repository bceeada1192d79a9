// DVD-VR recordings whose picture width changes keep the width of their open: pictures of
// another width are scaled to it, in the reader's buffers and in the caller's frames. A height
// change stops decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader_harness.h"

using namespace reader_test;

namespace {

constexpr uint32_t kYV12 = 0x32315659u, kBGRA = 0x41524742u, kR565 = 0x35363552u;

struct FrameApi {
  decltype(&mpegInSeekFrame) SeekFrame;
  decltype(&mpegInGetNextFrame) GetNextFrame;
};

std::string last_message() { return messages().empty() ? std::string() : messages().back(); }

// An MPEG-2 elementary stream of testsrc2 at `size`, 12 frames.
std::vector<uint8_t> part(const ReaderFolder& f, const std::string& name, const std::string& size) {
  const std::string path = f.dir().file(name);
  EXPECT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=0.48", "-c:v",
                                  "mpeg2video", "-bf", "2", "-g", "6", "-q:v", "3", "-f", "mpeg2video", path})
                  .ok());
  return zandu_test::read_file(path);
}

// The parts one after another in a DVD-VR-like program stream (".vro").
std::string recording(const ReaderFolder& f, const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> es;
  for (const auto& p : parts) es.insert(es.end(), p.begin(), p.end());
  const std::string m2v = f.dir().file("all.m2v"), vro = f.dir().file("all.vro");
  EXPECT_TRUE(zandu_test::write_file(m2v, es));
  EXPECT_TRUE(zandu_test::ffmpeg({"-fflags", "+genpts", "-f", "mpegvideo", "-r", "25", "-i", m2v, "-c", "copy", "-f", "vob", vro}).ok());
  return vro;
}

// ffmpeg's frames of a part as yuv420p at 704 x 288 (scaled bilinearly when narrower or wider).
std::vector<std::vector<uint8_t>> peer_frames(const ReaderFolder& f, const std::string& name) {
  const std::string out = f.dir().file(name + ".yuv");
  EXPECT_TRUE(zandu_test::ffmpeg({"-i", f.dir().file(name), "-vf", "scale=704:288:flags=bilinear", "-f", "rawvideo",
                                  "-pix_fmt", "yuv420p", out})
                  .ok());
  const auto raw = zandu_test::read_file(out);
  std::vector<std::vector<uint8_t>> frames;
  const size_t n = 704 * 288 * 3 / 2;
  for (size_t at = 0; at + n <= raw.size(); at += n) frames.emplace_back(raw.begin() + long(at), raw.begin() + long(at + n));
  return frames;
}

// The record's picture as yuv420p (YV12 planes: Y, V, U).
std::vector<uint8_t> grab_yuv420p(const mpegInInfo* info) { return planar_frame_bytes(info, {0, 2, 1}); }

// One decoding thread: the decoder's slice workers are not needed for these small clips, and
// the pool they leave behind when the library is unloaded is not the reader's.
struct SingleThreadedDecoder {
  SingleThreadedDecoder() { ini.write("[ZADUDOD]\nMT_OFF=1\n"); }
  zandu_test::ScopedWinIni ini;
};

// A folder with the demultiplexer and the video decoder, and the reader's frame calls.
struct VroCase {
  SingleThreadedDecoder single;
  ReaderFolder f{{"mpgdmux", "mpgvdec"}};
  FrameApi api{reinterpret_cast<decltype(&mpegInSeekFrame)>(f.symbol("mpegInSeekFrame")),
               reinterpret_cast<decltype(&mpegInGetNextFrame)>(f.symbol("mpegInGetNextFrame"))};
};

std::unique_ptr<mpegInInfo> open_recording(const ReaderFolder& f, const std::string& path, uint32_t fourcc) {
  auto info = info_for(f, path);
  info->output_fourcc = fourcc;
  info->decode_flags = 1;
  EXPECT_EQ(f.api.OpenMPEG(info.get()), 0) << last_message();
  return info;
}

TEST(ReaderVroScaling, WidthChangesKeepTheFirstWidth) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  VroCase vro;
  ASSERT_TRUE(vro.f.loaded());
  const ReaderFolder& f = vro.f;
  const FrameApi& api = vro.api;
  const std::string path = recording(f, {part(f, "a.m2v", "704x288"), part(f, "b.m2v", "720x288"),
                                         part(f, "c.m2v", "352x288")});
  std::vector<std::vector<uint8_t>> peer;
  for (const char* name : {"a.m2v", "b.m2v", "c.m2v"}) {
    auto frames = peer_frames(f, name);
    ASSERT_EQ(frames.size(), 12u) << name;
    peer.insert(peer.end(), frames.begin(), frames.end());
  }
  auto info = open_recording(f, path, kYV12);
  EXPECT_EQ(info->horizontal_size, 704u);
  std::vector<std::vector<uint8_t>> ours;
  int32_t rc = api.SeekFrame(info.get(), 0);
  while (rc == 0) {
    EXPECT_EQ(info->horizontal_size, 704u);
    EXPECT_EQ(info->vertical_size, 288u);
    ours.push_back(grab_yuv420p(info.get()));
    rc = api.GetNextFrame(info.get());
  }
  EXPECT_EQ(rc, 2) << last_message();
  ASSERT_EQ(ours.size(), peer.size());
  // The first part is decoded at its own width (the decoder equals ffmpeg's); the others are
  // scaled, within a floor of ffmpeg's bilinear scale of its own decode.
  for (size_t i = 0; i < ours.size(); ++i) {
    const double db = zandu_test::psnr_8bit(ours[i].data(), peer[i].data(), ours[i].size());
    EXPECT_GT(db, i < 12 ? 45.0 : 30.0) << "frame " << i;
  }
  // A seek into the scaled parts gives the frame sequential reading gave.
  for (int32_t frame : {30, 14, 3, 25}) {
    ASSERT_EQ(api.SeekFrame(info.get(), frame), 0) << last_message();
    EXPECT_EQ(grab_yuv420p(info.get()), ours[size_t(frame)]) << "frame " << frame;
  }
  f.api.CloseMPEG(info.get());

  // GOP mode decodes from the GOP records and scales the same way.
  {
    auto gop = info_for(f, path);
    gop->output_fourcc = kYV12;
    gop->decode_flags = 1;
    gop->use_all_frames = 1;
    ASSERT_EQ(f.api.OpenMPEG(gop.get()), 0) << last_message();
    ASSERT_EQ(api.SeekFrame(gop.get(), 0), 0) << last_message();
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_TRUE(grab_yuv420p(gop.get()) == ours[i]) << "GOP-mode frame " << i;
      if (i + 1 < ours.size()) {
        ASSERT_EQ(api.GetNextFrame(gop.get()), 0) << i + 1 << ": " << last_message();
      }
    }
    for (int32_t frame : {30, 14, 3, 25}) {
      ASSERT_EQ(api.SeekFrame(gop.get(), frame), 0) << last_message();
      EXPECT_TRUE(grab_yuv420p(gop.get()) == ours[size_t(frame)]) << "GOP-mode seek " << frame;
    }
    f.api.CloseMPEG(gop.get());
  }

  // The caller's own frames get the same pictures.
  std::vector<uint8_t> pixels(704 * 288 * 3 / 2);
  mpeg_output_frame frame{};
  frame.width = 704;
  frame.height = 288;
  frame.fourcc = kYV12;
  frame.plane[0] = pixels.data();
  frame.plane[1] = pixels.data() + 704 * 288;
  frame.plane[2] = frame.plane[1] + 352 * 144;
  frame.pitch[0] = 704;
  frame.pitch[1] = frame.pitch[2] = 352;
  auto external = info_for(f, path);
  external->external_frame_buffer = &frame;
  external->frame_descriptor = &frame;
  external->output_fourcc = kYV12;
  external->decode_flags = 1;
  ASSERT_EQ(f.api.OpenMPEG(external.get()), 0) << last_message();
  for (int32_t n : {0, 13, 29, 5, 35}) {
    ASSERT_EQ(api.SeekFrame(external.get(), n), 0) << n << ": " << last_message();
    std::vector<uint8_t> yuv(frame.plane[0], frame.plane[0] + 704 * 288);
    yuv.insert(yuv.end(), frame.plane[2], frame.plane[2] + 352 * 144);
    yuv.insert(yuv.end(), frame.plane[1], frame.plane[1] + 352 * 144);
    EXPECT_EQ(yuv, ours[size_t(n)]) << "external frame " << n;
  }
  f.api.CloseMPEG(external.get());

  // 16-bit RGB is decoded as BGRA and packed by the scaler: the scaled frames equal the BGRA
  // frames truncated to 5-6-5.
  auto bgra = open_recording(f, path, kBGRA);
  auto r565 = open_recording(f, path, kR565);
  for (int32_t frame : {2, 17, 33}) {
    ASSERT_EQ(api.SeekFrame(bgra.get(), frame), 0) << last_message();
    ASSERT_EQ(api.SeekFrame(r565.get(), frame), 0) << last_message();
    int mismatches = 0;
    for (uint32_t y = 0; y < 288; ++y) {
      const uint8_t* s = bgra->output_frame + int64_t(y) * bgra->rgb_pitch;
      const uint8_t* d = r565->output_frame + int64_t(y) * r565->rgb_pitch;
      for (uint32_t x = 0; x < 704; ++x) {
        const uint32_t w = uint32_t(s[4 * x + 2] >> 3) << 11 | uint32_t(s[4 * x + 1] >> 2) << 5 | uint32_t(s[4 * x] >> 3);
        if ((d[2 * x] | d[2 * x + 1] << 8) != int(w)) ++mismatches;
      }
    }
    // The first part is converted by the decoder itself (it rounds), the others by the scaler.
    if (frame >= 12) { EXPECT_EQ(mismatches, 0) << "frame " << frame; }
  }
  f.api.CloseMPEG(bgra.get());
  f.api.CloseMPEG(r565.get());
}

TEST(ReaderVroScaling, HeightChangeStopsDecoding) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  VroCase vro;
  ASSERT_TRUE(vro.f.loaded());
  const ReaderFolder& f = vro.f;
  const FrameApi& api = vro.api;
  const std::string path = recording(f, {part(f, "a.m2v", "704x576"), part(f, "b.m2v", "704x480")});
  auto info = open_recording(f, path, kYV12);
  int32_t rc = api.SeekFrame(info.get(), 0);
  for (int i = 0; i < 40 && rc == 0; ++i) rc = api.GetNextFrame(info.get());
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(last_message(), "Frame size change is not yet supported");
  f.api.CloseMPEG(info.get());
}

}  // namespace
