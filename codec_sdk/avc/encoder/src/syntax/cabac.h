// The binary arithmetic coder of CABAC and its context states.
//
// codILow keeps, above its 10 bits, the bits that the interval has settled but that have not
// gone out yet (`queued` of them): renormalisation is a shift by the count of leading zeros of
// the range, and every eighth bit a byte leaves the queue. A byte may still take a carry from
// a later addition: it is held back (`held`) together with the run of 0xFF bytes after it
// (`ones`) until a byte other than 0xFF follows. The queue starts at -1 so that the first bit
// a started coder produces (always 0) is never sent. Every store is checked against `end`: a
// store that does not fit sets `overflow` and is dropped, as is every later one.
//
// A context state is one byte: bit 0 valMPS, bits 1..6 pStateIdx when valMPS is 1 and
// 63 - pStateIdx when valMPS is 0. Three 128-entry tables indexed by that byte give the LPS
// range (four per state) and the next state after a bin 0 and after a bin 1.
#pragma once

#include <bit>
#include <cstdint>

#include "syntax/bitwriter.h"

namespace avcenc {

struct avcenc_cabac_encoder {
  uint32_t low = 0;        // codILow (10 bits) below the queued bits and a carry
  uint32_t range = 510;    // codIRange, 256..510 between operations
  int32_t queued = -1;     // settled bits above codILow's 10 not yet in a byte (0..7 between operations)
  uint32_t bit_count = 0;  // bits produced in the slice (the discarded first bit included)
  int32_t held = -1;       // the last byte, not yet stored (-1: none)
  uint32_t ones = 0;       // 0xFF bytes after it, not yet stored
  uint8_t* start = nullptr;  // where the slice data began
  uint8_t* out = nullptr;    // where the next byte is stored
  uint32_t bin_count = 0;    // bins coded in the slice
  uint8_t* end = nullptr;    // one past the last byte that may be stored
  uint32_t overflow = 0;     // 1 once a store did not fit
};

struct avcenc_cabac_tables {
  uint8_t range_lps[128 * 4];
  uint8_t next_state[2][128];  // after a bin 0, after a bin 1
};
extern const avcenc_cabac_tables avcenc_cabac_state_tables;

// low 0, range 510, an empty queue that drops the next bit, nothing held.
void avcenc_cabac_encoder_init(avcenc_cabac_encoder* c);
// Starts a slice's coder at the writer's current byte (the writer must be byte aligned and
// its cache empty); counters 0.
void avcenc_cabac_start(avcenc_cabac_encoder* c, avcenc_bitwriter* w);
// Hands the coder's output position back to the writer (after the final flush).
void avcenc_cabac_stop(const avcenc_cabac_encoder* c, avcenc_bitwriter* w);

// Takes the oldest eight queued bits (and the carry above them) out as a byte; for queues of
// 8 or more bits.
void avcenc_cabac_put_byte(avcenc_cabac_encoder* c);

// Shifts range and low left until the range is 256 or more (range 2..510).
inline void avcenc_cabac_renorm(avcenc_cabac_encoder* c) {
  const int shift = std::countl_zero(c->range) - 23;
  c->range <<= shift;
  c->low <<= shift;
  c->queued += shift;
  c->bit_count += static_cast<uint32_t>(shift);
  if (c->queued >= 8) avcenc_cabac_put_byte(c);
}

// A run of bins: the fields every bin changes, taken from the coder into a value the caller
// keeps (in registers: no context store can reach it) and handed back by
// avcenc_cabac_run_end before the coder is used otherwise. Bytes leaving the queue go through
// the coder with low and the queue handed over.
struct avcenc_cabac_run {
  avcenc_cabac_encoder* c;
  uint32_t low, range;
  int32_t queued;
  uint32_t bits = 0, bins = 0;  // produced in the run, not yet in the coder's counts
};

inline avcenc_cabac_run avcenc_cabac_run_begin(avcenc_cabac_encoder* c) { return {c, c->low, c->range, c->queued}; }

inline void avcenc_cabac_run_end(avcenc_cabac_run& r) {
  r.c->low = r.low;
  r.c->range = r.range;
  r.c->queued = r.queued;
  r.c->bit_count += r.bits;
  r.c->bin_count += r.bins;
  r.bits = 0;
  r.bins = 0;
}

inline void avcenc_cabac_run_settle(avcenc_cabac_run& r) {
  if (r.queued < 8) return;
  r.c->low = r.low;
  r.c->queued = r.queued;
  avcenc_cabac_put_byte(r.c);
  r.low = r.c->low;
  r.queued = r.c->queued;
}

inline void avcenc_cabac_run_decision(avcenc_cabac_run& r, uint8_t* state, uint32_t bin) {
  const uint32_t s = *state;
  *state = avcenc_cabac_state_tables.next_state[bin][s];
  const uint32_t lps = avcenc_cabac_state_tables.range_lps[s * 4 + ((r.range >> 6) & 3)];
  uint32_t range = r.range - lps;
  if (bin != (s & 1)) {
    r.low += range;
    range = lps;
  }
  const int shift = __builtin_clz(range) - 23;  // range is 2 or more here
  r.range = range << shift;
  r.low <<= shift;
  r.queued += shift;
  r.bits += static_cast<uint32_t>(shift);
  ++r.bins;
  avcenc_cabac_run_settle(r);
}

// n (1..8) bypass bins at once, the first in the top bit of `bins`: each bin doubles low and
// adds the range for a 1, so n of them shift low by n and add the range times their value.
inline void avcenc_cabac_run_bypass_bins(avcenc_cabac_run& r, uint32_t bins, int n) {
  r.low = (r.low << n) + r.range * bins;
  r.queued += n;
  r.bits += static_cast<uint32_t>(n);
  r.bins += static_cast<uint32_t>(n);
  avcenc_cabac_run_settle(r);
}

inline void avcenc_cabac_encode_decision(avcenc_cabac_encoder* c, uint8_t* state, uint32_t bin) {
  avcenc_cabac_run r = avcenc_cabac_run_begin(c);
  avcenc_cabac_run_decision(r, state, bin);
  avcenc_cabac_run_end(r);
}

inline void avcenc_cabac_encode_bypass_bins(avcenc_cabac_encoder* c, uint32_t bins, int n) {
  avcenc_cabac_run r = avcenc_cabac_run_begin(c);
  avcenc_cabac_run_bypass_bins(r, bins, n);
  avcenc_cabac_run_end(r);
}

inline void avcenc_cabac_encode_bypass(avcenc_cabac_encoder* c, uint32_t bin) {
  avcenc_cabac_encode_bypass_bins(c, bin & 1, 1);
}

// end_of_slice_flag or the I_PCM terminate bin; bin 1 also flushes the arithmetic state
// (the last bit written is the stop bit, or the bit before pcm alignment).
void avcenc_cabac_encode_terminate(avcenc_cabac_encoder* c, uint32_t bin);
// Pads the queue with zeros to the byte and stores it with what is held; `out` moves past the
// last bit.
void avcenc_cabac_flush(avcenc_cabac_encoder* c);
// Copies bytes at `out` (I_PCM samples) after a flush; bit_count grows by 8 per byte.
void avcenc_cabac_put_bytes(avcenc_cabac_encoder* c, const uint8_t* bytes, uint32_t n);

// Ideal cost of coding `bin` in context state byte `state`, in 1/65536 bit:
// round(-log2(p) * 65536) with the standard's probability of that value in that state.
int32_t avcenc_cabac_bin_cost(uint32_t state, uint32_t bin);
// The same costs as one table, cost[bin][state] (built once per process), for estimators that
// look up many bins.
struct avcenc_cabac_cost_table {
  int32_t cost[2][128];
};
const avcenc_cabac_cost_table& avcenc_cabac_costs();

// One context's initial state byte from its (m, n) pair at the slice QP.
inline uint8_t avcenc_cabac_context_init(int m, int n, int qp) {
  const int pre = ((m * qp) >> 4) + n;
  if (pre <= 0) return 2;
  const int p = pre < 126 ? pre : 126;
  return static_cast<uint8_t>(((p & 63) << 1) | (p >> 6));
}

// Number of context bytes of a slice (the standard's contexts 0..459).
inline constexpr int AVCENC_CABAC_CONTEXTS = 460;
// Every context byte for the slice type (0 P, 1 B, 2 I) and slice QP; P and B use
// cabac_init_idc 0.
void avcenc_cabac_init_contexts(uint8_t* contexts, int slice_type, int qp);

}  // namespace avcenc
