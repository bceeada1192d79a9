// Adaptive quantisation: an optional modulation of the macroblock quantiser by a property
// of each macroblock relative to its picture: brightness, contrast, or the strength of the
// activity masking ("detail"). The profile switches "AdaptiveQuantMode" and
// "AdaptiveQuantStrength" of section "MPGVOUT" are read once at Init; each picture start
// prepares the per-macroblock values (aq_picture_prepare), and the threaded macroblock
// quantiser turns its masking factor g into aq_masking_factor(aq, g, ...) before
// q = trunc(g x F x K + 0.5).
#pragma once

#include <cstdint>

#include "venc_printers.h"

struct venc_macroblock;

enum : uint8_t { AQ_OFF = 0, AQ_BRIGHTNESS = 1, AQ_CONTRAST = 2, AQ_DETAIL = 3 };

struct venc_adaptive_quant {
  uint8_t mode;             // AQ_*; fixed after Init
  int8_t strength;          // percent, -100..100
  uint8_t mean_brightness;  // of the picture being coded
  uint8_t mean_contrast;
};

// Reads the two switches; messages through `inf`. Mode and strength end valid (mode 0..3,
// strength -100..100).
void read_adaptive_quant_profile(venc_adaptive_quant* aq, venc_printf inf);

// Contrast 0..256 of the macroblock at column x, row y: the mean over luma and both chroma
// blocks of 256 - (|max - mean - 128| x |mean - min - 128|) >> 6 (luma alone, divided by 3,
// for 4:4:4). Flat blocks give 0.
int32_t aq_macroblock_contrast(uint8_t* const planes[3], int32_t luma_stride, int32_t chroma_stride,
                               int32_t chroma_format, int32_t x, int32_t y);

// Fills the brightness (Brightness mode) or contrast (Contrast mode) byte of every
// macroblock record and the picture's mean; nothing in Detail mode.
void aq_picture_prepare(venc_adaptive_quant* aq, venc_macroblock* mbs, int32_t mb_count, int32_t mb_width,
                        uint8_t* const planes[3], int32_t luma_stride, int32_t chroma_stride, int32_t chroma_format);

// The masking factor of a macroblock with activity masking factor g; g itself when the mode
// is off. Brightness and Contrast replace the masking by (v - mean) / mean x s + 1, Detail
// scales it: s (g - 1) + 1, s = strength / 100. With a picture mean of 0 the distance from it
// is divided by 1, and the result is always finite (a non-finite g leaves the factor at 1).
double aq_masking_factor(const venc_adaptive_quant& aq, double g, uint8_t brightness, uint8_t contrast);
