// Writing a coded picture: each slice's header and macroblocks through the CAVLC or CABAC
// writer into NAL units, and the deblocking behind the writing or as its own pass once every
// slice is written (the writers give a macroblock without mb_qp_delta the predicted QP, which
// the filter must see).
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/intra_mb.h"
#include "picture/pool.h"
#include "motion/motion.h"
#include "recon/deblock.h"
#include "syntax/bitwriter.h"
#include "syntax/mb_writer.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace avcenc {

struct avcenc_picture_slices {
  const avcenc_sps* sps = nullptr;
  const avcenc_pps* pps = nullptr;
  int32_t width_mbs = 0;
  int32_t slice_type = 2;        // 0 P, 1 B, 2 I
  uint32_t nal_unit_type = 5;    // 5 IDR, 1 other
  uint32_t nal_ref_idc = 3;
  int32_t frame_num = 0;
  int32_t pic_order_cnt_lsb = 0;
  int32_t idr_pic_id = 0;
  int32_t qp = 26;               // slice QP
  int32_t disable_deblocking_filter_idc = 0;
  int32_t slice_alpha_c0_offset_div2 = 0;  // the filter offsets, sent unless the filter is off
  int32_t slice_beta_offset_div2 = 0;
  const int32_t* slice_starts = nullptr;  // first macroblock of each slice
  int32_t slices = 1;
  int32_t num_ref_idx_active[2] = {1, 1};  // sent when they differ from the PPS defaults
  int32_t direct_spatial_mv_pred_flag = 1;
  int32_t field_pic_flag = 0;     // a field picture, of the bottom field when bottom_field_flag
  // An MBAFF frame: `mbs` holds its pairs by rows of macroblocks (row 2·py the pairs' top
  // macroblocks, or top-field ones, row 2·py + 1 the bottom ones) and goes out pair by pair;
  // `slice_starts` are pair-order addresses (even).
  bool mbaff = false;
  int32_t bottom_field_flag = 0;
  // Explicit weights by list and index (pred_weight_table when the PPS asks for it: weighted
  // P, or weighted_bipred_idc 1 in B); a flag is sent for a weight or offset other than the
  // default.
  const avcenc_inter_picture* weights = nullptr;
  // List modification commands (the reordering fields of both lists), or null for none.
  const avcenc_slice_header* list_changes = nullptr;
  // Receives the largest macroblock's size in bits when not null.
  int32_t* largest_mb_bits = nullptr;
  // Receives the macroblock statistics of the picture (its slices' summed) when not null.
  avcenc_slice_stats* stats = nullptr;
};

// Writes every slice of the picture into `out` (start codes and units) through the RBSP
// writer `rbsp`; the records in `mbs` are left as the writers set them (QPs, counts).
// Answers 0, a negative macroblock result, or -100 when a unit does not fit `out`.
int32_t avcenc_picture_write(const avcenc_picture_slices* s, std::vector<avcenc_coded_mb>* mbs, avcenc_bitwriter* rbsp,
                             avcenc_bitwriter* out);

// The same in steps, so the slices can be written while the picture is still being coded:
// begin (the first slice header; answers -1 for slices that do not fit `count` macroblocks),
// upto (every macroblock before `end` in order, slice by slice), end (the rest and the last
// unit; answers as avcenc_picture_write). `beside`: the coder may still be reading the
// records, so the writer's changes go to copies, which end() puts into `mbs` (the coder must
// have finished by then); not for MBAFF frames. Bytes and records are those of one call.
//
// With `avcenc_picture_write_deblock` (after begin, beside only) the writer also filters the
// reconstruction behind itself: `avcenc_picture_write_deblock_upto` filters every row above
// `end_row` - 1, once rows [0, end_row) are written (the row below a filtered row has read the
// samples the filter changes; the rows still being coded read none of them), through the
// writer's copies, which hold the predicted QPs and counts the filter must see; it may run
// beside the writing of the rows below. end() filters what is left. The samples and records
// are those of the pass after the writing.
struct avcenc_picture_writer {
  const avcenc_picture_slices* s = nullptr;
  std::vector<avcenc_coded_mb>* mbs = nullptr;
  int32_t count = 0;
  avcenc_bitwriter* rbsp = nullptr;
  avcenc_bitwriter* out = nullptr;
  int32_t next = 0;       // the next macroblock (address) to write
  int32_t slice = 0;      // the slice in progress
  int32_t slice_end = 0;  // its end address
  int32_t result = 0;
  int32_t largest = 0;
  avcenc_slice_stats total;
  avcenc_mb_writer_state st;
  // The writer's copies of the records (beside the coder); storage a caller hands in (swapped
  // in before begin) is reused as it stands.
  std::vector<avcenc_mb_record> own;
  const avcenc_deblock_ctx* deblock = nullptr;  // filtering behind the writing, or null
  const int32_t* deblock_slice_of = nullptr;
  int32_t deblocked_rows = 0;
};
int32_t avcenc_picture_write_begin(avcenc_picture_writer* pw, const avcenc_picture_slices* s, std::vector<avcenc_coded_mb>* mbs,
                                   int32_t count, avcenc_bitwriter* rbsp, avcenc_bitwriter* out, bool beside);
void avcenc_picture_write_upto(avcenc_picture_writer* pw, int32_t end);
// Answers -1 (and filters nothing) unless the writer was begun beside the coder over whole rows.
int32_t avcenc_picture_write_deblock(avcenc_picture_writer* pw, const avcenc_deblock_ctx* ctx, const int32_t* slice_of);
void avcenc_picture_write_deblock_upto(avcenc_picture_writer* pw, int32_t end_row);
int32_t avcenc_picture_write_end(avcenc_picture_writer* pw);

// The deblocking pass over the written picture's reconstruction (frame planes in `ctx`):
// neighbours across slice edges filtered unless the idc is 2. With a pool the macroblocks run
// in wavefront order (each after its left and upper-right neighbours, whose filtering touches
// the samples it reads), which filters every sample as the raster walk does.
void avcenc_picture_deblock(std::vector<avcenc_coded_mb>* mbs, int32_t width_mbs, const int32_t* slice_of,
                            const avcenc_deblock_ctx* ctx, avcenc_pool* pool = nullptr);
// The same for an MBAFF frame (records as `avcenc_picture_slices::mbaff` holds them, the
// context's `mbaff` set), macroblock by macroblock in pair order, frame and field pairs side
// by side. Answers 0, or -1 for records that do not fill rows of pairs.
int32_t avcenc_picture_deblock_mbaff(std::vector<avcenc_coded_mb>* mbs, int32_t width_mbs, const int32_t* slice_of,
                                     const avcenc_deblock_ctx* ctx);

}  // namespace avcenc
