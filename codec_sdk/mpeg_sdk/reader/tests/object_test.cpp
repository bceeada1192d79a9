// The reader object: New and its tag, record defaults, callback resolution, the last-error
// text, the messages of the information open and the stubs.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <memory>
#include <thread>

#include "reader_harness.h"

using namespace reader_test;

namespace {

// The first character lands in the lowest byte, so the value is 0x41524742 and a little-endian
// machine stores it as the bytes B, G, R, A.
constexpr uint32_t kBGRA = 'B' | 'G' << 8 | 'R' << 16 | uint32_t('A') << 24;

// One record field with the value expected after New and the one expected after InfoInit. The
// getter widens to int64_t so that fields of different integer types fit one table and one
// comparison.
struct DefaultRow {
  const char* field;
  std::function<int64_t(const mpegInInfo&)> get;
  int64_t from_new;
  int64_t from_init;
};

// The two ways of making a record agree except in three rows: subpicture_stream_number (0 against
// 1), output_fourcc (kBGRA against 0) and block_tag (408528 against 0). A change to one
// initialiser must therefore not be copied blindly to the other.
const DefaultRow kDefaults[] = {
    {"decode_flags", [](const mpegInInfo& i) { return i.decode_flags; }, 7, 7},
    {"option_12", [](const mpegInInfo& i) { return i.option_12; }, 7, 7},
    {"quick_open", [](const mpegInInfo& i) { return i.quick_open; }, 1, 1},
    {"quiet", [](const mpegInInfo& i) { return i.quiet; }, 1, 1},
    {"audio_stream_number", [](const mpegInInfo& i) { return i.audio_stream_number; }, 1, 1},
    {"video_stream_number", [](const mpegInInfo& i) { return i.video_stream_number; }, 1, 1},
    {"subpicture_stream_number", [](const mpegInInfo& i) { return i.subpicture_stream_number; }, 0, 1},
    {"pgc_number", [](const mpegInInfo& i) { return i.pgc_number; }, 1, 1},
    {"angle_number", [](const mpegInInfo& i) { return i.angle_number; }, 1, 1},
    {"option_20904", [](const mpegInInfo& i) { return i.option_20904; }, 8, 8},
    {"title_number", [](const mpegInInfo& i) { return i.title_number; }, 1, 1},
    {"output_fourcc", [](const mpegInInfo& i) { return i.output_fourcc; }, kBGRA, 0},
    {"block_tag", [](const mpegInInfo& i) { return i.block_tag; }, 408528, 0},
    {"is_open", [](const mpegInInfo& i) { return i.is_open; }, 0, 0},
};

TEST(ReaderObject, NewAndInfoInitWriteTheirDefaults) {
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  mpegInInfo* r = f.api.New(nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  // New places the state directly behind the record in the same block, so state is an address
  // inside the allocation and not one to free by itself.
  EXPECT_EQ(r->state, reinterpret_cast<uint8_t*>(r) + sizeof(mpegInInfo));
  auto record = std::make_unique<mpegInInfo>();
  // make_unique has already zeroed the record. Without this fill, a field that InfoInit forgot to
  // clear would still read as zero and the checks below would pass for nothing.
  memset(record.get(), 0x5A, sizeof *record);
  f.api.InfoInit(record.get());
  for (const DefaultRow& row : kDefaults) {
    EXPECT_EQ(row.get(*r), row.from_new) << row.field;
    EXPECT_EQ(row.get(*record), row.from_init) << row.field;
  }
  // Everything else of the initialised record is zero.
  EXPECT_EQ(record->state, nullptr);
  EXPECT_EQ(record->reserved_46832[100], 0);
  EXPECT_EQ(record->file_name, nullptr);
  // A null record must be accepted, as must a null reader in the Free call below; the check is
  // simply that both calls return.
  f.api.InfoInit(nullptr);  // nothing
  f.api.Free(r);
  f.api.Free(nullptr);
}

TEST(ReaderObject, CallerBlockNeedsTheTagAndIsNeverFreed) {
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  // A caller's block has to hold the record and the state behind it, the layout that the first
  // test checks on a block New allocated itself.
  const size_t bytes = sizeof(mpegInInfo) + MPEGIN_STATE_BYTES;
  // The trailing parentheses zero the block. That matters further down, where decode_flags must
  // still be 0 and not the default of 7.
  std::unique_ptr<uint8_t[]> block(new uint8_t[bytes]());
  auto* info = reinterpret_cast<mpegInInfo*>(block.get());
  // One below the accepted tag: New must refuse the block and return null instead of allocating a
  // reader of its own.
  info->block_tag = 408527;
  EXPECT_EQ(f.api.New(nullptr, block.get()), nullptr);
  info->block_tag = 408528;
  info->video_stream_number = 9;  // used unchanged: no defaults written
  mpegInInfo* r = f.api.New(nullptr, block.get());
  ASSERT_EQ(r, info);
  EXPECT_EQ(r->video_stream_number, 9);
  EXPECT_EQ(r->decode_flags, 0u);
  f.api.Free(r);  // must not free the caller's block (ASan would report it)
  // Reads the block after Free, so it must still be alive and keep its tag. The unique_ptr
  // releases it at the end of the test, which would be a second release if Free had done so.
  EXPECT_EQ(info->block_tag, 408528u);
}

// Global because the lookup hands out a plain function pointer, which can't carry a counter of its
// own. The test resets it before use.
int g_mallocs = 0;
void* counting_malloc(size_t n) {
  ++g_mallocs;
  return malloc(n);
}
// Answers null for every name but "malloc", so New has to fall back to its defaults for all the
// other callbacks.
void* only_malloc_lookup(const char* name) {
  return strcmp(name, "malloc") == 0 ? reinterpret_cast<void*>(&counting_malloc) : nullptr;
}
void* printing_lookup(const char* name) {
  if (strcmp(name, "err_printf") == 0) return reinterpret_cast<void*>(&record_printf);
  return nullptr;
}

TEST(ReaderObject, CallbackResolution) {
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  // A lookup that answers only "malloc": its allocator, default printers for the rest.
  g_mallocs = 0;
  mpegInInfo* r = f.api.New(&only_malloc_lookup, nullptr);
  ASSERT_NE(r, nullptr);
  // A single allocation covers record and state; a second one would mean that New had split the
  // block.
  EXPECT_EQ(g_mallocs, 1);
  EXPECT_EQ(f.api.GetInfo(r), 1);  // no name
  EXPECT_STREQ(f.api.GetLastErrString(), "No filename specified");
  f.api.Free(r);

  // The record's own printer, and a lookup's printer that wins over it.
  auto record = std::make_unique<mpegInInfo>();
  f.api.InfoInit(record.get());
  record->err_printf = &record_printf;
  messages().clear();
  EXPECT_EQ(f.api.GetInfo(record.get()), 1);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "No filename specified");
  // With the record's own printer cleared, the next message can reach messages() only through the
  // lookup.
  record->err_printf = nullptr;
  record->lookup = &printing_lookup;
  messages().clear();
  record->file_name = "x";
  // Nothing has been opened: the flag alone makes GetInfo refuse the record. The name is set too,
  // so the expected message is not the one about a missing name.
  record->is_open = 1;
  EXPECT_EQ(f.api.GetInfo(record.get()), 1);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "An MPEG file is already open");
}

TEST(ReaderObject, LastErrorIsReplacedAndSurvivesConcurrentWriters) {
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  // A record without lookup or printers: the name check is silent, later errors land in the
  // last-error text, each replacing the one before.
  auto a = std::make_unique<mpegInInfo>();
  f.api.InfoInit(a.get());
  EXPECT_EQ(f.api.GetInfo(a.get()), 1);
  a->file_name = "/nonexistent/a.mpg";
  EXPECT_EQ(f.api.GetInfo(a.get()), 1);
  EXPECT_STREQ(f.api.GetLastErrString(), "Unable to get the file size of file /nonexistent/a.mpg");
  a->file_name = "/nonexistent/b.mpg";
  EXPECT_EQ(f.api.GetInfo(a.get()), 1);
  EXPECT_STREQ(f.api.GetLastErrString(), "Unable to get the file size of file /nonexistent/b.mpg");

  // Two readers failing at once leave one whole message, never a mix.
  const std::string one = "/nonexistent/" + std::string(300, 'x') + ".mpg";
  // Equal in length and different in one repeated letter: a text put together from both writers
  // would hold x and y, or have the wrong length, and so match neither expected message.
  const std::string two = "/nonexistent/" + std::string(300, 'y') + ".mpg";
  // Each thread fails 200 times on a record of its own, so the threads compete for the last-error
  // text and not for a record. The record keeps only a pointer to the name, which lives as long as
  // the thread's call.
  auto fail_often = [&](const std::string& name) {
    auto r = std::make_unique<mpegInInfo>();
    f.api.InfoInit(r.get());
    r->file_name = name.c_str();
    for (int i = 0; i < 200; ++i) f.api.GetInfo(r.get());
  };
  std::thread t1(fail_often, one), t2(fail_often, two);
  t1.join();
  t2.join();
  // Read after both joins, so no writer can replace the text while it is being copied.
  std::string last = f.api.GetLastErrString();
  EXPECT_TRUE(last == "Unable to get the file size of file " + one || last == "Unable to get the file size of file " + two)
      << last;
}

TEST(ReaderObject, InformationOpenMessages) {
  ReaderFolder without(std::vector<std::string>{});
  ReaderFolder with({"mpgdmux"});
  ASSERT_TRUE(without.loaded() && with.loaded());
  zandu_test::write_file(with.dir().file("empty.mpg"), std::vector<uint8_t>{});
  // The record will hold just a pointer into this string, so it has to outlive the loop over the
  // rows, as does dummy.
  std::u16string wide_long(33000, u'b');
  int dummy = 0;
  // Each row gives the last message expected, the folder whose set of libraries to use, and the
  // change that turns a freshly initialised record into the failing one.
  struct Row {
    const char* message;
    ReaderFolder* folder;
    std::function<void(mpegInInfo&)> set;
  } rows[] = {
      {"No filename specified", &with, [](mpegInInfo&) {}},
      {"No filename specified", &with, [](mpegInInfo& i) { i.file_name = ""; }},
      {"Unable to handle filename length", &with, [&](mpegInInfo& i) { i.wide_file_name = wide_long.c_str(); }},
      {"An external frame buffer must not be used with the use all frames option", &with,
       [&](mpegInInfo& i) {
         i.file_name = "a.mpg";
         i.use_all_frames = 1;
         // The address only has to be non-null; the combination with use_all_frames is what gets
         // refused.
         i.external_frame_buffer = &dummy;
       }},
      {"Unable to load MPEG demuxer", &without, [](mpegInInfo& i) { i.file_name = "/nonexistent/a.mpg"; }},
      // Named by extension, the MXF and MP4 demultiplexers are not probed quietly.
      {"Unable to load MXF demuxer", &with, [](mpegInInfo& i) { i.file_name = "/nonexistent/a.mxf"; }},
      {"Unable to load MP4 demuxer", &with, [](mpegInInfo& i) { i.file_name = "/nonexistent/a.MP4"; }},
      {"Unable to get the file size of file /nonexistent/a.mpg", &with,
       [](mpegInInfo& i) { i.file_name = "/nonexistent/a.mpg"; }},
  };
  for (const Row& row : rows) {
    auto info = std::make_unique<mpegInInfo>();
    row.folder->api.InfoInit(info.get());
    info->err_printf = &record_printf;
    row.set(*info);
    messages().clear();
    EXPECT_EQ(row.folder->api.GetInfo(info.get()), 1) << row.message;
    ASSERT_FALSE(messages().empty()) << row.message;
    // Only the last message is compared, so a row still passes if others are printed before it.
    EXPECT_EQ(messages().back(), row.message);
    // A failed information open must leave the record as if it had not been tried: no state
    // attached and not marked open.
    EXPECT_EQ(info->state, nullptr) << row.message;
    EXPECT_EQ(info->is_open, 0u) << row.message;
  }
}

TEST(ReaderObject, StubsDoNothing) {
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  // The failure value differs between the stubs: the two "Existing" sample calls give -1, while
  // the frame calls and the last three mpegSplit entries give 1. The first two entries return 0.
  struct Row { const char* name; int result; } rows[] = {
      {"mpegSplit", 0}, {"mpegInOpenExisting", 0}, {"mpegInSeekSampleExisting", -1},
      {"mpegInGetNextSampleExisting", -1}, {"mpegInSeekFrameExisting", 1}, {"mpegInGetNextFrameExisting", 1},
      {"mpegSplitOpenStream", 1}, {"mpegSplitSeekFrame", 1}, {"mpegSplitSeekSample", 1},
  };
  for (const Row& row : rows) {
    auto fn = reinterpret_cast<int32_t (*)(void*, ...)>(f.symbol(row.name));
    ASSERT_NE(fn, nullptr) << row.name;
    EXPECT_EQ(fn(nullptr, 1, 2), row.result) << row.name;
  }
  // These two return nothing, so the test can only check that the symbols resolve and that a call
  // with null comes back.
  for (const char* name : {"mpegInCloseExisting", "mpegInUpdateFiles"}) {
    auto fn = reinterpret_cast<void (*)(void*, ...)>(f.symbol(name));
    ASSERT_NE(fn, nullptr) << name;
    fn(nullptr);
  }
}

}  // namespace
