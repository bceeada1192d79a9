// The source collections: the visual collection (videos and pictures) and the music collection
// hold their sources in production order, register each with the core's media index, and
// analyse them one after another, polled by a 10 ms multimedia timer.
#pragma once

#include <vector>

#include "CritSecLock.h"
#include "OutsideInterfaces.h"
#include "SourceDualTable.h"
#include "ZDCObjEnvProxy.h"
#include "ZDCoreEventsProxy.h"
#include "ZDSourceInterfaces.h"
#include "ZDSource_Generic.h"
#include "com/automation.h"
#include "com/object.h"
#include "win32/sync.h"

class CZDSourceCollection_Base : public ZDCObjEnvProxy, public IZDSourceCollection, public CProxy_IDualZDCoreEvents {
 public:
  explicit CZDSourceCollection_Base(DWORD dwKind);
  ~CZDSourceCollection_Base() override;
  CZDSourceCollection_Base(const CZDSourceCollection_Base&) = delete;
  CZDSourceCollection_Base& operator=(const CZDSourceCollection_Base&) = delete;

  // The core's analysis component: its media index and its second interface are queried.
  void SetCoreInterfaces(IUnknown* spAI);
  // Set by the core before it starts the collection's analysis: the next StartAnalysisProc
  // starts no poll timer of its own (the core's timer polls the collection), and clears it.
  void SetExtPoll(bool on) {
    CritSecLock lock(m_cs);
    m_bExtPoll = on;
  }

  // Every change of the list, and every read of it, holds m_cs; a change that drops the source
  // being analysed stops that source's analysis, and the collection's analysis goes on with
  // the next source (Clear ends it).
  HRESULT Clear() override;
  HRESULT AddSourceFile(ULONG dwType, BSTR bsUrlPath, ULONG dwLoadFlags) override;
  HRESULT AddSource(ULONG dwType, IZDSource* pZDSrc, ULONG dwLoadFlags) override;
  // E_INVALIDARG also for a target index at or past the end; the analysed index stays on its
  // source.
  HRESULT MoveSource(ULONG ulIdxFrom, ULONG ulIdxTo) override;
  HRESULT RemoveSource(ULONG ulIdx, IZDSource** ppZDSrc) override;
  HRESULT StartAnalysisProc(ULONG dwReserved) override;
  // The progress of the whole collection; the classes fire their AnalysisDone on top.
  HRESULT GetAnalysisProgress(double* plfProg) override;
  HRESULT StopAnalysisProc() override;
  HRESULT get_Source(ULONG ulIdx, IZDSource** ppZDSrc) override;
  HRESULT get_Size(ULONG* pulSize) override;

  DWORD Kind() const { return m_dwKind; }
  DWORD LastErrorCode() const { return m_dwLastErr; }
  std::u16string LastErrorText() const { return m_cbsLastErr.Str(); }
  virtual const CLSID& ClassId() const = 0;

 protected:
  // The progress step of the base (no event).
  HRESULT PollCollection(double* plfProg);
  // The class's final release: a running analysis is reported and stopped, the sources and
  // the core interfaces released.
  void ReleaseCollection();
  HRESULT AddLoadedSource(IZDSource* pZDSrc, ULONG dwLoadFlags);
  HRESULT RefuseType();
  // Under m_cs: the next source not yet analysed is started (S_OK), or none is left (S_FALSE,
  // index -1); a failure of the source is returned.
  HRESULT StartNext();
  UINT DetachTimer();
  // Drops list entry ulIdx under m_cs (the list's reference goes to `dropped`); when it was the
  // source being analysed it goes to `stopped` (with a reference) and the analysis moves on.
  void DropEntry(ULONG ulIdx, IZDSource*& dropped, IZDSource*& stopped, UINT& timer);
  static void CollTimerProc(UINT uID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR);

  IUnknown* m_spAI = nullptr;
  IZDInfo* m_spZdI = nullptr;
  IZDSourceAnalysisInfo* m_spMI = nullptr;
  DWORD m_dwKind;
  ZDOwnedBstr m_cbsLastErr;
  DWORD m_dwLastErr = 0;
  std::vector<IZDSource*> m_Srclist;
  double m_lfProgress = -1.0;
  LONG m_lCurrAnalIdx = -1;
  HRESULT m_hrAnalysis = 0;
  CRITICAL_SECTION m_cs;
  UINT m_mmTimerID = 0;
  bool m_bExtPoll = false;  // under m_cs
  TimerTickGate m_ticks;  // the timer's ticks in flight, under m_cs
};

const ComDispatchTable& ZDSourceCollectionDispatchTable();

// The two collection classes: the base with the accepted kind, the dual, error information and
// the AnalysisDone of the collection when a poll finds the whole analysis complete.
template <const CLSID* Clsid, DWORD AcceptedKind>
class CZDSourceCollection : public ComObjectRoot,
                            public ZDDualDispatch<IDualZDSourceCollection, &ZDSourceCollectionDispatchTable>,
                            public ISupportErrorInfo,
                            public CZDSourceCollection_Base {
 public:
  CZDSourceCollection() : CZDSourceCollection_Base(AcceptedKind) {}

  BEGIN_INTERFACE_MAP(CZDSourceCollection)
  INTERFACE_ENTRY(IID_IZDSourceCollection, IZDSourceCollection)
  INTERFACE_ENTRY(IID_IDualZDSourceCollection, IDualZDSourceCollection)
  INTERFACE_ENTRY(IID_IDispatch, IDualZDSourceCollection)
  INTERFACE_ENTRY(IID_IZDGlobalEnvironment, IZDGlobalEnvironment)
  INTERFACE_ENTRY(IID_ISupportErrorInfo, ISupportErrorInfo)
  INTERFACE_ENTRY(IID_IConnectionPointContainer, IConnectionPointContainer)
  END_INTERFACE_MAP()

  void FinalRelease() { ReleaseCollection(); }
  const CLSID& ClassId() const override { return *Clsid; }
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
    return (riid == IID_IZDSourceCollection || riid == IID_IDualZDSourceCollection || riid == IID_IZDGlobalEnvironment)
               ? S_OK
               : S_FALSE;
  }
  HRESULT GetAnalysisProgress(double* plfProg) override {
    const HRESULT hr = PollCollection(plfProg);
    if (SUCCEEDED(hr) && *plfProg >= 1.0) {
      ZDOwnedBstr text(AcceptedKind == SRC_TYPE_MUSIC ? u"ZDSOURCECOLLECTION [MUSIC]" : u"ZDSOURCECOLLECTION [VISUAL]");
      Fire_AnalysisDone(text);
    }
    return hr;
  }
};

using CZDSourceCollection_Visual = CZDSourceCollection<&CLSID_ZDSourceCollection_Visual, SRC_TYPE_VIDEO | SRC_TYPE_IMAGE>;
using CZDSourceCollection_Music = CZDSourceCollection<&CLSID_ZDSourceCollection_Music, SRC_TYPE_MUSIC>;

HRESULT ZDCreateSourceCollection_Visual(IUnknown* outer, REFIID riid, void** ppv);
HRESULT ZDCreateSourceCollection_Music(IUnknown* outer, REFIID riid, void** ppv);
// The collection object behind an IZDSourceCollection of this module (null for another).
CZDSourceCollection_Base* ZDSourceCollectionFrom(IZDSourceCollection* pColl);
