// Access-point index of transport streams: one pass over the file, one entry per PES start of
// every listed stream, picture analysis of video PES when asked.
#include "index.h"

#include "picture.h"

namespace mpgdmux_impl {
namespace {

// Walks a transport stream packet by packet and turns PES starts on the listed PIDs into index
// entries. A PES start opens an entry with its position and times; unanalysed streams store it at
// once, while analysed video keeps it pending as further packets feed index_analyse_pes until the
// state says it is complete. Entries live in fixed-size blocks held by each StreamRecord, which
// the store, get and free functions share. Creation appends to what is already there, so
// free_index has to come first when an index is rebuilt.
constexpr uint32_t kBlockEntries = 9000;

struct Tracked {
  StreamRecord* stream = nullptr;
  bool video = false;
  bool pending = false;  // an entry waits for the analysis
  mpgdmux_index_entry entry{};
  std::unique_ptr<PictureState> picture;
};

int64_t pes_time(const uint8_t* b) {
  // The 33-bit time lies in pieces of 3, 8, 7, 8 and 7 bits, and the shifts drop the marker bits:
  // 21 00 05 BF 21 gives 65536 + 24448 + 16 = 90000, one second.
  return int64_t((uint64_t(b[0]) >> 1 & 7) << 30 | uint64_t(b[1]) << 22 | (uint64_t(b[2]) >> 1) << 15 |
                 uint64_t(b[3]) << 7 | uint64_t(b[4]) >> 1);
}

// Ends are inclusive and the first range that reaches the position wins, so the lists must be in
// ascending order.
int64_t offset_at(const Demux& d, uint64_t position) {
  if (d.qpl)
    for (auto& f : d.files)
      if (position <= f.end) return f.pts_offset;
  if (d.ifo)
    for (auto& c : d.cells)
      if (position <= c.end) return c.pts_offset;
  return 0;
}

}  // namespace

int index_store_entry(Demux& d, StreamRecord& s, const mpgdmux_index_entry& e) {
  const uint32_t n = s.index_count;
  // Entry 9000 goes to block 1, slot 0. A failure below leaves index_count as it was.
  if (n / kBlockEntries >= s.index_blocks.size()) {
    try {
      s.index_blocks.push_back(nullptr);
    } catch (...) {
      print_error(d, "Unable to allocate additional memory for an index array");
      return 1;
    }
    s.index_blocks.back().reset(new (std::nothrow) mpgdmux_index_entry[kBlockEntries]);
    if (!s.index_blocks.back()) {
      // Removes the empty slot; otherwise the next call would take the block as present and write
      // through null.
      s.index_blocks.pop_back();
      print_error(d, "Unable to allocate memory for an index");
      return 1;
    }
  }
  s.index_blocks[n / kBlockEntries][n % kBlockEntries] = e;
  s.index_count = n + 1;
  return 0;
}

void index_get_entry(const StreamRecord& s, mpgdmux_index_entry* out, uint32_t number) {
  *out = s.index_blocks[number / kBlockEntries][number % kBlockEntries];
}

void free_index(Demux& d) {
  for (auto& p : d.programs)
    for (auto& s : p->streams) {
      s->index_blocks.clear();
      s->index_count = 0;
      s->indexed = false;
    }
}

int create_ts_index(Demux& d, int32_t mode) {
  if (d.file_info.system_stream_type != 3) {
    print_error(d, "Not yet implemented");
    return 1;
  }
  Parser p;
  mpgdmux_parser_settings ps{};
  if (init_parser(d, p, &ps)) return 1;
  std::vector<Tracked> pids(kPidCount);
  for (auto& prog : d.programs)
    for (auto& s : prog->streams) {
      Tracked& t = pids[s->info.pid & 0x1FFF];
      t.stream = s.get();
      t.video = s->info.kind == 1;
      if (t.video && mode) t.picture = std::make_unique<PictureState>();
      s->indexed = true;
    }
  const uint32_t size = 188 + d.ts_extra;
  const uint64_t total = d.total_size;
  int last_percent = -1;
  int result = 0;
  auto store = [&](Tracked& t) {
    t.pending = false;
    return index_store_entry(d, *t.stream, t.entry);
  };
  while (!result) {
    // Asks for a full packet but accepts 188 bytes, so a last packet without its extra bytes still
    // counts.
    if (fill(p, size) < 188) break;
    if (p.cur[0] != 0x47) {
      const uint8_t* hit = static_cast<const uint8_t*>(memchr(p.cur + 1, 0x47, buffered(p) - 1));
      uint32_t k = hit ? uint32_t(hit - p.cur) : buffered(p);
      p.cur += k;
      p.position += k;
      continue;
    }
    const uint8_t* b = p.cur;
    const uint64_t packet_pos = p.position;
    const uint32_t pid = (uint32_t(b[1]) & 0x1F) << 8 | b[2];
    const bool pusi = (b[1] & 0x40) != 0;
    const uint32_t afc = (b[3] >> 4) & 3;
    uint32_t at = 4;
    // The length byte does not count itself: b[4] = 7 puts the payload at 12, and 183 gives 188,
    // which leaves no payload.
    if (afc & 2) at += 1u + b[4];
    Tracked& t = pids[pid];
    if (t.stream && (afc & 1) && at < 188) {
      const uint8_t* pay = b + at;
      uint32_t n = 188 - at;
      if (pusi) {
        // A first field whose second never came is complete in its values.
        if (t.pending && t.picture && t.picture->state == kFirstField && store(t)) result = 1;
        // An entry still without a picture header is dropped here, so such a video PES gets no
        // index entry.
        t.pending = false;
        t.entry = mpgdmux_index_entry{int64_t(packet_pos), -1, -1, 0, 0xFFFF, 0};
        if (n >= 9 && pay[0] == 0 && pay[1] == 0 && pay[2] == 1) {
          const uint32_t flags = pay[7] >> 6;
          const uint32_t hdr = pay[8];
          const int64_t off = offset_at(d, packet_pos);
          // 90 kHz ticks times 300 give 27 MHz units, the scale in which the offset is added.
          if ((flags & 2) && n >= 14) t.entry.pts = pes_time(pay + 9) * 300 + off;
          if (flags == 3 && n >= 19) t.entry.dts = pes_time(pay + 14) * 300 + off;
          if (t.picture) {
            t.picture->state = kNoHeaderYet;
            t.picture->acc.clear();
            t.pending = true;
            // When the PES header fills the packet, analysis starts with the next packet of this
            // PID.
            if (9 + hdr < n && index_analyse_pes(*t.picture, t.entry, pay + 9 + hdr, n - 9 - hdr)) result = 1;
            if (!result && t.picture->state == kAnalysisComplete && store(t)) result = 1;
          } else if (store(t)) {
            result = 1;
          }
        }
      } else if (t.pending && t.picture) {
        if (index_analyse_pes(*t.picture, t.entry, pay, n)) result = 1;
        if (!result && t.picture->state == kAnalysisComplete && store(t)) result = 1;
      }
    }
    uint32_t k = buffered(p) < size ? buffered(p) : size;
    p.cur += k;
    p.position += k;
    int percent = total ? int(p.position * 100 / total) : 100;
    if (percent != last_percent) {
      last_percent = percent;
      // A non-zero return cancels the pass; entries stored so far stay.
      if (d.prg && d.prg(d.context, percent, "index %d percent complete", percent)) {
        release_parser_input(p);
        return 1;
      }
    }
  }
  // At the end only a lone first field is still stored; entries without a picture header are
  // dropped.
  for (auto& t : pids)
    if (t.pending && t.picture && t.picture->state == kFirstField && !result) result = store(t);
  if (p.failed) result = 1;
  release_parser_input(p);
  if (result) print_error(d, "Unable to create transport stream index");
  return result;
}

}  // namespace mpgdmux_impl
