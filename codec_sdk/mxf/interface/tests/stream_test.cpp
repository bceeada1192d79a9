// Stream mode: our encoders' output pushed by two producer threads through hooked fifos, at
// random write sizes and timings, gives the bytes of file mode over the same streams; planar
// audio of four channels gives a track per channel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "mxf/identifiers.h"
#include "mxfmux.h"
#include "our_encoders.h"
#include "win32/system.h"
#include "zandu_test/peers.h"

namespace {

// A writable output that keeps its bytes and applies patches (0xC0011) in place.
struct MemoryOutput {
  bufstream bs{};
  std::vector<uint8_t> bytes;
  int bad_patches = 0;
  MemoryOutput() {
    bs.copy_bytes = [](bufstream* b, uint8_t* p, uint32_t n) -> uint32_t {
      auto& v = static_cast<MemoryOutput*>(b->state)->bytes;
      v.insert(v.end(), p, p + n);
      return n;
    };
    bs.auxinfo = [](bufstream* b, uint32_t, uint32_t id, void* p, uint32_t size) -> int32_t {
      auto* m = static_cast<MemoryOutput*>(b->state);
      if (id != BS_AUX_PATCH) return 0;
      const auto* patch = static_cast<const mux_patch*>(p);
      if (size != sizeof(mux_patch) || patch->position + patch->length > m->bytes.size()) {
        ++m->bad_patches;
        return -1;
      }
      std::memcpy(m->bytes.data() + patch->position, patch->data, patch->length);
      return 0;
    };
    bs.direction = 1;
    bs.state = this;
  }
};

class FixedWorld {
 public:
  FixedWorld() {
    platform_set_guid_seed(51);
    platform_set_wall_clock(1167746587999);
    QRT_MXF::restart_uid_source();
  }
  ~FixedWorld() {
    platform_clear_guid_seed();
    platform_clear_wall_clock();
  }
};

struct Streams {
  mxf_test::Encoded video, audio;
  std::vector<uint8_t> pcm;  // interleaved input of the audio
  int channels = 1;
};

Streams make_streams(int channels, int frames) {
  Streams s;
  s.channels = channels;
  s.video = mxf_test::encode_video(mxf_test::video_settings(35), frames);
  s.pcm = mxf_test::pcm_ramp(channels, 2, size_t(frames) * 1920);
  s.audio = mxf_test::encode_pcm(channels, 12, 0, 3, s.pcm);
  return s;
}

// File mode over caller-owned input streams held in memory.
std::vector<uint8_t> file_mode(const Streams& s) {
  FixedWorld world;
  zandu_test::TempDir dir;
  EXPECT_TRUE(zandu_test::write_file(dir.file("v.m2v"), s.video.bytes));
  EXPECT_TRUE(zandu_test::write_file(dir.file("a.aes"), s.audio.bytes));
  mxf_m_settings settings;
  mxfMuxDefaults(&settings, 32);
  mxf_mux_instance* m = mxfMuxNew(nullptr, &settings);
  MemoryOutput out;
  EXPECT_EQ(mxfMuxAddInputFile(m, 0, dir.file("v.m2v").c_str()), 0);
  EXPECT_EQ(mxfMuxAddInputFile(m, 0, dir.file("a.aes").c_str()), 0);
  EXPECT_EQ(mxfMuxAddOutputFileBS(m, 0, &out.bs), 0);
  EXPECT_EQ(mxfMux(m), 0);
  EXPECT_EQ(mxfMuxDone(m, 0), 0);
  mxfMuxFree(m);
  EXPECT_EQ(out.bad_patches, 0);
  return out.bytes;
}

// Writes an encoder's bytes into a fifo in random pieces, announcing every completed unit.
void produce(bufstream* write_end, const mxf_test::Encoded& e, uint32_t id, uint32_t seed,
             const std::function<void(size_t unit)>& before_unit, const std::function<void(size_t unit)>& after_unit) {
  std::mt19937 rng(seed);
  size_t at = 0, unit = 0, unit_end = e.announced.empty() ? 0 : e.announced[0];
  while (at < e.bytes.size()) {
    const size_t n = std::min<size_t>(std::uniform_int_distribution<size_t>(1, 40000)(rng), e.bytes.size() - at);
    size_t done = 0;
    while (done < n) {
      done += write_end->copy_bytes(write_end, const_cast<uint8_t*>(e.bytes.data() + at + done), uint32_t(n - done));
      if (done < n) std::this_thread::yield();
    }
    at += n;
    while (unit < e.announced.size() && unit_end <= at) {
      uint32_t count = e.announced[unit];
      before_unit(unit);
      ASSERT_EQ(write_end->auxinfo(write_end, 0, id, &count, sizeof count), 0);
      after_unit(unit);
      if (++unit < e.announced.size()) unit_end += e.announced[unit];
    }
    if (rng() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
  }
}

// Stream mode on two producer threads into one output.
std::vector<uint8_t> stream_mode(const Streams& s, uint32_t seed, int* done_result) {
  FixedWorld world;
  mxf_m_settings settings;
  mxfMuxDefaults(&settings, 32);
  mxf_mux_instance* m = mxfMuxNew(nullptr, &settings);
  MemoryOutput out;
  fifo_bufstream* vf = open_bufstream_fifo(1 << 20, 65537);
  fifo_bufstream* af = open_bufstream_fifo(1 << 20, 65537);
  const auto own_slot = vf->read_end.auxinfo;
  EXPECT_EQ(mxfMuxAddOutputStream(m, 0, &out.bs), 0);
  EXPECT_EQ(mxfMuxAddInputStream(m, 0, &vf->read_end), 0);
  EXPECT_EQ(mxfMuxAddInputStream(m, 0, &af->read_end), 0);
  // The audio header is announced first and the video's first picture before more audio, so
  // the streams are set up in the order of file mode; the rest runs at random.
  std::atomic<bool> header{false}, picture{false};
  std::thread video([&] {
    produce(
        &vf->write_end, s.video, 0xF0001, seed,
        [&](size_t unit) {
          while (unit == 0 && !header) std::this_thread::yield();
        },
        [&](size_t unit) {
          if (unit == 0) picture = true;
        });
  });
  std::thread audio([&] {
    produce(
        &af->write_end, s.audio, 0xF0002, seed + 1, [](size_t) {},
        [&](size_t unit) {
          if (unit == 0) {
            header = true;
            while (!picture) std::this_thread::yield();
          }
        });
  });
  video.join();
  audio.join();
  *done_result = mxfMuxDone(m, 0);
  EXPECT_EQ(vf->read_end.auxinfo, own_slot) << "Done gives the stream its own auxinfo slot back";
  EXPECT_EQ(vf->read_end.aux_context, nullptr);
  mxfMuxFree(m);
  close_bufstream_fifo(vf);
  close_bufstream_fifo(af);
  EXPECT_EQ(out.bad_patches, 0);
  return out.bytes;
}

TEST(MxfStreamMode, ProducerThreadsGiveTheBytesOfFileMode) {
  const Streams s = make_streams(1, 30);
  ASSERT_EQ(s.video.error + s.audio.error, "");
  const auto reference = file_mode(s);
  ASSERT_GT(reference.size(), s.video.bytes.size());
  for (uint32_t seed : {1u, 2u, 3u}) {
    int done = -1;
    const auto pushed = stream_mode(s, seed, &done);
    EXPECT_EQ(done, 0);
    ASSERT_EQ(pushed.size(), reference.size()) << seed;
    size_t first = 0;
    while (first < pushed.size() && pushed[first] == reference[first]) ++first;
    size_t count = 0;
    for (size_t i = 0; i < pushed.size(); ++i) count += pushed[i] != reference[i];
    EXPECT_EQ(first, pushed.size()) << seed << ": " << count << " bytes differ";
  }
}

TEST(MxfStreamMode, FourPlanarChannelsGiveATrackEach) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const Streams s = make_streams(4, 20);
  ASSERT_EQ(s.video.error + s.audio.error, "");
  int done = -1;
  const auto pushed = stream_mode(s, 9, &done);
  EXPECT_EQ(done, 0);
  zandu_test::TempDir dir;
  const std::string out = dir.file("planar.mxf");
  ASSERT_TRUE(zandu_test::write_file(out, pushed));
  const auto streams = zandu_test::probe_streams(out);
  ASSERT_EQ(streams.size(), 5u);
  for (int c = 0; c < 4; ++c) {
    auto back = zandu_test::copy_stream_data(out, "0:a:" + std::to_string(c));
    ASSERT_TRUE(back.has_value());
    std::vector<uint8_t> channel;
    for (size_t i = 0; i < s.pcm.size(); i += 8)
      channel.insert(channel.end(), s.pcm.begin() + long(i + 2 * c), s.pcm.begin() + long(i + 2 * c + 2));
    EXPECT_TRUE(*back == channel) << c << ": " << back->size() << " vs " << channel.size();
  }
}

}  // namespace
