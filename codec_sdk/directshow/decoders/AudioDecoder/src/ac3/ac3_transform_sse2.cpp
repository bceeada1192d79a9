// The SSE2 form of the long-block transforms: two channels a step.
#include "ac3_kernels.h"

#if defined(__SSE2__)
#include "ac3_transform_lanes.h"

namespace l2dec_ac3 {

void long_blocks_sse2(const double* const coef[], double* const delay[], double* const out[], const double gain[],
                      int count) {
  int c = 0;
  for (; c + 2 <= count; c += 2) long_blocks_lanes<Sse2Lanes>(coef + c, delay + c, out + c, gain + c);
  if (c < count) long_blocks_plain(coef + c, delay + c, out + c, gain + c, count - c);
}

}  // namespace l2dec_ac3

#endif
