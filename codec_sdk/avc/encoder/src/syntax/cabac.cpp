#include "syntax/cabac.h"

#include <cmath>
#include <cstring>

#include "avc_cabac_tables.h"

namespace avcenc {

namespace {

constexpr avcenc_cabac_tables build_tables() {
  avcenc_cabac_tables t{};
  for (int s = 0; s < 128; ++s) {
    const int mps = s & 1;
    const int p = mps ? s >> 1 : 63 - (s >> 1);
    for (int q = 0; q < 4; ++q) t.range_lps[s * 4 + q] = zandu::avc::cabac_range_lps[p][q];
    for (int bin = 0; bin < 2; ++bin) {
      int np, nmps = mps;
      if (bin == mps) {
        np = zandu::avc::cabac_trans_mps(p);
      } else {
        if (p == 0) nmps = 1 - mps;
        np = zandu::avc::cabac_trans_lps[p];
      }
      t.next_state[bin][s] = static_cast<uint8_t>(2 * (nmps ? np : 63 - np) + nmps);
    }
  }
  return t;
}

void store(avcenc_cabac_encoder* c, uint32_t word, int bytes) {
  if (c->overflow || c->end - c->out < bytes) {
    c->overflow = 1;
    return;
  }
  for (int i = 0; i < bytes; ++i) c->out[i] = static_cast<uint8_t>(word >> (24 - 8 * i));
  c->out += bytes;
}

}  // namespace

constinit const avcenc_cabac_tables avcenc_cabac_state_tables = build_tables();

void avcenc_cabac_encoder_init(avcenc_cabac_encoder* c) {
  c->low = 0;
  c->range = 510;
  c->cache = 0;
  c->free_bits = 33;
  c->pending = 0;
}

void avcenc_cabac_start(avcenc_cabac_encoder* c, avcenc_bitwriter* w) {
  avcenc_cabac_encoder_init(c);
  c->start = w->cur;
  c->out = w->cur;
  c->end = w->end;
  c->overflow = w->overflow;
  c->bit_count = 0;
  c->bin_count = 0;
}

void avcenc_cabac_stop(const avcenc_cabac_encoder* c, avcenc_bitwriter* w) {
  w->cur = c->out;
  w->cache = 0;
  w->free_bits = 32;
  w->overflow |= c->overflow;
}

void avcenc_cabac_put_bits(avcenc_cabac_encoder* c, int n, uint32_t bits) {
  if (n < c->free_bits) {
    c->cache = static_cast<uint32_t>((static_cast<uint64_t>(c->cache) << n) | bits);
    c->free_bits -= n;
    return;
  }
  // Fill the cache from the front of the bits and store it (a first word of 33 positions
  // drops its top bit here); the rest starts the next word.
  const int rest = n - c->free_bits;
  const uint64_t word = (static_cast<uint64_t>(c->cache) << c->free_bits) | (static_cast<uint64_t>(bits) >> rest);
  store(c, static_cast<uint32_t>(word), 4);
  c->cache = rest ? bits & ((1u << rest) - 1) : 0;
  c->free_bits = 32 - rest;
}

void avcenc_cabac_emit(avcenc_cabac_encoder* c, uint32_t bit) {
  // The bit and its outstanding opposite bits in runs of at most 32.
  uint32_t n = c->pending;
  c->pending = 0;
  const uint32_t opposite = bit ? 0u : 0xFFFFFFFFu;
  if (n < 32) {
    avcenc_cabac_put_bits(c, static_cast<int>(n + 1), (bit << n) | (opposite & ((1u << n) - 1)));
    return;
  }
  avcenc_cabac_put_bits(c, 1, bit);
  while (n >= 32) {
    avcenc_cabac_put_bits(c, 32, opposite);
    n -= 32;
  }
  if (n) avcenc_cabac_put_bits(c, static_cast<int>(n), opposite & ((1u << n) - 1));
}

void avcenc_cabac_encode_terminate(avcenc_cabac_encoder* c, uint32_t bin) {
  c->range -= 2;
  if (bin) {
    c->low += c->range;
    c->range = 2;
  }
  avcenc_cabac_renorm(c);
  if (bin) {
    avcenc_cabac_emit(c, (c->low >> 9) & 1);
    avcenc_cabac_put_bits(c, 2, ((c->low >> 7) & 3) | 1);
    c->bit_count += 2;
  }
  ++c->bin_count;
}

void avcenc_cabac_flush(avcenc_cabac_encoder* c) {
  int f = c->free_bits > 32 ? 32 : c->free_bits;
  c->bit_count += static_cast<uint32_t>(f & 7);
  const uint32_t word = static_cast<uint32_t>(static_cast<uint64_t>(c->cache) << f);
  store(c, word, 4 - f / 8);
  c->cache = 0;
  c->free_bits = 32;
}

void avcenc_cabac_put_bytes(avcenc_cabac_encoder* c, const uint8_t* bytes, uint32_t n) {
  if (c->overflow || static_cast<size_t>(c->end - c->out) < n) {
    c->overflow = 1;
    return;
  }
  for (uint32_t i = 0; i < n; ++i) c->out[i] = bytes[i];
  c->out += n;
  c->bit_count += 8 * n;
}

namespace {

struct cost_table : avcenc_cabac_cost_table {
  cost_table() {
    // The LPS probability of pStateIdx p is 0.5 * alpha^p, alpha = (0.01875 / 0.5)^(1 / 63).
    const double alpha = std::pow(0.01875 / 0.5, 1.0 / 63.0);
    for (int s = 0; s < 128; ++s) {
      const int mps = s & 1;
      const int p = mps ? s >> 1 : 63 - (s >> 1);
      const double lps = 0.5 * std::pow(alpha, p);
      for (int bin = 0; bin < 2; ++bin) {
        const double prob = bin == mps ? 1.0 - lps : lps;
        cost[bin][s] = static_cast<int32_t>(std::lround(-std::log2(prob) * 65536.0));
      }
    }
  }
};

const cost_table& costs() {
  static const cost_table table;
  return table;
}

}  // namespace

const avcenc_cabac_cost_table& avcenc_cabac_costs() { return costs(); }

int32_t avcenc_cabac_bin_cost(uint32_t state, uint32_t bin) { return costs().cost[bin & 1][state & 127]; }

namespace {

// Every slice's starting contexts by table (I, then P and B) and QP, made once per process: the
// size estimates of the mode decision start a copy from them for every macroblock they measure.
struct initial_contexts {
  uint8_t state[2][52][AVCENC_CABAC_CONTEXTS];
  initial_contexts() {
    for (int t = 0; t < 2; ++t) {
      const auto& mn = t == 0 ? zandu::avc::cabac_init_mn_i : zandu::avc::cabac_init_mn_pb0;
      for (int qp = 0; qp < 52; ++qp)
        for (int i = 0; i < AVCENC_CABAC_CONTEXTS; ++i) state[t][qp][i] = avcenc_cabac_context_init(mn[i][0], mn[i][1], qp);
    }
  }
};

}  // namespace

void avcenc_cabac_init_contexts(uint8_t* contexts, int slice_type, int qp) {
  if (qp >= 0 && qp < 52) {
    static const initial_contexts made;
    std::memcpy(contexts, made.state[slice_type == 2 ? 0 : 1][qp], AVCENC_CABAC_CONTEXTS);
    return;
  }
  const auto& mn = slice_type == 2 ? zandu::avc::cabac_init_mn_i : zandu::avc::cabac_init_mn_pb0;
  for (int i = 0; i < AVCENC_CABAC_CONTEXTS; ++i) contexts[i] = avcenc_cabac_context_init(mn[i][0], mn[i][1], qp);
}

}  // namespace avcenc
