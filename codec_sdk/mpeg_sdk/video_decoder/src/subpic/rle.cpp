// Run-length pixel data of a sub-picture unit: 2-bit pixel codes in runs, each line starting on
// a byte, even lines from the top field's data and odd lines from the bottom field's.
//
// A code takes 4, 8, 12 or 16 bits, told apart by its leading zero nibbles: rrcc (run 1..3),
// 00rrrrcc (4..15), 0000rrrrrrcc (16..63), 000000rrrrrrrrcc (64..255); a 16-bit code with a
// zero first byte fills the rest of the line. Runs that reach past the line end at the line.
#include <cstring>

#include "subpic.h"

namespace mpgvdec_subpic {

namespace {

// Reads nibbles from a byte offset up to a limit; past the limit it reports failure.
class NibbleReader {
 public:
  NibbleReader(const uint8_t* bytes, int32_t start, int32_t limit)
      : bytes_(bytes), pos_(static_cast<int64_t>(start) * 2), end_(static_cast<int64_t>(limit) * 2) {}

  uint32_t get() {
    if (pos_ >= end_) {
      ok_ = false;
      return 0;
    }
    const uint8_t b = bytes_[pos_ >> 1];
    const uint32_t v = (pos_ & 1) ? (b & 15u) : (b >> 4);
    ++pos_;
    return v;
  }
  void align() { pos_ = (pos_ + 1) & ~int64_t{1}; }
  bool ok() const { return ok_; }

 private:
  const uint8_t* bytes_;
  int64_t pos_;
  int64_t end_;
  bool ok_ = true;
};

// Decodes one code: its run (0 = to the end of the line) and its pixel code.
inline void read_code(NibbleReader& r, uint32_t& run, uint32_t& code) {
  uint32_t v = r.get();
  if (v >= 0x4) {  // 4-bit code
    run = v >> 2;
    code = v & 3;
    return;
  }
  v = (v << 4) | r.get();
  if (v >= 0x10) {  // 8-bit code
    run = v >> 2;
    code = v & 3;
    return;
  }
  v = (v << 4) | r.get();
  if (v >= 0x40) {  // 12-bit code
    run = v >> 2;
    code = v & 3;
    return;
  }
  const bool to_line_end = v < 0x10;  // the first byte is zero
  v = (v << 4) | r.get();
  run = to_line_end ? 0 : v >> 2;
  code = v & 3;
}

}  // namespace

bool decode_pixels(const Unit& u, const DisplayState& state, uint8_t* out) {
  const int32_t width = state.x_end - state.x_start + 1;
  const int32_t height = state.y_end - state.y_start + 1;
  if (width < 1 || height < 1) return false;
  const int32_t size = u.size;
  if (state.top_offset < 4 || state.top_offset >= size || state.bottom_offset < 4 || state.bottom_offset >= size) {
    return false;
  }
  uint8_t value[4];
  for (int c = 0; c < 4; ++c) {
    value[c] = static_cast<uint8_t>(((state.contrast[c] & 15) << 4) | (state.colour[c] & 15));
  }
  NibbleReader field[2] = {NibbleReader(u.bytes, state.top_offset, size),
                           NibbleReader(u.bytes, state.bottom_offset, size)};
  for (int32_t y = 0; y < height; ++y) {
    NibbleReader& r = field[y & 1];
    uint8_t* line = out + static_cast<size_t>(y) * static_cast<size_t>(width);
    int32_t x = 0;
    while (x < width) {
      uint32_t run, code;
      read_code(r, run, code);
      if (!r.ok()) return false;
      const int32_t left = width - x;
      const int32_t n = (run == 0 || run > static_cast<uint32_t>(left)) ? left : static_cast<int32_t>(run);
      std::memset(line + x, value[code], static_cast<size_t>(n));
      x += n;
    }
    r.align();
  }
  return true;
}

}  // namespace mpgvdec_subpic
