// Input access: messages, the file list, the parser's buffer over the list, repositioning
// and the byte readers every other stage uses.
#pragma once

#include <cstdarg>
#include <cstring>

#include "demux_object.h"

namespace mpgdmux_impl {

void print_error(Demux& d, const char* format, ...) __attribute__((format(printf, 2, 3)));
void* demux_alloc(Demux& d, size_t size);

// File size through the file system; false when the file cannot be examined.
bool file_system_size(const FileEntry& e, uint64_t* size);
std::string narrow_of(const std::u16string& w);
std::u16string wide_of(const std::string& s);

// Appends a file (narrow or wide name); messages only with `report`. 0 or 1.
int add_file_to_list(Demux& d, const std::string& name, const std::u16string& wname, bool wide, bool report);
void recompute_list(Demux& d);

int init_parser(Demux& d, Parser& p, const mpgdmux_parser_settings* settings);
int open_list_file(Parser& p, int entry);
void close_list_file(Parser& p);
void release_parser_input(Parser& p);

// Makes at least `need` unread bytes buffered when the input holds them; returns the count
// buffered. Stream-mode parsers never refill.
uint32_t fill(Parser& p, uint32_t need);
void reposition(Parser& p, uint64_t position);
// DVD interleaved angles: once the reader is past the current unit's end, continue at the
// angle's next unit (inside the buffer when it is there).
void follow_interleaving(Parser& p);
// Moves the read position without touching the delivery state.
void move_to(Parser& p, uint64_t position);
void reset_delivery_state(Parser& p);

inline uint32_t buffered(const Parser& p) { return uint32_t(p.data_end - p.cur); }
inline bool need_bytes(Parser& p, uint32_t n) { return buffered(p) >= n || fill(p, n) >= n; }
// Bytes of the input that lie after the current position.
inline uint64_t remaining(const Parser& p, const Demux& d) {
  return p.stream_mode ? buffered(p) : (d.total_size > p.position ? d.total_size - p.position : 0);
}

inline uint8_t rd8(Parser& p) {
  if (!need_bytes(p, 1)) { p.at_end = true; return 0; }
  p.position++;
  return *p.cur++;
}
inline uint32_t rd16(Parser& p) {
  if (!need_bytes(p, 2)) { p.at_end = true; return 0; }
  uint32_t v = uint32_t(p.cur[0]) << 8 | p.cur[1];
  p.cur += 2; p.position += 2;
  return v;
}
inline uint32_t be32(const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }
inline uint32_t rd32(Parser& p) {
  if (!need_bytes(p, 4)) { p.at_end = true; return 0; }
  uint32_t v = be32(p.cur);
  p.cur += 4; p.position += 4;
  return v;
}
// The next 32 bits without consuming them; false when fewer than 4 bytes remain.
inline bool peek32(Parser& p, uint32_t* v) {
  if (!need_bytes(p, 4)) return false;
  *v = be32(p.cur);
  return true;
}
// Skips n bytes; past the end of the input sets at_end. 0, 1 failed, 2 at end.
int skip_bytes(Parser& p, uint64_t n);

// Finds the next start code 0x100..0x1FF and consumes it; false at the end.
bool next_start_code(Parser& p, uint32_t* code);

}  // namespace mpgdmux_impl

namespace mpgdmux_impl {

// Program and stream tables. Null when the table is full (32 programs, 64 streams).
ProgramRecord* add_program(Demux& d);
StreamRecord* add_stream(ProgramRecord& prog);
void set_descriptors(std::vector<uint8_t>& store, uint32_t* length, uint8_t** pointer, const uint8_t* bytes, size_t n);
void clear_tables(Demux& d);
// Single-program, single-stream table for elementary streams and PES without packs.
StreamRecord* create_single_stream_program(Demux& d);
inline StreamRecord* stream_at(Demux& d, uint32_t prog, uint32_t stream) {
  if (prog >= d.programs.size() || !d.programs[prog]) return nullptr;
  auto& p = *d.programs[prog];
  if (stream >= p.streams.size()) return nullptr;
  return p.streams[stream].get();
}

}  // namespace mpgdmux_impl
