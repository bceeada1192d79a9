// Encoder set-up: per-stream switches, quantiser matrices, working memory, worker counts
// and the kernel table.
#include "setup.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "cpu_features.h"
#include "encoder.h"
#include "input_conversion.h"
#include "mpeg_video_tables.h"
#include "status.h"
#include "win32/system.h"

namespace {

using zandu::mpgv::default_intra_matrix;

bool is_d10_type(int32_t t) { return (t >= 20 && t <= 23) || (t >= 28 && t <= 31); }

void load_matrices(venc_encoder* e) {
  const venc_video_params& p = e->params;
  if (e->settings.user_iquant == 0) {
    std::copy(std::begin(default_intra_matrix), std::end(default_intra_matrix), e->intra_matrix);
    e->load_intra_matrix = 0;
  } else {
    std::memcpy(e->intra_matrix, p.intra_q, sizeof e->intra_matrix);
    e->load_intra_matrix =
        !std::equal(std::begin(default_intra_matrix), std::end(default_intra_matrix), e->intra_matrix);
  }
  if (e->settings.user_niquant == 0) {
    for (uint16_t& v : e->non_intra_matrix) v = 16;
    e->load_non_intra_matrix = 0;
  } else {
    std::memcpy(e->non_intra_matrix, p.inter_q, sizeof e->non_intra_matrix);
    e->load_non_intra_matrix = 0;
    for (uint16_t v : e->non_intra_matrix)
      if (v != 16) e->load_non_intra_matrix = 1;
  }
}

// Failure path of every allocation: the message, then 2. What was allocated stays in the
// object and is released by Done.
int32_t fail(venc_encoder* e, const char* message) {
  e->err("%s", message);
  return VENC_FAILED;
}

}  // namespace

int32_t venc_init_encoder(venc_encoder* e, venc_bitwriter* writer) {
  const mpeg_v_settings& s = e->settings;
  const venc_video_params& p = e->params;
  e->inf("Initializing video encoder");

  e->mpeg2 = is_mpeg1_type(s.mpeg_type) ? 0 : 1;
  e->d10_intra = is_d10_type(s.mpeg_type) && s.i_frame_distance == 1 && s.p_frame_distance == 1;
  e->input_bit_rates = {p.target_bit_rate, p.peak_bit_rate, p.min_bit_rate};
  for (int i = 0; i < 3; ++i) e->psnr[i] = e->mse_sum[i] = 0.0;
  e->frame_number_offset = s.timecode0;
  e->abort_on_buffer_error = 0;
  e->decimation_counter = s.ignore_frame_interval >> 1;

  load_matrices(e);

  e->pictures_coded = 0;
  e->top_field_first = s.topfirst;
  e->repeat_first_field = s.repeatfirst;
  e->progressive_frame = s.progressive_frame;
  // The frame entry converts and shifts every source frame by the values in force now.
  // Pulldown streams code progressive frames only (the settings check holds them to it),
  // so the per-picture flags of the picture loop never change what the entry would do.
  e->input_progressive_frame = s.progressive_frame;
  e->input_top_field_first = s.topfirst;
  e->intra_dc_precision = s.intra_dc_precision;
  e->writer = writer;
  e->last_mb_column_x = 16 * (p.mb_width - 1);

  const size_t mbs = static_cast<size_t>(p.mb_width) * p.mb_height;
  if (!e->mb.allocate(e->alloc, mbs)) return fail(e, "V014:Cannot allocate memory for mb info");
  if (!e->mb_vectors.allocate(e->alloc, mbs)) return fail(e, "V015:Cannot allocate memory for mb_P info");
  if (!e->saved_mb.allocate(e->alloc, mbs)) return fail(e, "V014:Cannot allocate memory for sav_mb info");
  if (!e->saved_mb_vectors.allocate(e->alloc, mbs)) return fail(e, "V015:Cannot allocate memory for sav_mb_P info");

  // Raw fifos: the VBV size plus the bytes of the queued frames at the peak rate.
  const uint64_t vbv_bytes = static_cast<uint64_t>(static_cast<uint32_t>(p.vbv_buffer_size)) * 2048u;
  const uint32_t rate = p.rc_strategy == VENC_RC_CBR ? p.target_bit_rate : p.peak_bit_rate;
  const uint64_t rate_bytes = (static_cast<uint64_t>(rate) + 7) / 8;
  const uint64_t margin = vbv_bytes < rate_bytes ? vbv_bytes : rate_bytes;
  const double fps = p.frame_rate > 0.0 ? p.frame_rate : 25.0;
  const uint64_t t = static_cast<uint64_t>(static_cast<double>(rate_bytes) * e->queue.count / fps);
  uint64_t capacity = vbv_bytes + t;
  if (capacity < 4 * margin) capacity += 4 * margin;
  const bool fits = capacity <= 0x7FFFFFFFu;
  e->raw_fifo_ref = fits ? raw_fifo_new(static_cast<uint32_t>(capacity), static_cast<uint32_t>(margin), 1) : nullptr;
  if (e->raw_fifo_ref == nullptr) return fail(e, "Cannot allocate memory for raw_fifo_ref");
  e->raw_fifo_b = raw_fifo_new(static_cast<uint32_t>(capacity), static_cast<uint32_t>(margin), 1);
  if (e->raw_fifo_b == nullptr) return fail(e, "Cannot allocate memory for raw_fifo_B");

  // The pass-through decoder starts clean: it is set up at the first copied frame and
  // released with the object (venc_passthrough).
  std::memcpy(e->saved_intra_matrix, e->intra_matrix, sizeof e->intra_matrix);
  std::memcpy(e->saved_non_intra_matrix, e->non_intra_matrix, sizeof e->non_intra_matrix);
  e->saved_load_intra = e->load_intra_matrix;
  e->saved_load_non_intra = e->load_non_intra_matrix;
  std::memcpy(e->input_matrices.intra, e->intra_matrix, sizeof e->input_matrices.intra);
  std::memcpy(e->input_matrices.non_intra, e->non_intra_matrix, sizeof e->input_matrices.non_intra);
  e->input_matrices.load_intra = e->load_intra_matrix;
  e->input_matrices.load_non_intra = e->load_non_intra_matrix;

  const int32_t w = p.coded_width, h = p.coded_height, c = s.chroma_format;
  if (!venc_planes_alloc(&e->newframe, e->alloc, w, h, c))
    return fail(e, "Critical error: Cannot allocate memory for newframe_planes.");
  if (!venc_planes_alloc(&e->oldframe, e->alloc, w, h, c))
    return fail(e, "Critical error: Cannot allocate memory for oldframe_planes.");
  if (!venc_planes_alloc(&e->auxframe, e->alloc, w, h, c))
    return fail(e, "Critical error: Cannot allocate memory for auxframe_planes.");
  if (!venc_planes_alloc(&e->predframe, e->alloc, w, h, c))
    return fail(e, "Critical error: Cannot allocate memory for predframe_planes.");

  // Bands: one per processor up to their limit and the picture's rows, and a thread for each.
  // More threads than bands could only share the coding of the same bands' rows, and on
  // this machine's sizes that was never faster (the benchmark's worker rows show it).
  uint32_t n = 1;
  if (!(s.feature_flags & MPEG_V_FEATURE_SINGLE_THREAD)) {
    n = e->processor_count;
    const uint32_t rows = static_cast<uint32_t>(p.mb_rows_per_picture > 0 ? p.mb_rows_per_picture : 1);
    if (rows < n) n = rows;
    if (n < 1) n = 1;
    if (n > static_cast<uint32_t>(VENC_MAX_WORKERS)) n = VENC_MAX_WORKERS;
  }
  e->me_threads = e->pc_threads = static_cast<uint8_t>(n);
  e->threads = static_cast<uint8_t>(n);
  e->inf("Number of CPU(s): %d, available: %d, using: %d", static_cast<int>(venc_processor_count(0)),
         static_cast<int>(e->processor_count), static_cast<int>(n));

  e->start_time = platform_wall_clock_ms() / 1000;

  venc_install_kernels(&e->kernels, e->cpu_flags, e->mpeg2 != 0, e->inf);
  // The quantiser tables, the prediction driver and the motion search.
  if (venc_coding_init(e) != 0) return VENC_FAILED;
  input_conversion_init();

  if (!e->content.allocate(e->alloc, 1)) return fail(e, "V000:Cannot allocate memory for v_content");
  e->content->allocate = e->alloc.allocate;
  e->content->release = e->alloc.release;
  rc_attach(&e->rc, &e->settings, &e->params, writer, &e->queue, e->content.get(), &e->frame_number_offset,
            &e->balanced_gop_length, &e->forced_frames, e->err, e->wrn, e->inf);
  e->rc.two_pass_mode = e->two_pass_mode;
  e->rc.aq = &e->aq;
  e->rc.two_pass = &e->two_pass;
  rc_init_sequence(&e->rc);
  rate_control_init(&e->rc, 0);
  e->two_pass_mode = e->rc.two_pass_mode;
  venc_picture_loop_init(e);
  return 0;
}
