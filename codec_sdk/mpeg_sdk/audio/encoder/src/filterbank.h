// Polyphase analysis filterbank: 32 new samples of one channel in, 32 subband samples out.
#pragma once

#include <cstdint>

namespace mpga {

// Tables built once per encoder object.
struct FilterbankTables {
  double window[512];    // analysis window C[511 - h] / 32,768 for history sample h (oldest first)
  double matrix[32][32]; // cos((2k + 1) m pi / 64) of the folded matrixing
  double matrix_by_term[32][32];  // the same, [m][k]: the SSE2 form takes two outputs a step
  int built;
};

// Per-channel history of the last 512 input samples, oldest first.
struct FilterbankState {
  int16_t history[512];
};

void filterbank_build(FilterbankTables* t);
// Appends 32 samples (stride `step` apart in `in`) and produces 32 subband samples, in the
// fastest form this processor runs (every form gives the plain form's values bit for bit).
void filterbank_analyse(const FilterbankTables* t, FilterbankState* s, const int16_t* in, int step, double out[32]);
void filterbank_analyse_plain(const FilterbankTables* t, FilterbankState* s, const int16_t* in, int step,
                              double out[32]);
// AVX2 form; only where the library is built with it and the processor has AVX2.
void filterbank_analyse_avx2(const FilterbankTables* t, FilterbankState* s, const int16_t* in, int step,
                             double out[32]);

}  // namespace mpga
