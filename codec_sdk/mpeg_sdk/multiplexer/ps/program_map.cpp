// The program stream map: one entry per video and audio input with its stream type, stream id
// and descriptors, closed by the CRC-32 of MPEG-2 sections.
#include "program_map.h"

#include <cstring>

#include "pack_writer.h"
#include "psi_descriptors.h"
#include "stamp_fields.h"

uint8_t psm_audio_stream_type(const mux_audio_input* a) {
  switch (a->audio_type) {
    case 4:
    case 10: return 0x06;
    case 5: return 0x81;
    case 6:
    case 7: return 0x0F;
    default: return 0x03;
  }
}

bool ps_declares_aac(const mpeg_mux* m) {
  if (m->shared.transport || mpeg1(m)) return false;
  for (int32_t k = 0; k < m->audio_count; ++k)
    if (m->audio[k]->audio_type == 6 || m->audio[k]->audio_type == 7) return true;
  return false;
}

int32_t ps_build_psm(const mpeg_mux* m, uint8_t* out, int32_t capacity) {
  // Each entry is 4 bytes and at most 32 of descriptors; the map's fixed part 12, its CRC 4.
  const int32_t most = 16 + 36 * (m->video_count + m->audio_count);
  if (capacity < most) return 0;
  int32_t at = 12;
  auto entry = [&](uint8_t stream_type, uint8_t id, int32_t (*describe)(const mpeg_mux*, const void*, uint8_t*),
                   const void* in) {
    out[at] = stream_type, out[at + 1] = id;
    const int32_t n = describe(m, in, out + at + 4);
    out[at + 2] = static_cast<uint8_t>(n >> 8), out[at + 3] = static_cast<uint8_t>(n);
    at += 4 + n;
  };
  for (int32_t k = 0; k < m->video_count; ++k) {
    const mux_video_input* v = m->video[k];
    const uint8_t type = psi_video_stream_type(v);
    entry(type, v->in.settings.stream_id,
          [](const mpeg_mux* mm, const void* in, uint8_t* o) {
            return psi_video_descriptors(mm, static_cast<const mux_video_input*>(in), o);
          },
          v);
  }
  for (int32_t k = 0; k < m->audio_count; ++k) {
    const mux_audio_input* a = m->audio[k];
    entry(psm_audio_stream_type(a), a->in.settings.stream_id,
          [](const mpeg_mux* mm, const void* in, uint8_t* o) {
            return psi_audio_descriptors(mm, static_cast<const mux_audio_input*>(in), o);
          },
          a);
  }
  const int32_t entries = at - 12;
  const int32_t length = at + 4 - 6;  // from behind the length field to the end of the CRC
  out[0] = 0, out[1] = 0, out[2] = 1, out[3] = 0xBC;
  out[4] = static_cast<uint8_t>(length >> 8), out[5] = static_cast<uint8_t>(length);
  out[6] = 0xE0;  // current map, version 0
  out[7] = 0xFF;
  out[8] = 0, out[9] = 0;  // no program descriptors
  out[10] = static_cast<uint8_t>(entries >> 8), out[11] = static_cast<uint8_t>(entries);
  const uint32_t crc = mpeg_crc32(out, static_cast<size_t>(at));
  out[at] = static_cast<uint8_t>(crc >> 24), out[at + 1] = static_cast<uint8_t>(crc >> 16);
  out[at + 2] = static_cast<uint8_t>(crc >> 8), out[at + 3] = static_cast<uint8_t>(crc);
  return at + 4;
}
