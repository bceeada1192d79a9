/*
 * Supplies the limits behind automatic level choice and level enforcement: a table of levels, a
 * lookup by level number, and a profile-dependent multiplier that turns the table's rate and
 * buffer units into bits.
 */
#include "settings/engine_levels.h"

#include "settings/config.h"

namespace avcenc {

// Rows must stay in ascending order: avcenc_level_auto takes the first that fits, and
// normalisation uses the last as its overall ceiling. A progressive 1920x1080 frame has 120 * 68 =
// 8,160 macroblocks, so level 40 is the first whose max_fs holds it.
const engine_level kEngineLevels[kEngineLevelCount] = {
    {10, 99, 1'485, 152'064, 175, 64, 63, 0, 2},
    {11, 396, 3'000, 345'600, 500, 192, 127, 0, 2},
    {12, 396, 6'000, 912'384, 1'000, 384, 127, 0, 2},
    {13, 396, 11'880, 912'384, 2'000, 768, 127, 0, 2},
    {20, 396, 11'880, 912'384, 2'000, 2'000, 127, 0, 2},
    {21, 792, 19'800, 1'824'768, 4'000, 4'000, 255, 0, 2},
    {22, 1'620, 20'250, 3'110'400, 4'000, 4'000, 255, 0, 2},
    {30, 1'620, 40'500, 3'110'400, 10'000, 10'000, 255, 32, 2},
    {31, 3'600, 108'000, 6'912'000, 14'000, 14'000, 511, 16, 4},
    {32, 5'120, 216'000, 7'864'320, 20'000, 20'000, 511, 16, 4},
    {40, 8'192, 245'760, 12'582'912, 25'000, 20'000, 511, 16, 4},
    {41, 8'192, 245'760, 12'582'912, 62'500, 50'000, 511, 16, 2},
    {42, 8'704, 522'240, 13'369'344, 62'500, 50'000, 511, 16, 2},
    {50, 22'080, 589'824, 42'393'600, 135'000, 135'000, 511, 16, 2},
    {51, 36'864, 983'040, 70'778'880, 240'000, 240'000, 511, 16, 2},
};

int32_t avcenc_level_row(int32_t level_idc) {
  for (int i = 0; i < kEngineLevelCount; ++i)
    if (kEngineLevels[i].level_idc == level_idc) return i;
  // Also the result for 100, the automatic level, so callers must test it before indexing.
  return -1;
}

int32_t avcenc_profile_index(int32_t profile_idc) {
  // kVcl and kNal below are indexed by this order.
  static constexpr int32_t kProfiles[] = {66, 77, 88, 100, 110, 122, 144};
  for (int i = 0; i < 7; ++i)
    if (kProfiles[i] == profile_idc) return i;
  return -1;
}

int64_t cpb_br_factor(int32_t profile_idc, bool vcl) {
  static constexpr int64_t kVcl[] = {1000, 1000, 1000, 1250, 3000, 4000, 4000};
  static constexpr int64_t kNal[] = {1200, 1200, 1200, 1500, 3600, 4800, 4800};
  int32_t i = avcenc_profile_index(profile_idc);
  if (i < 0) i = 0;
  // Level 40 with profile 100 and the NAL factor allows 20,000 * 1,500 = 30,000,000 bits/s.
  return vcl ? kVcl[i] : kNal[i];
}

}  // namespace avcenc
