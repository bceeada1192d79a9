/*
 * Picks the aspect ratio in three stages. A configured SAR_IDC other than 0 or 300 is passed
 * through with its sizes, a missing sample ratio is derived from the display ratio, and a positive
 * one is looked up in the table.
 */
#include "syntax/aspect_ratio.h"

#include <cstdlib>
#include <numeric>

namespace avcenc {

namespace {

// Sample aspect ratios of aspect_ratio_idc 1..13.
constexpr int32_t kSar[13][2] = {{1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33}, {24, 11}, {20, 11},
                                 {32, 11}, {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}};
constexpr int32_t kExtendedSar = 255;

}  // namespace

int32_t avcenc_aspect_ratio(const avcenc_config* config, const avcenc_picture_format* format, int32_t* sar_width,
                            int32_t* sar_height) {
  if (config->SAR_IDC != 0 && config->SAR_IDC != 300) {
    *sar_width = config->SAR_Width;
    *sar_height = config->SAR_Height;
    return config->SAR_IDC;
  }
  if (config->SAR_Width <= 0 || config->SAR_Height <= 0) {
    // From the display aspect ratio: the sample ratio that makes width:height look PAR.
    int64_t par_w = config->PAR_Width > 0 ? config->PAR_Width : format->Width;
    // Without a PAR the frame's own size stands in, both products become equal, and the result is
    // 1:1.
    int64_t par_h = config->PAR_Height > 0 ? config->PAR_Height : format->Height;
    int64_t h_width = par_h * format->Width;   // PAR_Height x Width
    int64_t w_height = par_w * format->Height; // PAR_Width x Height
    int best = 0;
    int64_t best_error = -1;
    for (int i = 0; i < 13 && best_error != 0; ++i) {
      // Cross-multiplying avoids rounding, so 0 means an exact match. For 704x576 at 4:3, 2112 *
      // 12 equals 2304 * 11, giving 12:11 and idc 2.
      int64_t error = std::llabs(h_width * kSar[i][0] - w_height * kSar[i][1]);
      if (best_error < 0 || error < best_error) {
        best_error = error;
        best = i;
      }
    }
    if (best_error == 0) {
      *sar_width = kSar[best][0];
      *sar_height = kSar[best][1];
      return best + 1;
    }
    // A negative size asks for the computed ratio: 720x576 at 4:3 reduces 2304:2160 to 16:15.
    // Otherwise 0:0 is stored.
    if (config->SAR_Width < 0 || config->SAR_Height < 0) {
      int64_t g = std::gcd(w_height, h_width);
      int64_t w = g > 0 ? w_height / g : 0;
      int64_t h = g > 0 ? h_width / g : 0;
      // The VUI codes each size in 16 bits; halving both roughly preserves the ratio.
      while (w > 65535 || h > 65535) {
        w /= 2;
        h /= 2;
      }
      *sar_width = static_cast<int32_t>(w);
      *sar_height = static_cast<int32_t>(h);
    } else {
      *sar_width = 0;
      *sar_height = 0;
    }
    return kExtendedSar;
  }
  int best = 0;
  int64_t best_error = -1;
  for (int i = 0; i < 13 && best_error != 0; ++i) {
    // Terms are compared unreduced, so 24:22 does not match 12:11 and stays explicit.
    int64_t error = std::llabs(int64_t{kSar[i][0]} - config->SAR_Width) + std::llabs(int64_t{kSar[i][1]} - config->SAR_Height);
    if (best_error < 0 || error < best_error) {
      best_error = error;
      best = i;
    }
  }
  *sar_width = best_error == 0 ? kSar[best][0] : config->SAR_Width;
  *sar_height = best_error == 0 ? kSar[best][1] : config->SAR_Height;
  return best_error == 0 ? best + 1 : kExtendedSar;
}

}  // namespace avcenc
