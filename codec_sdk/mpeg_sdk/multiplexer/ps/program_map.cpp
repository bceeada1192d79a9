// The program stream map: one entry per video and audio input with its stream type, stream id
// and descriptors, closed by the CRC-32 of MPEG-2 sections.
#include "program_map.h"

#include <cstring>

#include "stamp_fields.h"

namespace {

int32_t put_registration(uint8_t* out, const char* id) {
  out[0] = 0x05, out[1] = 4;
  std::memcpy(out + 2, id, 4);
  return 6;
}

}  // namespace

int32_t psi_video_descriptors(const mpeg_mux*, const mux_video_input* v, uint8_t* out) {
  if (!v->h264) return 0;
  const h264_parser& p = v->parser;
  const int32_t id = p.active_sps >= 0 && p.active_sps < H264_MAX_SPS ? p.active_sps : 0;
  const h264_sps& sps = p.sps[id];
  // AVC video descriptor: profile, the constraint and compatibility bits, level, no still
  // pictures and no 24-hour pictures.
  out[0] = 0x28, out[1] = 4;
  out[2] = static_cast<uint8_t>(sps.profile_idc);
  out[3] = static_cast<uint8_t>(sps.constraint_flags);
  out[4] = static_cast<uint8_t>(sps.level_idc);
  out[5] = 0x3F;
  return 6;
}

int32_t psi_audio_descriptors(const mpeg_mux*, const mux_audio_input* a, uint8_t* out) {
  switch (a->audio_type) {
    case 4:
      out[0] = 0x40, out[1] = 8;
      std::memcpy(out + 2, "DVDALPCM", 8);
      return 10;
    case 5: {
      const uint8_t* lang = a->in.settings.language;
      out[0] = 0x0A, out[1] = 4;
      if (lang[0]) std::memcpy(out + 2, lang, 3);
      else std::memcpy(out + 2, "eng", 3);
      out[5] = 0;
      return 6 + put_registration(out + 6, "AC-3");
    }
    case 6:
      out[0] = 0x2B, out[1] = 3;
      out[2] = static_cast<uint8_t>(a->aac_profile);
      out[3] = static_cast<uint8_t>(a->aac_channel_config);
      out[4] = 0;
      return 5;
    case 7:
      out[0] = 0x1C, out[1] = 1;
      out[2] = static_cast<uint8_t>(a->aac_profile);
      return 3;
    case 10: return put_registration(out, "BSSD");
    default: return 0;
  }
}

uint8_t psm_audio_stream_type(const mux_audio_input* a) {
  switch (a->audio_type) {
    case 4:
    case 7:
    case 10: return 0x06;
    case 5: return 0x81;
    case 6: return 0x0F;
    default: return 0x03;
  }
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
    const uint8_t type = v->h264 ? 0x1B : v->mpeg2 ? 0x02 : 0x01;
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
