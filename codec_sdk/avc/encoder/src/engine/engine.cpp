// The encoder engine: settings slots, the session, the coding loop and its statistics.
#include "engine/engine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "avcdec_kernels.h"
#include "dsp/quant.h"
#include "dsp/x86/kernel_table.h"
#include "engine/gop.h"
#include "motion/cost_tables.h"
#include "picture/picture_encode.h"
#include "picture/ref_store.h"
#include "ratecontrol/qp_map.h"
#include "ratecontrol/ratecontrol.h"
#include "dsp/csc.h"
#include "settings/key_file.h"
#include "syntax/access_unit.h"
#include "syntax/params.h"
#include "win32/sync.h"
#include "win32/system.h"

namespace avcenc {
namespace {

// Holds a critical section for the length of a scope. The destructor leaves it on early returns as
// well, which code_picture relies on when it returns -100 from inside a locked block.
struct scoped_cs {
  explicit scoped_cs(CRITICAL_SECTION* c) : cs(c) { EnterCriticalSection(cs); }
  ~scoped_cs() { LeaveCriticalSection(cs); }
  CRITICAL_SECTION* cs;
};

// A coded picture's reconstruction, kept while it is a reference: a frame, or the two fields
// of a frame coded as field pictures (each its own padded planes and macroblocks).
struct coded_frame {
  // Luma, then Cb, then Cr without padding: W·H bytes followed by two planes of (W/2)·(H/2). The
  // two fields of a frame share this buffer as alternate lines.
  std::vector<uint8_t> yuv;
  avcenc_ref_plane planes[3];
  // Once the picture is a reference, this points at `planes` and `mbs` of the same record, and
  // field[] at field_planes and field_mbs in the same way. A record must therefore stay at its
  // address while it is referenced, which is why records are held by unique_ptr and are not
  // copied.
  avcenc_ref_frame frame;
  std::vector<avcenc_coded_mb> mbs;
  // Indexed by parity, then component. Filled for field pictures, and for MBAFF frames too, whose
  // later field macroblocks predict from single fields.
  avcenc_ref_plane field_planes[2][3];
  avcenc_ref_frame field[2];
  std::vector<avcenc_coded_mb> field_mbs[2];
};

// A fresh record that takes over the buffers of a released one (their capacity, not their
// content), so a session allocates and faults in its reconstruction and reference planes once
// rather than for every picture.
std::unique_ptr<coded_frame> reuse_frame(std::unique_ptr<coded_frame> old) {
  // The record is newly built so that pointers, POCs and sizes of the released picture do not
  // survive; the vectors alone change hands. Their old samples and macroblocks are still in them,
  // so the next picture has to overwrite whatever it reads. A null `old` gives an empty record.
  auto f = std::make_unique<coded_frame>();
  if (!old) return f;
  f->yuv.swap(old->yuv);
  f->mbs.swap(old->mbs);
  auto take = [](avcenc_ref_plane& to, avcenc_ref_plane& from) {
    to.store.swap(from.store);
    to.sum_store.swap(from.sum_store);
    for (int k = 0; k < 3; ++k) to.half_store[k].swap(from.half_store[k]);
  };
  for (int k = 0; k < 3; ++k) {
    take(f->planes[k], old->planes[k]);
    for (int b = 0; b < 2; ++b) take(f->field_planes[b][k], old->field_planes[b][k]);
  }
  for (int b = 0; b < 2; ++b) f->field_mbs[b].swap(old->field_mbs[b]);
  return f;
}

const avcenc_edge_filter_fn* edge_filters() {
  // Filled once, on the first call, and kept for the life of the process, so the returned pointer
  // does not expire. C++ makes the initialisation of a local static thread-safe, so engines on
  // several threads may call this together.
  static const zandu::avcdec::avcdec_kernel_slots slots = [] {
    zandu::avcdec::avcdec_kernel_slots s;
    zandu::avcdec::avcdec_set_kernels(&s, zandu::avcdec::avcdec_cpu_features());
    return s;
  }();
  // The cast holds only while both function pointer types describe the same signature; a change to
  // either has to be made in both.
  return reinterpret_cast<const avcenc_edge_filter_fn*>(slots.edge_filter);
}

int64_t now_ms() { return platform_wall_clock_ms(); }

// One thread at a time codes: the background task started by encode_frame, or the caller's thread
// after wait_task has joined that task. While a session runs, lock_ covers the statistics and the
// pending sequence user data, which both threads touch. The writers, references and rate control
// have no lock and rely on the join.
class engine final : public avcenc_engine_iface {
 public:
  engine() {
    avcenc_params_new(&params_);
    InitializeCriticalSection(&lock_);
  }
  ~engine() {
    close_session();
    DeleteCriticalSection(&lock_);
  }

  // Bit 0 of flags also frees the object, so the pointer is dead after a call with 1 or 3. With
  // the bit clear the session is closed and the engine can be opened again.
  void destroy_engine(int32_t flags) override {
    close_session();
    if (flags & 1) delete this;
  }
  int32_t engine_word() override { return word_; }
  int32_t read_config_file(const char* name, avcenc_config* c, avcenc_picture_format* f, avcenc_file_names* n) override {
    return avcenc::read_config_file(name, c, f, n);
  }
  int32_t parse_config_args(const char* const* args, avcenc_config* c, avcenc_picture_format* f,
                            avcenc_file_names* n) override {
    return avcenc::parse_config_args(args, c, f, n);
  }
  int32_t write_config_file(const char* name, avcenc_config* c, avcenc_picture_format* f, avcenc_file_names* n) override {
    return avcenc::write_config_file(name, c, f, n);
  }
  int32_t load_defaults(avcenc_config* c, avcenc_picture_format* f) override {
    if (!c || !f) return -2;
    avcenc_config_defaults(c, f);
    return 0;
  }
  // A failed check returns before either assignment, so the settings stored earlier stay in force.
  // The stored copies are what open_session derives its parameters from.
  int32_t store_settings(avcenc_config* c, avcenc_picture_format* f) override {
    if (!c || !f) return -2;
    if (verify_settings(c, f) < 0) return -1;
    params_.config = *c;
    params_.format = *f;
    return 0;
  }
  // Either pointer may be null, in which case that half is skipped.
  int32_t fetch_settings(avcenc_config* c, avcenc_picture_format* f) override {
    if (c) *c = params_.config;
    if (f) *f = params_.format;
    return 0;
  }
  int32_t verify_settings(avcenc_config* c, avcenc_picture_format* f) override { return avcenc_config_check_slot(c, f); }

  int32_t open_session(avcenc_event_sink* sink, int32_t scratch_size) override;
  int32_t close_session() override;
  int32_t finish_stream() override;
  int32_t drain_frames() override;
  int32_t abort_session() override;
  int32_t encode_frame(const input_frame* frame) override;
  // The limit passed on is the constant AVC_V_PARSETS_MAX_BYTES, not a value taken from *size, so
  // the caller's buffer must have at least that many bytes.
  int32_t write_parameter_sets(uint8_t* buffer, int32_t* size) override {
    if (!buffer || !size) return -2;
    avcenc_write_parameter_sets(&params_.config, &params_.format, buffer, AVC_V_PARSETS_MAX_BYTES, size);
    return 0;
  }
  int32_t get_state(avcenc_stats* s) override {
    if (!s) return -2;
    // The copy is made under the lock, so the caller gets figures of one moment and not half of a
    // picture's update.
    scoped_cs l(&lock_);
    *s = stats_;
    return 0;
  }
  int32_t report_available() override { return 1; }
  int32_t print_summary(FILE* printer) override {
    if (!printer) return 1;
    avcenc_stats s;
    get_state(&s);
    avcenc_print_summary(printer, &s, params_.config.PrintProgress);
    return 0;
  }

 private:
  static DWORD task_entry(void* arg) {
    auto* e = static_cast<engine*>(arg);
    e->coding_loop(true);
    // Cleared as the last step of the thread. The handle stays open until wait_task closes it, so
    // a finished task still has to be joined before the next one starts.
    e->task_running_.store(false);
    return 0;
  }
  // Joins the task but does not ask it to stop: callers that want a live mode loop to end early
  // signal stop_ first. Without a task it does nothing, so it can be called repeatedly.
  void wait_task() {
    if (task_) {
      WaitForSingleObject(task_, INFINITE);
      CloseHandle(task_);
      task_ = nullptr;
    }
  }
  void start_task() {
    if (task_running_.load()) return;
    // The flag is clear, but a finished thread's handle may still be held; joining it here closes
    // that handle before task_ is overwritten. ResetEvent then removes a stop signal left by an
    // earlier encode_frame or abort_session, which would end a live mode loop at once.
    wait_task();
    ResetEvent(stop_);
    // Set before the thread exists. Set afterwards, it could overwrite the false that a very short
    // task has already stored, and start_task would then believe a task is running for good.
    task_running_.store(true);
    DWORD id = 0;
    task_ = CreateThread(task_entry, this, &id);
    if (!task_) task_running_.store(false);
  }
  // Codes planned pictures until none is ready (or, in live mode on the background thread,
  // until the stop event is found signalled). Answers the pictures coded.
  int32_t coding_loop(bool background) {
    int32_t n = 0;
    for (;;) {
      // A timeout of 0 makes this a poll between pictures, so a picture under way is completed
      // before the loop ends.
      if (background && params_.config.LiveMode && WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) break;
      const avcenc_gop_picture* pic = avcenc_gop_next(&gop_);
      if (!pic) break;
      // code_picture still reads the picture after it has called avcenc_gop_output_done on the
      // same planner, so it works on a copy and not on the planner's own record.
      const avcenc_gop_picture copy = *pic;
      if (code_picture(copy) < 0) failed_ = true;
      ++n;
    }
    return n;
  }
  int32_t code_picture(const avcenc_gop_picture& pic);
  void measure_quality(const avcenc_gop_picture& pic, const coded_frame& rec);
  void deliver(const avcenc_gop_picture& pic, const coded_frame& rec, int32_t bytes);

  int32_t word_ = 0;
  avcenc_params params_{};
  // Not owned: the sink must outlive the session. Null is allowed and means that nothing is
  // delivered.
  avcenc_event_sink* sink_ = nullptr;
  int32_t scratch_size_ = 0;
  std::vector<uint8_t> scratch_;
  avcenc_coded_picture coded_{};
  avcenc_preview_record preview_{};
  // Planar picture of the display size handed to the sink as preview; allocated at the first
  // picture that asks for one.
  std::vector<uint8_t> preview_copy_;
  int64_t start_ms_ = 0, last_ms_ = 0;
  avcenc_stats stats_{};
  CRITICAL_SECTION lock_;
  bool open_ = false;
  bool failed_ = false;
  rate_control rc_{};
  gop_planner gop_{};
  avcenc_ref_store store_{};
  // Owns the reference reconstructions, while store_ holds their numbers and order. The two must
  // change together: code_picture looks up the ids of the store's lists with at(), which throws
  // when the record is gone.
  std::map<int64_t, std::unique_ptr<coded_frame>> refs_;  // by display number
  std::unique_ptr<coded_frame> pending_;  // a non-reference frame between its two fields
  // Released records whose buffers the next pictures take over (see reuse_frame).
  std::vector<std::unique_ptr<coded_frame>> spare_;
  void release_frame(std::unique_ptr<coded_frame> f) {
    // Keeps at most four spare records; a further one is freed here, and null is ignored, so
    // callers may pass a pointer they have already moved from.
    if (f && spare_.size() < 4) spare_.push_back(std::move(f));
  }
  void release_refs() {
    for (auto& [id, f] : refs_) release_frame(std::move(f));
    refs_.clear();
  }
  // A reference luma plane's half-sample planes from band `first` on (the bands before it made
  // already), bands of rows spread over the pool.
  void build_half_planes(avcenc_ref_plane* plane, int32_t first = 0) {
    // With `first` at 0 no band exists yet and the storage is set up here. A larger value means
    // bands were made while the picture was being coded, and their storage must be kept.
    if (first == 0) avcenc_half_planes_alloc(plane);
    struct job_args {
      avcenc_ref_plane* plane;
      const avcenc_mc_kernels* mc;
      int32_t per, first, bands;
    } job{plane, kernels_.mc, 1, first, avcenc_half_planes_bands(plane)};
    if (job.bands <= 0 || !kernels_.mc || !kernels_.pixel) return;
    const int32_t left = job.bands - first;
    // Aims at four work items per thread, the calling thread included. With 3 pool threads and 45
    // bands: 16 items, per = (45 + 15) / 16 = 3, so the pool gets (45 + 2) / 3 = 15 items of 3
    // bands. The min in the callback cuts the last item when the division leaves a remainder.
    const int32_t items = std::min(left, 4 * (avcenc_pool_threads(pool_) + 1));
    job.per = items > 0 ? (left + items - 1) / items : 1;
    // `job` lives in this stack frame, so the code depends on avcenc_pool_run returning after the
    // last item is done. The planes may be marked ready only then.
    avcenc_pool_run(pool_, (left + job.per - 1) / job.per, [](void* a, int32_t i) {
      auto* j = static_cast<job_args*>(a);
      avcenc_half_planes_rows(j->plane, j->mc, j->first + i * j->per, std::min(j->bands, j->first + (i + 1) * j->per));
    }, &job);
    avcenc_half_planes_ready(plane, kernels_.pixel);
  }
  // The rest of a reference's luma plane once its picture is coded (pass `pass` kept).
  void finish_luma(avcenc_rows_plane* r, int32_t pass) { build_half_planes(r->plane, avcenc_rows_plane_finish(r, pass)); }
  std::unique_ptr<coded_frame> new_frame() {
    std::unique_ptr<coded_frame> old;
    // Takes the record released last. With no spare, reuse_frame gets null and makes an empty
    // record.
    if (!spare_.empty()) {
      old = std::move(spare_.back());
      spare_.pop_back();
    }
    return reuse_frame(std::move(old));
  }
  avcenc_params_bundle bundle_{};
  avcenc_kernels kernels_{};
  std::unique_ptr<avcenc_quant_tables, void (*)(avcenc_quant_tables*)> quant_{nullptr, avcenc_quant_tables_free};
  avcenc_mv_cost_tables mv_costs_{};
  // Tells close_session whether mv_costs_ holds tables to free, as a session can fail before they
  // are made.
  bool mv_costs_made_ = false;
  avcenc_pool* pool_ = nullptr;
  avcenc_wavefront_governor governor_{};  // the pictures' thread counts on pool_
  HANDLE task_ = nullptr;
  std::atomic<bool> task_running_{false};
  HANDLE stop_ = nullptr;
  avcenc_bitwriter side_{}, out_{};
  std::vector<avcenc_mb_record> writer_copies_;  // the picture writer's, from picture to picture
  avcenc_sequence_user_data seq_{};
  std::vector<int32_t> slice_starts_, slice_of_;
  bool mbaff_ = false;  // frames are MBAFF frames (InterlaceMode 2)
  avcenc_mb_info mb_info_;
  // Squared error summed over the session: Y, Cb, Cr, and in entry 3 the three together.
  double sse_sum_[4] = {};
};

// Builds a session from the stored settings, closing a previous one first. The derived parameters
// come before everything else because the bundle, buffers, rate control and planner are sized from
// them. The worker pool and stop event come last, and no thread starts until encode_frame is
// called.
int32_t engine::open_session(avcenc_event_sink* sink, int32_t scratch_size) {
  close_session();
  sink_ = sink;
  coded_ = {};
  preview_ = {};
  stats_ = {};
  std::fill(std::begin(sse_sum_), std::end(sse_sum_), 0.0);
  scratch_size_ = std::max(0, scratch_size);
  scratch_.assign(static_cast<size_t>(scratch_size_), 0);
  avcenc_params_derive(&params_);
  const avcenc_config& c = params_.config;
  refusal_ = nullptr;  // every configuration the settings allow is coded
  if (avcenc_params_bundle_create(&params_, &bundle_) < 0) return -1;
  avcenc_init_kernels(&kernels_, c.CpuOpt);
  const int64_t b = avcenc_output_buffer_size(&c, &params_.format);
  // side_ takes the payload of a unit being built and out_ collects the finished units of the
  // access unit.
  avcenc_bitwriter_attach_owned(&side_, static_cast<size_t>(b));
  avcenc_bitwriter_attach_owned(&out_, static_cast<size_t>(b));
  avcenc_rc_create(&rc_, &params_, bundle_.level);
  // `c` refers to this same configuration, and the change comes before avcenc_gop_create receives
  // it, so the planner is set up for the pass that is really run.
  if (rc_.stats_refused) params_.config.Pass = 1;  // no usable statistics: a first pass
  const int32_t frame_mbs = params_.mb.width * params_.mb.height;
  avcenc_gop_create(&gop_, &params_.config, &params_.luma, &params_.chroma,
                    avcenc_gop_min_interval(&c, frame_mbs, bundle_.level ? bundle_.level->max_mbps : 0));
  gop_.ring.activity = kernels_.activity;
  gop_.ring.sub8 = kernels_.sub8_sad;
  open_ = true;  // from here a failed step is undone by close_session
  if (rc_.pass >= 2) {
    gop_.plan = [](void* ctx, int64_t position, avcenc_gop_timing* t) {
      return avcenc_rc_planned_timing(static_cast<const rate_control*>(ctx), position, &t->type_hint, &t->cls, &t->pic_struct,
                                      &t->start_time, &t->duration);
    };
    // The planner keeps a pointer to rc_, so rate control has to outlive it; close_session
    // destroys gop_ before rc_ for that reason.
    gop_.plan_ctx = &rc_;
  } else {
    gop_.plan = nullptr;
  }
  avcenc_ref_store_reset(&store_, params_.sps.num_ref_frames, params_.sps.log2_max_frame_num_minus4 + 4);
  quant_.reset(avcenc_quant_tables_alloc());
  if (!quant_) {
    close_session();
    return -1;
  }
  avcenc_quant_tables_fill(quant_.get(), true, c.TransformType != 0);
  avcenc_quant_offsets_fill(quant_.get(), c.QuantOptimization);
  // A SearchRange of 0 builds tables for a range of 1, and values above 1024 are cut to 1024.
  const int32_t range = std::clamp(c.SearchRange, 1, 1024);
  mv_costs_made_ = avcenc_mv_cost_tables_create(&mv_costs_, params_.luma.width, params_.luma.width + 2 * kRefPad, range) >= 0;
  if (!mv_costs_made_) {
    close_session();
    return -1;
  }
  avcenc_mb_info_alloc(&mb_info_, frame_mbs, c.QuantMin, c.QuantMax);
  // Slices of a picture: a frame, or a field of half its macroblock rows. An MBAFF frame's
  // slices take whole rows of pairs: their starts are pair-order addresses, and each record
  // (rows of top and bottom macroblocks) takes the slice of its pair.
  mbaff_ = c.InterlaceMode == 2;
  const int32_t wm = params_.mb.width;
  // For 1088 coded lines there are 68 macroblock rows: a field has 34 of them, and an MBAFF frame
  // has 34 rows of pairs.
  const int32_t picture_rows = params_.field_pictures || mbaff_ ? params_.mb.height / 2 : params_.mb.height;
  const int32_t picture_mbs = wm * picture_rows;
  slice_starts_ = avcenc_slice_starts(wm, picture_rows, std::max(1, c.SliceArgument));
  std::vector<int32_t> by_unit(static_cast<size_t>(picture_mbs), 0);  // by macroblock, or by pair
  // Every slice writes its number from its start to the end of the picture and later slices
  // overwrite it, so the last start at or before a macroblock wins. With starts 0 and 10,
  // macroblock 12 first gets 0 and then 1. This needs the starts in ascending order.
  for (size_t s = 0; s < slice_starts_.size(); ++s)
    for (int32_t m = slice_starts_[s]; m < picture_mbs; ++m) by_unit[static_cast<size_t>(m)] = static_cast<int32_t>(s);
  if (mbaff_) {
    // A pair holds two macroblocks, so pair n begins at address 2n.
    for (int32_t& start : slice_starts_) start *= 2;
    slice_of_.assign(static_cast<size_t>(2 * picture_mbs), 0);
    // Converts a record's raster index to its pair. With wm = 4, records 9 (row 2) and 13 (row 3)
    // both give pair row 1, column 1, hence unit 5, so the top and bottom macroblock of a pair
    // land in the same slice.
    for (int32_t i = 0; i < 2 * picture_mbs; ++i) slice_of_[static_cast<size_t>(i)] = by_unit[static_cast<size_t>((i / wm / 2) * wm + i % wm)];
  } else {
    slice_of_ = std::move(by_unit);
  }
  // The settings' time scale counts frames: 30000 over 1001 gives 29.97. A zero NumUnitsInTick
  // would divide by zero and gives a rate of 0 instead.
  stats_.frame_rate = c.NumUnitsInTick > 0 ? static_cast<double>(c.TimeScale) / c.NumUnitsInTick : 0;
  start_ms_ = last_ms_ = now_ms();
  // The thread that codes works too, so the pool gets one fewer: NumThreads 4 makes 3 workers and
  // 1 makes none. Zero takes the processor count, and the pool stops at 16.
  const int32_t threads = c.NumThreads > 0 ? c.NumThreads - 1 : static_cast<int32_t>(platform_processor_count(1)) - 1;
  pool_ = avcenc_pool_create(std::clamp(threads, 0, 16));
  governor_ = {};
  stop_ = CreateEvent(FALSE, FALSE);
  seq_ = {};
  failed_ = false;
  return 0;
}

int32_t engine::close_session() {
  // An open_session that failed early has not set open_ but may have left something in the bundle,
  // so the bundle is freed on this path too.
  if (!open_) {
    avcenc_params_bundle_free(&bundle_);
    return 0;
  }
  // The task must be joined before anything below is released, since it uses the pool, writers,
  // planner and references. Outside live mode the loop does not look at stop_, so the wait lasts
  // until the planner has no picture ready.
  if (stop_) SetEvent(stop_);
  wait_task();
  if (pool_) avcenc_pool_destroy(pool_);
  pool_ = nullptr;
  if (stop_) CloseHandle(stop_);
  stop_ = nullptr;
  avcenc_bitwriter_release(&side_);
  avcenc_bitwriter_release(&out_);
  avcenc_gop_destroy(&gop_);
  refs_.clear();
  pending_.reset();
  spare_.clear();
  avcenc_rc_destroy(&rc_);
  quant_.reset();
  if (mv_costs_made_) avcenc_mv_cost_tables_free(&mv_costs_);
  mv_costs_made_ = false;
  scratch_.clear();
  preview_copy_.clear();
  avcenc_params_bundle_free(&bundle_);
  open_ = false;
  return 0;
}

// Hands a frame to the planner and makes sure a background task is running. Answers -2 without a
// session or frame, -3 for a colour format a monochrome session cannot convert, and -1 when the
// ring is full and nothing in it can be coded.
int32_t engine::encode_frame(const input_frame* frame) {
  if (!open_ || !frame) return -2;
  // Monochrome sessions convert the luma alone, which RGB input has no conversion for: its
  // frames would be coded from stale planes.
  if (params_.chroma.size <= 0 && !avcenc_csc_cell(CSC_TARGET_LUMA, frame->colour)) return -3;
  {
    scoped_cs l(&lock_);
    ++stats_.frames_put;
    avc_v_seq_user_data* u = frame->seq_user_data;
    // The pointer is kept, not the bytes, so the caller's buffer must stay valid until the data
    // has gone into an access unit. A newer frame with user data replaces data still waiting. The
    // state set in the caller's record shows that it was taken over.
    if (u && u->size > 0 && u->data) {
      seq_.kind = u->kind;
      seq_.data = static_cast<const uint8_t*>(u->data);
      seq_.size = static_cast<uint32_t>(u->size);
      seq_.state = 1;
      // frames_put has already been raised, so the first frame gets index 0.
      seq_.frame_index = stats_.frames_put - 1;
      u->state = 1;
    }
  }
  while (!avcenc_gop_put(&gop_, frame)) {
    // The ring is full: the background loop stops and the caller's thread codes.
    SetEvent(stop_);
    wait_task();
    // The background loop may have freed a slot before it ended, so the put is tried again before
    // this thread codes. If it still fails, one picture is coded here and the outer loop starts
    // over.
    if (!avcenc_gop_put(&gop_, frame)) {
      const avcenc_gop_picture* pic = avcenc_gop_next(&gop_);
      if (!pic) return -1;  // nothing can be planned: the ring cannot take the frame
      const avcenc_gop_picture copy = *pic;
      if (code_picture(copy) < 0) failed_ = true;
      continue;
    }
    break;
  }
  start_task();
  return 0;
}

// Codes everything still held, on the caller's thread, after joining the background task. The
// second round is there for pictures that become ready only once avcenc_gop_end has told the
// planner that no more input comes. The session stays open.
int32_t engine::drain_frames() {
  if (!open_) return 0;
  wait_task();
  avcenc_gop_flush_begin(&gop_);
  coding_loop(false);
  avcenc_gop_end(&gop_);
  coding_loop(false);
  return 0;
}

// Drops planned work without coding it; in live mode the task ends after its current picture,
// otherwise once nothing is ready. The session stays open and still needs close_session.
int32_t engine::abort_session() {
  if (!open_) return 0;
  SetEvent(stop_);
  wait_task();
  avcenc_gop_abort(&gop_);
  return 0;
}

int32_t engine::finish_stream() {
  const avcenc_config& c = params_.config;
  if (!open_ || !c.WriteEOS || c.StreamType <= 1) return 0;
  // These are the writers code_picture uses, and there is no join here, so the call belongs after
  // drain_frames or abort_session, when no task is coding.
  avcenc_bitwriter_reset(&side_);
  avcenc_bitwriter_reset(&out_);
  avcenc_eos_write(&side_, &out_, c.AnnexB ? 1 : 0);
  if (sink_) {
    avcenc_coded_picture r{};
    r.data = out_.begin;
    r.size = static_cast<int32_t>(out_.cur - out_.begin);
    // -1 is no picture type: it lets the sink tell the end-of-stream bytes from a coded picture.
    r.type_index = -1;
    sink_->coded_picture(r);
  }
  return 0;
}

// Codes one frame or field: finds its reconstruction, builds the reference lists, asks rate
// control for a QP, writes the leading units and slices, adds stuffing, prepares the reference
// planes, updates statistics, delivers, and lastly updates the reference store. A negative result
// means a missing reference or first field, or a failed write. Needs sole use of the writers,
// references and rate control.
int32_t engine::code_picture(const avcenc_gop_picture& pic) {
  const avcenc_config& c = params_.config;
  const avcenc_sps& sps = params_.sps;
  const avcenc_pps& pps = params_.pps;
  const int32_t W = params_.luma.width, H = params_.luma.height, wm = params_.mb.width;
  avcenc_ring_slot* slot = pic.input;
  const int32_t slice_type = pic.type == PIC_I ? 2 : pic.type == PIC_P ? 0 : 1;
  const bool reference = (pic.flags & AVCENC_PIC_REFERENCE) != 0;
  const bool idr = (pic.flags & AVCENC_PIC_IDR) != 0;
  const int32_t max_poc = 1 << (sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
  // A field picture codes the lines of one parity of its frame; both fields share the frame's
  // reconstruction, which the first field starts.
  const bool field = (pic.flags & AVCENC_PIC_FRAME) == 0;
  const bool first_field = field && (pic.flags & AVCENC_PIC_FIRST_FIELD) != 0;
  const bool second_field = field && !first_field;
  const int32_t bottom = (pic.flags & AVCENC_PIC_BOTTOM) ? 1 : 0;
  const int32_t hm = field ? params_.mb.height / 2 : params_.mb.height;
  const int32_t line = field ? bottom : 0, step = field ? 2 : 1;
  // An IDR picture ends the use of earlier references, so store and records are emptied together.
  // This comes before new_frame so that the released buffers can serve this very picture.
  if (idr) {
    avcenc_ref_store_reset(&store_, sps.num_ref_frames, sps.log2_max_frame_num_minus4 + 4);
    release_refs();
  }
  std::unique_ptr<coded_frame> owned;
  coded_frame* rec = nullptr;
  if (second_field) {
    // A reference's first field is already in refs_, and the map goes on owning it: `owned` stays
    // null and the store is not touched again at the end. The first field of a non-reference pair
    // waits in pending_ and is taken over from there.
    const auto it = refs_.find(pic.display);
    if (it != refs_.end()) rec = it->second.get();
    else if (pending_) owned = std::move(pending_);
  }
  if (!rec && !owned) {
    if (second_field) return -1;  // the first field was not coded
    owned = new_frame();
  }
  if (!rec) rec = owned.get();
  const size_t luma_size = static_cast<size_t>(W) * H, chroma_size = static_cast<size_t>(W / 2) * (H / 2);
  // Monochrome pictures code no chroma: the reconstruction's chroma planes hold 128 (what a
  // decoder shows for them), for the previews and the references' unread planes.
  const bool chroma = c.ChromaFormat != 0;
  if (!second_field) {
    // Every sample of the coded planes is written as its macroblock is coded (each pass
    // writes them all again), so a buffer taken over from a released frame is not cleared.
    rec->yuv.resize(luma_size + 2 * chroma_size);
    if (!chroma) std::fill(rec->yuv.begin() + static_cast<std::ptrdiff_t>(luma_size), rec->yuv.end(), uint8_t{128});
  }
  // Taken after the resize above, which may move the buffer.
  uint8_t* recon[3] = {rec->yuv.data(), rec->yuv.data() + luma_size, rec->yuv.data() + luma_size + chroma_size};
  const int32_t recon_pitch[3] = {W, W / 2, W / 2};

  avcenc_inter_picture p;
  avcenc_intra_picture& ip = p.base;
  ip.width_mbs = wm;
  ip.height_mbs = hm;
  ip.mbaff = mbaff_ && !field;
  // Every picture decides each pair's kind (B pictures with spatial direct prediction).
  ip.pair_decision = ip.mbaff;
  ip.field = field;
  ip.bottom_field = field ? bottom : 0;
  ip.chroma = chroma;
  for (int k = 0; k < 3; ++k) {
    ip.src[k] = k && !chroma ? nullptr : slot->plane[k] + line * slot->pitch[k];
    ip.src_pitch[k] = k && !chroma ? 0 : step * slot->pitch[k];
    ip.recon[k] = recon[k] + line * recon_pitch[k];
    ip.recon_pitch[k] = step * recon_pitch[k];
  }
  ip.cabac = pps.entropy_coding_mode_flag != 0;
  // profile_idc 100 is High; Baseline (66) and Main (77) lie below it.
  ip.high_profile = sps.profile_idc >= 100;
  ip.intra = kernels_.intra;
  ip.satd = kernels_.satd;
  ip.resid = kernels_.resid;
  ip.quant = quant_.get();
  ip.max_mb_bits = avcenc_max_mb_bits(sps.chroma_format_idc);
  ip.sps = &sps;
  ip.pps = &pps;
  ip.slice_type = slice_type;
  p.slice_type = slice_type == 2 ? 0 : slice_type;
  p.poc = pic.poc;
  p.sad = kernels_.sad;
  p.mc = kernels_.mc;
  p.sub8 = kernels_.sub8_sad;
  p.satd_fixed = kernels_.satd_fixed;
  p.ssd = kernels_.ssd;
  p.activity = kernels_.activity;
  p.pixel = kernels_.pixel;
  p.weight_block = kernels_.weight_block;
  p.costs = &mv_costs_;
  avcenc_inter_switches(&c, &p);
  p.reference = reference;
  p.scene = pic.cls;
  if (kernels_.fdct8) p.fdct8 = kernels_.fdct8;
  p.direct_spatial = true;

  std::vector<int32_t> lists[2], initial[2];
  std::vector<avcenc_ref_field> field_list[2];
  avcenc_slice_header changes{};
  if (field && slice_type != 2) {
    // P and B fields predict from the initial field lists, which the slice header leaves
    // unmodified. A second field's own first field is in the store once it is a reference.
    const int32_t own_first = second_field ? static_cast<int32_t>(pic.display) : -1;
    // Picks fields by the parity of the current one. own_first lets a second field predict from
    // the first field of its own frame; -1 stands for no such field.
    if (slice_type == 0) field_list[0] = avcenc_ref_list_p_field(&store_, pic.frame_num, bottom, own_first);
    else avcenc_ref_lists_b_field(&store_, pic.poc, bottom, own_first, &field_list[0], &field_list[1]);
    // Two fields per reference frame, as many as the picture record's list holds.
    const size_t refs = std::min(static_cast<size_t>(std::clamp(2 * sps.num_ref_frames, 1, 32)), std::size(p.list[0]));
    // Cuts the lists to two fields per reference frame: with num_ref_frames at 4, a list keeps at
    // most 8 entries.
    for (auto& l : field_list)
      if (l.size() > refs) l.resize(refs);
    if (field_list[0].empty() || (slice_type == 1 && field_list[1].empty())) return -1;  // no reference
    // No direct prediction from the co-located first field of this very frame: decoders differ
    // there (see the picture coder's `direct`).
    if (slice_type == 1 && field_list[1][0].id == own_first) p.direct = false;
  } else if (slice_type != 2) {
    avcenc_ref_lists_build(&store_, slice_type == 1, pic.poc, c.ConstrainedME != 0, &lists[0], &lists[1]);
    // `lists` is the order the encoder wants and `initial` the order a decoder starts from.
    // avcenc_ref_list_modification turns the difference into commands in `changes`, which the
    // slice headers carry, so both sides number the references alike. The lists are cut to length
    // first, so that dropped entries cost no commands.
    if (slice_type == 0) initial[0] = avcenc_ref_list_p(&store_, pic.frame_num);
    else avcenc_ref_lists_b(&store_, pic.poc, &initial[0], &initial[1]);
    const int32_t refs = std::clamp(sps.num_ref_frames, 1, 16);
    for (int l = 0; l < 2; ++l) {
      if (l == 1 && slice_type == 0) lists[1].clear();
      if (static_cast<int32_t>(lists[l].size()) > refs) lists[l].resize(static_cast<size_t>(refs));
      if (!lists[l].empty() && avcenc_ref_list_modification(&store_, pic.frame_num, l, initial[l], lists[l], &changes) < 0)
        return -1;
    }
    if (lists[0].empty() || (slice_type == 1 && lists[1].empty())) return -1;  // no reference to predict from
  }
  avcenc_deblock_ctx ctx;
  ctx.luma = recon[0];
  ctx.cb = recon[1];
  ctx.cr = recon[2];
  ctx.luma_pitch = W;
  ctx.chroma_pitch = W / 2;
  ctx.chroma = chroma;
  ctx.chroma_qp_index_offset = pps.chroma_qp_index_offset;
  ctx.second_chroma_qp_index_offset = pps.second_chroma_qp_index_offset;
  ctx.filters = edge_filters();
  ctx.mbaff = ip.mbaff;
  // The setting and the slice header hold half the offset, so a setting of 3 filters with 6. This
  // must agree with the div2 fields given to the slices below, or the encoder's references drift
  // from the decoder's.
  ctx.filter_offset_a = 2 * c.AlphaC0Offset;  // the slice header's offsets, as the decoder applies them
  ctx.filter_offset_b = 2 * c.BetaOffset;
  for (int l = 0; l < 2 && field; ++l) {
    p.list_size[l] = static_cast<int32_t>(field_list[l].size());
    for (int32_t i = 0; i < p.list_size[l]; ++i) {
      const avcenc_ref_field& f = field_list[l][static_cast<size_t>(i)];
      p.list[l][i] = &refs_.at(f.id)->field[f.bottom];
      // Frame 5 gives 10 for its top field and 11 for its bottom field.
      ctx.ref_id[l][i] = 2 * f.id + f.bottom;  // fields of one frame are different pictures
    }
  }
  for (int l = 0; l < 2 && !field; ++l) {
    p.list_size[l] = static_cast<int32_t>(lists[l].size());
    for (int32_t i = 0; i < p.list_size[l]; ++i) {
      const int32_t id = lists[l][static_cast<size_t>(i)];
      p.list[l][i] = &refs_.at(id)->frame;
      ctx.ref_id[l][i] = id;
    }
  }
  // Every picture decides each pair's kind (B pictures with spatial direct prediction).
  ip.pair_decision = ip.mbaff;
  ip.num_ref_idx_active[0] = std::max(1, p.list_size[0]);
  ip.num_ref_idx_active[1] = std::max(1, p.list_size[1]);
  if ((slice_type == 0 && pps.weighted_pred_flag) || (slice_type == 1 && pps.weighted_bipred_idc == 1)) {
    // Explicit weights at their defaults: the tables go out, every flag 0.
    p.weighted = 1;
    // A weight of 32 with a denominator of 2^5 multiplies by 1, and the offsets are 0, so the
    // prediction is unchanged.
    p.luma_log2_denom = 5;
    for (int l = 0; l < 2; ++l)
      for (int32_t i = 0; i < p.list_size[l]; ++i) p.weights[l][i] = avcenc_ref_weights{{32, 1, 1}, {0, 0, 0}};
  } else if (slice_type == 1 && pps.weighted_bipred_idc == 2) {
    // Implicit weighting: a decoder derives the weights from POC distances, so no table is
    // written.
    p.weighted = 2;
  }

  // Rate control's QP and the units before the slices.
  avcenc_rc_picture rp;
  rp.type = pic.type;
  rp.cls = pic.cls;
  rp.flags = pic.flags;
  rp.pic_struct = pic.pic_struct;
  rp.display_pos = pic.display_pos;
  rp.decode_pos = pic.decode_pos;
  rp.start_time = pic.start_time;
  rp.duration = pic.duration;
  rp.removal_delay = pic.removal_delay;
  rp.since_bp = pic.since_bp;
  std::copy(std::begin(pic.costs), std::end(pic.costs), rp.costs);
  rp.weighted = p.weighted == 1;
  rp.macroblocks = wm * hm;
  // Measured on the source before avcenc_rc_picture_start, so that the level is in rc_ when the QP
  // is chosen.
  if (c.FGOStrength > 0)
    rc_.noise = avcenc_picture_noise_level(slot->plane[0], slot->pitch[0], W, H, (pic.flags & AVCENC_PIC_FRAME) == 0);
  const int32_t qp = avcenc_rc_picture_start(&rc_, &rp);
  const bool masking = c.MaskingType >= MASKING_BRIGHTNESS && c.MaskingType <= MASKING_ACTIVITY;
  if (masking) avcenc_qp_map_fill(&mb_info_, ip.src[0], ip.src_pitch[0], wm, hm, qp, c.MaskingType, c.MaskingStrength);

  avcenc_bitwriter_reset(&out_);
  avcenc_bitwriter_reset(&side_);
  avcenc_au_picture au{};
  au.type = pic.type;
  au.flags = pic.flags;
  au.input_index = pic.display;
  au.pic_struct = pic.pic_struct;
  au.initial_cpb_removal_delay = avcenc_rc_removal_delay_90k(&rc_, pic.removal_delay);
  // A negative delay is raised to 0 first, because the unsigned cast would turn -1 into
  // 4294967295.
  au.cpb_removal_delay = static_cast<uint32_t>(std::max<int64_t>(pic.removal_delay, 0));
  au.dpb_output_delay = static_cast<uint32_t>(std::max<int64_t>(pic.output_delay, 0));
  au.field_time = pic.start_time;
  au.user_data_kind = slot->side_kind;
  au.user_data = slot->side_size ? slot->side_data : nullptr;
  au.user_data_size = slot->side_size;
  {
    // The headers use seq_, which encode_frame may be filling on the caller's thread at this
    // moment.
    scoped_cs l(&lock_);
    if (avcenc_access_unit_headers(&c, &sps, &pps, &seq_, &au, &side_, &out_) != AVCENC_BITS_OK) return -100;
  }

  avcenc_picture_task t;
  t.pic = &p;
  t.slices.sps = &sps;
  t.slices.pps = &pps;
  t.slices.width_mbs = wm;
  t.slices.slice_type = slice_type;
  t.slices.nal_unit_type = idr ? AVCENC_NAL_IDR : AVCENC_NAL_SLICE;
  t.slices.nal_ref_idc = reference ? (slice_type == 2 ? 3u : 2u) : 0u;
  t.slices.frame_num = pic.frame_num;
  // The second modulo handles negative POCs, for which % is negative in C++: with max_poc 16, a
  // POC of -2 gives -2, then 14.
  t.slices.pic_order_cnt_lsb = ((pic.poc % max_poc) + max_poc) % max_poc;
  t.slices.idr_pic_id = pic.idr_pic_id;
  t.slices.field_pic_flag = field ? 1 : 0;
  t.slices.bottom_field_flag = field ? bottom : 0;
  t.slices.mbaff = ip.mbaff;
  t.slices.disable_deblocking_filter_idc = c.DeblockMode;  // 2: not across slice edges
  t.slices.slice_alpha_c0_offset_div2 = c.AlphaC0Offset;
  t.slices.slice_beta_offset_div2 = c.BetaOffset;
  t.slices.slice_starts = slice_starts_.data();
  t.slices.slices = static_cast<int32_t>(slice_starts_.size());
  t.slices.num_ref_idx_active[0] = ip.num_ref_idx_active[0];
  t.slices.num_ref_idx_active[1] = ip.num_ref_idx_active[1];
  t.slices.direct_spatial_mv_pred_flag = 1;
  if (p.weighted == 1) t.slices.weights = &p;
  t.slices.list_changes = &changes;
  t.slice_of = slice_of_.data();
  t.deblock = ctx;
  t.deblock_picture = true;  // references, quality and the preview all read the filtered picture
  t.start_qp = qp;
  if (masking) t.qp_map = mb_info_.qp.data();
  t.live_mode = c.LiveMode != 0;
  t.annexb = c.AnnexB != 0;
  t.max_mb_bits = ip.max_mb_bits;
  t.governor = &governor_;
  t.writer_copies = &writer_copies_;
  // Rate control weighs the whole access unit: the units before the slices count with them.
  struct unit_rate {
    rate_control* rc;
    int64_t leading_bits;
  } unit{&rc_, static_cast<int64_t>(avcenc_bitwriter_pos(&out_))};
  t.rate.ctx = &unit;
  // Adds the leading units to the slice bits: 400 leading and 10000 slice bits are judged as
  // 10400. The 64-bit answer is capped before it is narrowed.
  t.rate.overflow = [](void* r, int64_t bits) {
    auto* u = static_cast<unit_rate*>(r);
    return static_cast<int32_t>(std::min<int64_t>(avcenc_rc_overflow(u->rc, bits + u->leading_bits), INT32_MAX));
  };
  t.rate.stuffing_bytes = [](void* r) { return avcenc_rc_stuffing_bytes(static_cast<unit_rate*>(r)->rc); };
  // A reference's luma plane is made beside the coding as its rows become final.
  avcenc_rows_plane luma;
  luma.src = ip.recon[0];
  luma.pitch = ip.recon_pitch[0];
  luma.w = W;
  luma.h = field ? H / 2 : H;
  luma.pad = kRefPad;
  luma.plane = field ? &rec->field_planes[bottom][0] : &rec->planes[0];
  luma.mc = kernels_.mc;
  luma.half = kernels_.mc && kernels_.pixel;
  // Non-reference pictures leave the callback unset, since nothing will predict from them and the
  // padded plane would be wasted work.
  if (reference) {
    t.final_lines = avcenc_rows_plane_lines;
    t.final_ctx = &luma;
  }
  // Stuffing follows the final update, so the picture is coded first and the stuffing after.
  avcenc_picture_task coded = t;
  coded.rate.stuffing_bytes = nullptr;
  avcenc_picture_outcome outcome;
  std::vector<avcenc_coded_mb>& mbs = field ? rec->field_mbs[bottom] : rec->mbs;
  const int32_t r = avcenc_picture_encode(pool_, &coded, &mbs, &side_, &out_, &outcome);
  if (r < 0) return r;
  // Starts at the opposite ends of the 8-bit QP range 0..51, so the first macroblock replaces
  // both.
  int32_t min_qp = 51, max_qp = 0;
  int64_t qp_sum = 0;
  avcenc_rc_counts counts;
  counts.split = true;
  counts.residual_bits = outcome.residual_bits;
  counts.header_bits = outcome.header_bits;
  for (const avcenc_coded_mb& m : mbs) {
    // The skip flag is tested first, so a macroblock lands in one of the three counts and no more.
    if (m.rec.flags & AVCENC_MB_SKIP) ++counts.skipped;
    else if (m.rec.flags & AVCENC_MB_INTRA) ++counts.intra;
    else ++counts.inter;
    min_qp = std::min<int32_t>(min_qp, m.rec.qp);
    max_qp = std::max<int32_t>(max_qp, m.rec.qp);
    qp_sum += m.rec.qp;
  }
  const double avg_qp = mbs.empty() ? qp : static_cast<double>(qp_sum) / static_cast<double>(mbs.size());
  // Counts the same total the overflow test used, slices plus leading units, and must come before
  // the stuffing amount is asked for.
  avcenc_rc_update(&rc_, outcome.bits + unit.leading_bits, avg_qp, counts);
  if (const int32_t n = avcenc_rc_stuffing_bytes(&rc_); n > 0) {
    // A filler unit has its own start code, header and trailing byte, so it cannot fill a very
    // small gap. In a start code stream n = 4 becomes four zero bytes, which are legal after a
    // unit. Without start codes a filler unit is used for any amount.
    if (t.annexb && n < 6) {
      for (int32_t i = 0; i < n; ++i) avcenc_put_bits(8, &out_, 0);
      avcenc_bitwriter_flush(&out_, 0);
    } else if (avcenc_filler_rbsp_write(&side_, static_cast<uint32_t>(n), t.annexb ? 1 : 0) == 0 ||
               avcenc_nal_write(&side_, &out_, AVCENC_NAL_FILLER, 0, 0, t.annexb ? 1 : 0) != AVCENC_BITS_OK) {
      return -100;
    }
  }
  const int32_t bytes = static_cast<int32_t>(out_.cur - out_.begin);

  if (reference && field) {
    // The field as a reference: its own lines of the reconstruction, padded.
    finish_luma(&luma, outcome.passes - 1);
    for (int k = 1; k < 3; ++k)
      avcenc_pad_plane(ip.recon[k], ip.recon_pitch[k], W / 2, H / 4, kRefPad / 2, &rec->field_planes[bottom][k]);
    avcenc_ref_frame& f = rec->field[bottom];
    for (int k = 0; k < 3; ++k) f.plane[k] = &rec->field_planes[bottom][k];
    f.poc = pic.poc;
    f.parity = bottom;
    f.mbs = mbs.data();
    // The POCs are stored as numbers because the frames this picture referred to can leave refs_
    // while it is still a reference itself.
    for (int l = 0; l < 2; ++l)
      for (int32_t i = 0; i < p.list_size[l]; ++i) f.list_poc[l][i] = p.list[l][i]->poc;
  } else if (reference) {
    // Passes count from 0, so after two passes number 1 is the one kept. Luma was largely made
    // beside the coding and is completed here; chroma was not, so it is padded whole.
    finish_luma(&luma, outcome.passes - 1);
    for (int k = 1; k < 3; ++k) avcenc_pad_plane(recon[k], recon_pitch[k], W / 2, H / 2, kRefPad / 2, &rec->planes[k]);
    for (int k = 0; k < 3; ++k) rec->frame.plane[k] = &rec->planes[k];
    rec->frame.poc = pic.poc;
    rec->frame.mbs = rec->mbs.data();
    for (int l = 0; l < 2; ++l)
      for (int32_t i = 0; i < p.list_size[l]; ++i) rec->frame.list_poc[l][i] = p.list[l][i]->poc;
    // MBAFF: the frame's fields too, for the field macroblocks of later pictures.
    for (int b = 0; b < 2 && mbaff_; ++b) {
      // Field b starts at line b and takes every second line. For 1088 coded lines that is 544
      // luma and 272 chroma lines.
      for (int k = 0; k < 3; ++k)
        avcenc_pad_plane(recon[k] + b * recon_pitch[k], 2 * recon_pitch[k], k ? W / 2 : W, k ? H / 4 : H / 2,
                         k ? kRefPad / 2 : kRefPad, &rec->field_planes[b][k]);
      build_half_planes(&rec->field_planes[b][0]);
      avcenc_ref_frame& f = rec->field[b];
      for (int k = 0; k < 3; ++k) f.plane[k] = &rec->field_planes[b][k];
      f.poc = pic.poc;
      f.parity = b;
      rec->frame.fields[b] = &f;
    }
  }
  {
    scoped_cs l(&lock_);
    // A frame counts when it is whole: as a frame picture or at its second field. fields_coded
    // rises with every picture, by 2 or by 1.
    if (!(pic.flags & AVCENC_PIC_FIRST_FIELD) || (pic.flags & AVCENC_PIC_FRAME)) ++stats_.frames_coded;
    stats_.fields_coded += (pic.flags & AVCENC_PIC_FRAME) ? 2 : 1;
    // Bytes times 8 over 1000. The bitrate is the average so far in kilobits per second: 400
    // kilobits over 100 fields at 50 fields a second give 200.
    stats_.kilobits += bytes * 0.008;
    const double ticks = c.NumUnitsInTick > 0 ? 2.0 * c.TimeScale / c.NumUnitsInTick : 50;
    stats_.bitrate = stats_.fields_coded > 0 ? stats_.kilobits * ticks / stats_.fields_coded : 0;
    avcenc_rc_buffer_values(&rc_, &stats_.fullness_before, &stats_.fullness_after);
    stats_.removal_delay = static_cast<int32_t>(pic.removal_delay);
    last_ms_ = now_ms();
    stats_.milliseconds = static_cast<uint32_t>(last_ms_ - start_ms_);
    stats_.min_qp = min_qp;
    stats_.max_qp = max_qp;
    stats_.avg_qp = avg_qp;
    // Follows the frames_coded update, because the averages divide by a count that includes this
    // frame, and runs inside the lock because it writes stats_.
    if (c.CalcQuality && !first_field) measure_quality(pic, *rec);  // whole frames
  }
  // Outside the lock, so a slow sink does not hold up encode_frame or get_state on another thread.
  deliver(pic, *rec, bytes);
  // Comes after measure_quality and deliver, which both read the input slot this call reports as
  // finished.
  avcenc_gop_output_done(&gop_, &pic, nullptr);
  // A frame enters the store after its first field (the decoder's sliding window runs then);
  // its second field only completes it.
  if (second_field) {
    release_frame(std::move(owned));  // a non-reference pair, complete
    return 0;
  }
  if (first_field && !reference) {
    pending_ = std::move(owned);
    return 0;
  }
  if (reference) {
    avcenc_ref_entry e;
    e.id = static_cast<int32_t>(pic.display);
    e.frame_num = pic.frame_num;
    e.poc = pic.poc;
    // The answer is the number of the frame pushed out by this one, or negative if none was. Its
    // record moves to the spares, so its buffers serve a later picture.
    const int32_t removed = avcenc_ref_store_mark(&store_, e, idr);
    if (removed >= 0) {
      if (auto it = refs_.find(removed); it != refs_.end()) {
        release_frame(std::move(it->second));
        refs_.erase(it);
      }
    }
    refs_[pic.display] = std::move(owned);
  } else {
    release_frame(std::move(owned));
  }
  return 0;
}

void engine::measure_quality(const avcenc_gop_picture& pic, const coded_frame& rec) {
  const int32_t W = params_.luma.width, H = params_.luma.height;
  const avcenc_ring_slot* s = pic.input;
  // The picture a decoder hands out: the coded planes less the SPS's cropped columns and rows
  // (1080 lines are coded as 1088), which hold only the encoder's padding.
  const avcenc_sps& sps = params_.sps;
  const bool has_chroma = params_.chroma.size > 0;
  const int32_t cf = params_.config.ChromaFormat;
  // Cropping offsets count in units that depend on chroma format and field coding. In 4:2:0 with
  // frame_mbs_only_flag 0 a vertical unit is 4 lines, so an offset of 2 takes 8 lines off 1088 and
  // leaves 1080.
  const int32_t unit_x = cf == 1 || cf == 2 ? 2 : 1;
  const int32_t unit_y = (cf == 1 ? 2 : 1) * (2 - sps.frame_mbs_only_flag);
  const int32_t vw = sps.frame_cropping_flag ? W - unit_x * sps.frame_crop_right_offset : W;
  const int32_t vh = sps.frame_cropping_flag ? H - unit_y * sps.frame_crop_bottom_offset : H;
  const double a = static_cast<double>(vw) * vh;
  const double cs = has_chroma ? static_cast<double>(vw / 2) * (vh / 2) : 0.0;
  const double g = stats_.frames_coded;
  const uint8_t* planes[3] = {rec.yuv.data(), rec.yuv.data() + static_cast<size_t>(W) * H,
                              rec.yuv.data() + static_cast<size_t>(W) * H + static_cast<size_t>(W / 2) * (H / 2)};
  double e[3] = {};
  // Monochrome: luma alone (the chroma sizes are 0, their PSNRs 0).
  for (int k = 0; k < (has_chroma ? 3 : 1); ++k) {
    const int32_t pitch = k ? W / 2 : W;
    const int32_t w = k ? vw / 2 : vw, h = k ? vh / 2 : vh;
    e[k] = static_cast<double>(avcenc_plane_sse(s->plane[k], s->pitch[k], planes[k], pitch, w, h, 1, 0));
    sse_sum_[k] += e[k];
    sse_sum_[3] += e[k];
  }
  stats_.psnr[0] = avcenc_psnr(a, e[0]);
  stats_.psnr[1] = avcenc_psnr(cs, e[1]);
  stats_.psnr[2] = avcenc_psnr(cs, e[2]);
  stats_.psnr[3] = avcenc_psnr(a + 2 * cs, e[0] + e[1] + e[2]);
  // The session figure comes from summed error over summed samples, so it is the PSNR of the mean
  // error and not the mean of the pictures' PSNRs.
  stats_.psnr_all[0] = avcenc_psnr(a * g, sse_sum_[0]);
  stats_.psnr_all[1] = avcenc_psnr(cs * g, sse_sum_[1]);
  stats_.psnr_all[2] = avcenc_psnr(cs * g, sse_sum_[2]);
  stats_.psnr_all[3] = avcenc_psnr((a + 2 * cs) * g, sse_sum_[3]);
  if (!has_chroma) stats_.psnr[1] = stats_.psnr[2] = stats_.psnr_all[1] = stats_.psnr_all[2] = 0;
  for (int k = 0; k < 4; ++k) stats_.sse[k] = sse_sum_[k];

  // SSIM per plane; all samples weigh each plane by its samples; overall the mean over frames.
  double ssim[3] = {};
  for (int k = 0; k < (has_chroma ? 3 : 1); ++k) {
    const int32_t pitch = k ? W / 2 : W;
    ssim[k] = avcenc_plane_ssim(s->plane[k], s->pitch[k], planes[k], pitch, k ? vw / 2 : vw, k ? vh / 2 : vh);
  }
  stats_.ssim[0] = ssim[0];
  stats_.ssim[1] = ssim[1];
  stats_.ssim[2] = ssim[2];
  // In 1920x1080 4:2:0 luma weighs 2/3 and each chroma plane 1/6. For monochrome cs is 0, which
  // leaves the luma value.
  stats_.ssim[3] = (ssim[0] * a + (ssim[1] + ssim[2]) * cs) / (a + 2 * cs);
  for (int k = 0; k < 4; ++k) {
    stats_.ssim_sum[k] += stats_.ssim[k];
    stats_.ssim_all[k] = g > 0 ? stats_.ssim_sum[k] / g : stats_.ssim[k];
  }
}

// Calls the sink on whichever thread coded the picture, the background task or the caller's. The
// data points into out_, which the next picture resets, so the sink must use or copy it before
// returning.
void engine::deliver(const avcenc_gop_picture& pic, const coded_frame& rec, int32_t bytes) {
  if (!sink_) return;
  const avcenc_config& c = params_.config;
  const avcenc_ring_slot* s = pic.input;
  avcenc_coded_picture r{};
  r.data = out_.begin;
  r.size = bytes;
  // The time record is passed on only if the scratch size given to open_session can hold it.
  // r.time points into scratch_, and the next picture with a time overwrites it.
  if (s->time_size > 0 && scratch_.size() >= sizeof(avc_v_time_record)) {
    std::memcpy(scratch_.data(), &s->time, sizeof(avc_v_time_record));
    r.time = scratch_.data();
    r.time_size = static_cast<int32_t>(sizeof(avc_v_time_record));
  }
  r.type_index = pic.type;
  r.display_number = static_cast<int32_t>(pic.display + c.PicNumOffset);
  r.coding_number = static_cast<int32_t>(pic.coding_number + c.PicNumOffset);
  r.fields = (pic.flags & AVCENC_PIC_FRAME) ? 2 : 1;
  r.presentation_fields = static_cast<int32_t>(pic.start_time + s->field_counter + c.pulldown_field_offset);
  r.decode_fields = static_cast<int32_t>(pic.decode_time + s->field_counter + c.pulldown_field_offset);
  r.scene = pic.cls;
  r.pic_struct = pic.pic_struct;
  r.closed_group = (pic.flags & AVCENC_PIC_IDR) ? 1 : 0;
  sink_->coded_picture(r);
  preview_.destination = s->preview;
  preview_.available = 0;
  const int32_t W = params_.luma.width, H = params_.luma.height;
  const int32_t w = params_.format.Width, h = params_.format.Height;
  const bool whole = !(pic.flags & AVCENC_PIC_FIRST_FIELD) || (pic.flags & AVCENC_PIC_FRAME);  // a first field is half a frame
  if (s->preview && whole) {
    if (preview_copy_.empty()) preview_copy_.assign(static_cast<size_t>(w) * h * 3 / 2, 128);
    uint8_t* d = preview_copy_.data();
    const uint8_t* y = rec.yuv.data();
    // Copied row by row because the pitches differ: coded rows are W apart, preview rows w. This
    // also drops the padding, such as the last 8 of 1088 lines.
    for (int32_t r0 = 0; r0 < h; ++r0) std::memcpy(d + static_cast<size_t>(r0) * w, y + static_cast<size_t>(r0) * W, static_cast<size_t>(w));
    for (int k = 0; k < 2; ++k) {
      const uint8_t* cp = rec.yuv.data() + static_cast<size_t>(W) * H + static_cast<size_t>(k) * (W / 2) * (H / 2);
      uint8_t* dc = d + static_cast<size_t>(w) * h + static_cast<size_t>(k) * (w / 2) * (h / 2);
      for (int32_t r0 = 0; r0 < h / 2; ++r0)
        std::memcpy(dc + static_cast<size_t>(r0) * (w / 2), cp + static_cast<size_t>(r0) * (W / 2), static_cast<size_t>(w / 2));
    }
    preview_.planar = d;
    preview_.available = 1;
  }
  preview_.width = w;
  preview_.height = h;
  preview_.width2 = w;
  preview_.one = 1;
  // Called for every delivered picture, preview or not. `available` is what counts, since `planar`
  // may still hold the pointer set for an earlier picture.
  sink_->reconstructed_picture(preview_);
}

}  // namespace

// Null when memory runs out. The object is freed through destroy_engine with bit 0 set.
avcenc_engine_iface* avcenc_engine_create() { return new (std::nothrow) engine(); }

int64_t avcenc_output_buffer_size(const avcenc_config* c, const avcenc_picture_format* f) {
  plane_geometry luma, chroma, mb;
  avcenc_plane_geometry_derive(c, f, &luma, &chroma, &mb);
  int64_t l = static_cast<int64_t>(luma.width) * luma.height, ch = static_cast<int64_t>(chroma.width) * chroma.height;
  if (c->InterlaceMode == 1) l /= 2, ch /= 2;
  // Twice the raw size of a picture, at least 1024 bytes. For 1920x1088 in 4:2:0: 2 · (2088960 + 2
  // · 522240) = 6266880 bytes, or half of that when InterlaceMode is 1.
  const int64_t b = std::max<int64_t>(1024, 2 * (l + 2 * ch));
  // CpbSize is in bits, hence the division by 8. Here the buffer must also hold a unit as large as
  // the whole coded picture buffer.
  if ((c->UseNalHRD || c->UseVclHRD) && c->RCMode == 2) return std::max<int64_t>(c->CpbSize / 8, b);
  return b;
}

}  // namespace avcenc
