// The index inputs of a transport stream that is still being recorded: the recorder's index
// files, or its index records pushed through two caller streams, followed as they grow.
#pragma once

#include <stdint.h>

#include "index_store.h"
#include "reader_state.h"

// Identifiers of the index arrivals on the caller's streams.
enum : uint32_t {
  TS_ARRIVAL_VIDEO_HEADER = 0xF0100,
  TS_ARRIVAL_VIDEO_ENTRIES = 0xF0200,
  TS_ARRIVAL_AUDIO_HEADER = 0xF0400,
  TS_ARRIVAL_AUDIO_ENTRIES = 0xF0800
};

// Entries that arrived through a caller stream, in chunks that never move once made. The
// writer's thread stores an entry, then publishes the new count (release); the reader's thread
// reads the count (acquire) and copies the entries below it into its own index.
constexpr uint32_t kArrivalChunkEntries = 8192;
constexpr uint32_t kArrivalChunks = 8192;
struct ts_arrival_store {
  uint8_t* chunks[kArrivalChunks];
  int64_t published;                // entries stored
  int32_t header_arrived;           // the header bytes are in `header`
  uint8_t header[kVideoIndexHeaderBytes];
};

using auxinfo_slot = int32_t (*)(bufstream* bs, uint32_t offs, uint32_t id, void* ptr, uint32_t size);

// Index k is 0 for video, 1 for audio throughout.
struct mpegin_ts_input {
  int32_t index_files;              // 1 index files, 0 caller streams
  int32_t split;                    // a split reader: no decoders, positions only
  int32_t stage[2];                 // 0 nothing, 1 file open, 2 header, 3 input open, 4 headers applied, 5 ready
  int32_t fd_plus1[2];              // the index files while this stage owns them (0 none)
  uint8_t video_header[kVideoIndexHeaderBytes];
  uint8_t audio_header[kAudioIndexHeaderBytes];
  int64_t taken[2];                 // entries taken into the reader's index
  int32_t wanted[2];                // the stream was named at open
  bufstream* streams[2];            // the caller's streams, their own handler and context
  auxinfo_slot saved_auxinfo[2];
  void* saved_context[2];
  mpegin_malloc_fn malloc_fn;       // for the writer's thread
  mpegin_free_fn free_fn;
  ts_arrival_store arrivals[2];
};

// Creates the record's transport-stream input (replacing one a former open left): 0, or 1 with
// the message printed.
int ts_input_create(mpegInInfo* info, int index_files);
// Takes what arrived or what the index files hold now into the reader's index (counts, times,
// the demultiplexer's file size): 0, or 1 with the message printed.
int ts_take_more_index(mpegInInfo* info, int k);

// The split mode of a split reader's open; null for the plain opens.
struct ts_split_open {
  int32_t mode;
};
// The checks and preparation of the TS opens: 0, or 1 (the record closed when it got a state).
// Split readers check their record (open, callbacks) before.
int prepare_ts_open(mpegInInfo* info, bool names_given, int index_files, const ts_split_open* split);
// The opens by index files (narrow or wide names; mode 0 in place, else in memory) and by the
// caller's index streams: 0, or 1 with the message printed.
int open_ts_files(mpegInInfo* info, const char* audio, const char16_t* audio_w, const char* video,
                  const char16_t* video_w, int32_t mode, const ts_split_open* split);
int open_ts_streams(mpegInInfo* reader, bufstream* audio, bufstream* video, const ts_split_open* split);
// The staged bring-up of mpegInInitTS (split readers: no decoders, audio ready once its index
// was read): 0, 1, 11, 12 or 13.
int32_t ts_init(mpegInInfo* info);
// Three quarters of `known`, truncated.
int64_t ts_threshold(uint64_t known);
// Stream k (0 video, 1 audio) reached its last stage: 0, else 1 with the message.
int ts_check_ready(mpegInInfo* info, int k);
