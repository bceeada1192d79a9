// Any bytes opened as an MP4 file through source callbacks: file and stream information.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mp4dmux_fuzz::Memory mem;
  mp4dmux* d = mp4dmux_fuzz::OpenMemory(data, size, &mem);
  if (!d) return 0;
  file_info_struct f{};
  mp4DemuxGetFileInfo(d, &f);
  for (int32_t i = 0; i <= f.stream_count; ++i) {
    stream_info_struct s{};
    mp4DemuxGetStreamInfo(d, &s, i);
  }
  mp4DemuxFree(d);
  return 0;
}
