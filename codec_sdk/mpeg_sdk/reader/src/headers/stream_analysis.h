// The format classification: the video and audio parameters (with the GOP shape the timing
// probe measured) against the disc and tape formats' constraints.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "mpegin.h"

// The mpeg_type_code the record's streams conform to (0 when none); reads the video fields,
// the MPEG audio header fields and `system_stream_type`.
int32_t classify_format(const mpegInInfo* info);
