// Packet layouts of the PCM encoder: sizes and cadence, the stream info block, the
// per-format packing and the packet headers.
#include <cstring>

#include "pcm_encoder.h"

namespace pcmaout {

namespace {

// Sample periods per packet for the MPEG video frame_rate_code (1..8), five-packet cadence.
constexpr int32_t kCadenceSamples[9][kCadence] = {
    {1920, 1920, 1920, 1920, 1920},  // (invalid code: 25 Hz sizes)
    {2002, 2002, 2002, 2002, 2002}, {2000, 2000, 2000, 2000, 2000}, {1920, 1920, 1920, 1920, 1920},
    {1602, 1601, 1602, 1601, 1602}, {1600, 1600, 1600, 1600, 1600}, {960, 960, 960, 960, 960},
    {801, 801, 800, 801, 801},       {800, 800, 800, 800, 800},
};

// One sample period at 48 kHz lasts 562.5 ticks of the 27 MHz clock.
constexpr double kTicksPerPeriod = 27000000.0 / 48000.0;

// 20-bit samples travel in three bytes, just like 24-bit ones.
int32_t sample_bytes(const pcm_a_settings& s) { return (s.quantization == 1 || s.quantization == 2) ? 3 : 2; }

// Swaps nibbles, then bit pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
inline uint8_t reverse_bits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  b = static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
  return b;
}

// Bytes of one input sample from least to most significant (b[2] is 0 for 16-bit input).
inline void sample_lsb_first(const uint8_t* p, int bytes, bool big_endian, uint8_t b[3]) {
  b[2] = 0;
  // Big-endian input 12 34 56 gives b = 56 34 12, so the packers below can ignore the input order.
  for (int i = 0; i < bytes; i++) b[i] = big_endian ? p[bytes - 1 - i] : p[i];
}

// The output pointer is taken by reference and moves on by the bytes written, which lets pack_302m
// chain its calls.
inline void put_be(uint8_t*& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; i--) *out++ = static_cast<uint8_t>(v >> (8 * i));
}

// SMPTE 302M: each channel pair's two samples bit-reversed, with the 4-bit flags after each.
void pack_302m(const pcm_a_settings& s, bool be, const uint8_t* in, int32_t periods, uint8_t* out) {
  const int pairs = (s.channels + 1) / 2;
  const int sb = sample_bytes(s);
  const int channels = s.channels + 1;
  for (int32_t i = 0; i < periods; i++) {
    // The index restarts with the packet, so the 0x9 flags fall on periods 0, 192, 384 and so on
    // of each packet. The right-hand sample of a pair always gets 0x8.
    const uint32_t f = (i % 192 == 0) ? 0x9u : 0x8u;
    const uint8_t* period = in + static_cast<size_t>(i) * channels * sb;
    for (int p = 0; p < pairs; p++) {
      uint8_t l[3], r[3];
      sample_lsb_first(period + (2 * p) * sb, sb, be, l);
      sample_lsb_first(period + (2 * p + 1) * sb, sb, be, r);
      if (s.quantization == 0) {
        *out++ = reverse_bits(l[0]);
        *out++ = reverse_bits(l[1]);
        // Three bytes hold f in the top four bits, the reversed right sample in the middle 16 and
        // 0x8 at the bottom. In period 0, left 0x0001 and right 0x8000 come out as 80 00 90 00 18.
        const uint32_t v = ((uint32_t{reverse_bits(r[0])} << 8 | reverse_bits(r[1])) << 4) | f << 20 | 0x8u;
        put_be(out, v, 3);
      } else if (s.quantization == 1) {
        const uint32_t lv = uint32_t{reverse_bits(l[0])} << 16 | uint32_t{reverse_bits(l[1])} << 8 | reverse_bits(l[2]);
        const uint32_t rv = uint32_t{reverse_bits(r[0])} << 16 | uint32_t{reverse_bits(r[1])} << 8 | reverse_bits(r[2]);
        // After the reversal the container's lowest four bits lead, and the shift with the mask
        // drops them. The 20 bits must therefore sit at the top of the three bytes: 0x123450
        // reverses to 0A2C48 and is stored as A2C489 in period 0.
        put_be(out, ((lv << 4) | f) & 0xFFFFFFu, 3);
        put_be(out, ((rv << 4) | 0x8u) & 0xFFFFFFu, 3);
      } else {
        *out++ = reverse_bits(l[0]);
        *out++ = reverse_bits(l[1]);
        *out++ = reverse_bits(l[2]);
        const uint32_t rv = uint32_t{reverse_bits(r[0])} << 16 | uint32_t{reverse_bits(r[1])} << 8 | reverse_bits(r[2]);
        // The four bytes carry f, all 24 reversed bits and 0x8, making seven bytes per pair with
        // the three of the left sample.
        put_be(out, (rv << 4) | f << 28 | 0x8u, 4);
      }
    }
  }
}

// SMPTE 331M AES3 data element: eight 4-byte slots per period.
void pack_331m(const pcm_a_settings& s, bool be, const uint8_t* in, int32_t periods, uint8_t* out) {
  const int channels = s.channels + 1;
  for (int32_t i = 0; i < periods; i++) {
    // The stride is fixed at three bytes per sample, which holds because the checker refuses
    // 16-bit samples for this layer.
    const uint8_t* period = in + static_cast<size_t>(i) * channels * 3;
    for (int slot = 0; slot < 8; slot++, out += 4) {
      // Slots without a channel are still written, as zeros, so a period takes 32 bytes whatever
      // the channel count.
      if (slot >= channels) {
        std::memset(out, 0, 4);
        continue;
      }
      uint8_t b[3];
      sample_lsb_first(period + slot * 3, 3, be, b);
      // The low nibble of the least significant byte gives way to the slot number, with bit 3
      // marking slot 0 of every 192nd period. For b[0] = 0xA7, slot 2 stores 0xA2, and slot 0 in
      // period 0 stores 0xA8.
      out[0] = static_cast<uint8_t>((b[0] & 0xF0) | slot | ((slot == 0 && i % 192 == 0) ? 0x08 : 0));
      out[1] = b[1];
      out[2] = b[2];
      out[3] = 0;
    }
  }
}

// Channel-planar: one plane per channel, samples least significant byte first.
void pack_planar(const pcm_a_settings& s, bool be, const uint8_t* in, int32_t periods, uint8_t* out) {
  const int channels = s.channels + 1;
  const int sb = sample_bytes(s);
  const size_t plane = static_cast<size_t>(periods) * sb;
  for (int32_t i = 0; i < periods; i++) {
    for (int c = 0; c < channels; c++) {
      const uint8_t* src = in + (static_cast<size_t>(i) * channels + c) * sb;
      // With 16-bit stereo and 1920 periods a plane is 3840 bytes, so the second channel's sample
      // of period 1 moves from input byte 6 to output byte 3842.
      uint8_t* dst = out + c * plane + static_cast<size_t>(i) * sb;
      for (int k = 0; k < sb; k++) dst[k] = be ? src[sb - 1 - k] : src[k];
    }
  }
}

}  // namespace

PacketSizes packet_sizes(const pcm_a_settings& s, int32_t frame_rate_code, int32_t sample_rate) {
  PacketSizes z{};
  const int32_t channels = s.channels + 1;
  // Codes outside 1..8 use row 0, which keeps the index inside the table. They can get here with
  // DVD and HDMV, whose cases below do not read the row.
  const int32_t* cadence = kCadenceSamples[(frame_rate_code >= 1 && frame_rate_code <= 8) ? frame_rate_code : 0];
  for (int k = 0; k < kCadence; k++) {
    switch (s.layer) {
      case PCM_LAYER_DVD_LPCM:
        // Twice the periods at twice the rate keep the duration: 80 / 48000 s and 160 / 96000 s
        // are both 45000 ticks of 27 MHz.
        z.samples[k] = sample_rate == 48000 ? 80 : 160;
        z.duration[k] = 45000.0;
        break;
      case PCM_LAYER_HDMV_LPCM:
        z.samples[k] = sample_rate == 48000 ? 240 : sample_rate == 96000 ? 480 : 960;
        z.duration[k] = 135000.0;
        break;
      default:
        z.samples[k] = cadence[k];
        z.duration[k] = cadence[k] * kTicksPerPeriod;
        break;
    }
  }
  switch (s.layer) {
    case PCM_LAYER_DVD_LPCM:
      // Two bytes per sample are assumed, as the checker allows just 16-bit samples for this
      // layer.
      z.in_bytes_per_period = z.out_bytes_per_period = 2 * channels;
      break;
    case PCM_LAYER_HDMV_LPCM:
      z.in_bytes_per_period = z.out_bytes_per_period = sample_bytes(s) * channels;
      z.header_bytes = 4;
      break;
    case PCM_LAYER_SMPTE_302M: {
      const int32_t pairs = channels / 2;
      z.in_bytes_per_period = pairs * (s.quantization == 0 ? 4 : 6);
      // The flag nibbles add to each pair: 4 input bytes become 5 at 16 bits and 6 become 7 at 24
      // bits. At 20 bits they take the place of the unused bits, so 6 stay 6.
      z.out_bytes_per_period = pairs * (s.quantization == 0 ? 5 : s.quantization == 1 ? 6 : 7);
      z.header_bytes = 4;
      break;
    }
    case PCM_LAYER_SMPTE_331M:
      z.in_bytes_per_period = 3 * channels;
      z.out_bytes_per_period = 32;
      z.header_bytes = 4;
      break;
    default:  // planar
      z.in_bytes_per_period = z.out_bytes_per_period = sample_bytes(s) * channels;
      break;
  }
  for (int k = 0; k < kCadence; k++) {
    // These figures size the buffers in Init and every copy in PutBytes, so they must match what
    // the packers read and write. 16-bit stereo 302M at code 3 gives 1920 * 4 = 7680 bytes in and
    // 1920 * 5 + 4 = 9604 out.
    z.in_packet[k] = z.samples[k] * z.in_bytes_per_period;
    z.out_packet[k] = z.samples[k] * z.out_bytes_per_period + z.header_bytes;
  }
  return z;
}

void info_block(const pcm_a_settings& s, int32_t frame_rate_code, int32_t sample_rate, uint8_t out[8]) {
  std::memset(out, 0, 8);
  if (s.layer == PCM_LAYER_DVD_LPCM) {
    std::memcpy(out, "LPCM", 4);
    // From bit 0 upwards: rate, emphasis, three bits of channels, two of quantization, and mute in
    // bit 7. Stereo at 48 kHz with all else zero gives 0x04.
    out[4] = static_cast<uint8_t>((sample_rate != 48000 ? 1 : 0) | (s.emphasis & 1) << 1 | (s.channels & 7) << 2 |
                                  (s.quantization & 3) << 5 | (s.muteFlag & 1) << 7);
    out[5] = static_cast<uint8_t>(s.dynamicRangeControl);
  } else if (s.layer == PCM_LAYER_HDMV_LPCM) {
    std::memcpy(out, "HDMV", 4);
    out[4] = static_cast<uint8_t>(s.layer);
    const int rate = sample_rate == 48000 ? 0 : sample_rate == 96000 ? 1 : 2;
    // Stereo, 24-bit, 96 kHz gives 1 << 5 | 2 << 3 | 1 = 0x31.
    out[5] = static_cast<uint8_t>(rate << 5 | (s.quantization & 3) << 3 | (s.channels & 7));
  } else {
    std::memcpy(out, "AES3", 4);
    out[4] = static_cast<uint8_t>(s.layer);
    // Subtracting one fits codes 1..8 into three bits. Code 3 with 16-bit stereo gives 2 << 5 | 1
    // = 0x41.
    out[5] = static_cast<uint8_t>(((frame_rate_code - 1) & 7) << 5 | (s.quantization & 3) << 3 | (s.channels & 7));
  }
}

// The size field excludes the header itself, so the caller passes the packet size less 4. Stereo
// 16-bit at 48 kHz has 240 * 4 = 960 payload bytes and yields 03 C0 31 40.
void hdmv_header(const pcm_a_settings& s, int32_t sample_rate, int32_t payload, uint8_t out[4]) {
  int assignment = 0;
  switch (s.channels) {
    case 1: assignment = 3; break;
    case 3: assignment = 4; break;
    case 5: assignment = 8; break;
    case 7: assignment = 10; break;
    default: break;
  }
  const int rate = sample_rate == 48000 ? 1 : sample_rate == 96000 ? 4 : 5;
  out[0] = static_cast<uint8_t>(payload >> 8);
  out[1] = static_cast<uint8_t>(payload);
  out[2] = static_cast<uint8_t>(assignment << 4 | rate);
  out[3] = static_cast<uint8_t>((s.quantization == 0 ? 1 : 3) << 6);
}

void convert_packet(const pcm_a_settings& s, int32_t input_flags, int32_t frame_rate_code, int cadence,
                    const PacketSizes& z, const uint8_t* in, int32_t periods, uint8_t* out) {
  const bool be = (input_flags & PCM_INPUT_BIG_ENDIAN) != 0;
  const size_t payload = static_cast<size_t>(periods) * z.out_bytes_per_period;
  switch (s.layer) {
    case PCM_LAYER_DVD_LPCM:
      // The payload is big-endian 16-bit: swap little-endian input.
      for (size_t i = 0; i + 1 < payload; i += 2) {
        // Both bytes are read before either is written, because in and out are the same buffer
        // when the packet was gathered.
        const uint8_t a = in[i], b = in[i + 1];
        out[i] = be ? a : b;
        out[i + 1] = be ? b : a;
      }
      break;
    case PCM_LAYER_HDMV_LPCM:
      // A gathered packet already lies in out. The copy serves packets taken straight from the
      // caller's buffer.
      if (out != in) std::memmove(out, in, payload);
      break;
    case PCM_LAYER_SMPTE_302M:
      // The size fits 16 bits: the largest case, 2002 periods of four 7-byte pairs, is 56056
      // bytes.
      out[0] = static_cast<uint8_t>(payload >> 8);
      out[1] = static_cast<uint8_t>(payload);
      // The field holds the pair count minus one: channels values 1, 3, 5 and 7 give 0, 1, 2 and 3
      // in the top two bits.
      out[2] = static_cast<uint8_t>(((s.channels - 1) / 2 & 3) << 6);
      out[3] = static_cast<uint8_t>((s.quantization & 3) << 4);
      pack_302m(s, be, in, periods, out + 4);
      break;
    case PCM_LAYER_SMPTE_331M:
      // Codes 4 and 7 are the rows whose packet lengths vary, so their packets carry their place
      // in the cadence, 1 to 5. The others carry 0.
      out[0] = static_cast<uint8_t>((frame_rate_code == 4 || frame_rate_code == 7) ? cadence + 1 : 0);
      // The period count goes low byte first, unlike the 302M size: 1602 is stored as 42 06.
      out[1] = static_cast<uint8_t>(periods);
      out[2] = static_cast<uint8_t>(periods >> 8);
      // One bit per channel present: stereo gives 0x03 and eight channels 0xFF.
      out[3] = static_cast<uint8_t>((1u << (s.channels + 1)) - 1u);
      pack_331m(s, be, in, periods, out + 4);
      break;
    default:
      pack_planar(s, be, in, periods, out);
      break;
  }
}

}  // namespace pcmaout
