// Block-matching search kernels of motion estimation: the nine full-pel members of the
// family, their half-pel variants, and the mean plane that the DC-screened members read.
//
// A member walks a square spiral of candidate positions around a start, inside the window
// start +- range clipped to the caller's limits, and keeps the cheapest block (SAD, strict
// less-than, so a tie keeps the candidate tried first). Members differ in their lattice,
// their DC screen on the mean plane, the reference plane the spiral runs on (source or
// reconstructed luma), the ring rules and the refinement after the spiral. The half-pel
// variant runs the member and then tries the eight half-pel neighbours of its result.
//
// Every member has a plain form and an SSE2 form; both give the same results. The SSE2 form
// is chosen only when the processor runs it.
#pragma once

#include <cstdint>

struct kernel_table;
struct me_reference_set;  // prediction.h
struct venc_allocator;

// The encoder's part in a search: its cost routines and its noise sensitivity q.
struct bm_env {
  const kernel_table* kernels;
  int32_t q;
};

// One block search (the slot of the macroblock strategies and the field search).
//   env          the encoder's cost routines and noise sensitivity
//   ref          forward or backward reference set (source, reconstructed and mean planes)
//   plane_offset bytes added to every plane of the set (one luma line for a bottom-field
//                reference, else 0)
//   cur, stride  the current block's top-left pixel and the row distance in both pictures
//                (the luma stride, or twice it for field blocks)
//   rows         16 (frame block) or 8 (field block)
//   block_sum    sum of the current block's pixels (read by the DC-screened members)
//   start_x/y    full-pel start of the spiral (absolute, in lines of the block's grid)
//   range_x/y    half-widths of the search window around the start
//   xmin..ymax   limits of the candidate position; the start lies inside them and every
//                position inside them keeps the block inside the planes
//   out_x/y      twice the chosen position (half-pel units)
// Returns the chosen position's SAD against the reconstructed luma (see the members for
// the flat-block shortcut and the 0xFFFF of bm_search_dc_checker).
using bm_search_fn = int32_t (*)(const bm_env& env, const me_reference_set* ref, int32_t plane_offset,
                                 const uint8_t* cur, int32_t stride, int32_t rows, int32_t block_sum,
                                 int32_t start_x, int32_t start_y, int32_t range_x, int32_t range_y, int32_t xmin,
                                 int32_t xmax, int32_t ymin, int32_t ymax, int32_t* out_x, int32_t* out_y);

// The members, in the order of the search levels that use them.
enum bm_member : int32_t {
  BM_SPARSE = 0,                   // bm_search_sparse: levels 2, 3, 4
  BM_DC_QUINCUNX = 1,              // bm_search_dc_quincunx: levels 5, 6
  BM_DC_QUINCUNX_SRC = 2,          // bm_search_dc_quincunx_src: level 7
  BM_DC_QUINCUNX_SRC_LOOSE = 3,    // bm_search_dc_quincunx_src_loose: level 8
  BM_DC_CHECKER = 4,               // bm_search_dc_checker: level 9
  BM_DC_CHECKER_SRC = 5,           // bm_search_dc_checker_src: levels 10, 11
  BM_DC_FULL_SRC = 6,              // bm_search_dc_full_src: levels 12, 13
  BM_FULL_SRC_FINE = 7,            // bm_search_full_src_fine: levels 14, 15
  BM_FULL_SRC = 8,                 // bm_search_full_src: level 16 and above 17
  BM_MEMBER_COUNT = 9,
  BM_NO_MEMBER = -1,               // levels 0, 1 and 17
};

// The member of a search level ((motionSearchType >> 1) & 31); BM_NO_MEMBER for 0, 1, 17.
bm_member bm_member_for_level(int32_t level);
// The member reads the mean plane (its DC screen): levels 5 to 13.
bool bm_member_uses_mean_plane(bm_member m);
// The routine for the block-matching slot: the member itself, or its half-pel variant
// (bm_search_half_pel, bit 0 of motionSearchType) that calls it first. `simd` asks for the
// SSE2 form (pass the kernel table's choice, bit 0x20 of the feature word); it is granted
// only when the processor runs SSE2, and is the AVX2 form where the processor runs AVX2 (the
// same choices). Null for BM_NO_MEMBER.
bm_search_fn bm_search_member(bm_member m, bool half_pel, bool simd);

// Mean-plane builder (the encoder's mean-plane slot): fills `dst` from the luma of a picture
// of `width` (= luma stride) x `height` samples that becomes a reference. Each sample at
// (x, y) is the rounded mean of the 16 x 8 block of y's field whose top-left pixel is
// (x, y); positions whose block leaves the picture are not written. Runs the kernel table's
// frame_average_8x16; pictures wider than 1,920 samples take its scratch from `a`. 0, or
// VENC_FAILED when that memory cannot be had (nothing is written).
using me_mean_plane_fn = int32_t (*)(const kernel_table& k, const venc_allocator& a, uint8_t* dst, const uint8_t* luma,
                                     int32_t width, int32_t height);
int32_t me_mean_plane_build(const kernel_table& k, const venc_allocator& a, uint8_t* dst, const uint8_t* luma,
                            int32_t width, int32_t height);
// The builder of the levels without a DC screen: does nothing.
int32_t me_mean_plane_none(const kernel_table& k, const venc_allocator& a, uint8_t* dst, const uint8_t* luma,
                           int32_t width, int32_t height);
