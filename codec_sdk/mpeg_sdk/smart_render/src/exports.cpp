// The exports of zandusr_wrap: the wrapper's operations over the linked encoder, audio encoder
// and reader libraries.
#include "sr_wrapper.h"
#include "srwrap.h"

namespace {

// Entries are matched to the fields of sr_calls by position, so a new call must go in at the same
// place in both. Leaving one off the end would still compile and leave the last pointers null.
// Each wrapper keeps a pointer to this table rather than a copy, so the table needs the static
// lifetime it has here.
const sr_calls kLinked = {
    mpegOutVideoNew,       mpegOutVideoInit,         mpegOutVideoPutFrame, mpegOutVideoPutFrameV,
    mpegOutVideoPut,       mpegOutVideoDone,         mpegOutVideoFree,     mpegOutVideoGetMaxBitrate,
    mpegOutVideoDefaults,  mpegOutVideoChkSettings,  mpegOutVideoPerformance,
    mpegOutAudioDefaults,  mpegOutAudioChkSettings,
    mpegInOpenSecondary,   mpegInSeekFrame,          mpegInCloseSecondary, mpegInGetLastErrString,
};

// The text is a literal with static lifetime: the caller must not free it, and it stays valid
// after the wrapper is freed.
const char* empty_text() { return ""; }
int32_t no_audio_encoder() { return SR_FAILED; }

}  // namespace

// The arguments reach the encoder's video_new in the same order, so reserved2 lands in the
// parameter that sr_calls names frame_offset. A null lookup selects the default services, while
// null settings or an encoder that refuses them gives a null wrapper.
ZANDU_EXPORT srwrapper_tt* srWrapperVideoNew(resource_lookup lookup, mpeg_v_settings* settings, int32_t reserved,
                                             int32_t cpu_level, int32_t reserved2, int32_t reserved3) {
  return sr_video_new(&kLinked, lookup, settings, reserved, cpu_level, reserved2, reserved3);
}
ZANDU_EXPORT srwrapper_tt* srWrapperNew(resource_lookup lookup, mpeg_v_settings* settings, int32_t reserved,
                                        int32_t cpu_level, int32_t reserved2, int32_t reserved3) {
  return sr_video_new(&kLinked, lookup, settings, reserved, cpu_level, reserved2, reserved3);
}
// Init must come before the first frame, because the frame entries refuse a wrapper without
// SR_STATE_INITIALISED. It also closes an attached source and clears video_smart, so a source has
// to be attached after Init, and again after each further Init.
ZANDU_EXPORT int32_t srWrapperVideoInit(srwrapper_tt* wrapper, bufstream* output, uint32_t options,
                                        void** option_list) {
  return sr_video_init(wrapper, output, options, option_list);
}
ZANDU_EXPORT int32_t srWrapperInit(srwrapper_tt* wrapper, bufstream* output, uint32_t options) {
  return sr_video_init(wrapper, output, options, nullptr);
}
// With abort zero, held B frames are decoded and encoded before the encoder finishes; with abort
// nonzero they are dropped. The wrapper itself survives and still has to go to srWrapperFree.
ZANDU_EXPORT int32_t srWrapperDone(srwrapper_tt* wrapper, int32_t abort) { return sr_done(wrapper, abort); }
// Free does not flush held B frames or finish the encoder, so a caller who wants a complete stream
// calls Done first.
ZANDU_EXPORT void srWrapperFree(srwrapper_tt* wrapper) { sr_free(wrapper); }
// A null wrapper yields SR_FAILED converted to unsigned, so compare with that value before using
// the result as a rate.
ZANDU_EXPORT uint32_t srWrapperVideoGetMaxBitrate(srwrapper_tt* wrapper) { return sr_get_max_bitrate(wrapper); }
ZANDU_EXPORT uint32_t srWrapperGetMaxBitrate(srwrapper_tt* wrapper) { return sr_get_max_bitrate(wrapper); }

ZANDU_EXPORT int32_t srWrapperVideoPutFrame(srwrapper_tt* wrapper, int32_t source_frame, int32_t rendered,
                                            uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                                            uint32_t fourcc, uint32_t flags, void** option_list) {
  return sr_put_frame(wrapper, source_frame, rendered, pixels, stride, width, height, fourcc, flags, option_list);
}
ZANDU_EXPORT int32_t srWrapperPutFrame(srwrapper_tt* wrapper, int32_t source_frame, int32_t rendered,
                                       uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                                       uint32_t fourcc, uint32_t flags) {
  return sr_put_frame(wrapper, source_frame, rendered, pixels, stride, width, height, fourcc, flags, nullptr);
}
// No geometry is passed, so it is taken from the settings copied at creation, with rows of four
// bytes per pixel and the width rounded up to 16. For a width of 1918, pixels must hold rows of 4
// * 1920 = 7680 bytes.
ZANDU_EXPORT int32_t srWrapperVideoPut(srwrapper_tt* wrapper, int32_t source_frame, int32_t rendered,
                                       uint8_t* pixels) {
  return sr_put(wrapper, source_frame, rendered, pixels);
}
ZANDU_EXPORT int32_t srWrapperPut(srwrapper_tt* wrapper, int32_t source_frame, int32_t rendered, uint8_t* pixels) {
  return sr_put(wrapper, source_frame, rendered, pixels);
}
// The descriptor is given up by this call even when it fails: its release callback runs here
// unless the descriptor itself went to the encoder. The caller must therefore not release it again
// after an error.
ZANDU_EXPORT int32_t srWrapperVideoPutFrameV(srwrapper_tt* wrapper, int32_t source_frame, int32_t rendered,
                                             video_frame_descriptor* frame) {
  return sr_put_frame_v(wrapper, source_frame, rendered, frame);
}
ZANDU_EXPORT int32_t srWrapperPutFrameV(srwrapper_tt* wrapper, int32_t source_frame, int32_t rendered,
                                        video_frame_descriptor* frame) {
  return sr_put_frame_v(wrapper, source_frame, rendered, frame);
}

// This takes settings and not a wrapper, so it can be asked before one is created.
ZANDU_EXPORT int32_t srWrapperInputCheck(const mpeg_v_settings* video, const mpeg_a_settings* audio,
                                         const mpegInInfo* source, int32_t sample_rate) {
  return sr_input_check(video, audio, source, sample_rate);
}
ZANDU_EXPORT int32_t srWrapperInputAttach(srwrapper_tt* wrapper, mpegInInfo* source) {
  return sr_input_attach(wrapper, source);
}
ZANDU_EXPORT int32_t srWrapperInputOpen(srwrapper_tt* wrapper, mpegInInfo* source) {
  return sr_input_open(wrapper, source);
}
ZANDU_EXPORT int32_t srWrapperInputDetach(srwrapper_tt* wrapper) { return sr_input_detach(wrapper); }
// Close makes the same call as Detach, so either name ends a source taken by Attach or by Open.
ZANDU_EXPORT int32_t srWrapperInputClose(srwrapper_tt* wrapper) { return sr_input_detach(wrapper); }

ZANDU_EXPORT const char* srWrapperVideoDefaults(mpeg_v_settings* settings, int32_t preset, int32_t pal) {
  return sr_video_defaults(&kLinked, settings, preset, pal);
}
ZANDU_EXPORT const char* srWrapperDefaults(mpeg_v_settings* settings, int32_t preset, int32_t pal) {
  return sr_video_defaults(&kLinked, settings, preset, pal);
}
ZANDU_EXPORT int32_t srWrapperVideoChkSettings(resource_lookup lookup, const mpeg_v_settings* settings,
                                               uint32_t options, int32_t reserved) {
  return sr_video_chk_settings(&kLinked, "VideoChkSettings", lookup, settings, options, reserved);
}
// The null lookup is handed to the encoder's checker as it is; only creation replaces null with
// the default services.
ZANDU_EXPORT int32_t srWrapperVideoCheckSettings(const mpeg_v_settings* settings) {
  return sr_video_chk_settings(&kLinked, "VideoCheckSettings", nullptr, settings, 0, 0);
}
// The diagnostic for null settings names VideoCheckSettings here too, so the message does not tell
// which of the two exports was called.
ZANDU_EXPORT int32_t srWrapperCheckSettings(const mpeg_v_settings* settings) {
  return sr_video_chk_settings(&kLinked, "VideoCheckSettings", nullptr, settings, 0, 0);
}
// Only the name in the diagnostic sets this apart from srWrapperVideoCheckSettings; the check
// itself is the same.
ZANDU_EXPORT int32_t srWrapperVideoCheckNext(const mpeg_v_settings* settings) {
  return sr_video_chk_settings(&kLinked, "VideoCheckNext", nullptr, settings, 0, 0);
}
ZANDU_EXPORT int32_t srWrapperVideoCheckFirst(resource_lookup lookup, const mpeg_v_settings* settings) {
  return sr_video_chk_settings(&kLinked, "VideoCheckFirst", lookup, settings, 0, 0);
}
// There is no result, so null settings show up only as a line in the debug output.
ZANDU_EXPORT void srWrapperVideoPerformance(mpeg_v_settings* settings, int32_t mode, int32_t level) {
  sr_video_performance(&kLinked, settings, mode, level);
}
ZANDU_EXPORT void srWrapperPerformance(mpeg_v_settings* settings, int32_t mode, int32_t level) {
  sr_video_performance(&kLinked, settings, mode, level);
}
// No wrapper is taken and no failure changes the answer; the reasons for failures go to the host's
// err_printf.
ZANDU_EXPORT const char* srWrapperVideoGetLastErrString(void) { return empty_text(); }
ZANDU_EXPORT const char* srWrapperGetLastErrString(void) { return empty_text(); }

ZANDU_EXPORT const char* srWrapperAudioDefaults(mpeg_a_settings* settings, int32_t type) {
  return sr_audio_defaults(&kLinked, settings, type);
}
ZANDU_EXPORT int32_t srWrapperAudioChkSettings(resource_lookup lookup, const mpeg_a_settings* settings, int32_t type,
                                               int32_t sample_rate, uint32_t flags, int32_t reserved) {
  return sr_audio_chk_settings(&kLinked, lookup, settings, type, sample_rate, flags, reserved);
}
// The arguments are never read. The null result means there is no handle to release, and the two
// calls below fail whatever they are given.
ZANDU_EXPORT void* srWrapperAudioNew(void*, ...) { return nullptr; }
ZANDU_EXPORT int32_t srWrapperAudioInit(void*, ...) { return no_audio_encoder(); }
ZANDU_EXPORT int32_t srWrapperAudioPutBytes(void*, ...) { return no_audio_encoder(); }
