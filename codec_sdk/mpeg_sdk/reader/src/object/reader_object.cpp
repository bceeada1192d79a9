// The reader object: New and Free, record defaults, callback resolution with the default
// printers, the demultiplexers' lookup and the last-error text.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "reader_state.h"

namespace {

// One buffer serves the whole process, so readers share it. Longer messages are cut to 32767
// characters and the terminator.
constexpr size_t kLastErrorBytes = 32768;
char g_last_error[kLastErrorBytes];
// Held while a message is formatted, so that messages from two threads do not mix.
std::mutex g_last_error_lock;

void* default_malloc(size_t size) { return ::malloc(size); }
void default_free(void* ptr) { ::free(ptr); }
// Keeps the message as the last-error text instead of printing it. It also stands in for
// wrn_printf, so a warning replaces an earlier error.
void default_error_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  reader_last_error_vprintf(format, args);
  va_end(args);
}
void silent_printf(const char*, ...) {}
void silent_prg_printf(int32_t, const char*, ...) {}
int32_t default_prompt() { return 0; }
void silent_progress(const char*, int32_t*) {}

// The built-in lookup: the defaults by name.
void* builtin_lookup(const char* name) {
  if (!name) return nullptr;
  struct Entry { const char* name; void* fn; };
  static const Entry entries[] = {
      {"malloc", reinterpret_cast<void*>(&default_malloc)},
      {"free", reinterpret_cast<void*>(&default_free)},
      {"err_printf", reinterpret_cast<void*>(&default_error_printf)},
      {"prg_printf", reinterpret_cast<void*>(&silent_prg_printf)},
      {"wrn_printf", reinterpret_cast<void*>(&default_error_printf)},
      {"inf_printf", reinterpret_cast<void*>(&silent_printf)},
      {"prompt_index_mode", reinterpret_cast<void*>(&default_prompt)},
  };
  for (const Entry& e : entries)
    if (strcmp(e.name, name) == 0) return e.fn;
  return nullptr;
}

template <typename F>
F ask(resource_lookup lookup, const char* name) {
  // The cast is unchecked: F must be the type of the function that the lookup keeps under this
  // name. An unknown name may give null, which the callers test for.
  return reinterpret_cast<F>(lookup(name));
}

// The error printer of an open that may not have a state yet.
mpegin_printf_fn early_error_printer(mpegInInfo* info) {
  // A lookup takes precedence over the record's own printer, even when it answers null.
  if (info->lookup) return ask<mpegin_printf_fn>(info->lookup, "err_printf");
  return info->err_printf;
}

void store_library_folder(mpegin_reader_state* s) {
  std::string folder = sibling_own_folder();
  // A folder that does not fit with its terminator is dropped whole, since a shortened path would
  // name another place. With the test at >=, the longest accepted name is one character less than
  // the array, and the copy below then fills it exactly.
  if (folder.size() >= sizeof(s->library_folder)) folder.clear();
  memcpy(s->library_folder, folder.c_str(), folder.size() + 1);
}

// Applied only to blocks that mpegInNew allocates; a caller's block keeps the options it came
// with. Unlike mpegInInfoInit it leaves the sub-picture stream number at 0 and chooses an output
// format.
void write_object_defaults(mpegInInfo* info) {
  info->video_stream_number = 1;
  info->audio_stream_number = 1;
  info->pgc_number = 1;
  info->angle_number = 1;
  info->title_number = 1;
  info->quiet = 1;
  info->quick_open = 1;
  info->decode_flags = 7;
  info->option_12 = 7;
  info->option_20904 = 8;
  // The first letter goes into the lowest byte, which gives 0x41524742; stored little-endian, the
  // bytes read B, G, R, A.
  info->output_fourcc = uint32_t('B') | uint32_t('G') << 8 | uint32_t('R') << 16 | uint32_t('A') << 24;
}

// Printers handed to the demultiplexers format into a local text first.
void forward_text(mpegInInfo* info, mpegin_printf_fn printer, const char* format, va_list args) {
  mpegin_reader_state* s = reader_state(info);
  if (!s || s->quiet || !printer) return;
  char text[2048];
  vsnprintf(text, sizeof text, format, args);
  // The finished text goes through "%s", so a percent sign in it is not taken for a format again.
  printer("%s", text);
}
// "err_printf_ex", "wrn_printf_ex" and "inf_printf_ex": the resolved printer of that name.
template <mpegin_printf_fn mpegin_reader_state::*Printer>
void demux_print(void* context, const char* format, ...) {
  auto* info = static_cast<mpegInInfo*>(context);
  mpegin_reader_state* s = reader_state(info);
  va_list args;
  va_start(args, format);
  // The printer is read from the state at each call, so callbacks resolved again later take effect
  // without binding the demultiplexer anew.
  forward_text(info, s ? s->*Printer : nullptr, format, args);
  va_end(args);
}
int demux_prg(void* context, int percent, const char* format, ...) {
  auto* info = static_cast<mpegInInfo*>(context);
  mpegin_reader_state* s = reader_state(info);
  // While quiet, an abort already requested is not reported either: the result is 0 whatever the
  // flag holds.
  if (!s || s->quiet) return 0;
  char text[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (s->prg_printf) s->prg_printf(percent, "%s", text);
  // The callback receives the address of the abort flag and may set it. Nothing here clears the
  // flag, so later calls keep returning 1 until it is reset elsewhere.
  if (s->progress) s->progress(text, &s->abort);
  return s->abort != 0 ? 1 : 0;
}
// The context must be the reader's record with its callbacks resolved; neither the state nor the
// function pointer is tested here.
void* demux_malloc(void* context, size_t size) { return reader_state(static_cast<mpegInInfo*>(context))->malloc_fn(size); }
void demux_free(void* context, void* ptr) { reader_state(static_cast<mpegInInfo*>(context))->free_fn(ptr); }

}  // namespace

void reader_last_error_vprintf(const char* format, va_list args) {
  std::lock_guard<std::mutex> lock(g_last_error_lock);
  vsnprintf(g_last_error, kLastErrorBytes, format, args);
}

void reader_error(mpegInInfo* info, const char* format, ...) {
  mpegin_reader_state* s = reader_state(info);
  // Before a state exists the printer comes straight from the record. The quiet flag is not
  // consulted, so the reader's own errors get through while the demultiplexers' messages are
  // muted.
  mpegin_printf_fn printer = s ? s->err_printf : early_error_printer(info);
  if (!printer) return;
  char text[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  printer("%s", text);
}

void reader_resolve_callbacks(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  // The record's lookup is adopted only while the state has none or the built-in one. A lookup
  // given to mpegInNew therefore stays in force even if the record names another.
  if (info->lookup && (!s->lookup || s->lookup == &builtin_lookup)) s->lookup = info->lookup;
  if (s->lookup && s->lookup != &builtin_lookup) {
    s->malloc_fn = ask<mpegin_malloc_fn>(s->lookup, "malloc");
    s->free_fn = ask<mpegin_free_fn>(s->lookup, "free");
    s->err_printf = ask<mpegin_printf_fn>(s->lookup, "err_printf");
    s->prg_printf = ask<mpegin_prg_printf_fn>(s->lookup, "prg_printf");
    s->wrn_printf = ask<mpegin_printf_fn>(s->lookup, "wrn_printf");
    s->inf_printf = ask<mpegin_printf_fn>(s->lookup, "inf_printf");
    s->prompt_index_mode = ask<mpegin_prompt_fn>(s->lookup, "prompt_index_mode");
  } else {
    // The built-in lookup also marks that no caller lookup was given: the next call recognises it
    // and reads the record's callbacks again, or adopts a lookup set since.
    s->lookup = &builtin_lookup;
    s->malloc_fn = info->malloc;
    s->free_fn = info->free;
    s->err_printf = info->err_printf;
    s->prg_printf = info->prg_printf;
    s->wrn_printf = info->wrn_printf;
    s->inf_printf = info->inf_printf;
    s->prompt_index_mode = info->prompt_index_mode;
  }
  // Progress has no lookup name, so it comes from the record in both cases.
  s->progress = info->progress_callback;
  // Gaps are filled one by one, so a lookup may answer null for some names. Afterwards no callback
  // in the state is null, which demux_malloc and demux_free depend on.
  if (!s->malloc_fn) s->malloc_fn = &default_malloc;
  if (!s->free_fn) s->free_fn = &default_free;
  if (!s->err_printf) s->err_printf = &default_error_printf;
  if (!s->wrn_printf) s->wrn_printf = &default_error_printf;
  if (!s->prg_printf) s->prg_printf = &silent_prg_printf;
  if (!s->inf_printf) s->inf_printf = &silent_printf;
  if (!s->progress) s->progress = &silent_progress;
  if (!s->prompt_index_mode) s->prompt_index_mode = &default_prompt;
}

int reader_create_state(mpegInInfo* info) {
  // An existing state is kept as it is, and its callbacks are not resolved again here.
  if (info->state) return 0;
  // The state that would hold the resolved allocator does not exist yet, so the same precedence is
  // applied by hand: lookup, then record, then default.
  mpegin_malloc_fn alloc = info->lookup ? ask<mpegin_malloc_fn>(info->lookup, "malloc") : info->malloc;
  if (!alloc) alloc = &default_malloc;
  void* memory = alloc(sizeof(mpegin_reader_state));
  if (!memory) {
    mpegin_printf_fn printer = early_error_printer(info);
    if (printer) printer("Unable to allocate %d bytes for decoder private data", int(MPEGIN_STATE_BYTES));
    return 1;
  }
  // Zeroing leaves embedded at 0, which tells this separate allocation from a state inside a New
  // block, and leaves the lookup null for reader_resolve_callbacks. The pointer must be stored
  // before the next two calls, which reach the state through the record.
  memset(memory, 0, sizeof(mpegin_reader_state));
  info->state = memory;
  store_library_folder(reader_state(info));
  reader_resolve_callbacks(info);
  return 0;
}

// The context is not needed to find a function, because each function returned receives it as its
// own first argument. Plain names without "_ex" give null here.
void* reader_demux_lookup(void* context, const char* name) {
  (void)context;
  if (!name) return nullptr;
  if (strcmp(name, "malloc_ex") == 0) return reinterpret_cast<void*>(&demux_malloc);
  if (strcmp(name, "free_ex") == 0) return reinterpret_cast<void*>(&demux_free);
  if (strcmp(name, "err_printf_ex") == 0) return reinterpret_cast<void*>(&demux_print<&mpegin_reader_state::err_printf>);
  if (strcmp(name, "wrn_printf_ex") == 0) return reinterpret_cast<void*>(&demux_print<&mpegin_reader_state::wrn_printf>);
  if (strcmp(name, "inf_printf_ex") == 0) return reinterpret_cast<void*>(&demux_print<&mpegin_reader_state::inf_printf>);
  if (strcmp(name, "prg_printf_ex") == 0) return reinterpret_cast<void*>(&demux_prg);
  return nullptr;
}

extern "C" {

MPEGIN_EXPORT void mpegInInfoInit(mpegInInfo* info) {
  if (!info) return;
  // This also clears the callbacks, the lookup, the state pointer and the block tag, so it has to
  // run before the caller fills those in.
  memset(info, 0, sizeof *info);
  info->decode_flags = 7;
  info->option_12 = 7;
  info->quick_open = 1;
  info->quiet = 1;
  info->audio_stream_number = 1;
  info->video_stream_number = 1;
  info->subpicture_stream_number = 1;
  info->pgc_number = 1;
  info->angle_number = 1;
  info->option_20904 = 8;
  info->title_number = 1;
}

MPEGIN_EXPORT mpegInInfo* mpegInNew(resource_lookup lookup, void* block) {
  mpegInInfo* info;
  if (block) {
    info = static_cast<mpegInInfo*>(block);
    // A caller's block must already carry the tag and have room for the state right behind the
    // record. It is not cleared here, so a lookup already in its state area counts in
    // reader_resolve_callbacks.
    if (info->block_tag != MPEGIN_BLOCK_TAG) return nullptr;
  } else {
    mpegin_malloc_fn alloc = lookup ? ask<mpegin_malloc_fn>(lookup, "malloc") : nullptr;
    if (!alloc) alloc = &default_malloc;
    // Record and state share one allocation, so releasing the record in mpegInFree releases both.
    const size_t bytes = sizeof(mpegInInfo) + MPEGIN_STATE_BYTES;
    info = static_cast<mpegInInfo*>(alloc(bytes));
    if (!info) return nullptr;
    memset(info, 0, bytes);
    info->block_tag = MPEGIN_BLOCK_TAG;
  }
  info->state = reinterpret_cast<uint8_t*>(info) + sizeof(mpegInInfo);
  mpegin_reader_state* s = reader_state(info);
  s->embedded = 1;
  s->caller_block = block != nullptr;
  store_library_folder(s);
  // Stored before resolving, so that this lookup wins over one in the record.
  if (lookup) s->lookup = lookup;
  reader_resolve_callbacks(info);
  if (!block) write_object_defaults(info);
  return info;
}

MPEGIN_EXPORT void mpegInFree(mpegInInfo* reader) {
  if (!reader) return;
  // Closing comes first, while the state and its callbacks still exist.
  mpegInClose(reader);
  mpegin_reader_state* s = reader_state(reader);
  if (s && s->caller_block) return;
  // The function pointer is copied out first because the state holding it may lie inside the block
  // being released.
  mpegin_free_fn release = s && s->free_fn ? s->free_fn : &default_free;
  release(reader);
}

// Returns the shared buffer and not a copy, so a later message changes the text the caller holds.
// It is empty before the first message.
MPEGIN_EXPORT const char* mpegInGetLastErrString(void) { return g_last_error; }

MPEGIN_EXPORT int32_t mpegSplit(void*, ...) { return 0; }
MPEGIN_EXPORT int32_t mpegInOpenExisting(void*, ...) { return 0; }
MPEGIN_EXPORT int32_t mpegInSeekSampleExisting(void*, ...) { return -1; }
MPEGIN_EXPORT int32_t mpegInGetNextSampleExisting(void*, ...) { return -1; }
MPEGIN_EXPORT void mpegInCloseExisting(void*, ...) {}
MPEGIN_EXPORT void mpegInUpdateFiles(void*, ...) {}
MPEGIN_EXPORT int32_t mpegInSeekFrameExisting(void*, ...) { return 1; }
MPEGIN_EXPORT int32_t mpegInGetNextFrameExisting(void*, ...) { return 1; }
MPEGIN_EXPORT int32_t mpegSplitOpenStream(void*, ...) { return 1; }
MPEGIN_EXPORT int32_t mpegSplitSeekFrame(void*, ...) { return 1; }
MPEGIN_EXPORT int32_t mpegSplitSeekSample(void*, ...) { return 1; }

}  // extern "C"
