// Exported interface of the MPEG audio encoder: translates calls into the frame coder and
// the checker, and nothing else.
#include <cstring>
#include <new>

#include "audio_services.h"
#include "encoder.h"
#include "frame_coder.h"
#include "settings.h"
#include "win32/types.h"

namespace {
// Offers the encoder as plain exported functions around one heap object. The order is New, Init
// with an output stream, PutBytes as often as needed, Done, then Free. The `initialised` flag
// guards this: Init sets it as its last step and Done clears it, so another stream needs another
// Init. The settings checks need no encoder and differ only in the printer, type and flags they
// hand to check_settings.
const char kEmpty[] = "";

int32_t stream_chunk(bufstream* bs) {
  // A missing stream or callback counts as a block size of 0, which Init then refuses as too small
  // for a frame. Sizes beyond the signed range are capped so they do not turn negative.
  if (!bs || !bs->chunk_size) return 0;
  uint32_t n = bs->chunk_size(bs);
  return n > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(n);
}
}  // namespace

ZANDU_EXPORT void mpegOutAudioFree(mpeg_audio_encoder* encoder) {
  if (!encoder) return;
  // The release function is stored inside the object, so it is copied out before the destructor
  // runs.
  audio_free_fn release = encoder->services.free_fn;
  encoder->~mpeg_audio_encoder();
  release(encoder);
}

ZANDU_EXPORT const char* mpegOutAudioDefaults(mpeg_a_settings* settings, int32_t type) {
  return mpga::apply_defaults(settings, type);
}

ZANDU_EXPORT mpeg_audio_encoder* mpegOutAudioNew(resource_lookup lookup, const mpeg_a_settings* settings, int32_t,
                                                 int32_t, int32_t sample_rate) {
  if (mpga::check_settings(audio_lookup_err_printer(lookup), settings, 0, sample_rate, AUDIO_CHECK_GENERAL_ONLY) >=
          0x20000 ||
      !settings)
    return nullptr;
  audio_malloc_fn alloc = audio_lookup_malloc(lookup);
  void* block = alloc(sizeof(mpeg_audio_encoder));
  if (!block) return nullptr;
  std::memset(block, 0, sizeof(mpeg_audio_encoder));
  auto* e = new (block) mpeg_audio_encoder;
  // The services are copied into the encoder because later calls get no lookup: messages and the
  // final release go through this copy.
  audio_lookup_services(lookup, &e->services);
  e->settings = *settings;
  e->sample_rate = sample_rate;
  audio_bit_writer_reset(&e->writer);
  return e;
}

ZANDU_EXPORT int32_t mpegOutAudioInit(mpeg_audio_encoder* e, bufstream* output) {
  if (!e) return MPEG_AUDIO_FAILED;
  // Cleared first, so that after a failed Init PutBytes and Done refuse the encoder.
  e->initialised = 0;
  if (!output) {
    e->services.err_printf("A049:Invalid audio output stream");
    return MPEG_AUDIO_FAILED;
  }
  audio_bit_writer_open_audio(&e->writer, output);
  if (mpga::frame_coder_init(e) != 0) {
    audio_bit_writer_close(&e->writer);
    return MPEG_AUDIO_FAILED;
  }
  // Every frame is written into one block of the stream: a stream whose blocks cannot hold
  // the largest frame of these settings is refused.
  const int32_t chunk = stream_chunk(output);
  if (chunk < e->max_frame_bytes) {
    e->services.err_printf("A050:Audio output block size (%d bytes) is smaller than the audio frame size (%d bytes)",
                           chunk, e->max_frame_bytes);
    audio_bit_writer_close(&e->writer);
    return MPEG_AUDIO_FAILED;
  }
  e->initialised = 1;
  return MPEG_AUDIO_OK;
}

ZANDU_EXPORT int32_t mpegOutAudioPutBytes(mpeg_audio_encoder* e, const uint8_t* buffer, uint32_t length) {
  if (!e || !e->initialised) return MPEG_AUDIO_FAILED;
  // Less than one 16-bit sample is accepted as nothing to do, not as an error.
  if (!buffer || length < 2) return MPEG_AUDIO_OK;
  return mpga::frame_coder_put(e, buffer, length) == 0 ? MPEG_AUDIO_OK : MPEG_AUDIO_FAILED;
}

ZANDU_EXPORT int32_t mpegOutAudioDone(mpeg_audio_encoder* e, int32_t abort) {
  if (!e || !e->initialised) return MPEG_AUDIO_FAILED;
  e->initialised = 0;
  // Aborting drops the staged samples: no last frame is coded and no statistics are printed.
  if (abort) {
    audio_bit_writer_close(&e->writer);
    return MPEG_AUDIO_OK;
  }
  // Flushing comes before the statistics so that the padded last frame is counted in them.
  int result = mpga::frame_coder_flush(e);
  if (e->frames > 0) {
    double bits = e->bits_sent, frames = static_cast<double>(e->frames);
    // For example, frames of 4608 bits with 1152 samples give 4 bits a sample, and at 48 kHz 4 *
    // 48 = 192 kbps; with 8-bit slots that is 576 slots a frame.
    double bps = bits / (frames * e->samples_per_frame);
    e->services.inf_printf("Avg slots/frame = %.3f; b/smp = %.2f; br = %.3f kbps.", bits / (e->bits_per_slot * frames),
                           bps, mpga::sample_rate_khz(e->sf_code) * bps);
  } else {
    e->services.inf_printf("Avg slots/frame = no frame encoded");
  }
  audio_bit_writer_close(&e->writer);
  // A stream that failed while the last frames were written (or at the final commit) is
  // reported, never taken for success.
  if (result == 0 && e->writer.error) {
    e->services.err_printf("A002:Could not write to audio file");
    result = 2;
  }
  return result == 0 ? MPEG_AUDIO_OK : MPEG_AUDIO_FAILED;
}

ZANDU_EXPORT int32_t mpegOutAudioCheckSettings(const mpeg_a_settings* settings, int32_t type, int32_t sample_rate) {
  // Uses the silent printer, so the caller learns the outcome from the return value alone.
  return mpga::check_settings(audio_silent_printer, settings, type, sample_rate, 0);
}

ZANDU_EXPORT const char* mpegOutAudioGetLastErrString(void) { return kEmpty; }

ZANDU_EXPORT int32_t mpegOutAudioCheckFirst(resource_lookup lookup, const mpeg_a_settings* settings, int32_t type,
                                            int32_t sample_rate) {
  return mpga::check_settings(audio_lookup_err_printer(lookup), settings, type, sample_rate, 0);
}

ZANDU_EXPORT int32_t mpegOutAudioCheckNext(void) { return 0; }

ZANDU_EXPORT int32_t mpegOutAudioChkSettings(resource_lookup lookup, const mpeg_a_settings* settings, int32_t type,
                                             int32_t sample_rate, uint32_t flags, int32_t) {
  return mpga::check_settings(audio_lookup_err_printer(lookup), settings, type, sample_rate, flags);
}
