// The seven sibling libraries the dialogs edit settings for, bound by name from one folder.
// Every other stage asks this record whether a sibling is there and calls it only through the
// entries bound here, each through the type its own header declares.
#pragma once

#include <cstdint>

#include "mpeg_v_settings.h"
#include "mpegin.h"
#include "mpgaout.h"
#include "mpgcheck.h"
#include "mpgmux.h"
#include "mxfmux.h"
#include "pcmaout.h"
#include "sibling_library.h"

// In binding order.
enum dialog_sibling_index {
  DLG_SIBLING_VIDEO,   // mpgvout
  DLG_SIBLING_AUDIO,   // mpgaout
  DLG_SIBLING_PCM,     // pcmaout
  DLG_SIBLING_MXF,     // mxfmux
  DLG_SIBLING_MUX,     // mpgmux
  DLG_SIBLING_CHECK,   // mpgcheck
  DLG_SIBLING_READER,  // mpegin
  DLG_SIBLING_COUNT
};

enum { DLG_SIBLING_MAX_ENTRIES = 3 };

struct dialog_sibling {
  int32_t bound;  // 1 only while the library is loaded and every entry was found
  sibling_library slot;
  void* entries[DLG_SIBLING_MAX_ENTRIES];
};

struct sibling_libraries {
  dialog_sibling siblings[DLG_SIBLING_COUNT];

  bool has(dialog_sibling_index i) const { return siblings[i].bound != 0; }
  bool has_video() const { return has(DLG_SIBLING_VIDEO); }
  bool has_audio_page() const { return has(DLG_SIBLING_AUDIO) || has(DLG_SIBLING_PCM); }

  // The entries (null when the sibling is missing).
  decltype(&mpegOutVideoDefaults) video_defaults() const { return at<decltype(&mpegOutVideoDefaults)>(DLG_SIBLING_VIDEO, 0); }
  decltype(&mpegOutVideoPerformance) video_performance() const { return at<decltype(&mpegOutVideoPerformance)>(DLG_SIBLING_VIDEO, 1); }
  decltype(&mpegOutVideoChkSettings) video_check() const { return at<decltype(&mpegOutVideoChkSettings)>(DLG_SIBLING_VIDEO, 2); }
  decltype(&mpegOutAudioDefaults) audio_defaults() const { return at<decltype(&mpegOutAudioDefaults)>(DLG_SIBLING_AUDIO, 0); }
  decltype(&mpegOutAudioChkSettings) audio_check() const { return at<decltype(&mpegOutAudioChkSettings)>(DLG_SIBLING_AUDIO, 1); }
  decltype(&pcmOutAudioDefaults) pcm_defaults() const { return at<decltype(&pcmOutAudioDefaults)>(DLG_SIBLING_PCM, 0); }
  decltype(&pcmOutAudioChkSettings) pcm_check() const { return at<decltype(&pcmOutAudioChkSettings)>(DLG_SIBLING_PCM, 1); }
  decltype(&mxfMuxDefaults) mxf_defaults() const { return at<decltype(&mxfMuxDefaults)>(DLG_SIBLING_MXF, 0); }
  decltype(&mxfMuxChkSettings) mxf_check() const { return at<decltype(&mxfMuxChkSettings)>(DLG_SIBLING_MXF, 1); }
  decltype(&mpegOutMuxDefaults) mux_defaults() const { return at<decltype(&mpegOutMuxDefaults)>(DLG_SIBLING_MUX, 0); }
  decltype(&mpegOutMuxChkSettings) mux_check() const { return at<decltype(&mpegOutMuxChkSettings)>(DLG_SIBLING_MUX, 1); }
  decltype(&mpegChkAllSettings) check_all() const { return at<decltype(&mpegChkAllSettings)>(DLG_SIBLING_CHECK, 0); }
  decltype(&mpegChkAllCrossCheck) cross_check() const { return at<decltype(&mpegChkAllCrossCheck)>(DLG_SIBLING_CHECK, 1); }
  decltype(&mpegInGetInfo) reader_get_info() const { return at<decltype(&mpegInGetInfo)>(DLG_SIBLING_READER, 0); }
  decltype(&mpegInInfoInit) reader_info_init() const { return at<decltype(&mpegInInfoInit)>(DLG_SIBLING_READER, 1); }

 private:
  template <class F>
  F at(dialog_sibling_index i, int entry) const {
    return siblings[i].bound ? reinterpret_cast<F>(siblings[i].entries[entry]) : nullptr;
  }
};

// Short names and entry names of the siblings, in binding order.
const char* dialog_sibling_short_name(dialog_sibling_index i);

// Binds every sibling found in `folder` (an absolute path; a '/' is added when missing): first
// folder + "zandu" + short name + ".so", then folder + short name + ".so". A file without all of
// its entries is freed again and counts as missing. 0 when the video, audio, PCM or MPEG
// multiplexer library is bound, 1 when none of those four is.
int bind_sibling_libraries(sibling_libraries* libs, const char* folder);
// Frees the bound libraries in the reverse order of binding and clears their records.
void unbind_sibling_libraries(sibling_libraries* libs);
