// Smart-render wrapper library zandusr_wrap: one MPEG-1/2 video encoder (zandumpgvout) and one
// secondary input of the MPEG file reader (zandumpegin) behind one object. Each output frame is
// either a rendered picture, encoded as usual, or the number of an unchanged frame of the
// attached MPEG source, whose coded picture is handed to the encoder to be copied (Init option
// MPEG_V_INIT_PASS_THROUGH) or coded again; where the references of a source frame are missing
// (after a jump, after rendered frames, at a broken frame) the wrapper encodes decoded source
// pictures until the next source I picture, which starts a closed GOP.
//
// Calling order: srWrapperVideoNew, srWrapperVideoInit, srWrapperInputAttach (optional), frame
// calls from one thread, srWrapperDone, srWrapperFree. Results: 0 success, 2 the wrapper's own
// errors (message printed), 4 a source frame beyond the source's end, anything else the
// encoder's answer as it stands. Messages begin with "SRWrapper::<operation>() -> ".
#pragma once

#include <cstdint>

#include "mpegin.h"
#include "mpegvout.h"
#include "mpgaout.h"

// The wrapper object made by srWrapperVideoNew; opaque to callers.
typedef struct srwrapper_tt srwrapper_tt;

// Bits of the match word of srWrapperInputCheck and srWrapperInputAttach. Every video bit from
// SR_MATCH_NO_VIDEO to SR_MATCH_FRAME_RATE comes with SR_MATCH_VIDEO_FAILED, every audio bit
// from SR_MATCH_NO_AUDIO up with SR_MATCH_AUDIO_FAILED.
enum sr_match_bits : uint32_t {
  SR_MATCH_VIDEO_SMART = 0x10,            // video smart rendering possible (the bit rate may differ)
  SR_MATCH_AUDIO_SMART = 0x20,            // audio smart rendering possible
  SR_MATCH_BIT_RATE = 0x10140,            // every video comparison matched but the bit rate differs
  SR_MATCH_VIDEO_FAILED = 0x100,
  SR_MATCH_NO_VIDEO = 0x200,              // no video settings given
  SR_MATCH_WIDTH = 0x400,
  SR_MATCH_HEIGHT = 0x800,
  SR_MATCH_P_DISTANCE = 0x1000,
  SR_MATCH_I_DISTANCE = 0x2000,
  SR_MATCH_MPEG_KIND = 0x4000,            // MPEG-1 against MPEG-2
  SR_MATCH_RATE_KIND = 0x8000,            // constant against variable bit rate
  SR_MATCH_STRUCTURE = 0x20000,           // progressive frames, or the field order
  SR_MATCH_FRAME_RATE = 0x40000,
  SR_MATCH_AUDIO_FAILED = 0x100000,
  SR_MATCH_NO_AUDIO = 0x200000,           // no audio settings given
  SR_MATCH_LAYER = 0x400000,
  SR_MATCH_SAMPLE_RATE = 0x800000,
  SR_MATCH_AUDIO_BIT_RATE = 0x1000000,
  SR_MATCH_CRC = 0x2000000,
  SR_MATCH_AUDIO_MODE = 0x4000000,
};

// ---- object -----------------------------------------------------------------------------
// Makes the wrapper and its encoder (mpegOutVideoNew with the lookup, the settings and the four
// further words). Without a lookup the wrapper's default services serve both: the C run-time
// allocator, printers writing to the debugger output. The lookup must answer "malloc", "free",
// "err_printf" and "inf_printf". Null for a null record, no memory, or settings the encoder's
// checker refuses (it printed why).
ZANDU_EXPORT srwrapper_tt* srWrapperVideoNew(resource_lookup lookup, mpeg_v_settings* settings, int32_t reserved,
                                             int32_t cpu_level, int32_t reserved2, int32_t reserved3);
ZANDU_EXPORT srwrapper_tt* srWrapperNew(resource_lookup lookup, mpeg_v_settings* settings, int32_t reserved,
                                        int32_t cpu_level, int32_t reserved2, int32_t reserved3);
// Starts an output: closes an attached source, drops held frames, and initialises the encoder
// (its result is returned; the wrapper counts as initialised whatever it answers). Option
// MPEG_V_INIT_PASS_THROUGH allows copying coded source frames.
ZANDU_EXPORT int32_t srWrapperVideoInit(srwrapper_tt* wrapper, bufstream* output, uint32_t options,
                                        void** option_list);
ZANDU_EXPORT int32_t srWrapperInit(srwrapper_tt* wrapper, bufstream* output, uint32_t options);
// Finishes the stream (held source frames are encoded first unless aborting) and closes an
// attached source. 0 for a null wrapper.
ZANDU_EXPORT int32_t srWrapperDone(srwrapper_tt* wrapper, int32_t abort);
// Releases the encoder, the hold buffers and the wrapper; an attached source is closed first.
ZANDU_EXPORT void srWrapperFree(srwrapper_tt* wrapper);
// The encoder's maximum bit rate; 2 for an unusable wrapper.
ZANDU_EXPORT uint32_t srWrapperVideoGetMaxBitrate(srwrapper_tt* wrapper);
ZANDU_EXPORT uint32_t srWrapperGetMaxBitrate(srwrapper_tt* wrapper);

// ---- frames -----------------------------------------------------------------------------
// One output frame: with `rendered` non-zero the picture arguments (those of
// mpegOutVideoPutFrame), else frame `source_frame` of the attached source.
ZANDU_EXPORT int32_t srWrapperVideoPutFrame(srwrapper_tt* wrapper, int32_t source_frame, int32_t rendered,
                                            uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                                            uint32_t fourcc, uint32_t flags, void** option_list);
ZANDU_EXPORT int32_t srWrapperPutFrame(srwrapper_tt* wrapper, int32_t source_frame, int32_t rendered,
                                       uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                                       uint32_t fourcc, uint32_t flags);
// A BGR4 picture of the settings' size, four bytes per pixel of the width rounded up to 16 a
// row (as mpegOutVideoPut reads it).
ZANDU_EXPORT int32_t srWrapperVideoPut(srwrapper_tt* wrapper, int32_t source_frame, int32_t rendered,
                                       uint8_t* pixels);
ZANDU_EXPORT int32_t srWrapperPut(srwrapper_tt* wrapper, int32_t source_frame, int32_t rendered, uint8_t* pixels);
// The picture and flags from the descriptor; its release function is called once, after the
// frame, on every road.
ZANDU_EXPORT int32_t srWrapperVideoPutFrameV(srwrapper_tt* wrapper, int32_t source_frame, int32_t rendered,
                                             video_frame_descriptor* frame);
ZANDU_EXPORT int32_t srWrapperPutFrameV(srwrapper_tt* wrapper, int32_t source_frame, int32_t rendered,
                                        video_frame_descriptor* frame);

// ---- sources ----------------------------------------------------------------------------
// Compares a source (the record of a reader that opened it) with output settings: the match
// word (sr_match_bits), or 2 when both settings or the source are missing.
ZANDU_EXPORT int32_t srWrapperInputCheck(const mpeg_v_settings* video, const mpeg_a_settings* audio,
                                         const mpegInInfo* source, int32_t sample_rate);
// Detaches any previous source, checks `source` against the wrapper's settings and, when video
// smart rendering is possible, opens it as the wrapper's secondary input on frame 0. The match
// word, or 2 on an error.
ZANDU_EXPORT int32_t srWrapperInputAttach(srwrapper_tt* wrapper, mpegInInfo* source);
// As attach; 0 when video smart rendering is possible.
ZANDU_EXPORT int32_t srWrapperInputOpen(srwrapper_tt* wrapper, mpegInInfo* source);
// Encodes held source frames, closes the source; the state word (1 when initialised), or 2.
ZANDU_EXPORT int32_t srWrapperInputDetach(srwrapper_tt* wrapper);
ZANDU_EXPORT int32_t srWrapperInputClose(srwrapper_tt* wrapper);

// ---- settings: the encoder's functions, with a message for a null record -----------------
ZANDU_EXPORT const char* srWrapperVideoDefaults(mpeg_v_settings* settings, int32_t preset, int32_t pal);
ZANDU_EXPORT const char* srWrapperDefaults(mpeg_v_settings* settings, int32_t preset, int32_t pal);
ZANDU_EXPORT int32_t srWrapperVideoChkSettings(resource_lookup lookup, const mpeg_v_settings* settings,
                                               uint32_t options, int32_t reserved);
ZANDU_EXPORT int32_t srWrapperVideoCheckSettings(const mpeg_v_settings* settings);
ZANDU_EXPORT int32_t srWrapperCheckSettings(const mpeg_v_settings* settings);
ZANDU_EXPORT int32_t srWrapperVideoCheckNext(const mpeg_v_settings* settings);
ZANDU_EXPORT int32_t srWrapperVideoCheckFirst(resource_lookup lookup, const mpeg_v_settings* settings);
ZANDU_EXPORT void srWrapperVideoPerformance(mpeg_v_settings* settings, int32_t mode, int32_t level);
ZANDU_EXPORT void srWrapperPerformance(mpeg_v_settings* settings, int32_t mode, int32_t level);
// Always an empty text.
ZANDU_EXPORT const char* srWrapperVideoGetLastErrString(void);
ZANDU_EXPORT const char* srWrapperGetLastErrString(void);

// ---- audio: settings forwarded to the audio encoder; no audio encoder is wrapped ----------
ZANDU_EXPORT const char* srWrapperAudioDefaults(mpeg_a_settings* settings, int32_t type);
ZANDU_EXPORT int32_t srWrapperAudioChkSettings(resource_lookup lookup, const mpeg_a_settings* settings, int32_t type,
                                               int32_t sample_rate, uint32_t flags, int32_t reserved);
ZANDU_EXPORT void* srWrapperAudioNew(void* a, ...);       // null
ZANDU_EXPORT int32_t srWrapperAudioInit(void* a, ...);    // 2
ZANDU_EXPORT int32_t srWrapperAudioPutBytes(void* a, ...);  // 2
