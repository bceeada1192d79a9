// One build of every stream's index: a navigation parser of its own reads the whole input once,
// each stream's builder collects its entries, then the entry times of all streams are aligned
// to the video stream's.
#pragma once

#include "NavParser.h"
#include "SRRegistry.h"

namespace DMX {

// The builder's navigation parser (its own reader copy, processor and parse buffer).
class IDXParser : public NavParser {};

class IDXIndexator {
 public:
  // Entries of different streams whose PTS differ by less than this are aligned.
  static constexpr int64_t kAlignWindow = 20000000;

  IDXIndexator() = default;
  virtual ~IDXIndexator() = default;
  IDXIndexator(const IDXIndexator&) = delete;
  IDXIndexator& operator=(const IDXIndexator&) = delete;

  // Takes ownership of the processor. The stream type is not used.
  virtual HRESULT Perform(const InputStreamReader& reader, SPL::ParserProcessorBase* processor, uint32_t streamType,
                          SRRoot* root);
  static void AlignStreamTimes(const std::vector<SRStream*>& streams);

  IDXParser& GetParser() { return m_Parser; }

 private:
  IDXParser m_Parser;
};

}  // namespace DMX
