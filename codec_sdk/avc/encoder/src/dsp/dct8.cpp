// The encoder's private 8x8 transform pair (an integer approximation of the DCT used for
// noise measurement and the prefilter; nothing it computes reaches the bitstream) and the
// DCT-domain prefilter.
#include <algorithm>
#include <cstdlib>

#include "dsp/pixel_kernels.h"

namespace avcenc {

namespace {

// Scale factors t0..t3 and rounding offsets t4..t15 of the second forward pass, by vertical
// frequency mod 4.
constexpr int32_t kRound[4][16] = {
    {12138, -13934, -14464, -13933, -19, 0, 2, 1, 1, 1, -1, 2, 0, 0, 5, -2},
    {11867, -14113, -14640, -14112, -6, 0, 2, 2, 1, 2, 0, 2, 0, 1, 2, 0},
    {11072, -14640, -15165, -14641, -11, 0, 1, 2, 2, 3, 0, 1, 1, 2, 0, -3},
    {11868, -14112, -14640, -14113, -7, 0, 2, 1, 1, 1, -1, 1, 1, 0, 5, -2},
};

// Keeps the low 16 bits as a signed value, so 40000 becomes -25536. The inverse applies it to its
// sums, which then wrap as 16-bit lanes would.
inline int32_t w16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

}  // namespace

// Columns are transformed first, then rows, and the result is stored transposed: coef[8 * u + v]
// has horizontal frequency u and vertical frequency v. A flat block of 100 gives 1200 per column,
// then s = 9600 and coef[0] = (1774 + 9600 + 8) >> 4 = 711.
void avcenc_fdct8(const uint8_t* src, int16_t* coef, int32_t stride) {
  int32_t tmp[8][8];  // [column][vertical frequency]
  for (int col = 0; col < 8; ++col) {
    int32_t x[8];
    for (int r = 0; r < 8; ++r) x[r] = src[r * stride + col];
    // Mirrored sums feed the even frequencies and mirrored differences the odd ones.
    const int32_t s07 = x[0] + x[7], s16 = x[1] + x[6], s25 = x[2] + x[5], s34 = x[3] + x[4];
    const int32_t d07 = x[0] - x[7], d16 = x[1] - x[6], d25 = x[2] - x[5], d34 = x[3] - x[4];
    const int32_t a0 = s07 + s34, a1 = s16 + s25;
    const int32_t p = d25 - d16, q = d25 + d16;
    // Shared terms of the odd outputs. Expanded, c[1] is (16 * d07 + 15 * d16 + 9 * d25 + 4 * d34
    // + 4) >> 3, the weights the inverse uses too.
    const int32_t bx = 3 * p - 4 * d34, by = 3 * q + 4 * d07, bz = 3 * d07 - 2 * q, bw = 2 * p + 3 * d34;
    int32_t* c = tmp[col];
    c[0] = (3 * (a0 + a1) + 1) >> 1;
    c[4] = (3 * (a0 - a1) + 1) >> 1;
    c[2] = (8 * (s07 - s34) + 3 * (s16 - s25) + 2) >> 2;
    c[6] = (8 * (s25 - s16) + 3 * (s07 - s34) + 2) >> 2;
    c[1] = (4 * by - bx + 4) >> 3;
    c[7] = (by + 4 * bx + 4) >> 3;
    c[3] = (5 * bz - 3 * bw + 4) >> 3;
    c[5] = (3 * bz + 5 * bw + 4) >> 3;
  }
  for (int v = 0; v < 8; ++v) {
    const int32_t* t = kRound[v & 3];
    int32_t x[8];
    for (int col = 0; col < 8; ++col) x[col] = tmp[col][v];
    const int32_t s07 = x[0] + x[7], s16 = x[1] + x[6], s25 = x[2] + x[5], s34 = x[3] + x[4];
    const int32_t d07 = x[0] - x[7], d16 = x[1] - x[6], d25 = x[2] - x[5], d34 = x[3] - x[4];
    const int32_t a0 = s07 + s34, a1 = s16 + s25;
    const int32_t s = a0 + a1, d = a0 - a1, e = s34 - s07, g = s25 - s16;
    // The same weights as c[2] and c[6] above, but the three-quarter factor is built as a value
    // less its rounded quarter, with offsets from the table.
    const int32_t v1 = ((g + t[6]) >> 2) - 2 * e - g, v2 = ((e + t[7]) >> 2) + 2 * g - e;
    const int32_t a_1 = d25 + d16, a_2 = d25 - d16;
    const int32_t b1 = a_2 - ((t[8] - d34) >> 1) + d34, b2 = a_2 - ((a_2 + t[9]) >> 2) - d34;
    const int32_t b3 = ((d07 + t[10]) >> 1) - a_1 + d07, b4 = a_1 - ((a_1 + t[11]) >> 2) + d07;
    const int32_t c1 = 2 * b4 - ((b2 + t[12]) >> 1), c2 = ((b4 + t[13]) >> 1) + 2 * b2;
    const int32_t c3 = ((b3 + b1 + t[14]) >> 2) - b1 + b3, c4 = b3 - ((b3 - b1 + t[15]) >> 2) + b1;
    // Multiplies by (65536 + t[k]) / 65536 and divides by 16 with rounding. Frequencies 1 and 5, 2
    // and 6, 3 and 7 share a factor.
    auto f = [&](int k, int32_t y) { return static_cast<int16_t>((((t[k] * y) >> 16) + y + 8) >> 4); };
    coef[8 * 0 + v] = static_cast<int16_t>((((t[0] * (s + t[4])) >> 16) + s + 8) >> 4);
    coef[8 * 4 + v] = static_cast<int16_t>((((t[0] * (d + t[5])) >> 16) + d + 8) >> 4);
    coef[8 * 1 + v] = f(1, c1);
    coef[8 * 2 + v] = f(2, v1);
    coef[8 * 3 + v] = f(3, c3);
    coef[8 * 5 + v] = f(1, c4);
    coef[8 * 6 + v] = f(2, v2);
    coef[8 * 7 + v] = f(3, c2);
  }
}

// Expects the transposed layout of avcenc_fdct8 and undoes the horizontal direction first. A lone
// coef[0] of 711 gives 8536 >> 3 = 1067, then (6402 + 32) >> 6 = 100 in every sample.
void avcenc_idct8(uint8_t* dst, const int16_t* coef, int32_t stride) {
  int32_t first[8][8];  // [horizontal position][vertical frequency]
  for (int v = 0; v < 8; ++v) {
    int32_t x[8];
    for (int u = 0; u < 8; ++u) x[u] = coef[8 * u + v];
    const int32_t f = w16(15 * x[7] + 9 * x[1]), g = w16(4 * x[7] + 16 * x[1]), h = w16(4 * x[1] - 16 * x[7]);
    const int32_t l = w16(15 * x[1] - 9 * x[7] - 16 * x[5] - 4 * x[3]);
    const int32_t u = w16(g + 9 * x[5] + 15 * x[3]), wp = w16(h + 15 * x[5] - 9 * x[3]);
    const int32_t a = w16(4 * x[5] + f - 16 * x[3]);
    // The 4 rounds the shift by 3 below; it enters through the DC term and so reaches all eight
    // outputs.
    const int32_t r = w16(12 * x[0] + 4), o = w16(12 * x[4]);
    const int32_t bw = w16(r + o), dl = w16(r - o), t = w16(16 * x[6]), b = w16(16 * x[2] + 6 * x[6]);
    const int32_t c = w16(bw + b), d = w16(6 * x[2] + dl - t), e = w16(dl + t - 6 * x[2]), d2 = w16(bw - b);
    const int32_t y[8] = {(u + c) >> 3,   (d + l) >> 3,  (a + e) >> 3, (wp + d2) >> 3,
                          (d2 - wp) >> 3, (e - a) >> 3,  (d - l) >> 3, (c - u) >> 3};
    for (int p = 0; p < 8; ++p) first[p][v] = w16(y[p]);
  }
  for (int p = 0; p < 8; ++p) {
    const int32_t* z = first[p];
    // The shift follows the wrap, so the sign of the wrapped value counts; moving it inside w16
    // could change results.
    const int32_t f = w16(z[1] + z[7]) >> 1;
    const int32_t g = w16(f - 2 * z[3] - 8 * z[5] + 7 * z[1] - 5 * z[7]);
    const int32_t h = w16(7 * z[7] + 4 * z[1]), m = w16(2 * z[7] + 8 * z[1]), o = w16(2 * z[1] - 8 * z[7]);
    const int32_t q = w16(z[5] + z[3]) >> 1;
    const int32_t v = w16(q + 7 * z[3] + m + 4 * z[5]);
    const int32_t a = w16(h + f + 2 * z[5] - 8 * z[3]), b = w16(o + 7 * z[5] + q - 5 * z[3]);
    const int32_t w = w16(3 * z[6] + 8 * z[2]), c = w16(8 * z[6] - 3 * z[2]);
    const int32_t e = w16(6 * z[0] + 32), d = w16(6 * z[4]);
    const int32_t ff = w16(e + d), gg = w16(ff + w), e2 = w16(e - d);
    const int32_t dl = w16(e2 - c), j = w16(e2 + c), d2 = w16(ff - w);
    const int32_t rows[8] = {(v + gg) >> 6, (dl + g) >> 6, (j + a) >> 6, (b + d2) >> 6,
                             (d2 - b) >> 6, (j - a) >> 6,  (dl - g) >> 6, (gg - v) >> 6};
    // Row sums can leave the byte range, so they are clamped before the store.
    for (int y = 0; y < 8; ++y) dst[y * stride + p] = static_cast<uint8_t>(std::clamp(rows[y], 0, 255));
  }
}

// Works in place: the block is read completely into c before the inverse overwrites it.
void avcenc_dct_denoise8(uint8_t* samples, int32_t stride, int32_t strength) {
  int16_t c[64];
  avcenc_fdct8(samples, c, stride);
  // Starts at 1, so the DC coefficient and with it the block's mean level are not attenuated.
  for (int i = 1; i < 64; ++i) {
    // The larger of the two frequencies, so the transposed layout makes no difference here.
    const int64_t f = std::max(i % 8, i / 8);
    const int64_t a = std::abs(static_cast<int64_t>(c[i]));
    // 64 bits are needed: a magnitude of 32768 cubed is 2 to the 45th, and times the coefficient 2
    // to the 60th.
    const int64_t cube = a * a * a;
    // Small coefficients shrink strongly and large ones hardly. At strength 100 and f = 2, a value
    // of 2 becomes 0, 10 becomes 10700 / 1401 = 7, and 100 stays 100. The 1 keeps the divisor
    // above zero for a zero coefficient at strength 0.
    const int64_t m = cube + f * f * strength + 1;
    c[i] = static_cast<int16_t>((cube * c[i] + m / 2) / m);
  }
  avcenc_idct8(samples, c, stride);
}

}  // namespace avcenc
