// The input pin's streaming core: run set-up and teardown, the receive path into the pin's
// memory, the delivery step of the output thread, flushing and end of stream.
#include "PinIn.h"

#include <algorithm>
#include <cstring>

#include "DebugLog.h"
#include "R35.h"
#include "R35Ids.h"
#include "ScannerAudio.h"
#include "ScannerFactory.h"
#include "win32/sync.h"

namespace m2mux {

// What the scanner asks of its pin.
class CPin_In::ScanSide : public IScannerOwner {
 public:
  explicit ScanSide(CPin_In& pin) : pin(pin) {}
  // Null between runs, when the pin has no memory.
  uint8_t* HeldStart() override { return pin.memory ? pin.memory->ReadPos() : nullptr; }
  uint8_t* HeldEnd() override { return pin.memory ? pin.memory->End() : nullptr; }
  CPacketQueue& TimingQueue() override { return *pin.timing; }
  CPacketQueue& PacketQueue() override { return pin.sender->Queue(); }
  int PacketiseUnit(const PacketEntry& unit) override { return pin.sender->PacketiseUnit(unit); }
  int32_t SetFrameDuration(int64_t d) override { return pin.sender->SetFrameDuration(d); }
  int StreamInfoComplete(int64_t d) override { return pin.sender->StreamInfoComplete(d); }
  int64_t FrameDuration() const override { return pin.sender->FrameDuration(); }
  int32_t InitialShiftMs() const override { return pin.cfg.initialTimeShift; }
  int32_t CorrectEBSize() const override { return pin.cfg.correctEBSize; }
  int32_t AnnouncedBitrate() const override { return pin.cfg.announcedBitrate; }
  void SetAnnouncedBitrate(int32_t v) override { pin.cfg.announcedBitrate = v; }
  void SetRealBitrate(int32_t v) override { pin.cfg.realBitrate = v; }
  void SetLeakValue(double v) override { pin.sender->SetTBLeakRate(v); }
  void SetEBSize(int32_t v) override { pin.sender->SetEBSize(v); }
  int64_t BytesReceived() const override { return int64_t(pin.bytesReceived.load()); }
  // A descriptor the scanner found in an earlier run is already in the list.
  void AddESDescriptor(const uint8_t* bytes, int32_t length) override {
    for (const auto& raw : pin.rawDescriptors)
      if (raw->SerialisedSize() == length && std::memcmp(raw->Bytes(), bytes, size_t(length)) == 0) return;
    pin.AddDescriptor(bytes, length);
  }
  // The pin takes over the block and releases it with free, here on replacement or in the
  // destructor, so it has to come from malloc.
  void SetMediaTypeBlock(void* block) override {
    std::free(pin.cfg.mediaType);
    pin.cfg.mediaType = block;
  }
  int64_t BufferingTicks() const override { return pin.sender->MaxLead(); }
  int32_t LpcmChunk() const override {
    // The three wave getters below fall back to 2 channels, 16 bits and 48,000 Hz where the pin
    // has no positive value, so the chunk is computed from usable numbers.
    return LPCMParams::For(WaveChannels(), WaveBitsPerSample(), WaveSamplingRate()).payload;
  }
  int32_t WaveChannels() const override { return pin.channels > 0 ? pin.channels : 2; }
  int32_t WaveBitsPerSample() const override { return pin.bitsPerSample > 0 ? pin.bitsPerSample : 16; }
  int32_t WaveSamplingRate() const override { return pin.cfg.frequency > 0 ? pin.cfg.frequency : 48000; }
  bool IsVideo() const override { return IsVideoClass(pin.cfg.streamType); }
  bool EndOfStream() const override { return pin.ended.load(); }
  bool Flushing() const override { return pin.IsFlushing(); }
  int64_t BaseTime() const override { return pin.filter->BaseTime(); }
  int TimingMode() const override { return pin.filter->Settings()->timingMode; }
  int OutputKind() const override { return pin.filter->Settings()->output; }

 private:
  CPin_In& pin;
};

// The memory as the sender sees it: the current run's block, or nothing. Every answer is
// taken under the queue lock (the scheduler also asks outside it; the lock is recursive).
class CPin_In::MemorySide : public IStreamMemory {
 public:
  explicit MemorySide(CPin_In& pin) : pin(pin) {}
  void Release(uint32_t n) override {
    {
      SPL::ScopedLock hold(pin.sender->Lock());
      if (pin.memory) pin.memory->Release(n);
    }
    // Wakes a Receive that waits in WaitForRoom. The signal comes after this scope has let go of
    // the lock, which the woken thread needs first.
    if (pin.roomEvent) SetEvent(pin.roomEvent);
  }
  bool IsEmpty() const override {
    SPL::ScopedLock hold(pin.sender->Lock());
    return !pin.memory || pin.memory->Count() == 0;
  }
  // Start and Size describe the whole block, from its base to its capacity, not the bytes held at
  // the moment.
  const uint8_t* Start() const override {
    SPL::ScopedLock hold(pin.sender->Lock());
    return pin.memory ? pin.memory->Base() : nullptr;
  }
  uint64_t Size() const override {
    SPL::ScopedLock hold(pin.sender->Lock());
    return pin.memory ? uint64_t(pin.memory->Capacity()) : 0;
  }

 private:
  CPin_In& pin;
};

CPin_In::CPin_In(CR35* f, CCritSec* lock, HRESULT* phr, const char16_t* pinName, CProgram* p, int32_t n)
    : CBaseInputPin("R35 input", f, lock, phr, pinName),
      ConfigStreamImpl(&cfg),
      filter(f),
      program(p),
      number(n),
      name(pinName) {
  CreateParams(&nameField);
  cfg.streamNumber = n;
  // The sender keeps a view of the memory through this object, so it is built first; the block
  // itself comes with PrepareRun.
  memorySide = std::make_unique<MemorySide>(*this);
  sender = std::make_unique<CStreamSender>(cfg, *memorySide, f->Engine());
  scanSide = std::make_unique<ScanSide>(*this);
  program->NonDelegatingAddRef();
  roomEvent = CreateEvent(FALSE, FALSE);
  m_bCanReconnectWhenActive = TRUE;
}

CPin_In::~CPin_In() {
  ReleaseRun();
  if (cfg.mediaType) std::free(cfg.mediaType);
  cfg.mediaType = nullptr;
  if (roomEvent) CloseHandle(roomEvent);
  DeleteParams();
  program->NonDelegatingRelease();
}

void CPin_In::SetProgram(CProgram* p) {
  if (p == program) return;
  // The new program is referenced before the old one is released; the reference held here is the
  // one the destructor gives back.
  p->NonDelegatingAddRef();
  program->NonDelegatingRelease();
  program = p;
}

int CPin_In::Growths() const { return memory ? memory->Growths() : 0; }

// An unconnected pin counts as drained, so it does not hold up the end of the output. A connected
// one must have ended and have no bytes, timing entries or queued packets left, all checked under
// one hold of the lock.
bool CPin_In::IsDrained() {
  if (!IsConnected()) return true;
  if (!ended.load()) return false;
  SPL::ScopedLock hold(sender->Lock());
  return (!memory || memory->Count() == 0) && (!timing || timing->IsEmpty()) && sender->Queue().IsEmpty();
}

// Reached from CMemManager::Compact while Receive writes under the queue lock. Both queues and the
// scanner point into the block, and one left out would go on reading from the old position.
void CPin_In::Shifted(uint32_t d) {
  if (timing) timing->Shift(d);
  sender->Queue().Shift(d);
  if (scanner) scanner->Shift(d);
}

void CPin_In::Rebased(const uint8_t* oldBase, const uint8_t* newBase) {
  if (timing) timing->Rebase(oldBase, newBase);
  sender->Queue().Rebase(oldBase, newBase);
  if (scanner) scanner->Rebase(oldBase, newBase);
}

HRESULT CPin_In::Active() {
  {
    CAutoLock hold(m_pLock);
    inactive.store(false);
    filter->InputActivated(*this);
  }
  // Keeps Receive out until the run's memory and scanner exist. The outcome of PrepareRun goes to
  // the filter through InputPrepared, not to the caller.
  CAutoLock hold(&receiveLock);
  const HRESULT prepared = PrepareRun();
  filter->InputPrepared(*this, prepared);
  return CBaseInputPin::Active();
}

HRESULT CPin_In::PrepareRun() {
  const int32_t t = cfg.streamType;
  if (t == BrMuxer::kFree) return S_OK;
  // DVD LPCM arrives big-endian: the program stream writer leaves its words as they are.
  cfg.dvdLpcmInput = dvdLpcm && t == BrMuxer::kPCM ? 1 : 0;
  bytesReceived.store(0);
  ended.store(false);
  adtsPresent = false;
  firstAACPending = true;
  firstTimeSeen.store(false);
  lastStart.store(0);
  // Makes the first ProcessInput step run even if nothing has been received.
  pendingWork.store(true);
  if (IsConnected()) filter->AwaitFirstSample();
  SPL::ScopedLock hold(sender->Lock());
  if (!timing) timing = std::make_unique<CPacketQueue>(kTimingQueueCapacity);
  timing->Clear();
  // The scanner holds positions in the old block, so it goes before that block is replaced.
  scanner.reset();
  memory = std::make_unique<CMemManager>(static_cast<IMemoryMoves&>(*this));
  const long init = memory->Init(cfg.inputBufferSize);
  sender->PrepareRun();
  if (init != S_OK) {
    // A null `memory` marks the run as unusable: Receive and ProcessInput test for it and return
    // without work.
    memory.reset();
    dlog::FatalError("R35: input %d: no memory of %d bytes", number, cfg.inputBufferSize);
    return E_OUTOFMEMORY;
  }
  if (sender->FrameDuration() > 0) sender->SetFrameDuration(sender->FrameDuration());
  if (IsConnected()) filter->StreamToDescribe();
  scanner = CreateScanner(t, *scanSide);
  // A null scanner is normal for the types HasScanner denies, and a failure for the others.
  if (HasScanner(t) && !scanner) {
    dlog::FatalError("R35: input %d: no scanner for stream type %d", number, t);
    return E_OUTOFMEMORY;
  }
  // Streams without a scanner describe themselves at once.
  if (!scanner && IsConnected()) sender->StreamInfoComplete(sender->FrameDuration());
  return S_OK;
}

// Ends a run, from Inactive or the destructor. The sender's queue outlives the run, so it is
// emptied here of entries that point into the freed block.
void CPin_In::ReleaseRun() {
  SPL::ScopedLock hold(sender->Lock());
  scanner.reset();
  memory.reset();
  timing.reset();
  sender->Queue().Clear();
}

HRESULT CPin_In::Inactive() {
  const HRESULT hr = CBaseInputPin::Inactive();
  // Flag and event come before `receiveLock`: a Receive waiting for room holds that lock, and it
  // leaves its loop when it wakes and finds the pin inactive.
  inactive.store(true);
  if (roomEvent) SetEvent(roomEvent);
  CAutoLock hold(&receiveLock);
  ReleaseRun();
  return hr;
}

// Call with the queue lock held exactly once: it is left during the wait so that the output thread
// can release bytes, and a second hold would keep that thread out. The memory may be gone on
// return, so callers test it again. False means the pin stopped or is flushing. The 100 ms limit
// makes the caller look again even without a signal.
bool CPin_In::WaitForRoom(bool grow) {
  if (grow && memory) memory->Grow();
  filter->NotifyDataArrived();
  sender->Lock().Leave();
  WaitForSingleObject(roomEvent, 100);
  sender->Lock().Enter();
  return !inactive.load() && !IsFlushing();
}

HRESULT CPin_In::Receive(IMediaSample* sample) {
  CAutoLock hold(&receiveLock);
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  if (IsFlushing() || inactive.load() || ended.load()) return S_FALSE;
  IMediaSample2* s2 = nullptr;
  if (FAILED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2))) || !s2) return S_FALSE;
  AM_SAMPLE2_PROPERTIES props{};
  hr = s2->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props));
  s2->Release();
  if (FAILED(hr)) return S_FALSE;
  const bool timed = (props.dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
  PacketEntry entry{};
  entry.size = props.lActual;
  entry.hasPTS = timed ? 1 : 0;
  entry.pts = timed ? props.tStart : 0;
  // An untimed first sample leaves `firstTimeSeen` false, so the first timed one still sets the
  // start and tells the filter. This stands before the empty-sample exit, so a timed sample
  // without data counts too.
  if (!firstTimeSeen.load()) {
    if (timed) {
      firstStart = props.tStart;
      firstTimeSeen.store(true);
      filter->FirstSampleSeen();
    } else {
      firstStart = 0;
    }
  }
  if (entry.size <= 0 || !props.pbBuffer) return S_OK;
  // Raw AAC gets its ADTS header in front: the sample's time belongs to the header's first byte.
  int32_t header = 0;
  if (cfg.streamType == BrMuxer::kAAC) {
    hr = InsertADTSHeader(props.pbBuffer, entry.size, header);
    if (hr != S_OK) return hr;
  }
  // Taken after InsertADTSHeader, which may wait for room under its own hold of this lock.
  SPL::ScopedLock q(sender->Lock());
  if (!memory) return S_OK;
  // A sample larger than the fully grown block would keep the loop below waiting for room that
  // cannot come.
  if (!memory->CouldEverHold(entry.size)) {
    dlog::FatalError("R35: input %d: a sample of %d bytes cannot fit its memory", number, entry.size);
    return E_OUTOFMEMORY;
  }
  const bool everyEntry = cfg.streamType == BrMuxer::kPCM || cfg.streamType == BrMuxer::kDVDSubtitles ||
                          cfg.streamType == BrMuxer::kPrivateData || cfg.streamType == BrMuxer::kByteStream;
  // The listed types get a timing entry for each sample, timed or not; other types get one for
  // timed samples alone.
  const bool record = timed || everyEntry;
  while (!inactive.load() && !IsFlushing()) {
    if (!memory) return S_OK;
    // The slot is checked before the bytes are written, so they do not land in memory without
    // their entry. Growing the block would not free a slot, hence false.
    if (record && timing->FreeSlots() == 0) {
      if (!WaitForRoom(false)) break;
      continue;
    }
    if (!memory->Write(props.pbBuffer, entry.size)) {
      if (!WaitForRoom(true)) break;
      continue;
    }
    // Worked out after Write, which may have moved the block. With a 7-byte header and 300 sample
    // bytes the entry starts 307 bytes before the end; `receiveLock` keeps other samples from
    // coming between the two.
    entry.data = memory->End() - entry.size - header;
    if (timed) lastStart.store(props.tStart);
    if (record) timing->Push(entry);
    bytesReceived.fetch_add(uint64_t(entry.size));
    // Set before the filter is notified, or the woken output thread could find no pending work and
    // skip the step.
    pendingWork.store(true);
    filter->NotifyDataArrived();
    break;
  }
  return S_OK;
}

HRESULT CPin_In::InsertADTSHeader(const uint8_t* data, int32_t size, int32_t& written) {
  // The first sample of a run decides: if it starts with 0xFF the stream is taken to carry ADTS
  // headers already, and later samples pass unchanged.
  if (firstAACPending) {
    adtsPresent = data[0] == 0xFF;
    firstAACPending = false;
  }
  if (adtsPresent) return S_OK;
  if (size >= 7 && std::memcmp(data, lastADTS, 7) == 0) return S_OK;
  const CMediaType& mt = CurrentMediaType();
  if (!mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX) + 2) return S_OK;
  const uint8_t* asc = mt.pbFormat + sizeof(WAVEFORMATEX);
  // The two configuration bytes hold 5 bits of object type, 4 of frequency index and 4 of
  // channels: 0x12 0x10 gives object 2, index 4 and 2 channels.
  const uint32_t object = asc[0] >> 3;
  const uint32_t frequency = ((asc[0] & 7) << 1) | (asc[1] >> 7);
  const uint32_t channels = (asc[1] >> 3) & 15;
  const int64_t length = int64_t(size) + 7;
  // ADTS carries only the first four object types, a coded frequency and channel
  // configurations 1 to 7, in frames of at most 8,191 bytes.
  if (object < 1 || object > 4 || frequency == 15 || channels == 0 || channels > 7 || length > 8191) {
    dlog::FatalError("R35: input %d: AAC configuration or frame that ADTS cannot carry", number);
    return E_INVALIDARG;
  }
  uint8_t h[7];
  h[0] = 0xFF;
  h[1] = 0xF1;
  h[2] = uint8_t(((object - 1) << 6) | (frequency << 2) | (channels >> 2));
  // The 13-bit frame length, header included, is spread over three bytes as 2, 8 and 3 bits. For
  // 300 sample bytes it is 307, and with the configuration above the header reads FF F1 50 80 26
  // 7F FC.
  h[3] = uint8_t(((channels & 3) << 6) | (length >> 11));
  h[4] = uint8_t((length >> 3) & 0xFF);
  h[5] = uint8_t(((length & 7) << 5) | 0x1F);
  h[6] = 0xFC;
  std::memcpy(lastADTS, h, 7);
  SPL::ScopedLock q(sender->Lock());
  while (!inactive.load() && !IsFlushing()) {
    if (!memory) return S_OK;
    if (memory->Write(h, 7)) {
      bytesReceived.fetch_add(7);
      written = 7;
      return S_OK;
    }
    if (!WaitForRoom(true)) break;
  }
  return E_ABORT;
}

int CPin_In::ProcessInput() {
  if (inactive.load()) return 0;
  // Nothing received since the last step left nothing behind: the step would find nothing.
  if (!pendingWork.exchange(false) && !ended.load() && !IsFlushing()) return 0;
  SPL::ScopedLock hold(sender->Lock());
  if (!memory || !timing) return 0;
  // Without a free packet slot nothing could be queued, so the work is marked as still to do.
  if (sender->Queue().FreeSlots() == 0) {
    pendingWork.store(true);
    return 0;
  }
  if (scanner) {
    // A reference to the memory's own scan position, so the scanner's progress is kept there for
    // the next step and follows each compaction.
    uint8_t*& scan = memory->ScanPos();
    scanner->Scan(&scan, uint32_t(memory->End() - scan));
    if (ended.load() && scanner->Flushed()) {
      scanner->EndUndescribed();
      // Bytes the scanner left outside every unit (a stream without a header it knows) are
      // never sent: once everything else has gone they are dropped, so the input drains.
      if (sender->Queue().IsEmpty() && memory->Count() > 0) {
        dlog::FatalError("R35: input %d: %d bytes at the end of the stream held no unit", number, int(memory->Count()));
        memory->Release(uint32_t(memory->Count()));
      }
    }
    // Unscanned bytes or a full queue leave work behind that no new sample may announce.
    if (scan != memory->End() || sender->Queue().FreeSlots() == 0) pendingWork.store(true);
    return 0;
  }
  // Milliseconds become 100 ns units: a shift of 500 gives (500 + 213) * 10000 = 7,130,000 plus
  // the base time. The cast comes first so that the product is formed in 64 bits.
  const int64_t offset = (int64_t(cfg.initialTimeShift) + 213) * 10000 + filter->BaseTime();
  PacketEntry e;
  // The entry is popped once the sender has accepted it. The offset is added to the local copy, so
  // an entry that was refused and is read again does not get it twice.
  while (timing->PeekHead(e) == 0) {
    if (e.hasPTS) e.pts += offset;
    if (e.hasTime) e.dts += offset;
    if (sender->PacketiseUnit(e) != 0) {
      pendingWork.store(true);
      break;
    }
    timing->PopHead();
  }
  // Bytes without a timing entry (a stream type that records only timed samples) go with
  // the last entry forwarded; what remains is released once nothing refers to it.
  return 0;
}

HRESULT CPin_In::BeginFlush() {
  CAutoLock f(m_pLock);
  const HRESULT hr = CBaseInputPin::BeginFlush();
  // Flushing is flagged and the event set before `receiveLock` is requested below, so a Receive
  // waiting for room gives up and frees that lock.
  sender->flushing = true;
  if (roomEvent) SetEvent(roomEvent);
  // Downstream flushes first, so that an output thread waiting on it lets the scheduler go.
  filter->OnInputBeginFlush();
  {
    // Locks are taken in the order filter, schedule, receive, queue; Receive takes the last two in
    // the same order, and changing it here could deadlock.
    std::lock_guard<std::recursive_mutex> schedule(filter->ScheduleLock());
    CAutoLock r(&receiveLock);
    SPL::ScopedLock q(sender->Lock());
    if (!inactive.load()) {
      // Both queues are emptied before the memory is reset, because Reset does not tell them that
      // their pointers are void.
      sender->Queue().Clear();
      if (timing) timing->Clear();
      if (memory) memory->Reset();
      firstTimeSeen.store(false);
      if (sender->TB()) sender->TB()->Reset();
      if (sender->EB()) sender->EB()->Reset();
    }
  }
  return hr;
}

HRESULT CPin_In::EndFlush() {
  CAutoLock f(m_pLock);
  dlog::Scope mark(">%08X %d: CPin_In(%d)::EndFlush", uint32_t(number));
  firstTimeSeen.store(false);
  {
    SPL::ScopedLock q(sender->Lock());
    // The scanner's state from before the flush is dropped under the queue lock, before the sender
    // is told that flushing is over and before the base class ends the flush.
    if (scanner) scanner->Reset();
    sender->flushing = false;
    pendingWork.store(true);
  }
  const HRESULT hr = CBaseInputPin::EndFlush();
  filter->OnInputEndFlush();
  return hr;
}

HRESULT CPin_In::EndOfStream() {
  // Waits for a Receive in progress, so its sample is stored before the stream is marked as ended.
  CAutoLock hold(&receiveLock);
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  // A repeated call stops here, so the filter hears of the end once per run.
  if (ended.exchange(true)) return S_OK;
  {
    SPL::ScopedLock q(sender->Lock());
    sender->ended = true;
  }
  filter->OnInputEndOfStream();
  return S_OK;
}

}  // namespace m2mux
