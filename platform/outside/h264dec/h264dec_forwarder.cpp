// The "h264dec" binding of the MPEG file reader over the toolkit's AVC decoder: the stream
// object forwards to a zandustdh264dec stream loaded from this library's folder and answers
// in the shapes the reader drives both video decoders with: the caller's output descriptor of
// the convert command is the MPEG decoder's `mpeg_output_frame`, picture information comes in
// the MPEG decoder's word order (frame pictures as structure 3), and the black-frame notice
// 0x1000E is accepted.
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "avcdec.h"
#include "mpeg_output_frame.h"
#include "mpgvdec.h"
#include "win32/module.h"

namespace {

typedef bufstream* (*open_fn)(void*, int32_t, int32_t);

std::mutex g_lock;
HMODULE g_module = nullptr;
open_fn g_open = nullptr;
int g_streams = 0;

constexpr uint32_t kBlackFrameNotice = 0x1000E;
constexpr uint32_t kYV12 = 0x32315659u, kI420 = 0x30323449u;

struct forwarder {
  bufstream record;
  bufstream* inner;
  mpeg_picture_info picture;  // the inner picture information in the MPEG decoder's order
};

forwarder* of(bufstream* bs) { return bs ? static_cast<forwarder*>(bs->state) : nullptr; }

uint32_t copy_bytes(bufstream* bs, uint8_t* data, uint32_t n) {
  forwarder* f = of(bs);
  return f ? f->inner->copy_bytes(f->inner, data, n) : 0;
}

int32_t convert_frame(forwarder* f, uint32_t offs, const mpeg_output_frame* frame) {
  if (!frame || (frame->fourcc != kYV12 && frame->fourcc != kI420)) return -1;
  avcdec_frame_descriptor d{};
  d.width = frame->width;
  d.height = frame->height;
  d.fourcc = kYV12;
  // The decoder writes Y, Cb, Cr into planes 0, 1, 2; YV12 keeps Cr in plane 1.
  const int cb = frame->fourcc == kYV12 ? 2 : 1, cr = 3 - cb;
  d.plane[0] = frame->plane[0];
  d.plane[1] = frame->plane[cb];
  d.plane[2] = frame->plane[cr];
  d.pitch[0] = frame->pitch[0];
  d.pitch[1] = frame->pitch[cb];
  d.pitch[2] = frame->pitch[cr];
  return f->inner->auxinfo(f->inner, offs, AVCDEC_REQ_GET_FRAME, &d, sizeof d);
}

int32_t auxinfo(bufstream* bs, uint32_t offs, uint32_t id, void* ptr, uint32_t size) {
  forwarder* f = of(bs);
  if (!f) return -1;
  bufstream* in = f->inner;
  switch (id) {
    case kBlackFrameNotice:
      return 0;
    case AVCDEC_REQ_SETTINGS:
      // The reader hands its output descriptor here; the decoder keeps no descriptor.
      return in->auxinfo(in, offs, id, nullptr, 0);
    case AVCDEC_REQ_GET_FRAME:
      if (!ptr || size < sizeof(mpeg_output_frame)) return -1;
      return convert_frame(f, offs, static_cast<const mpeg_output_frame*>(ptr));
    case AVCDEC_REQ_PIC_INFO:
    case AVCDEC_REQ_PIC_INFO_FULL: {
      if (!ptr) return -1;
      avcdec_pic_info* p = nullptr;
      const int32_t r = in->auxinfo(in, 0, id, &p, sizeof p);
      if (r != 0 || !p) return r ? r : -1;
      static_assert(sizeof(mpeg_picture_info) == sizeof(avcdec_pic_info), "one word order");
      memcpy(&f->picture, p, sizeof f->picture);
      f->picture.picture_structure = p->picture_structure == 0 ? 3 : p->picture_structure;
      *static_cast<mpeg_picture_info**>(ptr) = &f->picture;
      return 0;
    }
    default:
      return in->auxinfo(in, offs, id, ptr, size);
  }
}

void done(bufstream* bs, int32_t flag) {
  if (forwarder* f = of(bs)) f->inner->done(f->inner, flag);
}

void free_stream(bufstream* bs) {
  forwarder* f = of(bs);
  if (!f) return;
  f->inner->free(f->inner);
  ::free(f);
  std::lock_guard<std::mutex> hold(g_lock);
  if (--g_streams == 0 && g_module) {
    FreeLibrary(g_module);
    g_module = nullptr;
    g_open = nullptr;
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bufstream* open_h264in_Video_stream_ex(void* lookup, int32_t a,
                                                                                          int32_t b) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_module) {
    g_module = PLATFORM_LOAD_SIBLING("zandustdh264dec.so");
    g_open = g_module ? reinterpret_cast<open_fn>(GetProcAddress(g_module, "open_h264in_Video_stream_ex")) : nullptr;
    if (!g_open) {
      if (g_module) FreeLibrary(g_module);
      g_module = nullptr;
      return nullptr;
    }
  }
  auto* f = static_cast<forwarder*>(calloc(1, sizeof(forwarder)));
  if (!f) return nullptr;
  f->inner = g_open(lookup, a, b);
  if (!f->inner) {
    ::free(f);
    if (g_streams == 0) {
      FreeLibrary(g_module);
      g_module = nullptr;
      g_open = nullptr;
    }
    return nullptr;
  }
  ++g_streams;
  f->record.copy_bytes = &copy_bytes;
  f->record.auxinfo = &auxinfo;
  f->record.done = &done;
  f->record.free = &free_stream;
  f->record.state = f;
  return &f->record;
}
