// Support of the seek tests: registry entries for a file's streams, what the initial analysis
// leaves in the collections, and the files.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "NavScanerProcessor.h"
#include "nav_wiring.h"
#include "spl_test/made_files.h"
#include "zandu_test/peers.h"

namespace navtest {

// One stretch of the input parsed with every stream's scanner and confirmed as the scanner
// processor confirms it.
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

// Registry entries from the library's descriptors, as the stream detectors make them: MPEG video
// and H.264 by their descriptors, every other stream navigated by its PES headers. Returns the
// video stream.
inline DMX::SRStream* AddStreams(DMX::SRRoot& root, Wiring& w) {
  DMX::SRStream* video = nullptr;
  auto add = [&](const SPL::StreamID& id, SPL::BaseStream* s) {
    SPL::BaseStreamDetector* d = s->GetDescriptor();
    if (auto* v = dynamic_cast<SPL_VES::VESStreamDetector*>(d)) {
      auto* r = new DMX::SRStreamVES(id, v->seqHdr.bitRate, v->seqHdr.frameDuration, *v);
      root.AddStream(r);
      video = r;
    } else if (auto* h = dynamic_cast<SPL_H264::H264StreamDescriptor*>(d)) {
      auto* r = new DMX::SRStreamH264(id, h->seqParSet.GetBitrate(), *h);
      root.AddStream(r);
      video = r;
    } else {
      root.AddStream(new DMX::SRStreamPES(id, 0));
    }
  };
  if (auto* p = dynamic_cast<SPL_PS::PSProgramStreamProcessor*>(w.parser.GetProcessor()))
    for (auto& [id, s] : p->GetStream().GetStreams()) add(id, s);
  if (auto* p = dynamic_cast<SPL_SS::SSSystemStreamProcessor*>(w.parser.GetProcessor()))
    for (auto& [id, s] : p->GetStream().GetStreams()) add(id, s);
  if (auto* p = dynamic_cast<SPL_TS::TSTransportStreamProcessor*>(w.parser.GetProcessor()))
    for (uint32_t pid = 0; pid < 0x2000; ++pid)
      if (auto* ps = dynamic_cast<SPL_TS::TSStreamPID*>(p->GetStream().FindPIDStream(uint16_t(pid))))
        for (auto& [id, s] : ps->GetProgramStream().GetStreams()) add(id, s);
  return video;
}

struct Frame {
  int64_t pts;  // 100 ns
  int64_t pos;  // -1 where ffmpeg's parser joined the frame into a packet of its own
  bool key;
  char type;
  int coded;  // coded_picture_number
};

// ffprobe's frames of the first video stream in display order.
inline std::vector<Frame> ProbeFrames(const std::string& path) {
  std::vector<Frame> frames;
  for (const auto& f : zandu_test::probe_frames(path, "v:0")) {
    auto get = [&](const char* k) -> std::string {
      auto it = f.find(k);
      return it == f.end() ? "N/A" : it->second;
    };
    const std::string t = get("pts") != "N/A" ? get("pts") : get("best_effort_timestamp");
    if (t == "N/A") continue;
    frames.push_back({std::stoll(t) * 1000 / 9, get("pkt_pos") == "N/A" ? -1 : std::stoll(get("pkt_pos")),
                      get("key_frame") == "1", get("pict_type").empty() ? '?' : get("pict_type")[0],
                      std::stoi(get("coded_picture_number"))});
  }
  std::sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) { return a.pts < b.pts; });
  return frames;
}

// Eight seconds of a moving test picture and a tone, encoded with `codec_args` (once per run).
inline const spl_test::MadeFile& MadeEightSeconds(const std::string& name, const std::vector<std::string>& codec_args) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=rate=25:duration=8:size=176x144", "-f", "lavfi",
                                   "-i", "sine=duration=8"};
  args.insert(args.end(), codec_args.begin(), codec_args.end());
  return spl_test::MakeOnce(name, args);
}

}  // namespace navtest
