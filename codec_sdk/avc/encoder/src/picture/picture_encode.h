// Coding one picture to the end: the slices of whole macroblock rows, the passes of the
// re-coding loop (a pass rate control finds too large, or one with a macroblock above the
// announced limit, is coded again one QP higher, to the last-resort pass at QP 52), the
// deblocking pass and the stuffing after the last slice.
#pragma once

#include <cstdint>
#include <vector>

#include "motion/motion.h"
#include "picture/picture_coder.h"
#include "picture/picture_writer.h"
#include "picture/pool.h"

namespace avcenc {

// First macroblock of each of `slices` slices over `rows` rows of `width_mbs` macroblocks:
// slice i takes floor(h_i) rows with h_0 = rows / slices and h_(i+1) = rows / slices +
// frac(h_i), the last one the rest (3 slices over 10 rows: 3, 3, 4). Slices below 1 count as 1.
std::vector<int32_t> avcenc_slice_starts(int32_t width_mbs, int32_t rows, int32_t slices);

// The largest macroblock a VUI with max_bits_per_mb_denom 1 allows: 128 + RawMbBits.
int32_t avcenc_max_mb_bits(int32_t chroma_format_idc);

// What rate control answers for a picture, until it joins: whether a pass of `bits` is too
// large (> 0), and the stuffing bytes after the picture. Null members answer 0.
struct avcenc_rate_hooks {
  int32_t (*overflow)(void* ctx, int64_t bits) = nullptr;
  int32_t (*stuffing_bytes)(void* ctx) = nullptr;
  void* ctx = nullptr;
};

struct avcenc_picture_task {
  avcenc_inter_picture* pic = nullptr;  // slice type 2 codes `pic->base` as an intra picture
  avcenc_picture_slices slices;         // the writer's fields; the QP is set per pass
  const int32_t* slice_of = nullptr;    // slice number per macroblock
  avcenc_deblock_ctx deblock;           // planes, references, filters (idc from `slices`)
  bool deblock_picture = true;          // a reference picture, or CalcQuality
  int32_t start_qp = 26;
  const uint8_t* qp_map = nullptr;      // per macroblock at start_qp; each pass moves it along
  int32_t extra_bits = 0;               // 48 for video types 7 and 64
  bool live_mode = false;               // the second pass goes straight to QP 52
  bool annexb = true;
  int32_t max_mb_bits = 3200;
  avcenc_rate_hooks rate;
  avcenc_wavefront_governor* governor = nullptr;  // the stream's (null: the wavefront's most threads)
  // Told beside the coding, from the writer's steps (one call at a time, in order), how far the
  // reconstruction is final (filtered, and no later filtering changes it): final_lines(ctx, pass,
  // end) with luma lines [0, end) of the picture final in pass `pass` (0, 1, ...; a pass coded
  // again starts over). Pictures filtered after their coding (MBAFF frames) make no call; nor
  // does the end of a pass, which the caller learns from the outcome.
  void (*final_lines)(void* ctx, int32_t pass, int32_t end) = nullptr;
  void* final_ctx = nullptr;
  // Storage for the writer's copies of the records that outlives the picture (null: each pass
  // allocates its own), so a stream's pictures do not allocate and clear it again.
  std::vector<avcenc_mb_record>* writer_copies = nullptr;
};

struct avcenc_picture_outcome {
  int32_t qp = 0;           // of the kept pass (51 for the last resort)
  int32_t passes = 0;
  bool last_resort = false;
  int64_t bits = 0;         // of the kept pass, stuffing not included
  int64_t residual_bits = 0;  // of its macroblocks: residual, and header with prediction
  int64_t header_bits = 0;
  int32_t stuffing = 0;     // bytes
};

// A reference's luma plane made beside the coding as its rows become final (the task's
// `final_lines` with this as its context): padded row by row, its half-sample bands (with
// `half`) made as soon as the rows they read are padded. `avcenc_rows_plane_finish` pads the
// rest for the kept pass `pass` and answers the first band not made, from which the caller
// makes the rest (or all of the plane, when the rows so far were of another pass). The plane
// is the one `avcenc_pad_plane` and every band make from the final samples.
struct avcenc_rows_plane {
  const uint8_t* src = nullptr;  // the reconstruction's luma (a field's lines: its pitch)
  int32_t pitch = 0, w = 0, h = 0, pad = 0;
  avcenc_ref_plane* plane = nullptr;
  const avcenc_mc_kernels* mc = nullptr;
  bool half = false;   // the half-sample planes are made
  int32_t pass = -1;   // the pass the rows so far belong to
  int32_t padded = 0;  // rows padded
  int32_t banded = 0;  // half-sample bands made
};
void avcenc_rows_plane_lines(void* rows_plane, int32_t pass, int32_t end);
int32_t avcenc_rows_plane_finish(avcenc_rows_plane* r, int32_t pass);

// Codes the picture into `out` (the units of its slices, then stuffing: fewer than 6 bytes as
// zero bytes under Annex B, else a filler unit), through the scratch writer `rbsp`; `mbs`
// receives the kept pass's macroblocks. Answers 0 or a negative result of the coders.
int32_t avcenc_picture_encode(avcenc_pool* pool, avcenc_picture_task* t, std::vector<avcenc_coded_mb>* mbs,
                              avcenc_bitwriter* rbsp, avcenc_bitwriter* out, avcenc_picture_outcome* outcome);

}  // namespace avcenc
