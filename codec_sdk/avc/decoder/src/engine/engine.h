// The decoder engine on the caller's thread: NAL units in, decoded pictures out in output
// order. Entry points: init, reset, flush, feed, decode, status, status_and_clear,
// set_option, get_info (thread mode 0).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cabac_mb.h"
#include "dpb.h"
#include "mb_info.h"
#include "nal.h"
#include "params.h"
#include "parsed_queue.h"
#include "picture_memory.h"
#include "recon_pipe.h"
#include "sei.h"
#include "slice_header.h"
#include "worker_pool.h"

namespace zandu::avcdec {

// Flags word of a picture.
enum : uint32_t {
  kPicTopRef = 0x1,
  kPicBottomRef = 0x2,
  kPicTopLong = 0x4,
  kPicBottomLong = 0x8,
  kPicTopStored = 0x10,
  kPicBottomStored = 0x20,
  kPicOutput = 0x400,
  kPicFieldOutDirect = 0x800,  // first field bound for output without being stored
  kPicSkipped = 0x1000,
  kPicNonExisting = 0x2000,
  kPicDamaged = 0x4000,
  kPicHidden = 0x8000,  // decoded as a reference but delivered as skipped (reference B at skip level 1)
};

// A decoded picture of the pool.
struct avcdec_picture {
  int refcount = 0;
  int index = 0;
  uint32_t flags = 0;
  bool stored = false;
  int64_t output_value = 0, top_poc = 0, bottom_poc = 0;
  int64_t frame_num = 0;
  int64_t long_term_frame_idx = -1;
  int64_t coded_number = 0;  // decoding order
  int slice_type = 2;        // of the first slice
  bool idr = false;
  avcdec_sps sps{};
  int width_mbs = 0, height_mbs = 0;
  bool field_coded = false;
  avcdec_planes planes;
  avcdec_planes field_planes[2];  // top and bottom field views of the planes
  avcdec_picture_bytes samples;
  std::vector<avcdec_mb_info, avcdec_picture_allocator<avcdec_mb_info>> mbs;
  // Side data: pic_struct (from picture timing, else from the structure), the caller's sample
  // information given before the picture started, the user data of SEI as caption blocks.
  int32_t pic_struct = 0;
  bool mbaff = false;
  uint8_t sample_info[64]{};
  int32_t sample_info_bytes = 0;
  uint8_t captions[32][256]{};
  int32_t caption_bytes[32]{};
  int32_t caption_count = 0;
  // Damage found while decoding (on any thread); the flags word belongs to the engine's thread.
  std::atomic<bool> damage{false};
  // Slices that failed, by structure: a later slice of it may take their macroblocks over.
  avcdec_failed_slices failed[3];
  // Structures (bit 1 << structure) with a slice decoded to its end, on any thread.
  std::atomic<uint8_t> decoded_slices{0};
  // Work left from prepare (kPictureClear, kPictureResetRecords): a frame for picture workers
  // has its new memory cleared and its records reset when its unit is handed over (on the
  // unit's worker while one is idle); otherwise prepare does it at once, or the engine before
  // the picture is stored.
  uint8_t pending = 0;
  size_t sample_bytes = 0;
  void mark_damaged() { damage.store(true, std::memory_order_relaxed); }
  bool damaged() const { return (flags & kPicDamaged) || damage.load(std::memory_order_relaxed); }
};

// What prepare leaves to do: the samples made grey and the records zero (new memory), the
// records made those of no slice (frame macroblocks, slice -1).
enum : uint8_t { kPictureClear = 1, kPictureResetRecords = 2 };
void avcdec_initialise_picture(avcdec_picture& p, uint8_t what);

// Ends a structure (0 frame, 1 top field, 2 bottom field) of a picture: when it was `decoded`
// (not skipped), macroblocks no slice decoded are made grey; then, with `deblock`, the
// structure is deblocked. Reads no flags, so a worker may run it while the engine marks.
void avcdec_finish_structure(avcdec_picture& p, int structure, bool decoded, bool deblock,
                             const avcdec_kernel_slots& kernels);
// The same where `covered` says every macroblock of the structure is known decoded: no scan
// for grey ones.
void avcdec_finish_structure(avcdec_picture& p, int structure, bool decoded, bool covered, bool deblock,
                             const avcdec_kernel_slots& kernels);
// The parts of it for macroblock rows [from, to) of the structure.
void avcdec_grey_rows(avcdec_picture& p, int structure, int from, int to);
void avcdec_deblock_structure(avcdec_picture& p, int structure, const avcdec_kernel_slots& kernels, int from, int to);

struct avcdec_picture_params;
struct avcdec_slice_job;
struct avcdec_unit;
class avcdec_unit_rows;
class avcdec_row_waits;

// Options (set_option ids).
enum : int {
  kOptThreadMode = 4,
  kOptWorkers = 5,
  kOptDecodePictures = 6,
  kOptSampleInfo = 7,
  kOptDeblocking = 8,
  kOptSkipMode = 9,
  kOpt8BitOutput = 10,
  kOptOutputAtOnce = 11,
};
// What option 7 points to: the caller's bytes (at most 64 are kept).
struct avcdec_sample_info_arg {
  const uint8_t* data;
  int32_t length;
};
// get_info ids.
enum : int { kInfoSps = 0, kInfoPps = 1, kInfoSliceHeader = 2, kInfoTakePicture = 3, kInfoDecodePictures = 6, kInfoSkipMode = 9 };
// Status bits.
enum : uint32_t { kStatusSps = 0x2, kStatusPps = 0x4, kStatusSlice = 0x8, kStatusPicture = 0x10, kStatusCaption = 0x20 };
// Slices the decoder does not decode were dropped: their sequence's format, slice data
// partitions, SP and SI slices (raised once per stream, with one line on the debugger output).
inline constexpr uint32_t kStatusUndecodable = 0x40;

class avcdec_engine {
 public:
  // `max_picture_mbs` bounds the pictures decoded (the standard's largest by default; tests
  // and fuzzing pass less so damaged sizes stay cheap).
  explicit avcdec_engine(int64_t max_picture_mbs = kMaxPictureMbs);
  ~avcdec_engine();
  avcdec_engine(const avcdec_engine&) = delete;
  avcdec_engine& operator=(const avcdec_engine&) = delete;
  int init();
  int reset();
  int flush();
  int feed(const uint8_t* bytes, size_t n, size_t* taken);
  int decode();
  uint32_t status();
  uint32_t status_and_clear();
  int set_option(const void* value, int id);
  // kInfoTakePicture: *out receives an avcdec_picture* whose reference passes to the caller.
  int get_info(void* out, int id);
  // The value of an option (set_option ids 4 to 11 but 7), 0 for any other id.
  int32_t option(int id) const;
  // Waits until no worker is busy (thread modes 1 and 2); 1.
  int sync_workers();
  // The SPS most recently stored, or null.
  const avcdec_sps* last_sps() const { return sets_->last_sps >= 0 ? &sets_->sps[sets_->last_sps] : nullptr; }
  // The decoded picture buffer's size in frames and the pictures in the pool.
  int dpb_frames() const { return dpb_frames_; }
  size_t pool_size() const { return pool_.size(); }
  // Drops a reference the caller holds on a picture.
  static void release(avcdec_picture* p);

 private:
  bool handle_slice(const avcdec_nal_header& h);
  // Raises kStatusUndecodable and writes `what` ("... are not decoded") on the debugger
  // output, the first time since the reset.
  void note_undecodable(const std::string& what);
  // Until a picture with a decoded slice reaches the output queue's front, pictures none of
  // whose slices decoded (data that holds no AVC picture) are dropped from it, and the first
  // drop since the reset raises kStatusUndecodable with a line on the debugger output.
  void drop_undecoded_output();
  bool activate(const avcdec_slice_header& sh);
  bool start_picture(const avcdec_slice_header& sh, const avcdec_nal_header& h, bool prev_field);
  void finish_picture();
  void store_picture(avcdec_picture* p, const avcdec_slice_header& marking, int structure);
  void attach_side_data(avcdec_picture* p, bool new_store, int structure);
  void fill_frame_num_gap(const avcdec_slice_header& sh);
  void output_unpaired_field();
  void output(avcdec_picture* p);
  void bump_all();
  bool bump_one(bool all);
  void remove_unused();
  bool decode_slice(const avcdec_slice_header& sh);
  void dispatch_slice(const avcdec_slice_header& sh);
  void finish_slice_jobs(avcdec_picture* p);
  bool setup_slice(avcdec_slice_ctx& c, const avcdec_slice_header& s, const avcdec_picture_params& prm,
                   std::vector<uint8_t>& map, const uint8_t* data, size_t size, std::vector<avcdec_picture*>* used);
  // `cabac` holds the CABAC state the slice runs on (made when first needed).
  // In a unit, `rows` publishes its rows as the slice passes them (slice `index` of the unit)
  // and `waits` holds it back until the reference rows it reads are there.
  struct row_sync {
    avcdec_unit_rows* rows;
    avcdec_row_waits* waits;
    size_t index;
    avcdec_parsed_queue* kept;  // the worker's macroblocks parsed ahead (none: it waits at once)
    avcdec_recon_pipe* pipe = nullptr;  // reconstructs the slice's macroblocks on its thread
  };
  // `concurrent`: other slices of the picture may be decoding at the same time (slice workers).
  // `fresh`: no macroblock from the slice's first one on was decoded or reset for this
  // picture (its records hold whatever the pool picture held), so each is taken without a look.
  static bool run_slice(avcdec_slice_ctx& c, avcdec_picture* p, const std::vector<uint8_t>& map,
                        std::unique_ptr<avcdec_cabac_slice>& cabac, const row_sync* sync = nullptr,
                        bool concurrent = false, bool fresh = false);
  static bool run_slice_data(avcdec_slice_ctx& c, avcdec_picture* p, const std::vector<uint8_t>& map,
                             std::unique_ptr<avcdec_cabac_slice>& cabac, avcdec_failed_slices& failed,
                             const row_sync* sync, bool concurrent, bool fresh);
  static void run_job(void* owner, void* job, int index);
  static void run_unit(avcdec_unit& u, avcdec_parsed_queue* kept, avcdec_recon_pipe* pipe);
  bool start_workers();
  void stop_workers();
  void hand_over_unit();
  void reap_units(bool wait_all);
  void wait_for_picture(const avcdec_picture* p);
  avcdec_picture* take_free_picture();
  // `reset`: every record is made one no slice decoded now; else the slice loop (thread mode
  // 0) takes them in order and reset_records the rest when the slices stop running on.
  // `defer`: the clearing and the reset are left in p->pending for the picture's unit.
  bool prepare(avcdec_picture* p, bool reset = true, bool defer = false);
  void reset_records(avcdec_picture* p, int structure, int64_t from);
  bool prepare_grey();
  bool new_picture(const avcdec_slice_header& sh, const avcdec_nal_header& h) const;

  avcdec_nal_assembler nal_;
  std::unique_ptr<avcdec_param_sets> sets_ = std::make_unique<avcdec_param_sets>();
  avcdec_sei_state sei_{};
  std::unique_ptr<avcdec_slice_header> sh_ = std::make_unique<avcdec_slice_header>();
  std::unique_ptr<avcdec_slice_header> prev_sh_ = std::make_unique<avcdec_slice_header>();
  std::unique_ptr<avcdec_slice_header> pic_sh_ = std::make_unique<avcdec_slice_header>();
  bool prev_valid_ = false;
  int current_pps_ = -1;
  const avcdec_sps* sps_ = nullptr;
  const avcdec_pps* pps_ = nullptr;
  int width_mbs_ = 0, height_mbs_ = 0;
  avcdec_poc_state poc_state_{};
  int dpb_frames_ = 1;
  std::vector<std::unique_ptr<avcdec_picture>> pool_;
  std::vector<avcdec_picture*> dpb_;
  std::deque<avcdec_picture*> out_;
  avcdec_picture* cur_ = nullptr;
  int cur_structure_ = 0;                 // 0 frame, 1 top field, 2 bottom field
  avcdec_picture* last_store_ = nullptr;  // the frame store of the last picture started
  avcdec_picture grey_;
  std::vector<std::unique_ptr<avcdec_picture>> gap_pictures_;  // non-existing frames, no samples
  std::unique_ptr<avcdec_slice_ctx> ctx_;
  std::unique_ptr<avcdec_cabac_slice> cabac_;  // engine and contexts of CABAC slices
  std::vector<uint8_t> slice_group_map_;  // empty without slice groups
  int16_t slice_count_ = 0;
  // Thread mode 0: where the next slice of the structure starts when the slices so far each
  // began where the one before ended and all succeeded (in macroblock addresses), else -1.
  // Reaching the structure's size means no macroblock is left grey. While it is not -1 the
  // records from there on are not yet reset.
  int64_t covered_to_ = -1;
  int64_t coded_count_ = 0;
  bool accepted_ = false;
  bool undecodable_noted_ = false;  // since the reset
  bool output_opened_ = false;      // a picture with a decoded slice reached the output
  bool undecoded_noted_ = false;    // a picture was dropped for it, since the reset
  uint32_t status_ = 0;
  // Sample information: incoming (option 7), pending (after the next unit is decoded).
  uint8_t sample_in_[64]{}, sample_pending_[64]{};
  int32_t sample_in_bytes_ = 0, sample_pending_bytes_ = 0;
  bool sample_in_set_ = false, sample_pending_set_ = false;
  uint32_t cpu_ = 0;
  int64_t max_frame_num_ = 16;
  int64_t max_picture_mbs_;
  // Workers: the mode they were started in (fixed until reset), the slices of the picture in
  // progress (mode 1), the unit being collected and the units in flight (mode 2).
  int32_t active_mode_ = 0;
  bool workers_tried_ = false;
  std::shared_ptr<avcdec_picture_params> params_;
  std::vector<std::unique_ptr<avcdec_slice_job>> slice_jobs_;
  std::shared_ptr<avcdec_unit> unit_;
  std::deque<std::shared_ptr<avcdec_unit>> in_flight_;
  int32_t effective_skip_ = 0;  // the skip mode in force: rises at once, falls at an I slice
  int32_t opt_decode_ = 0, opt_deblock_ = 0, opt_skip_ = 0, opt_at_once_ = 0, opt_thread_ = 0, opt_workers_ = 0,
          opt_8bit_ = 0;
  // Last, so that its threads end before anything they use goes.
  avcdec_worker_pool workers_;
  // Each worker's macroblocks parsed ahead, and the engine thread's (a unit no worker took).
  std::vector<avcdec_parsed_queue> kept_;
  avcdec_parsed_queue kept_here_;
  // Picture workers (four or more, or two or three with a processor to spare): the second
  // thread of a unit that waits for no other (start_workers).
  std::unique_ptr<avcdec_recon_pipe> pipe_;
};

}  // namespace zandu::avcdec
