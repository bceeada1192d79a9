// Wavefront coding of whole pictures.
#include "picture/picture_coder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "picture/mbaff_pairs.h"
#include "win32/sync.h"

namespace avcenc {

namespace {

struct picture_job {
  const avcenc_intra_picture* intra = nullptr;
  const avcenc_inter_picture* p = nullptr;
  avcenc_coded_mb* mbs = nullptr;
  const uint8_t* qp_map = nullptr;
  LONG result = 0;  // the first negative result by macroblock order is kept
  // The pair decision: each parity's view of the pairs (field pictures of the pairs' lines,
  // their field references) and the field trials' records by pair.
  avcenc_inter_picture p_frame;  // the picture (an intra one in `base`)
  avcenc_inter_picture views[2];
  std::vector<avcenc_coded_mb> field_mbs[2];
  std::vector<int32_t> pair_slice;
  // B pictures: list 1's first frame's records and the member a frame macroblock takes from a
  // field pair there.
  const avcenc_coded_mb* col = nullptr;
  const avcenc_ref_frame* col_frame = nullptr;
  int col_bottom = 1;
  const avcenc_picture_rows* rows = nullptr;  // finished rows handed on (single macroblocks only)
};

void fail(picture_job* j, int32_t r) {
  if (r < 0) InterlockedCompareExchange(&j->result, r, 0);
}

// Codes macroblock `index` of picture `pic` (the job's picture or a view of it) into `mbs`,
// at the QP map's entry `map_index`, with the neighbours `given` (null: by index).
int32_t code_in(picture_job* j, const avcenc_inter_picture* pic, int32_t index, int32_t map_index, avcenc_coded_mb* mbs,
                const avcenc_mb_neighbours* given, int64_t* cost) {
  avcenc_inter_picture p = *pic;
  if (j->qp_map) p.base.qp = j->qp_map[map_index];  // the macroblock's own QP
  p.base.given = given;
  return j->p ? avcenc_inter_code_mb(&p, index, mbs, cost) : avcenc_intra_code_mb(&p.base, index, mbs, cost);
}

void code_mb(picture_job* j, int32_t index) {
  int32_t r;
  if (j->qp_map) {
    // The macroblock's own QP: a copy of the picture record carries it.
    if (j->p) {
      avcenc_inter_picture p = *j->p;
      p.base.qp = j->qp_map[index];
      r = avcenc_inter_code_mb(&p, index, j->mbs);
    } else {
      avcenc_intra_picture ip = *j->intra;
      ip.qp = j->qp_map[index];
      r = avcenc_intra_code_mb(&ip, index, j->mbs);
    }
  } else {
    r = j->p ? avcenc_inter_code_mb(j->p, index, j->mbs) : avcenc_intra_code_mb(j->intra, index, j->mbs);
  }
  fail(j, r);
}

int64_t saturated_sum(int64_t a, int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }

// A pair's samples in the frame's planes (16x32 luma, 8x16 of each chroma plane).
struct pair_samples {
  uint8_t luma[32][16];
  uint8_t chroma[2][16][8];
  void copy(const avcenc_intra_picture& f, int32_t x, int32_t py, bool restore) {
    for (int y = 0; y < 32; ++y) {
      uint8_t* s = f.recon[0] + static_cast<ptrdiff_t>(32 * py + y) * f.recon_pitch[0] + 16 * x;
      restore ? std::memcpy(s, luma[y], 16) : std::memcpy(luma[y], s, 16);
    }
    for (int c = 0; c < 2; ++c)
      for (int y = 0; y < 16; ++y) {
        uint8_t* s = f.recon[1 + c] + static_cast<ptrdiff_t>(16 * py + y) * f.recon_pitch[1 + c] + 8 * x;
        restore ? std::memcpy(s, chroma[c][y], 8) : std::memcpy(chroma[c][y], s, 8);
      }
  }
};

// The pair decision of pair `pair`: coded as a frame pair (top, then bottom, at frame lines)
// and as a field pair (each parity's macroblock in its view), each with the pair neighbours a
// decoder derives for it; the cheaper is kept with its reconstruction. A trial whose two
// macroblocks are skipped is kept only in the kind a decoder infers for such a pair.
void code_pair_decided(picture_job* j, int32_t pair) {
  const avcenc_inter_picture& frame = j->p_frame;
  const avcenc_intra_picture& f = frame.base;
  const int32_t w = f.width_mbs, x = pair % w, py = pair / w, top = 2 * py * w + x;
  const int32_t* slices = j->pair_slice.empty() ? nullptr : j->pair_slice.data();
  int64_t cost[2] = {0, 0};
  for (int m = 0; m < 2; ++m) {
    avcenc_pair_neighbours nb;
    avcenc_mbaff_pair_neighbours(j->mbs, w, slices, pair, false, m, &j->mbs[top], &nb);
    if (j->col) avcenc_mbaff_colocated(j->col, w, pair, false, m, j->col_bottom, &nb);
    nb.given.col_frame = j->col_frame;
    int64_t c = 0;
    const int32_t r = code_in(j, &frame, top + m * w, top + m * w, j->mbs, &nb.given, &c);
    if (r < 0) return fail(j, r);
    cost[0] = saturated_sum(cost[0], c);
  }
  pair_samples frame_samples;
  frame_samples.copy(f, x, py, false);
  for (int b = 0; b < 2; ++b) {
    avcenc_pair_neighbours nb;
    avcenc_mbaff_pair_neighbours(j->mbs, w, slices, pair, true, b, nullptr, &nb);
    if (j->col) avcenc_mbaff_colocated(j->col, w, pair, true, b, j->col_bottom, &nb);
    nb.given.col_frame = j->col_frame;
    int64_t c = 0;
    const int32_t r = code_in(j, &j->views[b], pair, top + b * w, j->field_mbs[b].data(), &nb.given, &c);
    if (r < 0) return fail(j, r);
    cost[1] = saturated_sum(cost[1], c);
  }
  const avcenc_coded_mb* field_pair[2] = {&j->field_mbs[0][static_cast<size_t>(pair)], &j->field_mbs[1][static_cast<size_t>(pair)]};
  auto skipped = [](const avcenc_coded_mb* a, const avcenc_coded_mb* b) {
    return (a->rec.flags & AVCENC_MB_SKIP) && (b->rec.flags & AVCENC_MB_SKIP);
  };
  const bool inferred = avcenc_mbaff_inferred_field(j->mbs, w, slices, pair);
  bool field = cost[1] < cost[0];
  if (skipped(&j->mbs[top], &j->mbs[top + w]) && inferred) field = true;
  if (skipped(field_pair[0], field_pair[1]) && !inferred) field = false;
  if (!field) {
    frame_samples.copy(f, x, py, true);
    return;
  }
  for (int b = 0; b < 2; ++b) j->mbs[top + b * w] = std::move(j->field_mbs[b][static_cast<size_t>(pair)]);
}

void code_one(void* arg, int32_t index) { code_mb(static_cast<picture_job*>(arg), index); }

// Finished rows go on to the receiver unless a macroblock failed (its record is not one).
void rows_done(void* arg, int32_t first, int32_t end) {
  auto* j = static_cast<picture_job*>(arg);
  if (ReadAcquire(&j->result) >= 0) j->rows->rows(j->rows->arg, first, end);
}
void rows_after(void* arg, int32_t first, int32_t end) {
  auto* j = static_cast<picture_job*>(arg);
  if (ReadAcquire(&j->result) >= 0) j->rows->after(j->rows->arg, first, end);
}

// An MBAFF frame of frame pairs: item `index` is a pair (raster over pairs), its top
// macroblock and then its bottom one.
void code_pair(void* arg, int32_t index) {
  auto* j = static_cast<picture_job*>(arg);
  if (!j->field_mbs[0].empty()) return code_pair_decided(j, index);
  const int32_t w = j->p ? j->p->base.width_mbs : j->intra->width_mbs;
  const int32_t top = (index / w) * 2 * w + index % w;
  code_mb(j, top);
  code_mb(j, top + w);
}

int32_t run(avcenc_pool* pool, const avcenc_intra_picture* base, picture_job* j, std::vector<avcenc_coded_mb>* mbs,
            avcenc_wavefront_governor* governor) {
  if (!base || !mbs || base->width_mbs <= 0 || base->height_mbs <= 0) return -1;
  const bool pairs = base->mbaff && !base->field;
  if (pairs && (base->height_mbs & 1)) return -1;
  mbs->assign(static_cast<size_t>(base->width_mbs) * static_cast<size_t>(base->height_mbs), avcenc_coded_mb{});
  j->mbs = mbs->data();
  if (pairs && base->pair_decision) {
    // The views of the two parities over the same planes: a field picture of the pairs' lines,
    // predicting from the fields of the reference frames (index 2k the same parity of frame
    // k, 2k + 1 the other).
    const int32_t w = base->width_mbs, n = w * (base->height_mbs / 2);
    if (base->slice_of)
      for (int32_t i = 0; i < n; ++i) j->pair_slice.push_back(base->slice_of[(i / w) * 2 * w + i % w]);
    avcenc_inter_picture frame;
    if (j->p) frame = *j->p;
    else frame.base = *base;
    if (j->p && frame.list_size[0] <= 0) return -1;  // field macroblocks need the reference lists
    j->p_frame = frame;
    if (j->p && j->p->slice_type == 1) {
      const avcenc_ref_frame* c = frame.list_size[1] > 0 ? frame.list[1][0] : nullptr;
      if (!c || !c->mbs) return -1;
      j->col = c->mbs;
      j->col_frame = c;
      if (c->fields[0] && c->fields[1]) {
        const int64_t dt = std::abs(int64_t{c->fields[0]->poc} - frame.poc), db = std::abs(int64_t{c->fields[1]->poc} - frame.poc);
        j->col_bottom = dt >= db ? 1 : 0;
      }
    }
    for (int b = 0; b < 2; ++b) {
      avcenc_inter_picture& v = j->views[b];
      v = frame;
      for (int c = 0; c < 3; ++c) {
        v.base.src[c] += b * base->src_pitch[c];
        v.base.src_pitch[c] *= 2;
        v.base.recon[c] += b * base->recon_pitch[c];
        v.base.recon_pitch[c] *= 2;
      }
      v.base.height_mbs = base->height_mbs / 2;
      v.base.field = true;
      v.base.bottom_field = b;
      v.base.slice_of = j->pair_slice.empty() ? nullptr : j->pair_slice.data();
      if (j->p) {
        for (int l = 0; l < 2; ++l) {
          const int32_t k = std::min<int32_t>(frame.list_size[l], 8);
          v.base.num_ref_idx_active[l] = 2 * std::max(1, std::min<int32_t>(frame.base.num_ref_idx_active[l], 8));
          v.list_size[l] = 2 * k;
          for (int32_t i = 0; i < k; ++i) {
            const avcenc_ref_frame* r = frame.list[l][i];
            if (!r || !r->fields[0] || !r->fields[1]) return -1;
            v.list[l][2 * i] = r->fields[b];
            v.list[l][2 * i + 1] = r->fields[1 - b];
          }
        }
      }
      j->field_mbs[b].assign(static_cast<size_t>(n), avcenc_coded_mb{});
    }
  }
  const int32_t rows = pairs ? base->height_mbs / 2 : base->height_mbs;
  const int32_t most = avcenc_wavefront_threads(pool, base->width_mbs, rows);
  zandu::worker_governor* g = nullptr;
  if (governor && most > 1) {
    g = &governor->shape[pairs ? avcenc_wavefront_governor::kPairs
                         : base->field ? avcenc_wavefront_governor::kFields
                                       : avcenc_wavefront_governor::kFrames];
  }
  const int32_t threads = g ? g->choose(most) : most;
  if (pairs) avcenc_wavefront(pool, base->width_mbs, rows, code_pair, j, nullptr, nullptr, threads);
  else if (j->rows && j->rows->rows)
    avcenc_wavefront(pool, base->width_mbs, rows, code_one, j, rows_done, j, threads, j->rows->after ? rows_after : nullptr);
  else avcenc_wavefront(pool, base->width_mbs, rows, code_one, j, nullptr, nullptr, threads);
  const int32_t result = ReadAcquire(&j->result);
  // Kinds by picture type: P 0, B 1, I 2; a failed picture is not weighed.
  if (g) g->finish(j->p ? (j->p->slice_type == 1 ? 1 : 0) : 2, result >= 0);
  return result;
}

}  // namespace

int32_t avcenc_picture_code_intra(avcenc_pool* pool, const avcenc_intra_picture* pic, std::vector<avcenc_coded_mb>* mbs,
                                  const uint8_t* qp_map, const avcenc_picture_rows* rows, avcenc_wavefront_governor* governor) {
  picture_job j;
  j.intra = pic;
  j.qp_map = qp_map;
  j.rows = rows;
  return run(pool, pic, &j, mbs, governor);
}

int32_t avcenc_picture_code_inter(avcenc_pool* pool, const avcenc_inter_picture* pic, std::vector<avcenc_coded_mb>* mbs,
                                  const uint8_t* qp_map, const avcenc_picture_rows* rows, avcenc_wavefront_governor* governor) {
  if (!pic) return -1;
  picture_job j;
  j.p = pic;
  j.qp_map = qp_map;
  j.rows = rows;
  return run(pool, &pic->base, &j, mbs, governor);
}

int32_t avcenc_mbaff_merge_field_pairs(const std::vector<avcenc_coded_mb>* views, int32_t width_mbs, int32_t slice_type,
                                       const int32_t* pair_slice, std::vector<avcenc_coded_mb>* mbs) {
  const size_t pairs = views[0].size();
  if (!mbs || width_mbs <= 0 || pairs == 0 || views[1].size() != pairs || pairs % static_cast<size_t>(width_mbs)) return -1;
  const int32_t w = width_mbs;
  mbs->assign(2 * pairs, avcenc_coded_mb{});
  for (int32_t p = 0; p < static_cast<int32_t>(pairs); ++p) {
    const int32_t x = p % w, top = (p / w) * 2 * w + x;
    for (int32_t b = 0; b < 2; ++b) (*mbs)[static_cast<size_t>(top + b * w)] = views[b][static_cast<size_t>(p)];
    avcenc_mb_record& t = (*mbs)[static_cast<size_t>(top)].rec;
    avcenc_mb_record& r = (*mbs)[static_cast<size_t>(top + w)].rec;
    if (!(t.flags & AVCENC_MB_SKIP) || !(r.flags & AVCENC_MB_SKIP)) continue;
    auto same = [&](int32_t other) { return !pair_slice || pair_slice[other] == pair_slice[p]; };
    if ((x > 0 && same(p - 1)) || (p >= w && same(p - w))) continue;
    r.flags &= ~uint32_t{AVCENC_MB_SKIP};
    std::memset(r.mvd, 0, sizeof r.mvd);
    if (slice_type == 1) {
      r.flags |= AVCENC_MB_DIRECT;  // B_Skip: the same motion as B_Direct_16x16
      r.mb_type = 0;
    } else {
      r.flags |= AVCENC_MB_INTER;  // P_Skip without neighbours: vector 0, reference 0
      r.partition = 0;
      r.mb_type = 1;
    }
  }
  return 0;
}

}  // namespace avcenc
