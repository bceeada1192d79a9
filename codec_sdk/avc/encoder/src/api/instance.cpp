// The instance's lifecycle exports (New, Init, Flush, Done, Free, GetVBVState), the default
// printers and the two win.ini switches of section "H264VOUT".
#include "api/instance.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "settings/config_translate.h"
#include "settings/timing.h"
#include "win32/module.h"
#include "win32/profile.h"
#include "win32/system.h"

namespace avcenc {
namespace {

// Error, warning and information lines without a printer of the caller's: one line of at
// most 511 characters with a line feed, on the debugger output.
void debugger_line(const char* format, va_list args) {
  char line[512];
  // One byte is held back for the line feed: at most 510 characters are written, strcat makes them
  // 511, and the terminating zero fills the array.
  std::vsnprintf(line, sizeof line - 1, format, args);
  std::strcat(line, "\n");
  OutputDebugStringA(line);
}
void default_err(const char* format, ...) {
  va_list a;
  va_start(a, format);
  debugger_line(format, a);
  va_end(a);
}
void default_wrn(const char* format, ...) {
  va_list a;
  va_start(a, format);
  debugger_line(format, a);
  va_end(a);
}
void default_inf(const char* format, ...) {
  va_list a;
  va_start(a, format);
  debugger_line(format, a);
  va_end(a);
}

// Debug lines without a printer of the caller's: up to the "Trace" level of win.ini, read at
// every call, through the instance's information printer.
void default_dbg(void* instance, unsigned level, const char* format, ...) {
  // Without the entry the level is 0, which hides the messages of level 1 and above. Trace=1 shows
  // the lifecycle lines but not the per-picture ones of levels 3 and 4.
  if (level > GetProfileIntA("H264VOUT", "Trace", 0)) return;
  char line[256];
  va_list a;
  va_start(a, format);
  std::vsnprintf(line, sizeof line, format, a);
  va_end(a);
  auto* in = static_cast<avcenc_instance*>(instance);
  avc_v_printer inf = in && in->callbacks && in->callbacks->inf ? in->callbacks->inf : default_inf;
  // The finished text goes through "%s" so that a percent sign in it is not read as a format
  // again.
  inf("%s", line);
}

using dialog_fn = void (*)(avc_v_settings* settings, int32_t video_type, int32_t pal, int32_t pages, int32_t reserved);

// The settings dialog on the record copy, from the library beside this one only.
void offer_dialog(avcenc_instance* in, avc_v_settings* copy) {
  HMODULE library = PLATFORM_LOAD_SIBLING("zanduh264dlg.so");
  if (!library) {
    in->callbacks->dbg(in, 1, "H.264/AVC: \t \t settings dialog library zanduh264dlg.so not found.");
    return;
  }
  // A library without this export is simply unloaded again. The dialog edits the copy in place,
  // and its function pointer is dead after FreeLibrary.
  if (auto dialog = reinterpret_cast<dialog_fn>(GetProcAddress(library, "h264OutDialog")))
    dialog(copy, copy->video_type, copy->video_format == 1 ? 1 : 0, 71, 0);
  FreeLibrary(library);
}

// Also takes down a half-built instance, as New calls it at each failure after the callbacks
// exist; it relies on members not yet built being null. The engine goes first because it was given
// the sink, and the multipass data goes while the config is still there.
void release(avcenc_instance* in) {
  if (in->engine) in->engine->destroy_engine(1);
  in->engine = nullptr;
  delete in->sink;
  in->sink = nullptr;
  if (in->config) multipass_release(in);
  delete in->config;
  in->config = nullptr;
  delete in->callbacks;
  delete in;
}

// Done calls this after closing the session, so the engine's counters must still be readable then.
// Engine, config and callbacks must all exist.
void print_summary(avcenc_instance* in) {
  avcenc_stats s{};
  in->engine->get_state(&s);
  const avc_v_printer inf = in->callbacks->inf;
  const char* dashes = "--------------------------------------------------------------------------------";
  inf("\nH.264 Encoding Done.");
  inf("%s", dashes);
  inf("Frames: %d incoming, %d encoded", s.frames_put, s.frames_coded);
  inf("Bits written: %.2f kbits (%.2f kbytes)", s.kilobits, s.kilobits * 0.125);
  inf("Avg. Bitrate: %.2f kbits per second", s.bitrate);
  if (in->config->CalcQuality) inf("Overall PSNR: Y=%.2f U=%.2f V=%.2f", s.psnr_all[0], s.psnr_all[1], s.psnr_all[2]);
  inf("Time elapsed: %.2f seconds", static_cast<double>(s.milliseconds) * 0.001);
  inf("%s", dashes);
}

}  // namespace

// Each pointer still null after the lookup gets its own default, so a caller may supply just some
// of them. Afterwards none is null, which is why the exports call the printers without testing
// them.
void instance_callbacks_fill(avcenc_callbacks* cb, resource_lookup lookup) {
  if (lookup) {
    cb->err = reinterpret_cast<avc_v_printer>(lookup("err_printf"));
    cb->wrn = reinterpret_cast<avc_v_printer>(lookup("wrn_printf"));
    cb->inf = reinterpret_cast<avc_v_printer>(lookup("inf_printf"));
    cb->prg = reinterpret_cast<avc_v_printer>(lookup("prg_printf"));
    cb->dbg = reinterpret_cast<avc_v_dbg_printer>(lookup("dbg_printf"));
    cb->malloc_fn = reinterpret_cast<void* (*)(size_t)>(lookup("malloc"));
    cb->free_fn = reinterpret_cast<void (*)(void*)>(lookup("free"));
  }
  if (!cb->err) cb->err = default_err;
  if (!cb->wrn) cb->wrn = default_wrn;
  if (!cb->inf) cb->inf = default_inf;
  if (!cb->prg) cb->prg = h264OutVideoPerformance;
  if (!cb->dbg) cb->dbg = default_dbg;
  if (!cb->malloc_fn) cb->malloc_fn = std::malloc;
  if (!cb->free_fn) cb->free_fn = std::free;
}

}  // namespace avcenc

using namespace avcenc;

// Builds the instance in stages and undoes everything at the first failure. Failure has two
// results: null, or AVC_V_NEW_REFUSED when the engine answers -1 to the settings. The instance is
// already freed in both cases.
extern "C" avcenc_instance* h264OutVideoNew(resource_lookup lookup, const avc_v_settings* settings) {
  auto* in = new (std::nothrow) avcenc_instance();
  if (!in) return nullptr;
  in->callbacks = new (std::nothrow) avcenc_callbacks();
  if (!in->callbacks) {
    delete in;
    return nullptr;
  }
  instance_callbacks_fill(in->callbacks, lookup);
  avcenc_callbacks* cb = in->callbacks;
  cb->dbg(in, 1, "H.264/AVC: Creating new encoder instance ...");
  in->engine = avcenc_engine_create();
  if (!in->engine) {
    cb->dbg(in, 1, "H.264/AVC: \t \t failed to create encoder engine.");
    release(in);
    return nullptr;
  }
  in->sink = new (std::nothrow) instance_sink(in);
  if (!in->sink) {
    cb->dbg(in, 1, "H.264/AVC: \t \t failed to create callback instance.");
    release(in);
    return nullptr;
  }
  in->config = new (std::nothrow) avcenc_config();
  if (!in->config) {
    cb->dbg(in, 1, "H.264/AVC: \t \t failed to create settings instance.");
    release(in);
    return nullptr;
  }
  if (!settings) {
    cb->dbg(in, 1, "H.264/AVC: \t \t check settings failed.");
    release(in);
    return nullptr;
  }
  avc_v_settings copy;
  // Normalizing, repair and the dialog all change the settings, so they work on a copy and leave
  // the caller's record alone.
  std::memcpy(&copy, settings, sizeof copy);
  avcenc_settings_normalize_timing(&copy);
  // The settings are repaired before the dialog shows them. What the user enters there is still
  // checked below, this time without repair.
  if (GetProfileIntA("H264VOUT", "DisplaySettings", 0) != 0) {
    h264OutVideoChkSettings(lookup, &copy, AVC_V_CHECK_REPAIR, nullptr);
    offer_dialog(in, &copy);
  }
  // The defaults fill both config and format, so they must be loaded before the size and the
  // translated settings are written over them.
  in->engine->load_defaults(in->config, &in->format);
  in->format.Width = copy.def_horizontal_size;
  in->format.Height = copy.def_vertical_size;
  if (h264OutVideoChkSettings(lookup, &copy, 0, nullptr) != 0) {
    cb->dbg(in, 1, "H.264/AVC: \t \t check settings failed.");
    release(in);
    return nullptr;
  }
  avcenc_settings_to_config(&copy, in->config);
  if (const int32_t r = in->engine->store_settings(in->config, &in->format); r != 0) {
    cb->dbg(in, 1, "H.264/AVC: \t \t set settings failed.");
    release(in);
    return r == -1 ? AVC_V_NEW_REFUSED : nullptr;
  }
  // Reads the settings back from the engine, so that the pass and statistics file remembered next
  // are the ones it holds.
  in->engine->fetch_settings(in->config, &in->format);
  in->stored_pass = in->config->Pass;
  in->stored_stat_file = in->config->StatFile;
  // PutFrame uses this to interpret the CPB target option.
  in->buffer_units = copy.vbv_buffer_units;
  return in;
}

// Opens a session on an existing instance and may be called again for the next one. State of the
// previous session is cleared first, then the options are applied, and only then are the settings
// stored and the session opened.
extern "C" int32_t h264OutVideoInit(avcenc_instance* in, bufstream* output, uint32_t options, void** list) {
  if (!in || !in->callbacks || !in->engine || !in->config) return 1;
  in->callbacks->dbg(in, 1, "H.264/AVC: Initalizing encoder instance ...");
  if (!output) return 1;
  if (in->session) {
    // A session Done did not end: it is abandoned before the next one starts.
    in->engine->abort_session();
    in->engine->close_session();
    in->session = false;
  }
  in->output = output;
  in->preview = nullptr;
  in->seq_user_data = nullptr;
  in->frame_user_data = nullptr;
  in->time = nullptr;
  in->chapters = nullptr;
  in->bytes_coded = in->sequence_bytes = 0;
  in->field_counter = 0;
  in->flushed = 0;
  in->multipass = nullptr;
  in->stats_size = 0;
  in->read_stat_file.clear();
  multipass_release(in);
  // The fetch overwrites the whole config, so the multipass fields and the pass are reset after it
  // and the options applied last.
  in->engine->fetch_settings(in->config, &in->format);
  avcenc_config& c = *in->config;
  c.mp_stats_data = nullptr;
  c.mp_stats_size = 0;
  c.mp_record_buffer = nullptr;
  c.mp_record_size = nullptr;
  c.mp_frame_skip = c.mp_frame_count = 0;
  // Every session chooses its pass anew from the options.
  c.Pass = in->stored_pass;
  // snprintf cuts an overlong name to the array and always terminates it.
  std::snprintf(c.StatFile, sizeof c.StatFile, "%s", in->stored_stat_file.c_str());
  multipass_apply_options(in, options, list);
  int32_t r = in->engine->store_settings(in->config, &in->format);
  // The size announced here is the same one PutFrame sets as time_size for a frame with a time
  // record.
  if (r == 0) r = in->engine->open_session(in->sink, static_cast<int32_t>(sizeof(avc_v_time_record)));
  if (r != 0) {
    in->callbacks->dbg(in, 1, "H.264/AVC: \t \t failed.");
    // The session flag is still false here, so PutFrame refuses frames until an Init succeeds.
    in->output = nullptr;
    return 1;
  }
  in->session = true;
  multipass_session_opened(in);
  return 0;
}

// Ends the stream but leaves the session open, so Done must still follow. Draining comes before
// finishing because frames still held in the engine belong ahead of the end of the stream.
extern "C" int32_t h264OutVideoFlush(avcenc_instance* in, int32_t abort) {
  if (!in || !in->engine || !in->callbacks) return 1;
  if (abort) {
    in->callbacks->inf("H.264/AVC: Abort");
    in->engine->abort_session();
  } else {
    in->callbacks->inf("H.264/AVC: Flush");
    in->engine->drain_frames();
    in->engine->finish_stream();
    // Tells Done not to drain and finish a second time.
    in->flushed = 1;
  }
  return 0;
}

// Closes the session and prints the summary, also after an abort. The instance stays usable for
// another Init.
extern "C" int32_t h264OutVideoDone(avcenc_instance* in, int32_t abort) {
  if (!in || !in->engine || !in->callbacks || !in->config) return 1;
  in->callbacks->dbg(in, 1, "H.264/AVC: %s encoding session ...", abort ? "Aborting" : "Finishing");
  if (abort) {
    in->engine->abort_session();
  } else if (!in->flushed) {
    // Pictures drained here still reach the sink, so the output stream may be cleared only after
    // the session is closed.
    in->engine->drain_frames();
    in->engine->finish_stream();
  }
  // The result is kept until the end, so a failed close still runs the remaining cleanup and is
  // then reported as 1.
  const int32_t closed = in->engine->close_session();
  in->session = false;
  multipass_close(in);
  print_summary(in);
  in->output = nullptr;
  return closed != 0 ? 1 : 0;
}

// Accepts null. An instance whose session was ended by Done goes straight to release.
extern "C" void h264OutVideoFree(avcenc_instance* in) {
  if (!in) return;
  if (in->callbacks) in->callbacks->dbg(in, 1, "H.264/AVC: Destroying encoder instance ...");
  if (in->session && in->engine) {
    // Free without Done: the session ends as an abort, touching none of the caller's streams
    // (a picture still being coded is dropped by the sink).
    in->closing.store(true);
    in->engine->abort_session();
    in->engine->close_session();
    in->session = false;
  }
  release(in);
}

// Returns the same fullness that the buffer record reports as fullness_after, or -1 without an
// instance or engine.
extern "C" int32_t h264OutVideoGetVBVState(avcenc_instance* in) {
  if (!in || !in->engine) return -1;
  avcenc_stats s{};
  in->engine->get_state(&s);
  return s.fullness_after;
}
