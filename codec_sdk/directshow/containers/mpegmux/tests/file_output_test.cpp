// File mode: part names, the guards and their events, split parts with the exact QPL list,
// side files numbered in step.
#include "file_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "win32/files.h"
#include "win32/system.h"
#include "zandu_test/peers.h"

using namespace muxmpeg;

namespace {

struct events {
  std::vector<int32_t> codes;
  static void post(void* c, int32_t code) { static_cast<events*>(c)->codes.push_back(code); }
};

std::string text_of(const std::string& path) {
  const auto b = zandu_test::read_file(path);
  return std::string(b.begin(), b.end());
}

}  // namespace

TEST(PathParts, NamesOfPartsListsAndSideFiles) {
  struct row {
    const char* path;
    const char* part1;
    const char* name;
  } rows[] = {
      {"/out/movie.mpg", "/out/movie0001.mpg", "movie.mpg"},
      {"C:\\out\\movie.mpg", "C:\\out\\movie0001.mpg", "movie.mpg"},
      {"/out.d/movie", "/out.d/movie0001", "movie"},
      {"C:\\a.b\\movie", "C:\\a.b\\movie0001", "movie"},
      {"movie.ts", "movie0001.ts", "movie.ts"},
      {"x/a; b.mpg", "x/a; b0001.mpg", "a; b.mpg"},
      {"C:\\out/sub\\d/movie.mpg", "C:\\out/sub\\d/movie0001.mpg", "movie.mpg"},
      {"/srv/a\\b/movie.mpg", "/srv/a\\b/movie0001.mpg", "movie.mpg"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(path_parts::of(r.path).numbered(1), r.part1) << r.path;
    EXPECT_EQ(file_name_of(r.path), r.name) << r.path;
  }
  EXPECT_EQ(path_parts::of("C:\\out\\movie.mpg").with_extension(".qpl"), "C:\\out\\movie.qpl");
}

TEST(FileOutput, SplitPartsTheirListAndSideFiles) {
  zandu_test::TempDir dir;
  events ev;
  std::atomic<bool> failed{false};
  file_output::options o;
  o.name = dir.file("movie.mpg");
  o.split_mode = o.list = true;
  o.video_index = o.audio_index = true;
  {
    file_output out(o, events::post, &ev, &failed);
    ASSERT_TRUE(out.open());
    std::vector<uint8_t> a(1000, 1), b(20, 2);
    EXPECT_EQ(out.write(a.data(), 1000), 0);
    EXPECT_EQ(out.write_side(1, b.data(), 20), 0);
    EXPECT_EQ(out.split(), 0);
    EXPECT_EQ(out.split_side(1), 0);
    EXPECT_EQ(out.split_side(2), 0);
    EXPECT_EQ(out.write(b.data(), 20), 0);
    EXPECT_EQ(out.session_bytes(), 1020u);
  }
  EXPECT_EQ(ev.codes, (std::vector<int32_t>{EVENT_NEXT_PART}));
  EXPECT_FALSE(failed.load());
  EXPECT_EQ(zandu_test::read_file(dir.file("movie0000.mpg")).size(), 1000u);
  EXPECT_EQ(zandu_test::read_file(dir.file("movie0001.mpg")).size(), 20u);
  EXPECT_EQ(text_of(dir.file("movie.qpl")), "QPLF\r\nmovie0000.mpg; 1000\r\nmovie0001.mpg; 20\r\n");
  EXPECT_EQ(zandu_test::read_file(dir.file("movie0000.vdx")).size(), 20u);
  EXPECT_TRUE(platform_file_access(dir.file("movie0001.vdx"), 0));
  EXPECT_TRUE(platform_file_access(dir.file("movie0001.adx"), 0));
}

// A list that cannot be written whole (its name is taken by a folder) posts 0x8406 and leaves
// neither a partial list nor its temporary file behind.
TEST(FileOutput, AListThatCannotBeWrittenPostsItsEvent) {
  zandu_test::TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("movie.qpl")));
  events ev;
  std::atomic<bool> failed{false};
  file_output::options o;
  o.name = dir.file("movie.mpg");
  o.split_mode = o.list = true;
  {
    file_output out(o, events::post, &ev, &failed);
    ASSERT_TRUE(out.open());
    std::vector<uint8_t> a(100, 1);
    EXPECT_EQ(out.write(a.data(), 100), 0);
  }
  EXPECT_EQ(ev.codes, (std::vector<int32_t>{EVENT_FILE_ERROR}));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("movie.qpl")));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"movie.qpl", "movie0000.mpg"}));
}

TEST(FileOutput, GuardsPostTheirEventAndStopTheSession) {
  zandu_test::TempDir dir;
  std::vector<uint8_t> data(4096, 7);
  struct row {
    const char* name;
    bool split_mode, fat;
    bool free_known;
    uint64_t free_space;
    uint32_t time_limit;
    int32_t event;
    size_t kept;  // bytes of the file after the refusal
  } rows[] = {
      {"free space", false, false, true, file_output::kFreeSpaceGuard + 6000, 0, EVENT_DISK_FULL, 4096},
      {"time limit", false, false, false, 0, 1, EVENT_TIME_LIMIT, 4096},
      {"split refused", false, false, false, 0, 0, EVENT_PART_LIMIT, 4096},
      {"split refused, FAT clamp", false, true, false, 0, 0, EVENT_FAT_LIMIT, 4096},
  };
  for (const row& r : rows) {
    events ev;
    std::atomic<bool> failed{false};
    file_output::options o;
    o.name = dir.file(std::string(r.name) + ".mpg");
    o.fat_limited = r.fat;
    o.free_known = r.free_known;
    o.free_space = r.free_space;
    o.time_limit_ms = r.time_limit;
    o.start_ms = timeGetTime() - 10;
    file_output out(o, events::post, &ev, &failed);
    ASSERT_TRUE(out.open()) << r.name;
    int32_t first = out.write(data.data(), 4096);
    if (r.event == EVENT_PART_LIMIT || r.event == EVENT_FAT_LIMIT) {
      EXPECT_EQ(first, 0);
      EXPECT_NE(out.split(), 0) << r.name;
    } else if (r.event == EVENT_TIME_LIMIT) {
      EXPECT_NE(first, 0) << r.name << ": the bytes are written, the session stops";
    } else {
      EXPECT_EQ(first, 0);
      EXPECT_NE(out.write(data.data(), 4096), 0) << r.name;
    }
    EXPECT_NE(out.write(data.data(), 10), 0) << r.name;
    EXPECT_TRUE(failed.load()) << r.name;
    ASSERT_FALSE(ev.codes.empty()) << r.name;
    EXPECT_EQ(ev.codes.front(), r.event) << r.name;
    out.close();
    EXPECT_EQ(zandu_test::read_file(o.name).size(), r.kept) << r.name;
  }
}

TEST(FileOutput, AFileUnderARegularFileCannotBeOpened) {
  zandu_test::TempDir dir;
  ASSERT_TRUE(zandu_test::write_file(dir.file("plain"), "x", 1));
  events ev;
  std::atomic<bool> failed{false};
  file_output::options o;
  o.name = dir.file("plain/out.mpg");
  file_output out(o, events::post, &ev, &failed);
  EXPECT_FALSE(out.open());
  EXPECT_EQ(ev.codes, (std::vector<int32_t>{EVENT_FILE_ERROR}));
  EXPECT_TRUE(failed.load());
}
