/*
 * Turns each PES packet into one queue entry, always one packet late. Scan finds a sync, EmitPes
 * closes the previous packet there with the times in prevPacket, and only then does the new header
 * replace prevPacket. At the end of the stream Flush closes the last packet at the end of the held
 * data.
 */
#include "ScannerPES.h"

#include <algorithm>

namespace m2mux {

CScannerPES::CScannerPES(IScannerOwner& o) : SPL_PS::PSPESStream(SPL::StreamID(), nullptr), CScannerBase(o) {
  CScannerPES::Reset();
}

int CScannerPES::Reset() {
  prevPacket = SPL_PS::PSPesPacket();
  SPL_PS::PSPESStream::Reset();
  return CScannerBase::Reset();
}

int CScannerPES::EmitPes(uint8_t* end) {
  if (!end) return 1;
  // The first sync has no packet before it and only opens a unit. That unit starts at the held
  // data's start, so bytes in front of the first sync go out with the first packet.
  if (firstUnit) {
    timeOffset = 0;
    unitStart = owner.HeldStart();
    firstUnit = 0;
    return 0;
  }
  if (!infoReported) {
    infoReported = 1;
    owner.StreamInfoComplete(owner.FrameDuration());
  }
  int64_t pts = lastPts, dts = lastPts;
  // Private stream 2 and padding packets have no flag bytes (their byte 7 is payload).
  const bool flagged = prevPacket.streamId != 0xBE && prevPacket.streamId != 0xBF;
  // The top two flag bits choose the stamps: 0x80 gives 2, a PTS that also serves as dts, and 0xC0
  // gives 3, both. Otherwise pts and dts both repeat lastPts.
  switch (flagged ? prevPacket.flags2 >> 6 : 0) {
    case 2:
      pts = dts = FromClock(prevPacket.GetPTS());
      break;
    case 3:
      pts = FromClock(prevPacket.GetPTS());
      dts = FromClock(prevPacket.GetDTS());
      break;
    default:
      break;
  }
  lastPts = pts;
  TakeTime(unitStart);
  PacketEntry e{};
  e.data = unitStart;
  e.kind = 0;
  e.size = int32_t(end - unitStart);
  e.hasPTS = e.hasTime = 1;
  e.pts = pts;
  e.dts = dts;
  const int r = owner.PacketQueue().Push(e);
  unitStart = end;
  return r;
}

uint8_t* CScannerPES::Scan(uint8_t** scanPos, uint32_t bytes) {
  const bool ending = owner.EndOfStream() || owner.Flushing();
  if (!PassOverRest(scanPos, bytes, ending)) return *scanPos;
  parser.SetData(*scanPos, bytes);
  parser.SetEndOfData(ending);
  bool found = false;
  uint8_t* blockEnd = *scanPos + bytes;
  while (owner.PacketQueue().FreeSlots() > 0) {
    const uint8_t* sync = parser.FindNext();
    if (!sync) break;
    scanOffset = int32_t(sync - *scanPos);
    SPL::BaseEvent* ev = consumer.ParseAtSync(scanOffset, sync, parser.GetSizeAtSync());
    if (ev != &consumer.pesEvent) continue;
    found = true;
    uint8_t* at = const_cast<uint8_t*>(sync);
    EmitPes(at);
    prevPacket = consumer.pesPacket;
    // A packet of known length is passed over whole.
    const uint32_t length = prevPacket.GetPacketSize();
    if (length) {
      if (at + length > blockEnd) {
        // With 500 bytes left in the block and a length of 2000, the parser skips 500 and
        // skipBytes keeps 1500 for the next call.
        skipBytes = uint64_t(at + length - blockEnd);
        parser.Skip(uint32_t(blockEnd - at));
        break;
      }
      parser.Skip(length);
    }
  }
  *scanPos += parser.GetOffset();
  if (!found && ending && !flushed) Flush(scanPos, int32_t(owner.HeldEnd() - *scanPos));
  return *scanPos;
}

int CScannerPES::Flush(uint8_t** scanPos, int32_t bytes) {
  flushed = 1;
  uint8_t* end = owner.HeldEnd();
  if (unitStart && end > unitStart) EmitPes(end);
  DropTimes();
  *scanPos += std::max(bytes, 0);
  skipBytes = 0;
  return bytes > 0 ? 0 : 1;
}

}  // namespace m2mux
