// Row progress of picture workers: each unit publishes the lines it has finished, and a slice
// of a later picture waits only for the reference lines its vectors (and the co-located rows
// of direct prediction) reach.
#include <algorithm>

#include "engine.h"
#include "units.h"

namespace zandu::avcdec {

namespace {

enum : uint8_t { kSame, kFrameToField, kHalfUp, kHalfDown };

}  // namespace

avcdec_unit_rows::avcdec_unit_rows(avcdec_unit& u) : u_(u) {
  const avcdec_picture& p = *u.pic;
  width_ = std::max(1, p.width_mbs);
  height_ = std::max(1, u.structure ? p.height_mbs / 2 : p.height_mbs);
  total_ = width_ * height_;
  // Slice-group pictures publish at the end. MBAFF frames go by pair rows: a field pair spans
  // two macroblock rows and is filtered pair by pair.
  progressive_ = std::none_of(u.slices.begin(), u.slices.end(), [](const auto& j) { return !j->map.empty(); });
  mbaff_ = p.mbaff && u.structure == 0;
  after_.assign(u.slices.size() + 1, total_);
  for (size_t k = u.slices.size(); k-- > 0;) {
    int64_t first = u.slices[k]->sh.first_mb_in_slice;
    // An MBAFF slice starts at a pair: its top macroblock's record.
    if (mbaff_) first = first >= total_ / 2 ? total_ : 2 * (first / width_) * width_ + first % width_;
    after_[k] = std::min(after_[k + 1], int(std::clamp<int64_t>(first, 0, total_)));
  }
}

namespace {

// Sets the steps of a progress array of `count` steps that lines 0 .. lines - 1 complete
// (kAllLines: every step) past the `done` already set, waking the sleepers of each.
void set_steps(std::atomic<int32_t>* steps, int count, int& done, int32_t lines) {
  for (const int to = lines == kAllLines ? count : std::min(lines / 16, count); done < to; ++done) {
    std::atomic<int32_t>& step = steps[size_t(done) + 1];
    if (step.exchange(1, std::memory_order_release) == 2) WakeByAddressAll(&step);
  }
}

}  // namespace

void avcdec_unit_rows::publish(int32_t lines) {
  set_steps(u_.steps.get(), u_.step_count, published_, lines);
  // Lines of final samples have final records. Frames without slice groups or MBAFF publish
  // records as they are parsed (advance_records), always at least as far, so there the
  // samples leave them alone: the two may be passed on two threads (recon_pipe.h).
  if (!progressive_ || mbaff_) publish_records(lines);
}

void avcdec_unit_rows::publish_records(int32_t lines) {
  set_steps(u_.record_steps.get(), u_.step_count, records_published_, lines);
}

void avcdec_unit_rows::advance_records(int frontier) {
  // MBAFF frames (pairs whose field flag comes with the bottom one) and slice-group pictures
  // publish records with their samples.
  if (!progressive_ || mbaff_) return;
  publish_records(16 * (frontier >= total_ ? height_ : frontier / width_));
}

void avcdec_unit_rows::advance(int frontier) {
  if (!progressive_) return;
  int rows = frontier >= total_ ? height_ : frontier / width_;
  if (mbaff_ && rows < height_) rows &= ~1;  // whole pairs
  if (rows <= settled_) return;
  avcdec_picture& p = *u_.pic;
  avcdec_grey_rows(p, u_.structure, settled_, rows);
  settled_ = rows;
  // A row is filtered once the row below it is decoded: that row's intra prediction reads the
  // unfiltered samples, and filtering it later changes the bottom three lines of this one (in
  // MBAFF frames a pair row, whose lower neighbour's field edges change three lines of each
  // field: six frame lines).
  if (!u_.deblock) {
    publish(16 * rows);
    return;
  }
  const int to = rows - (mbaff_ ? 2 : 1);
  if (to <= deblocked_) return;
  avcdec_deblock_structure(p, u_.structure, u_.kernels, deblocked_, to);
  deblocked_ = to;
  publish(16 * deblocked_ - (mbaff_ ? 6 : 3));
}

void avcdec_unit_rows::finish() {
  avcdec_grey_rows(*u_.pic, u_.structure, progressive_ ? settled_ : 0, height_);
  if (u_.deblock) avcdec_deblock_structure(*u_.pic, u_.structure, u_.kernels, deblocked_, height_);
  publish(kAllLines);
  publish_records(kAllLines);
}

void avcdec_row_waits::find(const avcdec_unit& u, const avcdec_picture* p, int parity, source& out) {
  for (const auto& d : u.deps) {
    if (d->pic != p || out.count == 2) continue;
    uint8_t scale;
    if (parity == 0) {
      scale = d->structure == 0 ? kSame : d->structure == 1 ? kHalfUp : kHalfDown;
    } else if (d->structure == 0) {
      scale = kFrameToField;
    } else if (d->structure == parity) {
      scale = kSame;
    } else {
      continue;
    }
    out.unit[out.count] = d.get();
    out.scale[out.count++] = scale;
  }
}

avcdec_row_waits::avcdec_row_waits(const avcdec_unit& u, const avcdec_slice_ctx& c) {
  height_lines_ = 16 * c.height_mbs;
  none_ = u.deps.empty();
  if (none_) return;
  for (int l = 0; l < 2; ++l)
    for (int i = 0; i < c.num_ref[l] && i < 32; ++i) {
      const avcdec_planes* rp = c.ref_planes[l][i];
      if (!rp) continue;
      for (const auto& d : u.deps) {
        const avcdec_picture* p = d->pic;
        const int parity = rp == &p->planes ? 0 : rp == &p->field_planes[0] ? 1 : rp == &p->field_planes[1] ? 2 : -1;
        if (parity < 0) continue;
        find(u, p, parity, refs_[l][i]);
        break;
      }
    }
  // The co-located records lie in the picture of list 1 entry 0: a field reads the field that
  // entry names (either parity of a field pair, or its lines of a frame), a frame both fields.
  if (c.col_mbs)
    for (const auto& d : u.deps) {
      const avcdec_picture* p = d->pic;
      if (c.col_mbs != p->mbs.data()) continue;
      find(u, p, c.structure == 0 ? 0 : c.col_ref_parity, col_);
      col_.records = true;
      break;
    }
}

std::atomic<int32_t>& avcdec_row_waits::step_of(const source& s, int k, int32_t need) {
  const avcdec_unit& u = *s.unit[k];
  const int32_t want = s.scale[k] == kSame        ? need
                       : s.scale[k] == kFrameToField ? 2 * need
                       : s.scale[k] == kHalfUp     ? (need + 1) / 2
                                                   : need / 2;
  return (s.records ? u.record_steps : u.steps)[size_t(std::min((want + 15) / 16, u.step_count))];
}

void avcdec_row_waits::wait(source& s, int32_t need) {
  need = std::min(need, height_lines_);
  for (int k = 0; k < s.count; ++k) {
    std::atomic<int32_t>& step = step_of(s, k, need);
    // Sleeps at once (a row takes far longer than a sleep and a wake), after marking the step
    // as one with a sleeper.
    int32_t v = step.load(std::memory_order_acquire);
    while (v != 1) {
      if (v == 0 && !step.compare_exchange_weak(v, 2, std::memory_order_acquire)) continue;
      int32_t sleeping = 2;
      WaitOnAddress(&step, &sleeping, sizeof sleeping, INFINITE);
      v = step.load(std::memory_order_acquire);
    }
  }
  s.ready = std::max(s.ready, need);
}

bool avcdec_row_waits::published(source& s, int32_t need) {
  need = std::min(need, height_lines_);
  for (int k = 0; k < s.count; ++k) {
    if (step_of(s, k, need).load(std::memory_order_acquire) != 1) return false;
  }
  s.ready = std::max(s.ready, need);
  return true;
}

template <bool Wait>
bool avcdec_row_waits::reach(const avcdec_slice_ctx& c, const avcdec_mb_info& m, int rec_row) {
  if (m.intra) return true;
  // Each 4x4 block reads its reference from 2 lines above to 3 lines below its own 4 lines
  // (the 6-tap filter; chroma stays inside them); one line more covers the chroma offset of
  // fields of the other parity. A field macroblock of an MBAFF frame reads field lines of a
  // frame reference (its index 2i or 2i + 1 names a field of frame entry i; its rows are the
  // pair row's field lines): it waits for the frame lines that hold them.
  const bool field_view = c.mbaff && c.field_mb;
  const int32_t top = 16 * rec_row;
  for (int l = 0; l < 2; ++l) {
    // The furthest line any block of the list reaches (a frame macroblock's: its blocks' rows
    // and vectors) bounds each quadrant's; while every reference the list names has that line,
    // no quadrant is looked at on its own.
    if (!field_view) {
      int furthest = 0;
      for (int b = 0; b < 16; ++b) furthest = std::max(furthest, 4 * (b >> 2) + (m.mv[l][b].y >> 2));
      const int32_t need = std::clamp(top + furthest + 8, 1, height_lines_);
      bool there = true;
      for (int q = 0; q < 4 && there; ++q) {
        const int r = m.ref[l][q];
        if (r < 0 || r >= c.num_ref[l] || r >= 32) continue;
        const source& s = refs_[l][r];
        there = !s.count || need <= s.ready;
      }
      if (there) continue;
    }
    for (int q = 0; q < 4; ++q) {
      const int r = m.ref[l][q];
      const int entry = field_view ? r >> 1 : r;
      if (r < 0 || r >= c.num_ref[l] || entry >= 32) continue;
      source& s = refs_[l][entry];
      if (!s.count) continue;
      int32_t need = 0;
      for (int b = 0; b < 4; ++b) {
        const int raster = 4 * (2 * (q >> 1) + (b >> 1)) + 2 * (q & 1) + (b & 1);
        need = std::max(need, top + 4 * (raster >> 2) + (m.mv[l][raster].y >> 2) + 8);
      }
      if (field_view) need = 2 * std::max(need, 0) + 1;
      need = std::clamp(need, 1, height_lines_);
      if (need <= s.ready) continue;
      if constexpr (Wait) {
        wait(s, need);
      } else if (!published(s, need)) {
        missing_for_ = &m;
        missing_ = &s;
        missing_need_ = need;
        return false;
      }
    }
  }
  return true;
}

template bool avcdec_row_waits::reach<true>(const avcdec_slice_ctx&, const avcdec_mb_info&, int);
template bool avcdec_row_waits::reach<false>(const avcdec_slice_ctx&, const avcdec_mb_info&, int);

}  // namespace zandu::avcdec
