/*
 * Turns the first bytes of an input into one matching processor and then keeps that processor fed.
 * Init reads ahead into a temporary buffer, lets the probes pick a type, has containers scanned
 * for their streams, and rewinds so that delivery begins again at the start. From then on
 * ProcessData and ProcessLast pass the caller's blocks on and carry a count of bytes still to be
 * skipped from one block to the next. m_eStreamType and m_pProcessor belong together, since the
 * type decides which class the processor is cast to. Init, Reset, Clear, both process calls and
 * CreateNavProcessor hold m_Lock while they work.
 */
#include "DataParser.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "DAudioStreams.h"
#include "DCarriers.h"
#include "DStreamPVA.h"
#include "DTransportStream.h"
#include "DVideoStreams.h"
#include "DataDispatcher.h"
#include "Logging.h"
#include "SRRegistry.h"
#include "spl/container_probes.h"
#include "spl/descriptors.h"
#include "spl/ts_streams.h"

namespace DMX {

namespace {

constexpr char kSource[] = "DataParser";

using DPSProcessor = SPL::ParserProcessor<SPL_PS::PSProgramStreamParser, SPL_PS::PSProgramStreamParserConsumer,
                                          DPSProgramStream>;
using DSSProcessor = SPL::ParserProcessor<SPL_PS::PSProgramStreamParser, SPL_SS::SSParserConsumer, DSSSystemStream>;

// The cast is unchecked, so a caller must pick Processor from m_eStreamType. Take sets type and
// processor together and Clear drops them together, which keeps the two in step.
template <class Processor>
Processor* Container(SPL::ParserProcessorBase* p) {
  return static_cast<Processor*>(p);
}

// A library processor over a plain stream with `notify` as its hook.
template <class Processor>
Processor* NavElementary(SPL::BaseNotify* notify) {
  // Allocation does not throw; a null result passes through to the caller of CreateNavProcessor,
  // who has to test for it.
  auto* p = new (std::nothrow) Processor;
  if (p && notify) p->GetStream().Subscribe(notify);
  return p;
}

}  // namespace

// The dispatcher is a borrowed pointer. Init, InitDetectType, InitScan and CopyAnchors test it for
// null before asking it for the filter.
DataParser::DataParser(DataDispatcher* dispatcher) : m_pDispatcher(dispatcher) {}

DataParser::~DataParser() { Clear(); }

// Compares signatures at fixed offsets and reads nothing beyond n bytes. An input of 4 to 15 bytes
// is tested for RIFF and EBML alone, because the later tests sit behind the 16-byte check.
bool DataParser::CheckBlockedFormat(const uint8_t* d, uint32_t n) {
  if (!d || n < 4) return false;
  if (std::memcmp(d, "RIFF", 4) == 0) {
    DMX_TRACE(1, "DataParser::CheckBlockedFormat AVI");
    return true;
  }
  static const uint8_t kEBML[4] = {0x1A, 0x45, 0xDF, 0xA3};
  if (std::memcmp(d, kEBML, 4) == 0) {
    DMX_TRACE(1, "DataParser::CheckBlockedFormat MATROSKA");
    return true;
  }
  // One length check covers the longest signature below (16 bytes) and with it the shorter ones: 8
  // bytes for a box, 4 for Ogg, 13 for MXF.
  if (n < 16) return false;
  static const uint8_t kASF[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  if (std::memcmp(d, kASF, 16) == 0) {
    DMX_TRACE(1, "DataParser::CheckBlockedFormat ASF");
    return true;
  }
  // An MP4 box starts with a 4-byte size and its type follows, hence the comparison at d + 4.
  // Several types are listed because a file need not begin with ftyp.
  static const char* const kBoxes[] = {"ftyp", "moov", "moof", "mfra", "mdat", "free", "skip"};
  for (const char* box : kBoxes) {
    if (std::memcmp(d + 4, box, 4) == 0) {
      DMX_TRACE(1, "DataParser::CheckBlockedFormat MP4");
      return true;
    }
  }
  if (std::memcmp(d, "OggS", 4) == 0) {
    DMX_TRACE(1, "DataParser::CheckBlockedFormat OGM");
    return true;
  }
  static const uint8_t kMXF[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};
  if (std::memcmp(d, kMXF, 13) == 0) {
    DMX_TRACE(1, "DataParser::CheckBlockedFormat MXF");
    return true;
  }
  return false;
}

HRESULT DataParser::Init(IAsyncReader* reader, uint32_t initDataLength) {
  // Clear and Reset take the same lock again further down, so m_Lock has to allow nested locking
  // by one thread.
  SPL::ScopedLock lock(m_Lock);
  Clear();
  m_dwInitDataLength = initDataLength;

  // The reader and the buffer exist only while this runs. The buffer is one of
  // kInitBufferSize bytes to the scan (its free space decides the reads and the compaction);
  // its memory grows with what the reads bring, so a short input takes no more than it has.
  struct Release {
    DataParser* self;
    // Runs on each return path below. Locals are destroyed in reverse order, so the reader and
    // buffer are gone before the lock opens.
    ~Release() {
      self->m_pReader.reset();
      self->m_InitBuffer.Free();
    }
  } release{this};

  m_pReader.reset(new (std::nothrow) InputStreamReader(reader));
  if (!m_pReader) {
    DMX_LOG_FAILED_IN(kSource, E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  if (!m_InitBuffer.Allocate(InputStreamReader::kGrowingFirstBlock)) {
    DMX_LOG_FAILED_IN(kSource, E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  // Puts the new reader at position 0 before the first read.
  Reset();

  const int64_t available = m_pReader->GetAvailableLength();
  const int64_t position = m_pReader->GetPosition();
  // The clamp turns a position past the available length into a read of 0 bytes instead of a huge
  // unsigned count.
  const int64_t n = std::clamp<int64_t>(available - position, 0, kFirstRead);
  DMX_TRACE(1, "DataParser::Init llDataAvailable %lld, AvailableLength %lld, TotalLength %lld, GetPosition %lld",
            static_cast<long long>(n), static_cast<long long>(available),
            static_cast<long long>(m_pReader->GetTotalLength()), static_cast<long long>(position));
  uint32_t read = 0;
  HRESULT hr = m_pReader->SyncReadGrowing(&m_InitBuffer, kInitBufferSize, uint32_t(n), &read);
  if (FAILED(hr)) {
    DMX_LOG_FAILED_IN(kSource, hr);
    return hr;
  }
  // The first read counts as pending so that ScanStep can work back to the buffer's start. With
  // 262144 bytes read here and 65536 in the first step the reader stands at 327680, and 327680 -
  // 65536 - 262144 gives position 0.
  m_dwPending = read;

  // The result is computed now but judged inside InitDetectType, after the container probes. An
  // input with a blocked header that one of those probes accepts is therefore still taken.
  const bool blocked = CheckBlockedFormat(m_InitBuffer.GetReadPtr(), m_InitBuffer.GetReadSize());
  hr = InitDetectType(blocked);
  // Whatever the cause, a failed detection reaches the caller as VFW_E_UNSUPPORTED_STREAM; the log
  // line keeps the original code. Clear drops a type and processor that may already be set.
  if (FAILED(hr)) {
    DMX_LOG_FAILED_IN(kSource, hr);
    Clear();
    return VFW_E_UNSUPPORTED_STREAM;
  }
  if (m_eStreamType == ST_UNKNOWN || !m_pProcessor) {
    Clear();
    return VFW_E_UNSUPPORTED_STREAM;
  }
  hr = InitScan();
  if (FAILED(hr)) {
    DMX_LOG_FAILED_IN(kSource, hr);
    Clear();
    return VFW_E_UNSUPPORTED_STREAM;
  }
  // Reported last, so the filter shows a type only for an input that passed both detection and
  // scan.
  if (m_pDispatcher && m_pDispatcher->GetFilter())
    m_pDispatcher->GetFilter()->SetStreamType(static_cast<_eStreamType>(m_eStreamType));
  return S_OK;
}

// Appends to what the buffer holds, so the video probes see the input from its first byte.
// m_dwPending is not updated here, which is harmless because the types found after this call are
// not run through ScanStep.
HRESULT DataParser::ReadMore(uint32_t limit) {
  const int64_t n = std::clamp<int64_t>(m_pReader->GetAvailableLength() - m_pReader->GetPosition(), 0, limit);
  const HRESULT hr = m_pReader->SyncReadGrowing(&m_InitBuffer, kInitBufferSize, uint32_t(n));
  if (FAILED(hr)) DMX_LOG_FAILED_IN(kSource, hr);
  return hr;
}

// Tries the formats in order and stops at the first match, so the order decides for data that more
// than one probe would accept. Moving a probe changes which inputs are recognised as what.
HRESULT DataParser::InitDetectType(bool blocked) {
  if (m_eStreamType != ST_UNKNOWN || m_pProcessor) return E_FAIL;
  const bool streamParser = m_pDispatcher && m_pDispatcher->GetFilter() && m_pDispatcher->GetFilter()->IsStreamParser();
  // Pointer and size are fetched anew at each probe, because ReadMore can grow the buffer and move
  // its memory. A pointer saved before that call could dangle.
  auto data = [&] { return m_InitBuffer.GetReadPtr(); };
  auto size = [&] { return m_InitBuffer.GetReadSize(); };

  // Sets the processor up (or answers E_OUTOFMEMORY), then resets it.
  auto Take = [&](SPL::ParserProcessorBase* p, _eStreamType type) -> HRESULT {
    if (!p) return E_OUTOFMEMORY;
    m_pProcessor.reset(p);
    m_eStreamType = type;
    m_pProcessor->Reset();
    return S_OK;
  };
  // An elementary adapter builds its pin and registry entry from the probe at once.
  auto TakeElementary = [&](auto* p, _eStreamType type, auto&& attach) -> HRESULT {
    if (!p) return E_OUTOFMEMORY;
    // hold owns the processor while attach runs. If attach fails the processor is deleted, and
    // m_pProcessor and m_eStreamType stay untouched.
    std::unique_ptr<SPL::ParserProcessorBase> hold(p);
    const HRESULT hr = attach(*p);
    if (FAILED(hr)) return hr;
    return Take(hold.release(), type);
  };

  SPL_TS::TSStreamDescriptor ts;
  if (ts.Detect(data(), size())) {
    auto* p = new (std::nothrow) DTSTransportStreamProcessor;
    if (p) {
      // The packet size found by the probe has to be in the parser before the first Process call,
      // as it tells the parser where the next packet starts.
      SetPacketSize(*p, ts.GetPacketSize());
      p->GetStream().SetDispatcher(m_pDispatcher);
    }
    return Take(p, ST_TRANSPORT);
  }
  if (SPL_PS::DetectPES::DetectProgramStream(data(), size()) || SPL_PS::DetectPES::DetectPESStream(data(), size())) {
    auto* p = new (std::nothrow) DPSProcessor;
    if (p) p->GetStream().SetDispatcher(m_pDispatcher);
    return Take(p, ST_PROGRAM);
  }
  SPL_SS::SSSystemStreamDescriptor ss;
  if (ss.DetectPacks(data(), size()) || ss.DetectPackets(data(), size())) {
    auto* p = new (std::nothrow) DSSProcessor;
    if (p) p->GetStream().SetDispatcher(m_pDispatcher);
    return Take(p, ST_SYSTEM);
  }
  SPL_PVA::PVAStreamDescriptor pva;
  if (pva.Detect(data(), size())) {
    auto* p = new (std::nothrow) DPVAProcessor;
    if (p) p->GetStream().SetDispatcher(m_pDispatcher);
    return Take(p, ST_PVA);
  }
  // Stops here so that the elementary probes never search a refused file, where audio or video
  // data inside it could look like a plain stream.
  if (blocked) {
    DMX_TRACE(1, "DataParser::InitDetectType HasBlockedHeaderPresent");
    return VFW_E_UNSUPPORTED_STREAM;
  }

  // Audio elementary streams: the stream parser's only.
  auto Audio = [&](auto* tag, const char* name, _eStreamType type, const auto& probe) -> HRESULT {
    using Processor = std::remove_pointer_t<decltype(tag)>;
    // This return ends the whole detection: once an audio probe has matched in the ordinary
    // filter, the video probes are not tried.
    if (!streamParser) {
      DMX_TRACE(1, "DataParser::InitDetectType VFW_E_UNSUPPORTED_STREAM %s only", name);
      return VFW_E_UNSUPPORTED_STREAM;
    }
    DMX_TRACE(1, "DataParser::InitDetectType %s only", name);
    return TakeElementary(new (std::nothrow) Processor, type,
                          [&](auto& p) { return p.GetStream().CreatePin(m_pDispatcher, probe); });
  };
  SPL_AC3::AC3StreamDescriptor ac3;
  // The null pointer is never used; its type tells the generic lambda which processor to build.
  if (ac3.Detect(data(), size(), true)) return Audio(static_cast<DAC3OnlyProcessor*>(nullptr), "AC3", ST_AC3, ac3);
  SPL_AAC::AACStreamDescriptor aac;
  if (aac.Detect(data(), size(), true)) return Audio(static_cast<DAACOnlyProcessor*>(nullptr), "AAC", ST_AAC, aac);
  SPL_AES::AESStreamDescriptor aes;
  if (aes.Detect(data(), size(), true))
    return Audio(static_cast<DAESOnlyProcessor*>(nullptr), "AES", ST_MPEG2_AUDIO, aes);

  // Video elementary streams get more of the input.
  const HRESULT hr = ReadMore(kSecondRead);
  // At this point the buffer can hold up to 256 KB plus 2 MB, which still fits its 4 MB limit.
  if (FAILED(hr)) return hr;

  SPL_VES::VESStreamDetector ves;
  if (ves.Detect(data(), size(), 1)) {
    // MPEG-2 video requires a sequence extension after the sequence header and MPEG-1 has none, so
    // its presence settles the type. Both types use the same processor.
    const _eStreamType type = ves.seqExt.IsValid() ? ST_MPEG2_VIDEO : ST_MPEG1_VIDEO;
    return TakeElementary(new (std::nothrow) DVESProcessor, type,
                          [&](auto& p) { return p.GetStream().Attach(m_pDispatcher, ves); });
  }
  SPL_H264::H264StreamDescriptor h264;
  if (h264.Detect(data(), size())) {
    return TakeElementary(new (std::nothrow) DH264Processor, ST_H264_VIDEO, [&](auto& p) {
      // The parameter sets found by the probe go to the consumer before the pin is created from
      // the same descriptor.
      p.GetConsumer().SetParameterSets(h264);
      return p.GetStream().CreatePin(m_pDispatcher, h264);
    });
  }
  SPL_MPEG4::MPEG4StreamDescriptor mpeg4;
  if (mpeg4.Detect(data(), size())) {
    return TakeElementary(new (std::nothrow) DMPEG4Processor, ST_MPEG4_VIDEO,
                          [&](auto& p) { return p.GetStream().CreatePin(m_pDispatcher, mpeg4); });
  }
  SPL_VC1::VC1StreamDescriptor vc1;
  if (vc1.Detect(data(), size())) {
    return TakeElementary(new (std::nothrow) DVC1Processor, ST_VC1_VIDEO,
                          [&](auto& p) { return p.GetStream().Attach(m_pDispatcher, vc1); });
  }
  SPL_H263::H263StreamDescriptor h263;
  if (h263.Detect(data(), size())) {
    return TakeElementary(new (std::nothrow) DH263Processor, ST_H263_VIDEO,
                          [&](auto& p) { return p.GetStream().CreatePin(m_pDispatcher, h263); });
  }
  return E_FAIL;
}

// A type without a container adapter answers false, which ScanContainer would report as S_FALSE.
bool DataParser::ContainerProbe(bool any) {
  SPL::ParserProcessorBase* p = m_pProcessor.get();
  switch (m_eStreamType) {
    case ST_TRANSPORT: return Container<DTSTransportStreamProcessor>(p)->GetStream().IsReady(any);
    case ST_PROGRAM: return Container<DPSProcessor>(p)->GetStream().IsDetectionDone(any ? 1 : 0);
    case ST_SYSTEM: return Container<DSSProcessor>(p)->GetStream().IsDetectionDone(any ? 1 : 0);
    case ST_PVA: return Container<DPVAProcessor>(p)->GetStream().IsDetectionDone(any ? 1 : 0);
    default: return false;
  }
}

// Called once per scan, after ContainerProbe(true) has confirmed at least one stream and before
// CopyAnchors reads the time pairs.
void DataParser::ContainerFinish() {
  SPL::ParserProcessorBase* p = m_pProcessor.get();
  switch (m_eStreamType) {
    case ST_TRANSPORT: Container<DTSTransportStreamProcessor>(p)->GetStream().FinishDetection(); break;
    case ST_PROGRAM: Container<DPSProcessor>(p)->GetStream().FinishDetection(); break;
    case ST_SYSTEM: Container<DSSProcessor>(p)->GetStream().FinishDetection(); break;
    case ST_PVA: Container<DPVAProcessor>(p)->GetStream().FinishDetection(); break;
    default: break;
  }
}

// Takes the first and last time and position pairs that the scan met and stores them in the
// registry. System streams and PVA leave through the else branch, so their programs' fields are
// not written here.
void DataParser::CopyAnchors() {
  SPL::PairTimePosition first, last;
  if (m_eStreamType == ST_TRANSPORT) {
    auto& s = Container<DTSTransportStreamProcessor>(m_pProcessor.get())->GetStream();
    first = s.GetFirstPCR();
    last = s.GetLastPCR();
  } else if (m_eStreamType == ST_PROGRAM) {
    auto& s = Container<DPSProcessor>(m_pProcessor.get())->GetStream();
    first = s.GetFirstAnchor();
    last = s.GetLastAnchor();
  } else {
    return;
  }
  SRRoot* root = m_pDispatcher && m_pDispatcher->GetFilter() ? m_pDispatcher->GetFilter()->GetSRRoot() : nullptr;
  if (!root) return;
  std::vector<SRProgram*> programs;
  root->GetPrograms(programs);
  // The pairs come from the whole stream, so each program receives the same two.
  for (SRProgram* program : programs) {
    program->m_Params.m_First.position = first.position;
    program->m_Params.m_First.time = first.time;
    program->m_Params.m_Second.position = last.position;
    program->m_Params.m_Second.time = last.time;
  }
}

// One round of the scan: read, parse, drop what was consumed, make room. The return value is the
// read's own code, which ScanContainer uses to decide whether to go on.
HRESULT DataParser::ScanStep() {
  if (!m_pProcessor || !m_pReader) return E_FAIL;
  const int64_t available = m_pReader->GetAvailableLength();
  const int64_t position = m_pReader->GetPosition();
  // Past the available data the read asks for the buffer's whole free space (and gets what
  // the input has).
  const uint32_t n = available > position ? uint32_t(std::min<int64_t>(available - position, kScanRead))
                                          : ScanFreeSize();
  uint32_t read = 0;
  const HRESULT hr = m_pReader->SyncReadGrowing(&m_InitBuffer, kInitBufferSize, n, &read);
  if (FAILED(hr)) {
    DMX_LOG_FAILED_IN(kSource, hr);
    return hr;
  }
  // With an empty buffer there is nothing to parse, and the read's result goes back unchanged.
  if (m_InitBuffer.GetReadSize() == 0) return hr;

  // The reader stands behind the last byte read. Going back over this read and over the bytes kept
  // from the previous step gives the position of the first byte in the buffer: 400000 - 65536 -
  // 100 = 334364.
  const int64_t bufferPosition = m_pReader->GetPosition() - int64_t(read) - int64_t(m_dwPending);
  m_pProcessor->Process(bufferPosition, m_InitBuffer.GetReadPtr(), m_InitBuffer.GetReadSize(), 0, 0);
  // A leftover is the part of a unit that reaches beyond the buffer and need not be parsed. The
  // buffer is emptied and the reader moved past it; at position 400000 with a leftover of 5000 the
  // next read starts at 405000.
  const uint32_t skip = m_pProcessor->GetLeftover();
  if (skip > 0) {
    m_InitBuffer.Clear();
    m_pReader->SetPosition(m_pReader->GetPosition() + skip);
  } else {
    // The consumed count is limited to the buffer's size, so the skip cannot run past the data.
    m_InitBuffer.Skip(int32_t(std::min(m_pProcessor->GetConsumed(), m_InitBuffer.GetReadSize())));
  }
  if (ScanFreeSize() < kScanFreeMin) {
    m_InitBuffer.Compact();
    if (ScanFreeSize() < kScanFreeMin) {
      // If compaction does not help, over 3.875 MB are waiting unparsed. Giving up the oldest 64
      // KB keeps space for the next read, so the scan can move on.
      m_InitBuffer.Skip(int32_t(kScanRead));
      m_InitBuffer.Compact();
    }
  }
  // Counted after the skips, so that the next step's position calculation stays right even when
  // bytes were dropped.
  m_dwPending = m_InitBuffer.GetReadSize();
  return hr;
}

// Repeats ScanStep until the streams are known, the limit is passed or the read stops returning
// S_OK. A transport stream has no byte limit here, while a program stream does not stop early and
// uses its full m_dwInitDataLength.
HRESULT DataParser::ScanContainer() {
  HRESULT hr = S_OK;
  const bool toLimit = m_eStreamType != ST_TRANSPORT;
  const bool untilAll = m_eStreamType != ST_PROGRAM;
  for (;;) {
    if (untilAll && ContainerProbe(false)) break;
    if (toLimit && m_pReader->GetPosition() > int64_t(m_dwInitDataLength)) break;
    hr = ScanStep();
    if (FAILED(hr)) {
      DMX_LOG_FAILED_IN(kSource, hr);
      return hr;
    }
    // A success code other than S_OK ends the loop without an error, since what was found so far
    // may be enough.
    if (hr != S_OK) break;
  }
  // One known stream suffices now, although the loop waited for all of them. S_FALSE means none
  // was found, and InitScan turns it into an unsupported stream.
  if (!ContainerProbe(true)) return S_FALSE;
  ContainerFinish();
  CopyAnchors();
  return S_OK;
}

// Checks that the type suits the filter, then scans if it is a container. A mismatch leaves hr at
// E_FAIL: containers and video need the ordinary filter, audio the stream parser.
HRESULT DataParser::InitScan() {
  if (!m_pProcessor) return E_FAIL;
  const bool streamParser = m_pDispatcher && m_pDispatcher->GetFilter() && m_pDispatcher->GetFilter()->IsStreamParser();
  HRESULT hr = E_FAIL;
  switch (m_eStreamType) {
    case ST_TRANSPORT:
    case ST_PROGRAM:
    case ST_SYSTEM:
    case ST_PVA:
      if (!streamParser) hr = ScanContainer();
      break;
    case ST_MPEG2_VIDEO:
    case ST_H264_VIDEO:
    case ST_MPEG4_VIDEO:
    case ST_VC1_VIDEO:
    case ST_H263_VIDEO:
    case ST_MPEG1_VIDEO:
      // Elementary streams need no scan, because their pin was already created during detection.
      if (!streamParser) hr = S_OK;
      break;
    case ST_MPEG2_AUDIO:
    case ST_AC3:
    case ST_AAC:
      if (streamParser) hr = S_OK;
      break;
    default:
      break;
  }
  if (FAILED(hr)) {
    DMX_LOG_FAILED_IN(kSource, hr);
    return hr;
  }
  if (hr != S_OK) return VFW_E_UNSUPPORTED_STREAM;
  // The scan has parsed data that will be delivered again from the start, so its parsing state and
  // pending count must not carry over.
  Reset();
  return S_OK;
}

// Usable with or without a processor or reader. Outside Init the reader is null, and the call then
// resets the processor and the skip count.
void DataParser::Reset() {
  SPL::ScopedLock lock(m_Lock);
  if (m_pProcessor) m_pProcessor->Reset();
  m_dwPending = 0;
  if (m_pReader) m_pReader->SetPosition(0);
  m_InitBuffer.Clear();
}

// Leaves m_InitBuffer alone; Init frees that itself when it returns.
void DataParser::Clear() {
  SPL::ScopedLock lock(m_Lock);
  m_pProcessor.reset();
  m_pReader.reset();
  m_dwPending = 0;
  m_eStreamType = ST_UNKNOWN;
}

// Example with 300 bytes pending and a block of 1000: 300 are skipped, 700 are parsed, and if the
// processor consumes 650, length comes back as 950. The caller then presents the last 50 bytes
// again in front of new data.
HRESULT DataParser::ProcessData(int64_t position, const uint8_t* data, uint32_t* length) {
  SPL::ScopedLock lock(m_Lock);
  if (!length) return E_POINTER;
  const uint32_t skip = std::min(*length, m_dwPending);
  m_dwPending -= skip;
  // The whole block lay inside the skip, so length stays as it is and the caller drops everything.
  // With 500 pending and 188 bytes given, 312 remain pending. An empty block also ends here, even
  // without a processor.
  if (*length == skip) return S_OK;
  if (!m_pProcessor) return E_FAIL;
  // The bytes parsed start behind the skip, and so does their position.
  m_pProcessor->Process(position + skip, data + skip, *length - skip, 0, 0);
  // Nothing is overwritten: bytes were left after the skip, so the old count had reached 0.
  m_dwPending = m_pProcessor->GetLeftover();
  *length = skip + std::min(m_pProcessor->GetConsumed(), *length - skip);
  return S_OK;
}

HRESULT DataParser::ProcessLast(int64_t position, const uint8_t* data, uint32_t length) {
  SPL::ScopedLock lock(m_Lock);
  if (!m_pProcessor) return E_FAIL;
  const uint32_t skip = std::min(length, m_dwPending);
  // No block follows, so a skip reaching past the end of the input is forgotten.
  m_dwPending = 0;
  m_pProcessor->ProcessLast(position + skip, data + skip, length - skip, 0, 0);
  return S_OK;
}

// The new processor has its own parsing state, so navigation can run it over other positions
// without disturbing delivery. The lock keeps the source processor alive while its streams are
// copied.
SPL::ParserProcessorBase* DataParser::CreateNavProcessor(SPL::BaseNotify* notify) {
  SPL::ScopedLock lock(m_Lock);
  SPL::ParserProcessorBase* demux = m_pProcessor.get();
  switch (m_eStreamType) {
    case ST_PROGRAM: {
      auto* p = NavElementary<SPL_PS::PSProgramStreamProcessor>(notify);
      // Without a source processor the copy is skipped, and the new one starts with no streams
      // handed over.
      if (p && demux) Container<DPSProcessor>(demux)->GetStream().CopyStreamsTo(&p->GetStream());
      return p;
    }
    case ST_SYSTEM: {
      auto* p = NavElementary<SPL_SS::SSSystemStreamProcessor>(notify);
      if (p && demux) Container<DSSProcessor>(demux)->GetStream().CopyStreamsTo(&p->GetStream());
      return p;
    }
    case ST_PVA: {
      auto* p = NavElementary<SPL_PVA::PVAStreamProcessor>(notify);
      if (p && demux) Container<DPVAProcessor>(demux)->GetStream().CopyStreamsTo(&p->GetStream());
      return p;
    }
    case ST_TRANSPORT: {
      // The transport adapter subscribes the hook to the copy and to each PID's program stream.
      auto* p = NavElementary<SPL_TS::TSTransportStreamProcessor>(demux ? nullptr : notify);
      if (p && demux) {
        auto& source = Container<DTSTransportStreamProcessor>(demux)->GetStream();
        // The copy has not probed the input itself, so it takes the packet size from the parser
        // that did.
        const uint8_t size = Container<DTSTransportStreamProcessor>(demux)->GetParser().packetSize;
        SPL_TS::SetPacketSize(*p, size);
        // The hook goes in here and was withheld from NavElementary above, which avoids
        // subscribing it to the copy twice.
        source.CopyStreamsTo(&p->GetStream(), notify);
      }
      return p;
    }
    case ST_MPEG2_VIDEO:
    case ST_MPEG1_VIDEO: return NavElementary<SPL_VES::VESParserProcessor>(notify);
    case ST_H264_VIDEO: return NavElementary<SPL_H264::H264ParserProcessor>(notify);
    case ST_MPEG4_VIDEO: return NavElementary<SPL_MPEG4::MPEG4ParserProcessor>(notify);
    case ST_VC1_VIDEO: return NavElementary<SPL_VC1::VC1ParserProcessor>(notify);
    case ST_H263_VIDEO: return NavElementary<SPL_H263::H263ParserProcessor>(notify);
    case ST_MPEG2_AUDIO:
      return NavElementary<SPL::ParserProcessor<SPL_AES::AESParser, SPL_AES::AESParserConsumer, SPL_AES::AESStream>>(
          notify);
    case ST_AC3:
      return NavElementary<SPL::ParserProcessor<SPL_AC3::AC3Parser, SPL_AC3::AC3ParserConsumer, SPL_AC3::AC3Stream>>(
          notify);
    case ST_AAC:
      return NavElementary<SPL::ParserProcessor<SPL_AAC::AACParser, SPL_AAC::AACParserConsumer, SPL_AAC::AACStream>>(
          notify);
    default: return nullptr;
  }
}

}  // namespace DMX
