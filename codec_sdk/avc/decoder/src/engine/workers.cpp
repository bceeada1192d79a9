// The engine's workers: slices handed over one by one (thread mode 1) or whole picture
// structures (thread mode 2), units in flight and what they hold, waits on the pictures a
// unit predicts from.
#include <algorithm>

#include "engine.h"
#include "units.h"
#include "win32/system.h"

namespace zandu::avcdec {

bool avcdec_engine::start_workers() {
  const int count = std::max(1, int(opt_workers_));
  kept_.resize(size_t(count));
  if (!workers_.start(count, run_job, this)) return false;
  // The pipe's thread needs a processor the workers leave: with four or more, the units after
  // an intra picture mostly wait for its rows; two or three workers on as many processors keep
  // them busy (there the pipe cost 3 %).
  if (active_mode_ == 2 && count >= 2 && (count >= 4 || int(platform_processor_count(1)) > count)) {
    pipe_ = std::make_unique<avcdec_recon_pipe>();
    if (!pipe_->start()) pipe_.reset();  // units then reconstruct on their workers
  }
  return true;
}

void avcdec_engine::stop_workers() {
  if (unit_) {
    // A unit never handed over gives back what it holds.
    for (avcdec_picture* r : unit_->held) release(r);
    release(unit_->pic);
    unit_.reset();
  }
  if (!in_flight_.empty()) reap_units(true);
  workers_.sync();
  slice_jobs_.clear();
  workers_.stop();
  pipe_.reset();
  active_mode_ = 0;
  workers_tried_ = false;
}

void avcdec_engine::run_job(void* owner, void* job, int index) {
  if (*static_cast<int*>(job) == kJobSlice) {
    auto& j = *static_cast<avcdec_slice_job*>(job);
    j.ok = run_slice(j.ctx, j.pic, j.map, j.cabac, nullptr, true);
    if (!j.ok) j.pic->mark_damaged();
  } else {
    auto& e = *static_cast<avcdec_engine*>(owner);
    run_unit(*static_cast<avcdec_unit*>(job), &e.kept_[size_t(index)], e.pipe_.get());
  }
}

void avcdec_engine::run_unit(avcdec_unit& u, avcdec_parsed_queue* kept, avcdec_recon_pipe* pipe) {
  // Slices in the order they arrived, as on the engine's thread, so a macroblock claimed by
  // two slices goes to the same one in every mode. Each waits only for the reference rows it
  // reads, and the unit's own rows are published as they are finished.
  if (u.pending) avcdec_initialise_picture(*u.pic, u.pending);
  avcdec_unit_rows rows(u);
  // A frame that waits for no other unit holds up the units after it (the stream's intra
  // pictures): its slices only parse while the pipe's thread, when free, reconstructs.
  if (pipe && !(u.deps.empty() && u.structure == 0 && !u.pic->mbaff && pipe->try_take())) pipe = nullptr;
  for (size_t k = 0; k < u.slices.size(); ++k) {
    avcdec_slice_job& j = *u.slices[k];
    avcdec_row_waits waits(u, j.ctx);
    const row_sync sync{&rows, &waits, k, kept, pipe};
    if (!run_slice(j.ctx, j.pic, j.map, j.cabac, &sync)) u.pic->mark_damaged();
  }
  if (pipe) pipe->give_back();
  rows.finish();  // skipped pictures have no unit
  // The damage of the pictures this one predicts from passes on before it is handed out.
  for (const auto& d : u.deps) {
    WaitForSingleObject(d->done, INFINITE);
    if (d->pic->damage.load(std::memory_order_relaxed)) u.pic->mark_damaged();
  }
  SetEvent(u.done);
}

void avcdec_engine::dispatch_slice(const avcdec_slice_header& s) {
  if (active_mode_ == 0) {
    if (!decode_slice(s)) cur_->mark_damaged();
    return;
  }
  auto job = std::make_unique<avcdec_slice_job>();
  job->sh = s;
  job->data.assign(nal_.unit() + 1, nal_.unit() + nal_.unit_size());
  job->params = params_;
  job->pic = cur_;
  job->ctx.kernels = ctx_->kernels;
  std::vector<avcdec_picture*> used;
  if (!setup_slice(job->ctx, job->sh, *job->params, job->map, job->data.data(), job->data.size(),
                   active_mode_ == 2 ? &used : nullptr)) {
    cur_->mark_damaged();
    return;
  }
  if (active_mode_ == 1) {
    job->start = job->ctx;
    if (!workers_.hand_over(job.get())) run_job(this, job.get(), 0);
    slice_jobs_.push_back(std::move(job));
    return;
  }
  if (!unit_) {
    unit_ = std::make_shared<avcdec_unit>(cur_structure_ ? height_mbs_ / 2 : height_mbs_);
    unit_->pic = cur_;
    ++cur_->refcount;
    unit_->structure = cur_structure_;
    unit_->kernels = ctx_->kernels;
  }
  avcdec_unit& u = *unit_;
  for (avcdec_picture* r : used) {
    if (std::find(u.held.begin(), u.held.end(), r) != u.held.end()) continue;
    ++r->refcount;  // kept until the unit is reaped, whatever the marking does meanwhile
    u.held.push_back(r);
    for (const auto& f : in_flight_)
      if (f->pic == r) u.deps.push_back(f);
  }
  u.slices.push_back(std::move(job));
}

void avcdec_engine::finish_slice_jobs(avcdec_picture* p) {
  workers_.sync();
  // Slices that ran at once meet only when one of them fails (two that claim one macroblock,
  // or a damaged one that a later slice takes over from): then the picture's slices run again
  // one after the other, so every worker count gives the pictures of one thread.
  if (std::any_of(slice_jobs_.begin(), slice_jobs_.end(), [](const auto& j) { return !j->ok; })) {
    const size_t half = p->mbs.size() / 2;
    const size_t from = cur_structure_ == 2 ? half : 0, to = cur_structure_ == 1 ? half : p->mbs.size();
    for (size_t i = from; i < to; ++i) p->mbs[i].slice = -1;
    p->failed[cur_structure_].clear();
    p->decoded_slices.fetch_and(uint8_t(~(1u << cur_structure_)), std::memory_order_relaxed);
    for (auto& j : slice_jobs_) {
      j->ctx = j->start;
      run_slice(j->ctx, p, j->map, j->cabac);
    }
  }
  slice_jobs_.clear();
}

void avcdec_engine::hand_over_unit() {
  std::shared_ptr<avcdec_unit> u = std::move(unit_);
  unit_.reset();
  // A new frame's clearing (about 6 MB at 1080p, its first touch: 1-2.5 ms, up to 11 ms on a
  // cold machine) is the unit's worker's: on the engine's thread it held up every unit after
  // it, and right after a long intra picture most workers end at once and wait for the engine.
  // The reset of a reused picture's records (0.1 ms) is the engine's while every worker is
  // busy (it would only wait for one), else the unit's worker's, so that an idle worker does
  // not wait for the engine.
  u->pending = u->pic->pending;
  u->pic->pending = 0;
  if (u->pending && !(u->pending & kPictureClear) && int(in_flight_.size()) >= workers_.count()) {
    reap_units(false);
    if (int(in_flight_.size()) >= workers_.count()) {
      avcdec_initialise_picture(*u->pic, u->pending);
      u->pending = 0;
    }
  }
  // At most as many units in flight as there are workers. While they are all taken, the next
  // unit waits for whichever ends first: a later unit (a B picture beside the P picture before
  // it) often ends before the oldest, and its worker would stay idle until the oldest ended.
  while (!in_flight_.empty() && int(in_flight_.size()) >= workers_.count()) {
    HANDLE ends[MAXIMUM_WAIT_OBJECTS];
    DWORD n = 0;
    if (in_flight_.size() <= MAXIMUM_WAIT_OBJECTS)
      for (const auto& f : in_flight_) ends[n++] = f->done;
    if (n == 0 || WaitForMultipleObjects(n, ends, FALSE, INFINITE) == WAIT_FAILED)
      WaitForSingleObject(in_flight_.front()->done, INFINITE);
    reap_units(false);
  }
  in_flight_.push_back(u);
  if (!workers_.hand_over(u.get())) run_unit(*u, &kept_here_, nullptr);
}

void avcdec_engine::reap_units(bool wait_all) {
  for (auto it = in_flight_.begin(); it != in_flight_.end();) {
    avcdec_unit& u = **it;
    const DWORD r = WaitForSingleObject(u.done, wait_all ? INFINITE : 0);
    if (r != WAIT_OBJECT_0 && !wait_all) {
      ++it;
      continue;
    }
    for (avcdec_picture* p : u.held) release(p);
    u.held.clear();
    release(u.pic);
    it = in_flight_.erase(it);
  }
}

void avcdec_engine::wait_for_picture(const avcdec_picture* p) {
  if (in_flight_.empty()) return;
  for (const auto& u : in_flight_)
    if (u->pic == p) WaitForSingleObject(u->done, INFINITE);
  reap_units(false);
}

}  // namespace zandu::avcdec
