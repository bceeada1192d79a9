// Fuzz target over the video consumers: every start code of the input offered to the
// consumer with exactly the bytes to the end (a copy of that size, so a read past it is
// found), the start-code scan over the whole input, and the plain and in-place processors,
// which must report the same events.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "spl/ves.h"
#include "spl_test/feed.h"

namespace {

struct Positions : SPL::BaseNotify {
  explicit Positions(SPL_VES::VESStream& s) : stream(s) { s.Subscribe(this); }
  void Notify(SPL::StreamStateHelper*) override {
    seen.push_back(stream.GetEvent()->GetPosition() * 8 + int(stream.GetState()));
  }
  SPL_VES::VESStream& stream;
  std::vector<int64_t> seen;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  SPL_VES::VESParserConsumer ves;
  for (size_t at = 0; at + 3 <= size; ++at) {
    if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1) continue;
    std::vector<uint8_t> tail(data + at, data + size);
    ves.ParseAtSync(int64_t(at), tail.data(), uint32_t(tail.size()));
  }
  {
    std::vector<uint8_t> block(data, data + size);
    SPL_VES::VESParser p;
    p.SetData(block.data(), uint32_t(block.size()));
    bool end = false;
    uint32_t last = 0;
    while (const uint8_t* q = p.FindNextStartCode(&end)) {
      if (q < block.data() || q + 4 > block.data() + block.size() || p.GetOffset() <= last) std::abort();
      last = p.GetOffset();
    }
    if (p.GetOffset() > block.size()) std::abort();
  }
  SPL_VES::VESParserProcessor plain;
  Positions a(plain.GetStream());
  spl_test::FeedLikeDataParser(plain, data, size, 4096, 512, 1024);
  SPL_VES::VESParserProcessorInPlace inplace;
  Positions b(inplace.GetStream());
  spl_test::FeedInChunks(inplace, data, size, spl_test::Chunking(size, uint32_t(size), 97));
  if (a.seen != b.seen) std::abort();
  return 0;
}
