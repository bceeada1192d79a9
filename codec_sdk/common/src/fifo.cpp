// The ring of fixed-size elements with a margin in front of it, and the fifo stream over it.
//
// Layout: elements [0, m) are the margin, [m, e) the ring proper (e = capacity + m). Both ends
// hand out pointers into the buffer: a write request that would wrap is given room starting
// inside the margin (pw), and its confirm copies the part that belongs at the ring's end there;
// a read request that would wrap copies the ring's tail into the margin in front of the data
// that continues at m. The write index stops one element short of the read index, so equal
// indexes always mean empty.
//
// One writer and one reader may work on different threads: each side stores only its own
// index (with release, after the bytes it covers are written or read) and loads the other's
// with acquire. A stale view of the other index only makes a side see less room or fewer
// bytes than there are, and the margin is used by one side at a time (the writer while its
// index lies behind the reader's, the reader after the writer's wrap was published).
#include "bufstream.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

inline uint8_t* at(const fifo_ring* ring, uint32_t index) {
  return ring->buffer + static_cast<size_t>(index) * ring->element_size;
}

inline size_t bytes(const fifo_ring* ring, uint32_t count) {
  return static_cast<size_t>(count) * ring->element_size;
}

inline fifo_bufstream* fifo_of(bufstream* bs) { return static_cast<fifo_bufstream*>(bs->state); }

inline uint32_t load(const uint32_t& index) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(index)).load(std::memory_order_acquire);
}
inline void store(uint32_t& index, uint32_t value) {
  std::atomic_ref<uint32_t>(index).store(value, std::memory_order_release);
}

}  // namespace

extern "C" {

fifo_ring* fifo_ring_new(uint32_t capacity, uint32_t chunk, uint32_t element_size) {
  if (capacity < chunk) return nullptr;
  const uint32_t m = chunk ? chunk - 1 : 0;
  const uint64_t elements = static_cast<uint64_t>(capacity) + m;
  const uint64_t total = elements * element_size;
  if (elements > UINT32_MAX || total > UINT32_MAX) return nullptr;
  auto* ring = static_cast<fifo_ring*>(std::calloc(1, sizeof(fifo_ring)));
  if (!ring) return nullptr;
  ring->buffer = static_cast<uint8_t*>(std::malloc(total ? total : 1));
  if (!ring->buffer) {
    std::free(ring);
    return nullptr;
  }
  ring->allocated = static_cast<uint32_t>(total);
  ring->element_size = element_size;
  ring->margin = m;
  ring->read_index = m;
  ring->write_index = m;
  ring->end_index = static_cast<uint32_t>(elements);
  ring->pending_write = 0;
  ring->pending_length = 0;
  return ring;
}

void fifo_ring_free(fifo_ring* ring) {
  if (!ring) return;
  std::free(ring->buffer);
  std::free(ring);
}

uint32_t fifo_ring_stored(const fifo_ring* ring) {
  const uint32_t r = load(ring->read_index), w = load(ring->write_index);
  if (w >= r) return w - r;
  return (ring->end_index - r) + (w - ring->margin);
}

uint32_t fifo_ring_free_space(const fifo_ring* ring) {
  const uint32_t r = load(ring->read_index), w = load(ring->write_index), m = ring->margin;
  if (w < r) return r - w - 1;
  return (ring->end_index - w) + (r > m ? r - m - 1 : 0);
}

uint8_t* fifo_ring_read_request(fifo_ring* ring, uint32_t n) {
  const uint32_t w = load(ring->write_index), m = ring->margin;
  uint32_t r = load(ring->read_index);
  if (w < r) {
    const uint32_t tail = ring->end_index - r;
    if (n <= tail) return at(ring, r);
    if (tail > m) return nullptr;
    // Make the data contiguous: the tail goes just in front of the data continuing at m.
    std::memmove(at(ring, m - tail), at(ring, r), bytes(ring, tail));
    r = m - tail;
    store(ring->read_index, r);
  }
  return r + static_cast<uint64_t>(n) <= w ? at(ring, r) : nullptr;
}

uint32_t fifo_ring_read_confirm(fifo_ring* ring, uint32_t n) {
  const uint32_t r = load(ring->read_index), w = load(ring->write_index), e = ring->end_index;
  const uint32_t stored = w >= r ? w - r : (e - r) + (w - ring->margin);
  n = std::min(n, stored);
  if (w >= r) {
    store(ring->read_index, r + n);
  } else if (n <= e - r) {
    store(ring->read_index, r + n);  // may reach e; the data then continues at m
  } else {
    store(ring->read_index, ring->margin + (n - (e - r)));
  }
  return n;
}

uint8_t* fifo_ring_write_request(fifo_ring* ring, uint32_t n) {
  const uint32_t r = load(ring->read_index), w = load(ring->write_index), m = ring->margin;
  if (w < r) {
    if (r - w > n) {
      ring->pending_write = w;
      ring->pending_length = n;
      return at(ring, w);
    }
  } else {
    const uint32_t tail = ring->end_index - w;
    if (tail >= n) {
      ring->pending_write = w;
      ring->pending_length = n;
      return at(ring, w);
    }
    const uint32_t front = r > m ? r - m - 1 : 0;
    if (static_cast<uint64_t>(tail) + front >= n && tail < m) {
      // The room starts in the margin so that it runs on into the front of the ring.
      ring->pending_write = m - tail;
      ring->pending_length = n;
      return at(ring, ring->pending_write);
    }
  }
  ring->pending_write = 0;
  ring->pending_length = 0;
  return nullptr;
}

uint32_t fifo_ring_write_confirm(fifo_ring* ring, uint32_t n) {
  // Commit no more than the last request handed out, and each request only once.
  n = std::min(n, ring->pending_length);
  ring->pending_length = 0;
  if (n == 0) return 0;
  const uint32_t pw = ring->pending_write, w = load(ring->write_index), m = ring->margin;
  if (pw == w) {
    store(ring->write_index, w + n);
  } else if (pw + n < m) {
    std::memcpy(at(ring, w), at(ring, pw), bytes(ring, n));
    store(ring->write_index, w + n);
  } else {
    // The first m - pw elements belong at the ring's end; the rest already sit at m.
    std::memcpy(at(ring, w), at(ring, pw), bytes(ring, m - pw));
    store(ring->write_index, pw + n);
  }
  return n;
}

uint32_t fifo_ring_write_copy(fifo_ring* ring, const uint8_t* src, uint32_t n) {
  const uint32_t r = load(ring->read_index), w = load(ring->write_index), e = ring->end_index, m = ring->margin;
  const uint32_t free_space = w < r ? r - w - 1 : (e - w) + (r > m ? r - m - 1 : 0);
  n = std::min(n, free_space);
  if (n == 0 || !src) return 0;
  if (w < r || n <= e - w) {
    std::memcpy(at(ring, w), src, bytes(ring, n));
    store(ring->write_index, w + n);
  } else {
    const uint32_t first = e - w;
    std::memcpy(at(ring, w), src, bytes(ring, first));
    std::memcpy(at(ring, m), src + bytes(ring, first), bytes(ring, n - first));
    store(ring->write_index, m + (n - first));
  }
  return n;
}

// ---- the two ends of a fifo_bufstream ------------------------------------------------------

static uint32_t fifo_write_available(bufstream* bs) { return fifo_ring_free_space(fifo_of(bs)->ring); }
static uint32_t fifo_read_available(bufstream* bs) { return fifo_ring_stored(fifo_of(bs)->ring); }
static uint8_t* fifo_write_request(bufstream* bs, uint32_t n) { return fifo_ring_write_request(fifo_of(bs)->ring, n); }
static uint8_t* fifo_read_request(bufstream* bs, uint32_t n) { return fifo_ring_read_request(fifo_of(bs)->ring, n); }
static uint32_t fifo_write_confirm(bufstream* bs, uint32_t n) { return fifo_ring_write_confirm(fifo_of(bs)->ring, n); }
static uint32_t fifo_read_confirm(bufstream* bs, uint32_t n) { return fifo_ring_read_confirm(fifo_of(bs)->ring, n); }

static uint32_t fifo_write_copy(bufstream* bs, uint8_t* ptr, uint32_t n) {
  return fifo_ring_write_copy(fifo_of(bs)->ring, ptr, n);
}

// All or nothing: either n bytes are moved out or none.
static uint32_t fifo_read_copy(bufstream* bs, uint8_t* ptr, uint32_t n) {
  fifo_ring* ring = fifo_of(bs)->ring;
  if (n && !ptr) return 0;
  const uint8_t* src = fifo_ring_read_request(ring, n);
  if (!src) return 0;
  if (n) std::memcpy(ptr, src, n);
  return fifo_ring_read_confirm(ring, n);
}

static uint32_t fifo_chunk_size(bufstream* bs) { return fifo_of(bs)->ring->margin; }

// The write end hands every auxinfo to whatever handler the consumer installed on the read end.
static int32_t fifo_write_auxinfo(bufstream* bs, uint32_t offs, uint32_t id, void* ptr, uint32_t size) {
  bufstream* read_end = &fifo_of(bs)->read_end;
  return read_end->auxinfo ? read_end->auxinfo(read_end, offs, id, ptr, size) : 0;
}

static int32_t fifo_read_auxinfo(bufstream*, uint32_t, uint32_t, void*, uint32_t) { return 0; }

// A fifo keeps its data until close_bufstream_fifo.
static void fifo_done(bufstream*, int32_t) {}

fifo_bufstream* open_bufstream_fifo(uint32_t capacity, uint32_t chunk) {
  auto* fifo = static_cast<fifo_bufstream*>(std::calloc(1, sizeof(fifo_bufstream)));
  if (!fifo) return nullptr;
  fifo->ring = fifo_ring_new(capacity, chunk, 1);
  if (!fifo->ring) {
    std::free(fifo);
    return nullptr;
  }
  bufstream& we = fifo->write_end;
  we.bytes_available = fifo_write_available;
  we.request = fifo_write_request;
  we.confirm = fifo_write_confirm;
  we.copy_bytes = fifo_write_copy;
  we.chunk_size = fifo_chunk_size;
  we.auxinfo = fifo_write_auxinfo;
  we.done = fifo_done;
  we.direction = 1;
  we.state = fifo;

  bufstream& re = fifo->read_end;
  re.bytes_available = fifo_read_available;
  re.request = fifo_read_request;
  re.confirm = fifo_read_confirm;
  re.copy_bytes = fifo_read_copy;
  re.chunk_size = fifo_chunk_size;
  re.auxinfo = fifo_read_auxinfo;
  re.done = fifo_done;
  re.direction = 0;
  re.state = fifo;
  return fifo;
}

void close_bufstream_fifo(fifo_bufstream* fifo) {
  if (!fifo) return;
  fifo_ring_free(fifo->ring);
  std::free(fifo);
}

}  // extern "C"
