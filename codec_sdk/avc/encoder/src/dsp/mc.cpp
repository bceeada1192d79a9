// Luma quarter-sample and chroma eighth-sample prediction over the AVC decoder's plain
// interpolation kernels.
#include "dsp/mc.h"

namespace avcenc {

const avcenc_mc_kernels& avcenc_mc_plain() {
  using namespace zandu::avcdec;
  static constexpr avcenc_mc_kernels k =
      avcenc_mc_over_t<avcdec_plain_set, avcdec_chroma_plane_plain, avcdec_chroma_plane_plain>();
  return k;
}

}  // namespace avcenc
