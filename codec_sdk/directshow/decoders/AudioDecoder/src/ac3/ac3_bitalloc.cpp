/*
 * Turns the exponents of one channel's bins start..end-1 into a table index, bap, for each
 * mantissa. Bin powers are summed into bands, and the excitation and masking curve are worked out
 * per band. The last loop returns to bins, setting each bin's own power against its band's mask.
 * All state is local to the call, and bap outside the range is left as it was.
 */
#include "ac3_bitalloc.h"

#include <algorithm>
#include <cstdlib>

#include "ac3_tables.h"

namespace l2dec_ac3 {

namespace {

int log_add(int a, int b) {
  const int c = a - b;
  const int address = std::min(std::abs(c) >> 1, 255);
  return (c >= 0 ? a : b) + kLogAdd[address];
}

// log_add(a, b) for a band's running power a and a bin's power b: the table entry of each
// difference a - b in its range (powers of exponents 0..24 are 0..3072, and a band's sum
// grows by at most 64 a bin over its 24 bins), so that a sum's step waits on one lookup.
struct LogAddByDifference {
  static constexpr int kLow = -3072, kHigh = 3072 + 64 * 24;
  uint8_t t[kHigh - kLow + 1];
  LogAddByDifference() {
    for (int c = kLow; c <= kHigh; ++c) t[c - kLow] = kLogAdd[std::min(std::abs(c) >> 1, 255)];
  }
};
const LogAddByDifference kLogAddDiff;

inline int band_log_add(int a, int b) {
  const int c = a - b;
  if (c < LogAddByDifference::kLow || c > LogAddByDifference::kHigh) return log_add(a, b);
  return std::max(a, b) + kLogAddDiff.t[c - LogAddByDifference::kLow];
}

// Low-frequency compensation carried from band to band: a rise of exactly 256 to the next band
// sets it, a fall takes 64 off, and anything else keeps it. From band 20 it loses 128 a band
// whatever the powers.
int calc_lowcomp(int a, int b0, int b1, int bin) {
  if (bin < 7) {
    if (b0 + 256 == b1) a = 384;
    else if (b0 > b1) a = std::max(0, a - 64);
  } else if (bin < 20) {
    if (b0 + 256 == b1) a = 320;
    else if (b0 > b1) a = std::max(0, a - 64);
  } else {
    a = std::max(0, a - 128);
  }
  return a;
}

}  // namespace

void bit_allocation(const uint8_t* exps, int start, int end, const AllocParams& p, const Delta& delta, uint8_t* bap) {
  // An empty range must stop here, since band_of[end - 1] and the do loops assume at least one
  // bin.
  if (end <= start) return;
  const uint8_t* band_of = bin_band();
  int psd[256];
  int bndpsd[50] = {}, excite[50] = {}, mask[50] = {};
  for (int bin = start; bin < end; ++bin) psd[bin] = 3072 - (exps[bin] << 7);

  // Power of each band.
  int j = start, k = band_of[start], lastbin = 0;
  do {
    lastbin = std::min<int>(kBandStart[k + 1], end);
    int sum = psd[j++];
    for (; j < lastbin; ++j) sum = band_log_add(sum, psd[j]);
    bndpsd[k] = sum;
    ++k;
  } while (end > lastbin);

  // Excitation.
  const int bndstrt = band_of[start];
  const int bndend = band_of[end - 1] + 1;
  int fastleak = 0, slowleak = 0, begin = 0;
  if (bndstrt == 0) {
    int lowcomp = calc_lowcomp(0, bndpsd[0], bndpsd[1], 0);
    excite[0] = bndpsd[0] - p.fgain - lowcomp;
    lowcomp = calc_lowcomp(lowcomp, bndpsd[1], bndpsd[2], 1);
    excite[1] = bndpsd[1] - p.fgain - lowcomp;
    begin = 7;
    for (int bin = 2; bin < 7; ++bin) {
      // With bndend 7, band 7 has no computed power, only its initial zero, so band 6 must not be
      // compared with it.
      const bool lfe_edge = bndend == 7 && bin == 6;
      if (!lfe_edge) lowcomp = calc_lowcomp(lowcomp, bndpsd[bin], bndpsd[bin + 1], bin);
      fastleak = bndpsd[bin] - p.fgain;
      slowleak = bndpsd[bin] - p.sgain;
      excite[bin] = fastleak - lowcomp;
      // Leaks restart at each band while power keeps falling; from the first band that doesn't
      // fall, the next loop lets them decay instead.
      if (!lfe_edge && bndpsd[bin] <= bndpsd[bin + 1]) {
        begin = bin + 1;
        break;
      }
    }
    for (int bin = begin; bin < std::min(bndend, 22); ++bin) {
      const bool lfe_edge = bndend == 7 && bin == 6;
      if (!lfe_edge) lowcomp = calc_lowcomp(lowcomp, bndpsd[bin], bndpsd[bin + 1], bin);
      fastleak = std::max(fastleak - p.fdecay, bndpsd[bin] - p.fgain);
      slowleak = std::max(slowleak - p.sdecay, bndpsd[bin] - p.sgain);
      excite[bin] = std::max(fastleak - lowcomp, slowleak);
    }
    begin = 22;
  } else {
    begin = bndstrt;
    fastleak = p.fastleak;
    slowleak = p.slowleak;
  }
  for (int bin = begin; bin < bndend; ++bin) {
    fastleak = std::max(fastleak - p.fdecay, bndpsd[bin] - p.fgain);
    slowleak = std::max(slowleak - p.sdecay, bndpsd[bin] - p.sgain);
    excite[bin] = std::max(fastleak, slowleak);
  }

  // Masking curve.
  for (int bin = bndstrt; bin < bndend; ++bin) {
    // A band below the knee has its excitation raised by a quarter of the shortfall: 400 below
    // adds 100.
    if (bndpsd[bin] < p.dbknee) excite[bin] += (p.dbknee - bndpsd[bin]) >> 2;
    mask[bin] = std::max<int>(excite[bin], kHearing[bin][p.fscod]);
  }

  // Delta bit allocation.
  if (delta.mode == 0 || delta.mode == 1) {
    int band = 0;
    for (int seg = 0; seg <= delta.nseg && seg < 8; ++seg) {
      band += delta.offst[seg];
      // Codes 0..3 give -512..-128 and 4..7 give 128..512, so no code means zero change.
      const int d = delta.ba[seg] >= 4 ? (delta.ba[seg] - 3) << 7 : (delta.ba[seg] - 4) << 7;
      for (int n = 0; n < delta.len[seg] && band < 50; ++n) mask[band++] += d;
    }
  }

  // Bits of each mantissa.
  int i = start;
  j = band_of[start];
  do {
    lastbin = std::min<int>(kBandStart[j + 1], end);
    int m = mask[j] - p.snroffset - p.floor;
    if (m < 0) m = 0;
    // Rounds down to a multiple of 32 with the floor taken out: mask 2000, snroffset 100 and floor
    // 500 give 1400, then 1376, then 1876. A bin of power 2560 then gets address 684 >> 5 = 21.
    m &= 0x1fe0;
    m += p.floor;
    for (; i < lastbin; ++i) {
      const int address = std::clamp((psd[i] - m) >> 5, 0, 63);
      bap[i] = kBapTab[address];
    }
    ++j;
  } while (end > lastbin);
}

}  // namespace l2dec_ac3
