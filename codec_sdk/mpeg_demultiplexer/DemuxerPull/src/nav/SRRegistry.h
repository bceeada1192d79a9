// The stream registry: programs and their elementary streams with time stamps, bit rates and
// seek records; the whole input's bit rate and duration estimate, seek bounds and base times.
// Each stream owns its navigation collection. No locks: the filter's callers serialise it.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "EConfig.h"
#include "HostSeeking.h"
#include "IDXVideo.h"
#include "NavCalculator.h"
#include "NavCollection.h"
#include "NavScaner.h"
#include "spl/buffers.h"
#include "spl/descriptors.h"
#include "spl/stream_id.h"

namespace DMX {

class SRRoot;
class SRProgram;
class NavAnalyzeBase;

// The bit rate MPEG video states for a variable rate (bit_rate_value 0x3FFFF x 400).
constexpr uint32_t kVariableBitrateMarker = 104857200;

// The root's navigation record.
struct SRNavigation {
  uint8_t m_bPtsAvailable = 0;
  uint8_t m_bAlwaysPtsNavigation = 0;
  uint8_t m_bEstimate = 0;
  uint8_t m_bReserved = 0;
  int32_t m_eStreamType = 0;
  double m_dDuration = 0.0;  // seconds
  uint32_t m_dwBitrate = 0;  // bit/s
  int32_t m_eNavigationMethod = 1;
  uint8_t m_bBackwardScan = 0;
  uint8_t m_bFastPlay = 0;
  double m_dRate = 1.0;
  int64_t m_rtMinIndexSpan = kUndefined;
};

enum SRStreamKind : int32_t {
  E_SR_VOID = 0,
  E_SR_VES = 4,
  E_SR_AUDIO = 6,  // also PES
  E_SR_H264 = 8,
  E_SR_MPEG4 = 9,  // also H.263
  E_SR_VC1 = 10,
};

class SRStream {
 public:
  SRStream(const SPL::StreamID& id, uint32_t dwBitrateHeader, int32_t kind);
  virtual ~SRStream();
  SRStream(const SRStream&) = delete;
  SRStream& operator=(const SRStream&) = delete;

  virtual bool IsNavigable() const { return true; }
  virtual bool IsVideo() const { return true; }
  // Writes the root's bit rate and duration estimate from this stream (rules per kind).
  virtual void CalculateBitrate(int64_t llLength, int32_t initMode);
  virtual void Inspect(uint32_t, uint32_t, uint32_t) {}
  virtual int64_t GetFrameDuration() const = 0;
  // Sets the discontinuity flag when the collection's times step back by more than 10 s.
  virtual void CheckDiscontinuity();
  // Bits per second over the collection's stretches of rising time stamps (0 without any).
  uint32_t SegmentedRate() const;
  virtual NavScanerBase* GetScaner() const { return m_pScaner.get(); }
  // The special variant (kinds that have one) while the host answers GOP questions, asked at
  // every call.
  virtual NavScanerCalculator* GetCalculator() const;
  // The stream's index builder (never null once constructed).
  virtual IDXStreamBase* GetIndexStream() const { return m_pIndexStream.get(); }
  // Replaces the builder's entries by a copy of `entries`.
  virtual void LoadIndexEntries(const std::vector<UnitEntry>& entries) {
    if (m_pIndexStream) m_pIndexStream->SetEntries(entries);
  }

  // The stream's analyser, made at the first call; null for a kind with nothing to analyse.
  NavAnalyzeBase* GetAnalyzer();
  // Clears the seek record.
  void ResetSeek();
  SRRoot* GetRoot() const;
  SRProgram* GetProgram() const { return m_pProgram; }
  const SPL::StreamID& GetStreamID() const { return m_StreamID; }
  int32_t GetKind() const { return m_eKind; }
  NavCollection& GetCollection() { return m_Collection; }

  int64_t m_rtFirstTime = kUndefined;
  int64_t m_rtLastTime = kUndefined;
  uint32_t m_dwBitrateHeader;
  uint32_t m_dwBitrateMeasured = 0;
  uint32_t m_dwReserved = 0;
  uint8_t m_bDiscontinuity = 0;

  // The seek record.
  int64_t m_llSeekStartPos = kUndefined;
  int64_t m_llSeekPicturePos = kUndefined;
  int64_t m_llSeekStopPos = kUndefined;
  int64_t m_rtSeekPicturePTS = kUndefined;
  int64_t m_rtSyncPTS = kUndefined;
  int64_t m_rtSyncTime = kUndefined;
  NawSeekPositionList m_SeekFrames;
  int64_t m_rtStopTime = kUndefined;
  int64_t m_llLastSeekPos = kUndefined;
  uint8_t m_bLastSeekRepeated = 0;

 protected:
  friend class SRProgram;
  // The navigation record of the owning root, or null before the stream is added.
  SRNavigation* Navigation() const;
  // length x 8 / (span x 10^-7), 1.0 for an undefined or empty span or a zero result.
  static double SpanRate(int64_t llLength, int64_t rtStart, int64_t rtEnd);
  static double Mismatch(double a, double b);

  SPL::StreamID m_StreamID;
  int32_t m_eKind;
  SRProgram* m_pProgram = nullptr;
  NavCollection m_Collection;
  // The navigation objects, built by each kind in order and destroyed in reverse.
  std::unique_ptr<NavScanerBase> m_pScaner;
  std::unique_ptr<IDXStreamBase> m_pIndexStream;
  std::unique_ptr<NavScanerCalculator> m_pCalculator;
  std::unique_ptr<NavScanerCalculator> m_pCalculatorSpecial;
  std::shared_ptr<NavAnalyzeBase> m_pAnalyzer;
  bool m_bAnalyzerMade = false;
};

class SRStreamAudio : public SRStream {
 public:
  SRStreamAudio(const SPL::StreamID& id, uint32_t dwBitrateHeader) : SRStream(id, dwBitrateHeader, E_SR_AUDIO) {
    m_pScaner = std::make_unique<NavScanerAudio>(id, &m_Collection);
    m_pIndexStream = std::make_unique<IDXStreamAudio>(id);
    m_pCalculator = std::make_unique<NavScanerCalculatorAudio>(this, &m_Collection);
  }
  bool IsVideo() const override { return false; }
  void CalculateBitrate(int64_t llLength, int32_t initMode) override;
  int64_t GetFrameDuration() const override { return 0; }
};

class SRStreamPES : public SRStream {
 public:
  SRStreamPES(const SPL::StreamID& id, uint32_t dwBitrateHeader) : SRStream(id, dwBitrateHeader, E_SR_AUDIO) {
    m_pScaner = std::make_unique<NavScanerPES>(id, &m_Collection);
    m_pIndexStream = std::make_unique<IDXStreamAudio>(id);
    m_pCalculator = std::make_unique<NavScanerCalculatorPES>(this, &m_Collection);
  }
  bool IsVideo() const override { return false; }
  void CalculateBitrate(int64_t, int32_t) override {}
  int64_t GetFrameDuration() const override { return 0; }
};

class SRStreamVoid : public SRStream {
 public:
  SRStreamVoid(const SPL::StreamID& id, uint32_t dwBitrateHeader) : SRStream(id, dwBitrateHeader, E_SR_VOID) {
    m_pScaner = std::make_unique<NavScanerBase>(id, &m_Collection);
    m_pIndexStream = std::make_unique<IDXStreamBase>(id);
    m_pCalculator = std::make_unique<NavScanerCalculator>();
  }
  bool IsNavigable() const override { return false; }
  bool IsVideo() const override { return false; }
  void CalculateBitrate(int64_t, int32_t) override {}
  int64_t GetFrameDuration() const override { return 0; }
};

// The shared rule of H.263, MPEG-4 Part 2 and VC-1.
class SRStreamVideoSimple : public SRStream {
 public:
  using SRStream::SRStream;
  void CalculateBitrate(int64_t llLength, int32_t initMode) override;
};

class SRStreamH263 : public SRStreamVideoSimple {
 public:
  SRStreamH263(const SPL::StreamID& id, uint32_t dwBitrateHeader, const SPL_H263::H263StreamDescriptor& desc);
  int64_t GetFrameDuration() const override { return m_Descriptor.picture.GetFrameDuration(); }

  SPL_H263::H263StreamDescriptor m_Descriptor;
};

class SRStreamMPEG4 : public SRStreamVideoSimple {
 public:
  SRStreamMPEG4(const SPL::StreamID& id, uint32_t dwBitrateHeader, const SPL_MPEG4::MPEG4StreamDescriptor& desc);
  int64_t GetFrameDuration() const override { return m_lFrameDuration; }

  SPL_MPEG4::MPEG4StreamDescriptor m_Descriptor;
  int64_t m_lFrameDuration = kDefaultFrameDuration;
};

class SRStreamVC1 : public SRStreamVideoSimple {
 public:
  SRStreamVC1(const SPL::StreamID& id, uint32_t dwBitrateHeader, uint32_t dwDefaultDuration);
  int64_t GetFrameDuration() const override { return m_SequenceLayer.GetFrameDuration(); }

  uint32_t m_dwDefaultDuration;
  SPL_VC1::VC1HdrSequenceLayer m_SequenceLayer;  // filled by the caller
  SPL_VC1::VC1HdrEntryPoint m_EntryPoint;
};

class SRStreamH264 : public SRStream {
 public:
  SRStreamH264(const SPL::StreamID& id, uint32_t dwBitrateHeader, const SPL_H264::H264StreamDescriptor& desc);
  void CalculateBitrate(int64_t llLength, int32_t initMode) override;
  int64_t GetFrameDuration() const override { return m_Descriptor.seqParSet.GetFrameDuration(); }

  SPL_H264::H264StreamDescriptor m_Descriptor;
  uint8_t m_bHasIntraSlices = 0;  // intra slices were seen (an open group then needs one to start)
};

class SRStreamVES : public SRStream {
 public:
  SRStreamVES(const SPL::StreamID& id, uint32_t dwBitrateHeader, uint32_t dwFrameDuration,
              const SPL_VES::VESStreamDetector& desc);
  void CalculateBitrate(int64_t llLength, int32_t initMode) override;
  int64_t GetFrameDuration() const override { return m_lFrameDuration; }

  SPL_VES::VESStreamDetector m_Descriptor;
  uint8_t m_bHasIPictures = 0;  // I pictures were seen (a group must then start with one)
  uint8_t m_bFlag2 = 0;
  int64_t m_lFrameDuration;
  int64_t m_rtFirstGopTime = kUndefined;
  int64_t m_rtLastGopTime = kUndefined;
};

// The program's base time and the container's two clock samples.
struct SRProgramParams {
  int64_t m_rtBaseTime = kUndefined;
  SPL::PairTimePosition m_First;
  SPL::PairTimePosition m_Second;
};

class SRProgram : public std::list<SRStream*> {
 public:
  SRProgram(uint32_t programNumber, SRRoot* root) : m_nProgram(programNumber), m_pRoot(root) {}
  virtual ~SRProgram();
  SRProgram(const SRProgram&) = delete;
  SRProgram& operator=(const SRProgram&) = delete;

  void AddStream(SRStream* stream);
  SRStream* FindStream(const SPL::StreamID& id) const;
  // The latest first time stamp among the program's streams.
  void UpdateBaseTime();
  uint32_t GetNumber() const { return m_nProgram; }
  SRRoot* GetRoot() const { return m_pRoot; }

  SRProgramParams m_Params;

 private:
  uint32_t m_nProgram;
  SRRoot* m_pRoot;
};

class SRRoot : public std::list<SRProgram*> {
 public:
  explicit SRRoot(DemuxerIMPEGSplitterSeeking* seeking) : m_pSeeking(seeking) {}
  virtual ~SRRoot() { Clear(); }
  SRRoot(const SRRoot&) = delete;
  SRRoot& operator=(const SRRoot&) = delete;

  // Destroys every program and stream and resets the navigation record.
  void Clear();
  // Takes ownership; the stream joins the program of its identity's program number. When that
  // program cannot be created the stream is not added and stays the caller's.
  void AddStream(SRStream* stream);
  void GetPrograms(std::vector<SRProgram*>& out) const;
  void GetAllStreams(std::vector<SRStream*>& out) const;
  SRStream* FindStream(const SPL::StreamID& id) const;
  SRProgram* FindProgram(uint32_t programNumber) const;
  HRESULT GetMinSeekStartPos(int64_t* pos) const;
  HRESULT GetMaxSeekStopPos(int64_t* pos) const;
  void ResetStreamTimes();
  uint32_t GetFrameDuration() const;
  void CalculateBitrate(int64_t llLength, const EConfig& config);
  void UpdateBaseTime();
  // Where the streams of the first program start apart (sound before the first picture) and
  // their joined span is longer than the duration of the bit rate found, the rate is the one of
  // that span: the duration covers every stream.
  void CoverEveryStream(int64_t llLength);
  // The shortest defined index span over the streams into the navigation record.
  void GetMinStreamValue();

  DemuxerIMPEGSplitterSeeking* GetSeeking() const { return m_pSeeking; }
  // Whether the host answers GOP questions (the video calculators' special variant).
  bool HasHostGOPCallbacks() const { return m_pSeeking && m_pSeeking->HasGOPCallbacks(); }

  SRNavigation m_Nav;

 private:
  DemuxerIMPEGSplitterSeeking* m_pSeeking;
};

}  // namespace DMX
