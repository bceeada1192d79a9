// Stream mode: producers push data into their streams and announce it; the announcement
// handler feeds the muxer under its section, splitting planar multi-channel AES3 into one
// stream per channel; mxfMuxDone drains what is left.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "instance.h"

namespace mxfmux {

namespace {

using QRT_MUXER::mux_sample;

constexpr uint32_t kFifoBytes = 1048576, kFifoChunk = 65537;

// Hands `n` bytes of a stream to the muxer as one sample: 1 when handed over, 0 when they have
// not all arrived yet, -1 after a failure.
int hand_over(mxf_mux_instance* m, bufstream* bs, uint32_t* stream_id, uint64_t* pending, uint32_t n) {
  uint8_t* p = bs->request(bs, n);
  if (!p) return 0;
  mux_sample s{p, n, nullptr, 0};
  const int r = m->muxer->add_sample(stream_id, &s);
  if (r < 0) {
    m->err_printf("M415:add_sample failed, code %d", r);
    m->abort = 1;
    return -1;
  }
  bs->confirm(bs, n);
  *pending -= n;
  return 1;
}

// Hands whole 65,536-byte samples of a stream to the muxer; false after a failure. *handed is
// set when a sample went.
bool feed_pieces(mxf_mux_instance* m, bufstream* bs, uint32_t* stream_id, uint64_t* pending, bool* handed) {
  while (*pending >= kSampleBytes && !m->abort) {
    const int r = hand_over(m, bs, stream_id, pending, kSampleBytes);
    if (r <= 0) return r == 0;
    *handed = true;
  }
  return !m->abort;
}

// One stream of the job: its first sample (what it holds, up to 65,536 bytes) only once every
// stream before it had its first, then whole samples, out of the `pending` announced bytes.
// `in_order` says that every stream before this one had its first sample (or holds nothing to
// give yet). The bytes handed over, or -1 after a failure.
int64_t feed_stream(mxf_mux_instance* m, bufstream* bs, uint32_t* stream_id, uint64_t pending, int* given,
                    bool* in_order, bool* handed) {
  const uint64_t held = pending;
  if (!*given) {
    if (pending == 0) return 0;
    const uint32_t n = pending < kSampleBytes ? uint32_t(pending) : kSampleBytes;
    const int r = *in_order ? hand_over(m, bs, stream_id, &pending, n) : 0;
    if (r < 0) return -1;
    if (r == 0) {
      *in_order = false;
      return 0;
    }
    *given = 1;
    *handed = true;
  }
  if (!feed_pieces(m, bs, stream_id, &pending, handed)) return -1;
  return int64_t(held - pending);
}

// Starts the instance once every input has announced: 1 when started.
bool start(mxf_mux_instance* m) {
  if (m->started) return true;
  for (int i = 0; i < m->input_count; ++i)
    if (!m->inputs[i]->announced) return false;
  if (register_streams(m)) return false;
  m->started = 1;
  return true;
}

void write_outputs(mxf_mux_instance* m) {
  if (m->abort) return;
  QRT_MUXER::muxer_statistic stat;
  const int r = m->muxer->get_statistic(&stat);
  if (r) m->err_printf("M416:get_statistic failed, code %d", r);
  drain_outputs(m);
}

// Hands the muxer what every input's announcements made available, in the order the inputs
// were added (a split input's channels in channel order), whichever producer announced: the
// muxer sets the streams up in that order, as in file mode, so the output does not depend on
// how the producers' threads run, and a producer waiting for room in its fifo gets it from the
// others' announcements too. The outputs are written when a sample went (most announcements of
// sound hand over nothing). The caller holds the muxer's section. Nonzero after a failure.
int32_t feed_inputs(mxf_mux_instance* m) {
  if (!start(m)) return m->abort;
  bool in_order = true, ok = true, handed = false;
  for (int i = 0; i < m->input_count && ok; ++i) {
    input* in = m->inputs[i];
    if (!in->fifo_count) {
      const int64_t fed = feed_stream(m, in->stream, &in->stream_id, in->pending.load(std::memory_order_acquire),
                                      &in->given, &in_order, &handed);
      if (fed > 0) in->pending.fetch_sub(uint64_t(fed), std::memory_order_relaxed);
      ok = fed >= 0;
      continue;
    }
    for (int c = 0; c < in->fifo_count && ok; ++c) {
      channel& ch = in->channels[c];
      const int64_t fed = feed_stream(m, ch.read_end, &ch.stream_id, ch.pending, &ch.given, &in_order, &handed);
      if (fed > 0) ch.pending -= uint64_t(fed);
      ok = fed >= 0;
    }
  }
  if (ok && handed) write_outputs(m);
  return m->abort;
}

// Feeds the inputs after a plain announcement unless another producer is feeding: that one
// feeds again once it is through, so the muxer's work stays on the thread doing it and no
// producer waits for the section. Nonzero after a failure.
int32_t feed_or_leave(mxf_mux_instance* m) {
  std::recursive_mutex& section = m->muxer->section();
  m->feed_again.store(1);
  while (m->feed_again.load()) {
    if (!section.try_lock()) break;
    m->feed_again.store(0);
    feed_inputs(m);
    section.unlock();
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
  return m->abort;
}

int32_t fail(mxf_mux_instance* m) {
  m->abort = 1;
  return -1;
}

// The 8-byte header: kept; a planar header of two or more channels opens one fifo per channel,
// each given a mono copy of the header.
int32_t take_header(mxf_mux_instance* m, input* in) {
  uint8_t* p = in->stream->request(in->stream, 8);
  if (!p) return fail(m);
  std::memcpy(in->aes3_header, p, 8);
  if (std::memcmp(p, "AES3", 4) != 0 || (p[4] != 11 && p[4] != 12)) {
    m->err_printf("M414:Invalid AES3 stream header");
    return fail(m);
  }
  const int channels = (p[5] & 7) + 1;
  if (p[4] != 12 || channels < 2 || in->fifo_count) {
    if (in->fifo_count) {  // a repeated header of a split input: each channel already has one
      in->stream->confirm(in->stream, 8);
      return 0;
    }
    in->pending += 8;
    return 0;
  }
  uint8_t mono[8];
  std::memcpy(mono, p, 8);
  mono[5] = uint8_t(mono[5] & ~7u);  // one channel per stream
  for (int c = 0; c < channels; ++c) {
    channel& ch = in->channels[c];
    ch.fifo = open_bufstream_fifo(kFifoBytes, kFifoChunk);
    if (!ch.fifo) return fail(m);
    ch.write_end = &ch.fifo->write_end;
    ch.read_end = &ch.fifo->read_end;
    ++in->fifo_count;
    if (c == 0) {
      ch.stream_id = in->stream_id;
    } else {
      if (m->started) return fail(m);  // the streams were registered without it
      ch.stream_id = 10000 + m->ids_issued++;
    }
    if (ch.write_end->copy_bytes(ch.write_end, mono, 8) != 8) return fail(m);
    ch.pending += 8;
  }
  in->channel_count = channels;
  in->stream->confirm(in->stream, 8);
  return 0;
}

}  // namespace

int32_t stream_input_auxinfo(bufstream* bs, uint32_t, uint32_t id, void* ptr, uint32_t) {
  input* in = static_cast<input*>(bs->aux_context);
  if (!in) return -1;
  mxf_mux_instance* m = in->owner;
  if (m->abort) return -1;
  if (id != kAnnounceVideo && id != kAnnounceAudio) return 0;
  if (!ptr) return fail(m);
  uint32_t count;
  std::memcpy(&count, ptr, 4);
  if (id == kAnnounceVideo || (count != 8 && !in->fifo_count)) {
    in->announced = 1;
    in->pending.fetch_add(count, std::memory_order_release);
    return feed_or_leave(m) ? -1 : 0;
  }
  // A stream header or the split of planar sound reads the producer's stream, which another
  // producer's feeding may be reading: under the section.
  std::lock_guard<std::recursive_mutex> lock(m->muxer->section());
  if (id == kAnnounceAudio && count == 8) {
    const int32_t r = take_header(m, in);
    in->announced = 1;
    if (r < 0) return r;
    return feed_inputs(m) ? -1 : 0;
  }
  // Planar sound of a split input: each channel's share goes into its fifo.
  in->announced = 1;
  const uint32_t per = count / uint32_t(in->fifo_count);
  for (int c = 0; c < in->fifo_count && per; ++c) {
    channel& ch = in->channels[c];
    uint8_t* p = in->stream->request(in->stream, per);
    if (!p) return fail(m);
    if (ch.write_end->copy_bytes(ch.write_end, p, per) != per) return fail(m);
    ch.pending += per;
    in->stream->confirm(in->stream, per);
  }
  return feed_inputs(m) ? -1 : 0;
}

void drain_stream_inputs(mxf_mux_instance* m) {
  std::lock_guard<std::recursive_mutex> lock(m->muxer->section());
  if (m->abort) {  // a failed announcement: nothing more reaches the muxer
    m->write_failed = 1;
    return;
  }
  if (!m->started) {
    for (int i = 0; i < m->input_count; ++i)
      if (!m->inputs[i]->announced) {
        m->err_printf("M422:Not every input stream delivered data; the output was not finished");
        m->write_failed = 1;
        return;
      }
    if (register_streams(m)) {
      m->write_failed = 1;
      return;
    }
    m->started = 1;
  }
  // The rest in pieces of at most 65,536 bytes, then the end of every stream.
  auto rest = [&](bufstream* bs, uint32_t* id, uint64_t pending) {
    while (pending && !m->abort) {
      const uint32_t n = pending < kSampleBytes ? uint32_t(pending) : kSampleBytes;
      uint8_t* p = bs->request(bs, n);
      if (!p) break;
      mux_sample s{p, n, nullptr, 0};
      const int r = m->muxer->add_sample(id, &s);
      if (r < 0) {
        m->err_printf("M415:add_sample failed, code %d", r);
        m->abort = 1;
        m->write_failed = 1;
        break;
      }
      bs->confirm(bs, n);
      pending -= n;
    }
    const int r = m->muxer->end_of_stream(*id);
    if (r) {
      m->err_printf("M419:end_of_stream failed, code %d", r);
      m->write_failed = 1;
    }
  };
  for (int i = 0; i < m->input_count; ++i) {
    input* in = m->inputs[i];
    if (in->fifo_count) {
      for (int c = 0; c < in->fifo_count; ++c) {
        rest(in->channels[c].read_end, &in->channels[c].stream_id, in->channels[c].pending);
        in->channels[c].pending = 0;
      }
    } else {
      // Bytes written after the last announcement (a video encoder's sequence end code) are
      // the stream's too: they go with the pending ones.
      uint64_t held = in->pending;
      if (in->stream->bytes_available) held = std::max<uint64_t>(held, in->stream->bytes_available(in->stream));
      rest(in->stream, &in->stream_id, held);
      in->pending = 0;
    }
  }
  drain_outputs(m);
  if (m->muxer->get_state() != QRT_MUXER::kStateFinished) {
    m->err_printf("M422:Not every input stream delivered data; the output was not finished");
    m->write_failed = 1;
  }
}

}  // namespace mxfmux
