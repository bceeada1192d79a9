// The target rectangle sets on their own: modes, the next set, the XML form and its reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../base/tests/assert_capture.h"
#include "TargetRectSets.h"
#include "xml_compare.h"
#include "zandu_test/peers.h"

namespace {

// Drives TargetRectSets without a real engine: sets are filled through Ensure, then sent to a
// recorder, walked with Next, or written to a file and read back. EngineLog turns the engine calls
// into text, so one vector comparison checks their order, modes and coordinates together.
// AssertCapture collects the text of failed runtime assertions, which lets the tests demand both
// the report and the result that follows it.
std::u16string W(const std::string& s) { return platform_utf8_to_utf16(s); }

// It has no base class: Send reaches it through these three method names and argument lists, so
// they must match what Send calls.
struct EngineLog {
  std::vector<std::string> calls;
  void ResetTargetRects(DWORD mode) { calls.push_back("reset " + std::to_string(mode)); }
  void AppendTargetRect(float x1, float y1, float x2, float y2, double bearing, DWORD mode) {
    // The %g format drops trailing zeros, so 1.0f is logged as "1" and 0.25f as "0.25"; the
    // expected strings rely on that.
    char b[128];
    std::snprintf(b, sizeof b, "append %g %g %g %g %g %lu", x1, y1, x2, y2, bearing, static_cast<unsigned long>(mode));
    calls.push_back(b);
  }
  void ApplyTargetRects(DWORD mode) { calls.push_back("apply " + std::to_string(mode)); }
};

}  // namespace

TEST(TargetRectSets, ModesAndSend) {
  TargetRectSets sets;
  EngineLog engine;
  sets.Send(&engine, 0);  // no set: nothing
  EXPECT_TRUE(engine.calls.empty());
  // A set that exists but is empty still reaches the engine, as a reset and an apply in mode 0. A
  // missing set causes no call.
  sets.Ensure(7);
  sets.Send(&engine, 7);
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"reset 0", "apply 0"}));
  engine.calls.clear();
  sets.Ensure(0).push_back({0.25f, 0.5f, 0.75f, 1.0f, 90.0});
  sets.Send(&engine, 0);
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"reset 2", "append 0.25 0.5 0.75 1 90 2", "apply 2"}));
  engine.calls.clear();
  // Ensure returns the existing set here, so this is its second rectangle. The mode follows the
  // count: none gives 0, one gives 2, two give 3, and every call of a Send carries it.
  sets.Ensure(0).push_back({0, 0, 1, 1, 0});
  sets.Send(&engine, 0);
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"reset 3", "append 0.25 0.5 0.75 1 90 3", "append 0 0 1 1 0 3",
                                                    "apply 3"}));
}

TEST(TargetRectSets, NextSetOverIds) {
  TargetRectSets sets;
  EXPECT_EQ(sets.Next(), TargetRectSets::kNoSet);
  // Added out of order, so the answers below show that Next goes by id and not by insertion.
  for (ULONG id : {9u, 0u, 3u}) sets.Ensure(id);
  EXPECT_EQ(sets.Next(), 0u);  // none active: the smallest
  // The walk does not wrap round: after 9, the largest id, comes kNoSet.
  const std::pair<ULONG, ULONG> rows[] = {{0, 3}, {3, 9}, {9, TargetRectSets::kNoSet}};
  for (auto [active, next] : rows) {
    sets.SetActive(active);
    EXPECT_EQ(sets.Next(), next) << active;
  }
  // Must exist before the failing Next, whose assertion it collects.
  AssertCapture asserts;
  sets.SetActive(5);  // an active id without a set
  EXPECT_EQ(sets.Next(), TargetRectSets::kNoSet);
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{"m_TgtRects.end() != citr"}));
}

TEST(TargetRectSets, XmlFormAndBack) {
  zandu_test::TempDir dir;
  const std::string path = dir.file("rects.xml");
  TargetRectSets sets;
  sets.Ensure(2).push_back({0.25f, 0.125f, 1.0f, -0.5f, 90.0});
  sets.Ensure(7);  // empty sets are written too
  sets.Ensure(0).push_back({0.1f, 0.2f, 0.3f, 0.4f, 45.7});
  XMLProperty2 doc(u"usrDscrp");
  // WriteXml is given the parent element and adds targetrectsets itself, whereas ReadXml below is
  // given targetrectsets directly.
  sets.WriteXml(doc.Add(u"image/file"));
  ASSERT_EQ(doc.Save(W(path)), S_OK);
  const char* expected =
      "<usrDscrp><image><file><targetrectsets>"
      "<targetrects type=\"0\"><targetrect X1=\"0.1000000\" Y1=\"0.2000000\" X2=\"0.3000000\" Y2=\"0.4000000\""
      " bearings=\"45.7\"/></targetrects>"
      "<targetrects type=\"2\"><targetrect X1=\"0.2500000\" Y1=\"0.1250000\" X2=\"1.0000000\" Y2=\"-0.5\""
      " bearings=\"90\"/></targetrects>"
      "<targetrects type=\"7\"/>"
      "</targetrectsets></file></image></usrDscrp>";
  auto diffs = xmlcmp::CompareFile(path, expected);
  EXPECT_TRUE(diffs.empty()) << ::testing::PrintToString(diffs);

  TargetRectSets back;
  XMLProperty2 file(W(path), u"usrDscrp");
  back.ReadXml(file[u"image/file/targetrectsets"]);
  ASSERT_EQ(back.Sets().size(), 3u);
  EXPECT_TRUE(back.Sets()[7].empty());
  ASSERT_EQ(back.Sets()[2].size(), 1u);
  EXPECT_FLOAT_EQ(back.Sets()[2][0].X1, 0.25f);
  EXPECT_FLOAT_EQ(back.Sets()[2][0].Y2, -0.5f);
  EXPECT_DOUBLE_EQ(back.Sets()[2][0].bearing, 90.0);
  // 45.7 has no exact binary form, so the trip through text is allowed a small difference.
  EXPECT_NEAR(back.Sets()[0][0].bearing, 45.7, 1e-5);
}

TEST(TargetRectSets, ReadingOddInput) {
  // Hex ids, missing attributes, a repeated id (the later one wins, reported).
  zandu_test::TempDir dir;
  const std::string path = dir.file("odd.xml");
  // "#10" is hexadecimal for 16, so the first and third elements name the same set; the second has
  // no type and becomes set 0.
  const std::string text =
      "<?xml version='1.0'?><usrDscrp><image><file><targetrectsets>"
      "<targetrects type=\"#10\"><targetrect X1=\"0.5\"/></targetrects>"
      "<targetrects><targetrect/><targetrect/></targetrects>"
      "<targetrects type=\"16\"><targetrect Y1=\"0.75\"/><targetrect/></targetrects>"
      "</targetrectsets></file></image></usrDscrp>";
  ASSERT_TRUE(zandu_test::write_file(path, text.data(), text.size()));
  AssertCapture asserts;
  TargetRectSets sets;
  XMLProperty2 file(W(path), u"usrDscrp");
  sets.ReadXml(file[u"image/file/targetrectsets"]);
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{"ret.second"}));
  ASSERT_EQ(sets.Sets().size(), 2u);
  EXPECT_EQ(sets.Sets()[0].size(), 2u);
  // Two rectangles, not three: the later element replaces the earlier one and is not merged with
  // it. X1 is therefore 0, the value of a missing attribute, and not the 0.5 read first.
  ASSERT_EQ(sets.Sets()[16].size(), 2u);
  EXPECT_FLOAT_EQ(sets.Sets()[16][0].Y1, 0.75f);
  EXPECT_FLOAT_EQ(sets.Sets()[16][0].X1, 0.0f);
}
