// The drivers: for each destination row, the row map's source rows put into one kernel record
// and one call of the tier's row kernel; and the table of drivers by tier, source, destination
// and structure code.
#include <utility>

#include "avcdec_prefetch.h"
#include "convert.h"
#include "kernel_model.h"
#include "recipes.h"

namespace zandu::avcdec {
namespace {

const uint8_t* row_of(const uint8_t* base, int32_t pitch, int32_t r) { return base + int64_t(r) * pitch; }
uint8_t* row_of(uint8_t* base, int32_t pitch, int32_t r) { return base + int64_t(r) * pitch; }

const avcdec_chroma_coef* coef_of(const uint16_t* taps) {
  return taps == kChromaTapsFrame    ? &avcdec_chroma_coef_frame
         : taps == kChromaTapsFieldA ? &avcdec_chroma_coef_field_a
                                     : &avcdec_chroma_coef_field_b;
}

// The kinds of row a structure code makes (4:2:0 and 4:2:2 sources alike): every row one-row
// (frame, interlaced frame, field exchange, and 4:2:2 under the chroma filters), one-row and
// two-row (blend), one-row and four-row (single field), six-row (4:2:0 chroma filters).
enum class kinds { one, blend, field, filter };
constexpr kinds kinds_of(int code, bool s422) {
  return code == kCodeBlend          ? kinds::blend
         : code == kCodeSingleField  ? kinds::field
         : (code == kCodeChromaFilter || code == kCodeChromaFilterFields) && !s422 ? kinds::filter
                                                                                   : kinds::one;
}

// A packed destination: destination row d from the rows of its map.
template <int T, int F, int Code, bool S422>
void packed_rows(const avcdec_cvt_params* p) {
  constexpr size_t f = size_t(F - kCvtUYVY);
  constexpr kinds K = kinds_of(Code, S422);
  const avcdec_cvt_row_table& k = avcdec_cvt_row_kernels(T);
  const int32_t h = p->height;
  const uint32_t w = uint32_t(p->width);
  auto Y = [p](int32_t r) { return row_of(p->src_y, p->src_y_pitch, r); };
  auto U = [p](int32_t r) { return row_of(p->src_u, p->src_u_pitch, r); };
  auto V = [p](int32_t r) { return row_of(p->src_v, p->src_v_pitch, r); };
  for (int32_t d = 0; d < h; ++d) {
    const cvt_row_recipe rc = S422 ? cvt422_recipe(Code, p->field_select, h, d) : cvt_recipe(Code, p->field_select, h, d);
    uint8_t* dst = row_of(p->dst_plane0, p->dst_pitch0, d);
    if constexpr (K == kinds::filter) {
      const avcdec_row6_args a{{U(rc.chroma[0]), U(rc.chroma[1]), U(rc.chroma[2]), U(rc.chroma[3]), U(rc.chroma[4]),
                                U(rc.chroma[5])},
                               {V(rc.chroma[0]), V(rc.chroma[1]), V(rc.chroma[2]), V(rc.chroma[3]), V(rc.chroma[4]),
                                V(rc.chroma[5])},
                               Y(rc.luma[0]),
                               coef_of(rc.taps),
                               dst,
                               w};
      k.row6[f](&a);
      continue;
    }
    if constexpr (K == kinds::blend) {
      if (rc.kind == 2) {
        const avcdec_row2_args a{{Y(rc.luma[0]), Y(rc.luma[1])},
                                 {U(rc.chroma[0]), U(rc.chroma[1])},
                                 {V(rc.chroma[0]), V(rc.chroma[1])},
                                 dst,
                                 w};
        k.row2[f](&a);
        continue;
      }
    }
    if constexpr (K == kinds::field) {
      if (rc.kind == 4) {
        const avcdec_row4_args a{{Y(rc.luma[0]), Y(rc.luma[1]), Y(rc.luma[2]), Y(rc.luma[3])},
                                 {U(rc.chroma[0]), U(rc.chroma[1]), U(rc.chroma[2]), U(rc.chroma[3])},
                                 {V(rc.chroma[0]), V(rc.chroma[1]), V(rc.chroma[2]), V(rc.chroma[3])},
                                 dst,
                                 w};
        k.row4[f](&a);
        continue;
      }
    }
    if constexpr (K != kinds::filter) {
      const avcdec_row1_args a{Y(rc.luma[0]), U(rc.chroma[0]), V(rc.chroma[0]), dst, w};
      k.row1[f](&a);
    }
  }
}

// One plane of a YV12 destination.
struct plane {
  const uint8_t* src;
  int32_t src_pitch;
  uint8_t* dst;
  int32_t dst_pitch, length, rows;
};

// How many rows ahead a copied plane's source is prefetched.
constexpr int32_t kFetchAhead = 4;

// The rows of one plane under a code's plane map: copies by `avcdec_copy_row` (the picture was
// finished some pictures ago and has left the caches; the hardware prefetcher stops at each page
// a row crosses, so the rows a few on are asked for), averages and interpolations by the tier's
// kernels (T < 0: a shape that only copies, one driver for every tier).
template <int T, int Code>
void plane_rows(const avcdec_cvt_params* p, const plane& pl) {
  if (pl.length <= 0) return;
  const avcdec_cvt_row_table& k = avcdec_cvt_row_kernels(T < 0 ? 0 : T);  // the copy: one for all tiers
  for (int32_t r = 0; r < pl.rows; ++r) {
    const cvt_plane_recipe rc = cvt_plane_recipe_of(Code, p->field_select, pl.rows, r);
    uint8_t* dst = row_of(pl.dst, pl.dst_pitch, r);
    if constexpr (T >= 0) {
      if (rc.kind == 2) {
        const avcdec_copy_row2_args a{row_of(pl.src, pl.src_pitch, rc.rows[0]), row_of(pl.src, pl.src_pitch, rc.rows[1]),
                                      dst, pl.length};
        k.copy_row2(&a);
        continue;
      }
      if (rc.kind == 4) {
        const avcdec_copy_row4_args a{row_of(pl.src, pl.src_pitch, rc.rows[0]), row_of(pl.src, pl.src_pitch, rc.rows[1]),
                                      row_of(pl.src, pl.src_pitch, rc.rows[2]), row_of(pl.src, pl.src_pitch, rc.rows[3]),
                                      dst, pl.length};
        k.copy_row4(&a);
        continue;
      }
    }
    if (r + kFetchAhead < pl.rows) {
      const uint8_t* ahead =
          row_of(pl.src, pl.src_pitch, cvt_plane_recipe_of(Code, p->field_select, pl.rows, r + kFetchAhead).rows[0]);
      for (int32_t x = 0; x < pl.length; x += 64) avcdec_prefetch(ahead + x);
    }
    const avcdec_copy_row_args a{row_of(pl.src, pl.src_pitch, rc.rows[0]), dst, pl.length};
    k.copy_row(&a);
  }
}

plane luma_plane(const avcdec_cvt_params* p) {
  return {p->src_y, p->src_y_pitch, p->dst_plane0, p->dst_pitch0, p->width, p->height};
}
// The chroma planes of a YV12 destination cover an odd width's last column and an odd height's
// last row ((width + 1) / 2 by (height + 1) / 2), as the source's chroma does.
plane u_plane(const avcdec_cvt_params* p) {
  return {p->src_u, p->src_u_pitch, p->dst_plane1, p->dst_pitch1, (p->width + 1) >> 1, (p->height + 1) >> 1};
}
plane v_plane(const avcdec_cvt_params* p) {
  return {p->src_v, p->src_v_pitch, p->dst_plane2, p->dst_pitch2, (p->width + 1) >> 1, (p->height + 1) >> 1};
}

template <int T, int Code>
void copy420(const avcdec_cvt_params* p) {
  plane_rows<T, Code>(p, luma_plane(p));
  plane_rows<T, Code>(p, u_plane(p));
  plane_rows<T, Code>(p, v_plane(p));
}

// A 4:2:2 source into YV12: luma copied, each destination chroma row the tier's average of two
// source chroma rows.
template <int T, int Code>
void cvt422_to_yv12(const avcdec_cvt_params* p) {
  plane_rows<-1, kCodeFrame>(p, luma_plane(p));
  const avcdec_copy_row2_fn average = avcdec_cvt_row_kernels(T).chroma422_to_420;
  for (const plane& pl : {u_plane(p), v_plane(p)}) {
    if (pl.length <= 0) continue;
    for (int32_t j = 0; j < pl.rows; ++j) {
      const cvt_plane_recipe rc = cvt422_yv12_chroma_of(Code, p->height, j);
      const avcdec_copy_row2_args a{row_of(pl.src, pl.src_pitch, rc.rows[0]), row_of(pl.src, pl.src_pitch, rc.rows[1]),
                                    row_of(pl.dst, pl.dst_pitch, j), pl.length};
      average(&a);
    }
  }
}

// The driver shapes under their names: one instance a tier and destination format (the copy
// and field exchange of YV12 one for all tiers).
template <int T, int F> void avcdec_cvt420_code0(const avcdec_cvt_params* p) { packed_rows<T, F, 0, false>(p); }
template <int T, int F> void avcdec_cvt420_code1(const avcdec_cvt_params* p) { packed_rows<T, F, 1, false>(p); }
template <int T, int F> void avcdec_cvt420_code2(const avcdec_cvt_params* p) { packed_rows<T, F, 2, false>(p); }
template <int T, int F> void avcdec_cvt420_code3(const avcdec_cvt_params* p) { packed_rows<T, F, 3, false>(p); }
template <int T, int F> void avcdec_cvt420_code4(const avcdec_cvt_params* p) { packed_rows<T, F, 4, false>(p); }
template <int T, int F> void avcdec_cvt420_code5(const avcdec_cvt_params* p) { packed_rows<T, F, 5, false>(p); }
template <int T, int F> void avcdec_cvt420_code6(const avcdec_cvt_params* p) { packed_rows<T, F, 6, false>(p); }
void avcdec_copy420_frame(const avcdec_cvt_params* p) { copy420<-1, kCodeFrame>(p); }
void avcdec_copy420_code6(const avcdec_cvt_params* p) { copy420<-1, kCodeFieldExchange>(p); }
template <int T> void avcdec_copy420_code2(const avcdec_cvt_params* p) { copy420<T, kCodeSingleField>(p); }
template <int T> void avcdec_copy420_code3(const avcdec_cvt_params* p) { copy420<T, kCodeBlend>(p); }
template <int T, int F> void avcdec_cvt422_frame(const avcdec_cvt_params* p) { packed_rows<T, F, 0, true>(p); }
template <int T, int F> void avcdec_cvt422_code2(const avcdec_cvt_params* p) { packed_rows<T, F, 2, true>(p); }
template <int T, int F> void avcdec_cvt422_code3(const avcdec_cvt_params* p) { packed_rows<T, F, 3, true>(p); }
template <int T, int F> void avcdec_cvt422_code6(const avcdec_cvt_params* p) { packed_rows<T, F, 6, true>(p); }
template <int T> void avcdec_cvt422_to_yv12_code0(const avcdec_cvt_params* p) { cvt422_to_yv12<T, kCodeFrame>(p); }
template <int T> void avcdec_cvt422_to_yv12_code1to6(const avcdec_cvt_params* p) {
  cvt422_to_yv12<T, kCodeInterlaced>(p);
}

template <int T, int S, int D, int C>
constexpr avcdec_cvt_driver entry() {
  constexpr bool packed = D >= kCvtUYVY && D <= kCvtR555;
  constexpr bool frame_like = C == kCodeFrame || C == kCodeInterlaced || C == kCodeChromaFilter || C == kCodeChromaFilterFields;
  if constexpr (S == kCvtYV12 && D == kCvtYV12) {
    if constexpr (frame_like) return avcdec_copy420_frame;
    else if constexpr (C == kCodeSingleField) return avcdec_copy420_code2<T>;
    else if constexpr (C == kCodeBlend) return avcdec_copy420_code3<T>;
    else return avcdec_copy420_code6;
  } else if constexpr (S == kCvtYV12 && packed) {
    constexpr avcdec_cvt_driver shapes[kCvtCodes] = {avcdec_cvt420_code0<T, D>, avcdec_cvt420_code1<T, D>,
                                                     avcdec_cvt420_code2<T, D>, avcdec_cvt420_code3<T, D>,
                                                     avcdec_cvt420_code4<T, D>, avcdec_cvt420_code5<T, D>,
                                                     avcdec_cvt420_code6<T, D>};
    return shapes[C];
  } else if constexpr (S == kCvtYV16 && D == kCvtYV12) {
    if constexpr (C == kCodeFrame) return avcdec_cvt422_to_yv12_code0<T>;
    else return avcdec_cvt422_to_yv12_code1to6<T>;
  } else if constexpr (S == kCvtYV16 && packed) {
    if constexpr (frame_like) return avcdec_cvt422_frame<T, D>;
    else if constexpr (C == kCodeSingleField) return avcdec_cvt422_code2<T, D>;
    else if constexpr (C == kCodeBlend) return avcdec_cvt422_code3<T, D>;
    else return avcdec_cvt422_code6<T, D>;
  } else {
    return nullptr;  // a YV16 destination, slots 8 and 9
  }
}

template <int T, int S, int D, size_t... C>
constexpr std::array<avcdec_cvt_driver, kCvtCodes> codes_of(std::index_sequence<C...>) {
  return {entry<T, S, D, int(C)>()...};
}
template <int T, int S, size_t... D>
constexpr std::array<std::array<avcdec_cvt_driver, kCvtCodes>, kCvtFormatSlots> formats_of(std::index_sequence<D...>) {
  return {codes_of<T, S, int(D)>(std::make_index_sequence<kCvtCodes>())...};
}
template <size_t... T>
constexpr avcdec_cvt_table table_of(std::index_sequence<T...>) {
  return {{{formats_of<int(T), kCvtYV12>(std::make_index_sequence<kCvtFormatSlots>()),
            formats_of<int(T), kCvtYV16>(std::make_index_sequence<kCvtFormatSlots>())}...}};
}

}  // namespace

const avcdec_cvt_table avcdec_convert_table = table_of(std::make_index_sequence<kCvtTiers>());

}  // namespace zandu::avcdec
