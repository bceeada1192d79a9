// The multiplexer-plus filter: its parameter set, its pins and programs, the engine it drives
// and the output thread that runs the scanners and the scheduler.
#pragma once

#include <atomic>
#include <mutex>
#include <memory>
#include <vector>

#include "CModuleConfig.h"
#include "MuxEngine.h"
#include "PinIn.h"
#include "PinOut.h"
#include "Program.h"
#include "com/persist.h"
#include "dshow/pins.h"

namespace m2mux {

class CR35;

class ConfigMuxerImpl : public ModuleConfig::CModuleConfigImpl<ConfigBrMux> {
 public:
  static constexpr ULONG kVersion = 16;
  explicit ConfigMuxerImpl(ConfigBrMux* block);
  ~ConfigMuxerImpl() override { DeleteParams(); }
  void CreateParams();
  HRESULT CheckStoredVersion() override { return StoredVersion() == kVersion ? S_OK : E_FAIL; }
  void SetParamShown(const GUID& id, bool shown);
};

class CR35 : public CBaseFilter,
             public ConfigMuxerImpl,
             public ISpecifyPropertyPages,
             public CAMThread,
             public IProgramOwner,
             public IEngineReport,
             public IEngineOwner {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  CR35(IUnknown* outer, HRESULT* phr);
  ~CR35() override;

  // One identity: the filter's.
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return GetOwner()->AddRef(); }
  ULONG Release() override { return GetOwner()->Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetClassID(CLSID* clsid) override;

  // IBaseFilter
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT Stop() override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT QueryVendorInfo(LPWSTR* info) override;
  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;

  // IModuleConfig / IPersistStream
  HRESULT SetValue(const GUID* id, VARIANT* value) override;
  HRESULT GetValue(const GUID* id, VARIANT* value) override;
  HRESULT OnParamsChanged(LONG count, const GUID* ids, DWORD reason) override;
  // The bulk operations are serialised: the parameters' changed marks are shared by every
  // caller (the host's threads, the page, the graph's state changes).
  HRESULT ApplyPending(DWORD reason) override;
  HRESULT DiscardPending() override;
  HRESULT ResetToDefaults() override;
  HRESULT Save(IStream* stream, BOOL clear_dirty) override;
  HRESULT Load(IStream* stream) override;

  // IProgramOwner
  bool IsStreaming() const override { return m_State != State_Stopped; }
  int32_t OutputType() const override { return settings.output; }
  HRESULT CreateStream(CProgram& program, int32_t number, ProgramStream* out) override;
  HRESULT RemoveStream(CProgram& program, const ProgramStream& stream) override;
  std::vector<CProgram*> Programs() const override { return programs; }
  uint8_t AACStreamTypeByte() const override { return uint8_t(aacStreamType); }
  // IEngineReport, IEngineOwner
  void ReportFatal(const char* text) override;
  void ResetClockStart(CR35Engine& engine) override;
  bool ProducerMustStop() const override;

  // Collections.
  CProgram* AddProgram();
  bool RemoveProgram(CProgram* program);
  CPin_In* AddInputPin(int32_t number, CProgram* program);
  void RemoveInputPin(CPin_In* pin);
  HRESULT MergePrograms();
  HRESULT MoveStreamToProgram(CPin_In& pin, CProgram& target);
  HRESULT GetSeekingFromInputs(REFIID riid, void** ppv);
  void ReconnectOutput();
  CProgram* ProgramOf(IUnknown* config) const;
  const std::vector<CPin_In*>& InputPins() const { return inputs; }

  // What the pins ask.
  CR35Engine& Engine() { return *engine; }
  ConfigBrMux* Settings() { return &settings; }
  const ConfigBrMux* Settings() const { return &settings; }
  uint32_t AACStreamType() const { return aacStreamType; }
  int64_t BaseTime() const { return baseTime.load(std::memory_order_acquire); }
  int32_t UniquePID(const CPin_In& pin, int32_t value) const;
  int32_t RangePick(const CPin_In& pin, int32_t first, int32_t last) const;
  void StreamUpdated(CPin_In& pin);
  void StreamPIDChanged(CProgram& program, int32_t oldPid, int32_t newPid);
  void SetCompatibilityNone();
  void NotifyDataArrived();
  void InputActivated(CPin_In& pin);
  void InputPrepared(CPin_In& pin, HRESULT hr);
  void AwaitFirstSample();
  void FirstSampleSeen();
  void StreamToDescribe();
  void OnInputBeginFlush();
  void OnInputEndFlush();
  void OnInputEndOfStream();
  CPin_Out& OutputPin() { return *output; }

  // Output type 3.
  int EstimateTimestampedRate();
  void PadAlignedUnit();
  void CountAlignedUnit() { alignedUnit = (alignedUnit + 1) & 31; }
  uint32_t AlignedUnit() const { return alignedUnit; }
  int64_t FirstOutputTime() const;
  void AddOutputBytes(uint64_t n) { totalOutputBytes += n; }

 protected:
  DWORD ThreadProc() override;

 private:
  bool WaitForWork();
  void ComputeBaseTime();
  bool AllInputsDone();
  void DeliverInputs(bool& drained);
  void OneScheduledPass(bool& drained);
  void TimestampedPass(bool& drained);
  HRESULT SetI4(const GUID& id, int32_t v);
  void RebuildEngineTopology();
  void SetUpTimestampedProgram();
  HRESULT FilterSetValue(const GUID& id, VARIANT* value);

  CCritSec filterLock;
  CCritSec workLock;
  // The block the engine reads (`settings`) and the one the parameters write (`params`):
  // while streaming, committed values reach the engine at the output thread's next pass and
  // the statistics go back the other way, both under `paramsLock`, so no field is shared
  // between threads without it.
  ConfigBrMux settings;
  ConfigBrMux params;
  std::recursive_mutex paramsLock;
  void SyncParams();
  // Held by the output thread around each delivery step and scheduling step, and by an
  // input's flush while it empties the queues and buffer models the scheduler reads.
  std::recursive_mutex scheduleLock;

 public:
  std::recursive_mutex& ScheduleLock() { return scheduleLock; }

 private:
  std::unique_ptr<CPin_Out> output;
  std::unique_ptr<CR35Engine> engine;
  std::vector<CPin_In*> inputs;
  std::vector<CPin_In*> retiredInputs;  // removed pins, deleted with the filter
  std::vector<CProgram*> programs;
  uint32_t aacStreamType = 15;
  HANDLE workEvent = nullptr;
  HANDLE initialDataEvent = nullptr;
  int32_t pendingWork = 0;
  std::atomic<bool> streaming{false};
  std::atomic<bool> stopRequest{false};
  std::atomic<bool> endOfStream{false};
  std::atomic<bool> prepareFailed{false};
  HRESULT prepareResult = S_OK;
  bool clockStart = false;
  std::atomic<bool> baseTimeSet{false};
  std::atomic<int64_t> baseTime{0};
  int64_t nextEstimate = 0;
  uint32_t alignedUnit = 0;
  uint64_t totalOutputBytes = 0;
  std::atomic<int32_t> activeInputs{0};
  std::atomic<int32_t> awaitingFirst{0};
  std::atomic<int32_t> endedInputs{0};
  bool tearingDown = false;
};

}  // namespace m2mux
