// The sibling libraries whose checkers check the parts of a combined block, bound by name from
// this library's own folder once per process and released when the library is unloaded.
#pragma once

#include <cstdint>

#include "mpgcheck.h"
#include "sibling_library.h"

enum sibling_checker_index { SIBLING_VIDEO, SIBLING_AUDIO, SIBLING_PCM, SIBLING_MUX, SIBLING_COUNT };

struct sibling_checker {
  sibling_library library;
  int32_t bound;  // 1 while the library is loaded and `entry` is its checker
  void* entry;
};

struct sibling_checker_table {
  sibling_checker siblings[SIBLING_COUNT];  // in binding order: mpgvout, mpgaout, pcmaout, mpgmux

  decltype(&mpegOutVideoChkSettings) video() const { return reinterpret_cast<decltype(&mpegOutVideoChkSettings)>(entry(SIBLING_VIDEO)); }
  decltype(&mpegOutAudioChkSettings) audio() const { return reinterpret_cast<decltype(&mpegOutAudioChkSettings)>(entry(SIBLING_AUDIO)); }
  decltype(&pcmOutAudioChkSettings) pcm() const { return reinterpret_cast<decltype(&pcmOutAudioChkSettings)>(entry(SIBLING_PCM)); }
  decltype(&mpegOutMuxChkSettings) mux() const { return reinterpret_cast<decltype(&mpegOutMuxChkSettings)>(entry(SIBLING_MUX)); }
  void* entry(int i) const { return siblings[i].bound ? siblings[i].entry : nullptr; }
};

// Clears the table and binds each sibling found beside this library with its checker entry; a
// library without the entry is unloaded again. Reports nothing.
void bind_sibling_checkers(sibling_checker_table* table);
// The same from `folder` (ending in '/').
void bind_sibling_checkers_in(sibling_checker_table* table, const std::string& folder);
// Unloads the bound siblings in the reverse order and clears their records.
void release_sibling_checkers(sibling_checker_table* table);

// The process's table, bound at the first call (thread-safe); released by this library's
// unload (a destructor function).
const sibling_checker_table& sibling_checkers();
