// Scene-change analysis: the block-mean analyser with its four-frame ring, the histogram
// analyser and the pass-through of the caller's flags.
#include "scene_analysis.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>


namespace {

// The mask also wraps downwards: -1 gives 3, where the remainder operator would give -1.
int32_t wrap4(int32_t i) { return i & 3; }

// The analyser's copy of a frame-information record: words 0 and 5 to 7 are not kept.
mpeg_v_frame_info copy_of(const mpeg_v_frame_info* info) {
  mpeg_v_frame_info c{};
  // Without a record the copy is all zero, so its result pointer is null and release_entry calls
  // nothing.
  if (info == nullptr) return c;
  c.result = info->result;
  c.word2 = info->word2;
  c.word3 = info->word3;
  c.flags = info->flags;
  c.type_request = info->type_request;
  c.value = info->value;
  c.result_flags = info->result_flags;
  c.confidence = info->confidence;
  return c;
}

// (s + 128) >> 8 of every whole 16x16 luma block.
void block_means(uint8_t* out, int32_t out_stride, const venc_plane& y, int32_t W, int32_t H) {
  // Blocks cut by the right or bottom edge are not written. At height 1080 the grid has 68 rows
  // but 67 are filled; the last keeps its zeros from allocation, and so compares equal between
  // frames of one size.
  const int32_t rows = std::min(16 * H, y.height) / 16;
  const int32_t cols = std::min(16 * W, y.width) / 16;
  for (int32_t by = 0; by < rows; ++by)
    for (int32_t bx = 0; bx < cols; ++bx) {
      uint32_t s = 0;
      const uint8_t* p = y.data + static_cast<ptrdiff_t>(16 * by) * y.stride + 16 * bx;
      for (int32_t j = 0; j < 16; ++j, p += y.stride)
        for (int32_t i = 0; i < 16; ++i) s += p[i];
      out[by * out_stride + bx] = static_cast<uint8_t>((s + 128) >> 8);
    }
}

// Hands a final result to the caller's function; the decision goes back with the frame's
// handle (1) unless the entry belongs to no frame (0).
int32_t release_entry(venc_scene_entry& en, venc_scene_release* out) {
  // A detected change raises a type request of 0 or 1 to 2; higher requests stand.
  if ((en.info.result_flags & SCENE_CHANGE) && en.info.type_request <= 1) en.info.type_request = 2;
  // The function gets the entry itself and may edit it, so the decision is built after the call.
  // It runs even for an entry without an owner, for which out stays untouched.
  if (en.info.result != nullptr) en.info.result(&en.info);
  if (en.owner == nullptr) return 0;
  out->owner = en.owner;
  out->decision = {static_cast<int32_t>(en.info.type_request), static_cast<int32_t>(en.info.result_flags),
                   static_cast<int32_t>(en.info.value)};
  return 1;
}

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

venc_scene_ring* venc_scene_ring_new(int32_t width, int32_t height, const venc_allocator& a) {
  if (width <= 0 || height <= 0) return nullptr;
  auto* r = static_cast<venc_scene_ring*>(a.alloc_zeroed(sizeof(venc_scene_ring)));
  if (r == nullptr) return nullptr;
  // Stored before the block-mean buffers are allocated, because the failure path below frees
  // through it. The zeroed record gives entries not yet reached a null pointer.
  r->alloc = a;
  r->W = (width + 15) / 16;
  r->H = (height + 15) / 16;
  r->stride = r->W;
  const size_t bytes = static_cast<size_t>(r->W) * static_cast<size_t>(r->H);
  for (venc_scene_entry& en : r->entry) {
    en.means = static_cast<uint8_t*>(a.alloc_zeroed(bytes));
    if (en.means == nullptr) {
      venc_scene_ring_free(r);
      return nullptr;
    }
  }
  return r;
}

void venc_scene_ring_free(venc_scene_ring* r) {
  if (r == nullptr) return;
  // Copied out first, as the record holding the allocator is itself freed last.
  const venc_allocator a = r->alloc;
  for (venc_scene_entry& en : r->entry) a.free(en.means);
  a.free(r);
}

// Despite the name, 0 means alike and 255 very different. Each inner block is matched against a
// 9x9 neighbourhood in the other picture, in both directions, so motion of up to four blocks costs
// little. The larger of the two best distances counts, capped at twice cap_base so that a few
// blocks cannot dominate.
int32_t venc_scene_similarity(const uint8_t* a, const uint8_t* b, int32_t stride, int32_t W, int32_t H,
                              int32_t cap_base) {
  // The sum skips a border of two blocks on every side, so a grid of four or fewer would leave
  // nothing to divide by. Such small pictures report 0, which push reads as no change.
  if (W <= 4 || H <= 4 || cap_base <= 0) return 0;
  const int64_t n = static_cast<int64_t>(W) * H;
  int64_t sum_a = 0, sum_b = 0;
  for (int32_t i = 0; i < H; ++i)
    for (int32_t j = 0; j < W; ++j) {
      sum_a += a[i * stride + j];
      sum_b += b[i * stride + j];
    }
  // Quarter means.
  const int32_t ma = static_cast<int32_t>((sum_a + 2 * n) / (4 * n));
  // Subtracting a quarter of each mean removes part of a brightness shift, not all of it. Flat
  // pictures of 100 and 140 become 75 and 105, a distance of 30 that the cap cuts to 10 when
  // cap_base is 5.
  const int32_t mb = static_cast<int32_t>((sum_b + 2 * n) / (4 * n));
  const int32_t cap = 2 * cap_base;
  int64_t sum = 0;
  for (int32_t i = 2; i < H - 2; ++i)
    for (int32_t j = 2; j < W - 2; ++j) {
      const int32_t va = a[i * stride + j] - ma;
      const int32_t vb = b[i * stride + j] - mb;
      int32_t best_a = 1 << 30, best_b = 1 << 30;
      for (int32_t k = std::max(0, i - 4); k < std::min(H, i + 5); ++k)
        for (int32_t l = std::max(0, j - 4); l < std::min(W, j + 5); ++l) {
          best_a = std::min(best_a, std::abs(va - (b[k * stride + l] - mb)));
          best_b = std::min(best_b, std::abs(vb - (a[k * stride + l] - ma)));
        }
      sum += std::min(std::max(best_a, best_b), cap);
    }
  const int64_t t = static_cast<int64_t>(cap_base) * (H - 4) * (W - 4);
  // Scales so that an average distance of cap_base gives 256, limited to 255. With cap_base 5, the
  // callers' threshold of 128 lies at an average of about 2.5.
  return static_cast<int32_t>(std::min<int64_t>((sum * 256 + t / 2) / t, 255));
}

// A decision comes out two pushes late, because a flash can be told from a cut just when the
// following frame is known. The first two pushes return 0; from the third on, each push releases
// the oldest entry, so at most three of the four slots are pending and the slot being written is
// free.
int32_t venc_scene_ring_push(venc_scene_ring* r, const mpeg_v_frame_info* info, void* owner,
                             const venc_plane* luma, venc_scene_release* out) {
  if (r == nullptr) return 0;
  const int32_t cur = r->write;
  r->current = cur;
  r->write = wrap4(r->write + 1);
  venc_scene_entry& en = r->entry[cur];
  en.info = copy_of(info);
  en.owner = owner;

  const venc_scene_entry& prev = r->entry[wrap4(cur - 1)];
  // An entry without a picture repeats the previous means, so it compares as unchanged and the
  // next real frame is still measured against the last real picture.
  if (owner != nullptr && luma != nullptr) block_means(en.means, r->stride, *luma, r->W, r->H);
  else std::memcpy(en.means, prev.means, static_cast<size_t>(r->W) * static_cast<size_t>(r->H));

  const int32_t pending = wrap4(r->write - r->read);
  if (pending < 2) return 0;

  const int32_t m = owner != nullptr ? venc_scene_similarity(en.means, prev.means, r->stride, r->W, r->H, 5) : 0;
  // The divisor depends on the side of the threshold so that both extremes reach 255: m = 0 gives
  // 32895 / 129 and m = 255 gives 32640 / 128. Near 128 the confidence is close to 0.
  const int32_t d = m > 128 ? 128 : 129;
  en.info.confidence = static_cast<uint32_t>((std::abs(m - 128) * 255 + 255) / d);
  if (m <= 128) {
    en.info.result_flags = 0;
  } else {
    en.info.result_flags = SCENE_CHANGE;
    if (pending == 3) {
      // Back to the frame two before: the frame in between was a flash, not a cut.
      const venc_scene_entry& back2 = r->entry[wrap4(cur - 2)];
      // In a sequence A, B, A the third frame differs from B but matches the first. B then loses
      // its change flag for the flash flag, and the current frame loses its own. B is the middle
      // entry and leaves the ring on the next push, so the correction arrives in time.
      if (venc_scene_similarity(en.means, back2.means, r->stride, r->W, r->H, 5) <= 128) {
        venc_scene_entry& flash = r->entry[wrap4(cur - 1)];
        flash.info.result_flags = (flash.info.result_flags & ~SCENE_CHANGE) | SCENE_FLASH;
        en.info.result_flags &= ~SCENE_CHANGE;
      }
    }
  }
  if (pending != 3) return 0;
  venc_scene_entry& oldest = r->entry[r->read];
  r->read = wrap4(r->read + 1);
  return release_entry(oldest, out);
}

// Entries with neither owner nor callback do not count. Two pushes without owner and info are
// enough to bring out the last real frames and make this return 0.
int32_t venc_scene_ring_waiting(const venc_scene_ring* r) {
  for (int32_t i = r->read; i != r->write; i = wrap4(i + 1))
    if (r->entry[i].owner != nullptr || r->entry[i].info.result != nullptr) return 1;
  return 0;
}

venc_scene_hist* venc_scene_hist_new(int32_t width, int32_t height, const venc_allocator& a) {
  if (width <= 0 || height <= 0) return nullptr;
  auto* h = static_cast<venc_scene_hist*>(a.alloc_zeroed(sizeof(venc_scene_hist)));
  if (h == nullptr) return nullptr;
  h->alloc = a;
  const int64_t area = static_cast<int64_t>(width) * height;
  h->deviation_threshold = 256;
  h->change_threshold = 2560;
  // The histogram samples one pixel in 64, so area / 256 is a quarter of the samples. For 720x576
  // that is 6480 samples, a minimum distance of 1620 and a starting average of 810.
  h->min_distance = area >> 8;
  h->average_distance = area >> 9;
  h->average_deviation = 256;
  return h;
}

void venc_scene_hist_free(venc_scene_hist* h) {
  if (h == nullptr) return;
  const venc_allocator a = h->alloc;
  a.free(h);
}

int32_t venc_scene_hist_push(venc_scene_hist* h, const venc_plane* luma) {
  if (h == nullptr) return 0;
  uint32_t* cur = h->bins[h->current];
  // Two histograms alternate. On the first push this one is all zero, so the distance is just the
  // number of samples with levels 10 to 245.
  const uint32_t* other = h->bins[h->current ^ 1];
  if (luma != nullptr) {
    std::memset(cur, 0, sizeof h->bins[0]);
    const venc_plane& y = *luma;
    const int32_t rows = y.height, cols = y.width;
    for (int32_t j = 0; j < rows; j += 8)
      for (int32_t i = 0; i < cols; i += 8) ++cur[y.data[static_cast<ptrdiff_t>(j) * y.stride + i]];
  } else {
    // A frame without its own pixels repeats the frame before: the same histogram.
    std::memcpy(cur, other, sizeof h->bins[0]);
  }
  int64_t distance = 0;
  for (int b = 10; b <= 245; ++b) distance += abs64(static_cast<int64_t>(cur[b]) - other[b]);

  const int64_t a = h->average_distance;
  // Relative deviation from the running average in 1/1024 units, so the threshold of 256 means 25
  // percent. The fallbacks for a zero average equal the thresholds, so a change from zero still
  // passes these tests.
  const int64_t e = a != 0 ? abs64(distance - a) * 1024 / a : (distance != a ? 256 : 0);
  const int64_t bdev = h->average_deviation;
  const int64_t g = bdev != 0 ? abs64(e - bdev) * 1024 / bdev : (e != bdev ? 2560 : 0);
  // All three tests must hold. With averages 810 and 256 and a distance of 3000, e is 2768 and g
  // is 10048; against a minimum of 1620 that is a change.
  const bool change = distance > h->min_distance && e >= h->deviation_threshold && g >= h->change_threshold;
  // The averages follow every frame, changes included, and are updated after the test so that a
  // frame is not judged against itself. In the example they become 1357 and 884.
  h->average_distance = (3 * a + distance) / 4;
  h->average_deviation = (3 * bdev + e) / 4;
  h->current ^= 1;
  return change ? 2 : 0;
}

// Works on the caller's own record, which must not be null. The flags are copied before the
// callback and the decision is read after it, so edits made there count. The third field is 0
// here, where the ring passes on the record's value.
venc_scene_decision venc_scene_pass_info(mpeg_v_frame_info* info) {
  info->result_flags = info->flags;
  if ((info->flags & SCENE_CHANGE) && info->type_request < 2) info->type_request = 2;
  if (info->result != nullptr) info->result(info);
  return {static_cast<int32_t>(info->type_request), static_cast<int32_t>(info->result_flags), 0};
}
