// Reference padding, vector prediction and the searches.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "motion/motion.h"

namespace avcenc {

void avcenc_pad_plane(const uint8_t* src, int32_t src_pitch, int32_t w, int32_t h, int32_t pad, avcenc_ref_plane* out) {
  out->w = w;
  out->h = h;
  out->pad = pad;
  out->pitch = w + 2 * pad;
  out->store.assign(static_cast<size_t>(out->pitch) * (h + 2 * pad), 0);
  out->origin = out->store.data() + static_cast<size_t>(pad) * out->pitch + pad;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = out->origin + static_cast<ptrdiff_t>(y) * out->pitch;
    std::memcpy(row, src + static_cast<ptrdiff_t>(y) * src_pitch, static_cast<size_t>(w));
    std::memset(row - pad, row[0], static_cast<size_t>(pad));
    std::memset(row + w, row[w - 1], static_cast<size_t>(pad));
  }
  for (int y = 1; y <= pad; ++y) {
    std::memcpy(out->origin - pad - static_cast<ptrdiff_t>(y) * out->pitch, out->origin - pad, static_cast<size_t>(out->pitch));
    std::memcpy(out->origin - pad + static_cast<ptrdiff_t>(h - 1 + y) * out->pitch,
                out->origin - pad + static_cast<ptrdiff_t>(h - 1) * out->pitch, static_cast<size_t>(out->pitch));
  }
}

namespace {
int16_t median3(int a, int b, int c) { return static_cast<int16_t>(std::max(std::min(a, b), std::min(std::max(a, b), c))); }
}  // namespace

avcenc_mv avcenc_mv_predict16(avcenc_mv_neighbour a, avcenc_mv_neighbour b, avcenc_mv_neighbour c,
                              avcenc_mv_neighbour d, int32_t ref) {
  if (!c.available) c = d;
  if (!b.available && !c.available && a.available) b = c = a;
  for (avcenc_mv_neighbour* n : {&a, &b, &c})
    if (!n->available) *n = avcenc_mv_neighbour{};
  const int matches = (a.ref == ref) + (b.ref == ref) + (c.ref == ref);
  if (matches == 1) return a.ref == ref ? a.mv : b.ref == ref ? b.mv : c.mv;
  return avcenc_mv{median3(a.mv.x, b.mv.x, c.mv.x), median3(a.mv.y, b.mv.y, c.mv.y)};
}

avcenc_mv avcenc_pskip_vector(avcenc_mv_neighbour a, avcenc_mv_neighbour b, avcenc_mv_neighbour c,
                              avcenc_mv_neighbour d) {
  if (!a.available || !b.available) return {};
  if ((a.ref == 0 && a.mv == avcenc_mv{}) || (b.ref == 0 && b.mv == avcenc_mv{})) return {};
  return avcenc_mv_predict16(a, b, c, d, 0);
}

int32_t avcenc_se_bits(int32_t v) {
  const uint32_t code = v > 0 ? 2u * static_cast<uint32_t>(v) - 1u : 2u * static_cast<uint32_t>(-static_cast<int64_t>(v));
  int bits = 0;
  for (uint32_t x = code + 1; x > 1; x >>= 1) ++bits;
  return 2 * bits + 1;
}

namespace {

int64_t mv_cost(const avcenc_search_args* a, avcenc_mv mv) {
  return int64_t{a->lambda16} * (avcenc_se_bits(mv.x - a->predicted.x) + avcenc_se_bits(mv.y - a->predicted.y));
}

// Whole-sample vectors whose block (and the filter taps of a refinement around it) stay inside
// the padded plane.
void integer_bounds(const avcenc_search_args* a, int* lo_x, int* hi_x, int* lo_y, int* hi_y) {
  const int m = a->ref->pad - 4;
  *lo_x = -m - a->block_x;
  *hi_x = a->ref->w + m - 16 - a->block_x;
  *lo_y = -m - a->block_y;
  *hi_y = a->ref->h + m - 16 - a->block_y;
}

}  // namespace

avcenc_search_result avcenc_integer_search(const avcenc_search_args* a) {
  int lo_x, hi_x, lo_y, hi_y;
  integer_bounds(a, &lo_x, &hi_x, &lo_y, &hi_y);
  avcenc_search_result best;
  best.cost = INT64_MAX;
  const int pitch = a->ref->pitch;
  const uint8_t* base = a->ref->origin + static_cast<ptrdiff_t>(a->block_y) * pitch + a->block_x;
  auto visit = [&](int x, int y) {
    if (x < lo_x || x > hi_x || y < lo_y || y > hi_y) return;
    const avcenc_mv mv{static_cast<int16_t>(4 * x), static_cast<int16_t>(4 * y)};
    const int32_t sad = a->sad->w[2].strided(a->src, base + static_cast<ptrdiff_t>(y) * pitch + x, a->src_pitch, pitch, 16);
    const int64_t cost = 16 * int64_t{sad} + mv_cost(a, mv);
    // Ties keep the first found (the window is walked in one fixed order).
    if (cost < best.cost) best = avcenc_search_result{mv, sad, cost};
  };
  const int px = (a->predicted.x + 2) >> 2, py = (a->predicted.y + 2) >> 2;
  for (int centre = 0; centre < 2; ++centre) {
    const int cx = centre ? px : 0, cy = centre ? py : 0;
    if (centre && cx == 0 && cy == 0) break;
    for (int y = cy - a->range; y <= cy + a->range; ++y)
      for (int x = cx - a->range; x <= cx + a->range; ++x) {
        if (centre && std::abs(x) <= a->range && std::abs(y) <= a->range) continue;  // seen around zero
        visit(x, y);
      }
  }
  return best;
}

void avcenc_predict_luma16(const avcenc_ref_plane* ref, int32_t x, int32_t y, avcenc_mv mv,
                           const avcenc_mc_kernels* mc, uint8_t* dst) {
  const int fx = mv.x & 3, fy = mv.y & 3;
  const int cx = fx == 0 ? 0 : fx == 2 ? 2 : 1, cy = fy == 0 ? 0 : fy == 2 ? 2 : 1;
  const uint8_t* s = ref->origin + static_cast<ptrdiff_t>(y + (mv.y >> 2)) * ref->pitch + x + (mv.x >> 2);
  alignas(16) uint8_t scratch[512];
  for (int half = 0; half < 2; ++half)
    mc->luma[3 * cy + cx](dst + 8 * half, s + 8 * half, scratch, 16, ref->pitch, fx == 3, fy == 3);
}

void avcenc_predict_chroma8(const avcenc_ref_plane* ref, int32_t cx, int32_t cy, avcenc_mv mv,
                            const avcenc_mc_kernels* mc, uint8_t* dst) {
  const uint8_t* s = ref->origin + static_cast<ptrdiff_t>(cy + (mv.y >> 3)) * ref->pitch + cx + (mv.x >> 3);
  mc->chroma[2](dst, s, 8, ref->pitch, mv.x & 7, mv.y & 7);
}

avcenc_search_result avcenc_subpel_refine(const avcenc_search_args* a, avcenc_mv start) {
  alignas(16) uint8_t pred[256];
  auto eval = [&](avcenc_mv mv) {
    avcenc_predict_luma16(a->ref, a->block_x, a->block_y, mv, a->mc, pred);
    const int32_t d = a->satd->w[2].strided(a->src, pred, a->src_pitch, 16, 16);
    return avcenc_search_result{mv, d, 16 * int64_t{d} + mv_cost(a, mv)};
  };
  avcenc_search_result best = eval(start);
  for (int step : {2, 1}) {
    const avcenc_mv centre = best.mv;
    for (int dy = -step; dy <= step; dy += step)
      for (int dx = -step; dx <= step; dx += step) {
        if (!dx && !dy) continue;
        const avcenc_search_result r =
            eval(avcenc_mv{static_cast<int16_t>(centre.x + dx), static_cast<int16_t>(centre.y + dy)});
        if (r.cost < best.cost) best = r;
      }
  }
  return best;
}

}  // namespace avcenc
