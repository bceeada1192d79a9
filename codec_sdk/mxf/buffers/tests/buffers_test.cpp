// The buffers manager: readiness per stream, rates handed to AES3 buffers, edit-unit
// durations, and units that do not depend on how the data was cut into blocks.
#include <gtest/gtest.h>

#include <random>

#include "mxf/buffers/buffers.h"
#include "zandu_test/peers.h"

namespace {

using namespace QRT_COMMON::BUFFERS;
using QRT_COMMON::kNoTime;

StreamDescription Video(uint32_t id) { return {id, FourCC("vide"), FourCC("mpg2"), 0, 25000, 0}; }
// The rate is left at 0, so the manager has to supply one; the first test expects the video's
// 25000 whichever of the two is registered first.
StreamDescription Pcm(uint32_t id) { return {id, FourCC("soun"), FourCC("aes3"), 0, 0, 0}; }

// Synthetic MPEG-2: sequence header, then I and P pictures of a few bytes each.
std::vector<uint8_t> Mpeg2(int pictures) {
  std::vector<uint8_t> s = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0xFF, 0xFF, 0xE0, 0x00};
  for (int i = 0; i < pictures; ++i) {
    const uint32_t type = i % 12 == 0 ? 1 : 2;
    // The picture number is a ten-bit field split over two bytes, followed by three bits of type:
    // picture 13 gives 3, then 1 << 6 | 2 << 3 = 0x50. It runs on across groups instead of
    // restarting.
    const uint8_t p[] = {0, 0, 1, 0, uint8_t(i >> 2), uint8_t(((i & 3) << 6) | (type << 3)), 0xFF, 0xF8,
                         0, 0, 1, 1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    s.insert(s.end(), p, p + sizeof(p));
  }
  return s;
}

TEST(BuffersManager, EditUnitOnlyWhenEveryStreamHoldsItsShare) {
  const uint32_t settings[4] = {0};
  CBuffersManager m(settings);
  m.AddStream(Pcm(2), 400000);  // registered before the video: takes its rate later
  m.AddStream(Video(1), 400000);
  EXPECT_EQ(m.FindBuffer(2, false)->GetDescription().rate, 25000u);
  m.AddStream(Pcm(3), 400000);
  EXPECT_EQ(m.FindBuffer(3, false)->GetDescription().rate, 25000u);
  EXPECT_EQ(m.GetMasterVideoStream(), 1u);

  const auto video = Mpeg2(14);  // the first group is handed on when the second begins
  EXPECT_EQ(m.AddData(1, video.data(), uint32_t(video.size()), kNoTime, kNoTime), 10);
  // One 25th of a second at 48 kHz and two bytes a sample is 1920 x 2 = 3840 bytes. One byte less
  // must leave the stream not ready, and the single byte added next must tip it over.
  std::vector<uint8_t> pcm(3840 - 1);
  EXPECT_EQ(m.AddData(2, pcm.data(), uint32_t(pcm.size()), kNoTime, kNoTime), 0);
  EXPECT_EQ(m.FindBuffer(2, true), nullptr);
  EXPECT_EQ(m.AddData(2, pcm.data(), 1, kNoTime, kNoTime), 10);
  EXPECT_EQ(m.AddData(9, pcm.data(), 1, kNoTime, kNoTime), -30);
  // Streams 1 and 2. Stream 3 is registered but has had no data, so it does not count.
  EXPECT_EQ(m.GetReadyCount(), 2u);

  CBuffer* v = m.FindBuffer(1, false);
  uint32_t n = 0;
  int64_t bytes = 0;
  ASSERT_EQ(v->CountEditUnit(&n, &bytes), 0);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(bytes, v->PeekFront()->size);
  EXPECT_EQ(v->GetDeliveredBytes(), bytes);
  EXPECT_EQ(m.EditUnitDuration(true), 400000);

  // Release keeps or frees the bytes.
  uint8_t* data = nullptr;
  int32_t size = 0;
  int64_t start, end;
  uint32_t flag = 0, kind = 0;
  m.PopSampleInfo(1, &data, &size, &start, &end, &flag, &kind);
  EXPECT_EQ(kind, 1u);
  // False drops the sample from the queue but leaves its bytes to the caller, who got the pointer
  // from PopSampleInfo just before.
  v->ReleaseFront(false);
  delete[] data;  // ours now
  m.PruneReadyBuffers();
}

TEST(BuffersManager, EmptyBuffersAndNoMatchingMedia) {
  const uint32_t settings[4] = {0};
  CBuffersManager m(settings);
  m.AddStream(Pcm(2), 0);
  CBuffer* b = m.FindBuffer(2, false);
  EXPECT_EQ(b->PeekFront(), nullptr);
  // The outputs start out non-zero, so that a pop from an empty queue can be seen to clear
  // pointer, size and times while leaving the flag at 7.
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  int32_t size = 5;
  int64_t start = 5, end = 5;
  uint32_t flag = 7, kind = 7;
  b->PopFrontInfo(&data, &size, &start, &end, &flag, &kind);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size + start + end, 0);
  EXPECT_EQ(flag, 7u);
  EXPECT_EQ(b->GetQueuedCount(), 0u);
  m.FlushAll();
  EXPECT_EQ(m.FindReadyBufferByMedia(FourCC("vide")), nullptr);
  // The flush makes the sound buffer ready even though it has not received a byte.
  EXPECT_EQ(m.FindReadyBufferByMedia(FourCC("soun")), b);
}

TEST(BuffersManager, TimeLimitedAudioWithoutVideo) {
  const uint32_t settings[4] = {0};
  CBuffersManager m(settings);
  m.SetFramesPerEditUnit(2);
  m.AddStream({4, FourCC("soun"), FourCC("mp3 "), 0, 0, 0}, 240000);
  // Without video the audio frame sets the length: 2 x 240000 = 480000 units of 100 ns, or 48 ms.
  EXPECT_EQ(m.EditUnitDuration(false), 480000);
}

// The same units whatever the block sizes, with and without block times.
TEST(BuffersManager, RandomBlocksGiveIdenticalUnits) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string file = dir.file("v.m2v");
  auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25:d=2", "-c:v", "mpeg2video", "-g",
                               "12", "-bf", "2", file});
  ASSERT_TRUE(r.ok()) << r.err;
  const auto bytes = zandu_test::read_file(file);
  std::vector<std::vector<uint8_t>> reference;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const uint32_t settings[4] = {0};
    CBuffersManager m(settings);
    m.AddStream(Video(1), 400000);
    std::mt19937 rng(seed);
    // Odd seeds cut blocks of up to 64 KiB, which can hold several pictures; even seeds stay at
    // 300 bytes or less, so that pictures and start codes are split between blocks.
    const uint32_t maxBlock = seed % 2 ? 65536 : 300;
    size_t at = 0, blocks = 0;
    while (at < bytes.size()) {
      const size_t n = std::min<size_t>(std::uniform_int_distribution<uint32_t>(1, maxBlock)(rng), bytes.size() - at);
      const int64_t t = seed > 3 ? int64_t(blocks) * 10 : kNoTime;  // times that change nothing in the cut
      ASSERT_GE(m.AddData(1, bytes.data() + at, uint32_t(n), t, kNoTime), 0);
      at += n;
      ++blocks;
    }
    // The last group is held back until another begins, so without the flush the final pictures
    // would be missing from the 50 (2 s at 25 a second).
    m.FlushAll();
    CBuffer* b = m.FindBuffer(1, false);
    std::vector<std::vector<uint8_t>> units;
    while (CBufferedSample* s = b->PeekFront()) {
      units.emplace_back(s->data, s->data + s->size);
      b->ReleaseFront(true);
    }
    ASSERT_EQ(units.size(), 50u);
    if (reference.empty()) reference = units;
    else EXPECT_EQ(units, reference) << seed;
  }
}

}  // namespace
