// Private state of the buffered file streams, shared by the reader and the writer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "bufstream.h"

// Tables of the DVD navigation pass over the written parts (file_nav.cpp); null until
// BS_AUX_NAV_ENABLE succeeds, and `done` runs no pass while it is null.
struct bufstream_nav_tables;

struct bufstream_file_state {
  FILE* file;
  uint8_t* buffer;
  uint32_t position;     // reader: next unread byte in the buffer; writer: bytes waiting (fill)
  uint32_t buffer_size;
  uint32_t length;       // reader: bytes of the buffer holding file data; writer: 0
  uint32_t chunk_size;   // = buffer_size
  uint64_t byte_count;   // reader: bytes consumed; writer: bytes written into the current part
  uint64_t file_size;    // reader: size of the file at opening
  int32_t part_counter;  // writer: parts started by split
  char file_name[BS_FILE_NAME_SIZE];
  char base_name[BS_FILE_NAME_SIZE];   // set at the first split
  char extension[BS_EXTENSION_SIZE];   // set at the first split
  bufstream_nav_tables* nav;           // writer: navigation tables; null while disabled
  int32_t nav_pass_off;                // writer: set once the job was aborted
  uint8_t carry_byte;    // reader: byte held back by byte-swapped reading
  uint8_t carry_flag;    // reader: 1 while a carry byte is held
  uint8_t byte_swap;     // reader: 16-bit words are delivered byte-swapped
  bufstream_printer err; // messages of split and done
};

// The writer's navigation side (file_nav.cpp).
bool bufstream_nav_id(uint32_t id);  // true for the BS_AUX_NAV_* identifiers
int32_t bufstream_nav_auxinfo(bufstream_file_state* st, uint32_t offs, uint32_t id, void* ptr, uint32_t size);
// A new part was opened under st->file_name: its record becomes current.
void bufstream_nav_new_part(bufstream_file_state* st);
// After the last part was closed: the pass over every part (unless switched off), then the
// tables are released.
void bufstream_nav_done(bufstream_file_state* st);
