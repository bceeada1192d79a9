// Finishing: closes the output writer, reports, and releases the working memory.
#include "finish.h"

#include "encoder.h"
#include "win32/system.h"

int32_t venc_finish(venc_encoder* e) {
  e->inf("Finishing video encoder");
  rate_control_done();
  // Fallback extremes of the windowed bit rate when no window was completed.
  venc_statistics& st = e->stats;
  if (st.window_max == 0 && e->pictures_coded != 0)
    st.window_max = static_cast<uint32_t>(static_cast<double>(e->main_writer.bit_count) *
                                          venc_report_frame_rate(e, false) / e->pictures_coded);
  if (st.window_min == 200000000u) st.window_min = st.window_max;

  int32_t result = 0;
  venc_bitwriter* w = &e->main_writer;
  if (w->stream != nullptr) {
    w->close(w);
    // Bytes that did not reach the output (a failed request or a short confirm, now or
    // earlier) leave the stream incomplete: that is a failure of Done.
    if (w->error) {
      e->err("mpegOutVideoDone: Cannot write the end of the video stream.");
      result = 2;
    }
  }

  if (e->abort || e->pictures_coded == 0)
    e->inf("encoding aborted: %d, frames encoded: %d", static_cast<int>(e->abort), static_cast<int>(e->pictures_coded));
  if (e->pictures_coded != 0) venc_print_report(e);
  else e->end_time = platform_wall_clock_ms() / 1000;

  // Release, in the order the working memory was made.
  // The store's parts are closed (the written ones completed); a store the encoder made is
  // finished, released and forgotten.
  const int32_t own_store = e->two_pass.owned;
  twopass_link_finish(&e->two_pass);
  if (own_store) e->two_pass_store = nullptr;
  e->content.reset();
  e->mb.reset();
  e->mb_vectors.reset();
  e->saved_mb.reset();
  e->saved_mb_vectors.reset();
  raw_fifo_free(e->raw_fifo_ref);
  raw_fifo_free(e->raw_fifo_b);
  e->raw_fifo_ref = e->raw_fifo_b = nullptr;
  venc_planes_release(&e->newframe);
  venc_planes_release(&e->oldframe);
  venc_planes_release(&e->auxframe);
  venc_planes_release(&e->predframe);
  venc_coding_release(e);  // coding and motion-search workers end here
  e->user_data.reset();
  e->user_data_length = e->user_data_capacity = 0;
  if (e->queue_ready) encode_reordering_buffer_free(&e->queue);
  e->queue_ready = 0;
  return result;
}
