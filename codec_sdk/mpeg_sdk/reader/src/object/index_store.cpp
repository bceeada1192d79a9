// Block lists of the in-memory frame indexes.
#include "index_store.h"

#include <string.h>
#include <unistd.h>

namespace {

// The block holding `number` and the entry's place in it, or null past the last block. `last`
// receives the list's last block.
index_block* find_block(index_block* head, int64_t number, uint32_t* slot, index_block** last) {
  *last = nullptr;
  // Each block passed takes its capacity off `number`. With 9,000-entry blocks, 9500 ends in the
  // second block at slot 500. `number` must not be negative.
  for (index_block* b = head; b; b = b->next) {
    *last = b;
    if (number < int64_t(b->capacity)) {
      *slot = uint32_t(number);
      return b;
    }
    number -= b->capacity;
  }
  *slot = uint32_t(number < 0x7FFFFFFF ? number : 0x7FFFFFFF);
  // On a miss `slot` holds the distance past the last block, which `put_entry` uses as the place
  // in a new one. It is clamped before narrowing so that a huge number cannot wrap to a small,
  // acceptable slot.
  return nullptr;
}

constexpr uint32_t kFirstStored = 256;  // entries a new block's storage holds at first

// Fills entries [from, to) of raw storage with `fill`.
void fill_entries(uint8_t* bytes, uint32_t from, uint32_t to, size_t entry_bytes, const void* fill) {
  for (uint32_t i = from; i < to; ++i) memcpy(bytes + size_t(i) * entry_bytes, fill, entry_bytes);
}

// Appends a block of `capacity` entries of `entry_bytes`, each reading as `fill`: the block, or
// null.
index_block* append_block(mpegin_reader_state* s, index_block** head, index_block* last, uint32_t capacity,
                          size_t entry_bytes, const void* fill) {
  // The node is linked only after both allocations succeed, so a failure leaves the list
  // untouched.
  auto* node = static_cast<index_block*>(s->malloc_fn(sizeof(index_block)));
  if (!node) return nullptr;
  const uint32_t stored = capacity < kFirstStored ? capacity : kFirstStored;
  void* entries = s->malloc_fn(size_t(stored) * entry_bytes);
  if (!entries) {
    s->free_fn(node);
    return nullptr;
  }
  fill_entries(static_cast<uint8_t*>(entries), 0, stored, entry_bytes, fill);
  node->entries = entries;
  node->capacity = capacity;
  node->stored = stored;
  node->next = nullptr;
  node->previous = last;
  if (last) last->next = node;
  else *head = node;
  return node;
}

// Grows a block's storage to hold `slot`: 0, or 1 when memory is short.
int store_slot(mpegin_reader_state* s, index_block* b, uint32_t slot, size_t entry_bytes, const void* fill) {
  // The caller guarantees `slot` is below the block's capacity. Growing replaces `entries`, so
  // pointers into the old storage must not be kept across a put.
  if (slot < b->stored) return 0;
  // Growth is fourfold up to the capacity: 256, 1024, 4096, then 9000 for video. A write further
  // ahead, say slot 5000 in a block storing 256, goes straight to 5001 entries.
  uint64_t grown = uint64_t(b->stored) * 4;
  if (grown <= slot) grown = uint64_t(slot) + 1;
  if (grown > b->capacity) grown = b->capacity;
  auto* entries = static_cast<uint8_t*>(s->malloc_fn(size_t(grown) * entry_bytes));
  if (!entries) return 1;
  // The old storage is released only after the copy, so a failed allocation loses no entries.
  memcpy(entries, b->entries, size_t(b->stored) * entry_bytes);
  fill_entries(entries, b->stored, uint32_t(grown), entry_bytes, fill);
  s->free_fn(b->entries);
  b->entries = entries;
  b->stored = uint32_t(grown);
  return 0;
}

void free_list(mpegin_reader_state* s, index_block** head) {
  index_block* b = *head;
  while (b) {
    // Read before the node is freed, since the link lives inside it.
    index_block* next = b->next;
    s->free_fn(b->entries);
    s->free_fn(b);
    b = next;
  }
  *head = nullptr;
}

// Succeeds for any number inside a block, even one never written: slots beyond `stored` return
// `fill`. On failure `out` is left alone, and a negative number is reported as -1.
template <typename Entry>
int get_entry(mpegInInfo* info, index_block* head, int64_t number, Entry* out, const Entry& fill,
              const char* message) {
  uint32_t slot = 0;
  index_block* last = nullptr;
  index_block* b = number < 0 ? nullptr : find_block(head, number, &slot, &last);
  if (!b) {
    reader_error(info, message, number < 0 ? -1LL : (long long)number);
    return 1;
  }
  *out = slot < b->stored ? static_cast<Entry*>(b->entries)[slot] : fill;
  return 0;
}

// Stores one entry, adding a block or growing its storage when needed. Negative numbers and
// numbers too far ahead return 1 without a message; only a shortage of memory is reported.
template <typename Entry>
int put_entry(mpegInInfo* info, index_block** head, int64_t number, const Entry& entry, uint32_t capacity,
              const Entry& fill, const char* message) {
  mpegin_reader_state* s = reader_state(info);
  if (number < 0) return 1;
  uint32_t slot = 0;
  index_block* last = nullptr;
  index_block* b = find_block(*head, number, &slot, &last);
  if (!b) {
    // Only the block right after the last one may be added.
    if (slot >= capacity) return 1;
    // `slot` already counts from the end of the last block, so it fits the new block unchanged.
    // With one 9,000-entry video block, 17999 lands in slot 8999, whereas 18000 has been refused
    // above.
    b = append_block(s, head, last, capacity, sizeof(Entry), &fill);
    if (!b) {
      reader_error(info, "%s", message);
      return 1;
    }
  }
  if (store_slot(s, b, slot, sizeof(Entry), &fill)) {
    reader_error(info, "%s", message);
    return 1;
  }
  static_cast<Entry*>(b->entries)[slot] = entry;
  return 0;
}

}  // namespace

// The type 255 is what marks a slot as unused; the zeroed fields cannot, since 0 is a valid
// position or display number.
video_index_entry empty_video_entry() {
  video_index_entry e{};
  e.picture_type = kEmptyPicture;
  e.temporal_reference = -1;
  e.forward_reference = -1;
  return e;
}

// Disk-backed entries: entry i of file k at its header's size + i entries in.
template <typename Entry>
int read_file_entry(mpegInInfo* info, int k, int64_t header, int64_t number, Entry* out, const char* seek_message,
                    const char* read_message) {
  mpegin_reader_state* s = reader_state(info);
  // The entry count is checked first, so a number past the end gets the seek message and the read
  // message is left for real read failures.
  if (number < 0 || number >= s->index_file_entries[k]) {
    reader_error(info, seek_message, unsigned(number < 0 ? 0xFFFFFFFFu : uint32_t(number)));
    return 1;
  }
  // Descriptors are stored plus one so that 0 can mean no file. Entry 10 of the video index is
  // read at 254 + 10 * 32 = 574, and a short read counts as a failure. `pread` leaves the
  // descriptor's file position alone.
  if (pread(s->index_fd_plus1[k] - 1, out, sizeof(Entry), off_t(header + number * int64_t(sizeof(Entry)))) !=
      ssize_t(sizeof(Entry))) {
    reader_error(info, read_message, unsigned(uint32_t(number)));
    return 1;
  }
  return 0;
}

// An open index file takes precedence over the blocks in memory, which are then not consulted.
int video_index_get(mpegInInfo* info, int64_t number, video_index_entry* out) {
  mpegin_reader_state* s = reader_state(info);
  if (s->index_fd_plus1[0]) {
    return read_file_entry(info, 0, kVideoIndexHeaderBytes, number, out, "Unable to seek to frame index %u",
                           "Unable to read frame index %u");
  }
  return get_entry(info, s->video_index, number, out, empty_video_entry(), "Invalid video index entry %lld");
}

int video_index_put(mpegInInfo* info, int64_t number, const video_index_entry& entry) {
  if (reader_state(info)->index_fd_plus1[0]) {  // the caller's index file is only read
    reader_error(info, "Unable to write frame index %u", unsigned(uint32_t(number)));
    return 1;
  }
  return put_entry(info, &reader_state(info)->video_index, number, entry, kVideoIndexBlockEntries,
                   empty_video_entry(), "Unable to allocate additional memory for the video indicies");
}

// Unlike `video_index_get`, this prints nothing: out-of-range numbers and failed reads simply
// count as unused.
int video_index_used(mpegInInfo* info, int64_t number) {
  mpegin_reader_state* s = reader_state(info);
  if (s->index_fd_plus1[0]) {
    video_index_entry e{};
    if (number < 0 || number >= s->index_file_entries[0]) return 0;
    return pread(s->index_fd_plus1[0] - 1, &e, sizeof e, off_t(kVideoIndexHeaderBytes + number * 32)) == 32 &&
           e.picture_type != kEmptyPicture;
  }
  uint32_t slot = 0;
  index_block* last = nullptr;
  index_block* b = number < 0 ? nullptr : find_block(reader_state(info)->video_index, number, &slot, &last);
  // The `stored` test must come before the entry is read, because slots from there up to
  // `capacity` have no memory behind them.
  return b && slot < b->stored && static_cast<video_index_entry*>(b->entries)[slot].picture_type != kEmptyPicture;
}

// Audio has no empty marker: an unwritten slot inside a block succeeds and reads as all zeros.
int audio_index_get(mpegInInfo* info, int64_t number, audio_index_entry* out) {
  mpegin_reader_state* s = reader_state(info);
  if (s->index_fd_plus1[1]) {
    return read_file_entry(info, 1, kAudioIndexHeaderBytes, number, out, "Unable to seek to audio frame index %u",
                           "Unable to read audio frame index %u");
  }
  return get_entry(info, s->audio_index, number, out, audio_index_entry{}, "Invalid audio index entry %lld");
}

int audio_index_put(mpegInInfo* info, int64_t number, const audio_index_entry& entry) {
  if (reader_state(info)->index_fd_plus1[1]) {
    reader_error(info, "Unable to write audio frame index %u", unsigned(uint32_t(number)));
    return 1;
  }
  return put_entry(info, &reader_state(info)->audio_index, number, entry, kAudioIndexBlockEntries,
                   audio_index_entry{}, "Unable to allocate additional memory for the audio indicies");
}

// Needs the reader state and its `free_fn` still in place; without a state it does nothing. Heads
// and descriptors are cleared on the way, so a second call finds nothing left to free or close.
void release_index_blocks(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (!s) return;
  free_list(s, &s->video_index);
  free_list(s, &s->audio_index);
  // Index 0 is the video file and 1 the audio file, each with a second descriptor that is closed
  // separately.
  for (int k = 0; k < 2; ++k) {
    if (s->index_fd_plus1[k]) close(s->index_fd_plus1[k] - 1);
    if (s->index_grow_fd_plus1[k]) close(s->index_grow_fd_plus1[k] - 1);
    s->index_fd_plus1[k] = s->index_grow_fd_plus1[k] = 0;
    s->index_file_entries[k] = 0;
  }
  // The counters describe the entries just freed, so they go back to their empty values with them.
  s->video_index_top = -1;
  s->empty_leading = 0;
  s->audio_index_present = 0;
  s->index_audio_samples = 0;
}
