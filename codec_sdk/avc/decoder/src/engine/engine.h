// The decoder engine on the caller's thread: NAL units in, decoded pictures out in output
// order. Entry points: init, reset, flush, feed, decode, status, status_and_clear,
// set_option, get_info (thread mode 0).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "cabac_mb.h"
#include "dpb.h"
#include "mb_info.h"
#include "nal.h"
#include "params.h"
#include "sei.h"
#include "slice_header.h"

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
  std::unique_ptr<uint8_t[]> samples;
  std::vector<avcdec_mb_info> mbs;
  // Where picture workers meet: the damage flag is set under the picture's lock, and each
  // structure (frame, top, bottom) counts its macroblock rows whose last macroblock is
  // decoded (the rows a reader may wait for).
  std::mutex lock;
  int32_t rows_done[3] = {0, 0, 0};
  void mark_damaged() {
    std::lock_guard<std::mutex> hold(lock);
    flags |= kPicDamaged;
  }
};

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
// get_info ids.
enum : int { kInfoSps = 0, kInfoPps = 1, kInfoSliceHeader = 2, kInfoTakePicture = 3, kInfoDecodePictures = 6, kInfoSkipMode = 9 };
// Status bits.
enum : uint32_t { kStatusSps = 0x2, kStatusPps = 0x4, kStatusSlice = 0x8, kStatusPicture = 0x10, kStatusCaption = 0x20 };

class avcdec_engine {
 public:
  // `max_picture_mbs` bounds the pictures decoded (the standard's largest by default; tests
  // and fuzzing pass less so damaged sizes stay cheap).
  explicit avcdec_engine(int64_t max_picture_mbs = kMaxPictureMbs) : max_picture_mbs_(max_picture_mbs) {}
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
  // The decoded picture buffer's size in frames and the pictures in the pool.
  int dpb_frames() const { return dpb_frames_; }
  size_t pool_size() const { return pool_.size(); }
  // Drops a reference the caller holds on a picture.
  static void release(avcdec_picture* p);

 private:
  bool handle_slice(const avcdec_nal_header& h);
  bool activate(const avcdec_slice_header& sh);
  bool start_picture(const avcdec_slice_header& sh, const avcdec_nal_header& h, bool prev_field);
  void finish_picture();
  void store_picture(avcdec_picture* p, const avcdec_slice_header& marking, int structure);
  void fill_frame_num_gap(const avcdec_slice_header& sh);
  void output_unpaired_field();
  void output(avcdec_picture* p);
  void bump_all();
  bool bump_one(bool all);
  void remove_unused();
  bool decode_slice(const avcdec_slice_header& sh);
  avcdec_picture* take_free_picture();
  bool prepare(avcdec_picture* p);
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
  std::unique_ptr<avcdec_dequant> dequant_ = std::make_unique<avcdec_dequant>();
  int16_t slice_count_ = 0;
  // Slices of the picture that failed: a later slice may take their macroblocks over (a
  // damaged slice can run on into the area of the next one).
  std::vector<int16_t> failed_slices_;
  int64_t coded_count_ = 0;
  bool accepted_ = false;
  uint32_t status_ = 0;
  uint32_t cpu_ = 0;
  int64_t max_frame_num_ = 16;
  int64_t max_picture_mbs_;
  int32_t effective_skip_ = 0;  // the skip mode in force: rises at once, falls at an I slice
  int32_t opt_decode_ = 0, opt_deblock_ = 0, opt_skip_ = 0, opt_at_once_ = 0, opt_thread_ = 0, opt_workers_ = 0,
          opt_8bit_ = 0;
};

}  // namespace zandu::avcdec
