/* One line about a file the example programs wrote: what it is, its size, and its frames and
   duration as the MPEG file reader (zandumpegin) finds them. */
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include "mpegin.h"
#include "support.h"

/* A file the reader does not open: its size and what it is. */
static inline void describe_plain(const char* path, const char* what) {
  printf("%-44s %10lld bytes  %s\n", path, example_file_size(path), what);
}

/* The reader opens the file (indexing every frame, as an editing application does) and closes it
   again. */
static inline int describe_with_reader(const char* path, const char* what) {
  /* The record is large (about 77 KB): keep it off the stack. */
  mpegInInfo* info = (mpegInInfo*)calloc(1, sizeof(mpegInInfo));
  if (!info) return 1;
  mpegInInfoInit(info);
  info->file_name = path;
  info->quiet = 1;
  int failed = mpegInOpenMPEG(info) != 0;
  if (failed) {
    printf("%-44s %10lld bytes  (the reader: %s)\n", path, example_file_size(path), mpegInGetLastErrString());
  } else {
    double seconds = info->has_video && info->frame_rate > 0 ? info->video_frame_count / info->frame_rate
                     : info->has_audio && info->sample_rate ? (double)info->audio_sample_count / info->sample_rate
                                                            : 0.0;
    if (info->has_video)
      printf("%-44s %10lld bytes  %s, %u frames, %.2f s\n", path, example_file_size(path), what,
             info->video_frame_count, seconds);
    else
      printf("%-44s %10lld bytes  %s, %llu samples, %.2f s\n", path, example_file_size(path), what,
             (unsigned long long)info->audio_sample_count, seconds);
  }
  if (!failed) mpegInCloseMPEG(info);
  free(info);
  return failed;
}
