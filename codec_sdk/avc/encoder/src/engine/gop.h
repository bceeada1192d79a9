// The GOP planner: takes the analysed pictures out of the input ring in display order,
// decides I (IDR), P or B for each, gathers B pictures until their anchor, and hands the
// group's pictures out in coding order with their order counts, frame numbers, timing and
// HRD delays.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ring.h"
#include "settings/config.h"
#include "win32/sync.h"

namespace avcenc {

enum avcenc_picture_type : int32_t { PIC_I = 0, PIC_P = 1, PIC_B = 2, PIC_BREF = 3 };

// Picture flags beside avcenc_picture_flags (access_unit.h): output done.
constexpr uint32_t kPicOutputDone = 0x40;

struct avcenc_gop_picture {
  int32_t type = 0;
  int32_t cls = 0;
  uint32_t flags = 0;
  int32_t poc = 0;
  int32_t frame_num = 0;
  int32_t idr_pic_id = 0;
  int64_t display = 0;        // display number of the input picture
  int64_t display_pos = 0;    // in field periods
  int64_t decode_pos = 0;
  int32_t duration = 2;       // field periods
  int64_t start_time = 0;
  int64_t decode_time = 0;
  int32_t pic_struct = 0;
  int64_t removal_delay = 0;  // field periods
  int64_t output_delay = 0;
  int64_t since_bp = 0;       // time since the last buffering period
  int32_t costs[5] = {};
  int32_t min_qp = 0, max_qp = 0;
  double avg_qp = 0;
  int32_t buffer_before = 0, buffer_after = 0;
  avcenc_ring_slot* input = nullptr;
  int64_t coding_number = 0;
};

struct avcenc_gop_timing {
  int32_t pic_struct;
  int64_t start_time;
  int32_t duration;
  int32_t type_hint;  // 2: none
  int32_t cls;
};
// What the second pass knows of a display position: its planned timing, or false.
using avcenc_gop_plan_fn = bool (*)(void* ctx, int64_t position, avcenc_gop_timing* out);

struct gop_planner {
  CRITICAL_SECTION lock;
  const avcenc_config* config = nullptr;
  avcenc_input_ring ring;
  bool group_ready = false;
  bool end_of_stream = false;
  std::vector<avcenc_ring_slot*> group_inputs;
  std::vector<avcenc_gop_picture> records;  // by input index: one frame, or two fields
  int32_t in_group = 0;       // records made
  int32_t handed = 0;
  int32_t inputs_in_group = 0;
  int32_t poc_counter = 0;
  int32_t frame_num_counter = 0;
  int32_t idr_counter = 0;
  int32_t i_since_idr = 0;
  int64_t last_i = 0, last_anchor = 0;
  int64_t accepted = 0, planned = 0, held_back = 0;
  int64_t decode_count = 0;
  int64_t running_time = 0;
  int64_t last_idr_decode_time = 0;
  int64_t picture_counter = 0;
  int64_t coded = 0;
  int32_t min_interval = 0;  // ticks
  int32_t reorder = 0;       // the HRD's reorder span in field periods
  bool fields = false;
  avcenc_gop_picture out;    // the record handed out last
  avcenc_gop_plan_fn plan = nullptr;
  void* plan_ctx = nullptr;
};

// The picture-structure code of display number `display` under the pulldown mode.
int32_t avcenc_pic_struct(const avcenc_config* config, int64_t display, int32_t caller_code);
// Field periods of a picture-structure code (codes 0..8).
int32_t avcenc_pic_struct_duration(int32_t code);
// The reorder span of the HRD delays in field periods.
int32_t avcenc_gop_reorder(const avcenc_config* config);
// The minimum picture interval in ticks for a level's MaxMBPS and the frame size in
// macroblocks (H.264 A.3.1).
int32_t avcenc_gop_min_interval(const avcenc_config* config, int32_t frame_mbs, int64_t max_mbps);

// The frame type of display number `display` for class `cls` and hint (2 none, 0 I, 1 P).
int32_t avcenc_gop_decide(const gop_planner* g, int64_t display, int32_t cls, int32_t hint);

void avcenc_gop_create(gop_planner* g, const avcenc_config* config, const plane_geometry* luma,
                       const plane_geometry* chroma, int32_t min_interval);
void avcenc_gop_destroy(gop_planner* g);
void avcenc_gop_reset(gop_planner* g);
// 1 when the frame was accepted, 0 when the ring is full.
int32_t avcenc_gop_put(gop_planner* g, const input_frame* frame);
void avcenc_gop_flush_begin(gop_planner* g);
void avcenc_gop_end(gop_planner* g);
// The next picture to code (valid until the next call), or null when no group is ready.
const avcenc_gop_picture* avcenc_gop_next(gop_planner* g);
// Marks the picture output done, copies its input's side data into `buffer` (at least
// kSideDataMax bytes) and releases the ring slot unless it is a first field; the byte count.
uint32_t avcenc_gop_output_done(gop_planner* g, const avcenc_gop_picture* pic, uint8_t* buffer);
// Drops every queued frame.
void avcenc_gop_abort(gop_planner* g);
// Frames accepted, planned and held back, under the lock.
bool avcenc_gop_all_planned(gop_planner* g);

}  // namespace avcenc
