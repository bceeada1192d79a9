// Reader of timestamped unit files (DVD sub-picture units and other private data): one unit in
// memory at a time; the time stamps are read by the other-stream scanner from its own stream.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "input_streams.h"

namespace {

struct record_file_state {
  FILE* file;
  uint8_t* buffer;
  uint32_t offset;    // read position in the unit
  uint32_t capacity;
  uint32_t length;    // bytes of the current unit
  uint32_t chunk;
};

record_file_state* state_of(bufstream* bs) { return static_cast<record_file_state*>(bs->state); }

// Reads the next unit; false at the end of the file or for a unit shorter than its length field.
bool load_unit(record_file_state* s) {
  s->offset = 0;
  s->length = 0;
  uint8_t stamp[8];
  if (std::fread(stamp, 1, 8, s->file) != 8) return false;
  if (std::fread(s->buffer, 1, 2, s->file) != 2) return false;
  const uint32_t l = (uint32_t{s->buffer[0]} << 8) | s->buffer[1];
  if (l < 2) return false;
  const size_t got = std::fread(s->buffer + 2, 1, l - 2, s->file);
  s->length = static_cast<uint32_t>(2 + got);
  return s->length == l;
}

uint32_t rf_available(bufstream* bs) {
  record_file_state* s = state_of(bs);
  return s ? s->length - s->offset : 0;
}

uint8_t* rf_request(bufstream* bs, uint32_t n) {
  record_file_state* s = state_of(bs);
  if (!s || n > s->capacity) return nullptr;
  if (s->length - s->offset >= n) return s->buffer + s->offset;
  if (!load_unit(s) || s->length < n) return nullptr;
  return s->buffer;
}

uint32_t rf_confirm(bufstream* bs, uint32_t n) {
  record_file_state* s = state_of(bs);
  if (!s) return 0;
  // Never past the unit: a confirm larger than what is left consumes the rest.
  if (n > s->length - s->offset) n = s->length - s->offset;
  s->offset += n;
  return n;
}

uint32_t rf_copy(bufstream* bs, uint8_t* ptr, uint32_t n) {
  record_file_state* s = state_of(bs);
  if (!s || n > s->capacity) return 0;
  if (s->length - s->offset < n) {
    if (!load_unit(s) || s->length < n) return 0;
  }
  std::memcpy(ptr, s->buffer + s->offset, n);
  s->offset += n;
  return n;
}

uint32_t rf_chunk(bufstream* bs) { return MUX_RECORD_UNIT_BUFFER; }
int32_t rf_aux(bufstream*, uint32_t, uint32_t, void*, uint32_t) { return 0; }

void rf_done(bufstream* bs, int32_t) {
  record_file_state* s = state_of(bs);
  if (!s) return;
  if (s->file) std::fclose(s->file);
  std::free(s->buffer);
  std::free(s);
  bs->state = nullptr;
}

}  // namespace

bufstream* open_record_file_reader(const char* file_name) {
  auto* bs = static_cast<bufstream*>(std::calloc(1, sizeof(bufstream)));
  auto* s = static_cast<record_file_state*>(std::calloc(1, sizeof(record_file_state)));
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(MUX_RECORD_UNIT_BUFFER));
  FILE* f = (bs && s && buffer && file_name) ? std::fopen(file_name, "rb") : nullptr;
  if (!f) {
    std::free(buffer);
    std::free(s);
    std::free(bs);
    return nullptr;
  }
  *s = record_file_state{f, buffer, 0, MUX_RECORD_UNIT_BUFFER, 0, MUX_RECORD_UNIT_BUFFER};
  bs->bytes_available = rf_available;
  bs->request = rf_request;
  bs->confirm = rf_confirm;
  bs->copy_bytes = rf_copy;
  bs->chunk_size = rf_chunk;
  bs->auxinfo = rf_aux;
  bs->done = rf_done;
  bs->free = bufstream_free_common;
  bs->state = s;
  if (!load_unit(s)) {
    rf_done(bs, 0);
    std::free(bs);
    return nullptr;
  }
  return bs;
}
