// MPEG demultiplexer library (zandumpgdmux): opens MPEG-1 system streams, MPEG-2 program
// streams, transport streams (188- and 192-byte packets), PVA streams, elementary streams,
// DVD title sets (through their IFO file) and QPL file lists; describes their programs and
// streams; delivers the payload of chosen streams into output bufstreams, pushed (copied into
// the output and announced with auxinfo 0xD1000) or pulled (the consumer calls the output's
// auxinfo with 0xD1000 and receives a pointer into the parser's buffer). Stream mode parses
// bytes a producer writes into an input bufstream. Transport streams can be indexed.
//
// Results: 0 success, 1 failure (exceptions are noted per function); every failure prints one
// sentence through the caller's "err_printf_ex". Time stamps are 27 MHz ticks (90 kHz x 300),
// -1 for none.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "bufstream.h"
#include "demux_packet.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mpgdmux mpgdmux;

// Services the caller offers, looked up by name at creation; each receives the context first.
//   "malloc_ex"     void* (*)(void* ctx, size_t size)
//   "free_ex"       void  (*)(void* ctx, void* ptr)
//   "err_printf_ex", "wrn_printf_ex", "inf_printf_ex"   void (*)(void* ctx, const char* fmt, ...)
//   "prg_printf_ex" int   (*)(void* ctx, int percent, const char* fmt, ...)  non-zero cancels
typedef void* (*mpgdmux_resource_lookup_ex)(void* context, const char* name);
typedef void* (*mpgdmux_malloc_ex)(void* context, size_t size);
typedef void (*mpgdmux_free_ex)(void* context, void* ptr);
typedef void (*mpgdmux_printf_ex)(void* context, const char* format, ...);
typedef int (*mpgdmux_prg_printf_ex)(void* context, int percent, const char* format, ...);

// File handles of the caller's file callbacks; -1 is "no file".
typedef intptr_t mpgdmux_handle;

typedef struct mpgdmux_settings {
  int32_t use_vts_menu;        // VTS IFO: open the VTS menu domain instead of the titles
  int32_t title_number;        // DVD title, 1-based
  int32_t menu_language_unit;  // language unit of a menu PGC table
  int32_t angle_number;        // DVD angle, 1-based
  int32_t probe_size_mb;       // bytes examined by discovery, in MiB; 0 or less: default
  int32_t discovery_stop_mask; // 1 video, 2 audio, 3 both, 4 sub-picture, 7 all three
  int32_t caller_reads;        // non-zero: all bytes come from read_cb/seek_cb
  int32_t (*seek_cb)(void* read_context, uint32_t offset_low, uint32_t offset_high);
  int32_t (*read_cb)(void* read_context, uint8_t* buffer, uint32_t count);
  void* read_context;
  int32_t caller_files;        // non-zero: named files are opened through the callbacks below
  mpgdmux_handle (*open_cb)(void* file_context, const char* name);
  mpgdmux_handle (*open_w_cb)(void* file_context, const char16_t* name);
  int32_t (*file_seek_cb)(void* file_context, mpgdmux_handle h, uint32_t offset_low, uint32_t offset_high);
  int32_t (*file_read_cb)(void* file_context, mpgdmux_handle h, uint8_t* buffer, uint32_t count);
  void (*close_cb)(void* file_context, mpgdmux_handle h);
  void* file_context;
  uint32_t known_file_size_low;  // input size with caller_reads or caller_files
  uint32_t known_file_size_high;
  uint32_t reserved[16];
} mpgdmux_settings;

// Plain numbers only: exact 108-byte layout.
typedef struct file_info_struct {
  uint32_t programs;
  uint32_t system_stream_type;  // 0 ES, 1 MPEG-1 system, 2 MPEG-2 program, 3 transport, 4 PVA
  uint32_t titles;
  uint32_t angles;
  uint32_t file_size_low;
  uint32_t file_size_high;
  uint32_t reserved6[5];
  uint32_t ts_packet_size;      // 188 or 192 for transport streams
  uint32_t flags;               // bit 0: AC-3 frames with a 16-byte prefix
  uint32_t reserved13[14];
} file_info_struct;

typedef struct program_info_struct {
  uint32_t program_number;
  uint32_t pmt_pid;
  uint32_t pcr_pid;
  uint32_t streams;
  uint8_t section_syntax;
  uint8_t private_indicator;
  uint32_t descriptor_length;
  uint8_t* descriptors;         // owned by the demultiplexer, valid until Close
  uint8_t reserved[64];
} program_info_struct;

// Stream kinds.
enum {
  MPGDMUX_KIND_OTHER = 0, MPGDMUX_KIND_VIDEO = 1, MPGDMUX_KIND_MPEG_AUDIO = 2, MPGDMUX_KIND_AC3 = 3,
  MPGDMUX_KIND_LPCM = 4, MPGDMUX_KIND_AES3 = 5, MPGDMUX_KIND_DTS = 6, MPGDMUX_KIND_SDDS = 7,
  MPGDMUX_KIND_SUBPICTURE = 8, MPGDMUX_KIND_HDMV_AUDIO = 9, MPGDMUX_KIND_DVD_PCI = 10,
  MPGDMUX_KIND_DVD_DSI = 11, MPGDMUX_KIND_EAC3 = 12
};

typedef struct stream_info_struct {
  uint32_t stream_type;
  uint32_t kind;
  uint32_t pid;
  uint8_t stream_id;
  uint8_t sub_stream_id;
  uint32_t descriptor_length;
  uint8_t* descriptors;         // owned by the demultiplexer
  uint8_t pes_scrambling;
  uint8_t ts_scrambling;
  uint8_t reserved[62];
} stream_info_struct;

typedef struct mpgdmux_parser_settings {
  uint32_t buffer_size;  // 0: 262,144 for IFO input, 1,048,576 otherwise
  void (*pci_cb)(void* nav_context, const uint8_t* bytes, uint32_t size);  // 979 bytes
  void (*dsi_cb)(void* nav_context, const uint8_t* bytes, uint32_t size);  // 1017 bytes
  void* nav_context;
  uint32_t reserved[16];
} mpgdmux_parser_settings;

typedef struct mpgdmux_stream_settings {
  uint32_t program;
  uint32_t stream;
  bufstream* output;
} mpgdmux_stream_settings;

typedef struct mpgdmux_sm_init_settings {
  int32_t system_stream_type;  // 0 to 4; negative: detect from the first 8 bytes
  bufstream* input;            // read end of the input
  uint32_t reserved[17];
} mpgdmux_sm_init_settings;

typedef struct mpgdmux_sm_stream_settings {
  uint32_t pid;                // 0 none
  uint32_t stream_id;          // 0 none
  uint32_t sub_stream_id;
  bufstream* output;           // push-mode output
} mpgdmux_sm_stream_settings;

// auxinfo identifier of payload pieces; the size passed is sizeof(demux_packet_info).
enum { MPGDMUX_AUX_PACKET = 0xD1000 };

enum { DEMUX_PACKET_HEADER_BYTES = 1, DEMUX_PACKET_LPCM_HEADER = 2 };


// Exact 28-byte layout.
#pragma pack(push, 1)
typedef struct mpgdmux_index_entry {
  int64_t position;            // sync byte of the transport packet that starts the PES
  int64_t pts;                 // x 300 plus offsets; -1 none
  int64_t dts;
  uint8_t picture_type;        // 1 I, 2 P, 3 B; 0 not analysed
  uint16_t order;              // temporal_reference or POC; 0xFFFF not analysed
  uint8_t flags;               // bit 0 sequence header/SPS, bit 1 GOP, bit 2 I or IDR
} mpgdmux_index_entry;
#pragma pack(pop)

#define MPGDMUX_EXPORT __attribute__((visibility("default")))

MPGDMUX_EXPORT mpgdmux* mpegDemuxNew(mpgdmux_resource_lookup_ex lookup, void* context, const mpgdmux_settings* settings);
MPGDMUX_EXPORT int32_t mpegDemuxOpen(mpgdmux* d, uint32_t reserved, const char* name);
MPGDMUX_EXPORT int32_t mpegDemuxOpenW(mpgdmux* d, uint32_t reserved, const char16_t* name);
MPGDMUX_EXPORT void mpegDemuxClose(mpgdmux* d);
MPGDMUX_EXPORT int32_t mpegDemuxGetFileInfo(mpgdmux* d, file_info_struct* info);
MPGDMUX_EXPORT int32_t mpegDemuxGetProgramInfo(mpgdmux* d, program_info_struct* info, int32_t program);
MPGDMUX_EXPORT int32_t mpegDemuxGetStreamInfo(mpgdmux* d, stream_info_struct* info, int32_t program, int32_t stream);
// Parser number 1 to 64, or 0 on failure.
MPGDMUX_EXPORT int32_t mpegDemuxNewParser(mpgdmux* d, const mpgdmux_parser_settings* settings);
MPGDMUX_EXPORT void mpegDemuxFreeParser(mpgdmux* d, int32_t parser);
MPGDMUX_EXPORT int32_t mpegDemuxAddStream(mpgdmux* d, int32_t parser, const mpgdmux_stream_settings* settings);
MPGDMUX_EXPORT int32_t mpegDemuxRemoveStream(mpgdmux* d, int32_t parser, const mpgdmux_stream_settings* settings);
// 0, 1 failure, 2 at the end of the data.
MPGDMUX_EXPORT int32_t mpegDemuxSeek(mpgdmux* d, int32_t parser, uint32_t position_low, uint32_t position_high);
// Input bytes consumed (> 0), 0 at the end, -1 failed or nothing consumed (1 for interface errors).
MPGDMUX_EXPORT int32_t mpegDemuxPush(mpgdmux* d, int32_t parser);
MPGDMUX_EXPORT int32_t mpegDemuxWakeParser(mpgdmux* d, int32_t parser);
MPGDMUX_EXPORT int32_t mpegDemuxSleepParser(mpgdmux* d, int32_t parser);
MPGDMUX_EXPORT int32_t mpegDemuxUpdateFilesize(mpgdmux* d, int32_t parser, uint32_t size_low, uint32_t size_high);
MPGDMUX_EXPORT int32_t mpegDemuxSetFirstSplitRead(mpgdmux* d, int32_t parser, void* value);
MPGDMUX_EXPORT int32_t mpegDemuxStreamModeInit(mpgdmux* d, const mpgdmux_sm_init_settings* settings);
MPGDMUX_EXPORT int32_t mpegDemuxStreamModeAddStream(mpgdmux* d, const mpgdmux_sm_stream_settings* settings);
MPGDMUX_EXPORT int32_t mpegDemuxStreamModeDone(mpgdmux* d, int32_t abort);
MPGDMUX_EXPORT int32_t mpegDemuxCreateIndex(mpgdmux* d, int32_t mode);
MPGDMUX_EXPORT uint32_t mpegDemuxGetIndexCount(mpgdmux* d, int32_t program, int32_t stream);
MPGDMUX_EXPORT int32_t mpegDemuxGetIndexEntry(mpgdmux* d, int32_t program, int32_t stream, mpgdmux_index_entry* entry,
                                              uint32_t number);
MPGDMUX_EXPORT int32_t mpegDemuxFreeIndex(mpgdmux* d);
MPGDMUX_EXPORT void mpegDemuxFree(mpgdmux* d);

#ifdef __cplusplus
}
static_assert(sizeof(file_info_struct) == 108, "file_info_struct is 108 bytes");
static_assert(offsetof(file_info_struct, ts_packet_size) == 44, "ts_packet_size is word 11");
static_assert(sizeof(mpgdmux_index_entry) == 28, "mpgdmux_index_entry is 28 bytes");
static_assert(offsetof(mpgdmux_index_entry, order) == 25 && offsetof(mpgdmux_index_entry, flags) == 27,
              "index entry field offsets");
#endif
