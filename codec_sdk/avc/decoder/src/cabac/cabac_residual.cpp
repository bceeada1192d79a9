// CABAC residual blocks: coded_block_flag, the significance map and the levels, with every
// Exp-Golomb suffix bounded by the largest level the standard allows.
#include "cabac_mb.h"

namespace zandu::avcdec {

namespace {

constexpr int kMaxCoeff[5] = {16, 15, 16, 4, 15};
constexpr int kStart[5] = {0, 1, 0, 0, 1};

// The context increments of the levels' two context sets as a state: states 0..3 while no
// level above 1 was read (3 for three or more ones), 4..7 for one, two, three, four or more
// levels above 1 (the ones before them no longer count).
constexpr uint8_t kFirstBinCtx[8] = {1, 2, 3, 4, 0, 0, 0, 0};
constexpr uint8_t kMoreBinsCtx[8] = {5, 5, 5, 5, 6, 7, 8, 9};
constexpr uint8_t kAfterOne[8] = {1, 2, 3, 3, 4, 5, 6, 7};
constexpr uint8_t kAfterMore[8] = {4, 4, 4, 4, 5, 6, 7, 7};

// Levels in reverse scan order over the significant positions pos[0..n-1]; false when a
// level is out of range. Inlined into the block readers, so that the engine stays in their
// registers (through a call it would be loaded and stored on every bin).
//
// Each step tops the engine up once for its first bin and its sign: the sign follows either that
// bin or a bin that topped up itself. Only a level with an Exp-Golomb suffix can reach the
// limit, so only that path checks it.
template <class Sink>
[[gnu::always_inline]] inline bool read_levels(avcdec_cabac_engine& e, uint8_t* abs_ctx, const uint8_t* pos, intptr_t n, const Sink& out) {
  uintptr_t state = 0;
  for (intptr_t i = n - 1; i >= 0; --i) {
    int32_t level;
    e.top_up();
    if (!e.decide(abs_ctx + kFirstBinCtx[state])) {
      level = 1;
      state = kAfterOne[state];
    } else {
      uint8_t* more = abs_ctx + kMoreBinsCtx[state];
      int prefix = 1;
      while (prefix < 14 && e.decision(more)) ++prefix;
      level = prefix + 1;
      state = kAfterMore[state];
      if (prefix == 14) {
        int k = 0;
        while (e.bypass()) {
          if (++k > 15) return false;
        }
        int32_t suffix = (1 << k) - 1;
        while (k--) suffix += e.bypass() << k;
        level += suffix;
        // A positive level stops one short of the negative limit.
        const int32_t negative = e.bypass_sign();
        if (level + 1 + negative > kCabacMaxLevel) return false;
        out.put(pos[i], (level ^ negative) - negative);
        continue;
      }
    }
    // The sign without a branch.
    const int32_t negative = e.bypass_sign();
    out.put(pos[i], (level ^ negative) - negative);
  }
  return true;
}

// Levels as they stand, in scan order.
struct raw_levels {
  int16_t* levels;
  void put(int pos, int32_t level) const { levels[pos] = int16_t(level); }
};

// One block of category Cat; the category and the frame/field choice are constants, so the
// block's context pointers, its length and its first position fold into the loop. Without
// Cbf the caller has read coded_block_flag as 1.
template <int Cat, bool Field, class Sink, bool Cbf = true>
[[gnu::noinline]] int read_block(avcdec_cabac_engine& eng, uint8_t* ctx, int cbf_inc, const Sink& levels) {
  avcdec_cabac_engine e = eng;
  if (Cbf && !e.decision(ctx + avc::CABAC_CODED_BLOCK_FLAG + avc::cabac_cat_offset_cbf[Cat] + cbf_inc)) {
    eng = e;
    return 0;
  }
  uint8_t* const sig =
      ctx + (Field ? avc::CABAC_SIGNIFICANT_FIELD : avc::CABAC_SIGNIFICANT_FRAME) + avc::cabac_cat_offset_sig[Cat];
  uint8_t* const last = ctx + (Field ? avc::CABAC_LAST_FIELD : avc::CABAC_LAST_FRAME) + avc::cabac_cat_offset_sig[Cat];
  constexpr int max = kMaxCoeff[Cat], start = kStart[Cat];
  uint8_t pos[16];
  intptr_t n = 0, i = 0;  // address-wide: they index
  // Each position's contexts are its own, so the next position's byte and the last flag's are
  // loaded, with their LPS words, before this position's bins branch: after a mispredicted bin
  // the next decision waits only on the range. (The byte after the last position lies inside
  // the context array.)
  uintptr_t s = sig[0];
  uint64_t w = kAvcdecCabac.lps[s];
  for (; i < max - 1; ++i) {
    const uintptr_t s_last = last[i], s_next = sig[i + 1];
    const uint64_t w_last = kAvcdecCabac.lps[s_last], w_next = kAvcdecCabac.lps[s_next];
    asm("" : : "r"(w_last), "r"(w_next));  // issued here, not after the branches
    e.top_up();  // for both flags
    if (e.decide_loaded(sig + i, s, w)) {
      pos[n++] = uint8_t(start + i);
      if (e.decide_loaded(last + i, s_last, w_last)) break;
    }
    s = s_next;
    w = w_next;
  }
  if (i == max - 1) pos[n++] = uint8_t(start + i);  // no last flag: the final position is significant
  const bool ok = read_levels(e, ctx + avc::CABAC_ABS_LEVEL + avc::cabac_cat_offset_abs[Cat], pos, n, levels);
  eng = e;
  return ok ? int(n) : -1;
}

// The 8x8 significance increments with a 64th entry, so that the reader loads the position
// after 63 (never decided) without a test.
struct sig8x8_inc {
  uint8_t inc[64];
};
constexpr sig8x8_inc padded(const uint8_t (&t)[63]) {
  sig8x8_inc p{};
  for (int i = 0; i < 63; ++i) p.inc[i] = t[i];
  return p;
}
constexpr sig8x8_inc kSig8x8Frame = padded(avc::cabac_sig_8x8_frame);
constexpr sig8x8_inc kSig8x8Field = padded(avc::cabac_sig_8x8_field);

template <bool Field, class Sink>
[[gnu::noinline]] int read_8x8(avcdec_cabac_engine& eng, uint8_t* ctx, const Sink& levels) {
  avcdec_cabac_engine e = eng;
  uint8_t* const sig = ctx + (Field ? avc::CABAC_SIGNIFICANT_8X8_FIELD : avc::CABAC_SIGNIFICANT_8X8_FRAME);
  uint8_t* const last = ctx + (Field ? avc::CABAC_LAST_8X8_FIELD : avc::CABAC_LAST_8X8_FRAME);
  const uint8_t* const sig_inc = Field ? kSig8x8Field.inc : kSig8x8Frame.inc;
  uint8_t pos[64];
  intptr_t n = 0, i = 0;
  // As in read_block, the next position's context byte and the last flag's are loaded with
  // their words before this position's bins branch; where the next position shares this one's
  // significance context, its byte is read again after this decision changed it. (The last
  // flag's byte is loaded after the previous position's last flag, so it is never stale.)
  uintptr_t s = sig[sig_inc[0]];
  uint64_t w = kAvcdecCabac.lps[s];
  for (; i < 63; ++i) {
    const uintptr_t s_last = last[avc::cabac_last_8x8[i]], s_next = sig[sig_inc[i + 1]];
    const uint64_t w_last = kAvcdecCabac.lps[s_last], w_next = kAvcdecCabac.lps[s_next];
    asm("" : : "r"(w_last), "r"(w_next));  // issued here, not after the branches
    e.top_up();  // for both flags
    if (e.decide_loaded(sig + sig_inc[i], s, w)) {
      pos[n++] = uint8_t(i);
      if (e.decide_loaded(last + avc::cabac_last_8x8[i], s_last, w_last)) break;
    }
    if (sig_inc[i + 1] == sig_inc[i]) {
      s = sig[sig_inc[i]];
      w = kAvcdecCabac.lps[s];
    } else {
      s = s_next;
      w = w_next;
    }
  }
  if (i == 63) pos[n++] = 63;
  const bool ok = read_levels(e, ctx + avc::CABAC_ABS_LEVEL_8X8, pos, n, levels);
  eng = e;
  return ok ? int(n) : -1;
}

template <int Cat, class Sink>
int block_of(avcdec_cabac_engine& e, uint8_t* ctx, int cbf_inc, bool field, const Sink& levels) {
  return field ? read_block<Cat, true>(e, ctx, cbf_inc, levels) : read_block<Cat, false>(e, ctx, cbf_inc, levels);
}

template <class Sink>
int block_by_category(avcdec_cabac_engine& e, uint8_t* ctx, int cat, int cbf_inc, bool field, const Sink& levels) {
  switch (cat) {
    case avc::CABAC_CAT_LUMA_DC: return block_of<avc::CABAC_CAT_LUMA_DC>(e, ctx, cbf_inc, field, levels);
    case avc::CABAC_CAT_LUMA_AC: return block_of<avc::CABAC_CAT_LUMA_AC>(e, ctx, cbf_inc, field, levels);
    case avc::CABAC_CAT_LUMA_4X4: return block_of<avc::CABAC_CAT_LUMA_4X4>(e, ctx, cbf_inc, field, levels);
    case avc::CABAC_CAT_CHROMA_DC: return block_of<avc::CABAC_CAT_CHROMA_DC>(e, ctx, cbf_inc, field, levels);
    default: return block_of<avc::CABAC_CAT_CHROMA_AC>(e, ctx, cbf_inc, field, levels);
  }
}

}  // namespace

int avcdec_cabac_residual_block(avcdec_cabac_engine& e, uint8_t* ctx, int cat, int cbf_inc, bool field,
                                int16_t* levels) {
  return block_by_category(e, ctx, cat, cbf_inc, field, raw_levels{levels});
}
int avcdec_cabac_residual_8x8(avcdec_cabac_engine& e, uint8_t* ctx, bool field, int16_t* levels) {
  return field ? read_8x8<true>(e, ctx, raw_levels{levels}) : read_8x8<false>(e, ctx, raw_levels{levels});
}
int avcdec_cabac_residual_coded(avcdec_cabac_engine& e, uint8_t* ctx, int cat, bool field,
                                const avcdec_coef_target& target) {
  using T = avcdec_coef_target;
  switch (cat) {
    case avc::CABAC_CAT_LUMA_AC:
      return field ? read_block<avc::CABAC_CAT_LUMA_AC, true, T, false>(e, ctx, 0, target)
                   : read_block<avc::CABAC_CAT_LUMA_AC, false, T, false>(e, ctx, 0, target);
    case avc::CABAC_CAT_LUMA_4X4:
      return field ? read_block<avc::CABAC_CAT_LUMA_4X4, true, T, false>(e, ctx, 0, target)
                   : read_block<avc::CABAC_CAT_LUMA_4X4, false, T, false>(e, ctx, 0, target);
    default:
      return field ? read_block<avc::CABAC_CAT_CHROMA_AC, true, T, false>(e, ctx, 0, target)
                   : read_block<avc::CABAC_CAT_CHROMA_AC, false, T, false>(e, ctx, 0, target);
  }
}
int avcdec_cabac_residual_8x8_scaled(avcdec_cabac_engine& e, uint8_t* ctx, bool field, const avcdec_coef_target& target) {
  return field ? read_8x8<true>(e, ctx, target) : read_8x8<false>(e, ctx, target);
}

}  // namespace zandu::avcdec
