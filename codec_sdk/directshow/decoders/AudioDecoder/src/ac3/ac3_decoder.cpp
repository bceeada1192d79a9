// The decoder object: frame loop with CRC checks and concealment, dynamic range, the
// inverse transform, the channel step and the output conversion.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "L2DecAc3Decoder.h"
#include "ac3_bits.h"
#include "ac3_crc.h"
#include "ac3_kernels.h"
#include "ac3_syntax.h"
#include "ac3_tables.h"
#include "ac3_transform.h"

using namespace l2dec_ac3;

namespace {

// 0x1D55 on the gain scale whose 2^15 units span eight doublings: the 11 dB offset.
constexpr double kOffsetOctaves = 7509.0 / 4096.0;

double dynrng_octaves(int word) {
  const int x = static_cast<int8_t>(static_cast<uint8_t>(word)) >> 5;
  const int y = word & 0x1f;
  return x + std::log2((32.0 + y) / 32.0);
}
double compr_octaves(int word) {
  const int x = static_cast<int8_t>(static_cast<uint8_t>(word)) >> 4;
  const int y = word & 0x0f;
  return x + std::log2((16.0 + y) / 16.0);
}

}  // namespace

struct L2DecAc3Decoder::State {
  L2DecAc3Config cfg;
  L2DecAc3HeaderInfo info;
  Bsi bsi;
  BlockState blk;
  // Current frame.
  uint16_t* words = nullptr;
  size_t nwords = 0;
  BitReader br{nullptr, 0};
  int block = 0;
  int concealed = 0;
  // A block of the current frame failed to parse: the reader stopped inside it, so the
  // frame's later blocks are concealed unparsed.
  bool lost = false;
  // Carried between blocks and frames.
  // The coefficients of the last good block, and room for the next one's: a block parses
  // into the spare and becomes current only when it parsed.
  double coefs[2][6][256] = {};
  int current = 0;
  int blksw[5] = {};
  double gain[6] = {1, 1, 1, 1, 1, 1};
  bool have_block = false;
  double delay[6][256] = {};
  double area[6][6][256] = {};  // per block: output slots L, C, R, Ls, Rs, LFE
  // The longest frame and the words the mantissa reader may read past it.
  uint16_t frame_copy[1920 + kMantissaSlackWords] = {};

  void reset_decoding() {
    std::memset(coefs, 0, sizeof(coefs));
    std::memset(delay, 0, sizeof(delay));
    std::memset(blksw, 0, sizeof(blksw));
    for (double& g : gain) g = 1.0;
    have_block = false;
    blk = BlockState();
    block = 0;
    lost = false;
  }

  L2DecAc3StreamLayout layout() const {
    L2DecAc3StreamLayout l;
    l.acmod = bsi.acmod;
    l.lfeon = bsi.lfeon;
    l.bsmod = bsi.bsmod;
    l.dsurmod = bsi.dsurmod;
    l.clev = kCentreMix[bsi.cmixlev & 3];
    l.slev = kSurroundMix[bsi.surmixlev & 3];
    return l;
  }

  // `over`: the downmix could overload.
  double block_gain(int word, bool second, bool over) const {
    double oct = dynrng_octaves(word);
    const bool boost = static_cast<int8_t>(static_cast<uint8_t>(word)) > 0;
    switch (cfg.compression_mode) {
      case 0:
      case 1:
        oct *= boost ? cfg.dcr_high : cfg.dcr_low;
        if (over) oct -= kOffsetOctaves;
        break;
      case 3: {
        const int ce = second ? bsi.compr2e : bsi.compre;
        if (ce) oct = compr_octaves(second ? bsi.compr2 : bsi.compr) + kOffsetOctaves;
        else if (over) oct -= kOffsetOctaves;
        break;
      }
      default:
        if (boost) oct *= cfg.dcr_high;
        else if (!over) oct *= cfg.dcr_low;
        break;
    }
    return std::exp2(oct);
  }

  // Block `b` of the current frame into area[b].
  void decode_block(int b, bool error) {
    const int nch = bsi.nfchans;
    const L2DecAc3StreamLayout l = layout();
    double m[6][6], peak = 0.0;
    L2DecAc3MixMatrix(l, cfg, m, &peak);
    if (lost) error = true;
    if (!error) {
      double (*c)[256] = coefs[current ^ 1];
      BlockState saved = blk;
      if (parse_block(br, bsi, blk, b == 0, c)) {
        current ^= 1;
        std::memcpy(blksw, blk.blksw, sizeof(blksw));
        const double g1 = block_gain(blk.dynrng, false, peak > 1.0);
        const double g2 = bsi.acmod == 0 ? block_gain(blk.dynrng2, true, peak > 1.0) : g1;
        for (int i = 0; i < 6; ++i) gain[i] = (bsi.acmod == 0 && i == 1) ? g2 : g1;
        have_block = true;
      } else {
        blk = saved;
        error = true;
        lost = true;
      }
    }
    if (error) ++concealed;
    if (error && !have_block) std::memset(coefs[current], 0, sizeof(coefs[current]));
    const double(*coef)[256] = coefs[current];

    // The channel step writes the slots the output reads. A slot whose sum is one channel at
    // 1.0, a channel no other of those slots takes, is that channel's transform itself (the
    // sum 0.0 + 1.0 x differs from x only in the sign of a zero, which no output form keeps).
    unsigned slots = 0;
    for (int slot = 0; slot < 6; ++slot)
      if (cfg.routing[slot] >= 0 && cfg.routing[slot] < cfg.output_channels) slots |= 1u << slot;
    int direct[6] = {-1, -1, -1, -1, -1, -1};  // the slot a channel's transform goes to
    bool present[6];
    for (int i = 0; i < 6; ++i) present[i] = i < nch || (i == 5 && bsi.lfeon);
    for (int i = 0; i < 6; ++i) {
      if (!present[i]) continue;
      int uses = 0, at = -1;
      for (int slot = 0; slot < 6; ++slot)
        if ((slots >> slot & 1u) && m[slot][i] != 0.0) ++uses, at = slot;
      if (uses != 1 || m[at][i] != 1.0) continue;
      bool alone = true;
      for (int j = 0; j < 6; ++j) alone = alone && (j == i || m[at][j] == 0.0);
      if (alone) direct[i] = at;
    }
    L2DecAc3Block dec;
    double* to[6];
    for (int i = 0; i < 6; ++i) {
      to[i] = direct[i] >= 0 ? area[b][direct[i]] : dec.ch[i];
      if (direct[i] >= 0) slots &= ~(1u << direct[i]);
    }
    // Short blocks one channel at a time; the long blocks of the block's channels together.
    const double* lc[6];
    double* ld[6];
    double* lo[6];
    double lg[6];
    int nlong = 0;
    // Channels the stream lacks have no terms in the sums.
    for (int i = 0; i < 6; ++i) {
      if (!present[i]) continue;
      if (i < 5 && blksw[i]) {
        inverse_transform(coef[i], true, delay[i], to[i], gain[i]);
      } else {
        lc[nlong] = coef[i];
        ld[nlong] = delay[i];
        lo[nlong] = to[i];
        lg[nlong++] = gain[i];
      }
    }
    if (nlong) long_blocks()(lc, ld, lo, lg, nlong);
    mix_rows()(m, dec.ch, area[b], slots);
  }
};

L2DecAc3Decoder::L2DecAc3Decoder() : s_(std::make_unique<State>()) {}
L2DecAc3Decoder::~L2DecAc3Decoder() = default;

int L2DecAc3Decoder::Command(uint32_t code, const uint16_t* words, size_t count) {
  switch (code & 0xffff) {
    case 0:
      Reset();
      return 0;
    case 1: {
      if (!words || count < 10) return -1;
      Bsi b;
      const int r = check_header(words, &b);
      if (r == L2DEC_AC3_OK) {
        // The rest of the bsi fields for HeaderInfo.
        BitReader br(words, count);
        parse_bsi(br, b);
        s_->info.sample_rate = int(ac3_header::kSampleRates[b.fscod]);
        s_->info.bit_rate = ac3_header::kKbps[b.frmsizecod / 2];
        s_->info.bsid = b.bsid;
        s_->info.acmod = b.acmod;
        s_->info.lfeon = b.lfeon;
        s_->info.dsurmod = b.dsurmod;
        s_->info.frame_words = b.frame_words;
      }
      return r;
    }
    case 2:
      if (!words) return -1;
      return crc16(words, count);
    case 3:
      if (!s_->words || s_->block >= 6) return -1;
      s_->decode_block(s_->block, (code >> 16) != 0);
      ++s_->block;
      return 0;
    default:
      return -1;
  }
}

L2DecAc3HeaderInfo L2DecAc3Decoder::HeaderInfo() const { return s_->info; }

void L2DecAc3Decoder::Configure(const L2DecAc3Config& c) {
  L2DecAc3Config v = c;
  if (!(v.output_bits == 8 || (v.output_bits >= 16 && v.output_bits <= 24) || v.output_bits == 32)) v.output_bits = 16;
  v.output_channels = std::clamp(v.output_channels, 1, 6);
  if (v.output_mode < 1 || v.output_mode > 7) v.output_mode = 2;
  for (int& r : v.routing)
    if (r < -1 || r >= v.output_channels) r = -1;
  if (!(v.pcm_scale >= 0.0 && v.pcm_scale <= 1.0)) v.pcm_scale = 1.0;
  if (!(v.dcr_high >= 0.0 && v.dcr_high <= 1.0)) v.dcr_high = 1.0;
  if (!(v.dcr_low >= 0.0 && v.dcr_low <= 1.0)) v.dcr_low = 1.0;
  s_->cfg = v;
}

void L2DecAc3Decoder::GetConfig(L2DecAc3Config& c) const { c = s_->cfg; }

void L2DecAc3Decoder::Reset() { s_->reset_decoding(); }

size_t L2DecAc3Decoder::FrameOutputBytes() const {
  const int bytes = s_->cfg.output_bits == 8 ? 1 : (s_->cfg.output_bits <= 16 ? 2 : (s_->cfg.output_bits <= 24 ? 3 : 4));
  return static_cast<size_t>(1536) * s_->cfg.output_channels * bytes;
}

int L2DecAc3Decoder::ConcealedBlocks() const { return s_->concealed; }

namespace {

// floor() for the bounded arguments of the conversion (well inside the 64-bit range); a NaN
// gives the same value as the conversion of floor's NaN did.
inline long long floor_ll(double y) {
  const long long v = static_cast<long long>(y);
  return v - (static_cast<double>(v) > y ? 1 : 0);
}

// A sample (already clipped) at 16 bits: floor(x 32768 + 0.5), 32767 above, -32768 below -32767.
inline int16_t sample16(double x) {
  long long v = floor_ll(x * 32768.0 + 0.5);
  if (v > 32767) v = 32767;
  if (v < -32767) v = -32768;
  return static_cast<int16_t>(v);
}

inline int convert_sample(double x, int bits, uint8_t* p) {
  x = std::clamp(x, -1.0, 0.999999999);
  if (bits == 8) {
    const long long v = std::clamp(floor_ll(x * 128.0 + 0.5), -128LL, 127LL);
    p[0] = static_cast<uint8_t>(v + 128);
    return 1;
  }
  if (bits == 16) {
    const int16_t v = sample16(x);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    return 2;
  }
  if (bits == 32) {
    const long long v = std::clamp(floor_ll(x * 2147483648.0 + 0.5), -2147483648LL, 2147483647LL);
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
    return 4;
  }
  bits = std::clamp(bits, 17, 24);
  const long long lim = 1LL << (bits - 1);
  const long long v = std::clamp(floor_ll(x * static_cast<double>(lim) + 0.5), -lim, lim - 1);
  const uint32_t u = static_cast<uint32_t>(v) << (32 - bits);
  for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(u >> (8 * (i + 1)));
  return 3;
}

}  // namespace

void l2dec_ac3::convert16_plain(const double* src, double scale, int16_t* dst) {
  for (int n = 0; n < 256; ++n) dst[n] = sample16(std::clamp(src[n] * scale, -1.0, 0.999999999));
}

#if defined(__SSE2__)
// convert16_plain() two lanes at a time with the same results: max(lo, x) then min(hi, x) are
// the clamp (NaN kept), truncation with a correction is the floor, and the saturating pack to
// 16 bits is the clipping (below -32767 gives -32768).
void l2dec_ac3::convert16_sse2(const double* src, double scale, int16_t* dst) {
  const __m128d k_scale = _mm_set1_pd(scale), lo = _mm_set1_pd(-1.0), hi = _mm_set1_pd(0.999999999);
  const __m128d full = _mm_set1_pd(32768.0), half = _mm_set1_pd(0.5);
  for (int n = 0; n < 256; n += 8) {
    __m128i v[4];
    for (int k = 0; k < 4; ++k) {
      __m128d x = _mm_mul_pd(_mm_loadu_pd(src + n + 2 * k), k_scale);
      x = _mm_min_pd(hi, _mm_max_pd(lo, x));
      const __m128d y = _mm_add_pd(_mm_mul_pd(x, full), half);
      const __m128i t = _mm_cvttpd_epi32(y);
      // Lanes whose truncation lies above y (negative non-integers) step down by one.
      const __m128d above = _mm_cmpgt_pd(_mm_cvtepi32_pd(t), y);
      const __m128i step = _mm_shuffle_epi32(_mm_castpd_si128(above), _MM_SHUFFLE(3, 3, 2, 0));
      v[k] = _mm_add_epi32(t, step);
    }
    const __m128i packed = _mm_packs_epi32(_mm_unpacklo_epi64(v[0], v[1]), _mm_unpacklo_epi64(v[2], v[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n), packed);
  }
}
#endif

namespace {

// The 16-bit samples of the positions into the interleaved output (little-endian), `kOut`
// positions a sample time.
template <int kOut>
void interleave16(const int16_t* const pos[], uint8_t* out) {
  for (int t = 0; t < 1536; ++t) {
    for (int p = 0; p < kOut; ++p) {
      const uint16_t v = static_cast<uint16_t>(pos[p][t]);
      out[2 * p] = static_cast<uint8_t>(v);
      out[2 * p + 1] = static_cast<uint8_t>(v >> 8);
    }
    out += 2 * kOut;
  }
}

}  // namespace

void l2dec_ac3::interleave16_plain(const int16_t* const pos[], int nout, uint8_t* out) {
  switch (nout) {
    case 1: interleave16<1>(pos, out); break;
    case 2: interleave16<2>(pos, out); break;
    case 3: interleave16<3>(pos, out); break;
    case 4: interleave16<4>(pos, out); break;
    case 5: interleave16<5>(pos, out); break;
    default: interleave16<6>(pos, out); break;
  }
}

#if defined(__SSE2__)
// Eight sample times a step: two positions as 16-bit pairs; six as three streams of 32-bit
// pairs (1-2, 3-4, 5-6) woven into three registers per four sample times.
void l2dec_ac3::interleave16_sse2(const int16_t* const pos[], int nout, uint8_t* out) {
  if (nout == 2) {
    for (int t = 0; t < 1536; t += 8, out += 32) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos[0] + t));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos[1] + t));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(a, b));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(a, b));
    }
    return;
  }
  if (nout != 6) {
    interleave16_plain(pos, nout, out);
    return;
  }
  // a, b, c: four sample times of the pairs 1-2, 3-4, 5-6 into 48 bytes.
  auto weave = [](__m128i a, __m128i b, __m128i c, uint8_t* o) {
    const __m128 ab_lo = _mm_castsi128_ps(_mm_unpacklo_epi32(a, b)), ab_hi = _mm_castsi128_ps(_mm_unpackhi_epi32(a, b));
    const __m128 bc_lo = _mm_castsi128_ps(_mm_unpacklo_epi32(b, c)), bc_hi = _mm_castsi128_ps(_mm_unpackhi_epi32(b, c));
    const __m128 ca_lo = _mm_castsi128_ps(_mm_unpacklo_epi32(c, a)), ca_hi = _mm_castsi128_ps(_mm_unpackhi_epi32(c, a));
    _mm_storeu_ps(reinterpret_cast<float*>(o), _mm_shuffle_ps(ab_lo, ca_lo, _MM_SHUFFLE(3, 0, 1, 0)));
    _mm_storeu_ps(reinterpret_cast<float*>(o + 16), _mm_shuffle_ps(bc_lo, ab_hi, _MM_SHUFFLE(1, 0, 3, 2)));
    _mm_storeu_ps(reinterpret_cast<float*>(o + 32), _mm_shuffle_ps(ca_hi, bc_hi, _MM_SHUFFLE(3, 2, 3, 0)));
  };
  for (int t = 0; t < 1536; t += 8, out += 96) {
    __m128i v[6];
    for (int p = 0; p < 6; ++p) v[p] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos[p] + t));
    weave(_mm_unpacklo_epi16(v[0], v[1]), _mm_unpacklo_epi16(v[2], v[3]), _mm_unpacklo_epi16(v[4], v[5]), out);
    weave(_mm_unpackhi_epi16(v[0], v[1]), _mm_unpackhi_epi16(v[2], v[3]), _mm_unpackhi_epi16(v[4], v[5]), out + 48);
  }
}
#endif

namespace {

Convert16Fn convert16() {
  static const Convert16Fn kChosen =
      fastest_form<Convert16Fn>(convert16_plain, L2AD_SSE2(convert16_sse2), L2AD_AVX2(convert16_avx2));
  return kChosen;
}

// 16 bits: each position's slot converted a block at a time, then interleaved.
void convert_16(const double area[6][6][256], const L2DecAc3Config& cfg, uint8_t* out) {
  static const int16_t kSilence[1536] = {};
  alignas(32) int16_t pcm[6][1536];
  const int nout = cfg.output_channels;
  const Convert16Fn conv = convert16();
  const int16_t* pos[6];
  // Unrouted positions hold silence; a later slot routed to a position replaces an earlier one.
  int slot_of[6] = {-1, -1, -1, -1, -1, -1};
  for (int slot = 0; slot < 6; ++slot) {
    const int p = cfg.routing[slot];
    if (p >= 0 && p < nout) slot_of[p] = slot;
  }
  for (int p = 0; p < nout; ++p) {
    pos[p] = kSilence;
    if (slot_of[p] < 0) continue;
    for (int b = 0; b < 6; ++b) conv(area[b][slot_of[p]], cfg.pcm_scale, pcm[p] + 256 * b);
    pos[p] = pcm[p];
  }
  static const Interleave16Fn kWeave =
      fastest_form<Interleave16Fn>(interleave16_plain, L2AD_SSE2(interleave16_sse2), nullptr);
  kWeave(pos, nout, out);
}

// One routed slot of every block into its interleaved position; `kBits` 0 for 17..24 bits.
template <int kBits>
void convert_slot(const double area[6][6][256], int slot, double scale, int bits, size_t stride, uint8_t* out) {
  const int width = kBits ? kBits : bits;
  for (int b = 0; b < 6; ++b) {
    const double* src = area[b][slot];
    uint8_t* dst = out + static_cast<size_t>(b) * 256 * stride;
    for (int n = 0; n < 256; ++n) convert_sample(src[n] * scale, width, dst + n * stride);
  }
}

void convert(const double area[6][6][256], const L2DecAc3Config& cfg, uint8_t* out) {
  const int bits = cfg.output_bits;
  if (bits == 16) {
    convert_16(area, cfg, out);
    return;
  }
  const int bytes = bits == 8 ? 1 : (bits <= 24 ? 3 : 4);
  const int nout = cfg.output_channels;
  const double scale = cfg.pcm_scale;
  const size_t stride = static_cast<size_t>(nout) * bytes;
  // Unrouted positions hold silence; a later slot routed to a position replaces an earlier one.
  std::memset(out, bits == 8 ? 0x80 : 0, stride * 1536);
  for (int slot = 0; slot < 6; ++slot) {
    const int pos = cfg.routing[slot];
    if (pos < 0 || pos >= nout) continue;
    uint8_t* at = out + pos * bytes;
    switch (bits) {
      case 8: convert_slot<8>(area, slot, scale, bits, stride, at); break;
      case 32: convert_slot<32>(area, slot, scale, bits, stride, at); break;
      default: convert_slot<0>(area, slot, scale, bits, stride, at); break;
    }
  }
}

}  // namespace

int L2DecAc3ConvertSample(double x, int bits, uint8_t* p) { return convert_sample(x, bits, p); }

long L2DecAc3Decoder::DecodeFrame(uint8_t* frame, size_t frame_bytes, uint8_t* output, size_t output_bytes, int count) {
  State& s = *s_;
  long written = 0;
  s.concealed = 0;
  for (int f = 0; f < count; ++f) {
    if (frame_bytes < 20) return -L2DEC_AC3_SHORT_FRAME;
    if (output_bytes < FrameOutputBytes()) return -L2DEC_AC3_SHORT_OUTPUT;
    uint16_t head[10];
    for (int i = 0; i < 10; ++i) head[i] = static_cast<uint16_t>(frame[2 * i] << 8 | frame[2 * i + 1]);
    const int r = Command(1, head, 10);
    if (r != L2DEC_AC3_OK) return -r;
    const size_t nwords = static_cast<size_t>(s.info.frame_words);
    if (frame_bytes < nwords * 2) return -L2DEC_AC3_SHORT_FRAME;
    // The reader works on a copy of the words in host order (the caller's bytes need not be
    // aligned); the frame itself is brought into host order in place too.
    for (size_t i = 0; i < nwords; ++i) s.frame_copy[i] = static_cast<uint16_t>(frame[2 * i] << 8 | frame[2 * i + 1]);
    std::memcpy(frame, s.frame_copy, nwords * 2);
    const uint16_t* wp = s.frame_copy;
    s.words = const_cast<uint16_t*>(wp);
    s.nwords = nwords;
    s.br = BitReader(wp, nwords, std::size(s.frame_copy));
    if (!parse_bsi(s.br, s.bsi)) return -L2DEC_AC3_SHORT_FRAME;
    s.block = 0;
    s.lost = false;
    bool error = false;
    const size_t split = crc1_end(nwords);
    for (int b = 0; b < 6; ++b) {
      if (b == 0 && crc16(wp + 1, split - 1) != 0) error = true;
      if (b == 2 && crc16(wp + split, nwords - split) != 0) error = true;
      Command(3 | (error ? 0x10000u : 0u), nullptr, 0);
    }
    s.words = nullptr;
    convert(s.area, s.cfg, output);
    const size_t bytes = FrameOutputBytes();
    written += static_cast<long>(bytes);
    output += bytes;
    output_bytes -= bytes;
    frame += nwords * 2;
    frame_bytes -= nwords * 2;
  }
  return written;
}
