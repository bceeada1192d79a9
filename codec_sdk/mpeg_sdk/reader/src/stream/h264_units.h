// What the H.264 header loop and the SPS reader share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "mpegin.h"
#include "params.h"

// Copies a unit's payload without its emulation-prevention bytes (00 00 03); the byte count.
size_t h264_unescape(const uint8_t* in, size_t n, uint8_t* out);
// The record's size, aspect, rate, profile and level fields from a parsed SPS.
void h264_apply_sps(mpegInInfo* info, const zandu::avcdec::avcdec_sps& sps);
