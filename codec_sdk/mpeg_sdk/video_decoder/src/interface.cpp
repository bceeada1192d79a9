// The video decoder stream: the exported open functions, the feed entry with its input
// buffer, the command entry and the events of the decoder core as the stream handles them.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "cpu_features.h"
#include "decoder_core.h"
#include "mpgvdec.h"
#include "picture_output.h"
#include "win32/profile.h"
#include "win32/system.h"
#include "win32/types.h"

namespace zandu::mpgvdec {

namespace {

constexpr size_t kInitialInput = 131072;
constexpr int32_t kTagSlots = 30;

struct pending_tag {
  uint8_t bytes[32];
  int64_t position;  // stream position of the input buffer's write end when queued
  int32_t count;
};

// Compressed bytes waiting to be decoded. Offsets into `mem`; `base` is the stream position
// of mem[0], so that positions stay comparable when unread bytes move to the front.
struct input_buffer {
  // The unread bytes are [read, write), with read <= write <= capacity. Compacting or growing
  // moves them, so pointers into `mem` do not outlive either.
  std::unique_ptr<uint8_t[]> mem;
  size_t capacity = 0;
  size_t read = 0;
  size_t write = 0;
  // The last four bytes copied, newest in the low byte. All ones means that no part of a
  // start-code prefix is pending.
  uint32_t shift = 0xFFFFFFFFu;
  bool end_appended = false;
  int64_t base = 0;

  size_t unread() const { return write - read; }
  // Example: base 1000, read 300, write 500 become base 1300, read 0, write 200. The write end is
  // still stream position 1500, so queued tag positions stay valid.
  void compact() {
    if (read == 0) return;
    std::memmove(mem.get(), mem.get() + read, unread());
    base += int64_t(read);
    write -= read;
    read = 0;
  }
  // Never shrinks. If the allocation fails the old buffer is left untouched; otherwise the unread
  // bytes land at the front as in compact().
  bool grow(size_t wanted) {
    if (wanted <= capacity) return true;
    std::unique_ptr<uint8_t[]> m(new (std::nothrow) uint8_t[wanted]);
    if (!m) return false;
    if (mem) std::memcpy(m.get(), mem.get() + read, unread());
    base += int64_t(read);
    write -= read;
    read = 0;
    mem = std::move(m);
    capacity = wanted;
    return true;
  }
};

// Ties the caller's record to the decoder core. Feeding splits the bytes into units and decodes
// them; the core answers through the event methods, which set bits in state_ and keep the
// delivered frame in output_. The caller polls the bits and fetches frames and header data with
// commands.
class video_stream final : public mpeg_decoder_events {
 public:
  video_stream(bufstream* record, int32_t threads) : record_(record), threads_(threads) {}
  // The output frame is given back before the core goes, because the core owns the pool it came
  // from.
  ~video_stream() {
    release_output();
    core_.reset();
    frame_converter_release(&converter_);
  }

  // The core starts in display order by default; here it is set to decode order until the flags
  // command asks otherwise.
  bool create() {
    features_ = detect_features();
    frame_converter_init(&converter_);
    core_.reset(new (std::nothrow) mpeg_decoder_core(this, threads_, detect_features()));
    if (!core_) return false;
    core_->set_display_order(false);
    return core_->init();
  }

  // A new stream is in header mode, so data is only searched for a sequence header until a start
  // or restart command.
  uint32_t feed(const uint8_t* data, int32_t length) {
    if (header_mode_) return feed_headers(data, length);
    return feed_decode(data, length);
  }
  int32_t command(uint32_t argument, uint32_t code, void* ptr, uint32_t size);

  // Core events.
  void picture_ready(mpeg_frame* f) override;
  void picture_header_reached(mpeg_frame* f, const uint8_t* position) override;
  void picture_start_code(const uint8_t*) override { state_ |= MPEGIN_STATE_PICTURE_START; }
  void sequence_header_bytes(const uint8_t* bytes, size_t count) override;
  void sequence_end(const uint8_t* position) override { drop_tags(stream_position(position)); }
  void gop_header(const uint8_t*) override { state_ |= MPEGIN_STATE_GOP; }
  void user_data_seen(int32_t start_code) override {
    if (start_code == 0x1B3 || start_code == 0x1B8) state_ |= MPEGIN_STATE_USER_DATA;
  }
  void no_start_code(const uint8_t*) override {}

 private:
  uint32_t feed_headers(const uint8_t* data, int32_t length);
  uint32_t feed_decode(const uint8_t* data, int32_t length);
  uint32_t drain();
  bool copy_to_boundary(const uint8_t* data, size_t length, size_t* copied);
  bool decode_buffered(size_t* consumed);
  void apply_pending_growth();
  void empty_input();
  void release_output() {
    if (output_) output_->release();
    output_ = nullptr;
  }
  void apply_flags();
  void queue_tag(const uint8_t* bytes, int32_t count);
  void drop_tags(int64_t position);
  int64_t stream_position(const uint8_t* p) const;
  mpeg_output_source source_of(const mpeg_frame& f) const;
  void get_frame(uint32_t request, const mpeg_output_frame& d);

  bufstream* record_;
  int32_t threads_;
  uint32_t flags_ = 0;
  bool first_unit_ = true;
  // False when the last unit consumed nothing because it only closed the open picture. The unit is
  // still in the buffer, and the next feed decodes it again before taking new bytes.
  bool need_input_ = true;
  bool header_mode_ = true;
  uint32_t state_ = 0;
  // A copy of the last accepted sequence header, which empty_input puts back into the buffer.
  std::vector<uint8_t> sequence_header_;
  pending_tag tags_[kTagSlots] = {};
  int32_t tag_read_ = 0, tag_write_ = 0;
  std::unique_ptr<mpeg_decoder_core> core_;
  mpeg_frame* output_ = nullptr;
  frame_converter converter_;
  input_buffer in_;
  size_t wanted_capacity_ = kInitialInput;
  uint32_t features_ = 0;
  mpeg_sequence_info sequence_info_{};
  mpeg_picture_info picture_info_{};
  mpeg_gop_info gop_info_{};
  mpeg_output_frame descriptor_{};
  bool descriptor_valid_ = false;
  // Storage behind the user data command's answer, which hands out pointers into both vectors;
  // they hold until the next such command.
  std::vector<::mpeg_user_data_block> user_blocks_;
  std::vector<const ::mpeg_user_data_block*> user_block_pointers_;
};

// ---- feeding -------------------------------------------------------------------------------

uint32_t video_stream::feed_headers(const uint8_t* data, int32_t length) {
  if (!data || length <= 0) return 0;
  size_t consumed = 0;
  core_->decode_headers(data, size_t(length), &consumed);
  return uint32_t(std::min(consumed, size_t(length)));
}

// Copies up to and including the byte after the next start-code prefix 00 00 01 (the code
// byte), unless that code is an extension or user data start (B5, B2), which stay with their
// unit. Only a byte after a 0x01 can be a code byte: the bytes before the next 0x01 are copied
// whole, and the prefix is checked in the last four bytes copied (`shift`), so a prefix split
// between calls is found too.
bool video_stream::copy_to_boundary(const uint8_t* data, size_t length, size_t* copied) {
  if (in_.capacity - in_.write < length) in_.compact();
  size_t n = 0;
  bool boundary = false;
  uint8_t* mem = in_.mem.get();
  while (n < length) {
    if (in_.write == in_.capacity) {
      // The unit is larger than the buffer: the most recent half of it is dropped (the unit
      // is damaged either way) and copying goes on, never past the capacity.
      in_.compact();
      // compact() frees nothing when read is already 0. A full buffer of 131072 bytes then
      // continues at 65536, which keeps the unit's start.
      if (in_.write == in_.capacity) in_.write = in_.capacity - in_.capacity / 2;
    }
    // The low three bytes equal to 00 00 01 mean that the next byte is a code byte, possibly the
    // first one of this call.
    if ((in_.shift & 0xFFFFFFu) != 0x000001u) {
      // Up to and including the next 0x01, within the room left.
      const size_t room = std::min(length - n, in_.capacity - in_.write);
      const void* one = std::memchr(data + n, 1, room);
      const size_t run = one ? size_t(static_cast<const uint8_t*>(one) - (data + n)) + 1 : room;
      std::memcpy(mem + in_.write, data + n, run);
      // A run of four or more bytes replaces the whole history. A shorter one is shifted in so
      // that earlier bytes still count: if a call ends in 00 00 and the next starts with 01 B3,
      // the run of one byte completes the prefix and B3 is taken as the code.
      if (run >= 4) {
        const uint8_t* t = data + n + run - 4;
        in_.shift = (uint32_t(t[0]) << 24) | (uint32_t(t[1]) << 16) | (uint32_t(t[2]) << 8) | t[3];
      } else {
        for (size_t k = 0; k < run; ++k) in_.shift = (in_.shift << 8) | data[n + k];
      }
      in_.write += run;
      n += run;
      continue;
    }
    const uint8_t b = data[n++];
    mem[in_.write++] = b;
    in_.shift = (in_.shift << 8) | b;
    // At a boundary the buffer holds the finished unit plus the four bytes of the next start code.
    // The history is wiped so that these bytes cannot take part in another prefix.
    if (b != 0xB5 && b != 0xB2) {
      in_.shift = 0xFFFFFFFFu;
      boundary = true;
      break;
    }
  }
  *copied = n;
  return boundary;
}

// Growing moves the unread bytes to offset 0 and sets read to 0, so callers may still add the
// consumed count to in_.read afterwards. The unit's length has to be taken before the call.
bool video_stream::decode_buffered(size_t* consumed) {
  const bool ok = core_->decode_unit(in_.mem.get() + in_.read, in_.unread(), consumed);
  apply_pending_growth();
  return ok;
}

// The input buffer grows when a sequence header asks for it, after the unit that held the
// header is decoded (the core reads from the buffer while it decodes).
void video_stream::apply_pending_growth() {
  if (in_.mem && wanted_capacity_ > in_.capacity) in_.grow(wanted_capacity_);
}

// Decodes at most one unit per call and returns the bytes taken, so the caller can check the state
// before feeding the rest. Null data with length 0 asks for a drain.
uint32_t video_stream::feed_decode(const uint8_t* data, int32_t length) {
  if (!data && length == 0) return drain();
  if (!data || length <= 0) return 0;
  if (!in_.mem && !in_.grow(std::max(kInitialInput, wanted_capacity_))) return 0;
  size_t taken = 0;
  const size_t total = size_t(length);
  for (;;) {
    size_t copied = 0;
    if (need_input_) {
      const bool boundary = copy_to_boundary(data + taken, total - taken, &copied);
      if (!boundary) return uint32_t(taken + copied);
      // The first boundary lies just after the first code byte, where no unit is complete yet. For
      // 00 00 01 B3 ... 00 00 01 B8 copying goes on, and the second boundary, after B8, completes
      // the B3 unit.
      if (first_unit_) {
        first_unit_ = false;
        taken += copied;
        continue;
      }
    }
    taken += copied;
    const size_t unit = in_.unread();
    if (unit < 4) return uint32_t(taken);
    size_t consumed = 0;
    const bool ok = decode_buffered(&consumed);
    if (!ok && (core_->error() == kErrorResources || core_->error() == kErrorHeader)) {
      // Decoded again later with more bytes.
      need_input_ = true;
      return uint32_t(taken);
    }
    in_.read += std::min(unit, consumed);
    // After a unit that consumed nothing, the next call copies no input and returns 0 even though
    // it decodes. A return of 0 therefore does not mean that the stream is stuck.
    need_input_ = consumed > 0;
    return uint32_t(taken);
  }
}

// Decodes what is buffered and stops as soon as state_ changes, so that each picture can be
// fetched before the next replaces it. The caller should clear the state between calls, since a
// bit that is already set shows no change.
uint32_t video_stream::drain() {
  if (!in_.mem) return 0;
  const uint32_t before = state_;
  bool appended = false;
  for (;;) {
    int32_t idle_rounds = 0;
    while (in_.unread() >= 4) {
      const size_t unit = in_.unread();
      size_t consumed = 0;
      const bool ok = decode_buffered(&consumed);
      if (!ok && (core_->error() == kErrorResources || core_->error() == kErrorHeader)) break;
      in_.read += std::min(unit, consumed);
      need_input_ = consumed > 0;
      if (state_ != before) goto end;
      // A unit that ended the open picture is decoded again; nothing else stands still.
      if (consumed == 0 && ++idle_rounds > 1) break;
      if (consumed > 0) idle_rounds = 0;
    }
    if (state_ != before) break;
    // Slices may still be with the workers; their state must settle before the end of the stream
    // is judged.
    if (threads_ > 1) {
      core_->wait_for_workers();
      if (state_ != before) break;
    }
    if (core_->sequence_end_seen() || in_.end_appended) break;
    // The end code makes the last reference come out in display order.
    static const uint8_t kEnd[4] = {0x00, 0x00, 0x01, 0xB7};
    if (in_.capacity - in_.write < 4) in_.compact();
    // If compacting made no room, the last four bytes of the damaged or oversized unit give way to
    // the end code.
    if (in_.capacity - in_.write < 4) in_.write = in_.capacity - 4;
    std::memcpy(in_.mem.get() + in_.write, kEnd, 4);
    in_.write += 4;
    in_.end_appended = true;
    appended = true;
  }
end:
  // Once the end code has been added the old stream is over: leftovers are discarded and the next
  // feed looks for a first start code again. base moves on by the write offset, so positions keep
  // rising. A drain that stopped earlier keeps its buffer for the next call.
  if (appended) {
    in_.base += int64_t(in_.write);
    in_.read = in_.write = 0;
    in_.shift = 0xFFFFFFFFu;
    in_.end_appended = false;
    first_unit_ = need_input_ = true;
  }
  return 0;
}

void video_stream::empty_input() {
  in_.base += int64_t(in_.write);
  in_.read = in_.write = 0;
  in_.shift = 0xFFFFFFFFu;
  in_.end_appended = false;
  first_unit_ = true;
  if (!sequence_header_.empty()) {
    // The stored header becomes the first unit, so decoding resumes at once.
    const size_t wanted = std::max({kInitialInput, wanted_capacity_, sequence_header_.size() + 4});
    // The four extra bytes leave room for the start code that will end the header unit. If growing
    // fails, the present buffer will do as long as the header fits.
    if (in_.grow(wanted) || in_.capacity >= sequence_header_.size()) {
      std::memcpy(in_.mem.get(), sequence_header_.data(), sequence_header_.size());
      in_.write = sequence_header_.size();
      // The buffer already starts with a start code, so the next boundary completes a unit instead
      // of merely finding the first.
      first_unit_ = false;
    }
  }
  need_input_ = true;
}

// Gives -1 for pointers outside the buffer, as in header mode, where the core reads the caller's
// memory; drop_tags ignores negative positions.
int64_t video_stream::stream_position(const uint8_t* p) const {
  const uint8_t* mem = in_.mem.get();
  if (!mem || p < mem || p > mem + in_.capacity) return -1;
  return in_.base + int64_t(p - mem);
}

// ---- events --------------------------------------------------------------------------------

mpeg_output_source video_stream::source_of(const mpeg_frame& f) const {
  mpeg_output_source s{};
  for (int p = 0; p < 3; ++p) {
    s.plane[p] = f.plane[p];
    s.pitch[p] = f.layout ? f.layout->plane[p].pitch : 0;
    s.rows[p] = f.layout ? f.layout->plane[p].rows : 0;
  }
  s.width = f.horizontal_size;
  s.height = f.vertical_size;
  s.chroma_format = f.layout ? f.layout->chroma_format : f.chroma_format;
  s.kind = (flags_ & MPEGIN_FLAG_KIND_MASK) ? 2 : f.progressive_frame ? 0 : 1;
  s.interlaced_frame = !f.progressive_frame;
  if (f.layout && f.layout->reduced) {
    // A reduced-resolution frame holds the picture at half width; the output reads every
    // other line of it (doubled pitches), so the caller gets half the width and half the
    // height, one field of an interlaced frame.
    for (int p = 0; p < 3; ++p) {
      s.pitch[p] *= 2;
      s.rows[p] /= 2;
    }
    // Odd sizes round up: 720x481 comes out as 360x241.
    s.width = (s.width + 1) / 2;
    s.height = (s.height + 1) / 2;
    // Taking every other line leaves one field, so the output is handled as progressive.
    if (s.kind == 1) s.kind = 0;
    s.interlaced_frame = false;
  }
  return s;
}

void video_stream::picture_ready(mpeg_frame* f) {
  release_output();
  // The core releases a B frame right after this event; the added reference keeps it readable
  // until the next delivery or a reset.
  f->add_ref();
  output_ = f;
  // A skipped picture is announced without the decoded bit and is not converted, because its
  // samples were not decoded.
  if (f->skipped) {
    state_ |= MPEGIN_STATE_PICTURE | MPEGIN_STATE_DELIVERED;
  } else {
    state_ |= MPEGIN_STATE_PICTURE | MPEGIN_STATE_DELIVERED | MPEGIN_STATE_DECODED;
    if (f->damaged) state_ |= MPEGIN_STATE_DAMAGED;
    if (descriptor_valid_) {
      // Automatic output: a failed conversion ends only that picture's output.
      try {
        get_frame_full_size(converter_, source_of(*f), descriptor_, core_->features());
      } catch (...) {
      }
    }
  }
  if (f->user_data && f->user_data->block_count()) state_ |= MPEGIN_STATE_USER_DATA;
}

void video_stream::picture_header_reached(mpeg_frame* f, const uint8_t* position) {
  if (tag_read_ == tag_write_) return;
  for (int32_t i = tag_read_; i < tag_write_; ++i) {
    std::memset(f->tag, 0, sizeof(f->tag));
    std::memcpy(f->tag, tags_[i].bytes, size_t(tags_[i].count));
    f->has_tag = 1;
  }
  // Tags queued at or before this header's position are used up; later ones stay in the queue.
  drop_tags(stream_position(position));
}

void video_stream::drop_tags(int64_t position) {
  if (position < 0) return;
  while (tag_read_ < tag_write_ && tags_[tag_read_].position <= position) ++tag_read_;
}

void video_stream::queue_tag(const uint8_t* bytes, int32_t count) {
  if (tag_write_ >= kTagSlots) {
    if (tag_read_ == 0) {
      tag_write_ = 0;  // all pending: the queue is emptied
    } else {
      // Example: with read at 12 and write at 30, the 18 pending tags move to the front and the
      // new one goes into slot 18.
      std::memmove(tags_, tags_ + tag_read_, sizeof(pending_tag) * size_t(tag_write_ - tag_read_));
      tag_write_ -= tag_read_;
      tag_read_ = 0;
    }
  }
  pending_tag& t = tags_[tag_write_++];
  std::memset(t.bytes, 0, sizeof(t.bytes));
  if (count > 0) std::memcpy(t.bytes, bytes, size_t(count));
  t.count = count;
  // The write end marks how much of the stream had been taken in when the tag was queued.
  t.position = in_.base + int64_t(in_.write);
}

void video_stream::sequence_header_bytes(const uint8_t* bytes, size_t count) {
  state_ |= MPEGIN_STATE_SEQUENCE;
  try {
    sequence_header_.assign(bytes, bytes + count);
  } catch (const std::bad_alloc&) {
    // Without a copy, a later restart begins with an empty buffer and waits for the next header in
    // the stream.
    sequence_header_.clear();
  }
  // Room for twice the VBV buffer, rounded up to 64 KiB. A value of 100 gives 204800 bytes,
  // doubled 409600, rounded 458752. Only the wish is recorded here, because the bytes being parsed
  // still lie in the present buffer.
  const size_t vbv = size_t(core_->headers().vbv_buffer_size_value) * 2048;
  const size_t wanted = ((2 * vbv) + 65535) & ~size_t(65535);
  wanted_capacity_ = std::max(wanted_capacity_, wanted);
}

// ---- commands ------------------------------------------------------------------------------

void video_stream::apply_flags() {
  core_->set_display_order((flags_ & MPEGIN_FLAG_DISPLAY_ORDER) != 0);
  core_->set_stored_flag((flags_ & MPEGIN_FLAG_STORED) != 0);
  mpeg_overlay_settings s;
  s.items = uint8_t((flags_ >> 13) & 15);
  s.auto_scale = (flags_ & MPEGIN_FLAG_OVERLAY_SCALE) ? 0 : 1;
  s.scale = uint8_t((flags_ >> MPEGIN_FLAG_OVERLAY_SCALE_SHIFT) & 7);
  core_->set_overlay(s);
  // Takes effect at the next picture header: the sequence is set up again at half width.
  core_->set_reduced((flags_ & MPEGIN_FLAG_REDUCED_MASK) != 0);
}

// Nothing is written when there is no decoded output. The half-size path is left out for reduced
// streams, whose frames already come out at half size. Exceptions stop here and do not reach the
// caller.
void video_stream::get_frame(uint32_t request, const mpeg_output_frame& d) {
  if (!output_ || output_->skipped) return;
  const mpeg_output_source s = source_of(*output_);
  try {
    if (!(flags_ & MPEGIN_FLAG_REDUCED_MASK) && (request & 15) == 1) {
      get_frame_half_size(converter_, s, d, request, core_->features());
    } else {
      get_frame_full_size(converter_, s, d, core_->features());
    }
  } catch (...) {
  }
}

// Unknown codes and arguments of the wrong size return 0 and change nothing. Several commands
// store a pointer to a record inside the stream, which the next command of that kind overwrites.
int32_t video_stream::command(uint32_t argument, uint32_t code, void* ptr, uint32_t size) {
  switch (code) {
    // Flags, header mode and the stored sequence header survive. empty_input puts that header back
    // as the first unit, so decoding can resume without a new one.
    case MPEGIN_CMD_RESET:
      release_output();
      core_->reset();
      empty_input();
      state_ = 0;
      core_->init();
      return 0;
    case MPEGIN_CMD_START:
      state_ = 0;
      header_mode_ = false;
      core_->set_output_mode(argument == 1 ? 1 : (argument == 2 || argument == 3) ? 2 : 0);
      descriptor_valid_ = false;
      if (ptr && size == sizeof(mpeg_output_frame)) {
        std::memcpy(&descriptor_, ptr, sizeof(descriptor_));
        // A zero width or height, or a record of another size, turns automatic conversion off.
        descriptor_valid_ = descriptor_.width != 0 && descriptor_.height != 0;
      }
      return 0;
    case MPEGIN_CMD_SET_FLAGS:
      flags_ = argument;
      apply_flags();
      return 0;
    case MPEGIN_CMD_GET_STATE:
      return int32_t(state_);
    case MPEGIN_CMD_SEQUENCE_INFO: {
      if (!ptr || size != sizeof(void*)) return 0;
      const mpeg_header_values& h = core_->headers();
      sequence_info_ = {h.horizontal_size, h.vertical_size, h.aspect_ratio_information, h.frame_rate_code,
                        h.bit_rate_value, h.vbv_buffer_size_value, h.constrained_parameters_flag};
      const mpeg_sequence_info* p = &sequence_info_;
      // memcpy is used because the caller's pointer need not be aligned.
      std::memcpy(ptr, &p, sizeof(p));
      return 0;
    }
    case MPEGIN_CMD_GOP_INFO: {
      if (!ptr || size != sizeof(void*)) return 0;
      const mpeg_header_values& h = core_->headers();
      gop_info_ = {h.drop_frame_flag, h.time_code_hours, h.time_code_minutes, h.time_code_seconds,
                   h.time_code_pictures, h.closed_gop, h.broken_link};
      const mpeg_gop_info* p = &gop_info_;
      std::memcpy(ptr, &p, sizeof(p));
      return 0;
    }
    case MPEGIN_CMD_PICTURE_INFO:
    case MPEGIN_CMD_PICTURE_INFO2: {
      if (!ptr || size != sizeof(void*)) return 0;
      const mpeg_picture_info* p = nullptr;
      if (output_) {
        picture_info_ = output_->info;
        p = &picture_info_;
      }
      std::memcpy(ptr, &p, sizeof(p));
      return 0;
    }
    case MPEGIN_CMD_GET_FRAME: {
      if (!ptr) return 0;
      mpeg_output_frame d;
      if (size == sizeof(mpeg_output_frame)) {
        std::memcpy(&d, ptr, sizeof(d));
      } else if (size >= sizeof(mpeg_output_frame) + 5) {
        std::memcpy(&d, static_cast<const uint8_t*>(ptr) + 1, sizeof(d));
      } else {
        return 0;
      }
      get_frame(argument, d);
      return 0;
    }
    case MPEGIN_CMD_QUEUE_TAG:
      // The limit is the size of pending_tag::bytes, on which queue_tag relies.
      if (!ptr || size > 32) return 0;
      queue_tag(static_cast<const uint8_t*>(ptr), int32_t(size));
      return 0;
    case MPEGIN_CMD_GET_TAG: {
      if (!ptr || size != sizeof(void*)) return 0;
      // Points into the output frame itself, so it holds until the next picture is delivered or
      // the stream is reset.
      const uint8_t* p = (output_ && output_->has_tag) ? output_->tag : nullptr;
      std::memcpy(ptr, &p, sizeof(p));
      return 0;
    }
    // Unlike the seek restart below, this one gives up the reference frames whatever the last GOP
    // header said. Both keep the last output frame available.
    case MPEGIN_CMD_RESTART_DROP:
      state_ = 0;
      core_->restart(true);
      empty_input();
      header_mode_ = false;
      return 0;
    case MPEGIN_CMD_TAKE_STATE: {
      const uint32_t s = state_;
      state_ = 0;
      return int32_t(s);
    }
    case MPEGIN_CMD_USER_DATA: {
      // The record is written whole, so a buffer said to be smaller is left untouched.
      if (!ptr || size < sizeof(mpeg_user_data_info)) return 0;
      mpeg_user_data_info info{0, 0, nullptr};
      if (output_) {
        // A frame without a list of its own falls back to the list the core is collecting now. The
        // byte pointers refer to that list and are not copies.
        const mpeg_user_data_list& list = output_->user_data ? *output_->user_data : core_->current_user_data();
        if (list.block_count()) {
          user_blocks_.resize(list.block_count());
          user_block_pointers_.resize(list.block_count());
          for (size_t i = 0; i < list.block_count(); ++i) {
            user_blocks_[i] = {uint32_t(list.block(i).count), list.block(i).bytes};
            user_block_pointers_[i] = &user_blocks_[i];
          }
          info.count = int32_t(list.block_count());
          info.start_code = list.start_code();
          info.blocks = user_block_pointers_.data();
        }
      }
      std::memcpy(ptr, &info, sizeof(info));
      return 0;
    }
    case MPEGIN_CMD_HEADER_MODE:
      state_ = 0;
      core_->set_output_mode(0);
      header_mode_ = true;
      return 0;
    case MPEGIN_CMD_RESTART_SEEK:
      state_ = 0;
      core_->restart(false);
      empty_input();
      header_mode_ = false;
      return 0;
    default:
      return 0;
  }
}

// ---- the record's slots ----------------------------------------------------------------------

video_stream* stream_of(bufstream* bs) { return bs ? static_cast<video_stream*>(bs->state) : nullptr; }

uint32_t slot_feed(bufstream* bs, uint8_t* data, uint32_t count) {
  video_stream* s = stream_of(bs);
  // A count of 2^31 or more turns negative in the cast and is ignored by the feed methods.
  return s ? s->feed(data, int32_t(count)) : 0;
}

int32_t slot_command(bufstream* bs, uint32_t argument, uint32_t code, void* ptr, uint32_t size) {
  video_stream* s = stream_of(bs);
  return s ? s->command(argument, code, ptr, size) : 0;
}

void slot_done(bufstream*, int32_t) {}

// The record owns the stream, so both go here and the caller must not use `bs` afterwards.
void slot_free(bufstream* bs) {
  if (!bs) return;
  delete stream_of(bs);
  delete bs;
}

}  // namespace

// The profile setting and flag 0x10 both force a single thread, whatever count was asked for.
bufstream* mpeg_open_video_stream(int32_t flags, int32_t thread_count) {
  if (GetProfileIntA("ZADUDOD", "MT_OFF", 0) != 0) {
    OutputDebugStringA("Disabling multithreading");
    flags |= 0x10;
  }
  if (flags & 0x10) thread_count = 1;
  std::unique_ptr<bufstream> bs(new (std::nothrow) bufstream{});
  if (!bs) return nullptr;
  std::unique_ptr<video_stream> s(new (std::nothrow) video_stream(bs.get(), std::clamp(thread_count, 1, 32)));
  if (!s || !s->create()) return nullptr;
  bs->copy_bytes = slot_feed;
  bs->auxinfo = slot_command;
  bs->done = slot_done;
  bs->free = slot_free;
  bs->direction = 1;
  // Ownership passes to the record once nothing can fail any more; until then the smart pointers
  // free both objects on each early return.
  bs->state = s.release();
  return bs.release();
}

}  // namespace zandu::mpgvdec

ZANDU_EXPORT int32_t MPEGin_decoder_version(void) { return 2; }

ZANDU_EXPORT bufstream* open_MPEGin_Video_stream_ex(void* reserved, int32_t flags, int32_t reserved2) {
  (void)reserved;
  (void)reserved2;
  // Slice workers for the processors of the process's affinity mask.
  const DWORD processors = platform_processor_count(1);
  return zandu::mpgvdec::mpeg_open_video_stream(flags, processors ? int32_t(processors) : 1);
}

ZANDU_EXPORT bufstream* open_MPEGin_Video_stream(void) { return open_MPEGin_Video_stream_ex(nullptr, 0, 0); }
