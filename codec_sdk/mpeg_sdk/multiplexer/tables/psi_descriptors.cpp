/*
 * Encodes the descriptors that tell a receiver what each elementary stream and the whole program
 * contain, writing tag, length and payload bytes straight into the caller's buffer. Small helpers
 * write one descriptor each and return its size; the psi_ functions choose helpers by mux type and
 * codec and add up the sizes to place the next descriptor. The buffer must already have room for
 * the maximum stated in the header, because no space check is made on the way. No state is kept
 * between calls, so the result depends only on the multiplexer and the analysed input.
 */
#include "psi_descriptors.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

int32_t type_of(const mpeg_mux* m) { return m->shared.settings.programStreamType; }

int32_t put_registration(uint8_t* out, const char* id) {
  out[0] = 0x05, out[1] = 4;
  std::memcpy(out + 2, id, 4);
  return 6;
}

void put_language(uint8_t* out, const mux_input& in) {
  // An empty language setting falls back to "eng". Exactly three bytes are copied and no
  // terminator is written, as the descriptor field has a fixed width.
  if (in.settings.language[0]) std::memcpy(out, in.settings.language, 3);
  else std::memcpy(out, "eng", 3);
}

int32_t put_language_descriptor(uint8_t* out, const mux_input& in) {
  out[0] = 0x0A, out[1] = 4;
  put_language(out + 2, in);
  out[5] = 0;
  return 6;
}

// video_stream_descriptor: frame rate and the MPEG-1 flags, or for MPEG-2 the profile, level and
// chroma format.
int32_t put_video_stream_descriptor(uint8_t* out, const mux_video_input* v) {
  // The frame rate code sits in bits 3 to 6: code 4 gives 0x20, so MPEG-2 writes 0x22 and
  // constrained MPEG-1 writes 0x26. Bit 0x04 marks MPEG-1 only; when it is clear, a reader expects
  // the two further bytes written below, hence length 3 instead of 1.
  const uint8_t rate = static_cast<uint8_t>((v->frame_rate_code & 0x0F) << 3);
  out[0] = 0x02;
  if (!v->mpeg2) {
    out[1] = 1;
    out[2] = static_cast<uint8_t>(rate | 0x04 | (v->constrained_parameters ? 0x02 : 0));
    return 3;
  }
  out[1] = 3;
  out[2] = static_cast<uint8_t>(rate | 0x02);
  out[3] = static_cast<uint8_t>(v->profile_and_level);
  // The chroma format goes into the top two bits above reserved ones: 4:2:0, code 1, gives 0x5F.
  out[4] = static_cast<uint8_t>(((v->chroma_format & 3) << 6) | 0x1F);
  return 5;
}

// AVC video descriptor (tag 0x28 of ISO/IEC 13818-1): profile, constraint and compatibility
// bits, level; no still pictures, no 24-hour pictures, reserved bits set.
int32_t put_avc_descriptor(uint8_t* out, const mux_video_input* v) {
  const h264_parser& p = v->parser;
  // With no active parameter set, or an index outside the array, entry 0 is used, so the array
  // access stays in range.
  const int32_t id = p.active_sps >= 0 && p.active_sps < H264_MAX_SPS ? p.active_sps : 0;
  const h264_sps& sps = p.sps[id];
  out[0] = 0x28, out[1] = 4;
  out[2] = static_cast<uint8_t>(sps.profile_idc);
  out[3] = static_cast<uint8_t>(sps.constraint_flags);
  out[4] = static_cast<uint8_t>(sps.level_idc);
  out[5] = 0x3F;
  return 6;
}

// The HDMV video registration: coding type, video format and frame rate, aspect ratio.
int32_t put_hdmv_video(uint8_t* out, const mux_video_input* v) {
  int32_t format = 0;
  const bool progressive = v->progressive_sequence != 0;
  // 1088 is the coded height of 1080-line video, rounded up to whole macroblocks, so both share a
  // format. Interlaced 1080 at frame rate code 4 gives 0x44 in byte 8; an unlisted height leaves
  // format 0.
  switch (v->vertical_size) {
    case 480: format = progressive ? 3 : 1; break;
    case 576: format = 2; break;
    case 720: format = 5; break;
    case 1080:
    case 1088: format = progressive ? 6 : 4; break;
    default: break;
  }
  out[0] = 0x05, out[1] = 8;
  std::memcpy(out + 2, "HDMV", 4);
  out[6] = 0xFF, out[7] = 0x1B;
  out[8] = static_cast<uint8_t>((format << 4) | (v->frame_rate_code & 0x0F));
  out[9] = (v->aspect_ratio == 2 || v->aspect_ratio == 3) ? 0x2F : 0x3F;
  return 10;
}

// The ATSC AC-3 audio descriptor: sample rate and bsid, bit-rate code, bsmod, channel mode and
// the full-service flag.
int32_t put_atsc_ac3(uint8_t* out, const mux_audio_input* a) {
  const psi_ac3_params p = psi_ac3_parameters(a);
  // bsmod 0 and 1 are complete main services. bsmod 7 means karaoke, also a full service, only
  // when there is more than one front channel; with acmod 1 it is a voice-over.
  const int32_t full = (p.bsmod < 2 || (p.bsmod == 7 && p.acmod > 1)) ? 1 : 0;
  out[0] = 0x81, out[1] = 3;
  // For example, 48 kHz (fscod 0), bsid 8, rate code 14, bsmod 0 and acmod 7 produce the three
  // bytes 0x08, 0x38, 0x0F.
  out[2] = static_cast<uint8_t>(((p.fscod << 5) & 0x7F) | (p.bsid & 0x1F));
  out[3] = static_cast<uint8_t>(p.rate_code << 2);
  out[4] = static_cast<uint8_t>((p.bsmod << 5) | ((p.acmod << 1) & 0x1F) | full);
  return 5;
}

// The HDMV LPCM registration: channel layout, sampling code and sample size.
int32_t put_hdmv_lpcm(uint8_t* out, const mux_audio_input* a) {
  // Any channel count other than 1 or 2 takes layout 6, and any rate other than 96 or 192 kHz
  // takes sampling code 1. Stereo at 48 kHz therefore gives 0x31 in byte 8.
  const int32_t presentation = a->channels == 1 ? 1 : a->channels == 2 ? 3 : 6;
  const int32_t sampling = a->sample_rate == 96000 ? 4 : a->sample_rate == 192000 ? 5 : 1;
  // The sample size code comes from bits 3 and 4 of the kept header's sixth byte; it ends up in
  // the top two bits of the last byte, as 01, 10 or 11.
  const int32_t quant = (a->header_copy[5] >> 3) & 3;
  out[0] = 0x05, out[1] = 8;
  std::memcpy(out + 2, "HDMV", 4);
  out[6] = 0xFF, out[7] = 0x80;
  out[8] = static_cast<uint8_t>((presentation << 4) | sampling);
  out[9] = quant == 0 ? 0x7F : quant == 1 ? 0xBF : 0xFF;
  return 10;
}

}  // namespace

psi_ac3_params psi_ac3_parameters(const mux_audio_input* a) {
  psi_ac3_params p{};
  const uint8_t* c = a->header_copy;
  // The sync word is accepted in either byte order. If it is not at the start, the frame is taken
  // to begin 16 bytes in, so the header copy must hold at least 24 bytes.
  const int32_t at = (c[0] == 0x0B && c[1] == 0x77) || (c[0] == 0x77 && c[1] == 0x0B) ? 0 : 16;
  uint8_t h[8];
  std::memcpy(h, c + at, 8);
  // Swapped input is put back in order pair by pair first, since the shifts below assume
  // big-endian field positions.
  if (a->byte_swapped)
    for (int32_t i = 0; i < 8; i += 2) std::swap(h[i], h[i + 1]);
  p.bsid = h[5] >> 3;
  p.fscod = h[4] >> 6;
  // bsid decides how the remaining bits are laid out. In plain AC-3 two neighbouring frame size
  // codes share one bit rate, so the low bit is dropped: code 28 gives rate code 14. For enhanced
  // AC-3, rate_code and bsmod keep the zeros set at the top.
  if (p.bsid < 11) {
    p.rate_code = (h[4] & 0x3F) >> 1;
    p.bsmod = h[5] & 7;
    p.acmod = h[6] >> 5;
  } else {
    // Enhanced AC-3: the channel mode sits beside the sample rate; no bit-rate code.
    p.acmod = (h[4] >> 1) & 7;
  }
  return p;
}

uint8_t psi_video_stream_type(const mux_video_input* v) { return v->h264 ? 0x1B : v->mpeg2 ? 0x02 : 0x01; }

// Stream type 0x06 only says private data, so under DVB it is the 0x6A or 0x7A descriptor from
// psi_audio_descriptors that identifies the AC-3 stream.
uint8_t psi_audio_stream_type(const mpeg_mux* m, const mux_audio_input* a) {
  switch (a->audio_type) {
    case 5: return type_of(m) == MPGMUX_TYPE_DVB ? 0x06 : 0x81;
    case 7:
    case 10: return 0x06;
    case 6: return 0x0F;
    case 13: return 0x80;
    default: return 0x03;
  }
}

int32_t psi_video_descriptors(const mpeg_mux* m, const mux_video_input* v, uint8_t* out) {
  const int32_t type = type_of(m);
  // A program stream describes H.264 video only; other video yields zero bytes, which is a valid
  // result and not an error.
  if (!m->shared.transport) return v->h264 ? put_avc_descriptor(out, v) : 0;
  switch (type) {
    case MPGMUX_TYPE_DVHS:
    case MPGMUX_TYPE_HDV_HD1:
    case MPGMUX_TYPE_HDV_HD2: {
      int32_t n = put_video_stream_descriptor(out, v);
      // The component tag is 0x00 for video and 0x10 for audio, which keeps the two
      // distinguishable within the program.
      out[n] = 0x52, out[n + 1] = 1, out[n + 2] = 0x00;
      return n + 3;
    }
    case MPGMUX_TYPE_ATSC:
    case MPGMUX_TYPE_ATSCHI: {
      int32_t n = put_video_stream_descriptor(out, v);
      out[n] = 0x06, out[n + 1] = 1, out[n + 2] = 0x02;
      return n + 3;
    }
    case MPGMUX_TYPE_AVCHD: return v->h264 ? put_hdmv_video(out, v) : 0;
    default: return v->h264 ? put_avc_descriptor(out, v) : 0;
  }
}

int32_t psi_audio_descriptors(const mpeg_mux* m, const mux_audio_input* a, uint8_t* out) {
  const int32_t type = type_of(m);
  const bool ac3 = a->audio_type == 5;
  int32_t n = 0;
  // Types that return inside this switch never reach the generic codec switch below. DVB audio
  // other than AC-3 thus gets just the language descriptor, while unlisted types and all program
  // streams fall through to the generic form.
  if (m->shared.transport) switch (type) {
      case MPGMUX_TYPE_DVB:
        if (ac3) {
          // A bsid from 11 to 16 selects the enhanced AC-3 tag, any other value the plain one. The
          // single payload byte 0 announces that no optional fields follow.
          out[0] = a->bsid >= 11 && a->bsid <= 16 ? 0x7A : 0x6A;
          out[1] = 1, out[2] = 0;
          n = 3;
        }
        return n + put_language_descriptor(out + n, a->in);
      case MPGMUX_TYPE_DVHS:
      case MPGMUX_TYPE_HDV_HD1:
      case MPGMUX_TYPE_HDV_HD2:
        out[0] = 0x52, out[1] = 1, out[2] = 0x10;
        return 3;
      case MPGMUX_TYPE_ATSC:
      case MPGMUX_TYPE_ATSCHI:
      case MPGMUX_TYPE_CABLELABS:
        if (ac3) {
          n = put_language_descriptor(out, a->in);
          n += put_registration(out + n, "AC-3");
          n += put_atsc_ac3(out + n, a);
        }
        // CableLabs goes without the alignment descriptor. The longest result here is AC-3 for
        // ATSC: 6 + 6 + 5 + 3 = 20 bytes.
        if (type != MPGMUX_TYPE_CABLELABS) {
          out[n] = 0x06, out[n + 1] = 1, out[n + 2] = 0x01;
          n += 3;
        }
        return n;
      case MPGMUX_TYPE_AVCHD:
        if (ac3) {
          n = put_registration(out, "AC-3");
          return n + put_atsc_ac3(out + n, a);
        }
        return a->audio_type == 13 ? put_hdmv_lpcm(out, a) : 0;
      default: break;
    }
  switch (a->audio_type) {
    case 4:
      out[0] = 0x40, out[1] = 8;
      std::memcpy(out + 2, "DVDALPCM", 8);
      return 10;
    case 5:
      n = put_language_descriptor(out, a->in);
      return n + put_registration(out + n, "AC-3");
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

int32_t psi_program_descriptors(uint8_t* out, const mpeg_mux* m) {
  const int32_t type = type_of(m);
  // Without a video input the code is 0, which matches none of the frame rate tests below.
  const int32_t frc = m->video_count ? m->video[0]->frame_rate_code : 0;
  // The rate field has 22 bits; the two bits above it are reserved and set by the 0xC0. A mux_rate
  // of 62500 (0xF424) is written as C0 F4 24.
  const int32_t rate = m->plan.mux_rate & 0x3FFFFF;
  auto max_bitrate = [&](uint8_t* p) {
    p[0] = 0x0E, p[1] = 3;
    p[2] = static_cast<uint8_t>(0xC0 | (rate >> 16)), p[3] = static_cast<uint8_t>(rate >> 8), p[4] = static_cast<uint8_t>(rate);
    return 5;
  };
  static const uint8_t kSmoothing[6] = {0x88, 0x04, 0x0F, 0xFF, 0xFC, 0xFC};
  int32_t n = 0;
  switch (type) {
    case MPGMUX_TYPE_MMV:
      out[0] = 0x05, out[1] = 5;
      std::memcpy(out + 2, "TSMV", 4);
      out[6] = frc == 3 ? 0x88 : 0x08;
      return 7;
    case MPGMUX_TYPE_DVHS:
    case MPGMUX_TYPE_HDV_HD1: {
      const uint8_t d[12] = {0x05, 0x0A, 'M', 'T', 'R', 'M', static_cast<uint8_t>(type == MPGMUX_TYPE_DVHS ? 0xFF : 0x09),
                             0x10, 0xFF, 0xFF, 0xFF, 0xFF};
      std::memcpy(out, d, sizeof d);
      n = 12;
      n += max_bitrate(out + n);
      std::memcpy(out + n, kSmoothing, 6);
      return n + 6;
    }
    case MPGMUX_TYPE_HDV_HD2: {
      // Frame rate codes 3 and 6 are 25 and 50 frames per second; they set the top bit of this
      // byte. This is the longest case: 13 + 5 + 6 = 24 bytes.
      const uint8_t d[13] = {0x05, 0x0B, 'T', 'S', 'H', 'V', 0xFF, 0x10, static_cast<uint8_t>(frc == 3 || frc == 6 ? 0x80 : 0x00),
                             0xFF, 0xFF, 0xFF, 0xFF};
      std::memcpy(out, d, sizeof d);
      n = 13;
      n += max_bitrate(out + n);
      std::memcpy(out + n, kSmoothing, 6);
      return n + 6;
    }
    case MPGMUX_TYPE_ATSC:
    case MPGMUX_TYPE_ATSCHI: {
      n = put_registration(out, "GA94");
      const uint8_t d[8] = {0x10, 0x06, 0xC0, 0xAF, 0xC8, 0xC0, 0x02, 0x00};
      std::memcpy(out + n, d, sizeof d);
      return n + 8;
    }
    case MPGMUX_TYPE_AVCHD:
      n = put_registration(out, "HDMV");
      std::memcpy(out + n, kSmoothing, 6);
      return n + 6;
    default: return 0;
  }
}
