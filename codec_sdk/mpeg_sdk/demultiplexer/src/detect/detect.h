// File type detection: WAVE/AVI and ID3 refusal, elementary-stream probes (MPEG audio, ADTS,
// AC-3 with and without 16-byte prefixes, MPEG video, H.264), PES without packs, PVA, and the
// hand-over to program and transport stream discovery.
#pragma once

#include "discovery.h"

namespace mpgdmux_impl {

uint64_t probe_size_of(const Demux& d);
// 0 on success; on failure "Unknown file type" once unless a step printed its own message.
int detect_file_type(Demux& d, uint64_t probe_size);

}  // namespace mpgdmux_impl
