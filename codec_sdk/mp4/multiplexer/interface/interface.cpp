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
  m->err_printf("M435:Stream-mode inputs are not available in this build of the library");
  return 1;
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
  m->err_printf("M435:Stream-mode output is not available in this build of the library");
  return 1;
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
  // A file that mp4Mux did not complete (a failure, or inputs left unread) is reported.
  const bool incomplete = m->ran && !m->failed && !abort && m->facade->get_state() != mp4mux::kStateFinished;
  if (incomplete) m->err_printf("M431:The file was not finished");
  const bool failed = m->failed || incomplete;
  for (int32_t i = 0; i < m->input_count; ++i) {
    mp4mux_input* in = m->inputs[i];
    if (!in->caller_owned && in->stream) close_bufstream(&in->stream, abort);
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
    if (!in->caller_owned && in->stream) close_bufstream(&in->stream, 1);
    m->free_(in);
  }
  if (!m->caller_output && m->base_output) close_bufstream(&m->base_output, 1);
  if (!m->caller_output && m->output) close_bufstream(&m->output, 1);
  release_lock(m);
  delete m->facade;
  m->free_(m);
}

}  // extern "C"
