/*
 * Gathers the start of one demultiplexed stream in a growing memory buffer and lets a callback
 * decide when there is enough. collect_stream poses as the output of a temporary parser: each push
 * may call collect_copy with payload and collect_auxinfo with packet details, both reaching the
 * collector through the stream's state pointer. The buffer outlives the call, even a failed one,
 * until collector_release frees it.
 */
#include "stream_collector.h"

#include <string.h>

namespace {

constexpr uint32_t kParseStep = 262144;  // parse again after this much new data

uint32_t collect_chunk_size(bufstream*) { return 65536; }

// The buffer grows as data comes, so a short stream costs little.
bool grow(stream_collector* c, uint32_t need) {
  if (need <= c->capacity) return true;
  // Doubles from 64 KiB and jumps to the limit once doubling would pass it, which also rules out
  // overflow: a limit of 200000 gives 65536, 131072, 200000.
  uint32_t size = c->capacity ? c->capacity : 65536;
  while (size < need && size < c->limit) size = size > c->limit / 2 ? c->limit : size * 2;
  if (size > c->limit) size = c->limit;
  if (size <= c->capacity) return true;
  auto* bigger = static_cast<uint8_t*>(c->owner->malloc_fn(size));
  if (!bigger) return false;
  if (c->data) {
    memcpy(bigger, c->data, c->size);
    c->owner->free_fn(c->data);
  }
  c->data = bigger;
  c->capacity = size;
  return true;
}

uint32_t collect_copy(bufstream* bs, uint8_t* ptr, uint32_t n) {
  auto* c = static_cast<stream_collector*>(bs->state);
  // Summed in 64 bits so that a large packet cannot wrap the size. The full `n` is reported as
  // taken even when bytes beyond the limit are dropped.
  const uint64_t want = uint64_t(c->size) + n;
  if (!grow(c, want < c->limit ? uint32_t(want) : c->limit)) return n;  // keeps what it has
  const uint32_t room = c->capacity - c->size;
  const uint32_t take = n < room ? n : room;
  memcpy(c->data + c->size, ptr, take);
  c->size += take;
  return n;
}

int32_t collect_auxinfo(bufstream* bs, uint32_t, uint32_t id, void* ptr, uint32_t size) {
  auto* c = static_cast<stream_collector*>(bs->state);
  if (id != MPGDMUX_AUX_PACKET || size != sizeof(demux_packet_info) || !ptr || c->have_header) return 0;
  const auto* p = static_cast<const demux_packet_info*>(ptr);
  if (p->flags & DEMUX_PACKET_HEADER_BYTES) {
    c->first_header = *p;
    c->have_header = 1;
  }
  return 0;
}

}  // namespace

int collect_stream(mpegInInfo* info, const mpegin_stream_identity& id, stream_collector* c, uint32_t limit,
                   collector_enough_fn enough) {
  mpegin_reader_state* s = reader_state(info);
  *c = stream_collector{};
  if (!s->mpgdmux_handle) return 1;
  auto& fn = s->mpgdmux_fn;
  c->limit = limit;
  c->owner = s;
  if (!grow(c, 1)) return 1;
  c->bs.chunk_size = &collect_chunk_size;
  c->bs.copy_bytes = &collect_copy;
  c->bs.auxinfo = &collect_auxinfo;
  c->bs.direction = 1;
  c->bs.state = c;
  mpgdmux_parser_settings ps{};
  ps.buffer_size = s->read_chunk;
  const int32_t parser = fn.NewParser(s->mpgdmux_handle, &ps);
  if (parser == 0) {
    reader_error(info, "Unable to create a parser object");
    return 1;
  }
  int result = 1;
  mpgdmux_stream_settings ss{id.program, id.stream, &c->bs};
  if (fn.AddStream(s->mpgdmux_handle, parser, &ss) == 0) {
    result = 0;
    uint32_t parsed_at = 0;
    bool done = false;
    while (c->size < c->limit) {
      const int32_t pushed = fn.Push(s->mpgdmux_handle, parser);
      // Parse as data grows, so a long file is not read further than needed.
      if (c->size - parsed_at >= kParseStep || pushed <= 0) {
        // Counted from the last parse, so the callback runs about once per 256 KiB rather than on
        // each push.
        parsed_at = c->size;
        if (enough(info, c, false)) {
          done = true;
          break;
        }
      }
      if (pushed <= 0) break;
    }
    // Reached when the limit or the end of the data came first. The answer is ignored: the
    // callback just gets a last look at what was gathered.
    if (!done) enough(info, c, true);
    fn.RemoveStream(s->mpgdmux_handle, parser, &ss);
  }
  fn.FreeParser(s->mpgdmux_handle, parser);
  return result;
}

void collector_release(mpegInInfo* info, stream_collector* c) {
  if (c->data) reader_state(info)->free_fn(c->data);
  c->data = nullptr;
}
