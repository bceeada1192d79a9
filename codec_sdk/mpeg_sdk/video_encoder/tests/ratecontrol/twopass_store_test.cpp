// Two-pass store: the store operations of the file-backed store on parts 0..7 with their
// refusals, part-file names and folders, hostile names in the folder, deletion of only the
// parts a store wrote, the framing and checks of the encoder's use of a store (another
// encode, truncated and damaged parts, a plan from other statistics, write failures), pass
// selection and the store's life inside the encoder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "encoder.h"
#include "mpegvout.h"
#include "test_support.h"
#include "twopass_store.h"
#include "zandu_test/peers.h"

using namespace venc_test;
using zandu_test::TempDir;

namespace {

// lstat looks at the name itself, so a symbolic link counts as present even when its target is
// gone. The hostile-name test needs this to see that the link is still in the folder.
bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Calls the store through its own function pointer, as the encoder would. The defaults suit
// identifiers that carry no data, such as open, close and rewind.
int32_t aux(bufstream* s, uint32_t part, uint32_t id, void* data = nullptr, uint32_t size = 0) {
  return s->auxinfo(s, part, id, data, size);
}

// Releases a store through its own free callback, which also closes open parts and, on a marked
// store, deletes what it wrote.
struct StoreDeleter {
  void operator()(bufstream* s) const {
    if (s != nullptr) s->free(s);
  }
};
using Store = std::unique_ptr<bufstream, StoreDeleter>;

// The result may be null, so callers assert before use. Declare the TempDir before the Store:
// destruction runs in reverse, and the store must be freed while its folder still exists.
Store make_store(const TempDir& dir, const char* prefix = "vbrdata") {
  return Store(vbrdata_store_new_in(dir.path().c_str(), prefix));
}

// ---- store operations -------------------------------------------------------------------

enum Data { kNone, kBuffer, kSize };
// One auxinfo call and its expected result. The data field picks the pointer passed: the shared
// buffer, an int32_t for the size, or null. The size field is passed on even with a null pointer.
struct Step {
  uint32_t part;
  uint32_t id;
  Data data;
  uint32_t size;
  int32_t result;
  const char* what;
};

TEST(TwoPassStore, OperationsFollowTheProtocol) {
  TempDir dir;
  Store s = make_store(dir);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->auxinfo, nullptr);
  EXPECT_NE(s->done, nullptr);
  EXPECT_NE(s->free, nullptr);
  EXPECT_EQ(s->request, nullptr);
  EXPECT_EQ(s->confirm, nullptr);
  EXPECT_EQ(s->bytes_available, nullptr);

  // The rows form one sequence on a single store, and each depends on the state left by those
  // before it. Inserting or moving a row changes what later rows mean: the 96-byte read fails, for
  // instance, because the rewind and one 48-byte read leave only 48 of the 96 bytes.
  const Step steps[] = {
      {3, TWOPASS_WRITE, kBuffer, 48, -1, "write to a closed part"},
      {3, TWOPASS_READ, kBuffer, 48, -1, "read from a closed part"},
      {3, TWOPASS_REWIND, kNone, 0, -1, "rewind a closed part"},
      {3, TWOPASS_SIZE, kSize, 4, -1, "size of a closed part"},
      {3, TWOPASS_CLOSE, kNone, 0, 0, "close a closed part"},
      {3, TWOPASS_OPEN_READ, kNone, 0, -1, "read a part that does not exist"},
      {3, TWOPASS_OPEN_WRITE, kNone, 0, 0, "open for writing"},
      {3, TWOPASS_OPEN_WRITE, kNone, 0, -1, "open twice"},
      {3, TWOPASS_OPEN_READ, kNone, 0, -1, "open for reading while open"},
      {3, TWOPASS_WRITE, kBuffer, 48, 0, "the first open stays usable"},
      {3, TWOPASS_WRITE, kBuffer, 48, 0, "second record"},
      {3, TWOPASS_WRITE, kNone, 48, -1, "write without data"},
      {3, TWOPASS_READ, kBuffer, 48, -1, "read from a part open for writing"},
      {3, TWOPASS_SIZE, kSize, 4, 0, "size while writing"},
      {3, TWOPASS_SIZE, kNone, 4, -1, "size without data"},
      {3, TWOPASS_DELETE, kNone, 0, -1, "delete while open"},
      {3, TWOPASS_CLOSE, kNone, 0, 0, "close"},
      {3, TWOPASS_OPEN_READ, kNone, 0, 0, "open for reading"},
      {3, TWOPASS_READ, kBuffer, 48, 0, "first record"},
      {3, TWOPASS_SIZE, kSize, 4, 0, "size keeps the read position"},
      {3, TWOPASS_READ, kBuffer, 48, 0, "second record"},
      {3, TWOPASS_READ, kBuffer, 48, -1, "past the last record"},
      {3, TWOPASS_REWIND, kNone, 0, 0, "rewind"},
      {3, TWOPASS_READ, kBuffer, 48, 0, "first record again"},
      {3, TWOPASS_READ, kBuffer, 96, -1, "a whole item only"},
      {3, TWOPASS_WRITE, kBuffer, 48, -1, "write to a part open for reading"},
      {3, TWOPASS_CLOSE, kNone, 0, 0, "close after reading"},
      {5, TWOPASS_OPEN_WRITE, kNone, 0, 0, "parts open independently"},
      {3, 0x10000A, kNone, 0, -1, "unknown identifier"},
      {3, 0x100000, kNone, 0, -1, "identifier below the range"},
      {5, TWOPASS_CLOSE, kNone, 0, 0, "close part 5"},
  };
  // Holds 96 bytes although records are 48, so that the row asking for 96 bytes has room if the
  // store were to fill it.
  uint8_t buffer[96] = {};
  for (int i = 0; i < 48; ++i) buffer[i] = static_cast<uint8_t>(i);
  for (const Step& st : steps) {
    // No size can be -7, so a call that reports success without filling in the value fails the
    // comparison below.
    int32_t size_value = -7;
    void* data = st.data == kBuffer ? static_cast<void*>(buffer) : st.data == kSize ? &size_value : nullptr;
    EXPECT_EQ(aux(s.get(), st.part, st.id, data, st.size), st.result) << st.what;
    // Both successful size rows come after exactly two 48-byte writes, hence 96 each time. The
    // first runs while the part is still open for writing, so the size must include records just
    // written.
    if (st.data == kSize && st.result == 0) {
      EXPECT_EQ(size_value, 96) << st.what;
    }
  }
  EXPECT_TRUE(exists(dir.file("vbrdata.md3")));
  EXPECT_TRUE(exists(dir.file("vbrdata.md5")));
  // Two accepted writes of 48 bytes; the refused ones must have added nothing to the file.
  EXPECT_EQ(zandu_test::read_file(dir.file("vbrdata.md3")).size(), 96u);
}

TEST(TwoPassStore, PartEightAndAboveRefuseEveryIdentifier) {
  TempDir dir;
  Store s = make_store(dir);
  ASSERT_NE(s, nullptr);
  int32_t v = 0;
  uint8_t b[48] = {};
  // The two large numbers turn negative if taken as signed, and would then slip past a plain "less
  // than 8" test and index before the part table. Even closing is refused here, while closing a
  // closed part in range returns 0.
  for (uint32_t part : {8u, 9u, 0x80000000u, 0xFFFFFFFFu})
    for (uint32_t id = TWOPASS_OPEN_WRITE; id <= TWOPASS_SIZE; ++id)
      EXPECT_EQ(aux(s.get(), part, id, id == TWOPASS_SIZE ? static_cast<void*>(&v) : b, 48), -1)
          << "part " << part << " id " << std::hex << id;
  EXPECT_FALSE(exists(dir.file("vbrdata.md8")));
}

TEST(TwoPassStore, DeleteRemovesAClosedPartAndMarksTheStore) {
  TempDir dir;
  Store s = make_store(dir);
  ASSERT_NE(s, nullptr);
  uint8_t b[48] = {};
  ASSERT_EQ(aux(s.get(), 1, TWOPASS_OPEN_WRITE), 0);
  ASSERT_EQ(aux(s.get(), 1, TWOPASS_WRITE, b, 48), 0);
  // Part 2 is left open and never deleted by name, so its file shows what done does with the rest
  // of the store.
  ASSERT_EQ(aux(s.get(), 2, TWOPASS_OPEN_WRITE), 0);
  EXPECT_EQ(aux(s.get(), 1, TWOPASS_DELETE), -1);  // open: neither deleted nor marked
  EXPECT_EQ(aux(s.get(), 1, TWOPASS_CLOSE), 0);
  // On an unmarked store done keeps the files. The store object stays usable afterwards, as the
  // delete calls below show.
  s->done(s.get(), 0);
  EXPECT_TRUE(exists(dir.file("vbrdata.md1"))) << "a refused delete must not mark the store";
  EXPECT_TRUE(exists(dir.file("vbrdata.md2")));

  // A successful delete has two effects: it removes part 1 now and marks the whole store, which is
  // why the next done also removes part 2.
  EXPECT_EQ(aux(s.get(), 1, TWOPASS_DELETE), 0);
  EXPECT_FALSE(exists(dir.file("vbrdata.md1")));
  EXPECT_EQ(aux(s.get(), 1, TWOPASS_DELETE), 0) << "a part file need not exist";
  s->done(s.get(), 0);  // now marked: removes what the store wrote
  EXPECT_FALSE(exists(dir.file("vbrdata.md2")));
}

TEST(TwoPassStore, DoneRemovesOnlyThePartsThisStoreWrote) {
  TempDir dir;
  // Part files of another run in the same folder.
  for (int p : {0, 4, 7}) ASSERT_TRUE(zandu_test::write_file(dir.file("vbrdata.md" + std::to_string(p)), "old", 3));
  Store s = make_store(dir);
  ASSERT_NE(s, nullptr);
  uint8_t b[48] = {};
  ASSERT_EQ(aux(s.get(), 0, TWOPASS_OPEN_WRITE), 0);  // this store replaces part 0
  ASSERT_EQ(aux(s.get(), 0, TWOPASS_WRITE, b, 48), 0);
  ASSERT_EQ(aux(s.get(), 1, TWOPASS_OPEN_WRITE), 0);
  // No record was written to part 1, yet it counts as written by this store, since opening for
  // writing already created the file.
  ASSERT_EQ(aux(s.get(), 1, TWOPASS_CLOSE), 0);
  // Result 0 does not mean that a file was removed: the old part 4 is still there at the end of
  // the test.
  EXPECT_EQ(aux(s.get(), 4, TWOPASS_DELETE), 0);  // never written here: stays
  EXPECT_EQ(aux(s.get(), 0, TWOPASS_MARK_DELETE), 0);
  s->done(s.get(), 0);  // closes part 0 first, then deletes
  EXPECT_FALSE(exists(dir.file("vbrdata.md0")));
  EXPECT_FALSE(exists(dir.file("vbrdata.md1")));
  EXPECT_TRUE(exists(dir.file("vbrdata.md4")));
  EXPECT_TRUE(exists(dir.file("vbrdata.md7")));
}

TEST(TwoPassStore, FreeClosesAndDeletesAMarkedStore) {
  TempDir dir;
  // The raw pointer is taken out of the Store so that free can be called by hand exactly once.
  // Part 6 is still open at that point and done is never called, so free has to close, then
  // delete, by itself.
  bufstream* s = make_store(dir).release();
  ASSERT_NE(s, nullptr);
  uint8_t b[48] = {};
  ASSERT_EQ(aux(s, 6, TWOPASS_OPEN_WRITE), 0);
  ASSERT_EQ(aux(s, 6, TWOPASS_WRITE, b, 48), 0);
  ASSERT_EQ(aux(s, 6, TWOPASS_MARK_DELETE), 0);
  s->free(s);
  EXPECT_FALSE(exists(dir.file("vbrdata.md6")));
}

// ---- names and folders -------------------------------------------------------------------

TEST(TwoPassStore, BaseNames) {
  TempDir dir;
  EXPECT_EQ(vbrdata_store_new(nullptr), nullptr);
  EXPECT_EQ(vbrdata_store_new(""), nullptr);
  // A path ending in a slash leaves no base name for the parts.
  EXPECT_EQ(vbrdata_store_new((dir.path() + "/").c_str()), nullptr);
  EXPECT_EQ(vbrdata_store_new((dir.path() + "/missing/vbrdata").c_str()), nullptr);
  EXPECT_EQ(vbrdata_store_new_in(dir.path().c_str(), "a/b"), nullptr);
  EXPECT_EQ(vbrdata_store_new_in(nullptr, "vbrdata"), nullptr);

  const std::string folder = dir.path() + "/";
  // Pads the path to exactly 2047 characters: a folder part of 20 would get 2027 times 'n'. Only
  // creation is tested; no part is opened under such a name.
  std::string name = folder + std::string(2047 - folder.size(), 'n');
  ASSERT_EQ(name.size(), 2047u);
  Store ok(vbrdata_store_new(name.c_str()));
  EXPECT_NE(ok, nullptr) << "2047 characters are accepted";
  name += 'n';
  EXPECT_EQ(vbrdata_store_new(name.c_str()), nullptr) << "2048 characters are refused";
  // The prefix alone is already at the refused length, whatever the folder adds.
  EXPECT_EQ(vbrdata_store_new_in(dir.path().c_str(), std::string(2048, 'p').c_str()), nullptr);

  // A base name with a folder: the parts are made in that folder under "%s.md%d".
  Store s(vbrdata_store_new((dir.path() + "/stats").c_str()));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(aux(s.get(), 7, TWOPASS_OPEN_WRITE), 0);
  EXPECT_TRUE(exists(dir.file("stats.md7")));
}

TEST(TwoPassStore, HostileNamesInTheFolderAreNotFollowed) {
  TempDir dir, outside;
  const std::string victim = outside.file("victim");
  ASSERT_TRUE(zandu_test::write_file(victim, "keep", 4));
  ASSERT_EQ(symlink(victim.c_str(), dir.file("vbrdata.md0").c_str()), 0);
  // A hard link has the type of a regular file, so a check on the file type alone would let it
  // through, and opening it for writing with truncation would empty the victim.
  ASSERT_EQ(link(victim.c_str(), dir.file("vbrdata.md1").c_str()), 0);
  // Opening a pipe for reading normally waits for a writer, so a store that opened it plainly
  // would hang this test instead of failing it.
  ASSERT_EQ(mkfifo(dir.file("vbrdata.md2").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.file("vbrdata.md3").c_str(), 0700), 0);

  Store s = make_store(dir);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(aux(s.get(), 0, TWOPASS_OPEN_WRITE), -1) << "symbolic link";
  EXPECT_EQ(aux(s.get(), 0, TWOPASS_OPEN_READ), -1) << "symbolic link";
  EXPECT_EQ(aux(s.get(), 1, TWOPASS_OPEN_WRITE), -1) << "a second name of another file";
  EXPECT_EQ(aux(s.get(), 2, TWOPASS_OPEN_READ), -1) << "a pipe is refused without blocking";
  EXPECT_EQ(aux(s.get(), 2, TWOPASS_OPEN_WRITE), -1) << "a pipe";
  EXPECT_EQ(aux(s.get(), 3, TWOPASS_OPEN_READ), -1) << "a folder";
  // Marking succeeds although every open was refused. As this store wrote no part, done must leave
  // the foreign names alone.
  EXPECT_EQ(aux(s.get(), 0, TWOPASS_MARK_DELETE), 0);
  s->done(s.get(), 0);
  // The victim can be reached through both links, so this one check covers truncation or writing
  // by either route.
  EXPECT_EQ(zandu_test::read_file(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(exists(dir.file("vbrdata.md0")));
  EXPECT_TRUE(exists(dir.file("vbrdata.md1")));
}

// ---- records -----------------------------------------------------------------------------

TEST(TwoPassStore, RecordsAreTwelveLittleEndianWords) {
  twopass_record r{};
  // Gives each word a different value with distinct bytes. Word 0 is 0x01020304, so its lowest
  // byte 0x04 comes first and 0x01 is at offset 3. The largest, 12 times that, is 0x0C182430 and
  // still fits a signed word.
  for (int i = 0; i < 12; ++i) r.w[i] = 0x01020304 * (i + 1);
  // A negative value checks the sign: -2 is 0xFFFFFFFE, which as word 11 fills bytes 44 to 47 with
  // FE FF FF FF.
  r.w[TWOPASS_W_BITS] = -2;
  uint8_t b[TWOPASS_RECORD_BYTES];
  twopass_record_pack(r, b);
  EXPECT_EQ(b[0], 0x04);
  EXPECT_EQ(b[3], 0x01);
  EXPECT_EQ(b[44], 0xFE);
  EXPECT_EQ(b[47], 0xFF);
  const twopass_record back = twopass_record_unpack(b);
  EXPECT_EQ(std::memcmp(back.w, r.w, sizeof r.w), 0);
}

// ---- the encoder's use of a store ---------------------------------------------------------

twopass_identity identity(int32_t width = 720, int32_t first = 0) {
  // Starts from zero so that fields not set here are equal in every identity; a test can then
  // change one field and know that it alone caused a refusal.
  twopass_identity id{};
  id.mpeg_type = 4;
  id.width = width;
  id.height = 576;
  id.frame_rate_code = 3;
  id.chroma_format = 1;
  id.gop_n = 12;
  id.gop_m = 3;
  id.first_frame = first;
  return id;
}

// Builds a record whose values follow from the frame number, so a misplaced record is noticed. The
// salt shifts only the complexity: frame 3 with salt 5 gives 1008 instead of 1003, which makes
// other statistics for the same pictures.
twopass_record picture(int32_t frame, int32_t type, int32_t salt = 0) {
  twopass_record r{};
  r.w[TWOPASS_W_TYPE] = type;
  r.w[TWOPASS_W_FRAME] = frame;
  r.w[TWOPASS_W_COMPLEXITY] = 1000 + frame + salt;
  r.w[TWOPASS_W_S0] = 40 + frame;
  return r;
}

// Coding order I0 P3 B1 B2 P6 B4 B5.
const int32_t kCodingFrames[7] = {0, 3, 1, 2, 6, 4, 5};
// Shares its index with kCodingFrames, with 1 for I, 2 for P and 3 for B: entry 1 is frame 3, a P
// picture.
const int32_t kCodingTypes[7] = {1, 2, 3, 3, 2, 3, 3};

// Fixture with a link over a file-backed store in a folder of its own. The members are declared so
// that the store is freed before the folder goes.
class TwoPassLink : public ::testing::Test {
 protected:
  void SetUp() override {
    g_captured.clear();
    store_ = make_store(dir_);
    ASSERT_NE(store_, nullptr);
    attach(identity());
  }
  // Attaching again over the same store stands for the start of a new run: the part files stay,
  // and the identity given here is what they are checked against.
  void attach(const twopass_identity& id) {
    twopass_link_attach(&link_, store_.get(), 0, id, capture_err, capture_wrn);
  }
  // Writes a complete part 0; the close adds the trailer. A failed ASSERT in this helper leaves
  // only the helper, not the calling test.
  void write_part0(int32_t salt = 0) {
    ASSERT_EQ(twopass_open_write(&link_, 0), 0);
    for (int i = 0; i < 7; ++i) ASSERT_EQ(twopass_write(&link_, 0, picture(kCodingFrames[i], kCodingTypes[i], salt)), 0);
    twopass_close(&link_, 0);
  }
  // Part 1 from part 0, in display order, with the bits in word 11.
  void write_plan() {
    ASSERT_EQ(twopass_open_read(&link_, 0), 0);
    // The map sorts by frame number, which turns the coding order 0 3 1 2 6 4 5 into the display
    // order 0 to 6.
    std::map<int32_t, twopass_record> display;
    twopass_record r;
    while (twopass_read(&link_, 0, &r) == 0) display[r.w[TWOPASS_W_FRAME]] = r;
    twopass_close(&link_, 0);
    ASSERT_EQ(twopass_open_write(&link_, 1), 0);
    for (auto& [frame, rec] : display) {
      // A different number for each picture, so the round trip can tell whether the bits stayed
      // with their own frame.
      rec.w[TWOPASS_W_BITS] = 100000 + frame;
      ASSERT_EQ(twopass_write(&link_, 1, rec), 0);
    }
    twopass_close(&link_, 1);
  }
  std::vector<uint8_t> part_bytes(int p) { return zandu_test::read_file(dir_.file("vbrdata.md" + std::to_string(p))); }
  void put_part(int p, const std::vector<uint8_t>& b) {
    ASSERT_TRUE(zandu_test::write_file(dir_.file("vbrdata.md" + std::to_string(p)), b));
  }
  // Searches every captured message for a piece of text. The capture is global, so a test that
  // provokes several errors clears it between them.
  bool err_has(const std::string& text) const {
    for (const auto& m : g_captured.err)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  TempDir dir_;
  Store store_;
  twopass_link link_{};
};

TEST_F(TwoPassLink, StatisticsAndPlanRoundTrip) {
  write_part0();
  EXPECT_EQ(part_bytes(0).size(), 9u * TWOPASS_RECORD_BYTES) << "header, seven records, trailer";
  write_plan();

  twopass_link_attach(&link_, store_.get(), 0, identity(), capture_err, capture_wrn);  // the next run
  ASSERT_EQ(twopass_open_read(&link_, 1), 0);
  EXPECT_EQ(twopass_record_count(&link_, 1), 7u);
  twopass_record r;
  for (int32_t frame = 0; frame < 7; ++frame) {
    ASSERT_EQ(twopass_read(&link_, 1, &r), 0);
    EXPECT_EQ(r.w[TWOPASS_W_FRAME], frame);
    EXPECT_EQ(r.w[TWOPASS_W_BITS], 100000 + frame);
  }
  EXPECT_EQ(twopass_read(&link_, 1, &r), -1) << "the trailer is not a record";
  // Rewinding goes back to the first record, not to the header in front of it, as the next read
  // shows.
  EXPECT_EQ(twopass_rewind(&link_, 1), 0);
  ASSERT_EQ(twopass_read(&link_, 1, &r), 0);
  EXPECT_EQ(r.w[TWOPASS_W_FRAME], 0);
  EXPECT_TRUE(g_captured.err.empty());
}

// A missing part, a part number just outside 0 to 7 and a part that is not open all return -1
// without a message, unlike a part that exists but fails its checks.
TEST_F(TwoPassLink, AbsentPartsFailSilently) {
  EXPECT_EQ(twopass_open_read(&link_, 0), -1);
  EXPECT_EQ(twopass_open_read(&link_, 8), -1);
  EXPECT_EQ(twopass_open_write(&link_, -1), -1);
  twopass_record r{};
  EXPECT_EQ(twopass_write(&link_, 0, r), -1);
  EXPECT_EQ(twopass_read(&link_, 0, &r), -1);
  EXPECT_TRUE(g_captured.err.empty());
  // A link without a store is allowed: opening fails, and finishing it is harmless.
  twopass_link none{};
  twopass_link_attach(&none, nullptr, 1, identity(), capture_err, capture_wrn);
  EXPECT_EQ(twopass_open_write(&none, 0), -1);
  twopass_link_finish(&none);
}

TEST_F(TwoPassLink, StatisticsOfAnotherEncodeAreRefused) {
  write_part0();
  struct Case {
    const char* what;
    twopass_identity id;
  };
  // This and the next two identities each differ from the written one in a single field, so every
  // field has to be compared.
  twopass_identity other_rate = identity();
  other_rate.frame_rate_code = 4;
  twopass_identity other_gop = identity();
  other_gop.gop_m = 2;
  twopass_identity other_type = identity();
  other_type.mpeg_type = 2;
  const Case cases[] = {
      {"picture size", identity(704)},
      {"first frame", identity(720, 90000)},
      {"frame rate", other_rate},
      {"GOP structure", other_gop},
      {"video type", other_type},
  };
  for (const Case& c : cases) {
    g_captured.clear();
    attach(c.id);
    EXPECT_EQ(twopass_open_read(&link_, 0), -1) << c.what;
    EXPECT_TRUE(err_has("made for another encode")) << c.what;
    EXPECT_EQ(twopass_open_read(&link_, 0), -1) << c.what << ": refusals leave the part closed";
  }
  // The store refuses to open a part that is already open, so success here shows that the refusals
  // above closed it, and that the file itself was left intact.
  attach(identity());
  EXPECT_EQ(twopass_open_read(&link_, 0), 0);
}

TEST_F(TwoPassLink, TruncatedOrDamagedPartsAreRefused) {
  write_part0();
  const std::vector<uint8_t> good = part_bytes(0);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  std::vector<uint8_t> flipped = good;
  // Skips the 48-byte header and flips one bit inside the first record. Length, framing and
  // picture type all stay valid, so only a check over the record contents can find it.
  flipped[48 + 20] ^= 1;  // complexity of the first record
  std::vector<uint8_t> bad_type = good;
  // Offset 96 is the start of the second record, after the header and the first; its type, 2 for
  // P, becomes 9, which is no picture type.
  bad_type[2 * 48] = 9;
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  std::vector<uint8_t> raw;  // records without framing, as a store of another kind leaves them
  for (int i = 0; i < 3; ++i) {
    uint8_t b[48];
    twopass_record_pack(picture(i, 1), b);
    raw.insert(raw.end(), b, b + 48);
  }
  // The good part has 9 * 48 = 432 bytes. Without the trailer 384 are left, still a whole number
  // of records, so a length check alone would miss it. Cutting 70 bytes leaves 362, which ends 26
  // bytes into the last record.
  const Case cases[] = {
      {"empty", {}, "empty or truncated"},
      {"half a header", std::vector<uint8_t>(good.begin(), good.begin() + 20), "empty or truncated"},
      {"no trailer", std::vector<uint8_t>(good.begin(), good.end() - 48), "truncated"},
      {"cut in a record", std::vector<uint8_t>(good.begin(), good.end() - 70), "truncated"},
      {"cut in the trailer", std::vector<uint8_t>(good.begin(), good.end() - 10), "truncated"},
      {"changed byte", flipped, "damaged"},
      {"picture type", bad_type, "damaged"},
      {"bytes after the trailer", longer, "damaged"},
      {"unframed records", raw, "holds no statistics"},
  };
  for (const Case& c : cases) {
    g_captured.clear();
    put_part(0, c.bytes);
    EXPECT_EQ(twopass_open_read(&link_, 0), -1) << c.what;
    // The text is matched as a substring, so "truncated" would also accept "empty or truncated".
    EXPECT_TRUE(err_has(c.message)) << c.what << ": " << (g_captured.err.empty() ? "" : g_captured.err[0]);
  }
  put_part(0, good);
  EXPECT_EQ(twopass_open_read(&link_, 0), 0);
}

TEST_F(TwoPassLink, APlanIsPlayedOnlyWithItsOwnStatistics) {
  write_part0();
  write_plan();
  const std::vector<uint8_t> plan = part_bytes(1);

  // The statistics of a later first pass replace part 0: the old plan does not belong to them.
  write_part0(5);
  attach(identity());
  EXPECT_EQ(twopass_open_read(&link_, 1), -1);
  EXPECT_TRUE(err_has("not made from the statistics in part 0"));

  // Without part 0 there is nothing the plan can be checked against.
  g_captured.clear();
  // Removes the file behind the store's back; part 0 is closed at this point, so no open
  // descriptor keeps its contents reachable.
  ASSERT_EQ(unlink(dir_.file("vbrdata.md0").c_str()), 0);
  attach(identity());
  EXPECT_EQ(twopass_open_read(&link_, 1), -1);
  EXPECT_TRUE(err_has("not made from the statistics in part 0"));

  // Planned again from the statistics present: accepted.
  write_part0(5);
  write_plan();
  attach(identity());
  EXPECT_EQ(twopass_open_read(&link_, 1), 0);
  // The salted complexity is carried over into the plan, so the new plan differs from the first
  // although its frames and bits are the same.
  EXPECT_NE(part_bytes(1), plan);
}

// A store of the caller's own, over memory, with failures on request.
struct MemoryStore {
  bufstream bs{};
  std::vector<uint8_t> data[TWOPASS_PARTS];
  size_t pos[TWOPASS_PARTS] = {};
  // 0 is closed, 1 open for reading, 2 open for writing.
  int mode[TWOPASS_PARTS] = {};
  int writes_left = -1;  // -1: no failure
  bool can_rewind = true;

  // The lambda captures nothing, so it can serve as a plain function pointer and finds its object
  // through state. That pointer refers to this very object, so a MemoryStore must not be copied or
  // moved.
  MemoryStore() {
    bs.auxinfo = [](bufstream* b, uint32_t part, uint32_t id, void* p, uint32_t n) -> int32_t {
      auto* m = static_cast<MemoryStore*>(b->state);
      if (part >= 8) return -1;
      auto& d = m->data[part];
      switch (id) {
        case TWOPASS_OPEN_WRITE: if (m->mode[part]) return -1; m->mode[part] = 2; d.clear(); m->pos[part] = 0; return 0;
        // Unlike the file-backed store, this opens a part that was never written; it is simply
        // empty.
        case TWOPASS_OPEN_READ: if (m->mode[part]) return -1; m->mode[part] = 1; m->pos[part] = 0; return 0;
        case TWOPASS_CLOSE: m->mode[part] = 0; return 0;
        case TWOPASS_WRITE:
          // With writes_left at 4, four writes succeed and count it down to 0, after which each
          // one fails until the test resets it. At -1 nothing is counted.
          if (m->mode[part] != 2 || m->writes_left == 0) return -1;
          if (m->writes_left > 0) --m->writes_left;
          d.insert(d.end(), static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
          return 0;
        case TWOPASS_READ:
          if (m->mode[part] != 1 || m->pos[part] + n > d.size()) return -1;
          std::memcpy(p, d.data() + m->pos[part], n);
          m->pos[part] += n;
          return 0;
        case TWOPASS_REWIND: if (!m->mode[part] || !m->can_rewind) return -1; m->pos[part] = 0; return 0;
        // Size, delete and mark-delete end up here, so the link has to manage with open, close,
        // read, write and rewind.
        default: return -1;
      }
    };
    bs.state = this;
  }
};

TEST(TwoPassLinkCallerStore, WorksThroughTheProtocolAlone) {
  MemoryStore m;
  twopass_link l{};
  g_captured.clear();
  twopass_link_attach(&l, &m.bs, 0, identity(), capture_err, capture_wrn);
  ASSERT_EQ(twopass_open_write(&l, 0), 0);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(twopass_write(&l, 0, picture(kCodingFrames[i], kCodingTypes[i])), 0);
  twopass_close(&l, 0);
  ASSERT_EQ(twopass_open_read(&l, 0), 0);
  // The count is right although this store refuses the size request, so it cannot depend on that
  // request.
  EXPECT_EQ(twopass_record_count(&l, 0), 7u);
  twopass_link_finish(&l);
  EXPECT_EQ(m.mode[0], 0) << "finishing closes the caller's parts";
  EXPECT_TRUE(g_captured.err.empty());

  // A store that cannot go back to the start cannot be checked before use.
  m.can_rewind = false;
  twopass_link_attach(&l, &m.bs, 0, identity(), capture_err, capture_wrn);
  EXPECT_EQ(twopass_open_read(&l, 0), -1);
  EXPECT_FALSE(g_captured.err.empty());
}

TEST(TwoPassLinkCallerStore, AFailedWriteLeavesAPartThatIsNeverUsed) {
  MemoryStore m;
  twopass_link l{};
  g_captured.clear();
  twopass_link_attach(&l, &m.bs, 0, identity(), capture_err, capture_wrn);
  m.writes_left = 4;  // header and three records
  ASSERT_EQ(twopass_open_write(&l, 0), 0);
  int failed = 0;
  for (int i = 0; i < 7; ++i) failed += twopass_write(&l, 0, picture(kCodingFrames[i], kCodingTypes[i])) != 0;
  EXPECT_EQ(failed, 4);
  // Writes work again before the close. The missing trailer is therefore the link's own decision
  // after a failure, not another refusal by the store.
  m.writes_left = -1;
  twopass_close(&l, 0);
  EXPECT_FALSE(g_captured.err.empty());
  EXPECT_EQ(m.data[0].size(), 4u * 48) << "no trailer after a failure";
  g_captured.clear();
  EXPECT_EQ(twopass_open_read(&l, 0), -1);
  EXPECT_FALSE(g_captured.err.empty());
}

TEST_F(TwoPassLink, FinishingNotesAPlanOfAnotherLength) {
  write_part0();
  write_plan();
  attach(identity());
  ASSERT_EQ(twopass_open_read(&link_, 1), 0);
  twopass_record r;
  // Reads three of the seven planned pictures, which gives the numbers in the warning below.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(twopass_read(&link_, 1, &r), 0);
  twopass_link_finish(&link_);
  ASSERT_EQ(g_captured.wrn.size(), 1u);
  EXPECT_NE(g_captured.wrn[0].find("the plan holds 7 pictures, 3 were coded"), std::string::npos);
  // Finishing detaches the link from the store; the store object still belongs to the fixture.
  EXPECT_EQ(link_.store, nullptr);
}

// ---- pass selection -----------------------------------------------------------------------

TEST(TwoPassChoice, FromTheInitFlags) {
  struct Row {
    uint32_t field;
    int32_t abr, has_store;
    twopass_choice want;
  };
  // The wanted values are mode, own store, mark for deletion and missing store. 0x900 and 0xF00
  // give pass 1 and 2 with a caller's store, otherwise they report it missing. 0x800 makes its own
  // store even when one is given, and runs pass 1 with abr or a single pass marked for deletion
  // without it. The last three rows select nothing although a store is present.
  const Row rows[] = {
      {0x900, 0, 1, {1, 0, 0, 0}}, {0x900, 1, 1, {1, 0, 0, 0}}, {0xF00, 0, 1, {2, 0, 0, 0}},
      {0x900, 0, 0, {0, 0, 0, 1}}, {0xF00, 1, 0, {0, 0, 0, 1}}, {0x800, 1, 0, {1, 1, 0, 0}},
      {0x800, 1, 1, {1, 1, 0, 0}}, {0x800, 0, 0, {0, 1, 1, 0}}, {0xA00, 1, 1, {0, 0, 0, 0}},
      {0xD00, 1, 1, {0, 0, 0, 0}}, {0x000, 1, 1, {0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    const twopass_choice c = twopass_choose(r.field, r.abr, r.has_store);
    EXPECT_EQ(c.mode, r.want.mode) << std::hex << r.field << " abr " << r.abr;
    EXPECT_EQ(c.own_store, r.want.own_store) << std::hex << r.field;
    EXPECT_EQ(c.mark_delete, r.want.mark_delete) << std::hex << r.field;
    EXPECT_EQ(c.missing_store, r.want.missing_store) << std::hex << r.field;
  }
}

// ---- inside the encoder -------------------------------------------------------------------

class TwoPassEncoder : public ::testing::Test {
 protected:
  void SetUp() override {
    g_captured.clear();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);  // the encoder's own store lives here
    std::memset(&settings_, 0, sizeof settings_);
    mpegOutVideoDefaults(&settings_, MPEG_TYPE_MPEG1, 1);
  }
  // Runs before dir_ is destroyed, so the process is not left in a removed folder where the getcwd
  // of the next test would fail.
  void TearDown() override { ASSERT_EQ(chdir(old_cwd_.c_str()), 0); }
  venc_encoder* make() { return mpegOutVideoNew(counting_lookup, &settings_, 0, 0, 0, 0); }

  TempDir dir_;
  std::string old_cwd_;
  mpeg_v_settings settings_;
};

TEST_F(TwoPassEncoder, AStoreIsNeededForACallersPass) {
  for (uint32_t flags : {0x900u, 0xF00u}) {
    venc_encoder* e = make();
    ASSERT_NE(e, nullptr);
    bufstream* out = open_bufstream_null(nullptr);
    // Cleared after construction so that only messages from the init call are examined.
    g_captured.clear();
    EXPECT_EQ(mpegOutVideoInit(e, out, flags, nullptr), 2) << std::hex << flags;
    ASSERT_FALSE(g_captured.err.empty());
    EXPECT_EQ(g_captured.err.back(), "mpegOutVideoInit: Invalid two-pass store.");
    // The encoder goes first, because it was given the output stream closed on the next line.
    mpegOutVideoFree(e);
    close_bufstream(&out, 0);
  }
}

TEST_F(TwoPassEncoder, OwnStoreLivesUntilDoneOrFree) {
  struct OutDeleter {
    // close_bufstream wants the address of the pointer; the parameter is a local copy that it may
    // change.
    void operator()(bufstream* b) const { close_bufstream(&b, 0); }
  };
  std::unique_ptr<bufstream, OutDeleter> out(open_bufstream_null(nullptr));
  ASSERT_NE(out, nullptr);
  // 0x800 alone: the encoder makes "vbrdata" in the current folder. Average bit rate (the DVD
  // preset) runs a first pass and keeps the parts; any other mode codes one pass with the
  // store marked for deletion, which removes only what the store itself wrote.
  for (const bool abr : {true, false}) {
    // Starts afresh on each round, so nothing of the DVD preset from the first carries over into
    // the second.
    std::memset(&settings_, 0, sizeof settings_);
    mpegOutVideoDefaults(&settings_, abr ? int32_t{MPEG_V_PRESET_DVD} : int32_t{MPEG_TYPE_MPEG1}, 1);
    if (!abr) settings_.bit_rate_mode = 1;
    venc_encoder* e = make();
    ASSERT_NE(e, nullptr) << (g_captured.err.empty() ? "" : g_captured.err.back());
    ASSERT_EQ(e->params.rc_strategy == VENC_RC_VBR, abr);
    ASSERT_EQ(mpegOutVideoInit(e, out.get(), 0x800, nullptr), 0);
    ASSERT_NE(e->two_pass_store, nullptr);
    EXPECT_EQ(e->two_pass.owned, 1);
    EXPECT_EQ(e->two_pass_mode, abr ? 1 : 0);
    // Opens part 5 through the encoder's link and leaves it open, so Done has to finish it. In the
    // second round the file kept by the first is still in the folder; opening it for writing makes
    // it this store's own, and so it is deleted.
    ASSERT_EQ(twopass_open_write(&e->two_pass, 5), 0);
    mpegOutVideoDone(e, 0);
    EXPECT_EQ(e->two_pass_store, nullptr);
    if (abr) {
      // No picture was recorded, so the part is just header and trailer, 96 bytes; the trailer
      // shows that Done closed it through the link.
      EXPECT_EQ(zandu_test::read_file(dir_.file("vbrdata.md5")).size(), 2u * TWOPASS_RECORD_BYTES);
    } else {
      EXPECT_FALSE(exists(dir_.file("vbrdata.md5")));
    }
    mpegOutVideoFree(e);
  }

  // Freed without Done: the store goes with the object. (Single-threaded: Free without Done
  // does not end a source-queue thread.)
  settings_.feature_flags |= MPEG_V_FEATURE_SINGLE_THREAD;
  venc_encoder* e = make();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(mpegOutVideoInit(e, out.get(), 0x800, nullptr), 0);
  EXPECT_NE(e->two_pass_store, nullptr);
  mpegOutVideoFree(e);
}

}  // namespace
