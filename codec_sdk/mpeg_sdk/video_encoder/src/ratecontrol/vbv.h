// Decoder-buffer model: the decoding time and vbv_delay of each picture, the largest size
// a picture may take, the fullness after it, zero-byte stuffing against overflow and for a
// minimum picture size, padding to the picture alignment, and the buffer messages.
#pragma once

#include <cstdint>

struct venc_rate_control;

// Buffer part of the sequence initialisation (run by rc_init_sequence).
void vbv_init_sequence(venc_rate_control* rc, int32_t first);
// Decoding-time increment of the coming picture (90 kHz).
double picture_decode_interval(venc_rate_control* rc);
// Before each picture: decoding time and vbv_delay, then the picture budget.
void compute_vbv_delay(venc_rate_control* rc);
void vbv_picture_limit(venc_rate_control* rc);
// The 16-bit vbv_delay field of the picture header.
uint32_t vbv_delay_field(const venc_rate_control* rc);
// After each picture (coded or copied): fullness, stuffing, padding, messages.
void vbv_end_of_picture(venc_rate_control* rc);
