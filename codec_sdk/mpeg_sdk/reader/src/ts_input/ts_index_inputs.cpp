// Opening a growing transport stream by its index files or by the caller's index streams, the
// arrival handlers on those streams, and taking newly known index entries into the reader.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "container.h"
#include "es_bit_reader.h"
#include "index_files.h"
#include "open_road.h"
#include "ts_input.h"

namespace {

// Every open checks the record, builds its input state, then either stores the index file names or
// puts arrival_handler on the caller's streams, keeping their former handler and context for
// release_ts_input to restore. With streams, the handler copies whole records into a chunked store
// and publishes a count, and ts_take_more_index puts the entries below that count into the
// reader's index. With files, growth is left to the index file functions and the count is copied
// from them. Slot 0 is video and slot 1 audio in the pairs here, although the public opens take
// audio first.
constexpr uint32_t kEntryBytes[2] = {sizeof(video_index_entry), sizeof(audio_index_entry)};
constexpr int64_t kHeaderBytes[2] = {kVideoIndexHeaderBytes, kAudioIndexHeaderBytes};

void release_ts_input(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_ts_input* ts = s->ts_input;
  // The hook goes first, so ts_input_create, which calls it whenever it is set, cannot release the
  // same input twice.
  s->release_ts_input = nullptr;
  if (!ts) return;
  // The caller's streams call their own handler again, never a reader that is gone.
  for (int k = 0; k < 2; ++k) {
    if (ts->streams[k]) {
      ts->streams[k]->auxinfo = ts->saved_auxinfo[k];
      ts->streams[k]->aux_context = ts->saved_context[k];
    }
    // A descriptor is held plus one, so the zero fill in ts_input_create means none and descriptor
    // 0 is still told apart as 1.
    if (ts->fd_plus1[k]) close(ts->fd_plus1[k] - 1);
    for (uint8_t* chunk : ts->arrivals[k].chunks) {
      if (chunk) ts->free_fn(chunk);
    }
  }
  set_index_file_name(info, 0, nullptr, nullptr);
  set_index_file_name(info, 1, nullptr, nullptr);
  s->ts_input = nullptr;
  // The free function is stored inside the block it frees, so this stays the last use of ts.
  ts->free_fn(ts);
}

// Copies whole records of `bytes` from the stream into the arrival store while the stream holds
// them; a record is never read in part.
void take_records(bufstream* bs, mpegin_ts_input* ts, int k) {
  ts_arrival_store& a = ts->arrivals[k];
  const uint32_t bytes = kEntryBytes[k];
  // A relaxed load is enough because the count is advanced in this function alone; the ordering
  // the reader needs comes from the release store below.
  int64_t n = __atomic_load_n(&a.published, __ATOMIC_RELAXED);
  while (bs->bytes_available(bs) >= bytes) {
    // Entry 10000 falls into chunk 1, slot 1808. The store holds 8192 chunks of 8192 entries,
    // 67108864 for each stream.
    const uint64_t chunk = uint64_t(n) / kArrivalChunkEntries, slot = uint64_t(n) % kArrivalChunkEntries;
    if (chunk >= kArrivalChunks) return;  // the store is full: the records stay in the stream
    if (!a.chunks[chunk]) {
      a.chunks[chunk] = static_cast<uint8_t*>(ts->malloc_fn(size_t(kArrivalChunkEntries) * bytes));
      // Nothing has been consumed yet, so after a failed allocation the next arrival tries again
      // with the same entry.
      if (!a.chunks[chunk]) return;
    }
    if (bs->copy_bytes(bs, a.chunks[chunk] + slot * bytes, bytes) != bytes) return;
    ++n;
    // The count rises after each record, once all its bytes are in place. Publishing before the
    // copy would let ts_take_more_index read a slot that is still being filled.
    __atomic_store_n(&a.published, n, __ATOMIC_RELEASE);
  }
}

void take_header(bufstream* bs, mpegin_ts_input* ts, int k) {
  ts_arrival_store& a = ts->arrivals[k];
  const uint32_t bytes = uint32_t(kHeaderBytes[k]);
  // The header is taken once and whole: later header arrivals change nothing, and a header that is
  // still short waits in the stream for the next call.
  if (__atomic_load_n(&a.header_arrived, __ATOMIC_RELAXED) || bs->bytes_available(bs) < bytes) return;
  if (bs->copy_bytes(bs, a.header, bytes) != bytes) return;
  __atomic_store_n(&a.header_arrived, 1, __ATOMIC_RELEASE);
}

// The handler installed on the caller's index streams; it runs on the writer's thread.
int32_t arrival_handler(bufstream* bs, uint32_t, uint32_t id, void*, uint32_t) {
  // The context is the reader that open_ts_streams stored there.
  auto* info = static_cast<mpegInInfo*>(bs ? bs->aux_context : nullptr);
  mpegin_reader_state* s = info ? reader_state(info) : nullptr;
  mpegin_ts_input* ts = s ? s->ts_input : nullptr;
  if (!ts || !bs->bytes_available || !bs->copy_bytes) return 0;
  // Any id other than the two video ones gives 1 here, unknown ids included; the switch below then
  // ignores the unknown ones.
  const int k = id == TS_ARRIVAL_VIDEO_HEADER || id == TS_ARRIVAL_VIDEO_ENTRIES ? 0 : 1;
  // An id of one kind arriving on the stream of the other kind is dropped, so video records cannot
  // land in the audio store.
  if (ts->streams[k] != bs) return 0;
  switch (id) {
    case TS_ARRIVAL_VIDEO_HEADER:
    case TS_ARRIVAL_AUDIO_HEADER:
      take_header(bs, ts, k);
      break;
    case TS_ARRIVAL_VIDEO_ENTRIES:
    case TS_ARRIVAL_AUDIO_ENTRIES:
      take_records(bs, ts, k);
      break;
    default:
      break;
  }
  return 0;
}

// Either spelling is enough; a null name and an empty one both count as not given.
bool named(const char* n, const char16_t* w) { return (n && n[0]) || (w && w[0]); }

}  // namespace

int prepare_ts_open(mpegInInfo* info, bool names_given, int index_files, const ts_split_open* split) {
  if (!info) return 1;
  // Split readers made their own checks: they read the media through the caller's callbacks.
  if (!split && reader_name_check(info)) return 1;
  if (!names_given) {
    reader_error(info, "Invalid parameters");
    return 1;
  }
  // From here on the record has a state. The later failures therefore close it, while the checks
  // above simply return.
  if (reader_create_state(info)) return 1;
  reader_resolve_callbacks(info);
  if (info->is_open) mpegInClose(info);
  mpegin_reader_state* s = reader_state(info);
  if (!split || named(info->file_name, info->wide_file_name)) reader_store_name(info);
  s->open_mode = split ? 1 : 0;
  s->info_only = 0;
  // The input is created only after the common preparation succeeded; either failure takes the
  // same way out through the close.
  if (reader_prepare_open(info, split ? 1 : 0, split ? split->mode : 0) || ts_input_create(info, index_files)) {
    mpegInCloseMPEG(info);
    return 1;
  }
  choose_fourcc(info);
  if (info->video_stream_number == 0) info->video_stream_number = 1;
  s->index_mode = 1;
  // The totals start at zero because ts_take_more_index brings them up as entries become known.
  info->video_frame_count = 0;
  info->audio_sample_count = 0;
  info->sample_count32 = 0;
  info->video_start_time = info->video_end_time = 0;
  info->audio_start_time = info->audio_duration = 0;
  release_index_blocks(info);
  reset_playback(s);
  s->audio.position = -1;
  if (split) {
    // A split mode of 0 leaves the stream mode value as it is.
    if (split->mode) s->stream_mode_value = uint32_t(split->mode);
    info->always_seek = 1;
    s->ts_input->split = 1;
  }
  return 0;
}

int open_ts_files(mpegInInfo* info, const char* audio, const char16_t* audio_w, const char* video,
                  const char16_t* video_w, int32_t mode, const ts_split_open* split) {
  if (prepare_ts_open(info, named(audio, audio_w) || named(video, video_w), 1, split)) return 1;
  mpegin_reader_state* s = reader_state(info);
  s->index_in_memory = mode != 0;
  if (set_index_file_name(info, 0, video, video_w) || set_index_file_name(info, 1, audio, audio_w)) {
    reader_error(info, "Unable to allocate memory for the index file names");
    mpegInCloseMPEG(info);
    return 1;
  }
  mpegin_ts_input* ts = s->ts_input;
  ts->wanted[0] = info->has_video = named(video, video_w);
  ts->wanted[1] = info->has_audio = named(audio, audio_w);
  return 0;
}

int open_ts_streams(mpegInInfo* reader, bufstream* audio, bufstream* video, const ts_split_open* split) {
  if (prepare_ts_open(reader, audio || video, 0, split)) return 1;
  mpegin_reader_state* s = reader_state(reader);
  s->index_in_memory = 1;
  mpegin_ts_input* ts = s->ts_input;
  bufstream* streams[2] = {video, audio};
  for (int k = 0; k < 2; ++k) {
    ts->wanted[k] = streams[k] != nullptr;
    if (!streams[k]) continue;
    ts->streams[k] = streams[k];
    // The caller's pair is saved before it is overwritten, and the context is set before the
    // handler, since arrival_handler finds its reader through the context.
    ts->saved_auxinfo[k] = streams[k]->auxinfo;
    ts->saved_context[k] = streams[k]->aux_context;
    streams[k]->aux_context = reader;
    streams[k]->auxinfo = &arrival_handler;
  }
  reader->has_video = video != nullptr;
  reader->has_audio = audio != nullptr;
  return 0;
}

int ts_input_create(mpegInInfo* info, int index_files) {
  mpegin_reader_state* s = reader_state(info);
  if (s->release_ts_input) s->release_ts_input(info);
  auto* ts = static_cast<mpegin_ts_input*>(s->malloc_fn(sizeof(mpegin_ts_input)));
  if (!ts) {
    reader_error(info, "Unable to allocate memory for the transport stream index");
    return 1;
  }
  // The zero fill is the starting state: stage 0, no descriptors, no chunks, nothing published and
  // nothing taken.
  memset(ts, 0, sizeof *ts);
  ts->index_files = index_files;
  ts->malloc_fn = s->malloc_fn;
  ts->free_fn = s->free_fn;
  s->ts_input = ts;
  s->release_ts_input = &release_ts_input;
  return 0;
}

int ts_take_more_index(mpegInInfo* info, int k) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_ts_input* ts = s->ts_input;
  // Index files grow as any index file does; their descriptors were handed to the reader.
  if (ts->index_files) {
    const int rc = k == 0 ? index_read_more_video(info) : index_read_more_audio(info);
    ts->taken[k] = s->index_file_entries[k];
    return rc;
  }
  const int64_t before = ts->taken[k];
  const ts_arrival_store& a = ts->arrivals[k];
  // The acquire load pairs with the release store in take_records, so every entry below this count
  // can be read in full. Entries published later wait for the next call.
  const int64_t count = __atomic_load_n(&a.published, __ATOMIC_ACQUIRE);
  for (int64_t i = before; i < count; ++i) {
    const uint8_t* at = a.chunks[uint64_t(i) / kArrivalChunkEntries] + uint64_t(i) % kArrivalChunkEntries * kEntryBytes[k];
    int rc;
    if (k == 0) {
      video_index_entry e;
      memcpy(&e, at, sizeof e);
      rc = video_index_put(info, i, e);
    } else {
      audio_index_entry e;
      memcpy(&e, at, sizeof e);
      rc = audio_index_put(info, i, e);
    }
    if (rc) {
      // Entries before i are in the index, so the next call resumes with the one that failed.
      ts->taken[k] = i;
      return 1;
    }
  }
  ts->taken[k] = count;
  // No growth means nothing to update. A count of 0 still goes on, so an index without entries
  // also gets its count set.
  if (count == before && count > 0) return 0;
  if (k == 0) set_video_index_count(info, count);
  else set_audio_index_count(info, count);
  return index_update_media_size(info, k);
}

extern "C" {

MPEGIN_EXPORT int32_t mpegInOpenTSFile(mpegInInfo* reader, const char* audio_name, const char* video_name,
                                       int32_t mode) {
  return open_ts_files(reader, audio_name, nullptr, video_name, nullptr, mode, nullptr);
}

MPEGIN_EXPORT int32_t mpegInOpenTSFileW(mpegInInfo* reader, const char16_t* audio_name, const char16_t* video_name,
                                        int32_t mode) {
  return open_ts_files(reader, nullptr, audio_name, nullptr, video_name, mode, nullptr);
}

MPEGIN_EXPORT int32_t mpegInOpenTSStream(mpegInInfo* reader, bufstream* audio, bufstream* video) {
  return open_ts_streams(reader, audio, video, nullptr);
}

}  // extern "C"
