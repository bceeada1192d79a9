// Registry, guarded buffers and comparison of the kernel-check harness.
#include "kernelcheck/kernelcheck.h"

#include <cstdio>

namespace zandu::kernelcheck {
namespace {

// Keeps the list of kernel checks, provides buffers with pattern-filled margins and compares a
// reference result with a tested one. The list is a function-local static, built on first use, so
// registration from static initialisers works whatever their order. Running an entry gives its
// check a fresh context, which collects the failures and is returned to the caller.
std::vector<check_entry>& registry() {
  static std::vector<check_entry> entries;
  return entries;
}

}  // namespace

guarded_buffer::guarded_buffer(size_t size, size_t alignment, size_t offset)
    : storage_(size + 2 * kGuard + alignment + offset, kPattern), size_(size) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data()) + kGuard;
  // Rounds up to a multiple of the alignment: base 100 with alignment 16 gives 115 / 16 * 16 =
  // 112, and offset 3 then puts data_ at 115.
  const uintptr_t aligned = (base + alignment - 1) / alignment * alignment;
  data_ = reinterpret_cast<uint8_t*>(aligned + offset);
  std::memset(data_, 0, size_);
}

bool guarded_buffer::guards_intact() const {
  for (const uint8_t* p = data_ - kGuard; p < data_; ++p)
    if (*p != kPattern) return false;
  for (const uint8_t* p = data_ + size_; p < data_ + size_ + kGuard; ++p)
    if (*p != kPattern) return false;
  return true;
}

// A damaged guard does not end the call, so one compare can record up to three failures: two for
// guards and one for the first differing byte.
bool check_context::compare(const guarded_buffer& expected, const guarded_buffer& actual, const std::string& what) {
  bool good = true;
  if (!expected.guards_intact()) {
    fail(what + ": the plain form wrote outside its buffer");
    good = false;
  }
  if (!actual.guards_intact()) {
    fail(what + ": the form under test wrote outside its buffer");
    good = false;
  }
  const size_t n = expected.size() < actual.size() ? expected.size() : actual.size();
  for (size_t i = 0; i < n; ++i) {
    if (expected.data()[i] != actual.data()[i]) {
      char text[160];
      std::snprintf(text, sizeof text, ": first difference at byte %zu (expected 0x%02X, got 0x%02X)", i,
                    expected.data()[i], actual.data()[i]);
      fail(what + text);
      return false;
    }
  }
  return good;
}

void register_check(check_entry entry) { registry().push_back(std::move(entry)); }

const std::vector<check_entry>& registered_checks() { return registry(); }

check_context run_check(const check_entry& entry, uint64_t seed, int scale) {
  check_context ctx(seed, scale);
  entry.check(ctx);
  return ctx;
}

}  // namespace zandu::kernelcheck
