// The exports that pass auxinfo requests to the open file's decoders; the AC-3 decoder's
// output configuration is mirrored into the record.
#include <string.h>

#include "decoder_setup.h"

namespace {

int32_t forward(bufstream* b, uint32_t offs, uint32_t id, void* ptr, uint32_t size) {
  return b && b->auxinfo ? b->auxinfo(b, offs, id, ptr, size) : 1;
}

// Channels of the AC-3 coding modes 0 to 7.
constexpr uint32_t kAcmodChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

// The output layout a 445-byte AC-3 configuration block asks for.
void mirror_ac3_config(mpegInInfo* info, const uint8_t* block) {
  mpegin_reader_state* s = reader_state(info);
  const uint32_t channels = block[1] ? kAcmodChannels[info->ac3_acmod & 7] + (info->ac3_lfeon ? 1 : 0) : block[4];
  info->channels = channels;
  switch (block[0]) {
    case 0:
    case 1: info->bits_per_sample = 16; break;
    case 2: info->bits_per_sample = 32; break;
    case 3: info->bits_per_sample = 64; break;
    default: break;
  }
  info->stereo = channels > 1;
  info->bytes_per_sample_frame = channels * (info->bits_per_sample / 8);
  memcpy(s->ac3_config, block, sizeof s->ac3_config);
}

}  // namespace

extern "C" {

MPEGIN_EXPORT int32_t mpegInVideoAuxinfo(mpegInInfo* reader, uint32_t offs, uint32_t id, void* ptr, uint32_t size) {
  if (!reader || !reader->state) return 1;
  return forward(reader_state(reader)->video_decoder, offs, id, ptr, size);
}

MPEGIN_EXPORT int64_t mpegInAudioAuxinfo(mpegInInfo* reader, uint32_t offs, uint32_t id, void* ptr, uint32_t size) {
  if (!reader || !reader->state) return 1;
  const int32_t rc = forward(reader_state(reader)->audio_decoder, offs, id, ptr, size);
  if (rc == 0 && id == 0x10012 && size == 445 && ptr && reader->audio_kind == 5) {
    mirror_ac3_config(reader, static_cast<const uint8_t*>(ptr));
  }
  return rc;
}

MPEGIN_EXPORT int32_t mpegInSubpicAuxinfo(mpegInInfo* reader, uint32_t offs, uint32_t id, void* ptr, uint32_t size) {
  if (!reader || !reader->state) return 1;
  return forward(reader_state(reader)->subpicture_decoder, offs, id, ptr, size);
}

}  // extern "C"
