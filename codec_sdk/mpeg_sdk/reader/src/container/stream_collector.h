// Pushes the first payload of one stream out of the MPEG demultiplexer into memory, keeping
// the private header of the first packet that carried one; the probes parse what it gathered.
#pragma once

#include "reader_state.h"

struct stream_collector {
  bufstream bs;
  uint8_t* data;
  uint32_t size;
  uint32_t capacity;               // allocated
  uint32_t limit;                  // most bytes kept
  mpegin_reader_state* owner;      // allocator of the buffer
  demux_packet_info first_header;  // the first packet announced with private header bytes
  int have_header;
};

// Called as data grows (and once at the end): true stops the collection.
typedef bool (*collector_enough_fn)(mpegInInfo* info, stream_collector* c, bool at_end);

// Collects at most `limit` bytes of the stream. 0 when the stream was read (the callback
// decided or the data ended), 1 when no parser or stream could be set up (message printed).
// The buffer is freed by collector_release.
int collect_stream(mpegInInfo* info, const mpegin_stream_identity& id, stream_collector* c, uint32_t limit,
                   collector_enough_fn enough);
void collector_release(mpegInInfo* info, stream_collector* c);
