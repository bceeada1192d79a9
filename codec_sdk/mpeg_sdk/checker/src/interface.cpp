// The exported functions: the part checkers through the bound siblings, then the cross-check.
#include <cstring>

#include "cross_check.h"
#include "siblings.h"

namespace {

// Keeps the first failure; true when the check stops here.
bool failed(int32_t answer, int32_t* result, uint32_t flags) {
  if (answer == 0) return false;
  if (*result == 0) *result = answer;
  return (flags & MPGCHECK_CONTINUE) == 0;
}

}  // namespace

ZANDU_EXPORT int32_t mpegChkAllSettings(resource_lookup lookup, const mpeg_all_settings* settings, uint32_t flags,
                                        int32_t reserved) {
  const mpgcheck_printer print = mpgcheck_error_printer(lookup);
  if (!settings) {
    print("Invalid mpeg_all_settings structure");
    return MPGCHECK_NULL_BLOCK;
  }
  const sibling_checker_table& siblings = sibling_checkers();
  int32_t result = 0;

  if (auto video = siblings.video()) {
    if (failed(video(lookup, &settings->video, flags, reserved), &result, flags)) return result;
  }

  // The records stand at odd offsets of the block: the checkers get aligned copies.
  const int32_t type = settings->video.mpeg_type;
  const int32_t rate = settings->audio_sample_rate;
  mpeg_a_settings audio;
  std::memcpy(&audio, settings->audio.bytes, sizeof(audio));
  switch (audio.audioLayer) {
    case 1:
    case 2:
      if (auto check = siblings.audio()) {
        if (failed(check(lookup, &audio, type, rate, flags, reserved), &result, flags)) return result;
      }
      break;
    case 4:
    case 10:
    case 11:
    case 12:
      if (auto check = siblings.pcm()) {
        pcm_a_settings pcm;
        std::memcpy(&pcm, settings->audio.bytes, sizeof(pcm));
        if (failed(check(lookup, &pcm, type, rate, flags, reserved), &result, flags)) return result;
      }
      break;
    default:  // no audio, or a layer no sibling checks
      break;
  }

  if (auto check = siblings.mux()) {
    mpeg_m_settings mux;
    std::memcpy(&mux, reinterpret_cast<const uint8_t*>(settings) + offsetof(mpeg_all_settings, mux), sizeof(mux));
    if (failed(check(lookup, &mux, flags, reinterpret_cast<void*>(static_cast<intptr_t>(reserved))), &result, flags))
      return result;
  }

  const int32_t cross = cross_check_all(settings, print, flags);
  return result != 0 ? result : cross;
}

ZANDU_EXPORT int32_t mpegChkAllCrossCheck(resource_lookup lookup, const mpeg_all_settings* settings, uint32_t flags,
                                          int32_t) {
  const mpgcheck_printer print = mpgcheck_error_printer(lookup);
  if (!settings) {
    print("C006:Invalid mpeg_all_settings parameter");
    return MPGCHECK_NULL_BLOCK;
  }
  sibling_checkers();
  return cross_check_all(settings, print, flags);
}

// The older interface reads nothing: the checking entries are answered 2, the text and
// iteration entries 0.
namespace {

int32_t inert(int32_t answer) {
  sibling_checkers();  // the first call of any export binds the siblings
  return answer;
}

}  // namespace

ZANDU_EXPORT int32_t mpegCheckSettings(void) { return inert(MPGCHECK_NULL_BLOCK); }
ZANDU_EXPORT int32_t mpegCheckAllSettings(void) { return inert(MPGCHECK_NULL_BLOCK); }
ZANDU_EXPORT int32_t mpegCheckCrossCheck(void) { return inert(MPGCHECK_NULL_BLOCK); }
ZANDU_EXPORT int32_t mpegCheckAllCrossCheck(void) { return inert(MPGCHECK_NULL_BLOCK); }
ZANDU_EXPORT int32_t mpegCheckAllCrossCheckFirst(void) { return inert(MPGCHECK_NULL_BLOCK); }
ZANDU_EXPORT const char* mpegCheckGetLastErrString(void) {
  inert(0);
  return nullptr;
}
ZANDU_EXPORT int32_t mpegCheckAllCrossCheckNext(void) { return inert(0); }
