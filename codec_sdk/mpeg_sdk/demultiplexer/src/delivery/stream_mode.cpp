// Stream mode: the producer writes container bytes into the input bufstream and announces
// them with auxinfo 0xD1000; parsing runs inside that call over the bytes the input hands out.
#include "send.h"

namespace mpgdmux_impl {
namespace {

// Feeds a parser from an input bufstream whose producer announces its writes through sm_auxinfo.
// stream_mode_init installs that callback and creates the parser, stream_mode_add_stream then
// binds outputs to pids and ids, and stream_mode_done drains the rest and destroys the parser.
// sm.available counts announced bytes not yet consumed, and sm.minimum, chosen by container, holds
// parsing back until enough have gathered. In phase 1 the container is still unknown; in phase 2
// the packet routines are selected.
uint32_t minimum_for(const Demux& d, uint32_t type) {
  if (d.pes_without_packs) return 260;
  switch (type) {
    case 0: return 32;
    case 1: case 2: return 345;
    case 3: return 188;
    default: return 268;
  }
}

// Returns false so that callers can pass it straight on. The flag stays set, and sm_auxinfo then
// refuses later announcements.
bool fail_sm(Parser& p) {
  p.failed = true;
  return false;
}

// Phase 1: the container from the first 8 bytes.
bool detect_from_data(Demux& d) {
  Parser& p = *d.sm.parser;
  bufstream* in = d.sm.init.input;
  // The eight bytes are looked at but not confirmed, so parsing starts again from the first of
  // them.
  const uint8_t* b = in->request ? in->request(in, 8) : nullptr;
  if (!b) return fail_sm(p);
  uint32_t first = be32(b);
  uint32_t type;
  if (first == 0x1B3 || first == 1 || (b[0] == 0xFF && (b[1] & 0xF0) == 0xF0) || (b[0] == 0x0B && b[1] == 0x77) ||
      (b[0] == 0x77 && b[1] == 0x0B)) {
    type = 0;
  } else if (first == 0x1BA) {
    // The byte after the pack start code tells the version: 0x44 gives 2, 0x21 gives 1.
    type = (b[4] & 0x40) ? 2 : 1;
  } else if (first >= 0x1C0 && first <= 0x1EF) {
    type = (b[6] & 0x80) ? 2 : 1;
    d.pes_without_packs = true;
    if (b[4] == 0 && b[5] == 0) d.zero_length_pes = p.zero_length_pes = true;
  } else if (b[0] == 0x47) {
    type = 3;
  } else if (b[0] == 0x41 && b[1] == 0x56) {
    type = 4;
  } else {
    print_error(d, "Unknown file type");
    return fail_sm(p);
  }
  d.file_info.system_stream_type = type;
  // Needs pes_without_packs to be settled, as that flag overrides the minimum of the type.
  d.sm.minimum = minimum_for(d, type);
  if (select_packet_routines(d, p)) return fail_sm(p);
  d.sm.phase = 2;
  return true;
}

// Runs one packet routine per round over the bytes the input hands out, then confirms what
// position says was used. True also covers stopping early: unused bytes stay in the input for the
// next announcement.
bool parse_available(Demux& d, uint32_t minimum) {
  Parser& p = *d.sm.parser;
  bufstream* in = d.sm.init.input;
  while (d.sm.available && d.sm.available >= minimum && !p.failed && !p.at_end) {
    uint32_t n = d.sm.available;
    uint8_t* data = in->request ? in->request(in, n) : nullptr;
    if (!data) {
      // The input may refuse the whole run, so smaller pieces are tried. Each is capped at the
      // announced count: with 5000 announced and 1200 available, 1200 are parsed.
      n = in->bytes_available ? in->bytes_available(in) : 0;
      if (n > d.sm.available) n = d.sm.available;
      data = n ? in->request(in, n) : nullptr;
      if (!data && in->chunk_size) {
        n = in->chunk_size(in);
        if (n > d.sm.available) n = d.sm.available;
        data = n ? in->request(in, n) : nullptr;
      }
      if (!data) return fail_sm(p);
    }
    p.buffer.data = data;
    p.buffer.size = n;
    p.cur = data;
    p.data_end = data + n;
    const uint64_t before = p.position;
    int r = run_next_packet(p, nullptr, nullptr);
    uint32_t used = uint32_t(p.position - before);
    // Keeps the confirmed count within the piece and sm.available from wrapping below zero.
    if (used > n) used = n;
    if (used && in->confirm) in->confirm(in, used);
    d.sm.available -= used;
    p.cur = p.data_end = p.buffer.data = nullptr;
    // No pull request is passed in, so a pending pull could not be served and counts as a failure.
    if (r == kFailed || r == kPullPending) return fail_sm(p);
    // A packet that is still incomplete uses nothing; without this test the loop would not end.
    if (r == kEnd || used == 0) break;
  }
  return !p.failed;
}

int32_t sm_auxinfo(bufstream* bs, uint32_t, uint32_t id, void* ptr, uint32_t size) {
  Demux* dp = static_cast<Demux*>(bs->aux_context);
  if (!dp || !dp->sm.parser) return -1;
  Demux& d = *dp;
  Parser& p = *d.sm.parser;
  if (p.failed) return -1;
  if (id != MPGDMUX_AUX_PACKET) return 0;
  // The size has to reach just past the length field, the one field read here.
  if (!ptr || size < offsetof(demux_packet_info, length) + sizeof(uint32_t)) return -1;
  uint32_t n;
  memcpy(&n, static_cast<uint8_t*>(ptr) + offsetof(demux_packet_info, length), sizeof n);
  d.sm.available += n;
  if (d.sm.phase == 1) {
    if (d.sm.available < 8) return 0;
    if (!detect_from_data(d)) return -1;
  }
  return parse_available(d, d.sm.minimum) ? 0 : -1;
}

}  // namespace

int stream_mode_init(Demux& d, const mpgdmux_sm_init_settings* s) {
  if (!s) {
    print_error(d, "Invalid mpgdmux_sm_init_settings paramater");
    return 1;
  }
  if (!s->input) {
    print_error(d, "Invalid input bufstream parameter");
    return 1;
  }
  d.sm.active = true;
  d.sm.init = *s;
  d.sm.available = 0;
  d.sm.outputs = 0;
  d.pes_without_packs = false;
  d.zero_length_pes = false;
  s->input->auxinfo = sm_auxinfo;
  // The input keeps the address of d, so the object must stay where it is while the input can call
  // back.
  s->input->aux_context = &d;
  d.sm.parser = std::make_unique<Parser>();
  Parser& p = *d.sm.parser;
  p.d = &d;
  p.stream_mode = true;
  p.pids.clear();
  reset_delivery_state(p);
  p.packet_start = 0;
  if (s->system_stream_type > 4) {
    print_error(d, "Invalid system_stream_type setting (%d)", int(s->system_stream_type));
    return 1;
  }
  // A negative type leaves the container to be detected from the data.
  if (s->system_stream_type >= 0) {
    d.file_info.system_stream_type = uint32_t(s->system_stream_type);
    d.sm.minimum = minimum_for(d, d.file_info.system_stream_type);
    if (select_packet_routines(d, p)) return 1;
    d.sm.phase = 2;
  } else {
    d.sm.phase = 1;
  }
  return 0;
}

int stream_mode_add_stream(Demux& d, const mpgdmux_sm_stream_settings* s) {
  if (!s) {
    print_error(d, "Invalid mpgdmux_sm_stream_settings paramater");
    return 1;
  }
  if (!s->output) {
    print_error(d, "Invalid output bufstream parameter");
    return 1;
  }
  if (d.sm.outputs >= kMaxStreams) {
    print_error(d, "Maximum number of streams have already been added");
    return 1;
  }
  const int n = d.sm.outputs;
  // Stream record n of program 0; made here when no file described it.
  if (d.programs.empty() && !add_program(d)) return 1;
  ProgramRecord& prog = *d.programs[0];
  while (int(prog.streams.size()) <= n)
    if (!add_stream(prog)) return 1;
  StreamRecord& rec = *prog.streams[size_t(n)];
  Parser& p = *d.sm.parser;
  Route r{true, 0, uint8_t(n)};
  // A pid or stream id of 0 sets up no route of that sort.
  if (s->pid) {
    PidState& st = p.pids.own(s->pid);
    st.route = r;
    st.last_cc = -1;
    st.unbounded = true;
  }
  if (s->stream_id) {
    p.stream_ids[s->stream_id & 0xFF] = r;
    if (s->stream_id == 0xBD || s->stream_id == 0xBF) {
      // 0xBD and 0xBF share this table, so a sub-stream id used under both would keep the later
      // route.
      p.sub_ids[s->sub_stream_id & 0xFF] = r;
      p.dvd = true;
    }
  }
  rec.info.pid = s->pid;
  rec.info.stream_id = uint8_t(s->stream_id);
  rec.info.sub_stream_id = uint8_t(s->sub_stream_id);
  rec.output = s->output;
  // A chunk of 0 makes this a pulled output, which parse_available cannot serve.
  rec.chunk = s->output->chunk_size ? s->output->chunk_size(s->output) : 0;
  // Counted last, so a call that failed earlier leaves the same record for the next one.
  d.sm.outputs = n + 1;
  return 0;
}

int stream_mode_done(Demux& d, int32_t abort) {
  if (d.sm.active && d.sm.parser) {
    Parser& p = *d.sm.parser;
    if (!abort && d.sm.phase == 2) {
      // Cleared so that an earlier stop does not keep the remaining bytes from being parsed.
      p.failed = false;
      p.at_end = false;
      // Lets a PES without length end with the buffered bytes; the minimum of 0 below lets short
      // remains through.
      p.draining = true;
      while (d.sm.available && !p.failed && !p.at_end) {
        uint32_t before = d.sm.available;
        parse_available(d, 0);
        if (d.sm.available == before) break;
      }
    }
    d.sm.parser.reset();
  }
  d.sm.active = false;
  return 0;
}

}  // namespace mpgdmux_impl
