// Picture decoder: frames, sequence set-up, slice decoder choice and slice hand-off.
#include "picture_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "decoder_core.h"
#include "win32/system.h"

namespace zandu::mpgvdec {

namespace {
// Guard bytes around every plane: predictions bound themselves to their planes, the guards
// keep a stray kernel read inside the block all the same.
constexpr size_t kGuard = 64;
}  // namespace

// ---- frames and pool -----------------------------------------------------------------------

void mpeg_frame::release() {
  LONG n = ReadAcquire(&refs);
  if (n > 0) n = InterlockedDecrement(&refs);
  if (n <= 0 && pool) pool->give_back(this);
}

mpeg_frame_pool::mpeg_frame_pool(int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    frames_.push_back(std::make_unique<mpeg_frame>());
    frames_.back()->pool = this;
  }
  free_.assign(size_t(count), 1);
  free_count_ = count;
}

mpeg_frame* mpeg_frame_pool::take() {
  for (size_t i = 0; i < frames_.size(); ++i) {
    if (!free_[i]) continue;
    free_[i] = 0;
    --free_count_;
    mpeg_frame* f = frames_[i].get();
    InterlockedIncrement(&f->refs);
    f->overlay.clear_drawn();
    return f;
  }
  return nullptr;
}

void mpeg_frame_pool::give_back(mpeg_frame* f) {
  for (size_t i = 0; i < frames_.size(); ++i) {
    if (frames_[i].get() != f) continue;
    if (!free_[i]) {
      free_[i] = 1;
      ++free_count_;
    }
    return;
  }
}

// ---- picture decoder -----------------------------------------------------------------------

mpeg_picture_decoder::mpeg_picture_decoder(mpeg_decoder_core& core) : core_(core) {
  InitializeCriticalSection(&unit_lock);
  InitializeCriticalSection(&choice_lock);
  thread_count_ = std::clamp(core.thread_count(), 1, 32);
  output_mode = core.output_mode_;
}

mpeg_picture_decoder::~mpeg_picture_decoder() {
  destroy_workers();
  inline_.reset();
  pool_.reset();
  _aligned_free(memory_);
  DeleteCriticalSection(&choice_lock);
  DeleteCriticalSection(&unit_lock);
}

// The workers are the leading run of filled slots: waits take the first worker_count() events.
int32_t mpeg_picture_decoder::worker_count() const {
  int32_t n = 0;
  while (size_t(n) < workers_.size() && workers_[size_t(n)]) ++n;
  return n;
}

void mpeg_picture_decoder::release_workers_from(size_t first) {
  for (size_t i = first; i < workers_.size(); ++i) {
    workers_[i].reset();
    done_events_[i] = nullptr;
  }
}

void mpeg_picture_decoder::destroy_workers() {
  staging_.clear();
  release_workers_from(0);
}

void mpeg_picture_decoder::reset() {
  pictures_since_gop = first_temporal_reference = pictures_since_start = 0;
  slices_seen = in_picture = sequence_header_seen = sequence_end_seen = gop_seen = false;
  one_reference = two_references = repeated_sequence_header = false;
  if (inline_) inline_->reset();
  wait_for_workers();
  for (auto& w : workers_)
    if (w) w->flush();
}

void mpeg_picture_decoder::flush(bool drop) {
  in_picture = false;
  sequence_end_seen = false;
  if (drop || core_.h_.closed_gop) one_reference = two_references = false;
  if (inline_) inline_->reset();
  wait_for_workers();
  for (auto& w : workers_)
    if (w) w->flush();
}

void mpeg_picture_decoder::fill_picture_record(mpeg_frame& f, int32_t second_field) {
  const mpeg_header_values& h = core_.h_;
  f.picture_coding_type = h.picture_coding_type;
  f.picture_structure = h.picture_structure;
  f.second_field = second_field;
  f.top_field_first = h.top_field_first;
  f.repeat_first_field = h.repeat_first_field;
  f.progressive_frame = h.progressive_frame;
  f.chroma_format = h.chroma_format;
  f.horizontal_size = h.horizontal_size;
  f.vertical_size = h.vertical_size;
  f.progressive_sequence = h.mpeg2 ? h.progressive_sequence : 1;
  f.layout = &layout_;

  mpeg_picture_info& i = f.info;
  i = mpeg_picture_info{};
  i.temporal_reference = h.temporal_reference;
  i.picture_coding_type = h.picture_coding_type;
  i.picture_coding_type2 = h.picture_coding_type;
  i.vbv_delay = h.vbv_delay;
  i.full_pel_forward_vector = h.full_pel_forward_vector;
  i.forward_f_code = h.forward_f_code;
  i.full_pel_backward_vector = h.full_pel_backward_vector;
  i.backward_f_code = h.backward_f_code;
  if (h.mpeg2) {
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b) i.f_code[a][b] = h.f_code[a][b];
    i.intra_dc_precision = h.intra_dc_precision;
    i.picture_structure = h.picture_structure;
    i.top_field_first = h.top_field_first;
    i.frame_pred_frame_dct = h.frame_pred_frame_dct;
    i.concealment_motion_vectors = h.concealment_motion_vectors;
    i.q_scale_type = h.q_scale_type;
    i.intra_vlc_format = h.intra_vlc_format;
    i.alternate_scan = h.alternate_scan;
    i.repeat_first_field = h.repeat_first_field;
    i.chroma_420_type = h.chroma_420_type;
    i.progressive_frame = h.progressive_frame;
    i.composite_display_flag = h.composite_display_flag;
    i.v_axis = h.v_axis;
    i.field_sequence = h.field_sequence;
    i.sub_carrier = h.sub_carrier;
    i.burst_amplitude = h.burst_amplitude;
    i.sub_carrier_phase = h.sub_carrier_phase;
    i.load_intra_quantiser_matrix = h.load_intra_quantiser_matrix;
    i.load_non_intra_quantiser_matrix = h.load_non_intra_quantiser_matrix;
    i.load_chroma_intra_quantiser_matrix = h.load_chroma_intra_quantiser_matrix;
    i.load_chroma_non_intra_quantiser_matrix = h.load_chroma_non_intra_quantiser_matrix;
  } else {
    // MPEG-1: frame pictures, progressive, frame prediction; no extension values.
    i.picture_structure = kFramePicture;
    i.progressive_frame = 1;
    i.frame_pred_frame_dct = 1;
    f.picture_structure = kFramePicture;
    f.progressive_frame = 1;
    f.top_field_first = f.repeat_first_field = 0;
  }

  f.skipped = 0;
  f.delivered = 0;
  f.has_tag = 0;
  f.time_code = {};
  f.macroblocks = 0;
  f.user_data = nullptr;
}

bool mpeg_picture_decoder::needs_set_up() const {
  const mpeg_header_values& h = core_.h_;
  if (!layout_valid_ || !memory_ || !pool_) return true;
  if (h.change_bits & (kChangeSize | kChangeStructure | kChangeChromaFormat)) return true;
  // The layout must describe this picture whatever the change bits say: macroblock rows
  // depend on progressive_sequence too, which raises no change bit.
  const int32_t structure = h.mpeg2 ? h.picture_structure : kFramePicture;
  const int32_t chroma = h.mpeg2 ? h.chroma_format : 1;
  return built_width_ != h.horizontal_size || built_height_ != h.vertical_size || built_mpeg2_ != h.mpeg2 ||
         built_progressive_ != h.progressive_sequence || built_structure_ != structure || built_chroma_ != chroma ||
         built_reduced_ != core_.reduced_;
}

void mpeg_picture_decoder::lay_out_frames() {
  const size_t w = size_t(memory_width_), hgt = size_t(memory_height_);
  const size_t plane = w * hgt;
  const size_t stride = 3 * (plane + kGuard) + 16 * w + kGuard;
  uint8_t* base = static_cast<uint8_t*>(memory_) + kGuard;
  for (int32_t i = 0; i < pool_->size(); ++i) {
    mpeg_frame& f = pool_->frame(i);
    uint8_t* p = base + size_t(i) * stride;
    for (int k = 0; k < 3; ++k) {
      f.plane[k] = p;
      std::memset(p, k ? 128 : 0, plane);
      p += plane + kGuard;
    }
    f.spare = p;
    f.overlay.clear_drawn();  // the saved pixels belong to the old block
  }
  uint8_t* p = base + size_t(pool_->size()) * stride;
  for (int k = 0; k < 3; ++k) {
    stand_in_[k] = p;
    std::memset(p, 128, plane);
    p += plane + kGuard;
  }
}

bool mpeg_picture_decoder::set_up_sequence() {
  mpeg_header_values& h = core_.h_;
  mpeg_picture_layout l;
  if (!build_picture_layout(h, core_.reduced_, l)) {
    core_.error_ = kErrorInvalidValues;
    return false;
  }
  if (!pool_) {
    pool_.reset(new (std::nothrow) mpeg_frame_pool(core_.frame_count()));
    if (!pool_) {
      core_.error_ = kErrorResources;
      return false;
    }
  }
  const int32_t w = l.plane[0].pitch, hgt = l.plane[0].rows;
  if (!memory_ || w != memory_width_ || hgt != memory_height_) {
    // Every slice worker is idle here: pictures end before a picture header is decoded.
    wait_for_workers();
    const size_t plane = size_t(w) * size_t(hgt);
    const size_t stride = 3 * (plane + kGuard) + 16 * size_t(w) + kGuard;
    const size_t size = size_t(pool_->size() + 1) * stride + kGuard;  // the frames and the stand-in
    void* block = _aligned_malloc(size, 16);
    if (!block) {
      core_.error_ = kErrorResources;
      layout_valid_ = false;
      return false;
    }
    _aligned_free(memory_);
    memory_ = block;
    memory_size_ = size;
    memory_width_ = w;
    memory_height_ = hgt;
    lay_out_frames();
  }
  try {
    layout_ = std::move(l);
  } catch (const std::bad_alloc&) {
    core_.error_ = kErrorResources;
    layout_valid_ = false;
    return false;
  }
  layout_valid_ = true;
  built_width_ = h.horizontal_size;
  built_height_ = h.vertical_size;
  built_mpeg2_ = h.mpeg2;
  built_progressive_ = h.progressive_sequence;
  built_structure_ = h.mpeg2 ? h.picture_structure : kFramePicture;
  built_chroma_ = h.mpeg2 ? h.chroma_format : 1;
  built_reduced_ = core_.reduced_;
  return true;
}

mpeg_picture_setup mpeg_picture_decoder::picture_setup() const {
  mpeg_picture_setup s;
  s.headers = &core_.h_;
  s.layout = &layout_;
  mpeg_frame* cur = core_.current_;
  // A reference role that holds the current frame (an I or P picture is the newest reference
  // itself; a damaged field pair can put it in either role) is no reference: its rows are
  // being written. Only the second field of an I or P frame reads its own first field.
  const bool own_first_field = cur && cur->second_field && core_.h_.picture_coding_type != kPictureB;
  const mpeg_frame* older = core_.older_ != cur ? core_.older_ : nullptr;
  const mpeg_frame* newest = core_.newest_ != cur || own_first_field ? core_.newest_ : nullptr;
  for (int p = 0; p < 3; ++p) {
    s.current[p] = cur ? cur->plane[p] : nullptr;
    s.older[p] = older ? older->plane[p] : nullptr;
    s.newest[p] = newest ? newest->plane[p] : nullptr;
    s.stand_in[p] = stand_in_[p];
  }
  s.second_field = cur ? cur->second_field : 0;
  s.luma_dc_reset = core_.luma_dc_reset_;
  s.damaged = cur ? &cur->damaged : nullptr;
  return s;
}

bool mpeg_picture_decoder::choose_slice_decoders() {
  EnterCriticalSection(&choice_lock);
  struct leave {
    CRITICAL_SECTION* cs;
    ~leave() { LeaveCriticalSection(cs); }
  } guard{&choice_lock};

  const mpeg_header_values& h = core_.h_;
  const bool reduced = core_.reduced_;
  const mpeg_picture_setup s = picture_setup();
  const int32_t across = layout_.macroblocks_across;
  const int32_t rows = across > 0 ? layout_.macroblocks_per_picture / across : 0;
  // The plan's count is what the picture can use; the governor gives it fewer when fewer were
  // faster on this machine as it is now.
  const int32_t most = plan_slice_workers(h.mpeg2 ? thread_count_ : 1, rows, across, mpeg_slice_batch_minimum()).workers;
  timed_ = most > 1;
  const int32_t workers = timed_ ? governor_.choose(most) : 1;
  const mpeg_slice_plan plan = plan_slice_workers(workers, rows, across, mpeg_slice_batch_minimum());
  threaded_ = plan.workers > 1;
  if (threaded_) {
    inline_.reset();
    active_workers_ = plan.workers;
    rows_per_batch_ = plan.rows_per_batch;
    for (int32_t i = 0; i < plan.workers; ++i) {
      auto& w = workers_[size_t(i)];
      if (w && (w->reduced() != reduced || w->features() != core_.features())) {
        w.reset();
        done_events_[size_t(i)] = nullptr;
      }
      if (!w) {
        w = mpeg_slice_worker::take(core_.features(), reduced);
        if (!w) {
          // Keep the filled slots a leading run (workers behind the gap go) and decode
          // nothing on workers until a later picture gets them all.
          release_workers_from(size_t(i));
          threaded_ = false;
          active_workers_ = 0;
          core_.error_ = kErrorResources;
          return false;
        }
        done_events_[size_t(i)] = w->done_event();
      }
      if (!w->prepare(s)) {
        core_.error_ = kErrorInvalidValues;
        return false;
      }
    }
    staging_.clear();
    queued_row_ = 0;
    return true;
  }
  // A picture too small for workers keeps the pool for the larger ones; MPEG-1 needs none.
  if (!h.mpeg2) destroy_workers();
  active_workers_ = 0;
  const int32_t kind = (h.mpeg2 ? 2 : 1) | (reduced ? 4 : 0);
  if (!inline_ || inline_->kind() != kind) {
    inline_.reset();
    inline_ = create_slice_decoder(h.mpeg2 != 0, reduced, core_.features());
    if (!inline_) {
      core_.error_ = kErrorResources;
      return false;
    }
  }
  if (!inline_->begin_picture(s)) {
    core_.error_ = kErrorInvalidValues;
    return false;
  }
  return true;
}

bool mpeg_picture_decoder::decode_slice_inline(mpeg_bit_reader& r, int32_t start_code) {
  mpeg_frame* cur = core_.current_;
  if (!inline_ || !cur) return false;
  bool ok;
  try {
    ok = inline_->decode_slice(r, start_code & 0xFF, &cur->macroblocks);
  } catch (...) {
    ok = false;
  }
  if (!ok) cur->damaged = 1;
  // Resume the search two bytes back: the window may already hold the next start code.
  const uint8_t* p = r.byte_position() - 2;
  if (p < r.start) p = r.start;
  if (p > r.end) p = r.end;
  r.seek(p);
  const int32_t next = r.next_start_code();
  if (ok && next != -1 && (next == 0x100 || next > 0x1AF)) core_.end_picture();
  return ok;
}

mpeg_slice_worker* mpeg_picture_decoder::idle_worker() {
  const DWORD n = DWORD(std::min(active_workers_, worker_count()));
  if (n == 0) return nullptr;
  const DWORD r = WaitForMultipleObjects(n, done_events_.data(), FALSE, INFINITE);
  if (r >= WAIT_OBJECT_0 + n) return nullptr;
  return workers_[r - WAIT_OBJECT_0].get();
}

bool mpeg_picture_decoder::dispatch_staging() {
  if (staging_.size() == 0) return true;
  mpeg_slice_worker* w = idle_worker();
  if (!w) {
    staging_.clear();
    return false;
  }
  w->run(staging_);
  return true;
}

bool mpeg_picture_decoder::hand_slice_to_worker(mpeg_bit_reader& r, int32_t start_code) {
  mpeg_frame* cur = core_.current_;
  const int32_t row = start_code & 0xFF;
  if (cur && row > queued_row_ + 1) cur->damaged = 1;  // rows were skipped
  // Each batch of rows goes to one worker: a slice of another batch sends the staged one off.
  // Every slice of a row stays in its batch, in stream order, however many there are.
  const bool new_batch = (row - 1) / rows_per_batch_ != (queued_row_ - 1) / rows_per_batch_ || row < queued_row_;
  if (row != queued_row_ && new_batch && !dispatch_staging()) {
    core_.error_ = kErrorResources;
    return false;
  }
  queued_row_ = row;

  // The slice runs to the next start code, whose four bytes go with it; without one, to the
  // unit's end less a trailing start-code prefix.
  const uint8_t* from = r.byte_position();
  if (from > r.end) from = r.end;
  const int32_t next = r.next_start_code();
  const uint8_t* to;
  if (next != -1) {
    to = std::min(r.current + 4, r.end);
  } else {
    to = r.end;
    if (to - from >= 3 && to[-3] == 0 && to[-2] == 0 && to[-1] == 1) to -= 3;
    r.seek(r.end);
  }
  if (to < from) to = from;
  if (!staging_.add(from, size_t(to - from), start_code) && cur) cur->damaged = 1;
  return true;
}

void mpeg_picture_decoder::wait_for_workers() {
  if (!dispatch_staging() && core_.current_) core_.current_->damaged = 1;
  const DWORD n = DWORD(worker_count());
  if (n == 0) return;
  // Workers are created in slot order, so the first n slots hold them.
  WaitForMultipleObjects(n, done_events_.data(), TRUE, INFINITE);
  mpeg_frame* cur = core_.current_;
  for (DWORD i = 0; i < n; ++i) {
    mpeg_slice_worker& w = *workers_[i];
    const int32_t mbs = w.take_macroblocks();
    const bool damaged = w.take_damaged();
    if (cur) {
      cur->macroblocks += mbs;
      if (damaged) cur->damaged = 1;
    }
  }
}

void mpeg_picture_decoder::finish_slices() {
  if (threaded_) wait_for_workers();
  if (timed_) {
    const mpeg_frame* cur = core_.current_;
    governor_.finish(core_.h_.picture_coding_type & 3, cur && !cur->skipped);
    timed_ = false;
  }
  in_picture = false;
  slices_seen = false;
}

void mpeg_picture_decoder::remove_overlay_from_references() {
  if (core_.older_ && core_.older_->overlay.drawn()) core_.older_->overlay.restore();
  if (core_.newest_ && core_.newest_->overlay.drawn()) core_.newest_->overlay.restore();
}

}  // namespace zandu::mpgvdec
