// The time stamp fields of PES and pack headers and the CRC-32 of MPEG-2 tables. Times are
// 27 MHz ticks; the 90 kHz fields keep the low 33 bits of time / 300.
#pragma once

#include <cstddef>
#include <cstdint>

// PTS/DTS field: 5 bytes, `prefix` in the top nibble, base = time / 300, marker bits set.
int32_t write_pts_field(uint8_t* out, int64_t time, int32_t prefix);
// The same with the base rounded: (time + 2) / 300.
int32_t write_pts_field_rounded(uint8_t* out, int64_t time, int32_t prefix);
// MPEG-2 pack header system clock reference: 6 bytes, '01', base = time / 300 (33 bits),
// extension = time - base * 300 (9 bits), marker bits set.
int32_t write_scr_field(uint8_t* out, int64_t time);
// CRC-32 of MPEG-2 sections: polynomial 0x04C11DB7, initial 0xFFFFFFFF, most significant bit
// first, no final inversion.
uint32_t mpeg_crc32(const uint8_t* bytes, size_t length);
