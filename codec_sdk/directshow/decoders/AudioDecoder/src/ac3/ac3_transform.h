// The A/52 inverse transforms (one 512-sample or two 256-sample blocks) through a DCT-IV on
// a complex FFT of our own, with the window and the overlap-add.
#pragma once

namespace l2dec_ac3 {

// DCT-IV of m (128 or 256) values: out[j] = sum_k in[k] cos(pi/m (j + 1/2)(k + 1/2)).
void dct4(const double* in, double* out, int m);

// One channel's 256 coefficients into 256 output samples; `delay` (256) carries the windowed
// second half to the next block. `short_blocks` selects the pair of 256-sample transforms.
// Each coefficient is multiplied by `gain` as it is read (the block's dynamic range gain).
void inverse_transform(const double* coef, bool short_blocks, double* delay, double* out, double gain = 1.0);

// The same by the defining sums (the reference of the tests).
void inverse_transform_reference(const double* coef, bool short_blocks, double* delay, double* out);

}  // namespace l2dec_ac3
