// Program and stream tables kept by the object.
#include "input.h"

namespace mpgdmux_impl {

// Records are held by unique_ptr, so returned pointers stay valid while the vector grows;
// clear_tables ends their life. file_info.programs is kept equal to the table size.
ProgramRecord* add_program(Demux& d) {
  if (d.programs.size() >= size_t(kMaxPrograms)) return nullptr;
  d.programs.push_back(std::make_unique<ProgramRecord>());
  d.file_info.programs = uint32_t(d.programs.size());
  return d.programs.back().get();
}

StreamRecord* add_stream(ProgramRecord& prog) {
  if (prog.streams.size() >= size_t(kMaxStreams)) return nullptr;
  prog.streams.push_back(std::make_unique<StreamRecord>());
  prog.info.streams = uint32_t(prog.streams.size());
  return prog.streams.back().get();
}

// The published pointer refers into store, so it holds only until store is next changed or
// destroyed. An empty set gives a null pointer and length 0.
void set_descriptors(std::vector<uint8_t>& store, uint32_t* length, uint8_t** pointer, const uint8_t* bytes, size_t n) {
  store.assign(bytes, bytes + n);
  *length = uint32_t(n);
  *pointer = n ? store.data() : nullptr;
}

void clear_tables(Demux& d) {
  d.programs.clear();
  d.file_info.programs = 0;
}

// Existing programs are destroyed first, so stream pointers obtained earlier must not be used
// afterwards.
StreamRecord* create_single_stream_program(Demux& d) {
  clear_tables(d);
  ProgramRecord* prog = add_program(d);
  return prog ? add_stream(*prog) : nullptr;
}

}  // namespace mpgdmux_impl
