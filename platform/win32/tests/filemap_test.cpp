/*
 * Checks that a file view exposes exactly a file's bytes, and that the Latin-1 and Mac OS Roman
 * conversions give the expected characters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/filemap.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

namespace {

TEST(FileView, MapsWholeFilesEmptyOnesAndRefusesMissingOnes) {
  zandu_test::TempDir dir;
  std::vector<uint8_t> bytes(70000);
  // The pattern repeats every 256 bytes, so the comparison covers content as well as length.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(zandu_test::write_file(dir.file("a.bin"), bytes));
  ASSERT_TRUE(zandu_test::write_file(dir.file("empty.bin"), nullptr, 0));

  PlatformFileView view;
  ASSERT_EQ(view.Open(dir.file("a.bin")), 0);
  ASSERT_EQ(view.size(), bytes.size());
  EXPECT_EQ(std::vector<uint8_t>(view.data(), view.data() + view.size()), bytes);

  // The same view is opened again without a close between, so Open has to replace the earlier
  // mapping. An empty file counts as open with null data.
  EXPECT_EQ(view.Open(dir.file("empty.bin")), 0);
  EXPECT_TRUE(view.is_open());
  EXPECT_EQ(view.size(), 0u);
  EXPECT_EQ(view.data(), nullptr);

  EXPECT_EQ(view.Open(dir.file("missing.bin")), 2);
  EXPECT_FALSE(view.is_open());
  EXPECT_EQ(view.Open(dir.path()), 2);  // a folder is not a file
}

TEST(SingleByteText, Latin1AndMacRoman) {
  EXPECT_EQ(platform_latin1_to_utf16("Caf\xE9 \xFF"), u"Caf\u00E9 \u00FF");
  EXPECT_EQ(platform_macroman_to_utf16("Caf\x8E \xDB\xF0\xFF\xCA"), u"Caf\u00E9 \u20AC\uF8FF\u02C7\u00A0");
  // The whole upper half against Python's mac_roman codec where it is installed.
  if (!zandu_test::peer_available("python3")) GTEST_SKIP() << "python3 is not installed; skipping the peer check";
  auto r = zandu_test::run({"python3", "-c",
                            "import sys; sys.stdout.write(bytes(range(128,256)).decode('mac_roman'))"});
  ASSERT_TRUE(r.ok());
  std::string upper;
  for (int b = 128; b < 256; ++b) upper.push_back(static_cast<char>(b));
  // The peer's output is decoded as UTF-8, so this also relies on platform_utf8_to_utf16.
  EXPECT_EQ(platform_macroman_to_utf16(upper), platform_utf8_to_utf16(r.out));
}

}  // namespace
