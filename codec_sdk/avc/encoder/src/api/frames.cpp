// Frame input (PutFrame, PutFrameV) and the event sink: every coded picture becomes bytes and
// auxinfo records on the caller's output stream, every reconstructed one a preview.
#include <algorithm>
#include <cstring>

#include "api/instance.h"
#include "dsp/csc.h"
#include "mpegvout.h"
#include "settings/timing.h"

namespace avcenc {
namespace {

constexpr int32_t kPreviewFlags = AVC_V_PREVIEW_WRITTEN;

// Bytes of one pixel in a row of the colour code (planar codes: of the luma row).
int32_t row_bytes_per_pixel(colour_code c) {
  switch (c) {
    case COLOUR_YUY2:
    case COLOUR_UYVY: return 2;
    case COLOUR_BGR3:
    case COLOUR_R24C: return 3;
    case COLOUR_BGR4:
    case COLOUR_R32C: return 4;
    default: return 1;
  }
}

// The encoder's planes: the picture rounded up to whole macroblocks (pairs for interlaced
// coding and FrameMBsMode).
int32_t plane_side(int32_t side, int32_t unit) { return (side + unit - 1) / unit * unit; }

// Takes the low byte first, so 0x30323449 gives I, 4, 2, 0. The array has no terminating zero, so
// it is printed with four %c and never with %s.
void fourcc_chars(uint32_t f, char (&c)[4]) {
  for (int i = 0; i < 4; ++i) c[i] = static_cast<char>((f >> (8 * i)) & 0xFF);
}

// A stream without an auxinfo hook gets no records, and that counts as success. Most records
// passed here are locals of coded(), so their address is good only until the hook returns.
int32_t send(bufstream* out, uint32_t id, void* data, uint32_t size) {
  return out && out->auxinfo ? out->auxinfo(out, 0, id, data, size) : 0;
}

// The picture's bytes through request / confirm, a chunk at a time; a refused request ends
// the copy.
void copy_out(bufstream* out, const uint8_t* data, int32_t size) {
  if (!out || size <= 0) return;
  const uint32_t chunk = out->chunk_size ? out->chunk_size(out) : 0;
  // Without a chunk size or the request / confirm pair the whole picture goes out in a single
  // copy_bytes call, if the stream has one.
  if (chunk == 0 || !out->request || !out->confirm) {
    if (out->copy_bytes) out->copy_bytes(out, const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
    return;
  }
  uint32_t left = static_cast<uint32_t>(size);
  while (left > 0) {
    // A full chunk is requested even for the tail, and confirm then reports how much of it was
    // used. With 2500 bytes and a chunk of 1024 the confirmed sizes are 1024, 1024 and 452.
    uint8_t* p = out->request(out, chunk);
    if (!p) return;
    const uint32_t n = std::min(chunk, left);
    std::memcpy(p, data, n);
    out->confirm(out, n);
    data += n;
    left -= n;
  }
}

int32_t frame_rate_code_of(const avcenc_config& c) {
  // A zero tick count becomes rate 0 instead of a division by zero. pulldown_mode can match at
  // most one of the two tests below, so a code is remapped once at most: code 2 becomes 5 in mode
  // 1 and 8 in mode 4, while codes other than 1 and 2 pass unchanged.
  int32_t code = frame_rate_code(c.NumUnitsInTick > 0 ? static_cast<double>(c.TimeScale) / c.NumUnitsInTick : 0);
  if (c.pulldown_mode == 1 || c.pulldown_mode == 2) code = code == 1 ? 4 : code == 2 ? 5 : code;
  if (c.pulldown_mode == 4 || c.pulldown_mode == 5) code = code == 1 ? 7 : code == 2 ? 8 : code;
  return code;
}

}  // namespace

void instance_sink::coded_picture(const avcenc_coded_picture& p) { coded(p); }
void instance_sink::reconstructed_picture(const avcenc_preview_record& p) { reconstructed(p); }

// Receivers see a fixed order for a picture: sequence and GOP records if it starts a sequence, the
// picture record, the bytes, then statistics, buffer state, times and the frame-done record. Data
// with type_index -1 is no picture and sends just its bytes and a frame-done record.
int32_t instance_sink::coded(const avcenc_coded_picture& r) {
  if (r.size < 1) return 1;
  avcenc_instance* in = instance_;
  // Free raises this flag before it aborts the session, so a picture that still arrives touches no
  // stream.
  if (in->closing.load()) return 0;
  const avcenc_config& c = *in->config;
  avcenc_callbacks* cb = in->callbacks;
  bufstream* out = in->output;
  const bool picture = r.type_index != -1;
  const bool new_sequence = picture && (r.new_sequence || r.closed_group);
  // Index 0 gives type 1, index 1 gives 2, and anything higher gives 3, which is also the type of
  // non-picture data.
  const uint16_t type = static_cast<uint16_t>(picture ? std::min(r.type_index + 1, 3) : 3);
  const double fps = c.NumUnitsInTick > 0 ? static_cast<double>(c.TimeScale) / c.NumUnitsInTick : 0;
  if (picture) {
    if (r.scene == 1) cb->dbg(in, 3, "H.264/AVC: New scene detected at frame %d.", r.display_number / 2);
    if (r.scene == 4) cb->dbg(in, 3, "H.264/AVC: New chapter started at frame %d.", r.display_number / 2);
    if (new_sequence) {
      avc_v_sequence_info q{};
      q.frame_rate_code = frame_rate_code_of(c);
      // The rate of the sequence just ended: its bytes over MaxIntraPeriod frames.
      if (in->sequence_bytes == 0 || c.MaxIntraPeriod <= 0) {
        q.bit_rate = c.AvgBitrate;
      } else {
        // At 25 frames per second and MaxIntraPeriod 50, a sequence of 500,000 bytes gives 500,000
        // * 8 * 25 / 50 = 2,000,000 bits per second. The first sequence has no predecessor to
        // measure and reports AvgBitrate.
        const double rate = static_cast<double>(in->sequence_bytes) * 8.0 * fps / c.MaxIntraPeriod;
        // The clamp comes before the cast because converting a double outside the range of int32_t
        // is undefined.
        q.bit_rate = static_cast<int32_t>(std::clamp(rate, 0.0, 2147483647.0));
      }
      q.max_bit_rate = c.HssRate;
      q.pulldown = c.pulldown_mode;
      q.buffer_bytes = c.CpbSize / 8;
      send(out, AVC_V_AUX_SEQUENCE, &q, sizeof q);
      avc_v_gop_info g{};
      g.sixteen = 16;
      g.max_intra_period = c.MaxIntraPeriod;
      g.b_group = c.BFramesCount + 1;
      g.idr_period = c.IDRPeriod;
      g.closed = r.closed_group;
      send(out, AVC_V_AUX_GOP, &g, sizeof g);
      // Reset before this picture's own size is added further down, so the picture counts towards
      // the sequence it opens.
      in->sequence_bytes = 0;
    }
    avc_v_picture_info pi{};
    pi.type = type;
    // In H.264 picture timing, pic_struct 5 and 6 repeat a field, and 7 and 8 show the frame two
    // or three times.
    pi.repeated = r.pic_struct >= 5 && r.pic_struct <= 8 ? 1 : 0;
    send(out, AVC_V_AUX_PICTURE, &pi, sizeof pi);
  }
  copy_out(out, r.data, r.size);
  if (picture) {
    avcenc_stats s{};
    in->engine->get_state(&s);
    avc_v_stats_info st{};
    st.frames_put = s.frames_put;
    st.frames_coded = s.frames_coded;
    st.milliseconds = s.milliseconds;
    st.kilobits = s.kilobits;
    st.bitrate = s.bitrate;
    // At least one millisecond is assumed, which avoids dividing by zero on the first pictures. 50
    // frames in 2000 ms give a speed of 25.
    st.speed = s.frames_coded * 1000.0 / std::max<uint32_t>(s.milliseconds, 1);
    for (int k = 0; k < 4; ++k) {
      st.psnr[k] = s.psnr[k];
      st.psnr_all[k] = s.psnr_all[k];
    }
    st.min_qp = s.min_qp;
    st.max_qp = s.max_qp;
    st.avg_qp = s.avg_qp;
    send(out, AVC_V_AUX_STATS, &st, sizeof st);
    avc_v_buffer_info b{};
    b.fullness_before = s.fullness_before;
    b.fullness_after = s.fullness_after;
    b.removal_delay = s.removal_delay;
    b.units = c.CpbFullnessUnits;
    b.size = c.CpbSize;
    send(out, AVC_V_AUX_BUFFER, &b, sizeof b);
    cb->dbg(in, 4, "H.264/AVC: beg fullness = %d, end fullness = %d", s.fullness_before, s.fullness_after);
    // The pass record goes to the multipass stream, not to the output stream, and its length is
    // stats_size.
    if (in->multipass && c.mp_record_buffer && c.mp_record_size && in->stats_size > 0) {
      bufstream* m = in->multipass;
      if (m->auxinfo)
        m->auxinfo(m, 0, AVC_V_STORE_WRITE, c.mp_record_buffer, static_cast<uint32_t>(in->stats_size));
      in->stats_size = 0;  // written once: a picture without a record of its own writes none
    }
    if (r.time && r.time_size > 0) send(out, AVC_V_AUX_TIMES, r.time, static_cast<uint32_t>(r.time_size));
  }

  // Times in 27 MHz ticks from the tick length of a field period.
  const int64_t d = c.TimeScale > 0 ? static_cast<int64_t>(c.NumUnitsInTick) * 27'000'000 / c.TimeScale : 0;
  // Presentation delay in fields, always even: 2 without pyramid coding, otherwise BFramesCount +
  // 2 rounded down, so 3 B frames give 4.
  const int64_t delay = c.PyramidCoding ? ((c.BFramesCount + 2) & ~1) : 2;
  int64_t dts = static_cast<int64_t>(r.decode_fields) * d / 2;
  int64_t pts = (static_cast<int64_t>(r.presentation_fields) + delay) * d / 2;
  // A caller's time record replaces the counted time base. A record shorter than the full
  // structure is ignored.
  if (r.time && r.time_size >= static_cast<int32_t>(sizeof(avc_v_time_record))) {
    avc_v_time_record t;
    std::memcpy(&t, r.time, sizeof t);
    // Units 0 is scaled by 27/10, which turns a start of 10,000,000 into 27,000,000 ticks. Other
    // units are taken as 27 MHz ticks already.
    const int64_t start = t.units == 0 ? t.start * 27 / 10 : t.start;
    // An odd field position lies half a frame after the start the caller gave for the frame.
    const int64_t e = (static_cast<int64_t>(r.presentation_fields & 1) + delay) * d / 2;
    if (pts != start + e) {
      // Both times move by the same shift, so their distance is kept. With d = 1,080,000, delay 2
      // and field position 4, pts is 3,240,000; a start of 5,400,000 asks for 6,480,000, so both
      // move by 3,240,000.
      const int64_t shift = start + e - pts;
      pts += shift;
      dts += shift;
    }
  }
  in->bytes_coded += r.size;
  in->sequence_bytes += r.size;
  avc_v_frame_done f{};
  f.bytes = static_cast<uint32_t>(r.size);
  f.type = type;
  f.new_sequence = new_sequence ? 3 : 0;
  f.decode_time = dts;
  f.presentation_time = pts;
  send(out, AVC_V_AUX_FRAME_DONE, &f, sizeof f);
  // 27,000 ticks are one millisecond, so the log shows milliseconds.
  cb->dbg(in, 4, "H.264/AVC: DTS = %d (%d), PTS = %d (%d)", static_cast<int32_t>(dts / 27000), r.coding_number,
          static_cast<int32_t>(pts / 27000), r.display_number);
  return 0;
}

// Converts into the buffer the caller handed over with the frame. A preview that cannot be made is
// no error: the result stays 0.
int32_t instance_sink::reconstructed(const avcenc_preview_record& p) {
  avcenc_instance* in = instance_;
  if (!in) return -1;
  avc_v_preview* d = p.destination;
  if (!d || in->closing.load()) return 0;
  switch (d->fourcc) {
    case avc_v_fourcc("I420"):
    case avc_v_fourcc("YV12"):
    case avc_v_fourcc("YUY2"):
    case avc_v_fourcc("YUYV"):
    case avc_v_fourcc("UYVY"):
    case avc_v_fourcc("BGR3"):
    case avc_v_fourcc("BGR4"):
    case avc_v_fourcc("BGRA"):
      // The flag is cleared on failure because the caller may reuse the record, and a flag left
      // from an earlier frame would pass for a new picture.
      if (p.available && p.planar && preview_convert(d, p.planar, p.width, p.height)) d->flags |= kPreviewFlags;
      else d->flags &= ~kPreviewFlags;
      return 0;
    default: {
      char f[4];
      fourcc_chars(d->fourcc, f);
      in->callbacks->wrn("No encoder preview possible for %c%c%c%c colorspace", f[0], f[1], f[2], f[3]);
      d->planes[0] = nullptr;
      return 0;
    }
  }
}

}  // namespace avcenc

using namespace avcenc;

// All checks on the frame come before the option list is read, so a refused frame changes no
// option state of the instance. Returns 0 once the engine has accepted the frame and 1 otherwise.
// A session opened by Init is required.
extern "C" int32_t h264OutVideoPutFrame(avcenc_instance* in, const uint8_t* data, int32_t line_size, int32_t width,
                                        int32_t height, uint32_t fourcc, uint32_t flags, void** list) {
  if (!in || !in->config || !in->output || !in->engine || !in->callbacks || !in->session) return 1;
  avcenc_callbacks* cb = in->callbacks;
  const colour_code code = colour_code_of(fourcc);
  if (code == COLOUR_NONE || code == COLOUR_VUYA) {
    // VUYA has a code but no conversion: its frames would be coded from stale planes.
    char f[4];
    fourcc_chars(fourcc, f);
    cb->err("%c%c%c%c color space isn't supported", f[0], f[1], f[2], f[3]);
    return 1;
  }
  const avcenc_config& c = *in->config;
  if (c.ChromaFormat == 0 && !avcenc_csc_cell(CSC_TARGET_LUMA, code)) {
    // Monochrome pictures take the luma of YUV input; RGB has no luma-only conversion.
    char f[4];
    fourcc_chars(fourcc, f);
    cb->err("H.264/AVC Error: %c%c%c%c frames cannot be coded without chroma (ChromaFormat 0).", f[0], f[1], f[2], f[3]);
    return 1;
  }
  // A height of 720 stays 720 in units of 16 but becomes 736 in units of 32. Frames up to this
  // rounded size are accepted, not just up to the configured one.
  const int32_t unit_y = c.InterlaceMode != 0 || c.FrameMBsMode ? 32 : 16;
  const int32_t plane_w = plane_side(in->format.Width, 16), plane_h = plane_side(in->format.Height, unit_y);
  if (!data) {
    cb->err("H.264/AVC Error: The frame has no data.");
    return 1;
  }
  if (width <= 0 || height <= 0 || width > plane_w || height > plane_h) {
    cb->err("H.264/AVC Error: A frame of %dx%d does not fit the encoder's %dx%d.", width, height, plane_w, plane_h);
    return 1;
  }
  const int64_t row = static_cast<int64_t>(width) * row_bytes_per_pixel(code);
  // A negative line size is allowed and judged by its magnitude: 1920 YUY2 pixels need 3840 or
  // -3840. INT32_MIN is refused because its magnitude has no int32_t value.
  if (line_size == INT32_MIN || (line_size < 0 ? -static_cast<int64_t>(line_size) : line_size) < row) {
    cb->err("H.264/AVC Error: Line size %d is too small for a row of %d pixels.", line_size, width);
    return 1;
  }

  // The option list, in its fixed order.
  void** e = list;
  // The list holds entries for the set flags alone, so a clear flag must not advance it. With just
  // the preview and time flags set, list[0] is the preview and list[1] the time. The calls below
  // must therefore keep their order, and every set option must be stepped over even if its value
  // is ignored.
  auto next = [&e](uint32_t flag, uint32_t flags_word) -> void* {
    if (!(flags_word & flag) || !e) return nullptr;
    return *e++;
  };
  // User data lasts for one call. Preview and time instead stay in force until a later call
  // replaces them or Init clears them.
  in->seq_user_data = nullptr;
  in->frame_user_data = nullptr;
  next(AVC_V_OPT_SKIP, flags);
  if (flags & AVC_V_OPT_PREVIEW && e) in->preview = static_cast<avc_v_preview*>(next(AVC_V_OPT_PREVIEW, flags));
  // The entry is consumed before StreamType is tested; otherwise an ignored option would shift all
  // later ones.
  if (void* u = next(AVC_V_OPT_SEQ_USER_DATA, flags); u && c.StreamType >= 1)
    in->seq_user_data = static_cast<avc_v_seq_user_data*>(u);
  if (void* u = next(AVC_V_OPT_FRAME_USER_DATA, flags); u && c.StreamType >= 1)
    in->frame_user_data = static_cast<const avc_v_user_data*>(u);
  if (const auto* t = static_cast<const int32_t*>(next(AVC_V_OPT_CPB_TARGET, flags))) {
    const int32_t v = t[1];
    // Units 0 and 1 turn the value round: 30 becomes 70 percent, and 1,000,000 with a CpbSize of
    // 4,000,000 becomes 3,000,000. Other units take it as given.
    in->config->CpbFullnessTarget = in->buffer_units == 0 ? 100 - v : in->buffer_units == 1 ? c.CpbSize - v : v;
  }
  if (flags & AVC_V_OPT_TIME && e) in->time = static_cast<const avc_v_time_record*>(next(AVC_V_OPT_TIME, flags));
  // The counts add up over the session. The sum is made unsigned because signed overflow would be
  // undefined.
  if (const auto* n = static_cast<const int32_t*>(next(AVC_V_OPT_FIELD_COUNT, flags)))
    in->field_counter = static_cast<int32_t>(static_cast<uint32_t>(in->field_counter) + static_cast<uint32_t>(*n));

  avcenc_stats s{};
  in->engine->get_state(&s);
  // Number of the incoming frame: fields are halved to frames and added to the frames already put.
  // Offset 0, field counter 4 and 10 frames put give 12.
  const int64_t key = ((static_cast<int64_t>(c.PicNumOffset) + in->field_counter) >> 1) + s.frames_put;
  int64_t distance = -1;
  // Finds the nearest chapter at or after this frame in a list that ends with frame -1 and need
  // not be sorted. For key 12 and chapters 5, 20 and 15 the distance goes from -1 to 8 to 3. It
  // stays -1 if no chapter lies ahead.
  for (const avc_v_chapter* ch = in->chapters; ch && ch->frame != -1; ++ch) {
    const int64_t diff = static_cast<int64_t>(ch->frame) - key;
    if (diff == 0) {
      distance = 0;
      break;
    }
    if (diff > 0 && (distance < 0 || diff < distance)) distance = diff;
  }

  input_frame f{};
  f.data = data;
  f.width = width;
  f.height = height;
  f.line_size = line_size;
  f.time = in->time;
  f.time_size = in->time ? static_cast<int32_t>(sizeof(avc_v_time_record)) : 0;
  f.colour = code;
  f.one = 1;
  f.chapter = distance == 0 ? kChapterFrame : 0;
  f.time_units = in->time ? in->time->units : 0;
  f.chapter_distance = static_cast<int32_t>(std::min<int64_t>(distance, INT32_MAX));
  f.field_counter = in->field_counter;
  f.preview = in->preview;
  f.seq_user_data = in->seq_user_data;
  f.frame_user_data = in->frame_user_data;
  return in->engine->encode_frame(&f) != 0 ? 1 : 0;
}

// Descriptor form of PutFrame. A null instance or frame returns before the release hook is
// reached.
extern "C" int32_t h264OutVideoPutFrameV(avcenc_instance* in, video_frame_descriptor* frame, uint32_t flags,
                                         void** list) {
  if (!in || !frame) return 1;
  const int32_t r =
      h264OutVideoPutFrame(in, frame->pixels, frame->stride, frame->width, frame->height, frame->fourcc, flags, list);
  // Runs whatever PutFrame returned, so a refused frame is handed back to its owner as well.
  if (frame->release) frame->release(frame);
  return r;
}
