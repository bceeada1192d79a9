// The twiddles, roots and window the inverse transforms share, in one place for every form
// (plain, SSE2, AVX2), and the unfolding and windowing of a long block.
#pragma once

namespace l2dec_ac3 {

// A complex value.
struct Cx {
  double re, im;
};

// Twiddles of one DCT-IV size: pre (e^{-i pi (k + 1/4) / m}), post (e^{-i pi n / m}) and the
// FFT's roots of its m/2 points, laid out per stage (the `half` roots of a stage from
// stage_re/stage_im + half - 1) so that the butterflies read them in order.
struct Dct4Plan {
  int m = 0;
  Cx pre[128], post[128];
  double stage_re[127], stage_im[127];
  double pair_re[254], pair_im[254];  // each stage root twice, for two channels side by side
  int rev[128];
  explicit Dct4Plan(int size);
};

// The plans and the 512-point window (rising over the first half, mirrored over the second),
// built once.
struct TransformPlans {
  Dct4Plan k256{256}, k128{128};
  double win[512];
  TransformPlans();
};
const TransformPlans& transform_plans();

// The windowed output of a long block straight from its DCT-IV outputs, the unfolding (see
// the README for the index mapping) done on the fly: x[n] is u[n + 128] for n < 128,
// -u[383 - n] up to 384 and -u[n - 384] above. Output is -2 (window x + delay); the second
// half, windowed, becomes the next delay. Inline so that each form's file compiles it for
// its own instructions (the operations of each sample stay the same).
inline void finish_long(const double* __restrict u, double* __restrict delay, double* __restrict out,
                        const double* __restrict w) {
  for (int n = 0; n < 128; ++n) out[n] = -2.0 * (u[n + 128] * w[n] + delay[n]);
  for (int n = 128; n < 256; ++n) out[n] = -2.0 * (-u[383 - n] * w[n] + delay[n]);
  for (int n = 0; n < 128; ++n) delay[n] = -u[127 - n] * w[256 + n];
  for (int n = 128; n < 256; ++n) delay[n] = -u[n - 128] * w[256 + n];
}

}  // namespace l2dec_ac3
