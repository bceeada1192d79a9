// The EXIF reader of the picture analyser's component over files tagged by exiftool: the
// stand-in's, and the installed module zanduexif.so.
#include <fstream>

#include "analysis_fixture.h"

namespace {

class ExifReaderTest : public AnalysisTest {
 protected:
  // The orientations of ffmpeg's JPEG without a tag and tagged 1 to 8 by exiftool.
  void CheckOrientations() {
    const std::string plain = scratch_.file("plain.jpg");
    ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", plain}).ok());
    IZDExifReader* reader = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ZDExifReader, nullptr, CLSCTX_ALL, IID_IZDExifReader,
                               reinterpret_cast<void**>(&reader)),
              S_OK);
    CheckOrientations(reader, plain);
    reader->Release();
  }
  void CheckOrientations(IZDExifReader* reader, const std::string& plain);
};

void ExifReaderTest::CheckOrientations(IZDExifReader* reader, const std::string& plain) {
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
}

TEST_F(ExifReaderTest, OrientationTagGivesClockwiseDegrees) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("exiftool");
  CheckOrientations();
  IZDExifReader* reader = nullptr;
  double degrees = -1;

  // The environment's EXIF reader is this class.
  IUnknown* fromEnv = env_->GetExifReader();
  ASSERT_NE(fromEnv, nullptr);
  ASSERT_EQ(fromEnv->QueryInterface(IID_IZDExifReader, reinterpret_cast<void**>(&reader)), S_OK);
  EXPECT_EQ(reader->GetOrientation(B(scratch_.file("o6.jpg")), &degrees), S_OK);
  EXPECT_EQ(degrees, 90.0);
  reader->Release();
  fromEnv->Release();
}

// The module installed with the runtime serves the same reader under the class, and no picture
// analyser (an outside component).
TEST_F(ExifReaderTest, TheInstalledModuleReadsTheSameAndServesNoAnalyser) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("exiftool");
  const std::string module = zandu_test::bin_dir() + "/zanduexif.so";
  ASSERT_TRUE(std::ifstream(module).good()) << module;
  ASSERT_EQ(outside_register_module(module), S_OK);  // in place of the stand-in's registration
  CheckOrientations();
  IUnknown* object = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ZDExifReader, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
            S_OK);
  void* analyser = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_IZDPictureAnalyser, &analyser), E_NOINTERFACE);
  IZDExifReader* reader = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IZDExifReader, reinterpret_cast<void**>(&reader)), S_OK);
  double degrees = -1;
  EXPECT_EQ(reader->GetOrientation(B(scratch_.file("o6.jpg")), &degrees), S_OK);
  EXPECT_EQ(degrees, 90.0);
  reader->Release();
  object->Release();
}

}  // namespace
