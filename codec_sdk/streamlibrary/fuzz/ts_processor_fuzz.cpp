// Fuzz target over the transport stream processor: the first byte picks the packet size
// (188, 192 or 204), whether a valid PAT (program 1 on PID 0x1000) goes first, and the read
// size of the data-parser feed; the rest is the stream. Each input runs detection, settles
// the PID streams and runs again through them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "spl/ts_streams.h"
#include "spl_test/feed.h"

namespace {

// A PAT packet in the chosen layout: the time code before it, or the parity bytes after.
void PutPat(std::vector<uint8_t>& out, uint8_t packetSize) {
  if (packetSize == 192) out.insert(out.end(), 4, 0);
  uint8_t p[188] = {0x47, 0x40, 0x00, 0x10, 0x00};
  const uint8_t section[12] = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00};
  for (int i = 0; i < 12; ++i) p[5 + i] = section[i];
  const uint32_t crc = SPL_TS::TSTable::CRC32(section, 12);
  for (int i = 0; i < 4; ++i) p[17 + i] = uint8_t(crc >> (24 - 8 * i));
  for (int i = 21; i < 188; ++i) p[i] = 0xFF;
  out.insert(out.end(), p, p + 188);
  if (packetSize == 204) out.insert(out.end(), 16, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  const uint8_t pick = data[0];
  const uint8_t sizes[3] = {188, 192, 204};
  const uint8_t packetSize = sizes[(pick & 3) % 3];
  const uint32_t read = 64 + ((pick >> 3) % 16) * 211;
  std::vector<uint8_t> stream;
  if (pick & 4) PutPat(stream, packetSize);
  stream.insert(stream.end(), data + 1, data + size);
  SPL_TS::TSTransportStreamProcessor proc;
  SPL_TS::SetPacketSize(proc, packetSize);
  spl_test::FeedLikeDataParser(proc, stream.data(), stream.size(), 16 * 1024, read, 4 * 1024);
  auto& ts = proc.GetStream();
  ts.IsReady(false);
  ts.IsReady(true);
  ts.FinishDetection();
  proc.Reset();
  spl_test::FeedLikeDataParser(proc, stream.data(), stream.size(), 16 * 1024, read, 4 * 1024);
  return 0;
}
