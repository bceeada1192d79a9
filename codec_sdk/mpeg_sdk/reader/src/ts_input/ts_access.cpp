// Bringing a growing transport stream's reader up in stages as its index arrives, and the
// frame and sample exports that read more index when a request reaches into the last quarter
// of what is known.
#include <fcntl.h>
#include <math.h>
#include <string.h>
#include <unistd.h>

#include "container.h"
#include "decoder_setup.h"
#include "es_bit_reader.h"
#include "frame_count.h"
#include "index_files.h"
#include "stream_analysis.h"
#include "ts_input.h"

namespace {

enum { kReady = 0, kFailed = 1, kVideoNotReady = 11, kAudioNotReady = 12, kOpenFailed = 13 };

mpegin_ts_input* ts_of(mpegInInfo* info) {
  return info && info->state ? reader_state(info)->ts_input : nullptr;
}

// The index header of stream k, read from its file or taken from what arrived: 0 when it is
// in `ts`, 1 not yet.
int take_header(mpegInInfo* info, mpegin_ts_input* ts, int k) {
  mpegin_reader_state* s = reader_state(info);
  uint8_t* header = k == 0 ? ts->video_header : ts->audio_header;
  const size_t bytes = size_t(k == 0 ? kVideoIndexHeaderBytes : kAudioIndexHeaderBytes);
  if (!ts->index_files) {
    const ts_arrival_store& a = ts->arrivals[k];
    if (!__atomic_load_n(&a.header_arrived, __ATOMIC_ACQUIRE)) return 1;
    memcpy(header, a.header, bytes);
    return 0;
  }
  if (ts->stage[k] == 0) {
    const char* name = s->index_file_names[k];
    const int fd = name ? open(name, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) return 1;
    ts->fd_plus1[k] = fd + 1;
    ts->stage[k] = 1;
  }
  return pread(ts->fd_plus1[k] - 1, header, bytes, 0) == ssize_t(bytes) ? 0 : 1;
}

// The files this stage opened go to the reader, as an open from index files keeps them:
// disk-backed entries are read in place from them, loaded ones are read on from them as
// they grow.
void hand_over_files(mpegInInfo* info, mpegin_ts_input* ts) {
  mpegin_reader_state* s = reader_state(info);
  if (!ts->index_files) return;
  for (int k = 0; k < 2; ++k) {
    if (!ts->fd_plus1[k]) continue;
    (s->index_in_memory ? s->index_grow_fd_plus1 : s->index_fd_plus1)[k] = ts->fd_plus1[k];
    s->index_file_entries[k] = 0;
    ts->fd_plus1[k] = 0;
  }
}

// Video: once more than about a second of frames is indexed, the decoder is made.
int video_ready(mpegInInfo* info, mpegin_ts_input* ts) {
  mpegin_reader_state* s = reader_state(info);
  if (ts_take_more_index(info, 0)) return 1;
  if (!(double(info->video_frame_count) > info->frame_rate)) return 0;
  // The timing probe ran on what the file held at stage 4; it runs again over more than a second.
  const int probe = open_video_stream(info);
  if (s->video_reader.parser) close_es_stream(info, &s->video_reader);
  if (probe) return 0;
  const uint32_t code = uint32_t(ts->video_header[20]) | uint32_t(ts->video_header[21]) << 8 |
                        uint32_t(ts->video_header[22]) << 16 | uint32_t(ts->video_header[23]) << 24;
  info->first_repeat_first_field = code == 2 || code == 6 || code == 7;
  reset_playback(s);
  info->forward_decode_window = uint32_t(lround(info->frame_rate));
  if (!ts->split && (info->output_fourcc || info->external_frame_buffer) &&
      (create_picture_buffers(info) || create_video_decoder(info, nullptr))) {
    drop_video_decoder(info);
    info->has_video = 0;
  }
  ts->stage[0] = 5;
  return 0;
}

int audio_ready(mpegInInfo* info, mpegin_ts_input* ts) {
  mpegin_reader_state* s = reader_state(info);
  if (ts_take_more_index(info, 1)) return 1;
  s->audio.position = -1;
  // A split reader only positions: its audio is ready once the index was read.
  if (ts->split) {
    ts->stage[1] = 5;
    return 0;
  }
  if (info->audio_sample_count == 0) return 0;
  if ((info->decode_flags & 4) && create_audio_decoder(info)) {
    drop_audio_decoder(info);
    info->has_audio = 0;
  }
  ts->stage[1] = 5;
  return 0;
}

}  // namespace

int32_t ts_init(mpegInInfo* info) {
  mpegin_ts_input* ts = ts_of(info);
  if (!ts) {
    if (info) reader_error(info, "Invalid parameters");
    return kFailed;
  }
  mpegin_reader_state* s = reader_state(info);
  // The index headers, audio first.
  if (info->has_audio && ts->stage[1] < 2) {
    if (take_header(info, ts, 1)) return kAudioNotReady;
    ts->stage[1] = 2;
  }
  if (info->has_video && ts->stage[0] < 2) {
    if (take_header(info, ts, 0)) return ts->index_files ? kVideoNotReady : kAudioNotReady;
    ts->stage[0] = 2;
  }
  const bool video = info->has_video != 0, audio = info->has_audio != 0;
  if ((video && ts->stage[0] < 3) || (audio && ts->stage[1] < 3)) {
    // A recording shows its streams as their data arrives: until the file holds every stream
    // the index names, the open is tried again at the next call.
    const int32_t numbers[5] = {info->video_stream_number, info->audio_stream_number, info->lpcm_stream_number,
                                info->ac3_stream_number, info->aes3_stream_number};
    // Split readers read the media through the callbacks, whose length is the record's size.
    if (ts->split) index_refresh_media_size(info);
    if (container_setup(info) || (video && !info->has_video) || (audio && !info->has_audio)) {
      // The stream choice an empty table left behind is the caller's again.
      info->video_stream_number = numbers[0];
      info->audio_stream_number = numbers[1];
      info->lpcm_stream_number = numbers[2];
      info->ac3_stream_number = numbers[3];
      info->aes3_stream_number = numbers[4];
      container_release(info);
      info->is_open = 1;
      info->has_video = video;
      info->has_audio = audio;
      return kOpenFailed;
    }
    // Only the streams the index names.
    info->has_video = video;
    info->has_audio = audio;
    if (video) ts->stage[0] = 3;
    if (audio) ts->stage[1] = 3;
  }
  if ((info->has_video && ts->stage[0] < 4) || (info->has_audio && ts->stage[1] < 4)) {
    // The first headers are read from the media file: a recording that does not hold them yet
    // is asked again at the next call.
    const int32_t wanted_video = info->has_video, wanted_audio = info->has_audio;
    if (index_update_media_size(info, info->has_video ? 0 : 1)) return kFailed;
    const int rc = apply_index_headers(info, wanted_video ? ts->video_header : nullptr,
                                       wanted_audio ? ts->audio_header : nullptr, true);
    if (rc == 2 || rc == 3) {
      info->has_video = wanted_video;
      info->has_audio = wanted_audio;
      return rc == 2 ? kVideoNotReady : kAudioNotReady;
    }
    if (rc) return kFailed;
    if (info->has_video) ts->stage[0] = 4;
    if (info->has_audio) ts->stage[1] = 4;
    hand_over_files(info, ts);
  }
  if (info->has_video && ts->stage[0] < 5 && video_ready(info, ts)) return kFailed;
  if (info->has_audio && ts->stage[1] < 5 && audio_ready(info, ts)) return kFailed;
  if (!info->has_video && !info->has_audio) {
    reader_error(info, "Unable to find any audio or video data in input file");
    return kFailed;
  }
  if (info->has_video && ts->stage[0] < 5) return kVideoNotReady;
  if (info->has_audio && ts->stage[1] < 5) return kAudioNotReady;
  info->format_class = classify_format(info);
  (void)s;
  return kReady;
}

int64_t ts_threshold(uint64_t known) { return int64_t(known / 4 * 3 + known % 4 * 3 / 4); }

int ts_check_ready(mpegInInfo* info, int k) {
  mpegin_ts_input* ts = ts_of(info);
  if (ts && ts->stage[k] >= 5 && (k == 0 ? info->has_video : info->has_audio)) return 0;
  if (info && info->state) {
    reader_error(info, k == 0 ? "Video index data not yet initialized" : "Audio index data not yet initialized");
  }
  return 1;
}

namespace {

// More index for stream k when the request lies past the threshold (index files), or always
// what arrived through the caller's streams.
int more_index_if(mpegInInfo* info, int k, bool past_threshold) {
  mpegin_ts_input* ts = ts_of(info);
  if (ts->index_files && !past_threshold) return 0;
  return ts_take_more_index(info, k);
}

}  // namespace

extern "C" {

MPEGIN_EXPORT int32_t mpegInInitTS(mpegInInfo* reader) { return reader ? ts_init(reader) : kFailed; }

MPEGIN_EXPORT int32_t mpegInSeekFrameTS(mpegInInfo* reader, int32_t frame) {
  if (ts_check_ready(reader, 0)) return 1;
  if (more_index_if(reader, 0, frame == -1 || int64_t(frame) > ts_threshold(reader->video_frame_count))) return 1;
  if (frame == -1) return 0;
  return mpegInSeekFrame(reader, frame);
}

MPEGIN_EXPORT int32_t mpegInGetNextFrameTS(mpegInInfo* reader) {
  if (ts_check_ready(reader, 0)) return 1;
  const int64_t current = reader_state(reader)->play.current_frame;
  if (more_index_if(reader, 0, current > ts_threshold(reader->video_frame_count))) return 1;
  return mpegInGetNextFrame(reader);
}

MPEGIN_EXPORT int32_t mpegInSeekSample64TS(mpegInInfo* reader, void* destination, int64_t sample, int32_t count,
                                           int32_t* returned) {
  if (returned) *returned = 0;
  if (ts_check_ready(reader, 1)) return 1;
  if (!returned && count != 0) {
    reader_error(reader, "Invalid numReturned parameter");
    return 1;
  }
  if (more_index_if(reader, 1, sample == -1 || sample > ts_threshold(reader->audio_sample_count))) return 1;
  if (sample >= 0 && uint64_t(sample) >= reader->audio_sample_count) return 2;
  if (sample < 0) return 0;
  const int32_t r = mpegInSeekSample64(reader, destination, sample, count);
  if (r < 0) return 1;
  if (returned) *returned = r;
  return 0;
}

MPEGIN_EXPORT int32_t mpegInSeekSampleTS(mpegInInfo* reader, void* destination, uint32_t sample, int32_t count,
                                         int32_t* returned) {
  return mpegInSeekSample64TS(reader, destination, int64_t(uint64_t(sample)), count, returned);
}

MPEGIN_EXPORT int32_t mpegInGetNextSampleTS(mpegInInfo* reader, void* destination, int32_t count, int32_t* returned) {
  if (!reader || !returned) return 1;
  *returned = 0;
  if (ts_check_ready(reader, 1)) return 1;
  const int64_t current = reader_state(reader)->audio.position;
  if (more_index_if(reader, 1, current > ts_threshold(reader->audio_sample_count))) return 1;
  if (current >= 0 && uint64_t(current) >= reader->audio_sample_count) return 2;
  const int32_t r = mpegInGetNextSample(reader, destination, count);
  if (r < 0) return 1;
  *returned = r;
  return 0;
}

}  // extern "C"
