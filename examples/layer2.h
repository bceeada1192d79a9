/* The tone (clip.h) coded by the MPEG audio Layer II encoder (zandumpgaout) into a file: 48 kHz
   stereo, with the format type's defaults (an mpeg_type_code: MPEG_TYPE_DVD, MPEG_TYPE_MPEG1). */
#pragma once

#include "clip.h"
#include "file_stream.h"
#include "mpgaout.h"
#include "support.h"

static inline int encode_tone_layer2(const char* path, int32_t type, int64_t samples) {
  mpeg_a_settings settings;
  mpegOutAudioDefaults(&settings, type);
  mpeg_audio_encoder* encoder = mpegOutAudioNew(example_lookup, &settings, 0, 0, 48000);
  if (!encoder) {
    fprintf(stderr, "the Layer II encoder refused its settings\n");
    return 1;
  }
  file_stream* out = file_stream_open(path);
  int failed = !out || mpegOutAudioInit(encoder, &out->bs) != 0;
  enum { kChunk = 4800 };  // a tenth of a second
  uint8_t pcm[kChunk * 4];
  for (int64_t at = 0; !failed && at < samples; at += kChunk) {
    const int count = samples - at < kChunk ? (int)(samples - at) : kChunk;
    clip_tone(pcm, 2, 48000, at, count);
    failed = mpegOutAudioPutBytes(encoder, pcm, (uint32_t)count * 4) != 0;
  }
  failed |= mpegOutAudioDone(encoder, failed) != 0;
  mpegOutAudioFree(encoder);
  if (out) failed |= file_stream_close(out);
  return failed;
}
