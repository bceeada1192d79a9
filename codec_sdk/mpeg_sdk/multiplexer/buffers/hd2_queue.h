// The queues of HDV HD2 inputs: rings of 128 fixed-size slots (at most 127 held) for the video
// access-unit records a picture group holds back and for the auxiliary records filled per group.
#pragma once

#include <cstdint>

#include "mux_services.h"

enum { HD2_QUEUE_SLOTS = 128 };

struct hd2_queue {
  uint32_t id;           // which queue (its M018 message names it)
  int32_t full;
  int32_t read_index;    // 7-bit, counting down
  int32_t write_index;
  int32_t slot_size;
  uint8_t* slots;        // HD2_QUEUE_SLOTS × slot_size, from the caller's allocator
};

enum : uint32_t { HD2_QUEUE_VIDEO_AU = 1, HD2_QUEUE_AUX_V = 2, HD2_QUEUE_AUX_A = 3 };

// One picture group's AUX-V values (48 bytes).
struct hd2_aux_v_info {
  int64_t dts;             // ticks, the group's first picture
  int32_t vbv_delay;
  int32_t header_bytes;    // the record's header bytes before the picture
  int32_t picture_type;
  uint8_t picture_count;
  uint8_t first;           // 1 for the stream's first group
  uint8_t reserved0[2];
  int32_t sequence;
  int32_t repeat_first_field, top_field_first, progressive_frame;
  int32_t pulldown;
  int32_t reserved1;
};
static_assert(sizeof(hd2_aux_v_info) == 48, "hd2_aux_v_info is 48 bytes");

// One picture group's AUX-A values (16 bytes).
struct hd2_aux_a_info {
  uint8_t picture_count;
  uint8_t reserved[3];
  int32_t sequence;
  int64_t time_count;      // ceil(group DTS in 90 kHz / 300.3), or / 300 at frame-rate code 3
};
static_assert(sizeof(hd2_aux_a_info) == 16, "hd2_aux_a_info is 16 bytes");

// Allocates the slots for `id` (slot sizes 80, 48 and 16); 16 after the queue's M018 message.
int32_t hd2_queue_init(const mux_callbacks* cb, hd2_queue* q, uint32_t id);
void hd2_queue_free(const mux_callbacks* cb, hd2_queue* q);
// Copies one slot in; 16 after the queue's M018 message when 127 entries are held.
int32_t hd2_queue_push(const mux_callbacks* cb, hd2_queue* q, const void* slot);
// Copies the oldest slot out: 1, or 0 when the queue is empty.
int32_t hd2_queue_pop(hd2_queue* q, void* slot);
int32_t hd2_queue_count(const hd2_queue* q);
// The oldest slot without taking it; null when empty.
const void* hd2_queue_peek(const hd2_queue* q);
