// Stream discovery of program streams and transport streams: fills the program and stream
// tables from the input's first bytes (PS packs and PES, TS PAT/PMT or PES PIDs).
#pragma once

#include "input.h"

namespace mpgdmux_impl {

// From the bytes after a pack start code; 0 when at least one stream was listed.
int discover_program_stream(Parser& p, uint64_t probe_size);
uint32_t classify_psm_stream(const StreamRecord& s);
// From the first sync byte; the extra bytes per packet are in the object.
int discover_transport_stream(Parser& p, uint64_t probe_size);
uint32_t classify_pmt_stream(const StreamRecord& s, const std::vector<uint8_t>* program_descriptors = nullptr);
// Kind of a stream_type 6 stream from its first telling ES descriptor (0 when none tells).
// Program stream maps know the DVD LPCM descriptor, PMTs the "HDMV" registration.
uint32_t kind_from_descriptors(const std::vector<uint8_t>& b, bool program_stream_map);

}  // namespace mpgdmux_impl
