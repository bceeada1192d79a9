// Checks of a combined block through the real checkers of the bound siblings, with a lookup
// that keeps every message.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "block_access.h"
#include "capture_printer.h"  // the video encoder tests' capturing lookup
#include "sibling_binding.h"

namespace mpgdlg_test {

// The worst result of the whole check and of each part's own checker (option 1); the text of
// the first message when there was one.
inline int32_t check_block(const sibling_libraries& libs, const mpeg_all_settings& b, std::string* why = nullptr) {
  captured_messages().clear();
  int32_t worst = libs.check_all()(capture_lookup, &b, 1, 0);
  auto take = [&](int32_t r) {
    if (r > worst) worst = r;
  };
  mpeg_v_settings v = b.video;
  take(libs.video_check()(capture_lookup, &v, 1, 0));
  const int32_t layer = audio_layer(&b);
  if (layer == 1 || layer == 2) {
    mpeg_a_settings a = copy_out<mpeg_a_settings>(&b, kAudioSlot);
    take(libs.audio_check()(capture_lookup, &a, b.video.mpeg_type, b.audio_sample_rate, 1, 0));
  } else if (layer != 0) {
    pcm_a_settings p = copy_out<pcm_a_settings>(&b, kAudioSlot);
    take(libs.pcm_check()(capture_lookup, &p, b.video.mpeg_type, b.audio_sample_rate, 1, 0));
  }
  mpeg_m_settings m = copy_out<mpeg_m_settings>(&b, kMuxRecord);
  take(libs.mux_check()(capture_lookup, &m, 1, 0));
  if (why) *why = captured_messages().empty() ? "" : captured_messages().front();
  return worst;
}

}  // namespace mpgdlg_test
