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

// Side messages the multiplexer sends on its output stream (auxinfo, offset 0). A stream that
// does not know an identifier ignores it. Every record is little-endian; reserved bytes are 0.
enum : uint32_t {
  MPGMUX_AUX_VIDEO_UNIT_DONE = 0xF0001,  // no data: a pack completed a video access unit
  MPGMUX_AUX_AUDIO_UNIT_DONE = 0xF0002,  // no data: a pack completed an audio access unit
  MPGMUX_AUX_VIDEO_INFO = 0xF0100,       // mux_video_info
  MPGMUX_AUX_PICTURE_INDEX = 0xF0200,    // mux_picture_index, in display order
  MPGMUX_AUX_AUDIO_INFO = 0xF0400,       // mux_audio_info
  MPGMUX_AUX_AUDIO_INDEX = 0xF0800,      // mux_audio_index, one per frame of audio input 0
  MPGMUX_AUX_PULLDOWN = 0xF0810,         // mux_pulldown_info
  MPGMUX_AUX_PICTURE_SIDE = 0xF0811,     // mux_picture_side (MUX_EXT_INFO_MESSAGES)
  MPGMUX_AUX_AUDIO_DURATION = 0xF0812,   // mux_audio_duration_info (MUX_EXT_INFO_MESSAGES)
  MPGMUX_AUX_AUDIO_SIDE = 0xF0813,       // mux_audio_side (MUX_EXT_INFO_MESSAGES)
  MPGMUX_AUX_ENTRY = 0xE0002,            // mux_entry_record: VCD and SVCD I picture entries
  MPGMUX_AUX_END_CODE = 0x1B9            // no data: the program end code was written
};

#pragma pack(push, 1)
// Video information (254 bytes): sent for the first video input at the start and at every
// file part.
struct mux_video_info {
  char tag[4];                  // "VINF"
  uint32_t length;              // 254
  uint32_t multiplex_kind;      // 1 MPEG-1 system (types 0, 1), 2 MPEG-2 program, 3 transport
  uint32_t stream_id;
  uint32_t pid;                 // 0 in program streams unless given
  uint32_t pulldown;
  uint8_t reserved[76];
  uint32_t header_length;       // bytes of the sequence header copy
  uint8_t header[150];          // its first 150 bytes
};
// Audio information (208 bytes): sent for the first audio input.
struct mux_audio_info {
  char tag[4];                  // "AINF"
  uint32_t length;              // 208
  uint32_t multiplex_kind;
  uint32_t stream_id;           // private stream 1 is given as 0x1BD
  uint32_t sub_stream_id;
  uint32_t pid;
  uint32_t audio_type;          // 1-3 MPEG audio layer, 4 LPCM, 5 AC-3, 6, 7 AAC, 10 AES3, 13 HDMV LPCM
  uint8_t reserved[80];
  uint32_t header_length;       // 84
  uint8_t header[84];           // the first 84 bytes of the audio stream
  uint32_t private_header_length;  // 0, 4 or 7
  uint8_t private_header[8];    // sub-stream id, three bytes filled per packet, the format bytes
};
struct mux_pulldown_info {
  uint8_t pulldown;
  uint8_t frame_rate_code;
  uint8_t reserved[62];
};
struct mux_audio_duration_info {
  int64_t frame_duration;       // 27 MHz ticks, truncated
  uint8_t reserved[56];
};
// One picture (32 bytes), sent in display order.
struct mux_picture_index {
  int64_t position;             // output byte position of the pack the picture begins in
  uint8_t mark;                 // 1 for the first picture that begins in that packet, 2 the next...
  uint8_t picture_type;         // 1 I, 2 P, 3 B
  uint16_t temporal_reference;
  int32_t forward_reference;    // decode index of the forward reference, -1 for none
  int32_t decode_index;         // counted from the start of the file part
  int32_t display_index;        // counted from the start of the file part
  int64_t pts;                  // 27 MHz ticks with the input's time base
};
// One audio frame (20 bytes).
struct mux_audio_index {
  int64_t position;
  uint32_t value;               // frames begun so far in the packet
  int64_t pts;
};
// A VCD or SVCD entry (16 bytes).
struct mux_entry_record {
  uint32_t pack_number;
  uint32_t group_first_display;  // display index of the I picture's group start
  uint32_t zero;
  uint32_t display_index;
};
// One picture of video input 0 (64 bytes), sent before the pack it begins in. It points at a
// copy of the picture's first bytes in this packet (at most 512), valid during the call.
struct mux_picture_side {
  int64_t position;
  uint32_t flags;               // the access-unit record's flags
  uint32_t header_bytes;
  uint8_t repeat_field;
  int64_t pts;
  uint32_t copied;
  const uint8_t* bytes;
  uint8_t reserved[64 - 29 - sizeof(const uint8_t*)];
};
// One frame start of audio input 0 (64 bytes).
struct mux_audio_side {
  int64_t pts;
  uint32_t size;
  uint8_t reserved[52];
};
#pragma pack(pop)
static_assert(sizeof(mux_video_info) == 254 && offsetof(mux_video_info, header_length) == 100 &&
                  offsetof(mux_video_info, header) == 104, "mux_video_info layout");
static_assert(sizeof(mux_audio_info) == 208 && offsetof(mux_audio_info, header_length) == 108 &&
                  offsetof(mux_audio_info, private_header_length) == 196 && offsetof(mux_audio_info, private_header) == 200,
              "mux_audio_info layout");
static_assert(sizeof(mux_pulldown_info) == 64 && sizeof(mux_audio_duration_info) == 64, "64-byte messages");
static_assert(sizeof(mux_picture_index) == 32 && offsetof(mux_picture_index, forward_reference) == 12 &&
                  offsetof(mux_picture_index, pts) == 24, "mux_picture_index layout");
static_assert(sizeof(mux_audio_index) == 20 && sizeof(mux_entry_record) == 16, "index records");
static_assert(sizeof(mux_picture_side) == 64 && offsetof(mux_picture_side, pts) == 17 &&
                  offsetof(mux_picture_side, bytes) == 29, "mux_picture_side layout");
static_assert(sizeof(mux_audio_side) == 64, "mux_audio_side layout");

// The DVD navigation template of mpegOutMuxAuxinfo 0xE0010: a value that marks the template
// present, the byte length (694) and the bytes (a 692-byte template and a 16-bit value). It
// holds a pointer, so it keeps its field order at native pointer width.
struct mux_nav_template {
  int32_t value;
  int32_t length;
  const uint8_t* data;
};

// ---- stream mode: what a producer sends on an input fifo's write end --------------------
// Identifiers of the producer's messages (auxinfo on the write end, offset 0 unless noted) and
// the records they carry. Records are little-endian wire formats.
enum : uint32_t {
  MPGMUX_IN_PICTURE = 0x100,          // picture_info: the picture of the unit about to be written
  MPGMUX_IN_SEQUENCE = 0x1B3,         // seq_start_info: a sequence header / SPS begins the unit
  MPGMUX_IN_SEQUENCE_END = 0x1B7,     // no data: a sequence end was written; the input ends
  MPGMUX_IN_GOP = 0x1B8,              // no data: a GOP header (H.264: order reset) begins the unit
  MPGMUX_IN_UNIT_DONE = 0xF0001,      // mux_au_record: the unit just written is complete
  MPGMUX_IN_AUDIO_FRAME = 0xF0002,    // audio_frame_record: one audio frame has been written
  MPGMUX_IN_SPLIT = 0xF0040,          // no data: split the output at the next opportunity
  MPGMUX_IN_END = 0xF0080,            // no data: end of this input
  MPGMUX_IN_END_DRAIN = 0xE0004,      // no data: the input ended; the loop runs until it is drained
  MPGMUX_IN_AUDIO_STREAM = 0xFFF00000 // audio_stream_info: AAC stream description
};

#pragma pack(push, 1)
struct seq_start_info {
  int32_t stream_code;      // 2 MPEG video, 0 H.264
  int32_t frame_rate_code;  // 1..8
  int32_t reserved0;
  int32_t bit_rate;         // MPEG video: 400 bit/s units; H.264: bits per second
  int32_t reserved1;
  int32_t buffer_size;      // 16,384-bit units
};
struct picture_info {
  int32_t picture_type;     // 1 I, 2 P, 3 B
  int32_t temporal_position;  // temporal_reference; H.264: picture order count / 2
  int32_t reserved0;
  int32_t vbv_delay;        // H.264: 0
  int32_t reserved1;
  int32_t reserved2;
};
struct mux_au_record {
  uint32_t size;            // bytes of the unit
  uint16_t picture_type;
  uint16_t flags;           // MUX_AU_* below
  uint16_t scan_offset;     // SVCD scan-information user data offset, else 0
  uint16_t header_offset;   // picture header (H.264: first slice) from the unit's first header
  uint32_t temporal_offset; // 27 MHz ticks
  int64_t dts;              // 27 MHz ticks from the stream start
  int64_t pts;
};
struct audio_frame_record {
  uint32_t size;
  uint32_t reserved;
  int64_t pts;              // 27 MHz ticks; all bits set for the LPCM stream header
};
struct audio_stream_info {
  uint32_t reserved0;
  uint32_t kind;            // 6 or 7: AAC
  uint32_t reserved1;
  uint32_t bit_rate;        // bits per second
  uint8_t reserved2[32];
};
#pragma pack(pop)
static_assert(sizeof(seq_start_info) == 24 && offsetof(seq_start_info, buffer_size) == 20, "seq_start_info layout");
static_assert(sizeof(picture_info) == 24 && offsetof(picture_info, vbv_delay) == 12, "picture_info layout");
static_assert(sizeof(mux_au_record) == 32 && offsetof(mux_au_record, header_offset) == 10 &&
                  offsetof(mux_au_record, temporal_offset) == 12 && offsetof(mux_au_record, dts) == 16 &&
                  offsetof(mux_au_record, pts) == 24, "mux_au_record layout");
static_assert(sizeof(audio_frame_record) == 16 && offsetof(audio_frame_record, pts) == 8, "audio_frame_record layout");
static_assert(sizeof(audio_stream_info) == 48 && offsetof(audio_stream_info, kind) == 4 &&
                  offsetof(audio_stream_info, bit_rate) == 12, "audio_stream_info layout");
enum : uint16_t { MUX_AU_SEQUENCE = 0x01, MUX_AU_GOP = 0x02, MUX_AU_DELIMITER = 0x40 };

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
// Stream mode with default input settings: the video and the audio input (either may be null,
// not both) are pushed fifo read ends.
__attribute__((visibility("default"))) int32_t mpegOutMuxInit(mpeg_mux* mux, bufstream* out, bufstream* audio,
                                                              bufstream* video);
__attribute__((visibility("default"))) int32_t mpegOutMuxAddStream(mpeg_mux* mux, const stream_settings* set,
                                                                   bufstream* in);
__attribute__((visibility("default"))) int32_t mpegOutMux(mpeg_mux* mux);
// File mode in one call: the output file and the video, first and second audio files (null or
// empty names are left out).
__attribute__((visibility("default"))) int32_t mpegOutMuxInitNames(mpeg_mux* mux, const char* out_name,
                                                                   const char* audio_name, const char* audio1_name,
                                                                   const char* video_name, int32_t video_bit_rate);
// Side information for the whole multiplexer: 0xD0000 still-picture VBV size (offset = bytes),
// 0xF0040 a new output part at the next I picture; for DVD navigation 0xE0001 the VOB id and
// start sector (two 32-bit words, returns the sector), 0xE0010 the navigation template
// (mux_nav_template), 0xE0040 a new cell at the picture number in the offset.
__attribute__((visibility("default"))) int32_t mpegOutMuxAuxinfo(mpeg_mux* mux, uint32_t offset, uint32_t id, void* ptr,
                                                                 uint32_t size);
}
