// Feeding: gathers the caller's bytes into contiguous views for the parse steps. A step
// works on the caller's data directly whenever nothing is pending; only the tail that a
// step cannot use yet (an incomplete frame, at most one frame plus a header) is copied into
// the input buffer and completed by the next calls.
#include <algorithm>
#include <cstring>

#include "decoder.h"

namespace mpgadec {

namespace {

StepResult run_step(Decoder& d, const uint8_t* p, uint32_t avail) {
  return d.step == Step::header_search ? step_header_search(d, p, avail) : step_frames(d, p, avail);
}

// Keeps `n` bytes as the pending input (they fit: a step asks for more only when less than
// one frame and a header is left).
uint32_t keep(Decoder& d, const uint8_t* p, uint32_t n, uint32_t need) {
  n = std::min(n, kInputBufferBytes);
  std::memmove(d.input, p, n);
  d.pending = n;
  d.need = need;
  return n;
}

// Nothing pending: the step runs on the caller's bytes.
uint32_t feed_direct(Decoder& d, const uint8_t* data, uint32_t n) {
  const StepResult r = run_step(d, data, n);
  if (r.need == 0) return r.consumed;  // the rest is offered again by the caller
  return r.consumed + keep(d, data + r.consumed, n - r.consumed, r.need);
}

uint32_t feed_bytes(Decoder& d, const uint8_t* data, uint32_t n) {
  // Samples left from the last frame are delivered first, whatever the input.
  if (d.step == Step::frames && d.overflow_count > 0) {
    drain_overflow(d);
    if (d.overflow_count > 0) return 0;
  }
  if (n == 0) return 0;
  if (d.pending == 0) return feed_direct(d, data, n);

  const uint32_t old = d.pending;
  if (old + n < d.need) {
    // Still short of what the step asked for: gather only.
    const uint32_t a = std::min(n, kInputBufferBytes - old);
    std::memcpy(d.input + old, data, a);
    d.pending += a;
    return a;
  }
  const uint32_t a = std::min({n, kAppendLimit, kInputBufferBytes - old});
  std::memcpy(d.input + old, data, a);
  const StepResult r = run_step(d, d.input, old + a);
  if (r.consumed < old) {
    if (r.need == 0) {
      // Progress inside the old bytes: they stay pending, the appended copies are dropped
      // and the caller offers them again.
      keep(d, d.input + r.consumed, old - r.consumed, d.need);
      return 0;
    }
    keep(d, d.input + r.consumed, old + a - r.consumed, r.need);
    return a;
  }
  // The step got past the old bytes: continue on the caller's data.
  d.pending = 0;
  const uint32_t taken = r.consumed - old;
  if (r.need == 0) return taken;
  if (a == n) return taken + keep(d, data + taken, n - taken, r.need);
  return taken + feed_direct(d, data + taken, n - taken);
}

// End of the data: the pending bytes followed by zeros, so that a last frame (or one cut
// short) completes. What does not fit the caller's buffer stays held for the next flush.
// Returns 0: a flush consumes none of the caller's bytes.
uint32_t flush(Decoder& d) {
  std::memset(d.input + d.pending, 0, kInputBufferBytes - d.pending);
  const StepResult r = run_step(d, d.input, kInputBufferBytes);
  if (r.need != 0 && d.overflow_count == 0) {
    d.pending = 0;
    return 0;
  }
  keep(d, d.input + r.consumed, kInputBufferBytes - r.consumed, 8);
  return 0;
}

void begin_output(Decoder& d) {
  d.out_count = 0;
  d.st.delivered = 0;
  d.st.state &= ~MPGADEC_STATE_READY;
}

void end_output(Decoder& d) {
  if (d.out_count > 0) d.st.state |= MPGADEC_STATE_READY;
  d.st.delivered = static_cast<int32_t>(d.out_count);
  if (d.request) d.request->bytes = d.out_count * 2;
}

}  // namespace

uint32_t feed_plain(bufstream* bs, uint8_t* data, uint32_t n) {
  Decoder* d = decoder_of(bs);
  if (!d) return 0;
  if (d->step == Step::frames) begin_output(*d);
  const uint32_t r = data ? feed_bytes(*d, data, n) : flush(*d);
  if (d->step == Step::frames) end_output(*d);
  return r;
}

uint32_t feed_pes(bufstream* bs, uint8_t* data, uint32_t n) {
  Decoder* d = decoder_of(bs);
  if (!d) return 0;
  begin_output(*d);
  uint32_t r;
  if (!data) {
    r = flush(*d);
  } else {
    uint32_t skipped = 0;
    if (d->pes_skip) {
      skipped = std::min(d->pes_skip, n);
      d->pes_skip -= skipped;
    }
    const uint8_t* p = data + skipped;
    const uint32_t left = n - skipped;
    // An MPEG audio PES header (stream id 0xC0..0xDF) at the start of the data is skipped.
    if (left > 8 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] >= 0xC0 && p[3] <= 0xDF) {
      d->pes_packet_length = (uint32_t{p[4]} << 8) | p[5];
      d->pes_header_data_length = p[8];
      d->pes_header_bytes = 9 + d->pes_header_data_length;
      d->pes_seen = 1;
      const uint32_t s = std::min(d->pes_header_bytes, left);
      d->pes_skip = d->pes_header_bytes - s;
      skipped += s;
    }
    r = skipped + feed_bytes(*d, data + skipped, n - skipped);
  }
  end_output(*d);
  return r;
}

}  // namespace mpgadec
