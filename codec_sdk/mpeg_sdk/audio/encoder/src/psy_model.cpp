// Psychoacoustic models 1 and 2.
//
// The frequency tables of both models are generated from the critical-band-rate and
// threshold-in-quiet curves: Bark z(f) = 13 atan(0.00076 f) + 3.5 atan((f / 7500)^2) and
// the threshold 3.64 (f/1k)^-0.8 - 6.5 exp(-0.6 (f/1k - 3.3)^2) + 0.001 (f/1k)^4 dB, on
// the sampled FFT lines of the model 1 tables (every line up to 48, then every 2nd up to 96,
// every 4th up to 192 and every 8th above in Layer II; every line, 2nd and 4th in Layer I).
#include "psy_model.h"

#include "win32/cpu_features.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mpga {

namespace {
const double kPi = 3.14159265358979323846;

double db_to_power(double db) { return std::pow(10.0, db * 0.1); }
double power_to_db(double p) { return 10.0 * std::log10(p); }

void build_model1_tables(Model1Tables* t, int layer, int sf_code) {
  static const int kEntries[2][3] = {{108, 104, 104}, {132, 128, 134}};
  const int fft_n = layer == 1 ? 512 : 1024;
  const int half = fft_n / 2;
  const double rate = sf_code == 0 ? 44100.0 : sf_code == 1 ? 48000.0 : 32000.0;
  const int count = kEntries[layer == 1 ? 0 : 1][sf_code];
  int n = 0, line = 1;
  while (n < count && line < half) {
    t->line[n++] = line;
    int step = line < 48 ? 1 : line < 96 ? 2 : (layer == 1 || line < 192) ? 4 : 8;
    line += step;
  }
  t->entries = n;
  for (int i = 0; i < n; ++i) {
    double hz = t->line[i] * rate / fft_n;
    t->bark[i] = bark_of(hz);
    t->ath[i] = ath_db(hz);
  }
  // Critical bands: a new band starts where the integer part of the Bark value grows.
  t->bands = 0;
  t->boundary[t->bands++] = 0;
  // Stops at 31 bands because boundary has 32 places and one must remain for the end marker.
  for (int i = 1; i < n && t->bands < 31; ++i)
    if (std::floor(t->bark[i]) > std::floor(t->bark[t->boundary[t->bands - 1]])) t->boundary[t->bands++] = i;
  t->boundary[t->bands] = n;
  int e = 0;
  for (int k = 0; k < half; ++k) {
    while (e + 1 < n && t->line[e + 1] <= k) ++e;
    t->entry_of_line[k] = static_cast<int16_t>(e);
  }
}

void build_model2_tables(Model2State* m, int layer, int sf_code) {
  const double rate = sf_code == 0 ? 44100.0 : sf_code == 1 ? 48000.0 : 32000.0;
  // Full-scale 16-bit sine through the Hann window: |X| = 32768 * 1024 / 4 per line; taken as
  // 96 dB so thresholds in quiet (dB SPL) convert to energies.
  const double full_scale_db = 20.0 * std::log10(32768.0 * 256.0);
  double line_bark[513];
  for (int k = 0; k <= 512; ++k) {
    double hz = k * rate / 1024.0;
    line_bark[k] = bark_of(hz);
    double ath = ath_db(std::max(hz, rate / 1024.0 * 0.5));
    m->abs_threshold[k] = db_to_power(ath - 96.0 + full_scale_db);
  }
  int p = 0, k = 0;
  // A partition takes lines while they lie within 0.33 Bark of its first one. At the low end lines
  // are further apart than that (about 0.43 Bark at 44.1 kHz), so partitions hold a single line
  // there.
  while (k <= 512 && p < kMaxPartitions) {
    int first = k;
    double sum = 0.0;
    while (k <= 512 && (line_bark[k] - line_bark[first] <= 0.33 || k == first)) {
      sum += line_bark[k];
      m->partition_of_line[k] = static_cast<int16_t>(p);
      ++k;
    }
    // The last possible partition takes in all lines left, so that each line has a partition.
    if (p == kMaxPartitions - 1)
      for (; k <= 512; ++k) {
        sum += line_bark[k];
        m->partition_of_line[k] = static_cast<int16_t>(p);
      }
    m->first_line[p] = static_cast<int16_t>(first);
    m->line_count[p] = static_cast<int16_t>(k - first);
    m->bval[p] = sum / (k - first);
    ++p;
  }
  m->partitions = p;
  for (int i = 0; i < p; ++i) {
    double z = m->bval[i];
    m->tonal_masking[i] = std::max(15.5 + z, 24.5);
    int zr = static_cast<int>(std::lround(z));
    static const double kMinSnr[] = {20, 20, 20, 20, 20, 17, 15, 10, 7, 4.4, 4.5};
    m->min_snr[i] = zr < 11 ? kMinSnr[zr] : 4.5;
    double norm = 0.0;
    int lo = -1, hi = -1;
    for (int j = 0; j < p; ++j) {
      // x is positive when partition i lies above the masker j. The curve y is near 0 dB at x = 0
      // and ends up falling about 10 dB a unit upward but 25 downward, so masking reaches further
      // up. Between 0.5 and 2.5, a deepens it by up to 8 dB, at x = 1.5.
      double x = 1.05 * (m->bval[i] - m->bval[j]);
      double a = (x >= 0.5 && x <= 2.5) ? 8.0 * ((x - 0.5) * (x - 0.5) - 2.0 * (x - 0.5)) : 0.0;
      double xx = x + 0.474;
      double y = 15.811389 + 7.5 * xx - 17.5 * std::sqrt(1.0 + xx * xx);
      double w = y <= -100.0 ? 0.0 : db_to_power(a + y);
      m->spread[i][j] = w;
      if (w > 0.0) {
        if (lo < 0) lo = j;
        hi = j;
      }
      norm += w;
    }
    m->spread_first[i] = static_cast<int16_t>(lo < 0 ? 0 : lo);
    m->spread_last[i] = static_cast<int16_t>(hi < 0 ? -1 : hi);
    m->spread_norm[i] = norm > 0.0 ? 1.0 / norm : 0.0;
  }
  for (int i = 0; i < 1024; ++i) m->window[i] = 0.5 * (1.0 - std::cos(2.0 * kPi * (i - 0.5) / 1024.0));
  if (layer == 1) {
    m->flush = 384;
    m->sync_size = 1024;
    m->sync_flush = 576;
  } else {
    m->flush = 576;
    m->sync_size = 1056;
    m->sync_flush = 480;
  }
}

// A masking component of model 1.
struct Component {
  int line;
  double level;
  bool tonal;
};
}  // namespace

double bark_of(double hz) { return 13.0 * std::atan(0.00076 * hz) + 3.5 * std::atan((hz / 7500.0) * (hz / 7500.0)); }

double ath_db(double hz) {
  // The floor keeps the negative power finite at 0 Hz. The cap at the end acts near the top: at 20
  // kHz the f^4 term alone is 160 dB.
  double f = std::max(hz, 20.0) / 1000.0;
  double t = 3.64 * std::pow(f, -0.8) - 6.5 * std::exp(-0.6 * (f - 3.3) * (f - 3.3)) + 0.001 * f * f * f * f;
  return std::min(t, 96.0);
}

// n must be a power of two and at most 1,024 to fit the arrays. The negated sine makes this the
// forward transform.
void fft_build(Fft* f, int n) {
  f->n = n;
  for (int i = 0; i < n / 2; ++i) {
    f->cos_table[i] = std::cos(2.0 * kPi * i / n);
    f->sin_table[i] = -std::sin(2.0 * kPi * i / n);
  }
  for (int len = 2; len <= n; len <<= 1) {
    // A stage uses every stride-th twiddle, and the stages lie end to end: len 2 at index 0, len 4
    // at 1..2, len 8 at 3..6.
    const int half = len >> 1, stride = n / len;
    for (int j = 0; j < half; ++j) {
      f->stage_cos[half - 1 + j] = f->cos_table[j * stride];
      f->stage_sin[half - 1 + j] = f->sin_table[j * stride];
    }
  }
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  f->swap_count = 0;
  for (int i = 0; i < n; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    // Storing a pair only from its lower index keeps it from being swapped back. With n = 8, 1
    // (001) pairs with 4 (100), while 2 (010) stays put.
    if (r > i) {
      f->swaps[f->swap_count][0] = static_cast<int16_t>(i);
      f->swaps[f->swap_count][1] = static_cast<int16_t>(r);
      ++f->swap_count;
    }
  }
}

void fft_reorder(const Fft* f, double* re, double* im) {
  for (int s = 0; s < f->swap_count; ++s) {
    int a = f->swaps[s][0], b = f->swaps[s][1];
    std::swap(re[a], re[b]);
    std::swap(im[a], im[b]);
  }
}

void fft_stage_plain(const Fft* f, double* re, double* im, int len) {
  const int n = f->n, half = len >> 1;
  const double* wr_of = f->stage_cos + half - 1;
  const double* wi_of = f->stage_sin + half - 1;
  for (int base = 0; base < n; base += len) {
    for (int j = 0; j < half; ++j) {
      double wr = wr_of[j], wi = wi_of[j];
      int a = base + j, b = a + half;
      double tr = re[b] * wr - im[b] * wi;
      double ti = re[b] * wi + im[b] * wr;
      re[b] = re[a] - tr;
      im[b] = im[a] - ti;
      re[a] += tr;
      im[a] += ti;
    }
  }
}

void fft_run_plain(const Fft* f, double* re, double* im) {
  fft_reorder(f, re, im);
  for (int len = 2; len <= f->n; len <<= 1) fft_stage_plain(f, re, im, len);
}

void model2_line(const Model2Lines& l, int k) {
  double e = l.re[k] * l.re[k] + l.im[k] * l.im[k];
  double r = std::sqrt(e);
  double f = (l.re[k] != 0.0 || l.im[k] != 0.0) ? std::atan2(l.im[k], l.re[k]) : 0.0;
  // The prediction continues the change between the last two passes. rp can go negative (old 1,
  // oldest 3 gives -1), hence the fabs in denom.
  double rp = 2.0 * l.r_old[k] - l.r_oldest[k];
  double fp = 2.0 * l.f_old[k] - l.f_oldest[k];
  double denom = r + std::fabs(rp);
  double c = 0.0;
  if (denom != 0.0) {
    // c is the distance between the actual and the predicted point over the sum of their
    // magnitudes: 0 for a match, 1 when they are opposite or just one of them is zero.
    double dx = r * std::cos(f) - rp * std::cos(fp);
    double dy = r * std::sin(f) - rp * std::sin(fp);
    c = std::sqrt(dx * dx + dy * dy) / denom;
  }
  // Results are stored last because r_new and f_new may be the r_oldest and f_oldest arrays read
  // above.
  l.energy[k] = e;
  l.unpred[k] = c;
  l.r_new[k] = r;
  l.f_new[k] = f;
}

void model2_lines_plain(const Model2Lines& l) {
  for (int k = 0; k <= 512; ++k) model2_line(l, k);
}

void model2_lines(const Model2Lines& l) {
  static const bool use_avx2 = avx2_built() && zandu::cpu::processor_has_avx2();
  if (use_avx2) model2_lines_avx2(l);
  else model2_lines_plain(l);
}

void fft_run(const Fft* f, double* re, double* im) {
  static const bool use_avx2 = avx2_built() && zandu::cpu::processor_has_avx2();
  if (use_avx2) fft_run_avx2(f, re, im);
  else fft_run_plain(f, re, im);
}

#if !defined(ZANDU_MPGAOUT_AVX2)
bool avx2_built() { return false; }
void fft_run_avx2(const Fft* f, double* re, double* im) { fft_run_plain(f, re, im); }
void model2_lines_avx2(const Model2Lines& l) { model2_lines_plain(l); }
#endif

void psy_init(PsyState* s, int layer, int sf_code) {
  s->layer = layer;
  s->sf_code = sf_code;
  Model1State* m1 = &s->m1;
  std::memset(m1->ring, 0, sizeof(m1->ring));
  m1->offset[0] = m1->offset[1] = 256;
  const int n1 = layer == 1 ? 512 : 1024;
  // The mean square of a Hann window is 3/8, so sqrt(8/3) restores the signal's mean power;
  // dividing by n1 offsets the gain of the unscaled FFT.
  for (int i = 0; i < n1; ++i)
    m1->window[i] = std::sqrt(8.0 / 3.0) * 0.5 * (1.0 - std::cos(2.0 * kPi * i / n1)) / n1;
  fft_build(&m1->fft, n1);
  build_model1_tables(&m1->tables, layer, sf_code);

  Model2State* m2 = &s->m2;
  fft_build(&m2->fft, 1024);
  build_model2_tables(m2, layer, sf_code);
  std::memset(m2->save, 0, sizeof(m2->save));
  std::memset(m2->mag, 0, sizeof(m2->mag));
  std::memset(m2->phase, 0, sizeof(m2->phase));
  for (int ch = 0; ch < 2; ++ch)
    for (int k = 0; k < 513; ++k) m2->prev_threshold[ch][k] = 6.080237e13;
  m2->slot_new = 0;
  m2->slot_old = 1;
  m2->slot_oldest = 0;
}

void psy_model1(PsyState* s, int ch, const int16_t* samples, const double scf_max[32], int sblimit,
                int per_channel_kbps, double smr[32]) {
  Model1State* m = &s->m1;
  const Model1Tables& t = m->tables;
  const bool l2 = s->layer != 1;
  const int n = l2 ? 1024 : 512, half = n / 2;
  // lead is ring_size - 192, so the FFT starts 192 samples before the new frame: it covers 192 old
  // and 832 new samples in Layer II, 192 and 320 in Layer I.
  const int ring_size = l2 ? 1408 : 640, frame = l2 ? 1152 : 384, lead = l2 ? 1216 : 448;
  const int lines_per_sb = l2 ? 16 : 8;
  double* ring = m->ring[ch];
  int offset = m->offset[ch];
  for (int i = 0; i < frame; ++i) ring[(offset + i) % ring_size] = samples[i] / 32768.0;
  double re[1024], im[1024];
  for (int i = 0; i < n; ++i) {
    re[i] = ring[(offset + lead + i) % ring_size] * m->window[i];
    im[i] = 0.0;
  }
  m->offset[ch] = (offset + frame) % ring_size;
  fft_run(&m->fft, re, im);

  // Each line's level in dB and, once, its power back from that level (the sums below take
  // the same values line by line).
  double power[512], line_power[512];
  for (int k = 0; k < half; ++k) {
    // The 1e-20 floor keeps the logarithm finite and puts a silent line at about -109.7 dB, still
    // above the -200 that marks cleared lines in rest.
    power[k] = power_to_db(std::max(re[k] * re[k] + im[k] * im[k], 1e-20)) + 90.309;
    line_power[k] = db_to_power(power[k]);
  }

  double sb_level[32];
  for (int sb = 0; sb < 32; ++sb) {
    double sum = db_to_power(-200.0);
    for (int k = sb * lines_per_sb; k < (sb + 1) * lines_per_sb && k < half; ++k) sum += line_power[k];
    sb_level[sb] = power_to_db(sum);
  }

  // Tonal components: local maxima 7 dB above their neighbourhood.
  double rest[512];
  std::memcpy(rest, power, sizeof(double) * half);
  bool tonal_line[513] = {};
  Component comps[512];
  int count = 0;
  const int tonal_end = l2 ? 500 : 250;
  for (int k = 2; k < tonal_end; ++k) {
    // Strict on the left and loose on the right, so two equal neighbouring lines give one peak,
    // not two or none.
    if (!(power[k] > power[k - 1] && power[k] >= power[k + 1])) continue;
    int run;
    if (l2) run = (k < 3 || k > 500) ? 0 : k <= 62 ? 2 : k <= 126 ? 3 : k < 255 ? 6 : 12;
    else run = (k < 3 || k > 250) ? 0 : k <= 62 ? 2 : k < 127 ? 3 : 6;
    bool tonal = true;
    // Starts at 2 because the direct neighbours belong to the peak and are added into its level.
    // At k = 2 run is 0, and being a local maximum is enough.
    for (int j = 2; j <= run && tonal; ++j) {
      if (k - j >= 0 && power[k] - 7.0 < power[k - j]) tonal = false;
      if (k + j < half && power[k] - 7.0 < power[k + j]) tonal = false;
    }
    if (!tonal) continue;
    double level = power_to_db(line_power[k - 1] + line_power[k] + line_power[k + 1]);
    comps[count++] = {k, level, true};
    tonal_line[k] = true;
    int reach = std::max(run, 1);
    // Clears the peak's surroundings in rest alone; power stays whole, so later peaks are judged
    // against unchanged levels.
    for (int j = -reach; j <= reach; ++j)
      if (k + j >= 0 && k + j < half) rest[k + j] = -200.0;
  }
  // Non-tonal components: the remaining power of each critical band.
  for (int b = 0; b < t.bands; ++b) {
    int first = t.line[t.boundary[b]];
    int next = t.boundary[b + 1] < t.entries ? t.line[t.boundary[b + 1]] : half;
    double sum = 0.0, weighted = 0.0;
    for (int k = first; k < next; ++k) {
      if (rest[k] <= -200.0) continue;
      double p = line_power[k];  // rest[k] is the line's own level where it is not cleared
      sum += p;
      weighted += p * (t.bark[t.entry_of_line[k]] - std::floor(t.bark[t.boundary[b]]));
    }
    int line = sum > 0.0 ? first + static_cast<int>(weighted / sum * (next - first)) : (first + next) / 2;
    line = std::clamp(line, first, std::max(first, next - 1));
    // Moves off a tonal line so that the two components do not share it.
    if (tonal_line[line]) line = tonal_line[line + 1] ? line + 1 : line - 1;
    line = std::clamp(line, 0, half - 1);
    if (sum > 0.0) comps[count++] = {line, power_to_db(sum), false};
  }
  std::sort(comps, comps + count, [](const Component& a, const Component& b) { return a.line < b.line; });
  // Decimation: below the threshold in quiet, then the weaker of two tonal neighbours
  // closer than 0.5 Bark.
  int kept = 0;
  for (int i = 0; i < count; ++i)
    if (comps[i].level >= t.ath[t.entry_of_line[comps[i].line]]) comps[kept++] = comps[i];
  count = kept;
  int prev = -1;
  for (int i = 0; i < count; ++i) {
    if (!comps[i].tonal) continue;
    if (prev >= 0) {
      double dz = t.bark[t.entry_of_line[comps[i].line]] - t.bark[t.entry_of_line[comps[prev].line]];
      // With tones of 60, 50 and 55 dB at 5.0, 5.3 and 5.6 Bark, the second drops and the third,
      // now measured from the first, is 0.6 away and stays. On equal levels the lower line wins.
      if (dz < 0.5) {
        if (comps[i].level > comps[prev].level) {
          comps[prev].level = -1e9;  // dropped
          prev = i;
        } else {
          comps[i].level = -1e9;
        }
        continue;
      }
    }
    prev = i;
  }
  kept = 0;
  for (int i = 0; i < count; ++i)
    if (comps[i].level > -1e8) comps[kept++] = comps[i];
  count = kept;

  // Global masking threshold at each table entry.
  const double ath_shift = per_channel_kbps >= 96 ? -12.0 : 0.0;
  double global[136];
  for (int i = 0; i < t.entries; ++i) {
    double z = t.bark[i];
    double sum = db_to_power(t.ath[i] + ath_shift);
    for (int j = 0; j < count; ++j) {
      double zj = t.bark[t.entry_of_line[comps[j].line]];
      double dz = z - zj;
      if (dz < -3.0 || dz >= 8.0) continue;
      double lvl = comps[j].level;
      double av = comps[j].tonal ? -(0.275 * zj + 6.025) : -(0.175 * zj + 2.025);
      // The pieces meet at dz = -1, 0 and 1. A 60 dB tone at 10 Bark adds, 2 Bark higher, 60 -
      // 8.775 - 25 = 26.2 dB. Above 1 Bark the slope flattens as the level rises, so loud
      // components mask further up.
      double vf;
      if (dz < -1.0) vf = 17.0 * (dz + 1.0) - (0.4 * lvl + 6.0);
      else if (dz < 0.0) vf = (0.4 * lvl + 6.0) * dz;
      else if (dz < 1.0) vf = -17.0 * dz;
      else vf = -(dz - 1.0) * (17.0 - 0.15 * lvl) - 17.0;
      sum += db_to_power(lvl + av + vf);
    }
    global[i] = power_to_db(sum);
  }
  const int bands = l2 ? sblimit : 32;
  for (int sb = 0; sb < 32; ++sb) {
    if (sb >= bands) {
      smr[sb] = 0.0;
      continue;
    }
    double lt_min = 1e9;
    bool any = false;
    for (int i = 0; i < t.entries; ++i) {
      if (t.line[i] >= sb * lines_per_sb && t.line[i] < (sb + 1) * lines_per_sb) {
        lt_min = std::min(lt_min, global[i]);
        any = true;
      }
    }
    if (!any) lt_min = t.ath[t.entries - 1];
    // A maximum of 1.0 gives 90.3 - 10 = 80.3 dB; the higher of this and the spectrum's level
    // counts as the signal.
    double scf_level = 20.0 * std::log10(std::max(scf_max[sb], 1e-20) * 32768.0) - 10.0;
    smr[sb] = std::max(sb_level[sb], scf_level) - lt_min;
  }
}

namespace {
// One model 2 pass over the save buffer; fills smr[32].
void model2_pass(Model2State* m, int ch, bool layer1, double smr[32]) {
  double re[1024], im[1024];
  for (int i = 0; i < 1024; ++i) {
    re[i] = m->save[ch][i] * m->window[i];
    im[i] = 0.0;
  }
  fft_run(&m->fft, re, im);
  double energy[513], unpred[513];
  Model2Lines lines = {re,
                       im,
                       m->mag[ch][m->slot_old],
                       m->mag[ch][m->slot_oldest],
                       m->phase[ch][m->slot_old],
                       m->phase[ch][m->slot_oldest],
                       energy,
                       unpred,
                       m->mag[ch][m->slot_new],
                       m->phase[ch][m->slot_new]};
  model2_lines(lines);
  const int np = m->partitions;
  double eb[kMaxPartitions] = {}, cb[kMaxPartitions] = {};
  for (int k = 0; k <= 512; ++k) {
    int p = m->partition_of_line[k];
    eb[p] += energy[k];
    cb[p] += energy[k] * unpred[k];
  }
  double ratio[kMaxPartitions], nb[kMaxPartitions];
  for (int i = 0; i < np; ++i) {
    double ecb = 0.0, ct = 0.0;
    for (int j = m->spread_first[i]; j <= m->spread_last[i]; ++j) {
      ecb += m->spread[i][j] * eb[j];
      ct += m->spread[i][j] * cb[j];
    }
    double c = ecb > 0.0 ? ct / ecb : 0.0;
    // The clamp keeps tonality between 1 (c = 0.05) and 0 (c = 0.5). At 10 Bark, where
    // tonal_masking is 25.5, snr thus runs from 25.5 down to 5.5 dB before the min_snr floor.
    c = std::clamp(c, 0.05, 0.5);
    double tonality = -std::log10(2.0 * c);
    double snr = tonality * m->tonal_masking[i] + (1.0 - tonality) * 5.5;
    snr = std::max(snr, m->min_snr[i]);
    ratio[i] = db_to_power(-snr);
    nb[i] = ecb * m->spread_norm[i] / m->line_count[i];
  }
  double thr[513];
  for (int k = 0; k <= 512; ++k) {
    int p = m->partition_of_line[k];
    double t = std::max(nb[p] * ratio[p], m->abs_threshold[k]);
    double limit = m->prev_threshold[ch][k];
    m->prev_threshold[ch][k] = 32.0 * t;
    if (layer1) t = std::max(std::min(t, limit), 0.00316 * t);
    thr[k] = t;
  }
  for (int sb = 0; sb < 32; ++sb) {
    double e = 0.0, tmin = 6.080237e13, tsum = 0.0;
    for (int k = 16 * sb; k <= 16 * sb + 16; ++k) {
      e += energy[k];
      tmin = std::min(tmin, thr[k]);
      tsum += thr[k];
    }
    if (e < 0.5) e = 0.5;
    smr[sb] = sb < 13 ? 10.0 * std::log10(e / (17.0 * tmin)) : 10.0 * std::log10(e / tsum);
  }
}

void rotate_slots(Model2State* m) {
  // Two slots serve three roles: a new pass overwrites the oldest one, so slot_oldest equals
  // slot_new.
  m->slot_new = 1 - m->slot_new;
  m->slot_old = 1 - m->slot_old;
  m->slot_oldest = m->slot_new;
}

void refill_save(Model2State* m, int ch, const int16_t* samples) {
  double* save = m->save[ch];
  std::memmove(save, save + m->flush, sizeof(double) * m->sync_flush);
  int fresh = m->sync_size - m->sync_flush;
  for (int i = 0; i < fresh; ++i) save[m->sync_flush + i] = samples[i];
}
}  // namespace

void psy_model2(PsyState* s, int ch, const int16_t* samples, double smr[32]) {
  Model2State* m = &s->m2;
  if (s->layer == 1) {
    if (ch == 0) rotate_slots(m);
    refill_save(m, ch, samples);
    model2_pass(m, ch, true, smr);
    return;
  }
  double second[32];
  rotate_slots(m);
  refill_save(m, ch, samples);
  model2_pass(m, ch, false, smr);
  rotate_slots(m);
  refill_save(m, ch, samples + 576);
  model2_pass(m, ch, false, second);
  // The more demanding half of the frame decides each subband.
  for (int sb = 0; sb < 32; ++sb) smr[sb] = std::max(smr[sb], second[sb]);
}

}  // namespace mpga
