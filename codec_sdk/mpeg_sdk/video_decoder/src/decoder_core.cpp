// Decoder core: unit decoding, reference roles, skip decision and output order.
#include "decoder_core.h"

#include <algorithm>
#include <new>
#include <utility>

namespace zandu::mpgvdec {

namespace {

// Held for the scope of decode_call, so every return path after the lock is taken leaves the
// critical section. Copying is deleted because a copy would leave it a second time.
class unit_lock_guard {
 public:
  explicit unit_lock_guard(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
  ~unit_lock_guard() { LeaveCriticalSection(cs_); }
  unit_lock_guard(const unit_lock_guard&) = delete;
  unit_lock_guard& operator=(const unit_lock_guard&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};

}  // namespace

// picture_ is not allocated here, because that can fail and a constructor has no result to report
// it with; init() does it. Until then decode calls end with kErrorNotInitialised.
mpeg_decoder_core::mpeg_decoder_core(mpeg_decoder_events* events, int32_t thread_count, uint32_t features)
    : events_(events), features_(features), thread_count_(std::clamp(thread_count, 1, 32)) {
  reset();
}

// The frames go back first, while the picture decoder whose pool they were taken from still
// exists.
mpeg_decoder_core::~mpeg_decoder_core() {
  reset();
  picture_.reset();
}

bool mpeg_decoder_core::init() {
  if (!picture_) {
    picture_.reset(new (std::nothrow) mpeg_picture_decoder(*this));
    if (!picture_) {
      error_ = kErrorResources;
      return false;
    }
  }
  picture_->reset();
  return true;
}

// One frame can hold several roles: a reference being decoded is both current_ and newest_, and
// older_ equals newest_ after a B picture with a missing reference. The comparisons release each
// distinct frame once.
void mpeg_decoder_core::release_frames() {
  if (older_ && older_ != newest_) older_->release();
  if (current_ && current_ != newest_ && current_ != older_) current_->release();
  if (newest_) newest_->release();
  older_ = newest_ = current_ = nullptr;
}

void mpeg_decoder_core::reset() {
  if (picture_) picture_->reset();
  h_ = mpeg_header_values();  // every change bit raised: the next picture sets up afresh
  time_code_ = mpeg_time_code_counter();
  error_ = kErrorNone;
  second_field_pending_ = 0;
  release_frames();
}

// Parsed headers survive a restart. Without drop, the reference frames survive too unless the last
// GOP header said closed_gop, since the pictures of a closed GOP do not predict from earlier ones.
void mpeg_decoder_core::restart(bool drop) {
  if (!picture_) return;
  picture_->flush(drop);
  error_ = kErrorNone;
  if (drop || h_.closed_gop) {
    release_frames();
    second_field_pending_ = 0;
  }
}

void mpeg_decoder_core::wait_for_workers() {
  if (picture_ && picture_->threaded()) picture_->wait_for_workers();
}

bool mpeg_decoder_core::decode_unit(const uint8_t* data, size_t length, size_t* consumed) {
  return decode_call(data, length, consumed, false);
}

bool mpeg_decoder_core::decode_headers(const uint8_t* data, size_t length, size_t* consumed) {
  return decode_call(data, length, consumed, true);
}

bool mpeg_decoder_core::decode_call(const uint8_t* data, size_t length, size_t* consumed, bool sequence_header_only) {
  *consumed = 0;
  error_ = kErrorNone;
  if (!picture_) {
    error_ = kErrorNotInitialised;
    return false;
  }
  // The lock is a member of the picture decoder, so it can be taken only after the null check
  // above.
  unit_lock_guard lock(&picture_->unit_lock);
  r_.init(data, length);
  unit_start_ = data;
  if (!sequence_header_only) {
    h_.unit_start_code = r_.next_start_code();
  } else {
    // Start codes other than the sequence header are stepped over four bytes at a time, clamped to
    // the end. If none is found the whole input counts as consumed and error_ stays kErrorNone.
    for (;;) {
      const int32_t code = r_.next_start_code();
      if (code == -1) {
        *consumed = length;
        return false;
      }
      if (code == 0x1B3) break;
      r_.seek(std::min(r_.current + 4, r_.end));
    }
    h_.unit_start_code = 0x1B3;
  }
  const bool ok = unit_decoding();
  *consumed = size_t(std::clamp<ptrdiff_t>(r_.bytes_consumed(), 0, ptrdiff_t(length)));
  return ok;
}

void mpeg_decoder_core::to_next_start_code() {
  if (r_.next_start_code() == -1) {
    r_.seek(r_.end);
  }
}

// Blocks are collected for picture, sequence and GOP units alone, but the owner hears of user data
// after any unit.
void mpeg_decoder_core::on_user_data(int32_t unit_start_code, const uint8_t* bytes, int32_t count) {
  if (unit_start_code == 0x100 || unit_start_code == 0x1B3 || unit_start_code == 0x1B8)
    current_list_.add(unit_start_code, bytes, count);
  events_->user_data_seen(unit_start_code);
}

bool mpeg_decoder_core::unit_decoding() {
  mpeg_picture_decoder& pd = *picture_;
  const int32_t code = h_.unit_start_code;
  const uint8_t* position = r_.current;  // the start code's first byte

  // Slice codes (0x101 to 0x1AF) and a missing code leave the picture open. Otherwise the reader
  // returns to the start code, so a unit that begins with it reports 0 bytes consumed and the
  // caller must pass it in again.
  if (pd.in_picture && code != -1 && (code == 0x100 || code > 0x1AF)) {
    // A picture or header ends the open picture; the same unit is decoded again.
    end_picture();
    r_.seek(position);
    return true;
  }

  switch (code) {
    case 0x1B3: {
      if (current_list_.block_count()) current_list_.clear();
      r_.skip_start_code();
      if (!parse_sequence_header(h_, r_, this)) {
        error_ = kErrorHeader;
        // Clearing the flag makes later pictures and slices fail with kErrorNoSequence until a
        // good header arrives.
        pd.sequence_header_seen = false;
        return false;
      }
      if (h_.horizontal_size < 1 || h_.horizontal_size > 16384 || h_.vertical_size < 1 ||
          h_.vertical_size > 16384 || h_.chroma_format > 3) {
        error_ = kErrorInvalidValues;
        pd.sequence_header_seen = false;
        return false;
      }
      const uint8_t* after = std::min(r_.byte_position(), r_.end);
      // Sent after parsing because the owner's handler reads headers() for the buffer size of this
      // very header.
      events_->sequence_header_bytes(position, size_t(after - position));
      // MPEG-1 video is 4:2:0 only. The change bit is raised when the stored format differed, so
      // that a switch from another format is noticed.
      if (!h_.mpeg2) {
        if (h_.chroma_format != 1) h_.change_bits |= kChangeChromaFormat;
        h_.chroma_format = 1;
      }
      time_code_.rate = h_.frame_rate;
      pd.sequence_header_seen = true;
      pd.sequence_end_seen = false;
      // skip_decision lets a P picture without references through while this is set; the next
      // accepted picture header clears it.
      if (pd.pictures_since_start > 0) pd.repeated_sequence_header = true;
      return true;
    }
    case 0x1B8:
      if (current_list_.block_count()) current_list_.clear();
      r_.skip_start_code();
      events_->gop_header(position);
      if (!parse_gop_header(h_, r_, this)) {
        error_ = kErrorHeader;
        return false;
      }
      pd.pictures_since_gop = 0;
      pd.first_temporal_reference = 0;
      pd.gop_seen = true;
      second_field_pending_ = 0;
      return true;
    case 0x1B7:
      r_.skip_start_code();
      events_->sequence_end(position);
      if (!pd.sequence_header_seen) {
        error_ = kErrorNoSequence;
        return false;
      }
      // In display order a reference waits for the next one to push it out, and none follows here.
      // The workers must be idle first; deliver ignores a frame that has already gone out.
      if (newest_ && !second_field_pending_) {
        wait_for_workers();
        deliver(newest_);
      }
      pd.two_references = pd.one_reference = false;
      pd.in_picture = pd.gop_seen = pd.sequence_header_seen = false;
      pd.sequence_end_seen = true;
      return true;
    case 0x100:
      return picture_header();
    case -1:
      // Moving past four bytes, or to the end, keeps the caller from being handed the same bytes
      // forever.
      r_.seek(std::min(position + 4, r_.end));
      events_->no_start_code(position);
      error_ = kErrorNoStartCode;
      return false;
    default:
      break;
  }

  if (code >= 0x101 && code <= 0x1AF) {
    r_.skip_start_code();
    if (!pd.sequence_header_seen) {
      error_ = kErrorNoSequence;
      to_next_start_code();
      return false;
    }
    if (!pd.in_picture) {
      error_ = kErrorSliceOutsidePicture;
      to_next_start_code();
      return false;
    }
    pd.slices_seen = true;
    if (!current_) {
      error_ = kErrorResources;
      to_next_start_code();
      return false;
    }
    if (current_->skipped) {
      to_next_start_code();
      return true;
    }
    if (pd.threaded()) return pd.hand_slice_to_worker(r_, code);
    pd.decode_slice_inline(r_, code);
    return true;
  }

  // Other start codes (reserved, sequence error, extension or user data out of place,
  // system codes): skipped.
  r_.skip_start_code();
  to_next_start_code();
  return true;
}

bool mpeg_decoder_core::picture_header() {
  mpeg_picture_decoder& pd = *picture_;
  const uint8_t* position = r_.current;
  if (current_list_.block_count()) current_list_.clear();
  r_.skip_start_code();
  events_->picture_start_code(position);
  ++pd.pictures_since_start;
  if (!pd.sequence_header_seen) {
    error_ = kErrorNoSequence;
    return false;
  }
  if (!parse_picture_header(h_, r_, this)) {
    error_ = kErrorHeader;
    return false;
  }
  const int32_t type = h_.picture_coding_type;
  // Other types, such as the D pictures of MPEG-1, are refused before a frame is taken from the
  // pool.
  if (type < kPictureI || type > kPictureB) {
    error_ = kErrorInvalidValues;
    pd.in_picture = false;
    return false;
  }
  if (pd.needs_set_up() && !pd.set_up_sequence()) return false;

  const bool field = h_.mpeg2 && h_.picture_structure != kFramePicture;
  // The second field is decoded into the frame of its first: no frame is taken and the references
  // do not rotate again.
  const bool second = field && second_field_pending_ && current_;
  mpeg_frame* f;
  if (second) {
    f = current_;
  } else {
    // A frame left in the current role by a picture that never ended (a first field whose
    // second never came) is held by no other role: give it back first.
    if (current_ && current_ != newest_ && current_ != older_) current_->release();
    current_ = nullptr;
    f = pd.pool()->take();
    if (!f) {
      error_ = kErrorResources;
      return false;
    }
    f->damaged = 0;
    current_ = f;
  }
  f->layout = &pd.layout();

  // A second field of the other kind than its first (a B field in an I or P frame, or the
  // other way round) comes from a damaged stream; the frame keeps the role of its first field.
  if (second && (type == kPictureB) != (f->picture_coding_type == kPictureB)) f->damaged = 1;
  if (type == kPictureB) {
    // A second field keeps the damage of its first.
    f->damaged |= uint8_t((older_ && older_->damaged) || (newest_ && newest_->damaged));
    // With a single reference in an open GOP, that frame stands in for both. Decoding goes on with
    // the error code set and the picture marked damaged.
    if (!older_ && newest_ && !h_.closed_gop) {
      older_ = newest_;
      error_ = kErrorMissingReference;
      f->damaged = 1;
    }
  } else if (!second) {
    // Example: with newest_ = I0, the header of P3 makes older_ = I0 and newest_ = P3. The user
    // data lists swap in step, so list 0 belongs to older_ and list 1 is free for the new frame. A
    // P picture then inherits the damage of the frame it predicts from.
    if (older_ && older_ != newest_) older_->release();
    older_ = newest_;
    newest_ = current_;
    std::swap(reference_lists_[0], reference_lists_[1]);
    if (older_) older_->user_data = &reference_lists_[0];
    newest_->user_data = nullptr;
    if (type == kPictureP && older_) f->damaged = older_->damaged;
  }

  pd.fill_picture_record(*f, second ? 1 : 0);
  if (type != kPictureB && !second) f->user_data = nullptr;
  if (!pd.choose_slice_decoders()) return false;
  ++pd.pictures_since_gop;
  if (pd.pictures_since_gop == 1) pd.first_temporal_reference = h_.temporal_reference;
  f->temporal_reference = h_.temporal_reference;
  if (mode_change_bits_ & 0x2) {
    pd.output_mode = output_mode_;
    mode_change_bits_ &= ~0x2u;
  }
  skip_decision(*f);
  // Runs 0, 1, 0 over a field pair and stays 0 for frame pictures. It must follow skip_decision,
  // which needs the old value to recognise a second field.
  second_field_pending_ = (!field || second_field_pending_) ? 0 : 1;
  pd.remove_overlay_from_references();
  events_->picture_header_reached(f, position);
  if (f->skipped && type != kPictureB) pd.one_reference = pd.two_references = false;
  pd.repeated_sequence_header = false;
  pd.in_picture = true;
  // Cleared at the very end, so a picture header that failed further up leaves the bits raised for
  // the next one.
  h_.change_bits = 0;
  return true;
}

void mpeg_decoder_core::skip_decision(mpeg_frame& f) {
  mpeg_picture_decoder& pd = *picture_;
  const int32_t type = h_.picture_coding_type;
  bool skip = false;
  if (pd.output_mode == 1 && type == kPictureB) skip = true;
  if (pd.output_mode == 2 && type != kPictureI && !second_field_pending_) skip = true;
  if (!skip) {
    if (type == kPictureB) {
      if (!pd.two_references) {
        if (!h_.closed_gop) {
          skip = true;
        } else if (!h_.broken_link && h_.temporal_reference > pd.first_temporal_reference) {
          skip = true;
        }
      }
      if (!pd.one_reference && !pd.two_references) skip = true;
    } else if (type == kPictureP) {
      if (!pd.one_reference && !pd.two_references && !pd.repeated_sequence_header) skip = true;
    }
  }
  f.skipped = skip ? 1 : 0;
  if (!skip && type != kPictureB) {
    if (pd.one_reference) {
      pd.two_references = true;
    } else {
      pd.one_reference = true;
    }
  }
}

void mpeg_decoder_core::end_picture() {
  mpeg_picture_decoder& pd = *picture_;
  // The slices must be finished before the macroblocks are counted. With 45 macroblocks across, a
  // shortfall of exactly 45 passes in interlaced MPEG-2, but 44 or 46 marks damage.
  pd.finish_slices();
  mpeg_frame* f = current_;
  if (!f) return;
  const bool field = f->picture_structure != kFramePicture;
  if (!f->skipped) {
    const int32_t missing = pd.layout().macroblocks_per_picture - f->macroblocks;
    // One missing row is allowed in interlaced MPEG-2, whose frames are rounded to 32 lines.
    const bool row_rounding =
        h_.mpeg2 && !h_.progressive_sequence && missing == pd.layout().macroblocks_across;
    if (missing > 0 && !row_rounding) f->damaged = 1;
  }
  // After a first field the frame stays in current_ and waits for its second.
  if (field && second_field_pending_) return;

  // Frames outside the reference roles (B pictures) leave once delivered. The role decides,
  // not the coding type, which the second field of a damaged pair may have changed.
  const bool reference = f == newest_ || f == older_;
  if (!display_order_) {
    if (current_list_.block_count()) f->user_data = &current_list_;
    deliver(f);
    if (!reference) {
      f->release();
      current_ = nullptr;
    }
    return;
  }
  // Example in display order: I0 P3 B1 B2 P6 arrive. The end of P3 delivers I0, B1 and B2 leave at
  // once, and the end of P6 delivers P3.
  if (!reference) {
    if (current_list_.block_count()) f->user_data = &current_list_;
    deliver(f);
    f->release();
    current_ = nullptr;
    return;
  }
  // The user data of a reference travels with it until it is delivered; a reference without
  // user data must not take over an earlier one's.
  if (current_list_.block_count()) {
    reference_lists_[1].copy_from(current_list_);
    current_list_.clear();
  } else {
    reference_lists_[1].clear();
  }
  current_ = nullptr;
  if (older_) deliver(older_);
}

void mpeg_decoder_core::deliver(mpeg_frame* f) {
  if (!f || f->delivered) return;
  mpeg_time_code_input in;
  in.temporal_reference = f->temporal_reference;
  in.repeat_first_field = f->repeat_first_field;
  in.top_field_first = f->top_field_first;
  in.progressive_sequence = f->progressive_sequence;
  in.gop = {h_.time_code_hours, h_.time_code_minutes, h_.time_code_seconds, h_.time_code_pictures,
            h_.drop_frame_flag, h_.time_code_marker};
  // The counter advances once per delivered frame, skipped ones included, so time codes follow
  // output order.
  advance_time_code(time_code_, in, f->time_code);
  if ((overlay_.items & 15) && !f->skipped && f->layout) {
    mpeg_overlay_target t;
    for (int p = 0; p < 3; ++p) {
      t.plane[p] = f->plane[p];
      t.pitch[p] = f->layout->plane[p].pitch;
      t.rows[p] = f->layout->plane[p].rows;
    }
    t.chroma_format = f->layout->chroma_format;
    t.horizontal_size = std::min(f->horizontal_size, t.pitch[0]);
    t.vertical_size = std::min(f->vertical_size, t.rows[0]);
    if (f->layout->reduced) {
      // Drawn into the lines the output delivers: every other line of the half-width picture.
      for (int p = 0; p < 3; ++p) {
        t.pitch[p] *= 2;
        t.rows[p] /= 2;
      }
      // A 720x480 picture gives a 360x240 drawing area. The pitch was doubled just above, so half
      // of it is the real line width.
      t.horizontal_size = std::min((f->horizontal_size + 1) / 2, t.pitch[0] / 2);
      t.vertical_size = std::min((f->vertical_size + 1) / 2, t.rows[0]);
    }
    f->overlay.draw(overlay_, t, f->picture_coding_type, f->time_code);
  }
  // Set before the event, so that a reference sent out in decode order is not sent again by the
  // sequence end.
  f->delivered = 1;
  events_->picture_ready(f);
}

}  // namespace zandu::mpgvdec
