// Audio frame index by walking the stream's frames.
#include "audio_index_build.h"

#include <math.h>
#include <stdio.h>

#include "audio_headers.h"
#include "es_bit_reader.h"

namespace {

constexpr double kSecond = 27000000.0;

// Skips n bytes: the bytes the stream really held.
uint32_t skip_bytes(es_bit_reader* r, uint32_t n) {
  uint32_t done = 0;
  while (n - done >= 3 && es_has_bits(r, 24)) {
    skip_bits(r, 24);
    done += 3;
  }
  while (done < n && es_has_bits(r, 8)) {
    skip_bits(r, 8);
    ++done;
  }
  return done;
}

// The length of the compressed frame whose header starts the window, reading past its first
// word: bytes (0 when the header is not one of the stream's, after one byte was skipped).
uint32_t next_frame_length(mpegInInfo* info, es_bit_reader* r) {
  const uint32_t w0 = show_bits(r, 32);
  const bool mpeg = info->audio_kind != 5 && info->mpeg_layer_code != 0;
  if (mpeg && audio_frame_bytes(info, w0, 0) == 0) {
    skip_bits(r, 8);
    return 0;
  }
  skip_bits(r, 32);
  return audio_frame_bytes(info, w0, show_bits(r, 32));
}

// Moves to the next sync word of the stream's kind: 1 found, 0 at the end.
int find_sync(const mpegInInfo* info, es_bit_reader* r) {
  if (info->audio_kind == 5) {
    return next_start_code(r, 0xFFFF0000u, info->ac3_byte_swapped ? 0x770B0000u : 0x0B770000u);
  }
  return next_start_code(r, 0xFFF00000u, 0xFFF00000u);
}

bool pcm_kind(uint32_t kind) { return kind == 4 || (kind >= 10 && kind <= 14); }

}  // namespace

int64_t count_audio_frames(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  es_bit_reader r{};
  if (open_es_stream(info, &r, s->audio_id.program, s->audio_id.stream)) return -1;
  seek_stream(info, &r, 0, 0);
  int64_t frames = 0;
  while (!r.end_flag && !r.stop_flag && !s->abort && find_sync(info, &r)) {
    const uint32_t length = next_frame_length(info, &r);
    if (length < 4) continue;
    ++frames;
    skip_bytes(&r, length - 4);
  }
  close_es_stream(info, &r);
  return s->abort ? -1 : frames;
}

int build_audio_index(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  info->audio_sample_count = 0;
  info->sample_count32 = 0;
  if (!s->quiet && s->inf_printf) s->inf_printf("Searching for audio samples...\n");
  if (info->sequential_only) return 0;
  const uint32_t spf = info->samples_per_audio_frame;
  const bool pcm = pcm_kind(info->audio_kind);
  // The PCM kinds step their units' input bytes (AES3 pairs are packed tighter than the samples
  // they give).
  const uint32_t pcm_bytes = info->audio_kind == 4 ? info->pcm_frame_bytes : uint32_t(s->audio_exact_frame_bytes);
  if (!spf || !info->sample_rate || (pcm && !pcm_bytes)) return 1;
  es_bit_reader r{};
  if (open_es_stream(info, &r, s->audio_id.program, s->audio_id.stream)) return 1;
  seek_stream(info, &r, 0, 0);
  const double frame_duration = double(spf) * kSecond / double(info->sample_rate);
  const bool multiplexed = info->system_stream_type != 0;
  const bool samples_as_count = info->audio_kind >= 11 && info->audio_kind <= 14;
  int64_t frames = 0, previous_position = -1, last_pts = -1;
  uint64_t pcm_payload = 0;  // the PCM family's payload bytes walked
  int32_t ordinal = 0;
  double time = -1;
  int64_t first_time = -1;
  int last_percent = -1;
  int rc = 0;
  while (!r.end_flag && !r.stop_flag && !s->abort) {
    uint32_t length = pcm_bytes;
    if (!pcm && !find_sync(info, &r)) break;
    // Where the frame starts and the time stamp of the packet it starts in.
    const int64_t position = multiplexed ? r.packet_line[0] : es_offset(&r);
    const int64_t pts = r.pts_line[0];
    if (!pcm) {
      length = next_frame_length(info, &r);
      if (!length) continue;
      length -= 4;
    }
    if (!multiplexed) time = double(frames) * frame_duration;
    else if (pts >= 0 && pts != last_pts) time = double(pts), last_pts = pts;
    else if (time >= 0) time += frame_duration;
    ordinal = multiplexed && position == previous_position ? ordinal + 1 : 1;
    previous_position = position;
    audio_index_entry e{};
    e.position = position;
    e.count = samples_as_count ? int32_t(spf) : ordinal;
    e.time = time >= 0 ? int64_t(time) : -1;
    if (first_time < 0 && time >= 0) first_time = int64_t(ceil(time));
    if (audio_index_put(info, frames, e)) {
      reader_error(info, "Error creating audio index");
      rc = 1;
      break;
    }
    ++frames;
    const uint32_t skipped = skip_bytes(&r, length);
    if (pcm) pcm_payload += skipped;
    if (info->file_size) {
      const int percent = int(double(position < 0 ? 0 : position) * 100.0 / double(info->file_size));
      if (percent != last_percent) {
        last_percent = percent;
        const uint64_t samples = uint64_t(frames) * spf;
        char text[96];
        snprintf(text, sizeof text, "0x%08X%08X samples found, %d complete", unsigned(samples >> 32),
                 unsigned(samples & 0xFFFFFFFFu), percent);
        if (s->prg_printf) {
          s->prg_printf(percent, "0x%08X%08X samples found, %d%% complete\n", unsigned(samples >> 32),
                        unsigned(samples & 0xFFFFFFFFu), percent);
        }
        if (info->progress_callback) info->progress_callback(text, &s->abort);
      }
    }
  }
  close_es_stream(info, &r);
  if (rc || s->abort || !frames) {
    info->audio_sample_count = 0;
    info->sample_count32 = 0;
    return 1;
  }
  uint64_t samples = uint64_t(frames) * spf;
  if (info->audio_kind >= 10 && info->audio_kind <= 14 && s->audio_packed_bytes) {
    // Whole sample frames of the payload: the last unit may end short.
    const uint64_t headers = info->audio_kind == 11 ? 4 * uint64_t(frames) : 0;
    const uint64_t per_frame = uint64_t(s->audio_packed_bytes) * (info->audio_kind == 12 ? info->channels : 1);
    samples = pcm_payload > headers && per_frame ? (pcm_payload - headers) / per_frame : 0;
    if (!samples) {
      info->audio_sample_count = 0;
      info->sample_count32 = 0;
      return 1;
    }
  }
  info->audio_sample_count = samples;
  info->sample_count32 = samples > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(samples);
  info->audio_start_time = first_time < 0 ? 0 : first_time;
  info->audio_duration = int64_t(double(samples) * kSecond / double(info->sample_rate));
  s->audio_index_present = 1;
  return 0;
}
