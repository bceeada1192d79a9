// The input ring: slot bookkeeping, loading with the colour conversion and padding, and the
// analysis of each new picture against the one before it.
#include "engine/ring.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dsp/csc.h"
#include "dsp/pixel_kernels.h"

namespace avcenc {
namespace {

// Converts each incoming frame into a slot's padded planes and, with analysis on, classes it
// against the frame put before it. Loading sets SLOT_LOADED, taking adds SLOT_TAKEN and release
// clears both. SLOT_ANALYSIS_REF holds back the newest analysed picture until the next put or a
// flush, because its samples are still needed and its class may still change. Put, lookup, take,
// release, flush and reset run under the ring's lock, held for a scope by this guard; create must
// come before them and destroy after them.
struct ring_lock {
  explicit ring_lock(CRITICAL_SECTION* c) : cs(c) { EnterCriticalSection(cs); }
  ~ring_lock() { LeaveCriticalSection(cs); }
  CRITICAL_SECTION* cs;
};

// The origin lies 2 * padding rows down and padding samples in: with padding 32 and stride 1984
// that is 64 * 1984 + 32 = 127008. It points into the slot's own store, so a copied slot would
// still point at the old one's samples. An empty geometry leaves the plane null.
void alloc_plane(avcenc_ring_slot* s, int k, const plane_geometry& g) {
  if (g.size <= 0) return;
  s->store[k].assign(static_cast<size_t>(g.total) + 64, 0);
  s->pitch[k] = g.stride;
  s->plane[k] = s->store[k].data() + static_cast<size_t>(2 * g.padding) * g.stride + g.padding;
}

// Analysis on field lines: 16x16 blocks of the even lines of 32-line bands, the outer blocks
// left out. Pictures of 5 macroblock rows or fewer are not analysed.
constexpr int32_t kMinAnalysedRows = 6;

// Length of the signed Exp-Golomb code of v: 0 takes 1 bit, -1 takes 3, and 3 maps to code 5,
// whose 5 + 1 = 6 is 3 bits wide, giving 2 * 3 - 1 = 5.
int32_t se_bits(int32_t v) {
  const uint32_t code = v > 0 ? 2u * static_cast<uint32_t>(v) - 1u : 2u * static_cast<uint32_t>(-v);
  return 2 * static_cast<int32_t>(std::bit_width(static_cast<uint64_t>(code) + 1)) - 1;
}

// The activity of a packed 16x16 block: the sum of absolute deviations from the means of its
// 4x4 sub-blocks.
int32_t block_activity(const avcenc_input_ring* ring, const uint8_t* b) {
  return (ring->activity ? ring->activity : avcenc_activity_plain)[0](b);
}

struct search_ctx {
  const uint8_t* ref;
  int32_t pitch;  // of the field lines (twice the plane's)
  int32_t x0, x1, y0, y1;
  avcenc_sub8_quarters_fn sad16;  // the 16x16 SAD of a packed block (its quarters unused)
};

int32_t sad_at(const uint8_t* blk, const search_ctx& c, int32_t bx, int32_t by, int32_t dx, int32_t dy) {
  const uint8_t* r = c.ref + static_cast<std::ptrdiff_t>(16 * by + dy) * c.pitch + 16 * bx + dx;
  uint16_t quarters[4];
  return c.sad16(blk, r, c.pitch, quarters);
}

// Motion cost of a whole-sample vector at QP 25 (lambda 4 per bit of the quarter-sample code).
int32_t mv_cost(int32_t dx, int32_t dy) { return 4 * (se_bits(4 * dx) + se_bits(4 * dy)); }

// Clamping comes before the comparison, so starts pushed onto the same edge are searched once.
// After (3, 0), a start at (5, 0) is dropped and one at (6, 0) is kept. The list must have room
// for one more entry.
void add_start(int32_t (*list)[2], int32_t* count, const search_ctx& c, int32_t x, int32_t y) {
  x = std::clamp(x, c.x0, c.x1);
  y = std::clamp(y, c.y0, c.y1);
  for (int32_t i = 0; i < *count; ++i)
    if (std::abs(list[i][0] - x) <= 2 && std::abs(list[i][1] - y) <= 2) return;
  list[*count][0] = x;
  list[*count][1] = y;
  ++*count;
}

}  // namespace

int32_t avcenc_ring_slot_count(int32_t b_frames, int32_t buffering, int32_t time_scale, int32_t num_units_in_tick,
                               bool analysis) {
  // The division rounds down: 2 B pictures, a buffering of 1 and 30000/1001 give 2 + 1 + 29
  // frames, and analysis adds one more for 33 slots.
  const int64_t buffered = num_units_in_tick > 0 ? static_cast<int64_t>(buffering) * time_scale / num_units_in_tick : 0;
  return static_cast<int32_t>(std::min<int64_t>(b_frames + 1 + buffered + (analysis ? 1 : 0), 4096));
}

void avcenc_ring_create(avcenc_input_ring* ring, int32_t slots, bool progressive, const plane_geometry* luma,
                        const plane_geometry* chroma, bool analysis, int32_t search_range) {
  // The lock must exist before the reset at the end of this function enters it.
  InitializeCriticalSection(&ring->lock);
  ring->luma = *luma;
  ring->chroma = *chroma;
  ring->width_mbs = luma->width / 16;
  ring->height_mbs = luma->height / 16;
  ring->progressive = progressive;
  ring->analysis = analysis;
  ring->search_range = std::max(1, search_range);
  ring->slots.assign(static_cast<size_t>(std::max(1, slots)), avcenc_ring_slot{});
  for (avcenc_ring_slot& s : ring->slots) {
    alloc_plane(&s, 0, *luma);
    alloc_plane(&s, 1, *chroma);
    alloc_plane(&s, 2, *chroma);
  }
  ring->weighted.assign(static_cast<size_t>(luma->total) + 64, 0);
  ring->vectors.assign(static_cast<size_t>(ring->width_mbs) * ring->height_mbs * 2, 0);
  avcenc_ring_reset(ring);
}

void avcenc_ring_destroy(avcenc_input_ring* ring) {
  ring->slots.clear();
  ring->weighted.clear();
  ring->vectors.clear();
  DeleteCriticalSection(&ring->lock);
}

// Frees every slot but keeps its sample storage, and display numbers start again at 0. Slot
// pointers obtained earlier no longer stand for queued frames.
void avcenc_ring_reset(avcenc_input_ring* ring) {
  ring_lock l(&ring->lock);
  for (avcenc_ring_slot& s : ring->slots) s.state = 0;
  ring->analysed = 0;
  ring->put = 0;
  ring->previous = nullptr;
  ring->walk = 0;
}

void avcenc_plane_mean_dev(const uint8_t* plane, int32_t pitch, int32_t width, int32_t height, int32_t step,
                           int32_t* mean, int32_t* deviation) {
  int64_t sum = 0, n = 0;
  step = std::max(1, step);
  for (int32_t y = 0; y < height; y += step) {
    const uint8_t* r = plane + static_cast<std::ptrdiff_t>(y) * pitch;
    for (int32_t x = 0; x < width; ++x) sum += r[x];
    n += width;
  }
  if (n == 0) {
    *mean = *deviation = 0;
    return;
  }
  // Adding n / 2 rounds to nearest. The deviation needs this mean first, hence the second pass
  // over the same lines.
  const int32_t m = static_cast<int32_t>((sum + n / 2) / n);
  int64_t dev = 0;
  for (int32_t y = 0; y < height; y += step) {
    const uint8_t* r = plane + static_cast<std::ptrdiff_t>(y) * pitch;
    for (int32_t x = 0; x < width; ++x) dev += std::abs(r[x] - m);
  }
  *mean = m;
  *deviation = static_cast<int32_t>((dev + n / 2) / n);
}

void avcenc_weight_estimate(int32_t prev_mean, int32_t prev_dev, int32_t mean, int32_t dev, int32_t* weight,
                            int32_t* offset) {
  // 32 stands for a gain of 1. Going from mean 100, deviation 20 to mean 60, deviation 10 gives
  // (10 + 320) / 20 = 16, then an offset of (1920 - 1600) / 32 = 10. A flat previous picture keeps
  // 32, and the offset carries the whole change of mean.
  const int32_t w = prev_dev != 0 ? (prev_dev / 2 + 32 * dev) / prev_dev : 32;
  const double o = (32.0 * mean - static_cast<double>(w) * prev_mean) / 32.0;
  // Halves round away from zero in both directions: 2.5 becomes 3 and -2.5 becomes -3.
  const int32_t oi = static_cast<int32_t>(o < 0 ? -std::floor(-o + 0.5) : std::floor(o + 0.5));
  *weight = std::clamp(w, -64, 127);
  *offset = std::clamp(oi, -128, 127);
}

void avcenc_pad_samples(uint8_t* origin, int32_t pitch, int32_t width, int32_t height, int32_t pad_x, int32_t pad_y,
                        int32_t pad_top) {
  if (width <= 0 || height <= 0) return;
  if (pad_top < 0) pad_top = pad_y;
  const int32_t full = pitch;  // the padded row: pad_x samples each side of the allocated width
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* r = origin + static_cast<std::ptrdiff_t>(y) * pitch;
    std::memset(r - pad_x, r[0], static_cast<size_t>(pad_x));
    // The right side is filled up to the end of the pitch, so a narrow picture also covers the
    // unused coded columns. The pitch must be at least pad_x + width.
    std::memset(r + width, r[width - 1], static_cast<size_t>(full - pad_x - width));
  }
  // These rows already have their side padding, so copying them whole fills the corners too. The
  // side pass must therefore come first.
  const uint8_t* top = origin - pad_x;
  const uint8_t* bottom = origin + static_cast<std::ptrdiff_t>(height - 1) * pitch - pad_x;
  for (int32_t y = 1; y <= pad_top; ++y)
    std::memcpy(origin - static_cast<std::ptrdiff_t>(y) * pitch - pad_x, top, static_cast<size_t>(full));
  for (int32_t y = height; y < height + pad_y; ++y)
    std::memcpy(origin + static_cast<std::ptrdiff_t>(y) * pitch - pad_x, bottom, static_cast<size_t>(full));
}

namespace {

void load(avcenc_input_ring* ring, avcenc_ring_slot* s, const input_frame* f) {
  s->side_size = 0;
  s->side_kind = 0;
  if (f->frame_user_data && f->frame_user_data->data && f->frame_user_data->size > 0) {
    // The side-data area holds kSideDataMax bytes: longer user data is cut there.
    s->side_size = std::min<uint32_t>(static_cast<uint32_t>(f->frame_user_data->size), kSideDataMax);
    s->side_kind = f->frame_user_data->kind;
    std::memcpy(s->side_data, f->frame_user_data->data, s->side_size);
  }
  // A frame larger than the coded size is cropped to it; a smaller one is extended by the padding
  // below.
  const int32_t width = std::clamp(f->width, 0, ring->luma.width);
  const int32_t height = std::clamp(f->height, 0, ring->luma.height);
  avcenc_csc_job job{s->plane[0], s->plane[1], s->plane[2], f->data, ring->luma.width, ring->luma.height,
                     s->pitch[0], s->pitch[1], width, height, f->line_size, ring->progressive ? 1 : 0};
  // Without chroma planes (monochrome) the luma alone is converted.
  const int32_t target = ring->chroma.size > 0 ? CSC_TARGET_420 : CSC_TARGET_LUMA;
  if (const avcenc_csc_entry e = avcenc_csc_cell(target, f->colour); e && f->data) e(&job);
  // Pad from the visible picture: the coded area past it repeats the last column and row.
  // Above the picture only the margin; below it the margin and the rows a smaller frame left.
  avcenc_pad_samples(s->plane[0], s->pitch[0], std::max(1, width), std::max(1, height), ring->luma.padding,
                     2 * ring->luma.padding + ring->luma.height - std::max(1, height), 2 * ring->luma.padding);
  // Chroma is half the luma size, but at least one sample so that there is an edge to repeat. With
  // 544 coded rows, padding 16 and 540 visible rows, 32 + 544 - 540 = 36 rows are filled below.
  if (ring->chroma.size > 0)
    for (int k = 1; k < 3; ++k)
      avcenc_pad_samples(s->plane[k], s->pitch[k], std::max(1, width / 2), std::max(1, height / 2), ring->chroma.padding,
                         2 * ring->chroma.padding + ring->chroma.height - std::max(1, height / 2), 2 * ring->chroma.padding);
  s->state = SLOT_LOADED;
  // The caller raises `put` only after loading, so the first frame gets display number 0.
  s->display = ring->put;
  std::memset(s->costs, 0, sizeof s->costs);
  s->cls = f->chapter == kChapterFrame ? CLASS_CHAPTER : 0;
  s->pic_struct = 0;
  s->chapter_distance = f->chapter_distance;
  s->field_counter = f->field_counter;
  s->preview = f->preview;
  s->start_time = -1;
  s->duration = 0;
  s->time_size = 0;
  if (f->time) {
    s->time = *f->time;
    s->time_size = f->time_size;
  }
  // Neutral weight and offset, which stay in place when there is no earlier picture or no
  // analysis.
  s->weight = 32;
  s->offset = 0;
}

// Intra totals only (the first picture): its activity sum as the intra total and both minima.
void intra_cost(const avcenc_input_ring* ring, avcenc_ring_slot* s) {
  std::memset(s->costs, 0, sizeof s->costs);
  if (ring->height_mbs < kMinAnalysedRows) return;
  alignas(16) uint8_t blk[256];
  int64_t total = 0;
  const int32_t pitch2 = 2 * s->pitch[0];
  // A height of 68 macroblocks has 34 bands, of which 1 to 32 are used. Six rows is the smallest
  // height that leaves one band.
  for (int32_t by = 1; by <= ring->height_mbs / 2 - 2; ++by)
    for (int32_t bx = 1; bx <= ring->width_mbs - 2; ++bx) {
      const uint8_t* p = s->plane[0] + static_cast<std::ptrdiff_t>(32 * by) * s->pitch[0] + 16 * bx;
      for (int y = 0; y < 16; ++y) std::memcpy(blk + 16 * y, p + static_cast<std::ptrdiff_t>(y) * pitch2, 16);
      total += block_activity(ring, blk);
    }
  const int32_t t = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
  // The two inter costs stay 0, since there is no earlier picture to search.
  s->costs[COST_INTRA] = t;
  s->costs[COST_MIN] = t;
  s->costs[COST_MIN_WEIGHTED] = t;
}

int32_t block_cost(avcenc_input_ring* ring, const uint8_t* blk, const uint8_t* ref, int32_t ref_pitch, int32_t bx,
                   int32_t by, bool first_col, bool first_band) {
  const plane_geometry& g = ring->luma;
  // Heights here are in field lines, so the vertical range is half the horizontal one to cover the
  // same distance in the frame.
  const int32_t p = g.padding / 2, height = g.height / 2, R = ring->search_range, R2 = std::max(1, R / 2);
  // The block may reach into the padding but stays 3 samples short of the p-sample margin. With p
  // 16 and bx 1, the left limit is 3 - 16 - 16 = -29, which a range of 16 tightens to -16.
  search_ctx c{ref,
               2 * ref_pitch,
               std::max(3 - 16 * bx - p, -R),
               std::min(p + g.width - 16 * bx - 19, R),
               std::max(3 - 16 * by - p, -R2),
               std::min(p + height - 16 * by - 19, R2),
               (ring->sub8 ? *ring->sub8 : avcenc_sub8_plain()).whole};
  // An empty window shrinks to one position, because std::clamp needs its low bound not to exceed
  // its high one.
  if (c.x1 < c.x0) c.x1 = c.x0;
  if (c.y1 < c.y0) c.y1 = c.y0;
  int16_t* v = ring->vectors.data() + 2 * (static_cast<size_t>(by) * ring->width_mbs + bx);
  int32_t starts[4][2];
  int32_t n = 0;
  // Starts come from the left, upper and upper-left blocks already searched in this pass. Blocks
  // outside the analysed area have no vector, so fixed small vectors stand in for them.
  add_start(starts, &n, c, first_col ? 3 : v[-2], first_col ? 0 : v[-1]);
  const int16_t* up = v - 2 * ring->width_mbs;
  add_start(starts, &n, c, first_band ? 0 : up[0], first_band ? 3 : up[1]);
  if (first_col || first_band) add_start(starts, &n, c, 0, -3);
  else add_start(starts, &n, c, up[-2], up[-1]);
  add_start(starts, &n, c, 0, 0);
  int32_t best = INT32_MAX, bxv = 0, byv = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t cost = sad_at(blk, c, bx, by, starts[i][0], starts[i][1]) + mv_cost(starts[i][0], starts[i][1]);
    if (cost < best) best = cost, bxv = starts[i][0], byv = starts[i][1];
  }
  // Diamond steps of 4, 2 and 1 samples from the best start.
  for (int32_t step = 4; step >= 1; step /= 2)
    for (int32_t it = 0; it < 16; ++it) {
      static constexpr int32_t kDir[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      bool moved = false;
      // A better point becomes the centre at once, so the remaining directions are tried from
      // there. Each step size gets at most 16 rounds and ends early when no direction helps.
      for (const auto& d : kDir) {
        const int32_t x = bxv + step * d[0], y = byv + step * d[1];
        if (x < c.x0 || x > c.x1 || y < c.y0 || y > c.y1) continue;
        const int32_t cost = sad_at(blk, c, bx, by, x, y) + mv_cost(x, y);
        if (cost < best) best = cost, bxv = x, byv = y, moved = true;
      }
      if (!moved) break;
    }
  // Kept as a start for the blocks to the right and below. When a weighted search follows the
  // plain one, it overwrites this vector, so both searches of later blocks start from the weighted
  // result.
  v[0] = static_cast<int16_t>(bxv);
  v[1] = static_cast<int16_t>(byv);
  // The cost is lowered by 256 but never below 1: 1000 becomes 744 and 200 becomes 1.
  return std::max(best - 256, 1);
}

// Inter totals against the previous picture (`ref1`) and its weighted copy (`ref2`, or the
// same plane); answers the class of the picture.
int32_t inter_cost(avcenc_input_ring* ring, avcenc_ring_slot* s, const uint8_t* ref1, const uint8_t* ref2, int32_t ref_pitch) {
  // A picture too low to analyse keeps these values and comes out as CLASS_NORMAL: 1 < 0 fails,
  // and 1 < 1 * 24 / 16 fails because the division gives 1.
  int64_t t[5] = {1, 1, 1, 0, 0};
  if (ring->height_mbs >= kMinAnalysedRows) {
    alignas(16) uint8_t blk[256];
    const int32_t pitch2 = 2 * s->pitch[0];
    const int32_t last_band = ring->height_mbs / 2 - 2;
    for (int32_t by = 1; by <= last_band; ++by)
      for (int32_t bx = 1; bx <= ring->width_mbs - 2; ++bx) {
        const uint8_t* p = s->plane[0] + static_cast<std::ptrdiff_t>(32 * by) * s->pitch[0] + 16 * bx;
        for (int y = 0; y < 16; ++y) std::memcpy(blk + 16 * y, p + static_cast<std::ptrdiff_t>(y) * pitch2, 16);
        const int32_t a = block_activity(ring, blk);
        const int32_t c1 = block_cost(ring, blk, ref1, ref_pitch, bx, by, bx == 1, by == 1);
        const int32_t c2 = ref2 != ref1 ? block_cost(ring, blk, ref2, ref_pitch, bx, by, bx == 1, by == 1) : c1;
        // Intra is charged 512 here but 1024 inside the minima. A block with activity 500 and
        // inter cost 2000 adds 1012 to the intra total and 1524 to the minimum, which speaks for a
        // scene change; an inter cost of 900 would add 900 and speak against it.
        t[COST_INTRA] += a + 512;
        t[COST_INTER] += c1;
        t[COST_INTER_WEIGHTED] += c2;
        t[COST_MIN] += std::min(c1, a + 1024);
        t[COST_MIN_WEIGHTED] += std::min(c2, a + 1024);
      }
  }
  for (int k = 0; k < 5; ++k) s->costs[k] = static_cast<int32_t>(std::min<int64_t>(t[k], INT32_MAX));
  // The strongest finding is tested first. Past the scene test, intra below 1.5 times the cheaper
  // inter total is borderline: 1400 against 1000 qualifies, 1500 does not.
  if (t[COST_INTRA] < t[COST_MIN] && t[COST_INTRA] < t[COST_MIN_WEIGHTED]) return CLASS_SCENE;
  if (t[COST_INTRA] < std::min(t[COST_INTER], t[COST_INTER_WEIGHTED]) * 24 / 16) return CLASS_BORDERLINE;
  if (t[COST_INTER_WEIGHTED] < t[COST_INTER]) return CLASS_WEIGHTED;
  return CLASS_NORMAL;
}

// Must run after load and under the ring's lock, since it reads the new planes and may still
// change the previous slot's class.
void analyse(avcenc_input_ring* ring, avcenc_ring_slot* s) {
  const int32_t w = ring->luma.width, h = ring->luma.height;
  avcenc_plane_mean_dev(s->plane[0], s->pitch[0], w, h, 4, &s->mean, &s->deviation);
  avcenc_ring_slot* p = ring->previous;
  int32_t b = CLASS_NORMAL;
  if (p) {
    avcenc_weight_estimate(p->mean, p->deviation, s->mean, s->deviation, &s->weight, &s->offset);
    const uint8_t* ref2 = p->plane[0];
    // With a neutral estimate ref2 stays the same pointer as the plain reference, and inter_cost
    // then skips the second search.
    if (s->weight != 32 || s->offset != 0) {
      // P's whole padded luma plane, weighted with rounding 16 and denominator 32.
      const plane_geometry& g = ring->luma;
      // The copy starts at the store's beginning, padding included, because the search may read
      // outside the picture.
      const uint8_t* src = p->store[0].data();
      uint8_t* dst = ring->weighted.data();
      for (int32_t y = 0; y < g.height + 4 * g.padding; ++y)
        avcenc_weight_row_plain(src + static_cast<size_t>(y) * g.stride, dst + static_cast<size_t>(y) * g.stride, s->weight,
                                s->offset, 16, 5, g.stride);
      ref2 = dst + static_cast<size_t>(2 * g.padding) * g.stride + g.padding;
    }
    // The previous picture becomes available to the planner here, but the lock is still held, so
    // its class is final before it can be looked up.
    p->state &= ~SLOT_ANALYSIS_REF;
    b = inter_cost(ring, s, p->plane[0], ref2, s->pitch[0]);
    if (b == CLASS_SCENE) {
      const int64_t m = std::min(s->costs[COST_MIN], s->costs[COST_MIN_WEIGHTED]);
      const int64_t v = std::min(p->costs[COST_MIN], p->costs[COST_MIN_WEIGHTED]);
      // A scene right after a borderline picture is downgraded when their minimum costs differ by
      // less than an eighth: 1050 against 1000 gives 400 < 1000. Otherwise, two scenes in a row
      // mark the earlier one as CLASS_SCENE_BEFORE_SCENE.
      if (p->cls == CLASS_BORDERLINE && 8 * std::llabs(m - v) < v) b = CLASS_BORDERLINE;
      else if (p->cls == CLASS_SCENE) p->cls = CLASS_SCENE_BEFORE_SCENE;
    }
  } else {
    intra_cost(ring, s);
  }
  s->state |= SLOT_ANALYSIS_REF;
  ring->previous = s;
  // A chapter class set while loading outranks the result of the analysis.
  if (s->cls != CLASS_CHAPTER) s->cls = b;
}

}  // namespace

int32_t avcenc_ring_put(avcenc_input_ring* ring, const input_frame* frame) {
  ring_lock l(&ring->lock);
  const size_t n = ring->slots.size();
  for (size_t i = 0; i < n; ++i) {
    // The search starts after the slot filled last and wraps round, so slots are reused in turn.
    avcenc_ring_slot* s = &ring->slots[(ring->walk + i) % n];
    // All three bits must be clear. A released slot that is still the analysis reference stays
    // blocked, because the next frame is compared with its samples.
    if (s->state & (SLOT_LOADED | SLOT_TAKEN | SLOT_ANALYSIS_REF)) continue;
    ring->walk = (ring->walk + i + 1) % n;
    load(ring, s, frame);
    ++ring->put;
    if (ring->analysis) analyse(ring, s);
    ++ring->analysed;
    return 1;
  }
  return 0;
}

// Slot order is not display order, so all slots are scanned. The result is not marked: until it is
// taken, another call can return the same slot.
avcenc_ring_slot* avcenc_ring_next_display(avcenc_input_ring* ring) {
  ring_lock l(&ring->lock);
  avcenc_ring_slot* best = nullptr;
  for (avcenc_ring_slot& s : ring->slots)
    if ((s.state & SLOT_LOADED) && !(s.state & (SLOT_TAKEN | SLOT_ANALYSIS_REF)) && (!best || s.display < best->display))
      best = &s;
  return best;
}

void avcenc_ring_take(avcenc_input_ring* ring, avcenc_ring_slot* slot) {
  ring_lock l(&ring->lock);
  slot->state |= SLOT_TAKEN;
}

void avcenc_ring_release(avcenc_input_ring* ring, avcenc_ring_slot* slot) {
  ring_lock l(&ring->lock);
  // The analysis bit is left alone, so releasing a slot does not free samples the next comparison
  // needs.
  slot->state &= ~(SLOT_LOADED | SLOT_TAKEN);
}

void avcenc_ring_flush(avcenc_input_ring* ring) {
  ring_lock l(&ring->lock);
  if (!ring->analysis) return;
  for (avcenc_ring_slot& s : ring->slots) s.state &= ~SLOT_ANALYSIS_REF;
  // A frame put after the flush has no predecessor and gets intra costs only, like the first
  // picture.
  ring->previous = nullptr;
}

}  // namespace avcenc
