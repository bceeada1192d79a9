// Pass-through decoder, slice layer: macroblock modes, vectors, coefficient blocks with
// inverse quantisation, motion-compensated prediction and reconstruction into the target
// planes; and the clearing of record vectors that point outside the picture.
#include <cstring>

#include "mb_analysis.h"
#include "mpeg_video_tables.h"
#include "passthrough_headers.h"
#include "passthrough_slices.h"
#include "status.h"
#include "vlc_tables.h"

using zandu::mpgv::mpeg_bit_reader;

namespace {

// ---- variable-length code tables -------------------------------------------------------------

struct vlc_entry {
  int16_t value;
  uint8_t len;  // 0: no code
};

// Direct lookup of the next K bits; codes that overlap an earlier one are counted.
template <int K>
struct vlc_lookup {
  vlc_entry e[1 << K];
  int32_t conflicts = 0;
  void add(venc_vlc code, int16_t value) { add(code.code, code.len, value); }
  void add(uint32_t code, int32_t len, int16_t value) {
    // A code shorter than K bits fills every entry that begins with it. With K = 4, the two-bit
    // code 01 has shift 2 and base 4 and fills entries 4 to 7. The length must not exceed K, or
    // the shift would be negative.
    const int32_t shift = K - len;
    const uint32_t base = code << shift;
    for (uint32_t j = 0; j < (1u << shift); ++j) {
      if (e[base + j].len != 0) ++conflicts;
      e[base + j] = {value, static_cast<uint8_t>(len)};
    }
  }
  template <size_t N>
  void add_types(const venc_vlc_mb_type (&types)[N]) {
    for (const venc_vlc_mb_type& t : types) add(t.code, t.flags);
  }
  template <size_t N>
  void add_values(const venc_vlc (&codes)[N], size_t first = 0) {
    // The array index is the decoded value. `first` skips leading entries that stand for no value,
    // as index 0 does in the address increment table.
    for (size_t i = first; i < N; ++i) add(codes[i], static_cast<int16_t>(i));
  }
  vlc_entry at(uint32_t bits) const { return e[bits]; }
};

// Markers stored among the address increments, so they must differ from any real increment in that
// table.
constexpr int16_t kEscape = 34, kStuffing = 35;

// Coefficient entry: run and level packed as run << 8 | level; end of block and escape marked.
constexpr int16_t kEndOfBlock = -1, kCoefEscape = -2;

// Two-level coefficient table: the first 8 bits, and for codes that begin with six zeros the
// 10 bits after those zeros.
struct coef_table {
  vlc_lookup<8> first;
  vlc_lookup<10> second;
  int32_t conflicts() const { return first.conflicts + second.conflicts; }
};

template <size_t N>
coef_table build_coef_table(const venc_vlc_run_level (&items)[N], venc_vlc end_of_block) {
  coef_table t{};
  // Long codes start with six zero bits, so their numeric value does not change when those bits
  // are cut off; the length alone drops by 6. A 16-bit code therefore fills exactly one entry of
  // the 10-bit table.
  auto put = [&](uint32_t code, int32_t len, int16_t value) {
    if (len <= 8) t.first.add(code, len, value);
    else t.second.add(code, len - 6, value);
  };
  // Run 1 with level 2 is stored as 258, and read_block splits it again with a shift and a mask.
  // The sign is not part of the entry; it follows the code in the stream.
  for (const venc_vlc_run_level& i : items) put(i.code, i.len, static_cast<int16_t>(i.run << 8 | i.level));
  for (const venc_vlc_run_level& i : venc_vlc_coefficients_long)
    put(i.code, i.len, static_cast<int16_t>(i.run << 8 | i.level));
  put(end_of_block.code, end_of_block.len, kEndOfBlock);
  put(venc_vlc_coefficient_escape.code, venc_vlc_coefficient_escape.len, kCoefEscape);
  return t;
}

struct vlc_tables {
  vlc_lookup<11> address;
  vlc_lookup<2> type_i;
  vlc_lookup<6> type_p, type_b;
  vlc_lookup<9> cbp;
  vlc_lookup<10> motion;
  vlc_lookup<9> dc_luma;
  vlc_lookup<10> dc_chroma;
  coef_table zero, one;
  int32_t conflicts() const {
    return address.conflicts + type_i.conflicts + type_p.conflicts + type_b.conflicts + cbp.conflicts +
           motion.conflicts + dc_luma.conflicts + dc_chroma.conflicts + zero.conflicts() + one.conflicts();
  }
};

// The decoder's lookups, built from the codes the slice coder writes.
const vlc_tables& tables() {
  // Built on the first call and constant afterwards. C++ guarantees that a function-local static
  // is initialised once, even when several threads arrive together.
  static const vlc_tables t = [] {
    vlc_tables v{};
    v.address.add_values(venc_vlc_address_increment, 1);
    v.address.add(venc_vlc_address_escape, kEscape);
    v.address.add(venc_vlc_address_stuffing, kStuffing);
    v.type_i.add_types(venc_vlc_mb_type_i);
    v.type_p.add_types(venc_vlc_mb_type_p);
    v.type_b.add_types(venc_vlc_mb_type_b);
    v.cbp.add_values(venc_vlc_coded_block_pattern);
    v.motion.add_values(venc_vlc_motion_code);
    v.dc_luma.add_values(venc_vlc_dc_size_luma);
    v.dc_chroma.add_values(venc_vlc_dc_size_chroma);
    v.zero = build_coef_table(venc_vlc_coefficients_zero, venc_vlc_end_of_block_zero);
    v.one = build_coef_table(venc_vlc_coefficients_one, venc_vlc_end_of_block_one);
    return v;
  }();
  return t;
}

// Reads one code of a lookup table; -1 (and the error flag) for a bit pattern without a code.
template <int K>
int32_t read_vlc(raw_decoder* d, const vlc_lookup<K>& t) {
  // Looks at K bits but consumes just the length of the code found. For an unknown pattern nothing
  // is consumed, and callers test for the negative result.
  const vlc_entry e = t.at(d->reader.peek_bits(K));
  if (e.len == 0) {
    d->error = 1;
    return -1;
  }
  d->reader.skip_bits(e.len);
  return e.value;
}

inline int32_t saturate(int32_t v) { return v < -2048 ? -2048 : v > 2047 ? 2047 : v; }
inline uint8_t clamp_pixel(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// ---- macroblock state ----------------------------------------------------------------------

struct macroblock {
  int32_t type;
  int32_t motion_type;  // frame pictures: 1 field, 2 frame, 3 dual prime; field pictures: 1 field, 2 16x8, 3 dual prime
  int32_t dct_type;
  int32_t cbp;
  int32_t vec[2][2][2];   // [first/second][forward/backward][h/v], vertical field vectors in field lines
  int32_t sel[2][2];      // field selects [first/second][forward/backward]
  int32_t dmv[2];
  // Coefficients in raster order, with room for the 12 blocks of 4:4:4. The inverse transform
  // works in place, so after reconstruction the coded blocks no longer hold coefficients.
  alignas(16) int16_t blocks[12][64];
};

bool field_picture(const raw_decoder* d) { return d->picture_structure != 3; }
// Parity of the current field: 0 top, 1 bottom.
int32_t current_parity(const raw_decoder* d) { return d->picture_structure == 2 ? 1 : 0; }

// ---- vectors -----------------------------------------------------------------------------------

int32_t read_dmvector(mpeg_bit_reader* r) {
  // The bit 0 means 0, the bits 10 mean 1 and the bits 11 mean -1.
  if (r->get_bits(1) == 0) return 0;
  return r->get_bits(1) ? -1 : 1;
}

// One vector (both components) of direction s into mb.vec[n][s], updating PMV[n][s].
// `field_in_frame`: a field vector of a frame picture (PMV keeps frame units).
bool read_vector(raw_decoder* d, raw_input* in, macroblock& mb, int32_t n, int32_t s, bool field_in_frame, bool dual) {
  mpeg_bit_reader* r = &d->reader;
  for (int t = 0; t < 2; ++t) {
    const int32_t f_code = d->mpeg2 ? d->f_code[s][t] : d->mpeg1_f_code[s];
    // Besides rejecting forbidden codes, this keeps r_size within 0 to 8, so the shifts and the
    // residual read below stay in range.
    if (f_code < 1 || f_code > 9) {
      d->error = 1;
      return false;
    }
    const int32_t r_size = f_code - 1;
    int32_t code = read_vlc(d, tables().motion);
    if (code < 0) return false;
    if (code != 0 && r->get_bits(1)) code = -code;
    int32_t delta = code;
    const int32_t f = 1 << r_size;
    if (f != 1 && code != 0) {
      const int32_t residual = static_cast<int32_t>(r->get_bits(r_size));
      // With an f_code of 3, f is 4; motion code 2 and residual 3 give (2 - 1) * 4 + 3 + 1 = 8.
      // When f is 1 there is no residual and the code itself is the difference.
      delta = ((code < 0 ? -code : code) - 1) * f + residual + 1;
      if (code < 0) delta = -delta;
    }
    // The dual-prime correction of each component follows that component's difference directly in
    // the stream, so it has to be read inside this loop.
    if (dual) mb.dmv[t] = read_dmvector(r);
    // The predictors lie flat in the order vector, direction, component: second vector, forward,
    // vertical is (1 * 2 + 0) * 2 + 1 = 5.
    int32_t& pmv = in->pmv[(n * 2 + s) * 2 + t];
    // The stored predictor counts frame lines while this vector counts field lines, so it is
    // halved here and doubled again when it is stored.
    const int32_t prediction = (t == 1 && field_in_frame) ? pmv >> 1 : pmv;
    int32_t v = prediction + delta;
    const int32_t low = -16 * f, high = 16 * f - 1, range = 32 * f;
    // Vectors wrap round within the range of the f_code. With f = 1 the range is -16 to 15, so a
    // prediction of 14 plus 5 gives 19, which becomes -13.
    if (v < low) v += range;
    else if (v > high) v -= range;
    pmv = (t == 1 && field_in_frame) ? v * 2 : v;
    // MPEG-1 full-pel vectors are kept in whole samples and used in half samples.
    mb.vec[n][s][t] = (!d->mpeg2 && d->full_pel[s]) ? v * 2 : v;
  }
  return true;
}

bool read_motion_vectors(raw_decoder* d, raw_input* in, macroblock& mb, int32_t s) {
  mpeg_bit_reader* r = &d->reader;
  const bool frame_pic = !field_picture(d);
  const int32_t mt = mb.motion_type;
  // Two vectors are sent for field motion in a frame picture and for 16x8 motion in a field
  // picture; the same type number means different things in the two.
  const bool two = frame_pic ? mt == 1 : mt == 2;
  const bool field_format = !frame_pic || mt != 2;
  const bool dual = mt == 3 && d->mpeg2;
  if (!d->mpeg2) {
    if (!read_vector(d, in, mb, 0, s, false, false)) return false;
  } else if (!two) {
    // A single field vector is preceded by its field select bit. Dual prime has none, because it
    // uses both parities.
    if (field_format && !dual) mb.sel[0][s] = static_cast<int32_t>(r->get_bits(1));
    if (!read_vector(d, in, mb, 0, s, frame_pic && field_format, dual)) return false;
  } else {
    mb.sel[0][s] = static_cast<int32_t>(r->get_bits(1));
    if (!read_vector(d, in, mb, 0, s, frame_pic, false)) return false;
    mb.sel[1][s] = static_cast<int32_t>(r->get_bits(1));
    if (!read_vector(d, in, mb, 1, s, frame_pic, false)) return false;
    return true;
  }
  // One vector: the second predictor follows the first.
  in->pmv[(2 + s) * 2 + 0] = in->pmv[s * 2 + 0];
  // A later macroblock may send two vectors, and its second one is predicted from this copy.
  in->pmv[(2 + s) * 2 + 1] = in->pmv[s * 2 + 1];
  mb.vec[1][s][0] = mb.vec[0][s][0];
  mb.vec[1][s][1] = mb.vec[0][s][1];
  return true;
}

void reset_dc(const raw_decoder* d, raw_input* in) {
  // The middle of the DC range at the current precision: 128 at precision 0 and 512 at precision
  // 2.
  in->dc_pred[0] = in->dc_pred[1] = in->dc_pred[2] = 128 << d->intra_dc_precision;
}
void reset_pmv(raw_input* in) { std::memset(in->pmv, 0, sizeof in->pmv); }

// ---- coefficient blocks ----------------------------------------------------------------------

// Decodes block k of an intra (or non-intra) macroblock with inverse quantisation; false on
// an illegal code.
bool read_block(raw_decoder* d, raw_input* in, macroblock& mb, int32_t k, bool intra) {
  mpeg_bit_reader* r = &d->reader;
  int16_t* blk = mb.blocks[k];
  // Blocks 0 to 3 are luma; after them Cb and Cr alternate, so 4 and 6 are Cb and 5 and 7 are Cr.
  const int32_t cc = k < 4 ? 0 : 1 + ((k - 4) & 1);
  // In 4:2:0 chroma shares the luma matrices; in the other formats the two chroma matrices, at
  // index 2 and 3, are used.
  const bool chroma_matrix = cc != 0 && d->chroma_format != 1;
  const uint8_t* W = d->matrix[(intra ? 0 : 1) + (chroma_matrix ? 2 : 0)];
  const uint8_t* scan = d->alternate_scan ? zandu::mpgv::alternate_scan : zandu::mpgv::zigzag_scan;
  const int32_t q = d->quantiser_scale;
  const bool mpeg2 = d->mpeg2 != 0;
  int32_t sum = 0;
  int32_t i = 0;
  const coef_table* table = &tables().zero;

  if (intra) {
    const int32_t size = cc == 0 ? read_vlc(d, tables().dc_luma) : read_vlc(d, tables().dc_chroma);
    if (size < 0) return false;
    int32_t diff = 0;
    if (size > 0) {
      diff = static_cast<int32_t>(r->get_bits(size));
      // A leading 0 bit marks a negative difference. For size 3, the bits 101 give 5, while 010 is
      // 2, below 4, and gives 2 - 7 = -5.
      if (diff < (1 << (size - 1))) diff -= (1 << size) - 1;
    }
    int32_t& pred = in->dc_pred[cc];
    pred += diff;
    if (pred < -4096 || pred > 4096) {
      d->error = 1;
      return false;
    }
    // Scales the predictor to the same range at each precision: 128 at precision 0 and 512 at
    // precision 2 both give 1024.
    const int32_t dc = mpeg2 ? pred << (3 - d->intra_dc_precision) : pred * 8;
    blk[0] = static_cast<int16_t>(saturate(dc));
    sum = blk[0];
    if (d->picture_coding_type == 4) return true;  // D pictures carry DC coefficients only
    i = 1;
    // The second table serves the remaining coefficients of intra blocks; non-intra blocks stay
    // with the first one.
    if (d->intra_vlc_format && mpeg2) table = &tables().one;
  } else if (r->peek_bits(1)) {
    // First coefficient of a non-intra block: "1s" is run 0, level 1.
    r->skip_bits(1);
    const int32_t level = r->get_bits(1) ? -1 : 1;
    // The general non-intra formula with level 1, where 2 * 1 + 1 = 3. A scale of 16 and a matrix
    // entry of 16 give 768 >> 5 = 24 in MPEG-2.
    const int32_t m = mpeg2 ? (3 * q * W[scan[0]]) >> 5 : (3 * q * W[scan[0]]) >> 4;
    int32_t v = m;
    // MPEG-1 makes each non-zero even value odd by moving it one towards zero, so 24 becomes 23;
    // MPEG-2 corrects the whole block once, at the end.
    if (!mpeg2 && v != 0 && !(v & 1)) v -= 1;
    v = saturate(level < 0 ? -v : v);
    blk[scan[0]] = static_cast<int16_t>(v);
    sum += v;
    i = 1;
  }

  for (;;) {
    const uint32_t bits = r->peek_bits(16);
    vlc_entry e = table->first.at(bits >> 8);
    // The second table applies when the top six of the 16 bits are zero; its index is the 10 bits
    // after them. Its lengths leave those zeros out, so 6 is added back before the bits are
    // skipped.
    if (e.len == 0 && (bits >> 10) == 0) {
      e = table->second.at(bits & 0x3FF);
      if (e.len != 0) e.len = static_cast<uint8_t>(e.len + 6);
    }
    if (e.len == 0) {
      d->error = 1;
      return false;
    }
    r->skip_bits(e.len);
    if (e.value == kEndOfBlock) break;
    int32_t run, level;
    if (e.value == kCoefEscape) {
      run = static_cast<int32_t>(r->get_bits(6));
      if (mpeg2) {
        level = static_cast<int32_t>(r->get_bits(12));
        // The 12 bits are a signed number, so 4095 becomes -1. The values 0 and -2048 are
        // forbidden and end the block with an error.
        if (level >= 2048) level -= 4096;
        if (level == 0 || level == -2048) {
          d->error = 1;
          return false;
        }
      } else {
        level = static_cast<int32_t>(r->get_bits(8));
        // MPEG-1 sends small levels in one byte and uses 0 and 128 as prefixes for larger ones.
        // The bytes 0, 200 give 200 and the bytes 128, 56 give 56 - 256 = -200. A second byte
        // whose value would have fitted the short form is rejected.
        if (level == 0) {
          level = static_cast<int32_t>(r->get_bits(8));
          if (level < 128) {
            d->error = 1;
            return false;
          }
        } else if (level == 128) {
          level = static_cast<int32_t>(r->get_bits(8)) - 256;
          if (level > -128) {
            d->error = 1;
            return false;
          }
        } else if (level > 128) {
          level -= 256;
        }
      }
    } else {
      run = e.value >> 8;
      level = e.value & 0xFF;
      if (r->get_bits(1)) level = -level;
    }
    i += run;
    // This must come before the scan table is indexed, since a run can carry `i` past the last
    // coefficient. The overrun test also ends the loop when the input stops inside a block.
    if (i > 63 || r->overrun()) {
      d->error = 1;
      return false;
    }
    const int32_t pos = scan[i];
    const int32_t mag = level < 0 ? -level : level;
    int32_t v;
    // An intra level of 2 with scale 16 and matrix entry 16 gives 512 >> 4 = 32 in MPEG-2; the
    // same non-intra level gives 5 * 256 >> 5 = 40. The magnitude is scaled before the sign is put
    // back, so both signs round towards zero.
    if (intra) v = mpeg2 ? (mag * q * W[pos]) >> 4 : (mag * q * W[pos]) >> 3;
    else v = mpeg2 ? ((2 * mag + 1) * q * W[pos]) >> 5 : ((2 * mag + 1) * q * W[pos]) >> 4;
    if (!mpeg2 && v != 0 && !(v & 1)) v -= 1;
    v = saturate(level < 0 ? -v : v);
    blk[pos] = static_cast<int16_t>(v);
    sum += v;
    ++i;
  }
  // MPEG-2 mismatch control: when the sum of the saturated coefficients is even, the lowest bit of
  // the last one is flipped, which makes the sum odd. The sum therefore has to include the DC and
  // first coefficients handled above.
  if (mpeg2 && !(sum & 1)) blk[63] = static_cast<int16_t>(blk[63] ^ 1);
  return true;
}

// ---- prediction ------------------------------------------------------------------------------

// Prediction of one macroblock: luma 16 x 16 (stride 16) and the two chroma blocks.
struct prediction_buffer {
  alignas(16) uint8_t y[256];
  // Chroma has room for 16 x 16 samples, as 4:4:4 needs; the other formats use rows of 8 at the
  // start of the same array.
  alignas(16) uint8_t cb[256];
  alignas(16) uint8_t cr[256];
};

// Forms one block prediction after checking that the reference area lies inside the
// reference picture; a vector that leaves it is replaced by zero and reported.
void predict(raw_decoder* d, uint8_t* const dst[3], int32_t dst_stride, uint8_t* const ref[3], int32_t parity,
             bool field_ref, int32_t rows, int32_t x, int32_t y, int32_t h, int32_t v, int32_t average) {
  if (ref[0] == nullptr || ref[1] == nullptr || ref[2] == nullptr) {
    d->error = 1;
    return;
  }
  const int32_t ref_rows = field_ref ? d->coded_height / 2 : d->coded_height;
  const int32_t x0 = x + (h >> 1), y0 = y + (v >> 1);
  // An odd vector component interpolates between two samples and needs one more column or row. At
  // x = 704 in a picture 720 wide, h = 1 reaches 704 + 16 + 1 = 721 and is rejected.
  if (x0 < 0 || y0 < 0 || x0 + 16 + (h & 1) > d->coded_width || y0 + rows + (v & 1) > ref_rows) {
    h = v = 0;
    d->error = 1;
    if (x < 0 || y < 0 || x + 16 > d->coded_width || y + rows > ref_rows) return;  // the block itself is outside
  }
  // A field is read from the frame buffer by stepping over every other line; the bottom field
  // starts one line further down.
  const int32_t stride = field_ref ? 2 * d->luma_stride : d->luma_stride;
  const int32_t offset = field_ref && parity ? d->luma_stride : 0;
  if (d->predict(dst, 0, dst_stride, ref, offset, stride, d->coded_width, ref_rows, rows, x, y, h, v, average))
    d->error = 1;
}

// Reference of a field with the given parity (forward direction).
uint8_t* const* forward_field_ref(const raw_decoder* d, int32_t parity) {
  // The second field of a P frame can refer to the first field, which lies in the same buffer it
  // is being written to. Fields of its own parity still come from the older picture.
  if (d->second_field && d->picture_coding_type == VENC_PICTURE_P && parity != current_parity(d)) return d->second_field_ref;
  return d->forward_ref;
}

void form_prediction(raw_decoder* d, const macroblock& mb, prediction_buffer& p, int32_t mbx, int32_t mby) {
  uint8_t* const full[3] = {p.y, p.cb, p.cr};
  const int32_t cf = d->chroma_format;
  const int32_t cstride = cf == 3 ? 16 : 8;
  // Offset of the lower half of a chroma block, for 16x8 prediction: four rows of 8 in 4:2:0,
  // eight rows of 8 in 4:2:2 and eight rows of 16 in 4:4:4.
  const int32_t lower = cf == 1 ? 4 * 8 : cf == 2 ? 8 * 8 : 8 * 16;
  uint8_t* const low[3] = {p.y + 128, p.cb + lower, p.cr + lower};
  const int32_t x = 16 * mbx;
  const bool frame_pic = !field_picture(d);
  const int32_t mt = mb.motion_type;
  // The first direction writes the buffer and the second is averaged into it, which makes the
  // bidirectional prediction.
  int32_t average = 0;
  for (int s = 0; s < 2; ++s) {
    const int32_t flag = s == 0 ? VENC_MB_FORWARD : VENC_MB_BACKWARD;
    if (!(mb.type & flag)) continue;
    if (frame_pic) {
      uint8_t* const* ref = s == 0 ? d->forward_ref : d->backward_ref;
      const int32_t y = 16 * mby;
      if (mt == 2 || !d->mpeg2) {
        predict(d, full, 16, ref, 0, false, 16, x, y, mb.vec[0][s][0], mb.vec[0][s][1], average);
      } else if (mt == 1) {
        // The two fields are interleaved in the buffer: each starts on its own line and advances
        // two lines at a time, with 8 rows per field.
        uint8_t* const top[3] = {p.y, p.cb, p.cr};
        uint8_t* const bottom[3] = {p.y + 16, p.cb + cstride, p.cr + cstride};
        for (int n = 0; n < 2; ++n)
          predict(d, n == 0 ? top : bottom, 32, ref, mb.sel[n][s], true, 8, x, y / 2, mb.vec[n][s][0],
                  mb.vec[n][s][1], average);
      } else {
        // Dual prime: each field from both parities, the opposite one through the derived vector.
        const int32_t h = mb.vec[0][s][0], v = mb.vec[0][s][1];
        // The derived vector is the sent one scaled by half the field distance, 1 or 3, which
        // depends on which field comes first. Adding 1 for positive values rounds halves away from
        // zero: 3 gives 2 and -3 gives -2 at distance 1. The final -1 or +1 on the vertical part
        // allows for the line offset between the parities.
        const int32_t m_top = d->top_field_first ? 1 : 3, m_bottom = d->top_field_first ? 3 : 1;
        const int32_t th = ((h * m_top + (h > 0)) >> 1) + mb.dmv[0];
        const int32_t tv = ((v * m_top + (v > 0)) >> 1) + mb.dmv[1] - 1;
        const int32_t bh = ((h * m_bottom + (h > 0)) >> 1) + mb.dmv[0];
        const int32_t bv = ((v * m_bottom + (v > 0)) >> 1) + mb.dmv[1] + 1;
        uint8_t* const top[3] = {p.y, p.cb, p.cr};
        uint8_t* const bottom[3] = {p.y + 16, p.cb + cstride, p.cr + cstride};
        // The same-parity predictions must come first, because the opposite-parity ones below are
        // averaged with what is already in the buffer.
        predict(d, top, 32, ref, 0, true, 8, x, y / 2, h, v, 0);
        predict(d, bottom, 32, ref, 1, true, 8, x, y / 2, h, v, 0);
        predict(d, top, 32, ref, 1, true, 8, x, y / 2, th, tv, 1);
        predict(d, bottom, 32, ref, 0, true, 8, x, y / 2, bh, bv, 1);
      }
    } else {
      const int32_t y = 16 * mby;
      auto ref_of = [&](int32_t parity) { return s == 0 ? forward_field_ref(d, parity) : d->backward_ref; };
      if (mt == 1) {
        predict(d, full, 16, ref_of(mb.sel[0][s]), mb.sel[0][s], true, 16, x, y, mb.vec[0][s][0], mb.vec[0][s][1],
                average);
      } else if (mt == 2) {
        predict(d, full, 16, ref_of(mb.sel[0][s]), mb.sel[0][s], true, 8, x, y, mb.vec[0][s][0], mb.vec[0][s][1],
                average);
        // The lower half has its own vector and field select, and its position is 8 lines further
        // down.
        predict(d, low, 16, ref_of(mb.sel[1][s]), mb.sel[1][s], true, 8, x, y + 8, mb.vec[1][s][0], mb.vec[1][s][1],
                average);
      } else {
        const int32_t same = current_parity(d), opposite = 1 - same;
        const int32_t h = mb.vec[0][s][0], v = mb.vec[0][s][1];
        const int32_t oh = ((h + (h > 0)) >> 1) + mb.dmv[0];
        const int32_t ov = ((v + (v > 0)) >> 1) + mb.dmv[1] + (same == 0 ? -1 : 1);
        predict(d, full, 16, ref_of(same), same, true, 16, x, y, h, v, 0);
        predict(d, full, 16, ref_of(opposite), opposite, true, 16, x, y, oh, ov, 1);
      }
    }
    average = 1;
  }
}

// ---- reconstruction --------------------------------------------------------------------------

// Destination of block k in the target and in the prediction buffer.
struct block_place {
  uint8_t* dst;
  int32_t dst_stride;
  const uint8_t* pred;
  int32_t pred_stride;
};

block_place place_of(const raw_decoder* d, const prediction_buffer& p, int32_t k, bool field_dct, int32_t mbx,
                     int32_t mby) {
  const bool field = field_picture(d);
  const int32_t cf = d->chroma_format;
  const int32_t c = k < 4 ? 0 : 1 + ((k - 4) & 1);
  // Index of the block within its own component. In 4:4:4, block 8 is Cb with j = 2, so it lands
  // in row 1, column 0.
  const int32_t j = k < 4 ? k : (k - 4) >> 1;
  const int32_t plane_stride = c == 0 ? d->luma_stride : d->chroma_stride;
  const int32_t line = field ? 2 * plane_stride : plane_stride;
  const int32_t mb_w = c == 0 || cf == 3 ? 16 : 8;
  const int32_t mb_h = c == 0 || cf != 1 ? 16 : 8;
  // In a field picture one line of the field is two lines of the frame buffer, and the bottom
  // field begins on the second line.
  uint8_t* origin = d->target->plane[c] + (field && d->picture_structure == 2 ? plane_stride : 0) +
                    static_cast<ptrdiff_t>(mb_h) * mby * line + mb_w * mbx;
  int32_t row, col;
  if (c == 0 || cf == 3) row = j >> 1, col = (j & 1) * 8;
  else if (cf == 2) row = j, col = 0;
  else row = 0, col = 0;
  const uint8_t* pred = c == 0 ? p.y : c == 1 ? p.cb : p.cr;
  const int32_t ps = mb_w;
  // With field DCT the upper blocks hold the even lines and the lower blocks the odd ones, so the
  // start moves down by one line and the stride doubles. Chroma in 4:2:0 has a single block in
  // height and keeps its frame order.
  if (field_dct && mb_h == 16)
    return {origin + row * line + col, 2 * line, pred + row * ps + col, 2 * ps};
  return {origin + static_cast<ptrdiff_t>(row) * 8 * line + col, line, pred + row * 8 * ps + col, ps};
}

void put_block(const block_place& b, const int16_t* s) {
  for (int r = 0; r < 8; ++r)
    for (int i = 0; i < 8; ++i) b.dst[r * b.dst_stride + i] = clamp_pixel(s[r * 8 + i]);
}
void add_block(const block_place& b, const int16_t* s) {
  for (int r = 0; r < 8; ++r)
    for (int i = 0; i < 8; ++i) b.dst[r * b.dst_stride + i] = clamp_pixel(b.pred[r * b.pred_stride + i] + s[r * 8 + i]);
}
void copy_block(const block_place& b) {
  for (int r = 0; r < 8; ++r) std::memcpy(b.dst + r * b.dst_stride, b.pred + r * b.pred_stride, 8);
}

void reconstruct(raw_decoder* d, macroblock& mb, const prediction_buffer& p, int32_t mbx, int32_t mby, bool coded) {
  const bool intra = (mb.type & VENC_MB_INTRA) != 0;
  const bool field_dct = mb.dct_type != 0;
  for (int32_t k = 0; k < d->blocks; ++k) {
    const block_place b = place_of(d, p, k, field_dct, mbx, mby);
    // The first block has the highest bit of the pattern: with 6 blocks, a pattern of 32 marks
    // block 0.
    const bool has = coded && ((mb.cbp >> (d->blocks - 1 - k)) & 1);
    if (intra) {
      d->idct(mb.blocks[k]);
      put_block(b, mb.blocks[k]);
    } else if (has) {
      d->idct(mb.blocks[k]);
      add_block(b, mb.blocks[k]);
    } else {
      copy_block(b);
    }
  }
}

void report(raw_decoder* d, raw_input* in, const macroblock& mb, int32_t address, int32_t skipped) {
  if (d->mb_callback == nullptr) return;
  const bool frame_pic = !field_picture(d);
  int32_t vectors[8], selects[4];
  for (int n = 0; n < 2; ++n)
    for (int s = 0; s < 2; ++s) {
      // The callback receives vertical vectors in frame units, so the field vectors of a frame
      // picture are doubled.
      const bool field_vector = frame_pic && d->mpeg2 && mb.motion_type != 2;
      vectors[(n * 2 + s) * 2 + 0] = mb.vec[n][s][0];
      vectors[(n * 2 + s) * 2 + 1] = field_vector ? mb.vec[n][s][1] * 2 : mb.vec[n][s][1];
      selects[n * 2 + s] = mb.sel[n][s];
    }
  const uint64_t now = raw_bits_read(d);
  // Bits used since the previous callback, so headers and address codes read in between are
  // charged to the next macroblock reported.
  const uint32_t bits = static_cast<uint32_t>(now - in->bits_at_callback);
  in->bits_at_callback = now;
  d->mb_callback(d->mb_context, address, bits, skipped, mb.type, mb.motion_type, skipped ? 1 : mb.dct_type,
                 d->quantiser_scale, mb.cbp, vectors, selects, mb.dmv, skipped ? nullptr : &mb.blocks[0][0]);
}

// A skipped macroblock: the last prediction (zero vectors in P pictures) copied unchanged.
void skip_macroblock(raw_decoder* d, raw_input* in, macroblock& mb, int32_t address) {
  const int32_t mbx = address % d->mb_width, mby = address / d->mb_width;
  reset_dc(d, in);
  mb.cbp = 0;
  mb.dct_type = 0;
  if (d->picture_coding_type == VENC_PICTURE_P) {
    // Skipping a P macroblock also resets the predictors, so the next coded vector is predicted
    // from zero.
    reset_pmv(in);
    std::memset(mb.vec, 0, sizeof mb.vec);
    mb.type = VENC_MB_FORWARD;
    mb.motion_type = field_picture(d) ? 1 : 2;
    mb.sel[0][0] = mb.sel[1][0] = current_parity(d);
  } else if (d->picture_coding_type == VENC_PICTURE_B) {
    // A skipped B macroblock repeats the directions of the macroblock before it and takes its
    // vectors from the current predictors, which stay as they are.
    mb.type = in->last_type & (VENC_MB_FORWARD | VENC_MB_BACKWARD);
    mb.motion_type = field_picture(d) ? 1 : 2;
    for (int s = 0; s < 2; ++s) {
      mb.vec[0][s][0] = mb.vec[1][s][0] = in->pmv[s * 2 + 0];
      mb.vec[0][s][1] = mb.vec[1][s][1] = in->pmv[s * 2 + 1];
      // The predictors hold whole samples for full-pel MPEG-1 vectors, while the prediction takes
      // half samples.
      if (!d->mpeg2 && d->full_pel[s]) {
        mb.vec[0][s][0] *= 2;
        mb.vec[0][s][1] *= 2;
      }
      mb.sel[0][s] = mb.sel[1][s] = current_parity(d);
    }
  } else {
    mb.type = 0;
  }
  const int32_t predicted = mb.type;
  // The callback is given the type of the macroblock before the skipped one; the type used for
  // prediction is put back right after it.
  mb.type = in->last_type;
  report(d, in, mb, address, 1);
  mb.type = predicted;
  if (mb.type == 0) return;  // nothing to predict from in an I or D picture
  prediction_buffer p;
  form_prediction(d, mb, p, mbx, mby);
  reconstruct(d, mb, p, mbx, mby, false);
}

// Modes, vectors and blocks of the macroblock at in->mb_address; false on an illegal code.
bool read_macroblock(raw_decoder* d, raw_input* in, macroblock& mb) {
  mpeg_bit_reader* r = &d->reader;
  const int32_t ptype = d->picture_coding_type;
  const bool frame_pic = !field_picture(d);
  int32_t type;
  switch (ptype) {
    case 1: type = read_vlc(d, tables().type_i); break;
    case 2: type = read_vlc(d, tables().type_p); break;
    case 3: type = read_vlc(d, tables().type_b); break;
    default: type = r->get_bits(1) ? VENC_MB_INTRA : -1; break;
  }
  if (type < 0) {
    d->error = 1;
    return false;
  }
  // Clears the coefficient blocks as well. This is required, because read_block writes just the
  // positions that are coded.
  std::memset(&mb, 0, sizeof mb);
  mb.type = type;
  const bool intra = (type & VENC_MB_INTRA) != 0;
  const bool concealment = intra && d->concealment_motion_vectors && d->mpeg2;
  mb.motion_type = frame_pic ? 2 : 1;
  if (d->mpeg2 && (type & (VENC_MB_FORWARD | VENC_MB_BACKWARD))) {
    // When a frame picture allows frame prediction alone, no motion type is sent and the default
    // set above stands.
    if (!(frame_pic && d->frame_pred_frame_dct)) {
      mb.motion_type = static_cast<int32_t>(r->get_bits(2));
      if (mb.motion_type == 0) {
        d->error = 1;
        return false;
      }
    }
  }
  if (d->mpeg2 && frame_pic && !d->frame_pred_frame_dct && (intra || (type & VENC_MB_PATTERN)))
    mb.dct_type = static_cast<int32_t>(r->get_bits(1));
  if (type & VENC_MB_QUANT) {
    const int32_t code = static_cast<int32_t>(r->get_bits(5));
    if (code == 0) {
      d->error = 1;
      return false;
    }
    // The new scale is kept in the decoder, so it also applies to the following macroblocks until
    // another one is sent.
    d->quantiser_scale = !d->mpeg2 ? code : d->q_scale_type ? zandu::mpgv::non_linear_quantiser_scale[code] : 2 * code;
  }
  // Concealment vectors of an intra macroblock are coded like forward vectors and update the same
  // predictors.
  if ((type & VENC_MB_FORWARD) || concealment) {
    if (!read_motion_vectors(d, in, mb, 0)) return false;
  }
  if (type & VENC_MB_BACKWARD) {
    if (!read_motion_vectors(d, in, mb, 1)) return false;
  }
  if (concealment) r->skip_bits(1);  // marker bit

  const int32_t n = d->blocks;
  if (intra) {
    mb.cbp = (1 << n) - 1;
  } else if (type & VENC_MB_PATTERN) {
    int32_t cbp = read_vlc(d, tables().cbp);
    if (cbp < 0) return false;
    // The extra chroma bits go below the six coded ones, so the pattern gets one bit per block, 8
    // in 4:2:2 and 12 in 4:4:4, with block 0 still at the top.
    if (d->chroma_format == 2) cbp = (cbp << 2) | static_cast<int32_t>(r->get_bits(2));
    else if (d->chroma_format == 3) cbp = (cbp << 6) | static_cast<int32_t>(r->get_bits(6));
    mb.cbp = cbp;
  }
  for (int32_t k = 0; k < n; ++k) {
    if (!((mb.cbp >> (n - 1 - k)) & 1)) continue;
    if (!read_block(d, in, mb, k, intra)) return false;
  }
  if (ptype == 4 && r->get_bits(1) != 1) {  // end_of_macroblock
    d->error = 1;
    return false;
  }

  // Predictor resets.
  if (!intra) reset_dc(d, in);
  if (intra && !concealment) reset_pmv(in);
  // A P macroblock without a forward vector is predicted with a zero vector. The flag is added to
  // its type so that form_prediction does not pass over it.
  if (ptype == VENC_PICTURE_P && !intra && !(type & VENC_MB_FORWARD)) {
    reset_pmv(in);
    std::memset(mb.vec, 0, sizeof mb.vec);
    mb.type |= VENC_MB_FORWARD;
    mb.motion_type = frame_pic ? 2 : 1;
    mb.sel[0][0] = mb.sel[1][0] = current_parity(d);
  }
  return !r->overrun();
}

}  // namespace

int32_t raw_read_address_increment(mpeg_bit_reader* r, int32_t limit) {
  int32_t total = 0;
  for (;;) {
    // 23 zero bits can only be the approach of the next start code, so 0 tells the caller that the
    // slice has ended.
    if (r->peek_bits_long(23) == 0) return 0;
    const vlc_entry e = tables().address.at(r->peek_bits(11));
    if (e.len == 0) return -1;
    r->skip_bits(e.len);
    if (e.value == kStuffing) continue;
    if (e.value == kEscape) {
      // Each escape adds 33, so an escape followed by the code for 5 gives 38. Checking the limit
      // here also stops a long row of escapes early.
      total += 33;
      if (total > limit) return -1;
      continue;
    }
    total += e.value;
    return total > limit ? -1 : total;
  }
}

int32_t raw_decode_slices(raw_decoder* d, raw_input* in) {
  mpeg_bit_reader* r = &d->reader;
  // Checked once before the loop, which then uses the target planes, both function pointers and
  // the width as a divisor without further tests.
  if (d->target == nullptr || d->target->plane[0] == nullptr || d->target->plane[1] == nullptr ||
      d->target->plane[2] == nullptr || d->idct == nullptr || d->predict == nullptr || d->mb_width <= 0) {
    d->error = 1;
    return 0;
  }
  macroblock mb;
  prediction_buffer p;
  int32_t address = in->mb_address;
  for (;;) {
    if (!read_macroblock(d, in, mb)) {
      if (r->overrun()) return 768;
      d->error = 1;
      return 0;
    }
    const int32_t mbx = address % d->mb_width, mby = address / d->mb_width;
    // The callback has to run before reconstruct, which overwrites the coefficients in `mb` with
    // the output of the inverse transform.
    report(d, in, mb, address, 0);
    if (!(mb.type & VENC_MB_INTRA)) form_prediction(d, mb, p, mbx, mby);
    reconstruct(d, mb, p, mbx, mby, true);
    in->last_type = mb.type;
    in->last_motion_type = mb.motion_type;

    ++address;
    in->mb_address = address;
    if (address >= in->mb_count) return -1;
    const int32_t inc = raw_read_address_increment(r, in->mb_count - address);
    // Tested before the increment is used, since an increment read past the end of the input means
    // nothing.
    if (r->overrun()) return 768;
    if (inc == 0) return 0;
    if (inc < 0) {
      d->error = 1;
      return 0;
    }
    if (inc > 1 && d->picture_coding_type == VENC_PICTURE_B && (in->last_type & VENC_MB_INTRA)) {
      d->error = 1;  // a B macroblock is never skipped after an intra one
      return 0;
    }
    // An increment of 3 means two skipped macroblocks, after which `address` names the next coded
    // one.
    for (int32_t k = 1; k < inc; ++k) skip_macroblock(d, in, mb, address++);
    in->mb_address = address;
  }
}

int32_t raw_clear_outside_vectors(venc_macroblock* m, int32_t x, int32_t y, int32_t width, int32_t height,
                                  int32_t picture_coding_type, int32_t picture_structure, int32_t top_field_first) {
  if (m->type & VENC_MB_INTRA) return 0;
  const int32_t X = 2 * x, Y = 2 * y;
  // The largest vectors, in half samples, that keep a 16 x 16 block inside. For x = 704 and width
  // 720 this is 1440 - 1408 - 32 = 0, so any move to the right is outside.
  const int32_t x_max = 2 * width - X - 32, y_max = 2 * height - Y - 32;
  auto outside_h = [&](int32_t h) { return h + X < 0 || h > x_max; };
  auto outside_v = [&](int32_t v, int32_t y0, int32_t ym) { return v + y0 < 0 || v > ym; };
  int32_t mask = 0;
  // A P macroblock is checked even without the forward flag. Each component set to zero leaves its
  // own bit in the mask, so the caller can tell what changed.
  if ((m->type & VENC_MB_FORWARD) || picture_coding_type == VENC_PICTURE_P) {
    if (outside_h(m->mv[0])) m->mv[0] = 0, mask |= 0x1;
    if (outside_v(m->mv[1], Y, y_max)) m->mv[1] = 0, mask |= 0x2;
    if (m->type & VENC_MB_FORWARD) {
      if (m->motion_type == VENC_MOTION_FIELD) {
        if (outside_h(m->mv[4])) m->mv[4] = 0, mask |= 0x10;
        if (outside_v(m->mv[5], Y, y_max)) m->mv[5] = 0, mask |= 0x20;
      } else if (m->motion_type == VENC_MOTION_DUAL_PRIME) {
        // The derived vectors, in field lines, against the field's bounds.
        const int32_t h = m->mv[0], vf = m->mv[1] >> 1, dx = m->dmv[0], dy = m->dmv[1];
        const int32_t hp = h > 0, vp = vf > 0;
        // The same scaling and rounding as in form_prediction; the two must agree for this check
        // to cover the area that is really read.
        const int32_t one_h = ((h + hp) >> 1) + dx, one_v = ((vf + vp) >> 1) + dy;
        const int32_t three_h = ((3 * h + hp) >> 1) + dx, three_v = ((3 * vf + vp) >> 1) + dy;
        int32_t ax, ay, bx = 0, by = 0;
        const bool frame = picture_structure == 3;
        if (frame) {
          if (top_field_first) ax = one_h, ay = one_v - 1, bx = three_h, by = three_v + 1;
          else ax = three_h, ay = three_v - 1, bx = one_h, by = one_v + 1;
        } else {
          ax = one_h, ay = one_v + (picture_structure == 1 ? -1 : 1);
        }
        const int32_t yh = Y / 2, ymh = y_max / 2;
        // The vector and its correction are both cleared, because the derived vector is computed
        // from the two together.
        if (outside_h(ax)) m->mv[0] = 0, m->dmv[0] = 0, mask |= 0x4;
        if (outside_v(ay, yh, ymh)) m->mv[1] = 0, m->dmv[1] = 0, mask |= 0x8;
        if (frame) {
          if (outside_h(bx)) m->mv[0] = 0, m->dmv[0] = 0, mask |= 0x40;
          if (outside_v(by, yh, ymh)) m->mv[1] = 0, m->dmv[1] = 0, mask |= 0x80;
        }
      } else if (m->motion_type != VENC_MOTION_FRAME) {
        return -1;
      }
    }
  }
  if (m->type & VENC_MB_BACKWARD) {
    // The backward components use the same pattern of bits as the plain forward ones, moved up by
    // eight.
    if (outside_h(m->mv[2])) m->mv[2] = 0, mask |= 0x100;
    if (outside_v(m->mv[3], Y, y_max)) m->mv[3] = 0, mask |= 0x200;
    if (m->motion_type != VENC_MOTION_FRAME) {
      if (outside_h(m->mv[6])) m->mv[6] = 0, mask |= 0x1000;
      if (outside_v(m->mv[7], Y, y_max)) m->mv[7] = 0, mask |= 0x2000;
    }
  }
  return mask;
}

// Conflicting codes in the coefficient tables (0 when the tables are a prefix code).
int32_t raw_coefficient_table_conflicts() { return tables().zero.conflicts() + tables().one.conflicts(); }
// Each entry that a later code overwrote counts once, so 0 shows that no code is the start of
// another in the same table.
int32_t raw_vlc_table_conflicts() { return tables().conflicts(); }
