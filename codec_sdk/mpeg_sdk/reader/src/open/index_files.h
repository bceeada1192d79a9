// Video (".vdx", "VINF") and audio (".adx", "AINF") index files: saving a full index, and an
// open that reads the index from them instead of scanning the media file.
#pragma once

#include "reader_state.h"

// Remembers the index file an open reads (k 0 video, 1 audio); a null or empty name clears
// it. 0, or 1 when the copy cannot be made.
int set_index_file_name(mpegInInfo* info, int k, const char* name, const char16_t* wide);

// 1 when an index file name is set for the next open.
int index_files_named(mpegInInfo* info);

// In place of the scan, after the container is set up: reads both headers, chooses the streams
// they name, and takes the frame counts, entries and times from the files (kept open and read
// in place when `index_in_memory` is 0). 0, or 1 with the message printed.
int open_index_from_files(mpegInInfo* info);

// Files still being written: the entries appended since the open (or the last call) are
// taken, the frame or sample count and end time follow, and the demultiplexers are told the
// media file's new size. 0 (also when the index did not come from files), or 1 with
// "Unable to get the file size from video index file", "Unable to read from video index file"
// or their audio forms.
int index_read_more_video(mpegInInfo* info);
int index_read_more_audio(mpegInInfo* info);
