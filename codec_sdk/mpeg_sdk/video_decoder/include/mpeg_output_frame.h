// Picture descriptor shared by the video decoder stream and the sub-picture stream of the MPEG
// video decoder library (zandumpgvdec).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The caller's picture descriptor of the video decoder's get-frame command, which the blend
// command takes as well. Its words keep their order at native pointer width; the blend reads
// width, height, FourCC, the three planes and their pitches.
typedef struct mpeg_output_frame {
  int32_t width;          // pixels per row
  int32_t height;         // rows
  uint32_t fourcc;        // four ASCII characters, the first in the low byte
  uint32_t reserved3;     // not read
  uint8_t* plane[3];      // row 0 of each plane in the format's order (I420: Y Cb Cr, YV12: Y Cr Cb)
  void* reserved7;        // not read
  int32_t pitch[3];       // bytes from one row to the next; negative for bottom-up rows
  uint32_t reserved11[2]; // not read
  void* extp_callback;    // only for FourCC "EXTP" in the video decoder; not read here
  uint32_t reserved14[2]; // not read
} mpeg_output_frame;

#ifdef __cplusplus
}
#endif
