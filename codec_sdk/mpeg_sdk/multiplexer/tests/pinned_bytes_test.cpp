// Rules that pin bytes of program streams: what the multiplexer inserts into video streams,
// where packs begin and how packet headers look.
#include <algorithm>
#include <map>
#include <utility>

#include "ps_reader.h"

using namespace mux_test;

namespace {

// Where each H.264 access unit delimiter (00 00 00 01 09) begins, with its primary picture
// type byte.
std::vector<std::pair<size_t, uint8_t>> delimiters(const std::vector<uint8_t>& es) {
  std::vector<std::pair<size_t, uint8_t>> at;
  for (size_t k = 0; k + 5 < es.size(); ++k)
    if (es[k] == 0 && es[k + 1] == 0 && es[k + 2] == 0 && es[k + 3] == 1 && es[k + 4] == 9) at.push_back({k, es[k + 5]});
  return at;
}

TEST(MuxPinnedBytes, AvcDelimitersGoInFrontOfPicturesThatLackThem) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string plain = dir.file("plain.h264"), with_aud = dir.file("aud.h264"), out = dir.file("out.mpg");
  for (const auto& [file, aud] : {std::pair{plain, "aud=0"}, std::pair{with_aud, "aud=1"}})
    ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-frames:v", "12", "-c:v", "libx264",
                                  "-preset", "veryfast", "-bf", "2", "-g", "12", "-x264-params", aud, file}));
  for (const std::string& file : {plain, with_aud}) {
    SCOPED_TRACE(file);
    const auto [rc, done] = multiplex(2, out, {{file, MPGMUX_STREAM_VIDEO | MPGMUX_VIDEO_AVC_DELIMITERS, 300000}});
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(done, 0);
    const std::vector<uint8_t> original = zandu_test::read_file(file);
    const std::vector<uint8_t> carried = walk(zandu_test::read_file(out)).payload.at(0xE0);
    if (file == with_aud) {
      EXPECT_TRUE(carried == original) << "pictures with a delimiter get none";
      continue;
    }
    // Twelve pictures, each opened by a delimiter whose picture type follows the coding type:
    // 0x10 I, 0x30 P, 0x50 B; without them the stream is the original.
    const auto found = delimiters(carried);
    ASSERT_EQ(found.size(), 12u);
    std::vector<uint8_t> stripped;
    size_t from = 0;
    for (const auto& [at, type] : found) {
      EXPECT_TRUE(type == 0x10 || type == 0x30 || type == 0x50) << int(type);
      stripped.insert(stripped.end(), carried.begin() + from, carried.begin() + at);
      from = at + 6;
    }
    stripped.insert(stripped.end(), carried.begin() + from, carried.end());
    EXPECT_TRUE(stripped == original);
    EXPECT_EQ(found[0].second, 0x10) << "the first picture is an I picture";
    EXPECT_EQ(found[0].first, 0u);
  }
}

TEST(MuxPinnedBytes, PackAndPacketRules) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string m2v = dir.file("v.m2v"), out = dir.file("out.mpg");
  // A sequence header only in front of the first picture: the stored one is inserted at the
  // other I pictures when they are aligned.
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-frames:v", "36", "-c:v", "mpeg2video",
                                "-b:v", "2000k", "-g", "12", "-bf", "2", m2v}));
  {
    // Each later sequence header with its extensions runs up to its GOP header.
    std::vector<uint8_t> es = zandu_test::read_file(m2v), kept;
    bool first = true;
    for (size_t k = 0; k < es.size();) {
      if (k + 3 < es.size() && es[k] == 0 && es[k + 1] == 0 && es[k + 2] == 1 && es[k + 3] == 0xB3 && !std::exchange(first, false)) {
        while (k + 3 < es.size() && !(es[k] == 0 && es[k + 1] == 0 && es[k + 2] == 1 && es[k + 3] == 0xB8)) ++k;
        continue;
      }
      kept.push_back(es[k++]);
    }
    zandu_test::write_file(m2v, kept);
  }
  struct Case {
    const char* rule;
    void (*edit)(mpeg_m_settings&);
  };
  const Case cases[] = {
      {"alignSequenceHeaders", [](mpeg_m_settings& s) { s.alignSequenceHeaders = 1; }},
      {"packetsPerPack 3", [](mpeg_m_settings& s) { s.packetsPerPack = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const auto [rc, done] = multiplex(2, out, {{m2v, MPGMUX_STREAM_VIDEO, 2000000}}, c.edit);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(done, 0);
    const std::vector<uint8_t> bytes = zandu_test::read_file(out);
    const ps_walk w = walk(bytes);
    ASSERT_TRUE(w.ok) << w.fault;
    if (std::string(c.rule) == "alignSequenceHeaders") {
      // Every I picture opens a packet, behind a sequence header; apart from the inserted
      // headers the stream is the original.
      const std::vector<uint8_t>& es = w.payload.at(0xE0);
      const std::vector<uint8_t> original = zandu_test::read_file(m2v);
      int i_pictures = 0;
      size_t at = 0;
      for (const pes_packet& p : w.packets) {
        if (p.first_picture == 1) {
          ++i_pictures;
          EXPECT_TRUE(es[at] == 0 && es[at + 1] == 0 && es[at + 2] == 1 && es[at + 3] == 0xB3) << "packet at " << at;
          EXPECT_TRUE(p.pts && p.dts);
        }
        at += p.payload;
      }
      int original_i = 0;
      for (size_t k = 0; k + 5 < original.size(); ++k)
        original_i += original[k] == 0 && original[k + 1] == 0 && original[k + 2] == 1 && original[k + 3] == 0 &&
                      ((original[k + 5] >> 3) & 7) == 1;
      EXPECT_EQ(i_pictures, original_i);
      int headers = 0;
      for (size_t k = 0; k + 3 < es.size(); ++k) headers += es[k] == 0 && es[k + 1] == 0 && es[k + 2] == 1 && es[k + 3] == 0xB3;
      EXPECT_EQ(headers, original_i);
      EXPECT_GT(es.size(), original.size());
    } else {
      // Three packets a pack: a pack header in front of every third packet only; the SCR moves
      // a third of a pack time per packet, so the STD model holds at the planned rate.
      std::map<size_t, int> packets_in_pack;
      for (const pes_packet& p : w.packets)
        ++packets_in_pack[size_t(std::upper_bound(w.pack_offsets.begin(), w.pack_offsets.end(), p.end - 1) - w.pack_offsets.begin())];
      for (const auto& [pack, n] : packets_in_pack) EXPECT_LE(n, 3) << "pack " << pack;
      EXPECT_LT(w.packs, int(w.packets.size()) / 2);
      // The map pack fills its sector; a pack of packets holds its pack header once and each
      // packet's share of it, so it ends 14 bytes short of the sector.
      EXPECT_EQ(w.pack_sizes[0], 2048u);
      for (size_t j = 1; j < w.pack_sizes.size(); ++j) EXPECT_LE(w.pack_sizes[j], 2048u) << "pack " << j;
      check_std(bytes, w, {{0xE0, picture_ends(w.payload.at(0xE0)),
                            std::stoll(zandu_test::probe_packets(out, "v:0").at(0).at("dts")) * 300, 1080000}});
    }
  }
}

}  // namespace
