#include "me_field_search.h"

#include <algorithm>
#include <cstdlib>

#include "encoder.h"

void me_field_search(const venc_encoder* e, const me_reference_set* ref, const uint8_t* cur, int32_t mbx, int32_t mby,
                     int32_t rx, int32_t ry, int32_t* frame_x, int32_t* frame_y, int32_t* top_x, int32_t* top_y,
                     int32_t* bottom_x, int32_t* bottom_y, int32_t* frame_cost, int32_t* field_cost,
                     int32_t* top_select, int32_t* bottom_select, const venc_macroblock* m) {
  const bm_search_fn search = e->me.block_search;
  const bm_env env{&e->kernels, e->noise_sensitivity};
  const int32_t stride = e->params.luma_stride;
  const int32_t field_stride = 2 * stride;
  const int32_t width = e->params.coded_width, height = e->params.picture_height;
  // Distance factors of the opposite-parity pairings: top field from a bottom field (s1) and
  // bottom field from a top field (s2).
  const bool backward = ref == &e->backward_ref;
  const int32_t s1 = backward ? e->me.scale[4] : e->me.scale[2];
  const int32_t s2 = backward ? e->me.scale[5] : e->me.scale[3];

  const int32_t lx = *frame_x, ly = *frame_y;
  const int32_t xmin = std::max(mbx - lx, 0), xmax = std::min(mbx + lx, width - 16);
  const int32_t ymin = std::max(mby - ly, 0), ymax = std::min(mby + ly, height - 16);
  const int32_t fymin = ymin >> 1, fymax = ymax >> 1;
  const int32_t cx = *top_x, cy = *top_y;
  const uint8_t* cur_top = cur;
  const uint8_t* cur_bottom = cur + stride;
  const int32_t upper = m->upper_sum, lower = m->lower_sum;

  // 1. Top field from the reference's top field, around the start.
  int32_t o1, t1;
  const int32_t c1 = search(env, ref, 0, cur_top, field_stride, 8, upper, cx, cy >> 1, rx, ry >> 1, xmin, xmax, fymin,
                            fymax, &o1, &t1);

  // 2. Top field from the bottom field: around the first result when it stayed near the
  // macroblock or the start, else widely around the start; moved by the distance factor.
  int32_t bx, by, r2x, r2y;
  if (std::abs(o1 - 2 * mbx) + std::abs(t1 - mby) < (rx + ry) >> 1 ||
      std::abs(o1 - 2 * cx) + std::abs(t1 - cy) < (rx + ry) >> 2) {
    bx = o1, by = t1, r2x = (rx + 1) >> 1, r2y = (ry + 3) >> 2;
  } else {
    bx = 2 * cx, by = cy, r2x = rx, r2y = (ry + 1) >> 1;
  }
  const int32_t sx2 = std::clamp((((bx - 2 * mbx) * s1) >> 9) + mbx, xmin, xmax);
  const int32_t sy2 = std::clamp(((((by - mby) * s1) - 128) >> 8) + mby, ymin, ymax) >> 1;
  int32_t o2, t2;
  const int32_t c2 = search(env, ref, stride, cur_top, field_stride, 8, upper, sx2, sy2, r2x, r2y, xmin, xmax, fymin,
                            fymax, &o2, &t2);

  // 3. Bottom field from the bottom field, near the top field's result or between it and the start.
  int32_t sx3, sy3, r3x, r3y;
  if (std::abs((o1 >> 1) - cx) + std::abs(t1 - cy) <= (rx + ry) >> 1) {
    sx3 = o1 >> 1, sy3 = t1 >> 1, r3x = (rx + 1) >> 1, r3y = (ry + 3) >> 2;
  } else {
    sx3 = (o1 + 2 * cx + 2) >> 2, sy3 = ((t1 + cy + 1) >> 1) >> 1, r3x = rx, r3y = (ry + 1) >> 1;
  }
  int32_t o3, t3;
  const int32_t c3 = search(env, ref, stride, cur_bottom, field_stride, 8, lower, sx3, sy3, r3x, r3y, xmin, xmax, fymin,
                            fymax, &o3, &t3);

  // 4. Bottom field from the top field.
  int32_t r4x, r4y;
  if (std::abs(o3 - 2 * mbx) + 2 * std::abs(t3 - mby) < r3x + r3y) {
    bx = o3 >> 1, by = t3, r4x = (r3x + 1) >> 1, r4y = (r3y + 3) >> 2;
  } else {
    bx = cx, by = cy, r4x = r3x, r4y = r3y;
  }
  const int32_t sx4 = std::clamp((((bx - mbx) * s2) >> 8) + mbx, xmin, xmax);
  const int32_t sy4 = std::clamp(((((by - mby) * s2) + 128) >> 8) + mby, ymin, ymax) >> 1;
  int32_t o4, t4;
  const int32_t c4 = search(env, ref, 0, cur_bottom, field_stride, 8, lower, sx4, sy4, r4x, r4y, xmin, xmax, fymin,
                            fymax, &o4, &t4);

  // 5. Frame vector around the two same-parity field vectors; a macroblock coded with field
  // DCT whose fields move apart gets none.
  int32_t fx = (std::abs(o1 - o3) + 7) >> 3, fy = (std::abs(t1 - t3) + 3) >> 2;
  if ((fx > 2 || fy > 2) && m->dct_type == 1) {
    *frame_x = 2 * mbx;
    *frame_y = 2 * mby;
    *frame_cost = ME_FRAME_NOT_SEARCHED;
  } else {
    fx = std::max(fx, 1);
    fy = std::max(fy, 1);
    *frame_cost = search(env, ref, 0, cur, stride, 16, upper + lower, (o1 + o3 + 3) >> 2,
                         std::max((t1 + t3 + 1) >> 1, ymin), fx, fy, xmin, xmax, ymin, ymax, frame_x, frame_y);
  }

  // 6. Each field from the cheaper reference field; ties go to the same parity.
  int32_t top_cost, bottom_cost;
  if (c2 < c1) {
    *top_select = 1, *top_x = o2, *top_y = t2, top_cost = c2;
  } else {
    *top_select = 0, *top_x = o1, *top_y = t1, top_cost = c1;
  }
  if (c3 <= c4) {
    *bottom_select = 1, *bottom_x = o3, *bottom_y = t3, bottom_cost = c3;
  } else {
    *bottom_select = 0, *bottom_x = o4, *bottom_y = t4, bottom_cost = c4;
  }
  *field_cost = top_cost + bottom_cost;
}
