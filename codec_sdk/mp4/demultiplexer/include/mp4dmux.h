// MP4 demultiplexer library (zandump4dmux): opens one MP4, 3GP, QuickTime-structured or
// Motion JPEG 2000 file (or a caller's byte source), describes its video and sound tracks,
// and delivers their samples in file order to output bufstreams, through up to 64 parsers
// that each stand at their own place of the file. Push mode: mp4DemuxPush copies each sample
// into its output and announces it with auxinfo 0xD1000 (a demux_packet_info). Pull mode:
// the consumer calls the output's auxinfo with 0xD1000 and receives a pointer to the next
// sample (in pieces of at most 65,537 bytes).
//
// Results: 0 success, 1 failure unless noted; failures print one sentence through the
// caller's "err_printf_ex". Times handed out are 27 MHz ticks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "bufstream.h"
#include "demux_packet.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mp4dmux mp4dmux;

// Services looked up by name at creation, each receiving the context first:
//   "malloc_ex" void* (*)(void* ctx, size_t size)       default: malloc
//   "free_ex"   void  (*)(void* ctx, void* ptr)         default: free
//   "err_printf_ex", "wrn_printf_ex", "inf_printf_ex"  void (*)(void* ctx, const char* fmt, ...)
typedef void* (*mp4dmux_resource_lookup)(void* context, const char* name);
typedef void* (*mp4dmux_malloc_ex)(void* context, size_t size);
typedef void (*mp4dmux_free_ex)(void* context, void* ptr);
typedef void (*mp4dmux_printf_ex)(void* context, const char* format, ...);

// File handles of the caller's file callbacks; -1 is failure.
typedef intptr_t mp4dmux_handle;

// Creation record, copied whole. Function pointers at native width, in this order.
typedef struct mp4dmux_settings {
  uint32_t source_callbacks;  // non-zero: every parser reads the caller's source
  int32_t (*source_seek)(void* source_context, uint32_t position_low, uint32_t position_high);  // 0 ok
  int32_t (*source_read)(void* source_context, uint8_t* buffer, uint32_t count);  // bytes read
  void* source_context;
  uint32_t file_callbacks;    // non-zero (and no source): files are opened through the callbacks
  // The name as Open (const char*) or OpenW (const char16_t*) stored it.
  mp4dmux_handle (*file_open)(void* file_context, const void* name);
  uint32_t reserved0;
  int32_t (*file_seek)(void* file_context, mp4dmux_handle h, uint32_t position_low, uint32_t position_high);
  int32_t (*file_read)(void* file_context, mp4dmux_handle h, uint8_t* buffer, uint32_t count);
  void (*file_close)(void* file_context, mp4dmux_handle h);
  void* file_context;
  uint64_t file_size;         // size of the source or file in either callback mode
  uint8_t reserved[64];
} mp4dmux_settings;

#pragma pack(push, 1)
// Exact 96-byte layout.
typedef struct file_info_struct {
  int32_t stream_count;  // entries of the stream table, 0 .. 255
  double duration;       // seconds, longest described track
  int32_t file_type;     // always 7
  int64_t file_size;
  uint8_t reserved[72];
} file_info_struct;

// Stream type codes.
enum {
  MP4DMUX_MPEG4_VIDEO = 1, MP4DMUX_H263 = 2, MP4DMUX_AVC = 3, MP4DMUX_H264 = 4, MP4DMUX_AVD1 = 5,
  MP4DMUX_MJ2 = 6, MP4DMUX_MPEG2_VIDEO = 7,
  MP4DMUX_AAC = 33, MP4DMUX_AMR = 34, MP4DMUX_MPEG_AUDIO = 35, MP4DMUX_PCM_BE = 36
};

// Exact 80-byte layout.
typedef struct stream_info_struct {
  int32_t stream_type;
  uint32_t track_id;
  uint8_t reserved0[8];
  uint8_t bits_per_sample;  // PCM only
  int32_t sample_rate;      // PCM only
  uint8_t channels;         // PCM only
  int32_t frame_period;     // video: 27 MHz ticks per sample, low 32 bits
  int64_t sample_count;
  double duration;          // seconds
  uint8_t reserved1[38];
} stream_info_struct;
#pragma pack(pop)

// 76 bytes; the first 73 are copied into the parser.
typedef struct mp4dmux_parser_settings {
  uint32_t buffer_size;        // file buffer bytes; 0: 1,048,576 (not used with a source)
  uint8_t pull_mode;
  uint8_t adts_headers;        // a 7-byte ADTS header before each AAC sample
  uint8_t annexb_output;       // AVC with start codes, parameter sets before sync samples
  uint8_t use_field_rate;
  uint8_t detect_frame_types;  // classify video samples while indexing
  uint8_t reserved[63];
  uint8_t reserved72;
  uint8_t reserved73[3];
} mp4dmux_parser_settings;

// The output stays the caller's; it must stay valid until its stream is removed or its parser
// freed (a pull-mode output then gets its own auxinfo slot and aux-context word back).
typedef struct mp4dmux_stream_settings {
  int32_t stream_number;  // 0 .. stream_count - 1 (and below 64)
  bufstream* output;
} mp4dmux_stream_settings;

// Exact 48-byte layout; times in 27 MHz ticks, -2 when the sample was not found.
typedef struct mp4dmux_seek_info {
  int32_t parser;               // in: 1 .. 64
  int32_t stream_number;        // in
  int64_t sample;               // in: presentation order, from 0
  int32_t start_display_index;  // out: where delivery restarts
  int32_t start_decode_index;
  int64_t start_time;
  int32_t display_index;        // out: the requested sample
  int32_t decode_index;
  int64_t time;
} mp4dmux_seek_info;

// auxinfo identifier of samples; the size passed is sizeof(demux_packet_info).
enum { MP4DMUX_AUX_SAMPLE = 0xD1000 };
// demux_packet_info flags: a big-endian PCM sample.
enum { MP4DMUX_SAMPLE_PCM_BE = 1 };

#define MP4DMUX_EXPORT __attribute__((visibility("default")))

MP4DMUX_EXPORT mp4dmux* mp4DemuxNew(mp4dmux_resource_lookup lookup, void* context, const mp4dmux_settings* settings);
MP4DMUX_EXPORT void mp4DemuxFree(mp4dmux* d);
MP4DMUX_EXPORT int32_t mp4DemuxOpen(mp4dmux* d, uint32_t reserved, const char* name);
MP4DMUX_EXPORT int32_t mp4DemuxOpenW(mp4dmux* d, uint32_t reserved, const char16_t* name);
MP4DMUX_EXPORT void mp4DemuxClose(mp4dmux* d);
MP4DMUX_EXPORT int32_t mp4DemuxGetFileInfo(mp4dmux* d, file_info_struct* info);
MP4DMUX_EXPORT int32_t mp4DemuxGetStreamInfo(mp4dmux* d, stream_info_struct* info, int32_t stream);
// Parser number 1 .. 64, or 0 on failure.
MP4DMUX_EXPORT int32_t mp4DemuxNewParser(mp4dmux* d, const mp4dmux_parser_settings* settings);
MP4DMUX_EXPORT void mp4DemuxFreeParser(mp4dmux* d, int32_t parser);
MP4DMUX_EXPORT int32_t mp4DemuxAddStream(mp4dmux* d, int32_t parser, const mp4dmux_stream_settings* settings);
MP4DMUX_EXPORT int32_t mp4DemuxRemoveStream(mp4dmux* d, int32_t parser, const mp4dmux_stream_settings* settings);
// 0, 1 failure, 2 when the parser is at its end after the seek.
MP4DMUX_EXPORT int32_t mp4DemuxSeek(mp4dmux* d, mp4dmux_seek_info* info);
// Bytes consumed, 0 at the end, -1 on error.
MP4DMUX_EXPORT int32_t mp4DemuxPush(mp4dmux* d, int32_t parser);
MP4DMUX_EXPORT int32_t mp4DemuxWakeParser(mp4dmux* d, int32_t parser);
MP4DMUX_EXPORT int32_t mp4DemuxSleepParser(mp4dmux* d, int32_t parser);
MP4DMUX_EXPORT int32_t mp4DemuxUpdateFilesize(mp4dmux* d, int32_t parser, uint32_t size_low, uint32_t size_high);
MP4DMUX_EXPORT int32_t mp4DemuxSetFirstSplitRead(mp4dmux* d, int32_t parser, void* value);

#ifdef __cplusplus
}

static_assert(sizeof(file_info_struct) == 96 && offsetof(file_info_struct, file_size) == 16, "file info layout");
static_assert(sizeof(stream_info_struct) == 80 && offsetof(stream_info_struct, frame_period) == 22 &&
                  offsetof(stream_info_struct, sample_count) == 26 && offsetof(stream_info_struct, duration) == 34,
              "stream info layout");
static_assert(sizeof(mp4dmux_parser_settings) == 76 && offsetof(mp4dmux_parser_settings, reserved72) == 72,
              "parser settings layout");
static_assert(sizeof(mp4dmux_seek_info) == 48 && offsetof(mp4dmux_seek_info, time) == 40, "seek info layout");
#endif
