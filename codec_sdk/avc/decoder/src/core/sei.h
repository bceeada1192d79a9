// SEI messages: buffering period (selects the SPS whose HRD lengths the picture timing
// messages use), picture timing (pic_struct) and user data, collected as caption blocks for
// the next picture. Other payloads are skipped.
#pragma once

#include <cstdint>

#include "bitreader.h"
#include "params.h"

namespace zandu::avcdec {

struct avcdec_clock_timestamp {
  int32_t clock_timestamp_flag, ct_type, nuit_field_based_flag, counting_type, full_timestamp_flag,
      discontinuity_flag, cnt_dropped_flag, n_frames, seconds_flag, seconds_value, minutes_flag, minutes_value,
      hours_flag, hours_value, time_offset;
};

struct avcdec_sei_state {
  // Buffering period: the SPS it names becomes the active one after the message.
  int32_t sps_id = -1;
  bool sps_selected = false;
  int32_t pic_struct = 0;
  bool pic_struct_valid = false;
  uint8_t captions[32][256]{};
  int32_t caption_bytes[32]{};
  int32_t caption_count = 0;

  // The last message as read (kept for inspection; the decoder uses only the fields above).
  int32_t payload_type = 0;
  int32_t payload_size = 0;
  uint32_t initial_cpb_removal_delay[2][32]{};  // NAL, VCL
  uint32_t initial_cpb_removal_delay_offset[2][32]{};
  uint32_t cpb_removal_delay = 0;
  uint32_t dpb_output_delay = 0;
  avcdec_clock_timestamp timestamps[3]{};
};

// Reads one message. `active_sps` is the SPS picture timing messages use (null when none).
// Returns 1 when a message was read, 0 when the unit is exhausted or damaged.
int avcdec_parse_sei_message(avcdec_sei_state& st, avcdec_bitreader& br, const avcdec_param_sets& sets,
                             const avcdec_sps* active_sps);

}  // namespace zandu::avcdec
