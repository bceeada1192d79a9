// The navigation index file: golden bytes of a hand-built registry, save and load of the index
// built for ffmpeg-made files, version 1.00 headers and 44-byte records, the failure rows,
// forged counts and truncations, and saves that must leave the old file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "IDXIndexFile.h"
#include "index_support.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

using namespace DMX;

namespace {

std::u16string W(const std::string& s) { return platform_utf8_to_utf16(s); }

// Builds file images by appending, so calls chain and field order is call order. Integers go in as
// the host's own bytes, which makes the images little-endian on a little-endian host. Being a
// vector itself, a value can be passed straight to LoadBytes.
struct Bytes : std::vector<uint8_t> {
  Bytes& u16(uint16_t v) { return raw(&v, 2); }
  Bytes& u32(uint32_t v) { return raw(&v, 4); }
  Bytes& u64(uint64_t v) { return raw(&v, 8); }
  Bytes& raw(const void* p, size_t n) {
    insert(end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return *this;
  }
  // Writes exactly width bytes: a shorter string is padded with zeros and a longer one is cut.
  // text("I", 4) gives 'I', 0, 0, 0, and zeros(n) is the same call with an empty string.
  Bytes& text(const char* t, size_t width) {
    const size_t n = std::strlen(t);
    for (size_t i = 0; i < width; ++i) push_back(i < n ? uint8_t(t[i]) : 0);
    return *this;
  }
  Bytes& zeros(size_t n) { return text("", n); }
  // One index entry takes 24 bytes: time (8), number (4), type text (4), position (8). A negative
  // time is stored in two's complement, so -400000 becomes 0xFFFFFFFFFFF9E580.
  Bytes& entry(int64_t t, uint32_t n, const char* type, uint64_t pos) { return u64(uint64_t(t)).u32(n).text(type, 4).u64(pos); }
};

// A transport-stream video stream with three entries, a private-stream audio stream with two,
// and an audio stream without entries.
struct HandRegistry {
  // The raw pointers video and audio let the tests reach into streams that were handed to root;
  // this struct never deletes them. The third stream gets no pointer because it only has to be
  // present without entries.
  HandRegistry() : root(nullptr) {
    root.m_Nav.m_eStreamType = 2;
    SPL::StreamID v, a, e;
    v.Set(1, 0xE0, 0, 0x100, 1);
    a.Set(0, 0xBD, 0x80, 0, 0);
    e.Set(0, 0xC0, 0, 0, 0);
    video = new SRStreamVES(v, 0, 400000, SPL_VES::VESStreamDetector());
    audio = new SRStreamAudio(a, 0);
    root.AddStream(video);
    root.AddStream(audio);
    root.AddStream(new SRStreamAudio(e, 0));
    video->LoadIndexEntries({UnitEntry(0, 1, 0, 100, IDX_FRAME_I), UnitEntry(-400000, 2, 1, 200, IDX_FRAME_B),
                             UnitEntry(800000, 3, 2, 300, IDX_FRAME_P)});
    audio->LoadIndexEntries({UnitEntry(0, 7, 0, 150), UnitEntry(240000, 7, 1, 250)});
  }
  SRRoot root;
  SRStream* video;
  SRStream* audio;
};

const uint8_t kVideoGuid[] = {0x79, 0x4B, 0xEC, 0xE6, 0x52, 0x39, 0xB5, 0x4B, 0x8B, 0xE9, 0x82, 0x6D, 0x48, 0xA0, 0x25, 0xC8};
// Differs from the video table in the first byte only, so a comparison that skipped that byte
// would mix up the two formats.
const uint8_t kAudioGuid[] = {0x9B, 0x4B, 0xEC, 0xE6, 0x52, 0x39, 0xB5, 0x4B, 0x8B, 0xE9, 0x82, 0x6D, 0x48, 0xA0, 0x25, 0xC8};

// The fields up to count add up to 40 bytes, and version 0x0101 appends four more for 44. Callers
// pass that size to raw() by hand, so a changed field means changing each 40 or 44, and the
// offsets in the truncation test as well.
Bytes StreamRecord(uint16_t version, const uint8_t* guid, uint16_t flags, uint16_t program, uint16_t pid, uint16_t sid,
                   uint16_t sub, uint32_t count) {
  Bytes b;
  b.u16(version).u16(0).raw(guid, 16).u32(0).u16(flags).u16(program).u16(pid).u16(sid).u16(sub).u16(0).u32(count);
  if (version == 0x0101) b.u32(0xDEADBEEF);
  return b;
}

// The header is 524 bytes: 4 for version and stream count, 512 for the UTF-16 name, 8 for the
// container code. "a.mpg" fills 10 bytes of the name field, hence the padding of 512 - 10.
Bytes Header101(uint16_t streams) {
  Bytes b;
  b.u16(0x0101).u16(streams);
  for (char c : std::string("a.mpg")) b.u16(uint16_t(c));
  b.zeros(512 - 10);
  for (char c : std::string("M2PR")) b.u16(uint16_t(c));
  return b;
}

// The expected file is 724 bytes: 524 of header, 40 + 3 x 24 for the video stream and 40 + 2 x 24
// for the audio stream. The stream without entries gets no record and is not counted, so the
// header says 2 although the registry holds three.
Bytes Golden() {
  Bytes b = Header101(2);
  b.raw(StreamRecord(0x0100, kVideoGuid, 0x0007, 1, 0x100, 0xE0, 0, 3).data(), 40);
  b.entry(0, 0, "I", 100).entry(-400000, 1, "B", 200).entry(800000, 2, "P", 300);
  b.raw(StreamRecord(0x0100, kAudioGuid, 0x000D, 0, 0, 0xBD, 0x80, 2).data(), 40);
  b.entry(0, 0, "", 150).entry(240000, 1, "", 250);
  return b;
}

HRESULT LoadBytes(SRRoot& root, const std::string& path, const std::vector<uint8_t>& bytes) {
  // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
  // function that returns an HRESULT.
  EXPECT_TRUE(zandu_test::write_file(path, bytes));
  IDXIndexReader10X r(&root);
  return r.Load(W(path).c_str());
}

}  // namespace

TEST(IndexFile, GoldenBytesOfAHandBuiltRegistry) {
  zandu_test::TempDir dir;
  HandRegistry h;
  const std::string path = dir.file("a.mpg.inx");
  IDXIndexReader10X w(&h.root);
  ASSERT_EQ(w.Save(u"a.mpg", W(path).c_str()), S_OK);
  const std::vector<uint8_t> expected = Golden();
  EXPECT_EQ(zandu_test::read_file(path), expected);
  // The container code of a stream type outside the table.
  h.root.m_Nav.m_eStreamType = 99;
  ASSERT_EQ(w.Save(u"a.mpg", W(path).c_str()), S_OK);
  const std::vector<uint8_t> unk = zandu_test::read_file(path);
  const uint8_t code[] = {'U', 0, 'N', 0, 'K', 0, 0, 0};
  // The code follows the 4 bytes of version and count and the 512 bytes of name, hence offset 516.
  // All 8 bytes are compared, including the zero unit that pads the three letters.
  EXPECT_TRUE(std::equal(code, code + 8, unk.begin() + 516));
}

TEST(IndexFile, LoadReplacesEntriesAndImportsKeyDistances) {
  zandu_test::TempDir dir;
  HandRegistry h;
  // The audio stream's entries come back; the video stream's too, with the I-frame rule.
  ASSERT_EQ(LoadBytes(h.root, dir.file("g.inx"), Golden()), S_OK);
  // This reference is kept across the later loads in this test, so a load has to refill the same
  // container; replacing it would leave v dangling.
  const auto& v = h.video->GetIndexStream()->Entries();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[1].m_rtTime, -400000);
  EXPECT_EQ(v[1].m_nFrameType, IDX_FRAME_B);
  EXPECT_EQ(v[2].m_nKeyDistance, 2);
  EXPECT_EQ(v[0].m_rtPTS, kUndefined);
  EXPECT_EQ(h.audio->GetIndexStream()->Entries()[1].m_ullPosition, 250u);
  // The shortest span among the streams with entries (the audio stream's); the third stream
  // has none and no span.
  EXPECT_EQ(h.root.m_Nav.m_rtMinIndexSpan, 240000);

  // One IDR entry and an open group's I entry: decoding starts at either; the I entry's leading
  // pictures (shown before it) go back to the key before it, the others to the I entry.
  Bytes idr = Header101(1);
  idr.raw(StreamRecord(0x0100, kVideoGuid, 0x0007, 1, 0x100, 0xE0, 0, 8).data(), 40);
  idr.entry(0, 0, "IDR", 1).entry(1, 3, "P", 2).entry(2, 1, "B", 3).entry(3, 2, "B", 4);
  idr.entry(4, 6, "I", 5).entry(5, 4, "B", 6).entry(6, 5, "B", 7).entry(7, 7, "P", 8);
  ASSERT_EQ(LoadBytes(h.root, dir.file("idr.inx"), idr), S_OK);
  ASSERT_EQ(v.size(), 8u);
  const int32_t idrDistances[] = {0, 1, 2, 3, 0, 5, 6, 3};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(v[i].m_nKeyDistance, idrDistances[i]) << i;
  // I-frame rule: B back to the key before the last.
  Bytes irule = Header101(1);
  irule.raw(StreamRecord(0x0100, kVideoGuid, 0x0007, 1, 0x100, 0xE0, 0, 5).data(), 40);
  irule.entry(0, 0, "I", 1).entry(1, 1, "P", 2).entry(2, 2, "I", 3).entry(3, 3, "B", 4).entry(4, 4, "P", 5);
  ASSERT_EQ(LoadBytes(h.root, dir.file("i.inx"), irule), S_OK);
  const int32_t iDistances[] = {0, 1, 0, 3, 2};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(v[i].m_nKeyDistance, iDistances[i]);
}

TEST(IndexFile, Version100HeadersAnd44ByteRecordsLoad) {
  zandu_test::TempDir dir;
  HandRegistry h;
  Bytes b;
  // In this older header the version stands at offset 260, after the zeros, not in the first two
  // bytes. The header is 264 bytes long and the first stream record follows at once.
  b.zeros(260).u16(0x0100).u16(0);
  b.raw(StreamRecord(0x0101, kAudioGuid, 0x000D, 0, 0, 0xBD, 0x80, 1).data(), 44);
  b.entry(5, 9, "", 77);
  ASSERT_EQ(LoadBytes(h.root, dir.file("v100.inx"), b), S_OK);
  const auto& a = h.audio->GetIndexStream()->Entries();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].m_rtTime, 5);
  EXPECT_EQ(a[0].m_ulNumber, 9u);
  EXPECT_EQ(a[0].m_ullPosition, 77u);
}

TEST(IndexFile, FailureRows) {
  zandu_test::TempDir dir;
  struct Row {
    const char* name;
    Bytes bytes;
    HRESULT expected;
    // Shows whether a load touched the registry. The short last record leaves 1, since the video
    // record before it was already applied and is not rolled back; the other rows keep the 3
    // entries of the fixture.
    size_t videoEntries;  // after the load (3 before)
  };
  Bytes noStreams = Header101(0);
  Bytes noMatch = Header101(1);
  noMatch.raw(StreamRecord(0x0100, kVideoGuid, 0x0007, 1, 0x222, 0xE0, 0, 1).data(), 40).entry(0, 0, "I", 0);
  Bytes shortLast = Header101(2);
  shortLast.raw(StreamRecord(0x0100, kVideoGuid, 0x0007, 1, 0x100, 0xE0, 0, 1).data(), 40).entry(0, 0, "I", 0);
  shortLast.raw(StreamRecord(0x0100, kAudioGuid, 0x000D, 0, 0, 0xBD, 0x80, 3).data(), 40).entry(0, 0, "", 0);
  Bytes badRecord = Header101(1);
  badRecord.raw(StreamRecord(0x0102, kVideoGuid, 0x0007, 1, 0x100, 0xE0, 0, 0).data(), 40);
  Bytes badGuid = Header101(1);
  uint8_t otherGuid[16];
  std::memcpy(otherGuid, kVideoGuid, 16);
  otherGuid[0] ^= 1;
  badGuid.raw(StreamRecord(0x0100, otherGuid, 0x0007, 1, 0x100, 0xE0, 0, 0).data(), 40);
  Bytes badHeader = Header101(0);
  badHeader[0] = 0x02;
  Bytes forged = Header101(1);
  // The count claims 4294967295 entries of 24 bytes, about 103 GB, while the file holds one. The
  // load has to fail without replacing the video entries.
  forged.raw(StreamRecord(0x0100, kVideoGuid, 0x0007, 1, 0x100, 0xE0, 0, 0xFFFFFFFFu).data(), 40).entry(0, 0, "I", 0);
  Bytes oddSize = Header101(1);
  oddSize.push_back(0x00);
  const Row rows[] = {
      {"header only", noStreams, S_OK, 3},
      {"no registry stream matches", noMatch, S_OK, 3},
      {"last record announces more entries", shortLast, E_FAIL, 1},
      {"record version 0x0102", badRecord, E_FAIL, 3},
      {"unknown format", badGuid, E_FAIL, 3},
      {"header version neither", badHeader, E_FAIL, 3},
      {"forged count", forged, E_FAIL, 3},
      {"one byte after the header", oddSize, E_FAIL, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    HandRegistry h;
    EXPECT_EQ(LoadBytes(h.root, dir.file("row.inx"), r.bytes), r.expected);
    EXPECT_EQ(h.video->GetIndexStream()->Entries().size(), r.videoEntries);
  }
  HandRegistry h;
  IDXIndexReader10X r(&h.root);
  // 0x80070002 is the HRESULT form of the system's file-not-found error, so a missing file can be
  // told from a damaged one, which gives E_FAIL.
  EXPECT_EQ(r.Load(W(dir.file("missing.inx")).c_str()), HRESULT(0x80070002u));
}

TEST(IndexFile, EveryTruncationFailsUnlessAtARecordBoundary) {
  zandu_test::TempDir dir;
  const Bytes full = Golden();
  // The offsets are the end of the header (524), of the video entries (636) and of the whole file
  // (724). The first two cuts load with S_OK although the header still announces two streams, so a
  // missing whole record is no error.
  const size_t boundaries[] = {524, 524 + 40 + 72, full.size()};
  for (size_t k = 0; k <= full.size(); ++k) {
    // A fresh registry for each length is needed because a failed load may already have replaced
    // the video entries.
    HandRegistry h;
    const std::vector<uint8_t> cut(full.begin(), full.begin() + std::ptrdiff_t(k));
    const bool whole = std::find(std::begin(boundaries), std::end(boundaries), k) != std::end(boundaries);
    EXPECT_EQ(LoadBytes(h.root, dir.file("cut.inx"), cut), whole ? S_OK : E_FAIL) << k;
  }
}

TEST(IndexFile, SavesThatFailLeaveTheOldFile) {
  zandu_test::TempDir dir;
  HandRegistry h;
  const std::string path = dir.file("old.inx");
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  auto leftovers = [&] {
    size_t n = 0;
    // The comparison yields a bool, so each .tmp file in the folder adds 1 to the count.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) n += e.path().extension() == ".tmp";
    return n;
  };

  // No stream with entries: E_FAIL, the old file stays.
  ASSERT_TRUE(zandu_test::write_file(path, old));
  {
    SRRoot empty(nullptr);
    IDXIndexReader10X w(&empty);
    EXPECT_EQ(w.Save(u"a.mpg", W(path).c_str()), E_FAIL);
    EXPECT_EQ(zandu_test::read_file(path), old);
  }

  // A file size limit below the index: the write fails in a child, the old file stays.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Going over the limit raises SIGXFSZ, which by default kills the process. Ignored, the write
    // fails with an error instead, so Save can return and the child exits normally, as WIFEXITED
    // demands.
    std::signal(SIGXFSZ, SIG_IGN);
    // 600 bytes leave room for the 524-byte header but not for the full 724, so the failure comes
    // partway through the data.
    rlimit lim{600, 600};
    setrlimit(RLIMIT_FSIZE, &lim);
    IDXIndexReader10X w(&h.root);
    // The exit code is 0 when Save failed, as wanted. _exit skips the exit handlers and stream
    // flushing that the child inherited from the test process.
    _exit(w.Save(u"a.mpg", W(path).c_str()) == S_OK ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(zandu_test::read_file(path), old);
  EXPECT_EQ(leftovers(), 0u);

  // A symbolic link at the name: refused, the link and its target stay.
  const std::string target = dir.file("target.bin");
  ASSERT_TRUE(zandu_test::write_file(target, old));
  const std::string link = dir.file("link.inx");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  IDXIndexReader10X w(&h.root);
  EXPECT_TRUE(FAILED(w.Save(u"a.mpg", W(link).c_str())));
  EXPECT_EQ(zandu_test::read_file(target), old);
  struct stat st{};
  // lstat looks at the link itself; stat would follow it and report the target, hiding a link that
  // had been replaced.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(FAILED(IDXIndexReader10X(&h.root).Load(W(link).c_str())));
  // A folder at the name.
  const std::string folder = dir.file("folder.inx");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  EXPECT_TRUE(FAILED(w.Save(u"a.mpg", W(folder).c_str())));
  EXPECT_TRUE(FAILED(IDXIndexReader10X(&h.root).Load(W(folder).c_str())));
  EXPECT_EQ(leftovers(), 0u);
  // A good save replaces the old file whole.
  EXPECT_EQ(w.Save(u"a.mpg", W(path).c_str()), S_OK);
  const std::vector<uint8_t> expected = Golden();
  // Equality with the golden bytes also shows that the failed saves and loads above left the
  // entries of h unchanged.
  EXPECT_EQ(zandu_test::read_file(path), expected);
}

TEST(IndexFile, BuiltIndexesRoundTrip) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  for (const idxtest::MediaCase& c : idxtest::VideoCases()) {
    SCOPED_TRACE(c.name);
    idxtest::Built b(c);
    ASSERT_TRUE(b.ok);
    std::vector<std::vector<UnitEntry>> before;
    // Copies the entries, since the streams are emptied and refilled below.
    for (SRStream* s : b.streams) before.push_back(s->GetIndexStream()->Entries());
    const std::string path = dir.file(std::string(c.name) + ".inx");
    IDXIndexReader10X w(&b.root);
    ASSERT_EQ(w.Save(W(b.made->path).c_str(), W(path).c_str()), S_OK);
    // Emptying the streams first makes sure that the entries compared below came from the file and
    // are not left over from the build.
    for (SRStream* s : b.streams) s->LoadIndexEntries({});
    ASSERT_EQ(IDXIndexReader10X(&b.root).Load(W(path).c_str()), S_OK);
    for (size_t i = 0; i < b.streams.size(); ++i) {
      const auto& after = b.streams[i]->GetIndexStream()->Entries();
      ASSERT_EQ(after.size(), before[i].size());
      for (size_t k = 0; k < after.size(); ++k) {
        EXPECT_EQ(after[k].m_rtTime, before[i][k].m_rtTime);
        EXPECT_EQ(after[k].m_ulNumber, before[i][k].m_ulNumber);
        EXPECT_EQ(after[k].m_nFrameType, before[i][k].m_nFrameType);
        EXPECT_EQ(after[k].m_ullPosition, before[i][k].m_ullPosition);
        // The 24-byte entry has no field for this value, so it stays undefined after a load
        // whatever the build had set.
        EXPECT_EQ(after[k].m_rtPTS, kUndefined);
        // H.264's loaded distances are the builder's (back to the IDR opening the group).
        if (c.h264 && b.streams[i]->IsVideo()) {
          EXPECT_EQ(after[k].m_nKeyDistance, before[i][k].m_nKeyDistance) << k;
        }
      }
    }
  }
}
