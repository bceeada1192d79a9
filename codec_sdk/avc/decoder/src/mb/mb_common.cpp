// Quantiser tables shared by the macroblock layer and reconstruction.
#include <algorithm>

#include "avc_tables.h"
#include "mb_info.h"

namespace zandu::avcdec {

// The stored lists are transposed (x * N + y); the position classes are symmetric, so the
// class of a raster index is the class of its transpose.
void avcdec_build_dequant(const avcdec_scaling& s, avcdec_dequant* out) {
  for (int l = 0; l < 6; ++l)
    for (int m = 0; m < 6; ++m)
      for (int i = 0; i < 16; ++i)
        out->scale4[l][m][i] = s.list4x4[l][i] * int32_t(avc::dequant4_coeff[m][avc::dequant4_class(i)]);
  for (int l = 0; l < 2; ++l)
    for (int m = 0; m < 6; ++m)
      for (int i = 0; i < 64; ++i)
        out->scale8[l][m][i] = s.list8x8[l][i] * int32_t(avc::dequant8_coeff[m][avc::dequant8_class(i)]);
}

int avcdec_chroma_qp(int qpi) { return avc::chroma_qp[std::clamp(qpi, 0, 51)]; }

}  // namespace zandu::avcdec
