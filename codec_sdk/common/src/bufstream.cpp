// The record's common helpers (free slot, close) and the null stream.
#include "bufstream.h"

#include <cstdlib>

extern "C" {

// Provides the shared teardown for stream records and a null stream whose slots return nothing.
// Closing runs done with the caller's abort flag and then the free slot; this helper calls done
// itself, with abort 0, only while state is still set, so a done that clears state runs once. The
// record must come from malloc or calloc.
void bufstream_free_common(bufstream* bs) {
  if (!bs) return;
  if (bs->state && bs->done) bs->done(bs, 0);
  std::free(bs);
}

// Takes the address of the caller's pointer and nulls it, which makes a second close through that
// pointer a no-op.
void close_bufstream(bufstream** bs, int32_t abort) {
  if (!bs || !*bs) return;
  bufstream* s = *bs;
  if (s->done) s->done(s, abort);
  if (s->free) s->free(s);
  *bs = nullptr;
}

// ---- null stream: discards what is written, yields nothing when read --------------------

static uint32_t null_count(bufstream*) { return 0; }
static uint8_t* null_request(bufstream*, uint32_t) { return nullptr; }
static uint32_t null_confirm(bufstream*, uint32_t) { return 0; }
static uint32_t null_copy_bytes(bufstream*, uint8_t*, uint32_t) { return 0; }
static int32_t null_auxinfo(bufstream*, uint32_t, uint32_t, void*, uint32_t) { return -1; }
static int32_t null_split(bufstream*) { return -1; }
static void null_done(bufstream* bs, int32_t) {
  if (!bs) return;
  std::free(bs->state);
  bs->state = nullptr;
}

int32_t init_bufstream_null(bufstream* bs, bufstream_printer err) {
  if (!bs) return -1;
  // The byte is never read; it makes state non-null, the condition under which
  // bufstream_free_common calls done.
  auto* state = static_cast<uint8_t*>(std::calloc(1, 1));
  if (!state) {
    if (err) err("BUFSTRM:Unable to allocate %d bytes for the null bufstream", 1);
    return -1;
  }
  bs->bytes_available = null_count;
  bs->request = null_request;
  bs->confirm = null_confirm;
  bs->copy_bytes = null_copy_bytes;
  bs->chunk_size = null_count;
  bs->auxinfo = null_auxinfo;
  bs->split = null_split;
  bs->done = null_done;
  bs->free = bufstream_free_common;
  bs->aux_context = nullptr;
  bs->reserved0 = 0;
  bs->direction = 0;
  bs->reserved1 = 0;
  bs->state = state;
  return 0;
}

bufstream* open_bufstream_null(bufstream_printer err) {
  auto* bs = static_cast<bufstream*>(std::calloc(1, sizeof(bufstream)));
  if (!bs) {
    if (err) err("BUFSTRM:Unable to allocate %d bytes for bufstream object", (int)sizeof(bufstream));
    return nullptr;
  }
  if (init_bufstream_null(bs, err) != 0) {
    std::free(bs);
    return nullptr;
  }
  return bs;
}

}  // extern "C"
