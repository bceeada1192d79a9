// Identity of the MPEG multiplexer filter: class identifiers, interfaces, the registered media
// types of its pins and its graph events.
#pragma once

#include "dshow/types.h"
#include "mpegmux_filter.h"

namespace muxmpeg {


// The two H.264 subtypes the filter takes.
inline constexpr GUID MEDIASUBTYPE_H264_F038 = {0xF038FB38, 0x36B4, 0x4CE0, {0xAD, 0x08, 0x8E, 0xA7, 0xCB, 0x60, 0x11, 0x0F}};
inline constexpr GUID MEDIASUBTYPE_H264_8D2D = {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
// Wave-format subtypes: 0x0050 (MPEG audio), 0xA106 and 0x00FF (AAC).
inline constexpr GUID MEDIASUBTYPE_WAVE_0050 = {0x00000050, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_AAC_A106 = {0x0000A106, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_AAC_00FF = {0x000000FF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

struct pin_type {
  const GUID* major;
  const GUID* sub;
};
// The 28 input types and the three output types, in registration order.
extern const pin_type kInputTypes[28];
extern const pin_type kOutputTypes[3];

// The filter's own events (the output's are in file_output.h).
constexpr LONG EVENT_NO_OUTPUT = 0x8406;

}  // namespace muxmpeg
