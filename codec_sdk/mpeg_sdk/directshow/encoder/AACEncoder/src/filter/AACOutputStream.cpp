// The engine's output stream: a bufstream over memory lent by its user (the output sample),
// counting the frames the engine reports complete.
#include <cstdlib>
#include <cstring>

#include "AACEncFilter.h"

// The record must stay the first member: the engine sees only its address, and Free hands that
// same address to std::free. The state pointer leads to st in the same block; null marks a
// finished stream.
struct AACOutputStream {
  bufstream bs;
  struct State {
    uint8_t* data;
    uint32_t used;
    uint32_t capacity;
    uint32_t chunk;
    uint32_t frames;
    bool owns;
  } st;
};

namespace {

AACOutputStream::State* St(bufstream* bs) { return static_cast<AACOutputStream::State*>(bs->state); }

uint32_t Available(bufstream* bs) {
  auto* s = St(bs);
  return s ? s->capacity - s->used : 0;
}
// Hands out the write position without moving it; Confirm then counts what was written. With 4000
// of 4096 bytes used, a request for 96 succeeds and one for 97 gives null.
uint8_t* Request(bufstream* bs, uint32_t n) {
  auto* s = St(bs);
  return s && s->data && n <= s->capacity - s->used ? s->data + s->used : nullptr;
}
uint32_t Confirm(bufstream* bs, uint32_t n) {
  auto* s = St(bs);
  if (!s) return 0;
  if (n > s->capacity - s->used) n = s->capacity - s->used;  // never past the lent memory
  s->used += n;
  return n;
}
uint32_t CopyBytes(bufstream* bs, uint8_t* p, uint32_t n) {
  auto* s = St(bs);
  if (!s || !s->data || !p || n > s->capacity - s->used) return 0;
  std::memcpy(s->data + s->used, p, n);
  s->used += n;
  return n;
}
uint32_t Chunk(bufstream* bs) {
  auto* s = St(bs);
  return s ? s->capacity / 4 : 0;
}
int32_t Aux(bufstream* bs, uint32_t, uint32_t id, void*, uint32_t) {
  auto* s = St(bs);
  if (s && id == AACAENC_AUX_FRAME_DONE) ++s->frames;
  return 0;
}
int32_t Split(bufstream*) { return 0; }
// Clearing the state makes later callbacks report no room and makes Bind do nothing, so a finished
// stream cannot be reused.
void Done(bufstream* bs, int32_t) {
  auto* s = St(bs);
  if (!s) return;
  if (s->owns) std::free(s->data);
  s->data = nullptr;
  bs->state = nullptr;
}
void Free(bufstream* bs) {
  if (bs->state) Done(bs, 0);
  std::free(bs);
}

}  // namespace

// The zeroed block starts with no memory and a capacity of 0, so nothing can be written before
// Bind.
AACOutputStream* AACOutputStreamNew() {
  auto* s = static_cast<AACOutputStream*>(std::calloc(1, sizeof(AACOutputStream)));
  if (!s) return nullptr;
  s->bs.bytes_available = Available;
  s->bs.request = Request;
  s->bs.confirm = Confirm;
  s->bs.copy_bytes = CopyBytes;
  s->bs.chunk_size = Chunk;
  s->bs.auxinfo = Aux;
  s->bs.split = Split;
  s->bs.done = Done;
  s->bs.free = Free;
  s->bs.state = &s->st;
  return s;
}

// Restarts both counts, so they cover one output buffer. Lent memory is not freed here.
void AACOutputStreamBind(AACOutputStream* s, uint8_t* data, uint32_t length) {
  if (!s->bs.state) return;
  if (s->st.owns) std::free(s->st.data);
  s->st.owns = false;
  s->st.data = data;
  s->st.capacity = data ? length : 0;
  s->st.chunk = s->st.capacity / 4;
  s->st.used = 0;
  s->st.frames = 0;
}

uint32_t AACOutputStreamUsed(const AACOutputStream* s) { return s->bs.state ? s->st.used : 0; }
uint32_t AACOutputStreamFrames(const AACOutputStream* s) { return s->bs.state ? s->st.frames : 0; }
bufstream* AACOutputStreamRecord(AACOutputStream* s) { return &s->bs; }
