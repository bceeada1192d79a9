// Variable-length codes of the slice and macroblock layers under the encoder's names: the
// codes both codecs share (video_common's mpeg_video_vlc.h), which the slice coder writes and
// the pass-through decoder builds its lookup tables from. Codes are given right-aligned with
// their length; codes followed by a sign bit are listed without it.
#pragma once

#include <cstdint>

#include "mb_analysis.h"
#include "mpeg_video_vlc.h"

using venc_vlc = zandu::mpgv::vlc_code;

// The shared codes under the encoder's names (video_common's mpeg_video_vlc.h).
inline constexpr const auto& venc_vlc_address_increment = zandu::mpgv::address_increment_codes;
inline constexpr const auto& venc_vlc_address_escape = zandu::mpgv::address_escape_code;
inline constexpr const auto& venc_vlc_address_stuffing = zandu::mpgv::address_stuffing_code;

// macroblock_type: the type flags (VENC_MB_*, the shared codes' flags) and their code, per
// picture coding type.
using venc_vlc_mb_type = zandu::mpgv::mb_type_code;
static_assert(VENC_MB_INTRA == zandu::mpgv::kMbTypeIntra && VENC_MB_PATTERN == zandu::mpgv::kMbTypePattern &&
              VENC_MB_BACKWARD == zandu::mpgv::kMbTypeBackward && VENC_MB_FORWARD == zandu::mpgv::kMbTypeForward &&
              VENC_MB_QUANT == zandu::mpgv::kMbTypeQuant);
inline constexpr const auto& venc_vlc_mb_type_i = zandu::mpgv::mb_type_i_codes;
inline constexpr const auto& venc_vlc_mb_type_p = zandu::mpgv::mb_type_p_codes;
inline constexpr const auto& venc_vlc_mb_type_b = zandu::mpgv::mb_type_b_codes;

inline constexpr const auto& venc_vlc_coded_block_pattern = zandu::mpgv::coded_block_pattern_codes;

inline constexpr const auto& venc_vlc_motion_code = zandu::mpgv::motion_code_codes;
inline constexpr const auto& venc_vlc_dc_size_luma = zandu::mpgv::dc_size_luma_codes;
inline constexpr const auto& venc_vlc_dc_size_chroma = zandu::mpgv::dc_size_chroma_codes;

// DCT coefficients: (run, level) and the code, which a sign bit follows; the codes of 12 bits
// and more that both tables share, table zero (without the form of (0, 1) that only a
// non-intra block's first coefficient uses) and table one (intra blocks with
// intra_vlc_format 1), their end_of_block codes and the escape.
using venc_vlc_run_level = zandu::mpgv::run_level_code;
inline constexpr const auto& venc_vlc_coefficients_long = zandu::mpgv::coefficient_codes_long;
inline constexpr const auto& venc_vlc_coefficients_zero = zandu::mpgv::coefficient_codes_zero;
inline constexpr const auto& venc_vlc_first_coefficient_one = zandu::mpgv::first_coefficient_one_code;
inline constexpr const auto& venc_vlc_end_of_block_zero = zandu::mpgv::end_of_block_zero_code;
inline constexpr const auto& venc_vlc_coefficients_one = zandu::mpgv::coefficient_codes_one;
inline constexpr const auto& venc_vlc_end_of_block_one = zandu::mpgv::end_of_block_one_code;
inline constexpr const auto& venc_vlc_coefficient_escape = zandu::mpgv::coefficient_escape_code;
