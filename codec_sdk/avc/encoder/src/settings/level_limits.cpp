/*
 * Answers limit queries from one constant table with a row per level. The frame-rate table is
 * computed from those same rows at compile time, so a changed macroblock limit reaches both.
 * Nothing here is mutable, so the lookups can run in any order, and the spans they return stay
 * valid for the whole program.
 */
#include "settings/level_limits.h"

#include <array>

namespace avcenc {
namespace {

struct level_row {
  int32_t level_id;
  // Stored before the profile factor, which level_limit applies even for Baseline: level 10 gives
  // 64'000 * 12 / 10 = 76'800.
  int64_t bit_rate;     // bits/s
  int64_t buffer_size;  // bytes
  int64_t max_dpb;      // bytes; level 4.2 keeps the value of 4.0 and 4.1
  int64_t search_range;
  int32_t max_mbps;     // macroblocks per second
  int32_t max_fs;       // macroblocks per frame
};

// Each level has a single row, which keeps its frame-rate rows adjacent in kRateRows; the
// per-level lookup depends on that.
constexpr level_row kLevels[] = {
    {10, 64'000, 21'875, 152'064, 63, 1'485, 99},
    {11, 192'000, 62'500, 345'600, 127, 3'000, 396},
    {12, 384'000, 125'000, 912'384, 127, 6'000, 396},
    {13, 768'000, 250'000, 912'384, 127, 11'880, 396},
    {20, 2'000'000, 250'000, 912'384, 127, 11'880, 396},
    {21, 4'000'000, 500'000, 1'824'768, 255, 19'800, 792},
    {22, 4'000'000, 500'000, 3'110'400, 255, 20'250, 1'620},
    {30, 10'000'000, 1'250'000, 3'110'400, 255, 40'500, 1'620},
    {31, 14'000'000, 1'750'000, 6'912'000, 511, 108'000, 3'600},
    {32, 20'000'000, 2'500'000, 7'864'320, 511, 216'000, 5'120},
    {40, 20'000'000, 3'125'000, 12'582'912, 511, 245'760, 8'192},
    {41, 50'000'000, 7'812'500, 12'582'912, 511, 245'760, 8'192},
    {42, 50'000'000, 7'812'500, 12'582'912, 511, 522'240, 8'704},
    {50, 135'000'000, 16'875'000, 42'393'600, 511, 589'824, 22'080},
    {51, 240'000'000, 30'000'000, 70'778'880, 511, 983'040, 36'864},
};
constexpr size_t kLevelCount = sizeof kLevels / sizeof kLevels[0];

constexpr std::array<int32_t, kLevelCount> kLevelIds = [] {
  std::array<int32_t, kLevelCount> ids{};
  for (size_t i = 0; i < kLevelCount; ++i) ids[i] = kLevels[i].level_id;
  return ids;
}();

// Example frame sizes of the frame-rate table, in macroblocks.
constexpr int32_t kExampleSizes[] = {48,   99,   300,  330,  396,  660,   792,   1200,  1320,  1350,
                                     1584, 1620, 1900, 3072, 3600, 4800,  5120,  5280,  6336,  7500,
                                     8160, 8192, 8704, 12288, 19200, 21696, 22080, 32768, 36864};

// Sizes kRateRows before it is filled, so the test here must stay the exact opposite of the skip
// in the filling loop.
constexpr size_t count_rate_rows() {
  size_t n = 0;
  for (const level_row& l : kLevels)
    for (int32_t size : kExampleSizes)
      if (size <= l.max_fs) ++n;
  return n;
}
constexpr size_t kRateRowCount = count_rate_rows();
static_assert(kRateRowCount == 208, "the frame-rate table has 208 rows");

// min(172, MaxMBPS / size), rounded half up to one decimal, in exact integer arithmetic.
constexpr std::array<frame_rate_row, kRateRowCount> kRateRows = [] {
  std::array<frame_rate_row, kRateRowCount> rows{};
  size_t n = 0;
  for (const level_row& l : kLevels)
    for (int32_t size : kExampleSizes) {
      if (size > l.max_fs) continue;
      // Adding half the divisor rounds to the nearest tenth: 1'485 / 48 is 30.9375, and (29'700 +
      // 48) / 96 gives 309, stored as 30.9.
      int64_t tenths = (int64_t{20} * l.max_mbps + size) / (int64_t{2} * size);
      if (tenths > 1720) tenths = 1720;
      rows[n++] = {l.level_id, size, static_cast<double>(tenths) / 10.0};
    }
  return rows;
}();

const level_row* find_level(int32_t level_id) {
  for (const level_row& l : kLevels)
    if (l.level_id == level_id) return &l;
  return nullptr;
}

}  // namespace

std::span<const int32_t> level_ids() { return kLevelIds; }

int32_t profile_factor_tenths(int32_t profile_id) {
  static constexpr int32_t kFactors[] = {12, 12, 12, 15, 36, 48, 48};
  return profile_id >= 0 && profile_id <= 6 ? kFactors[profile_id] : kFactors[0];
}

// On false *limit is left untouched, so a caller can preload a fallback. The products need 64
// bits: 240'000'000 * 48 exceeds the int32_t range. Division comes last and truncates, so 21'875 *
// 15 / 10 gives 32'812.
bool level_limit(int32_t level_id, level_quantity quantity, int32_t profile_id, int64_t* limit) {
  const level_row* l = find_level(level_id);
  if (!l) return false;
  const int64_t f = profile_factor_tenths(profile_id);
  switch (quantity) {
    case level_quantity::bit_rate: *limit = l->bit_rate * f / 10; break;
    case level_quantity::buffer_size: *limit = l->buffer_size * f / 10; break;
    case level_quantity::max_dpb: *limit = l->max_dpb; break;
    case level_quantity::search_range: *limit = l->search_range; break;
  }
  return true;
}

std::span<const frame_rate_row> frame_rate_rows() { return kRateRows; }

std::span<const frame_rate_row> frame_rate_rows(int32_t level_id) {
  // For an unknown level both scans stop at the table's end, and subspan(208, 0) is a valid empty
  // span.
  size_t first = 0;
  while (first < kRateRows.size() && kRateRows[first].level_id != level_id) ++first;
  size_t last = first;
  while (last < kRateRows.size() && kRateRows[last].level_id == level_id) ++last;
  return std::span<const frame_rate_row>(kRateRows).subspan(first, last - first);
}

}  // namespace avcenc
