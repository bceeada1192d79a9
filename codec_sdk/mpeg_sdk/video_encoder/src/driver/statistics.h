// Stream statistics: the per-picture measurements the picture loop keeps (sizes, quantisers,
// PSNR), the 128-byte statistics record sent after each picture, and the report that Done
// prints.
#pragma once

#include <cstdint>

#include "mpegvout.h"

struct venc_encoder;

// Sums kept per picture type (I, P, B) and over all pictures.
struct venc_type_statistics {
  double quant_sum;     // sum of the pictures' average quantisers
  uint32_t quant_count; // pictures whose quantiser was measured
  double x_sum;         // complexity sum (rate control)
  uint32_t pictures;    // pictures of the type
  double d_sum;         // deviation sum (rate control)
  double size_sum;      // bits of the pictures
  uint32_t buffers;     // pictures whose size was counted
};

struct venc_statistics {
  // Frame sizes in bits, smallest and largest.
  uint32_t frame_size_min, frame_size_max;
  // Windowed bit rates (bits per window) and the window length in frames; the minimum
  // starts at 200,000,000 (never measured). Filled by rate control.
  uint32_t window_min, window_max;
  uint32_t window_length;
  // Macroblock quantisers over the stream.
  uint64_t quant_sum;
  uint32_t quant_count, quant_min, quant_max;
  venc_type_statistics types[4];  // I, P, B, all
  uint32_t vbv_overflows, vbv_underflows;
  uint32_t skipped_frames, requested_skips;
  // Quantisers of the picture being coded, reset by the picture loop before each picture
  // and added to by whoever sets the macroblock quantisers.
  double picture_quant_sum;
  uint32_t picture_quant_count;
  uint32_t picture_quant_min, picture_quant_max;
};

// Resets every sum (set-up).
void venc_statistics_reset(venc_statistics* s);
// Adds one macroblock quantiser to the picture being coded.
inline void venc_statistics_add_quant(venc_statistics* s, uint32_t q) {
  s->picture_quant_sum += q;
  ++s->picture_quant_count;
  if (q < s->picture_quant_min) s->picture_quant_min = q;
  if (q > s->picture_quant_max) s->picture_quant_max = q;
}
// Starts the quantiser measurement of a picture.
void venc_statistics_begin_picture(venc_statistics* s);
// Takes the picture just coded (its type 1..3 and size in bits) into the stream sums.
void venc_statistics_end_picture(venc_statistics* s, int32_t picture_type, uint64_t bits);

// Variance of the source and mean squared error of the reconstruction over width x height
// samples (each replaced by 0.00001 when exactly 0).
struct venc_plane_error {
  double variance;
  double mse;
};
venc_plane_error plane_error_stats(const uint8_t* source, const uint8_t* recon, int32_t stride, int32_t width,
                                   int32_t height);

// PSNR of the picture just coded (a frame or one field), kept as the last picture's values
// and added to the stream sums.
void venc_picture_psnr(venc_encoder* e, uint8_t* const source[3], uint8_t* const recon[3]);

// Fills the record sent after each picture.
void venc_fill_frame_statistics(const venc_encoder* e, mpeg_v_frame_statistics* record);

// The end report through the information printer (pictures were coded).
void venc_print_report(venc_encoder* e);
// Frame rate used by the averages: the sequence rate, or the film rate of a pulldown mode.
double venc_report_frame_rate(const venc_encoder* e, bool exact_film_rate);
