// Exported interface: creation, output binding, frame entries, finishing and release.
// Translates arguments and results; the work is done by the stages it calls.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "coding_step.h"
#include "cpu_features.h"
#include "dialog.h"
#include "encoder.h"
#include "finish.h"
#include "frame_input.h"
#include "mpegvout.h"
#include "setup.h"
#include "status.h"
#include "win32/profile.h"

namespace {

// Debug messages pass the win.ini "Trace" level (section "MPGVOUT", read at every call) and
// go to the encoder's information printer (the default one without an encoder).
__attribute__((format(printf, 3, 4))) void default_dbg_printf(void* encoder, int32_t level, const char* format, ...) {
  const uint32_t trace = GetProfileIntA("MPGVOUT", "Trace", 0);
  if (static_cast<uint32_t>(level) > trace) return;
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  const venc_printf inf = encoder != nullptr ? static_cast<venc_encoder*>(encoder)->inf : default_inf_printf;
  inf("%s", line);
}


template <typename F>
F lookup_as(resource_lookup lookup, const char* name) {
  return lookup != nullptr ? reinterpret_cast<F>(lookup(name)) : nullptr;
}

void* crt_malloc(size_t n) { return std::malloc(n); }
void crt_free(void* p) { std::free(p); }

void destroy(venc_encoder* e) {
  const venc_allocator alloc = e->alloc;
  // Free without Done: the source-queue thread ends without coding what it still holds (a
  // failed status makes its drain code nothing), and its thread and semaphores are closed.
  if (e->queue_ready && e->queue.threaded) {
    e->status.store(2, std::memory_order_release);
    encode_reordering_buffer_stop(&e->queue);
  }
  // The coding workers' threads and memory streams (Done has released them already).
  venc_coding_release(e);
  // The owned blocks go with the object; the fifos from the run-time heap too, for a
  // caller that never called Done.
  raw_fifo_free(e->raw_fifo_ref);
  raw_fifo_free(e->raw_fifo_b);
  twopass_link_release(&e->two_pass);
  e->~venc_encoder();
  alloc.free(e);
}

// Online mode: the noise-sensitivity value becomes a noise-reduction level and is mapped
// onto the small sensitivity scale.
int32_t online_noise_sensitivity(int32_t v) {
  static const int32_t kTable[22] = {0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};
  if (v < 0) v = 0;
  return kTable[v < 21 ? v : 21];
}

// Copies sequence user data into a buffer of the encoder's own; ignored when the copy
// cannot be made.
void take_sequence_user_data(venc_encoder* e, const mpeg_v_user_data* record, bool every_sequence) {
  if (record == nullptr || record->data == nullptr || record->length == 0) return;
  if (!e->user_data.allocate(e->alloc, record->length)) return;
  std::memcpy(e->user_data.get(), record->data, record->length);
  e->user_data_length = e->user_data_capacity = record->length;
  e->user_data_every_sequence = every_sequence ? 1 : 0;
}

}  // namespace

uint32_t venc_peak_bit_rate(const venc_encoder* e) {
  // The largest windowed bit rate that rate control measured (kept in the statistics after
  // every picture); the stream's average once Done has taken it as the fallback maximum, else
  // the peak rate asked last.
  if (e == nullptr) return 0;
  return e->stats.window_max != 0 ? e->stats.window_max : e->input_bit_rates.max_bit_rate;
}

ZANDU_EXPORT venc_encoder* mpegOutVideoNew(resource_lookup lookup, mpeg_v_settings* settings, int32_t,
                                           int32_t cpu_level, int32_t frame_offset, int32_t) {
  venc_allocator alloc{crt_malloc, crt_free};
  if (lookup != nullptr) {
    // Both names are always asked.
    auto m = lookup_as<mpeg_v_malloc>(lookup, "malloc");
    auto f = lookup_as<mpeg_v_free>(lookup, "free");
    if (m != nullptr) alloc.allocate = m;
    if (f != nullptr) alloc.release = f;
  }
  void* block = alloc.alloc_zeroed(sizeof(venc_encoder));
  if (block == nullptr) return nullptr;
  auto* e = new (block) venc_encoder{};
  e->alloc = alloc;

  e->err = lookup_as<venc_printf>(lookup, "err_printf");
  e->wrn = lookup_as<venc_printf>(lookup, "wrn_printf");
  e->inf = lookup_as<venc_printf>(lookup, "inf_printf");
  e->prg = lookup_as<venc_printf>(lookup, "prg_printf");
  e->dbg = lookup_as<venc_dbg_printf>(lookup, "dbg_printf");
  if (e->err == nullptr) e->err = default_err_printf;
  if (e->wrn == nullptr) e->wrn = default_wrn_printf;
  if (e->inf == nullptr) e->inf = default_inf_printf;
  if (e->prg == nullptr) e->prg = default_prg_printf;
  if (e->dbg == nullptr) e->dbg = default_dbg_printf;

  const venc_cpu_choice cpu = venc_cpu_choose(cpu_level);
  e->cpu_flags = cpu.cpu_flags;
  venc_cpu_report(cpu, e->inf);

  if (settings == nullptr) {
    e->err("mpegOutVideoNew: Invalid settings pointer.");
    destroy(e);
    return nullptr;
  }
  if (mpegOutVideoChkSettings(lookup, settings, MPEG_V_CHECK_GENERAL_ONLY, 0) >= MPEG_V_CHECK_ERROR_BASE) {
    e->err("mpegOutVideoNew: Invalid settings.");
    destroy(e);
    return nullptr;
  }

  // Apply step: from here the encoder reads only its own copy.
  std::memcpy(&e->settings, settings, sizeof(mpeg_v_settings));
  derive_video_params(&e->settings, &e->params);
  e->noise_sensitivity = e->settings.noise_sensitivity;
  e->fieldpic = e->settings.fieldpic;

  if (GetProfileIntA("MPGVOUT", "DisplaySettings", 0) != 0) show_settings_dialog(e, settings);

  e->timecode_frame_offset = frame_offset;
  return e;
}

ZANDU_EXPORT int32_t mpegOutVideoInit(venc_encoder* e, bufstream* stream, uint32_t options, void** option_list) {
  if (e == nullptr) return VENC_FAILED;
  if (stream == nullptr) {
    e->err("mpegOutVideoInit: Invalid video bufstream.");
    return VENC_FAILED;
  }
  if (e->initialised || e->queue_ready || e->writer != nullptr || e->finished) {
    e->err("mpegOutVideoInit: The encoder is already initialised.");
    return VENC_FAILED;
  }

  // Profile switches.
  if (GetProfileIntA("MPGVOUT", "DisplayQuality", 0) != 0) e->settings.calc_psnr = 2;
  if (GetProfileIntA("MPGVOUT", "MT_OFF", 0) != 0) {
    e->settings.feature_flags |= MPEG_V_FEATURE_SINGLE_THREAD;
    e->inf("Disabling multithreading");
  }
  if (GetProfileIntA("MPGVOUT", "FORCE_CQT_STRICT", 0) != 0 && e->params.rc_strategy == VENC_RC_CQ) {
    e->params.rc_strategy = VENC_RC_CQ_STRICT;
    e->inf("Switching from CQT to CQT_STRICT");
  }
  static const char* const kCqt[3] = {"CQT_I", "CQT_P", "CQT_B"};
  for (int i = 0; i < 3; ++i) {
    const int32_t q = static_cast<int32_t>(GetProfileIntA("MPGVOUT", kCqt[i], 0));
    if (q != 0) e->params.fixed_quant[i] = q;
  }
  read_adaptive_quant_profile(&e->aq, e->inf);

  // A field-picture setting of 1 codes frame pictures, so the picture geometry that New
  // derived for field pictures goes back to whole frames.
  if (e->fieldpic == 1) {
    e->fieldpic = 0;
    venc_video_params& p = e->params;
    p.mb_rows_per_picture = p.mb_height;
    p.picture_height = p.coded_height;
    p.luma_stride = p.coded_width;
    p.chroma_stride = p.chroma_width;
    p.mbs_per_picture = p.mb_width * p.mb_rows_per_picture;
  }
  e->balanced_gop_length = -1;
  e->pass_through = (options & MPEG_V_INIT_PASS_THROUGH) ? 1 : 0;

  if ((options & MPEG_V_INIT_ONLINE) || (e->settings.feature_flags & MPEG_V_FEATURE_NOISE_REDUCTION)) {
    e->noise_reduction_level = e->settings.noise_sensitivity;
    e->noise_sensitivity = online_noise_sensitivity(e->settings.noise_sensitivity);
  }

  // Option list: each flag that takes an entry consumes the next one, in this order.
  size_t next = 0;
  auto take = [&]() -> void* { return option_list != nullptr ? option_list[next++] : nullptr; };
  if (options & MPEG_V_INIT_SKIP_ENTRY) take();
  if (options & MPEG_V_INIT_TWO_PASS_STORE) e->two_pass_store = static_cast<bufstream*>(take());
  if (options & MPEG_V_INIT_FORCED_FRAMES) e->forced_frames = static_cast<const uint32_t*>(take());
  if (options & MPEG_V_INIT_RESUME) e->resume_record = static_cast<const mpeg_v_resume_record*>(take());

  if (options & MPEG_V_INIT_TWO_PASS) {
    const uint32_t field = options & 0xF00;
    e->pass_field = field;
    const twopass_choice c =
        twopass_choose(field, e->params.rc_strategy == VENC_RC_VBR ? 1 : 0, e->two_pass_store != nullptr ? 1 : 0);
    if (c.missing_store) {
      e->err("mpegOutVideoInit: Invalid two-pass store.");
      return VENC_FAILED;
    }
    twopass_link_release(&e->two_pass);  // a store of an earlier, failed Init
    int32_t owned = 0;
    if (c.own_store) {
      e->two_pass_store = vbrdata_store_new(TWOPASS_OWN_STORE_NAME);
      if (e->two_pass_store == nullptr) {
        e->err("mpegOutVideoInit: Cannot create the two-pass store.");
        return VENC_FAILED;
      }
      owned = 1;
      if (c.mark_delete) e->two_pass_store->auxinfo(e->two_pass_store, 0, TWOPASS_MARK_DELETE, nullptr, 0);
    }
    e->two_pass_mode = c.mode;
    twopass_link_attach(&e->two_pass, e->two_pass_store, owned,
                        twopass_identity_of(e->settings, e->settings.timecode0), e->err, e->wrn);
  }

  if (options & (MPEG_V_INIT_USER_DATA_ONCE | MPEG_V_INIT_USER_DATA_EVERY)) {
    // Read but not consumed: it must be the last entry.
    const auto* record = option_list != nullptr ? static_cast<const mpeg_v_user_data*>(option_list[next]) : nullptr;
    take_sequence_user_data(e, record, !(options & MPEG_V_INIT_USER_DATA_ONCE));
  }

  venc_bitwriter_bind(&e->main_writer, stream);
  e->processor_count = venc_processor_count(1);

  // Source queue.
  const bool threaded = !(e->settings.feature_flags & MPEG_V_FEATURE_SINGLE_THREAD);
  const int32_t m = e->settings.p_frame_distance;
  const int32_t depth = threaded ? 2 * m + 1 : m + 1;
  const bool scene = e->two_pass_mode != 2 &&
                     (e->settings.feature_flags & (MPEG_V_FEATURE_SCENE_BLOCK_MEAN | MPEG_V_FEATURE_SCENE_HISTOGRAM));
  if (encode_reordering_buffer_init(&e->queue, e, encode_pending_frames, e->settings.feature_flags, threaded ? 1 : 0, scene ? 2 : 0, depth,
                                    e->params.coded_width, e->params.coded_height, e->settings.chroma_format,
                                    &e->status, e->alloc) == 0) {
    e->err("Cannot allocate memory for source queue");
    return VENC_FAILED;
  }
  e->queue_ready = 1;

  const int32_t r = venc_init_encoder(e, &e->main_writer);
  if (r != 0) return r;
  if (e->resume_record != nullptr && venc_resume(e, e->resume_record) != 0) return VENC_FAILED;
  e->initialised = 1;
  return 0;
}

ZANDU_EXPORT int32_t mpegOutVideoPutFrame(venc_encoder* e, uint8_t* pixels, int32_t stride, int32_t width,
                                          int32_t height, uint32_t fourcc, uint32_t flags, void** option_list) {
  return venc_put_frame(e, pixels, stride, width, height, fourcc, flags, option_list);
}

ZANDU_EXPORT int32_t mpegOutVideoPutFrameV(venc_encoder* e, video_frame_descriptor* frame, void** option_list) {
  if (frame == nullptr) {
    if (e != nullptr) e->err("mpegOutVideoPutFrameV: Invalid frame descriptor.");
    return VENC_FAILED;
  }
  const int32_t r = venc_put_frame(e, frame->pixels, frame->stride, frame->width, frame->height, frame->fourcc,
                                   frame->flags, option_list);
  if (frame->release != nullptr) frame->release(frame);
  return r;
}

ZANDU_EXPORT int32_t mpegOutVideoPut(venc_encoder* e, uint8_t* pixels) {
  if (e == nullptr) return VENC_FAILED;
  return venc_put_frame(e, pixels, 4 * e->params.coded_width, e->settings.horizontal_size, e->settings.vertical_size,
                        MPEG_V_FOURCC('B', 'G', 'R', '4'), 0, nullptr);
}

ZANDU_EXPORT int32_t mpegOutVideoDone(venc_encoder* e, int32_t abort) {
  if (e == nullptr) return VENC_FAILED;
  if (e->finished) return 0;
  e->abort.store(abort, std::memory_order_release);
  // The queue codes (or, after an abort, drops) what it holds; a coding failure was
  // reported when it happened and shows in the report's picture count.
  if (e->queue_ready) encode_reordering_buffer_flush(&e->queue);
  const int32_t r = venc_finish(e);
  e->finished = 1;
  return r;
}

ZANDU_EXPORT void mpegOutVideoFree(venc_encoder* e) {
  if (e == nullptr) return;
  destroy(e);
}
