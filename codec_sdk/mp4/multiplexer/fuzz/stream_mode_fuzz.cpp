// Stream mode over any message sequence: the first byte chooses the settings, the second the
// number of pushed inputs (1 or 2) and whether an output is attached; then each command byte
// sends one message through an input's stream (written bytes with their count, video
// information, timed samples, registrations, settings, reset, drop, output layers, the head,
// unknown ids) with its record taken from the following bytes. Done and Free end every run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../tests/memory_streams.h"
#include "mp4mux.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t Byte() { return pos < size ? data[pos++] : 0; }
  uint32_t Word() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t(Byte()) << (8 * k);
    return v;
  }
  // Up to n of the next bytes (fewer at the end).
  std::vector<uint8_t> Bytes(size_t n) {
    n = std::min(n, size - pos);
    std::vector<uint8_t> b(data + pos, data + pos + n);
    pos += n;
    return b;
  }
  bool Done() const { return pos >= size; }
};

uint32_t FourCC(const char* t) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Reader in{data, size};
  const uint8_t control = in.Byte();
  const uint8_t shape = in.Byte();
  const mp4_m_settings s = mp4mux_test::FuzzSettings(control);
  mp4mux_instance* m = mp4MuxNew(nullptr, &s);
  if (!m) return 0;
  mp4mux_test::MemoryOutput out;
  if (shape & 2) mp4MuxInitStream(m, 0, &out.bs);
  const int count = (shape & 1) + 1;
  std::vector<fifo_bufstream*> fifos;
  for (int k = 0; k < count; ++k) {
    fifos.push_back(open_bufstream_fifo(1 << 20, 65537));
    if (fifos.back()) mp4MuxAddStream(m, 0, &fifos.back()->read_end);
  }
  static const char* const kHandlers[] = {"vide", "soun", "odsm", "xxxx"};
  static const char* const kCodecs[] = {"avc ", "h264", "mp4 ", "h263", "aac ", "mp3 ", "amr ", "jp2c"};
  for (int steps = 0; !in.Done() && steps < 256; ++steps) {
    const uint8_t cmd = in.Byte();
    fifo_bufstream* f = fifos[cmd >> 7 & (count - 1)];
    if (!f) break;
    bufstream* we = &f->write_end;
    switch (cmd % 11) {
      case 0: {  // bytes and their count (exact, or as the next word says)
        const std::vector<uint8_t> b = in.Bytes(size_t(in.Byte()) * 64 + in.Byte());
        uint32_t n = b.empty() ? 0 : we->copy_bytes(we, const_cast<uint8_t*>(b.data()), uint32_t(b.size()));
        if (cmd & 0x40) n = in.Word() & 0x3FFFF;
        we->auxinfo(we, 0, (cmd & 0x20) ? MP4MUX_AUX_AUDIO_BYTES : MP4MUX_AUX_VIDEO_BYTES, &n, 4);
        break;
      }
      case 1: {
        uint32_t words[6];
        for (uint32_t& w : words) w = in.Word();
        we->auxinfo(we, 0, MP4MUX_AUX_VIDEO_INFO, (cmd & 0x20) ? nullptr : words, sizeof words);
        break;
      }
      case 2: {
        std::vector<uint8_t> b = in.Bytes(size_t(in.Byte()) * 16 + in.Byte());
        int64_t times[2] = {int64_t(in.Word()) * 100, 0};
        times[1] = times[0] + int64_t(in.Word() & 0xFFFFFF);
        mux_sample sample{b.empty() ? nullptr : b.data(), uint32_t(b.size()), times, uint32_t(cmd & 0x20 ? 1 : 0)};
        we->auxinfo(we, 0, MP4MUX_AUX_ADD_SAMPLE, (cmd & 0x40) ? nullptr : &sample, sizeof sample);
        break;
      }
      case 3: {
        mux_stream_info info{};
        const uint8_t pick = in.Byte();
        info.handler_type = FourCC(kHandlers[pick & 3]);
        info.codec = FourCC(kCodecs[(pick >> 2) & 7]);
        info.codec_word = in.Byte() & 3;
        info.rate = double(in.Word() & 0xFFFFF) / 16.0;
        info.unit_duration = double(in.Word()) / 1e6;
        info.width = in.Byte() * 16u;
        info.height = in.Byte() * 16u;
        const std::vector<uint8_t> config = in.Bytes(in.Byte());
        info.config = config.empty() ? nullptr : config.data();
        info.config_size = uint32_t(config.size());
        we->auxinfo(we, 0, MP4MUX_AUX_ADD_STREAM, (cmd & 0x40) ? nullptr : &info, sizeof info);
        break;
      }
      case 4: {
        mp4_m_settings next;
        mp4MuxDefaults(&next, (cmd & 0x20) ? 1 : 0);
        next.format_type = in.Byte() % 4;
        next.stream_compatibility = in.Byte() % 6;
        next.interleave_length = in.Byte();
        we->auxinfo(we, 0, MP4MUX_AUX_SET_SETTINGS, (cmd & 0x40) ? nullptr : &next, sizeof next);
        break;
      }
      case 5: we->auxinfo(we, 0, MP4MUX_AUX_RESET, nullptr, 0); break;
      case 6: we->auxinfo(we, 0, MP4MUX_AUX_DROP_STREAM, nullptr, 0); break;
      case 7: {
        // Outputs that name no file: the layer is refused.
        bufstream* layer = nullptr;
        mp4mux_output_request request{(cmd & 0x20) ? nullptr : &out.bs, (cmd & 0x40) ? nullptr : &layer};
        we->auxinfo(we, 0, MP4MUX_AUX_SET_OUTPUT, &request, sizeof request);
        break;
      }
      case 8: we->auxinfo(we, 0, MP4MUX_AUX_WRITE_HEADER, nullptr, 0); break;
      case 9: we->auxinfo(we, 0, in.Word(), nullptr, 0); break;
      default: {  // bytes without a count
        const std::vector<uint8_t> b = in.Bytes(in.Byte());
        if (!b.empty()) we->copy_bytes(we, const_cast<uint8_t*>(b.data()), uint32_t(b.size()));
        break;
      }
    }
  }
  mp4MuxDone(m, control >> 7);
  mp4MuxFree(m);
  for (fifo_bufstream* f : fifos)
    if (f) close_bufstream_fifo(f);
  return 0;
}
