// MPEG-2 program streams from file inputs: MPEG-2 and H.264 video with MPEG audio, AC-3 and
// LPCM, read back by ffprobe, ffmpeg and mediainfo and by our own reader.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "ps_reader.h"

using namespace mux_test;

namespace {

// 16-bit stereo LPCM at 48 kHz in the multiplexer's LPCM file form: "LPCM", the format byte
// (channels - 1 in bits 2 to 4), the dynamic-range byte, two spare bytes, then big-endian
// samples. Returns the samples.
std::vector<int16_t> write_lpcm(const std::string& file, int frames) {
  std::vector<uint8_t> bytes = {'L', 'P', 'C', 'M', 0x04, 0x80, 0, 0};
  std::vector<int16_t> samples;
  for (int k = 0; k < frames * 2; ++k) {
    const int16_t v = static_cast<int16_t>(std::lround(8000 * std::sin(k * 0.01) + (k % 7) * 3));
    samples.push_back(v);
    bytes.push_back(static_cast<uint8_t>(uint16_t(v) >> 8));
    bytes.push_back(static_cast<uint8_t>(v));
  }
  zandu_test::write_file(file, bytes);
  return samples;
}

struct program_files {
  zandu_test::TempDir dir;
  std::string m2v, mp2, ac3, lpcm, h264, out;
  std::vector<int16_t> lpcm_samples;
  program_files() {
    m2v = dir.file("v.m2v");
    mp2 = dir.file("a.mp2");
    ac3 = dir.file("a.ac3");
    lpcm = dir.file("a.lpcm");
    h264 = dir.file("v.h264");
    out = dir.file("out.mpg");
    make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-frames:v", "50", "-c:v", "mpeg2video", "-b:v",
                      "4000k", "-minrate", "4000k", "-maxrate", "4000k", "-bufsize", "1835008", "-bf", "2", "-g", "12", m2v});
    make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=2", "-c:a", "mp2", "-b:a", "192k", mp2});
    make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:frequency=600:duration=2", "-ac", "2", "-c:a", "ac3",
                      "-b:a", "192k", ac3});
    lpcm_samples = write_lpcm(lpcm, 96000);
  }
};

std::map<std::string, std::string> codecs_by_id(const std::string& file) {
  std::map<std::string, std::string> codec_of_id;
  for (const auto& s : zandu_test::probe_streams(file)) codec_of_id[s.at("id")] = s.at("codec_name");
  return codec_of_id;
}

// The MPEG-2 video with the AC-3 and the MPEG audio in type 2; true when the run and Done
// succeeded.
bool multiplex_all(const program_files& f) {
  const auto [rc, done] = multiplex(2, f.out, {{f.m2v, MPGMUX_STREAM_VIDEO}, {f.ac3, MPGMUX_STREAM_AUDIO},
                                               {f.mp2, MPGMUX_STREAM_AUDIO}});
  return rc == 0 && done == 0;
}

TEST(MuxMpeg2Program, ProbesDecodesAndCopiesEveryStreamBack) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  program_files f;
  ASSERT_TRUE(multiplex_all(f));
  EXPECT_EQ(zandu_test::probe_format(f.out).at("format_name"), "mpeg");
  auto codecs = codecs_by_id(f.out);
  EXPECT_EQ(codecs["0x1e0"], "mpeg2video");
  EXPECT_EQ(codecs["0x80"], "ac3");
  EXPECT_EQ(codecs["0x1c0"], "mp2");
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(f.out, &err)) << err;
  struct Back {
    const char* selector;
    const char* format;
    std::string original;
  };
  for (const Back& b : {Back{"0:v:0", "mpeg2video", f.m2v}, Back{"0:i:0x80", "ac3", f.ac3}, Back{"0:i:0x1c0", "mp2", f.mp2}}) {
    const std::string back = f.dir.file(std::string("back.") + b.format);
    ASSERT_TRUE(make_with_ffmpeg({"-i", f.out, "-map", b.selector, "-c", "copy", "-f", b.format, back})) << b.selector;
    EXPECT_TRUE(zandu_test::read_file(back) == zandu_test::read_file(b.original)) << b.selector << " differs";
  }
  if (zandu_test::peer_available("mediainfo")) {
    EXPECT_EQ(zandu_test::mediainfo_inform(f.out, "General;%Format%"), "MPEG-PS");
    EXPECT_EQ(zandu_test::mediainfo_inform(f.out, "Video;%Format% %Format_Version%"), "MPEG Video Version 2");
    EXPECT_EQ(zandu_test::mediainfo_inform(f.out, "Audio;%Format%|"), "MPEG Audio|AC-3|");
  }
  // AC-3 frames of 1536 samples and MPEG audio frames of 1152 at 48 kHz.
  expect_times(f.out, zandu_test::read_file(f.m2v), 50, 3600, {{"a:0", 2880}, {"a:1", 2160}});
}

// The structure of the stream: the map pack opens it, every pack fills its 2048-byte sector,
// the 4-byte end code closes it; AC-3 packets carry the DVD sub-stream header, and the STD
// buffers hold.
TEST(MuxMpeg2Program, MapPackSubStreamHeadersAndStdModel) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  program_files f;
  ASSERT_TRUE(multiplex_all(f));
  const std::vector<uint8_t> bytes = zandu_test::read_file(f.out);
  const ps_walk w = walk(bytes);
  ASSERT_TRUE(w.ok) << w.fault;
  EXPECT_TRUE(w.mpeg2);
  EXPECT_TRUE(w.end_code);
  EXPECT_EQ(w.maps, 1);
  EXPECT_EQ(w.system_headers, 1);
  for (size_t k = 0; k < w.pack_sizes.size(); ++k) EXPECT_EQ(w.pack_sizes[k], 2048u) << "pack " << k;
  // The map: MPEG-2 video, then AC-3 (with its language and registration descriptors) and MPEG
  // audio, closed by the CRC-32 over the whole map.
  const std::vector<uint8_t> expected_map = {0x00, 0x00, 0x01, 0xBC, 0x00, 0x22, 0xE0, 0xFF, 0x00, 0x00, 0x00, 0x18,
                                             0x02, 0xE0, 0x00, 0x00,
                                             0x81, 0xBD, 0x00, 0x0C, 0x0A, 0x04, 'e', 'n', 'g', 0x00, 0x05, 0x04, 'A', 'C', '-', '3',
                                             0x03, 0xC0, 0x00, 0x00};
  ASSERT_EQ(w.first_map.size(), expected_map.size() + 4);
  EXPECT_TRUE(std::equal(expected_map.begin(), expected_map.end(), w.first_map.begin()));
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t byte : w.first_map) {
    crc ^= uint32_t(byte) << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  EXPECT_EQ(crc, 0u) << "the CRC-32 closes the map";
  ASSERT_EQ(bytes[14 + 3], 0xBB);
  EXPECT_EQ(bytes[14 + 6 + (bytes[18] << 8 | bytes[19])], 0x00) << "the map follows the system header";
  // AC-3 sub-stream headers: the frames that start in the packet and the pointer to the first.
  // Frames are 768 bytes: the pointer - 1 is where the first whole frame begins.
  size_t ac3_at = 0;
  for (const pes_packet& p : w.packets) {
    if (p.key != 0xBD80) continue;
    ASSERT_EQ(p.sub_header.size(), 4u);
    const int frames = p.sub_header[1], pointer = (p.sub_header[2] << 8) | p.sub_header[3];
    const size_t first = (768 - ac3_at % 768) % 768;
    const int starting = first < p.payload ? int((p.payload - first + 767) / 768) : 0;
    EXPECT_EQ(frames, starting) << "at " << ac3_at;
    EXPECT_EQ(pointer, starting ? int(first) + 1 : 0) << "at " << ac3_at;
    EXPECT_EQ(p.pts, starting > 0);
    ac3_at += p.payload;
  }
  EXPECT_EQ(ac3_at, file_size(f.ac3));
  const std::vector<size_t> video_ends = picture_ends(w.payload.at(0xE0));
  ASSERT_EQ(video_ends.size(), 50u);
  const int64_t first_dts = expected_start(zandu_test::read_file(f.m2v)) * 300;
  check_std(bytes, w, {{0xE0, video_ends, first_dts, 1080000},
                       {0xBD80, frame_ends(w.payload.at(0xBD80).size(), 768), first_dts + 1080000, 864000},
                       {0xC0, frame_ends(w.payload.at(0xC0).size(), 576), first_dts + 1080000, 648000}});
}

// maxFileSize 1: the output splits at I pictures about 1 MiB less one second of data apart.
// Each part opens with the map pack and is read by ffprobe on its own; resetClocks starts every
// part's clock and time stamps over; setBrokenLink marks the first GOP of each later part.
TEST(MuxMpeg2Program, MaxFileSizeSplitsAtIPictures) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  program_files f;
  const auto [rc, done] = multiplex(2, f.out, {{f.m2v, MPGMUX_STREAM_VIDEO}, {f.mp2, MPGMUX_STREAM_AUDIO}},
                                    [](mpeg_m_settings& s) { s.maxFileSize = 1; });
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  std::vector<std::string> parts = {f.out};
  for (int k = 1; k < 10; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "out%03d.mpg", k);
    if (zandu_test::read_file(f.dir.file(name)).empty()) break;
    parts.push_back(f.dir.file(name));
  }
  ASSERT_GE(parts.size(), 2u);
  std::vector<uint8_t> video;
  const std::vector<uint8_t> original = zandu_test::read_file(f.m2v);
  std::string first_dts;
  for (size_t k = 0; k < parts.size(); ++k) {
    SCOPED_TRACE(parts[k]);
    const std::vector<uint8_t> bytes = zandu_test::read_file(parts[k]);
    const ps_walk w = walk(bytes);
    ASSERT_TRUE(w.ok) << w.fault;
    ASSERT_GT(bytes.size(), 14u + 4u);
    EXPECT_EQ(bytes[14 + 3], 0xBB) << "each part opens with the system header";
    EXPECT_EQ(w.maps, 1);
    EXPECT_EQ(zandu_test::probe_streams(parts[k]).size(), 2u);
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(parts[k], &err)) << err;
    const auto packets = zandu_test::probe_packets(parts[k], "v:0");
    ASSERT_FALSE(packets.empty());
    if (k == 0) first_dts = packets[0].at("dts");
    EXPECT_EQ(packets[0].at("dts"), first_dts) << "resetClocks: the part starts as the stream did";
    const std::vector<uint8_t>& es = w.payload.at(0xE0);
    ASSERT_GT(es.size(), 4u);
    EXPECT_TRUE(es[0] == 0 && es[1] == 0 && es[2] == 1 && es[3] == 0xB3) << "the part starts at a sequence header";
    // broken_link: set in the first GOP header of every part but the first, nowhere else.
    int gop = 0;
    for (size_t j = 0; j + 7 < es.size(); ++j)
      if (es[j] == 0 && es[j + 1] == 0 && es[j + 2] == 1 && es[j + 3] == 0xB8) {
        EXPECT_EQ((es[j + 7] & 0x20) != 0, k > 0 && gop == 0) << "GOP " << gop;
        ++gop;
      }
    // writeEndCodes: every part but the last ends its video with a sequence end code of its own.
    size_t kept = es.size();
    if (k + 1 < parts.size()) {
      ASSERT_GE(es.size(), 4u);
      EXPECT_TRUE(es[kept - 4] == 0 && es[kept - 3] == 0 && es[kept - 2] == 1 && es[kept - 1] == 0xB7);
      kept -= 4;
    }
    video.insert(video.end(), es.begin(), es.begin() + static_cast<std::ptrdiff_t>(kept));
  }
  // Apart from the broken_link flags and the end codes the parts carry the stream as it was.
  for (size_t j = 0; j + 7 < video.size(); ++j)
    if (video[j] == 0 && video[j + 1] == 0 && video[j + 2] == 1 && video[j + 3] == 0xB8) video[j + 7] &= ~0x20;
  EXPECT_TRUE(video == original);
}

// A yield that asks for a new part (mpegOutMuxAuxinfo 0xF0040) at its 150th call.
struct split_probe {
  static inline mpeg_mux* mux = nullptr;
  static inline int calls = 0;
  static int32_t yield() {
    if (++calls == 150) {
      EXPECT_NE(mpegOutMuxAuxinfo(mux, 0, 0xF0040, nullptr, 0), 0);
    }
    return 0;
  }
};

// InitNames multiplexes its files; a split asked for through mpegOutMuxAuxinfo reaches the
// output as 0xF0040 and the next part begins at the next I picture.
TEST(MuxMpeg2Program, InitNamesAndARequestedSplit) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  program_files f;
  mpeg_m_settings s = preset(2);
  mpeg_mux* m = mpegOutMuxNew(&lookup_with_yield<&split_probe::yield>, &s);
  ASSERT_NE(m, nullptr);
  split_probe::mux = m;
  split_probe::calls = 0;
  svc().clear();
  ASSERT_EQ(mpegOutMuxInitNames(m, f.out.c_str(), f.mp2.c_str(), f.ac3.c_str(), f.m2v.c_str(), 0), 0);
  EXPECT_EQ(m->audio_count, 2);
  EXPECT_EQ(mpegOutMux(m), 0);
  EXPECT_EQ(mpegOutMuxDone(m, 0), 0);
  mpegOutMuxFree(m);
  for (const std::string& e : svc().errors) ADD_FAILURE() << e;
  const std::string second = f.dir.file("out001.mpg");
  ASSERT_FALSE(zandu_test::read_file(second).empty()) << "the split reached the output";
  EXPECT_TRUE(zandu_test::read_file(f.dir.file("out002.mpg")).empty());
  for (const std::string& part : {f.out, second}) {
    EXPECT_EQ(codecs_by_id(part).size(), 3u) << part;
    const auto packets = zandu_test::probe_packets(part, "v:0");
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets[0].at("flags").substr(0, 1), "K") << part << " starts at an I picture";
  }
  // Nothing is held back: every picture is in one of the two parts.
  EXPECT_EQ(zandu_test::probe_packets(f.out, "v:0").size() + zandu_test::probe_packets(second, "v:0").size(), 50u);
  // An unknown id comes back as it is.
  mpeg_mux* other = mpegOutMuxNew(lookup, &s);
  EXPECT_EQ(mpegOutMuxAuxinfo(other, 0, 0x12345, nullptr, 0), 0x12345);
  mpegOutMuxFree(other);
}

// H.264 from libx264 with LPCM: the map names AVC with its descriptor, ffmpeg decodes both,
// the video comes back byte for byte and pcm_dvd gives back every sample.
TEST(MuxMpeg2Program, AvcWithLpcmCopiesBack) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  program_files f;
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-frames:v", "50", "-c:v", "libx264",
                                "-preset", "veryfast", "-bf", "2", "-g", "25", "-b:v", "1000k", f.h264}));
  const auto [rc, done] = multiplex(2, f.out, {{f.h264, MPGMUX_STREAM_VIDEO, 1000000}, {f.lpcm, MPGMUX_STREAM_AUDIO}});
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  auto codecs = codecs_by_id(f.out);
  EXPECT_EQ(codecs["0x1e0"], "h264");
  EXPECT_EQ(codecs["0xa0"], "pcm_dvd");
  // Every picture decodes. Pictures that start behind another one in a packet carry no time
  // stamps, and ffmpeg's guesses for them can repeat, which its null output refuses, so the
  // pictures are counted through framemd5.
  EXPECT_EQ(zandu_test::framemd5(f.out, "v:0").size(), 50u);
  const std::string back = f.dir.file("back.h264");
  ASSERT_TRUE(make_with_ffmpeg({"-i", f.out, "-map", "0:v:0", "-c", "copy", "-f", "h264", back}));
  EXPECT_TRUE(zandu_test::read_file(back) == zandu_test::read_file(f.h264)) << "video differs";
  int channels = 0, rate = 0;
  const auto samples = zandu_test::decode_pcm16(f.out, &channels, &rate);
  ASSERT_TRUE(samples.has_value());
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 48000);
  EXPECT_TRUE(*samples == f.lpcm_samples) << samples->size() << " samples against " << f.lpcm_samples.size();

  const ps_walk w = walk(zandu_test::read_file(f.out));
  ASSERT_TRUE(w.ok) << w.fault;
  // The map entry of the video: stream type 0x1B with the AVC video descriptor.
  ASSERT_GT(w.first_map.size(), 22u);
  EXPECT_EQ(w.first_map[12], 0x1B);
  EXPECT_EQ(w.first_map[16], 0x28);
  // LPCM packets: whole sample groups of 4 bytes, the frame number of the first frame starting
  // in the packet (frames of 320 bytes, numbered 0 to 19) and the pointer to it.
  size_t at = 0;
  for (const pes_packet& p : w.packets) {
    if (p.key != 0xBDA0) continue;
    ASSERT_EQ(p.sub_header.size(), 7u);
    EXPECT_EQ(p.payload % 8, 0u) << "at " << at;
    const size_t first = (320 - at % 320) % 320;
    const int starting = first < p.payload ? int((p.payload - first + 319) / 320) : 0;
    EXPECT_EQ(p.sub_header[1], starting);
    EXPECT_EQ((p.sub_header[2] << 8) | p.sub_header[3], starting ? int(first) + 4 : 0);
    EXPECT_EQ(p.sub_header[4] & 0x1F, starting ? int((at + first) / 320 % 20) : 0x1F);
    EXPECT_EQ(p.sub_header[5], 0x01) << "16 bits, 48 kHz, two channels";
    EXPECT_EQ(p.sub_header[6], 0x80);
    at += p.payload;
  }
  EXPECT_EQ(at, f.lpcm_samples.size() * 2);
}

}  // namespace

namespace {

// Our own encoders' output: MPEG-2 video with our DVD LPCM in type 2 and MPEG-1 video in type 0:
// ffprobe names each stream, ffmpeg decodes them, the video comes back byte for byte and
// pcm_dvd gives back every sample the PCM encoder was given.
TEST(MuxMpeg2Program, OurEncodersVideoAndLpcm) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const std::string m2v = encode_mpeg_video(dir, "ours.m2v", MPEG_TYPE_MPEG2, [](mpeg_v_settings&) {}, 30);
  const std::string m1v = encode_mpeg_video(dir, "ours.m1v", MPEG_TYPE_MPEG1, [](mpeg_v_settings&) {}, 30);
  const std::string lpcm = dir.file("ours.lpcm"), out = dir.file("out.mpg"), out1 = dir.file("out1.mpg");
  if (m2v.empty() || m1v.empty() || !encode_pcm(lpcm, 4, 1, 0, 48000, 1.0)) GTEST_SKIP() << "our encoders are not built";
  const auto [rc, done] = multiplex(2, out, {{m2v, MPGMUX_STREAM_VIDEO}, {lpcm, MPGMUX_STREAM_AUDIO}});
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  auto codecs = codecs_by_id(out);
  EXPECT_EQ(codecs["0x1e0"], "mpeg2video");
  EXPECT_EQ(codecs["0xa0"], "pcm_dvd");
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
  const std::string back = dir.file("back.m2v");
  ASSERT_TRUE(make_with_ffmpeg({"-i", out, "-map", "0:v:0", "-c", "copy", "-f", "mpeg2video", back}));
  EXPECT_TRUE(zandu_test::read_file(back) == zandu_test::read_file(m2v)) << "video differs";
  // The PCM encoder was given sine_pcm's little-endian samples.
  const std::vector<uint8_t> given = sine_pcm(48000, 2, 1.0);
  std::vector<int16_t> expected(given.size() / 2);
  for (size_t k = 0; k < expected.size(); ++k) expected[k] = int16_t(given[2 * k] | (given[2 * k + 1] << 8));
  int channels = 0, rate = 0;
  const auto samples = zandu_test::decode_pcm16(out, &channels, &rate);
  ASSERT_TRUE(samples.has_value());
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 48000);
  ASSERT_LE(samples->size(), expected.size());
  EXPECT_GE(samples->size() + 2 * 48000 / 25, expected.size()) << "at most the last partial frame is missing";
  EXPECT_TRUE(std::equal(samples->begin(), samples->end(), expected.begin()));

  const auto [rc1, done1] = multiplex(0, out1, {{m1v, MPGMUX_STREAM_VIDEO}});
  ASSERT_EQ(rc1, 0);
  ASSERT_EQ(done1, 0);
  EXPECT_EQ(codecs_by_id(out1)["0x1e0"], "mpeg1video");
  EXPECT_TRUE(zandu_test::decodes_cleanly(out1, &err)) << err;
  const std::string back1 = dir.file("back.m1v");
  ASSERT_TRUE(make_with_ffmpeg({"-i", out1, "-map", "0:v:0", "-c", "copy", "-f", "mpeg1video", back1}));
  EXPECT_TRUE(zandu_test::read_file(back1) == zandu_test::read_file(m1v)) << "video differs";
}

}  // namespace

namespace {

// ADTS AAC in a program stream beside the MPEG-2 video, in the generic type (its map pack) and
// in SVCD (the map behind the opening system header): the map declares it (stream type 0x0F
// under its MPEG audio stream id), so ffprobe and mediainfo find AAC and ffmpeg copies it back
// byte for byte.
TEST(MuxMpeg2Program, AacIsFoundThroughTheMap) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  program_files f;
  const std::string aac = f.dir.file("a.aac");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=2", "-ac", "2", "-c:a", "aac", "-b:a",
                                "128k", "-f", "adts", aac}));
  for (int32_t type : {MPGMUX_TYPE_MPEG2, MPGMUX_TYPE_SVCD}) {
    SCOPED_TRACE(type);
    const auto [rc, done] = multiplex(type, f.out, {{f.m2v, MPGMUX_STREAM_VIDEO}, {aac, MPGMUX_STREAM_AUDIO, 128000}});
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(done, 0);
    const ps_walk w = walk(zandu_test::read_file(f.out));
    ASSERT_TRUE(w.ok) << w.fault;
    EXPECT_EQ(w.maps, 1);
    auto codecs = codecs_by_id(f.out);
    EXPECT_EQ(codecs["0x1e0"], "mpeg2video");
    EXPECT_EQ(codecs["0x1c0"], "aac");
    const std::string back = f.dir.file("back.aac");
    ASSERT_TRUE(make_with_ffmpeg({"-i", f.out, "-map", "0:a:0", "-c", "copy", "-f", "adts", back}));
    EXPECT_TRUE(zandu_test::read_file(back) == zandu_test::read_file(aac));
    if (zandu_test::peer_available("mediainfo")) {
      EXPECT_EQ(zandu_test::mediainfo_inform(f.out, "Audio;%Format%"), "AAC");
    }
  }
}

}  // namespace
