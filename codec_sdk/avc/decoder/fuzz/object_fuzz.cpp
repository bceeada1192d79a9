// Fuzz target over the stream object: two header bytes choose the chunk size, output order,
// skip mode, thread mode, worker count, deblocking and the on-screen display; the rest is fed
// through copy_bytes, and every ready picture is asked for its information and side data and
// fetched into a small frame of a format and row structure that vary from picture to picture
// (YV12, packed YUV, RGB). Nothing may crash, hang, race or write outside the frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream_state.h"

using namespace zandu::avcdec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t piece = 1 + (data[0] & 31) * 16;
  const uint32_t flags = ((data[0] & 0x20) ? AVCDEC_FLAG_HOLD_OUTPUT : 0) | ((data[1] & 0x80) ? 0x2000u : 0u);
  const uint32_t skip = data[0] >> 6;
  // A quarter of the inputs use workers (starting threads is what costs most here).
  const uint32_t mode = (data[1] & 7) == 1 ? 1 : (data[1] & 7) == 2 ? 2 : 0;
  const uint32_t workers = 1 + ((data[1] >> 3) & 1), deblock = (data[1] >> 4) & 3;
  h264in_video_stream* bs = avcdec_open_stream(400);  // damaged sizes stay cheap
  if (!bs) return 0;
  bs->auxinfo(bs, 0, AVCDEC_REQ_INIT, nullptr, 0);
  bs->auxinfo(bs, flags, AVCDEC_REQ_STREAM_FLAGS, nullptr, 0);
  bs->auxinfo(bs, mode, AVCDEC_REQ_THREAD_MODE, nullptr, 0);
  bs->auxinfo(bs, workers, AVCDEC_REQ_WORKERS, nullptr, 0);
  bs->auxinfo(bs, deblock, AVCDEC_REQ_DEBLOCKING, nullptr, 0);
  bs->auxinfo(bs, skip, AVCDEC_REQ_SETTINGS, nullptr, 0);
  std::vector<uint8_t> y(48 * 40), u(24 * 20), v(24 * 20), packed(48 * 4 * 40);
  static const uint32_t kFormats[] = {0x32315659,   // YV12
                                      0x32595559,   // YUY2
                                      0x59565955,   // UYVY
                                      0x34524742,   // BGR4
                                      0x33524742,   // BGR3
                                      0x35363552,   // R565
                                      0x35353552};  // R555
  static const uint32_t kStructures[] = {0, 0x100, 0x200, 0x300, 0x400, 0x800};
  uint64_t sum = 0, pictures = 0;
  auto fetch = [&]() {
    if (!(bs->auxinfo(bs, 0, AVCDEC_REQ_STATUS_CLEAR, nullptr, 0) & AVCDEC_STATUS_PICTURE)) return false;
    void* p = nullptr;
    if (bs->auxinfo(bs, 0, AVCDEC_REQ_PIC_INFO_FULL, &p, 0) == 0) sum += static_cast<avcdec_pic_info*>(p)->coding_type;
    if (bs->auxinfo(bs, 0, AVCDEC_REQ_SEQ_INFO_FULL, &p, 0) == 0) sum += static_cast<avcdec_seq_info*>(p)->width;
    if (bs->auxinfo(bs, 0, AVCDEC_REQ_CAPTIONS, &p, 0) == 0) sum += static_cast<avcdec_caption_list*>(p)->count;
    bs->auxinfo(bs, 0, AVCDEC_REQ_SPS, &p, AVCDEC_SPS_BYTES);
    bs->auxinfo(bs, 0, AVCDEC_REQ_GET_SAMPLE_INFO, &p, 0);
    avcdec_frame_descriptor d{};
    d.width = 48;
    d.height = 40;
    d.fourcc = kFormats[(data[1] + pictures) % 7];
    if (d.fourcc == kFormats[0]) {
      d.plane[0] = y.data() + 39 * 48;  // bottom-up luma
      d.pitch[0] = -48;
      d.plane[1] = u.data();
      d.plane[2] = v.data();
      d.pitch[1] = d.pitch[2] = 24;
    } else {
      d.plane[0] = packed.data() + 39 * 192;  // bottom-up rows of up to 4 bytes a pixel
      d.pitch[0] = -192;
    }
    bs->auxinfo(bs, kStructures[(data[0] + pictures++) % 6], AVCDEC_REQ_GET_FRAME, &d, sizeof d);
    sum += y[0] + u[0] + v[0] + packed[0];
    return true;
  };
  size_t at = 2;
  int idle = 0;
  while (at < size && idle < 3) {
    const size_t n = piece < size - at ? piece : size - at;
    const uint8_t tag = data[at];
    if (tag == 0x47) bs->auxinfo(bs, 0, AVCDEC_REQ_SET_SAMPLE_INFO, const_cast<uint8_t*>(data + at), uint32_t(n));
    const uint32_t took = bs->copy_bytes(bs, const_cast<uint8_t*>(data + at), uint32_t(n));
    at += took;
    idle = took == 0 && !fetch() ? idle + 1 : 0;
  }
  bs->copy_bytes(bs, nullptr, 0);
  fetch();
  uint8_t dummy = 0;
  for (int guard = 0; guard < 64; ++guard) {
    bs->copy_bytes(bs, &dummy, 0);
    if (!fetch()) break;
  }
  if (size > 2 && data[size - 1] == 0x0C) bs->auxinfo(bs, 0, AVCDEC_REQ_DRAIN, nullptr, 0);
  bs->done(bs, 0);
  bs->free(bs);
  return sum == 1 ? 1 : 0;
}
