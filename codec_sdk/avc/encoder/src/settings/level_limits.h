// H.264 level limits consulted by the presets and the settings checker: per level the rate,
// buffer, decoded-picture-buffer and motion-range limits, the profile factors, and the table
// of highest frame rates for example frame sizes. The engine's normalisation has its own
// level table (engine_levels.h); the two are separate constant data.
#pragma once

#include <cstdint>
#include <span>

namespace avcenc {

enum class level_quantity { bit_rate, buffer_size, max_dpb, search_range };

// The fifteen level_id values of the table, in ascending order.
std::span<const int32_t> level_ids();

// The limit of `quantity` at `level_id`: rates (bits/s, both bit_rate and max_bit_rate) and
// the buffer size (bytes) multiplied by the profile factor of `profile_id` and truncated;
// max_dpb (bytes) and search_range unscaled. False for a level without rows (100, 9, ...).
bool level_limit(int32_t level_id, level_quantity quantity, int32_t profile_id, int64_t* limit);

// Profile factor in tenths (12 for 1.2) by profile_id 0..6; other values take Baseline's.
int32_t profile_factor_tenths(int32_t profile_id);

struct frame_rate_row {
  int32_t level_id;
  int32_t frame_size;  // macroblocks
  double frame_rate;   // highest frame rate, one decimal
};

// The whole frame-rate table, by level then by size (208 rows).
std::span<const frame_rate_row> frame_rate_rows();
// The rows of one level in ascending size; empty for a level without rows.
std::span<const frame_rate_row> frame_rate_rows(int32_t level_id);

}  // namespace avcenc
