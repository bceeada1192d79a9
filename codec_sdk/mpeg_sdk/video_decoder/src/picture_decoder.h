// Picture decoder: the picture-level half of the decoder core. It holds the state flags of
// unit decoding, sets frames and tables up when a sequence starts or changes size, chooses the
// slice decoders of each picture (one inline decoder, or a pool of slice workers for MPEG-2
// with more than one thread), decodes slices, and fills each frame's picture record.
//
// Decoded pictures live in `mpeg_frame` objects of a fixed pool, shared by the core's
// reference roles and the stream's output picture through reference counts. All frames of a
// sequence share one aligned block; every plane is allotted the coded luma size, with guard
// bytes around each plane, and the block is replaced only when the coded size changes. After
// the frames the block holds grey stand-in planes, predicted from in place of a missing
// reference: never the frame being decoded, whose rows other slice workers may be writing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "mpeg_video_bitreader.h"
#include "headers.h"
#include "layout.h"
#include "mpgvdec.h"
#include "slice.h"
#include "slice_workers.h"
#include "timecode_overlay.h"
#include "worker_governor.h"
#include "win32/sync.h"

namespace zandu::mpgvdec {

class mpeg_frame_pool;
class mpeg_decoder_core;

struct mpeg_frame {
  mpeg_frame_pool* pool = nullptr;
  // picture record
  int32_t picture_coding_type = 0;
  int32_t picture_structure = kFramePicture;
  int32_t second_field = 0;
  int32_t top_field_first = 0;
  int32_t repeat_first_field = 0;
  int32_t progressive_frame = 1;
  int32_t chroma_format = 1;
  uint8_t skipped = 0;
  uint8_t damaged = 0;
  uint8_t delivered = 0;
  int32_t temporal_reference = 0;
  const mpeg_picture_layout* layout = nullptr;  // the picture decoder's geometry
  int32_t horizontal_size = 0;                  // of the picture the frame holds
  int32_t vertical_size = 0;
  int32_t progressive_sequence = 1;
  mpeg_picture_info info{};  // the values the picture information reports
  uint8_t tag[32] = {};
  uint8_t has_tag = 0;
  const mpeg_user_data_list* user_data = nullptr;  // owned by the core
  mpeg_time_code time_code;
  int32_t macroblocks = 0;  // decoded into the frame
  volatile LONG refs = 0;
  uint8_t* plane[3] = {};
  uint8_t* spare = nullptr;
  mpeg_frame_overlay overlay;

  void add_ref() { InterlockedIncrement(&refs); }
  // Drops one reference; at 0 the frame goes back to its pool.
  void release();
};

class mpeg_frame_pool {
 public:
  explicit mpeg_frame_pool(int32_t count);
  // The first free frame with one reference, or null when every frame is held.
  mpeg_frame* take();
  void give_back(mpeg_frame* f);
  int32_t free_count() const { return free_count_; }
  int32_t size() const { return int32_t(frames_.size()); }
  mpeg_frame& frame(int32_t i) { return *frames_[size_t(i)]; }

 private:
  std::vector<std::unique_ptr<mpeg_frame>> frames_;
  std::vector<uint8_t> free_;
  int32_t free_count_ = 0;
};

class mpeg_picture_decoder {
 public:
  explicit mpeg_picture_decoder(mpeg_decoder_core& core);
  ~mpeg_picture_decoder();
  mpeg_picture_decoder(const mpeg_picture_decoder&) = delete;
  mpeg_picture_decoder& operator=(const mpeg_picture_decoder&) = delete;

  void reset();
  void flush(bool drop);
  // Copies the header values into the frame's record and clears its per-picture state.
  void fill_picture_record(mpeg_frame& f, int32_t second_field);
  // Sets frames and tables up for the picture about to be decoded when the sequence values
  // changed or the layout no longer describes the picture. False (error 10 or 9) on failure.
  bool set_up_sequence();
  bool needs_set_up() const;
  bool choose_slice_decoders();
  // Reader after the slice start code `start_code`.
  bool decode_slice_inline(mpeg_bit_reader& r, int32_t start_code);
  bool hand_slice_to_worker(mpeg_bit_reader& r, int32_t start_code);
  // Waits for the workers and collects their counts into the current frame.
  void wait_for_workers();
  void finish_slices();
  void remove_overlay_from_references();

  bool threaded() const { return threaded_; }
  int32_t worker_count() const;
  const mpeg_picture_layout& layout() const { return layout_; }
  mpeg_frame_pool* pool() { return pool_.get(); }

  CRITICAL_SECTION unit_lock;
  CRITICAL_SECTION choice_lock;

  // State of unit decoding.
  int32_t pictures_since_gop = 0;
  int32_t first_temporal_reference = 0;
  int32_t pictures_since_start = 0;
  bool slices_seen = false;
  bool in_picture = false;
  bool sequence_header_seen = false;
  bool sequence_end_seen = false;
  bool gop_seen = false;
  bool one_reference = false;
  bool two_references = false;
  bool repeated_sequence_header = false;
  int32_t output_mode = 0;  // in force

 private:
  mpeg_picture_setup picture_setup() const;
  void destroy_workers();
  void release_workers_from(size_t first);
  void lay_out_frames();
  mpeg_slice_worker* idle_worker();
  // Hands the staging batch to an idle worker; false when there is none.
  bool dispatch_staging();

  mpeg_decoder_core& core_;
  std::unique_ptr<mpeg_slice_decoder> inline_;
  int32_t thread_count_ = 1;
  bool threaded_ = false;
  // The worker count of each picture, from how long pictures took at each count.
  zandu::worker_governor governor_;
  bool timed_ = false;  // the picture in progress is measured
  std::array<mpeg_slice_worker_ptr, 32> workers_;
  std::array<HANDLE, 32> done_events_{};
  mpeg_slice_batch staging_;  // the batch being copied, handed to a worker when whole
  int32_t queued_row_ = 1;
  int32_t active_workers_ = 0;  // the plan's workers for this picture: the first slots
  int32_t rows_per_batch_ = 1;

  mpeg_picture_layout layout_;
  bool layout_valid_ = false;
  // What the layout was built from.
  int32_t built_width_ = 0, built_height_ = 0, built_mpeg2_ = -1, built_progressive_ = -1, built_structure_ = 0,
          built_chroma_ = 0;
  bool built_reduced_ = false;
  std::unique_ptr<mpeg_frame_pool> pool_;
  void* memory_ = nullptr;
  size_t memory_size_ = 0;
  uint8_t* stand_in_[3] = {};  // inside memory_, written only when the block is laid out
  int32_t memory_width_ = 0, memory_height_ = 0;  // W and H of the frame planes
};

}  // namespace zandu::mpgvdec
