// Results of the encoder's stages: 0 on success, 2 once the failure's message is printed.
#pragma once

#include <cstdint>

#include "mpeg_video_syntax.h"

constexpr int32_t VENC_OK = 0;
constexpr int32_t VENC_FAILED = 2;
// The coding step's analysis made a P picture an I picture: the loop sets it up again.
constexpr int32_t VENC_PROMOTED_TO_I = 3;

// The picture_coding_type values under the encoder's names.
constexpr int32_t VENC_PICTURE_I = zandu::mpgv::kPictureI;
constexpr int32_t VENC_PICTURE_P = zandu::mpgv::kPictureP;
constexpr int32_t VENC_PICTURE_B = zandu::mpgv::kPictureB;
