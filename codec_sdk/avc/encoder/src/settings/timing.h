// Timing normalisation of avc_v_settings: frame_rate, time_scale and num_units_in_tick are
// made to agree before any entry point reads the record.
#pragma once

#include "avc_v_settings.h"

namespace avcenc {

constexpr int32_t kTimeScale27MHz = 27'000'000;

// (int)(27,000,000 / fps + 0.5), saturated.
int32_t ticks_per_frame_27mhz(double fps);

// In place. With `snap`, 23.97/23.98, 29.97 and 59.94 first become the exact NTSC rates;
// then a time_scale / num_units_in_tick that disagrees with frame_rate is rebuilt on the
// 27 MHz clock, and a record without a frame rate takes it from its timing (25 frames per
// second when it has none either).
void avcenc_settings_normalize_timing(avc_v_settings* s, bool snap = true);

// time_scale / num_units_in_tick as a frame rate, 0 without ticks.
double timing_frame_rate(const avc_v_settings& s);

}  // namespace avcenc

namespace avcenc {

// The frame rate classified as an MPEG-2 frame_rate_code by its 27 MHz ticks per frame:
// 1 23.976, 2 24, 3 25, 4 29.97, 5 30, 6 50, 7 59.94, 8 60; 0 for any other rate and for
// rates of 1 or less.
int32_t frame_rate_code(double fps);

}  // namespace avcenc
