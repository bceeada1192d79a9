// Variable-length codes of the MPEG-1/2 slice and macroblock layers that both codecs use,
// indexed by the value they code: the encoder writes them, the decoder builds its lookup
// tables from them. Codes are right-aligned with their length; codes followed by a sign bit
// are listed without it.
#pragma once

#include <cstdint>

namespace zandu::mpgv {

struct vlc_code {
  uint16_t code;
  uint8_t len;
};

// macroblock_address_increment 1..33 (entry 0 has no code), its escape (33 more) and stuffing.
inline constexpr vlc_code address_increment_codes[34] = {
    {0, 0},     {1, 1},     {3, 3},     {2, 3},     {3, 4},     {2, 4},     {3, 5},     {2, 5},     {7, 7},
    {6, 7},     {11, 8},    {10, 8},    {9, 8},     {8, 8},     {7, 8},     {6, 8},     {0x17, 10}, {0x16, 10},
    {0x15, 10}, {0x14, 10}, {0x13, 10}, {0x12, 10}, {0x23, 11}, {0x22, 11}, {0x21, 11}, {0x20, 11}, {0x1F, 11},
    {0x1E, 11}, {0x1D, 11}, {0x1C, 11}, {0x1B, 11}, {0x1A, 11}, {0x19, 11}, {0x18, 11}};
inline constexpr vlc_code address_escape_code = {0x08, 11};
inline constexpr vlc_code address_stuffing_code = {0x0F, 11};

// coded_block_pattern 0..63 (the pattern of the first six blocks).
inline constexpr vlc_code coded_block_pattern_codes[64] = {
    {1, 9},    {0xB, 5},  {9, 5},    {0xD, 6},  {0xD, 4},  {0x17, 7}, {0x13, 7}, {0x1F, 8}, {0xC, 4},  {0x16, 7},
    {0x12, 7}, {0x1E, 8}, {0x13, 5}, {0x1B, 8}, {0x17, 8}, {0x13, 8}, {0xB, 4},  {0x15, 7}, {0x11, 7}, {0x1D, 8},
    {0x11, 5}, {0x19, 8}, {0x15, 8}, {0x11, 8}, {0xF, 6},  {0xF, 8},  {0xD, 8},  {3, 9},    {0xF, 5},  {0xB, 8},
    {7, 8},    {7, 9},    {0xA, 4},  {0x14, 7}, {0x10, 7}, {0x1C, 8}, {0xE, 6},  {0xE, 8},  {0xC, 8},  {2, 9},
    {0x10, 5}, {0x18, 8}, {0x14, 8}, {0x10, 8}, {0xE, 5},  {0xA, 8},  {6, 8},    {6, 9},    {0x12, 5}, {0x1A, 8},
    {0x16, 8}, {0x12, 8}, {0xD, 5},  {9, 8},    {5, 8},    {5, 9},    {0xC, 5},  {8, 8},    {4, 8},    {4, 9},
    {7, 3},    {0xA, 5},  {8, 5},    {0xC, 6}};

// motion_code magnitudes 0..16; a non-zero code is followed by its sign bit.
inline constexpr vlc_code motion_code_codes[17] = {{1, 1},     {1, 2},    {1, 3},    {1, 4},    {3, 6},   {5, 7},
                                                      {4, 7},     {3, 7},    {0xB, 9},  {0xA, 9},  {9, 9},   {0x11, 10},
                                                      {0x10, 10}, {0xF, 10}, {0xE, 10}, {0xD, 10}, {0xC, 10}};

// dct_dc_size_luminance and dct_dc_size_chrominance by size 0..11.
inline constexpr vlc_code dc_size_luma_codes[12] = {{4, 3},    {0, 2},    {1, 2},     {5, 3},
                                                       {6, 3},    {0xE, 4},  {0x1E, 5},  {0x3E, 6},
                                                       {0x7E, 7}, {0xFE, 8}, {0x1FE, 9}, {0x1FF, 9}};
inline constexpr vlc_code dc_size_chroma_codes[12] = {{0, 2},    {1, 2},     {2, 2},      {6, 3},
                                                         {0xE, 4},  {0x1E, 5},  {0x3E, 6},   {0x7E, 7},
                                                         {0xFE, 8}, {0x1FE, 9}, {0x3FE, 10}, {0x3FF, 10}};

}  // namespace zandu::mpgv
