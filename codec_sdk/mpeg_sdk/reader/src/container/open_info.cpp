// Name check, preparation of an open, mpegInGetInfo and closing.
#include <string.h>

#include "container.h"
#include "index_store.h"
#include "es_bit_reader.h"
#include "stream_analysis.h"

namespace {

// Returns `limit` when no terminator lies within it, and reads no further.
size_t wide_length(const char16_t* w, size_t limit) {
  size_t n = 0;
  while (n < limit && w[n]) ++n;
  return n;
}

}  // namespace

int reader_name_check(mpegInInfo* info) {
  constexpr size_t kLimit = 32768;
  // A non-empty narrow name decides alone, and the wide one is not looked at. Up to 32767 units
  // are accepted, which leaves one for the terminator.
  if (info->file_name && info->file_name[0]) {
    if (strnlen(info->file_name, kLimit) >= kLimit) {
      reader_error(info, "Unable to handle filename length");
      return 1;
    }
    return 0;
  }
  if (info->wide_file_name && info->wide_file_name[0]) {
    if (wide_length(info->wide_file_name, kLimit) >= kLimit) {
      reader_error(info, "Unable to handle filename length");
      return 1;
    }
    return 0;
  }
  reader_error(info, "No filename specified");
  return 1;
}

void reader_store_name(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (info->file_name && info->file_name[0]) {
    size_t n = strnlen(info->file_name, sizeof s->file_name - 1);
    // memmove stays correct even when the caller's name already lies in the state's own buffer.
    memmove(s->file_name, info->file_name, n);
    s->file_name[n] = '\0';
    s->wide_name = 0;
  } else {
    // Reached with the narrow name empty, so reader_name_check must have passed first: it
    // guarantees that the wide pointer is set.
    size_t n = wide_length(info->wide_file_name, 32767);
    memmove(s->wide_file_name, info->wide_file_name, n * sizeof(char16_t));
    s->wide_file_name[n] = 0;
    s->file_name[0] = '\0';
    s->wide_name = 1;
  }
}

int reader_prepare_open(mpegInInfo* info, int split, int split_mode) {
  mpegin_reader_state* s = reader_state(info);
  // Checked before anything is written, so a refusal leaves state and record as they were.
  if (info->use_all_frames && info->external_frame_buffer) {
    reader_error(info, "An external frame buffer must not be used with the use all frames option");
    return 1;
  }
  s->split_only = split;
  s->split_mode = split_mode;
  s->decode_flags = info->decode_flags;
  // A size of 0 selects chunks of 1 MiB.
  s->read_chunk = info->read_buffer_size ? info->read_buffer_size : 1048576;
  s->external_buffer = info->external_frame_buffer;
  s->option_224 = info->option_224;
  s->stream_mode_value = info->stream_mode_value;
  s->index_mode = info->quick_open ? 0 : 1;
  if (info->subpicture_stream_number == 0) info->subpicture_stream_number = 1;
  info->has_video = 0;
  info->has_audio = 0;
  info->has_subpicture = 0;
  info->is_h264 = 0;
  // Set before the container is opened, so that mpegInClose does not return early when the set-up
  // fails halfway and still reaches container_release.
  info->is_open = 1;
  return 0;
}

void release_frame_index(mpegInInfo* info) { release_index_blocks(info); }

extern "C" {

MPEGIN_EXPORT void mpegInClose(mpegInInfo* reader) {
  if (!reader || !reader->state) return;
  mpegin_reader_state* s = reader_state(reader);
  if (s->release_ts_input) s->release_ts_input(reader);
  release_frame_index(reader);
  if (s->release_decoders) s->release_decoders(reader);
  // With the record not open and no demultiplexer bound, container_release has nothing to undo.
  // The state block itself survives this call; mpegInCloseMPEG frees it.
  if (!reader->is_open && !s->mpgdmux_fn.New && !s->mxfdmux_fn.New && !s->mp4dmux_fn.New) return;
  container_release(reader);
  reader->is_open = 0;
}

MPEGIN_EXPORT int32_t mpegInCloseMPEG(mpegInInfo* info) {
  if (!info) return 1;
  mpegInClose(info);
  mpegin_reader_state* s = reader_state(info);
  if (s && !s->embedded) {
    // The free function is stored inside the block it is about to free, so it is copied out first.
    // An embedded state is not freed here.
    mpegin_free_fn release = s->free_fn;
    info->state = nullptr;
    release(s);
  }
  return 0;
}

MPEGIN_EXPORT int32_t mpegInGetInfo(mpegInInfo* info) {
  if (!info) return 1;
  if (info->is_open) {
    reader_error(info, "An MPEG file is already open");
    return 1;
  }
  if (reader_name_check(info)) return 1;
  if (reader_create_state(info)) return 1;
  reader_resolve_callbacks(info);
  reader_store_name(info);
  mpegin_reader_state* s = reader_state(info);
  s->open_mode = 0;
  if (reader_prepare_open(info, 0, 0)) {
    mpegInCloseMPEG(info);
    return 1;
  }
  // Has to be set before container_setup: find_ifo_streams, for one, skips the title tables when
  // it sees this flag.
  s->info_only = 1;
  if (container_setup(info)) {
    mpegInCloseMPEG(info);
    return 1;
  }
  info->video_frame_count = 0;
  info->audio_sample_count = 0;
  clear_audio_fields(info);
  // A stream whose headers cannot be read is reported as absent; the call itself still succeeds.
  if (info->has_video && probe_first_video(info) != 0) info->has_video = 0;
  // The header copy as an open keeps it (loaded matrices, the first picture's extensions).
  if (info->has_video && !info->is_h264) {
    capture_sequence_header(info);
    // capture_sequence_header leaves the bit reader open, so it is closed here before the audio
    // probe.
    if (s->video_reader.parser || s->video_reader.output) close_es_stream(info, &s->video_reader);
  }
  if (info->has_audio && probe_first_audio(info) != 0) info->has_audio = 0;
  // The results live in the caller's record and so outlast the state released next.
  info->format_class = classify_format(info);
  mpegInCloseMPEG(info);
  return 0;
}

}  // extern "C"
