// Seek calculators: for one stream, which byte interval must still be parsed before the
// stream's restart point is known, or nothing more once it is stored in the stream. The base
// serves streams that are not navigated; the audio calculator restarts an elementary audio
// stream at the request's byte position; the PES calculator navigates by the stream's PES
// headers and their presentation times (a bisection) or by byte position.
#pragma once

#include <cstdint>

#include "NavCollection.h"
#include "NavSeekPosition.h"

namespace DMX {

class SRStream;

class NavScanerCalculator {
 public:
  NavScanerCalculator() = default;
  virtual ~NavScanerCalculator() = default;
  NavScanerCalculator(const NavScanerCalculator&) = delete;
  NavScanerCalculator& operator=(const NavScanerCalculator&) = delete;

  virtual void SetSeekData(const NavSeekPosition&) {}
  virtual void ResetScanState() {}
  // S_OK: parse [*start, *stop] and ask again (a stop of 0x7FFFFFFFFFFFFFFF is the end of the
  // input); S_FALSE: the seek result is stored; a failure: this stream's seek failed.
  virtual HRESULT GetScanInterval(int64_t*, int64_t*) { return S_FALSE; }
  virtual HRESULT GetScanIntervalNear(int64_t*, int64_t*, int64_t, int64_t) { return S_FALSE; }

  int64_t m_llScanStart = kUndefined;
  int64_t m_llScanStop = kUndefined;
};

class NavScanerCalculatorAudio : public NavScanerCalculator {
 public:
  NavScanerCalculatorAudio(SRStream* stream, NavCollection* collection) : m_pStream(stream), m_pCollection(collection) {}
  void SetSeekData(const NavSeekPosition& pos) override { m_SeekPos = pos; }
  HRESULT GetScanInterval(int64_t* start, int64_t* stop) override;

 protected:
  SRStream* m_pStream;
  NavCollection* m_pCollection;
  NavSeekPosition m_SeekPos;
};

class NavScanerCalculatorPES : public NavScanerCalculator {
 public:
  using It = NavCollection::It;
  // Bisection passes before the search answers its lower bound.
  static constexpr int kMaxBisectionPasses = 128;

  NavScanerCalculatorPES(SRStream* stream, NavCollection* collection) : m_pStream(stream), m_pCollection(collection) {}
  void SetSeekData(const NavSeekPosition& pos) override;
  HRESULT GetScanInterval(int64_t* start, int64_t* stop) override;
  HRESULT GetScanIntervalNear(int64_t* start, int64_t* stop, int64_t llPos, int64_t rtTime) override;

  HRESULT GetNearestByPTS(It& nearest);
  HRESULT GetNearestByOffset(It& nearest);
  HRESULT GetNearestPTSByOffset(int64_t llPos, It& nearest);
  HRESULT CompleteSeekPTS(It nearest, int64_t hint);
  HRESULT CompleteSeekOffset(It nearest);
  bool IsOutsideHint(int64_t position, int64_t time, int64_t hint);

  const NavSeekPosition& GetSeekPos() const { return m_SeekPos; }

 protected:
  HRESULT Interval(int64_t start, int64_t stop) {
    m_llScanStart = start;
    m_llScanStop = stop;
    return S_FALSE;
  }
  int64_t Bitrate() const;
  void Take(It x, int64_t syncTime);

  SRStream* m_pStream;
  NavCollection* m_pCollection;
  NavSeekPosition m_SeekPos;
};

}  // namespace DMX
