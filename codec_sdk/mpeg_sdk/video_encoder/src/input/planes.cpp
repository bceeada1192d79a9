/*
 * Lays out three-plane picture buffers in a single allocation, and runs a byte ring between one
 * producer and one consumer. A picture buffer is released, sized, aligned and filled black in one
 * call, with a rolling offset per buffer kind staggering where luma starts. In the ring, the
 * producer reserves a contiguous block, fills it and commits it; the consumer peeks at a
 * contiguous block and then consumes it. Each side stores its own index with release order and
 * loads the other's with acquire order, so bytes are visible before the index that covers them.
 */
#include "planes.h"

#include <cstdlib>
#include <new>

// The ring takes its record and storage from here and returns them here; picture buffers use the
// allocator passed by their caller.
venc_allocator venc_crt_allocator{std::malloc, std::free};

namespace {

std::atomic<uint32_t> g_rolling_offset[2];

// The alignment must be a power of two, since a - 1 serves as the mask: 0x1010 aligned to 32 gives
// 0x1020.
uint8_t* align_up(uint8_t* p, uintptr_t a) {
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + a - 1) & ~(a - 1));
}

}  // namespace

uint8_t* venc_planes_alloc(venc_planes* planes, const venc_allocator& allocate, int32_t w, int32_t h,
                           int32_t chroma_format, venc_planes_kind kind) {
  // Releasing first means a failed allocation leaves the struct empty instead of holding the old
  // buffer. The struct must therefore be in a valid state before its first use here.
  venc_planes_release(planes);
  const int32_t cw = chroma_format == 3 ? w : w >> 1;
  const int32_t ch = chroma_format == 1 ? h / 2 : h;

  // The offset only staggers start addresses; a stale read between threads is harmless.
  std::atomic<uint32_t>& rolling = g_rolling_offset[kind];
  uint32_t o = rolling.load(std::memory_order_relaxed);
  // Keeps the offset below one luma row, which the size calculation counts on. At width 720 it
  // runs 0, 96, ... 672 and then restarts, as 768 is too large.
  if (o >= static_cast<uint32_t>(w)) {
    o = 0;
    rolling.store(0, std::memory_order_relaxed);
  }

  const size_t luma_area = static_cast<size_t>(w) * (h + 2);
  const size_t chroma_area = static_cast<size_t>(cw) * (ch + 2);
  // The w term pays for the rolling offset and 4160 for the alignments. Before rounding, this
  // exceeds the worst case by w - o + 3 bytes; rounding down can take 31, so it falls short just
  // when the offset is close to w.
  size_t size = (luma_area + 2 * chroma_area + w + 4160) & ~static_cast<size_t>(31);
  // Pictures whose areas are not multiples of 32 bytes can need a little more than the
  // usual layout reserves for the 32-byte chroma alignment.
  const size_t worst = 4095 + o + luma_area + 31 + chroma_area + 31 + chroma_area;
  if (worst > size) size = (worst + 31) & ~static_cast<size_t>(31);

  if (!planes->allocation.allocate(allocate, size)) return nullptr;
  uint8_t* base = planes->allocation.get();
  planes->size = static_cast<uint32_t>(size);
  planes->luma_base = align_up(base, 4096) + o;
  planes->cb_base = align_up(planes->luma_base + luma_area, 32);
  planes->cr_base = align_up(planes->cb_base + chroma_area, 32);
  std::memset(planes->luma_base, 16, luma_area);
  std::memset(planes->cb_base, 128, chroma_area);
  std::memset(planes->cr_base, 128, chroma_area);

  // Each plane starts one row into its memory, so row -1 and row h can be addressed and hold black
  // after allocation.
  planes->plane[0] = {planes->luma_base + w, w, w, h};
  planes->plane[1] = {planes->cb_base + cw, cw, cw, ch};
  planes->plane[2] = {planes->cr_base + cw, cw, cw, ch};
  // A step of 96 is a multiple of 32, so luma keeps a 32-byte alignment at every offset. A failed
  // allocation does not advance it.
  rolling.fetch_add(96, std::memory_order_relaxed);
  return base;
}

void venc_planes_release(venc_planes* planes) {
  planes->allocation.reset();
  planes->size = 0;
  planes->luma_base = planes->cb_base = planes->cr_base = nullptr;
  for (venc_plane& p : planes->plane) p = {};
}

raw_fifo* raw_fifo_new(uint32_t capacity, uint32_t margin, uint32_t element_size) {
  if (capacity < margin) return nullptr;
  // The stored margin is one less than requested. Capacity 100 and margin 9 give m = 8 and end =
  // 108: data lives in [8, 108), and 0 to 7 bridge a wrap.
  const uint32_t m = margin > 0 ? margin - 1 : 0;
  const uint64_t bytes = static_cast<uint64_t>(element_size) * (static_cast<uint64_t>(capacity) + m);
  if (bytes > 0xFFFFFFFFu) return nullptr;
  void* record = venc_crt_allocator.alloc(sizeof(raw_fifo));
  if (record == nullptr) return nullptr;
  auto* f = new (record) raw_fifo{};
  // An empty ring still asks for one byte, so that null means failure.
  f->ring = static_cast<uint8_t*>(venc_crt_allocator.alloc(bytes != 0 ? bytes : 1));
  if (f->ring == nullptr) {
    f->~raw_fifo();
    venc_crt_allocator.free(record);
    return nullptr;
  }
  f->size = static_cast<uint32_t>(bytes);
  f->element_size = element_size;
  f->margin = m;
  f->read.store(m);
  f->write.store(m);
  f->end = capacity + m;
  f->reserved_at = 0;
  return f;
}

void raw_fifo_free(raw_fifo* f) {
  if (f == nullptr) return;
  venc_crt_allocator.free(f->ring);
  f->~raw_fifo();
  venc_crt_allocator.free(f);
}

uint8_t* raw_fifo_reserve(raw_fifo* f, uint32_t n) {
  const uint32_t m = f->margin;
  const uint32_t r = f->read.load(std::memory_order_acquire);
  const uint32_t w = f->write.load(std::memory_order_relaxed);
  if (w >= r) {
    const uint32_t tail = f->end - w;
    if (tail >= n) {
      f->reserved_at = w;
    } else {
      // With m = 8, end = 108, w = 105 and r = 50, a request for 6 has a tail of 3 and starts at
      // 5, running on across 8. A read index at or below m offers no room in front; peek may have
      // moved unread bytes into the margin.
      const uint32_t room = r > m ? (r - m) + tail : tail;
      // One byte always stays free, so that a full ring never looks empty.
      if (tail >= m || room <= n) {
        f->reserved_at = 0;
        return nullptr;
      }
      f->reserved_at = m - tail;
    }
  } else {
    if (n >= r - w) {
      f->reserved_at = 0;
      return nullptr;
    }
    f->reserved_at = w;
  }
  return f->ring + f->reserved_at;
}

// Needs a successful reserve before it, and n no larger than what was reserved; less is allowed.
// Continuing the example at q = 5, committing 6 copies bytes 5 to 7 to 105 and sets write to 11,
// while committing 2 moves both to 105 and sets write to 107.
void raw_fifo_commit(raw_fifo* f, uint32_t n) {
  const uint32_t m = f->margin;
  const uint32_t q = f->reserved_at;
  const uint32_t w = f->write.load(std::memory_order_relaxed);
  if (q == w) {
    f->write.store(w + n, std::memory_order_release);
  } else if (q + n < m) {
    std::memmove(f->ring + w, f->ring + q, n);
    f->write.store(w + n, std::memory_order_release);
  } else {
    // The part inside the margin goes to the end of the ring; the rest already stands at m.
    std::memcpy(f->ring + w, f->ring + q, m - q);
    f->write.store(q + n, std::memory_order_release);
  }
}

uint8_t* raw_fifo_peek(raw_fifo* f, uint32_t n) {
  const uint32_t m = f->margin;
  uint32_t r = f->read.load(std::memory_order_relaxed);
  const uint32_t w = f->write.load(std::memory_order_acquire);
  if (w < r) {
    const uint32_t tail = f->end - r;
    if (tail >= n) return f->ring + r;
    // A tail longer than the margin cannot be placed in front of m, so the block cannot be made
    // contiguous.
    if (tail > m) return nullptr;
    // Bring the tail in front of m so that the block reads contiguously.
    std::memmove(f->ring + (m - tail), f->ring + r, tail);
    r = m - tail;
    f->read.store(r, std::memory_order_release);
  }
  if (w < r + n) return nullptr;
  return f->ring + r;
}

void raw_fifo_consume(raw_fifo* f, uint32_t n) {
  const uint32_t m = f->margin;
  const uint32_t r = f->read.load(std::memory_order_relaxed);
  const uint32_t w = f->write.load(std::memory_order_acquire);
  if (w < r) {
    const uint32_t tail = f->end - r;
    const uint32_t available = tail + (w - m);
    // Consuming more than is stored stops at the write index. With r = 105, end = 108, m = 8 and w
    // = 20, 15 are available, and consuming 10 moves read to 8 + 10 - 3 = 15.
    const uint32_t k = n < available ? n : available;
    f->read.store(k > tail ? m + k - tail : r + k, std::memory_order_release);
  } else {
    const uint32_t k = n < w - r ? n : w - r;
    f->read.store(r + k, std::memory_order_release);
  }
}
