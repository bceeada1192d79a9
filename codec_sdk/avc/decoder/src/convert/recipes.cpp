#include "recipes.h"

#include <algorithm>

#include "convert.h"
#include "kernel_model.h"

namespace zandu::avcdec {
namespace {

// Chroma row of luma row r when the chroma plane is interlaced too: even chroma rows serve the
// top field, odd ones the bottom field.
int32_t field_chroma(int32_t r) { return 2 * (r >> 2) + (r & 1); }

cvt_row_recipe one_row(int32_t luma, int32_t chroma) {
  cvt_row_recipe rc{};
  rc.kind = 1;
  rc.luma[0] = luma;
  rc.chroma[0] = chroma;
  return rc;
}

// Blend: luma rows d - 1 and d with the chroma rows serving them.
cvt_row_recipe two_rows(int32_t d, int32_t chroma_above, int32_t chroma) {
  cvt_row_recipe rc{};
  rc.kind = 2;
  rc.luma[0] = d - 1;
  rc.luma[1] = d;
  rc.chroma[0] = chroma_above;
  rc.chroma[1] = chroma;
  return rc;
}

// Single field: the kept field's rows as they are, the other field's rows interpolated from the
// four nearest kept rows (its first rebuilt row from the two nearest, each taken twice).
cvt_row_recipe single_field(int32_t field_select, int32_t height, int32_t d) {
  const int32_t chroma_rows = (height + 1) >> 1;
  cvt_row_recipe rc{};
  if (field_select == 0) {
    const int32_t last = (height + 1) / 2 - 1, last_c = (chroma_rows + 1) / 2 - 1;
    auto f = [&](int32_t i) { return 2 * std::min(i, last); };
    auto g = [&](int32_t j) { return 2 * std::min(j, last_c); };
    if ((d & 1) == 0) return one_row(f(d >> 1), g(d >> 2));
    const int32_t k = d >> 1;
    rc.kind = 4;
    const int32_t lk[4] = {k == 0 ? f(0) : f(k - 1), f(k), k == 0 ? f(1) : f(k + 1), k == 0 ? f(1) : f(k + 2)};
    const int32_t m = k >> 1;
    const int32_t ck[4] = {k < 2 ? g(0) : g(m - 1), k < 2 ? g(0) : g(m), k < 2 ? g(1) : g(m + 1),
                           k < 2 ? g(1) : g(m + 2)};
    std::copy(lk, lk + 4, rc.luma);
    std::copy(ck, ck + 4, rc.chroma);
    return rc;
  }
  const int32_t bottom_rows = height >> 1, bottom_chroma = chroma_rows >> 1;
  if (d == 0 || bottom_rows == 0) return one_row(d, d >> 1);
  const int32_t last = bottom_rows - 1, last_c = std::max(bottom_chroma - 1, 0);
  auto b = [&](int32_t i) { return 2 * std::min(i, last) + 1; };
  auto h = [&](int32_t j) { return 2 * std::min(j, last_c) + 1; };
  if (d & 1) return one_row(b(d >> 1), h(d >> 2));
  const int32_t k = (d - 2) >> 1;
  rc.kind = 4;
  const int32_t lk[4] = {k == 0 ? b(0) : b(k - 1), k == 0 ? b(0) : b(k), k == 0 ? b(1) : b(k + 1),
                         k == 0 ? b(1) : b(k + 2)};
  std::copy(lk, lk + 4, rc.luma);
  if (k == 0) {
    std::fill(rc.chroma, rc.chroma + 4, h(0));
  } else if (k <= 2) {
    rc.chroma[0] = rc.chroma[1] = h(0);
    rc.chroma[2] = rc.chroma[3] = h(1);
  } else {
    const int32_t m = (k + 1) / 2 - 1;
    for (int i = 0; i < 4; ++i) rc.chroma[i] = h(m - 1 + i);
  }
  return rc;
}

// Chroma filters: six chroma rows from a start s, ascending or descending, rows outside the run
// replaced by its nearest end. The interlaced form runs over the rows of the row's own field.
cvt_row_recipe chroma_filter(bool fields, int32_t height, int32_t d) {
  const int32_t chroma_rows = (height + 1) >> 1;
  cvt_row_recipe rc{};
  rc.kind = 6;
  rc.luma[0] = d;
  int32_t s, run, step = 1, first = 0;
  bool ascending;
  if (!fields) {
    s = ((d + 1) >> 1) - 3;
    run = chroma_rows;
    ascending = (d & 1) == 0;
    rc.taps = kChromaTapsFrame;
  } else {
    const int32_t k = d >> 1;
    s = ((k + 1) >> 1) - 3;
    const bool bottom = (d & 1) != 0 && chroma_rows >= 2;
    run = bottom ? chroma_rows >> 1 : (chroma_rows + 1) >> 1;
    step = 2;
    first = bottom ? 1 : 0;
    ascending = (d & 1) == 0;
    rc.taps = (d & 3) == 0 || (d & 3) == 3 ? kChromaTapsFieldA : kChromaTapsFieldB;
  }
  for (int j = 0; j < 6; ++j) {
    const int32_t i = std::clamp(ascending ? s + j : s + 5 - j, 0, run - 1);
    rc.chroma[j] = first + step * i;
  }
  return rc;
}

}  // namespace

cvt_row_recipe cvt_recipe(int code, int32_t field_select, int32_t height, int32_t d) {
  cvt_row_recipe rc{};
  switch (code) {
    case kCodeInterlaced: rc = one_row(d, field_chroma(d)); break;
    case kCodeFieldExchange: {
      const int32_t s = (d ^ 1) < height ? d ^ 1 : d;
      rc = one_row(s, field_chroma(s));
      break;
    }
    case kCodeBlend: rc = d == 0 ? one_row(0, 0) : two_rows(d, field_chroma(d - 1), field_chroma(d)); break;
    case kCodeSingleField: rc = single_field(field_select, height, d); break;
    case kCodeChromaFilter: rc = chroma_filter(false, height, d); break;
    case kCodeChromaFilterFields: rc = chroma_filter(true, height, d); break;
    default: rc = one_row(d, d >> 1); break;
  }
  // Rows past the picture's last (odd heights, the bottom field's missing chroma) are its last.
  const int32_t last_c = ((height + 1) >> 1) - 1;
  for (int32_t& c : rc.chroma) c = std::min(c, last_c);
  for (int32_t& l : rc.luma) l = std::min(l, height - 1);
  return rc;
}

cvt_row_recipe cvt422_recipe(int code, int32_t field_select, int32_t height, int32_t d) {
  cvt_row_recipe rc{};
  switch (code) {
    case kCodeFieldExchange: rc = one_row((d ^ 1) < height ? d ^ 1 : d, 0); break;
    case kCodeBlend: rc = d == 0 ? one_row(0, 0) : two_rows(d, 0, 0); break;
    case kCodeSingleField: rc = single_field(field_select, height, d); break;
    default: rc = one_row(d, 0); break;
  }
  for (int i = 0; i < 4; ++i) rc.chroma[i] = rc.luma[i] = std::min(rc.luma[i], height - 1);
  rc.chroma[4] = rc.chroma[5] = 0;
  return rc;
}

cvt_plane_recipe cvt422_yv12_chroma_of(int code, int32_t height, int32_t j) {
  if (code == kCodeFrame) return {2, {2 * j, std::min(2 * j + 1, height - 1), 0, 0}};
  const int32_t first = 4 * (j >> 1) + (j & 1);
  // The field's last row: the largest row of its parity below the height.
  const int32_t last = ((height - 1 - (j & 1)) & ~1) + (j & 1);
  return {2, {first, std::min(first + 2, last), 0, 0}};
}

cvt_plane_recipe cvt_plane_recipe_of(int code, int32_t field_select, int32_t rows, int32_t r) {
  cvt_plane_recipe rc{1, {r, r, r, r}};
  switch (code) {
    case kCodeFieldExchange:
      if ((r ^ 1) < rows) rc.rows[0] = r ^ 1;
      break;
    case kCodeBlend:
      if (r > 0) rc = {2, {r - 1, r, r, r}};
      break;
    case kCodeSingleField: {
      const int32_t kept = field_select ? 1 : 0;
      if ((r & 1) == kept || rows < 2 || (kept && r < 2)) break;  // kept rows (and row 0) copied
      // The last row of the kept field; rows below it are replaced by it.
      const int32_t last = ((rows - 1 - kept) & ~1) + kept;
      auto at = [&](int32_t i) { return std::min(i, last); };
      if (!kept) {
        const int32_t k = r >> 1;
        rc = k == 0 ? cvt_plane_recipe{4, {0, 0, at(2), at(2)}}
                    : cvt_plane_recipe{4, {2 * k - 2, 2 * k, at(2 * k + 2), at(2 * k + 4)}};
      } else {
        const int32_t k = r >> 1;
        rc = k == 1 ? cvt_plane_recipe{4, {1, 1, at(3), at(3)}}
                    : cvt_plane_recipe{4, {2 * k - 3, 2 * k - 1, at(2 * k + 1), at(2 * k + 3)}};
      }
      break;
    }
    default: break;
  }
  return rc;
}

}  // namespace zandu::avcdec
