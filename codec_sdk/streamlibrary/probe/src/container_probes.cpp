#include "spl/container_probes.h"

#include <cstring>

#include "spl/probe_scan.h"
#include "spl/ps_parsers.h"

namespace {

using PSScan = SPL::Scan<SPL_PS::PSProgramStreamParser>;

// Packets chained by their sizes after the first one that parses (at `p`): `size` gives a
// packet's total size (0 when its length is unknown), `parses` parses one at a position.
// True once more than `wanted` followed; a size-0 packet runs to the next packet that parses.
template <class Size, class Parses>
bool Chain(PSScan& scan, const uint8_t* p, uint32_t n, int wanted, Size size, Parses parses) {
  int count = 0;
  for (;;) {
    const bool bounded = n != 0;
    scan.Skip(bounded ? n : 4);
    const uint8_t* q = scan.Next();
    if (!q) return false;
    if (bounded) {
      if (uint32_t(q - p) != n || !parses(q, scan.From(q))) return false;
    } else if (!parses(q, scan.From(q))) {
      p = q;
      continue;
    }
    if (++count > wanted) return true;
    p = q;
    n = size();
  }
}

}  // namespace

namespace SPL_PVA {

bool PVAStreamDescriptor::Detect(const uint8_t* data, uint32_t size) {
  header.Reset();
  if (!data || size == 0) return false;
  SPL::Scan<PVAParser> scan(data, size);
  const uint8_t* p = scan.Find([&](const uint8_t* x, uint32_t n) { return header.Parse(x, n); });
  if (!p) return false;
  scan.Skip(header.packetSize);
  const uint8_t* q = scan.Next();
  int count = 0;
  while (q) {
    if (uint32_t(q - p) != header.packetSize) return false;
    PVAHdr next;
    if (!next.Parse(q, scan.From(q))) return false;
    if (++count > 5 || scan.From(q) < 2ull * next.packetSize) {
      header = next;
      SetDetectedFlag();
      return true;
    }
    header = next;
    p = q;
    scan.Skip(next.packetSize);
    q = scan.Next();
  }
  return false;
}

}  // namespace SPL_PVA

namespace SPL_SS {

bool SSSystemStreamDescriptor::DetectPacks(const uint8_t* data, uint32_t size) {
  if (!data) return false;
  PSScan scan(data, size, 1u, 34u);
  SSHdrPack pack;
  int count = 0;
  while (scan.Find([&](const uint8_t* x, uint32_t n) { return pack.Parse(x, n); })) {
    if (++count > 5) {
      SetDetectedFlag();
      return true;
    }
  }
  return false;
}

bool SSSystemStreamDescriptor::DetectPackets(const uint8_t* data, uint32_t size) {
  if (!data) return false;
  PSScan scan(data, size, 1u, 34u);
  SSHdrPacket packet;
  auto parses = [&](const uint8_t* x, uint32_t n) { return packet.Parse(x, n); };
  const uint8_t* p = scan.Find(parses);
  if (!p) return false;
  if (!Chain(scan, p, packet.GetPacketSize(), 3, [&] { return packet.GetPacketSize(); }, parses)) return false;
  SetDetectedFlag();
  return true;
}

}  // namespace SPL_SS

namespace SPL_PS {

bool DetectPES::DetectProgramStream(const uint8_t* data, uint32_t size) {
  if (!data) return false;
  PSScan scan(data, size, 1u, 34u);
  PSPackHeader pack;
  PSPesPacket pes;
  bool packSeen = false, pesSeen = false;
  for (const uint8_t* p = scan.Next(); p; p = scan.Next()) {
    const uint32_t n = scan.From(p);
    if (pack.Parse(p, n)) {
      if (pesSeen) return true;
      packSeen = true;
      continue;
    }
    if (!pes.Parse(p, n, 1)) continue;
    const uint32_t total = pes.GetPacketSize();
    if (total == 0) {
      pesSeen = true;
      continue;
    }
    if (uint64_t(total) + 32 < n) {
      scan.Skip(total);
      const uint8_t* q = scan.Next();
      if (!q) return false;
      const uint32_t m = scan.From(q);
      if (pack.Parse(q, m)) return true;
      if (pes.Parse(q, m, 1)) {
        pesSeen = true;
        if (packSeen) return true;
      }
    }
  }
  return false;
}

bool DetectPES::DetectPESStream(const uint8_t* data, uint32_t size) {
  if (!data) return false;
  PSScan scan(data, size, 1u, 34u);
  PSPesPacket pes;
  auto parses = [&](const uint8_t* x, uint32_t n) { return pes.Parse(x, n, 1); };
  const uint8_t* p = scan.Find(parses);
  if (!p || pes.streamId == 0xBE) return false;
  return Chain(scan, p, pes.GetPacketSize(), 3, [&] { return pes.GetPacketSize(); }, parses);
}

}  // namespace SPL_PS

namespace SPL_TS {

bool TSStreamDescriptor::Detect(const uint8_t* data, uint32_t size) {
  if (!data) return false;
  int64_t previous = -1;
  int count = 0;
  // A sync counts while a whole packet of the largest size remains from it.
  for (uint32_t at = 0; uint64_t(at) + 204 <= size;) {
    if (data[at] != TSPacketHdr::kSyncByte) {
      // The next sync byte at which a whole packet of the largest size remains.
      const auto* hit = static_cast<const uint8_t*>(std::memchr(data + at, TSPacketHdr::kSyncByte, size - 204 - at + 1));
      if (!hit) break;
      at = uint32_t(hit - data);
    }
    const uint32_t p = at;
    if (!header.Parse(data + p, size - p)) {
      count = 0;
      ++at;
      continue;
    }
    // The next search starts where a 188-byte packet would end.
    at = p + 188;
    if (previous >= 0) {
      const int64_t d = int64_t(p) - previous;
      if (d != 188 && d != 192 && d != 204) {
        previous = p;
        count = 0;
        continue;
      }
      header.packetSize = uint8_t(d);
    }
    previous = p;
    if (++count > 5) {
      SetDetectedFlag();
      return true;
    }
  }
  return false;
}

}  // namespace SPL_TS
