// The picture source's analysis over the picture analyser stand-in, then the rectangles the
// analysis found and the final update of a make.
#include "ZDSource_Image.h"
#include "base_event_sink.h"
#include "media_fixture.h"

namespace {

class PictureAnalysisTest : public MediaSourceTest {
 protected:
  void RegisterClasses() override { ComRegisterBuiltinClass(CLSID_ZDSource_Image, &ZDCreateSource_Image); }
};

TEST_F(PictureAnalysisTest, AnalysedPictureGivesItsRectangles) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string path = media_.file("an.jpg");
  ASSERT_TRUE(zandu_test::ffmpeg({"-y", "-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", path}).ok());
  IZDSource* source = NewSource<IZDSource>(CLSID_ZDSource_Image, IID_IZDSource);
  IZDTargetRect* rects = nullptr;
  source->QueryInterface(IID_IZDTargetRect, reinterpret_cast<void**>(&rects));
  IZDImageInfo* info = nullptr;
  source->QueryInterface(IID_IZDImageInfo, reinterpret_cast<void**>(&info));
  ASSERT_EQ(source->LoadFile(B(path), 0), S_OK);
  info->SetOrientation(0, FALSE);
  EventSink sink(source);
  // Not analysed yet: the descriptor's rectangles cannot be read.
  EXPECT_EQ(rects->LoadTargetRectsFromDscrpFile(), E_FAIL);
  EXPECT_EQ(LastError(source), "");
  ASSERT_EQ(source->StartAnalysisProc(nullptr), S_OK);
  ASSERT_TRUE(sink.WaitFor(3, 1));
  double progress = 0;
  EXPECT_EQ(source->GetAnalysisProgress(&progress), S_OK);
  EXPECT_EQ(progress, 1.0);
  EXPECT_EQ(sink.Count(3, path), 1);
  VARIANT_BOOL analysed = VARIANT_FALSE;
  EXPECT_EQ(source->get_IsAnalysed(&analysed), S_OK);
  EXPECT_EQ(analysed, VARIANT_TRUE);
  // A second start finds it analysed.
  EXPECT_EQ(source->StartAnalysisProc(nullptr), S_FALSE);

  StandinMediaModel m = Model(source);
  m.descriptorRects = {{0.1f, 0.2f, 0.3f, 0.4f, 0, 0}, {0.5f, 0.5f, 0.9f, 0.9f, 0, 0}};
  SetModel(source, m);
  // The final update of a make finds no rectangles and reads the analysis'.
  EXPECT_EQ(ZDSourceGenericFrom(source)->_FinalUpdateForMakeZdTL(0), S_OK);
  ULONG active = 9, count = 0;
  rects->get_ActiveTargetRectType(&active);
  rects->get_TargetRectCount(&count);
  EXPECT_EQ(active, 0u);
  EXPECT_EQ(count, 2u);
  double x2 = 0;
  rects->GetTargetRect(1, nullptr, nullptr, &x2, nullptr);
  EXPECT_FLOAT_EQ(static_cast<float>(x2), 0.9f);
  m = Model(source);
  EXPECT_EQ(m.appliedMode, 0u);  // the list is applied empty and not sent back
  EXPECT_TRUE(m.proxySet);
  EXPECT_TRUE(m.proxyFile.empty());
  // A window proxy that vanished fails the make.
  source->put_Rend2WndProxy(B(scratch_.file("gone.wmv")));
  EXPECT_EQ(ZDSourceGenericFrom(source)->_FinalUpdateForMakeZdTL(0), E_FAIL);
  info->Release();
  rects->Release();
  source->Release();
}

}  // namespace
