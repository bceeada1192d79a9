// DVD information files: kind by signature, the title set's number from its name, the titles
// of the disc's title table that play from it, and the refusals by name.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>

#include "container.h"
#include "ifo_set.h"
#include "reader_harness.h"

using namespace reader_test;

namespace {

// A manager with a title table at sector 1: title 1 in set 1, titles 2 and 3 in set 3.
std::vector<uint8_t> manager_image() {
  std::vector<uint8_t> m(4096, 0);
  memcpy(m.data(), "DVDVIDEO-VMG", 12);
  m[0xC7] = 1;  // title search pointer table at sector 1
  uint8_t* t = m.data() + 2048;
  t[1] = 3;
  const uint8_t entries[3][12] = {{0, 1, 0, 4, 0, 0, 1, 1, 0, 0, 1, 0},
                                  {0, 2, 0, 7, 0, 0, 3, 1, 0, 0, 2, 0},
                                  {0, 1, 0, 2, 0, 0, 0x83, 2, 0, 0, 3, 0}};  // top bit is no part of the set number
  for (int i = 0; i < 3; ++i) memcpy(t + 8 + 12 * i, entries[i], 12);
  return m;
}

struct Reader {
  Reader() {
    mpegInInfoInit(info.get());
    info->err_printf = &record_printf;
    EXPECT_EQ(reader_create_state(info.get()), 0);
    reader_resolve_callbacks(info.get());
  }
  ~Reader() {
    release_ifo(info.get());
    mpegInCloseMPEG(info.get());
  }
  int open(const std::string& name, int info_only, uint32_t menu = 0) {
    mpegin_reader_state* s = reader_state(info.get());
    snprintf(s->file_name, sizeof s->file_name, "%s", name.c_str());
    s->info_only = info_only;
    info->use_vts_menu = menu;
    messages().clear();
    return find_ifo_streams(info.get());
  }
  mpegin_reader_state* s() { return reader_state(info.get()); }
  std::unique_ptr<mpegInInfo> info = std::make_unique<mpegInInfo>();
};

TEST(ReaderIfo, KindsSetNumbersAndTitles) {
  zandu_test::TempDir dir;
  ASSERT_TRUE(zandu_test::write_file(dir.file("video_ts.ifo"), manager_image()));
  std::vector<uint8_t> vts(2048, 0);
  memcpy(vts.data(), "DVDVIDEO-VTS", 12);
  ASSERT_TRUE(zandu_test::write_file(dir.file("VTS_03_0.IFO"), vts));
  std::vector<uint8_t> vr(2048, 0);
  memcpy(vr.data(), "DVD_RTR_VMG0", 12);
  ASSERT_TRUE(zandu_test::write_file(dir.file("VR_MANGR.IFO"), vr));

  Reader r;
  ASSERT_EQ(r.open(dir.file("VTS_03_0.IFO"), 0), 0);
  EXPECT_EQ(r.s()->ifo_kind, uint32_t(IFO_TITLE_SET));
  EXPECT_EQ(r.s()->ifo_title_set, 3u);
  ASSERT_EQ(r.s()->ifo_title_count, 2u);
  EXPECT_EQ(r.s()->ifo_titles[0].title_number, 2u);
  EXPECT_EQ(r.s()->ifo_titles[0].angles, 2u);
  EXPECT_EQ(r.s()->ifo_titles[0].chapters, 7u);
  EXPECT_EQ(r.s()->ifo_titles[1].vts_title, 2u);

  ASSERT_EQ(r.open(dir.file("VTS_03_0.IFO"), 0, 1), 0);
  EXPECT_EQ(r.s()->ifo_kind, uint32_t(IFO_TITLE_SET_MENU));

  ASSERT_EQ(r.open(dir.file("VTS_03_0.IFO"), 1), 0);  // information opens skip the title table
  EXPECT_EQ(r.s()->ifo_title_count, 0u);

  ASSERT_EQ(r.open(dir.file("video_ts.ifo"), 0), 0);
  EXPECT_EQ(r.s()->ifo_kind, uint32_t(IFO_VIDEO_MANAGER));
  EXPECT_EQ(r.s()->ifo_title_count, 3u);

  ASSERT_EQ(r.open(dir.file("VR_MANGR.IFO"), 0), 0);
  EXPECT_EQ(r.s()->ifo_kind, uint32_t(IFO_RECORDING_MANAGER));
  EXPECT_EQ(r.s()->ifo_title_count, 0u);

  // A title set without a manager beside it keeps its own information.
  zandu_test::TempDir alone;
  ASSERT_TRUE(zandu_test::write_file(alone.file("VTS_01_0.IFO"), vts));
  ASSERT_EQ(r.open(alone.file("VTS_01_0.IFO"), 0), 0);
  EXPECT_EQ(r.s()->ifo_title_set, 1u);
  EXPECT_EQ(r.s()->ifo_title_count, 0u);
  EXPECT_TRUE(messages().empty());
}

TEST(ReaderIfo, RefusalsByName) {
  zandu_test::TempDir dir;
  ASSERT_TRUE(zandu_test::write_file(dir.file("small.ifo"), std::vector<uint8_t>(2047, 0)));
  std::vector<uint8_t> other(2048, 0);
  memcpy(other.data(), "DVDAUDIO-ATS", 12);
  ASSERT_TRUE(zandu_test::write_file(dir.file("audio.ifo"), other));
  const struct {
    const char* file;
    const char* message;
  } rows[] = {
      {"missing.ifo", "FindStreams_IFO: IFO file not found"},
      {"small.ifo", "FindStreams_IFO: IFO file is too small"},
      {"audio.ifo", "FindStreams_IFO: Unknown IFO file"},
  };
  Reader r;
  for (const auto& row : rows) {
    EXPECT_EQ(r.open(dir.file(row.file), 0), 1) << row.file;
    ASSERT_FALSE(messages().empty()) << row.file;
    EXPECT_EQ(messages().back(), row.message) << row.file;
    EXPECT_EQ(r.s()->ifo_image, nullptr) << row.file;
  }
}

}  // namespace

namespace {

// A title set dvdauthor built from an ffmpeg DVD stream: its IFO file is a title set whose
// manager lists one title of one angle.
TEST(ReaderIfo, DvdauthorTitleSet) {
  if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("dvdauthor")) GTEST_SKIP() << "no peers";
  zandu_test::TempDir dir;
  const std::string vob = dir.file("d.vob"), out = dir.file("disc");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=1", "-f", "lavfi", "-i",
                                  "sine=duration=1", "-target", "pal-dvd", "-aspect", "4:3", vob})
                  .ok());
  const std::string dvdauthor = zandu_test::find_program("dvdauthor");
  ASSERT_TRUE(zandu_test::run({"env", "VIDEO_FORMAT=PAL", dvdauthor, "-o", out, "-t", vob}).ok());
  ASSERT_TRUE(zandu_test::run({"env", "VIDEO_FORMAT=PAL", dvdauthor, "-o", out, "-T"}).ok());
  const std::string ifo = out + "/VIDEO_TS/VTS_01_0.IFO";

  Reader r;
  ASSERT_EQ(r.open(ifo, 0), 0);
  EXPECT_EQ(r.s()->ifo_title_set, 1u);
  ASSERT_EQ(r.s()->ifo_title_count, 1u);
  EXPECT_EQ(r.s()->ifo_titles[0].angles, 1u);
}

// Three chapters give a chain of three cells: every one is in the time map, timed from the
// navigation packs and laid end to end.
TEST(ReaderIfo, CellTimeMapHoldsEveryCell) {
  if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("dvdauthor")) GTEST_SKIP() << "no peers";
  zandu_test::TempDir dir;
  const std::string vob = dir.file("d.vob"), out = dir.file("disc");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=3", "-f", "lavfi", "-i",
                                  "sine=duration=3", "-target", "pal-dvd", "-aspect", "4:3", "-g", "12", vob})
                  .ok());
  const std::string dvdauthor = zandu_test::find_program("dvdauthor");
  ASSERT_TRUE(zandu_test::run({"env", "VIDEO_FORMAT=PAL", dvdauthor, "-o", out, "-t", "-c", "0,1,2", vob}).ok());
  ASSERT_TRUE(zandu_test::run({"env", "VIDEO_FORMAT=PAL", dvdauthor, "-o", out, "-T"}).ok());
  const std::string ifo = out + "/VIDEO_TS/VTS_01_0.IFO";
  // The cell count the IFO states for the chain.
  const std::vector<uint8_t> image = zandu_test::read_file(ifo);
  ASSERT_GE(image.size(), 4096u);
  auto be32 = [&](size_t at) { return uint32_t(image[at]) << 24 | image[at + 1] << 16 | image[at + 2] << 8 | image[at + 3]; };
  const size_t pgcit = size_t(be32(0xCC)) * 2048, pgc = pgcit + be32(pgcit + 12);
  const uint32_t cells = image[pgc + 3];
  ASSERT_EQ(cells, 3u);

  ReaderFolder f;
  auto info = info_for(f, ifo);
  ASSERT_EQ(mpegInGetInfo(info.get()), 0);
  EXPECT_EQ(info->has_video, 1u);
  // A decoding-style open of the same set keeps the demultiplexer for the map.
  ASSERT_EQ(reader_create_state(info.get()), 0);
  reader_resolve_callbacks(info.get());
  mpegin_reader_state* s = reader_state(info.get());
  snprintf(s->file_name, sizeof s->file_name, "%s", ifo.c_str());
  ASSERT_EQ(reader_prepare_open(info.get(), 0, 0), 0);
  ASSERT_EQ(container_setup(info.get()), 0);
  ASSERT_EQ(build_cell_time_map(info.get()), 0);
  ASSERT_EQ(s->cell_count, cells);
  EXPECT_EQ(info->first_cell_position[0], uint32_t(s->cells[0].first_byte));
  int64_t total = 0;
  for (uint32_t c = 0; c < cells; ++c) {
    const mpegin_cell& cell = s->cells[c];
    EXPECT_GE(cell.clock, 0) << c;
    EXPECT_GT(cell.duration, 0) << c;
    EXPECT_EQ(cell.start_time, info->video_start_time + total) << c;
    if (c) {
      EXPECT_EQ(cell.first_byte, s->cells[c - 1].last_byte + 1) << c;
    }
    total += cell.duration;
    int64_t first = -1;
    EXPECT_EQ(locate_cell(info.get(), cell.start_time + cell.duration / 2, &first), int32_t(c));
    EXPECT_EQ(first, cell.first_byte);
  }
  EXPECT_NEAR(double(total), 3.0 * 27000000, 27000000 / 25.0 * 2);
  EXPECT_EQ(info->video_start_time, s->cells[0].clock);
  mpegInCloseMPEG(info.get());
  info->state = nullptr;
}

}  // namespace
