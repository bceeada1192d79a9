// The GOP structure of the first pictures (GOP length, reference distance, pulldown and the
// source frame rate) and the format classification that compares the video and audio
// parameters with the disc and tape formats' constraints.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "mpegin.h"

// Walks the MPEG pictures of an elementary stream from its first I picture through its first
// GOP and `pictures` + 5 pictures beyond, and writes `max_gop_length`, `max_reference_distance`, `irregular_gop`,
// `source_frame_rate` and the first picture's field flags. 0, or 1 without an I picture.
int scan_gop_structure(mpegInInfo* info, const uint8_t* data, size_t size, uint32_t pictures);

// The mpeg_type_code the record's streams conform to (0 when none); reads the video fields,
// the MPEG audio header fields and `system_stream_type`.
int32_t classify_format(const mpegInInfo* info);
