#include <algorithm>
#include <iterator>
#include <cstdlib>

#include "avc_cabac_tables.h"
#include "syntax/mb_writer.h"
#include "syntax/slice_header.h"

namespace avcenc {

namespace {

namespace t = zandu::avc;

// Where the bins go: the slice's arithmetic coder, or a sum of their ideal costs (in 1/65536
// bit) with the context states moving as coding would move them. The coder's engine holds the
// coder's working fields as a run (avcenc_cabac_run): functions with many bins work on a copy
// of the engine and hand it back; `close` returns the fields to the coder.
struct CoderEngine {
  avcenc_mb_writer_state* s;
  avcenc_cabac_run r;
  explicit CoderEngine(avcenc_mb_writer_state* st) : s(st), r(avcenc_cabac_run_begin(&st->cabac)) {}
  void decision(int ctx, uint32_t bin) { avcenc_cabac_run_decision(r, &s->contexts[ctx], bin); }
  void bypass(uint32_t bin) { avcenc_cabac_run_bypass_bins(r, bin & 1, 1); }
  // n bypass bins (1..32), the first in the top bit.
  void bypass_bins(uint32_t bins, int n) {
    for (; n > 8; n -= 8) avcenc_cabac_run_bypass_bins(r, (bins >> (n - 8)) & 0xFF, 8);
    avcenc_cabac_run_bypass_bins(r, bins & ((1u << n) - 1), n);
  }
  void terminate(uint32_t bin) {
    close();
    avcenc_cabac_encode_terminate(&s->cabac, bin);
    r = avcenc_cabac_run_begin(&s->cabac);
  }
  // After the I_PCM terminate bin: alignment, the samples, and a fresh coder.
  void pcm(const uint8_t* bytes, uint32_t n) {
    close();
    avcenc_cabac_flush(&s->cabac);
    avcenc_cabac_put_bytes(&s->cabac, bytes, n);
    avcenc_cabac_encoder_init(&s->cabac);
    r = avcenc_cabac_run_begin(&s->cabac);
  }
  void close() { avcenc_cabac_run_end(r); }
  int64_t mark() const { return static_cast<int64_t>(s->cabac.bit_count) + r.bits; }
  static int32_t bits(int64_t from, int64_t to) { return static_cast<int32_t>(to - from); }
};

struct CostEngine {
  avcenc_mb_writer_state* s;
  int64_t cost = 0;
  const avcenc_cabac_cost_table* table = &avcenc_cabac_costs();
  // Bins are 0 or 1 and states below 128, as the state tables take them.
  void decision(int ctx, uint32_t bin) {
    uint8_t& st = s->contexts[ctx];
    cost += table->cost[bin][st];
    st = avcenc_cabac_state_tables.next_state[bin][st];
  }
  void bypass(uint32_t) { cost += 65536; }
  void bypass_bins(uint32_t, int n) { cost += static_cast<int64_t>(n) * 65536; }
  void terminate(uint32_t bin) { cost += table->cost[bin & 1][4]; }
  void pcm(const uint8_t*, uint32_t n) { cost += static_cast<int64_t>(n) * 8 * 65536; }
  int64_t mark() const { return cost; }
  static int32_t bits(int64_t from, int64_t to) { return static_cast<int32_t>((to - from + 32768) >> 16); }
};

// Exp-Golomb suffix of order k in bypass bins, followed by one more bypass bin `last` (the
// sign): the unary part of ones, its 0, k + ones bits of the value, then `last`, at most 64
// bins, given to the coder 32 at a time.
template <class E>
void exp_golomb_bypass(E& e, uint32_t value, int k, uint32_t last) {
  int ones = 0;
  while (value >= (1u << k)) {
    value -= 1u << k;
    ++k;
    ++ones;
  }
  const int n = ones + 1 + k + 1;
  const uint64_t bins = (((uint64_t{1} << ones) - 1) << (k + 2)) | (static_cast<uint64_t>(value) << 1) | (last & 1);
  if (n > 32) e.bypass_bins(static_cast<uint32_t>(bins >> 32), n - 32);
  e.bypass_bins(static_cast<uint32_t>(bins), n > 32 ? 32 : n);
}

bool is_intra(const avcenc_mb_record* n) { return (n->flags & AVCENC_MB_INTRA) != 0; }


// mb_type of an intra macroblock (9.3.2.5); `prefix_ctx` is the first context of the I
// binarisation: 3 in I slices (bin 0 chosen by the neighbours), 17 or 32 as the suffix of P
// and B slices (one context for bin 0).
template <class E>
void mb_type_intra(E& e, avcenc_mb_writer_state* s, bool in_i_slice) {
  const avcenc_mb_record* mb = s->mb;
  const int base = in_i_slice ? t::CABAC_MB_TYPE_I : (s->slice_type == 0 ? t::CABAC_MB_TYPE_P_SUFFIX : t::CABAC_MB_TYPE_B_SUFFIX);
  int bin0_ctx = base;
  if (in_i_slice) {
    // A neighbour counts when it is available and not I_NxN.
    const avcenc_mb_record* na = avcenc_nb_mb(s, true);
    const avcenc_mb_record* nb = avcenc_nb_mb(s, false);
    bin0_ctx += (na && !(na->flags & AVCENC_MB_I_NXN) ? 1 : 0) + (nb && !(nb->flags & AVCENC_MB_I_NXN) ? 1 : 0);
  }
  if (mb->flags & AVCENC_MB_I_NXN) {
    e.decision(bin0_ctx, 0);
    return;
  }
  e.decision(bin0_ctx, 1);
  const bool pcm = (mb->flags & AVCENC_MB_I_PCM) != 0;
  e.terminate(pcm ? 1 : 0);
  if (pcm) return;
  // I_16x16: luma pattern, chroma pattern, prediction mode.
  const int v = mb->mb_type - (s->slice_type == 0 ? 1 : 0) - (in_i_slice ? 0 : (s->slice_type == 0 ? 5 : 23)) - 1;
  const int pred = v % 4, chroma = (v / 4) % 3, luma = v / 12;
  const int c1 = in_i_slice ? 3 : 1, c2 = in_i_slice ? 4 : 2;
  e.decision(base + c1, luma ? 1 : 0);
  e.decision(base + c2, chroma ? 1 : 0);
  int next = in_i_slice ? 6 : 3;
  if (chroma) {
    e.decision(base + (in_i_slice ? 5 : 2), chroma == 2 ? 1 : 0);
  }
  e.decision(base + next, (pred >> 1) & 1);
  e.decision(base + next + (in_i_slice ? 1 : 0), pred & 1);
}

// coded_block_flag of a block: the neighbours' flags by the standard's rules.
int cbf_ctx(const avcenc_mb_writer_state* s, int cat, bool has_a, int a, bool has_b, int b) {
  return t::CABAC_CODED_BLOCK_FLAG + t::cabac_cat_offset_cbf[cat] + (has_a ? a : 0) + 2 * (has_b ? b : 0);
}


// The neighbouring macroblock's flag for a block slot: 1 for I_PCM; for an unavailable
// macroblock 1 when the current one is intra; 0 for a skipped one or an uncoded block.
int neighbour_flag(const avcenc_mb_writer_state* s, const avcenc_mb_record* n, int cat, int slot) {
  if (!n) return is_intra(s->mb) ? 1 : 0;
  if (n->flags & AVCENC_MB_I_PCM) return 1;
  if (n->flags & AVCENC_MB_SKIP) return 0;
  const int cbp = n->coded_block_pattern;
  switch (cat) {
    case t::CABAC_CAT_LUMA_DC:
      return (n->flags & AVCENC_MB_I_16X16) && n->total_coeff[AVCENC_BLK_LUMA_DC] ? 1 : 0;
    case t::CABAC_CAT_LUMA_AC:
    case t::CABAC_CAT_LUMA_4X4: {
      const int b8 = ((slot >> 3) & 1) * 2 + ((slot >> 1) & 1);
      if (!(cbp & (1 << b8))) return 0;
      if (n->flags & AVCENC_MB_T8X8) return 1;  // an 8x8 block's flag is inferred as 1
      return n->total_coeff[slot] ? 1 : 0;
    }
    case t::CABAC_CAT_CHROMA_DC:
      return (cbp >> 4) && n->total_coeff[slot] ? 1 : 0;
    default:
      return (cbp >> 4) == 2 && n->total_coeff[slot] ? 1 : 0;
  }
}

// Writes a block's coefficients from the stream: significance map, then the levels from the
// highest frequency down. `count` is the block's coefficient count (16, 15, 4 or 64).
template <class E>
int32_t residual_levels(E& engine, avcenc_mb_writer_state* s, int cat, int count, int total) {
  const bool field = (s->mb->flags & AVCENC_MB_FIELD) != 0;
  int sig_base, last_base, abs_base;
  if (cat == t::CABAC_CAT_LUMA_8X8) {
    sig_base = field ? t::CABAC_SIGNIFICANT_8X8_FIELD : t::CABAC_SIGNIFICANT_8X8_FRAME;
    last_base = field ? t::CABAC_LAST_8X8_FIELD : t::CABAC_LAST_8X8_FRAME;
    abs_base = t::CABAC_ABS_LEVEL_8X8;
  } else {
    sig_base = (field ? t::CABAC_SIGNIFICANT_FIELD : t::CABAC_SIGNIFICANT_FRAME) + t::cabac_cat_offset_sig[cat];
    last_base = (field ? t::CABAC_LAST_FIELD : t::CABAC_LAST_FRAME) + t::cabac_cat_offset_sig[cat];
    abs_base = t::CABAC_ABS_LEVEL + t::cabac_cat_offset_abs[cat];
  }
  if (total <= 0) return 0;
  // The bins go through a copy of the engine that no context store can reach, handed back at
  // the end. The significance map in one pass over the levels, which gathers the non-zero
  // ones: a 0 bin for each zero position, 1 and a last bin 0 for each non-zero one before the
  // last, then 1 and 1 for the last unless it is the block's final position (inferred there).
  E e = engine;
  static constexpr uint8_t kInOrder[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const bool b8 = cat == t::CABAC_CAT_LUMA_8X8;
  const uint8_t* sig_inc = b8 ? (field ? t::cabac_sig_8x8_field : t::cabac_sig_8x8_frame) : kInOrder;
  const uint8_t* last_inc = b8 ? t::cabac_last_8x8 : kInOrder;
  const int16_t* p = s->levels;
  const int available = static_cast<int>(std::min<ptrdiff_t>(s->levels_end - p, count));
  int32_t nonzero[64];
  int n = 0, seen = 0;
  // The last position the stream holds takes no significance bin of its own: it must be the
  // block's last non-zero level (the increment tables have no entry for a block's final
  // position).
  for (; n < available - 1; ++n) {
    const int32_t v = p[n];
    if (v == 0) {
      e.decision(sig_base + sig_inc[n], 0);
      continue;
    }
    nonzero[seen++] = v;
    if (seen == total) break;
    e.decision(sig_base + sig_inc[n], 1);
    e.decision(last_base + last_inc[n], 0);
  }
  if (seen < total) {
    if (n >= available || p[n] == 0 || seen + 1 != total) {
      engine = e;  // the block stops short: what was coded is not dependable
      return AVCENC_MB_BAD_LEVELS;
    }
    nonzero[seen++] = p[n];
  }
  if (n + 1 < count) {
    e.decision(sig_base + sig_inc[n], 1);
    e.decision(last_base + last_inc[n], 1);
  }
  s->levels += n + 1;
  int eq1 = 0, gt1 = 0;
  const int max_gt1 = cat == t::CABAC_CAT_CHROMA_DC ? 3 : 4;
  for (int k = total - 1; k >= 0; --k) {
    const int32_t v = nonzero[k];
    const uint32_t mag = static_cast<uint32_t>(v < 0 ? -v : v) - 1;
    const int inc0 = gt1 ? 0 : (1 + eq1 < 4 ? 1 + eq1 : 4);
    e.decision(abs_base + inc0, mag ? 1 : 0);
    if (mag) {
      const int inc = 5 + (gt1 < max_gt1 ? gt1 : max_gt1);
      const uint32_t prefix = mag < 14 ? mag : 14;
      for (uint32_t j = 1; j < prefix; ++j) e.decision(abs_base + inc, 1);
      ++gt1;
      if (mag >= 14) {
        // With the sign; through the caller's engine, so that the copy's address stays
        // private (rare: levels above 14).
        engine = e;
        exp_golomb_bypass(engine, mag - 14, 0, v < 0 ? 1 : 0);
        e = engine;
        continue;
      }
      e.decision(abs_base + inc, 0);
    } else {
      ++eq1;
    }
    e.bypass(v < 0 ? 1 : 0);
  }
  engine = e;
  return 0;
}


// One residual block with its coded_block_flag (none for 8x8 blocks of 4:2:0).
template <class E>
int32_t residual_block(E& e, avcenc_mb_writer_state* s, int cat, int count, int total, int cbf_context) {
  if (cat != t::CABAC_CAT_LUMA_8X8) {
    e.decision(cbf_context, total ? 1 : 0);
    if (!total) return 0;
  }
  return residual_levels(e, s, cat, count, total);
}


// coded_block_flag context of luma block `raster` (category 0 for the DC block: raster 0).
int luma_cbf_ctx(const avcenc_mb_writer_state* s, int cat, int raster) {
  const avcenc_mb_record* mb = s->mb;
  const int x = raster & 3, y = raster >> 2;
  int a, b;
  if (cat == t::CABAC_CAT_LUMA_DC) {
    a = neighbour_flag(s, avcenc_nb_mb(s, true), cat, 0);
    b = neighbour_flag(s, avcenc_nb_mb(s, false), cat, 0);
  } else {
    int ka, kb;
    const avcenc_mb_record* na = avcenc_nb_block(s, true, x, y, 4, 16, &ka);
    const avcenc_mb_record* nb = avcenc_nb_block(s, false, x, y, 4, 16, &kb);
    a = na == mb ? (mb->total_coeff[ka] ? 1 : 0) : neighbour_flag(s, na, cat, ka);
    b = nb == mb ? (mb->total_coeff[kb] ? 1 : 0) : neighbour_flag(s, nb, cat, kb);
  }
  return cbf_ctx(s, cat, true, a, true, b);
}

int chroma_cbf_ctx(const avcenc_mb_writer_state* s, int cat, int comp, int blk) {
  const avcenc_mb_record* mb = s->mb;
  if (cat == t::CABAC_CAT_CHROMA_DC) {
    const int slot = AVCENC_BLK_CB_DC + comp;
    return cbf_ctx(s, cat, true, neighbour_flag(s, avcenc_nb_mb(s, true), cat, slot), true,
                   neighbour_flag(s, avcenc_nb_mb(s, false), cat, slot));
  }
  const int base = comp ? AVCENC_BLK_CR_AC : AVCENC_BLK_CB_AC;
  const int x = blk & 1, y = blk >> 1;
  int ka, kb;
  const avcenc_mb_record* na = avcenc_nb_block(s, true, x, y, 2, 8, &ka);
  const avcenc_mb_record* nb = avcenc_nb_block(s, false, x, y, 2, 8, &kb);
  const int a = na == mb ? (mb->total_coeff[base + ka] ? 1 : 0) : neighbour_flag(s, na, cat, base + ka);
  const int b = nb == mb ? (mb->total_coeff[base + kb] ? 1 : 0) : neighbour_flag(s, nb, cat, base + kb);
  return cbf_ctx(s, cat, true, a, true, b);
}

template <class E>
void write_cbp(E& e, avcenc_mb_writer_state* s, bool chroma) {
  const avcenc_mb_record* mb = s->mb;
  const int cbp = mb->coded_block_pattern;
  // Luma: a neighbouring 8x8 block counts when it is available, not I_PCM and not coded.
  auto luma_term = [&](const avcenc_mb_record* n, int b8) {
    if (!n || (n->flags & AVCENC_MB_I_PCM)) return 0;
    if (n->flags & AVCENC_MB_SKIP) return 1;
    return (n->coded_block_pattern >> b8) & 1 ? 0 : 1;
  };
  for (int b8 = 0; b8 < 4; ++b8) {
    int ka, kb;
    const avcenc_mb_record* na = avcenc_nb_block(s, true, b8 & 1, b8 >> 1, 2, 16, &ka);
    const avcenc_mb_record* nb = avcenc_nb_block(s, false, b8 & 1, b8 >> 1, 2, 16, &kb);
    const int a = na == mb ? ((cbp >> ka) & 1 ? 0 : 1) : luma_term(na, ka);
    const int b = nb == mb ? ((cbp >> kb) & 1 ? 0 : 1) : luma_term(nb, kb);
    e.decision(t::CABAC_CBP_LUMA + a + 2 * b, (cbp >> b8) & 1);
  }
  if (!chroma) return;
  const int c = cbp >> 4;
  auto chroma_term = [&](const avcenc_mb_record* n, int at_least) {
    if (!n) return 0;
    if (n->flags & AVCENC_MB_I_PCM) return 1;
    if (n->flags & AVCENC_MB_SKIP) return 0;
    return (n->coded_block_pattern >> 4) >= at_least ? 1 : 0;
  };
  const avcenc_mb_record* na = avcenc_nb_mb(s, true);
  const avcenc_mb_record* nb = avcenc_nb_mb(s, false);
  e.decision(t::CABAC_CBP_CHROMA + chroma_term(na, 1) + 2 * chroma_term(nb, 1), c ? 1 : 0);
  if (c) e.decision(t::CABAC_CBP_CHROMA + 4 + chroma_term(na, 2) + 2 * chroma_term(nb, 2), c == 2 ? 1 : 0);
}


// The neighbouring 8x8 block left of (or above) block b: inside the macroblock, or in a
// neighbouring macroblock; null when missing or without coded motion (skipped, direct, intra).
const avcenc_mb_record* motion_neighbour(const avcenc_mb_writer_state* s, int b, bool left, int* nb) {
  const avcenc_mb_record* n = avcenc_nb_block(s, left, b & 1, b >> 1, 2, 16, nb);
  if (n == s->mb) return n;
  if (!n || (n->flags & (AVCENC_MB_SKIP | AVCENC_MB_DIRECT | AVCENC_MB_INTRA))) return nullptr;
  return n;
}
// MBAFF: a frame macroblock beside a field one counts the neighbour's reference indices
// halved (a field reference index is twice a frame one), and vertical vector differences
// scale by the field-frame relation.
bool cur_frame_nb_field(const avcenc_mb_writer_state* s, const avcenc_mb_record* n) {
  return s->mbaff && !(s->mb->flags & AVCENC_MB_FIELD) && (n->flags & AVCENC_MB_FIELD);
}
bool cur_field_nb_frame(const avcenc_mb_writer_state* s, const avcenc_mb_record* n) {
  return s->mbaff && (s->mb->flags & AVCENC_MB_FIELD) && !(n->flags & AVCENC_MB_FIELD);
}

// B-slice mb_type (the prefix only for intra types): bin 0 by the neighbours that are neither
// skipped nor B_Direct_16x16, bin 1 one context, bin 2 by bin 1, later bins one context.
template <class E>
void mb_type_b(E& e, avcenc_mb_writer_state* s) {
  const avcenc_mb_record* mb = s->mb;
  auto counts = [](const avcenc_mb_record* n) { return n && !(n->flags & (AVCENC_MB_SKIP | AVCENC_MB_DIRECT)) ? 1 : 0; };
  const int base = t::CABAC_MB_TYPE_B;
  const bool intra = is_intra(mb);
  const int type = intra ? -1 : mb->mb_type;
  e.decision(base + counts(avcenc_nb_mb(s, true)) + counts(avcenc_nb_mb(s, false)), type == 0 ? 0 : 1);
  if (type == 0) return;
  if (type == 1 || type == 2) {
    e.decision(base + 3, 0);
    e.decision(base + 5, static_cast<uint32_t>(type - 1));
    return;
  }
  e.decision(base + 3, 1);
  // Four bins after 1 1: types 3..10 as type - 3, the intra prefix 13, type 11 14, B_8x8 15;
  // types 12..21 take a fifth bin: (type + 4) in five bins.
  uint32_t bits;
  int count = 4;
  if (intra) {
    bits = 13;
  } else if (type <= 10) {
    bits = static_cast<uint32_t>(type - 3);
  } else if (type == 11) {
    bits = 14;
  } else if (type == 22) {
    bits = 15;
  } else {
    bits = static_cast<uint32_t>(type + 4);
    count = 5;
  }
  for (int k = count - 1; k >= 0; --k) e.decision(base + (k == count - 1 ? 4 : 5), (bits >> k) & 1);
  if (type == 22) {
    // sub_mb_type: B_L0_8x8 100, B_L1_8x8 101, B_Bi_8x8 11000.
    const int sb = t::CABAC_SUB_MB_TYPE_B;
    for (int b = 0; b < 4; ++b) {
      const int sub = avcenc_b_sub_mb_type(mb, b);
      e.decision(sb, 1);
      if (sub < 3) {
        e.decision(sb + 1, 0);
        e.decision(sb + 3, static_cast<uint32_t>(sub - 1));
      } else {
        e.decision(sb + 1, 1);
        e.decision(sb + 2, 0);
        e.decision(sb + 3, 0);
        e.decision(sb + 3, 0);
      }
    }
  }
}

// Reference indices of list 0, then of list 1, then the vector differences of both lists, of
// the partitions that use each list.
template <class E>
void write_motion(E& e, avcenc_mb_writer_state* s) {
  const avcenc_mb_record* mb = s->mb;
  int blocks[4];
  const int n = avcenc_partition_blocks(mb->partition, blocks);
  const int lists = s->slice_type == AVCENC_SLICE_B ? 2 : 1;
  for (int list = 0; list < lists; ++list) {
    if (avcenc_mb_refs(s, list) <= 1) continue;
    for (int i = 0; i < n; ++i) {
      const int b = blocks[i];
      if (mb->motion[list][b].ref < 0) continue;
      int inc = 0;
      for (int side = 0; side < 2; ++side) {
        int nb;
        const avcenc_mb_record* r = motion_neighbour(s, b, side == 0, &nb);
        if (r && r->motion[list][nb].ref > (cur_frame_nb_field(s, r) ? 1 : 0)) inc += side == 0 ? 1 : 2;
      }
      const uint32_t ref = static_cast<uint32_t>(mb->motion[list][b].ref);
      e.decision(t::CABAC_REF_IDX + inc, ref ? 1 : 0);
      for (uint32_t k = 1; k <= ref; ++k) e.decision(t::CABAC_REF_IDX + (k == 1 ? 4 : 5), k < ref ? 1 : 0);
    }
  }
  for (int list = 0; list < lists; ++list) {
    for (int i = 0; i < n; ++i) {
      const int b = blocks[i];
      if (mb->motion[list][b].ref < 0) continue;
      for (int comp = 0; comp < 2; ++comp) {
        const int base = comp ? t::CABAC_MVD_Y : t::CABAC_MVD_X;
        int sum = 0;
        for (int side = 0; side < 2; ++side) {
          int nb;
          const avcenc_mb_record* r = motion_neighbour(s, b, side == 0, &nb);
          if (r && r->motion[list][nb].ref >= 0) {
            int v = std::abs(r->mvd[list][nb][comp]);
            if (comp && cur_frame_nb_field(s, r)) v *= 2;
            if (comp && cur_field_nb_frame(s, r)) v /= 2;
            sum += v;
          }
        }
        const int32_t d = mb->mvd[list][b][comp];
        const uint32_t mag = static_cast<uint32_t>(d < 0 ? -d : d);
        e.decision(base + (sum < 3 ? 0 : sum > 32 ? 2 : 1), mag ? 1 : 0);
        if (!mag) continue;
        // Truncated unary prefix up to 9, then order-3 Exp-Golomb, then the sign.
        static constexpr int kInc[9] = {0, 3, 4, 5, 6, 6, 6, 6, 6};
        const uint32_t prefix = mag < 9 ? mag : 9;
        for (uint32_t k = 1; k < prefix; ++k) e.decision(base + kInc[k], 1);
        if (mag < 9) {
          e.decision(base + kInc[mag], 0);
          e.bypass(d < 0 ? 1 : 0);
        } else {
          exp_golomb_bypass(e, mag - 9, 3, d < 0 ? 1 : 0);  // with the sign
        }
      }
    }
  }
}

template <class E>
int32_t mb_write(E& e, avcenc_mb_writer_state* s) {
  avcenc_mb_record* mb = s->mb;
  const int64_t start = e.mark();
  const bool intra_mb = is_intra(s->mb);
  if (s->slice_type == AVCENC_SLICE_I && !intra_mb) return AVCENC_MB_BAD_RECORD;
  if (const int32_t bad = intra_mb ? avcenc_mb_check_intra(s) : avcenc_mb_check_inter(s)) return bad;
  if (const int32_t bad = avcenc_mb_check_pair(s)) return bad;
  const bool chroma = !avcenc_profile_is_high(s->sps->profile_idc) || s->sps->chroma_format_idc != 0;
  // end_of_slice_flag of the previous one (in MBAFF frames only after bottom macroblocks).
  if (s->mbs_written > 0 && !(s->mbaff && (mb->address & 1))) e.terminate(0);
  ++s->mbs_written;

  if (s->slice_type != AVCENC_SLICE_I) {
    // mb_skip_flag: neighbours count when available and not skipped (in MBAFF frames seen
    // with the inferred field flag while the pair has sent none).
    const int field = avcenc_mbaff_sends_field(s) ? (avcenc_mbaff_inferred_field(s) ? 1 : 0) : -1;
    const avcenc_mb_record* na = avcenc_nb_mb(s, true, field);
    const avcenc_mb_record* nb = avcenc_nb_mb(s, false, field);
    const int a = na && !(na->flags & AVCENC_MB_SKIP) ? 1 : 0;
    const int b = nb && !(nb->flags & AVCENC_MB_SKIP) ? 1 : 0;
    const bool skip = (mb->flags & AVCENC_MB_SKIP) != 0;
    e.decision((s->slice_type == AVCENC_SLICE_P ? t::CABAC_MB_SKIP_P : t::CABAC_MB_SKIP_B) + a + b, skip ? 1 : 0);
    if (skip) {
      avcenc_mb_qp_delta(s, false);
      std::fill(std::begin(mb->total_coeff), std::end(mb->total_coeff), 0);
      avcenc_mb_stats(s, E::bits(start, e.mark()), 0);
      return E::bits(start, e.mark());
    }
  }
  if (avcenc_mbaff_sends_field(s)) {
    // mb_field_decoding_flag: by the left and above pairs that are field pairs.
    const int a = s->pair_left[0] && (s->pair_left[0]->flags & AVCENC_MB_FIELD) ? 1 : 0;
    const int b = s->pair_up[0] && (s->pair_up[0]->flags & AVCENC_MB_FIELD) ? 1 : 0;
    e.decision(t::CABAC_MB_FIELD + a + b, (mb->flags & AVCENC_MB_FIELD) ? 1 : 0);
  }
  if (s->slice_type == AVCENC_SLICE_B) {
    mb_type_b(e, s);
    if (intra_mb) mb_type_intra(e, s, false);
  } else if (intra_mb) {
    if (s->slice_type == AVCENC_SLICE_P) e.decision(t::CABAC_MB_TYPE_P, 1);  // the intra prefix
    mb_type_intra(e, s, s->slice_type == AVCENC_SLICE_I);
  } else {
    // P_L0_16x16 000, P_L0_L0_16x8 011, P_L0_L0_8x16 010, P_8x8 001.
    const int type = mb->mb_type - 1;
    const uint32_t b1 = (type == 1 || type == 2) ? 1 : 0;
    const uint32_t b2 = (type == 1 || type == 3) ? 1 : 0;
    e.decision(t::CABAC_MB_TYPE_P, 0);
    e.decision(t::CABAC_MB_TYPE_P + 1, b1);
    e.decision(t::CABAC_MB_TYPE_P + (b1 ? 3 : 2), b2);
    if (type == 3) {
      for (int k = 0; k < 4; ++k) e.decision(t::CABAC_SUB_MB_TYPE_P, 1);  // P_L0_8x8
    }
  }
  if (mb->flags & AVCENC_MB_I_PCM) {
    avcenc_mb_qp_delta(s, false);
    const int64_t header = e.mark();
    const int samples = chroma ? 384 : 256;
    if (s->levels_end - s->levels < samples) return AVCENC_MB_BAD_LEVELS;
    uint8_t bytes[384];
    for (int i = 0; i < samples; ++i) bytes[i] = static_cast<uint8_t>(s->levels[i]);
    s->levels += samples;
    e.pcm(bytes, static_cast<uint32_t>(samples));
    for (int i = 0; i < AVCENC_BLOCK_SLOTS; ++i) mb->total_coeff[i] = 16;
    avcenc_mb_stats(s, E::bits(start, header), E::bits(header, e.mark()));
    return E::bits(start, e.mark());
  }

  const bool i16 = (mb->flags & AVCENC_MB_I_16X16) != 0;
  const bool inxn = (mb->flags & AVCENC_MB_I_NXN) != 0;
  const bool t8 = (mb->flags & AVCENC_MB_T8X8) != 0;
  if (inxn) {
    if (s->pps->transform_8x8_mode_flag) {
      const avcenc_mb_record* na = avcenc_nb_mb(s, true);
      const avcenc_mb_record* nb = avcenc_nb_mb(s, false);
      const int a = na && (na->flags & AVCENC_MB_T8X8) ? 1 : 0;
      const int b = nb && (nb->flags & AVCENC_MB_T8X8) ? 1 : 0;
      e.decision(t::CABAC_TRANSFORM_8X8 + a + b, t8 ? 1 : 0);
    }
    for (int b = 0; b < 16; b += t8 ? 4 : 1) {
      const int mode = mb->intra_modes[b][0], pred = mb->intra_modes[b][1];
      if (mode == pred) {
        e.decision(t::CABAC_PREV_INTRA_PRED_MODE, 1);
      } else {
        e.decision(t::CABAC_PREV_INTRA_PRED_MODE, 0);
        const int rem = mode - (mode > pred ? 1 : 0);
        for (int k = 0; k < 3; ++k) e.decision(t::CABAC_REM_INTRA_PRED_MODE, (rem >> k) & 1);
      }
    }
  }
  if (!intra_mb && !(mb->flags & AVCENC_MB_DIRECT)) write_motion(e, s);
  if (intra_mb && chroma) {
    // A neighbour counts when it is intra (not I_PCM) with a non-zero chroma mode.
    auto term = [](const avcenc_mb_record* n) {
      return n && is_intra(n) && !(n->flags & AVCENC_MB_I_PCM) && n->intra_chroma_pred_mode != 0 ? 1 : 0;
    };
    const int mode = mb->intra_chroma_pred_mode;
    e.decision(t::CABAC_INTRA_CHROMA_PRED_MODE + term(avcenc_nb_mb(s, true)) + term(avcenc_nb_mb(s, false)), mode ? 1 : 0);
    for (int k = 1; k <= mode && k < 3; ++k) e.decision(t::CABAC_INTRA_CHROMA_PRED_MODE + 3, k < mode ? 1 : 0);
  }
  const int cbp = mb->coded_block_pattern;
  if (!i16) write_cbp(e, s, chroma);
  if (!intra_mb && s->pps->transform_8x8_mode_flag && (cbp & 15)) {
    const avcenc_mb_record* na = avcenc_nb_mb(s, true);
    const avcenc_mb_record* nb = avcenc_nb_mb(s, false);
    const int a = na && (na->flags & AVCENC_MB_T8X8) ? 1 : 0;
    const int b = nb && (nb->flags & AVCENC_MB_T8X8) ? 1 : 0;
    e.decision(t::CABAC_TRANSFORM_8X8 + a + b, t8 ? 1 : 0);
  }
  const bool qp_sent = i16 || cbp != 0;
  const int prev_nonzero = s->last_qp_delta != 0 ? 1 : 0;
  const int32_t d = avcenc_mb_qp_delta(s, qp_sent);
  if (qp_sent) {
    // Unary of 2|d| - (d > 0): bin 0 by the previous macroblock's delta, bin 1 and the rest
    // one context each.
    const uint32_t v = d > 0 ? static_cast<uint32_t>(2 * d - 1) : static_cast<uint32_t>(-2 * d);
    e.decision(t::CABAC_MB_QP_DELTA + prev_nonzero, v ? 1 : 0);
    for (uint32_t k = 1; k <= v; ++k) e.decision(t::CABAC_MB_QP_DELTA + (k == 1 ? 2 : 3), k < v ? 1 : 0);
  }
  const int64_t header = e.mark();

  int32_t r = 0;
  if (i16) {
    r = residual_block(e, s, t::CABAC_CAT_LUMA_DC, 16, mb->total_coeff[AVCENC_BLK_LUMA_DC],
                                    luma_cbf_ctx(s, t::CABAC_CAT_LUMA_DC, 0));
    if (r < 0) return r;
  } else {
    mb->total_coeff[AVCENC_BLK_LUMA_DC] = 0;
  }
  for (int b8 = 0; b8 < 4; ++b8) {
    const bool coded = (cbp >> b8) & 1;
    if (coded && t8) {
      // One block of 64 levels; its count is the sum of the four 4x4 slots.
      int total = 0;
      for (int k = 0; k < 4; ++k) total += mb->total_coeff[avcenc_luma_raster(b8 * 4 + k)];
      if (total == 0) return AVCENC_MB_BAD_RECORD;  // a coded 8x8 block has no flag saying it is empty
      r = residual_block(e, s, t::CABAC_CAT_LUMA_8X8, 64, total, 0);
      if (r < 0) return r;
      continue;
    }
    for (int k = 0; k < 4; ++k) {
      const int raster = avcenc_luma_raster(b8 * 4 + k);
      if (!coded) {
        mb->total_coeff[raster] = 0;
        continue;
      }
      const int cat = i16 ? t::CABAC_CAT_LUMA_AC : t::CABAC_CAT_LUMA_4X4;
      r = residual_block(e, s, cat, i16 ? 15 : 16, mb->total_coeff[raster], luma_cbf_ctx(s, cat, raster));
      if (r < 0) return r;
    }
  }
  const int chroma_cbp = cbp >> 4;
  for (int comp = 0; comp < 2; ++comp) {
    uint8_t& count = mb->total_coeff[AVCENC_BLK_CB_DC + comp];
    if (!chroma || chroma_cbp < 1) {
      count = 0;
      continue;
    }
    r = residual_block(e, s, t::CABAC_CAT_CHROMA_DC, 4, count, chroma_cbf_ctx(s, t::CABAC_CAT_CHROMA_DC, comp, 0));
    if (r < 0) return r;
  }
  for (int comp = 0; comp < 2; ++comp) {
    for (int b = 0; b < 4; ++b) {
      uint8_t& count = mb->total_coeff[(comp ? AVCENC_BLK_CR_AC : AVCENC_BLK_CB_AC) + b];
      if (!chroma || chroma_cbp < 2) {
        count = 0;
        continue;
      }
      r = residual_block(e, s, t::CABAC_CAT_CHROMA_AC, 15, count, chroma_cbf_ctx(s, t::CABAC_CAT_CHROMA_AC, comp, b));
      if (r < 0) return r;
    }
  }
  avcenc_mb_stats(s, E::bits(start, header), E::bits(header, e.mark()));
  return E::bits(start, e.mark());
}

}  // namespace

int32_t avcenc_cabac_mb_write(avcenc_mb_writer_state* s) {
  CoderEngine e(s);
  const int32_t bits = mb_write(e, s);
  e.close();
  return bits;
}

int32_t avcenc_cabac_mb_bits(const avcenc_mb_writer_state* s, uint8_t* contexts_out) {
  avcenc_mb_record rec = *s->mb;
  avcenc_mb_writer_state copy = *s;
  copy.mb = &rec;
  CostEngine e{&copy};
  const int32_t bits = mb_write(e, &copy);
  if (contexts_out) std::copy(copy.contexts, copy.contexts + AVCENC_CABAC_CONTEXTS, contexts_out);
  return bits;
}

}  // namespace avcenc
