// Exported interface of the PCM encoder: object life, Init, PutBytes, Done and the packet
// writing through the audio bit writer.
#include <cmath>
#include <cstring>

#include "pcm_encoder.h"
#include "win32/types.h"

using namespace pcmaout;

namespace {

// These two layouts take as many payload bytes as they receive, and convert_packet can work on
// them in place. A partial packet can therefore collect in out_buffer itself, and no in_buffer is
// allocated.
bool gathers_in_output(const pcm_a_settings& s) {
  return s.layer == PCM_LAYER_DVD_LPCM || s.layer == PCM_LAYER_HDMV_LPCM;
}

bool aes3_cadence(const pcm_a_settings& s) { return !gathers_in_output(s); }

// Index into the per-slot arrays of PacketSizes. The DVD and HDMV sizes are equal in all five
// slots, so 0 serves for them and their cadence counter stays still.
int32_t slot(const pcm_audio_encoder* e) { return aes3_cadence(e->settings) ? e->cadence : 0; }

// Nulling both pointers makes a repeated call harmless and marks the encoder as having no buffers,
// which PutBytes and Done test through out_buffer.
void release_buffers(pcm_audio_encoder* e) {
  if (e->out_buffer) e->services.free_fn(e->out_buffer);
  if (e->in_buffer) e->services.free_fn(e->in_buffer);
  e->out_buffer = e->in_buffer = nullptr;
}

int32_t write_failed(pcm_audio_encoder* e) {
  e->services.err_printf("P002:Could not write PCM buffer to audio file");
  return PCM_AUDIO_FAILED;
}

// Writes the converted packet held in the output buffer and its frame record.
int32_t write_packet(pcm_audio_encoder* e) {
  const PacketSizes& z = e->sizes;
  const int k = slot(e);
  const int32_t total = z.out_packet[k];
  audio_bit_writer* w = &e->writer;
  // Room for the whole packet is secured first, so a failure here leaves the cadence, running time
  // and packet count unchanged.
  if (audio_bit_writer_ensure_room(w, total)) return write_failed(e);
  if (e->settings.layer == PCM_LAYER_HDMV_LPCM) {
    uint8_t header[4];
    // For HDMV, out_buffer holds just the payload, because input may have been gathered at its
    // start. The four header bytes counted in total are therefore written separately.
    hdmv_header(e->settings, e->sample_rate, total - 4, header);
    audio_bit_writer_put_bytes(w, 4, header);
    audio_bit_writer_put_bytes(w, total - 4, e->out_buffer);
  } else {
    audio_bit_writer_put_bytes(w, total, e->out_buffer);
  }
  audio_frame_info info{total, 0, 0};
  if (aes3_cadence(e->settings)) {
    // The running time keeps its fraction and only the recorded value is cut, so rounding does not
    // build up. With frame rate code 4, the first two packets last 901125 and 900562.5 ticks, and
    // the third starts at 1801687 while the sum stays 1801687.5.
    info.start_time = static_cast<int64_t>(e->running_time);
    e->running_time += z.duration[k];
    e->cadence = (e->cadence + 1) % kCadence;
  } else {
    // With equal packet lengths the start follows from the count: the third HDMV packet starts at
    // 2 * 135000 = 270000.
    info.start_time = static_cast<int64_t>(static_cast<double>(e->packet_count) * z.duration[0]);
  }
  w->frame_end(w, &info);
  e->packet_count++;
  return PCM_AUDIO_OK;
}

int32_t write_info_block(pcm_audio_encoder* e) {
  audio_bit_writer* w = &e->writer;
  if (audio_bit_writer_ensure_room(w, 8)) return write_failed(e);
  uint8_t block[8];
  info_block(e->settings, e->frame_rate_code, e->sample_rate, block);
  audio_bit_writer_put_bytes(w, 8, block);
  audio_frame_info info{8, 0, -1};
  w->frame_end(w, &info);
  e->info_written = true;
  return PCM_AUDIO_OK;
}

// Converts a packet of input into the output buffer and writes it.
int32_t put_packet(pcm_audio_encoder* e, const uint8_t* in) {
  const int k = slot(e);
  convert_packet(e->settings, e->input_flags, e->frame_rate_code, k, e->sizes, in, e->sizes.samples[k],
                 e->out_buffer);
  return write_packet(e);
}

uint8_t* gather_buffer(pcm_audio_encoder* e) {
  return gathers_in_output(e->settings) ? e->out_buffer : e->in_buffer;
}

}  // namespace

ZANDU_EXPORT pcm_audio_encoder* pcmOutAudioNew(resource_lookup lookup, const pcm_a_settings* settings,
                                               int32_t input_flags, int32_t frame_rate_code, int32_t sample_rate) {
  if (!settings) return nullptr;
  // The general rules carry codes of 0x40001 and above, while the format rules stay below 0x20000.
  // A null record yields 2, under this limit, which is why it is turned away beforehand.
  if (pcm_check_settings(audio_lookup_err_printer(lookup), settings, 0, sample_rate, AUDIO_CHECK_GENERAL_ONLY) >=
      0x20000)
    return nullptr;
  audio_malloc_fn alloc = audio_lookup_malloc(lookup);
  auto* e = static_cast<pcm_audio_encoder*>(alloc(sizeof(pcm_audio_encoder)));
  if (!e) return nullptr;
  // Zeroing gives the state the other functions rely on: null buffers for release_buffers, cadence
  // slot 0, nothing pending and no info block written.
  std::memset(e, 0, sizeof(*e));
  audio_lookup_services(lookup, &e->services);
  e->services.malloc_fn = alloc;
  e->input_flags = input_flags;
  e->frame_rate_code = frame_rate_code;
  e->sample_rate = sample_rate;
  // DVD and HDMV packets have fixed durations, so the code is not checked for them.
  if (aes3_cadence(*settings) && (frame_rate_code < 1 || frame_rate_code > 8)) {
    e->services.err_printf("P021:Invalid frameRateCode (%d) for AES3 audio", frame_rate_code);
    e->services.free_fn(e);
    return nullptr;
  }
  e->settings = *settings;
  audio_bit_writer_reset(&e->writer);
  return e;
}

ZANDU_EXPORT int32_t pcmOutAudioInit(pcm_audio_encoder* e, bufstream* output) {
  if (!e) return PCM_AUDIO_FAILED;
  audio_bit_writer_open_audio(&e->writer, output);
  e->sizes = packet_sizes(e->settings, e->frame_rate_code, e->sample_rate);
  e->packet_count = 0;
  e->pending = 0;
  // Buffers left from an earlier Init are released before new ones are allocated, so calling Init
  // again does not leak them.
  release_buffers(e);
  // Slot 0 holds the largest packet of every cadence.
  e->out_buffer = static_cast<uint8_t*>(e->services.malloc_fn(static_cast<size_t>(e->sizes.out_packet[0])));
  if (e->out_buffer && !gathers_in_output(e->settings))
    e->in_buffer = static_cast<uint8_t*>(e->services.malloc_fn(static_cast<size_t>(e->sizes.in_packet[0])));
  if (!e->out_buffer || (!gathers_in_output(e->settings) && !e->in_buffer)) {
    e->services.err_printf("P001:Could not allocate memory for PCM audio sample buffer");
    release_buffers(e);
    return PCM_AUDIO_FAILED;
  }
  return PCM_AUDIO_OK;
}

ZANDU_EXPORT int32_t pcmOutAudioPutBytes(pcm_audio_encoder* e, const uint8_t* buffer, uint32_t length) {
  // out_buffer is null before a successful Init and again after Done, so samples are refused in
  // both states.
  if (!e || !e->out_buffer) return PCM_AUDIO_FAILED;
  if (!e->info_written && write_info_block(e) != PCM_AUDIO_OK) return PCM_AUDIO_FAILED;
  if (!buffer) length = 0;
  uint8_t* gather = gather_buffer(e);
  uint32_t pos = 0;
  if (e->pending > 0) {
    const uint32_t missing = static_cast<uint32_t>(e->sizes.in_packet[slot(e)] - e->pending);
    const uint32_t take = length < missing ? length : missing;
    std::memcpy(gather + e->pending, buffer, take);
    e->pending += static_cast<int32_t>(take);
    pos = take;
    if (take < missing) return PCM_AUDIO_OK;
    // Cleared before the write, so the gathered packet does not count as pending if the write
    // fails.
    e->pending = 0;
    if (put_packet(e, gather) != PCM_AUDIO_OK) return PCM_AUDIO_FAILED;
  }
  for (;;) {
    // Read again on each pass because write_packet advances the cadence. For 16-bit stereo 302M at
    // frame rate code 4, the first packet needs 1602 * 4 = 6408 bytes and the second 6404.
    const uint32_t need = static_cast<uint32_t>(e->sizes.in_packet[slot(e)]);
    if (need == 0 || length - pos < need) break;
    if (put_packet(e, buffer + pos) != PCM_AUDIO_OK) return PCM_AUDIO_FAILED;
    pos += need;
  }
  // What is left is shorter than the current slot's packet, so it fits the gather buffer and
  // pending stays below in_packet.
  if (pos < length) {
    std::memcpy(gather, buffer + pos, length - pos);
    e->pending = static_cast<int32_t>(length - pos);
  }
  return PCM_AUDIO_OK;
}

ZANDU_EXPORT int32_t pcmOutAudioDone(pcm_audio_encoder* e, int32_t abort) {
  if (!e) return PCM_AUDIO_FAILED;
  int32_t result = PCM_AUDIO_OK;
  // Padding needs a live buffer and a working writer. Input that ended exactly on a packet
  // boundary has nothing pending and adds no packet.
  if (!abort && e->pending > 0 && !e->writer.error && e->out_buffer) {
    uint8_t* gather = gather_buffer(e);
    const int32_t need = e->sizes.in_packet[slot(e)];
    std::memset(gather + e->pending, 0, static_cast<size_t>(need - e->pending));
    e->pending = 0;
    result = put_packet(e, gather);
  }
  audio_bit_writer_close(&e->writer);
  // A commit that failed at the last packet or at the close is a failed write too.
  if (!abort && result == PCM_AUDIO_OK && e->writer.error && e->out_buffer) result = write_failed(e);
  release_buffers(e);
  return result;
}

ZANDU_EXPORT void pcmOutAudioFree(pcm_audio_encoder* e) {
  if (!e) return;
  // The buffers go first, since free_fn is read from the object that is released last.
  release_buffers(e);
  e->services.free_fn(e);
}
