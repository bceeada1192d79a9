// Slices of a coded picture and the deblocking pass.
#include "picture/picture_writer.h"

#include "syntax/mb_writer.h"
#include "syntax/slice_header.h"

#include <algorithm>
#include <cstdint>

namespace avcenc {

namespace {

// Copies the weights of the active references in each list, at most 16 per list, into the header's
// table. Entries past the active count keep the zeros of the caller's cleared header. Weights are
// stored even when their flag is 0, so the flag alone says whether an entry differs from the
// default.
void fill_weights(avcenc_slice_header* sh, const avcenc_inter_picture* p, const int32_t* refs) {
  sh->luma_log2_weight_denom = p->luma_log2_denom;
  sh->chroma_log2_weight_denom = p->chroma_log2_denom;
  for (int list = 0; list < 2; ++list)
    for (int i = 0; i < refs[list] && i < 16; ++i) {
      const avcenc_ref_weights& w = p->weights[list][i];
      // The default weight is 1 << denom with offset 0. With a denominator of 5, weight 32 and
      // offset 0 give flag 0, while weight 33, or weight 32 with offset 1, gives flag 1.
      sh->luma_weight_flag[list][i] = w.weight[0] != (1 << p->luma_log2_denom) || w.offset[0] != 0;
      sh->luma_weight[list][i] = w.weight[0];
      sh->luma_offset[list][i] = w.offset[0];
      // One flag covers both chroma planes, so a change in Cb or Cr alone sets it.
      sh->chroma_weight_flag[list][i] = w.weight[1] != (1 << p->chroma_log2_denom) || w.offset[1] != 0 ||
                                        w.weight[2] != (1 << p->chroma_log2_denom) || w.offset[2] != 0;
      sh->cb_weight[list][i] = w.weight[1];
      sh->cb_offset[list][i] = w.offset[1];
      sh->cr_weight[list][i] = w.weight[2];
      sh->cr_offset[list][i] = w.offset[2];
    }
}

}  // namespace

namespace {

// Starts slice `k`: its header, and the entropy coder at the slice QP.
void start_slice(avcenc_picture_writer* pw, int32_t k) {
  const avcenc_picture_slices* s = pw->s;
  const int32_t first = s->slice_starts[k];
  avcenc_slice_header sh{};
  sh.sps = s->sps;
  sh.pps = s->pps;
  // slice_starts counts macroblocks, but the header of an MBAFF slice counts pairs: a start of 240
  // is written as 120. The start is even here because avcenc_picture_write_begin rejects odd ones.
  sh.first_mb_in_slice = s->mbaff ? first / 2 : first;
  sh.slice_type = s->slice_type;
  sh.frame_num = s->frame_num;
  sh.idr_pic_id = s->idr_pic_id;
  sh.pic_order_cnt_lsb = s->pic_order_cnt_lsb;
  // The decoder adds the delta to 26 + pic_init_qp_minus26. With qp 30 and an initial value of 2
  // the delta is 2, which must agree with the QP the entropy coder starts from below.
  sh.slice_qp_delta = s->qp - 26 - s->pps->pic_init_qp_minus26;
  sh.disable_deblocking_filter_idc = s->disable_deblocking_filter_idc;
  sh.slice_alpha_c0_offset_div2 = s->slice_alpha_c0_offset_div2;
  sh.slice_beta_offset_div2 = s->slice_beta_offset_div2;
  sh.direct_spatial_mv_pred_flag = s->direct_spatial_mv_pred_flag;
  sh.field_pic_flag = s->field_pic_flag;
  sh.bottom_field_flag = s->bottom_field_flag;
  sh.num_ref_idx_l0_active_minus1 = s->num_ref_idx_active[0] - 1;
  sh.num_ref_idx_l1_active_minus1 = s->num_ref_idx_active[1] - 1;
  // The override is needed when a count differs from the default in the PPS. Intra slices (type 2)
  // never set it, and list 1 is compared for type 1 only, so a stale list 1 count in another slice
  // type has no effect.
  sh.num_ref_idx_active_override_flag =
      s->slice_type != 2 && (sh.num_ref_idx_l0_active_minus1 != s->pps->num_ref_idx_l0_default_active_minus1 ||
                             (s->slice_type == 1 && sh.num_ref_idx_l1_active_minus1 != s->pps->num_ref_idx_l1_default_active_minus1));
  if (s->weights) fill_weights(&sh, s->weights, s->num_ref_idx_active);
  // Only the reordering commands are taken from list_changes; its other header fields are ignored.
  if (const avcenc_slice_header* l = s->list_changes) {
    sh.ref_pic_list_reordering_flag_l0 = l->ref_pic_list_reordering_flag_l0;
    sh.ref_pic_list_reordering_flag_l1 = l->ref_pic_list_reordering_flag_l1;
    std::copy(std::begin(l->reordering_of_pic_nums_idc_l0), std::end(l->reordering_of_pic_nums_idc_l0), sh.reordering_of_pic_nums_idc_l0);
    std::copy(std::begin(l->abs_diff_pic_num_minus1_l0), std::end(l->abs_diff_pic_num_minus1_l0), sh.abs_diff_pic_num_minus1_l0);
    std::copy(std::begin(l->reordering_of_pic_nums_idc_l1), std::end(l->reordering_of_pic_nums_idc_l1), sh.reordering_of_pic_nums_idc_l1);
    std::copy(std::begin(l->abs_diff_pic_num_minus1_l1), std::end(l->abs_diff_pic_num_minus1_l1), sh.abs_diff_pic_num_minus1_l1);
  }
  // The header goes into rbsp first, because the macroblocks follow it in the same bit writer.
  avcenc_slice_header_write(pw->rbsp, &sh, s->nal_unit_type, s->nal_ref_idc);
  avcenc_mb_writer_state& st = pw->st;
  // A fresh state per slice drops the neighbours and statistics of the previous one. finish_slice
  // must therefore have added those statistics to the total before this runs.
  st = avcenc_mb_writer_state{};
  st.sps = s->sps;
  st.pps = s->pps;
  st.slice_type = s->slice_type;
  st.num_ref_idx_active[0] = s->num_ref_idx_active[0];
  st.num_ref_idx_active[1] = s->num_ref_idx_active[1];
  st.writer = pw->rbsp;
  avcenc_slice_entropy_start(&st, s->qp);
  pw->slice_end = k + 1 < s->slices ? s->slice_starts[k + 1] : pw->count;
}

// Ends the slice in progress: its statistics into the picture's and its NAL unit into `out`.
void finish_slice(avcenc_picture_writer* pw) {
  avcenc_mb_writer_state& st = pw->st;
  // The entropy coder is closed before the NAL unit is built, since the unit is made from the
  // finished contents of rbsp.
  const uint32_t min_payload = avcenc_slice_entropy_finish(&st);
  avcenc_slice_stats& total = pw->total;
  total.min_qp = std::min(total.min_qp, st.stats.min_qp);
  total.max_qp = std::max(total.max_qp, st.stats.max_qp);
  total.sum_qp += st.stats.sum_qp;
  total.residual_bits += st.stats.residual_bits;
  total.header_bits += st.stats.header_bits;
  total.intra_mbs += st.stats.intra_mbs;
  total.inter_coded_mbs += st.stats.inter_coded_mbs;
  total.inter_uncoded_mbs += st.stats.inter_uncoded_mbs;
  const avcenc_picture_slices* s = pw->s;
  // A failed unit is recorded as -100 only when no earlier error stands, so the caller sees the
  // first failure. Writing carries on, and avcenc_picture_write_end reports the result.
  if (avcenc_nal_write(pw->rbsp, pw->out, s->nal_unit_type, s->nal_ref_idc, min_payload, 1) != AVCENC_BITS_OK &&
      pw->result == 0)
    pw->result = -100;
}

// Filters macroblock i, whose records (and its neighbours') `rec(k)` gives.
template <class Records>
void deblock_one(Records rec, int32_t width_mbs, const int32_t* slice_of, const avcenc_deblock_ctx* ctx, size_t i) {
  avcenc_mb_record& r = rec(i);
  const int32_t x = static_cast<int32_t>(i) % width_mbs;
  const bool has_left = x > 0, has_up = i >= static_cast<size_t>(width_mbs);
  auto same = [&](size_t other) { return !slice_of || slice_of[other] == slice_of[i]; };
  // The neighbour pointers are set wherever the picture has a neighbour, even across a slice
  // boundary. Only the usable flags honour idc 2, which keeps the filter inside a slice. Without
  // slice_of the whole picture counts as one slice.
  r.left = has_left ? &rec(i - 1) : nullptr;
  r.up = has_up ? &rec(i - static_cast<size_t>(width_mbs)) : nullptr;
  const bool inside_only = ctx->disable_deblocking_filter_idc == 2;
  r.left_usable = has_left && (!inside_only || same(i - 1));
  r.up_usable = has_up && (!inside_only || same(i - static_cast<size_t>(width_mbs)));
  avcenc_deblock_bs(&r, ctx);
  avcenc_deblock_mb(&r, ctx);
}

// The writer's filtering behind itself: rows [deblocked_rows, end_row) through its copies.
void deblock_rows(avcenc_picture_writer* pw, int32_t end_row) {
  const int32_t w = pw->s->width_mbs;
  avcenc_mb_record* own = pw->own.data();
  // Resumes where the previous call stopped, and an end_row at or below deblocked_rows does
  // nothing. Raster order ensures that the left and upper neighbours are filtered before the
  // macroblock that uses them.
  for (; pw->deblocked_rows < end_row; ++pw->deblocked_rows)
    for (int32_t x = 0; x < w; ++x)
      deblock_one([own](size_t k) -> avcenc_mb_record& { return own[k]; }, w, pw->deblock_slice_of, pw->deblock,
                  static_cast<size_t>(pw->deblocked_rows) * static_cast<size_t>(w) + static_cast<size_t>(x));
}

}  // namespace

// Checks the layout, resets the writer and writes the first slice header at once. The calls then
// run: avcenc_picture_write_deblock if wanted, the two upto calls as rows are coded, and
// avcenc_picture_write_end. The arguments are held by pointer, so they must live until the end
// call. A rejected argument answers -1 and leaves pw untouched.
int32_t avcenc_picture_write_begin(avcenc_picture_writer* pw, const avcenc_picture_slices* s, std::vector<avcenc_coded_mb>* mbs,
                                   int32_t count, avcenc_bitwriter* rbsp, avcenc_bitwriter* out, bool beside) {
  if (!pw || !s || !mbs || !rbsp || !out || !s->sps || !s->pps || s->width_mbs <= 0 || s->slices <= 0 || !s->slice_starts ||
      count <= 0 || (beside && s->mbaff))
    return -1;
  // Each slice must hold at least one macroblock and lie within count, so the starts rise
  // strictly. MBAFF also needs even starts and whole rows of pairs: at width 10 a count of 200
  // passes, while 210 fails because 210 % 20 is 10.
  for (int32_t k = 0; k < s->slices; ++k) {
    const int32_t first = s->slice_starts[k];
    const int32_t last = k + 1 < s->slices ? s->slice_starts[k + 1] : count;
    if (first < 0 || first >= last || last > count || (s->mbaff && ((first & 1) || (count % (2 * s->width_mbs))))) return -1;
  }
  pw->s = s;
  pw->mbs = mbs;
  pw->count = count;
  pw->rbsp = rbsp;
  pw->out = out;
  pw->next = 0;
  pw->slice = 0;
  pw->result = 0;
  pw->largest = 0;
  pw->total = avcenc_slice_stats{};
  // Every copy is made before it is read (the writer's neighbours and the filter's come before
  // it), so copies kept from an earlier picture are not cleared; `avcenc_picture_write_end`
  // empties the ones a short picture never reached.
  if (beside) pw->own.resize(static_cast<size_t>(count));
  else pw->own.clear();
  pw->deblock = nullptr;
  pw->deblock_slice_of = nullptr;
  pw->deblocked_rows = 0;
  start_slice(pw, 0);
  return 0;
}

// Writes macroblocks from pw->next up to, but not including, `end`, so repeated calls continue one
// another and a smaller `end` does nothing. Errors are kept in pw->result, where the first one
// stays, and the loop goes on.
void avcenc_picture_write_upto(avcenc_picture_writer* pw, int32_t end) {
  if (!pw || !pw->s) return;
  const avcenc_picture_slices* s = pw->s;
  std::vector<avcenc_coded_mb>& mbs = *pw->mbs;
  const bool cabac = s->pps->entropy_coding_mode_flag != 0;
  const bool beside = !pw->own.empty();
  const int32_t w = s->width_mbs;
  avcenc_mb_writer_state& st = pw->st;
  // The record vector may hold fewer entries than count. Stopping at its size avoids reading past
  // it, and avcenc_picture_write_end turns the shortfall into an error.
  end = std::min({end, pw->count, static_cast<int32_t>(mbs.size())});
  for (; pw->next < end; ++pw->next) {
    const int32_t i = pw->next;
    // A slice is closed only when the first macroblock of the next one arrives. The last slice
    // ends at count, which i never reaches, so avcenc_picture_write_end closes it.
    if (i == pw->slice_end) {
      finish_slice(pw);
      start_slice(pw, ++pw->slice);
    }
    const int32_t first = s->slice_starts[pw->slice];
    avcenc_coded_mb* mbp;
    if (s->mbaff) {
      // Address i is macroblock i & 1 of pair i / 2; the pairs beside and above in the slice.
      const int32_t pair = i / 2, x = pair % w, top = (pair / w) * 2 * w + x;
      // With w = 4, address 11 is the bottom of pair 5: x is 1, top is 9, and the record is at 9 +
      // 4 = 13.
      mbp = &mbs[static_cast<size_t>(top + (i & 1) * w)];
      mbp->rec.address = i;
      st.mbaff = true;
      // A neighbouring pair is available when its first address is not before the slice start.
      // With w = 4 and first = 8, pair 5 can use pair 4 on its left (8 >= 8) but not pair 1 above
      // (2 < 8). Above the picture the address is negative and fails the same test.
      const bool left = x > 0 && 2 * (pair - 1) >= first, up = 2 * (pair - w) >= first;
      st.pair_left[0] = left ? &mbs[static_cast<size_t>(top - 1)].rec : nullptr;
      st.pair_left[1] = left ? &mbs[static_cast<size_t>(top - 1 + w)].rec : nullptr;
      st.pair_up[0] = up ? &mbs[static_cast<size_t>(top - 2 * w)].rec : nullptr;
      st.pair_up[1] = up ? &mbs[static_cast<size_t>(top - w)].rec : nullptr;
      st.pair_top = (i & 1) ? &mbs[static_cast<size_t>(top)].rec : nullptr;
      st.mb = &mbp->rec;
    } else {
      mbp = &mbs[static_cast<size_t>(i)];
      const int32_t x = i % w;
      // Beside the coder the writer's changes (predicted QPs, counts of blocks not sent) go
      // to its own copies of the records, which the coder never reads.
      avcenc_mb_record* recs = beside ? pw->own.data() : nullptr;
      if (beside) pw->own[static_cast<size_t>(i)] = mbp->rec;
      auto rec = [&](int32_t k) { return beside ? &recs[k] : &mbs[static_cast<size_t>(k)].rec; };
      st.left = x > 0 && i - 1 >= first ? rec(i - 1) : nullptr;
      // Comparing with the slice start also covers the top picture row, as first is never
      // negative. With w = 10 and first = 20, macroblock 25 has no upper neighbour, while 35 uses
      // 25.
      st.up = i - w >= first ? rec(i - w) : nullptr;
      st.mb = rec(i);
    }
    st.levels = mbp->levels.data();
    st.levels_end = mbp->levels.data() + mbp->levels.size();
    const int32_t bits = cabac ? avcenc_cabac_mb_write(&st) : avcenc_cavlc_mb_write(&st);
    if (bits < 0 && pw->result == 0) pw->result = bits;
    pw->largest = std::max(pw->largest, bits);
    // The macroblock writer advances st.levels as it consumes coefficients. Stopping anywhere but
    // at the end means the record and its levels disagree.
    if (st.levels != st.levels_end && pw->result == 0) pw->result = AVCENC_MB_BAD_LEVELS;
  }
}

// Call this after avcenc_picture_write_upto has covered the same rows, because the filter reads
// the copies made there. An end_row of 5 filters rows 0 to 3; the last picture row is left to
// avcenc_picture_write_end.
void avcenc_picture_write_deblock_upto(avcenc_picture_writer* pw, int32_t end_row) {
  // Every row above the last one written is filtered: the coding below it reads none of its samples.
  if (pw && pw->deblock) deblock_rows(pw, std::min(end_row, pw->count / pw->s->width_mbs) - 1);
}

// Turns on filtering behind the writer. It is accepted only between avcenc_picture_write_begin and
// the first macroblock, with record copies and whole rows. On -1 nothing is filtered here, and
// avcenc_picture_encode filters the picture after the coding instead.
int32_t avcenc_picture_write_deblock(avcenc_picture_writer* pw, const avcenc_deblock_ctx* ctx, const int32_t* slice_of) {
  if (!pw || !pw->s || !ctx || pw->own.empty() || pw->s->mbaff || pw->count % pw->s->width_mbs || pw->next > 0) return -1;
  pw->deblock = ctx;
  pw->deblock_slice_of = slice_of;
  pw->deblocked_rows = 0;
  return 0;
}

int32_t avcenc_picture_write_end(avcenc_picture_writer* pw) {
  if (!pw || !pw->s) return -1;
  avcenc_picture_write_upto(pw, pw->count);
  if (pw->next < pw->count && pw->result == 0) pw->result = -1;  // fewer records than the slices cover
  if (pw->next < static_cast<int32_t>(pw->own.size()))
    std::fill(pw->own.begin() + pw->next, pw->own.end(), avcenc_mb_record{});
  finish_slice(pw);
  // Nothing is coded below the last row any more, so it can be filtered too. This comes before the
  // copy back, so that the records return with what the filter stored in them.
  if (pw->deblock) deblock_rows(pw, pw->count / pw->s->width_mbs);
  if (!pw->own.empty()) {
    // The filter's neighbours go back to the records they were copied from.
    const auto base = reinterpret_cast<uintptr_t>(pw->own.data());
    const size_t n = std::min(pw->own.size(), pw->mbs->size());
    // Turns a pointer into the copies into one to the same index in mbs: a pointer to copy 7
    // becomes the address of record 7. Null and pointers from elsewhere pass unchanged. Without
    // this the records would point into storage that is released or reused for another picture.
    auto back = [&](const avcenc_mb_record* r) -> const avcenc_mb_record* {
      const uintptr_t at = reinterpret_cast<uintptr_t>(r);
      if (!r || at < base || at >= base + n * sizeof(avcenc_mb_record)) return r;
      return &(*pw->mbs)[(at - base) / sizeof(avcenc_mb_record)].rec;
    };
    for (size_t i = 0; i < n; ++i) {
      avcenc_mb_record& r = (*pw->mbs)[i].rec;
      r = pw->own[i];
      r.left = back(r.left);
      r.up = back(r.up);
    }
  }
  if (pw->s->largest_mb_bits) *pw->s->largest_mb_bits = pw->largest;
  if (pw->s->stats) *pw->s->stats = pw->total;
  // Clearing s marks the writer as finished: a second end call answers -1 and a later
  // avcenc_picture_write_upto does nothing.
  pw->s = nullptr;
  return pw->result;
}

// Writes an already coded picture in one go. No copies are made, so the writer's changes land
// directly in the records of mbs. An empty vector is rejected by avcenc_picture_write_begin.
int32_t avcenc_picture_write(const avcenc_picture_slices* s, std::vector<avcenc_coded_mb>* mbs, avcenc_bitwriter* rbsp,
                             avcenc_bitwriter* out) {
  if (!mbs) return -1;
  avcenc_picture_writer pw;
  const int32_t r = avcenc_picture_write_begin(&pw, s, mbs, static_cast<int32_t>(mbs->size()), rbsp, out, false);
  return r < 0 ? r : avcenc_picture_write_end(&pw);
}

void avcenc_picture_deblock(std::vector<avcenc_coded_mb>* mbs, int32_t width_mbs, const int32_t* slice_of,
                            const avcenc_deblock_ctx* ctx, avcenc_pool* pool) {
  if (!mbs || !ctx || width_mbs <= 0) return;
  const size_t n = mbs->size();
  auto records = [mbs](size_t k) -> avcenc_mb_record& { return (*mbs)[k].rec; };
  // The wavefront covers whole rows only. With 45 macroblocks at width 10 it would filter 4 rows
  // and miss the last 5, so a partial row takes the serial path.
  if (!pool || avcenc_pool_threads(pool) <= 0 || n % static_cast<size_t>(width_mbs)) {
    for (size_t i = 0; i < n; ++i) deblock_one(records, width_mbs, slice_of, ctx, i);
    return;
  }
  // Four macroblocks a wavefront item: filtering one takes a few microseconds, too little to
  // pay for a hand-over. An item waits for the item above to its right, which holds the
  // upper-right neighbour of its last macroblock.
  constexpr int32_t kRun = 4;
  // The arguments pass through a void pointer and live on this stack frame, so the items must have
  // finished before avcenc_wavefront returns. Units are rounded up: width 45 gives 12, the last
  // holding a single macroblock.
  struct job_args {
    std::vector<avcenc_coded_mb>* mbs;
    int32_t width_mbs;
    const int32_t* slice_of;
    const avcenc_deblock_ctx* ctx;
    int32_t units;
  } job{mbs, width_mbs, slice_of, ctx, (width_mbs + kRun - 1) / kRun};
  avcenc_wavefront(pool, job.units, static_cast<int32_t>(n / static_cast<size_t>(width_mbs)), [](void* a, int32_t i) {
    const auto* j = static_cast<const job_args*>(a);
    const int32_t row = i / j->units, first = (i % j->units) * kRun, end = std::min(first + kRun, j->width_mbs);
    for (int32_t x = first; x < end; ++x)
      deblock_one([m = j->mbs](size_t k) -> avcenc_mb_record& { return (*m)[k].rec; }, j->width_mbs, j->slice_of, j->ctx,
                  static_cast<size_t>(row) * static_cast<size_t>(j->width_mbs) + static_cast<size_t>(x));
  }, &job);
}

// Filters pair by pair, top then bottom, on the calling thread. Each macroblock gets either a
// single neighbour or, where frame and field pairs meet, both members of the neighbouring pair.
int32_t avcenc_picture_deblock_mbaff(std::vector<avcenc_coded_mb>* mbs, int32_t width_mbs, const int32_t* slice_of,
                                     const avcenc_deblock_ctx* ctx) {
  if (!mbs || !ctx || width_mbs <= 0 || mbs->size() % (2 * static_cast<size_t>(width_mbs))) return -1;
  const int32_t w = width_mbs, pairs = static_cast<int32_t>(mbs->size()) / 2;
  auto rec = [&](int32_t slot) -> avcenc_mb_record& { return (*mbs)[static_cast<size_t>(slot)].rec; };
  auto field = [&](int32_t slot) { return (rec(slot).flags & AVCENC_MB_FIELD) != 0; };
  const bool inside_only = ctx->disable_deblocking_filter_idc == 2;
  for (int32_t p = 0; p < pairs; ++p) {
    const int32_t x = p % w, top = (p / w) * 2 * w + x;
    const bool fld = field(top);
    for (int32_t b = 0; b < 2; ++b) {
      const int32_t i = top + b * w;
      avcenc_mb_record& r = rec(i);
      // Pairs share a slice: one test for both members of a neighbouring pair.
      auto usable = [&](int32_t other) { return !inside_only || !slice_of || slice_of[other] == slice_of[i]; };
      // Pointers left from earlier use are cleared, because below only those that apply are set
      // and a leftover one would name a wrong neighbour.
      r.left = r.up = nullptr;
      r.left_pair[0] = r.left_pair[1] = r.up_fields[0] = r.up_fields[1] = nullptr;
      if (x > 0 && usable(top - 1)) {
        // Pairs of the same kind line up row for row, so the left neighbour is simply i - 1. In a
        // mixed case the lines of one macroblock border both members of the left pair.
        if (field(top - 1) == fld) {
          r.left = &rec(i - 1);
        } else {
          r.left_pair[0] = &rec(top - 1);
          r.left_pair[1] = &rec(top - 1 + w);
        }
      }
      // The bottom of a frame pair borders its own top, which needs no slice test. The bottom of a
      // field pair goes on to the pair above, since its lines alternate with those of the top
      // field.
      if (!fld && b) {
        r.up = &rec(top);  // a frame pair's bottom under its top
      } else if (top >= 2 * w && usable(top - 2 * w)) {
        const int32_t at = top - 2 * w, ab = top - w;
        if (!fld && field(at)) {
          r.up_fields[0] = &rec(at);
          r.up_fields[1] = &rec(ab);
        } else if (fld && field(at)) {
          r.up = &rec(b ? ab : at);  // the same parity's field macroblock
        } else {
          r.up = &rec(ab);  // a frame pair's bottom (mixed under a field macroblock)
        }
      }
      // The flags cover the single-neighbour case only. Mixed neighbours leave them false and are
      // marked by non-null left_pair or up_fields.
      r.left_usable = r.left != nullptr;
      r.up_usable = r.up != nullptr;
      avcenc_deblock_bs(&r, ctx);
      avcenc_deblock_mb(&r, ctx);
    }
  }
  return 0;
}

}  // namespace avcenc
