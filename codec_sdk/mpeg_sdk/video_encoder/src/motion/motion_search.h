// Motion search of frame pictures: for every macroblock the prediction mode, the vectors and
// the cost of the chosen prediction, then the motion-compensated prediction into the
// macroblock's prediction slot. This file holds the framework: the search level's strategy
// and kernels, the per-picture pass with its split of macroblock rows over worker threads,
// the picture statistics, the field-distance scale factors and the f_codes.
#pragma once

#include <atomic>
#include <cstdint>

#include "allocator.h"
#include "me_kernels.h"
#include "venc_threads.h"

struct venc_encoder;
struct venc_macroblock;
struct venc_planes;
struct me_reference_set;

// Vector summary of one macroblock of the last P picture (type 0 after an I picture), read by
// the searches of the B pictures that follow it.
struct venc_mb_vectors {
  uint8_t type;             // VENC_MB_* flags
  uint8_t motion_type;      // 1 field, 2 frame
  int16_t forward[2];       // first forward vector (h, v), half samples
  int16_t backward[2];      // first backward vector
  int16_t forward_select;   // first forward field select
  int16_t backward_select;  // first backward field select
};

// Per-macroblock decision (encoder, forward source luma, backward source luma, forward
// reconstructed luma, backward reconstructed luma, current source luma, macroblock x and y
// in samples, the record above in the same band or null, forward horizontal and vertical
// range, backward horizontal and vertical range, the record). The record carries the result.
using me_strategy_fn = void (*)(venc_encoder* e, const uint8_t* fwd_src, const uint8_t* bwd_src,
                                const uint8_t* fwd_rec, const uint8_t* bwd_rec, const uint8_t* cur, int32_t x,
                                int32_t y, const venc_macroblock* above, int32_t fh, int32_t fv, int32_t bh,
                                int32_t bv, venc_macroblock* m);

// The block-search slot holds a member of the block-matching family (me_kernels.h,
// bm_search_fn); the mean-plane slot a builder of that file (me_mean_plane_fn).

// Counts and cost sums of a band or a picture.
struct me_statistics {
  int32_t intra_count, single_count, bidir_count;
  int64_t activity_sum, intra_cost_sum, single_cost_sum, bidir_cost_sum;
};

// The rows of one picture's search, shared by its workers. The picture is cut into the bands
// of the worker count (a band's first row has no neighbour above), but the workers take the
// macroblock rows one at a time, from `next` through `order`: a row that is not the first of
// its band follows the row above two macroblocks behind (the left, above and above-right
// neighbours it reads are then final), so every macroblock is searched from the same
// neighbours as in a band of its own, and no worker waits for a band longer than the others.
// The order takes the first row of every band, then the second, and so on (the longer last
// band first at each step): rows that need nothing of each other run side by side, and a row
// is taken when the one above it has mostly been searched, instead of every worker following
// the one before it macroblock by macroblock. A follower that would wait longer than a short
// spin parks its row (nobody sleeps inside the search): the thread that ends the row above
// continues it, and the follower takes another row.
struct me_rows {
  int32_t count;                       // macroblock rows of the picture
  int32_t band_rows;                   // macroblock rows of every band but the last
  int32_t bands;
  std::atomic<int32_t> next;           // the next place in `order` to take
  const int32_t* order;                // the rows in the order they are taken
  std::atomic<int32_t>* done;          // macroblocks finished in each row (count entries)
  // For each row, 0, or 1 + the column at which it was parked.
  std::atomic<int32_t>* parked;
  uint64_t follow_spin_ns;             // how long a follower spins before it parks its row
};

// One motion-search worker: its band, or its share of the picture's rows (worker 0 runs on
// the caller's thread).
struct me_worker {
  venc_encoder* encoder;
  venc_macroblock* mbs;
  int32_t range[4];                  // forward h, forward v, backward h, backward v (full samples)
  const me_reference_set* forward;
  uint8_t* const* forward_recon;
  const me_reference_set* backward;
  uint8_t* const* backward_recon;
  uint8_t* const* current;           // source planes of the picture
  venc_planes* prediction;           // its luma base is the first prediction slot
  int32_t first_row, end_row;        // luma rows [first, end)
  me_rows* rows;                     // the picture's rows, shared by every worker
  // Results of the band.
  me_statistics stats;
  int32_t largest[4];                // largest magnitudes: forward h, v, backward h, v
};

// Everything of the motion search inside the encoder object.
struct venc_motion_search {
  int32_t requested_level;   // bits 1..5 of motion_search_type
  int32_t level;             // the level that searches (nearest one built)
  int32_t half_sample;       // bit 0 of motion_search_type
  me_strategy_fn strategy;
  bm_search_fn block_search;
  me_mean_plane_fn mean_plane_builder;
  int32_t flat_factor;       // 64 or 8
  venc_block<uint8_t> forward_filter, backward_filter;  // mean-plane buffers of the levels that use them
  me_statistics stats;       // of the last picture searched
  int32_t scale[6];          // F1, F2, F3, F4, B3, B4 in 1/256 units
  me_worker workers[VENC_MAX_THREADS];
  // The row record of pictures searched by several workers, for pictures of up to
  // kMaxSharedRows macroblock rows (taller ones are searched band by band).
  static constexpr int32_t kMaxSharedRows = 1024;
  me_rows rows;
  // Pictures searched band by band: the bands and the next one to take.
  int32_t band_count = 0;
  std::atomic<int32_t> next_band{0};
  std::atomic<int32_t> row_done[kMaxSharedRows];
  std::atomic<int32_t> row_parked[kMaxSharedRows];
  // How long a follower spins on the row above before it parks its row (tests set 0).
  static constexpr uint64_t kFollowSpinNs = 20000;
  uint64_t follow_spin_ns = kFollowSpinNs;
  int32_t row_order[kMaxSharedRows];
};

// The level that searches for a requested level (0..31): the level itself, 18..31 as 16.
int32_t me_effective_level(int32_t requested_level);

// Set-up (after the kernel table is installed): the level's slots, the kernel substitution of
// its row and, for the levels with mean planes, their buffers. 0, or 2 after a reported
// failure (the coding status is then 2 as well).
int32_t motion_estimation_init(venc_encoder* e);
// Ends the worker threads and releases the mean-plane buffers.
void motion_estimation_release(venc_encoder* e);
// The mean plane of the backward reference, at the levels that use one; a failure (no memory
// for the filter's scratch) is printed and becomes the coding status 2.
void me_build_backward_mean_plane(venc_encoder* e);

// Searches the picture described by e->picture (ranges in full samples), forms the prediction
// of every predicted macroblock, fills the statistics and the picture's f_codes. Returns 1.
int32_t motion_estimation_picture(venc_encoder* e, venc_planes* prediction, venc_macroblock* mbs, int32_t fh,
                                  int32_t fv, int32_t bh, int32_t bv);

// Pieces of the pass, reachable by the tests.
// Band i of n over a picture of `height` luma rows: rows [*first, *end).
void me_band_rows(int32_t height, int32_t n, int32_t i, int32_t* first, int32_t* end);
// f_code of a largest vector magnitude in half samples (1..9).
int32_t me_f_code(int32_t magnitude);
// Magnitude of a vector component: v, or -v - 1 for a negative one.
inline int32_t me_magnitude(int32_t v) { return v >= 0 ? v : -v - 1; }
// Field-distance scale factors of a picture (type 2 or 3) with top field first flag, reference
// distance d - 1 and forward distance k - 1: F1..F4 and, for a B picture, B3 and B4 (else 0).
void me_scale_factors(int32_t picture_type, int32_t top_field_first, int32_t d, int32_t k, int32_t out[6]);
// Zero-motion pass of a picture in zero-motion mode 1 or 2.
void motion_estimation_zero_motion(venc_encoder* e, venc_planes* prediction, venc_macroblock* mbs);
