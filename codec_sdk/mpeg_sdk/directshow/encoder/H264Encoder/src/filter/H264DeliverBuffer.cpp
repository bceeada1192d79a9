// The deliver buffer: the bufstream the encoder library writes coded pictures into, whose
// memory is the buffer of the filter's current output sample. A picture is complete (and the
// sample sent) when the library reports 0xF0001.
#include "H264DeliverBuffer.h"

#include <cstdlib>
#include <cstring>

#include "H264EncFilter.h"

namespace {

struct DeliverState {
  CH264EncFilter* sink;
  uint8_t* buffer;  // null while no sample is held
  uint32_t written;
  uint32_t capacity;
  uint64_t total;
  avc_v_time_record times;
  avc_v_stats_info stats;
};

struct DeliverBlock {
  bufstream bs;
  DeliverState st;
};

DeliverState* DS(bufstream* bs) { return static_cast<DeliverState*>(bs->state); }

uint32_t DbAvailable(bufstream* bs) {
  DeliverState* s = DS(bs);
  return s && s->buffer ? s->capacity - s->written : 0;
}

uint8_t* DbRequest(bufstream* bs, uint32_t n) {
  DeliverState* s = DS(bs);
  if (!s) return nullptr;
  if (!s->buffer) {
    uint8_t* b = nullptr;
    uint32_t cap = 0;
    if (FAILED(s->sink->GetSampleBuffer(&b, &cap)) || !b) return nullptr;
    s->buffer = b;
    s->capacity = cap;
    s->written = 0;
  }
  // A picture larger than the sample is cut: the rest is refused.
  if (s->written > s->capacity || n > s->capacity - s->written) return nullptr;
  return s->buffer + s->written;
}

uint32_t DbConfirm(bufstream* bs, uint32_t n) {
  DeliverState* s = DS(bs);
  if (!s || !s->buffer || s->written > s->capacity || n > s->capacity - s->written) return 0;
  s->written += n;
  s->total += n;
  return n;
}

uint32_t DbCopy(bufstream*, uint8_t*, uint32_t) { return 0; }
int32_t DbSplit(bufstream*) { return 0; }
uint32_t DbChunk(bufstream* bs) {
  DeliverState* s = DS(bs);
  return s ? s->capacity : 0;
}

void Send(DeliverState* s) {
  if (s->buffer && s->written > 0) s->sink->DeliverSample(s->written, s->times, s->stats);
  s->buffer = nullptr;
  s->written = 0;
}

int32_t DbAux(bufstream* bs, uint32_t, uint32_t id, void* ptr, uint32_t size) {
  DeliverState* s = DS(bs);
  if (!s || !ptr) return 0;
  if (id == AVC_V_AUX_STATS && size >= sizeof(avc_v_stats_info)) {
    std::memcpy(&s->stats, ptr, sizeof s->stats);
  } else if (id == AVC_V_AUX_TIMES && size >= sizeof(avc_v_time_record)) {
    std::memcpy(&s->times, ptr, sizeof s->times);
  } else if (id == AVC_V_AUX_FRAME_DONE) {
    Send(s);
  }
  return 0;
}

void DbDone(bufstream* bs, int32_t) {
  DeliverState* s = DS(bs);
  if (!s) return;
  Send(s);
  bs->state = nullptr;
}

void DbFree(bufstream* bs) {
  if (bs->state) DbDone(bs, 0);
  std::free(bs);
}

}  // namespace

bufstream* H264DeliverBufferNew(CH264EncFilter* sink, uint32_t capacity) {
  auto* b = static_cast<DeliverBlock*>(std::calloc(1, sizeof(DeliverBlock)));
  if (!b) return nullptr;
  b->bs.bytes_available = DbAvailable;
  b->bs.request = DbRequest;
  b->bs.confirm = DbConfirm;
  b->bs.copy_bytes = DbCopy;
  b->bs.chunk_size = DbChunk;
  b->bs.auxinfo = DbAux;
  b->bs.split = DbSplit;
  b->bs.done = DbDone;
  b->bs.free = DbFree;
  b->bs.direction = 1;
  b->bs.state = &b->st;
  b->st.sink = sink;
  b->st.capacity = capacity;
  return &b->bs;
}
