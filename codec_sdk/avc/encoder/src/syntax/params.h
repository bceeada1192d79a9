// The engine's parameter record: the stored configuration and picture format with everything
// derived from them at a session start (geometry, SPS with VUI and HRD, PPS), the process-wide
// |d| and d² tables, and the per-session bundle the coding stages read (lambdas, Exp-Golomb
// costs).
#pragma once

#include <cstdint>

#include "settings/config.h"
#include "settings/engine_levels.h"
#include "syntax/derive.h"
#include "syntax/parameter_sets.h"

namespace avcenc {

struct avcenc_params {
  avcenc_config config;
  avcenc_picture_format format;
  avcenc_sps sps;    // with its VUI and HRD values
  avcenc_pps pps;
  int32_t field_pictures;  // InterlaceMode 1: every picture is coded as two fields
  uint8_t mark_table[1020];  // all 0xFF once the values are derived
  plane_geometry luma;
  plane_geometry chroma;
  plane_geometry mb;
};

// The configuration and format set to the engine defaults, nothing derived yet.
void avcenc_params_new(avcenc_params* params);
// Geometry, then the sequence values, then the picture values, from the stored (normalised)
// configuration.
void avcenc_params_derive(avcenc_params* params);

// |d| as a byte and d² as 16 bits for d in -255..255, indexed by d + 255; built on first use.
struct avcenc_static_tables {
  uint8_t abs_diff[511];
  uint16_t square_diff[511];
};
const avcenc_static_tables& avcenc_static_tables_get();

struct avcenc_params_bundle {
  const avcenc_params* params = nullptr;
  const avcenc_picture_format* format = nullptr;
  const avcenc_sps* sps = nullptr;
  const avcenc_pps* pps = nullptr;
  const plane_geometry* luma = nullptr;
  const plane_geometry* chroma = nullptr;
  const plane_geometry* mb = nullptr;
  const engine_level* level = nullptr;  // the row of the SPS level, null for an unknown one
  int32_t* lambda = nullptr;            // 52 entries, one per QP
  const uint8_t* se_cost = nullptr;     // 2 * kSeCostRange + 1 entries, v at v + kSeCostRange (shared)
};

// Fills the bundle for a session over derived parameters; 0, or -1 when a table cannot be
// allocated (the bundle is then left empty).
int32_t avcenc_params_bundle_create(const avcenc_params* params, avcenc_params_bundle* bundle);
// Frees the bundle's own tables and clears it.
void avcenc_params_bundle_free(avcenc_params_bundle* bundle);

}  // namespace avcenc
