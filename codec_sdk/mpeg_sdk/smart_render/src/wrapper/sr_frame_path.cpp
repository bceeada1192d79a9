// The frame path: each output frame is a rendered picture or a source frame; source frames are
// handed to the encoder coded while their references are in the output, else decoded and
// encoded, with source B frames held until the anchor after them.
#include <algorithm>
#include <cstring>
#include <string>

#include "sr_wrapper.h"

namespace {

constexpr uint32_t kYV12 = MPEG_V_FOURCC('Y', 'V', '1', '2');
constexpr int32_t kPictureI = 1, kPictureB = 3;

// Option-list entries in the order the encoder takes them, one per flag that is set. The
// pending bit rates (MPEG_V_FRAME_BIT_RATES) are read at the position after them, not consumed.
constexpr uint32_t kEntryOrder[] = {
    MPEG_V_FRAME_STEER_EMPTY, MPEG_V_FRAME_STEER_FULL, MPEG_V_FRAME_PREVIEW_SOURCE, MPEG_V_FRAME_PREVIEW_RECON,
    MPEG_V_FRAME_USER_DATA,   MPEG_V_FRAME_PARAMETERS, MPEG_V_FRAME_CODED,          MPEG_V_FRAME_SCENE_INFO,
    MPEG_V_FRAME_STATS_CALLBACK, MPEG_V_FRAME_TIMES,
};
constexpr size_t kMaxEntries = sizeof kEntryOrder / sizeof kEntryOrder[0] + 1;

// Without an option list the encoder reads only these flags.
constexpr uint32_t kFlagsWithoutList = 0xFFF;

// The frame-information record that makes the encoder begin a new closed GOP, encoded from the
// picture, at its frame.
mpeg_v_frame_info new_gop_record() {
  mpeg_v_frame_info r{};
  r.flags = 1;
  r.type_request = 3;
  return r;
}

// What a frame is encoded with: the caller's flags and option list, and whether the first frame
// the encoder gets for it begins a new closed GOP. That request goes to a held frame passed
// before the caller's frame when there is one; otherwise it is merged into the caller's flags
// and list at the place of its entry, the caller's entries all kept.
struct frame_request {
  uint32_t flags = 0;
  void** list = nullptr;
  bool new_gop = false;
};

struct picture_args {
  uint8_t* pixels = nullptr;
  int32_t stride = 0, width = 0, height = 0;
  uint32_t fourcc = 0;
};

// An option list with the new-GOP entry merged in. The caller's own frame-information record,
// when it has one, is copied with the GOP request set; the encoder's answers in it are handed
// back after the frame.
class merged_list {
 public:
  merged_list(uint32_t flags, void** list) {
    const uint32_t f = list != nullptr ? flags : flags & kFlagsWithoutList;
    size_t in = 0;
    for (const uint32_t bit : kEntryOrder) {
      void* entry = (f & bit) ? list[in++] : nullptr;
      if (bit == MPEG_V_FRAME_SCENE_INFO) {
        caller_ = static_cast<mpeg_v_frame_info*>(entry);
        record_ = caller_ != nullptr ? *caller_ : new_gop_record();
        record_.type_request = 3;
        entries_[count_++] = &record_;
      } else if (f & bit) {
        entries_[count_++] = entry;
      }
    }
    if (f & MPEG_V_FRAME_BIT_RATES) entries_[count_++] = list[in];
    flags_ = f | MPEG_V_FRAME_SCENE_INFO;
  }
  ~merged_list() {
    if (caller_ != nullptr) {
      caller_->result_flags = record_.result_flags;
      caller_->confidence = record_.confidence;
    }
  }
  merged_list(const merged_list&) = delete;
  merged_list& operator=(const merged_list&) = delete;
  uint32_t flags() const { return flags_; }
  void** list() { return entries_; }

 private:
  void* entries_[kMaxEntries] = {};
  size_t count_ = 0;
  uint32_t flags_ = 0;
  mpeg_v_frame_info record_{};
  mpeg_v_frame_info* caller_ = nullptr;
};

picture_args source_picture(const srwrapper_tt* w) {
  const mpegInInfo& r = w->reader;
  return {r.output_frame, int32_t(r.luma_pitch), int32_t(r.horizontal_size), int32_t(r.vertical_size), kYV12};
}

// Encodes a picture with the request's flags; the new-GOP request is used up.
int32_t encode_picture(srwrapper_tt* w, const picture_args& p, frame_request& request) {
  const sr_calls& c = *w->calls;
  if (!request.new_gop) {
    return c.video_put_frame(w->encoder, p.pixels, p.stride, p.width, p.height, p.fourcc, request.flags, request.list);
  }
  request.new_gop = false;
  merged_list merged(request.flags, request.list);
  return c.video_put_frame(w->encoder, p.pixels, p.stride, p.width, p.height, p.fourcc, merged.flags(), merged.list());
}

// A held frame, decoded, goes to the encoder without the caller's flags and entries (they belong
// to the caller's frame), but with the new-GOP request when it is the first frame passed.
int32_t encode_held_picture(srwrapper_tt* w, frame_request& request) {
  const picture_args p = source_picture(w);
  if (!request.new_gop) {
    return w->calls->video_put_frame(w->encoder, p.pixels, p.stride, p.width, p.height, kYV12, 0, nullptr);
  }
  request.new_gop = false;
  mpeg_v_frame_info record = new_gop_record();
  void* list[1] = {&record};
  return w->calls->video_put_frame(w->encoder, p.pixels, p.stride, p.width, p.height, kYV12, MPEG_V_FRAME_SCENE_INFO,
                                   list);
}

int32_t put_coded(srwrapper_tt* w, const uint8_t* bytes, uint32_t count, uint32_t control) {
  mpeg_v_coded_frame record{};
  record.flags = control;
  record.bytes = bytes;
  record.count = count;
  void* list[1] = {&record};
  return w->calls->video_put_frame(w->encoder, nullptr, 0, 0, 0, kYV12, MPEG_V_FRAME_CODED, list);
}

// A seek's result and, when it failed, why: the reader's last-error text, else (the reader
// prints its messages through the host's printers, which leave that text empty) its result code.
struct seek_outcome {
  int32_t rc = 0;
  std::string why;
  bool failed() const { return rc != 0; }
};

const char* error_text(srwrapper_tt* w) {
  const char* text = w->calls->last_error();
  return text != nullptr ? text : "";
}

// Seeks the secondary input: with `decode` the frame is decoded into the output picture, else
// only its coded bytes are located. The coded-frame flag makes the reader carry out a seek to
// the frame it stands on. Both flags are as they were afterwards.
seek_outcome seek_source(srwrapper_tt* w, int32_t frame, bool decode) {
  mpegInInfo& r = w->reader;
  const uint32_t decode_before = r.decode_flags, coded_before = r.redecode_same_frame;
  r.decode_flags = decode ? (decode_before | 1u) : (decode_before & ~1u);
  r.redecode_same_frame = 1;
  seek_outcome out;
  out.rc = w->calls->seek_frame(&r, frame);
  r.decode_flags = decode_before;
  r.redecode_same_frame = coded_before;
  if (out.failed()) {
    const char* text = error_text(w);
    if (*text != '\0') out.why = text;
    else if (out.rc == 2) out.why = "frame number out of range, reader result 2";
    else out.why = "reader result " + std::to_string(out.rc);
  }
  return out;
}

void print_seek_failure(srwrapper_tt* w, int32_t frame, const seek_outcome& s) {
  sr_print(w->err_printf, "SRWrapper::process_frame() -> seeking to frame %d failed (%s)", frame, s.why.c_str());
}

uint32_t coded_length(const mpegInInfo& r) { return r.coded_frame != nullptr ? r.coded_frame_size : 0; }

// Holds the coded bytes of the source frame just located.
int32_t buffer_bframe(srwrapper_tt* w, int32_t frame) {
  if (w->bframe_count + 1 > kSrMaxHeldB) {
    sr_print(w->err_printf, "SRWrapper::buffer_bframe() -> Maximum B frame capability (%d) exceeded", kSrMaxHeldB);
    return SR_FAILED;
  }
  const int32_t i = w->bframe_count;
  sr_bframe& slot = w->bframes[i];
  const uint32_t length = coded_length(w->reader);
  if (slot.buffer == nullptr || slot.capacity < length) {
    if (slot.buffer != nullptr) w->free_fn(slot.buffer);
    slot.buffer = static_cast<uint8_t*>(w->malloc_fn(length));
    slot.capacity = slot.buffer != nullptr ? length : 0;
    if (slot.buffer == nullptr) {
      sr_print(w->err_printf, "SRWrapper::VideoInit() -> Unable to allocate memory for raw B frame #%d", i);
      return SR_FAILED;
    }
  }
  std::memcpy(slot.buffer, w->reader.coded_frame, length);
  slot.length = length;
  slot.frame = frame;
  w->bframe_count += 1;
  return SR_OK;
}

// Empties the held frames in display order: decoded and encoded (`decode`), else handed over
// coded. A held frame that cannot be sought stays held with those after it; an encoder failure
// drops the rest.
int32_t send_bframes(srwrapper_tt* w, bool decode, frame_request& request) {
  int32_t rc = SR_OK;
  for (int32_t i = 0; i < w->bframe_count; ++i) {
    const sr_bframe& slot = w->bframes[i];
    if (decode) {
      if (const seek_outcome s = seek_source(w, slot.frame, true); s.failed()) {
        sr_print(w->err_printf, "SRWrapper::send_bframes() -> %s", s.why.c_str());
        // The frames passed leave the hold; the slots keep every buffer.
        std::rotate(w->bframes, w->bframes + i, w->bframes + w->bframe_count);
        w->bframe_count -= i;
        return SR_FAILED;
      }
      rc = encode_held_picture(w, request);
    } else {
      rc = put_coded(w, slot.buffer, slot.length, w->smart_copy < 0 ? uint32_t(MPEG_V_CODED_MAY_RECODE) : 0u);
    }
    if (rc != SR_OK) break;
  }
  w->bframe_count = 0;
  return rc;
}

int32_t process_rendered(srwrapper_tt* w, const picture_args& p, frame_request& request) {
  const int32_t rc = send_bframes(w, true, request);
  if (rc != SR_OK) return rc;
  w->reencode = 1;
  return encode_picture(w, p, request);
}

int32_t process_source(srwrapper_tt* w, int32_t d, frame_request& request) {
  mpegInInfo& r = w->reader;
  // A jump: the frames the held ones need next are not coming; re-encoding starts.
  if (w->last_source_frame >= 0 && int64_t(d) != int64_t(w->last_source_frame) + 1) {
    const int32_t rc = send_bframes(w, true, request);
    if (rc != SR_OK) return rc;
    if (w->reencode == 0 && d != w->last_source_frame) {
      if (const seek_outcome s = seek_source(w, w->last_source_frame, true); s.failed()) {
        print_seek_failure(w, w->last_source_frame, s);
        return SR_FAILED;
      }
    }
    w->reencode = 1;
  }

  w->last_source_frame = d;
  bool decoded = w->reencode != 0;
  if (const seek_outcome s = seek_source(w, d, decoded); s.failed()) {
    print_seek_failure(w, d, s);
    if (int64_t(d) >= int64_t(r.video_frame_count)) return SR_BEYOND_END;
    if (const seek_outcome again = seek_source(w, d, true); again.failed()) {
      // Nothing of the frame can be had: it is not encoded, and the frames after it are
      // encoded from pictures, the held ones first.
      print_seek_failure(w, d, again);
      w->reencode = 1;
      send_bframes(w, true, request);
      return SR_FAILED;
    }
    r.substituted = 1;
    decoded = true;
  }

  const int32_t type = int32_t(r.picture_coding_type);
  if (w->reencode) {
    if (!r.substituted && !r.substituted_flags && type == kPictureI && coded_length(r) > 0) {
      w->reencode = 0;
      w->new_gop_pending = 1;
    }
  } else if (coded_length(r) > 0) {
    if (type == kPictureB) return buffer_bframe(w, d);
    const int32_t rc = send_bframes(w, false, request);
    if (rc != SR_OK) return rc;
  } else {
    const int32_t rc = send_bframes(w, false, request);
    if (rc != SR_OK) return rc;
    r.substituted = 1;
  }

  if (w->reencode) return encode_picture(w, source_picture(w), request);
  if (!r.substituted && !r.substituted_flags) {
    uint32_t control = 0;
    if (w->smart_copy < 0) control = MPEG_V_CODED_MAY_RECODE;
    else if (w->smart_copy > 0 && w->new_gop_pending && type == kPictureI)
      control = MPEG_V_CODED_MAY_RECODE | MPEG_V_CODED_CLOSED_GOP;
    const int32_t rc = put_coded(w, r.coded_frame, coded_length(r), control);
    w->new_gop_pending = 0;
    return rc;
  }
  const char* what = r.substituted ? "broken frame" : "padding frame";
  if (w->smart_copy > 0) {
    sr_print(w->inf_printf,
             "SRWrapper::process_frame() -> Frame %d is %s. Encoder will start a new closed (and re-encoded) GOP due "
             "to missing reference frames.",
             d, what);
    request.new_gop = true;
  } else {
    sr_print(w->inf_printf, "SRWrapper::process_frame() -> Frame %d is %s. Encoder will re-encode.", d, what);
  }
  w->reencode = 1;
  w->last_copied = 0;
  // A frame only located has not been decoded into the output picture yet.
  if (!decoded) {
    if (const seek_outcome s = seek_source(w, d, true); s.failed()) {
      print_seek_failure(w, d, s);
      return SR_FAILED;
    }
  }
  return encode_picture(w, source_picture(w), request);
}

struct entry_names {
  const char* name;
  const char* not_available;
};

entry_names names_of(sr_entry entry) {
  switch (entry) {
    case sr_entry::put_frame: return {"VideoPutFrame", "Smart rendering not available and 'rendered' = false"};
    case sr_entry::put: return {"VideoPut", "Smart rendering not available and rendered = false"};
    case sr_entry::put_frame_v: break;
  }
  return {"VideoPutFrameV", "Smart rendering not available and rendered = false"};
}

// The frame entries' common road. `direct` hands a frame straight to the encoder when no source
// is attached.
template <typename Direct>
int32_t frame_entry(srwrapper_tt* w, sr_entry entry, int32_t d, int32_t rendered, const picture_args& p,
                    uint32_t flags, void** list, Direct direct) {
  const entry_names n = names_of(entry);
  if (w == nullptr || w->encoder == nullptr) {
    sr_debug_printer("SRWrapper::%s() -> Invalid srwrapper_tt parameter", n.name);
    return SR_FAILED;
  }
  if (!(w->state & SR_STATE_INITIALISED)) {
    sr_print(w->err_printf, "SRWrapper::%s() -> Video output settings not yet initialized", n.name);
    return SR_FAILED;
  }
  if (!rendered && !w->video_smart) {
    sr_print(w->err_printf, "SRWrapper::%s() -> %s", n.name, n.not_available);
    return SR_FAILED;
  }
  if (w->put_count < UINT32_MAX) w->put_count += 1;
  if (w->put_count == 1) w->last_copied = rendered ? 0 : 1;
  frame_request request{flags, list, false};
  if (w->smart_copy > 0 && w->last_copied == 1 && rendered) {
    // The first rendered frame after copied ones begins a new closed GOP.
    w->reencode = 0;
    w->last_copied = 0;
    request.new_gop = true;
    return process_rendered(w, p, request);
  }
  if (!w->video_smart) {
    w->reencode = 1;
    w->last_copied = 0;
    return direct();
  }
  w->last_copied = rendered ? 0 : 1;
  return rendered ? process_rendered(w, p, request) : process_source(w, d, request);
}

}  // namespace

int32_t sr_flush_held_decoded(srwrapper_tt* w) {
  frame_request none;
  return send_bframes(w, true, none);
}

int32_t sr_put_frame(srwrapper_tt* w, int32_t source_frame, int32_t rendered, uint8_t* pixels, int32_t stride,
                     int32_t width, int32_t height, uint32_t fourcc, uint32_t flags, void** option_list) {
  const picture_args p{pixels, stride, width, height, fourcc};
  return frame_entry(w, sr_entry::put_frame, source_frame, rendered, p, flags, option_list, [&] {
    return w->calls->video_put_frame(w->encoder, pixels, stride, width, height, fourcc, flags, option_list);
  });
}

int32_t sr_put(srwrapper_tt* w, int32_t source_frame, int32_t rendered, uint8_t* pixels) {
  picture_args p{pixels, 0, 0, 0, MPEG_V_FOURCC('B', 'G', 'R', '4')};
  if (w != nullptr) {
    // Rows as mpegOutVideoPut reads them: four bytes per pixel of the width rounded up to 16.
    const int32_t width = w->settings.horizontal_size, height = w->settings.vertical_size;
    p.stride = 4 * ((width + 15) & ~15);
    p.width = width;
    p.height = height;
  }
  return frame_entry(w, sr_entry::put, source_frame, rendered, p, 0, nullptr,
                     [&] { return w->calls->video_put(w->encoder, pixels); });
}

int32_t sr_put_frame_v(srwrapper_tt* w, int32_t source_frame, int32_t rendered, video_frame_descriptor* frame) {
  picture_args p;
  uint32_t flags = 0;
  if (frame != nullptr) {
    p = {frame->pixels, frame->stride, frame->width, frame->height, frame->fourcc};
    flags = frame->flags;
  }
  bool released_by_encoder = false;
  const int32_t rc = frame_entry(w, sr_entry::put_frame_v, source_frame, rendered, p, flags, nullptr, [&] {
    released_by_encoder = true;
    return w->calls->video_put_frame_v(w->encoder, frame, nullptr);
  });
  // The descriptor goes back once whatever became of the frame.
  if (!released_by_encoder && frame != nullptr && frame->release != nullptr) frame->release(frame);
  return rc;
}
