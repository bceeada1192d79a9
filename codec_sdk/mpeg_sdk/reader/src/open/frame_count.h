// Frame and sample counts of an open: the video frame index built by walking every picture,
// the quick count from the time stamps (or GOP time codes) of the first and last pictures,
// and the audio totals.
#pragma once

#include "container.h"

// One picture of the video frame index, in decode order.
struct mpegin_frame_entry {
  int64_t position;          // packet start (multiplexed input) or elementary-stream offset
  int64_t time;              // 27 MHz, -1 none
  int32_t display_number;    // from the first picture of the index
  uint8_t coding_type;       // 1 I, 2 P, 3 B
};

// Walks every picture from the first I picture, keeps the entries and sets
// `video_frame_count`, `video_start_time` and `video_end_time`. 0, or 1 (no pictures, abort).
int build_video_index(mpegInInfo* info);
// The quick count: 0 with the frame count and times, 1 when it cannot be made.
int count_video_frames_quick(mpegInInfo* info);
// Audio totals of the chosen stream: 0 with `audio_sample_count` and `audio_start_time`, 1 when
// none can be given.
int count_audio_samples(mpegInInfo* info);
