#include "slice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoder.h"
#include "headers.h"
#include "quant_tables.h"
#include "mpeg_video_tables.h"
#include "recon.h"
#include "status.h"
#include "vlc_tables.h"

namespace {

using vlc = venc_vlc;

// Largest level a run's row holds: 40 for run 0, at most 18 otherwise.
constexpr int kMaxLevel = 41;
struct rl_table {
  vlc code[32][kMaxLevel];  // len 0: no code (escape)
};

template <size_t N>
rl_table build_table(const venc_vlc_run_level (&entries)[N]) {
  rl_table t{};
  for (const venc_vlc_run_level& e : entries) t.code[e.run][e.level] = {e.code, e.len};
  for (const venc_vlc_run_level& e : venc_vlc_coefficients_long) t.code[e.run][e.level] = {e.code, e.len};
  return t;
}

const rl_table& table0() {
  static const rl_table t = build_table(venc_vlc_coefficients_zero);
  return t;
}
const rl_table& table1() {
  static const rl_table t = build_table(venc_vlc_coefficients_one);
  return t;
}

inline void put(venc_direct_writer* w, uint32_t v, int32_t n) { venc_direct_put(w, v, n); }

// One (run, level) pair: its table code with the sign, or the escape with its run and
// level, written as one code.
inline void put_run_level(venc_direct_writer* w, const rl_table& t, bool mpeg2, int32_t run, int32_t level) {
  const int32_t mag = level < 0 ? -level : level;
  if (run < 32 && mag < kMaxLevel) {
    const vlc c = t.code[run][mag];
    if (c.len != 0) {
      put(w, (static_cast<uint32_t>(c.code) << 1) | (level < 0 ? 1u : 0u), c.len + 1);
      return;
    }
  }
  const uint32_t escape = (static_cast<uint32_t>(venc_vlc_coefficient_escape.code) << 6) | static_cast<uint32_t>(run);
  const int32_t escape_len = venc_vlc_coefficient_escape.len + 6;
  if (mpeg2) {
    put(w, (escape << 12) | (static_cast<uint32_t>(level) & 0xFFF), escape_len + 12);
  } else if (level >= -127 && level <= 127) {
    put(w, (escape << 8) | (static_cast<uint32_t>(level) & 0xFF), escape_len + 8);
  } else if (level > 0) {
    put(w, (escape << 16) | static_cast<uint32_t>(level), escape_len + 16);
  } else {
    put(w, (escape << 16) | (0x8000u + static_cast<uint32_t>(level + 256)), escape_len + 16);
  }
}

void put_dc(venc_direct_writer* w, int32_t diff, int32_t component) {
  const int32_t mag = diff < 0 ? -diff : diff;
  int32_t size = 0;
  while ((mag >> size) != 0) ++size;
  const vlc c = component == 0 ? venc_vlc_dc_size_luma[size] : venc_vlc_dc_size_chroma[size];
  put(w, c.code, c.len);
  if (size > 0) put(w, static_cast<uint32_t>(diff < 0 ? diff + (1 << size) - 1 : diff), size);
}

// The run and level codes of the block's coefficients from scan position `from` on: the
// coded positions are found first as a mask in scan order, so the walk visits only them.
// The scan position of every block position, for the two scans.
struct inverse_scan {
  uint8_t position[64];
  explicit inverse_scan(const uint8_t (&scan)[64]) {
    for (int i = 0; i < 64; ++i) position[scan[i]] = static_cast<uint8_t>(i);
  }
};
const uint8_t* inverse_of(const uint8_t* scan) {
  static const inverse_scan zigzag(venc_scan_zigzag), alternate(venc_scan_alternate);
  if (scan == venc_scan_zigzag) return zigzag.position;
  if (scan == venc_scan_alternate) return alternate.position;
  return nullptr;
}

// Bit i set where block[i] is not zero. With SSE2 (every x86-64 processor): sixteen
// coefficients per step, packed to bytes with saturation (which keeps every non-zero value
// non-zero), compared with zero and gathered by the byte mask. Otherwise four coefficients per
// 64-bit word, each lane's top bit set when the lane is not zero, the four bits gathered by one
// multiplication.
uint64_t nonzero_mask(const int16_t* block) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k + 8));
    const uint32_t z = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packs_epi16(a, b), zero)));
    zeros |= static_cast<uint64_t>(z) << (16 * k);
  }
  return ~zeros;
#else
  constexpr uint64_t kLow = 0x7FFF7FFF7FFF7FFFull, kTop = 0x8000800080008000ull;
  constexpr uint64_t kGather = (uint64_t{1} << 45) | (uint64_t{1} << 30) | (uint64_t{1} << 15) | 1u;
  uint64_t mask = 0;
  for (int k = 0; k < 16; ++k) {
    uint64_t v;
    std::memcpy(&v, block + 4 * k, sizeof v);
    const uint64_t top = (((v & kLow) + kLow) | v) & kTop;
    mask |= (((top >> 15) * kGather) >> 45 & 0xF) << (4 * k);
  }
  return mask;
#endif
}

// Bit i set where the coefficient at scan position i is not zero.
uint64_t coded_positions(const int16_t* block, const uint8_t* scan) {
  uint64_t coded = 0;
  if (const uint8_t* inverse = inverse_of(scan)) {
    for (uint64_t raster = nonzero_mask(block); raster != 0; raster &= raster - 1)
      coded |= uint64_t{1} << inverse[__builtin_ctzll(raster)];
    return coded;
  }
  for (int i = 0; i < 64; ++i) coded |= static_cast<uint64_t>(block[scan[i]] != 0) << i;
  return coded;
}

template <bool kMpeg2>
void put_coefficients(venc_direct_writer* w, const rl_table& t, const int16_t* block, const uint8_t* scan,
                      int from) {
  uint64_t coded = coded_positions(block, scan) & (~uint64_t{0} << from);
  int32_t next = from;  // scan position after the last coded one
  while (coded != 0) {
    const int32_t i = __builtin_ctzll(coded);
    coded &= coded - 1;
    put_run_level(w, t, kMpeg2, i - next, block[scan[i]]);
    next = i + 1;
  }
}

template <bool kMpeg2, bool kTableOne>
void code_intra(const venc_encoder* e, const int16_t* block, venc_direct_writer* w, int32_t dc_difference,
                int32_t component) {
  const uint8_t* scan = e->coding.scan;
  const rl_table& t = kTableOne ? table1() : table0();
  put_dc(w, dc_difference, component);
  put_coefficients<kMpeg2>(w, t, block, scan, 1);
  const vlc end = kTableOne ? venc_vlc_end_of_block_one : venc_vlc_end_of_block_zero;
  put(w, end.code, end.len);
}

template <bool kMpeg2>
void code_nonintra(const venc_encoder* e, const int16_t* block, venc_direct_writer* w) {
  const uint8_t* scan = e->coding.scan;
  int from = 0;
  const int32_t first = block[scan[0]];
  if (first == 1 || first == -1) {
    const vlc one = venc_vlc_first_coefficient_one;
    put(w, (static_cast<uint32_t>(one.code) << 1) | (first < 0 ? 1u : 0u), one.len + 1);
    from = 1;
  }
  put_coefficients<kMpeg2>(w, table0(), block, scan, from);
  put(w, venc_vlc_end_of_block_zero.code, venc_vlc_end_of_block_zero.len);
}

}  // namespace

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

int32_t venc_quantiser_code(int32_t q_scale_type, int32_t q) {
  // The forward quantiser's own map, so that the code sent is the scale the levels used.
  return q_scale_type ? nonlinear_quant_code(q) : q >> 1;
}

int32_t venc_legal_quantiser_below(int32_t q_scale_type, int32_t q) {
  if (q_scale_type) {
    // The largest non-linear scale not above q (1 at least).
    int32_t code = nonlinear_quant_code(q < 1 ? 1 : q);
    if (zandu::mpgv::non_linear_quantiser_scale[code] > q && code > 1) --code;
    return zandu::mpgv::non_linear_quantiser_scale[code];
  }
  q &= ~1;
  return q < 2 ? 2 : q;
}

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

void put_motion_component(venc_direct_writer* w, int32_t delta, int32_t f_code) {
  const int32_t r_size = f_code - 1;
  const int32_t f = 1 << r_size;
  const int32_t range = 32 * f;
  // Differences wrap into -16f .. 16f - 1.
  if (delta < -16 * f) delta += range;
  else if (delta > 16 * f - 1) delta -= range;
  if (delta == 0) {
    put(w, venc_vlc_motion_code[0].code, venc_vlc_motion_code[0].len);
    return;
  }
  const int32_t a = (delta < 0 ? -delta : delta) - 1;
  const int32_t motion_code = (a >> r_size) + 1;
  const vlc c = venc_vlc_motion_code[motion_code];
  put(w, (static_cast<uint32_t>(c.code) << 1) | (delta < 0 ? 1u : 0u), c.len + 1);
  if (r_size > 0) put(w, static_cast<uint32_t>(a & (f - 1)), r_size);
}

void put_dmvector(venc_direct_writer* w, int32_t d) {
  if (d == 0) put(w, 0, 1);
  else put(w, d > 0 ? 2u : 3u, 2);
}

// macroblock_type codes of P and B pictures by type flags (length 0: no code).
struct mb_type_codes {
  vlc code[2][32];
};
constexpr mb_type_codes build_type_codes() {
  mb_type_codes t{};
  for (const venc_vlc_mb_type& e : venc_vlc_mb_type_p) t.code[0][e.flags] = e.code;
  for (const venc_vlc_mb_type& e : venc_vlc_mb_type_b) t.code[1][e.flags] = e.code;
  return t;
}
constexpr mb_type_codes kTypeCodes = build_type_codes();

vlc macroblock_type_code(int32_t picture_type, uint32_t flags) {
  const uint32_t f = flags & 0x1F;
  if (picture_type == VENC_PICTURE_I) return venc_vlc_mb_type_i[(f & VENC_MB_QUANT) ? 1 : 0].code;
  return kTypeCodes.code[picture_type == VENC_PICTURE_P ? 0 : 1][f];
}

}  // namespace

void venc_code_motion_vectors(venc_picture_worker* c, venc_direct_writer* w, const venc_macroblock* m, int32_t s,
                              int32_t hf, int32_t vf) {
  switch (m->motion_type) {
    case VENC_MOTION_FIELD:
      for (int r = 0; r < 2; ++r) {
        const int32_t x = venc_mv(m, r, s, 0), y = venc_mv(m, r, s, 1);
        put(w, m->field_select[r * 2 + s] ? 1u : 0u, 1);
        put_motion_component(w, x - c->pmv[r][s][0], hf);
        put_motion_component(w, (y >> 1) - (c->pmv[r][s][1] >> 1), vf);
        c->pmv[r][s][0] = x;
        c->pmv[r][s][1] = y;
      }
      break;
    case VENC_MOTION_DUAL_PRIME: {
      const int32_t x = venc_mv(m, 0, s, 0), y = venc_mv(m, 0, s, 1);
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
      c->pmv[0][s][0] = c->pmv[1][s][0] = x;
      c->pmv[0][s][1] = c->pmv[1][s][1] = y;
      break;
    }
  }
}

uint32_t venc_write_macroblock_header(venc_picture_worker* c, venc_direct_writer* w, uint32_t flags, int32_t quantiser,
                                      uint32_t pattern, const venc_macroblock* m) {
  const uint64_t before = w->bits;
  int32_t inc = c->pending_increment;
  while (inc > 33) {
    put(w, venc_vlc_address_escape.code, venc_vlc_address_escape.len);
    inc -= 33;
  }
  put(w, venc_vlc_address_increment[inc].code, venc_vlc_address_increment[inc].len);
  const vlc t = macroblock_type_code(c->picture_coding_type, flags);
  put(w, t.code, t.len);
  const bool motion = (flags & (VENC_MB_FORWARD | VENC_MB_BACKWARD)) != 0;
  if (c->mpeg2 && motion && !c->frame_pred_frame_dct) put(w, m->motion_type, 2);
  if (c->mpeg2 && (flags & (VENC_MB_PATTERN | VENC_MB_INTRA)) && c->picture_structure == 3 &&
      !c->frame_pred_frame_dct)
    put(w, m->dct_type ? 1u : 0u, 1);
  if (flags & VENC_MB_QUANT) put(w, static_cast<uint32_t>(venc_quantiser_code(c->q_scale_type, quantiser)), 5);
  if (flags & VENC_MB_FORWARD) venc_code_motion_vectors(c, w, m, 0, c->f_code[0][0], c->f_code[0][1]);
  if (flags & VENC_MB_BACKWARD) venc_code_motion_vectors(c, w, m, 1, c->f_code[1][0], c->f_code[1][1]);
  if (flags & VENC_MB_PATTERN) {
    const vlc p = venc_vlc_coded_block_pattern[(pattern >> (c->blocks - 6)) & 63];
    put(w, p.code, p.len);
    if (c->blocks == 8) put(w, pattern & 3, 2);
  }
  return static_cast<uint32_t>(w->bits - before);
}

// ---- slices and the band coder -------------------------------------------------------------

namespace {

void reset_dc(venc_picture_worker* c) { c->dc_pred[0] = c->dc_pred[1] = c->dc_pred[2] = 128 << c->intra_dc_precision; }
void reset_pmv(venc_picture_worker* c) { std::memset(c->pmv, 0, sizeof c->pmv); }

void write_slice_header(venc_picture_worker* c, int32_t row, int32_t column, int32_t quantiser) {
  venc_bitwriter* w = c->writer_ref;
  int32_t info = row;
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
  c->pending_increment = column + 1;
  c->prev_type = 0;
  c->prev_motion_type = 0;
}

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
// the reconstruction agree with every decoder; true when a level is not zero. One branch-free
// pass over the block, which the compiler turns into vector code.
bool clamp_levels(int16_t* b, int32_t limit) {
  const int16_t hi = static_cast<int16_t>(limit), lo = static_cast<int16_t>(-limit);
  int16_t any = 0;
  for (int i = 0; i < 64; ++i) {
    const int16_t v = b[i] > hi ? hi : b[i] < lo ? lo : b[i];
    b[i] = v;
    any = static_cast<int16_t>(any | v);
  }
  return any != 0;
}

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

int32_t venc_code_band(venc_picture_worker* c) {
  venc_encoder* e = c->encoder;
  const kernel_table& k = e->kernels;
  const int32_t n = c->blocks;
  const int32_t limit = venc_level_limit(c->mpeg2 != 0);
  int16_t* const* blocks = c->block;
  int16_t* const* intra_blocks = c->block + 12;
  quantise_context qc = e->coding.quant;
  qc.q_scale_type = c->q_scale_type;
  qc.intra_dc_precision = c->intra_dc_precision;
  uint8_t* source[3] = {e->current_source[0], e->current_source[1], e->current_source[2]};

  for (int32_t row = c->first_row; row < c->end_row; ++row) {
    for (int32_t col = 0; col < c->mb_width; ++col) {
      const int32_t index = row * c->mb_width + col;
      venc_macroblock* m = e->mb.get() + index;
      const int32_t x = col * 16, y = row * 16;
      if (col + 1 < c->mb_width) venc_prefetch_macroblock(c, source, x + 16, y, index + 1);
      if (m->quantiser == VENC_EMERGENCY_QUANT) {
        if (!venc_code_emergency_macroblock(e, c, col, row, m)) return 0;
        continue;
      }
      // Quantiser smoothing along the row.
      int32_t q = m->quantiser;
      if (col == 0 && c->row_reference_quant < q) q = legal_avg(c->q_scale_type, q, c->row_reference_quant);
      if (col == c->mb_width - 1 && c->current_quant != 0 && c->current_quant < q)
        q = legal_avg(c->q_scale_type, c->current_quant, q);
      if (col == 1) c->row_reference_quant = q;
      m->quantiser = static_cast<uint16_t>(q);

      const bool intra_in = (m->type & VENC_MB_INTRA) != 0;
      venc_transform_blocks(c, blocks, source, m, x, y, index, intra_in, VENC_LUMA_BLOCKS | VENC_CHROMA_BLOCKS);
      if (c->picture_coding_type == VENC_PICTURE_P && !intra_in && !(m->type & VENC_MB_FORWARD) &&
          (venc_mv(m, 0, 0, 0) != 0 || venc_mv(m, 0, 0, 1) != 0)) {
        // Predicted with a vector that a decoder would not know without it: send it.
        m->type |= VENC_MB_FORWARD;
        m->motion_type = VENC_MOTION_FRAME;
      }
      uint32_t pattern = static_cast<uint32_t>(k.quantise(&qc, blocks, intra_in ? 1 : 0, q));
      bool use_intra_store = false;
      if (!intra_in) {
        pattern = 0;
        for (int32_t b = 0; b < n; ++b)
          if (clamp_levels(blocks[b], limit)) pattern |= 1u << (n - 1 - b);
        if (e->coding.search_level >= 2 && !e->pass_through)
          use_intra_store = venc_intra_redecision(c, m, blocks, intra_blocks, source, x, y);
      }
      int16_t* const* coded = use_intra_store ? intra_blocks : blocks;
      const bool intra = (m->type & VENC_MB_INTRA) != 0;

      if (reserve(c)) return 0;
      const bool starts = slice_begins(c, row, col);
      if (starts) write_slice_header(c, row, col, q);

      uint32_t flags = m->type & (VENC_MB_INTRA | VENC_MB_FORWARD | VENC_MB_BACKWARD);
      if (intra) {
        pattern = (1u << n) - 1;
        if (q != c->current_quant) flags |= VENC_MB_QUANT, c->current_quant = q;
      } else if (pattern != 0) {
        flags |= VENC_MB_PATTERN;
        if (q != c->current_quant) flags |= VENC_MB_QUANT, c->current_quant = q;
      }
      m->cbp = static_cast<uint16_t>(pattern);
      m->type = static_cast<uint8_t>((m->type & ~(VENC_MB_PATTERN | VENC_MB_QUANT)) | (flags & (VENC_MB_PATTERN | VENC_MB_QUANT)));

      const bool inner = col != 0 && col != c->mb_width - 1 && !starts;
      bool skip = false;
      if (inner && pattern == 0 && !intra) {
        if (c->picture_coding_type == VENC_PICTURE_P) skip = !(m->type & VENC_MB_FORWARD);
        else if (c->picture_coding_type == VENC_PICTURE_B && c->picture_structure == 3) skip = b_skip_allowed(c, m);
      }
      if (skip) {
        m->skipped |= 1;
        ++c->pending_increment;
        ++c->stats.skipped_mbs;
        if (c->picture_coding_type == VENC_PICTURE_P) {
          reset_dc(c);
          reset_pmv(c);
        }
        if (c->reconstruct) venc_reconstruct_prediction_only(c, x, y, index);
        continue;
      }
      m->skipped &= static_cast<uint8_t>(~1u);
      if (c->picture_coding_type == VENC_PICTURE_P && !intra && pattern == 0) {
        // Forward prediction with its (zero) vector: a P macroblock cannot be sent without.
        if (!(m->type & VENC_MB_FORWARD)) m->motion_type = VENC_MOTION_FRAME;
        flags |= VENC_MB_FORWARD;
        m->type |= VENC_MB_FORWARD;
      }
      if (c->picture_coding_type == VENC_PICTURE_P && !intra && !(flags & VENC_MB_FORWARD)) {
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
          const int32_t comp = 1 + ((b - 4) & 1);
          const int32_t dc = coded[b][0];
          e->coding.intra_coder(e, coded[b], &d, dc - c->dc_pred[comp], comp);
          c->dc_pred[comp] = dc;
        }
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
      if (c->reconstruct) venc_reconstruct_macroblock(c, m, coded, pattern, x, y, index, q);
    }
  }
  venc_align(c->writer_ref);
  return 0;
}

namespace {

// The reconstruction of a macroblock that repeats a reference at its own place: what a
// decoder makes of a zero vector without coefficients.
void reconstruct_as_reference(venc_encoder* e, const venc_picture_worker* c, int32_t column, int32_t row,
                              uint8_t* const* reference) {
  const venc_video_params& g = e->params;
  const int32_t chroma_rows = c->blocks == 6 ? 8 : 16;
  for (int p = 0; p < 3; ++p) {
    const int32_t stride = p == 0 ? g.luma_stride : g.chroma_stride;
    const int32_t width = p == 0 ? 16 : 8, rows = p == 0 ? 16 : chroma_rows;
    const size_t at = static_cast<size_t>(row) * rows * stride + static_cast<size_t>(column) * width;
    if (reference[p] == e->recon_target[p]) continue;
    for (int32_t r = 0; r < rows; ++r)
      std::memcpy(e->recon_target[p] + at + static_cast<size_t>(r) * stride, reference[p] + at + static_cast<size_t>(r) * stride,
                  static_cast<size_t>(width));
  }
}

}  // namespace

int32_t venc_code_emergency_macroblock(venc_encoder* e, venc_picture_worker* c, int32_t column, int32_t row,
                                       venc_macroblock* m) {
  std::memset(m->mv, 0, sizeof m->mv);
  if (c->picture_coding_type == VENC_PICTURE_P) {
    m->type = VENC_MB_FORWARD;
  } else {
    const int32_t pd = e->picture.p_distance > 0 ? e->picture.p_distance : 1;
    m->type = ((e->picture.b_index + 1) % pd) < 2 ? VENC_MB_FORWARD : VENC_MB_BACKWARD;
  }
  m->motion_type = VENC_MOTION_FRAME;
  m->quantiser = 8;
  m->cbp = 0;
  // A P picture made of these is the next reference, and a B picture is shown as it is.
  reconstruct_as_reference(e, c, column, row, m->type == VENC_MB_FORWARD ? e->forward_ref.recon : e->backward_ref.recon);
  if (venc_reserve_bytes(c->writer_ref, venc_macroblock_worst_case_bytes(static_cast<uint32_t>(c->blocks))) != 0) {
    e->err("V009:Unable to write skipped picture data to the output file");
    return 0;
  }
  if (column == 0 && (c->mpeg2 || row == 0 || row == c->first_row)) write_slice_header(c, row, column, 8);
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

namespace {

// One macroblock of a repeated picture: the prediction of its zero-motion record with no
// coefficients. The reconstruction is that prediction, which is what a decoder builds.
int32_t code_repeated_macroblock(venc_encoder* e, venc_picture_worker* c, int32_t column, int32_t row,
                                 venc_macroblock* m) {
  const int32_t index = row * c->mb_width + column;
  const bool p_picture = c->picture_coding_type == VENC_PICTURE_P;
  m->type &= VENC_MB_FORWARD | VENC_MB_BACKWARD;
  if (m->type == 0) {
    // Nothing to predict from is recorded: the forward reference at the same place.
    m->type = VENC_MB_FORWARD;
    m->motion_type = VENC_MOTION_FRAME;
    std::memset(m->mv, 0, sizeof m->mv);
  }
  m->quantiser = 8;
  m->cbp = 0;
  if (venc_reserve_bytes(c->writer_ref, venc_macroblock_worst_case_bytes(static_cast<uint32_t>(c->blocks))) != 0) {
    e->err("V009:Unable to write skipped picture data to the output file");
    return 0;
  }
  const bool starts = slice_begins(c, row, column);
  if (starts) write_slice_header(c, row, column, 8);
  venc_reconstruct_prediction_only(c, column * 16, row * 16, index);

  const bool inner = column != 0 && column != c->mb_width - 1 && !starts;
  bool skip = false;
  if (inner) {
    // A skipped P macroblock is predicted from the same place of the forward reference by
    // frame motion; a skipped B macroblock repeats the previous one's prediction.
    if (p_picture)
      skip = m->type == VENC_MB_FORWARD && m->motion_type == VENC_MOTION_FRAME && venc_mv(m, 0, 0, 0) == 0 &&
             venc_mv(m, 0, 0, 1) == 0;
    else if (c->picture_coding_type == VENC_PICTURE_B && c->picture_structure == 3)
      skip = b_skip_allowed(c, m);
  }
  if (skip) {
    m->skipped |= 1;
    ++c->pending_increment;
    ++c->stats.skipped_mbs;
    if (p_picture) reset_pmv(c);
    return 1;
  }
  m->skipped &= static_cast<uint8_t>(~1u);
  venc_direct_writer d;
  venc_direct_begin(c->writer_ref, &d);
  c->stats.header_bits += venc_write_macroblock_header(c, &d, m->type, 8, 0, m);
  c->pending_increment = 1;
  if (venc_direct_end(c->writer_ref, &d) != 0) {
    e->err("V009:Unable to write skipped picture data to the output file");
    return 0;
  }
  reset_dc(c);
  c->prev_type = m->type;
  c->prev_motion_type = m->motion_type;
  return 1;
}

}  // namespace

// A picture that repeats its reference: every macroblock takes the prediction that the
// zero-motion pass recorded and formed, and carries no coefficients. Most macroblocks are
// skipped, so the picture costs little more than its headers. The reconstruction target
// receives the predictions, so that a repeated P picture is the next reference exactly as a
// decoder has it, and a repeated B picture is available for the statistics.
int32_t venc_write_skipped_picture(venc_encoder* e) {
  const venc_video_params& g = e->params;
  const int32_t type = e->picture.picture_coding_type;
  venc_bitwriter* w = e->writer;
  rc_model& md = e->rc.model;
  md.picture_start = static_cast<int64_t>(w->bit_count);
  // Rate control's picture statistics: every macroblock at quantiser 8.
  const int32_t code8 = venc_quantiser_code(e->picture.q_scale_type, 8);
  md.q_sum = static_cast<double>(code8) * e->rc.mbs;
  md.q_min_code = md.q_max_code = code8;
  if (venc_reserve_bytes(w, 256) != 0) {
    e->err("V008:Unable to write a skipped picture header to the output file");
    return 0;
  }
  venc_select_block_coders(e);
  venc_write_picture_header(e);
  venc_align(w);
  e->au_header_end_byte = w->bit_count / 8;
  // The macroblocks go straight into the output through a context of the whole picture.
  venc_picture_worker* c = &e->pc_workers[0];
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
  c->luma_stride = g.luma_stride;
  c->chroma_stride = g.chroma_stride;
  c->mb_width = g.mb_width;
  c->mpeg2 = e->mpeg2;
  c->d10_intra = 0;
  c->writer_ref = w;
  int32_t ok = 1;
  for (int32_t row = 0; row < g.mb_rows_per_picture && ok; ++row)
    for (int32_t col = 0; col < g.mb_width && ok; ++col)
      ok = code_repeated_macroblock(e, c, col, row, e->mb.get() + row * g.mb_width + col);
  c->writer_ref = saved;
  venc_align(w);
  if (!ok) return 0;
  return w->error ? 0 : 1;
}
