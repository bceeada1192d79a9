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
// The media file's size grows to its size on disk when the file can be seen there (a file
// read through the caller's callbacks keeps the size they gave); it never shrinks.
void index_refresh_media_size(mpegInInfo* info);
// Refreshes the size, tells the bound demultiplexer through the parser of stream k (0 video,
// 1 audio), another open one or one opened for the call, and takes the size it then reports:
// 0, or 1 when the demultiplexer refuses.
int index_update_media_size(mpegInInfo* info, int k);
// The index headers' checks and stream choice, with the first sequence and audio header read
// from the media file (`vh` a 254-byte "VINF", `ah` a 208-byte "AINF", either null): `has_video`
// and `has_audio` on entry say which streams are wanted and on return which were chosen. 0, or 1
// with the message printed. With `wait_for_media` (a file still being written) a media file that
// does not hold the first video sequence or audio header yet answers 2 or 3, nothing printed.
int apply_index_headers(mpegInInfo* info, const uint8_t* vh, const uint8_t* ah, bool wait_for_media);
// Entries in an index file of `header` bytes and entries of `entry` bytes, by its size: -1
// when the size cannot be read or is below the header.
int64_t entries_in(int fd, int64_t header, int64_t entry);
// Loads entries [from, to) of the video (k 0) or audio (k 1) index file `fd` into the block
// lists: 0, or 1 with `message` (or the allocation message) printed.
int load_index_entries(mpegInInfo* info, int k, int fd, int64_t from, int64_t to, const char* message);
// The counts, leading empty entries and times of an index of `count` video entries, or the
// sample totals of `count` audio entries.
void set_video_index_count(mpegInInfo* info, int64_t count);
void set_audio_index_count(mpegInInfo* info, int64_t count);
