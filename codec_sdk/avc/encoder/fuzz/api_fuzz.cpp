// Fuzz target of the exported interface and the object's life: a record from a preset with
// fields changed (pictures kept small), New, then any sequence of Init (options and option
// entries, a store of the target's own), PutFrame / PutFrameV of any FOURCC, size, line size,
// flags and option records, Flush, Done, GetVBVState, and Free at the end, with or without
// Done. Every message is formatted, so a format that does not match its arguments shows.
//
// Input: byte 0 the preset (bit 7 PAL); byte 1 the count of field changes, each 3 bytes
// (field, 16-bit value); then operations of 6 bytes each until the input ends (at most 24).
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "h264vout.h"
#include "mpegvout.h"

namespace {

void print_line(const char* format, ...) {
  char line[1024];
  va_list a;
  va_start(a, format);
  std::vsnprintf(line, sizeof line, format, a);
  va_end(a);
}
void print_debug(void*, unsigned, const char* format, ...) {
  char line[1024];
  va_list a;
  va_start(a, format);
  std::vsnprintf(line, sizeof line, format, a);
  va_end(a);
}
void* lookup(const char* name) {
  if (std::strcmp(name, "dbg_printf") == 0) return reinterpret_cast<void*>(&print_debug);
  return std::strstr(name, "printf") ? reinterpret_cast<void*>(&print_line) : nullptr;
}

// An output that takes the bytes and records, and a store that keeps one part.
struct sink {
  bufstream bs{};
  std::vector<uint8_t> chunk = std::vector<uint8_t>(4096);
  std::vector<uint8_t> part;
  bool exists = false;
  sink() {
    bs.state = this;
    bs.direction = 1;
    bs.chunk_size = [](bufstream*) -> uint32_t { return 4096; };
    bs.request = [](bufstream* s, uint32_t n) -> uint8_t* {
      auto* k = static_cast<sink*>(s->state);
      return n <= k->chunk.size() ? k->chunk.data() : nullptr;
    };
    bs.confirm = [](bufstream*, uint32_t n) { return n; };
    bs.auxinfo = [](bufstream* s, uint32_t, uint32_t id, void* p, uint32_t size) -> int32_t {
      auto* k = static_cast<sink*>(s->state);
      switch (id) {
        case AVC_V_STORE_OPEN_READ: return k->exists ? 0 : -1;
        case AVC_V_STORE_SIZE: *static_cast<uint32_t*>(p) = static_cast<uint32_t>(k->part.size()); return 0;
        case AVC_V_STORE_READ: if (size > k->part.size()) return -1; std::memcpy(p, k->part.data(), size); return 0;
        case AVC_V_STORE_WRITE: k->part.insert(k->part.end(), static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + size); k->exists = true; return 0;
        case AVC_V_STORE_DELETE: k->part.clear(); k->exists = false; return 0;
        default: return 0;
      }
    };
  }
};

const int32_t kPresets[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 64, 0x4000};
const uint32_t kFourccs[] = {avc_v_fourcc("I420"), avc_v_fourcc("YV12"), avc_v_fourcc("YUY2"), avc_v_fourcc("YUYV"),
                             avc_v_fourcc("UYVY"), avc_v_fourcc("VUYA"), avc_v_fourcc("BGR3"), avc_v_fourcc("BGR4"),
                             avc_v_fourcc("BGRA"), avc_v_fourcc("R24C"), avc_v_fourcc("R32C"), avc_v_fourcc("NV12")};
const uint32_t kPreviewFourccs[] = {avc_v_fourcc("I420"), avc_v_fourcc("YV12"), avc_v_fourcc("YUY2"), avc_v_fourcc("UYVY"),
                                    avc_v_fourcc("BGR3"), avc_v_fourcc("BGR4"), avc_v_fourcc("R565")};

int bytes_per_pixel(uint32_t f) {
  if (f == avc_v_fourcc("YUY2") || f == avc_v_fourcc("YUYV") || f == avc_v_fourcc("UYVY")) return 2;
  if (f == avc_v_fourcc("BGR3") || f == avc_v_fourcc("R24C")) return 3;
  if (f == avc_v_fourcc("BGR4") || f == avc_v_fourcc("BGRA") || f == avc_v_fourcc("R32C") || f == avc_v_fourcc("VUYA")) return 4;
  return 1;
}

// Fields a caller may change, each with the range the target keeps it in.
void change_field(avc_v_settings* s, uint8_t field, int16_t v) {
  const int32_t u = static_cast<uint16_t>(v);
  switch (field % 20) {
    case 0: s->def_horizontal_size = 1 + u % 32; break;
    case 1: s->def_vertical_size = 1 + u % 32; break;
    case 2: s->bit_rate_mode = u % 3; break;
    case 3: s->bit_rate = v * 1000; break;
    case 4: s->reordering_delay = u % 5; break;
    case 5: s->use_b_slices = u & 1; break;
    case 6: s->interlace_mode = u % 3; break;
    case 7: s->entropy_coding_mode = u & 1; break;
    case 8: s->idr_interval = v; break;
    case 9: s->num_reference_frames = u % 4; break;
    case 10: s->stream_type = u % 3; break;
    case 11: s->calc_quality = u & 1; break;
    case 12: s->video_pulldown_flag = u % 7; break;
    case 13: s->vbv_buffer_units = u % 3; break;
    case 14: s->profile_id = u % 4; break;
    case 15: s->level_id = v; break;
    case 16: s->write_seq_end_code = u & 1; break;
    case 17: s->cb_offset = v % 13; break;
    case 18: s->quant_pI = u % 52; s->quant_pP = u % 52; s->quant_pB = u % 52; break;
    default: s->search_range = u % 9; break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  avc_v_settings s;
  h264OutVideoDefaults(&s, kPresets[(data[0] & 0x7F) % (sizeof kPresets / sizeof kPresets[0])], data[0] >> 7);
  // Small pictures and the quick decisions: the target is about settings and the object's
  // life, not the search, so every input codes in a few milliseconds.
  s.def_horizontal_size = 16;
  s.def_vertical_size = 16;
  s.search_range = 2;
  s.me_subpel_mode = 0;
  s.rd_optimization = 0;
  s.enable_fast_intra_decisions = 1;
  s.enable_fast_inter_decisions = 1;
  s.enable_inter_8x8 = 0;
  s.enable_inter_4x4 = 0;
  s.enable_intra_4x4 = 0;
  s.idr_interval = 2;  // an intra picture every second frame unless a change says otherwise
  s.num_threads = 1;
  size_t pos = 2;
  for (int i = 0; i < (data[1] & 15) && pos + 3 <= size; ++i, pos += 3)
    change_field(&s, data[pos], static_cast<int16_t>(data[pos + 1] | data[pos + 2] << 8));
  s.num_threads = 1;  // no pool of workers per input
  // Pictures stay small, so every input codes quickly.
  if (s.def_horizontal_size > 40 || s.def_vertical_size > 40) return 0;
  avcenc_instance* e = h264OutVideoNew(lookup, &s);
  if (!e || e == AVC_V_NEW_REFUSED) return 0;

  sink out, store;
  avc_v_chapter chapters[] = {{2, 0}, {5, 0}, {-1, 0}};
  int32_t skip_count[2] = {1, 2};
  avc_v_time_record time{0, 400000, 0, 0};
  avc_v_seq_user_data seq{AVC_V_USER_DATA_UNREGISTERED, 20, "0123456789abcdefghij", 0};
  avc_v_user_data frame_ud{AVC_V_USER_DATA_REGISTERED, 6, "\xB5\x00\x31GA9"};
  int32_t cpb_target[2] = {0, 40};
  int32_t fields = 1;
  std::vector<uint8_t> preview_planes(64 * 64 * 4 * 2);
  avc_v_preview preview{};
  std::vector<uint8_t> frame;
  int coded = 0;  // frames taken: at most 3 an input
  for (int op = 0; op < 24 && pos + 6 <= size; ++op, pos += 6) {
    const uint8_t* o = data + pos;
    switch (o[0] % 6) {
      case 0: {  // Init: options from two bytes, own-file passes left out (no files here)
        uint32_t options = (static_cast<uint32_t>(o[1]) << 4 | static_cast<uint32_t>(o[2]) << 12) & 0x1F10;
        if ((options & AVC_V_INIT_PASS_MASK) == AVC_V_INIT_OWN_FILE) options &= ~AVC_V_INIT_PASS_MASK;
        // The entries the options take, in their order (a caller's list matches its options).
        void* list[4];
        int n = 0;
        if (options & AVC_V_INIT_SKIP) list[n++] = nullptr;
        if (options & AVC_V_INIT_STORE) list[n++] = &store.bs;
        else if ((options & AVC_V_INIT_PASS_MASK) == AVC_V_INIT_SKIP_COUNT) list[n++] = skip_count;
        if (options & AVC_V_INIT_CHAPTERS) list[n++] = chapters;
        h264OutVideoInit(e, o[3] & 1 ? nullptr : &out.bs, options, o[3] & 2 ? nullptr : list);
        break;
      }
      case 1:
      case 2: {  // a frame
        if (coded >= 3) break;
        const uint32_t fourcc = kFourccs[o[1] % (sizeof kFourccs / sizeof kFourccs[0])];
        const int32_t w = static_cast<int8_t>(o[2]) % 40, h = static_cast<int8_t>(o[3]) % 40;
        const int32_t bpp = bytes_per_pixel(fourcc);
        const int32_t slack = o[4] & 7;
        const bool up = o[4] & 8;
        // Sometimes too short for a row (refused); negative only with the pointer at the bottom row.
        const int32_t pitch = std::max(1, (w > 0 ? w * bpp : 1) - 2 + slack);
        const int32_t ap = pitch < 0 ? -pitch : pitch;
        const int32_t rows = h > 0 ? h : 1;
        // Luma rows, and for the planar codes the chroma planes after (or, bottom-up, before) them.
        const size_t total = static_cast<size_t>(ap) * rows * 2 + 256;
        frame.assign(total, static_cast<uint8_t>(o[5]));
        for (size_t i = 0; i < frame.size(); i += 7) frame[i] = static_cast<uint8_t>(i * o[5]);
        const uint8_t* top = up ? frame.data() + static_cast<size_t>(ap) * rows * 2 - ap : frame.data();
        const int32_t line = up ? -pitch : pitch;
        uint32_t flags = 0;
        void* list[8];
        int n = 0;
        if (o[5] & 1) flags |= AVC_V_OPT_SKIP, list[n++] = nullptr;
        if (o[5] & 2) {
          preview = avc_v_preview{o[2] % 64, o[3] % 64, kPreviewFourccs[o[5] % 7], 0,
                                  {preview_planes.data(), preview_planes.data() + 64 * 64 * 4, preview_planes.data() + 64 * 64 * 6},
                                  0, (o[4] & 16) ? 256 : 0};
          flags |= AVC_V_OPT_PREVIEW, list[n++] = &preview;
        }
        if (o[5] & 4) flags |= AVC_V_OPT_SEQ_USER_DATA, list[n++] = &seq;
        if (o[5] & 8) flags |= AVC_V_OPT_FRAME_USER_DATA, list[n++] = &frame_ud;
        if (o[5] & 16) flags |= AVC_V_OPT_CPB_TARGET, list[n++] = cpb_target;
        if (o[5] & 32) flags |= AVC_V_OPT_TIME, list[n++] = &time;
        if (o[5] & 64) flags |= AVC_V_OPT_FIELD_COUNT, list[n++] = &fields;
        int32_t r;
        if (o[0] % 6 == 1) {
          r = h264OutVideoPutFrame(e, o[4] & 32 ? nullptr : top, line, w, h, fourcc, flags, o[4] & 64 ? nullptr : list);
        } else {
          video_frame_descriptor v{const_cast<uint8_t*>(top), line, w, h, fourcc, 0, 0, nullptr};
          r = h264OutVideoPutFrameV(e, &v, flags, list);
        }
        coded += r == 0;
        break;
      }
      case 3: h264OutVideoFlush(e, o[1] & 1); break;
      case 4: h264OutVideoDone(e, o[1] & 1); break;
      default: h264OutVideoGetVBVState(e); break;
    }
  }
  if (data[0] & 0x40) h264OutVideoDone(e, 0);
  h264OutVideoFree(e);
  return 0;
}
