// The standard's arithmetic coding, bit by bit, for the tests: the encoder writes bins into
// bytes, and the plain decoder (9-bit range and offset, renormalised one bit at a time) is
// the model the engine is compared with. Context states are (pStateIdx, valMPS) pairs.
#pragma once

#include <cstdint>
#include <vector>

#include "avc_cabac_tables.h"

namespace cabac_test {

struct State {
  int p = 0, mps = 0;
};

// The state of a context byte of the engine (pStateIdx * 2 + valMPS), and the byte of a state.
inline State from_byte(uint8_t s) { return {s >> 1, s & 1}; }
inline uint8_t to_byte(int p, int mps) { return uint8_t(2 * p + mps); }

class Encoder {
 public:
  void decision(State& s, int bin) {
    const uint32_t lps = zandu::avc::cabac_range_lps[s.p][(range_ >> 6) & 3];
    range_ -= lps;
    if (bin != s.mps) {
      low_ += range_;
      range_ = lps;
      if (s.p == 0) s.mps = 1 - s.mps;
      s.p = zandu::avc::cabac_trans_lps[s.p];
    } else {
      s.p = zandu::avc::cabac_trans_mps(s.p);
    }
    renorm();
  }
  void bypass(int bin) {
    low_ <<= 1;
    if (bin) low_ += range_;
    if (low_ >= 1024) {
      put(1);
      low_ -= 1024;
    } else if (low_ < 512) {
      put(0);
    } else {
      low_ -= 512;
      ++outstanding_;
    }
  }
  // A terminate bin of 1 flushes (its last bit is the stop bit of the slice data).
  void terminate(int bin) {
    range_ -= 2;
    if (!bin) {
      renorm();
      return;
    }
    low_ += range_;
    range_ = 2;
    renorm();
    put((low_ >> 9) & 1);
    write((low_ >> 8) & 1);
    write(1);
  }
  // After a terminate bin of 1: zero bits to the byte boundary, raw bytes, and a new start.
  void raw_bytes(const uint8_t* b, int n) {
    while (bits_ & 7) write(0);
    for (int i = 0; i < n; ++i)
      for (int k = 7; k >= 0; --k) write((b[i] >> k) & 1);
    low_ = 0;
    range_ = 510;
    first_ = true;
    outstanding_ = 0;
  }
  // Ends the data after a terminate bin of 1 (zero bits to the byte boundary).
  std::vector<uint8_t> finish() {
    while (bits_ & 7) write(0);
    return out_;
  }

 private:
  void renorm() {
    while (range_ < 256) {
      if (low_ < 256) {
        put(0);
      } else if (low_ >= 512) {
        low_ -= 512;
        put(1);
      } else {
        low_ -= 256;
        ++outstanding_;
      }
      range_ <<= 1;
      low_ <<= 1;
    }
  }
  void put(int b) {
    if (first_) first_ = false;
    else write(b);
    for (; outstanding_ > 0; --outstanding_) write(1 - b);
  }
  void write(int b) {
    if ((bits_ & 7) == 0) out_.push_back(0);
    if (b) out_.back() |= uint8_t(0x80 >> (bits_ & 7));
    ++bits_;
  }

  uint32_t low_ = 0, range_ = 510;
  int outstanding_ = 0;
  bool first_ = true;
  int64_t bits_ = 0;
  std::vector<uint8_t> out_;
};

// The plain decoder; bits past the data read as 1 (the padding behind a unit).
class Model {
 public:
  Model(const uint8_t* d, size_t n) : d_(d), n_(n) {
    offset_ = 0;
    for (int i = 0; i < 9; ++i) offset_ = (offset_ << 1) | bit();
  }
  int decision(State& s) {
    const uint32_t lps = zandu::avc::cabac_range_lps[s.p][(range_ >> 6) & 3];
    range_ -= lps;
    int bin;
    if (offset_ >= range_) {
      bin = 1 - s.mps;
      offset_ -= range_;
      range_ = lps;
      if (s.p == 0) s.mps = 1 - s.mps;
      s.p = zandu::avc::cabac_trans_lps[s.p];
    } else {
      bin = s.mps;
      s.p = zandu::avc::cabac_trans_mps(s.p);
    }
    while (range_ < 256) {
      range_ <<= 1;
      offset_ = (offset_ << 1) | bit();
    }
    return bin;
  }
  int bypass() {
    offset_ = (offset_ << 1) | bit();
    if (offset_ >= range_) {
      offset_ -= range_;
      return 1;
    }
    return 0;
  }
  int terminate() {
    range_ -= 2;
    if (offset_ >= range_) return 1;
    while (range_ < 256) {
      range_ <<= 1;
      offset_ = (offset_ << 1) | bit();
    }
    return 0;
  }
  int64_t position() const { return pos_; }

 private:
  uint32_t bit() {
    const size_t byte = size_t(pos_ >> 3);
    const uint32_t b = byte < n_ ? (d_[byte] >> (7 - (pos_ & 7))) & 1 : 1;
    ++pos_;
    return b;
  }
  const uint8_t* d_;
  size_t n_;
  uint32_t range_ = 510, offset_ = 0;
  int64_t pos_ = 0;
};

}  // namespace cabac_test
