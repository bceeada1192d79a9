#include "motion/mb_cost.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "motion/cost_tables.h"
#include "motion/motion.h"

namespace avcenc {

namespace {

int32_t se_len(int32_t v) { return avcenc_se_bits(v); }

// Walks the level stream block by block as the writers do: a block's levels end with its
// `total`-th non-zero one (or with the stream). The blocks follow one another from the
// stream's start, so the walk ends after the stream's n-th non-zero level, n the blocks'
// totals summed (or with the stream): one scan finds it, and the half bits of what it covers
// are summed at once.
struct level_walk {
  const std::vector<int16_t>& v;
  int64_t wanted = 0;
  void block(int total) { wanted += total; }
  int64_t half_bits() const {
    if (wanted <= 0) return 0;
    const int16_t* p = v.data();
    const size_t n = v.size();
    size_t at = 0;
    int64_t seen = 0;
    // Four levels a step up to the word holding the last level walked.
    for (; at + 4 <= n; at += 4) {
      uint64_t lanes = avcenc_nonzero_lanes(avcenc_load4(p + at));
      const int c = static_cast<int>(((lanes >> 15) * 0x0001000100010001ull) >> 48);  // the lanes' bits summed
      if (seen + c < wanted) {
        seen += c;
        continue;
      }
      for (int64_t k = seen + 1; k < wanted; ++k) lanes &= lanes - 1;
      return avcenc_levels_half_bits(p, at + static_cast<size_t>(std::countr_zero(lanes) >> 4) + 1);
    }
    for (; at < n && seen < wanted; ++at) seen += p[at] != 0;
    return avcenc_levels_half_bits(p, at);
  }
};

// Half bits of the chroma residual of pattern `chroma` (0, 1 DC, 2 AC) from the block counts,
// but for its levels' (walked on by `walk`).
int64_t chroma_half_bits(const uint8_t* total_coeff, int chroma, level_walk* walk) {
  int64_t count = 0;
  if (chroma >= 1) {
    for (int c = 0; c < 2; ++c) {
      walk->block(total_coeff[AVCENC_BLK_CB_DC + c]);
      count += 2;
    }
  }
  if (chroma == 2) {
    count += 2;
    for (int c = 0; c < 2; ++c) {
      count += 2;
      for (int b = 0; b < 4; ++b) {
        walk->block(total_coeff[(c ? AVCENC_BLK_CR_AC : AVCENC_BLK_CB_AC) + b]);
        count += 2;
      }
    }
  }
  return count;
}

}  // namespace

int32_t avcenc_chroma_estimate_bits(const uint8_t* total_coeff, int32_t chroma_cbp, const std::vector<int16_t>& levels,
                                    int32_t mode) {
  level_walk walk{levels};
  int64_t count = chroma_half_bits(total_coeff, chroma_cbp, &walk);
  count += walk.half_bits();
  if (mode >= 0) count += 4 * avcenc_golomb_len(static_cast<uint32_t>(mode) + 1u);
  return static_cast<int32_t>(count / 2);
}

int64_t avcenc_mb_grain_energy(const uint8_t* src16, avcenc_fdct8_fn fdct8) {
  int64_t sum = 0;
  alignas(16) int16_t coef[64];
  for (int b = 0; b < 4; ++b) {
    fdct8(src16 + 8 * (b >> 1) * 16 + 8 * (b & 1), coef, 16);
    for (int u = 1; u < 8; ++u)
      for (int v = 1; v < 8; ++v) sum += int64_t{coef[8 * u + v]} * coef[8 * u + v];
  }
  return sum;
}

int64_t avcenc_grain_penalty(const uint8_t* src16, int32_t strength, avcenc_fdct8_fn fdct8) {
  if (strength <= 0 || !fdct8) return 0;
  return avcenc_mb_grain_energy(src16, fdct8) * strength / 64;
}

namespace {

// Half bits of everything but the residual blocks: the start, the type, the intra modes, the
// motion of each partition and the intra chroma mode.
int64_t header_half_bits(const avcenc_mb_record* rec, int32_t slice_type) {
  const uint32_t f = rec->flags;
  const bool i16 = (f & AVCENC_MB_I_16X16) != 0;
  const bool intra = (f & AVCENC_MB_INTRA) != 0;
  int64_t count = i16 ? 4 : 14;
  // Type.
  if (slice_type != 2) {
    if (intra) count += slice_type == 1 ? 12 : 6;
    count += (f & AVCENC_MB_INTER_8X8) ? (slice_type == 1 ? 24 : 12) : 2;
  } else {
    count += i16 ? 8 : 2;
  }
  const bool t8 = (f & AVCENC_MB_T8X8) != 0;
  if (f & AVCENC_MB_I_NXN) {
    if (t8) {
      count += 8;
      for (int b = 0; b < 16; b += 4) count += rec->intra_modes[b][0] != rec->intra_modes[b][1] ? 6 : 0;
    } else {
      count += 32;
      for (const auto& m : rec->intra_modes) count += m[0] != m[1] ? 6 : 0;
    }
  }
  // Motion: each partition's difference and reference of the lists it uses.
  if (f & (AVCENC_MB_INTER | AVCENC_MB_INTER_8X8)) {
    int blocks[4];
    const int n = avcenc_partition_blocks(rec->partition, blocks);
    for (int list = 0; list < (slice_type == 1 ? 2 : 1); ++list) {
      for (int i = 0; i < n; ++i) {
        const avcenc_mb_motion& m = rec->motion[list][blocks[i]];
        if (m.ref < 0) continue;
        count += 2 * (se_len(rec->mvd[list][blocks[i]][0]) + se_len(rec->mvd[list][blocks[i]][1]) +
                      2 * avcenc_golomb_len(static_cast<uint32_t>(m.ref)));
      }
    }
  }
  if (intra) count += 4 * avcenc_golomb_len(rec->intra_chroma_pred_mode + 1u);
  return count;
}

}  // namespace

int32_t avcenc_mb_estimate_bits(const avcenc_mb_record* rec, const std::vector<int16_t>& levels, int32_t slice_type,
                                bool cabac) {
  const uint32_t f = rec->flags;
  if (f & AVCENC_MB_SKIP) return 1;
  if (f & AVCENC_MB_I_PCM) return 8 * 384 + 16;
  level_walk walk{levels};
  int64_t count = header_half_bits(rec, slice_type);
  if (f & AVCENC_MB_I_16X16) walk.block(rec->total_coeff[AVCENC_BLK_LUMA_DC]);
  // Luma residual.
  const bool t8 = (f & AVCENC_MB_T8X8) != 0;
  const int cbp = rec->coded_block_pattern;
  for (int b8 = 0; b8 < 4; ++b8) {
    if (!((cbp >> b8) & 1)) continue;
    if (t8 && cabac) {
      int total = 0;
      for (int k = 0; k < 4; ++k) total += rec->total_coeff[avcenc_luma_raster(4 * b8 + k)];
      walk.block(total);
      count += 2;
      continue;
    }
    for (int k = 0; k < 4; ++k) {
      walk.block(rec->total_coeff[avcenc_luma_raster(4 * b8 + k)]);
      count += 2;
    }
  }
  count += chroma_half_bits(rec->total_coeff, cbp >> 4, &walk);
  count += walk.half_bits();
  return static_cast<int32_t>(count / 2);
}

int64_t avcenc_inter_header_half_bits(const avcenc_mb_record* rec, int32_t slice_type) {
  return header_half_bits(rec, slice_type);
}

int32_t avcenc_inter_estimate_bits_from(const avcenc_mb_record* rec, bool cabac, int64_t header_half_bits,
                                        int64_t level_half_bits) {
  const uint32_t f = rec->flags;
  if (f & AVCENC_MB_SKIP) return 1;
  // Every walked block's 2 beside its levels: a block per coded 8x8 block (CABAC's 8x8
  // transform) or four, and the chroma pattern's DC and AC blocks.
  const int cbp = rec->coded_block_pattern, chroma = cbp >> 4;
  const int per8 = (f & AVCENC_MB_T8X8) && cabac ? 2 : 8;
  int64_t count = header_half_bits + level_half_bits;
  for (int b8 = 0; b8 < 4; ++b8) count += (cbp >> b8) & 1 ? per8 : 0;
  count += chroma >= 1 ? 4 : 0;
  count += chroma == 2 ? 22 : 0;
  return static_cast<int32_t>(count / 2);
}

int32_t avcenc_inter_estimate_bits(const avcenc_mb_record* rec, int32_t slice_type, bool cabac, int64_t level_half_bits) {
  if (rec->flags & AVCENC_MB_SKIP) return 1;
  return avcenc_inter_estimate_bits_from(rec, cabac, header_half_bits(rec, slice_type), level_half_bits);
}

bool avcenc_intra_worth_trying(bool fast, int32_t scene, int64_t best_bits, bool chroma, bool best_coded,
                               int64_t best_ssd, int64_t activity, int64_t best_cost) {
  if (!fast || scene == 2 || best_bits > (chroma ? 16 : 14)) return true;
  if (!best_coded && best_ssd < 192) return false;
  return (activity - 2048) * 32 < best_cost;
}

bool avcenc_split_decision(int32_t x, int32_t y, int32_t w, int32_t h, bool b_slice, int64_t best_cost, int64_t lambda6,
                           int32_t lambda_m, int32_t lowest16, const uint16_t quarters[4]) {
  if (x < 1 || x > w - 17 || y < 2 || y > h - 17) return true;
  const int b = b_slice ? 1 : 0;
  if (best_cost < ((16 * lambda6) << b)) return false;
  if (int64_t{lowest16} < (int64_t{64} * lambda_m << b)) return false;
  int32_t lo = quarters[0], hi = quarters[0];
  for (int k = 1; k < 4; ++k) {
    lo = std::min<int32_t>(lo, quarters[k]);
    hi = std::max<int32_t>(hi, quarters[k]);
  }
  return !(28 * hi < 32 * lo);
}

}  // namespace avcenc
