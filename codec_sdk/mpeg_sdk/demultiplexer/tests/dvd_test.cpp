// DVD title sets built by the test: IFO tables, VOB files whose navigation packs the test
// fills, cells, angles and the continuous timeline; every IFO refusal has its row.
#include "demux_harness.h"
#include "stream_builder.h"

using namespace dmx_test;

namespace {

// DVD addresses count these sectors, and each pack built below fills exactly one, so a pack's
// index in the VOB is also its address.
constexpr size_t kSector = 2048;

Bytes padding(size_t n) {  // n >= 6
  Bytes b = {0, 0, 1, 0xBE};
  // The length field leaves out the 6 bytes before its end, so a smaller n would wrap around.
  put16(b, uint32_t(n - 6));
  b.resize(n, 0xFF);
  return b;
}

// Builds the navigation pack that opens a VOBU: a PCI and a DSI packet, both in private stream 2.
// The sector address goes into both and the start time into the PCI; the last three arguments
// describe interleaved units and stay zero for ordinary cells.
Bytes nav_pack(uint32_t lbn, uint32_t s_ptm, uint16_t sml_cat = 0, uint32_t ilvu_ea = 0, uint32_t nt_ilvu_sa = 0) {
  Bytes b = pack_header();
  Bytes pci(979, 0), dsi(1017, 0);
  pci[0] = uint8_t(lbn >> 24); pci[1] = uint8_t(lbn >> 16); pci[2] = uint8_t(lbn >> 8); pci[3] = uint8_t(lbn);
  pci[12] = uint8_t(s_ptm >> 24); pci[13] = uint8_t(s_ptm >> 16); pci[14] = uint8_t(s_ptm >> 8); pci[15] = uint8_t(s_ptm);
  dsi[4] = pci[0]; dsi[5] = pci[1]; dsi[6] = pci[2]; dsi[7] = pci[3];
  dsi[32] = uint8_t(sml_cat >> 8); dsi[33] = uint8_t(sml_cat);
  for (int k = 0; k < 4; ++k) {
    dsi[34 + k] = uint8_t(ilvu_ea >> (24 - 8 * k));
    dsi[38 + k] = uint8_t(nt_ilvu_sa >> (24 - 8 * k));
  }
  // 0x03D4 is 980: the sub-stream id 0x00 plus 979 bytes of PCI. The DSI packet below has 0x03FA,
  // 1018, for its id 0x01 plus 1017 bytes.
  Bytes p1 = {0, 0, 1, 0xBF, 0x03, 0xD4, 0x00};
  append(p1, pci);
  Bytes p2 = {0, 0, 1, 0xBF, 0x03, 0xFA, 0x01};
  append(p2, dsi);
  append(b, p1);
  append(b, p2);
  // The 14-byte pack header and packets of 986 and 1024 bytes leave 24 bytes to fill.
  append(b, padding(kSector - b.size()));
  return b;
}

Bytes video_pack(int64_t pts, uint8_t fill, uint8_t scrambling = 0) {
  Bytes b = pack_header();
  // 2048 less a 14-byte pack header and a 14-byte PES header with PTS leaves 2020 payload bytes,
  // the figure the tests below count in.
  append(b, pes(0xE0, Bytes(kSector - 14 - 14, fill), pts, false, scrambling));
  return b;
}

struct CellEntry {
  // 0 is a cell outside any angle block; 1, 2 and 3 are the first, a middle and the last cell of a
  // block.
  uint8_t mode;       // block mode
  uint32_t first, last;  // sectors
  uint8_t seconds;    // duration at 25 fps
};

// A program chain at `pgc`: audio stream 0, sub-picture stream 2, the cells.
void write_pgc(Bytes& b, size_t pgc, const std::vector<CellEntry>& cells) {
  auto w32 = [&](size_t at, uint32_t v) { b[at] = uint8_t(v >> 24); b[at + 1] = uint8_t(v >> 16); b[at + 2] = uint8_t(v >> 8); b[at + 3] = uint8_t(v); };
  auto w16 = [&](size_t at, uint32_t v) { b[at] = uint8_t(v >> 8); b[at + 1] = uint8_t(v); };
  // Writes in place, so the buffer must already reach past the last cell entry.
  b[pgc + 3] = uint8_t(cells.size());
  b[pgc + 0x0C] = 0x80;        // audio stream 0
  b[pgc + 0x1C] = 0x80 | 2;    // sub-picture stream 2
  w16(pgc + 0xE8, 0x100);
  // Table offsets are relative to the chain. Each playback entry takes 24 bytes, so with two cells
  // the next table starts at 0x130.
  w16(pgc + 0xEA, uint32_t(0x100 + 24 * cells.size()));
  for (size_t i = 0; i < cells.size(); ++i) {
    size_t e = pgc + 0x100 + 24 * i;
    b[e] = uint8_t(cells[i].mode << 6);
    // Times are binary-coded decimal: 12 seconds is stored as 0x12, which limits a cell to 99
    // seconds.
    b[e + 6] = uint8_t((cells[i].seconds / 10) << 4 | cells[i].seconds % 10);
    b[e + 7] = 0x40;  // 25 frames per second, 0 frames
    w32(e + 8, cells[i].first);
    w32(e + 20, cells[i].last);
  }
}

// Lays out one table per sector: the header in 0, the title table in 1, the program chains in 2
// and the VOBU address map in 3. Pointers in the header are sector numbers. Without with_pgcit the
// chains are still written, but the pointer to them is zero.
Bytes vts_ifo(const std::vector<CellEntry>& cells, uint32_t admap_last, bool with_pgcit = true) {
  Bytes b(4 * kSector, 0);
  memcpy(b.data(), "DVDVIDEO-VTS", 12);
  auto w32 = [&](size_t at, uint32_t v) { b[at] = uint8_t(v >> 24); b[at + 1] = uint8_t(v >> 16); b[at + 2] = uint8_t(v >> 8); b[at + 3] = uint8_t(v); };
  auto w16 = [&](size_t at, uint32_t v) { b[at] = uint8_t(v >> 8); b[at + 1] = uint8_t(v); };
  w32(196, 4);
  w32(200, 1);
  w16(1 * kSector, 1);
  w32(204, with_pgcit ? 2 : 0);
  w32(228, 3);
  // The end address is that of the last byte, so 7 means an 8-byte table: this field and a single
  // entry. That entry, admap_last, is the start sector of the last VOBU and tells how far the VOB
  // files must reach.
  w32(3 * kSector, 7);
  w32(3 * kSector + 4, admap_last);
  b[515] = 1;
  b[516] = 0x00;  // AC-3
  b[597] = 1;
  size_t t = 2 * kSector;
  w16(t, 1);
  b[t + 8] = 0x81;
  // Counted from the start of the chain table, which is why the chain itself is written at t + 16.
  w32(t + 12, 16);
  write_pgc(b, t + 16, cells);
  return b;
}

// Two-sector VOBUs: a navigation pack with VOBU_S_PTM and a video pack with that PTS.
Bytes vobus(uint32_t first_lbn, const std::vector<std::pair<uint32_t, uint8_t>>& starts) {
  Bytes b;
  uint32_t lbn = first_lbn;
  for (auto [ptm, fill] : starts) {
    append(b, nav_pack(lbn, ptm));
    append(b, video_pack(ptm, fill));
    // Each VOBU takes two sectors. first_lbn must match the place where the caller appends the
    // result, or the navigation addresses will not fit the file.
    lbn += 2;
  }
  return b;
}

struct TitleSet {
  zandu_test::TempDir dir;
  // Built from dir, which therefore has to be declared first. Tests may change it before calling
  // write.
  std::string ifo = dir.file("VTS_01_0.IFO");
  void write(const Bytes& ifo_bytes, const Bytes& vob, const char* vob_name = "VTS_01_1.VOB") {
    zandu_test::write_file(ifo, ifo_bytes);
    zandu_test::write_file(dir.file(vob_name), vob);
  }
};

TEST(DvdTitleSet, CellsJoinIntoOneTimeline) {
  TitleSet ts;
  Bytes vob = vobus(0, {{90000, 1}, {135000, 2}});
  append(vob, vobus(4, {{900000, 3}, {945000, 4}}));
  // Sectors 0 to 3 and 4 to 7 are the two cells, and 6 is where the last VOBU starts.
  ts.write(vts_ifo({{0, 0, 3, 1}, {0, 4, 7, 1}}, 6), vob);
  Demuxer dm;
  ASSERT_EQ(mpegDemuxOpenW(dm.d, 0, std::u16string(ts.ifo.begin(), ts.ifo.end()).c_str()), 0) << dm.last_error();
  file_info_struct fi = dm.file_info();
  EXPECT_EQ(fi.system_stream_type, 2u);
  EXPECT_EQ(fi.titles, 1u);
  EXPECT_EQ(fi.angles, 1u);
  auto s = dm.streams(0);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].kind, 1u);
  EXPECT_EQ(s[1].kind, 3u);
  EXPECT_EQ(s[1].sub_stream_id, 0x80);
  EXPECT_EQ(s[2].kind, 8u);
  EXPECT_EQ(s[2].sub_stream_id, 0x22);
  auto got = push_all(dm.d, {{0, 0}});
  const int64_t sec = 27000000;
  // The first cell starts at 1 s and lasts 1 s, so the second must continue at 2 s although its
  // own PTS starts at 10 s. The half-second steps inside each cell are kept.
  EXPECT_EQ(got.begin()->second.pts(), (std::vector<int64_t>{sec, sec + sec / 2, 2 * sec, 2 * sec + sec / 2}));
  EXPECT_EQ(got.begin()->second.data.size(), 4u * 2020);
}

TEST(DvdTitleSet, AnglesSelectTheirCells) {
  TitleSet ts;
  Bytes vob = vobus(0, {{90000, 1}});
  append(vob, vobus(2, {{90000, 2}}));
  append(vob, vobus(4, {{90000, 3}}));
  ts.write(vts_ifo({{1, 0, 1, 1}, {2, 2, 3, 1}, {3, 4, 5, 1}}, 4), vob);
  for (int angle = 1; angle <= 3; ++angle) {
    mpgdmux_settings set{};
    set.angle_number = angle;
    set.title_number = 3;  // beyond the title count: title 1
    Demuxer dm(set);
    ASSERT_EQ(mpegDemuxOpen(dm.d, 0, ts.ifo.c_str()), 0) << dm.last_error();
    EXPECT_EQ(dm.file_info().angles, 3u);
    auto got = push_all(dm.d, {{0, 0}});
    // Each angle's video is filled with its own number, so a single sector from another cell would
    // show.
    EXPECT_EQ(got.begin()->second.data, Bytes(2020, uint8_t(angle))) << angle;
  }
}

TEST(DvdTitleSet, InterleavedAnglesFollowTheirUnits) {
  // Two angles interleaved unit by unit: A1 A2 A1 A2, one VOBU (two sectors) per unit.
  TitleSet ts;
  Bytes vob;
  const uint16_t unit = 0x70;  // interleaved, unit start and unit end
  // next is counted in sectors from the unit's own start: from 0 and 2 it leads to 4 and 6, and 0
  // marks the last unit.
  struct U { uint32_t lbn, next; uint8_t fill; } units[] = {{0, 4, 1}, {2, 4, 2}, {4, 0, 3}, {6, 0, 4}};
  for (auto& u : units) {
    append(vob, nav_pack(u.lbn, 90000, unit, 1, u.next));
    append(vob, video_pack(90000, u.fill));
  }
  // The cell ranges 0 to 5 and 2 to 7 overlap, so reading a range straight through would mix in
  // the other angle; only following the unit links gives the right bytes.
  ts.write(vts_ifo({{1, 0, 5, 1}, {3, 2, 7, 1}}, 6), vob);
  for (int angle = 1; angle <= 2; ++angle) {
    mpgdmux_settings set{};
    set.angle_number = angle;
    Demuxer dm(set);
    ASSERT_EQ(mpegDemuxOpen(dm.d, 0, ts.ifo.c_str()), 0) << dm.last_error();
    EXPECT_EQ(dm.file_info().angles, 2u);
    auto got = push_all(dm.d, {{0, 0}});
    Bytes want(2020, uint8_t(angle));
    // Angle 1 owns fills 1 and 3, angle 2 owns 2 and 4, so the second unit is always the angle
    // plus 2.
    append(want, Bytes(2020, uint8_t(angle + 2)));
    EXPECT_EQ(got.begin()->second.data, want) << "angle " << angle;
  }
}

TEST(DvdTitleSet, VideoManagerMenu) {
  Bytes ifo(4 * kSector, 0);
  memcpy(ifo.data(), "DVDVIDEO-VMG", 12);
  ifo[195] = 2;                 // VMGM_VOBS
  ifo[203] = 1;                 // VMGM_PGCI_UT at sector 1
  ifo[259] = 1;                 // one menu audio stream
  ifo[260] = 2 << 5;            // MPEG audio
  const size_t ut = kSector;
  ifo[ut + 1] = 1;              // one language unit
  ifo[ut + 15] = 16;            // at ut + 16
  const size_t lu = ut + 16;
  ifo[lu + 1] = 1;              // one program chain
  ifo[lu + 15] = 16;            // at lu + 16
  // write_pgc also marks a sub-picture stream, but this header declares none, so only video and
  // audio are expected.
  write_pgc(ifo, lu + 16, {{0, 0, 1, 1}});
  TitleSet ts;
  ts.ifo = ts.dir.file("VIDEO_TS.IFO");
  ts.write(ifo, vobus(0, {{90000, 7}}), "VIDEO_TS.VOB");
  Demuxer dm;
  ASSERT_EQ(mpegDemuxOpen(dm.d, 0, ts.ifo.c_str()), 0) << dm.last_error();
  auto s = dm.streams(0);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].kind, 1u);
  EXPECT_EQ(s[1].kind, 2u);
  EXPECT_EQ(s[1].stream_id, 0xC0);
  auto got = push_all(dm.d, {{0, 0}});
  EXPECT_EQ(got.begin()->second.data, Bytes(2020, 7));
}

TEST(DvdTitleSet, Refusals) {
  Bytes good_vob = vobus(0, {{90000, 1}, {135000, 2}});
  Bytes scrambled = nav_pack(0, 90000);
  // The third argument sets the PES scrambling bits, the only thing that makes this VOB
  // unacceptable.
  append(scrambled, video_pack(90000, 1, 1));
  Bytes vmg(4 * kSector, 0);
  memcpy(vmg.data(), "DVDVIDEO-VMG", 12);
  Bytes vro(4 * kSector, 0);
  memcpy(vro.data(), "DVD_RTR_VMG0", 12);
  Bytes unknown(4 * kSector, 0);
  Bytes far_cell = vts_ifo({{0, 0, 999, 1}}, 2);
  Bytes pgcit_outside = vts_ifo({{0, 0, 3, 1}}, 2);
  // Changes the top byte of the big-endian pointer, turning sector 2 into 0x7F000002, far beyond
  // the file.
  pgcit_outside[204] = 0x7F;
  Bytes no_pgc = vts_ifo({{0, 0, 3, 1}}, 2);
  // Clears the low byte of the chain count, so the table is present but empty.
  no_pgc[2 * kSector + 1] = 0;
  // Each row breaks one thing. For missing parts the address map puts a VOBU at sector 40, while
  // the VOB has 4 sectors; the cell outside ends at sector 999 of the same VOB.
  struct Row { const char* name; Bytes ifo; Bytes vob; std::string message; } rows[] = {
      {"small", Bytes(2047, 0), good_vob, "IFO file is too small"},
      {"unknown", unknown, good_vob, "Unknown IFO file"},
      {"vro", vro, good_vob, "VRO not yet implemented"},
      {"vmg", vmg, good_vob, "No VMGM present in the IFO file"},
      {"no pgcit", vts_ifo({{0, 0, 3, 1}}, 2, false), good_vob, "No VTS's present in the IFO file"},
      {"pgcit outside", pgcit_outside, good_vob, "No VTS's present in the IFO file"},
      {"no pgc", no_pgc, good_vob, "No VTS present in the IFO file"},
      {"missing parts", vts_ifo({{0, 0, 3, 1}}, 40), good_vob, "Not all VTS_01_*.VOB files were found"},
      {"cell outside", far_cell, good_vob, "No VTS present in the IFO file"},
      {"scrambled", vts_ifo({{0, 0, 1, 1}}, 0), scrambled, "Encrypted files are not supported"},
  };
  for (auto& r : rows) {
    TitleSet ts;
    // The lower-case name differs from the IFO's on purpose: the scrambled row can give its
    // message only if the VOB is found regardless of case.
    ts.write(r.ifo, r.vob, "vts_01_1.vob");
    std::string name = ts.ifo;
    if (std::string(r.name) == "vmg") {
      name = ts.dir.file("VIDEO_TS.IFO");
      zandu_test::write_file(name, r.ifo);
    }
    Demuxer dm;
    EXPECT_EQ(mpegDemuxOpen(dm.d, 0, name.c_str()), 1) << r.name;
    EXPECT_EQ(dm.last_error(), r.message) << r.name;
  }
  Demuxer dm;
  EXPECT_EQ(mpegDemuxOpen(dm.d, 0, "/nonexistent/VTS_01_0.IFO"), 1);
  EXPECT_EQ(dm.last_error(), "IFO file not found");
}

}  // namespace

// A title set dvdauthor built from an ffmpeg DVD stream opens: its program chain's tables
// stand where DVD players read them.
TEST(Dvd, DvdauthorTitleSetOpens) {
  if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("dvdauthor")) GTEST_SKIP() << "no peers";
  zandu_test::TempDir dir;
  const std::string vob = dir.file("d.vob"), out = dir.file("disc");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=1", "-f", "lavfi", "-i",
                                  "sine=duration=1", "-target", "pal-dvd", "-aspect", "4:3", vob})
                  .ok());
  const std::string dvdauthor = zandu_test::find_program("dvdauthor");
  ASSERT_TRUE(zandu_test::run({"env", "VIDEO_FORMAT=PAL", dvdauthor, "-o", out, "-t", vob}).ok());
  // The second run, with -T, writes the disc's table of contents and needs the title set from the
  // first.
  ASSERT_TRUE(zandu_test::run({"env", "VIDEO_FORMAT=PAL", dvdauthor, "-o", out, "-T"}).ok());
  Demuxer dm;
  ASSERT_EQ(mpegDemuxOpen(dm.d, 0, (out + "/VIDEO_TS/VTS_01_0.IFO").c_str()), 0) << dm.last_error();
  const file_info_struct f = dm.file_info();
  EXPECT_EQ(f.titles, 1u);
  EXPECT_EQ(f.angles, 1u);
  bool video = false, audio = false;
  for (const stream_info_struct& s : dm.streams(0)) {
    video |= s.kind == 1;
    // Either MPEG audio or AC-3 will do, as the test does not depend on the codec ffmpeg picks.
    audio |= s.kind == 2 || s.kind == 3;
  }
  EXPECT_TRUE(video);
  EXPECT_TRUE(audio);
}
