// The benchmarks' decode loop: an elementary stream fed through a decoder stream object as a
// caller feeds it, in display order, every decoded picture fetched as I420 (the plane copy) or
// as BGR4 (the band converter).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mpgvdec.h"

namespace mpgvdec_bench {

inline constexpr uint32_t kI420 = uint32_t('I') | uint32_t('4') << 8 | uint32_t('2') << 16 | uint32_t('0') << 24;
inline constexpr uint32_t kBGR4 = uint32_t('B') | uint32_t('G') << 8 | uint32_t('R') << 16 | uint32_t('4') << 24;

// Decodes the whole stream as a caller does through the stream `bs` (freed at the end); returns
// the pictures delivered with pixels, -1 when there is no stream. `fourcc` is kI420 or kBGR4.
inline int decode_stream(bufstream* bs, const std::vector<uint8_t>& es, std::vector<uint8_t>& frame,
                         uint32_t fourcc = kI420) {
  if (!bs) return -1;
  auto command = [&](uint32_t code, uint32_t argument, void* ptr, uint32_t size) {
    return bs->auxinfo(bs, argument, code, ptr, size);
  };
  command(MPEGIN_CMD_SET_FLAGS, MPEGIN_FLAG_DISPLAY_ORDER, nullptr, 0);
  command(MPEGIN_CMD_START, 0, nullptr, 0);
  int pictures = 0;
  int32_t width = 0, height = 0;
  auto poll = [&]() {
    const uint32_t s = uint32_t(command(MPEGIN_CMD_TAKE_STATE, 0, nullptr, 0));
    if (s & MPEGIN_STATE_SEQUENCE) {
      const mpeg_sequence_info* si = nullptr;
      command(MPEGIN_CMD_SEQUENCE_INFO, 0, &si, sizeof(si));
      if (si) {
        width = si->horizontal_size;
        height = si->vertical_size;
        frame.resize(size_t(width) * size_t(height) * (fourcc == kBGR4 ? 4 : 3) / (fourcc == kBGR4 ? 1 : 2));
      }
    }
    if ((s & MPEGIN_STATE_DECODED) == MPEGIN_STATE_DECODED && width > 0) {
      mpeg_output_frame d{};
      d.width = width;
      d.height = height;
      d.fourcc = fourcc;
      d.plane[0] = frame.data();
      if (fourcc == kBGR4) {
        d.pitch[0] = width * 4;
      } else {
        d.plane[1] = d.plane[0] + size_t(width) * size_t(height);
        d.plane[2] = d.plane[1] + size_t(width / 2) * size_t(height / 2);
        d.pitch[0] = width;
        d.pitch[1] = d.pitch[2] = width / 2;
      }
      command(MPEGIN_CMD_GET_FRAME, 0, &d, sizeof(d));
      ++pictures;
    }
    return s;
  };
  std::vector<uint8_t> data = es;
  size_t pos = 0;
  int idle = 0;
  while (pos < data.size() && idle < 64) {
    const uint32_t chunk = uint32_t(std::min<size_t>(65536, data.size() - pos));
    const uint32_t taken = bs->copy_bytes(bs, data.data() + pos, chunk);
    poll();
    idle = taken ? 0 : idle + 1;
    pos += taken;
  }
  for (int i = 0; i < 1000; ++i) {
    bs->copy_bytes(bs, nullptr, 0);
    if (!poll()) break;
  }
  bs->free(bs);
  return pictures;
}

}  // namespace mpgvdec_bench
