// Stream mode: the first byte picks the container (or detection), the second the chunk size;
// the rest is written into a fifo and announced piece by piece.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t type = int32_t(data[0] % 6) - 1;
  const uint32_t chunk = 1 + data[1] * 7u;
  data += 2;
  size -= 2;
  mpgdmux_settings s{};
  mpgdmux* d = mpegDemuxNew(dmx_fuzz::lookup, nullptr, &s);
  fifo_bufstream* fifo = open_bufstream_fifo(1 << 20, 65537);
  mpgdmux_sm_init_settings init{};
  init.system_stream_type = type;
  init.input = &fifo->read_end;
  dmx_fuzz::CountingOutput a, b, c;
  if (mpegDemuxStreamModeInit(d, &init) == 0) {
    mpgdmux_sm_stream_settings s1{0x100, 0xE0, 0, &a.bs}, s2{0x101, 0xC0, 0, &b.bs}, s3{0, 0xBD, 0x80, &c.bs};
    mpegDemuxStreamModeAddStream(d, &s1);
    mpegDemuxStreamModeAddStream(d, &s2);
    mpegDemuxStreamModeAddStream(d, &s3);
    for (size_t at = 0; at < size;) {
      uint32_t n = uint32_t(size - at < chunk ? size - at : chunk);
      if (fifo->write_end.copy_bytes(&fifo->write_end, const_cast<uint8_t*>(data + at), n) != n) break;
      demux_packet_info rec{};
      rec.length = n;
      if (fifo->write_end.auxinfo(&fifo->write_end, 0, MPGDMUX_AUX_PACKET, &rec, sizeof rec) != 0) break;
      at += n;
    }
    mpegDemuxStreamModeDone(d, 0);
  }
  mpegDemuxFree(d);
  close_bufstream_fifo(fifo);
  return 0;
}
