/*
 * Turns raw audio bytes into the audio fields of mpegInInfo and a probe result with the header's
 * offset, the frame size and the frame's duration. parse_audio_header hands the data to one parser
 * for each family; the MPEG and AC-3 parsers first search for a sync point, which counts only when
 * a second matching header follows it. The values a parser stores are also the reference for later
 * frames: mpeg_frame_header_match and ac3_frame_header_match compare each new header with them and
 * refresh the fields that may vary. A parse must therefore have succeeded before those two,
 * audio_frame_bytes or audio_totals are called.
 */
#include "audio_headers.h"

#include <string.h>

#include "spl/aac.h"
#include "spl/ac3.h"
#include "spl/aes.h"

namespace {

// Ticks per second of the 27 MHz clock that durations are counted in: 1152 samples at 48000 Hz
// last 648000 ticks.
constexpr int64_t kClock = 27000000;

// Puts the first byte in the top bits, so header fields can be masked in the order they stand in
// the stream.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// ADTS validity: layer 0, a known sampling index and a frame that holds its own header.
bool adts_valid(const uint8_t* p) {
  // Seven bytes are an ADTS header without its CRC. A smaller frame length would make
  // mpeg_audio_sync look for the next header inside this one.
  SPL_AAC::AACHdr h;
  return h.Parse(p, 7) && h.layer == 0 && h.aac_frame_length >= 7;
}

// MPEG audio header (MPEG-1 or lower sampling frequencies, Layers I-III) with a frame length.
bool mpeg_header(const uint8_t* p, SPL_AES::AESHdr* h) {
  // The twelfth sync bit is also the upper version bit, which MPEG 2.5 clears, so those streams
  // are turned away here.
  return (p[1] & 0xF0) == 0xF0 && h->Parse(p, 4) && h->version >= 2;
}

// The next header of the same stream follows at `next`: compared on the bits every frame of
// a stream shares.
bool confirms(const uint8_t* data, size_t size, size_t next, uint32_t header, uint32_t mask) {
  // A frame whose successor lies past the buffer counts as unconfirmed, so the last frame in the
  // data cannot serve as a sync point.
  if (next + 4 > size) return false;
  return (be32(data + next) & mask) == (header & mask);
}

// AC-3 or E-AC-3 header in big-endian order: its frame size in bytes, 0 when not valid.
uint32_t ac3_frame_bytes(const uint8_t* p) {
  if (p[0] != 0x0B || p[1] != 0x77) return 0;
  // The bit stream id sits in the same five bits of AC-3 and E-AC-3, so it can be read before the
  // syntax is known; above 10 the E-AC-3 layout applies.
  const uint32_t bsid = p[5] >> 3;
  if (bsid > 16) return 0;
  if (bsid > 10) {
    const uint32_t strmtyp = p[2] >> 6;
    const uint32_t frmsiz = (uint32_t(p[2] & 7) << 8) | p[3];
    // The field holds the frame's 16-bit words less one, so 383 means 768 bytes. Values 0 and 1
    // would give frames of 2 or 4 bytes, too short to hold the fields read here.
    if (strmtyp == 3 || frmsiz < 2) return 0;
    if ((p[4] >> 6) == 3 && ((p[4] >> 4) & 3) == 3) return 0;  // reduced rate code 3 is reserved
    return (frmsiz + 1) * 2;
  }
  // Callers must supply eight readable bytes, although the checks above look at no more than six.
  SPL_AC3::AC3Hdr h;
  return h.Parse(p, 8) ? h.frameSize : 0;
}

// Exchanges the bytes of each 16-bit word. The buffers must not overlap, since dst[i] is written
// before src[i] is read, and an odd last byte is not copied.
void swap_pairs(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i + 1 < n; i += 2) {
    dst[i] = src[i + 1];
    dst[i + 1] = src[i];
  }
}

// The WAVE format record of the PCM kinds: 20 bytes, little-endian.
void write_wave_record(mpegInInfo* info) {
  // Values are stored byte by byte, so the record is little-endian on any host. 16-bit stereo at
  // 48000 Hz gives 4 bytes a sample frame and 192000 bytes a second; bytes 16 to 19 stay zero.
  uint8_t* w = info->audio_header;
  memset(w, 0, 20);
  auto put16 = [](uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); };
  auto put32 = [](uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); };
  put16(w, 1);
  put16(w + 2, info->channels);
  put32(w + 4, info->sample_rate);
  put32(w + 8, info->sample_rate * info->bytes_per_sample_frame);
  put16(w + 12, info->bytes_per_sample_frame);
  put16(w + 14, info->bits_per_sample);
  info->audio_header_word = 20;
  info->audio_header_words[0] = 6;
}

// Packs the first private header bytes little-endian: 01 02 03 04 become 0x04030201 and 0x0201.
// Missing bytes read as zero, but the pointer itself must be valid, which both callers check
// first.
void private_words(mpegInInfo* info, const audio_probe_input& in) {
  uint8_t b[4] = {};
  memcpy(b, in.private_header, in.private_length < 4 ? in.private_length : 4);
  info->audio_header_words[1] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  info->audio_header_words[2] = uint32_t(b[0]) | uint32_t(b[1]) << 8;
}

// Rounds down to whole ticks: 1024 samples at 44100 Hz give 626938. With no sample rate the
// duration keeps the value parse_audio_header reset it to.
void finish_frame(mpegInInfo* info, audio_probe_result* out) {
  if (info->sample_rate)
    out->frame_duration = kClock * int64_t(info->samples_per_audio_frame) / int64_t(info->sample_rate);
}

// Returns null on success, else the message. Fields are stored as they are read, so after a
// failure the record may be partly rewritten.
const char* parse_mpeg(mpegInInfo* info, const audio_probe_input& in, audio_probe_result* out) {
  size_t at = 0;
  // With skip_sync the header is taken at byte 0, and no following header is asked to confirm it.
  if (!in.skip_sync) {
    const int64_t found = mpeg_audio_sync(in.data, in.size, 0);
    if (found < 0) return "Could not find an audio header";
    at = size_t(found);
  }
  if (at + 4 > in.size) return "Could not find an audio header";
  const uint8_t* p = in.data + at;
  out->header_offset = at;
  const uint32_t layer_code = (p[1] >> 1) & 3;
  info->mpeg_audio_id = (p[1] >> 3) & 1;
  // The raw two-bit code is kept beside the layer number because mpeg_frame_header_match compares
  // it directly. Code 0 means ADTS, whose fields differ from here on.
  info->mpeg_layer_code = layer_code;
  info->protection_bit = p[1] & 1;
  if (layer_code == 0) {
    SPL_AAC::AACHdr h;
    if (at + 7 > in.size || !h.Parse(p, 7)) return "Invalid AAC frequency";
    info->adts_profile = h.profile;
    info->sampling_frequency_index = h.sampling_frequency_index;
    info->private_bit = h.private_bit;
    info->adts_channel_configuration = h.channel_configuration;
    info->original = h.original_copy;
    info->copyright = h.copyright_identification_bit;
    info->adts_frame_length = h.aac_frame_length;
    info->adts_buffer_fullness = h.adts_buffer_fullness;
    info->adts_raw_data_blocks = h.number_of_raw_data_blocks_in_frame;
    memcpy(info->audio_header, p, 7);
    info->audio_header_word = 7;
    info->channels = h.channel_configuration;
    info->bytes_per_sample_frame = 2 * info->channels;
    info->bits_per_sample = 16;
    info->mpeg_layer = 0;
    // An ADTS header carries no bit rate, so the frame size below comes from its length field
    // instead.
    info->audio_bit_rate = 0;
    info->stereo = info->channels > 1;
    // The ID bit is set for MPEG-2 AAC and clear for MPEG-4 AAC.
    info->audio_kind = info->mpeg_audio_id ? 6 : 7;
    info->sample_rate = h.samplingRate;
    info->samples_per_audio_frame = 1024;
    info->pcm_frame_bytes = h.aac_frame_length;
    out->exact_frame_bytes = h.aac_frame_length;
    finish_frame(info, out);
    return nullptr;
  }
  memcpy(info->audio_header, p, 4);
  info->audio_header_word = 4;
  info->bit_rate_index = p[2] >> 4;
  info->sampling_frequency_index = (p[2] >> 2) & 3;
  // Index 0 is free format: the header does not state the rate, so no frame size can be derived
  // from it.
  if (info->bit_rate_index == 0) return "Cannot handle free-form MPEG bitrate";
  if (info->sampling_frequency_index == 3) return "Invalid MPEG frequency";
  SPL_AES::AESHdr h;
  if (!mpeg_header(p, &h)) return "Could not find an audio header";
  info->padding_bit = h.padding;
  info->private_bit = (p[2] >> 0) & 1;
  info->audio_mode = h.mode;
  info->mode_extension = h.modeExtension;
  info->copyright = h.copyright;
  info->original = h.original;
  info->emphasis = h.emphasis;
  info->bits_per_sample = 16;
  info->stereo = h.mode < 3;
  info->channels = info->stereo ? 2 : 1;
  info->bytes_per_sample_frame = 2 * info->channels;
  info->sample_rate = h.samplingRate;
  // The codes run backwards: 3 is Layer I, 2 is Layer II and 1 is Layer III. The resulting number
  // also serves as the audio kind.
  info->mpeg_layer = 4 - layer_code;
  info->audio_kind = info->mpeg_layer;
  const uint32_t kbps = h.bitRate / 1000;
  info->audio_bit_rate = kbps;
  // Layer III at the lower sampling frequencies carries 576 samples a frame.
  const uint32_t samples = info->mpeg_layer == 1 ? 384 : (info->mpeg_layer == 3 && !info->mpeg_audio_id) ? 576 : 1152;
  info->samples_per_audio_frame = samples;
  info->pcm_frame_bytes = info->mpeg_layer == 1 ? uint32_t(uint64_t(kbps) * 12000 / h.samplingRate * 4)
                                                : uint32_t(uint64_t(kbps) * 144000 * samples / 1152 / h.samplingRate);
  // Keeps the fraction that the whole-byte figure drops: about 626.94 for Layer II at 192 kbit/s
  // and 44100 Hz.
  out->exact_frame_bytes = double(kbps) / 8.0 * samples / (h.samplingRate / 1000.0);
  finish_frame(info, out);
  return nullptr;
}

// Takes everything from the private header and does not look at the payload. Only 16-bit mono or
// stereo at 48 or 96 kHz gets through.
const char* parse_lpcm(mpegInInfo* info, const audio_probe_input& in, audio_probe_result* out) {
  // Frame count, first access unit pointer, then the three bytes this parser reads.
  if (!in.private_header || in.private_length < 6) return "Could not find an audio header";
  const uint8_t* h = in.private_header + 3;
  info->lpcm_emphasis = h[0] >> 7;
  info->lpcm_mute = (h[0] >> 6) & 1;
  info->lpcm_quantization = h[1] >> 6;
  info->lpcm_frequency = (h[1] >> 4) & 3;
  info->lpcm_channel_code = h[1] & 7;
  info->lpcm_dynamic_range = h[2];
  if (info->lpcm_quantization != 0) return "Unsupported PCM quantization";
  if (info->lpcm_frequency > 1) return "Invalid PCM frequency";
  if (info->lpcm_channel_code > 1) return "Unsupported number of PCM channels";
  info->channels = info->lpcm_channel_code + 1;
  info->stereo = info->channels > 1;
  info->sample_rate = info->lpcm_frequency ? 96000 : 48000;
  info->bits_per_sample = 16;
  info->bytes_per_sample_frame = 2 * info->channels;
  // kbit/s: 768 a channel at 48 kHz, 1536 at 96 kHz.
  info->audio_bit_rate = (info->lpcm_frequency ? 1536 : 768) * info->channels;
  // Both counts last 1/600 of a second, or 45000 ticks, so the frame duration does not depend on
  // the rate. Stereo at 48 kHz makes 80 * 4 = 320 bytes.
  info->samples_per_audio_frame = info->lpcm_frequency ? 160 : 80;
  info->pcm_frame_bytes = info->samples_per_audio_frame * info->bytes_per_sample_frame;
  info->audio_kind = 4;
  write_wave_record(info);
  private_words(info, in);
  out->packed_bytes = info->bytes_per_sample_frame;
  out->exact_frame_bytes = info->pcm_frame_bytes;
  finish_frame(info, out);
  return nullptr;
}

// Each case sets two sizes that must not be confused: `frame` is one sample of every channel with
// 20-bit samples widened to three bytes, while `packed` is the unit in which the payload is
// counted. The flavour number becomes the audio kind.
const char* parse_pcm_family(mpegInInfo* info, const audio_probe_input& in, audio_probe_result* out) {
  const uint8_t* h = in.private_header;
  const bool needs_header = in.pcm_flavour == 10 || in.pcm_flavour == 11 || in.pcm_flavour == 13;
  if (needs_header && (!h || in.private_length < 4)) return "Could not find an audio header";
  uint32_t bits = 0, channels = 0, rate = 48000, frame = 0, packed = 0;
  switch (in.pcm_flavour) {
    case 10: {  // AES3 in PES: size, channel count, channel id, sample width, alignment
      // Codes 0, 1 and 2 mean 16, 20 and 24 bits.
      const uint32_t code = (h[3] >> 4) & 3;
      if (code == 3) return "Unsupported AES3 quantization";
      bits = 16 + 4 * code;
      channels = 2 * ((h[2] >> 6) + 1);
      frame = bits == 20 ? 3 * channels : bits * channels / 8;
      // Each channel pair takes 5, 6 or 7 bytes, because every sample carries four extra bits: 2 *
      // (16 + 4) bits are 5 bytes. 16-bit stereo thus has a packed size of 5 and a frame size of
      // 4.
      packed = (channels / 2) * (5 + code);
      break;
    }
    case 11: {
      bits = 24;
      // Counts the set bits of the channel mask, clearing the lowest one each turn: 0x03 gives two
      // channels. The packed size stays 32 however many are set.
      for (uint32_t m = h[2]; m; m &= m - 1) ++channels;
      frame = 3 * channels;
      packed = 32;
      break;
    }
    case 12: {
      if (in.stream_bits != 16 && in.stream_bits != 24) return "Unsupported AES3 quantization";
      bits = in.stream_bits;
      channels = in.stream_channels;
      rate = in.stream_rate;
      // Here the packed size covers one channel's sample, unlike the other cases, which is why the
      // exact frame size is multiplied by the channel count at the end.
      packed = bits / 8;
      frame = packed * channels;
      break;
    }
    case 13: {
      // A zero marks an assignment code that the channel check below rejects.
      static const uint8_t kAssignment[16] = {0, 2, 0, 2, 4, 4, 4, 4, 6, 6, 8, 8, 0, 0, 0, 0};
      const uint32_t width = h[3] >> 6;
      if (width == 0) return "Unsupported HDMV LPCM quantization";
      channels = kAssignment[h[2] >> 4];
      if (channels == 0) return "Unsupported HDMV LPCM number of channels";
      const uint32_t r = h[2] & 15;
      if (r == 1) rate = 48000;
      else if (r == 4) rate = 96000;
      else if (r == 5) rate = 192000;
      else return "Unsupported HDMV LPCM sampling rate";
      // Widths 1, 2 and 3 mean 16, 20 and 24 bits; width 0 was refused above, so 12 bits cannot
      // come out.
      bits = 12 + 4 * width;
      frame = bits == 20 ? 3 * channels : bits * channels / 8;
      packed = frame;
      break;
    }
    case 14: {
      if (in.stream_bits != 16 && in.stream_bits != 20 && in.stream_bits != 24) return "Unsupported TWOS quantization";
      bits = in.stream_bits;
      channels = in.stream_channels;
      rate = in.stream_rate;
      frame = bits == 20 ? 3 * channels : bits * channels / 8;
      packed = frame;
      break;
    }
    default:
      return "Unsupported AES3 type";
  }
  // The packed size is a divisor below, and a kind 14 stream described with no channels would make
  // it zero.
  if (packed == 0 || rate == 0) return "Unsupported AES3 type";
  info->bits_per_sample = bits;
  info->channels = channels;
  info->sample_rate = rate;
  info->bytes_per_sample_frame = frame;
  // AES3 and HDMV headers start with their packet's payload size; the demultiplexer's figure
  // may be only the first piece of a packet split over transport packets.
  const uint32_t named = (in.pcm_flavour == 10 || in.pcm_flavour == 13) ? uint32_t(h[0]) << 8 | h[1] : 0;
  // A named size of zero falls back on the demultiplexer's figure. A named payload of 960 bytes of
  // 16-bit stereo, packed size 4, holds 240 samples; an incomplete sample frame at the end is
  // dropped.
  info->samples_per_audio_frame = (named ? named : in.payload_size) / packed;
  info->stereo = channels != 0;
  info->audio_bit_rate = frame * 384;
  info->pcm_frame_bytes = frame * info->samples_per_audio_frame;
  info->audio_kind = in.pcm_flavour;
  write_wave_record(info);
  // Kinds 12 and 14 may come without a private header, and then these words keep their earlier
  // values.
  if (h) private_words(info, in);
  out->packed_bytes = packed;
  // A unit's input bytes: packed sample frames (an AES3 element behind its 4-byte header; one
  // channel's unit per channel for kind 12), which the counts divide the payload by.
  const double unit = double(packed) * info->samples_per_audio_frame;
  out->exact_frame_bytes = in.pcm_flavour == 11 ? unit + 4 : in.pcm_flavour == 12 ? unit * channels : unit;
  finish_frame(info, out);
  return nullptr;
}

const char* parse_ac3(mpegInInfo* info, const audio_probe_input& in, audio_probe_result* out) {
  size_t at = 0;
  // Set by the search alone, so with skip_sync the data is read in normal byte order.
  int swapped = 0;
  if (!in.skip_sync) {
    const int64_t found = ac3_sync(in.data, in.size, 0, &swapped);
    if (found < 0) return "Invalid AC3 header";
    at = size_t(found);
  }
  if (at + 2 + 84 > in.size) return "Invalid AC3 header";
  out->header_offset = at;
  uint8_t* b = info->audio_header;
  // The stored header is in normal order either way, so the parsing below needs one version. The
  // flag kept next tells ac3_frame_header_match to swap later headers too.
  if (swapped) swap_pairs(b, in.data + at, 84);
  else memcpy(b, in.data + at, 84);
  info->audio_header_word = 84;
  info->ac3_byte_swapped = uint32_t(swapped);
  const uint32_t bsid = b[5] >> 3;
  info->ac3_bsid = bsid;
  if (bsid > 10 && bsid <= 16) {
    // E-AC-3: stream type, sub-stream, frame size, rate codes, then the bit stream mode fields.
    info->eac3_strmtyp = b[2] >> 6;
    info->eac3_substreamid = (b[2] >> 3) & 7;
    info->eac3_frmsiz = (uint32_t(b[2] & 7) << 8) | b[3];
    info->ac3_fscod = b[4] >> 6;
    info->eac3_fscod2 = (b[4] >> 4) & 3;
    info->ac3_acmod = (b[4] >> 1) & 7;
    info->ac3_lfeon = b[4] & 1;
    // The five bits straddle two bytes: three at the end of byte 5 and two at the start of byte 6.
    info->ac3_dialnorm = (b[5] & 7) << 2 | b[6] >> 6;
    static const uint32_t kRates[3] = {48000, 44100, 32000};
    static const uint32_t kReduced[3] = {24000, 22050, 16000};
    // Code 3 selects the reduced rates through the second code. Refusing 3 in both keeps the index
    // within the three-entry tables.
    if (info->ac3_fscod == 3 && info->eac3_fscod2 == 3) return "Invalid AC3 frequency";
    info->sample_rate = info->ac3_fscod == 3 ? kReduced[info->eac3_fscod2] : kRates[info->ac3_fscod];
    info->pcm_frame_bytes = (info->eac3_frmsiz + 1) * 2;
    // Bytes a second over 125 give kbit/s: 768 bytes at 48000 Hz are 24000 bytes a second, hence
    // 192.
    info->audio_bit_rate = uint32_t(uint64_t(info->sample_rate) * info->pcm_frame_bytes / 1536 / 125);
  } else {
    SPL_AC3::AC3Hdr h;
    if ((b[4] >> 6) == 3) return "Invalid AC3 frequency";
    if (!h.Parse(b, 84)) return "Invalid AC3 header";
    info->ac3_crc1 = h.crc1;
    info->ac3_fscod = h.fscod;
    info->ac3_frmsizecod = h.frmsizecod;
    info->ac3_bsmod = h.bsmod;
    info->ac3_acmod = h.acmod;
    info->ac3_cmixlev = h.cmixlev;
    info->ac3_surmixlev = h.surmixlev;
    info->ac3_dsurmod = h.dsurmod;
    info->ac3_lfeon = h.lfeon;
    info->ac3_dialnorm = h.dialnorm;
    info->ac3_compre = h.compre;
    info->ac3_compr = h.compr;
    info->ac3_langcode = h.langcode;
    info->ac3_langcod = h.langcod;
    info->sample_rate = h.samplingRate;
    info->pcm_frame_bytes = h.frameSize;
    info->audio_bit_rate = h.bitRate / 1000;
  }
  static const uint8_t kAcmodChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
  info->bits_per_sample = 16;
  // One front channel with a low-frequency channel also counts as stereo; plain mono alone does
  // not.
  info->stereo = info->ac3_acmod != 1 || info->ac3_lfeon;
  // With decoder_channels set, the count is reduced to two or one; otherwise it is that of the
  // coded stream. Mode 7 with the low-frequency channel gives 2 in the first case and 6 in the
  // second.
  info->channels = in.decoder_channels ? (info->stereo ? 2 : 1) : kAcmodChannels[info->ac3_acmod] + info->ac3_lfeon;
  info->samples_per_audio_frame = 1536;
  info->bytes_per_sample_frame = 2 * info->channels;
  info->audio_kind = 5;
  // A mean size with its fraction, where pcm_frame_bytes holds this one frame's size: 192 kbit/s
  // at 44100 Hz averages about 835.9 bytes, a figure whole frames can only alternate around.
  out->exact_frame_bytes = 1536.0 / info->sample_rate * (info->audio_bit_rate * 125.0);
  finish_frame(info, out);
  return nullptr;
}

}  // namespace

// Returns the offset of the first confirmed header at or after `from`, or -1. The data must reach
// four bytes past a frame's end for that frame to be accepted.
int64_t mpeg_audio_sync(const uint8_t* data, size_t size, size_t from) {
  for (size_t i = from; i + 4 <= size; ++i) {
    if (data[i] != 0xFF || (data[i + 1] & 0xF0) != 0xF0) continue;
    const uint32_t header = be32(data + i);
    if (((data[i + 1] >> 1) & 3) == 0) {
      if (i + 7 > size || !adts_valid(data + i)) continue;
      // The 13-bit length is spread over three bytes as 2, 8 and 3 bits; a fourth byte of 0x20
      // alone contributes 256.
      const uint32_t length = (uint32_t(data[i + 3] & 3) << 11) | uint32_t(data[i + 4]) << 3 | data[i + 5] >> 5;
      // ID, layer, protection, profile and sampling index must repeat.
      if (confirms(data, size, i + length, header, 0xFFFFFC00u)) return int64_t(i);
      continue;
    }
    SPL_AES::AESHdr h;
    if (!mpeg_header(data + i, &h)) continue;
    // Sync, ID, layer and sampling frequency must repeat.
    if (confirms(data, size, i + h.frameLength, header, 0xFFFE0C00u)) return int64_t(i);
  }
  return -1;
}

// Finds the sync word in either byte order and returns its offset, or -1. `swapped` is written on
// success alone, so callers must give it a starting value.
int64_t ac3_sync(const uint8_t* data, size_t size, size_t from, int* swapped) {
  uint8_t a[8], b[8];
  for (size_t i = from; i + 8 <= size; ++i) {
    const bool normal = data[i] == 0x0B && data[i + 1] == 0x77;
    const bool swap = data[i] == 0x77 && data[i + 1] == 0x0B;
    if (!normal && !swap) continue;
    if (swap) swap_pairs(a, data + i, 8);
    else memcpy(a, data + i, 8);
    const uint32_t length = ac3_frame_bytes(a);
    // The next frame's first eight bytes must be present too. The search goes on when they are
    // not, since a later candidate may name a shorter frame.
    if (!length || i + length + 8 > size) continue;
    if (swap) swap_pairs(b, data + i + length, 8);
    else memcpy(b, data + i + length, 8);
    // The next frame starts with the sync word and carries the same bit stream id.
    if (ac3_frame_bytes(b) && (b[5] >> 3) == (a[5] >> 3)) {
      *swapped = swap ? 1 : 0;
      return int64_t(i);
    }
  }
  return -1;
}

// Returns null on success, else the message. The result is cleared first, so nothing of an earlier
// probe survives in it, while the record is not cleared.
const char* parse_audio_header(mpegInInfo* info, audio_family family, const audio_probe_input& in,
                               audio_probe_result* out) {
  *out = audio_probe_result{};
  switch (family) {
    case AUDIO_FAMILY_MPEG: return parse_mpeg(info, in, out);
    case AUDIO_FAMILY_LPCM: return parse_lpcm(info, in, out);
    case AUDIO_FAMILY_AC3: return parse_ac3(info, in, out);
    case AUDIO_FAMILY_PCM: return parse_pcm_family(info, in, out);
  }
  return "Could not find an audio header";
}

// Returns 0 when the big-endian header word belongs to the parsed stream, else 1. All comparisons
// come before the first store, so a foreign header leaves the record unchanged.
int mpeg_frame_header_match(mpegInInfo* info, uint32_t h, int fixed_bit_rate) {
  const uint32_t id = (h >> 19) & 1, layer = (h >> 17) & 3;
  if ((h >> 20) != 0xFFF) return 1;
  if (id != info->mpeg_audio_id || layer != info->mpeg_layer_code) return 1;
  if (layer == 0) {  // ADTS
    // Profile, sampling index and channel configuration must stay the same; the frame length may
    // vary and is not compared.
    if (((h >> 14) & 3) != info->adts_profile || ((h >> 10) & 15) != info->sampling_frequency_index ||
        ((h >> 6) & 7) != info->adts_channel_configuration)
      return 1;
    info->protection_bit = (h >> 16) & 1;
    info->private_bit = (h >> 9) & 1;
    info->original = (h >> 5) & 1;
    info->copyright = (h >> 3) & 1;
    return 0;
  }
  const uint32_t bri = (h >> 12) & 15, sfi = (h >> 10) & 3, mode = (h >> 6) & 3;
  if (bri == 15) return 1;
  // Streams of variable bit rate pass when `fixed_bit_rate` is zero, and the new index is then
  // stored below.
  if (fixed_bit_rate && bri != info->bit_rate_index) return 1;
  if (sfi != info->sampling_frequency_index) return 1;
  // Modes 0 to 2 all carry two channels, so a stream may switch among them; a change to or from 3
  // would alter the channel count.
  if ((mode == 3) != (info->audio_mode == 3)) return 1;  // mono only with mono
  info->audio_mode = mode;
  info->protection_bit = (h >> 16) & 1;
  info->padding_bit = (h >> 9) & 1;
  info->private_bit = (h >> 8) & 1;
  info->mode_extension = (h >> 4) & 3;
  info->copyright = (h >> 3) & 1;
  info->bit_rate_index = bri;
  info->original = (h >> 2) & 1;
  info->emphasis = h & 3;
  return 0;
}

// Returns 0 on a match and 1 otherwise. `frame_bytes` is written on a match alone.
int ac3_frame_header_match(mpegInInfo* info, uint32_t w0, uint32_t w1, uint32_t* frame_bytes) {
  // Big-endian words of the header's first eight bytes.
  uint8_t b[8];
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(w0 >> (24 - 8 * i)), b[4 + i] = uint8_t(w1 >> (24 - 8 * i));
  if (info->ac3_byte_swapped) {
    // The copy is needed because swap_pairs cannot work in place.
    uint8_t t[8];
    swap_pairs(t, b, 8);
    memcpy(b, t, 8);
  }
  const uint32_t bsid = b[5] >> 3;
  if (b[0] != 0x0B || b[1] != 0x77 || bsid != info->ac3_bsid) return 1;
  if (bsid > 10) {
    const uint32_t fscod = b[4] >> 6, fscod2 = (b[4] >> 4) & 3, acmod = (b[4] >> 1) & 7;
    // The second rate code is compared only under code 3; otherwise those two bits hold the number
    // of audio blocks, which may differ from frame to frame.
    if (fscod != info->ac3_fscod || (fscod == 3 && fscod2 != info->eac3_fscod2) || acmod != info->ac3_acmod) return 1;
    const uint32_t frmsiz = (uint32_t(b[2] & 7) << 8) | b[3];
    *frame_bytes = frmsiz * 2 + 2;
    return 0;
  }
  const uint32_t fscod = b[4] >> 6, frmsizecod = b[4] & 63;
  if (fscod != info->ac3_fscod) return 1;
  // The frame size code may change between frames, so the size is worked out anew; zero means the
  // header did not parse.
  const uint32_t bytes = ac3_frame_bytes(b);
  // The coding mode follows bsid and bsmod.
  const uint32_t acmod = b[6] >> 5;
  if (!bytes || acmod != info->ac3_acmod) return 1;
  info->ac3_frmsizecod = frmsizecod;
  info->ac3_bsmod = b[5] & 7;
  *frame_bytes = bytes;
  return 0;
}

// `count` is in samples for the AES3 family and in frames otherwise. The clamp at 9.2e18 stays
// just under the 64-bit limit, because converting a larger double to an integer is undefined.
void audio_totals(mpegInInfo* info, uint64_t count, int aes3_family, int64_t* frame_duration) {
  const uint32_t spf = info->samples_per_audio_frame;
  info->audio_sample_count = aes3_family ? count : count * spf;
  info->audio_start_time = 0;
  // Figures of damaged headers saturate instead of leaving the 64-bit range.
  auto ticks = [](double t) { return t >= 9.2e18 ? int64_t(9200000000000000000LL) : int64_t(t); };
  const double frame = info->sample_rate ? double(kClock) / info->sample_rate * spf : 0;
  *frame_duration = ticks(frame);
  // Samples short of a whole frame do not count towards the duration: 10000 samples at 240 a frame
  // are 41 frames. A frame of no samples gives zero frames instead of a division by zero.
  const uint64_t frames = aes3_family ? (spf ? count / spf : 0) : count;
  // Multiplies the unrounded frame time, so the fraction lost from one frame's ticks does not add
  // up over a long stream.
  info->audio_duration = ticks(double(frames) * frame);
}

// Returns the size of the frame whose first eight bytes are given as two big-endian words, or 0
// when they do not continue the parsed stream. A match also updates the record through the match
// functions.
uint32_t audio_frame_bytes(mpegInInfo* info, uint32_t w0, uint32_t w1) {
  if (info->audio_kind == 5) {
    uint32_t bytes = 0;
    return ac3_frame_header_match(info, w0, w1, &bytes) == 0 && bytes >= 8 ? bytes : 0;
  }
  if (mpeg_frame_header_match(info, w0, 0) != 0) return 0;
  if (info->mpeg_layer_code == 0) {  // ADTS: the frame length runs into the second word
    // The upper two bits of the length end the first word, and the lower eleven begin the second.
    const uint32_t length = (w0 & 3) << 11 | w1 >> 21;
    return length >= 7 ? length : 0;
  }
  // Rebuilds the header bytes from the word, since the parser reads them in stream order.
  const uint8_t b[4] = {uint8_t(w0 >> 24), uint8_t(w0 >> 16), uint8_t(w0 >> 8), uint8_t(w0)};
  SPL_AES::AESHdr h;
  return h.Parse(b, 4) && h.frameLength >= 4 ? h.frameLength : 0;
}
