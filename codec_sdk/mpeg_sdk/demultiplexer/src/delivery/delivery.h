// Packet parsing and payload delivery: one next-packet routine per container, delivery into
// push-mode outputs (copy_bytes plus auxinfo 0xD1000) and pull-mode outputs (a description of
// the buffered bytes handed to the consumer's auxinfo request), routing by PID, stream id and
// private sub-stream id, and stream mode.
#pragma once

#include "input.h"

namespace mpgdmux_impl {

enum RoutineResult { kHandled = 0, kFailed = 1, kEnd = 2, kPullPending = 3 };

// Picks the routine for the demultiplexer's container; 1 with "Unknown stream type".
int select_packet_routines(Demux& d, Parser& p);
// Runs the routine once. `out`/`asker`: the pull request being served (null for push).
int run_next_packet(Parser& p, demux_packet_info* out, bufstream* asker);

// Routing of file-mode streams (AddStream / RemoveStream).
int bind_stream(Parser& p, uint32_t program, uint32_t stream, bufstream* output);
void unbind_stream(Parser& p, uint32_t program, uint32_t stream);
// The output parser `p` bound the stream to (several parsers may pull one stream, each into
// an output of its own; the stream record keeps the last one bound).
bufstream* parser_output(Parser& p, const StreamRecord& s);

// Stream mode (mpegDemuxStreamMode*).
int stream_mode_init(Demux& d, const mpgdmux_sm_init_settings* s);
int stream_mode_add_stream(Demux& d, const mpgdmux_sm_stream_settings* s);
int stream_mode_done(Demux& d, int32_t abort);

// PTS offset of the current list entry or DVD cell.
int64_t current_pts_offset(const Parser& p);

}  // namespace mpgdmux_impl
