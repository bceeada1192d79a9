/*
 * Checks the settings tree in memory, its XML form and the protected file that stores it. Fill
 * builds a sample tree, Saved writes it and returns the file's bytes, and Dump turns a tree into
 * text so that two trees can be compared as strings. The file tests damage or shorten saved bytes,
 * make document creation fail, and kill a forked child while it saves. Each parse reverses
 * siblings, so a tree loaded once is compared with another parsed once, and a tree saved and
 * loaded twice with its source.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <random>

#include "FileUtilsEx.h"
#include "XMLUtils2.h"
#include "ZdRegTree.h"
#include "ui/resources.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

namespace {

std::u16string W(const std::string& s) { return platform_utf8_to_utf16(s); }
std::string N(const std::u16string& s) { return platform_utf16_to_utf8(s); }

// "name=type:value" lines of the tree in pre-order, indented by depth.
void Dump(const RegTreeNode* node, int depth, std::string* out) {
  // Only children are printed, so the unnamed root gives no line and the top key stands at depth
  // 0.
  for (const auto& c : node->children) {
    *out += std::string(depth * 2, ' ') + N(c->name) + (c->isKey ? "/" : "") + "=" + std::to_string(c->valueType) + ":" +
            N(c->value) + "\n";
    Dump(c.get(), depth + 1, out);
  }
}
// A tree without a root and a root without children both give an empty string.
std::string Dump(const ZdRegTree& t) {
  std::string out;
  if (t.Root()) Dump(t.Root(), 0, &out);
  return out;
}

// The variant changes only Width and the end of Name: variant 1 gives 321 and a name ending in 1.
// Writer, "my key" and "1st.key" are not created first, because adding a value creates its key.
void Fill(ZdRegTree& t, int variant) {
  t.NewTree();
  t.CreateKey(u"", u"Root");
  t.CreateKey(u"Root", u"VideoFormat");
  t.AddDwordValue(u"Root\\VideoFormat", u"Width", 320 + variant);
  t.AddStringValue(u"Root/Writer", u"Name", u"w & <x> \u00e9" + W(std::to_string(variant)));
  t.AddStringValue(u"Root\\my key", u"Empty", u"");
  t.AddValue(u"Root\\1st.key", u"Odd", 3, u"raw");
}

// SaveFile is not const, as it may append to the error text, hence the cast. EXPECT is used
// because the ASSERT macros need a function that returns void.
std::vector<uint8_t> Saved(const ZdRegTree& source, const std::string& path) {
  ZdRegTree& t = const_cast<ZdRegTree&>(source);
  EXPECT_TRUE(t.SaveFile(W(path)));
  return zandu_test::read_file(path);
}

}  // namespace

TEST(ZdRegTree, KeyAndValueRows) {
  ZdRegTree t;
  EXPECT_FALSE(t.CreateKey(u"", u"Root")) << "no root yet";
  t.NewTree();
  EXPECT_TRUE(t.CreateKey(u"", u"Root"));
  EXPECT_FALSE(t.CreateKey(u"", u"Root"));
  EXPECT_TRUE(t.CreateKey(u"Root", u"VideoFormat"));
  // Set needs an existing value, while Add refuses one, even if the name differs only in case, as
  // "width" does below.
  EXPECT_FALSE(t.SetDwordValue(u"Root\\VideoFormat", u"Width", 320));
  EXPECT_TRUE(t.AddDwordValue(u"Root\\VideoFormat", u"Width", 320));
  EXPECT_FALSE(t.AddDwordValue(u"Root\\VideoFormat", u"width", 1));
  std::u16string text;
  EXPECT_TRUE(t.GetValue(u"Root\\VideoFormat", u"Width", 1, text));
  // Numbers are kept as hexadecimal text without a prefix: 320 is 0x140.
  EXPECT_EQ(text, u"140");
  DWORD v = 0;
  EXPECT_TRUE(t.GetDwordValue(u"root/videoformat/", u"WIDTH", v));
  EXPECT_EQ(v, 320u);
  // The value exists, but its type must match the getter's.
  EXPECT_FALSE(t.GetStringValue(u"Root\\VideoFormat", u"Width", text));
  EXPECT_TRUE(t.SetDwordValue(u"Root\\VideoFormat", u"Width", 0xFFFFFFFF));
  EXPECT_TRUE(t.GetDwordValue(u"Root\\VideoFormat", u"Width", v));
  EXPECT_EQ(v, 0xFFFFFFFFu);
  EXPECT_TRUE(t.AddValue(u"Root\\NewKey", u"X", 2, u"y"));
  EXPECT_TRUE(t.KeyExists(u"Root\\NewKey"));
  EXPECT_TRUE(t.KeyExists(u"root/VIDEOFORMAT"));
  EXPECT_FALSE(t.KeyExists(u""));
  EXPECT_FALSE(t.GetValue(u"", u"Root", 0, text));
  EXPECT_TRUE(t.CreateKeyPath(u"Root/A/B/C"));
  EXPECT_TRUE(t.KeyExists(u"Root\\A\\B\\C"));
  EXPECT_FALSE(t.KeyExists(u"A\\B")) << "paths start below the root";
  // An empty value name means the key's own value. Set succeeds on it without an earlier Add,
  // unlike on a named value.
  EXPECT_TRUE(t.SetStringValue(u"Root\\A", u"", u"own"));
  EXPECT_TRUE(t.GetStringValue(u"Root\\A", u"", text));
  EXPECT_EQ(text, u"own");
  // Leading and doubled separators vanish and one is added at the end; an empty path stays empty.
  EXPECT_EQ(ZdRegTree::NormalizePath(u"//Root//Writer"), u"Root\\Writer\\");
  EXPECT_EQ(ZdRegTree::NormalizePath(u""), u"");
  struct HexRow {
    const char16_t* text;
    DWORD value;
  };
  // Parsing accepts a leading space and "0x" and stops at the first character that is not a hex
  // digit, so "ffz" gives 15 * 16 + 15 = 255. Nine digits do not fit in 32 bits and give the
  // maximum instead of wrapping to 0x23456789.
  for (HexRow row : {HexRow{u" 0x1F", 31}, HexRow{u"ffz", 255}, HexRow{u"", 0}, HexRow{u"123456789", 0xFFFFFFFF}}) {
    // SetValue stores the text as given, which lets the rows hold forms that SetDwordValue would
    // not write.
    t.SetValue(u"Root\\VideoFormat", u"Width", 1, row.text);
    EXPECT_TRUE(t.GetDwordValue(u"Root\\VideoFormat", u"Width", v));
    EXPECT_EQ(v, row.value) << N(row.text);
  }
}

TEST(ZdRegTree, XmlFormAndReversedSiblings) {
  ZdRegTree t;
  Fill(t, 0);
  auto doc = std::shared_ptr<zxml::Document>();
  ASSERT_EQ(zxml::Document::Create(&doc), S_OK);
  doc->node().append_child(doc->create_processing_instruction(u"xml", u"version=\"1.0\" encoding=\"utf-8\""));
  ASSERT_TRUE(t.BuildDocument(doc.get()));
  // An element name can hold no space and cannot start with a digit, so "my key" becomes my_key
  // and "1st.key" becomes a1st.key, with the real name in an attribute. The literal is split
  // before "0" because the \xa9 escape would otherwise take that digit in.
  EXPECT_EQ(doc->xml(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root><VideoFormat><Width valuetype=\"1\" value=\"140\"/>"
            "</VideoFormat><Writer><Name valuetype=\"2\" value=\"w &amp; &lt;x&gt; \xc3\xa9" "0\"/></Writer>"
            "<my_key name=\"my key\"><Empty valuetype=\"2\" value=\"\"/></my_key>"
            "<a1st.key name=\"1st.key\"><Odd valuetype=\"3\" value=\"raw\"/></a1st.key></Root>");
  ZdRegTree back;
  ASSERT_TRUE(back.ParseDocument(doc.get()));
  // VideoFormat was added first and comes back last. The real names return from the name
  // attribute, not from the element names.
  EXPECT_EQ(Dump(back),
            "Root/=0:\n  1st.key/=0:\n    Odd=3:raw\n  my key/=0:\n    Empty=2:\n  Writer/=0:\n"
            "    Name=2:w & <x> \xc3\xa9" "0\n  VideoFormat/=0:\n    Width=1:140\n");
  // A key with a value of its own carries keytype; read back it stays a key.
  ZdRegTree own;
  own.NewTree();
  own.CreateKey(u"", u"Root");
  own.SetValue(u"Root", u"", 2, u"v");
  ASSERT_EQ(zxml::Document::Create(&doc), S_OK);
  ASSERT_TRUE(own.BuildDocument(doc.get()));
  // No declaration was appended to this document, so the text starts at Root.
  EXPECT_EQ(doc->xml(), "<Root valuetype=\"2\" value=\"v\" keytype=\"1\"/>");
  ASSERT_TRUE(back.ParseDocument(doc.get()));
  EXPECT_EQ(Dump(back), "Root/=2:v\n");
}

TEST(ProtectedFile, SaveLoadChecksumAndSize) {
  zandu_test::TempDir dir;
  std::string path = dir.file("trans.bin");
  ZdRegTree t;
  Fill(t, 0);
  std::vector<uint8_t> file = Saved(t, path);
  ASSERT_GT(file.size(), 4u);
  DWORD keyLength = 0;
  const BYTE* key = GetScrambleKey(keyLength);
  std::vector<BYTE> plain(file.size() - 4);
  // Unscrambled here without LoadFile, so the saved bytes are checked apart from the reading code.
  XorBuffer(plain.data(), file.data() + 4, static_cast<DWORD>(plain.size()), key, keyLength);
  const std::string text(plain.begin(), plain.end());
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>", 0), 0u) << text;
  // The checksum is zlib's CRC-32 over the fixed string twice and the plain text.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(ZdRegTree::ChecksumString()), 8);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(ZdRegTree::ChecksumString()), 8);
  crc = crc32(crc, plain.data(), static_cast<uInt>(plain.size()));
  const uint32_t stored = file[0] | file[1] << 8 | file[2] << 16 | uint32_t(file[3]) << 24;
  EXPECT_EQ(stored, static_cast<uint32_t>(crc));
  // ComputeChecksum passes the length 8 as a literal, so the string must keep exactly that length.
  EXPECT_EQ(std::strlen(ZdRegTree::ChecksumString()), 8u);
  if (zandu_test::peer_available("xmllint")) {
    std::string body = dir.file("body.xml");
    ASSERT_TRUE(zandu_test::write_file(body, plain));
    auto r = zandu_test::run({"xmllint", "--noout", "--nonet", body}, 30);
    EXPECT_TRUE(r.ok()) << r.err;
  }
  ZdRegTree back;
  ASSERT_TRUE(back.LoadFile(W(path)));
  ZdRegTree expect;
  ASSERT_TRUE(expect.ParseDocument([&] {
    // Static, because the lambda returns a bare pointer and the document must outlive it until
    // ParseDocument has finished.
    static std::shared_ptr<zxml::Document> d;
    zxml::Document::Create(&d);
    d->load_bytes(plain.data(), plain.size());
    return d.get();
  }()));
  EXPECT_EQ(Dump(back), Dump(expect));
  DWORD width = 0;
  EXPECT_TRUE(back.GetDwordValue(u"Root\\VideoFormat", u"Width", width));
  EXPECT_EQ(width, 320u);
  // Saved again and loaded again: siblings back in the first order.
  std::string second = dir.file("second.bin");
  // The first load reversed the siblings and the second reverses them again, so the dump equals
  // that of the source tree.
  Saved(back, second);
  ZdRegTree twice;
  ASSERT_TRUE(twice.LoadFile(W(second)));
  EXPECT_EQ(Dump(twice), Dump(t));
}

TEST(ProtectedFile, DamagedShortAndMissingFiles) {
  zandu_test::TempDir dir;
  std::string path = dir.file("s.bin");
  ZdRegTree t;
  Fill(t, 0);
  const std::vector<uint8_t> file = Saved(t, path);
  std::string damaged = dir.file("d.bin");
  for (size_t i = 0; i < file.size(); ++i) {
    std::vector<uint8_t> bad = file;
    // Flips one bit in each byte in turn: bytes 0 to 3 spoil the stored checksum, later ones the
    // body. CRC-32 detects every single-bit error, so each case must throw.
    bad[i] ^= static_cast<uint8_t>(1u << (i % 8));
    ASSERT_TRUE(zandu_test::write_file(damaged, bad));
    ZdRegTree loaded;
    loaded.NewTree();
    // A marker key that shows whether a failed load changed the tree.
    loaded.CreateKey(u"", u"Kept");
    bool corrupted = false;
    try {
      loaded.LoadFile(W(damaged));
    } catch (const ZdRegTreeCorrupted& e) {
      corrupted = e.text == u"File corrupted";
    }
    EXPECT_TRUE(corrupted) << "byte " << i;
    EXPECT_TRUE(loaded.KeyExists(u"Kept")) << "the tree keeps what it held";
  }
  // Every prefix fails without harm: too short to check, or a checksum that does not match.
  for (size_t n = 0; n < file.size(); ++n) {
    ASSERT_TRUE(zandu_test::write_file(damaged, file.data(), n));
    ZdRegTree loaded;
    bool ok = true, corrupted = false;
    try {
      ok = loaded.LoadFile(W(damaged));
    } catch (const ZdRegTreeCorrupted&) {
      corrupted = true;
    }
    // Below 4 bytes the stream stays empty and the load fails with an error text. From 4 on the
    // checksum is compared; at exactly 4 the body is empty, but the stored value belongs to the
    // full text.
    if (n < 4) {
      EXPECT_FALSE(ok) << n;
      EXPECT_FALSE(corrupted) << n;
      EXPECT_EQ(loaded.ErrorText(), u"Load failed!!\n") << n;
    } else {
      EXPECT_TRUE(corrupted) << n;
    }
  }
  ZdRegTree missing;
  EXPECT_FALSE(missing.LoadFile(W(dir.file("none.bin"))));
  EXPECT_FALSE(missing.LoadFile(W(dir.file("none.bin"))));
  EXPECT_EQ(missing.ErrorText(), u"Load failed!!\nLoad failed!!\n") << "the error text only grows";

  // The switch is static and acts on every document created until it is turned off, so it must be
  // reset before the other cases run.
  zxml::Document::SetCreationFailsForTest(true);
  ZdRegTree nodom;
  Fill(nodom, 0);
  EXPECT_FALSE(nodom.SaveFile(W(path)));
  EXPECT_FALSE(nodom.LoadFile(W(path)));
  zxml::Document::SetCreationFailsForTest(false);
  EXPECT_EQ(nodom.ErrorText(), u"pDomDoc->CoCreateInstance failed!\n" u"pDomDoc->CoCreateInstance failed!\n");
  EXPECT_EQ(zandu_test::read_file(path), file) << "a failed save leaves the old file";
  // NewTree was never called, so saving stops before the file is written.
  ZdRegTree empty;
  EXPECT_FALSE(empty.SaveFile(W(path))) << "no tree to write";
  EXPECT_EQ(zandu_test::read_file(path), file);
  // Document creation works again and the tree is filled, so what fails here is the write into a
  // folder that does not exist.
  EXPECT_FALSE(nodom.SaveFile(W(dir.file("no/such/folder/x.bin"))));
}

// A child saves two versions in turn until it is killed at a random moment; the file is then
// the old version or the new one, whole.
TEST(ProtectedFile, KilledWhileSavingLeavesAWholeFile) {
  zandu_test::TempDir dir;
  const std::string bin = dir.file("k.bin"), xml = dir.file("k.xml");
  ZdRegTree versions[2];
  std::string expected[2], expectedXml[2];
  XMLProperty2 docs[2] = {XMLProperty2(u"usrDscrp"), XMLProperty2(u"usrDscrp")};
  for (int v = 0; v < 2; ++v) {
    Fill(versions[v], v);
    // The extra keys make each save longer, which raises the chance that the kill lands inside
    // one. The values differ between versions, for example 5 and 10 for i = 5.
    for (int i = 0; i < 200; ++i)
      versions[v].AddDwordValue(u"Root\\Bulk" + W(std::to_string(i)), u"V", static_cast<DWORD>(i * (v + 1)));
    ASSERT_TRUE(versions[v].SaveFile(W(bin)));
    ZdRegTree check;
    ASSERT_TRUE(check.LoadFile(W(bin)));
    // Taken from a loaded copy, because every round compares against a tree that was loaded once
    // and so has reversed siblings.
    expected[v] = Dump(check);
    for (int i = 0; i < 300; ++i) docs[v].Add(u"video/@start").SetFloat(static_cast<float>(i * (v + 1)));
    ASSERT_EQ(docs[v].Save(W(xml)), S_OK);
    auto bytes = zandu_test::read_file(xml);
    expectedXml[v] = std::string(bytes.begin(), bytes.end());
  }
  // The fixed seed repeats the same delays, though where a kill lands still depends on scheduling.
  std::mt19937 rng(86);
  for (int round = 0; round < 12; ++round) {
    // Emptied before the fork, so the child does not inherit buffered output that could be printed
    // twice.
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Has no exit: the child must not return into the test runner, and only the signal ends it.
      // If it dies before its first save, the files from the setup or the previous round are still
      // there.
      for (int i = 0;; ++i) {
        versions[i % 2].SaveFile(W(bin));
        docs[i % 2].Save(W(xml));
      }
    }
    // Waits between 2000 and 31999 microseconds.
    usleep(2000 + rng() % 30000);
    kill(child, SIGKILL);
    int status = 0;
    // Reaps the child and makes sure it is gone before the files are read.
    waitpid(child, &status, 0);
    ZdRegTree loaded;
    // A torn protected file would fail here, by a false result or a checksum exception, before the
    // dumps are compared.
    ASSERT_TRUE(loaded.LoadFile(W(bin))) << "round " << round;
    const std::string got = Dump(loaded);
    EXPECT_TRUE(got == expected[0] || got == expected[1]) << "round " << round;
    auto bytes = zandu_test::read_file(xml);
    const std::string text(bytes.begin(), bytes.end());
    // The XML file has no checksum in this test, so its bytes are compared whole with both
    // versions.
    EXPECT_TRUE(text == expectedXml[0] || text == expectedXml[1]) << "round " << round;
  }
}
