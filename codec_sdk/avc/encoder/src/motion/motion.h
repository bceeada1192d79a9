// Motion of P and B pictures: reference padding, vector prediction and the P_Skip vector, the
// integer search, the half- and quarter-sample refinement through the prediction kernels, and
// the decision and coding of an inter macroblock (skip and direct, partitions from 16x16 to
// 8x8 over several references and both lists, intra) into its record and levels.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "analysis/intra_mb.h"
#include "dsp/pixel_kernels.h"
#include "motion/search_args.h"

namespace avcenc {

struct avcenc_config;          // settings/config.h

// Copies a plane into `out` and replicates its edges into the margin. The 4x4 sums and the
// half-sample planes it leaves unmade (the start-point search needs neither sums nor planes;
// the exhaustive search measures every point of a plane without sums).
void avcenc_pad_plane(const uint8_t* src, int32_t src_pitch, int32_t w, int32_t h, int32_t pad, avcenc_ref_plane* out);
// The same for rows [row_begin, row_end) of the plane, each with its side margins; the margin
// rows above come with row 0 (whose call also sizes the plane) and those below with row h - 1.
// Calls over consecutive ranges from 0 to h make the plane one call makes.
void avcenc_pad_plane_rows(const uint8_t* src, int32_t src_pitch, int32_t w, int32_t h, int32_t pad, avcenc_ref_plane* out,
                           int32_t row_begin, int32_t row_end);
// The 4x4 sums of a padded plane, for the exhaustive search's bounds.
void avcenc_plane_sums(avcenc_ref_plane* plane);
// The half-sample planes of a padded luma plane: `avcenc_half_planes_alloc` sizes them, then
// `avcenc_half_planes_rows` fills bands of 16 rows [band_begin, band_end) of the
// `avcenc_half_planes_bands` (bands are independent, so callers may fill them in parallel) and
// `avcenc_half_planes_ready` publishes them to the predictions.
void avcenc_half_planes_alloc(avcenc_ref_plane* plane);
int32_t avcenc_half_planes_bands(const avcenc_ref_plane* plane);
void avcenc_half_planes_rows(avcenc_ref_plane* plane, const avcenc_mc_kernels* mc, int32_t band_begin, int32_t band_end);
void avcenc_half_planes_ready(avcenc_ref_plane* plane, const avcenc_pixel_kernels* pixel);


// A neighbour for vector prediction: available (in the picture and the slice), its
// reference index (-1 intra or no list 0) and vector.
struct avcenc_mv_neighbour {
  bool available = false;
  int32_t ref = -1;
  avcenc_mv mv;
};
// The 16x16 vector prediction from A (left), B (above), C (above right) and D (above left, in
// place of C when C is not available) for reference index `ref`.
avcenc_mv avcenc_mv_predict16(avcenc_mv_neighbour a, avcenc_mv_neighbour b, avcenc_mv_neighbour c,
                              avcenc_mv_neighbour d, int32_t ref);
// The prediction of partition `part` of `shape` (0 16x16, 1 16x8, 2 8x16, 3 8x8) from its
// neighbours A, B, C, D: the upper 16x8 from B and the lower from A, the left 8x16 from A and the
// right from C (D in place of C) when that neighbour has reference `ref`, else the median rule.
avcenc_mv avcenc_mv_predict_partition(avcenc_mv_neighbour a, avcenc_mv_neighbour b, avcenc_mv_neighbour c,
                                      avcenc_mv_neighbour d, int32_t shape, int32_t part, int32_t ref);
// The P_Skip vector: zero when A or B is missing or either is a zero vector of reference 0,
// else the 16x16 prediction.
avcenc_mv avcenc_pskip_vector(avcenc_mv_neighbour a, avcenc_mv_neighbour b, avcenc_mv_neighbour c,
                              avcenc_mv_neighbour d);


// Integer search (whole samples): with `starts`, the start-point and pattern search over the
// window around zero; else the full search over the windows around zero and the rounded
// prediction. The block stays within the padded plane. The result's distortion is the SAD at
// the vector found, without its vector cost.
avcenc_search_result avcenc_integer_search(const avcenc_search_args* a);
// The start-point search's window for `a` (its `cut_window` aside): minimum and maximum
// horizontal, then vertical displacement, cut to the plane.
void avcenc_search_window(const avcenc_search_args* a, int32_t cut[4]);
// Half-, then quarter-sample refinement around `start` by SATD of the interpolated block;
// `start_sad` (the integer search's SAD at `start`) begins the pre-test's lowest SAD.
avcenc_search_result avcenc_subpel_refine(const avcenc_search_args* a, avcenc_mv start, int32_t start_sad = INT32_MAX);
// The luma prediction of a w x h block (w 8 or 16, h a multiple of 4) at (x, y) and vector
// `mv` (quarter samples) into `dst` (pitch 16); the chroma prediction of a w x h block (eighth
// samples; w 2, 4 or 8) into `dst` (pitch 8). Vectors past the padding read the picture's
// edges, as replication without end would.
void avcenc_predict_luma(const avcenc_ref_plane* ref, int32_t x, int32_t y, avcenc_mv mv, const avcenc_mc_kernels* mc,
                         uint8_t* dst, int32_t w, int32_t h);
void avcenc_predict_chroma(const avcenc_ref_plane* ref, int32_t cx, int32_t cy, avcenc_mv mv, const avcenc_mc_kernels* mc,
                           uint8_t* dst, int32_t w, int32_t h);
// The 16x16 luma prediction at vector `mv` (quarter samples) into `dst` (pitch 16).
void avcenc_predict_luma16(const avcenc_ref_plane* ref, int32_t x, int32_t y, avcenc_mv mv,
                           const avcenc_mc_kernels* mc, uint8_t* dst);
// The 8x8 chroma prediction of a 16x16 luma vector (eighth samples) into `dst` (pitch 8).
void avcenc_predict_chroma8(const avcenc_ref_plane* ref, int32_t cx, int32_t cy, avcenc_mv mv,
                            const avcenc_mc_kernels* mc, uint8_t* dst);

// A reference picture: its padded planes (luma, Cb, Cr), its picture order count, whether it
// is a long-term reference, and (for the co-located motion of direct prediction) its coded
// macroblocks with the picture order counts of the pictures its lists referred to.
struct avcenc_ref_frame {
  const avcenc_ref_plane* plane[3] = {};
  int32_t poc = 0;
  int32_t parity = -1;  // a field of a field picture's lists: 0 top, 1 bottom; -1 a frame
  bool long_term = false;
  const avcenc_coded_mb* mbs = nullptr;
  int32_t list_poc[2][16] = {};
  // The parity of the field each index named (-1: a frame, or any field of that count).
  int8_t list_parity[2][16] = {{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
                               {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}};
  // A frame's two fields (top, bottom) as references of their own, for the field macroblocks
  // of MBAFF frames that mix frame and field pairs; null when not made.
  const avcenc_ref_frame* fields[2] = {};
};

// Explicit weights of one reference (luma, Cb, Cr): weight and offset as the prediction uses
// them, in the slice's denominators (2^denom and 0 where the slice sends no weight).
struct avcenc_ref_weights {
  int32_t weight[3] = {1, 1, 1};
  int32_t offset[3] = {};
};

// A P or B picture: the intra picture's planes and kernels, the reference lists and the
// decision's switches. A P picture with empty lists predicts from the one padded reference
// `ref` (luma, Cb, Cr) as list 0 index 0.
struct avcenc_inter_picture {
  avcenc_intra_picture base;
  int32_t slice_type = 0;  // 0 P, 1 B
  int32_t poc = 0;
  const avcenc_ref_plane* ref[3] = {};
  const avcenc_ref_frame* list[2][16] = {};
  int32_t list_size[2] = {};
  const avcenc_cost_kernels* sad = nullptr;
  const avcenc_mc_kernels* mc = nullptr;
  int32_t range = 16;
  bool partitions = true;       // 16x8, 8x16 and 8x8 partitions beside 16x16
  bool intra = true;            // intra macroblocks beside the inter ones
  bool direct_spatial = true;   // B: spatial (else temporal) direct prediction
  // B: B_Skip and B_Direct_16x16 compete. The field coder clears it in a second field whose
  // list 1 starts with its own frame's first field: ffmpeg reads that co-located field's
  // macroblock types from the field being decoded, so its direct motion would differ.
  bool direct = true;
  const avcenc_mv_cost_tables* costs = nullptr;  // the searches' vector costs (null: stand-in)
  int32_t subpel_mode = 2;      // SubPelMode
  bool out_of_picture = true;   // OutOfPicMVs
  // FastMRME: the reference loop stops at the first reference below the early-exit threshold,
  // and a partition tries references only up to the one of its sub-block best.
  bool fast_mrme = false;
  // The picture is a reference (picture flag 0x8), whose errors later pictures inherit: a 16x16
  // search also tries the cost tables' grid when the macroblock's left, above or above-right
  // neighbour is missing (its start points are few), and for reference 0 when the neighbours'
  // motion cost lies above the 16x16 early-exit threshold; FastMRME's 16x16 reference limit
  // reaches the last reference.
  bool reference = false;
  int32_t me_mode = 2;          // the integer search's mode: 2 with EnableME, else 0
  // The rate-distortion decision: candidates weighed by mode lambda times bits plus 16 times
  // their squared error; the mode lambda comes from the table at the QP, `b_frames` choosing
  // its factor and two thirds of it in P pictures; `transform_type` 0 the 4x4 transform, 1 both, 2 the 8x8 one (which needs the
  // PPS's transform_8x8_mode_flag); `insane_rdo` counts bits with the writers instead of the
  // estimate; `hadamard` refines and prices skip by SATD (else SAD); `fast_inter` takes skip
  // or direct without a search when its cost is within R1; `fast_intra` gates the intra
  // candidates.
  bool b_frames = false;
  int32_t transform_type = 0;
  bool insane_rdo = false;
  bool hadamard = true;
  bool fast_inter = false;
  bool fast_intra = false;
  bool fast_sbme = false;       // FastSBME: the split decision by the quarters' lowest SADs
  // FastIntraDecision lets every intra candidate through the gate in a picture of scene class
  // 2 (the pre-analysis found the brightness-compensated previous frame the better predictor).
  int32_t scene = 0;
  // FGOStrength (0..100): the grain penalty added to the squared error of intra candidates,
  // by the 8x8 transform `fdct8`.
  int32_t grain_strength = 0;
  avcenc_fdct8_fn fdct8 = avcenc_fdct8;
  const avcenc_sub8_kernels* sub8 = nullptr;  // its quarter SADs (null: the plain kernel)
  const avcenc_satd_fixed_kernels* satd_fixed = nullptr;  // the SATD refinement's (null: the general SATD)
  // The decision's squared error and the intra gate's activity (null: the plain kernels).
  const avcenc_cost_kernels* ssd = nullptr;
  const avcenc_activity_fn* activity = nullptr;
  const avcenc_pixel_kernels* pixel = nullptr;  // default bi-prediction's average (null: the row formula)
  const avcenc_weight_block_kernels* weight_block = nullptr;  // explicit one-list weighting (null: the row formula)
  // Weighted prediction: 0 default, 1 explicit (`weights` by list and index), 2 implicit (B).
  int32_t weighted = 0;
  int32_t luma_log2_denom = 0, chroma_log2_denom = 0;
  avcenc_ref_weights weights[2][16];
};

// The reference count of list `list` of a picture.
int32_t avcenc_inter_refs(const avcenc_inter_picture* pic, int32_t list);

// The decision's switches from the configuration: SubBlockMode (partitions below 16x16),
// SubPelMode, OutOfPicMVs, FastMRME, SearchRange, the intra kinds of the picture into
// `base.intra_kinds` (EnableIntra_16x16, _8x8, _4x4, _PCM when `base.slice_type` is 2, an I
// picture; else EnableInter_*: intra competes in P and B pictures when Intra 16x16, 8x8 or
// 4x4 is among them), TransformType,
// InsaneRDO, HadamardTransform, FastInterDecision, FastIntraDecision, FastSBME and BlackLevel; the mode
// lambda of the picture's QP, two thirds of it in a P picture of a stream with B pictures.
void avcenc_inter_switches(const avcenc_config* config, avcenc_inter_picture* pic);

// Decides and codes macroblock `index` of a P or B picture (the macroblocks before it in `mbs`,
// and its upper right neighbour, already coded), writing `mbs[index]` and the reconstruction.
// Answers 0, or -1 for bad arguments. `cost`, when given, receives the chosen candidate's cost
// (λ·R + 16·D; INT64_MAX for a macroblock forced to intra by the limit).
int32_t avcenc_inter_code_mb(const avcenc_inter_picture* pic, int32_t index, avcenc_coded_mb* mbs, int64_t* cost = nullptr);
// Decides and codes a picture macroblock by macroblock in raster order.
int32_t avcenc_inter_code_picture(const avcenc_inter_picture* pic, std::vector<avcenc_coded_mb>* mbs);

}  // namespace avcenc
