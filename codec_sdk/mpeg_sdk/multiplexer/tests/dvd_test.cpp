// DVD program streams (types 4 and 13) through the file writer: navigation packs open the VOBUs
// in front of I pictures; every field the multiplexer and the writer's pass set is read back
// independently from the stream; ffprobe, ffmpeg and dvdauthor take the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "capture_output.h"
#include "ps_reader.h"
#include "scan_test_support.h"

using namespace mux_test;

namespace {

constexpr size_t kSector = 2048;

uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// One sub-picture unit showing a 16 x 2 picture (fill codes) for a while.
std::vector<uint8_t> subpicture_unit() {
  std::vector<uint8_t> u = {0, 0, 0, 0, 0x00, 0x01, 0x00, 0x01};
  const uint16_t first = 8, second = first + 24;
  const uint8_t show[] = {0x00, 0x00, 0x00, second, 0x01, 0x03, 0x32, 0x10, 0x04, 0xFF, 0xF0, 0x05,
                          0x00, 0x00, 0x0F, 0x00, 0x00, 0x01, 0x06, 0x00, 0x04, 0x00, 0x06, 0xFF};
  const uint8_t stop[] = {0x00, 0x40, 0x00, second, 0x02, 0xFF};
  u.insert(u.end(), show, show + sizeof show);
  u.insert(u.end(), stop, stop + sizeof stop);
  u[1] = uint8_t(u.size());
  u[3] = first;
  return u;
}

// A record file of sub-picture units, one every `step` ticks from `first`.
std::vector<uint8_t> subpicture_records(int count, uint64_t first, uint64_t step) {
  std::vector<uint8_t> out;
  for (int n = 0; n < count; ++n) {
    const uint64_t stamp = first + step * uint64_t(n);
    for (int k = 7; k >= 0; --k) out.push_back(uint8_t(stamp >> (8 * k)));
    const auto unit = subpicture_unit();
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

// A picture of the video elementary stream: where its unit (with the headers in front of it)
// begins, its coding type and temporal reference.
struct es_picture {
  size_t unit_start;
  int type, tr;
};

std::vector<es_picture> es_pictures(const std::vector<uint8_t>& v) {
  std::vector<es_picture> out;
  int64_t prelude = -1;
  for (size_t k = 0; k + 6 <= v.size(); ++k) {
    if (v[k] != 0 || v[k + 1] != 0 || v[k + 2] != 1) continue;
    const int code = v[k + 3];
    if ((code == 0xB3 || code == 0xB8) && prelude < 0) prelude = int64_t(k);
    if (code == 0x00) {
      out.push_back({prelude >= 0 ? size_t(prelude) : k, (v[k + 5] >> 3) & 7, (v[k + 4] << 2) | (v[k + 5] >> 6)});
      prelude = -1;
    }
  }
  return out;
}

// What an independent reading of a DVD program stream finds: the sectors, the navigation packs,
// and for video and audio the sectors where their elementary stream bytes lie.
struct dvd_reading {
  std::vector<uint8_t> bytes;
  ps_walk w;
  std::vector<size_t> nav;                   // sectors holding a navigation pack
  std::vector<es_picture> pictures;          // decode order
  std::vector<size_t> picture_sector;        // sector of each unit's first byte
  std::vector<size_t> picture_last_sector;   // sector of each unit's last byte
  std::vector<int64_t> gop_start;            // 90 kHz presentation start of each picture's group (I pictures)
  int64_t period90 = 0;

  size_t sector_of_es(const std::vector<std::pair<size_t, size_t>>& arrivals, size_t pos) const {
    // The packet whose payload holds byte `pos`: the first whose running count passes it.
    auto it = std::upper_bound(arrivals.begin(), arrivals.end(), pos,
                               [](size_t p, const std::pair<size_t, size_t>& a) { return p < a.second; });
    return it == arrivals.end() ? bytes.size() / kSector : it->first / kSector;
  }

  explicit dvd_reading(const std::string& file, int64_t period_ticks) : bytes(zandu_test::read_file(file)) {
    period90 = period_ticks / 300;
    w = walk(bytes);
    for (size_t off : w.private2)
      if (off % kSector == 38 && bytes[off + 6] == 0) nav.push_back(off / kSector);
    const auto& video = w.payload[0xE0];
    const auto& arrivals = w.arrivals[0xE0];
    pictures = es_pictures(video);
    for (size_t k = 0; k < pictures.size(); ++k) {
      picture_sector.push_back(sector_of_es(arrivals, pictures[k].unit_start));
      const size_t end = k + 1 < pictures.size() ? pictures[k + 1].unit_start : video.size();
      picture_last_sector.push_back(sector_of_es(arrivals, end - 1));
    }
  }

  // The video packet's PTS of the packet where picture k's unit begins (I pictures carry one).
  int64_t pts_at(size_t k) const {
    const auto& arrivals = w.arrivals.at(0xE0);
    size_t n = 0;
    for (const pes_packet& p : w.packets) {
      if (p.key != 0xE0) continue;
      if (arrivals[n].second > pictures[k].unit_start) return p.pts ? p.pts_90k : -1;
      ++n;
    }
    return -1;
  }
};

struct dvd_files {
  zandu_test::TempDir dir;
  std::string video, mp2, ac3, lpcm, sub;
  explicit dvd_files(int frames = 150, int32_t video_type = MPEG_TYPE_DVD) {
    video = encode_mpeg_video(dir, "v.m2v", video_type, [](mpeg_v_settings& s) {
      s.i_frame_distance = 15;
      s.p_frame_distance = 3;
    }, frames);
    mp2 = encode_layer(dir, 2, 12, frames / 29.97 + 0.3);
    ac3 = dir.file("a.ac3");
    make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=" + std::to_string(frames / 29.97 + 0.3), "-ac", "2",
                      "-c:a", "ac3", "-b:a", "192k", ac3});
    lpcm = dir.file("a.lpcm");
    encode_pcm(lpcm, 4, 1, 0, 48000, frames / 29.97 + 0.3);
    sub = dir.file("sub.rec");
    zandu_test::write_file(sub, subpicture_records(4, 27000000, 27000000));
  }
};

// Multiplexes through the file writer with the DVD preset and the new cells given; the calls'
// results.
std::pair<int32_t, int32_t> multiplex_dvd(const std::string& out, const std::vector<mux_input_file>& inputs,
                                          int32_t preset_code = 0x1010, void (*edit)(mpeg_m_settings&) = nullptr,
                                          const std::vector<uint32_t>& cells = {}) {
  return multiplex(preset_code, out, inputs, edit, [&](mpeg_mux* m) {
    for (uint32_t c : cells) EXPECT_EQ(mpegOutMuxAuxinfo(m, c, 0xE0040, nullptr, 0), 4);
  });
}

// What a part file's reading needs of the parts before it: its first logical block, the VOB's
// start, the pictures before it and the cells given, with the cell state carried along.
struct nav_context {
  std::vector<int> audio_keys, subpic_keys;
  int64_t period_ticks = 900900;
  std::vector<uint32_t> cells;  // picture numbers of new cells
  size_t lbn_base = 0;
  int64_t vob_start = -1;
  size_t pictures_before = 0;
  bool final_part = true;
  int cell = 1;
  int64_t cell_start = -1;
  size_t next_cell = 0;
};

// Every navigation pack field the multiplexer sets, and the search and sync entries of the
// pass, against the reading of the stream (one part file).
void expect_navigation(const dvd_reading& r, nav_context& c) {
  const int64_t period_ticks = c.period_ticks;
  const std::vector<int>& audio_keys = c.audio_keys;
  const std::vector<int>& subpic_keys = c.subpic_keys;
  const auto& b = r.bytes;
  ASSERT_TRUE(r.w.ok) << r.w.fault;
  ASSERT_EQ(b.size() % kSector, 0u);
  ASSERT_GE(r.nav.size(), 2u);
  const size_t sectors = b.size() / kSector;
  const int64_t p90 = period_ticks / 300;
  // The VOBUs: each opens right before the pack with an I picture's first bytes.
  std::vector<size_t> first_picture;  // per VOBU, decode index of its I picture
  for (size_t v = 0; v < r.nav.size(); ++v) {
    const size_t s = r.nav[v];
    size_t k = 0;
    while (k < r.pictures.size() && r.picture_sector[k] <= s) ++k;
    ASSERT_LT(k, r.pictures.size());
    EXPECT_EQ(r.pictures[k].type, 1) << "VOBU " << v;
    EXPECT_EQ(r.picture_sector[k], s + 1) << "VOBU " << v;
    first_picture.push_back(k);
  }
  // Presentation: a group starts at its I picture's PTS less its temporal reference.
  auto vobu_start = [&](size_t v) { return r.pts_at(first_picture[v]) - r.pictures[first_picture[v]].tr * p90; };
  int64_t vob_end = 0;
  {
    int64_t gop = 0;
    for (size_t k = 0; k < r.pictures.size(); ++k) {
      if (r.pictures[k].type == 1) gop = r.pts_at(k) - r.pictures[k].tr * p90;
      vob_end = std::max(vob_end, gop + (r.pictures[k].tr + 1) * p90);
    }
  }
  if (c.vob_start < 0) c.vob_start = vobu_start(0);
  if (c.cell_start < 0) c.cell_start = vobu_start(0);
  int& cell = c.cell;
  int64_t& cell_start = c.cell_start;
  size_t& next_cell = c.next_cell;
  const std::vector<uint32_t>& cells = c.cells;
  for (size_t v = 0; v < r.nav.size(); ++v) {
    SCOPED_TRACE("VOBU " + std::to_string(v) + " at sector " + std::to_string(r.nav[v]));
    const size_t s = r.nav[v];
    const uint8_t* p = &b[s * kSector];
    const bool last = v + 1 == r.nav.size();
    const int64_t start = vobu_start(v), end = last ? vob_end : vobu_start(v + 1);
    if (!last) { EXPECT_GT(end - start, 36000) << "more than 0.4 s of pictures"; }
    EXPECT_EQ(be32(p + 45), c.lbn_base + s);
    EXPECT_EQ(be32(p + 1035), c.lbn_base + s);
    EXPECT_EQ(int64_t(be32(p + 1031)), r.w.scr[s] / 300);
    EXPECT_EQ(int64_t(be32(p + 57)), start);
    EXPECT_EQ(int64_t(be32(p + 61)), end);
    EXPECT_EQ(int64_t(be32(p + 1075)), c.vob_start);
    EXPECT_EQ(int64_t(be32(p + 1079)), vob_end);
    if (last && c.final_part) { EXPECT_EQ(int64_t(be32(p + 65)), vob_end); }
    // End address: the VOBU's last sector.
    const size_t last_sector = last ? sectors - 1 : r.nav[v + 1] - 1;
    EXPECT_EQ(be32(p + 1039), last_sector - s);
    // The first three reference pictures' last sectors.
    size_t refs = 0;
    for (size_t k = first_picture[v]; k < r.pictures.size() && refs < 3; ++k) {
      if (!last && k >= first_picture[v + 1]) break;
      if (r.pictures[k].type == 3) continue;
      EXPECT_EQ(be32(p + 1043 + 4 * refs), r.picture_last_sector[k] - s) << "reference " << refs;
      ++refs;
    }
    // Cells: a cell given at picture n starts at the first VOBU whose group starts there.
    // The group's first display number: the pictures before the group header.
    const int64_t gop_display = int64_t(c.pictures_before + first_picture[v]);
    if (next_cell < cells.size() && gop_display >= int64_t(cells[next_cell])) {
      ++cell, ++next_cell;
      cell_start = start;
    }
    EXPECT_EQ(p[1056], 1);
    EXPECT_EQ(p[1058], cell);
    const int64_t frames = (start - cell_start) / p90, fps = period_ticks == 1080000 ? 25 : 30;
    auto bcd = [](int64_t x) { return uint8_t((x / 10) << 4 | (x % 10)); };
    const uint8_t elapsed[4] = {bcd(frames / fps / 3600), bcd(frames / fps / 60 % 60), bcd(frames / fps % 60),
                                uint8_t(bcd(frames % fps) | (fps == 25 ? 0x40 : 0xC0))};
    EXPECT_EQ(std::vector<uint8_t>(p + 69, p + 73), std::vector<uint8_t>(elapsed, elapsed + 4));
    EXPECT_EQ(std::vector<uint8_t>(p + 1059, p + 1063), std::vector<uint8_t>(elapsed, elapsed + 4));
    // Search entries of the pass: next and previous VOBU, end of cell.
    const size_t cell_first = 0, cell_last = r.nav.size() - 1;
    EXPECT_EQ(be32(p + 1345), v < cell_last ? 0x80000000u | uint32_t(r.nav[v + 1] - s) : 0x3FFFFFFFu);
    EXPECT_EQ(be32(p + 1349), v > cell_first ? 0x80000000u | uint32_t(s - r.nav[v - 1]) : 0x3FFFFFFFu);
    EXPECT_EQ(be32(p + 1265), v < cell_last ? 0x80000000u | uint32_t(r.nav[v + 1] - s) : 0xBFFFFFFFu);
    // Half a second forward: the first VOBU starting that much later.
    uint32_t half = 0x3FFFFFFF;
    for (size_t j = v + 1; j < r.nav.size(); ++j)
      if (vobu_start(j) - start >= 45000) {
        half = 0x80000000u | uint32_t(r.nav[j] - s);
        break;
      }
    EXPECT_EQ(be32(p + 1341), half);
    // Audio sync: the first pack of the stream behind the navigation pack whose PTS reaches the
    // VOBU's start.
    for (size_t a = 0; a < audio_keys.size(); ++a) {
      uint32_t want = 0x7FFF;
      for (const pes_packet& pk : r.w.packets)
        if (pk.key == audio_keys[a] && (pk.end - 1) / kSector > s && pk.pts && pk.pts_90k >= start) {
          const size_t d = (pk.end - 1) / kSector - s;
          want = d > 0x7FFF ? 0x7FFF : uint32_t(d);
          break;
        }
      EXPECT_EQ(uint32_t(p[1433 + 2 * a]) << 8 | p[1434 + 2 * a], want) << "audio " << a;
    }
    // Sub-picture sync: the VOBU holding the newest unit presented at or before the start.
    for (size_t n = 0; n < subpic_keys.size(); ++n) {
      int64_t unit_sector = -1;
      for (const pes_packet& pk : r.w.packets)
        if (pk.key == subpic_keys[n] && pk.pts && pk.pts_90k <= start) unit_sector = int64_t((pk.end - 1) / kSector);
      uint32_t want = 0x7FFFFFFF;
      if (unit_sector >= 0 && size_t(unit_sector) < s) {
        size_t m = v;
        while (m > 0 && int64_t(r.nav[m]) > unit_sector) --m;
        want = 0x80000000u | uint32_t(s - r.nav[m]);
      }
      EXPECT_EQ(be32(p + 1449 + 4 * n), want) << "sub-picture " << n;
    }
  }
  c.lbn_base += sectors;
  c.pictures_before += r.pictures.size();
}

// dvdauthor makes a title set of the VOB without a warning and finds its VOBUs.
void expect_dvdauthor_title(const zandu_test::TempDir& dir, const std::string& vob, size_t vobus) {
  if (!zandu_test::peer_available("dvdauthor")) return;
  const std::string disc = dir.file("disc");
  const zandu_test::RunResult title = zandu_test::run({"dvdauthor", "-o", disc, "-t", "-v", "ntsc", vob});
  EXPECT_TRUE(title.ok()) << title.err;
  EXPECT_EQ(title.err.find("WARN"), std::string::npos) << title.err;
  EXPECT_EQ(title.err.find("ERR"), std::string::npos) << title.err;
  EXPECT_NE(title.err.find("fixed " + std::to_string(vobus) + " VOBUs"), std::string::npos) << title.err;
  EXPECT_GT(zandu_test::read_file(disc + "/VIDEO_TS/VTS_01_0.IFO").size(), 0u);
}

// DVD (type 4, MPEG-2 video) with our Layer II, ffmpeg's AC-3, our LPCM and sub-pictures, and
// DVD with MPEG-1 video (type 13, no sub-pictures there).
TEST(MuxDvd, NavigationPacksOpenVobusAndEveryFieldReadsBack) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  for (const auto& [preset_code, video_type] : {std::pair{0x1010, int32_t{MPEG_TYPE_DVD}}, std::pair{0x1011, int32_t{MPEG_TYPE_DVD_MPEG1}}}) {
  SCOPED_TRACE(preset_code);
  const bool mpeg2 = preset_code == 0x1010;
  dvd_files files(150, video_type);
  if (files.video.empty()) GTEST_SKIP() << "the MPEG video encoder library is not built";
  ASSERT_FALSE(files.mp2.empty());
  const std::string out = files.dir.file("out.vob");
  // Our encoder's MPEG-1 DVD video is variable rate (bit_rate_value 0x3FFFF): its rate is given.
  std::vector<mux_input_file> inputs = {{files.video, MPGMUX_STREAM_VIDEO, mpeg2 ? 0 : 1856000}, {files.ac3, MPGMUX_STREAM_AUDIO},
                                        {files.mp2, MPGMUX_STREAM_AUDIO}, {files.lpcm, MPGMUX_STREAM_AUDIO}};
  if (mpeg2) inputs.push_back({files.sub, MPGMUX_STREAM_OTHER | MPGMUX_OTHER_RECORD_FILE});
  const auto [rc, done] = multiplex_dvd(out, inputs, preset_code);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  const dvd_reading r(out, 900900);
  nav_context c;
  c.audio_keys = {0xBD80, 0xC0, 0xBDA0};
  if (mpeg2) c.subpic_keys = {0xBD20};
  expect_navigation(r, c);
  // Every stream comes back byte for byte (LPCM without its 8-byte file header).
  EXPECT_TRUE(r.w.payload.at(0xE0) == zandu_test::read_file(files.video)) << "video";
  EXPECT_TRUE(r.w.payload.at(0xBD80) == zandu_test::read_file(files.ac3)) << "AC-3";
  EXPECT_TRUE(r.w.payload.at(0xC0) == zandu_test::read_file(files.mp2)) << "Layer II";
  const auto lpcm = zandu_test::read_file(files.lpcm);
  EXPECT_TRUE(r.w.payload.at(0xBDA0) == std::vector<uint8_t>(lpcm.begin() + 8, lpcm.end())) << "LPCM";

  std::map<std::string, std::string> codec_of_id;
  for (const auto& s : zandu_test::probe_streams(out)) codec_of_id[s.at("id")] = s.at("codec_name");
  EXPECT_EQ(codec_of_id["0x1e0"], mpeg2 ? "mpeg2video" : "mpeg1video");
  EXPECT_EQ(codec_of_id["0x80"], "ac3");
  EXPECT_EQ(codec_of_id["0x1c0"], "mp2");
  EXPECT_EQ(codec_of_id["0xa0"], "pcm_dvd");
  if (mpeg2) { EXPECT_EQ(codec_of_id["0x20"], "dvd_subtitle"); }
  EXPECT_EQ(codec_of_id["0x1bf"], "dvd_nav_packet");
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
  if (mpeg2) expect_dvdauthor_title(files.dir, out, r.nav.size());
  }
}

}  // namespace

namespace {

bool exists(const std::string& file) { return !zandu_test::read_file(file).empty(); }

// File parts (maxFileSize): each part counts its sectors from its own start, its logical blocks
// go on from the part before; a second cell given with 0xE0040 starts at its group.
TEST(MuxDvd, PartsAndASecondCell) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  dvd_files files;
  if (files.video.empty()) GTEST_SKIP() << "the MPEG video encoder library is not built";
  const std::string out = files.dir.file("out.vob");
  const auto [rc, done] = multiplex_dvd(out, {{files.video, MPGMUX_STREAM_VIDEO}, {files.ac3, MPGMUX_STREAM_AUDIO},
                                              {files.sub, MPGMUX_STREAM_OTHER | MPGMUX_OTHER_RECORD_FILE}},
                                        0x1010, [](mpeg_m_settings& s) { s.maxFileSize = 1, s.userMuxRate = 10080; }, {60});
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  nav_context c;
  c.audio_keys = {0xBD80};
  c.subpic_keys = {0xBD20};
  c.cells = {60};
  std::vector<std::string> parts = {out};
  for (int k = 1; exists(files.dir.file("out" + std::string(k < 10 ? "00" : "0") + std::to_string(k) + ".vob")); ++k)
    parts.push_back(files.dir.file("out" + std::string(k < 10 ? "00" : "0") + std::to_string(k) + ".vob"));
  ASSERT_GE(parts.size(), 2u);
  for (size_t k = 0; k < parts.size(); ++k) {
    SCOPED_TRACE(parts[k]);
    c.final_part = k + 1 == parts.size();
    const dvd_reading r(parts[k], 900900);
    expect_navigation(r, c);
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(parts[k], &err)) << err;
  }
  EXPECT_EQ(c.cell, 2);
  EXPECT_EQ(c.next_cell, 1u);
}

// An output of the caller's keeps the side messages.
std::pair<int32_t, int32_t> multiplex_captured(capture_output& cap, const std::vector<mux_input_file>& inputs,
                                               int32_t preset_code = 0x1010, int32_t abort = 0, int32_t ext_flags = 0) {
  mpeg_m_settings s = preset(preset_code);
  mpeg_mux* m = mpegOutMuxNew(lookup, &s);
  if (!m) return {16, 16};
  mux_output_options o{};
  o.MuxExtFeatureFlags = ext_flags;
  EXPECT_EQ(mpegOutMuxInitFileBS(m, &o, &cap.bs), 0);
  for (const auto& [file, kind, bit_rate] : inputs) {
    stream_settings ss{};
    ss.flags = kind;
    EXPECT_EQ(mpegOutMuxAddFile(m, &ss, file.c_str(), bit_rate), 0) << file;
  }
  const int32_t rc = mpegOutMux(m);
  const int32_t done = mpegOutMuxDone(m, abort);
  mpegOutMuxFree(m);
  return {rc, done};
}

// A last VOBU under 0.4 s joins the one before: its navigation pack is dropped (0xE0203 names
// its sector) and the VOBU before reaches to the end of the stream.
TEST(MuxDvd, AShortLastVobuJoinsThePreviousOne) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  dvd_files files(95);  // six groups of 15 pictures and one of 5
  if (files.video.empty()) GTEST_SKIP() << "the MPEG video encoder library is not built";
  const std::string out = files.dir.file("out.vob");
  const auto [rc, done] = multiplex_dvd(out, {{files.video, MPGMUX_STREAM_VIDEO}, {files.mp2, MPGMUX_STREAM_AUDIO}});
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  const dvd_reading r(out, 900900);
  EXPECT_EQ(r.nav.size(), 6u);
  nav_context c;
  c.audio_keys = {0xC0};
  expect_navigation(r, c);

  capture_output cap;
  ASSERT_EQ(multiplex_captured(cap, {{files.video, MPGMUX_STREAM_VIDEO}, {files.mp2, MPGMUX_STREAM_AUDIO}}),
            std::make_pair(0, 0));
  EXPECT_EQ(cap.bytes.size(), r.bytes.size());
  EXPECT_EQ(cap.count(0xF1000), 1u);
  EXPECT_EQ(cap.count(0xF2000), 6u);
  EXPECT_EQ(cap.count(0xE0002), 6u);
  EXPECT_EQ(cap.count(0xF4000), 1u);
  EXPECT_EQ(cap.count(0xE0020), 1u);
  ASSERT_EQ(cap.count(0xE0203), 1u);
  EXPECT_EQ(cap.count(0xE0102), 6u);
}

// An aborted job sends 0xF8000: the file writer leaves every navigation pack as written, its
// search entries still zero.
TEST(MuxDvd, AnAbortedJobKeepsThePlaceholders) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  dvd_files files(60);
  if (files.video.empty()) GTEST_SKIP() << "the MPEG video encoder library is not built";
  const std::string out = files.dir.file("out.vob");
  {
    mpeg_m_settings s = preset(0x1010);
    mpeg_mux* m = mpegOutMuxNew(lookup, &s);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(mpegOutMuxInitFile(m, nullptr, out.c_str()), 0);
    stream_settings ss{};
    ss.flags = MPGMUX_STREAM_VIDEO;
    ASSERT_EQ(mpegOutMuxAddFile(m, &ss, files.video.c_str(), 0), 0);
    ASSERT_EQ(mpegOutMux(m), 0);
    mpegOutMuxDone(m, 1);
    mpegOutMuxFree(m);
  }
  const dvd_reading r(out, 900900);
  ASSERT_GE(r.nav.size(), 3u);
  for (size_t s : r.nav) {
    EXPECT_EQ(be32(&r.bytes[s * kSector + 1345]), 0u) << s;
    EXPECT_EQ(be32(&r.bytes[s * kSector + 45]), s);
  }
  capture_output cap;
  ASSERT_EQ(multiplex_captured(cap, {{files.video, MPGMUX_STREAM_VIDEO}}, 0x1010, 1).first, 0);
  EXPECT_EQ(cap.count(0xF8000), 1u);
}

// Without video, audio input 0 opens a VOBU every 0.4 s: each navigation pack stands right
// before the audio pack whose first frame reaches the VOBU's start.
TEST(MuxDvd, AudioOnlyOpensAVobuEvery400Ms) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string mp2 = encode_layer(dir, 2, 12, 4.0);
  if (mp2.empty()) GTEST_SKIP() << "the MPEG audio encoder library is not built";
  const std::string out = dir.file("out.vob");
  const auto [rc, done] = multiplex_dvd(out, {{mp2, MPGMUX_STREAM_AUDIO}});
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  const dvd_reading r(out, 900900);
  ASSERT_TRUE(r.w.ok) << r.w.fault;
  ASSERT_GE(r.nav.size(), 9u);
  EXPECT_LE(r.nav.size(), 11u);
  int64_t first = -1;
  for (size_t v = 0; v < r.nav.size(); ++v) {
    const pes_packet* next = nullptr;
    for (const pes_packet& pk : r.w.packets)
      if ((pk.end - 1) / kSector == r.nav[v] + 1) next = &pk;
    ASSERT_NE(next, nullptr) << v;
    EXPECT_EQ(next->key, 0xC0);
    ASSERT_TRUE(next->pts) << v;
    if (first < 0) first = next->pts_90k;
    // The frame that opens VOBU v reaches v × 0.4 s from the first, within one frame (24 ms).
    EXPECT_GE(next->pts_90k - first, int64_t(v) * 36000) << v;
    EXPECT_LT(next->pts_90k - first, int64_t(v) * 36000 + 2160) << v;
  }
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
}

// DVD-VR (types 14 and 15): the real-time data pack opens every VOBU with the options block at
// its offsets; with the navigation buffering (0x100) the stream is the same and decodes.
TEST(MuxDvd, DvdVrDataPacksOpenTheVobus) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  dvd_files files(60);
  if (files.video.empty()) GTEST_SKIP() << "the MPEG video encoder library is not built";
  std::vector<uint8_t> block(MUX_DVD_VR_BLOCK);
  for (size_t k = 0; k < block.size(); ++k) block[k] = uint8_t(k * 13 + 5);
  std::vector<uint8_t> first;
  for (int32_t flags : {0, int32_t{MUX_EXT_DVD_VR_NAV}}) {
    SCOPED_TRACE(flags);
    const std::string out = files.dir.file("vr" + std::to_string(flags) + ".vro");
    mpeg_m_settings s = preset(0x1012);
    mpeg_mux* m = mpegOutMuxNew(lookup, &s);
    ASSERT_NE(m, nullptr);
    mux_output_options o{};
    o.MuxExtFeatureFlags = flags;
    o.dvdVrBlock = block.data();
    ASSERT_EQ(mpegOutMuxInitFile(m, &o, out.c_str()), 0);
    for (const auto& [file, kind] : {std::pair{files.video, MPGMUX_STREAM_VIDEO}, std::pair{files.ac3, MPGMUX_STREAM_AUDIO}}) {
      stream_settings ss{};
      ss.flags = kind;
      ASSERT_EQ(mpegOutMuxAddFile(m, &ss, file.c_str(), 0), 0);
    }
    ASSERT_EQ(mpegOutMux(m), 0);
    ASSERT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);
    const auto bytes = zandu_test::read_file(out);
    const ps_walk w = walk(bytes);
    ASSERT_TRUE(w.ok) << w.fault;
    size_t packs = 0;
    for (size_t off : w.private2) {
      ASSERT_EQ(off % kSector, 38u);
      const uint8_t* p = &bytes[off - 38];
      EXPECT_EQ(p[44], 0x50);
      EXPECT_EQ(std::vector<uint8_t>(p + 66, p + 69), std::vector<uint8_t>(block.begin(), block.begin() + 3));
      EXPECT_EQ(std::vector<uint8_t>(p + 72, p + 104), std::vector<uint8_t>(block.begin() + 3, block.begin() + 35));
      EXPECT_EQ(std::vector<uint8_t>(p + 104, p + 2048), std::vector<uint8_t>(block.begin() + 35, block.end()));
      ++packs;
    }
    EXPECT_GE(packs, 3u);
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
    if (first.empty()) first = bytes;
    else EXPECT_EQ(bytes, first);
  }
}

// With the DVD option (MuxExtFeatureFlags 0x80) the first video packet of every VOBU carries 3
// header bytes more, where STD fields would stand; every pack keeps its sector.
TEST(MuxDvd, TheDvdOptionGivesTheFirstPacketsOfAVobuThreeHeaderBytes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  dvd_files files(60);
  if (files.video.empty()) GTEST_SKIP() << "the MPEG video encoder library is not built";
  for (int32_t flags : {0, int32_t{MUX_EXT_DVD_NAV_OPTION}}) {
    SCOPED_TRACE(flags);
    capture_output cap;
    ASSERT_EQ(multiplex_captured(cap, {{files.video, MPGMUX_STREAM_VIDEO}, {files.mp2, MPGMUX_STREAM_AUDIO}}, 0x1010, 0, flags),
              std::make_pair(0, 0));
    const ps_walk w = walk(cap.bytes);
    ASSERT_TRUE(w.ok) << w.fault;
    ASSERT_EQ(cap.bytes.size() % kSector, 0u);
    size_t vobus = 0;
    for (size_t off : w.private2) {
      if (off % kSector != 38 || cap.bytes[off + 6] != 0) continue;
      const size_t next = off - 38 + kSector;
      ASSERT_EQ(be32(&cap.bytes[next + 14]), 0x1E0u);
      // The I picture's packet: PTS and DTS, then the STD fields (first VOBU) or the 3 bytes.
      const uint8_t header_length = cap.bytes[next + 14 + 8];
      EXPECT_EQ(header_length, vobus == 0 || flags ? 13 : 10) << "VOBU " << vobus;
      ++vobus;
    }
    EXPECT_GE(vobus, 3u);
    const std::string file = files.dir.file("option.vob");
    ASSERT_TRUE(zandu_test::write_file(file, cap.bytes));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  }
}

}  // namespace
