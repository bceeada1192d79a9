// Resampling kernels and the vertical row cache. Each source row a picture needs is fetched
// once (smoothed, resampled horizontally to h = W x 2^k pixels, halved k times) into a cache
// slot; output rows are made from one, two or three cached rows. A filtered picture that
// shrinks vertically goes through up to seven 1-2-1 halving levels before the two-tap level.
#include "kernels.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "axis_map.h"
#include "row_ops.h"

namespace mpegin_scaler {

namespace {

// Resizes one picture for a fixed pair of pixel layouts, with a layout_ops table supplying the row
// functions and pixel sizes. A public entry point passes its table to run_kernel, which builds the
// axis maps, picks the horizontal operation and chooses one of three vertical paths. The paths
// share kernel_run: fetch turns a source row into an intermediate row, and cache_get pulls rows
// through the halving levels on demand. Maps, widths, level sizes and row buffers must be set
// before the first fetch, since fetch and cache_get check none of them.
struct layout_ops {
  int src_bytes, mid_bytes, out_bytes;  // per pixel: source, intermediate, output
  bool pairs;                           // packed 4:2:2 (luma and chroma maps)
  bool palette;                         // LUT8: no smoothing, no halving
  smooth_fn smooth;
  halve_fn halve;
  hresample_fn hlinear, hnearest;
  vcombine_fn vlinear;
  rowcopy_fn copy;
};

// A 16-byte aligned row buffer, with room for a whole pair past the last pixel.
struct row_buffer {
  std::unique_ptr<uint8_t[]> block;
  uint8_t* data = nullptr;
  void make(size_t bytes) {
    // Alignment skips at most 15 of the 32 extra bytes, so at least 17 remain past the requested
    // size. A block address ending in hex 5 is moved on by 11, one ending in 0 by nothing. The
    // trailing parentheses zero the block.
    block.reset(new uint8_t[bytes + 32]());
    data = block.get() + ((16 - (reinterpret_cast<uintptr_t>(block.get()) & 15)) & 15);
  }
};

// A cached row and the number of the row it holds. Tag -1 matches no request, because requested
// row numbers are at least 0.
struct slot {
  int32_t tag = -1;
  row_buffer row;
};

// One step of the vertical pyramid. Only the first `taps` slots get buffers, so lookups must stay
// below that count.
struct cache_level {
  bool halving = false;  // 1-2-1 over input rows 2r - 1, 2r, 2r + 1; else the top level
  int taps = 0;
  int32_t input_rows = 0;
  slot slots[3];
};

// State of one run_kernel call. It borrows ops and a, which must outlive it. w is the output
// width, while h = w x 2^k is the width the horizontal map produces before k halvings bring it
// back to w.
struct kernel_run {
  const layout_ops* ops;
  const kernel_args* a;
  int32_t w, h, k;
  std::vector<imgscale_map_entry> hmap, cmap, vmap;
  hresample_fn hop;
  bool smoothing;
  row_buffer temp_source;
  std::vector<cache_level> levels;

  // Source row r resampled into `out` (W intermediate pixels).
  void fetch(int32_t r, uint8_t* out) {
    const uint8_t* s = a->src + int64_t(r) * a->src_pitch;
    if (ops->pairs && a->src_width == 1) {
      // A one-pixel 4:2:2 row holds no V: it reads as a pair of that pixel with V 128.
      uint8_t* t = temp_source.data;
      // The byte order is recognised by the table's hlinear pointer, not by hop, which may be the
      // nearest form.
      const bool yuyv = ops->hlinear == imgscale_hlinear_yuyv;
      if (yuyv) t[0] = t[2] = s[0], t[1] = s[1], t[3] = 128;
      else t[1] = t[3] = s[1], t[0] = s[0], t[2] = 128;
      s = t;
    } else if (smoothing) {
      ops->smooth(temp_source.data, s, a->src_width);
      s = temp_source.data;
    }
    hop(hmap.data(), cmap.data(), h, s, out, a->palette);
    // n is the width before each halving. With w = 100 and k = 2 the calls get 400 and then 200,
    // leaving 100 pixels at the start of the row; the slot must therefore hold h pixels, not w.
    for (int32_t i = 0, n = h; i < k; ++i, n >>= 1) ops->halve(out, n);
  }

  // Writes output row r of level l into `out`. Input rows missing from the level's slots are made
  // first, by fetch at level 0 or by recursion into level l - 1, whose output rows are this
  // level's input rows. The recursion touches only lower levels, so slots already picked here stay
  // intact.
  void cache_get(uint8_t* out, int32_t r, int l) {
    cache_level& lv = levels[size_t(l)];
    const int32_t first = lv.halving ? 2 * r - 1 : vmap[size_t(r)].index;
    int32_t rows[3];
    int use[3] = {-1, -1, -1};
    bool used[3] = {false, false, false};
    for (int j = 0; j < lv.taps; ++j) {
      // Rows beyond the picture repeat the edge row: output row 0 of a halving level asks for -1,
      // 0, 1 and gets 0, 0, 1.
      rows[j] = std::clamp(first + j, 0, lv.input_rows - 1);
      for (int s = 0; s < lv.taps; ++s)
        if (lv.slots[s].tag == rows[j]) {
          use[j] = s;
          used[s] = true;
          break;
        }
    }
    // Loading starts only after all hits are marked used, so a load cannot overwrite a cached row
    // that a later tap needs.
    for (int j = 0; j < lv.taps; ++j) {
      if (use[j] >= 0) continue;
      // A row repeated by the clamp shares the slot just filled for the earlier tap instead of
      // being made twice.
      for (int i = 0; i < j; ++i)
        if (rows[i] == rows[j] && use[i] >= 0) use[j] = use[i];
      if (use[j] >= 0) continue;
      // A free slot always exists here: there are as many slots as taps, and this tap has none
      // yet.
      int s = 0;
      while (used[s]) ++s;
      used[s] = true;
      use[j] = s;
      lv.slots[s].tag = rows[j];
      if (l == 0) fetch(rows[j], lv.slots[s].row.data);
      else cache_get(lv.slots[s].row.data, rows[j], l - 1);
    }
    if (lv.halving) {
      imgscale_vertical_121(out, lv.slots[use[0]].row.data, lv.slots[use[1]].row.data, lv.slots[use[2]].row.data,
                            w * ops->mid_bytes);
    } else {
      // Only this last step writes the output layout; the levels below it stay in the intermediate
      // one.
      ops->vlinear(out, lv.slots[use[0]].row.data, lv.slots[use[1]].row.data, w, vmap[size_t(r)].weight);
    }
  }
};

// Length of a rectangle side in 1/256 sample, the same for a mirrored side. The 64-bit difference
// keeps the subtraction from overflowing.
int32_t span_of(int32_t p0, int32_t p1) { return int32_t(std::abs(int64_t(p1) - p0)); }

void run_kernel(const layout_ops& ops, const kernel_args& a) {
  // Each field is scaled as a picture of its own, with doubled pitches and halved vertical
  // positions. The first field takes the odd row: 5 rows split into 3 and 2. Clearing the flag
  // ends the recursion, and a field left with no rows returns at the size check.
  if (a.flags & kFlagFields) {
    kernel_args f = a;
    f.flags &= ~kFlagFields;
    f.rect.y0 >>= 1;
    f.rect.y1 >>= 1;
    f.src_pitch = a.src_pitch * 2;
    f.dst_pitch = a.dst_pitch * 2;
    f.src_height = a.src_height - (a.src_height >> 1);
    f.dst_height = a.dst_height - (a.dst_height >> 1);
    run_kernel(ops, f);
    f.src = a.src + a.src_pitch;
    f.dst = a.dst + a.dst_pitch;
    f.src_height = a.src_height >> 1;
    f.dst_height = a.dst_height >> 1;
    run_kernel(ops, f);
    return;
  }
  const int32_t W = a.dst_width, H = a.dst_height;
  if (W < 2 || H < 1 || a.src_width < 1 || a.src_height < 1) return;
  const int32_t mode = int32_t(a.flags & 15);
  imgscale_rect rc = a.rect;
  kernel_run run;
  run.ops = &ops;
  run.a = &a;
  run.w = W;
  run.h = W;
  run.k = 0;
  if (mode == 1 && !ops.palette) {
    // Doubles the fetched width while it still fits the source span. For W = 100 and a span of 450
    // pixels, h goes 100, 200, 400 and stops, since 800 exceeds 450; k is 2. W of at least 2 means
    // a halving starts from 4 pixels or more.
    const int32_t ex = std::min((span_of(rc.x0, rc.x1) + 256) >> 8, a.src_width);
    while (2 * run.h <= ex) run.h *= 2, ++run.k;
  }
  const int32_t variant = mode == 0 ? kMapPoint : 0;
  const int32_t halign = int32_t(a.flags >> 12) & 3, valign = int32_t(a.flags >> 14) & 3;
  run.hmap.resize(size_t(run.h));
  imgscale_axis_map(run.hmap.data(), run.h, rc.x0, rc.x1, halign | variant, 0, a.src_width - 1);
  if (ops.pairs) {
    run.cmap.resize(size_t(std::max(run.h >> 1, 1)));
    // Chroma positions are half the luma ones, rounded up. The upper limit counts whole pairs
    // only, so in a 5-pixel row the samples are 0 and 1 and the V that the last pixel lacks is not
    // addressed.
    imgscale_axis_map(run.cmap.data(), run.h >> 1, (rc.x0 + 1) >> 1, (rc.x1 + 1) >> 1, halign | variant, 0,
                      (a.src_width >> 1) - 1);
  }
  int htaps = 1, vtaps = 1;
  if (mode != 0) {
    // One tap is enough when the rectangle starts on a whole sample and maps one to one: W = 640
    // with x from 0 to 639 x 256 gives 163584 + 256 = 640 x 256.
    htaps = (rc.x0 & 255) == 0 && int64_t(span_of(rc.x0, rc.x1)) + 256 == int64_t(W) * 256 ? 1 : 2;
    vtaps = (rc.y0 & 255) == 0 && int64_t(span_of(rc.y0, rc.y1)) + 256 == int64_t(H) * 256 ? 1 : 2;
    // One source row has no partner row: it is read alone.
    if (a.src_height == 1) vtaps = 1;
  }
  run.hop = mode != 0 && htaps == 2 ? ops.hlinear : ops.hnearest;
  // Smooths only when the fetched width is at most three quarters of the span. With h = 400, a
  // span of 550 qualifies (1600 <= 1650) and one of 450 does not (1600 > 1350).
  run.smoothing = mode == 1 && htaps == 2 && !ops.palette &&
                  int64_t(4) * run.h <= int64_t(3) * ((span_of(rc.x0, rc.x1) >> 8) + 1);
  run.temp_source.make(size_t(std::max(a.src_width, 2)) * ops.src_bytes);

  // The output row: straight into the destination, or through the callback.
  row_buffer temp_out;
  const bool through = a.callback && a.callback->fn;
  if (through) temp_out.make(size_t(std::max(int64_t(std::abs(int64_t(a.dst_pitch))), int64_t(W) * ops.out_bytes)));
  // The 64-bit product also serves negative pitches, where rows run upwards in memory.
  auto out_row = [&](int32_t i) { return through ? temp_out.data : a.dst + int64_t(i) * a.dst_pitch; };
  auto finish_row = [&](int32_t i) {
    if (through) a.callback->fn(a.callback->context, a.dst + int64_t(i) * a.dst_pitch, temp_out.data, W);
  };
  const size_t fetched_bytes = size_t(run.h) * ops.mid_bytes, level_bytes = size_t(W) * ops.mid_bytes;

  if (mode == 1 && vtaps == 2) {
    // Path A: the pyramid.
    int32_t e = ((span_of(rc.y0, rc.y1) >> 8) + 1) >> 1;
    int levels = 0;
    while (e >= H && levels < 7) {
      e >>= 1;
      ++levels;
      rc.y0 >>= 1;
      rc.y1 >>= 1;
    }
    run.vmap.resize(size_t(H));
    imgscale_axis_map(run.vmap.data(), H, rc.y0, rc.y1, valign, 0, a.src_height - 1);
    run.levels.resize(size_t(levels) + 1);
    int32_t rows = a.src_height;
    for (int l = 0; l <= levels; ++l) {
      cache_level& lv = run.levels[size_t(l)];
      lv.halving = l < levels;
      lv.taps = lv.halving ? 3 : 2;
      // Rounding up keeps the last row of an odd count: 5 input rows give 3.
      lv.input_rows = rows;
      // Level 0 slots receive fetch's full h pixels before halving; higher levels hold rows of W
      // pixels.
      for (int s = 0; s < lv.taps; ++s) lv.slots[s].row.make(l == 0 ? fetched_bytes : level_bytes);
      if (lv.halving) rows = (rows + 1) / 2;
    }
    for (int32_t i = 0; i < H; ++i) {
      run.cache_get(out_row(i), i, levels);
      finish_row(i);
    }
    return;
  }
  run.vmap.resize(size_t(H));
  imgscale_axis_map(run.vmap.data(), H, rc.y0, rc.y1, valign | variant, 0, a.src_height - 1);
  if (vtaps == 2) {
    // Path B: two slots, rows index and index + 1.
    slot slots[2];
    for (auto& s : slots) s.row.make(fetched_bytes);
    for (int32_t i = 0; i < H; ++i) {
      const imgscale_map_entry& m = run.vmap[size_t(i)];
      // On the last source row both needs are the same row, and one slot then serves both taps.
      const int32_t need[2] = {m.index, std::min(m.index + 1, a.src_height - 1)};
      int at[2] = {-1, -1};
      // Both lookups finish before any load. In a mirrored picture going from rows 5, 6 to 4, 5,
      // row 5 is found as the second tap and row 4 replaces row 6.
      for (int j = 0; j < 2; ++j)
        for (int s = 0; s < 2; ++s)
          if (slots[s].tag == need[j]) at[j] = s;
      for (int j = 0; j < 2; ++j) {
        if (at[j] >= 0) continue;
        if (j == 1 && need[1] == need[0]) {
          at[1] = at[0];
          continue;
        }
        // The slot that holds no needed row.
        const int s = (at[0] == 0 || at[1] == 0) ? 1 : 0;
        slots[s].tag = need[j];
        run.fetch(need[j], slots[s].row.data);
        at[j] = s;
      }
      ops.vlinear(out_row(i), slots[at[0]].row.data, slots[at[1]].row.data, W, m.weight);
      finish_row(i);
    }
    return;
  }
  // Path C: one slot, one row per output row.
  slot one;
  one.row.make(fetched_bytes);
  for (int32_t i = 0; i < H; ++i) {
    const imgscale_map_entry& m = run.vmap[size_t(i)];
    // A weight of 65536 is a full step to the next sample, so that row is read instead of a blend.
    const int32_t r = m.index + (m.weight == 65536);
    // When the picture grows vertically, repeated rows reuse the slot without another fetch.
    if (one.tag != r) {
      one.tag = r;
      run.fetch(r, one.row.data);
    }
    ops.copy(out_row(i), one.row.data, W);
    finish_row(i);
  }
}

const layout_ops kBgr3ToBgra{3, 3, 4, false, false, imgscale_smooth_row3, imgscale_halve_row3,
                             imgscale_hlinear_bgr3, imgscale_hnearest_bgr3, imgscale_vlinear_bgr3_to_bgra,
                             imgscale_copy_bgr3_to_bgra};
const layout_ops kBgr3ToBgr3{3, 3, 3, false, false, imgscale_smooth_row3, imgscale_halve_row3,
                             imgscale_hlinear_bgr3, imgscale_hnearest_bgr3, imgscale_vlinear_bgr3, imgscale_copy_bgr3};
const layout_ops kBgraToBgra{4, 4, 4, false, false, imgscale_smooth_row4, imgscale_halve_row4,
                             imgscale_hlinear_bgra, imgscale_hnearest_bgra, imgscale_vlinear_bgra, imgscale_copy_bgra};
// Alpha is dropped in the horizontal step, so smoothing works on 4-byte pixels and halving on
// 3-byte ones.
const layout_ops kBgraToBgr3{4, 3, 3, false, false, imgscale_smooth_row4, imgscale_halve_row3,
                             imgscale_hlinear_bgra_to_bgr3, imgscale_hnearest_bgra_to_bgr3, imgscale_vlinear_bgr3,
                             imgscale_copy_bgr3};
// The null smooth and halve are never called, because `palette` keeps k at 0 and smoothing off in
// run_kernel.
const layout_ops kLut8ToBgra{1, 4, 4, false, true, nullptr, nullptr, imgscale_hlinear_lut8_to_bgra,
                             imgscale_hnearest_lut8_to_bgra, imgscale_vlinear_bgra, imgscale_copy_bgra};
const layout_ops kLut8ToBgr3{1, 3, 3, false, true, nullptr, nullptr, imgscale_hlinear_lut8_to_bgr3,
                             imgscale_hnearest_lut8_to_bgr3, imgscale_vlinear_bgr3, imgscale_copy_bgr3};
// Grey stays one byte per pixel through the cache and is widened only by the vertical or copy
// step.
const layout_ops kGrayToBgra{1, 1, 4, false, false, imgscale_smooth_row1, imgscale_halve_row1,
                             imgscale_hlinear_plane8, imgscale_hnearest_plane8, imgscale_vlinear_gray_to_bgra,
                             imgscale_copy_gray_to_bgra};
const layout_ops kGrayToBgr3{1, 1, 3, false, false, imgscale_smooth_row1, imgscale_halve_row1,
                             imgscale_hlinear_plane8, imgscale_hnearest_plane8, imgscale_vlinear_gray_to_bgr3,
                             imgscale_copy_gray_to_bgr3};
const layout_ops kPlane8{1, 1, 1, false, false, imgscale_smooth_row1, imgscale_halve_row1, imgscale_hlinear_plane8,
                         imgscale_hnearest_plane8, imgscale_vlinear_plane8, imgscale_copy_plane8};
// Smoothing, resampling and halving depend on the byte order of the pair; the vertical steps work
// byte by byte, so both 4:2:2 tables share them.
const layout_ops kYuyv{2, 2, 2, true, false, imgscale_smooth_row_yuyv, imgscale_halve_row_yuyv,
                       imgscale_hlinear_yuyv, imgscale_hnearest_yuyv, imgscale_vlinear_pairs, imgscale_copy_pairs};
const layout_ops kUyvy{2, 2, 2, true, false, imgscale_smooth_row_uyvy, imgscale_halve_row_uyvy,
                       imgscale_hlinear_uyvy, imgscale_hnearest_uyvy, imgscale_vlinear_pairs, imgscale_copy_pairs};

}  // namespace

void imgscale_bgr3_to_bgra(const kernel_args& a) { run_kernel(kBgr3ToBgra, a); }
void imgscale_bgr3_to_bgr3(const kernel_args& a) { run_kernel(kBgr3ToBgr3, a); }
void imgscale_bgra_to_bgra(const kernel_args& a) { run_kernel(kBgraToBgra, a); }
void imgscale_bgra_to_bgr3(const kernel_args& a) { run_kernel(kBgraToBgr3, a); }
void imgscale_lut8_to_bgra(const kernel_args& a) { run_kernel(kLut8ToBgra, a); }
void imgscale_lut8_to_bgr3(const kernel_args& a) { run_kernel(kLut8ToBgr3, a); }
void imgscale_gray_to_bgra(const kernel_args& a) { run_kernel(kGrayToBgra, a); }
void imgscale_gray_to_bgr3(const kernel_args& a) { run_kernel(kGrayToBgr3, a); }
void imgscale_plane8(const kernel_args& a) { run_kernel(kPlane8, a); }
void imgscale_yuyv(const kernel_args& a) { run_kernel(kYuyv, a); }
void imgscale_uyvy(const kernel_args& a) { run_kernel(kUyvy, a); }

}  // namespace mpegin_scaler
