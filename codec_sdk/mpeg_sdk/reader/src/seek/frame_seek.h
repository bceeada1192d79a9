// Frame seeking: the frame index, constant frame sizes and the time search find where decoding
// of a frame starts and which picture it is; leading frames, forward decoding and the next
// frame.
#pragma once

#include "reader_state.h"

// The root of index entry `entry`: the entry its chain of forward references ends at. 0, or 1
// (an entry could not be read, or the chain is longer than the index: `decode_error` is set).
int index_root_frame(mpegInInfo* info, int64_t entry, int64_t* root);

// One parsed picture: its time (-1 none), the start of its access unit as a stream offset and
// the packet holding it, its temporal reference and coding type.
struct parsed_picture {
  int64_t time;
  int64_t access_offset, access_packet;
  int32_t temporal_reference, type;
};

// Forgets the picture, PES and GOP times, so parsing from a new place starts without them.
void forget_times(mpegin_video_timing* t);
// Parses the next picture of the video input: 0, or 1 at the end of the input.
int parse_picture(mpegInInfo* info, parsed_picture* out);
// Moves the video input to `position` and parses to the first picture with a time: 0, or 1.
int first_timed_picture(mpegInInfo* info, int64_t position, parsed_picture* out);
// Moves the video input to the access unit at stream offset `offset` (in multiplexed input
// through the packet `packet` that holds it).
void move_to_access_unit(mpegInInfo* info, int64_t offset, int64_t packet);
// The byte position in the input of an access unit: its packet in multiplexed input, else its
// stream offset.
int64_t file_position(const mpegInInfo* info, int64_t offset, int64_t packet);

// Split readers: the time of the picture at byte `position` and the access point decoding it
// would start from (`target_time`, `access_point_time`, `access_point_pos`; choice 2 or more
// looks for one access point only), the video input left at the access point. 0; 1 with
// "Unable to find timestamp for byte 0x%08X%08X"; 2 past the end of the video data.
int time_for_byte(mpegInInfo* info, int64_t position, int32_t choice);
