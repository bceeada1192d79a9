// CZDSource_Music (coclass ZDSource_Music): one music file of a production. On the source base
// it adds the media check of the file, its facts and tags (IZDMusicInfo, through
// MusicInfoAdp), the audio analysis worker and an audio preview through the engine's player.
#pragma once

#include <memory>

#include "MusicInfoAdp.h"
#include "PreviewPlayer.h"
#include "SourceMediaCheck.h"
#include "SourceDualTable.h"
#include "ZDSourceInterfaces.h"
#include "ZDSource_Generic.h"
#include "com/automation.h"
#include "com/object.h"


const ComDispatchTable& ZDSourceMusicDispatchTable();

class CZDSource_Music : public ComObjectRoot,
                        public ZDDualDispatch<IDualZDSource_Music, &ZDSourceMusicDispatchTable>,
                        public ISupportErrorInfo,
                        // Claims no safety option: its analysis writes files named by the caller.
                        public ComObjectSafetyImpl<CZDSource_Music, 0>,
                        public CZDSource_Generic,
                        public IZDMusicInfo,
                        public IZDUsageInfo {
 public:
  CZDSource_Music();
  ~CZDSource_Music() override;

  BEGIN_INTERFACE_MAP(CZDSource_Music)
  INTERFACE_ENTRY(IID_IZDSource, IZDSource)
  INTERFACE_ENTRY(IID_IDualZDSource_Music, IDualZDSource_Music)
  INTERFACE_ENTRY(IID_IDispatch, IDualZDSource_Music)
  INTERFACE_ENTRY(IID_ISupportErrorInfo, ISupportErrorInfo)
  INTERFACE_ENTRY(IID_IObjectSafety, IObjectSafety)
  INTERFACE_ENTRY(IID_IConnectionPointContainer, IConnectionPointContainer)
  INTERFACE_ENTRY(IID_IZDMusicInfo, IZDMusicInfo)
  INTERFACE_ENTRY(IID_IZDGlobalEnvironment, IZDGlobalEnvironment)
  INTERFACE_ENTRY(IID_IZDUsageInfo, IZDUsageInfo)
  END_INTERFACE_MAP()

  HRESULT FinalConstruct();
  void FinalRelease();

  const CLSID& ClassId() const override { return CLSID_ZDSource_Music; }
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  // IZDSource (the generic methods come from the base).
  HRESULT LoadFile(BSTR bsUrlPath, ULONG dwFlags) override;
  HRESULT Clone(IZDSource** ppZDSrc) override;
  HRESULT StartAnalysisProc(BSTR bsDscrpFile) override;
  HRESULT GetAnalysisProgress(double* plfProg) override;
  HRESULT StopAnalysisProc() override;
  HRESULT SetupRender(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain) override;
  HRESULT RefreshRender(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain) override;
  HRESULT GetRenderStatus(ULONG* pdwStatus) override;
  HRESULT StartRenderProc() override;
  HRESULT StopRenderProc() override;
  HRESULT PauseRenderProc(double* plfProg) override;
  HRESULT GetRenderProgress(double* plfProg) override;
  HRESULT SeekToProgress(double lfProg) override;
  HRESULT ShutdownRender() override;
  HRESULT get_RenderVolume(double* plfVol) override;
  HRESULT put_RenderVolume(double lfVol) override;
  HRESULT get_IsSupported(VARIANT_BOOL* pbSupported) override;
  HRESULT get_Start(double* plfSt) override;
  HRESULT put_Start(double lfSt) override;
  HRESULT get_Stop(double* plfEn) override;
  HRESULT put_Stop(double lfEn) override;
  // The generic ones that the dual shares.
  ZD_SOURCE_GENERIC_DUAL_PROPERTIES
  HRESULT get_IsAnalysed(VARIANT_BOOL* b) override { return CZDSource_Generic::get_IsAnalysed(b); }

  // IDualZDSource_Music's own forms.
  HRESULT LoadFile(BSTR bsUrlPath, ULONG dwFlags, VARIANT_BOOL* pbSucceeded) override;
  HRESULT StartAnalysisProc(BSTR bsDscrpFile, VARIANT_BOOL* pbSucceeded) override;
  HRESULT SetupRender(VARIANT_BOOL* pbSucceeded) override;

  // IZDMusicInfo.
  HRESULT GetArtworkBuffer(DWORD_PTR* ppBuf, ULONG* pulSize) override;
  HRESULT GetArtworkCodec(ULONG* pdwType) override;
  HRESULT get_Duration(double* plfDur) override;
  HRESULT get_EffDuration(double* plfDur) override;
  HRESULT get_DRMProtected(VARIANT_BOOL* pbProtected) override;
  HRESULT get_DRMBitrate(LONG* plBitrate) override;
  HRESULT get_SongTitle(BSTR* pbsTitle) override;
  HRESULT get_Artiste(BSTR* pbsArtist) override;
  HRESULT get_AlbumTitle(BSTR* pbsAlbum) override;

  // IZDUsageInfo over the base's keeper.
  HRESULT GetUsedClipInfo(ULONG ulIdx, double* plfStart, double* plfEnd) override;
  HRESULT get_DurationUsed(double* plfDur) override { return DurationUsed(plfDur); }
  HRESULT get_UsedClipCount(ULONG* pulCount) override { return UsedClipCount(pulCount); }

  HRESULT _FinalUpdateForMakeZdTL(DWORD dwMakeFlags) override;

  // The file the engine, the analysis and the preview use (".zan" in scrambled mode).
  std::u16string MediaFile() const { return m_cbsMediaFile.Str(); }

 private:
  void MusicReset();
  // The media check of m_cbsMediaFile, made once per load (shared with clones); a copy.
  std::shared_ptr<SourceMediaCheck> EnsureMediaCheck();
  // Loads the tags once per load; true when this call loaded them.
  bool LoadMusicInfo();
  HRESULT CheckFileLoaded();
  HRESULT NoRenderer();
  HRESULT PrepareRender();
  // The media check's support verdict (the check made first).
  bool CheckSupported();
  static std::unique_ptr<AnalyseThreadBase> MakeWorker(CZDSource_Generic* self);
  static void ReadDurationOnce(CZDSource_Generic* self);

  std::unique_ptr<AnalyseThreadBase> m_pAnalyseThread;
  IZDPreviewPlayer* m_spPlayer = nullptr;
  LONGLONG m_llSt = 0, m_llEn = 0;
  LONG m_lVolume = 0;
  double m_lfRenderProg = -1.0;
  std::shared_ptr<SourceMediaCheck> m_spFGChk;
  MusicInfoAdp m_musicInfo;
};

HRESULT ZDCreateSource_Music(IUnknown* outer, REFIID riid, void** ppv);
