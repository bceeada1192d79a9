// Header-only fixture of the picture-stage tests that write whole streams: the parameter sets
// of a picture size and entropy mode with the two writers (the NAL unit scratch and the
// output, SPS and PPS already written), slice numbers from slice starts, and the deblocking
// context of a frame over the AVC decoder's edge kernels.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "avcdec_kernels.h"
#include "mb_harness.h"
#include "picture_fixture.h"
#include "recon/deblock.h"
#include "syntax/bitwriter.h"

namespace avcenc::harness {

struct CodedStream {
  avcenc_sps sps;
  avcenc_pps pps;
  std::vector<uint8_t> rbsp_buf, out_buf;
  avcenc_bitwriter rbsp, out;

  // Room for `out_pictures` pictures of macroblocks below 3300 bytes each; `adjust` changes the
  // sets before they are written.
  CodedStream(int width_mbs, int height_mbs, bool cabac, size_t out_pictures,
              const std::function<void(avcenc_sps*, avcenc_pps*)>& adjust = {}) {
    PictureRecipe recipe;
    recipe.width_mbs = width_mbs;
    recipe.height_mbs = height_mbs;
    recipe.high = false;
    recipe.kinds.assign(static_cast<size_t>(width_mbs * height_mbs), MbKind::pcm);
    StreamOptions so;
    so.cabac = cabac;
    make_sets(make_picture(recipe), so, &sps, &pps);
    if (adjust) adjust(&sps, &pps);
    rbsp_buf.resize(static_cast<size_t>(width_mbs * height_mbs) * 3300 + 4096);
    out_buf.resize(out_pictures * rbsp_buf.size());
    avcenc_bitwriter_attach(&out, out_buf.data(), out_buf.size());
    avcenc_bitwriter_attach(&rbsp, rbsp_buf.data(), rbsp_buf.size());
    avcenc_sps_write(&rbsp, &sps);
    avcenc_nal_write(&rbsp, &out, AVCENC_NAL_SPS, 3, 0, 1);
    avcenc_pps_write(&rbsp, &sps, &pps);
    avcenc_nal_write(&rbsp, &out, AVCENC_NAL_PPS, 3, 0, 1);
  }
  CodedStream(const CodedStream&) = delete;
  CodedStream& operator=(const CodedStream&) = delete;
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(out.begin, out.cur); }
};

// The slice number of each of `n` macroblocks.
inline std::vector<int32_t> slice_numbers(const std::vector<int32_t>& starts, int n) {
  std::vector<int32_t> slice_of(static_cast<size_t>(n));
  for (int i = 0, k = 0; i < n; ++i) {
    while (k + 1 < static_cast<int>(starts.size()) && i >= starts[static_cast<size_t>(k + 1)]) ++k;
    slice_of[static_cast<size_t>(i)] = k;
  }
  return slice_of;
}

// The deblocking context of a frame (its planes, the decoder's edge kernels).
inline avcenc_deblock_ctx frame_deblock_ctx(Frame& f, int slice_type, int idc) {
  static const zandu::avcdec::avcdec_kernel_slots slots = [] {
    zandu::avcdec::avcdec_kernel_slots s;
    zandu::avcdec::avcdec_set_kernels(&s, zandu::avcdec::avcdec_cpu_features());
    return s;
  }();
  avcenc_deblock_ctx ctx;
  ctx.luma = f.plane(0);
  ctx.cb = f.plane(1);
  ctx.cr = f.plane(2);
  ctx.luma_pitch = f.pitch(0);
  ctx.chroma_pitch = f.pitch(1);
  ctx.slice_type = slice_type;
  ctx.disable_deblocking_filter_idc = idc;
  ctx.filters = reinterpret_cast<const avcenc_edge_filter_fn*>(slots.edge_filter);
  return ctx;
}

}  // namespace avcenc::harness
