// MP4 multiplexer library zandump4mux: H.264, MPEG-4 visual, H.263, MPEG-2 video, JPEG 2000,
// AAC, MPEG audio, AMR and 16-bit WAV elementary streams into MP4, 3GP, 3GPP-branded and Motion
// JPEG 2000 files, in file mode or pushed by producers (stream mode). The records callers fill and the exported
// functions.
//
// Output: ordinary bytes reach the output bufstream through copy_bytes; bytes that belong at a
// file position (the final media-data size, the movie box at the end of the file) arrive as
// auxinfo BS_AUX_PATCH (0xC0011) with a mux_patch and size sizeof(mux_patch). mp4MuxInitFile
// lays the seekable output layer over its own file writer, which applies the patches when the
// file is closed; a stream given to mp4MuxInitFileBS receives the patches itself and must
// write them at their positions (a stream that ignores them keeps the first media-data size
// and loses the movie box).
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#include "bufstream.h"
#include "resource_lookup.h"

#ifdef __cplusplus
extern "C" {
#endif

// File kinds (word 0).
enum { MP4MUX_FORMAT_MP4 = 0, MP4MUX_FORMAT_3GP = 1, MP4MUX_FORMAT_MJ2 = 2 };
// Player compatibility (word 1; read with MP4 files only).
enum {
  MP4MUX_COMPAT_NORMAL = 0,
  MP4MUX_COMPAT_PSP = 1,
  MP4MUX_COMPAT_IPOD = 2,
  MP4MUX_COMPAT_MPEG4_SYSTEMS = 3,
  MP4MUX_COMPAT_3GPP_BRANDED = 4
};
// Presets of mp4MuxDefaults.
enum { MP4MUX_PRESET_DEFAULT = 0, MP4MUX_PRESET_3GP = 1, MP4MUX_PRESET_PSP = 0x4000, MP4MUX_PRESET_IPOD = 0x5000 };

// The caller's settings: 27 words in field order, the text pointer at native width.
typedef struct mp4_m_settings {
  uint32_t format_type;           // 0 MP4, 1 3GP, 2 Motion JPEG 2000
  uint32_t stream_compatibility;  // 0 normal, 1 PSP, 2 iPod, 3 MPEG-4 systems, 4 3GPP-branded
  uint32_t interleave_length;     // video samples per chunk; 0 counts as 10
  const char* text;               // NUL-terminated title or NULL (at most 1023 characters kept)
  uint32_t parser_option;         // low byte: the access-unit parsers' option byte
  uint32_t reserved1[7];
  uint32_t kept_word;             // kept in the instance, read by nothing
  uint32_t reserved2[14];
} mp4_m_settings;

// One input sample: a block of bytes and, optionally, its start and stop in 27 MHz units.
typedef struct mux_sample {
  uint8_t* data;
  uint32_t size;
  int64_t* times;          // start, stop; read only when times_present is not 0
  uint32_t times_present;
} mux_sample;

// A stream described by its host (stream mode) or by the probe of its first sample.
typedef struct mux_stream_info {
  uint32_t stream_id;       // written by the track-id allocation
  uint32_t handler_type;    // 'vide' or 'soun'
  uint32_t codec;           // 'h264', 'avc ', 'aac ', 'mp3 ', 'amr ', ...
  uint32_t codec_word;      // AAC: 2 for an MPEG-4 ADTS header (ID 0), else 1
  double rate;              // video: frames per second; AMR: samples per second; AAC, MPEG audio: kHz
  double unit_duration;     // video: seconds per frame; AMR: 0.02; AAC, MPEG audio: 1 / rate
  uint32_t reserved0[2];
  const uint8_t* config;    // registration only: decoder configuration
  uint32_t config_size;
  uint32_t reserved1[4];
  uint32_t width;
  uint32_t height;
  uint16_t aspect_x;
  uint16_t aspect_y;
  uint16_t sample_bits;
  uint8_t profile;
  uint8_t level;
  uint8_t reserved2[17];
  uint8_t channels;
  uint8_t reserved3[14];
} mux_stream_info;

// The engine's settings: 270 words, derived from mp4_m_settings by mp4MuxNew.
typedef struct mp4mux_engine_settings {
  uint32_t format_type;
  uint32_t stream_compatibility;
  uint32_t interleave_length;
  char text[1024];
  uint32_t parser_option;
  uint32_t reserved[10];
} mp4mux_engine_settings;

// The facade's statistic (8192 bytes).
typedef struct mux_statistic {
  float timed_output;          // seconds of timed output (and the first sound stream's ticks)
  uint32_t zero0;
  uint64_t bytes_appended;     // bytes appended to the output so far
  uint64_t bytes_appended2;    // the same sum, counted a second time
  uint8_t streams;             // streams registered with the engine
  uint8_t video_streams;
  uint8_t audio_streams;
  uint8_t zero1[8192 - 27];
} mux_statistic;

// The first queued output sample as the facade describes it.
typedef struct mux_output_sample_info {
  uint32_t size;
  uint8_t* buffer;    // set by the caller before get_output_sample
  uint64_t position;  // 0: append; otherwise the absolute file offset of the bytes
  uint32_t spare[2];
} mux_output_sample_info;

#ifdef __cplusplus
static_assert(sizeof(mp4mux_engine_settings) == 1080, "mp4mux_engine_settings is 1080 bytes");
static_assert(offsetof(mp4mux_engine_settings, text) == 12, "the text is word 3");
static_assert(offsetof(mp4mux_engine_settings, parser_option) == 1036, "the parser option is word 259");
static_assert(sizeof(mux_statistic) == 8192, "mux_statistic is 8192 bytes");
static_assert(offsetof(mux_statistic, bytes_appended) == 8 && offsetof(mux_statistic, streams) == 24,
              "statistic layout");
static_assert(offsetof(mux_stream_info, rate) == 16 && offsetof(mux_stream_info, unit_duration) == 24,
              "stream description layout");
static_assert(offsetof(mux_stream_info, config) == 40, "the configuration pointer is at byte 40");
#endif

// Messages a stream-mode input's producer or host sends through the input's auxinfo. The
// producers' byte counts (first word of the record: the bytes just written for one unit):
enum { MP4MUX_AUX_VIDEO_BYTES = 0xF0001, MP4MUX_AUX_AUDIO_BYTES = 0xF0002, MP4MUX_AUX_VIDEO_INFO = 0x1B3 };
// The host's controls.
enum {
  MP4MUX_AUX_ADD_SAMPLE = 0xC0012,    // ptr: mux_sample
  MP4MUX_AUX_ADD_STREAM = 0xC0014,    // ptr: mux_stream_info, its first word receives the id
  MP4MUX_AUX_SET_SETTINGS = 0xC0015,  // ptr: mp4_m_settings
  MP4MUX_AUX_RESET = 0xC0016,
  MP4MUX_AUX_DROP_STREAM = 0xC0017,
  MP4MUX_AUX_SET_OUTPUT = 0xC0018,    // ptr: mp4mux_output_request
  MP4MUX_AUX_WRITE_HEADER = 0xC0019
};
// MP4MUX_AUX_SET_OUTPUT: the output must name its file (BS_AUX_FILE_NAME, as the file writer
// does); the seekable layer laid over it is stored through `layered`. The caller closes the
// output first and the layer after it, whose done writes the patches into the file.
typedef struct mp4mux_output_request {
  bufstream* output;
  bufstream** layered;
} mp4mux_output_request;
// Answers of the handler: 0, or -1 once the multiplexer has failed (for every message).

typedef struct mp4mux_instance mp4mux_instance;

// Fills the record from a preset (every other word zero); the preset's name, NULL for a NULL record.
const char* mp4MuxDefaults(mp4_m_settings* set, int32_t preset);
// 0 valid, 1 invalid (with M426, M427 or M428 to the lookup's err_printf).
int32_t mp4MuxChkSettings(resource_lookup lookup, const mp4_m_settings* set, uint32_t reserved1, uint32_t reserved2);
// NULL for a NULL or invalid record, or when the object cannot be made (M402, M403, M404).
mp4mux_instance* mp4MuxNew(resource_lookup lookup, const mp4_m_settings* set);
int32_t mp4MuxAddFile(mp4mux_instance* m, uint32_t reserved, const char* file_name);
int32_t mp4MuxAddFileBS(mp4mux_instance* m, uint32_t reserved, bufstream* input);
// Stream mode: the multiplexer's handler takes the stream's auxinfo slot (its own slot and
// aux_context are put back by mp4MuxDone). Every input is added before the first notification.
int32_t mp4MuxAddStream(mp4mux_instance* m, uint32_t reserved, bufstream* input);
int32_t mp4MuxInitFile(mp4mux_instance* m, uint32_t reserved, const char* file_name);
// 2 for a NULL stream.
int32_t mp4MuxInitFileBS(mp4mux_instance* m, uint32_t reserved, bufstream* output);
// Stream mode: the caller's stream becomes the output and receives the BS_AUX_PATCH patches
// itself, as with mp4MuxInitFileBS.
int32_t mp4MuxInitStream(mp4mux_instance* m, uint32_t reserved, bufstream* output);
// File mode: reads every input to its end and writes the file. 0 done, 1 failed or aborted.
int32_t mp4Mux(mp4mux_instance* m);
// Closes inputs and outputs (without the patches when aborting). 0, or 1 when an output write
// or the finishing failed (and for a NULL instance). After Done only mp4MuxFree is accepted.
int32_t mp4MuxDone(mp4mux_instance* m, int32_t abort);
void mp4MuxFree(mp4mux_instance* m);

#ifdef __cplusplus
}
#endif
