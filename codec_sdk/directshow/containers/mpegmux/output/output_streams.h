// The filter's own stream records: the deliver stream, which gathers the multiplexer's output
// in a buffer and hands it to a write callback (a file part, or the output pin), and the
// indexed stream, which takes the library's index messages off the output and writes them, in
// step with it, into a video and an audio side stream.
#pragma once

#include <cstdint>

#include "bufstream.h"

extern "C" {

// Callbacks of the deliver stream; results are 0 for success, else an error code.
typedef int32_t (*deliver_write_fn)(void* user, const uint8_t* data, uint32_t length);
typedef void (*deliver_end_fn)(void* user);
typedef int32_t (*deliver_split_fn)(void* user);

// Null when memory is short (the printer says which allocation failed) or size is 0.
bufstream* open_bufstream_deliver(deliver_write_fn write, deliver_end_fn end, deliver_split_fn split, void* user,
                                  uint32_t size, bufstream_printer err);

// Index entries and headers the multiplexer sends on its output.
enum : uint32_t {
  INDEX_VIDEO_ENTRIES = 300,  // ring of 32-byte picture entries
  INDEX_AUDIO_ENTRIES = 420,  // ring of 20-byte audio frame entries
  INDEX_VIDEO_ENTRY_SIZE = 32,
  INDEX_AUDIO_ENTRY_SIZE = 20,
  INDEX_VIDEO_HEADER_SIZE = 254,
  INDEX_AUDIO_HEADER_SIZE = 208
};

// 0 or -1; either side stream may be null. `done` writes what is queued (unless aborted) and
// releases the wrapper; it never closes the main or side streams.
int32_t init_bufstream_write_with_index(bufstream* bs, bufstream* main, bufstream* audio, bufstream* video,
                                        bufstream_printer err);
bufstream* open_bufstream_write_with_index(bufstream* main, bufstream* audio, bufstream* video, bufstream_printer err);
}
