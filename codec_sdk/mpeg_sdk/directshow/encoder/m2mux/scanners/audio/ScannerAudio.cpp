#include "ScannerAudio.h"

#include <algorithm>
#include <limits>

namespace m2mux {

namespace {

int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max())); }

}  // namespace

template <class Stream, class Parser, class Header>
uint8_t* CFrameScanner<Stream, Parser, Header>::Scan(uint8_t** scanPos, uint32_t bytes) {
  const bool ending = owner.EndOfStream() || owner.Flushing();
  // The rest of a frame accepted in an earlier pass is not scanned for headers.
  if (skipBytes) {
    const uint32_t n = uint32_t(std::min<uint64_t>(skipBytes, bytes));
    *scanPos += n;
    bytes -= n;
    skipBytes -= n;
    if (skipBytes && !ending) return *scanPos;
  }
  parser.SetData(*scanPos, bytes);
  parser.SetEndOfData(ending);
  CPacketQueue& out = owner.PacketQueue();
  uint8_t* acceptedEnd = nullptr;
  while (out.FreeSlots() > 0) {
    const uint8_t* sync = parser.FindNext();
    if (!sync) break;
    scanOffset = int32_t(sync - *scanPos);
    if (!consumer.ParseAtSync(scanOffset, sync, parser.GetSizeAtSync())) continue;
    const Header& h = consumer.GetHeader();
    haveHeader = true;
    uint8_t* at = const_cast<uint8_t*>(sync);
    if (!Accept(at, h)) continue;
    const uint32_t length = h.GetFrameLength();
    parser.Skip(length);
    acceptedEnd = at + length;
  }
  uint8_t* blockEnd = *scanPos + bytes;
  if (acceptedEnd) {
    if (acceptedEnd > blockEnd) {
      skipBytes = uint64_t(acceptedEnd - blockEnd);
      acceptedEnd = blockEnd;
    }
    *scanPos = acceptedEnd;
  } else {
    // Bytes scanned without a sync point are not scanned again.
    *scanPos += parser.GetOffset();
    if (ending && !flushed) {
      EndOfStreamFlush();
      *scanPos = owner.HeldEnd();
      skipBytes = 0;
    }
  }
  return *scanPos;
}

int CScannerAES::Accept(uint8_t* at, const SPL_AES::AESHdr& h) {
  if (int32_t(h.frameLength) <= 0) return 0;
  if (!infoReported) {
    infoReported = 1;
    owner.SetAnnouncedBitrate(h.bitRate > 0 ? Clamp32(h.bitRate) : owner.AnnouncedBitrate());
    if (h.frameDuration > 0) owner.SetFrameDuration(h.frameDuration);
    owner.StreamInfoComplete(h.frameDuration);
  }
  EmitFrame(at);
  return 1;
}

int CScannerAAC::Accept(uint8_t* at, const SPL_AAC::AACHdr& h) {
  if (h.aac_frame_length == 0) return 0;
  if (!infoReported) {
    infoReported = 1;
    owner.SetFrameDuration(h.frameDuration);
    owner.StreamInfoComplete(owner.FrameDuration());
  }
  EmitFrame(at);
  return 1;
}

int CScannerAC3::Accept(uint8_t* at, const SPL_AC3::AC3Hdr& h) {
  if (h.frameSize == 0) return 0;
  if (!infoReported) {
    infoReported = 1;
    owner.SetAnnouncedBitrate(h.bitRate != 0 ? Clamp32(h.bitRate) : owner.AnnouncedBitrate());
    // Program streams: the buffering time's worth of the announced rate (in floating point,
    // so 0.25 s of 448 kbit/s is 14,000 bytes and not an integer quotient of 0).
    if (owner.OutputKind() == 1)
      owner.SetEBSize(Clamp32(int64_t(double(owner.BufferingTicks()) / 27000000.0 * owner.AnnouncedBitrate() / 8.0)));
    owner.StreamInfoComplete(h.frameDuration);
  }
  EmitFrame(at);
  return 1;
}

template class CFrameScanner<SPL_AES::AESStream, SPL_AES::AESParser, SPL_AES::AESHdr>;
template class CFrameScanner<SPL_AAC::AACStream, SPL_AAC::AACParser, SPL_AAC::AACHdr>;
template class CFrameScanner<SPL_AC3::AC3Stream, SPL_AC3::AC3Parser, SPL_AC3::AC3Hdr>;

}  // namespace m2mux
