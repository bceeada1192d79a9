// syncinfo, bsi and the audio block: exponents, bit allocation parameters, mantissas,
// coupling and rematrixing.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "L2DecAc3Decoder.h"
#include "ac3_bitalloc.h"
#include "ac3_syntax.h"
#include "ac3_tables.h"

namespace l2dec_ac3 {

int check_header(const uint16_t* w, Bsi* bsi) {
  if (w[0] != 0x0B77) return L2DEC_AC3_BAD_SYNC;
  const int fscod = w[2] >> 14;
  const int frmsizecod = (w[2] >> 8) & 0x3f;
  const int bsid = (w[2] >> 3) & 0x1f;
  if (bsid > 8) return L2DEC_AC3_BAD_BSID;
  if (fscod == 3) return L2DEC_AC3_BAD_FSCOD;
  if (frmsizecod >= 38) return L2DEC_AC3_BAD_FRMSIZECOD;
  if (bsi) {
    bsi->fscod = fscod;
    bsi->frmsizecod = frmsizecod;
    bsi->bsid = bsid;
    bsi->bsmod = w[2] & 7;
    bsi->acmod = w[3] >> 13;
    bsi->frame_words = int(ac3_header::frame_words(uint32_t(fscod), uint32_t(frmsizecod)));
  }
  return L2DEC_AC3_OK;
}

bool parse_bsi(BitReader& br, Bsi& b) {
  br.seek(16 + 16);  // syncword, crc1
  b.fscod = br.get(2);
  b.frmsizecod = br.get(6);
  b.bsid = br.get(5);
  b.bsmod = br.get(3);
  b.acmod = br.get(3);
  b.nfchans = kChannels[b.acmod];
  b.cmixlev = b.surmixlev = b.dsurmod = 0;
  if ((b.acmod & 1) && b.acmod != 1) b.cmixlev = br.get(2);
  if (b.acmod & 4) b.surmixlev = br.get(2);
  if (b.acmod == 2) b.dsurmod = br.get(2);
  b.lfeon = br.get(1);
  b.dialnorm = br.get(5);
  b.compre = br.get(1);
  b.compr = b.compre ? br.get(8) : 0;
  if (br.get(1)) br.skip(8);  // langcod
  if (br.get(1)) br.skip(5 + 2);  // mixlevel, roomtyp
  b.compr2e = b.compr2 = 0;
  if (b.acmod == 0) {
    b.dialnorm2 = br.get(5);
    b.compr2e = br.get(1);
    b.compr2 = b.compr2e ? br.get(8) : 0;
    if (br.get(1)) br.skip(8);
    if (br.get(1)) br.skip(5 + 2);
  }
  br.skip(2);  // copyrightb, origbs
  b.xbsi1e = b.xbsi2e = 0;
  if (b.bsid == 6) {
    b.xbsi1e = br.get(1);
    if (b.xbsi1e) {
      b.dmixmod = br.get(2);
      b.ltrtcmixlev = br.get(3);
      b.ltrtsurmixlev = br.get(3);
      b.lorocmixlev = br.get(3);
      b.lorosurmixlev = br.get(3);
    }
    b.xbsi2e = br.get(1);
    if (b.xbsi2e) {
      b.dsurexmod = br.get(2);
      b.dheadphonmod = br.get(2);
      b.adconvtyp = br.get(1);
      br.skip(8 + 1);  // xbsi2, encinfo
    }
  } else {
    if (br.get(1)) br.skip(14);  // timecod1
    if (br.get(1)) br.skip(14);  // timecod2
  }
  if (br.get(1)) {
    const int addbsil = br.get(6);
    br.skip(static_cast<size_t>(addbsil + 1) * 8);
  }
  b.frame_words = int(ac3_header::frame_words(uint32_t(b.fscod % 3), uint32_t(b.frmsizecod % 38)));
  return !br.overrun;
}

namespace {

// The three differences of each 7-bit exponent group code below 125.
struct ExpDifferences {
  int8_t d[125][3];
  ExpDifferences() {
    for (int code = 0; code < 125; ++code) {
      d[code][0] = static_cast<int8_t>(code / 25 - 2);
      d[code][1] = static_cast<int8_t>((code % 25) / 5 - 2);
      d[code][2] = static_cast<int8_t>(code % 5 - 2);
    }
  }
};
const ExpDifferences kExpDifferences;

// Grouped exponents: absolute first value, then 7-bit groups of three differences, each
// exponent repeated `kGroup` times (1, 2 or 4 by the strategy).
template <int kGroup>
bool read_exp_groups(BitReader& br, int ngrps, int absexp, uint8_t* dst, int first_index, int limit) {
  int prev = absexp;
  int pos = first_index;
  for (int g = 0; g < ngrps; ++g) {
    const int code = br.get(7);
    if (code >= 125) return false;
    const int8_t* d = kExpDifferences.d[code];
    for (int i = 0; i < 3; ++i) {
      prev += d[i];
      if (prev < 0 || prev > 24) return false;
      if (pos + kGroup <= limit) {
        for (int j = 0; j < kGroup; ++j) dst[pos + j] = static_cast<uint8_t>(prev);
      } else {
        for (int j = 0; pos + j < limit; ++j) dst[pos + j] = static_cast<uint8_t>(prev);
      }
      pos += kGroup;
    }
  }
  return true;
}

bool read_exps(BitReader& br, int expstr, int ngrps, int absexp, uint8_t* dst, int first_index, int limit) {
  switch (expstr) {
    case 1: return read_exp_groups<1>(br, ngrps, absexp, dst, first_index, limit);
    case 2: return read_exp_groups<2>(br, ngrps, absexp, dst, first_index, limit);
    default: return read_exp_groups<4>(br, ngrps, absexp, dst, first_index, limit);
  }
}

bool read_delta(BitReader& br, Delta& d) {
  d.nseg = br.get(3);
  int band = 0;
  for (int s = 0; s <= d.nseg; ++s) {
    d.offst[s] = br.get(5);
    d.len[s] = br.get(4);
    d.ba[s] = br.get(3);
    band += d.offst[s] + d.len[s];
  }
  return band <= 50;
}

double next_dither(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return (static_cast<int32_t>(s) / 2147483648.0) * 0.707;
}

// The mantissa levels of the quantisers of bap 1 to 5 in one table, each the quotient its
// definition gives ((2 v - (n - 1)) / n for n levels), and the powers 2^-e of the exponents.
// A value's level is found at the offset of its quantiser (and digit) plus its code: a zero
// (bap 0), the levels of each digit of the grouped codes (bap 1: a 5-bit code c holds the
// digits c / 9, (c % 9) / 3 and c % 3; bap 2: a 7-bit one c / 25, (c % 25) / 5 and c % 5;
// bap 4: c / 11 and c % 11), then those of bap 3 and bap 5. A damaged grouped code (5 bits
// past 26, 7 bits past 124 or 120) gives a first digit one past the levels (3, 5, 11), as a
// damaged 3- or 4-bit code gives 7 or 15: the table holds that level too, by the same formula.
enum : uint16_t {
  kZero = 0,
  kDigits1 = 1,     // three digits of 32 codes
  kDigits2 = 97,    // three digits of 128 codes
  kDigits4 = 481,   // two digits of 128 codes
  kLevels3 = 737,   // 8 codes
  kLevels5 = 745,   // 16 codes
  kSigned = 0xffff  // bap 6 and above: the signed field itself
};
struct Levels {
  double v[761];
  double pow2[25];
  Levels() {
    auto level = [](int code, int n) { return (2 * code - (n - 1)) / static_cast<double>(n); };
    v[kZero] = 0.0;
    for (int c = 0; c < 128; ++c) {
      if (c < 32) {
        v[kDigits1 + c] = level(c / 9, 3);
        v[kDigits1 + 32 + c] = level((c % 9) / 3, 3);
        v[kDigits1 + 64 + c] = level(c % 3, 3);
      }
      v[kDigits2 + c] = level(c / 25, 5);
      v[kDigits2 + 128 + c] = level((c % 25) / 5, 5);
      v[kDigits2 + 256 + c] = level(c % 5, 5);
      v[kDigits4 + c] = level(c / 11, 11);
      v[kDigits4 + 128 + c] = level(c % 11, 11);
    }
    for (int c = 0; c < 8; ++c) v[kLevels3 + c] = level(c, 7);
    for (int c = 0; c < 16; ++c) v[kLevels5 + c] = level(c, 15);
    for (int e = 0; e < 25; ++e) pow2[e] = std::ldexp(1.0, -e);
  }
};
const Levels kLevels;

// The groups of bap 1, 2 and 4 are shared across the channels of one block: a group's code
// is read at its first value, its later values take the next digits. The groups' state is
// the digits left in each (bap 1: 0..2, bap 2: 0..2, bap 4: 0..1), one of 18 values.
constexpr int kGroupStates = 18;
constexpr int group_state(int n1, int n2, int n4) { return (n1 * 3 + n2) * 2 + n4; }

// What one mantissa does in a groups state: the bits it reads (0..16), the state s after it
// (as 16 s, the index of its first step), the code register it writes (0..2: the group of
// bap 1, 2, 4; 3: its own field) and the one its level index reads, and the offset of its
// quantiser's (digit's) levels.
struct MantissaStep {
  uint16_t next, level;
  uint8_t width, write, read, unused;
};
struct MantissaSteps {
  MantissaStep t[kGroupStates * 16];  // state s, bap b at 16 s + b
  MantissaSteps() {
    constexpr int kCodeBits[3] = {5, 7, 7}, kSize[3] = {3, 3, 2};
    constexpr uint16_t kDigits[3] = {kDigits1, kDigits2, kDigits4}, kCodes[3] = {32, 128, 128};
    for (int n1 = 0; n1 < 3; ++n1)
      for (int n2 = 0; n2 < 3; ++n2)
        for (int n4 = 0; n4 < 2; ++n4) {
          const int s = group_state(n1, n2, n4);
          for (int bap = 0; bap < 16; ++bap) {
            MantissaStep& e = t[16 * s + bap];
            e = {static_cast<uint16_t>(16 * s), kZero, 0, 3, 3, 0};
            const int kind = bap == 1 ? 0 : (bap == 2 ? 1 : (bap == 4 ? 2 : -1));
            if (kind >= 0) {
              int left[3] = {n1, n2, n4};
              if (left[kind] == 0) {
                e.width = static_cast<uint8_t>(kCodeBits[kind]);
                e.write = static_cast<uint8_t>(kind);
                left[kind] = kSize[kind];
              }
              e.read = static_cast<uint8_t>(kind);
              e.level = static_cast<uint16_t>(kDigits[kind] + kCodes[kind] * (kSize[kind] - left[kind]));
              --left[kind];
              e.next = static_cast<uint16_t>(16 * group_state(left[0], left[1], left[2]));
            } else if (bap > 0) {
              e.width = kMantBits[bap];
              e.level = bap == 3 ? kLevels3 : (bap == 5 ? kLevels5 : kSigned);
            }
          }
        }
  }
};
const MantissaSteps kSteps;

struct Groups {
  int state = 0;
  uint32_t code[3] = {};  // the open groups' codes (bap 1, 2, 4)
};

// Reads the channel's mantissas of bins [start, end) (its allocation's range) by their bap
// into out[bin] scaled by 2^-exps[bin] (exponents 0..24: the parser refuses larger ones;
// exact, as ldexp is), one table step a bin with no branch on the bap. Bap 0 gives 0, or the
// next dither value where `dither` is given (drawn in bin order after the others). `Bounded` reads give zeros past the frame,
// else the caller checked that the channel's bits stay readable.
// Kept out of line: the loop has the registers to itself.
template <bool kBounded>
[[gnu::noinline]] void read_mantissas(BitReader& br, const ChannelAlloc& ch, int start, int end, Groups& g, uint32_t* dither,
                    double* out) {
  const uint8_t* bap = ch.bap;
  const uint8_t* exps = ch.exps;
  const double* pow2 = kLevels.pow2;
  const double* levels = kLevels.v;
  const size_t first = br.position();
  size_t pos = first;
  int state = 16 * g.state;
  uint32_t code[4] = {g.code[0], g.code[1], g.code[2], 0};
  for (int bin = start; bin < end; ++bin) {
    const int b = bap[bin];
    const MantissaStep e = kSteps.t[state + b];
    const uint32_t v = br.peek<kBounded>(pos, e.width);
    pos += e.width;
    state = e.next;
    code[e.write] = v;
    double m;
    if (e.level != kSigned) {
      m = levels[e.level + code[e.read]];
    } else {
      // Division by a power of two: the same as multiplying by its exact reciprocal.
      const int n = e.width;
      m = (static_cast<int32_t>(v << (32 - n)) >> (32 - n)) * pow2[n - 1];
    }
    out[bin] = m * pow2[exps[bin]];
  }
  g.state = state / 16;
  for (int k = 0; k < 3; ++k) g.code[k] = code[k];
  if (dither) {
    // The bins of bap 0 eight at a time (bin at + i in byte i): a byte's high bit in `t` is
    // clear only where the byte is zero (no carry crosses a byte), so `zero` marks exactly
    // those bins.
    for (int at = start & ~7; at < end; at += 8) {
      uint64_t x;
      std::memcpy(&x, bap + at, 8);
      if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
      const uint64_t t = ((x & 0x7f7f7f7f7f7f7f7full) + 0x7f7f7f7f7f7f7f7full) | x;
      uint64_t zero = ~t & 0x8080808080808080ull;
      for (; zero; zero &= zero - 1) {
        const int bin = at + (std::countr_zero(zero) >> 3);
        if (bin < start || bin >= end) continue;
        out[bin] = next_dither(*dither) * pow2[exps[bin]];
      }
    }
  }
  br.skip(pos - first);
}

const int kRematBand[5] = {13, 25, 37, 61, 253};

}  // namespace

bool parse_block(BitReader& br, const Bsi& bsi, BlockState& st, bool first, double coef[6][256]) {
  const int nch = bsi.nfchans;
  const int acmod = bsi.acmod;
  for (int c = 0; c < nch; ++c) st.blksw[c] = br.get(1);
  for (int c = 0; c < nch; ++c) st.dithflag[c] = br.get(1);
  if (first) {
    st.dynrng = st.dynrng2 = 0;
    st.cpl_known = st.ba_known = st.snr_known = false;
    for (auto& ch : st.ch) {
      ch.have_exps = false;
      ch.delta.mode = 2;
    }
    st.cplfleak = st.cplsleak = 0;
  }
  if (br.get(1)) st.dynrng = br.get(8);
  if (acmod == 0 && br.get(1)) st.dynrng2 = br.get(8);

  // Coupling strategy.
  if (br.get(1)) {
    st.cpl_known = true;
    st.cplinu = br.get(1);
    if (st.cplinu) {
      for (int c = 0; c < nch; ++c) st.chincpl[c] = br.get(1);
      st.phsflginu = acmod == 2 ? br.get(1) : 0;
      st.cplbegf = br.get(4);
      st.cplendf = br.get(4);
      const int nsub = 3 + st.cplendf - st.cplbegf;
      if (nsub < 1) return false;
      int strc[18] = {};
      for (int s = 1; s < nsub; ++s) strc[s] = br.get(1);
      st.ncplbnd = 0;
      for (int s = 0; s < nsub; ++s) {
        const int end = 37 + 12 * (st.cplbegf + s + 1);
        if (s == 0 || !strc[s]) ++st.ncplbnd;
        st.cplbnd_end[st.ncplbnd - 1] = end;
      }
      // The coupling channel's exponents start anew with a new strategy.
      st.ch[6].have_exps = false;
    } else {
      for (int c = 0; c < nch; ++c) st.chincpl[c] = 0;
    }
  } else if (!st.cpl_known) {
    return false;
  }
  const int cplstrt = 37 + 12 * st.cplbegf;
  const int cplend = 37 + 12 * (st.cplendf + 3);

  // Coupling coordinates.
  if (st.cplinu) {
    bool any = false;
    for (int c = 0; c < nch; ++c) {
      if (!st.chincpl[c]) continue;
      if (br.get(1)) {
        any = true;
        const int mstr = br.get(2);
        for (int b = 0; b < st.ncplbnd; ++b) {
          const int e = br.get(4);
          const int m = br.get(4);
          const double mant = e == 15 ? m / 16.0 : (m + 16) / 32.0;
          st.cplco[c][b] = mant * std::ldexp(1.0, -(e + 3 * mstr)) * 8.0;
        }
      } else if (first) {
        return false;
      }
    }
    if (acmod == 2 && st.phsflginu && any)
      for (int b = 0; b < st.ncplbnd; ++b) st.phsflg[b] = br.get(1);
    else if (acmod == 2 && first)
      for (int b = 0; b < st.ncplbnd; ++b) st.phsflg[b] = 0;
  }

  // Rematrixing.
  if (acmod == 2) {
    if (br.get(1)) {
      int n = 4;
      if (st.cplinu && st.cplbegf == 0) n = 2;
      else if (st.cplinu && st.cplbegf <= 2) n = 3;
      for (int i = 0; i < 4; ++i) st.rematflg[i] = i < n ? br.get(1) : 0;
    } else if (first) {
      for (int& f : st.rematflg) f = 0;
    }
  }

  // Exponent strategies.
  const int cplexpstr = st.cplinu ? br.get(2) : 0;
  int chexpstr[5] = {};
  for (int c = 0; c < nch; ++c) chexpstr[c] = br.get(2);
  const int lfeexpstr = bsi.lfeon ? br.get(1) : 0;
  for (int c = 0; c < nch; ++c) {
    if (chexpstr[c] == 0) continue;
    if (st.chincpl[c] && st.cplinu) {
      st.ch[c].end = cplstrt;
    } else {
      const int chbwcod = br.get(6);
      if (chbwcod > 60) return false;
      st.ch[c].end = 37 + 3 * (chbwcod + 12);
    }
  }

  // Exponents.
  if (st.cplinu) {
    ChannelAlloc& cp = st.ch[6];
    if (cplexpstr != 0) {
      const int absexp = br.get(4) << 1;
      const int ngrps = (cplend - cplstrt) / (3 << (cplexpstr - 1));
      cp.start = cplstrt;
      cp.end = cplend;
      cp.bap_valid = false;
      if (!read_exps(br, cplexpstr, ngrps, absexp, cp.exps, cplstrt, 256)) return false;
      cp.have_exps = true;
    } else if (!cp.have_exps) {
      return false;
    }
  }
  for (int c = 0; c < nch; ++c) {
    ChannelAlloc& ch = st.ch[c];
    if (chexpstr[c] != 0) {
      const int end = ch.end;
      int ngrps = 0;
      if (chexpstr[c] == 1) ngrps = (end - 1) / 3;
      else if (chexpstr[c] == 2) ngrps = (end - 1 + 3) / 6;
      else ngrps = (end - 1 + 9) / 12;
      ch.bap_valid = false;
      ch.exps[0] = static_cast<uint8_t>(br.get(4));
      if (ch.exps[0] > 24) return false;
      if (!read_exps(br, chexpstr[c], ngrps, ch.exps[0], ch.exps, 1, 256)) return false;
      br.skip(2);  // gainrng
      ch.start = 0;
      ch.have_exps = true;
    } else if (!ch.have_exps) {
      return false;
    }
  }
  if (bsi.lfeon) {
    ChannelAlloc& lf = st.ch[5];
    if (lfeexpstr) {
      lf.bap_valid = false;
      lf.exps[0] = static_cast<uint8_t>(br.get(4));
      if (lf.exps[0] > 24) return false;
      if (!read_exps(br, 1, 2, lf.exps[0], lf.exps, 1, 256)) return false;
      lf.start = 0;
      lf.end = 7;
      lf.have_exps = true;
    } else if (!lf.have_exps) {
      return false;
    }
  }

  // Bit allocation parameters.
  if (br.get(1)) {
    st.ba_known = true;
    st.sdcycod = br.get(2);
    st.fdcycod = br.get(2);
    st.sgaincod = br.get(2);
    st.dbpbcod = br.get(2);
    st.floorcod = br.get(3);
  } else if (!st.ba_known) {
    return false;
  }
  if (br.get(1)) {
    st.snr_known = true;
    st.csnroffst = br.get(6);
    if (st.cplinu) {
      st.ch[6].fsnroffst = br.get(4);
      st.ch[6].fgaincod = br.get(3);
    }
    for (int c = 0; c < nch; ++c) {
      st.ch[c].fsnroffst = br.get(4);
      st.ch[c].fgaincod = br.get(3);
    }
    if (bsi.lfeon) {
      st.ch[5].fsnroffst = br.get(4);
      st.ch[5].fgaincod = br.get(3);
    }
  } else if (!st.snr_known) {
    return false;
  }
  if (st.cplinu && br.get(1)) {
    st.cplfleak = br.get(3);
    st.cplsleak = br.get(3);
  }
  if (br.get(1)) {
    int cplmode = 2;
    if (st.cplinu) cplmode = br.get(2);
    int modes[5] = {};
    for (int c = 0; c < nch; ++c) modes[c] = br.get(2);
    if (st.cplinu) {
      st.ch[6].delta.mode = cplmode == 0 ? st.ch[6].delta.mode : cplmode;
      if (cplmode == 1 && !read_delta(br, st.ch[6].delta)) return false;
    }
    for (int c = 0; c < nch; ++c) {
      if (modes[c] != 0) st.ch[c].delta.mode = modes[c];
      if (modes[c] == 1 && !read_delta(br, st.ch[c].delta)) return false;
    }
  }
  if (br.get(1)) {
    const int skipl = br.get(9);
    br.skip(static_cast<size_t>(skipl) * 8);
  }
  if (br.overrun) return false;

  // Bit allocation of every channel in use.
  AllocParams p;
  p.fscod = bsi.fscod;
  p.sdecay = kSlowDecay[st.sdcycod];
  p.fdecay = kFastDecay[st.fdcycod];
  p.sgain = kSlowGain[st.sgaincod];
  p.dbknee = kDbPerBit[st.dbpbcod];
  p.floor = kFloor[st.floorcod];
  auto allocate = [&](ChannelAlloc& ch, bool coupling, bool lfe) {
    AllocParams q = p;
    q.fgain = kFastGain[ch.fgaincod];
    q.snroffset = (((st.csnroffst - 15) << 4) + ch.fsnroffst) << 2;
    q.coupling = coupling;
    q.lfe = lfe;
    q.fastleak = (st.cplfleak << 8) + 768;
    q.slowleak = (st.cplsleak << 8) + 768;
    // Blocks that reuse exponents mostly reuse the parameters too: the allocation is redone
    // only when one of its inputs changed.
    int key[40];
    static_assert(sizeof(key) == sizeof(ch.bap_key));
    const int head[16] = {ch.start,  ch.end,      q.fscod,      q.sdecay,   q.fdecay,   q.sgain,
                          q.dbknee,  q.floor,     q.fgain,      q.snroffset, q.coupling, q.fastleak,
                          q.slowleak, q.lfe,      ch.delta.mode, ch.delta.nseg};
    std::copy(head, head + 16, key);
    std::copy(ch.delta.offst, ch.delta.offst + 8, key + 16);
    std::copy(ch.delta.len, ch.delta.len + 8, key + 24);
    std::copy(ch.delta.ba, ch.delta.ba + 8, key + 32);
    if (ch.bap_valid && std::equal(key, key + 40, ch.bap_key)) return;
    bit_allocation(ch.exps, ch.start, ch.end, q, ch.delta, ch.bap);
    std::copy(key, key + 40, ch.bap_key);
    ch.bap_valid = true;
  };
  for (int c = 0; c < nch; ++c) allocate(st.ch[c], false, false);
  if (st.cplinu) allocate(st.ch[6], true, false);
  if (bsi.lfeon) allocate(st.ch[5], false, true);

  // Mantissas: each channel, the coupling channel after the first coupled one, then LFE.
  // The coupling channel's values are kept scaled by its exponents; bins past what a channel
  // reads are zero (before decoupling).
  Groups g;
  double cplcoef[256];
  bool got_cpl = false;
  auto read_channel = [&](const ChannelAlloc& ch, int start, int end, uint32_t* dither, double* out) {
    if (br.unbounded_for(static_cast<size_t>(end - start) * 16)) {
      read_mantissas<false>(br, ch, start, end, g, dither, out);
    } else {
      read_mantissas<true>(br, ch, start, end, g, dither, out);
    }
  };
  for (int c = 0; c < nch; ++c) {
    read_channel(st.ch[c], 0, st.ch[c].end, st.dithflag[c] ? &st.dither : nullptr, coef[c]);
    if (st.cplinu && st.chincpl[c] && !got_cpl) {
      got_cpl = true;
      read_channel(st.ch[6], cplstrt, cplend, nullptr, cplcoef);
    }
  }
  if (bsi.lfeon) read_channel(st.ch[5], 0, 7, nullptr, coef[5]);
  if (br.overrun) return false;
  for (int c = 0; c < 5; ++c) std::fill(coef[c] + (c < nch ? st.ch[c].end : 0), coef[c] + 256, 0.0);
  std::fill(coef[5] + (bsi.lfeon ? 7 : 0), coef[5] + 256, 0.0);

  // Decoupling, a coupling band at a time.
  if (st.cplinu) {
    const ChannelAlloc& cp = st.ch[6];
    for (int c = 0; c < nch; ++c) {
      if (!st.chincpl[c]) continue;
      int bin = cplstrt;
      for (int band = 0; bin < cplend; ++band) {
        double co = st.cplco[c][band];
        if (acmod == 2 && c == 1 && st.phsflginu && st.phsflg[band]) co = -co;
        const int band_end = st.cplbnd_end[band];
        if (st.dithflag[c]) {
          for (; bin < band_end; ++bin)
            coef[c][bin] = (cp.bap[bin] == 0 ? next_dither(st.dither) * kLevels.pow2[cp.exps[bin]] : cplcoef[bin]) * co;
        } else {
          for (; bin < band_end; ++bin) coef[c][bin] = cplcoef[bin] * co;
        }
      }
    }
  }

  // Rematrixing.
  if (acmod == 2) {
    const int limit = st.cplinu ? cplstrt : std::min(st.ch[0].end, st.ch[1].end);
    for (int b = 0; b < 4; ++b) {
      if (!st.rematflg[b]) continue;
      const int end = std::min(kRematBand[b + 1], limit);
      for (int bin = kRematBand[b]; bin < end; ++bin) {
        const double l = coef[0][bin], r = coef[1][bin];
        coef[0][bin] = l + r;
        coef[1][bin] = l - r;
      }
    }
  }
  return true;
}

}  // namespace l2dec_ac3
