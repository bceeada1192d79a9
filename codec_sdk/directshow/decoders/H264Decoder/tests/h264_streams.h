// libx264 test streams made by ffmpeg, their units, and the samples a demultiplexer would send:
// Annex B cut at random sizes, or length-prefixed units (AVC1) with lengths and units split
// across samples.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "avcdec.h"
#include "dshow/testsupport/filters.h"
#include "win32/system.h"
#include "zandu_test/peers.h"

namespace h264_test {

// A stream of `frames` pictures of a moving, noisy test picture, with the x264 parameters.
inline std::vector<uint8_t> MakeStream(const std::string& path, int w, int h, int frames, const std::string& params,
                                       const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25",
                                   "-vf", "noise=alls=8:allf=t", "-frames:v", std::to_string(frames), "-c:v",
                                   "libx264", "-x264-params", params};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"-f", "h264", path});
  if (!zandu_test::ffmpeg(args).ok()) return {};
  return zandu_test::read_file(path);
}

// The NAL units of an Annex B stream (start codes and trailing zeros removed).
inline std::vector<std::vector<uint8_t>> Units(const std::vector<uint8_t>& s) {
  std::vector<std::vector<uint8_t>> units;
  size_t i = 0, start = std::string::npos;
  while (i + 3 <= s.size()) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (start != std::string::npos) {
        size_t end = i;
        while (end > start && s[end - 1] == 0) --end;
        units.emplace_back(s.begin() + static_cast<long>(start), s.begin() + static_cast<long>(end));
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != std::string::npos && start < s.size())
    units.emplace_back(s.begin() + static_cast<long>(start), s.end());
  return units;
}

// Units with big-endian lengths of `size` bytes; parameter sets left out when `drop_sets`.
inline std::vector<uint8_t> LengthPrefixed(const std::vector<std::vector<uint8_t>>& units, int size, bool drop_sets) {
  std::vector<uint8_t> out;
  for (const auto& u : units) {
    const int type = u[0] & 0x1F;
    if (drop_sets && (type == 7 || type == 8)) continue;
    for (int b = size - 1; b >= 0; --b) out.push_back(static_cast<uint8_t>(u.size() >> (8 * b)));
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// The sequence and picture parameter sets with 2-byte lengths (an MPEG-2 video block's form).
inline std::vector<uint8_t> ParameterSets(const std::vector<std::vector<uint8_t>>& units) {
  std::vector<std::vector<uint8_t>> sets;
  for (const auto& u : units)
    if ((u[0] & 0x1F) == 7 || (u[0] & 0x1F) == 8) sets.push_back(u);
  return LengthPrefixed(sets, 2, false);
}

// Samples cut at random sizes; the first carries time 0, the last is followed by end of stream.
inline std::vector<zandu::dshowtest::PushItem> Cut(const std::vector<uint8_t>& bytes, uint32_t seed, size_t max_cut) {
  std::mt19937 rng(seed);
  std::vector<zandu::dshowtest::PushItem> items;
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min<size_t>(bytes.size() - at, 1 + rng() % max_cut);
    zandu::dshowtest::PushItem it;
    it.bytes.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
    if (items.empty()) {
      it.start = 0;
      it.stop = 1;
    }
    it.sync = false;
    items.push_back(std::move(it));
    at += n;
  }
  zandu::dshowtest::PushItem eos;
  eos.kind = zandu::dshowtest::PushItem::kEndOfStream;
  items.push_back(eos);
  return items;
}

// A VIDEOINFOHEADER type of the subtype at 25 frames a second.
inline CMediaType VideoInfoType(const GUID& subtype, int w, int h) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER v{};
  v.AvgTimePerFrame = 400000;
  v.bmiHeader.biSize = 40;
  v.bmiHeader.biWidth = w;
  v.bmiHeader.biHeight = h;
  v.bmiHeader.biCompression = subtype.Data1;
  v.bmiHeader.biSizeImage = 0;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&v), sizeof v);
  return mt;
}

// The library called directly, in display order with thread mode `mode`: the whole stream fed,
// every picture fetched in `fourcc` (YV12 planes Y, V, U; RGB bottom-up with rows padded to
// four bytes) and handed to `picture` when given. Answers the pictures fetched.
inline int DecodeDirect(const std::vector<uint8_t>& stream, uint32_t fourcc, int w, int h, int bits, int32_t mode,
                        const std::function<void(std::vector<uint8_t>&&)>& picture) {
  bufstream* d = open_h264in_Video_stream();
  if (!d) return 0;
  d->auxinfo(d, 0, AVCDEC_REQ_INIT, nullptr, 0);
  d->auxinfo(d, static_cast<uint32_t>(mode), AVCDEC_REQ_THREAD_MODE, nullptr, 0);
  if (mode == 1 || mode == 2) d->auxinfo(d, platform_processor_count(1), AVCDEC_REQ_WORKERS, nullptr, 0);
  d->auxinfo(d, 0x10, AVCDEC_REQ_STREAM_FLAGS, nullptr, 0);  // display order, as the filter asks
  d->auxinfo(d, 0, AVCDEC_REQ_SETTINGS, nullptr, 0);
  const bool yv12 = fourcc == MakeFourCC('Y', 'V', '1', '2');
  const bool rgb = !yv12 && fourcc != MakeFourCC('Y', 'U', 'Y', '2') && fourcc != MakeFourCC('U', 'Y', 'V', 'Y');
  const int pitch = yv12 ? w : rgb ? ((w * bits / 8) + 3) & ~3 : w * bits / 8;
  const size_t bytes = yv12 ? size_t(w) * h * 3 / 2 : size_t(pitch) * h;
  int got = 0;
  auto fetch = [&] {
    const int32_t st = d->auxinfo(d, 0, AVCDEC_REQ_STATUS_CLEAR, nullptr, 0);
    if (!(st & 0x700000)) return st != 0;
    std::vector<uint8_t> pic(bytes);
    avcdec_frame_descriptor fd{};
    fd.width = w;
    fd.height = h;
    fd.fourcc = fourcc;
    if (yv12) {
      fd.plane[0] = pic.data();
      fd.plane[2] = pic.data() + size_t(w) * h;
      fd.plane[1] = fd.plane[2] + size_t(w / 2) * (h / 2);
      fd.pitch[0] = w;
      fd.pitch[1] = fd.pitch[2] = w / 2;
    } else {
      fd.plane[0] = rgb ? pic.data() + size_t(pitch) * (h - 1) : pic.data();
      fd.pitch[0] = rgb ? -pitch : pitch;
    }
    d->auxinfo(d, 0, AVCDEC_REQ_GET_FRAME, &fd, sizeof fd);
    ++got;
    if (picture) picture(std::move(pic));
    return true;
  };
  uint32_t at = 0;
  while (at < stream.size()) {
    at += d->copy_bytes(d, const_cast<uint8_t*>(stream.data()) + at, uint32_t(stream.size() - at));
    fetch();
  }
  uint8_t none = 0;
  d->copy_bytes(d, nullptr, 0);
  while (fetch()) d->copy_bytes(d, &none, 0);
  d->free(d);
  return got;
}

}  // namespace h264_test
