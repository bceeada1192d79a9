/*
 * Turns the macroblock decisions of a picture into slice bits for MPEG-1 or MPEG-2, and asks for
 * the matching reconstruction as it goes. venc_select_block_coders must run first for the picture,
 * as it sets the scan order and the block coders that venc_code_band calls through pointers. The
 * band coder then takes each macroblock through transform, quantisation, the skip decision,
 * header, coefficients and reconstruction. The worker context carries what a decoder also tracks
 * (DC and vector predictors, current quantiser, address increment), so each reset or update here
 * has to match the decoder's rule at the same point. Emergency macroblocks and whole skipped
 * pictures take a shorter path that codes no coefficients.
 */
#include "slice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "encoder.h"
#include "headers.h"
#include "kernels/quant_tables.h"
#include "recon.h"

namespace {

// A variable-length code held in the low len bits of code, sent highest bit first. Leading zeros
// count: {1, 4} is 0001. A len of 0 means that no code exists.
struct vlc {
  uint16_t code;
  uint8_t len;
};

// macroblock_address_increment 1..33.
constexpr vlc kAddrInc[34] = {{0, 0},     {1, 1},     {3, 3},     {2, 3},     {3, 4},     {2, 4},     {3, 5},
                              {2, 5},     {7, 7},     {6, 7},     {11, 8},    {10, 8},    {9, 8},     {8, 8},
                              {7, 8},     {6, 8},     {0x17, 10}, {0x16, 10}, {0x15, 10}, {0x14, 10}, {0x13, 10},
                              {0x12, 10}, {0x23, 11}, {0x22, 11}, {0x21, 11}, {0x20, 11}, {0x1F, 11}, {0x1E, 11},
                              {0x1D, 11}, {0x1C, 11}, {0x1B, 11}, {0x1A, 11}, {0x19, 11}, {0x18, 11}};

// coded_block_pattern 0..63.
constexpr vlc kCbp[64] = {
    {1, 9},    {0xB, 5},  {9, 5},    {0xD, 6},  {0xD, 4},  {0x17, 7}, {0x13, 7}, {0x1F, 8}, {0xC, 4},  {0x16, 7},
    {0x12, 7}, {0x1E, 8}, {0x13, 5}, {0x1B, 8}, {0x17, 8}, {0x13, 8}, {0xB, 4},  {0x15, 7}, {0x11, 7}, {0x1D, 8},
    {0x11, 5}, {0x19, 8}, {0x15, 8}, {0x11, 8}, {0xF, 6},  {0xF, 8},  {0xD, 8},  {3, 9},    {0xF, 5},  {0xB, 8},
    {7, 8},    {7, 9},    {0xA, 4},  {0x14, 7}, {0x10, 7}, {0x1C, 8}, {0xE, 6},  {0xE, 8},  {0xC, 8},  {2, 9},
    {0x10, 5}, {0x18, 8}, {0x14, 8}, {0x10, 8}, {0xE, 5},  {0xA, 8},  {6, 8},    {6, 9},    {0x12, 5}, {0x1A, 8},
    {0x16, 8}, {0x12, 8}, {0xD, 5},  {9, 8},    {5, 8},    {5, 9},    {0xC, 5},  {8, 8},    {4, 8},    {4, 9},
    {7, 3},    {0xA, 5},  {8, 5},    {0xC, 6}};

// motion_code magnitudes 0..16, without the sign bit.
constexpr vlc kMotion[17] = {{1, 1},   {1, 2},   {1, 3},   {1, 4},   {3, 6},   {5, 7},   {4, 7},   {3, 7},  {0xB, 9},
                             {0xA, 9}, {9, 9},   {0x11, 10}, {0x10, 10}, {0xF, 10}, {0xE, 10}, {0xD, 10}, {0xC, 10}};

// Indexed by the bit count of the DC difference, 0 to 11, so the largest magnitude the two DC
// tables can describe is 2047.
constexpr vlc kDcLuma[12] = {{4, 3},    {0, 2},     {1, 2},     {5, 3},     {6, 3},     {0xE, 4},
                             {0x1E, 5}, {0x3E, 6},  {0x7E, 7},  {0xFE, 8},  {0x1FE, 9}, {0x1FF, 9}};
constexpr vlc kDcChroma[12] = {{0, 2},    {1, 2},     {2, 2},     {6, 3},      {0xE, 4},    {0x1E, 5},
                               {0x3E, 6}, {0x7E, 7},  {0xFE, 8},  {0x1FE, 9},  {0x3FE, 10}, {0x3FF, 10}};

// Coefficient tables: (run, level, code, length without the sign bit).
struct rl_entry {
  uint8_t run, level;
  uint16_t code;
  uint8_t len;
};

// Entries shared by both tables (codes of 10 bits and more that the two tables agree on).
constexpr rl_entry kLongCommon[] = {
    // 0000 0001 xxxx (12)
    {3, 3, 0x1C, 12}, {4, 3, 0x12, 12}, {6, 2, 0x1E, 12}, {7, 2, 0x15, 12}, {8, 2, 0x11, 12}, {17, 1, 0x1F, 12},
    {18, 1, 0x1A, 12}, {19, 1, 0x19, 12}, {20, 1, 0x17, 12}, {21, 1, 0x16, 12},
    // 0000 0000 1xxx x (13)
    {1, 6, 0x16, 13}, {1, 7, 0x15, 13}, {2, 5, 0x14, 13}, {3, 4, 0x13, 13}, {5, 3, 0x12, 13}, {9, 2, 0x11, 13},
    {10, 2, 0x10, 13}, {22, 1, 0x1F, 13}, {23, 1, 0x1E, 13}, {24, 1, 0x1D, 13}, {25, 1, 0x1C, 13}, {26, 1, 0x1B, 13},
    // 0000 0000 01xx xx (14)
    {0, 16, 0x1F, 14}, {0, 17, 0x1E, 14}, {0, 18, 0x1D, 14}, {0, 19, 0x1C, 14}, {0, 20, 0x1B, 14}, {0, 21, 0x1A, 14},
    {0, 22, 0x19, 14}, {0, 23, 0x18, 14}, {0, 24, 0x17, 14}, {0, 25, 0x16, 14}, {0, 26, 0x15, 14}, {0, 27, 0x14, 14},
    {0, 28, 0x13, 14}, {0, 29, 0x12, 14}, {0, 30, 0x11, 14}, {0, 31, 0x10, 14},
    // 0000 0000 001x xxx (15)
    {0, 32, 0x18, 15}, {0, 33, 0x17, 15}, {0, 34, 0x16, 15}, {0, 35, 0x15, 15}, {0, 36, 0x14, 15}, {0, 37, 0x13, 15},
    {0, 38, 0x12, 15}, {0, 39, 0x11, 15}, {0, 40, 0x10, 15}, {1, 8, 0x1F, 15}, {1, 9, 0x1E, 15}, {1, 10, 0x1D, 15},
    {1, 11, 0x1C, 15}, {1, 12, 0x1B, 15}, {1, 13, 0x1A, 15}, {1, 14, 0x19, 15},
    // 0000 0000 0001 xxxx (16)
    {1, 15, 0x13, 16}, {1, 16, 0x12, 16}, {1, 17, 0x11, 16}, {1, 18, 0x10, 16}, {6, 3, 0x14, 16}, {11, 2, 0x1A, 16},
    {12, 2, 0x19, 16}, {13, 2, 0x18, 16}, {14, 2, 0x17, 16}, {15, 2, 0x16, 16}, {16, 2, 0x15, 16}, {27, 1, 0x1F, 16},
    {28, 1, 0x1E, 16}, {29, 1, 0x1D, 16}, {30, 1, 0x1C, 16}, {31, 1, 0x1B, 16}};

// Table zero (B.14) without the first-coefficient form of (0, 1).
constexpr rl_entry kTable0[] = {
    {0, 1, 3, 2},       {1, 1, 3, 3},       {0, 2, 4, 4},       {2, 1, 5, 4},       {0, 3, 5, 5},
    {3, 1, 7, 5},       {4, 1, 6, 5},       {1, 2, 6, 6},       {5, 1, 7, 6},       {6, 1, 5, 6},
    {7, 1, 4, 6},       {0, 4, 6, 7},       {2, 2, 4, 7},       {8, 1, 7, 7},       {9, 1, 5, 7},
    {0, 5, 0x26, 8},    {0, 6, 0x21, 8},    {1, 3, 0x25, 8},    {3, 2, 0x24, 8},    {10, 1, 0x27, 8},
    {11, 1, 0x23, 8},   {12, 1, 0x22, 8},   {13, 1, 0x20, 8},   {0, 7, 0xA, 10},    {1, 4, 0xC, 10},
    {2, 3, 0xB, 10},    {4, 2, 0xF, 10},    {5, 2, 9, 10},      {14, 1, 0xE, 10},   {15, 1, 0xD, 10},
    {16, 1, 8, 10},     {0, 8, 0x1D, 12},   {0, 9, 0x18, 12},   {0, 10, 0x13, 12},  {0, 11, 0x10, 12},
    {1, 5, 0x1B, 12},   {2, 4, 0x14, 12},   {0, 12, 0x1A, 13},  {0, 13, 0x19, 13},  {0, 14, 0x18, 13},
    {0, 15, 0x17, 13}};

// Table one (B.15).
constexpr rl_entry kTable1[] = {
    {0, 1, 2, 2},       {1, 1, 2, 3},       {0, 2, 6, 3},       {2, 1, 5, 5},       {0, 3, 7, 4},
    {3, 1, 7, 5},       {4, 1, 6, 6},       {1, 2, 6, 5},       {5, 1, 7, 6},       {6, 1, 6, 7},
    {7, 1, 4, 7},       {0, 4, 0x1C, 5},    {2, 2, 7, 7},       {8, 1, 5, 7},       {9, 1, 0x78, 7},
    {0, 5, 0x1D, 5},    {0, 6, 5, 6},       {1, 3, 0x79, 7},    {3, 2, 0x26, 8},    {10, 1, 0x7A, 7},
    {11, 1, 0x21, 8},   {12, 1, 0x25, 8},   {13, 1, 0x24, 8},   {0, 7, 4, 6},       {1, 4, 0x27, 8},
    {2, 3, 0xFC, 8},    {4, 2, 0xFD, 8},    {5, 2, 4, 9},       {14, 1, 5, 9},      {15, 1, 7, 9},
    {16, 1, 0xD, 10},   {0, 8, 0x7B, 7},    {0, 9, 0x7C, 7},    {0, 10, 0x23, 8},   {0, 11, 0x22, 8},
    {1, 5, 0x20, 8},    {2, 4, 0xC, 10},    {0, 12, 0xFA, 8},   {0, 13, 0xFB, 8},   {0, 14, 0xFE, 8},
    {0, 15, 0xFF, 8}};

// Largest level a run's row holds: 40 for run 0, at most 18 otherwise.
constexpr int kMaxLevel = 41;
// Direct lookup by run, then by level magnitude. Column 0 stays empty because a zero level is
// counted into the run and not coded.
struct rl_table {
  vlc code[32][kMaxLevel];  // len 0: no code (escape)
};

// The table starts zeroed, so each pair that neither list names keeps len 0 and falls through to
// the escape in put_run_level.
rl_table build_table(const rl_entry* e, size_t n) {
  rl_table t{};
  for (size_t i = 0; i < n; ++i) t.code[e[i].run][e[i].level] = {e[i].code, e[i].len};
  for (const rl_entry& c : kLongCommon) t.code[c.run][c.level] = {c.code, c.len};
  return t;
}

// Built on the first call and shared afterwards; C++ makes the initialisation of a local static
// safe against simultaneous first calls.
const rl_table& table0() {
  static const rl_table t = build_table(kTable0, sizeof kTable0 / sizeof kTable0[0]);
  return t;
}
const rl_table& table1() {
  static const rl_table t = build_table(kTable1, sizeof kTable1 / sizeof kTable1[0]);
  return t;
}

inline void put(venc_direct_writer* w, uint32_t v, int32_t n) { venc_direct_put(w, v, n); }

// One (run, level) pair: its table code with the sign, or the escape.
inline void put_run_level(venc_direct_writer* w, const rl_table& t, bool mpeg2, int32_t run, int32_t level) {
  const int32_t mag = level < 0 ? -level : level;
  // The bounds test comes before the lookup because escaped levels can exceed the table's 41
  // columns.
  if (run < 32 && mag < kMaxLevel) {
    const vlc c = t.code[run][mag];
    if (c.len != 0) {
      // The sign follows the code as its last bit. In table zero, run 0 with level -2 has code 4
      // of length 4, so 9 goes out in 5 bits: 01001.
      put(w, (static_cast<uint32_t>(c.code) << 1) | (level < 0 ? 1u : 0u), c.len + 1);
      return;
    }
  }
  put(w, 1, 6);  // escape
  put(w, static_cast<uint32_t>(run), 6);
  // MPEG-2 has one escape form, a 12-bit two's complement level: -1 is sent as 0xFFF.
  if (mpeg2) {
    put(w, static_cast<uint32_t>(level) & 0xFFF, 12);
  } else if (level >= -127 && level <= 127) {
    // The short MPEG-1 form is 8-bit two's complement, so -5 becomes 0xFB. The bytes 0x00 and 0x80
    // are left free to announce the long forms below.
    put(w, static_cast<uint32_t>(level) & 0xFF, 8);
  } else if (level > 0) {
    // Long positive form, a zero byte and then the level: 200 is sent as 0x00C8. It holds levels
    // up to 255.
    put(w, static_cast<uint32_t>(level), 16);
  } else {
    // Long negative form, byte 0x80 and then level + 256: -200 gives 0x8000 + 56 = 0x8038. It
    // holds levels down to -255.
    put(w, 0x8000u + static_cast<uint32_t>(level + 256), 16);
  }
}

// Sends the size class of the difference, then the difference itself in that many bits. Negative
// values are offset by 2^size - 1, so their top bit is 0: 5 has size 3 and is sent as 101, while
// -5 becomes -5 + 7 = 2, sent as 010. A zero difference is the size code alone. The magnitude must
// stay below 2048, the end of the tables.
void put_dc(venc_direct_writer* w, int32_t diff, int32_t component) {
  const int32_t mag = diff < 0 ? -diff : diff;
  int32_t size = 0;
  while ((mag >> size) != 0) ++size;
  const vlc c = component == 0 ? kDcLuma[size] : kDcChroma[size];
  put(w, c.code, c.len);
  if (size > 0) put(w, static_cast<uint32_t>(diff < 0 ? diff + (1 << size) - 1 : diff), size);
}

// Both choices are compile-time: kMpeg2 picks the escape form, kTableOne the coefficient table
// together with its end-of-block code. The DC level in block[0] is not read here; the caller
// passes its difference from the predictor, and the scan starts at position 1.
template <bool kMpeg2, bool kTableOne>
void code_intra(const venc_encoder* e, const int16_t* block, venc_direct_writer* w, int32_t dc_difference,
                int32_t component) {
  const uint8_t* scan = e->coding.scan;
  const rl_table& t = kTableOne ? table1() : table0();
  put_dc(w, dc_difference, component);
  int32_t run = 0;
  for (int i = 1; i < 64; ++i) {
    const int32_t level = block[scan[i]];
    if (level == 0) {
      ++run;
      continue;
    }
    put_run_level(w, t, kMpeg2, run, level);
    run = 0;
  }
  // End of block is 0110 in table one and 10 in table zero, so it has to follow the table used
  // above. Zeros after the last level are implied by it, and the run counted so far is dropped.
  if (kTableOne) put(w, 6, 4);
  else put(w, 2, 2);
}

// Codes all 64 positions, DC included, with table zero. The block must hold at least one non-zero
// level, which the band coder ensures by calling it just for blocks whose pattern bit is set.
template <bool kMpeg2>
void code_nonintra(const venc_encoder* e, const int16_t* block, venc_direct_writer* w) {
  const uint8_t* scan = e->coding.scan;
  const rl_table& t = table0();
  int32_t run = 0;
  int i = 0;
  const int32_t first = block[scan[0]];
  // A first coefficient of 1 or -1 has a two-bit form, 10 or 11. The first can share its bits with
  // end of block because a coded block cannot be empty. If the first coefficient is anything else,
  // the loop starts at position 0 and uses the normal codes.
  if (first == 1 || first == -1) {
    put(w, first == 1 ? 2u : 3u, 2);
    i = 1;
  }
  for (; i < 64; ++i) {
    const int32_t level = block[scan[i]];
    if (level == 0) {
      ++run;
      continue;
    }
    put_run_level(w, t, kMpeg2, run, level);
    run = 0;
  }
  put(w, 2, 2);
}

// Non-linear quantiser_scale per code (the legal values of q_scale_type 1).
constexpr int16_t kNonLinear[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18,  20,  22,
                                    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

}  // namespace

// The five functions from here on fix the template choices and give coders with plain signatures,
// which venc_select_block_coders can store as pointers.
void venc_code_intra_block_mpeg1(const venc_encoder* e, const int16_t* b, venc_direct_writer* w, int32_t dc,
                                 int32_t c) {
  code_intra<false, false>(e, b, w, dc, c);
}
void venc_code_intra_block(const venc_encoder* e, const int16_t* b, venc_direct_writer* w, int32_t dc, int32_t c) {
  code_intra<true, false>(e, b, w, dc, c);
}
void venc_code_intra_block_b15(const venc_encoder* e, const int16_t* b, venc_direct_writer* w, int32_t dc,
                               int32_t c) {
  code_intra<true, true>(e, b, w, dc, c);
}
void venc_code_nonintra_block_mpeg1(const venc_encoder* e, const int16_t* b, venc_direct_writer* w) {
  code_nonintra<false>(e, b, w);
}
void venc_code_nonintra_block(const venc_encoder* e, const int16_t* b, venc_direct_writer* w) {
  code_nonintra<true>(e, b, w);
}

// Takes the quantiser scale, not its code, and returns the code for the 5-bit header fields. With
// linear scales the code is half the scale: 16 gives 8.
int32_t venc_quantiser_code(int32_t q_scale_type, int32_t q) {
  // The forward quantiser's own map, so that the code sent is the scale the levels used.
  return q_scale_type ? nonlinear_quant_code(q) : q >> 1;
}

// Rounds q down to a scale the bitstream can express, with a floor at the smallest usable one: 1
// for the non-linear type, 2 for the linear type.
int32_t venc_legal_quantiser_below(int32_t q_scale_type, int32_t q) {
  if (q_scale_type) {
    // The largest non-linear scale not above q (1 at least).
    int32_t code = nonlinear_quant_code(q < 1 ? 1 : q);
    // The map may land on a scale above q, in which case one step down corrects it: for q 11, code
    // 10 (scale 12) becomes code 9 (scale 10). Code 0 is kept out because its scale is 0.
    if (kNonLinear[code] > q && code > 1) --code;
    return kNonLinear[code];
  }
  // Linear scales are even: 7 becomes 6, and 1 or less becomes 2.
  q &= ~1;
  return q < 2 ? 2 : q;
}

// Has to run again whenever the picture's scan or intra table choice changes, since the coders
// read only what is stored here. In MPEG-1 intra_vlc_format has no effect.
void venc_select_block_coders(venc_encoder* e) {
  const venc_picture_params& p = e->picture;
  e->coding.scan = p.alternate_scan ? venc_scan_alternate : venc_scan_zigzag;
  if (!e->mpeg2) {
    e->coding.intra_coder = venc_code_intra_block_mpeg1;
    e->coding.nonintra_coder = venc_code_nonintra_block_mpeg1;
  } else {
    e->coding.intra_coder = p.intra_vlc_format ? venc_code_intra_block_b15 : venc_code_intra_block;
    e->coding.nonintra_coder = venc_code_nonintra_block;
  }
}

// ---- macroblock header and vectors ---------------------------------------------------------

namespace {

// Codes one vector difference as a motion_code plus r_size residual bits. With f_code 2, f is 2
// and the legal span is -32 to 31: a delta of 40 wraps to -24, a is 23, motion_code is 23 / 2 + 1
// = 12 and the residual is 1. f_code must be at least 1, and a single wrap is enough only while
// the delta lies within one range of the legal span.
void put_motion_component(venc_direct_writer* w, int32_t delta, int32_t f_code) {
  const int32_t r_size = f_code - 1;
  const int32_t f = 1 << r_size;
  const int32_t range = 32 * f;
  // Differences wrap into -16f .. 16f - 1.
  if (delta < -16 * f) delta += range;
  else if (delta > 16 * f - 1) delta -= range;
  if (delta == 0) {
    // A zero difference is a single bit, with neither sign nor residual.
    put(w, 1, 1);
    return;
  }
  const int32_t a = (delta < 0 ? -delta : delta) - 1;
  const int32_t motion_code = (a >> r_size) + 1;
  const vlc c = kMotion[motion_code];
  put(w, (static_cast<uint32_t>(c.code) << 1) | (delta < 0 ? 1u : 0u), c.len + 1);
  if (r_size > 0) put(w, static_cast<uint32_t>(a & (f - 1)), r_size);
}

// Only the sign of d is sent, so its values are -1, 0 and 1, coded as 11, 0 and 10.
void put_dmvector(venc_direct_writer* w, int32_t d) {
  if (d == 0) put(w, 0, 1);
  else put(w, d > 0 ? 2u : 3u, 2);
}

// Maps the flag set to the macroblock_type code of the picture type. A combination that has no
// code yields length 0, so nothing would be written. A P macroblock with no flags is such a case,
// which is why the band coder adds the forward flag to it when it cannot be skipped.
vlc macroblock_type_code(int32_t picture_type, uint32_t flags) {
  const uint32_t f = flags & 0x1F;
  if (picture_type == 1) return f & VENC_MB_QUANT ? vlc{1, 2} : vlc{1, 1};
  if (picture_type == 2) {
    switch (f) {
      case 0x0A: return {1, 1};
      case 0x02: return {1, 2};
      case 0x08: return {1, 3};
      case 0x01: return {3, 5};
      case 0x1A: return {2, 5};
      case 0x12: return {1, 5};
      case 0x11: return {1, 6};
      default: return {0, 0};
    }
  }
  switch (f) {
    case 0x0C: return {2, 2};
    case 0x0E: return {3, 2};
    case 0x04: return {2, 3};
    case 0x06: return {3, 3};
    case 0x08: return {2, 4};
    case 0x0A: return {3, 4};
    case 0x01: return {3, 5};
    case 0x1E: return {2, 5};
    case 0x1A: return {3, 6};
    case 0x16: return {2, 6};
    case 0x11: return {1, 6};
    default: return {0, 0};
  }
}

}  // namespace

// Sends the vectors of direction s (0 forward, 1 backward) as differences from the predictors,
// then moves the predictors to the vectors just sent. A decoder makes the same update, so the two
// must stay together.
void venc_code_motion_vectors(venc_picture_worker* c, venc_direct_writer* w, const venc_macroblock* m, int32_t s,
                              int32_t hf, int32_t vf) {
  switch (m->motion_type) {
    case VENC_MOTION_FIELD:
      for (int r = 0; r < 2; ++r) {
        const int32_t x = venc_mv(m, r, s, 0), y = venc_mv(m, r, s, 1);
        put(w, m->field_select[r * 2 + s] ? 1u : 0u, 1);
        put_motion_component(w, x - c->pmv[r][s][0], hf);
        // Predictors and vectors are kept in frame units, while a field vector is coded in field
        // lines, so both sides are halved before subtracting: y 6 against predictor 2 sends 3 - 1
        // = 2. The unhalved y is stored afterwards.
        put_motion_component(w, (y >> 1) - (c->pmv[r][s][1] >> 1), vf);
        c->pmv[r][s][0] = x;
        c->pmv[r][s][1] = y;
      }
      break;
    case VENC_MOTION_DUAL_PRIME: {
      const int32_t x = venc_mv(m, 0, s, 0), y = venc_mv(m, 0, s, 1);
      // The order is fixed by the syntax: horizontal difference, its dmvector, vertical
      // difference, its dmvector.
      put_motion_component(w, x - c->pmv[0][s][0], hf);
      put_dmvector(w, m->dmv[0]);
      put_motion_component(w, (y >> 1) - (c->pmv[0][s][1] >> 1), vf);
      put_dmvector(w, m->dmv[1]);
      c->pmv[0][s][0] = c->pmv[1][s][0] = x;
      c->pmv[0][s][1] = c->pmv[1][s][1] = y;
      break;
    }
    default: {
      const int32_t x = venc_mv(m, 0, s, 0), y = venc_mv(m, 0, s, 1);
      put_motion_component(w, x - c->pmv[0][s][0], hf);
      put_motion_component(w, y - c->pmv[0][s][1], vf);
      // One vector fills both predictor rows, so that a following field macroblock predicts its
      // second vector from it too.
      c->pmv[0][s][0] = c->pmv[1][s][0] = x;
      c->pmv[0][s][1] = c->pmv[1][s][1] = y;
      break;
    }
  }
}

// Writes everything up to the coefficients and returns the number of bits used, vectors included.
// It updates the vector predictors but leaves pending_increment for the caller to reset.
uint32_t venc_write_macroblock_header(venc_picture_worker* c, venc_direct_writer* w, uint32_t flags, int32_t quantiser,
                                      uint32_t pattern, const venc_macroblock* m) {
  const uint64_t before = w->bits;
  int32_t inc = c->pending_increment;
  // Each escape code stands for 33 positions: an increment of 44 is sent as one escape and then
  // 11. An increment of exactly 33 needs no escape.
  while (inc > 33) {
    put(w, 0x08, 11);
    inc -= 33;
  }
  put(w, kAddrInc[inc].code, kAddrInc[inc].len);
  const vlc t = macroblock_type_code(c->picture_coding_type, flags);
  put(w, t.code, t.len);
  const bool motion = (flags & (VENC_MB_FORWARD | VENC_MB_BACKWARD)) != 0;
  // The motion_type value itself goes into the stream, so its constants must equal the bitstream
  // codes. With frame_pred_frame_dct set, a decoder assumes frame motion and frame DCT, and
  // neither field is sent.
  if (c->mpeg2 && motion && !c->frame_pred_frame_dct) put(w, m->motion_type, 2);
  if (c->mpeg2 && (flags & (VENC_MB_PATTERN | VENC_MB_INTRA)) && c->picture_structure == 3 &&
      !c->frame_pred_frame_dct)
    put(w, m->dct_type ? 1u : 0u, 1);
  if (flags & VENC_MB_QUANT) put(w, static_cast<uint32_t>(venc_quantiser_code(c->q_scale_type, quantiser)), 5);
  if (flags & VENC_MB_FORWARD) venc_code_motion_vectors(c, w, m, 0, c->f_code[0][0], c->f_code[0][1]);
  if (flags & VENC_MB_BACKWARD) venc_code_motion_vectors(c, w, m, 1, c->f_code[1][0], c->f_code[1][1]);
  if (flags & VENC_MB_PATTERN) {
    // Block 0 is the highest bit of pattern. The table code covers the first six blocks and, with
    // eight, the last two follow as plain bits: 0x81 gives table entry 32 and then 01.
    const vlc p = kCbp[(pattern >> (c->blocks - 6)) & 63];
    put(w, p.code, p.len);
    if (c->blocks == 8) put(w, pattern & 3, 2);
  }
  return static_cast<uint32_t>(w->bits - before);
}

// ---- slices and the band coder -------------------------------------------------------------

namespace {

// The reset value is mid-grey in units of the coded DC level: 128 at precision 0, 512 at precision
// 2.
void reset_dc(venc_picture_worker* c) { c->dc_pred[0] = c->dc_pred[1] = c->dc_pred[2] = 128 << c->intra_dc_precision; }
void reset_pmv(venc_picture_worker* c) { std::memset(c->pmv, 0, sizeof c->pmv); }

// Opens a slice and puts the predictors in the state a decoder has after a slice header.
void write_slice_header(venc_picture_worker* c, int32_t row, int32_t column, int32_t quantiser) {
  venc_bitwriter* w = c->writer_ref;
  int32_t info = row;
  // Above 2800 lines the row no longer fits in the start code alone, so three extension bits carry
  // its upper part: row 130 gives start code 0x103 and extension 1.
  if (c->mpeg2 && c->vertical_size > 2800) {
    w->put_start_code(w, 0x101 + static_cast<uint32_t>(row % 128), &info);
    venc_putbits(w, static_cast<uint32_t>(row / 128), 3);
  } else {
    w->put_start_code(w, 0x101 + static_cast<uint32_t>(row), &info);
  }
  venc_putbits(w, static_cast<uint32_t>(venc_quantiser_code(c->q_scale_type, quantiser)), 5);
  venc_putbits(w, 0, 1);
  c->current_quant = quantiser;
  reset_dc(c);
  reset_pmv(c);
  // The first increment counts from the start of the row: column 0 gives 1, column 5 gives 6.
  c->pending_increment = column + 1;
  // No previous direction exists in a new slice, which also keeps b_skip_allowed from accepting a
  // skip there.
  c->prev_type = 0;
  c->prev_motion_type = 0;
}

// With d10_intra each macroblock is its own slice. Otherwise MPEG-2 starts one per row, and MPEG-1
// one for the whole band, so its predictors carry over row ends.
bool slice_begins(const venc_picture_worker* c, int32_t row, int32_t column) {
  if (c->d10_intra) return true;
  if (column != 0) return false;
  if (c->mpeg2) return true;
  return row == c->first_row;
}

int32_t legal_avg(int32_t q_scale_type, int32_t a, int32_t b) {
  return venc_legal_quantiser_below(q_scale_type, (a + b) / 2);
}

// Clamps non-intra levels to what the escape syntax carries, so that the coded block and
// the reconstruction agree with every decoder.
void clamp_levels(int16_t* b, int32_t limit) {
  for (int i = 0; i < 64; ++i) {
    if (b[i] > limit) b[i] = static_cast<int16_t>(limit);
    else if (b[i] < -limit) b[i] = static_cast<int16_t>(-limit);
  }
}

// Makes room for the largest possible macroblock before any of it is written. Returns 1 on
// failure, after reporting it, and 0 on success.
int32_t reserve(venc_picture_worker* c) {
  if (venc_reserve_bytes(c->writer_ref, venc_macroblock_worst_case_bytes(static_cast<uint32_t>(c->blocks))) == 0)
    return 0;
  c->encoder->err("V007:Unable to write picture data to the output file");
  std::printf("putpick:No Free bytes in OutputStream\n");
  return 1;
}

// Does a decoder predict a skipped B macroblock exactly as this one is predicted? Only frame
// motion with the previous macroblock's directions and vectors equal to the predictors.
bool b_skip_allowed(const venc_picture_worker* c, const venc_macroblock* m) {
  const uint32_t dirs = m->type & (VENC_MB_FORWARD | VENC_MB_BACKWARD);
  // prev_type is 0 after an intra macroblock or a slice start, so the direction test also rejects
  // a skip in those places.
  if (dirs == 0 || dirs != static_cast<uint32_t>(c->prev_type) || (m->type & VENC_MB_INTRA)) return false;
  if (m->motion_type != VENC_MOTION_FRAME || c->prev_motion_type != VENC_MOTION_FRAME) return false;
  for (int s = 0; s < 2; ++s) {
    if (!(dirs & (s == 0 ? VENC_MB_FORWARD : VENC_MB_BACKWARD))) continue;
    for (int t = 0; t < 2; ++t)
      if (venc_mv(m, 0, s, t) != c->pmv[0][s][t] || venc_mv(m, 0, s, t) != c->pmv[1][s][t]) return false;
  }
  return true;
}

}  // namespace

// Codes rows first_row to end_row - 1 into the worker's writer. A failure ends the band early and
// is reported through err; the return value is 0 on every path.
int32_t venc_code_band(venc_picture_worker* c) {
  venc_encoder* e = c->encoder;
  const kernel_table& k = e->kernels;
  const int32_t n = c->blocks;
  const int32_t limit = venc_level_limit(c->mpeg2 != 0);
  int16_t* const* blocks = c->block;
  // The block array has two halves of twelve: the first holds the blocks as decided, the second
  // the intra alternative from venc_intra_redecision.
  int16_t* const* intra_blocks = c->block + 12;
  // A copy, so that this worker's scale type and DC precision do not alter the context held by the
  // encoder.
  quantise_context qc = e->coding.quant;
  qc.q_scale_type = c->q_scale_type;
  qc.intra_dc_precision = c->intra_dc_precision;
  uint8_t* source[3] = {e->current_source[0], e->current_source[1], e->current_source[2]};
  // 128 lies above the largest legal scale, 112, so the first row is not smoothed against a row
  // that does not exist.
  c->row_reference_quant = 128;
  c->current_quant = 0;

  for (int32_t row = c->first_row; row < c->end_row; ++row) {
    for (int32_t col = 0; col < c->mb_width; ++col) {
      const int32_t index = row * c->mb_width + col;
      venc_macroblock* m = e->mb.get() + index;
      const int32_t x = col * 16, y = row * 16;
      if (m->quantiser == VENC_EMERGENCY_QUANT) {
        if (!venc_code_emergency_macroblock(e, c, col, row, m)) return 0;
        continue;
      }
      // Quantiser smoothing along the row.
      int32_t q = m->quantiser;
      // Smoothing only lowers a scale. The first column is averaged with column 1 of an earlier
      // row: 20 against 10 gives 15, rounded down to 14 on the linear scale. The last column is
      // averaged with the scale in force.
      if (col == 0 && c->row_reference_quant < q) q = legal_avg(c->q_scale_type, q, c->row_reference_quant);
      if (col == c->mb_width - 1 && c->current_quant != 0 && c->current_quant < q)
        q = legal_avg(c->q_scale_type, c->current_quant, q);
      if (col == 1) c->row_reference_quant = q;
      // Stored back so that the macroblock record holds the scale really used for its levels.
      m->quantiser = static_cast<uint16_t>(q);

      venc_extract_blocks(c, blocks, source, m, x, y, index);
      if (m->dct_type) {
        k.field_permute_blocks(blocks[0], blocks[2]);
        k.field_permute_blocks(blocks[1], blocks[3]);
        // Eight blocks mean chroma is two blocks tall, so its lines are regrouped by field like
        // luma. With six blocks each chroma block stands alone and stays in frame order.
        if (n == 8) {
          k.field_permute_blocks(blocks[4], blocks[6]);
          k.field_permute_blocks(blocks[5], blocks[7]);
        }
      }
      for (int32_t b = 0; b < n; ++b) k.fdct(blocks[b]);
      const bool intra_in = (m->type & VENC_MB_INTRA) != 0;
      if (c->picture_coding_type == 2 && !intra_in && !(m->type & VENC_MB_FORWARD) &&
          (venc_mv(m, 0, 0, 0) != 0 || venc_mv(m, 0, 0, 1) != 0)) {
        // Predicted with a vector that a decoder would not know without it: send it.
        m->type |= VENC_MB_FORWARD;
        m->motion_type = VENC_MOTION_FRAME;
      }
      uint32_t pattern = static_cast<uint32_t>(k.quantise(&qc, blocks, intra_in ? 1 : 0, q));
      bool use_intra_store = false;
      if (!intra_in) {
        // The pattern is rebuilt from the clamped levels, with block 0 in the highest bit as the
        // header expects: of six blocks, block 0 is bit 5 and block 5 is bit 0.
        pattern = 0;
        for (int32_t b = 0; b < n; ++b) {
          clamp_levels(blocks[b], limit);
          bool any = false;
          for (int i = 0; i < 64 && !any; ++i) any = blocks[b][i] != 0;
          if (any) pattern |= 1u << (n - 1 - b);
        }
        if (e->coding.search_level >= 2 && !e->pass_through)
          use_intra_store = venc_intra_redecision(c, m, blocks, intra_blocks, source, x, y);
      }
      int16_t* const* coded = use_intra_store ? intra_blocks : blocks;
      // Read again rather than reusing intra_in, because the redecision above can turn the
      // macroblock into intra.
      const bool intra = (m->type & VENC_MB_INTRA) != 0;

      if (reserve(c)) return 0;
      const bool starts = slice_begins(c, row, col);
      // This comes before the flags are worked out: the slice header already carries q and sets
      // current_quant, so the first macroblock does not send the scale a second time.
      if (starts) write_slice_header(c, row, col, q);

      uint32_t flags = m->type & (VENC_MB_INTRA | VENC_MB_FORWARD | VENC_MB_BACKWARD);
      if (intra) {
        // Intra macroblocks send all their blocks and no coded_block_pattern, so the pattern is
        // full (63 for six blocks) but the pattern flag stays clear.
        pattern = (1u << n) - 1;
        if (q != c->current_quant) flags |= VENC_MB_QUANT, c->current_quant = q;
      } else if (pattern != 0) {
        // A macroblock without coded blocks reaches neither branch. It has no type code that
        // carries a new scale, so current_quant stays at the last value sent.
        flags |= VENC_MB_PATTERN;
        if (q != c->current_quant) flags |= VENC_MB_QUANT, c->current_quant = q;
      }
      m->cbp = static_cast<uint16_t>(pattern);
      m->type = static_cast<uint8_t>((m->type & ~(VENC_MB_PATTERN | VENC_MB_QUANT)) | (flags & (VENC_MB_PATTERN | VENC_MB_QUANT)));

      // The first and last macroblock of a slice must be coded. Testing the row's edges covers
      // that, and in MPEG-1 it is stricter than a slice of several rows needs.
      const bool inner = col != 0 && col != c->mb_width - 1 && !starts;
      bool skip = false;
      if (inner && pattern == 0 && !intra) {
        // Without the forward flag a P macroblock has a zero vector here, which is what a decoder
        // assumes for a skipped one.
        if (c->picture_coding_type == 2) skip = !(m->type & VENC_MB_FORWARD);
        else if (c->picture_coding_type == 3 && c->picture_structure == 3) skip = b_skip_allowed(c, m);
      }
      if (skip) {
        m->skipped |= 1;
        // Nothing is written for a skip; the next coded header sends the accumulated distance.
        ++c->pending_increment;
        ++c->stats.skipped_mbs;
        // A skipped P macroblock resets a decoder's predictors. A skipped B macroblock keeps the
        // vectors, and its DC predictors need no reset because b_skip_allowed requires a non-intra
        // predecessor, which has already reset them.
        if (c->picture_coding_type == 2) {
          reset_dc(c);
          reset_pmv(c);
        }
        if (c->reconstruct) venc_reconstruct_prediction_only(c, x, y, index);
        continue;
      }
      m->skipped &= static_cast<uint8_t>(~1u);
      if (c->picture_coding_type == 2 && !intra && pattern == 0) {
        // Forward prediction with its (zero) vector: a P macroblock cannot be sent without.
        if (!(m->type & VENC_MB_FORWARD)) m->motion_type = VENC_MOTION_FRAME;
        flags |= VENC_MB_FORWARD;
        m->type |= VENC_MB_FORWARD;
      }
      if (c->picture_coding_type == 2 && !intra && !(flags & VENC_MB_FORWARD)) {
        // No motion compensation: a decoder uses the zero vector and resets the predictors.
        reset_pmv(c);
      }

      venc_direct_writer d;
      venc_direct_begin(c->writer_ref, &d);
      c->stats.header_bits += venc_write_macroblock_header(c, &d, flags, q, pattern, m);
      c->pending_increment = 1;
      if (intra) {
        for (int32_t b = 0; b < 4; ++b) {
          const int32_t dc = coded[b][0];
          e->coding.intra_coder(e, coded[b], &d, dc - c->dc_pred[0], 0);
          c->dc_pred[0] = dc;
        }
        for (int32_t b = 4; b < n; ++b) {
          // Chroma blocks alternate between the two components: blocks 4 and 6 use predictor 1,
          // blocks 5 and 7 use predictor 2.
          const int32_t comp = 1 + ((b - 4) & 1);
          const int32_t dc = coded[b][0];
          e->coding.intra_coder(e, coded[b], &d, dc - c->dc_pred[comp], comp);
          c->dc_pred[comp] = dc;
        }
        // Intra macroblocks reset the vector predictors and non-intra ones the DC predictors, as a
        // decoder does.
        reset_pmv(c);
        ++c->stats.intra_mbs;
      } else {
        for (int32_t b = 0; b < n; ++b)
          if ((pattern >> (n - 1 - b)) & 1) e->coding.nonintra_coder(e, coded[b], &d);
        reset_dc(c);
      }
      if (venc_direct_end(c->writer_ref, &d) != 0) {
        e->err("V007:Unable to write picture data to the output file");
        return 0;
      }
      c->prev_type = intra ? 0 : static_cast<int32_t>(m->type & (VENC_MB_FORWARD | VENC_MB_BACKWARD));
      c->prev_motion_type = m->motion_type;
      c->stats.quant_sum += static_cast<uint64_t>(q);
      // Runs after coding, from the same levels and scale that were sent, so the reference matches
      // a decoder's picture.
      if (c->reconstruct) venc_reconstruct_macroblock(c, m, coded, pattern, x, y, index, q);
    }
  }
  venc_align(c->writer_ref);
  return 0;
}

// Codes a macroblock as plain prediction with zero vectors and no coefficients, the cheapest form
// there is. Returns 1 on success and 0 on failure, the reverse of reserve.
int32_t venc_code_emergency_macroblock(venc_encoder* e, venc_picture_worker* c, int32_t column, int32_t row,
                                       venc_macroblock* m) {
  std::memset(m->mv, 0, sizeof m->mv);
  if (c->picture_coding_type == 2) {
    m->type = VENC_MB_FORWARD;
  } else {
    const int32_t pd = e->picture.p_distance > 0 ? e->picture.p_distance : 1;
    // B pictures predict from the nearer reference. With p_distance 3, b_index 0 gives 1 and goes
    // forward, b_index 1 gives 2 and goes backward.
    m->type = ((e->picture.b_index + 1) % pd) < 2 ? VENC_MB_FORWARD : VENC_MB_BACKWARD;
  }
  m->motion_type = VENC_MOTION_FRAME;
  // Replaces the emergency mark with a scale that is legal for both scale types. No coefficients
  // depend on it; it appears only in a slice header.
  m->quantiser = 8;
  m->cbp = 0;
  if (venc_reserve_bytes(c->writer_ref, venc_macroblock_worst_case_bytes(static_cast<uint32_t>(c->blocks))) != 0) {
    e->err("V009:Unable to write skipped picture data to the output file");
    return 0;
  }
  if (column == 0 && (c->mpeg2 || row == 0 || row == c->first_row)) write_slice_header(c, row, column, 8);
  // Between the row's edges nothing is sent but the count. In a row 45 wide the first macroblock
  // is coded, 43 are skipped, and the last is sent with increment 44.
  if (column != 0 && column != c->mb_width - 1 && !(c->d10_intra)) {
    m->skipped |= 1;
    ++c->pending_increment;
    return 1;
  }
  // The vectors are zero, and so are the predictors after a slice start or a header like this.
  reset_pmv(c);
  venc_direct_writer d;
  venc_direct_begin(c->writer_ref, &d);
  venc_write_macroblock_header(c, &d, m->type, 8, 0, m);
  c->pending_increment = 1;
  if (venc_direct_end(c->writer_ref, &d) != 0) {
    e->err("V009:Unable to write skipped picture data to the output file");
    return 0;
  }
  reset_pmv(c);
  c->prev_type = m->type;
  c->prev_motion_type = VENC_MOTION_FRAME;
  return 1;
}

// Writes a complete picture that repeats its reference: header, then an emergency macroblock at
// each position. Returns 1 on success and 0 on failure.
int32_t venc_write_skipped_picture(venc_encoder* e) {
  const venc_video_params& g = e->params;
  const int32_t type = e->picture.picture_coding_type;
  if (type == 2) {
    // The repeated picture becomes the next reference: copy the previous one into place.
    for (int p = 0; p < 3; ++p) {
      const int32_t stride = p == 0 ? g.luma_stride : g.chroma_stride;
      const int32_t rows = p == 0 ? g.coded_height : g.chroma_height;
      // The target may already be the reference's own buffer, and memcpy must not be given
      // overlapping memory.
      if (e->recon_target[p] != e->forward_ref.recon[p])
        std::memcpy(e->recon_target[p], e->forward_ref.recon[p], static_cast<size_t>(stride) * rows);
    }
  }
  venc_bitwriter* w = e->writer;
  // This covers the headers alone; each macroblock reserves its own space later.
  if (venc_reserve_bytes(w, 256) != 0) {
    e->err("V008:Unable to write a skipped picture header to the output file");
    return 0;
  }
  venc_select_block_coders(e);
  venc_write_picture_header(e);
  venc_align(w);
  // Taken after the alignment, so the bit count is a whole number of bytes.
  e->au_header_end_byte = w->bit_count / 8;
  // The macroblocks go straight into the output through a context of the whole picture.
  venc_picture_worker* c = &e->pc_workers[0];
  // Worker 0 is borrowed with its writer pointed at the main output. Its own writer must be put
  // back on failure too, so the restore comes before the check of ok.
  venc_bitwriter* saved = c->writer_ref;
  c->encoder = e;
  c->first_row = 0;
  c->end_row = g.mb_rows_per_picture;
  c->picture_coding_type = type;
  c->picture_structure = e->picture.picture_structure;
  c->frame_pred_frame_dct = e->picture.frame_pred_frame_dct;
  c->q_scale_type = e->picture.q_scale_type;
  std::memcpy(c->f_code, e->picture.f_code, sizeof c->f_code);
  c->intra_dc_precision = e->mpeg2 ? e->intra_dc_precision : 0;
  c->vertical_size = e->settings.vertical_size;
  c->blocks = g.blocks_per_mb;
  c->mb_width = g.mb_width;
  c->mpeg2 = e->mpeg2;
  c->d10_intra = 0;
  c->writer_ref = w;
  int32_t ok = 1;
  // Predictors and pending_increment are not set up here, because the slice header of the first
  // macroblock does it.
  for (int32_t row = 0; row < g.mb_rows_per_picture && ok; ++row)
    for (int32_t col = 0; col < g.mb_width && ok; ++col)
      ok = venc_code_emergency_macroblock(e, c, col, row, e->mb.get() + row * g.mb_width + col);
  c->writer_ref = saved;
  venc_align(w);
  if (!ok) return 0;
  return w->error ? 0 : 1;
}
