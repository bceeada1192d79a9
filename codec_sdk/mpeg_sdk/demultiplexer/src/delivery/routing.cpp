// Binding streams to outputs, and the pull handler installed in pull-mode outputs.
#include "send.h"

namespace mpgdmux_impl {
namespace {

demux_packet_info end_record() {
  demux_packet_info r{};
  r.end_of_data = 1;
  return r;
}

int32_t pull_auxinfo(bufstream* bs, uint32_t, uint32_t id, void* ptr, uint32_t size) {
  // Any other request, a wrong record size or an output without a parser is refused before the
  // pointer is used.
  if (id != MPGDMUX_AUX_PACKET || size != sizeof(demux_packet_info) || !ptr || !bs->aux_context) return -1;
  Parser& p = *static_cast<Parser*>(bs->aux_context);
  auto* rec = static_cast<demux_packet_info*>(ptr);
  // The last record described bytes still in the parser's buffer. They are consumed only now, when
  // the consumer asks again, so until then they stay in place.
  if (p.handed_out) {
    uint32_t k = p.handed_out <= buffered(p) ? p.handed_out : buffered(p);
    p.cur += k;
    p.position += k;
    p.handed_out = 0;
  }
  if (p.at_end) {
    *rec = end_record();
    return 0;
  }
  int r = run_next_packet(p, rec, bs);
  if (r == kHandled) return 0;
  if (r == kEnd || p.at_end) {
    *rec = end_record();
    return 0;
  }
  // Failure and a pending pull look the same to the consumer: both return -1.
  return -1;
}

}  // namespace

int bind_stream(Parser& p, uint32_t program, uint32_t stream, bufstream* output) {
  Demux& d = *p.d;
  StreamRecord* s = stream_at(d, program, stream);
  if (!s) return 1;
  Route r{true, uint8_t(program), uint8_t(stream), output};
  const uint32_t type = d.file_info.system_stream_type;
  if (type == 3) {
    p.pids.own(s->info.pid).route = r;
  } else if (type == 4) {
    if (s->info.pid == 1 || s->info.pid == 2) p.pids.own(s->info.pid).route = r;
  } else {
    p.stream_ids[s->info.stream_id] = r;
    // program_stream tests the shared stream id before the sub-stream id, so a DVD private stream
    // needs both entries.
    if (p.dvd && (s->info.stream_id == 0xBD || s->info.stream_id == 0xBF)) p.sub_ids[s->info.sub_stream_id] = r;
  }
  s->output = output;
  // A chunk size of 0 marks a pull-mode output, which gets its data through pull_auxinfo.
  s->chunk = output->chunk_size ? output->chunk_size(output) : 0;
  // The output's own handler is saved only when ours is not installed yet. Saving it twice would
  // store pull_auxinfo as the original, and unbind_stream could not restore the real one.
  if (s->chunk == 0 && output->auxinfo != pull_auxinfo) {
    s->output_auxinfo = output->auxinfo;
    s->output_context = output->aux_context;
    output->auxinfo = pull_auxinfo;
    output->aux_context = &p;
  } else if (s->chunk == 0) {
    // Already hooked, so only the parser that serves the requests changes.
    output->aux_context = &p;
  }
  return 0;
}

bufstream* parser_output(Parser& p, const StreamRecord& s) {
  const uint32_t type = p.d->file_info.system_stream_type;
  const Route* r = nullptr;
  if (type == 3 || type == 4) r = &p.pids[s.info.pid].route;
  else if (p.dvd && (s.info.stream_id == 0xBD || s.info.stream_id == 0xBF)) r = &p.sub_ids[s.info.sub_stream_id];
  else r = &p.stream_ids[s.info.stream_id];
  // The parser's own route wins; the record's output is used when this parser has none.
  return r->enabled && r->output ? r->output : s.output;
}

void unbind_stream(Parser& p, uint32_t program, uint32_t stream) {
  Demux& d = *p.d;
  StreamRecord* s = stream_at(d, program, stream);
  if (!s) return;
  const uint32_t type = d.file_info.system_stream_type;
  if (type == 3) {
    p.pids.own(s->info.pid).route = Route{};
  } else if (type == 4) {
    if (s->info.pid == 1 || s->info.pid == 2) p.pids.own(s->info.pid).route = Route{};
  } else {
    // Removing one private sub-stream clears the shared stream-id entry as well.
    p.stream_ids[s->info.stream_id] = Route{};
    if (p.dvd && (s->info.stream_id == 0xBD || s->info.stream_id == 0xBF)) p.sub_ids[s->info.sub_stream_id] = Route{};
  }
  // The saved handler goes back only if ours is still in place, so one installed since then is
  // kept.
  if (s->output && s->chunk == 0 && s->output->auxinfo == pull_auxinfo) {
    s->output->auxinfo = s->output_auxinfo;
    s->output->aux_context = s->output_context;
  }
  s->output = nullptr;
  s->chunk = 0;
}

}  // namespace mpgdmux_impl
