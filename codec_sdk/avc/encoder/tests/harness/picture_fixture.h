// Header-only fixture of the picture coders' tests (analysis, motion, picture stages): a
// yuv420p frame, the quantiser tables, and an intra picture record over a source and a
// reconstruction frame with the plain intra and SATD kernels and the SIMD residual tier.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/intra_mb.h"
#include "dsp/x86/residual_sse2.h"

namespace avcenc::harness {

struct Frame {
  int w = 0, h = 0;
  std::vector<uint8_t> yuv;
  uint8_t* plane(int c) { return yuv.data() + (c == 0 ? 0 : w * h + (c - 1) * (w / 2) * (h / 2)); }
  int pitch(int c) const { return c == 0 ? w : w / 2; }
};

using quant_tables_ptr = std::unique_ptr<avcenc_quant_tables, void (*)(avcenc_quant_tables*)>;
inline quant_tables_ptr coder_quant_tables() {
  quant_tables_ptr t(avcenc_quant_tables_alloc(), avcenc_quant_tables_free);
  avcenc_quant_tables_fill(t.get(), true, true);
  avcenc_quant_offsets_fill(t.get(), 2);
  return t;
}

inline avcenc_intra_picture coder_picture(Frame& src, Frame& rec, int qp, bool cabac, const avcenc_quant_tables* q) {
  avcenc_intra_picture ip;
  ip.width_mbs = src.w / 16;
  ip.height_mbs = src.h / 16;
  for (int k = 0; k < 3; ++k) {
    ip.src[k] = src.plane(k);
    ip.src_pitch[k] = src.pitch(k);
    ip.recon[k] = rec.plane(k);
    ip.recon_pitch[k] = rec.pitch(k);
  }
  ip.qp = qp;
  ip.cabac = cabac;
  ip.intra = &avcenc_intra_plain();
  ip.satd = &avcenc_satd_plain();
  ip.resid = &avcenc_resid_sse2();
  ip.quant = q;
  return ip;
}

}  // namespace avcenc::harness
