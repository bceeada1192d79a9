// What the initial analysis leaves in the collections, for the seek tests: one stretch of the
// input parsed with every stream's scanner and confirmed as the scanner processor confirms it.
#pragma once

#include <string>
#include <vector>

#include "NavScanerProcessor.h"
#include "spl_test/made_files.h"

namespace navtest {

inline void ScanWindow(DMX::SRRoot& root, DMX::NavParser& parser, int64_t start, int64_t bytes) {
  DMX::NavScanerProcessor::Streams streams;
  root.GetAllStreams(streams);
  for (DMX::SRStream* s : streams) parser.Subscribe(s->GetScaner());
  parser.SetPosition(start);
  for (DMX::SRStream* s : streams) s->GetScaner()->StoreScanStart(start);
  while (parser.GetPosition() < start + bytes && parser.ParseNext() == S_OK) {
  }
  DMX::NavScanerProcessor::NotifyIntervalDone(streams, start, parser.GetPosition());
  for (DMX::SRStream* s : streams) parser.Unsubscribe(s->GetScaner());
}

// Eight seconds of a moving test picture and a tone, encoded with `codec_args` (once per run).
inline const spl_test::MadeFile& MadeEightSeconds(const std::string& name, const std::vector<std::string>& codec_args) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=rate=25:duration=8:size=176x144", "-f", "lavfi",
                                   "-i", "sine=duration=8"};
  args.insert(args.end(), codec_args.begin(), codec_args.end());
  return spl_test::MakeOnce(name, args);
}

}  // namespace navtest
