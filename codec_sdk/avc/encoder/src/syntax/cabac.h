// The binary arithmetic coder of CABAC and its context states.
//
// Output bits gather most significant first in a 32-bit cache and go out as big-endian words
// at `out`; the cache starts a coder with 33 free positions so that the first bit a started
// coder produces falls out of the first word (it is never sent). Outstanding bits are emitted
// as one run. Every store is checked against `end`: a store that does not fit sets `overflow`
// and is dropped, as is every later one.
//
// A context state is one byte: bit 0 valMPS, bits 1..6 pStateIdx when valMPS is 1 and
// 63 - pStateIdx when valMPS is 0. Three 128-entry tables indexed by that byte give the LPS
// range (four per state) and the next state after a bin 0 and after a bin 1.
#pragma once

#include <cstdint>

#include "syntax/bitwriter.h"

namespace avcenc {

struct avcenc_cabac_encoder {
  uint32_t low = 0;        // codILow, 10 significant bits between operations
  uint32_t range = 510;    // codIRange, 256..510 between operations
  uint32_t reserved = 0;
  uint32_t bit_count = 0;  // bits produced in the slice (the discarded first bit included)
  int32_t free_bits = 33;  // room left in the cache; 32 means empty
  uint32_t pending = 0;    // outstanding bits
  uint32_t cache = 0;      // bits not yet stored, right-aligned
  uint8_t* start = nullptr;  // where the slice data began
  uint8_t* out = nullptr;    // where the next word is stored
  uint32_t bin_count = 0;    // bins coded in the slice
  uint8_t* end = nullptr;    // one past the last byte that may be stored
  uint32_t overflow = 0;     // 1 once a store did not fit
};

struct avcenc_cabac_tables {
  uint8_t range_lps[128 * 4];
  uint8_t next_state[2][128];  // after a bin 0, after a bin 1
};
extern const avcenc_cabac_tables avcenc_cabac_state_tables;

// low 0, range 510, cache empty with 33 free positions, no outstanding bits.
void avcenc_cabac_encoder_init(avcenc_cabac_encoder* c);
// Starts a slice's coder at the writer's current byte (the writer must be byte aligned and
// its cache empty); counters 0.
void avcenc_cabac_start(avcenc_cabac_encoder* c, avcenc_bitwriter* w);
// Hands the coder's output position back to the writer (after the final flush).
void avcenc_cabac_stop(const avcenc_cabac_encoder* c, avcenc_bitwriter* w);

// Appends n (1..32) bits straight to the cache.
void avcenc_cabac_put_bits(avcenc_cabac_encoder* c, int n, uint32_t bits);
inline void avcenc_cabac_put_bit(avcenc_cabac_encoder* c, uint32_t bit) { avcenc_cabac_put_bits(c, 1, bit & 1); }
// The bit followed by the outstanding bits of the opposite value.
void avcenc_cabac_emit(avcenc_cabac_encoder* c, uint32_t bit);

// Doubles range and low until the range is 256 or more, putting out each settled bit.
inline void avcenc_cabac_renorm(avcenc_cabac_encoder* c) {
  while (c->range < 256) {
    ++c->bit_count;
    if (c->low >= 512) {
      avcenc_cabac_emit(c, 1);
      c->low -= 512;
    } else if (c->low < 256) {
      avcenc_cabac_emit(c, 0);
    } else {
      ++c->pending;
      c->low -= 256;
    }
    c->low <<= 1;
    c->range <<= 1;
  }
}

inline void avcenc_cabac_encode_decision(avcenc_cabac_encoder* c, uint8_t* state, uint32_t bin) {
  const uint32_t s = *state;
  const uint32_t r = avcenc_cabac_state_tables.range_lps[s * 4 + ((c->range >> 6) & 3)];
  if (bin == (s & 1)) {
    c->range -= r;
  } else {
    c->low += c->range - r;
    c->range = r;
  }
  *state = avcenc_cabac_state_tables.next_state[bin][s];
  avcenc_cabac_renorm(c);
  ++c->bin_count;
}

inline void avcenc_cabac_encode_bypass(avcenc_cabac_encoder* c, uint32_t bin) {
  c->low = 2 * c->low + (bin ? c->range : 0);
  ++c->bit_count;
  if (c->low >= 1024) {
    avcenc_cabac_emit(c, 1);
    c->low -= 1024;
  } else if (c->low < 512) {
    avcenc_cabac_emit(c, 0);
  } else {
    ++c->pending;
    c->low -= 512;
  }
  ++c->bin_count;
}

// end_of_slice_flag or the I_PCM terminate bin; bin 1 also flushes the arithmetic state
// (the last bit written is the stop bit, or the bit before pcm alignment).
void avcenc_cabac_encode_terminate(avcenc_cabac_encoder* c, uint32_t bin);
// Pads the cache with zeros to the byte and stores it; `out` moves past the last bit.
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
