// Working parameters that New derives from a checked record.
#pragma once

#include <cstdint>

#include "mpeg_v_settings.h"

// Rate-control strategies chosen from bit_rate_mode.
enum venc_rc_strategy : int32_t {
  VENC_RC_CBR = 0,
  VENC_RC_CQ = 1,
  VENC_RC_VBR = 2,
  VENC_RC_CQ_STRICT = 3,
};

// Working values derived from a checked record (the apply step of New). The fields that New
// copies from the record unchanged are not repeated here.
struct venc_video_params {
  double frame_rate;              // from frame_rate_code
  int32_t sub_gop_count;          // (N + M - 1) / M
  int32_t min_gop_length;         // limited to N
  int32_t vbv_buffer_size;        // units of 16384 bits, default derived when not given
  int32_t rc_strategy;            // venc_rc_strategy
  uint32_t target_bit_rate;       // bit/s
  uint32_t peak_bit_rate;         // bit/s, at least the target
  uint32_t min_bit_rate;          // bit/s
  int32_t fixed_quant[3];         // I, P, B; constant-quantiser strategies only, else 0
  int32_t max_quant[3];           // I, P, B
  int32_t picture_alignment;      // bytes (1, or 2^n for n in 1..10)
  int32_t analysis_switch;        // rate_control_mode with 0 taken as 1
  int32_t noise_sensitivity[4];   // three copies and a fourth value 0, adapted by motion search
  double initial_fullness[3];     // I, P, B as fractions
  double initial_average_activity;
  double rc_constant_a;           // rate-control constants for a new encoder: 0.7
  double rc_constant_b;           // and 1.8
  uint32_t frame_period_27mhz;    // frame period in 27 MHz ticks
  int16_t frame_centre_horizontal_offset[3];
  int16_t frame_centre_vertical_offset[3];
  uint16_t intra_q[64];           // the record's matrices widened to 16 bits, raster order
  uint16_t inter_q[64];
  // Macroblock geometry.
  int32_t mb_width;
  int32_t mb_height;               // in frame macroblock rows
  int32_t coded_width;             // 16 x mb_width
  int32_t coded_height;            // 16 x mb_height
  int32_t chroma_width;
  int32_t chroma_height;
  int32_t mb_rows_per_picture;     // halved for field pictures
  int32_t picture_height;          // luma lines per coded picture, halved for field pictures
  int32_t luma_stride;             // coded width, doubled for field pictures
  int32_t chroma_stride;           // chroma width, doubled for field pictures
  int32_t mbs_per_picture;
  int32_t blocks_per_mb;           // 6, 8 or 12
};

// Unpacks a packed quantiser value (mquant_value, max_mquant) into I, P, B.
void unpack_quantiser_triple(int32_t packed, int32_t out[3]);

// Default VBV buffer size (units of 16384 bits) for a record whose vbv_buffer_size is not given.
int32_t default_vbv_buffer_size(const mpeg_v_settings* set);

// Frame period in 27 MHz ticks for the record's frame rate, pulldown and sequence type.
uint32_t frame_period_27mhz(const mpeg_v_settings* set);

// Fills every field of params from a record that passed the general checker rules.
void derive_video_params(const mpeg_v_settings* set, venc_video_params* params);
