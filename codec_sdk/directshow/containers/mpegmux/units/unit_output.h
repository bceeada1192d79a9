// What every rebuilder writes through: the write end of an input's fifo, the library's
// answers, and the wait a producer makes while the fifo is full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bufstream.h"

namespace muxmpeg {

// Waits for room in the fifo; false when the wait was given up (the input is stopping, or the
// bytes can never go). `written` bytes of the write are in the fifo, `left` are still to go.
using room_wait_fn = bool (*)(void* context, uint64_t written, uint64_t left);

class unit_output {
 public:
  explicit unit_output(bufstream* fifo = nullptr) : fifo_(fifo) {}
  void attach(bufstream* fifo) { fifo_ = fifo; }
  void set_wait(room_wait_fn wait, void* context) {
    wait_ = wait;
    wait_context_ = context;
  }
  bufstream* fifo() const { return fifo_; }

  // Writes all n bytes, waiting for room when a wait is set. False when bytes could not be
  // written (no wait, or the wait was given up); they are counted in lost().
  bool write(const uint8_t* p, size_t n);
  // Sends a message; the library's -1 (it has failed) is remembered.
  void send(uint32_t id, void* record = nullptr, uint32_t size = 0);
  bool refused() const { return refused_; }
  uint64_t lost() const { return lost_; }
  uint64_t written() const { return written_; }

 private:
  bufstream* fifo_;
  room_wait_fn wait_ = nullptr;
  void* wait_context_ = nullptr;
  bool refused_ = false;
  uint64_t lost_ = 0;
  uint64_t written_ = 0;
};

// The debugger-output line every rebuilder's warnings go to.
void units_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace muxmpeg
