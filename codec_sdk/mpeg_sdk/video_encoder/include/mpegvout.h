// Exported interface of the MPEG-1/2 video encoder library zandumpgvout.
//
// Calling order: mpegOutVideoNew, then mpegOutVideoInit once with the output stream, then
// any number of mpegOutVideoPutFrame / PutFrameV / Put calls from one thread, then
// mpegOutVideoDone exactly once, then mpegOutVideoFree. The output stream stays the
// caller's: Done never finishes or frees it. Results: 0 success, 2 failure or null object.
// The settings record, presets and checker are declared in mpeg_v_settings.h.
#pragma once

#include <cstdint>

#include "bufstream.h"
#include "mpeg_v_settings.h"

// ---- services asked of resource_lookup by New ----------------------------------------
// "malloc"      void* (*)(size_t size)           object memory (C run-time when not answered)
// "free"        void (*)(void* p)
// "err_printf", "wrn_printf", "inf_printf", "prg_printf"   void (*)(const char* format, ...)
// "dbg_printf"  void (*)(void* encoder, int32_t level, const char* format, ...)
// Printers that are not answered fall back to lines on the debugger output (progress is
// silent; debug lines only up to the win.ini "Trace" level of section "MPGVOUT").
typedef void* (*mpeg_v_malloc)(size_t size);
typedef void (*mpeg_v_free)(void* p);
typedef void (*mpeg_v_dbg_printer)(void* encoder, int32_t level, const char* format, ...);

// ---- frames ----------------------------------------------------------------------------
// Argument of mpegOutVideoPutFrameV. The release function, when set, is called once with
// the descriptor after the frame was handed on, whatever the result.
typedef struct video_frame_descriptor video_frame_descriptor;
struct video_frame_descriptor {
  uint8_t* pixels;
  int32_t stride;   // bytes per line
  int32_t width;
  int32_t height;
  uint32_t fourcc;  // e.g. MPEG_V_FOURCC('I','4','2','0')
  uint32_t flags;   // mpeg_v_putframe_flags
  uint32_t reserved;
  void (*release)(video_frame_descriptor* frame);
};

// Output frame descriptor: a caller frame that receives a preview picture (PutFrame option
// entries 3 and 4). The encoder sets flags bit 0x20 | 0x100 when it wrote a picture, 0x100
// alone when there was none.
typedef struct mpeg_v_output_frame {
  uint32_t width;
  uint32_t height;
  uint32_t fourcc;
  uint32_t flags;
  uint8_t* plane[3];
  void* reserved;
  int32_t pitch[3];
} mpeg_v_output_frame;

#define MPEG_V_FOURCC(a, b, c, d) \
  ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | ((uint32_t)(uint8_t)(d) << 24))

// PutFrame flags. Without an option list only the bits 0xFFF count. Bits marked "entry"
// each take the next entry of the option list, in the order listed in the comments.
enum mpeg_v_putframe_flags : uint32_t {
  MPEG_V_FRAME_SKIP_MASK = 0x0F,          // skip allowance: 15 never, 14 abort, 13 never + abort on buffer error
  MPEG_V_FRAME_TOP_FIRST = 0x10,          // field order of the source
  MPEG_V_FRAME_BOTTOM_FIRST = 0x20,       // both: no conversion
  MPEG_V_FRAME_NO_PIXELS = 0x100,         // repeats the previous frame
  MPEG_V_FRAME_SMOOTH = 0x200,            // horizontal smoothing of the source
  MPEG_V_FRAME_INVERT_SCENE_I = 0x400,    // inverts the scene-change I insertion
  MPEG_V_FRAME_PREVIEW_SOURCE = 0x1000,   // entry 3: output frame descriptor, source picture
  MPEG_V_FRAME_PREVIEW_RECON = 0x2000,    // entry 4: output frame descriptor, reconstruction
  MPEG_V_FRAME_PREVIEW_ONLY = 0x4000,     // with 0x1000/0x2000: the frame is not coded
  MPEG_V_FRAME_USER_DATA = 0x10000,       // entry 5: user-data record
  MPEG_V_FRAME_PARAMETERS = 0x20000,      // entry 6: parameter record
  MPEG_V_FRAME_CODED = 0x40000,           // entry 7: coded-frame record (copy)
  MPEG_V_FRAME_STATS_CALLBACK = 0x80000,  // entry 9: statistics callback
  MPEG_V_FRAME_SCENE_INFO = 0x100000,     // entry 8: frame-information record
  MPEG_V_FRAME_STEER_EMPTY = 0x1000000,   // entry 1: buffer-steering request
  MPEG_V_FRAME_STEER_FULL = 0x2000000,    // entry 2: second buffer-steering request
  MPEG_V_FRAME_TIMES = 0x10000000,        // entry 10: start and stop time record
  MPEG_V_FRAME_BIT_RATES = 0x20000000,    // entry 11 (read, not consumed): pending bit rates
};

// Init option flags; entries of the option list are consumed in the order of this list.
enum mpeg_v_init_flags : uint32_t {
  MPEG_V_INIT_ACCEPTED = 0x1,            // no effect
  MPEG_V_INIT_ONLINE = 0x2,              // noise sensitivity read as a noise-reduction level
  MPEG_V_INIT_SKIP_ENTRY = 0x10,         // one entry skipped
  MPEG_V_INIT_TWO_PASS_STORE = 0x100,    // entry: caller's two-pass store (a bufstream)
  MPEG_V_INIT_TWO_PASS = 0x800,          // two-pass coding; field 0xF00: 0x900 first, 0xF00 second pass
  MPEG_V_INIT_FORCED_FRAMES = 0x1000,    // entry: {frame, value} pairs ended by frame 0xFFFFFFFF
  MPEG_V_INIT_RESUME = 0x2000,           // entry: resume record
  MPEG_V_INIT_USER_DATA_ONCE = 0x10000,  // entry (read, not consumed): sequence user data, once
  MPEG_V_INIT_USER_DATA_EVERY = 0x20000, // entry (read, not consumed): after every sequence header
  MPEG_V_INIT_PASS_THROUGH = 0x10000000, // pass-through mode for already-coded frames
};

// User-data record: an Init option entry (sequence user data) or a PutFrame option entry
// (picture user data). The bytes are copied (Init) or written with the picture; a picture's
// record is handed back through its release function, or by setting bit 0x100 of flags
// when there is none.
typedef struct mpeg_v_user_data mpeg_v_user_data;
struct mpeg_v_user_data {
  uint32_t flags;
  void (*release)(mpeg_v_user_data* record);
  uint32_t length;  // bytes
  uint8_t* data;
};

// Frame-information record (PutFrame option entry 8): input and output of the scene-change
// analysis. With an analyser running, the encoder keeps a copy of the record (`word0`,
// `word5` to `word7` cleared) and, once the frame's result is final, calls `result` with
// that copy; without one, the caller's flags are passed through into the caller's record.
typedef struct mpeg_v_frame_info mpeg_v_frame_info;
struct mpeg_v_frame_info {
  uint32_t word0;                              // not read
  void (*result)(mpeg_v_frame_info* info);     // called when the result is final, or null
  uint32_t word2, word3;                       // copied, not read
  uint32_t flags;                              // caller's flags: bit 0 scene change (no analyser)
  uint32_t word5, word6, word7;                // not read
  uint32_t type_request;                       // 2 asks for an I picture
  uint32_t value;                              // handed back unchanged with the frame
  uint32_t result_flags;                       // bit 0 scene change, bit 1 flash frame
  uint32_t confidence;                         // 0..255
};

// Buffer-steering request (PutFrame option entries 1 and 2, flags 0x1000000 and 0x2000000).
// It travels with its frame and reaches rate control when that frame is coded; it then
// steers the picture targets for `frames` pictures, one fewer with every picture. Entry 1
// asks for the buffer to be `goal` bits short of full (an emptiness goal), entry 2 for the
// fullness to stay above `goal` bits. A count of 0 or less, or a null entry, asks nothing.
typedef struct mpeg_v_steering_request mpeg_v_steering_request;
struct mpeg_v_steering_request {
  uint32_t reserved;  // not read
  int32_t goal;       // bits
  int32_t frames;     // pictures the request lasts
};

// Coded-frame record (PutFrame option entry 7, flag 0x40000): the frame is a picture already
// coded, from its picture start code (with any sequence or GOP header before it), which the
// encoder copies behind a rewritten picture header instead of coding the pixels.
enum mpeg_v_coded_frame_flags : uint32_t {
  MPEG_V_CODED_CLOSED_GOP = 0x10,         // pass-through mode: an I picture opens a closed GOP
  MPEG_V_CODED_NOT_STORED = 0x1000000,    // the bytes are not kept for copying
  MPEG_V_CODED_MAY_RECODE = 0x80000000u,  // pass-through mode may decode and code it again
};
typedef struct mpeg_v_coded_frame mpeg_v_coded_frame;
struct mpeg_v_coded_frame {
  uint32_t flags;        // mpeg_v_coded_frame_flags
  uint32_t reserved;     // not read
  const uint8_t* bytes;  // the coded picture
  uint32_t count;        // its bytes
  uint32_t value;        // kept with the frame
};

// Record handed to the per-frame statistics callback after the frame's picture is coded (once
// per field picture), on the encoder's coding thread.
typedef struct frame_statistics_callback frame_statistics_callback;
struct frame_statistics_callback {
  int32_t kind;                   // 3
  uint32_t user1, user2;          // the request's user values
  int32_t buffer_emptiness;       // decoder buffer size minus its fullness, bits
  int32_t picture_bits;           // bits of the picture from its start
  int32_t bits_since_previous;    // bits since the end of the previous picture, headers included
  int32_t picture_coding_type;    // 1 I, 2 P, 3 B
  int32_t temporal_reference;
  int32_t i_temporal_reference;   // temporal reference of the GOP's I picture
  int32_t frame_count;            // frames coded before this one
  int32_t gop_base_frame;         // display number of the GOP's first frame
  int32_t average_quantiser;      // truncated
  int32_t activity;               // trunc(sqrt(mean macroblock activity + 1))
  int32_t complexity;             // complexity measure of the picture
  int32_t masking_db;             // trunc(0.5 - 8.6858 ln(m / (activity / 4))), see the coding step
};

// Statistics request (PutFrame option entry 9, flag 0x80000): `callback` receives the record
// above with the two user values.
typedef struct mpeg_v_statistics_request mpeg_v_statistics_request;
struct mpeg_v_statistics_request {
  uint32_t reserved;  // not read
  uint32_t user1, user2;
  void (*callback)(frame_statistics_callback* record);
};

// Time record (PutFrame option entry 10, flag 0x10000000): announced before the picture
// (MPEG_V_AUX_FRAME_TIMES) and used for repeated pictures.
typedef struct mpeg_v_frame_times_record mpeg_v_frame_times_record;
struct mpeg_v_frame_times_record {
  int64_t start, stop;
  uint32_t still;  // still-picture marker
};

// Pending bit rates (PutFrame option entry 11, flag 0x20000000, read but not consumed): they
// come into force at the first I picture from this frame on. Bits per second.
typedef struct mpeg_v_bit_rates mpeg_v_bit_rates;
struct mpeg_v_bit_rates {
  uint32_t max_bit_rate, bit_rate, min_bit_rate;
};

// Resume record (Init option entry of flag 0x2000): the encoder starts in the middle of a
// sequence, after the picture described here, which it takes as the reference already coded
// (the caller gives it as a decoder holds it). The first new frame gets temporal_reference
// `next_temporal_reference` and continues the GOP in which the resume picture stands; GOP
// planning goes on as if that many frames of the GOP were coded. The picture must have the
// size of the sequence (horizontal_size x vertical_size) in a planar format the frame entry
// accepts ("I420", "YV12"), with picture.plane[0] and picture.pitch[0] describing it (the
// chroma planes follow the luma plane as in a PutFrame frame).
typedef struct mpeg_v_resume_record mpeg_v_resume_record;
struct mpeg_v_resume_record {
  uint32_t reserved0, reserved1;    // not read
  uint32_t next_temporal_reference; // temporal_reference of the first new frame (0..1023)
  uint32_t i_temporal_reference;    // temporal_reference of the GOP's I picture
  uint32_t vbv_emptiness;           // bits the decoder buffer is short of full; 0 keeps the initial fullness
  uint32_t reserved5, reserved6, reserved7;  // not read
  mpeg_v_output_frame picture;      // width, height, fourcc, plane[0] (pixels), pitch[0] (stride)
};

// ---- auxinfo identifiers sent to the output stream ---------------------------------------
// Start codes are announced just before they are written, with the byte offset of the code
// in the buffer being filled (it begins that many bytes after the start of that buffer,
// even when the code itself goes into the next one).
enum mpeg_v_auxinfo_id : uint32_t {
  MPEG_V_AUX_PICTURE = 0x100,            // mpeg_v_aux_picture (24)
  MPEG_V_AUX_SLICE_FIRST = 0x101,        // .. 0x1AF: pointer to the 32-bit macroblock row (0)
  MPEG_V_AUX_SLICE_LAST = 0x1AF,
  MPEG_V_AUX_USER_DATA = 0x1B2,          // pointer to the user data bytes, or null (3)
  MPEG_V_AUX_SEQUENCE = 0x1B3,           // mpeg_v_aux_sequence (24)
  MPEG_V_AUX_EXTENSION = 0x1B5,          // null (0)
  MPEG_V_AUX_SEQUENCE_END = 0x1B7,       // null (0)
  MPEG_V_AUX_GOP = 0x1B8,                // mpeg_v_aux_gop (148)
  MPEG_V_AUX_PICTURE_DONE = 0xF0001,     // offset 0: mpeg_v_picture_record (32)
  MPEG_V_AUX_GOP_OPEN = 0xF0008,         // mpeg_v_aux_gop_open (16)
  MPEG_V_AUX_FRAME_TIMES = 0xF000000,    // offset 0: mpeg_v_aux_frame_times (24)
  MPEG_V_AUX_STATISTICS = 0xF000001,     // offset 0: mpeg_v_frame_statistics (128)
  MPEG_V_AUX_VBV_REPORT = 0xF000002,     // offset 0: mpeg_v_aux_vbv_report (48)
};

// Payloads: little-endian 32-bit words unless stated.
struct mpeg_v_aux_sequence {
  uint32_t mpeg_type;
  uint32_t frame_rate_code;
  uint32_t bit_rate;         // in force, bit/s
  uint32_t max_bit_rate;     // bit/s
  uint32_t pulldown_flag;
  uint32_t vbv_buffer_size;  // units of 16384 bits
};
struct mpeg_v_aux_gop {
  uint32_t words[37];  // 16, I-frame distance, P distance, 1, 1, then 32 zero words
};
struct mpeg_v_aux_picture {
  uint32_t picture_coding_type;
  uint32_t temporal_reference;
  uint32_t repeat_first_field;
  uint32_t vbv_delay;  // rounded, also when the header carries 0xFFFF
  uint32_t top_field_first;
  uint32_t progressive_frame;
};
struct mpeg_v_aux_gop_open {
  uint32_t announce;      // 1 when planning asks for a GOP announcement
  uint32_t frame_number;  // frames coded before the GOP + timecode0
  uint32_t frame_number_with_offset;  // the same + the frame offset given to New
  uint32_t reserved;
};
struct mpeg_v_aux_frame_times {
  int64_t start;
  int64_t stop;
  uint8_t reserved[8];
};
struct mpeg_v_picture_record {
  uint32_t access_unit_bytes;
  uint16_t picture_coding_type;  // 1 I, 2 P, 3 B
  uint16_t header_flags;
  uint16_t header_end_offset;    // first byte after the picture header, from the access unit start
  uint16_t start_code_offset;    // picture start code, from the access unit start
  uint32_t display_offset;       // I pictures, 27 MHz ticks; else 0
  uint64_t dts;                  // 27 MHz ticks
  uint64_t pts;
};
struct mpeg_v_frame_statistics {
  uint32_t frames_queued;
  uint32_t pictures_coded;
  uint8_t reserved0[16];
  double average_bit_rate;  // 24
  uint8_t reserved1[8];
  double psnr[3];           // 40: Y, Cb, Cr of the last picture
  uint8_t reserved2[8];
  double psnr_stream[3];    // 72
  double psnr_combined;     // 96
  double quant_min;         // 104
  double quant_max;         // 112
  double quant_average;     // 120
};
struct mpeg_v_aux_vbv_report {
  uint32_t fullness_before;  // percent of the VBV size, or bits
  uint32_t fullness_after;
  uint32_t reserved0;
  uint32_t in_bits;          // 1 when the two values are in bits
  uint32_t vbv_size_bits;
  uint32_t reserved1[7];
};
static_assert(sizeof(mpeg_v_aux_sequence) == 24);
static_assert(sizeof(frame_statistics_callback) == 60);
static_assert(offsetof(mpeg_v_frame_times_record, still) == 16);
static_assert(sizeof(mpeg_v_aux_gop) == 148);
static_assert(sizeof(mpeg_v_aux_picture) == 24);
static_assert(sizeof(mpeg_v_aux_gop_open) == 16);
static_assert(sizeof(mpeg_v_aux_frame_times) == 24);
static_assert(sizeof(mpeg_v_picture_record) == 32);
static_assert(sizeof(mpeg_v_frame_statistics) == 128);
static_assert(offsetof(mpeg_v_frame_statistics, average_bit_rate) == 24);
static_assert(offsetof(mpeg_v_frame_statistics, psnr) == 40);
static_assert(offsetof(mpeg_v_frame_statistics, psnr_stream) == 72);
static_assert(offsetof(mpeg_v_frame_statistics, quant_average) == 120);
static_assert(sizeof(mpeg_v_aux_vbv_report) == 48);

// ---- object lifecycle ----------------------------------------------------------------
// Creates an encoder from a record that passes the general checker rules (warnings are
// accepted). cpu_level: -1 detects, 0..5 fix the feature set. frame_offset is added to the
// frame numbers of time codes, GOP announcements and time stamps. reserved words: pass 0.
// Null on a failed allocation, a null record or a record with errors.
ZANDU_EXPORT venc_encoder* mpegOutVideoNew(resource_lookup lookup, mpeg_v_settings* settings, int32_t reserved,
                                           int32_t cpu_level, int32_t frame_offset, int32_t reserved2);
// Binds the output stream and allocates the working memory. options: mpeg_v_init_flags;
// option_list: one pointer per flag that takes an entry.
ZANDU_EXPORT int32_t mpegOutVideoInit(venc_encoder* encoder, bufstream* stream, uint32_t options, void** option_list);
// Hands in one frame; 0, 2, or the coding status once coding has failed.
ZANDU_EXPORT int32_t mpegOutVideoPutFrame(venc_encoder* encoder, uint8_t* pixels, int32_t stride, int32_t width,
                                          int32_t height, uint32_t fourcc, uint32_t flags, void** option_list);
ZANDU_EXPORT int32_t mpegOutVideoPutFrameV(venc_encoder* encoder, video_frame_descriptor* frame, void** option_list);
// A BGRA frame of the record's size with a stride of four bytes per coded-width pixel.
ZANDU_EXPORT int32_t mpegOutVideoPut(venc_encoder* encoder, uint8_t* pixels);
// Codes (or, with abort nonzero, drops) what is queued, ends the stream and releases the
// working memory. 0, or 2 for a null encoder or when the end of the stream could not be
// written.
ZANDU_EXPORT int32_t mpegOutVideoDone(venc_encoder* encoder, int32_t abort);
// Returns the object block to the caller's "free"; null is ignored. Done must run first.
ZANDU_EXPORT void mpegOutVideoFree(venc_encoder* encoder);
