// The EXIF reader of the picture analyser's component over files tagged by exiftool.
#include "analysis_fixture.h"

namespace {

using ExifReaderTest = AnalysisTest;

TEST_F(ExifReaderTest, OrientationTagGivesClockwiseDegrees) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("exiftool");
  const std::string plain = scratch_.file("plain.jpg");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", plain}).ok());
  IZDExifReader* reader = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ZDExifReader, nullptr, CLSCTX_ALL, IID_IZDExifReader,
                             reinterpret_cast<void**>(&reader)),
            S_OK);
  double degrees = -1;
  EXPECT_EQ(reader->GetOrientation(B(plain), &degrees), S_FALSE);  // no tag
  EXPECT_EQ(degrees, 0.0);
  const double expected[] = {0, 0, 0, 180, 180, 270, 90, 90, 270};
  for (int tag = 1; tag <= 8; ++tag) {
    const std::string tagged = scratch_.file("o" + std::to_string(tag) + ".jpg");
    zandu_test::write_file(tagged, zandu_test::read_file(plain));
    ASSERT_TRUE(zandu_test::run({"exiftool", "-q", "-overwrite_original", "-Orientation#=" + std::to_string(tag), tagged})
                    .ok());
    degrees = -1;
    EXPECT_EQ(reader->GetOrientation(B(tagged), &degrees), S_OK) << tag;
    EXPECT_EQ(degrees, expected[tag]) << tag;
  }
  EXPECT_EQ(reader->GetOrientation(B(scratch_.file("missing.jpg")), &degrees), static_cast<HRESULT>(0x80070002u));
  EXPECT_EQ(reader->GetOrientation(B(plain), nullptr), E_POINTER);
  reader->Release();

  // The environment's EXIF reader is this class.
  IUnknown* fromEnv = env_->GetExifReader();
  ASSERT_NE(fromEnv, nullptr);
  ASSERT_EQ(fromEnv->QueryInterface(IID_IZDExifReader, reinterpret_cast<void**>(&reader)), S_OK);
  EXPECT_EQ(reader->GetOrientation(B(scratch_.file("o6.jpg")), &degrees), S_OK);
  EXPECT_EQ(degrees, 90.0);
  reader->Release();
  fromEnv->Release();
}

}  // namespace
