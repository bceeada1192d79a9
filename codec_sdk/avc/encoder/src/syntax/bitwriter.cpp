/*
 * Packs bits, most significant first, through a 32-bit cache into a bounded buffer, and wraps
 * finished payloads as NAL units. Between calls free_bits lies between 1 and 32, where 32 means an
 * empty cache. Overflow is sticky: later stores are dropped until a reset, so callers can write a
 * whole unit and check once. A payload has to be closed with avcenc_bitwriter_finish before
 * avcenc_nal_write accepts it, unless it is empty.
 */
#include "syntax/bitwriter.h"

#include <array>
#include <cstdlib>

namespace avcenc {

namespace {

// Stores a cache word big-endian; `valid` (0..4) of its bytes hold bits. The whole word goes
// out when there is room for it, else only the valid bytes; when even those do not fit the
// writer is marked and nothing is stored.
void store_word(avcenc_bitwriter* w, uint32_t word, int valid) {
  if (valid == 0) return;
  size_t room = (w->overflow || w->begin == nullptr) ? 0 : static_cast<size_t>(w->end - w->cur);
  if (room < static_cast<size_t>(valid)) {
    w->overflow = 1;
    return;
  }
  // Bytes past `valid` may be overwritten but are not counted, since cur advances by `valid` only.
  int count = room >= 4 ? 4 : valid;
  for (int i = 0; i < count; ++i) w->cur[i] = static_cast<uint8_t>(word >> (24 - 8 * i));
  w->cur += valid;
}

// Closes the cache with `free_bits` low bits already in place, storing its valid bytes.
void store_partial(avcenc_bitwriter* w, uint32_t word) {
  // Rounds the used bits up to bytes: 32 free gives 0, 31 gives 1, 23 gives 2 and 0 gives 4.
  store_word(w, word, (39 - w->free_bits) / 8);
  w->cache = 0;
  w->free_bits = 32;
}

// Writes k zeros followed by the k + 1 bits of code_num + 1. For 4, k is 2, and 5 goes out in 5
// bits as 00101. The split form is needed from 2^32 - 1 upwards, where the code has 65 bits.
void write_ue64(uint64_t code_num, avcenc_bitwriter* w) {
  // k = floor(log2(code_num + 1)) by doubling.
  uint64_t c = 1;
  int k = 0;
  while (c <= code_num) {
    c = 2 * c + 1;
    ++k;
  }
  int length = 2 * k + 1;
  if (length <= 63) {
    avcenc_put_bits(length, w, code_num + 1);
  } else {  // codes of more than 63 bits: leading zeros, then the value
    avcenc_put_bits(k, w, 0);
    avcenc_put_bits(k + 1, w, code_num + 1);
  }
}

constexpr std::array<uint8_t, 256> ue_length_table() {
  std::array<uint8_t, 256> t{};
  for (int i = 1; i < 256; ++i) {
    int log = 0;
    while ((i >> (log + 1)) != 0) ++log;
    t[i] = static_cast<uint8_t>(2 * log + 1);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kUeLength = ue_length_table();

void put_byte(avcenc_bitwriter* w, uint32_t byte) { avcenc_put_bits(8, w, byte); }

}  // namespace

void avcenc_bitwriter_reset(avcenc_bitwriter* w) {
  w->cur = w->begin;
  w->cache = 0;
  w->free_bits = 32;
  w->overflow = 0;
}

void avcenc_bitwriter_release(avcenc_bitwriter* w) {
  if (w->owns_buffer) std::free(w->begin);
  w->begin = nullptr;
  w->end = nullptr;
  w->owns_buffer = 0;
  avcenc_bitwriter_reset(w);
}

// Releases the previous buffer first, so the writer's fields must be initialised before the first
// call. If the allocation fails, begin is null and the first store marks an overflow.
void avcenc_bitwriter_attach_owned(avcenc_bitwriter* w, size_t size) {
  avcenc_bitwriter_release(w);
  if (size != 0) {
    // 64-byte aligned, the allocation rounded up to a whole number of lines.
    w->begin = static_cast<uint8_t*>(std::aligned_alloc(64, (size + 63) / 64 * 64));
  }
  w->owns_buffer = w->begin != nullptr;
  w->end = w->begin ? w->begin + size : nullptr;
  avcenc_bitwriter_reset(w);
}

// The buffer stays the caller's and must outlive its use by the writer.
void avcenc_bitwriter_attach(avcenc_bitwriter* w, uint8_t* buffer, size_t size) {
  avcenc_bitwriter_release(w);
  w->begin = buffer;
  w->end = buffer ? buffer + size : nullptr;
  w->owns_buffer = 0;
  w->reserved = 0;
  avcenc_bitwriter_reset(w);
}

// `value` must fit in n bits, because excess high bits would be ORed over cached ones. With 8 bits
// free and n = 12, the top 8 bits complete a word and the low 4 start the next. The 64-bit cast
// matters because a shift by 32 is undefined on a 32-bit value.
void avcenc_put_bits(int n, avcenc_bitwriter* w, uint64_t value) {
  while (n >= w->free_bits) {
    int f = w->free_bits;
    n -= f;
    store_word(w, static_cast<uint32_t>((static_cast<uint64_t>(w->cache) << f) | (value >> n)), 4);
    value &= (uint64_t{1} << n) - 1;
    w->cache = 0;
    w->free_bits = 32;
  }
  if (n > 0) {
    w->cache = static_cast<uint32_t>((static_cast<uint64_t>(w->cache) << n) | value);
    w->free_bits -= n;
  }
}

// Normally a stop bit is always added, so an aligned payload grows by a 0x80 byte. With
// sei_alignment an aligned payload gains nothing.
void avcenc_bitwriter_finish(avcenc_bitwriter* w, int sei_alignment) {
  if (!sei_alignment || (w->free_bits % 8) != 0) {
    w->cache = 2 * w->cache + 1;
    w->free_bits -= 1;
  }
  store_partial(w, static_cast<uint32_t>(static_cast<uint64_t>(w->cache) << w->free_bits));
}

void avcenc_bitwriter_flush(avcenc_bitwriter* w, uint32_t fill) {
  // Also keeps the shift by 32 - f below within 1 to 31.
  if (w->free_bits == 32) return;
  int f = w->free_bits;
  uint32_t word = static_cast<uint32_t>((static_cast<uint64_t>(w->cache) << f) | (fill >> (32 - f)));
  store_partial(w, word);
}

void avcenc_write_ue(uint32_t value, avcenc_bitwriter* w) { write_ue64(value, w); }

void avcenc_write_se(int32_t value, avcenc_bitwriter* w) {
  int64_t v = value;
  // Maps 1, -1, 2 to 1, 2, 3. The 64-bit copy keeps -2 * v from overflowing for the smallest
  // int32_t.
  write_ue64(static_cast<uint64_t>(v > 0 ? 2 * v - 1 : -2 * v), w);
}

void avcenc_write_ue_short(uint32_t value, avcenc_bitwriter* w) {
  if (value > 65534) {
    write_ue64(value, w);
    return;
  }
  // Larger values look up the high byte and add 16 bits: 255 gives 16 + kUeLength[1] = 17. At
  // 65535 the index would be 256, past the table, hence the limit above.
  int length = value <= 254 ? kUeLength[value + 1] : 16 + kUeLength[(value + 1) >> 8];
  avcenc_put_bits(length, w, value + 1);
}

int32_t avcenc_nal_write(const avcenc_bitwriter* rbsp, avcenc_bitwriter* out, uint32_t nal_unit_type,
                         uint32_t nal_ref_idc, uint32_t min_payload, int start_code) {
  if (rbsp->free_bits != 32 || rbsp->overflow) return AVCENC_BITS_NOT_FINISHED;
  if (out->overflow) return AVCENC_BITS_OVERFLOW;
  const avcenc_bitwriter saved = *out;

  if (start_code) {
    put_byte(out, 0);
    put_byte(out, 0);
    put_byte(out, 0);
    put_byte(out, 1);
  }
  put_byte(out, ((nal_ref_idc & 3) << 5) | (nal_unit_type & 31));

  const uint8_t* bytes = rbsp->begin;
  size_t n = static_cast<size_t>(rbsp->cur - rbsp->begin);
  uint64_t count = 0;
  int zeros = 0;
  for (size_t i = 0; i < n; ++i) {
    uint32_t b = bytes[i];
    // Emulation prevention: after two zero bytes, a byte of 0 to 3 gets a 3 in front, so the
    // payload cannot imitate a start code.
    if (zeros == 2 && (b & 0xFC) == 0) {
      put_byte(out, 3);
      ++count;
      zeros = 0;
    }
    put_byte(out, b);
    ++count;
    zeros = b ? 0 : zeros + 1;
  }
  if (count < min_payload) {
    // Pads in groups of three bytes, rounding up: with a minimum of 10 and a count of 5, two
    // groups bring it to 11. The count leaves out the start code and NAL header.
    uint64_t groups = (min_payload - count - 1) / 3 + 1;
    for (uint64_t g = 0; g < groups; ++g) {
      put_byte(out, 0);
      put_byte(out, 0);
      put_byte(out, 3);
    }
  }
  // Pushes out bytes still in the cache, so that the overflow check below covers the whole unit.
  avcenc_bitwriter_flush(out, 0);

  if (out->overflow) {
    // Nothing was stored past the buffer; leave the output as it was before this unit.
    *out = saved;
    return AVCENC_BITS_OVERFLOW;
  }
  return AVCENC_BITS_OK;
}

uint32_t avcenc_filler_rbsp_write(avcenc_bitwriter* w, uint32_t n, int start_code) {
  avcenc_bitwriter_reset(w);
  uint32_t base = start_code ? 6 : 1;
  // Too small a size leaves the writer empty and returns 0.
  if (n < base) return 0;
  for (uint32_t i = 0; i < n - base; ++i) put_byte(w, 0xFF);
  avcenc_bitwriter_finish(w, 0);
  return n - base + 1;
}

int32_t avcenc_aud_write(avcenc_bitwriter* scratch, avcenc_bitwriter* out, uint32_t primary_pic_type,
                         int start_code) {
  avcenc_bitwriter_reset(scratch);
  avcenc_put_bits(3, scratch, primary_pic_type & 7);
  avcenc_bitwriter_finish(scratch, 0);
  return avcenc_nal_write(scratch, out, AVCENC_NAL_AUD, 0, 0, start_code);
}

int32_t avcenc_eos_write(avcenc_bitwriter* scratch, avcenc_bitwriter* out, int start_code) {
  avcenc_bitwriter_reset(scratch);
  // The payload is empty, and a reset writer already counts as finished; calling finish would add
  // a stray 0x80 byte.
  return avcenc_nal_write(scratch, out, AVCENC_NAL_EOS, 0, 0, start_code);
}

}  // namespace avcenc
