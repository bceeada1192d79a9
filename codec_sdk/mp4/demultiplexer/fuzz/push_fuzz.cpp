// Any bytes opened as an MP4 file and pushed to the end with every stream added, in the
// forms the first byte picks (Annex B, ADTS, a small buffer).
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mp4dmux_fuzz::Memory mem;
  mp4dmux* d = mp4dmux_fuzz::OpenAfter(1, data, size, &mem);
  if (!d) return 0;
  mp4dmux_parser_settings ps{};
  ps.annexb_output = data[0] & 1;
  ps.adts_headers = (data[0] >> 1) & 1;
  ps.detect_frame_types = (data[0] >> 2) & 1;
  const int32_t p = mp4DemuxNewParser(d, &ps);
  if (p) {
    file_info_struct f{};
    mp4DemuxGetFileInfo(d, &f);
    static mp4dmux_fuzz::Sink sinks[64];
    for (int32_t i = 0; i < f.stream_count && i < 64; ++i) {
      sinks[i].pending = 0;
      mp4dmux_stream_settings s{i, &sinks[i].bs};
      mp4DemuxAddStream(d, p, &s);
    }
    mp4dmux_fuzz::PushToEnd(d, p);
  }
  mp4DemuxFree(d);
  return 0;
}
