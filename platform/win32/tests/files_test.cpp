/*
 * Exercises the file helpers against the real file system: temporary names, access, times, volume
 * queries and replacement. Several tests change state of the whole process, namely TZ, the umask
 * and the fixed volume answer, and put it back before they end. An early ASSERT failure skips the
 * rest of a test, including its restoring steps.
 */
#include "win32/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

TEST(PlatformFiles, PrivateTempFolderIsOwnerOnlyAndNamesAreExclusive) {
  std::string dir = platform_private_temp_dir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(platform_private_temp_dir(), dir);  // one folder per process
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string a = platform_create_temp_name(dir, "tst");
  std::string b = platform_create_temp_name(dir, "tst");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  // The checks below show that each name already exists as an empty file, which is what keeps a
  // second call from getting the same one.
  EXPECT_NE(a, b);
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(platform_list_files(dir, "tst").size(), 2u);
  EXPECT_TRUE(platform_list_files(dir, "other").empty());
  unlink(a.c_str());
  unlink(b.c_str());
}

TEST(PlatformFiles, AccessModesAndTimes) {
  std::string path = platform_private_temp_dir() + "access_probe";
  { std::ofstream(path) << "x"; }
  // Mode 0 asks only whether the file exists; 6 asks for reading and writing together.
  EXPECT_TRUE(platform_file_access(path, 0));
  EXPECT_TRUE(platform_file_access(path, 6));
  int64_t t = 0;
  EXPECT_TRUE(platform_file_mtime(path, &t));
  // One billion seconds after 1970 falls in September 2001, so a zero or unset time fails here.
  EXPECT_GT(t, 1000000000);
  unlink(path.c_str());
  EXPECT_FALSE(platform_file_access(path, 0));
  EXPECT_FALSE(platform_file_mtime(path, &t));
}

TEST(PlatformFiles, DaylightSavingFollowsTheZone) {
  const char* old = std::getenv("TZ");
  // The value is copied because setenv may invalidate the pointer that getenv returned. The
  // pointer itself is later tested only for null, to tell an unset TZ from an empty one.
  std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  EXPECT_FALSE(platform_zone_has_daylight_saving());
  setenv("TZ", "Europe/Berlin", 1);
  EXPECT_TRUE(platform_zone_has_daylight_saving());
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(Volume, QueryOfAFolderAndOfAFileNotYetThere) {
  uint64_t free_here = 0;
  bool fat = true;
  ASSERT_TRUE(platform_volume_query(".", &free_here, &fat));
  EXPECT_GT(free_here, 0u);
  uint64_t free_new = 0;
  // Neither the folder nor the file exists, yet the query must still report the free space.
  ASSERT_TRUE(platform_volume_query("./no-such-folder/no-such-file.mpg", &free_new, &fat));
  EXPECT_GT(free_new, 0u);
  // From here a fixed answer replaces the real one, then a fixed failure does, until the clear
  // call brings real queries back.
  platform_fix_volume_answer(12345, true);
  ASSERT_TRUE(platform_volume_query("/", &free_new, &fat));
  EXPECT_EQ(free_new, 12345u);
  EXPECT_TRUE(fat);
  platform_fix_volume_failure();
  EXPECT_FALSE(platform_volume_query("/", &free_new, &fat));
  platform_clear_volume_answer();
  EXPECT_TRUE(platform_volume_query("/", &free_new, &fat));
}

// A replaced file keeps its permission bits; a new one gets 0644 less the umask, and the
// process's umask is never changed on the way (other threads create files meanwhile).
TEST(PlatformFiles, ReplaceKeepsModesAndLeavesTheUmask) {
  const std::string dir = platform_private_temp_dir() + "replace";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  // With mask 027 a new file's 0644 becomes 0640, which tells it apart from a file that ignored
  // the umask.
  const mode_t before = umask(027);
  const std::string fresh = dir + "/fresh.txt", kept = dir + "/kept.txt";
  ASSERT_TRUE(platform_replace_file(fresh, "abc", 3));
  struct stat st{};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_size, 3);
  { std::ofstream(kept) << "old"; }
  // 0604 lets others read, a bit the mask 027 would strip, so the mode survives only if it is
  // carried over explicitly.
  ASSERT_EQ(chmod(kept.c_str(), 0604), 0);
  ASSERT_TRUE(platform_replace_file(kept, "new contents", 12));
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(st.st_size, 12);
  // umask returns the previous mask, so this one call both restores the old value and proves that
  // 027 was still in force.
  EXPECT_EQ(umask(before), mode_t(027));
  EXPECT_FALSE(platform_replace_file(dir + "/no/such/folder/x", "a", 1));
  EXPECT_EQ(platform_list_files(dir, "").size(), 2u) << "a temporary sibling was left behind";
  std::remove(fresh.c_str());
  std::remove(kept.c_str());
  rmdir(dir.c_str());
}
