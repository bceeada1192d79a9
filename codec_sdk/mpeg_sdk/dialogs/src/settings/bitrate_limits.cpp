/*
 * Works out the highest video bit rate a settings block allows, and motion-vector ranges with
 * their f_codes. GetVideoBitrateLimits() starts from the ceiling of the video type, profile and
 * level; where a multiplex applies, it turns the multiplex rate into bytes per second, subtracts
 * audio and packet overhead, and lowers the ceiling if less remains for video.
 * ComputeAutoVectors() scales the pel movements by frame distance and passes each range to the
 * f_code functions, so a range and its code are written together.
 */
#include "bitrate_limits.h"

#include <algorithm>
#include <cmath>

#include "block_access.h"
#include "mpga_header_tables.h"

double frame_rate_of_code(int32_t code) {
  static constexpr double kRates[9] = {0.0, 24000.0 / 1001.0, 24.0, 25.0, 30000.0 / 1001.0, 30.0, 50.0,
                                       60000.0 / 1001.0, 60.0};
  return code >= 1 && code <= 8 ? kRates[code] : 0.0;
}

int IsMpeg2Type(int32_t type) {
  return type == 0 || type == 1 || type == 13 || type == 15 || type == 17 ? 0 : 1;
}

int IsTransportType(int32_t mux_type) { return (mux_type >= 0 && mux_type <= 4) || (mux_type >= 13 && mux_type <= 17) ? 0 : 1; }

int IsConstrainedMpeg1(const mpeg_all_settings* b) {
  const int32_t t = b->video.mpeg_type;
  return b->video.constrained_parameters_flag != 0 || t == 13 || t == 15 ? 1 : 0;
}

namespace {

int64_t level_limit(int32_t profile, int32_t level) {
  static constexpr int64_t kHigh[4] = {100000000, 80000000, 20000000, 0};      // profile 1
  static constexpr int64_t k422[4] = {300000000, 0, 50000000, 0};              // profile 7
  static constexpr int64_t kOther[4] = {80000000, 60000000, 15000000, 4000000};
  // Levels 4, 6, 8 and 10; any other level has no table entry and no limit of its own.
  if (level < 4 || level > 10 || (level & 1)) return 0;
  // Level 4 maps to index 0 and level 10 to index 3, so profile 7 at level 8 gives 50000000.
  const int i = (level - 4) / 2;
  return profile == 1 ? kHigh[i] : profile == 7 ? k422[i] : kOther[i];
}

bool pal_code(int32_t code) { return code == 3 || code == 6; }

// The type's maximum M (and minimum N) before the multiplex overhead.
int64_t type_maximum(const mpeg_all_settings* b, int64_t L, int32_t* minimum) {
  const mpeg_v_settings& v = b->video;
  // With relaxed standards the type's own cap gives way to the level limit L, except that types 0,
  // 1, 13, 15 and 17 get 15000000.
  const bool R = v.relaxed_standards != 0;
  *minimum = 192000;
  switch (v.mpeg_type) {
    case 0: return 15000000;
    case 1:
      if (!R) *minimum = 1140000;
      return R ? 15000000 : 1151929;
    case 3: return R ? L : 2646848;
    case 4: case 14: case 16: return R ? L : 9800000;
    case 9: return R ? L : 12000000;
    case 11: return R ? L : std::min<int64_t>(L, pal_code(v.frame_rate_code) ? 38800000 : 19400000);
    case 12: return R ? L : std::min<int64_t>(L, 38800000);
    case 13: case 15: case 17: return R ? 15000000 : 1856000;
    case 18: return R ? L : std::min<int64_t>(L, pal_code(v.frame_rate_code) ? 19850000 : 19830000);
    case 19: return R ? L : std::min<int64_t>(L, 25000000);
    case 20: case 28: return R ? L : 25000000;
    case 21: case 29: return R ? L : 30000000;
    case 22: case 30: return R ? L : 40000000;
    case 23: case 31: return R ? L : 50000000;
    case 24: return R ? L : (v.level == 4 ? 18100000 : 3180000);
    case 32: return R ? L : 25000000;
    case 34: return R ? L : 35000000;
    case 35: return R ? L : 12500000;
    case 36: return R ? L : 8750000;
    case 33: case 37: return R ? L : 17500000;
    default: return L;
  }
}

struct mux_geometry {
  int64_t rate;  // 50 bytes/s units
  int64_t S, P;
  int32_t family;
  bool Q;
};

// The standard multiplex of a video type; false for types without one.
bool standard_mux(const mpeg_v_settings& v, mux_geometry* g) {
  g->S = 188;
  g->P = 1;
  g->Q = true;
  g->family = v.mpeg_type;
  switch (v.mpeg_type) {
    case 1: g->rate = 3528, g->S = 2324, g->Q = false; return true;
    case 3: g->rate = 6972, g->S = 2324; return true;
    case 4: case 13: case 14: case 15: case 16: case 17: g->rate = 25200, g->S = 2048, g->family = 4; return true;
    case 8: g->rate = v.level == 8 ? 22500 : 70000; return true;
    case 10: g->rate = 96963; return true;
    case 11: g->rate = pal_code(v.frame_rate_code) ? 96963 : 48481; return true;
    case 12: g->rate = 96963; return true;
    case 18: g->rate = pal_code(v.frame_rate_code) ? 49625 : 49575; return true;
    case 19: g->rate = 82500; return true;
    case 24: g->rate = v.level == 4 ? 47500 : 9375; return true;
    default: return false;
  }
}

int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// The result is the smaller of the type's ceiling and what the multiplex leaves for video, rounded
// down to 1000 bit/s. Strict type 1 in its standard multiplex, at 25 frames/s with 224 kbit/s
// layer 2 audio at 44100 Hz: 176400 bytes/s less 28478 and 114 for audio and 275 for pictures
// leave 147533, or 1170608 bit/s of payload. That exceeds 1151929, so the ceiling stands and
// rounds to 1151000.
void GetVideoBitrateLimits(const mpeg_all_settings* b, int32_t* minimum, int32_t* maximum, bool audio_group,
                           bool mux_group) {
  const mpeg_v_settings& v = b->video;
  const int64_t L = level_limit(v.profile, v.level);
  int64_t M = type_maximum(b, L, minimum);
  *maximum = clamp32(M);
  const int32_t layer = audio_layer(b);
  const int32_t pst = mux_type(b);
  // This return and the ones below leave the type's ceiling unrounded, which is why *maximum is
  // stored before them.
  if ((mux_group && (pst == 28 || pst == 32)) || (audio_group && (layer == 11 || layer == 12)) ||
      (v.mpeg_type >= 28 && v.mpeg_type <= 37))
    return;

  mux_geometry g{};
  const int32_t user_rate = block_i32(b, DLG_MUX(userMuxRate));
  // User multiplex settings take priority; the standard multiplex stands in only when audio takes
  // part and relaxed standards are off.
  if (mux_group && user_rate != 0 && pst != 7) {
    g.rate = user_rate;
    g.S = block_i32(b, DLG_MUX(sectorSize));
    g.P = block_i32(b, DLG_MUX(packetsPerPack));
    g.family = pst;
    g.Q = block_i32(b, DLG_MUX(alignSequenceHeaders)) != 0;
  } else if (!(audio_group && layer != 0 && v.relaxed_standards == 0 && standard_mux(v, &g))) {
    return;
  }
  // No rate, or a pack geometry without packets or bytes: nothing to take the overhead from.
  if (g.rate == 0 || g.P <= 0 || g.S <= 0) return;

  const bool T = IsTransportType(g.family) != 0;
  const bool system = g.family == 0 || g.family == 1;
  // W and A are payload bytes per packet, with larger and smaller headers taken off, so A - W is
  // the extra header cost. A 188-byte packet gives 154 and 184, a 2048-byte sector with one packet
  // 2012 and 2025.
  int64_t W, A;
  if (T) {
    W = g.S - 34, A = g.S - 4;
  } else {
    W = system ? (g.S - 18 * g.P - 12) / g.P : (g.S - 22 * g.P - 14) / g.P;
    A = system ? (g.S - 7 * g.P - 12) / g.P : (g.S - 9 * g.P - 14) / g.P;
  }
  const int64_t a = g.family == 1 ? A - 20 : A;
  const int64_t w = g.family == 1 ? W - 15 : W + 5;
  // No video or audio payload: nothing to take the overhead from.
  if (W <= 0 || a <= 0) return;
  double B = static_cast<double>(g.rate) * 50.0;

  const int32_t freq = b->audio_sample_rate;
  // No sample rate: no audio frames, nothing taken off for audio.
  if (audio_group && layer != 0 && freq != 0) {
    int64_t Ra = 0;
    double Fa = 0.0;
    bool counted = true;
    const int32_t index = block_i32(b, DLG_AUDIO(audioBitrate));
    const int32_t kbps = index >= 0 && index < 15 ? static_cast<int32_t>(mpga_header::kbps(true, 2, uint32_t(index))) : 0;
    switch (layer) {
      // Ra is in bit/s and Fa is the length of an audio frame in 27 MHz ticks; the fixed 45000
      // ticks mean 600 frames a second.
      case 1: Ra = kbps * 1000LL, Fa = 384.0 / freq * 27000000.0; break;
      case 2: case 3: Ra = kbps * 1000LL, Fa = 1152.0 / freq * 27000000.0; break;
      case 4: Ra = int64_t(freq) * (block_i32(b, kAudioSlot) != 0 ? 32 : 16), Fa = 45000.0; break;
      case 10: Ra = int64_t(freq) * 32, Fa = 45000.0; break;
      default: counted = false; break;
    }
    if (counted) {
      const int64_t K = Fa > 0.0 ? static_cast<int64_t>(std::ceil(27000000.0 / Fa)) : 0;
      // X is the audio byte rate scaled up by pack size over payload; the term with K adds the
      // header cost per audio frame.
      const double X = std::ceil(static_cast<double>(g.S) / static_cast<double>(g.P * a) * static_cast<double>(Ra / 8));
      if (T)
        B -= X + static_cast<double>((2 * a - w) * K);
      else
        B -= X + static_cast<double>((a - w) * (K / 2));
    }
  }

  const double rate = frame_rate_of_code(v.frame_rate_code);
  const double D = rate > 0.0 ? 27000000.0 / rate : 0.0;
  // Rounding up charges 30 pictures a second at 29.97; an unknown frame rate code gives 0 and no
  // per-picture cost.
  const int64_t E = D > 0.0 ? static_cast<int64_t>(std::ceil(27000000.0 / D)) : 0;
  if (T) {
    const int64_t G = g.family == 5 || g.family == 24 ? 2 : g.family == 11 || g.family == 12 ? 6 : 5;
    B -= static_cast<double>(g.S * G * 10);
    // Takes two packets for each frame in a third of a second: 10 frames at 29.97, or 3760
    // bytes/s.
    if (g.family == 19 && D > 0.0) B -= 2.0 * g.S * std::nearbyint(333.3333333333333 / (D / 27000.0));
    B -= static_cast<double>((A / 2 + A - W) * E);
  } else {
    if (g.family == 4 || (g.family >= 13 && g.family <= 17)) B -= 2.0 * g.S;
    B -= static_cast<double>(E * (A - W));
    if (g.Q) B -= static_cast<double>(A);
  }
  const double V = 8.0 * std::trunc(static_cast<double>(g.P) * static_cast<double>(A) * B / static_cast<double>(g.S));
  // V is negative when the overhead exceeds the rate; the lower bound keeps it within 32 bits
  // before the cast.
  if (V < static_cast<double>(M)) M = static_cast<int64_t>(std::max(V, -2147483648.0));
  // Rounds towards minus infinity, so a negative M also goes down: -1500 becomes -2000.
  if (M % 1000 != 0) M -= ((M % 1000) + 1000) % 1000;
  *maximum = clamp32(M);
}

int32_t FCodeForRange(int32_t range, const mpeg_all_settings* b) {
  if (range < 8) return 1;
  if (range < 16) return 2;
  if (range < 32) return 3;
  // Constrained MPEG-1 streams stop at f_code 4, so a range of 64 or more still gives 4 there.
  if (range < 64 || IsConstrainedMpeg1(b)) return 4;
  return 5;
}

int32_t VertFCodeForRange(int32_t range, const mpeg_all_settings* b) {
  if (range <= 7) return 1;
  if (range <= 15) return 2;
  if (range < 32) return 3;
  if (range < 64 || b->video.level == 10 || IsConstrainedMpeg1(b)) return 4;
  return 5;
}

void ComputeAutoVectors(mpeg_all_settings* b) {
  mpeg_v_settings& v = b->video;
  const int32_t t = v.mpeg_type;
  // C caps a range at 63, the largest whole value f_code 4 covers here, for the MPEG-1 types and
  // level 10, otherwise at 127.
  const int64_t C = (t == 0 || t == 1 || t == 13 || t == 15 || t == 17 || v.level == 10) ? 63 : 127;
  const int64_t M = v.p_frame_distance;
  const int64_t h = v.horz_pel_movement, vv = v.vert_pel_movement;
  auto range = [&](int64_t frames, int64_t movement) { return static_cast<int32_t>(std::clamp<int64_t>(frames * movement, INT32_MIN, C)); };
  // B entry i lies i frames after one reference and M - i before the other; with M = 3 and a
  // movement of 3, entry 1 gets 3 forward and 6 backward, both f_code 1. Entries stop at 7 however
  // large M is, and an M of 1 leaves them untouched.
  for (int64_t i = 1; i <= std::min<int64_t>(M - 1, 7); ++i) {
    mpeg_v_motion_data e = v.motion_data[i];
    e.sxf = range(i, h);
    e.forw_hor_f_code = FCodeForRange(e.sxf, b);
    e.syf = range(i, vv);
    e.forw_vert_f_code = VertFCodeForRange(e.syf, b);
    e.sxb = range(M - i, h);
    e.back_hor_f_code = FCodeForRange(e.sxb, b);
    e.syb = range(M - i, vv);
    e.back_vert_f_code = VertFCodeForRange(e.syb, b);
    v.motion_data[i] = e;
  }
  mpeg_v_motion_data p = v.motion_data[0];
  // P spans the full distance M, 9 with those numbers, hence f_code 2.
  p.sxf = range(M, h);
  p.forw_hor_f_code = FCodeForRange(p.sxf, b);
  p.syf = range(M, vv);
  p.forw_vert_f_code = VertFCodeForRange(p.syf, b);
  v.motion_data[0] = p;
}
