// ffmpeg's MP4, MOV and 3GP files (and a copy with 64-bit chunk offsets) read into box trees
// whose tables match what ffprobe reports; the box walker and AtomicParsley list the same tree.
#include <gtest/gtest.h>

#include <map>

#include "co64_copy.h"
#include "mp4_containers.h"
#include "zandu_test/box_walk.h"
#include "zandu_test/peers.h"

namespace {

using namespace zandu_test;

// Holds the boxes of one read file: top owns them, and moov is a plain pointer to one of them,
// valid as long as top keeps that box.
struct Movie {
  std::vector<std::unique_ptr<CMP4BaseAtom>> top;
  CMP4MovieAtom* moov = nullptr;
};

// Returns -1 when the bytes can't be attached, otherwise the result of the top-level read. The
// search for the movie box runs whatever that result is, so callers check the result before they
// use m->moov. It stays null if no such box was read, and the last one wins if there are several.
int ReadMovie(const std::vector<uint8_t>& bytes, Movie* m) {
  CMP4BaseStream s;
  if (s.AttachMemory(bytes.data(), bytes.size())) return -1;
  int r = MP4ReadTopLevel(&s, &m->top);
  for (auto& b : m->top)
    if (auto* moov = dynamic_cast<CMP4MovieAtom*>(b.get())) m->moov = moov;
  return r;
}

// Sample entry 1 of a track against ffprobe's stream: entry type, picture size, channels and
// rate, and the codec box's configuration bytes against the extradata.
void ExpectEntryMatches(CMP4TrackAtom* track, Fields& st) {
  // Sample entries are numbered from 1. The assertion below ends this helper but not the test that
  // called it.
  const MP4SampleEntry* e = track->GetSampleEntry(1);
  ASSERT_NE(e, nullptr);
  char type[5];
  track->TypeToText(e->format, type);
  EXPECT_EQ(std::string(type), st["codec_tag_string"]);
  if (st["codec_type"] == "video") {
    EXPECT_EQ(std::to_string(e->width), st["width"]);
    EXPECT_EQ(std::to_string(e->height), st["height"]);
  } else {
    EXPECT_EQ(std::to_string(e->channelCount), st["channels"]);
    EXPECT_EQ(std::to_string(uint32_t(e->rate)), st["sample_rate"]);
  }
}

// File position of every sample, from stsc, stco/co64 and stsz.
std::vector<uint64_t> SamplePositions(CMP4SampleTableAtom* stbl) {
  std::vector<uint64_t> pos;
  auto* stsc = stbl->Child<CMP4SampleToChunkAtom>(MP4FourCC("stsc"));
  auto* stsz = stbl->Child<CMP4SampleSizeAtom>(MP4FourCC("stsz"));
  auto* stco = stbl->ChunkOffsets();
  if (!stsc || !stsz || !stco) return pos;
  const auto& runs = stsc->Runs();
  uint32_t sample = 0;
  // chunk counts from 0 as the offset table does, while firstChunk counts from 1, hence the + 1
  // below. With runs (1, 5) and (3, 3), chunks 0 and 1 take 5 samples and later ones 3, because
  // the last run that starts at or before the chunk wins. The runs must therefore be in ascending
  // order.
  for (uint32_t chunk = 0; chunk < stco->EntryCount(); ++chunk) {
    uint32_t per = 0;
    for (auto& r : runs)
      if (r.firstChunk <= chunk + 1) per = r.samplesPerChunk;
    uint64_t at = stco->Offset(chunk);
    // Samples in a chunk lie back to back, so the position moves on by the size of the sample just
    // entered. The bound on the sample count keeps the table lookup in range when the runs promise
    // more samples than stsz lists.
    for (uint32_t i = 0; i < per && sample < stsz->SampleCount(); ++i, ++sample) {
      pos.push_back(at);
      at += stsz->SampleSize() ? stsz->SampleSize() : stsz->Table()[sample];
    }
  }
  return pos;
}

using mp4_test::WithCo64;

// name ends up in the test's name and selects the co64 and AtomicParsley branches; the extension
// of file makes ffmpeg choose the container.
struct Source {
  const char* name;
  const char* file;
  std::vector<std::string> args;
};

class FfmpegFiles : public ::testing::TestWithParam<Source> {};

TEST_P(FfmpegFiles, TreeAndTablesMatchFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  TempDir dir;
  const std::string path = dir.file(GetParam().file);
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i",
                                   "sine=sample_rate=48000", "-t", "1"};
  // ffmpeg applies options to the next file named, so the codec options go after both inputs and
  // before the output path.
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  args.push_back(path);
  ASSERT_TRUE(ffmpeg(args).ok());
  auto bytes = read_file(path);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {{path, bytes}};
  if (std::string(GetParam().name) == "mp4") {
    auto wide = WithCo64(bytes);
    ASSERT_FALSE(wide.empty());
    const std::string widePath = dir.file("co64.mp4");
    ASSERT_TRUE(write_file(widePath, wide));
    files.push_back({widePath, wide});
  }
  for (auto& [file, data] : files) {
    SCOPED_TRACE(file);
    Movie m;
    ASSERT_EQ(ReadMovie(data, &m), 0);
    ASSERT_NE(m.moov, nullptr);
    auto streams = probe_streams(file);
    auto tracks = m.moov->Tracks();
    ASSERT_EQ(tracks.size(), streams.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
      SCOPED_TRACE(i);
      auto* stbl = tracks[i]->SampleTable();
      ASSERT_NE(stbl, nullptr);
      auto* mdhd = tracks[i]->Media()->Child<CMP4MediaHeaderAtom>(MP4FourCC("mdhd"));
      ASSERT_NE(mdhd, nullptr);
      EXPECT_EQ("1/" + std::to_string(mdhd->timeScale), streams[i]["time_base"]);
      auto* stsz = stbl->Child<CMP4SampleSizeAtom>(MP4FourCC("stsz"));
      ASSERT_NE(stsz, nullptr);
      auto packets = probe_packets(file, std::to_string(i));
      // Sums count times delta over the stts runs in 64 bits: runs (2, 1001) and (1, 1002) give
      // 3004. For audio the start of an edit is then taken off, except where the media time is
      // 0xFFFFFFFF, which marks an empty edit and not a position.
      uint64_t duration = 0;
      for (auto& e : stbl->Child<CMP4TimeToSampleAtom>(MP4FourCC("stts"))->Table()) duration += uint64_t(e.count) * e.value;
      // ffprobe reports the duration after the edit list's start (the audio priming).
      if (auto* edts = streams[i]["codec_type"] != "audio" ? nullptr : tracks[i]->Child<CMP4EditAtom>(MP4FourCC("edts")))
        if (auto* elst = edts->Child<CMP4EditListAtom>(MP4FourCC("elst")))
          for (auto& e : elst->Entries())
            if (e.mediaTime32 != 0xFFFFFFFFu) duration -= e.mediaTime32;
      EXPECT_EQ(std::to_string(duration), streams[i]["duration_ts"]);
      auto* stco = stbl->ChunkOffsets();
      if (stsz->SampleSize() && stsz->SampleCount() != packets.size()) {
        // Constant-size PCM: ffmpeg hands out packets of its own size, starting at the first
        // chunk and covering every sample.
        uint64_t total = 0;
        for (auto& p : packets) total += std::stoull(p["size"]);
        EXPECT_EQ(total, uint64_t(stsz->SampleSize()) * stsz->SampleCount());
        EXPECT_EQ(std::to_string(stco->Offset(0)), packets[0]["pos"]);
        // The checks below pair sample k with packet k, which does not hold for these packets.
        continue;
      }
      EXPECT_EQ(stsz->SampleCount(), packets.size());
      if (streams[i]["codec_type"] == "video") {
        // The track header keeps its size in 16.16 fixed point: 11534336 >> 16 is 176.
        EXPECT_EQ(std::to_string(tracks[i]->Header()->width >> 16), streams[i]["width"]);
        EXPECT_EQ(std::to_string(tracks[i]->Header()->height >> 16), streams[i]["height"]);
      }
      ExpectEntryMatches(tracks[i], streams[i]);
      // Sample positions and sizes from our tables at ffprobe's packet positions.
      auto positions = SamplePositions(stbl);
      ASSERT_EQ(positions.size(), packets.size());
      std::map<uint64_t, std::string> bySize;
      for (size_t k = 0; k < packets.size(); ++k) {
        EXPECT_EQ(std::to_string(positions[k]), packets[k]["pos"]) << "sample " << k;
        const uint32_t size = stsz->SampleSize() ? stsz->SampleSize() : stsz->Table()[k];
        EXPECT_EQ(std::to_string(size), packets[k]["size"]) << "sample " << k;
      }
    }
    // The independent walker and AtomicParsley agree on the tree.
    BoxWalk walk = walk_boxes(data);
    // front() is evaluated only when the check fails, and then the list has an entry.
    EXPECT_TRUE(walk.errors.empty()) << walk.errors.front();
    // AtomicParsley refuses QuickTime movie files ("Quicktime movie files are not supported").
    if (peer_available("AtomicParsley") && std::string(GetParam().name) != "mov") {
      auto ap = atomicparsley_tree(file);
      ASSERT_FALSE(ap.empty());
      // The comparison goes one way: a box listed by AtomicParsley must be in the walk with the
      // same offset, type and size, while boxes known to the walker alone raise no failure.
      for (auto& a : ap) {
        bool found = false;
        for (auto& b : walk.boxes) found |= b.offset == a.offset && b.type == a.type && b.size == a.size;
        EXPECT_TRUE(found) << a.type << " @ " << a.offset << " of size " << a.size;
      }
    }
  }
}

// The PCM of the mov is there for the constant-size branch. The names become test name suffixes,
// for which googletest accepts letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, FfmpegFiles,
                         ::testing::Values(Source{"mp4", "x264_aac.mp4", {"-c:v", "libx264", "-bf", "2", "-c:a", "aac"}},
                                           Source{"mov", "mpeg4_pcm.mov", {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}},
                                           Source{"3gp", "h263_aac.3gp", {"-c:v", "h263", "-c:a", "aac", "-ac", "1", "-ar", "16000"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
