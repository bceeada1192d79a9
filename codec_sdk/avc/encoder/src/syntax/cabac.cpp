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

inline void store(avcenc_cabac_encoder* c, uint32_t byte) {
  if (c->overflow || c->out == c->end) {
    c->overflow = 1;
    return;
  }
  *c->out++ = static_cast<uint8_t>(byte);
}

// The held byte and its run of 0xFF bytes go out.
void release(avcenc_cabac_encoder* c) {
  if (c->held >= 0) store(c, static_cast<uint32_t>(c->held));
  for (; c->ones; --c->ones) store(c, 0xFF);
  c->held = -1;
}

}  // namespace

constinit const avcenc_cabac_tables avcenc_cabac_state_tables = build_tables();

void avcenc_cabac_encoder_init(avcenc_cabac_encoder* c) {
  c->low = 0;
  c->range = 510;
  c->queued = -1;
  c->held = -1;
  c->ones = 0;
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

void avcenc_cabac_put_byte(avcenc_cabac_encoder* c) {
  const int at = c->queued + 2;  // the oldest eight queued bits start at bit 10 + queued - 8
  uint32_t byte = c->low >> at;
  c->low &= (1u << at) - 1;
  c->queued -= 8;
  if (byte >> 8) {
    // The carry reaches the held byte through its run: held + 1, then the run as zeros (the
    // last of them the new held byte). The first byte of a coder never carries, as the bit
    // above it is the dropped first bit, always 0.
    ++c->held;
    if (c->ones) {
      store(c, static_cast<uint32_t>(c->held));
      for (; c->ones > 1; --c->ones) store(c, 0);
      c->ones = 0;
      c->held = 0;
    }
    byte &= 0xFF;
  }
  if (byte == 0xFF) {
    ++c->ones;
    return;
  }
  release(c);
  c->held = static_cast<int32_t>(byte);
}

void avcenc_cabac_encode_terminate(avcenc_cabac_encoder* c, uint32_t bin) {
  c->range -= 2;
  if (bin) {
    c->low += c->range;
    c->range = 2;
  }
  avcenc_cabac_renorm(c);
  if (bin) {
    // The flush: bits 9 and 8 of codILow and the stop bit (in place of bit 7) join the queue.
    c->low = ((c->low >> 7) | 1) << 10;
    c->queued += 3;
    if (c->queued >= 8) avcenc_cabac_put_byte(c);
    c->bit_count += 2;
  }
  ++c->bin_count;
}

void avcenc_cabac_flush(avcenc_cabac_encoder* c) {
  if (c->queued > 0) {
    const int pad = 8 - c->queued;
    c->low <<= pad;
    c->queued = 8;
    c->bit_count += static_cast<uint32_t>(pad);
    avcenc_cabac_put_byte(c);
  }
  release(c);
  c->low = 0;
  c->queued = 0;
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
