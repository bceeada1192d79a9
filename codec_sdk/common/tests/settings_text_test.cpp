// Settings text files: the cases as a table, the capacities, the list applier and the writer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "settings_text.h"
#include "zandu_test/peers.h"

namespace {

// Each table row points into the object that holds it, so a copied Targets would still write to
// the original. The row with the null name ends the table, and the 3 on the list row is its number
// of slots.
struct Targets {
  int32_t profile = -1;
  float gain = 0;
  char name[kSettingsTextSize] = {};
  char files[3][kSettingsTextSize] = {};
  settings_key table[5] = {{"Profile", &profile, SETTINGS_INT, 0},
                           {"Gain", &gain, SETTINGS_FLOAT, 0},
                           {"Name", name, SETTINGS_TEXT, 0},
                           {"SrcFileName", files, SETTINGS_LIST, 3},
                           {nullptr, nullptr, 0, 0}};
};

// The stream is a temporary, so its text is flushed and the file closed before the reader opens
// it; binary mode keeps the bytes exactly as given.
int32_t ReadText(const std::string& text, Targets& t) {
  zandu_test::TempDir dir;
  const std::string file = dir.file("s.txt");
  std::ofstream(file, std::ios::binary) << text;
  return read_settings_text(file.c_str(), t.table);
}

TEST(SettingsText, Cases) {
  struct Row {
    const char* text;
    int32_t result, profile;
    const char* file0;
    const char* file1;
  };
  // Some results are easy to misread: a key cut off by the end of the text succeeds and stores
  // nothing; another key between two list entries restarts the list, so "b" replaces "a" in slot
  // 0; a quoted text is cut at its newline, yet reading resumes after the closing quote; a fourth
  // entry in a row fails but leaves the earlier ones stored.
  const Row rows[] = {
      {"profile = 3\n", 0, 3, "", ""},
      {"SrcFileName = a.m2v\nSrcFileName = \"my clip.wav\"\n", 0, -1, "a.m2v", "my clip.wav"},
      {"Profile 3\n", -28, -1, "", ""},
      {"# Profile = 3\n", 0, -1, "", ""},
      {"Profile = 3 ; and more words\n", 0, 3, "", ""},
      {"Profile = 3, other = 4\n", 0, 3, "", ""},
      {"Profile = x\n", -28, -1, "", ""},
      {"Profile", 0, -1, "", ""},
      {"Profile =", 0, -1, "", ""},
      {"SrcFileName = a\nProfile = 1\nSrcFileName = b\n", 0, 1, "b", ""},
      {"SrcFileName = \"a b\nc, d\" Profile = 2\n", 0, 2, "a b", ""},
      {"SrcFileName = a\nSrcFileName = b\nSrcFileName = c\nSrcFileName = d\n", -28, -1, "a", "b"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    // Fresh targets for each row, so -1 and empty texts show that nothing was stored.
    Targets t;
    EXPECT_EQ(ReadText(r.text, t), r.result);
    EXPECT_EQ(t.profile, r.profile);
    EXPECT_STREQ(t.files[0], r.file0);
    EXPECT_STREQ(t.files[1], r.file1);
  }
}

TEST(SettingsText, Capacities) {
  Targets t;
  EXPECT_EQ(ReadText(std::string(60001, ' '), t), -28);
  EXPECT_EQ(ReadText(std::string(60000, ' '), t), 0);
  std::string many;
  // These 1,001 words take only 2,002 characters, far below the 60,000 accepted above, so length
  // is not what fails here.
  for (int i = 0; i < 1001; ++i) many += "x ";
  EXPECT_EQ(ReadText(many, t), -28);
  // Texts keep 1,023 characters and their terminator.
  EXPECT_EQ(ReadText("Name = " + std::string(2000, 'n') + "\nGain = 1.5\n", t), 0);
  EXPECT_EQ(std::strlen(t.name), size_t(kSettingsTextSize - 1));
  EXPECT_FLOAT_EQ(t.gain, 1.5f);
  EXPECT_EQ(read_settings_text("/nonexistent/settings.txt", t.table), -28);
}

TEST(SettingsText, ListAndWriter) {
  Targets t;
  const char* list[] = {"junk", "PROFILE", "=", "7", "Gain", "=", "Name", "=", "clip", nullptr};
  EXPECT_EQ(apply_settings_list(list, t.table), 0);
  EXPECT_EQ(t.profile, 7);
  EXPECT_STREQ(t.name, "clip");  // a float passes over its key and "=" only
  const char* bad[] = {"Profile", "7", nullptr};
  EXPECT_EQ(apply_settings_list(bad, t.table), -28);
  EXPECT_EQ(apply_settings_list(nullptr, t.table), -28);
  // The answer is the zero-based row in the table, found whatever the letter case.
  EXPECT_EQ(find_settings_key(t.table, "srcfilename"), 3);
  EXPECT_EQ(find_settings_key(t.table, "none"), -1);

  std::strcpy(t.name, "clip");
  zandu_test::TempDir dir;
  const std::string file = dir.file("out.txt");
  ASSERT_EQ(write_settings_text(file.c_str(), t.table), 0);
  const auto bytes = zandu_test::read_file(file);
  const std::string rule(79, '#');
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            rule + "\n# Settings and input data\n" + rule + "\n" + "Profile                     = 7\n" +
                "Gain                        = unknown type\n" + "Name                        = clip\n" +
                "SrcFileName                 = unknown type\n");
  EXPECT_EQ(write_settings_text("", t.table), -28);
  // Read back through the keys the writer prints values for.
  Targets back;
  // Row 2 is copied before it becomes the end marker. That leaves Profile and Name, so the written
  // "unknown type" lines match no key and are passed over.
  back.table[1] = back.table[2];
  back.table[2] = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(read_settings_text(file.c_str(), back.table), 0);
  EXPECT_EQ(back.profile, 7);
  EXPECT_STREQ(back.name, "clip");
}

}  // namespace
