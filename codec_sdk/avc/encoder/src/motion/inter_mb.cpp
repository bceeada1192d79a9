// Inter macroblocks of P and B pictures: the skip or direct motion, then 16x16, 16x8, 8x16 and
// 8x8 partitions searched over every reference of each list (B: the better list or both); each
// prediction coded with the allowed transforms and weighed with intra by mode lambda times bits
// plus 16 times the squared error.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "avc_tables.h"
#include "motion/cost_tables.h"
#include "motion/mb_cost.h"
#include "motion/motion.h"
#include "settings/config.h"

namespace avcenc {

avcenc_mv avcenc_mv_predict_partition(avcenc_mv_neighbour a, avcenc_mv_neighbour b, avcenc_mv_neighbour c,
                                      avcenc_mv_neighbour d, int32_t shape, int32_t part, int32_t ref) {
  if (shape == 1) {
    if (part == 0 && b.available && b.ref == ref) return b.mv;
    if (part == 1 && a.available && a.ref == ref) return a.mv;
  } else if (shape == 2) {
    const avcenc_mv_neighbour cc = c.available ? c : d;
    if (part == 0 && a.available && a.ref == ref) return a.mv;
    if (part == 1 && cc.available && cc.ref == ref) return cc.mv;
  }
  return avcenc_mv_predict16(a, b, c, d, ref);
}

void avcenc_inter_switches(const avcenc_config* c, avcenc_inter_picture* p) {
  p->partitions = c->SubBlockMode > 0;
  p->subpel_mode = c->EnableME ? std::clamp(c->SubPelMode, 0, 2) : 0;
  p->out_of_picture = c->OutOfPicMVs != 0;
  p->fast_mrme = c->FastMRME != 0;
  p->me_mode = c->EnableME ? 2 : 0;
  p->range = std::clamp(c->SearchRange, 1, 1024);
  const bool intra_picture = p->base.slice_type == 2;
  const int32_t kinds[4] = {intra_picture ? c->EnableIntra_16x16 : c->EnableInter_16x16,
                            intra_picture ? c->EnableIntra_8x8 : c->EnableInter_8x8,
                            intra_picture ? c->EnableIntra_4x4 : c->EnableInter_4x4,
                            intra_picture ? c->EnableIntra_PCM : c->EnableInter_PCM};
  p->base.intra_kinds = 0;
  for (int k = 0; k < 4; ++k)
    if (kinds[k]) p->base.intra_kinds |= AVCENC_INTRA_ENABLE_16X16 << k;
  p->intra = (p->base.intra_kinds & (AVCENC_INTRA_ENABLE_16X16 | AVCENC_INTRA_ENABLE_8X8 | AVCENC_INTRA_ENABLE_4X4)) != 0;
  p->transform_type = std::clamp(c->TransformType, 0, 2);
  p->insane_rdo = c->InsaneRDO != 0;
  p->hadamard = c->HadamardTransform != 0;
  p->fast_inter = c->FastInterDecision != 0;
  p->fast_intra = c->FastIntraDecision != 0;
  p->grain_strength = std::clamp(c->FGOStrength, 0, 100);
  p->fast_sbme = c->FastSBME != 0 && c->SubBlockMode > 0;
  p->base.black_level = c->BlackLevel;
  p->b_frames = c->BFramesCount > 0;
  // The intra decision weighs its kinds with this picture's bit estimate and mode lambda.
  p->base.rd.estimate_bits = avcenc_mb_estimate_bits;
  for (int32_t qp = 0; qp < 52; ++qp)
    p->base.rd.lambda[qp] = avcenc_mode_lambda_scaled(qp, p->b_frames, p->base.slice_type, c->MaxIntraPeriod);
  p->base.rd.ssd = p->ssd;
}

int32_t avcenc_inter_refs(const avcenc_inter_picture* p, int32_t list) {
  if (p->list_size[list] > 0) return p->list_size[list];
  return list == 0 && p->ref[0] ? 1 : 0;
}

namespace {

int ue_bits(uint32_t v) {
  int bits = 0;
  for (uint32_t x = v + 1; x > 1; x >>= 1) ++bits;
  return 2 * bits + 1;
}
int ref_bits(int ref, int refs) { return refs <= 1 ? 0 : refs == 2 ? 1 : ue_bits(static_cast<uint32_t>(ref)); }
int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }
uint8_t clip_pixel(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

const avcenc_ref_plane* plane_of(const avcenc_inter_picture* p, int list, int ref, int comp) {
  return p->list_size[list] > 0 ? p->list[list][ref]->plane[comp] : p->ref[comp];
}

constexpr avcenc_mb_motion kUnused{0, 0, -1, 0};

struct mb_state {
  const avcenc_inter_picture* p = nullptr;
  const avcenc_coded_mb* all = nullptr;
  int index = 0, mx = 0, my = 0;
  int refs[2] = {};
  int lists = 1;
  int32_t lambda = 0;
  avcenc_mb_motion cur[2][4];  // the macroblock's motion so far by 8x8 block
  bool decided[4] = {};
  const avcenc_cost_kernels* metric = nullptr;  // SATD with HadamardTransform, else SAD
  // FastSBME: the 16x16 searches' lowest SAD of each quarter and of the whole block, by list.
  // (Filled by the searches, which see the state as constant otherwise.)
  mutable uint16_t quarter_best[2][4] = {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}};
  mutable int32_t lowest16[2] = {INT32_MAX, INT32_MAX};
  // The integer search's start vectors (whole samples) by list and reference 0..3, with the
  // count of reference 0 that all carry; the smallest cost the starts came with; the window;
  // the early-exit thresholds of 16x16, 16x8 and 8x16, and 8x8.
  avcenc_mv starts[2][4][8] = {};
  int start_count[2] = {1, 1};
  int32_t neighbour_cost = 0x0FFFFFFF;
  int32_t window[4] = {};
  int32_t thresholds[3] = {};
  // The 16x16 searches' sub-block bests by list (quarters, left and right halves, top and
  // bottom halves) and the references that gave them (-1: none yet).
  uint16_t sub_best[2][8];
  int8_t sub_ref[2][8];
  // The cheapest motion cost seen (M*) and the 16x16 result of each list with its cost.
  int32_t motion_cost = 0x0FFFFFFF;
  avcenc_mv best16[2] = {};
  int32_t best16_cost[2] = {0x0FFFFFFF, 0x0FFFFFFF};
  alignas(16) uint8_t src16[256];
  alignas(16) uint8_t csrc[2][64];
  // The neighbours outside the macroblock by list, which its decision leaves as they are: the
  // lower blocks above it (8x8 columns -1..2) and the left macroblock's right blocks (rows 0, 1).
  avcenc_mv_neighbour outside_up[2][4];
  avcenc_mv_neighbour outside_left[2][2];
};

void reset_motion(mb_state* m) {
  for (auto& list : m->cur)
    for (auto& b : list) b = kUnused;
  std::fill(std::begin(m->decided), std::end(m->decided), false);
}

// Block `b` of a neighbour handed in by the pair decision (intra blocks carry reference -1).
avcenc_mv_neighbour given_block(const avcenc_coded_mb* o, int list, int b) {
  avcenc_mv_neighbour n;
  if (!o) return n;
  n.available = true;
  n.ref = o->rec.motion[list][b].ref;
  if (n.ref >= 0) n.mv = avcenc_mv{o->rec.motion[list][b].x, o->rec.motion[list][b].y};
  return n;
}

// The neighbour of list `list` at 8x8 block (bx, by) relative to the macroblock (-1..2, -1..1):
// a block of the macroblock itself once decided, else of the left, upper-left, upper or
// upper-right macroblock when it is in the picture and the slice (blocks to the right are not
// coded yet).
avcenc_mv_neighbour nb8(const mb_state& m, int list, int bx, int by) {
  avcenc_mv_neighbour n;
  if (bx >= 0 && bx < 2 && by >= 0) {
    const int b = 2 * by + bx;
    if (!m.decided[b]) return n;
    n.available = true;
    n.ref = m.cur[list][b].ref;
    if (n.ref >= 0) n.mv = avcenc_mv{m.cur[list][b].x, m.cur[list][b].y};
    return n;
  }
  if (by >= 0) return n;  // the macroblock to the right
  const avcenc_intra_picture& base = m.p->base;
  if (const avcenc_mb_neighbours* g = base.given) {
    const avcenc_coded_mb* o = bx < 0 ? g->up_left : bx >= 2 ? g->up_right : g->up;
    return given_block(o, list, 2 + (bx & 1));
  }
  if (bx >= 2 && base.mbaff && !base.field && (m.my & 1)) return n;  // a frame pair's bottom: not coded yet
  const int w = base.width_mbs;
  const int x = m.mx + (bx < 0 ? -1 : bx >= 2 ? 1 : 0), y = m.my - 1;
  if (x < 0 || x >= w || y < 0) return n;
  const int other = y * w + x;
  if (base.slice_of && base.slice_of[other] != base.slice_of[m.index]) return n;
  n.available = true;
  const avcenc_mb_record& r = m.all[other].rec;
  if (r.flags & AVCENC_MB_INTRA) return n;
  const int b = 2 + (bx & 1);  // lower row of the macroblock above
  n.ref = r.motion[list][b].ref;
  if (n.ref >= 0) n.mv = avcenc_mv{r.motion[list][b].x, r.motion[list][b].y};
  return n;
}
// The left macroblock's blocks (bx -1, by 0..1) come through the same rule.
avcenc_mv_neighbour nb_left(const mb_state& m, int list, int by) {
  avcenc_mv_neighbour n;
  const avcenc_intra_picture& base = m.p->base;
  if (base.given) return given_block(base.given->left, list, 2 * by + 1);
  if (m.mx == 0) return n;
  const int other = m.index - 1;
  if (base.slice_of && base.slice_of[other] != base.slice_of[m.index]) return n;
  n.available = true;
  const avcenc_mb_record& r = m.all[other].rec;
  if (r.flags & AVCENC_MB_INTRA) return n;
  const int b = 2 * by + 1;
  n.ref = r.motion[list][b].ref;
  if (n.ref >= 0) n.mv = avcenc_mv{r.motion[list][b].x, r.motion[list][b].y};
  return n;
}
avcenc_mv_neighbour neighbour(const mb_state& m, int list, int bx, int by) {
  if (by < 0) return m.outside_up[list][bx + 1];
  if (bx < 0) return m.outside_left[list][by];
  return nb8(m, list, bx, by);
}
// Fills the state's outside neighbours of the lists the picture uses (once per macroblock).
void outside_neighbours(mb_state* m) {
  for (int list = 0; list < m->lists; ++list) {
    for (int bx = -1; bx <= 2; ++bx) m->outside_up[list][bx + 1] = nb8(*m, list, bx, -1);
    for (int by = 0; by < 2; ++by) m->outside_left[list][by] = nb_left(*m, list, by);
  }
}
// The above-left neighbour of a partition whose corner is block (bx + 1, by + 1): beside a lower
// partition it holds the sample left of row 7, which in a mixed MBAFF frame can lie in another
// macroblock of the left pair than the sample left of row 0.
avcenc_mv_neighbour diagonal(const mb_state& m, int list, int bx, int by) {
  if (m.p->base.given && bx < 0 && by == 0) return given_block(m.p->base.given->left, list, 0);
  return neighbour(m, list, bx, by);
}

struct part_rect {
  int bx, by, w8, h8;
};
part_rect rect_of(int shape, int part) {
  switch (shape) {
    case 0: return {0, 0, 2, 2};
    case 1: return {0, part, 2, 1};
    case 2: return {part, 0, 1, 2};
    default: return {part & 1, part >> 1, 1, 1};
  }
}
int parts_of(int shape) { return shape == 0 ? 1 : shape == 3 ? 4 : 2; }
// The 8x8 blocks of `r` as bits (block b = 2 * row + column at bit b).
unsigned blocks_of(const part_rect& r) {
  const unsigned row = r.w8 == 2 ? 3u : 1u << r.bx;
  return (r.h8 == 2 ? row | row << 2 : row) << (2 * r.by);
}

// The neighbours A, B, C and D of a partition's vector prediction, which every reference index
// shares.
struct part_neighbours {
  avcenc_mv_neighbour a, b, c, d;
};
part_neighbours neighbours_of(const mb_state& m, int list, int shape, int part) {
  const part_rect r = rect_of(shape, part);
  return {neighbour(m, list, r.bx - 1, r.by), neighbour(m, list, r.bx, r.by - 1), neighbour(m, list, r.bx + r.w8, r.by - 1),
          diagonal(m, list, r.bx - 1, r.by - 1)};
}
avcenc_mv predict_mv(const part_neighbours& n, int ref, int shape, int part) {
  return avcenc_mv_predict_partition(n.a, n.b, n.c, n.d, shape, part, ref);
}
avcenc_mv predict_mv(const mb_state& m, int list, int ref, int shape, int part) {
  return predict_mv(neighbours_of(m, list, shape, part), ref, shape, part);
}

// ---- Prediction ----

void implicit_weights(const avcenc_inter_picture* p, int r0, int r1, int* w0, int* w1) {
  *w0 = *w1 = 32;
  if (p->list_size[0] <= r0 || p->list_size[1] <= r1) return;
  const avcenc_ref_frame* f0 = p->list[0][r0];
  const avcenc_ref_frame* f1 = p->list[1][r1];
  const int tb = clip3(-128, 127, p->poc - f0->poc), td = clip3(-128, 127, f1->poc - f0->poc);
  if (td == 0 || f0->long_term || f1->long_term) return;
  const int tx = (16384 + std::abs(td / 2)) / td;
  const int dsf = clip3(-1024, 1023, (tb * tx + 32) >> 6);
  if ((dsf >> 2) < -64 || (dsf >> 2) > 128) return;
  *w0 = 64 - (dsf >> 2);
  *w1 = dsf >> 2;
}

// Whether list `list`'s reference `ref` leaves component `comp` as predicted under the
// picture's weighting: no explicit weights, or a weight of 2^logWD without an offset (the
// rounded product is then the sample itself, and two such lists give the rounded average).
bool unweighted(const avcenc_inter_picture* p, int list, int ref, int comp) {
  if (p->weighted != 1) return true;
  const int logwd = comp ? p->chroma_log2_denom : p->luma_log2_denom;
  const avcenc_ref_weights& wt = p->weights[list][ref];
  return logwd >= 0 && logwd <= 7 && wt.weight[comp] == 1 << logwd && wt.offset[comp] == 0;
}

// Combines the list predictions `l0`, `l1` (w x h, `pitch`) of one component into `dst` by the
// picture's weighting: the rounded average, explicit weights or implicit weights.
void combine(const avcenc_inter_picture* p, const avcenc_mb_motion mo[2], int comp, const uint8_t* l0, const uint8_t* l1,
             int pitch, uint8_t* dst, int dst_pitch, int w, int h) {
  const bool both = mo[0].ref >= 0 && mo[1].ref >= 0;
  const int only = mo[0].ref >= 0 ? 0 : 1;
  const uint8_t* one = only ? l1 : l0;
  if (!both) {
    if (unweighted(p, only, mo[only].ref, comp)) {
      for (int y = 0; y < h; ++y) std::memcpy(dst + y * dst_pitch, one + y * pitch, static_cast<size_t>(w));
      return;
    }
    const avcenc_ref_weights& wt = p->weights[only][mo[only].ref];
    const int logwd = comp ? p->chroma_log2_denom : p->luma_log2_denom;
    const int weight = wt.weight[comp], offset = wt.offset[comp];
    if (p->weight_block && logwd >= 0 && logwd <= 7) {
      // The standard's one-list weighting in place over a copy.
      for (int y = 0; y < h; ++y) std::memcpy(dst + y * dst_pitch, one + y * pitch, static_cast<size_t>(w));
      p->weight_block->w[w >= 16 ? 2 : w >= 8 ? 1 : 0](dst, h, dst_pitch, weight, offset, logwd >= 1 ? 1 << (logwd - 1) : 0,
                                                        logwd);
      return;
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int v = one[y * pitch + x] * weight;
        dst[y * dst_pitch + x] = clip_pixel((logwd >= 1 ? (v + (1 << (logwd - 1))) >> logwd : v) + offset);
      }
    return;
  }
  if (p->weighted != 2 && p->pixel && unweighted(p, 0, mo[0].ref, comp) && unweighted(p, 1, mo[1].ref, comp)) {
    // The default bi-prediction, the rounded average of the two.
    p->pixel->w[w >= 16 ? 2 : w >= 8 ? 1 : 0].average(dst, l0, l1, dst_pitch, pitch, h);
    return;
  }
  int w0 = 1, w1 = 1, logwd = 0, offset = 0;
  if (p->weighted == 2) {
    implicit_weights(p, mo[0].ref, mo[1].ref, &w0, &w1);
    logwd = 5;
  } else if (p->weighted == 1) {
    const avcenc_ref_weights& a = p->weights[0][mo[0].ref];
    const avcenc_ref_weights& b = p->weights[1][mo[1].ref];
    w0 = a.weight[comp];
    w1 = b.weight[comp];
    logwd = comp ? p->chroma_log2_denom : p->luma_log2_denom;
    offset = (a.offset[comp] + b.offset[comp] + 1) >> 1;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int a = l0[y * pitch + x], b = l1[y * pitch + x];
      dst[y * dst_pitch + x] = p->weighted == 0 ? static_cast<uint8_t>((a + b + 1) >> 1)
                                                : clip_pixel(((a * w0 + b * w1 + (1 << logwd)) >> (logwd + 1)) + offset);
    }
}

// The prediction of the w8 x h8 blocks of 8x8 at block (bx, by) that share motion `mo` (both
// lists) into the macroblock's luma (pitch 16) and chroma (pitch 8) buffers. Interpolation
// and weighting work sample by sample, so a block predicted whole is the same as its 8x8
// blocks predicted one by one.
void predict_rect(const mb_state& m, const avcenc_mb_motion mo[2], int bx, int by, int w8, int h8, uint8_t* pred16,
                  uint8_t (*cpred)[64], bool with_chroma = true) {
  const avcenc_inter_picture* p = m.p;
  const int lx = 16 * m.mx + 8 * bx, ly = 16 * m.my + 8 * by, cx = 8 * m.mx + 4 * bx, cy = 8 * m.my + 4 * by;
  const int lw = 8 * w8, lh = 8 * h8, cw = 4 * w8, ch = 4 * h8;
  uint8_t* luma = pred16 + 8 * by * 16 + 8 * bx;
  const int chroma_off = 4 * by * 8 + 4 * bx;
  // Between fields of opposite parity the chroma vector moves by a quarter chroma line (the
  // chroma samples of the two fields sit at different heights).
  auto chroma_mv = [&](int list) {
    avcenc_mv mvc{mo[list].x, mo[list].y};
    const int parity = p->list_size[list] > 0 ? p->list[list][mo[list].ref]->parity : -1;
    if (p->base.field && parity >= 0) mvc.y = static_cast<int16_t>(mvc.y + 2 * (p->base.bottom_field - parity));
    return mvc;
  };
  const int chroma_planes = p->base.chroma && with_chroma ? 2 : 0;
  // One list without weights (or with weights that keep every sample): the prediction goes
  // straight into the macroblock's buffers.
  const int only = mo[0].ref >= 0 ? 0 : 1;
  const int ref = mo[only].ref;
  if ((mo[0].ref < 0 || mo[1].ref < 0) && unweighted(p, only, ref, 0) &&
      (!chroma_planes || (unweighted(p, only, ref, 1) && unweighted(p, only, ref, 2)))) {
    avcenc_predict_luma(plane_of(p, only, ref, 0), lx, ly, avcenc_mv{mo[only].x, mo[only].y}, p->mc, luma, lw, lh);
    const avcenc_mv mvc = chroma_mv(only);
    for (int k = 0; k < chroma_planes; ++k)
      avcenc_predict_chroma(plane_of(p, only, ref, 1 + k), cx, cy, mvc, p->mc, cpred[k] + chroma_off, cw, ch);
    return;
  }
  alignas(16) uint8_t l[2][256];
  alignas(16) uint8_t c[2][2][64];
  for (int list = 0; list < 2; ++list) {
    if (mo[list].ref < 0) continue;
    avcenc_predict_luma(plane_of(p, list, mo[list].ref, 0), lx, ly, avcenc_mv{mo[list].x, mo[list].y}, p->mc, l[list], lw, lh);
    const avcenc_mv mvc = chroma_mv(list);
    for (int k = 0; k < chroma_planes; ++k)
      avcenc_predict_chroma(plane_of(p, list, mo[list].ref, 1 + k), cx, cy, mvc, p->mc, c[list][k], cw, ch);
  }
  combine(p, mo, 0, l[0], l[1], 16, luma, 16, lw, lh);
  for (int k = 0; k < chroma_planes; ++k) combine(p, mo, 1 + k, c[0][k], c[1][k], 8, cpred[k] + chroma_off, 8, cw, ch);
}

// Whether two 8x8 blocks carry the same motion in both lists (vectors of unused lists aside).
bool same_motion(const avcenc_mb_motion (*motion)[4], int a, int b) {
  for (int list = 0; list < 2; ++list) {
    const avcenc_mb_motion &u = motion[list][a], &v = motion[list][b];
    if (u.ref != v.ref || (u.ref >= 0 && (u.x != v.x || u.y != v.y))) return false;
  }
  return true;
}

// The predictions made for a macroblock's candidates, by 8x8 block: up to four motions each
// with where the block's luma and chroma samples stand in the candidate's prediction that made
// them (each candidate predicts into buffers of its own, kept for the macroblock). A
// candidate's block whose motion was predicted before is copied from there instead of
// interpolated again (a block predicted alone is the same as within a larger one).
struct pred_store {
  struct entry {
    avcenc_mb_motion mo[2];
    const uint8_t* luma;       // pitch 16
    const uint8_t* chroma[2];  // pitch 8
  };
  static constexpr int kWays = 4;
  entry e[4][kWays];
  int made[4] = {};  // entries made in each block, the oldest replaced past kWays

  const entry* find(int b, const avcenc_mb_motion mo[2]) const {
    for (int k = 0; k < std::min(made[b], kWays); ++k) {
      const entry& x = e[b][k];
      bool same = true;
      for (int list = 0; list < 2; ++list)
        same = same && x.mo[list].ref == mo[list].ref && (mo[list].ref < 0 || (x.mo[list].x == mo[list].x && x.mo[list].y == mo[list].y));
      if (same) return &x;
    }
    return nullptr;
  }
};

// The macroblock's prediction, each run of 8x8 blocks with one motion (the whole macroblock,
// its halves or its quarters) predicted at once, unless every block of the run is in `store`
// with that motion; what is predicted goes into the store unless `last` (no candidate follows).
void predict_mb(const mb_state& m, const avcenc_mb_motion (*motion)[4], uint8_t* pred16, uint8_t (*cpred)[64],
                pred_store* store, bool last = false) {
  const bool chroma = m.p->base.chroma;
  auto luma_of = [&](int b) { return pred16 + 8 * (b >> 1) * 16 + 8 * (b & 1); };
  auto chroma_of = [&](int k, int b) { return cpred[k] + 4 * (b >> 1) * 8 + 4 * (b & 1); };
  auto rect = [&](int b, int w8, int h8) {
    const avcenc_mb_motion mo[2] = {motion[0][b], motion[1][b]};
    const int bx = b & 1, by = b >> 1;
    const pred_store::entry* known[4];
    int n = 0;
    for (int y = by; y < by + h8; ++y)
      for (int x = bx; x < bx + w8; ++x)
        if ((known[n] = store->find(2 * y + x, mo))) ++n;
    if (n == w8 * h8) {
      n = 0;
      for (int y = by; y < by + h8; ++y)
        for (int x = bx; x < bx + w8; ++x) {
          const pred_store::entry& e = *known[n++];
          const int k = 2 * y + x;
          for (int r = 0; r < 8; ++r) std::memcpy(luma_of(k) + 16 * r, e.luma + 16 * r, 8);
          for (int c = 0; c < (chroma ? 2 : 0); ++c)
            for (int r = 0; r < 4; ++r) std::memcpy(chroma_of(c, k) + 8 * r, e.chroma[c] + 8 * r, 4);
        }
      return;
    }
    predict_rect(m, mo, bx, by, w8, h8, pred16, cpred);
    if (last) return;
    for (int y = by; y < by + h8; ++y)
      for (int x = bx; x < bx + w8; ++x) {
        const int k = 2 * y + x;
        pred_store::entry& e = store->e[k][store->made[k]++ % pred_store::kWays];
        e.mo[0] = mo[0];
        e.mo[1] = mo[1];
        e.luma = luma_of(k);
        e.chroma[0] = chroma_of(0, k);
        e.chroma[1] = chroma_of(1, k);
      }
  };
  const bool rows = same_motion(motion, 0, 1) && same_motion(motion, 2, 3);
  const bool columns = same_motion(motion, 0, 2) && same_motion(motion, 1, 3);
  if (rows && columns) {
    rect(0, 2, 2);
  } else if (rows) {
    rect(0, 2, 1);
    rect(2, 2, 1);
  } else if (columns) {
    rect(0, 1, 2);
    rect(1, 1, 2);
  } else {
    for (int b = 0; b < 4; ++b) rect(b, 1, 1);
  }
}

// ---- Skip and direct ----

int min_positive(int a, int b) { return a >= 0 && b >= 0 ? std::min(a, b) : std::max(a, b); }

// The co-located block of 8x8 block b in list 1's first picture: its vector and reference
// index (list 0 when it used it, else list 1), the list, and whether it is intra.
struct colocated {
  bool intra = true;
  int list = 0, ref = -1;
  avcenc_mv mv;
  int field = -1;  // handed in: the parity of a field macroblock's own field, -1 a frame one
};
colocated colocated_of(const mb_state& m, int b) {
  colocated c;
  const avcenc_ref_frame* f = m.p->list_size[1] > 0 ? m.p->list[1][0] : nullptr;
  const avcenc_mb_neighbours* g = m.p->base.given;
  if (g && g->col[b]) {
    // Handed in by the pair decision (its own macroblock and block of the co-located pair).
    const avcenc_mb_record& r = g->col[b]->rec;
    const int k = g->col_block[b];
    if (r.flags & AVCENC_MB_INTRA) return c;
    c.intra = false;
    c.list = r.motion[0][k].ref >= 0 ? 0 : 1;
    c.ref = r.motion[c.list][k].ref;
    c.mv = avcenc_mv{r.motion[c.list][k].x, r.motion[c.list][k].y};
    c.field = (r.flags & AVCENC_MB_FIELD) ? (r.luma_y & 1) : -1;
    return c;
  }
  if (!f || !f->mbs) return c;
  const avcenc_mb_record& r = f->mbs[m.index].rec;
  if (r.flags & AVCENC_MB_INTRA) return c;
  c.intra = false;
  c.list = r.motion[0][b].ref >= 0 ? 0 : 1;
  c.ref = r.motion[c.list][b].ref;
  c.mv = avcenc_mv{r.motion[c.list][b].x, r.motion[c.list][b].y};
  return c;
}

void direct_spatial(const mb_state& m, avcenc_mb_motion out[2][4]) {
  int ref[2];
  avcenc_mv mv[2];
  for (int list = 0; list < 2; ++list) {
    const avcenc_mv_neighbour a = neighbour(m, list, -1, 0), b = neighbour(m, list, 0, -1),
                              c = neighbour(m, list, 2, -1), d = neighbour(m, list, -1, -1);
    const avcenc_mv_neighbour cc = c.available ? c : d;
    ref[list] = min_positive(a.ref, min_positive(b.ref, cc.ref));
    if (ref[list] >= 0) mv[list] = avcenc_mv_predict16(a, b, c, d, ref[list]);
  }
  const bool zero = ref[0] < 0 && ref[1] < 0;
  if (zero) ref[0] = ref[1] = 0;
  const bool col_short = m.p->list_size[1] > 0 && !m.p->list[1][0]->long_term;
  for (int b = 0; b < 4; ++b) {
    const colocated col = colocated_of(m, b);
    const bool col_zero = col_short && !col.intra && col.ref == 0 && std::abs(col.mv.x) <= 1 && std::abs(col.mv.y) <= 1;
    for (int list = 0; list < 2; ++list) {
      if (ref[list] < 0) {
        out[list][b] = kUnused;
        continue;
      }
      const bool z = zero || (ref[list] == 0 && col_zero);
      out[list][b] = avcenc_mb_motion{z ? int16_t{0} : mv[list].x, z ? int16_t{0} : mv[list].y, static_cast<int8_t>(ref[list]), 0};
    }
  }
}

// Temporal direct; false when a co-located block refers to a picture list 0 does not hold
// (the macroblock then cannot be direct).
bool direct_temporal(const mb_state& m, avcenc_mb_motion out[2][4]) {
  const avcenc_inter_picture* p = m.p;
  const avcenc_ref_frame* f1 = p->list[1][0];
  for (int b = 0; b < 4; ++b) {
    const colocated col = colocated_of(m, b);
    int ref0 = 0;
    avcenc_mv mv_col;
    const avcenc_mb_neighbours* g = p->base.given;
    if (!col.intra && g && g->col[b]) {
      // Across frame and field pairs: the co-located block's reference by frame (a field
      // macroblock's index 2k + s names frame k's field of parity s ^ its own), its vertical
      // component in the current macroblock's units; list 0's lowest index naming that frame,
      // for a field macroblock its field of that parity (a frame macroblock's reference: the
      // current macroblock's parity).
      const bool cur_field = p->base.field;
      const int k = col.field >= 0 ? col.ref / 2 : col.ref;
      if (!g->col_frame || k >= 16) return false;
      const int want = g->col_frame->list_poc[col.list][k];
      const int parity = !cur_field ? -1 : col.field >= 0 ? ((col.ref & 1) ^ col.field) : p->base.bottom_field;
      mv_col = col.mv;
      if (col.field >= 0 && !cur_field) mv_col.y = static_cast<int16_t>(mv_col.y * 2);
      if (col.field < 0 && cur_field) mv_col.y = static_cast<int16_t>(mv_col.y / 2);
      ref0 = -1;
      for (int i = 0; i < p->list_size[0] && ref0 < 0; ++i)
        if (p->list[0][i]->poc == want && (parity < 0 || p->list[0][i]->parity == parity)) ref0 = i;
      if (ref0 < 0) return false;
    } else if (!col.intra) {
      mv_col = col.mv;
      // The lowest list-0 index naming the picture the co-located block referred to.
      if (col.ref >= 16) return false;
      const int want = f1->list_poc[col.list][col.ref], parity = f1->list_parity[col.list][col.ref];
      ref0 = -1;
      for (int i = 0; i < p->list_size[0] && ref0 < 0; ++i)
        if (p->list[0][i]->poc == want && (parity < 0 || p->list[0][i]->parity == parity)) ref0 = i;
      if (ref0 < 0) return false;
    }
    const avcenc_ref_frame* f0 = p->list[0][ref0];
    const int tb = clip3(-128, 127, p->poc - f0->poc), td = clip3(-128, 127, f1->poc - f0->poc);
    avcenc_mv mv0 = mv_col, mv1{};
    if (td != 0 && !f0->long_term) {
      const int tx = (16384 + std::abs(td / 2)) / td;
      const int dsf = clip3(-1024, 1023, (tb * tx + 32) >> 6);
      mv0 = avcenc_mv{static_cast<int16_t>((dsf * mv_col.x + 128) >> 8), static_cast<int16_t>((dsf * mv_col.y + 128) >> 8)};
      mv1 = avcenc_mv{static_cast<int16_t>(mv0.x - mv_col.x), static_cast<int16_t>(mv0.y - mv_col.y)};
    }
    out[0][b] = avcenc_mb_motion{mv0.x, mv0.y, static_cast<int8_t>(ref0), 0};
    out[1][b] = avcenc_mb_motion{mv1.x, mv1.y, 0, 0};
  }
  return true;
}

// ---- Partition search ----

struct list_pick {
  avcenc_mv mv, mvp;
  int ref = -1;
  int64_t cost = INT64_MAX;
};

// The refinement's vector cost (λt with the cost tables, else the stand-in lambda16).
int64_t mv_bits_cost(const mb_state& m, avcenc_mv mv, avcenc_mv mvp) {
  const int64_t lambda = m.p->costs ? 16 * int64_t{avcenc_lambda_t(m.p->base.qp)} : m.lambda;
  return lambda * (avcenc_se_bits(mv.x - mvp.x) + avcenc_se_bits(mv.y - mvp.y));
}

constexpr int32_t kNoCost = 0x0FFFFFFF;

avcenc_mv clamp_window(const mb_state& m, avcenc_mv v) {
  return avcenc_mv{static_cast<int16_t>(std::clamp<int>(v.x, m.window[0], m.window[1])),
                   static_cast<int16_t>(std::clamp<int>(v.y, m.window[2], m.window[3]))};
}

// A start vector for reference 0 of `list`: none past eight; clamped into the window; the
// neighbour cost follows (the cost itself while the list holds the first entry only); no
// vector twice.
void start_add(mb_state* m, int list, avcenc_mv v, int32_t cost) {
  int& n = m->start_count[list];
  if (n >= 8) return;
  v = clamp_window(*m, v);
  m->neighbour_cost = n > 1 ? std::min(m->neighbour_cost, cost) : cost;
  for (int k = 0; k < n; ++k)
    if (m->starts[list][0][k] == v) return;
  m->starts[list][0][n++] = v;
}

// The starts of references 1..3 from those of reference 0: reference 1 the same vectors,
// reference i the reference-0 vector plus that of reference i - 1, each clamped into the window.
void starts_lists(mb_state* m) {
  for (int list = 0; list < m->lists; ++list)
    for (int i = 1; i < std::min(m->refs[list], 4); ++i)
      for (int k = 0; k < m->start_count[list]; ++k) {
        const avcenc_mv s0 = m->starts[list][0][k], prev = m->starts[list][i - 1][k];
        m->starts[list][i][k] = clamp_window(
            *m, i == 1 ? s0 : avcenc_mv{static_cast<int16_t>(s0.x + prev.x), static_cast<int16_t>(s0.y + prev.y)});
      }
}

// The macroblock at (mx + dx, my - 1) or the left one (dy 0), when it is in the picture and the
// slice and already coded.
const avcenc_coded_mb* neighbour_mb(const mb_state& m, int dx, int dy) {
  const avcenc_intra_picture& base = m.p->base;
  const int w = base.width_mbs;
  const int x = m.mx + dx, y = m.my + dy;
  if (x < 0 || x >= w || y < 0) return nullptr;
  if (dx > 0 && base.mbaff && !base.field && (m.my & 1)) return nullptr;
  const int other = y * w + x;
  if (base.slice_of && base.slice_of[other] != base.slice_of[m.index]) return nullptr;
  return &m.all[other];
}

// Before the 16x16 search: the zero vector, then the 16x16 vectors of the left, above, above
// right and above left macroblocks with their motion costs.
void starts_init(mb_state* m) {
  static constexpr int kAround[4][2] = {{-1, 0}, {0, -1}, {1, -1}, {-1, -1}};
  for (int list = 0; list < m->lists; ++list) {
    m->start_count[list] = 1;
    m->starts[list][0][0] = avcenc_mv{};
    for (const auto& d : kAround) {
      const avcenc_coded_mb* n = neighbour_mb(*m, d[0], d[1]);
      if (!n) continue;
      const avcenc_mb_motion& mo = n->rec.motion[list][0];
      start_add(m, list, avcenc_mv{static_cast<int16_t>(mo.x / 4), static_cast<int16_t>(mo.y / 4)}, n->motion_cost);
    }
  }
  starts_lists(m);
}

// Before the smaller partitions: at most four starts kept, then the list's 16x16 result.
void starts_partition(mb_state* m) {
  for (int list = 0; list < m->lists; ++list) {
    m->start_count[list] = std::min(m->start_count[list], 4);
    const avcenc_mv v = m->best16[list];
    start_add(m, list, avcenc_mv{static_cast<int16_t>(v.x / 4), static_cast<int16_t>(v.y / 4)}, m->best16_cost[list]);
  }
  starts_lists(m);
}

// The integer search's arguments for one partition that every reference shares (the reference
// plane, predictor, start list and grid switch are set per reference).
avcenc_search_args search_args(const mb_state& m, int list, int shape, int part) {
  const part_rect r = rect_of(shape, part);
  avcenc_search_args a;
  a.src = m.src16 + 8 * r.by * 16 + 8 * r.bx;
  a.src_pitch = 16;
  a.block_x = 16 * m.mx + 8 * r.bx;
  a.block_y = 16 * m.my + 8 * r.by;
  a.bw = 8 * r.w8;
  a.bh = 8 * r.h8;
  a.range = m.p->range;
  a.window = m.window;
  a.lambda16 = m.lambda;
  a.costs = m.p->costs;
  a.qp = m.p->base.qp;
  a.subpel_mode = m.p->subpel_mode;
  a.out_of_picture = m.p->out_of_picture;
  a.sad = m.p->sad;
  a.satd = m.metric;
  // The SATD refinement pre-tests its candidates by SAD (the SAD refinement has no need).
  if (m.p->hadamard && m.metric != m.p->sad) {
    a.sad_pretest = m.p->insane_rdo ? 61 : 63;
    a.satd_fixed = m.p->satd_fixed;
  }
  a.mc = m.p->mc;
  a.me_mode = m.p->me_mode;
  a.start_count = m.start_count[list];
  // The vector-cost weight from the motion cost so far: none while nothing is known.
  const int64_t scale = ((8 >> (m.p->hadamard ? 1 : 0)) - (m.p->hadamard ? 1 : 0)) * int64_t{m.motion_cost} >> 3;
  a.weight = scale < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(scale >> 10, 3));
  return a;
}
// A partition's vector predictions by reference. A prediction depends on the reference only
// through which of the neighbours A, B, C and D carry it, so the references that none of them
// carries share one, made once.
struct part_predictions {
  const part_neighbours& n;
  int shape, part;
  avcenc_mv uncarried;
  bool have_uncarried = false;

  avcenc_mv of(int ref) {
    if (ref == n.a.ref || ref == n.b.ref || ref == n.c.ref || ref == n.d.ref) return predict_mv(n, ref, shape, part);
    if (!have_uncarried) {
      uncarried = predict_mv(n, ref, shape, part);
      have_uncarried = true;
    }
    return uncarried;
  }
};

// The fields of reference `ref` over the shared ones; `incomplete`: the left, above or
// above-right macroblock is missing.
void search_args_ref(const mb_state& m, int list, int ref, int shape, part_predictions& predictions, bool incomplete,
                     avcenc_search_args* a) {
  a->ref = plane_of(m.p, list, ref, 0);
  a->predicted = predictions.of(ref);
  a->starts = m.starts[list][std::min(ref, 3)];
  if (m.p->reference && shape == 0) a->grid = incomplete || (ref == 0 && m.thresholds[0] < m.neighbour_cost);
}

// A whole-sample result of the reference loop: vector, reference, SAD and the rate part.
struct integer_pick {
  avcenc_mv v;
  int ref = -1;
  int64_t d = kNoCost, rate = 0;
};

// The sub-block slot of a partition (quarters 0..3, 8x16 halves 4..5, 16x8 halves 6..7).
int sub_slot(int shape, int part) { return shape == 3 ? part : shape == 2 ? 4 + part : 6 + part; }

// A partition's start-point window cut to the plane, made for the first reference searched
// and kept for every one of its size (as all of a picture's references are), in both lists:
// each search would cut it again.
struct shared_window {
  int32_t w[4];
  const avcenc_ref_plane* made_for = nullptr;

  const int32_t* of(const avcenc_search_args& a) {
    const avcenc_ref_plane* r = made_for;
    if (!r || r->w != a.ref->w || r->h != a.ref->h || r->pad != a.ref->pad) {
      avcenc_search_window(&a, w);
      made_for = a.ref;
    }
    return w;
  }
};

// One list's reference loop for a partition: each reference's integer search from its starts,
// a reference whose bare SAD reaches the second best's total dropped, the best and second best
// kept (the second shared by both lists), FastMRME's stop below the early-exit threshold; the
// best refined to half and quarter samples.
list_pick search_list(mb_state* m, int list, int shape, int part, integer_pick* second, shared_window* cut) {
  const mb_state& cm = *m;
  const part_rect r = rect_of(shape, part);
  const int refs = m->refs[list];
  int last = refs - 1;
  if (m->p->fast_mrme) {
    const int field_shift = m->p->base.field ? 1 : 0;
    const int wide = m->p->reference ? 1 : 0;
    const int s = shape == 0 ? std::max(refs - 2 + wide, std::min(refs - 1, field_shift)) : m->sub_ref[list][sub_slot(shape, part)];
    if (s >= 0) last = std::min(s, refs - 1);
  }
  const int32_t lambda_m = avcenc_lambda_m(m->p->base.qp);
  const int32_t t = m->thresholds[shape == 0 ? 0 : shape == 3 ? 2 : 1];
  const int64_t exit_below = std::min<int64_t>(t, int64_t{m->neighbour_cost} * (r.w8 + r.h8) / 4);
  const bool sub_blocks = shape == 0 && m->p->partitions;
  const avcenc_sub8_kernels* sub8 = m->p->sub8 ? m->p->sub8 : &avcenc_sub8_plain();
  integer_pick best;
  const avcenc_search_args shared = search_args(cm, list, shape, part);
  // The argument blocks of the reference searched and of the best one so far, in turns: a
  // better reference's block becomes the best's where it stands. Each block takes the shared
  // fields once; every reference then sets all of its own.
  union arg_slot {
    avcenc_search_args a;
    arg_slot() {}
  } slots[2];
  bool filled[2] = {false, false};
  avcenc_search_args* best_args = nullptr;
  int turn = 0;
  const part_neighbours around = neighbours_of(cm, list, shape, part);
  part_predictions predictions{around, shape, part};
  const bool incomplete = m->p->reference && shape == 0 &&
                          (!neighbour_mb(cm, -1, 0) || !neighbour_mb(cm, 0, -1) || !neighbour_mb(cm, 1, -1));
  uint16_t minima[8];
  for (int ref = 0; ref <= last; ++ref) {
    if (!filled[turn]) {
      avcenc_search_args& f = *new (&slots[turn].a) avcenc_search_args(shared);
      f.threshold = static_cast<int32_t>(exit_below);
      f.quarters = sub8;  // every shape's SADs through the sub-8 kernels
      if (shape == 0) {
        if (sub_blocks) f.minima = minima;
        if (m->p->fast_sbme) {
          f.quarter_best = m->quarter_best[list];
          f.lowest16 = &m->lowest16[list];
        }
      }
      filled[turn] = true;
    }
    avcenc_search_args& a = slots[turn].a;
    search_args_ref(cm, list, ref, shape, predictions, incomplete, &a);
    a.cut_window = last > 0 ? cut->of(a) : nullptr;  // (one search cuts its own)
    std::fill(std::begin(minima), std::end(minima), uint16_t{0xFFFF});
    const avcenc_search_result res = avcenc_integer_search(&a);
    if (sub_blocks)
      for (int k = 0; k < 8; ++k)
        if (minima[k] < m->sub_best[list][k]) {
          m->sub_best[list][k] = minima[k];
          m->sub_ref[list][k] = static_cast<int8_t>(ref);
        }
    const int64_t d = res.distortion;
    if (d >= second->d + second->rate) continue;
    const int cx = std::clamp((a.predicted.x + 2) / 4, m->window[0], m->window[1]);
    const int cy = std::clamp((a.predicted.y + 2) / 4, m->window[2], m->window[3]);
    const avcenc_mv v{static_cast<int16_t>(res.mv.x / 4), static_cast<int16_t>(res.mv.y / 4)};
    const int64_t rate = int64_t{lambda_m} * (avcenc_se_bits(v.x - cx) + avcenc_se_bits(v.y - cy) +
                                               2 * avcenc_golomb_len(static_cast<uint32_t>(ref)));
    const int64_t total = d + rate;
    if (total < best.d + best.rate) {
      *second = best;
      best = integer_pick{v, ref, d, rate};
      best_args = &a;
      turn ^= 1;
    } else if (total < second->d + second->rate) {
      *second = integer_pick{v, ref, d, rate};
    }
    if (m->p->fast_mrme && total < exit_below) break;
  }
  if (best.ref < 0) return list_pick{};
  // The refinement keeps the sub-8 kernels (its pre-test SADs) and none of the search's minima.
  best_args->quarter_best = nullptr;
  best_args->lowest16 = nullptr;
  best_args->minima = nullptr;
  const avcenc_search_result fine =
      avcenc_subpel_refine(best_args, avcenc_mv{static_cast<int16_t>(4 * best.v.x), static_cast<int16_t>(4 * best.v.y)},
                           static_cast<int32_t>(best.d));
  m->motion_cost = static_cast<int32_t>(std::min<int64_t>(m->motion_cost, fine.cost / 16));
  return list_pick{fine.mv, best_args->predicted, best.ref, fine.cost + int64_t{m->lambda} * ref_bits(best.ref, m->refs[list])};
}

// Luma SATD of the blocks of `r` under the macroblock's current motion.
int32_t part_satd(const mb_state& m, const part_rect& r) {
  alignas(16) uint8_t pred16[256], cpred[2][64];
  const int first = 2 * r.by + r.bx;  // every block of the partition carries its motion
  const avcenc_mb_motion mo[2] = {m.cur[0][first], m.cur[1][first]};
  predict_rect(m, mo, r.bx, r.by, r.w8, r.h8, pred16, cpred, false);
  const int off = 8 * r.by * 16 + 8 * r.bx;
  return m.metric->w[avcenc_width_class(8 * r.w8)].strided(m.src16 + off, pred16 + off, 16, 16, 8 * r.h8);
}

struct inter_cand {
  avcenc_mb_motion motion[2][4];
  int16_t mvd[2][4][2] = {};
  int shape = 0;
  int part_lists[4] = {1, 1, 1, 1};
  int64_t cost = INT64_MAX;
};

int b_type_of(const inter_cand& c) {
  return c.shape == 3 ? 22 : avcenc_b_mb_type(c.shape, c.part_lists[0], parts_of(c.shape) > 1 ? c.part_lists[1] : c.part_lists[0]);
}

// The best candidate of one partition shape, its searches started from the start lists.
inter_cand eval_shape(mb_state* m, int shape) {
  reset_motion(m);
  if (shape == 0) starts_init(m);
  else starts_partition(m);
  inter_cand c;
  c.shape = shape;
  int64_t cost = 0;
  const bool b_slice = m->lists == 2;
  for (int part = 0; part < parts_of(shape); ++part) {
    const part_rect r = rect_of(shape, part);
    const unsigned blocks = blocks_of(r);
    list_pick best[2];
    integer_pick second{avcenc_mv{}, 0, kNoCost, 0};
    shared_window cut;
    for (int list = 0; list < m->lists; ++list) best[list] = search_list(m, list, shape, part, &second, &cut);
    if (shape == 0)
      for (int list = 0; list < m->lists; ++list) {
        m->best16[list] = best[list].ref >= 0 ? best[list].mv : avcenc_mv{};
        const int64_t c = best[list].ref >= 0 ? best[list].cost / 16 >> (m->p->hadamard ? 2 : 0) : kNoCost;
        m->best16_cost[list] = static_cast<int32_t>(std::min<int64_t>(c, kNoCost));
      }
    int lists = best[0].cost <= best[1].cost ? 1 : 2;
    int64_t part_cost = best[lists - 1].cost;
    auto set_blocks = [&](int use) {
      for (int b = 0; b < 4; ++b) {
        if (!((blocks >> b) & 1)) continue;
        for (int list = 0; list < 2; ++list)
          m->cur[list][b] = (use >> list) & 1 ? avcenc_mb_motion{best[list].mv.x, best[list].mv.y, static_cast<int8_t>(best[list].ref), 0}
                                              : kUnused;
      }
    };
    if (b_slice && best[0].ref >= 0 && best[1].ref >= 0) {
      // Both lists at their own vectors.
      set_blocks(3);
      const int64_t bi = 16 * int64_t{part_satd(*m, r)} + mv_bits_cost(*m, best[0].mv, best[0].mvp) +
                         mv_bits_cost(*m, best[1].mv, best[1].mvp) +
                         int64_t{m->lambda} * (ref_bits(best[0].ref, m->refs[0]) + ref_bits(best[1].ref, m->refs[1]));
      if (bi < part_cost) {
        part_cost = bi;
        lists = 3;
      }
    }
    set_blocks(lists);
    for (int b = 0; b < 4; ++b) {
      if (!((blocks >> b) & 1)) continue;
      m->decided[b] = true;
      for (int list = 0; list < 2; ++list) {
        if (!((lists >> list) & 1)) continue;
        c.mvd[list][b][0] = static_cast<int16_t>(best[list].mv.x - best[list].mvp.x);
        c.mvd[list][b][1] = static_cast<int16_t>(best[list].mv.y - best[list].mvp.y);
      }
    }
    c.part_lists[part] = lists;
    cost += part_cost;
    if (shape == 3 && b_slice) cost += int64_t{m->lambda} * ue_bits(static_cast<uint32_t>(lists));
  }
  std::memcpy(c.motion, m->cur, sizeof c.motion);
  int type_bits;
  if (b_slice) type_bits = ue_bits(static_cast<uint32_t>(b_type_of(c)));
  else type_bits = shape == 0 ? 1 : shape == 3 ? 5 + 4 : 3;
  c.cost = cost + int64_t{m->lambda} * type_bits;
  return c;
}

// Whether the 16x16 block of macroblock (mx, my) at vector `v`, with the taps of its
// fractional positions, stays inside the picture.
bool inside_picture(const avcenc_intra_picture& b, int mx, int my, avcenc_mb_motion v) {
  const int x = 16 * mx + (v.x >> 2), y = 16 * my + (v.y >> 2);
  const int fx = (v.x & 3) ? 1 : 0, fy = (v.y & 3) ? 1 : 0;
  return x - 2 * fx >= 0 && y - 2 * fy >= 0 && x + 16 + 3 * fx <= 16 * b.width_mbs && y + 16 + 3 * fy <= 16 * b.height_mbs;
}

// ---- Residual ----

// The luma residual of the prediction with the 4x4 or the 8x8 transform: the levels of every
// block as the residual routines give them into `lev`, the reconstruction into `recon16`.
// Answers the luma pattern; `stats` receives the routine's statistics of the levels. `q`: the
// transform's quantisation context.
int code_luma(const mb_state& m, const avcenc_quant_ctx* q, bool t8, const uint8_t* pred16, uint8_t* recon16, int16_t* lev,
              avcenc_level_stats* stats) {
  const avcenc_intra_picture& b = m.p->base;
  avcenc_job_inter job{m.src16, pred16, recon16, 0, lev};
  const int cbp = t8 ? b.resid->inter8x8(&job, q) : b.resid->inter4x4(&job, q);
  *stats = job.stats;
  return cbp;
}

// A trial's level lists: room for a macroblock's luma (or chroma) levels and the slack that
// the appends' whole-block writes need.
struct level_list {
  int16_t v[256 + 64];
  int n = 0;
};

// The levels of a luma residual coded above in the layout of the picture's entropy mode into
// `levels`, block counts into the record, from the routine's statistics `st`. Answers the
// levels' half bits.
int64_t list_luma_levels(bool cabac, bool t8, int cbp, const int16_t* lev, const avcenc_level_stats& st,
                         avcenc_mb_record* rec, level_list* levels) {
  int n = 0;
  std::memcpy(rec->total_coeff, st.count, 16);
  for (int b8 = 0; b8 < 4; ++b8) {
    if (!((cbp >> b8) & 1)) continue;
    if (t8 && cabac) {
      std::memcpy(levels->v + n, lev + 64 * b8, 64 * sizeof(int16_t));
      n += st.length[avcenc_luma_slot(b8, 0)];
      continue;
    }
    for (int part = 0; part < 4; ++part) {
      const int slot = avcenc_luma_slot(b8, part);
      if (!st.length[slot]) continue;  // an uncoded block or list: no levels
      std::memcpy(levels->v + n, t8 ? lev + 64 * b8 + 16 * part : lev + 16 * slot, 16 * sizeof(int16_t));
      n += st.length[slot];
    }
  }
  levels->n = n;
  return cbp ? st.half_bits : 0;
}

// The chroma residual of the prediction: levels, counts and reconstruction; answers the
// chroma pattern. `qc`: the quantisation contexts of Cb and Cr.
int code_chroma(const mb_state& m, const avcenc_quant_ctx* qc, const uint8_t (*cpred)[64], uint8_t (*crecon)[64],
                avcenc_mb_record* rec, level_list* levels, int64_t* half_bits) {
  const avcenc_intra_picture& b = m.p->base;
  levels->n = 0;
  *half_bits = 0;
  std::fill(rec->total_coeff + 16, rec->total_coeff + AVCENC_BLOCK_SLOTS, uint8_t{0});
  if (!b.chroma) return 0;
  return avcenc_chroma_residual(b.resid, qc, m.csrc, cpred, crecon, rec->total_coeff, levels->v, &levels->n, half_bits);
}

// The residuals coded for a macroblock's candidates, by prediction: a candidate whose luma (or
// chroma) prediction is one coded before takes that coding again instead of coding it anew,
// since the residual routines read nothing but the source, the prediction and the quantiser.
// A macroblock has at most five candidates (skip or direct and four shapes); past kSlots the
// last slot is taken again.
struct luma_coding {
  alignas(16) uint8_t pred[256];
  alignas(16) uint8_t recon[2][256];  // by transform: 4x4, 8x8
  alignas(16) int16_t lev[2][512];
  avcenc_level_stats stats[2];
  int cbp[2];
  int64_t ssd[3];  // the error of each transform's reconstruction and of the prediction (-1: not yet)
  bool coded[2];
};
struct chroma_coding {
  alignas(16) uint8_t pred[2][64];
  alignas(16) uint8_t recon[2][64];
  uint8_t total_coeff[AVCENC_BLOCK_SLOTS - 16];
  level_list levels;
  int64_t half_bits, ssd;
  int cbp;
  bool writable;
};
template <class Coding>
struct codings {
  static constexpr int kSlots = 6;
  Coding slot[kSlots];
  int n = 0;

  // The coding made for prediction `pred` (`bytes` long), or a new slot holding it (`*fresh`).
  Coding* find(const void* pred, size_t bytes, bool* fresh) {
    for (int k = 0; k < n; ++k)
      if (std::memcmp(slot[k].pred, pred, bytes) == 0) {
        *fresh = false;
        return &slot[k];
      }
    Coding* c = &slot[n < kSlots ? n++ : kSlots - 1];
    std::memcpy(c->pred, pred, bytes);
    *fresh = true;
    return c;
  }
};

void write_recon(const avcenc_intra_picture& b, int mx, int my, const uint8_t* recon16, const uint8_t (*crecon)[64]) {
  uint8_t* ry = b.recon[0] + 16 * my * b.recon_pitch[0] + 16 * mx;
  for (int y = 0; y < 16; ++y) std::memcpy(ry + y * b.recon_pitch[0], recon16 + 16 * y, 16);
  for (int c = 0; c < (b.chroma ? 2 : 0); ++c) {
    uint8_t* d = b.recon[1 + c] + 8 * my * b.recon_pitch[1 + c] + 8 * mx;
    for (int y = 0; y < 8; ++y) std::memcpy(d + y * b.recon_pitch[1 + c], crecon[c] + 8 * y, 8);
  }
}

}  // namespace

int32_t avcenc_inter_code_mb(const avcenc_inter_picture* p, int32_t i, avcenc_coded_mb* all, int64_t* cost_out) {
  if (!p) return -1;
  const avcenc_intra_picture& b = p->base;
  if (b.width_mbs <= 0 || b.height_mbs <= 0 || i < 0 || i >= b.width_mbs * b.height_mbs || !all || !p->sad || !p->mc ||
      !b.satd || !b.resid || !b.quant || b.qp < 0 || b.qp > 51 || (p->slice_type != 0 && p->slice_type != 1))
    return -1;
  const bool b_slice = p->slice_type == 1;
  mb_state m;
  m.p = p;
  m.all = all;
  m.index = i;
  m.mx = i % b.width_mbs;
  m.my = i / b.width_mbs;
  m.lists = b_slice ? 2 : 1;
  for (int list = 0; list < 2; ++list) {
    m.refs[list] = list < m.lists ? avcenc_inter_refs(p, list) : 0;
    if (list < m.lists && (m.refs[list] <= 0 || m.refs[list] > 16)) return -1;
    for (int r = 0; r < m.refs[list]; ++r)
      for (int k = 0; k < (b.chroma ? 3 : 1); ++k)
        if (!plane_of(p, list, r, k)) return -1;
  }
  if (b_slice && ((!p->list[1][0]->mbs && !(b.given && b.given->col[0])) || (!p->direct_spatial && p->list_size[0] <= 0)))
    return -1;
  if (p->weighted == 2 && !b_slice) return -1;
  m.lambda = avcenc_intra_lambda16(b.qp);
  {
    // The search window: ±SearchRange, cut where the block would leave the padded reference
    // (with room for the refinement's taps) or, without out-of-picture vectors, the picture.
    const avcenc_ref_plane* r0 = plane_of(p, 0, 0, 0);
    const int pad = p->out_of_picture ? r0->pad - 4 : 0, x = 16 * m.mx, y = 16 * m.my;
    m.window[0] = std::max(-p->range, -x - pad);
    m.window[1] = std::max(m.window[0], std::min(p->range, pad - x + r0->w - 16));
    m.window[2] = std::max(-p->range, -y - pad);
    m.window[3] = std::max(m.window[2], std::min(p->range, pad - y + r0->h - 16));
    // Early-exit thresholds of the integer search by partition size.
    const int32_t t1 = 64 * avcenc_lambda_m(b.qp);
    const int32_t t2 = p->fast_sbme ? t1 * 170 >> 8 : t1 >> 1;
    m.thresholds[0] = t1;
    m.thresholds[1] = t2;
    m.thresholds[2] = p->fast_sbme ? t2 * 170 >> 8 : t2 >> 1;
    for (int list = 0; list < 2; ++list)
      for (int k = 0; k < 8; ++k) {
        m.sub_best[list][k] = 0xFFFF;
        m.sub_ref[list][k] = -1;
      }
  }
  for (int y = 0; y < 16; ++y) std::memcpy(m.src16 + 16 * y, b.src[0] + (16 * m.my + y) * b.src_pitch[0] + 16 * m.mx, 16);
  for (int c = 0; c < (b.chroma ? 2 : 0); ++c)
    for (int y = 0; y < 8; ++y)
      std::memcpy(m.csrc[c] + 8 * y, b.src[1 + c] + (8 * m.my + y) * b.src_pitch[1 + c] + 8 * m.mx, 8);

  avcenc_mb_record proto{};
  proto.address = b.mbaff ? avcenc_mbaff_address(&b, i) : i;
  const uint32_t slice = b.slice_of ? static_cast<uint32_t>(b.slice_of[i]) : 0u;
  proto.flags = (slice << 16) | (b.field ? uint32_t{AVCENC_MB_FIELD} : 0u);
  proto.qp = static_cast<int8_t>(b.qp);
  proto.qp_cb = static_cast<int8_t>(avcenc_picture_chroma_qp(&b, b.qp, 0));
  proto.qp_cr = static_cast<int8_t>(avcenc_picture_chroma_qp(&b, b.qp, 1));
  proto.luma_x = static_cast<int16_t>(16 * m.mx);
  proto.luma_y = static_cast<int16_t>(b.field ? 32 * m.my + b.bottom_field : 16 * m.my);  // frame lines
  proto.chroma_x = static_cast<int16_t>(8 * m.mx);
  proto.chroma_y = static_cast<int16_t>(b.field ? 16 * m.my + b.bottom_field : 8 * m.my);
  m.metric = p->hadamard ? b.satd : p->sad;
  avcenc_mb_black_level(m.src16, b.black_level);
  const avcenc_cost_kernels& ssd = p->ssd ? *p->ssd : avcenc_ssd_plain();
  const int32_t lambda = avcenc_mode_lambda_scaled(b.qp, p->b_frames, p->slice_type, 0);
  const int64_t lambda6 = 6 * int64_t{lambda};
  // Sizes in the slice's syntax (InsaneRDO and the macroblock limit).
  avcenc_intra_picture base = b;
  base.slice_type = p->slice_type;
  const bool real_bits = p->insane_rdo && b.sps && b.pps;

  // The best candidate so far: its coded macroblock, reconstruction, cost, bits and error. The
  // thread's own, so its level list keeps its capacity from macroblock to macroblock (the
  // winner is copied out into the picture's record, whose list keeps its own).
  struct best_mb {
    avcenc_coded_mb mb;
    alignas(16) uint8_t recon16[256];
    alignas(16) uint8_t crecon[2][64];
    int64_t cost = INT64_MAX, bits = 0, ssd = 0;
  };
  thread_local best_mb best;
  best.mb.rec = avcenc_mb_record{};
  best.mb.levels.clear();
  best.mb.motion_cost = avcenc_coded_mb{}.motion_cost;
  std::fill(std::begin(best.mb.modes4), std::end(best.mb.modes4), uint8_t{2});
  best.cost = INT64_MAX;
  best.bits = 0;
  best.ssd = 0;

  // The quantisation contexts of the trials (luma 4x4 and 8x8, Cb and Cr), set once.
  avcenc_quant_ctx q_luma[2], q_chroma[2];
  for (int t8 = 0; t8 < 2; ++t8)
    avcenc_quant_ctx_set(&q_luma[t8], b.quant, kQuantLuma, t8 != 0, b.qp, p->slice_type, b.cabac, b.field);
  for (int c = 0; c < 2; ++c)
    avcenc_quant_ctx_set(&q_chroma[c], b.quant, c ? kQuantCr : kQuantCb, false, avcenc_picture_chroma_qp(&b, b.qp, c),
                         p->slice_type, b.cabac, b.field);

  // The trials of one prediction (by the cost λ·R + 16·D): the
  // chroma residual once, the luma residual with each allowed transform, then the same
  // prediction without luma levels when the best so far has them. A trial's levels are listed
  // only when its error leaves it a chance. Residuals of a prediction coded before are taken
  // from `luma_coded` and `chroma_coded`.
  codings<luma_coding> luma_coded;
  codings<chroma_coding> chroma_coded;
  auto trials = [&](const avcenc_mb_motion (*motion)[4], const uint8_t* pred16, const uint8_t (*cpred)[64],
                    bool skip_motion, const inter_cand* cand) {
    // The trial's record and level lists are the thread's own, reused from trial to trial so
    // their lists keep their capacity (no allocation per candidate).
    thread_local avcenc_coded_mb c;
    c.motion_cost = avcenc_coded_mb{}.motion_cost;
    avcenc_mb_record& rec = c.rec;
    rec = proto;
    std::memcpy(rec.motion, motion, sizeof rec.motion);
    std::fill(std::begin(c.modes4), std::end(c.modes4), uint8_t{2});
    // The chroma residual (none without chroma: every candidate's is the same empty one).
    bool fresh = chroma_coded.n == 0;
    chroma_coding* cc = &chroma_coded.slot[0];
    if (b.chroma) cc = chroma_coded.find(cpred, sizeof(chroma_coding::pred), &fresh);
    else chroma_coded.n = 1;
    if (fresh) {
      cc->cbp = code_chroma(m, q_chroma, cpred, cc->recon, &rec, &cc->levels, &cc->half_bits);
      std::memcpy(cc->total_coeff, rec.total_coeff + 16, sizeof cc->total_coeff);
      cc->writable = avcenc_levels_writable(&b, cc->levels.v, static_cast<size_t>(cc->levels.n));
      cc->ssd = b.chroma ? ssd.w[1].strided(m.csrc[0], cc->recon[0], 8, 8, 8) + ssd.w[1].strided(m.csrc[1], cc->recon[1], 8, 8, 8)
                         : 0;
    } else {
      std::memcpy(rec.total_coeff + 16, cc->total_coeff, sizeof cc->total_coeff);
    }
    const int chroma_cbp = cc->cbp;
    const bool chroma_writable = cc->writable;
    const level_list& chroma_levels = cc->levels;
    const int64_t chroma_half = cc->half_bits, dc = cc->ssd;
    const uint8_t (*crecon)[64] = cc->recon;
    luma_coding* const lc = luma_coded.find(pred16, sizeof(luma_coding::pred), &fresh);
    if (fresh) {
      lc->coded[0] = lc->coded[1] = false;
      lc->ssd[0] = lc->ssd[1] = lc->ssd[2] = -1;
    }
    level_list luma_levels;
    // The trial's level stream, luma then chroma, as the writers take it.
    auto stream = [&](std::vector<int16_t>* out) {
      out->assign(luma_levels.v, luma_levels.v + luma_levels.n);
      out->insert(out->end(), chroma_levels.v, chroma_levels.v + chroma_levels.n);
    };
    const bool t8_allowed = p->transform_type > 0 && b.pps && b.pps->transform_8x8_mode_flag;
    // The luma levels of the trial (with `lev`, `stats` and `coded_t8` as code_luma left them)
    // are listed when it gets past its error; `luma_half` their half bits. `recon16` the luma
    // reconstruction, `luma_ssd` its error (-1 until measured).
    int64_t header_half = -1;
    uint32_t header_kind = 0;
    bool luma_listed = true, coded_t8 = false;
    const int16_t* lev = nullptr;
    const avcenc_level_stats* stats = nullptr;
    const uint8_t* recon16 = nullptr;
    int64_t* luma_ssd = nullptr;
    int64_t luma_half = 0;
    avcenc_mv skip_mvp;  // the 16x16 prediction of a P skip candidate with levels, made once
    bool have_skip_mvp = false;
    auto one = [&](int luma_cbp, bool t8) {
      rec.coded_block_pattern = static_cast<uint8_t>(luma_cbp | (chroma_cbp << 4));
      rec.flags = proto.flags | (t8 && luma_cbp ? uint32_t{AVCENC_MB_T8X8} : 0u);
      std::memset(rec.mvd, 0, sizeof rec.mvd);
      if (skip_motion) {
        if (rec.coded_block_pattern == 0) {
          rec.flags |= AVCENC_MB_SKIP;
          rec.mb_type = 0;
        } else if (b_slice) {
          rec.flags |= AVCENC_MB_DIRECT;
          rec.mb_type = 0;
        } else {
          // P_L0_16x16 at the skip vector (inside the picture without OutOfPicMVs, as the
          // searched vectors are).
          if (!p->out_of_picture && !inside_picture(b, m.mx, m.my, motion[0][0])) return;
          rec.flags |= AVCENC_MB_INTER;
          rec.partition = 0;
          rec.mb_type = 1;
          if (!have_skip_mvp) {
            skip_mvp = predict_mv(m, 0, 0, 0, 0);
            have_skip_mvp = true;
          }
          const avcenc_mv mvp = skip_mvp;
          for (int k = 0; k < 4; ++k) {
            rec.mvd[0][k][0] = static_cast<int16_t>(motion[0][0].x - mvp.x);
            rec.mvd[0][k][1] = static_cast<int16_t>(motion[0][0].y - mvp.y);
          }
        }
      } else {
        rec.flags |= cand->shape == 3 ? AVCENC_MB_INTER_8X8 : AVCENC_MB_INTER;
        rec.partition = static_cast<uint8_t>(cand->shape);
        rec.mb_type = static_cast<uint8_t>(b_slice ? b_type_of(*cand) : cand->shape + 1);
        std::memcpy(rec.mvd, cand->mvd, sizeof rec.mvd);
      }
      if (*luma_ssd < 0) *luma_ssd = ssd.w[2].strided(m.src16, recon16, 16, 16, 16);
      const int64_t d = *luma_ssd + dc;
      if (16 * d + lambda6 >= best.cost) return;  // cannot win even with six bits
      if (!luma_listed) {
        luma_half = list_luma_levels(b.cabac, coded_t8, luma_cbp, lev, *stats, &rec, &luma_levels);
        luma_listed = true;
      }
      if (!chroma_writable || !avcenc_levels_writable(&b, luma_levels.v, static_cast<size_t>(luma_levels.n))) return;
      // The type and motion part of the estimate once per kind of record the candidate's
      // trials take (a skip or direct record's differs from a coded one's).
      const uint32_t kind = rec.flags & (AVCENC_MB_INTER | AVCENC_MB_INTER_8X8 | AVCENC_MB_DIRECT | AVCENC_MB_SKIP);
      if (header_half < 0 || kind != header_kind) {
        header_half = avcenc_inter_header_half_bits(&rec, p->slice_type);
        header_kind = kind;
      }
      int64_t bits = avcenc_inter_estimate_bits_from(&rec, b.cabac, header_half, luma_half + chroma_half);
      if (real_bits) {
        stream(&c.levels);
        const int32_t r = avcenc_mb_syntax_bits(&base, i, all, c);
        if (r < 0) return;
        bits = std::max(r, 1);
      }
      const int64_t cost = avcenc_rd_cost(lambda, bits, d);
      if (cost >= best.cost) return;  // ties keep the earlier candidate
      // The winner so far: the trial's record and stream (its modes and motion cost are the
      // ones the best macroblock starts with).
      best.mb.rec = rec;
      if (real_bits) std::swap(best.mb.levels, c.levels);
      else stream(&best.mb.levels);
      best.cost = cost;
      best.bits = bits;
      best.ssd = d;
      std::memcpy(best.recon16, recon16, sizeof best.recon16);
      std::memcpy(best.crecon, crecon, sizeof best.crecon);
    };
    for (int t = 0; t < 2; ++t) {
      const bool t8 = t == 0;
      if (t8 ? !t8_allowed : p->transform_type == 2 && t8_allowed) continue;
      if (lambda6 >= best.cost) break;
      const int k = t8 ? 1 : 0;
      if (!lc->coded[k]) {
        lc->cbp[k] = code_luma(m, &q_luma[k], t8, pred16, lc->recon[k], lc->lev[k], &lc->stats[k]);
        lc->coded[k] = true;
      }
      lev = lc->lev[k];
      stats = &lc->stats[k];
      recon16 = lc->recon[k];
      luma_ssd = &lc->ssd[k];
      coded_t8 = t8;
      luma_listed = false;
      one(lc->cbp[k], t8);
    }
    if ((best.mb.rec.coded_block_pattern & 15) && lambda6 < best.cost) {
      luma_levels.n = 0;
      luma_half = 0;
      luma_listed = true;
      std::fill(rec.total_coeff, rec.total_coeff + 16, uint8_t{0});
      recon16 = pred16;  // no luma levels: the prediction is the reconstruction
      luma_ssd = &lc->ssd[2];
      one(0, false);
    }
  };

  // Skip or direct motion first (P_Skip, B_Skip and B_Direct_16x16, or P 16x16 at the skip
  // vector when it leaves levels).
  outside_neighbours(&m);
  reset_motion(&m);
  avcenc_mb_motion skip[2][4];
  bool direct_ok = !b_slice || p->direct;
  if (b_slice && direct_ok) {
    if (p->direct_spatial) direct_spatial(m, skip);
    else direct_ok = direct_temporal(m, skip);
  } else {
    const avcenc_mv v = avcenc_pskip_vector(neighbour(m, 0, -1, 0), neighbour(m, 0, 0, -1), neighbour(m, 0, 2, -1),
                                            neighbour(m, 0, -1, -1));
    for (int k = 0; k < 4; ++k) {
      skip[0][k] = avcenc_mb_motion{v.x, v.y, 0, 0};
      skip[1][k] = kUnused;
    }
  }
  // Each candidate's prediction in buffers of its own (the store and the kept residuals point
  // into them): skip or direct, 16x16 and the three smaller shapes.
  struct cand_prediction {
    alignas(16) uint8_t luma[256];
    alignas(16) uint8_t chroma[2][64];
  };
  cand_prediction own[5];
  int own_count = 0;
  pred_store predictions;
  auto next_prediction = [&] {
    if (own_count == 5) {
      // (Never reached with five candidates.) The last buffer is taken again: forget the store.
      std::fill(std::begin(predictions.made), std::end(predictions.made), 0);
      own_count = 4;
    }
    return &own[own_count++];
  };
  bool searched = true;
  if (direct_ok) {
    cand_prediction* const pr = next_prediction();
    const uint8_t* const pred16 = pr->luma;
    predict_mb(m, skip, pr->luma, pr->chroma, &predictions);
    trials(skip, pr->luma, pr->chroma, true, nullptr);
    // FastInterDecision: a skip or direct prediction within R1 ends the search.
    const int32_t lt = p->hadamard ? avcenc_lambda_t(b.qp) : avcenc_lambda_m(b.qp);
    if (p->fast_inter && m.metric->w[2].strided(m.src16, pred16, 16, 16, 16) <= std::min(64 * lt, 200)) searched = false;
  }
  // The best motion-search cost M* (16 times the metric plus the vector and type bits' cost),
  // for FastIntraDecision's intra cut-offs.
  int64_t motion_best = INT64_MAX;
  if (searched && best.cost > 4 * lambda6) {
    const inter_cand c16 = eval_shape(&m, 0);
    motion_best = std::min(motion_best, c16.cost);
    cand_prediction* const pr = next_prediction();
    predict_mb(m, c16.motion, pr->luma, pr->chroma, &predictions);
    trials(c16.motion, pr->luma, pr->chroma, false, &c16);
    uint16_t q[4];
    for (int k = 0; k < 4; ++k) q[k] = std::min(m.quarter_best[0][k], m.quarter_best[1][k]);
    const bool split =
        !p->fast_sbme || avcenc_split_decision(16 * m.mx, b.field ? 32 * m.my + b.bottom_field : 16 * m.my, 16 * b.width_mbs,
                                               16 * b.height_mbs * (b.field ? 2 : 1), b_slice, best.cost, lambda6,
                                               avcenc_lambda_m(b.qp), std::min(m.lowest16[0], m.lowest16[1]), q);
    if (p->partitions && split)
      for (int shape = 3; shape >= 1 && best.cost > lambda6; --shape) {
        const inter_cand c = eval_shape(&m, shape);
        motion_best = std::min(motion_best, c.cost);
        cand_prediction* const ps = next_prediction();
        predict_mb(m, c.motion, ps->luma, ps->chroma, &predictions, shape == 1);
        trials(c.motion, ps->luma, ps->chroma, false, &c);
      }
  }
  const bool writable = best.cost != INT64_MAX && !avcenc_mb_over_limit(&base, i, all, best.mb);
  const int32_t stored_motion_cost = m.motion_cost >= kNoCost ? kNoCost : m.motion_cost >> (p->hadamard ? 2 : 0);

  // The intra decision, when allowed and worth trying, against it; intra types follow the
  // inter ones.
  const int intra_offset = b_slice ? 23 : 6;
  const bool coded = best.cost != INT64_MAX && best.mb.rec.coded_block_pattern != 0;
  bool try_intra = p->intra && (!p->fast_intra || avcenc_intra_worth_trying(true, p->scene, best.bits, b.chroma, coded, best.ssd,
                                                                          (p->activity ? p->activity : avcenc_activity_plain)[0](m.src16), best.cost));
  // The intra chroma first: with FastIntraDecision its bits bound the intra candidates.
  avcenc_intra_chroma chroma;
  if (try_intra || !writable) {
    avcenc_intra_chroma_code(&base, i, &chroma);
    if (p->fast_intra && writable &&
        !avcenc_intra_bound_ok(best.bits, avcenc_chroma_estimate_bits(chroma.counts, chroma.cbp, chroma.levels, chroma.mode)))
      try_intra = false;
  }
  // A macroblock that must leave its inter candidate takes intra without the cut-offs; with
  // them an answer of 1 means no intra candidate, and the inter one stays.
  int32_t intra_result = 1;
  if (try_intra || !writable) {
    const int64_t cut = p->fast_intra && writable && motion_best != INT64_MAX ? motion_best / 16 : -1;
    intra_result = avcenc_intra_code_mb(&base, i, all, nullptr, &chroma, cut);
    if (intra_result < 0) return intra_result;
  }
  if (intra_result == 0) {
    avcenc_coded_mb& intra = all[i];
    bool take_intra = !writable;
    int64_t intra_cost = INT64_MAX;
    if (!take_intra && !(intra.rec.flags & AVCENC_MB_I_PCM)) {
      const avcenc_intra_picture& ip = b;
      int64_t d = 0;
      for (int c = 0; c < (b.chroma ? 3 : 1); ++c) {
        const int n = c ? 8 : 16;
        const uint8_t* rp = ip.recon[c] + n * m.my * ip.recon_pitch[c] + n * m.mx;
        d += c ? ssd.w[1].strided(m.csrc[c - 1], rp, 8, ip.recon_pitch[c], 8)
               : ssd.w[2].strided(m.src16, rp, 16, ip.recon_pitch[c], 16);
      }
      // Grain is kept by inter prediction: FGOStrength's penalty weighs against intra.
      d += avcenc_grain_penalty(m.src16, p->grain_strength, p->fdct8);
      avcenc_mb_record typed = intra.rec;  // the record alone: its level list is read in place
      typed.mb_type = static_cast<uint8_t>(typed.mb_type + intra_offset);
      int64_t bits = avcenc_mb_estimate_bits(&typed, intra.levels, p->slice_type, b.cabac);
      if (real_bits) {
        const int32_t rb = avcenc_mb_syntax_bits(&base, i, all, intra);
        bits = rb < 0 ? INT32_MAX : std::max(rb, 1);
      }
      intra_cost = avcenc_rd_cost(lambda, bits, d);
      take_intra = intra_cost < best.cost;
    }
    if (take_intra) {
      // The intra macroblock is in place with its reconstruction.
      intra.rec.mb_type = static_cast<uint8_t>(intra.rec.mb_type + intra_offset);
      if (cost_out) *cost_out = intra_cost;
      intra.motion_cost = stored_motion_cost;
      return 0;
    }
  }
  if (cost_out) *cost_out = best.cost;
  all[i] = best.mb;
  all[i].motion_cost = stored_motion_cost;
  write_recon(b, m.mx, m.my, best.recon16, best.crecon);
  return 0;
}

int32_t avcenc_inter_code_picture(const avcenc_inter_picture* p, std::vector<avcenc_coded_mb>* mbs) {
  if (!p || !mbs || p->base.width_mbs <= 0 || p->base.height_mbs <= 0) return -1;
  const int n = p->base.width_mbs * p->base.height_mbs;
  mbs->assign(static_cast<size_t>(n), avcenc_coded_mb{});
  for (int i = 0; i < n; ++i) {
    const int32_t r = avcenc_inter_code_mb(p, i, mbs->data());
    if (r < 0) return r;
  }
  return 0;
}

}  // namespace avcenc
