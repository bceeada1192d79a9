// Psychoacoustic models 1 and 2: per frame and channel, 32 signal-to-mask ratios in dB.
#pragma once

#include <cstdint>

namespace mpga {

// Radix-2 complex FFT on precomputed twiddles and a bit-reversal swap list.
struct Fft {
  int n;
  double cos_table[512];
  double sin_table[512];
  // The same twiddles laid out a stage at a time: the butterflies of a stage with `half`
  // pairs per group take entries half - 1 .. 2 half - 2, so a vector form loads them whole.
  double stage_cos[1023];
  double stage_sin[1023];
  int16_t swaps[1024][2];
  int swap_count;
};
void fft_build(Fft* f, int n);
// The fastest form this processor runs; every form gives the plain form's values bit for bit.
void fft_run(const Fft* f, double* re, double* im);
void fft_run_plain(const Fft* f, double* re, double* im);
// AVX2 form (four butterflies a step, no fused multiply-add); only where avx2_built() and
// the processor has AVX2.
void fft_run_avx2(const Fft* f, double* re, double* im);
// The bit-reversal swaps and one stage of groups `len` long, in the plain form.
void fft_reorder(const Fft* f, double* re, double* im);
void fft_stage_plain(const Fft* f, double* re, double* im, int len);
bool avx2_built();

// The lines 0..512 of one model 2 pass: from the spectrum and the two previous passes'
// magnitudes and phases, each line's energy, unpredictability, magnitude and phase. The new
// magnitudes and phases may be the oldest ones' arrays (the encoder rotates two slots).
struct Model2Lines {
  const double* re;
  const double* im;
  const double* r_old;
  const double* r_oldest;
  const double* f_old;
  const double* f_oldest;
  double* energy;
  double* unpred;
  double* r_new;
  double* f_new;
};
void model2_line(const Model2Lines& l, int k);  // one line, the plain form's arithmetic
void model2_lines(const Model2Lines& l);        // the fastest form; all give the same values
void model2_lines_plain(const Model2Lines& l);
void model2_lines_avx2(const Model2Lines& l);  // the arithmetic four lines a step, libm calls per line

// Model 1 frequency table of a layer and sampling rate: sampled FFT lines with their Bark
// value and absolute threshold, the critical-band boundaries and the map line -> entry.
struct Model1Tables {
  int entries;
  int line[136];
  double bark[136];
  double ath[136];  // dB
  int bands;
  int boundary[32];  // entry index where each critical band starts; boundary[bands] = entries
  int16_t entry_of_line[512];
};

struct Model1State {
  double ring[2][1408];
  int offset[2];
  double window[1024];
  Fft fft;
  Model1Tables tables;
};

constexpr int kMaxPartitions = 96;

struct Model2State {
  double window[1024];
  Fft fft;
  int partitions;
  int16_t partition_of_line[513];
  int16_t first_line[kMaxPartitions];
  int16_t line_count[kMaxPartitions];
  double bval[kMaxPartitions];
  double min_snr[kMaxPartitions];
  double tonal_masking[kMaxPartitions];
  double spread[kMaxPartitions][kMaxPartitions];  // spread[i][j]: from j into i
  int16_t spread_first[kMaxPartitions];
  int16_t spread_last[kMaxPartitions];
  double spread_norm[kMaxPartitions];  // 1 / sum_j spread[i][j]
  double abs_threshold[513];           // energy
  // Per channel.
  double save[2][1056];
  double mag[2][2][513];
  double phase[2][2][513];
  double prev_threshold[2][513];  // 32 x the previous frame's line thresholds
  int slot_new, slot_old, slot_oldest;
  int flush, sync_size, sync_flush;
};

struct PsyState {
  int layer;
  int sf_code;
  Model1State m1;
  Model2State m2;
};

// Builds the tables of both models for a layer and rate and clears all histories.
void psy_init(PsyState* s, int layer, int sf_code);
// Model 1. samples: the channel's frame buffer (1,152 Layer II, 384 Layer I); scf_max: the
// scale-factor maxima to use; per_channel_kbps lowers the absolute threshold at 96 and up.
void psy_model1(PsyState* s, int ch, const int16_t* samples, const double scf_max[32], int sblimit,
                int per_channel_kbps, double smr[32]);
// Model 2. samples: the channel's frame buffer (Layer II 1,152, Layer I 448 positions).
void psy_model2(PsyState* s, int ch, const int16_t* samples, double smr[32]);

// Critical-band rate (Bark) and absolute threshold (dB SPL) of a frequency in Hz.
double bark_of(double hz);
double ath_db(double hz);

}  // namespace mpga
