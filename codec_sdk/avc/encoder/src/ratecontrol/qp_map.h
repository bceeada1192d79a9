// The per-macroblock QP map of a picture: the picture QP spread by adaptive quantisation
// (brightness, variance or activity masking), and the picture's noise level.
#pragma once

#include <cstdint>
#include <vector>

namespace avcenc {

enum avcenc_masking : int32_t { MASKING_NONE = 0, MASKING_BRIGHTNESS = 1, MASKING_VARIANCE = 2, MASKING_ACTIVITY = 3 };

struct avcenc_mb_info {
  std::vector<double> lambda;
  std::vector<uint8_t> qp;
  std::vector<int32_t> measure;  // mean brightness, or activity
  std::vector<int32_t> squares;  // mean of the squared samples
  int32_t quant_min = 0, quant_max = 51;
};

void avcenc_mb_info_alloc(avcenc_mb_info* info, int32_t macroblocks, int32_t quant_min, int32_t quant_max);

// Fills the map of a `columns` x `rows` picture (luma origin and row stride) for QP `qp`:
// flat, or spread by the masking type when qp lies in max(QuantMin, 1) .. min(QuantMax, 41).
void avcenc_qp_map_fill(avcenc_mb_info* info, const uint8_t* luma, int32_t stride, int32_t columns, int32_t rows, int32_t qp,
                        int32_t masking, int32_t strength);

// Smooths neighbouring lambdas to within `ratio` (none when 0), converts them to the map's
// QPs; answers the QP of their mean.
int32_t avcenc_aq_finish(avcenc_mb_info* info, int32_t columns, int32_t rows, double lower, double upper, double ratio);

// Noise level 0..100 of a luma plane: high-frequency against low-frequency energy of its 8x8
// transforms (the medians of the zig-zag positions 10..63 and 3..9).
int32_t avcenc_picture_noise_level(const uint8_t* luma, int32_t stride, int32_t width, int32_t height, bool field);

}  // namespace avcenc
