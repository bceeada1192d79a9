// The per-macroblock record of a picture and the decoding context of one slice, shared by
// the macroblock layer, reconstruction, deblocking and the engine.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "avcdec_kernels.h"
#include "bitreader.h"
#include "params.h"
#include "slice_header.h"

namespace zandu::avcdec {

// Clears N bytes at p with 16-byte stores and a short tail. The compiler clears records of
// this size (64 to 128 bytes) with `rep stos`, whose start-up costs more than the stores on
// every macroblock. Each store is a 16-byte copy from a zero vector, which every compiler makes
// an unaligned store: records need not be 16-byte aligned.
template <size_t N>
inline void avcdec_zero(void* p) {
  using v16 = char __attribute__((vector_size(16)));
  const v16 zero{};
  char* b = static_cast<char*>(p);
  [&]<size_t... I>(std::index_sequence<I...>) {
    (std::memcpy(b + 16 * I, &zero, 16), ...);
  }(std::make_index_sequence<N / 16>{});
  if constexpr (N % 16 != 0) std::memset(b + N / 16 * 16, 0, N % 16);
}

// Macroblock kinds after parsing (slice type independent).
enum avcdec_mb_kind : uint8_t {
  kMbI4x4,
  kMbI8x8,
  kMbI16x16,
  kMbIPcm,
  kMbP16x16,
  kMbP16x8,
  kMbP8x16,
  kMbP8x8,
  kMbPSkip,
  kMbB16x16,   // B_L0/L1/Bi_16x16
  kMbB16x8,
  kMbB8x16,
  kMbB8x8,
  kMbBDirect,  // B_Direct_16x16 and B_Skip
};

struct avcdec_mv {
  int16_t x, y;
};

// A macroblock's slice number, read and written with relaxed atomic accesses: slice workers
// claim macroblocks of one picture while they look at their neighbours' numbers.
struct avcdec_slice_id {
  int16_t value;
  operator int16_t() const { return __atomic_load_n(&value, __ATOMIC_RELAXED); }
  avcdec_slice_id& operator=(int16_t v) {
    __atomic_store_n(&value, v, __ATOMIC_RELAXED);
    return *this;
  }
  // Takes a macroblock for slice `s`: one not yet decoded, or one held by a slice for which
  // `failed(slice)` is true. False when a slice that did not fail holds it already.
  template <class Failed>
  bool claim(int16_t s, Failed failed) {
    int16_t expected = -1;
    while (!__atomic_compare_exchange_n(&value, &expected, s, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
      if (expected < 0 || !failed(expected)) return false;
    return true;
  }
  // The same where no other thread decodes slices of this picture: no locked instruction.
  template <class Failed>
  bool claim_alone(int16_t s, Failed failed) {
    const int16_t held = __atomic_load_n(&value, __ATOMIC_RELAXED);
    if (held >= 0 && !failed(held)) return false;
    __atomic_store_n(&value, s, __ATOMIC_RELAXED);
    return true;
  }
};

// The slices of one picture structure that failed, one bit each (negative numbers never
// fail here). A slice sets its bit after its last write to its macroblocks and a slice that
// reads the bit before taking one of them over, so workers hand macroblocks on safely.
struct avcdec_failed_slices {
  static constexpr int kWords = 32768 / 32;
  std::atomic<uint32_t> bits[kWords];
  avcdec_failed_slices() { clear(); }
  void clear() {
    for (auto& w : bits) w.store(0, std::memory_order_relaxed);
  }
  void set(int16_t s) {
    if (s >= 0) bits[s >> 5].fetch_or(1u << (s & 31), std::memory_order_release);
  }
  bool has(int16_t s) const { return s >= 0 && ((bits[s >> 5].load(std::memory_order_acquire) >> (s & 31)) & 1); }
};

struct avcdec_mb_info {
  uint8_t kind;
  uint8_t intra;
  uint8_t transform8x8;
  uint8_t chroma_pred;
  int8_t qp;
  int8_t qpc[2];
  uint8_t filter_idc;      // disable_deblocking_filter_idc of its slice
  uint8_t field;           // a field macroblock (of a field picture or a field pair of an MBAFF frame)
  avcdec_slice_id slice;   // -1 until decoded (or when its slice failed before it)
  int8_t alpha_offset;     // slice_alpha_c0_offset_div2 x 2
  int8_t beta_offset;
  uint16_t cbp;
  uint8_t nz[16];          // TotalCoeff of each luma 4x4 block, raster (4·row + column); 16 for I_PCM
  uint8_t nz_c[2][4];      // TotalCoeff of each chroma AC block, raster
  int8_t ipred[16];        // Intra 4x4 / 8x8 prediction modes, raster
  int8_t ref[2][4];        // reference index of each list per 8x8 block, raster (-1 list not used)
  int32_t ref_pic[2][4];   // the reference picture's identity per 8x8 block (-1 none)
  avcdec_mv mv[2][16];     // vectors of each list per 4x4 block, raster
};

// Planes of a picture (or of a stand-in): origins of the decoded area and strides. Samples
// may be read up to 32 luma / 16 chroma columns and 40 luma / 24 chroma rows outside.
struct avcdec_planes {
  uint8_t* y = nullptr;
  uint8_t* cb = nullptr;
  uint8_t* cr = nullptr;
  int32_t stride_y = 0, stride_c = 0;
  int32_t width = 0, height = 0;  // luma samples of the decoded (macroblock-aligned) area
};

// Level scales of the quantiser: LevelScale(m, i, j) of each list for QP % 6 = m, stored
// transposed like the coefficients.
struct avcdec_dequant {
  int32_t scale4[6][6][16];
  int32_t scale8[2][6][64];
};
void avcdec_build_dequant(const avcdec_scaling& scaling, avcdec_dequant* out);

// What motion prediction reads of the reference lists: one view for frame macroblocks, and
// in MBAFF frames one for the top and one for the bottom field macroblocks (each frame entry i
// gives fields 2i of the same and 2i + 1 of the opposite parity).
struct avcdec_ref_view {
  int num_ref[2] = {0, 0};
  const avcdec_planes* planes[2][32] = {};
  int32_t id[2][32] = {};
  int64_t poc[2][32] = {};
  bool long_term[2][32] = {};
  uint8_t parity[2][32] = {};
  int64_t cur_poc = 0;
  int16_t implicit_w1[32][32] = {};
};

// The decoding context of one slice.
struct avcdec_slice_ctx {
  avcdec_bitreader br;
  const avcdec_sps* sps = nullptr;
  const avcdec_pps* pps = nullptr;
  const avcdec_slice_header* sh = nullptr;
  const avcdec_dequant* dequant = nullptr;
  int width_mbs = 0, height_mbs = 0;
  bool monochrome = false;
  // The parser asks for each inter macroblock's reference samples as soon as its motion is
  // read (mb_prefetch_motion): not where a picture worker may keep the macroblock for later.
  bool motion_prefetch = true;
  avcdec_mb_info* mbs = nullptr;  // the picture's records, macroblock address order
  int16_t slice_num = 0;
  int qp = 0;
  int mb_x = 0, mb_y = 0, mb_addr = 0;  // MBAFF: mb_y the frame row, mb_addr its raster index
  // MBAFF frames: the current macroblock is a field macroblock / the bottom one of its pair;
  // rec_row is the row reconstruction works in (the pair row of a field macroblock).
  bool mbaff = false;
  bool field_mb = false;
  bool mb_bottom = false;
  int rec_row = 0;
  int view = 0;  // which of the reference views is loaded (0 frame, 1 top, 2 bottom field)
  int num_ref[2] = {0, 0};  // active entries of each list
  int skip_run = -1;
  bool prev_qp_delta_zero = true;

  // The macroblock being decoded: coefficients in block slots (luma 4x4 block k at 16k in
  // decoding order, or 8x8 quadrant q at 64q; Cb at 256, Cr at 320, four 4x4 blocks each in
  // raster order), already scaled and ready for the inverse transforms.
  alignas(16) int16_t coef[384];
  uint32_t luma_coded = 0;    // bit k: 4x4 block k (or bit q: quadrant q) has coefficients
  uint32_t luma_ac_only = 0;  // Intra 16x16: bit k set when block k has AC coefficients
  bool luma_dc_coded = false;
  uint32_t chroma_coded = 0;  // bits 0..3 Cb AC, 4..7 Cr AC, 8 Cb DC, 9 Cr DC
  uint8_t i16_mode = 0;
  int sub_types[4] = {0, 0, 0, 0};  // P_8x8 sub-macroblock types; B_8x8 as the B codes
  uint8_t part_lists[4] = {0, 0, 0, 0};  // lists used per partition / 8x8 block (bit 0 L0, bit 1 L1)
  uint8_t pcm[384];

  avcdec_kernel_slots kernels;
  avcdec_planes pic;  // the picture being decoded
  // Reference pictures of both lists: planes, identities, order counts, long-term flags.
  const avcdec_planes* ref_planes[2][32] = {};
  int32_t ref_id[2][32] = {};
  int64_t ref_poc[2][32] = {};
  bool ref_long[2][32] = {};
  uint8_t ref_parity[2][32] = {};  // 0 frame, 1 top field, 2 bottom field
  int structure = 0;               // of the current picture: 0 frame, 1 top field, 2 bottom field
  int64_t poc = 0;  // the current picture's
  // Direct prediction: the co-located picture (list 1 entry 0: all its records, whether it
  // was coded as two fields, and which field a frame macroblock reads) and the implicit weights.
  const avcdec_mb_info* col_mbs = nullptr;
  bool col_short_term = false;
  bool col_fields = false;
  int col_parity = 0;       // frame macroblocks over field-coded co-located ones: 1 the bottom field
  int col_ref_parity = 0;   // field pictures: the parity of list 1 entry 0
  int col_half = 0;         // records of the co-located picture's top field (coded as two fields)
  avcdec_planes frame_pic;  // MBAFF: the frame's planes (pic is the current macroblock's view)
  avcdec_planes field_pic[2];
  avcdec_ref_view views[3];  // MBAFF: frame, top field and bottom field macroblocks
  int16_t implicit_w1[32][32] = {};  // w1 of the implicit weights (w0 = 64 - w1)
  const avcdec_planes* grey = nullptr;  // stand-in for a missing reference
  bool damaged = false;
};

// The parity a macroblock's samples have: 0 frame, 1 top, 2 bottom field.
inline int mb_parity(const avcdec_slice_ctx& c) { return c.structure ? c.structure : c.field_mb ? 1 + c.mb_bottom : 0; }
inline bool mb_is_field(const avcdec_slice_ctx& c) { return c.structure != 0 || c.field_mb; }

// Loads the reference view of the current macroblock (MBAFF frames).
void avcdec_select_view(avcdec_slice_ctx& c);

// Position of luma 4x4 block k (decoding order) in the macroblock, in 4x4 units.
inline int blk_col(int k) { return (k & 1) | ((k >> 1) & 2); }
inline int blk_row(int k) { return ((k >> 1) & 1) | ((k >> 2) & 2); }
inline int blk_raster(int k) { return 4 * blk_row(k) + blk_col(k); }

// QPc from qPi (0..51).
int avcdec_chroma_qp(int qpi);

// Where the levels of a residual block go, scaled as they are placed: the slot index of each
// scan position, the level scales by slot index and the quantiser's shifts. Only nonzero
// levels are written; the other positions keep the zeros the slots hold between blocks. A
// level (at most 2^15) times a scale fits 31 bits; the left shift keeps the low 16 bits the
// slot needs, in unsigned arithmetic.
struct avcdec_coef_target {
  int16_t* slot;
  const uint8_t* map;
  const int32_t* ls;
  int32_t round;
  int right, left;
  void put(int pos, int32_t level) const {
    const int j = map[pos];
    slot[j] = int16_t(uint32_t((level * ls[j] + round) >> right) << left);
  }
};

}  // namespace zandu::avcdec
