// Wavefront coding of whole pictures.
#include "picture/picture_coder.h"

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

}  // namespace avcenc
