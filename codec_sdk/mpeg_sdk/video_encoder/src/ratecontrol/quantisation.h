// Picture and macroblock quantisation: the virtual-buffer ratios per picture type, the
// quantiser law that turns a target and a complexity into a quantiser, the activity map
// that spreads it over macroblocks, the sequence initialisation of rate control and the
// picture-size and quantiser statistics.
#pragma once

#include <cstdint>

struct venc_rate_control;

// What the quantiser reads of a macroblock record.
struct rc_mb_activity {
  uint8_t type;      // macroblock type flags: 0x1 intra, 0x4 and 0x8 both: bidirectional
  uint32_t m_min;    // minimum block variance
  uint32_t m_max;    // maximum block variance
  uint32_t act_c;    // combined activity
  uint32_t act_l;    // luma activity
  uint8_t brightness = 0;  // adaptive quantisation: mean luma and contrast bytes
  uint8_t contrast = 0;
};

// quantiser_scale of a non-linear code 0..31, and the code of a value 1..112.
int32_t rc_nonlinear_scale(int32_t code);
int32_t rc_nonlinear_code(int32_t value);

// Quantiser law: bits per macroblock b, complexity X, upper limit cap; mbs the macroblock count.
double rc_quant_model(double b, double X, double cap, int32_t mbs);
// Masking limit of a quantiser, used by the skip decision.
double rc_effective_quant(double q);

void rc_init_sequence(venc_rate_control* rc);
void rc_update_model_weights(venc_rate_control* rc);
void rc_begin_picture(venc_rate_control* rc);
int32_t rc_macroblock_quant(venc_rate_control* rc, int32_t index, const rc_mb_activity& m);
int32_t rc_macroblock_quant_threaded(venc_rate_control* rc, int32_t index, const rc_mb_activity& m);
void rc_end_of_picture(venc_rate_control* rc);
void rc_update_picture_size_stats(venc_rate_control* rc);
