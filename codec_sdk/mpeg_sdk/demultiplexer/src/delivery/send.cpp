// send_downstream and its two companions: hand a PES part, a whole buffer or a PES without
// length to the stream's output, pushed or pulled.
#include "send.h"

namespace mpgdmux_impl {

// Routes demultiplexed bytes to the output of one stream, either pushed through copy_bytes and
// then announced through auxinfo, or handed to a puller as a pointer. Each sender resolves its
// stream with routed_stream and asks piece_target whether to deliver, drop or wait for a pull. For
// bytes under the reader, a push moves past them, while a pull leaves them in place and notes
// their count in handed_out. What remains of a PES is carried to the next call in pes_left or
// zero_pes_active. A failed copy or announcement sets p.failed.
StreamRecord* routed_stream(Parser& p, uint32_t prog, uint32_t stream, const char* who) {
  Demux& d = *p.d;
  if (prog >= d.programs.size() || !d.programs[prog]) {
    print_error(d, "%s, invalid internal program info", who);
    return nullptr;
  }
  StreamRecord* s = stream_at(d, prog, stream);
  if (!s) print_error(d, "%s, invalid internal stream info", who);
  return s;
}

// Called once the bytes are copied. An output without auxinfo counts as handled; a non-zero answer
// stops the parser.
static int announce(Parser& p, StreamRecord& s, demux_packet_info& info) {
  if (s.output->auxinfo && s.output->auxinfo(s.output, 0, MPGDMUX_AUX_PACKET, &info, sizeof info) != 0) {
    p.failed = true;
    return kFailed;
  }
  return kHandled;
}

// A short copy is a failure and is not retried. Zero bytes succeed before copy_bytes is looked at.
static int copy_out(Parser& p, StreamRecord& s, const uint8_t* bytes, uint32_t n) {
  if (!n) return kHandled;
  if (!s.output->copy_bytes || s.output->copy_bytes(s.output, const_cast<uint8_t*>(bytes), n) != n) {
    print_error(*p.d, "Unable to copy %d bytes to stream bufstream", int(n));
    p.failed = true;
    return kFailed;
  }
  return kHandled;
}

// Where a piece goes: 0 deliver, 1 take nothing (no output, or another consumer's pull).
static int piece_target(Parser& p, StreamRecord& s, Delivery& c) {
  if (!s.output) return 1;
  // Chunk 0 marks a pulled output: with no request to fill, the caller has to stop before it takes
  // any bytes.
  if (s.chunk == 0 && !c.out) return kPullPending;
  if (s.chunk == 0 && c.asker && parser_output(p, s) != c.asker) return 1;
  return 0;
}

// Both must move together, since parse_available measures progress by position. There is no bound
// check here, so n must not exceed buffered(p).
static void consume(Parser& p, uint32_t n) {
  p.cur += n;
  p.position += n;
}

int send_downstream(Parser& p, Delivery& c, uint32_t prog, uint32_t stream, bool at_start, bool private_header) {
  StreamRecord* s = routed_stream(p, prog, stream, "send_downstream");
  if (!s) return kFailed;
  if (p.pes_left <= 0) {
    print_error(*p.d, "send_downstream, invalid packet_len %d", int(p.pes_left));
    return kFailed;
  }
  p.cur_program = uint8_t(prog);
  p.cur_stream = uint8_t(stream);
  int target = piece_target(p, *s, c);
  if (target == kPullPending) {
    // Nothing has been consumed yet, so both flags are kept for the call that resumes this PES.
    // Once a piece is taken they are cleared, and the rest goes out without pts or header.
    p.cur_at_start = at_start;
    p.cur_private = private_header;
    return kPullPending;
  }
  p.cur_at_start = false;
  p.cur_private = false;
  if (target == 1) {
    // With 500 of 2000 bytes buffered, file input skips all 2000 at once; stream mode consumes the
    // 500 and leaves pes_left at 1500.
    uint32_t k = buffered(p) < p.pes_left ? buffered(p) : uint32_t(p.pes_left);
    if (!p.stream_mode && k < p.pes_left) {
      skip_bytes(p, uint64_t(p.pes_left));
      p.pes_left = 0;
    } else {
      consume(p, k);
      p.pes_left -= k;
    }
    return kHandled;
  }
  demux_packet_info info{};
  info.packet_start = p.packet_start;
  info.pts = at_start ? p.pts : kNone;
  if (at_start) {
    const uint32_t kind = s->info.kind;
    uint32_t take = 0;
    if (private_header) {
      info.header[0] = s->info.sub_stream_id;
      info.header_length = 1;
      // Together with the sub-stream id these kinds give a header of 4 bytes, and kind 4 one of 7.
      if (kind == 3 || kind == 6 || kind == 7 || kind == 12) take = 3;
      else if (kind == 4) { take = 6; info.flags |= DEMUX_PACKET_LPCM_HEADER; }
    } else if (kind == 5 || kind == 9) {
      take = 4;
      // Computed before the four bytes are consumed: 2000 left gives 1996.
      info.pes_length_minus4 = uint32_t(p.pes_left - 4);
    }
    if (take > p.pes_left) take = uint32_t(p.pes_left);
    if (take && need_bytes(p, take)) {
      memcpy(info.header + info.header_length, p.cur, take);
      info.header_length = uint8_t(info.header_length + take);
      consume(p, take);
      p.pes_left -= take;
    }
    if (info.header_length) info.flags |= DEMUX_PACKET_HEADER_BYTES;
  }
  info.payload_position = int64_t(p.position);
  if (c.out && s->chunk == 0) {
    if (buffered(p) < 32) fill(p, 32);
    uint32_t k = buffered(p) < p.pes_left ? buffered(p) : uint32_t(p.pes_left);
    // A PES used up by its header still goes out, with length 0.
    if (!k && !info.header_length) {
      p.pes_left = 0;
      return p.failed ? kFailed : kEnd;
    }
    info.data = p.cur;
    info.length = k;
    // info.data points at these bytes, so they are not consumed here; handed_out tells how many
    // the reader still has to pass.
    p.handed_out = k;
    p.pes_left -= k;
    if (!k && !p.stream_mode) p.pes_left = 0;  // the input ended inside the PES
    *c.out = info;
    c.filled = true;
    return kHandled;
  }
  uint32_t total = 0;
  while (p.pes_left > 0) {
    uint32_t have = buffered(p);
    // Stream mode does not refill, because its bytes come from the producer; pes_left keeps the
    // rest for the next announcement.
    if (!have && !p.stream_mode) have = fill(p, 1);
    if (!have) {
      if (!p.stream_mode) p.pes_left = 0;  // the input ended inside the PES
      break;
    }
    uint32_t k = have < p.pes_left ? have : uint32_t(p.pes_left);
    if (copy_out(p, *s, p.cur, k)) return kFailed;
    consume(p, k);
    p.pes_left -= k;
    total += k;
  }
  info.length = total;
  return announce(p, *s, info);
}

int send_downstream_buf(Parser& p, Delivery& c, uint32_t prog, uint32_t stream, const uint8_t* bytes, uint32_t n) {
  StreamRecord* s = routed_stream(p, prog, stream, "send_downstream_buf");
  if (!s) return kFailed;
  int target = piece_target(p, *s, c);
  if (target != 0) return kHandled;  // navigation copies are not held back for a puller
  demux_packet_info info{};
  info.packet_start = p.packet_start;
  info.pts = kNone;
  // The n bytes were already read: position 5000 and n 980 give 4020.
  info.payload_position = int64_t(p.position) - int64_t(n);
  info.length = n;
  if (c.out && s->chunk == 0) {
    // The navigation copy lives in the parser state and stays valid until the next pull.
    info.data = const_cast<uint8_t*>(bytes);
    *c.out = info;
    c.filled = true;
    return kHandled;
  }
  if (copy_out(p, *s, bytes, n)) return kFailed;
  return announce(p, *s, info);
}

// The end of a PES without length: the next 00 00 01 <stream_id>; the offset of the marker in
// the buffered bytes or -1.
static int64_t find_marker(const Parser& p, uint8_t id) {
  const uint8_t* b = p.cur;
  uint32_t n = buffered(p);
  // Written as a sum because n - 3 would wrap for fewer than three buffered bytes.
  for (uint32_t i = 0; i + 3 < n; ++i)
    if (b[i + 2] == 1 && b[i] == 0 && b[i + 1] == 0 && b[i + 3] == id) return i;
  return -1;
}

int send_downstream_zero_PES(Parser& p, Delivery& c, uint32_t prog, uint32_t stream, bool at_start) {
  StreamRecord* s = routed_stream(p, prog, stream, "send_downstream_zero_PES");
  if (!s) return kFailed;
  p.cur_program = uint8_t(prog);
  p.cur_stream = uint8_t(stream);
  // Set before the pull check, so that a pending call also leaves the PES marked as open.
  p.zero_pes_active = true;
  int target = piece_target(p, *s, c);
  if (target == kPullPending) return kPullPending;
  const uint8_t id = p.cur_stream_id;
  const bool pull = c.out && s->chunk == 0;
  const bool sink = target == 1;
  demux_packet_info info{};
  info.packet_start = p.packet_start;
  info.pts = at_start ? p.pts : kNone;
  info.payload_position = int64_t(p.position);
  uint32_t total = 0;
  const uint32_t chunk = s->chunk ? s->chunk : UINT32_MAX;
  for (;;) {
    if (buffered(p) < 35) fill(p, 35);
    uint32_t have = buffered(p);
    int64_t at = find_marker(p, id);
    bool input_ends = p.stream_mode ? p.draining : (p.position + have >= p.d->total_size);
    // Without a marker the last three bytes are held back, as they may begin one: 35 buffered
    // bytes give 32 to deliver. At the end of the input nothing can follow, so all of them go.
    uint32_t k = at >= 0 ? uint32_t(at) : (input_ends ? have : (have > 3 ? have - 3 : 0));
    if (pull) {
      if (!k && at < 0 && have == 0) return kEnd;
      info.data = p.cur;
      info.length = k;
      p.handed_out = k;
      if (at >= 0 || input_ends) p.zero_pes_active = false;
      *c.out = info;
      c.filled = true;
      return kHandled;
    }
    if (!sink && copy_out(p, *s, p.cur, k)) return kFailed;
    consume(p, k);
    total += k;
    if (at >= 0 || input_ends) {
      p.zero_pes_active = false;
      break;
    }
    // A round without progress has to end here or the loop would spin; zero_pes_active stays set
    // for the next call.
    if (p.stream_mode || total >= chunk || k == 0) break;
  }
  if (sink) return kHandled;
  info.length = total;
  return announce(p, *s, info);
}

}  // namespace mpgdmux_impl
