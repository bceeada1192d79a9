#include <algorithm>
#include <iterator>
#include <bit>

#include "avc_cavlc_tables.h"
#include "syntax/mb_writer.h"
#include "syntax/slice_header.h"

namespace avcenc {

namespace {

namespace t = zandu::avc;

bool high_profile(const avcenc_mb_writer_state* s) { return avcenc_profile_is_high(s->sps->profile_idc); }

// Total coefficients of a neighbouring block for nC: an I_PCM macroblock counts 16.
int neighbour_count(const avcenc_mb_record* n, int slot) {
  if (n->flags & AVCENC_MB_I_PCM) return 16;
  if (n->flags & AVCENC_MB_SKIP) return 0;
  return n->total_coeff[slot];
}

int combine_nc(bool has_a, int na, bool has_b, int nb) {
  if (has_a && has_b) return (na + nb + 1) >> 1;
  if (has_a) return na;
  if (has_b) return nb;
  return 0;
}

}  // namespace

// nC of the luma 4x4 block at raster index `raster` of the current macroblock.
int avcenc_cavlc_nc_luma(const avcenc_mb_writer_state* s, int raster) {
  const int x = raster & 3, y = raster >> 2;
  int ka, kb;
  const avcenc_mb_record* a = avcenc_nb_block(s, true, x, y, 4, 16, &ka);
  const avcenc_mb_record* b = avcenc_nb_block(s, false, x, y, 4, 16, &kb);
  return combine_nc(a != nullptr, a ? neighbour_count(a, ka) : 0, b != nullptr, b ? neighbour_count(b, kb) : 0);
}

// nC of chroma AC block `blk` (raster 0..3) of component `comp` (0 Cb, 1 Cr).
int avcenc_cavlc_nc_chroma(const avcenc_mb_writer_state* s, int blk, int comp) {
  const int base = comp ? AVCENC_BLK_CR_AC : AVCENC_BLK_CB_AC;
  const int x = blk & 1, y = blk >> 1;
  int ka, kb;
  const avcenc_mb_record* a = avcenc_nb_block(s, true, x, y, 2, 8, &ka);
  const avcenc_mb_record* b = avcenc_nb_block(s, false, x, y, 2, 8, &kb);
  return combine_nc(a != nullptr, a ? neighbour_count(a, base + ka) : 0, b != nullptr, b ? neighbour_count(b, base + kb) : 0);
}

namespace {

// Where the syntax goes: the slice's bit writer, or a counter of the bits it would take.
struct WriterSink {
  avcenc_bitwriter* w;
  void put(int n, uint64_t v) { avcenc_put_bits(n, w, v); }
  void ue(uint32_t v) { avcenc_write_ue(v, w); }
  void se(int32_t v) { avcenc_write_se(v, w); }
  uint64_t pos() const { return avcenc_bitwriter_pos(w); }
  void align() {
    if (w->free_bits % 8) avcenc_put_bits(w->free_bits % 8, w, 0);
  }
};

struct CountSink {
  uint64_t base;  // the real writer's position, so that PCM alignment counts as it would
  uint64_t bits = 0;
  void put(int n, uint64_t) { bits += static_cast<uint64_t>(n); }
  void ue(uint32_t v) { bits += 2 * std::bit_width(static_cast<uint64_t>(v) + 1) - 1; }
  void se(int32_t v) {
    const int64_t x = v;
    ue64(static_cast<uint64_t>(x > 0 ? 2 * x - 1 : -2 * x));
  }
  void ue64(uint64_t v) { bits += 2 * std::bit_width(v + 1) - 1; }
  uint64_t pos() const { return base + bits; }
  void align() { bits += (8 - pos() % 8) % 8; }
};

// One level with suffixLength k (0..6) of levelCode `code`; false when the code would need a
// level_prefix above 15 outside the High profiles.
template <class Sink>
bool write_level(Sink& out, uint32_t code, int k, bool high) {
  if (k == 0) {
    if (code < 14) {
      out.put(static_cast<int>(code) + 1, 1);
      return true;
    }
    if (code < 30) {
      out.put(15, 1);
      out.put(4, code - 14);
      return true;
    }
  } else if (code < (15u << k)) {
    out.put(static_cast<int>(code >> k) + 1, 1);
    out.put(k, code & ((1u << k) - 1));
    return true;
  }
  // level_prefix 15 with a 12-bit suffix, or the escapes 16 and up of the High profiles:
  // prefix p carries levelCode - base - ((1 << (p - 3)) - 4096) in p - 3 bits.
  const uint32_t base = k == 0 ? 30 : (15u << k);
  const uint32_t v = code - base;
  if (v < 4096) {
    out.put(16, 1);
    out.put(12, v);
    return true;
  }
  if (!high) return false;
  for (int p = 16; p <= 28; ++p) {
    const uint32_t offset = (1u << (p - 3)) - 4096;
    if (v - offset < (1u << (p - 3))) {
      out.put(p + 1, 1);
      out.put(p - 3, v - offset);
      return true;
    }
  }
  return false;
}

// A residual block of `max_coeff` coefficients (16, 15 or 4 for chroma DC) with `total`
// non-zero levels; nc -1 selects the chroma DC tables. Answers 0, AVCENC_MB_UNWRITABLE for
// levels the profile's codes cannot carry, or AVCENC_MB_BAD_LEVELS for a stream that ends early.
template <class Sink>
int32_t residual_block(Sink& out, avcenc_mb_writer_state* s, int max_coeff, int total, int nc) {
  const bool chroma_dc = nc < 0;
  if (total == 0) {
    if (chroma_dc) {
      out.put(t::chroma_dc_coeff_token_len[0][0], t::chroma_dc_coeff_token_code[0][0]);
    } else if (t::coeff_token_class(nc) == 3) {
      out.put(6, t::coeff_token_flc(0, 0));
    } else {
      const int c = t::coeff_token_class(nc);
      out.put(t::coeff_token_len[c][0][0], t::coeff_token_code[c][0][0]);
    }
    return 0;
  }
  if (total > max_coeff) return AVCENC_MB_BAD_LEVELS;
  // Walk the stream: the non-zero levels from the highest frequency down and the zeros
  // before each of them.
  int32_t level[16];
  int run[16];
  int seen = 0, zeros = 0, pending = 0, n = 0;
  const int16_t* p = s->levels;
  while (seen < total) {
    if (p >= s->levels_end || n >= max_coeff) return AVCENC_MB_BAD_LEVELS;
    const int16_t v = *p++;
    ++n;
    if (v == 0) {
      ++zeros;
      ++pending;
      continue;
    }
    level[seen] = v;
    run[seen] = pending;
    pending = 0;
    ++seen;
  }
  s->levels = p;
  // Reverse into high-to-low order. run_hl[i] is the run of zeros below coefficient i.
  int32_t lv[16];
  int rn[16];
  for (int i = 0; i < total; ++i) {
    lv[i] = level[total - 1 - i];
    rn[i] = run[total - 1 - i];
  }
  int trailing = 0;
  while (trailing < total && trailing < 3 && (lv[trailing] == 1 || lv[trailing] == -1)) ++trailing;

  if (chroma_dc) {
    out.put(t::chroma_dc_coeff_token_len[total][trailing], t::chroma_dc_coeff_token_code[total][trailing]);
  } else {
    const int c = t::coeff_token_class(nc);
    if (c == 3) {
      out.put(6, t::coeff_token_flc(total, trailing));
    } else {
      out.put(t::coeff_token_len[c][total][trailing], t::coeff_token_code[c][total][trailing]);
    }
  }
  if (trailing) {
    uint32_t signs = 0;
    for (int i = 0; i < trailing; ++i) signs = (signs << 1) | (lv[i] < 0 ? 1u : 0u);
    out.put(trailing, signs);
  }
  int k = (total > 10 && trailing < 3) ? 1 : 0;
  const bool high = high_profile(s);
  for (int i = trailing; i < total; ++i) {
    const int64_t v = lv[i];
    const int64_t mag = v < 0 ? -v : v;
    int64_t code = 2 * (mag - 1) + (v < 0 ? 1 : 0);
    if (i == trailing && trailing < 3) code -= 2;
    if (!write_level(out, static_cast<uint32_t>(code), k, high)) return AVCENC_MB_UNWRITABLE;
    if (k == 0) k = 1;
    if (mag > (3 << (k - 1)) && k < 6) ++k;
  }
  if (total < max_coeff) {
    if (chroma_dc) {
      out.put(t::chroma_dc_total_zeros_len[total - 1][zeros], t::chroma_dc_total_zeros_code[total - 1][zeros]);
    } else {
      out.put(t::total_zeros_len[total - 1][zeros], t::total_zeros_code[total - 1][zeros]);
    }
  }
  int left = zeros;
  for (int i = 0; i < total - 1 && left > 0; ++i) {
    const int zl = left < 7 ? left : 7;
    out.put(t::run_before_len[zl - 1][rn[i]], t::run_before_code[zl - 1][rn[i]]);
    left -= rn[i];
  }
  return 0;
}

template <class Sink>
int32_t mb_write(Sink& out, avcenc_mb_writer_state* s) {
  avcenc_mb_record* mb = s->mb;
  const bool is_intra = (s->mb->flags & AVCENC_MB_INTRA) != 0;
  if (s->slice_type == AVCENC_SLICE_I && !is_intra) return AVCENC_MB_BAD_RECORD;
  if (const int32_t bad = is_intra ? avcenc_mb_check_intra(s) : avcenc_mb_check_inter(s)) return bad;
  if (const int32_t bad = avcenc_mb_check_pair(s)) return bad;
  const uint64_t start = out.pos();
  const bool chroma = !avcenc_profile_is_high(s->sps->profile_idc) || s->sps->chroma_format_idc != 0;
  ++s->mbs_written;

  if (mb->flags & AVCENC_MB_SKIP) {
    // Only the run grows; it goes out before the next coded macroblock or at the slice end.
    ++s->skip_run;
    avcenc_mb_qp_delta(s, false);
    std::fill(std::begin(mb->total_coeff), std::end(mb->total_coeff), 0);
    avcenc_mb_stats(s, 0, 0);
    return 0;
  }
  if (s->slice_type != AVCENC_SLICE_I) {
    out.ue(static_cast<uint32_t>(s->skip_run));
    s->skip_run = 0;
  }
  if (avcenc_mbaff_sends_field(s)) out.put(1, (mb->flags & AVCENC_MB_FIELD) ? 1 : 0);

  if (mb->flags & AVCENC_MB_I_PCM) {
    out.ue(mb->mb_type - (s->slice_type == 0 ? 1u : 0u));
    avcenc_mb_qp_delta(s, false);
    const uint64_t header = out.pos() - start;
    const int samples = chroma ? 384 : 256;
    if (s->levels_end - s->levels < samples) return AVCENC_MB_BAD_LEVELS;
    out.align();
    for (int i = 0; i < samples; ++i) out.put(8, static_cast<uint8_t>(s->levels[i]));
    s->levels += samples;
    for (int i = 0; i < 16; ++i) mb->total_coeff[i] = 16;
    const uint64_t bits = out.pos() - start;
    avcenc_mb_stats(s, static_cast<int64_t>(header), static_cast<int64_t>(bits - header));
    return static_cast<int32_t>(bits);
  }

  const bool i16 = (mb->flags & AVCENC_MB_I_16X16) != 0;
  const bool inxn = (mb->flags & AVCENC_MB_I_NXN) != 0;
  // mb_type: I-slice values; intra types in P and B slices follow the inter types.
  uint32_t type = mb->mb_type;
  if (s->slice_type == 0) type -= 1;
  out.ue(type);
  if (inxn) {
    const bool t8 = (mb->flags & AVCENC_MB_T8X8) != 0;
    if (s->pps->transform_8x8_mode_flag) out.put(1, t8 ? 1 : 0);
    for (int b = 0; b < 16; b += t8 ? 4 : 1) {
      const int mode = mb->intra_modes[b][0], pred = mb->intra_modes[b][1];
      if (mode == pred) {
        out.put(1, 1);
      } else {
        out.put(4, static_cast<uint32_t>(mode - (mode > pred ? 1 : 0)));
      }
    }
  }
  if (is_intra && chroma) out.ue(mb->intra_chroma_pred_mode);
  const bool b_slice = s->slice_type == AVCENC_SLICE_B;
  if (!is_intra && !(mb->flags & AVCENC_MB_DIRECT)) {
    if (mb->flags & AVCENC_MB_INTER_8X8) {
      // P_L0_8x8, or the B type of the lists each block uses.
      for (int b = 0; b < 4; ++b) out.ue(b_slice ? static_cast<uint32_t>(avcenc_b_sub_mb_type(mb, b)) : 0u);
    }
    int blocks[4];
    const int n = avcenc_partition_blocks(mb->partition, blocks);
    for (int list = 0; list < (b_slice ? 2 : 1); ++list) {
      const int refs = avcenc_mb_refs(s, list);
      if (refs <= 1) continue;
      for (int i = 0; i < n; ++i) {
        const int ref = mb->motion[list][blocks[i]].ref;
        if (ref < 0) continue;
        if (refs == 2) {
          out.put(1, static_cast<uint64_t>(1 - ref));
        } else {
          out.ue(static_cast<uint32_t>(ref));
        }
      }
    }
    for (int list = 0; list < (b_slice ? 2 : 1); ++list) {
      for (int i = 0; i < n; ++i) {
        if (mb->motion[list][blocks[i]].ref < 0) continue;
        out.se(mb->mvd[list][blocks[i]][0]);
        out.se(mb->mvd[list][blocks[i]][1]);
      }
    }
  }
  const int cbp = mb->coded_block_pattern;
  if (!i16) {
    const uint32_t code = chroma ? (inxn ? t::code_of_cbp_intra.code[cbp] : t::code_of_cbp_inter.code[cbp])
                                 : (inxn ? t::code_of_cbp_intra_mono.code[cbp & 15] : t::code_of_cbp_inter_mono.code[cbp & 15]);
    out.ue(code);
  }
  if (!is_intra && s->pps->transform_8x8_mode_flag && (cbp & 15)) {
    out.put(1, (mb->flags & AVCENC_MB_T8X8) ? 1 : 0);
  }
  const bool qp_sent = i16 || cbp != 0;
  const int32_t d = avcenc_mb_qp_delta(s, qp_sent);
  if (qp_sent) out.se(d);
  const uint64_t header = out.pos() - start;

  // Luma.
  int32_t r = 0;
  if (i16) {
    r = residual_block(out, s, 16, mb->total_coeff[AVCENC_BLK_LUMA_DC], avcenc_cavlc_nc_luma(s, 0));
    if (r < 0) return r;
  } else {
    mb->total_coeff[AVCENC_BLK_LUMA_DC] = 0;
  }
  for (int b8 = 0; b8 < 4; ++b8) {
    for (int k = 0; k < 4; ++k) {
      const int raster = avcenc_luma_raster(b8 * 4 + k);
      if (!(cbp & (1 << b8))) {
        mb->total_coeff[raster] = 0;
        continue;
      }
      r = residual_block(out, s, i16 ? 15 : 16, mb->total_coeff[raster], avcenc_cavlc_nc_luma(s, raster));
      if (r < 0) return r;
    }
  }
  // Chroma (4:2:0): both DC blocks, then the AC blocks of Cb and of Cr.
  const int chroma_cbp = cbp >> 4;
  for (int c = 0; c < 2; ++c) {
    if (!chroma || chroma_cbp < 1) {
      mb->total_coeff[AVCENC_BLK_CB_DC + c] = 0;
      continue;
    }
    r = residual_block(out, s, 4, mb->total_coeff[AVCENC_BLK_CB_DC + c], -1);
    if (r < 0) return r;
  }
  for (int c = 0; c < 2; ++c) {
    for (int b = 0; b < 4; ++b) {
      uint8_t& count = mb->total_coeff[(c ? AVCENC_BLK_CR_AC : AVCENC_BLK_CB_AC) + b];
      if (!chroma || chroma_cbp < 2) {
        count = 0;
        continue;
      }
      r = residual_block(out, s, 15, count, avcenc_cavlc_nc_chroma(s, b, c));
      if (r < 0) return r;
    }
  }
  const uint64_t bits = out.pos() - start;
  avcenc_mb_stats(s, static_cast<int64_t>(header), static_cast<int64_t>(bits - header));
  return static_cast<int32_t>(bits);
}

}  // namespace

int32_t avcenc_cavlc_residual_block(avcenc_mb_writer_state* s, int max_coeff, int total, int nc) {
  WriterSink out{s->writer};
  return residual_block(out, s, max_coeff, total, nc);
}

int32_t avcenc_cavlc_mb_write(avcenc_mb_writer_state* s) {
  WriterSink out{s->writer};
  return mb_write(out, s);
}

int32_t avcenc_cavlc_mb_bits(const avcenc_mb_writer_state* s) {
  // The writer's own walk over copies of the record and the state, into a counter.
  avcenc_mb_record rec = *s->mb;
  avcenc_mb_writer_state copy = *s;
  copy.mb = &rec;
  CountSink out{avcenc_bitwriter_pos(s->writer)};
  return mb_write(out, &copy);
}

}  // namespace avcenc
