// The navigation core of the demultiplexer filter: the duration, seeks turned into byte
// positions of the input and re-armed on the pull input, backward play stretch by stretch.
// It owns the navigation parser, the index processor and the seeking object the output pins
// hand out, and reaches the input through NavInput.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "EConfig.h"
#include "NavIndexProcessor.h"
#include "NavParser.h"
#include "NavSeekPosition.h"
#include "SRRegistry.h"
#include "com/unknown.h"

namespace DMX {

class NavSeekImpl;

// The input pin's side: byte positions (the pull input takes them times 10^7) and lengths.
class NavInput {
 public:
  virtual ~NavInput() = default;
  virtual HRESULT Seek(int64_t llStartPos, int64_t llStopPos, bool bFlush) = 0;
  virtual int64_t GetTotalLength() = 0;
  virtual int64_t GetAvailableLength() = 0;
};

// The inner input with the conversions between byte positions, pull-input units and time.
class NavInputHelper : public NavInput {
 public:
  static constexpr int64_t kPullFactor = 10000000;

  HRESULT Seek(int64_t llStartPos, int64_t llStopPos, bool bFlush) override;
  int64_t GetTotalLength() override;
  int64_t GetAvailableLength() override;
  virtual int64_t GetCurrentTime();
  virtual int64_t GetDuration();

  void SetInnerInput(NavInput* input) { m_pInput = input; }

  // Read by any thread (queries, the pull thread's backward check), hence atomic.
  std::atomic<int64_t> m_llLastStartPos{0};
  std::atomic<int64_t> m_llLastStopPos{0};
  std::atomic<uint32_t> m_dwBitrate{0};
  std::atomic<int64_t> m_llAnalyzedLength{0};

 protected:
  NavInput* m_pInput = nullptr;
  std::atomic<bool> m_bInitialized{false};
};

// What the manager uses of its filter.
class NavManagerOwner {
 public:
  virtual ~NavManagerOwner() = default;
  virtual const EConfig* GetSettings() = 0;  // the committed record
  virtual void SetBaseTime(int64_t rtBaseTime) = 0;
  virtual int64_t GetExternalDuration() = 0;  // undefined without one
  virtual SRRoot* GetSRRoot() = 0;
  virtual HRESULT SetRate(double dRate) = 0;
  virtual IUnknown* GetOuter() = 0;
  virtual CCritSec* GetFilterLock() = 0;
};

// The stream analysis of the input's start, points and end the manager runs at Init and, on a
// grown input, over the end. Without one the analysis steps do nothing.
class NavAnalysis {
 public:
  virtual ~NavAnalysis() = default;
  virtual HRESULT Scan(NavParser* parser, SRRoot* root, int64_t llAvailable, const EConfig& settings) = 0;
  virtual HRESULT ScanEndOnly(NavParser* parser, SRRoot* root, int64_t llAvailable, const EConfig& settings) = 0;
};

// The analysis by the stream analysers, the manager's own unless a caller sets another.
class NavStreamAnalysis : public NavAnalysis {
 public:
  HRESULT Scan(NavParser* parser, SRRoot* root, int64_t llAvailable, const EConfig& settings) override;
  HRESULT ScanEndOnly(NavParser* parser, SRRoot* root, int64_t llAvailable, const EConfig& settings) override;
};

struct NavPositions {
  int64_t llStartPos = kUndefined;
  int64_t llStopPos = kUndefined;
  int64_t rtStart = kUndefined;
  int64_t rtStop = kUndefined;
  double dRate = 1.0;
};

class NavManager : public CUnknown, public NavInputHelper, public CCritSec, public NavIndexOwner {
 public:
  static constexpr int64_t kNoStopPosition = 922337203685LL;
  static constexpr int64_t kBitsTime = 80000000;
  static constexpr int kBackwardGuardFrames = 3;
  static constexpr double kFastPlay = 3.5;

  explicit NavManager(NavManagerOwner* owner);
  ~NavManager() override;

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  virtual void UseIndexDuration(bool use) { m_IndexProcessor.SetInternalIndex(use); }

  HRESULT Init(InputStreamReader* reader, SPL::ParserProcessorBase* processor, uint32_t streamType);
  void Reset();
  int64_t GetDuration() override;
  HRESULT CheckPlayBackward();
  // The record the filter's after-seek hook reads (a copy, taken under the navigation lock).
  NavPositions GetPositions();
  HRESULT ReseekToCurrent();

  HRESULT Seek(int64_t tStart, int64_t tStop, double dRate);
  bool IsReady() const { return m_bReady; }
  void SetRate(double dRate);
  void SetDuration(int64_t rtDuration, bool bFixed) override;

  // Another analysis in place of the stream analysers (null: none).
  void SetAnalysis(NavAnalysis* analysis) { m_pAnalysis = analysis; }
  NavSeekImpl* GetSeeking() const { return m_pSeekImpl.get(); }
  NavIndexProcessor& GetIndexProcessor() { return m_IndexProcessor; }
  NavParser& GetParser() { return m_Parser; }

  std::atomic<float> m_fRate{1.0f};

 private:
  HRESULT FindPositions(NavSeekPosition* start, NavSeekPosition* stop, double dRate, int64_t* pStartPos,
                        int64_t* pStopPos);
  void PublishBitrate(uint32_t bitrate);
  EConfig Settings();

  NavManagerOwner* m_pOwner;
  NavParser m_Parser;
  NavIndexProcessor m_IndexProcessor;
  std::unique_ptr<NavSeekImpl> m_pSeekImpl;
  NavStreamAnalysis m_StreamAnalysis;
  NavAnalysis* m_pAnalysis = &m_StreamAnalysis;
  std::atomic<bool> m_bReady{false};
  NavPositions m_Positions;
  bool m_bDurationFixed = false;
};

}  // namespace DMX
