// MPEG multiplexer library zandumpgmux: MPEG-1 system, MPEG-2 program and transport streams
// (and MXF jobs handed to the MXF multiplexer library). The records callers fill and the
// exported functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bufstream.h"
#include "resource_lookup.h"

// The settings record: 27 signed 32-bit fields, no padding (108 bytes).
struct mpeg_m_settings {
  int32_t sectorDelay;          // pack (system clock) start delay, ms
  int32_t videoDelay;           // start delay of the video input, ms
  int32_t audioDelay;           // start delay of the first audio input, ms
  int32_t audio1Delay;          // start delay of the second audio input, ms
  int32_t sectorSize;           // pack size (program streams), 188 for transport streams
  int32_t packetsPerPack;
  int32_t audioBufferSize;      // KB, 0 = default
  int32_t audio1BufferSize;     // KB, 0 = default
  int32_t videoBufferSize;      // KB, 0 = default
  int32_t extraPadding;         // extra padding packets per second (transport)
  int32_t userMuxRateBPS;       // bits per second, 0 = none
  int32_t programStreamType;    // mux type
  int32_t muxPulldownFlag;      // 0..7
  int32_t padVCDAudio;
  int32_t alignSequenceHeaders;
  int32_t userMuxRate;          // 50 bytes per second, 0 = computed
  int32_t usePrivateStream2;
  int32_t frameTimestamps;      // 0 all, 1 I and P, 2 I only
  int32_t vbrMultiplex;
  int32_t writeProgramEndCode;
  int32_t muxSVCDScanOffsets;
  int32_t maxFileSize;          // 0..4096, units of 1,048,576 bytes
  int32_t MuxFeatureFlags;      // transport feature bits
  int32_t reserved;             // kept, never read
  int32_t resetClocks;
  int32_t writeEndCodes;
  int32_t setBrokenLink;
};
static_assert(sizeof(mpeg_m_settings) == 108, "mpeg_m_settings is 108 bytes");
static_assert(offsetof(mpeg_m_settings, programStreamType) == 44, "mux type is the twelfth word");
static_assert(offsetof(mpeg_m_settings, setBrokenLink) == 104, "setBrokenLink is the last word");

// Mux type numbers.
enum : int32_t {
  MPGMUX_TYPE_MPEG1 = 0,
  MPGMUX_TYPE_VCD = 1,
  MPGMUX_TYPE_MPEG2 = 2,
  MPGMUX_TYPE_SVCD = 3,
  MPGMUX_TYPE_DVD = 4,
  MPGMUX_TYPE_TS = 5,
  MPGMUX_TYPE_UNFILLED = 7,  // a record Defaults could not fill
  MPGMUX_TYPE_DVB = 8,
  MPGMUX_TYPE_MMV = 9,
  MPGMUX_TYPE_DVHS = 10,
  MPGMUX_TYPE_ATSC = 11,
  MPGMUX_TYPE_ATSCHI = 12,
  MPGMUX_TYPE_DVD_MPEG1 = 13,
  MPGMUX_TYPE_DVD_VR = 14,
  MPGMUX_TYPE_DVD_VR_MPEG1 = 15,
  MPGMUX_TYPE_HDV_HD1 = 18,
  MPGMUX_TYPE_HDV_HD2 = 19,
  MPGMUX_TYPE_CABLELABS = 24,
  MPGMUX_TYPE_MXF = 28,
  MPGMUX_TYPE_MXF_HD = 32,
  MPGMUX_TYPE_AVCHD = 38
};

// The per-input record of AddFile, AddFileBS and AddStream: 82 bytes, packed, little-endian.
// The multiplexer copies it at once and never writes the caller's record.
#pragma pack(push, 1)
struct stream_settings {
  uint8_t stream_id;        // PES stream id, 0 = chosen
  uint8_t sub_stream_id;    // private stream 1 sub-stream id, 0 = chosen
  int32_t pid;              // transport PID, 0 = chosen
  int32_t buffer_size;      // STD buffer, KB, 0 = default
  int32_t delay;            // start delay, ms, 0 = the settings' delay of the kind
  uint32_t flags;           // kind and per-kind bits (below)
  double frame_rate;        // pictures per second, 0 = from the stream
  int32_t fifo_size;        // stream mode: byte size of the producer's fifo
  int32_t still_duration;   // still-picture streams: frames per still picture
  uint8_t language[3];      // ISO 639 code, first byte 0 = none
  uint8_t reserved[45];
};
#pragma pack(pop)
static_assert(sizeof(stream_settings) == 82, "stream_settings is 82 bytes");
static_assert(offsetof(stream_settings, flags) == 14 && offsetof(stream_settings, frame_rate) == 18 &&
                  offsetof(stream_settings, still_duration) == 30 && offsetof(stream_settings, language) == 34,
              "stream_settings offsets");

enum : uint32_t {
  MPGMUX_STREAM_VIDEO = 0x10000,
  MPGMUX_STREAM_AUDIO = 0x20000,
  MPGMUX_STREAM_OTHER = 0x40000,
  MPGMUX_VIDEO_STILL = 0x1,          // every access unit is a whole still sequence
  MPGMUX_VIDEO_STILL_SIZE = 0x2,     // buffer sizes from the still-picture size (with 0x1)
  MPGMUX_VIDEO_OWN_SCAN_INFO = 0x4,  // carries its own SVCD scan information (with 0x1)
  MPGMUX_OTHER_RECORD_FILE = 0x8,    // the other input's file is a timestamped record file
  MPGMUX_VIDEO_AVC_DELIMITERS = 0x10 // H.264 pictures without an access unit delimiter get one
};

// The descriptor block that `mux_output_options` points at: its fourth word is a byte length
// and its fifth a pointer to that many bytes.
struct mux_descriptor_block {
  int32_t reserved[3];
  int32_t length;
  const uint8_t* data;
};

// Output options of InitFile, InitFileBS and InitStream (null = all zero). Two words hold
// pointers, so the record keeps its field order at native pointer width.
struct mux_output_options {
  int32_t MuxExtFeatureFlags;
  int32_t PidNit;
  int32_t PidSdt;
  int32_t PidEit;
  int32_t PidTdt;
  int32_t PidPmt;
  int32_t PidPcr;
  int32_t PatLimit;        // 27 MHz ticks, 0 = default
  int32_t PcrLimit;        // ms, 0 = default
  int32_t TSProgramNumber; // with flag 0x10
  int32_t TSNetworkId;     // with flag 0x20
  int32_t TSId;            // with flag 0x40
  const uint8_t* dvdVrBlock;               // 1,976 bytes, a 16-bit and an 8-bit value; null = none
  int32_t descriptorCount;                 // > 0 enables descriptorBlock
  const mux_descriptor_block* descriptorBlock;
  int32_t reserved[10];
};

enum : int32_t {
  MUX_EXT_INFO_MESSAGES = 0x2,
  MUX_EXT_PROGRAM_NUMBER = 0x10,
  MUX_EXT_NETWORK_ID = 0x20,
  MUX_EXT_TS_ID = 0x40,
  MUX_EXT_DVD_NAV_OPTION = 0x80,
  MUX_EXT_DVD_VR_NAV = 0x100,
  MUX_EXT_CLOCK_AT_FIRST_STAMP = 0x200,
  MUX_EXT_LOW_RATE_WARNING = 0x400,
  MUX_EXT_LOW_RATE_ERROR = 0x800,
  MUX_EXT_KEEP_TIMESTAMPS = 0x1000
};

// Results.
enum : int32_t { MPGMUX_OK = 0, MPGMUX_ERROR = 16 };

typedef struct mpeg_mux mpeg_mux;

extern "C" {
__attribute__((visibility("default"))) const char* mpegOutMuxDefaults(mpeg_m_settings* set, int32_t preset);
__attribute__((visibility("default"))) int32_t mpegOutMuxChkSettings(resource_lookup lookup, const mpeg_m_settings* set,
                                                                     uint32_t flags, void* reserved);
__attribute__((visibility("default"))) int32_t mpegOutMuxCheckSettings(const mpeg_m_settings* set);
__attribute__((visibility("default"))) int32_t mpegOutMuxCheckFirst(resource_lookup lookup, const mpeg_m_settings* set);
__attribute__((visibility("default"))) int32_t mpegOutMuxCheckNext(void);
__attribute__((visibility("default"))) const char* mpegOutMuxGetLastErrString(void);

__attribute__((visibility("default"))) mpeg_mux* mpegOutMuxNew(resource_lookup lookup, const mpeg_m_settings* set);
__attribute__((visibility("default"))) int32_t mpegOutMuxInitFile(mpeg_mux* mux, const mux_output_options* options,
                                                                  const char* file_name);
__attribute__((visibility("default"))) int32_t mpegOutMuxInitFileBS(mpeg_mux* mux, const mux_output_options* options,
                                                                    bufstream* out);
__attribute__((visibility("default"))) int32_t mpegOutMuxAddFile(mpeg_mux* mux, const stream_settings* set,
                                                                 const char* file_name, int32_t bit_rate);
__attribute__((visibility("default"))) int32_t mpegOutMuxAddFileBS(mpeg_mux* mux, const stream_settings* set,
                                                                   bufstream* data, bufstream* scan, int32_t bit_rate);
__attribute__((visibility("default"))) int32_t mpegOutMuxDone(mpeg_mux* mux, int32_t abort);
__attribute__((visibility("default"))) void mpegOutMuxFree(mpeg_mux* mux);
}

extern "C" {
__attribute__((visibility("default"))) int32_t mpegOutMuxInitStream(mpeg_mux* mux, const mux_output_options* options,
                                                                    bufstream* out);
__attribute__((visibility("default"))) int32_t mpegOutMuxAddStream(mpeg_mux* mux, const stream_settings* set,
                                                                   bufstream* in);
__attribute__((visibility("default"))) int32_t mpegOutMux(mpeg_mux* mux);
// File mode in one call: the output file and the video, first and second audio files (null or
// empty names are left out).
__attribute__((visibility("default"))) int32_t mpegOutMuxInitNames(mpeg_mux* mux, const char* out_name,
                                                                   const char* audio_name, const char* audio1_name,
                                                                   const char* video_name, int32_t video_bit_rate);
// Side information for the whole multiplexer: 0xD0000 still-picture VBV size (offset = bytes),
// 0xF0040 a new output part at the next I picture.
__attribute__((visibility("default"))) int32_t mpegOutMuxAuxinfo(mpeg_mux* mux, uint32_t offset, uint32_t id, void* ptr,
                                                                 uint32_t size);
}
