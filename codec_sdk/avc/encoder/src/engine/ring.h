// The input ring: every frame the caller puts is converted into a slot's padded planes and
// analysed against the frame before it (a luma weight estimate, intra and inter costs on
// field lines, a class); the planner takes the slots out in display order.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/pixel_kernels.h"
#include "h264vout.h"
#include "input/colour_codes.h"
#include "syntax/derive.h"
#include "win32/sync.h"

namespace avcenc {

// Slot states.
enum avcenc_slot_state : uint32_t {
  SLOT_LOADED = 0x4,
  SLOT_TAKEN = 0x8,
  SLOT_ANALYSIS_REF = 0x10,
};

// Classes of an analysed picture.
enum avcenc_picture_class : int32_t {
  CLASS_NORMAL = 0,
  CLASS_SCENE = 1,
  CLASS_WEIGHTED = 2,
  CLASS_BORDERLINE = 3,
  CLASS_CHAPTER = 4,
  CLASS_SCENE_BEFORE_SCENE = 5,
};

// Costs of the analysis.
enum avcenc_cost_index : int32_t {
  COST_INTRA = 0,
  COST_INTER = 1,
  COST_INTER_WEIGHTED = 2,
  COST_MIN = 3,
  COST_MIN_WEIGHTED = 4,
};

constexpr uint32_t kSideDataMax = 1000;

struct avcenc_ring_slot {
  uint32_t state = 0;
  int64_t display = 0;
  std::vector<uint8_t> store[3];
  uint8_t* plane[3] = {};  // sample origins (padding around them)
  int32_t pitch[3] = {};
  // The frame's own user data (SEI payload), at most kSideDataMax bytes.
  uint8_t side_data[kSideDataMax] = {};
  uint32_t side_size = 0;
  int32_t side_kind = 0;
  avc_v_time_record time{};
  int32_t time_size = 0;  // 0 without a time record
  int32_t costs[5] = {};
  int32_t mean = 0, deviation = 0;
  int32_t weight = 32, offset = 0;  // the luma weight estimate against the previous picture
  int32_t cls = 0;
  int32_t pic_struct = 0;  // the caller's code (pulldown mode 6)
  int64_t start_time = -1;
  int32_t duration = 0;
  int32_t chapter_distance = -1;
  int32_t field_counter = 0;
  avc_v_preview* preview = nullptr;
};

struct avcenc_input_ring {
  CRITICAL_SECTION lock;
  std::vector<avcenc_ring_slot> slots;
  size_t walk = 0;
  int64_t analysed = 0;
  int64_t put = 0;  // frames loaded so far: the next display number
  avcenc_ring_slot* previous = nullptr;
  bool progressive = true;
  bool analysis = true;
  plane_geometry luma{}, chroma{};
  int32_t width_mbs = 0, height_mbs = 0;
  int32_t search_range = 16;
  std::vector<uint8_t> weighted;  // the weighted reference luma (a padded plane)
  std::vector<int16_t> vectors;   // one whole-sample vector (x, y) per 16x16 block
  // The analysis' measures: the engine's activity and sub-8 SAD tables (null: the plain
  // members).
  const avcenc_activity_fn* activity = nullptr;
  const avcenc_sub8_kernels* sub8 = nullptr;
};

// The slot count of a configuration: the B group, Buffering seconds of frames and one
// analysis reference when the analysis runs.
int32_t avcenc_ring_slot_count(int32_t b_frames, int32_t buffering, int32_t time_scale, int32_t num_units_in_tick,
                               bool analysis);

void avcenc_ring_create(avcenc_input_ring* ring, int32_t slots, bool progressive, const plane_geometry* luma,
                        const plane_geometry* chroma, bool analysis, int32_t search_range);
void avcenc_ring_destroy(avcenc_input_ring* ring);
void avcenc_ring_reset(avcenc_input_ring* ring);
// Loads and analyses the frame into the first free slot: 1, or 0 when the ring is full.
int32_t avcenc_ring_put(avcenc_input_ring* ring, const input_frame* frame);
// The loaded slot with the smallest display number that is neither taken nor the analysis
// reference, or null.
avcenc_ring_slot* avcenc_ring_next_display(avcenc_input_ring* ring);
void avcenc_ring_take(avcenc_input_ring* ring, avcenc_ring_slot* slot);
void avcenc_ring_release(avcenc_input_ring* ring, avcenc_ring_slot* slot);
// End of input: the last analysed picture is no longer held back.
void avcenc_ring_flush(avcenc_input_ring* ring);

// Mean and mean absolute deviation (both rounded) of every `step`-th line of a plane.
void avcenc_plane_mean_dev(const uint8_t* plane, int32_t pitch, int32_t width, int32_t height, int32_t step,
                           int32_t* mean, int32_t* deviation);
// The weight and offset (denominator 32) that take the previous picture's luma statistics to
// the current ones, clamped to -64..127 and -128..127.
void avcenc_weight_estimate(int32_t prev_mean, int32_t prev_dev, int32_t mean, int32_t dev, int32_t* weight,
                            int32_t* offset);
// Extends a plane's edge samples into its padding (`pad` samples each side, 2·`pad` rows above
// and below).
// pad_top rows above the picture (-1: pad_y as well), pad_y below it.
void avcenc_pad_samples(uint8_t* origin, int32_t pitch, int32_t width, int32_t height, int32_t pad_x, int32_t pad_y,
                        int32_t pad_top = -1);

}  // namespace avcenc
