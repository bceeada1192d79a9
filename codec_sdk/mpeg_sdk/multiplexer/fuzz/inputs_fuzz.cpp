// Fuzz target of the multiplexer's inputs: arbitrary bytes as a video, audio or other input
// (AddFileBS over two memory streams, or AddFile over a record file), with every access-unit
// record read until the scanner ends the input, and the whole file-mode loop with its side
// messages for the program stream types and every transport type. The
// first byte picks the input kind, the mux type and the side records, the second the flags; the
// rest is the stream.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mpgmux.h"
#include "mux_object.h"
#include "win32/sync.h"

namespace {

// A read stream over a memory block: request peeks, confirm and copy_bytes consume, and the
// byte-swap request of the header analysis is honoured as the file reader does.
struct memory_stream {
  bufstream bs;
  const uint8_t* data;
  uint32_t size, position;
  int swap;
  uint8_t swapped[65536];
};

memory_stream* of(bufstream* bs) { return reinterpret_cast<memory_stream*>(bs); }

uint8_t* ms_request(bufstream* bs, uint32_t n) {
  memory_stream* m = of(bs);
  if (n > m->size - m->position || n > sizeof(m->swapped)) return nullptr;
  if (!m->swap) return const_cast<uint8_t*>(m->data + m->position);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t at = (m->position + k) ^ 1u;
    m->swapped[k] = at < m->size ? m->data[at] : 0;
  }
  return m->swapped;
}
uint32_t ms_confirm(bufstream* bs, uint32_t n) {
  memory_stream* m = of(bs);
  n = n < m->size - m->position ? n : m->size - m->position;
  m->position += n;
  return n;
}
uint32_t ms_copy(bufstream* bs, uint8_t* dst, uint32_t n) {
  memory_stream* m = of(bs);
  n = n < m->size - m->position ? n : m->size - m->position;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t at = m->swap ? (m->position + k) ^ 1u : m->position + k;
    dst[k] = at < m->size ? m->data[at] : 0;
  }
  m->position += n;
  return n;
}
uint32_t ms_available(bufstream* bs) { return of(bs)->size - of(bs)->position; }
uint32_t ms_chunk(bufstream*) { return 4096; }
int32_t ms_aux(bufstream* bs, uint32_t, uint32_t id, void*, uint32_t) {
  if (id == BS_AUX_BYTE_SWAP) of(bs)->swap = 1;
  return 0;
}

void open_memory(memory_stream* m, const uint8_t* data, uint32_t size) {
  std::memset(&m->bs, 0, sizeof(m->bs));
  m->bs.bytes_available = ms_available;
  m->bs.request = ms_request;
  m->bs.confirm = ms_confirm;
  m->bs.copy_bytes = ms_copy;
  m->bs.chunk_size = ms_chunk;
  m->bs.auxinfo = ms_aux;
  m->data = data;
  m->size = size;
  m->position = 0;
  m->swap = 0;
}

int quiet(const char*, ...) { return 0; }
void* quiet_lookup(const char* name) {
  if (!std::strcmp(name, "err_printf") || !std::strcmp(name, "wrn_printf") || !std::strcmp(name, "inf_printf"))
    return reinterpret_cast<void*>(&quiet);
  return nullptr;
}

// A small MPEG-2 sequence for the video input that other inputs need first.
const uint8_t kVideo[] = {0x00, 0x00, 0x01, 0xB3, 0x0B, 0x00, 0x90, 0x13, 0x00, 0x9C, 0x40, 0x00,
                          0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8};

// Handle slots of the platform are kept for a while before reuse, so the first few thousand
// objects each leave one behind; cycling that many handles once keeps every run's allocations
// balanced, which spares libFuzzer a leak scan per input.
void warm_handle_slots() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int k = 0; k < 5000; ++k) CloseHandle(CreateSemaphore(1, 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  warm_handle_slots();
  if (size < 3 || size > 1 << 20) return 0;
  const uint8_t pick = data[0], flags = data[1];
  const uint8_t* body = data + 2;
  const uint32_t body_size = static_cast<uint32_t>(size - 2);
  // Bit 4 turns MPEG-2 program into SVCD, DVD into DVD-VR and MPEG-1 system into VCD.
  static const int32_t kPresets[2][4] = {{2, 5, 0x1010, 0}, {0x1001, 5, 0x1012, 0x1000}};
  // Transport: bit 4 and bit 6 of the first byte and bits 4 and 7 of the flags pick the type.
  static const int32_t kTransport[16] = {0x10000, 0x1020, 0x1021, 0x1022, 0x1023, 0x1024, 0x1030, 0x1031,
                                         0x1025,  0x2800, 0x10000, 0x1020, 0x1023, 0x1031, 0x1025, 0x2800};
  const bool transport = ((pick >> 2) & 3) == 1;
  mpeg_m_settings s;
  if (transport) {
    mpegOutMuxDefaults(&s, kTransport[((pick >> 4) & 1) | ((pick >> 5) & 2) | ((flags >> 2) & 4) | ((flags >> 4) & 8)]);
    // A small rate of its own (200 KB/s, the inputs are a few KB): a stream that claims a huge
    // bit rate, or a preset's broadcast rate, would have every second of start delay cost
    // thousands of packets or a million.
    s.userMuxRateBPS = 0;
    s.userMuxRate = 4000;
    // Flags bit 5 (with the bit rate): PCRs on pictures, AU information and extra padding.
    if (flags & 0x20) {
      s.MuxFeatureFlags |= (flags & 1) ? 0x10 : 0x0C;
      s.extraPadding = 3;
    }
  } else {
    mpegOutMuxDefaults(&s, kPresets[(pick >> 4) & 1][(pick >> 2) & 3]);
    s.muxSVCDScanOffsets = (flags & 0x80) ? 1 : 0;
    s.alignSequenceHeaders = s.alignSequenceHeaders || s.muxSVCDScanOffsets;
    // Bit 4: three packets a pack and file parts as small as the plan allows.
    if (flags & 0x10) {
      s.packetsPerPack = 3;
      s.maxFileSize = 1;
    }
  }
  mpeg_mux* mux = mpegOutMuxNew(quiet_lookup, &s);
  if (!mux) return 0;
  // An output that takes every byte, so file mode runs to its end.
  static bufstream* out_sink = [] {
    bufstream* bs = open_bufstream_null(nullptr);
    bs->copy_bytes = [](bufstream*, uint8_t*, uint32_t n) -> uint32_t { return n; };
    bs->free = [](bufstream*) {};
    return bs;
  }();
  bufstream* out = out_sink;
  // Bit 5 of the first byte asks for the picture and audio side records.
  mux_output_options options{};
  options.MuxExtFeatureFlags = ((pick & 0x20) ? MUX_EXT_INFO_MESSAGES : 0) | MUX_EXT_DVD_VR_NAV | MUX_EXT_DVD_NAV_OPTION;
  mpegOutMuxInitFileBS(mux, &options, out);

  static memory_stream data_stream, scan_stream, video_data, video_scan;
  stream_settings set{};
  const int kind = pick & 3;
  if (kind == 2 || kind == 3) {
    open_memory(&video_data, kVideo, sizeof(kVideo));
    open_memory(&video_scan, kVideo, sizeof(kVideo));
    set.flags = MPGMUX_STREAM_VIDEO;
    mpegOutMuxAddFileBS(mux, &set, &video_data.bs, &video_scan.bs, 1000000);
  }
  set = stream_settings{};
  set.flags = kind == 0 ? MPGMUX_STREAM_VIDEO : kind == 1 ? MPGMUX_STREAM_AUDIO : MPGMUX_STREAM_OTHER;
  set.flags |= flags & 0x0F;
  set.stream_id = (flags & 0x40) ? 0xBD : 0;
  set.sub_stream_id = static_cast<uint8_t>(flags & 0x40 ? 0x80 + (flags & 7) : 0);
  int32_t rc;
  if (kind == 3) {
    // A record file read through the record-file reader.
    static std::string path = [] {
      std::atexit([] { std::remove(("/tmp/mpgmux_fuzz_" + std::to_string(getpid()) + ".rec").c_str()); });
      return "/tmp/mpgmux_fuzz_" + std::to_string(getpid()) + ".rec";
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
      mpegOutMuxFree(mux);
      out->free(out);
      return 0;
    }
    std::fwrite(body, 1, body_size, f);
    std::fclose(f);
    set.flags |= MPGMUX_OTHER_RECORD_FILE;
    rc = mpegOutMuxAddFile(mux, &set, path.c_str(), 0);
  } else {
    open_memory(&data_stream, body, body_size);
    open_memory(&scan_stream, body, body_size);
    rc = mpegOutMuxAddFileBS(mux, &set, &data_stream.bs, &scan_stream.bs, (flags & 0x20) ? 0 : 800000);
  }
  if (rc == 0) {
    // File mode: the whole pack (or packet) loop and the finish over what the scanners made of
    // the bytes.
    mpegOutMux(mux);
    mpegOutMuxDone(mux, 0);
  }
  mpegOutMuxDone(mux, 1);
  mpegOutMuxFree(mux);
  out->free(out);
  return 0;
}
