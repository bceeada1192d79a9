// Audio frames and LPCM blocks: frames found whatever the samples' cuts, their sizes and
// times, the LPCM header and byte order, AAC without ADTS.
#include "audio_frames.h"

#include <cmath>

#include "units_support.h"

using namespace muxmpeg;
using namespace muxmpeg_test;

namespace {

struct framed {
  std::vector<uint8_t> bytes;
  std::vector<message> messages;
  bool refused = false;
};

framed frame(audio_kind kind, const std::vector<uint8_t>& es, const std::vector<size_t>& cuts) {
  recording rec;
  unit_output out(&rec.bs);
  audio_framer f(out, kind);
  framed r;
  feed(es, cuts, [&](const uint8_t* p, size_t n) { r.refused |= f.push(p, n) == audio_framer::result::no_sync; });
  f.end();
  r.bytes = rec.bytes;
  r.messages = rec.messages;
  return r;
}

std::vector<uint8_t> sine(const zandu_test::TempDir& dir, const std::string& name, const std::string& rate,
                          std::vector<std::string> codec) {
  std::vector<std::string> a = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + rate, "-t", "1"};
  a.insert(a.end(), codec.begin(), codec.end());
  return ffmpeg_stream(dir.path(), name, a);
}

struct audio_case {
  const char* name;
  audio_kind kind;
  const char* rate;
  std::vector<std::string> codec;
  const char* file;
};

}  // namespace

TEST(AudioFrames, EveryKindIsFramedAlikeForAnyCut) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const audio_case cases[] = {
      {"Layer II", audio_kind::mpeg, "44100", {"-c:a", "mp2", "-b:a", "128k", "-f", "mp2"}, "a.mp2"},
      {"AC-3", audio_kind::ac3, "48000", {"-c:a", "ac3", "-b:a", "192k", "-f", "ac3"}, "a.ac3"},
      {"E-AC-3", audio_kind::ac3, "48000", {"-c:a", "eac3", "-b:a", "192k", "-f", "eac3"}, "a.eac3"},
      {"ADTS", audio_kind::aac, "48000", {"-c:a", "aac", "-b:a", "128k", "-f", "adts"}, "a.aac"},
  };
  for (const audio_case& c : cases) {
    const auto es = sine(dir, c.file, c.rate, c.codec);
    ASSERT_FALSE(es.empty()) << c.name;
    const framed whole = frame(c.kind, es, {es.size()});
    EXPECT_EQ(whole.bytes, es) << c.name;
    const auto packets = zandu_test::probe_packets(dir.file(c.file), "a:0");
    recording rec;
    rec.messages = whole.messages;
    const auto frames = rec.of(MPGMUX_IN_AUDIO_FRAME);
    ASSERT_EQ(frames.size(), packets.size()) << c.name;
    for (size_t k = 0; k < frames.size(); ++k)
      EXPECT_EQ(std::to_string(recording::as<audio_frame_record>(frames[k]).size), packets[k].at("size")) << c.name << k;
    for (uint32_t seed : {1u, 2u, 3u}) {
      const framed cut = frame(c.kind, es, random_cuts(es.size(), seed, 1500));
      EXPECT_EQ(cut.bytes, whole.bytes) << c.name << " seed " << seed;
      EXPECT_EQ(cut.messages, whole.messages) << c.name << " seed " << seed;
    }
  }
}

TEST(AudioFrames, LayerTwoAt44100TimesFramesByTheirExactDuration) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const auto es = sine(dir, "l2.mp2", "44100", {"-c:a", "mp2", "-b:a", "128k", "-f", "mp2"});
  ASSERT_FALSE(es.empty());
  recording rec;
  rec.messages = frame(audio_kind::mpeg, es, random_cuts(es.size(), 9, 700)).messages;
  const auto frames = rec.of(MPGMUX_IN_AUDIO_FRAME);
  ASSERT_GT(frames.size(), 3u);
  bool padded = false;
  for (size_t k = 0; k < frames.size(); ++k) {
    const auto r = recording::as<audio_frame_record>(frames[k]);
    EXPECT_TRUE(r.size == 417 || r.size == 418) << k;
    padded |= r.size == 418;
    EXPECT_EQ(r.pts, static_cast<int64_t>(std::ceil(27000000.0 * 1152 / 44100 * static_cast<double>(k)))) << k;
  }
  EXPECT_TRUE(padded);
  EXPECT_EQ(recording::as<audio_frame_record>(frames[1]).pts, 705307);
  EXPECT_EQ(recording::as<audio_frame_record>(frames[2]).pts, 1410613);
}

TEST(AudioFrames, AacWithoutAdtsIsRefused) {
  std::vector<uint8_t> raw(4000, 0x21);
  const framed r = frame(audio_kind::aac, raw, {1000, 3000});
  EXPECT_TRUE(r.refused);
  EXPECT_TRUE(r.bytes.empty());
  EXPECT_TRUE(r.messages.empty());
}

TEST(LpcmFrames, PcmBecomesBigEndianBlocksBehindTheHeader) {
  std::vector<uint8_t> pcm(320 * 5 + 100);
  for (size_t k = 0; k < pcm.size(); ++k) pcm[k] = static_cast<uint8_t>(k * 7 + 3);
  for (uint32_t seed : {0u, 1u, 2u}) {
    recording rec;
    unit_output out(&rec.bs);
    lpcm_framer f(out, 48000, 2, true);
    feed(pcm, random_cuts(pcm.size(), seed, 333), [&](const uint8_t* p, size_t n) { f.push(p, n); });
    f.end();
    ASSERT_EQ(rec.bytes.size(), 8u + 320 * 6) << seed;
    EXPECT_EQ(std::string(rec.bytes.begin(), rec.bytes.begin() + 4), "LPCM");
    EXPECT_EQ(rec.bytes[4], 1 << 2);
    EXPECT_EQ(rec.bytes[5], 0x80);
    for (size_t k = 0; k + 1 < pcm.size(); k += 2) {
      EXPECT_EQ(rec.bytes[8 + k], pcm[k + 1]);
      EXPECT_EQ(rec.bytes[8 + k + 1], pcm[k]);
    }
    for (size_t k = 8 + pcm.size(); k < rec.bytes.size(); ++k) EXPECT_EQ(rec.bytes[k], 0) << "padding";
    const auto frames = rec.of(MPGMUX_IN_AUDIO_FRAME);
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_EQ(recording::as<audio_frame_record>(frames[0]).size, 8u);
    EXPECT_EQ(recording::as<audio_frame_record>(frames[0]).pts, -1);
    for (size_t k = 1; k < frames.size(); ++k) {
      EXPECT_EQ(recording::as<audio_frame_record>(frames[k]).size, 320u);
      EXPECT_EQ(recording::as<audio_frame_record>(frames[k]).pts, static_cast<int64_t>(k - 1) * 45000);
      EXPECT_EQ(frames[k].at, 8 + 320 * k) << "announced once the block is written";
    }
  }
}

namespace {

// Layer II frames by hand: 48 kHz, 192 kbit/s, no CRC, so 576 bytes and 24 ms each.
constexpr size_t kL2Frame = 576;
std::vector<uint8_t> layer2_frames(int count) {
  std::vector<uint8_t> es;
  for (int f = 0; f < count; ++f) {
    const uint8_t head[4] = {0xFF, 0xFD, 0xA4, 0x00};
    es.insert(es.end(), head, head + 4);
    for (size_t k = 4; k < kL2Frame; ++k) es.push_back(static_cast<uint8_t>((k * 7 + static_cast<size_t>(f)) & 0x7F));
  }
  return es;
}

}  // namespace

// SyncOnInput: the audio input runs on its own thread, so the video's start may become known
// before its first frame, between any two samples, only at its end, or never. Frames that came
// before it was known are held and decided as if it had been known all along.
TEST(AudioFrames, SyncOnInputDecidesHeldFramesOnceTheVideoStartIsKnown) {
  const std::vector<uint8_t> es = layer2_frames(100);
  const std::vector<size_t> cuts = random_cuts(es.size(), 5, 1500);
  constexpr int64_t kFirst = 1, kStart = 10'000'000;  // the video starts one second in
  constexpr size_t kKnownNever = ~size_t{0};
  const double frame_ticks = 27000000.0 * 1152 / 48000;
  struct row {
    const char* name;
    size_t known_after;  // pieces pushed before the start is known
    size_t hold_limit;
    size_t first_frame;  // the first frame written
  };
  // 1 + 41 x 24 ms is short of the start, 1 + 42 x 24 ms reaches it.
  const row rows[] = {
      {"known before the first frame", 0, size_t{1} << 20, 42},
      {"known after a few frames", 3, size_t{1} << 20, 42},
      {"known after the start's frame", cuts.size() / 2, size_t{1} << 20, 42},
      {"known only at the end", cuts.size(), size_t{1} << 20, 42},
      {"a hold of 20 frames: the oldest go", cuts.size(), 20 * kL2Frame, 80},
      {"the video ended without a start", kKnownNever, size_t{1} << 20, 100},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    start_sync sync;
    recording rec;
    unit_output out(&rec.bs);
    audio_gate gate;
    gate.open = false;
    gate.sync = &sync;
    gate.hold_limit = r.hold_limit;
    audio_framer f(out, audio_kind::mpeg, gate);
    f.set_first_time(kFirst);
    size_t pushed = 0;
    auto learn = [&] {
      if (pushed == r.known_after) sync.set_video_start(kStart, 0, 1);
    };
    learn();
    feed(es, cuts, [&](const uint8_t* p, size_t n) {
      f.push(p, n);
      ++pushed;
      learn();
    });
    if (r.known_after == kKnownNever) sync.end_video();
    EXPECT_EQ(f.holding(), r.known_after == cuts.size() || r.known_after == kKnownNever);
    f.end();
    EXPECT_FALSE(f.holding());
    const size_t kept = es.size() - r.first_frame * kL2Frame;
    ASSERT_LE(rec.bytes.size(), es.size());
    // A hold that keeps the last frames keeps about as many as its limit.
    const size_t first = r.hold_limit < es.size() ? (es.size() - rec.bytes.size()) / kL2Frame : r.first_frame;
    if (r.hold_limit < es.size()) {
      EXPECT_NEAR(static_cast<double>(first), static_cast<double>(r.first_frame), 1.0);
    } else {
      EXPECT_EQ(rec.bytes.size(), kept);
    }
    EXPECT_TRUE(std::equal(rec.bytes.begin(), rec.bytes.end(), es.end() - static_cast<long>(rec.bytes.size())));
    const auto frames = rec.of(MPGMUX_IN_AUDIO_FRAME);
    ASSERT_EQ(frames.size(), rec.bytes.size() / kL2Frame);
    // Times count from the video's start (the 42nd frame), also past frames the hold let go.
    for (size_t k = 0; k < frames.size(); ++k) {
      const auto a = recording::as<audio_frame_record>(frames[k]);
      EXPECT_EQ(a.size, kL2Frame);
      EXPECT_EQ(a.pts, static_cast<int64_t>(std::ceil(frame_ticks * static_cast<double>(first + k - 42)))) << k;
      EXPECT_EQ(frames[k].at, (k + 1) * kL2Frame) << "announced once written";
    }
  }
}
