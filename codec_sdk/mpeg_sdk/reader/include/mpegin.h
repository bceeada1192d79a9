// MPEG file reader library (zandumpegin): opens MPEG files (and MP4 and MXF files through
// demultiplexers bound at run time), describes their streams and hands out decoded video
// frames and audio samples.
//
// Everything a caller sees lives in one record, `mpegInInfo`. The caller writes the file name,
// options and callbacks into it; the reader writes back what it found. Field order and the
// reserved stretches follow the record's 32-bit layout; pointers take their native width, so
// offsets behind a pointer move by its extra bytes (the static_asserts below pin both forms).
// Other deliverables use the field names, never raw offsets.
//
// Results: 0 success, 1 failure unless noted; messages go through the resolved err_printf
// (by default into the last-error text, read with mpegInGetLastErrString) and never end with
// a line feed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "bufstream.h"
#include "resource_lookup.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MPEGIN_EXPORT __attribute__((visibility("default")))

// Value of `block_tag` in a block laid out as record plus private state (the state's size).
#define MPEGIN_BLOCK_TAG 408528u
#define MPEGIN_STATE_BYTES 408528u

typedef void* (*mpegin_malloc_fn)(size_t size);
typedef void (*mpegin_free_fn)(void* ptr);
typedef void (*mpegin_printf_fn)(const char* format, ...);
typedef void (*mpegin_prg_printf_fn)(int32_t percent, const char* format, ...);
typedef int32_t (*mpegin_prompt_fn)(void);
// Called with a text and the address of the reader's abort flag; non-zero there stops the loop.
typedef void (*mpegin_progress_fn)(const char* text, int32_t* abort_flag);
// Caller's reads in stream mode: 0 on success / bytes read.
typedef int32_t (*mpegin_seek_cb)(void* context, uint32_t offset_low, uint32_t offset_high);
typedef int32_t (*mpegin_read_cb)(void* context, uint8_t* buffer, uint32_t count);

// One entry of the public stream lists (14 bytes, plain numbers).
typedef struct mpegin_stream_entry {
  uint16_t pid;
  uint8_t stream_id;
  uint8_t sub_stream_id;
  uint16_t present;       // 1, or for transport streams the program's first information word
  uint8_t reserved[8];
} mpegin_stream_entry;

typedef struct mpegInInfo {
  const char* file_name;                    // 0
  mpegin_progress_fn progress_callback;     // 4
  uint32_t decode_flags;                    // 8: 1 video, 2 RGB, 4 audio, 8 24-bit RGB
  uint32_t option_12;                       // 12
  uint32_t quick_open;                      // 16
  uint32_t quiet;                           // 20: 0 prints the start-of-search messages
  uint32_t pictures_to_examine;             // 24
  uint32_t is_open;                         // 28
  uint32_t system_stream_type;              // 32: 0 ES, 1 system, 2 program, 3 transport, 5/6 MXF
  uint32_t has_video;                       // 36
  uint32_t video_frame_count;               // 40
  uint32_t horizontal_size;                 // 44
  uint32_t vertical_size;                   // 48
  uint32_t is_mpeg2;                        // 52
  double video_bit_rate;                    // 56
  double frame_rate;                        // 64
  double source_frame_rate;                 // 72
  uint8_t reserved_80[4];
  uint32_t rgb_pitch;                       // 84
  uint8_t reserved_88[12];
  uint32_t luma_pitch;                      // 100
  uint32_t luma_height;
  uint32_t chroma_pitch;
  uint32_t chroma_height;
  uint8_t reserved_116[4];
  uint8_t* coded_frame;                     // 120
  uint32_t coded_frame_size;                // 124
  uint32_t has_audio;                       // 128
  uint32_t sample_count32;                  // 132
  uint32_t bytes_returned;                  // 136
  uint32_t sample_rate;                     // 140
  uint32_t stereo;                          // 144
  uint32_t bits_per_sample;                 // 148
  uint32_t mpeg_layer;                      // 152: 1-3, 0 for AAC
  uint32_t audio_mode;                      // 156: MPEG audio mode
  uint32_t audio_bit_rate;                  // 160: kbit/s
  uint32_t bytes_per_sample_frame;          // 164
  uint8_t reserved_168[8];
  uint32_t no_time_seek;                    // 176
  uint8_t reserved_180[8];
  uint32_t flip;                            // 188
  uint32_t sequence_header_seen;            // 192
  uint32_t gop_header_seen;                 // 196
  uint32_t first_repeat_first_field;        // 200
  void* frame_descriptor;                   // 204
  void* external_frame_buffer;              // 208
  uint64_t audio_sample_count;              // 212
  uint32_t read_buffer_size;                // 220: 0 means 1,048,576
  uint32_t option_224;                      // 224
  uint32_t conversion_argument;             // 228
  uint32_t first_top_field_first;           // 232
  uint32_t sequential_only;                 // 236
  uint32_t index_prompt_mode;               // 240: 0 full index, 1 fail, 2+ ask
  uint32_t index_declined;                  // 244
  uint32_t use_all_frames;                  // 248
  uint32_t substituted;                     // 252: a substituted or drained picture
  uint32_t substituted_flags;               // 256
  uint8_t reserved_260[4];
  uint32_t audio_gap;                       // 264
  uint32_t frame_size_fallback;             // 268
  uint32_t intra_search_seconds;            // 272
  uint8_t reserved_276[84];
  int32_t max_reference_distance;           // 360
  int32_t max_gop_length;                   // 364
  uint32_t irregular_gop;                   // 368
  uint32_t aspect_ratio_code;               // 372
  uint32_t frame_rate_code;                 // 376
  uint32_t bit_rate_value;                  // 380: the sequence header's 18-bit value
  uint32_t vbv_buffer_size;                 // 384
  uint32_t constrained_parameters;          // 388
  uint8_t reserved_392[4];
  uint32_t progressive_sequence;            // 396
  uint32_t chroma_format;                   // 400
  uint32_t profile;                         // 404: MPEG-2 profile (4 Main, 5 Simple, 7 4:2:2 escape)
  uint32_t level;                           // 408: MPEG-2 level (8 Main, 6 High 1440, 4 High)
  uint32_t display_extension_seen;          // 412
  uint8_t reserved_416[8];
  uint32_t colour_primaries;                // 424
  uint32_t transfer_characteristics;        // 428
  uint32_t matrix_coefficients;             // 432
  uint32_t display_width;                   // 436
  uint32_t display_height;                  // 440
  // Picture information of the last parsed or delivered picture (444-623).
  uint32_t temporal_reference;              // 444
  uint32_t picture_coding_type;             // 448
  uint8_t reserved_452[4];
  uint32_t vbv_delay;                       // 456
  uint8_t reserved_460[36];
  uint32_t picture_structure;               // 496
  uint32_t top_field_first;                 // 500
  uint8_t reserved_504[12];
  uint32_t repeat_first_field;              // 516
  uint8_t reserved_520[4];
  uint32_t progressive_frame;               // 524
  uint32_t picture_display_seen;            // 528: a picture display extension was read
  uint32_t frame_centre_count;              // 532: 1 to 3
  int32_t frame_centre_offsets[3][2];       // 536: horizontal, vertical (1/16 sample)
  uint8_t reserved_560[40];
  uint32_t drop_frame_flag;                 // 600
  uint32_t gop_hours;                       // 604
  uint32_t gop_minutes;                     // 608
  uint32_t gop_seconds;                     // 612
  uint32_t gop_pictures;                    // 616
  uint32_t closed_gop;                      // 620
  uint8_t reserved_624[2608];
  uint32_t channels;                        // 3232
  uint32_t adts_profile;                    // 3236
  uint32_t adts_channel_configuration;      // 3240
  uint32_t pcm_frame_bytes;                 // 3244: audio frame size in bytes
  uint32_t samples_per_audio_frame;         // 3248
  uint32_t adts_frame_length;               // 3252
  uint32_t mpeg_audio_id;                   // 3256: the header's ID bit
  uint32_t mpeg_layer_code;                 // 3260: 3 Layer I, 2 Layer II, 1 Layer III, 0 ADTS
  uint32_t protection_bit;                  // 3264
  uint32_t bit_rate_index;                  // 3268
  uint32_t sampling_frequency_index;        // 3272
  uint32_t padding_bit;                     // 3276
  uint32_t private_bit;                     // 3280
  uint32_t mode_extension;                  // 3284
  uint32_t copyright;                       // 3288
  uint32_t original;                        // 3292
  uint32_t emphasis;                        // 3296
  uint32_t adts_buffer_fullness;            // 3300
  int32_t format_class;                     // 3304: the mpeg_type_code the stream conforms to
  uint32_t adts_raw_data_blocks;            // 3308
  uint32_t mpeg_audio_id_mask;              // 3312
  uint32_t video_id_mask;                   // 3316
  int32_t mpeg_audio_stream_count;          // 3320
  int32_t video_stream_count;               // 3324
  int32_t audio_stream_number;              // 3328
  int32_t video_stream_number;              // 3332
  uint32_t output_fourcc;                   // 3336
  uint32_t redecode_same_frame;             // 3340
  uint8_t reserved_3344[16344];
  uint64_t file_size;                       // 19688
  mpegin_seek_cb split_seek;                // 19696: caller's seek in stream mode
  mpegin_read_cb split_read;                // 19700: caller's read in stream mode
  uint8_t reserved_19704[12];
  int64_t video_start_time;                 // 19716: 27 MHz
  int64_t video_end_time;                   // 19724
  int64_t target_gop_time;                  // 19732
  int64_t access_point_gop_time;            // 19740
  int64_t audio_start_time;                 // 19748
  int64_t audio_duration;                   // 19756
  uint32_t sequence_header_length;          // 19764: 150
  uint8_t sequence_header[150];             // 19768
  uint8_t reserved_19918[2];
  uint32_t audio_header_word;               // 19920
  uint8_t audio_header[84];                 // 19924
  uint32_t audio_header_words[3];           // 20008
  uint32_t ac3_id_mask;                     // 20020
  int32_t ac3_stream_count;                 // 20024
  uint32_t dts_id_mask;                     // 20028
  int32_t dts_stream_count;                 // 20032
  uint32_t sdds_id_mask;                    // 20036
  int32_t sdds_stream_count;                // 20040
  uint32_t lpcm_id_mask;                    // 20044
  int32_t lpcm_stream_count;                // 20048
  uint32_t output_option;                   // 20052
  uint32_t audio_kind;                      // 20056
  // DVD LPCM private header (20060-20080).
  uint32_t lpcm_emphasis;                   // 20060
  uint32_t lpcm_mute;                       // 20064
  uint32_t lpcm_quantization;               // 20068
  uint32_t lpcm_frequency;                  // 20072
  uint32_t lpcm_channel_code;               // 20076
  uint32_t lpcm_dynamic_range;              // 20080
  // AC-3 / E-AC-3 bit stream information in syntax order (20084 on).
  uint32_t ac3_byte_swapped;                // 20084
  uint32_t ac3_crc1;                        // 20088
  uint32_t ac3_fscod;                       // 20092
  uint32_t ac3_frmsizecod;                  // 20096
  uint32_t ac3_bsid;                        // 20100
  uint32_t ac3_bsmod;                       // 20104
  uint32_t ac3_acmod;                       // 20108
  uint32_t ac3_cmixlev;                     // 20112
  uint32_t ac3_surmixlev;                   // 20116
  uint32_t ac3_dsurmod;                     // 20120
  uint32_t ac3_lfeon;                       // 20124
  uint32_t ac3_dialnorm;                    // 20128
  uint32_t ac3_compre;                      // 20132
  uint32_t ac3_compr;                       // 20136
  uint32_t ac3_langcode;                    // 20140
  uint32_t ac3_langcod;                     // 20144
  uint32_t eac3_strmtyp;                    // 20148
  uint32_t eac3_substreamid;                // 20152
  uint32_t eac3_frmsiz;                     // 20156
  uint32_t eac3_fscod2;                     // 20160: reduced rate code, or numblkscod
  uint8_t reserved_20164[120];
  uint32_t always_seek;                     // 20284: set by the split opens
  uint32_t forward_decode_window;           // 20288: ceil(frame_rate)
  uint8_t reserved_20292[4];
  uint32_t file_info_flag;                  // 20296
  uint32_t has_subpicture;                  // 20300
  uint32_t subpicture_id_mask;              // 20304
  int32_t subpicture_stream_count;          // 20308
  int32_t subpicture_stream_number;         // 20312
  int64_t next_subpicture_time;             // 20316
  uint8_t reserved_20324[20];
  uint32_t video_pids[16];                  // 20344
  uint32_t mpeg_audio_pids[32];             // 20408
  uint32_t ac3_pids[8];                     // 20536
  uint8_t reserved_20568[224];
  uint32_t video_decoder_flags;             // 20792
  uint32_t audio_decoder_flags;             // 20796
  uint32_t discovery_stop_mask;             // 20800
  uint32_t subpicture_display;              // 20804
  uint32_t first_cell_position[2];         // 20808: DVD title sets, byte position of the first cell (low, high)
  uint32_t probe_size_mb;                   // 20816
  uint32_t palette_changed;                 // 20820
  uint8_t palette[64];                      // 20824
  int32_t title_count;                      // 20888
  int32_t angle_count;                      // 20892
  int32_t pgc_number;                       // 20896
  int32_t angle_number;                     // 20900
  int32_t option_20904;                     // 20904
  int32_t title_number;                     // 20908
  uint32_t use_vts_menu;                    // 20912
  uint32_t is_h264;                         // 20916
  void* split_read_callbacks[4];            // 20920: open, seek, read, close
  uint32_t split_read_mode;                 // 20936
  uint32_t stream_mode_value;               // 20940
  uint32_t ts_extra_bytes;                  // 20944
  const char16_t* wide_file_name;           // 20948
  uint32_t h264_output_option;              // 20952
  uint32_t aes3_pids[8];                    // 20956
  uint32_t aes3_id_mask;                    // 20988
  int32_t aes3_stream_count;                // 20992
  mpegin_prompt_fn prompt_index_mode;       // 20996
  bufstream* receiving_bufstream;           // 21000
  void* split_open_w;                       // 21004: caller's UTF-16 open in split-read mode
  uint8_t* output_frame;                    // 21008: the delivered picture (its first plane)
  uint8_t* output_planes[3];                // 21012: its planes (one for packed and RGB layouts)
  uint8_t reserved_21024[23684 - 4 * sizeof(void*)];
  int32_t lpcm_stream_number;               // 44692
  int32_t ac3_stream_number;                // 44696
  int32_t aes3_stream_number;               // 44700
  mpegin_stream_entry video_streams[16];    // 44704
  mpegin_stream_entry mpeg_audio_streams[32];
  mpegin_stream_entry ac3_streams[8];
  mpegin_stream_entry aes3_streams[32];
  mpegin_stream_entry dts_streams[16];
  mpegin_stream_entry sdds_streams[8];
  mpegin_stream_entry lpcm_streams[8];
  mpegin_stream_entry subpicture_streams[32];
  uint8_t reserved_46832[30528];
  void* decoder_context;                    // 77360
  uint32_t block_tag;                       // 77364
  mpegin_printf_fn err_printf;              // 77368
  mpegin_prg_printf_fn prg_printf;          // 77372
  mpegin_printf_fn wrn_printf;              // 77376
  mpegin_printf_fn inf_printf;              // 77380
  mpegin_malloc_fn malloc;                  // 77384
  mpegin_free_fn free;                      // 77388
  resource_lookup lookup;                   // 77392: wins over the six pointers above
  void* state;                              // 77396: private state, null when none
} mpegInInfo;

// Record use: clear the caller's record and write the defaults.
MPEGIN_EXPORT void mpegInInfoInit(mpegInInfo* info);
// Object use: a block holding the record followed by the private state. With `block` it must
// carry MPEGIN_BLOCK_TAG at `block_tag` and is used unchanged (never freed by the reader).
MPEGIN_EXPORT mpegInInfo* mpegInNew(resource_lookup lookup, void* block);
MPEGIN_EXPORT void mpegInFree(mpegInInfo* reader);
MPEGIN_EXPORT const char* mpegInGetLastErrString(void);
// Fills the record's stream, video and audio fields from the named file and closes it again.
MPEGIN_EXPORT int32_t mpegInGetInfo(mpegInInfo* info);
MPEGIN_EXPORT void mpegInClose(mpegInInfo* reader);
// Opens a file for decoding: 0, or 1 with the message printed. A null name reopens the last.
MPEGIN_EXPORT int32_t mpegInOpen(mpegInInfo* reader, const char* name);
MPEGIN_EXPORT int32_t mpegInOpenW(mpegInInfo* reader, const char16_t* name);
MPEGIN_EXPORT int32_t mpegInOpenMPEG(mpegInInfo* info);
MPEGIN_EXPORT int32_t mpegInOpenPrimary(resource_lookup lookup, mpegInInfo* info);
MPEGIN_EXPORT void mpegInSleepFiles(mpegInInfo* reader);
MPEGIN_EXPORT int32_t mpegInWakeFiles(mpegInInfo* reader);
MPEGIN_EXPORT int32_t mpegInCloseMPEG(mpegInInfo* info);
// Index files of a fully indexed open: the video frame index (".vdx", "VINF") and the audio
// frame index (".adx", "AINF"); an empty or null name skips that file. 0 written, 1 error.
MPEGIN_EXPORT int32_t mpegInSaveIdx(mpegInInfo* reader, const char* audio_name, const char* video_name);
MPEGIN_EXPORT int32_t mpegInSaveIdxW(mpegInInfo* reader, const char16_t* audio_name, const char16_t* video_name);
// Opens the record's file with its index read from index files instead of a scan: mode 0 reads
// entries from the files when needed, any other mode loads them and closes the files. Without
// any name it is mpegInOpenMPEG. 0 opened, 1 error.
MPEGIN_EXPORT int32_t mpegInOpenMPEGIdx(mpegInInfo* info, const char* audio_name, const char* video_name, int32_t mode);
MPEGIN_EXPORT int32_t mpegInOpenMPEGIdxW(mpegInInfo* info, const char16_t* audio_name, const char16_t* video_name,
                                         int32_t mode);
// auxinfo requests passed to the open file's video, audio or sub-picture decoder: its answer,
// or 1 without one.
MPEGIN_EXPORT int32_t mpegInVideoAuxinfo(mpegInInfo* reader, uint32_t offs, uint32_t id, void* ptr, uint32_t size);
MPEGIN_EXPORT int64_t mpegInAudioAuxinfo(mpegInInfo* reader, uint32_t offs, uint32_t id, void* ptr, uint32_t size);
MPEGIN_EXPORT int32_t mpegInSubpicAuxinfo(mpegInInfo* reader, uint32_t offs, uint32_t id, void* ptr, uint32_t size);

// Frames in display order, from 0 to video_frame_count - 1, delivered into output_planes (or
// the caller's frame_descriptor with an external frame buffer). mpegInSeekFrame: 0 delivered,
// 1 error, 2 frame number out of range. mpegInGetNextFrame: 0 delivered, 1 error, 2 past the
// last frame, -1 the end of an open-ended stream.
MPEGIN_EXPORT int32_t mpegInSeekFrame(mpegInInfo* reader, int32_t frame);
MPEGIN_EXPORT int32_t mpegInGetNextFrame(mpegInInfo* reader);

// The next coded picture in decode order: coded_frame and coded_frame_size hold its bytes from
// its picture start code on, temporal_reference its display index in its GOP. 0, 1 error,
// 2 end of stream.
MPEGIN_EXPORT int32_t mpegInGetNextCodedFrame(mpegInInfo* reader);

// Samples in sample frames (one sample of every channel), interleaved into `destination`;
// bytes_returned tells the bytes written. mpegInSeekSample64: samples delivered (0 positions
// only), -1 error, 2 a sample other than 0 of an open-ended stream. mpegInSeekSample takes the
// sample unsigned. mpegInGetNextSample: samples delivered, 0 for a count of 0 or less, -1 error.
MPEGIN_EXPORT int32_t mpegInSeekSample64(mpegInInfo* reader, void* destination, int64_t sample, int32_t count);
MPEGIN_EXPORT int32_t mpegInSeekSample(mpegInInfo* reader, void* destination, uint32_t sample, int32_t count);
MPEGIN_EXPORT int32_t mpegInGetNextSample(mpegInInfo* reader, void* destination, int32_t count);

// Split readers: positions and times without decoding, the input read only through the
// record's split_seek and split_read (file_size its length), which receive the split mode as
// their context. Times are 27 MHz ticks from the stream's start, positions bytes of the input.
// mpegSplitOpenFile: 0 open, 1 error. mpegSplitGetInfo fills the record and closes again.
MPEGIN_EXPORT int32_t mpegSplitOpenFile(mpegInInfo* reader, int32_t split_mode);
MPEGIN_EXPORT int32_t mpegSplitGetInfo(mpegInInfo* reader, int32_t split_mode);
// The frame (or, with prefer_audio or without video, the audio frame) at `time`: its time and
// position, and the time and position of the access point decoding starts from (audio: the
// same again). 0, or 1 with the message printed.
MPEGIN_EXPORT int32_t mpegSplitSeekTime(mpegInInfo* reader, int64_t time, int64_t* frame_time, int64_t* frame_pos,
                                        int64_t* access_time, int64_t* access_pos, int32_t split_mode,
                                        int32_t prefer_audio);
// The time of the picture at byte `position` (choice 1 audio, 2 or more one access point only).
MPEGIN_EXPORT int32_t mpegSplitSeekByte(mpegInInfo* reader, int64_t position, int64_t* time, int32_t split_mode,
                                        int32_t choice);
MPEGIN_EXPORT int32_t mpegSplitClose(mpegInInfo* reader);
// Split readers of a transport stream still being recorded, opened through its index as the TS
// opens below (in_memory as their mode), read through the callbacks; mpegSplitInitTS brings
// them up as mpegInInitTS does, without decoders. The TS seeks answer as the plain ones, read
// more index first (index files: a time seek past three quarters of what is known, a byte seek
// always) and give 2 for an audio time past the known samples.
MPEGIN_EXPORT int32_t mpegSplitOpenFileTSFile(mpegInInfo* reader, int32_t split_mode, const char* audio_index_name,
                                              const char* video_index_name, int32_t in_memory);
MPEGIN_EXPORT int32_t mpegSplitOpenFileTSFileW(mpegInInfo* reader, int32_t split_mode,
                                               const char16_t* audio_index_name, const char16_t* video_index_name,
                                               int32_t in_memory);
MPEGIN_EXPORT int32_t mpegSplitOpenFileTSStream(mpegInInfo* reader, int32_t split_mode, bufstream* audio_index,
                                                bufstream* video_index);
MPEGIN_EXPORT int32_t mpegSplitInitTS(mpegInInfo* reader);
MPEGIN_EXPORT int32_t mpegSplitSeekTimeTS(mpegInInfo* reader, int64_t time, int64_t* frame_time, int64_t* frame_pos,
                                          int64_t* access_time, int64_t* access_pos, int32_t split_mode,
                                          int32_t prefer_audio);
MPEGIN_EXPORT int32_t mpegSplitSeekByteTS(mpegInInfo* reader, int64_t position, int64_t* time, int32_t split_mode,
                                          int32_t choice);

// A transport stream that is still being recorded, opened through the index its recorder
// writes beside it: index files (mode 0 reads entries from the files when needed, any other
// mode copies them into memory) or two streams through which the recorder pushes the index
// headers and entries (auxinfo 0xF0100 the 254-byte video header, 0xF0200 32-byte video
// entries, 0xF0400 the 208-byte audio header, 0xF0800 20-byte audio entries). The media file is
// the record's. 0 prepared, 1 error. The streams stay valid until the reader is closed, which gives
// them their own handler and context back; the writer stops pushing before the close.
MPEGIN_EXPORT int32_t mpegInOpenTSFile(mpegInInfo* reader, const char* audio_index_name, const char* video_index_name,
                                       int32_t mode);
MPEGIN_EXPORT int32_t mpegInOpenTSFileW(mpegInInfo* reader, const char16_t* audio_index_name,
                                        const char16_t* video_index_name, int32_t mode);
MPEGIN_EXPORT int32_t mpegInOpenTSStream(mpegInInfo* reader, bufstream* audio_index, bufstream* video_index);
// Brings such a reader up as its index arrives: 0 ready, 1 error, 11 video not ready yet, 12
// audio not ready yet (or a header not yet received through a stream), 13 the media file could
// not be opened yet. Call again while it answers 11, 12 or 13.
MPEGIN_EXPORT int32_t mpegInInitTS(mpegInInfo* reader);
// The frame and sample calls of such a reader: they read more index when a request lies past
// three quarters of what is known (frame or sample -1 only reads more index). Frames answer as
// mpegInSeekFrame and mpegInGetNextFrame; samples answer 0 with the count in `returned`, 1
// error, 2 at or past the end.
MPEGIN_EXPORT int32_t mpegInSeekFrameTS(mpegInInfo* reader, int32_t frame);
MPEGIN_EXPORT int32_t mpegInGetNextFrameTS(mpegInInfo* reader);
MPEGIN_EXPORT int32_t mpegInSeekSample64TS(mpegInInfo* reader, void* destination, int64_t sample, int32_t count,
                                           int32_t* returned);
MPEGIN_EXPORT int32_t mpegInSeekSampleTS(mpegInInfo* reader, void* destination, uint32_t sample, int32_t count,
                                         int32_t* returned);
MPEGIN_EXPORT int32_t mpegInGetNextSampleTS(mpegInInfo* reader, void* destination, int32_t count, int32_t* returned);

// A second reader on the file an open reader indexed, sharing copies of its indexes instead of
// scanning; it keeps its own output FourCC, printers and allocator. 0 opened, 1 error.
MPEGIN_EXPORT int32_t mpegInOpenSecondary(mpegInInfo* reader, mpegInInfo* source);
MPEGIN_EXPORT void mpegInCloseSecondary(mpegInInfo* reader);

// Entry points kept for callers of older interfaces; they do nothing.
MPEGIN_EXPORT int32_t mpegSplit(void* a, ...);
MPEGIN_EXPORT int32_t mpegInOpenExisting(void* a, ...);
MPEGIN_EXPORT int32_t mpegInSeekSampleExisting(void* a, ...);     // -1
MPEGIN_EXPORT int32_t mpegInGetNextSampleExisting(void* a, ...);  // -1
MPEGIN_EXPORT void mpegInCloseExisting(void* a, ...);
MPEGIN_EXPORT void mpegInUpdateFiles(void* a, ...);
MPEGIN_EXPORT int32_t mpegInSeekFrameExisting(void* a, ...);      // 1
MPEGIN_EXPORT int32_t mpegInGetNextFrameExisting(void* a, ...);   // 1
MPEGIN_EXPORT int32_t mpegSplitOpenStream(void* a, ...);          // 1
MPEGIN_EXPORT int32_t mpegSplitSeekFrame(void* a, ...);           // 1
MPEGIN_EXPORT int32_t mpegSplitSeekSample(void* a, ...);          // 1

#ifdef __cplusplus
}

// Offsets: the record's 32-bit layout, and at native pointer width the same order with each
// pointer eight bytes wide and 64-bit fields naturally aligned.
#if UINTPTR_MAX == 0xFFFFFFFFu
#define MPEGIN_PIN(field, off32, off64) static_assert(offsetof(mpegInInfo, field) == (off32), #field)
#else
#define MPEGIN_PIN(field, off32, off64) static_assert(offsetof(mpegInInfo, field) == (off64), #field)
#endif
MPEGIN_PIN(file_name, 0, 0);
MPEGIN_PIN(progress_callback, 4, 8);
MPEGIN_PIN(decode_flags, 8, 16);
MPEGIN_PIN(is_open, 28, 36);
MPEGIN_PIN(is_mpeg2, 52, 60);
MPEGIN_PIN(video_bit_rate, 56, 64);
MPEGIN_PIN(source_frame_rate, 72, 80);
MPEGIN_PIN(luma_pitch, 100, 108);
MPEGIN_PIN(coded_frame, 120, 128);
MPEGIN_PIN(coded_frame_size, 124, 136);
MPEGIN_PIN(has_audio, 128, 140);
MPEGIN_PIN(bytes_per_sample_frame, 164, 176);
MPEGIN_PIN(flip, 188, 200);
MPEGIN_PIN(first_repeat_first_field, 200, 212);
MPEGIN_PIN(frame_descriptor, 204, 216);
MPEGIN_PIN(external_frame_buffer, 208, 224);
MPEGIN_PIN(audio_sample_count, 212, 232);
MPEGIN_PIN(read_buffer_size, 220, 240);
MPEGIN_PIN(sequential_only, 236, 256);
MPEGIN_PIN(substituted, 252, 272);
MPEGIN_PIN(max_reference_distance, 360, 380);
MPEGIN_PIN(frame_rate_code, 376, 396);
MPEGIN_PIN(colour_primaries, 424, 444);
MPEGIN_PIN(temporal_reference, 444, 464);
MPEGIN_PIN(top_field_first, 500, 520);
MPEGIN_PIN(progressive_frame, 524, 544);
MPEGIN_PIN(frame_centre_offsets, 536, 556);
MPEGIN_PIN(closed_gop, 620, 640);
MPEGIN_PIN(channels, 3232, 3252);
MPEGIN_PIN(samples_per_audio_frame, 3248, 3268);
MPEGIN_PIN(mpeg_layer, 152, 164);
MPEGIN_PIN(audio_bit_rate, 160, 172);
MPEGIN_PIN(pcm_frame_bytes, 3244, 3264);
MPEGIN_PIN(mpeg_audio_id, 3256, 3276);
MPEGIN_PIN(emphasis, 3296, 3316);
MPEGIN_PIN(format_class, 3304, 3324);
MPEGIN_PIN(profile, 404, 424);
MPEGIN_PIN(lpcm_emphasis, 20060, 20096);
MPEGIN_PIN(lpcm_dynamic_range, 20080, 20116);
MPEGIN_PIN(ac3_byte_swapped, 20084, 20120);
MPEGIN_PIN(mpeg_audio_id_mask, 3312, 3332);
MPEGIN_PIN(output_fourcc, 3336, 3356);
MPEGIN_PIN(file_size, 19688, 19712);
MPEGIN_PIN(split_seek, 19696, 19720);
MPEGIN_PIN(split_read, 19700, 19728);
MPEGIN_PIN(video_start_time, 19716, 19752);
MPEGIN_PIN(audio_duration, 19756, 19792);
MPEGIN_PIN(sequence_header_length, 19764, 19800);
MPEGIN_PIN(audio_header, 19924, 19960);
MPEGIN_PIN(ac3_id_mask, 20020, 20056);
MPEGIN_PIN(audio_kind, 20056, 20092);
MPEGIN_PIN(always_seek, 20284, 20320);
MPEGIN_PIN(forward_decode_window, 20288, 20324);
MPEGIN_PIN(file_info_flag, 20296, 20332);
MPEGIN_PIN(subpicture_stream_number, 20312, 20348);
MPEGIN_PIN(next_subpicture_time, 20316, 20352);
MPEGIN_PIN(video_pids, 20344, 20380);
MPEGIN_PIN(mpeg_audio_pids, 20408, 20444);
MPEGIN_PIN(ac3_pids, 20536, 20572);
MPEGIN_PIN(video_decoder_flags, 20792, 20828);
MPEGIN_PIN(first_cell_position, 20808, 20844);
MPEGIN_PIN(probe_size_mb, 20816, 20852);
MPEGIN_PIN(palette, 20824, 20860);
MPEGIN_PIN(title_count, 20888, 20924);
MPEGIN_PIN(is_h264, 20916, 20952);
MPEGIN_PIN(split_read_callbacks, 20920, 20960);
MPEGIN_PIN(split_read_mode, 20936, 20992);
MPEGIN_PIN(wide_file_name, 20948, 21008);
MPEGIN_PIN(h264_output_option, 20952, 21016);
MPEGIN_PIN(aes3_pids, 20956, 21020);
MPEGIN_PIN(aes3_stream_count, 20992, 21056);
MPEGIN_PIN(prompt_index_mode, 20996, 21064);
MPEGIN_PIN(receiving_bufstream, 21000, 21072);
MPEGIN_PIN(split_open_w, 21004, 21080);
MPEGIN_PIN(output_frame, 21008, 21088);
MPEGIN_PIN(lpcm_stream_number, 44692, 44772);
MPEGIN_PIN(video_streams, 44704, 44784);
MPEGIN_PIN(aes3_streams, 45488, 45568);
MPEGIN_PIN(subpicture_streams, 46384, 46464);
MPEGIN_PIN(decoder_context, 77360, 77440);
MPEGIN_PIN(block_tag, 77364, 77448);
MPEGIN_PIN(err_printf, 77368, 77456);
MPEGIN_PIN(lookup, 77392, 77504);
MPEGIN_PIN(state, 77396, 77512);
static_assert(sizeof(mpegin_stream_entry) == 14, "stream entry");
static_assert(sizeof(mpegInInfo) == (UINTPTR_MAX == 0xFFFFFFFFu ? 77400 : 77520), "mpegInInfo");
#undef MPEGIN_PIN
#endif
