// Quantiser tables shared by the macroblock layer and reconstruction.
#include <algorithm>
#include <iterator>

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

void avcdec_select_view(avcdec_slice_ctx& c) {
  const int v = c.field_mb ? 1 + c.mb_bottom : 0;
  if (v == c.view) return;
  c.view = v;
  const avcdec_ref_view& r = c.views[v];
  for (int l = 0; l < 2; ++l) {
    c.num_ref[l] = r.num_ref[l];
    std::copy(std::begin(r.planes[l]), std::end(r.planes[l]), c.ref_planes[l]);
    std::copy(std::begin(r.id[l]), std::end(r.id[l]), c.ref_id[l]);
    std::copy(std::begin(r.poc[l]), std::end(r.poc[l]), c.ref_poc[l]);
    std::copy(std::begin(r.long_term[l]), std::end(r.long_term[l]), c.ref_long[l]);
    std::copy(std::begin(r.parity[l]), std::end(r.parity[l]), c.ref_parity[l]);
  }
  c.poc = r.cur_poc;
  std::copy(&r.implicit_w1[0][0], &r.implicit_w1[0][0] + 32 * 32, &c.implicit_w1[0][0]);
  c.pic = v ? c.field_pic[v - 1] : c.frame_pic;
}

int avcdec_chroma_qp(int qpi) { return avc::chroma_qp[std::clamp(qpi, 0, 51)]; }

}  // namespace zandu::avcdec
