// The encoder's one bit writer: bits gathered most significant first in a 32-bit cache and
// stored as big-endian words, Exp-Golomb codes, RBSP endings, and the NAL unit writer with
// emulation prevention, plus the three NAL units whose body is trivial (access unit delimiter,
// end of sequence, filler data).
//
// Every store is checked against the end of the writer's buffer: nothing is ever written past
// it. A store that does not fit sets `overflow`, is dropped, and every later store on that
// writer is dropped too; owners size buffers so that this does not happen and check the flag
// (the NAL writer does so for its output and reports it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace avcenc {

struct avcenc_bitwriter {
  uint8_t* begin = nullptr;  // start of the byte buffer
  uint8_t* cur = nullptr;    // where the next word is stored
  uint32_t cache = 0;        // pending bits, right-aligned
  int32_t free_bits = 32;    // room left in the cache, 1..32; 32 means empty
  uint32_t reserved = 0;     // cleared when a caller's buffer is attached
  uint32_t owns_buffer = 0;  // 1 when begin was allocated here
  uint8_t* end = nullptr;    // one past the last byte that may be stored
  uint32_t overflow = 0;     // 1 once a store did not fit
};

// Results of the NAL unit writers.
enum avcenc_bits_result : int32_t {
  AVCENC_BITS_OK = 0,
  AVCENC_BITS_OVERFLOW = -1,     // the output buffer had no room; the output is as before
  AVCENC_BITS_NOT_FINISHED = -2, // the RBSP writer holds unstored bits or overflowed itself
};

// NAL unit types the encoder emits.
enum avcenc_nal_type : uint32_t {
  AVCENC_NAL_SLICE = 1,
  AVCENC_NAL_IDR = 5,
  AVCENC_NAL_SEI = 6,
  AVCENC_NAL_SPS = 7,
  AVCENC_NAL_PPS = 8,
  AVCENC_NAL_AUD = 9,
  AVCENC_NAL_EOS = 10,
  AVCENC_NAL_FILLER = 12,
};

// Allocates `size` bytes (none for 0); begin stays null and owns_buffer 0 when that fails.
void avcenc_bitwriter_attach_owned(avcenc_bitwriter* w, size_t size);
// Frees an owned buffer, then writes into the caller's `size` bytes at `buffer`.
void avcenc_bitwriter_attach(avcenc_bitwriter* w, uint8_t* buffer, size_t size);
void avcenc_bitwriter_reset(avcenc_bitwriter* w);
void avcenc_bitwriter_release(avcenc_bitwriter* w);

// Position in bits.
inline uint64_t avcenc_bitwriter_pos(const avcenc_bitwriter* w) {
  return static_cast<uint64_t>(w->cur - w->begin) * 8 + 32 - static_cast<uint32_t>(w->free_bits);
}

// Appends the low n bits (1..63) of value, most significant first; value has no bits above n.
void avcenc_put_bits(int n, avcenc_bitwriter* w, uint64_t value);
// RBSP end: a stop bit (with sei_alignment only when not aligned), zeros to the byte, store.
void avcenc_bitwriter_finish(avcenc_bitwriter* w, int sei_alignment);
// Pads to the byte with the top bits of fill and stores the partial word; no stop bit.
void avcenc_bitwriter_flush(avcenc_bitwriter* w, uint32_t fill);

void avcenc_write_ue(uint32_t value, avcenc_bitwriter* w);
void avcenc_write_se(int32_t value, avcenc_bitwriter* w);
// ue(v) through a length table; values above 65534 take the general form.
void avcenc_write_ue_short(uint32_t value, avcenc_bitwriter* w);

// Appends the finished RBSP in `rbsp` to `out` as one NAL unit: optional 00 00 00 01, the
// header, the payload with emulation prevention, and 00 00 03 groups up to min_payload bytes.
int32_t avcenc_nal_write(const avcenc_bitwriter* rbsp, avcenc_bitwriter* out, uint32_t nal_unit_type,
                         uint32_t nal_ref_idc, uint32_t min_payload, int start_code);

// Builds a filler-data RBSP so that the whole unit takes n bytes with start codes; returns its
// byte count, or 0 when n is too small for a unit.
uint32_t avcenc_filler_rbsp_write(avcenc_bitwriter* w, uint32_t n, int start_code);

// Access unit delimiter (primary_pic_type 0 I, 1 P, 2 B) and end of sequence, built in the
// scratch writer and appended to out.
int32_t avcenc_aud_write(avcenc_bitwriter* scratch, avcenc_bitwriter* out, uint32_t primary_pic_type,
                         int start_code);
int32_t avcenc_eos_write(avcenc_bitwriter* scratch, avcenc_bitwriter* out, int start_code);

}  // namespace avcenc
