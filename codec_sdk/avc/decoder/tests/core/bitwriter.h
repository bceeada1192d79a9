// A small RBSP writer for the tests: fixed-width fields, Exp-Golomb codes, the stop bit, and
// Annex B framing with emulation prevention.
#pragma once

#include <cstdint>
#include <vector>

namespace zandu::avcdec::test {

class BitWriter {
 public:
  BitWriter& u(int n, uint64_t v) {
    for (int i = n - 1; i >= 0; --i) put(int((v >> i) & 1));
    return *this;
  }
  BitWriter& ue(uint64_t v) {
    const uint64_t code = v + 1;
    int len = 0;
    while ((code >> len) > 1) ++len;
    u(len, 0);
    return u(len + 1, code);
  }
  BitWriter& se(int64_t v) { return ue(v > 0 ? uint64_t(2 * v - 1) : uint64_t(-2 * v)); }
  BitWriter& flag(bool b) { return u(1, b ? 1 : 0); }
  // Zero bits up to the next byte boundary (pcm_alignment_zero_bit).
  BitWriter& align() { return u(int((8 - (bits_ & 7)) & 7), 0); }
  // rbsp_trailing_bits
  std::vector<uint8_t> rbsp() const {
    BitWriter w = *this;
    w.put(1);
    while (w.bits_ & 7) w.put(0);
    return w.bytes_;
  }
  // Annex B unit: 4-byte start code, the header byte, the RBSP with emulation prevention.
  std::vector<uint8_t> nal(int ref_idc, int type) const {
    std::vector<uint8_t> out = {0, 0, 0, 1, uint8_t((ref_idc << 5) | type)};
    int zeros = 0;
    for (uint8_t b : rbsp()) {
      if (zeros == 2 && b <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  void put(int b) {
    if ((bits_ & 7) == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= uint8_t(0x80 >> (bits_ & 7));
    ++bits_;
  }
  std::vector<uint8_t> bytes_;
  int64_t bits_ = 0;
};

}  // namespace zandu::avcdec::test
