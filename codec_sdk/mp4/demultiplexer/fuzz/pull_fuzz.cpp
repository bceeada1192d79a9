// Any bytes opened as an MP4 file, one stream (picked by the first byte) pulled to the end.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mp4dmux_fuzz::Memory mem;
  mp4dmux* d = mp4dmux_fuzz::OpenAfter(1, data, size, &mem);
  if (!d) return 0;
  mp4dmux_parser_settings ps{};
  ps.pull_mode = 1;
  ps.annexb_output = data[0] & 1;
  ps.adts_headers = (data[0] >> 1) & 1;
  const int32_t p = mp4DemuxNewParser(d, &ps);
  file_info_struct f{};
  mp4DemuxGetFileInfo(d, &f);
  bufstream out{};
  mp4dmux_stream_settings s{f.stream_count ? (data[0] >> 4) % f.stream_count : 0, &out};
  if (p && mp4DemuxAddStream(d, p, &s) == 0) mp4dmux_fuzz::PullToEnd(&out);
  mp4DemuxFree(d);
  return 0;
}
