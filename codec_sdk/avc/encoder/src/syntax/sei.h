// SEI messages: buffering period, picture timing with clock timestamps, pan-scan rectangle and
// user data (registered and unregistered), their payload writers, and the assembly of one SEI
// NAL unit (or one unit per message).
#pragma once

#include <cstdint>

#include "settings/config.h"
#include "syntax/bitwriter.h"
#include "syntax/parameter_sets.h"

namespace avcenc {

// Bits of the SEI enable mask and of a request.
enum avcenc_sei_bits : uint32_t {
  AVCENC_SEI_BUFFERING_PERIOD = 0x1,
  AVCENC_SEI_PIC_TIMING = 0x2,
  AVCENC_SEI_PAN_SCAN = 0x4,
  AVCENC_SEI_USER_DATA_REGISTERED = 0x10,
  AVCENC_SEI_USER_DATA_UNREGISTERED = 0x20,
};

// 3 with either HRD, 0x24 more for video types 6, 7 and 64, 0x30 always.
uint32_t avcenc_sei_enable_mask(const avcenc_config* config);

struct avcenc_sei_buffering_period {
  int32_t seq_parameter_set_id;
  uint32_t initial_cpb_removal_delay;         // for the single CPB of each HRD present
  uint32_t initial_cpb_removal_delay_offset;
};

struct avcenc_sei_pic_timing {
  uint32_t cpb_removal_delay;
  uint32_t dpb_output_delay;
  int32_t pic_struct;
  int32_t clock_timestamp_flag;  // the same for every NumClockTS entry
  // One set of clock-timestamp fields shared by all entries.
  int32_t ct_type;
  int32_t nuit_field_based_flag;
  int32_t counting_type;
  int32_t full_timestamp_flag;
  int32_t discontinuity_flag;
  int32_t cnt_dropped_flag;
  int32_t n_frames;
  int32_t seconds_flag;
  int32_t seconds_value;
  int32_t minutes_flag;
  int32_t minutes_value;
  int32_t hours_flag;
  int32_t hours_value;
  int32_t time_offset;
};

struct avcenc_sei_pan_scan {
  uint32_t pan_scan_rect_id;
  int32_t left_offset, right_offset, top_offset, bottom_offset;  // one rectangle
};

struct avcenc_sei_user_data {
  const uint8_t* data;  // registered: country code (and extension byte after 0xFF) first;
  uint32_t size;        // unregistered: the 16 UUID bytes first
};

// What one call sends: the requested messages (ANDed with the enable mask) and their records.
struct avcenc_sei_request {
  const avcenc_sps* sps;
  uint32_t mask;
  avcenc_sei_buffering_period buffering_period;
  avcenc_sei_pic_timing pic_timing;
  avcenc_sei_pan_scan pan_scan;
  avcenc_sei_user_data registered;
  avcenc_sei_user_data unregistered;
  int32_t single_sei;  // each message a unit of its own
  int32_t start_code;  // Annex B start codes on the units
};

// NumClockTS of a pic_struct (0 for values without one).
int avcenc_sei_num_clock_ts(int32_t pic_struct);

// Payload writers: the payload and the SEI payload alignment; answer the bits written.
uint32_t avcenc_sei_buffering_period_write(const avcenc_sei_buffering_period* r, const avcenc_sps* sps,
                                           avcenc_bitwriter* w);
uint32_t avcenc_sei_pic_timing_write(const avcenc_sei_pic_timing* r, const avcenc_sps* sps, avcenc_bitwriter* w);
uint32_t avcenc_sei_pan_scan_write(const avcenc_sei_pan_scan* r, avcenc_bitwriter* w);
uint32_t avcenc_sei_user_data_write(const avcenc_sei_user_data* r, avcenc_bitwriter* w);

// True when a user-data record can be sent: unregistered needs its 16 UUID bytes, registered
// its country code (and the extension byte after 0xFF).
bool avcenc_sei_user_data_sendable(const avcenc_sei_user_data* r, bool registered);

// Writes the requested messages. Shared mode: into `rbsp` as one finished SEI RBSP, answering
// its payload bytes (0 when nothing was requested; the caller sends the unit). Single mode:
// each message goes to `out` as its own unit at once, answering 0. Negative: a unit did not
// fit `out` (AVCENC_BITS_OVERFLOW).
int64_t avcenc_sei_write(avcenc_bitwriter* rbsp, avcenc_bitwriter* out, const avcenc_sei_request* req,
                         uint32_t enable_mask);

// Clock-timestamp fields of a picture T field periods from the start: the plain form, and the
// drop-frame form of 30000/1001 (which falls back to the plain form at other rates).
void avcenc_sei_clock_timestamp(avcenc_sei_pic_timing* r, int64_t fields, const avcenc_sps* sps);
void avcenc_sei_clock_timestamp_drop(avcenc_sei_pic_timing* r, int64_t fields, const avcenc_sps* sps);

}  // namespace avcenc
