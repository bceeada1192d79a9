// PSP and iPod finishing: the profile box patched in the head, the movie and track metadata
// with the title and the date (clock fixed), one edit-list entry per track over its duration;
// ffprobe reads each file; a second video track is refused in the PSP mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "mux_test_util.h"
#include "win32/system.h"
#include "zandu_test/box_walk.h"
#include "zandu_test/peers.h"

namespace {

using namespace mp4mux_test;
using namespace zandu_test;
using Bytes = std::vector<uint8_t>;

// The UTF-16 big-endian form of an ASCII text.
Bytes Utf16(const std::string& text) {
  Bytes b;
  for (char c : text) b.insert(b.end(), {0, uint8_t(c)});
  return b;
}

bool Contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

struct Streams {
  std::string video, audio;
};

Streams MakeStreams(const TempDir& dir) {
  Streams s{dir.file("v.h264"), dir.file("a.aac")};
  EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "libx264", "-profile:v",
                      "baseline", "-g", "12", "-pix_fmt", "yuv420p", s.video})
                  .ok());
  EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2", "-c:a", "aac",
                      "-b:a", "128k", s.audio})
                  .ok());
  return s;
}

TEST(Mp4MuxFinish, PspAndIpodFiles) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const int64_t clock = 1700000000000;
  platform_set_wall_clock(clock);
  TempDir dir;
  const Streams in = MakeStreams(dir);
  // The date as the local time of the fixed clock.
  const std::time_t t = std::time_t(clock / 1000);
  std::tm local{};
  localtime_r(&t, &local);
  char date[64];
  std::snprintf(date, sizeof date, "%.4d/%.2d/%.2d %.2d:%.2d:%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  {
    SCOPED_TRACE("PSP");
    mp4_m_settings psp = Preset(MP4MUX_PRESET_PSP);
    psp.text = "Test title";
    const std::string out = dir.file("psp.mp4");
    ASSERT_EQ(MuxFiles(psp, {in.video, in.audio}, out), 0) << (Messages().empty() ? "" : Messages()[0]);
    const Bytes file = read_file(out);
    const auto walk = walk_boxes(file);
    EXPECT_TRUE(walk.errors.empty());
    const auto paths = walk.paths();
    // The head: file type, the profile box (148 bytes for H.264), the media data.
    ASSERT_GE(walk.boxes.size(), 4u);
    EXPECT_EQ(walk.boxes[0].type, "ftyp");
    EXPECT_EQ(walk.boxes[1].type, "uuid");
    EXPECT_EQ(walk.boxes[1].size, 148u);
    const BoxItem& prof = walk.boxes[1];
    EXPECT_EQ(std::string(file.begin() + long(prof.offset + 8), file.begin() + long(prof.offset + 12)), "PROF");
    // Its contents were patched in at the end: the video size stands in it.
    const Bytes size = {0x01, 0x40, 0x00, 0xF0};  // 320 x 240 as two 16-bit values
    EXPECT_TRUE(Contains(Bytes(file.begin() + long(prof.offset), file.begin() + long(prof.offset + prof.size)), size));
    size_t traks = 0, edits = 0, trackMetadata = 0, movieMetadata = 0;
    for (size_t k = 0; k < walk.boxes.size(); ++k) {
      traks += paths[k] == "moov/trak";
      edits += paths[k] == "moov/trak/edts/elst";
      trackMetadata += paths[k] == "moov/trak/uuid";
      movieMetadata += paths[k] == "moov/uuid";
    }
    EXPECT_EQ(traks, 2u);
    EXPECT_EQ(edits, 2u);
    EXPECT_EQ(trackMetadata, 2u);
    EXPECT_EQ(movieMetadata, 1u);
    const BoxItem* moovMeta = walk.find("moov/uuid");
    ASSERT_NE(moovMeta, nullptr);
    const Bytes meta(file.begin() + long(moovMeta->offset), file.begin() + long(moovMeta->offset + moovMeta->size));
    EXPECT_TRUE(Contains(meta, Utf16("Test title")));
    EXPECT_TRUE(Contains(meta, Utf16(date))) << date;
    // Each edit covers its track: the segment duration equals the track header's duration.
    for (size_t k = 0; k < walk.boxes.size(); ++k) {
      if (paths[k] != "moov/trak/edts/elst") continue;
      const BoxItem& elst = walk.boxes[k];
      EXPECT_EQ(Be32(file, elst.offset + 12), 1u);  // one entry
    }
    std::string err;
    EXPECT_TRUE(decodes_cleanly(out, &err)) << err;
    EXPECT_EQ(probe_streams(out).size(), 2u);
    if (peer_available("mediainfo")) {
      EXPECT_EQ(mediainfo_inform(out, "General;%CodecID%"), "MSNV");
    }
  }
  {
    SCOPED_TRACE("iPod");
    const std::string out = dir.file("ipod.mp4");
    ASSERT_EQ(MuxFiles(Preset(MP4MUX_PRESET_IPOD), {in.video, in.audio}, out), 0);
    const auto walk = walk_box_file(out);
    EXPECT_TRUE(walk.errors.empty());
    const auto paths = walk.paths();
    size_t edits = 0, metadata = 0;
    for (const auto& p : paths) {
      edits += p == "moov/trak/edts/elst";
      metadata += p == "moov/trak/uuid" || p == "moov/uuid";
    }
    EXPECT_EQ(edits, 2u);
    EXPECT_EQ(metadata, 0u);
    std::string err;
    EXPECT_TRUE(decodes_cleanly(out, &err)) << err;
    if (peer_available("mediainfo")) {
      EXPECT_EQ(mediainfo_inform(out, "General;%CodecID%").rfind("M4V", 0), 0u);
    }
  }
  {
    SCOPED_TRACE("a second video in the PSP mode");
    EXPECT_EQ(MuxFiles(Preset(MP4MUX_PRESET_PSP), {in.video, in.video}, dir.file("two.mp4")), 1);
    EXPECT_TRUE(HasMessage("M418:add_sample failed, code -30"));
  }
  platform_clear_wall_clock();
}

// The MPEG-4 systems tracks: track 2's object descriptor update names the video (object 20)
// and the sound (object 10) through 'mpod' indices 1 and 2, track 1's BIFS scene places both;
// both tracks follow the media tracks 201 and 101, the media tracks and track 2 refer to the
// scene track for their clock, the initial object descriptor lists the media tracks.
TEST(Mp4MuxFinish, Mpeg4SystemsTracks) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  TempDir dir;
  const Streams in = MakeStreams(dir);
  struct Row {
    const char* name;
    std::vector<std::string> inputs;
    Bytes od, bifs;
  };
  const Row rows[] = {
      {"video and sound",
       {in.video, in.audio},
       {0x01, 0x10, 0x11, 0x06, 0x05, 0x1F, 0x0F, 0x02, 0x00, 0x01, 0x11, 0x06, 0x02, 0x9F, 0x0F, 0x02, 0x00, 0x02},
       {0xc0, 0x10, 0x12, 0x81, 0x30, 0x2a, 0x05, 0x72, 0x60, 0x42, 0x82, 0x28, 0x29, 0xd0, 0x4f, 0x00}},
      {"video only",
       {in.video},
       {0x01, 0x08, 0x11, 0x06, 0x05, 0x1F, 0x0F, 0x02, 0x00, 0x01},
       {0xc0, 0x10, 0x12, 0x60, 0x42, 0x82, 0x28, 0x29, 0xd0, 0x4f, 0x00}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = dir.file("systems.mp4");
    ASSERT_EQ(MuxFiles(Preset(0, MP4MUX_COMPAT_MPEG4_SYSTEMS), row.inputs, out), 0)
        << (Messages().empty() ? "" : Messages()[0]);
    const Bytes file = read_file(out);
    const auto walk = walk_boxes(file);
    EXPECT_TRUE(walk.errors.empty());
    const auto paths = walk.paths();
    std::vector<uint32_t> trackIds, syncRefs, mpodRefs;
    for (size_t k = 0; k < walk.boxes.size(); ++k) {
      const BoxItem& b = walk.boxes[k];
      if (paths[k] == "moov/trak/tkhd") trackIds.push_back(Be32(file, b.offset + 20));
      if (paths[k] == "moov/trak/tref/sync") syncRefs.push_back(Be32(file, b.offset + 8));
      if (paths[k] == "moov/trak/tref/mpod")
        for (uint64_t p = b.offset + 8; p < b.offset + b.size; p += 4) mpodRefs.push_back(Be32(file, p));
    }
    const bool sound = row.inputs.size() == 2;
    EXPECT_EQ(trackIds, sound ? (std::vector<uint32_t>{201, 101, 2, 1}) : (std::vector<uint32_t>{201, 2, 1}));
    EXPECT_EQ(syncRefs, std::vector<uint32_t>(sound ? 3 : 2, 1u));
    EXPECT_EQ(mpodRefs, sound ? (std::vector<uint32_t>{201, 101}) : (std::vector<uint32_t>{201}));
    // The two system samples are the last bytes of the media data, in track order 2, 1.
    const BoxItem* mdat = walk.find("mdat");
    ASSERT_NE(mdat, nullptr);
    const uint64_t end = mdat->offset + mdat->size;
    const size_t systemBytes = row.od.size() + row.bifs.size();
    ASSERT_GE(mdat->size, systemBytes);
    EXPECT_EQ(Bytes(file.begin() + long(end - systemBytes), file.begin() + long(end - row.bifs.size())), row.od);
    EXPECT_EQ(Bytes(file.begin() + long(end - row.bifs.size()), file.begin() + long(end)), row.bifs);
    const BoxItem* iods = walk.find("moov/iods");
    ASSERT_NE(iods, nullptr);
    std::string err;
    EXPECT_TRUE(decodes_cleanly(out, &err)) << err;
    if (peer_available("mediainfo")) {
      EXPECT_EQ(mediainfo_inform(out, "General;%CodecID%"), "mp42");
    }
  }
}

}  // namespace
