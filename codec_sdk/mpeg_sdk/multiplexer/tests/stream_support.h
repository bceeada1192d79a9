// Stream-mode tests: a producer's output recorded with its messages at their byte positions, a
// replay of it into a fifo (in random write sizes and timings when asked) on its own thread, and a
// stream-mode run of the multiplexer over such producers beside file mode over the same bytes.
#pragma once

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capture_output.h"
#include "ps_reader.h"

namespace mux_test {

struct producer_message {
  size_t at;  // bytes the producer had committed when it sent the message
  uint32_t offset, id;
  bool has_record;
  std::vector<uint8_t> record;
};

// A write stream that keeps what an encoder writes and sends.
struct recording {
  bufstream bs{};
  std::vector<uint8_t> bytes, staging;
  std::vector<producer_message> messages;

  recording() {
    bs.request = [](bufstream* b, uint32_t n) -> uint8_t* {
      auto* self = static_cast<recording*>(b->state);
      self->staging.resize(n);
      return self->staging.data();
    };
    bs.confirm = [](bufstream* b, uint32_t n) -> uint32_t {
      auto* self = static_cast<recording*>(b->state);
      n = std::min<uint32_t>(n, static_cast<uint32_t>(self->staging.size()));
      self->bytes.insert(self->bytes.end(), self->staging.begin(), self->staging.begin() + n);
      return n;
    };
    bs.copy_bytes = [](bufstream* b, uint8_t* p, uint32_t n) -> uint32_t {
      static_cast<recording*>(b->state)->bytes.insert(static_cast<recording*>(b->state)->bytes.end(), p, p + n);
      return n;
    };
    bs.chunk_size = [](bufstream*) -> uint32_t { return 4096; };
    bs.auxinfo = [](bufstream* b, uint32_t offs, uint32_t id, void* ptr, uint32_t size) -> int32_t {
      auto* self = static_cast<recording*>(b->state);
      producer_message m{self->bytes.size(), offs, id, ptr != nullptr, {}};
      if (ptr && size) m.record.assign(static_cast<uint8_t*>(ptr), static_cast<uint8_t*>(ptr) + size);
      self->messages.push_back(std::move(m));
      return 0;
    };
    bs.direction = 1;
    bs.state = this;
  }
  recording(const recording&) = delete;
  recording& operator=(const recording&) = delete;
  size_t count(uint32_t id) const {
    size_t n = 0;
    for (const producer_message& m : messages) n += m.id == id;
    return n;
  }
};

// How a replay writes: whole spans or random sizes of 1 byte to 64 KB with random pauses.
struct replay_style {
  bool random = false;
  uint32_t seed = 1;
  uint32_t drop_id = 0;  // a message identifier left out
  // The picture headers' vbv_delay as the header carries it (the encoder announces the rounded
  // value also where the header holds 0xFFFF, which is all a file's scanner sees). The header
  // begins where the message's offset points.
  bool header_vbv_delay = false;
};

// Writes the recording into the fifo's write end and sends its messages behind the bytes they
// followed, then `end_id` (0: none). Counts the messages answered with -1 into *refused.
inline void replay(const recording& r, bufstream* we, replay_style style, uint32_t end_id, int* refused) {
  std::mt19937 rng(style.seed);
  size_t pos = 0;
  auto write_to = [&](size_t until) {
    while (pos < until) {
      uint32_t n = static_cast<uint32_t>(until - pos);
      if (style.random) n = std::min<uint32_t>(n, 1 + rng() % 65536);
      const uint32_t k = we->copy_bytes(we, const_cast<uint8_t*>(r.bytes.data() + pos), n);
      pos += k;
      if (k == 0) std::this_thread::yield();
      if (style.random && rng() % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
    }
  };
  for (const producer_message& m : r.messages) {
    write_to(m.at);
    if (m.id == style.drop_id) continue;
    std::vector<uint8_t> record = m.record;
    const size_t header = m.at + m.offset;
    if (style.header_vbv_delay && m.id == 0x100 && record.size() >= 16 && header + 8 <= r.bytes.size()) {
      const uint8_t* b = r.bytes.data() + header;
      const uint32_t vbv = ((b[5] & 7u) << 13) | (uint32_t{b[6]} << 5) | (b[7] >> 3);
      if (b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0) std::memcpy(record.data() + 12, &vbv, 4);
    }
    if (we->auxinfo(we, m.offset, m.id, m.has_record ? record.data() : nullptr, static_cast<uint32_t>(record.size())) == -1)
      ++*refused;
  }
  write_to(r.bytes.size());
  if (end_id && we->auxinfo(we, 0, end_id, nullptr, 0) == -1) ++*refused;
}

// One pushed input of a stream-mode run: the producer writes into `we` (the fifo's write end).
struct pushed_input {
  uint32_t kind;
  std::function<void(bufstream* we, int* refused)> produce;
  stream_settings settings{};
};

struct stream_result {
  std::vector<uint8_t> bytes;
  int32_t done = 16;
  int refused = 0;
  std::vector<std::string> errors;
};

// Stream mode over the inputs, each producer on a thread of its own (or one after the other on
// this thread when `threads` is false), then Done.
// With `out_file` the output is the file writer over that file (it keeps the navigation tables
// of DVD streams and completes them when it is closed after Done).
inline stream_result run_stream_mode(int32_t preset_code, void (*edit)(mpeg_m_settings&), std::vector<pushed_input> inputs,
                                     bool threads, uint32_t fifo_bytes = 8 << 20, const std::string& out_file = {}) {
  stream_result result;
  mpeg_m_settings s = preset(preset_code);
  if (edit) edit(s);
  svc().clear();
  mpeg_mux* m = mpegOutMuxNew(lookup, &s);
  EXPECT_NE(m, nullptr);
  if (!m) return result;
  capture_output out;
  bufstream* file = out_file.empty() ? nullptr : open_bufstream_write_file(out_file.c_str(), 32768, nullptr);
  EXPECT_EQ(mpegOutMuxInitStream(m, nullptr, file ? file : &out.bs), 0);
  std::vector<fifo_bufstream*> fifos;
  for (pushed_input& in : inputs) {
    fifos.push_back(open_bufstream_fifo(fifo_bytes, 65537));
    in.settings.flags |= in.kind;
    EXPECT_EQ(mpegOutMuxAddStream(m, &in.settings, &fifos.back()->read_end), 0);
  }
  std::vector<int> refused(inputs.size(), 0);
  if (threads) {
    std::vector<std::thread> workers;
    for (size_t k = 0; k < inputs.size(); ++k)
      workers.emplace_back([&, k] { inputs[k].produce(&fifos[k]->write_end, &refused[k]); });
    for (std::thread& t : workers) t.join();
  } else {
    for (size_t k = 0; k < inputs.size(); ++k) inputs[k].produce(&fifos[k]->write_end, &refused[k]);
  }
  result.done = mpegOutMuxDone(m, 0);
  mpegOutMuxFree(m);
  if (file) {
    close_bufstream(&file, 0);
    out.bytes = zandu_test::read_file(out_file);
  }
  for (fifo_bufstream* f : fifos) close_bufstream_fifo(f);
  for (int r : refused) result.refused += r;
  result.bytes = out.bytes;
  result.errors = svc().errors;
  return result;
}

// A pushed input replaying a recording.
inline pushed_input replayed(uint32_t kind, const recording& r, replay_style style, uint32_t end_id = 0) {
  return pushed_input{kind, [&r, style, end_id](bufstream* we, int* refused) { replay(r, we, style, end_id, refused); }};
}

}  // namespace mux_test
