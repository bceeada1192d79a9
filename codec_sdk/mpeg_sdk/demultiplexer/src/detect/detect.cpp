// File type detection over a parser created for the purpose.
#include "detect.h"

#include <algorithm>

#include "ac3_header_tables.h"
#include "mpga_header_tables.h"

namespace mpgdmux_impl {
namespace {

// Tries one probe after another until one recognises the input and has filled the stream tables
// and file_info. detect_file_type creates a temporary parser, lets run_detection work on it and
// releases its input again. run_detection tests the start of the input first and searches further
// in afterwards. A probe ends the search with kFound or kFatal, while kNoSync and kNotThis
// normally let the next one try. The probes share one parser and set its position themselves, so
// none depends on where the last one stopped.
enum { kFound = 0, kNoSync = 1, kFatal = 2, kNotThis = 3 };
// Limits the searches for a single sync byte; searches for start codes run up to the probe size
// instead.
constexpr uint64_t kSyncSearch = 32768;

// Bytes at `pos` into `out` (up to n); the count read.
uint32_t bytes_at(Parser& p, uint64_t pos, uint8_t* out, uint32_t n) {
  move_to(p, pos);
  uint32_t have = fill(p, n);
  // fill may report more than was asked for, and out has room for n.
  if (have > n) have = n;
  memcpy(out, p.cur, have);
  return have;
}

// Returns 0 and the frame length, or 1 with the length left unset.
int mpeg_audio_frame(uint32_t h, uint32_t* length) {
  if ((h & 0xFFE00000) != 0xFFE00000) return 1;
  uint32_t id = (h >> 19) & 1, layer = (h >> 17) & 3, br = (h >> 12) & 15, sr = (h >> 10) & 3, pad = (h >> 9) & 1;
  // The twelfth sync bit must be set too, which refuses MPEG-2.5 headers.
  if ((h & 0xFFF00000) != 0xFFF00000) return 1;
  // Refuses the reserved layer and sample rate and the forbidden bit rate 15. Bit rate 0 is free
  // format, from which no frame length can be worked out.
  if (layer == 0 || br == 15 || sr == 3 || br == 0) return 1;
  const int l = 3 - int(layer);  // 0 Layer I, 1 II, 2 III
  const uint32_t bps = mpga_header::kbps(id != 0, uint32_t(l + 1), br) * 1000;
  // Layer III with id 1 at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, or 418
  // with padding.
  const uint32_t rate = mpga_header::kSampleRateHz[id ? 3 : 2][sr];
  // A Layer I frame counts 4-byte slots, so its padding adds a whole slot; the padding bit
  // counts at every rate (encoders set it wherever the frame size has a fraction).
  *length = l == 0 ? 4 * (12 * bps / rate + pad) : (l == 2 && !id ? 72 : 144) * bps / rate + pad;
  return 0;
}

// One header can occur by chance, so a second one must stand exactly one frame length later. A
// lone frame at the end of the input is therefore not accepted.
int probe_mpeg_audio(Parser& p, uint64_t pos) {
  uint8_t b[4];
  if (bytes_at(p, pos, b, 4) < 4) return kNoSync;
  uint32_t h = be32(b), len;
  if (mpeg_audio_frame(h, &len)) return kNoSync;
  uint32_t h2, len2;
  if (bytes_at(p, pos + len, b, 4) < 4) return kNotThis;
  h2 = be32(b);
  // The mask leaves out protection, bit rate, padding and the bits below, which may change between
  // frames. Sync, id, layer and sample rate must agree.
  if (mpeg_audio_frame(h2, &len2) || (h2 & ~0x1F3FFu) != (h & ~0x1F3FFu)) return kNotThis;
  StreamRecord* r = create_single_stream_program(*p.d);
  if (!r) return kFatal;
  r->info.kind = 2;
  r->info.stream_id = 0xC0;
  r->info.stream_type = ((h >> 19) & 1) ? 3 : 4;
  p.d->file_info.system_stream_type = 0;
  return kFound;
}

// The layer bits must be 0, a value mpeg_audio_frame refuses, so no header passes both tests.
bool adts_valid(const uint8_t* b) {
  return b[0] == 0xFF && (b[1] & 0xF0) == 0xF0 && (b[1] & 6) == 0 && ((b[2] >> 2) & 15) <= 12;
}

int probe_adts(Parser& p, uint64_t pos) {
  uint8_t b[7], c[7];
  if (bytes_at(p, pos, b, 7) < 7 || !adts_valid(b)) return kNoSync;
  // The 13-bit length is spread over three bytes: 0x80, 0x2E, 0x7F give 0 + 368 + 3 = 371.
  uint32_t len = (uint32_t(b[3]) & 3) << 11 | uint32_t(b[4]) << 3 | b[5] >> 5;
  // A length of 0 would compare the header with itself below.
  if (len < 7) return kNotThis;
  if (bytes_at(p, pos + len, c, 7) < 7 || !adts_valid(c)) return kNotThis;
  // The protection bit and the low ten bits may differ; profile and sampling index must match.
  if ((be32(b) & ~0x103FFu) != (be32(c) & ~0x103FFu)) return kNotThis;
  StreamRecord* r = create_single_stream_program(*p.d);
  if (!r) return kFatal;
  r->info.kind = 2;
  r->info.stream_id = 0xC0;
  r->info.stream_type = (b[1] & 8) ? 15 : 17;  // ID 1 (MPEG-2) 15, ID 0 17
  p.d->file_info.system_stream_type = 0;
  return kFound;
}

uint32_t ac3_frame_length(const uint8_t* h) {
  // h: the 8 bytes from the sync word, in stream order.
  uint32_t bsid = h[5] >> 3;
  // Up to bsid 10 the length comes from a table, by sample rate code and frame size code.
  if (bsid < 11) {
    uint32_t fscod = h[4] >> 6, frm = h[4] & 63;
    return 2u * ac3_header::frame_words(fscod, frm);
  }
  // Bsid 11 to 16 carries the length itself, in 16-bit words less one: 0x02, 0xFF give 767 + 1 =
  // 768 words, or 1536 bytes. A higher bsid gives 0, which probe_ac3 turns down.
  if (bsid <= 16) return 2u * (((uint32_t(h[2]) & 7) << 8 | h[3]) + 1);
  return 0;
}

// Looks for a frame at the start and then behind a 16-byte prefix, in either byte order, and wants
// a second sync word one frame later.
int probe_ac3(Parser& p) {
  Demux& d = *p.d;
  for (uint64_t at : {uint64_t(0), uint64_t(16)}) {
    uint8_t raw[8];
    if (bytes_at(p, at, raw, 8) < 8) continue;
    bool swapped;
    if (raw[0] == 0x0B && raw[1] == 0x77) swapped = false;
    else if (raw[0] == 0x77 && raw[1] == 0x0B) swapped = true;
    else continue;
    uint8_t h[8];
    // i ^ 1 exchanges the two bytes of each pair, so the header tests can assume stream order.
    for (int i = 0; i < 8; ++i) h[i] = swapped ? raw[i ^ 1] : raw[i];
    uint32_t len = ac3_frame_length(h);
    if (len < 8) continue;
    bool prefixed = at == 16;
    // The next frame has a prefix of its own: at 16 with a length of 1536 the next sync word is at
    // 16 + 1536 + 16 = 1568.
    uint64_t next = at + len + (prefixed ? 16 : 0);
    uint8_t n[8], nh[8];
    if (bytes_at(p, next, n, 8) < 8) continue;
    for (int i = 0; i < 8; ++i) nh[i] = swapped ? n[i ^ 1] : n[i];
    if (nh[0] != 0x0B || nh[1] != 0x77) continue;
    bool enhanced = (h[5] >> 3) > 10;
    // With bsid up to 10 both frames must share the sample rate code.
    if (!enhanced && (nh[4] >> 6) != (h[4] >> 6)) continue;
    StreamRecord* r = create_single_stream_program(d);
    if (!r) return kFatal;
    r->info.kind = enhanced ? 12 : 3;
    r->info.stream_id = 0xBD;
    r->info.sub_stream_id = 0x80;
    r->info.stream_type = 129;
    d.file_info.system_stream_type = 0;
    // The frame length and byte order are recorded because the prefixes have to be stepped over
    // when the file is read.
    if (prefixed) {
      d.file_info.flags |= 1;
      d.ac3_prefixed = true;
      d.ac3_frame_length = len;
      d.ac3_swapped = swapped;
    }
    return kFound;
  }
  return kNoSync;
}

// After a sequence header start code at `pos`.
int probe_mpeg_video(Parser& p, uint64_t pos, uint64_t probe) {
  uint8_t b[8];
  if (bytes_at(p, pos, b, 8) < 8 || be32(b) != 0x1B3) return kNoSync;
  uint32_t aspect = b[7] >> 4;
  if (aspect < 1 || aspect > 14) return kNotThis;
  uint8_t q[4];
  if (bytes_at(p, pos + 8, q, 4) < 4) return kNotThis;
  uint32_t w = be32(q);
  // The word holds an 18-bit bit rate in units of 400 bit/s, then a marker bit: 0x0EA62000 gives
  // 15000, or 6 Mbit/s, with the marker set.
  uint32_t bit_rate = w >> 14, marker = (w >> 13) & 1;
  bool constrained = (w >> 2) & 1;
  if (!bit_rate || !marker) return kNotThis;
  move_to(p, pos + 4);
  bool ext = false;
  uint32_t code;
  // A sequence header alone is not enough: a picture with a valid coding type must follow within
  // the probe size. An extension start code met on the way marks MPEG-2.
  while (p.position < probe && next_start_code(p, &code)) {
    if (code == 0x1B5) ext = true;
    if (code == 0x100) {
      if (!need_bytes(p, 2)) return kNotThis;
      // The coding type follows the 10-bit temporal reference, so it lies in bits 5 to 3 of the
      // second byte.
      uint32_t type = (p.cur[1] >> 3) & 7;
      if (type < 1 || type > 4) return kNotThis;
      StreamRecord* r = create_single_stream_program(*p.d);
      if (!r) return kFatal;
      r->info.kind = 1;
      r->info.stream_id = 0xE0;
      r->info.stream_type = (ext || constrained) ? 2 : 1;
      p.d->file_info.system_stream_type = 0;
      return kFound;
    }
  }
  return kNotThis;
}

int probe_h264(Parser& p, uint64_t pos) {
  uint8_t b[7];
  if (bytes_at(p, pos, b, 7) < 6 || be32(b) != 1) return kNoSync;
  uint8_t nal = b[4];
  if (nal & 0x80) return kNotThis;
  // 0x67 splits into ref 3 and type 7, a sequence parameter set; 0x09 into ref 0 and type 9, an
  // access unit delimiter. Other units than these and type 6 are not taken as a start.
  uint32_t ref = (nal >> 5) & 3, type = nal & 31;
  if (ref) {
    if (type != 7 || (b[6] & 0x1F)) return kNotThis;
  } else if (type != 6 && type != 9) {
    return kNotThis;
  }
  StreamRecord* r = create_single_stream_program(*p.d);
  if (!r) return kFatal;
  r->info.kind = 1;
  r->info.stream_id = 0xE0;
  r->info.stream_type = 27;
  p.d->file_info.system_stream_type = 0;
  return kFound;
}

int probe_ts(Parser& p, uint64_t pos, uint64_t probe) {
  Demux& d = *p.d;
  uint8_t b;
  if (bytes_at(p, pos, &b, 1) < 1 || b != 0x47) return kNoSync;
  // Three sync bytes must stand at equal distance. From position 4 with size 192 they are at 4,
  // 196 and 388.
  for (uint32_t size : {188u, 192u}) {
    uint8_t x, y;
    if (bytes_at(p, pos + size, &x, 1) < 1 || x != 0x47) continue;
    if (bytes_at(p, pos + 2 * size, &y, 1) < 1 || y != 0x47) continue;
    // Both fields are set ahead of discovery, which takes the extra bytes per packet from the
    // object.
    d.ts_extra = size - 188;
    d.file_info.ts_packet_size = size;
    move_to(p, pos);
    // Discovery reads from the start; packets before `pos` are found by resynchronising.
    if (discover_transport_stream(p, probe) == 0) return kFound;
    // After three matching sync bytes a failed discovery is final: the packet size is taken back
    // and no other format is tried.
    d.file_info.ts_packet_size = 0;
    d.ts_extra = 0;
    return kFatal;
  }
  return kNotThis;
}

// PES stream without packs whose start code is at `pos`.
int take_pes_stream(Parser& p, uint64_t pos) {
  Demux& d = *p.d;
  uint8_t b[7];
  if (bytes_at(p, pos, b, 7) < 7) return kNoSync;
  uint32_t code = be32(b);
  bool audio = code >= 0x1C0 && code <= 0x1DF;
  uint32_t len = uint32_t(b[4]) << 8 | b[5];
  // A length of 0 is accepted for video ids alone.
  if (audio && len == 0) return kNotThis;
  StreamRecord* r = create_single_stream_program(d);
  if (!r) return kFatal;
  r->info.kind = audio ? 2 : 1;
  r->info.stream_id = uint8_t(code);
  if (!audio && len == 0) d.zero_length_pes = true;
  d.file_info.system_stream_type = (b[6] & 0x80) ? 2 : 1;
  d.pes_without_packs = true;
  return kFound;
}

// Walks the packets from the start until one video and one audio stream are listed or the probe
// size is reached.
int discover_pva(Parser& p, uint64_t probe) {
  Demux& d = *p.d;
  clear_tables(d);
  ProgramRecord* prog = add_program(d);
  if (!prog) return kFatal;
  bool video = false, audio = false;
  move_to(p, 0);
  while (!(video && audio) && p.position < probe && !p.at_end) {
    if (!need_bytes(p, 8)) break;
    // Out of step, the reader moves on by single bytes until the next AV mark.
    if (p.cur[0] != 'A' || p.cur[1] != 'V') { skip_bytes(p, 1); continue; }
    uint32_t id = p.cur[2], len = uint32_t(p.cur[6]) << 8 | p.cur[7];
    skip_bytes(p, 8);
    // Audio counts when a PES start code opens the payload, as the stream id is read from it.
    // Otherwise a later audio packet gets its chance.
    if (id == 2 && !audio && need_bytes(p, 4) && (be32(p.cur) >> 8) == 1) {
      if (StreamRecord* r = add_stream(*prog)) {
        r->info.kind = 2;
        r->info.pid = 2;
        r->info.stream_id = p.cur[3];
      }
      audio = true;
    } else if (id == 1 && !video) {
      if (StreamRecord* r = add_stream(*prog)) {
        r->info.kind = 1;
        r->info.stream_type = 2;
        r->info.pid = 1;
        r->info.stream_id = 0xE0;
      }
      video = true;
    }
    skip_bytes(p, len);
  }
  if (prog->streams.empty()) {
    print_error(d, "No elementary streams found");
    return kFatal;
  }
  d.file_info.system_stream_type = 4;
  return kFound;
}

// Search from the current state for `code_lo..code_hi` within the probe size; the position of
// the start code or -1.
int64_t search_code(Parser& p, uint64_t from, uint32_t lo, uint32_t hi, uint64_t probe) {
  move_to(p, from);
  uint32_t code;
  // next_start_code leaves the reader behind the four code bytes, so a code at 100 is found with
  // position 104 and 4 is taken off.
  while (p.position < probe && next_start_code(p, &code))
    if (code >= lo && code <= hi) return int64_t(p.position - 4);
  return -1;
}

// Position of the next byte `value` at or after `from` and below `limit`, or -1.
int64_t next_byte(Parser& p, uint64_t from, uint8_t value, uint64_t limit) {
  move_to(p, from);
  while (p.position < limit) {
    uint32_t have = fill(p, 1);
    if (!have) return -1;
    // Caps the scan at the limit, so a match beyond it in the same buffer is not reported.
    uint64_t span = std::min<uint64_t>(have, limit - p.position);
    const void* hit = memchr(p.cur, value, size_t(span));
    if (hit) return int64_t(p.position + uint64_t(static_cast<const uint8_t*>(hit) - p.cur));
    p.position += span;
    p.cur += span;
  }
  return -1;
}

int run_detection(Parser& p, uint64_t probe) {
  Demux& d = *p.d;
  uint8_t head[16] = {};
  uint32_t n = bytes_at(p, 0, head, 16);
  if (n < 4) return kNoSync;
  uint32_t first = be32(head);
  // RIFF and ID3 files are refused up front, as the sync searches below could otherwise match
  // somewhere inside them.
  if (n >= 12 && !memcmp(head, "RIFF", 4) && (!memcmp(head + 8, "WAVE", 4) || !memcmp(head + 8, "AVI ", 4)))
    return kNoSync;
  if (n >= 10 && head[0] == 'I' && head[1] == 'D' && head[2] == '3' && head[3] < 255 && head[4] < 255 &&
      head[6] < 128 && head[7] < 128 && head[8] < 128 && head[9] < 128)
    return kNoSync;
  int r;
  if (first >= 0xFFF00000) {
    if ((r = probe_mpeg_audio(p, 0)) == kFound || r == kFatal) return r;
    if ((r = probe_adts(p, 0)) == kFound || r == kFatal) return r;
  }
  // Tried whatever the first bytes are, because a prefixed file shows its sync word at 16.
  if ((r = probe_ac3(p)) == kFound || r == kFatal) return r;
  if (first == 0x1B3) {
    if ((r = probe_mpeg_video(p, 0, probe)) == kFound || r == kFatal) return r;
  }
  if (first == 0) {
    // Leading zero bytes up to the first non-zero byte, then an optional 00 00 00 01 lead.
    move_to(p, 0);
    while (!p.at_end && rd8(p) == 0) {}
    uint64_t at = p.position;
    uint8_t b[5];
    uint32_t k = bytes_at(p, at, b, 5);
    if (k == 5 && be32(b) == 1) ++at;
    k = bytes_at(p, at, b, 4);
    if (k == 4 && be32(b) == 0x1B3) {
      r = probe_mpeg_video(p, at, probe);
      if (r == kFound || r == kFatal) return r;
    }
  }
  if (first == 1 && (r = probe_h264(p, 0)) == kFound) return r;
  if (r == kFatal) return r;
  // Discovery starts at the pack start code, so that the first pack counts.
  if (first == 0x1BA) {
    move_to(p, 0);
    if (discover_program_stream(p, probe) == 0) return kFound;
    // A failed discovery may have listed streams already, and they must not mix with those of a
    // later probe.
    clear_tables(d);
  }
  if (first >= 0x1C0 && first <= 0x1EF) {
    if ((r = take_pes_stream(p, 0)) == kFound || r == kFatal) return r;
  }
  // Packets of 192 bytes carry four extra bytes in front, which puts the first sync byte at 4.
  for (uint64_t at : {uint64_t(0), uint64_t(4)})
    if ((r = probe_ts(p, at, probe)) == kFound || r == kFatal) return r;
  // A single AV mark is weak evidence, so the next packet header must follow at 8 plus the payload
  // length.
  if ((first >> 16) == 0x4156 && (head[2] == 1 || head[2] == 2)) {
    uint32_t len = uint32_t(head[6]) << 8 | head[7];
    uint8_t b[2];
    if (bytes_at(p, 8 + len, b, 2) == 2 && b[0] == 'A' && b[1] == 'V') return discover_pva(p, probe);
  }
  // A pack whose discovery fails is passed by its four code bytes, and the search goes on to the
  // next one.
  for (int64_t at = 0; (at = search_code(p, uint64_t(at), 0x1BA, 0x1BA, probe)) >= 0;) {
    move_to(p, uint64_t(at));
    if (discover_program_stream(p, probe) == 0) return kFound;
    clear_tables(d);
    at += 4;
  }
  for (int64_t at = 1; (at = next_byte(p, uint64_t(at), 0x47, kSyncSearch)) >= 0; ++at)
    if ((r = probe_ts(p, uint64_t(at), probe)) == kFound || r == kFatal) return r;
  // Audio ids are searched over the whole probe range first, so one of them wins over an earlier
  // video id.
  int64_t pes = search_code(p, 0, 0x1C0, 0x1DF, probe);
  if (pes < 0) pes = search_code(p, 0, 0x1E0, 0x1EF, probe);
  if (pes >= 0 && (r = take_pes_stream(p, uint64_t(pes))) != kNotThis) return r;
  // Elementary streams: sync searches.
  for (int64_t at = 0; (at = next_byte(p, uint64_t(at), 0xFF, kSyncSearch)) >= 0; ++at)
    if ((r = probe_mpeg_audio(p, uint64_t(at))) != kNoSync && r != kNotThis) return r;
  for (int64_t at = 0; (at = next_byte(p, uint64_t(at), 0xFF, kSyncSearch)) >= 0; ++at)
    if ((r = probe_adts(p, uint64_t(at))) != kNoSync && r != kNotThis) return r;
  for (int64_t at = 0; (at = search_code(p, uint64_t(at), 0x1B3, 0x1B3, probe)) >= 0; at += 4)
    if ((r = probe_mpeg_video(p, uint64_t(at), probe)) != kNotThis && r != kNoSync) return r;
  for (int64_t at = 0; (at = search_code(p, uint64_t(at), 0x101, 0x1FF, probe)) >= 0; at += 4) {
    // search_code reports 00 00 01 xx; an H.264 start is 00 00 00 01 one byte earlier.
    if (at >= 1 && (r = probe_h264(p, uint64_t(at - 1))) != kNotThis && r != kNoSync) return r;
  }
  return kNoSync;
}

}  // namespace

// A size in the settings wins: 2 gives 2097152 bytes. Otherwise it is 4 MB for stop masks below 5
// and 200 MB from 5 up.
uint64_t probe_size_of(const Demux& d) {
  if (d.settings.probe_size_mb > 0) return uint64_t(d.settings.probe_size_mb) * 1048576;
  return d.settings.discovery_stop_mask < 5 ? 4194304 : 209715200;
}

int detect_file_type(Demux& d, uint64_t probe_size) {
  Parser p;
  mpgdmux_parser_settings ps{};
  ps.buffer_size = 65536;
  if (init_parser(d, p, &ps)) return 1;
  int r = kNoSync;
  try {
    r = run_detection(p, probe_size);
  } catch (const std::bad_alloc&) {
    print_error(d, "Unable to allocate %d bytes for a stream structure", int(sizeof(stream_info_struct)));
    r = kFatal;
    // On failure the tables are left empty, here as on the ordinary path below.
    clear_tables(d);
    release_parser_input(p);
    return 1;
  }
  release_parser_input(p);
  // A find without any program still counts as a failure.
  if (r == kFound && !d.programs.empty()) return 0;
  clear_tables(d);
  if (r != kFatal) print_error(d, "Unknown file type");
  return 1;
}

}  // namespace mpgdmux_impl
