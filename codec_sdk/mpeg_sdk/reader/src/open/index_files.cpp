// Index files: a little-endian header, then the reader's own index entries back to back.
#include "index_files.h"
#include "mp4_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "container.h"
#include "es_bit_reader.h"
#include "frame_count.h"
#include "index_store.h"
#include "video_index_build.h"
#include "win32/text.h"

namespace {

constexpr double kSecond = 27000000.0;

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Bytes 28-35 of the audio header, zero in files that do not store it, hold the stream's exact
// sample count: the PCM kinds' last unit may hold fewer samples than a frame, which the entry
// count alone cannot tell.
constexpr int kAudioSamplesAt = 28;

// The entries an audio index holds for `samples`: whole frames, and the last short unit of
// a PCM stream (kinds 4 and 10-14), whose scan gives that unit an entry of its own.
int64_t audio_entries_for(uint64_t samples, uint32_t spf, uint32_t kind) {
  if (!spf) return 0;
  const bool pcm = kind == 4 || (kind >= 10 && kind <= 14);
  return int64_t(samples / spf + (pcm && samples % spf ? 1 : 0));
}

// How the stored pictures relate to the source frames: 0 as coded, otherwise the pull-down of
// the first displayed picture (the open's `source_frame_rate` differs from `frame_rate`).
uint32_t frame_structure_code(const mpegInInfo* info) {
  if (info->frame_rate == info->source_frame_rate) return 0;
  const bool progressive = info->progressive_sequence && info->progressive_frame;
  if (!info->first_repeat_first_field) return info->frame_rate_code == 7 && progressive ? 4 : 1;
  if (info->frame_rate_code == 6 && progressive) return 7;
  if (info->frame_rate_code == 7 && progressive) return 5;
  return 2;
}

void video_header(const mpegInInfo* info, uint8_t h[kVideoIndexHeaderBytes]) {
  const mpegin_reader_state* s = static_cast<const mpegin_reader_state*>(info->state);
  memset(h, 0, size_t(kVideoIndexHeaderBytes));
  memcpy(h, "VINF", 4);
  put32(h + 4, uint32_t(kVideoIndexHeaderBytes));
  put32(h + 8, info->system_stream_type);
  put32(h + 12, s->video_id.stream_id);
  put32(h + 16, s->video_id.pid);
  put32(h + 20, frame_structure_code(info));
  put32(h + 100, sizeof info->sequence_header);
  memcpy(h + 104, info->sequence_header, sizeof info->sequence_header);
}

void audio_header(const mpegInInfo* info, uint8_t h[kAudioIndexHeaderBytes]) {
  const mpegin_reader_state* s = static_cast<const mpegin_reader_state*>(info->state);
  memset(h, 0, size_t(kAudioIndexHeaderBytes));
  memcpy(h, "AINF", 4);
  put32(h + 4, uint32_t(kAudioIndexHeaderBytes));
  put32(h + 8, info->system_stream_type);
  put32(h + 12, s->audio_id.stream_id);
  put32(h + 16, s->audio_id.sub_stream_id);
  put32(h + 20, s->audio_id.pid);
  put32(h + 24, info->audio_kind);
  const uint32_t n = info->audio_header_word < sizeof info->audio_header ? info->audio_header_word : 0;
  put32(h + 108, n);
  memcpy(h + 112, info->audio_header, n);
  for (int i = 0; i < 3; ++i) put32(h + 196 + 4 * i, info->audio_header_words[i]);
  put32(h + kAudioSamplesAt, uint32_t(info->audio_sample_count));
  put32(h + kAudioSamplesAt + 4, uint32_t(info->audio_sample_count >> 32));
}

// Reports a whole block written: 0, or 1 when the caller asked to stop.
int report_saving(mpegInInfo* info, const char* kind, int64_t done, int64_t total) {
  mpegin_reader_state* s = reader_state(info);
  const int percent = total > 0 ? int(done * 100 / total) : 100;
  char text[64];
  snprintf(text, sizeof text, "Saving %s indices, %d complete", kind, percent);
  if (s->prg_printf) s->prg_printf(percent, "%s", text);
  if (info->progress_callback) info->progress_callback(text, &s->abort);
  return s->abort ? 1 : 0;
}

// Writes one index file: the header, then `total` entries read through `get`, a block at a
// time. 0, or 1 with the message printed (a partial file stays).
template <typename Entry, typename Get>
int write_index_file(mpegInInfo* info, const std::string& name, const uint8_t* header, size_t header_bytes,
                     int64_t total, uint32_t block_entries, const char* kind, const char* open_message,
                     const char* header_message, const char* entries_message, Get get) {
  FILE* f = fopen(name.c_str(), "wb");
  if (!f) {
    reader_error(info, "%s", open_message);
    return 1;
  }
  if (fwrite(header, 1, header_bytes, f) != header_bytes) {
    reader_error(info, "%s", header_message);
    fclose(f);
    return 1;
  }
  std::vector<Entry> block;
  for (int64_t done = 0; done < total;) {
    const int64_t n = total - done < int64_t(block_entries) ? total - done : int64_t(block_entries);
    block.resize(size_t(n));
    for (int64_t i = 0; i < n; ++i) {
      if (get(info, done + i, &block[size_t(i)])) {
        fclose(f);
        return 1;
      }
    }
    const size_t bytes = size_t(n) * sizeof(Entry);
    if (fwrite(block.data(), 1, bytes, f) != bytes) {
      reader_error(info, entries_message, int(bytes > 0x7FFFFFFF ? 0x7FFFFFFF : bytes));
      fclose(f);
      return 1;
    }
    done += n;
    if (report_saving(info, kind, done, total)) {
      fclose(f);
      return 1;
    }
  }
  if (fclose(f) != 0) {
    reader_error(info, "%s", header_message);
    return 1;
  }
  return 0;
}

std::string file_name_of(const char* name, const char16_t* wide) {
  if (wide) return platform_utf16_to_utf8(std::u16string_view(wide));
  return name ? std::string(name) : std::string();
}

int save_indexes(mpegInInfo* info, const std::string& audio_name, const std::string& video_name) {
  if (!info) return 1;
  if (!info->state || (audio_name.empty() && video_name.empty())) {
    reader_error(info, "Invalid parameters");
    return 1;
  }
  mpegin_reader_state* s = reader_state(info);
  const bool video_present = s->video_index || s->index_fd_plus1[0];
  const bool audio_present = s->audio_index || s->index_fd_plus1[1];
  if (!video_present && !audio_present) {
    reader_error(info, "No indexes are present");
    return 1;
  }
  s->abort = 0;
  if (!audio_name.empty()) {
    if (!audio_present || !s->audio_index_present) {
      reader_error(info, "No audio indexes are present");
      return 1;
    }
    uint8_t header[kAudioIndexHeaderBytes];
    audio_header(info, header);
    const int64_t frames = audio_entries_for(info->audio_sample_count, info->samples_per_audio_frame, info->audio_kind);
    if (write_index_file<audio_index_entry>(info, audio_name, header, sizeof header, frames, kAudioIndexBlockEntries,
                                            "audio", "Unable to open audio index file",
                                            "Unable to write audio info to audio index file",
                                            "Unable to write audio index to audio index file, size %d",
                                            audio_index_get)) {
      return 1;
    }
  }
  if (!video_name.empty()) {
    if (!video_present) {
      reader_error(info, "No video indexes are present");
      return 1;
    }
    uint8_t header[kVideoIndexHeaderBytes];
    video_header(info, header);
    // Every stored entry from the first: the empty entries before the first frame too, so the
    // frames keep their numbers (the frame count alone would drop as many from the end).
    const int64_t entries = s->video_index_top + 1;
    if (write_index_file<video_index_entry>(info, video_name, header, sizeof header, entries, kVideoIndexBlockEntries,
                                            "video", "Unable to open video index file",
                                            "Unable to write video info to video index file",
                                            "Unable to write video index to video index file, size %d",
                                            video_index_get)) {
      return 1;
    }
  }
  return 0;
}

// The slot of `table` an index header names: by PID in transport streams, else by stream id
// (and sub-stream id where the slot has one); elementary streams have one. -1 none.
int find_slot(const mpegInInfo* info, const mpegin_stream_table& table, uint32_t stream_id, uint32_t sub_id,
              uint32_t pid) {
  for (int i = 0; i < table.count; ++i) {
    const mpegin_stream_slot& v = table.slots[i];
    if (info->system_stream_type == 0) return i;
    if (info->system_stream_type == 3 ? v.pid == pid
                                      : v.stream_id == stream_id && (!v.sub_stream_id || v.sub_stream_id == sub_id)) {
      return i;
    }
  }
  return -1;
}

void take_slot(mpegin_stream_identity* id, const mpegin_stream_slot& v) {
  *id = {v.program, v.stream, v.pid, v.stream_id, v.sub_stream_id};
}

// Chooses the audio stream an "AINF" header names: 0, or 1 when the file holds none of it.
int choose_audio(mpegInInfo* info, const uint8_t* h) {
  mpegin_reader_state* s = reader_state(info);
  const uint32_t kind = get32(h + 24), id = get32(h + 12), sub = get32(h + 16), pid = get32(h + 20);
  mpegin_stream_table* table = nullptr;
  int32_t* number = nullptr;
  // The MPEG audio table holds ADTS and MP4's AAC too, the AES3 table every PCM flavour.
  if ((kind >= 1 && kind <= 3) || kind == 6 || kind == 7) table = &s->mpeg_audio, number = &info->audio_stream_number;
  else if (kind == 4) table = &s->lpcm, number = &info->lpcm_stream_number;
  else if (kind == 5) table = &s->ac3, number = &info->ac3_stream_number;
  else if (kind >= 10 && kind <= 14) table = &s->aes3, number = &info->aes3_stream_number;
  if (!table) return 1;
  const int slot = find_slot(info, *table, id, sub, pid);
  if (slot < 0) return 1;
  info->audio_stream_number = info->lpcm_stream_number = info->ac3_stream_number = info->aes3_stream_number = 0;
  *number = slot + 1;
  take_slot(&s->audio_id, table->slots[slot]);
  s->audio_is_aes3 = table == &s->aes3;
  s->audio_default_choice = 0;  // the index names its stream: no other stands in for it
  info->has_audio = 1;
  return 0;
}

// A header of `bytes` from the start of a file: the descriptor, or -1 when the file cannot be
// opened or is shorter.
int open_index_file(const char* name, uint8_t* header, size_t bytes) {
  if (!name || !name[0]) return -1;
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (pread(fd, header, bytes, 0) != ssize_t(bytes)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int64_t entries_in(int fd, int64_t header, int64_t entry) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size < header) return -1;
  return (int64_t(st.st_size) - header) / entry;
}

namespace {

template <typename Entry, typename Put>
int load_entries(mpegInInfo* info, int fd, int64_t header, int64_t from, int64_t to, const char* message, Put put) {
  std::vector<Entry> block;
  for (int64_t done = from; done < to;) {
    const int64_t n = to - done < 4096 ? to - done : 4096;
    block.resize(size_t(n));
    const size_t bytes = size_t(n) * sizeof(Entry);
    if (pread(fd, block.data(), bytes, off_t(header + done * int64_t(sizeof(Entry)))) != ssize_t(bytes)) {
      reader_error(info, "%s", message);
      return 1;
    }
    for (int64_t i = 0; i < n; ++i) {
      if (put(info, done + i, block[size_t(i)])) return 1;
    }
    done += n;
  }
  return 0;
}

}  // namespace

int load_index_entries(mpegInInfo* info, int k, int fd, int64_t from, int64_t to, const char* message) {
  return k == 0 ? load_entries<video_index_entry>(info, fd, kVideoIndexHeaderBytes, from, to, message, video_index_put)
                : load_entries<audio_index_entry>(info, fd, kAudioIndexHeaderBytes, from, to, message, audio_index_put);
}

void set_video_index_count(mpegInInfo* info, int64_t count) {
  mpegin_reader_state* s = reader_state(info);
  s->video_index_top = count - 1;
  int64_t leading = 0;
  while (leading < count && !video_index_used(info, leading)) ++leading;
  s->empty_leading = int32_t(leading < count ? leading : 0);
  const int64_t frames = count - leading;
  info->video_frame_count = uint32_t(frames > 0xFFFFFFFFLL ? 0xFFFFFFFFu : uint32_t(frames));
  set_video_index_times(info, 0);
}

void set_audio_index_count(mpegInInfo* info, int64_t count) {
  mpegin_reader_state* s = reader_state(info);
  const uint32_t spf = info->samples_per_audio_frame;
  uint64_t samples = uint64_t(count) * spf;
  // A stored exact count stands while the entries are the ones written with it (a file that
  // grows has more; one that stores none has 0).
  const uint64_t stored = s->index_audio_samples;
  if (stored && stored <= samples && count == audio_entries_for(stored, spf, info->audio_kind)) samples = stored;
  info->audio_sample_count = samples;
  info->sample_count32 = samples > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(samples);
  audio_index_entry first{};
  info->audio_start_time = count > 0 && audio_index_get(info, 0, &first) == 0 && first.time >= 0 ? first.time : 0;
  info->audio_duration = info->sample_rate ? int64_t(double(samples) * kSecond / double(info->sample_rate)) : 0;
  s->audio_index_present = count > 0;
}

namespace {

// Takes the entries of the video (k 0) or audio (k 1) index file `fd`: kept open for reads in
// place, or loaded and closed. 0, or 1 with the message printed (the file closed).
int take_index(mpegInInfo* info, int k, int fd) {
  mpegin_reader_state* s = reader_state(info);
  const int64_t count = entries_in(fd, k == 0 ? kVideoIndexHeaderBytes : kAudioIndexHeaderBytes, k == 0 ? 32 : 20);
  if (count < 0) {
    reader_error(info, k == 0 ? "Unable to get the file size from video index file"
                              : "Unable to get the file size from audio index file");
    close(fd);
    return 1;
  }
  // Either way the file stays open, so entries a writer appends later can be read.
  s->index_file_entries[k] = count;
  if (!s->index_in_memory) {
    s->index_fd_plus1[k] = fd + 1;
  } else {
    const int rc = load_index_entries(info, k, fd, 0, count,
                                      k == 0 ? "Unable to load index into memory from video index file"
                                             : "Unable to load index into memory from audio index file");
    if (rc) {
      close(fd);
      return 1;
    }
    s->index_grow_fd_plus1[k] = fd + 1;
  }
  if (k == 0) set_video_index_count(info, count);
  else set_audio_index_count(info, count);
  return 0;
}

// Tells the demultiplexers the media file's new size through the parser of `r` (or the other
// stream's when `r` has none yet) and takes the size they now report: 0, or 1.
int update_media_size(mpegInInfo* info, es_bit_reader* r, es_bit_reader* other) {
  mpegin_reader_state* s = reader_state(info);
  const int32_t parser = r->parser ? r->parser : other->parser;
  if (!parser) return 0;  // no input open yet: its first read sees the whole file
  struct stat st {};
  const std::string path = s->wide_name ? platform_utf16_to_utf8(std::u16string_view(s->wide_file_name))
                                        : std::string(s->file_name);
  if (stat(path.c_str(), &st) != 0) {
    reader_error(info, "Unable to get the size of the input file");
    return 1;
  }
  const uint64_t size = uint64_t(st.st_size);
  const uint32_t low = uint32_t(size), high = uint32_t(size >> 32);
  if (s->mpgdmux_handle) {
    if (s->mpgdmux_fn.UpdateFilesize(s->mpgdmux_handle, parser, low, high) != 0) return 1;
    file_info_struct fi{};
    if (s->mpgdmux_fn.GetFileInfo(s->mpgdmux_handle, &fi) != 0) return 1;
    info->file_size = uint64_t(fi.file_size_low) | uint64_t(fi.file_size_high) << 32;
  } else {
    if (s->mxfdmux_handle && s->mxfdmux_fn.UpdateFilesize(s->mxfdmux_handle, parser, low, high) != 0) return 1;
    if (!s->mxfdmux_handle && s->mp4dmux_handle &&
        mp4_call_update_size(s->mp4dmux_fn, s->mp4dmux_handle, parser, low, high) != 0) {
      return 1;
    }
    info->file_size = size;
  }
  s->file_size = info->file_size;
  s->last_position = int64_t(info->file_size) - 1;
  return 0;
}

// More entries of index file k (0 video, 1 audio) that a writer appended: 0, or 1 with the
// message printed.
int read_more_index(mpegInInfo* info, int k) {
  mpegin_reader_state* s = reader_state(info);
  const int fd = (s->index_fd_plus1[k] ? s->index_fd_plus1[k] : s->index_grow_fd_plus1[k]) - 1;
  if (fd < 0) return 0;  // the index did not come from files
  const bool video = k == 0;
  const int64_t header = video ? kVideoIndexHeaderBytes : kAudioIndexHeaderBytes;
  int64_t count = entries_in(fd, header, video ? 32 : 20);
  if (count < 0) {
    reader_error(info, video ? "Unable to get the file size from video index file"
                             : "Unable to get the file size from audio index file");
    return 1;
  }
  const int64_t known = s->index_file_entries[k];
  if (count < known) count = known;  // entries once taken stay
  if (s->index_grow_fd_plus1[k] &&
      load_index_entries(info, k, fd, known, count,
                         video ? "Unable to read from video index file" : "Unable to read from audio index file")) {
    return 1;
  }
  s->index_file_entries[k] = count;
  const bool grew = count > known;
  if (video) {
    set_video_index_count(info, count);
    // A decode run that met the old end cannot go on: the next frame is sought afresh.
    if (grew && (s->video_reader.stop_flag || s->video_reader.end_flag)) s->play.last_output_frame = -1;
    return update_media_size(info, &s->video_reader, &s->audio.reader);
  }
  set_audio_index_count(info, count);
  const int rc = update_media_size(info, &s->audio.reader, &s->video_reader);
  // Audio read up to the old end reads on into the new bytes.
  if (rc == 0 && grew) s->audio.reader.stop_flag = 0;
  return rc;
}

}  // namespace

int index_read_more_video(mpegInInfo* info) { return read_more_index(info, 0); }
int index_read_more_audio(mpegInInfo* info) { return read_more_index(info, 1); }

int set_index_file_name(mpegInInfo* info, int k, const char* name, const char16_t* wide) {
  mpegin_reader_state* s = reader_state(info);
  if (s->index_file_names[k]) s->free_fn(s->index_file_names[k]);
  s->index_file_names[k] = nullptr;
  const std::string path = file_name_of(name, wide);
  if (path.empty()) return 0;
  char* copy = static_cast<char*>(s->malloc_fn(path.size() + 1));
  if (!copy) return 1;
  memcpy(copy, path.c_str(), path.size() + 1);
  s->index_file_names[k] = copy;
  return 0;
}

int index_files_named(mpegInInfo* info) {
  const mpegin_reader_state* s = reader_state(info);
  return s->index_file_names[0] || s->index_file_names[1];
}

int apply_index_headers(mpegInInfo* info, const uint8_t* vh, const uint8_t* ah, bool wait_for_media) {
  mpegin_reader_state* s = reader_state(info);
  auto fail = [&](const char* message) {
    reader_error(info, "%s", message);
    return 1;
  };
  info->video_frame_count = 0;
  info->audio_sample_count = 0;
  info->sample_count32 = 0;
  const bool video_wanted = info->has_video != 0, audio_wanted = info->has_audio != 0;
  info->has_video = info->has_audio = 0;
  if (ah) {
    // An index of another file type names streams this file does not have.
    if (memcmp(ah, "AINF", 4) != 0 || get32(ah + 4) != kAudioIndexHeaderBytes ||
        get32(ah + 8) != info->system_stream_type) {
      return fail("Invalid audio index header information");
    }
    if (audio_wanted && choose_audio(info, ah)) return fail("Invalid audio index header information");
    s->index_audio_samples = uint64_t(get32(ah + kAudioSamplesAt)) | uint64_t(get32(ah + kAudioSamplesAt + 4)) << 32;
  }
  if (vh) {
    if (memcmp(vh, "VINF", 4) != 0 || get32(vh + 4) != kVideoIndexHeaderBytes) {
      return fail("Invalid video index header information");
    }
    if (ah && get32(vh + 8) != get32(ah + 8)) return fail("Program stream mismatch between audio and video index files");
    if (get32(vh + 8) != info->system_stream_type) return fail("Invalid video index header information");
    const int slot = find_slot(info, s->video, get32(vh + 12), 0, get32(vh + 16));
    if (slot < 0) return fail("Invalid video index header information");
    if (video_wanted) {
      info->video_stream_number = slot + 1;
      take_slot(&s->video_id, s->video.slots[slot]);
      info->has_video = 1;
    }
  }
  if (info->has_video) {
    // The first sequence and its timing come from the media file itself (a short read at its
    // start); the stored header must be the one it begins with.
    const int probe = open_video_stream(info);
    if (s->video_reader.parser) close_es_stream(info, &s->video_reader);
    if (probe && wait_for_media) return 2;
    if (probe) return fail("Invalid video index sequence header");
    const bool mpeg = !info->is_h264;
    if (mpeg && !(vh[104] == 0 && vh[105] == 0 && vh[106] == 1 && vh[107] == 0xB3)) {
      return fail("Invalid video index sequence header");
    }
    // The stored picture size must be the file's.
    const uint32_t width = uint32_t(vh[108]) << 4 | vh[109] >> 4, height = uint32_t(vh[109] & 15) << 8 | vh[110];
    if (mpeg && ((width & 0xFFF) != (info->horizontal_size & 0xFFF) || height != (info->vertical_size & 0xFFF))) {
      return fail("Invalid video index sequence header");
    }
  }
  if (info->has_audio && probe_first_audio(info) != 0) {
    if (wait_for_media) return 3;
    info->has_audio = 0;
  }
  return 0;
}

int open_index_from_files(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  uint8_t vh[kVideoIndexHeaderBytes], ah[kAudioIndexHeaderBytes];
  int vfd = open_index_file(s->index_file_names[0], vh, sizeof vh);
  int afd = open_index_file(s->index_file_names[1], ah, sizeof ah);
  auto close_rest = [&]() {
    if (vfd >= 0) close(vfd);
    if (afd >= 0) close(afd);
    vfd = afd = -1;
  };
  if (vfd < 0 && afd < 0) {
    reader_error(info, "Invalid index files");
    return 1;
  }
  if (apply_index_headers(info, vfd >= 0 ? vh : nullptr, afd >= 0 ? ah : nullptr, false)) {
    close_rest();
    return 1;
  }
  if (info->has_video) {
    const int fd = vfd;
    vfd = -1;
    if (take_index(info, 0, fd)) {
      close_rest();
      return 1;
    }
    if (!info->video_frame_count) info->has_video = 0;
  }
  if (info->has_audio) {
    const int fd = afd;
    afd = -1;
    if (take_index(info, 1, fd)) {
      close_rest();
      return 1;
    }
    if (!info->audio_sample_count) info->has_audio = 0;
  }
  close_rest();
  if (!info->has_video && !info->has_audio) {
    reader_error(info, "Unable to find any audio or video data in input file %s", s->file_name);
    return 1;
  }
  return 0;
}

extern "C" {

MPEGIN_EXPORT int32_t mpegInSaveIdx(mpegInInfo* reader, const char* audio_name, const char* video_name) {
  return save_indexes(reader, file_name_of(audio_name, nullptr), file_name_of(video_name, nullptr));
}

MPEGIN_EXPORT int32_t mpegInSaveIdxW(mpegInInfo* reader, const char16_t* audio_name, const char16_t* video_name) {
  return save_indexes(reader, file_name_of(nullptr, audio_name), file_name_of(nullptr, video_name));
}

}  // extern "C"
