// The codec adapters' test bench: ffmpeg-made files (made once per run), the raw adapters'
// processors fed the way the data parser feeds them, and what the recording dispatcher took.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "file_source.h"
#include "parse_core_support.h"
#include "spl_test/feed.h"
#include "spl_test/made_files.h"
#include "zandu_test/peers.h"

namespace codec_test {

using parse_test::Delivery;
using parse_test::kNone;
using parse_test::RecordingDispatcher;
using parse_test::TestOwner;
using Bytes = std::vector<uint8_t>;

// A file ffmpeg makes from a moving test picture and a tone (`sources`) and `args`.
inline const spl_test::MadeFile& Made(const std::string& name, const std::vector<std::string>& args,
                                      const std::string& size = "352x288", double seconds = 2) {
  const std::string d = std::to_string(seconds);
  std::vector<std::string> all = {"-f", "lavfi", "-i", "testsrc=rate=25:duration=" + d + ":size=" + size,
                                  "-f", "lavfi", "-i", "sine=frequency=440:duration=" + d + ":sample_rate=48000"};
  all.insert(all.end(), args.begin(), args.end());
  return spl_test::MakeOnce(name, all);
}

// The timed records of one pin: (position, start) of every delivery with a valid start.
inline std::vector<std::pair<int64_t, int64_t>> Timed(const RecordingDispatcher& d, DMX::DemuxerPinOutput* pin) {
  std::vector<std::pair<int64_t, int64_t>> t;
  for (const Delivery& g : d.got)
    if (g.pin == pin && g.startValid && g.start != kNone) t.push_back({g.position, g.start});
  return t;
}

// Feeds the whole file like the data parser, with reads of `read` bytes (a small buffer and
// low-water mark for small reads, as the fuzz feeds do).
inline void Feed(SPL::ParserProcessorBase& proc, const Bytes& file, uint32_t read) {
  if (read >= 0x10000) spl_test::FeedLikeDataParser(proc, file.data(), file.size());
  else spl_test::FeedLikeDataParser(proc, file.data(), file.size(), 0x100000, read, 0x40000);
}

// ffprobe's packets of the first stream of a selector: pts (90 kHz, -1 for none) and pos.
struct ProbedPacket {
  int64_t pts = -1;
  int64_t pos = -1;
  int64_t size = 0;
};
inline std::vector<ProbedPacket> Packets(const std::string& file, const std::string& selector) {
  std::vector<ProbedPacket> out;
  for (auto& f : zandu_test::probe_packets(file, selector)) {
    ProbedPacket p;
    auto get = [&](const char* k) -> int64_t {
      auto it = f.find(k);
      if (it == f.end() || it->second == "N/A" || it->second.empty()) return -1;
      return std::stoll(it->second);
    };
    p.pts = get("pts");
    p.pos = get("pos");
    p.size = get("size");
    out.push_back(p);
  }
  return out;
}

// The pull thread's feed from `from`: a window that grows by `read` bytes, unconsumed bytes
// offered again, the last window through the end-of-data pass. False when a block fails.
inline bool FeedDispatcher(DMX::DataDispatcher& d, const Bytes& file, uint32_t read, size_t from = 0) {
  size_t pos = from, end = from;
  for (;;) {
    end = std::min(file.size(), end + read);
    uint32_t len = uint32_t(end - pos);
    if (end == file.size()) return d.ProcessLast(int64_t(pos), file.data() + pos, len) == S_OK;
    if (d.ProcessData(int64_t(pos), file.data() + pos, &len) != S_OK) return false;
    pos += len;
  }
}

// Detection through the dispatcher over the graph's async source (the connection), a reset,
// then the whole file fed like the pull thread.
struct ContainerRun {
  TestOwner owner;
  RecordingDispatcher d{&owner};
  HRESULT init = E_FAIL;

  ContainerRun(const std::string& path, const Bytes& bytes, uint32_t read) {
    mpgdmx_test::Source source(path);
    init = d.Init(source.reader, 0x400000);
    if (init != S_OK) return;
    d.got.clear();
    d.Reset();
    EXPECT_TRUE(FeedDispatcher(d, bytes, read));
  }
  // A transport stream's pin by PID (its PES stream ids vary: ffmpeg's m2ts AC-3 uses 0xFD),
  // others by stream and sub-stream id.
  DMX::DemuxerPinOutput* Pin(const SPL::StreamID& id) {
    for (auto* p : owner.pins) {
      const SPL::StreamID& i = p->GetStreamIdentity();
      if (id.transport ? i.pid == id.pid : i.streamId == id.streamId && i.subStreamId == id.subStreamId) return p;
    }
    return nullptr;
  }
  // A pin by the start of its name.
  DMX::DemuxerPinOutput* Pin(const char16_t* name) {
    for (auto* p : owner.pins)
      if (std::u16string(p->Name()).rfind(name, 0) == 0) return p;
    return nullptr;
  }
};

}  // namespace codec_test
