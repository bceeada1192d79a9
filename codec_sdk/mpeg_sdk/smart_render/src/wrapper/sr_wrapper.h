// The smart-render wrapper object and its operations over a table of encoder, audio and reader
// calls (sr_calls.h). The exported functions (src/exports.cpp) pass the linked libraries' table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sr_calls.h"

typedef void (*sr_printer)(const char* format, ...);
typedef void* (*sr_malloc_fn)(size_t size);
typedef void (*sr_free_fn)(void* block);

// Results of the wrapper's own making; any other value is the encoder's answer.
constexpr int32_t SR_OK = 0;
constexpr int32_t SR_FAILED = 2;
constexpr int32_t SR_BEYOND_END = 4;

// Source B frames whose coded bytes wait for the next anchor.
constexpr int32_t kSrMaxHeldB = 7;

struct sr_bframe {
  int32_t frame;      // source frame number
  uint8_t* buffer;    // from "malloc", kept for reuse
  uint32_t capacity;  // bytes
  uint32_t length;    // coded bytes held
};

enum sr_state_bits : uint32_t {
  SR_STATE_INITIALISED = 1,
  SR_STATE_ATTACHED = 2,
};

struct srwrapper_tt {
  mpeg_v_settings settings;   // the caller's, copied at creation
  venc_encoder* encoder;
  mpegInInfo reader;          // the secondary input's record, owned here
  uint32_t state;             // sr_state_bits
  int32_t video_smart;        // the attached source allows smart rendering
  int32_t last_copied;        // the previous output frame came from the source
  int32_t new_gop_pending;    // re-encoding ended at a source I frame
  int32_t smart_copy;         // 1 copy allowed, 0 not asked for, -1 asked for but the bit rates differ
  sr_bframe bframes[kSrMaxHeldB];
  int32_t bframe_count;
  int32_t reencode;           // output frames are encoded from pictures
  int32_t last_source_frame;  // -1 when none
  uint32_t put_count;         // frame calls since Init
  sr_printer err_printf;
  sr_printer inf_printf;
  sr_malloc_fn malloc_fn;
  sr_free_fn free_fn;
  resource_lookup lookup;
  const sr_calls* calls;
};

// Default services (used when New gets no lookup).
void* sr_default_lookup(const char* name);
void sr_debug_printer(const char* format, ...) __attribute__((format(printf, 1, 2)));
void sr_silent_printer(const char* format, ...);
void* sr_global_alloc(size_t size);
void sr_global_free(void* block);
// Formats a message and hands it to `printer` (the debugger output when null).
void sr_print(sr_printer printer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Object.
srwrapper_tt* sr_video_new(const sr_calls* calls, resource_lookup lookup, mpeg_v_settings* settings,
                           int32_t reserved, int32_t cpu_level, int32_t reserved2, int32_t reserved3);
int32_t sr_video_init(srwrapper_tt* w, bufstream* output, uint32_t options, void** option_list);
int32_t sr_done(srwrapper_tt* w, int32_t abort);
void sr_free(srwrapper_tt* w);
uint32_t sr_get_max_bitrate(srwrapper_tt* w);

// Settings forwarders: `entry` names the operation in the message for a null record.
const char* sr_video_defaults(const sr_calls* calls, mpeg_v_settings* settings, int32_t preset, int32_t pal);
int32_t sr_video_chk_settings(const sr_calls* calls, const char* entry, resource_lookup lookup,
                              const mpeg_v_settings* settings, uint32_t options, int32_t reserved);
void sr_video_performance(const sr_calls* calls, mpeg_v_settings* settings, int32_t mode, int32_t level);
const char* sr_audio_defaults(const sr_calls* calls, mpeg_a_settings* settings, int32_t type);
int32_t sr_audio_chk_settings(const sr_calls* calls, resource_lookup lookup, const mpeg_a_settings* settings,
                              int32_t type, int32_t sample_rate, uint32_t flags, int32_t reserved);

// Sources.
int32_t sr_input_check(const mpeg_v_settings* video, const mpeg_a_settings* audio, const mpegInInfo* source,
                       int32_t sample_rate);
int32_t sr_input_attach(srwrapper_tt* w, mpegInInfo* source);
int32_t sr_input_open(srwrapper_tt* w, mpegInInfo* source);
int32_t sr_input_detach(srwrapper_tt* w);

// Frames. The three entries differ in their arguments and in the names of their messages.
enum class sr_entry { put_frame, put, put_frame_v };
int32_t sr_put_frame(srwrapper_tt* w, int32_t source_frame, int32_t rendered, uint8_t* pixels, int32_t stride,
                     int32_t width, int32_t height, uint32_t fourcc, uint32_t flags, void** option_list);
int32_t sr_put(srwrapper_tt* w, int32_t source_frame, int32_t rendered, uint8_t* pixels);
int32_t sr_put_frame_v(srwrapper_tt* w, int32_t source_frame, int32_t rendered, video_frame_descriptor* frame);

// The frame path's pieces shared by the object's operations: empties the held B frames by
// decoding and encoding them (detach, Done), and closes the secondary input when it is open.
int32_t sr_flush_held_decoded(srwrapper_tt* w);
void sr_close_source(srwrapper_tt* w);
