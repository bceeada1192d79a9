/*
 * Turns held audio bytes into one queue entry per frame or PCM chunk. The three frame formats
 * share one pass: the parser finds a sync point, the format's Accept checks the header and emits
 * the frame, and the scan position ends behind the last accepted frame. The first good frame also
 * reports the stream's values to the owner before it goes out. PCM has no sync points, so it is
 * cut by size and timed by counting samples from the latest upstream time.
 */
#include "ScannerAudio.h"

#include <algorithm>
#include <limits>

namespace m2mux {

template <class Stream, class Parser, class Header>
uint8_t* CFrameScanner<Stream, Parser, Header>::Scan(uint8_t** scanPos, uint32_t bytes) {
  const bool ending = owner.EndOfStream() || owner.Flushing();
  if (!PassOverRest(scanPos, bytes, ending)) return *scanPos;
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
    // A refused header skips nothing, so a bad length cannot move the search.
    if (!Accept(at, h)) continue;
    const uint32_t length = h.GetFrameLength();
    parser.Skip(length);
    acceptedEnd = at + length;
  }
  uint8_t* blockEnd = *scanPos + bytes;
  if (acceptedEnd) {
    if (acceptedEnd > blockEnd) {
      // A frame may end beyond the block: 600 bytes at offset 700 of a 1,000-byte block leave 300
      // in skipBytes, and the position stops at the block's end.
      skipBytes = uint64_t(acceptedEnd - blockEnd);
      acceptedEnd = blockEnd;
    }
    *scanPos = acceptedEnd;
  } else {
    // Bytes scanned without a sync point are not scanned again.
    *scanPos += parser.GetOffset();
    // The rest is flushed only by an ending pass that accepted no frame.
    if (ending && !flushed) {
      EndOfStreamFlush();
      *scanPos = owner.HeldEnd();
      skipBytes = 0;
    }
  }
  return *scanPos;
}

int CScannerAES::Accept(uint8_t* at, const SPL_AES::AESHdr& h) {
  // The signed cast refuses zero as well as lengths above 2,147,483,647.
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
    // A zero rate keeps the announced one. This must come before the buffer size, which reads the
    // rate back.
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

int CScannerLPCM::Chunk(uint8_t* at, int32_t size, bool withDts) {
  if (!infoReported) {
    infoReported = 1;
    owner.StreamInfoComplete(owner.FrameDuration());
  }
  // Every sample that begins at or before the chunk is taken; the latest time wins.
  CPacketQueue& times = owner.TimingQueue();
  while (const PacketEntry* head = times.Head()) {
    if (head->data > at) break;
    if (head->hasPTS) {
      baseTime = head->pts;
      basePos = head->data;
    }
    times.PopHead();
  }
  // Two channels of 16 bits make 4 bytes a frame, so a 1,920-byte step at 48,000 Hz is 480 frames,
  // or 100,000 units of 100 ns.
  const int64_t frameBytes = int64_t(owner.WaveChannels()) * owner.WaveBitsPerSample() / 8;
  const int64_t rate = owner.WaveSamplingRate();
  const int64_t frames = basePos && frameBytes > 0 ? int64_t(at - basePos) / frameBytes : 0;
  const int64_t pts = baseTime + (rate > 0 ? frames * 10000000 / rate : 0) + timeOffset;
  PacketEntry e{};
  e.data = at;
  e.kind = 5;
  e.size = size;
  e.hasPTS = 1;
  e.hasTime = withDts ? 1 : 0;
  e.pts = e.dts = pts;
  // The base is kept without the offset, else each chunk would add it once more.
  baseTime = pts - timeOffset;
  basePos = at;
  lastPts = lastDts = pts;
  return HandOn(e);
}

uint8_t* CScannerLPCM::Scan(uint8_t** scanPos, uint32_t) {
  if (firstUnit) {
    SetUp();
    basePos = unitStart;
  }
  const int32_t chunk = owner.LpcmChunk();
  uint8_t* end = owner.HeldEnd();
  if (chunk > 0) {
    // A chunk that exactly fills the held bytes waits for more data or for the end of the stream,
    // where it goes out as the rest.
    while (end - *scanPos > chunk && owner.PacketQueue().FreeSlots() > 0) {
      // A non-zero result stops the loop with the position still at this chunk.
      if (Chunk(*scanPos, chunk, true)) break;
      *scanPos += chunk;
    }
  }
  // The last partial chunk goes out at the end of the stream, not at a mere flush.
  const int64_t rest = end - *scanPos;
  if (owner.EndOfStream() && !owner.Flushing() && !flushed && (chunk <= 0 || rest <= chunk) &&
      owner.PacketQueue().FreeSlots() > 0) {
    if (rest > 0) Chunk(*scanPos, int32_t(rest), false);
    *scanPos = end;
    unitStart = end;
    DropTimes();
    flushed = 1;
  }
  return *scanPos;
}

// Scan is defined here and not in the header, so other units can link only against these three
// instantiations.
template class CFrameScanner<SPL_AES::AESStream, SPL_AES::AESParser, SPL_AES::AESHdr>;
template class CFrameScanner<SPL_AAC::AACStream, SPL_AAC::AACParser, SPL_AAC::AACHdr>;
template class CFrameScanner<SPL_AC3::AC3Stream, SPL_AC3::AC3Parser, SPL_AC3::AC3Hdr>;

}  // namespace m2mux
