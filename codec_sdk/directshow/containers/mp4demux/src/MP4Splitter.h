// The MP4 demultiplexer filter: the filter object, its pull input pin over the upstream
// IAsyncReader, the per-track delivery state and the dispatcher that walks the library's
// sample index over the read ring, the output pins, seeking and the parameter set.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "CModuleConfig.h"
#include "CSequentialAllocator.h"
#include "CSubAllocator.h"
#include "FilterCreate.h"
#include "apullpin.h"
#include "com/persist.h"
#include "demuxer.h"
#include "dshow/pins.h"
#include "dshow/queue.h"
#include "dshow/seeking.h"
#include "zandump4demux.h"

namespace MP4Demux {

constexpr REFERENCE_TIME kNoTime = 0x7FFFFFFFFFFFFFFFLL;
constexpr LONGLONG kUnits = 10000000;
// The read ring: 128 buffers of 64 KiB.
constexpr LONG kRingBuffers = 128;
constexpr LONG kRingBufferSize = 65536;

// Four-character codes, first character in the most significant byte.
constexpr uint32_t FourCC(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

// Truncation of a double into 64 bits that saturates instead of being undefined.
int64_t SaturatingTicks(double value);

class CMP4SplitterFilter;
class CSplitterInputPin;
class CSplitterOutputPin;

// ---- settings ----
struct tagMP4DemuxerParams {
  long fieldRate;
  long annexB;
  long adts;
  unsigned char videoTrackId;
  unsigned char audioTrackId;
  unsigned char odProfileLevel;
  unsigned char sceneProfileLevel;
  unsigned char audioProfileLevel;
  unsigned char visualProfileLevel;
  long videoBufferSize;
  long videoMaxBitrate;
  long videoAvgBitrate;
  long audioBufferSize;
  long audioMaxBitrate;
  long audioAvgBitrate;
  long odBufferSize;
  unsigned char bifsConfig;
};

class CMP4DemuxerParams : public ModuleConfig::CModuleConfigImpl<tagMP4DemuxerParams> {
 public:
  CMP4DemuxerParams(CMP4SplitterFilter* filter, IUnknown* owner, tagMP4DemuxerParams* block);
  ~CMP4DemuxerParams() override;
  HRESULT CheckStoredVersion() override { return StoredVersion() == 3 ? S_OK : E_FAIL; }
  HRESULT OnParamsChanged(LONG count, const GUID* ids, DWORD reason) override;

 private:
  CMP4SplitterFilter* filter_;
};

// The registry key of the settings: the filter's key, a backslash and the host's file name
// (`host` null: this process's executable), or "\Default" when the name is shorter than two
// characters.
std::u16string SettingsKey(const char* host, bool* per_host = nullptr);
std::u16string DefaultSettingsKey();

// ---- the parser's reader over IAsyncReader ----
class CAsyncDmuxReader final : public DmuxReader {
 public:
  void Bind(IAsyncReader* reader) { reader_ = reader; }
  uint64_t GetSize() override;
  int ReadAt(void* destination, uint32_t count, uint64_t offset, uint32_t* done) override;
  int SeekTo(uint64_t) override { return 0; }

 private:
  IAsyncReader* reader_ = nullptr;
};

// ---- delivery state ----
struct PrerollNode {
  REFERENCE_TIME time;
  uint64_t offset;
};

// What a seek asks for: by time (mode 0) or by frame (mode 1).
struct CSeekPosition {
  int mode = 0;
  REFERENCE_TIME startTime = 0, stopTime = kNoTime;
  LONGLONG startFrame = 0, stopFrame = 0;
};

class CStreamInfoBase {
 public:
  CStreamInfoBase(CMP4SplitterFilter* filter, uint32_t trackId, bool video);
  virtual ~CStreamInfoBase() = default;
  void Flush() { Reset(); }
  void ApplySeek();
  void Reset();
  // Fills the prepared values for a seek; E_FAIL when no start sample is found.
  virtual HRESULT Seek(const CSeekPosition& position) = 0;
  void RestartReader();

  CSplitterInputPin* inputPin = nullptr;
  CSplitterOutputPin* outputPin = nullptr;
  double frameDuration = 0;  // seconds
  float rate = 1.0f;
  std::vector<PrerollNode> preparedPreroll, preroll;
  uint32_t nextSample = 1;
  uint32_t stopSample = 0;
  uint64_t startOffset = 0;
  // In 100 ns units, with its fraction: truncating each step made the times drift from the
  // file's (half a unit per 44.1 kHz AAC frame).
  double runningTime = 0;
  uint32_t preparedStartSample = 1, preparedStopSample = 0;
  uint64_t preparedStartOffset = 0;
  REFERENCE_TIME preparedTimeOffset = 0;
  // Rate and segment start of a seek, put in force with the rest while the reader is held.
  float preparedRate = 1.0f;
  REFERENCE_TIME preparedSegmentStart = 0;
  uint32_t lengthSize = 4;
  uint32_t trackId;
  bool video;

 protected:
  CMP4SplitterFilter* filter_;
  // The stop sample for a stop time (no change for none).
  void PrepareStop(REFERENCE_TIME stopTime);
};

class CStreamInfoVideo final : public CStreamInfoBase {
 public:
  CStreamInfoVideo(CMP4SplitterFilter* f, uint32_t id) : CStreamInfoBase(f, id, true) {}
  HRESULT Seek(const CSeekPosition& position) override;
};

class CStreamInfoAudio final : public CStreamInfoBase {
 public:
  CStreamInfoAudio(CMP4SplitterFilter* f, uint32_t id) : CStreamInfoBase(f, id, false) {}
  HRESULT Seek(const CSeekPosition& position) override;
};

class CStreamInfoCollector {
 public:
  void Add(CStreamInfoBase* s) { list_.push_back(std::unique_ptr<CStreamInfoBase>(s)); }
  void Clear() { list_.clear(); }
  void ResetAll();
  CStreamInfoBase* FindByTrack(uint32_t trackId);
  size_t Count() const { return list_.size(); }
  CStreamInfoBase* At(size_t i) { return i < list_.size() ? list_[i].get() : nullptr; }
  // The rate and segment start that the next ApplySeekAll puts in force.
  void PrepareRateAndSegment(float rate, REFERENCE_TIME segmentStart);
  HRESULT SeekAll(const CSeekPosition& position);
  void RestartFromEarliest();
  void ApplySeekAll(DmuxSampleIndex& index);

  double frameDuration = 20000000.0;

 private:
  std::vector<std::unique_ptr<CStreamInfoBase>> list_;
};

// ---- dispatcher ----
class CDataDispatcher {
 public:
  explicit CDataDispatcher(CMP4SplitterFilter* filter) : filter_(filter) {}
  HRESULT Dispatch(IMediaSample* sample, REFERENCE_TIME position, DMX::CSequentialAllocator* allocator);
  // Drops a sample being gathered (flushes, seeks, stops).
  void DropGathered();

 private:
  HRESULT Cut(uint64_t offset, BYTE* data, LONG length, LONG* consumed);
  HRESULT Deliver(const DmuxRecord& entry, CStreamInfoBase* stream, BYTE* data);
  HRESULT Gather(const DmuxRecord& entry, CStreamInfoBase* stream, uint64_t offset, BYTE* data, LONG length,
                 LONG* consumed);
  bool IsSync(const DmuxRecord& entry);
  void Times(const DmuxRecord& entry, CStreamInfoBase* stream, REFERENCE_TIME* start, REFERENCE_TIME* stop);

  CMP4SplitterFilter* filter_;
  std::map<uint32_t, double> fractions_;
  // A sample too large for the ring, gathered into memory of its own.
  std::vector<BYTE> gathered_;
  size_t gatheredFill_ = 0;
  bool gathering_ = false;
  std::vector<BYTE> scratch_;
};

// ---- input ----
class CImplPullPin final : public DMX::CAdaptivePullPin {
 public:
  explicit CImplPullPin(CSplitterInputPin* pin) : pin_(pin) {}
  ~CImplPullPin() override { Disconnect(); }
  HRESULT DecideAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
  HRESULT Receive(IMediaSample* sample, REFERENCE_TIME sampleStart, REFERENCE_TIME requestedStart) override;
  HRESULT EndOfStream() override;
  void OnError(HRESULT hr) override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT OnSeek() override;
  BOOL HasOpenOutput() override { return !stopReading.load(); }

  std::atomic<bool> stopReading{false};
  // Set once a failure was reported for the pass, so the event and end of stream come once.
  std::atomic<bool> errorReported{false};

 private:
  CSplitterInputPin* pin_;
};

class CSplitterInputPin final : public CBaseInputPin {
 public:
  CSplitterInputPin(CMP4SplitterFilter* filter, CCritSec* lock, HRESULT* phr);
  ~CSplitterInputPin() override;

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  HRESULT RestartAt(REFERENCE_TIME start);
  HRESULT StopReading();
  void ReleasePending();
  // The block hand-over from the reader thread.
  HRESULT ReceiveBlock(IMediaSample* sample, REFERENCE_TIME position);
  IAsyncReader* Reader() const { return pull_.GetReader(); }
  DMX::CSequentialAllocator* Sequential() const { return seq_; }
  CImplPullPin& Pull() { return pull_; }

 private:
  CMP4SplitterFilter* filter_;
  CImplPullPin pull_;
  DMX::CSequentialAllocator* seq_ = nullptr;
  REFERENCE_TIME readStart_ = 0;
};

// ---- output ----
class CSplitterOutputPin final : public CDynamicOutputPin {
 public:
  CSplitterOutputPin(CMP4SplitterFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);
  ~CSplitterOutputPin() override;

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT BreakConnect() override;
  HRESULT DeliverEndOfStream() override;
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;

  HRESULT Deliver(BYTE* data, LONG length, REFERENCE_TIME start, REFERENCE_TIME stop, double rate, bool sync);
  HRESULT DeliverCopy(const BYTE* data, LONG length, REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
  // A sample of its own memory (a sample the ring cannot hold); the pin takes the bytes.
  HRESULT DeliverOwned(std::vector<BYTE>&& bytes, REFERENCE_TIME start, REFERENCE_TIME stop, double rate, bool sync);

  void SetType(const CMediaType& mt) { m_mt = mt; }
  const CMediaType& Type() const { return m_mt; }
  // The sound types prepared beside the primary one (AAC: 0xA106; AMR: the two other AMR
  // subtypes), neither offered nor accepted: only the primary type connects.
  std::vector<CMediaType> alternatives;
  // Samples queued since creation, and of them those whose bytes were copied (configuration
  // samples, ADTS headers, start codes into a copy, samples gathered past the ring).
  std::atomic<uint64_t> samplesQueued{0}, samplesCopied{0};
  void SetSegmentStart(REFERENCE_TIME t) { segmentStart_ = t; }
  CStreamInfoBase* stream = nullptr;
  uint32_t audioCodec = 0;

 private:
  HRESULT Queue(IMediaSample* sample, REFERENCE_TIME start, REFERENCE_TIME stop, double rate, bool sync,
                bool preroll);
  CMP4SplitterFilter* filter_;
  CCritSec flushLock_;
  bool flushing_ = false;
  double rate_ = 1.0;
  bool discontinuity_ = false;
  REFERENCE_TIME segmentStart_ = 0, segmentStop_ = kNoTime;
  COutputQueue* queue_ = nullptr;
  CMemAllocator* copyAllocator_ = nullptr;
  DMX::CSubAllocator* sub_ = nullptr;
};

// ---- seeking ----
class CSeekManager;

class CFormatHelper {
 public:
  HRESULT SetFormat(const GUID* format);
  HRESULT Convert(LONGLONG* out, const GUID* target, LONGLONG value, const GUID* source) const;
  LONGLONG ToMediaTime(LONGLONG value) const;
  GUID format = TIME_FORMAT_MEDIA_TIME;
  double frameDuration = 20000000.0;
};

class CSeekImpl final : public CSourceSeeking {
 public:
  CSeekImpl(CSeekManager* manager, IUnknown* outer, HRESULT* phr, CCritSec* lock);
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                            const GUID* source_format) override;
  HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override;
  HRESULT GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT Reapply();
  void SetReady(REFERENCE_TIME duration, double frameDuration);

  CFormatHelper helper;

 protected:
  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override { return ChangeStart(); }
  HRESULT ChangeRate() override { return ChangeStart(); }

 private:
  void UpdateDuration();
  CSeekManager* manager_;
};

// IMediaPosition beside the seeking object: the same positions in seconds.
class CSeekPositionImpl final : public CSourcePosition {
 public:
  CSeekPositionImpl(CSeekManager* manager, IUnknown* outer, HRESULT* phr, CCritSec* lock);
  HRESULT get_Duration(REFTIME* length) override;
  HRESULT get_CurrentPosition(REFTIME* time) override;
  HRESULT get_StopTime(REFTIME* time) override;

 protected:
  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override;
  HRESULT ChangeRate() override;

 private:
  CSeekManager* manager_;
};

class CSeekManager {
 public:
  CSeekManager(CMP4SplitterFilter* filter, HRESULT* phr);
  ~CSeekManager();
  void Init();
  bool CanSeek(LONGLONG current, LONGLONG stop);
  HRESULT SetPositions(LONGLONG start, LONGLONG stop, double rate);
  HRESULT Reapply() { return seek_->Reapply(); }
  CSeekImpl* Seeking() const { return seek_; }
  CSeekPositionImpl* Position() const { return position_; }

  bool ready = false;
  REFERENCE_TIME duration = 0;
  double rate = 1.0;
  REFERENCE_TIME currentStart = 0;

 private:
  CSeekPosition Request(LONGLONG start, LONGLONG stop) const;
  CMP4SplitterFilter* filter_;
  CSeekImpl* seek_ = nullptr;
  CSeekPositionImpl* position_ = nullptr;
};

// ---- the filter ----
class CMP4SplitterFilter final : public CBaseFilter, public ISpecifyPropertyPages {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  ~CMP4SplitterFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT QueryVendorInfo(LPWSTR* info) override;
  HRESULT GetPages(CAUUID* pages) override;

  HRESULT CheckInputType(const CMediaType* mt);
  HRESULT CheckFirstBox(CSplitterInputPin* pin);
  HRESULT OnInputConnected(CSplitterInputPin* pin);
  void OnInputDisconnected();
  HRESULT AddOutputStream(CStreamInfoBase* stream, CSplitterOutputPin* pin);
  int CountOutputPins(const GUID& major);
  HRESULT ReceiveBlock(IMediaSample* sample, REFERENCE_TIME position, CSplitterInputPin* pin);
  void BeginFlushOutputs();
  void EndOfStreamOutputs();
  void EndFlushAll();
  HRESULT SwitchAnnexB(bool on);

  // Pin builders (called while the file is opened).
  HRESULT AddVideoTrack(CMP4TrackAtom* track);
  HRESULT AddAudioTrack(CMP4TrackAtom* track);

  CMP4Demuxer& Parser() { return parser_; }
  CStreamInfoCollector& Streams() { return streams_; }
  CCritSec* ReceiveLock() { return &receiveLock_; }
  CSeekManager* SeekManager() { return seek_.get(); }
  CMP4DemuxerParams* Params() { return params_.get(); }
  size_t OutputCount() const { return outputs_.size(); }
  CSplitterOutputPin* Output(size_t i) { return i < outputs_.size() ? outputs_[i] : nullptr; }
  CSplitterInputPin* Input() { return input_; }
  REFERENCE_TIME movieDuration = 0;
  uint32_t videoCodec = 0, audioCodec = 0;
  // Read by the reader thread; written when the settings change.
  std::atomic<bool> annexBOut{false}, adtsOut{false};
  tagMP4DemuxerParams settings{};

 private:
  friend CUnknown* ::FilterCreateInitialised<CMP4SplitterFilter>(IUnknown*, HRESULT*);
  CMP4SplitterFilter(IUnknown* outer, HRESULT* phr);
  HRESULT Init();
  void ReleaseOutputs();
  void ResetStreamsLocked();
  void FillTrackSettings(CMP4TrackAtom* track, bool video);
  // Makes the pin of a stream (named after the kind and the count of pins of its major type)
  // and links them; the stream is deleted on failure.
  HRESULT AddPin(CStreamInfoBase* stream, const CMediaType& mt, const char* kind, uint32_t codec);
  void SaveSettings();

  CCritSec filterLock_;
  CCritSec receiveLock_;
  CCritSec pinCountLock_;
  CSplitterInputPin* input_ = nullptr;
  std::vector<CSplitterOutputPin*> outputs_;
  std::vector<CSplitterOutputPin*> retired_;
  CStreamInfoCollector streams_;
  CMP4Demuxer parser_;
  CAsyncDmuxReader reader_;
  CDataDispatcher dispatcher_{this};
  std::unique_ptr<CSeekManager> seek_;
  std::unique_ptr<CMP4DemuxerParams> params_;
};

}  // namespace MP4Demux
