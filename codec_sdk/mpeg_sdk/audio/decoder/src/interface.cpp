// Exported interface: creation and release of the decoder stream, its command handler and
// the plain functions that wrap the commands.
#include <cstdlib>
#include <cstring>
#include <new>

#include "decoder.h"
#include "synthesis.h"
#include "win32/types.h"

namespace mpgadec {

namespace {

// Creates the decoder and controls it through the function slots of its bufstream. Opening leaves
// it searching for a header with feed_plain as the data slot; init_audio_decoder repeats that
// search on the given data and starts decoding once a header is found. Each get_audio_samples call
// then attaches an output buffer, which also switches the data slot to feed_pes. The usual order
// is open, init, sample calls, free.
void* runtime_malloc(size_t n) { return std::malloc(n); }
void runtime_free(void* p) { std::free(p); }

void done_slot(bufstream*, int32_t) {}

void free_slot(bufstream* bs) {
  Decoder* d = decoder_of(bs);
  if (!d) return;
  // The release function is stored inside the object, so it is copied out before the destructor
  // runs.
  free_fn release = d->release;
  d->~Decoder();
  release(d);
}

// Returns -1 without a decoder; unknown commands are accepted and return 0.
int32_t command(bufstream* bs, uint32_t, uint32_t id, void* ptr, uint32_t size) {
  Decoder* d = decoder_of(bs);
  if (!d) return -1;
  switch (id) {
    case MPGADEC_CMD_RESET:
      reset(*d);
      return 0;
    case MPGADEC_CMD_SET_REQUEST:
      // The record is kept by pointer, so it must outlive the data calls that fill it. Its size is
      // in bytes and the capacity in 16-bit samples: 4608 bytes allow 2304.
      if (size == sizeof(audio_sample_request)) {
        d->request = static_cast<audio_sample_request*>(ptr);
        d->out = d->request ? d->request->buffer : nullptr;
        d->out_capacity = d->out ? d->request->bytes / 2 : 0;
      }
      d->bs.copy_bytes = feed_pes;
      d->step = Step::frames;
      return 0;
    case MPGADEC_CMD_GET_STATE:
      return d->st.state;
    case MPGADEC_CMD_GET_HEADER:
      // Hands out the live record inside the decoder; later headers overwrite it.
      if (ptr && size == sizeof(mpegin_audio_header*)) *static_cast<mpegin_audio_header**>(ptr) = &d->st.header;
      return 0;
    case MPGADEC_CMD_TAKE_STATE: {
      // Reading clears the flags, unlike MPGADEC_CMD_GET_STATE.
      const int32_t s = d->st.state;
      d->st.state = 0;
      return s;
    }
    case MPGADEC_CMD_START:
      start_decoding(*d);
      return 0;
    case MPGADEC_CMD_HEADER_SEARCH:
      start_header_search(*d);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

// Drops held samples, filter history, PES progress and pending input, but keeps the header, the
// current step, the data slot and the output request.
void reset(Decoder& d) {
  d.overflow_read = d.overflow_count = 0;
  std::memset(d.ring, 0, sizeof(d.ring));
  d.pes_packet_length = d.pes_header_data_length = d.pes_header_bytes = d.pes_skip = d.pes_seen = 0;
  d.ring_pos = 64;
  d.st.ring_position = 64;
  d.need = 8;
  d.pending = 0;
}

void start_header_search(Decoder& d) {
  reset(d);
  d.bs.copy_bytes = feed_plain;
  d.step = Step::header_search;
  d.st.state = 0;
  // Until start_decoding sets this again, step_frames discards its input.
  d.st.decodable = 0;
}

// Relies on the header found by the search. The output channel count is fixed here, and
// decode_frame later adapts mono or stereo frames to it.
void start_decoding(Decoder& d) {
  d.need = 8;
  d.step = Step::frames;
  mpegin_audio_header& h = d.st.header;
  h.bits_per_sample = 16;
  d.st.output_channels = h.channels == 1 ? 1 : 2;
  h.bytes_per_period = 2 * d.st.output_channels;
  // A Layer III header is accepted by the search, but its data is then consumed without output.
  d.st.decodable = (h.layer == 1 || h.layer == 2) ? 1 : 0;
  // The bytes the header search went through are discarded: decoding starts from the
  // caller's data again.
  reset(d);
}

}  // namespace mpgadec

using namespace mpgadec;

ZANDU_EXPORT bufstream* open_MPEGin_Audio_stream_ex(resource_lookup lookup, int32_t, int32_t) {
  malloc_fn alloc = runtime_malloc;
  free_fn release = runtime_free;
  if (lookup) {
    void* m = lookup("malloc");
    void* f = lookup("free");
    // Both functions are needed: memory from one allocator must not go to the other's release.
    if (m && f) {
      alloc = reinterpret_cast<malloc_fn>(m);
      release = reinterpret_cast<free_fn>(f);
    }
  }
  init_tables();
  void* mem = alloc(sizeof(Decoder));
  if (!mem) return nullptr;
  Decoder* d = new (mem) Decoder();
  d->alloc = alloc;
  d->release = release;
  d->bs.auxinfo = command;
  d->bs.done = done_slot;
  d->bs.free = free_slot;
  d->bs.state = d;
  // Also installs the data slot, which is not set above.
  start_header_search(*d);
  return &d->bs;
}

ZANDU_EXPORT bufstream* open_MPEGin_Audio_stream(void) { return open_MPEGin_Audio_stream_ex(nullptr, 0, 0); }

ZANDU_EXPORT bufstream* new_audio_decoder(void) { return open_MPEGin_Audio_stream_ex(nullptr, 0, 0); }

// Returns 0 once a header was found and decoding started, 1 otherwise.
ZANDU_EXPORT int32_t init_audio_decoder(bufstream* decoder, uint8_t* data, uint32_t count) {
  if (!decoder || !decoder->auxinfo || !decoder->copy_bytes) return 1;
  // Clears the state flags, so a ready flag seen below comes from this data.
  decoder->auxinfo(decoder, 0, MPGADEC_CMD_HEADER_SEARCH, nullptr, 0);
  if (data && count) decoder->copy_bytes(decoder, data, count);
  if ((decoder->auxinfo(decoder, 0, MPGADEC_CMD_GET_STATE, nullptr, 0) & MPGADEC_STATE_READY) == 0) return 1;
  decoder->auxinfo(decoder, 0, MPGADEC_CMD_START, nullptr, 0);
  return 0;
}

ZANDU_EXPORT mpegin_audio_header* get_audio_header(bufstream* decoder) {
  Decoder* d = decoder_of(decoder);
  return d ? &d->st.header : nullptr;
}

// count holds the buffer size in bytes on entry and the bytes written on return. The result is the
// number of input bytes consumed; the caller must offer the rest again. Null data flushes the
// pending input and consumes nothing.
ZANDU_EXPORT uint32_t get_audio_samples(bufstream* decoder, int16_t* buffer, uint32_t* count, uint8_t* data,
                                        uint32_t size) {
  Decoder* d = decoder_of(decoder);
  if (!d) {
    if (count) *count = 0;
    return 0;
  }
  audio_sample_request request{buffer, count ? *count : 0};
  decoder->auxinfo(decoder, 0, MPGADEC_CMD_SET_REQUEST, &request, sizeof(request));
  const uint32_t n = decoder->copy_bytes(decoder, data, size);
  // feed_pes has by now replaced the capacity in the record with the bytes delivered.
  if (count) *count = request.bytes;
  // The record lived on this call's stack: forget it.
  d->request = nullptr;
  d->out = nullptr;
  d->out_capacity = 0;
  return n;
}

ZANDU_EXPORT int32_t get_audio_state(bufstream* decoder) {
  Decoder* d = decoder_of(decoder);
  return d ? d->st.state : 0;
}

ZANDU_EXPORT int32_t reset_audio_decoder(bufstream* decoder) {
  if (!decoder || !decoder->auxinfo) return 0;
  return decoder->auxinfo(decoder, 0, MPGADEC_CMD_RESET, nullptr, 0);
}

ZANDU_EXPORT int32_t free_audio_decoder(bufstream* decoder) {
  if (decoder && decoder->free) decoder->free(decoder);
  return 0;
}
