// Frame and sample counts of an open: the video frame index built by walking every picture,
// the quick count from the time stamps (or GOP time codes) of the first and last pictures,
// and the audio totals.
#pragma once

#include "container.h"

// Opens the chosen video stream if needed and runs the timing probe: 0, or 1.
int open_video_stream(mpegInInfo* info);
// Moves the video reader to the first picture of the counted range, with fresh picture times.
void seek_video_data_start(mpegInInfo* info);
// The quick count: 0 with the frame count and times, 1 when it cannot be made.
int count_video_frames_quick(mpegInInfo* info);
// Audio totals of the chosen stream: 0 with `audio_sample_count` and `audio_start_time`, 1 when
// none can be given.
int count_audio_samples(mpegInInfo* info);
