// DVD sub-picture decoder of the MPEG video decoder library (zandumpgvdec).
//
// open_MPEGin_Subpic_stream returns a bufstream record shaped like the video decoder stream:
// the bytes of sub-picture units go in through its copy_bytes slot, commands through its
// auxinfo slot (the command's argument in the offset position), its done slot does nothing and
// its free slot releases it. The decoder keeps the last units in a ring of ten slots (one of
// them receiving), works out which unit and which display state apply at the current time, and
// either returns the decoded bitmap or blends it into a caller's picture.
//
// Calling order: open; for each unit set its time stamp (SUBPIC_CMD_SET_PTS) and feed its
// bytes until the state word has SUBPIC_STATE_UNIT_COMPLETE (a feed completes at most one
// unit: offer the rest of the data again); set the current time (SUBPIC_CMD_SET_TIME) and ask
// for the bitmap (SUBPIC_CMD_GET_BITMAP) or a blend (SUBPIC_CMD_BLEND).
//
// Times are counts of a 27 MHz clock. The palette has 16 entries of 4 bytes: byte 0 reserved,
// byte 1 Y, byte 2 Cb, byte 3 Cr.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else  // the header serves C callers too
#include <stddef.h>
#include <stdint.h>
#endif

#include "bufstream.h"
#include "mpeg_output_frame.h"

#ifndef ZANDU_RESOURCE_LOOKUP_DEFINED
#define ZANDU_RESOURCE_LOOKUP_DEFINED
// Maps a service name ("malloc", "free", "err_printf", ...) to a function, or null.
typedef void* (*resource_lookup)(const char* name);
#endif

#ifdef __cplusplus
extern "C" {
#endif

// auxinfo identifiers of the sub-picture stream. Every command returns 0 unless stated.
enum mpegin_subpic_command {
  SUBPIC_CMD_RESET = 0x10000,        // empty the unit ring (the palette stays)
  SUBPIC_CMD_CLEAR_STATE = 0x10001,  // state word 0
  SUBPIC_CMD_SET_FLAGS = 0x10002,    // argument: stream flags, stored only
  SUBPIC_CMD_GET_STATE = 0x10003,    // returns the state word
  SUBPIC_CMD_GET_BITMAP = 0x10007,   // ptr: subpicture_bitmap_request, size: its sizeof
  SUBPIC_CMD_TAKE_STATE = 0x10010,   // returns the state word and clears it
  SUBPIC_CMD_BLEND = 0x10020,        // ptr: mpeg_output_frame, size: its sizeof
  SUBPIC_CMD_LAST_PTS = 0x10021,     // ptr: int64_t, size 8: largest time stamp of the complete units, -1 for none
  SUBPIC_CMD_GET_PALETTE = 0x10022,  // ptr: 64 bytes; returns 1 for a null buffer or another size
  SUBPIC_CMD_SET_PALETTE = 0x10023,  // ptr: 64 bytes; returns 1 for a null buffer or another size
  SUBPIC_CMD_SET_PTS = 0x10024,      // ptr: int64_t, size 8: time stamp of the unit being received
  SUBPIC_CMD_SET_TIME = 0x10025,     // ptr: int64_t, size 8: the current time
  SUBPIC_CMD_RESTART = 0x10202       // as SUBPIC_CMD_RESET
};

// State word bits (set by a feed call, which first clears the word).
#define SUBPIC_STATE_UNIT_COMPLETE 0x1u
// The feed call completed a unit that was refused and dropped: its declared size is too small
// for its header, or its control sequence chain points outside the unit, runs backwards (a
// loop) or is cut short.
#define SUBPIC_STATE_UNIT_REFUSED 0x1000000u

// Results of SUBPIC_CMD_GET_BITMAP and SUBPIC_CMD_BLEND.
#define SUBPIC_RESULT_DONE 0        // a unit applies at the current time (and was drawn when shown)
#define SUBPIC_RESULT_NONE 1        // no unit applies at the current time; nothing changed
#define SUBPIC_RESULT_REFUSED 2     // the unit is shown but was not drawn: its area does not fit the
                                    // caller's buffer, the picture or the decoder's 720-pixel-wide
                                    // bitmap (576 lines PAL, 480 NTSC), the described buffer is
                                    // unusable, or its pixel data is damaged

// Bitmap request of SUBPIC_CMD_GET_BITMAP. On entry `buffer` points to caller memory of at
// least width x height bytes, and width and height give that capacity. On a DONE result the
// record describes the unit's area (width, height, pitch = width, x and y of its top-left pixel
// in the picture); when the unit is shown, width x height bytes were written, one per pixel:
// the palette index in the low nibble, the contrast (0 transparent .. 15 opaque) in the high
// nibble. On other results the record is left as it was.
typedef struct subpicture_bitmap_request {
  int32_t width;
  int32_t height;
  uint8_t* buffer;
  int32_t pitch;
  int32_t x;
  int32_t y;
  uint8_t reserved[16];
} subpicture_bitmap_request;

// Opens a decoder. With a lookup, "malloc" and "free" come from it (null when it lacks either);
// without one the runtime library's are used. pal_flag: 1 for 25 Hz (720 x 576) video, 0 for
// 29.97 Hz (720 x 480). Null when memory is short.
bufstream* open_MPEGin_Subpic_stream(resource_lookup lookup, int32_t pal_flag);

#ifdef __cplusplus
}
static_assert(offsetof(mpeg_output_frame, fourcc) == 8, "FourCC at byte 8");
static_assert(offsetof(mpeg_output_frame, plane) == 16, "planes follow the fourth word");
static_assert(offsetof(subpicture_bitmap_request, buffer) == 8, "buffer pointer after the size");
#endif
