// The toolkit's kernel-check harness.
//
// Every kernel family registers, for each form it has (plain, sse2, ...), a check and
// optionally a benchmark body. A check fills inputs at random and with edge values, runs the
// form under test and the plain form on separate guarded buffers holding the same bytes, and
// compares the buffers byte for byte; the guard bytes around each buffer must stay intact.
// The check program (kernelcheck_tests) runs every registered check as a test case, skipping
// forms this processor cannot run; the benchmark program (bench_kernelcheck) times each entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace zandu::kernelcheck {

// Small deterministic generator (xorshift64*), so a failing case can be replayed by seed.
class random_source {
 public:
  explicit random_source(uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  uint32_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<uint32_t>((state_ * 0x2545F4914F6CDD1Dull) >> 32);
  }
  // Uniform in lo..hi (inclusive).
  int32_t range(int32_t lo, int32_t hi) {
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo + 1);
    return static_cast<int32_t>(lo + static_cast<int64_t>(next() % span));
  }
  bool chance(int percent) { return static_cast<int>(next() % 100) < percent; }
  uint8_t byte() { return static_cast<uint8_t>(next() >> 24); }

 private:
  uint64_t state_;
};

// A heap buffer with guard bytes of a known pattern before and after the usable area. The
// usable area starts `offset` bytes past an address aligned to `alignment`, so kernels can
// be checked at aligned and unaligned positions.
class guarded_buffer {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kPattern = 0xA5;

  explicit guarded_buffer(size_t size, size_t alignment = 16, size_t offset = 0);
  guarded_buffer(const guarded_buffer&) = delete;
  guarded_buffer& operator=(const guarded_buffer&) = delete;
  guarded_buffer(guarded_buffer&&) = default;  // the heap block, and so data(), moves along
  guarded_buffer& operator=(guarded_buffer&&) = default;
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  template <class T>
  T* as() {
    return reinterpret_cast<T*>(data_);
  }
  // Copies the usable bytes of `other` (same size).
  void copy_from(const guarded_buffer& other) { std::memcpy(data_, other.data_, size_); }
  void fill(uint8_t v) { std::memset(data_, v, size_); }
  void fill_random(random_source& rng) {
    for (size_t i = 0; i < size_; ++i) data_[i] = rng.byte();
  }
  // False when a byte of either guard changed.
  bool guards_intact() const;

 private:
  std::vector<uint8_t> storage_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// What a check reports into.
class check_context {
 public:
  explicit check_context(uint64_t seed, int scale = 1) : rng(seed), scale_(scale) {}
  random_source rng;
  int scale() const { return scale_; }  // multiplies the number of random cases

  void fail(const std::string& message) {
    if (failures_.size() < 10) failures_.push_back(message);
    ++failure_count_;
  }
  bool ok() const { return failure_count_ == 0; }
  int failure_count() const { return failure_count_; }
  const std::vector<std::string>& failures() const { return failures_; }

  // Compares the usable bytes of the two buffers and checks both buffers' guards; reports
  // the first differing offset. `what` names the case. True when equal and intact.
  bool compare(const guarded_buffer& expected, const guarded_buffer& actual, const std::string& what);

 private:
  int scale_;
  int failure_count_ = 0;
  std::vector<std::string> failures_;
};

struct check_entry {
  std::string family;  // e.g. "mpgvdec.idct"
  std::string kernel;  // e.g. "idct_8x8_sse2" or "mc_kernels_sse.entry3"
  std::string form;    // implementation under test, e.g. "plain", "sse2"
  // This processor can run the form (checks of forms it cannot run are skipped).
  std::function<bool()> available;
  std::function<void(check_context&)> check;  // empty: a benchmark-only entry
  // Prepares inputs and returns a body that runs the form once (for timing); may be empty.
  std::function<std::function<void()>()> bench;
};

void register_check(check_entry entry);
const std::vector<check_entry>& registered_checks();

// Runs one entry's check with the given seed; returns the context with its findings.
check_context run_check(const check_entry& entry, uint64_t seed, int scale = 1);

}  // namespace zandu::kernelcheck

// Registers at static initialisation: ZANDU_KERNELCHECK_REGISTER(my_register_function);
// the function calls register_check for each entry of a family.
#define ZANDU_KERNELCHECK_CAT2(a, b) a##b
#define ZANDU_KERNELCHECK_CAT(a, b) ZANDU_KERNELCHECK_CAT2(a, b)
#define ZANDU_KERNELCHECK_REGISTER(fn) \
  static const bool ZANDU_KERNELCHECK_CAT(zandu_kernelcheck_registered_, __LINE__) = ((fn)(), true)
