// Recycled memory for the samples of one muxer.
#include <bit>
#include <cstdlib>
#include <new>
#include <vector>

#include "mxf/parsers/framework.h"

namespace QRT_COMMON {
namespace BUFFERS {

struct CSampleMemory::Slab {
  size_t used;  // bytes cut, this header included
  size_t live;  // units given out and not back
};

// In front of every block: its slab (small units) or its size class (large blocks).
struct alignas(16) CSampleMemory::Header {
  Slab* slab;
  size_t sizeClass;
};

namespace {
constexpr size_t kSlabHead = 16;  // the slab's own counts

// Large sizes: classes an eighth of a power of two apart.
size_t ClassOf(size_t size) {
  size_t lg = size_t(std::bit_width(size)) - 1;
  size_t m = (size + (size_t(1) << (lg - 3)) - 1) >> (lg - 3);  // 8 .. 16
  if (m == 16) ++lg, m = 8;
  return lg * 8 + (m - 8);
}
size_t CapacityOf(size_t sizeClass) { return (8 + sizeClass % 8) << (sizeClass / 8 - 3); }
}  // namespace

CSampleMemory::~CSampleMemory() {
  static_assert(sizeof(Slab) <= kSlabHead && sizeof(Header) == 16);
  for (auto& list : kept)
    for (Header* h : list) std::free(h);
  std::free(spare);
  std::free(current);
}

uint8_t* CSampleMemory::Take(size_t size) {
  if (size > (size_t(1) << 48)) return nullptr;
  std::lock_guard<std::mutex> guard(lock);
  return size <= kLargestSmall ? TakeSmall(size) : TakeLarge(size);
}

uint8_t* CSampleMemory::TakeSmall(size_t size) {
  const size_t need = sizeof(Header) + ((size + 15) & ~size_t(15));
  // An emptied slab is cut again from its start, so a full one still has units out: it goes
  // when its last unit comes back.
  if (current && current->live == 0) current->used = kSlabHead;
  if (!current || current->used + need > kSlabSize) {
    Slab* next = spare;
    spare = nullptr;
    if (!next && !(next = static_cast<Slab*>(std::malloc(kSlabSize)))) return nullptr;
    current = next;
    current->used = kSlabHead;
    current->live = 0;
  }
  auto* h = reinterpret_cast<Header*>(reinterpret_cast<uint8_t*>(current) + current->used);
  current->used += need;
  ++current->live;
  h->slab = current;
  h->sizeClass = 0;
  return reinterpret_cast<uint8_t*>(h + 1);
}

uint8_t* CSampleMemory::TakeLarge(size_t size) {
  const size_t c = ClassOf(size);
  if (kept.size() < c + 2) {
    try {
      kept.resize(c + 2);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  Header* h = nullptr;
  for (size_t k = c; k < c + 2 && !h; ++k)
    if (!kept[k].empty()) {
      h = kept[k].back();
      kept[k].pop_back();
      keptBytes -= CapacityOf(k);
    }
  if (!h) {
    if (!(h = static_cast<Header*>(std::malloc(sizeof(Header) + CapacityOf(c))))) return nullptr;
    h->slab = nullptr;
    h->sizeClass = c;
  }
  liveBytes += CapacityOf(h->sizeClass);
  if (liveBytes > peakBytes) peakBytes = liveBytes;
  return reinterpret_cast<uint8_t*>(h + 1);
}

size_t CSampleMemory::GetKeptBytes() {
  std::lock_guard<std::mutex> guard(lock);
  return keptBytes;
}

size_t CSampleMemory::GetPeakBytes() {
  std::lock_guard<std::mutex> guard(lock);
  return peakBytes;
}

void CSampleMemory::Give(uint8_t* bytes) {
  if (!bytes) return;
  Header* h = reinterpret_cast<Header*>(bytes) - 1;
  std::lock_guard<std::mutex> guard(lock);
  if (Slab* s = h->slab) {
    if (--s->live || s == current) return;
    if (!spare) spare = s;
    else std::free(s);
    return;
  }
  const size_t capacity = CapacityOf(h->sizeClass);
  liveBytes -= capacity;
  // What is kept and what is in use together stay within the most ever in use at once.
  if (keptBytes + capacity + liveBytes > peakBytes) {
    std::free(h);
    return;
  }
  try {
    kept[h->sizeClass].push_back(h);
    keptBytes += capacity;
  } catch (const std::bad_alloc&) {
    std::free(h);
  }
}

}  // namespace BUFFERS
}  // namespace QRT_COMMON
