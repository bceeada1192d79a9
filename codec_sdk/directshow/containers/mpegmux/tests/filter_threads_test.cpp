// Threads: two H.264 inputs (each with its feeder thread) and two PCM inputs on their sources'
// threads, stopped at random moments mid-stream and run to the end. Stop and end of stream
// never hang, and ThreadSanitizer finds no race. SyncOnInput gives the same sound whatever the
// order in which the video and audio inputs' threads deliver. H.264 without a stated rate gets
// the rate its first units measure, the same whichever thread delivers first.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "com/api.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "h264_fixture.h"
#include "mux_filter.h"
#include "mux_ids.h"
#include "graph_support.h"
#include "peer_support.h"
#include "registry_scope.h"
#include "win32/text.h"
#include "zandu_test/peers.h"
#include "zandu_test/ts_reader.h"

using namespace muxmpeg;
using namespace muxmpeg_test;

namespace {

CMediaType type_of(const GUID& major, const GUID& sub, const GUID& format) {
  CMediaType mt;
  mt.SetType(&major);
  mt.SetSubtype(&sub);
  mt.SetFormatType(&format);
  if (major == MEDIATYPE_Audio) {
    WAVEFORMATEX wf{1, 2, 48000, 192000, 4, 16, 0};
    mt.SetFormat(reinterpret_cast<BYTE*>(&wf), sizeof wf);
  }
  return mt;
}

}  // namespace

TEST(MuxFilterThreads, RandomStopsAndRunsToTheEnd) {
  zandu_test::TempDir dir;
  mux_test::h264_sps_fields f;
  const std::vector<uint8_t> h264 = mux_test::frame_stream(400, f);
  std::vector<uint8_t> pcm(192000 * 4);
  for (size_t k = 0; k < pcm.size(); ++k) pcm[k] = static_cast<uint8_t>(k * 13);
  graph gr(2);
  ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(dir.file("threads.mpg")).c_str(), nullptr), S_OK);
  CMediaType pcm_type = type_of(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
  gr.add_inputs({{type_of(MEDIATYPE_Video, MEDIASUBTYPE_H264_8D2D, FORMAT_MPEG2Video), {}},
                 {type_of(MEDIATYPE_Video, MEDIASUBTYPE_H264_F038, FORMAT_MPEG2Video), {}},
                 {pcm_type, {}},
                 {pcm_type, {}}});
  std::vector<PushSource*>& sources = gr.sources;
  IMediaControl* control = gr.control.p;
  IMediaEvent* events = gr.events.p;
  std::mt19937 rng(11);
  for (int round = 0; round < 4; ++round) {
    ASSERT_EQ(control->Run(), S_OK);
    for (size_t k = 0; k < sources.size(); ++k) sources[k]->Push(random_pieces(k < 2 ? h264 : pcm, rng, 30000));
    if (round < 3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 40));
      const auto t0 = std::chrono::steady_clock::now();
      EXPECT_EQ(control->Stop(), S_OK) << round;
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << "Stop returns";
      for (PushSource* s : sources) s->WaitIdle();
    } else {
      LONG code = 0;
      EXPECT_EQ(events->WaitForCompletion(30000, &code), S_OK);
      EXPECT_EQ(code, EC_COMPLETE);
      EXPECT_EQ(control->Stop(), S_OK);
    }
  }
  EXPECT_GT(zandu_test::read_file(dir.file("threads.mpg")).size(), 100000u) << "the last run's stream";
}

// SyncOnInput with the video one second into the sound: the sound from the video's start on is
// kept, whether the sound comes first (even to its end), the video first, both at once, both
// interleaved at random, or the video while the graph is still paused. Every video sample
// carries its time, so a start taken from a later sample than its first sequence (or parameter
// set) drops more. A video without times has no start: the sound that ended first waits for
// the video's end, and all of it is dropped.
TEST(MuxFilterThreads, SyncOnInputKeepsTheSoundFromTheVideoStartWhateverTheOrder) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const auto m2v = cif_mpeg2(dir, "in.m2v", 2);
  const auto avc = make(dir, "in.h264", {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-t", "2", "-pix_fmt",
                                         "yuv420p", "-c:v", "libx264", "-bf", "0", "-g", "12", "-x264-params",
                                         "nal-hrd=vbr:bitrate=1200:vbv-maxrate=1500:vbv-bufsize=1500", "-f", "h264"});
  const auto mp2 = sine_layer2(dir, "in.mp2", 3);
  ASSERT_FALSE(m2v.empty() || mp2.empty());
  constexpr size_t kFrame = 576;  // 24 ms
  enum order { together, sound_first, video_first, interleaved, video_paused, untimed_video };
  const char* names[] = {"together", "sound first", "video first", "interleaved", "video while paused",
                         "sound first, video without times"};
  struct video_case {
    const char* name;
    GUID subtype;
    const std::vector<uint8_t>* es;
  };
  const video_case videos[] = {{"MPEG-2", MEDIASUBTYPE_MPEG2_VIDEO, &m2v}, {"H.264", MEDIASUBTYPE_H264_8D2D, &avc}};
  std::mt19937 rng(29);
  for (const video_case& v : videos) {
    if (v.es->empty()) continue;  // ffmpeg without libx264
    for (int o = together; o <= untimed_video; ++o) {
      for (int repeat = 0; repeat < 2; ++repeat) {
        SCOPED_TRACE(std::string(v.name) + ", " + names[o] + ", run " + std::to_string(repeat));
        const std::string out = dir.file("sync.mpg");
        {
          graph gr(2);
          ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(out).c_str(), nullptr), S_OK);
          ASSERT_EQ(gr.mux->set_option(MPEGMUX_OPT_SYNC_ON_INPUT, 1), S_OK);
          gr.add_inputs({{video_type(v.subtype), {}}, {audio_type(MEDIASUBTYPE_MPEG1Audio), {}}});
          // The first video sample holds the whole first picture; every video sample has a time
          // (25 a second from 1 s), the sound only its first.
          std::vector<PushItem> video;
          PushItem head;
          head.bytes.assign(v.es->begin(), v.es->begin() + 40000);
          video.push_back(head);
          std::vector<uint8_t> rest(v.es->begin() + 40000, v.es->end());
          for (PushItem& it : random_pieces(rest, rng, 12000)) video.push_back(std::move(it));
          for (size_t k = 0; o != untimed_video && k + 1 < video.size(); ++k)
            video[k].start = 10'000'000 + static_cast<REFERENCE_TIME>(k) * 400'000;
          std::vector<PushItem> sound = random_pieces(mp2, rng, 3000);
          sound[0].start = 1;
          PushSource* vs = gr.sources[0];
          PushSource* as = gr.sources[1];
          if (o == video_paused) {
            ASSERT_TRUE(SUCCEEDED(gr.control->Pause()));
            vs->Push(std::move(video));
            vs->WaitIdle();
            ASSERT_EQ(gr.control->Run(), S_OK);
            as->Push(std::move(sound));
          } else {
            ASSERT_EQ(gr.control->Run(), S_OK);
            if (o == together) {
              vs->Push(std::move(video));
              as->Push(std::move(sound));
            } else if (o == sound_first || o == untimed_video) {
              // The sound's thread reaches its end before the video's first sample.
              as->Push(std::move(sound));
              std::this_thread::sleep_for(std::chrono::milliseconds(150));
              vs->Push(std::move(video));
            } else if (o == video_first) {
              vs->Push(std::move(video));
              vs->WaitIdle();
              as->Push(std::move(sound));
            } else {
              // Each source's items in order, the two sources' at random, with random pauses.
              size_t vi = 0, ai = 0;
              while (vi < video.size() || ai < sound.size()) {
                const bool pick_video = ai == sound.size() || (vi < video.size() && rng() % 3 == 0);
                if (pick_video)
                  vs->Push(std::move(video[vi++]));
                else
                  as->Push(std::move(sound[ai++]));
                if (rng() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
              }
            }
          }
          gr.wait_end();
        }
        if (v.es == &m2v) expect_copies(out, {{"v:0", from_sequence(m2v)}});
        const auto copy = zandu_test::copy_stream_data(out, "a:0");
        if (o == untimed_video) {
          EXPECT_TRUE(!copy.has_value() || copy->empty()) << "no sound";
          continue;
        }
        ASSERT_TRUE(copy.has_value()) << "no sound";
        ASSERT_LE(copy->size(), mp2.size());
        const size_t dropped = mp2.size() - copy->size();
        EXPECT_TRUE(std::equal(copy->begin(), copy->end(), mp2.begin() + static_cast<long>(dropped))) << "the sound's tail";
        // 1 + 42 x 24 ms is the first frame time at or after 1 s.
        EXPECT_EQ(dropped, 42 * kFrame);
      }
    }
  }
}


namespace {
// Eight seconds of 720x576 MPEG-2 video at 5 Mbit/s (more than the video input's 4 MB fifo) and
// of Layer II sound.
struct large_streams {
  zandu_test::TempDir dir;
  std::vector<uint8_t> m2v, mp2;
  large_streams() {
    m2v = make(dir, "big.m2v", {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-t", "8", "-c:v", "mpeg2video",
                                "-bf", "2", "-g", "12", "-b:v", "5M", "-minrate", "5M", "-maxrate", "5M", "-bufsize",
                                "1835k", "-f", "mpeg2video"});
    mp2 = sine_layer2(dir, "in.mp2", 8);
    EXPECT_GT(m2v.size(), size_t{4} << 20);
  }
  bool ok() const { return !m2v.empty() && !mp2.empty(); }
};
}  // namespace

// An audio input that delivers nothing and ends, beside a video far larger than its input fifo:
// the session goes on without the sound, whether the audio ends before the video begins or
// while the video waits for room, program and transport; with SyncOnInput, a video without
// times (its start never found) drops all the sound, which then ends empty too. The file holds
// the video whole and no sound.
TEST(MuxFilterThreads, AnAudioInputThatEndsEmptyLetsTheVideoGoOn) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const large_streams streams;
  ASSERT_TRUE(streams.ok());
  const zandu_test::TempDir& dir = streams.dir;
  const std::vector<uint8_t>& m2v = streams.m2v;
  const std::vector<uint8_t>& mp2 = streams.mp2;
  struct row {
    const char* name;
    int32_t mux_type;
    bool sync;
    int audio_end_ms;  // -1: before the video's first sample
  };
  const row rows[] = {
      {"program, the audio ends first", 2, false, -1},
      {"program, the audio ends while the video waits", 2, false, 400},
      {"transport, the audio ends while the video waits", 5, false, 400},
      {"program, SyncOnInput with a video whose start is never found", 2, true, 0},
  };
  std::mt19937 rng(31);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string out = dir.file("empty_audio.mpg");
    {
      graph gr(r.mux_type);
      ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(out).c_str(), nullptr), S_OK);
      if (r.sync) {
        ASSERT_EQ(gr.mux->set_option(MPEGMUX_OPT_SYNC_ON_INPUT, 1), S_OK);
      }
      gr.add_inputs({{video_type(MEDIASUBTYPE_MPEG2_VIDEO), {}}, {audio_type(MEDIASUBTYPE_MPEG1Audio), {}}});
      std::vector<PushItem> video = random_pieces(m2v, rng, 60000);
      std::vector<PushItem> sound;
      if (r.sync) {
        sound = random_pieces(mp2, rng, 3000);
        sound[0].start = 1;
      } else {
        PushItem eos;
        eos.kind = PushItem::kEndOfStream;
        sound.push_back(eos);
      }
      ASSERT_EQ(gr.control->Run(), S_OK);
      if (r.audio_end_ms < 0) {
        gr.sources[1]->Push(std::move(sound));
        gr.sources[1]->WaitIdle();
        gr.sources[0]->Push(std::move(video));
      } else {
        gr.sources[0]->Push(std::move(video));
        std::this_thread::sleep_for(std::chrono::milliseconds(r.audio_end_ms));
        gr.sources[1]->Push(std::move(sound));
      }
      gr.wait_end(EC_COMPLETE, 60000);
    }
    expect_copies(out, {{"v:0", from_sequence(m2v)}});
    const auto sound = zandu_test::copy_stream_data(out, "a:0");
    EXPECT_TRUE(!sound.has_value() || sound->empty()) << "no sound";
  }
}

// A session that failed (here its one-megabyte file without split is full) reads no more input:
// a video larger than its input fifo is dropped from there on instead of waiting for room for
// ever, so every input ends and the graph completes; the file written stays whole.
TEST(MuxFilterThreads, AFailedSessionDropsTheRestOfALargeInput) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const large_streams s;
  ASSERT_TRUE(s.ok());
  const std::string out = s.dir.file("limited.mpg");
  {
    graph gr(2);
    ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(out).c_str(), nullptr), S_OK);
    ASSERT_EQ(gr.mux->set_option(33, 1), S_OK);
    const std::vector<input> inputs = {{video_type(MEDIASUBTYPE_MPEG2_VIDEO), s.m2v}, {audio_type(MEDIASUBTYPE_MPEG1Audio), s.mp2}};
    gr.add_inputs(inputs);
    gr.run(inputs, 17, EC_COMPLETE, 60000);
    EXPECT_NE(std::find(gr.codes.begin(), gr.codes.end(), 0x8401), gr.codes.end());
    EXPECT_TRUE(gr.mux->failed());
  }
  EXPECT_LE(zandu_test::read_file(out).size(), size_t{1} << 20);
  const auto video = zandu_test::copy_stream_data(out, "v:0");
  ASSERT_TRUE(video.has_value());
  const auto whole = from_sequence(s.m2v);
  ASSERT_GT(video->size(), 100000u);
  // The video's beginning, closed by the sequence end code behind the last picture written.
  std::vector<uint8_t> copied = *video;
  const uint8_t end_code[] = {0, 0, 1, 0xB7};
  if (copied.size() >= 4 && std::equal(copied.end() - 4, copied.end(), end_code)) copied.erase(copied.end() - 4, copied.end());
  ASSERT_LE(copied.size(), whole.size());
  const auto diff = std::mismatch(copied.begin(), copied.end(), whole.begin());
  EXPECT_TRUE(diff.first == copied.end()) << "differs at " << (diff.first - copied.begin()) << " of " << copied.size();
}

// H.264 whose SPS gives no rate (libx264 without nal-hrd: VUI, no HRD parameters) into a
// transport stream: the multiplexer measures the rate the stream needs, so every video PES has
// arrived (its last packet, by the PCRs) before its decoding time; a fixed 3 Mbit/s sent a
// 4 Mbit/s stream's packets up to seconds late.
TEST(MuxFilterThreads, H264WithoutHrdArrivesBeforeItsDecodingTimes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const auto h264 = make(dir, "in.h264", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25,noise=alls=12:allf=t",
                                          "-t", "4", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "50", "-f", "h264"});
  if (h264.empty()) GTEST_SKIP() << "ffmpeg without libx264";
  const auto mp2 = make(dir, "in.mp2", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "4", "-ac",
                                        "2", "-c:a", "mp2", "-b:a", "192k", "-f", "mp2"});
  ASSERT_FALSE(mp2.empty());
  // The input's own rate, well above the 3 Mbit/s once assumed.
  ASSERT_GT(double(h264.size()) * 8 / 4, 3.5e6);
  const std::vector<input> inputs = {{video_type(MEDIASUBTYPE_H264_8D2D), h264},
                                     {audio_type(MEDIASUBTYPE_MPEG1Audio), mp2}};
  const std::string out = dir.file("out.ts"), again = dir.file("again.ts");
  // Runs with the inputs cut and timed apart (a job may start while the video's first unit
  // arrives): the measured rate, and so the stream, are the same.
  for (uint32_t seed = 11; seed < 15; ++seed) {
    SCOPED_TRACE(seed);
    const std::string& file = seed == 11 ? out : again;
    graph gr(5);
    ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(file).c_str(), nullptr), S_OK);
    gr.add_inputs(inputs);
    gr.run(inputs, seed);
    if (seed > 11) EXPECT_TRUE(zandu_test::read_file(out) == zandu_test::read_file(again));
  }
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
  const auto copy = zandu_test::copy_stream_data(out, "v:0");
  ASSERT_TRUE(copy.has_value());
  EXPECT_TRUE(without_delimiters(*copy) == h264);
  const zandu_test::ts_walk w = zandu_test::walk_ts(zandu_test::read_file(out));
  ASSERT_TRUE(w.ok) << w.fault;
  const std::vector<double> arrival = zandu_test::packet_times(w);
  int video_pid = -1;
  for (const auto& [pid, list] : w.pes)
    if (!list.empty() && list[0].payload.size() > 4 && list[0].payload[0] == 0 && list[0].payload[1] == 0) video_pid = pid;
  ASSERT_GE(video_pid, 0);
  int late = 0, stamped = 0;
  for (const zandu_test::ts_pes& p : w.pes.at(video_pid)) {
    if (!p.pts) continue;
    ++stamped;
    const double due = double(p.dts ? p.dts_90k : p.pts_90k) * 300;
    if (arrival[p.last_packet] > due) ++late;
  }
  EXPECT_EQ(stamped, 100);
  EXPECT_EQ(late, 0);
}
