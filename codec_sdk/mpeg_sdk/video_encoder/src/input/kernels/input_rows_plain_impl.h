// The plain row routines, as templates, for the plain form and for the pixels after the SSE2
// form's last whole block.
#pragma once

#include "input_pixel_rules.h"
#include "input_rows.h"

namespace zandu::mpgv_input::plain {

using namespace rules;

// Gathers what the RGB routines need per format: the step between pixels, and kVideo, which picks
// the chroma factors and the rgb_luma variant together. Byte 0 is blue and byte 2 red in every RGB
// format. luma() returns an intermediate on a scale of 64 per level, not an output byte; the
// chroma differences use it before rgb_luma brings it down. The SSE2 form reads the same
// constants, so a change here reaches both forms.
template <input_format F>
struct rgb_pixel {
  static constexpr int kBytes = rgb_bytes(F);
  static constexpr bool kVideo = is_video_rgb(F);
  static constexpr int32_t kCb = kVideo ? kCbVideo : kCbComputer;
  static constexpr int32_t kCr = kVideo ? kCrVideo : kCrComputer;
  static int32_t luma(const uint8_t* p) { return weighted_luma(p[0], p[1], p[2]); }
};

// Chroma comes from the four pixels of a 2x2 block. Weighting the colour sum by 32 and halving the
// luma sums keeps the difference on the scale rgb_single uses, so the same factors serve. It also
// fits the SSE2 form's signed 16-bit lanes: 32 * 1020 is 32640, while 64 * 1020 would overflow.
// The rows are not interchangeable: luma sums 101 and 100 give 51 + 50 = 101, but swapped they
// give 50 + 50 = 100.
template <input_format F>
void rgb_pair(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr,
              int32_t pairs) {
  using P = rgb_pixel<F>;
  // A count of zero writes nothing, which the SSE2 form relies on when its blocks leave no pairs
  // over.
  for (int32_t i = 0; i < pairs; ++i, s0 += 2 * P::kBytes, s1 += 2 * P::kBytes) {
    const uint8_t *a = s0, *b = s0 + P::kBytes, *c = s1, *d = s1 + P::kBytes;
    const int32_t la = P::luma(a), lb = P::luma(b), lc = P::luma(c), ld = P::luma(d);
    y0[2 * i] = rgb_luma<P::kVideo>(la);
    y0[2 * i + 1] = rgb_luma<P::kVideo>(lb);
    y1[2 * i] = rgb_luma<P::kVideo>(lc);
    y1[2 * i + 1] = rgb_luma<P::kVideo>(ld);
    // The first row's luma sum is halved rounding up, the second row's rounding down.
    const int32_t ls = ((la + lb + 1) >> 1) + ((lc + ld) >> 1);
    cb[i] = rgb_chroma(32 * (a[0] + b[0] + c[0] + d[0]) - ls, P::kCb);
    cr[i] = rgb_chroma(32 * (a[2] + b[2] + c[2] + d[2]) - ls, P::kCr);
  }
}

template <input_format F>
void rgb_single(const uint8_t* s, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t pairs) {
  using P = rgb_pixel<F>;
  for (int32_t i = 0; i < pairs; ++i, s += 2 * P::kBytes) {
    const uint8_t *a = s, *b = s + P::kBytes;
    const int32_t la = P::luma(a), lb = P::luma(b);
    y[2 * i] = rgb_luma<P::kVideo>(la);
    y[2 * i + 1] = rgb_luma<P::kVideo>(lb);
    // Two pixels at weight 64 reach the same peak as four at 32 (64 * 510 = 32640), and the luma
    // sum is taken whole, so no rounding step is needed here.
    cb[i] = rgb_chroma(64 * (a[0] + b[0]) - la - lb, P::kCb);
    cr[i] = rgb_chroma(64 * (a[2] + b[2]) - la - lb, P::kCr);
  }
}

// VUYA: byte 0 Cr, 1 Cb, 2 luma, 3 alpha; no levels changed.
inline void vuya_pair(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr,
                      int32_t pairs) {
  // Each step covers two 4-byte pixels per row. The alpha bytes 3 and 7 are not read.
  for (int32_t i = 0; i < pairs; ++i, s0 += 8, s1 += 8) {
    y0[2 * i] = s0[2];
    y0[2 * i + 1] = s0[6];
    y1[2 * i] = s1[2];
    y1[2 * i + 1] = s1[6];
    // Adding 2 rounds the mean of four to nearest: 10, 10, 11, 11 sum to 42 and give 44 >> 2 = 11,
    // where truncation would give 10.
    cb[i] = static_cast<uint8_t>((s0[1] + s0[5] + s1[1] + s1[5] + 2) >> 2);
    cr[i] = static_cast<uint8_t>((s0[0] + s0[4] + s1[0] + s1[4] + 2) >> 2);
  }
}

inline void vuya_single(const uint8_t* s, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t pairs) {
  for (int32_t i = 0; i < pairs; ++i, s += 8) {
    y[2 * i] = s[2];
    y[2 * i + 1] = s[6];
    // The mean of two is truncated, unlike the rounded mean in vuya_pair: 10 and 11 give 10. The
    // SSE2 form shifts without rounding as well, so both must change together.
    cb[i] = static_cast<uint8_t>((s[1] + s[5]) >> 1);
    cr[i] = static_cast<uint8_t>((s[0] + s[4]) >> 1);
  }
}

// Packed 4:2:2 groups: the samples of group i, limited to video range for YUY2 and UYVY.
template <input_format F>
struct yuv_group {
  // A 4-byte group holds two pixels sharing one Cb and one Cr: Cb, Y0, Cr, Y1 in UYVY order,
  // otherwise Y0, Cb, Y1, Cr. In the SSE2 form's arithmetic, the limit turns luma 0 into 16 and
  // 255 into 235, and chroma 255 into 240.
  static constexpr bool kUyvy = is_uyvy_order(F);
  static constexpr bool kLimit = is_limited_yuv(F);
  static uint8_t luma(uint8_t v) { return kLimit ? limit_luma(v) : v; }
  static uint8_t chroma(uint8_t v) { return kLimit ? limit_chroma(v) : v; }
  static uint8_t y0(const uint8_t* g) { return luma(g[kUyvy ? 1 : 0]); }
  static uint8_t y1(const uint8_t* g) { return luma(g[kUyvy ? 3 : 2]); }
  static uint8_t cb(const uint8_t* g) { return chroma(g[kUyvy ? 0 : 1]); }
  static uint8_t cr(const uint8_t* g) { return chroma(g[kUyvy ? 2 : 3]); }
};

// Chroma is limited per sample before the rows are averaged, and the order shows in the result:
// 255 and 239 become 240 and 239 and average to 239, while averaging first would give 247, limited
// to 240.
template <input_format F>
void yuv_pair(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr,
              int32_t pairs) {
  using G = yuv_group<F>;
  for (int32_t i = 0; i < pairs; ++i, s0 += 4, s1 += 4) {
    y0[2 * i] = G::y0(s0);
    y0[2 * i + 1] = G::y1(s0);
    y1[2 * i] = G::y0(s1);
    y1[2 * i + 1] = G::y1(s1);
    // The mean of the two rows, truncated.
    cb[i] = static_cast<uint8_t>((G::cb(s0) + G::cb(s1)) >> 1);
    cr[i] = static_cast<uint8_t>((G::cr(s0) + G::cr(s1)) >> 1);
  }
}

// The source already carries one Cb and one Cr per two pixels, so 4:2:2 output needs no averaging,
// just the optional limit.
template <input_format F>
void yuv_single(const uint8_t* s, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t pairs) {
  using G = yuv_group<F>;
  for (int32_t i = 0; i < pairs; ++i, s += 4) {
    y[2 * i] = G::y0(s);
    y[2 * i + 1] = G::y1(s);
    cb[i] = G::cb(s);
    cr[i] = G::cr(s);
  }
}

}  // namespace zandu::mpgv_input::plain

namespace zandu::mpgv_input {

// A form's routines per family, from the namespace that holds them: template members
// rgb_pair/rgb_single and yuv_pair/yuv_single over the format, and vuya_pair/vuya_single.
#define ZANDU_INPUT_ROW_FORM(NAME, NS)                         \
  struct NAME {                                                \
    template <input_format F>                                  \
    static constexpr auto rgb_pair = NS::rgb_pair<F>;          \
    template <input_format F>                                  \
    static constexpr auto rgb_single = NS::rgb_single<F>;      \
    template <input_format F>                                  \
    static constexpr auto yuv_pair = NS::yuv_pair<F>;          \
    template <input_format F>                                  \
    static constexpr auto yuv_single = NS::yuv_single<F>;      \
    static constexpr auto vuya_pair = NS::vuya_pair;           \
    static constexpr auto vuya_single = NS::vuya_single;       \
  }

// The row kit of a form (a ZANDU_INPUT_ROW_FORM struct).
template <class Form>
struct row_kit_of {
  // if constexpr instantiates just the branch that fits F. The last branch takes whatever is
  // neither RGB nor VUYA, so a new format lands on the packed 4:2:2 path unless it gets a test of
  // its own.
  template <input_format F>
  static void pair(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr,
                   int32_t pairs) {
    if constexpr (rules::is_rgb(F)) Form::template rgb_pair<F>(s0, s1, y0, y1, cb, cr, pairs);
    else if constexpr (F == input_format::vuya) Form::vuya_pair(s0, s1, y0, y1, cb, cr, pairs);
    else Form::template yuv_pair<F>(s0, s1, y0, y1, cb, cr, pairs);
  }
  template <input_format F>
  static void single(const uint8_t* s, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t pairs) {
    if constexpr (rules::is_rgb(F)) Form::template rgb_single<F>(s, y, cb, cr, pairs);
    else if constexpr (F == input_format::vuya) Form::vuya_single(s, y, cb, cr, pairs);
    else Form::template yuv_single<F>(s, y, cb, cr, pairs);
  }
  static constexpr input_row_kit kit() {
    using F = input_format;
    // Entries are matched by position, so both lists must keep the order of the format index used
    // for lookup. A count larger than the list compiles and leaves null pointers at the end.
    return {{pair<F::bgr4>, pair<F::r32c>, pair<F::bgr3>, pair<F::r24c>, pair<F::vuya>, pair<F::yuy2>,
             pair<F::yuy2raw>, pair<F::uyvy>, pair<F::uyvyraw>},
            {single<F::bgr4>, single<F::r32c>, single<F::bgr3>, single<F::r24c>, single<F::vuya>, single<F::yuy2>,
             single<F::yuy2raw>, single<F::uyvy>, single<F::uyvyraw>}};
  }
};

}  // namespace zandu::mpgv_input
