/*
 * Checks the header reader on pictures that ffmpeg writes to a temporary directory, then on a
 * missing file, a junk file and a null result pointer.
 */
#include "image/image.h"

#include <gtest/gtest.h>

#include "zandu_test/peers.h"

TEST(PlatformImage, SizeAndFormatOfPicturesFfmpegWrote) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  struct Row { const char* name; const char* size; const char* format; int w, h; };
  // Width and height differ in each row, so swapped values would be caught.
  for (const Row& row : {Row{"a.png", "640x480", "png", 640, 480}, Row{"b.jpg", "96x200", "jpeg", 96, 200},
                         Row{"c.bmp", "34x18", "bmp", 34, 18}}) {
    std::string path = dir.file(row.name);
    ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", std::string("color=c=red:size=") + row.size, "-frames:v", "1",
                                    path}).ok()) << row.name;
    PlatformImageInfo info;
    ASSERT_TRUE(platform_image_info(path, &info)) << row.name;
    EXPECT_EQ(info.format, row.format);
    EXPECT_EQ(info.width, row.w);
    EXPECT_EQ(info.height, row.h);
  }
}

TEST(PlatformImage, MissingAndUnknownFilesFail) {
  zandu_test::TempDir dir;
  PlatformImageInfo info;
  EXPECT_FALSE(platform_image_info(dir.file("missing.png"), &info));
  // The name ends in .png to show that the content decides, not the extension.
  std::string junk = dir.file("junk.png");
  ASSERT_TRUE(zandu_test::write_file(junk, "not a picture", 13));
  EXPECT_FALSE(platform_image_info(junk, &info));
  // The null check comes before the file is looked at.
  EXPECT_FALSE(platform_image_info(junk, nullptr));
}
