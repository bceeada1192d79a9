// What the video encoder filters' tests share: ffmpeg's testsrc2 frames in the layout of an
// input format (planar chroma order, bottom-up RGB), the input media type of such frames, and
// the push items that carry them, and a memory stream for direct library encodes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "bufstream.h"
#include "dshow/testsupport/filters.h"
#include "dshow/types.h"
#include "zandu_test/peers.h"

namespace filter_test {

struct VideoFormat {
  const char* name;
  GUID subtype;
  uint32_t compression;
  int bits;
  const char* pix_fmt;  // ffmpeg's raw form of the frames
  bool swap_chroma;     // YV12 and YV16 hold V before U
  bool bottom_up;
};

// A VideoInfo type of the format's frames.
inline CMediaType VideoInputType(const VideoFormat& f, int w, int h, REFERENCE_TIME per_frame, DWORD size_image) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&f.subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER v{};
  v.rcSource = v.rcTarget = RECT{0, 0, w, h};
  v.AvgTimePerFrame = per_frame;
  v.bmiHeader.biSize = 40;
  v.bmiHeader.biWidth = w;
  v.bmiHeader.biHeight = h;
  v.bmiHeader.biPlanes = 1;
  v.bmiHeader.biBitCount = static_cast<WORD>(f.bits);
  v.bmiHeader.biCompression = f.compression;
  v.bmiHeader.biSizeImage = size_image;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&v), sizeof v);
  mt.SetSampleSize(size_image);
  return mt;
}

inline size_t VideoFrameBytes(const VideoFormat& f, int w, int h) { return static_cast<size_t>(w) * h * f.bits / 8; }

// `count` testsrc2 frames (or another lavfi source) in the format's layout, one vector each.
inline std::vector<std::vector<uint8_t>> TestsrcFrames(const VideoFormat& f, int count, const std::string& dir, int w,
                                                       int h, const std::string& source = "testsrc2") {
  const std::string path = dir + "/src_" + f.name + ".raw";
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   source + "=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25",
                                   "-frames:v", std::to_string(count)};
  if (f.bottom_up) args.insert(args.end(), {"-vf", "vflip"});
  args.insert(args.end(), {"-pix_fmt", f.pix_fmt, "-f", "rawvideo", "-y", path});
  if (!zandu_test::ffmpeg(args).ok()) return {};
  const std::vector<uint8_t> all = zandu_test::read_file(path);
  const size_t n = VideoFrameBytes(f, w, h);
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + n <= all.size(); at += n) {
    std::vector<uint8_t> frame(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + n));
    if (f.swap_chroma) {
      const size_t luma = static_cast<size_t>(w) * h;
      const size_t chroma = (n - luma) / 2;
      std::swap_ranges(frame.begin() + static_cast<long>(luma), frame.begin() + static_cast<long>(luma + chroma),
                       frame.begin() + static_cast<long>(luma + chroma));
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// A growing memory stream for a direct library encode.
struct MemStream {
  bufstream bs{};
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> chunk = std::vector<uint8_t>(1 << 20);
  static MemStream* Self(bufstream* b) { return reinterpret_cast<MemStream*>(b); }
  MemStream() {
    bs.request = [](bufstream* b, uint32_t n) -> uint8_t* {
      MemStream* m = Self(b);
      if (m->chunk.size() < n) m->chunk.resize(n);
      return m->chunk.data();
    };
    bs.confirm = [](bufstream* b, uint32_t n) -> uint32_t {
      MemStream* m = Self(b);
      m->bytes.insert(m->bytes.end(), m->chunk.begin(), m->chunk.begin() + n);
      return n;
    };
    bs.chunk_size = [](bufstream*) -> uint32_t { return 65536; };
    bs.auxinfo = [](bufstream*, uint32_t, uint32_t, void*, uint32_t) -> int32_t { return 0; };
  }
};
static_assert(offsetof(MemStream, bs) == 0);

// One item per frame, times from 0 in steps of `per_frame`, and an end of stream.
inline std::vector<zandu::dshowtest::PushItem> FrameItems(const std::vector<std::vector<uint8_t>>& frames,
                                                          REFERENCE_TIME per_frame, bool eos = true) {
  std::vector<zandu::dshowtest::PushItem> items;
  for (size_t i = 0; i < frames.size(); ++i) {
    zandu::dshowtest::PushItem it;
    it.bytes = frames[i];
    it.start = static_cast<REFERENCE_TIME>(i) * per_frame;
    it.stop = *it.start + per_frame;
    items.push_back(std::move(it));
  }
  if (eos) {
    zandu::dshowtest::PushItem e;
    e.kind = zandu::dshowtest::PushItem::kEndOfStream;
    items.push_back(e);
  }
  return items;
}

}  // namespace filter_test
