// Inside the block-matching kernels: what a search reads of its encoder, one call's
// arguments, and the plain and SSE2 forms of the searches over them. The tests drive the
// forms through these entries with kernel tables of their own.
#pragma once

#include <cstdint>

#include "kernels.h"
#include "me_kernels.h"

struct me_reference_set;

namespace venc_me_kernels {

// One call's arguments (those of bm_search_fn after the environment).
struct bm_call {
  const me_reference_set* ref;
  int32_t plane_offset;
  const uint8_t* cur;
  int32_t stride, rows, block_sum;
  int32_t start_x, start_y, range_x, range_y;
  int32_t xmin, xmax, ymin, ymax;
};

struct bm_result {
  int32_t cost;
  int32_t x2, y2;  // twice the chosen position
};

// What distinguishes the members.
enum class bm_lattice : uint8_t { sparse, quincunx, checkerboard, full };
enum class bm_refine : uint8_t { diagonal_axial2_line1, axial2_line1, axial1, none };
struct bm_member_desc {
  bm_lattice lattice;
  uint8_t dc_screen;  // 0 none; 1: w = (3v + 7) >> 3; 2: w = (3v + 3) >> 2
  bool source;        // the spiral runs on the source luma
  int32_t penalty;    // P
  int32_t stall_factor, stall_add;  // stall limit ((stall_factor x M + 7) >> 3) + stall_add
  bm_refine refine;
};
const bm_member_desc& bm_describe(bm_member m);

// The spiral's first rings as offsets from its start, in walk order, for each lattice and
// phase of the start (the lattice is fixed to the picture, so which offsets it holds depends
// on the start modulo 8): ring k (1 .. kTabledRings) is entries[begin[k - 1]] up to
// entries[begin[k]]. Built once, from the same lattice rule as the walk.
constexpr int32_t kTabledRings = 24;
struct bm_ring_offset {
  int8_t dx, dy;
};
struct bm_ring_table {
  const bm_ring_offset* entries;
  const uint16_t* begin;
};
bm_ring_table bm_rings(bm_lattice l, int32_t start_x, int32_t start_y);

// Full-pel searches and their half-pel variants. The SSE2 forms need SSE2, the AVX2 forms
// AVX2 (venc_avx2_forms_usable); both choose what the plain form chooses.
bm_result bm_search_plain(const bm_env& env, bm_member m, const bm_call& c);
bm_result bm_search_sse2(const bm_env& env, bm_member m, const bm_call& c);
bm_result bm_search_avx2(const bm_env& env, bm_member m, const bm_call& c);
bm_result bm_search_half_pel_plain(const bm_env& env, bm_member m, const bm_call& c);
bm_result bm_search_half_pel_sse2(const bm_env& env, bm_member m, const bm_call& c);
bm_result bm_search_half_pel_avx2(const bm_env& env, bm_member m, const bm_call& c);

// The mean plane of a picture of `width` (= luma stride) x `height` luma from its source
// luma, with `average` (frame_average_8x16 of a kernel table) run once per field. The
// scratch sits on the stack up to a width of 1,920; wider pictures take it from `a` (null:
// none). 0, or VENC_FAILED when the scratch cannot be had.
int32_t me_mean_plane_fill(frame_average_8x16_fn average, const venc_allocator* a, uint8_t* dst, const uint8_t* luma,
                           int32_t width, int32_t height);

}  // namespace venc_me_kernels
