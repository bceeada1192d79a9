// The instance and input records behind the exported functions. Internal to the library and
// its tests, which reach the engine through the facade pointer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "muxer.h"
#include "settings.h"

constexpr int32_t kMaxInputs = 32;

using malloc_fn = void* (*)(size_t);
using free_fn = void (*)(void*);
using yield_fn = int (*)();
using progress_fn = void (*)(int, const char*, ...);

struct mp4mux_input {
  uint32_t stream_id;  // first word: the engine writes the stream's id here
  uint32_t caller_owned;
  uint32_t ended;
  bufstream* stream;
  mp4mux_instance* instance;
  uint64_t pending;  // stream mode: announced bytes not yet given to the engine
  // Stream mode: the stream's own handler and context, put back by Done.
  uint32_t hooked;
  int32_t (*saved_auxinfo)(bufstream*, uint32_t, uint32_t, void*, uint32_t);
  void* saved_context;
};

struct mp4mux_instance {
  uint32_t settings_head[27];
  mp4mux_engine_settings engine_settings;
  mp4mux::CMP4Muxer* facade;
  uint8_t stream_mode;
  uint32_t announced;
  int32_t input_count;
  mp4mux_input* inputs[kMaxInputs];
  bufstream* output;
  bufstream* base_output;
  uint32_t caller_output;
  mp4mux_printer err_printf, wrn_printf, inf_printf;
  progress_fn prg_printf;
  malloc_fn malloc_;
  free_fn free_;
  yield_fn yield;
  uint32_t failed;
  uint32_t stream_registered;
  CRITICAL_SECTION* lock;
  uint32_t done;      // after Done only Free is accepted
  uint32_t ran;       // mp4Mux was called with inputs, or a stream-mode input was announced
  uint32_t cursor;    // stream mode: the input whose turn it is
};

