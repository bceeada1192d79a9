// AC-3 test streams made by ffmpeg's encoder, split into frames, with their dither flags
// cleared (so that a peer's decode carries no random values), and decoded by ffmpeg.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "L2DecAc3Decoder.h"
#include "ac3_bits.h"
#include "ac3_crc.h"
#include "ac3_syntax.h"
#include "zandu_test/peers.h"

namespace ac3_streams {

struct Frame {
  size_t offset = 0, size = 0;
};

// Frames of an elementary stream, by the decoder's own header check.
inline std::vector<Frame> split_frames(const std::vector<uint8_t>& s) {
  std::vector<Frame> frames;
  L2DecAc3Decoder dec;
  size_t pos = 0;
  while (pos + 20 <= s.size()) {
    uint16_t w[10];
    for (int i = 0; i < 10; ++i) w[i] = static_cast<uint16_t>(s[pos + 2 * i] << 8 | s[pos + 2 * i + 1]);
    if (dec.Command(1, w, 10) != 0) {
      ++pos;
      continue;
    }
    const size_t len = static_cast<size_t>(dec.HeaderInfo().frame_words) * 2;
    if (pos + len > s.size()) break;
    frames.push_back({pos, len});
    pos += len;
  }
  return frames;
}

struct StreamStats {
  int frames = 0, coupled_blocks = 0, short_blocks = 0, dithered = 0, parse_errors = 0;
};

inline std::vector<uint16_t> host_words(const uint8_t* p, size_t n) {
  std::vector<uint16_t> w(n / 2);
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<uint16_t>(p[2 * i] << 8 | p[2 * i + 1]);
  return w;
}

// The crc1 word that makes crc16 over words [1, end) zero: the CRC is linear in that word.
inline uint16_t solve_crc1(std::vector<uint16_t>& w, size_t end) {
  w[1] = 0;
  const uint16_t base = l2dec_ac3::crc16(&w[1], end - 1);
  uint16_t col[16];
  std::vector<uint16_t> z(end - 1, 0);
  for (int b = 0; b < 16; ++b) {
    z[0] = static_cast<uint16_t>(1u << b);
    col[b] = l2dec_ac3::crc16(z.data(), z.size());
  }
  // Solve sum x_b col[b] = base over GF(2) by elimination.
  uint32_t rows[16];  // row r: bit b of col[*] as coefficients, then the target bit
  for (int r = 0; r < 16; ++r) {
    uint32_t row = 0;
    for (int b = 0; b < 16; ++b) row |= ((col[b] >> r) & 1u) << b;
    rows[r] = row | (((base >> r) & 1u) << 16);
  }
  int rank = 0;
  for (int b = 0; b < 16; ++b) {
    int piv = -1;
    for (int r = rank; r < 16; ++r)
      if (rows[r] >> b & 1u) piv = r;
    if (piv < 0) continue;
    std::swap(rows[rank], rows[piv]);
    for (int r = 0; r < 16; ++r)
      if (r != rank && (rows[r] >> b & 1u)) rows[r] ^= rows[rank];
    ++rank;
  }
  uint16_t x = 0;
  for (int r = 0; r < 16; ++r)
    for (int b = 0; b < 16; ++b)
      if ((rows[r] & 0xffff) == (1u << b)) x |= static_cast<uint16_t>(((rows[r] >> 16) & 1u) << b);
  return x;
}

// Clears every block's dither flags and recomputes both CRCs; counts what the stream uses.
inline void clear_dither(std::vector<uint8_t>& s, StreamStats* stats) {
  for (const Frame& f : split_frames(s)) {
    std::vector<uint16_t> w = host_words(&s[f.offset], f.size);
    l2dec_ac3::BitReader br(w.data(), w.size());
    l2dec_ac3::Bsi bsi;
    l2dec_ac3::parse_bsi(br, bsi);
    l2dec_ac3::BlockState st;
    double coef[6][256];
    ++stats->frames;
    for (int b = 0; b < 6; ++b) {
      const size_t start = br.position();
      for (int c = 0; c < bsi.nfchans; ++c) {
        const size_t bit = start + bsi.nfchans + c;
        if (w[bit >> 4] >> (15 - (bit & 15)) & 1u) {
          ++stats->dithered;
          w[bit >> 4] = static_cast<uint16_t>(w[bit >> 4] & ~(1u << (15 - (bit & 15))));
        }
      }
      br.seek(start);
      if (!l2dec_ac3::parse_block(br, bsi, st, b == 0, coef)) {
        ++stats->parse_errors;
        break;
      }
      if (st.cplinu) ++stats->coupled_blocks;
      for (int c = 0; c < bsi.nfchans; ++c) stats->short_blocks += st.blksw[c];
    }
    const size_t split = l2dec_ac3::crc1_end(w.size());
    w[1] = solve_crc1(w, split);
    w.back() = 0;
    w.back() = l2dec_ac3::crc16(&w[split], w.size() - split - 1);
    for (size_t i = 0; i < w.size(); ++i) {
      s[f.offset + 2 * i] = static_cast<uint8_t>(w[i] >> 8);
      s[f.offset + 2 * i + 1] = static_cast<uint8_t>(w[i]);
    }
  }
}

// An ffmpeg-encoded stream of `seconds` of moving tones and noise, with clicks for block
// switching when `transients` is set.
inline std::vector<uint8_t> encode(const zandu_test::TempDir& dir, const std::string& layout, int channels, int rate,
                                   int kbps, bool transients, const std::vector<std::string>& extra = {},
                                   double seconds = 1.0) {
  std::string exprs;
  for (int c = 0; c < channels; ++c) {
    const int f = 220 + 170 * c;
    std::string e = "0.25*sin(2*PI*(" + std::to_string(f) + "+40*sin(2*PI*1.3*t))*t)+0.15*sin(2*PI*" +
                    std::to_string(3 * f + 1000) + "*t)*sin(2*PI*0.7*t)+0.05*(random(" + std::to_string(c) + ")-0.5)";
    // Transients: the tones drop to a tenth, then a burst starts abruptly every 0.21 s.
    if (transients)
      e = "(0.1+0.9*lt(mod(t\\,0.21)\\,0.1))*(" + e + ")+0.5*gt(mod(t\\,0.21)\\,0.19)*sin(2*PI*2500*t)";
    exprs += (c ? "|" : "") + e;
  }
  const std::string out = dir.file(layout + "_" + std::to_string(rate) + "_" + std::to_string(kbps) + ".ac3");
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   "aevalsrc=exprs=" + exprs + ":c=" + layout + ":s=" + std::to_string(rate) +
                                       ":d=" + std::to_string(seconds),
                                   "-c:a", "ac3", "-b:a", std::to_string(kbps) + "k"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(out);
  if (!zandu_test::ffmpeg(args).ok()) return {};
  return zandu_test::read_file(out);
}

// ffmpeg's float decode of an AC-3 file, interleaved in its channel order.
inline std::vector<float> peer_decode(const zandu_test::TempDir& dir, const std::vector<uint8_t>& stream,
                                      const std::string& name) {
  const std::string in = dir.file(name + ".ac3"), out = dir.file(name + ".f32");
  zandu_test::write_file(in, stream);
  if (!zandu_test::ffmpeg({"-c:a", "ac3", "-i", in, "-f", "f32le", "-c:a", "pcm_f32le", out}).ok()) return {};
  const std::vector<uint8_t> raw = zandu_test::read_file(out);
  std::vector<float> v(raw.size() / 4);
  std::memcpy(v.data(), raw.data(), v.size() * 4);
  return v;
}

// Decodes every frame with `cfg`; interleaved output bytes.
inline std::vector<uint8_t> decode(std::vector<uint8_t> stream, const L2DecAc3Config& cfg) {
  L2DecAc3Decoder dec;
  dec.Configure(cfg);
  std::vector<uint8_t> out;
  std::vector<uint8_t> frame_out(dec.FrameOutputBytes());
  for (const Frame& f : split_frames(stream)) {
    const long n = dec.DecodeFrame(&stream[f.offset], f.size, frame_out.data(), frame_out.size());
    if (n <= 0) break;
    out.insert(out.end(), frame_out.begin(), frame_out.begin() + n);
  }
  return out;
}

// SNR in dB of channel `ch` of `test` (interleaved, `n` channels) against `ref`.
template <typename A, typename B>
double snr(const std::vector<A>& ref, const std::vector<B>& test, int n, int ch, double test_scale) {
  double sig = 0, err = 0;
  const size_t frames = std::min(ref.size(), test.size()) / n;
  for (size_t i = 0; i < frames; ++i) {
    const double r = ref[i * n + ch], t = test[i * n + ch] * test_scale;
    sig += r * r;
    err += (r - t) * (r - t);
  }
  if (err == 0) return 1000;
  return 10 * std::log10(sig / err);
}

}  // namespace ac3_streams
