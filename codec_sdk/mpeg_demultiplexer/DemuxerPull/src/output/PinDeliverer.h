// The pin deliverers: where an output pin's media samples begin and which start time each
// carries. The plain deliverer passes every chunk on as one sample; the audio deliverer drops
// the bytes before the first frame header of its kind after a discontinuity; the video
// deliverers cut by picture (H.264: by slice) after each seek and stamp the first pictures with
// the times the seek listed, then pass chunks on again.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "NavSeekPosition.h"
#include "dshow/base.h"
#include "spl/h264.h"
#include "spl/mpeg4.h"
#include "spl/vc1.h"

namespace DMX {

class DemuxerPinOutput;

class PinDelivererBase {
 public:
  explicit PinDelivererBase(DemuxerPinOutput* pin) : m_pPin(pin) {}
  virtual ~PinDelivererBase() = default;
  PinDelivererBase(const PinDelivererBase&) = delete;
  PinDelivererBase& operator=(const PinDelivererBase&) = delete;

  // One chunk of the stream's payload at its input position; start undefined
  // (0x7FFFFFFFFFFFFFFF) when the chunk has no time.
  virtual HRESULT OnData(int64_t llPosition, const BYTE* pData, LONG lLength, int64_t rtStart, bool bDiscontinuity);
  virtual void Flush() {}
  virtual void SendAll() {}
  virtual void SetRate(double) {}

 protected:
  DemuxerPinOutput* m_pPin;
};

// Audio kinds of PinDelivererAudio.
enum : uint32_t { kAudioKindMpeg = 1, kAudioKindAAC = 3, kAudioKindAC3 = 4 };

class PinDelivererAudio : public PinDelivererBase {
 public:
  PinDelivererAudio(DemuxerPinOutput* pin, uint32_t dwKind) : PinDelivererBase(pin), m_dwKind(dwKind) {}
  HRESULT OnData(int64_t llPosition, const BYTE* pData, LONG lLength, int64_t rtStart, bool bDiscontinuity) override;

 private:
  // Offset of the first valid frame header of the kind, or -1.
  LONG FindFrame(const BYTE* pData, LONG lLength) const;
  uint32_t m_dwKind;
};

class PinDelivererVideo : public PinDelivererBase {
 public:
  static constexpr int64_t kNoTime = 0x7FFFFFFFFFFFFFFFLL;
  // The scratch buffer's first size; it grows to the chunk plus the carried tail.
  static constexpr LONG kScratchSize = 0x30000;

  explicit PinDelivererVideo(DemuxerPinOutput* pin);
  ~PinDelivererVideo() override;

  HRESULT OnData(int64_t llPosition, const BYTE* pData, LONG lLength, int64_t rtStart, bool bDiscontinuity) override;
  void Flush() override;
  void SendAll() override;
  void SetRate(double dRate) override;
  virtual void SetSeekFrameInfo(const NawSeekPositionList& list);
  bool IsFrameSeekMode();
  // The lock every operation runs under (recursive); the pin's pending-frame send takes it.
  CCritSec* GetLock() { return &m_Lock; }

 protected:
  // Scans the scratch buffer; returns the start of the bytes not yet delivered. Sets *pbBreak
  // when the remainder must go out now rather than be kept as a partial sample.
  virtual const BYTE* ParsePictures(bool* pbBreak) = 0;
  virtual void ResetParseState() = 0;

  // Delivers scratch bytes [pStart, pStart + lLength) from the memory they were copied from.
  HRESULT DeliverSample(const BYTE* pStart, LONG lLength);
  // A recognised sample start X against the pending start: 1 when a sample begins at X (the
  // bytes before it went out; the caller then sets the pending time and clears the awaiting
  // flag), 0 when X was handled by an earlier call, -1 when the seek list is used up (frame-seek
  // mode is off and the scan stops).
  int BeginSample(const BYTE* pX, const BYTE** ppPending, bool bForce);
  // The picture at X takes the next listed time.
  void StampPicture(int64_t rtTime) {
    m_rtPending = rtTime;
    m_bAwaitingFirstTime = false;
  }
  // The next time from the seek list (removing the record), divided by the rate; undefined when
  // the list is empty.
  int64_t TakeTime(const char* pszTrace, int traceLevel);
  int64_t ScaleByRate(int64_t rt) const;
  void SendAllLocked();

  IMediaSample* m_pSamplePartial = nullptr;
  CCritSec m_Lock;
  int64_t m_rtPending = 0x7FFFFFFFFFFFFFFFLL;
  bool m_bFrameSeekMode = true;
  bool m_bAwaitingFirstTime = true;
  bool m_bBoundary = true;
  NawSeekPositionList m_SeekFrames;
  double m_dRate = 1.0;
  int64_t m_llChunkPosition = 0;
  const BYTE* m_pChunk = nullptr;
  LONG m_lChunk = 0;
  const BYTE* m_pCarried = nullptr;
  LONG m_lCarried = 0;
  std::unique_ptr<BYTE[]> m_pScratch;
  LONG m_lScratchCapacity = 0;
  LONG m_lScratch = 0;
};

class PinDelivererVideoMPEG : public PinDelivererVideo {
 public:
  using PinDelivererVideo::PinDelivererVideo;

 protected:
  const BYTE* ParsePictures(bool* pbBreak) override;
  void ResetParseState() override { m_lTemporalRef = -1; }

 private:
  int32_t m_lTemporalRef = -1;
};

class PinDelivererVideoH264 : public PinDelivererVideo {
 public:
  using PinDelivererVideo::PinDelivererVideo;

 protected:
  const BYTE* ParsePictures(bool* pbBreak) override;
  void ResetParseState() override { m_Slices.Reset(); }

 private:
  SPL_H264::H264StateSlices m_Slices;
  // The parameter sets in use: the stream entry's, then each one the data brings.
  SPL_H264::H264HdrSeqParSet m_Sps;
  SPL_H264::H264HdrPictParSet m_Pps;
};

class PinDelivererVideoMPEG4 : public PinDelivererVideo {
 public:
  using PinDelivererVideo::PinDelivererVideo;

 protected:
  const BYTE* ParsePictures(bool* pbBreak) override;
  void ResetParseState() override {}

 private:
  SPL_MPEG4::MPEG4HdrVidObjLayer m_Layer;  // the entry's, then each one in the data
};

class PinDelivererVideoVC1 : public PinDelivererVideo {
 public:
  using PinDelivererVideo::PinDelivererVideo;

 protected:
  const BYTE* ParsePictures(bool* pbBreak) override;
  void ResetParseState() override {}

 private:
  SPL_VC1::VC1HdrSequenceLayer m_Sequence;  // the entry's, then each one in the data
};

}  // namespace DMX
