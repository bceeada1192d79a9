// The picture source over the engine stand-in: orientation from EXIF and the descriptor's
// bearing name, the user file's sections, the target rectangle sets, clones, sizes against
// ffprobe.
#include "media_fixture.h"
#include "ZDSource_Image.h"
#include "xml_compare.h"

namespace {

// Fixture for the picture source's tests: it registers the class, makes pictures in the media
// folder and hands out further interfaces of a source. A test pairs each interface pointer it gets
// with a Release, and the source itself is released too.
class PictureTest : public MediaSourceTest {
 protected:
  // NewPicture creates the source by its CLSID, so the creator function has to be registered under
  // that CLSID first.
  void RegisterClasses() override { ComRegisterBuiltinClass(CLSID_ZDSource_Image, &ZDCreateSource_Image); }
  IZDSource* NewPicture() { return NewSource<IZDSource>(CLSID_ZDSource_Image, IID_IZDSource); }
  // QueryInterface adds a reference to the pointer it hands out, so the caller of As owns it and
  // must Release it. A refusal is recorded as a test failure without stopping the test, because
  // ASSERT cannot be used in a function that returns a value; the result is then null.
  template <class Itf>
  static Itf* As(IUnknown* o, REFIID iid) {
    Itf* out = nullptr;
    EXPECT_EQ(o->QueryInterface(iid, reinterpret_cast<void**>(&out)), S_OK);
    return out;
  }
  // A small JPEG made by ffmpeg (null string when ffmpeg is missing).
  std::string MakePicture(const std::string& name, const std::string& size = "64x48") {
    const std::string path = media_.file(name);
    // "-y" overwrites a leftover file instead of asking, "-frames:v 1" stops the endless test
    // pattern after one picture, and the extension in the name picks the format. Callers check for
    // an empty path before they load.
    if (!zandu_test::ffmpeg({"-y", "-f", "lavfi", "-i", "testsrc=size=" + size, "-frames:v", "1", path}).ok())
      return {};
    return path;
  }
  static bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  }
};

TEST_F(PictureTest, ExifOrientationRenamesTheDescriptor) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("exiftool");
  const std::string path = MakePicture("turned.jpg");
  ASSERT_FALSE(path.empty());
  // The "#" makes exiftool take 6 as the raw tag value, which in EXIF means a quarter turn
  // clockwise, hence the 90 degrees expected below. "-overwrite_original" keeps a backup copy out
  // of the media folder.
  ASSERT_TRUE(zandu_test::run({"exiftool", "-q", "-overwrite_original", "-Orientation#=6", path}).ok());
  // Must come after exiftool, which rewrites the file and would change its modification time. The
  // time is part of the descriptor and user file names, so it has to be fixed before LoadFile.
  SetModified(path, 1234567890);
  IZDSource* source = NewPicture();
  ASSERT_EQ(source->LoadFile(B(path), 0), S_OK);
  // The suffix is the modification time in lower-case hex: 1234567890 is 0x499602d2.
  const std::string base = descriptors_.path() + "/turned.jpg.499602d2";
  // Before the orientation is asked for, the name carries bearing 0. GetOrientation below changes
  // it to 90, so this check has to stay ahead of that call.
  EXPECT_EQ(Str(source, &IZDSource::get_DescriptorFile), base + ".0.zpd");
  EXPECT_EQ(Str(source, &IZDSource::get_UserFile), users_.path() + "/turned.jpg.499602d2.2.zpd");
  IZDImageInfo* info = As<IZDImageInfo>(source, IID_IZDImageInfo);
  double degrees = -1;
  ASSERT_EQ(info->GetOrientation(&degrees), S_OK);
  EXPECT_EQ(degrees, 90.0);
  EXPECT_EQ(Str(source, &IZDSource::get_DescriptorFile), base + ".90.zpd");
  // The engine has to follow the rename as well, otherwise it would go on using the descriptor of
  // the old bearing.
  EXPECT_EQ(Narrow(Model(source).descriptorFile), base + ".90.zpd");
  EXPECT_EQ(Model(source).orientation, 90.0);
  // The bearing is cut to whole degrees, not rounded: 45.7 gives ".45.zpd", where rounding would
  // give 46. The user file's name has no bearing in it and stays the same.
  EXPECT_EQ(info->SetOrientation(45.7, FALSE), S_OK);
  EXPECT_EQ(Str(source, &IZDSource::get_DescriptorFile), base + ".45.zpd");
  EXPECT_EQ(Str(source, &IZDSource::get_UserFile), users_.path() + "/turned.jpg.499602d2.2.zpd");
  // A descriptor the host named elsewhere is left alone.
  ASSERT_EQ(source->put_DescriptorFile(B(scratch_.file("mine.zpd"))), S_OK);
  EXPECT_EQ(info->SetOrientation(180, FALSE), S_OK);
  EXPECT_EQ(Str(source, &IZDSource::get_DescriptorFile), scratch_.file("mine.zpd"));
  info->Release();
  source->Release();
}

TEST_F(PictureTest, UserFileSectionsElementForElement) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string path = MakePicture("beach.jpg");
  ASSERT_FALSE(path.empty());
  IZDSource* source = NewPicture();
  ASSERT_EQ(source->LoadFile(B(path), 0), S_OK);
  IZDImageInfo* info = As<IZDImageInfo>(source, IID_IZDImageInfo);
  IZDTargetRect* rects = As<IZDTargetRect>(source, IID_IZDTargetRect);
  IZDSourceCaption* caption = As<IZDSourceCaption>(source, IID_IZDSourceCaption);
  // Set before the rectangle is added, because a rectangle is saved with the picture's bearing;
  // this is where bearings="90" in the expected file comes from.
  ASSERT_EQ(info->SetOrientation(90, FALSE), S_OK);
  ASSERT_EQ(rects->AddTargetRect(0.25, 0.5, 0.75, 1.0), S_OK);
  // The rectangle above went into set 0. Activating type 7 creates a second, empty set, so the
  // save has to write both.
  ASSERT_EQ(rects->put_ActiveTargetRectType(7), S_OK);
  ASSERT_EQ(caption->put_Caption(B("Sun & sea")), S_OK);
  const std::string user = Str(source, &IZDSource::get_UserFile);
  // Each save replaces its own section and keeps the others.
  ASSERT_EQ(info->SaveOrientationToFile(nullptr), S_OK);
  ASSERT_EQ(rects->SaveTargetRectsToFile(B("")), S_OK);
  ASSERT_EQ(caption->SaveSrcCaptionToFile(nullptr), S_OK);
  // Only the orientation is saved again after this turn. The file must therefore show rotation 270
  // while the rectangle, saved earlier, still has bearing 90.
  ASSERT_EQ(info->SetOrientation(270, FALSE), S_OK);
  ASSERT_EQ(info->SaveOrientationToFile(nullptr), S_OK);
  // Besides the text, the caption's attributes are ones this test never set, so they are the
  // source's defaults. The ampersand has to be escaped in the file and come back plain when it is
  // read below.
  const char* expected =
      "<usrDscrp><image><file>"
      "<targetrectsets><targetrects type=\"0\"><targetrect X1=\"0.2500000\" Y1=\"0.5000000\" X2=\"0.7500000\""
      " Y2=\"1.0000000\" bearings=\"90\"/></targetrects><targetrects type=\"7\"/></targetrectsets>"
      "<captions><caption logfont=\"-29,0,0,0,400,0,0,0,0,3,2,1,34,Arial\" color=\"16777215\" x=\"0.1\" y=\"0.8\""
      " width=\"0.8\" height=\"0.1\" vertAlign=\"16\" horzAlign=\"16\">Sun &amp; sea</caption></captions>"
      "<rotation>270</rotation>"
      "</file></image></usrDscrp>";
  auto diffs = xmlcmp::CompareFile(user, expected);
  EXPECT_TRUE(diffs.empty()) << ::testing::PrintToString(diffs);
  EXPECT_TRUE(XmllintValid(user));

  // A second picture reads all three back.
  IZDSource* other = NewPicture();
  ASSERT_EQ(other->LoadFile(B(path), 0), S_OK);
  IZDImageInfo* info2 = As<IZDImageInfo>(other, IID_IZDImageInfo);
  IZDTargetRect* rects2 = As<IZDTargetRect>(other, IID_IZDTargetRect);
  IZDSourceCaption* caption2 = As<IZDSourceCaption>(other, IID_IZDSourceCaption);
  // The load keeps the active type when the file has that set. With 0 active the count below is
  // set 0's single rectangle; with 7 active it would be 0.
  ASSERT_EQ(rects2->put_ActiveTargetRectType(0), S_OK);
  EXPECT_EQ(info2->LoadOrientationFromFile(nullptr), S_OK);
  double degrees = 0;
  info2->GetOrientation(&degrees);
  EXPECT_EQ(degrees, 270.0);
  EXPECT_EQ(rects2->LoadTargetRectsFromFile(nullptr), S_OK);
  ULONG count = 0;
  rects2->get_TargetRectCount(&count);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(caption2->LoadSrcCaptionFromFile(nullptr), S_OK);
  EXPECT_EQ(Str(caption2, &IZDSourceCaption::get_Caption), "Sun & sea");
  for (IUnknown* u : std::initializer_list<IUnknown*>{info, rects, caption, info2, rects2, caption2}) u->Release();
  source->Release();
  other->Release();
}

TEST_F(PictureTest, TargetRectangleRows) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string path = MakePicture("rects.jpg");
  ASSERT_FALSE(path.empty());
  IZDSource* source = NewPicture();
  IZDTargetRect* rects = As<IZDTargetRect>(source, IID_IZDTargetRect);
  // The refused rectangle must leave nothing behind: after the load, the first accepted one is the
  // only rectangle the engine holds.
  EXPECT_EQ(rects->AddTargetRect(0, 0, 1, 1), E_ACCESSDENIED);  // no file loaded
  EXPECT_EQ(LastError(source), "No file loaded");
  ASSERT_EQ(source->LoadFile(B(path), 0), S_OK);
  // The first rectangle makes set 0 active and goes with mode 2; the second resends both, mode 3.
  ASSERT_EQ(rects->AddTargetRect(0.1, 0.2, 0.3, 0.4), S_OK);
  ULONG active = 99;
  rects->get_ActiveTargetRectType(&active);
  EXPECT_EQ(active, 0u);
  // The model is a copy taken at this moment, so it has to be fetched again after each call whose
  // effect is checked.
  StandinMediaModel m = Model(source);
  EXPECT_EQ(m.resetMode, 2u);
  EXPECT_EQ(m.appliedMode, 2u);
  ASSERT_EQ(m.appendedRects.size(), 1u);
  ASSERT_EQ(rects->AddTargetRect(0.5, 0.5, 1, 1), S_OK);
  m = Model(source);
  EXPECT_EQ(m.appliedMode, 3u);
  ASSERT_EQ(m.appendedRects.size(), 2u);
  // The bearing is the picture's, still unknown here.
  EXPECT_EQ(m.appendedRects[1], (StandinEngineRect{0.5f, 0.5f, 1, 1, -1, 3}));
  double x = 0;
  // Indexes start at 0, so with two rectangles 1 is the last valid one and 2 is refused. Null may
  // be passed for coordinates the caller does not want.
  EXPECT_EQ(rects->GetTargetRect(2, &x, nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(LastError(source), "ulIdx out-of-range");
  EXPECT_EQ(rects->GetTargetRect(1, &x, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(x, 0.5);
  // An empty set 7 is active with no rectangles and is saved as an empty element.
  ASSERT_EQ(rects->put_ActiveTargetRectType(7), S_OK);
  ULONG count = 9;
  rects->get_TargetRectCount(&count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Model(source).appliedMode, 0u);
  // Activating 3 creates that set too, leaving 0, 3 and 7. The next type follows number order and
  // not order of creation: after 3 comes 7, and after 7 comes 0xFFFFFFFF for none.
  ASSERT_EQ(rects->put_ActiveTargetRectType(3), S_OK);
  ULONG next = 0;
  rects->get_NextTargetRectType(&next);
  EXPECT_EQ(next, 7u);
  rects->put_ActiveTargetRectType(7);
  rects->get_NextTargetRectType(&next);
  EXPECT_EQ(next, 0xFFFFFFFFu);
  // 0xFFFFFFFF deactivates the sets without deleting them. From there the next type is the lowest
  // one, 0, so a caller can walk all sets by starting with none active.
  EXPECT_EQ(rects->put_ActiveTargetRectType(0xFFFFFFFF), S_FALSE);
  rects->get_NextTargetRectType(&next);
  EXPECT_EQ(next, 0u);
  // With no set active the complaint is about the type, even though index 0 would be valid in set
  // 0.
  EXPECT_EQ(rects->GetTargetRect(0, &x, nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(LastError(source), "Invalid targetrect type ID");
  const std::string file = scratch_.file("rects.xml");
  // Saving does not depend on the active set: none is active here, yet all three are written. The
  // bearings are -1 because no orientation was read or set in this test.
  ASSERT_EQ(rects->SaveTargetRectsToFile(B(file)), S_OK);
  auto diffs = xmlcmp::CompareFile(
      file,
      "<usrDscrp><image><file><targetrectsets>"
      "<targetrects type=\"0\"><targetrect X1=\"0.1000000\" Y1=\"0.2000000\" X2=\"0.3000000\" Y2=\"0.4000000\" "
      "bearings=\"-1\"/><targetrect X1=\"0.5000000\" Y1=\"0.5000000\" X2=\"1.0000000\" Y2=\"1.0000000\" "
      "bearings=\"-1\"/></targetrects><targetrects type=\"3\"/><targetrects type=\"7\"/>"
      "</targetrectsets></file></image></usrDscrp>");
  EXPECT_TRUE(diffs.empty()) << ::testing::PrintToString(diffs);

  // Loading sets 2 and 5 while 5 was active leaves 5 active and sends it.
  const std::string two = scratch_.file("two.xml");
  const std::string text =
      "<?xml version='1.0'?><usrDscrp><image><file><targetrectsets>"
      "<targetrects type=\"2\"><targetrect X1=\"0.1\" Y1=\"0.1\" X2=\"0.2\" Y2=\"0.2\" bearings=\"0\"/></targetrects>"
      "<targetrects type=\"5\"><targetrect X1=\"0.3\" Y1=\"0.3\" X2=\"0.4\" Y2=\"0.4\" bearings=\"0\"/>"
      "<targetrect X1=\"0.5\" Y1=\"0.5\" X2=\"0.6\" Y2=\"0.6\" bearings=\"0\"/></targetrects>"
      "</targetrectsets></file></image></usrDscrp>";
  ASSERT_TRUE(zandu_test::write_file(two, text.data(), text.size()));
  // Type 5 must be active before the load for it to be kept. Its set is still empty here, so the
  // two rectangles the engine receives can only come from the file.
  rects->put_ActiveTargetRectType(5);
  EXPECT_EQ(rects->LoadTargetRectsFromFile(B(two)), S_OK);
  rects->get_ActiveTargetRectType(&active);
  EXPECT_EQ(active, 5u);
  m = Model(source);
  EXPECT_EQ(m.appliedMode, 3u);
  EXPECT_EQ(m.appendedRects.size(), 2u);
  // Clearing empties the active set and tells the engine.
  EXPECT_EQ(rects->ClearTargetRects(), S_OK);
  rects->get_TargetRectCount(&count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Model(source).resetMode, 3u);
  // A file without the section: S_FALSE, the sets gone and none active.
  EXPECT_EQ(rects->LoadTargetRectsFromFile(B(scratch_.file("missing.xml"))), S_FALSE);
  rects->get_ActiveTargetRectType(&active);
  EXPECT_EQ(active, 0xFFFFFFFFu);
  rects->Release();
  source->Release();
}

TEST_F(PictureTest, CloneCopiesRectanglesIntoSetZero) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string path = MakePicture("clone.jpg");
  ASSERT_FALSE(path.empty());
  IZDSource* source = NewPicture();
  ASSERT_EQ(source->LoadFile(B(path), 0), S_OK);
  IZDTargetRect* rects = As<IZDTargetRect>(source, IID_IZDTargetRect);
  IZDImageInfo* info = As<IZDImageInfo>(source, IID_IZDImageInfo);
  // Gives the picture a known bearing before rectangles are added; without it they would carry -1,
  // as in TargetRectangleRows.
  info->SetOrientation(0, FALSE);
  // A type other than 0, so that finding the rectangles in the clone's set 0 proves they were
  // moved there and not just copied with their type.
  rects->put_ActiveTargetRectType(4);
  // Each rectangle differs, so a wrong order or a repeated one shows up: i = 2 gives x1 = 0.2 and
  // y2 = 0.7.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(rects->AddTargetRect(0.1 * i, 0.1, 0.5, 0.5 + 0.1 * i), S_OK);
  IZDSourceCaption* caption = As<IZDSourceCaption>(source, IID_IZDSourceCaption);
  caption->put_Caption(B("hello"));
  IZDSource* copy = nullptr;
  ASSERT_EQ(source->Clone(&copy), S_OK);
  IZDTargetRect* copyRects = As<IZDTargetRect>(copy, IID_IZDTargetRect);
  ULONG active = 9, count = 0;
  copyRects->get_ActiveTargetRectType(&active);
  copyRects->get_TargetRectCount(&count);
  EXPECT_EQ(active, 0u);
  ASSERT_EQ(count, 3u);
  for (ULONG i = 0; i < 3; ++i) {
    // Starts at -1 because 0 is the right x1 for the first rectangle and could not be told from an
    // output left unset.
    double x1 = -1, y2 = -1;
    copyRects->GetTargetRect(i, &x1, nullptr, nullptr, &y2);
    // Compared as floats with a small tolerance, so a coordinate that went through single
    // precision still matches 0.1 * i.
    EXPECT_FLOAT_EQ(static_cast<float>(x1), static_cast<float>(0.1 * i));
    EXPECT_FLOAT_EQ(static_cast<float>(y2), static_cast<float>(0.5 + 0.1 * i));
  }
  IZDSourceCaption* copyCaption = As<IZDSourceCaption>(copy, IID_IZDSourceCaption);
  EXPECT_EQ(Str(copyCaption, &IZDSourceCaption::get_Caption), "hello");
  IZDTextFormat* a = nullptr;
  IZDTextFormat* b = nullptr;
  caption->get_TextDisplayFormat(&a);
  copyCaption->get_TextDisplayFormat(&b);
  EXPECT_NE(a, b);  // the clone's format is a copy
  EXPECT_EQ(Str(copy, &IZDSource::get_FullPathname), path);
  for (IUnknown* u : std::initializer_list<IUnknown*>{a, b, copyCaption, copyRects, caption, info, rects, copy}) u->Release();
  source->Release();
}

TEST_F(PictureTest, SizesAgreeWithFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  for (const char* ext : {"png", "jpg", "bmp", "gif"}) {
    // Both sides are odd and differ from each other, so swapped sides or a size rounded to even
    // numbers would be noticed.
    const std::string path = MakePicture(std::string("size.") + ext, "97x61");
    ASSERT_FALSE(path.empty()) << ext;
    auto streams = zandu_test::probe_streams(path);
    ASSERT_EQ(streams.size(), 1u) << ext;
    IZDSource* source = NewPicture();
    ASSERT_EQ(source->LoadFile(B(path), 0), S_OK);
    IZDImageInfo* info = As<IZDImageInfo>(source, IID_IZDImageInfo);
    LONG width = 0, height = 0;
    EXPECT_EQ(info->get_width(&width), S_OK);
    EXPECT_EQ(info->get_height(&height), S_OK);
    // ffprobe's values are text, so the number is turned into a string for the comparison.
    EXPECT_EQ(std::to_string(width), streams[0]["width"]) << ext;
    EXPECT_EQ(std::to_string(height), streams[0]["height"]) << ext;
    VARIANT_BOOL supported = VARIANT_FALSE;
    EXPECT_EQ(source->get_IsSupported(&supported), S_OK);
    EXPECT_EQ(supported, VARIANT_TRUE) << ext;
    info->Release();
    source->Release();
  }
  const std::string junk = media_.file("junk.jpg");
  // 13 is the length of the text without its terminating zero.
  ASSERT_TRUE(zandu_test::write_file(junk, "not a picture", 13));
  IZDSource* source = NewPicture();
  // With flags 0 an unreadable picture still loads. The caller learns of it later, from a height
  // of -1 returned with S_OK and from get_IsSupported.
  ASSERT_EQ(source->LoadFile(B(junk), 0), S_OK);
  IZDImageInfo* info = As<IZDImageInfo>(source, IID_IZDImageInfo);
  LONG height = 0;
  EXPECT_EQ(info->get_height(&height), S_OK);
  EXPECT_EQ(height, -1);
  // Starts as true so that the false below must have been written by the call.
  VARIANT_BOOL supported = VARIANT_TRUE;
  source->get_IsSupported(&supported);
  EXPECT_EQ(supported, VARIANT_FALSE);
  info->Release();
  source->Release();
  // LOAD_CHECKSUPPORT refuses it.
  source = NewPicture();
  EXPECT_EQ(source->LoadFile(B(junk), LOAD_CHECKSUPPORT), E_FAIL);
  EXPECT_EQ(LastError(source), junk + " unsupported");
  source->Release();
}

TEST_F(PictureTest, SmallRowsAndSafety) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string path = MakePicture("small.jpg");
  ASSERT_FALSE(path.empty());
  IZDSource* source = NewPicture();
  IZDSourceCaption* caption = As<IZDSourceCaption>(source, IID_IZDSourceCaption);
  BSTR text = nullptr;
  EXPECT_EQ(caption->get_Caption(&text), E_ACCESSDENIED);
  EXPECT_EQ(LastError(source), "No file loaded");
  // Has to exist before LoadFile, since the first of the three asserts counted below is raised by
  // loading in scrambled mode.
  AssertCapture asserts;
  ASSERT_EQ(source->LoadFile(B(path), LOAD_SCRAMBLEDMODE), S_OK);
  EXPECT_EQ(Str(caption, &IZDSourceCaption::get_Caption), "");
  // S_FALSE does not mean the value was dropped: get_Start also answers S_FALSE but gives 3.0
  // back. Each of the two calls raises one assert.
  EXPECT_EQ(source->put_Start(3.0), S_FALSE);
  double start = 0;
  EXPECT_EQ(source->get_Start(&start), S_FALSE);
  EXPECT_EQ(start, 3.0);
  auto taken = asserts.Take();
  EXPECT_EQ(taken, (std::vector<std::string>{"n/a", "n/a", "n/a"}));  // scrambled mode, no use case twice
  ULONG status = 7;
  EXPECT_EQ(source->GetRenderStatus(&status), S_FALSE);
  EXPECT_EQ(status, 0u);
  IZDImageInfo* info = As<IZDImageInfo>(source, IID_IZDImageInfo);
  EXPECT_EQ(info->put_MinImgSegDuration(2.5), S_OK);
  // 2.5 is exact in single precision, so plain equality holds after the double is narrowed for the
  // engine.
  EXPECT_EQ(Model(source).minImageDuration, 2.5f);
  // The picture claims no safe-for-scripting option: its savers write files the caller names.
  IObjectSafety* safety = As<IObjectSafety>(source, IID_IObjectSafety);
  DWORD supported = 9, enabled = 9;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 0u);
  // No option is supported, so a request to switch some on has to fail and not be quietly
  // accepted.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), E_FAIL);
  safety->Release();
  info->Release();
  caption->Release();
  source->Release();

  // The dual: LoadFile by name with its success as the result.
  IDispatch* dual = NewSource<IDispatch>(CLSID_ZDSource_Image, IID_IDispatch);
  // An array and not a literal, because LPOLESTR points to characters that are not const.
  OLECHAR load[] = u"LoadFile";
  LPOLESTR names[] = {load};
  DISPID id = 0;
  ASSERT_EQ(dual->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[1].vt = VT_BSTR;  // arguments arrive last-first
  args[1].bstrVal = B(path);
  args[0].vt = VT_I4;
  args[0].lVal = 0;
  // Two positional arguments and no named ones, so the array of named argument ids is null and its
  // count 0.
  DISPPARAMS params{args, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(dual->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  // Through IDispatch the caller gets a Boolean in the result in addition to Invoke's own S_OK.
  // VARIANT_TRUE is -1, so comparing with 1 would fail.
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_TRUE);
  dual->Release();
}

}  // namespace
