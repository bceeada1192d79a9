// Any bytes as the input of a split reader, served through the record's seek and read
// callbacks: the information open or the split open (quick or full by the first byte), then
// time and byte seeks of video and audio steered by the input's last bytes.
#include <memory>

#include "split_read_input.h"

namespace {

int32_t source_seek(void*, uint32_t low, uint32_t high) {
  const uint64_t pos = uint64_t(high) << 32 | low;
  if (pos > fuzz_input::g_size) return 1;
  fuzz_input::g_pos = pos;
  return 0;
}

int32_t source_read(void* context, uint8_t* buffer, uint32_t count) {
  return fuzz_input::read_cb(context, 0, buffer, count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto info = std::make_unique<mpegInInfo>();
  fuzz_input::serve(info.get(), data, size);
  info->split_read_mode = 0;
  info->split_seek = &source_seek;
  info->split_read = &source_read;
  const uint8_t first = size ? data[0] : 0;
  info->quick_open = first & 2 ? 1 : 0;
  info->index_prompt_mode = 1;  // a failed quick scan ends the open
  info->no_time_seek = (first & 0x30) == 0x30;
  const int32_t mode = first >> 6;
  if (first & 4) {
    mpegSplitGetInfo(info.get(), mode);
    return 0;
  }
  if (mpegSplitOpenFile(info.get(), mode) == 0) {
    const int64_t span = info->video_end_time > info->video_start_time ? info->video_end_time - info->video_start_time
                                                                       : 27000000;
    for (size_t k = 0; k < 4 && k + 1 < size; ++k) {
      const uint8_t b = data[size - 1 - k];
      int64_t t1 = 0, p1 = 0, t2 = 0, p2 = 0;
      if (b & 1) {
        // A byte position anywhere in the input and a little past it.
        const int64_t position = int64_t((size + 16) * (b >> 2) / 63);
        mpegSplitSeekByte(info.get(), position, &t1, mode, (b >> 1) & 1 ? 1 : b % 3);
      } else {
        const int64_t time = span * (b >> 2) / 63;
        mpegSplitSeekTime(info.get(), time, &t1, &p1, &t2, &p2, mode, (b >> 1) & 1);
      }
    }
  }
  mpegSplitClose(info.get());
  return 0;
}
