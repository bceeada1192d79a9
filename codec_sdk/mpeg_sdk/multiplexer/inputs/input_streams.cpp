#include "input_streams.h"

#include <algorithm>
#include <cstring>

namespace {
struct open_messages {
  const char* data;
  const char* scan;
};
open_messages messages_of(int32_t kind) {
  switch (kind) {
    case MUX_INPUT_VIDEO: return {"M005:Unable to open video file", "M008:Unable to open video au file"};
    case MUX_INPUT_AUDIO: return {"M006:Unable to open audio file", "M010:Unable to open audio au file"};
    default: return {"M006:Unable to open subpic file", "M010:Unable to open subpic au file"};
  }
}
}  // namespace

int32_t mux_open_file_input(mux_input* in, const char* file_name) {
  const open_messages m = messages_of(in->kind);
  if (in->kind == MUX_INPUT_OTHER && (in->settings.flags & MPGMUX_OTHER_RECORD_FILE))
    in->data = open_record_file_reader(file_name);
  else
    in->data = open_bufstream_read_file(file_name, in->kind == MUX_INPUT_VIDEO ? MUX_VIDEO_DATA_BUFFER : MUX_DATA_BUFFER,
                                        nullptr);
  if (!in->data) {
    in->mux->cb.err("%s", m.data);
    return 16;
  }
  in->scan = open_bufstream_read_file(file_name, MUX_SCAN_BUFFER, nullptr);
  if (!in->scan) {
    in->mux->cb.err("%s", m.scan);
    close_bufstream(&in->data, 1);
    return 16;
  }
  in->callers_streams = 0;
  return 0;
}

void mux_take_caller_streams(mux_input* in, bufstream* data, bufstream* scan) {
  in->data = data;
  in->scan = scan;
  in->callers_streams = 1;
}

void mux_install_scanner(mux_input* in, bufstream_copy_fn scanner) {
  in->saved_copy = in->scan->copy_bytes;
  in->saved_aux_context = in->scan->aux_context;
  in->scan->aux_context = in;
  in->scan->copy_bytes = scanner;
  in->scanner_installed = 1;
}

void mux_release_input_streams(mux_input* in, int32_t abort) {
  if (in->scan && in->scanner_installed) {
    in->scan->copy_bytes = in->saved_copy;
    in->scan->aux_context = in->saved_aux_context;
    in->scanner_installed = 0;
  }
  if (!in->callers_streams) {
    if (in->data) close_bufstream(&in->data, abort);
    if (in->scan) close_bufstream(&in->scan, abort);
  }
  in->data = nullptr;
  in->scan = nullptr;
}

uint32_t mux_ac3_preamble_read(mux_audio_input* a, uint8_t* dst, uint32_t n) {
  bufstream* bs = a->in.data;
  uint32_t delivered = 0;
  while (delivered < n) {
    if (a->payload_position == 0) {
      if (!bs->request(bs, 16)) return 0;
      bs->confirm(bs, 16);
    }
    const uint32_t take = std::min<uint32_t>(1536 - static_cast<uint32_t>(a->payload_position), n - delivered);
    const uint8_t* src = bs->request(bs, take);
    if (!src) return 0;
    std::memcpy(dst + delivered, src, take);
    bs->confirm(bs, take);
    delivered += take;
    a->payload_position = static_cast<int32_t>((a->payload_position + take) % 1536);
  }
  return delivered;
}
