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
  uint32_t fourcc;        // four ASCII characters, the first in the low byte. The decoder
                          // writes "UYVY", "YUY2", "YuYv", "YUYV", "VUYA", "BGR4", "BGRA",
                          // "R32C", "BGR3", "R565", "R555" (one plane), "I420" and "YV12"
                          // (three 4:2:0 planes) and calls "EXTP"; any other writes nothing
  uint32_t reserved3;     // not read
  uint8_t* plane[3];      // row 0 of each plane in the format's order (I420: Y Cb Cr, YV12: Y Cr Cb)
  void* reserved7;        // not read
  int32_t pitch[3];       // bytes from one row to the next; negative for bottom-up rows
  uint32_t reserved11[2]; // not read
  void* extp_callback;    // only for FourCC "EXTP" in the video decoder; not read here
  uint32_t reserved14[2]; // not read
} mpeg_output_frame;

// The decoded picture handed to an "EXTP" callback: plane pointers in the order Y, Cb, Cr.
typedef struct mpeg_output_planes {
  const uint8_t* y;
  const uint8_t* cb;
  const uint8_t* cr;
} mpeg_output_planes;

// The "EXTP" callback: (descriptor, picture planes, the picture's three pitches (Y, Cb, Cr),
// chroma format (1 4:2:0, 2 4:2:2, 3 4:4:4), picture kind (0 progressive frame, 1 interlaced
// frame, 2 deinterlaced output asked for), the stream's CPU feature word) -> a value the
// decoder does not use. Called on the thread of the get-frame command or, for automatic
// output, on the thread that decodes; the planes are valid during the call only.
typedef int32_t (*mpeg_extp_fn)(const mpeg_output_frame* frame, const mpeg_output_planes* planes,
                                const int32_t* pitches, int32_t chroma_format, int32_t picture_kind,
                                uint32_t cpu_flags);

// What `extp_callback` points to: its first word is the function. A null holder or function
// calls nothing. With automatic output (the start command's descriptor) the holder is called
// at every decoded picture until the next start command, so it must live that long.
typedef struct mpeg_extp_holder {
  mpeg_extp_fn fn;
} mpeg_extp_holder;

#ifdef __cplusplus
}
#endif
