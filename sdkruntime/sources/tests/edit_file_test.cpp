// The video user file's sections on their own: the layout written, sections kept and
// replaced, reading with joins and order, the window merges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../base/tests/assert_capture.h"
#include "VideoUserFile.h"
#include "xml_compare.h"
#include "zandu_test/peers.h"

namespace {

// Exercises the videofile functions directly on files in temporary folders, with no source object
// involved. Ranges go in through Keep, are written, read or merged, and come out either as a whole
// document compared with an expected XML string or as a vector made by Ranges. W converts the
// UTF-8 test paths and names no file itself. Where a test makes several saves to one path, their
// order decides the order of the sections in the expected document.
std::u16string W(const std::string& s) { return platform_utf8_to_utf16(s); }

// Ranges are added one by one in the given order, so the keeper's own joining rules already shape
// the result. An empty list gives an empty keeper.
ZDKeeper Keep(std::initializer_list<std::pair<float, float>> ranges) {
  ZDKeeper k;
  for (auto [s, e] : ranges) k.AddFreeSeg(s, e);
  return k;
}

// The copies are compared exactly as floats, so expected values should be ones a float holds
// exactly, such as 2.5f.
std::vector<std::pair<float, float>> Ranges(const ZDKeeper& k) {
  std::vector<std::pair<float, float>> out;
  for (LONG i = 0; i < k.Size(); ++i) out.emplace_back(k.GetFreeSeg(i).start, k.GetFreeSeg(i).end);
  return out;
}

// Checks well-formedness, since no schema or DTD is passed. Where xmllint is absent it returns
// quietly, so a pass does not prove that the check ran.
void ExpectXmllintValid(const std::string& path) {
  if (!zandu_test::peer_available("xmllint")) return;
  auto r = zandu_test::run({"xmllint", "--noout", "--nonet", path}, 30);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace

TEST(VideoUserFile, SectionsWrittenKeptAndReplaced) {
  zandu_test::TempDir dir;
  const std::string path = dir.file("sub/clip.2.zvd");  // the folder is created
  ASSERT_EQ(videofile::WriteRanges(W(path), u"highlights", u"highlight", Keep({{1, 3}, {12.3456789f, 14}})), S_OK);
  ASSERT_EQ(videofile::WriteSyncRanges(W(path), {{0.5, 2.0, 0.8}}), S_OK);
  videofile::CaptionItem c;
  // The ampersand and angle brackets force escaping on the write and unescaping on the read
  // further down.
  c.text = u"Hello & <you>";
  c.start = 2;
  c.end = 4;
  c.logfont = u"-29,0,0,0,400,0,0,0,0,3,2,1,34,Arial";
  c.color = 255;
  c.x = 0.1;
  c.y = 0.2;
  c.width = 0.5;
  c.height = 0.25;
  c.vertAlign = 1;
  c.horzAlign = 2;
  ASSERT_EQ(videofile::WriteCaptionItems(W(path), {c}), S_OK);
  // A second highlights save moves that section to the end and keeps the others.
  ASSERT_EQ(videofile::WriteRanges(W(path), u"highlights", u"highlight", Keep({{5, 6}})), S_OK);
  // Saving an empty keeper still replaces the section, which appears in the file as an empty
  // exclusions element.
  ASSERT_EQ(videofile::WriteRanges(W(path), u"exclusions", u"exclusion", Keep({})), S_OK);
  const char* expected =
      "<usrDscrp><video><file>"
      "<synchighlights><synchighlight start=\"0.5\" end=\"2\" synclevel=\"0.8\"/></synchighlights>"
      "<captions><caption start=\"2\" end=\"4\" logfont=\"-29,0,0,0,400,0,0,0,0,3,2,1,34,Arial\" color=\"255\""
      " x=\"0.1\" y=\"0.2\" width=\"0.5\" height=\"0.25\" vertAlign=\"1\" horzAlign=\"2\">Hello &amp; &lt;you&gt;"
      "</caption></captions>"
      "<highlights><highlight start=\"5\" end=\"6\"/></highlights>"
      "<exclusions/>"
      "</file></video></usrDscrp>";
  auto diffs = xmlcmp::CompareFile(path, expected);
  EXPECT_TRUE(diffs.empty()) << ::testing::PrintToString(diffs);
  ExpectXmllintValid(path);

  std::vector<videofile::CaptionItem> back;
  ASSERT_EQ(videofile::ReadCaptionItems(W(path), back), S_OK);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].text, c.text);
  EXPECT_EQ(back[0].logfont, c.logfont);
  EXPECT_EQ(back[0].color, 255);
  EXPECT_EQ(back[0].horzAlign, 2);
  EXPECT_DOUBLE_EQ(back[0].height, 0.25);
  std::vector<videofile::SyncRange> sync;
  ASSERT_EQ(videofile::ReadSyncRanges(W(path), sync), S_OK);
  ASSERT_EQ(sync.size(), 1u);
  EXPECT_DOUBLE_EQ(sync[0].level, 0.8);
}

TEST(VideoUserFile, SixSignificantDigits) {
  zandu_test::TempDir dir;
  const std::string path = dir.file("clip.2.zvd");
  // 12.3456789 is written as 12.3457 and 20 without decimals. The same start value in the test
  // above is replaced before its compare, so it checks no rounding there.
  ASSERT_EQ(videofile::WriteRanges(W(path), u"highlights", u"highlight", Keep({{12.3456789f, 20}})), S_OK);
  auto diffs = xmlcmp::CompareFile(
      path, "<usrDscrp><video><file><highlights><highlight start=\"12.3457\" end=\"20\"/></highlights>"
            "</file></video></usrDscrp>");
  EXPECT_TRUE(diffs.empty()) << ::testing::PrintToString(diffs);
}

TEST(VideoUserFile, ReadingJoinsOrdersAndDrops) {
  zandu_test::TempDir dir;
  const std::string path = dir.file("clip.2.zvd");
  // Reversed order, an overlap, a touching pair, a reversed and a negative range, odd names.
  const std::string text =
      "<?xml version='1.0'?><usrDscrp><video><file><exclusions>"
      "<exclusion start=\"9\" end=\"10\"/><x start=\"3\" end=\"4\"/><exclusion start=\"1\" end=\"2\"/>"
      "<exclusion start=\"1.5\" end=\"2.5\"/><exclusion start=\"4\" end=\"5\"/>"
      "<exclusion start=\"7\" end=\"6\"/><exclusion start=\"-1\" end=\"0.5\"/>"
      "</exclusions></file></video></usrDscrp>";
  ASSERT_TRUE(zandu_test::write_file(path, text.data(), text.size()));
  AssertCapture asserts;  // the keeper reports the ranges it drops
  // The seeded [50, 60] is missing from the result, so this read replaces what the keeper held.
  ZDKeeper k = Keep({{50, 60}});
  ASSERT_EQ(videofile::ReadRanges(W(path), u"exclusions", true, k), S_OK);
  // [1, 2] and [1.5, 2.5] overlap and join to [1, 2.5]; [3, 4] and [4, 5] merely touch and stay
  // two. The element named x counts like the others.
  EXPECT_EQ(Ranges(k), (std::vector<std::pair<float, float>>{{1, 2.5f}, {3, 4}, {4, 5}, {9, 10}}));
  // Without the section nothing changes; a missing file reads as one without ranges.
  EXPECT_EQ(videofile::ReadRanges(W(path), u"highlights", false, k), S_FALSE);
  EXPECT_EQ(videofile::ReadRanges(W(dir.file("none.zvd")), u"highlights", false, k), S_FALSE);
  // Still the four ranges from the first read, so neither S_FALSE call touched the keeper.
  EXPECT_EQ(k.Size(), 4);
  // A loaded document without usrDscrp is invalid.
  const std::string other = "<?xml version='1.0'?><other><video/></other>";
  ASSERT_TRUE(zandu_test::write_file(dir.file("o.zvd"), other.data(), other.size()));
  EXPECT_EQ(videofile::ReadRanges(W(dir.file("o.zvd")), u"highlights", false, k), E_INVALIDARG);
}

TEST(VideoUserFile, MergeOutsideTheWindow) {
  // Window [10, 20]: file [2, 4] and [15, 25], source [12, 14] -> [2, 4], [12, 14], [20, 25].
  ZDKeeper fromFile = Keep({{2, 4}, {15, 25}});
  videofile::MergeRangesOutsideWindow(Keep({{12, 14}}), fromFile, 10, 20, 30);
  EXPECT_EQ(Ranges(fromFile), (std::vector<std::pair<float, float>>{{2, 4}, {12, 14}, {20, 25}}));
  // Source ranges outside the window are cut to it.
  ZDKeeper cut = Keep({{30, 32}});
  videofile::MergeRangesOutsideWindow(Keep({{8, 12}, {18, 25}}), cut, 10, 20, 40);
  EXPECT_EQ(Ranges(cut), (std::vector<std::pair<float, float>>{{10, 12}, {18, 20}, {30, 32}}));

  // The merge accepts this local type, so it is not tied to CaptionItem. The id shows which
  // entries survive.
  struct R {
    double start, end;
    int id;
  };
  std::vector<R> file = {{2, 4, 1}, {9, 11, 2}, {19, 21, 3}, {22, 23, 4}};
  auto merged = videofile::MergeCaptionsOutsideWindow(std::vector<R>{{12, 14, 5}}, file, 10, 20);
  std::vector<int> ids;
  for (const R& r : merged) ids.push_back(r.id);
  // Entries 2 and 3 cross the window's edges at 10 and 20 and are dropped whole, where ranges
  // would be cut. Entries 1 and 4 lie outside and stay around the source's 5.
  EXPECT_EQ(ids, (std::vector<int>{1, 5, 4}));
}
