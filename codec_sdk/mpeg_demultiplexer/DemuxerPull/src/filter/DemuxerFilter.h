// The MPEG demultiplexer filter object: one class for two registered filters (the MPEG
// demultiplexer and the stream parser). It owns the input pin, the data dispatcher with its
// data parser, the output pin list, the stream registry, the navigation manager and the
// settings, and answers the owner questions of the output pins, the dispatcher and the
// navigation manager.
//
// Locks: the filter lock (state changes, pin lists, connection set-up) is taken before the
// streaming lock (every block of the pull thread, end of stream, flushes); the pull thread takes
// only the streaming lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DataDispatcher.h"
#include "DemuxerPinInput.h"
#include "EConfig.h"
#include "HostSeeking.h"
#include "NavManager.h"
#include "OutPins.h"
#include "SRRegistry.h"
#include "dshow/pins.h"
#include "dshow/register.h"

namespace DMX {

inline constexpr CLSID CLSID_ZanduStreamParser = {0x34D5C790, 0xEE4D, 0x4E8E, {0xAF, 0x09, 0x21, 0x09, 0xB1, 0x06, 0x61, 0x44}};

class DemuxerFilter : public CBaseFilter,
                      public ISpecifyPropertyPages,
                      public DemuxerConfig,
                      public DemuxerIMPEGSplitterSeeking,
                      public DataDispatcherOwner,
                      public NavManagerOwner {
 public:
  // The class factory's creation functions (E_OUTOFMEMORY, or Init's failure, and no object).
  static CUnknown* CreateDemultiplexer(IUnknown* outer, HRESULT* phr);
  static CUnknown* CreateStreamParser(IUnknown* outer, HRESULT* phr);

  DemuxerFilter(IUnknown* outer, HRESULT* phr);
  ~DemuxerFilter() override;
  // The input pin and the navigation manager; the settings of the host process.
  HRESULT Init();

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // CBaseFilter / IBaseFilter
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  const AMOVIESETUP_FILTER* GetSetupData() override;
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT QueryVendorInfo(LPWSTR* info) override;

  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;

  // IModuleConfig: the index names load or save an index; both under the configuration lock.
  HRESULT SetValue(const GUID* id, VARIANT* value) override;
  HRESULT GetValue(const GUID* id, VARIANT* value) override;
  HRESULT CheckStoredVersion() override { return DemuxerConfig::CheckStoredVersion(); }
  // The change hook: the working record becomes the committed snapshot.
  HRESULT OnParamsChanged(LONG count, const GUID* ids, DWORD reason) override;

  // The data path (the input pin calls these).
  HRESULT ProcessData(IMediaSample* sample, REFERENCE_TIME sampleStart, REFERENCE_TIME requestedStart);
  // 1: go on reading (backward playback repositioned the reader); 0: end of stream delivered.
  HRESULT OnEndOfStream();
  HRESULT BeginFlush();
  HRESULT EndFlush();
  HRESULT OnSeek();
  BOOL HasOpenOutput();
  HRESULT CompleteConnect(IPin* pin);
  HRESULT BreakConnect();
  void RemoveOutputPins();

  // Index files: the source's file name (260 wide characters), save, load, build.
  HRESULT GetSourceFileName(WCHAR* buffer);
  HRESULT SaveIndex(const WCHAR* name);
  HRESULT LoadIndex(const WCHAR* name);
  HRESULT IndexPerform(InputStreamReader* reader);

  // DemuxerPinOwner / DataDispatcherOwner
  CBaseFilter* GetBaseFilter() override { return this; }
  CCritSec* GetFilterLock() override { return &m_FilterLock; }
  const EConfig* GetSettings() override { return DemuxerConfig::GetSettings(); }
  SRRoot* GetSRRoot() override { return &m_SRRoot; }
  NavManager* GetNavManager() override { return m_pNavManager; }
  CSequentialAllocator* GetReadAllocator() override;
  void AddPin(DemuxerPinOutput* pin, SRStream* stream) override;
  double GetRate() override;
  void SetStreamType(_eStreamType type) override { DemuxerConfig::SetStreamType(type); }
  bool IsStreamParser() override { return m_bStreamParser; }
  // Set once by the stream parser's creation function.
  void SetStreamParserMode() { m_bStreamParser = true; }

  // NavManagerOwner
  void SetBaseTime(int64_t rtBaseTime) override { DemuxerConfig::SetBaseTime(rtBaseTime); }
  int64_t GetExternalDuration() override { return DemuxerIMPEGSplitterSeeking::GetExternalDuration(); }
  HRESULT SetRate(double dRate) override;
  IUnknown* GetOuter() override { return GetOwner(); }

  CCritSec* GetStreamingLock() { return &m_StreamingLock; }
  DataDispatcher* GetDataDispatcher() { return &m_Dispatcher; }
  OutPins* GetOutPins() { return &m_OutPins; }
  DemuxerPinInput* GetInputPin() const { return m_pInputPin; }
  CSequentialAllocator* GetAllocator() { return GetReadAllocator(); }
  void NotifyPinSeeking(DemuxerPinOutput* pin) { m_OutPins.OnSeekingInterface(pin); }

 private:
  HRESULT IndexFileName(const WCHAR* name, WCHAR* source, std::u16string* index);
  // At the end of a pass: the input grew past the data taken (its writer goes on).
  bool InputGrowsOn();
  // The bytes left in the read allocator at the end of the input, through the end-of-data pass.
  void ProcessPending();

  CCritSec m_FilterLock;
  CCritSec m_StreamingLock;
  DataDispatcher m_Dispatcher;
  OutPins m_OutPins;
  DemuxerPinInput* m_pInputPin = nullptr;
  NavManager* m_pNavManager = nullptr;
  SRRoot m_SRRoot;
  bool m_bStreamParser = false;
  // Output pins of earlier connections, deleted with the filter.
  std::vector<std::unique_ptr<DemuxerPinOutput>> m_RetiredPins;
  // The input position of the byte after the last block taken into the read allocator.
  int64_t m_llWindowEnd = 0;
  // The byte position the current pass was asked to start at.
  int64_t m_llRequestedPos = 0;
  // The input's length as last seen (first at connection) and when it last changed: an input
  // counts as finished once its length stays the same for the wait for growth.
  int64_t m_llSeenLength = 0;
  std::chrono::steady_clock::time_point m_tSeenChange;
  // A pass continuing a growing input (and its seek).
  bool m_bContinuing = false;
  bool m_bContinued = false;
};

// The registration records of both filters and the factory table's size.
extern const AMOVIESETUP_FILTER kDemuxerSetup;
extern const AMOVIESETUP_FILTER kStreamParserSetup;

}  // namespace DMX
