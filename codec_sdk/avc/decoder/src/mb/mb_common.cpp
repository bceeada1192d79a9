// Quantiser tables shared by the macroblock layer and reconstruction.
#include <algorithm>

#include "mb_info.h"

namespace zandu::avcdec {

namespace {
constexpr int32_t kNorm4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
constexpr int32_t kNorm8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                                  {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
constexpr uint8_t kChromaQp[22] = {29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36,
                                   36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};

int class4(int i, int j) {
  if ((i & 1) == 0 && (j & 1) == 0) return 0;
  if ((i & 1) == 1 && (j & 1) == 1) return 1;
  return 2;
}
int class8(int i, int j) {
  if (i % 4 == 0 && j % 4 == 0) return 0;
  if (i % 2 == 1 && j % 2 == 1) return 1;
  if (i % 4 == 2 && j % 4 == 2) return 2;
  if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) return 3;
  if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) return 4;
  return 5;
}
}  // namespace

void avcdec_build_dequant(const avcdec_scaling& s, avcdec_dequant* out) {
  for (int l = 0; l < 6; ++l)
    for (int m = 0; m < 6; ++m)
      for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) out->scale4[l][m][4 * x + y] = s.list4x4[l][4 * x + y] * kNorm4[m][class4(x, y)];
  for (int l = 0; l < 2; ++l)
    for (int m = 0; m < 6; ++m)
      for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) out->scale8[l][m][8 * x + y] = s.list8x8[l][8 * x + y] * kNorm8[m][class8(x, y)];
}

int avcdec_chroma_qp(int qpi) {
  qpi = std::clamp(qpi, 0, 51);
  return qpi < 30 ? qpi : kChromaQp[qpi - 30];
}

}  // namespace zandu::avcdec
