// Values derived once per session from the normalised configuration: the padded plane
// geometry and the values of the sequence and picture parameter sets.
#pragma once

#include <cstdint>

#include "settings/config.h"
#include "syntax/parameter_sets.h"

namespace avcenc {

struct plane_geometry {
  int32_t width;
  int32_t height;
  int32_t padding;  // pixels on each side
  int32_t stride;   // width + 2 x padding
  int32_t size;     // width x height
  int32_t total;    // stride x (height + 4 x padding)
};

void avcenc_plane_geometry_set(plane_geometry* g, int32_t width, int32_t height, int32_t padding);
// Luma, chroma (all zero for ChromaFormat 0) and the macroblock grid.
void avcenc_plane_geometry_derive(const avcenc_config* config, const avcenc_picture_format* format,
                                  plane_geometry* luma, plane_geometry* chroma, plane_geometry* mb);

// HRD scale: the smallest k >= 0 with (value >> (base + k)) below 2^16.
int32_t avcenc_hrd_scale(int64_t value, int base);

// The sequence values with VUI and HRD, from the configuration and the luma geometry.
void avcenc_sps_derive(const avcenc_config* config, const avcenc_picture_format* format,
                       const plane_geometry* luma, avcenc_sps* sps);
void avcenc_pps_derive(const avcenc_config* config, const avcenc_sps* sps, avcenc_pps* pps);

// The mode lambda in sixteenths: floor(16 · k · t / 10000), t = round(100 · 2^((max(QP, 12) - 12) / 3)),
// k 85 without B frames and 68 with them (0.85 or 0.68 x 2^((QP - 12) / 3)); QP clamped to 0..51.
int32_t avcenc_mode_lambda(int32_t qp, bool b_frames);
// The same for every QP of the configuration (B frames: BFramesCount above 0).
void avcenc_lambda_table(const avcenc_config* config, int32_t lambda[52]);

// Signed Exp-Golomb cost per value v in -32768..32768, stored at index v + 32768.
constexpr int32_t kSeCostRange = 32768;
void avcenc_se_cost_table(uint8_t table[2 * kSeCostRange + 1]);

}  // namespace avcenc
