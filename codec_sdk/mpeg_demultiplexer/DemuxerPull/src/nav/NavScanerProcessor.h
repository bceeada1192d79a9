// The scan loop of a seek without an index: asks the driver stream's calculator which byte
// interval to parse, positions the navigation parser there, parses block by block while every
// subscribed scanner stores its stream's headers, marks the stretches parsed without a gap,
// and asks again until the calculator has its answer; then the other streams near the driver's
// result. Passes are bounded, so no input keeps the caller's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "NavParser.h"
#include "NavSeekPosition.h"
#include "SRRegistry.h"
#include "dshow/base.h"

namespace DMX {

class NavScanerProcessor {
 public:
  // Intervals one seek may ask for per stream before it is given up.
  static constexpr int kMaxPasses = 4096;
  // Fresh starts of the driver's scan after a change of the navigation method.
  static constexpr int kMaxRestarts = 4;

  using Streams = std::vector<SRStream*>;

  NavScanerProcessor(SRRoot* root, NavParser* parser) : m_pRoot(root), m_pParser(parser) {}
  virtual ~NavScanerProcessor() = default;
  NavScanerProcessor(const NavScanerProcessor&) = delete;
  NavScanerProcessor& operator=(const NavScanerProcessor&) = delete;

  HRESULT Seek(NavSeekPosition* pos);
  HRESULT SeekBackward(NavSeekPosition* pos);
  HRESULT ScanBackward();

  HRESULT ProcessScan(NavSeekPosition* pos, Streams streams);
  HRESULT ScanMain(NavSeekPosition* pos, Streams streams, SRStream* driver);
  HRESULT ScanRelative(Streams all, Streams others, int64_t llPos, int64_t rtTime);
  static SRStream* ChooseDriverStream(const Streams& streams);
  static void GetScannedRange(const Streams& streams, int64_t* first, int64_t* last);
  static HRESULT NotifyIntervalDone(const Streams& streams, int64_t start, int64_t stop);
  static void CollectOtherStreams(const Streams& streams, Streams& out, const SRStream* excluded);

 private:
  // One run of the driver's scan; *restart is set when the navigation method changed.
  HRESULT ScanMainPass(NavSeekPosition* pos, const Streams& streams, SRStream* driver, int32_t methodAtEntry,
                       bool* restart);
  void Subscribe(const Streams& streams, bool on);
  void RestorePtsMethod();

  SRRoot* m_pRoot;
  NavParser* m_pParser;
  CCritSec m_lock;
};

}  // namespace DMX
