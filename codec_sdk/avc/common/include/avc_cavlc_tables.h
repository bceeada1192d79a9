// The CAVLC code tables of H.264 that the encoder writes and the decoder builds its lookups
// from: coeff_token (four nC classes and 4:2:0 chroma DC), total_zeros (4x4 blocks and 4:2:0
// chroma DC), run_before, and the coded_block_pattern mapping of the me(v) codes. Codes are
// given as (length, value): the value's low `length` bits, most significant first.
#pragma once

#include <cstdint>

namespace zandu::avc {

// coeff_token for 0 <= nC < 2, 2 <= nC < 4 and 4 <= nC < 8, indexed [class][TotalCoeff 0..16]
// [TrailingOnes 0..3]; length 0 marks combinations that cannot occur. nC >= 8 takes the 6-bit
// fixed code of coeff_token_flc.
inline constexpr uint8_t coeff_token_len[3][17][4] = {
    {{1, 0, 0, 0},     {6, 2, 0, 0},     {8, 6, 3, 0},     {9, 8, 7, 5},     {10, 9, 8, 6},    {11, 10, 9, 7},
     {13, 11, 10, 8},  {13, 13, 11, 9},  {13, 13, 13, 10}, {14, 14, 13, 11}, {14, 14, 14, 13}, {15, 15, 14, 14},
     {15, 15, 15, 14}, {16, 15, 15, 15}, {16, 16, 16, 15}, {16, 16, 16, 16}, {16, 16, 16, 16}},
    {{2, 0, 0, 0},     {6, 2, 0, 0},     {6, 5, 3, 0},     {7, 6, 6, 4},     {8, 6, 6, 4},     {8, 7, 7, 5},
     {9, 8, 8, 6},     {11, 9, 9, 6},    {11, 11, 11, 7},  {12, 11, 11, 9},  {12, 12, 12, 11}, {12, 12, 12, 11},
     {13, 13, 13, 12}, {13, 13, 13, 13}, {13, 14, 13, 13}, {14, 14, 14, 13}, {14, 14, 14, 14}},
    {{4, 0, 0, 0},     {6, 4, 0, 0},     {6, 5, 4, 0},     {6, 5, 5, 4},     {7, 5, 5, 4},     {7, 5, 5, 4},
     {7, 6, 6, 4},     {7, 6, 6, 4},     {8, 7, 7, 5},     {8, 8, 7, 6},     {9, 8, 8, 7},     {9, 9, 8, 8},
     {9, 9, 9, 8},     {10, 9, 9, 9},    {10, 10, 10, 10}, {10, 10, 10, 10}, {10, 10, 10, 10}},
};
inline constexpr uint8_t coeff_token_code[3][17][4] = {
    {{1, 0, 0, 0},   {5, 1, 0, 0},    {7, 4, 1, 0},   {7, 6, 5, 3},    {7, 6, 5, 3},  {7, 6, 5, 4},
     {15, 6, 5, 4},  {11, 14, 5, 4},  {8, 10, 13, 4}, {15, 14, 9, 4},  {11, 10, 13, 12}, {15, 14, 9, 12},
     {11, 10, 13, 8}, {15, 1, 9, 12}, {11, 14, 13, 8}, {7, 10, 9, 12}, {4, 6, 5, 8}},
    {{3, 0, 0, 0},   {11, 2, 0, 0},   {7, 7, 3, 0},   {7, 10, 9, 5},   {7, 6, 5, 4},  {4, 6, 5, 6},
     {7, 6, 5, 8},   {15, 6, 5, 4},   {11, 14, 13, 4}, {15, 10, 9, 4}, {11, 14, 13, 12}, {8, 10, 9, 8},
     {15, 14, 13, 12}, {11, 10, 9, 12}, {7, 11, 6, 8}, {9, 8, 10, 1},  {7, 6, 5, 4}},
    {{15, 0, 0, 0},  {15, 14, 0, 0},  {11, 15, 13, 0}, {8, 12, 14, 12}, {15, 10, 11, 11}, {11, 8, 9, 10},
     {9, 14, 13, 9}, {8, 10, 9, 8},   {15, 14, 13, 13}, {11, 14, 10, 12}, {15, 10, 13, 12}, {11, 14, 9, 12},
     {8, 10, 13, 8}, {13, 7, 9, 12},  {9, 12, 11, 10}, {5, 8, 7, 6},   {1, 4, 3, 2}},
};

// nC >= 8: six bits, ((TotalCoeff - 1) << 2) | TrailingOnes, and 000011 for TotalCoeff 0.
inline constexpr uint32_t coeff_token_flc(int total_coeff, int trailing_ones) {
  return total_coeff == 0 ? 3u : static_cast<uint32_t>(((total_coeff - 1) << 2) | trailing_ones);
}

// The nC class of coeff_token_len/code (0..2), 3 for the fixed code; nC -1 is chroma DC.
inline constexpr int coeff_token_class(int nc) { return nc < 2 ? 0 : nc < 4 ? 1 : nc < 8 ? 2 : 3; }

// coeff_token of 4:2:0 chroma DC (nC -1), [TotalCoeff 0..4][TrailingOnes 0..3].
inline constexpr uint8_t chroma_dc_coeff_token_len[5][4] = {
    {2, 0, 0, 0}, {6, 1, 0, 0}, {6, 6, 3, 0}, {6, 7, 7, 6}, {6, 8, 8, 7}};
inline constexpr uint8_t chroma_dc_coeff_token_code[5][4] = {
    {1, 0, 0, 0}, {7, 1, 0, 0}, {4, 6, 1, 0}, {3, 3, 2, 5}, {2, 3, 2, 0}};

// total_zeros of 4x4 blocks, [TotalCoeff - 1][total_zeros 0..16 - TotalCoeff].
inline constexpr uint8_t total_zeros_len[15][16] = {
    {1, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 9},
    {3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 6, 6},
    {4, 3, 3, 3, 4, 4, 3, 3, 4, 5, 5, 6, 5, 6},
    {5, 3, 4, 4, 3, 3, 3, 4, 3, 4, 5, 5, 5},
    {4, 4, 4, 3, 3, 3, 3, 3, 4, 5, 4, 5},
    {6, 5, 3, 3, 3, 3, 3, 3, 4, 3, 6},
    {6, 5, 3, 3, 3, 2, 3, 4, 3, 6},
    {6, 4, 5, 3, 2, 2, 3, 3, 6},
    {6, 6, 4, 2, 2, 3, 2, 5},
    {5, 5, 3, 2, 2, 2, 4},
    {4, 4, 3, 3, 1, 3},
    {4, 4, 2, 1, 3},
    {3, 3, 1, 2},
    {2, 2, 1},
    {1, 1},
};
inline constexpr uint8_t total_zeros_code[15][16] = {
    {1, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1},
    {7, 6, 5, 4, 3, 5, 4, 3, 2, 3, 2, 3, 2, 1, 0},
    {5, 7, 6, 5, 4, 3, 4, 3, 2, 3, 2, 1, 1, 0},
    {3, 7, 5, 4, 6, 5, 4, 3, 3, 2, 2, 1, 0},
    {5, 4, 3, 7, 6, 5, 4, 3, 2, 1, 1, 0},
    {1, 1, 7, 6, 5, 4, 3, 2, 1, 1, 0},
    {1, 1, 5, 4, 3, 3, 2, 1, 1, 0},
    {1, 1, 1, 3, 3, 2, 2, 1, 0},
    {1, 0, 1, 3, 2, 1, 1, 1},
    {1, 0, 1, 3, 2, 1, 1},
    {0, 1, 1, 2, 1, 3},
    {0, 1, 1, 1, 1},
    {0, 1, 1, 1},
    {0, 1, 1},
    {0, 1},
};

// total_zeros of 4:2:0 chroma DC, [TotalCoeff - 1][total_zeros 0..4 - TotalCoeff].
inline constexpr uint8_t chroma_dc_total_zeros_len[3][4] = {{1, 2, 3, 3}, {1, 2, 2}, {1, 1}};
inline constexpr uint8_t chroma_dc_total_zeros_code[3][4] = {{1, 1, 1, 0}, {1, 1, 0}, {1, 0}};

// run_before, [min(zerosLeft, 7) - 1][run_before 0..14].
inline constexpr uint8_t run_before_len[7][15] = {
    {1, 1},
    {1, 2, 2},
    {2, 2, 2, 2},
    {2, 2, 2, 3, 3},
    {2, 2, 3, 3, 3, 3},
    {2, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};
inline constexpr uint8_t run_before_code[7][15] = {
    {1, 0},
    {1, 1, 0},
    {3, 2, 1, 0},
    {3, 2, 1, 1, 0},
    {3, 2, 3, 2, 1, 0},
    {3, 0, 1, 3, 2, 5, 4},
    {7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

// coded_block_pattern of each me(v) codeNum (chroma in bits 4..5): the Intra_4x4/Intra_8x8
// and the Inter columns for chroma_format_idc 1 and 2, and the two columns for monochrome
// and 4:4:4 (codeNum 0..15).
inline constexpr uint8_t cbp_of_code_intra[48] = {47, 31, 15, 0,  23, 27, 29, 30, 7,  11, 13, 14, 39, 43, 45, 46,
                                                  16, 3,  5,  10, 12, 19, 21, 26, 28, 35, 37, 42, 44, 1,  2,  4,
                                                  8,  17, 18, 20, 24, 6,  9,  22, 25, 32, 33, 34, 36, 40, 38, 41};
inline constexpr uint8_t cbp_of_code_inter[48] = {0,  16, 1,  2,  4,  8,  32, 3,  5,  10, 12, 15, 47, 7,  11, 13,
                                                  14, 6,  9,  31, 35, 37, 42, 44, 33, 34, 36, 40, 39, 43, 45, 46,
                                                  17, 18, 20, 24, 19, 21, 26, 28, 23, 27, 29, 30, 22, 25, 38, 41};
inline constexpr uint8_t cbp_of_code_intra_mono[16] = {15, 0, 7, 11, 13, 14, 3, 5, 10, 12, 1, 2, 4, 8, 6, 9};
inline constexpr uint8_t cbp_of_code_inter_mono[16] = {0, 1, 2, 4, 8, 3, 5, 10, 12, 15, 7, 11, 13, 14, 6, 9};

// The inverse mappings, coded_block_pattern -> codeNum, for writers.
template <int N>
struct cbp_code_map {
  uint8_t code[N] = {};
  constexpr explicit cbp_code_map(const uint8_t (&cbp_of_code)[N]) {
    for (int i = 0; i < N; ++i) code[cbp_of_code[i]] = static_cast<uint8_t>(i);
  }
};
inline constexpr cbp_code_map<48> code_of_cbp_intra{cbp_of_code_intra};
inline constexpr cbp_code_map<48> code_of_cbp_inter{cbp_of_code_inter};
inline constexpr cbp_code_map<16> code_of_cbp_intra_mono{cbp_of_code_intra_mono};
inline constexpr cbp_code_map<16> code_of_cbp_inter_mono{cbp_of_code_inter_mono};

}  // namespace zandu::avc
