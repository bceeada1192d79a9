// The next-packet routines: elementary stream, AC-3 with 16-byte prefixes, MPEG-1 system
// stream, MPEG-2 program stream (also PES streams without packs), transport stream and PVA.
// Each run hands at most one piece to send_downstream. In stream mode a unit whose header is
// not wholly buffered leaves the reader at its start (nothing consumed) and ends the step.
#include "send.h"

namespace mpgdmux_impl {
namespace {

// The value select_packet_routines stores in p.routine; run_next_packet dispatches on it for each
// run.
enum Routine { kEs = 0, kAc3Prefixed, kMpeg1, kMpeg2, kTs, kPva };

// Look-ahead a PES header needs from its length field.
constexpr uint32_t kPesLookAhead = 260;
// The MPEG-1 header parse reads at most 2 length bytes, 16 stuffing bytes, 2 buffer-size bytes and
// 10 PTS/DTS bytes, 30 in all, so 35 buffered bytes cover it.
constexpr uint32_t kMpeg1LookAhead = 35;

// Joins the 3, 15 and 15 bit groups of a 33-bit PTS and drops the marker bits between them. The
// bytes 21 00 05 BF 21 give 65536 + 24448 + 16 = 90000, one second at 90 kHz; callers multiply by
// 300 to get 27 MHz units.
int64_t pts_of(const uint8_t* b) {
  return int64_t((uint64_t(b[0]) >> 1 & 7) << 30 | uint64_t(b[1]) << 22 | (uint64_t(b[2]) >> 1) << 15 |
                 uint64_t(b[3]) << 7 | uint64_t(b[4]) >> 1);
}

// Stream mode: the unit is incomplete; give back what was read since `mark`.
int rewind_to(Parser& p, uint8_t* mark_cur, uint64_t mark_pos) {
  // Pointer and position describe the same byte and must go back together. In stream mode kEnd
  // does not set at_end, so the next step parses the same unit again with more data.
  p.cur = mark_cur;
  p.position = mark_pos;
  return kEnd;
}

// Skips a unit of n bytes at the reader; in stream mode beyond the buffer the rest is passed
// by later steps.
void skip_unit(Parser& p, uint64_t n) {
  // With n = 1000 and 300 bytes buffered, the position moves on by 300 and skip_left keeps 700 for
  // pass_pending_skip.
  if (p.stream_mode && n > buffered(p)) {
    p.skip_left = n - buffered(p);
    p.position += buffered(p);
    p.cur = p.data_end;
    return;
  }
  skip_bytes(p, n);
}

// Returns false while part of the unit is still to come. The caller must then end the step,
// because the reader stands inside skipped data where a start code search could match payload
// bytes.
bool pass_pending_skip(Parser& p) {
  if (!p.skip_left) return true;
  uint64_t k = p.skip_left;
  if (p.stream_mode && k > buffered(p)) k = buffered(p);
  skip_bytes(p, k);
  p.skip_left -= k;
  return p.skip_left == 0;
}

// Enough bytes for a header at the reader: file mode refills (the input's end counts as
// enough), stream mode needs them buffered unless draining.
bool have_lookahead(Parser& p, uint32_t n) {
  // In file mode true does not promise n bytes, since the input may have ended. Callers that read
  // a fixed number of bytes therefore test buffered as well.
  uint32_t have = fill(p, n);
  if (have >= n) return true;
  return p.stream_mode ? p.draining : true;
}

// There are no packets to parse here, so a piece is simply whatever is buffered, and it carries no
// timestamp. A new piece starts only once the last one is used up.
int elementary(Parser& p, Delivery& c) {
  if (p.pes_left <= 0) {
    uint32_t have = buffered(p) < 32 ? fill(p, 32) : buffered(p);
    // A tail shorter than 32 bytes is held back until more data comes or the parser is draining.
    if (p.stream_mode && have < 32 && !p.draining) return kEnd;
    if (!have) return p.failed ? kFailed : kEnd;
    p.pes_left = have;
    p.packet_start = int64_t(p.position);
    p.pts = kNone;
  }
  return send_downstream(p, c, 0, 0, false, false);
}

int ac3_prefixed(Parser& p, Delivery& c) {
  Demux& d = *p.d;
  if (p.pes_left > 0) return send_downstream(p, c, 0, 0, false, false);
  // The mark is taken before the prefix, so running out of data during the sync search restarts
  // from the prefix and not from the middle of the scan.
  uint8_t* mark = p.cur;
  uint64_t mark_pos = p.position;
  if (!have_lookahead(p, 18)) return kEnd;
  if (buffered(p) < 18) return kEnd;
  skip_bytes(p, 16);
  // The AC-3 sync word is 0B 77, or 77 0B when the stream's byte pairs are swapped.
  const uint8_t s0 = d.ac3_swapped ? 0x77 : 0x0B, s1 = d.ac3_swapped ? 0x0B : 0x77;
  for (;;) {
    if (!need_bytes(p, 2)) {
      if (p.stream_mode && !p.draining) return rewind_to(p, mark, mark_pos);
      return kEnd;
    }
    if (p.cur[0] == s0 && p.cur[1] == s1) break;
    skip_bytes(p, 1);
  }
  // The reported start is that of the 16-byte prefix, not of the sync word behind it.
  p.packet_start = int64_t(mark_pos);
  p.pts = kNone;
  p.pes_left = d.ac3_frame_length;
  if (p.stream_mode && !p.draining && buffered(p) < d.ac3_frame_length) return rewind_to(p, mark, mark_pos);
  return send_downstream(p, c, 0, 0, false, false);
}

// MPEG-2 PES header at the length field. Payload length (0 unbounded) or -1 to ignore the
// start code; the reader then stands at the first payload byte.
int64_t parse_pes_header(Parser& p, bool ts, bool* has_pts) {
  const uint8_t* b = p.cur;
  uint32_t len = uint32_t(b[0]) << 8 | b[1];
  // An MPEG-2 PES header has the bits 10 at the top of this byte. This and the next two checks
  // return before the reader has moved.
  if ((b[2] & 0xC0) != 0x80) return -1;
  uint32_t hdr = b[4];
  // The length field also counts the two flag bytes, the header length byte and the header data,
  // so a nonzero length below 3 + hdr contradicts itself.
  if (len && len < 3 + hdr) return -1;
  if (buffered(p) < 5 + hdr) return -1;
  *has_pts = false;
  if ((b[3] & 0x80) && hdr >= 5) {
    // The offset is added after scaling, so it has to be in 27 MHz units too. It is looked up
    // before the reader moves, while the position is still at the length field.
    p.pts = pts_of(b + 5) * 300 + current_pts_offset(p);
    *has_pts = true;
  } else {
    p.pts = kNone;
  }
  p.cur += 5 + hdr;
  p.position += 5 + hdr;
  // A length of 2000 with 5 header bytes leaves 1992 payload bytes. A bounded packet without
  // payload also gives 0, so callers look at the length field itself to recognise an unbounded
  // one.
  return len ? int64_t(len) - 3 - hdr : 0;
  (void)ts;
}

bool enabled(const Route& r) { return r.enabled; }

int program_stream(Parser& p, Delivery& c, bool mpeg1) {
  Demux& d = *p.d;
  // Unfinished work comes first, in this order: an open zero-length PES, the rest of the current
  // payload, then a pending skip. Only after that does the reader stand where a start code may be
  // searched for.
  if (p.zero_pes_active) return send_downstream_zero_PES(p, c, p.cur_program, p.cur_stream, false);
  if (p.pes_left > 0) return send_downstream(p, c, p.cur_program, p.cur_stream, p.cur_at_start, p.cur_private);
  if (!pass_pending_skip(p)) return kEnd;
  const bool pes_only = d.pes_without_packs;
  for (;;) {
    if (p.dvd && !p.stream_mode) follow_interleaving(p);
    uint8_t* mark = p.cur;
    uint64_t mark_pos = p.position;
    uint32_t code;
    if (!next_start_code(p, &code)) return p.failed ? kFailed : kEnd;
    if (code == 0x1BA) {
      if (!have_lookahead(p, mpeg1 ? 8 : 10) || buffered(p) < (mpeg1 ? 8u : 10u)) {
        if (p.stream_mode && !p.draining) return rewind_to(p, mark, mark_pos);
        return kEnd;
      }
      uint32_t v = be32(p.cur);
      // Checks the leading bits (0010 for MPEG-1, 01 for MPEG-2) and two marker bits. On a
      // mismatch the bytes are not taken as a pack header and the search goes on right behind the
      // code.
      bool ok = mpeg1 ? (v & 0xF1000100) == 0x21000100 : (v & 0xC4000400) == 0x44000400;
      if (!ok) continue;
      p.packet_start = int64_t(mark_pos + uint64_t(p.cur - mark) - 4);
      if (mpeg1) {
        skip_bytes(p, 8);
      } else {
        // The low three bits of the tenth byte give 0 to 7 stuffing bytes after the MPEG-2 pack
        // header.
        uint32_t stuffing = p.cur[9] & 7;
        skip_bytes(p, 10);
        skip_unit(p, stuffing);
      }
      continue;
    }
    // Lower codes, such as picture and slice codes or the 0x1B9 end code, have no length field to
    // skip by.
    if (code < 0x1BB) continue;
    const uint64_t code_pos = p.position - 4;
    if (!have_lookahead(p, 2) || buffered(p) < 2) {
      if (p.stream_mode && !p.draining) return rewind_to(p, mark, mark_pos);
      return kEnd;
    }
    const uint32_t len = uint32_t(p.cur[0]) << 8 | p.cur[1];
    // System headers and padding are passed by their length, so nothing inside them can be
    // mistaken for a start code.
    if (code == 0x1BB || code == 0x1BE) {
      skip_bytes(p, 2);
      skip_unit(p, len);
      continue;
    }
    const uint8_t id = uint8_t(code);
    // Without packs there is no pack position to report, so each PES packet gives its own.
    if (pes_only) p.packet_start = int64_t(code_pos);
    if (!p.stream_mode && code_pos + 6 + len > d.total_size) return kEnd;  // truncated final PES
    // These stream ids, among them the program stream map, private stream 2, ECM and EMM, have no
    // flags or PTS; their payload starts right after the length field.
    const bool no_header = code == 0x1BC || code == 0x1BF || (code >= 0x1F0 && code <= 0x1F2) || code == 0x1F8 ||
                           code == 0x1FF;
    if (code == 0x1BF && p.dvd && !mpeg1) {
      skip_bytes(p, 2);
      // The navigation data is copied in one go, so the whole packet has to be buffered first.
      if (!have_lookahead(p, len) || buffered(p) < len) {
        if (p.stream_mode && !p.draining) return rewind_to(p, mark, mark_pos);
        return kEnd;
      }
      const uint8_t kind = p.cur[0];
      const parser_nav_cb cb = kind == 0 ? p.settings.pci_cb : p.settings.dsi_cb;
      uint8_t* copy = nullptr;
      uint32_t size = 0;
      // The first payload byte tells PCI (0) from DSI (1) and is not copied, hence 979 of 980 and
      // 1017 of 1018 bytes. Any other kind or length leaves copy null and the packet is skipped.
      if (kind == 0 && len == 980) { copy = p.pci; size = 979; }
      if (kind == 1 && len == 1018) { copy = p.dsi; size = 1017; }
      if (!copy) {
        skip_bytes(p, len);
        continue;
      }
      memcpy(copy, p.cur + 1, size);
      skip_bytes(p, len);
      if (kind == 1) {
        p.have_dsi = true;
        // VOBU_SML_CAT: at an interleaved unit's start remember where the unit ends (ILVU_EA
        // is the unit's last sector relative to this pack); at its last VOBU remember where the
        // angle's next unit begins (NT_ILVU_SA), which reading jumps to past the unit's end.
        const uint32_t cat = uint32_t(p.dsi[32]) << 8 | p.dsi[33];
        const uint64_t lbn = be32(p.dsi + 4);
        // With lbn 1000 and an end address of 49, this is 1049 * 2048 + 2047 = 2150399, the last
        // byte of sector 1049.
        if ((cat & 0x60) == 0x60) p.ilvu_end = int64_t((lbn + be32(p.dsi + 34)) * 2048 + 2047);
        // Cleared with each DSI, so a jump target lasts only until the next DSI is read.
        p.ilvu_next = -1;
        if ((cat & 0x50) == 0x50 && be32(p.dsi + 38)) p.ilvu_next = int64_t((lbn + be32(p.dsi + 38)) * 2048);
      }
      if (cb) cb(p.settings.nav_context, copy, size);
      const Route& r = p.sub_ids[kind];
      // Delivery needs both the shared 0xBF entry and the sub-id entry, which bind_stream sets
      // together. The callback above runs whether or not the stream is routed.
      if (enabled(p.stream_ids[0xBF]) && enabled(r)) return send_downstream_buf(p, c, r.program, r.stream, copy, size);
      continue;
    }
    if (no_header) {
      skip_bytes(p, 2);
      const Route& r = p.stream_ids[id];
      if (!enabled(r) || len == 0) {
        skip_unit(p, len);
        continue;
      }
      p.pes_left = len;
      p.pts = kNone;
      return send_downstream(p, c, r.program, r.stream, true, false);
    }
    const Route& r = p.stream_ids[id];
    // False is only possible in stream mode, so the rewind does not affect file reading.
    if (!have_lookahead(p, mpeg1 ? kMpeg1LookAhead : kPesLookAhead)) return rewind_to(p, mark, mark_pos);
    if (!enabled(r)) {
      skip_bytes(p, 2);
      // A zero length says nothing about the unit's size; the search for the next start code finds
      // its end.
      if (len == 0 && !(pes_only && p.zero_length_pes)) continue;
      skip_unit(p, len);
      continue;
    }
    int64_t payload;
    if (mpeg1) {
      // Stuffing, STD buffer field, then 0x0F, PTS or PTS and DTS.
      const uint8_t* b = p.cur + 2;
      uint32_t have = buffered(p) - 2, at = 0;
      if (len == 0) { skip_bytes(p, 2); continue; }
      while (at < 16 && at < have && b[at] == 0xFF) ++at;
      // An optional two-byte buffer size field starts with the bits 01 and is passed unread.
      if (at + 2 < have && (b[at] & 0xC0) == 0x40) at += 2;
      if (at >= have) { skip_bytes(p, 2); continue; }
      uint8_t m = b[at];
      // High nibble 2 means a PTS in 5 bytes and 3 means PTS and DTS in 10, of which only the PTS
      // is kept. If too few bytes are buffered, the last branch drops the start code.
      if ((m >> 4) == 2 && at + 5 <= have) {
        p.pts = pts_of(b + at) * 300;
        at += 5;
      } else if ((m >> 4) == 3 && at + 10 <= have) {
        p.pts = pts_of(b + at) * 300;
        at += 10;
      } else if (m == 0x0F) {
        p.pts = kNone;
        at += 1;
      } else if (m >= 0x80) {
        // An MPEG-2 style header, whose first byte begins with the bits 10, ends up here. The
        // failure is final: run_next_packet returns kFailed from then on.
        p.failed = true;
        return kFailed;
      } else {
        skip_bytes(p, 2);
        continue;
      }
      if (at > len) { skip_bytes(p, 2); continue; }
      p.cur += 2 + at;
      p.position += 2 + at;
      // The length covers the header bytes counted in at. With length 2028, a buffer size field
      // and a PTS, at is 7 and 2021 payload bytes remain.
      payload = int64_t(len) - at;
    } else {
      if (len == 0 && !(pes_only && p.zero_length_pes)) { skip_bytes(p, 2); continue; }
      bool has_pts;
      payload = parse_pes_header(p, false, &has_pts);
      if (payload < 0) { skip_bytes(p, 2); continue; }
    }
    p.cur_stream_id = id;
    if (len == 0) return send_downstream_zero_PES(p, c, r.program, r.stream, true);
    if (code == 0x1BD && p.dvd && !mpeg1) {
      if (payload < 1) continue;
      // On DVD the first payload byte of private stream 1 selects the sub-stream. It is taken off
      // here and does not count as payload, hence payload - 1 below.
      const uint8_t sub = rd8(p);
      const Route& sr = p.sub_ids[sub];
      if (!enabled(sr)) {
        skip_unit(p, uint64_t(payload - 1));
        continue;
      }
      p.pes_left = payload - 1;
      if (p.pes_left <= 0) continue;
      return send_downstream(p, c, sr.program, sr.stream, true, true);
    }
    if (payload <= 0) continue;
    p.pes_left = payload;
    return send_downstream(p, c, r.program, r.stream, true, false);
  }
}

// Whether a file of the list ends between two input positions.
bool list_file_ends_between(const Demux& d, uint64_t from, uint64_t to) {
  // f.end is the last byte of its file: with end 999999, a step from 999812 to 1000000 crosses the
  // boundary.
  for (const FileEntry& f : d.files)
    if (from <= f.end && to > f.end) return true;
  return false;
}

int transport_stream(Parser& p, Delivery& c) {
  const uint32_t extra = p.ts_extra;
  // The distance between sync bytes, for example 192 with 4 extra bytes per packet.
  const uint32_t size = 188 + extra;
  if (p.pes_left > 0) return send_downstream(p, c, p.cur_program, p.cur_stream, p.cur_at_start, p.cur_private);
  // Pass what is left of the packet the last piece came from.
  if (int64_t(p.position) < p.payload_end) {
    uint64_t k = uint64_t(p.payload_end) - p.position;
    if (p.stream_mode && k > buffered(p)) k = buffered(p);
    skip_bytes(p, k);
  }
  for (;;) {
    // A whole packet; stream mode needs one byte more (the next sync) unless draining.
    uint32_t want = p.stream_mode && !p.draining ? size + 1 : 188;
    // File mode asks for the next sync byte too but accepts 188 bytes, so a last packet without
    // its extra bytes still gets through.
    if (fill(p, size + 1) < want) {
      if (!p.stream_mode) {
        uint32_t have = buffered(p);
        // A tail shorter than a packet is consumed, leaving the reader at the end of the input.
        p.cur += have;
        p.position += have;
      }
      return p.failed ? kFailed : kEnd;
    }
    const uint8_t* b = p.cur;
    const uint32_t have = buffered(p);
    bool sync = b[0] == 0x47;
    if (sync && p.resync) {
      // While resynchronising, one 0x47 is not proof enough, as payload may contain it. The next
      // two packet starts must match as well, as far as they are buffered.
      if (have > size && b[size] != 0x47) sync = false;
      if (sync && have > 2 * size && b[2 * size] != 0x47) sync = false;
    }
    if (!sync) {
      // With 4-byte prefixes the header sits 4 bytes later.
      uint32_t step = (extra && have > 4 && b[4] == 0x47) ? 4 : 1;
      skip_bytes(p, step);
      continue;
    }
    p.resync = false;
    const uint64_t packet_pos = p.position;
    // The PID is 13 bits wide: the bytes 41 00 give PID 0x100 with the unit start flag set.
    const uint32_t pid = (uint32_t(b[1]) & 0x1F) << 8 | b[2];
    const bool pusi = (b[1] & 0x40) != 0;
    const uint32_t afc = (b[3] >> 4) & 3, cc = b[3] & 15;
    PidState& st = p.pids[pid];
    p.payload_end = int64_t(packet_pos + (have >= size ? size : 188));
    auto skip_packet = [&]() {
      uint64_t k = uint64_t(p.payload_end) - p.position;
      skip_bytes(p, k);
    };
    if (!st.route.enabled) { skip_packet(); continue; }
    // The continuity counter advances only on packets with payload, so others must not touch
    // last_cc.
    if (afc & 1) {
      // A packet with the counter of the one before is its duplicate, unless a file of the list
      // ends between them: the next file (another recording) counts on its own.
      if (st.last_cc >= 0 && uint32_t(st.last_cc) == cc && !list_file_ends_between(*p.d, st.cc_position, packet_pos)) {
        skip_packet();
        continue;
      }
      // After 15 the counter wraps to 0. A gap means lost data, so the PID waits for the next unit
      // start; a packet that itself starts a unit can be used at once. An equal counter across a
      // file boundary counts as a gap too.
      bool gap = st.last_cc >= 0 && uint32_t((st.last_cc + 1) & 15) != cc;
      st.last_cc = int8_t(cc);
      st.cc_position = packet_pos;
      if (gap && !pusi) {
        st.waiting = true;
        skip_packet();
        continue;
      }
    }
    if (st.waiting && !pusi) { skip_packet(); continue; }
    uint32_t at = 4;
    // The adaptation field is its length byte plus that many bytes: a value of 7 puts the payload
    // at offset 12, leaving 176 bytes.
    if (afc & 2) at += 1u + b[4];
    if (!(afc & 1) || at >= 188) { skip_packet(); continue; }
    const uint64_t payload_stop = packet_pos + 188;
    p.packet_start = int64_t(packet_pos);
    skip_bytes(p, at);
    uint32_t in_packet = uint32_t(payload_stop - p.position);
    if (pusi) {
      st.waiting = false;
      const uint8_t* q = p.cur;
      // Payload that does not begin with 00 00 01, such as table sections, is not PES and is
      // dropped.
      if (in_packet < 6 || q[0] || q[1] || q[2] != 1) { skip_packet(); continue; }
      const uint32_t code = 0x100u | q[3];
      const uint32_t len = uint32_t(q[4]) << 8 | q[5];
      if (code == 0x1BB || code == 0x1BE) { skip_packet(); continue; }
      const bool no_header = code == 0x1BC || code == 0x1BF || (code >= 0x1F0 && code <= 0x1F2) || code == 0x1F8 ||
                             code == 0x1FF;
      skip_bytes(p, 4);
      int64_t payload;
      if (no_header) {
        skip_bytes(p, 2);
        payload = len;
        p.pts = kNone;
      } else {
        if (in_packet < 4 + 9) { skip_packet(); continue; }
        bool has_pts;
        payload = parse_pes_header(p, true, &has_pts);
        if (payload < 0 || p.position > payload_stop) { skip_packet(); continue; }
      }
      in_packet = uint32_t(payload_stop - p.position);
      st.unbounded = payload == 0 && len == 0;
      int64_t part = in_packet;
      if (!st.unbounded) {
        if (part > payload) part = payload;
        // The rest is expected in later packets of this PID. Length 5000 with 5 header bytes gives
        // 4992; if 170 of them fit in this packet, remain becomes 4822.
        st.remain = payload - part;
      }
      p.cur_stream_id = q[3];
      if (part <= 0) { skip_packet(); continue; }
      p.pes_left = part;
      return send_downstream(p, c, st.route.program, st.route.stream, true, false);
    }
    int64_t part = in_packet;
    if (!st.unbounded) {
      // The announced length has been delivered, so further payload is dropped until a new unit
      // starts.
      if (st.remain <= 0) {
        st.waiting = st.remain < 0;
        skip_packet();
        continue;
      }
      if (part > st.remain) part = st.remain;
      st.remain -= part;
    }
    if (part <= 0) { skip_packet(); continue; }
    p.pes_left = part;
    // Only the packet that starts a unit can carry a PTS; an old value must not be attached to
    // this piece.
    p.pts = kNone;
    return send_downstream(p, c, st.route.program, st.route.stream, false, false);
  }
}

int pva(Parser& p, Delivery& c) {
  if (p.pes_left > 0) return send_downstream(p, c, p.cur_program, p.cur_stream, p.cur_at_start, p.cur_private);
  if (int64_t(p.position) < p.payload_end) {
    uint64_t k = uint64_t(p.payload_end) - p.position;
    // The part beyond the buffer goes into skip_left, which pass_pending_skip works off in later
    // steps.
    if (p.stream_mode && k > buffered(p)) { skip_unit(p, k); return kEnd; }
    skip_bytes(p, k);
  }
  if (!pass_pending_skip(p)) return kEnd;
  for (;;) {
    uint32_t have = fill(p, 8);
    if (have < 8) {
      if (!p.stream_mode) { p.position += have; p.cur += have; }
      return p.failed ? kFailed : kEnd;
    }
    const uint8_t* b = p.cur;
    if (b[0] != 'A' || b[1] != 'V') { skip_bytes(p, 1); continue; }
    const uint32_t id = b[2], counter = b[3], flags = b[5];
    const uint32_t len = uint32_t(b[6]) << 8 | b[7];
    const uint64_t start = p.position;
    // Nothing has been consumed yet, so the next step finds the same header again.
    if (p.stream_mode && !p.draining && buffered(p) < 8 + len) return kEnd;
    p.packet_start = int64_t(start);
    p.payload_end = int64_t(start + 8 + len);
    // A repeated counter marks a duplicate packet. Other jumps in the counter are accepted.
    if (id < 1 || id > 2 || !p.pids[id].route.enabled || p.pva_counter[id] == int(counter)) {
      skip_bytes(p, 8);
      skip_unit(p, len);
      continue;
    }
    p.pva_counter[id] = int(counter);
    const Route& r = p.pids[id].route;
    skip_bytes(p, 8);
    fill(p, len);
    int64_t payload = len;
    if (id == 1) {
      p.pts = kNone;
      // Id 1 carries its data directly, with an optional 4-byte PTS in front that is part of len:
      // 1000 becomes 996.
      if ((flags & 0x10) && len >= 4 && need_bytes(p, 4)) {
        p.pts = int64_t(be32(p.cur)) * 300;
        skip_bytes(p, 4);
        payload -= 4;
      }
      if (payload <= 0) continue;
      p.pes_left = payload;
      return send_downstream(p, c, r.program, r.stream, true, false);
    }
    PidState& st = p.pids[2];
    // Id 2 carries PES packets that may span several PVA packets. A PES payload of 5000 with 2000
    // bytes in the first leaves remain at 3000, and a new PES header is looked for only once it is
    // down to 0.
    if (st.remain > 0) {
      int64_t part = payload < st.remain ? payload : st.remain;
      st.remain -= part;
      p.pes_left = part;
      p.pts = kNone;
      return send_downstream(p, c, r.program, r.stream, false, false);
    }
    if (buffered(p) < 9 || be32(p.cur) >> 8 != 1) continue;
    skip_bytes(p, 4);
    bool has_pts;
    int64_t pes = parse_pes_header(p, false, &has_pts);
    if (pes <= 0) continue;
    int64_t in_packet = p.payload_end - int64_t(p.position);
    int64_t part = pes < in_packet ? pes : in_packet;
    st.remain = pes - part;
    if (part <= 0) continue;
    p.pes_left = part;
    return send_downstream(p, c, r.program, r.stream, true, false);
  }
}

}  // namespace

// A valid DVD cell takes precedence over the file list. The list is searched in order for the
// first file ending at or after the position, so it must be sorted: with ends 999 and 1999,
// position 1000 takes the second offset.
int64_t current_pts_offset(const Parser& p) {
  const Demux& d = *p.d;
  if (d.ifo && p.cell >= 0 && size_t(p.cell) < d.cells.size()) return d.cells[size_t(p.cell)].pts_offset;
  if (d.qpl)
    for (auto& f : d.files)
      if (p.position <= f.end) return f.pts_offset;
  return 0;
}

int select_packet_routines(Demux& d, Parser& p) {
  switch (d.file_info.system_stream_type) {
    // Type 0 covers both kinds without a container; the prefix flag decides between them.
    case 0: p.routine = d.ac3_prefixed ? kAc3Prefixed : kEs; return 0;
    case 1: p.routine = kMpeg1; return 0;
    case 2: p.routine = kMpeg2; return 0;
    case 3: p.routine = kTs; return 0;
    case 4: p.routine = kPva; return 0;
    default: print_error(d, "Unknown stream type"); return 1;
  }
}

int run_next_packet(Parser& p, demux_packet_info* out, bufstream* asker) {
  // A failure is sticky, so no routine runs again on a reader whose place in the data is unknown.
  if (p.failed) return kFailed;
  Delivery c;
  c.out = out;
  c.asker = asker;
  for (;;) {
    int r;
    switch (p.routine) {
      case kEs: r = elementary(p, c); break;
      case kAc3Prefixed: r = ac3_prefixed(p, c); break;
      case kMpeg1: r = program_stream(p, c, true); break;
      case kMpeg2: r = program_stream(p, c, false); break;
      case kTs: r = transport_stream(p, c); break;
      case kPva: r = pva(p, c); break;
      default: return kFailed;
    }
    if (r == kFailed) p.failed = true;
    // In stream mode kEnd only means that this step's data is used up; in file mode it is the end
    // of the input.
    if (r == kEnd && !p.stream_mode) p.at_end = true;
    // A pull request waits for a piece of its own output.
    if (r == kHandled && out && !c.filled) continue;
    return r;
  }
}

}  // namespace mpgdmux_impl
