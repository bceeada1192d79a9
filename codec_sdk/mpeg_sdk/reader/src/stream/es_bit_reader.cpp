#include "es_bit_reader.h"
#include "mp4_calls.h"
#include "video_stream.h"

#include <stdio.h>
#include <string.h>

namespace {

// One step of the three delay lines for a loaded byte.
inline void shift_lines(es_bit_reader* r) {
  for (int i = 0; i < 4; ++i) {
    r->pts_line[i] = r->pts_line[i + 1];
    r->packet_line[i] = r->packet_line[i + 1];
    r->offset_line[i] = r->offset_line[i + 1];
  }
  ++r->offset_line[4];
}

void reset_reader(es_bit_reader* r) {
  r->base = r->read = r->end = nullptr;
  r->bit_window = 0;
  r->bit_count = 0;
  for (int i = 0; i < 5; ++i) r->pts_line[i] = r->packet_line[i] = r->offset_line[i] = -1;
  r->end_flag = r->stop_flag = 0;
  memset(r->side_header, 0, sizeof r->side_header);
  r->side_header_length = 0;
  r->side_words[0] = r->side_words[1] = 0;
  r->marker = 0;
}

}  // namespace

void pull_unit(es_bit_reader* r) {
  demux_packet_info rec{};
  if (!r->output || !r->output->auxinfo ||
      r->output->auxinfo(r->output, 0, MPGDMUX_AUX_PACKET, &rec, sizeof rec) != 0) {
    r->end_flag = 1;
    return;
  }
  // A secondary input hands every record it pulls to the caller's receiving bufstream first.
  if (r->receiver && *r->receiver && (*r->receiver)->copy_bytes)
    (*r->receiver)->copy_bytes(*r->receiver, reinterpret_cast<uint8_t*>(&rec), uint32_t(sizeof rec));
  if (rec.end_of_data) {
    r->stop_flag = 1;
    return;
  }
  if (!rec.data) {
    r->end_flag = 1;
    return;
  }
  r->base = r->read = rec.data;
  r->end = rec.data + rec.length;
  r->packet_line[4] = rec.packet_start;
  r->offset_line[4] = rec.payload_position;
  if (r->demux == ES_DEMUX_MP4) {
    // A sample's records share its time: the pieces of a long sample and the configuration
    // unit sent before a sync sample. The records' position is where the parser read, shared by
    // the samples of one read: offsets run on from the previous sample's end.
    if (rec.pts != r->mp4_sample_pts) {
      ++r->mp4_decode_index;
      r->mp4_sample_pts = rec.pts;
      r->mp4_sample_position = rec.payload_position;
      if (r->mp4_next_offset < rec.packet_start) r->mp4_next_offset = rec.packet_start;
    }
    r->packet_line[4] = r->mp4_decode_index;
    if (rec.pts >= 0 || r->mp4_time_base) r->pts_line[4] = rec.pts + r->mp4_time_base;
    r->offset_line[4] = r->mp4_next_offset;
    r->mp4_next_offset += rec.length;
  } else if (rec.pts >= 0) {
    r->pts_line[4] = rec.pts;
  }
  if (rec.flags & DEMUX_PACKET_HEADER_BYTES) {
    const uint32_t n = rec.header_length < sizeof r->side_header ? rec.header_length : sizeof r->side_header;
    memcpy(r->side_header, rec.header, n);
    r->side_header_length = n;
    r->side_words[0] = rec.length;
    r->side_words[1] = rec.pes_length_minus4;
  }
  if (rec.flags & DEMUX_PACKET_LPCM_HEADER) r->marker = 1;
}

void es_refill(es_bit_reader* r) {
  while (r->bit_count <= 24) {
    // Fast path: the unit has bytes left.
    if (r->read == r->end) {
      if (r->end_flag || r->stop_flag) return;
      pull_unit(r);
      if (r->end_flag || r->stop_flag) return;
      continue;  // an empty unit pulls again
    }
    r->bit_window |= uint32_t(*r->read++) << (24 - r->bit_count);
    r->bit_count += 8;
    shift_lines(r);
  }
}

int next_start_code(es_bit_reader* r, uint32_t mask, uint32_t value) {
  skip_bits(r, r->bit_count & 7);
  for (;;) {
    if (r->bit_count < 32 && (r->end_flag || r->stop_flag)) return 0;
    if ((r->bit_window & mask) == value) return 1;
    if (r->search_limit > 0 && es_offset(r) >= r->search_limit) {
      r->stop_flag = 1;
      return 0;
    }
    skip_bits(r, 8);
  }
}

int advance_bytes(es_bit_reader* r, uint32_t n, int mp4) {
  if (uint64_t(r->end - r->read) < n) return 1;
  r->read += n;
  r->offset_line[0] += n;
  r->bit_window = 0;
  r->bit_count = 0;
  if (r->read == r->end && !r->end_flag && !r->stop_flag) pull_unit(r);
  if (!mp4 && r->end_position > 0 && r->offset_line[0] >= r->end_position) r->stop_flag = 1;
  return r->end_flag || r->stop_flag ? 1 : 0;
}

void es_return_window(es_bit_reader* r) {
  const ptrdiff_t held = r->bit_count / 8;
  if (r->base && r->read - r->base >= held) r->read -= held;
  r->bit_window = 0;
  r->bit_count = 0;
}

size_t es_unit_left(es_bit_reader* r) {
  for (int empty = 0; r->read == r->end; ++empty) {
    if (r->end_flag || r->stop_flag || empty > 4096) return 0;  // endless empty units end too
    pull_unit(r);
  }
  return size_t(r->end - r->read);
}

int open_es_stream(mpegInInfo* info, es_bit_reader* r, uint32_t program, uint32_t stream) {
  mpegin_reader_state* s = reader_state(info);
  reset_reader(r);
  r->output = open_bufstream_null(nullptr);
  if (!r->output) {
    reader_error(info, "Unable to create a demuxer info bufstream object");
    return 1;
  }
  r->program = program;
  r->stream = stream;
  r->parser = 0;
  r->mp4_decode_index = r->mp4_next_offset = r->mp4_sample_position = -1;
  r->mp4_sample_pts = INT64_MIN;
  r->mp4_time_base = 0;
  r->receiver = s->secondary ? &info->receiving_bufstream : nullptr;
  if (s->mpgdmux_handle) {
    mpgdmux_parser_settings ps{};
    ps.buffer_size = s->read_chunk;
    // A file smaller than the read chunk needs no more buffer than its own size (title sets
    // and file lists read files of their own, whatever the first one's size).
    const uint64_t whole = (info->file_size + 4095) / 4096 * 4096;
    const bool own_file = !(s->container_flags & (CONTAINER_IFO | CONTAINER_FILE_LIST));
    if (own_file && whole && whole < ps.buffer_size) ps.buffer_size = uint32_t(whole);
    r->demux = ES_DEMUX_MPEG;
    r->parser = s->mpgdmux_fn.NewParser(s->mpgdmux_handle, &ps);
    mpgdmux_stream_settings ss{program, stream, r->output};
    if (r->parser && s->mpgdmux_fn.AddStream(s->mpgdmux_handle, r->parser, &ss) == 0) return 0;
  } else if (s->mp4dmux_handle) {
    // Pulled samples, AAC behind ADTS headers and AVC as Annex B units, as the header loops and
    // decoders take them.
    mp4dmux_parser_record ps{};
    ps.buffer_size = s->read_chunk;
    ps.pull_mode = ps.adts_headers = ps.annexb_output = 1;
    ps.field_rate = info->h264_output_option == 0;
    r->demux = ES_DEMUX_MP4;
    r->parser = mp4_call_new_parser(s->mp4dmux_fn, s->mp4dmux_handle, &ps);
    struct {
      int32_t index;
      bufstream* out;
    } ss{int32_t(stream), r->output};
    if (r->parser && mp4_call_add_stream(s->mp4dmux_fn, s->mp4dmux_handle, r->parser, &ss) == 0) return 0;
  } else if (s->mxfdmux_handle) {
    const uint32_t ps[1] = {s->read_chunk};
    r->demux = ES_DEMUX_MXF;
    r->parser = s->mxfdmux_fn.NewParser(s->mxfdmux_handle, ps);
    struct {
      uint32_t index;
      bufstream* out;
    } ss{stream, r->output};
    if (r->parser && s->mxfdmux_fn.AddStream(s->mxfdmux_handle, r->parser, &ss) == 0) return 0;
  }
  if (!r->parser) reader_error(info, "Unable to create a parser object");
  close_es_stream(info, r);
  return 1;
}

void close_es_stream(mpegInInfo* info, es_bit_reader* r) {
  mpegin_reader_state* s = reader_state(info);
  if (r->parser) {
    if (r->demux == ES_DEMUX_MPEG && s->mpgdmux_handle) {
      mpgdmux_stream_settings ss{r->program, r->stream, r->output};
      s->mpgdmux_fn.RemoveStream(s->mpgdmux_handle, r->parser, &ss);
      s->mpgdmux_fn.FreeParser(s->mpgdmux_handle, r->parser);
    } else if (r->demux == ES_DEMUX_MP4 && s->mp4dmux_handle) {
      mp4_call_free_parser(s->mp4dmux_fn, s->mp4dmux_handle, r->parser);
    } else if (r->demux == ES_DEMUX_MXF && s->mxfdmux_handle) {
      s->mxfdmux_fn.FreeParser(s->mxfdmux_handle, r->parser);
    }
  }
  r->parser = 0;
  if (r->output) close_bufstream(&r->output, 0);
  r->output = nullptr;
  r->receiver = nullptr;
  reset_reader(r);
}

namespace {

// MP4 positions are sample numbers in presentation order: the demultiplexer's answer.
int32_t mp4_seek(mpegin_reader_state* s, es_bit_reader* r, int64_t sample) {
  mp4dmux_seek_record rec{};
  rec.parser = r->parser;
  rec.stream = int32_t(r->stream);
  rec.sample = sample;
  const int32_t rc = mp4_call_seek(s->mp4dmux_fn, s->mp4dmux_handle, &rec);
  // Delivery restarts at the sync sample before the one asked for, with times that run from
  // the sample asked for.
  r->mp4_decode_index = rc == 0 ? int64_t(rec.start_decode_index) - 1 : -1;
  r->mp4_time_base = rc == 0 && rec.time > 0 ? rec.time : 0;
  r->mp4_sample_pts = INT64_MIN;
  r->mp4_next_offset = -1;
  r->mp4_sample_position = -1;
  return rc;
}

}  // namespace

int mp4_sample_place(mpegInInfo* info, es_bit_reader* r, int64_t sample, int64_t* position, int64_t* time) {
  mpegin_reader_state* s = reader_state(info);
  if (sample < 0 || !r->parser || r->demux != ES_DEMUX_MP4 || !s->mp4dmux_handle) return 1;
  reset_reader(r);
  // The sync sample at or before the display index `sample` comes first; its decode index is
  // not larger, so the sample is reached by reading on in decode order.
  int found = 1;
  if (mp4_seek(s, r, sample) == 0) {
    for (int64_t units = 0; units < (int64_t(1) << 24); ++units) {
      pull_unit(r);
      if (r->end_flag || r->stop_flag || r->mp4_decode_index > sample) break;
      if (r->mp4_decode_index == sample) {
        *position = r->mp4_sample_position;
        *time = r->pts_line[4];
        found = 0;
        break;
      }
    }
  }
  reset_reader(r);
  r->end_flag = 1;
  return found;
}

int seek_stream(mpegInInfo* info, es_bit_reader* r, int64_t position, int full_h264_reset) {
  mpegin_reader_state* s = reader_state(info);
  reset_reader(r);
  if (!r->parser) {
    r->end_flag = 1;
    return 0;
  }
  // The header loop's parse state follows the reader's own video input; other readers of the
  // stream (the GOP reader) keep parse states of their own.
  if (r->is_h264 && r == &s->video_reader) reset_h264_parse_state(info, full_h264_reset);
  int32_t rc;
  const uint32_t low = uint32_t(uint64_t(position)), high = uint32_t(uint64_t(position) >> 32);
  if (r->demux == ES_DEMUX_MPEG && s->mpgdmux_handle) {
    rc = s->mpgdmux_fn.Seek(s->mpgdmux_handle, r->parser, low, high);
  } else if (r->demux == ES_DEMUX_MP4 && s->mp4dmux_handle) {
    rc = mp4_seek(s, r, position);
  } else if (r->demux == ES_DEMUX_MXF && s->mxfdmux_handle) {
    mxfdmux_seek_record rec{};
    rec.parser = r->parser;
    rec.stream = r->stream;
    rec.position_low = low;
    rec.position_high = high;
    for (int32_t& w : rec.unset) w = -1;
    // The MXF demultiplexer's seek takes its record in place of the position words.
    auto seek = reinterpret_cast<int32_t (*)(void*, const mxfdmux_seek_record*)>(reinterpret_cast<void (*)()>(s->mxfdmux_fn.Seek));
    rc = seek(s->mxfdmux_handle, &rec);
  } else {
    r->end_flag = 1;
    return 1;
  }
  if (rc == 1) {
    r->end_flag = 1;
    return 1;
  }
  if (rc == 2) {
    r->stop_flag = 1;
    return 2;
  }
  es_refill(r);
  return 0;
}

void es_move_to_access_unit(mpegInInfo* info, es_bit_reader* r, int64_t offset, int64_t packet) {
  const bool multiplexed = info->system_stream_type != 0 && packet >= 0;
  seek_stream(info, r, multiplexed ? packet : offset, 0);
  // An MP4 access unit starts its sample: the samples before it are passed by number.
  const bool by_sample = r->demux == ES_DEMUX_MP4 && packet >= 0;
  while (!r->end_flag && !r->stop_flag && (by_sample ? r->packet_line[0] < packet : es_offset(r) < offset)) {
    // A time stamp belongs to the first picture starting in its packet: one passed here.
    const uint32_t w = r->bit_window;
    const bool picture = info->is_h264 ? ((w & 0xFFFFFF1Fu) == 0x101u || (w & 0xFFFFFF1Fu) == 0x105u) : w == 0x100u;
    if (picture) {
      for (int64_t& pts : r->pts_line) pts = -1;
    }
    skip_bits(r, 8);
  }
}
