// ffmpeg-made files rebuilt through the movie interface alone: each track's configuration
// from ffprobe's extradata, its samples from ffprobe's packet positions, the tables built by
// the movie box. ffprobe, framemd5, a stream copy, the box walker, AtomicParsley and
// mediainfo check what was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "mp4_containers.h"
#include "mp4_samples_table.h"
#include "zandu_test/box_walk.h"
#include "zandu_test/peers.h"

namespace {

using namespace zandu_test;
using Bytes = std::vector<uint8_t>;
constexpr uint32_t T(const char (&t)[5]) { return MP4FourCC(t); }

struct Recipe {
  const char* name;
  const char* source;  // file name; its extension chooses ffmpeg's muxer
  std::vector<std::string> args;
  const char* brand;   // major brand written, and the one mediainfo names
  bool branded3gpp;
  bool psp = false;
  bool systems = false;  // MPEG-4 systems: the movie has an initial object descriptor
};

// A track's configuration for the movie interface: the codec FourCC, the bytes and the mode.
struct Media {
  uint32_t mediaType = 0, codec = 0, mode = 0;
  Bytes config;
};

void PutWord(Bytes* b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b->push_back(uint8_t(v >> s));
}

// What the movie interface needs of each codec, from ffprobe's description of the stream.
bool MediaOf(Fields& st, const Bytes& extradata, Media* m) {
  const std::string codec = st["codec_name"];
  m->mediaType = st["codec_type"] == "video" ? T("vide") : T("soun");
  if (codec == "h264") {
    // ffmpeg's extradata is the decoder configuration record: its first SPS and PPS with
    // their 16-bit lengths make the 'avc ' form.
    if (extradata.size() < 8) return false;
    const size_t spsLength = size_t(extradata[6]) << 8 | extradata[7];
    const size_t ppsAt = 8 + spsLength + 1;
    if (ppsAt + 2 > extradata.size()) return false;
    const size_t ppsLength = size_t(extradata[ppsAt]) << 8 | extradata[ppsAt + 1];
    m->codec = T("avc ");
    m->config.assign(extradata.begin() + 6, extradata.begin() + 8 + long(spsLength));
    m->config.insert(m->config.end(), extradata.begin() + long(ppsAt), extradata.begin() + long(ppsAt + 2 + ppsLength));
  } else if (codec == "mpeg4") {
    m->codec = T("mp4 ");
    m->config = extradata;
  } else if (codec == "mpeg2video") {
    m->codec = T("mpg2");
    m->config = extradata;
  } else if (codec == "h263") {
    // The multiplexer's record: "Main", the level, 0, the width and the height.
    m->codec = T("h263");
    m->mode = 20;
    m->config = {'M', 'a', 'i', 'n'};
    PutWord(&m->config, 20);
    PutWord(&m->config, 0);
    PutWord(&m->config, uint32_t(std::stoul(st["width"])));
    PutWord(&m->config, uint32_t(std::stoul(st["height"])));
  } else if (codec == "jpeg2000") {
    m->codec = T("jp2c");
  } else if (codec == "aac") {
    m->codec = T("aac ");
    m->config = extradata;
  } else if (codec == "mp3") {
    // Big-endian words: unused, the channel mode (3: one channel), the sampling rate.
    m->codec = T("mp3 ");
    PutWord(&m->config, 0);
    PutWord(&m->config, st["channels"] == "1" ? 3 : 0);
    PutWord(&m->config, uint32_t(std::stoul(st["sample_rate"])));
  } else if (codec == "pcm_s16be") {
    // The PCM record in native words: channels, rate and bits at words 2, 3 and 4.
    m->codec = T("twos");
    uint32_t words[5] = {0, 0, uint32_t(std::stoul(st["channels"])), uint32_t(std::stoul(st["sample_rate"])), 16};
    m->config.assign(reinterpret_cast<uint8_t*>(words), reinterpret_cast<uint8_t*>(words) + sizeof words);
  } else {
    return false;
  }
  return true;
}

Bytes WriteTree(CMP4BaseAtom& box) {
  box.CalculateSize();
  CMP4BaseStream s;
  EXPECT_EQ(s.InitWriteBuffer(box.GetSize()), 0);
  EXPECT_EQ(box.Write(&s), 0);
  return Bytes(s.GetBuffer(), s.GetBuffer() + s.GetWrittenSize());
}

struct Packet {
  size_t stream;
  uint64_t pos;
  uint32_t size;
  double duration;
  bool key;
  int64_t ptsMinusDts;  // in 100 ns units
};

// Rebuilds `source` into `out`: ftyp, mdat with every packet in the source's order, moov.
void RebuildFile(const Recipe& recipe, const std::string& source, const std::string& out) {
  const Bytes src = read_file(source);
  auto streams = probe_streams(source);
  ASSERT_FALSE(streams.empty());
  std::vector<Packet> packets;
  for (size_t i = 0; i < streams.size(); ++i) {
    const double tb = [&] {
      const std::string b = streams[i]["time_base"];
      return std::stod(b.substr(0, b.find('/'))) / std::stod(b.substr(b.find('/') + 1));
    }();
    // A PCM sample is one frame of every channel: ffmpeg's packets are split into them.
    const uint32_t pcmFrame = streams[i]["codec_name"] == "pcm_s16be" ? 2 * uint32_t(std::stoul(streams[i]["channels"])) : 0;
    for (auto& p : probe_packets(source, std::to_string(i))) {
      Packet k{i, std::stoull(p["pos"]), uint32_t(std::stoul(p["size"])), std::stod(p["duration_time"]),
               p["flags"].find('K') != std::string::npos, 0};
      if (p["pts"] != "N/A" && p["dts"] != "N/A")
        k.ptsMinusDts = int64_t(std::llround(double(std::stoll(p["pts"]) - std::stoll(p["dts"])) * tb * 1e7));
      if (!pcmFrame) {
        packets.push_back(k);
        continue;
      }
      const double frameSeconds = 1.0 / std::stod(streams[i]["sample_rate"]);
      for (uint32_t at = 0; at + pcmFrame <= k.size; at += pcmFrame)
        packets.push_back({i, k.pos + at, pcmFrame, frameSeconds, true, 0});
    }
  }
  std::sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) { return a.pos < b.pos; });

  auto profile = std::make_shared<MP4BoxProfile>();
  profile->enabled = 1;
  profile->branded3gpp = recipe.branded3gpp;
  profile->psp = recipe.psp;
  profile->mpeg4Systems = recipe.systems;
  CMP4FileTypeAtom ftyp(profile);
  ftyp.SetMajorBrand(MP4FourCC(recipe.brand[0], recipe.brand[1], recipe.brand[2], recipe.brand[3]));
  ftyp.SetMinorVersion(0x200);
  ftyp.AddCompatibleBrand(MP4FourCC(recipe.brand[0], recipe.brand[1], recipe.brand[2], recipe.brand[3]));
  if (!recipe.branded3gpp && std::string(recipe.brand) != "qt  ") {
    ftyp.AddCompatibleBrand(T("iso2"));
    ftyp.AddCompatibleBrand(T("mp41"));
  }
  const Bytes head = WriteTree(ftyp);

  CMP4MovieAtom moov(profile);
  ASSERT_EQ(moov.Initialize(), 0);
  moov.Header()->timeScale = 1000;
  if (recipe.systems) {
    ASSERT_EQ(moov.CreateBox(T("iods")), 0);
  }
  for (size_t i = 0; i < streams.size(); ++i) {
    Media m;
    ASSERT_TRUE(MediaOf(streams[i], probe_extradata(source, i), &m)) << streams[i]["codec_name"];
    const uint32_t id = uint32_t(i + 1);
    ASSERT_GE(moov.SetTrackMedia(id, m.mediaType, m.codec, m.config.empty() ? nullptr : m.config.data(),
                                 uint32_t(m.config.size()), m.mode), 0)
        << streams[i]["codec_name"];
    if (m.mediaType == T("soun")) {
      ASSERT_EQ(moov.SetTrackTimeScale(id, uint32_t(std::stoul(streams[i]["sample_rate"]))), 0);
    } else if (m.codec == T("jp2c")) {
      ASSERT_EQ(moov.SetTrackTimeScale(id, 25), 0);
      ASSERT_EQ(moov.SetTrackDimensions(id, uint32_t(std::stoul(streams[i]["width"])), uint32_t(std::stoul(streams[i]["height"]))), 0);
    }
  }

  // The media data: every packet at its new position, tables entered in file order.
  Bytes mdat = {0, 0, 0, 0, 'm', 'd', 'a', 't'};
  CMP4SamplesTable index;
  std::map<size_t, uint64_t> lastKey;
  std::map<size_t, uint32_t> maxSize;
  for (const Packet& p : packets) {
    const uint64_t offset = head.size() + mdat.size();
    mdat.insert(mdat.end(), src.begin() + long(p.pos), src.begin() + long(p.pos + p.size));
    const uint32_t id = uint32_t(p.stream + 1);
    if (p.key || !lastKey.count(p.stream)) lastKey[p.stream] = offset;
    MP4SampleRecord r;
    r.trackId = id;
    r.handlerType = moov.GetTrack(id, false)->GetHandlerType();
    r.sampleNumber = 0xFFFFFFFFu;
    r.size = p.size;
    r.duration = p.duration;
    r.offset = offset;
    index.AccumulateSample(&r, false);
    maxSize[p.stream] = std::max(maxSize[p.stream], p.size);
    const bool audio = moov.GetTrack(id, false)->GetHandlerType() == T("soun");
    // Every audio sample is a sync sample: no key-frame position, no sync sample table.
    ASSERT_EQ(moov.AddTrackSample(id, r.sampleNumber, offset, audio ? 0 : lastKey[p.stream], p.size, p.duration,
                                  audio ? 0 : (p.key ? 1 : 2), ~0u),
              0);
  }
  const uint32_t mdatSize = uint32_t(mdat.size());
  for (int s = 0; s < 4; ++s) mdat[size_t(s)] = uint8_t(mdatSize >> (24 - 8 * s));

  for (size_t i = 0; i < streams.size(); ++i) {
    const uint32_t id = uint32_t(i + 1);
    bool constantDuration = false, constantSize = false;
    ASSERT_EQ(index.GetConstantFlags(id, &constantDuration, &constantSize), 0);
    ASSERT_EQ(moov.FinishTrackTables(id, constantDuration, constantSize), 0);
    ASSERT_EQ(moov.SetTrackBitrate(id, index.GetTotalDuration(id), index.GetTotalBytes(id), maxSize[i] * 8 * 25), 0);
    bool reordered = false;
    for (const Packet& p : packets) reordered |= p.stream == i && p.ptsMinusDts != 0;
    if (!reordered) continue;
    uint32_t n = 0;
    for (const Packet& p : packets)
      if (p.stream == i) {
        ASSERT_EQ(moov.AddCompositionOffset(id, ++n, int32_t(p.ptsMinusDts)), 0);
      }
  }
  ASSERT_EQ(moov.UpdateDurations(), 0);
  Bytes file = head;
  file.insert(file.end(), mdat.begin(), mdat.end());
  const Bytes tree = WriteTree(moov);
  file.insert(file.end(), tree.begin(), tree.end());
  ASSERT_TRUE(write_file(out, file));
  ASSERT_EQ(moov.ReleaseSampleTables(), 0);
}

class Rebuild : public ::testing::TestWithParam<Recipe> {};

TEST_P(Rebuild, PeersReadWhatTheMovieInterfaceWrote) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const Recipe& recipe = GetParam();
  TempDir dir;
  const std::string source = dir.file(recipe.source);
  const std::string ext = std::string(recipe.source).substr(std::string(recipe.source).rfind('.'));
  const std::string out = dir.file(std::string("rebuilt") + ext);
  ASSERT_TRUE(ffmpeg([&] {
                auto a = recipe.args;
                a.push_back(source);
                return a;
              }())
                  .ok());
  RebuildFile(recipe, source, out);
  if (HasFatalFailure()) return;

  auto want = probe_streams(source), got = probe_streams(out);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i]["codec_name"]);
    for (const char* key : {"codec_name", "width", "height", "sample_rate", "channels", "nb_frames"})
      EXPECT_EQ(got[i][key], want[i][key]) << key;
    // ffmpeg's own files trim the audio encoder's priming samples with an edit list; the
    // movie interface writes none (the engine adds its boxes), so the rebuilt audio keeps them.
    const bool audio = want[i]["codec_type"] == "audio";
    const double d1 = std::stod(got[i]["duration"]), d2 = std::stod(want[i]["duration"]);
    EXPECT_NEAR(d1, d2, audio ? 0.07 : 0.001);
    const std::string sel = std::to_string(i);
    // The samples come back as they went in, and decode to the same frames.
    auto a = copy_stream_data(source, "0:" + sel), b = copy_stream_data(out, "0:" + sel);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(*a == *b);
    const std::string kind = audio ? "a:0" : "v:0";
    auto ours = framemd5(out, kind), theirs = framemd5(source, kind);
    ASSERT_FALSE(theirs.empty());
    if (!audio) {
      EXPECT_EQ(ours, theirs);
    } else {
      // The same frames after the first one, which the edit list may shorten or drop.
      ASSERT_GE(ours.size(), theirs.size());
      ASSERT_LE(ours.size(), theirs.size() + 1);
      EXPECT_TRUE(std::equal(theirs.begin() + 1, theirs.end(), ours.end() - long(theirs.size() - 1)));
    }
  }
  std::string err;
  EXPECT_TRUE(decodes_cleanly(out, &err)) << err;

  // Read back, the tree's sample entries say what ffprobe says.
  const Bytes written = read_file(out);
  CMP4BaseStream in;
  in.AttachMemory(written.data(), written.size());
  std::vector<std::unique_ptr<CMP4BaseAtom>> top;
  ASSERT_EQ(MP4ReadTopLevel(&in, &top), 0);
  CMP4MovieAtom* moov = nullptr;
  for (auto& b : top)
    if (auto* m = dynamic_cast<CMP4MovieAtom*>(b.get())) moov = m;
  ASSERT_NE(moov, nullptr);
  ASSERT_EQ(moov->Tracks().size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const MP4SampleEntry* e = moov->Tracks()[i]->GetSampleEntry(1);
    ASSERT_NE(e, nullptr);
    if (got[i]["codec_type"] == "video") {
      EXPECT_EQ(std::to_string(e->width), got[i]["width"]);
      EXPECT_EQ(std::to_string(e->height), got[i]["height"]);
    } else {
      // An MPEG audio entry is written with two channels whatever the stream has.
      if (got[i]["codec_name"] != "mp3") {
        EXPECT_EQ(std::to_string(e->channelCount), got[i]["channels"]);
      }
      EXPECT_EQ(std::to_string(uint32_t(e->rate)), got[i]["sample_rate"]);
    }
    EXPECT_EQ(std::to_string(moov->Tracks()[i]->GetSampleCount()), got[i]["nb_frames"]);
  }

  // The independent walker finds the tree; AtomicParsley lists nothing the walker lacks.
  const Bytes data = read_file(out);
  BoxWalk walk = walk_boxes(data);
  EXPECT_TRUE(walk.errors.empty()) << walk.errors.front();
  if (recipe.systems) {
    EXPECT_NE(walk.find("moov/iods"), nullptr);
  }
  if (recipe.psp) {
    EXPECT_NE(walk.find("moov/trak/edts/elst"), nullptr);
  }
  for (const char* path : {"ftyp", "mdat", "moov/mvhd", "moov/trak/tkhd", "moov/trak/mdia/mdhd", "moov/trak/mdia/hdlr",
                           "moov/trak/mdia/minf/dinf/dref", "moov/trak/mdia/minf/stbl/stsd", "moov/trak/mdia/minf/stbl/stts",
                           "moov/trak/mdia/minf/stbl/stsc", "moov/trak/mdia/minf/stbl/stsz", "moov/trak/mdia/minf/stbl/stco"})
    EXPECT_NE(walk.find(path), nullptr) << path;
  if (peer_available("AtomicParsley") && ext != ".mov") {
    std::vector<std::string> warnings;
    auto ap = atomicparsley_tree(out, &warnings);
    ASSERT_FALSE(ap.empty());
    // Beside the tree AtomicParsley prints only its summary (sizes, overhead, its version);
    // any other line is a complaint about the file.
    for (const std::string& w : warnings) {
      const bool summary = w.rfind("---", 0) == 0 || w.rfind("Total ", 0) == 0 || w.rfind("Media data:", 0) == 0 ||
                           w.rfind("AtomicParsley version", 0) == 0;
      EXPECT_TRUE(summary) << w;
    }
    for (auto& x : ap) {
      bool found = false;
      for (auto& w : walk.boxes) found |= w.offset == x.offset && w.type == x.type && w.size == x.size;
      EXPECT_TRUE(found) << x.type << " @ " << x.offset;
    }
  }
  if (peer_available("mediainfo")) {
    EXPECT_NE(mediainfo_inform(out, "General;%CodecID%").find(recipe.brand), std::string::npos);
  }
}

const std::vector<std::string> kVideo = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25"};
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const std::vector<std::string> kAudio = {"-f", "lavfi", "-i", "sine=sample_rate=48000:frequency=440"};
const std::vector<std::string> kOut = {"-t", "1", "-pix_fmt", "yuv420p"};

INSTANTIATE_TEST_SUITE_P(
    Codecs, Rebuild,
    ::testing::Values(
        Recipe{"x264_aac", "x264_aac.mp4", With(With(With(kVideo, kAudio), kOut), {"-c:v", "libx264", "-bf", "2", "-c:a", "aac"}), "isom", false},
        Recipe{"mpeg4_mp3", "mpeg4_mp3.mp4", With(With(With(kVideo, kAudio), kOut), {"-c:v", "mpeg4", "-c:a", "libmp3lame"}), "isom", false},
        Recipe{"mpeg2", "mpeg2.mp4", With(With(kVideo, kOut), {"-c:v", "mpeg2video"}), "isom", false},
        Recipe{"h263_aac_3gp", "h263_aac.3gp",
               With(With(With(kVideo, kAudio), kOut), {"-c:v", "h263", "-c:a", "aac", "-ac", "1", "-ar", "16000"}), "3gp5", true},
        Recipe{"pcm", "pcm.mov", With(kAudio, {"-t", "1", "-c:a", "pcm_s16be"}), "qt  ", false},
        Recipe{"x264_aac_psp", "x264_aac_psp.mp4", With(With(With(kVideo, kAudio), kOut), {"-c:v", "libx264", "-c:a", "aac"}),
               "MSNV", false, true},
        Recipe{"mpeg4_aac_systems", "mpeg4_aac.mp4", With(With(With(kVideo, kAudio), kOut), {"-c:v", "mpeg4", "-c:a", "aac"}),
               "mp42", false, false, true},
        Recipe{"jpeg2000", "j2k.mp4", With(kVideo, {"-t", "0.2", "-pix_fmt", "yuv420p", "-c:v", "jpeg2000"}), "isom", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
