// The NAL units that precede a picture's slices: access unit delimiter, SPS, the first SEI
// unit (buffering period, sequence user data), PPS and the second SEI unit (buffering period,
// picture timing, pan-scan, the frame's user data), each by the stream type and the
// configuration's switches.
#pragma once

#include <cstdint>

#include "settings/config.h"
#include "syntax/bitwriter.h"
#include "syntax/parameter_sets.h"
#include "syntax/sei.h"

namespace avcenc {

// Picture flags of the picture ordering.
enum avcenc_picture_flags : uint32_t {
  AVCENC_PIC_FRAME = 0x1,
  AVCENC_PIC_TOP = 0x2,
  AVCENC_PIC_BOTTOM = 0x4,
  AVCENC_PIC_REFERENCE = 0x8,
  AVCENC_PIC_IDR = 0x10,
  AVCENC_PIC_FIRST_FIELD = 0x20,
};

// The sequence user-data record handed in with an input frame.
struct avcenc_sequence_user_data {
  int32_t kind = 0;  // 1 registered, 2 unregistered
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  int32_t state = 0;        // 0 idle, 1 pending, 2 being sent
  int64_t frame_index = 0;  // input-order index of the frame it came with
};

struct avcenc_au_picture {
  int32_t type;    // 0 I, 1 P, 2 B, 3 reference B
  uint32_t flags;  // avcenc_picture_flags
  int64_t input_index;  // input-order index of the picture's frame
  int32_t pic_struct;   // of the input frame (frames)
  uint32_t initial_cpb_removal_delay;
  uint32_t cpb_removal_delay;
  uint32_t dpb_output_delay;
  int64_t field_time;  // T of the clock timestamps, in field periods
  // User data attached to the picture's input frame.
  int32_t user_data_kind;
  const uint8_t* user_data;
  uint32_t user_data_size;
  // Set here: the picture carries an SPS or a PPS.
  int32_t carries_sps;
  int32_t carries_pps;
};

// Writes the units before the picture's slices into `out` (`scratch` holds each RBSP).
// Answers AVCENC_BITS_OK or AVCENC_BITS_OVERFLOW.
int32_t avcenc_access_unit_headers(const avcenc_config* config, const avcenc_sps* sps, const avcenc_pps* pps,
                                   avcenc_sequence_user_data* sequence, avcenc_au_picture* pic,
                                   avcenc_bitwriter* scratch, avcenc_bitwriter* out);

}  // namespace avcenc
