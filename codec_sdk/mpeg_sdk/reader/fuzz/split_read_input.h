// Fuzz input served as a file through the split-read callbacks, with the demultiplexer kept
// loaded so each open only takes a reference.
#pragma once

#include <dlfcn.h>
#include <stdint.h>
#include <string.h>

#include "mpegin.h"
#include "sibling_library.h"
#include "system_wrappers.h"

namespace fuzz_input {

inline const uint8_t* g_data;
inline size_t g_size;
inline uint64_t g_pos;

inline intptr_t open_cb(void*, const char*) { return 1; }
inline int32_t seek_cb(void*, intptr_t, uint32_t low, uint32_t high) {
  const uint64_t pos = uint64_t(high) << 32 | low;
  if (pos > g_size) return 1;
  g_pos = pos;
  return 0;
}
inline int32_t read_cb(void*, intptr_t, uint8_t* buffer, uint32_t count) {
  const uint64_t left = g_size - g_pos;
  const uint32_t n = count < left ? count : uint32_t(left);
  memcpy(buffer, g_data + g_pos, n);
  g_pos += n;
  return int32_t(n);
}
inline void close_cb(void*, intptr_t) {}
inline void quiet_printf(const char*, ...) {}

// Fresh record values for one input: quiet printers, the callbacks, small read buffers.
inline void serve(mpegInInfo* info, const uint8_t* data, size_t size) {
  static void* keep = dlopen((sibling_own_folder() + "zandumpgdmux.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  // The MP4 demultiplexer is probed on every input (MP4 seeds open through it).
  static void* mp4 = dlopen((sibling_own_folder() + "zandump4dmux.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  (void)keep;
  (void)mp4;
  g_data = data;
  g_size = size;
  g_pos = 0;
  mpegInInfoInit(info);
  info->err_printf = &quiet_printf;
  info->wrn_printf = &quiet_printf;
  info->file_name = size && (data[0] & 1) ? "fuzz.vob" : "fuzz.mpg";
  info->split_read_mode = 1;
  info->split_read_callbacks[0] = reinterpret_cast<void*>(&open_cb);
  info->split_read_callbacks[1] = reinterpret_cast<void*>(&seek_cb);
  info->split_read_callbacks[2] = reinterpret_cast<void*>(&read_cb);
  info->split_read_callbacks[3] = reinterpret_cast<void*>(&close_cb);
  info->file_size = size;
  info->read_buffer_size = 65536;  // small read buffers, so each open costs little
}

// The decoders an open creates stay loaded, so each open only takes a reference.
inline void keep_decoders_loaded() {
  static void* video = dlopen((sibling_own_folder() + "zandumpgvdec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  static void* audio = dlopen((sibling_own_folder() + "zandumpgadec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  // The H.264 binding and the decoder it forwards to (GOP-mode opens decode H.264 too).
  static void* h264 = dlopen((sibling_own_folder() + "zanduh264dec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  static void* avc = dlopen((sibling_own_folder() + "zandustdh264dec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  (void)video;
  (void)audio;
  (void)h264;
  (void)avc;
}

// The platform layer keeps a closed handle's slot out of use until some thousands of others
// have been closed (stale handles stay detectable). Taking that many once up front lets every
// input's events and threads reuse slots, so an input's allocations balance and the fuzzer runs
// no leak check after each GOP-mode input.
inline void prime_handle_slots() {
  static const bool primed = [] {
    for (int i = 0; i < 4200; ++i) zandu_close_handle(zandu_create_event(0, 0));
    return true;
  }();
  (void)primed;
}

}  // namespace fuzz_input
