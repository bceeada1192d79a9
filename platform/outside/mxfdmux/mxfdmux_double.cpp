// Stand-in for the outside MXF demultiplexer (zandumxfdmux.so), for tests only. It reads an MXF
// file's KLV triplets, takes the frame-wrapped essence elements as edit units of their tracks
// (picture items as video, AES3 and BWF sound items as PCM) and serves each track's elements
// in pull mode: the consumer asks its output bufstream with auxinfo 0xD1000. It also answers
// the file and stream records the reader reads. Descriptors are not read: sound is taken as
// 48 kHz, and the AES3 element header gives the channels.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bufstream.h"
#include "mpgdmux.h"

#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint8_t kEssencePrefix[12] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
constexpr uint8_t kPartitionPrefix[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                          0x0D, 0x01, 0x02, 0x01, 0x01};
constexpr uint8_t kIndexSegment[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                       0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
constexpr size_t kMaxFile = size_t(256) << 20;

struct Element {
  uint64_t key_at, value_at, length;
};

struct Track {
  uint32_t number;  // the element key's last four bytes
  uint32_t kind;    // 1 video, 2 AES3, 3 PCM
  uint32_t channels;
  std::vector<Element> elements;
};

struct Parser;

struct Demux {
  std::vector<uint8_t> file;
  std::vector<Track> tracks;
  uint32_t index_segments = 0;
  Parser* parsers[8] = {};
};

struct Parser {
  Demux* d;
  int32_t stream = -1;
  size_t next = 0;  // element to hand out
  bufstream* output = nullptr;
  int32_t (*saved_auxinfo)(bufstream*, uint32_t, uint32_t, void*, uint32_t) = nullptr;
  void* saved_context = nullptr;
};

bool ber_length(const std::vector<uint8_t>& f, uint64_t at, uint64_t* length, uint64_t* after) {
  if (at >= f.size()) return false;
  const uint8_t b = f[at];
  if (b < 0x80) {
    *length = b;
    *after = at + 1;
    return true;
  }
  const uint32_t n = b & 0x7F;
  if (n == 0 || n > 8 || at + 1 + n > f.size()) return false;
  uint64_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v = v << 8 | f[at + 1 + i];
  *length = v;
  *after = at + 1 + n;
  return true;
}

int walk(Demux& d) {
  const std::vector<uint8_t>& f = d.file;
  if (f.size() < 20 || memcmp(f.data(), kPartitionPrefix, sizeof kPartitionPrefix) != 0) return 1;
  uint64_t at = 0;
  while (at + 17 <= f.size()) {
    uint64_t length, value;
    if (!ber_length(f, at + 16, &length, &value) || length > f.size() - value) break;
    const uint8_t* key = f.data() + at;
    if (memcmp(key, kIndexSegment, 16) == 0) ++d.index_segments;
    if (memcmp(key, kEssencePrefix, 12) == 0) {
      const uint8_t item = key[12], type = key[14];
      uint32_t kind = 0;
      if (item == 0x15 || item == 0x05) kind = 1;
      if (item == 0x16 || item == 0x06) kind = type == 0x03 || type == 0x10 ? 2 : 3;  // AES3 (D-10: 8-channel)
      if (kind) {
        const uint32_t number = uint32_t(key[12]) << 24 | uint32_t(key[13]) << 16 | uint32_t(key[14]) << 8 | key[15];
        Track* t = nullptr;
        for (Track& x : d.tracks)
          if (x.number == number) t = &x;
        if (!t) {
          d.tracks.push_back(Track{number, kind, 2, {}});
          t = &d.tracks.back();
          // AES3 element header: the channel-valid flags in its fourth byte.
          if (kind == 2 && length >= 4) {
            uint32_t valid = f[value + 3], n = 0;
            for (; valid; valid >>= 1) n += valid & 1;
            t->channels = n ? n : 2;
          }
        }
        t->elements.push_back(Element{at, value, length});
      }
    }
    at = value + length;
  }
  return d.tracks.empty() ? 1 : 0;
}

int32_t pull(bufstream* bs, uint32_t, uint32_t id, void* ptr, uint32_t size) {
  if (id != 0xD1000 || size != sizeof(demux_packet_info) || !ptr || !bs->aux_context) return -1;
  auto* p = static_cast<Parser*>(bs->aux_context);
  auto* rec = static_cast<demux_packet_info*>(ptr);
  memset(rec, 0, sizeof *rec);
  rec->pts = -1;
  if (p->stream < 0 || size_t(p->stream) >= p->d->tracks.size()) return -1;
  const Track& t = p->d->tracks[size_t(p->stream)];
  if (p->next >= t.elements.size()) {
    rec->end_of_data = 1;
    return 0;
  }
  const Element& e = t.elements[p->next++];
  rec->data = p->d->file.data() + e.value_at;
  rec->length = uint32_t(e.length);
  rec->packet_start = int64_t(e.key_at);
  rec->payload_position = int64_t(e.value_at);
  if (t.kind != 1) {
    // Sound elements carry a private header: the AES3 channel-valid flags in its third byte.
    rec->flags = 1;  // header bytes
    rec->header_length = 4;
    rec->header[2] = t.kind == 2 && e.length >= 4 ? p->d->file[e.value_at + 3] : 0;
  }
  return 0;
}

Parser* parser_of(Demux* d, int32_t parser) {
  return d && parser >= 1 && parser <= 8 ? d->parsers[parser - 1] : nullptr;
}

void unbind(Parser* p) {
  if (p->output) {
    p->output->auxinfo = p->saved_auxinfo;
    p->output->aux_context = p->saved_context;
  }
  p->output = nullptr;
  p->stream = -1;
}

}  // namespace

DOUBLE_EXPORT void* mxfDemuxNew(void*, void*, const void*) { return new Demux(); }
DOUBLE_EXPORT void mxfDemuxClose(void* h) {
  auto* d = static_cast<Demux*>(h);
  if (!d) return;
  for (Parser*& p : d->parsers) {
    if (p) unbind(p);
    delete p;
    p = nullptr;
  }
  d->tracks.clear();
  d->file.clear();
}
DOUBLE_EXPORT void mxfDemuxFree(void* h) {
  mxfDemuxClose(h);
  delete static_cast<Demux*>(h);
}
DOUBLE_EXPORT int32_t mxfDemuxOpen(void* h, uint32_t, const char* name) {
  auto* d = static_cast<Demux*>(h);
  if (!d || !name) return 1;
  FILE* f = fopen(name, "rb");
  if (!f) return 1;
  uint8_t head[16];
  // Anything that does not start with a header partition is refused at once.
  if (fread(head, 1, sizeof head, f) != sizeof head || memcmp(head, kPartitionPrefix, sizeof kPartitionPrefix) != 0 ||
      fseek(f, 0, SEEK_END) != 0) {
    fclose(f);
    return 1;
  }
  const long size = ftell(f);
  if (size <= 0 || size_t(size) > kMaxFile || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return 1;
  }
  d->file.resize(size_t(size));
  const bool read = fread(d->file.data(), 1, d->file.size(), f) == d->file.size();
  fclose(f);
  if (!read || walk(*d) != 0) {
    mxfDemuxClose(h);
    return 1;
  }
  return 0;
}
DOUBLE_EXPORT int32_t mxfDemuxOpenW(void* h, uint32_t reserved, const char16_t* name) {
  if (!name) return 1;
  std::string narrow;
  for (size_t i = 0; name[i]; ++i) narrow += name[i] < 0x80 ? char(name[i]) : '?';
  return mxfDemuxOpen(h, reserved, narrow.c_str());
}
// Words: 0 streams, 1 edit units of the first video track, 2 bytes of one edit unit when all
// are alike (else 0), 3 index table segments, 4 kind (5 indexed, 6 constant edit units),
// 5-6 file size, 7-9 a PCM description (bits, 15, rate) when sound exists.
DOUBLE_EXPORT int32_t mxfDemuxGetFileInfo(void* h, void* record) {
  auto* d = static_cast<Demux*>(h);
  if (!d || !record || d->tracks.empty()) return 1;
  uint32_t w[29] = {};
  w[0] = uint32_t(d->tracks.size());
  for (const Track& t : d->tracks) {
    if (t.kind != 1) {
      w[7] = 24, w[8] = 15, w[9] = 48000;
      continue;
    }
    if (w[1]) continue;
    w[1] = uint32_t(t.elements.size());
    uint64_t bytes = t.elements.empty() ? 0 : t.elements[0].length;
    for (const Element& e : t.elements)
      if (e.length != bytes) bytes = 0;
    w[2] = uint32_t(bytes);
  }
  w[3] = d->index_segments;
  w[4] = d->index_segments ? 5 : 6;
  w[5] = uint32_t(d->file.size());
  w[6] = uint32_t(uint64_t(d->file.size()) >> 32);
  memcpy(record, w, sizeof w);
  return 0;
}
// Words: 0 kind, 1 track identifier, 2-4 sample width, channels and rate of sound.
DOUBLE_EXPORT int32_t mxfDemuxGetStreamInfo(void* h, void* record, int32_t index) {
  auto* d = static_cast<Demux*>(h);
  if (!d || !record || index < 0 || size_t(index) >= d->tracks.size()) return 1;
  const Track& t = d->tracks[size_t(index)];
  uint32_t w[16] = {};
  w[0] = t.kind;
  w[1] = t.number;
  if (t.kind != 1) w[2] = t.kind == 2 ? 24 : 16, w[3] = t.channels, w[4] = 48000;
  memcpy(record, w, sizeof w);
  return 0;
}
DOUBLE_EXPORT int32_t mxfDemuxNewParser(void* h, const void*) {
  auto* d = static_cast<Demux*>(h);
  if (!d) return 0;
  for (int i = 0; i < 8; ++i) {
    if (!d->parsers[i]) {
      d->parsers[i] = new Parser{d};
      return i + 1;
    }
  }
  return 0;
}
DOUBLE_EXPORT void mxfDemuxFreeParser(void* h, int32_t parser) {
  auto* d = static_cast<Demux*>(h);
  Parser* p = parser_of(d, parser);
  if (!p) return;
  unbind(p);
  delete p;
  d->parsers[parser - 1] = nullptr;
}
struct double_stream_settings {
  uint32_t index;
  bufstream* output;
};
DOUBLE_EXPORT int32_t mxfDemuxAddStream(void* h, int32_t parser, const void* settings) {
  auto* d = static_cast<Demux*>(h);
  Parser* p = parser_of(d, parser);
  const auto* s = static_cast<const double_stream_settings*>(settings);
  if (!p || !s || !s->output || s->index >= d->tracks.size() || p->output) return 1;
  p->stream = int32_t(s->index);
  p->next = 0;
  p->output = s->output;
  p->saved_auxinfo = s->output->auxinfo;
  p->saved_context = s->output->aux_context;
  s->output->auxinfo = &pull;
  s->output->aux_context = p;
  return 0;
}
DOUBLE_EXPORT int32_t mxfDemuxRemoveStream(void* h, int32_t parser, const void*) {
  Parser* p = parser_of(static_cast<Demux*>(h), parser);
  if (!p) return 1;
  unbind(p);
  return 0;
}
// The seek record: word 0 parser, word 1 stream, words 2-3 the byte position; the first
// element whose key starts at or after it comes next. 2 past the last one.
DOUBLE_EXPORT int32_t mxfDemuxSeek(void* h, const void* record) {
  auto* d = static_cast<Demux*>(h);
  if (!d || !record) return 1;
  uint32_t w[4];
  memcpy(w, record, sizeof w);
  Parser* p = parser_of(d, int32_t(w[0]));
  if (!p || p->stream < 0) return 1;
  const uint64_t position = uint64_t(w[3]) << 32 | w[2];
  const Track& t = d->tracks[size_t(p->stream)];
  size_t k = 0;
  while (k < t.elements.size() && t.elements[k].key_at + 16 < position && t.elements[k].value_at < position) ++k;
  p->next = k;
  return k < t.elements.size() ? 0 : 2;
}
DOUBLE_EXPORT int32_t mxfDemuxPush(void*, int32_t) { return 0; }
DOUBLE_EXPORT int32_t mxfDemuxWakeParser(void*, int32_t) { return 0; }
DOUBLE_EXPORT int32_t mxfDemuxSleepParser(void*, int32_t) { return 0; }
DOUBLE_EXPORT int32_t mxfDemuxUpdateFilesize(void*, int32_t, uint32_t, uint32_t) { return 0; }
DOUBLE_EXPORT int32_t mxfDemuxSetFirstSplitRead(void*, int32_t, void*) { return 0; }
