// The audio header check: the first payload of the chosen audio stream is pushed out of the
// demultiplexer and its first frame header parsed into the record's audio fields.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "audio_headers.h"
#include "container.h"
#include "es_bit_reader.h"
#include "stream_collector.h"

namespace {

constexpr uint32_t kAudioProbeLimit = 1048576;  // room for a confirmed header of every kind

void fill_input(mpegInInfo* info, stream_collector* c, audio_probe_input* in) {
  mpegin_reader_state* s = reader_state(info);
  *in = audio_probe_input{};
  in->data = c->data;
  in->size = c->size;
  in->pcm_flavour = s->pcm_flavour;
  if (c->have_header) {
    const demux_packet_info& p = c->first_header;
    // A private-stream-1 header starts with the sub-stream id; the PCM family's has none.
    const uint32_t skip = s->audio_is_aes3 ? 0 : 1;
    const uint32_t length = p.header_length < sizeof p.header ? p.header_length : sizeof p.header;
    if (length > skip) {
      in->private_header = p.header + skip;
      in->private_length = length - skip;
    }
    in->payload_size = p.pes_length_minus4 ? p.pes_length_minus4 : p.length;
  }
}

audio_family chosen_family(mpegInInfo* info) {
  if (info->audio_stream_number) return AUDIO_FAMILY_MPEG;
  if (info->lpcm_stream_number) return AUDIO_FAMILY_LPCM;
  if (info->ac3_stream_number) return AUDIO_FAMILY_AC3;
  return AUDIO_FAMILY_PCM;
}

// The PCM kinds need one packet's header; the framed kinds a header confirmed by the next.
bool audio_enough(mpegInInfo* info, stream_collector* c, bool at_end) {
  const audio_family f = chosen_family(info);
  if (f == AUDIO_FAMILY_LPCM || f == AUDIO_FAMILY_PCM) return c->have_header || at_end;
  if (at_end) return true;
  if (f == AUDIO_FAMILY_MPEG) return mpeg_audio_sync(c->data, c->size, 0) >= 0;
  int swapped = 0;
  return ac3_sync(c->data, c->size, 0, &swapped) >= 0 && c->size >= 128;
}

}  // namespace

void clear_audio_fields(mpegInInfo* info) {
  info->sample_rate = info->stereo = info->bits_per_sample = info->bytes_per_sample_frame = 0;
  info->mpeg_layer = info->audio_mode = info->audio_bit_rate = 0;
  info->channels = info->samples_per_audio_frame = 0;
  memset(&info->adts_profile, 0, offsetof(mpegInInfo, samples_per_audio_frame) - offsetof(mpegInInfo, adts_profile));
  memset(&info->adts_frame_length, 0, offsetof(mpegInInfo, mpeg_audio_id_mask) - offsetof(mpegInInfo, adts_frame_length));
  info->audio_header_word = 0;
  memset(info->audio_header, 0, sizeof info->audio_header);
  memset(info->audio_header_words, 0, sizeof info->audio_header_words);
  info->audio_kind = 0;
  memset(&info->lpcm_emphasis, 0, offsetof(mpegInInfo, always_seek) - offsetof(mpegInInfo, lpcm_emphasis));
  info->format_class = 0;
}

namespace {

// The chosen audio stream as a caller knows it: its kind, number and identifiers.
void name_audio_stream(mpegInInfo* info, audio_family family, char* text, size_t size) {
  const mpegin_reader_state* s = reader_state(info);
  const mpegin_stream_identity& id = s->audio_id;
  const char* kind = family == AUDIO_FAMILY_MPEG ? "MPEG audio" : family == AUDIO_FAMILY_LPCM ? "DVD LPCM"
                     : family == AUDIO_FAMILY_AC3  ? "AC-3" : "PCM";
  const int32_t number = family == AUDIO_FAMILY_MPEG ? info->audio_stream_number
                         : family == AUDIO_FAMILY_LPCM ? info->lpcm_stream_number
                         : family == AUDIO_FAMILY_AC3  ? info->ac3_stream_number : info->aes3_stream_number;
  name_stream(info, kind, number, id, text, size);
}

// Parses the header into the record and keeps the frame figures: 0, or 1 with the message,
// which names the stream refused and why.
int finish_audio_probe(mpegInInfo* info, audio_family family, const audio_probe_input& in) {
  mpegin_reader_state* s = reader_state(info);
  audio_probe_result out;
  if (const char* message = parse_audio_header(info, family, in, &out)) {
    char name[96];
    name_audio_stream(info, family, name, sizeof name);
    if (family == AUDIO_FAMILY_LPCM && info->lpcm_quantization != 0) {
      // Only 16-bit samples are decoded: 20 and 24 bits (codes 1 and 2) are named.
      reader_error(info, "%s, %s bits a sample: %s is not supported", message,
                   info->lpcm_quantization == 1 ? "20" : info->lpcm_quantization == 2 ? "24" : "reserved", name);
    } else {
      reader_error(info, "%s: %s is not supported", message, name);
    }
    clear_audio_fields(info);
    return 1;
  }
  s->audio_exact_frame_bytes = out.exact_frame_bytes;
  s->audio_frame_duration = out.frame_duration;
  s->audio_packed_bytes = out.packed_bytes;
  return 0;
}

// MXF and MP4 sound from the stream's first unit: the PCM kinds with the stream's own
// description; MP4's MPEG audio and AAC (behind its ADTS header) from the first frame, which
// starts the unit.
int probe_outside_audio(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  es_bit_reader r{};
  if (open_es_stream(info, &r, s->audio_id.program, s->audio_id.stream)) return 1;
  int result = 1;
  seek_stream(info, &r, 0, 0);
  if (!r.end_flag && !r.stop_flag && r.base) {
    audio_probe_input in{};
    in.pcm_flavour = s->pcm_flavour;
    in.private_header = r.side_header_length ? r.side_header : nullptr;
    in.private_length = r.side_header_length;
    in.payload_size = r.side_words[0];
    in.stream_bits = s->pcm_description[0];
    in.stream_channels = s->pcm_description[1];
    in.stream_rate = s->pcm_description[2];
    audio_family family = AUDIO_FAMILY_PCM;
    if (s->mp4dmux_handle) {
      in.skip_sync = 1;
      in.data = r.base;
      in.size = size_t(r.end - r.base);
      in.payload_size = uint32_t(in.size);
      if (info->audio_stream_number) {
        family = AUDIO_FAMILY_MPEG;
      } else {
        const mpegin_stream_slot& slot = s->aes3.slots[info->aes3_stream_number - 1];
        in.pcm_flavour = 14;
        in.stream_bits = slot.extra[0];
        in.stream_channels = slot.extra[1];
        in.stream_rate = slot.extra[2];
      }
    }
    result = finish_audio_probe(info, family, in);
  }
  close_es_stream(info, &r);
  return result;
}

}  // namespace

namespace {

int probe_chosen_audio(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  clear_audio_fields(info);
  if (!s->mpgdmux_handle) return s->mxfdmux_handle || s->mp4dmux_handle ? probe_outside_audio(info) : 1;
  stream_collector c;
  int result = 1;
  if (collect_stream(info, s->audio_id, &c, kAudioProbeLimit, &audio_enough) == 0) {
    if (c.size == 0 && !c.have_header) {
      result = 1;  // an audio stream without data
    } else {
      audio_probe_input in;
      fill_input(info, &c, &in);
      // Information and caller-fed opens report the channels of the coding mode; opens for
      // decoding follow the Dolby decoder's capability byte (non-zero: at most two channels).
      in.decoder_channels = !s->info_only && s->open_mode != 1 && s->dolby_capability != 0;
      result = finish_audio_probe(info, chosen_family(info), in);
    }
  }
  collector_release(info, &c);
  return result;
}

}  // namespace

bool audio_indexable(mpegInInfo* info) {
  const uint32_t layer = info->mpeg_layer_code;
  if (reader_state(info)->open_mode == 1 || !info->audio_stream_number || layer == 0 || layer > 3) return true;
  if (layer != 1 && info->mpeg_audio_id != 0) return true;
  char name[96];
  name_audio_stream(info, AUDIO_FAMILY_MPEG, name, sizeof name);
  reader_error(info, "%s: %s is not supported",
               layer == 1 ? "MPEG audio Layer III" : "MPEG-2 audio at the lower sampling frequencies", name);
  return false;
}

int probe_first_audio(mpegInInfo* info) {
  for (;;) {
    const int result = probe_chosen_audio(info);
    if (result == 0 || !next_default_audio(info)) return result;
  }
}
