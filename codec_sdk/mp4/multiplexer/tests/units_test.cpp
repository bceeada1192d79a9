// Access units: the time-stamped input buffer, the frame sequence's presentation order, the
// H.264 samples (length prefixes, no parameter sets, sync samples, times), ADTS with CRC, the
// AMR probe and LPCM frames.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "avc_units.h"
#include "mp4mux.h"
#include "units.h"
#include "zandu_test/peers.h"

namespace {

using namespace mp4mux;
using Bytes = std::vector<uint8_t>;

struct Sink : MP4SampleSink {
  std::vector<std::unique_ptr<CMP4BufferedSample>> samples;
  int AddSample(std::unique_ptr<CMP4BufferedSample> s) override {
    samples.push_back(std::move(s));
    return 0;
  }
};

// Feeds `data` in blocks of `block` bytes (the first block starts at 0 for one frame) and ends.
void Feed(CMP4StreamParserBase* p, const Bytes& data, size_t block, int64_t frame) {
  for (size_t at = 0; at < data.size(); at += block) {
    const size_t n = std::min(block, data.size() - at);
    ASSERT_EQ(p->AddData(data.data() + at, uint32_t(n), at ? kNoTime : 0, at ? kNoTime : frame), 0);
  }
  ASSERT_EQ(p->End(), 0);
}

TEST(Mp4MuxUnits, ShiftedBufferEntriesMoveWithTheBytes) {
  CShiftedBuffer b;
  const Bytes one(100, 1), two(50, 2);
  ASSERT_EQ(b.AddData(one.data(), 100, 10, 20), 0);
  ASSERT_EQ(b.AddData(two.data(), 50, kNoTime, kNoTime), 0);
  // Erasing the only stamped stretch hands its times to the next entry without times.
  b.EraseRange(b.GetData(), 100);
  ASSERT_EQ(b.GetSize(), 50u);
  ASSERT_EQ(b.Entries().size(), 2u);
  EXPECT_EQ(b.Entries().back().position, b.GetData());
  EXPECT_EQ(b.Entries().back().first, 10);
  EXPECT_EQ(b.Entries().back().second, 20);
  std::vector<TimeStampEntry> found;
  b.ExtractRange(b.GetData(), b.GetData() + 1, &found);
  EXPECT_EQ(found.size(), 2u);  // the entry at the start is included (the old one kept its position)
  found.clear();
  b.ExtractRange(b.GetData() + 1, b.GetData() + 50, &found);
  EXPECT_TRUE(found.empty());
  // Growth keeps the entries on their bytes.
  const Bytes big(3 * CShiftedBuffer::kInitialCapacity, 3);
  ASSERT_EQ(b.AddData(big.data(), uint32_t(big.size()), 99, kNoTime), 0);
  EXPECT_EQ(*b.Entries().back().position, 3);
  EXPECT_EQ(*(b.Entries().back().position - 1), 2);
  b.Consume(b.GetSize());
  EXPECT_TRUE(b.Entries().empty());
}

TEST(Mp4MuxUnits, FrameSequenceGivesPresentationTimes) {
  Sink sink;
  CMP4StreamParserVideo::CFrameSequence seq;
  seq.SetOwner(&sink);
  const int64_t d = 400000;
  const int64_t keys[] = {2, 5, 3, 4};  // I P B B in decode order
  for (int64_t k : keys) ASSERT_EQ(seq.Add(CMP4BufferedSample::Create(nullptr, 1, 0, 0), k, kNoTime, d), 0);
  seq.Order();
  ASSERT_EQ(seq.Flush(), 0);
  ASSERT_EQ(sink.samples.size(), 4u);
  const int64_t want[] = {0, 3 * d, d, 2 * d};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(sink.samples[i]->start, want[i]) << i;
  EXPECT_EQ(seq.NextTime(), 4 * d);
}

// Length-prefixed units of a sample.
std::vector<Bytes> Units(const CMP4BufferedSample& s) {
  std::vector<Bytes> out;
  for (int32_t at = 0; at + 4 <= s.size;) {
    const uint32_t n = uint32_t(s.data[at]) << 24 | s.data[at + 1] << 16 | s.data[at + 2] << 8 | s.data[at + 3];
    if (at + 4 + int64_t(n) > s.size) {
      ADD_FAILURE() << "unit length passes the sample";
      break;
    }
    out.emplace_back(s.data + at + 4, s.data + at + 4 + n);
    at += 4 + int32_t(n);
  }
  return out;
}

TEST(Mp4MuxUnits, H264SamplesFromAnnexB) {
  const Bytes es = zandu_test::read_file(std::string(MP4MUX_TEST_DATA) + "/tiny.h264");
  ASSERT_FALSE(es.empty());
  for (size_t block : {size_t(65536), size_t(1000), size_t(97)}) {
    SCOPED_TRACE(block);
    Sink sink;
    auto p = CreateStreamParser(FourCC("h264"), 0, &sink);
    ASSERT_TRUE(p);
    Feed(p.get(), es, block, 400000);
    ASSERT_EQ(sink.samples.size(), 10u);
    std::vector<int64_t> starts;
    for (size_t i = 0; i < sink.samples.size(); ++i) {
      const auto& s = *sink.samples[i];
      size_t covered = 0;
      for (const Bytes& u : Units(s)) {
        covered += 4 + u.size();
        ASSERT_FALSE(u.empty());
        EXPECT_NE(u[0] & 31, 7);  // no parameter sets in samples
        EXPECT_NE(u[0] & 31, 8);
      }
      EXPECT_EQ(covered, size_t(s.size));
      // Sync samples are the IDR pictures (every fifth); the last one is not an IDR picture.
      EXPECT_EQ(s.sync, i % 5 == 0 ? 1 : 0) << i;
      EXPECT_EQ(s.end - s.start, 400000);
      starts.push_back(s.start);
    }
    std::sort(starts.begin(), starts.end());
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], int64_t(i) * 400000);
  }
}

TEST(Mp4MuxUnits, AllIdrStreamAdvances) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string file = dir.file("idr.h264");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=25:duration=0.2", "-c:v", "libx264",
                                  "-g", "1", "-pix_fmt", "yuv420p", file})
                  .ok());
  Sink sink;
  auto p = CreateStreamParser(FourCC("h264"), 0, &sink);
  Feed(p.get(), zandu_test::read_file(file), 65536, 400000);
  ASSERT_EQ(sink.samples.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(sink.samples[i]->start, int64_t(i) * 400000) << i;
    EXPECT_EQ(sink.samples[i]->sync, 1);
  }
}

Bytes AdtsFrame(bool crc, size_t payload, uint8_t fill) {
  const size_t header = crc ? 9 : 7, length = header + payload;
  Bytes f = {0xFF, uint8_t(0xF1 & (crc ? 0xFE : 0xFF)), uint8_t(1 << 6 | 3 << 2 | 0), uint8_t(2 << 6 | (length >> 11)),
             uint8_t(length >> 3), uint8_t((length & 7) << 5 | 0x1F), 0xFC};
  if (crc) f.insert(f.end(), {0x12, 0x34});
  f.resize(length, fill);
  return f;
}

TEST(Mp4MuxUnits, AdtsWithCrcLosesNineByteHeaders) {
  Bytes es;
  for (int i = 0; i < 8; ++i) {
    const Bytes f = AdtsFrame(true, 100 + i, uint8_t(i));
    es.insert(es.end(), f.begin(), f.end());
  }
  Sink sink;
  auto p = CreateStreamParser(FourCC("aac "), 2, &sink);
  Feed(p.get(), es, 300, 213333);
  ASSERT_EQ(sink.samples.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(sink.samples[size_t(i)]->size, 100 + i);
    EXPECT_EQ(sink.samples[size_t(i)]->data[0], uint8_t(i));
    EXPECT_EQ(sink.samples[size_t(i)]->start, int64_t(i) * 213333);
  }
}

// LPCM: one frame of every channel per sample, its bytes unchanged, lasting 10,000,000 / rate +
// 0.5 units from the stream's description; whole frames wait across blocks, input time stamps
// set a frame's start, and the stream's last whole frames come out however few bytes remain.
TEST(Mp4MuxUnits, LpcmFramesFromTheStreamDescription) {
  struct Row {
    uint32_t rate;
    uint8_t channels;
    int64_t duration;
  };
  for (const Row& r : {Row{48000, 2, 208}, Row{44100, 1, 227}, Row{32000, 2, 313}, Row{8000, 1, 1250}}) {
    SCOPED_TRACE(r.rate);
    mux_stream_info info{};
    info.rate = r.rate;
    info.sample_bits = 16;
    info.channels = r.channels;
    Sink sink;
    auto p = CreateStreamParser(FourCC("lpcm"), 0, &sink, &info);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetFrameSamples(), -1);
    const uint32_t align = 2u * r.channels;
    Bytes data(4097);
    for (size_t k = 0; k < data.size(); ++k) data[k] = uint8_t(k * 7);
    ASSERT_EQ(p->AddData(data.data(), uint32_t(data.size()), 0, r.duration), 0);
    ASSERT_EQ(p->Parse(false), 0);
    ASSERT_EQ(sink.samples.size(), 4097 / align);
    for (size_t k = 0; k < sink.samples.size(); ++k) {
      ASSERT_EQ(sink.samples[k]->size, int32_t(align));
      EXPECT_EQ(sink.samples[k]->data[0], uint8_t(k * align * 7));
      EXPECT_EQ(sink.samples[k]->start, int64_t(k) * r.duration);
    }
    // The frame cut by the block end is completed by the next block; a stamp on it sets its start.
    const size_t before = sink.samples.size();
    const Bytes more(align + 2, 0x5A);
    ASSERT_EQ(p->AddData(more.data(), uint32_t(more.size()), 1000000, kNoTime), 0);
    ASSERT_EQ(p->End(), 0);
    const size_t whole = (4097 + more.size()) / align;
    ASSERT_EQ(sink.samples.size(), whole) << "the last whole frames at the end";
    EXPECT_EQ(sink.samples[before]->start, 1000000);
    EXPECT_EQ(sink.samples.back()->start, 1000000 + int64_t(whole - before - 1) * r.duration);
  }
  // Without a description: 48 kHz, 16-bit stereo.
  Sink sink;
  auto p = CreateStreamParser(FourCC("lpcm"), 0, &sink);
  const Bytes data(4097, 1);
  Feed(p.get(), data, 4097, 208);
  ASSERT_EQ(sink.samples.size(), 1024u);
  EXPECT_EQ(sink.samples[1]->start, 208);
}

TEST(Mp4MuxUnits, AmrProbeAndFrames) {
  struct Row {
    bool wideband;
    uint32_t type;
    bool accepted;
  };
  for (const Row& r : {Row{false, 1, true}, Row{false, 4, true}, Row{true, 7, true}, Row{true, 8, false}}) {
    Bytes b;
    const std::string magic = r.wideband ? "#!AMR-WB\n" : "#!AMR\n";
    b.assign(magic.begin(), magic.end());
    const uint32_t size = r.type < 8 ? AmrFrameSize(r.type, r.wideband) : 61;
    for (int f = 0; f < 8; ++f) {
      b.push_back(uint8_t(r.type << 3 | 4));
      b.resize(b.size() + size - 1, uint8_t(f));
    }
    AmrStreamInfo info;
    EXPECT_EQ(info.Detect(b.data(), uint32_t(b.size())), r.accepted) << r.type;
    if (!r.accepted) continue;
    EXPECT_EQ(info.samplingRate, r.wideband ? 16000u : 8000u);
    // Blocks that end inside frames: every frame whole, the first one after the magic.
    Sink sink;
    auto p = CreateStreamParser(FourCC("amr "), 0, &sink);
    Feed(p.get(), b, 7, 200000);
    ASSERT_EQ(sink.samples.size(), 8u);
    EXPECT_EQ(sink.samples[0]->data[0], uint8_t(r.type << 3 | 4));
    EXPECT_EQ(uint32_t(sink.samples[7]->size), size);
    EXPECT_EQ(sink.samples[7]->start, 7 * 200000);
  }
}

}  // namespace
