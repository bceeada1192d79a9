/*
 * Checks that SaveFormatConfig writes its fields to a scrambled settings file and reads them back.
 * A test fills an object, saves it to a temporary folder, then either loads the file into a second
 * object or compares the unscrambled XML with the expected text. PlainBody undoes the scrambling
 * independently of LoadConfig, so the stored form is checked apart from the reader. V builds one
 * expected value element in the exact attribute order that the comparisons need.
 */
#include <gtest/gtest.h>

#include "FileUtilsEx.h"
#include "SaveFormatConfig.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

namespace {

std::u16string W(const std::string& s) { return platform_utf8_to_utf16(s); }

// The plain XML of a protected settings file, without its declaration.
std::string PlainBody(const std::string& path) {
  // The first four bytes stay out of the unscrambling, and the key is applied from the fifth byte
  // on. A shorter file gives an empty string, which also keeps the size subtraction below from
  // wrapping.
  std::vector<uint8_t> file = zandu_test::read_file(path);
  if (file.size() < 4) return {};
  DWORD keyLength = 0;
  const BYTE* key = GetScrambleKey(keyLength);
  std::vector<BYTE> plain(file.size() - 4);
  XorBuffer(plain.data(), file.data() + 4, static_cast<DWORD>(plain.size()), key, keyLength);
  std::string text(plain.begin(), plain.end());
  size_t start = text.find("?>\n");
  // Steps over the three characters of the declaration's end; a text without that end is returned
  // whole, so a mismatch still shows what was stored.
  return start == std::string::npos ? text : text.substr(start + 3);
}

// The value is pasted in without escaping, so callers pass text that is already valid inside an
// attribute.
std::string V(const char* name, int type, const char* value) {
  return std::string("<") + name + " valuetype=\"" + std::to_string(type) + "\" value=\"" + value + "\"/>";
}

}  // namespace

TEST(SaveFormatConfig, NewConfigWithOnlyTheSettingFile) {
  zandu_test::TempDir dir;
  std::string path = dir.file("trans.bin");
  SaveFormatConfig config;
  ASSERT_TRUE(config.NewConfig());
  config.SetSettingFile(u"/scratch/HD_LowRez.prx");
  ASSERT_TRUE(config.SaveConfig(W(path)));
  // Values of type 1 are hexadecimal without a prefix: 140 is 256 + 64 = 320, f0 is 240, ac44 is
  // 44100. Frame rate and writer CLSID were never set, so no element stands for them, and they
  // load as 0 and empty text.
  EXPECT_EQ(PlainBody(path), "<Root><Format>" + V("Type", 1, "0") + "</Format><SettingFile>" +
                                 V("Path", 2, "/scratch/HD_LowRez.prx") + "</SettingFile><VideoFormat>" +
                                 V("Width", 1, "140") + V("Height", 1, "f0") + V("PixelDepth", 1, "20") +
                                 V("AspectRatio", 1, "0") + V("ARType", 1, "0") + V("Interlaced", 1, "0") +
                                 V("FirstField", 1, "0") + "</VideoFormat><AudioFormat>" + V("Channel", 1, "2") +
                                 V("SampleSize", 1, "10") + V("SampleRate", 1, "ac44") + "</AudioFormat></Root>");
  SaveFormatConfig back;
  ASSERT_TRUE(back.LoadConfig(W(path)));
  EXPECT_EQ(back.GetWidth(), 320u);
  EXPECT_EQ(back.GetHeight(), 240u);
  EXPECT_EQ(back.GetSampleRate(), 44100u);
  EXPECT_EQ(back.GetFrameRate(), 0.0f);
  EXPECT_EQ(back.GetWriterCLSID(), u"");
}

TEST(SaveFormatConfig, Rows) {
  zandu_test::TempDir dir;
  std::string path = dir.file("c.bin");
  {
    SaveFormatConfig c;
    c.NewConfig();
    // Stored as decimal text of type 2, unlike the hexadecimal whole numbers; the text must parse
    // back to the very same float, as the comparison below is exact.
    c.frameRate = 29.97f;
    c.writerClsid = u"{30A8E5D8-A4BD-4038-981E-AD2B7AD781EA}";
    c.videoBitRate = 6000000;
    c.audioBitRate = 192000;
    c.interlaced = 1;
    c.firstField = 2;
    c.aspectRatio = 3;
    c.channels = 6;
    ASSERT_TRUE(c.SaveConfig(W(path)));
    EXPECT_NE(PlainBody(path).find(V("FrameRate", 2, "29.97")), std::string::npos);
    SaveFormatConfig r;
    ASSERT_TRUE(r.LoadConfig(W(path)));
    EXPECT_EQ(r.GetFrameRate(), 29.97f);
    EXPECT_EQ(r.GetWriterCLSID(), c.writerClsid);
    EXPECT_EQ(r.GetVideoBitRate(), 6000000u);
    EXPECT_EQ(r.GetAudioBitRate(), 192000u);
    EXPECT_EQ(r.GetInterlaced(), 1u);
    EXPECT_EQ(r.GetFirstField(), 2u);
    EXPECT_EQ(r.GetAspectRatio(), 3u);
    EXPECT_EQ(r.GetChannels(), 6u);
    EXPECT_EQ(r.GetSampleSize(), 16u);
  }
  {
    SaveFormatConfig c;
    c.NewConfig();
    c.formatSubType = 5;
    c.SaveConfig(W(path));
    EXPECT_NE(PlainBody(path).find("<Format>" + V("Type", 1, "0") + V("SubType", 1, "5") + "</Format>"), std::string::npos);
    c.NewConfig();
    // With both members unset the enclosing element goes too. The search text has no closing
    // bracket, so an empty or attributed Format element would also be found.
    c.formatType = c.formatSubType = SaveFormatConfig::kNotSet;
    c.SaveConfig(W(path));
    EXPECT_EQ(PlainBody(path).find("<Format"), std::string::npos);
  }
  {
    SaveFormatConfig c;
    c.NewConfig();
    // Zero counts as unset for width and height, whereas the aspect and interlace fields below are
    // written even when 0 and need kNotSet to be left out.
    c.width = c.height = 0;
    c.pixelDepth = SaveFormatConfig::kNotSet;
    c.SaveConfig(W(path));
    EXPECT_NE(PlainBody(path).find("<VideoFormat>" + V("AspectRatio", 1, "0") + V("ARType", 1, "0") +
                                   V("Interlaced", 1, "0") + V("FirstField", 1, "0") + "</VideoFormat>"),
              std::string::npos);
    c.NewConfig();
    // Width, height and pixelDepth are not assigned again after NewConfig, so the missing
    // VideoFormat also shows that no value of theirs is written.
    c.aspectRatio = c.arType = c.interlaced = c.firstField = SaveFormatConfig::kNotSet;
    c.channels = c.sampleSize = c.sampleRate = SaveFormatConfig::kNotSet;
    c.SaveConfig(W(path));
    EXPECT_EQ(PlainBody(path).find("<VideoFormat"), std::string::npos);
    EXPECT_EQ(PlainBody(path).find("<AudioFormat"), std::string::npos);
  }
  {
    // A width stored as a string reads as 0.
    SaveFormatConfig c;
    c.NewConfig();
    c.tree->AddStringValue(u"Root\\VideoFormat", u"Width", u"140");
    // Zero keeps SaveConfig from writing its own numeric width, so the string put into the tree is
    // what the loader meets.
    c.width = 0;
    c.SaveConfig(W(path));
    SaveFormatConfig r;
    ASSERT_TRUE(r.LoadConfig(W(path)));
    EXPECT_EQ(r.GetWidth(), 0u);
    EXPECT_EQ(r.GetHeight(), 240u);
  }
}

TEST(SaveFormatConfig, FailedLoadsAndSaves) {
  zandu_test::TempDir dir;
  std::string path = dir.file("c.bin");
  SaveFormatConfig none;
  EXPECT_EQ(none.GetChannels(), 2u);
  EXPECT_FALSE(none.SaveConfig(W(path))) << "no tree";
  // The failed load leaves the audio defaults in place but the width at 0, and the object still
  // has nothing to save.
  EXPECT_FALSE(none.LoadConfig(W(dir.file("missing.bin"))));
  EXPECT_EQ(none.GetChannels(), 2u);
  EXPECT_EQ(none.GetSampleRate(), 44100u);
  EXPECT_EQ(none.GetSampleSize(), 16u);
  EXPECT_EQ(none.GetWidth(), 0u);
  EXPECT_FALSE(none.SaveConfig(W(path))) << "an empty tree writes nothing";

  SaveFormatConfig good;
  good.NewConfig();
  ASSERT_TRUE(good.SaveConfig(W(path)));
  std::vector<uint8_t> bytes = zandu_test::read_file(path);
  // Flips a single bit in the middle, so the length stays right and only the content differs.
  bytes[bytes.size() / 2] ^= 0x40;
  ASSERT_TRUE(zandu_test::write_file(path, bytes));
  SaveFormatConfig corrupted;
  // Starts as true so that an exception, which would skip the assignment, cannot pass for a
  // refused load.
  bool ok = true;
  EXPECT_NO_THROW(ok = corrupted.LoadConfig(W(path)));
  EXPECT_FALSE(ok);
  EXPECT_EQ(corrupted.GetSampleRate(), 44100u);
  // A file that cannot be written gives false, not true.
  EXPECT_FALSE(good.SaveConfig(W(dir.file("no/such/dir/c.bin"))));
}
