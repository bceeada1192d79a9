// Fuzz target of stream mode: arbitrary sequences of producer writes and messages on a pushed
// video, audio and other input. The first byte picks the mux type (MPEG-2 program, MPEG-1
// system, SVCD, DVD, DVD-VR, VCD, or a transport type named by the next byte), the inputs and
// the end (Done with or without abort); then
// each step takes an opcode byte: the low two bits name the input, the rest the action: write
// the next n bytes into its fifo, or send one of the producers' messages with a record made of
// the next bytes. Everything runs on this thread, with the loop on the handlers' calls.
#include <cstdint>
#include <cstring>

#include "mpgmux.h"
#include "win32/sync.h"

namespace {

int quiet(const char*, ...) { return 0; }
void* quiet_lookup(const char* name) {
  if (!std::strcmp(name, "err_printf") || !std::strcmp(name, "wrn_printf") || !std::strcmp(name, "inf_printf"))
    return reinterpret_cast<void*>(&quiet);
  return nullptr;
}

// Handle slots of the platform are kept for a while before reuse; cycling that many handles
// once keeps every run's allocations balanced, which spares libFuzzer a leak scan per input.
void warm_handle_slots() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int k = 0; k < 5000; ++k) CloseHandle(CreateSemaphore(1, 1));
}

// The identifiers the handlers know, with the record size each is sent with.
struct message_kind {
  uint32_t id, size;
};
const message_kind kMessages[] = {
    {0x100, 24},    {0x1B3, 24},      {0x1B8, 148}, {0xF0001, 32},   {0xF0002, 16}, {0xFFF00000, 48},
    {0xF0080, 0},   {0x1B7, 0},       {0xE0004, 0}, {0xF000002, 48}, {0xF0040, 0},  {0xE0040, 0},
    {0xD0000, 0},   {0xF0004, 16},    {0xE0001, 8}, {0x12345, 4},
};

struct reader {
  const uint8_t* p;
  size_t left;
  uint8_t byte() {
    if (!left) return 0;
    --left;
    return *p++;
  }
  void take(uint8_t* to, size_t n) {
    for (size_t k = 0; k < n; ++k) to[k] = byte();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  warm_handle_slots();
  if (size < 2 || size > 1 << 16) return 0;
  reader in{data, size};
  const uint8_t pick = in.byte();
  static const int32_t kPresets[8] = {2, 0, 0x1001, 0x1010, 0x1012, 0x1000, -1, 0x1011};
  // Transport: generic, DVB, MicroMV, DVHS, ATSC, ATSC-HI, HDV HD1, HDV HD2, CableLabs, AVCHD.
  static const int32_t kTransport[10] = {0x10000, 0x1020, 0x1021, 0x1022, 0x1023, 0x1024, 0x1030, 0x1031, 0x1025, 0x2800};
  int32_t code = kPresets[pick & 7];
  const bool transport = code < 0;
  if (transport) code = kTransport[in.byte() % 10];
  mpeg_m_settings s;
  mpegOutMuxDefaults(&s, code);
  mpeg_mux* mux = mpegOutMuxNew(quiet_lookup, &s);
  if (!mux) return 0;
  static bufstream* out = [] {
    bufstream* bs = open_bufstream_null(nullptr);
    bs->copy_bytes = [](bufstream*, uint8_t*, uint32_t n) -> uint32_t { return n; };
    bs->free = [](bufstream*) {};
    return bs;
  }();
  mux_output_options options{};
  options.MuxExtFeatureFlags = (pick & 0x40) ? MUX_EXT_KEEP_TIMESTAMPS : 0;
  mpegOutMuxInitStream(mux, &options, out);
  // Bit 3: no audio input; bit 4: an other input; bit 5: a small video record fifo.
  fifo_bufstream* fifos[3] = {};
  const uint32_t kinds[3] = {MPGMUX_STREAM_VIDEO, MPGMUX_STREAM_AUDIO, MPGMUX_STREAM_OTHER};
  for (int k = 0; k < 3; ++k) {
    if ((k == 1 && (pick & 0x08)) || (k == 2 && !(pick & 0x10))) continue;
    fifos[k] = open_bufstream_fifo(1 << 16, 8193);
    stream_settings set{};
    set.flags = kinds[k];
    if (k == 0 && (pick & 0x20)) set.fifo_size = 54 * 52;
    if (mpegOutMuxAddStream(mux, &set, &fifos[k]->read_end)) {
      close_bufstream_fifo(fifos[k]);
      fifos[k] = nullptr;
    }
  }
  uint8_t record[160];
  for (int steps = 0; in.left && steps < 4096; ++steps) {
    const uint8_t op = in.byte();
    fifo_bufstream* f = fifos[(op & 3) % 3];
    if (!f) f = fifos[0];
    if (!f) break;
    bufstream* we = &f->write_end;
    const uint32_t action = op >> 2;
    if (action < 16) {
      // Bytes: 1 to 4096 of the input.
      uint32_t n = 1 + ((action << 8) | in.byte()) % 4096;
      uint8_t chunk[4096];
      n = static_cast<uint32_t>(n < in.left ? n : in.left);
      in.take(chunk, n);
      we->copy_bytes(we, chunk, n);
    } else {
      const message_kind& m = kMessages[(action - 16) % (sizeof kMessages / sizeof kMessages[0])];
      std::memset(record, 0, sizeof record);
      // Records are short: the rest stays 0, so lengths and times stay small.
      const uint32_t given = in.byte() % (m.size + 1);
      in.take(record, given);
      // Times stay within about ten seconds: a producer's far times are refused beyond a minute
      // from the unit before (a unit test covers that), but even within it every unit could
      // have the loop pad for most of a minute, which would only slow the search.
      // Transport types step one 188-byte packet at a time: their times stay within about a
      // second, so an input costs as many steps as a program stream's.
      auto clamp_time = [&](size_t at) {
        uint64_t t;
        std::memcpy(&t, record + at, 8);
        t &= (uint64_t{1} << (transport ? 25 : 28)) - 1;
        std::memcpy(record + at, &t, 8);
      };
      // Announced bit rates stay below about 20 Mbit/s: the mux rate follows them, and a rate of
      // gigabits would only have each input write hundreds of thousands of packets.
      auto clamp_rate = [&](size_t at) {
        uint32_t r;
        std::memcpy(&r, record + at, 4);
        r &= (1u << 24) - 1;
        std::memcpy(record + at, &r, 4);
      };
      if (m.id == 0x1B3) clamp_rate(12);
      if (m.id == 0xFFF00000) clamp_rate(12);
      if (m.id == 0xF0001) clamp_time(16), clamp_time(24);
      if (m.id == 0xF0002 || m.id == 0xF0004) clamp_time(8);
      uint32_t offset = 0;
      if (m.id == 0xE0040 || m.id == 0xD0000) offset = in.byte();
      we->auxinfo(we, offset, m.id, m.size ? record : nullptr, m.size);
    }
  }
  mpegOutMux(mux);
  mpegOutMuxDone(mux, (pick & 0x80) ? 1 : 0);
  mpegOutMuxFree(mux);
  for (fifo_bufstream* f : fifos) close_bufstream_fifo(f);
  return 0;
}
