// SVCD scan offsets: every I picture's four addresses name the sectors of the previous, next and
// 5-second I pictures, read back independently from the stream; vcdimager finds the scan data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ps_reader.h"
#include "scan_test_support.h"
#include "svcd_scan.h"

using namespace mux_test;

namespace {

std::vector<uint8_t> address(uint32_t n) {
  uint8_t a[3];
  svcd_sector_address(n, a);
  return {a[0], a[1], a[2]};
}

TEST(MuxSvcdScan, SectorAddresses) {
  EXPECT_EQ(address(0), (std::vector<uint8_t>{0x00, 0x80, 0x80}));
  EXPECT_EQ(address(74), (std::vector<uint8_t>{0x00, 0x80, 0xF4}));
  EXPECT_EQ(address(75), (std::vector<uint8_t>{0x00, 0x81, 0x80}));
  EXPECT_EQ(address(4574), (std::vector<uint8_t>{0x01, 0x80, 0xF4}));  // 1 min, 0 s, 74 sectors
  EXPECT_EQ(address(45000 + 4500 * 3 + 750 + 76), (std::vector<uint8_t>{0x13, 0x91, 0x81}));
}

struct scan_entry {
  size_t sector;
  int64_t pts;  // 90 kHz
  std::vector<uint8_t> fields;
};

// Every scan information block in the stream with its sector and the PTS of the packet it is in.
std::vector<scan_entry> read_scan(const std::vector<uint8_t>& b, size_t sector_size) {
  const ps_walk w = walk(b);
  EXPECT_TRUE(w.ok) << w.fault;
  std::vector<scan_entry> out;
  for (size_t k = 0; k + 18 <= b.size(); ++k) {
    if (!(b[k] == 0 && b[k + 1] == 0 && b[k + 2] == 1 && b[k + 3] == 0xB2 && b[k + 4] == 0x10 && b[k + 5] == 0x0E))
      continue;
    scan_entry e{k / sector_size, -1, {b.begin() + k + 6, b.begin() + k + 18}};
    for (const pes_packet& p : w.packets)
      if (p.end > k) {
        e.pts = p.pts ? p.pts_90k : -1;
        break;
      }
    out.push_back(e);
  }
  return out;
}

void expect_addresses(const std::vector<scan_entry>& e) {
  const std::vector<uint8_t> none = {0xFF, 0xFF, 0xFF};
  const size_t n = e.size();
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE("I picture " + std::to_string(i) + " of " + std::to_string(n));
    ASSERT_GE(e[i].pts, 0);
    auto field = [&](int k) { return std::vector<uint8_t>(e[i].fields.begin() + 3 * k, e[i].fields.begin() + 3 * k + 3); };
    EXPECT_EQ(field(0), i == 0 ? none : address(uint32_t(e[i - 1].sector)));
    EXPECT_EQ(field(1), i + 1 == n ? none : address(uint32_t(e[i + 1].sector)));
    size_t back = 0;
    for (size_t j = i; j-- > 0;)
      if (e[j].pts < e[i].pts - 450000) {
        back = j;
        break;
      }
    EXPECT_EQ(field(2), address(uint32_t(e[back].sector)));
    size_t fwd = n - 1;
    for (size_t j = i + 1; j < n; ++j)
      if (e[j].pts > e[i].pts + 450000) {
        fwd = j;
        break;
      }
    EXPECT_EQ(field(3), i + 1 == n ? none : address(uint32_t(e[fwd].sector)));
  }
}

// ffmpeg's stream (no scan information: inserted) and our encoder's SVCD preset (its own scan
// information: filled in place), with MPEG audio; vcdimager takes both without the warning.
TEST(MuxSvcdScan, AddressesOfInsertedAndExistingScanInformation) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("vcdimager");
  zandu_test::TempDir dir;
  const std::string theirs = dir.file("theirs.m2v"), mp2 = dir.file("a.mp2");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=480x576:rate=25", "-frames:v", "200", "-c:v", "mpeg2video",
                                "-b:v", "1500k", "-maxrate", "2300k", "-bufsize", "1835008", "-bf", "2", "-g", "12", theirs}));
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=8", "-ac", "2", "-c:a", "mp2", "-b:a",
                                "224k", mp2}));
  const std::string ours = encode_mpeg_video(dir, "ours.m2v", MPEG_TYPE_SVCD, [](mpeg_v_settings& s) {
    s.horizontal_size = 480;
    s.vertical_size = 576;
  }, 60);
  // Ours carries scan information in every I picture already: the output holds as many blocks
  // (filled in place, none added).
  auto blocks = [](const std::vector<uint8_t>& b) {
    size_t n = 0;
    for (size_t k = 0; k + 6 <= b.size(); ++k)
      n += b[k] == 0 && b[k + 1] == 0 && b[k + 2] == 1 && b[k + 3] == 0xB2 && b[k + 4] == 0x10 && b[k + 5] == 0x0E;
    return n;
  };
  std::vector<std::pair<std::string, size_t>> videos = {{theirs, 17}};
  if (!ours.empty()) {
    const size_t own = blocks(zandu_test::read_file(ours));
    EXPECT_GE(own, 5u);
    videos.push_back({ours, own});
  }
  for (const auto& [video, pictures] : videos) {
    SCOPED_TRACE(video);
    const std::string out = dir.file("out.mpg");
    const auto [rc, done] = multiplex(0x1001, out, {{video, MPGMUX_STREAM_VIDEO}, {mp2, MPGMUX_STREAM_AUDIO}},
                                      [](mpeg_m_settings& s) { s.muxSVCDScanOffsets = 1; });
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(done, 0);
    const auto bytes = zandu_test::read_file(out);
    const auto entries = read_scan(bytes, 2324);
    ASSERT_EQ(entries.size(), pictures);
    expect_addresses(entries);
    const auto r = zandu_test::run({"vcdimager", "-t", "svcd", "-c", dir.file("disc.cue"), "-b", dir.file("disc.bin"), out});
    EXPECT_TRUE(r.ok()) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("no scan information"), std::string::npos) << r.out << r.err;
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
  }

  // In file parts every part's addresses count from its own first sector, and its last I
  // picture names no next one.
  const std::string out = dir.file("parts.mpg");
  const auto [rc, done] = multiplex(0x1001, out, {{theirs, MPGMUX_STREAM_VIDEO}, {mp2, MPGMUX_STREAM_AUDIO}},
                                    [](mpeg_m_settings& s) { s.muxSVCDScanOffsets = 1; s.maxFileSize = 1; });
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  const auto second = zandu_test::read_file(dir.file("parts001.mpg"));
  ASSERT_FALSE(second.empty());
  const auto one = read_scan(zandu_test::read_file(out), 2324), two = read_scan(second, 2324);
  EXPECT_EQ(one.size() + two.size(), 17u);
  expect_addresses(one);
  expect_addresses(two);
}

// 20 s of all-I 60 Hz video: 1200 entries, every one within its 5-second windows.
TEST(MuxSvcdScan, TwentySecondsOfAllIntraSixtyHertz) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string video = dir.file("alli.m2v"), out = dir.file("out.mpg");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "color=c=gray:size=480x480:rate=60", "-frames:v", "1200", "-c:v",
                                "mpeg2video", "-g", "1", "-q:v", "31", "-maxrate", "2000k", "-bufsize", "1835008", video}));
  const auto [rc, done] = multiplex(0x1001, out, {{video, MPGMUX_STREAM_VIDEO}}, [](mpeg_m_settings& s) { s.muxSVCDScanOffsets = 1; });
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  const auto entries = read_scan(zandu_test::read_file(out), 2324);
  ASSERT_EQ(entries.size(), 1200u);
  expect_addresses(entries);
}

}  // namespace
