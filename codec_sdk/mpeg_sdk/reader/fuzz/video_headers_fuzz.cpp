// Any bytes through the single-header parsers.
#include <stdint.h>
#include <string.h>

#include <memory>

#include "video_headers.h"
#include "video_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto info = std::make_unique<mpegInInfo>();
  // The record is static, so clearing it keeps one input's fields from leaking into the next.
  memset(info.get(), 0, sizeof(mpegInInfo));
  parse_mpeg_sequence_header(info.get(), data, size, size & 1);
  parse_mpeg_extension(info.get(), data, size);
  parse_mpeg_gop_header(info.get(), data, size);
  parse_mpeg_picture_header(info.get(), data, size);
  // Takes no bytes, only the record as the parsers above left it.
  gop_time_code_frames(info.get());
  if (size > 0) {
    uint8_t nal[4096];
    const size_t n = size < sizeof nal ? size : sizeof nal;
    memcpy(nal, data, n);
    // Forces NAL type 7 (0x67 & 0x1F), a sequence parameter set, in a copy because the input is
    // const.
    nal[0] = 0x67;
    h264_sps_to_record(info.get(), nal, n);
  }
  return 0;
}
