// Coded video into decoded pictures, one picture a call: the reordering routines over the two
// internal picture buffers (the decoder hands pictures out in decode order, anchors are held and
// shown when their turn comes), the external-frame routines (the decoder reorders and converts
// into the caller's frame), black pictures at the end of the data, and format changes.
#pragma once

#include "reader_state.h"

// Decodes until the picture of temporal reference `target` is delivered: 0 delivered (black at
// the end of the data), 1 error with the message printed.
int decode_next_picture(mpegInInfo* info, int32_t target);
// Shows the held I or P picture with its picture information.
void deliver_held_anchor(mpegInInfo* info);
// Restarts the decoder at the video input's position and decodes `count` times towards `target`.
int start_video_after_seek(mpegInInfo* info, int32_t count, int32_t target);

// External frames: decodes until the picture whose temporal reference (H.264: picture type)
// is `target` has been converted into the caller's frame; -1 takes the next picture.
int decode_next_picture_no_reorder(mpegInInfo* info, int32_t target);
int start_video_after_seek_no_reorder(mpegInInfo* info, int32_t count, int32_t target);

// GOP mode: a picture's place in the GOP records (GOP number, display index, decode number).
struct gop_picture_id {
  int64_t gop;
  int32_t display;
  int32_t decode;
};
// Where GOP-mode decoding takes its bytes: the records' bytes from their read position on.
struct video_feed {
  // The bytes at the read position (the next record taken when one runs out): false at the end.
  bool (*bytes)(mpegInInfo* info, const uint8_t** data, uint32_t* size);
  // The decoder took `n` of them.
  void (*advance)(mpegInInfo* info, uint32_t n);
  // The oldest picture fed whose output has not been taken yet: false when none.
  bool (*next_fed)(mpegInInfo* info, gop_picture_id* id);
};
// H.264: the picture whose bytes are fed next carries `id` out of the decoder.
void tag_next_picture(mpegInInfo* info, const gop_picture_id& id);
// Restarts the decoder for bytes from `feed`.
void start_video_after_seek_sr(mpegInInfo* info, const video_feed* feed);
// Decodes from the feed until the picture `target` is delivered: 0 delivered (black at the end
// of the data, or for an H.264 picture the decoder did not put out), 1 error with the message.
int decode_next_picture_sr(mpegInInfo* info, const gop_picture_id& target);

// Publishes a black picture (internal buffer or the caller's frame).
void deliver_black(mpegInInfo* info);
// Clears the frame a descriptor describes to black in its FourCC.
void clear_frame_black(const mpeg_output_frame* frame);
// Points the decoder's descriptor at the other internal buffer.
void flip_output_buffer(mpegInInfo* info);
// Describes the delivered picture as the decoder draws into it: the caller's frame, or the
// published internal buffer in the output FourCC (flipped as the flip flag says). False when
// nothing was delivered.
bool describe_delivered(mpegInInfo* info, mpeg_output_frame* out);
