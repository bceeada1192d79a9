// VCD and SVCD streams from file inputs: vcdimager builds disc images from them, ffmpeg reads
// them back, and our reader checks their sectors, opening packs and end.
#include <algorithm>
#include <cmath>

#include "ps_reader.h"

using namespace mux_test;

namespace {

struct disc_files {
  zandu_test::TempDir dir;
  std::string video, mp2, out;
  disc_files(bool svcd) {
    video = dir.file(svcd ? "v.m2v" : "v.m1v");
    mp2 = dir.file("a.mp2");
    out = dir.file("out.mpg");
    if (svcd)
      make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=480x576:rate=25", "-frames:v", "50", "-c:v", "mpeg2video", "-b:v",
                        "2000k", "-maxrate", "2300k", "-bufsize", "1835008", "-bf", "2", "-g", "12", video});
    else
      make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-frames:v", "50", "-c:v", "mpeg1video", "-b:v",
                        "1150k", "-minrate", "1150k", "-maxrate", "1150k", "-bufsize", "327680", "-bf", "2", "-g", "12", video});
    make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=2", "-ac", "2", "-c:a", "mp2", "-b:a", "224k", mp2});
  }
};

// vcdimager builds a disc image of the stream; what it printed besides its progress.
std::string build_image(const disc_files& f, const char* type) {
  const auto r = zandu_test::run({"vcdimager", "-t", type, "-c", f.dir.file("disc.cue"), "-b", f.dir.file("disc.bin"), f.out});
  EXPECT_TRUE(r.ok()) << r.out << r.err;
  std::string notes;
  for (const std::string& text : {r.out, r.err}) {
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = std::min(text.find('\n', at), text.size());
      const std::string line = text.substr(at, end - at);
      if (line.find("WARN") != std::string::npos || line.find("ERROR") != std::string::npos) notes += line + "\n";
      at = end + 1;
    }
  }
  return notes;
}

struct disc_case {
  int32_t preset;
  const char* image_type;
  bool svcd;
};

TEST(MuxDisc, VcdAndSvcdBuildImagesAndReadBack) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  ZANDU_REQUIRE_PEER("vcdimager");
  for (const disc_case& c : {disc_case{0x1000, "vcd2", false}, disc_case{0x1001, "svcd", true}}) {
    SCOPED_TRACE(c.image_type);
    disc_files f(c.svcd);
    const auto [rc, done] = multiplex(c.preset, f.out, {{f.video, MPGMUX_STREAM_VIDEO}, {f.mp2, MPGMUX_STREAM_AUDIO}},
                                      [](mpeg_m_settings& s) { s.muxSVCDScanOffsets = 0; });
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(done, 0);
    // Without scan offsets (they come with the SVCD scan pass) vcdimager says so for SVCD;
    // it says nothing else.
    EXPECT_EQ(build_image(f, c.image_type), c.svcd ? "++ WARN: mpeg stream contained no scan information (user) data\n" : "");
    const auto codecs = zandu_test::probe_streams(f.out);
    ASSERT_EQ(codecs.size(), 2u);
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(f.out, &err)) << err;
    const std::string v = f.dir.file("back.mpv"), a = f.dir.file("back.mp2");
    ASSERT_TRUE(make_with_ffmpeg({"-i", f.out, "-map", "0:v:0", "-c", "copy", "-f", c.svcd ? "mpeg2video" : "mpeg1video", v}));
    ASSERT_TRUE(make_with_ffmpeg({"-i", f.out, "-map", "0:a:0", "-c", "copy", "-f", "mp2", a}));
    EXPECT_TRUE(zandu_test::read_file(v) == zandu_test::read_file(f.video)) << "video differs";
    EXPECT_TRUE(zandu_test::read_file(a) == zandu_test::read_file(f.mp2)) << "audio differs";
    if (zandu_test::peer_available("mediainfo")) {
      EXPECT_EQ(zandu_test::mediainfo_inform(f.out, "Video;%Format_Version%"), c.svcd ? "Version 2" : "Version 1");
    }

    const std::vector<uint8_t> bytes = zandu_test::read_file(f.out);
    const ps_walk w = walk(bytes);
    ASSERT_TRUE(w.ok) << w.fault;
    EXPECT_EQ(w.mpeg2, c.svcd);
    EXPECT_EQ(bytes.size() % 2324, 0u) << "whole sectors";
    // The end code closes the last sector, inside its pack.
    ASSERT_FALSE(w.pack_sizes.empty());
    for (size_t k = 0; k + 1 < w.pack_sizes.size(); ++k) ASSERT_EQ(w.pack_sizes[k], 2324u) << "pack " << k;
    EXPECT_EQ(w.pack_sizes.back() + 4, 2324u);
    EXPECT_TRUE(w.end_code);
    EXPECT_EQ(bytes[bytes.size() - 1], 0xB9);
    // Every packet carries the STD buffer fields; VCD video headers are always as long as one
    // with PTS and DTS, and pack 3 is an audio pack.
    for (const pes_packet& p : w.packets) EXPECT_TRUE(p.std_fields) << "packet ending at " << p.end;
    if (!c.svcd) {
      EXPECT_EQ(w.system_headers, 2) << "video, then audio";
      EXPECT_EQ(bytes[12 + 10] & 0x3F, 0x21) << "the first system header lists the video";
      EXPECT_EQ(bytes[2324 + 12 + 9] >> 2, 1) << "the second lists the audio";
      for (const pes_packet& p : w.packets) {
        if (p.key == 0xE0) {
          EXPECT_EQ(p.header_bytes, 2u + 10u) << "packet ending at " << p.end;
        }
      }
      ASSERT_GT(w.pack_offsets.size(), 4u);
      EXPECT_EQ(bytes[w.pack_offsets[3] + 12 + 3], 0xC0);
      // 75 packs a second: SCR advances by 360,000 ticks a pack.
      for (size_t k = 1; k < w.scr.size(); ++k) EXPECT_NEAR(double(w.scr[k] - w.scr[k - 1]), 360000.0, 300.0) << k;
    } else {
      EXPECT_EQ(w.system_headers, 1);
      EXPECT_EQ(bytes[14 + 10] & 0xC0, 0xC0) << "audio and video locks";
      for (const pes_packet& p : w.packets) EXPECT_EQ(p.flags, 0x81) << "original, never aligned";
    }
    const std::vector<size_t> video_ends = picture_ends(w.payload.at(0xE0));
    ASSERT_EQ(video_ends.size(), 50u);
    const int64_t first_dts = std::stoll(zandu_test::probe_packets(f.out, "v:0").at(0).at("dts")) * 300;
    check_std(bytes, w, {{0xE0, video_ends, first_dts, 1080000},
                         {0xC0, frame_ends(w.payload.at(0xC0).size(), 1152 * 224000 / 8 / 44100), first_dts + 1080000,
                          int64_t(27000000.0 * 1152 / 44100)}});
  }
}

}  // namespace
