// Fuzz target over the video decoder stream: the first byte chooses the slice thread count,
// the output order and mode (or reduced resolution) and the feed chunk size; the rest is an MPEG-1/2 elementary
// stream fed through the stream interface, with every announced record and picture fetched
// and a drain at the end. The last picture is then fetched once more with a FourCC, size,
// pitches (either row order), request flags and deinterlacing taken from the input's last
// bytes, into buffers of exactly the size the descriptor names, so a write past them is caught. Any out-of-bounds access, hang
// or undefined behaviour is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream_driver.h"

namespace {

// Sequence headers above 128 x 128 only make inputs slow (frame memory of up to 16384 x 16384;
// larger pictures run the same code on more macroblocks): such inputs are passed over.
bool small_pictures_only(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 7 < size; ++i) {
    if (data[i] || data[i + 1] || data[i + 2] != 1) continue;
    if (data[i + 3] == 0xB3) {
      const uint32_t w = (uint32_t(data[i + 4]) << 4) | (data[i + 5] >> 4);
      const uint32_t h = (uint32_t(data[i + 5] & 15) << 8) | data[i + 6];
      if (w > 128 || h > 128) return false;
    } else if (data[i + 3] == 0xB5 && (data[i + 4] >> 4) == 1) {
      // sequence extension: size extension bits
      if ((data[i + 5] & 0x01) || (data[i + 6] & 0xE0)) return false;
    }
  }
  return true;
}

int32_t extp_called(const mpeg_output_frame*, const mpeg_output_planes*, const int32_t*, int32_t, int32_t, uint32_t) {
  return 0;
}

// One more get-frame call of the current picture, its parameters from the input's tail:
// FourCC, size, row gap, row order (bottom-up rows take negative pitches), request flags and
// whether deinterlaced output is asked for.
void fetch_from_tail(zandu::mpgvdec::test::StreamDriver& d, uint32_t flags, const uint8_t* data, size_t size) {
  using namespace zandu::mpgvdec;
  if (size < 6) return;
  const uint8_t* t = data + size - 6;
  static const char* const kFourcc[] = {"UYVY", "YUY2", "YV12", "BGR4", "BGR3", "R565", "R555", "I420",
                                        "YUYV", "BGRA", "VUYA", "R32C", "YuYv", "EXTP", "I422", "ABCD"};
  const char* f = kFourcc[t[0] & 15];
  static const int32_t kBytes[] = {2, 2, 1, 4, 3, 2, 2, 1, 2, 4, 4, 4, 2, 1, 1, 1};
  const int32_t bpp = kBytes[t[0] & 15];
  const bool planar = bpp == 1;
  static const mpeg_extp_holder holder{extp_called};
  mpeg_output_frame o{};
  o.width = 1 + t[1] + ((t[3] & 1) << 8);  // 1 to 512
  o.height = 1 + t[2] + ((t[3] & 2) << 7);
  o.fourcc = mpeg_fourcc(f[0], f[1], f[2], f[3]);
  o.extp_callback = const_cast<mpeg_extp_holder*>(&holder);
  const int32_t extra = (t[3] >> 2) & 31;
  const bool bottom_up = (t[3] & 0x80) != 0;
  std::vector<uint8_t> planes[3];
  for (int p = 0; p < (planar ? 3 : 1); ++p) {
    const int32_t w = p ? (o.width + 1) / 2 : o.width * bpp;
    const int32_t h = o.height;  // room for 4:2:2 chroma
    const int32_t pitch = w + extra;
    planes[p].resize(size_t(pitch) * size_t(h));
    o.plane[p] = planes[p].data() + (bottom_up ? size_t(pitch) * size_t(h - 1) : 0);
    o.pitch[p] = bottom_up ? -pitch : pitch;
  }
  const uint32_t request = t[4] | (uint32_t(t[5] & 0x7F) << 8);
  if (t[5] & 0x80) d.command(MPEGIN_CMD_SET_FLAGS, flags | 0x100);  // deinterlaced output
  d.command(MPEGIN_CMD_GET_FRAME, request, &o, sizeof(o));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zandu::mpgvdec;
  if (size < 2 || !small_pictures_only(data + 1, size - 1)) return 0;
  const uint8_t options = data[0];
  // Mostly one or two slice threads: a thread pool per input is what makes a decoder target
  // slow, and two threads already hand slices over; one input in four takes four.
  static const int32_t kThreads[] = {1, 2, 1, 4};
  const int32_t threads = kThreads[options & 3];
  uint32_t flags = (options & 4) ? MPEGIN_FLAG_DISPLAY_ORDER : 0;
  uint32_t mode = (options >> 3) & 3;
  if (mode == 3) {
    // Mode 3 would decode I pictures only, as mode 2 does: all pictures at reduced resolution
    // instead.
    mode = 0;
    flags |= 0x1u;  // reduced resolution
  }
  const size_t chunk = size_t(1) << ((options >> 5) * 2);  // 1 to 16384 bytes
  test::StreamDriver d(mpeg_open_video_stream(0, threads), mpeg_fourcc('I', '4', '2', '0'), 352);
  d.set_reduced_output((flags & MPEGIN_FLAG_REDUCED_MASK) != 0);
  d.start(flags, mode);
  d.decode(data + 1, size - 1, {chunk, uint32_t(options) + 1});
  fetch_from_tail(d, flags, data, size);
  return 0;
}
