// Arbitrary bytes through the engine: the first byte chooses the opener (the filter's or the
// MPEG file reader's, which starts without a stream record and resets between pieces), a
// configuration (none, the bytes that follow, or a fixed one) and ADTS or raw units; the rest
// is fed in pieces whose sizes the data also chooses, into output buffers of varying size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "aacadec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const bool reader = (mode & 0x10) != 0;
  bufstream* bs = reader ? open_AACin_Audio_stream_ex(nullptr) : open_AACin_Audio_stream();
  if (!bs) return 0;
  size_t at = 1;
  std::vector<uint8_t> config;
  if (mode & 1) {
    const size_t n = std::min<size_t>(size - at, 2 + (data[at] & 7));
    config.assign(data + at, data + at + n);
    at += n;
  } else if (mode & 2) {
    config = {0x12, 0x10};
  }
  if (!config.empty()) {
    bs->auxinfo(bs, 0, AACADEC_REQ_NEW_CONFIG, nullptr, 0);
    bs->copy_bytes(bs, config.data(), static_cast<uint32_t>(config.size()));
  }
  int32_t record[32];
  std::memset(record, 0xFF, sizeof record);
  record[0] = (mode & 4) ? AACADEC_STREAM_RAW : AACADEC_STREAM_ADTS;
  if (reader && (mode & 0x20)) bs->auxinfo(bs, 0, AACADEC_REQ_START, nullptr, 0);
  else bs->auxinfo(bs, 0, AACADEC_REQ_START, record, sizeof record);
  std::vector<uint8_t> buffer(32768);
  const uint32_t capacity = (mode & 8) ? 777 : 32768;
  while (at < size) {
    const size_t piece = std::min<size_t>(size - at, 1 + data[at] * 4);
    std::vector<uint8_t> in(data + at, data + at + piece);
    at += piece;
    if (reader && (in[0] & 1)) bs->auxinfo(bs, 0, AACADEC_REQ_RESET, nullptr, 0);
    uint32_t used = 0;
    for (int calls = 0; calls < 10000; ++calls) {
      aacadec_output out{buffer.data(), capacity};
      bs->auxinfo(bs, 0, AACADEC_REQ_OUTPUT, &out, sizeof out);
      const uint32_t took = bs->copy_bytes(bs, in.data() + used, static_cast<uint32_t>(in.size()) - used);
      used += took;
      if (out.bytes > capacity) __builtin_trap();
      if ((used >= in.size() || took == 0) && out.bytes == 0) break;
    }
    const aacadec_info* info = nullptr;
    bs->auxinfo(bs, 0, AACADEC_REQ_INFO, &info, sizeof info);
  }
  bs->done(bs, 0);
  bs->free(bs);
  return 0;
}
