// The exported functions: settings, checker, object life, output and input attachment, and the
// forwarding of MXF jobs to the MXF multiplexer library.
#include <cstdlib>
#include <cstring>

#include "checker.h"
#include "dvd_nav.h"
#include "mpgmux.h"
#include "mux_object.h"
#include "mux_plan.h"
#include "presets.h"
#include "ps_engine.h"
#include "stream_loop.h"
#include "stream_setup.h"
#include "ts_writer.h"

namespace {

// A temporary binding for Defaults and the MXF check, in a block of the library's own allocator.
struct temporary_binding {
  // Stays null when the allocation fails; bound() and the destructor both test for that, so a
  // failed allocation looks the same to callers as a library that could not be loaded.
  mxf_binding* b = nullptr;
  temporary_binding() {
    b = static_cast<mxf_binding*>(std::calloc(1, sizeof(mxf_binding)));
    if (b) mxf_bind(b);
  }
  ~temporary_binding() {
    if (!b) return;
    // The binding is given up before its block is freed, since the unbind still reads the block.
    mxf_unbind(b);
    std::free(b);
  }
  bool bound() const { return b && b->bound; }
};

// Copies field by field into an object that mpegOutMuxNew has zeroed, so a setting not listed here
// stays 0 in the object whatever the caller passed. A new setting has to be added here to take
// effect.
void copy_settings_fields(mpeg_mux* m, const mpeg_m_settings* set) {
  mpeg_m_settings& s = m->shared.settings;
  s.sectorDelay = set->sectorDelay;
  s.videoDelay = set->videoDelay;
  s.audioDelay = set->audioDelay;
  s.audio1Delay = set->audio1Delay;
  s.sectorSize = set->sectorSize;
  s.audioBufferSize = set->audioBufferSize;
  s.audio1BufferSize = set->audio1BufferSize;
  s.videoBufferSize = set->videoBufferSize;
  s.muxPulldownFlag = set->muxPulldownFlag;
  s.padVCDAudio = set->padVCDAudio;
  s.userMuxRate = set->userMuxRate;
  s.userMuxRateBPS = set->userMuxRateBPS;
  s.frameTimestamps = set->frameTimestamps;
  s.vbrMultiplex = set->vbrMultiplex;
  s.MuxFeatureFlags = set->MuxFeatureFlags;
  s.programStreamType = set->programStreamType;
  // The groups below depend on the stream type. For a transport stream maxFileSize and
  // alignSequenceHeaders stay 0, so the plan computes no split threshold and adds no alignment
  // share; for a program stream extraPadding stays 0.
  if (mux_is_program_stream(set->programStreamType)) {
    s.packetsPerPack = set->packetsPerPack;
    s.alignSequenceHeaders = set->alignSequenceHeaders;
    s.usePrivateStream2 = set->usePrivateStream2;
    s.writeProgramEndCode = set->writeProgramEndCode;
    s.maxFileSize = set->maxFileSize;
    s.resetClocks = set->resetClocks;
    s.writeEndCodes = set->writeEndCodes;
    s.setBrokenLink = set->setBrokenLink;
    // Scan offsets need an explicit mux rate from 1 to 6972. With userMuxRate 0 (rate chosen by
    // the plan) or 7000 the setting is dropped to 0 without a message.
    s.muxSVCDScanOffsets = (set->userMuxRate >= 1 && set->userMuxRate <= 6972) ? set->muxSVCDScanOffsets : 0;
  } else {
    s.packetsPerPack = 1;
    s.extraPadding = set->extraPadding;
  }
}

// Last step of an object's life. Any MXF instance must already be freed, because the unbind gives
// up the library whose functions would free it. free_fn is read first as it lives inside the block
// that is being released.
void release_object(mpeg_mux* m) {
  const mux_free_fn free_fn = m->shared.cb.free_fn;
  mxf_unbind(&m->mxf);
  if (m->semaphore) CloseHandle(m->semaphore);
  free_fn(m);
}

// Output set-up shared by InitFile, InitFileBS and InitStream once the argument was checked.
int32_t attach_output(mpeg_mux* m, const mux_output_options* options) {
  // One output per object: output_attached is set by the callers after the stream is in place, so
  // an attempt that failed earlier does not block another one.
  if (m->output_attached) return 16;
  if (options) std::memcpy(&m->shared.options, options, sizeof(mux_output_options));
  if (options && options->dvdVrBlock) {
    // The memcpy above took over just the pointer in the options; the block's contents are copied
    // here into the object's own array.
    std::memcpy(m->dvd_vr_block, options->dvdVrBlock, MUX_DVD_VR_BLOCK);
    m->dvd_vr_block_present = 1;
  }
  // A nonzero result makes each caller return 16 before it sets m->out.
  return mux_derive_defaults(m);
}

}  // namespace

// Returns the preset's name, or null for a null set or when the MXF library gives no name. Other
// presets are filled in directly; MXF presets are filled by the library through a binding that
// lasts for this call.
const char* mpegOutMuxDefaults(mpeg_m_settings* set, int32_t preset) {
  if (!set) return nullptr;
  const int32_t type = mux_preset_type(preset);
  if (!mxf_is_preset_type(type)) return mux_fill_preset(set, type);
  std::memset(set, 0, sizeof(*set));
  // Set before the library is tried: if it cannot be bound, the caller is left with a type that
  // mpegOutMuxNew refuses.
  set->programStreamType = MPGMUX_TYPE_UNFILLED;
  temporary_binding t;
  if (!t.bound()) return nullptr;
  const char* name = t.b->defaults(mxf_settings_of(set), type);
  if (!name) return nullptr;
  // The name lives in the MXF library, which the binding unloads on return: hand out a copy.
  static thread_local char copy[128];
  // Keeps at most 127 characters and the terminator below. The buffer is one per thread, so the
  // returned name holds until the next MXF preset is requested on the same thread.
  std::strncpy(copy, name, sizeof(copy) - 1);
  copy[sizeof(copy) - 1] = 0;
  return copy;
}

int32_t mpegOutMuxChkSettings(resource_lookup lookup, const mpeg_m_settings* set, uint32_t flags, void*) {
  const mux_printer err = mux_lookup_err(lookup);
  if (!set) {
    err("M084:Invalid mpeg_m_settings parameter");
    return 16;
  }
  if (!mxf_is_forwarded_type(set->programStreamType)) return mux_check_rules(err, set, flags);
  temporary_binding t;
  // The value -1 stands for "no answer", either because the library is not bound or because its
  // check returned -1; both end in M108 and MUX_CHECK_ERROR. Any other result goes back unchanged.
  const int32_t rc = t.bound() ? t.b->check(lookup, mxf_settings_of(set), 1, 0) : -1;
  if (rc != -1) return rc;
  err("M108:MXF muxing is not available");
  return MUX_CHECK_ERROR;
}

// Runs the built-in rules with no flags for every type; unlike mpegOutMuxChkSettings it does not
// hand MXF types to the library.
int32_t mpegOutMuxCheckFirst(resource_lookup lookup, const mpeg_m_settings* set) {
  const mux_printer err = mux_lookup_err(lookup);
  if (!set) {
    err("M084:Invalid mpeg_m_settings parameter");
    return 16;
  }
  return mux_check_rules(err, set, 0);
}

int32_t mpegOutMuxCheckSettings(const mpeg_m_settings* set) { return mpegOutMuxCheckFirst(nullptr, set); }

int32_t mpegOutMuxCheckNext(void) { return 0; }

const char* mpegOutMuxGetLastErrString(void) { return ""; }

mpeg_mux* mpegOutMuxNew(resource_lookup lookup, const mpeg_m_settings* set) {
  if (!set || set->programStreamType == MPGMUX_TYPE_UNFILLED) return nullptr;
  const mux_malloc_fn malloc_fn = mux_lookup_malloc(lookup);
  auto* m = static_cast<mpeg_mux*>(malloc_fn(sizeof(mpeg_mux)));
  if (!m) return nullptr;
  // The zeroed block is what lets release_object run from any failure below: the semaphore and the
  // binding are then either set or zero.
  std::memset(static_cast<void*>(m), 0, sizeof(mpeg_mux));
  // Needed before the first failure path, since release_object frees the object through this
  // pointer.
  m->shared.cb.free_fn = mux_lookup_free(lookup);
  // Only the MXF types use the binding, so only they load the library.
  if (mxf_is_forwarded_type(set->programStreamType)) mxf_bind(&m->mxf);
  // The checker of ChkSettings: the MXF types are checked by the MXF library.
  if (mpegOutMuxChkSettings(lookup, set, MUX_CHECK_GENERAL_ONLY, nullptr) >= MUX_CHECK_ERROR) {
    release_object(m);
    return nullptr;
  }
  mux_lookup_callbacks(lookup, &m->shared.cb);
  copy_settings_fields(m, set);
  // Means "no time stamp seen yet"; the plan reads this value as an earliest time of 0.
  m->shared.earliest_pts = INT64_MAX;
  const int32_t type = set->programStreamType;
  if (mxf_is_forwarded_type(type)) {
    m->mxf_instance = m->mxf.bound ? m->mxf.create(lookup, mxf_settings_of(set)) : nullptr;
    if (!m->mxf_instance) {
      release_object(m);
      return nullptr;
    }
    // From here on the exported calls pass their work to the MXF instance, and the local engines
    // and input lists stay unused.
    m->forward = 1;
  } else {
    m->shared.transport = !mux_is_program_stream(type);
  }
  m->busy = 0;
  // Count 1 of 1 makes it a lock; mpegOutMux uses it to guard the busy count.
  m->semaphore = CreateSemaphore(1, 1);
  if (!m->semaphore) {
    // The instance goes first, while the binding that supplies its free function is still in
    // place.
    if (m->forward) m->mxf.free(m->mxf_instance);
    release_object(m);
    return nullptr;
  }
  return m;
}

int32_t mpegOutMuxInitFile(mpeg_mux* m, const mux_output_options* options, const char* file_name) {
  if (!m) return 16;
  if (!file_name || !*file_name) {
    m->shared.cb.err("M004:An output filename must be specified");
    return 16;
  }
  if (m->forward) return m->mxf.add_output_file(m->mxf_instance, 0, file_name);
  if (attach_output(m, options)) return 16;
  m->out = open_bufstream_write_file(file_name, 32768, nullptr);
  if (!m->out) {
    m->shared.cb.err("M014:Unable to open program file");
    return 16;
  }
  // The stream was opened here, so mpegOutMuxDone closes it; with callers_output set to 1 it
  // leaves the stream to the caller.
  m->callers_output = 0;
  m->output_attached = 1;
  return 0;
}

int32_t mpegOutMuxInitFileBS(mpeg_mux* m, const mux_output_options* options, bufstream* out) {
  if (!m) return 16;
  if (!out) {
    m->shared.cb.err("M004:An output filename must be specified");
    return 16;
  }
  if (m->forward) return m->mxf.add_output_file_bs(m->mxf_instance, 0, out);
  if (attach_output(m, options)) return 16;
  m->out = out;
  m->callers_output = 1;
  m->output_attached = 1;
  return 0;
}

// Selects stream mode: mpegOutMuxAddStream accepts inputs only in this mode, and mpegOutMux then
// goes to mux_stream_run instead of the file loop.
int32_t mpegOutMuxInitStream(mpeg_mux* m, const mux_output_options* options, bufstream* out) {
  if (!m) return 16;
  if (!out) {
    m->shared.cb.err("M015:An output stream must be specified");
    return 16;
  }
  if (m->forward) return m->mxf.add_output_stream(m->mxf_instance, 0, out);
  m->stream_mode = 1;
  // The producers' threads run the transport engine's steps like the program stream's.
  if (m->shared.transport) {
    m->engine_start = ts_start;
    m->engine_step = ts_mux_step;
  }
  if (attach_output(m, options)) return 16;
  m->out = out;
  m->callers_output = 1;
  m->output_attached = 1;
  return 0;
}

int32_t mpegOutMuxAddFile(mpeg_mux* m, const stream_settings* set, const char* file_name, int32_t bit_rate) {
  if (!m) return 16;
  if (m->forward) return m->mxf.add_input_file(m->mxf_instance, 0, file_name);
  if (!set) {
    m->shared.cb.err("Invalid stream_settings parameter");
    return 16;
  }
  if (!file_name || !*file_name) {
    m->shared.cb.err("Invalid input filename parameter");
    return 16;
  }
  return mux_add_file_input(m, set, file_name, nullptr, nullptr, bit_rate);
}

// A file input is given as two streams, one for the payload and one for scanning. The scan stream
// must offer request and copy_bytes; an MXF job is given the data stream alone.
int32_t mpegOutMuxAddFileBS(mpeg_mux* m, const stream_settings* set, bufstream* data, bufstream* scan,
                            int32_t bit_rate) {
  if (!m) return 16;
  if (m->forward) return m->mxf.add_input_file_bs(m->mxf_instance, 0, data);
  if (!set) {
    m->shared.cb.err("Invalid stream_settings parameter");
    return 16;
  }
  if (!data || !scan || !scan->request || !scan->copy_bytes) {
    m->shared.cb.err("Invalid input filename parameter");
    return 16;
  }
  return mux_add_file_input(m, set, nullptr, data, scan, bit_rate);
}

int32_t mpegOutMuxAddStream(mpeg_mux* m, const stream_settings* set, bufstream* in) {
  if (!m) return 16;
  if (!in) {
    m->shared.cb.err("Invalid input stream parameter");
    return 16;
  }
  if (m->forward) return m->mxf.add_input_stream(m->mxf_instance, 0, in);
  if (!set) {
    m->shared.cb.err("Invalid stream_settings parameter");
    return 16;
  }
  // Inputs can be pushed only after mpegOutMuxInitStream and before the job has started.
  if (!m->stream_mode || m->started) {
    m->shared.cb.err("Invalid input stream parameter");
    return 16;
  }
  return mux_add_pushed_input(m, set, in, mux_stream_handlers());
}

// Shortcut for one output with up to one video and one audio stream, built from the delays in the
// settings. If adding an input fails, Done has already cleared the object and only Free may
// follow.
int32_t mpegOutMuxInit(mpeg_mux* m, bufstream* out, bufstream* audio, bufstream* video) {
  if (!m) return 16;
  if (!out) {
    m->shared.cb.err("M015:An output stream must be specified");
    return 16;
  }
  if (!audio && !video) {
    m->shared.cb.err("M016:At least one input stream must be specified");
    return 16;
  }
  if (mpegOutMuxInitStream(m, nullptr, out)) return 16;
  const mpeg_m_settings& s = m->shared.settings;
  stream_settings set{};
  if (video) {
    set.flags = MPGMUX_STREAM_VIDEO;
    set.buffer_size = s.videoBufferSize;
    set.delay = s.videoDelay;
    if (mpegOutMuxAddStream(m, &set, video)) {
      mpegOutMuxDone(m, 1);
      return 16;
    }
  }
  if (audio) {
    // Cleared again so that the video's buffer size does not carry over to the audio input.
    set = stream_settings{};
    set.flags = MPGMUX_STREAM_AUDIO;
    set.delay = s.audioDelay;
    if (mpegOutMuxAddStream(m, &set, audio)) {
      mpegOutMuxDone(m, 1);
      return 16;
    }
  }
  return 0;
}

namespace {

// The file-mode loop: first records, the plan, then one pack per step until every input has
// sent its last byte. A yield that asks to stop ends the loop with 16; Done still finishes.
int32_t run_file_mode(mpeg_mux* m) {
  const mux_callbacks& cb = m->shared.cb;
  // Set-up runs once: after a yield stopped the loop, the next call skips it and goes on with the
  // packs. The order matters, as the plan uses the first time stamps and the engines start from
  // the plan.
  if (!m->ps.first_records_read) {
    if (mux_read_first_records(m, 0)) return 16;
    if (mux_build_plan(m)) return 16;
    if (ps_start(m)) return 16;
    // Marks the job as failed, so that a later call stops at the test below and Done reports 16
    // without writing an ending.
    if (m->shared.transport && ts_start(m)) return m->ps.failed = 1, 16;
  }
  if (!m->ps.pack || m->ps.failed) return 16;
  while (mux_any_data_pending(m)) {
    if (cb.yield()) return 16;
    if (m->shared.transport ? ts_mux_step(m) : ps_mux_step(m)) return 16;
  }
  return 0;
}

}  // namespace

// Returns 0 when the job ran to its end, but also when another caller is already running it, so 0
// alone does not prove that the output is complete.
int32_t mpegOutMux(mpeg_mux* m) {
  if (!m) return 16;
  if (m->forward) return m->mxf.run(m->mxf_instance);
  // Inputs of the other kind do not count here: a file job needs at least one video or audio
  // input.
  if (!m->stream_mode && m->video_count == 0 && m->audio_count == 0) {
    m->shared.cb.err("M003:No input filenames were specified");
    return 16;
  }
  if (m->stream_mode) return mux_stream_run(m);
  // One caller at a time: a second caller returns at once.
  if (WaitForSingleObject(m->semaphore, 0) != WAIT_OBJECT_0) return 0;
  if (m->busy) {
    ReleaseSemaphore(m->semaphore, 1, nullptr);
    return 0;
  }
  // The lock is held just for the count, not during the loop, so a second caller finds busy set
  // and leaves instead of waiting for the whole job.
  ++m->busy;
  ReleaseSemaphore(m->semaphore, 1, nullptr);
  const int32_t rc = run_file_mode(m);
  WaitForSingleObject(m->semaphore, INFINITE);
  --m->busy;
  ReleaseSemaphore(m->semaphore, 1, nullptr);
  return rc;
}

int32_t mpegOutMuxDone(mpeg_mux* m, int32_t abort) {
  if (!m) return 16;
  if (m->forward) return m->mxf.done(m->mxf_instance, abort);
  // Without abort the last packs and the end code close the stream; a failure there is
  // reported (16), though everything is still closed and freed.
  int32_t rc = 0;
  // Stream mode: the producers have finished; what they queued goes out (a job that never
  // started starts with it).
  if (m->stream_mode && !abort && mux_stream_finish_start(m)) rc = 16;
  if (!abort && m->ps.failed) rc = 16;
  // An ending is written only for a started, unfailed job that has an output and has not been
  // finished before.
  if (!abort && m->ps.pack && m->out && !m->ps.finished && !m->ps.failed) {
    rc = m->shared.transport ? ts_finish(m) : ps_finish(m);
    m->ps.finished = 1;
  }
  // An aborted DVD job keeps the navigation packs as written: the file writer's pass is off.
  if (abort && m->dvd && m->out && m->out->auxinfo) m->out->auxinfo(m->out, 0, BS_AUX_NAV_ABORT, nullptr, 0);
  // The engines and the plan are released before the inputs, and the output is closed after them.
  ps_release(m);
  ts_release(m);
  mux_release_plan(m);
  while (m->audio_count > 0) mux_remove_input(m, MUX_INPUT_AUDIO, m->audio_count - 1, abort);
  while (m->other_count > 0) mux_remove_input(m, MUX_INPUT_OTHER, m->other_count - 1, abort);
  while (m->video_count > 0) mux_remove_input(m, MUX_INPUT_VIDEO, m->video_count - 1, abort);
  mux_release_left_out(m, abort);
  if (m->out && !m->callers_output) close_bufstream(&m->out, abort);
  if (m->descriptors) m->shared.cb.free_fn(m->descriptors);
  // Keep the settings, the callbacks, the semaphore and the busy count; clear the rest. The
  // MXF binding is given up, so only Free may follow.
  mxf_unbind(&m->mxf);
  // Saved because Free still needs them: free_fn is among the callbacks, and release_object closes
  // the semaphore. The cleared counts and pointers keep Free from running Done a second time.
  const mpeg_m_settings settings = m->shared.settings;
  const mux_callbacks cb = m->shared.cb;
  const HANDLE semaphore = m->semaphore;
  const int32_t busy = m->busy;
  std::memset(static_cast<void*>(m), 0, sizeof(mpeg_mux));
  m->shared.settings = settings;
  m->shared.cb = cb;
  m->semaphore = semaphore;
  m->busy = busy;
  return rc;
}

int32_t mpegOutMuxInitNames(mpeg_mux* m, const char* out_name, const char* audio_name, const char* audio1_name,
                            const char* video_name, int32_t video_bit_rate) {
  if (!m) return 16;
  if (mpegOutMuxInitFile(m, nullptr, out_name)) {
    mpegOutMuxDone(m, 1);
    return 16;
  }
  const mpeg_m_settings& s = m->shared.settings;
  struct named {
    const char* name;
    uint32_t kind;
    int32_t buffer, delay, bit_rate;
  };
  // Video comes first, then the two audio files, each with its own delay from the settings. Null
  // or empty names are skipped, and a buffer size of 0 is passed for audio.
  const named inputs[3] = {{video_name, MPGMUX_STREAM_VIDEO, s.videoBufferSize, s.videoDelay, video_bit_rate},
                           {audio_name, MPGMUX_STREAM_AUDIO, 0, s.audioDelay, 0},
                           {audio1_name, MPGMUX_STREAM_AUDIO, 0, s.audio1Delay, 0}};
  int32_t added = 0;
  for (const named& in : inputs) {
    if (!in.name || !*in.name) continue;
    stream_settings set{};
    set.flags = in.kind;
    set.buffer_size = in.buffer;
    set.delay = in.delay;
    if (mpegOutMuxAddFile(m, &set, in.name, in.bit_rate)) {
      mpegOutMuxDone(m, 1);
      return 16;
    }
    ++added;
  }
  if (!added) {
    m->shared.cb.err("M003:No input filenames were specified");
    mpegOutMuxDone(m, 1);
    return 16;
  }
  return 0;
}

// Returns 0, not 16, for a null object, unlike most of the calls above.
int32_t mpegOutMuxAuxinfo(mpeg_mux* m, uint32_t offset, uint32_t id, void* ptr, uint32_t size) {
  if (!m) return 0;
  return mux_side_info(m, offset, id, ptr, size);
}

void mpegOutMuxFree(mpeg_mux* m) {
  if (!m) return;
  if (m->forward) {
    // Must precede release_object, which unbinds the library that this function pointer belongs
    // to.
    m->mxf.free(m->mxf_instance);
  } else if (m->video_count || m->audio_count || m->other_count || m->out || m->descriptors || m->ps.pack) {
    // Free without Done: what Done would have closed is closed here, so nothing leaks.
    mpegOutMuxDone(m, 1);
  }
  release_object(m);
}
