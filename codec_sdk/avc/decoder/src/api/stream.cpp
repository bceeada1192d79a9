// The stream object: the bufstream record with copy_bytes (feeding), auxinfo (requests), done
// and free, over one engine; the settings step and the status step.
#include <algorithm>
#include <cstring>
#include <new>

#include "stream_state.h"
#include "win32/system.h"

namespace zandu::avcdec {
namespace {

avcdec_stream_state* state_of(bufstream* bs) { return bs ? static_cast<avcdec_stream_state*>(bs->state) : nullptr; }

uint32_t stub_u32(bufstream*) { return 0; }
uint8_t* stub_request(bufstream*, uint32_t) { return nullptr; }
uint32_t stub_confirm(bufstream*, uint32_t) { return 0; }
int32_t stub_split(bufstream*) { return 0; }

// The processors this process may run on (its affinity mask), not the system's count: workers
// beyond them only wait for a processor and hand work to each other.
int32_t processor_count() { return std::max<int32_t>(1, int32_t(platform_processor_count(1))); }

void set(avcdec_engine& e, int id, int32_t v) { e.set_option(&v, id); }

// Applies every setting anew (after 0x10001 and 0x10083 to 0x10085).
void settings_step(avcdec_stream_state& st) {
  avcdec_engine& e = *st.engine;
  set(e, kOptDecodePictures, 1);
  const int32_t mode = st.thread_mode_setting;
  set(e, kOptThreadMode, mode >= 0 && mode <= 2 ? mode : (processor_count() > 1 ? 2 : 0));
  // A threaded mode with no worker count runs one worker.
  set(e, kOptWorkers, std::max<int32_t>(1, mode == -1 ? processor_count() : st.thread_count_setting));
  set(e, kOptDeblocking, st.deblock_setting == 0 ? 2 : st.deblock_setting == 2 ? 1 : 0);
  set(e, kOpt8BitOutput, 1);
  set(e, kOptOutputAtOnce, (st.stream_flags & AVCDEC_FLAG_HOLD_OUTPUT) ? 0 : 1);
  st.osd_enabled = (st.stream_flags & AVCDEC_FLAG_DISPLAY_MASK) != 0;
}

// Reads and clears the engine status; returns true when the caller is to stop feeding. Takes
// the next picture of the output queue as the held one when a picture is reported.
bool status_step(avcdec_stream_state& st) {
  avcdec_engine& e = *st.engine;
  const uint32_t s = e.status_and_clear();
  int32_t decode = 0;
  e.get_info(&decode, kInfoDecodePictures);
  const bool hold = (st.stream_flags & AVCDEC_FLAG_HOLD_OUTPUT) != 0;
  if (s & kStatusSlice) st.status |= AVCDEC_STATUS_SLICE;
  if (s & kStatusUndecodable) st.status |= AVCDEC_STATUS_UNSUPPORTED;
  const bool sequence = (s & kStatusSps) && (decode == 0 || !hold);
  if (sequence) st.status |= AVCDEC_STATUS_SEQUENCE;
  const bool stop = sequence || ((s & kStatusPicture) && decode == 1);
  if ((s & kStatusPicture) && stop && !st.held_picture) {
    avcdec_picture* p = nullptr;
    if (e.get_info(&p, kInfoTakePicture) && p) {
      st.held_picture = p;
      st.status |= AVCDEC_STATUS_PICTURE | AVCDEC_STATUS_PICTURE_READY | AVCDEC_STATUS_PICTURE_A |
                   AVCDEC_STATUS_PICTURE_B;
      if (p->damaged()) st.status |= AVCDEC_STATUS_DAMAGED;
      if (!(p->flags & (kPicSkipped | kPicHidden))) st.status |= AVCDEC_STATUS_DECODED;
      if (s & kStatusCaption) st.status |= AVCDEC_STATUS_CAPTIONS;
    }
  }
  return stop;
}

uint32_t copy_bytes(bufstream* bs, uint8_t* bytes, uint32_t n) {
  avcdec_stream_state* st = state_of(bs);
  if (!st || !st->engine) return 0;
  std::lock_guard<std::mutex> hold(st->lock);
  avcdec_engine& e = *st->engine;
  avcdec_release_held(*st);
  if (status_step(*st)) return 0;
  if (!bytes) {
    // End of stream: a start code completes the last unit, then everything goes to output.
    static const uint8_t end_code[4] = {0, 0, 0, 1};
    size_t taken = 0;
    if (e.feed(end_code, 4, &taken)) e.decode();
    e.flush();
    status_step(*st);
    return 0;
  }
  uint32_t rest = n;
  const uint8_t* at = bytes;
  while (rest > 0) {
    size_t taken = 0;
    const bool complete = e.feed(at, rest, &taken) != 0;
    taken = std::min<size_t>(taken, rest);
    at += taken;
    rest -= uint32_t(taken);
    if (complete) {
      e.decode();
      if (status_step(*st)) break;
    } else if (taken == 0) {
      break;
    }
  }
  return n - rest;
}

// seq_info words 0 to 6, and with `full` the aspect and frame rate.
void fill_seq_info(avcdec_stream_state& st, const avcdec_sps& sps, bool full) {
  avcdec_seq_info& q = st.seq_info;
  int32_t left, top;
  avcdec_cropped_size(sps, &left, &top, &q.width, &q.height);
  const bool vui = sps.vui_parameters_present_flag != 0;
  q.aspect_ratio_idc = vui ? sps.vui.aspect_ratio_idc : 0;
  q.reserved3 = 0;
  q.reserved4 = 0x3FFFF;
  q.reserved5 = 1;
  q.constraint_flags = sps.constraint_set0_flag * 128 + sps.constraint_set1_flag * 64 + sps.constraint_set2_flag * 32 +
                       sps.constraint_set3_flag * 16;
  if (!full) return;
  if (!vui) {
    q.aspect_numerator = q.aspect_denominator = 1;
  } else if (sps.vui.aspect_ratio_idc == 255) {
    q.aspect_numerator = sps.vui.sar_width;
    q.aspect_denominator = sps.vui.sar_height;
  } else {
    q.aspect_numerator = q.width;
    q.aspect_denominator = q.height;
  }
  if (vui && sps.vui.timing_info_present_flag) {
    q.frame_rate_numerator = sps.vui.time_scale;
    // 2 x num_units_in_tick in 32 bits (its bit pattern as the stream wrote it).
    q.frame_rate_denominator = int32_t(uint32_t(sps.vui.num_units_in_tick) * 2u);
  } else {
    const int32_t h = q.height;
    const bool pal = h == 144 || h == 288 || h == 576 || h == 1152 || h == 1440 || h == 1584;
    q.frame_rate_numerator = pal ? 50 : 60000;
    q.frame_rate_denominator = pal ? 2 : 2002;
  }
  if (st.stream_flags & AVCDEC_FLAG_COUNT_FIELDS) q.frame_rate_denominator /= 2;
}

int32_t request(avcdec_stream_state& st, uint32_t offs, uint32_t id, void* ptr, uint32_t size) {
  avcdec_engine& e = *st.engine;
  switch (id) {
    case AVCDEC_REQ_INIT:
    case AVCDEC_REQ_HEADERS_ONLY:
      if (id == AVCDEC_REQ_HEADERS_ONLY) set(e, kOptDecodePictures, 0);
      avcdec_release_held(st);
      e.reset();
      return e.init() ? 0 : -1;
    case AVCDEC_REQ_SETTINGS: {
      const int32_t skip = int32_t(offs);
      set(e, kOptSkipMode, skip >= 1 && skip <= 3 ? skip : 0);
      st.settings_block = ptr && size == 64 ? ptr : nullptr;
      settings_step(st);
      return 0;
    }
    case AVCDEC_REQ_STREAM_FLAGS: st.stream_flags = offs; return 0;
    case AVCDEC_REQ_STATUS: return int32_t(st.status);
    case AVCDEC_REQ_STATUS_CLEAR: {
      const uint32_t s = st.status;
      st.status = 0;
      return int32_t(s);
    }
    case AVCDEC_REQ_SEQ_INFO:
    case AVCDEC_REQ_SEQ_INFO_FULL: {
      if (!ptr) return -1;
      int32_t decode = 0;
      e.get_info(&decode, kInfoDecodePictures);
      const avcdec_sps* sps = nullptr;
      if (decode) sps = st.held_picture ? &st.held_picture->sps : nullptr;
      else sps = e.last_sps();
      if (!sps || !sps->valid) return -1;
      fill_seq_info(st, *sps, id == AVCDEC_REQ_SEQ_INFO_FULL);
      *static_cast<avcdec_seq_info**>(ptr) = &st.seq_info;
      return 0;
    }
    case AVCDEC_REQ_PIC_INFO:
    case AVCDEC_REQ_PIC_INFO_FULL: {
      const avcdec_sps* last = e.last_sps();
      if (!ptr || !last || !last->valid || !st.held_picture) return -1;
      avcdec_fill_pic_info(st, id == AVCDEC_REQ_PIC_INFO_FULL);
      *static_cast<avcdec_pic_info**>(ptr) = &st.pic_info;
      return 0;
    }
    case AVCDEC_REQ_GET_FRAME:
      // A record smaller than the descriptor is refused before any of it is read.
      if (!st.held_picture || !ptr || size < sizeof(avcdec_frame_descriptor)) return -1;
      return avcdec_fetch_picture(st, offs, static_cast<avcdec_frame_descriptor*>(ptr));
    case AVCDEC_REQ_SET_SAMPLE_INFO: {
      const avcdec_sample_info_arg arg{static_cast<const uint8_t*>(ptr), int32_t(std::min<uint32_t>(size, 64))};
      e.set_option(&arg, kOptSampleInfo);
      return 0;
    }
    case AVCDEC_REQ_GET_SAMPLE_INFO:
      if (!ptr || !st.held_picture || st.held_picture->sample_info_bytes <= 0) return -1;
      *static_cast<const uint8_t**>(ptr) = st.held_picture->sample_info;
      return 0;
    case AVCDEC_REQ_DRAIN: {
      avcdec_release_held(st);
      e.flush();
      avcdec_picture* p = nullptr;
      while (e.get_info(&p, kInfoTakePicture)) avcdec_engine::release(p);
      st.status = 0;
      return 0;
    }
    case AVCDEC_REQ_THREAD_MODE:
    case AVCDEC_REQ_WORKERS:
    case AVCDEC_REQ_DEBLOCKING:
      if (id == AVCDEC_REQ_THREAD_MODE) st.thread_mode_setting = int32_t(offs);
      if (id == AVCDEC_REQ_WORKERS) st.thread_count_setting = int32_t(offs);
      if (id == AVCDEC_REQ_DEBLOCKING) st.deblock_setting = int32_t(offs);
      settings_step(st);
      return 0;
    case AVCDEC_REQ_SPS: {
      if (!ptr || size != AVCDEC_SPS_BYTES) return -1;
      const avcdec_sps* sps = st.held_picture ? &st.held_picture->sps : e.last_sps();
      if (!sps) return -1;
      // A copy: the table entry is rewritten by the next SPS of that id.
      st.sps_copy = *sps;
      *static_cast<const void**>(ptr) = &st.sps_copy;
      return 0;
    }
    case AVCDEC_REQ_CAPTIONS: {
      if (!ptr || !st.held_picture) return -1;
      const avcdec_picture& p = *st.held_picture;
      const int32_t count = std::clamp(p.caption_count, 0, 32);
      for (int32_t i = 0; i < count; ++i) st.caption_blocks[i] = {p.captions[i], uint32_t(p.caption_bytes[i])};
      st.caption_list = {st.caption_blocks, uint32_t(count)};
      *static_cast<avcdec_caption_list**>(ptr) = &st.caption_list;
      return 0;
    }
    case AVCDEC_REQ_RELEASE: avcdec_release_held(st); return 0;
    default: return -1;
  }
}

int32_t auxinfo(bufstream* bs, uint32_t offs, uint32_t id, void* ptr, uint32_t size) {
  avcdec_stream_state* st = state_of(bs);
  if (!st || !st->engine) return 0;
  std::lock_guard<std::mutex> hold(st->lock);
  return request(*st, offs, id, ptr, size);
}

void done(bufstream* bs, int32_t) {
  avcdec_stream_state* st = state_of(bs);
  if (!st || !st->engine) return;
  std::lock_guard<std::mutex> hold(st->lock);
  avcdec_release_held(*st);
  st->engine->reset();
}

void free_stream(bufstream* bs) {
  if (!bs) return;
  if (avcdec_stream_state* st = state_of(bs)) {
    {
      std::lock_guard<std::mutex> hold(st->lock);
      avcdec_release_held(*st);
      delete st->engine;  // resets first: workers stop, pictures go
      st->engine = nullptr;
    }
    delete st;
  }
  delete bs;
}

}  // namespace

void avcdec_release_held(avcdec_stream_state& st) {
  if (st.held_picture) avcdec_engine::release(st.held_picture);
  st.held_picture = nullptr;
}

void avcdec_cropped_size(const avcdec_sps& sps, int32_t* left, int32_t* top, int32_t* width, int32_t* height) {
  const int32_t w = 16 * (sps.pic_width_in_mbs_minus1 + 1);
  const int32_t h = 16 * (sps.pic_height_in_map_units_minus1 + 1) * (2 - sps.frame_mbs_only_flag);
  *left = *top = 0;
  *width = w;
  *height = h;
  if (!sps.frame_cropping_flag) return;
  // The standard's crop units: two columns and rows of 4:2:0 (one column of monochrome and
  // 4:4:4, one row of 4:2:2), doubled vertically for field-capable sequences.
  const int32_t cfi = sps.chroma_format_idc;
  const int32_t ux = cfi == 1 || cfi == 2 ? 2 : 1;
  const int32_t uy = (cfi == 1 ? 2 : 1) * (2 - sps.frame_mbs_only_flag);
  const int64_t l = int64_t(sps.frame_crop_left_offset) * ux, r = int64_t(sps.frame_crop_right_offset) * ux;
  const int64_t t = int64_t(sps.frame_crop_top_offset) * uy, b = int64_t(sps.frame_crop_bottom_offset) * uy;
  if (l + r >= w || t + b >= h) return;  // offsets covering the picture are ignored
  *left = int32_t(l);
  *top = int32_t(t);
  *width = int32_t(w - l - r);
  *height = int32_t(h - t - b);
}

h264in_video_stream* avcdec_open_stream(int64_t max_picture_mbs) {
  auto* bs = new (std::nothrow) bufstream{};
  auto* st = new (std::nothrow) avcdec_stream_state{};
  auto* engine = new (std::nothrow) avcdec_engine(max_picture_mbs);
  if (!bs || !st || !engine) {
    delete bs;
    delete st;
    delete engine;
    return nullptr;
  }
  st->engine = engine;
  bs->bytes_available = stub_u32;
  bs->request = stub_request;
  bs->confirm = stub_confirm;
  bs->copy_bytes = copy_bytes;
  bs->chunk_size = stub_u32;
  bs->auxinfo = auxinfo;
  bs->split = stub_split;
  bs->done = done;
  bs->free = free_stream;
  bs->state = st;
  return bs;
}

}  // namespace zandu::avcdec

using namespace zandu::avcdec;

extern "C" __attribute__((visibility("default"))) h264in_video_stream* open_h264in_Video_stream_ex(void*, int32_t,
                                                                                                   int32_t) {
  return avcdec_open_stream(kMaxPictureMbs);
}

extern "C" __attribute__((visibility("default"))) h264in_video_stream* open_h264in_Video_stream(void) {
  return open_h264in_Video_stream_ex(nullptr, 0, 0);
}
