/*
 * Passes fixed-size records in order from one pushing side to one popping side through a ring in a
 * single allocated block. hd2_queue_init picks the record size from the id and must run before the
 * rest; push copies a record in at write_index, and pop copies out what peek finds at read_index.
 * Each side moves only its own index, so the two need no lock.
 */
#include "hd2_queue.h"

#include <atomic>
#include <cstring>

namespace {

// Indices count down and wrap within 7 bits, so 0 is followed by 127. After three pushes from 0,
// write_index is 125 and the count is (0 - 125) & 127 = 3.
int32_t next_index(int32_t i) { return (i - 1) & (HD2_QUEUE_SLOTS - 1); }

int32_t slot_size_of(uint32_t id) {
  switch (id) {
    case HD2_QUEUE_VIDEO_AU: return 80;
    case HD2_QUEUE_AUX_V: return static_cast<int32_t>(sizeof(hd2_aux_v_info));
    default: return static_cast<int32_t>(sizeof(hd2_aux_a_info));
  }
}

const char* message_of(uint32_t id) {
  switch (id) {
    case HD2_QUEUE_VIDEO_AU: return "M018:Unable to allocate memory for next hd2 video_au_struct";
    case HD2_QUEUE_AUX_V: return "M018:Unable to allocate memory for next hd2_aux_v_info_struct";
    default: return "M018:Unable to allocate memory for next hd2_aux_a_info_struct";
  }
}

}  // namespace

int32_t hd2_queue_init(const mux_callbacks* cb, hd2_queue* q, uint32_t id) {
  std::memset(q, 0, sizeof(*q));
  q->id = id;
  q->slot_size = slot_size_of(id);
  q->slots = static_cast<uint8_t*>(cb->malloc_fn(static_cast<size_t>(q->slot_size) * HD2_QUEUE_SLOTS));
  if (!q->slots) {
    cb->err("%s", message_of(id));
    return 16;
  }
  return 0;
}

void hd2_queue_free(const mux_callbacks* cb, hd2_queue* q) {
  if (q->slots) cb->free_fn(q->slots);
  // Clearing slots makes later pushes fail and peeks return null, and a second free finds nothing
  // to release.
  std::memset(q, 0, sizeof(*q));
}

// In stream mode one thread pushes (the video producer's) and another pops (whichever runs the
// loop): each side stores its own index with release after its slot copy and loads the other's
// with acquire.
namespace {

int32_t load_index(const int32_t& i) { return std::atomic_ref<int32_t>(const_cast<int32_t&>(i)).load(std::memory_order_acquire); }
void store_index(int32_t& i, int32_t v) { std::atomic_ref<int32_t>(i).store(v, std::memory_order_release); }
void store_full(int32_t& f, int32_t v) { std::atomic_ref<int32_t>(f).store(v, std::memory_order_relaxed); }

}  // namespace

int32_t hd2_queue_count(const hd2_queue* q) {
  return (load_index(q->read_index) - load_index(q->write_index)) & (HD2_QUEUE_SLOTS - 1);
}

int32_t hd2_queue_push(const mux_callbacks* cb, hd2_queue* q, const void* slot) {
  // One slot stays unused, since with 128 held the two indices would be equal and the ring would
  // look empty.
  if (!q->slots || hd2_queue_count(q) >= HD2_QUEUE_SLOTS - 1) {
    cb->err("%s", message_of(q->id));
    return 16;
  }
  std::memcpy(q->slots + static_cast<size_t>(q->write_index) * static_cast<size_t>(q->slot_size), slot,
              static_cast<size_t>(q->slot_size));
  store_index(q->write_index, next_index(q->write_index));
  store_full(q->full, hd2_queue_count(q) == HD2_QUEUE_SLOTS - 1);
  return 0;
}

const void* hd2_queue_peek(const hd2_queue* q) {
  if (!q->slots || q->read_index == load_index(q->write_index)) return nullptr;
  return q->slots + static_cast<size_t>(q->read_index) * static_cast<size_t>(q->slot_size);
}

int32_t hd2_queue_pop(hd2_queue* q, void* slot) {
  const void* oldest = hd2_queue_peek(q);
  if (!oldest) return 0;
  std::memcpy(slot, oldest, static_cast<size_t>(q->slot_size));
  // Moving the index gives the slot back to the pushing side, so the copy out has to come first.
  store_index(q->read_index, next_index(q->read_index));
  store_full(q->full, 0);
  return 1;
}
