// Support of the seek tests: registry entries for a file's streams, what the initial analysis
// leaves in the collections, and the files.
#pragma once

#include <gtest/gtest.h>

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

// ffprobe's frames of the first video stream in display order. With `untimed` frames without a
// time (an elementary stream's first) stay, in ffprobe's output order, with a time of -1.
inline std::vector<Frame> ProbeFrames(const std::string& path, bool untimed = false) {
  std::vector<Frame> frames;
  for (const auto& f : zandu_test::probe_frames(path, "v:0")) {
    auto get = [&](const char* k) -> std::string {
      auto it = f.find(k);
      return it == f.end() ? "N/A" : it->second;
    };
    const std::string t = get("pts") != "N/A" ? get("pts") : get("best_effort_timestamp");
    if (t == "N/A" && !untimed) continue;
    frames.push_back({t == "N/A" ? -1 : std::stoll(t) * 1000 / 9, get("pkt_pos") == "N/A" ? -1 : std::stoll(get("pkt_pos")),
                      get("key_frame") == "1", get("pict_type").empty() ? '?' : get("pict_type")[0],
                      std::stoi(get("coded_picture_number"))});
  }
  if (!untimed) std::sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) { return a.pts < b.pts; });
  return frames;
}

// A seek's result against ffprobe's frames (display order) for the picture `target`: reading
// starts at or before the key frame that opens decoding (the last key frame shown at or before
// the target: the previous group's for a leading open-group B picture) and, with
// `afterPrevKey`, after the key frame before that. Where ffprobe gives a frame no position the
// bound is the next position it gives in coded order. The pictures to deliver are a frame apart
// with the target at 0.
inline void ExpectSeekFromKeyFrame(const DMX::SRStream& s, const std::vector<Frame>& frames, size_t target,
                                   bool afterPrevKey, int64_t frameDuration = 400000) {
  size_t key = target;
  while (key > 0 && !frames[key].key) --key;
  auto knownFrom = [&](int coded, bool up) {
    int64_t best = up ? INT64_MAX : -1;
    for (const Frame& f : frames)
      if (f.pos >= 0 && (up ? f.coded >= coded && f.pos < best : f.coded <= coded && f.pos > best)) best = f.pos;
    return best;
  };
  ASSERT_NE(s.m_llSeekStartPos, DMX::kUndefined);
  EXPECT_LE(s.m_llSeekStartPos, knownFrom(frames[key].coded, true));
  if (afterPrevKey && key > 0) {
    size_t prevKey = key - 1;
    while (prevKey > 0 && !frames[prevKey].key) --prevKey;
    if (frames[prevKey].key) {
      EXPECT_GT(s.m_llSeekStartPos, knownFrom(frames[prevKey].coded, false));
    }
  }
  std::vector<int64_t> times;
  for (const auto& f : s.m_SeekFrames) times.push_back(f.m_rtTime);
  ASSERT_FALSE(times.empty());
  std::sort(times.begin(), times.end());
  EXPECT_TRUE(std::binary_search(times.begin(), times.end(), int64_t(0)));
  for (size_t k = 1; k < times.size(); ++k) EXPECT_EQ(times[k] - times[k - 1], frameDuration) << k;
}

// Eight seconds of a moving test picture and a tone, encoded with `codec_args` (once per run).
inline const spl_test::MadeFile& MadeEightSeconds(const std::string& name, const std::vector<std::string>& codec_args) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=rate=25:duration=8:size=176x144", "-f", "lavfi",
                                   "-i", "sine=duration=8"};
  args.insert(args.end(), codec_args.begin(), codec_args.end());
  return spl_test::MakeOnce(name, args);
}

}  // namespace navtest
