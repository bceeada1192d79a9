// The stream analysers: before the filter can report a duration, every elementary stream needs
// the time of its first and last picture (or packet) and a bit rate. NavAnalyzeStream parses the
// input's beginning, ten points over it and windows growing backwards from its end; one analyser
// per stream (made by its SRStream) stores the headers as the stream's scanner does and answers
// after each parsed block whether it has seen enough, writing its findings into the stream.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "EConfig.h"
#include "NavParser.h"
#include "NavScaner.h"

namespace DMX {

class SRRoot;
class SRStream;
class SRStreamVES;
class SRStreamH264;

// What the analysis asks of each stream's analyser after a parsed block.
class NavAnalyzeBase {
 public:
  explicit NavAnalyzeBase(SRStream* stream) : m_pStream(stream) {}
  virtual ~NavAnalyzeBase() = default;
  virtual bool IsDoneBegin(bool /*bEnd*/) { return true; }
  virtual bool IsDonePoint() { return true; }
  virtual bool IsDoneEnd() { return true; }
  // The subscriber the parser tells (the analyser's scanner part).
  virtual NavParserNotify* Notify() = 0;

 protected:
  SRStream* m_pStream;
};

// Builds the analyser of a stream's kind (null for a stream with nothing to analyse).
std::unique_ptr<NavAnalyzeBase> MakeNavAnalyzer(SRStream* stream);

class NavAnalyzeAudio : public NavAnalyzeBase, public NavScanerAudio {
 public:
  NavAnalyzeAudio(const SPL::StreamID& id, NavCollection* c, SRStream* s) : NavAnalyzeBase(s), NavScanerAudio(id, c) {}
  bool IsDoneBegin(bool bEnd) override;
  NavParserNotify* Notify() override { return this; }
};

class NavAnalyzePES : public NavAnalyzeBase, public NavScanerPES {
 public:
  NavAnalyzePES(const SPL::StreamID& id, NavCollection* c, SRStream* s) : NavAnalyzeBase(s), NavScanerPES(id, c) {}
  void Reset() override;
  void OnPacket(int64_t pkt, int64_t pts) override;
  bool IsDoneBegin(bool bEnd) override;
  bool IsDonePoint() override;
  bool IsDoneEnd() override;
  NavParserNotify* Notify() override { return this; }

  int64_t m_rtLastTime = kUndefined;
  int64_t m_llLastPos = kUndefined;
};

// The picture bookkeeping every video analyser shares.
class NavAnalyzeVideo : public NavAnalyzeBase {
 public:
  using NavAnalyzeBase::NavAnalyzeBase;
  int64_t m_rtLastPictureTime = kUndefined;
  int64_t m_llLastPicturePos = kUndefined;

 protected:
  void NotePicture(int64_t pos, int64_t pts) {
    if (pts != kUndefined) m_rtLastPictureTime = pts;
    m_llLastPicturePos = pos;
  }
  void ResetPicture() { m_rtLastPictureTime = m_llLastPicturePos = kUndefined; }
  bool PtsAvailable() const;
  bool IsDonePointVideo() const;
  // The last time stamp moved out to the last picture time; false while one is missing.
  bool UpdateLastTime();
  // The smallest defined time of the collection's units of `type` as the first time stamp (when
  // smaller); false when there is none.
  bool UpdateFirstTime(const NavCollection& c, int32_t type);
  // Count and last position of the units of `type` in the collection's first connected run.
  static void CountFirstRun(const NavCollection& c, int32_t type, int64_t* count, int64_t* lastPos);
  // frames per second x (last position x 8 / count), or the fallback.
  static uint32_t Rate(int64_t count, int64_t lastPos, int64_t frameDuration, uint32_t fallback);
};

// H.263, MPEG-4 Part 2 and VC-1: pictures counted as they come.
template <class Scaner>
class NavAnalyzeSimple : public NavAnalyzeVideo, public Scaner {
 public:
  NavAnalyzeSimple(const SPL::StreamID& id, NavCollection* c, SRStream* s, int32_t pictureType)
      : NavAnalyzeVideo(s), Scaner(id, c), m_ePictureType(pictureType) {}
  void Reset() override {
    ResetPicture();
    Scaner::Reset();
  }
  bool IsDoneBegin(bool bEnd) override;
  bool IsDonePoint() override { return IsDonePointVideo(); }
  bool IsDoneEnd() override;
  NavParserNotify* Notify() override { return this; }

 protected:
  int32_t m_ePictureType;
};

class NavAnalyzeH263 : public NavAnalyzeSimple<NavScanerH263> {
 public:
  NavAnalyzeH263(const SPL::StreamID& id, NavCollection* c, SRStream* s)
      : NavAnalyzeSimple(id, c, s, E_TYPE_H263PICTURE) {}
  void OnH263HdrPicture(int64_t pos, int64_t pkt, const SPL_H263::H263HdrPicture* h, int64_t pts) override {
    NotePicture(pos, pts);
    NavScanerH263::OnH263HdrPicture(pos, pkt, h, pts);
  }
};

class NavAnalyzeMPEG4 : public NavAnalyzeSimple<NavScanerMPEG4> {
 public:
  NavAnalyzeMPEG4(const SPL::StreamID& id, NavCollection* c, SRStream* s)
      : NavAnalyzeSimple(id, c, s, E_TYPE_MPEG4VIDOBJPLANE) {}
  void OnMPEG4HdrVidObjPlane(int64_t pos, int64_t pkt, const SPL_MPEG4::MPEG4HdrVidObjPlane* h, int64_t pts) override {
    NotePicture(pos, pts);
    NavScanerMPEG4::OnMPEG4HdrVidObjPlane(pos, pkt, h, pts);
  }
};

class NavAnalyzeVC1 : public NavAnalyzeSimple<NavScanerVC1> {
 public:
  NavAnalyzeVC1(const SPL::StreamID& id, NavCollection* c, SRStream* s)
      : NavAnalyzeSimple(id, c, s, E_TYPE_VC1HDRPICTURELAYER) {}
  void OnVC1HdrPictureLayer(int64_t pos, int64_t pkt, const SPL_VC1::VC1HdrPictureLayer* h, int64_t pts) override {
    NotePicture(pos, pts);
    NavScanerVC1::OnVC1HdrPictureLayer(pos, pkt, h, pts);
  }
};

class NavAnalyzeH264 : public NavAnalyzeVideo, public NavScanerH264 {
 public:
  NavAnalyzeH264(const SPL::StreamID& id, NavCollection* c, SRStreamH264* s);
  void Reset() override {
    ResetPicture();
    NavScanerH264::Reset();
  }
  void OnH264HdrSlice(int64_t pos, int64_t pkt, const SPL_H264::H264HdrSlice* h, int64_t pts) override;
  bool IsDoneBegin(bool bEnd) override;
  bool IsDonePoint() override { return IsDonePointVideo(); }
  bool IsDoneEnd() override;
  NavParserNotify* Notify() override { return this; }

 private:
  SRStreamH264* m_pH264;
};

class NavAnalyzeVES : public NavAnalyzeVideo, public NavScanerVES {
 public:
  NavAnalyzeVES(const SPL::StreamID& id, NavCollection* c, SRStreamVES* s);
  void Reset() override {
    ResetPicture();
    m_llLastGopPos = kUndefined;
    NavScanerVES::Reset();
  }
  void OnVESGop(int64_t pos, int64_t pkt, const SPL_VES::VESGop* h) override;
  void OnVESPictureHdr(int64_t pos, int64_t pkt, const SPL_VES::VESPictureHdr* h, int64_t pts) override;
  bool IsDoneBegin(bool bEnd) override;
  bool IsDonePoint() override;
  bool IsDoneEnd() override;
  NavParserNotify* Notify() override { return this; }

  int64_t m_llLastGopPos = kUndefined;

 private:
  SRStreamVES* m_pVES;
};

// The analysis driver; lives for one operation of the navigation manager.
class NavAnalyzeStream {
 public:
  explicit NavAnalyzeStream(NavParser* parser) : m_pParser(parser) {}
  virtual ~NavAnalyzeStream() = default;

  HRESULT Scan(SRRoot* root, int64_t llLength, const EConfig& settings);
  HRESULT ScanEndOnly(SRRoot* root, int64_t llLength, const EConfig& settings);

  HRESULT ScanBegin();
  HRESULT ScanPoint(int64_t llLength);
  HRESULT ScanEnd(int64_t llLength);
  HRESULT ScanRange(int64_t llFrom, int64_t llTo);

 private:
  void Subscribe(SRRoot* root);
  void Unsubscribe();
  std::vector<NavAnalyzeBase*> Analyzers() const;

  NavParser* m_pParser;
  std::vector<SRStream*> m_streams;
};

}  // namespace DMX
