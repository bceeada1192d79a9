#include "dsp/level_stats.h"

#include <algorithm>

namespace avcenc {

namespace {
// The lanes' counts summed (each lane below 2^16).
inline int lane_sum(uint64_t counts) { return static_cast<int>((counts * 0x0001000100010001ull) >> 48); }
}  // namespace

int avcenc_count_nonzero(const int16_t* v, int n) {
  uint64_t counts = 0;
  int k = 0;
  for (; k + 4 <= n; k += 4) counts += avcenc_nonzero_lanes(avcenc_load4(v + k)) >> 15;
  int count = lane_sum(counts);
  for (; k < n; ++k) count += v[k] != 0;
  return count;
}

int avcenc_trimmed_length(const int16_t* v, int n) {
  int k = n;
  for (; k >= 4; k -= 4)
    if (const uint64_t w = avcenc_load4(v + k - 4)) return k - 4 + (std::bit_width(avcenc_nonzero_lanes(w)) >> 4);
  while (k > 0 && v[k - 1] == 0) --k;
  return k;
}

int64_t avcenc_levels_half_bits(const int16_t* v, size_t n) {
  // A level x other than 0 has the code number 2|x| - 1 or 2|x|, whose Exp-Golomb length is
  // 2 · bit_width(|x|) + 1, so its half bits are 4 · bit_width(|x|) + 3. |x| as a float (exact
  // up to 2^24) carries e = bit_width(|x|) + 126 in its exponent field, and 0 there for a zero;
  // over n levels with z of them non-zero the half bits are 4 · Σe − 502 · z + n, sums the
  // compiler makes in SIMD. Summed in 32 bits over runs short enough not to wrap.
  int64_t sum = static_cast<int64_t>(n);
  for (size_t at = 0; at < n;) {
    const size_t end = std::min(n, at + (size_t{1} << 20));
    int32_t exponents = 0, nonzero = 0;
    for (; at < end; ++at) {
      const int32_t x = v[at];
      exponents += static_cast<int32_t>(std::bit_cast<uint32_t>(static_cast<float>(x < 0 ? -x : x)) >> 23);
      nonzero += x != 0;
    }
    sum += 4 * int64_t{exponents} - 502 * int64_t{nonzero};
  }
  return sum;
}

}  // namespace avcenc
