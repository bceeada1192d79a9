// mpegInSeekSample64, mpegInSeekSample and mpegInGetNextSample: compressed audio positioned by
// frame (the audio index, or a search over the packets' time stamps) and decoded by the bound
// audio decoder one frame at a time; DVD LPCM and the PCM family unpacked from their units.
#include "audio_read.h"

#include <string.h>

#include <vector>

#include "audio_headers.h"
#include "decoder_calls.h"
#include "es_bit_reader.h"
#include "index_store.h"
#include "pcm_family.h"

namespace {

constexpr int64_t kSecond = 27000000;
constexpr uint32_t kReset = 0x10000, kSetRequest = 0x10001, kGetState = 0x10003;

struct sample_request {
  uint8_t* buffer;
  uint32_t bytes;
};

bool pcm_kind(uint32_t kind) { return kind == 4 || (kind >= 10 && kind <= 14); }

int32_t aux(bufstream* b, uint32_t offs, uint32_t id, void* ptr = nullptr, uint32_t size = 0) {
  return decoder_aux(b, offs, id, ptr, size);
}

int64_t frame_duration(const mpegInInfo* info) {
  return info->sample_rate ? int64_t(info->samples_per_audio_frame) * kSecond / info->sample_rate : 0;
}

// The ticks of n samples at the stream's rate, truncated (exact for any n).
int64_t samples_to_ticks(const mpegInInfo* info, int64_t n) {
  const int64_t rate = info->sample_rate;
  return n / rate * kSecond + n % rate * kSecond / rate;
}

int ensure_reader(mpegInInfo* info) { return audio_input_open(info); }

// Moves to the next sync word of the stream's kind: 1 found, 0 at the end.
int find_sync(const mpegInInfo* info, es_bit_reader* r) {
  if (info->audio_kind == 5) {
    return next_start_code(r, 0xFFFF0000u, info->ac3_byte_swapped ? 0x770B0000u : 0x0B770000u);
  }
  return next_start_code(r, 0xFFF00000u, 0xFFF00000u);
}

// Reads the frame at the window into `out` (header included) with its packet's time stamp:
// 0, or 1 at the end of the data.
int read_frame(mpegInInfo* info, std::vector<uint8_t>* out, int64_t* pts, int64_t* packet) {
  mpegin_audio_play* a = &reader_state(info)->audio;
  es_bit_reader* r = &a->reader;
  for (int tries = 0; tries < 65536; ++tries) {
    if (!find_sync(info, r)) return 1;
    // A time stamp belongs to the first frame starting in its packet.
    *pts = r->pts_line[0];
    for (int64_t& stamp : r->pts_line) stamp = -1;
    *packet = info->system_stream_type ? r->packet_line[0] : es_offset(r);
    const uint32_t w0 = show_bits(r, 32);
    const bool mpeg = info->audio_kind != 5 && info->mpeg_layer_code != 0;
    if (mpeg && audio_frame_bytes(info, w0, 0) == 0) {
      skip_bits(r, 8);
      continue;
    }
    skip_bits(r, 32);
    const uint32_t length = audio_frame_bytes(info, w0, show_bits(r, 32));
    if (length < 4) continue;
    out->resize(length);
    for (int i = 0; i < 4; ++i) (*out)[i] = uint8_t(w0 >> (24 - 8 * i));
    for (uint32_t i = 4; i < length; ++i) {
      if (r->end_flag || (r->stop_flag && !es_has_bits(r, 8))) {
        out->resize(i);
        return 1;
      }
      (*out)[i] = uint8_t(get_bits(r, 8));
    }
    return 0;
  }
  return 1;
}

// Decodes one compressed frame into the frame buffer: the bytes produced (0 on failure).
uint32_t decode_frame(mpegInInfo* info, std::vector<uint8_t>& frame) {
  mpegin_reader_state* s = reader_state(info);
  bufstream* dec = s->audio_decoder;
  if (!dec || !dec->copy_bytes || !s->audio_frame_buffer) return 0;
  uint32_t produced = 0, at = 0;
  for (int round = 0; round < 8 && produced == 0; ++round) {
    sample_request req{s->audio_frame_buffer + produced, s->audio_frame_buffer_bytes - produced};
    aux(dec, 0, kSetRequest, &req, sizeof req);
    const uint32_t n = at < frame.size() ? uint32_t(frame.size() - at) : 0;
    const uint32_t taken = dec->copy_bytes(dec, n ? frame.data() + at : nullptr, n);
    at += taken < n ? taken : n;
    if (aux(dec, 0, kGetState) & 1) produced += req.bytes;
  }
  return produced;
}

// Skips the frames before the ordinal-th one starting in an index entry's packet.
int skip_to_ordinal(mpegInInfo* info, int32_t ordinal) {
  std::vector<uint8_t> skip;
  int64_t pts, packet;
  for (int32_t i = 1; i < ordinal; ++i) {
    if (read_frame(info, &skip, &pts, &packet)) return 1;
  }
  return 0;
}

// Finds the frames to decode for sample `sample`: the frame holding it, after the frame before
// it when `back`. Their bytes go to `frames`; `offset` is the sample's place in the last one.
// 0, or 1 with the message printed.
int locate_sample(mpegInInfo* info, int64_t sample, bool back, std::vector<std::vector<uint8_t>>* frames,
                  uint32_t* offset, int64_t* last_time) {
  mpegin_reader_state* s = reader_state(info);
  es_bit_reader* r = &s->audio.reader;
  const uint32_t spf = info->samples_per_audio_frame;
  int64_t pts = -1, packet = 0;
  std::vector<uint8_t> f;
  *last_time = -1;
  // GOP mode fills gaps in the frames' times, so its samples are placed by time.
  if (s->audio_index_present && !(info->use_all_frames && info->has_video)) {
    const int64_t k = sample / spf;
    const int64_t first = back && k > 0 ? k - 1 : k;
    // A transport stream is sought by packet, and its demultiplexer resumes at the next PES
    // start: the first frame read is told by its time stamp among the entries, and the frames
    // up to the wanted one are stepped. Other inputs resume where the entry says.
    const bool transport = info->system_stream_type == 3;
    int64_t probe = first, next = -1;  // the number of the frame read next
    for (int attempt = 0; attempt < 64 && next < 0; ++attempt) {
      audio_index_entry e{};
      if (audio_index_get(info, probe, &e)) {
        reader_error(info, "Could not get audio index %d, accurate", int32_t(probe));
        return 1;
      }
      seek_stream(info, r, e.position, 0);
      if (!transport) {
        if (skip_to_ordinal(info, info->system_stream_type ? e.count : 1) == 0) next = probe;
        break;
      }
      if (read_frame(info, &f, &pts, &packet)) {
        // No PES starts after the entry: one further back.
        if (probe == 0) break;
        probe = probe > 8 ? probe - 8 : 0;
        continue;
      }
      // An entry's packet is the one its frame starts in, often one in the middle of a PES: the
      // frame read then starts the next PES, an entry after the probe. It is looked for among
      // the entries up to the wanted one and those before the probe.
      for (int64_t j = first; pts >= 0 && j >= 0 && j >= probe - 256; --j) {
        audio_index_entry c{};
        if (audio_index_get(info, j, &c)) break;
        if (c.time == pts) {
          if (j <= first) next = j + 1;
          break;
        }
      }
      if (next >= 0) {
        if (next - 1 == first) frames->push_back(f);
        break;
      }
      if (probe == 0) break;
      probe = probe > 8 ? probe - 8 : 0;
    }
    if (next < 0) {
      reader_error(info, "Could not find the next audio header, accurate");
      return 1;
    }
    for (; next <= k; ++next) {
      if (read_frame(info, &f, &pts, &packet)) {
        reader_error(info, "Could not find the next audio header, accurate");
        return 1;
      }
      if (next >= first) frames->push_back(f);
    }
    audio_index_entry held{};
    if (audio_index_get(info, k, &held) == 0) {
      s->audio.frame_time = held.time;
      s->audio.frame_pos = held.position;
    }
    *offset = uint32_t(sample % spf);
    return 0;
  }
  // MP4: the track's sample table holds one frame a sample, so the frame holding the sample is
  // sought by its number and its time counts the samples before it on the track's clock. (A
  // guess of a byte position is no sample number, and the demultiplexer's times, truncated to
  // 100 ns a sample, placed the samples of a long file late.)
  if (r->demux == ES_DEMUX_MP4) {
    const int64_t origin = s->audio.lead ? s->audio.real_start_time : info->audio_start_time;
    const int64_t track_start =
        s->audio.stream_start >= 0 && s->audio.stream_start < origin ? s->audio.stream_start : origin;
    // The quick count starts sample 0 at the video: the samples before it lead in.
    const int64_t at = sample + (track_start < origin ? samples_between(info, track_start, origin) : 0);
    const int64_t k = at / spf, first = back && k > 0 ? k - 1 : k;
    bool failed = k >= mp4_stream_samples(info, s, true) || seek_stream(info, r, first, 0) != 0;
    for (int64_t n = first; n <= k && !failed; ++n) {
      failed = read_frame(info, &f, &pts, &packet) != 0;
      frames->push_back(f);
    }
    if (failed) {
      reader_error(info, "Could not get an audio frame");
      return 1;
    }
    s->audio.frame_time = *last_time = track_start + samples_to_ticks(info, k * spf);
    s->audio.frame_pos = k;
    *offset = uint32_t(at - k * spf);
    return 0;
  }
  // By time: T is the sample's time; frames take their packet's new time stamp, else the time
  // of the frame before plus one frame.
  const int64_t fd = frame_duration(info);
  if (fd <= 0) return 1;
  const double sample_ticks = double(kSecond) / double(info->sample_rate);
  const int64_t origin = s->audio.lead ? s->audio.real_start_time : info->audio_start_time;
  const int64_t T = origin + int64_t(double(sample) * sample_ticks);
  const bool elementary = info->system_stream_type == 0;
  const double total = double(info->audio_sample_count);
  // MPEG audio starts one frame early: its synthesis filter carries the frame before. Frames
  // before sample 0 (the quick count starts it at the video) lead in too.
  const int64_t earliest =
      s->audio.stream_start >= 0 && s->audio.stream_start < origin ? s->audio.stream_start : origin;
  const int64_t wanted = back && T - fd >= earliest ? T - fd : T;
  int64_t P = total > 0 ? int64_t(double(sample > 2 * spf ? sample - 2 * spf : 0) / total * double(info->file_size)) : 0;
  const int64_t step = s->read_chunk ? s->read_chunk : 0x100000;
  for (int rounds = 0; rounds < 100000; ++rounds) {
    if (elementary) P = 0;  // elementary streams are timed from their start
    if (P < 0) P = 0;
    seek_stream(info, r, P, 0);
    int64_t time = elementary ? 0 : -1, last_pts = -1;
    bool have = false;
    while (!read_frame(info, &f, &pts, &packet)) {
      if (!elementary && pts >= 0 && pts != last_pts) {
        time = pts;
        last_pts = pts;
      } else if (time >= 0 && have) {
        time += fd;
      }
      if (time < 0) continue;
      if (!have && time > wanted) break;  // the first timed frame is already too late
      have = true;
      if (time + fd <= wanted) continue;
      frames->push_back(f);
      int64_t held_packet = packet;
      if (time + fd <= T) {
        // The frame before the sample's: the sample's own follows.
        if (read_frame(info, &f, &pts, &packet)) break;
        frames->push_back(f);
        // Its own time stamp when it has one (frames may be missing before it).
        time = !elementary && pts >= 0 ? pts : time + fd;
        held_packet = packet;
      }
      s->audio.frame_time = time;
      s->audio.frame_pos = held_packet;
      *last_time = time;
      const int64_t o = samples_between(info, time, T);
      *offset = uint32_t(o < 0 ? 0 : o >= int64_t(spf) ? spf - 1 : o);
      return 0;
    }
    frames->clear();
    if (P == 0) break;
    P -= step;
  }
  reader_error(info, "Could not get an audio frame");
  return 1;
}

// Skips n payload bytes, whole units at a time: 0, or 1 at the end of the data.
int skip_payload(es_bit_reader* r, uint64_t n) {
  while (n) {
    if (r->end_flag) return 1;
    // The window holds the unit's next bytes; past them the unit is skipped directly.
    const uint64_t in_window = uint64_t(r->bit_count / 8);
    if (n <= in_window) {
      while (n--) skip_bits(r, 8);
      return 0;
    }
    n -= in_window;
    const uint64_t in_unit = uint64_t(r->end - r->read);
    const uint64_t k = n < in_unit ? n : in_unit;
    advance_bytes(r, uint32_t(k), 0);
    n -= k;
    if (r->read == r->end && (r->end_flag || r->stop_flag) && n) return 1;
    es_refill(r);
    if (!es_has_bits(r, 8) && n) return 1;
  }
  return 0;
}

// The sample frames of payload before sample 0: the quick count starts at the later of the
// audio and the video start, the full index at the first sample. Needs the input at its start.
int64_t payload_lead(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  const es_bit_reader* r = &s->audio.reader;
  if (s->audio_index_present || !info->sample_rate || r->pts_line[4] < 0 || info->audio_start_time <= r->pts_line[4]) {
    return 0;
  }
  return samples_between(info, r->pts_line[4], info->audio_start_time);
}

// Positions uncompressed audio at `sample`. Its units carry no usable frame boundary (DVD LPCM
// writers name the payload's start for every packet), so the sample lies `sample` sample frames
// into the stream's payload: 0, or 1 with the message printed.
int seek_uncompressed(mpegInInfo* info, int64_t sample) {
  mpegin_reader_state* s = reader_state(info);
  es_bit_reader* r = &s->audio.reader;
  seek_stream(info, r, 0, 0);
  const uint64_t first = uint64_t(sample + payload_lead(info));
  const int failed = info->audio_kind == 4 ? skip_payload(r, first * info->bytes_per_sample_frame)
                                           : seek_pcm_family(info, first);
  if (failed) {
    reader_error(info, "Could not get an audio frame");
    return 1;
  }
  return 0;
}

// Reads n DVD LPCM sample frames, 16-bit big-endian in the stream, little-endian out: the
// frames delivered.
int64_t read_lpcm(mpegInInfo* info, uint8_t* out, int64_t n) {
  es_bit_reader* r = &reader_state(info)->audio.reader;
  const uint64_t bytes = uint64_t(n) * info->bytes_per_sample_frame;
  uint64_t done = 0;
  for (; done + 2 <= bytes; done += 2) {
    if (!es_has_bits(r, 16) || r->end_flag) break;
    const uint32_t v = get_bits(r, 16);
    out[done] = uint8_t(v);
    out[done + 1] = uint8_t(v >> 8);
  }
  return int64_t(done / info->bytes_per_sample_frame);
}

uint32_t block_bytes(const mpegInInfo* info) { return info->bytes_per_sample_frame ? info->bytes_per_sample_frame : 1; }

// The reader's state when it has audio; null after "No audio available".
mpegin_reader_state* audio_state(mpegInInfo* info) {
  mpegin_reader_state* s = info ? reader_state(info) : nullptr;
  if (s && !info->has_audio) {
    reader_error(info, "No audio available");
    return nullptr;
  }
  return s;
}

// A sample at or past the total: the message, true.
bool past_total(mpegInInfo* info, int64_t sample) {
  const uint64_t total = info->audio_sample_count;
  if (sample >= 0 && uint64_t(sample) < total) return false;
  reader_error(info, "Requested sample (0x%08X%08X) is greater then the total number of samples (0x%08X%08X)",
               uint32_t(uint64_t(sample) >> 32), uint32_t(sample), uint32_t(total >> 32), uint32_t(total));
  return true;
}

bool gop_audio(const mpegInInfo* info) { return info->use_all_frames && info->has_video; }

// The GOP reader thread reads the file too: audio reading waits until it is idle.
void gop_wait_for_file(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (s->gop && s->wait_gop) s->wait_gop(info);
}

// Positions the input at sample `sample` of the stream (after the GOP-mode lead) and decodes
// up to it: 0, or -1 with the message printed.
int32_t position_at(mpegInInfo* info, int64_t sample) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_audio_play* a = &s->audio;
  if (ensure_reader(info)) return -1;
  const uint32_t spf = info->samples_per_audio_frame;
  const bool uncompressed = (info->audio_kind == 4 && info->bits_per_sample == 16) ||
                            (pcm_family_kind(info->audio_kind) &&
                             pcm_family_block_bytes(info->audio_kind, info->bits_per_sample, info->channels));
  if (!spf || (pcm_kind(info->audio_kind) && !uncompressed) || !info->sample_rate) {
    reader_error(info, "Could not get an audio frame");
    return -1;
  }
  a->leftover = 0;
  a->position = -1;
  a->pending = 0;
  a->next_time = -1;
  a->silence_left = 0;
  a->frame_time = a->frame_pos = -1;
  if (uncompressed) {
    if (seek_uncompressed(info, sample)) return -1;
    a->position = sample + a->lead;
    // Uncompressed samples lie at their time from the start; the unit at the reader holds it.
    a->frame_time = info->audio_start_time + int64_t(double(sample) * double(kSecond) / double(info->sample_rate));
    a->frame_pos = info->system_stream_type ? a->reader.packet_line[0] : es_offset(&a->reader);
    return 0;
  }
  // Layer III frames lean on the frame before, AAC frames overlap it by their transform: MPEG
  // audio and AAC start one frame early, so a seek gives the sequential read's samples.
  const bool back = (info->audio_kind >= 1 && info->audio_kind <= 3) || info->audio_kind == 6 || info->audio_kind == 7;
  std::vector<std::vector<uint8_t>> frames;
  uint32_t offset = 0;
  int64_t last_time = -1;
  // A split reader positions only: the frame holding the sample, not the one before it.
  if (locate_sample(info, sample, back && !s->split_only, &frames, &offset, &last_time)) return -1;
  if (s->split_only) {
    a->position = sample + a->lead;
    return 0;
  }
  if (last_time >= 0) a->next_time = last_time + frame_duration(info);
  aux(s->audio_decoder, 0, kReset);
  uint32_t produced = 0;
  for (auto& f : frames) {
    if ((produced = decode_frame(info, f)) == 0) {
      reader_error(info, "Could not get a complete audio header");
      return -1;
    }
  }
  const uint32_t frame_samples = produced / block_bytes(info);
  a->leftover = frame_samples > offset ? frame_samples - offset : 0;
  a->leftover_at = offset;
  a->position = sample + a->lead;
  if (gop_audio(info) && last_time >= 0) {
    // A sample inside a gap of the frames' times: silence up to the frame after it.
    const double ticks = double(kSecond) / double(info->sample_rate);
    const int64_t T = (a->lead ? a->real_start_time : info->audio_start_time) + int64_t(double(sample) * ticks);
    if (last_time > T) {
      a->silence_left = int64_t(double(last_time - T) / ticks + 0.5);
      a->leftover = frame_samples;
      a->leftover_at = 0;
    }
  }
  return 0;
}

// GOP mode and secondary inputs: the frame just read against the time the next frame should
// have. True when a gap of whole frames lies before it and `fill` is set (the silence goes to
// `silence_left`); *failed set when the times jump by more than a second.
bool gap_before(mpegInInfo* info, int64_t pts, bool fill, bool* failed) {
  mpegin_audio_play* a = &reader_state(info)->audio;
  const int64_t fd = frame_duration(info);
  *failed = false;
  const int64_t time = pts >= 0 ? pts : a->next_time;
  bool gap = false;
  if (a->next_time >= 0 && time >= 0 && fd > 0) {
    if (time - a->next_time > kSecond || a->next_time - time > kSecond) {
      reader_error(info, "Discontinuous audio timecode, must use index mode");
      *failed = true;
      return false;
    }
    if (fill && time - a->next_time >= fd) {
      const int64_t frames = (time - a->next_time) / fd;
      a->silence_left = frames * info->samples_per_audio_frame;
      gap = true;
    }
  }
  if (time >= 0) a->next_time = time + fd;
  return gap;
}

}  // namespace

int64_t samples_between(const mpegInInfo* info, int64_t from, int64_t to) {
  return int64_t(double(to - from) / (double(kSecond) / double(info->sample_rate)) + 0.5);
}

int audio_input_open(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (s->audio.reader.output) return 0;
  return open_es_stream(info, &s->audio.reader, s->audio_id.program, s->audio_id.stream);
}

int audio_position_at_byte(mpegInInfo* info, int64_t position) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_audio_play* a = &s->audio;
  if (!info->has_audio || ensure_reader(info)) return 1;
  es_bit_reader* r = &a->reader;
  a->position = -1;
  a->leftover = 0;
  a->frame_time = a->frame_pos = -1;
  seek_stream(info, r, position, 0);
  const int64_t fd = frame_duration(info);
  if (pcm_kind(info->audio_kind)) {
    // Units carry no frame boundary: the first unit from here with a time stamp.
    for (int units = 0; units < 65536 && !r->end_flag; ++units) {
      es_refill(r);
      if (!es_has_bits(r, 8)) break;
      if (r->pts_line[0] >= 0) {
        a->frame_time = r->pts_line[0];
        a->frame_pos = info->system_stream_type ? r->packet_line[0] : es_offset(r);
        return 0;
      }
      es_return_window(r);
      if (!es_unit_left(r)) break;
      advance_bytes(r, uint32_t(r->end - r->read), 0);
    }
  } else {
    std::vector<uint8_t> f;
    int64_t pts = -1, packet = 0;
    for (int frames = 0; frames < 65536; ++frames) {
      const int64_t at = es_offset(r);
      if (read_frame(info, &f, &pts, &packet)) break;
      if (info->system_stream_type == 0 && fd > 0 && s->audio_exact_frame_bytes > 0) {
        // Elementary audio is timed by its frames from the start.
        const int64_t frame_at = packet >= 0 ? packet : at;
        a->frame_time = info->audio_start_time + int64_t(double(frame_at) / s->audio_exact_frame_bytes + 0.5) * fd;
        a->frame_pos = frame_at;
        return 0;
      }
      if (pts >= 0) {
        a->frame_time = pts;
        a->frame_pos = packet;
        return 0;
      }
    }
  }
  reader_error(info, "Could not get an audio frame");
  return 1;
}

namespace {

// GOP mode, audio that starts before the video: the video start moves back by the whole
// stored frames that fit in between, placed as frames before the first picture (black), so
// the earlier audio has frames to go with.
void move_video_start_back(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_video_timing* t = &s->timing;
  if (!info->has_video || !info->video_frame_count || s->split_only || (s->container_flags & CONTAINER_IFO) ||
      t->frame_duration <= 0 || info->audio_start_time < 0) {
    return;
  }
  const int64_t gap = info->video_start_time - info->audio_start_time;
  if (gap < t->frame_duration) return;
  // The most steps that fit: whole pairs of steps, then one more when it fits; bounded by the
  // 32-bit frame count.
  int64_t steps = 2 * (gap / stored_frames_back(info, t, 2));
  while (stored_frames_back(info, t, steps + 1) <= gap) ++steps;
  const int64_t room = int64_t(0x7FFFFFFF) - int64_t(info->video_frame_count);
  if (steps > room) steps = room;
  if (steps <= 0) return;
  const int64_t moved = stored_frames_back(info, t, steps);
  info->video_start_time -= moved;
  info->video_frame_count += uint32_t(steps);
  t->leading_frames += int32_t(steps);
  t->prepended_frames = int32_t(steps);
  t->prepended_ticks = moved;
}

}  // namespace

void gop_audio_lead(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_audio_play* a = &s->audio;
  a->lead = 0;
  a->real_start_time = info->audio_start_time;
  if (!gop_audio(info) || !info->has_audio || !info->sample_rate || info->sequential_only) return;
  move_video_start_back(info);
  const int64_t gap = info->audio_start_time - info->video_start_time;
  if (gap <= 0) return;
  a->lead = int64_t(double(gap) * double(info->sample_rate) / double(kSecond));
  if (a->lead <= 0) return;
  info->audio_start_time -= int64_t(double(a->lead) * double(kSecond) / double(info->sample_rate));
  info->audio_sample_count += uint64_t(a->lead);
  info->sample_count32 = info->audio_sample_count > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(info->audio_sample_count);
  info->audio_duration = int64_t(double(info->audio_sample_count) * double(kSecond) / double(info->sample_rate));
}

extern "C" MPEGIN_EXPORT int32_t mpegInSeekSample64(mpegInInfo* info, void* destination, int64_t sample, int32_t count) {
  mpegin_reader_state* s = audio_state(info);
  if (!s) return -1;
  mpegin_audio_play* a = &s->audio;
  if (info->sequential_only && sample != 0) {
    reader_error(info, "Invalid sample number 0x%08X%08X, must be 0", uint32_t(uint64_t(sample) >> 32),
                 uint32_t(sample));
    return 2;
  }
  if (!info->sequential_only && past_total(info, sample)) return -1;
  if (!info->always_seek && sample == a->position && a->position >= 0) {
    return destination ? mpegInGetNextSample(info, destination, count) : 0;
  }
  gop_wait_for_file(info);
  if (a->lead > 0 && sample < a->lead) {
    // Silence before the first frame: the input is positioned once the reading reaches it.
    a->leftover = 0;
    a->position = sample;
    a->pending = 1;
    a->silence_left = 0;
    if (!destination || count <= 0) return 0;
    return mpegInGetNextSample(info, destination, count);
  }
  if (position_at(info, sample - a->lead)) return -1;
  if (!destination || count <= 0) return 0;
  return mpegInGetNextSample(info, destination, count);
}

extern "C" MPEGIN_EXPORT int32_t mpegInSeekSample(mpegInInfo* info, void* destination, uint32_t sample, int32_t count) {
  return mpegInSeekSample64(info, destination, int64_t(uint64_t(sample)), count);
}

extern "C" MPEGIN_EXPORT int32_t mpegInGetNextSample(mpegInInfo* info, void* destination, int32_t count) {
  mpegin_reader_state* s = audio_state(info);
  if (!s) return -1;
  mpegin_audio_play* a = &s->audio;
  if (count <= 0) return 0;
  if (!destination) {
    reader_error(info, "Invalid destination buffer");
    return -1;
  }
  if (a->position < 0) {
    reader_error(info, "Could not get an audio frame");
    return -1;
  }
  const uint64_t total = info->audio_sample_count;
  if (!info->sequential_only) {
    if (past_total(info, a->position)) return -1;
    if (uint64_t(count) > total - uint64_t(a->position)) count = int32_t(total - uint64_t(a->position));
  }
  const uint32_t bpb = block_bytes(info);
  uint8_t* out = static_cast<uint8_t*>(destination);
  int64_t delivered = 0;
  if (a->lead > 0 && a->position < a->lead) {
    const int64_t silent = a->lead - a->position < count ? a->lead - a->position : count;
    memset(out, 0, size_t(silent) * bpb);
    delivered = silent;
    a->position += silent;
    if (delivered == count) {
      info->bytes_returned = uint32_t(uint64_t(delivered) * bpb);
      return int32_t(delivered);
    }
  }
  if (a->pending) {
    // The lead is over: the input goes to the first frame.
    if (position_at(info, 0)) return -1;
  }
  gop_wait_for_file(info);
  count -= int32_t(delivered);
  out += size_t(delivered) * bpb;
  const int64_t lead_part = delivered;
  delivered = 0;
  if (pcm_kind(info->audio_kind)) {
    delivered = info->audio_kind == 4 ? read_lpcm(info, out, count) : read_pcm_family(info, out, count);
    if (delivered < 0) {
      reader_error(info, "Could not get an audio frame");
      return -1;
    }
    a->position += delivered;
    info->bytes_returned = uint32_t(uint64_t(delivered + lead_part) * bpb);
    return int32_t(delivered + lead_part);
  }
  std::vector<uint8_t> f;
  int64_t pts, packet;
  const bool gaps = gop_audio(info);
  // A secondary input copies what it reads: a jump in the frames' times cannot be rendered.
  const bool jumps = gaps || s->secondary;
  while (delivered < count) {
    if (a->silence_left > 0) {
      // A gap in the frames' times is filled with silence before the frame after it.
      const int64_t k = a->silence_left < count - delivered ? a->silence_left : count - delivered;
      memset(out + size_t(delivered) * bpb, 0, size_t(k) * bpb);
      a->silence_left -= k;
      delivered += k;
      continue;
    }
    if (a->leftover == 0) {
      if (read_frame(info, &f, &pts, &packet)) break;  // the data ends: what came is returned
      bool failed = false;
      if (jumps) gap_before(info, pts, gaps, &failed);
      if (failed) return -1;
      const uint32_t produced = decode_frame(info, f);
      if (!produced) {
        if (a->reader.end_flag || a->reader.stop_flag) break;
        reader_error(info, "Could not get a complete audio header");
        return -1;
      }
      a->leftover = produced / bpb;
      a->leftover_at = 0;
    }
    if (a->silence_left > 0) continue;
    delivered += take_leftover(s, out + size_t(delivered) * bpb, count - delivered, bpb);
  }
  a->position += delivered;
  info->bytes_returned = uint32_t(uint64_t(delivered + lead_part) * bpb);
  return int32_t(delivered + lead_part);
}
