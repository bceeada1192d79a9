// Split readers: opens over the caller's seek and read callbacks that create no decoders, and
// seeks by time or byte position that only position the inputs and report where frames, their
// access points and audio frames lie.
#include <math.h>

#include <cstdint>
#include "audio_read.h"
#include "mp4_calls.h"
#include "container.h"
#include "decoder_setup.h"
#include "es_bit_reader.h"
#include "frame_seek.h"
#include "open_road.h"
#include "stream_analysis.h"
#include "ts_input.h"

namespace {

// The checks every split open makes before a state is used: 0, or 1 with the message.
int open_checks(mpegInInfo* info, bool need_length) {
  if (info->is_open) {
    reader_error(info, "An MPEG file is already open");
    return 1;
  }
  if (!info->split_seek || !info->split_read) {
    reader_error(info, "Invalid seek or read callback");
    return 1;
  }
  if (need_length && info->file_size == 0) {
    reader_error(info, "Invalid file length");
    return 1;
  }
  return 0;
}

// A state with its callbacks resolved: 0, or 1.
int split_state(mpegInInfo* info) {
  if (reader_create_state(info)) return 1;
  reader_resolve_callbacks(info);
  return 0;
}

// Marks the next read of `parser` as the first after a split seek in every bound
// demultiplexer, handing them the split mode; their answers do not matter.
void mark_first_read(mpegin_reader_state* s, int32_t parser, int32_t mode) {
  if (!parser) return;
  void* value = reinterpret_cast<void*>(intptr_t(mode));
  if (s->mpgdmux_handle && s->mpgdmux_fn.SetFirstSplitRead) s->mpgdmux_fn.SetFirstSplitRead(s->mpgdmux_handle, parser, value);
  if (s->mxfdmux_handle && s->mxfdmux_fn.SetFirstSplitRead) s->mxfdmux_fn.SetFirstSplitRead(s->mxfdmux_handle, parser, value);
  if (s->mp4dmux_handle && s->mp4dmux_fn.SetFirstSplitRead) mp4_call_first_split(s->mp4dmux_fn, s->mp4dmux_handle, parser, value);
}

// The checks of the seeks after their own: the open reader's state, or null after the message.
mpegin_reader_state* seek_state(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (!s || !info->is_open) {
    reader_error(info, "An MPEG file is not open");
    return nullptr;
  }
  if (!info->has_video && !info->has_audio) {
    reader_error(info, "No audio or video streams available for searching");
    return nullptr;
  }
  return s;
}

// Chooses the stream a seek uses and tells the demultiplexers: true for audio. The audio input
// is opened first, so the demultiplexers know its parser.
bool choose_stream(mpegInInfo* info, mpegin_reader_state* s, bool audio_wanted, int32_t mode) {
  s->split_mode = mode;
  const bool audio = (audio_wanted && info->has_audio) || !info->has_video;
  if (audio && audio_input_open(info) == 0) mark_first_read(s, s->audio.reader.parser, mode);
  if (!audio) mark_first_read(s, s->video_reader.parser, mode);
  return audio;
}

// The frame at time t from the start by the stream's rates and pull-down, rounded or truncated.
int64_t frame_at_time(const mpegInInfo* info, const mpegin_video_timing* t, int64_t time, bool round) {
  const double fd = double(t->frame_duration), field = double(t->field_duration);
  double frames;
  if (info->source_frame_rate == info->frame_rate || info->source_frame_rate <= 0) frames = double(time) / fd;
  else if (info->frame_rate_code == 6) frames = double(time) / (2 * fd);
  else if (info->frame_rate_code == 7) frames = double(time) / (2.5 * fd);
  else frames = double(time) / (2.5 * field);
  if (round) frames += 0.5;
  // A stream without durations (0 / 0) or a time beyond any frame count has no frame number.
  if (!(frames > -9.0e18 && frames < 9.0e18)) return frames > 0 ? INT64_MAX : 0;
  return int64_t(frames);
}

// MP4 positions in the reader are sample numbers (the decode index the demultiplexer seeks
// by); a split reader reports the samples' file offsets. 0, or 1 with the message.
int mp4_to_file_position(mpegInInfo* info, es_bit_reader* r, int64_t* position) {
  int64_t time = 0;
  if (mp4_sample_place(info, r, *position, position, &time) == 0) return 0;
  reader_error(info, "Unable to find the file position of sample %d", int32_t(*position));
  return 1;
}

// MP4: the time of the first sample of the stream at or after byte `position` (a track's
// samples lie in the file in decode order), by a search over the track's samples. 0, or 1 with
// the message.
int mp4_time_for_byte(mpegInInfo* info, es_bit_reader* r, int64_t count, int64_t position, int64_t* time) {
  int64_t low = 0, high = count, at = 0, t = 0;
  while (low < high) {
    const int64_t middle = low + (high - low) / 2;
    if (mp4_sample_place(info, r, middle, &at, &t)) break;
    if (at < position) low = middle + 1;
    else high = middle;
  }
  if (low < count && mp4_sample_place(info, r, low, &at, &t) == 0 && at >= position) {
    *time = t;
    return 0;
  }
  reader_error(info, "Unable to find timestamp for byte 0x%08X%08X", uint32_t(uint64_t(position) >> 32),
               uint32_t(position));
  return 1;
}

struct time_outputs {
  int64_t *frame_time, *frame_pos, *access_time, *access_pos;
};

// The TS forms' stream k has reached its last stage (else the message).
bool ts_ready(mpegInInfo* info, int k, bool ts) { return !ts || ts_check_ready(info, k) == 0; }

// More index of stream k for a TS form: from index files when `wanted`, always what arrived
// through the caller's streams. 0, or 1.
int ts_more(mpegInInfo* info, int k, bool ts, bool wanted) {
  mpegin_reader_state* s = reader_state(info);
  if (!ts || !s->ts_input || (s->ts_input->index_files && !wanted)) return 0;
  return ts_take_more_index(info, k);
}

int32_t seek_time(mpegInInfo* info, int64_t time, time_outputs out, int32_t split_mode, int32_t prefer_audio,
                  bool ts) {
  if (!out.frame_time || !out.frame_pos || !out.access_time || !out.access_pos) {
    reader_error(info, "Invalid parameter");
    return 1;
  }
  mpegin_reader_state* s = seek_state(info);
  if (!s) return 1;
  const bool audio = (prefer_audio != 0 && info->has_audio) || !info->has_video;
  if (!ts_ready(info, audio ? 1 : 0, ts)) return 1;
  if (choose_stream(info, s, prefer_audio != 0, split_mode)) {
    if (!info->sample_rate) {
      reader_error(info, "Could not get an audio frame");
      return 1;
    }
    const int64_t sample = int64_t(double(time) * double(info->sample_rate) / 27000000.0);
    if (ts) {
      if (ts_more(info, 1, ts, sample > ts_threshold(info->audio_sample_count))) return 1;
      if (sample >= 0 && uint64_t(sample) >= info->audio_sample_count) return 2;
    }
    if (mpegInSeekSample64(info, nullptr, sample, 0) != 0) return 1;
    int64_t position = s->audio.frame_pos;
    if ((s->container_flags & CONTAINER_MP4) && mp4_to_file_position(info, &s->audio.reader, &position)) return 1;
    *out.frame_time = *out.access_time = s->audio.frame_time - info->audio_start_time;
    *out.frame_pos = *out.access_pos = position;
    return 0;
  }
  // Frames past the 32-bit range are refused by the frame seek's range check.
  int64_t n = frame_at_time(info, &s->timing, time, !ts);
  if (n > INT32_MAX || n < INT32_MIN) n = INT32_MAX;
  if (ts_more(info, 0, ts, n > ts_threshold(info->video_frame_count))) return 1;
  const int32_t rc = mpegInSeekFrame(info, int32_t(n));
  if (rc != 0) return ts ? rc : 1;
  int64_t target = s->play.target_pos, access = s->play.access_point_pos;
  if ((s->container_flags & CONTAINER_MP4) &&
      (mp4_to_file_position(info, &s->video_reader, &target) || mp4_to_file_position(info, &s->video_reader, &access))) {
    return 1;
  }
  *out.frame_time = s->play.target_time - info->video_start_time;
  *out.frame_pos = target;
  *out.access_time = s->play.access_point_time - info->video_start_time;
  *out.access_pos = access;
  return 0;
}

int32_t seek_byte(mpegInInfo* info, int64_t position, int64_t* time, int32_t split_mode, int32_t choice, bool ts) {
  if (!time || position < 0) {
    reader_error(info, "Invalid parameter");
    return 1;
  }
  mpegin_reader_state* s = seek_state(info);
  if (!s) return 1;
  const bool audio = (choice == 1 && info->has_audio) || !info->has_video;
  if (!ts_ready(info, audio ? 1 : 0, ts)) return 1;
  if (ts_more(info, audio ? 1 : 0, ts, true)) return 1;
  const bool chosen_audio = choose_stream(info, s, choice == 1, split_mode);
  if (s->container_flags & CONTAINER_MP4) {
    es_bit_reader* r = chosen_audio ? &s->audio.reader : &s->video_reader;
    const int failed = chosen_audio ? audio_input_open(info)
                                    : !r->parser && open_es_stream(info, r, s->video_id.program, s->video_id.stream);
    int64_t t = 0;
    if (failed || mp4_time_for_byte(info, r, mp4_stream_samples(info, s, chosen_audio), position, &t)) return 1;
    *time = t - (chosen_audio ? info->audio_start_time : info->video_start_time);
    return 0;
  }
  if (chosen_audio) {
    if (audio_position_at_byte(info, position)) return 1;
    *time = s->audio.frame_time - info->audio_start_time;
    return 0;
  }
  if (time_for_byte(info, position, choice) != 0) return 1;
  *time = s->play.target_time - info->video_start_time;
  return 0;
}

}  // namespace

extern "C" {

MPEGIN_EXPORT int32_t mpegSplitOpenFile(mpegInInfo* info, int32_t split_mode) {
  if (!info || open_checks(info, true) || split_state(info)) return 1;
  if (reader_open_split(info, split_mode)) {
    mpegInCloseMPEG(info);
    return 1;
  }
  return 0;
}

MPEGIN_EXPORT int32_t mpegSplitGetInfo(mpegInInfo* info, int32_t split_mode) {
  if (!info || open_checks(info, false) || split_state(info)) return 1;
  mpegin_reader_state* s = reader_state(info);
  s->open_mode = 1;
  int rc = reader_prepare_open(info, 1, split_mode);
  if (rc == 0) {
    if (split_mode) s->stream_mode_value = uint32_t(split_mode);
    s->info_only = 1;
    info->always_seek = 1;
    rc = container_setup(info);
  }
  if (rc == 0) {
    info->video_frame_count = 0;
    info->audio_sample_count = 0;
    info->sample_count32 = 0;
    clear_audio_fields(info);
    rc = (info->has_video && probe_first_video(info)) || (info->has_audio && probe_first_audio(info));
  }
  if (rc == 0) {
    info->format_class = classify_format(info);
    if (info->has_video) rc = capture_sequence_header(info);
  }
  mpegInCloseMPEG(info);
  return rc ? 1 : 0;
}

MPEGIN_EXPORT int32_t mpegSplitSeekTime(mpegInInfo* info, int64_t time, int64_t* frame_time, int64_t* frame_pos,
                                        int64_t* access_time, int64_t* access_pos, int32_t split_mode,
                                        int32_t prefer_audio) {
  if (!info) return 1;
  if (info->no_time_seek) {
    reader_error(info, "No time seeking is available");
    return 1;
  }
  return seek_time(info, time, {frame_time, frame_pos, access_time, access_pos}, split_mode, prefer_audio, false);
}

MPEGIN_EXPORT int32_t mpegSplitSeekTimeTS(mpegInInfo* info, int64_t time, int64_t* frame_time, int64_t* frame_pos,
                                          int64_t* access_time, int64_t* access_pos, int32_t split_mode,
                                          int32_t prefer_audio) {
  if (!info) return 1;
  return seek_time(info, time, {frame_time, frame_pos, access_time, access_pos}, split_mode, prefer_audio, true);
}

MPEGIN_EXPORT int32_t mpegSplitSeekByte(mpegInInfo* info, int64_t position, int64_t* time, int32_t split_mode,
                                        int32_t choice) {
  return info ? seek_byte(info, position, time, split_mode, choice, false) : 1;
}

MPEGIN_EXPORT int32_t mpegSplitSeekByteTS(mpegInInfo* info, int64_t position, int64_t* time, int32_t split_mode,
                                          int32_t choice) {
  return info ? seek_byte(info, position, time, split_mode, choice, true) : 1;
}

MPEGIN_EXPORT int32_t mpegSplitOpenFileTSFile(mpegInInfo* info, int32_t split_mode, const char* audio_index_name,
                                              const char* video_index_name, int32_t in_memory) {
  const ts_split_open split{split_mode};
  if (!info || open_checks(info, false)) return 1;
  return open_ts_files(info, audio_index_name, nullptr, video_index_name, nullptr, in_memory, &split);
}

MPEGIN_EXPORT int32_t mpegSplitOpenFileTSFileW(mpegInInfo* info, int32_t split_mode, const char16_t* audio_index_name,
                                               const char16_t* video_index_name, int32_t in_memory) {
  const ts_split_open split{split_mode};
  if (!info || open_checks(info, false)) return 1;
  return open_ts_files(info, nullptr, audio_index_name, nullptr, video_index_name, in_memory, &split);
}

MPEGIN_EXPORT int32_t mpegSplitOpenFileTSStream(mpegInInfo* info, int32_t split_mode, bufstream* audio_index,
                                                bufstream* video_index) {
  const ts_split_open split{split_mode};
  if (!info || open_checks(info, false)) return 1;
  return open_ts_streams(info, audio_index, video_index, &split);
}

MPEGIN_EXPORT int32_t mpegSplitInitTS(mpegInInfo* info) {
  if (!info) return 1;
  mpegin_reader_state* s = reader_state(info);
  if (!s || !s->ts_input || !s->ts_input->split) {
    reader_error(info, "Invalid parameters");
    return 1;
  }
  // The inputs the seeks open are released with the (absent) decoders at close.
  s->release_decoders = &release_decoders;
  const int32_t rc = ts_init(info);
  if (rc != 0) return rc;
  // Times of the seeks count from the first indexed frame and audio frame.
  int fail = 0;
  if (info->has_video) {
    video_index_entry first{};
    fail = capture_sequence_header(info) || video_index_get(info, 0, &first);
    if (!fail) info->video_start_time = first.time;
  }
  if (!fail && info->has_audio && info->audio_sample_count > 0) {
    audio_index_entry first{};
    fail = audio_index_get(info, 0, &first);
    if (!fail) info->audio_start_time = first.time;
  }
  if (fail) {
    mpegInCloseMPEG(info);
    return 1;
  }
  return 0;
}

MPEGIN_EXPORT int32_t mpegSplitClose(mpegInInfo* info) { return mpegInCloseMPEG(info); }

}  // extern "C"
