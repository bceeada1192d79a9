// IMediaSeeking and IMediaPosition for every output pin: positions, duration and rate in the
// caller's time format (media time, frame or byte), each change turned into one seek of the
// navigation manager.
#pragma once

#include <atomic>
#include <cstdint>

#include "dshow/seeking.h"

namespace DMX {

class NavManager;

// Conversions between media time, frames and bytes through the bit rate and the time per frame.
class NavSeekFormat {
 public:
  virtual ~NavSeekFormat() = default;
  // A null format is the current one. E_INVALIDARG for an unknown pair or a zero divisor.
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat);
  LONGLONG RefTimeToCurrent(LONGLONG rt);  // 0 when not convertible
  LONGLONG CurrentToRefTime(LONGLONG value);
  HRESULT SetTimeFormat(const GUID* format);
  static bool IsKnownFormat(const GUID& format);

  std::atomic<uint32_t> m_dwBitrate{0};
  std::atomic<uint32_t> m_dwTimePerFrame{333333};
  GUID m_CurrentTimeFormat = TIME_FORMAT_MEDIA_TIME;
};

class NavSeekImpl : public CSourceSeeking, public CSourcePosition, public NavSeekFormat {
 public:
  NavSeekImpl(NavManager* manager, IUnknown* outer, HRESULT* phr, CCritSec* lock);

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMediaSeeking
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat) override;
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;

  // IMediaPosition
  HRESULT get_Duration(REFTIME* length) override;
  HRESULT get_CurrentPosition(REFTIME* time) override;
  HRESULT get_StopTime(REFTIME* time) override;

  virtual HRESULT ApplyPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags);
  HRESULT UpdateDuration();
  void Refresh();

  // The positions in the current format (under the filter lock).
  void ReadPositions(LONGLONG* start, LONGLONG* stop, LONGLONG* duration);

 protected:
  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override { return ChangeStart(); }
  HRESULT ChangeRate() override { return ChangeStart(); }

 private:
  CCritSec* Lock() const { return CSourceSeeking::m_pLock; }

  NavManager* m_pManager;
  DWORD m_dwCurrentFlags = 0;
  DWORD m_dwStopFlags = 0;
};

}  // namespace DMX
