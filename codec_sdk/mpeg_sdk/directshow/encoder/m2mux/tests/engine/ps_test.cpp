// Program stream packs byte for byte: the DVD pack sizes, stuffing against padding, free-size
// packets, P-STD fields, the mux rate, every LPCM row, and the reported faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PSPacketiser.h"

namespace m2mux {
namespace {

struct Recorder : IEngineOutput, IEngineReport {
  std::vector<std::vector<uint8_t>> writes;
  std::vector<std::string> faults;
  void Write(const uint8_t* d, uint32_t n) override { writes.emplace_back(d, d + n); }
  void ReportFatal(const char* text) override { faults.emplace_back(text); }
};

PacketEntry Unit(uint8_t* data, int32_t size, int64_t pts, int64_t dts) {
  PacketEntry e{};
  e.data = data;
  e.size = size;
  e.hasPTS = e.hasTime = 1;
  e.pts = pts;
  e.dts = dts;
  return e;
}

uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at] << 8 | b[at + 1]); }

// Offset of the PES packet that follows the pack header (and the system header).
size_t PesAt(const std::vector<uint8_t>& pack) {
  size_t at = 14;
  if (pack[at + 3] == 0xBB) at += 6 + U16(pack, at + 4);
  return at;
}

struct Fixture {
  Recorder rec;
  CPSPacketiser ps{rec, rec};
  PSClock clk{0, 1};
  std::vector<uint8_t> memory = std::vector<uint8_t>(200000);
  PSStream video;
  Fixture(int32_t compat, int32_t pesSize) {
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i * 7);
    ps.Start(compat, CPSPacketiser::MuxRate(compat, 10080000),
             {{0xE0, false, 8000000, 237568}, {0xC0, false, 192000, 3584}});
    video.streamId = 0xE0;
    video.pesSize = pesSize;
    video.padding = pesSize != 0;
    video.pstdPending = true;
    video.ebSize = 237568;
    video.memory = memory.data();
    video.memorySize = memory.size();
  }
};

TEST(M2muxPSPacks, DVDVideoEntryFillsPacksOf2048) {
  Fixture f(kCompatDVD, 2028);
  ASSERT_EQ(f.ps.SystemHeader().size(), 18u);
  f.ps.WritePSPacket(f.video, Unit(f.memory.data(), 3000, 10000000, 9600000), f.clk);
  ASSERT_EQ(f.rec.writes.size(), 2u);
  const auto& first = f.rec.writes[0];
  EXPECT_EQ(first.size(), 2048u);
  EXPECT_EQ(first[14 + 3], 0xBB);
  const size_t pes = PesAt(first);
  EXPECT_EQ(U16(first, pes + 4), 2010u);
  EXPECT_EQ(first[pes + 6], 0x84);
  EXPECT_EQ(first[pes + 7], 0xC1);  // PTS, DTS and the extension
  EXPECT_EQ(first[pes + 8], 13);
  EXPECT_EQ(first[pes + 19], 0x1E);
  EXPECT_EQ(U16(first, pes + 20), 0x4000u | 1856u);  // scale 0, 237,568 / 128
  EXPECT_EQ(first.size() - (pes + 22), 1994u);
  EXPECT_TRUE(std::equal(first.begin() + long(pes + 22), first.end(), f.memory.begin()));
  // The rest, 1,006 bytes, then a padding packet to the fixed size.
  const auto& second = f.rec.writes[1];
  EXPECT_EQ(second.size(), 2048u);
  EXPECT_EQ(second[17], 0xE0);
  EXPECT_EQ(second[20], 0x80);
  EXPECT_EQ(second[22], 0);
  EXPECT_EQ(U16(second, 18), 1009u);
  EXPECT_EQ(second[20 + 1009 + 3], 0xBE);
  EXPECT_EQ(f.clk.clock, 2010.0 + 1009.0 + 1.0);  // the padding packet of a DVD costs one T
  // A full following pack carries 2,025 bytes (the first, with its PTS, 2,020).
  f.rec.writes.clear();
  f.ps.WritePSPacket(f.video, Unit(f.memory.data(), 2020 + 2025, 0, 0), f.clk);
  ASSERT_EQ(f.rec.writes.size(), 2u);
  EXPECT_EQ(f.rec.writes[1].size(), 14u + 6 + 2028);
  EXPECT_EQ(U16(f.rec.writes[1], 18), 2028u);
}

TEST(M2muxPSPacks, ShortLastPacketsStuffOrPad) {
  struct Row {
    int32_t shortBy;
    size_t packSize;
    int stuffing;
  };
  for (const Row& r : {Row{3, 2048, 3}, Row{5, 2048, 5}, Row{10, 2048, 0}}) {
    Fixture f(kCompatDVD, 2028);
    f.video.pstdPending = false;
    f.ps.WritePSPacket(f.video, Unit(f.memory.data(), 100, 0, 0), f.clk);  // the system header goes first
    f.rec.writes.clear();
    // PTS only: g = 5, room 2028 - 5 - 3 = 2020.
    f.ps.WritePSPacket(f.video, Unit(f.memory.data(), 2020 - r.shortBy, 90000, 90000), f.clk);
    ASSERT_EQ(f.rec.writes.size(), 1u);
    const auto& p = f.rec.writes[0];
    EXPECT_EQ(p.size(), r.packSize) << r.shortBy;
    EXPECT_EQ(p[22], 5 + r.stuffing) << r.shortBy;
    if (r.stuffing == 0) {
      EXPECT_EQ(p[p.size() - 10 + 3], 0xBE);
    }
  }
  // Without padding for the stream, the pack is only shorter.
  Fixture f(kCompatNone, 2028);
  f.video.padding = false;
  f.video.pstdPending = false;
  f.ps.WritePSPacket(f.video, Unit(f.memory.data(), 100, 0, 0), f.clk);
  f.rec.writes.clear();
  f.ps.WritePSPacket(f.video, Unit(f.memory.data(), 2010, 90000, 90000), f.clk);
  EXPECT_EQ(f.rec.writes[0].size(), 14u + 6 + 2018);
}

TEST(M2muxPSPacks, FreeSizeMuxRateAndPSTD) {
  Fixture f(kCompatNone, 0);
  f.ps.WritePSPacket(f.video, Unit(f.memory.data(), 100000, 10000000, 9600000), f.clk);
  ASSERT_EQ(f.rec.writes.size(), 2u);
  EXPECT_EQ(U16(f.rec.writes[0], PesAt(f.rec.writes[0]) + 4), 65514u);
  // mux rate 25,200 in bytes 10..12
  EXPECT_EQ((std::vector<uint8_t>(f.rec.writes[0].begin() + 10, f.rec.writes[0].begin() + 13)),
            (std::vector<uint8_t>{0x01, 0x89, 0xC3}));
  EXPECT_EQ(CPSPacketiser::MuxRate(kCompatNone, 10080000), 25200u);
  // All data arrives, in order.
  size_t total = 0;
  for (auto& w : f.rec.writes) total += w.size() - PesAt(w) - 9 - w[PesAt(w) + 8];
  EXPECT_EQ(total, 100000u);
  struct Row {
    int32_t eb;
    uint8_t scale;
    uint16_t size;
  };
  for (const Row& r : {Row{237568, 0, 1856}, Row{2000000, 1, 1953}, Row{1048575, 0, 8191}, Row{1048576, 1, 1024},
                       Row{1048703, 1, 1024}, Row{0, 0, 0}}) {
    uint8_t scale;
    uint16_t size;
    CPSPacketiser::PSTDOf(r.eb, scale, size);
    EXPECT_EQ(scale, r.scale) << r.eb;
    EXPECT_EQ(size, r.size) << r.eb;
  }
}

TEST(M2muxPSPacks, SystemHeaderEntries) {
  Recorder rec;
  CPSPacketiser ps(rec, rec);
  ps.Start(kCompatDVD, 25200, {{0xE0, false, 8000000, 0}, {0xC0, false, 192000, 0}, {0xBD, true, 448000, 0},
                               {0xBD, false, 0, 58 * 1024}});
  const auto& h = ps.SystemHeader();
  ASSERT_EQ(h.size(), 6u + 6 + 12);
  EXPECT_EQ(U16(h, 4), 18u);
  EXPECT_EQ(h[9], 2 << 2);       // audio_bound: MPEG audio and AC-3
  EXPECT_EQ(h[10], 0x20 | 1);    // video_bound
  EXPECT_EQ((std::vector<uint8_t>(h.begin() + 12, h.end())),
            (std::vector<uint8_t>{0xE0, 0xE0, uint8_t(8000000 / 8192), 0xC0, 0xC0, uint8_t(192000 / 1024), 0xBD, 0xC0,
                                  uint8_t(448000 / 1024), 0xBD, 0xE0, 58}));
}

// The bounds follow the buffer sizes the scanners report after Start, until the header is out.
TEST(M2muxPSPacks, SystemHeaderBoundsCoverTheBufferSizes) {
  Recorder rec;
  CPSPacketiser ps(rec, rec);
  ps.Start(kCompatDVD, 25200, {{0xE0, false, 400000, 0}, {0xC0, false, 192000, 0}});
  ps.UpdateSystemHeader({{0xE0, false, 400000, 229376}, {0xC0, false, 192000, 3584}, {0xE1, false, 8000000, 229376}});
  const auto& h = ps.SystemHeader();
  ASSERT_EQ(h.size(), 6u + 6 + 9);
  EXPECT_EQ((std::vector<uint8_t>(h.begin() + 12, h.end())),
            (std::vector<uint8_t>{0xE0, 0xE0, 224, 0xC0, 0xC0, uint8_t(192000 / 1024), 0xE1, 0xE0, 224}));
}

// AAC under an MPEG audio stream id: the program stream map behind the system header declares
// the streams under audio and video ids with their stream types (0x0F for ADTS), closed by the
// CRC of MPEG-2 sections; the first fixed-size pack still holds its size. Without AAC no map.
TEST(M2muxPSPacks, StreamMapDeclaresAAC) {
  Fixture plain(kCompatNone, 2028);
  EXPECT_TRUE(plain.ps.StreamMap().empty());
  Recorder rec;
  CPSPacketiser ps(rec, rec);
  ps.Start(kCompatNone, 20000, {{0xE0, false, 8000000, 237568, 0x1B}, {0xC0, false, 128000, 3584, 0x0F, true},
                                {0xBD, true, 448000, 0, 0x81}});
  const auto& m = ps.StreamMap();
  const std::vector<uint8_t> head = {0, 0, 1, 0xBC, 0, 18, 0xE0, 0xFF, 0, 0, 0, 8, 0x1B, 0xE0, 0, 0, 0x0F, 0xC0, 0, 0};
  ASSERT_EQ(m.size(), head.size() + 4);
  EXPECT_EQ(std::vector<uint8_t>(m.begin(), m.begin() + long(head.size())), head);
  // The CRC over the whole map, its own four bytes included, leaves no remainder.
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : m) {
    crc ^= uint32_t(b) << 24;
    for (int k = 0; k < 8; ++k) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
  }
  EXPECT_EQ(crc, 0u);
  std::vector<uint8_t> data(4000, 0x5A);
  PSStream v;
  v.streamId = 0xE0;
  v.pesSize = 2028;
  v.pstdPending = true;
  v.ebSize = 237568;
  v.memory = data.data();
  v.memorySize = data.size();
  PSClock clk{0, 1};
  ps.WritePSPacket(v, Unit(data.data(), 3000, 10000000, 9600000), clk);
  ASSERT_FALSE(rec.writes.empty());
  const auto& first = rec.writes[0];
  EXPECT_EQ(first.size(), 14u + 6 + 2028);
  const size_t map = 14 + ps.SystemHeader().size();
  EXPECT_EQ(std::vector<uint8_t>(first.begin() + long(map), first.begin() + long(map + m.size())), m);
  EXPECT_EQ(first[map + m.size() + 3], 0xE0);
}

TEST(M2muxPSPacks, EveryLPCMRowFillsItsPacks) {
  struct Row {
    int channels, bits;
    int32_t payload;
  };
  for (const Row& r : {Row{2, 16, 2008}, Row{1, 16, 2008}, Row{2, 24, 2004}, Row{3, 16, 2004}, Row{3, 24, 1998},
                       Row{4, 16, 2000}, Row{5, 20, 2000}, Row{4, 24, 1992}, Row{6, 16, 1992}, Row{7, 16, 1988},
                       Row{8, 24, 1984}, Row{6, 24, 2010}}) {
    Recorder rec;
    CPSPacketiser ps(rec, rec);
    ps.Start(kCompatDVD, 25200, {{0xBD, false, 1536000, 0}});
    PSStream s;
    s.streamId = 0xBD;
    s.subId = 0xA0;
    s.pcm = true;
    s.pstdPending = true;
    s.lpcm = LPCMParams::For(r.channels, r.bits, 48000);
    ASSERT_EQ(s.lpcm.payload, r.payload) << r.channels << "x" << r.bits;
    std::vector<uint8_t> memory(4096);
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i);
    s.memory = memory.data();
    s.memorySize = memory.size();
    PSClock clk{0, 1};
    for (int pack = 0; pack < 2; ++pack) ps.WritePCMPacket(s, Unit(memory.data(), r.payload, 0, 0), clk, 0);
    ASSERT_EQ(rec.writes.size(), 2u);
    for (int pack = 0; pack < 2; ++pack) {
      const auto& p = rec.writes[size_t(pack)];
      const size_t pes = PesAt(p);
      // Pack header, PES (and its padding) fill 2048 bytes with the system header counted in the first.
      EXPECT_EQ(p.size(), pack == 0 ? 2048u + 15 : 2048u) << r.channels << "x" << r.bits << " pack " << pack;
      const size_t priv = pes + 9 + p[pes + 8];
      EXPECT_EQ(p[priv], 0xA0);
      EXPECT_EQ(U16(p, priv + 2), 4u);
      EXPECT_EQ(p[priv + 5], s.lpcm.formatByte);
      EXPECT_EQ(p[priv + 7], 1);  // sample words swapped to big-endian
      EXPECT_EQ(p[priv + 8], 0);
    }
  }
  EXPECT_EQ(LPCMParams::For(2, 16, 48000).formatByte, 0x01);
  EXPECT_EQ(LPCMParams::For(2, 16, 48000).unitDuration, 150);
}

TEST(M2muxPSPacks, FaultsAreReportedNeverRead) {
  Fixture f(kCompatDVD, 2028);
  f.ps.WritePSPacket(f.video, Unit(f.memory.data(), -1, 0, 0), f.clk);
  EXPECT_TRUE(f.rec.writes.empty());
  ASSERT_EQ(f.rec.faults.size(), 1u);
  EXPECT_EQ(f.rec.faults[0], "PS sample size < 0");
  // An entry reaching past its stream's memory: the packet goes out without its data.
  f.ps.WritePSPacket(f.video, Unit(f.memory.data() + f.memory.size() - 10, 100, 0, 0), f.clk);
  ASSERT_EQ(f.rec.faults.size(), 2u);
  EXPECT_EQ(f.rec.faults[1].rfind("R35: Bad data pointer ", 0), 0u);
  ASSERT_EQ(f.rec.writes.size(), 1u);
  const size_t pes = PesAt(f.rec.writes[0]);
  EXPECT_EQ(f.rec.writes[0].size(), pes + 9 + f.rec.writes[0][pes + 8] + 1899);  // the padding packet only
}

}  // namespace
}  // namespace m2mux
