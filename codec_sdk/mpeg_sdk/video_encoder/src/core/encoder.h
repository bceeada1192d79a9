// The encoder object: one block from the caller's allocator, zero-filled at New and
// constructed in place. Its groups follow the stages that own them; a stage that is not
// built yet has its place marked.
#pragma once

#include <atomic>
#include <cstdint>

#include "adaptive_quant.h"
#include "allocator.h"
#include "bitwriter.h"
#include "kernels.h"
#include "mb_analysis.h"
#include "motion_search.h"
#include "coding_step.h"
#include "picture_workers.h"
#include "prediction.h"
#include "rate_control.h"
#include "picture_loop.h"
#include "passthrough_copy.h"
#include "planes.h"
#include "settings/video_settings.h"
#include "source_queue.h"
#include "statistics.h"
#include "twopass_store.h"
#include "venc_printers.h"
#include "venc_pool.h"
#include "venc_threads.h"
#include "venc_timeline.h"

// Bands of a picture's motion search and coding at most (the stream depends on the split).
constexpr int32_t VENC_MAX_WORKERS = 8;

struct venc_encoder {
  // CPU word.
  uint32_t cpu_flags;

  // Printers and allocator.
  venc_printf err, wrn, inf, prg;
  venc_dbg_printf dbg;
  venc_allocator alloc;

  // Main writer reference (the embedded writer below once Init has bound it).
  venc_bitwriter* writer;

  // Sequence settings: the checked record as New copied it, and the working values derived
  // from it. The encoder never reads the caller's record after New.
  mpeg_v_settings settings;
  venc_video_params params;
  uint16_t intra_matrix[64];      // natural order
  uint16_t non_intra_matrix[64];
  int32_t load_intra_matrix;
  int32_t load_non_intra_matrix;
  int32_t noise_reduction_level;  // online mode only, else 0
  int32_t noise_sensitivity;      // value in force

  // Rate control: planning queue, quantiser model, buffer model, look-ahead allocation and
  // the strategy table (rate_control.h); `content` below holds its planning state.
  venc_rate_control rc;
  int32_t two_pass_mode;     // 0 one pass, 1 first pass, 2 second pass
  uint32_t pass_field;       // Init flags & 0xF00
  bufstream* two_pass_store;
  venc_adaptive_quant aq;    // profile switches of Init, picture means
  twopass_link two_pass;     // the encoder's use of the store (framing and checks)

  // Kernel table.
  kernel_table kernels;

  // Planning.
  venc_block<v_content> content;
  int32_t frame_number_offset;   // initially timecode0
  int32_t timecode_frame_offset; // fifth argument of New
  int32_t balanced_gop_length;
  const uint32_t* forced_frames;

  // Picture state. `picture` is set per picture by the picture loop (venc_picture_setup) and
  // read by the coding step, headers, coding workers and prediction.
  venc_picture_params picture;
  uint32_t pictures_coded;
  // The picture's field flags: the picture loop rewrites them per picture in pulldown
  // streams, so only the coding side reads them.
  int32_t top_field_first, repeat_first_field, progressive_frame, intra_dc_precision;
  int32_t fieldpic;              // the working copy after Init (1 becomes 0)
  int32_t last_mb_column_x;      // 16 x (mb columns - 1)

  // Times (seconds since 1970).
  int64_t start_time, end_time;

  // Picture buffers.
  venc_planes newframe, oldframe, auxframe, predframe;
  // Reference sets and the current picture's planes {Y, Cb, Cr}, rotated by the picture loop;
  // every plane has the coded width (chroma width) as its line stride.
  me_reference_set forward_ref, backward_ref;
  uint8_t* current_source[3];
  uint8_t* recon_target[3];
  // Access unit of the picture being written: byte positions (end of the previous picture,
  // picture start code, end of the picture header) and the header flags word.
  uint64_t au_start_byte, au_picture_byte, au_header_end_byte;
  uint32_t header_flags;

  // Macroblock records and vector summaries, one per macroblock, and saved copies.
  venc_block<venc_macroblock> mb, saved_mb;
  venc_block<venc_mb_vectors> mb_vectors, saved_mb_vectors;

  // Source queue.
  encode_reordering_buffer queue;
  int32_t queue_ready;           // the queue's buffers are allocated
  int32_t last_anchor_index;
  // Picture loop: group state and the stream statistics.
  venc_loop_state loop;
  venc_statistics stats;

  // Sequence user data (owned copy).
  venc_block<uint8_t> user_data;
  uint32_t user_data_length;
  uint32_t user_data_capacity;
  int32_t user_data_every_sequence;

  // Raw fifos for frames handed in for copying; coding status shared with the source queue.
  raw_fifo* raw_fifo_ref;
  raw_fifo* raw_fifo_b;
  std::atomic<int32_t> status;

  // Stream switches.
  int32_t mpeg2;
  int32_t d10_intra;
  std::atomic<int32_t> abort;  // set by Done (caller's thread) or a fatal decision of the picture loop
  int32_t decimation_counter;
  uint16_t saved_intra_matrix[64], saved_non_intra_matrix[64];
  int32_t saved_load_intra, saved_load_non_intra;
  // The frame entry's own state (caller's thread only; the picture loop never touches it):
  // its matrices and the bit rates asked last, of which each queued frame takes a copy, and
  // the field structure of the source frames as Init put it in force.
  venc_sequence_matrices input_matrices;
  venc_bit_rates input_bit_rates;
  int32_t input_progressive_frame, input_top_field_first;
  int32_t pass_through;
  const mpeg_v_resume_record* resume_record;

  // Stream state.
  int32_t abort_on_buffer_error;
  double psnr[3];
  double mse_sum[3];

  // Band counts of the motion search and the picture coding (1..8): the stream depends on them.
  uint8_t me_threads;
  uint8_t pc_threads;
  // Threads that share the rows of those bands (1..16, the caller's included); the stream
  // does not depend on it.
  uint8_t threads;

  // Main writer.
  venc_bitwriter main_writer;

  // Processors of the process affinity mask (Init).
  uint32_t processor_count;

  // Lifecycle.
  int32_t initialised;  // Init returned 0
  int32_t finished;     // Done ran

  // Picture coding: block coders chosen per picture, quantiser context and tables, the
  // prediction driver, and the coding workers (one per band; context 0 runs on the caller).
  venc_coding_state coding;
  venc_block<venc_quant_tables> quant_tables;
  // Band contexts, one per band.
  venc_picture_worker pc_workers[VENC_MAX_WORKERS];
  // One context per macroblock row, for pictures whose rows are coded one at a time.
  venc_block<venc_picture_worker> pc_rows;
  int32_t pc_row_count = 0;
  bool pc_rows_refused = false;  // their memory was not there: bands are coded whole
  // The jobs of the picture being coded (its bands, or its rows), taken one at a time by the
  // caller and the workers.
  std::atomic<int32_t> next_band{0};
  int32_t band_count = 0;
  int32_t job_count = 0;
  bool row_jobs = false;
  // Motion search: the level's strategy and kernels, mean planes, picture statistics, scale
  // factors and the search workers.
  venc_motion_search me;
  // The threads of the motion search and the coding (the caller's is the first).
  venc_pool pool;
  // Where the threads spent the stream's time (benchmarks read it).
  venc_timeline timeline;
  // Decoder of copied pictures (set up at the first one).
  venc_passthrough passthrough;
};

