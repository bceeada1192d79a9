// Layer I/II frame body decoding.
#include "frame.h"

#include "bitreader.h"
#include "tables.h"

namespace mpgadec {

// Decodes one frame body into subband samples. read_frame picks the layer's reader, which takes
// allocations, scale factors and samples from a single BitReader, so the order of the reads is the
// bitstream format itself. Overrun and CRC are tested before the first sample is stored; an
// overrun among the samples is only noticed at the end, when part of the output is already
// written. Layer II also uses tables built once and shared by all decoders.
uint32_t crc16_value(uint32_t crc, uint32_t value, int n) {
  for (int i = n - 1; i >= 0; i--) {
    const uint32_t bit = (value >> i) & 1u;
    // The bit leaving the register is compared with the incoming one. From 0xFFFF, a 1 bit gives
    // 0xFFFE, while a 0 bit gives 0xFFFE ^ 0x8005 = 0x7FFB.
    const uint32_t top = (crc >> 15) & 1u;
    crc = (crc << 1) & 0xFFFFu;
    if (top ^ bit) crc ^= 0x8005u;
  }
  return crc;
}

uint32_t crc16_bits(uint32_t crc, const uint8_t* data, size_t first, size_t bits) {
  // Bit 0 is the top bit of byte 0, so bit 10 is read from byte 1 with a shift of 5. There is no
  // length check here; the caller must keep the range inside the data.
  for (size_t p = first; p < first + bits; p++) crc = crc16_value(crc, (data[p >> 3] >> (7 - (p & 7))) & 1u, 1);
  return crc;
}

namespace {

// Checks the CRC over the header's last 16 bits and the side information bits
// [first, first + bits) of the body.
bool crc_matches(const mpegin_audio_header& h, const uint8_t* body, size_t bytes, uint32_t check, size_t first,
                 size_t bits) {
  // crc16_bits would otherwise read past the body when the side information is cut short.
  if (first + bits > bytes * 8) return false;
  uint32_t crc = crc16_value(0xFFFFu, static_cast<uint32_t>(h.header_word) & 0xFFFFu, 16);
  crc = crc16_bits(crc, body, first, bits);
  return crc == check;
}

FrameResult read_layer1(const mpegin_audio_header& h, const FrameLayout& layout, const uint8_t* body, size_t bytes,
                        SubbandSamples& out) {
  BitReader br(body, bytes);
  const int nch = h.channels;
  // Below the bound each channel has its own codes; from it on one code serves both. Mono gets 32,
  // so it never enters the shared path.
  const int bound = nch == 2 ? layout.jsbound : 32;
  uint32_t check = 0;
  if (h.protection_bit == 0) check = br.get(16);

  const size_t side_start = br.bit_position();
  uint8_t alloc[2][32] = {};
  for (int sb = 0; sb < 32; sb++) {
    if (sb < bound) {
      for (int ch = 0; ch < nch; ch++) alloc[ch][sb] = static_cast<uint8_t>(br.get(4));
    } else {
      // The allocation is copied to both channels because each still reads a scale factor of its
      // own for a shared subband.
      alloc[0][sb] = alloc[1][sb] = static_cast<uint8_t>(br.get(4));
    }
  }
  const size_t side_bits = br.bit_position() - side_start;

  uint8_t scf[2][32] = {};
  for (int sb = 0; sb < 32; sb++)
    for (int ch = 0; ch < nch; ch++)
      if (alloc[ch][sb]) scf[ch][sb] = static_cast<uint8_t>(br.get(6));

  if (br.overrun()) return FrameResult::damaged;
  if (h.protection_bit == 0 && !crc_matches(h, body, bytes, check, side_start, side_bits)) return FrameResult::crc_error;
  // Tested after the CRC, so a corrupted allocation in a protected frame is reported as crc_error,
  // which the caller counts separately.
  for (int ch = 0; ch < nch; ch++)
    for (int sb = 0; sb < 32; sb++)
      if (alloc[ch][sb] == 15) return FrameResult::damaged;  // forbidden allocation

  const double* sf = scale_factors();
  // Per allocation b: nb = b + 1 bits, value = 2^nb / (2^nb - 1) * (code / 2^(nb-1) - 1 + 2^-(nb-1)).
  for (int s = 0; s < 12; s++) {
    for (int sb = 0; sb < 32; sb++) {
      const int shared = sb >= bound;
      for (int ch = 0; ch < (shared ? 1 : nch); ch++) {
        const int b = alloc[ch][sb];
        if (b == 0) continue;
        const int nb = b + 1;
        const uint32_t code = br.get(nb);
        // With b = 1, nb is 2, half is 2 and levels is 3, so codes 0, 1 and 2 become -2/3, 0 and
        // 2/3.
        const double half = static_cast<double>(1u << (nb - 1));
        const double levels = static_cast<double>((1u << nb) - 1u);
        const double q = (2.0 * half / levels) * (code / half - 1.0 + 1.0 / half);
        if (shared) {
          out[0][s][sb] = q * sf[scf[0][sb]];
          out[1][s][sb] = q * sf[scf[1][sb]];
        } else {
          out[ch][s][sb] = q * sf[scf[ch][sb]];
        }
      }
    }
  }
  return br.overrun() ? FrameResult::damaged : FrameResult::ok;
}

// code / half - 1 maps the code to the range from -1 up to but not including 1, before the class's
// offset d and factor c apply. With 4 code bits, half is 8 and code 12 gives 0.5.
inline double requantise(const QuantClass& q, uint32_t code) {
  const double half = static_cast<double>(1u << (q.code_bits - 1));
  return q.c * (code / half - 1.0 + q.d);
}

// Layer II's requantised values of every class of at most 8 code bits, and the three codes of
// every grouped codeword, computed once with requantise's own arithmetic (the same values as
// computing them per sample). Wider classes are computed per sample.
struct Layer2Tables {
  static constexpr int kMaxTabledBits = 8;
  double value[18][1 << kMaxTabledBits] = {};
  // Indexed by the whole codeword, so a grouped class may have at most 10 bits; a wider one would
  // make the constructor write outside the array.
  uint8_t groups[18][1 << 10][3] = {};
  Layer2Tables() {
    for (int k = 1; k < 18; k++) {
      const QuantClass& q = kQuantClass[k];
      if (q.code_bits <= kMaxTabledBits)
        for (uint32_t c = 0; c < (1u << q.code_bits); c++) value[k][c] = requantise(q, c);
      if (!q.grouped) continue;
      const uint32_t steps = static_cast<uint32_t>(q.steps);
      // The codeword is a base-steps number with the first sample as its lowest digit. With 3
      // steps, 14 = 2 + 1*3 + 1*9 gives codes 2, 1, 1; 27 leaves a last quotient of 3, which is
      // held at 2.
      for (uint32_t w = 0; w < (1u << q.bits); w++) {
        uint32_t r = w;
        groups[k][w][0] = static_cast<uint8_t>(r % steps);
        r /= steps;
        groups[k][w][1] = static_cast<uint8_t>(r % steps);
        r /= steps;
        groups[k][w][2] = static_cast<uint8_t>(r < steps ? r : steps - 1);  // codewords beyond steps^3 - 1 are not coded
      }
    }
  }
};

// Built on the first call, then returned unchanged, so pointers into it stay valid in later
// frames.
const Layer2Tables& layer2_tables() {
  static const Layer2Tables t;
  return t;
}

FrameResult read_layer2(const mpegin_audio_header& h, const FrameLayout& layout, const uint8_t* body, size_t bytes,
                        SubbandSamples& out) {
  BitReader br(body, bytes);
  const AllocTable& t = alloc_table(layout.alloc_table);
  const int nch = h.channels;
  const int sblimit = layout.sblimit;
  const int bound = nch == 2 ? layout.jsbound : sblimit;
  uint32_t check = 0;
  if (h.protection_bit == 0) check = br.get(16);

  const size_t side_start = br.bit_position();
  uint8_t alloc[2][32] = {};
  // Field widths come from the allocation table. Subbands from sblimit on keep allocation 0 and
  // are skipped by every later loop.
  for (int sb = 0; sb < sblimit; sb++) {
    if (sb < bound) {
      for (int ch = 0; ch < nch; ch++) alloc[ch][sb] = static_cast<uint8_t>(br.get(t.nbal[sb]));
    } else {
      alloc[0][sb] = alloc[1][sb] = static_cast<uint8_t>(br.get(t.nbal[sb]));
    }
  }
  uint8_t scfsi[2][32] = {};
  for (int sb = 0; sb < sblimit; sb++)
    for (int ch = 0; ch < nch; ch++)
      if (alloc[ch][sb]) scfsi[ch][sb] = static_cast<uint8_t>(br.get(2));
  // Unlike in Layer I, the checked range also includes the scale factor selection bits.
  const size_t side_bits = br.bit_position() - side_start;

  uint8_t scf[2][32][3] = {};
  for (int sb = 0; sb < sblimit; sb++) {
    for (int ch = 0; ch < nch; ch++) {
      if (!alloc[ch][sb]) continue;
      uint8_t* s = scf[ch][sb];
      // The selector says which of the frame's three parts share a scale factor, so one to three
      // values are read but all three entries are filled. Selector 1 reads a and b and stores a,
      // a, b.
      switch (scfsi[ch][sb]) {
        case 0:
          s[0] = static_cast<uint8_t>(br.get(6));
          s[1] = static_cast<uint8_t>(br.get(6));
          s[2] = static_cast<uint8_t>(br.get(6));
          break;
        case 1:
          s[0] = s[1] = static_cast<uint8_t>(br.get(6));
          s[2] = static_cast<uint8_t>(br.get(6));
          break;
        case 2:
          s[0] = s[1] = s[2] = static_cast<uint8_t>(br.get(6));
          break;
        default:
          s[0] = static_cast<uint8_t>(br.get(6));
          s[1] = s[2] = static_cast<uint8_t>(br.get(6));
          break;
      }
    }
  }

  if (br.overrun()) return FrameResult::damaged;
  if (h.protection_bit == 0 && !crc_matches(h, body, bytes, check, side_start, side_bits)) return FrameResult::crc_error;

  const double* sf = scale_factors();
  const Layer2Tables& lt = layer2_tables();
  // The coded (channel, subband) pairs in reading order, with what their samples need, found
  // once a frame rather than at each of the 12 granules.
  struct Coded {
    const QuantClass* q;
    const double* values;      // requantised values by code, or null for classes computed per sample
    const uint8_t (*groups)[3];  // the codes of each grouped codeword, or null
    double scale[2][3];        // scale factor per part of the channel (and of channel 1 when shared)
    int sb, ch;
    bool shared;
  };
  // Two channels of 32 subbands is the upper limit; a shared subband takes one entry, not two.
  Coded coded[64];
  int count = 0;
  for (int sb = 0; sb < sblimit; sb++) {
    const bool shared = sb >= bound;
    for (int ch = 0; ch < (shared ? 1 : nch); ch++) {
      const int a = alloc[ch][sb];
      if (a == 0) continue;
      const int cls = t.qclass[sb][a];
      Coded& e = coded[count++];
      e.q = &kQuantClass[cls];
      e.values = e.q->code_bits <= Layer2Tables::kMaxTabledBits ? lt.value[cls] : nullptr;
      e.groups = e.q->grouped ? lt.groups[cls] : nullptr;
      for (int part = 0; part < 3; part++) {
        e.scale[0][part] = sf[scf[ch][sb][part]];
        // The second row is only read for shared entries, hence the plain 0.0 otherwise.
        e.scale[1][part] = shared ? sf[scf[1][sb][part]] : 0.0;
      }
      e.sb = sb;
      e.ch = ch;
      e.shared = shared;
    }
  }
  for (int gr = 0; gr < 12; gr++) {
    // Four granules use each scale factor: 0 to 3 the first, 4 to 7 the second, 8 to 11 the third.
    const int part = gr >> 2;
    for (int i = 0; i < count; i++) {
      const Coded& e = coded[i];
      const QuantClass& q = *e.q;
      uint32_t c[3];
      // A grouped class spends one codeword on three samples, any other class one codeword on
      // each.
      if (e.groups) {
        const uint8_t* g = e.groups[br.get(q.bits)];
        c[0] = g[0];
        c[1] = g[1];
        c[2] = g[2];
      } else {
        c[0] = br.get(q.bits);
        c[1] = br.get(q.bits);
        c[2] = br.get(q.bits);
      }
      for (int k = 0; k < 3; k++) {
        const double v = e.values ? e.values[c[k]] : requantise(q, c[k]);
        if (e.shared) {
          // Granule 5 with k = 2 lands in block 17.
          out[0][gr * 3 + k][e.sb] = v * e.scale[0][part];
          out[1][gr * 3 + k][e.sb] = v * e.scale[1][part];
        } else {
          out[e.ch][gr * 3 + k][e.sb] = v * e.scale[0][part];
        }
      }
    }
  }
  return br.overrun() ? FrameResult::damaged : FrameResult::ok;
}

}  // namespace

// Any other layer is answered with damaged, which the caller turns into silence.
FrameResult read_frame(const mpegin_audio_header& h, const FrameLayout& layout, const uint8_t* body, size_t bytes,
                       SubbandSamples& sb) {
  if (h.layer == 1) return read_layer1(h, layout, body, bytes, sb);
  if (h.layer == 2) return read_layer2(h, layout, body, bytes, sb);
  return FrameResult::damaged;
}

}  // namespace mpgadec
