// Audio frames (MPEG audio, ADTS AAC, AC-3) and PCM chunks: one unit per frame, found by the
// parser library's sync parsers and timed from upstream or one frame after the previous one.
#pragma once

#include "ScannerBase.h"
#include "spl/aac.h"
#include "spl/ac3.h"
#include "spl/aes.h"

namespace m2mux {

// The scan pass the three frame scanners share; `Accept` is the format's header handler.
template <class Stream, class Parser, class Header>
class CFrameScanner : public Stream, public CScannerBase {
 public:
  explicit CFrameScanner(IScannerOwner& o) : CScannerBase(o) {}
  int Reset() override {
    haveHeader = false;
    return CScannerBase::Reset();
  }
  uint8_t* Scan(uint8_t** scanPos, uint32_t bytes) override;
  int EstimateTime(int64_t& out) override {
    if (!haveHeader) return 1;
    out = lastPts + consumer.GetHeader().frameDuration - timeOffset;
    return 0;
  }

 protected:
  // 1 when the frame at `at` is taken (its predecessor then emitted).
  virtual int Accept(uint8_t* at, const Header& h) = 0;

  Parser parser;
  SPL::AudioParserConsumer<Header> consumer;
  bool haveHeader = false;
};

class CScannerAES : public CFrameScanner<SPL_AES::AESStream, SPL_AES::AESParser, SPL_AES::AESHdr> {
 public:
  explicit CScannerAES(IScannerOwner& o) : CFrameScanner(o) {}

 protected:
  int Accept(uint8_t* at, const SPL_AES::AESHdr& h) override;
};

class CScannerAAC : public CFrameScanner<SPL_AAC::AACStream, SPL_AAC::AACParser, SPL_AAC::AACHdr> {
 public:
  explicit CScannerAAC(IScannerOwner& o) : CFrameScanner(o) {}

 protected:
  int Accept(uint8_t* at, const SPL_AAC::AACHdr& h) override;
};

class CScannerAC3 : public CFrameScanner<SPL_AC3::AC3Stream, SPL_AC3::AC3Parser, SPL_AC3::AC3Hdr> {
 public:
  explicit CScannerAC3(IScannerOwner& o) : CFrameScanner(o) {}

 protected:
  int Accept(uint8_t* at, const SPL_AC3::AC3Hdr& h) override;
};

// PCM cut into chunks of the pin's chunk size, timed from the latest sample time by the
// integer sample count.
class CScannerLPCM : public CScannerBase {
 public:
  explicit CScannerLPCM(IScannerOwner& o) : CScannerBase(o) {}
  uint8_t* Scan(uint8_t** scanPos, uint32_t bytes) override;
  int Reset() override {
    baseTime = 0;
    basePos = nullptr;
    return CScannerBase::Reset();
  }
  void MovePointers(int64_t delta) override {
    CScannerBase::MovePointers(delta);
    Move(basePos, delta);
  }

 private:
  // One chunk [*scanPos, +size): its time from the base, then the base moves to it.
  int Chunk(uint8_t* at, int32_t size, bool withDts);

  int64_t baseTime = 0;  // without the offset
  uint8_t* basePos = nullptr;
};

}  // namespace m2mux
