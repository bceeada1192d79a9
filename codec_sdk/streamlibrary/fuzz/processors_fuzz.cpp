// Fuzz target over both processors with the audio chains: the first byte picks the format
// and the split points, the rest is the stream. The plain processor is fed like the
// demultiplexer's data parser (scaled down: small reads), the in-place one in chunks whose
// sizes come from the input; both must report the same frames.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "spl/processors.h"
#include "spl_test/feed.h"
#include "spl_test/frames.h"

namespace {

template <class Parser, class Consumer, class Stream, class Header>
void Run(const uint8_t* data, size_t size, uint32_t read, uint8_t seed) {
  SPL::ParserProcessor<Parser, Consumer, Stream> plain;
  spl_test::FrameRecorder<Header> a;
  plain.GetStream().Subscribe(&a);
  spl_test::FeedLikeDataParser(plain, data, size, 4 * 1024, read, 1024);

  SPL::ParserProcessorInPlace<Parser, Consumer, Stream> inplace;
  spl_test::FrameRecorder<Header> b;
  inplace.GetStream().Subscribe(&b);
  // Chunk sizes from the stream bytes themselves, 1 to 64.
  size_t at = 0;
  uint32_t k = seed;
  while (at < size) {
    k = k * 1103515245u + 12345u + data[at];
    const size_t c = std::min<size_t>(1 + (k >> 16) % 64, size - at);
    inplace.Process(int64_t(at), data + at, uint32_t(c), 0, 1);
    at += c;
  }
  inplace.End();
  if (!(a.frames == b.frames)) {
    // Name the first difference before failing.
    size_t i = 0;
    while (i < a.frames.size() && i < b.frames.size() && a.frames[i] == b.frames[i]) ++i;
    std::fprintf(stderr, "plain %zu frames, in-place %zu; first difference at %zu (pos %lld / %lld)\n",
                 a.frames.size(), b.frames.size(), i, i < a.frames.size() ? (long long)a.frames[i].position : -1LL,
                 i < b.frames.size() ? (long long)b.frames[i].position : -1LL);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 16384) return 0;
  const uint8_t pick = data[0];
  const uint32_t read = 1 + (pick >> 2) % 256;
  data += 1;
  size -= 1;
  switch (pick & 3) {
    case 0: Run<SPL_AC3::AC3Parser, SPL_AC3::AC3ParserConsumer, SPL_AC3::AC3Stream, SPL_AC3::AC3Hdr>(data, size, read, pick); break;
    case 1: Run<SPL_AAC::AACParser, SPL_AAC::AACParserConsumer, SPL_AAC::AACStream, SPL_AAC::AACHdr>(data, size, read, pick); break;
    default: Run<SPL_AES::AESParser, SPL_AES::AESParserConsumer, SPL_AES::AESStream, SPL_AES::AESHdr>(data, size, read, pick); break;
  }
  return 0;
}
