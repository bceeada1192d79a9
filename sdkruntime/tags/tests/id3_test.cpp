// The ID3 reader against ffprobe on files ffmpeg tagged, and on tags built here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZDDebugLog.h"
#include "ZDID3.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

namespace {

namespace zt = zandu_test;
using Bytes = std::vector<uint8_t>;

std::u16string W(const std::string& utf8) { return platform_utf8_to_utf16(utf8); }

std::string Tag(const zt::Fields& format, const std::string& key) {
  auto it = format.find("TAG:" + key);
  return it == format.end() ? std::string() : it->second;
}

Bytes Picture(const ZDID3& tag) {
  const uint8_t* p = nullptr;
  const uint32_t n = tag.GetPicture(&p);
  return n ? Bytes(p, p + n) : Bytes();
}

// An audio file of ffmpeg's with the tags given, optionally with a cover picture.
struct Tagged {
  std::string name;
  std::vector<std::string> args;
  bool cover;
};

TEST(Id3Peer, FfmpegTagsEqualFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  std::string mp3;
  for (const char* encoder : {"libmp3lame", "libshine"})
    if (mp3.empty() && zt::ffmpeg({"-h", std::string("encoder=") + encoder}).out.find(encoder) != std::string::npos) mp3 = encoder;
  if (mp3.empty()) GTEST_SKIP() << "ffmpeg has no MP3 encoder (libmp3lame, libshine); skipping";
  zt::TempDir dir;
  const std::string cover = dir.file("cover.png");
  ASSERT_TRUE(zt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x64", "-frames:v", "1", cover}).ok());
  const Bytes coverBytes = zt::read_file(cover);
  const std::vector<Tagged> cases = {
      {"v4.mp3", {"-id3v2_version", "4"}, false},
      {"v3.mp3", {"-id3v2_version", "3"}, false},
      {"v4_cover.mp3", {"-id3v2_version", "4"}, true},
      {"v3_cover.mp3", {"-id3v2_version", "3"}, true},
      {"v1.mp3", {"-write_id3v1", "1"}, false},  // its ID3v2 tag is cut off below
  };
  for (const Tagged& c : cases) {
    const bool v1 = c.name == "v1.mp3";
    const std::string file = dir.file(c.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "anoisesrc=d=0.5:a=0.2", "-ac", "2"};
    if (c.cover) args.insert(args.end(), {"-i", cover, "-map", "0", "-map", "1", "-c:v", "copy"});
    args.insert(args.end(), {"-c:a", mp3, "-f", "mp3", "-metadata", "track=7"});
    // ID3v1 holds Latin-1 only.
    args.insert(args.end(), {"-metadata", v1 ? "title=Caf\xC3\xA9 au lait" : "title=Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5",
                             "-metadata", v1 ? "artist=Ren\xC3\xA9" : "artist=\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0",
                             "-metadata", "album=Plain album"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(file);
    ASSERT_TRUE(zt::ffmpeg(args).ok()) << c.name;
    if (v1) {
      // ffmpeg writes the ID3v1 tag only beside an ID3v2 one: the leading tag goes.
      Bytes b = zt::read_file(file);
      ASSERT_TRUE(b.size() > 10 && b[0] == 'I');
      const size_t head = 10 + ((size_t(b[6]) << 21) | (size_t(b[7]) << 14) | (size_t(b[8]) << 7) | b[9]);
      ASSERT_TRUE(zt::write_file(file, Bytes(b.begin() + static_cast<long>(head), b.end())));
    }
    const zt::Fields format = zt::probe_format(file);
    ZDID3 tag;
    ASSERT_EQ(tag.Open(W(file)), 0) << c.name;
    EXPECT_EQ(tag.GetText(1), W(Tag(format, "title"))) << c.name;
    EXPECT_EQ(tag.GetText(2), W(Tag(format, "artist"))) << c.name;
    EXPECT_EQ(tag.GetText(3), W(Tag(format, "album"))) << c.name;
    EXPECT_EQ(tag.GetText(4), W(Tag(format, "track"))) << c.name;
    EXPECT_FALSE(tag.GetText(1).empty()) << c.name;
    if (c.cover)
      EXPECT_EQ(Picture(tag), coverBytes) << c.name;
    else
      EXPECT_TRUE(Picture(tag).empty()) << c.name;
  }
}

// ---- tags built here ---------------------------------------------------------------------
void Put32(Bytes& b, uint32_t v, bool synchsafe) {
  for (int s = 3; s >= 0; --s) b.push_back(static_cast<uint8_t>(synchsafe ? (v >> (7 * s)) & 0x7F : v >> (8 * s)));
}
Bytes Frame(int version, const std::string& id, const Bytes& body, uint8_t flags = 0) {
  Bytes f(id.begin(), id.end());
  if (version == 2) {
    for (int s = 2; s >= 0; --s) f.push_back(static_cast<uint8_t>(body.size() >> (8 * s)));
  } else {
    Put32(f, static_cast<uint32_t>(body.size()), version == 4);
    f.push_back(0);
    f.push_back(flags);
  }
  f.insert(f.end(), body.begin(), body.end());
  return f;
}
Bytes Text(uint8_t encoding, const Bytes& bytes) {
  Bytes b = {encoding};
  b.insert(b.end(), bytes.begin(), bytes.end());
  return b;
}
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Tag(int version, uint8_t flags, const Bytes& frames, size_t padding = 0) {
  Bytes t = {'I', 'D', '3', static_cast<uint8_t>(version), 0, flags};
  Put32(t, static_cast<uint32_t>(frames.size() + padding), true);
  t.insert(t.end(), frames.begin(), frames.end());
  t.resize(t.size() + padding, 0);
  return t;
}
Bytes Unsync(const Bytes& b) {
  Bytes out;
  for (size_t i = 0; i < b.size(); ++i) {
    out.push_back(b[i]);
    if (b[i] == 0xFF && (i + 1 == b.size() || b[i + 1] == 0 || (b[i + 1] & 0xE0) == 0xE0)) out.push_back(0);
  }
  return out;
}
// Picture bytes full of what unsynchronisation changes.
const Bytes kPicture = {0x89, 'P', 'N', 'G', 0xFF, 0xE0, 0xFF, 0x00, 0xFF, 0xFF, 0xFB, 0x12, 0xFF};

// The tag read here, and (where ffmpeg is installed) the same tag before a short MP2 stream
// read by ffprobe: the four texts agree.
int OpenBuilt(ZDID3& tag, const Bytes& file) { return tag.OpenBytes(file.data(), file.size()); }
void ExpectFfprobeAgrees(const Bytes& built) {
  if (!zt::peer_available("ffmpeg") || !zt::peer_available("ffprobe")) return;
  zt::TempDir dir;
  const std::string audio = dir.file("a.mp2"), file = dir.file("tagged.mp2");
  ASSERT_TRUE(zt::ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=0.3:a=0.2", "-c:a", "mp2", "-f", "mp2", audio}).ok());
  Bytes whole = built;
  const Bytes a = zt::read_file(audio);
  whole.insert(whole.end(), a.begin(), a.end());
  ASSERT_TRUE(zt::write_file(file, whole));
  const zt::Fields format = zt::probe_format(file);
  ZDID3 tag;
  ASSERT_EQ(tag.Open(W(file)), 0);
  EXPECT_EQ(tag.GetText(1), W(Tag(format, "title")));
  EXPECT_EQ(tag.GetText(2), W(Tag(format, "artist")));
  EXPECT_EQ(tag.GetText(3), W(Tag(format, "album")));
  EXPECT_EQ(tag.GetText(4), W(Tag(format, "track")));
}

TEST(Id3Built, VersionsEncodingsAndFlags) {
  ZDID3 tag;
  // 2.2 with PIC, a Latin-1 title and a UTF-16 artist with a big-endian mark.
  const Bytes v22 = Tag(2, 0,
                        Cat({Frame(2, "TT2", Text(0, {'C', 'a', 'f', 0xE9, 0})),
                             Frame(2, "TP1", Text(1, {0xFE, 0xFF, 0, 'A', 0x00, 0xE9, 0, 0})),
                             Frame(2, "PIC", Cat({{0}, Str("PNG"), {3}, Str("front"), {0}, kPicture}))}),
                        32);
  ASSERT_EQ(OpenBuilt(tag, v22), 0);
  EXPECT_EQ(tag.GetText(1), u"Caf\u00E9");
  EXPECT_EQ(tag.GetText(2), u"A\u00E9");
  EXPECT_EQ(Picture(tag), kPicture);
  ExpectFfprobeAgrees(v22);

  // 2.3 unsynchronised as a whole: a little-endian marked title, two TIT2, two APIC
  // (the last picture wins), a UTF-16 description ending in a zero pair.
  const Bytes frames23 =
      Cat({Frame(3, "TIT2", Text(1, {0xFF, 0xFE, 'S', 0, 'o', 0, 0, 0})), Frame(3, "TIT2", Text(0, Str("Second"))),
           Frame(3, "TALB", Text(3, Str("\xE6\x97\xA5"))), Frame(3, "TRCK", Text(0, Str("3/12"))),
           Frame(3, "APIC", Cat({{0}, Str("image/png"), {0, 3}, Str("x"), {0}, {1, 2, 3}})),
           Frame(3, "APIC", Cat({{1}, Str("image/png"), {0, 3}, {0xFF, 0xFE, 'a', 0, 0, 0}, kPicture}))});
  // (No ffprobe check here: ffmpeg reads a 2.3 frame's size as the unsynchronised length,
  // where the standard, TagLib and Mutagen undo the whole tag's unsynchronisation first.)
  ASSERT_EQ(OpenBuilt(tag, Tag(3, 0x80, Unsync(frames23), 8)), 0);
  EXPECT_EQ(tag.GetText(1), u"So");
  EXPECT_EQ(tag.GetText(3), u"\u65E5");
  EXPECT_EQ(tag.GetText(4), u"3/12");
  EXPECT_EQ(Picture(tag), kPicture);

  // 2.4: synchsafe sizes (a picture past 127 bytes), a frame unsynchronised with a
  // data-length indicator, a UTF-16BE title, compressed and encrypted frames passed over.
  Bytes big = kPicture;
  big.resize(300, 0xFF);
  const Bytes apic = Cat({{0}, Str("image/png"), {0, 3, 0}, big});
  Bytes dli;
  Put32(dli, static_cast<uint32_t>(apic.size()), true);
  const Bytes frames24 = Cat({Frame(4, "TPE1", Text(2, {0, 'B', 0x30, 0x42})), Frame(4, "TIT2", Text(3, Str("Real"))),
                              Frame(4, "TALB", Text(0, Str("zipped")), 0x08), Frame(4, "TRCK", Text(0, Str("9")), 0x04),
                              Frame(4, "APIC", Cat({dli, Unsync(apic)}), 0x03)});
  ASSERT_EQ(OpenBuilt(tag, Tag(4, 0, frames24)), 0);
  ExpectFfprobeAgrees(Tag(4, 0, frames24));
  EXPECT_EQ(tag.GetText(2), u"B\u3042");
  EXPECT_EQ(tag.GetText(1), u"Real");
  EXPECT_EQ(tag.GetText(3), u"");
  EXPECT_EQ(tag.GetText(4), u"");
  EXPECT_EQ(Picture(tag), big);

  // A group byte before the body (ffmpeg does not pass it, so no ffprobe check).
  ASSERT_EQ(OpenBuilt(tag, Tag(4, 0, Frame(4, "TPE1", Cat({{0x81}, Text(2, {0, 'B', 0x30, 0x42})}), 0x40))), 0);
  EXPECT_EQ(tag.GetText(2), u"B\u3042");

  // 2.4 with the tag's flag: every frame unsynchronised.
  ASSERT_EQ(OpenBuilt(tag, Tag(4, 0x80, Frame(4, "APIC", Unsync(apic)))), 0);
  EXPECT_EQ(Picture(tag), big);
}

std::vector<std::string> g_asserts;
void Observe(const char*, int, const char* expression) { g_asserts.push_back(expression); }

TEST(Id3Built, ResultsAndBounds) {
  ZDID3 tag;
  g_asserts.clear();
  ZDSetAssertObserver(Observe);
  EXPECT_EQ(OpenBuilt(tag, Tag(5, 0, Frame(4, "TIT2", Text(0, Str("x"))))), 2);
  Bytes past = Tag(3, 0, Frame(3, "TIT2", Text(0, Str("x"))));
  past[17] = 0x40;  // the frame's size now runs past the tag
  EXPECT_EQ(OpenBuilt(tag, past), 0);
  ZDSetAssertObserver(nullptr);
  EXPECT_EQ(g_asserts, (std::vector<std::string>{"unsupported version", "m_bytesRead==m_TagSize"}));
  EXPECT_EQ(OpenBuilt(tag, Tag(1, 0, {})), 2);
  EXPECT_EQ(tag.GetText(1), u"");
  EXPECT_EQ(OpenBuilt(tag, Str("RIFF....WAVE")), 1);
  EXPECT_EQ(tag.OpenBytes(nullptr, 0), 1);
  EXPECT_EQ(tag.Open(u"/nonexistent/zandu.mp3"), -1);

  // ID3v1 only (v1.1 with a track), after some audio bytes.
  Bytes v1(500, 0x55);
  Bytes t(128, 0);
  std::memcpy(t.data(), "TAG", 3);
  std::memcpy(t.data() + 3, "Title\xE9", 6);
  std::memcpy(t.data() + 33, "Artist", 6);
  std::memcpy(t.data() + 63, "Album", 5);
  t[126] = 12;
  v1.insert(v1.end(), t.begin(), t.end());
  ASSERT_EQ(OpenBuilt(tag, v1), 0);
  EXPECT_EQ(tag.GetText(1), u"Title\u00E9");
  EXPECT_EQ(tag.GetText(2), u"Artist");
  EXPECT_EQ(tag.GetText(3), u"Album");
  EXPECT_EQ(tag.GetText(4), u"12");
  std::memcpy(v1.data() + 500 + 33, "Ren\xC3\xA9", 6);  // well-formed UTF-8 is read as such
  ASSERT_EQ(OpenBuilt(tag, v1), 0);
  EXPECT_EQ(tag.GetText(2), u"Ren\u00E9");

  // A frame larger than the tag and the file, a picture frame shorter than its fields, a
  // description without end: nothing is read past the bytes, no picture comes out.
  Bytes overlong = Tag(3, 0, Frame(3, "APIC", Cat({{0}, Str("image/png"), {0, 3}, Str("no end")})));
  overlong[overlong.size() - 20] = 0x7F;  // the frame size's top byte
  EXPECT_EQ(OpenBuilt(tag, overlong), 0);
  EXPECT_EQ(tag.GetPicture(nullptr), 0u);
  EXPECT_EQ(OpenBuilt(tag, Tag(3, 0, Frame(3, "APIC", Cat({{0}, Str("image/png"), {0, 3}, Str("no end")})))), 0);
  EXPECT_EQ(tag.GetPicture(nullptr), 0u);
  EXPECT_EQ(OpenBuilt(tag, Tag(2, 0, Frame(2, "PIC", {0, 'J', 'P'}))), 0);
  EXPECT_EQ(tag.GetPicture(nullptr), 0u);
  Bytes cut = Tag(3, 0, Frame(3, "TIT2", Text(0, Str("Truncated title"))));
  cut.erase(cut.end() - 4, cut.end());  // the declared tag runs past the file
  EXPECT_EQ(OpenBuilt(tag, cut), 0);
}

}  // namespace
