// The wrapper object: default services, creation, Init, Done, Free, and the settings functions
// that forward to the encoders.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sr_wrapper.h"
#include "win32/system.h"

// ---- default services ----------------------------------------------------------------------

void sr_debug_printer(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // The limit of 511 leaves one byte of the buffer spare for the newline. vsnprintf returns the
  // length the full text would have had, so a 600-character message gives n = 600, is clamped to
  // 510, and gets its newline at index 510 and its terminator at 511, the last element.
  int n = std::vsnprintf(line, 511, format, args);
  va_end(args);
  // A negative count means formatting failed; the output is then just the newline.
  if (n < 0) n = 0;
  if (n > 510) n = 510;
  line[n] = '\n';
  line[n + 1] = '\0';
  OutputDebugStringA(line);
}

void sr_silent_printer(const char*, ...) {}

void* sr_global_alloc(size_t size) { return std::malloc(size); }

void sr_global_free(void* block) { std::free(block); }

// Services are found by exact, case-sensitive name. A null name is turned into a string that
// strcmp can take and ends in the report at the bottom.
void* sr_default_lookup(const char* name) {
  if (name == nullptr) name = "";
  // The address travels as void* and looked_up casts it back, so the signature here must agree
  // with sr_malloc_fn; no compiler check spans the two casts.
  if (std::strcmp(name, "malloc") == 0) return reinterpret_cast<void*>(&sr_global_alloc);
  if (std::strcmp(name, "free") == 0) return reinterpret_cast<void*>(&sr_global_free);
  if (std::strcmp(name, "err_printf") == 0 || std::strcmp(name, "wrn_printf") == 0 ||
      std::strcmp(name, "inf_printf") == 0) {
    return reinterpret_cast<void*>(&sr_debug_printer);
  }
  if (std::strcmp(name, "prg_printf") == 0) return reinterpret_cast<void*>(&sr_silent_printer);
  std::printf("NotInitialized: %s\n", name);
  // Flushed so that the line is out before the caller goes on with the null result.
  std::fflush(stdout);
  return nullptr;
}

void sr_print(sr_printer printer, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // The text is formatted here and handed on through "%s", so a percent sign in a seek error is
  // not read as a second format. Text beyond 1023 characters is cut, and the default debug printer
  // cuts again at 510.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  (printer != nullptr ? printer : &sr_debug_printer)("%s", text);
}

// ---- object --------------------------------------------------------------------------------

namespace {

template <typename T>
T looked_up(resource_lookup lookup, const char* name) {
  return reinterpret_cast<T>(lookup(name));
}

bool usable(const srwrapper_tt* w) { return w != nullptr && w->encoder != nullptr; }

}  // namespace

srwrapper_tt* sr_video_new(const sr_calls* calls, resource_lookup lookup, mpeg_v_settings* settings,
                           int32_t reserved, int32_t cpu_level, int32_t reserved2, int32_t reserved3) {
  if (settings == nullptr) {
    sr_debug_printer("SRWrapper::VideoNew() -> Invalid mpeg settings parameter");
    return nullptr;
  }
  if (lookup == nullptr) lookup = &sr_default_lookup;
  // The object comes from the host's allocator and is given back through the host's "free", so the
  // two services must belong together.
  const auto allocate = looked_up<sr_malloc_fn>(lookup, "malloc");
  auto* w = allocate != nullptr ? static_cast<srwrapper_tt*>(allocate(sizeof(srwrapper_tt))) : nullptr;
  if (w == nullptr) {
    sr_debug_printer("SRWrapper::VideoNew() -> Unable to allocate memory for a srwrapper object");
    return nullptr;
  }
  // No constructor runs on this block, so zero bytes are the initial state: null slot buffers, no
  // held frames, not initialised. A member that needs construction, such as a std::string, must
  // not be added to srwrapper_tt.
  std::memset(static_cast<void*>(w), 0, sizeof *w);
  w->calls = calls;
  w->lookup = lookup;
  w->malloc_fn = allocate;
  w->free_fn = looked_up<sr_free_fn>(lookup, "free");
  w->err_printf = looked_up<sr_printer>(lookup, "err_printf");
  w->inf_printf = looked_up<sr_printer>(lookup, "inf_printf");
  // Minus one means no source frame yet. The jump test applies only to values from 0 up, so an
  // output may start at any source frame, say 500, without counting as a jump.
  w->last_source_frame = -1;
  w->reencode = 1;
  w->encoder = calls->video_new(lookup, settings, reserved, cpu_level, reserved2, reserved3);
  if (w->encoder == nullptr) {
    // The encoder's checker has said why.
    if (w->free_fn != nullptr) w->free_fn(w);
    return nullptr;
  }
  // Copied after video_new, which gets a writable pointer, so the copy includes whatever the
  // encoder changed. Later edits by the caller do not reach it, and sr_put takes its picture size
  // from here.
  std::memcpy(&w->settings, settings, sizeof w->settings);
  return w;
}

int32_t sr_video_init(srwrapper_tt* w, bufstream* output, uint32_t options, void** option_list) {
  if (!usable(w)) {
    sr_debug_printer("SRWrapper::VideoInit() -> Invalid srwrapper_tt parameter");
    return SR_FAILED;
  }
  // A source still attached is closed (its decoder, threads and buffers are the reader's); held
  // frames belong to the output that ends here and are dropped.
  sr_close_source(w);
  // This assignment also clears every other state bit left from an earlier output.
  w->state = SR_STATE_INITIALISED;
  w->reencode = 1;
  w->video_smart = 0;
  // Only the count is reset; the slots keep their buffers and capacities for the next output.
  w->bframe_count = 0;
  // With the count at zero, the next frame becomes number 1 and sets last_copied from its own
  // rendered argument.
  w->put_count = 0;
  w->last_copied = 0;
  w->new_gop_pending = 0;
  w->last_source_frame = -1;
  // A positive value makes the frame path ask for a new closed GOP where copying breaks off; with
  // zero it re-encodes without that request.
  w->smart_copy = (options & MPEG_V_INIT_PASS_THROUGH) ? 1 : 0;
  return w->calls->video_init(w->encoder, output, options, option_list);
}

int32_t sr_done(srwrapper_tt* w, int32_t abort) {
  if (w == nullptr) return 0;
  int32_t result = 0;
  if (w->encoder != nullptr) {
    // The flush must precede video_done, while the encoder still takes frames, and
    // sr_close_source, because decoding a held frame seeks in the source.
    const int32_t held = abort ? 0 : sr_flush_held_decoded(w);
    w->bframe_count = 0;  // aborted frames are gone, not left for a later detach
    // The encoder's own error takes precedence; the flush result is reported only when video_done
    // returned 0.
    result = w->calls->video_done(w->encoder, abort);
    // Held frames that could not be encoded are lost frames: Done does not report success.
    if (result == 0) result = held;
  }
  sr_close_source(w);
  return result;
}

void sr_free(srwrapper_tt* w) {
  if (w == nullptr) return;
  sr_close_source(w);
  if (w->encoder != nullptr) w->calls->video_free(w->encoder);
  // All slots are visited, not just the first bframe_count, because an emptied slot keeps its
  // buffer for reuse.
  for (sr_bframe& slot : w->bframes) {
    if (slot.buffer != nullptr && w->free_fn != nullptr) w->free_fn(slot.buffer);
    slot.buffer = nullptr;
  }
  // This comes last because free_fn and the slots live inside the block being released; w is
  // dangling afterwards.
  if (w->free_fn != nullptr) w->free_fn(w);
}

uint32_t sr_get_max_bitrate(srwrapper_tt* w) {
  if (!usable(w)) return SR_FAILED;
  return w->calls->video_get_max_bitrate(w->encoder);
}

// ---- settings forwarders -------------------------------------------------------------------

const char* sr_video_defaults(const sr_calls* calls, mpeg_v_settings* settings, int32_t preset, int32_t pal) {
  if (settings == nullptr) {
    sr_debug_printer("SRWrapper::VideoDefaults() -> Invalid mpeg_v_settings parameter");
    return nullptr;
  }
  return calls->video_defaults(settings, preset, pal);
}

// The entry name serves only the message, which lets several exports share this function. Settings
// are checked for null alone; judging their values, and handling a null lookup, is left to the
// encoder.
int32_t sr_video_chk_settings(const sr_calls* calls, const char* entry, resource_lookup lookup,
                              const mpeg_v_settings* settings, uint32_t options, int32_t reserved) {
  if (settings == nullptr) {
    sr_debug_printer("SRWrapper::%s() -> Invalid mpeg_v_settings parameter", entry);
    return SR_FAILED;
  }
  return calls->video_chk_settings(lookup, settings, options, reserved);
}

void sr_video_performance(const sr_calls* calls, mpeg_v_settings* settings, int32_t mode, int32_t level) {
  if (settings == nullptr) {
    sr_debug_printer("SRWrapper::VideoPerformance() -> Invalid mpeg_v_settings parameter");
    return;
  }
  calls->video_performance(settings, mode, level);
}

const char* sr_audio_defaults(const sr_calls* calls, mpeg_a_settings* settings, int32_t type) {
  if (settings == nullptr) {
    sr_debug_printer("SRWrapper::AudioDefaults() -> Invalid mpeg_a_settings parameter");
    return nullptr;
  }
  return calls->audio_defaults(settings, type);
}

// Type, sample rate and flags go on unchecked, and the encoder's result comes back unchanged.
int32_t sr_audio_chk_settings(const sr_calls* calls, resource_lookup lookup, const mpeg_a_settings* settings,
                              int32_t type, int32_t sample_rate, uint32_t flags, int32_t reserved) {
  if (settings == nullptr) {
    sr_debug_printer("SRWrapper::AudioChkSettings() -> Invalid mpeg_a_settings parameter");
    return SR_FAILED;
  }
  return calls->audio_chk_settings(lookup, settings, type, sample_rate, flags, reserved);
}
