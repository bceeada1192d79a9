// The benchmarks' decode loop: a whole stream fed through the decoder's stream object as a
// caller feeds it, every undamaged picture fetched as YV12.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "avcdec.h"

namespace avcdec_bench {

// Decodes the stream once in thread mode `mode` with `workers` workers, or with the stream's
// own choice of both when `mode` is negative; returns the undamaged pictures delivered.
inline int decode_ours(const std::vector<uint8_t>& stream, int mode, int workers, std::vector<uint8_t>& frame) {
  h264in_video_stream* bs = open_h264in_Video_stream();
  if (!bs) return -1;
  bs->auxinfo(bs, 0, AVCDEC_REQ_INIT, nullptr, 0);
  bs->auxinfo(bs, AVCDEC_FLAG_HOLD_OUTPUT, AVCDEC_REQ_STREAM_FLAGS, nullptr, 0);
  if (mode >= 0) {
    bs->auxinfo(bs, uint32_t(workers), AVCDEC_REQ_WORKERS, nullptr, 0);
    bs->auxinfo(bs, uint32_t(mode), AVCDEC_REQ_THREAD_MODE, nullptr, 0);
  } else {
    bs->auxinfo(bs, 0, AVCDEC_REQ_SETTINGS, nullptr, 0);  // every setting at its default
  }
  int pictures = 0;
  auto poll = [&]() {
    const uint32_t status = uint32_t(bs->auxinfo(bs, 0, AVCDEC_REQ_STATUS_CLEAR, nullptr, 0));
    if (!(status & AVCDEC_STATUS_PICTURE)) return false;
    avcdec_seq_info* si = nullptr;
    if (bs->auxinfo(bs, 0, AVCDEC_REQ_SEQ_INFO, &si, 0) != 0) return true;
    frame.resize(size_t(si->width) * size_t(si->height) * 3 / 2);
    avcdec_frame_descriptor d{};
    d.width = si->width;
    d.height = si->height;
    d.fourcc = 0x32315659;  // "YV12"
    d.plane[0] = frame.data();
    d.plane[1] = d.plane[0] + size_t(si->width) * size_t(si->height);
    d.plane[2] = d.plane[1] + size_t(si->width / 2) * size_t(si->height / 2);
    d.pitch[0] = si->width;
    d.pitch[1] = d.pitch[2] = si->width / 2;
    // Only pictures decoded without damage count (slices the decoder cannot decode yet leave
    // damaged pictures).
    if (bs->auxinfo(bs, 0, AVCDEC_REQ_GET_FRAME, &d, sizeof d) == 0 && !(status & AVCDEC_STATUS_DAMAGED)) ++pictures;
    return true;
  };
  size_t pos = 0;
  int idle = 0;
  while (pos < stream.size() && idle < 64) {
    const uint32_t n = uint32_t(std::min<size_t>(65536, stream.size() - pos));
    const uint32_t taken = bs->copy_bytes(bs, const_cast<uint8_t*>(stream.data() + pos), n);
    const bool got = poll();
    idle = taken || got ? 0 : idle + 1;
    pos += taken;
  }
  bs->copy_bytes(bs, nullptr, 0);
  poll();
  uint8_t dummy = 0;
  for (int i = 0; i < 100000; ++i) {
    bs->copy_bytes(bs, &dummy, 0);
    if (!poll()) break;
  }
  bs->free(bs);
  return pictures;
}

}  // namespace avcdec_bench
