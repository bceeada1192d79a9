// Two-pass statistics: Init's options over a store double and over the encoder's own file
// "avcstat.log", with the operations each sequence sends.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "api_fixture.h"

namespace {

using namespace avcapi;

// A store of one part that logs every operation.
struct store_double {
  // The stream handed to the encoder. Its state points back at this object, so a copied store
  // would still log into the original.
  bufstream bs{};
  std::vector<uint32_t> ops;
  std::vector<uint8_t> part;
  // Kept apart from the size of part: it turns true on the first write, not on opening for
  // writing, so a part that was opened but never written still counts as missing.
  bool exists = false;
  // The -1 means done was never called, which neither abort value used here can be mistaken for.
  int done_calls = 0, done_abort = -1;
  store_double() {
    bs.state = this;
    // The lambdas capture nothing, as the members are plain function pointers, and find their
    // object through state. The id is logged before it is handled, so failed operations are in the
    // list too.
    bs.auxinfo = [](bufstream* s, uint32_t, uint32_t id, void* p, uint32_t size) -> int32_t {
      auto* d = static_cast<store_double*>(s->state);
      d->ops.push_back(id);
      switch (id) {
        case AVC_V_STORE_OPEN_READ: return d->exists ? 0 : -1;
        case AVC_V_STORE_SIZE: *static_cast<uint32_t*>(p) = static_cast<uint32_t>(d->part.size()); return 0;
        case AVC_V_STORE_READ:
          // There is no read position: each read starts at the first byte, and one that asks for
          // more than is stored fails without copying.
          if (size > d->part.size()) return -1;
          std::memcpy(p, d->part.data(), size);
          return 0;
        case AVC_V_STORE_WRITE: {
          const uint8_t* b = static_cast<const uint8_t*>(p);
          // Writes append, so the records of one pass build up in a single part until a delete
          // empties it.
          d->part.insert(d->part.end(), b, b + size);
          d->exists = true;
          return 0;
        }
        case AVC_V_STORE_DELETE: d->part.clear(); d->exists = false; return 0;
        // Opening for writing, closing and marking for deletion succeed and change nothing; the
        // log is their only trace.
        default: return 0;
      }
    };
    bs.done = [](bufstream* s, int32_t abort) {
      auto* d = static_cast<store_double*>(s->state);
      ++d->done_calls;
      d->done_abort = abort;
    };
  }
  // The operations with the writes folded into a count.
  std::vector<uint32_t> without_writes(int* writes) const {
    std::vector<uint32_t> r;
    *writes = 0;
    for (uint32_t o : ops) {
      if (o == AVC_V_STORE_WRITE) ++*writes;
      else r.push_back(o);
    }
    return r;
  }
};

// The tests expect one store write per frame, so this is also the expected number of writes in an
// analysing pass.
constexpr int kFrames = 6;

// One session of kFrames frames with the given options; answers the stream.
std::vector<uint8_t> code(library& lib, const avc_v_settings& s, uint32_t options, void** list) {
  return code_session(lib, s, options, list, [&](avcenc_instance* e) {
    for (int t = 0; t < kFrames; ++t) {
      // The picture depends on the size and t alone, so both passes of a pair are given the same
      // input.
      auto f = pattern_frame(s.def_horizontal_size, s.def_vertical_size, t);
      EXPECT_EQ(lib.put(e, f.data(), s.def_horizontal_size, s.def_horizontal_size, s.def_vertical_size,
                        avc_v_fourcc("I420"), 0, nullptr),
                0);
    }
  });
}

TEST(AvcStore, AnalysingThenEncodingPassThroughTheStore) {
  library lib;
  ASSERT_TRUE(lib.complete());
  const avc_v_settings s = small_settings(lib);
  // One store serves both passes, as the second has to read what the first leaves in part.
  store_double store;
  void* list[] = {&store.bs};
  prints().clear();
  code(lib, s, AVC_V_INIT_STORE | AVC_V_INIT_ANALYSE, list);
  EXPECT_TRUE(prints().has("inf", "H.264/AVC: analyzer pass ..."));
  int writes = 0;
  // Old statistics are deleted before the part is opened, because writes append and would
  // otherwise follow stale data.
  EXPECT_EQ(store.without_writes(&writes),
            (std::vector<uint32_t>{AVC_V_STORE_DELETE, AVC_V_STORE_OPEN_WRITE, AVC_V_STORE_CLOSE}));
  EXPECT_EQ(writes, kFrames);
  EXPECT_EQ(store.done_calls, 0);
  ASSERT_GE(store.part.size(), 4u);
  EXPECT_EQ(std::string(store.part.begin(), store.part.begin() + 4), "AVCS");
  const size_t stored = store.part.size();

  // Clears the log but not the part, so the lists below describe the encoding pass alone.
  store.ops.clear();
  prints().clear();
  code(lib, s, AVC_V_INIT_STORE | AVC_V_INIT_ENCODE, list);
  EXPECT_TRUE(prints().has("inf", "H.264/AVC: encoder pass ..."));
  EXPECT_FALSE(prints().has("err", "No meta data"));
  // The part is read whole and closed first. The delete and reopen that follow come without a
  // write, and the closing mark leaves the statistics to be discarded.
  EXPECT_EQ(store.without_writes(&writes),
            (std::vector<uint32_t>{AVC_V_STORE_OPEN_READ, AVC_V_STORE_SIZE, AVC_V_STORE_READ, AVC_V_STORE_CLOSE,
                                   AVC_V_STORE_DELETE, AVC_V_STORE_OPEN_WRITE, AVC_V_STORE_CLOSE,
                                   AVC_V_STORE_MARK_DELETE}));
  EXPECT_EQ(writes, 0) << "an encoding pass records nothing";
  EXPECT_EQ(store.done_calls, 1);
  // The store's done is called once with abort set, unlike after the analysing pass, which has to
  // keep its data for the next run.
  EXPECT_EQ(store.done_abort, 1);
  EXPECT_GT(stored, 0u);
}

TEST(AvcStore, EmptyStoreStartsAnAnalysingPass) {
  library lib;
  const avc_v_settings s = small_settings(lib);
  store_double store;
  void* list[] = {&store.bs};
  prints().clear();
  code(lib, s, AVC_V_INIT_STORE | AVC_V_INIT_ENCODE, list);
  EXPECT_TRUE(prints().has("err", "H.264/AVC Error: No meta data found for multipass. Starting analyzer pass ..."));
  int writes = 0;
  // The failed open ends the reading: no size or read follows, and the list goes on as in an
  // analysing pass. Without a mark for deletion or a done call, the new statistics remain for a
  // later encoding pass.
  EXPECT_EQ(store.without_writes(&writes), (std::vector<uint32_t>{AVC_V_STORE_OPEN_READ, AVC_V_STORE_DELETE,
                                                                  AVC_V_STORE_OPEN_WRITE, AVC_V_STORE_CLOSE}));
  EXPECT_EQ(writes, kFrames);
  EXPECT_EQ(store.done_calls, 0);
}

TEST(AvcStore, OptionsThatSelectNoStoreOperation) {
  library lib;
  avc_v_settings cq = small_settings(lib);
  cq.bit_rate_mode = AVC_V_CQ;
  avc_v_chapter chapters[] = {{2, 0}, {-1, 0}};
  int32_t skip_count[] = {1, 3};
  struct row {
    const char* name;
    bool constant_quantiser;
    uint32_t options;
    // Tells the loop what to put in front of the chapter list, since the encoder finds each entry
    // by its position.
    int entries_before_chapters;  // 0: none, 1: the store, 2: the skip and count words
    size_t expected_ops;
  };
  const row rows[] = {
      {"0x900 with constant quantiser", true, AVC_V_INIT_STORE | AVC_V_INIT_ANALYSE, 1, 0},
      {"0x200 selects nothing", false, 0x200, 0, 0},
      {"0x400 alone", false, AVC_V_INIT_SKIP_COUNT, 2, 0},
      {"0x400 with constant quantiser", true, AVC_V_INIT_SKIP_COUNT, 2, 0},
      {"0x100 alone records every picture", false, AVC_V_INIT_STORE, 1, kFrames + 1},
  };
  for (const row& r : rows) {
    store_double store;
    std::vector<void*> list;
    if (r.entries_before_chapters == 1) list.push_back(&store.bs);
    if (r.entries_before_chapters == 2) list.push_back(skip_count);
    list.push_back(chapters);
    prints().clear();
    code(lib, r.constant_quantiser ? cq : small_settings(lib), r.options | AVC_V_INIT_CHAPTERS, list.data());
    // Counts every logged operation, not just writes: the last row expects 6 + 1 = 7, the others
    // none.
    EXPECT_EQ(store.ops.size(), r.expected_ops) << r.name;
    EXPECT_FALSE(prints().has("inf", "pass ...")) << r.name;
    // The chapter list stands where the consumed entries end.
    EXPECT_TRUE(prints().has("dbg", "New chapter started")) << r.name;
  }
}

// The encoder's own file in a folder of the test's, as the current folder.
struct in_folder {
  zandu_test::TempDir dir;
  // Members are initialised in order before the constructor body, so this holds the folder that
  // was current before the change.
  std::filesystem::path previous = std::filesystem::current_path();
  in_folder() { std::filesystem::current_path(dir.path()); }
  // Runs before dir is destroyed, so the temporary folder is no longer the current one when it
  // goes away.
  ~in_folder() { std::filesystem::current_path(previous); }
};

TEST(AvcStore, OwnFileTwiceAndOnlyTheFileReadIsRemoved) {
  library lib;
  const avc_v_settings s = small_settings(lib);
  in_folder here;
  prints().clear();
  // The folder is empty, so this run finds no statistics and analyses; the same call further down
  // finds the file and encodes.
  code(lib, s, AVC_V_INIT_OWN_FILE, nullptr);
  EXPECT_TRUE(prints().has("inf", "H.264/AVC: analyzer pass ..."));
  ASSERT_TRUE(std::filesystem::is_regular_file("avcstat.log"));
  const auto written = std::filesystem::file_size("avcstat.log");
  EXPECT_GT(written, 0u);
  prints().clear();
  code(lib, s, AVC_V_INIT_OWN_FILE, nullptr);
  EXPECT_TRUE(prints().has("inf", "H.264/AVC: encoder pass ..."));
  EXPECT_FALSE(std::filesystem::exists("avcstat.log")) << "Done removes the file of the analysing pass";

  // A link in the file's place is neither read nor removed, nor written through.
  {
    FILE* f = std::fopen("target", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not statistics", f);
    std::fclose(f);
  }
  ASSERT_EQ(symlink("target", "avcstat.log"), 0);
  prints().clear();
  code(lib, s, AVC_V_INIT_OWN_FILE, nullptr);
  EXPECT_TRUE(prints().has("inf", "H.264/AVC: analyzer pass ..."));
  EXPECT_TRUE(std::filesystem::is_symlink("avcstat.log"));
  // The text put into the target has 14 bytes, so an unchanged size shows that nothing was written
  // through the link.
  EXPECT_EQ(std::filesystem::file_size("target"), 14u);
  // Removes the link itself, not its target, which clears the name for the next case.
  std::filesystem::remove("avcstat.log");

  // A file replaced while the encoding pass ran stays.
  code(lib, s, AVC_V_INIT_OWN_FILE, nullptr);  // writes a fresh file
  ASSERT_TRUE(std::filesystem::exists("avcstat.log"));
  capture out;
  avcenc_instance* e = lib.create(lookup, &s);
  ASSERT_EQ(lib.init(e, &out.bs, AVC_V_INIT_OWN_FILE, nullptr), 0);
  auto f = pattern_frame(64, 48, 0);
  ASSERT_EQ(lib.put(e, f.data(), 64, 64, 48, avc_v_fourcc("I420"), 0, nullptr), 0);
  // The copy has the same bytes under a new file identity, and the rename puts it in place of the
  // one init read. Comparing names or contents could not tell the two apart.
  std::filesystem::copy_file("avcstat.log", "replacement");
  std::filesystem::rename("replacement", "avcstat.log");
  ASSERT_EQ(lib.done(e, 0), 0);
  lib.release(e);
  EXPECT_TRUE(std::filesystem::exists("avcstat.log"));
}

}  // namespace
