// AVC/H.264 video encoder library zanduh264vout: exported interface and the records that
// travel with frames (time record, user-data records, chapter list, preview destination) and
// with the coded pictures on the output stream. The settings record, presets and checker are
// in avc_v_settings.h.
//
// Calling order: h264OutVideoNew, then for each session h264OutVideoInit with the output
// stream, PutFrame / PutFrameV calls from one thread, optionally Flush, and Done; Free last
// (Free ends a session that Done has not). Results: 0 success, 1 failure (also for a null
// instance). The caller owns the settings record, the output and multi-pass streams, the
// time, user-data, chapter and preview records and keeps them valid until Done.
//
// The multi-pass store: after an encoding pass (Init options 0xF00) Done marks the stored
// part for deletion and calls the store's `done` with abort 1, the one call the library makes
// on a caller's stream; the encoder filter relies on it to drop the statistics. Output streams
// are never finished or freed by the library.
//
// The records below hold pointers, so they keep their field order at native pointer width;
// their plain-number words are 32-bit. The time record holds no pointer and keeps its exact
// 24-byte layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "avc_v_settings.h"
#include "bufstream.h"
#include "resource_lookup.h"

// The encoder instance (opaque).
typedef struct avcenc_instance avcenc_instance;
// The toolkit's raw-frame descriptor of PutFrameV, declared with the MPEG video encoder
// (mpegvout.h): pixels, line size, width, height and FOURCC are read, and its release
// routine is called once the frame was taken.
typedef struct video_frame_descriptor video_frame_descriptor;

// What h264OutVideoNew answers when the engine refused the configuration (all bits set).
#define AVC_V_NEW_REFUSED ((avcenc_instance*)(intptr_t)-1)

// Services asked of resource_lookup by New. The printers that are not answered write lines
// to the debugger output; the debug printer then prints up to the win.ini "Trace" level of
// section "H264VOUT" through the information printer.
// "err_printf", "wrn_printf", "inf_printf", "prg_printf"   void (*)(const char* format, ...)
// "dbg_printf"  void (*)(void* instance, unsigned level, const char* format, ...)
// "malloc", "free"  kept, not called: the library's memory comes from the C runtime.
typedef void (*avc_v_printer)(const char* format, ...);
typedef void (*avc_v_dbg_printer)(void* instance, unsigned level, const char* format, ...);

// A FOURCC as a 32-bit number whose bytes in memory are its four characters.
constexpr uint32_t avc_v_fourcc(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}

// Time record: given with PutFrame option AVC_V_OPT_TIME, kept until replaced; the engine
// copies it with every frame and gives the copy back with the frame's coded picture.
struct avc_v_time_record {
  int64_t start;
  int64_t stop;
  int32_t flags;
  int32_t units;  // non-zero: times in 27 MHz ticks; zero: in 100 ns units
};
static_assert(sizeof(avc_v_time_record) == 24, "the time record is 24 bytes");
static_assert(offsetof(avc_v_time_record, stop) == 8 && offsetof(avc_v_time_record, flags) == 16 &&
                  offsetof(avc_v_time_record, units) == 20,
              "time record layout");

// Kinds of user data, written as the SEI payloads of the same names.
enum avc_v_user_data_kind : int32_t {
  AVC_V_USER_DATA_REGISTERED = 1,
  AVC_V_USER_DATA_UNREGISTERED = 2,
};

// Per-frame user data (PutFrame option AVC_V_OPT_FRAME_USER_DATA): copied when the frame is
// loaded, for kind 1 or 2 with a non-zero size and data pointer.
struct avc_v_user_data {
  int32_t kind;  // avc_v_user_data_kind
  int32_t size;  // bytes
  const void* data;
};

// Sequence user data (PutFrame option AVC_V_OPT_SEQ_USER_DATA): taken by the engine when
// its size and data pointer are non-zero; `state` becomes 1 when taken and is advanced by
// the SEI writer.
struct avc_v_seq_user_data {
  int32_t kind;  // avc_v_user_data_kind
  int32_t size;  // bytes
  const void* data;
  int32_t state;
};

// Chapter list entry (Init option AVC_V_INIT_CHAPTERS): a frame number and a zero word; an
// entry with frame -1 ends the list.
struct avc_v_chapter {
  int32_t frame;
  int32_t reserved;
};
static_assert(sizeof(avc_v_chapter) == 8, "chapter entries are 8 bytes");

// Flags of a preview destination: set when a preview picture was written, cleared when none
// was available.
constexpr int32_t AVC_V_PREVIEW_WRITTEN = 0x120;

// Preview destination (PutFrame option AVC_V_OPT_PREVIEW), kept until replaced; every frame
// carries the descriptor current when it was put and is previewed there.
struct avc_v_preview {
  int32_t width;
  int32_t height;
  uint32_t fourcc;  // "BGR4"/"BGRA", "BGR3", "YUY2"/"YUYV" or "UYVY"
  int32_t flags;    // AVC_V_PREVIEW_WRITTEN
  void* planes[3];
  int32_t reserved;
  int32_t pitch;    // bytes per line of the first plane
};

// PutFrame options whose pointers stand in the option list, consumed in this order.
enum avc_v_put_option : uint32_t {
  AVC_V_OPT_SKIP = 0x1000,              // one entry, skipped
  AVC_V_OPT_PREVIEW = 0x2000,           // avc_v_preview*, kept until replaced
  AVC_V_OPT_SEQ_USER_DATA = 0x10000,    // avc_v_seq_user_data*, taken with StreamType 1 or 2
  AVC_V_OPT_FRAME_USER_DATA = 0x20000,  // avc_v_user_data*, same rule
  AVC_V_OPT_CPB_TARGET = 0x1000000,     // int32_t[2]: word 1 sets the buffer fullness target
  AVC_V_OPT_TIME = 0x10000000,          // avc_v_time_record*, kept until replaced
  AVC_V_OPT_FIELD_COUNT = 0x40000000,   // int32_t*: added to the field counter
};

// Init options. The entries of the option list are consumed in this order: 0x10, the store
// (0x100), the frame skip and count (0x400), the chapter list (0x1000).
enum avc_v_init_option : uint32_t {
  AVC_V_INIT_SKIP = 0x10,          // one entry, skipped
  AVC_V_INIT_STORE = 0x100,        // bufstream*: the multi-pass store (auxinfo operations below)
  AVC_V_INIT_PASS_MASK = 0xF00,    // with the store: 0x900 analysing, 0xF00 encoding pass
  AVC_V_INIT_ANALYSE = 0x900,
  AVC_V_INIT_ENCODE = 0xF00,
  AVC_V_INIT_OWN_FILE = 0x800,     // without the store: the encoder's own file "avcstat.log"
  AVC_V_INIT_SKIP_COUNT = 0x400,   // without the store: int32_t[2], frame skip and frame count
  AVC_V_INIT_CHAPTERS = 0x1000,    // avc_v_chapter*: the chapter list
};

// Store operations: auxinfo identifiers on the multi-pass stream (offset 0, part 0).
enum avc_v_store_op : uint32_t {
  AVC_V_STORE_OPEN_WRITE = 0x100001,
  AVC_V_STORE_OPEN_READ = 0x100002,  // answers 0 when the part exists
  AVC_V_STORE_CLOSE = 0x100003,
  AVC_V_STORE_WRITE = 0x100004,      // pointer, size
  AVC_V_STORE_READ = 0x100005,       // pointer, size
  AVC_V_STORE_DELETE = 0x100007,
  AVC_V_STORE_MARK_DELETE = 0x100008,
  AVC_V_STORE_SIZE = 0x100009,       // pointer to a 32-bit word
};

// ---- records on the output stream (auxinfo, offset 0) ---------------------------------
enum avc_v_output_id : uint32_t {
  AVC_V_AUX_SEQUENCE = 0x1B3,      // avc_v_sequence_info, before the first picture of a sequence
  AVC_V_AUX_GOP = 0x1B8,           // avc_v_gop_info, right after it
  AVC_V_AUX_PICTURE = 0x100,       // avc_v_picture_info, before every picture's bytes
  AVC_V_AUX_TIMES = 0xF000000,     // the picture's time record, after its statistics
  AVC_V_AUX_STATS = 0xF000001,     // avc_v_stats_info, after every picture's bytes
  AVC_V_AUX_BUFFER = 0xF000002,    // avc_v_buffer_info
  AVC_V_AUX_FRAME_DONE = 0xF0001,  // avc_v_frame_done, last
};

struct avc_v_sequence_info {
  int32_t zero;
  int32_t frame_rate_code;  // MPEG-2 frame_rate_code (4, 5, 7, 8 for 23.976/24 with pulldown)
  int32_t bit_rate;         // bits per second
  int32_t max_bit_rate;
  int32_t pulldown;
  int32_t buffer_bytes;
};
static_assert(sizeof(avc_v_sequence_info) == 24, "0x1B3 carries 24 bytes");

struct avc_v_gop_info {
  int32_t sixteen;  // 16
  int32_t max_intra_period;
  int32_t b_group;  // consecutive B pictures + 1
  int32_t idr_period;
  int32_t closed;
  uint8_t zero[128];
};
static_assert(sizeof(avc_v_gop_info) == 148, "0x1B8 carries 148 bytes");

struct avc_v_picture_info {
  int32_t type;  // 1 I, 2 P, 3 B
  int32_t zero;
  int32_t repeated;  // pic_struct 5 to 8
  uint8_t zero2[12];
};
static_assert(sizeof(avc_v_picture_info) == 24, "0x100 carries 24 bytes");

// Doubles at 8-byte offsets; the record has no padding.
struct avc_v_stats_info {
  int32_t frames_put;
  int32_t frames_coded;
  uint32_t milliseconds;
  int32_t reserved;
  double kilobits;
  double bitrate;  // kbit/s
  double speed;    // frames per second
  double psnr[4];      // last picture: Y, U, V, all
  double psnr_all[4];  // overall
  double min_qp;
  double max_qp;
  double avg_qp;
};
static_assert(sizeof(avc_v_stats_info) == 128 && offsetof(avc_v_stats_info, kilobits) == 16 &&
                  offsetof(avc_v_stats_info, avg_qp) == 120,
              "0xF000001 carries 128 bytes");

struct avc_v_buffer_info {
  int32_t fullness_before;
  int32_t fullness_after;
  int32_t removal_delay;  // field periods
  int32_t units;          // CpbFullnessUnits
  int32_t size;           // CpbSize
  int32_t zero[7];
};
static_assert(sizeof(avc_v_buffer_info) == 48, "0xF000002 carries 48 bytes");

struct avc_v_frame_done {
  uint32_t bytes;
  uint16_t type;  // as avc_v_picture_info; 3 for data that is no picture
  uint16_t new_sequence;  // 3 when the picture starts a sequence
  uint16_t zero0;
  uint16_t zero1;
  uint32_t zero2;
  int64_t decode_time;        // 27 MHz
  int64_t presentation_time;  // 27 MHz
};
static_assert(sizeof(avc_v_frame_done) == 32 && offsetof(avc_v_frame_done, decode_time) == 16,
              "0xF0001 carries 32 bytes");

extern "C" {

// A new instance for a copy of the settings (checked, never changed), or null;
// AVC_V_NEW_REFUSED when the engine refused the configuration.
__attribute__((visibility("default"))) avcenc_instance* h264OutVideoNew(resource_lookup lookup,
                                                                        const avc_v_settings* settings);
// Starts a session writing into `output`; options and option list as avc_v_init_option.
__attribute__((visibility("default"))) int32_t h264OutVideoInit(avcenc_instance* instance, bufstream* output,
                                                                uint32_t options, void** option_list);
// One frame: FOURCC "I420", "YV12", "YUY2", "YUYV", "UYVY", "BGR3", "BGR4", "BGRA", "R24C" or
// "R32C"; a negative line size is a bottom-up picture. Options as avc_v_put_option.
__attribute__((visibility("default"))) int32_t h264OutVideoPutFrame(avcenc_instance* instance, const uint8_t* data,
                                                                    int32_t line_size, int32_t width, int32_t height,
                                                                    uint32_t fourcc, uint32_t flags,
                                                                    void** option_list);
__attribute__((visibility("default"))) int32_t h264OutVideoPutFrameV(avcenc_instance* instance,
                                                                     video_frame_descriptor* frame, uint32_t flags,
                                                                     void** option_list);
// With abort the queued frames are dropped; without, they are coded and the stream finished.
__attribute__((visibility("default"))) int32_t h264OutVideoFlush(avcenc_instance* instance, int32_t abort);
__attribute__((visibility("default"))) int32_t h264OutVideoDone(avcenc_instance* instance, int32_t abort);
__attribute__((visibility("default"))) void h264OutVideoFree(avcenc_instance* instance);
// The coded picture buffer fullness after the last picture, -1 without an engine.
__attribute__((visibility("default"))) int32_t h264OutVideoGetVBVState(avcenc_instance* instance);

// Progress printer of an instance without one of its own: does nothing.
__attribute__((visibility("default"))) void h264OutVideoPerformance(const char* format, ...);

// The most bytes h264OutVideoGetParSets writes: two units of at most 1000 RBSP bytes each,
// with emulation prevention, header and start code.
constexpr int32_t AVC_V_PARSETS_MAX_BYTES = 2 * (1000 * 3 / 2 + 5);

// SPS and PPS NAL units (start codes, nal_ref_idc 3) of the settings into `buffer`, which must
// hold AVC_V_PARSETS_MAX_BYTES, and their total size into *size. The record's timing is
// normalised in place. Answers 0, or 1 for a null settings record, buffer or size pointer.
__attribute__((visibility("default"))) int32_t h264OutVideoGetParSets(void* reserved, avc_v_settings* settings,
                                                                     uint8_t* buffer, int32_t* size);

// Kept for callers of the family's interface: take no used argument and answer 0. One
// routine under both names.
__attribute__((visibility("default"))) int32_t h264OutVideoGetMaxBitrate(void* unused);
__attribute__((visibility("default"))) int32_t h264OutVideoUpdateSettings(void* unused);
}
