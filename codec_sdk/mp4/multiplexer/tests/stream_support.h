// Stream-mode pieces of the multiplexer's tests and fuzz target: a write stream that records a
// producer's bytes and messages, a replay of such a recording into a fifo (whole or in random
// write sizes with random pauses), and a stream-mode run over fifos with one producer thread
// per input.
#pragma once

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "memory_streams.h"
#include "mp4mux.h"

namespace mp4mux_test {

struct ProducerMessage {
  size_t at;  // bytes written when the message was sent
  uint32_t offset, id;
  bool hasRecord;
  std::vector<uint8_t> record;
};

// A write stream keeping what a producer writes and sends.
struct Recording {
  bufstream bs{};
  std::vector<uint8_t> bytes, staging;
  std::vector<ProducerMessage> messages;

  Recording() {
    bs.request = [](bufstream* b, uint32_t n) -> uint8_t* {
      auto* r = self(b);
      r->staging.resize(n);
      return r->staging.data();
    };
    bs.confirm = [](bufstream* b, uint32_t n) -> uint32_t {
      auto* r = self(b);
      n = std::min<uint32_t>(n, uint32_t(r->staging.size()));
      r->bytes.insert(r->bytes.end(), r->staging.begin(), r->staging.begin() + n);
      return n;
    };
    bs.copy_bytes = [](bufstream* b, uint8_t* p, uint32_t n) -> uint32_t {
      self(b)->bytes.insert(self(b)->bytes.end(), p, p + n);
      return n;
    };
    bs.chunk_size = [](bufstream*) -> uint32_t { return 4096; };
    bs.auxinfo = [](bufstream* b, uint32_t offs, uint32_t id, void* ptr, uint32_t size) -> int32_t {
      auto* r = self(b);
      ProducerMessage m{r->bytes.size(), offs, id, ptr != nullptr, {}};
      if (ptr && size) m.record.assign(static_cast<uint8_t*>(ptr), static_cast<uint8_t*>(ptr) + size);
      r->messages.push_back(std::move(m));
      return 0;
    };
    bs.direction = 1;
    bs.state = this;
  }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  static Recording* self(bufstream* b) { return static_cast<Recording*>(b->state); }

  // A recording of bytes cut into units of `unit` bytes (the last one shorter), each announced
  // with `id` and its byte count, as the encoders announce their units.
  void Units(const std::vector<uint8_t>& b, size_t unit, uint32_t id) {
    for (size_t at = 0; at < b.size(); at += unit) {
      const uint32_t n = uint32_t(std::min(unit, b.size() - at));
      bytes.insert(bytes.end(), b.begin() + long(at), b.begin() + long(at + n));
      ProducerMessage m{bytes.size(), 0, id, true, std::vector<uint8_t>(16, 0)};
      std::memcpy(m.record.data(), &n, 4);
      messages.push_back(std::move(m));
    }
  }
};

// Writes the recording into `we` and sends each message behind the bytes it followed. Random
// style: writes of 1 byte to 64 KiB with random pauses. Counts answers of -1 into *refused.
inline void Replay(const Recording& r, bufstream* we, bool random, uint32_t seed, int* refused) {
  std::mt19937 rng(seed);
  size_t pos = 0;
  auto writeTo = [&](size_t until) {
    while (pos < until) {
      uint32_t n = uint32_t(until - pos);
      if (random) n = std::min<uint32_t>(n, 1 + rng() % 65536);
      const uint32_t k = we->copy_bytes(we, const_cast<uint8_t*>(r.bytes.data() + pos), n);
      pos += k;
      if (k == 0) std::this_thread::yield();
      if (random && rng() % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
    }
  };
  for (const ProducerMessage& m : r.messages) {
    writeTo(m.at);
    std::vector<uint8_t> record = m.record;
    if (we->auxinfo(we, m.offset, m.id, m.hasRecord ? record.data() : nullptr, uint32_t(record.size())) == -1)
      ++*refused;
  }
  writeTo(r.bytes.size());
}

using Producer = std::function<void(bufstream* we, int* refused)>;

inline Producer Replayed(const Recording& r, bool random = false, uint32_t seed = 1) {
  return [&r, random, seed](bufstream* we, int* refused) { Replay(r, we, random, seed, refused); };
}

struct StreamRun {
  std::vector<uint8_t> file;
  int32_t done = -1;
  int refused = 0;
};

// Stream mode over one fifo per producer (each producer on its own thread, or one after the
// other when `threads` is false), output into memory, then Done. `lookup` gives the printers.
inline StreamRun RunStreamMode(const mp4_m_settings& settings, const std::vector<Producer>& producers, bool threads,
                               resource_lookup lookup, uint32_t fifoBytes = 16u << 20) {
  StreamRun run;
  mp4mux_instance* m = mp4MuxNew(lookup, &settings);
  if (!m) return run;
  MemoryOutput out;
  mp4MuxInitStream(m, 0, &out.bs);
  std::vector<fifo_bufstream*> fifos;
  for (size_t k = 0; k < producers.size(); ++k) {
    fifos.push_back(open_bufstream_fifo(fifoBytes, 65537));
    mp4MuxAddStream(m, 0, &fifos.back()->read_end);
  }
  std::vector<int> refused(producers.size(), 0);
  if (threads) {
    std::vector<std::thread> workers;
    for (size_t k = 0; k < producers.size(); ++k)
      workers.emplace_back([&, k] { producers[k](&fifos[k]->write_end, &refused[k]); });
    for (std::thread& t : workers) t.join();
  } else {
    for (size_t k = 0; k < producers.size(); ++k) producers[k](&fifos[k]->write_end, &refused[k]);
  }
  run.done = mp4MuxDone(m, 0);
  mp4MuxFree(m);
  for (fifo_bufstream* f : fifos) close_bufstream_fifo(f);
  for (int r : refused) run.refused += r;
  run.file = out.file;
  return run;
}

// File mode over the same bytes into memory (the caller's stream takes the patches).
inline std::vector<uint8_t> FileModeBytes(const mp4_m_settings& settings, const std::vector<std::vector<uint8_t>>& inputs,
                                          resource_lookup lookup, int* result) {
  mp4mux_instance* m = mp4MuxNew(lookup, &settings);
  *result = -1;
  if (!m) return {};
  MemoryOutput out;
  std::vector<std::unique_ptr<MemoryInput>> ins;
  int r = mp4MuxInitFileBS(m, 0, &out.bs);
  for (const auto& b : inputs) {
    ins.push_back(std::make_unique<MemoryInput>(b));
    if (!r) r = mp4MuxAddFileBS(m, 0, &ins.back()->bs);
  }
  if (!r) r = mp4Mux(m);
  const int done = mp4MuxDone(m, r != 0);
  mp4MuxFree(m);
  *result = r ? r : done;
  return out.file;
}

}  // namespace mp4mux_test
