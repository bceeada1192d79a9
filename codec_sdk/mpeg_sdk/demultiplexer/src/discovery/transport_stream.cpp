// Transport stream discovery: PAT and PMT sections (pointer_field honoured, sections over
// several packets assembled from payload bytes only, never from the 4-byte prefixes of
// 192-byte packets), confirmation of every listed PID by its first PES header, and the
// fallback listing of PES PIDs when no usable PAT exists.
#include <map>

#include "discovery.h"

namespace mpgdmux_impl {
namespace {

// One parsed packet as next_packet hands it out. The payload points into the reader's buffer and
// is no copy, so read_sections copies the bytes it needs before asking for the next packet.
struct TsPacket {
  uint64_t position;  // sync byte
  uint32_t pid;
  bool pusi;
  uint8_t tsc;
  const uint8_t* payload;  // null when the packet has none
  uint32_t payload_size;
};

// The next transport packet from the reader's position (resynchronising byte by byte), or
// false at `limit` or at the end.
bool next_packet(Parser& p, uint64_t limit, TsPacket* t) {
  const uint32_t extra = p.d->ts_extra;
  for (;;) {
    // A limit of 0 means no limit, which check_ts_pes_headers relies on to search the whole input.
    if (limit && p.position >= limit) return false;
    if (!need_bytes(p, 188)) return false;
    // A sync byte counts when the next packet's sync follows (or the buffer ends first).
    if (p.cur[0] != 0x47 || (buffered(p) > 188 + extra && p.cur[188 + extra] != 0x47)) {
      p.cur++;
      p.position++;
      continue;
    }
    const uint8_t* b = p.cur;
    t->position = p.position;
    t->pid = (uint32_t(b[1]) & 0x1F) << 8 | b[2];
    t->pusi = (b[1] & 0x40) != 0;
    t->tsc = b[3] >> 6;
    uint32_t afc = (b[3] >> 4) & 3;
    uint32_t at = 4;
    // The adaptation field comes first, with its own length byte: b[4] = 7 puts the payload at 4 +
    // 1 + 7 = 12, leaving 176 bytes. A length that reaches the end of the packet leaves no
    // payload, even if the flag bit announces one.
    if (afc & 2) at += 1u + b[4];
    if ((afc & 1) && at < 188) {
      t->payload = b + at;
      t->payload_size = 188 - at;
    } else {
      t->payload = nullptr;
      t->payload_size = 0;
    }
    // The packet's bytes stay valid until the next call, which skips them first.
    p.cur += 188;
    p.position += 188;
    if (extra) {
      // Fewer extra bytes may be buffered at this point; the resynchronising loop of the next call
      // then steps over the rest.
      uint32_t k = buffered(p) < extra ? buffered(p) : extra;
      p.cur += k;
      p.position += k;
    }
    return true;
  }
}

// Section assembly on one PID. Calls `on_section` with each whole section; stops when it
// answers true. False when the limit or the end came first.
template <class F>
bool read_sections(Parser& p, uint32_t pid, uint64_t limit, F on_section) {
  std::vector<uint8_t> sec;
  bool active = false;
  TsPacket t;
  auto feed = [&](const uint8_t* b, uint32_t n) -> int {
    // Returns 1 when on_section asked to stop; consumes the bytes otherwise.
    while (n) {
      if (!active) {
        if (b[0] == 0xFF) return 0;  // stuffing to the end of the packet
        active = true;
        sec.clear();
      }
      // Until 3 bytes are in, the length is unknown and the goal is the header alone. After that
      // it is 3 plus the 12-bit length: 02 B0 12 gives 18, so 21 bytes in all, gathered over as
      // many packets as it takes.
      size_t want = 3;
      if (sec.size() >= 3) want = 3 + ((size_t(sec[1]) & 0x0F) << 8 | sec[2]);
      size_t k = want - sec.size();
      if (k > n) k = n;
      sec.insert(sec.end(), b, b + k);
      b += k;
      n -= uint32_t(k);
      // A section is whole once its header and the length it gives are in (a length of 0
      // completes it with the header, so the loop always moves on).
      if (sec.size() >= 3 && sec.size() == 3 + ((size_t(sec[1]) & 0x0F) << 8 | sec[2])) {
        // Cleared before the callback, so that the byte after this section is judged afresh as
        // stuffing or as the start of another one.
        active = false;
        if (on_section(sec)) return 1;
      }
    }
    return 0;
  };
  while (next_packet(p, limit, &t)) {
    if (t.pid != pid || !t.payload || t.tsc) continue;
    const uint8_t* b = t.payload;
    uint32_t n = t.payload_size;
    if (t.pusi) {
      uint32_t pointer = b[0];
      b++;
      n--;
      // A pointer past the end of the payload makes the packet unusable; the section under way is
      // dropped and assembly waits for the next start.
      if (pointer > n) { active = false; continue; }
      // The bytes before the pointer's target finish the section begun earlier. If it is still
      // incomplete after them it is discarded, because a new section starts at the target.
      if (active && feed(b, pointer)) return true;
      active = false;
      b += pointer;
      n -= pointer;
      if (n && feed(b, n)) return true;
    } else if (active) {
      if (feed(b, n)) return true;
    }
  }
  return false;
}

uint32_t section_length(const std::vector<uint8_t>& s) { return (uint32_t(s[1]) & 0x0F) << 8 | s[2]; }

// Fills d.programs and returns 0, or 1 when no program came out. Sections are keyed by number
// until 0 to last are all in; if the probe limit comes first, those already gathered are still
// used.
int read_pat(Parser& p, uint64_t probe) {
  Demux& d = *p.d;
  std::map<uint32_t, std::vector<uint8_t>> parts;
  int last = -1;
  move_to(p, 0);
  bool ok = read_sections(p, 0, probe, [&](const std::vector<uint8_t>& s) {
    // 12 bytes are the 8-byte header plus the CRC, which keeps the end computed below from falling
    // before the first entry.
    if (s[0] != 0 || s.size() < 12 || !(s[1] & 0x80)) return false;
    uint32_t number = s[6], last_number = s[7];
    if (last < 0) {
      // Gathering starts with section 0, which fixes the last number. A repeated section replaces
      // its earlier copy and does not raise the count.
      if (number != 0) return false;
      last = int(last_number);
    }
    if (number <= uint32_t(last)) parts[number] = s;
    return parts.size() == size_t(last + 1);
  });
  if (!ok && parts.empty()) return 1;
  for (auto& [n, s] : parts) {
    uint32_t len = section_length(s);
    size_t end = 3 + len - 4;  // before the CRC
    // A section length of 13 gives end = 12, so a single 4-byte entry at 8. Entries with program
    // number 0 are recorded too, and read_pmts handles them apart.
    for (size_t at = 8; at + 4 <= end && d.programs.size() < size_t(kMaxPrograms); at += 4) {
      ProgramRecord* prog = add_program(d);
      prog->info.program_number = uint32_t(s[at]) << 8 | s[at + 1];
      prog->info.pmt_pid = (uint32_t(s[at + 2]) & 0x1F) << 8 | s[at + 3];
    }
  }
  return d.programs.empty() ? 1 : 0;
}

// Needs the programs from read_pat. The input is rewound for each one, since their sections can
// come in any order. One program without a usable section fails the whole step, and the caller
// then lists PES PIDs instead.
int read_pmts(Parser& p, uint64_t probe) {
  Demux& d = *p.d;
  for (auto& pr : d.programs) {
    ProgramRecord& prog = *pr;
    const uint32_t number = prog.info.program_number;
    std::map<uint32_t, std::vector<uint8_t>> parts;
    int last = -1;
    move_to(p, 0);
    read_sections(p, prog.info.pmt_pid, probe, [&](const std::vector<uint8_t>& s) {
      bool syntax = (s[1] & 0x80) != 0;
      // Number 0 points to network information, not a PMT, so the first section found is taken
      // whatever its table id.
      if (number == 0) {
        parts[0] = s;
        return true;
      }
      // 16 bytes are the 12 up to the program descriptors plus the CRC, so end - at below cannot
      // wrap around.
      if (s[0] != 2 || !syntax || s.size() < 16) return false;
      if ((uint32_t(s[3]) << 8 | s[4]) != number) return false;
      uint32_t sn = s[6];
      if (last < 0) {
        if (sn != 0) return false;
        last = s[7];
      }
      if (sn <= uint32_t(last)) parts[sn] = s;
      return parts.size() == size_t(last + 1);
    });
    if (parts.empty()) return 1;
    for (auto& [n, s] : parts) {
      bool syntax = (s[1] & 0x80) != 0;
      prog.info.section_syntax = syntax;
      uint32_t len = section_length(s);
      if (number == 0) {
        prog.info.private_indicator = (s[1] >> 6) & 1;
        size_t start = syntax ? 8 : 3;
        // The length counts from byte 3: with the long header, 5 header bytes and 4 CRC bytes come
        // off, otherwise just the CRC.
        size_t body = syntax ? (len >= 9 ? len - 9 : 0) : (len >= 4 ? len - 4 : 0);
        if (start + body > s.size()) body = s.size() > start ? s.size() - start : 0;
        set_descriptors(prog.descriptors, &prog.info.descriptor_length, &prog.info.descriptors, s.data() + start, body);
        continue;
      }
      prog.info.pcr_pid = (uint32_t(s[8]) & 0x1F) << 8 | s[9];
      size_t info_len = (size_t(s[10]) & 0x0F) << 8 | s[11];
      size_t end = 3 + size_t(len) - 4;
      size_t at = 12;
      if (info_len > end - at) info_len = end - at;
      // The program's descriptors come from the first section alone, and must be stored before the
      // streams, because classify_pmt_stream looks into them.
      if (n == parts.begin()->first)
        set_descriptors(prog.descriptors, &prog.info.descriptor_length, &prog.info.descriptors, s.data() + at, info_len);
      at += info_len;
      while (at + 5 <= end) {
        // A declared length is cut to what is left before the CRC, so a damaged one cannot lead
        // the copy out of the section.
        size_t es_len = (size_t(s[at + 3]) & 0x0F) << 8 | s[at + 4];
        if (es_len > end - at - 5) es_len = end - at - 5;
        StreamRecord* r = add_stream(prog);
        if (!r) break;
        r->info.stream_type = s[at];
        r->info.pid = (uint32_t(s[at + 1]) & 0x1F) << 8 | s[at + 2];
        set_descriptors(r->descriptors, &r->info.descriptor_length, &r->info.descriptors, s.data() + at + 5, es_len);
        r->info.kind = classify_pmt_stream(*r, &prog.descriptors);
        at += 5 + es_len;
      }
    }
  }
  for (auto& pr : d.programs)
    if (!pr->streams.empty()) {
      d.file_info.system_stream_type = 3;
      return 0;
    }
  return 1;
}

// The state of one PID, shared by the programs that list it, so it is searched for once.
struct PidCheck {
  bool listed = false, found = false;
  uint32_t stream_type = 0;
  uint8_t stream_id = 0, tsc = 0, pes_scr = 0;
};

// Scans from the start until each distinct listed PID is confirmed, then removes the streams that
// were not. A PID that never appears makes the scan run to the end of the input.
void check_ts_pes_headers(Parser& p) {
  Demux& d = *p.d;
  std::vector<PidCheck> pids(kPidCount);
  size_t distinct = 0;
  for (auto& pr : d.programs)
    for (auto& s : pr->streams) {
      PidCheck& c = pids[s->info.pid & 0x1FFF];
      if (!c.listed) ++distinct;
      c.listed = true;
      c.stream_type = s->info.stream_type;
    }
  move_to(p, 0);
  TsPacket t;
  size_t found = 0;
  while (found < distinct && next_packet(p, 0, &t)) {
    PidCheck& c = pids[t.pid];
    if (!c.listed || c.found) continue;
    // These stream types wait for a packet that starts a payload unit; for others the first packet
    // of the PID is enough.
    switch (c.stream_type) {
      case 1: case 2: case 3: case 4: case 5: case 6: case 15: case 27: case 129: break;
      default:
        c.found = true;
        c.tsc = t.tsc;
        ++found;
        continue;
    }
    if (!t.pusi) continue;
    c.found = true;
    c.tsc = t.tsc;
    ++found;
    // A scrambled or too short start still confirms the PID, but stream_id and pes_scr then stay
    // 0.
    if (t.tsc == 0 && t.payload && t.payload_size >= 7 && t.payload[0] == 0 && t.payload[1] == 0 && t.payload[2] == 1) {
      c.stream_id = t.payload[3];
      c.pes_scr = (t.payload[6] >> 4) & 3;
    }
  }
  for (auto& pr : d.programs) {
    auto& v = pr->streams;
    for (size_t i = 0; i < v.size();) {
      PidCheck& c = pids[v[i]->info.pid & 0x1FFF];
      if (!c.found) {
        v.erase(v.begin() + long(i));
        continue;
      }
      v[i]->info.stream_id = c.stream_id;
      v[i]->info.pes_scrambling = c.pes_scr;
      v[i]->info.ts_scrambling = c.tsc;
      ++i;
    }
    pr->info.streams = uint32_t(v.size());
  }
}

// Starts over with empty tables, dropping whatever the PAT and PMT steps left, and puts the PIDs
// it finds into one program.
int list_pes_pids(Parser& p, uint64_t probe) {
  Demux& d = *p.d;
  clear_tables(d);
  ProgramRecord* prog = add_program(d);
  if (!prog) return 1;
  std::vector<bool> seen(kPidCount);
  bool video = false, audio = false;
  move_to(p, 0);
  TsPacket t;
  const int mask = d.settings.discovery_stop_mask;
  while (next_packet(p, probe, &t)) {
    if ((mask == 1 && video) || (mask == 2 && audio) || (mask == 3 && video && audio)) break;
    if (t.pid < 16 || t.pid > 8190 || seen[t.pid]) continue;
    // A clear PID is judged at a payload start, where a PES header would be; a scrambled one is
    // listed from any packet, with kind 0.
    if (t.tsc == 0 && !t.pusi) continue;
    if (t.tsc == 0 && !t.payload) continue;
    StreamRecord* r = nullptr;
    if (t.tsc) {
      if (!(r = add_stream(*prog))) break;
      r->info.kind = 0;
      r->info.ts_scrambling = t.tsc;
    } else {
      const uint8_t* b = t.payload;
      uint32_t code = t.payload_size >= 4 ? be32(b) : 0;
      if (!(r = add_stream(*prog))) break;
      // 0x1C0 to 0x1DF is audio and 0x1E0 to 0x1EF video, given the MPEG-2 marker bits 10 in byte
      // 6. Code 0x1E0 thus gives kind 1 and stream_id 0xE0.
      if (code >= 0x1C0 && code <= 0x1EF && t.payload_size >= 7 && (b[6] & 0xC0) == 0x80) {
        bool is_audio = code <= 0x1DF;
        r->info.kind = is_audio ? 2 : 1;
        (is_audio ? audio : video) = true;
        r->info.stream_id = uint8_t(code);
        r->info.pes_scrambling = (b[6] >> 4) & 3;
      } else {
        r->info.kind = 0;
      }
    }
    seen[t.pid] = true;
    r->info.pid = t.pid;
  }
  if (p.failed) return 1;
  if (prog->streams.empty()) {
    print_error(d, "No elementary streams found");
    return 1;
  }
  d.file_info.system_stream_type = 3;
  return 0;
}

}  // namespace

uint32_t classify_pmt_stream(const StreamRecord& s, const std::vector<uint8_t>* program_descriptors) {
  auto registered = [](const std::vector<uint8_t>& b, const char* id) {
    // Steps over tag, length and body of each descriptor; the size tests stop a cut-off loop from
    // being read past its end.
    for (size_t at = 0; at + 2 <= b.size(); at += 2 + size_t(b[at + 1]))
      if (b[at] == 5 && b[at + 1] >= 4 && at + 6 <= b.size() && !memcmp(&b[at + 2], id, 4)) return true;
    return false;
  };
  // Blu-ray writers register "HDMV" in the program's loop, others at the stream.
  auto registration = [&](const char* id) {
    return registered(s.descriptors, id) || (program_descriptors && registered(*program_descriptors, id));
  };
  switch (s.info.stream_type) {
    case 1: case 2: case 27: return 1;
    case 3: case 4: case 15: case 17: return 2;
    case 129: return 3;
    case 128: return registration("HDMV") ? 9 : 0;
    // Type 6 says only that private data is carried, so the stream's descriptors decide.
    case 6: break;
    default: return 0;
  }
  return kind_from_descriptors(s.descriptors, false);
}

// Either step may fail and lead to the fallback; the PES check runs only on tables that read_pmts
// accepted.
int discover_transport_stream(Parser& p, uint64_t probe_size) {
  Demux& d = *p.d;
  clear_tables(d);
  int r = read_pat(p, probe_size);
  if (r == 0) {
    r = read_pmts(p, probe_size);
    if (r == 0) {
      check_ts_pes_headers(p);
      return 0;
    }
  }
  return list_pes_pids(p, probe_size);
}

}  // namespace mpgdmux_impl
