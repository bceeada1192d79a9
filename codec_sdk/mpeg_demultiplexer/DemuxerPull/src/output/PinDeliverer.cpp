// The plain, audio and video deliverers' common work; the per-codec picture scans are in
// PinDelivererCodecs.cpp.
#include "PinDeliverer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "DemuxerPinOutput.h"
#include "Logging.h"
#include "spl/aac.h"
#include "spl/ac3.h"
#include "spl/aes.h"

namespace DMX {

namespace {
// Equal to the header's kNoTime. m_rtPending holds it whenever the next bytes to go out have no
// time of their own, and SendAllLocked tests for it before it touches a sample's times.
constexpr int64_t kNone = 0x7FFFFFFFFFFFFFFFLL;
// Zero bytes kept after the scratch data: a start-code test never reads past them.
constexpr LONG kScratchPad = 8;

// The first frame header of the chunk. A header is taken when the frame it describes is followed
// by another header, or runs to (or past) the chunk's end: a sync pattern inside the tail of a
// frame begun before the chunk parses as a header too, and taking it started the audio mid-frame.
template <class Parser, class Header>
LONG FindFrameWith(const BYTE* data, LONG length) {
  Parser parser;
  parser.SetEndOfData(true);
  parser.SetData(data, static_cast<uint32_t>(length));
  const BYTE* end = data + length;
  while (const uint8_t* p = parser.FindNext()) {
    Header header;
    if (!header.Parse(p, static_cast<uint32_t>(end - p))) continue;
    const uint32_t frame = header.GetFrameLength();
    // A zero length gives no place to look for the next header, and a frame that reaches the
    // chunk's end leaves nothing after it to check, so both are accepted. With 300 bytes left, a
    // header at offset 700 describing a 400-byte frame returns 700.
    if (frame == 0 || frame >= static_cast<uint32_t>(end - p)) return static_cast<LONG>(p - data);
    Header next;
    const BYTE* q = p + frame;
    // The confirming header must stand exactly one frame length on: for a header at offset 10 with
    // a 417-byte frame, offset 427 is tested. If it fails there with 8 or more bytes left, the
    // candidate is given up and the scan goes on.
    if (next.Parse(q, static_cast<uint32_t>(end - q))) return static_cast<LONG>(p - data);
    // Too few bytes left to tell: taken.
    if (end - q < 8) return static_cast<LONG>(p - data);
  }
  return -1;
}
}  // namespace

// Passes the chunk on whole and ignores the discontinuity flag. PinDelivererAudio falls back on
// this whenever it has nothing to align.
HRESULT PinDelivererBase::OnData(int64_t llPosition, const BYTE* pData, LONG lLength, int64_t rtStart, bool) {
  return m_pPin->DeliverSample(llPosition, pData, lLength, &rtStart);
}

LONG PinDelivererAudio::FindFrame(const BYTE* pData, LONG lLength) const {
  switch (m_dwKind) {
    case kAudioKindMpeg: return FindFrameWith<SPL_AES::AESParser, SPL_AES::AESHdr>(pData, lLength);
    case kAudioKindAAC: return FindFrameWith<SPL_AAC::AACParser, SPL_AAC::AACHdr>(pData, lLength);
    default: return FindFrameWith<SPL_AC3::AC3Parser, SPL_AC3::AC3Hdr>(pData, lLength);
  }
}

HRESULT PinDelivererAudio::OnData(int64_t llPosition, const BYTE* pData, LONG lLength, int64_t rtStart,
                                  bool bDiscontinuity) {
  const bool aligns = m_dwKind == kAudioKindMpeg || m_dwKind == kAudioKindAAC || m_dwKind == kAudioKindAC3;
  // Alignment happens only on the chunk flagged as discontinuous. PES connections, other audio
  // kinds and null or empty chunks take the plain path, so FindFrame sees only real data of one of
  // the three kinds and its default case means AC-3 here.
  if (!bDiscontinuity || m_pPin->IsPESConnection() || !aligns || !pData || lLength <= 0)
    return PinDelivererBase::OnData(llPosition, pData, lLength, rtStart, bDiscontinuity);
  const LONG offset = FindFrame(pData, lLength);
  // The whole chunk is dropped when no header is accepted. Nothing about the drop is remembered,
  // so the next chunk is searched only if the caller flags it as discontinuous too.
  if (offset < 0) {
    const char* name = m_dwKind == kAudioKindMpeg ? "PinDelivererAudio::OnDataMP23"
                       : m_dwKind == kAudioKindAC3 ? "PinDelivererAudio::OnDataAC3"
                                                   : "PinDelivererAudio::OnDataAAC";
    DMX_TRACE(1, "%s data dropped llPosition %lld, lLen %d", name, static_cast<long long>(llPosition),
              static_cast<int>(lLength));
    return S_FALSE;
  }
  // The chunk's time belongs to the first frame that begins in it, the one delivered here.
  return m_pPin->DeliverSample(llPosition, pData + offset, lLength - offset, &rtStart);
}

PinDelivererVideo::PinDelivererVideo(DemuxerPinOutput* pin) : PinDelivererBase(pin) {}

PinDelivererVideo::~PinDelivererVideo() {
  // A partial sample still held at destruction is released, not sent; SendAll has to run earlier
  // if its bytes are wanted.
  CAutoLock lock(&m_Lock);
  if (m_pSamplePartial) m_pSamplePartial->Release();
  m_pSamplePartial = nullptr;
}

bool PinDelivererVideo::IsFrameSeekMode() {
  CAutoLock lock(&m_Lock);
  return m_bFrameSeekMode;
}

void PinDelivererVideo::SetRate(double dRate) {
  CAutoLock lock(&m_Lock);
  m_dRate = dRate;
}

// Converts a stream time to playback time: 10,000,000 at rate 2.0 becomes 5,000,000. A zero rate
// leaves the time as it is.
int64_t PinDelivererVideo::ScaleByRate(int64_t rt) const {
  if (m_dRate == 0.0) return rt;
  const double scaled = static_cast<double>(rt) / m_dRate;
  // Written as a negated range test so that NaN fails it too. The bounds lie just inside the
  // int64_t range, because converting a double outside that range is undefined behaviour.
  if (!(scaled > -9.2e18 && scaled < 9.2e18)) return rt;
  return static_cast<int64_t>(scaled);
}

int64_t PinDelivererVideo::TakeTime(const char* pszTrace, int traceLevel) {
  // Returned before scaling, since dividing kNone by a rate such as 2.0 would turn it into an
  // ordinary-looking time.
  if (m_SeekFrames.empty()) return kNone;
  const int64_t rt = m_SeekFrames.front().m_rtTime;
  DMX_TRACE(traceLevel, pszTrace, static_cast<long long>(rt));
  m_SeekFrames.pop_front();
  return ScaleByRate(rt);
}

// The caller must hold m_Lock. The sample goes to the pin's queue and is not released here, unlike
// in Flush, which discards it.
void PinDelivererVideo::SendAllLocked() {
  if (!m_pSamplePartial) return;
  IMediaSample* sample = m_pSamplePartial;
  // Cleared before QueueSample, so a call that re-enters through the recursive lock finds no
  // sample to send a second time.
  m_pSamplePartial = nullptr;
  // The partial sample begins at the pending start: the pending time is its picture's (the
  // last listed picture of a seek keeps its time).
  if (m_rtPending != kNone) {
    REFERENCE_TIME start = m_rtPending, stop = m_rtPending + 1;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    m_rtPending = kNone;
  }
  m_pPin->QueueSample(sample);
  DMX_TRACE(1, "SendAll m_pSamplePartial = 0;");
}

void PinDelivererVideo::SendAll() {
  CAutoLock lock(&m_Lock);
  SendAllLocked();
}

// Drops the held bytes and returns to frame-seek mode, but keeps the seek list and the parse
// state. If the list is empty when the next chunk arrives, OnData switches the mode off again and
// passes the chunk on.
void PinDelivererVideo::Flush() {
  CAutoLock lock(&m_Lock);
  if (m_pSamplePartial) {
    DMX_TRACE(1, "Flush m_pSamplePartial != 0");
    m_pSamplePartial->Release();
    m_pSamplePartial = nullptr;
  }
  m_bFrameSeekMode = true;
  m_bAwaitingFirstTime = true;
  DMX_TRACE(1, "PinDelivererVideo::Flush");
}

void PinDelivererVideo::SetSeekFrameInfo(const NawSeekPositionList& list) {
  CAutoLock lock(&m_Lock);
  ResetParseState();
  m_bFrameSeekMode = true;
  m_bAwaitingFirstTime = true;
  // Lets BeginSample accept a picture at the very first scratch byte, which it would otherwise
  // take for one already handled.
  m_bBoundary = true;
  if (&list != &m_SeekFrames) m_SeekFrames = list;
  DMX_TRACE(2, "SetSeekFrameInfo");
  for (const Naw_SEEK_POSITION& p : m_SeekFrames) DMX_TRACE(1, "time %lld", static_cast<long long>(p.m_rtTime));
  // A partial sample held from before goes out here with any pending time; a caller that wants it
  // discarded must call Flush first.
  SendAllLocked();
}

// Maps a scratch range back to its two sources. With 100 carried bytes, a range at offset 60 of
// length 200 goes out as 40 bytes from m_pCarried + 60 and then 160 bytes from the start of
// m_pChunk. Only the first piece gets the pending time. m_pCarried points into m_pSamplePartial,
// so that sample must not be released before its bytes are delivered.
HRESULT PinDelivererVideo::DeliverSample(const BYTE* pStart, LONG lLength) {
  DMX_TRACE(4, "PinDelivererVideo::DeliverSample");
  if (lLength <= 0) return S_FALSE;
  LONG offset = static_cast<LONG>(pStart - m_pScratch.get());
  LONG left = lLength;
  if (offset < m_lCarried) {
    const LONG n = std::min(left, m_lCarried - offset);
    m_pPin->DeliverSample(m_llChunkPosition, m_pCarried + offset, n, &m_rtPending);
    m_rtPending = kNone;
    offset += n;
    left -= n;
  }
  if (left > 0) {
    m_pPin->DeliverSample(m_llChunkPosition, m_pChunk + (offset - m_lCarried), left, &m_rtPending);
    m_rtPending = kNone;
  }
  return S_OK;
}

int PinDelivererVideo::BeginSample(const BYTE* pX, const BYTE** ppPending, bool bForce) {
  // Carried bytes are scanned again on the next chunk, so a picture at the pending start is
  // normally the one stamped last time. Stamping it again would use up a second listed time for
  // the same picture.
  if (pX == *ppPending && !m_bBoundary && !bForce) return 0;
  // When X is itself the pending start the length is 0 and nothing goes out; the caller merely
  // stamps the sample that begins there.
  DeliverSample(*ppPending, static_cast<LONG>(pX - *ppPending));
  *ppPending = pX;
  if (m_SeekFrames.empty()) {
    m_bFrameSeekMode = false;
    return -1;
  }
  return 1;
}

HRESULT PinDelivererVideo::OnData(int64_t llPosition, const BYTE* pData, LONG lLength, int64_t rtStart, bool) {
  CAutoLock lock(&m_Lock);
  DMX_TRACE(7, "CByPictureDeliverer::OnSample ENTER");
  if (!m_bFrameSeekMode) {
    DMX_TRACE(4, "We have already delivered a timestamp");
    // The held tail precedes this chunk in the stream, so it must be queued first. The S_FALSE
    // below does not mean the chunk was dropped.
    SendAllLocked();
    DMX_TRACE(1, "DeliverSample last data");
    m_pPin->DeliverSample(llPosition, pData, lLength, &rtStart);
    return S_FALSE;
  }
  if (!pData || lLength <= 0) return S_FALSE;
  DMX_TRACE(7, "CByPictureDeliverer::OnSample Process sample");
  m_llChunkPosition = llPosition;
  m_pChunk = pData;
  m_lChunk = lLength;
  m_pCarried = nullptr;
  m_lCarried = 0;
  if (m_pSamplePartial) {
    BYTE* p = nullptr;
    m_pSamplePartial->GetPointer(&p);
    m_pCarried = p;
    m_lCarried = m_pSamplePartial->GetActualDataLength();
    DMX_TRACE(4, "CByPictureDeliverer::OnSample we have partial sample");
  }
  // The scratch buffer grows to the chunk plus the carried tail: a chunk of a large picture
  // (HD transport streams carry PES packets of several hundred kilobytes) is never dropped.
  const int64_t need = static_cast<int64_t>(m_lCarried) + m_lChunk;
  if (need > 0x7FFFFFFF - kScratchPad) return S_FALSE;
  const LONG capacity = std::max<LONG>(kScratchSize, static_cast<LONG>(need) + kScratchPad);
  // For 1,000 carried bytes and a 300,000-byte chunk the capacity is 301,008, above the initial
  // 196,608, so the buffer grows. Old contents need no copying, because the scratch is refilled
  // from the sources on every call.
  if (!m_pScratch || capacity > m_lScratchCapacity) {
    std::unique_ptr<BYTE[]> grown(new (std::nothrow) BYTE[capacity]);
    if (!grown) return E_OUTOFMEMORY;
    m_pScratch = std::move(grown);
    m_lScratchCapacity = capacity;
  }
  if (m_lCarried > 0) std::memcpy(m_pScratch.get(), m_pCarried, m_lCarried);
  std::memcpy(m_pScratch.get() + m_lCarried, m_pChunk, m_lChunk);
  m_lScratch = static_cast<LONG>(need);
  std::memset(m_pScratch.get() + m_lScratch, 0, kScratchPad);

  if (m_bAwaitingFirstTime) {
    if (m_SeekFrames.empty()) {
      m_bFrameSeekMode = false;
      SendAllLocked();
      m_rtPending = 0;
      DMX_TRACE(1, "DeliverSample no more information");
      m_pPin->DeliverSample(llPosition, pData, lLength, &rtStart);
      return S_FALSE;
    }
    // The front time is only read here; TakeTime removes it when the first picture is found. Bytes
    // ahead of that picture therefore go out under the same time.
    m_rtPending = ScaleByRate(m_SeekFrames.front().m_rtTime);
  }

  bool bBreak = false;
  const BYTE* P = ParsePictures(&bBreak);
  m_bBoundary = false;
  const BYTE* chunkStart = m_pScratch.get() + m_lCarried;
  // No sample start was found that leaves the carried bytes behind. They are delivered now, while
  // m_pSamplePartial still owns their memory, and the chunk becomes the new pending data. This
  // limits the carried tail to bytes of one chunk.
  if (P < chunkStart && m_pSamplePartial) {
    DMX_TRACE(1, "CByPictureDeliverer::OnSample - in new sample picture not found, deliver previous sample");
    DeliverSample(P, static_cast<LONG>(chunkStart - P));
    P = chunkStart;
    m_bBoundary = true;
  }
  if (m_pSamplePartial) {
    m_pSamplePartial->Release();
    m_pSamplePartial = nullptr;
  }
  const BYTE* end = m_pScratch.get() + m_lScratch;
  const LONG remainder = static_cast<LONG>(end - P);
  // From here P is never before chunkStart, so the remainder lies wholly in the current chunk and
  // the released partial sample is not read again.
  if (m_bFrameSeekMode && !bBreak) {
    if (remainder > 0) {
      CSubAllocator* sub = m_pPin->GetSubAllocator();
      m_pSamplePartial = sub ? sub->WrapBuffer(const_cast<BYTE*>(m_pChunk + (P - chunkStart)), remainder) : nullptr;
    }
  } else {
    if (bBreak) DMX_TRACE(7, "CByPictureDeliverer::OnSample - break accumulate data");
    DMX_TRACE(7, "DeliverSample all data prsed");
    DeliverSample(P, remainder);
    m_rtPending = kNone;
    m_bBoundary = true;
  }
  // The scan took the last listed time. The sample holding that picture is sent with its time, and
  // later chunks bypass the scan.
  if (m_SeekFrames.empty()) {
    m_bFrameSeekMode = false;
    SendAllLocked();
  }
  return S_OK;
}

}  // namespace DMX
