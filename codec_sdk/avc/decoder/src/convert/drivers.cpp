// The drivers: which source rows make each destination row under each structure code, for
// packed destinations (whole pictures in one pass) and for YV12 (each plane on its own), and
// the table of drivers.
#include <algorithm>
#include <cstring>
#include <utility>

#include "avcdec_prefetch.h"
#include "convert.h"
#include "recipes.h"
#include "rows.h"

namespace zandu::avcdec {
namespace {

// The two-row rounding of a tier: the MMX tier rounds a half to the odd neighbour, the
// integer-SSE tier up; the SSE2 tier rounds up but for its packed YUV rows.
template <int Tier, int F>
constexpr cvt_average tier_average() {
  const int r = F == kCvtYV12 ? cvt_model::plane_rounding(Tier) : cvt_model::row2_rounding(Tier, F);
  return r == cvt_model::round_odd ? cvt_average::odd : cvt_average::up;
}

// How many rows ahead a copied plane's source is prefetched.
constexpr int32_t kFetchAhead = 4;

const uint8_t* row_of(const uint8_t* base, int32_t pitch, int32_t r) { return base + int64_t(r) * pitch; }

template <int Tier, int F, int Code>
void packed_driver(const avcdec_cvt_params* p) {
  const int32_t w = p->width, h = p->height, cw = (w + 1) >> 1;
  const cvt_pack_fn pack = cvt_packer(F);
  // Rows made by a filter go to the scratch: luma, then the two chroma rows, 16-byte apart.
  const int32_t luma_bytes = (w + 15) & ~15, chroma_bytes = (cw + 15) & ~15;
  uint8_t* made_y = p->scratch;
  uint8_t* made_u = made_y + luma_bytes;
  uint8_t* made_v = made_u + chroma_bytes;
  for (int32_t d = 0; d < h; ++d) {
    const cvt_row_recipe rc = cvt_recipe(Code, p->field_select, h, d);
    const uint8_t *y, *u, *v;
    switch (rc.kind) {
      case 2: {
        constexpr cvt_average avg = tier_average<Tier, F>();
        cvt_average_row(made_y, row_of(p->src_y, p->src_y_pitch, rc.luma[0]),
                        row_of(p->src_y, p->src_y_pitch, rc.luma[1]), w, avg);
        cvt_average_row(made_u, row_of(p->src_u, p->src_u_pitch, rc.chroma[0]),
                        row_of(p->src_u, p->src_u_pitch, rc.chroma[1]), cw, avg);
        cvt_average_row(made_v, row_of(p->src_v, p->src_v_pitch, rc.chroma[0]),
                        row_of(p->src_v, p->src_v_pitch, rc.chroma[1]), cw, avg);
        y = made_y, u = made_u, v = made_v;
        break;
      }
      case 4: {
        const uint8_t *ly[4], *lu[4], *lv[4];
        for (int k = 0; k < 4; ++k) {
          ly[k] = row_of(p->src_y, p->src_y_pitch, rc.luma[k]);
          lu[k] = row_of(p->src_u, p->src_u_pitch, rc.chroma[k]);
          lv[k] = row_of(p->src_v, p->src_v_pitch, rc.chroma[k]);
        }
        cvt_interp4_row(made_y, ly, w);
        cvt_interp4_row(made_u, lu, cw);
        cvt_interp4_row(made_v, lv, cw);
        y = made_y, u = made_u, v = made_v;
        break;
      }
      case 6: {
        const uint8_t *lu[6], *lv[6];
        for (int k = 0; k < 6; ++k) {
          lu[k] = row_of(p->src_u, p->src_u_pitch, rc.chroma[k]);
          lv[k] = row_of(p->src_v, p->src_v_pitch, rc.chroma[k]);
        }
        cvt_filter6_row(made_u, lu, rc.taps, cw);
        cvt_filter6_row(made_v, lv, rc.taps, cw);
        y = row_of(p->src_y, p->src_y_pitch, rc.luma[0]), u = made_u, v = made_v;
        break;
      }
      default:
        y = row_of(p->src_y, p->src_y_pitch, rc.luma[0]);
        u = row_of(p->src_u, p->src_u_pitch, rc.chroma[0]);
        v = row_of(p->src_v, p->src_v_pitch, rc.chroma[0]);
        break;
    }
    pack(p->dst_plane0 + int64_t(d) * p->dst_pitch0, y, u, v, w);
  }
}

template <int Tier, int Code>
void planar_driver(const avcdec_cvt_params* p) {
  struct plane {
    const uint8_t* src;
    int32_t src_pitch;
    uint8_t* dst;
    int32_t dst_pitch, length, rows;
  };
  const plane planes[3] = {{p->src_y, p->src_y_pitch, p->dst_plane0, p->dst_pitch0, p->width, p->height},
                           {p->src_u, p->src_u_pitch, p->dst_plane1, p->dst_pitch1, p->width >> 1, p->height >> 1},
                           {p->src_v, p->src_v_pitch, p->dst_plane2, p->dst_pitch2, p->width >> 1, p->height >> 1}};
  for (const plane& pl : planes) {
    if (pl.length <= 0) continue;
    for (int32_t r = 0; r < pl.rows; ++r) {
      const cvt_plane_recipe rc = cvt_plane_recipe_of(Code, p->field_select, pl.rows, r);
      uint8_t* dst = pl.dst + int64_t(r) * pl.dst_pitch;
      if (rc.kind == 2) {
        cvt_average_row(dst, row_of(pl.src, pl.src_pitch, rc.rows[0]), row_of(pl.src, pl.src_pitch, rc.rows[1]),
                        pl.length, tier_average<Tier, kCvtYV12>());
      } else if (rc.kind == 4) {
        const uint8_t* taps[4];
        for (int k = 0; k < 4; ++k) taps[k] = row_of(pl.src, pl.src_pitch, rc.rows[k]);
        cvt_interp4_row(dst, taps, pl.length);
      } else {
        // The picture was finished some pictures ago and has left the caches; the hardware
        // prefetcher stops at each page a row crosses, so the rows a few on are asked for.
        if (r + kFetchAhead < pl.rows) {
          const uint8_t* ahead =
              row_of(pl.src, pl.src_pitch, cvt_plane_recipe_of(Code, p->field_select, pl.rows, r + kFetchAhead).rows[0]);
          for (int32_t x = 0; x < pl.length; x += 64) avcdec_prefetch(ahead + x);
        }
        std::memcpy(dst, row_of(pl.src, pl.src_pitch, rc.rows[0]), size_t(pl.length));
      }
    }
  }
}

template <int T, int F, int C>
constexpr avcdec_cvt_driver entry() {
  if constexpr (F == kCvtYV12) return planar_driver<T, C>;
  else if constexpr (F >= kCvtUYVY && F <= kCvtR555) return packed_driver<T, F, C>;
  else return nullptr;
}

template <int T, int F, size_t... C>
constexpr std::array<avcdec_cvt_driver, kCvtCodes> codes_of(std::index_sequence<C...>) {
  return {entry<T, F, int(C)>()...};
}
template <int T, size_t... F>
constexpr std::array<std::array<avcdec_cvt_driver, kCvtCodes>, kCvtFormatSlots> formats_of(std::index_sequence<F...>) {
  return {codes_of<T, int(F)>(std::make_index_sequence<kCvtCodes>())...};
}
// Only 4:2:0 sources have drivers: the decoder writes no 4:2:2 pictures.
template <size_t... T>
constexpr avcdec_cvt_table table_of(std::index_sequence<T...>) {
  return {{{formats_of<int(T)>(std::make_index_sequence<kCvtFormatSlots>()), {}}...}};
}

}  // namespace

const avcdec_cvt_table avcdec_convert_table = table_of(std::make_index_sequence<kCvtTiers>());

}  // namespace zandu::avcdec
