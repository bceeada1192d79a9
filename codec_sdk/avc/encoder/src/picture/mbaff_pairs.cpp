// Pair neighbours of mixed MBAFF frames.
#include "picture/mbaff_pairs.h"

#include <algorithm>

#include "avc_mbaff.h"

namespace avcenc {

namespace {

namespace avc = zandu::avc;

struct pair_view {
  const avcenc_coded_mb* mbs;
  int32_t w, x, py, pair;
  const int32_t* pair_slice;
  const avcenc_coded_mb* own_top;

  // The pair at a neighbour position, or -1 outside the picture or the slice.
  int32_t at(int p) const {
    if (p == avc::MBAFF_CURRENT) return pair;
    if (p == avc::MBAFF_NONE) return -1;
    const avc::mbaff_pair_step d = avc::mbaff_pair_offset(p);
    const int32_t nx = x + d.dx, ny = py + d.dy;
    if (nx < 0 || nx >= w || ny < 0) return -1;
    const int32_t other = ny * w + nx;
    if (pair_slice && pair_slice[other] != pair_slice[pair]) return -1;
    return other;
  }
  const avcenc_coded_mb* member(int32_t p, int bottom) const {
    if (p == pair && !bottom) return own_top;
    return &mbs[static_cast<size_t>(((p / w) * 2 + bottom) * w + p % w)];
  }
  bool field(int p) const {
    const int32_t q = at(p);
    return q >= 0 && (member(q, 0)->rec.flags & AVCENC_MB_FIELD) != 0;
  }
};

// Motion of a neighbour's block in the current macroblock's units: a field neighbour seen from
// a frame macroblock doubles its vertical component and halves its reference index (frame
// references), a frame one seen from a field macroblock the other way round.
avcenc_mb_motion converted(avcenc_mb_motion m, bool from_field, bool to_field) {
  if (m.ref < 0 || from_field == to_field) return m;
  if (to_field) {
    m.y = static_cast<int16_t>(m.y / 2);
    m.ref = static_cast<int8_t>(m.ref * 2);
  } else {
    m.y = static_cast<int16_t>(m.y * 2);
    m.ref = static_cast<int8_t>(m.ref >> 1);
  }
  return m;
}

struct located {
  const avcenc_coded_mb* mb = nullptr;
  int y = 0;
};

}  // namespace

void avcenc_mbaff_pair_neighbours(const avcenc_coded_mb* mbs, int32_t width_mbs, const int32_t* pair_slice, int32_t pair,
                                  bool field, int bottom, const avcenc_coded_mb* own_top, avcenc_pair_neighbours* out) {
  const pair_view v{mbs, width_mbs, pair % width_mbs, pair / width_mbs, pair, pair_slice, own_top};
  auto locate = [&](int xn, int yn) {
    const avc::mbaff_location l =
        avc::mbaff_neighbour(!field, bottom == 0, xn, yn, 16, 16, [&](int p) { return v.field(p); });
    located r;
    const int32_t q = l.pair == avc::MBAFF_NONE ? -1 : v.at(l.pair);
    if (q < 0 || (q == pair && l.bottom == bottom)) return r;
    r.mb = v.member(q, l.bottom);
    r.y = l.y;
    return r;
  };
  auto is_field = [](const avcenc_coded_mb* m) { return (m->rec.flags & AVCENC_MB_FIELD) != 0; };
  // A record for the current macroblock: the first source's, its motion emptied, then the
  // bordering blocks filled from wherever each one lies.
  auto start = [&](avcenc_coded_mb* d, const avcenc_coded_mb* s) {
    d->rec = s->rec;
    d->rec.flags &= ~uint32_t{AVCENC_MB_INTRA};  // intra blocks carry reference -1 instead
    for (auto& list : d->rec.motion)
      for (auto& m : list) m = avcenc_mb_motion{0, 0, -1, 0};
    std::copy(std::begin(s->modes4), std::end(s->modes4), d->modes4);
  };
  auto block = [&](avcenc_coded_mb* d, int b, const located& l, int bx) {
    const int sb = 2 * (l.y / 8) + bx;
    for (int list = 0; list < 2; ++list) {
      const avcenc_mb_motion m = (l.mb->rec.flags & AVCENC_MB_INTRA) ? avcenc_mb_motion{0, 0, -1, 0} : l.mb->rec.motion[list][sb];
      d->rec.motion[list][b] = converted(m, is_field(l.mb), field);
    }
  };
  out->given = avcenc_mb_neighbours{};
  // Left: modes of the 4x4 rows, motion of the 8x8 rows.
  if (const located l0 = locate(-1, 0); l0.mb) {
    start(&out->left, l0.mb);
    for (int r = 0; r < 4; ++r) {
      const located l = locate(-1, 4 * r);
      out->left.modes4[4 * r + 3] = l.mb->modes4[4 * (l.y / 4) + 3];
    }
    for (int r = 0; r < 2; ++r) block(&out->left, 2 * r + 1, locate(-1, 8 * r), 1);
    block(&out->left, 0, locate(-1, 7), 1);  // above-left of a lower partition
    out->given.left = &out->left;
  }
  if (const located l = locate(0, -1); l.mb) {
    start(&out->up, l.mb);
    for (int c = 0; c < 4; ++c) out->up.modes4[12 + c] = l.mb->modes4[4 * (l.y / 4) + c];
    block(&out->up, 2, l, 0);
    block(&out->up, 3, l, 1);
    out->given.up = &out->up;
  }
  if (const located l = locate(-1, -1); l.mb) {
    start(&out->up_left, l.mb);
    block(&out->up_left, 3, l, 1);
    out->given.up_left = &out->up_left;
  }
  if (const located l = locate(16, -1); l.mb) {
    start(&out->up_right, l.mb);
    block(&out->up_right, 2, l, 0);
    out->given.up_right = &out->up_right;
  }
}

void avcenc_mbaff_colocated(const avcenc_coded_mb* col, int32_t width_mbs, int32_t pair, bool field, int bottom,
                            int col_bottom, avcenc_pair_neighbours* out) {
  const int32_t w = width_mbs, top = (pair / w) * 2 * w + pair % w;
  const bool col_field = (col[top].rec.flags & AVCENC_MB_FIELD) != 0;
  for (int b = 0; b < 4; ++b) {
    int member = bottom, block = b;
    if (!field && col_field) {
      member = col_bottom;
      block = 2 * bottom + (b & 1);
    } else if (field && !col_field) {
      member = b >> 1;
    }
    out->given.col[b] = &col[top + member * w];
    out->given.col_block[b] = static_cast<int8_t>(block);
  }
}

bool avcenc_mbaff_inferred_field(const avcenc_coded_mb* mbs, int32_t width_mbs, const int32_t* pair_slice, int32_t pair) {
  const pair_view v{mbs, width_mbs, pair % width_mbs, pair / width_mbs, pair, pair_slice, nullptr};
  return avc::mbaff_inferred_field(v.at(avc::MBAFF_A) >= 0, v.field(avc::MBAFF_A), v.at(avc::MBAFF_B) >= 0,
                                   v.field(avc::MBAFF_B));
}

}  // namespace avcenc
