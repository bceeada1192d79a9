// The channel step: downmix by the A/52 equations, dual mono, karaoke, overload scaling.
#include <cmath>
#include <cstring>

#include "L2DecAc3Decoder.h"
#include "ac3_kernels.h"

namespace {

// Output slots.
enum { L = 0, C = 1, R = 2, LS = 3, RS = 4, LFE = 5 };
// Positions of coded channels.
enum { PL, PC, PR, PLS, PRS, PS, PCH1, PCH2 };

// Indexed by acmod, then by coded channel order. The -1 entries are padding and are never read,
// because the loop over channels stops at kCoded[acmod].
const int kPositions[8][5] = {
    {PCH1, PCH2, -1, -1, -1}, {PC, -1, -1, -1, -1},  {PL, PR, -1, -1, -1},   {PL, PC, PR, -1, -1},
    {PL, PR, PS, -1, -1},     {PL, PC, PR, PS, -1},  {PL, PR, PLS, PRS, -1}, {PL, PC, PR, PLS, PRS}};
const int kCoded[8] = {2, 1, 2, 3, 3, 4, 4, 5};

constexpr double kMinus3dB = 0.7071067811865476;

// Odd output modes carry a centre. Modes 4 and 5 have one surround, which uses slot LS, and 6 and
// 7 have two.
bool has_c(int o) { return o == 1 || o == 3 || o == 5 || o == 7; }
int surrounds(int o) { return o == 4 || o == 5 ? 1 : (o >= 6 ? 2 : 0); }

}  // namespace

// Fills m[output slot][coded channel]; column 5 is the LFE input. unscaled_peak may be null.
void L2DecAc3MixMatrix(const L2DecAc3StreamLayout& layout, const L2DecAc3Config& cfg, double m[6][6],
                       double* unscaled_peak) {
  std::memset(m, 0, sizeof(double) * 36);
  const int acmod = layout.acmod & 7;
  int o = cfg.output_mode;
  if (o < 1 || o > 7) o = 2;
  // Stereo mode 0 follows the stream's dsurmod, and mode 1 forces the matrix-encoded downmix
  // whatever the stream says.
  bool ltrt = cfg.stereo_mode == 1 || (cfg.stereo_mode == 0 && layout.dsurmod == 2);
  // Rows are built for stereo and folded into the centre for a mono output.
  const bool mono = o == 1;
  const int oo = mono ? 2 : o;
  const bool karaoke = layout.bsmod == 7 && acmod >= 3;
  double pan = cfg.panning_mode == 1 ? 1.0 : (cfg.panning_mode == 2 ? -1.0 : 0.0);
  // The squares of the two gains sum to 1, so panning keeps the power constant: pan 0 gives 0.707
  // each, pan 1 gives 1 and 0.
  const double gl = std::sqrt((1.0 + pan) / 2.0), gr = std::sqrt((1.0 - pan) / 2.0);

  for (int i = 0; i < kCoded[acmod]; ++i) {
    const int pos = kPositions[acmod][i];
    auto add = [&](int slot, double v) { m[slot][i] += v; };
    const double cm = ltrt ? kMinus3dB : layout.clev;
    if (karaoke) {
      // A single surround counts as the first voice, so acmod 4 and 5 have no second one. A voice
      // not selected by karaoke_mode adds nothing to the output.
      const bool v1 = pos == PS || pos == PLS, v2 = pos == PRS;
      if (pos == PL) add(L, 1.0);
      else if (pos == PR) add(R, 1.0);
      else if (pos == PC) {
        if (has_c(oo)) add(C, 1.0);
        else { add(L, layout.clev); add(R, layout.clev); }
      } else if ((v1 && (cfg.karaoke_mode == 1 || cfg.karaoke_mode == 3)) ||
                 (v2 && (cfg.karaoke_mode == 2 || cfg.karaoke_mode == 3))) {
        add(L, gl);
        add(R, gr);
      }
      continue;
    }
    switch (pos) {
      case PCH1:
      case PCH2: {
        const bool first = pos == PCH1;
        const int mode = cfg.dual_mono_mode;
        if (mode == 0) {
          if (mono) add(L, 1.0);  // folded below: both into the centre
          else add(first ? L : R, 1.0);
        } else if ((mode == 1 && first) || (mode == 2 && !first)) {
          add(L, 1.0);
          // The mono fold adds L and R, so writing both here would double the channel.
          if (!mono) add(R, 1.0);
        } else if (mode == 3) {
          add(L, 0.5);
          if (!mono) add(R, 0.5);
        }
        break;
      }
      case PL: add(L, 1.0); break;
      case PR: add(R, 1.0); break;
      case PC:
        // A mono source sent to mono output gets 0.707 in both L and R, folds to 1.414, and the
        // overload scaling brings it back to 1.0.
        if (has_c(oo)) add(C, 1.0);
        else if (acmod == 1) { add(L, kMinus3dB); add(R, kMinus3dB); }
        else { add(L, cm); add(R, cm); }
        break;
      case PLS:
      case PRS:
        if (surrounds(oo) == 2) add(pos == PLS ? LS : RS, 1.0);
        else if (surrounds(oo) == 1) add(LS, kMinus3dB);
        else if (ltrt) { add(L, -kMinus3dB); add(R, kMinus3dB); }
        else add(pos == PLS ? L : R, layout.slev);
        break;
      case PS:
        if (surrounds(oo) == 2) { add(LS, kMinus3dB); add(RS, kMinus3dB); }
        else if (surrounds(oo) == 1) add(LS, 1.0);
        else if (ltrt) { add(L, -kMinus3dB); add(R, kMinus3dB); }
        else { add(L, layout.slev * kMinus3dB); add(R, layout.slev * kMinus3dB); }
        break;
      default: break;
    }
  }
  if (mono) {
    for (int i = 0; i < 6; ++i) {
      m[C][i] = m[L][i] + m[R][i];
      m[L][i] = m[R][i] = 0.0;
    }
  }
  // Overload scaling: no output channel may sum to more than full scale.
  double worst = 0.0;
  // One divisor serves all five rows, which keeps the balance between channels. For 3/2 to plain
  // stereo with clev and slev at 0.707, L sums to 2.414, so its gains become 0.414, 0.293 and
  // 0.293.
  for (int s = 0; s < 5; ++s) {
    double sum = 0.0;
    for (int i = 0; i < 6; ++i) sum += std::fabs(m[s][i]);
    if (sum > worst) worst = sum;
  }
  if (unscaled_peak) *unscaled_peak = worst;
  if (worst > 1.0)
    for (int s = 0; s < 5; ++s)
      for (int i = 0; i < 6; ++i) m[s][i] /= worst;
  // Set after the scaling, so LFE stays at unity gain and never lowers the other channels.
  if (cfg.lfe_output && layout.lfeon) m[LFE][5] = 1.0;
}

void L2DecAc3ChannelStep(const L2DecAc3Block& in, const L2DecAc3StreamLayout& layout, const L2DecAc3Config& cfg,
                         double out[6][256]) {
  double m[6][6];
  L2DecAc3MixMatrix(layout, cfg, m);
  l2dec_ac3::mix_rows()(m, in.ch, out, 0x3f);
}

void l2dec_ac3::mix_rows_plain(const double m[6][6], const double in[6][256], double out[6][256], unsigned slots) {
  mix_rows_body(m, in, out, slots);
}

l2dec_ac3::MixRowsFn l2dec_ac3::mix_rows() {
  // The static is initialised on the first call only, so later calls return the same kernel.
  static const MixRowsFn kChosen = fastest_form<MixRowsFn>(mix_rows_plain, nullptr, L2AD_AVX2(mix_rows_avx2));
  return kChosen;
}
