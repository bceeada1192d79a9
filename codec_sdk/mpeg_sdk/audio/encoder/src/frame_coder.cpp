// Layer I/II frame coding.
#include "frame_coder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "encoder.h"

namespace mpga {

namespace {

const int kScfCount[4] = {3, 2, 1, 2};  // scale factors sent per scfsi value

// Transmission patterns by the classes of the two scale-factor differences.
const int kScfPattern[5][5] = {
    {0x123, 0x122, 0x122, 0x133, 0x123}, {0x113, 0x111, 0x111, 0x444, 0x113}, {0x111, 0x111, 0x111, 0x333, 0x113},
    {0x222, 0x222, 0x222, 0x333, 0x123}, {0x123, 0x122, 0x122, 0x133, 0x123},
};

// Sorts an index difference into the row or column of kScfPattern: -3 and below, -2 to -1, zero, 1
// to 2, 3 and above. A negative difference means the later part is quieter, since its index is
// higher.
int diff_class(int d) {
  if (d <= -3) return 0;
  if (d < 0) return 1;
  if (d == 0) return 2;
  if (d < 3) return 3;
  return 4;
}

// Largest index whose scale factor is still >= the maximum (Layer I search).
int scf_index_layer1(double max) {
  const double* sf = scale_factors();
  // Searches from the smallest factor upwards, so the first hit is the tightest one that still
  // covers the peak. A peak above the whole table falls through to index 0, the largest factor.
  for (int j = 62; j >= 0; --j)
    if (sf[j] >= max) return j;
  return 0;
}

// Binary search of the Layer II encoder over the table with its sentinel.
int scf_index_layer2(double max) {
  const double* sf = scale_factors();
  int j = 32;
  // Starting at 32, steps of 16, 8, 4, 2 and 1 can reach 1 to 63, so index 63 of the table must be
  // readable. The correction below makes 0 reachable, and the clamp keeps the sentinel out of the
  // frame: silence climbs to 63 and comes back as 62.
  for (int step = 16; step >= 1; step >>= 1) j += (max <= sf[j]) ? step : -step;
  if (max > sf[j]) --j;
  return std::clamp(j, 0, 62);
}

double abs_max(const double* v, int n, int stride) {
  double m = 0.0;
  // Callers pass a stride of 32 because sample rows hold 32 bands: 12 steps then follow one band
  // through time.
  for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(v[i * stride]));
  return m;
}

bool layer1(const mpeg_audio_encoder* e) { return e->settings.audioLayer == 1; }

void crc_update(uint32_t& crc, uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    // Feeds the value most significant bit first, comparing each bit with the top of the 16-bit
    // register. The order and widths of the calls must therefore match the fields as they are
    // written to the stream.
    uint32_t bit = ((value >> i) & 1u) ^ ((crc >> 15) & 1u);
    crc = (crc << 1) & 0xFFFFu;
    if (bit) crc ^= 0x8005u;
  }
}

void choose_table(mpeg_audio_encoder* e) {
  e->table_number = choose_alloc_table(e->sf_code, e->kbps, e->channels);
  e->table = &alloc_table(e->table_number);
  // The table decides how many bands are coded, so sblimit has to follow each change of table.
  e->sblimit = e->table->sblimit;
}

// ---- staging -------------------------------------------------------------------------

void split_staging(mpeg_audio_encoder* e) {
  if (!layer1(e)) {
    if (e->channels == 2) {
      for (int i = 0; i < 1152; ++i) {
        e->frame_buffer[0][i] = e->staging[2 * i];
        e->frame_buffer[1][i] = e->staging[2 * i + 1];
      }
    } else {
      std::memcpy(e->frame_buffer[0], e->staging, 1152 * sizeof(int16_t));
      std::memset(e->frame_buffer[1], 0, sizeof(e->frame_buffer[1]));
    }
    return;
  }
  for (int c = 0; c < 2; ++c) std::memmove(e->frame_buffer[c], e->frame_buffer[c] + 384, 64 * sizeof(int16_t));
  for (int i = 0; i < 384; ++i) {
    if (e->channels == 2) {
      e->frame_buffer[0][64 + i] = e->staging[2 * i];
      e->frame_buffer[1][64 + i] = e->staging[2 * i + 1];
    } else {
      e->frame_buffer[0][64 + i] = e->staging[i];
      e->frame_buffer[1][64 + i] = 0;
    }
  }
}

// ---- bit allocation ----------------------------------------------------------------------

enum { kOpen = 0, kUsed = 1, kFull = 2 };

// Bits a Layer I frame needs to hold every band noise-free.
int layer1_need(const mpeg_audio_encoder* e, int jsbound) {
  const int ch = e->channels;
  // Header plus four allocation bits per coded field: plain stereo has 64 fields, 256 bits. Above
  // the bound the two channels share one field.
  int need = 32 + 4 * (32 + (ch - 1) * jsbound);
  for (int sb = 0; sb < 32; ++sb) {
    bool joint = sb >= jsbound && ch == 2;
    for (int c = 0; c < (joint ? 1 : ch); ++c) {
      int k = 0;
      while (k < 14 && kSnrLayer1[k] < e->smr[c][sb]) ++k;
      // Going on from channel 0's result gives the smallest step that satisfies both channels,
      // since they share one allocation in the joint range.
      if (joint)
        while (k < 14 && kSnrLayer1[k] < e->smr[1][sb]) ++k;
      // Step k stands for k + 1 bits a sample, 12 samples a band. The samples are sent once in the
      // joint range, but each channel still has its own 6-bit scale factor.
      if (k > 0) need += 12 * (k + 1) + 6 * (joint ? 2 : 1);
    }
  }
  return need;
}

// Layer II counterpart of layer1_need. It reads scfsi to price the scale factors, so select_scfsi
// must have run for this frame.
int layer2_need(const mpeg_audio_encoder* e, int jsbound) {
  const AllocTable& t = *e->table;
  const int ch = e->channels;
  int need = 32 + e->crc_bits;
  for (int sb = 0; sb < e->sblimit; ++sb) need += t.nbal[sb] * (sb < jsbound ? ch : 1);
  for (int sb = 0; sb < e->sblimit; ++sb) {
    bool joint = sb >= jsbound && ch == 2;
    const int last = (1 << t.nbal[sb]) - 2;
    for (int c = 0; c < (joint ? 1 : ch); ++c) {
      int step = 0;
      // Entry 0 of kSnrLayer2 belongs to a band without bits, which is why quantiser classes are
      // looked up one place further on.
      auto snr_of = [&](int s) { return s == 0 ? kSnrLayer2[0] : kSnrLayer2[t.cls[sb][s] + 1]; };
      while (step < last && snr_of(step) < e->smr[c][sb]) ++step;
      if (joint)
        while (step < last && snr_of(step) < e->smr[1][sb]) ++step;
      if (step > 0) {
        const QuantClass& q = kQuantClasses[t.cls[sb][step]];
        // A band has 12 triplets a frame, each sent as `group` codewords of `bits` bits. Added to
        // that are 2 bits of scfsi and 6 bits for each scale factor it announces.
        need += 12 * q.group * q.bits + 2 + 6 * kScfCount[e->scfsi[c][sb]];
        if (joint) need += 2 + 6 * kScfCount[e->scfsi[1][sb]];
      }
    }
  }
  return need;
}

// Joint stereo: plain stereo when the noise-free frame fits, else intensity stereo with the
// widest bound that fits. The second frame of a stream keeps the first one's mode: decoders
// that lock on at the start of a stream (ffmpeg's) drop a first frame whose mode differs
// from the next one's, and the whole stream then plays a frame early.
void choose_joint_mode(mpeg_audio_encoder* e) {
  const int full = layer1(e) ? 32 : e->sblimit;
  // code_frame has already counted the current frame, so 2 means the second one, and header.mode
  // still holds the first frame's choice. It must be read before the reset below.
  const int first_mode = e->frames == 2 ? e->header.mode : -1;
  e->header.mode = 0;
  e->header.mode_extension = 0;
  e->jsbound = full;
  auto need = [&](int bound) { return layer1(e) ? layer1_need(e, bound) : layer2_need(e, bound); };
  // A first frame in plain stereo settles the second without a fit test; a first frame in joint
  // mode skips the test and goes on to pick a bound.
  if (first_mode == 0 || (first_mode != 1 && need(full) <= e->budget)) return;
  e->header.mode = 1;
  for (int ext = 3; ext >= 0; --ext) {
    e->header.mode_extension = ext;
    e->jsbound = js_bound(ext);
    // Extension 0 is accepted without a test, as there is no narrower bound left; the allocator
    // then spends what bits there are.
    if (ext == 0 || need(e->jsbound) <= e->budget) break;
  }
}

void allocate_layer1(mpeg_audio_encoder* e) {
  if (e->settings.audioMode == 1) choose_joint_mode(e);
  const int ch = e->channels, jsbound = e->jsbound;
  // What remains after header, CRC and allocation fields is for scale factors and samples. The
  // joint mode must be settled first, because the bound changes the number of fields.
  int budget = e->budget - (4 * (32 + (ch - 1) * jsbound) + e->crc_bits + 32);
  double mnr[2][32];
  int state[2][32];
  for (int c = 0; c < 2; ++c)
    for (int sb = 0; sb < 32; ++sb) {
      mnr[c][sb] = kSnrLayer1[0] - e->smr[c][sb];
      e->alloc[c][sb] = 0;
      state[c][sb] = kOpen;
    }
  int granted = 0;
  for (;;) {
    // Greedy loop: the open band with the lowest mask-to-noise ratio gets one more step. Each pass
    // raises an allocation, which is capped at 14, or closes a band, so the loop ends.
    double small = 999999.0;
    int best_sb = -1, best_ch = -1;
    for (int sb = 0; sb < 32; ++sb)
      for (int c = 0; c < ((sb < jsbound) ? ch : 1); ++c)
        if (state[c][sb] != kFull && mnr[c][sb] < small) {
          small = mnr[c][sb];
          best_sb = sb;
          best_ch = c;
        }
    if (best_sb < 0) break;
    const int sb = best_sb, c = best_ch;
    const bool joint = sb >= jsbound && ch == 2;
    // The first step goes straight to 2 bits a sample: 12 * 2 = 24 bits plus one 6-bit scale
    // factor, or 24 + 12 = 36 in the joint range. Later steps add one bit to each of 12 samples.
    int cost = (e->alloc[c][sb] == 0) ? 24 + 6 * (joint ? 2 : 1) : 12;
    if (budget >= granted + cost) {
      granted += cost;
      int a = ++e->alloc[c][sb];
      state[c][sb] = a >= 14 ? kFull : kUsed;
      mnr[c][sb] = kSnrLayer1[a] - e->smr[c][sb];
    } else {
      // Only this band is closed; a cheaper step elsewhere may still fit in what is left.
      state[c][sb] = kFull;
    }
    // Channel 1 is not searched in the joint range, but its allocation must mirror channel 0's:
    // write_frame tests it to decide whether to send that channel's scale factor.
    if (joint) {
      e->alloc[1][sb] = e->alloc[0][sb];
      state[1][sb] = state[0][sb];
      mnr[1][sb] = kSnrLayer1[e->alloc[1][sb]] - e->smr[1][sb];
    }
  }
  e->budget = budget - granted;
}

void allocate_layer2(mpeg_audio_encoder* e) {
  if (e->settings.audioMode == 1) choose_joint_mode(e);
  const AllocTable& t = *e->table;
  const int ch = e->channels, jsbound = e->jsbound, sblimit = e->sblimit;
  int fields = 0;
  for (int sb = 0; sb < sblimit; ++sb) fields += t.nbal[sb] * (sb < jsbound ? ch : 1);
  // The allocation fields vary in width by band here, so they are summed from the table before the
  // remaining bits are shared out.
  int budget = e->budget - (32 + e->crc_bits + fields);
  double mnr[2][32];
  int state[2][32];
  for (int c = 0; c < 2; ++c)
    for (int sb = 0; sb < 32; ++sb) {
      mnr[c][sb] = kSnrLayer2[0] - e->smr[c][sb];
      e->alloc[c][sb] = 0;
      state[c][sb] = kOpen;
    }
  int granted = 0;
  for (;;) {
    double small = 999999.0;
    int best_sb = -1, best_ch = -1;
    for (int c = 0; c < ch; ++c)
      for (int sb = 0; sb < sblimit; ++sb) {
        if (c == 1 && sb >= jsbound) continue;  // follows channel 0 in the joint range
        if (state[c][sb] != kFull && mnr[c][sb] < small) {
          small = mnr[c][sb];
          best_sb = sb;
          best_ch = c;
        }
      }
    if (best_sb < 0) break;
    const int sb = best_sb, c = best_ch;
    const bool joint = sb >= jsbound && ch == 2;
    const int cur = e->alloc[c][sb];
    // Reading cur + 1 stays inside the band's row because a band is marked full at (1 << nbal) -
    // 1, for example step 15 with a 4-bit field.
    const QuantClass& next = kQuantClasses[t.cls[sb][cur + 1]];
    int cost = 12 * next.group * next.bits;
    if (cur > 0) {
      const QuantClass& now = kQuantClasses[t.cls[sb][cur]];
      // A further step replaces the quantiser, so only the difference between the new and the
      // current class is charged.
      cost -= 12 * now.group * now.bits;
    } else {
      // The first step also pays for side information: with scfsi 0 that is 2 + 6 * 3 = 20 bits,
      // with scfsi 2 only 2 + 6 = 8. Merged scale factors thus leave more bits for samples.
      cost += 2 + 6 * kScfCount[e->scfsi[c][sb]];
      if (joint) cost += 2 + 6 * kScfCount[e->scfsi[1][sb]];
    }
    if (budget >= granted + cost) {
      granted += cost;
      int a = ++e->alloc[c][sb];
      mnr[c][sb] = kSnrLayer2[t.cls[sb][a] + 1] - e->smr[c][sb];
      state[c][sb] = (a >= (1 << t.nbal[sb]) - 1) ? kFull : kUsed;
    } else {
      state[c][sb] = kFull;
    }
    if (joint) {
      e->alloc[1][sb] = e->alloc[0][sb];
      state[1][sb] = state[0][sb];
    }
  }
  for (int c = 0; c < 2; ++c)
    for (int sb = sblimit; sb < 32; ++sb) e->alloc[c][sb] = 0;
  e->budget = budget - granted;
}

// ---- analysis ---------------------------------------------------------------------------

void run_model(mpeg_audio_encoder* e) {
  // Model 1 takes the bit rate of one channel and the peaks in scf_max, which analyse must already
  // have filled for this frame. Both models leave their signal-to-mask ratios in smr, where the
  // allocators read them.
  const int per_channel = e->kbps / e->channels;
  for (int c = 0; c < e->channels; ++c) {
    if (e->settings.psychModel == 1)
      psy_model1(&e->psy, c, e->frame_buffer[c], e->scf_max[c], e->sblimit, per_channel, e->smr[c]);
    else
      psy_model2(&e->psy, c, e->frame_buffer[c], e->smr[c]);
  }
}

void analyse(mpeg_audio_encoder* e) {
  const bool l1 = layer1(e);
  const int parts = l1 ? 1 : 3;
  for (int c = 0; c < e->channels; ++c) {
    const int16_t* in = e->frame_buffer[c];
    for (int p = 0; p < parts; ++p)
      for (int b = 0; b < 12; ++b) filterbank_analyse(&e->filter_tables, &e->filter[c], in + 32 * (12 * p + b), 1,
                                                      e->sb_sample[c][p][b]);
  }
  const int bands = l1 ? 32 : e->sblimit;
  for (int c = 0; c < e->channels; ++c)
    for (int p = 0; p < parts; ++p)
      for (int sb = 0; sb < bands; ++sb) {
        double m = abs_max(&e->sb_sample[c][p][0][sb], 12, 32);
        e->scf[c][p][sb] = l1 ? scf_index_layer1(m) : scf_index_layer2(m);
      }
  const double* sf = scale_factors();
  for (int c = 0; c < e->channels; ++c)
    for (int sb = 0; sb < 32; ++sb) {
      if (sb >= bands) {
        // Bands that are not coded get a tiny peak in place of a table value, as no scale factor
        // was computed for them.
        e->scf_max[c][sb] = 1e-20;
        continue;
      }
      int idx = e->scf[c][0][sb];
      // The lowest index is the largest factor, so this takes the loudest of the three parts.
      if (!l1) idx = std::min(idx, std::min(e->scf[c][1][sb], e->scf[c][2][sb]));
      e->scf_max[c][sb] = sf[idx];
    }
  // The mix is prepared whenever joint stereo is allowed, because the allocator decides only later
  // whether and from which band it is used. It gets scale factors of its own, since the mean of
  // two channels peaks differently from either.
  if (e->settings.audioMode == 1 && e->channels == 2) {
    for (int p = 0; p < parts; ++p)
      for (int b = 0; b < 12; ++b)
        for (int sb = 0; sb < bands; ++sb)
          e->joint_sample[p][b][sb] = (e->sb_sample[0][p][b][sb] + e->sb_sample[1][p][b][sb]) * 0.5;
    for (int p = 0; p < parts; ++p)
      for (int sb = 0; sb < bands; ++sb) {
        double m = abs_max(&e->joint_sample[p][0][sb], 12, 32);
        e->joint_scf[p][sb] = l1 ? scf_index_layer1(m) : scf_index_layer2(m);
      }
  }
}

void select_scfsi(mpeg_audio_encoder* e) {
  for (int c = 0; c < e->channels; ++c)
    for (int sb = 0; sb < e->sblimit; ++sb) {
      // Merges scale factors that lie close together and rewrites scf in place, so that quantise
      // scales by the values the decoder will receive. Each merged group takes its lowest index,
      // so no part exceeds its factor. Example: 10, 12, 12 gives differences -2 and 0, classes 1
      // and 2, pattern 0x111: all three become 10 and 6 bits are sent where 18 were needed.
      int* s = &e->scf[c][0][sb];
      int& s0 = s[0];
      int& s1 = e->scf[c][1][sb];
      int& s2 = e->scf[c][2][sb];
      int pattern = kScfPattern[diff_class(s0 - s1)][diff_class(s1 - s2)];
      int& si = e->scfsi[c][sb];
      switch (pattern) {
        case 0x123: si = 0; break;
        case 0x122: si = 3; s2 = s1; break;
        case 0x133: si = 3; s1 = s2; break;
        case 0x113: si = 1; s1 = s0; break;
        case 0x111: si = 2; s1 = s2 = s0; break;
        case 0x222: si = 2; s0 = s2 = s1; break;
        case 0x333: si = 2; s0 = s1 = s2; break;
        default: si = 2; s0 = std::min(s0, s2); s1 = s2 = s0; break;  // 0x444
      }
    }
}

// ---- quantisation and output --------------------------------------------------------------

uint32_t quantise_layer1(double x, int b) {
  // Yields a code of b + 1 bits whose top bit is set for y >= 0. With b = 1, a is 0.75 and bb is
  // -0.25: x = -1 gives 0, x = 0 gives y = -0.25 and code 1, and x = 1 gives y = 0.5 and code 3,
  // which is cut to 2.
  const double a = 1.0 - std::ldexp(1.0, -(b + 1)), bb = -std::ldexp(1.0, -(b + 1));
  double y = x * a + bb;
  const uint32_t top = 1u << b;
  uint32_t code;
  if (y >= 0.0) code = static_cast<uint32_t>(y * top) | top;
  else code = static_cast<uint32_t>((y + 1.0) * top);
  // All ones is not a valid code: a sample exactly at its scale factor takes the largest one.
  return std::min(code, (top << 1) - 2u);
}

uint32_t quantise_layer2(double x, int steps) {
  // Spreads -1 to 1 evenly over the steps: with 3 steps, -1 gives 0, 0 gives 1.5 and so 1, and 1
  // gives 3, cut to 2. Negative values are zeroed first because converting them to unsigned is
  // undefined.
  double v = (x + 1.0) * steps * 0.5;
  if (v < 0.0) v = 0.0;
  uint32_t code = static_cast<uint32_t>(v);
  return std::min(code, static_cast<uint32_t>(steps - 1));
}

void quantise(mpeg_audio_encoder* e) {
  const bool l1 = layer1(e);
  const int parts = l1 ? 1 : 3;
  const int bands = l1 ? 32 : e->sblimit;
  for (int c = 0; c < e->channels; ++c)
    for (int sb = 0; sb < bands; ++sb) {
      int a = e->alloc[c][sb];
      if (a == 0) continue;
      const bool joint = sb >= e->jsbound && e->channels == 2;
      if (joint && c == 1) continue;  // one set of samples in the joint range
      for (int p = 0; p < parts; ++p) {
        // Joint samples are normalised by the mix's own scale factor, which is not transmitted.
        // The stream carries each channel's factor instead, so a decoder gives the shared samples
        // a separate level per channel.
        int idx = joint ? e->joint_scf[p][sb] : e->scf[c][p][sb];
        double inv = e->inv_scale[idx];
        for (int b = 0; b < 12; ++b) {
          double x = (joint ? e->joint_sample[p][b][sb] : e->sb_sample[c][p][b][sb]) * inv;
          e->codes[c][p][b][sb] = l1 ? quantise_layer1(x, a) : quantise_layer2(x, kQuantClasses[e->table->cls[sb][a]].steps);
        }
      }
    }
}

uint32_t header_word(const audio_frame_header& h) {
  // Fields are joined without masking, so each must already fit its width. Two are stored
  // differently from the record: the layer as 4 - layer (Layer II becomes 2), and protection
  // inverted, where 0 announces a CRC.
  return (0xFFFu << 20) | (static_cast<uint32_t>(h.id) << 19) | (static_cast<uint32_t>(4 - h.layer) << 17) |
         (static_cast<uint32_t>(h.protection ? 0 : 1) << 16) | (static_cast<uint32_t>(h.bitrate_index) << 12) |
         (static_cast<uint32_t>(h.sampling_frequency) << 10) | (static_cast<uint32_t>(h.padding_bit) << 9) |
         (static_cast<uint32_t>(h.private_bit) << 8) | (static_cast<uint32_t>(h.mode) << 6) |
         (static_cast<uint32_t>(h.mode_extension) << 4) | (static_cast<uint32_t>(h.copyright) << 3) |
         (static_cast<uint32_t>(h.original) << 2) | static_cast<uint32_t>(h.emphasis);
}

uint32_t frame_crc(const mpeg_audio_encoder* e, uint32_t word) {
  uint32_t crc = 0xFFFF;
  // The CRC covers the low 16 header bits, the allocation and, in Layer II, scfsi. These loops
  // must visit bands and channels in the same order as write_frame, or decoders will see a
  // mismatch.
  crc_update(crc, word & 0xFFFFu, 16);
  const int ch = e->channels;
  if (layer1(e)) {
    for (int sb = 0; sb < 32; ++sb)
      for (int c = 0; c < (sb < e->jsbound ? ch : 1); ++c) crc_update(crc, static_cast<uint32_t>(e->alloc[c][sb]), 4);
    return crc;
  }
  const AllocTable& t = *e->table;
  for (int sb = 0; sb < e->sblimit; ++sb)
    for (int c = 0; c < (sb < e->jsbound ? ch : 1); ++c)
      crc_update(crc, static_cast<uint32_t>(e->alloc[c][sb]), t.nbal[sb]);
  for (int sb = 0; sb < e->sblimit; ++sb)
    for (int c = 0; c < ch; ++c)
      if (e->alloc[c][sb]) crc_update(crc, static_cast<uint32_t>(e->scfsi[c][sb]), 2);
  return crc;
}

void write_frame(mpeg_audio_encoder* e, int frame_bytes) {
  audio_bit_writer* w = &e->writer;
  const uint64_t start_bits = w->bit_count;
  const int ch = e->channels;
  const bool l1 = layer1(e);
  // The whole frame fits one block when the stream's chunk size allows (checked at Init).
  audio_bit_writer_ensure_room(w, frame_bytes);
  uint32_t word = header_word(e->header);
  w->header(w, word, &e->header);
  if (e->header.protection) audio_bit_writer_put_bits(w, frame_crc(e, word), 16);
  if (l1) {
    for (int sb = 0; sb < 32; ++sb)
      for (int c = 0; c < (sb < e->jsbound ? ch : 1); ++c) audio_bit_writer_put_bits(w, e->alloc[c][sb], 4);
    // Scale factors go out for both channels even above the joint bound, where only the allocation
    // and samples are shared.
    for (int sb = 0; sb < 32; ++sb)
      for (int c = 0; c < ch; ++c)
        if (e->alloc[c][sb]) audio_bit_writer_put_bits(w, e->scf[c][0][sb], 6);
  } else {
    const AllocTable& t = *e->table;
    for (int sb = 0; sb < e->sblimit; ++sb)
      for (int c = 0; c < (sb < e->jsbound ? ch : 1); ++c) audio_bit_writer_put_bits(w, e->alloc[c][sb], t.nbal[sb]);
    for (int sb = 0; sb < e->sblimit; ++sb)
      for (int c = 0; c < ch; ++c)
        if (e->alloc[c][sb]) audio_bit_writer_put_bits(w, e->scfsi[c][sb], 2);
    for (int sb = 0; sb < e->sblimit; ++sb)
      for (int c = 0; c < ch; ++c) {
        if (!e->alloc[c][sb]) continue;
        const int* s0 = &e->scf[c][0][sb];
        switch (e->scfsi[c][sb]) {
          case 0:
            audio_bit_writer_put_bits(w, s0[0], 6);
            audio_bit_writer_put_bits(w, e->scf[c][1][sb], 6);
            audio_bit_writer_put_bits(w, e->scf[c][2][sb], 6);
            break;
          case 1:
          // Values 1 and 3 both leave two distinct factors, and after select_scfsi these sit in
          // the first and third parts whichever neighbour the middle one joined.
          case 3:
            audio_bit_writer_put_bits(w, s0[0], 6);
            audio_bit_writer_put_bits(w, e->scf[c][2][sb], 6);
            break;
          default: audio_bit_writer_put_bits(w, s0[0], 6); break;
        }
      }
  }
  // Samples through the direct path, with room for the rest of the frame.
  const int written = static_cast<int>((w->bit_count - start_bits) / 8);
  audio_direct_run run = audio_direct_begin(w, frame_bytes - written);
  if (l1) {
    for (int b = 0; b < 12; ++b)
      for (int sb = 0; sb < 32; ++sb)
        for (int c = 0; c < (sb < e->jsbound ? ch : 1); ++c) {
          int a = e->alloc[c][sb];
          if (a) audio_direct_put(run, e->codes[c][0][b][sb], a + 1);
        }
  } else {
    const AllocTable& t = *e->table;
    for (int p = 0; p < 3; ++p)
      for (int g = 0; g < 4; ++g)
        for (int sb = 0; sb < e->sblimit; ++sb)
          for (int c = 0; c < (sb < e->jsbound ? ch : 1); ++c) {
            int a = e->alloc[c][sb];
            if (!a) continue;
            const QuantClass& q = kQuantClasses[t.cls[sb][a]];
            // Rows of codes hold 32 bands, so offsets 0, 32 and 64 are three successive samples of
            // the same band.
            const uint32_t* code = &e->codes[c][p][3 * g][sb];
            if (q.group == 3) {
              audio_direct_put(run, code[0], q.bits);
              audio_direct_put(run, code[32], q.bits);
              audio_direct_put(run, code[64], q.bits);
            } else {
              uint32_t steps = static_cast<uint32_t>(q.steps);
              // Three codes are packed as digits in base `steps`, the first one lowest. With 3
              // steps, codes 2, 1, 2 give 2 + 3 * (1 + 3 * 2) = 23.
              audio_direct_put(run, code[0] + steps * (code[32] + steps * code[64]), q.bits);
            }
          }
  }
  // Ancillary data: zero bits up to the frame's length.
  const int64_t frame_bits = static_cast<int64_t>(frame_bytes) * 8;
  // Bits put through the open run are counted in run.added, so both counts are needed to know how
  // far the frame has got.
  int64_t used = static_cast<int64_t>(w->bit_count - start_bits) + static_cast<int64_t>(run.added);
  int64_t pad = frame_bits - used;
  while (pad > 0) {
    int n = pad > 32 ? 32 : static_cast<int>(pad);
    audio_direct_put(run, 0, n);
    pad -= n;
  }
  audio_direct_end(run);
}

// Codes one frame from the frame buffers.
void code_frame(mpeg_audio_encoder* e) {
  e->frames += 1;
  if (e->fraction != 0.0) {
    // Spreads the extra slots so that the average rate is met. With a fraction of 0.25 the lag
    // goes from -0.25 to -0.5 and -0.75 without padding, then a padded frame brings it to 0: one
    // frame in four is longer. This must precede the budget, which includes the padding slot.
    if (e->slot_lag > e->fraction - 1.0) {
      e->header.padding_bit = 0;
      e->slot_lag -= e->fraction;
    } else {
      e->header.padding_bit = 1;
      e->slot_lag += 1.0 - e->fraction;
    }
  }
  e->budget = (e->whole_slots + e->header.padding_bit) * e->bits_per_slot;
  const bool l1 = layer1(e);
  // Filterbank and scale factors first in both layers: model 1 weighs each band's spectrum
  // against the scale factors of the same frame (those of the frame before would send the
  // frame's bits to the wrong bands at every onset).
  analyse(e);
  run_model(e);
  if (l1) {
    allocate_layer1(e);
  } else {
    // The allocator prices side information from scfsi, and quantise needs the merged factors, so
    // this comes before both.
    select_scfsi(e);
    allocate_layer2(e);
  }
  quantise(e);
  const int frame_bytes = frame_length(e->header.layer, e->kbps, e->sf_code, e->header.padding_bit);
  const uint64_t before = e->writer.bit_count;
  write_frame(e, frame_bytes);
  const double bits = static_cast<double>(e->writer.bit_count - before);
  const long slots = static_cast<long>(bits / e->bits_per_slot);
  const long rest = static_cast<long>(bits) - slots * e->bits_per_slot;
  if (rest != 0) e->services.inf_printf("Sent %ld bits = %ld slots plus %ld\n", static_cast<long>(bits), slots, rest);
  e->bits_sent += bits;
  audio_frame_info info{};
  info.length = frame_bytes;
  // Start time in 27 MHz ticks: samples over kHz give milliseconds, times 90 and 300. The second
  // Layer II frame at 48 kHz starts at 24 ms, or 648,000. The frame is already counted, hence the
  // minus one.
  info.start_time = static_cast<int64_t>(e->samples_per_frame * static_cast<double>(e->frames - 1) /
                                         sample_rate_khz(e->sf_code) * 90.0 * 300.0);
  e->writer.frame_end(&e->writer, &info);
}

int frame_samples(const mpeg_audio_encoder* e) { return e->samples_per_frame * e->channels; }

// Codes a complete staging buffer; 2 when the stream has failed.
int produce_frame(mpeg_audio_encoder* e) {
  if (e->writer.error) {
    e->staged = 0;  // the stream has failed: the frame is dropped
    e->services.err_printf("A002:Could not write to audio file");
    return 2;
  }
  // The error flag is tested before coding, so a write that fails during this frame shows up at
  // the next call, or in mpegOutAudioDone after the last one.
  split_staging(e);
  e->staged = 0;
  code_frame(e);
  return 0;
}

}  // namespace

int frame_coder_max_frame_bytes(const mpeg_audio_encoder* e) {
  // Reads fraction, kbps and the header's layer, so init calls it only once those are set.
  return frame_length(e->header.layer, e->kbps, e->sf_code, e->fraction != 0.0 ? 1 : 0);
}

// Prepares the encoder for a new stream. The clearing below goes by the order of members in the
// struct: moving one across either end of the range changes whether it is wiped. The settings are
// read afterwards and so must lie outside it.
int frame_coder_init(mpeg_audio_encoder* e) {
  const int sf = sampling_frequency_code(e->sample_rate);
  if (sf < 0) {
    e->services.err_printf("A001:Unknown audio sampling rate");
    return 2;
  }
  // Clear every per-stream member: from the header record up to the filterbank tables.
  std::memset(reinterpret_cast<char*>(&e->header), 0,
              reinterpret_cast<char*>(&e->filter_tables) - reinterpret_cast<char*>(&e->header));
  std::memset(e->filter, 0, sizeof(e->filter));
  const mpeg_a_settings& s = e->settings;
  e->sf_code = sf;
  e->header.id = 1;
  e->header.layer = s.audioLayer;
  e->header.protection = s.errorProtection;
  e->header.bitrate_index = s.audioBitrate;
  e->header.sampling_frequency = sf;
  e->header.private_bit = s.privateBit;
  e->header.mode = s.audioMode;
  e->header.copyright = s.copyrightBit;
  e->header.original = s.originalBit;
  e->header.emphasis = s.deEmphasis;
  e->channels = s.audioMode == 3 ? 1 : 2;
  e->kbps = bitrate_kbps(s.audioLayer, s.audioBitrate);
  e->table_number = -1;
  if (s.audioLayer == 1) {
    e->sblimit = 32;
    e->table = nullptr;
  } else {
    choose_table(e);
  }
  e->jsbound = e->sblimit;
  if (s.audioMode == 1) e->jsbound = js_bound(0);
  e->crc_bits = s.errorProtection ? 16 : 0;
  e->bits_per_slot = s.audioLayer == 1 ? 32 : 8;
  e->samples_per_frame = s.audioLayer == 1 ? 384 : 1152;
  // Milliseconds per frame times kbps gives bits, divided by the slot size. Layer II at 192 kbps:
  // 48 kHz gives 24 * 192 / 8 = 576 slots exactly, 44.1 kHz about 626.94, so 626 whole slots and a
  // fraction of 0.94 that padding makes up.
  double avg = (e->samples_per_frame / sample_rate_khz(sf)) * (static_cast<double>(e->kbps) / e->bits_per_slot);
  e->whole_slots = static_cast<int>(avg);
  e->fraction = avg - e->whole_slots;
  e->slot_lag = -e->fraction;
  if (e->fraction < 1e-10) e->fraction = 0.0;  // an exact number of slots: never padded
  e->max_frame_bytes = frame_coder_max_frame_bytes(e);
  for (int i = 0; i < 63; ++i) e->inv_scale[i] = 1.0 / scale_factors()[i];
  filterbank_build(&e->filter_tables);
  psy_init(&e->psy, s.audioLayer, sf);
  return 0;
}

int frame_coder_put(mpeg_audio_encoder* e, const uint8_t* data, uint32_t length) {
  // An odd trailing byte is dropped, not kept for the next call. Whole samples that do not fill a
  // frame stay staged between calls.
  const uint32_t count = length / 2;
  const int need = frame_samples(e);
  for (uint32_t i = 0; i < count; ++i) {
    // Joins little-endian bytes whatever the host's byte order: 0x34, 0x12 becomes 0x1234, and
    // 0xFF, 0xFF becomes -1.
    e->staging[e->staged++] = static_cast<int16_t>(static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
    if (e->staged == need && produce_frame(e) != 0) return 2;
  }
  return 0;
}

int frame_coder_flush(mpeg_audio_encoder* e) {
  // Input that ended on a frame boundary adds no extra silent frame. Otherwise the rest is zeroed:
  // 1000 staged values of a stereo Layer II frame are followed by 1304 zeros.
  if (e->staged == 0) return 0;
  const int need = frame_samples(e);
  for (int i = e->staged; i < need; ++i) e->staging[i] = 0;
  e->staged = need;
  return produce_frame(e);
}

}  // namespace mpga
