// Builders of the display-order video frame index: by walking every picture, from the MPEG
// demultiplexer's transport-stream index, and from an MXF index table; and the compaction that
// closes the holes a damaged stream leaves.
#pragma once

#include "index_store.h"

// Numbering of the pictures of one build: display numbers from the temporal reference within
// the GOP, the first-GOP repair, counts of pictures starting at one position and forward
// references.
struct video_index_numbering {
  int64_t indexed = 0;        // pictures placed so far (grows past collisions too)
  int64_t gop_pictures = 0;   // pictures placed since the GOP started
  int64_t gops = 0;
  int64_t shift = 0;          // first-GOP repair
  int32_t first_tr = 0;
  int64_t last_anchor = -1, older_anchor = -1;
  int64_t previous_position = -1;
  int32_t count = 1;
  int64_t stored = 0;
};

// One picture in decode order as a builder hands it in.
struct indexed_picture {
  int32_t tr;                 // temporal reference (H.264: the derived order)
  uint8_t type;               // 1 I, 2 P, 3 B
  int64_t position;
  int64_t time;
  bool multiplexed;           // counts pictures sharing a packet
  bool intra_entry;           // an access point of the demultiplexer's index
};

// Stores one picture at its display number and counts it in `video_frame_count`: 0, or 1 with
// "Invalid display order", "Invalid forward reference for P frame" or the allocation message.
int index_picture(mpegInInfo* info, video_index_numbering& n, const indexed_picture& p, bool new_gop);

// Walks every picture from the first I picture (transport streams first try the
// demultiplexer's index): 0 done, 1 failed (the message printed).
int build_video_index_by_scan(mpegInInfo* info);
// 0 done; 1 not possible (scan instead); 2 failed.
int build_video_index_from_demux(mpegInInfo* info);
// From the 15-byte edit-unit entries at `mxf_index_table`: 0 done, 1 failed.
int build_video_index_from_mxf(mpegInInfo* info);
// The start (the first frame's time, else `fallback_start`) and end times of an index of
// `video_frame_count` frames after `empty_leading` empty entries.
void set_video_index_times(mpegInInfo* info, int64_t fallback_start);
// Removes the runs of empty entries after the first used one (forward references follow) and
// sets `empty_leading`: 0, or 1 when an entry could not be read or written.
int compact_video_index(mpegInInfo* info);
