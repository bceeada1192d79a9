// Bit-rate limits of a settings block, the f_code a search range needs and the automatic
// motion-vector ranges.
#pragma once

#include <cstdint>

#include "mpgcheck.h"

int IsMpeg2Type(int32_t type);
int IsTransportType(int32_t mux_type);
int IsConstrainedMpeg1(const mpeg_all_settings* b);

// The range of video bit rates (bit/s) the block allows; `audio_group` and `mux_group` say
// whether the audio and multiplexer settings take part.
void GetVideoBitrateLimits(const mpeg_all_settings* b, int32_t* minimum, int32_t* maximum, bool audio_group,
                           bool mux_group);
// The horizontal f_code of a search range.
int32_t FCodeForRange(int32_t range, const mpeg_all_settings* b);
// The vertical f_code of a search range.
int32_t VertFCodeForRange(int32_t range, const mpeg_all_settings* b);
// Rewrites the P entry and the B entries 1 to ipFrameDistance - 1 from the pel movements.
void ComputeAutoVectors(mpeg_all_settings* b);
