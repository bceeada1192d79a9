// Rules that pin bytes of program streams: what the multiplexer inserts into video streams,
// where packs begin and how packet headers look.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "pack_writer.h"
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

namespace {

// A packet writer's view of an object: the pack buffer of a type and one input.
struct pes_bench {
  std::unique_ptr<mpeg_mux> m = std::make_unique<mpeg_mux>();
  std::vector<uint8_t> buffer = std::vector<uint8_t>(8192);
  mux_input in{};
  explicit pes_bench(int32_t type) {
    m->shared.settings.programStreamType = type;
    m->ps.pack = buffer.data();
    m->ps.pack_capacity = int32_t(buffer.size());
    in.settings.stream_id = 0xE0;
  }
  std::vector<uint8_t> written() const { return {buffer.begin(), buffer.begin() + m->ps.pack_length}; }
};

// Leftover room of a packet: up to 7 bytes are header stuffing, 8 or more a padding packet of
// their size behind the PES packet; a VCD packet asking for the program end code ends its
// padding 4 bytes early with 00 00 01 B9. Padding packets of VCD whose length is even start
// their payload with one 0xFF before the 0x0F.
TEST(MuxPinnedBytes, LeftoverRoomAndPaddingPackets) {
  struct Case {
    const char* rule;
    int32_t type, leftover;
    bool end_code;
    size_t pes;         // bytes of the PES packet
    size_t padding;     // bytes of the padding packet behind it (0 none)
    bool end_code_out;  // 00 00 01 B9 closes the packet
  };
  const uint8_t payload[100] = {};
  // The room counts the bytes behind the shortest header: 6 + 3 bytes (MPEG-2), 6 + 1 (MPEG-1).
  const Case cases[] = {
      {"MPEG-2, 7 bytes left", 2, 7, false, 9 + 7 + 100, 0, false},
      {"MPEG-2, 8 bytes left", 2, 8, false, 9 + 100, 8, false},
      {"MPEG-1, 7 bytes left", 0, 7, false, 7 + 7 + 100, 0, false},
      {"MPEG-1, 8 bytes left", 0, 8, false, 7 + 100, 8, false},
      {"VCD with the end code", 1, 20, true, 7 + 100, 16, true},
      {"VCD end code needs more than 10", 1, 10, true, 7 + 100, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    pes_bench b(c.type);
    put_pes(b.m.get(), &b.in, payload, 100, 100 + c.leftover, 0, 0, 0, false, nullptr, 0, 0, c.end_code);
    const std::vector<uint8_t> out = b.written();
    ASSERT_EQ(out.size(), c.pes + c.padding + (c.end_code_out ? 4 : 0));
    EXPECT_EQ(size_t((out[4] << 8) | out[5]) + 6, c.pes);
    if (c.padding) {
      const uint8_t* p = &out[c.pes];
      EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBE);
      EXPECT_EQ(size_t((p[4] << 8) | p[5]) + 6, c.padding);
    }
    if (c.end_code_out) {
      const uint8_t* e = &out[out.size() - 4];
      EXPECT_TRUE(e[0] == 0 && e[1] == 0 && e[2] == 1 && e[3] == 0xB9);
    }
  }
  struct PadCase {
    int32_t type, n;
    std::vector<uint8_t> body;  // the payload of the padding packet
  };
  const PadCase pads[] = {
      {1, 3, {0xFF, 0x0F, 0xFF, 0xFF}},  // VCD, even length 4
      {1, 2, {0x0F, 0xFF, 0xFF}},        // VCD, odd length 3
      {0, 3, {0x0F, 0xFF, 0xFF, 0xFF}},  // MPEG-1 system keeps the 0x0F first
      {2, 1, {0xFF, 0xFF, 0xFF, 0xFF}},  // MPEG-2: n + 3 bytes of 0xFF
  };
  for (const PadCase& c : pads) {
    SCOPED_TRACE(c.type * 10 + c.n);
    pes_bench b(c.type);
    put_padding_packet(b.m.get(), c.n);
    const std::vector<uint8_t> out = b.written();
    ASSERT_EQ(out.size(), 6 + c.body.size());
    EXPECT_TRUE(std::vector<uint8_t>(out.begin() + 6, out.end()) == c.body);
  }
}

// Two audio inputs whose units are due at the same time: the one with more bytes pending in its
// unit goes first; with as many pending, the lower index.
TEST(MuxPinnedBytes, EqualSchedulingTimes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string m1v = dir.file("v.m1v"), small = dir.file("a128.mp2"), large = dir.file("a192.mp2"), out = dir.file("o.mpg");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-frames:v", "10", "-c:v", "mpeg1video",
                                "-b:v", "500k", m1v}));
  for (const auto& [file, rate] : {std::pair{small, "128k"}, std::pair{large, "192k"}})
    ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.4", "-c:a", "mp2", "-b:a", rate, file}));
  struct Case {
    std::string first, second;
    int expected;  // the stream id of the first audio packet
  };
  const Case cases[] = {{small, large, 0xC1}, {large, small, 0xC0}, {small, small, 0xC0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " " + c.second);
    const auto [rc, done] = multiplex(0, out, {{m1v, MPGMUX_STREAM_VIDEO, 500000}, {c.first, MPGMUX_STREAM_AUDIO},
                                               {c.second, MPGMUX_STREAM_AUDIO}});
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(done, 0);
    const ps_walk w = walk(zandu_test::read_file(out));
    ASSERT_TRUE(w.ok) << w.fault;
    const auto first_audio = std::find_if(w.packets.begin(), w.packets.end(), [](const pes_packet& p) { return (p.key & 0xE0) == 0xC0; });
    ASSERT_NE(first_audio, w.packets.end());
    EXPECT_EQ(first_audio->key, c.expected);
  }
}

// vbrMultiplex at a rate with room to spare: a step with nothing eligible writes nothing, so no
// pack is padding alone after the opening one, while the clock still moves a pack time per step.
TEST(MuxPinnedBytes, VbrMultiplexWritesNothingWhenNothingIsEligible) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string m1v = dir.file("v.m1v"), out = dir.file("o.mpg");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-frames:v", "25", "-c:v", "mpeg1video",
                                "-b:v", "300k", m1v}));
  const auto [rc, done] = multiplex(0, out, {{m1v, MPGMUX_STREAM_VIDEO, 300000}}, [](mpeg_m_settings& s) {
    s.userMuxRateBPS = 3000000;
    s.vbrMultiplex = 1;
  });
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  const ps_walk w = walk(zandu_test::read_file(out));
  ASSERT_TRUE(w.ok) << w.fault;
  std::set<size_t> packs_with_pes;
  for (const pes_packet& p : w.packets)
    packs_with_pes.insert(size_t(std::upper_bound(w.pack_offsets.begin(), w.pack_offsets.end(), p.end - 1) - w.pack_offsets.begin()));
  EXPECT_EQ(packs_with_pes.size() + 1, w.pack_offsets.size()) << "only the opening pack carries no PES packet";
  const double pack_time = 27000000.0 / double(3000000 / 8 / 2048);
  bool skipped = false;
  for (size_t k = 1; k < w.scr.size(); ++k) {
    const double steps = double(w.scr[k] - w.scr[k - 1]) / pack_time;
    EXPECT_NEAR(steps, std::round(steps), 0.01) << "pack " << k;
    skipped = skipped || std::round(steps) > 1;
  }
  EXPECT_TRUE(skipped) << "some steps wrote nothing";
}

}  // namespace
