#include "cavlc_tables.h"

#include <array>
#include <mutex>
#include <vector>

namespace zandu::avcdec {

namespace {

// coeff_token lengths and codes by (TotalCoeff, TrailingOnes) at 4·TotalCoeff + TrailingOnes.
constexpr uint8_t kTokenLen[4][68] = {
    {1,  0,  0,  0,  6,  2,  0,  0,  8,  6,  3,  0,  9,  8,  7,  5,  10, 9,  8,  6,  11, 10, 9,  7,
     13, 11, 10, 8,  13, 13, 11, 9,  13, 13, 13, 10, 14, 14, 13, 11, 14, 14, 14, 13, 15, 15, 14, 14,
     15, 15, 15, 14, 16, 15, 15, 15, 16, 16, 16, 15, 16, 16, 16, 16, 16, 16, 16, 16},
    {2,  0,  0,  0,  6,  2,  0,  0,  6,  5,  3,  0,  7,  6,  6,  4,  8,  6,  6,  4,  8,  7,  7,  5,
     9,  8,  8,  6,  11, 9,  9,  6,  11, 11, 11, 7,  12, 11, 11, 9,  12, 12, 12, 11, 12, 12, 12, 11,
     13, 13, 13, 12, 13, 13, 13, 13, 13, 14, 13, 13, 14, 14, 14, 13, 14, 14, 14, 14},
    {4,  0,  0,  0,  6, 4,  0, 0,  6, 5, 4, 0,  6, 5, 5, 4,  7, 5, 5, 4,  7, 5, 5, 4,  7, 6, 6, 4,
     7,  6,  6,  4,  8, 7,  7, 5,  8, 8, 7, 6,  9, 8, 8, 7,  9, 9, 8, 8,  9, 9, 9, 8,  10, 9, 9, 9,
     10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
    {2, 0, 0, 0, 6, 1, 0, 0, 6, 6, 3, 0, 6, 7, 7, 6, 6, 8, 8, 7},  // chroma DC (TotalCoeff 0..4)
};
constexpr uint16_t kTokenBits[4][68] = {
    {1,  0,  0, 0, 5,  1,  0, 0, 7,  4,  1, 0, 7,  6,  5, 3, 7,  6,  5,  3, 7,  6, 5, 4,
     15, 6,  5, 4, 11, 14, 5, 4, 8,  10, 13, 4, 15, 14, 9, 4, 11, 10, 13, 12, 15, 14, 9, 12,
     11, 10, 13, 8, 15, 1, 9, 12, 11, 14, 13, 8, 7,  10, 9, 12, 4,  6,  5,  8},
    {3,  0,  0,  0,  11, 2,  0,  0,  7,  7,  3,  0,  7,  10, 9,  5,  7,  6, 5,  4, 4,  6, 5, 6,
     7,  6,  5,  8,  15, 6,  5,  4,  11, 14, 13, 4,  15, 10, 9,  4,  11, 14, 13, 12, 8, 10, 9, 8,
     15, 14, 13, 12, 11, 10, 9,  12, 7,  11, 6,  8,  9,  8,  10, 1,  7,  6,  5,  4},
    {15, 0,  0,  0,  15, 14, 0,  0,  11, 15, 13, 0,  8,  12, 14, 12, 15, 10, 11, 11, 11, 8,  9,  10,
     9,  14, 13, 9,  8,  10, 9,  8,  15, 14, 13, 13, 11, 14, 10, 12, 15, 10, 13, 12, 11, 14, 9,  12,
     8,  10, 13, 8,  13, 7,  9,  12, 9,  12, 11, 10, 5,  8,  7,  6,  1,  4,  3,  2},
    {1, 0, 0, 0, 7, 1, 0, 0, 4, 6, 1, 0, 3, 3, 2, 5, 2, 3, 2, 0},
};

constexpr uint8_t kTotalZerosLen[15][16] = {
    {1, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 9}, {3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 6, 6},
    {4, 3, 3, 3, 4, 4, 3, 3, 4, 5, 5, 6, 5, 6},       {5, 3, 4, 4, 3, 3, 3, 4, 3, 4, 5, 5, 5},
    {4, 4, 4, 3, 3, 3, 3, 3, 4, 5, 4, 5},             {6, 5, 3, 3, 3, 3, 3, 3, 4, 3, 6},
    {6, 5, 3, 3, 3, 2, 3, 4, 3, 6},                   {6, 4, 5, 3, 2, 2, 3, 3, 6},
    {6, 6, 4, 2, 2, 3, 2, 5},                         {5, 5, 3, 2, 2, 2, 4},
    {4, 4, 3, 3, 1, 3},                               {4, 4, 2, 1, 3},
    {3, 3, 1, 2},                                     {2, 2, 1},
    {1, 1},
};
constexpr uint16_t kTotalZerosBits[15][16] = {
    {1, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1}, {7, 6, 5, 4, 3, 5, 4, 3, 2, 3, 2, 3, 2, 1, 0},
    {5, 7, 6, 5, 4, 3, 4, 3, 2, 3, 2, 1, 1, 0},       {3, 7, 5, 4, 6, 5, 4, 3, 3, 2, 2, 1, 0},
    {5, 4, 3, 7, 6, 5, 4, 3, 2, 1, 1, 0},             {1, 1, 7, 6, 5, 4, 3, 2, 1, 1, 0},
    {1, 1, 5, 4, 3, 3, 2, 1, 1, 0},                   {1, 1, 1, 3, 3, 2, 2, 1, 0},
    {1, 0, 1, 3, 2, 1, 1, 1},                         {1, 0, 1, 3, 2, 1, 1},
    {0, 1, 1, 2, 1, 3},                               {0, 1, 1, 1, 1},
    {0, 1, 1, 1},                                     {0, 1, 1},
    {0, 1},
};
constexpr uint8_t kTotalZerosDcLen[3][4] = {{1, 2, 3, 3}, {1, 2, 2}, {1, 1}};
constexpr uint16_t kTotalZerosDcBits[3][4] = {{1, 1, 1, 0}, {1, 1, 0}, {1, 0}};

constexpr uint8_t kRunLen[7][16] = {
    {1, 1}, {1, 2, 2}, {2, 2, 2, 2}, {2, 2, 2, 3, 3}, {2, 2, 3, 3, 3, 3}, {2, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};
constexpr uint16_t kRunBits[7][16] = {
    {1, 0}, {1, 1, 0}, {3, 2, 1, 0}, {3, 2, 1, 1, 0}, {3, 2, 3, 2, 1, 0}, {3, 0, 1, 3, 2, 5, 4},
    {7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

constexpr uint8_t kCbpIntra[48] = {47, 31, 15, 0,  23, 27, 29, 30, 7,  11, 13, 14, 39, 43, 45, 46,
                                   16, 3,  5,  10, 12, 19, 21, 26, 28, 35, 37, 42, 44, 1,  2,  4,
                                   8,  17, 18, 20, 24, 6,  9,  22, 25, 32, 33, 34, 36, 40, 38, 41};
constexpr uint8_t kCbpInter[48] = {0,  16, 1,  2,  4,  8,  32, 3,  5,  10, 12, 15, 47, 7,  11, 13,
                                   14, 6,  9,  31, 35, 37, 42, 44, 33, 34, 36, 40, 39, 43, 45, 46,
                                   17, 18, 20, 24, 19, 21, 26, 28, 23, 27, 29, 30, 22, 25, 38, 41};
constexpr uint8_t kCbpIntraGray[16] = {15, 0, 7, 11, 13, 14, 3, 5, 10, 12, 1, 2, 4, 8, 6, 9};
constexpr uint8_t kCbpInterGray[16] = {0, 1, 2, 4, 8, 3, 5, 10, 12, 15, 7, 11, 13, 14, 6, 9};

struct tables {
  std::vector<avcdec_vlc::code> token_codes[5], tz_codes[15], tzdc_codes[3], run_codes[7];
  avcdec_vlc token[5], tz[15], tzdc[3], run[7];
  tables() {
    for (int c = 0; c < 5; ++c) {
      for (int tc = 0; tc <= 16; ++tc)
        for (int t1 = 0; t1 <= 3 && t1 <= tc; ++t1) {
          const uint16_t value = uint16_t(tc << 2 | t1);
          if (c == 3) {  // 6-bit fixed length: (TotalCoeff - 1) << 2 | TrailingOnes, 3 for none
            token_codes[c].push_back({6, uint16_t(tc == 0 ? 3 : ((tc - 1) << 2 | t1)), value});
          } else {
            const int src = c == 4 ? 3 : c;
            if (c == 4 && tc > 4) continue;
            token_codes[c].push_back({kTokenLen[src][4 * tc + t1], kTokenBits[src][4 * tc + t1], value});
          }
        }
      token[c].build(token_codes[c].data(), int(token_codes[c].size()));
    }
    for (int t = 0; t < 15; ++t) {
      for (int z = 0; z <= 15 - t; ++z) tz_codes[t].push_back({kTotalZerosLen[t][z], kTotalZerosBits[t][z], uint16_t(z)});
      tz[t].build(tz_codes[t].data(), int(tz_codes[t].size()));
    }
    for (int t = 0; t < 3; ++t) {
      for (int z = 0; z <= 3 - t; ++z)
        tzdc_codes[t].push_back({kTotalZerosDcLen[t][z], kTotalZerosDcBits[t][z], uint16_t(z)});
      tzdc[t].build(tzdc_codes[t].data(), int(tzdc_codes[t].size()));
    }
    for (int r = 0; r < 7; ++r) {
      const int runs = r < 6 ? r + 2 : 15;
      for (int v = 0; v < runs; ++v) run_codes[r].push_back({kRunLen[r][v], kRunBits[r][v], uint16_t(v)});
      run[r].build(run_codes[r].data(), int(run_codes[r].size()));
    }
  }
};

const tables& the_tables() {
  static const tables t;
  return t;
}

}  // namespace

bool avcdec_vlc::build(const code* codes, int n) {
  bool ok = true;
  for (int i = 0; i < n; ++i) {
    const code& c = codes[i];
    if (c.length == 0 || c.length > 16) continue;
    int lz = 0;
    while (lz < c.length && !((c.bits >> (c.length - 1 - lz)) & 1)) ++lz;
    if (lz == c.length) {
      if (zero_length_) ok = false;
      zero_length_ = c.length;
      zero_value_ = c.value;
      continue;
    }
    const int rest = c.length - lz - (lz < c.length ? 1 : 0);
    if (rest > 4) {
      ok = false;
      continue;
    }
    const uint32_t tail = c.bits & ((1u << rest) - 1);
    const int fill = 4 - rest;
    for (uint32_t k = 0; k < (1u << fill); ++k) {
      uint16_t& e = entry_[lz * 16 + ((tail << fill) | k)];
      if (e) ok = false;
      e = uint16_t(c.value << 5 | c.length);
    }
  }
  return ok;
}

int avcdec_vlc::read(avcdec_bitreader& br) const {
  const uint32_t w = br.peek(21);
  int lz = 0;
  while (lz < 16 && !((w >> (20 - lz)) & 1)) ++lz;
  if (zero_length_ && lz >= zero_length_) {
    br.skip(zero_length_);
    return zero_value_;
  }
  const uint32_t tail = lz < 16 ? (w >> (16 - lz)) & 15 : (w >> 1) & 15;
  const uint16_t e = entry_[lz * 16 + tail];
  if (!e) return -1;
  br.skip(e & 31);
  return e >> 5;
}

const avcdec_vlc& avcdec_coeff_token_vlc(int nc_class) { return the_tables().token[nc_class]; }
const avcdec_vlc& avcdec_total_zeros_vlc(int total_coeff) { return the_tables().tz[total_coeff - 1]; }
const avcdec_vlc& avcdec_total_zeros_chroma_dc_vlc(int total_coeff) { return the_tables().tzdc[total_coeff - 1]; }
const avcdec_vlc& avcdec_run_before_vlc(int zeros_left) { return the_tables().run[(zeros_left > 7 ? 7 : zeros_left) - 1]; }

int avcdec_cbp_from_code(uint32_t code, bool intra, bool monochrome) {
  if (monochrome) return code < 16 ? (intra ? kCbpIntraGray : kCbpInterGray)[code] : -1;
  return code < 48 ? (intra ? kCbpIntra : kCbpInter)[code] : -1;
}

avcdec_vlc_list avcdec_coeff_token_codes(int c) {
  return {the_tables().token_codes[c].data(), int(the_tables().token_codes[c].size())};
}
avcdec_vlc_list avcdec_total_zeros_codes(int t) {
  if (t < 0) return {the_tables().tzdc_codes[-t - 1].data(), int(the_tables().tzdc_codes[-t - 1].size())};
  return {the_tables().tz_codes[t - 1].data(), int(the_tables().tz_codes[t - 1].size())};
}
avcdec_vlc_list avcdec_run_before_codes(int z) {
  return {the_tables().run_codes[z - 1].data(), int(the_tables().run_codes[z - 1].size())};
}

}  // namespace zandu::avcdec
