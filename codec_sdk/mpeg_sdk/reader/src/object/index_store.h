// The in-memory frame indexes: video entries in blocks of 9,000 and audio entries in blocks of
// 12,500, each block list anchored in the reader state. Entry layouts are the ones the index
// files store.
#pragma once

#include <stdint.h>

#include "reader_state.h"

#pragma pack(push, 1)
// One displayed video frame (32 bytes, little-endian in the files).
struct video_index_entry {
  int64_t position;          // packet where decoding starts, or the elementary-stream offset
  uint8_t count;             // ordinal among the pictures starting at that position, from 1
  uint8_t picture_type;      // 1 I, 2 P, 3 B; 255 empty
  int16_t temporal_reference;
  int32_t forward_reference; // display number decoded first, -1 none
  int32_t decode_number;
  int32_t display_number;
  int64_t time;              // 27 MHz
};
// One audio frame or PCM unit (20 bytes).
struct audio_index_entry {
  int64_t position;
  int32_t count;             // ordinal within the packet, or samples in a PCM unit
  int64_t time;
};
#pragma pack(pop)
static_assert(sizeof(video_index_entry) == 32, "32-byte video index entry");
static_assert(sizeof(audio_index_entry) == 20, "20-byte audio index entry");

// Index files: a fixed header, then the entries above back to back.
constexpr int64_t kVideoIndexHeaderBytes = 254;
constexpr int64_t kAudioIndexHeaderBytes = 208;

constexpr uint32_t kVideoIndexBlockEntries = 9000;
constexpr uint32_t kAudioIndexBlockEntries = 12500;
constexpr uint8_t kEmptyPicture = 255;

// A node of either block list. Its storage grows with the entries written: slots from `stored`
// to `capacity` read as empty without taking memory, so a short stream's index stays small.
struct index_block {
  void* entries;
  uint32_t capacity;
  uint32_t stored;
  index_block* next;
  index_block* previous;
};

// In-memory accessors. get: 0, or 1 after "Invalid video index entry %u"; put: 0, or 1 after
// the allocation message. A put may append exactly one block; numbers further ahead are refused.
int video_index_get(mpegInInfo* info, int64_t number, video_index_entry* out);
int video_index_put(mpegInInfo* info, int64_t number, const video_index_entry& entry);
// 1 when the entry lies in the blocks and is not empty.
int video_index_used(mpegInInfo* info, int64_t number);
int audio_index_get(mpegInInfo* info, int64_t number, audio_index_entry* out);
int audio_index_put(mpegInInfo* info, int64_t number, const audio_index_entry& entry);

// An empty video entry.
video_index_entry empty_video_entry();
// Frees both block lists and closes disk-backed index files.
void release_index_blocks(mpegInInfo* info);
