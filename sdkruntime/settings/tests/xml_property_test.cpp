/*
 * Exercises XMLProperty2 from number formatting through path lookup to saving and loading, both
 * plain and enciphered. The tests build a document in memory or from a temporary file, walk it
 * with slash-separated paths where an @ marks an attribute, and compare values or the whole XML
 * text. Where a call is expected to report a failed assertion, AssertCapture collects the texts
 * and Take hands them over and empties the list, so the order of the Take calls decides which step
 * a report belongs to.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "FileUtilsEx.h"
#include "XMLUtils2.h"
#include "../../base/tests/assert_capture.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

namespace {

std::u16string W(const std::string& s) { return platform_utf8_to_utf16(s); }
std::string N(const std::u16string& s) { return platform_utf16_to_utf8(s); }

std::string FileText(const std::string& path) {
  auto bytes = zandu_test::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// Applies the key from the first byte, with no leading bytes before the text. The ASSERT inside
// ends only this helper, not the calling test.
void WriteScrambled(const std::string& path, const std::string& plain) {
  DWORD keyLength = 0;
  const BYTE* key = GetScrambleKey(keyLength);
  std::vector<BYTE> out(plain.size());
  XorBuffer(out.data(), reinterpret_cast<const BYTE*>(plain.data()), static_cast<DWORD>(plain.size()), key, keyLength);
  ASSERT_TRUE(zandu_test::write_file(path, out));
}

}  // namespace

TEST(XMLProperty2, FormatRows) {
  XMLProperty2 root(u"r");
  XMLProperty2 a = root.Add(u"@a");
  struct FloatRow {
    float value;
    const char* text;
  };
  // Ordinary values get seven decimals, cut off and not rounded: 0.7f is really 0.69999998...,
  // which gives 0.6999999 where rounding would give 0.7000000. The rows for -1 and 2147483648 take
  // the short general form instead.
  const FloatRow floats[] = {
      {3.0f, "3.0000000"}, {0.7f, "0.6999999"}, {1.5f, "1.5000000"}, {0.25f, "0.2500000"},
      {-1.0f, "-1"},       {2147483648.0f, "2.14748e+09"},
  };
  for (const FloatRow& row : floats) EXPECT_EQ(N(a.SetFloat(row.value).AsString(u"")), row.text) << row.value;
  EXPECT_EQ(N(a.SetDouble(1.5).AsString(u"")), "1.5");
  // Doubles keep six significant digits, so a stored double can lose precision: 1234567 becomes
  // 1.23457e+06.
  EXPECT_EQ(N(a.SetDouble(0.333333333).AsString(u"")), "0.333333");
  EXPECT_EQ(N(a.SetDouble(1234567.0).AsString(u"")), "1.23457e+06");
  EXPECT_EQ(N(a.SetInt(-42).AsString(u"")), "-42");
  EXPECT_EQ(N(a.SetULong(4294967295u).AsString(u"")), "4294967295");
  struct LongRow {
    const char16_t* text;
    LONG value;
  };
  // A leading # selects hexadecimal, so #1F is 16 + 15 = 31 and #FFFFFFFF wraps to -1 in a 32-bit
  // LONG. Reading stops at the first character that does not fit, and text without digits gives 0,
  // not the default 99, because the node exists.
  const LongRow longs[] = {{u"#1F", 31}, {u"#ff", 255}, {u"#FFFFFFFF", -1}, {u"#", 0}, {u"-12abc", -12},
                           {u"", 0},     {u"  7", 7},   {u"x", 0}};
  for (const LongRow& row : longs) EXPECT_EQ(a.SetString(row.text).AsLong(99), row.value) << N(row.text);
  // Leading space and trailing letters are tolerated here too: 2.5e1 is read and the x ends the
  // number.
  EXPECT_EQ(a.SetString(u" 2.5e1x").AsDouble(9), 25.0);
  EXPECT_EQ(a.SetString(u"").AsDouble(9), 0.0);
  // Null is stored as empty text; the default is not used since the node is there.
  EXPECT_EQ(a.SetString(nullptr).AsString(u"d"), u"");
  EXPECT_EQ(a.SetString(u"0.7").AsFloat(1), 0.7f);
  // A property without a node gives the defaults.
  XMLProperty2 none = root[u"usrDscrp/video"];
  EXPECT_FALSE(none.HasNode());
  EXPECT_EQ(none.AsString(u"d"), u"d");
  EXPECT_EQ(none.AsLong(7), 7);
  EXPECT_EQ(none.AsDouble(2.5), 2.5);
  EXPECT_EQ(none.ElementCount(), 0);
}

TEST(XMLProperty2, AddPathsIndexAndRemove) {
  AssertCapture asserts;
  XMLProperty2 root(u"usrDscrp");
  // Empty steps from the doubled and the trailing slash are skipped, leaving just a and b.
  XMLProperty2 b = root.Add(u"a//b/");
  EXPECT_EQ(b.Document()->xml(), "<?xml version='1.0' encoding='UTF-8'?>\n<usrDscrp><a><b/></a></usrDscrp>");
  // An attribute cannot hold another, so the second step lands on the root beside the first.
  XMLProperty2 y = root.Add(u"@x/@y");
  y.SetULong(5);
  EXPECT_EQ(N(root[u"@y"].AsString(u"")), "5");
  EXPECT_TRUE(root[u"@x"].HasNode());
  XMLProperty2 color = root.Add(u"captions/caption/@color");
  color.SetULong(255);
  EXPECT_EQ(root[u"captions/caption/@color"].AsLong(0), 255);
  root.Add(u"a");  // never looks for an existing one
  // Counts a, captions and the second a; the attributes x and y are not elements and stay out of
  // the count and the index.
  EXPECT_EQ(root.ElementCount(), 3);
  EXPECT_EQ(N(root[1].AsString(u"?")), "");  // captions: its text is empty
  EXPECT_TRUE(asserts.Take().empty());
  // Index 3 is one past the last element: the assertion is reported, and the result is a property
  // without a node.
  EXPECT_FALSE(root[3].HasNode());
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"ref >= 0 && ref < ElementCount()"});
  XMLProperty2 caption = root[u"captions/caption"];
  // Remove hands back the parent, and the emptied captions element stays in the document.
  XMLProperty2 parent = caption.Remove();
  EXPECT_TRUE(!parent.Document()->xml().empty());
  EXPECT_FALSE(root[u"captions/caption"].HasNode());
  EXPECT_TRUE(root[u"captions"].HasNode());
  XMLProperty2 nothing = root[u"zzz"];
  EXPECT_FALSE(nothing.Add(u"q").HasNode());
  EXPECT_FALSE(nothing.SetInt(1).HasNode());
  // One report each from Add and SetInt; looking up the unknown path itself reported nothing.
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{"m_pNode!=NULL", "m_pNode!=NULL"}));
  XMLProperty2 fresh = nothing[0];
  EXPECT_TRUE(fresh.HasNode()) << "indexing without a node gives a new empty document";
}

TEST(XMLProperty2, MissingFilesSaveAndXmllint) {
  AssertCapture asserts;
  zandu_test::TempDir dir;
  // A missing file is no error: the document starts fresh with the given root name.
  XMLProperty2 doc(W(dir.file("missing.xml")), u"usrDscrp");
  ASSERT_TRUE(doc.HasNode());
  // Neither folder exists yet, so Save has to create both levels.
  std::string path = dir.file("sub/dir/user.xml");
  ASSERT_EQ(doc.Save(W(path)), S_OK);
  EXPECT_EQ(FileText(path), "<?xml version='1.0' encoding='UTF-8'?>\n<usrDscrp/>");
  // With an empty root name there is no root element to create, and the saved file holds the
  // declaration alone.
  XMLProperty2 bare(W(dir.file("missing.xml")), u"");
  ASSERT_EQ(bare.Save(W(dir.file("bare.xml"))), S_OK);
  EXPECT_EQ(FileText(dir.file("bare.xml")), "<?xml version='1.0' encoding='UTF-8'?>\n");

  XMLProperty2 full(u"usrDscrp");
  XMLProperty2 video = full.Add(u"video");
  video.Add(u"@start").SetFloat(1.5f);
  video.Add(u"caption").SetString(u"a < b & \"c\" \u00e9");
  std::string saved = dir.file("full.xml");
  ASSERT_EQ(full.Save(W(saved)), S_OK);
  XMLProperty2 back(W(saved), u"");
  EXPECT_EQ(back[u"usrDscrp/video/@start"].AsFloat(0), 1.5f);
  EXPECT_EQ(back[u"usrDscrp/video/caption"].AsString(u""), u"a < b & \"c\" \u00e9");
  // Only caption counts as an element, as start is an attribute.
  EXPECT_EQ(back[u"usrDscrp/video"].ElementCount(), 1);
  if (zandu_test::peer_available("xmllint")) {
    for (const std::string& f : {path, saved}) {
      auto r = zandu_test::run({"xmllint", "--noout", "--nonet", f}, 30);
      EXPECT_TRUE(r.ok()) << f << ": " << r.err;
    }
  }
  // A folder that cannot be made.
  ASSERT_TRUE(zandu_test::write_file(dir.file("plain"), "x", 1));
  EXPECT_EQ(full.Save(W(dir.file("plain/x/y.xml"))), E_FAIL);
  bool reported = false;
  // Other assertions may be reported along the way, so the list is searched for this one text.
  // Taking it here also empties it for the exact comparison further down.
  for (const std::string& a : asserts.Take()) reported |= a == "n/a";
  EXPECT_TRUE(reported);
  // A file that cannot be replaced keeps its old content.
  std::string locked = dir.file("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
  ASSERT_TRUE(zandu_test::write_file(locked + "/u.xml", "old", 3));
  // Only the folder becomes read-only. Writing into the existing file would still be possible, so
  // the expected failure shows that Save needs to put a new entry in the folder.
  chmod(locked.c_str(), 0500);
  // The superuser is not held back by folder permissions, so the check would not hold there.
  if (geteuid() != 0) {
    EXPECT_EQ(full.Save(W(locked + "/u.xml")), E_FAIL);
    EXPECT_EQ(FileText(locked + "/u.xml"), "old");
    EXPECT_EQ(asserts.Take(), std::vector<std::string>{"eret==0"});
  }
  // Gives write permission back so that the folder's content can be deleted again.
  chmod(locked.c_str(), 0700);
}

TEST(XMLProperty2, DetectFormatAndEncipheredLoads) {
  zandu_test::TempDir dir;
  struct Row {
    std::string bytes;
    XMLProperty2::FileFormat format;
  };
  // Plain is recognised by a byte order mark or an XML declaration; bare markup such as the fifth
  // row counts as enciphered, as do a cut-off declaration and an empty file. The first two rows
  // pass their length because they contain a zero byte, which would otherwise end the string.
  const Row rows[] = {
      {std::string("\xFF\xFE<\0", 4), XMLProperty2::FileFormat::Plain},
      {std::string("\xFE\xFF\0<", 4), XMLProperty2::FileFormat::Plain},
      {"<?xml version='1.0'?><a/>", XMLProperty2::FileFormat::Plain},
      {"\xEF\xBB\xBF<a/>", XMLProperty2::FileFormat::Plain},
      {"<a/>", XMLProperty2::FileFormat::Enciphered},
      {"<?x", XMLProperty2::FileFormat::Enciphered},
      {"", XMLProperty2::FileFormat::Enciphered},
  };
  int i = 0;
  for (const Row& row : rows) {
    std::string path = dir.file("f" + std::to_string(i++));
    ASSERT_TRUE(zandu_test::write_file(path, row.bytes.data(), row.bytes.size()));
    EXPECT_EQ(XMLProperty2::DetectFormat(W(path)), row.format) << i;
  }
  EXPECT_EQ(XMLProperty2::DetectFormat(W(dir.file("missing"))), XMLProperty2::FileFormat::Enciphered);

  std::string enc = dir.file("enc.xml");
  WriteScrambled(enc, "<?xml version=\"1.0\"?><usrDscrp><image angle=\"90\"/></usrDscrp>");
  XMLProperty2 loaded(W(enc), u"");
  EXPECT_EQ(loaded[u"usrDscrp/image/@angle"].AsLong(0), 90);
  // The name may belong to a nested element; paths then start from it, so the attribute is reached
  // without the usrDscrp/image prefix.
  XMLProperty2 rooted(W(enc), u"image");
  EXPECT_EQ(rooted[u"@angle"].AsLong(0), 90);
  // No root of that name: the node after the declaration.
  XMLProperty2 after(W(enc), u"other");
  EXPECT_EQ(after[u"image/@angle"].AsLong(0), 90);
  // Unscrambled text that is not XML falls back to a fresh document.
  WriteScrambled(enc, "not xml at all");
  XMLProperty2 fallback(W(enc), u"usrDscrp");
  EXPECT_EQ(fallback.Document()->xml(), "<?xml version='1.0' encoding='UTF-8'?>\n<usrDscrp/>");
}

TEST(XMLProperty2, AnEntityNamingALocalFileReadsNothing) {
  zandu_test::TempDir dir;
  std::string secret = dir.file("secret.txt");
  ASSERT_TRUE(zandu_test::write_file(secret, "TOPSECRET", 9));
  std::string path = dir.file("evil.xml");
  std::string text = "<?xml version=\"1.0\"?><!DOCTYPE usrDscrp [<!ENTITY s SYSTEM \"" + secret +
                     "\">]><usrDscrp><video>&s;</video></usrDscrp>";
  // The same text is loaded twice, first plain and then scrambled under the same name, because the
  // two forms are read differently and the outside file's content must show up in neither.
  ASSERT_TRUE(zandu_test::write_file(path, text.data(), text.size()));
  XMLProperty2 plain(W(path), u"");
  EXPECT_EQ(N(plain.AsString(u"")).find("TOPSECRET"), std::string::npos);
  WriteScrambled(path, text);
  XMLProperty2 enc(W(path), u"");
  EXPECT_EQ(N(enc.AsString(u"")).find("TOPSECRET"), std::string::npos);
}

TEST(XMLProperty2, DomCreationFailure) {
  AssertCapture asserts;
  zxml::Document::SetCreationFailsForTest(true);
  XMLProperty2 p(u"r");
  // The switch is static and would affect later documents as well, so it is put back before
  // anything is checked.
  zxml::Document::SetCreationFailsForTest(false);
  EXPECT_FALSE(p.HasNode());
  EXPECT_EQ(p.AsLong(3), 3);
  EXPECT_EQ(p.Save(u"/nonexistent-dir-for-test/x.xml"), E_FAIL);
  EXPECT_FALSE(asserts.Take().empty());
}
