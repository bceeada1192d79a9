// Variable-length codes of the slice and macroblock layers, kept once: the slice coder writes
// them and the pass-through decoder builds its lookup tables from the same entries; those
// indexed by value are the ones the decoder shares (mpeg_video_vlc.h). Codes are
// given right-aligned with their length; codes followed by a sign bit are listed without it.
#pragma once

#include <cstdint>

#include "mb_analysis.h"
#include "mpeg_video_vlc.h"

using venc_vlc = zandu::mpgv::vlc_code;

// The shared codes under the encoder's names (video_common's mpeg_video_vlc.h).
inline constexpr const auto& venc_vlc_address_increment = zandu::mpgv::address_increment_codes;
inline constexpr const auto& venc_vlc_address_escape = zandu::mpgv::address_escape_code;
inline constexpr const auto& venc_vlc_address_stuffing = zandu::mpgv::address_stuffing_code;

// macroblock_type: the type flags (VENC_MB_*) and their code, per picture coding type.
struct venc_vlc_mb_type {
  uint8_t flags;
  venc_vlc code;
};
inline constexpr venc_vlc_mb_type venc_vlc_mb_type_i[2] = {{VENC_MB_INTRA, {1, 1}},
                                                           {VENC_MB_INTRA | VENC_MB_QUANT, {1, 2}}};
inline constexpr venc_vlc_mb_type venc_vlc_mb_type_p[7] = {{VENC_MB_FORWARD | VENC_MB_PATTERN, {1, 1}},
                                                           {VENC_MB_PATTERN, {1, 2}},
                                                           {VENC_MB_FORWARD, {1, 3}},
                                                           {VENC_MB_INTRA, {3, 5}},
                                                           {VENC_MB_FORWARD | VENC_MB_PATTERN | VENC_MB_QUANT, {2, 5}},
                                                           {VENC_MB_PATTERN | VENC_MB_QUANT, {1, 5}},
                                                           {VENC_MB_INTRA | VENC_MB_QUANT, {1, 6}}};
inline constexpr venc_vlc_mb_type venc_vlc_mb_type_b[11] = {
    {VENC_MB_FORWARD | VENC_MB_BACKWARD, {2, 2}},
    {VENC_MB_FORWARD | VENC_MB_BACKWARD | VENC_MB_PATTERN, {3, 2}},
    {VENC_MB_BACKWARD, {2, 3}},
    {VENC_MB_BACKWARD | VENC_MB_PATTERN, {3, 3}},
    {VENC_MB_FORWARD, {2, 4}},
    {VENC_MB_FORWARD | VENC_MB_PATTERN, {3, 4}},
    {VENC_MB_INTRA, {3, 5}},
    {VENC_MB_FORWARD | VENC_MB_BACKWARD | VENC_MB_PATTERN | VENC_MB_QUANT, {2, 5}},
    {VENC_MB_FORWARD | VENC_MB_PATTERN | VENC_MB_QUANT, {3, 6}},
    {VENC_MB_BACKWARD | VENC_MB_PATTERN | VENC_MB_QUANT, {2, 6}},
    {VENC_MB_INTRA | VENC_MB_QUANT, {1, 6}}};

inline constexpr const auto& venc_vlc_coded_block_pattern = zandu::mpgv::coded_block_pattern_codes;

inline constexpr const auto& venc_vlc_motion_code = zandu::mpgv::motion_code_codes;
inline constexpr const auto& venc_vlc_dc_size_luma = zandu::mpgv::dc_size_luma_codes;
inline constexpr const auto& venc_vlc_dc_size_chroma = zandu::mpgv::dc_size_chroma_codes;

// DCT coefficients: (run, level) and the code, which a sign bit follows.
struct venc_vlc_run_level {
  uint8_t run, level;
  uint16_t code;
  uint8_t len;
};

// Codes of 12 bits and more, which both coefficient tables share.
inline constexpr venc_vlc_run_level venc_vlc_coefficients_long[70] = {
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
inline constexpr venc_vlc_run_level venc_vlc_coefficients_zero[41] = {
    {0, 1, 3, 2},     {1, 1, 3, 3},      {0, 2, 4, 4},      {2, 1, 5, 4},      {0, 3, 5, 5},      {3, 1, 7, 5},
    {4, 1, 6, 5},     {1, 2, 6, 6},      {5, 1, 7, 6},      {6, 1, 5, 6},      {7, 1, 4, 6},      {0, 4, 6, 7},
    {2, 2, 4, 7},     {8, 1, 7, 7},      {9, 1, 5, 7},      {0, 5, 0x26, 8},   {0, 6, 0x21, 8},   {1, 3, 0x25, 8},
    {3, 2, 0x24, 8},  {10, 1, 0x27, 8},  {11, 1, 0x23, 8},  {12, 1, 0x22, 8},  {13, 1, 0x20, 8},  {0, 7, 0xA, 10},
    {1, 4, 0xC, 10},  {2, 3, 0xB, 10},   {4, 2, 0xF, 10},   {5, 2, 9, 10},     {14, 1, 0xE, 10},  {15, 1, 0xD, 10},
    {16, 1, 8, 10},   {0, 8, 0x1D, 12},  {0, 9, 0x18, 12},  {0, 10, 0x13, 12}, {0, 11, 0x10, 12}, {1, 5, 0x1B, 12},
    {2, 4, 0x14, 12}, {0, 12, 0x1A, 13}, {0, 13, 0x19, 13}, {0, 14, 0x18, 13}, {0, 15, 0x17, 13}};
// First coefficient of a non-intra block (table zero): run 0, level 1.
inline constexpr venc_vlc venc_vlc_first_coefficient_one = {1, 1};
inline constexpr venc_vlc venc_vlc_end_of_block_zero = {2, 2};

// Table one (intra blocks with intra_vlc_format 1).
inline constexpr venc_vlc_run_level venc_vlc_coefficients_one[41] = {
    {0, 1, 2, 2},     {1, 1, 2, 3},     {0, 2, 6, 3},     {2, 1, 5, 5},     {0, 3, 7, 4},     {3, 1, 7, 5},
    {4, 1, 6, 6},     {1, 2, 6, 5},     {5, 1, 7, 6},     {6, 1, 6, 7},     {7, 1, 4, 7},     {0, 4, 0x1C, 5},
    {2, 2, 7, 7},     {8, 1, 5, 7},     {9, 1, 0x78, 7},  {0, 5, 0x1D, 5},  {0, 6, 5, 6},     {1, 3, 0x79, 7},
    {3, 2, 0x26, 8},  {10, 1, 0x7A, 7}, {11, 1, 0x21, 8}, {12, 1, 0x25, 8}, {13, 1, 0x24, 8}, {0, 7, 4, 6},
    {1, 4, 0x27, 8},  {2, 3, 0xFC, 8},  {4, 2, 0xFD, 8},  {5, 2, 4, 9},     {14, 1, 5, 9},    {15, 1, 7, 9},
    {16, 1, 0xD, 10}, {0, 8, 0x7B, 7},  {0, 9, 0x7C, 7},  {0, 10, 0x23, 8}, {0, 11, 0x22, 8}, {1, 5, 0x20, 8},
    {2, 4, 0xC, 10},  {0, 12, 0xFA, 8}, {0, 13, 0xFB, 8}, {0, 14, 0xFE, 8}, {0, 15, 0xFF, 8}};
inline constexpr venc_vlc venc_vlc_end_of_block_one = {6, 4};

// Escape of both tables; 6 bits of run and the level follow.
inline constexpr venc_vlc venc_vlc_coefficient_escape = {1, 6};
