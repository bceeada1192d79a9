// The filter in real graphs: push sources feeding ffmpeg-made elementary streams, cut at
// random, into the filter's pins; the output written by the filter itself (file mode) or by the
// graph's File Writer (downstream); the result judged by ffprobe and ffmpeg's stream copy.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <algorithm>
#include <set>

#include "com/api.h"
#include "demux_harness.h"
#include "dshow/testsupport/filters.h"
#include "file_output.h"
#include "graph/graph.h"
#include "mux_filter.h"
#include "mux_ids.h"
#include "graph_support.h"
#include "h264_fixture.h"
#include "peer_support.h"
#include "registry_scope.h"
#include "win32/files.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

using namespace muxmpeg;
using namespace muxmpeg_test;

namespace {

struct fixture_streams {
  std::vector<uint8_t> m2v, mp2, ac3;
};

fixture_streams streams(const zandu_test::TempDir& dir) {
  fixture_streams s;
  s.m2v = make(dir, "in.m2v", {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-t", "3", "-c:v", "mpeg2video",
                               "-bf", "2", "-g", "12", "-b:v", "1500k", "-maxrate", "2M", "-bufsize", "1835k", "-f", "mpeg2video"});
  s.mp2 = make(dir, "in.mp2", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "3", "-ac", "2",
                               "-c:a", "mp2", "-b:a", "192k", "-f", "mp2"});
  s.ac3 = make(dir, "in.ac3", {"-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000", "-t", "3", "-ac", "2",
                               "-c:a", "ac3", "-b:a", "192k", "-f", "ac3"});
  return s;
}

}  // namespace

TEST(MuxFilterGraph, TimesEqualTheLibrarysFileMode) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const fixture_streams s = streams(dir);
  ASSERT_FALSE(s.m2v.empty() || s.mp2.empty());
  for (int32_t type : {2, 5}) {
    SCOPED_TRACE(type);
    const std::vector<input> inputs = {{video_type(MEDIASUBTYPE_MPEG2_VIDEO), s.m2v},
                                       {audio_type(MEDIASUBTYPE_MPEG1Audio), s.mp2}};
    const std::string ours = dir.file("ours" + std::to_string(type) + ".mpg");
    const std::string reference = dir.file("file" + std::to_string(type) + ".mpg");
    {
      graph gr(type);
      ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(ours).c_str(), nullptr), S_OK);
      gr.add_inputs(inputs);
      gr.run(inputs, 21);
    }
    ASSERT_TRUE(file_mode(type, reference, dir.file("in.m2v"), {dir.file("in.mp2")}));
    for (const char* sel : {"v:0", "a:0"}) {
      const auto a = stamps(ours, sel), b = stamps(reference, sel);
      EXPECT_FALSE(a.empty()) << sel;
      EXPECT_EQ(a, b) << sel;
    }
    // mediainfo finds the same tracks.
    if (zandu_test::peer_available("mediainfo")) {
      const auto tracks = zandu_test::mediainfo_formats(ours);
      size_t video = 0, audio = 0;
      for (const auto& t : tracks) {
        video += t.kind == "Video";
        audio += t.kind == "Audio";
      }
      EXPECT_EQ(video, 1u);
      EXPECT_EQ(audio, 1u);
    }
  }
}

TEST(MuxFilterGraph, FileModeAndDownstreamForProgramAndTransportStreams) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const fixture_streams s = streams(dir);
  ASSERT_FALSE(s.m2v.empty() || s.mp2.empty() || s.ac3.empty());
  const std::vector<input> inputs = {{video_type(MEDIASUBTYPE_MPEG2_VIDEO), s.m2v},
                                     {audio_type(MEDIASUBTYPE_MPEG1Audio), s.mp2},
                                     {audio_type(MEDIASUBTYPE_DOLBY_AC3), s.ac3}};
  struct row {
    int32_t type;
    bool downstream;
    const char* format;
  } rows[] = {{2, false, "mpeg"},   {2, true, "mpeg"},   {5, false, "mpegts"}, {5, true, "mpegts"}, {4, false, "mpeg"},
              {4, true, "mpeg"},    {8, false, "mpegts"}, {8, true, "mpegts"},  {11, false, "mpegts"}, {11, true, "mpegts"}};
  uint32_t seed = 1;
  for (const row& r : rows) {
    const std::string out = dir.file("out" + std::to_string(r.type) + (r.downstream ? "d" : "f") + ".mpg");
    {
      graph gr(r.type);
      if (!r.downstream) {
        ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(out).c_str(), nullptr), S_OK);
        EXPECT_EQ(gr.mux->GetPinCount(), 1) << "no output pin in file mode";
      }
      gr.add_inputs(inputs);
      if (r.downstream) gr.to_file_writer(out);
      gr.run(inputs, seed++);
    }
    SCOPED_TRACE(out);
    // Video and audio streams (a DVD's navigation packets are a data stream of their own).
    const auto all = zandu_test::probe_streams(out);
    std::vector<zandu_test::Fields> probed;
    for (const auto& st : all)
      if (st.at("codec_type") == "video" || st.at("codec_type") == "audio") probed.push_back(st);
    ASSERT_EQ(probed.size(), 3u);
    std::multiset<std::string> codecs;
    for (const auto& st : probed) codecs.insert(st.at("codec_name"));
    EXPECT_EQ(codecs, (std::multiset<std::string>{"mpeg2video", "mp2", "ac3"}));
    EXPECT_EQ(zandu_test::probe_format(out).at("format_name"), r.format);
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
    expect_copies(out, {{"v:0", from_sequence(s.m2v)}});
    // The audio streams in ffprobe's order.
    for (size_t k = 0; k < probed.size(); ++k) {
      const std::string& c = probed[k].at("codec_name");
      const std::string selector = "0:" + probed[k].at("index");
      if (c == "mp2") { expect_copies(out, {{selector, s.mp2}});
      }
      if (c == "ac3") {
        expect_copies(out, {{selector, s.ac3}});
      }
    }
  }
}

TEST(MuxFilterGraph, H264AacEac3AndPcmInputs) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const auto h264 = make(dir, "in.h264", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "3", "-pix_fmt",
                                          "yuv420p", "-c:v", "libx264", "-bf", "3", "-g", "25", "-x264-params",
                                          "nal-hrd=vbr:bitrate=800:vbv-maxrate=1000:vbv-bufsize=1000", "-f", "h264"});
  if (h264.empty()) GTEST_SKIP() << "ffmpeg without libx264";
  const auto eac3 = make(dir, "in.eac3", {"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000", "-t", "3", "-ac",
                                          "2", "-c:a", "eac3", "-b:a", "192k", "-f", "eac3"});
  const auto adts = make(dir, "in.aac", {"-f", "lavfi", "-i", "sine=frequency=700:sample_rate=48000", "-t", "3", "-ac",
                                         "2", "-c:a", "aac", "-b:a", "128k", "-f", "adts"});
  const auto pcm = make(dir, "in.pcm", {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000", "-t", "3", "-ac", "2",
                                        "-f", "s16le"});
  const fixture_streams s = streams(dir);
  ASSERT_FALSE(eac3.empty() || adts.empty() || pcm.empty() || s.m2v.empty());
  CMediaType aac = audio_type(MEDIASUBTYPE_AAC_00FF);
  reinterpret_cast<WAVEFORMATEX*>(aac.Format())->wFormatTag = 0x00FF;
  {
    // A transport stream of H.264, E-AC-3 and AAC.
    const std::vector<input> inputs = {{video_type(MEDIASUBTYPE_H264_8D2D), h264},
                                       {audio_type(MEDIASUBTYPE_DOLBY_AC3), eac3},
                                       {aac, adts}};
    const std::string out = dir.file("h264.ts");
    {
      graph gr(5);
      ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(out).c_str(), nullptr), S_OK);
      gr.add_inputs(inputs);
      gr.run(inputs, 7);
    }
    std::multiset<std::string> codecs;
    for (const auto& st : zandu_test::probe_streams(out)) codecs.insert(st.at("codec_name"));
    EXPECT_EQ(codecs, (std::multiset<std::string>{"h264", "eac3", "aac"}));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
    // The NAL units as they came; the transport stream adds a delimiter to each picture.
    const auto copy = zandu_test::copy_stream_data(out, "v:0");
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(without_delimiters(*copy) == h264) << copy->size() << " against " << h264.size();
    EXPECT_EQ(zandu_test::probe_frames(out, "v:0").size(), 75u);
  }
  {
    // A program stream of MPEG-2 video and PCM, which goes as big-endian LPCM.
    const std::vector<input> inputs = {{video_type(MEDIASUBTYPE_MPEG2_VIDEO), s.m2v},
                                       {audio_type(MEDIASUBTYPE_PCM), pcm}};
    const std::string out = dir.file("pcm.mpg");
    {
      graph gr(2);
      ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(out).c_str(), nullptr), S_OK);
      gr.add_inputs(inputs);
      gr.run(inputs, 8);
    }
    const auto probed = zandu_test::probe_streams(out);
    ASSERT_EQ(probed.size(), 2u);
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
    // The stream's copy is the input byte-swapped, and decodes to the input's samples.
    std::vector<uint8_t> swapped = pcm;
    for (size_t k = 0; k + 1 < swapped.size(); k += 2) std::swap(swapped[k], swapped[k + 1]);
    EXPECT_TRUE(lpcm_blocks(out, "a:0") == swapped) << "big-endian blocks";
    const auto decoded = zandu_test::decode_pcm16(out);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size() * 2, pcm.size());
    EXPECT_EQ(std::memcmp(decoded->data(), pcm.data(), pcm.size()), 0);
  }
}

namespace {

bool has(const std::vector<LONG>& codes, LONG code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

// What was written before a refusal is whole: it probes with both streams and decodes.
void expect_intact(const std::string& file, size_t streams_at_least = 2) {
  const auto streams = zandu_test::probe_streams(file);
  EXPECT_GE(streams.size(), streams_at_least) << file;
  const auto frames = zandu_test::probe_frames(file, "v:0");
  EXPECT_FALSE(frames.empty()) << file;
}

}  // namespace

TEST(MuxFilterGraph, RefusalsPostTheirEventsAndKeepWhatWasWritten) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const auto inputs = big_inputs(dir);
  ASSERT_FALSE(inputs.empty());
  struct row {
    const char* name;
    uint64_t free_space;  // 0: the volume's own answer
    bool fat;
    int32_t max_file_mb;
    uint32_t time_limit_ms;
    LONG event;
  } rows[] = {
      {"free space below the guard", 1048576 + 400000, false, 0, 0, 0x8403},
      {"one megabyte without split", 0, false, 1, 0, 0x8401},
      {"the time limit", 0, false, 0, 1, 0x8404},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.free_space) platform_fix_volume_answer(r.free_space, r.fat);
    const std::string out = dir.file(std::string(r.name) + ".mpg");
    {
      graph gr(2);
      ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(out).c_str(), nullptr), S_OK);
      EXPECT_EQ(gr.mux->set_option(33, r.max_file_mb), S_OK);
      EXPECT_EQ(gr.mux->set_option(48, r.time_limit_ms), S_OK);
      gr.add_inputs(inputs);
      gr.run(inputs, 3);
      EXPECT_TRUE(has(gr.codes, r.event));
      EXPECT_TRUE(gr.mux->failed());
    }
    platform_clear_volume_answer();
    expect_intact(out, r.time_limit_ms ? 1 : 2);
    const size_t size = zandu_test::read_file(out).size();
    EXPECT_LE(size, r.free_space ? 400000u : r.max_file_mb ? 1048576u : size);
  }
}

// Inputs that can never go on end with EC_ERRORABORT instead of blocking: AAC without ADTS
// frames, and a picture larger than the whole input fifo (MPEG video and H.264).
TEST(MuxFilterGraph, InputsThatCanNeverGoOnAbort) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const fixture_streams s = streams(dir);
  ASSERT_FALSE(s.m2v.empty());
  const std::vector<uint8_t> filler(5u << 20, 0x55);  // more than the 4 MiB video fifo
  std::vector<uint8_t> huge_m2v = s.m2v;
  const uint8_t slice[] = {0, 0, 1, 1};
  const auto at = std::search(huge_m2v.begin(), huge_m2v.end(), slice, slice + 4);
  ASSERT_NE(at, huge_m2v.end());
  huge_m2v.insert(at + 4, filler.begin(), filler.end());
  std::vector<uint8_t> huge_h264;
  mux_test::put_nal(huge_h264, 0x67, mux_test::sps_rbsp({}));
  mux_test::put_nal(huge_h264, 0x68, mux_test::pps_rbsp());
  for (uint32_t k = 0; k < 3; ++k)
    mux_test::put_nal(huge_h264, k == 0 ? 0x65 : 0x61, mux_test::slice_rbsp(k == 0, k > 0, k, -1, 0, 2 * k), k == 1 ? 5 << 20 : 100);
  CMediaType aac = audio_type(MEDIASUBTYPE_AAC_00FF);
  reinterpret_cast<WAVEFORMATEX*>(aac.Format())->wFormatTag = 0x00FF;
  const struct {
    const char* name;
    input in;
  } rows[] = {
      {"AAC without ADTS", {aac, std::vector<uint8_t>(4000, 0x21)}},
      {"an MPEG video picture larger than the fifo", {video_type(MEDIASUBTYPE_MPEG2_VIDEO), huge_m2v}},
      {"an H.264 picture larger than the fifo", {video_type(MEDIASUBTYPE_H264_8D2D), huge_h264}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    graph gr(r.in.type.subtype == MEDIASUBTYPE_H264_8D2D ? 5 : 2);
    ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(dir.file("abort.mpg")).c_str(), nullptr), S_OK);
    gr.add_inputs({r.in});
    gr.run({r.in}, 4, EC_ERRORABORT, 60000);
  }
}

// A volume query that fails sets no limit (taken as signed, the -1 of a failed query refused
// every write): the run completes and the file holds both streams whole.
TEST(MuxFilterGraph, AFailedVolumeQueryMeansNoLimit) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const fixture_streams s = streams(dir);
  ASSERT_FALSE(s.m2v.empty() || s.mp2.empty());
  const std::vector<input> inputs = {{video_type(MEDIASUBTYPE_MPEG2_VIDEO), s.m2v}, {audio_type(MEDIASUBTYPE_MPEG1Audio), s.mp2}};
  const std::string out = dir.file("unknown_volume.mpg");
  {
    graph gr(2);
    platform_fix_volume_failure();
    ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(out).c_str(), nullptr), S_OK);
    platform_clear_volume_answer();
    gr.add_inputs(inputs);
    gr.run(inputs, 6);
    EXPECT_FALSE(has(gr.codes, 0x8403));
    EXPECT_FALSE(gr.mux->failed());
  }
  expect_copies(out, {{"v:0", from_sequence(s.m2v)}, {"a:0", s.mp2}});
}

TEST(MuxFilterGraph, FatVolumeLimitsTheFileSize) {
  zandu_test::TempDir dir;
  platform_fix_volume_answer(uint64_t{1} << 40, true);
  graph gr(2);
  ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(dir.file("fat.mpg")).c_str(), nullptr), S_OK);
  platform_clear_volume_answer();
  ASSERT_EQ(gr.mux->set_option(33, 0), S_OK);
  // No input connected: nothing to clamp yet.
  input one{audio_type(MEDIASUBTYPE_MPEG1Audio), {}};
  gr.add_inputs({one});
  gr.control->Pause();
  intptr_t size = 0;
  ASSERT_EQ(gr.mux->get_option(33, &size), S_OK);
  EXPECT_EQ(size, 4095);
  gr.control->Stop();
}

TEST(MuxFilterGraph, AFileUnderARegularFileFailsTheSession) {
  zandu_test::TempDir dir;
  ASSERT_TRUE(zandu_test::write_file(dir.file("plain"), "x", 1));
  graph gr(2);
  EXPECT_NE(gr.mux->SetFileName(platform_utf8_to_utf16(dir.file("plain/out.mpg")).c_str(), nullptr), S_OK);
  input one{audio_type(MEDIASUBTYPE_MPEG1Audio), {}};
  gr.add_inputs({one});
  EXPECT_TRUE(FAILED(gr.mux->Pause())) << "the session could not start";
  FILTER_STATE st;
  gr.mux->GetState(0, &st);
  EXPECT_EQ(st, State_Paused) << "the transition still completes";
  LONG code = 0;
  LONG_PTR p1, p2;
  bool seen = false;
  while (gr.events->GetEvent(&code, &p1, &p2, 0) == S_OK) seen |= code == 0x8406;
  EXPECT_TRUE(seen);
  gr.mux->Stop();
}

namespace {

// Connects a push source of `type` to the filter's free input pin; the connection's result.
HRESULT connect_one(graph& gr, const CMediaType& type) {
  auto* src = new PushSource(type, 4, 1 << 16);
  src->NonDelegatingAddRef();
  HRESULT hr = gr.g->AddFilter(src, nullptr);
  src->NonDelegatingRelease();
  if (FAILED(hr)) return hr;
  for (int k = 0; k < gr.mux->GetPinCount(); ++k) {
    CBasePin* p = gr.mux->GetPin(k);
    PIN_DIRECTION d;
    p->QueryDirection(&d);
    if (d == PINDIR_INPUT && !p->IsConnected()) return gr.g->ConnectDirect(src->GetPin(0), p, &type);
  }
  return E_FAIL;
}

}  // namespace

// Eight video and eight audio inputs connect, each connection adding the next numbered pin while
// none is free; a ninth of either kind is refused at connection. LPCM at 44,100 Hz or with 24-bit
// samples is refused. SetFileName while the filter is paused is refused.
TEST(MuxFilterGraph, InputLimitsAndRefusedTypes) {
  {
    graph gr(2);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(connect_one(gr, video_type(MEDIASUBTYPE_MPEG2_VIDEO)), S_OK) << k;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(connect_one(gr, audio_type(MEDIASUBTYPE_MPEG1Audio)), S_OK) << k;
    EXPECT_EQ(gr.mux->GetPinCount(), 18) << "16 connected inputs, a free one and the output";
    EXPECT_TRUE(FAILED(connect_one(gr, video_type(MEDIASUBTYPE_MPEG2_VIDEO))));
    EXPECT_TRUE(FAILED(connect_one(gr, audio_type(MEDIASUBTYPE_DOLBY_AC3))));
    EXPECT_EQ(gr.mux->GetPinCount(), 18);
    IPin* last = nullptr;
    ASSERT_EQ(gr.mux->FindPin(u"Input17", &last), S_OK);
    last->Release();
  }
  graph gr(2);
  CMediaType deep = audio_type(MEDIASUBTYPE_DVD_LPCM_AUDIO);
  reinterpret_cast<WAVEFORMATEX*>(deep.Format())->wBitsPerSample = 24;
  EXPECT_TRUE(FAILED(connect_one(gr, audio_type(MEDIASUBTYPE_DVD_LPCM_AUDIO, 44100))));
  EXPECT_TRUE(FAILED(connect_one(gr, deep)));
  EXPECT_EQ(connect_one(gr, audio_type(MEDIASUBTYPE_DVD_LPCM_AUDIO, 48000)), S_OK);
  ASSERT_EQ(gr.control->Pause(), S_OK);
  zandu_test::TempDir dir;
  EXPECT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(dir.file("late.mpg")).c_str(), nullptr), E_UNEXPECTED);
  gr.control->Stop();
}

TEST(MuxFilterGraph, SetFileNameKeepsAnExistingFile) {
  zandu_test::TempDir dir;
  ASSERT_TRUE(zandu_test::write_file(dir.file("keep.mpg"), "precious", 8));
  graph gr(2);
  EXPECT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(dir.file("keep.mpg")).c_str(), nullptr), S_OK);
  const auto kept = zandu_test::read_file(dir.file("keep.mpg"));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "precious");
  EXPECT_FALSE(platform_file_access(dir.file("new.mpg"), 0));
  EXPECT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(dir.file("new.mpg")).c_str(), nullptr), S_OK);
  EXPECT_FALSE(platform_file_access(dir.file("new.mpg"), 0)) << "the check leaves no file behind";
  EXPECT_EQ(gr.mux->SetFileName(std::u16string(261, u'a').c_str(), nullptr), static_cast<HRESULT>(0x800700CEu));
  EXPECT_EQ(gr.mux->SetFileName(u"", nullptr), S_OK);
  EXPECT_EQ(gr.mux->GetPinCount(), 2) << "the output pin is back";
}

TEST(MuxFilterGraph, SplitPartsProbeAloneAndTheirListIsExact) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const auto inputs = big_inputs(dir);
  ASSERT_FALSE(inputs.empty());
  const std::string out = dir.file("movie.mpg");
  {
    graph gr(2);
    ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(out).c_str(), nullptr), S_OK);
    ASSERT_EQ(gr.mux->set_option(32, 1), S_OK);
    ASSERT_EQ(gr.mux->set_option(33, 1), S_OK);
    ASSERT_EQ(gr.mux->set_option(34, 1), S_OK);
    ASSERT_EQ(gr.mux->set_option(64, 1), S_OK);
    gr.add_inputs(inputs);
    gr.run(inputs, 5);
    EXPECT_TRUE(has(gr.codes, 0x8407));
    EXPECT_FALSE(gr.mux->failed());
  }
  std::string list = "QPLF\r\n";
  int parts = 0;
  // ResetClocks (on by default): every part starts at the first part's times, none earlier,
  // with the sound of its own pictures; together the parts hold every sound frame.
  double first_video = 0, first_audio = 0;
  size_t audio_frames = 0;
  for (;; ++parts) {
    char name[32];
    std::snprintf(name, sizeof name, "movie%04d.mpg", parts);
    if (!platform_file_access(dir.file(name), 0)) break;
    SCOPED_TRACE(name);
    const auto bytes = zandu_test::read_file(dir.file(name));
    EXPECT_LE(bytes.size(), 1048576u) << name;
    list += std::string(name) + "; " + std::to_string(bytes.size()) + "\r\n";
    // The last part may hold only the video's tail.
    char next[32];
    std::snprintf(next, sizeof next, "movie%04d.mpg", parts + 1);
    const bool last = !platform_file_access(dir.file(next), 0);
    expect_intact(dir.file(name), last ? 1 : 2);
    const auto video = zandu_test::probe_packets(dir.file(name), "v:0");
    const auto audio = zandu_test::probe_packets(dir.file(name), "a:0");
    ASSERT_FALSE(video.empty());
    auto earliest = [](const std::vector<zandu_test::Fields>& packets) {
      double t = 1e9;
      for (const auto& p : packets)
        if (p.at("pts_time") != "N/A") t = std::min(t, std::stod(p.at("pts_time")));
      return t;
    };
    const double earliest_video = earliest(video), earliest_audio = earliest(audio);
    if (parts == 0) {
      first_video = earliest_video;
      first_audio = earliest_audio;
    }
    EXPECT_NEAR(earliest_video, first_video, 0.001);
    audio_frames += audio.size();
    if (!last) {
      ASSERT_FALSE(audio.empty());
      EXPECT_NEAR(earliest_audio, first_audio, 0.05);
      // The part's sound lasts as long as its pictures (25 a second, Layer II frames of 24 ms).
      EXPECT_NEAR(double(audio.size()) * 0.024, double(video.size()) / 25.0, 0.25);
    }
    char side[32];
    std::snprintf(side, sizeof side, "movie%04d.vdx", parts);
    EXPECT_TRUE(platform_file_access(dir.file(side), 0)) << side;
    std::snprintf(side, sizeof side, "movie%04d.adx", parts);
    EXPECT_TRUE(platform_file_access(dir.file(side), 0)) << side;
  }
  EXPECT_GE(parts, 3);
  EXPECT_EQ(audio_frames, zandu_test::probe_packets(dir.file("big.mp2"), "a:0").size());
  const auto qpl = zandu_test::read_file(dir.file("movie.qpl"));
  EXPECT_EQ(std::string(qpl.begin(), qpl.end()), list);
  // Through the list the MPEG demultiplexer reads the parts as one stream, whose streams are
  // the inputs': the sound whole, the video from its first sequence header. Each part decodes
  // alone, so a sequence end code closes each part but the last, and the first GOP of each
  // later part has its broken_link set (its leading B pictures lost their forward reference).
  dmx_test::Demuxer dm;
  ASSERT_EQ(mpegDemuxOpen(dm.d, 0, dir.file("movie.qpl").c_str()), 0) << dm.last_error();
  const file_info_struct info = dm.file_info();
  uint64_t total = 0;
  for (int k = 0; k < parts; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "movie%04d.mpg", k);
    total += zandu_test::read_file(dir.file(name)).size();
  }
  EXPECT_EQ(uint64_t(info.file_size_high) << 32 | info.file_size_low, total);
  const auto streams = dm.streams(0);
  ASSERT_EQ(streams.size(), 2u);
  std::vector<std::pair<int, int>> chosen;
  for (size_t k = 0; k < streams.size(); ++k) chosen.push_back({0, int(k)});
  auto got = dmx_test::push_all(dm.d, chosen);
  for (size_t k = 0; k < streams.size(); ++k) {
    SCOPED_TRACE(k);
    const bool video = streams[k].kind == MPGDMUX_KIND_VIDEO;
    EXPECT_TRUE(video || streams[k].kind == MPGDMUX_KIND_MPEG_AUDIO);
    std::vector<uint8_t> data = got[{0, int(k)}].data;
    const std::vector<uint8_t> want = video ? from_sequence(inputs[0].bytes) : inputs[1].bytes;
    if (video) {
      const uint8_t closing[] = {0, 0, 1, 0xB7, 0, 0, 1, 0xB3};
      int closed = 0;
      const uint8_t gop[] = {0, 0, 1, 0xB8};
      for (auto at = data.begin(); (at = std::search(at, data.end(), closing, closing + 8)) != data.end(); ++closed) {
        at = data.erase(at, at + 4);
        const auto header = std::search(at, data.end(), gop, gop + 4);
        ASSERT_LT(header + 7, data.end());
        const size_t flags = size_t(header - data.begin()) + 7;
        ASSERT_LT(flags, want.size());
        EXPECT_EQ(data[flags] & 0x20, 0x20) << "broken_link at " << flags;
        data[flags] = uint8_t((data[flags] & ~0x20) | (want[flags] & 0x20));
      }
      EXPECT_EQ(closed, parts - 1);
    }
    EXPECT_TRUE(data == want) << data.size() << " bytes against " << want.size();
  }
}
