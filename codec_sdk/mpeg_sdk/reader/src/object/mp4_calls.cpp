// Typed calls into the MP4 demultiplexer's bound entries.
#include "mp4_calls.h"

#include "mp4dmux.h"

// The bound slots in the binding table's order: the layout of the state's container_entries,
// with the entries' own types.
struct mp4dmux_typed_entries {
  decltype(&mp4DemuxNew) New;
  decltype(&mp4DemuxFree) Free;
  decltype(&mp4DemuxOpen) Open;
  decltype(&mp4DemuxOpenW) OpenW;
  decltype(&mp4DemuxClose) Close;
  decltype(&mp4DemuxGetFileInfo) GetFileInfo;
  decltype(&mp4DemuxGetStreamInfo) GetStreamInfo;
  decltype(&mp4DemuxNewParser) NewParser;
  decltype(&mp4DemuxFreeParser) FreeParser;
  decltype(&mp4DemuxAddStream) AddStream;
  decltype(&mp4DemuxRemoveStream) RemoveStream;
  decltype(&mp4DemuxSeek) Seek;
  decltype(&mp4DemuxPush) Push;
  decltype(&mp4DemuxWakeParser) WakeParser;
  decltype(&mp4DemuxSleepParser) SleepParser;
  decltype(&mp4DemuxUpdateFilesize) UpdateFilesize;
  decltype(&mp4DemuxSetFirstSplitRead) SetFirstSplitRead;
};
// The assert checks the total size and not the order, so two swapped slots would still pass and
// send a call to the wrong entry. A new entry needs a slot at the same place in container_entries
// and a higher count here.
static_assert(sizeof(mp4dmux_typed_entries) == 17 * sizeof(void*), "one slot per entry");

namespace {
mp4dmux* H(void* handle) { return static_cast<mp4dmux*>(handle); }
// Views the caller's own table under the typed layout, with no copy made. The wrappers below call
// their slot without a null test, so the table must be bound first.
const mp4dmux_typed_entries& T(const container_entries& fn) {
  return reinterpret_cast<const mp4dmux_typed_entries&>(fn);
}
}  // namespace

void* mp4_call_new(const container_entries& fn, void* lookup, void* context, const void* settings) {
  return T(fn).New(reinterpret_cast<mp4dmux_resource_lookup>(lookup), context,
                static_cast<const mp4dmux_settings*>(settings));
}
void mp4_call_free(const container_entries& fn, void* handle) { T(fn).Free(H(handle)); }
int32_t mp4_call_open(const container_entries& fn, void* handle, const char* name) {
  // The 0 fills the parameter that container_entries names reserved.
  return T(fn).Open(H(handle), 0, name);
}
int32_t mp4_call_open_w(const container_entries& fn, void* handle, const char16_t* name) {
  return T(fn).OpenW(H(handle), 0, name);
}
void mp4_call_close(const container_entries& fn, void* handle) { T(fn).Close(H(handle)); }
// The record travels as void* because the MPEG demultiplexer has a record of the same name. The
// cast hides a wrong size from the compiler; the asserts in reader_state.h pin the mirrors' sizes
// instead.
int32_t mp4_call_file_info(const container_entries& fn, void* handle, void* record) {
  return T(fn).GetFileInfo(H(handle), static_cast<file_info_struct*>(record));
}
int32_t mp4_call_stream_info(const container_entries& fn, void* handle, void* record, int32_t stream) {
  return T(fn).GetStreamInfo(H(handle), static_cast<stream_info_struct*>(record), stream);
}
int32_t mp4_call_new_parser(const container_entries& fn, void* handle, const void* settings) {
  return T(fn).NewParser(H(handle), static_cast<const mp4dmux_parser_settings*>(settings));
}
void mp4_call_free_parser(const container_entries& fn, void* handle, int32_t parser) { T(fn).FreeParser(H(handle), parser); }
int32_t mp4_call_add_stream(const container_entries& fn, void* handle, int32_t parser, const void* settings) {
  return T(fn).AddStream(H(handle), parser, static_cast<const mp4dmux_stream_settings*>(settings));
}
// The generic Seek slot is declared with a parser and two position words, but this entry takes a
// single record. Seeking must therefore go through this wrapper and not through the
// container_entries slot, which would pass the wrong arguments.
int32_t mp4_call_seek(const container_entries& fn, void* handle, void* record) {
  return T(fn).Seek(H(handle), static_cast<mp4dmux_seek_info*>(record));
}
int32_t mp4_call_sleep_or_wake(const container_entries& fn, void* handle, int32_t parser, bool sleep) {
  return sleep ? T(fn).SleepParser(H(handle), parser) : T(fn).WakeParser(H(handle), parser);
}
// The size comes in two halves: 0x140000000 is passed as low 0x40000000 and high 1.
int32_t mp4_call_update_size(const container_entries& fn, void* handle, int32_t parser, uint32_t low, uint32_t high) {
  return T(fn).UpdateFilesize(H(handle), parser, low, high);
}
int32_t mp4_call_first_split(const container_entries& fn, void* handle, int32_t parser, void* value) {
  return T(fn).SetFirstSplitRead(H(handle), parser, value);
}
