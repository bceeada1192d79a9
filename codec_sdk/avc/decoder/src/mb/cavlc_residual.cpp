// CAVLC residual blocks: coeff_token, trailing ones, levels, total_zeros and run_before.
// Every count read from the stream is checked against the block before it is used.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "avc_cavlc_tables.h"
#include "cavlc_mb.h"
#include "cavlc_tables.h"

namespace zandu::avcdec {

namespace {
// Leading zeros of level_prefix beyond which no 8-bit level fits 16 bits.
constexpr int kMaxLevelPrefix = 25;

// Level codes of at most kLevelBits bits (prefix, 1 and suffix) by suffixLength and the next
// kLevelBits bits: the level, the code's length (0: longer, read by the arithmetic) and the
// suffixLength after it.
constexpr int kLevelBits = 8;
struct level_entry {
  int16_t level;
  uint8_t length;
  uint8_t next_suffix_length;
};

// suffixLength 0 becomes 1 after a level, and grows (up to 6) past 3 << (n - 1).
constexpr int next_suffix_length(int suffix_length, int32_t level) {
  suffix_length += suffix_length == 0;
  return suffix_length + ((std::abs(level) > (3 << (suffix_length - 1))) & (suffix_length < 6));
}

// The chroma DC lookups' widths: the longest coeff_token and total_zeros codes of 4:2:0 DC.
constexpr int kDcTokenBits = 8, kDcZerosBits = 3;

// Fills the entries of `table` (by the next `bits` bits) that each code of the list starts:
// value << 4 | length. Codes longer than `bits` are left to the general reader.
template <class Entry>
void fill_short_codes(Entry* table, int bits, const avcdec_vlc_list& list) {
  for (int k = 0; k < list.count; ++k) {
    const avcdec_vlc::code& c = list.codes[k];
    if (c.length > bits) continue;
    const int fill = bits - c.length;
    for (int low = 0; low < (1 << fill); ++low) table[(c.bits << fill) | low] = Entry(c.value << 4 | c.length);
  }
}

// GCC clones a function for a call with constant arguments unless told not to (clang does not).
#if defined(__GNUC__) && !defined(__clang__)
#define AVCDEC_NOCLONE __attribute__((noclone))
#else
#define AVCDEC_NOCLONE
#endif

// A run_before code longer than three bits, in the three-bit table.
constexpr uint8_t kLongRun = 0xFF;

// The tables once per block rather than through a lookup per code.
struct block_tables {
  const avcdec_vlc* token[5];
  const avcdec_vlc* total_zeros_dc[4];
  const avcdec_vlc* run[8];           // by zerosLeft, 7 and more at 7 (0 unused)
  // run_before by zerosLeft (0..15, rows 7 and up alike) and the next three bits: run << 2 |
  // code length, kLongRun for the codes longer than three bits (seven or more zeros left);
  // zerosLeft 0 is a run of 0 in no bits.
  uint8_t run_short[16][8];
  level_entry level[7][1 << kLevelBits];
  // total_zeros of 4x4 blocks by TotalCoeff and the next bits up to the longest code of that
  // count (9 for 1, at most 6 beyond): value << 4 | length, 0 for a pattern no code starts.
  uint8_t tz_bits[16];
  uint16_t tz_at[16];
  uint8_t tz[(1 << 9) + 14 * (1 << 6)];
  // 4:2:0 chroma DC by one lookup of the next bits (its codes are short): coeff_token as
  // token << 4 | length, total_zeros by TotalCoeff as value << 4 | length; 0 for a pattern no
  // code of that length starts, which the general reader takes (and rejects).
  uint16_t dc_token[1 << kDcTokenBits];
  uint8_t dc_tz[4][1 << kDcZerosBits];
};
[[gnu::always_inline]] inline const block_tables& tables() {
  static const block_tables t = [] {
    block_tables b{};
    for (int c = 0; c < 5; ++c) b.token[c] = &avcdec_coeff_token_vlc(c);
    for (int n = 1; n < 4; ++n) b.total_zeros_dc[n] = &avcdec_total_zeros_chroma_dc_vlc(n);
    for (int z = 1; z < 8; ++z) b.run[z] = &avcdec_run_before_vlc(z);
    std::memset(b.run_short[7], kLongRun, sizeof b.run_short[7]);
    for (int z = 1; z < 8; ++z) {
      const avcdec_vlc_list list = avcdec_run_before_codes(z);
      for (int k = 0; k < list.count; ++k) {
        const avcdec_vlc::code& c = list.codes[k];
        if (c.length > 3) continue;
        const int fill = 3 - c.length;
        for (int low = 0; low < (1 << fill); ++low)
          b.run_short[z][(c.bits << fill) | low] = uint8_t(c.value << 2 | c.length);
      }
    }
    for (int z = 8; z < 16; ++z) std::memcpy(b.run_short[z], b.run_short[7], sizeof b.run_short[7]);
    int at = 0;
    for (int n = 1; n < 16; ++n) {
      const avcdec_vlc_list list = avcdec_total_zeros_codes(n);
      int longest = 0;
      for (int k = 0; k < list.count; ++k) longest = std::max<int>(longest, list.codes[k].length);
      b.tz_bits[n] = uint8_t(longest);
      b.tz_at[n] = uint16_t(at);
      fill_short_codes(b.tz + at, longest, list);
      at += 1 << longest;
    }
    fill_short_codes(b.dc_token, kDcTokenBits, avcdec_coeff_token_codes(4));
    for (int n = 1; n < 4; ++n) fill_short_codes(b.dc_tz[n], kDcZerosBits, avcdec_total_zeros_codes(-n));
    for (int sl = 0; sl < 7; ++sl)
      for (int w = 1; w < (1 << kLevelBits); ++w) {
        const int prefix = __builtin_clz(uint32_t(w)) - (32 - kLevelBits), length = prefix + 1 + sl;
        if (length > kLevelBits) continue;
        const int32_t code = (prefix << sl) + ((w >> (kLevelBits - length)) & ((1 << sl) - 1));
        const int32_t level = (code & 1) ? -((code + 2) >> 1) : (code + 2) >> 1;
        b.level[sl][w] = {int16_t(level), uint8_t(length), uint8_t(next_suffix_length(sl, level))};
      }
    return b;
  }();
  return t;
}
// Levels as they stand, in scan order.
struct raw_levels {
  int16_t* levels;
  void put(int pos, int32_t level) const { levels[pos] = int16_t(level); }
};

// Inline in each caller, so the window stays in its registers.
template <class Sink>
[[gnu::always_inline]] inline int read_block(avcdec_bit_window& br, int nc, int start, int max_coeff, const Sink& out);

}  // namespace

// Each block reads a copy of the macroblock's window (its fields in registers over the block)
// and hands the position back.
int avcdec_cavlc_residual_block(avcdec_bit_window& w, int nc, int start, int max_coeff, int16_t* levels) {
  avcdec_bit_window br = w;
  const int n = read_block(br, nc, start, max_coeff, raw_levels{levels});
  w.take(br);
  return n;
}

int avcdec_cavlc_residual_block(avcdec_bitreader& reader, int nc, int start, int max_coeff, int16_t* levels) {
  avcdec_bit_window br(reader);
  const int n = avcdec_cavlc_residual_block(br, nc, start, max_coeff, levels);
  br.sync();
  return n;
}

namespace {

// A block of a macroblock's set: the index of its count, those of the blocks to its left and
// above (in the loop's counts: the set's own 0..15, then the left edge 16..19 and the upper
// edge 20..23), and its slot and map offsets.
struct block_place {
  int8_t count, left, up;
  uint8_t slot, map;  // slot in 16 coefficients, map in 16 entries
};
struct block_places {
  block_place luma4[16], luma8[16], chroma[4];
};
constexpr block_places kPlaces = [] {
  block_places p{};
  for (int blk = 0; blk < 16; ++blk) {
    const int q = blk >> 2, k = blk & 3, col = 2 * (q & 1) + (k & 1), row = (q & 2) + (k >> 1), r = 4 * row + col;
    const int8_t left = int8_t(col ? r - 1 : 16 + row), up = int8_t(row ? r - 4 : 20 + col);
    p.luma4[blk] = {int8_t(r), left, up, uint8_t(blk), 0};
    // An 8x8 block comes as four interleaved 4x4 blocks into the one slot.
    p.luma8[blk] = {int8_t(r), left, up, uint8_t(4 * q), uint8_t(k)};
  }
  for (int k = 0; k < 4; ++k) {
    const int col = k & 1, row = k >> 1;
    p.chroma[k] = {int8_t(k), int8_t(col ? k - 1 : 16 + row), int8_t(row ? k - 2 : 20 + col), uint8_t(k), 0};
  }
  return p;
}();

// The target's store with its two shifts folded into the scales, prepared once per set: a
// level times its scale, plus the rounding, shifted right by a fixed 6. That is the target's
// rounded right shift by 1..6 with the scales 6 - right bits higher, or its left shift with
// the scales 6 + left bits higher, exact in 64 bits, with the same low 16 bits in the slot.
// The loop then needs no shift count beside the window's.
struct scaled_store {
  static constexpr int kShift = 6;
  int16_t* slot;
  const uint8_t* map;
  const int32_t* scale;
  int64_t round;
  void put(int pos, int32_t level) const {
    const int j = map[pos];
    slot[j] = int16_t((int64_t(level) * scale[j] + round) >> kShift);
  }
};

// The blocks of `which` (bit i: places[i] of a set of `blocks`) with one window copy: the window stays in registers
// from the first block to the last, and nC comes from the counts just written and the edge
// counts. One loop for luma and chroma, so the block reader is inlined once (a copy per store
// form or per set cost more in instruction-cache misses than it saved). `scales` is the
// number of the target's scales the slots use (64 for 8x8 blocks, else 16). Not cloned for the
// chroma call, so the loop stays one copy in the instruction cache.
[[gnu::noinline]] AVCDEC_NOCLONE int blocks_loop(avcdec_bit_window& w, const block_place* places, int blocks, unsigned which,
                                  const avcdec_cavlc_edges& edges, int start, const avcdec_coef_target& t,
                                  int scales, uint8_t* nz) {
  // right is at most 6 (8x8 blocks at qp / 6 = 0), left at most 4; the scales stay far below
  // 2^21, so shifted by up to 10 they fit 31 bits.
  alignas(32) int32_t scale[64];
  const int up = scaled_store::kShift - t.right + t.left;
  for (int j = 0; j < scales; ++j) scale[j] = int32_t(uint32_t(t.ls[j]) << up);
  const int64_t round = t.right ? int64_t(t.round) << (scaled_store::kShift - t.right) : 0;
  avcdec_bit_window br = w;
  const int max_coeff = 16 - start;
  // The set's counts and the edge counts in one array, so a neighbour's count is one load.
  int8_t counts[24] = {};
  std::memcpy(counts, nz, size_t(blocks));
  std::memcpy(counts + 16, edges.left, 4);
  std::memcpy(counts + 20, edges.top, 4);
  int coded = 0;
  for (; which; which &= which - 1) {
    const int i = __builtin_ctz(which);
    const block_place p = places[i];
    const int na = counts[p.left], nb = counts[p.up];
    const scaled_store part{t.slot + 16 * p.slot, t.map + 16 * p.map, scale, round};
    const int n = read_block(br, avcdec_cavlc_nc(na, nb), start, max_coeff, part);
    if (n < 0) {
      w.take(br);
      return -1;
    }
    nz[p.count] = uint8_t(n);
    counts[p.count] = int8_t(n);  // the next block's nC sees it
    coded |= (n != 0) << i;
  }
  w.take(br);
  return coded;
}

}  // namespace

int avcdec_cavlc_luma_blocks(avcdec_bit_window& w, const avcdec_cavlc_edges& edges, unsigned cbp_luma, bool t8,
                             bool ac, const avcdec_coef_target& t, uint8_t nz[16]) {
  // Each quadrant's bit of cbp_luma stands for its four blocks.
  unsigned which = 0;
  for (int q = 0; q < 4; ++q)
    if ((cbp_luma >> q) & 1) which |= 15u << (4 * q);
  const block_place* places = t8 ? kPlaces.luma8 : kPlaces.luma4;
  return blocks_loop(w, places, 16, which, edges, ac ? 1 : 0, t, t8 ? 64 : 16, nz);
}

int avcdec_cavlc_chroma_ac_blocks(avcdec_bit_window& w, const avcdec_cavlc_edges edges[2],
                                  const avcdec_coef_target t[2], uint8_t nz[2][4]) {
  int coded = 0;
  for (int comp = 0; comp < 2; ++comp) {
    const int n = blocks_loop(w, kPlaces.chroma, 4, 15u, edges[comp], 1, t[comp], 16, nz[comp]);
    if (n < 0) return -1;
    coded |= n << (4 * comp);
  }
  return coded;
}

namespace {

// A level code whose prefix is 14 or more (suffixLength 0 with prefix 14, the 12-bit suffix
// of prefix 15, the escapes 16 and up): out of line, since a block rarely takes one. `next`
// holds the code in its high 48 bits (at most 25 zeros, the 1 and 22 suffix bits); the
// level code and its length in `used`, or INT32_MIN for a code no 16-bit level has.
[[gnu::noinline]] int32_t long_level(uint64_t next, int prefix, int suffix_length, int* used) {
  if (prefix > kMaxLevelPrefix) return INT32_MIN;
  const int suffix_size = (prefix == 14 && suffix_length == 0) ? 4 : prefix >= 15 ? prefix - 3 : suffix_length;
  // At most 25 leading zeros: the code stays below 2^24.
  int32_t code = (prefix < 15 ? prefix : 15) << suffix_length;
  if (suffix_size > 0) code += int32_t((next << (prefix + 1)) >> (64 - suffix_size));
  *used = prefix + 1 + suffix_size;
  if (prefix >= 15 && suffix_length == 0) code += 15;
  if (prefix >= 16) code += (1 << (prefix - 3)) - 4096;
  return code;
}

template <class Sink>
inline int read_block(avcdec_bit_window& br, int nc, int start, int max_coeff, const Sink& sink) {
  const block_tables& t = tables();
  const Sink out = sink;  // by value: its fields stay in registers beside the level stores
  br.fill();
  // The coeff_token table by nC (0..16 from the counts, -1 for chroma DC), the shared rule
  // as a lookup.
  static constexpr auto kClass = [] {
    std::array<uint8_t, 17> c{};
    for (int n = 0; n < 17; ++n) c[n] = uint8_t(avc::coeff_token_class(n));
    return c;
  }();
  const int cls = nc < 0 ? 4 : kClass[nc > 16 ? 16 : nc];
  int token;
  if (cls == 3) {  // 6-bit fixed-length codes: (TotalCoeff - 1) << 2 | TrailingOnes, 3 for none
    const int v = int(br.bits(6));
    token = v == 3 ? 0 : (((v >> 2) + 1) << 2 | (v & 3));
    if (v != 3 && (v & 3) > (v >> 2) + 1) return -1;
  } else if (cls == 4) {
    const uint16_t e = t.dc_token[br.peek(kDcTokenBits)];
    if (e) [[likely]] {
      br.skip(e & 15);
      token = e >> 4;
    } else {
      token = t.token[4]->read(br);  // none of the codes: -1
    }
  } else {
    token = t.token[cls]->read_no_zero_code(br);
  }
  if (token < 0) return -1;
  const int total = token >> 2, ones = token & 3;
  if (total > max_coeff) return -1;
  if (total == 0) return 0;
  int32_t level[16];
  int suffix_length = (total > 10 && ones < 3) ? 1 : 0;
  {  // the trailing ones' sign bits in one read, without a branch on their count
    // Signs aligned to three bits; entries past the trailing ones are replaced by the levels.
    const int32_t s = int32_t(br.peek(3) & (7u << (3 - ones)) & 7u);
    br.skip(ones);
    level[0] = 1 - ((s >> 1) & 2);
    level[1] = 1 - (s & 2);
    level[2] = 1 - 2 * (s & 1);
  }
  // A level whose code is longer than kLevelBits, by the arithmetic; `step` 2 for the first
  // level after fewer than three trailing ones (its code is 2 higher). False when damaged.
  const auto long_code = [&](int i, int32_t step) {
    const uint32_t next = br.peek(32);
    const int prefix = next ? __builtin_clz(next) : 32;
    int32_t code;
    if (prefix < 14) [[likely]] {
      // prefix << suffixLength plus suffixLength bits behind the prefix's 1 (none for 0), all
      // inside the 32 bits: no branch on the suffix length.
      code = (prefix << suffix_length) +
             int32_t(uint64_t(uint32_t(next << (prefix + 1))) >> (32 - suffix_length));
      br.skip(prefix + 1 + suffix_length);
    } else {
      int used = 0;
      code = long_level(br.peek48(), prefix, suffix_length, &used);
      if (code == INT32_MIN) return false;
      br.skip(used);
    }
    code += step;
    // Even codes are positive levels, odd ones negative: (code + 2) / 2 with the sign of bit 0.
    const int32_t odd = -(code & 1), v = (((code + 2) >> 1) ^ odd) - odd;
    if (v < -32768 || v > 32767) return false;
    level[i] = v;
    suffix_length = next_suffix_length(suffix_length, v);
    return true;
  };
  int i = ones;
  if (ones < 3 && ones < total) {
    // The first level after fewer than three trailing ones cannot be +-1: one further from 0.
    const level_entry e = t.level[suffix_length][br.peek(kLevelBits)];
    if (e.length) [[likely]] {
      br.skip(e.length);
      const int32_t v = e.level + (e.level > 0 ? 1 : -1);
      level[i] = v;
      suffix_length = next_suffix_length(suffix_length, v);
    } else if (!long_code(i, 2)) {
      return -1;
    }
    ++i;
  }
  for (; i < total; ++i) {  // short codes by one lookup
    const level_entry e = t.level[suffix_length][br.peek(kLevelBits)];
    if (e.length) [[likely]] {
      br.skip(e.length);
      level[i] = e.level;
      suffix_length = e.next_suffix_length;
    } else if (!long_code(i, 0)) {
      return -1;
    }
  }
  int zeros_left = 0;
  if (total < max_coeff) {
    if (max_coeff == 4) {
      const uint8_t e = t.dc_tz[total][br.peek(kDcZerosBits)];
      if (e) [[likely]] {
        br.skip(e & 15);
        zeros_left = e >> 4;
      } else {
        zeros_left = t.total_zeros_dc[total]->read(br);
        if (zeros_left < 0) return -1;
      }
    } else {
      const uint8_t e = t.tz[t.tz_at[total] + br.peek(t.tz_bits[total])];
      if (!e) return -1;
      br.skip(e & 15);
      zeros_left = e >> 4;
    }
    if (zeros_left > max_coeff - total) return -1;
  }
  // Levels from the highest position down: each run_before moves the next one further.
  int pos = start + total - 1 + zeros_left;
  const int32_t* lv = level;
  const int32_t* const last = level + total - 1;
  // One loop whatever the zeros left: with none left a run is 0 of no bits (table row 0), so
  // the levels after the last zero need no second loop.
  for (; lv != last; ++lv) {
    out.put(pos, *lv);
    // Codes of at most three bits by one lookup (kLongRun for the longer codes of seven or more).
    // zerosLeft is at most 15 (16 places less the one level at least).
    const uint8_t e = t.run_short[zeros_left][br.peek(3)];
    int r;
    if (e != kLongRun) [[likely]] {
      br.skip(e & 3);
      r = e >> 2;
    } else {
      r = t.run[7]->read_no_zero_code(br);
      if (r < 0 || r > zeros_left) return -1;
    }
    zeros_left -= r;
    pos -= 1 + r;
  }
  out.put(pos, *lv);
  return total;
}

}  // namespace
}  // namespace zandu::avcdec
