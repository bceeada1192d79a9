// A secondary input: a second reader on a file a first reader already indexed, taking copies of
// its record, state and indexes instead of scanning again, with decoders and an input of its own.
#include <math.h>
#include <string.h>

#include "container.h"
#include "decoder_setup.h"
#include "index_store.h"
#include "open_road.h"
#include "ts_input.h"

namespace {

// The record of `source` with the reader's own output choice, printers and allocator kept.
void copy_record(mpegInInfo* reader, const mpegInInfo* source) {
  const mpegInInfo keep = *reader;
  *reader = *source;
  reader->state = keep.state;  // the source's state is never shared
  reader->lookup = keep.lookup;
  if (keep.output_fourcc) reader->output_fourcc = keep.output_fourcc;
  if (keep.err_printf) reader->err_printf = keep.err_printf;
  if (keep.prg_printf) reader->prg_printf = keep.prg_printf;
  if (keep.wrn_printf) reader->wrn_printf = keep.wrn_printf;
  if (keep.inf_printf) reader->inf_printf = keep.inf_printf;
  if (keep.malloc) reader->malloc = keep.malloc;
  if (keep.free) reader->free = keep.free;
  reader->block_tag = keep.block_tag;
  reader->receiving_bufstream = keep.receiving_bufstream;  // the caller's, not the source's
  reader->external_frame_buffer = nullptr;
  reader->frame_descriptor = nullptr;
  reader->flip = 0;
  memset(reader->reserved_168, 0, sizeof reader->reserved_168);
  reader->is_open = 0;
}

// The source's state copied into the reader's, owning nothing of the source.
void copy_state(mpegInInfo* reader, mpegInInfo* source) {
  mpegin_reader_state* s = reader_state(reader);
  const mpegin_reader_state* from = reader_state(source);
  const mpegin_malloc_fn malloc_fn = s->malloc_fn;
  const mpegin_free_fn free_fn = s->free_fn;
  const int32_t embedded = s->embedded, caller_block = s->caller_block;
  char folder[SIBLING_PATH_CHARS];
  memcpy(folder, s->library_folder, sizeof folder);
  memcpy(static_cast<void*>(s), from, sizeof *s);
  s->malloc_fn = malloc_fn;
  s->free_fn = free_fn;
  s->embedded = embedded;
  s->caller_block = caller_block;
  memcpy(s->library_folder, folder, sizeof folder);
  clear_owned(s);
  s->release_decoders = nullptr;
  s->lookup = nullptr;
  reader_resolve_callbacks(reader);
  s->index_in_memory = 1;
  // Frames come from GOP records read on the caller's thread.
  s->secondary = 1;
  // The record names the file through the reader's own copy of the name.
  reader->file_name = s->wide_name ? nullptr : s->file_name;
  reader->wide_file_name = s->wide_name ? s->wide_file_name : nullptr;
}

int copy_video_index(mpegInInfo* reader, mpegInInfo* source) {
  const int64_t top = reader_state(source)->video_index_top;
  for (int64_t n = 0; n <= top; ++n) {
    video_index_entry e;
    if (video_index_get(source, n, &e) || video_index_put(reader, n, e)) {
      reader_error(reader, "Unable to allocate memory for video index data");
      return 1;
    }
  }
  reader_state(reader)->video_index_top = top;
  return 0;
}

int copy_audio_index(mpegInInfo* reader, mpegInInfo* source) {
  const uint32_t spf = source->samples_per_audio_frame;
  const int64_t frames = spf ? int64_t(source->audio_sample_count / spf) : 0;
  if (!reader_state(source)->audio_index_present) return 0;
  for (int64_t n = 0; n < frames; ++n) {
    audio_index_entry e;
    if (audio_index_get(source, n, &e) || audio_index_put(reader, n, e)) {
      reader_error(reader, "Unable to allocate memory for audio index data");
      return 1;
    }
  }
  return 0;
}

int open_secondary(mpegInInfo* reader, mpegInInfo* source) {
  if (!reader || !source || !source->state || !source->is_open) return 1;
  if (reader->is_open && reader->state) mpegInClose(reader);
  void* own_state = reader->state;
  copy_record(reader, source);
  reader->state = own_state;
  if (reader_create_state(reader)) return 1;
  copy_state(reader, source);
  mpegin_reader_state* s = reader_state(reader);
  const bool video = source->has_video != 0, audio = source->has_audio != 0;
  // The reader's own demultiplexer and input over the same file; the counts stay the source's.
  if (reader_prepare_open(reader, 0, 0) || container_setup(reader)) return 1;
  reader->has_video = video;
  reader->has_audio = audio;
  reader->video_frame_count = source->video_frame_count;
  reader->audio_sample_count = source->audio_sample_count;
  reader->sample_count32 = source->sample_count32;
  reader->video_start_time = source->video_start_time;
  reader->video_end_time = source->video_end_time;
  reader->audio_start_time = source->audio_start_time;
  reader->audio_duration = source->audio_duration;
  reader->horizontal_size = source->horizontal_size;
  reader->vertical_size = source->vertical_size;
  s->timing = reader_state(source)->timing;
  s->empty_leading = reader_state(source)->empty_leading;
  s->audio_index_present = reader_state(source)->audio_index_present;
  reset_playback(s);
  s->audio.position = -1;
  if (video) {
    if (copy_video_index(reader, source)) return 1;
    reader->forward_decode_window = uint32_t(ceil(reader->frame_rate));
    if ((reader->output_fourcc || reader->external_frame_buffer) &&
        (create_picture_buffers(reader) || create_video_decoder(reader, nullptr))) {
      return 1;
    }
  }
  if (audio) {
    if (copy_audio_index(reader, source)) return 1;
    if (create_audio_decoder(reader)) return 1;
  }
  reader->is_open = 1;
  return 0;
}

}  // namespace

extern "C" {

MPEGIN_EXPORT int32_t mpegInOpenSecondary(mpegInInfo* reader, mpegInInfo* source) {
  if (!reader || !source || reader == source) return 1;
  if (open_secondary(reader, source) == 0) return 0;
  if (reader->state) mpegInCloseMPEG(reader);
  return 1;
}

MPEGIN_EXPORT void mpegInCloseSecondary(mpegInInfo* reader) {
  if (!reader || !reader->state) return;
  mpegInCloseMPEG(reader);
  reader->is_open = 0;
}

}  // extern "C"
