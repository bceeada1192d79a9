// Seeking: IMediaSeeking of a source (CSourceSeeking), IMediaPosition of a source
// (CSourcePosition), and the pass-through that answers both for a filter's output pin by
// asking the pin upstream of its input.
#pragma once

#include "dshow/base.h"

// IMediaSeeking in media time. Positions change through SetPositions and the rate through
// SetRate; each change calls the derived class's ChangeStart, ChangeStop or ChangeRate after
// the values are stored (outside the lock).
class CSourceSeeking : public CUnknown, public IMediaSeeking {
 public:
  CSourceSeeking(const char* name, IUnknown* outer, HRESULT* phr, CCritSec* lock);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT GetCapabilities(DWORD* caps) override;
  HRESULT CheckCapabilities(DWORD* caps) override;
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
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  // A rate of 0 is refused (E_INVALIDARG): positions are divided by it downstream.
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

 protected:
  virtual HRESULT ChangeStart() = 0;
  virtual HRESULT ChangeStop() = 0;
  virtual HRESULT ChangeRate() = 0;

  REFERENCE_TIME m_rtDuration = 0x3FFFFFFFFFFFFFFFLL;
  REFERENCE_TIME m_rtStart = 0;
  REFERENCE_TIME m_rtStop = 0x3FFFFFFFFFFFFFFFLL;
  double m_dRateSeeking = 1.0;
  DWORD m_dwSeekingCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                          AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration |
                          AM_SEEKING_CanPlayBackwards;
  CCritSec* m_pLock;
};

// IMediaPosition whose automation (IDispatch) calls answer E_NOTIMPL.
class CMediaPosition : public CUnknown, public IMediaPosition {
 public:
  CMediaPosition(const char* name, IUnknown* outer, HRESULT* phr = nullptr) : CUnknown(name, outer) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

constexpr LONG OATRUE = -1;
constexpr LONG OAFALSE = 0;

// IMediaPosition of a source in seconds, over its own start, stop, duration and rate.
class CSourcePosition : public CMediaPosition {
 public:
  CSourcePosition(const char* name, IUnknown* outer, HRESULT* phr, CCritSec* lock);

  HRESULT get_Duration(REFTIME* length) override;
  HRESULT put_CurrentPosition(REFTIME time) override;
  HRESULT get_CurrentPosition(REFTIME*) override { return E_NOTIMPL; }
  HRESULT get_StopTime(REFTIME* time) override;
  HRESULT put_StopTime(REFTIME time) override;
  HRESULT get_PrerollTime(REFTIME*) override { return E_NOTIMPL; }
  HRESULT put_PrerollTime(REFTIME) override { return E_NOTIMPL; }
  // A rate of 0 is refused (E_INVALIDARG).
  HRESULT put_Rate(double rate) override;
  HRESULT get_Rate(double* rate) override;
  HRESULT CanSeekForward(LONG* can) override;
  HRESULT CanSeekBackward(LONG* can) override;

 protected:
  virtual HRESULT ChangeStart() = 0;
  virtual HRESULT ChangeStop() = 0;
  virtual HRESULT ChangeRate() = 0;

  CCritSec* m_pLock;
  REFERENCE_TIME m_Duration = 0;
  REFERENCE_TIME m_Start = 0;
  REFERENCE_TIME m_Stop = 0;
  double m_Rate = 1.0;
};

// Answers IMediaSeeking and IMediaPosition for an output pin of a filter by passing each call
// to the pin connected to the filter's input `pin`. E_NOTIMPL when that pin is not connected or
// does not seek.
class CPosPassThru : public CMediaPosition, public IMediaSeeking {
 public:
  CPosPassThru(const char* name, IUnknown* outer, HRESULT* phr, IPin* pin);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT GetCapabilities(DWORD* caps) override;
  HRESULT CheckCapabilities(DWORD* caps) override;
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
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

  HRESULT get_Duration(REFTIME* length) override;
  HRESULT put_CurrentPosition(REFTIME time) override;
  HRESULT get_CurrentPosition(REFTIME* time) override;
  HRESULT get_StopTime(REFTIME* time) override;
  HRESULT put_StopTime(REFTIME time) override;
  HRESULT get_PrerollTime(REFTIME* time) override;
  HRESULT put_PrerollTime(REFTIME time) override;
  HRESULT put_Rate(double rate) override;
  HRESULT get_Rate(double* rate) override;
  HRESULT CanSeekForward(LONG* can) override;
  HRESULT CanSeekBackward(LONG* can) override;

 private:
  HRESULT Seeking(IMediaSeeking** s);
  HRESULT Position(IMediaPosition** p);
  IPin* pin_;
};

// IMediaSeeking or IMediaPosition (`riid`) of the pass-through in `slot`, made on first use over
// the input `pin` with `outer` counting its references; the slot then holds one reference, which
// its owner gives back with NonDelegatingRelease. E_OUTOFMEMORY, or the construction's failure
// (the slot stays empty).
HRESULT PosPassThruInterface(CPosPassThru*& slot, const char* name, IUnknown* outer, IPin* pin, REFIID riid, void** ppv);
