// Values of MPEG-1/2 video syntax elements that the encoder and the decoder both name.
#pragma once

#include <cstdint>

namespace zandu::mpgv {

// picture_coding_type.
inline constexpr int32_t kPictureI = 1;
inline constexpr int32_t kPictureP = 2;
inline constexpr int32_t kPictureB = 3;
inline constexpr int32_t kPictureD = 4;  // MPEG-1 DC-only pictures

// picture_structure.
inline constexpr int32_t kTopField = 1;
inline constexpr int32_t kBottomField = 2;
inline constexpr int32_t kFramePicture = 3;

}  // namespace zandu::mpgv
