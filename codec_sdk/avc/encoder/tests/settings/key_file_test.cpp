/*
 * Exercises the textual form of the configuration: a table ties key names to typed addresses
 * inside the configuration, picture format and file name structures, and the parsers and the
 * writer work through that table. Text from memory or a file is split into tokens, and a key
 * followed by a separate "=" and a value stores straight into the bound field. Argument lists skip
 * the splitting, since their strings already are the tokens. Parsing stops at the first error with
 * -1 and does not undo earlier assignments, so the tests check field values as well as results.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "settings/config.h"
#include "settings/key_file.h"

using namespace avcenc;

namespace {

// The table points into this very object, so a copied records would still read and write the
// fields of the original.
struct records {
  avcenc_config c;
  avcenc_picture_format f;
  avcenc_file_names n;
  config_key table[kConfigKeyCount];
  records() {
    avcenc_config_defaults(&c, &f);
    // The defaults call covers the configuration and the format only; the file names have to be
    // cleared separately.
    std::memset(&n, 0, sizeof n);
    build_key_table(&c, &f, &n, table);
  }
  int32_t apply(const std::string& text) { return apply_config_text(text.data(), text.size(), table); }
};

// The process id keeps test processes running side by side off each other's files, and the
// destructor removes the file even when an ASSERT leaves the test early.
struct temp_file {
  std::string path;
  explicit temp_file(const char* name) {
    path = testing::TempDir() + "h264vout_" + std::to_string(getpid()) + "_" + name;
  }
  ~temp_file() { std::remove(path.c_str()); }
};

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(AvcKeyFile, TableHoldsEveryKeyOnce) {
  records r;
  for (int i = 0; i < kConfigKeyCount; ++i) {
    ASSERT_NE(r.table[i].name, nullptr) << i;
    // Keys are matched without regard to case, so two names differing only in case would already
    // be a duplicate.
    for (int j = 0; j < i; ++j) EXPECT_STRCASENE(r.table[i].name, r.table[j].name);
  }
  EXPECT_STREQ(r.table[0].name, "SourceFileName");
  EXPECT_STREQ(r.table[6].name, "FramesCount");
  EXPECT_STREQ(r.table[10].name, "Profile");
  EXPECT_STREQ(r.table[kConfigKeyCount - 1].name, "PrintProgress");
}

TEST(AvcKeyFile, DefaultConfigurationWritesAndReadsBackEqual) {
  records r;
  std::strcpy(r.c.StatFile, "stats file.avcs");
  r.n.FramesCount = 250;
  r.c.AlphaC0Offset = -3;
  temp_file file("written.cfg");
  ASSERT_EQ(write_config_file(file.path.c_str(), r.table), 0);
  const std::vector<std::string> lines = read_lines(file.path);
  ASSERT_EQ(lines.size(), 3u + kConfigKeyCount);
  EXPECT_EQ(lines[0], std::string(79, '#'));
  EXPECT_EQ(lines[1], "# Encoder settings and input data");
  EXPECT_EQ(lines[2], std::string(79, '#'));
  EXPECT_EQ(lines[3], "SourceFileName              = \"\"");  // empty values are quoted
  // Names are padded to 28 columns: 11 letters and 17 spaces here.
  EXPECT_EQ(lines[9], "FramesCount" + std::string(17, ' ') + "= 250");
  EXPECT_EQ(lines[13], "Profile                     = 77");

  EXPECT_EQ(lines[13 + 37], "StatFile                    = \"stats file.avcs\"");
  records back;
  // Filling the target with a junk pattern exposes any key the file fails to restore, and a string
  // stored without its terminator. The pointer member is not to keep that pattern, so it is reset.
  std::memset(&back.c, 0x5A, sizeof back.c);
  back.c.mp_stats_data = nullptr;
  std::string text;
  for (size_t i = 3; i < lines.size(); ++i) {
    text += lines[i] + "\n";
  }
  ASSERT_EQ(back.apply(text), 0);
  for (int i = 0; i < kConfigKeyCount; ++i) {
    if (r.table[i].type == key_type::integer)
      EXPECT_EQ(*static_cast<int32_t*>(back.table[i].target), *static_cast<int32_t*>(r.table[i].target))
          << r.table[i].name;
    else
      EXPECT_STREQ(static_cast<char*>(back.table[i].target), static_cast<char*>(r.table[i].target))
          << r.table[i].name;
  }
}

TEST(AvcKeyFile, Tokens) {
  struct token_case {
    const char* text;
    int32_t result;
    int32_t width, height;  // expected afterwards (defaults 352, 288)
    const char* stat_file;  // expected StatFile
  };
  // Besides blanks and line ends, "," and "|" separate tokens, while "#" and ";" start a comment
  // that runs to the end of the line. "=" counts only as a token of its own: "Width=720" is one
  // unknown token and is skipped, whereas "==" after a key is an error.
  const token_case cases[] = {
      {"Width = 720 # the width\n", 0, 720, 288, ""},
      {"Width=720\n", 0, 352, 288, ""},  // one token, not a key
      {"width = 720\nHEIGHT = 576\n", 0, 720, 576, ""},
      {"StatFile = \"a b, c\"\n", 0, 352, 288, "a b, c"},
      {"StatFile = \"a#b\" Width = 1\nHeight = 480\n", 0, 352, 480, "a"},  // comment inside quotes; next line fresh
      {"StatFile = x;y\nWidth=2\n", 0, 352, 288, "x"},
      {"Width,=,640|Height = 1\n", 0, 640, 288, ""},
      {"Width = 720\r\nHeight = 576\r\n", 0, 720, 576, ""},
      {"Width == 720\n", -1, 352, 288, ""},
      {"Width = 12abc\n", 0, 12, 288, ""},  // what follows the digits is ignored
      {"Width = abc\nHeight = 1\n", -1, 352, 288, ""},
      {"Width = 4294967297\n", -1, 352, 288, ""},  // beyond 32 bits
      {"Width = -2147483648\n", 0, INT32_MIN, 288, ""},
      {"Width = 2147483648\n", -1, 352, 288, ""},
      {"Height = 500 Width =", -1, 352, 500, ""},  // value missing at the very end
      {"Height = 500 Width", 0, 352, 500, ""},     // the last token is never a key
      {"Height = 500 Width = 640 Height = x", -1, 640, 500, ""},  // targets before a failure keep their values
      {"StatFile = \"\" Width = 5", 0, 5, 288, ""},
      {"", 0, 352, 288, ""},
  };
  for (const token_case& c : cases) {
    // A fresh set per case, because assignments made before a failure stay in place.
    records r;
    EXPECT_EQ(r.apply(c.text), c.result) << c.text;
    EXPECT_EQ(r.f.Width, c.width) << c.text;
    EXPECT_EQ(r.f.Height, c.height) << c.text;
    EXPECT_STREQ(r.c.StatFile, c.stat_file) << c.text;
  }
}

TEST(AvcKeyFile, TokenLimitAndLongStrings) {
  records r;
  std::string text;
  for (int i = 0; i < 999; ++i) text += "x ";
  text += "Width = 720";  // token 1000 is the key: its "=" and value are past the limit
  // The text holds 1002 tokens; splitting stops at the limit without an error. Width thereby
  // becomes the last token, which is not taken as a key, so the result is 0 and the width is
  // untouched.
  EXPECT_EQ(split_tokens(text.data(), text.size()).size(), kKeyFileMaxTokens);
  EXPECT_EQ(r.apply(text), 0);
  EXPECT_EQ(r.f.Width, 352);

  records s;
  const std::string value(3000, 'v');
  EXPECT_EQ(s.apply("StatFile = " + value), 0);
  // An overlong string is cut to 1023 characters plus the terminator, and the call still succeeds.
  EXPECT_EQ(std::strlen(s.c.StatFile), 1023u);
}

TEST(AvcKeyFile, FilesRefusedAndMissing) {
  records r;
  temp_file big("big.cfg");
  {
    std::ofstream out(big.path, std::ios::binary);
    std::string text = "Width = 720\n";
    // Padding with blanks keeps the content valid, so the size alone, one byte over 60,000, causes
    // the refusal. The inner block closes the stream, which puts the data on disk before it is
    // read.
    text.resize(60'001, ' ');
    out << text;
  }
  EXPECT_EQ(read_config_file(big.path.c_str(), r.table), -1);
  EXPECT_EQ(r.f.Width, 352);  // refused before anything was read

  temp_file ok("ok.cfg");
  {
    std::ofstream out(ok.path, std::ios::binary);
    std::string text = "Width = 720\n";
    text.resize(60'000, ' ');
    out << text;
  }
  EXPECT_EQ(read_config_file(ok.path.c_str(), r.table), 0);
  EXPECT_EQ(r.f.Width, 720);

  EXPECT_EQ(read_config_file("/nonexistent/h264vout.cfg", r.table), -1);
  EXPECT_EQ(read_config_file("", r.table), -1);
  EXPECT_EQ(write_config_file("", r.table), -1);
  EXPECT_EQ(write_config_file(nullptr, r.table), -1);
  EXPECT_EQ(write_config_file("/nonexistent/dir/h264vout.cfg", r.table), -1);

  temp_file engine("engine.cfg");
  // These overloads take the three structures instead of a ready table; the width of 720 written
  // here is the one read from ok.cfg above.
  EXPECT_EQ(write_config_file(engine.path.c_str(), &r.c, &r.f, &r.n), 0);
  records back;
  EXPECT_EQ(read_config_file(engine.path.c_str(), &back.c, &back.f, &back.n), 0);
  EXPECT_EQ(back.f.Width, 720);
}

TEST(AvcKeyFile, ArgumentList) {
  struct args_case {
    std::vector<const char*> args;
    int32_t result;
    int32_t width;
  };
  // No count is passed, so the closing null pointer is what ends the list. Unlike in a text, a key
  // as the last argument is an error here, not an ignored token.
  const args_case cases[] = {
      {{"Width", "=", "720", nullptr}, 0, 720},
      {{"junk", "WIDTH", "=", "640", nullptr}, 0, 640},
      {{"Width", "=", "a b", nullptr}, -1, 352},
      {{"Width", "=", nullptr}, -1, 352},  // value missing
      {{"Width", nullptr}, -1, 352},       // "=" missing
      {{"Width", "720", "=", nullptr}, -1, 352},
      {{nullptr}, 0, 352},
  };
  for (const args_case& c : cases) {
    records r;
    EXPECT_EQ(parse_config_args(c.args.data(), r.table), c.result);
    EXPECT_EQ(r.f.Width, c.width);
  }
  records r;
  EXPECT_EQ(parse_config_args(nullptr, r.table), -1);
  // An argument is one token whatever blanks it contains, so the value needs no quotes.
  const char* strings[] = {"StatFile", "=", "two words", "SourceFileName", "=", "in.yuv", nullptr};
  EXPECT_EQ(parse_config_args(strings, &r.c, &r.f, &r.n), 0);
  EXPECT_STREQ(r.c.StatFile, "two words");
  EXPECT_STREQ(r.n.SourceFileName, "in.yuv");
}
