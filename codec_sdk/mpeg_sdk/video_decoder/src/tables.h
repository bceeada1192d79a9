// Constant tables of MPEG-1/2 video decoding: the variable-length code lookup tables (the scans,
// the default intra matrix and the non-linear quantiser scale come from mpeg_video_tables.h).
//
// Every code table is resolved by direct lookup on the top bits of the bit window. The lookup
// tables are built once, from the code lists in tables.cpp, on first use.
#pragma once

#include <cstdint>

#include "mpeg_video_tables.h"
#include "mpeg_video_vlc.h"

namespace zandu::mpgvdec {

// One entry of a short code table: the value and the code length (0: no such code).
struct mpeg_vlc_entry {
  int16_t value;
  uint8_t length;
  uint8_t reserved;
};

// Coefficient codes (run + 1, level, code length without the sign bit). run + 1 is 64 for
// end_of_block, 65 for the escape and 0 for an invalid code.
struct mpeg_dct_entry {
  uint8_t run1;
  uint8_t level;
  uint8_t length;
  uint8_t reserved;
};
constexpr uint8_t kDctEndOfBlock = 64;
constexpr uint8_t kDctEscape = 65;

// Width of a coefficient table's whole-code lookup.
constexpr int kDctFastBits = 10;

// A coefficient table: one sub-table per count of leading zeros (0 to 11) of the next 16 bits,
// indexed by the bits after the first 1; and a whole-code lookup on the next kDctFastBits bits
// that resolves every code short enough in one step: a run/level code with its sign bit
// (`length` counts the sign, `reserved` is 1 when negative), end_of_block and the escape (their
// code lengths). An entry with run + 1 of 0 there stands for a longer or invalid code, found
// by `lookup`.
struct mpeg_dct_table {
  const mpeg_dct_entry* sub[12];
  uint8_t index_bits[12];
  mpeg_dct_entry fast[1 << kDctFastBits];

  const mpeg_dct_entry& lookup(uint32_t top16) const;
};

// Macroblock flags, as decoded from macroblock_type (the shared codes' flags), and the DCT
// type the decoder adds.
constexpr uint32_t kMbIntra = mpgv::kMbTypeIntra;
constexpr uint32_t kMbPattern = mpgv::kMbTypePattern;
constexpr uint32_t kMbBackward = mpgv::kMbTypeBackward;
constexpr uint32_t kMbForward = mpgv::kMbTypeForward;
constexpr uint32_t kMbQuant = mpgv::kMbTypeQuant;
constexpr uint32_t kMbFieldDct = 0x10000;

struct mpeg_vlc_tables {
  // macroblock_address_increment on 11 bits: value = increment - 1 for codes, 33 marks the
  // escape, 34 stuffing.
  mpeg_vlc_entry mb_increment[2048];
  mpeg_vlc_entry mb_type_p[64];  // 6 bits, value = macroblock flags
  mpeg_vlc_entry mb_type_b[64];
  mpeg_vlc_entry coded_block_pattern[512];  // 9 bits
  mpeg_vlc_entry dc_size_luma[512];         // 9 bits
  mpeg_vlc_entry dc_size_chroma[1024];      // 10 bits
  mpeg_vlc_entry motion_code[1024];         // 10 bits after a leading 0: magnitude 1..16
  mpeg_dct_table dct_b14;  // Table B.14 (MPEG-1 and intra_vlc_format 0)
  mpeg_dct_table dct_b15;  // Table B.15 (intra_vlc_format 1)
};

constexpr int16_t kMbIncrementEscape = 33;
constexpr int16_t kMbIncrementStuffing = 34;

// The lookup tables, built on first call (thread-safe).
const mpeg_vlc_tables& mpeg_vlc();

inline const mpeg_dct_entry& mpeg_dct_table::lookup(uint32_t top16) const {
  static const mpeg_dct_entry invalid{0, 0, 0, 0};
  const int z = top16 == 0 ? 16 : __builtin_clz(top16) - 16;
  if (z >= 12) return invalid;
  const int k = index_bits[z];
  const uint32_t index = (top16 >> (15 - z - k)) & ((1u << k) - 1);
  return sub[z][index];
}

}  // namespace zandu::mpgvdec
