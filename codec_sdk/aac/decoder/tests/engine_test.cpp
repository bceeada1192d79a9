// The engine against ffmpeg's own AAC decode: LC streams at the twelve rates and one to six
// channels, as ADTS cut at random places and as raw access units under their
// AudioSpecificConfig; then the requests' edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "aac_streams.h"
#include "aacadec.h"

namespace {

struct Engine {
  explicit Engine(bool for_reader = false)
      : bs(for_reader ? open_AACin_Audio_stream_ex(nullptr) : open_AACin_Audio_stream()) {}
  bufstream* bs;
  ~Engine() {
    if (bs) {
      bs->done(bs, 0);
      bs->free(bs);
    }
  }
  int32_t aux(uint32_t id, void* ptr = nullptr, uint32_t size = 0, uint32_t offs = 0) {
    return bs->auxinfo(bs, offs, id, ptr, size);
  }
  bool configure(std::vector<uint8_t> config) {
    aux(AACADEC_REQ_NEW_CONFIG);
    bs->copy_bytes(bs, config.data(), static_cast<uint32_t>(config.size()));
    return (aux(AACADEC_REQ_STATUS) & AACADEC_STATUS_CONFIGURED) != 0;
  }
  int32_t start(int32_t mode) {
    int32_t record[32];
    std::memset(record, 0xFF, sizeof record);
    record[0] = mode;
    return aux(AACADEC_REQ_START, record, sizeof record);
  }
  const aacadec_info* info() {
    const aacadec_info* p = nullptr;
    aux(AACADEC_REQ_INFO, &p, sizeof p);
    return p;
  }
  // Feeds one block as a filter does: calls until the input is taken and nothing comes out.
  void feed(const uint8_t* p, uint32_t n, std::vector<int16_t>* pcm, uint32_t capacity = 32768) {
    std::vector<uint8_t> buffer(capacity);
    uint32_t used = 0;
    for (int calls = 0; calls < 100000; ++calls) {
      aacadec_output out{buffer.data(), capacity};
      aux(AACADEC_REQ_OUTPUT, &out, sizeof out);
      const uint32_t took = bs->copy_bytes(bs, const_cast<uint8_t*>(p + used), n - used);
      used += took;
      const auto* s = reinterpret_cast<const int16_t*>(buffer.data());
      pcm->insert(pcm->end(), s, s + out.bytes / 2);
      if (used >= n && out.bytes == 0) return;
      if (took == 0 && out.bytes == 0) return;
    }
    ADD_FAILURE() << "the engine did not finish a block";
  }
};

// Largest sample difference, or -1 when the lengths differ.
int MaxDiff(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  if (a.size() != b.size()) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

TEST(AacadecEngine, MatchesFfmpegAtEveryRateAsAdtsAndRaw) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  std::mt19937 rng(85);
  for (int i = 0; i < 12; ++i) {
    const int rate = aac_test::kRates[i], channels = i % 6 + 1;
    SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
    const std::string path = dir.file("s" + std::to_string(i) + ".aac");
    const std::vector<uint8_t> adts = aac_test::MakeAdts(path, rate, channels);
    ASSERT_FALSE(adts.empty());
    int ref_channels = 0, ref_rate = 0;
    const auto ref = zandu_test::decode_pcm16(path, &ref_channels, &ref_rate);
    ASSERT_TRUE(ref.has_value());
    ASSERT_EQ(ref_channels, channels);

    // ADTS without a configuration, cut at random sizes.
    {
      Engine e;
      ASSERT_NE(e.bs, nullptr);
      ASSERT_EQ(e.start(AACADEC_STREAM_ADTS), 0);
      std::vector<int16_t> pcm;
      for (size_t at = 0; at < adts.size();) {
        const size_t n = std::min<size_t>(adts.size() - at, 1 + rng() % 900);
        e.feed(adts.data() + at, static_cast<uint32_t>(n), &pcm);
        at += n;
      }
      EXPECT_EQ(e.info()->sample_rate, rate);
      EXPECT_EQ(e.info()->channels, channels);
      EXPECT_EQ(e.info()->samples, 1024);
      // Every frame, the last one too (the parser knows a frame's length from its header).
      EXPECT_LE(MaxDiff(pcm, *ref), 1) << pcm.size() << " against " << ref->size();
    }
    // Raw access units under the AudioSpecificConfig.
    {
      const auto frames = aac_test::AdtsFrames(adts);
      ASSERT_GT(frames.size(), 3u);
      Engine e;
      ASSERT_TRUE(e.configure(aac_test::ConfigOf(frames[0])));
      EXPECT_EQ(e.info()->config_sample_rate, rate);
      EXPECT_EQ(e.info()->config_channels, channels);
      ASSERT_EQ(e.start(AACADEC_STREAM_RAW), 0);
      std::vector<int16_t> pcm;
      for (const auto& f : frames) {
        const auto unit = aac_test::RawUnit(f);
        e.feed(unit.data(), static_cast<uint32_t>(unit.size()), &pcm);
      }
      EXPECT_LE(MaxDiff(pcm, *ref), 1) << pcm.size() << " against " << ref->size();
    }
  }
}

TEST(AacadecEngine, RequestEdgeCases) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::vector<uint8_t> adts = aac_test::MakeAdts(dir.file("s.aac"), 44100, 2, 0.3);
  const auto frames = aac_test::AdtsFrames(adts);
  ASSERT_GT(frames.size(), 4u);
  Engine e;
  ASSERT_NE(e.bs, nullptr);
  EXPECT_EQ(e.aux(AACADEC_REQ_MAX_CHANNELS), 8);
  EXPECT_EQ(e.aux(AACADEC_REQ_STATUS), 0);
  EXPECT_EQ(e.start(AACADEC_STREAM_RAW), -1) << "raw units need a configuration";
  EXPECT_EQ(e.start(3), -1) << "unknown stream kind";
  EXPECT_EQ(e.aux(AACADEC_REQ_INFO, nullptr, 8), -1);
  EXPECT_EQ(e.aux(AACADEC_REQ_OUTPUT, nullptr, 0), -1);
  EXPECT_EQ(e.aux(0x12345), -1);
  EXPECT_EQ(e.aux(AACADEC_REQ_START, nullptr, 0), -1) << "the filter's opener needs a stream record";

  struct ConfigCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool valid;
    int rate, channels;
  } cases[] = {
      {"LC 44100 stereo", {0x12, 0x10}, true, 44100, 2},
      {"LC 22050 mono", {0x13, 0x88}, true, 22050, 1},
      // HE-AAC signalled explicitly: object type 5 over a 22,050 Hz core, 44,100 Hz out.
      {"HE-AAC 22050 core stereo", {0x2B, 0x92, 0x08}, true, 22050, 2},
      {"ADTS header as configuration", std::vector<uint8_t>(frames[0].begin(), frames[0].begin() + 7), true, 44100, 2},
      {"one byte", {0x12}, false, 0, 0},
      {"reserved rate index 13", {0x16, 0x90}, false, 0, 0},
      {"object type 0", {0x02, 0x10}, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(e.configure(c.bytes), c.valid);
    if (c.valid) {
      EXPECT_EQ(e.info()->config_sample_rate, c.rate);
      EXPECT_EQ(e.info()->config_channels, c.channels);
    }
  }

  // A block larger than the caller's buffer comes out over several calls, whole.
  ASSERT_TRUE(e.configure(aac_test::ConfigOf(frames[0])));
  ASSERT_EQ(e.start(AACADEC_STREAM_RAW), 0);
  std::vector<int16_t> small, whole;
  const auto unit = aac_test::RawUnit(frames[1]);
  e.feed(unit.data(), static_cast<uint32_t>(unit.size()), &small, 1000);
  e.feed(unit.data(), static_cast<uint32_t>(unit.size()), &whole);
  EXPECT_EQ(small.size(), 2048u);
  EXPECT_EQ(whole.size(), 2048u);
  EXPECT_EQ(e.info()->block_bytes, 4096);

  // Damaged input ends: garbage raw units and garbage ADTS take their bytes and write nothing
  // or a block, never loop.
  std::vector<uint8_t> junk(3000);
  std::mt19937 rng(7);
  for (auto& b : junk) b = static_cast<uint8_t>(rng());
  std::vector<int16_t> pcm;
  e.feed(junk.data(), static_cast<uint32_t>(junk.size()), &pcm);
  ASSERT_EQ(e.start(AACADEC_STREAM_ADTS), 0);
  e.feed(junk.data(), static_cast<uint32_t>(junk.size()), &pcm);
  // A null input ends a call at once.
  aacadec_output out{reinterpret_cast<uint8_t*>(junk.data()), 100};
  e.aux(AACADEC_REQ_OUTPUT, &out, sizeof out);
  EXPECT_EQ(e.bs->copy_bytes(e.bs, nullptr, 0), 0u);
}

// The MPEG file reader's road: the opener with a lookup, the stream's first ADTS header as the
// configuration, a start without a record (ADTS), then one whole frame a call, as the reader
// reads them; a reset before a frame decodes it as after a start
// (a reader's seek decodes the frame before the one it wants first).
TEST(AacadecEngine, ReaderOpenerTakesWholeFrames) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  // A plain tone (mono), decoded on from the frame before after a reset.
  const std::string path = dir.file("r.aac");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.5", "-c:a",
                                  "aac", "-f", "adts", path})
                  .ok());
  const std::vector<uint8_t> adts = zandu_test::read_file(path);
  const auto frames = aac_test::AdtsFrames(adts);
  ASSERT_GT(frames.size(), 8u);
  int ref_channels = 0, ref_rate = 0;
  const auto ref = zandu_test::decode_pcm16(path, &ref_channels, &ref_rate);
  ASSERT_TRUE(ref.has_value());
  Engine e(true);
  ASSERT_NE(e.bs, nullptr);
  EXPECT_EQ(e.aux(AACADEC_REQ_FLAGS, nullptr, 0, 0x1234), 0);
  EXPECT_EQ(e.aux(AACADEC_REQ_NEW_CONFIG), 0);
  EXPECT_EQ(e.bs->copy_bytes(e.bs, const_cast<uint8_t*>(frames[0].data()), 7), 7u);
  ASSERT_EQ(e.aux(AACADEC_REQ_START, nullptr, 0), 0);
  // One frame a call: all of its bytes taken and its 1,024 samples out in the same call.
  auto decode = [&e](const std::vector<uint8_t>& f) {
    std::vector<uint8_t> buffer(1024 * 4 * 2);
    aacadec_output out{buffer.data(), static_cast<uint32_t>(buffer.size())};
    EXPECT_EQ(e.aux(AACADEC_REQ_OUTPUT, &out, sizeof out), 0);
    EXPECT_EQ(e.bs->copy_bytes(e.bs, const_cast<uint8_t*>(f.data()), static_cast<uint32_t>(f.size())), f.size());
    EXPECT_EQ(out.bytes, 2048u);
    const auto* s = reinterpret_cast<const int16_t*>(buffer.data());
    return std::vector<int16_t>(s, s + out.bytes / 2);
  };
  std::vector<int16_t> pcm;
  for (const auto& f : frames) {
    const auto block = decode(f);
    pcm.insert(pcm.end(), block.begin(), block.end());
  }
  EXPECT_LE(MaxDiff(pcm, *ref), 1);
  // After a reset, frames 4 and 5: frame 5 as in the sequential decode.
  ASSERT_EQ(e.aux(AACADEC_REQ_RESET), 0);
  decode(frames[4]);
  const auto again = decode(frames[5]);
  const std::vector<int16_t> sequential(pcm.begin() + 5 * 1024, pcm.begin() + 6 * 1024);
  EXPECT_LE(MaxDiff(again, sequential), 1);
  // Half a frame before a reset is not joined to the next frame's bytes: frames 2 and 3 after
  // it decode as in the sequential read.
  std::vector<uint8_t> half(frames[2].begin(), frames[2].begin() + frames[2].size() / 2);
  std::vector<uint8_t> buffer(8192);
  aacadec_output out{buffer.data(), 8192};
  e.aux(AACADEC_REQ_OUTPUT, &out, sizeof out);
  e.bs->copy_bytes(e.bs, half.data(), static_cast<uint32_t>(half.size()));
  EXPECT_EQ(out.bytes, 0u);
  ASSERT_EQ(e.aux(AACADEC_REQ_RESET), 0);
  decode(frames[2]);
  EXPECT_LE(MaxDiff(decode(frames[3]), std::vector<int16_t>(pcm.begin() + 3 * 1024, pcm.begin() + 4 * 1024)), 1);
}

// A reset makes the engine decode as a fresh one does, in both modes: after 20 frames (window
// shapes and noise bands of a tone with noise, whose noise the encoder substitutes) and a
// reset, the stream decodes again to the very samples of its first decode, frame 0 included
// (a reader's seek into the first frame decodes it right after the reset).
TEST(AacadecEngine, ResetDecodesAsAFreshEngine) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::vector<uint8_t> adts = aac_test::MakeAdts(dir.file("n.aac"), 48000, 2, 1.0);
  const auto frames = aac_test::AdtsFrames(adts);
  ASSERT_GT(frames.size(), 30u);
  for (const int32_t mode : {AACADEC_STREAM_ADTS, AACADEC_STREAM_RAW}) {
    SCOPED_TRACE(mode == AACADEC_STREAM_RAW ? "raw units" : "ADTS");
    Engine e(true);
    ASSERT_NE(e.bs, nullptr);
    ASSERT_TRUE(e.configure(mode == AACADEC_STREAM_RAW ? aac_test::ConfigOf(frames[0])
                                                       : std::vector<uint8_t>(frames[0].begin(), frames[0].begin() + 7)));
    ASSERT_EQ(e.start(mode), 0);
    auto decode = [&](size_t from, size_t to) {
      std::vector<int16_t> pcm;
      for (size_t i = from; i < to; ++i) {
        const auto unit = mode == AACADEC_STREAM_RAW ? aac_test::RawUnit(frames[i]) : frames[i];
        e.feed(unit.data(), static_cast<uint32_t>(unit.size()), &pcm);
      }
      return pcm;
    };
    const auto first = decode(0, frames.size());
    ASSERT_EQ(first.size(), frames.size() * 2048);
    decode(0, 20);
    ASSERT_EQ(e.aux(AACADEC_REQ_RESET), 0);
    const auto frame0 = decode(0, 1);
    EXPECT_EQ(frame0, std::vector<int16_t>(first.begin(), first.begin() + 2048));
    ASSERT_EQ(e.aux(AACADEC_REQ_RESET), 0);
    EXPECT_EQ(decode(0, frames.size()), first);
  }
}

}  // namespace
