// Packet parsing rules on hand-built streams: continuity counters, DVD private headers,
// private stream 2 in system streams, sub-stream removal, 33-bit time stamps, PES without
// length, and the last PES of a file inside the header look-ahead.
#include "demux_harness.h"
#include "stream_builder.h"

using namespace dmx_test;

namespace {

struct FromBytes {
  zandu_test::TempDir dir;
  Demuxer dm;
  FromBytes(const Bytes& b, const char* name) {
    std::string path = dir.file(name);
    zandu_test::write_file(path, b);
    EXPECT_EQ(mpegDemuxOpen(dm.d, 0, path.c_str()), 0) << dm.last_error();
  }
};

TEST(Delivery, ContinuityCountersDropDuplicatesAndBrokenPes) {
  TsWriter w;
  w.psi(0, pat({{1, 0x1000}}));
  w.psi(0x1000, pmt(1, 0x100, {{2, 0x100, {}}}));
  // PES 1 over two packets, its second packet repeated; PES 2 loses its second packet;
  // PES 3 whole.
  TsWriter v;
  v.packets(0x100, pes(0xE0, Bytes(300, 1), 100), true);
  Bytes p1 = v.out;
  append(w.out, Bytes(p1.begin(), p1.begin() + 188));
  append(w.out, Bytes(p1.begin() + 188, p1.end()));
  append(w.out, Bytes(p1.begin() + 188, p1.end()));
  TsWriter v2;
  v2.cc[0x100] = v.cc[0x100];
  v2.packets(0x100, pes(0xE0, Bytes(300, 2), 200), true);
  append(w.out, Bytes(v2.out.begin(), v2.out.begin() + 188));
  v2.packets(0x100, pes(0xE0, Bytes(100, 3), 300), true);
  append(w.out, Bytes(v2.out.begin() + 2 * 188, v2.out.end()));
  FromBytes f(w.out, "cc.ts");
  auto got = push_all(f.dm.d, {{0, 0}});
  const Received& r = got.begin()->second;
  Bytes want(300, 1);
  Bytes second_start(184 - 14, 2);  // the part of PES 2 before the lost packet
  append(want, second_start);
  append(want, Bytes(100, 3));
  EXPECT_EQ(r.data, want);
  EXPECT_EQ(r.pts(), (std::vector<int64_t>{30000, 60000, 90000}));
}

TEST(Delivery, DvdPrivateHeaders) {
  Bytes b;
  append(b, pack_header());
  Bytes ac3 = {0x80, 2, 0, 1, 0x0B, 0x77, 0x11};
  append(b, pes(0xBD, ac3, 900));
  append(b, pack_header());
  Bytes lpcm = {0xA0, 1, 0, 4, 0x00, 0x01, 0x80, 0x55, 0x66};
  append(b, pes(0xBD, lpcm, 900));
  append(b, pack_header());
  Bytes sub = {0x21, 0x00, 0x10, 0xAA};
  append(b, pes(0xBD, sub, 900));
  FromBytes f(b, "d.vob");
  auto s = f.dm.streams(0);
  ASSERT_EQ(s.size(), 3u);
  auto got = push_all(f.dm.d, {{0, 0}, {0, 1}, {0, 2}});
  const Received& a = got[std::make_pair(0, 0)];
  ASSERT_EQ(a.records.size(), 1u);
  EXPECT_EQ(a.records[0].header_length, 4);
  EXPECT_EQ(a.records[0].flags, 1u);
  EXPECT_EQ(Bytes(a.records[0].header, a.records[0].header + 4), (Bytes{0x80, 2, 0, 1}));
  EXPECT_EQ(a.data, (Bytes{0x0B, 0x77, 0x11}));
  EXPECT_EQ(a.records[0].packet_start, 0);
  const Received& l = got[std::make_pair(0, 1)];
  ASSERT_EQ(l.records.size(), 1u);
  EXPECT_EQ(l.records[0].header_length, 7);
  EXPECT_EQ(l.records[0].flags, 3u);
  EXPECT_EQ(l.data, (Bytes{0x55, 0x66}));
  const Received& p = got[std::make_pair(0, 2)];
  ASSERT_EQ(p.records.size(), 1u);
  EXPECT_EQ(p.records[0].header_length, 1);
  EXPECT_EQ(p.data, (Bytes{0x00, 0x10, 0xAA}));

  // Removing one sub-stream of 0xBD silences the other until a sub-stream is added again.
  mpgdmux_parser_settings ps{};
  int parser = mpegDemuxNewParser(f.dm.d, &ps);
  PushOutput o0, o1;
  mpgdmux_stream_settings s0{0, 0, &o0.bs}, s1{0, 1, &o1.bs};
  ASSERT_EQ(mpegDemuxAddStream(f.dm.d, parser, &s0), 0);
  ASSERT_EQ(mpegDemuxAddStream(f.dm.d, parser, &s1), 0);
  ASSERT_EQ(mpegDemuxRemoveStream(f.dm.d, parser, &s0), 0);
  while (mpegDemuxPush(f.dm.d, parser) > 0) {}
  EXPECT_TRUE(o1.got.data.empty());
}

TEST(Delivery, SystemStreamPrivateStream2AndLongTimeStamps) {
  // MPEG-1 packs; private stream 2 goes whole to the stream bound to 0xBF.
  Bytes b = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1};
  Bytes video = {0, 0, 1, 0xE0};
  Bytes vp = {0x21, 0x00, 0x01, 0x00, 0x01};  // PTS 0
  vp[0] = 0x21 | ((0x100000000LL >> 29) & 0x0E);  // bit 32 set
  Bytes payload(50, 9);
  put16(video, uint32_t(vp.size() + payload.size()));
  append(video, vp);
  append(video, payload);
  append(b, video);
  Bytes ps2 = {0, 0, 1, 0xBF, 0, 3, 7, 8, 9};
  append(b, ps2);
  FromBytes f(b, "s.mpg");
  EXPECT_EQ(f.dm.file_info().system_stream_type, 1u);
  auto s = f.dm.streams(0);
  ASSERT_EQ(s.size(), 1u);  // private stream 2 is not listed by discovery
  auto got = push_all(f.dm.d, {{0, 0}});
  const Received& r = got.begin()->second;
  EXPECT_EQ(r.data, payload);
  ASSERT_EQ(r.pts().size(), 1u);
  EXPECT_EQ(r.pts()[0], int64_t(0x100000000LL) * 300);
}

TEST(Delivery, RawVideoPesWithoutLengthAndLastPesInLookAhead) {
  Bytes b;
  append(b, pes(0xE0, Bytes(500, 1), 0, true));
  append(b, pes(0xE0, Bytes(700, 2), 3600, true));
  append(b, pes(0xE0, Bytes(10, 3), 7200, true));
  FromBytes f(b, "z.pes");
  auto got = push_all(f.dm.d, {{0, 0}});
  const Received& r = got.begin()->second;
  Bytes want(500, 1);
  append(want, Bytes(700, 2));
  append(want, Bytes(10, 3));
  EXPECT_EQ(r.data, want);
  EXPECT_EQ(r.pts(), (std::vector<int64_t>{0, 3600 * 300, 7200 * 300}));
  Received pulled;
  ASSERT_TRUE(pull_one(f.dm.d, 0, 0, &pulled));
  EXPECT_EQ(pulled.data, want);

  // A program stream whose last PES (20 bytes) lies inside the 260-byte look-ahead.
  Bytes ps = pack_header();
  append(ps, pes(0xE0, Bytes(1000, 4), 0));
  append(ps, pack_header());
  append(ps, pes(0xE0, Bytes(20, 5), 3600));
  FromBytes g(ps, "tail.mpg");
  auto tail = push_all(g.dm.d, {{0, 0}});
  Bytes want2(1000, 4);
  append(want2, Bytes(20, 5));
  EXPECT_EQ(tail.begin()->second.data, want2);
}

}  // namespace

// Two parsers pulling one stream each into an output of its own: both get the whole payload,
// also when their reads interleave (the stream record keeps only the last output bound).
TEST(Delivery, TwoParsersPullOneStream) {
  Bytes b;
  for (int i = 0; i < 6; ++i) {
    append(b, pack_header());
    append(b, pes(0xE0, Bytes(200, uint8_t(i + 1)), 900 * (i + 1)));
  }
  FromBytes f(b, "two.mpg");
  mpgdmux_parser_settings ps{};
  const int first = mpegDemuxNewParser(f.dm.d, &ps), second = mpegDemuxNewParser(f.dm.d, &ps);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  PullOutput a, c;
  mpgdmux_stream_settings sa{0, 0, &a.bs}, sc{0, 0, &c.bs};
  ASSERT_EQ(mpegDemuxAddStream(f.dm.d, first, &sa), 0);
  ASSERT_EQ(mpegDemuxAddStream(f.dm.d, second, &sc), 0);
  Received got_a, got_c;
  for (int round = 0; round < 64; ++round) {
    for (auto [out, got] : {std::pair{&a, &got_a}, std::pair{&c, &got_c}}) {
      demux_packet_info r{};
      ASSERT_EQ(out->bs.auxinfo(&out->bs, 0, MPGDMUX_AUX_PACKET, &r, sizeof r), 0);
      if (!r.end_of_data && r.length) got->data.insert(got->data.end(), r.data, r.data + r.length);
    }
  }
  Bytes want;
  for (int i = 0; i < 6; ++i) append(want, Bytes(200, uint8_t(i + 1)));
  EXPECT_EQ(got_a.data, want);
  EXPECT_EQ(got_c.data, want);
  mpegDemuxFreeParser(f.dm.d, first);
  mpegDemuxFreeParser(f.dm.d, second);
}
