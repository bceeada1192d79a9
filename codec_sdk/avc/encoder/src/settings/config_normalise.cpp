// Normalisation of the engine configuration: every key clamped into its range, combinations
// the profile or other keys forbid switched off, and the level chosen or enforced.
#include <algorithm>

#include "settings/arith.h"
#include "settings/config.h"
#include "settings/engine_levels.h"

namespace avcenc {
namespace {

// Assignments that remember whether anything changed.
struct normaliser {
  bool changed = false;

  void set(int32_t& field, int64_t value) {
    const int32_t v = sat32(value);
    if (field != v) {
      field = v;
      changed = true;
    }
  }
  // An empty range (a bound derived below the other, such as a 90 kHz fullness bound of 0)
  // takes its lower end, so a second run does not move the value back.
  void clamp(int32_t& field, int64_t lo, int64_t hi) {
    if (hi < lo) hi = lo;
    if (field < lo) set(field, lo);
    else if (field > hi) set(field, hi);
  }
  void bits(uint32_t& word, uint32_t b) {
    if ((word | b) != word) {
      word |= b;
      changed = true;
    }
  }
};

// HRD representability: rate and buffer on the grid of their scales, then the fullness
// bounds they imply.
void hrd_representable(avcenc_config& c, normaliser& n) {
  if (c.UseNalHRD || c.UseVclHRD) n.bits(c.sei_selection, SEI_BUFFERING_PERIOD | SEI_PICTURE_TIMING);
  {
    const int64_t w = c.RCMode == 2 ? c.AvgBitrate : c.HssRate, x = c.CpbSize;
    const int64_t u = hrd_round_down(w, 6), v = hrd_round_down(x, 4);
    if (u != w || v != x) {
      n.set(c.CpbSize, v);
      n.set(c.HssRate, u);
      n.set(c.AvgBitrate, std::min<int64_t>(u, c.AvgBitrate));
      if (c.RCMode == 2) n.set(c.AvgBitrate, u);
    }
    if (c.RCMode == 2 && c.AvgBitrate != c.HssRate) n.set(c.HssRate, c.AvgBitrate);
  }
  if (c.RCMode > 0) {
    int64_t z;
    if (c.CpbFullnessUnits == 0) z = 100;
    else if (c.CpbFullnessUnits == 1) z = c.CpbSize;
    else z = c.HssRate > 0 ? int64_t{c.CpbSize} * 90000 / c.HssRate : INT32_MAX;
    n.clamp(c.CpbFullness, 1, z);
    n.clamp(c.CpbFullnessTarget, 0, z);
  }
}

bool is_level(int32_t level) { return level == 100 || avcenc_level_row(level) >= 0; }

// Height rounded up to 32 lines with field or MBAFF coding (or FrameMBsMode), else to 16.
int64_t rounded_height(const avcenc_config& c, const avcenc_picture_format& f) {
  const int64_t a = (c.InterlaceMode || c.FrameMBsMode) ? 32 : 16;
  return (int64_t{f.Height} + a - 1) / a * a;
}

// The smallest n from 4 up to 16 with 2^(n + shift) >= need.
int32_t smallest_log2(int64_t need, int shift) {
  int32_t n = 4;
  while (n < 16 && (int64_t{1} << (n + shift)) < need) ++n;
  return n;
}

int64_t frame_rate_mbs(int64_t fs, const avcenc_config& c) {
  return c.NumUnitsInTick > 0 ? mul_sat(fs, c.TimeScale) / c.NumUnitsInTick : INT64_MAX;
}

int64_t dpb_bytes(int64_t fs, const avcenc_config& c) {
  return mul_sat(fs, std::clamp<int64_t>(int64_t{c.NumRefFrames} + c.PyramidCoding, 0, 16) * 384);
}

// The fewest references the GOP structure needs: none for intra-only coding, else one for P
// pictures and what the B pictures refer to.
int32_t min_references(const avcenc_config& c) {
  if (c.MaxIntraPeriod < 2) return 0;
  int32_t b = 0;
  if (c.PyramidCoding) b = c.BFramesCount / 2 + 1;
  else if (c.BFramesReference) b = c.BFramesCount;
  else if (c.BFramesCount > 0) b = 1;
  return 1 + b;
}

int64_t factor(const avcenc_config& c) { return cpb_br_factor(c.Profile, c.UseVclHRD != 0); }

// Lowers what exceeds the explicit level. -3 when the level cannot hold the picture or the
// references it needs; the changes count through `n` (a tick count rounded down may leave the
// macroblock rate a hair above the level's, which a second run must not report again).
int32_t avcenc_level_enforce(avcenc_config& c, const avcenc_picture_format& f, normaliser& n) {
  const int row = avcenc_level_row(c.Level);
  if (row < 0) return 0;
  const engine_level& l = kEngineLevels[row];
  const int64_t fs = config_frame_size(&c, &f);
  if (l.max_fs < fs) return -3;
  if (frame_rate_mbs(fs, c) > l.max_mbps) {
    const int64_t ticks = mul_sat(c.TimeScale, fs) / l.max_mbps;
    n.set(c.NumUnitsInTick, ticks);
    if (ticks < 1) return -3;
  }
  if (l.max_dpb < dpb_bytes(fs, c)) {
    n.set(c.NumRefFrames, l.max_dpb / (fs * 384) - c.PyramidCoding);
    // The references the GOP structure needs, as the reference clamp counts them (a weaker
    // count would let the two undo each other on every run).
    if (c.NumRefFrames < min_references(c)) return -3;
  }
  if (c.RCMode != 0) {
    const int64_t br = l.max_br * factor(c), cpb = l.max_cpb * factor(c);
    n.set(c.AvgBitrate, std::min<int64_t>(c.AvgBitrate, br));
    n.set(c.HssRate, std::min<int64_t>(c.HssRate, br));
    n.set(c.CpbSize, std::min<int64_t>(c.CpbSize, cpb));
  }
  n.set(c.SearchRange, std::min(c.SearchRange, l.max_vmv_r));
  if (c.Level < 21) n.set(c.InterlaceMode, 0);
  return 0;
}

int32_t avcenc_level_adjust(avcenc_config& c, const avcenc_picture_format& f, normaliser& n) {
  const int32_t a = avcenc_level_auto(&c, &f);
  if (c.Level != 100 && c.Level < a && avcenc_level_enforce(c, f, n) < 0) return -3;
  if (c.Profile != 66 && c.InterlaceMode != 0 && (c.Level == 100 ? a : c.Level) > 41) n.set(c.InterlaceMode, 0);
  return 0;
}

}  // namespace

int64_t config_frame_size(const avcenc_config* c, const avcenc_picture_format* f) {
  // A format without a picture has no macroblocks (two negative sides must not multiply into
  // a size).
  if (f->Width < 1 || f->Height < 1) return 0;
  return (int64_t{f->Width} + 15) / 16 * (rounded_height(*c, *f) / 16);
}

int32_t avcenc_level_auto(const avcenc_config* c, const avcenc_picture_format* f) {
  if (!c || !f) return 51;
  const int64_t fs = config_frame_size(c, f);
  const int64_t mbps = frame_rate_mbs(fs, *c), dpb = dpb_bytes(fs, *c), k = factor(*c);
  for (const engine_level& l : kEngineLevels) {
    if (l.max_fs < fs || l.max_mbps < mbps || l.max_dpb < dpb || l.max_cpb * k < c->CpbSize) continue;
    if (c->RCMode != 0 && l.max_br * k < std::max(c->AvgBitrate, c->HssRate)) continue;
    if (l.max_vmv_r < c->SearchRange) continue;
    return (c->InterlaceMode != 0 && l.level_idc < 21) ? 21 : l.level_idc;
  }
  return 51;
}

int32_t avcenc_config_normalise(avcenc_config* config, avcenc_picture_format* format) {
  if (!config || !format) return -2;
  avcenc_config& c = *config;
  const avcenc_picture_format& f = *format;
  normaliser n;

  // Profile and its restrictions.
  if (c.Profile != 66 && c.Profile != 77 && c.Profile != 100) n.set(c.Profile, 77);
  if (c.Profile == 66) {
    n.set(c.BFramesCount, 0);
    n.set(c.InterlaceMode, 0);
    n.set(c.WeightedPred, 0);
    n.set(c.WeightedBiPred, 0);
  }
  if (c.Profile == 66 || c.Profile == 88) n.set(c.EntropyMode, 0);
  if (c.Profile != 144) n.set(c.LosslessCompression, 0);
  if (!is_level(c.Level)) n.set(c.Level, 100);

  // Coding tools and slices.
  n.clamp(c.ChromaFormat, c.Profile < 100 ? 1 : 0, 1);
  n.clamp(c.EntropyMode, 0, 1);
  n.clamp(c.TransformType, 0, c.Profile < 100 ? 0 : 2);
  n.clamp(c.InterlaceMode, 0, 2);
  n.set(c.SliceMode, 0);
  {
    const int64_t h = rounded_height(c, f);
    int64_t r = f.Width <= 0 || h < 1 ? 1'048'576 : h / (c.InterlaceMode ? 32 : 16);
    n.clamp(c.SliceArgument, 0, std::max<int64_t>(r, 1));
  }

  // GOP structure.
  n.clamp(c.MaxIntraPeriod, 1, 300);
  n.set(c.MinIntraPeriod, c.MinIntraPeriod > 0 ? std::min(c.MinIntraPeriod, c.MaxIntraPeriod) : 1);
  n.clamp(c.BFramesCount, 0, std::min(c.MaxIntraPeriod - 1, 3));
  n.clamp(c.BFramesReference, 0, 1);
  if (c.BFramesCount == 0) n.set(c.BFramesReference, 0);
  if (c.BFramesCount < 3) n.set(c.PyramidCoding, 0);
  if (c.InterlaceMode != 0) n.set(c.BFramesReference, 0);
  if (c.BFramesReference == 0) n.set(c.PyramidCoding, 0);
  if (c.MaxIntraPeriod == 1) n.set(c.EnableSCD, 0);
  if (c.BFramesCount == 0 || c.EnableSCD == 0) n.set(c.AdaptiveB, 0);
  if (c.IDRPeriod < 0) n.set(c.IDRPeriod, 0);

  // Picture order count and frame number ranges.
  n.clamp(c.Log2MaxPOC, smallest_log2(int64_t{2} * c.BFramesCount + 2, -1), 16);
  {
    const int64_t need = c.IDRPeriod < 1 ? 65535 : int64_t{c.IDRPeriod} * c.MaxIntraPeriod;
    n.clamp(c.Log2MaxFrameNum, smallest_log2(need, 0), 16);
  }

  // Quantisers and rate control.
  n.clamp(c.QuantMin, 0, c.QuantMax);
  n.clamp(c.QuantMax, c.QuantMin, 51);
  n.clamp(c.RCMode, 0, c.LosslessCompression ? 0 : 2);
  n.clamp(c.Pass, 0, c.RCMode > 0 ? 2 : 0);
  n.clamp(c.mp_frame_skip, 0, c.Pass >= 2 ? std::max(c.mp_frame_skip, 0) : 0);
  n.clamp(c.mp_frame_count, 0, c.Pass >= 2 ? std::max(c.mp_frame_count, 0) : 0);
  for (int32_t* q : {&c.QuantI, &c.QuantP, &c.QuantB}) n.clamp(*q, 0, c.LosslessCompression ? 0 : 51);
  n.clamp(c.CbOffset, -12, 12);
  n.clamp(c.CrOffset, -12, 12);
  n.clamp(c.UseNalHRD, 0, c.RCMode > 0 ? 1 : 0);
  n.clamp(c.UseVclHRD, 0, c.RCMode > 0 ? 1 : 0);
  n.clamp(c.CpbFullnessUnits, 0, 2);
  n.clamp(c.MaskingType, 0, 3);
  n.clamp(c.MaskingStrength, -100, 100);
  {
    const int64_t low = c.RCMode > 0 ? 1024 : 0;
    const engine_level& top = kEngineLevels[kEngineLevelCount - 1];
    const int64_t br = top.max_br * factor(c), cpb = top.max_cpb * factor(c);
    n.clamp(c.AvgBitrate, low, br);
    n.clamp(c.HssRate, c.AvgBitrate, br);
    n.clamp(c.CpbSize, low, cpb);
  }

  hrd_representable(c, n);
  if (c.video_type == 6 || c.video_type == 7 || c.video_type == 64) n.bits(c.sei_selection, SEI_DISC_4 | SEI_ALWAYS_20);
  n.bits(c.sei_selection, SEI_ALWAYS_10 | SEI_ALWAYS_20);

  // References and motion.
  {
    const int32_t r = min_references(c), max = c.MaxIntraPeriod < 2 ? 0 : 16;
    n.clamp(c.SubPelMode, 0, 2);
    n.clamp(c.SubBlockMode, 0, 1);
    n.clamp(c.WeightedPred, 0, 1);
    n.set(c.WeightedBiPred, 0);
    n.clamp(c.NumRefFrames, r, max);
    n.clamp(c.SearchRange, 0, 511);
    if (c.SearchRange < 1) n.set(c.EnableME, 0);
    if (!c.EnableME) {
      n.set(c.SubPelMode, 0);
      n.set(c.SubBlockMode, 0);
    }
  }

  // Partitions.
  if (c.TransformType == 0) {
    n.set(c.EnableIntra_8x8, 0);
    n.set(c.EnableInter_8x8, 0);
  } else if (c.TransformType == 2) {
    for (int32_t* e : {&c.EnableIntra_16x16, &c.EnableInter_16x16, &c.EnableIntra_4x4, &c.EnableInter_4x4})
      n.set(*e, 0);
  }
  if (!c.EnableIntra_16x16 && !c.EnableIntra_8x8 && !c.EnableIntra_4x4)
    n.set(c.TransformType == 2 ? c.EnableIntra_8x8 : c.EnableIntra_16x16, 1);
  if (c.InterlaceMode == 2) n.set(c.WeightedPred, 0);

  n.clamp(c.DeblockMode, 0, 2);
  n.clamp(c.AlphaC0Offset, -6, 6);
  n.clamp(c.BetaOffset, -6, 6);

  // VUI. A tick count below 1 would leave the frame rate undefined; it becomes 1.
  if (c.VUIFlags != 0 && !(c.VUIFlags & 0x400) && c.BFramesReference == 1) n.set(c.VUIFlags, c.VUIFlags | 0x400);
  if (c.NumUnitsInTick < 1) n.set(c.NumUnitsInTick, 1);
  {
    const int64_t ts = std::min<int64_t>(c.TimeScale, int64_t{c.NumUnitsInTick} * 172);
    n.set(c.TimeScale, ts > 0 ? ts : 1);
  }
  for (int32_t* a : {&c.PAR_Width, &c.PAR_Height, &c.SAR_Width, &c.SAR_Height}) n.clamp(*a, -1, 1'048'576);
  n.clamp(c.vui_video_format, 0, 5);
  n.clamp(c.vui_full_range, 0, 1);
  n.clamp(c.StreamType, 0, 2);
  {
    const int32_t bound = c.InterlaceMode == 1 ? 0 : 6;
    if (c.pulldown_mode < 0 || c.pulldown_mode > bound) n.set(c.pulldown_mode, bound);
  }

  // Decision keys and the rest.
  for (int32_t* d : {&c.EnableRDO, &c.InsaneRDO, &c.FastIntraDecision, &c.FastInterDecision, &c.HadamardTransform})
    n.clamp(*d, 0, 1);
  n.clamp(c.FastMRME, 0, c.EnableME ? 1 : 0);
  n.clamp(c.FastSBME, 0, c.SubBlockMode ? 1 : 0);
  n.clamp(c.QuantOptimization, 0, 2);
  n.clamp(c.GrainOptimization, 0, 2);
  n.clamp(c.FGOStrength, 0, 100);
  n.clamp(c.Lambda, 10, 150);
  n.clamp(c.DenoiseStrengthY, 0, 100);
  n.clamp(c.DenoiseStrengthC, 0, 100);
  n.clamp(c.BlackLevel, 0, 255);
  n.clamp(c.CalcQuality, 0, 1);
  n.clamp(c.CpuOpt, 0, 6);
  n.clamp(c.NumThreads, 0, 16);
  n.clamp(c.Buffering, 0, 30);

  if (avcenc_level_adjust(c, f, n) < 0) return -3;
  // Rates and buffer lowered to an explicit level's limits go back onto the HRD grid, so a
  // second run finds nothing to change.
  hrd_representable(c, n);
  return n.changed ? 1 : 0;
}

int32_t avcenc_config_check(const avcenc_config* config, const avcenc_picture_format* format) {
  if (!config || !format) return -2;
  avcenc_config c = *config;
  avcenc_picture_format f = *format;
  return avcenc_config_normalise(&c, &f) == 0 ? 0 : -3;
}

int32_t avcenc_config_check_slot(avcenc_config* config, avcenc_picture_format* format) {
  const int32_t r = avcenc_config_normalise(config, format);
  if (r == -2) return r;
  return avcenc_config_check(config, format);
}

}  // namespace avcenc
