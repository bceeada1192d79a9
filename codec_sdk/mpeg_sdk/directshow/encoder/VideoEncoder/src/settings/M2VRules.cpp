// The rules of the encoder filter's settings that need no parameters: rates of the frame-rate
// codes, the profile and level fit, frame-rate detection, the automatic video format and the
// automatic aspect code.
#include <cmath>
#include <cstdint>

#include "M2VSettings.h"

// Turns frame rates, picture sizes and aspect ratios into the codes the settings use, and codes
// back into rates. The functions keep no state: results come back as return values or through the
// pointers passed in, and the tables are constant. Frame-rate codes link them: M2VDetectFrameRate
// yields 1 to 8, M2VRateOfCode turns such a code into frames per second, and M2VAutoVideoFormat
// looks at one before it considers the picture size.
double M2VRateOfCode(int code) {
  switch (code) {
    case 1: return 24000.0 / 1001.0;
    case 2: return 24.0;
    case 3: return 25.0;
    case 4: return 30000.0 / 1001.0;
    case 5: return 30.0;
    case 6: return 50.0;
    case 7: return 60000.0 / 1001.0;
    case 8: return 60.0;
    default: return 25.0;
  }
}

namespace {

struct LevelLimit {
  int profile, level;
  int64_t samples;
};
// Profile, level and the luminance samples per second each allows, from the widest down.
constexpr LevelLimit kLimits[] = {
    {7, 15, 13421772800LL}, {1, 4, 83558400}, {1, 6, 62668800}, {4, 4, 62668800},
    {4, 6, 47001600},       {1, 8, 14745600}, {4, 8, 10368000}, {4, 10, 3041280},
    {5, 8, 10368000},       {7, 4, 62668800}, {7, 8, 11059200},
};

int Round(int v, int to) { return (v + to - 1) / to * to; }

}  // namespace

void M2VFitProfileLevel(int* profile, int* level, int w, int h, double r, bool progressive) {
  // Interlaced heights round up to 32, whole macroblocks in both fields. 720 x 576 at 25 gives
  // 10368000, exactly the limit of profile 4, level 8, so that pair stays.
  const double s = std::trunc(static_cast<double>(Round(w, 16)) * Round(h, progressive ? 16 : 32) * r);
  // An unlisted pair starts at row 0 and so ends as profile 7, level 15.
  int i = 0;
  for (int k = 0; k < static_cast<int>(sizeof kLimits / sizeof kLimits[0]); ++k)
    if (kLimits[k].profile == *profile && kLimits[k].level == *level) {
      i = k;
      break;
    }
  while (i > 0 && static_cast<double>(kLimits[i].samples) < s) --i;
  int p = kLimits[i].profile, l = kLimits[i].level;
  // The order of these tests lets one call climb several levels: 1920 x 1080 at 1 fps with profile
  // 4, level 10 is within the sample limit, yet goes to 8, 6 and then 4.
  if ((w > 352 || h > 288 || r > 30) && l == 10 && p != 7) l = 8;
  if ((w > 720 || h > 576 || r > 30) && l == 8 && p != 7) l = 6;
  if (((w > 1440 || h > 1152) && l == 6 && p != 7) || (l >= 8 && r > 35 && l != 15)) l = 4;
  if (w > 1920 || h > 1152 || r > 60) {
    p = 7;
    l = 15;
  }
  *profile = p;
  *level = l;
}

int M2VDetectFrameRate(int64_t avg, int height, int pulldown, double* input_rate) {
  const bool ntsc_height = height == 200 || height == 240 || height == 480;
  const double by_height = ntsc_height ? 30000.0 / 1001.0 : 25.0;
  double rate;
  if (avg <= 0) {
    rate = by_height;
    *input_rate = 0;
  } else {
    // The interval counts units of 100 ns: 400000 gives 25 fps.
    rate = 1e7 / static_cast<double>(avg);
    *input_rate = rate;
    // Only the code is then chosen by height; *input_rate keeps the measured value.
    if (rate < 23.9) rate = by_height;
  }
  int code;
  if (rate < 23.9) code = 0;
  else if (rate < 23.99) code = 1;
  else if (rate < 24.5) code = 2;
  else if (rate < 27.5) code = 3;
  else if (rate < 29.99) code = 4;
  else if (rate < 40) code = 5;
  else if (rate < 55) code = 6;
  else if (rate < 60) code = 7;
  else if (rate < 65) code = 8;
  else code = 0;
  // Runs before the fallback to 3, so a rate of 65 or more gives 2 with pulldown and 3 without.
  if (pulldown) code = code == 4 ? 1 : 2;
  return code == 0 ? 3 : code;
}

int M2VAutoVideoFormat(int code, int w, int h) {
  if (code == 1 || code == 3 || code == 6) return 1;
  if (code == 4 || code == 7 || code == 8) return 2;
  if ((w == 352 && h == 240) || (w == 480 && h == 480) || (w == 720 && h == 480)) return 2;
  if ((w == 352 && h == 288) || (w == 480 && h == 576) || (w == 720 && h == 576)) return 1;
  return 5;
}

int M2VAutoAspect(const M2VEncSettings& s, int w, int h, uint32_t x, uint32_t y) {
  // Prevents a division by zero below; a ratio of 1:1 leaves r at 1.
  if (y == 0) x = y = 1;
  const int type = s.rec.mpeg_type;
  int r = 1;
  if (type == 0 || type == 1 || type == 13 || type == 15) {
    static constexpr int kPel[][2] = {{6735, 2},  {7031, 3},  {7615, 4},  {8055, 5},  {8437, 6},  {8935, 7}, {9157, 8},
                                      {9815, 9},  {10255, 10}, {10695, 11}, {10950, 12}, {11575, 13}, {12015, 14}};
    const int64_t v = static_cast<int64_t>(x) * 10000 / y;
    for (const auto& e : kPel)
      if (v == e[0]) r = e[1];
  } else {
    // The division drops the fraction: 16:9 gives 1777 and so code 3.
    const int64_t v = static_cast<int64_t>(x) * 1000 / y;
    r = v == 1333 ? 2 : v == 1777 ? 3 : v == 2210 ? 4 : 1;
  }
  // Keeps r when it is one of the two codes allowed, else takes the fallback.
  auto either = [&](int a, int b, int otherwise) { return (r == a || r == b) ? r : otherwise; };
  switch (type) {
    case 4:
      r = either(2, 3, 2);
      return (w == 352 || h < 480) ? 2 : r;
    case 8: return either(3, 4, 3);
    case 9: return either(2, 3, 2);
    case 10: return 3;
    case 11:
      if (w == 352 || w == 480 || w == 544 || w == 704 || w == 720) return either(2, 3, 2);
      if (w == 640) return either(1, 2, 2);
      if (w == 1280 || w == 1920) return either(1, 3, 1);
      return r;
    case 13:
      return (s.video_format == 1 || (s.video_format == 0 && s.rec.video_format == 1)) ? 8 : 12;
    case 18:
      if (w == 720) return either(2, 3, 2);
      if (w == 1280) return 3;
      return r;
    case 19: return 4;
    case 25:
      if (w == 704 || w == 720) return (s.frame_rate == 3 || s.frame_rate == 4) ? 2 : 3;
      if (w == 352 || w == 480 || w == 544 || w == 1440) return either(2, 3, 3);
      if (w == 960 || w == 1280 || w == 1920) return 3;
      return r;
    default: return r;
  }
}
