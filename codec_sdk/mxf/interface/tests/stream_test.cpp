// Stream mode: our encoders' output pushed by two producer threads through hooked fifos, at
// random write sizes and timings, gives the bytes of file mode over the same streams; planar
// audio of four channels gives a track per channel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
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

// File mode over input files holding the video and each sound stream, in that order.
std::vector<uint8_t> file_mode(const mxf_test::Encoded& video, const std::vector<const mxf_test::Encoded*>& sounds) {
  FixedWorld world;
  zandu_test::TempDir dir;
  mxf_m_settings settings;
  mxfMuxDefaults(&settings, 32);
  mxf_mux_instance* m = mxfMuxNew(nullptr, &settings);
  MemoryOutput out;
  EXPECT_TRUE(zandu_test::write_file(dir.file("v.m2v"), video.bytes));
  EXPECT_EQ(mxfMuxAddInputFile(m, 0, dir.file("v.m2v").c_str()), 0);
  for (size_t k = 0; k < sounds.size(); ++k) {
    const std::string name = dir.file("a" + std::to_string(k) + ".aes");
    EXPECT_TRUE(zandu_test::write_file(name, sounds[k]->bytes));
    EXPECT_EQ(mxfMuxAddInputFile(m, 0, name.c_str()), 0);
  }
  EXPECT_EQ(mxfMuxAddOutputFileBS(m, 0, &out.bs), 0);
  EXPECT_EQ(mxfMux(m), 0);
  EXPECT_EQ(mxfMuxDone(m, 0), 0);
  mxfMuxFree(m);
  EXPECT_EQ(out.bad_patches, 0);
  return out.bytes;
}

std::vector<uint8_t> file_mode(const Streams& s) { return file_mode(s.video, {&s.audio}); }

// The first byte at which two outputs differ; their common size when none does.
size_t first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  return k;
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

// Stream mode with the producers on their own threads in a given order, each a plain loop of
// writes and announcements; a producer that finds no room in its fifo for ten seconds gives up.
struct OrderedProducer {
  const mxf_test::Encoded* e;
  uint32_t id;
  std::function<void(size_t unit)> before_unit = [](size_t) {};
  std::function<void()> blocked = [] {};  // its fifo was full
};

std::vector<uint8_t> stream_mode_ordered(std::vector<OrderedProducer> producers, uint32_t fifo_bytes, bool* gave_up) {
  FixedWorld world;
  mxf_m_settings settings;
  mxfMuxDefaults(&settings, 32);
  mxf_mux_instance* m = mxfMuxNew(nullptr, &settings);
  MemoryOutput out;
  EXPECT_EQ(mxfMuxAddOutputStream(m, 0, &out.bs), 0);
  std::vector<fifo_bufstream*> fifos;
  for (size_t k = 0; k < producers.size(); ++k) {
    fifos.push_back(open_bufstream_fifo(fifo_bytes, 65537));
    EXPECT_EQ(mxfMuxAddInputStream(m, 0, &fifos.back()->read_end), 0);
  }
  std::atomic<bool> stuck{false};
  std::vector<std::thread> threads;
  for (size_t k = 0; k < producers.size(); ++k)
    threads.emplace_back([&, k] {
      const OrderedProducer& p = producers[k];
      bufstream* we = &fifos[k]->write_end;
      size_t at = 0;
      for (size_t unit = 0; unit < p.e->announced.size() && !stuck; ++unit) {
        p.before_unit(unit);
        for (size_t end = at + p.e->announced[unit]; at < end && !stuck;) {
          const uint32_t n = we->copy_bytes(we, const_cast<uint8_t*>(p.e->bytes.data() + at), uint32_t(end - at));
          at += n;
          if (n) continue;
          p.blocked();
          const auto since = std::chrono::steady_clock::now();
          while (!we->bytes_available(we) && !stuck)
            if (std::chrono::steady_clock::now() - since > std::chrono::seconds(10)) stuck = true;
            else std::this_thread::yield();
        }
        uint32_t count = p.e->announced[unit];
        if (!stuck) EXPECT_EQ(we->auxinfo(we, 0, p.id, &count, sizeof count), 0);
      }
      if (!stuck) {  // bytes behind the last announcement (the video's sequence end code)
        const uint32_t n = uint32_t(p.e->bytes.size() - at);
        EXPECT_EQ(we->copy_bytes(we, const_cast<uint8_t*>(p.e->bytes.data() + at), n), n);
      }
    });
  for (auto& t : threads) t.join();
  *gave_up = stuck;
  EXPECT_EQ(mxfMuxDone(m, stuck ? 1 : 0), stuck ? 1 : 0);
  mxfMuxFree(m);
  for (fifo_bufstream* f : fifos) close_bufstream_fifo(f);
  return out.bytes;
}

// Whichever producer delivers first, the muxer sets the streams up in the order the inputs were
// added (as file mode does): three sound tracks delivered whole from the last to the first, after
// the video's first picture, keep their places.
TEST(MxfStreamMode, TracksKeepTheOrderOfTheInputsWhateverOrderTheyArriveIn) {
  // More than a 65,536-byte sample of each track arrives before the video's second picture.
  const auto video = mxf_test::encode_video(mxf_test::video_settings(35), 40);
  std::vector<mxf_test::Encoded> sounds;
  for (int k = 0; k < 3; ++k) sounds.push_back(mxf_test::encode_pcm(1, 12, 0, 3, mxf_test::pcm_ramp(1, 2, 40 * 1920, k + 1)));
  ASSERT_EQ(video.error + sounds[0].error + sounds[1].error + sounds[2].error, "");
  const auto reference = file_mode(video, {&sounds[0], &sounds[1], &sounds[2]});
  std::atomic<int> stage{0};  // 1: the video's first picture is in; 2, 3, 4: a track has gone
  auto wait_for = [&](int s) {
    while (stage < s) std::this_thread::yield();
  };
  std::vector<OrderedProducer> producers = {{&video, 0xF0001}};
  producers[0].before_unit = [&](size_t unit) {
    if (unit == 1) ++stage, wait_for(4);
  };
  for (int k = 0; k < 3; ++k) {
    producers.push_back({&sounds[size_t(k)], 0xF0002});
    producers.back().before_unit = [&, k](size_t unit) {
      if (unit == 0) wait_for(3 - k);
      if (unit + 1 == sounds[size_t(k)].announced.size()) ++stage;  // its last unit follows
    };
  }
  bool gave_up = false;
  const auto pushed = stream_mode_ordered(producers, 1 << 20, &gave_up);
  ASSERT_FALSE(gave_up);
  EXPECT_EQ(pushed.size(), reference.size());
  EXPECT_EQ(first_difference(pushed, reference), reference.size());
}

// A producer whose fifo fills before every input has announced (the job has not started) gets
// its room once the others announce: the job goes on, with file mode's bytes.
TEST(MxfStreamMode, AProducerWaitingForRoomBeforeTheStartGoesOn) {
  const Streams s = make_streams(1, 30);
  ASSERT_EQ(s.video.error + s.audio.error, "");
  constexpr uint32_t kFifo = 512 << 10;
  ASSERT_GT(s.video.bytes.size(), 2 * kFifo);
  const auto reference = file_mode(s);
  std::atomic<bool> video_blocked{false};
  std::vector<OrderedProducer> producers = {{&s.video, 0xF0001}, {&s.audio, 0xF0002}};
  producers[0].blocked = [&] { video_blocked = true; };
  producers[1].before_unit = [&](size_t unit) {
    while (unit == 0 && !video_blocked) std::this_thread::yield();
  };
  bool gave_up = false;
  const auto pushed = stream_mode_ordered(producers, kFifo, &gave_up);
  ASSERT_FALSE(gave_up) << "the video's producer never got room in its fifo";
  EXPECT_EQ(pushed.size(), reference.size());
  EXPECT_EQ(first_difference(pushed, reference), reference.size());
}

}  // namespace
