// Container choice, demultiplexer set-up and the stream tables.
#include "container.h"
#include "dolby_probe.h"
#include "video_stream.h"
#include "ifo_set.h"
#include "mp4_calls.h"

#include <stdio.h>
#include <string.h>

namespace {

void clear_table(mpegin_stream_table& t, int capacity) {
  memset(&t, 0, sizeof t);
  t.capacity = capacity;
}

// Adds an entry; streams beyond the table's size are ignored (-1).
int add_entry(mpegin_stream_table& t, const mpegin_stream_slot& slot) {
  if (t.count >= t.capacity) return -1;
  t.slots[t.count] = slot;
  return t.count++;
}

// Mask bits and PID slots only for ids inside their range.
void set_bit(uint32_t& mask, int bit) {
  if (bit >= 0 && bit < 32) mask |= 1u << bit;
}
void set_pid(uint32_t* pids, int count, int index, uint32_t pid) {
  if (index >= 0 && index < count) pids[index] = pid;
}

const char* extension_of(const char* name) {
  const char* dot = strrchr(name, '.');
  return dot ? dot : "";
}

uint32_t container_flags_for(const char* ext) {
  struct Row { const char* lower; const char* upper; uint32_t flag; };
  static const Row rows[] = {{".ifo", ".IFO", CONTAINER_IFO}, {".qpl", ".QPL", CONTAINER_FILE_LIST},
                             {".vro", ".VRO", CONTAINER_VRO}, {".vob", ".VOB", CONTAINER_VOB},
                             {".mxf", ".MXF", CONTAINER_MXF}, {".mp4", ".MP4", CONTAINER_MP4}};
  for (const Row& r : rows)
    if (strcmp(ext, r.lower) == 0 || strcmp(ext, r.upper) == 0) return r.flag;
  return 0;
}

bool stream_mode(const mpegin_reader_state* s) { return s->open_mode == 1; }

// The caller-fed stream's words, alike in the MPEG and MXF demultiplexers' settings.
template <class Settings>
void fill_stream_mode(Settings& settings, mpegInInfo* info) {
  settings.caller_reads = 1;
  settings.seek_cb = info->split_seek;
  settings.read_cb = info->split_read;
  settings.read_context = reinterpret_cast<void*>(uintptr_t(reader_state(info)->stream_mode_value));
  settings.known_file_size_low = uint32_t(info->file_size);
  settings.known_file_size_high = uint32_t(info->file_size >> 32);
}


void copy_list(const mpegin_stream_table& t, mpegin_stream_entry* list, int size) {
  memset(list, 0, sizeof(mpegin_stream_entry) * size);
  for (int i = 0; i < t.count && i < size; ++i) {
    list[i].pid = uint16_t(t.slots[i].pid);
    list[i].stream_id = t.slots[i].stream_id;
    list[i].sub_stream_id = t.slots[i].sub_stream_id;
    list[i].present = uint16_t(t.slots[i].in_use);
  }
}

int setup_mpeg(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (!s->mpgdmux_fn.New &&
      sibling_bind(&s->mpgdmux_lib, s->library_folder, kMpgdmuxTable, reinterpret_cast<void**>(&s->mpgdmux_fn))) {
    reader_error(info, "Unable to load MPEG demuxer");
    return 1;
  }
  mpgdmux_settings settings{};
  settings.use_vts_menu = int32_t(info->use_vts_menu);
  settings.title_number = info->title_number;
  settings.menu_language_unit = info->pgc_number;
  settings.angle_number = info->angle_number;
  settings.probe_size_mb = int32_t(info->probe_size_mb);
  settings.discovery_stop_mask = int32_t(info->discovery_stop_mask);
  if (stream_mode(s)) {
    fill_stream_mode(settings, info);
  } else if (info->split_read_mode) {
    settings.caller_files = 1;
    settings.open_cb = reinterpret_cast<decltype(settings.open_cb)>(info->split_read_callbacks[0]);
    settings.open_w_cb = reinterpret_cast<decltype(settings.open_w_cb)>(info->split_open_w);
    settings.file_seek_cb = reinterpret_cast<decltype(settings.file_seek_cb)>(info->split_read_callbacks[1]);
    settings.file_read_cb = reinterpret_cast<decltype(settings.file_read_cb)>(info->split_read_callbacks[2]);
    settings.close_cb = reinterpret_cast<decltype(settings.close_cb)>(info->split_read_callbacks[3]);
    settings.file_context = reinterpret_cast<void*>(uintptr_t(s->stream_mode_value));
    settings.known_file_size_low = uint32_t(info->file_size);
    settings.known_file_size_high = uint32_t(info->file_size >> 32);
  }
  auto& fn = s->mpgdmux_fn;
  s->mpgdmux_handle = fn.New(&reader_demux_lookup, info, &settings);
  if (!s->mpgdmux_handle) {
    container_release(info);
    return 1;
  }
  int32_t rc = stream_mode(s) ? fn.Open(s->mpgdmux_handle, 0, nullptr)
               : s->wide_name ? fn.OpenW(s->mpgdmux_handle, 0, s->wide_file_name)
                              : fn.Open(s->mpgdmux_handle, 0, s->file_name);
  if (rc != 0) {
    container_release(info);
    return 1;
  }
  file_info_struct fi{};
  if (fn.GetFileInfo(s->mpgdmux_handle, &fi) != 0) {
    container_release(info);
    return 1;
  }
  info->title_count = int32_t(fi.titles);
  info->angle_count = int32_t(fi.angles);
  if (!stream_mode(s)) info->file_size = uint64_t(fi.file_size_low) | uint64_t(fi.file_size_high) << 32;
  s->file_size = info->file_size;
  info->system_stream_type = fi.system_stream_type;
  s->last_position = int64_t(info->file_size) - 1;
  const bool ts = fi.system_stream_type == 3;
  info->ts_extra_bytes = ts && fi.ts_packet_size >= 188 ? fi.ts_packet_size - 188 : 0;
  info->file_info_flag = fi.flags & 1;

  bool ac3_probed = false, ac3_usable = true;
  s->dolby_capability = 0;
  for (uint32_t p = 0; p < fi.programs; ++p) {
    program_info_struct pi{};
    if (fn.GetProgramInfo(s->mpgdmux_handle, &pi, int32_t(p)) != 0) continue;
    if (pi.descriptor_length > 11 && pi.descriptors && memcmp(pi.descriptors, "\x05\x04HDMV", 6) == 0) s->hdmv = 1;
    const uint32_t in_use = ts ? pi.program_number : 1;
    for (uint32_t n = 0; n < pi.streams; ++n) {
      stream_info_struct si{};
      if (fn.GetStreamInfo(s->mpgdmux_handle, &si, int32_t(p), int32_t(n)) != 0) continue;
      if (si.pes_scrambling || si.ts_scrambling) continue;
      mpegin_stream_slot slot{};
      slot.in_use = in_use;
      slot.program = p;
      slot.stream = n;
      slot.pid = si.pid;
      slot.stream_id = si.stream_id;
      slot.sub_stream_id = si.sub_stream_id;
      slot.stream_type = si.stream_type;
      const int id = si.stream_id, sub = si.sub_stream_id;
      switch (si.kind) {
        case MPGDMUX_KIND_VIDEO:
          if (add_entry(s->video, slot) < 0) break;
          set_bit(info->video_id_mask, id - 0xE0);
          if (ts) set_pid(info->video_pids, 16, id - 0xE0, si.pid);
          info->has_video = 1;
          break;
        case MPGDMUX_KIND_MPEG_AUDIO:
          if (add_entry(s->mpeg_audio, slot) < 0) break;
          set_bit(info->mpeg_audio_id_mask, id - 0xC0);
          if (ts) set_pid(info->mpeg_audio_pids, 32, id - 0xC0, si.pid);
          info->has_audio = 1;
          break;
        case MPGDMUX_KIND_AC3:
        case MPGDMUX_KIND_EAC3: {
          if (!ac3_probed) {
            ac3_probed = true;
            // Opens for decoding list AC-3 only when the Dolby decoder answers its query;
            // information and caller-fed opens list the streams as found.
            ac3_usable = s->info_only || s->open_mode == 1 || dolby_probe(info) == 0;
            if (ac3_usable && !s->info_only && s->open_mode != 1) dolby_unbind(info);
          }
          if (!ac3_usable) break;
          int index = add_entry(s->ac3, slot);
          if (index < 0) break;
          set_bit(info->ac3_id_mask, !ts && sub ? sub - 0x80 : index);
          if (ts) set_pid(info->ac3_pids, 8, index, si.pid);
          info->has_audio = 1;
          break;
        }
        case MPGDMUX_KIND_LPCM:
          if (add_entry(s->lpcm, slot) < 0) break;
          set_bit(info->lpcm_id_mask, sub - 0xA0);
          info->has_audio = 1;
          break;
        case MPGDMUX_KIND_AES3:
        case MPGDMUX_KIND_HDMV_AUDIO: {
          int index = add_entry(s->aes3, slot);
          if (index < 0) break;
          set_bit(info->aes3_id_mask, index);
          if (ts) set_pid(info->aes3_pids, 8, index, si.pid);
          s->pcm_flavour = si.kind == MPGDMUX_KIND_AES3 ? 10 : 13;
          info->has_audio = 1;
          break;
        }
        case MPGDMUX_KIND_DTS:
          if (add_entry(s->dts, slot) < 0) break;
          set_bit(info->dts_id_mask, sub - 0x88);
          info->has_audio = 1;
          break;
        case MPGDMUX_KIND_SDDS:
          if (add_entry(s->sdds, slot) < 0) break;
          set_bit(info->sdds_id_mask, sub - 0x90);
          info->has_audio = 1;
          break;
        case MPGDMUX_KIND_SUBPICTURE:
          if (add_entry(s->subpicture, slot) < 0) break;
          set_bit(info->subpicture_id_mask, sub - 0x20);
          info->has_subpicture = 1;
          break;
        default:
          break;
      }
    }
  }
  return 0;
}

// The MP4 demultiplexer's file callbacks: its open hands over the name untyped (as Open or
// OpenW stored it), so the caller's callbacks are reached through these, with the record as
// the demultiplexer's context and the caller's value as theirs.
using caller_open = decltype(mpgdmux_settings::open_cb);
using caller_open_w = decltype(mpgdmux_settings::open_w_cb);
using caller_seek = decltype(mpgdmux_settings::file_seek_cb);
using caller_read = decltype(mpgdmux_settings::file_read_cb);
using caller_close = decltype(mpgdmux_settings::close_cb);

void* caller_value(mpegInInfo* info) { return reinterpret_cast<void*>(uintptr_t(reader_state(info)->stream_mode_value)); }

intptr_t mp4_file_open(void* context, const void* name) {
  auto* info = static_cast<mpegInInfo*>(context);
  if (reader_state(info)->wide_name && info->split_open_w)
    return reinterpret_cast<caller_open_w>(info->split_open_w)(caller_value(info), static_cast<const char16_t*>(name));
  return reinterpret_cast<caller_open>(info->split_read_callbacks[0])(caller_value(info), static_cast<const char*>(name));
}
int32_t mp4_file_seek(void* context, intptr_t h, uint32_t low, uint32_t high) {
  auto* info = static_cast<mpegInInfo*>(context);
  return reinterpret_cast<caller_seek>(info->split_read_callbacks[1])(caller_value(info), h, low, high);
}
int32_t mp4_file_read(void* context, intptr_t h, uint8_t* buffer, uint32_t count) {
  auto* info = static_cast<mpegInInfo*>(context);
  return reinterpret_cast<caller_read>(info->split_read_callbacks[2])(caller_value(info), h, buffer, count);
}
void mp4_file_close(void* context, intptr_t h) {
  auto* info = static_cast<mpegInInfo*>(context);
  reinterpret_cast<caller_close>(info->split_read_callbacks[3])(caller_value(info), h);
}

// MXF and MP4 are probed quietly: a missing library or a refused file just moves on.
int setup_outside(mpegInInfo* info, sibling_library& lib, const sibling_entry_table& table, container_entries& fn,
                  void*& handle, const char* missing) {
  mpegin_reader_state* s = reader_state(info);
  if (!fn.New && sibling_bind(&lib, s->library_folder, table, reinterpret_cast<void**>(&fn))) {
    if (!s->quiet) reader_error(info, "%s", missing);
    return 1;
  }
  mxfdmux_settings settings{};
  mp4dmux_settings_record mp4{};
  const void* record = &settings;
  if (&fn == &s->mxfdmux_fn) {
    settings.probe_size_mb = info->probe_size_mb;
    if (stream_mode(s)) {
      fill_stream_mode(settings, info);
    } else if (info->split_read_mode) {
      settings.caller_files = 1;
      for (int i = 0; i < 4; ++i) settings.file_callbacks[i] = info->split_read_callbacks[i];
      settings.file_context = reinterpret_cast<void*>(uintptr_t(s->stream_mode_value));
    }
  } else {
    record = &mp4;
    if (stream_mode(s)) {
      mp4.caller_reads = 1;
      mp4.seek_cb = info->split_seek;
      mp4.read_cb = info->split_read;
      mp4.read_context = reinterpret_cast<void*>(uintptr_t(s->stream_mode_value));
      mp4.file_size = info->file_size;
    } else if (info->split_read_mode) {
      mp4.caller_files = 1;
      // The demultiplexer hands its one open callback the name as stored: a UTF-16 name goes to
      // the caller's UTF-16 open where there is one.
      if (info->split_read_callbacks[0] && info->split_read_callbacks[1] && info->split_read_callbacks[2] &&
          info->split_read_callbacks[3]) {
        mp4.open_cb = reinterpret_cast<void*>(&mp4_file_open);
        mp4.file_seek_cb = reinterpret_cast<void*>(&mp4_file_seek);
        mp4.file_read_cb = reinterpret_cast<void*>(&mp4_file_read);
        mp4.close_cb = reinterpret_cast<void*>(&mp4_file_close);
      }
      mp4.file_context = info;
      mp4.file_size = info->file_size;
    }
  }
  const bool is_mp4 = &fn == &s->mp4dmux_fn;
  handle = is_mp4 ? mp4_call_new(fn, reinterpret_cast<void*>(&reader_demux_lookup), info, record)
               : fn.New(reinterpret_cast<void*>(&reader_demux_lookup), info, record);
  if (!handle) {
    container_release(info);
    return 1;
  }
  int32_t rc;
  if (is_mp4) {
    rc = stream_mode(s) ? mp4_call_open(fn, handle, nullptr)
         : s->wide_name ? mp4_call_open_w(fn, handle, s->wide_file_name)
                        : mp4_call_open(fn, handle, s->file_name);
  } else {
    rc = s->wide_name ? fn.OpenW(handle, 0, s->wide_file_name) : fn.Open(handle, 0, s->file_name);
  }
  if (rc != 0) {
    container_release(info);
    return 1;
  }
  return 0;
}

// The MXF file's streams: video entries and the PCM kinds in the AES3 table.
int fill_mxf_tables(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  uint32_t file[29] = {};
  if (s->mxfdmux_fn.GetFileInfo(s->mxfdmux_handle, file) != 0) {
    container_release(info);
    return 1;
  }
  if (!stream_mode(s)) {
    info->file_size = uint64_t(file[6]) << 32 | file[5];
    s->file_size = info->file_size;
  }
  info->system_stream_type = file[4];
  memcpy(s->file_words, file + 1, sizeof s->file_words);
  if (file[7] && file[8] == 15 && file[9]) memcpy(s->pcm_description, file + 7, sizeof s->pcm_description);
  for (uint32_t i = 0; i < file[0] && i < 256; ++i) {
    uint32_t w[16] = {};
    if (s->mxfdmux_fn.GetStreamInfo(s->mxfdmux_handle, w, int32_t(i)) != 0) continue;
    mpegin_stream_slot slot{};
    slot.in_use = 1;
    slot.stream = i;
    slot.pid = w[1];
    if (w[0] == 1) {
      slot.stream_type = 2;
      if (add_entry(s->video, slot) < 0) continue;
      set_bit(info->video_id_mask, int(w[1]) - 0xE0);
      info->has_video = 1;
    } else if (w[0] == 2 || w[0] == 3) {
      memcpy(slot.extra, w + 2, 3 * sizeof(uint32_t));
      const int index = add_entry(s->aes3, slot);
      if (index < 0) continue;
      set_bit(info->aes3_id_mask, index);
      memcpy(s->pcm_description, w + 2, sizeof s->pcm_description);
      s->pcm_flavour = w[0] == 2 ? 11 : 12;
      info->has_audio = 1;
    }
  }
  return 0;
}

// The MP4 file's tracks: video (MPEG-4 visual, AVC, MPEG-2), AAC and MPEG audio in the MPEG
// audio table, big-endian PCM in the AES3 table.
int fill_mp4_tables(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  mp4dmux_file_record file{};
  if (mp4_call_file_info(s->mp4dmux_fn, s->mp4dmux_handle, &file) != 0) {
    container_release(info);
    return 1;
  }
  if (!stream_mode(s)) {
    info->file_size = uint64_t(file.file_size);
    s->file_size = info->file_size;
  }
  info->system_stream_type = uint32_t(file.file_type);
  s->last_position = int64_t(info->file_size) - 1;
  memcpy(&s->mp4_file_value, &file.duration, sizeof s->mp4_file_value);
  for (int32_t i = 0; i < file.stream_count && i < 256; ++i) {
    mp4dmux_stream_record w{};
    if (mp4_call_stream_info(s->mp4dmux_fn, s->mp4dmux_handle, &w, i) != 0) continue;
    mpegin_stream_slot slot{};
    slot.in_use = 1;
    slot.stream = uint32_t(i);
    slot.pid = w.track_id;
    slot.stream_type = uint32_t(w.kind);
    slot.extra[3] = uint32_t(w.kind);
    slot.extra[4] = uint32_t(uint64_t(w.sample_count));
    slot.extra[5] = uint32_t(uint64_t(w.sample_count) >> 32);
    switch (w.kind) {
      case MP4_KIND_MPEG4:
      case MP4_KIND_AVC:
      case MP4_KIND_H264:
      case MP4_KIND_MPEG2: {
        slot.stream_type = w.kind == MP4_KIND_MPEG4 ? 0x10 : w.kind == MP4_KIND_MPEG2 ? 0x02 : 0x1B;
        slot.extra[0] = uint32_t(w.frame_period);
        const int index = add_entry(s->video, slot);
        if (index < 0) break;
        set_bit(info->video_id_mask, index);
        set_pid(info->video_pids, 16, index, w.track_id);
        info->has_video = 1;
        break;
      }
      case MP4_KIND_AAC:
      case MP4_KIND_MPEG_AUDIO: {
        const int index = add_entry(s->mpeg_audio, slot);
        if (index < 0) break;
        set_bit(info->mpeg_audio_id_mask, index);
        info->has_audio = 1;
        break;
      }
      case MP4_KIND_PCM: {
        slot.extra[0] = w.bits_per_sample;
        slot.extra[1] = w.channels;
        slot.extra[2] = uint32_t(w.sample_rate);
        const int index = add_entry(s->aes3, slot);
        if (index < 0) break;
        set_bit(info->aes3_id_mask, index);
        s->pcm_flavour = 14;
        info->has_audio = 1;
        break;
      }
      default:
        break;
    }
  }
  return 0;
}

}  // namespace

void name_stream(const mpegInInfo* info, const char* kind, int32_t number, const mpegin_stream_identity& id,
                 char* text, size_t size) {
  if (!static_cast<const mpegin_reader_state*>(info->state)->mpgdmux_handle) {
    snprintf(text, size, "%s stream %d (track 0x%X)", kind, int(number), unsigned(id.pid));
  } else if (info->system_stream_type == 3) {
    snprintf(text, size, "%s stream %d (PID 0x%X)", kind, int(number), unsigned(id.pid));
  } else if (id.stream_id == 0xBD && id.sub_stream_id) {
    snprintf(text, size, "%s stream %d (sub-stream 0x%02X)", kind, int(number), unsigned(id.sub_stream_id));
  } else {
    snprintf(text, size, "%s stream %d (stream id 0x%02X)", kind, int(number), unsigned(id.stream_id));
  }
}

void container_release(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (!s) return;
  release_ifo(info);
  if (s->video_reader.parser || s->video_reader.output) close_es_stream(info, &s->video_reader);
  release_h264_state(info);
  if (s->mpgdmux_handle) {
    s->mpgdmux_fn.Close(s->mpgdmux_handle);
    s->mpgdmux_fn.Free(s->mpgdmux_handle);
    s->mpgdmux_handle = nullptr;
  }
  if (s->mpgdmux_fn.New) sibling_unbind(&s->mpgdmux_lib, reinterpret_cast<void**>(&s->mpgdmux_fn), 22);
  container_entries* outside[] = {&s->mxfdmux_fn, &s->mp4dmux_fn};
  void** handles[] = {&s->mxfdmux_handle, &s->mp4dmux_handle};
  sibling_library* libs[] = {&s->mxfdmux_lib, &s->mp4dmux_lib};
  for (int i = 0; i < 2; ++i) {
    if (*handles[i]) {
      if (i == 1) {
        mp4_call_close(*outside[i], *handles[i]);
        mp4_call_free(*outside[i], *handles[i]);
      } else {
        outside[i]->Close(*handles[i]);
        outside[i]->Free(*handles[i]);
      }
      *handles[i] = nullptr;
    }
    if (outside[i]->New) sibling_unbind(libs[i], reinterpret_cast<void**>(outside[i]), 17);
  }
  info->is_open = 0;
}

int container_setup(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (info->progress_callback) s->progress = info->progress_callback;
  clear_table(s->video, 16);
  clear_table(s->mpeg_audio, 32);
  clear_table(s->ac3, 8);
  clear_table(s->aes3, 32);
  clear_table(s->dts, 16);
  clear_table(s->sdds, 8);
  clear_table(s->lpcm, 8);
  clear_table(s->subpicture, 32);
  // A reused reader starts from clean public tables.
  info->video_id_mask = info->mpeg_audio_id_mask = info->ac3_id_mask = info->dts_id_mask = 0;
  info->sdds_id_mask = info->lpcm_id_mask = info->aes3_id_mask = info->subpicture_id_mask = 0;
  memset(info->video_pids, 0, sizeof info->video_pids);
  memset(info->mpeg_audio_pids, 0, sizeof info->mpeg_audio_pids);
  memset(info->ac3_pids, 0, sizeof info->ac3_pids);
  memset(info->aes3_pids, 0, sizeof info->aes3_pids);
  s->container_flags = 0;
  s->hdmv = 0;
  if (!stream_mode(s)) {
    if (!s->wide_name && s->file_name[0] == '\0') {
      reader_error(info, "No filename specified");
      return 1;
    }
    std::string ext;
    if (s->wide_name) {
      // Extensions are ASCII: narrow the UTF-16 tail after the last '.'.
      const char16_t* w = s->wide_file_name;
      const char16_t* dot = nullptr;
      for (const char16_t* p = w; *p; ++p)
        if (*p == u'.') dot = p;
      for (const char16_t* p = dot; p && *p; ++p) ext += *p < 0x80 ? char(*p) : '?';
    } else {
      ext = extension_of(s->file_name);
    }
    s->container_flags = container_flags_for(ext.c_str());
  }
  int rc;
  if (s->container_flags & CONTAINER_MXF) {
    rc = setup_outside(info, s->mxfdmux_lib, kMxfdmuxTable, s->mxfdmux_fn, s->mxfdmux_handle,
                       "Unable to load MXF demuxer");
    if (rc == 0) rc = fill_mxf_tables(info);
  } else if (s->container_flags & CONTAINER_MP4) {
    rc = setup_outside(info, s->mp4dmux_lib, kMp4dmuxTable, s->mp4dmux_fn, s->mp4dmux_handle,
                       "Unable to load MP4 demuxer");
    if (rc == 0) rc = fill_mp4_tables(info);
  } else {
    s->quiet = 1;
    rc = setup_outside(info, s->mxfdmux_lib, kMxfdmuxTable, s->mxfdmux_fn, s->mxfdmux_handle,
                       "Unable to load MXF demuxer");
    if (rc == 0) s->container_flags |= CONTAINER_MXF;
    if (rc == 0) rc = fill_mxf_tables(info);
    if (rc != 0) {
      rc = setup_outside(info, s->mp4dmux_lib, kMp4dmuxTable, s->mp4dmux_fn, s->mp4dmux_handle,
                         "Unable to load MP4 demuxer");
      if (rc == 0) s->container_flags |= CONTAINER_MP4;
      if (rc == 0) rc = fill_mp4_tables(info);
    }
    s->quiet = 0;
    if (rc != 0) rc = setup_mpeg(info);
  }
  if (rc != 0) return rc;
  if ((s->container_flags & CONTAINER_IFO) && find_ifo_streams(info) != 0) {
    reader_error(info, "Unable to find any audio or video data in input file");
    container_release(info);
    return 1;
  }
  copy_list(s->video, info->video_streams, 16);
  copy_list(s->mpeg_audio, info->mpeg_audio_streams, 32);
  copy_list(s->ac3, info->ac3_streams, 8);
  copy_list(s->aes3, info->aes3_streams, 32);
  copy_list(s->dts, info->dts_streams, 16);
  copy_list(s->sdds, info->sdds_streams, 8);
  copy_list(s->lpcm, info->lpcm_streams, 8);
  copy_list(s->subpicture, info->subpicture_streams, 32);
  info->video_stream_count = s->video.count;
  info->mpeg_audio_stream_count = s->mpeg_audio.count;
  info->ac3_stream_count = s->ac3.count;
  info->aes3_stream_count = s->aes3.count;
  info->dts_stream_count = s->dts.count;
  info->sdds_stream_count = s->sdds.count;
  info->lpcm_stream_count = s->lpcm.count;
  info->subpicture_stream_count = s->subpicture.count;
  info->is_open = 1;
  if (!(info->external_frame_buffer || info->output_fourcc || (info->decode_flags & 0xB))) info->has_video = 0;
  if (info->has_video) {
    if (info->video_stream_number < 1 || info->video_stream_number > s->video.count) info->video_stream_number = 1;
    const mpegin_stream_slot& v = s->video.slots[info->video_stream_number - 1];
    s->video_id = {v.program, v.stream, v.pid, v.stream_id, v.sub_stream_id};
  }
  if (info->has_subpicture) {
    if (info->subpicture_stream_number < 1 || info->subpicture_stream_number > s->subpicture.count)
      info->subpicture_stream_number = 1;
    const mpegin_stream_slot& v = s->subpicture.slots[info->subpicture_stream_number - 1];
    s->subpicture_id = {v.program, v.stream, v.pid, v.stream_id, v.sub_stream_id};
  }
  if (!(info->decode_flags & 4)) info->has_audio = 0;
  s->audio_default_choice = 0;
  if (info->has_audio) {
    if (info->audio_stream_number != 0 && !info->lpcm_stream_number && !info->ac3_stream_number &&
        !info->aes3_stream_number && s->mpeg_audio.count == 0) {
      if (s->lpcm.count) info->lpcm_stream_number = info->audio_stream_number;
      else if (s->ac3.count) info->ac3_stream_number = info->audio_stream_number;
      else if (s->aes3.count) info->aes3_stream_number = info->audio_stream_number;
      s->audio_default_choice = 1;
    }
    auto clamp = [](int32_t& n, int count) {
      if (n < 0 || n > count) n = 0;
    };
    clamp(info->audio_stream_number, s->mpeg_audio.count);
    clamp(info->lpcm_stream_number, s->lpcm.count);
    clamp(info->ac3_stream_number, s->ac3.count);
    clamp(info->aes3_stream_number, s->aes3.count);
    if (!take_audio_choice(info)) info->has_audio = 0;
  }
  return 0;
}

bool take_audio_choice(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  const mpegin_stream_slot* chosen = nullptr;
  s->audio_is_aes3 = 0;
  if (info->audio_stream_number) chosen = &s->mpeg_audio.slots[info->audio_stream_number - 1];
  else if (info->lpcm_stream_number) chosen = &s->lpcm.slots[info->lpcm_stream_number - 1];
  else if (info->ac3_stream_number) chosen = &s->ac3.slots[info->ac3_stream_number - 1];
  else if (info->aes3_stream_number) {
    chosen = &s->aes3.slots[info->aes3_stream_number - 1];
    s->audio_is_aes3 = 1;
  }
  if (chosen) s->audio_id = {chosen->program, chosen->stream, chosen->pid, chosen->stream_id, chosen->sub_stream_id};
  return chosen != nullptr;
}

bool next_default_audio(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (!s->audio_default_choice || info->audio_stream_number) return false;
  // The default order: every LPCM stream, then AC-3, then AES3 and the PCM family.
  int32_t* numbers[3] = {&info->lpcm_stream_number, &info->ac3_stream_number, &info->aes3_stream_number};
  const int counts[3] = {s->lpcm.count, s->ac3.count, s->aes3.count};
  int k = 0;
  while (k < 3 && *numbers[k] == 0) ++k;
  if (k == 3) return false;
  if (*numbers[k] < counts[k]) {
    ++*numbers[k];
  } else {
    *numbers[k] = 0;
    while (++k < 3 && counts[k] == 0) {
    }
    if (k == 3) return false;
    *numbers[k] = 1;
  }
  return take_audio_choice(info);
}
