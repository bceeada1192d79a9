// The filter in real graphs for the MPEG-1 system and SVCD types, with the toolkit's own encoders
// as the sources (MPEG-2 video, Layer II, H.264), tsinfo over the transport streams, and a file
// size limit reached in the middle of a run.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include "api_fixture.h"
#include "graph_support.h"
#include "mux_filter.h"
#include "mux_ids.h"
#include "peer_support.h"
#include "win32/text.h"
#include "zandu_test/child_process.h"
#include "zandu_test/encoders.h"
#include "zandu_test/peers.h"
#include "zandu_test/trace_headers.h"

using namespace muxmpeg;
using namespace muxmpeg_test;

namespace {

// The output of a graph over `inputs`: the filter's own file, or the File Writer downstream.
void mux_into(int32_t type, bool downstream, const std::vector<input>& inputs, const std::string& out, uint32_t seed) {
  graph gr(type);
  if (!downstream) {
    ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(out).c_str(), nullptr), S_OK);
  }
  gr.add_inputs(inputs);
  if (downstream) gr.to_file_writer(out);
  gr.run(inputs, seed);
}

// The codec names of the video and audio streams ffprobe finds, with their stream selectors.
std::vector<std::pair<std::string, std::string>> media_streams(const std::string& file) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& st : zandu_test::probe_streams(file))
    if (st.at("codec_type") == "video" || st.at("codec_type") == "audio")
      out.emplace_back(st.at("codec_name"), "0:" + st.at("index"));
  return out;
}

// tsinfo finds the PAT and the PMT, and in the PMT the PIDs ffprobe reads with the stream types
// given (tsinfo's numbering, e.g. "02" MPEG-2 video, "03" MPEG-1 audio, "1b" H.264).
void expect_tsinfo(const std::string& file, const std::multiset<std::string>& stream_types) {
  if (!zandu_test::peer_available("tsinfo")) {
    std::printf("tsinfo is not installed: the transport tables are not read by it\n");
    return;
  }
  const zandu_test::RunResult r = zandu_test::run({zandu_test::find_program("tsinfo"), "-max", "5000", file});
  EXPECT_TRUE(r.ok()) << r.err;
  EXPECT_NE(r.out.find("is PAT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("is PMT"), std::string::npos) << r.out;
  // "PID 01e1 ( 481) -> Stream type 02 (  2) ..." for each stream of the first PMT.
  std::set<int> pids;
  std::multiset<std::string> types;
  for (size_t at = r.out.find("Program streams:"); at != std::string::npos;) {
    const size_t line = r.out.find("\n", at);
    if (line == std::string::npos) break;
    at = line + 1;
    if (r.out.compare(at, 1, "\n") == 0 || r.out.compare(at, 5, "Found") == 0) break;  // the table's end
    unsigned pid = 0, type = 0;
    if (std::sscanf(r.out.c_str() + at, " PID %x ( %*u) -> Stream type %x", &pid, &type) != 2) continue;  // descriptors
    pids.insert(static_cast<int>(pid));
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x", type);
    types.insert(hex);
  }
  EXPECT_EQ(types, stream_types) << r.out;
  std::set<int> probed;
  for (const auto& st : zandu_test::probe_streams(file)) probed.insert(std::stoi(st.at("id"), nullptr, 16));
  EXPECT_EQ(pids, probed) << r.out;
}

// MPEG video without its SVCD scan-information user data (00 00 01 B2 10 0E and 12 bytes of
// offsets); `count` gets how many there were.
std::vector<uint8_t> without_scan_info(const std::vector<uint8_t>& es, size_t* count) {
  static const uint8_t kScanInfo[6] = {0x00, 0x00, 0x01, 0xB2, 0x10, 0x0E};
  std::vector<uint8_t> out;
  *count = 0;
  for (size_t k = 0; k < es.size();) {
    if (k + 18 <= es.size() && std::equal(kScanInfo, kScanInfo + 6, es.begin() + static_cast<long>(k))) {
      k += 18;
      ++*count;
      continue;
    }
    out.push_back(es[k++]);
  }
  return out;
}

}  // namespace

// Type 0 (MPEG-1 system stream: MPEG-1 video and Layer II) and type 3 (SVCD: 480x576 MPEG-2
// video with 44.1 kHz Layer II), in file mode and downstream.
TEST(MuxFilterGraph, MpegOneSystemAndSvcdTypes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const auto m1v = make(dir, "in.m1v", {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-t", "3", "-c:v", "mpeg1video",
                                        "-bf", "2", "-g", "12", "-b:v", "1150k", "-maxrate", "1150k", "-minrate", "1150k",
                                        "-bufsize", "327680", "-f", "mpeg1video"});
  const auto svcd = make(dir, "in.m2v", {"-f", "lavfi", "-i", "testsrc=size=480x576:rate=25", "-t", "3", "-c:v",
                                         "mpeg2video", "-bf", "2", "-g", "12", "-b:v", "2000k", "-maxrate", "2400k",
                                         "-bufsize", "1835008", "-f", "mpeg2video"});
  const auto mp2_48 = make(dir, "in48.mp2", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "3", "-ac",
                                             "2", "-c:a", "mp2", "-b:a", "192k", "-f", "mp2"});
  const auto mp2_44 = make(dir, "in44.mp2", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "3", "-ac",
                                             "2", "-c:a", "mp2", "-b:a", "224k", "-f", "mp2"});
  // The same with room for the scan information, which the encoder leaves for the multiplexer.
  const auto reserved = make(dir, "reserved.m2v", {"-f", "lavfi", "-i", "testsrc=size=480x576:rate=25", "-t", "3", "-c:v",
                                                   "mpeg2video", "-bf", "2", "-g", "12", "-b:v", "2000k", "-maxrate",
                                                   "2400k", "-bufsize", "1835008", "-scan_offset", "1", "-f", "mpeg2video"});
  ASSERT_FALSE(m1v.empty() || svcd.empty() || reserved.empty() || mp2_48.empty() || mp2_44.empty());
  struct row {
    int32_t type;
    bool downstream;
    const std::vector<uint8_t>* video;
    const GUID* video_subtype;
    const std::vector<uint8_t>* audio;
    int rate;
    const char* codec;
    const char* version;  // mediainfo's format version of the video
  } rows[] = {
      {0, false, &m1v, &MEDIASUBTYPE_MPEG1Payload, &mp2_48, 48000, "mpeg1video", "Version 1"},
      {0, true, &m1v, &MEDIASUBTYPE_MPEG1Payload, &mp2_48, 48000, "mpeg1video", "Version 1"},
      {3, false, &svcd, &MEDIASUBTYPE_MPEG2_VIDEO, &mp2_44, 44100, "mpeg2video", "Version 2"},
      {3, true, &svcd, &MEDIASUBTYPE_MPEG2_VIDEO, &mp2_44, 44100, "mpeg2video", "Version 2"},
      {3, false, &reserved, &MEDIASUBTYPE_MPEG2_VIDEO, &mp2_44, 44100, "mpeg2video", "Version 2"},
  };
  uint32_t seed = 40;
  for (const row& r : rows) {
    const std::string out = dir.file("type" + std::to_string(r.type) + (r.downstream ? "d" : "f") +
                                     (r.video == &reserved ? "r" : "") + ".mpg");
    SCOPED_TRACE(out);
    const std::vector<input> inputs = {{video_type(*r.video_subtype), *r.video},
                                       {audio_type(MEDIASUBTYPE_MPEG1Audio, r.rate), *r.audio}};
    mux_into(r.type, r.downstream, inputs, out, seed++);
    if (HasFatalFailure()) return;
    const auto probed = media_streams(out);
    ASSERT_EQ(probed.size(), 2u);
    std::multiset<std::string> codecs;
    for (const auto& [codec, selector] : probed) codecs.insert(codec);
    EXPECT_EQ(codecs, (std::multiset<std::string>{r.codec, "mp2"}));
    EXPECT_EQ(zandu_test::probe_format(out).at("format_name"), "mpeg");
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
    expect_copies(out, {{"a:0", *r.audio}});
    const auto copy = zandu_test::copy_stream_data(out, "v:0");
    ASSERT_TRUE(copy.has_value());
    if (r.type == 3) {
      // Each I picture carries its scan information: added behind its picture coding extension
      // where the stream has none, filled in where the encoder left room.
      size_t in_input = 0, in_output = 0;
      const auto plain_input = without_scan_info(from_sequence(*r.video), &in_input);
      EXPECT_TRUE(without_scan_info(*copy, &in_output) == plain_input);
      // ffmpeg leaves room in every picture.
      EXPECT_EQ(in_input, r.video == &reserved ? 75u : 0u);
      EXPECT_EQ(in_output, r.video == &reserved ? 75u : 7u) << "one for each I picture";
      if (r.video == &reserved) {
        const auto input = from_sequence(*r.video);
        ASSERT_EQ(copy->size(), input.size());
        size_t changed = 0;
        for (size_t k = 0; k + 18 <= input.size(); ++k)
          changed += input[k] == 0 && input[k + 1] == 0 && input[k + 2] == 1 && input[k + 3] == 0xB2 &&
                     !std::equal(input.begin() + static_cast<long>(k), input.begin() + static_cast<long>(k + 18),
                                 copy->begin() + static_cast<long>(k));
        EXPECT_EQ(changed, 7u) << "the I pictures' offsets filled in";
      }
    } else {
      EXPECT_TRUE(*copy == from_sequence(*r.video)) << copy->size() << " against " << r.video->size();
    }
    EXPECT_EQ(zandu_test::probe_frames(out, "v:0").size(), 75u);
    if (zandu_test::peer_available("mediainfo")) {
      EXPECT_EQ(zandu_test::mediainfo_inform(out, "General;%Format%"), "MPEG-PS");
      EXPECT_EQ(zandu_test::mediainfo_inform(out, "Video;%Format_Version%"), r.version);
    }
  }
}

namespace {

// Our Layer II encoder's 48 kHz stereo tone (384 kbit/s).
std::vector<uint8_t> our_layer_two(double seconds) {
  avcapi::capture out;
  if (!zandu_test::encode_layer_into(&out.bs, 2, 12, seconds)) return {};
  return out.bytes;
}

// Our MPEG-2 video encoder's 352x240 pattern (B pictures, a group of 12), adjusted.
std::vector<uint8_t> our_mpeg2(void (*adjust)(mpeg_v_settings&), int frames) {
  avcapi::capture out;
  if (!zandu_test::encode_mpeg_video_into(&out.bs, MPEG_TYPE_MPEG2, adjust, frames)) return {};
  return out.bytes;
}

}  // namespace

// zandumpgvout's MPEG-2 (B pictures; 3:2 pulldown; 59.94 progressive) and zandumpgaout's Layer II
// through the filter: the output decodes cleanly and each stream's copy is the encoder's bytes.
TEST(MuxFilterGraph, OurMpegEncodersAsSources) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const auto layer2 = our_layer_two(3);
  if (layer2.empty()) GTEST_SKIP() << "zandumpgaout.so is not built";
  struct row {
    const char* name;
    void (*adjust)(mpeg_v_settings&);
    int frames;
    size_t shown;  // frames ffprobe reads from the output
  } rows[] = {
      {"B pictures at 29.97", [](mpeg_v_settings& s) { s.pulldown_flag = 0; }, 60, 60},
      {"3:2 pulldown",
       [](mpeg_v_settings& s) {
         s.pulldown_flag = 1;
         s.frame_rate_code = 1;
         s.progressive_frame = 1;
         s.progressive_sequence = 0;
         for (int32_t& v : s.frame_pred_dct_tab) v = 1;
       },
       48, 48},
      {"59.94 progressive",
       [](mpeg_v_settings& s) {
         s.pulldown_flag = 0;
         s.frame_rate_code = 7;
         s.progressive_frame = 1;
         s.progressive_sequence = 1;
         s.level = 6;  // High 1440: 60 frames a second
         for (int32_t& v : s.frame_pred_dct_tab) v = 1;
       },
       120, 120},
  };
  zandu_test::TempDir dir;
  const std::string sound = dir.file("sound.mp2");
  ASSERT_TRUE(zandu_test::write_file(sound, layer2));
  uint32_t seed = 60;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto video = our_mpeg2(r.adjust, r.frames);
    if (video.empty()) GTEST_SKIP() << "zandumpgvout.so is not built";
    const std::string video_file = dir.file(std::string(r.name) + ".m2v");
    ASSERT_TRUE(zandu_test::write_file(video_file, video));
    const std::vector<input> inputs = {{video_type(MEDIASUBTYPE_MPEG2_VIDEO), video},
                                       {audio_type(MEDIASUBTYPE_MPEG1Audio), layer2}};
    for (const auto& [type, downstream] : {std::pair{2, false}, std::pair{5, true}}) {
      const std::string out = dir.file(std::string(r.name) + std::to_string(type) + ".mpg");
      SCOPED_TRACE(out);
      mux_into(type, downstream, inputs, out, seed++);
      if (HasFatalFailure()) return;
      ASSERT_EQ(media_streams(out).size(), 2u);
      std::string err;
      EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
      expect_copies(out, {{"v:0", from_sequence(video)}, {"a:0", layer2}});
      EXPECT_EQ(zandu_test::probe_frames(out, "v:0").size(), r.shown);
      if (type == 5) expect_tsinfo(out, {"02", "03"});
      // The times are those of the library's file mode over the same streams.
      const std::string reference = dir.file(std::string(r.name) + std::to_string(type) + "_file.mpg");
      ASSERT_TRUE(file_mode(type, reference, video_file, {sound}));
      for (const char* sel : {"v:0", "a:0"}) EXPECT_EQ(stamps(out, sel), stamps(reference, sel)) << sel;
    }
  }
}

// zandupcmaout's DVD LPCM (behind its "LPCM" stream header) beside our MPEG-2 video in a program
// stream and a DVD: the sound's copy is the encoder's blocks without the header, and decodes to the
// samples put in. The same samples as PCM (which zandupcmaout takes in; it writes no plain PCM)
// become the very blocks the encoder codes.
TEST(MuxFilterGraph, OurLpcmEncoderAsSource) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const std::vector<uint8_t> pcm = zandu_test::sine_pcm(48000, 2, 2.4);
  avcapi::capture lpcm;
  if (!zandu_test::encode_pcm_bytes_into(&lpcm.bs, 4, 1, 0, 48000, pcm, 1000)) GTEST_SKIP() << "zandupcmaout.so is not built";
  ASSERT_GT(lpcm.bytes.size(), 8u);
  ASSERT_EQ(std::string(lpcm.bytes.begin(), lpcm.bytes.begin() + 4), "LPCM");
  const auto video = our_mpeg2([](mpeg_v_settings& s) { s.pulldown_flag = 0; }, 72);
  if (video.empty()) GTEST_SKIP() << "zandumpgvout.so is not built";
  zandu_test::TempDir dir;
  for (const auto& [type, as_pcm] : {std::pair{2, false}, std::pair{4, false}, std::pair{2, true}}) {
    SCOPED_TRACE(std::to_string(type) + (as_pcm ? " from PCM" : ""));
    const std::vector<input> inputs = {{video_type(MEDIASUBTYPE_MPEG2_VIDEO), video},
                                       as_pcm ? input{audio_type(MEDIASUBTYPE_PCM), pcm}
                                              : input{audio_type(MEDIASUBTYPE_DVD_LPCM_AUDIO), lpcm.bytes}};
    const std::string out = dir.file("lpcm" + std::to_string(type) + (as_pcm ? "p" : "") + ".mpg");
    mux_into(type, false, inputs, out, 90 + static_cast<uint32_t>(type));
    if (HasFatalFailure()) return;
    std::multiset<std::string> codecs;
    for (const auto& [codec, selector] : media_streams(out)) codecs.insert(codec);
    EXPECT_EQ(codecs, (std::multiset<std::string>{"mpeg2video", "pcm_dvd"}));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
    expect_copies(out, {{"v:0", from_sequence(video)}});
    EXPECT_TRUE(lpcm_blocks(out, "a:0") == std::vector<uint8_t>(lpcm.bytes.begin() + 8, lpcm.bytes.end())) << "the blocks as coded";
    const auto decoded = zandu_test::decode_pcm16(out);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size() * 2, pcm.size());
    EXPECT_EQ(std::memcmp(decoded->data(), pcm.data(), pcm.size()), 0);
  }
}

// zanduh264vout's H.264 (B pictures; field pictures) with our Layer II into a transport stream:
// the NAL units come back as they were coded and every picture decodes.
TEST(MuxFilterGraph, OurH264EncoderAsSource) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  avcapi::library lib;
  if (!lib.complete()) GTEST_SKIP() << "zanduh264vout.so is not built";
  const auto layer2 = our_layer_two(2);
  if (layer2.empty()) GTEST_SKIP() << "zandumpgaout.so is not built";
  const auto frames = avcapi::source_frames(320, 240, 50);
  ASSERT_EQ(frames.size(), 50u);
  zandu_test::TempDir dir;
  for (int interlace : {0, 1}) {
    SCOPED_TRACE(interlace ? "field pictures" : "frame pictures");
    avc_v_settings s = avcapi::small_settings(lib, 320, 240);
    s.bit_rate = 800'000;
    s.max_bit_rate = 1'600'000;
    s.profile_id = 1;  // Main: B slices and field pictures
    s.use_b_slices = 1;
    s.reordering_delay = 3;
    s.num_reference_frames = 2;
    s.interlace_mode = interlace;
    avcenc_instance* e = lib.create(avcapi::lookup, &s);
    ASSERT_TRUE(e && e != AVC_V_NEW_REFUSED) << [] {
      std::string all;
      for (const auto& l : avcapi::prints().lines) all += l.second + "\n";
      return all;
    }();
    avcapi::capture coded;
    ASSERT_EQ(lib.init(e, &coded.bs, 0, nullptr), 0);
    for (const auto& f : frames) lib.put(e, f.data(), 320, 320, 240, avc_v_fourcc("I420"), 0, nullptr);
    lib.done(e, 0);
    lib.release(e);
    ASSERT_FALSE(coded.bytes.empty());
    const std::vector<input> inputs = {{video_type(MEDIASUBTYPE_H264_8D2D), coded.bytes},
                                       {audio_type(MEDIASUBTYPE_MPEG1Audio), layer2}};
    const std::string out = dir.file(std::string(interlace ? "fields" : "frames") + ".ts");
    mux_into(5, false, inputs, out, 80 + static_cast<uint32_t>(interlace));
    if (HasFatalFailure()) return;
    std::multiset<std::string> codecs;
    for (const auto& [codec, selector] : media_streams(out)) codecs.insert(codec);
    EXPECT_EQ(codecs, (std::multiset<std::string>{"h264", "mp2"}));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
    const auto copy = zandu_test::copy_stream_data(out, "v:0");
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(without_delimiters(*copy) == without_delimiters(coded.bytes)) << copy->size() << " against " << coded.bytes.size();
    expect_copies(out, {{"a:0", layer2}});
    const std::string raw = dir.file("coded.h264");
    ASSERT_TRUE(zandu_test::write_file(raw, coded.bytes));
    EXPECT_EQ(zandu_test::framemd5(out), zandu_test::framemd5(raw));
    // The times are those of the library's file mode over the same streams.
    const std::string sound = dir.file("sound.mp2");
    ASSERT_TRUE(zandu_test::write_file(sound, layer2));
    const std::string reference = dir.file(std::string(interlace ? "fields" : "frames") + "_file.ts");
    ASSERT_TRUE(file_mode(5, reference, raw, {sound}));
    for (const char* sel : {"v:0", "a:0"}) {
      const auto a = stamps(out, sel);
      EXPECT_FALSE(a.empty()) << sel;
      EXPECT_EQ(a, stamps(reference, sel)) << sel;
    }
    expect_tsinfo(out, {"1b", "03"});
  }
}

// libx264 with open GOPs, cut at a recovery point (a non-IDR I picture with its parameter sets)
// whose pic_order_cnt_lsb is above half its range, into a transport stream: the pictures are
// presented in the order ffmpeg decodes them, one frame period apart (counted from lsb 0 the
// first picture's order count would be negative), and the decoded frames are those of the cut
// stream.
TEST(MuxFilterGraph, H264FromARecoveryPoint) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const auto es = make(dir, "open.h264",
                       {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "6", "-pix_fmt", "yuv420p", "-c:v",
                        "libx264", "-bf", "2", "-g", "12", "-x264-params",
                        "open-gop=1:nal-hrd=vbr:bitrate=800:vbv-maxrate=1000:vbv-bufsize=1000", "-f", "h264"});
  if (es.empty()) GTEST_SKIP() << "ffmpeg without libx264";
  // The recovery point: the first parameter sets followed by a non-IDR I slice with such an lsb.
  int64_t max_lsb = 0;
  int sps_seen = -1, cut_sps = -1;
  bool after_sps = false;
  for (const auto& sec : zandu_test::trace_headers(dir.file("open.h264"))) {
    if (sec.name == "Sequence Parameter Set") {
      ++sps_seen;
      max_lsb = int64_t{1} << (sec.get("log2_max_pic_order_cnt_lsb_minus4") + 4);
      after_sps = true;
    } else if (sec.name == "Slice Header") {
      if (after_sps && sec.get("nal_unit_type") == 1 && sec.get("slice_type") % 5 == 2 &&
          2 * sec.get("pic_order_cnt_lsb") > max_lsb) {
        cut_sps = sps_seen;
        break;
      }
      after_sps = false;
    }
  }
  ASSERT_GT(cut_sps, 0) << "no recovery point with such an lsb";
  size_t cut = 0;
  for (int seen = -1; cut + 4 < es.size(); ++cut)
    if (es[cut] == 0 && es[cut + 1] == 0 && es[cut + 2] == 0 && es[cut + 3] == 1 && (es[cut + 4] & 31) == 7 && ++seen == cut_sps) break;
  ASSERT_LT(cut + 4, es.size());
  const std::vector<uint8_t> tail(es.begin() + static_cast<long>(cut), es.end());
  const std::string raw = dir.file("cut.h264");
  ASSERT_TRUE(zandu_test::write_file(raw, tail));
  const std::string out = dir.file("cut.ts");
  mux_into(5, false, {{video_type(MEDIASUBTYPE_H264_8D2D), tail}}, out, 90);
  if (HasFatalFailure()) return;
  const auto copy = zandu_test::copy_stream_data(out, "v:0");
  ASSERT_TRUE(copy.has_value());
  EXPECT_TRUE(without_delimiters(*copy) == without_delimiters(tail)) << copy->size() << " against " << tail.size();
  const auto frames = zandu_test::probe_frames(out, "v:0");
  ASSERT_GT(frames.size(), 100u);
  for (size_t k = 1; k < frames.size(); ++k)
    EXPECT_EQ(std::stoll(frames[k].at("pts")) - std::stoll(frames[k - 1].at("pts")), 3600) << "frame " << k;
  EXPECT_EQ(zandu_test::framemd5(out), zandu_test::framemd5(raw));
}

// A file size limit reached in the middle of a run (in a child process, so the limit stays
// there): the write failure posts 0x8406, later samples are dropped, the run still ends, and
// what the file holds ends where the last whole write ended and probes.
TEST(MuxFilterGraph, FileSizeLimitMidRun) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::vector<input> inputs = big_inputs(dir);
  ASSERT_FALSE(inputs.empty());
  const std::string out = dir.file("limited.mpg");
  constexpr rlim_t kLimit = 1'000'000;
  const int code = zandu_test::in_child([&]() -> int {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{kLimit, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 1;
    graph gr(2);
    if (gr.mux->SetFileName(platform_utf8_to_utf16(out).c_str(), nullptr) != S_OK) return 2;
    gr.add_inputs(inputs);
    gr.run(inputs, 9);
    if (std::find(gr.codes.begin(), gr.codes.end(), 0x8406) == gr.codes.end()) return 3;
    if (!gr.mux->failed()) return 4;
    return ::testing::Test::HasFailure() ? 5 : 0;
  });
  EXPECT_EQ(code, 0);
  const auto written = zandu_test::read_file(out);
  EXPECT_GT(written.size(), 0u);
  EXPECT_LT(written.size(), kLimit);
  EXPECT_EQ(written.size() % 2048, 0u) << "whole packs only";
  const auto streams = zandu_test::probe_streams(out);
  EXPECT_EQ(streams.size(), 2u);
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
  EXPECT_FALSE(zandu_test::probe_frames(out, "v:0").empty());
}
