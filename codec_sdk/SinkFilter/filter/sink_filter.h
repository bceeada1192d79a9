// The sink filter: an aggregable COM object that owns the base filter, its one input pin, the
// parameter set and the writer that puts received bytes into (numbered) media files and their
// navigation index files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dshow/pins.h"
#include "dshow/seeking.h"
#include "sink_index.h"
#include "sink_params.h"
#include "spl/container_probes.h"
#include "spl/containers.h"
#include "spl/descriptors.h"
#include "spl/ts_streams.h"

namespace sink {

class CSinkFilter;

// A growable byte array: appends reallocate to exactly the size needed; removing more than
// the size from the front does nothing.
class CSinkBuffer {
 public:
  explicit CSinkBuffer(size_t capacity) { bytes_.reserve(capacity); }
  void Append(const uint8_t* data, size_t n) { bytes_.insert(bytes_.end(), data, data + n); }
  void RemoveFront(size_t n) {
    if (n <= bytes_.size()) bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
  }
  void Clear() { bytes_.clear(); }
  const uint8_t* Data() const { return bytes_.data(); }
  size_t Size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

class CSinkInputPin : public CRenderedInputPin {
 public:
  static constexpr size_t kBufferBytes = 2097152;
  static constexpr size_t kDetectAbove = 2076672;  // 0x1FB000
  // With the index on, the most bytes held back waiting for an I picture of the indexed
  // stream; past it the index is suspended for the run and the bytes are written unindexed.
  static constexpr size_t kHeldBackLimit = 64u << 20;

  CSinkInputPin(CSinkFilter* filter, CBaseFilter* base, CCritSec* lock, CCritSec* receive_lock, HRESULT* phr);
  ~CSinkInputPin() override;

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int, CMediaType*) override { return VFW_S_NO_MORE_ITEMS; }
  HRESULT CompleteConnect(IPin*) override { return S_OK; }
  HRESULT Active() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT EndOfStream() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveCanBlock() override { return S_FALSE; }
  HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }

  // Sets up the analysis of a stream type (0 VES, 1 PS, 2 TS): the parser processor and the
  // index that listens to it. Under the filter lock.
  void SetupAnalysis(uint32_t type);
  void ReleaseProcessor();
  // Feeds the bytes still in the analysis buffer to the parser as the end of the data.
  void ParseRemainder();
  // Writes the media bytes between two stream positions from the front of the write buffer.
  HRESULT WriteGop(int64_t from, int64_t to, int64_t time);
  void AppendIndexEntries(int fd, bool new_file, int64_t base_position);
  void UpdateIndexHeader(bool flush);
  sinkidx::CSinkIndex& IndexOf(uint32_t type);
  sinkidx::CSinkIndex& CurrentIndex() { return IndexOf(stream_type_); }
  void SetIndexFile(int fd);
  void ResetBuffers();
  // Runs stream detection on the analysis buffer (also from a fuzz target: `force`).
  bool Detect(uint32_t type) const;
  uint32_t StreamTypeInUse() const { return stream_type_; }
  void SetStreamId(uint32_t id) { stream_id_ = id; }
  CSinkBuffer& WriteBuffer() { return write_; }
  CSinkBuffer& AnalysisBuffer() { return analysis_; }
  bool HasProcessor() const { return processor_ != nullptr; }
  // Hands the analysis buffer to the parser and drops what it finished with.
  void ParseAnalysis();
  // Writes every byte of the write buffer as one piece.
  HRESULT FlushWriteBuffer(int64_t time) { return WriteGop(write_start_, write_start_ + int64_t(write_.Size()), time); }

 private:
  void Consume();
  void DropSkipped();

  CSinkFilter* filter_;
  CCritSec* receive_lock_;
  uint32_t stream_type_ = 0;
  uint32_t stream_id_ = 224;
  CSinkBuffer analysis_{kBufferBytes};
  CSinkBuffer write_{kBufferBytes};
  int64_t stream_position_ = 0;
  // The stream position of the write buffer's first byte.
  int64_t write_start_ = 0;
  // Bytes of an element the parser claimed beyond what it was given, dropped as they come.
  uint32_t skip_ = 0;
  bool parsing_ = false;
  bool deferred_setup_ = false;
  uint32_t deferred_type_ = 0;
  std::unique_ptr<SPL::ParserProcessorBase> processor_;
  sinkidx::CSinkIndex ves_index_;
  sinkidx::CSinkPSAttach ps_attach_;
  sinkidx::CSinkTSAttach ts_attach_;
};

class CSinkBaseFilter : public CBaseFilter {
 public:
  CSinkBaseFilter(CSinkFilter* owner, IUnknown* outer, CCritSec* lock, HRESULT* phr);
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  const AMOVIESETUP_FILTER* GetSetupData() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT BaseRun(REFERENCE_TIME start) { return CBaseFilter::Run(start); }
  HRESULT BasePause() { return CBaseFilter::Pause(); }
  HRESULT BaseStop() { return CBaseFilter::Stop(); }

 private:
  CSinkFilter* owner_;
};

class CSinkFilter : public CUnknown, public IFileSinkFilter2, public ISpecifyPropertyPages, public sinkidx::SinkIndexHost {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  CSinkFilter(IUnknown* outer, HRESULT* phr);
  ~CSinkFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IFileSinkFilter / IFileSinkFilter2
  HRESULT SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE* mt) override;
  HRESULT GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* mt) override;
  HRESULT SetMode(DWORD flags) override;
  HRESULT GetMode(DWORD* flags) override;
  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;

  // State changes (through the base filter).
  HRESULT Run(REFERENCE_TIME start);
  HRESULT Pause();
  HRESULT Stop();

  // The writer.
  HRESULT OpenOutputFile(const WCHAR* name);
  void CloseOutputFiles();
  std::u16string MakeNumberedName(int32_t number);
  HRESULT WriteData(const uint8_t* data, uint64_t length, int64_t time);
  void ResetOutput();
  void WriteInitialIndexHeader(const WCHAR* name);

  // SinkIndexHost
  HRESULT WriteGop(int64_t from, int64_t to, int64_t time) override;
  int64_t IndexStartTime() override { return settings_.start_time; }
  void IndexWritten(int64_t span, uint32_t entries, bool new_file) override;

  // The change hook.
  HRESULT OnParamsChanged(LONG count, const GUID* ids);

  CSinkConfig& Config() { return *config_; }
  sink_settings& Settings() { return settings_; }
  CSinkBaseFilter* Base() const { return base_.get(); }
  CSinkInputPin* Pin() const { return pin_.get(); }
  CCritSec* FilterLock() { return &filter_lock_; }
  bool LimitReached() const { return limit_reached_; }
  bool IndexOn() const { return settings_.index_switch == 1; }
  bool SinkToNull() const { return settings_.output_mode == SINK_OUTPUT_NULL; }
  bool Stopped() const { return base_->IsStopped() != FALSE; }
  bool Running() const;
  const std::string& IndexFileName() const { return index_name_; }

 private:
  friend class CSinkInputPin;
  static HRESULT Hook(void* self, LONG count, const GUID* ids);
  // Applies the pending changes at a write; a batch the hook refused is not presented again
  // until a parameter changes or a host applies it.
  void ApplyAtWrite();
  std::string PendingSnapshot();
  HRESULT TestFolder(const std::u16string& name);
  void SetNameField(const std::u16string& name);
  HRESULT CreateMediaFile(const std::u16string& name);
  HRESULT WriteMedia(const uint8_t* data, size_t n);
  HRESULT Crop(const uint8_t* data, uint64_t length, int64_t time, bool by_size);
  void CountBytes(uint64_t n);
  void FinishIndexHeader();
  // The index is off for the rest of the run and the held bytes are written unindexed: after
  // a failed detection, when the held bytes pass their bound, or when the analysis changes
  // while streaming (`settings_change`).
  HRESULT SuspendIndex(bool failed_detection);
  HRESULT HoldBackOverflow(bool settings_change);
  void LoadSettings();
  void SaveSettings();

  sink_settings settings_;
  std::unique_ptr<CSinkConfig> config_;
  CCritSec filter_lock_;
  CCritSec receive_lock_;
  std::unique_ptr<CSinkBaseFilter> base_;
  std::unique_ptr<CSinkInputPin> pin_;
  CPosPassThru* position_ = nullptr;

  int media_fd_ = -1;
  int index_fd_ = -1;
  std::string index_name_;
  // The name of the media file opened last.
  std::u16string media_name_;
  std::u16string saved_base_;
  uint32_t files_started_ = 0;
  int32_t next_number_ = 0;
  int64_t file_start_time_ = 0;
  bool switch_request_ = false;
  bool writer_sets_name_ = false;
  bool name_direct_ = false;
  bool limit_reached_ = false;
  uint32_t last_file_error_ = 0;
  HRESULT last_write_error_ = S_OK;
  // The stream position of the first byte of the piece being written (index on).
  int64_t piece_position_ = 0;
  bool detection_done_ = false;
  bool index_suspended_ = false;
  bool internal_apply_ = false;
  int hook_depth_ = 0;
  bool refused_ = false;
  std::string refused_snapshot_;

  friend class CSinkBaseFilter;
};

// The filter's registration data (one pin of any type).
const AMOVIESETUP_FILTER* SinkSetupData();

// errno as the system error a Win32 caller would see, and as an HRESULT.
uint32_t Win32ErrorOf(int error);
HRESULT HResultOfError(uint32_t win32_error);

}  // namespace sink
