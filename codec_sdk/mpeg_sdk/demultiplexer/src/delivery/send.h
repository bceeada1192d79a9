// Delivery into the outputs; used by the next-packet routines.
#pragma once

#include "delivery.h"

namespace mpgdmux_impl {

using parser_nav_cb = void (*)(void* nav_context, const uint8_t* bytes, uint32_t size);

struct Delivery {
  demux_packet_info* out = nullptr;  // pull request being served
  bufstream* asker = nullptr;        // its output
  bool filled = false;
};

StreamRecord* routed_stream(Parser& p, uint32_t prog, uint32_t stream, const char* who);
// Delivers up to p.pes_left bytes at the reader; `private_header` for DVD private sub-streams.
int send_downstream(Parser& p, Delivery& c, uint32_t prog, uint32_t stream, bool at_start, bool private_header);
int send_downstream_buf(Parser& p, Delivery& c, uint32_t prog, uint32_t stream, const uint8_t* bytes, uint32_t n);
int send_downstream_zero_PES(Parser& p, Delivery& c, uint32_t prog, uint32_t stream, bool at_start);

}  // namespace mpgdmux_impl
