// Wavefront coding of whole pictures.
#include "picture/picture_coder.h"

#include <cstring>

#include "win32/sync.h"

namespace avcenc {

namespace {

struct picture_job {
  const avcenc_intra_picture* intra = nullptr;
  const avcenc_inter_picture* p = nullptr;
  avcenc_coded_mb* mbs = nullptr;
  const uint8_t* qp_map = nullptr;
  LONG result = 0;  // the first negative result by macroblock order is kept
};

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
  if (r < 0) InterlockedCompareExchange(&j->result, r, 0);
}

void code_one(void* arg, int32_t index) { code_mb(static_cast<picture_job*>(arg), index); }

// An MBAFF frame of frame pairs: item `index` is a pair (raster over pairs), its top
// macroblock and then its bottom one.
void code_pair(void* arg, int32_t index) {
  auto* j = static_cast<picture_job*>(arg);
  const int32_t w = j->p ? j->p->base.width_mbs : j->intra->width_mbs;
  const int32_t top = (index / w) * 2 * w + index % w;
  code_mb(j, top);
  code_mb(j, top + w);
}

int32_t run(avcenc_pool* pool, const avcenc_intra_picture* base, picture_job* j, std::vector<avcenc_coded_mb>* mbs) {
  if (!base || !mbs || base->width_mbs <= 0 || base->height_mbs <= 0) return -1;
  const bool pairs = base->mbaff && !base->field;
  if (pairs && (base->height_mbs & 1)) return -1;
  mbs->assign(static_cast<size_t>(base->width_mbs) * static_cast<size_t>(base->height_mbs), avcenc_coded_mb{});
  j->mbs = mbs->data();
  if (pairs) avcenc_wavefront(pool, base->width_mbs, base->height_mbs / 2, code_pair, j);
  else avcenc_wavefront(pool, base->width_mbs, base->height_mbs, code_one, j);
  return ReadAcquire(&j->result);
}

}  // namespace

int32_t avcenc_picture_code_intra(avcenc_pool* pool, const avcenc_intra_picture* pic, std::vector<avcenc_coded_mb>* mbs,
                                  const uint8_t* qp_map) {
  picture_job j;
  j.intra = pic;
  j.qp_map = qp_map;
  return run(pool, pic, &j, mbs);
}

int32_t avcenc_picture_code_inter(avcenc_pool* pool, const avcenc_inter_picture* pic, std::vector<avcenc_coded_mb>* mbs,
                                  const uint8_t* qp_map) {
  if (!pic) return -1;
  picture_job j;
  j.p = pic;
  j.qp_map = qp_map;
  return run(pool, &pic->base, &j, mbs);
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
