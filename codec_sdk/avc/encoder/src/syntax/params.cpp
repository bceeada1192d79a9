/*
 * Derives the parameter sets of a session from its stored configuration and gives the coding
 * stages one bundle of pointers to them. The record is first set to defaults, then derived, and a
 * bundle is built over it last. A bundle owns its lambda table alone; the cost table is built once
 * and shared by the whole process.
 */
#include "syntax/params.h"

#include <cstring>
#include <new>
#include <vector>

namespace avcenc {

void avcenc_params_new(avcenc_params* params) {
  std::memset(params, 0, sizeof *params);
  avcenc_config_defaults(&params->config, &params->format);
}

void avcenc_params_derive(avcenc_params* params) {
  // Order matters: the SPS takes the luma geometry computed here, and the PPS takes the finished
  // SPS.
  avcenc_plane_geometry_derive(&params->config, &params->format, &params->luma, &params->chroma, &params->mb);
  avcenc_sps_derive(&params->config, &params->format, &params->luma, &params->sps);
  avcenc_pps_derive(&params->config, &params->sps, &params->pps);
  params->field_pictures = params->config.InterlaceMode == 1;
  std::memset(params->mark_table, 0xFF, sizeof params->mark_table);
}

const avcenc_static_tables& avcenc_static_tables_get() {
  static const avcenc_static_tables tables = [] {
    avcenc_static_tables t{};
    for (int d = -255; d <= 255; ++d) {
      t.abs_diff[d + 255] = static_cast<uint8_t>(d < 0 ? -d : d);
      t.square_diff[d + 255] = static_cast<uint16_t>(d * d);
    }
    return t;
  }();
  return tables;
}

namespace {
// The signed Exp-Golomb cost table depends on nothing of a session: built once per process.
const uint8_t* shared_se_cost() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(2 * kSeCostRange + 1);
    avcenc_se_cost_table(t.data());
    return t;
  }();
  return table.data();
}
}  // namespace

int32_t avcenc_params_bundle_create(const avcenc_params* params, avcenc_params_bundle* bundle) {
  *bundle = avcenc_params_bundle{};
  int32_t* lambda = new (std::nothrow) int32_t[52];
  if (!lambda) return -1;
  avcenc_lambda_table(&params->config, lambda);
  const uint8_t* se_cost = shared_se_cost();
  // These point into params, so that record must stay in place and outlive the bundle.
  bundle->params = params;
  bundle->format = &params->format;
  bundle->sps = &params->sps;
  bundle->pps = &params->pps;
  bundle->luma = &params->luma;
  bundle->chroma = &params->chroma;
  bundle->mb = &params->mb;
  const int32_t row = avcenc_level_row(params->sps.level_idc);
  // An unknown level keeps the null that the reset at the top left here.
  if (row >= 0 && row < kEngineLevelCount) bundle->level = &kEngineLevels[row];
  bundle->lambda = lambda;
  bundle->se_cost = se_cost;
  return 0;
}

void avcenc_params_bundle_free(avcenc_params_bundle* bundle) {
  // se_cost is shared and must not be freed here. Deleting a null lambda does nothing, so an empty
  // bundle may be passed.
  delete[] bundle->lambda;
  *bundle = avcenc_params_bundle{};
}

}  // namespace avcenc
