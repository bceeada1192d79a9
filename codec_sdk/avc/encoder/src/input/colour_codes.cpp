/*
 * Turns an input FOURCC into the encoder's colour code by scanning a small constant table, where
 * two FOURCCs may share one code.
 */
#include "input/colour_codes.h"

namespace avcenc {

colour_code colour_code_of(uint32_t fourcc) {
  struct entry {
    uint32_t fourcc;
    colour_code code;
  };
  static constexpr entry kCodes[] = {
      {avc_v_fourcc("YV12"), COLOUR_YV12}, {avc_v_fourcc("I420"), COLOUR_I420}, {avc_v_fourcc("YUY2"), COLOUR_YUY2},
      {avc_v_fourcc("YUYV"), COLOUR_YUY2}, {avc_v_fourcc("UYVY"), COLOUR_UYVY}, {avc_v_fourcc("VUYA"), COLOUR_VUYA},
      {avc_v_fourcc("BGR3"), COLOUR_BGR3}, {avc_v_fourcc("BGR4"), COLOUR_BGR4}, {avc_v_fourcc("BGRA"), COLOUR_BGR4},
      {avc_v_fourcc("R24C"), COLOUR_R24C}, {avc_v_fourcc("R32C"), COLOUR_R32C},
  };
  for (const entry& e : kCodes)
    if (e.fourcc == fourcc) return e.code;
  // A FOURCC absent from the table ends here, so callers must handle this negative value.
  return COLOUR_NONE;
}

}  // namespace avcenc
