// Any bytes opened as an MP4 file; the first bytes pick a stream and a sample to seek to in
// push or pull mode, then the parser delivers to the end.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mp4dmux_fuzz::Memory mem;
  mp4dmux* d = mp4dmux_fuzz::OpenAfter(3, data, size, &mem);
  if (!d) return 0;
  mp4dmux_parser_settings ps{};
  ps.pull_mode = data[0] & 1;
  ps.annexb_output = (data[0] >> 1) & 1;
  const int32_t p = mp4DemuxNewParser(d, &ps);
  file_info_struct f{};
  mp4DemuxGetFileInfo(d, &f);
  mp4dmux_fuzz::Sink sink;  // outputs outlive the parser that writes into them
  bufstream pulled{};
  if (p && f.stream_count > 0) {
    const int32_t n = data[1] % f.stream_count;
    stream_info_struct si{};
    mp4DemuxGetStreamInfo(d, &si, n);
    mp4dmux_stream_settings s{n, ps.pull_mode ? &pulled : &sink.bs};
    if (mp4DemuxAddStream(d, p, &s) == 0) {
      const int64_t count = si.sample_count;
      mp4dmux_seek_info seek{p, n, count ? int64_t(data[2]) % count : 0};
      mp4DemuxSeek(d, &seek);
      if (ps.pull_mode) {
        mp4dmux_fuzz::PullToEnd(&pulled);
      } else {
        mp4dmux_fuzz::PushToEnd(d, p);
      }
      mp4DemuxSeek(d, &seek);  // again, from wherever delivery stopped
      mp4DemuxSleepParser(d, p);
      mp4DemuxWakeParser(d, p);
      if (!ps.pull_mode) mp4dmux_fuzz::PushToEnd(d, p);
    }
  }
  mp4DemuxFree(d);
  return 0;
}
