/*
 * Opens, takes over and releases the payload stream and the record stream of an input. They come
 * from a named file, from the caller, or from a producer's stream paired with a record fifo of the
 * input's own. The flags set on opening tell mux_release_input_streams what to close and what to
 * restore. Records of a pushed input pass from the fifo into a growing ring, where they can be
 * peeked at before they are taken in order.
 */
#include "input_streams.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
struct open_messages {
  const char* data;
  const char* scan;
};
open_messages messages_of(int32_t kind) {
  switch (kind) {
    case MUX_INPUT_VIDEO: return {"M005:Unable to open video file", "M008:Unable to open video au file"};
    case MUX_INPUT_AUDIO: return {"M006:Unable to open audio file", "M010:Unable to open audio au file"};
    default: return {"M006:Unable to open subpic file", "M010:Unable to open subpic au file"};
  }
}
}  // namespace

// The file is opened twice so that payload and scan each keep their own read position. With the
// record-file flag only the payload goes through the record reader; the scan stream still reads
// the plain file.
int32_t mux_open_file_input(mux_input* in, const char* file_name) {
  const open_messages m = messages_of(in->kind);
  if (in->kind == MUX_INPUT_OTHER && (in->settings.flags & MPGMUX_OTHER_RECORD_FILE))
    in->data = open_record_file_reader(file_name);
  else
    in->data = open_bufstream_read_file(file_name, in->kind == MUX_INPUT_VIDEO ? MUX_VIDEO_DATA_BUFFER : MUX_DATA_BUFFER,
                                        nullptr);
  if (!in->data) {
    in->mux->cb.err("%s", m.data);
    return 16;
  }
  in->scan = open_bufstream_read_file(file_name, MUX_SCAN_BUFFER, nullptr);
  if (!in->scan) {
    in->mux->cb.err("%s", m.scan);
    close_bufstream(&in->data, 1);
    return 16;
  }
  in->callers_streams = 0;
  return 0;
}

void mux_take_caller_streams(mux_input* in, bufstream* data, bufstream* scan) {
  in->data = data;
  in->scan = scan;
  in->callers_streams = 1;
}

// Needs in->scan set, and runs once per stream: a second call would save the scanner itself as the
// old slot.
void mux_install_scanner(mux_input* in, bufstream_copy_fn scanner) {
  in->saved_copy = in->scan->copy_bytes;
  in->saved_aux_context = in->scan->aux_context;
  in->scan->aux_context = in;
  in->scan->copy_bytes = scanner;
  in->scanner_installed = 1;
}

int32_t mux_open_pushed_input(mux_input* in, bufstream* data, uint32_t record_fifo_size, bufstream_aux_fn handler) {
  // Opened before the producer's stream is touched, so a return of 16 leaves that stream as it
  // was.
  in->record_fifo = open_bufstream_fifo(record_fifo_size, 4097);
  if (!in->record_fifo) return 16;
  in->data = data;
  // This read end is part of the fifo object and goes away with it; it is never closed by itself.
  in->scan = &in->record_fifo->read_end;
  in->callers_streams = 1;
  in->pushed = 1;
  in->saved_auxinfo = data->auxinfo;
  in->saved_data_context = data->aux_context;
  data->aux_context = in;
  data->auxinfo = handler;
  return 0;
}

namespace {
uint32_t record_size_of(const mux_input* in) {
  return in->kind == MUX_INPUT_VIDEO ? MUX_VIDEO_RECORD_SIZE : MUX_AUDIO_RECORD_SIZE;
}
}  // namespace

// The acquire load pairs with the release store of mux_pushed_mark_ended: whoever reads 1 also
// sees what the producer wrote before the mark. The const_cast only serves atomic_ref; nothing is
// modified.
bool mux_pushed_ended(const mux_input* in) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(in->producer_end)).load(std::memory_order_acquire) != 0;
}

void mux_pushed_mark_ended(mux_input* in) {
  std::atomic_ref<int32_t>(in->producer_end).store(1, std::memory_order_release);
}

// The slot of the i-th record of the look-ahead (i below its capacity).
inline uint8_t* ahead_slot(mux_input* in, int32_t i, uint32_t size) {
  // Head and i are both below the capacity, so one subtraction is enough to wrap: capacity 64,
  // head 60 and i 10 give 70, hence slot 6.
  int32_t k = in->ahead_head + i;
  if (k >= in->ahead_capacity) k -= in->ahead_capacity;
  return in->ahead + static_cast<size_t>(k) * size;
}

// The pointer leads into the ring and goes stale when a later peek grows it or the input is
// released. Null can mean too few queued records or no memory; records already pulled in stay
// counted either way.
const uint8_t* mux_pushed_peek_record(mux_input* in, int32_t i) {
  const uint32_t size = record_size_of(in);
  // The readiness test walks the queued records at every step: most are there already.
  if (i < in->ahead_count) return ahead_slot(in, i, size);
  while (in->ahead_count <= i) {
    if (in->ahead_count == in->ahead_capacity) {
      // The look-ahead grows as the readiness test needs it; its records stay in order.
      const int32_t capacity = in->ahead_capacity ? 2 * in->ahead_capacity : 64;
      auto* grown = static_cast<uint8_t*>(in->mux->cb.malloc_fn(static_cast<size_t>(capacity) * size));
      if (!grown) return nullptr;
      // ahead_slot still works with the old head and capacity here, so those fields may change
      // only after this loop. The copy unwraps the ring, which is why the head restarts at 0.
      for (int32_t k = 0; k < in->ahead_count; ++k)
        std::memcpy(grown + static_cast<size_t>(k) * size, ahead_slot(in, k, size), size);
      if (in->ahead) in->mux->cb.free_fn(in->ahead);
      in->ahead = grown;
      in->ahead_head = 0;
      in->ahead_capacity = capacity;
    }
    uint8_t* slot = ahead_slot(in, in->ahead_count, size);
    // The count rises only after a full record, so a short read leaves the slot free for the next
    // try.
    if (in->scan->copy_bytes(in->scan, slot, size) != size) return nullptr;
    ++in->ahead_count;
  }
  return ahead_slot(in, i, size);
}

bool mux_pushed_next_record(mux_input* in, uint8_t* record) {
  const uint32_t size = record_size_of(in);
  const uint8_t* r = mux_pushed_peek_record(in, 0);
  // Records written before the end mark are seen once the mark is.
  if (!r && mux_pushed_ended(in)) r = mux_pushed_peek_record(in, 0);
  if (!r) return false;
  std::memcpy(record, r, size);
  in->ahead_head = in->ahead_head + 1 == in->ahead_capacity ? 0 : in->ahead_head + 1;
  --in->ahead_count;
  return true;
}

// Clears the pointers and flags it acts on, so a second call finds nothing to do. The abort flag
// matters only for streams the input opened itself.
void mux_release_input_streams(mux_input* in, int32_t abort) {
  if (in->ahead) in->mux->cb.free_fn(in->ahead);
  in->ahead = nullptr;
  in->ahead_count = in->ahead_capacity = in->ahead_head = 0;
  if (in->pushed) {
    // The producer's stream gets its own slot and word back: a late message reaches no freed
    // state. The record fifo is the input's own.
    if (in->data) {
      in->data->auxinfo = in->saved_auxinfo;
      in->data->aux_context = in->saved_data_context;
    }
    close_bufstream_fifo(in->record_fifo);
    in->record_fifo = nullptr;
    in->pushed = 0;
    in->data = nullptr;
    in->scan = nullptr;
    return;
  }
  // Has to come before the closing and clearing below, while the scan pointer is still valid.
  if (in->scan && in->scanner_installed) {
    in->scan->copy_bytes = in->saved_copy;
    in->scan->aux_context = in->saved_aux_context;
    in->scanner_installed = 0;
  }
  if (!in->callers_streams) {
    if (in->data) close_bufstream(&in->data, abort);
    if (in->scan) close_bufstream(&in->scan, abort);
  }
  in->data = nullptr;
  in->scan = nullptr;
}

// payload_position survives between calls, so a read may stop anywhere in a block. From position
// 1500 with n 100, it takes 36 bytes, skips the next preamble, takes 64 and ends at position 64. A
// failing stream gives 0 even if some bytes already reached dst.
uint32_t mux_ac3_preamble_read(mux_audio_input* a, uint8_t* dst, uint32_t n) {
  bufstream* bs = a->in.data;
  uint32_t delivered = 0;
  while (delivered < n) {
    if (a->payload_position == 0) {
      if (!bs->request(bs, 16)) return 0;
      bs->confirm(bs, 16);
    }
    const uint32_t take = std::min<uint32_t>(1536 - static_cast<uint32_t>(a->payload_position), n - delivered);
    const uint8_t* src = bs->request(bs, take);
    if (!src) return 0;
    std::memcpy(dst + delivered, src, take);
    bs->confirm(bs, take);
    delivered += take;
    a->payload_position = static_cast<int32_t>((a->payload_position + take) % 1536);
  }
  return delivered;
}
