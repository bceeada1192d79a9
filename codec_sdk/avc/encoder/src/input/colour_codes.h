// Colour codes of the input FOURCCs and the input frame record that PutFrame builds for every
// frame and the engine carries through the input ring.
#pragma once

#include <cstdint>

#include "h264vout.h"

namespace avcenc {

enum colour_code : int32_t {
  COLOUR_YV12 = 0,
  COLOUR_I420 = 1,
  COLOUR_YUY2 = 2,  // also "YUYV"
  COLOUR_UYVY = 4,
  COLOUR_VUYA = 5,
  COLOUR_BGR3 = 8,
  COLOUR_BGR4 = 9,  // also "BGRA"
  COLOUR_R24C = 10,
  COLOUR_R32C = 11,
  COLOUR_NONE = -1,  // a FOURCC the encoder does not take; codes 3, 6 and 7 are not used
};

// The colour code of an input FOURCC, or COLOUR_NONE.
colour_code colour_code_of(uint32_t fourcc);

// The input frame record handed to the engine, in its fixed word order.
struct input_frame {
  const uint8_t* data;
  int32_t width;
  int32_t height;
  int32_t line_size;  // bytes; negative for bottom-up pictures
  const avc_v_time_record* time;
  int32_t time_size;  // sizeof(avc_v_time_record)
  int32_t colour;     // colour_code
  int32_t one;        // always 1
  int32_t chapter;    // 4 when the frame stands on the chapter list, else 0
  int32_t time_units;  // the time record's units word, 0 without one
  int32_t chapter_distance;  // frames to the next chapter point
  int32_t field_counter;
  avc_v_preview* preview;
  avc_v_seq_user_data* seq_user_data;
  const avc_v_user_data* frame_user_data;
};

// The chapter flag of a listed frame.
constexpr int32_t kChapterFrame = 4;

}  // namespace avcenc
