#include "nal.h"

#include <algorithm>
#include <cstring>

namespace zandu::avcdec {

namespace {
constexpr size_t kTailPadding = 1024;
constexpr size_t kUnitPadding = 32;
constexpr size_t kInitialCapacity = 1024;
}  // namespace

avcdec_nal_assembler::avcdec_nal_assembler(size_t max_unit) : max_unit_(std::max<size_t>(max_unit, 64)) {
  reset();
}

void avcdec_nal_assembler::reset() {
  capacity_ = kInitialCapacity;
  buffer_.assign(capacity_ + kTailPadding, 0xFF);
  nal_start_ = write_ = nal_length_ = 0;
  shift_ = 0xFFFFFF00u;
  state_ = 0;
  cut_ = false;
}

// Doubles the buffer (at most to the largest unit plus its padding); false when it cannot.
bool avcdec_nal_assembler::grow() {
  const size_t limit = max_unit_ + 2 * kUnitPadding;
  if (capacity_ >= limit) return false;
  const size_t next = std::min(limit, capacity_ * 2);
  try {
    buffer_.resize(next + kTailPadding, 0xFF);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::fill(buffer_.begin() + write_, buffer_.end(), 0xFF);
  capacity_ = next;
  return true;
}

void avcdec_nal_assembler::pad_unit() {
  // The padding may run into the 1,024 bytes behind the capacity; they are 0xFF already.
  std::memset(buffer_.data() + nal_start_ + nal_length_, 0xFF, kUnitPadding);
}

bool avcdec_nal_assembler::feed(const uint8_t* bytes, size_t n, size_t* taken) {
  size_t i = 0;
  while (i < n) {
    // Inside a unit, after anything but two zero bytes, a run of nonzero bytes can hold no
    // start code and no emulation prevention byte: it is copied as a whole.
    if (state_ == 1 && (shift_ & 0x00FFFF00u) != 0 && write_ + kUnitPadding < capacity_) {
      const void* zero = std::memchr(bytes + i, 0, n - i);
      const size_t run = std::min(zero ? size_t(static_cast<const uint8_t*>(zero) - bytes) - i : n - i,
                                  capacity_ - kUnitPadding - write_);
      if (run >= 8) {
        std::memcpy(buffer_.data() + write_, bytes + i, run);
        write_ += run;
        i += run;
        shift_ = uint32_t(bytes[i - 3]) << 24 | uint32_t(bytes[i - 2]) << 16 | uint32_t(bytes[i - 1]) << 8;
        continue;
      }
    }
    const uint8_t b = bytes[i++];
    shift_ = (shift_ | b) << 8;
    if (state_ == 0 || state_ == 3) {
      if (shift_ == 0x00000100u) {
        shift_ = 0xFFFFFF00u;
        state_ = 1;
        cut_ = false;
      }
      continue;
    }
    if (shift_ == 0x00000100u) {
      // The start code's two zero bytes were stored: they end the unit.
      shift_ = 0xFFFFFF00u;
      nal_length_ = write_ - nal_start_ - 2;
      state_ = 2;
      pad_unit();
      *taken = i;
      return true;
    }
    if (write_ >= capacity_ - kUnitPadding && !grow()) {
      // The unit is as long as it may be: deliver what there is and skip the rest.
      nal_length_ = write_ - nal_start_;
      cut_ = true;
      state_ = 3;
      pad_unit();
      *taken = i;
      return true;
    }
    buffer_[write_] = b;
    // 00 00 03: the 03 is overwritten by the next byte (emulation prevention).
    if (shift_ != 0x00000300u) ++write_;
  }
  *taken = n;
  return false;
}

bool avcdec_nal_assembler::flush() {
  if (state_ != 1) return false;
  // Trailing zero bytes of the stream belong to no unit.
  size_t end = write_;
  while (end > nal_start_ && buffer_[end - 1] == 0) --end;
  if (end == nal_start_) return false;
  nal_length_ = end - nal_start_;
  state_ = 0;
  shift_ = 0xFFFFFF00u;
  pad_unit();
  return true;
}

void avcdec_nal_assembler::unit_done() {
  // Units are decoded in place and not kept: the next one starts at the buffer start.
  nal_start_ = write_ = 0;
  nal_length_ = 0;
  if (state_ == 2) state_ = 1;
  else if (state_ != 3) state_ = 0;
}

}  // namespace zandu::avcdec
