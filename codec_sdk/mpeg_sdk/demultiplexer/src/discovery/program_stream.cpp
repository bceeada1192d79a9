// Program stream and MPEG-1 system stream discovery: packs, PES ids, DVD private sub-streams,
// DVD navigation packets and the program stream map.
#include "discovery.h"

namespace mpgdmux_impl {
namespace {

// Lists the streams of a program stream by walking its start codes up to the probe size.
// discover_program_stream steps over packs, reads the start of each relevant PES and lists a
// stream when its id or sub-stream id first appears. An MPEG-2 program stream map that yields
// streams replaces that list and ends the walk, after which assign_substream_ids reads the input
// again from the start. The scan state remembers which ids were met, so that none is listed twice,
// and lets stop_now end the walk early.
struct PsScan {
  bool seen_id[256] = {};
  bool seen_sub[256] = {};
  bool pack_seen = false, video = false, audio = false, subpic = false;
  ProgramRecord* prog = nullptr;
};

// The mask is compared as a whole, not bit by bit, so 5 and 6 do not stop the walk early. With 7 a
// file without subpictures is read up to the probe size.
bool stop_now(int mask, const PsScan& s) {
  switch (mask) {
    case 1: return s.video;
    case 2: return s.audio;
    case 3: return s.video && s.audio;
    case 4: return s.subpic;
    case 7: return s.video && s.audio && s.subpic;
    default: return false;
  }
}

// Does not look for duplicates: callers mark the id as seen first. The result is null when
// add_stream gives no record.
StreamRecord* list_stream(PsScan& s, uint32_t kind, uint8_t id, uint8_t sub) {
  StreamRecord* r = add_stream(*s.prog);
  if (!r) return nullptr;
  r->info.kind = kind;
  r->info.stream_id = id;
  r->info.sub_stream_id = sub;
  return r;
}

// Copies n descriptor bytes from the reader; false when they are not there.
bool read_bytes(Parser& p, std::vector<uint8_t>& out, uint32_t n) {
  out.clear();
  while (n) {
    // Takes what is buffered in each round, so the bytes may span several refills.
    uint32_t have = fill(p, 1);
    if (!have) return false;
    uint32_t k = have < n ? have : n;
    out.insert(out.end(), p.cur, p.cur + k);
    p.cur += k;
    p.position += k;
    n -= k;
  }
  return true;
}

// Program stream map: replaces the streams listed so far. 0 listed, 1 none or damaged.
int read_psm(Parser& p, PsScan& s) {
  Demux& d = *p.d;
  uint32_t length = rd16(p);
  // Ten bytes are the least a map needs: two of flags, two lengths of two bytes and a CRC of four.
  // The fixed offsets and the subtraction of 4 below rely on this.
  if (p.at_end || length < 10) return 1;
  std::vector<uint8_t> body;
  if (!read_bytes(p, body, length)) return 1;
  // Streams found by their PES ids are dropped here, ahead of the length checks below, because the
  // map describes the same streams again.
  s.prog->streams.clear();
  s.prog->info.streams = 0;
  size_t at = 2;
  uint32_t info_len = uint32_t(body[at]) << 8 | body[at + 1];
  at += 2;
  // A length that points past the body is cut to what is there.
  if (info_len > body.size() - at) info_len = uint32_t(body.size() - at);
  set_descriptors(s.prog->descriptors, &s.prog->info.descriptor_length, &s.prog->info.descriptors, &body[at], info_len);
  at += info_len;
  if (at + 2 > body.size()) return 1;
  uint32_t map_len = uint32_t(body[at]) << 8 | body[at + 1];
  at += 2;
  size_t map_end = at + map_len;
  if (map_end > body.size() - 4) map_end = body.size() - 4;  // the CRC closes the map
  while (at + 4 <= map_end) {
    uint32_t type = body[at], id = body[at + 1];
    uint32_t es_len = uint32_t(body[at + 2]) << 8 | body[at + 3];
    at += 4;
    if (es_len > map_end - at) es_len = uint32_t(map_end - at);
    StreamRecord* r = add_stream(*s.prog);
    if (r) {
      r->info.stream_type = type;
      r->info.stream_id = uint8_t(id);
      set_descriptors(r->descriptors, &r->info.descriptor_length, &r->info.descriptors, &body[at], es_len);
      r->info.kind = classify_psm_stream(*r);
    }
    at += es_len;
  }
  (void)d;
  return s.prog->streams.empty() ? 1 : 0;
}

// Gives PSM streams of one kind in private stream 1 their sub-stream ids from the data.
void assign_substream_ids(Parser& p, PsScan& s, bool ac3) {
  Demux& d = *p.d;
  // Eight ids are possible for either kind: 0x80 to 0x87 or 0xA0 to 0xA7.
  uint8_t lo = ac3 ? 0x80 : 0xA0;
  std::vector<StreamRecord*> want;
  for (auto& r : s.prog->streams) {
    bool match = ac3 ? (r->info.kind == 3 || r->info.kind == 12) : r->info.kind == 4;
    if (match && r->info.stream_id == 0xBD) want.push_back(r.get());
  }
  if (want.empty()) return;
  bool given[8] = {};
  size_t next = 0;
  // Ids are given in order of first appearance, the first one found going to the first waiting
  // stream of the map.
  move_to(p, 0);
  uint32_t code;
  while (next < want.size() && next_start_code(p, &code)) {
    if (code == 0x1BA) {
      uint8_t b = rd8(p);
      // After the start code an MPEG-2 pack header has ten bytes, the last holding the stuffing
      // count in its low three bits. An MPEG-1 header has eight.
      if ((b & 0xC0) == 0x40) { skip_bytes(p, 8); skip_bytes(p, rd8(p) & 7); } else skip_bytes(p, 7);
      continue;
    }
    if (code < 0x1BB) continue;
    uint32_t len = rd16(p);
    if (p.at_end) break;
    if (code != 0x1BD) { skip_bytes(p, len); continue; }
    if (!need_bytes(p, 3) || len < 4) break;
    uint32_t hdr = p.cur[2];
    // The PES must still hold the sub-stream id behind its header, or the subtraction below would
    // wrap.
    if (len < 3 + hdr + 1) break;
    skip_bytes(p, 3 + hdr);
    uint8_t id = rd8(p);
    skip_bytes(p, len - 3 - hdr - 1);
    // The first id outside the range ends the search; streams still waiting then keep the id they
    // had.
    if (id < lo || id > lo + 7) break;
    if (given[id - lo]) continue;
    given[id - lo] = true;
    want[next++]->info.sub_stream_id = id;
    d.dvd = true;
  }
}

}  // namespace

// The stream type decides by itself except for type 6, private data, where the descriptors have to
// tell. A result of 0 means the kind is unknown.
uint32_t classify_psm_stream(const StreamRecord& s) {
  switch (s.info.stream_type) {
    case 1: case 2: case 27: return 1;
    case 3: case 4: case 15: case 17: return 2;
    case 129: return 3;
    case 6: break;
    default: return 0;
  }
  return kind_from_descriptors(s.descriptors, true);
}

uint32_t kind_from_descriptors(const std::vector<uint8_t>& b, bool program_stream_map) {
  for (size_t at = 0; at + 2 <= b.size();) {
    uint8_t tag = b[at], len = b[at + 1];
    // A descriptor that runs past the end stops the search, so the tests below stay inside the
    // vector.
    if (at + 2 + len > b.size()) break;
    const uint8_t* v = &b[at + 2];
    // Tag 5 is a registration descriptor, whose first four bytes name the format.
    if (tag == 5 && len >= 4) {
      if (!memcmp(v, "AC-3", 4)) return 3;
      if (!memcmp(v, "BSSD", 4)) return 5;
      if (!program_stream_map && !memcmp(v, "HDMV", 4)) return 9;
    }
    if (tag == 28) return 2;
    if (program_stream_map && tag == 0x40 && len == 8 && !memcmp(v, "DVDALPCM", 8)) return 4;
    // 0x6A and 0x7A are the DVB descriptors for AC-3 and enhanced AC-3.
    if (tag == 0x6A) return 3;
    if (tag == 0x7A) return 12;
    at += 2 + size_t(len);
  }
  return 0;
}

int discover_program_stream(Parser& p, uint64_t probe_size) {
  Demux& d = *p.d;
  PsScan s;
  clear_tables(d);
  s.prog = add_program(d);
  if (!s.prog) return 1;
  bool mpeg2 = false;
  uint32_t code;
  while (p.position < probe_size && !p.at_end && !p.failed) {
    if (stop_now(d.settings.discovery_stop_mask, s)) break;
    if (!next_start_code(p, &code)) break;
    if (code == 0x1BA) {
      uint32_t v;
      if (!peek32(p, &v)) break;
      // The fixed bits and two of the marker bits must fit one version. 0x44000400 passes as
      // MPEG-2 and 0x21000100 as MPEG-1; anything else is not taken for a pack.
      bool m1 = (v & 0xF1000100) == 0x21000100, m2 = (v & 0xC4000400) == 0x44000400;
      if (!m1 && !m2) continue;
      // The first pack settles the version, and later packs are stepped over with its header
      // length.
      if (!s.pack_seen) {
        mpeg2 = !m1 || (v >> 28) != 2;
        if (m1 && (v >> 28) == 2) mpeg2 = false;
        d.file_info.system_stream_type = mpeg2 ? 2 : 1;
      }
      s.pack_seen = true;
      if (mpeg2) {
        skip_bytes(p, 9);
        skip_bytes(p, rd8(p) & 7);
      } else {
        skip_bytes(p, 8);
      }
      continue;
    }
    // Codes below 0x1BB belong to video data and carry no packet length to skip by.
    if (!s.pack_seen || code < 0x1BB) continue;
    if (code == 0x1BC && mpeg2) {
      if (read_psm(p, s) == 0) {
        assign_substream_ids(p, s, true);
        // The first pass sets d.dvd when it gives an id, and the LPCM pass is then left out.
        if (!d.dvd) assign_substream_ids(p, s, false);
        return 0;
      }
      continue;
    }
    uint32_t len = rd16(p);
    if (p.at_end) break;
    // Lets the branch below skip the rest of the packet, however much of its header was read.
    uint64_t packet_end = p.position + len;
    if (code == 0x1BD) {
      uint8_t pes_scr = 0;
      if (mpeg2) {
        uint8_t f1 = rd8(p);
        if ((f1 & 0xC0) != 0x80) { skip_bytes(p, packet_end - p.position); continue; }
        pes_scr = (f1 >> 4) & 3;
        rd8(p);
        skip_bytes(p, rd8(p));
      }
      if (mpeg2 && p.position + 4 <= packet_end) {
        // DVD audio begins with the sub-stream id, a frame count and a 16-bit pointer. The tests
        // below check these values as well as the id, since other private data can start with the
        // same byte.
        uint8_t sub = rd8(p), frames = rd8(p);
        uint32_t pointer = rd16(p);
        uint8_t l1 = 0, l2 = 0;
        // Looked at but not consumed; these two bytes matter to the LPCM test alone.
        if (p.position + 2 <= packet_end && need_bytes(p, 2)) { l1 = p.cur[0]; l2 = p.cur[1]; }
        if (!s.seen_sub[sub]) {
          uint32_t kind = 0;
          // Subpicture ids are believed once the file is known to be DVD, from a navigation packet
          // or a private audio stream.
          if (sub >= 0x20 && sub <= 0x3F && d.dvd) kind = 8;
          else if (sub >= 0x80 && sub <= 0x87 && pointer <= 2015 && frames <= 15) kind = 3;
          else if (sub >= 0x88 && sub <= 0x8F && pointer == 1 && frames <= 8) kind = 6;
          else if (sub >= 0x90 && sub <= 0x97 && pointer <= 2015) kind = 7;
          // LPCM of every quantisation but the reserved code 3 is listed (16, 20 and 24 bits):
          // the reader names what it cannot decode rather than never seeing the stream.
          else if (sub >= 0xA0 && sub <= 0xA7 && pointer >= 4 && pointer <= 2009 && frames <= 12 &&
                   !(l1 & 0x20) && !(l2 & 0x20) && (l2 & 0xC0) != 0xC0 && ((l1 & 31) < 20 || (l1 & 31) == 31))
            kind = 4;
          if (kind) {
            // Marked after a kind was found, so an id whose first packet fails the tests is tried
            // again with the next.
            s.seen_sub[sub] = true;
            if (kind == 8) s.subpic = true; else { s.audio = true; d.dvd = true; }
            if (StreamRecord* r = list_stream(s, kind, 0xBD, sub)) r->info.pes_scrambling = pes_scr;
          } else if (!d.dvd && !s.seen_id[0xBD]) {
            // Until DVD is recognised, private data of unknown kind is listed once, under the
            // plain stream id.
            s.seen_id[0xBD] = true;
            if (StreamRecord* r = list_stream(s, 0, 0xBD, 0)) r->info.pes_scrambling = pes_scr;
          }
        }
      } else if (!s.seen_id[0xBD] && !d.dvd) {
        s.seen_id[0xBD] = true;
        list_stream(s, 0, 0xBD, 0);
      }
      // The header reads may have gone past packet_end, where the unsigned difference would wrap.
      if (p.position < packet_end) skip_bytes(p, packet_end - p.position);
      continue;
    }
    if (code == 0x1BF) {
      // A DVD navigation pack holds two private packets in a row, of 980 and 1018 bytes. The 988
      // bytes reach over the first packet, the start code and length of the second, and its
      // sub-stream id at offset 986.
      if (!d.dvd && len == 980 && need_bytes(p, 988)) {
        const uint8_t* b = p.cur;
        if (b[0] == 0 && be32(b + 980) == 0x1BF && (uint32_t(b[984]) << 8 | b[985]) == 1018 && b[986] == 1)
          d.dvd = true;
      }
      if (d.dvd && !s.seen_sub[0] && !s.seen_id[0xBF]) {
        s.seen_id[0xBF] = true;
        // Both parts of the navigation data get a record, told apart by the sub-stream ids 0 and
        // 1.
        list_stream(s, 10, 0xBF, 0);
        list_stream(s, 11, 0xBF, 1);
      }
      skip_bytes(p, len);
      continue;
    }
    if (code >= 0x1C0 && code <= 0x1EF) {
      uint8_t pes_scr = 0;
      if (mpeg2) {
        // The byte is looked at without being consumed, so len still covers the rest of the
        // packet.
        if (!need_bytes(p, 1) || (p.cur[0] & 0xC0) != 0x80) { skip_bytes(p, len); continue; }
        pes_scr = (p.cur[0] >> 4) & 3;
      }
      uint8_t id = uint8_t(code);
      if (!s.seen_id[id]) {
        s.seen_id[id] = true;
        bool audio = code <= 0x1DF;
        if (audio) s.audio = true; else s.video = true;
        if (StreamRecord* r = list_stream(s, audio ? 2 : 1, id, 0)) r->info.pes_scrambling = pes_scr;
      }
      skip_bytes(p, len);
      continue;
    }
    skip_bytes(p, len);
  }
  // A reader failure wins over streams already listed; the caller is left to clear the tables.
  if (p.failed) return 1;
  if (s.prog->streams.empty()) {
    print_error(d, "No elementary streams found");
    return 1;
  }
  return 0;
}

}  // namespace mpgdmux_impl
