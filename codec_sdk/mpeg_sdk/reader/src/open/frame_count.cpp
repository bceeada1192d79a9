// Video frame counts and index, audio totals.
#include "frame_count.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "audio_index_build.h"
#include "audio_read.h"
#include "es_bit_reader.h"
#include "video_stream.h"

namespace {

constexpr int64_t kSecond = 27000000;
constexpr int64_t kSearchBytes = 0xA00000;

int64_t frames_to_ticks(uint64_t frames, double rate) {
  return rate > 0 ? int64_t(ceil(double(frames) / rate * double(kSecond))) : 0;
}

// Opens the chosen video stream and runs the timing probe: 0, or 1.
}  // namespace

int open_video_stream(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (!video_supported(info)) return 1;
  es_bit_reader* r = &s->video_reader;
  if (!r->parser && open_es_stream(info, r, s->video_id.program, s->video_id.stream)) return 1;
  return probe_video_sequence(info);
}

// Moves the video reader to the first picture of the counted range.
void seek_video_data_start(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  es_bit_reader* r = &s->video_reader;
  const bool multiplexed = info->system_stream_type != 0 && s->timing.video_data_packet >= 0;
  seek_stream(info, r, multiplexed ? s->timing.video_data_packet : s->timing.video_data_start, 0);
  while (!r->end_flag && !r->stop_flag && es_offset(r) < s->timing.video_data_start) skip_bits(r, 8);
  mpegin_video_timing* t = &s->timing;
  t->have_time = 0;
  t->picture_time = -1;
  t->gop_base = 0;
  t->gop_span = 0;
  t->gop_time = -1;
  t->picture_pts = -1;
}

namespace {

// Seeks the video to `position` and gives the time of the first picture there with one, -1 none.
int64_t first_time_from(mpegInInfo* info, int64_t position) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_video_timing* t = &s->timing;
  seek_stream(info, &s->video_reader, position, 0);
  t->have_time = 0;
  t->picture_time = -1;
  t->gop_base = t->gop_span = 0;
  t->gop_time = -1;
  for (int k = 0; k < 64 && next_picture_time(info) == 0; ++k) {
    if (t->picture_time >= 0) return t->picture_time;
  }
  return -1;
}

struct tail_picture {
  int64_t time;
  int32_t tr;
  bool intra;
};

// The bytes a constant-rate MPEG-2 elementary stream of `seconds` would take against its real
// size: false when they differ by more than the stream's buffer allows (2 x, or 16 x when the
// pictures carry no delay).
bool rate_agrees(const mpegInInfo* info, double seconds) {
  if (!info->is_mpeg2 || info->is_h264 || info->bit_rate_value == 0x3FFFF || !info->bit_rate_value) return true;
  const double expected = double(info->bit_rate_value) * 50.0 * seconds;
  const double size = double(info->file_size);
  const double factor = info->vbv_delay == 0xFFFF ? 16.0 : 2.0;
  return expected <= size * factor && expected >= size / factor;
}

// After a failed rate check, with `frame_size_fallback`: a stream whose first three pictures
// start at equal distances counts as pictures of that one size. 0 counted, 1 not.
int count_by_frame_size(mpegInInfo* info, double rate) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_video_timing* t = &s->timing;
  if (!info->frame_size_fallback) return 1;
  seek_video_data_start(info);
  int64_t starts[3];
  for (int64_t& at : starts) {
    if (next_picture_time(info) != 0) return 1;
    at = t->access_offset;
  }
  const int64_t size = starts[1] - starts[0];
  if (size <= 0 || starts[2] - starts[1] != size) return 1;
  const uint64_t frames = info->file_size / uint64_t(size);
  if (!frames || frames > 0xFFFFFFFFu) return 1;
  t->constant_frame_size = size;
  info->video_frame_count = uint32_t(frames);
  info->video_end_time = info->video_start_time + frames_to_ticks(frames, rate);
  return 0;
}

}  // namespace

int count_video_frames_quick(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_video_timing* t = &s->timing;
  es_bit_reader* r = &s->video_reader;
  info->video_frame_count = 0;
  t->constant_frame_size = 0;
  if (!s->quiet && s->inf_printf) s->inf_printf("Searching for video frames...\n");
  if (open_video_stream(info)) return 1;
  // With video present at least one frame must be counted.
  if (t->minimum_frames < 1) t->minimum_frames = 1;
  // The start: the first I picture's time less the pictures it displays after (H.264 video
  // has no such frames: they are the leading pictures of an I picture that is not an IDR,
  // which are skipped).
  seek_video_data_start(info);
  r->search_limit = t->video_data_start + kSearchBytes;
  int64_t start = -1;
  while (next_picture_time(info) == 0) {
    if (t->i_picture) {
      const int64_t before = info->is_h264 ? 0 : int64_t(info->temporal_reference);
      if (t->picture_time >= 0) start = t->picture_time - before * t->frame_duration;
      break;
    }
  }
  r->search_limit = 0;
  if (start < 0) return 1;
  const double rate = info->source_frame_rate > 0 ? info->source_frame_rate : info->frame_rate;
  if (info->sequential_only) {
    info->video_start_time = start;
    return 0;
  }
  // The end: the last two I pictures with larger times, read from the file's end backwards.
  // MP4 positions are sample numbers (a byte position is no sample the demultiplexer has): the
  // search runs back over the track's samples from its last second, a step twice the last.
  const bool mp4 = r->demux == ES_DEMUX_MP4;
  const int64_t size = mp4 ? mp4_stream_samples(info, s, false) : int64_t(info->file_size);
  const int64_t data_start = mp4 ? (t->video_data_packet > 0 ? t->video_data_packet : 0) : t->video_data_start;
  int64_t back = mp4 ? int64_t(ceil(rate)) : int64_t(s->read_chunk / 4);
  if (back < 1) back = 1;
  int64_t from = size - (mp4 ? back : int64_t(s->read_chunk));
  for (;;) {
    if (from < data_start) from = data_start;
    seek_stream(info, r, from, 0);
    t->have_time = 0;
    t->picture_time = -1;
    t->gop_base = t->gop_span = 0;
    t->gop_time = -1;
    std::vector<tail_picture> tail;
    while (!s->abort && next_picture_time(info) == 0) {
      tail.push_back({t->picture_time, int32_t(info->temporal_reference), t->i_picture != 0});
    }
    int64_t largest = -1, second = -1;
    size_t second_at = 0, largest_at = 0;
    for (size_t i = 0; i < tail.size(); ++i) {
      if (!tail[i].intra || tail[i].time < 0 || tail[i].time <= largest) continue;
      second = largest, second_at = largest_at;
      largest = tail[i].time, largest_at = i;
    }
    if (second < 0 && largest >= 0 && from <= data_start) second = largest, second_at = largest_at;
    if (second >= 0) {
      // K: the picture with E, its GOP's later displayed pictures and every later GOP. An H.264
      // picture's order count, read from a position in the middle of the stream, lacks the
      // reference it counts from: H.264 pictures with a time are counted by it (shown after E).
      uint64_t k = 1;
      const int32_t own = tail[second_at].tr;
      bool next_gop = false;
      for (size_t i = second_at + 1; i < tail.size(); ++i) {
        if (tail[i].intra) next_gop = true;
        if (info->is_h264 && tail[i].time >= 0) {
          if (tail[i].time > second) ++k;
        } else if (next_gop || tail[i].tr > own) {
          ++k;
        }
      }
      const double span = double(second - start) / double(kSecond) * rate + 0.5;
      if (span < 0) return 1;
      const uint64_t frames = uint64_t(floor(span)) + k;
      if (frames < uint64_t(t->minimum_frames) || frames > 0xFFFFFFFFu) return 1;
      info->video_frame_count = uint32_t(frames);
      info->video_start_time = start;
      info->video_end_time = start + frames_to_ticks(frames, rate);
      if (info->system_stream_type == 0 && !rate_agrees(info, double(frames) / rate)) {
        info->video_frame_count = 0;
        return count_by_frame_size(info, rate);
      }
      // Times that restart somewhere in a long file cannot be counted from its ends.
      if (frames > 1000) {
        const int64_t length = size - data_start;
        int64_t previous = start;
        for (int j = 1; j <= 5 && !s->abort; ++j) {
          const int64_t time = first_time_from(info, data_start + j * (length / 6));
          if (time < 0) continue;
          if (time <= previous) {
            info->video_frame_count = 0;
            break;
          }
          previous = time;
        }
      }
      return 0;
    }
    if (from <= data_start || s->abort) return 1;
    from -= back;
    if (mp4) back *= 2;
  }
}

int count_audio_samples(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  info->audio_sample_count = 0;
  s->audio.stream_start = -1;
  if (!s->quiet && s->inf_printf) s->inf_printf("Searching for audio samples...\n");
  if (info->sequential_only) return 0;
  es_bit_reader r{};
  if (open_es_stream(info, &r, s->audio_id.program, s->audio_id.stream)) return 1;
  seek_stream(info, &r, 0, 0);
  // Payload bytes from the first unit (the window already holds some); its time stamp starts
  // the audio.
  uint64_t bytes = 0, units = 0;
  int64_t first = -1;
  if (!r.end_flag && !r.stop_flag) {
    bytes = uint64_t(r.bit_count / 8) + uint64_t(r.end - r.read);
    units = 1;
    for (int i = 0; i < 5 && first < 0; ++i) first = r.pts_line[i];
    for (;;) {
      pull_unit(&r);
      if (r.end_flag || r.stop_flag || s->abort) break;
      bytes += uint64_t(r.end - r.read);
      ++units;
      if (first < 0) first = r.pts_line[4];
      r.read = r.end;
    }
  }
  close_es_stream(info, &r);
  if (s->abort) return 1;
  uint64_t samples = 0;
  const uint32_t kind = info->audio_kind;
  if (kind >= 10 && kind <= 14 && s->audio_packed_bytes) {
    // Uncompressed units may end short: the payload holds whole sample frames (an AES3 element's
    // periods follow its 4-byte header; kind 12 sends one unit per channel).
    const uint64_t headers = kind == 11 ? 4 * units : 0;
    const uint64_t per_frame = uint64_t(s->audio_packed_bytes) * (kind == 12 ? info->channels : 1);
    samples = bytes > headers && per_frame ? (bytes - headers) / per_frame : 0;
  } else if ((s->container_flags & CONTAINER_MP4) && info->audio_stream_number > 0 && info->samples_per_audio_frame &&
             mp4_track_samples(s->mpeg_audio.slots[info->audio_stream_number - 1]) > 0) {
    // An MP4 track lists its samples, one compressed frame each: bytes over a frame length only
    // estimate a variable-rate stream's frames (AAC).
    samples = uint64_t(mp4_track_samples(s->mpeg_audio.slots[info->audio_stream_number - 1])) *
              info->samples_per_audio_frame;
  } else if (info->mpeg_layer_code == 0 && (kind == 6 || kind == 7) && info->samples_per_audio_frame) {
    // ADTS frames vary in length: the bytes over one frame's length only estimated their count
    // (a fifth too many in a 128 kbit/s stream), so they are counted by their headers.
    const int64_t frames = count_audio_frames(info);
    samples = frames > 0 ? uint64_t(frames) * info->samples_per_audio_frame : 0;
  } else if (s->audio_exact_frame_bytes > 0 && info->samples_per_audio_frame) {
    const uint64_t frames = uint64_t(double(bytes) / s->audio_exact_frame_bytes + 0.5);
    samples = frames * info->samples_per_audio_frame;
  } else if (info->bytes_per_sample_frame) {
    samples = bytes / info->bytes_per_sample_frame;
  }
  if (!samples) return 1;
  // Audio that starts before the video is not addressed: sample 0 is the one at the video
  // start (the nearest, as the seeks place it), and the count holds the samples from there to
  // the end of the last frame. GOP mode keeps the audio's own start (the video start moves back
  // to it).
  if (info->has_video && !info->use_all_frames && first >= 0 && info->video_start_time > first && info->sample_rate) {
    const uint64_t lead = uint64_t(samples_between(info, first, info->video_start_time));
    samples = samples > lead ? samples - lead : 0;
    s->audio.stream_start = first;
    first = info->video_start_time;
    if (!samples) return 1;
  }
  info->audio_sample_count = samples;
  info->sample_count32 = samples > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(samples);
  info->audio_start_time = first < 0 ? 0 : first;
  if (info->sample_rate) info->audio_duration = int64_t(samples * uint64_t(kSecond) / info->sample_rate);
  return 0;
}
