// NAL unit assembly: turns an Annex B byte stream, fed in pieces of any size, into complete
// NAL units in one buffer, removing emulation prevention bytes in the same pass.
//
// The buffer grows as a unit needs it (units are never cut while the buffer can grow) up to
// the largest picture the standard allows, coded at its largest macroblock size; a unit
// longer than that is delivered cut and flagged, and its rest is skipped up to the next start
// code. Behind every delivered unit stand 32 bytes of 0xFF, and behind the capacity 1,024.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zandu::avcdec {

struct avcdec_nal_header {
  int forbidden_zero_bit = 0;
  int nal_ref_idc = 0;
  int nal_unit_type = 0;
};

class avcdec_nal_assembler {
 public:
  // Largest unit kept whole: 139,264 macroblocks of at most 3,200 bits (4:2:0, 8 bits) plus
  // the headers, with room for higher chroma formats.
  static constexpr size_t kMaxUnit = size_t{139264} * 800 + 65536;

  explicit avcdec_nal_assembler(size_t max_unit = kMaxUnit);

  // Takes bytes until a unit is complete: returns true with `taken` the bytes consumed (up to
  // and including the 01 of the start code that ends the unit), or false with all taken.
  bool feed(const uint8_t* bytes, size_t n, size_t* taken);
  // Ends the stream: delivers the unit being collected, if any (true).
  bool flush();
  // The complete unit (NAL header byte first) after feed or flush returned true.
  const uint8_t* unit() const { return buffer_.data() + nal_start_; }
  size_t unit_size() const { return nal_length_; }
  // The unit was longer than the largest kept and was cut.
  bool unit_cut() const { return cut_; }
  // After the unit was decoded: the next one is collected.
  void unit_done();
  // Drops all state (a new stream follows).
  void reset();

  static avcdec_nal_header header(uint8_t first_byte) {
    return {first_byte >> 7, (first_byte >> 5) & 3, first_byte & 31};
  }

 private:
  bool grow();
  void pad_unit();

  std::vector<uint8_t> buffer_;  // capacity_ + 1,024 bytes of 0xFF behind it
  size_t capacity_ = 0;
  size_t max_unit_;
  size_t nal_start_ = 0;
  size_t write_ = 0;
  size_t nal_length_ = 0;
  uint32_t shift_ = 0xFFFFFF00u;
  int state_ = 0;  // 0 searching for a start code, 1 collecting, 2 complete, 3 skipping a cut unit's rest
  bool cut_ = false;
};

}  // namespace zandu::avcdec
