// Decoded frames in tests: testsrc clips made by ffmpeg, frames taken out of the record as
// YV12 bytes, ffmpeg's own decode, and sequential reading through the frame exports.
#pragma once

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "reader_harness.h"

namespace reader_test {

inline constexpr uint32_t kYV12 = 0x32315659u;

struct FrameApi {
  decltype(&mpegInSeekFrame) SeekFrame;
  decltype(&mpegInGetNextFrame) GetNextFrame;
};

inline FrameApi frame_api(const ReaderFolder& f) {
  return {reinterpret_cast<decltype(&mpegInSeekFrame)>(f.symbol("mpegInSeekFrame")),
          reinterpret_cast<decltype(&mpegInGetNextFrame)>(f.symbol("mpegInGetNextFrame"))};
}

inline std::string last_message() { return messages().empty() ? std::string() : messages().back(); }

// A testsrc clip in `out`'s container and codec settings.
inline std::string make_clip(const ReaderFolder& f, const std::string& name, const std::vector<std::string>& out,
                      const std::string& size = "176x144", const std::string& rate = "25", double seconds = 2.0) {
  const std::string path = f.dir().file(name);
  std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=" + rate + ":duration=" +
                                                          std::to_string(seconds)};
  a.insert(a.end(), out.begin(), out.end());
  a.push_back(path);
  EXPECT_TRUE(zandu_test::ffmpeg(a).ok()) << name;
  return path;
}

// One frame as the record's YV12 planes hold it (Y, then the second and third planes), or the
// caller's frame.
struct Yv12Frame {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> bytes;
};

inline Yv12Frame grab(const mpegInInfo* info, const mpeg_output_frame* external = nullptr) {
  Yv12Frame out;
  out.w = info->horizontal_size;
  out.h = info->vertical_size;
  const uint32_t cw = out.w / 2, ch = out.h / 2;
  out.bytes.resize(size_t(out.w) * out.h + 2 * size_t(cw) * ch);
  uint8_t* d = out.bytes.data();
  for (int p = 0; p < 3; ++p) {
    const uint32_t pw = p ? cw : out.w, ph = p ? ch : out.h;
    const uint8_t* src = external ? external->plane[p] : info->output_planes[p];
    const int64_t pitch = external ? external->pitch[p] : (p ? info->chroma_pitch : info->luma_pitch);
    if (!src) return Yv12Frame{};
    for (uint32_t y = 0; y < ph; ++y, d += pw) memcpy(d, src + int64_t(y) * pitch, pw);
  }
  return out;
}

// ffmpeg's frames as YV12 (its yuv420p with the chroma planes swapped).
inline std::vector<std::vector<uint8_t>> peer_frames(const std::string& path, uint32_t w, uint32_t h) {
  std::vector<std::vector<uint8_t>> frames;
  auto raw = zandu_test::decode_raw_video(path, "yuv420p");
  if (!raw) return frames;
  const size_t y = size_t(w) * h, c = size_t(w / 2) * (h / 2), n = y + 2 * c;
  for (size_t at = 0; at + n <= raw->size(); at += n) {
    std::vector<uint8_t> f(raw->begin() + at, raw->begin() + at + y);
    f.insert(f.end(), raw->begin() + at + y + c, raw->begin() + at + n);
    f.insert(f.end(), raw->begin() + at + y, raw->begin() + at + y + c);
    frames.push_back(std::move(f));
  }
  return frames;
}

// A caller's YV12 frame of w x h with its pixels.
struct Yv12Target {
  Yv12Target(uint32_t w, uint32_t h) : pixels(size_t(w) * h * 3 / 2) {
    frame.width = int32_t(w);
    frame.height = int32_t(h);
    frame.fourcc = kYV12;
    frame.plane[0] = pixels.data();
    frame.plane[1] = pixels.data() + size_t(w) * h;
    frame.plane[2] = frame.plane[1] + size_t(w / 2) * (h / 2);
    frame.pitch[0] = int32_t(w);
    frame.pitch[1] = frame.pitch[2] = int32_t(w / 2);
  }
  std::vector<uint8_t> pixels;
  mpeg_output_frame frame{};
};

// `all_frames` opens for the GOP-mode path (use_all_frames).
inline std::unique_ptr<mpegInInfo> open_clip(const ReaderFolder& f, const std::string& path, bool quick,
                                             bool all_frames = false) {
  auto info = info_for(f, path);
  info->use_all_frames = all_frames ? 1 : 0;
  info->quick_open = quick ? 1 : 0;
  info->output_fourcc = kYV12;
  info->decode_flags = 1;
  EXPECT_EQ(f.api.OpenMPEG(info.get()), 0) << path << ": " << last_message();
  return info;
}

// A record for decoding into the caller's YV12 frame `target` (as H.264 video needs), not yet
// opened.
inline std::unique_ptr<mpegInInfo> external_frame_record(const ReaderFolder& f, const std::string& path, bool quick,
                                                         Yv12Target* target) {
  auto info = info_for(f, path);
  info->quick_open = quick ? 1 : 0;
  info->decode_flags = 1;
  info->output_fourcc = kYV12;
  info->external_frame_buffer = &target->frame;
  info->frame_descriptor = &target->frame;
  return info;
}

// Every frame from frame 0 on through mpegInGetNextFrame.
inline std::vector<Yv12Frame> read_sequentially(const ReaderFolder& f, mpegInInfo* info) {
  const FrameApi api = frame_api(f);
  std::vector<Yv12Frame> frames;
  if (api.SeekFrame(info, 0) != 0) {
    ADD_FAILURE() << "seek 0: " << last_message();
    return frames;
  }
  frames.push_back(grab(info));
  for (;;) {
    const int32_t rc = api.GetNextFrame(info);
    if (rc == 2) break;
    if (rc != 0) {
      ADD_FAILURE() << "frame " << frames.size() << ": " << rc << " " << last_message();
      break;
    }
    frames.push_back(grab(info));
  }
  return frames;
}


struct ClipCase {
  const char* name;
  std::vector<std::string> out;
  const char* size = "176x144";
  const char* rate = "25";
};

// The MPEG video clips the frame tests read: containers, GOP shapes, field order.
inline const ClipCase kClips[] = {
    {"es.m2v", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-f", "mpeg2video"}},
    {"sys.mpg", {"-c:v", "mpeg1video", "-bf", "3", "-g", "15", "-f", "mpeg"}},
    {"prog.vob", {"-c:v", "mpeg2video", "-bf", "2", "-g", "15", "-f", "vob"}},
    {"open.ts", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-f", "mpegts"}},
    {"nob.ts", {"-c:v", "mpeg2video", "-bf", "0", "-g", "10", "-f", "mpegts"}},
    {"closed.m2ts", {"-c:v", "mpeg2video", "-bf", "1", "-g", "9", "-flags", "+cgop", "-sc_threshold", "1000000000", "-f", "mpegts",
                     "-mpegts_m2ts_mode", "1"}},
    {"fields.ts", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-flags", "+ildct+ilme", "-top", "0", "-f",
                   "mpegts"}, "176x144", "30000/1001"},
};

}  // namespace reader_test
