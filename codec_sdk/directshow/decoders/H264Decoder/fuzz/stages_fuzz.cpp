// Arbitrary format blocks, samples and user-data entries through the filter's stages with the
// real decoder library: the format block's analysis, its parameter sets and the samples fed
// through the NAL rewriting (length-prefixed or start codes) with every ready picture fetched
// and its caption entries read, and the data itself as a caption entry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "H264DecStages.h"
#include "avcdec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint8_t pairs[256];
  H264DecCaptionPairs(data, static_cast<uint32_t>(size), pairs, 128);
  // Byte 0: format type and subtype; byte 1: the block's length; then the block, then samples
  // whose lengths byte 2 steers.
  static const GUID* const kFormats[4] = {&FORMAT_VideoInfo, &FORMAT_VideoInfo2, &FORMAT_MPEGVideo, &FORMAT_MPEG2Video};
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype((data[0] & 4) ? &MEDIASUBTYPE_AVC1 : &MEDIASUBTYPE_H264);
  mt.SetFormatType(kFormats[data[0] & 3]);
  const size_t block = std::min<size_t>(size - 3, static_cast<size_t>(data[1]) + 88);
  mt.SetFormat(data + 3, static_cast<ULONG>(block));
  H264DecInputFormat format;
  if (FAILED(H264DecAnalyseInput(mt, &format))) format = H264DecInputFormat{};
  bufstream* d = open_h264in_Video_stream();
  if (!d) return 0;
  H264DecNalRewriter rewriter;
  std::vector<uint8_t> frame(64 * 48 * 3 / 2);
  auto copy = [d](const uint8_t* p, uint32_t n) { return d->copy_bytes(d, const_cast<uint8_t*>(p), n); };
  auto drain = [&]() {
    const uint32_t status = static_cast<uint32_t>(d->auxinfo(d, 0, 0x10010, nullptr, 0));
    if (status & 0x700000u) {
      avcdec_frame_descriptor fd{};
      fd.width = 64;
      fd.height = 48;
      fd.fourcc = 0x32315659;  // YV12
      fd.plane[0] = frame.data();
      fd.plane[2] = frame.data() + 64 * 48;
      fd.plane[1] = fd.plane[2] + 32 * 24;
      fd.pitch[0] = 64;
      fd.pitch[1] = fd.pitch[2] = 32;
      d->auxinfo(d, (data[0] & 8) ? 0x100 : 0, 0x10007, &fd, sizeof fd);
      avcdec_caption_list* list = nullptr;
      if (d->auxinfo(d, 0, 0x101B2, &list, sizeof list) == 0 && list)
        for (uint32_t i = 0; i < list->count; ++i) H264DecCaptionPairs(list->blocks[i].data, list->blocks[i].bytes, pairs, 128);
    }
    return status != 0;
  };
  d->auxinfo(d, 0, 0x10000, nullptr, 0);
  if (!format.parameter_sets.empty()) {
    rewriter.Reset(format.length_prefixed, 2);
    d->auxinfo(d, 0, 0x101B3, nullptr, 0);
    rewriter.Feed(format.parameter_sets.data(), static_cast<uint32_t>(format.parameter_sets.size()), copy, drain);
    drain();
  }
  d->auxinfo(d, 0x10, 0x10002, nullptr, 0);
  d->auxinfo(d, 0, 0x10001, nullptr, 0);
  rewriter.Reset(format.length_prefixed, format.nal_length_size);
  size_t at = 3 + block;
  while (at < size) {
    const size_t n = std::min<size_t>(size - at, 1 + (data[2] ^ data[at]) % 97);
    rewriter.Feed(data + at, static_cast<uint32_t>(n), copy, drain);
    at += n;
  }
  uint8_t none = 0;
  d->copy_bytes(d, nullptr, 0);
  for (int i = 0; i < 64 && drain(); ++i) d->copy_bytes(d, &none, 0);
  d->free(d);
  return 0;
}
