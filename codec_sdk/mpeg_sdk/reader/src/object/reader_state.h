// The reader's private state: what one open file needs beyond the public record.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "mpeg_output_frame.h"
#include "mpegin.h"
#include "mpgdmux.h"
#include "sibling_library.h"

// One stream of a kind's table.
struct mpegin_stream_slot {
  uint32_t in_use;        // 1, or the program's first information word for transport streams
  uint32_t program;
  uint32_t stream;
  uint32_t pid;           // or the MXF/MP4 track identifier
  uint8_t stream_id;
  uint8_t sub_stream_id;
  uint32_t stream_type;
  // MXF and MP4 stream information: [0..2] the description (MXF words 2-4; MP4 PCM bits,
  // channels, rate; MP4 video the frame period), [3] the MP4 kind, [4..5] the MP4 sample count.
  uint32_t extra[6];
};

// The sample count an MP4 entry keeps (0 for other containers).
inline int64_t mp4_track_samples(const mpegin_stream_slot& slot) {
  return int64_t(uint64_t(slot.extra[5]) << 32 | slot.extra[4]);
}

struct mpegin_stream_table {
  mpegin_stream_slot slots[32];
  int32_t capacity;
  int32_t count;
};

// The chosen stream of one purpose.
struct mpegin_stream_identity {
  uint32_t program, stream, pid;
  uint8_t stream_id, sub_stream_id;
};

enum mpegin_container : uint32_t {
  CONTAINER_FILE_LIST = 1, CONTAINER_IFO = 2, CONTAINER_VRO = 4, CONTAINER_VOB = 8, CONTAINER_MXF = 16,
  CONTAINER_MP4 = 32
};

// Entry slots of the MPEG demultiplexer, in its binding table's order.
struct mpgdmux_entries {
  decltype(&mpegDemuxNew) New;
  decltype(&mpegDemuxFree) Free;
  decltype(&mpegDemuxOpen) Open;
  decltype(&mpegDemuxOpenW) OpenW;
  decltype(&mpegDemuxClose) Close;
  decltype(&mpegDemuxGetFileInfo) GetFileInfo;
  decltype(&mpegDemuxGetProgramInfo) GetProgramInfo;
  decltype(&mpegDemuxGetStreamInfo) GetStreamInfo;
  decltype(&mpegDemuxNewParser) NewParser;
  decltype(&mpegDemuxFreeParser) FreeParser;
  decltype(&mpegDemuxAddStream) AddStream;
  decltype(&mpegDemuxRemoveStream) RemoveStream;
  decltype(&mpegDemuxSeek) Seek;
  decltype(&mpegDemuxPush) Push;
  decltype(&mpegDemuxWakeParser) WakeParser;
  decltype(&mpegDemuxSleepParser) SleepParser;
  decltype(&mpegDemuxUpdateFilesize) UpdateFilesize;
  decltype(&mpegDemuxSetFirstSplitRead) SetFirstSplitRead;
  decltype(&mpegDemuxCreateIndex) CreateIndex;
  decltype(&mpegDemuxGetIndexCount) GetIndexCount;
  decltype(&mpegDemuxGetIndexEntry) GetIndexEntry;
  decltype(&mpegDemuxFreeIndex) FreeIndex;
};
static_assert(sizeof(mpgdmux_entries) == 22 * sizeof(void*), "one slot per entry");

// The MXF and MP4 demultiplexers share one calling shape (opaque handle, 32-bit word records).
struct container_entries {
  void* (*New)(void* lookup, void* context, const void* settings);
  void (*Free)(void* handle);
  int32_t (*Open)(void* handle, uint32_t reserved, const char* name);
  int32_t (*OpenW)(void* handle, uint32_t reserved, const char16_t* name);
  void (*Close)(void* handle);
  int32_t (*GetFileInfo)(void* handle, void* record);
  int32_t (*GetStreamInfo)(void* handle, void* record, int32_t index);
  int32_t (*NewParser)(void* handle, const void* settings);
  void (*FreeParser)(void* handle, int32_t parser);
  int32_t (*AddStream)(void* handle, int32_t parser, const void* settings);
  int32_t (*RemoveStream)(void* handle, int32_t parser, const void* settings);
  int32_t (*Seek)(void* handle, int32_t parser, uint32_t low, uint32_t high);
  int32_t (*Push)(void* handle, int32_t parser);
  int32_t (*WakeParser)(void* handle, int32_t parser);
  int32_t (*SleepParser)(void* handle, int32_t parser);
  int32_t (*UpdateFilesize)(void* handle, int32_t parser, uint32_t low, uint32_t high);
  int32_t (*SetFirstSplitRead)(void* handle, int32_t parser, void* value);
};
static_assert(sizeof(container_entries) == 17 * sizeof(void*), "one slot per entry");

// One title of the disc's title table that plays from this title set.
struct mpegin_ifo_title {
  uint32_t title_number;    // on the disc, from 1
  uint32_t vts_title;       // within the title set
  uint32_t angles;
  uint32_t chapters;
  uint32_t start_sector;    // of the title set
};

// One elementary stream read as bits out of a demultiplexer's pull-mode output. For every byte
// of the 32-bit window the delay lines keep the time stamp and packet position of the unit it
// came from and its running offset in the stream; the oldest entries describe the window's
// first byte when it holds four whole bytes.
struct es_bit_reader {
  const uint8_t* base;
  const uint8_t* read;
  const uint8_t* end;
  uint32_t bit_window;           // MSB first
  int32_t bit_count;             // valid bits in the window
  int64_t search_limit;          // stream offset at which searches stop; 0 none
  int64_t end_position;          // stream offset at which advance_bytes stops; 0 none
  uint32_t end_flag;             // the demultiplexer failed or the data ended
  uint32_t stop_flag;            // a limit or the end of a range was reached
  int64_t pts_line[5];           // oldest first; 27 MHz, -1 none
  int64_t packet_line[5];
  int64_t offset_line[5];
  uint8_t side_header[24];       // the last unit's sub-stream header bytes
  uint32_t side_header_length;
  uint32_t side_words[2];
  uint32_t marker;
  uint32_t is_h264;              // start codes are 00 00 00 01
  bufstream* output;             // the null bufstream the demultiplexer serves
  bufstream* const* receiver;    // secondary input: the caller's bufstream that gets every
                                 // pulled unit's record first (the record field; null none)
  int32_t parser;                // 0 none
  uint32_t program, stream;
  uint32_t demux;                // which demultiplexer serves it: 1 MPEG, 2 MP4, 3 MXF
  // MP4 units: the packet position is the sample's decode index (what the demultiplexer seeks
  // by), the stream offset runs through the samples' bytes.
  int64_t mp4_decode_index;      // of the last unit's sample
  int64_t mp4_sample_pts;        // that sample's time; INT64_MIN none yet
  int64_t mp4_next_offset;       // where a further piece or the next sample continues
  int64_t mp4_time_base;         // the demultiplexer's times run from the sample last sought
  int64_t mp4_sample_position;   // file offset of the last unit's sample
};

// What the video timing probe learns of the stream and keeps for numbering pictures.
struct mpegin_video_timing {
  int64_t frame_duration;        // 27,000,000 / frame_rate
  int64_t field_duration;
  int32_t leading_frames;
  int32_t open_gop_leading;
  // GOP mode with audio before the video: frames placed before the first picture (counted in
  // leading_frames, shown black) and the ticks the video start moved back by.
  int32_t prepended_frames;
  int64_t prepended_ticks;
  int32_t minimum_frames;
  int64_t first_sequence_pos;
  uint32_t first_width, first_height;  // the first sequence's picture size
  int64_t search_start;          // access point of the first I picture
  int64_t video_data_start;
  int64_t video_data_packet;     // packet holding it (multiplexed input)
  int64_t constant_frame_size;
  uint32_t stored_rate_code;
  int64_t picture_time;
  int64_t pes_time;              // the picture's own time stamp, -1 none
  int64_t gop_time;              // -1 unknown
  int64_t gop_base;
  int32_t gop_span;              // pictures of the current GOP seen so far (largest reference + 1)
  int32_t gop_parity;            // field parity of the GOP (elementary streams)
  int32_t last_temporal_reference;
  int32_t last_repeat_first_field;
  int32_t have_time;
  // The header loop's results.
  int64_t access_offset;         // last start code before a sequence or GOP header
  int64_t access_packet;
  int64_t picture_pts;           // time stamp of the last picture start, -1 none
  int64_t first_picture_pts;     // H.264: of the picture with temporal reference 0
  uint32_t i_picture;
  uint32_t pull_down;
  uint32_t sequence_seen;
  uint32_t picture_display_seen;
};

struct mpegin_h264_state;

// Settings of the MXF demultiplexer (29 words at 32 bits; pointers at native width).
struct mxfdmux_settings {
  uint32_t probe_size_mb;
  uint32_t caller_reads;
  mpegin_seek_cb seek_cb;
  mpegin_read_cb read_cb;
  void* read_context;
  uint32_t caller_files;
  void* file_callbacks[4];       // open, seek, read, close
  void* file_context;
  uint32_t known_file_size_low, known_file_size_high;
  uint32_t reserved[16];
};

// Its seek record (112 bytes): parser, stream, position, four words of -1.
struct mxfdmux_seek_record {
  int32_t parser;
  uint32_t stream;
  uint32_t position_low, position_high;
  int32_t unset[4];
  uint32_t reserved[20];
};
static_assert(sizeof(mxfdmux_seek_record) == 112, "MXF seek record");

// The MP4 demultiplexer's records (zandump4dmux's public header names them; mirrored here
// because its file and stream records share their names with the MPEG demultiplexer's).
struct mp4dmux_settings_record {
  uint32_t caller_reads;
  mpegin_seek_cb seek_cb;
  mpegin_read_cb read_cb;
  void* read_context;
  uint32_t caller_files;
  void* open_cb;                 // receives the name as Open or OpenW stored it
  uint32_t reserved0;
  void* file_seek_cb;
  void* file_read_cb;
  void* close_cb;
  void* file_context;
  uint64_t file_size;
  uint8_t reserved[64];
};

#pragma pack(push, 1)
struct mp4dmux_file_record {
  int32_t stream_count;
  double duration;               // seconds
  int32_t file_type;
  int64_t file_size;
  uint8_t reserved[72];
};
struct mp4dmux_stream_record {
  int32_t kind;                  // 1 MPEG-4 visual, 3 and 4 AVC, 7 MPEG-2 video, 0x21 AAC, 0x23 MPEG audio, 0x24 PCM
  uint32_t track_id;
  uint8_t reserved0[8];
  uint8_t bits_per_sample;
  int32_t sample_rate;
  uint8_t channels;
  int32_t frame_period;          // 27 MHz ticks a sample
  int64_t sample_count;
  double duration;
  uint8_t reserved1[38];
};
#pragma pack(pop)
static_assert(sizeof(mp4dmux_file_record) == 96 && offsetof(mp4dmux_file_record, file_size) == 16, "MP4 file record");
static_assert(sizeof(mp4dmux_stream_record) == 80 && offsetof(mp4dmux_stream_record, frame_period) == 22 &&
                  offsetof(mp4dmux_stream_record, sample_count) == 26, "MP4 stream record");

struct mp4dmux_parser_record {
  uint32_t buffer_size;
  uint8_t pull_mode, adts_headers, annexb_output, field_rate;
  uint8_t reserved[68];
};
static_assert(sizeof(mp4dmux_parser_record) == 76, "MP4 parser settings");

struct mp4dmux_seek_record {
  int32_t parser;
  int32_t stream;
  int64_t sample;                // presentation order
  int32_t start_display_index, start_decode_index;
  int64_t start_time;
  int32_t display_index, decode_index;
  int64_t time;
};
static_assert(sizeof(mp4dmux_seek_record) == 48, "MP4 seek record");

enum { MP4_KIND_MPEG4 = 1, MP4_KIND_AVC = 3, MP4_KIND_H264 = 4, MP4_KIND_MPEG2 = 7, MP4_KIND_AAC = 0x21,
       MP4_KIND_MPEG_AUDIO = 0x23, MP4_KIND_PCM = 0x24 };

// One cell of the chosen program chain in the time map: bytes, times in 27 MHz.
struct mpegin_cell {
  int64_t first_byte;
  int64_t last_byte;
  int64_t duration;
  int64_t start_time;            // running time of the chain at the cell's start
  int64_t first_vobu;            // byte position of the cell's real first navigation pack
  int64_t clock;                 // system clock of that pack x 300, -1 when none was read
  int64_t reserved;
};
static_assert(sizeof(mpegin_cell) == 56, "one 56-byte record a cell");

struct index_block;

// What the reopen rule compares: the file and the options that change what an open finds.
struct mpegin_reopen_record {
  uint64_t size;
  int64_t modified;
  int32_t video_stream_number, audio_stream_number;
  uint32_t output_option;
  int32_t subpicture_stream_number;
  uint32_t discovery_stop_mask, probe_size_mb;
  int32_t use_all_frames;           // GOP mode finds another video start and audio lead
  int32_t valid;
};

// The picture fields of a decoder's picture information the reader keeps (a held anchor's).
struct mpegin_picture_fields {
  int32_t temporal_reference, picture_coding_type, picture_structure;
  int32_t top_field_first, repeat_first_field, progressive_frame;
};

struct video_feed;

// Frame delivery: the decode routines' buffers and the seek bookkeeping.
struct mpegin_playback {
  mpeg_output_frame descriptor;     // where the decoder writes the next picture (internal buffers)
  int32_t decode_buffer;            // 0 or 1: the buffer the decoder writes next
  int32_t held_buffer;              // the buffer of the last I or P picture
  int32_t held_anchor_ok;           // that picture was decoded with its references
  int32_t held_temporal_reference;  // -1 once shown
  int64_t held_anchor_frame;
  mpegin_picture_fields held_fields;
  uint32_t stream_flags_word;       // the start command's output mode (1: no B pictures)
  int32_t skip_output;              // stepping towards a frame: no conversion
  int64_t target_frame;             // frame the seek code is heading for
  int64_t current_frame;            // -1 before the first seek
  int64_t last_output_frame;        // frame last decoded into the output, -1 none
  int32_t leading_substitution;
  int32_t substitute_delivered;
  int32_t decoding_started;         // the decoder was restarted at a decode start
  int64_t target_time, access_point_time;
  int64_t target_pos, access_point_pos;
  // GOP mode: where the decoder's bytes come from (null: the video input), the GOP number of
  // the held anchor, and the running time and entry of the frame last delivered.
  const video_feed* feed;
  int64_t held_gop;
  int64_t running_time;
  int32_t gop_picture;
  // A secondary input's last frame was only located (its coded bytes, not decoded): the decoder
  // has not seen the pictures before the next one.
  int32_t coded_only;
};

// Audio delivery: the audio input, the next sample and the decoded frame's samples not yet
// handed out (in the audio frame buffer from `leftover_at` on).
struct mpegin_audio_play {
  es_bit_reader reader;
  int64_t position;                 // next sample, -1 before a seek
  uint32_t leftover, leftover_at;
  int64_t frame_time;               // time of the frame holding the last sought sample, -1 none
  int64_t frame_pos;                // its packet (the stream offset without a system layer)
  // GOP mode: silent samples before the first audio frame (the audio starts after the video),
  // the first frame's own time, the input not yet at the sample after them, the time the next
  // frame should have and the silence still to deliver for a gap.
  int64_t lead;
  int64_t real_start_time;
  int32_t pending;
  int64_t next_time;
  int64_t silence_left;
  // The first frame's time when the quick count starts sample 0 later (at the video start),
  // -1 otherwise: the frames before sample 0 still lead into it.
  int64_t stream_start;
};

// The sub-picture overlay: its input (positioned at the unit to feed next), the stream it was
// started for and the time of the frame being delivered.
struct mpegin_overlay {
  es_bit_reader reader;
  int32_t started;                  // the first unit was looked for
  int32_t stream;                   // the sub-picture stream number it follows
  int64_t clock;                    // the delivered frame's time
  int64_t first_position;           // packet of the first unit with a time stamp
  int64_t unit_time;                // time stamp of the unit at the reader, -1 none
  int64_t fed_time;                 // time stamp of the last unit fed, -1 none
  mpeg_output_frame target;         // the delivered picture, as the decoder draws into it
};

struct mpegin_reader_state {
  // Resolved callbacks.
  mpegin_malloc_fn malloc_fn;
  mpegin_free_fn free_fn;
  mpegin_printf_fn err_printf;
  mpegin_prg_printf_fn prg_printf;
  mpegin_printf_fn wrn_printf;
  mpegin_printf_fn inf_printf;
  mpegin_prompt_fn prompt_index_mode;
  mpegin_progress_fn progress;
  resource_lookup lookup;

  char library_folder[SIBLING_PATH_CHARS];
  int32_t embedded;           // lives inside a New block
  int32_t caller_block;       // the New block came from the caller
  int32_t quiet;              // silences the demultiplexer printers while probing
  int32_t abort;              // written by the progress callback

  char file_name[32768];
  char16_t wide_file_name[32768];
  int32_t wide_name;

  // Preparation.
  int32_t split_only;
  int32_t secondary;          // a secondary input: GOP mode without the reader thread
  int32_t split_mode;
  int32_t open_mode;          // 0 files, 1 caller-fed transport stream
  int32_t info_only;
  int32_t index_mode;         // 1 full index (quick_open 0)
  uint32_t decode_flags;
  uint32_t read_chunk;
  void* external_buffer;
  uint32_t option_224;
  uint32_t stream_mode_value;

  // Container.
  uint32_t container_flags;
  int32_t hdmv;
  uint32_t pcm_flavour;
  uint64_t file_size;
  int64_t last_position;
  uint32_t file_words[3];     // MXF file-level words
  uint32_t pcm_description[3];
  uint64_t mp4_file_value;
  mpegin_stream_table video, mpeg_audio, ac3, aes3, dts, sdds, lpcm, subpicture;
  mpegin_stream_identity video_id, audio_id, subpicture_id;
  es_bit_reader video_reader;
  mpegin_video_timing timing;
  mpegin_h264_state* h264;    // allocated with the first H.264 stream
  int32_t audio_is_aes3;
  // The audio stream was chosen by the default order (the caller named no LPCM, AC-3 or AES3
  // stream): one whose header is refused gives way to the next in that order.
  int32_t audio_default_choice;

  // DVD information file.
  uint8_t* ifo_image;
  uint32_t ifo_size;
  uint32_t ifo_kind;          // 1 manager, 2 title-set menu, 3 title set, 4 recording manager
  uint32_t ifo_title_set;
  uint32_t ifo_title_count;
  mpegin_ifo_title ifo_titles[99];
  mpegin_cell* cells;
  uint32_t cell_count;
  uint8_t nav_dsi[1024];      // the last navigation pack's search information
  uint32_t nav_dsi_seen;
  double audio_exact_frame_bytes;   // bytes of one audio frame, possibly fractional
  int64_t audio_frame_duration;     // 27 MHz
  uint32_t audio_packed_bytes;      // PCM family: bytes of one packed sample frame

  // The open.
  index_block* video_index;         // display-order video frame index, blocks of 9,000
  index_block* audio_index;         // audio frame index, blocks of 12,500
  int64_t video_index_top;          // highest video entry stored, -1 none
  int32_t empty_leading;            // empty entries before the first frame after compaction
  int32_t skipped_leading[4];       // H.264 leading pictures left out of the index, by picture type
  int32_t audio_index_present;
  const uint8_t* mxf_index_table;   // 15-byte edit-unit entries of an MXF index table
  uint32_t mxf_index_entries;
  mpegin_reopen_record reopen;
  int32_t asleep;
  int32_t quick_sufficient;         // the last open needed no full index
  // Index files (".vdx" video, ".adx" audio): the names an open reads its index from (null
  // none; allocated), whether the entries were loaded into the block lists, and in disk-backed
  // mode the descriptors (plus one, so 0 is none) the entries are read from in place.
  char* index_file_names[2];        // 0 video, 1 audio
  int32_t index_in_memory;
  int32_t index_fd_plus1[2];
  int64_t index_file_entries[2];    // entries taken from each file so far
  int32_t index_grow_fd_plus1[2];   // loaded files kept open, so more entries can be read
  uint64_t index_audio_samples;     // the exact sample count an audio index file stores (0 none)

  // Bound libraries.
  sibling_library mpgdmux_lib, mxfdmux_lib, mp4dmux_lib;
  mpgdmux_entries mpgdmux_fn;
  container_entries mxfdmux_fn, mp4dmux_fn;
  mpgdmux* mpgdmux_handle;
  void* mxfdmux_handle;
  void* mp4dmux_handle;

  // Decoders and their libraries.
  sibling_library mpgvdec_lib, h264dec_lib, mpgadec_lib, aacadec_lib, dolby_lib;
  void* mpgvdec_fn[3];              // video open, sub-picture open, version
  void* h264dec_fn[1];
  void* mpgadec_fn[1];
  void* aacadec_fn[1];
  void* dolby_fn[1];
  bufstream* video_decoder;
  bufstream* subpicture_decoder;
  bufstream* audio_decoder;
  int32_t decoder_version;          // the MPEG video decoder's, 1 without its version entry
  uint32_t decoder_width, decoder_height, decoder_fourcc;
  uint32_t subpicture_width, subpicture_height, subpicture_fourcc;
  uint32_t decoder_flags_sent;
  uint8_t* picture_buffer[2][3];    // two output pictures, three planes each
  uint32_t picture_buffer_bytes;
  // DVD-VR pictures of another width than the open's: decoded into `buffer` (`bytes` long) at
  // `width`, then scaled into the picture buffers; `scaling` while the stream has that width.
  struct {
    uint8_t* buffer;
    uint64_t bytes;
    uint32_t width;
    int32_t scaling;
  } vro;
  int32_t pictures_decoded;
  uint8_t* audio_frame_buffer;
  uint32_t audio_frame_buffer_bytes;
  uint8_t ac3_config[445];          // mirrored by the audio auxinfo, handed to each AC-3 decoder
  uint8_t dolby_capability;         // byte 0 of the Dolby decoder's capability answer
  mpegin_playback play;
  mpegin_audio_play audio;
  void* gop;                        // the GOP records and their reader thread, null none
  void (*release_gop)(mpegInInfo* info);
  void (*wait_gop)(mpegInInfo* info);  // waits until the GOP reader thread is idle
  int32_t decode_error;             // the last seek's decoding failed
  // Set by the decoder stage: frees what it created (decoders, buffers, libraries).
  void (*release_decoders)(mpegInInfo* info);
  mpegin_overlay overlay;
  // The index of a growing transport stream, from index files or the caller's streams: made by
  // its opens (null otherwise) and released at close through `release_ts_input`.
  struct mpegin_ts_input* ts_input;
  void (*release_ts_input)(mpegInInfo* info);
};
static_assert(sizeof(mpegin_reader_state) <= MPEGIN_STATE_BYTES, "the private state fits the block");

inline mpegin_reader_state* reader_state(mpegInInfo* info) { return static_cast<mpegin_reader_state*>(info->state); }

// The sample count of the chosen stream's MP4 track: the video, or the audio (MPEG audio and
// AAC, else PCM); 0 for other containers.
inline int64_t mp4_stream_samples(const mpegInInfo* info, const mpegin_reader_state* s, bool audio) {
  if (!audio) return mp4_track_samples(s->video.slots[info->video_stream_number > 0 ? info->video_stream_number - 1 : 0]);
  if (info->audio_stream_number > 0) return mp4_track_samples(s->mpeg_audio.slots[info->audio_stream_number - 1]);
  return info->aes3_stream_number > 0 ? mp4_track_samples(s->aes3.slots[info->aes3_stream_number - 1]) : 0;
}

// Object services used across the reader.
void reader_error(mpegInInfo* info, const char* format, ...) __attribute__((format(printf, 2, 3)));
void reader_resolve_callbacks(mpegInInfo* info);
int reader_create_state(mpegInInfo* info);
void* reader_demux_lookup(void* context, const char* name);
int reader_name_check(mpegInInfo* info);
int reader_prepare_open(mpegInInfo* info, int split, int split_mode);
// Last-error text: formatted under a lock.
void reader_last_error_vprintf(const char* format, va_list args);

// Frame delivery starts over: no frame sought, no anchor held.
// Ticks of the first j steps back from the first picture in whole stored frames: a frame
// each; with pull-down two coded frames each at code 6, else the cadence's short and long steps
// in turn, the short first (two and three frames at code 7, a frame and a frame and a field
// otherwise).
inline int64_t stored_frames_back(const mpegInInfo* info, const mpegin_video_timing* t, int64_t j) {
  if (info->source_frame_rate == info->frame_rate || info->source_frame_rate <= 0) return j * t->frame_duration;
  if (info->frame_rate_code == 6) return 2 * j * t->frame_duration;
  if (info->frame_rate_code == 7) return (2 * j + j / 2) * t->frame_duration;
  return j * t->frame_duration + (j / 2) * t->field_duration;
}

inline void reset_playback(mpegin_reader_state* s) {
  s->play = mpegin_playback{};
  s->play.held_temporal_reference = -1;
  s->play.current_frame = -1;
  s->play.last_output_frame = -1;
  s->play.target_frame = -1;
}
