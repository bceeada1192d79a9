// Decoder-buffer model: the decoding time and vbv_delay of each picture, the largest size
// a picture may take, the fullness after it, zero-byte stuffing against overflow and for a
// minimum picture size, padding to the picture alignment, and the buffer messages.
#pragma once

#include <cstdint>

struct venc_rate_control;

// Decoder-buffer model.
struct rc_vbv {
  int64_t V;              // vbv_buffer_size x 16384
  int32_t B;              // fullness before the next picture
  int32_t U;              // upper limit
  int32_t initial;        // initial fullness
  int32_t bpf_int, bpf_frac, running_frac;  // bits per frame, 16.16
  int64_t deviation;      // sum of (nominal bits per frame - bits written)
  int32_t deviation_frac;
  double P, Pa;           // picture budget, fullness after the previous picture
  double Dt, last_inc;    // decoding time (90 kHz) and its last increment
  double prev_anchor_duration;
  double vbv_delay, prev_vbv_delay;
  int64_t aligned_start;  // aligned bit count at the last picture start
  int64_t bits_between_starts;
  int64_t prev_end;       // bit count at the end of the previous picture
  int64_t S, St;          // picture size since its start / since the previous picture's end
  int32_t static_floor;
  int32_t underflows, overflows;
  int32_t coded_index;    // coded pictures, for messages
  int32_t alignment;      // bytes
  int32_t one_frame_delay;
  int32_t fixed_delay;    // vbv_delay written as 0xFFFF, buffer messages off
};

// Buffer part of the sequence initialisation (run by rc_init_sequence).
void vbv_init_sequence(venc_rate_control* rc, int32_t first);
// Bits per frame (16.16) from the bit rate and frame rate; whole alignment units with a fixed
// frame size. Run by rc_init_sequence after every (re)initialisation.
void vbv_bits_per_frame(venc_rate_control* rc);
// Bits per frame of a second pass: the planned bits of the picture, no fraction.
void vbv_plan_bits_per_frame(rc_vbv* v, int32_t bits);
// Decoding-time increment of the coming picture (90 kHz).
double picture_decode_interval(venc_rate_control* rc);
// Before each picture: decoding time and vbv_delay, then the picture budget.
void compute_vbv_delay(venc_rate_control* rc);
void vbv_picture_limit(venc_rate_control* rc);
// The 16-bit vbv_delay field of the picture header.
uint32_t vbv_delay_field(const venc_rate_control* rc);
// After each picture (coded or copied): fullness, stuffing, padding, messages.
void vbv_end_of_picture(venc_rate_control* rc);
