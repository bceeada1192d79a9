// The CABAC arithmetic decoder: engine state, its three tables, context initialisation and
// the decision, bypass and terminate steps, inline so that every element decoder runs them
// in place on a local copy of the state.
//
// A context byte is pStateIdx * 2 + valMPS, so the bin, the LPS range's row and the next
// state each index or mask the byte as it stands. The offset holds `count` bits below the
// 9-bit scale of the range, so the decision compares it with range << count and never
// shifts the offset itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "avc_cabac_tables.h"

namespace zandu::avcdec {

struct avcdec_cabac_tables {
  // By context byte s, the four quarters of the range as 16-bit fields (quarter q at bit 16 q):
  // rangeTabLPS[s >> 1][q] in the low byte, the shift that renormalises it in the next three
  // bits. The decision loads the word as soon as it has the context byte and picks the field
  // by a shift once the range is known, so no load waits on the range.
  uint64_t lps[128];
  uint8_t next_mps[128];   // the context byte after an MPS bin
  uint8_t next_lps[128];   // after an LPS bin (valMPS turns at pStateIdx 0)
  uint8_t renorm[512];     // shift that brings a range back to 256..511
};

// The context byte of pStateIdx p and valMPS mps.
constexpr uint8_t avcdec_cabac_state(int p, int mps) { return uint8_t(2 * p + mps); }
extern const avcdec_cabac_tables kAvcdecCabac;

// Bytes the engine may read past the end of its data while decoding a well-formed slice (the
// offset holds at most 63 bits); reading further means the slice is damaged.
inline constexpr ptrdiff_t kCabacReadAhead = 8;

struct avcdec_cabac_engine {
  uint32_t range = 510;
  uint64_t offset = 0;
  int32_t count = 0;
  // The next byte to read as an address; past end it goes on counting the bytes read as 0xFF,
  // so the engine carries no separate count of them (one register less in the element loops).
  uintptr_t ptr = 0;
  const uint8_t* end = nullptr;

  // Copies go field by field: element readers copy the engine into locals and back for every
  // block, and a block copy's wide loads over fields just stored one by one would stall.
  avcdec_cabac_engine() = default;
  avcdec_cabac_engine(const avcdec_cabac_engine& o) { copy_from(o); }
  avcdec_cabac_engine& operator=(const avcdec_cabac_engine& o) {
    copy_from(o);
    return *this;
  }
  void copy_from(const avcdec_cabac_engine& o) {
    range = o.range;
    offset = o.offset;
    count = o.count;
    ptr = o.ptr;
    end = o.end;
  }

  // Starts on the bytes at p (slice data, or the bytes after I_PCM samples).
  void start(const uint8_t* p, const uint8_t* data_end) {
    ptr = uintptr_t(p);
    end = data_end;
    offset = byte() << 8;
    offset |= byte();
    range = 510;
    count = 7;
  }
  uint32_t byte() {
    const uint32_t b = ptr < uintptr_t(end) ? *reinterpret_cast<const uint8_t*>(ptr) : 0xFFu;
    ++ptr;
    return b;
  }
  // Bytes read past the data (as 0xFF).
  intptr_t over() const { return ptr > uintptr_t(end) ? intptr_t(ptr - uintptr_t(end)) : 0; }
  // Below 15 bits held, whole bytes until 47..54 are: one 8-byte load while eight bytes remain,
  // so most decisions and bypass bins take no refill. The last bytes of the data are gathered
  // out of line (0xFF past the end), keeping the element loops' registers free. A decision
  // takes at most 6 bits and a bypass bin 1, so after a top-up two decisions, or a decision
  // and a bypass bin, run on the bits held (decide, bypass_held).
  void top_up() {
    if (count >= 15) return;
    const int n = (54 - count) >> 3;
    uint64_t w;
    if (intptr_t(uintptr_t(end) - ptr) >= 8) [[likely]] {
      std::memcpy(&w, reinterpret_cast<const uint8_t*>(ptr), 8);
      w = __builtin_bswap64(w);
    } else {
      w = tail_bytes(ptr, end);
    }
    ptr += uintptr_t(n);
    offset = (offset << (8 * n)) | (w >> (64 - 8 * n));
    count += 8 * n;
  }
  // The (fewer than eight) bytes from p to end as the high bytes of a word, 0xFF after them
  // and for p at or past the end.
  [[gnu::noinline, gnu::cold]] static uint64_t tail_bytes(uintptr_t p, const uint8_t* data_end) {
    uint64_t w = ~uint64_t{0};
    for (int k = 0; p + uintptr_t(k) < uintptr_t(data_end); ++k)
      w = (w & ~(uint64_t{0xFF} << (56 - 8 * k))) | (uint64_t(reinterpret_cast<const uint8_t*>(p)[k]) << (56 - 8 * k));
    return w;
  }
  bool overrun() const { return over() > kCabacReadAhead; }
  // Where I_PCM samples start after a terminate bin of 1: the byte after the bits used so far
  // (the offset holds count / 8 bytes beyond them); null when that lies past the data.
  const uint8_t* pcm_start() const {
    const uintptr_t at = ptr - uintptr_t(count / 8);
    return at > uintptr_t(end) ? nullptr : reinterpret_cast<const uint8_t*>(at);
  }

  // The MPS path needs no table for its shift (its range stays at 128 or more, so it shifts
  // by 0 or 1); the LPS path finds its shift beside its range. The only load, the state's LPS
  // word, waits on the context byte but not on the range, which reaches the comparison through
  // shifts and a subtraction alone.
  int decision(uint8_t* ctx) {
    top_up();
    return decide(ctx);
  }
  // The decision on the bits held: at least 6.
  int decide(uint8_t* ctx) {
    // Indices at the width of an address, so that no load waits on widening them.
    const uintptr_t s = *ctx;
    return decide_loaded(ctx, s, kAvcdecCabac.lps[s]);
  }
  // The same on the context byte s at ctx and its LPS word w, loaded by the caller ahead of
  // the bins before it (so that a mispredicted bin does not wait for them again).
  int decide_loaded(uint8_t* ctx, uintptr_t s, uint64_t w) {
    const uint32_t field = uint32_t(w >> ((range >> 2) & 0x30));
    const uint32_t lps = field & 0xFF;
    const uint32_t r = range - lps;
    const uint64_t scaled = uint64_t(r) << count;
    // The bin comes from valMPS in the old byte, not from the new one, so that callers branch
    // on it without waiting for the transition's load.
    uint32_t bin = uint32_t(s) & 1;
    if (offset < scaled) {
      *ctx = kAvcdecCabac.next_mps[s];
      // Doubled, then halved again when it was 256 or more: one step on the range's path.
      const uint32_t high = r >> 8;
      range = (r << 1) >> high;
      count += int32_t(high) - 1;
    } else {
      offset -= scaled;
      *ctx = kAvcdecCabac.next_lps[s];
      bin ^= 1;
      const uint32_t shift = (field >> 8) & 7;
      range = lps << shift;
      count -= int32_t(shift);
    }
    return int(bin);
  }

  // Without a branch: bypass bins (signs, suffixes) are even.
  int bypass() {
    top_up();
    return bypass_held();
  }
  // A bypass bin on the bits held: at least 1.
  int bypass_held() { return int(bypass_mask() + 1); }
  // The same bin as a mask: 0 for a 0, all ones for a 1 (a sign to apply without a branch).
  int32_t bypass_sign() { return ~int32_t(bypass_mask()); }
  // All ones for a 0 bin, else 0.
  uint64_t bypass_mask() {
    --count;
    const uint64_t scaled = uint64_t(range) << count;
    const uint64_t zero = uint64_t{0} - uint64_t(offset < scaled);
    offset -= scaled & ~zero;
    return zero;
  }
  int terminate() {
    range -= 2;
    const uint64_t scaled = uint64_t(range) << count;
    if (offset >= scaled) return 1;  // no renormalisation: the slice ends or I_PCM samples follow
    const int shift = kAvcdecCabac.renorm[range];
    range <<= shift;
    count -= shift;
    return 0;
  }
};

// The context bytes of ctxIdx 0..459 for a slice: the I table for I slices, else the table
// of cabac_init_idc (0..2); SliceQPY is taken as 0..51.
void avcdec_cabac_init_contexts(uint8_t* ctx, bool intra_slice, int cabac_init_idc, int qp);

}  // namespace zandu::avcdec
