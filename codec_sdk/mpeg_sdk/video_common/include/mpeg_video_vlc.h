// Variable-length codes of the MPEG-1/2 slice and macroblock layers that both codecs use:
// those indexed by the value they code, the macroblock_type codes with their flags and the DCT
// coefficient codes by (run, level). The encoder writes them; the decoders build their lookup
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

// macroblock_type flags: macroblock_intra, macroblock_pattern, motion_backward, motion_forward
// and macroblock_quant.
inline constexpr uint8_t kMbTypeIntra = 0x01;
inline constexpr uint8_t kMbTypePattern = 0x02;
inline constexpr uint8_t kMbTypeBackward = 0x04;
inline constexpr uint8_t kMbTypeForward = 0x08;
inline constexpr uint8_t kMbTypeQuant = 0x10;

// macroblock_type of I, P and B pictures: the flags and their code.
struct mb_type_code {
  uint8_t flags;
  vlc_code code;
};
inline constexpr mb_type_code mb_type_i_codes[2] = {{kMbTypeIntra, {1, 1}},
                                                    {kMbTypeIntra | kMbTypeQuant, {1, 2}}};
inline constexpr mb_type_code mb_type_p_codes[7] = {{kMbTypeForward | kMbTypePattern, {1, 1}},
                                                    {kMbTypePattern, {1, 2}},
                                                    {kMbTypeForward, {1, 3}},
                                                    {kMbTypeIntra, {3, 5}},
                                                    {kMbTypeForward | kMbTypePattern | kMbTypeQuant, {2, 5}},
                                                    {kMbTypePattern | kMbTypeQuant, {1, 5}},
                                                    {kMbTypeIntra | kMbTypeQuant, {1, 6}}};
inline constexpr mb_type_code mb_type_b_codes[11] = {
    {kMbTypeForward | kMbTypeBackward, {2, 2}},
    {kMbTypeForward | kMbTypeBackward | kMbTypePattern, {3, 2}},
    {kMbTypeBackward, {2, 3}},
    {kMbTypeBackward | kMbTypePattern, {3, 3}},
    {kMbTypeForward, {2, 4}},
    {kMbTypeForward | kMbTypePattern, {3, 4}},
    {kMbTypeIntra, {3, 5}},
    {kMbTypeForward | kMbTypeBackward | kMbTypePattern | kMbTypeQuant, {2, 5}},
    {kMbTypeForward | kMbTypePattern | kMbTypeQuant, {3, 6}},
    {kMbTypeBackward | kMbTypePattern | kMbTypeQuant, {2, 6}},
    {kMbTypeIntra | kMbTypeQuant, {1, 6}}};

// DCT coefficients: (run, level) and the code, which a sign bit follows.
struct run_level_code {
  uint8_t run, level;
  uint16_t code;
  uint8_t len;
};

// Codes of 12 bits and more, which both coefficient tables share.
inline constexpr run_level_code coefficient_codes_long[70] = {
    // 0000 0001 xxxx (12)
    {3, 3, 0x1C, 12},
    {4, 3, 0x12, 12},
    {6, 2, 0x1E, 12},
    {7, 2, 0x15, 12},
    {8, 2, 0x11, 12},
    {17, 1, 0x1F, 12},
    {18, 1, 0x1A, 12},
    {19, 1, 0x19, 12},
    {20, 1, 0x17, 12},
    {21, 1, 0x16, 12},
    // 0000 0000 1xxx x (13)
    {1, 6, 0x16, 13},
    {1, 7, 0x15, 13},
    {2, 5, 0x14, 13},
    {3, 4, 0x13, 13},
    {5, 3, 0x12, 13},
    {9, 2, 0x11, 13},
    {10, 2, 0x10, 13},
    {22, 1, 0x1F, 13},
    {23, 1, 0x1E, 13},
    {24, 1, 0x1D, 13},
    {25, 1, 0x1C, 13},
    {26, 1, 0x1B, 13},
    // 0000 0000 01xx xx (14)
    {0, 16, 0x1F, 14},
    {0, 17, 0x1E, 14},
    {0, 18, 0x1D, 14},
    {0, 19, 0x1C, 14},
    {0, 20, 0x1B, 14},
    {0, 21, 0x1A, 14},
    {0, 22, 0x19, 14},
    {0, 23, 0x18, 14},
    {0, 24, 0x17, 14},
    {0, 25, 0x16, 14},
    {0, 26, 0x15, 14},
    {0, 27, 0x14, 14},
    {0, 28, 0x13, 14},
    {0, 29, 0x12, 14},
    {0, 30, 0x11, 14},
    {0, 31, 0x10, 14},
    // 0000 0000 001x xxx (15)
    {0, 32, 0x18, 15},
    {0, 33, 0x17, 15},
    {0, 34, 0x16, 15},
    {0, 35, 0x15, 15},
    {0, 36, 0x14, 15},
    {0, 37, 0x13, 15},
    {0, 38, 0x12, 15},
    {0, 39, 0x11, 15},
    {0, 40, 0x10, 15},
    {1, 8, 0x1F, 15},
    {1, 9, 0x1E, 15},
    {1, 10, 0x1D, 15},
    {1, 11, 0x1C, 15},
    {1, 12, 0x1B, 15},
    {1, 13, 0x1A, 15},
    {1, 14, 0x19, 15},
    // 0000 0000 0001 xxxx (16)
    {1, 15, 0x13, 16},
    {1, 16, 0x12, 16},
    {1, 17, 0x11, 16},
    {1, 18, 0x10, 16},
    {6, 3, 0x14, 16},
    {11, 2, 0x1A, 16},
    {12, 2, 0x19, 16},
    {13, 2, 0x18, 16},
    {14, 2, 0x17, 16},
    {15, 2, 0x16, 16},
    {16, 2, 0x15, 16},
    {27, 1, 0x1F, 16},
    {28, 1, 0x1E, 16},
    {29, 1, 0x1D, 16},
    {30, 1, 0x1C, 16},
    {31, 1, 0x1B, 16}};

// Table zero, without the form of (0, 1) that only a non-intra block's first coefficient uses.
inline constexpr run_level_code coefficient_codes_zero[41] = {
    {0, 1, 3, 2},     {1, 1, 3, 3},      {0, 2, 4, 4},      {2, 1, 5, 4},      {0, 3, 5, 5},      {3, 1, 7, 5},
    {4, 1, 6, 5},     {1, 2, 6, 6},      {5, 1, 7, 6},      {6, 1, 5, 6},      {7, 1, 4, 6},      {0, 4, 6, 7},
    {2, 2, 4, 7},     {8, 1, 7, 7},      {9, 1, 5, 7},      {0, 5, 0x26, 8},   {0, 6, 0x21, 8},   {1, 3, 0x25, 8},
    {3, 2, 0x24, 8},  {10, 1, 0x27, 8},  {11, 1, 0x23, 8},  {12, 1, 0x22, 8},  {13, 1, 0x20, 8},  {0, 7, 0xA, 10},
    {1, 4, 0xC, 10},  {2, 3, 0xB, 10},   {4, 2, 0xF, 10},   {5, 2, 9, 10},     {14, 1, 0xE, 10},  {15, 1, 0xD, 10},
    {16, 1, 8, 10},   {0, 8, 0x1D, 12},  {0, 9, 0x18, 12},  {0, 10, 0x13, 12}, {0, 11, 0x10, 12}, {1, 5, 0x1B, 12},
    {2, 4, 0x14, 12}, {0, 12, 0x1A, 13}, {0, 13, 0x19, 13}, {0, 14, 0x18, 13}, {0, 15, 0x17, 13}};
// First coefficient of a non-intra block (table zero): run 0, level 1.
inline constexpr vlc_code first_coefficient_one_code = {1, 1};
inline constexpr vlc_code end_of_block_zero_code = {2, 2};

// Table one (intra blocks with intra_vlc_format 1).
inline constexpr run_level_code coefficient_codes_one[41] = {
    {0, 1, 2, 2},     {1, 1, 2, 3},     {0, 2, 6, 3},     {2, 1, 5, 5},     {0, 3, 7, 4},     {3, 1, 7, 5},
    {4, 1, 6, 6},     {1, 2, 6, 5},     {5, 1, 7, 6},     {6, 1, 6, 7},     {7, 1, 4, 7},     {0, 4, 0x1C, 5},
    {2, 2, 7, 7},     {8, 1, 5, 7},     {9, 1, 0x78, 7},  {0, 5, 0x1D, 5},  {0, 6, 5, 6},     {1, 3, 0x79, 7},
    {3, 2, 0x26, 8},  {10, 1, 0x7A, 7}, {11, 1, 0x21, 8}, {12, 1, 0x25, 8}, {13, 1, 0x24, 8}, {0, 7, 4, 6},
    {1, 4, 0x27, 8},  {2, 3, 0xFC, 8},  {4, 2, 0xFD, 8},  {5, 2, 4, 9},     {14, 1, 5, 9},    {15, 1, 7, 9},
    {16, 1, 0xD, 10}, {0, 8, 0x7B, 7},  {0, 9, 0x7C, 7},  {0, 10, 0x23, 8}, {0, 11, 0x22, 8}, {1, 5, 0x20, 8},
    {2, 4, 0xC, 10},  {0, 12, 0xFA, 8}, {0, 13, 0xFB, 8}, {0, 14, 0xFE, 8}, {0, 15, 0xFF, 8}};
inline constexpr vlc_code end_of_block_one_code = {6, 4};

// Escape of both tables; 6 bits of run and the level follow.
inline constexpr vlc_code coefficient_escape_code = {1, 6};

}  // namespace zandu::mpgv
