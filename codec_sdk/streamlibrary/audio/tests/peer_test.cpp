// Frames that ffmpeg writes, as our frame chains report them, against ffprobe's packets and
// stream description: through the plain processor fed like the demultiplexer's data parser,
// and through the in-place processor fed in chunks of 1 byte to 64 KB.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "spl/processors.h"
#include "spl_test/feed.h"
#include "spl_test/frames.h"
#include "zandu_test/peers.h"

namespace {

using spl_test::Frame;

// name does double duty: it becomes the test's suffix and selects the parser types in the test
// body, so renaming a case can send it to another parser.
struct PeerCase {
  const char* name;
  const char* file;
  std::vector<std::string> encode;  // ffmpeg arguments after the source
};

const PeerCase kCases[] = {
    {"mp2", "a.mp2", {"-ac", "2", "-ar", "44100", "-c:a", "mp2", "-b:a", "192k"}},
    {"mp3", "a.mp3", {"-ac", "1", "-ar", "22050", "-c:a", "libmp3lame", "-b:a", "96k", "-write_xing", "0"}},
    {"ac3", "a.ac3", {"-ac", "2", "-ar", "44100", "-c:a", "ac3", "-b:a", "192k"}},
    {"adts", "a.aac", {"-ac", "2", "-ar", "48000", "-c:a", "aac", "-b:a", "128k", "-f", "adts"}},
};

// ffprobe's packets as frames; `tick` receives one time-base unit in 100 ns.
std::vector<Frame> ProbeFrames(const std::string& file, double* tick) {
  auto streams = zandu_test::probe_streams(file);
  // Leaves tick unset. The caller starts it at 0 and then fails on the empty frame list before
  // using it.
  if (streams.empty()) return {};
  const auto& s = streams.front();
  const std::string tb = s.at("time_base");
  // The time base is text such as "1/48000", split at the slash. That example gives a tick of 1e7
  // / 48000, about 208.3 units of 100 ns.
  const double num = std::stod(tb.substr(0, tb.find('/'))), den = std::stod(tb.substr(tb.find('/') + 1));
  *tick = 1e7 * num / den;
  const uint32_t rate = uint32_t(std::stoul(s.at("sample_rate")));
  const uint32_t channels = uint32_t(std::stoul(s.at("channels")));
  std::vector<Frame> frames;
  for (const auto& p : zandu_test::probe_packets(file, "a:0")) {
    const double d = std::stod(p.at("duration")) * *tick;
    frames.push_back({std::stoll(p.at("pos")), uint32_t(std::stoul(p.at("size"))), int64_t(std::llround(d)), rate, channels});
  }
  return frames;
}

void ExpectMatches(const std::vector<Frame>& ours, const std::vector<Frame>& peer, double tick, const char* how) {
  SCOPED_TRACE(how);
  // Must come first, as the loop indexes both lists by the length of ours.
  ASSERT_EQ(ours.size(), peer.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i << " ours " << ours[i] << " ffprobe " << peer[i]);
    ASSERT_EQ(ours[i].position, peer[i].position);
    ASSERT_EQ(ours[i].length, peer[i].length);
    ASSERT_EQ(ours[i].rate, peer[i].rate);
    ASSERT_EQ(ours[i].channels, peer[i].channels);
    // Positions, lengths, rates and channels must be equal, but the duration may be off by one
    // time-base unit, because ffprobe reports whole ticks, plus 1 for rounding to 100 ns.
    ASSERT_LE(std::fabs(double(ours[i].duration - peer[i].duration)), tick + 1);
  }
}

// Only the plain processor is held against ffprobe. Its frames then become the reference for the
// in-place processor, so a mismatch there points at chunk handling rather than at header parsing.
template <class Parser, class Consumer, class Stream, class Header>
void CheckFormat(const std::vector<uint8_t>& bytes, const std::vector<Frame>& peer, double tick) {
  std::vector<Frame> plainFrames;
  {
    SPL::ParserProcessor<Parser, Consumer, Stream> plain;
    spl_test::FrameRecorder<Header> rec;
    plain.GetStream().Subscribe(&rec);
    spl_test::FeedLikeDataParser(plain, bytes.data(), bytes.size());
    plainFrames = rec.frames;
  }
  ExpectMatches(plainFrames, peer, tick, "plain processor, data-parser feed");
  struct Chunking {
    uint32_t seed, largest;
  };
  // The first entry caps chunks at one byte, which cuts headers at every possible place. The
  // others vary seed and cap. Processor and recorder are made anew for each entry, so no partial
  // frame leaks into the next.
  for (Chunking c : {Chunking{0, 1}, Chunking{1, 65536}, Chunking{2, 65536}, Chunking{3, 300}, Chunking{4, 4096}}) {
    SPL::ParserProcessorInPlace<Parser, Consumer, Stream> inplace;
    spl_test::FrameRecorder<Header> rec;
    inplace.GetStream().Subscribe(&rec);
    // The qualified name is needed, as the local struct Chunking hides the function of the same
    // name.
    spl_test::FeedInChunks(inplace, bytes.data(), bytes.size(), spl_test::Chunking(bytes.size(), c.seed, c.largest));
    ASSERT_EQ(rec.frames, plainFrames) << "in-place chunking seed " << c.seed << " up to " << c.largest;
  }
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PeerCase. Failures then print the case name instead of raw bytes.
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

class AudioPeer : public testing::TestWithParam<PeerCase> {};

TEST_P(AudioPeer, FrameEventsEqualFfprobePackets) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const PeerCase& pc = GetParam();
  zandu_test::TempDir dir;
  const std::string file = dir.file(pc.file);
  std::vector<std::string> args = {"-f", "lavfi", "-i", "anoisesrc=d=10:c=pink:r=48000:a=0.3"};
  args.insert(args.end(), pc.encode.begin(), pc.encode.end());
  args.push_back(file);
  auto r = zandu_test::ffmpeg(args);
  ASSERT_TRUE(r.ok()) << r.err;
  const auto bytes = zandu_test::read_file(file);
  // The limit is about 91750 bytes. The smallest case, 96 kbit/s for 10 s, makes roughly 120000,
  // so shortening the source or lowering a bit rate can trip this.
  ASSERT_GT(bytes.size(), 65536u * 1.4);  // several reads of the data parser
  double tick = 0;
  const auto peer = ProbeFrames(file, &tick);
  // Also catches an empty result from ProbeFrames. AC-3 has the longest frames here and still
  // gives about 287 in 10 s.
  ASSERT_GT(peer.size(), 100u);
  const std::string name = pc.name;
  if (name == "ac3")
    CheckFormat<SPL_AC3::AC3Parser, SPL_AC3::AC3ParserConsumer, SPL_AC3::AC3Stream, SPL_AC3::AC3Hdr>(bytes, peer, tick);
  else if (name == "adts")
    CheckFormat<SPL_AAC::AACParser, SPL_AAC::AACParserConsumer, SPL_AAC::AACStream, SPL_AAC::AACHdr>(bytes, peer, tick);
  else
    CheckFormat<SPL_AES::AESParser, SPL_AES::AESParserConsumer, SPL_AES::AESStream, SPL_AES::AESHdr>(bytes, peer, tick);
}

// Names the tests after the format, such as mp2, where the default would be a number. GoogleTest
// wants these names unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Formats, AudioPeer, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.name); });

}  // namespace
