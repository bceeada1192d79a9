// The C interface: presets, checker, instance, inputs and outputs, the file-mode loop and the
// end of a job.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "instance.h"
#include "win32/types.h"

using namespace mxfmux;
using QRT_MUXER::mux_sample;
using QRT_MUXER::output_sample_record;

namespace {

// Implements the C interface on top of CMuxer. A job checks its settings, builds an instance,
// attaches inputs and outputs, and then mxfMux alternates between feeding one sample per input and
// writing out what the muxer has queued. Pushed inputs instead report through stream_input_auxinfo
// and are drained in mxfMuxDone. Trouble is kept in two instance fields, abort and write_failed,
// which decide the result of mxfMux. Instance and records come from the caller's allocator, so
// they are destroyed in place and released with the matching function.
void quiet(const char*, ...) {}
void quiet_progress(int32_t, const char*, ...) {}
// Zero means carry on; a nonzero result makes mxfMux abort.
int32_t no_yield() { return 0; }

template <class F>
F lookup_or(resource_lookup lookup, const char* name, F fallback) {
  // A missing lookup or an unknown name gives the fallback, so the instance's function pointers
  // can be called without null checks.
  void* p = lookup ? lookup(name) : nullptr;
  return p ? reinterpret_cast<F>(p) : fallback;
}

// Pairs outside the table fall back to profile 0. Profiles 1, 2 and 4 exist here, but
// register_streams turns them down.
int profile_index(int32_t format, int32_t type) {
  if (format == 0) return type == 32 ? 0 : type == 99 ? 1 : type == 28 ? 2 : 0;
  if (format == 3) return type == 100 ? 3 : type == 101 ? 4 : 0;
  return 0;
}

// Guards the fields after word 23, which may be read only for P2.
bool is_p2(const mxf_m_settings* s) { return s->format_type == 3 && (s->mplex_type == 100 || s->mplex_type == 101); }

template <class T>
T* new_record(mxf_mux_instance* m) {
  void* p = m->malloc_fn(sizeof(T));
  if (!p) return nullptr;
  std::memset(p, 0, sizeof(T));
  // Placement new, since the memory comes from malloc_fn; such a record must go through
  // free_record, never delete.
  return new (p) T();
}

template <class T>
void free_record(mxf_mux_instance* m, T* r) {
  if (!r) return;
  r->~T();
  m->free_fn(r);
}

enum class InputKind { ByName, CallerOwned, Pushed };
enum class OutputKind { ByName, CallerOwned, Pushed };

// Shared by the three input adders. The input joins the list and the counts grow only at the end,
// so a refused input leaves the instance as it was.
int32_t add_input(mxf_mux_instance* m, InputKind kind, const char* name, bufstream* bs) {
  if (!m) return 1;
  if (kind == InputKind::ByName && (!name || !*name)) {
    m->err_printf("M405:Invalid input filename parameter");
    return 1;
  }
  if (kind == InputKind::CallerOwned && !bs) {
    m->err_printf("M406:Invalid input bufstream parameter");
    return 1;
  }
  if (kind == InputKind::Pushed && !bs) {
    m->err_printf("M413:Invalid input stream parameter");
    return 1;
  }
  if (m->input_count >= kMaxStreams) {
    m->err_printf("M423:Maximum input streams have been added");
    return 1;
  }
  input* in = new_record<input>(m);
  if (!in) {
    m->err_printf("M424:Unable to allocate %d bytes for input stream", int(sizeof(input)));
    return 1;
  }
  in->owner = m;
  if (kind == InputKind::ByName) {
    in->stream = open_bufstream_read_file(name, kFileBuffer, m->err_printf);
    if (!in->stream) {
      free_record(m, in);
      m->err_printf("M425:Unable to open input file");
      return 1;
    }
  } else {
    in->stream = bs;
    in->caller_owned = kind == InputKind::CallerOwned;
  }
  if (kind == InputKind::Pushed) {
    in->pushed = 1;
    // Save first, then replace: afterwards the producer's announcements reach stream_input_auxinfo
    // with this record as context. The saved pair is what mxfMuxDone puts back.
    in->saved_auxinfo = bs->auxinfo;
    in->saved_context = bs->aux_context;
    bs->auxinfo = stream_input_auxinfo;
    bs->aux_context = in;
  }
  // Ids run from 10000 in the order of adding, and output_index_of relies on that.
  in->stream_id = 10000 + m->ids_issued;
  m->inputs[m->input_count++] = in;
  ++m->ids_issued;
  return 0;
}

int32_t add_output(mxf_mux_instance* m, OutputKind kind, const char* name, bufstream* bs) {
  if (!m) return 1;
  if (kind == OutputKind::ByName && (!name || !*name)) {
    m->err_printf("M405:Invalid output filename parameter");
    return 1;
  }
  if (kind == OutputKind::CallerOwned && !bs) {
    m->err_printf("M406:Invalid output bufstream parameter");
    return 1;
  }
  if (kind == OutputKind::Pushed) {
    if (!bs) {
      m->err_printf("M413:Invalid output stream parameter");
      return 1;
    }
    // One pushed output switches the whole instance to stream mode: mxfMuxDone then drains the
    // pushed inputs and leaves the input and output streams themselves open.
    m->stream_output = 1;
  }
  if (m->output_count >= kMaxStreams) {
    m->err_printf("M423:Maximum output streams have been added");
    return 1;
  }
  output* out = new_record<output>(m);
  if (!out) {
    m->err_printf("M424:Unable to allocate %d bytes for output stream", int(sizeof(output)));
    return 1;
  }
  out->owner = m;
  if (kind == OutputKind::ByName) {
    out->stream = open_bufstream_write_file(name, kFileBuffer, m->err_printf);
    if (!out->stream) {
      free_record(m, out);
      m->err_printf("M425:Unable to open output file");
      return 1;
    }
    // The seekable layer sits on the plain file stream and receives the patches, while appended
    // samples go to the file stream directly. If it cannot be opened, the file is closed again
    // before the record goes.
    out->seekable = open_bseek_file_buf(out->stream, m->err_printf);
    if (!out->seekable) {
      close_bufstream(&out->stream, 0);
      free_record(m, out);
      m->err_printf("M408:Unable to attach mxf bufstream");
      return 1;
    }
  } else {
    out->stream = bs;
    out->caller_owned = kind == OutputKind::CallerOwned;
  }
  m->outputs[m->output_count++] = out;
  return 0;
}

// One 65,536-byte sample of a file input, or its tail and the end of the stream.
int feed_file_input(mxf_mux_instance* m, input* in) {
  bufstream* bs = in->stream;
  uint32_t size = kSampleBytes;
  // A request does not use up the bytes; confirm does, and only after the muxer has accepted the
  // sample. The buffer therefore stays valid during add_sample.
  uint8_t* p = bs->request ? bs->request(bs, size) : nullptr;
  if (p) {
    mux_sample s{p, size, nullptr, 0};
    const int r = m->muxer->add_sample(&in->stream_id, &s);
    if (r) {
      m->err_printf("M418:add_sample failed, code %d", r);
      return r;
    }
    if (bs->confirm) bs->confirm(bs, size);
    return 0;
  }
  // The tail: a stream that tells its buffered bytes is asked for them (a file reader holds
  // the whole tail after the failed request), and asked again until nothing is left; any other
  // is tried at every size from 65,535 down.
  const bool counted = bs->bytes_available != nullptr;
  // For a 150000-byte in-memory input, two calls send 65536 bytes each, the third finds 18928 left
  // and sends them, and the fourth finds 0 and ends the stream.
  size = counted ? std::min<uint32_t>(kSampleBytes - 1, bs->bytes_available(bs)) : kSampleBytes - 1;
  p = size ? bs->request(bs, size) : nullptr;
  while (!p && size > 1) p = bs->request(bs, --size);
  if (p) {
    mux_sample s{p, size, nullptr, 0};
    const int r = m->muxer->add_sample(&in->stream_id, &s);
    if (r) {
      m->err_printf("M418:add_sample failed, code %d", r);
      in->finished = 1;
      return r;
    }
    if (bs->confirm) bs->confirm(bs, size);
    // A counted stream may have more to give, so its end is left to a later call that finds
    // nothing.
    if (counted) return 0;
  }
  // mxfMux skips finished inputs, so the muxer hears of this end once.
  in->finished = 1;
  const int r = m->muxer->end_of_stream(in->stream_id);
  if (r) m->err_printf("M419:end_of_stream failed, code %d", r);
  return r;
}

}  // namespace

namespace mxfmux {

// With P2, stream 10002 goes to output 2; in any other profile all streams share output 0.
uint32_t output_index_of(const mxf_mux_instance* m, uint32_t stream_id, int) {
  // P2: one output per stream, in the order the stream ids were issued.
  return m->settings.Profile == 3 ? stream_id - 10000 : 0;
}

int register_streams(mxf_mux_instance* m) {
  // Passed on at each call, even after registration, so the muxer's expected count follows the ids
  // issued so far.
  m->muxer->set_input_streams_count(m->ids_issued);
  if (m->registered) return 0;
  const int profile = m->settings.Profile;
  if (profile != 0 && profile != 3) {
    m->abort = 1;
    return 1;
  }
  // Each P2 stream id maps to its own output: three ids with two outputs would leave index 2 with
  // nowhere to go.
  if (profile == 3 && m->ids_issued > uint32_t(m->output_count)) {
    m->err_printf("M411:The P2 profile needs an output for every input stream (%d inputs, %d outputs)",
                  int(m->ids_issued), m->output_count);
    m->abort = 1;
    return 1;
  }
  for (int i = 0; i < m->input_count; ++i) {
    input* in = m->inputs[i];
    // An input split into fifos registers the stream id of each channel in place of its own.
    if (in->fifo_count) {
      for (int c = 0; c < in->fifo_count; ++c)
        m->muxer->add_input_stream(in->channels[c].stream_id, output_index_of(m, in->channels[c].stream_id, i + c));
    } else {
      m->muxer->add_input_stream(in->stream_id, output_index_of(m, in->stream_id, i));
    }
  }
  m->registered = 1;
  return 0;
}

void write_output_sample(mxf_mux_instance* m) {
  output_sample_record r{};
  // Peek for the size, allocate, then take: the sample leaves the queue only once there is a
  // buffer to hold it.
  int code = m->muxer->get_output_sample_info(&r);
  if (code) {
    m->err_printf("M420:get_output_sample_info failed, code %d", code);
    m->write_failed = 1;
    return;
  }
  // malloc may return null for zero bytes, which would look like a failed allocation, so at least
  // one byte is requested.
  uint8_t* buffer = static_cast<uint8_t*>(m->malloc_fn(r.size ? r.size : 1));
  if (!buffer) {
    m->err_printf("M432:Unable to allocate %d bytes for an output buffer", int(r.size));
    m->write_failed = 1;
    return;
  }
  r.data = buffer;
  if ((code = m->muxer->get_output_sample(&r))) {
    m->err_printf("M429:get_output_sample failed, code %d", code);
    m->free_fn(buffer);
    m->write_failed = 1;
    return;
  }
  // The sample is off the queue by now, so anything that keeps it from being written must be
  // recorded in write_failed.
  output* out = r.output_index < uint32_t(m->output_count) ? m->outputs[r.output_index] : nullptr;
  if (!out) {
    m->err_printf("M421:No output for output index %d", int(r.output_index));
    m->write_failed = 1;
  } else if (r.position < 0) {
    // An output without copy_bytes counts as having written 0 bytes, which fails for any sample
    // that has data.
    const uint32_t n = out->stream->copy_bytes ? out->stream->copy_bytes(out->stream, buffer, r.size) : 0;
    if (n != r.size) {
      m->err_printf("M431:Only %u of %u bytes were written to output %d", n, r.size, int(r.output_index));
      m->write_failed = 1;
    }
  } else {
    // The patch record is on the stack and its buffer is freed below, so the receiver must apply
    // or copy the bytes before it returns.
    mux_patch patch{uint64_t(r.position), buffer, r.size};
    bufstream* target = out->seekable ? out->seekable : out->stream;
    const int32_t a = target->auxinfo ? target->auxinfo(target, 0, BS_AUX_PATCH, &patch, sizeof(mux_patch)) : -1;
    if (a != 0) {
      m->err_printf("M430:Output %d did not take a patch at %lld", int(r.output_index), (long long)r.position);
      m->write_failed = 1;
    }
  }
  m->free_fn(buffer);
}

void drain_outputs(mxf_mux_instance* m) {
  while (m->muxer->get_output_state() == QRT_MUXER::kOutputWaiting) write_output_sample(m);
}

}  // namespace mxfmux

extern "C" {

ZANDU_EXPORT const char* mxfMuxDefaults(mxf_m_settings* s, int32_t preset) {
  if (!s) return nullptr;
  int32_t flavour = preset;
  // Preset numbers in these ranges fold into a flavour: 0x10104 becomes 32, XDCAM HD. Other values
  // are used as flavours directly.
  if (preset >= 0x10000 && preset <= 0x10003) flavour = 28;
  else if (preset >= 0x10100 && preset <= 0x10105) flavour = 32;
  else if (preset == 0x11000 || preset == 0x11001) flavour = 100;
  else if (preset == 0x11002) flavour = 101;
  const bool p2 = flavour == 100 || flavour == 101;
  std::memset(s, 0, p2 ? sizeof(*s) : MXF_M_SETTINGS_COMMON_BYTES);
  s->format_type = p2 ? 3 : 0;
  s->reserved_1 = p2 ? 1 : 10;
  // Flavours 28 and 101 fill the record, but mxfMuxChkSettings refuses them afterwards. An unknown
  // number gets type 32, which passes.
  switch (flavour) {
    case 28: s->mplex_type = 28; return "Sony XDCAM IMX, MXF Muxer";
    case 32: s->mplex_type = 32; return "Sony XDCAM HD, MXF Muxer";
    case 100: s->mplex_type = 100; return "Panasonic P2 DVCPRO, MXF Muxer";
    case 101: s->mplex_type = 101; return "Panasonic P2 AVC-I, MXF Muxer";
    default: s->mplex_type = 32; return "Default, MXF Muxer";
  }
}

ZANDU_EXPORT int32_t mxfMuxChkSettings(resource_lookup lookup, const mxf_m_settings* s, int32_t, int32_t) {
  const printer err = lookup_or<printer>(lookup, "err_printf", quiet);
  if (!s) {
    err("M428:Invalid mxf_m_settings parameter");
    return 1;
  }
  if (s->mplex_type == 28 || s->mplex_type == 99 || s->mplex_type == 101) {
    err("M433:Mux type XDCAM IMX, XDCAM DV or P2 AVCI not yet supported");
    return 1;
  }
  if (s->format_type != 0 && s->format_type != 3) {
    err("M426:Invalid format type (%d), must be %d or %d", s->format_type, 0, 3);
    return 1;
  }
  // Type 32 belongs to format 0 and type 100 to format 3; a swapped pair such as format 3 with
  // type 32 is refused.
  if ((s->mplex_type == 32 && s->format_type != 0) || (s->mplex_type == 100 && s->format_type != 3)) {
    err("M426:Invalid combination of profile (%d) and mplex_type %d", s->format_type, s->mplex_type);
    return 1;
  }
  return 0;
}

ZANDU_EXPORT mxf_mux_instance* mxfMuxNew(resource_lookup lookup, const mxf_m_settings* s) {
  if (!s || mxfMuxChkSettings(lookup, s, 0, 0)) return nullptr;
  const allocator alloc = lookup_or<allocator>(lookup, "malloc", std::malloc);
  void* block = alloc(sizeof(mxf_mux_instance));
  if (!block) return nullptr;
  std::memset(block, 0, sizeof(mxf_mux_instance));
  auto* m = new (block) mxf_mux_instance();
  m->malloc_fn = alloc;
  m->free_fn = lookup_or<releaser>(lookup, "free", std::free);
  m->err_printf = lookup_or<printer>(lookup, "err_printf", quiet);
  m->prg_printf = lookup_or<progress_printer>(lookup, "prg_printf", quiet_progress);
  m->wrn_printf = lookup_or<printer>(lookup, "wrn_printf", quiet);
  m->inf_printf = lookup_or<printer>(lookup, "inf_printf", quiet);
  m->yield = lookup_or<yielder>(lookup, "yield", no_yield);
  m->words[0] = s->format_type;
  m->words[1] = s->reserved_1;
  m->words[2] = s->mplex_type;
  const bool p2 = is_p2(s);
  m->file_number = p2 ? s->file_number : 0;
  m->muxer = new (std::nothrow) QRT_MXF_MUXER::CMuxer();
  // Copied out because the instance, and free_fn with it, no longer exists once its destructor has
  // run.
  const releaser release = m->free_fn;
  if (!m->muxer) {
    m->err_printf("M402:Unable to create an mxf muxer object");
    m->~mxf_mux_instance();
    release(block);
    return nullptr;
  }
  QRT_MUXER::muxer_settings& ms = m->settings;
  ms.Profile = profile_index(s->format_type, s->mplex_type);
  ms.FileNumber = m->file_number;
  // Takes at most six characters: CLIP0001 becomes CLIP00.
  if (p2 && s->clip_name) std::strncpy(ms.clip_name, s->clip_name, 6);
  if (p2 && s->material_umid) std::memcpy(ms.material_umid, s->material_umid, 32);
  ms.start_timecode = s->start_timecode;
  ms.picture_filler_length = s->picture_filler_length;
  ms.sound_filler_length_lo = s->sound_filler_length_lo;
  ms.sound_filler_length_hi = s->sound_filler_length_hi;
  // Settings go in before init, so they are already stored when the engine is set up.
  int r = m->muxer->set_settings(&ms);
  if (r) m->err_printf("M403:set_settings failed, code %d", r);
  else if ((r = m->muxer->init())) m->err_printf("M404:init failed, code %d", r);
  if (r) {
    // Two kinds of ownership: the muxer came from new and is deleted, while the instance block
    // goes back through the caller's release function.
    delete m->muxer;
    m->~mxf_mux_instance();
    release(block);
    return nullptr;
  }
  m->started = 0;
  m->registered = 0;
  return m;
}

ZANDU_EXPORT int32_t mxfMuxAddInputFile(mxf_mux_instance* m, int32_t, const char* name) {
  return add_input(m, InputKind::ByName, name, nullptr);
}
ZANDU_EXPORT int32_t mxfMuxAddInputFileBS(mxf_mux_instance* m, int32_t, bufstream* bs) {
  return add_input(m, InputKind::CallerOwned, nullptr, bs);
}
ZANDU_EXPORT int32_t mxfMuxAddInputStream(mxf_mux_instance* m, int32_t, bufstream* bs) {
  return add_input(m, InputKind::Pushed, nullptr, bs);
}
ZANDU_EXPORT int32_t mxfMuxAddOutputFile(mxf_mux_instance* m, int32_t, const char* name) {
  return add_output(m, OutputKind::ByName, name, nullptr);
}
ZANDU_EXPORT int32_t mxfMuxAddOutputFileBS(mxf_mux_instance* m, int32_t, bufstream* bs) {
  return add_output(m, OutputKind::CallerOwned, nullptr, bs);
}
ZANDU_EXPORT int32_t mxfMuxAddOutputStream(mxf_mux_instance* m, int32_t, bufstream* bs) {
  return add_output(m, OutputKind::Pushed, nullptr, bs);
}

ZANDU_EXPORT int32_t mxfMux(mxf_mux_instance* m) {
  if (!m) return 1;
  if (m->input_count == 0) {
    m->err_printf("M410:No input streams were specified");
    return 1;
  }
  // An abort flag that is already set skips registration; the loop then stops without feeding
  // anything and the result is 1.
  if (!m->abort && register_streams(m)) return 1;
  int32_t written = 0;
  for (;;) {
    // One sample per input and round keeps the inputs advancing together instead of reading the
    // first to its end.
    for (int i = 0; i < m->input_count && !m->abort; ++i) {
      input* in = m->inputs[i];
      if (!in->finished && feed_file_input(m, in)) m->abort = 1;
      if (m->yield()) m->abort = 1;
    }
    if (m->abort) break;
    QRT_MUXER::muxer_statistic stat;
    const int r = m->muxer->get_statistic(&stat);
    if (r) {
      m->err_printf("M412:get_statistic failed, code %d", r);
      m->abort = 1;
      break;
    }
    // Empties the queue before more input is read, so finished samples do not pile up between
    // rounds.
    while (!m->abort && m->muxer->get_output_state() == QRT_MUXER::kOutputWaiting) {
      write_output_sample(m);
      m->prg_printf(0, "Multiplexing access unit %d", ++written);
      if (m->yield()) m->abort = 1;
    }
    if (m->abort || m->muxer->get_state() == QRT_MUXER::kStateFinished) break;
    bool any = false;
    for (int i = 0; i < m->input_count; ++i) any = any || !m->inputs[i]->finished;
    // With every input ended and nothing waiting, another round could change nothing, and the loop
    // would never leave.
    if (!any && m->muxer->get_output_state() != QRT_MUXER::kOutputWaiting) {
      // Every input has ended, yet the muxer did not finish: a stream never delivered data.
      m->err_printf("M422:Not every input stream delivered data; the output was not finished");
      m->write_failed = 1;
      break;
    }
  }
  return m->abort || m->write_failed ? 1 : 0;
}

ZANDU_EXPORT int32_t mxfMuxDone(mxf_mux_instance* m, int32_t abort) {
  if (!m) return 1;
  // Must come before the loop below, which restores the producers' slots and frees the input
  // records that the draining works on.
  if (m->input_count && m->stream_output) drain_stream_inputs(m);
  for (int i = 0; i < m->input_count; ++i) {
    input* in = m->inputs[i];
    if (in->pushed && in->stream) {
      // Given back before the record is freed; otherwise the stream would keep a context pointing
      // at released memory.
      in->stream->auxinfo = in->saved_auxinfo;
      in->stream->aux_context = in->saved_context;
    }
    if (!m->stream_output && !in->caller_owned && in->stream) close_bufstream(&in->stream, abort);
    for (int c = 0; c < in->fifo_count; ++c)
      if (in->channels[c].fifo) close_bufstream_fifo(in->channels[c].fifo);
    free_record(m, in);
  }
  for (int i = 0; i < m->output_count; ++i) {
    output* out = m->outputs[i];
    if (!m->stream_output && !out->caller_owned && out->stream) close_bufstream(&out->stream, abort);
    if (out->seekable) close_bufstream(&out->seekable, abort);
    free_record(m, out);
  }
  m->muxer->close();
  // Read before the flags are cleared, or the result would be lost.
  const int failed = m->write_failed;
  m->stream_output = 0;
  m->started = 0;
  m->registered = 0;
  // Zero counts also tell mxfMuxFree that there is no job left to end.
  m->output_count = m->input_count = 0;
  m->ids_issued = 0;
  m->abort = 0;
  m->write_failed = 0;
  std::memset(m->inputs, 0, sizeof m->inputs);
  std::memset(m->outputs, 0, sizeof m->outputs);
  return failed ? 1 : 0;
}

ZANDU_EXPORT void mxfMuxFree(mxf_mux_instance* m) {
  if (!m) return;
  // Free without Done: what the job opened is closed, aborting.
  if (m->input_count || m->output_count) mxfMuxDone(m, 1);
  delete m->muxer;
  // Read before the destructor runs, for the same reason as in mxfMuxNew.
  const releaser release = m->free_fn;
  m->~mxf_mux_instance();
  release(m);
}

}  // extern "C"
