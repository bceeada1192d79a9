// The exported mpegDemux* functions: argument checks and messages, object lifetime, opening,
// parsers and streams. The stages below do the work.
#include <cstdlib>
#include <new>

#include "delivery.h"
#include "detect.h"
#include "dvd.h"
#include "index.h"
#include "qpl.h"

using namespace mpgdmux_impl;

namespace {

// Guards and sequences the public C interface. A call first tests the object, then the mode
// (stream mode or an open file), then its arguments, and prints one message where it refuses.
// Opening runs through open_input, which fills the file list and tables that the information,
// parser and index calls read; parsers can be created only after that. File mode and stream mode
// exclude each other, and close_object resets the file state so the same object can be opened
// again.
constexpr size_t kMaxNameLength = 32767;

// True means the caller must refuse: the message is already printed, so callers just return their
// own failure value.
bool streaming(Demux& d) {
  if (!d.sm.active) return false;
  print_error(d, "Not allowed in streaming mode");
  return true;
}

// Same convention as streaming(): true means refused, with the message printed.
bool not_open(Demux& d) {
  if (d.open) return false;
  print_error(d, "A file is not open");
  return true;
}

// The usual checks of the parser functions; the parser or null.
Parser* checked_parser(Demux& d, int32_t n) {
  if (streaming(d) || not_open(d)) return nullptr;
  // Parser numbers are 1-based while slots are 0-based, so parser 1 lives in slot 0 and 0 stays
  // free to mean failure.
  if (n < 1 || n > kMaxParsers || !d.parsers[n - 1]) {
    print_error(d, "Invalid parser number");
    return nullptr;
  }
  return d.parsers[n - 1].get();
}

// The checks both information calls share: not in stream mode, a record to fill (named in
// the message), a file open, and a program number in range.
bool info_call_allowed(Demux& d, const void* info, const char* record, int32_t program) {
  if (streaming(d)) return false;
  if (!info) {
    print_error(d, "Invalid %s paramater", record);
    return false;
  }
  if (not_open(d)) return false;
  // The index is checked before any caller casts it to size_t, where a negative number would
  // become huge.
  if (program < 0 || program >= int32_t(d.programs.size())) {
    print_error(d, "Invalid program number %d, range is 0 .. %d", int(program), int(d.programs.size()));
    return false;
  }
  return true;
}

std::string extension_of(const std::string& name) {
  size_t dot = name.rfind('.');
  size_t slash = name.find_last_of("/\\");
  // A dot before the last slash belongs to a folder: "/a.b/movie" has no extension, while
  // "/a.b/x.ifo" gives ".ifo", dot included.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return name.substr(dot);
}

void free_parsers(Demux& d) {
  for (auto& p : d.parsers) {
    if (!p) continue;
    // The input is released while the parser still exists, since resetting the slot destroys the
    // state that describes it.
    release_parser_input(*p);
    p.reset();
  }
  d.parser_count = 0;
}

// Returns the object to the closed state and is harmless to repeat, so failed opens, Close and
// Free share it. Settings, services, names and the shared caller-read buffer are kept. A new field
// that describes the open file needs its reset here, or it leaks into the next open.
void close_object(Demux& d) {
  free_parsers(d);
  free_index(d);
  clear_tables(d);
  d.cells.clear();
  d.ifo_image.clear();
  d.files.clear();
  d.total_size = 0;
  d.open = d.qpl = d.ifo = d.vob = d.dvd = d.list_mode = false;
  d.ts_extra = 0;
  d.ac3_prefixed = d.ac3_swapped = false;
  d.ac3_frame_length = 0;
  d.zero_length_pes = d.pes_without_packs = false;
  d.file_info = file_info_struct{};
}

// Shared by both open calls, which set d.name or d.wname and d.wide first. An IFO takes its own
// path and skips detection; other input goes into the file list and is then detected. d.open is
// set last, so a failure leaves the object closed.
int open_input(Demux& d) {
  if (d.open) {
    print_error(d, "A file is already open");
    return 1;
  }
  // Clears whatever an earlier failed open left behind; the caller_reads failure below, for one,
  // returns without cleaning up.
  close_object(d);
  // The narrow form serves the extension test, so wide names take the same branches.
  const std::string narrow = d.wide ? narrow_of(d.wname) : d.name;
  if (d.settings.caller_reads) {
    if (add_file_to_list(d, narrow, d.wname, d.wide, true)) {
      print_error(d, "Unable to allocate memory for file list");
      return 1;
    }
  } else {
    const std::string ext = extension_of(narrow);
    // Only the all-lowercase and all-uppercase spellings match; a name ending in ".Ifo" is handled
    // as ordinary input.
    if (ext == ".ifo" || ext == ".IFO") d.ifo = true;
    else if (ext == ".qpl" || ext == ".QPL") d.qpl = true;
    else if (ext == ".vob" || ext == ".VOB") d.vob = d.dvd = true;
    if (d.ifo) {
      if (open_ifo(d)) {
        close_object(d);
        return 1;
      }
      // The 64-bit size is split into two words: 5 GiB, 0x140000000, becomes low 0x40000000 and
      // high 1.
      d.file_info.file_size_low = uint32_t(d.total_size);
      d.file_info.file_size_high = uint32_t(d.total_size >> 32);
      d.open = true;
      return 0;
    }
    if (d.qpl) {
      if (read_file_list(d)) {
        close_object(d);
        return 1;
      }
      // A list that names a single file is treated like a plain file.
      d.list_mode = d.files.size() > 1;
    } else if (add_file_to_list(d, d.name, d.wname, d.wide, true)) {
      close_object(d);
      return 1;
    }
  }
  // Kept across detection and put back afterwards, so the file name decides this flag whatever
  // detection leaves in it.
  bool vob = d.vob;
  if (detect_file_type(d, probe_size_of(d))) {
    close_object(d);
    return 1;
  }
  d.vob = vob;
  if (d.qpl) {
    // Type 0 is an elementary stream, which a list does not accept. The test has to wait for
    // detection to set the type.
    if (d.file_info.system_stream_type == 0) {
      print_error(d, "Invalid QPL files, must not be elementary streams");
      close_object(d);
      return 1;
    }
    // Runs after detection and before d.open is set, so a list whose timelines cannot be joined is
    // never seen as open.
    if (join_list_timelines(d)) {
      close_object(d);
      return 1;
    }
  }
  d.file_info.file_size_low = uint32_t(d.total_size);
  d.file_info.file_size_high = uint32_t(d.total_size >> 32);
  d.open = true;
  return 0;
}

// The range checks of the index functions; the program, or null after the message.
ProgramRecord* index_program(Demux& d, int32_t program, int32_t stream) {
  if (program < 0 || program >= int32_t(d.programs.size())) {
    print_error(d, "Invalid program number, range is 0 .. %d", int(d.programs.size()));
    return nullptr;
  }
  ProgramRecord* prog = d.programs[size_t(program)].get();
  if (!prog) {
    print_error(d, "Invalid internal program information");
    return nullptr;
  }
  // Covers only the range; the stream slot itself may still be null, which both callers check.
  if (stream < 0 || stream >= int32_t(prog->streams.size())) {
    print_error(d, "Invalid stream number, range is 0 .. %d", int(prog->streams.size()));
    return nullptr;
  }
  return prog;
}

void* default_malloc(void*, size_t n) { return std::malloc(n); }
void default_free(void*, void* p) { std::free(p); }

}  // namespace

extern "C" {

// Builds the object in memory from the caller's allocator, so each failure path must run the
// destructor, if construction succeeded, and then the matching release function. A null lookup is
// allowed and leaves the services unset.
mpgdmux* mpegDemuxNew(mpgdmux_resource_lookup_ex lookup, void* context, const mpgdmux_settings* settings) {
  auto find = [&](const char* name) { return lookup ? lookup(context, name) : nullptr; };
  auto m = reinterpret_cast<mpgdmux_malloc_ex>(find("malloc_ex"));
  auto f = reinterpret_cast<mpgdmux_free_ex>(find("free_ex"));
  // The caller's allocator and release go together; a half pair falls back to ours.
  if (!m || !f) {
    m = default_malloc;
    f = default_free;
  }
  void* mem = m(context, sizeof(mpgdmux));
  if (!mem) return nullptr;
  memset(mem, 0, sizeof(mpgdmux));
  mpgdmux* obj;
  try {
    obj = new (mem) mpgdmux();
  } catch (...) {
    f(context, mem);
    return nullptr;
  }
  Demux& d = obj->d;
  d.context = context;
  d.malloc_ex = m;
  d.free_ex = f;
  d.err = reinterpret_cast<mpgdmux_printf_ex>(find("err_printf_ex"));
  d.wrn = reinterpret_cast<mpgdmux_printf_ex>(find("wrn_printf_ex"));
  d.inf = reinterpret_cast<mpgdmux_printf_ex>(find("inf_printf_ex"));
  d.prg = reinterpret_cast<mpgdmux_prg_printf_ex>(find("prg_printf_ex"));
  // Tested only after the print services are stored, so that the refusal can be reported.
  if (!settings) {
    print_error(d, "Invalid settings parameter");
    obj->~mpgdmux();
    f(context, mem);
    return nullptr;
  }
  // The structure is copied, so the caller's own may go away; what its pointers refer to must stay
  // valid.
  d.settings = *settings;
  // Needed only with caller reads, where the parsers share this one buffer.
  if (d.settings.caller_reads) {
    try {
      d.shared_buffer = std::make_unique_for_overwrite<uint8_t[]>(kCallerBuffer);
    } catch (...) {
      print_error(d, "Unable to create a splitter buffer");
      obj->~mpgdmux();
      f(context, mem);
      return nullptr;
    }
  }
  return obj;
}

int32_t mpegDemuxOpen(mpgdmux* obj, uint32_t, const char* name) {
  if (!obj) return 1;
  Demux& d = obj->d;
  if (streaming(d)) return 1;
  // With caller reads the name is optional, and null is stored as an empty string.
  if (!d.settings.caller_reads) {
    if (!name || !*name) {
      print_error(d, "Invalid filename parameter");
      return 1;
    }
    if (strlen(name) > kMaxNameLength) {
      print_error(d, "Unable to handle filename length");
      return 1;
    }
  }
  // Checked before the name is stored, so a refused call does not overwrite the name of the file
  // already open.
  if (d.open) {
    print_error(d, "A file is already open");
    return 1;
  }
  d.wide = false;
  d.name = name ? name : "";
  d.wname.clear();
  try {
    return open_input(d);
  } catch (const std::bad_alloc&) {
    print_error(d, "Unable to allocate memory for file list");
    close_object(d);
    return 1;
  }
}

int32_t mpegDemuxOpenW(mpgdmux* obj, uint32_t, const char16_t* name) {
  if (!obj) return 1;
  Demux& d = obj->d;
  if (streaming(d)) return 1;
  if (!name || !*name) {
    print_error(d, "Invalid filename parameter");
    return 1;
  }
  // The scan stops at 32768 units, one past the limit, so an overlong name is refused without
  // being read to its end. 32767 units still pass.
  size_t n = 0;
  while (name[n] && n <= kMaxNameLength) ++n;
  if (n > kMaxNameLength) {
    print_error(d, "Unable to handle filename length");
    return 1;
  }
  if (d.open) {
    print_error(d, "A file is already open");
    return 1;
  }
  d.wide = true;
  d.wname.assign(name, n);
  d.name.clear();
  try {
    return open_input(d);
  } catch (const std::bad_alloc&) {
    print_error(d, "Unable to allocate memory for file list");
    close_object(d);
    return 1;
  }
}

void mpegDemuxClose(mpgdmux* obj) {
  if (!obj) return;
  Demux& d = obj->d;
  // In stream mode, closing means finishing the stream without abort; Free passes 1 instead.
  if (d.sm.active) {
    stream_mode_done(d, 0);
    return;
  }
  close_object(d);
}

int32_t mpegDemuxGetFileInfo(mpgdmux* obj, file_info_struct* info) {
  if (!obj) return 1;
  Demux& d = obj->d;
  if (streaming(d)) return 1;
  if (!info) {
    print_error(d, "Invalid file_info_struct paramater");
    return 1;
  }
  if (not_open(d)) return 1;
  *info = d.file_info;
  return 0;
}

int32_t mpegDemuxGetProgramInfo(mpgdmux* obj, program_info_struct* info, int32_t program) {
  if (!obj) return 1;
  Demux& d = obj->d;
  if (!info_call_allowed(d, info, "program_info_struct", program)) return 1;
  if (!d.programs[size_t(program)]) {
    print_error(d, "Invalid program information");
    return 1;
  }
  *info = d.programs[size_t(program)]->info;
  return 0;
}

int32_t mpegDemuxGetStreamInfo(mpgdmux* obj, stream_info_struct* info, int32_t program, int32_t stream) {
  if (!obj) return 1;
  Demux& d = obj->d;
  if (!info_call_allowed(d, info, "stream_info_struct", program)) return 1;
  ProgramRecord* prog = d.programs[size_t(program)].get();
  if (!prog) {
    print_error(d, "Invalid internal program information");
    return 1;
  }
  if (stream < 0 || stream >= int32_t(prog->streams.size())) {
    print_error(d, "Invalid stream number %d, range is 0 .. %d", int(stream), int(prog->streams.size()));
    return 1;
  }
  if (!prog->streams[size_t(stream)]) {
    print_error(d, "Invalid internal stream information");
    return 1;
  }
  *info = prog->streams[size_t(stream)]->info;
  return 0;
}

// Returns the slot index plus one. The lowest free slot is taken, so numbers are reused: with
// parsers 1, 2 and 3 and number 2 freed, the next one is 2 again.
int32_t mpegDemuxNewParser(mpgdmux* obj, const mpgdmux_parser_settings* settings) {
  if (!obj) return 0;
  Demux& d = obj->d;
  if (streaming(d) || not_open(d)) return 0;
  if (!settings) {
    print_error(d, "Invalid mpgdmux_parser_settings parameter");
    return 0;
  }
  if (d.parser_count >= kMaxParsers) {
    print_error(d, "The maximum (%d) number or parsers have been created", kMaxParsers);
    return 0;
  }
  int slot = -1;
  for (int i = 0; i < kMaxParsers && slot < 0; ++i)
    if (!d.parsers[i]) slot = i;
  if (slot < 0) {
    print_error(d, "No free parser slot could be found");
    return 0;
  }
  std::unique_ptr<Parser> p(new (std::nothrow) Parser());
  if (!p) {
    print_error(d, "Unable to allocate %d bytes for parser", int(sizeof(Parser)));
    return 0;
  }
  // On failure the unique_ptr frees the parser, but its input has to be released by hand first.
  if (init_parser(d, *p, settings) || select_packet_routines(d, *p)) {
    release_parser_input(*p);
    return 0;
  }
  d.parsers[slot] = std::move(p);
  ++d.parser_count;
  return slot + 1;
}

void mpegDemuxFreeParser(mpgdmux* obj, int32_t n) {
  if (!obj) return;
  Demux& d = obj->d;
  // Silent on purpose of state: with no file open there are no parsers left to free.
  if (d.sm.active || !d.open) return;
  if (n < 1 || n > kMaxParsers || !d.parsers[n - 1]) {
    print_error(d, "Invalid parser number");
    return;
  }
  Parser& p = *d.parsers[n - 1];
  // Outputs bound to this parser forget it.
  for (auto& prog : d.programs)
    for (size_t s = 0; s < prog->streams.size(); ++s) {
      StreamRecord& r = *prog->streams[s];
      // Only outputs with chunk 0 whose aux_context is this parser are touched. Their saved
      // auxinfo and context go back before the parser is destroyed; otherwise the consumer's next
      // call would reach freed memory.
      if (r.output && r.chunk == 0 && r.output->aux_context == &p) {
        r.output->auxinfo = r.output_auxinfo;
        r.output->aux_context = r.output_context;
        r.output = nullptr;
      }
    }
  release_parser_input(p);
  d.parsers[n - 1].reset();
  --d.parser_count;
}

// Common checks for adding and removing a stream. *out is set only when the result is 0. Program
// and stream are unsigned here, so testing the upper bound is enough.
static int stream_checks(Demux& d, int32_t n, const mpgdmux_stream_settings* s, Parser** out) {
  if (streaming(d) || not_open(d)) return 1;
  if (n < 1 || n > kMaxParsers || !d.parsers[n - 1]) {
    print_error(d, "Invalid parser number");
    return 1;
  }
  if (!s) {
    print_error(d, "Invalid mpgdmux_stream_settings parameter");
    return 1;
  }
  if (s->program >= d.programs.size()) {
    print_error(d, "Invalid program number, range is 0 .. %d", int(d.programs.size()));
    return 1;
  }
  ProgramRecord* prog = d.programs[s->program].get();
  if (!prog) {
    print_error(d, "Invalid internal program info");
    return 1;
  }
  if (s->stream >= prog->streams.size()) {
    print_error(d, "Invalid stream number, range is 0 .. %d", int(prog->streams.size()));
    return 1;
  }
  if (!prog->streams[s->stream]) {
    print_error(d, "Invalid internal stream info");
    return 1;
  }
  *out = d.parsers[n - 1].get();
  return 0;
}

int32_t mpegDemuxAddStream(mpgdmux* obj, int32_t n, const mpgdmux_stream_settings* s) {
  if (!obj) return 1;
  Demux& d = obj->d;
  Parser* p;
  if (stream_checks(d, n, s, &p)) return 1;
  // Checked here and not in stream_checks, because removal identifies the stream by its numbers
  // and ignores the output.
  if (!s->output) {
    print_error(d, "Invalid output bufstream field");
    return 1;
  }
  return bind_stream(*p, s->program, s->stream, s->output);
}

int32_t mpegDemuxRemoveStream(mpgdmux* obj, int32_t n, const mpgdmux_stream_settings* s) {
  if (!obj) return 1;
  Demux& d = obj->d;
  Parser* p;
  if (stream_checks(d, n, s, &p)) return 1;
  unbind_stream(*p, s->program, s->stream);
  return 0;
}

int32_t mpegDemuxSeek(mpgdmux* obj, int32_t n, uint32_t lo, uint32_t hi) {
  if (!obj) return 1;
  Demux& d = obj->d;
  Parser* p = checked_parser(d, n);
  if (!p) return 1;
  uint64_t pos = uint64_t(hi) << 32 | lo;
  // The position must lie inside the data: with 1000 bytes, 999 is accepted and 1000 is refused.
  if (pos >= d.total_size) {
    print_error(d, "Invalid file position");
    return 1;
  }
  reposition(*p, pos);
  // Failure is tested before the end, so 2 is returned only for a parser that still works.
  if (p->failed) return 1;
  return p->at_end ? 2 : 0;
}

// Runs one packet step and reports how far the position moved: from 4096 to 6144 gives 2048. The
// failed and at_end states are answered up front without reading.
int32_t mpegDemuxPush(mpgdmux* obj, int32_t n) {
  if (!obj) return 1;
  Demux& d = obj->d;
  Parser* p = checked_parser(d, n);
  if (!p) return 1;
  if (p->failed) return -1;
  if (p->at_end) return 0;
  const uint64_t before = p->position;
  int r = run_next_packet(*p, nullptr, nullptr);
  if (r == kFailed || r == kPullPending) return -1;
  if (r == kEnd) return 0;
  uint64_t used = p->position - before;
  // No progress counts as failure, so a loop that pushes while the result is positive cannot spin
  // forever.
  if (used == 0) return -1;
  // Clamped because a larger step would turn negative in the 32-bit result and look like an error.
  return used > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(used);
}

int32_t mpegDemuxWakeParser(mpgdmux* obj, int32_t n) {
  if (!obj) return 1;
  Demux& d = obj->d;
  Parser* p = checked_parser(d, n);
  if (!p) return 1;
  // Waking a parser that is not asleep succeeds and changes nothing.
  if (!p->sleeping) return 0;
  p->sleeping = false;
  if (d.settings.caller_reads) return 0;
  // The handle was closed for sleep, so the current list entry is opened again. If that fails, the
  // parser is marked failed and later pushes return -1.
  if (open_list_file(*p, p->entry)) {
    p->failed = true;
    return 1;
  }
  // The next read seeks to where the buffer's data ends.
  p->handle_offset = UINT64_MAX;
  return 0;
}

// Gives up the file handle but keeps the parser with its position and buffer. With caller reads
// there is no handle, and only the flag is set.
int32_t mpegDemuxSleepParser(mpgdmux* obj, int32_t n) {
  if (!obj) return 1;
  Demux& d = obj->d;
  Parser* p = checked_parser(d, n);
  if (!p) return 1;
  if (!d.settings.caller_reads && p->handle_open) {
    // UINT64_MAX marks an unknown handle offset, which is saved as 0.
    p->saved_offset = p->handle_offset == UINT64_MAX ? 0 : p->handle_offset;
    close_list_file(*p);
  }
  p->sleeping = true;
  return 0;
}

int32_t mpegDemuxUpdateFilesize(mpgdmux* obj, int32_t n, uint32_t lo, uint32_t hi) {
  if (!obj) return 1;
  Demux& d = obj->d;
  Parser* p = checked_parser(d, n);
  if (!p) return 1;
  uint64_t size = uint64_t(hi) << 32 | lo;
  FileEntry& e = d.files[size_t(p->entry)];
  // With caller callbacks the size must come from the arguments; otherwise they are ignored and
  // the file system is asked.
  if (d.settings.caller_reads || d.settings.caller_files) {
    if (size == 0) {
      print_error(d, "Invalid 0 file size");
      return 1;
    }
    e.size = size;
  } else if (!file_system_size(e, &e.size)) {
    print_error(d, "Unable to get the size of the input file");
    return 1;
  }
  // Growth of the last file of the list extends the range; earlier entries keep their places.
  if (size_t(p->entry) + 1 == d.files.size()) e.end = e.start + e.size - 1;
  recompute_list(d);
  // Lets a parser that had reached the end continue once the file has grown past its position.
  if (p->at_end && p->position < d.total_size) p->at_end = false;
  return 0;
}

int32_t mpegDemuxSetFirstSplitRead(mpgdmux* obj, int32_t n, void* value) {
  if (!obj) return 1;
  Demux& d = obj->d;
  Parser* p = checked_parser(d, n);
  if (!p) return 1;
  // Marks the handle offset as unknown, so it is not relied on for the next read.
  p->handle_offset = UINT64_MAX;
  // The parser's next read starts afresh: with caller reads its buffer is shared with the
  // other parsers, whose reads may have replaced what it held.
  if (!p->stream_mode) p->cur = p->data_end = p->buffer.data;
  // Null keeps the present read context; another value replaces it for the whole object, not just
  // this parser.
  if (value) d.settings.read_context = value;
  return 0;
}

int32_t mpegDemuxStreamModeInit(mpgdmux* obj, const mpgdmux_sm_init_settings* s) {
  if (!obj) return 1;
  try {
    return stream_mode_init(obj->d, s);
  } catch (const std::bad_alloc&) {
    print_error(obj->d, "Unable to allocate %d bytes for parser", int(sizeof(Parser)));
    return 1;
  }
}

int32_t mpegDemuxStreamModeAddStream(mpgdmux* obj, const mpgdmux_sm_stream_settings* s) {
  if (!obj) return 1;
  if (!obj->d.sm.active) {
    print_error(obj->d, "Stream mode is not active");
    return 1;
  }
  return stream_mode_add_stream(obj->d, s);
}

int32_t mpegDemuxStreamModeDone(mpgdmux* obj, int32_t abort) {
  if (!obj) return 1;
  Demux& d = obj->d;
  // Outside stream mode this acts as Close and reports success.
  if (!d.sm.active) {
    close_object(d);
    return 0;
  }
  return stream_mode_done(d, abort);
}

int32_t mpegDemuxCreateIndex(mpgdmux* obj, int32_t mode) {
  if (!obj) return 1;
  Demux& d = obj->d;
  if (not_open(d)) return 1;
  return create_ts_index(d, mode);
}

// Zero can mean an empty index or a refused call; only the printed message tells them apart.
uint32_t mpegDemuxGetIndexCount(mpgdmux* obj, int32_t program, int32_t stream) {
  if (!obj) return 0;
  Demux& d = obj->d;
  if (not_open(d)) return 0;
  ProgramRecord* prog = index_program(d, program, stream);
  if (!prog) return 0;
  if (!prog->streams[size_t(stream)]) {
    print_error(d, "Invalid internal stream information");
    return 0;
  }
  return prog->streams[size_t(stream)]->index_count;
}

int32_t mpegDemuxGetIndexEntry(mpgdmux* obj, int32_t program, int32_t stream, mpgdmux_index_entry* entry,
                               uint32_t number) {
  if (!obj) return 1;
  Demux& d = obj->d;
  if (not_open(d)) return 1;
  if (!entry) {
    print_error(d, "Invalid parameter");
    return 1;
  }
  ProgramRecord* prog = index_program(d, program, stream);
  if (!prog) return 1;
  StreamRecord* s = prog->streams[size_t(stream)].get();
  // A null record passes this test and is reported by the next one.
  if (s && !s->indexed) {
    print_error(d, "No index has been created");
    return 1;
  }
  if (!s) {
    print_error(d, "Invalid internal stream information");
    return 1;
  }
  // Entries count from 0, so the last valid number is index_count - 1.
  if (number >= s->index_count) {
    print_error(d, "Invalid index number, range is 0 .. %u", s->index_count);
    return 1;
  }
  index_get_entry(*s, entry, number);
  return 0;
}

// Needs no open file.
int32_t mpegDemuxFreeIndex(mpgdmux* obj) {
  if (!obj) return 1;
  free_index(obj->d);
  return 0;
}

void mpegDemuxFree(mpgdmux* obj) {
  if (!obj) return;
  Demux& d = obj->d;
  if (d.sm.active) stream_mode_done(d, 1);
  else close_object(d);
  // Both are copied out first, because they live in the object that the destructor is about to
  // end.
  mpgdmux_free_ex f = d.free_ex;
  void* ctx = d.context;
  obj->~mpgdmux();
  f(ctx, obj);
}

}  // extern "C"
