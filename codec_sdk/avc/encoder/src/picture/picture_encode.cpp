// The slice layout, the re-coding loop and stuffing.
#include "picture/picture_encode.h"

#include <algorithm>
#include <cmath>

#include "picture/picture_coder.h"
#include "picture/picture_writer.h"

namespace avcenc {

std::vector<int32_t> avcenc_slice_starts(int32_t width_mbs, int32_t rows, int32_t slices) {
  slices = std::max(1, std::min(slices, std::max(1, rows)));
  std::vector<int32_t> starts;
  const double f = static_cast<double>(rows) / slices;
  double h = f;
  int32_t row = 0;
  for (int32_t i = 0; i < slices; ++i) {
    starts.push_back(row * width_mbs);
    const double whole = std::floor(h);
    row += static_cast<int32_t>(whole);
    h = f + (h - whole);
  }
  return starts;
}

int32_t avcenc_max_mb_bits(int32_t chroma_format_idc) {
  static constexpr int32_t kRaw[4] = {2048, 3072, 4096, 6144};
  return 128 + kRaw[std::clamp(chroma_format_idc, 0, 3)];
}

namespace {

void rows_plane_start(avcenc_rows_plane* r, int32_t pass) {
  if (pass == r->pass) return;
  r->pass = pass;
  r->padded = r->banded = 0;
}

void rows_plane_pad(avcenc_rows_plane* r, int32_t end) {
  end = std::min(end, r->h);
  if (end <= r->padded) return;
  avcenc_pad_plane_rows(r->src, r->pitch, r->w, r->h, r->pad, r->plane, r->padded, end);
  if (r->padded == 0 && r->half) avcenc_half_planes_alloc(r->plane);
  r->padded = end;
}

}  // namespace

void avcenc_rows_plane_lines(void* rows_plane, int32_t pass, int32_t end) {
  auto* r = static_cast<avcenc_rows_plane*>(rows_plane);
  rows_plane_start(r, pass);
  rows_plane_pad(r, end);
  if (!r->half || r->padded == 0) return;
  // A band reads from two rows above it to three below it; the last band reaches into the
  // margin below the picture, which comes with the last row.
  const int32_t bands = avcenc_half_planes_bands(r->plane), m = r->plane->half_margin;
  while (r->banded < bands - 1 && -m + 16 * r->banded + 19 <= r->padded) {
    avcenc_half_planes_rows(r->plane, r->mc, r->banded, r->banded + 1);
    ++r->banded;
  }
}

int32_t avcenc_rows_plane_finish(avcenc_rows_plane* r, int32_t pass) {
  rows_plane_start(r, pass);
  rows_plane_pad(r, r->h);
  return r->banded;
}

int32_t avcenc_picture_encode(avcenc_pool* pool, avcenc_picture_task* t, std::vector<avcenc_coded_mb>* mbs,
                              avcenc_bitwriter* rbsp, avcenc_bitwriter* out, avcenc_picture_outcome* outcome) {
  if (!t || !t->pic || !mbs || !rbsp || !out || !outcome) return -1;
  *outcome = avcenc_picture_outcome{};
  avcenc_bitwriter start = *out;  // each pass starts from here
  const bool intra = t->slices.slice_type == 2;
  int32_t qp = std::clamp(t->start_qp, 0, 51);
  std::vector<uint8_t> map;
  const bool deblock = t->deblock_picture && t->slices.disable_deblocking_filter_idc != 1;
  avcenc_deblock_ctx ctx = t->deblock;
  ctx.disable_deblocking_filter_idc = t->slices.disable_deblocking_filter_idc;
  ctx.slice_type = t->slices.slice_type;
  ctx.mbaff = t->slices.mbaff;
  bool deblocked = false;  // by the writer, behind the coding
  for (;;) {
    const bool last_resort = qp > 51;
    const int32_t pass_qp = std::min(qp, 51);
    *out = start;
    t->pic->base.qp = pass_qp;
    t->pic->base.slice_of = t->slice_of;
    if (t->qp_map) {
      map.resize(static_cast<size_t>(t->slices.width_mbs) * static_cast<size_t>(t->pic->base.height_mbs));
      for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(std::clamp(t->qp_map[i] + pass_qp - t->start_qp, 0, 51));
    }
    const uint8_t* m = t->qp_map ? map.data() : nullptr;
    avcenc_picture_slices s = t->slices;
    s.qp = pass_qp;
    int32_t largest = 0;
    s.largest_mb_bits = &largest;
    avcenc_slice_stats stats;
    s.stats = &stats;
    // The slices are written in order while the wavefront codes the rows below (not MBAFF
    // frames, whose pairs the writer takes in pair order after the coding).
    const int32_t width = t->pic->base.width_mbs, count = width * t->pic->base.height_mbs;
    const bool beside = !s.mbaff && s.width_mbs == width;
    avcenc_picture_writer pw;
    // The copies' storage lent by the task for the pass, handed back however the pass ends.
    struct lent_copies {
      std::vector<avcenc_mb_record>* keep;
      std::vector<avcenc_mb_record>& own;
      ~lent_copies() {
        if (keep) keep->swap(own);
      }
    } lent{beside ? t->writer_copies : nullptr, pw.own};
    if (lent.keep) pw.own.swap(*lent.keep);
    int32_t w = beside ? avcenc_picture_write_begin(&pw, &s, mbs, count, rbsp, out, true) : 0;
    if (w < 0) return w;
    // Each pass filters its rows behind the writing; a pass coded again is coded over its own
    // filtered samples, which the new pass writes before it reads any of them.
    deblocked = beside && deblock && avcenc_picture_write_deblock(&pw, &ctx, t->slice_of) == 0;
    struct step {
      avcenc_picture_writer* pw;
      const avcenc_picture_task* t;
      int32_t pass;
      bool filtered;  // no filtering, or the writer's behind it
    } writing{&pw, t, outcome->passes, !deblock || deblocked};
    avcenc_picture_rows rows;
    rows.rows = [](void* a, int32_t, int32_t end_row) {
      avcenc_picture_writer* p = static_cast<step*>(a)->pw;
      avcenc_picture_write_upto(p, end_row * p->s->width_mbs);
    };
    // The filtering and the reference's rows behind the writing, beside its next rows.
    rows.after = [](void* a, int32_t, int32_t end_row) {
      auto* st = static_cast<step*>(a);
      avcenc_picture_writer* p = st->pw;
      avcenc_picture_write_deblock_upto(p, end_row);
      if (!st->t->final_lines || !st->filtered) return;
      // A filtered row's last three lines change with the filtering of the row below it.
      const int32_t end = p->deblock ? std::max(0, 16 * p->deblocked_rows - 3) : 16 * end_row;
      st->t->final_lines(st->t->final_ctx, st->pass, end);
    };
    rows.arg = &writing;
    const avcenc_picture_rows* sink = beside ? &rows : nullptr;
    const int32_t r = intra ? avcenc_picture_code_intra(pool, &t->pic->base, mbs, m, sink, t->governor)
                            : avcenc_picture_code_inter(pool, t->pic, mbs, m, sink, t->governor);
    if (r < 0) return r;  // the pass's output is dropped with it
    w = beside ? avcenc_picture_write_end(&pw) : avcenc_picture_write(&s, mbs, rbsp, out);
    if (w < 0) return w;
    ++outcome->passes;
    const int64_t bits = static_cast<int64_t>(avcenc_bitwriter_pos(out) - avcenc_bitwriter_pos(&start)) + t->extra_bits;
    const bool too_large = (t->rate.overflow && t->rate.overflow(t->rate.ctx, bits) > 0) || largest > t->max_mb_bits;
    outcome->qp = pass_qp;
    outcome->last_resort = last_resort;
    outcome->bits = bits;
    outcome->residual_bits = stats.residual_bits;
    outcome->header_bits = stats.header_bits;
    if (!too_large || last_resort) break;
    qp = t->live_mode ? 52 : qp + 1;
  }
  if (deblock && !deblocked) {
    if (ctx.mbaff) {
      if (avcenc_picture_deblock_mbaff(mbs, t->slices.width_mbs, t->slice_of, &ctx) < 0) return -1;
    } else {
      avcenc_picture_deblock(mbs, t->slices.width_mbs, t->slice_of, &ctx, pool);
    }
  }
  // Stuffing: rate control's bytes and the extra bits.
  const int32_t n = (t->rate.stuffing_bytes ? t->rate.stuffing_bytes(t->rate.ctx) : 0) + t->extra_bits / 8;
  if (n > 0) {
    if (t->annexb && n < 6) {
      for (int32_t i = 0; i < n; ++i) avcenc_put_bits(8, out, 0);
      avcenc_bitwriter_flush(out, 0);
    } else if (avcenc_filler_rbsp_write(rbsp, static_cast<uint32_t>(n), t->annexb ? 1 : 0) == 0 ||
               avcenc_nal_write(rbsp, out, AVCENC_NAL_FILLER, 0, 0, t->annexb ? 1 : 0) != AVCENC_BITS_OK) {
      return -100;
    }
    outcome->stuffing = n;
  }
  return 0;
}

}  // namespace avcenc
