// Adaptive quantisation: profile switches, per-picture preparation and the masking factor.
#include "adaptive_quant.h"

#include <cmath>
#include <cstdlib>

#include "mb_analysis.h"
#include "win32/profile.h"

namespace {

// Indexed by the mode byte, so a mode above AQ_DETAIL has to be rejected before the lookup. Index
// 0 is reached when the mode is off but a strength is set.
const char* const kModeNames[4] = {"Unknown", "Brightness", "Contrast", "Detail"};

// Minimum, maximum and sum of a w x h block.
struct block_range {
  // Inverted start values: the first sample replaces both, even if it is 0 or 255.
  int32_t mn = 255, mx = 0;
  uint32_t sum = 0;
};

block_range range_of(const uint8_t* p, int32_t stride, int32_t w, int32_t h) {
  block_range r;
  for (int32_t j = 0; j < h; ++j, p += stride)
    for (int32_t i = 0; i < w; ++i) {
      const int32_t v = p[i];
      r.sum += static_cast<uint32_t>(v);
      if (v < r.mn) r.mn = v;
      if (v > r.mx) r.mx = v;
    }
  return r;
}

// 256 - (|max - mean - 128| x |mean - min - 128|) >> 6; the mean is the sum >> shift.
int32_t contrast_term(const block_range& r, int32_t shift) {
  // The shift is log2 of the sample count: 8 for 16x16, 6 for 8x8, 7 for 8x16.
  const int32_t mean = static_cast<int32_t>(r.sum >> shift);
  // Both distances lie in 0..128, so the result stays in 0..256. A flat block gives 128 x 128 >> 6
  // = 256, hence 0; a block half 0 and half 255 has mean 127, so the first factor is |255 - 127 -
  // 128| = 0 and the result is 256.
  return 256 - ((std::abs(r.mx - mean - 128) * std::abs(mean - r.mn - 128)) >> 6);
}

}  // namespace

void read_adaptive_quant_profile(venc_adaptive_quant* aq, venc_printf inf) {
  aq->mode = static_cast<uint8_t>(GetProfileIntA("MPGVOUT", "AdaptiveQuantMode", 0) & 0xFF);
  // The low byte is read back as signed, which restores negative settings: -50 is masked to 206
  // and becomes -50 again.
  aq->strength = static_cast<int8_t>(static_cast<uint8_t>(GetProfileIntA("MPGVOUT", "AdaptiveQuantStrength", 0) & 0xFF));
  aq->mean_brightness = aq->mean_contrast = 0;
  if (aq->mode == 0 && aq->strength == 0) return;
  if (aq->mode > AQ_DETAIL) {
    inf("AdaptiveQuantMode: Unknown");
    aq->mode = AQ_OFF;
    return;
  }
  if (aq->strength >= -100 && aq->strength <= 100) {
    inf("AdaptiveQuantMode:     %s", kModeNames[aq->mode]);
    inf("AdaptiveQuantStrength: %d", static_cast<int>(aq->strength));
  } else {
    inf("AdaptiveQuantStrength: Invalid");
    // The mode stays on here. With strength 0, aq_masking_factor returns a constant 1 in modes 1
    // to 3, whereas mode off returns g unchanged.
    aq->strength = 0;
  }
}

int32_t aq_macroblock_contrast(uint8_t* const planes[3], int32_t luma_stride, int32_t chroma_stride,
                               int32_t chroma_format, int32_t x, int32_t y) {
  const uint8_t* luma = planes[0] + static_cast<ptrdiff_t>(16 * y) * luma_stride + 16 * x;
  const int32_t ty = contrast_term(range_of(luma, luma_stride, 16, 16), 8);
  if (chroma_format != 1 && chroma_format != 2) return ty / 3;
  const int32_t rows = chroma_format == 1 ? 8 : 16;
  const int32_t shift = chroma_format == 1 ? 6 : 7;
  int32_t total = ty;
  for (int p = 1; p < 3; ++p) {
    const uint8_t* c = planes[p] + static_cast<ptrdiff_t>(rows * y) * chroma_stride + 8 * x;
    total += contrast_term(range_of(c, chroma_stride, 8, rows), shift);
  }
  return total / 3;
}

void aq_picture_prepare(venc_adaptive_quant* aq, venc_macroblock* mbs, int32_t mb_count, int32_t mb_width,
                        uint8_t* const planes[3], int32_t luma_stride, int32_t chroma_stride, int32_t chroma_format) {
  if (aq->mode != AQ_BRIGHTNESS && aq->mode != AQ_CONTRAST) return;
  // A positive count is also what the division for the mean relies on. On this return the means
  // keep their previous values.
  if (mbs == nullptr || mb_count <= 0 || mb_width <= 0 || planes[0] == nullptr) return;
  uint64_t sum = 0;
  for (int32_t i = 0; i < mb_count; ++i) {
    const int32_t x = i % mb_width, y = i / mb_width;
    if (aq->mode == AQ_BRIGHTNESS) {
      const uint8_t* p = planes[0] + static_cast<ptrdiff_t>(16 * y) * luma_stride + 16 * x;
      mbs[i].brightness = static_cast<uint8_t>(range_of(p, luma_stride, 16, 16).sum >> 8);
      sum += mbs[i].brightness;
    } else {
      // Full contrast (256) is kept as the largest byte value rather than wrapping to 0.
      const int32_t c = aq_macroblock_contrast(planes, luma_stride, chroma_stride, chroma_format, x, y);
      mbs[i].contrast = static_cast<uint8_t>(c > 255 ? 255 : c);
      sum += mbs[i].contrast;
    }
  }
  // Averages the stored bytes, after the clamp to 255, so the mean is on the same scale as the
  // values aq_masking_factor compares with it, and it fits a byte.
  const uint8_t mean = static_cast<uint8_t>(sum / static_cast<uint64_t>(mb_count));
  if (aq->mode == AQ_BRIGHTNESS) aq->mean_brightness = mean;
  else aq->mean_contrast = mean;
}

double aq_masking_factor(const venc_adaptive_quant& aq, double g, uint8_t brightness, uint8_t contrast) {
  // Strength 50 gives s = 0.5; a macroblock of brightness 120 in a picture of mean 80 then gets 40
  // / 80 x 0.5 + 1 = 1.25.
  const double s = aq.strength * 0.01;
  switch (aq.mode) {
    case AQ_BRIGHTNESS:
    case AQ_CONTRAST: {
      const bool bright = aq.mode == AQ_BRIGHTNESS;
      const double v = bright ? brightness : contrast;
      const double mean = bright ? aq.mean_brightness : aq.mean_contrast;
      // An all-black or all-flat picture has mean 0: the distance from the mean is then
      // divided by 1, so macroblocks at the mean keep factor 1.
      return (v - mean) / (mean > 0.0 ? mean : 1.0) * s + 1.0;
    }
    // Strength 100 returns g itself, 0 returns 1, and -100 mirrors g around 1: 1.5 becomes 0.5.
    case AQ_DETAIL: return std::isfinite(g) ? s * (g - 1.0) + 1.0 : 1.0;
    default: return g;
  }
}
