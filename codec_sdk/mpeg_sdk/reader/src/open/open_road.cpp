// Opening files for decoding: the open procedure with its quick and full scans, the reopen
// rule, the recent-files cache, sleep and wake.
#include <sys/stat.h>
#include <math.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "mp4_calls.h"
#include "audio_read.h"
#include "es_bit_reader.h"
#include "frame_count.h"
#include "ifo_set.h"
#include "index_files.h"
#include "open_road.h"
#include "audio_index_build.h"
#include "decoder_setup.h"
#include "subpicture_overlay.h"
#include "video_index_build.h"
#include "stream_analysis.h"
#include "system_wrappers.h"
#include "win32/text.h"

namespace {

// The process-wide cache of the six most recently opened files. Entries are copies: a restored
// reader owns nothing of the reader that stored them.
struct cache_entry {
  char name[32768];
  char16_t wide_name[32768];
  int32_t wide;
  int32_t used;
  uint64_t size;
  int64_t modified;
  mpegInInfo info;
  mpegin_reader_state state;
};
cache_entry g_cache[6];
uint32_t g_next_slot = 0;
std::atomic_flag g_busy = ATOMIC_FLAG_INIT;

void cache_lock() {
  while (g_busy.test_and_set(std::memory_order_acquire)) zandu_sleep_ms(10);
}
void cache_unlock() { g_busy.clear(std::memory_order_release); }

// Size and modification time of a file named narrow or in UTF-16: 0, or 1 when it cannot be
// queried.
int query_name(const char* name, const char16_t* wide, uint64_t* size, int64_t* modified) {
  const std::string path = wide ? platform_utf16_to_utf8(std::u16string_view(wide)) : std::string(name ? name : "");
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return 1;
  *size = uint64_t(st.st_size);
  *modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return 0;
}

int query_file(const mpegin_reader_state* s, uint64_t* size, int64_t* modified) {
  return s->wide_name ? query_name(nullptr, s->wide_file_name, size, modified)
                      : query_name(s->file_name, nullptr, size, modified);
}

bool same_wide(const char16_t* a, const char16_t* b) {
  size_t i = 0;
  while (a[i] && a[i] == b[i]) ++i;
  return a[i] == b[i];
}

mpegin_reopen_record options_of(const mpegInInfo* info) {
  mpegin_reopen_record r{};
  r.video_stream_number = info->video_stream_number;
  r.audio_stream_number = info->audio_stream_number;
  r.output_option = info->output_option;
  r.subpicture_stream_number = info->subpicture_stream_number;
  r.discovery_stop_mask = info->discovery_stop_mask;
  r.probe_size_mb = info->probe_size_mb;
  r.use_all_frames = info->use_all_frames != 0;
  return r;
}

bool same_options(const mpegin_reopen_record& a, const mpegin_reopen_record& b) {
  return a.video_stream_number == b.video_stream_number && a.audio_stream_number == b.audio_stream_number &&
         a.output_option == b.output_option && a.subpicture_stream_number == b.subpicture_stream_number &&
         a.discovery_stop_mask == b.discovery_stop_mask && a.probe_size_mb == b.probe_size_mb &&
         a.use_all_frames == b.use_all_frames;
}

}  // namespace

// The default output FourCC by the decode flags.
void choose_fourcc(mpegInInfo* info) {
  if (info->output_fourcc) return;
  const uint32_t f = info->decode_flags;
  auto code = [](const char* c) { return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24; };
  if ((f & 3) == 3) info->output_fourcc = code((f & 8) ? "BGR3" : "BGRA");
  else if (f & 1) info->output_fourcc = code("YV12");
}

namespace {

// Resets what one open found before a scan.
void clear_scan(mpegInInfo* info) {
  info->video_frame_count = 0;
  info->audio_sample_count = 0;
  info->sample_count32 = 0;
  info->audio_start_time = info->audio_duration = 0;
  reader_state(info)->audio.stream_start = -1;
  release_index_blocks(info);
}

// The decoders of the streams found; a stream whose decoder cannot be made is dropped.
void create_decoders(mpegInInfo* info) {
  reset_playback(reader_state(info));
  reader_state(info)->audio.position = -1;
  // A split reader decodes nothing: it keeps the sequence header and positions its inputs.
  if (reader_state(info)->split_only) {
    // The inputs the seeks open are released with the (absent) decoders at close.
    reader_state(info)->release_decoders = &release_decoders;
    if (info->has_video) {
      info->forward_decode_window = uint32_t(ceil(info->frame_rate));
      if (capture_sequence_header(info)) info->has_video = 0;
    }
    return;
  }
  if (info->has_video && (info->output_fourcc || info->external_frame_buffer)) {
    info->forward_decode_window = uint32_t(ceil(info->frame_rate));
    if (create_picture_buffers(info) || create_video_decoder(info, nullptr)) {
      drop_video_decoder(info);
      info->has_video = 0;
    }
  }
  // The overlay starts at the first sub-picture unit with a time stamp.
  if (info->has_video && info->has_subpicture && reader_state(info)->subpicture_decoder) subpicture_first_unit(info);
  if (info->has_audio && create_audio_decoder(info)) {
    drop_audio_decoder(info);
    info->has_audio = 0;
  }
}

// The scan loop of the open: 0 opened, 1 failed (the caller closes).
int scan(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  const bool ifo = (s->container_flags & CONTAINER_IFO) != 0;
  const bool open_ended = info->sequential_only != 0;
  // A split reader without time seeks needs no frame count.
  const bool uncounted = open_ended || (s->split_only && info->no_time_seek);
  const bool want_audio = info->has_audio != 0;
  for (;;) {
    clear_scan(info);
    // Video. The walk parses every sequence header; the record keeps the first sequence's
    // picture size, which the decoders and their buffers are made for.
    if (info->has_video || ifo) {
      if (s->index_mode) {
        s->abort = 0;
        if (build_video_index_by_scan(info) != 0) {
          if (s->abort) return 1;
          info->has_video = 0;
          info->video_frame_count = 0;
        }
      } else if (count_video_frames_quick(info) != 0) {
        info->video_frame_count = 0;
      }
      if (s->video_reader.parser) close_es_stream(info, &s->video_reader);
      if (s->timing.first_width && s->timing.first_height) {
        info->horizontal_size = s->timing.first_width;
        info->vertical_size = s->timing.first_height;
      }
    }
    const bool video_found = info->has_video && (info->video_frame_count || uncounted);
    if (!video_found && info->has_video && !s->index_mode && !ifo) goto not_enough;
    if (info->has_video && !video_found) {
      reader_error(info, "Unable to find any audio or video data in input file");
      return 1;
    }
    // Audio.
    if (want_audio) {
      if (!info->has_audio || probe_first_audio(info) != 0 || !audio_indexable(info)) info->has_audio = 0;
      s->abort = 0;
      if (info->has_audio && (s->index_mode ? build_audio_index(info) : count_audio_samples(info)) != 0) {
        if (s->abort) return 1;
        if (!open_ended) info->has_audio = 0;
      }
    }
    if (!info->has_audio) {
      info->audio_sample_count = 0;
      info->sample_count32 = 0;
    }
    if (uncounted || info->video_frame_count || info->audio_sample_count) {
      info->format_class = classify_format(info);
      if (ifo && info->has_video) {
        // The chain's cell map places times for the seeks; the scan's video start stays.
        const int64_t video_start = info->video_start_time;
        build_cell_time_map(info);
        info->video_start_time = video_start;
      }
      gop_audio_lead(info);
      create_decoders(info);
      if (info->has_video || info->has_audio) return 0;
      reader_error(info, "Unable to decode any audio or video data in input file");
      return 1;
    }
  not_enough:
    if (s->index_mode || ifo) {
      reader_error(info, "Unable to find any audio or video data in input file");
      return 1;
    }
    if (info->index_prompt_mode == 1) {
      info->index_declined = 1;
      return 1;
    }
    if (info->index_prompt_mode >= 2) {
      if (!s->prompt_index_mode || s->prompt_index_mode() == 0) {
        info->index_declined = 1;
        return 1;
      }
    }
    s->index_mode = 1;
    if (want_audio) info->has_audio = 1;
  }
}

// The open from index files in place of the scan: 0 opened, 1 failed (the caller closes).
int open_from_index_files(mpegInInfo* info) {
  if (open_index_from_files(info)) return 1;
  info->format_class = classify_format(info);
  create_decoders(info);
  if (info->has_video || info->has_audio) return 0;
  reader_error(info, "Unable to decode any audio or video data in input file");
  return 1;
}

}  // namespace

// The open procedure every open shares: 0, or 1 with the message printed.
int reader_open(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (info->is_open) {
    reader_error(info, "An MPEG file is already open");
    return 1;
  }
  s->open_mode = 0;
  s->info_only = 0;
  if (reader_prepare_open(info, 0, 0)) return 1;
  info->always_seek = 0;
  choose_fourcc(info);
  if (info->video_stream_number == 0) info->video_stream_number = 1;
  info->index_declined = 0;
  if (container_setup(info)) return 1;
  const int rc = index_files_named(info) ? open_from_index_files(info) : scan(info);
  s->quick_sufficient = rc == 0 && info->quick_open && !s->index_mode;
  return rc;
}

int reader_open_split(mpegInInfo* info, int32_t split_mode) {
  mpegin_reader_state* s = reader_state(info);
  s->open_mode = 1;
  s->info_only = 0;
  if (reader_prepare_open(info, 1, split_mode)) return 1;
  // The caller's callbacks receive the split mode as their context, as after each split seek.
  if (split_mode) s->stream_mode_value = uint32_t(split_mode);
  choose_fourcc(info);
  if (info->video_stream_number == 0) info->video_stream_number = 1;
  info->index_declined = 0;
  if (container_setup(info)) return 1;
  info->always_seek = 1;
  return scan(info);
}

namespace {

// Checks a narrow or wide name and copies it into the state: 0, or 1 with the message.
int store_open_name(mpegInInfo* info, const char* name, const char16_t* wide) {
  info->file_name = name;
  info->wide_file_name = wide;
  if (reader_name_check(info)) return 1;
  reader_store_name(info);
  return 0;
}

// Points the record's name fields at the state's stored name.
void name_from_state(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (s->wide_name) {
    info->file_name = nullptr;
    info->wide_file_name = s->wide_file_name;
  } else {
    info->file_name = s->file_name;
    info->wide_file_name = nullptr;
  }
}

// The reopen rule: the unchanged file of a quick open keeps its counts; the streams are set up
// again without a scan. 0 reopened, 1 when a normal open must follow.
int try_reopen(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (!s->reopen.valid || (s->container_flags & (CONTAINER_FILE_LIST | CONTAINER_IFO)) || s->index_mode) return 1;
  uint64_t size = 0;
  int64_t modified = 0;
  if (query_file(s, &size, &modified) || size != s->reopen.size || modified != s->reopen.modified) return 1;
  if (!same_options(options_of(info), s->reopen)) return 1;
  const int32_t prepended = s->timing.prepended_frames;
  const int64_t prepended_ticks = s->timing.prepended_ticks;
  if (info->is_open) mpegInClose(info);
  const uint32_t frames = info->video_frame_count;
  const uint64_t samples = info->audio_sample_count;
  const int64_t vstart = info->video_start_time, vend = info->video_end_time, astart = info->audio_start_time;
  const int had_video = frames != 0, had_audio = samples != 0;
  if (reader_prepare_open(info, 0, 0) || container_setup(info)) {
    mpegInClose(info);
    return 1;
  }
  // The set-up timed the pictures again; the frames placed before them stay.
  mpegin_video_timing* timing = &reader_state(info)->timing;
  timing->prepended_frames = prepended;
  timing->prepended_ticks = prepended_ticks;
  timing->leading_frames += prepended;
  if ((had_video && !info->has_video) || (had_audio && !info->has_audio)) {
    mpegInClose(info);
    return 1;
  }
  info->has_video = had_video;
  info->has_audio = had_audio;
  info->video_frame_count = frames;
  info->audio_sample_count = samples;
  info->sample_count32 = samples > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(samples);
  info->video_start_time = vstart;
  info->video_end_time = vend;
  info->audio_start_time = astart;
  if (info->has_audio && probe_first_audio(info) != 0) info->has_audio = 0;
  create_decoders(info);
  if (!info->has_video && !info->has_audio) {
    reader_error(info, "Unable to decode any audio or video data in input file");
    mpegInClose(info);
    return 1;
  }
  return 0;
}

int32_t open_with_index_files(mpegInInfo* info, const char* audio, const char16_t* audio_w, const char* video,
                              const char16_t* video_w, int32_t mode);

int open_by_name(mpegInInfo* reader, const char* name, const char16_t* wide) {
  if (!reader || !reader->state) return 1;
  mpegin_reader_state* s = reader_state(reader);
  reader_resolve_callbacks(reader);
  s->abort = 0;
  if (!name && !wide) {
    if (!s->file_name[0] && !(s->wide_name && s->wide_file_name[0])) {
      reader_error(reader, "No input file specified");
      return 1;
    }
  } else {
    const bool same = wide ? (s->wide_name && same_wide(s->wide_file_name, wide))
                           : (!s->wide_name && strcmp(s->file_name, name) == 0);
    if (!same) s->reopen.valid = 0;
  }
  if (try_reopen(reader) == 0) return 0;
  if (reader->is_open) mpegInClose(reader);
  if ((name || wide) && store_open_name(reader, name, wide)) return 1;
  s->index_mode = reader->quick_open ? 0 : 1;
  name_from_state(reader);
  const int rc = reader_open(reader);
  if (rc) {
    s->file_name[0] = '\0';
    s->wide_file_name[0] = 0;
    s->reopen.valid = 0;
    mpegInClose(reader);
    return rc;
  }
  uint64_t size = 0;
  int64_t modified = 0;
  if (query_file(s, &size, &modified) == 0) {
    s->reopen = options_of(reader);
    s->reopen.size = size;
    s->reopen.modified = modified;
    s->reopen.valid = 1;
  }
  return 0;
}

}  // namespace

// Clears every pointer and binding a state owns, so a copy of it frees nothing of the original.
void clear_owned(mpegin_reader_state* s) {
  s->video_index = s->audio_index = nullptr;
  s->video_index_top = -1;
  s->index_file_names[0] = s->index_file_names[1] = nullptr;
  s->index_fd_plus1[0] = s->index_fd_plus1[1] = 0;
  s->index_grow_fd_plus1[0] = s->index_grow_fd_plus1[1] = 0;
  s->mxf_index_table = nullptr;
  s->mxf_index_entries = 0;
  s->h264 = nullptr;
  s->ifo_image = nullptr;
  s->cells = nullptr;
  s->cell_count = 0;
  s->video_reader = es_bit_reader{};
  s->mpgdmux_lib = s->mxfdmux_lib = s->mp4dmux_lib = sibling_library{};
  s->mpgdmux_fn = mpgdmux_entries{};
  s->mxfdmux_fn = s->mp4dmux_fn = container_entries{};
  s->mpgdmux_handle = nullptr;
  s->mxfdmux_handle = s->mp4dmux_handle = nullptr;
  s->mpgvdec_lib = s->h264dec_lib = s->mpgadec_lib = s->aacadec_lib = s->dolby_lib = sibling_library{};
  memset(s->mpgvdec_fn, 0, sizeof s->mpgvdec_fn);
  s->h264dec_fn[0] = s->mpgadec_fn[0] = s->aacadec_fn[0] = s->dolby_fn[0] = nullptr;
  s->video_decoder = s->subpicture_decoder = s->audio_decoder = nullptr;
  memset(s->picture_buffer, 0, sizeof s->picture_buffer);
  s->picture_buffer_bytes = 0;
  s->vro = {};
  s->audio_frame_buffer = nullptr;
  s->audio.reader = es_bit_reader{};
  s->audio.position = -1;
  s->overlay = mpegin_overlay{};
  s->gop = nullptr;
  s->release_gop = nullptr;
  s->audio_frame_buffer_bytes = 0;
  s->ts_input = nullptr;
  s->release_ts_input = nullptr;
}

namespace {

// The record's name: narrow when it has one, else UTF-16.
bool names_entry(const cache_entry& e, const mpegInInfo* info) {
  if (!e.used) return false;
  if (info->file_name && info->file_name[0]) return !e.wide && strcmp(e.name, info->file_name) == 0;
  return info->wide_file_name && e.wide && same_wide(e.wide_name, info->wide_file_name);
}

bool entry_matches(const cache_entry& e, const mpegInInfo* info) {
  uint64_t size = 0;
  int64_t modified = 0;
  const bool narrow = info->file_name && info->file_name[0];
  if (query_name(narrow ? info->file_name : nullptr, narrow ? nullptr : info->wide_file_name, &size, &modified)) {
    return false;
  }
  return size == e.size && modified == e.modified && same_options(options_of(info), options_of(&e.info));
}

// The cache lookup: 0 when the record was restored and its streams set up again.
int cache_restore(mpegInInfo* info) {
  const bool narrow = info->file_name && info->file_name[0];
  if (!narrow && !(info->wide_file_name && info->wide_file_name[0])) return 1;
  cache_lock();
  int found = -1;
  for (int i = 0; i < 6; ++i) {
    if (!names_entry(g_cache[i], info)) continue;
    if (entry_matches(g_cache[i], info)) found = i;
    break;  // a name match that fails the other tests ends the search
  }
  if (found < 0) {
    cache_unlock();
    return 1;
  }
  const cache_entry& e = g_cache[found];
  // The caller's own fields stay; everything the scan found comes from the entry.
  mpegInInfo keep = *info;
  *info = e.info;
  info->progress_callback = keep.progress_callback;
  info->decode_flags = keep.decode_flags;
  info->external_frame_buffer = keep.external_frame_buffer;
  info->frame_descriptor = keep.frame_descriptor;
  info->conversion_argument = keep.conversion_argument;
  info->option_224 = keep.option_224;
  info->split_seek = keep.split_seek;
  info->split_read = keep.split_read;
  info->prompt_index_mode = keep.prompt_index_mode;
  info->output_fourcc = keep.output_fourcc;
  info->malloc = keep.malloc;
  info->free = keep.free;
  info->err_printf = keep.err_printf;
  info->wrn_printf = keep.wrn_printf;
  info->inf_printf = keep.inf_printf;
  info->prg_printf = keep.prg_printf;
  info->lookup = keep.lookup;
  info->file_name = keep.file_name;
  info->wide_file_name = keep.wide_file_name;
  info->state = nullptr;
  info->is_open = 0;
  choose_fourcc(info);
  if (reader_create_state(info)) {
    cache_unlock();
    return 1;
  }
  mpegin_reader_state* s = reader_state(info);
  const mpegin_reader_state fresh_head = *s;
  *s = e.state;
  cache_unlock();
  // Nothing the storing reader owned survives the copy.
  s->malloc_fn = fresh_head.malloc_fn;
  s->free_fn = fresh_head.free_fn;
  s->embedded = fresh_head.embedded;
  s->caller_block = fresh_head.caller_block;
  memcpy(s->library_folder, fresh_head.library_folder, sizeof s->library_folder);
  clear_owned(s);
  reader_resolve_callbacks(info);
  s->reopen = options_of(info);
  s->reopen.size = e.size;
  s->reopen.modified = e.modified;
  s->reopen.valid = 1;
  if (try_reopen(info) != 0) {
    mpegInCloseMPEG(info);
    return 1;
  }
  return 0;
}

void cache_store(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  uint64_t size = 0;
  int64_t modified = 0;
  if (query_file(s, &size, &modified)) return;
  cache_lock();
  cache_entry& e = g_cache[g_next_slot];
  e.info = *info;
  e.state = *s;
  // The copy keeps results only, never what the storing reader owns.
  e.info.state = nullptr;
  e.info.file_name = nullptr;
  e.info.wide_file_name = nullptr;
  clear_owned(&e.state);
  memcpy(e.name, s->file_name, sizeof e.name);
  memcpy(e.wide_name, s->wide_file_name, sizeof e.wide_name);
  e.wide = s->wide_name;
  e.size = size;
  e.modified = modified;
  e.used = 1;
  g_next_slot = (g_next_slot + 1) % 6;
  cache_unlock();
}

// The extension of a name: the text after its last '.'.
const char* extension_of(const char* name) {
  const char* dot = strrchr(name, '.');
  return dot ? dot + 1 : "";
}

// The parsers an open file holds, in the order sleep and wake visit them.
std::vector<es_bit_reader*> open_parsers(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  std::vector<es_bit_reader*> readers;
  if (info->has_video && s->video_reader.parser) readers.push_back(&s->video_reader);
  return readers;
}

// SleepParser or WakeParser of the demultiplexer serving `r`: its answer, 0 without one.
int32_t parser_sleep_call(mpegin_reader_state* s, es_bit_reader* r, bool sleep) {
  switch (r->demux) {
    case ES_DEMUX_MPEG: {
      auto fn = sleep ? s->mpgdmux_fn.SleepParser : s->mpgdmux_fn.WakeParser;
      return s->mpgdmux_handle && fn ? fn(s->mpgdmux_handle, r->parser) : 0;
    }
    case ES_DEMUX_MXF: {
      auto fn = sleep ? s->mxfdmux_fn.SleepParser : s->mxfdmux_fn.WakeParser;
      return s->mxfdmux_handle && fn ? fn(s->mxfdmux_handle, r->parser) : 0;
    }
    case ES_DEMUX_MP4: {
      return s->mp4dmux_handle ? mp4_call_sleep_or_wake(s->mp4dmux_fn, s->mp4dmux_handle, r->parser, sleep) : 0;
    }
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

MPEGIN_EXPORT int32_t mpegInOpen(mpegInInfo* reader, const char* name) { return open_by_name(reader, name, nullptr); }

MPEGIN_EXPORT int32_t mpegInOpenW(mpegInInfo* reader, const char16_t* name) {
  return open_by_name(reader, nullptr, name ? name : nullptr) ;
}

MPEGIN_EXPORT int32_t mpegInOpenMPEG(mpegInInfo* info) {
  if (!info || reader_name_check(info)) return 1;
  int mode = 0;
  const std::string name = info->wide_file_name && info->wide_file_name[0]
                               ? platform_utf16_to_utf8(std::u16string_view(info->wide_file_name))
                               : std::string(info->file_name ? info->file_name : "");
  const char* ext = extension_of(name.c_str());
  if (!strcmp(ext, "ifo") || !strcmp(ext, "IFO") || !strcmp(ext, "qpl") || !strcmp(ext, "QPL")) mode = 2;
  // DVD-VR recordings keep their index in files beside them: read them when there are any.
  std::string vdx, adx;
  if (!strcmp(ext, "vro") || !strcmp(ext, "VRO")) {
    mode = 1;
    info->quick_open = 0;
    const std::string base = name.substr(0, name.size() - strlen(ext) - 1);
    vdx = base + ".vdx";
    adx = base + ".adx";
    const bool have_v = access(vdx.c_str(), R_OK) == 0, have_a = access(adx.c_str(), R_OK) == 0;
    if ((have_v || have_a) &&
        open_with_index_files(info, have_a ? adx.c_str() : nullptr, nullptr, have_v ? vdx.c_str() : nullptr, nullptr,
                              0) == 0) {
      return 0;
    }
  }
  if (mode == 0 && info->quick_open && cache_restore(info) == 0) return 0;
  if (reader_create_state(info)) return 1;
  reader_resolve_callbacks(info);
  mpegin_reader_state* s = reader_state(info);
  if (store_open_name(info, info->file_name, info->wide_file_name)) return 1;
  s->index_mode = info->quick_open ? 0 : 1;
  if (reader_open(info)) {
    mpegInCloseMPEG(info);
    return 1;
  }
  // The index of a recording is saved for the next open (a failure leaves the open as it is).
  if (mode == 1) mpegInSaveIdx(info, info->has_audio ? adx.c_str() : nullptr, info->has_video ? vdx.c_str() : nullptr);
  if (mode == 0 && s->quick_sufficient) cache_store(info);
  return 0;
}

}  // extern "C"

namespace {

bool empty_name(const char* n, const char16_t* w) { return !(n && n[0]) && !(w && w[0]); }

// An open that reads its index from index files (mode 0: entries read from the files on demand;
// otherwise loaded, the files closed). Without any index name it is mpegInOpenMPEG.
int32_t open_with_index_files(mpegInInfo* info, const char* audio, const char16_t* audio_w, const char* video,
                              const char16_t* video_w, int32_t mode) {
  if (!info) return 1;
  if (empty_name(audio, audio_w) && empty_name(video, video_w)) return mpegInOpenMPEG(info);
  if (reader_name_check(info) || reader_create_state(info)) return 1;
  reader_resolve_callbacks(info);
  mpegin_reader_state* s = reader_state(info);
  if (store_open_name(info, info->file_name, info->wide_file_name)) return 1;
  int rc = 1;
  if (set_index_file_name(info, 0, video, video_w) || set_index_file_name(info, 1, audio, audio_w)) {
    reader_error(info, "Unable to allocate memory for the index file names");
  } else {
    s->index_in_memory = mode != 0;
    s->index_mode = 1;
    rc = reader_open(info);
  }
  set_index_file_name(info, 0, nullptr, nullptr);
  set_index_file_name(info, 1, nullptr, nullptr);
  if (rc) mpegInCloseMPEG(info);
  return rc ? 1 : 0;
}

}  // namespace

extern "C" {

MPEGIN_EXPORT int32_t mpegInOpenMPEGIdx(mpegInInfo* info, const char* audio_name, const char* video_name,
                                        int32_t mode) {
  return open_with_index_files(info, audio_name, nullptr, video_name, nullptr, mode);
}

MPEGIN_EXPORT int32_t mpegInOpenMPEGIdxW(mpegInInfo* info, const char16_t* audio_name, const char16_t* video_name,
                                         int32_t mode) {
  return open_with_index_files(info, nullptr, audio_name, nullptr, video_name, mode);
}

MPEGIN_EXPORT int32_t mpegInOpenPrimary(resource_lookup lookup, mpegInInfo* info) {
  if (!info) return 1;
  info->lookup = lookup;
  return mpegInOpenMPEG(info);
}

MPEGIN_EXPORT void mpegInSleepFiles(mpegInInfo* reader) {
  if (!reader || !reader->state) return;
  mpegin_reader_state* s = reader_state(reader);
  for (es_bit_reader* r : open_parsers(reader)) parser_sleep_call(s, r, true);
  s->asleep = 1;
}

MPEGIN_EXPORT int32_t mpegInWakeFiles(mpegInInfo* reader) {
  if (!reader || !reader->state) return 0;
  mpegin_reader_state* s = reader_state(reader);
  for (es_bit_reader* r : open_parsers(reader)) {
    const int32_t rc = parser_sleep_call(s, r, false);
    if (rc) return rc;
  }
  s->asleep = 0;
  return 0;
}

}  // extern "C"
