// The exported functions: settings, the instance, inputs and outputs, the file-mode loop and
// the delivery of output samples (appended, or as patches at a file position).
#include <cstdlib>
#include <cstring>
#include <new>

#include "instance.h"
#include "settings.h"

using mp4mux::CMP4Muxer;

namespace {

constexpr uint32_t kBlock = 65536;
constexpr uint32_t kFileBuffer = 262144;
void silent_progress(int, const char*, ...) {}
void silent_printer(const char*, ...) {}

int default_yield() { return 0; }

}  // namespace

namespace {

void print_done(mp4mux_instance* m) { m->err_printf("M436:The multiplexer is done: only mp4MuxFree may follow"); }

// Delivers the first queued output sample; 0, or negative when it could not be taken or written.
int32_t write_output_sample(mp4mux_instance* m) {
  mux_output_sample_info info{};
  int32_t c = m->facade->get_output_sample_info(&info);
  if (c) {
    m->err_printf("M420:get_output_sample_info failed, code %d", c);
    return c;
  }
  uint8_t* buffer = static_cast<uint8_t*>(m->malloc_(info.size ? info.size : 1));
  if (!buffer) {
    m->err_printf("M432:Unable to allocate %u bytes for an output buffer", info.size);
    return mp4mux::kNoMemory;
  }
  info.buffer = buffer;
  c = m->facade->get_output_sample(&info);
  if (c) {
    m->err_printf("M429:get_output_sample failed, code %d", c);
    m->free_(buffer);
    return c;
  }
  int32_t result = 0;
  bufstream* out = m->output;
  if (!out) {
    m->err_printf("M414:An output stream must be specified");
    result = mp4mux::kBadState;
  } else if (info.position) {
    mux_patch patch{info.position, buffer, info.size};
    if (!out->auxinfo || out->auxinfo(out, 0, BS_AUX_PATCH, &patch, sizeof patch) != 0) {
      m->err_printf("M430:The output refused %u bytes for file position %llu", info.size,
                    static_cast<unsigned long long>(info.position));
      result = mp4mux::kBadState;
    }
  } else if (info.size && (!out->copy_bytes || out->copy_bytes(out, buffer, info.size) != info.size)) {
    m->err_printf("M430:Unable to write %u bytes to the output", info.size);
    result = mp4mux::kBadState;
  }
  m->free_(buffer);
  return result;
}

// One step of one file-mode input.
int32_t feed_input(mp4mux_instance* m, mp4mux_input* in) {
  bufstream* s = in->stream;
  uint8_t* p = s->request ? s->request(s, kBlock) : nullptr;
  if (m->facade->get_state() == mp4mux::kStateOutputPending) {
    // More bytes are held than the engine's limit: push the completed chunks out first. When
    // none is complete and nothing came out, the block is taken after all, or the file would
    // never progress.
    const int32_t c = m->facade->add_sample(&in->stream_id, nullptr);
    if (c < 0 || m->facade->get_state() != mp4mux::kStateOutputPending || m->facade->output_ready() == mp4mux::kOutputReady)
      return c;
  }
  if (p) {
    mux_sample sample{p, kBlock, nullptr, 0};
    const int32_t c = m->facade->add_sample(&in->stream_id, &sample);
    if (c >= 0) {
      s->confirm(s, kBlock);
      return 0;
    }
    m->err_printf("M418:add_sample failed, code %d", c);
    return c;
  }
  // Fewer than 65,536 bytes remain: the largest block the stream still gives, then the end.
  uint32_t n = 0;
  if (s->request) {
    const uint32_t avail = s->bytes_available ? s->bytes_available(s) : 0;
    if (avail && avail < kBlock && (p = s->request(s, avail))) {
      n = avail;
    } else {
      for (n = kBlock - 1; n >= 1; --n)
        if ((p = s->request(s, n))) break;
    }
  }
  if (p && n) {
    mux_sample sample{p, n, nullptr, 0};
    const int32_t c = m->facade->add_sample(&in->stream_id, &sample);
    if (c >= 0) {
      s->confirm(s, n);
    } else {
      m->err_printf("M418:add_sample failed, code %d", c);
      // The tail that failed fails the input: the file would lack those samples.
      in->ended = 1;
      return c;
    }
  }
  in->ended = 1;
  const int32_t c = m->facade->end_of_stream(in->stream_id);
  if (c) m->err_printf("M419:end_of_stream failed, code %d", c);
  return c;
}

void release_lock(mp4mux_instance* m) {
  if (!m->lock) return;
  mp4mux::cs_delete(m->lock);
  delete m->lock;
  m->lock = nullptr;
}

int32_t add_input(mp4mux_instance* m, const char* file_name, bufstream* stream, uint32_t file_mode) {
  if (m->input_count >= kMaxInputs) {
    m->err_printf("M423:Maximum streams have been added");
    return 1;
  }
  auto* in = static_cast<mp4mux_input*>(m->malloc_(sizeof(mp4mux_input)));
  if (!in) {
    m->err_printf("M424:Unable to allocate %d bytes for video stream", int(sizeof(mp4mux_input)));
    return 1;
  }
  std::memset(in, 0, sizeof *in);
  in->instance = m;
  if (file_name) {
    in->stream = open_bufstream_read_file(file_name, kFileBuffer, nullptr);
    if (!in->stream) {
      m->free_(in);
      m->err_printf("M425:Unable to open input file");
      return 1;
    }
  } else {
    in->stream = stream;
    in->caller_owned = file_mode;
  }
  m->inputs[m->input_count++] = in;
  return 0;
}

// ---- stream mode ------------------------------------------------------------------------

// The size of the pieces taken from a pushed input: at most 65,536 bytes and at most what the
// stream hands out in one request.
uint32_t piece_size(bufstream* s) {
  const uint32_t chunk = s->chunk_size ? s->chunk_size(s) : 0;
  return chunk && chunk < kBlock ? chunk : kBlock;
}

void announce(mp4mux_instance* m) {
  if (m->announced) return;
  m->facade->set_input_streams_count(uint32_t(m->input_count));
  m->announced = 1;
  m->ran = 1;
}

// Writes every ready output sample; a failure sets the failed flag.
void write_ready_output(mp4mux_instance* m) {
  while (!m->failed && m->facade->output_ready() == mp4mux::kOutputReady)
    if (write_output_sample(m) != 0) m->failed = 1;
}

// After samples went in: the statistic (a failure is only printed), then the ready output.
void after_samples(mp4mux_instance* m) {
  if (m->failed) return;
  mux_statistic statistic;
  const int32_t c = m->facade->get_statistic(&statistic);
  if (c) m->err_printf("M416:get_statistic failed, code %d", c);
  write_ready_output(m);
}

// Feeds one piece of n bytes of a pushed input; false when the stream cannot hand them out
// (they stay pending) or the engine failed.
bool feed_piece(mp4mux_instance* m, mp4mux_input* in, uint32_t n) {
  bufstream* s = in->stream;
  uint8_t* p = s->request ? s->request(s, n) : nullptr;
  if (!p) return false;
  mux_sample sample{p, n, nullptr, 0};
  const int32_t c = m->facade->add_sample(&in->stream_id, &sample);
  if (c < 0) {
    m->err_printf("M415:add_sample failed, code %d", c);
    m->failed = 1;
    return false;
  }
  s->confirm(s, n);
  in->pending -= n;
  return true;
}

// Pushed inputs are fed in the order file mode reads them: one piece of each input in turn,
// so the file does not depend on how the producers' writes are cut or timed. The input whose
// turn it is waits for a whole piece; only when another input holds more than
// kPendingHighWater bytes (its producer may be stopped by a full stream) is that one fed
// meanwhile. `drain` (Done: the producers have ended) feeds every tail and ends each input.
constexpr uint64_t kPendingHighWater = 4u << 20;

// The producers have ended and the announced bytes are not there.
void missing_bytes(mp4mux_instance* m, mp4mux_input* in) {
  if (m->failed) return;
  m->err_printf("M437:%llu announced bytes of an input cannot be read", static_cast<unsigned long long>(in->pending));
  m->failed = 1;
}

mp4mux_input* next_turn(mp4mux_instance* m) {
  for (int32_t k = 0; k < m->input_count; ++k) {
    mp4mux_input* in = m->inputs[(m->cursor + uint32_t(k)) % uint32_t(m->input_count)];
    if (!in->ended) {
      m->cursor = (m->cursor + uint32_t(k)) % uint32_t(m->input_count);
      return in;
    }
  }
  return nullptr;
}

void advance_turn(mp4mux_instance* m) { m->cursor = (m->cursor + 1) % uint32_t(m->input_count); }

void feed_turns(mp4mux_instance* m, bool drain) {
  while (!m->failed) {
    mp4mux_input* in = next_turn(m);
    if (!in) return;
    if (m->facade->get_state() == mp4mux::kStateOutputPending) {
      // More bytes are held than the engine's limit: completed chunks go out first.
      const int32_t c = m->facade->add_sample(&in->stream_id, nullptr);
      if (c < 0) {
        m->failed = 1;
        return;
      }
      write_ready_output(m);
      if (m->failed) return;
    }
    if (drain && in->stream->bytes_available) {
      // The producers have ended: bytes written without a count (an encoder's end code)
      // belong to the stream as well.
      const uint32_t held = in->stream->bytes_available(in->stream);
      if (held > in->pending) in->pending = held;
    }
    const uint32_t piece = piece_size(in->stream);
    if (in->pending >= piece) {
      if (!feed_piece(m, in, piece)) {
        if (drain) missing_bytes(m, in);
        return;
      }
      advance_turn(m);
      continue;
    }
    if (!drain) {
      // Waiting for this input; an input far ahead is fed meanwhile.
      for (int32_t k = 0; k < m->input_count; ++k) {
        mp4mux_input* other = m->inputs[k];
        if (other != in && !other->ended && other->pending >= kPendingHighWater) {
          if (!feed_piece(m, other, piece_size(other->stream))) return;
          k = -1;
        }
      }
      return;
    }
    if (in->pending && !feed_piece(m, in, uint32_t(in->pending))) {
      missing_bytes(m, in);
      return;
    }
    in->ended = 1;
    const int32_t c = m->facade->end_of_stream(in->stream_id);
    if (c) {
      m->err_printf("M419:end_of_stream failed, code %d", c);
      m->failed = 1;
      return;
    }
    advance_turn(m);
    write_ready_output(m);
  }
}

int32_t aux_add_sample(mp4mux_instance* m, mp4mux_input* in, const mux_sample* sample) {
  if (!sample) {
    m->err_printf("M415:add_sample failed, code %d", 0);
    m->failed = 1;
    return 1;
  }
  announce(m);
  const int32_t c = m->facade->add_sample(&in->stream_id, sample);
  if (c < 0) {
    m->err_printf("M415:add_sample failed, code %d", c);
    m->failed = 1;
  }
  after_samples(m);
  return int32_t(m->failed);
}

int32_t aux_set_settings(mp4mux_instance* m, const mp4_m_settings* set) {
  if (!set) {
    m->err_printf("M428:Bad parameter argument");
    return 1;
  }
  // Checked without a printer, so silently.
  if (mp4mux_check_settings(set, silent_printer)) return 1;
  m->settings_head[1] = set->stream_compatibility;
  m->settings_head[2] = set->interleave_length;
  m->settings_head[12] = set->kept_word;
  // The parser option stays as mp4MuxNew set it.
  mp4mux_derive_engine_settings(set, &m->engine_settings, true);
  const int32_t c = m->facade->set_settings(&m->engine_settings);
  if (c) m->err_printf("M403:set_settings failed, code %d", c);
  return c;
}

int32_t aux_drop_stream(mp4mux_instance* m) {
  mux_statistic statistic;
  std::memset(&statistic, 0, sizeof statistic);
  if (m->facade->get_statistic(&statistic)) {
    m->err_printf("M403:get_statistic failed, code %d", 1);
    return 1;
  }
  const uint32_t count = statistic.streams ? statistic.streams - 1u : 0u;
  if (m->facade->set_input_streams_count(count)) {
    m->err_printf("M403:set_input_streams_count failed, code %d", 1);
    return 1;
  }
  return 0;
}

int32_t aux_set_output(mp4mux_instance* m, const mp4mux_output_request* request) {
  if (!request || !request->layered) {
    m->err_printf("M428:Bad parameter argument");
    return -30;
  }
  if (!request->output) {
    m->err_printf("M414:An output stream must be specified");
    return 1;
  }
  if (m->output) {
    m->err_printf("M408:Unable to attach mp4 bufstream");
    return 1;
  }
  // The layer writes the patches into the file the output names; an output without a name
  // would lose the media-data size and the movie box.
  bufstream* layer = open_bseek_file_buf(request->output, m->err_printf);
  if (!layer) {
    m->err_printf("M408:Unable to attach mp4 bufstream");
    return 1;
  }
  m->stream_mode = 1;
  m->base_output = request->output;
  m->output = layer;
  m->caller_output = 1;  // the caller closes both
  *request->layered = layer;
  announce(m);
  return 0;
}

// The handler installed in every pushed input's auxinfo slot.
int32_t stream_auxinfo(bufstream* bs, uint32_t, uint32_t id, void* ptr, uint32_t) {
  auto* in = static_cast<mp4mux_input*>(bs ? bs->aux_context : nullptr);
  if (!in || !in->instance) return -1;
  mp4mux_instance* m = in->instance;
  // The instance lock serialises the producers' threads (and the host's controls with them).
  mp4mux::ScopedSection lock(m->lock);
  if (m->failed || m->done) return -1;
  int32_t r = 0;
  switch (id) {
    case MP4MUX_AUX_VIDEO_BYTES:
    case MP4MUX_AUX_AUDIO_BYTES: {
      uint32_t bytes = 0;
      if (ptr) std::memcpy(&bytes, ptr, sizeof bytes);
      in->pending += bytes;
      announce(m);
      feed_turns(m, false);
      after_samples(m);
      return m->failed ? -1 : 0;
    }
    case MP4MUX_AUX_VIDEO_INFO: {
      uint32_t w[6] = {};
      if (ptr) std::memcpy(w, ptr, sizeof w);
      if (ptr) m->facade->set_video_info(w[0], w[1], w[2], w[3], w[4], w[5]);
      return 0;
    }
    case MP4MUX_AUX_ADD_SAMPLE:
      r = aux_add_sample(m, in, static_cast<const mux_sample*>(ptr));
      break;
    case MP4MUX_AUX_ADD_STREAM: {
      auto* info = static_cast<mux_stream_info*>(ptr);
      m->stream_registered = 1;
      r = m->facade->add_stream(info);
      if (r == 0) {
        in->stream_id = info->stream_id;
      } else {
        m->err_printf("M438:add_stream failed, code %d", r);
        m->failed = 1;
      }
      break;
    }
    case MP4MUX_AUX_SET_SETTINGS:
      r = aux_set_settings(m, static_cast<const mp4_m_settings*>(ptr));
      break;
    case MP4MUX_AUX_RESET:
      r = m->facade->reset();
      break;
    case MP4MUX_AUX_DROP_STREAM:
      r = aux_drop_stream(m);
      break;
    case MP4MUX_AUX_SET_OUTPUT:
      r = aux_set_output(m, static_cast<const mp4mux_output_request*>(ptr));
      break;
    case MP4MUX_AUX_WRITE_HEADER:
      r = m->facade->write_header();
      write_ready_output(m);
      break;
    default:
      return 0;
  }
  if (m->failed) return -1;
  return r ? -1 : 0;
}

// The drain of Done in stream mode: every pending byte, the end of every input, the output.
void drain_streams(mp4mux_instance* m) {
  announce(m);
  feed_turns(m, true);
  write_ready_output(m);
}

// Gives a pushed input's stream its own handler and context back.
void unhook(mp4mux_input* in) {
  if (!in->hooked || !in->stream) return;
  in->stream->auxinfo = in->saved_auxinfo;
  in->stream->aux_context = in->saved_context;
  in->hooked = 0;
}

bool usable(mp4mux_instance* m) {
  if (!m) return false;
  if (m->done) {
    print_done(m);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* mp4MuxDefaults(mp4_m_settings* set, int32_t preset) {
  return mp4mux_fill_preset(set, preset);
}

__attribute__((visibility("default"))) int32_t mp4MuxChkSettings(resource_lookup lookup, const mp4_m_settings* set,
                                                                 uint32_t, uint32_t) {
  return mp4mux_check_settings(set, mp4mux_lookup_printer(lookup, "err_printf"));
}

__attribute__((visibility("default"))) mp4mux_instance* mp4MuxNew(resource_lookup lookup, const mp4_m_settings* set) {
  if (!set) return nullptr;
  if (mp4MuxChkSettings(lookup, set, 0, 0)) return nullptr;
  void* fn = lookup ? lookup("malloc") : nullptr;
  const malloc_fn alloc = fn ? reinterpret_cast<malloc_fn>(fn) : std::malloc;
  fn = lookup ? lookup("free") : nullptr;
  const free_fn release = fn ? reinterpret_cast<free_fn>(fn) : std::free;
  auto* m = static_cast<mp4mux_instance*>(alloc(sizeof(mp4mux_instance)));
  if (!m) return nullptr;
  std::memset(m, 0, sizeof *m);
  m->malloc_ = alloc;
  m->free_ = release;
  m->err_printf = mp4mux_lookup_printer(lookup, "err_printf");
  fn = lookup ? lookup("prg_printf") : nullptr;
  m->prg_printf = fn ? reinterpret_cast<progress_fn>(fn) : silent_progress;
  m->wrn_printf = mp4mux_lookup_printer(lookup, "wrn_printf");
  m->inf_printf = mp4mux_lookup_printer(lookup, "inf_printf");
  fn = lookup ? lookup("yield") : nullptr;
  m->yield = fn ? reinterpret_cast<yield_fn>(fn) : default_yield;
  m->lock = new (std::nothrow) CRITICAL_SECTION;
  if (!m->lock) {
    m->err_printf("M402:Unable to create an mp4 muxer object");
    release(m);
    return nullptr;
  }
  mp4mux::cs_init(m->lock);
  m->settings_head[1] = set->stream_compatibility;
  m->settings_head[2] = set->interleave_length;
  m->settings_head[4] = set->parser_option;
  m->settings_head[12] = set->kept_word;
  mp4mux_derive_engine_settings(set, &m->engine_settings, false);
  m->facade = new (std::nothrow) CMP4Muxer;
  if (!m->facade) {
    m->err_printf("M402:Unable to create an mp4 muxer object");
    release_lock(m);
    release(m);
    return nullptr;
  }
  m->facade->SetErrorPrinter(m->err_printf);
  int32_t c = m->facade->set_settings(&m->engine_settings);
  if (c) {
    m->err_printf("M403:set_settings failed, code %d", c);
  } else if ((c = m->facade->init()) != 0) {
    m->err_printf("M404:init failed, code %d", c);
  }
  if (c) {
    delete m->facade;
    release_lock(m);
    release(m);
    return nullptr;
  }
  return m;
}

__attribute__((visibility("default"))) int32_t mp4MuxAddFile(mp4mux_instance* m, uint32_t, const char* file_name) {
  if (!usable(m)) return 1;
  if (!file_name || !*file_name) {
    m->err_printf("M405:Invalid input filename parameter");
    return 1;
  }
  return add_input(m, file_name, nullptr, 1);
}

__attribute__((visibility("default"))) int32_t mp4MuxAddFileBS(mp4mux_instance* m, uint32_t, bufstream* input) {
  if (!usable(m)) return 1;
  if (!input) {
    m->err_printf("M406:Invalid input bufstream parameter");
    return 1;
  }
  return add_input(m, nullptr, input, 1);
}

__attribute__((visibility("default"))) int32_t mp4MuxAddStream(mp4mux_instance* m, uint32_t, bufstream* input) {
  if (!usable(m)) return 1;
  if (!input) {
    m->err_printf("M413:Invalid input stream parameter");
    return 1;
  }
  if (add_input(m, nullptr, input, 0)) return 1;
  mp4mux_input* in = m->inputs[m->input_count - 1];
  in->saved_auxinfo = input->auxinfo;
  in->saved_context = input->aux_context;
  input->auxinfo = stream_auxinfo;
  input->aux_context = in;
  in->hooked = 1;
  return 0;
}

__attribute__((visibility("default"))) int32_t mp4MuxInitFile(mp4mux_instance* m, uint32_t, const char* file_name) {
  if (!usable(m)) return 1;
  if (!file_name || !*file_name) {
    m->err_printf("M407:An output filename must be specified");
    return 1;
  }
  if (m->output) {
    m->err_printf("M408:Unable to open output file");
    return 1;
  }
  m->base_output = open_bufstream_write_file(file_name, kFileBuffer, nullptr);
  if (!m->base_output) {
    m->err_printf("M408:Unable to open output file");
    return 1;
  }
  // The layer reports failed patch writes at Done through the caller's printer.
  m->output = open_bseek_file_buf(m->base_output, m->err_printf);
  if (!m->output) {
    close_bufstream(&m->base_output, 1);
    m->err_printf("M408:Unable to attach mp4 bufstream");
    return 1;
  }
  m->announced = 1;
  return 0;
}

__attribute__((visibility("default"))) int32_t mp4MuxInitFileBS(mp4mux_instance* m, uint32_t, bufstream* output) {
  if (!usable(m)) return 1;
  if (!output) {
    m->err_printf("M409:An output stream must be specified");
    return 2;
  }
  if (m->output) {
    m->err_printf("M408:Unable to attach mp4 bufstream");
    return 1;
  }
  m->output = output;
  m->caller_output = 1;
  m->announced = 1;
  return 0;
}

__attribute__((visibility("default"))) int32_t mp4MuxInitStream(mp4mux_instance* m, uint32_t, bufstream* output) {
  if (!usable(m)) return 1;
  if (!output) {
    m->err_printf("M414:An output stream must be specified");
    return 1;
  }
  if (m->output) {
    m->err_printf("M408:Unable to attach mp4 bufstream");
    return 1;
  }
  m->output = output;
  m->caller_output = 1;
  m->stream_mode = 1;
  return 0;
}

__attribute__((visibility("default"))) int32_t mp4Mux(mp4mux_instance* m) {
  if (!usable(m)) return 1;
  if (!m->input_count) {
    m->err_printf("M410:No input streams were specified");
    return 1;
  }
  if (!m->output) {
    m->err_printf("M407:An output filename must be specified");
    return 1;
  }
  m->ran = 1;
  m->facade->set_input_streams_count(uint32_t(m->input_count));
  mux_statistic statistic;
  uint32_t written = 0;
  for (;;) {
    bool progress = false;
    for (int32_t i = 0; i < m->input_count; ++i) {
      if (m->failed) return 1;
      mp4mux_input* in = m->inputs[i];
      if (!in->ended) {
        progress = true;
        if (feed_input(m, in) < 0) m->failed = 1;
      }
      if (m->yield()) m->failed = 1;
    }
    if (m->failed) return 1;
    const int32_t c = m->facade->get_statistic(&statistic);
    if (c < 0) {
      m->err_printf("M412:get_statistic failed, code %d", c);
      m->failed = 1;
      return 1;
    }
    int32_t r = m->facade->output_ready();
    while (!m->failed && r == mp4mux::kOutputReady) {
      progress = true;
      if (write_output_sample(m) < 0) m->failed = 1;
      ++written;
      m->prg_printf(0, "Multiplexing access unit %d", int(written));
      if (m->yield()) m->failed = 1;
      r = m->facade->output_ready();
    }
    const int32_t s = m->facade->get_state();
    if (m->failed) return 1;
    if (s == mp4mux::kStateFinished) return 0;
    // Every input has ended and nothing more comes out: the file can never be completed.
    if (!progress) {
      m->err_printf("M421:The inputs ended but the file could not be finished");
      m->failed = 1;
      return 1;
    }
  }
}

__attribute__((visibility("default"))) int32_t mp4MuxDone(mp4mux_instance* m, int32_t abort) {
  if (!usable(m)) return 1;
  if (m->stream_mode && m->input_count) {
    mp4mux::ScopedSection lock(m->lock);
    if (!m->failed) drain_streams(m);
  }
  // A file that was not completed (a failure, or inputs left unread) is reported.
  const bool incomplete = m->ran && !m->failed && !abort && m->facade->get_state() != mp4mux::kStateFinished;
  if (incomplete) m->err_printf("M431:The file was not finished");
  const bool failed = m->failed || incomplete;
  for (int32_t i = 0; i < m->input_count; ++i) {
    mp4mux_input* in = m->inputs[i];
    const bool pushed = in->hooked;
    unhook(in);
    if (!in->caller_owned && !pushed && in->stream) close_bufstream(&in->stream, abort);
    m->free_(in);
    m->inputs[i] = nullptr;
  }
  if (!m->caller_output && m->base_output) {
    // The writer closes the file first; the layer's done then writes the patches into it.
    close_bufstream(&m->base_output, abort);
    if (m->output && !m->stream_registered) close_bufstream(&m->output, abort);
  }
  release_lock(m);
  m->input_count = 0;
  m->output = m->base_output = nullptr;
  m->caller_output = m->announced = m->stream_mode = 0;
  m->yield = default_yield;
  m->failed = 0;
  m->done = 1;
  return failed ? 1 : 0;
}

__attribute__((visibility("default"))) void mp4MuxFree(mp4mux_instance* m) {
  if (!m) return;
  for (int32_t i = 0; i < m->input_count; ++i) {
    mp4mux_input* in = m->inputs[i];
    if (!in) continue;
    const bool pushed = in->hooked;
    unhook(in);
    if (!in->caller_owned && !pushed && in->stream) close_bufstream(&in->stream, 1);
    m->free_(in);
  }
  if (!m->caller_output && m->base_output) close_bufstream(&m->base_output, 1);
  if (!m->caller_output && m->output) close_bufstream(&m->output, 1);
  release_lock(m);
  delete m->facade;
  m->free_(m);
}

}  // extern "C"
