// The exported interface in file mode: argument checks and their messages, input blocks of
// 100 bytes and of whole 65,536-byte blocks, yield, output failures, inputs without samples,
// and the k-th allocation failed for every k (caller's malloc and the library's own).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "instance.h"
#include "win32/system.h"
#include "memory_streams.h"
#include "mux_test_util.h"
#include "zandu_test/box_walk.h"
#include "zandu_test/peers.h"

// Allocation failure injection: while armed, the k-th allocation of the process fails. The
// counters are atomic: the stream-mode tests of this program allocate on several threads.
namespace {
std::atomic<long> g_countdown{-1};  // -1: not armed
std::atomic<long> g_allocations{0};
bool Fail() {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  long c = g_countdown.load(std::memory_order_relaxed);
  while (c > 0) {
    if (g_countdown.compare_exchange_weak(c, c - 1, std::memory_order_relaxed)) return c == 1;
  }
  return false;
}
}  // namespace

void* operator new(size_t n) {
  if (Fail()) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Fail() ? nullptr : std::malloc(n ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Fail() ? nullptr : std::malloc(n ? n : 1); }
// Kept out of line: inlined into a caller of the built-in new, the compiler takes free() here
// for a mismatch with it.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace mp4mux_test;
using Bytes = std::vector<uint8_t>;

// An AMR storage file of `frames` frames of type 0 (13 bytes each).
Bytes AmrBytes(int frames, size_t padTo = 0) {
  Bytes b = {'#', '!', 'A', 'M', 'R', '\n'};
  for (int f = 0; f < frames; ++f) {
    b.push_back(0x04);
    for (int i = 1; i < 13; ++i) b.push_back(uint8_t(f * 7 + i));
  }
  if (padTo > b.size()) b.resize(padTo, 0);
  return b;
}

// MPEG-1 Layer II frames, 48 kHz, 192 kbit/s (576 bytes each), cut to `size` bytes.
Bytes LayerTwoBytes(size_t size) {
  Bytes b;
  while (b.size() < size) {
    const uint8_t header[4] = {0xFF, 0xFD, 0xA4, 0x00};
    b.insert(b.end(), header, header + 4);
    b.resize(b.size() + 572, 0x55);
  }
  b.resize(size);
  return b;
}

long g_mallocs = 0, g_malloc_fail_at = -1;
void* CountingMalloc(size_t n) {
  if (++g_mallocs == g_malloc_fail_at) return nullptr;
  return std::malloc(n);
}
int g_yields = 0;
int AbortingYield() { return ++g_yields >= 1; }
void* SweepLookup(const char* name) {
  const std::string n(name);
  if (n == "malloc") return reinterpret_cast<void*>(&CountingMalloc);
  if (n == "free") return reinterpret_cast<void*>(&std::free);
  return CollectingLookup(name);
}
// The sweep's lookup for the library's own allocations: no printer that allocates.
void* SilentSweepLookup(const char* name) {
  const std::string n(name);
  if (n == "malloc") return reinterpret_cast<void*>(&CountingMalloc);
  if (n == "free") return reinterpret_cast<void*>(&std::free);
  return nullptr;
}
void* YieldLookup(const char* name) {
  if (std::string(name) == "yield") return reinterpret_cast<void*>(&AbortingYield);
  return CollectingLookup(name);
}

// Called on each new instance of MuxMemory (to lower the engine's limits), or null.
void (*g_engine_hook)(mp4mux::CMP4MuxerEngine*) = nullptr;

struct MuxRun {
  int result = 0;  // of mp4Mux (or the first failing call)
  int done = 0;
  Bytes file;
  uint32_t requests = 0;  // of every input
};

// File mode over memory streams.
// `arm`: the library's allocation that is to fail (counted from mp4MuxNew on), or -1. The test's
// own streams allocate nothing inside the library's calls.
MuxRun MuxMemory(const std::vector<Bytes>& inputs, resource_lookup lookup = CollectingLookup,
              mp4_m_settings settings = Preset(0), MemoryOutput* output = nullptr,
              std::vector<std::vector<uint32_t>>* confirms = nullptr, long arm = -1) {
  MuxRun run;
  Messages().clear();
  MemoryOutput own;
  MemoryOutput& out = output ? *output : own;
  out.file.reserve(1 << 20);
  std::vector<std::unique_ptr<MemoryInput>> ins;
  for (const Bytes& b : inputs) {
    ins.push_back(std::make_unique<MemoryInput>(b));
    ins.back()->confirms.reserve(64);
  }
  g_countdown = arm;
  mp4mux_instance* m = mp4MuxNew(lookup, &settings);
  if (!m) {
    g_countdown = -1;
    run.result = -1;
    return run;
  }
  if (g_engine_hook) g_engine_hook(m->facade->Engine());
  run.result = mp4MuxInitFileBS(m, 0, &out.bs);
  for (auto& in : ins)
    if (!run.result) run.result = mp4MuxAddFileBS(m, 0, &in->bs);
  if (!run.result) run.result = mp4Mux(m);
  run.done = mp4MuxDone(m, run.result != 0);
  mp4MuxFree(m);
  g_countdown = -1;
  run.file = out.file;
  if (confirms)
    for (auto& in : ins) confirms->push_back(in->confirms);
  for (auto& in : ins) run.requests += in->requests;
  return run;
}

TEST(Mp4MuxInterface, ArgumentChecksAndMessages) {
  mp4_m_settings s = Preset(0);
  Messages().clear();
  EXPECT_EQ(mp4MuxNew(CollectingLookup, nullptr), nullptr);
  EXPECT_TRUE(Messages().empty());
  s.format_type = 7;
  EXPECT_EQ(mp4MuxNew(CollectingLookup, &s), nullptr);
  EXPECT_TRUE(HasMessage("M426:"));

  // A NULL instance fails every call with 1.
  EXPECT_EQ(mp4MuxAddFile(nullptr, 0, "x"), 1);
  EXPECT_EQ(mp4MuxAddFileBS(nullptr, 0, nullptr), 1);
  EXPECT_EQ(mp4MuxAddStream(nullptr, 0, nullptr), 1);
  EXPECT_EQ(mp4MuxInitFile(nullptr, 0, "x"), 1);
  EXPECT_EQ(mp4MuxInitFileBS(nullptr, 0, nullptr), 1);
  EXPECT_EQ(mp4MuxInitStream(nullptr, 0, nullptr), 1);
  EXPECT_EQ(mp4Mux(nullptr), 1);
  EXPECT_EQ(mp4MuxDone(nullptr, 0), 1);
  mp4MuxFree(nullptr);

  s = Preset(0);
  mp4mux_instance* m = mp4MuxNew(CollectingLookup, &s);
  ASSERT_NE(m, nullptr);
  struct Row {
    int32_t result;
    const char* message;
  };
  MemoryInput in(AmrBytes(8));
  const Row rows[] = {
      {mp4MuxInitFileBS(m, 0, nullptr), "M409:An output stream must be specified"},
      {mp4MuxInitFile(m, 0, ""), "M407:An output filename must be specified"},
      {mp4MuxInitFile(m, 0, "/nonexistent-folder/out.mp4"), "M408:Unable to open output file"},
      {mp4MuxAddFile(m, 0, nullptr), "M405:Invalid input filename parameter"},
      {mp4MuxAddFile(m, 0, "/nonexistent-folder/in.aac"), "M425:Unable to open input file"},
      {mp4MuxAddFileBS(m, 0, nullptr), "M406:Invalid input bufstream parameter"},
      {mp4MuxAddStream(m, 0, nullptr), "M413:Invalid input stream parameter"},
      {mp4MuxInitStream(m, 0, nullptr), "M414:An output stream must be specified"},
      {mp4Mux(m), "M410:No input streams were specified"},
  };
  const int32_t expected[] = {2, 1, 1, 1, 1, 1, 1, 1, 1};
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    SCOPED_TRACE(rows[i].message);
    EXPECT_EQ(rows[i].result, expected[i]);
    EXPECT_TRUE(HasMessage(rows[i].message));
  }
  // 32 inputs are taken; the 33rd is refused and the first 32 stay.
  std::vector<std::unique_ptr<MemoryInput>> inputs;
  for (int i = 0; i < 32; ++i) {
    inputs.push_back(std::make_unique<MemoryInput>(AmrBytes(8)));
    EXPECT_EQ(mp4MuxAddFileBS(m, 0, &inputs.back()->bs), 0);
  }
  Messages().clear();
  EXPECT_EQ(mp4MuxAddFileBS(m, 0, &in.bs), 1);
  EXPECT_TRUE(HasMessage("M423:Maximum streams have been added"));
  MemoryOutput out;
  EXPECT_EQ(mp4MuxInitFileBS(m, 0, &out.bs), 0);
  EXPECT_EQ(mp4Mux(m), 0);
  EXPECT_EQ(mp4MuxDone(m, 0), 0);
  // After Done only Free.
  Messages().clear();
  EXPECT_EQ(mp4Mux(m), 1);
  EXPECT_TRUE(HasMessage("M436:"));
  mp4MuxFree(m);
  const auto walk = zandu_test::walk_boxes(out.file);
  EXPECT_TRUE(walk.errors.empty());
  size_t tracks = 0;
  for (const auto& b : walk.boxes) tracks += b.type == "trak";
  EXPECT_EQ(tracks, 32u);
}

TEST(Mp4MuxInterface, InputBlocks) {
  // 100 bytes: one 100-byte sample, then the end of the stream.
  std::vector<std::vector<uint32_t>> confirms;
  MuxRun r = MuxMemory({AmrBytes(7, 100)}, CollectingLookup, Preset(1), nullptr, &confirms);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.done, 0);
  ASSERT_EQ(confirms.size(), 1u);
  EXPECT_EQ(confirms[0], std::vector<uint32_t>{100});
  // Whole blocks: two 65,536-byte samples and no tail.
  confirms.clear();
  r = MuxMemory({LayerTwoBytes(2 * 65536)}, CollectingLookup, Preset(0), nullptr, &confirms);
  EXPECT_EQ(r.result, 0);
  ASSERT_EQ(confirms.size(), 1u);
  EXPECT_EQ(confirms[0], (std::vector<uint32_t>{65536, 65536}));
  EXPECT_TRUE(zandu_test::walk_boxes(r.file).errors.empty());
  // With a NULL lookup: the default allocator and silent printers.
  r = MuxMemory({AmrBytes(20)}, nullptr, Preset(1));
  EXPECT_EQ(r.result, 0);
  EXPECT_FALSE(r.file.empty());
}

TEST(Mp4MuxInterface, YieldOutputFailuresAndEmptyInputs) {
  g_yields = 0;
  MuxRun r = MuxMemory({AmrBytes(20), AmrBytes(20)}, YieldLookup, Preset(1));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(g_yields, 1);  // ends after the first input

  // Unrecognised bytes: the probe's -27.
  r = MuxMemory({Bytes(5000, 0x11)});
  EXPECT_EQ(r.result, 1);
  EXPECT_TRUE(HasMessage("M418:add_sample failed, code -27"));

  // A short copy_bytes and a refused patch fail mp4Mux and Done with a message.
  MemoryOutput shortOut;
  shortOut.short_after = 20;
  r = MuxMemory({AmrBytes(20)}, CollectingLookup, Preset(1), &shortOut);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.done, 1);
  EXPECT_TRUE(HasMessage("M430:"));
  MemoryOutput refusing;
  refusing.refuse_patches = true;
  r = MuxMemory({AmrBytes(20)}, CollectingLookup, Preset(1), &refusing);
  EXPECT_EQ(r.result, 1);
  EXPECT_TRUE(HasMessage("M430:"));

  // An input without bytes leaves no track; the file is still finished.
  r = MuxMemory({Bytes{}, AmrBytes(20)}, CollectingLookup, Preset(1));
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.done, 0);
  const auto walk = zandu_test::walk_boxes(r.file);
  EXPECT_TRUE(walk.errors.empty());
  EXPECT_TRUE(walk.find("moov/trak"));
  // An AMR input whose frames never complete after its magic: an empty track.
  r = MuxMemory({AmrBytes(6), Bytes{'#', '!', 'A', 'M', 'R', '\n', 0x04, 1, 2}}, CollectingLookup, Preset(1));
  EXPECT_EQ(r.result, 1);  // the second input is not recognisable as AMR (six frames are needed)
}

// Inputs that give no sample at all fail with a message, in every kind of file, and write no
// movie: a file without media is not a success. The empty file on disk is a user's first try.
TEST(Mp4MuxInterface, NoSampleInAnyInputFails) {
  struct Row {
    const char* name;
    std::vector<Bytes> inputs;
    mp4_m_settings settings;
  };
  const Row rows[] = {
      {"empty, plain", {Bytes{}}, Preset(0)},
      {"empty, 3gp", {Bytes{}}, Preset(1)},
      {"two empty, systems", {Bytes{}, Bytes{}}, Preset(0, MP4MUX_COMPAT_MPEG4_SYSTEMS)},
      {"empty, psp", {Bytes{}}, Preset(MP4MUX_PRESET_PSP)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const MuxRun r = MuxMemory(row.inputs, CollectingLookup, row.settings);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.done, 1);
    EXPECT_TRUE(HasMessage("M439:No audio or video was found in the inputs"));
    EXPECT_EQ(zandu_test::walk_boxes(r.file).find("moov"), nullptr);
  }
  zandu_test::TempDir dir;
  const std::string empty = dir.file("empty.h264"), out = dir.file("out.mp4");
  ASSERT_TRUE(zandu_test::write_file(empty, Bytes{}));
  EXPECT_EQ(MuxFiles(Preset(0), {empty}, out), 1);
  EXPECT_TRUE(HasMessage("M439:No audio or video was found in the inputs"));
  // With one input that has samples beside the empty one the file is made, as before.
  EXPECT_EQ(MuxMemory({Bytes{}, AmrBytes(20)}, CollectingLookup, Preset(1)).result, 0);
}

// The k-th allocation fails, for every k: the caller's malloc first, then the library's own.
TEST(Mp4MuxInterface, EveryAllocationFailureIsCleanAndLeakFree) {
  // The files are compared with the reference: the creation times must not move on.
  platform_set_wall_clock(1700000000000);
  const std::string data = std::string(MP4MUX_TEST_DATA);
  const std::vector<Bytes> inputs = {zandu_test::read_file(data + "/tiny.h264"), zandu_test::read_file(data + "/tiny.aac"),
                                     AmrBytes(12), LayerTwoBytes(576 * 12)};
  for (const Bytes& b : inputs) ASSERT_FALSE(b.empty());
  g_mallocs = 0;
  g_malloc_fail_at = -1;
  const MuxRun good = MuxMemory(inputs, SweepLookup);
  ASSERT_EQ(good.result, 0);
  const long mallocs = g_mallocs;
  ASSERT_GT(mallocs, 3);
  for (long k = 1; k <= mallocs; ++k) {
    g_mallocs = 0;
    g_malloc_fail_at = k;
    const MuxRun r = MuxMemory(inputs, SweepLookup);
    SCOPED_TRACE("malloc " + std::to_string(k));
    if (r.result == 0) EXPECT_EQ(r.file, good.file);
    else EXPECT_FALSE(Messages().empty() && r.result != -1);
  }
  g_malloc_fail_at = -1;

  long news = 0;
  {
    MemoryOutput out;
    out.file.reserve(1 << 20);
    std::vector<std::unique_ptr<MemoryInput>> ins;
    for (const Bytes& b : inputs) ins.push_back(std::make_unique<MemoryInput>(b));
    for (auto& in : ins) in->confirms.reserve(64);
    mp4_m_settings settings = Preset(0);
    g_allocations = 0;
    mp4mux_instance* m = mp4MuxNew(SilentSweepLookup, &settings);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(mp4MuxInitFileBS(m, 0, &out.bs), 0);
    for (auto& in : ins) ASSERT_EQ(mp4MuxAddFileBS(m, 0, &in->bs), 0);
    ASSERT_EQ(mp4Mux(m), 0);
    ASSERT_EQ(mp4MuxDone(m, 0), 0);
    mp4MuxFree(m);
    news = g_allocations;
    ASSERT_EQ(out.file, good.file);
  }
  ASSERT_GT(news, 10);
  for (long k = 1; k <= news; ++k) {
    const MuxRun r = MuxMemory(inputs, SilentSweepLookup, Preset(0), nullptr, nullptr, k);
    SCOPED_TRACE("new " + std::to_string(k));
    if (r.result == 0) {
      EXPECT_EQ(r.file, good.file);
    }
  }
  platform_clear_wall_clock();
}

// The box bytes of every box on a path, in file order.
std::vector<Bytes> BoxesAt(const Bytes& file, const std::string& path) {
  const auto walk = zandu_test::walk_boxes(file);
  const auto paths = walk.paths();
  std::vector<Bytes> out;
  for (size_t i = 0; i < walk.boxes.size(); ++i)
    if (paths[i] == path) {
      const auto& b = walk.boxes[i];
      out.emplace_back(file.begin() + long(b.offset), file.begin() + long(b.offset + b.size));
    }
  return out;
}

uint64_t g_limit = 0;

// Media data with a 32-bit size: a box of exactly the limit is written, one byte more is refused
// with M433 (the same limit stands at 4 GiB); plain MP4 files move to the 64-bit size instead.
TEST(Mp4MuxInterface, MediaDataLimitOf32BitFiles) {
  // A file at the limit is compared with the reference: the creation times must not move on.
  platform_set_wall_clock(1700000000000);
  const Bytes amr = AmrBytes(400);
  const MuxRun reference = MuxMemory({amr}, CollectingLookup, Preset(1));
  ASSERT_EQ(reference.result, 0);
  const auto referenceWalk = zandu_test::walk_boxes(reference.file);
  const auto* mdat = referenceWalk.find("mdat");
  ASSERT_NE(mdat, nullptr);
  ASSERT_EQ(mdat->header, 8u);
  g_engine_hook = [](mp4mux::CMP4MuxerEngine* e) { e->SetMediaDataLimit(g_limit); };
  struct Row {
    const char* name;
    mp4_m_settings settings;
    uint64_t limit;
    bool refused;
  };
  const Row rows[] = {
      {"3GP at the limit", Preset(1), mdat->size, false},
      {"3GP one byte over", Preset(1), mdat->size - 1, true},
      {"3GP far over (refused at a chunk)", Preset(1), 2000, true},
      {"PSP far over", Preset(MP4MUX_PRESET_PSP), 2000, true},
      {"MPEG-4 systems far over", Preset(0, MP4MUX_COMPAT_MPEG4_SYSTEMS), 2000, true},
      {"plain MP4 is not limited", Preset(0), 2000, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_limit = row.limit;
    const MuxRun r = MuxMemory({amr}, CollectingLookup, row.settings);
    EXPECT_EQ(r.result, row.refused ? 1 : 0);
    EXPECT_EQ(HasMessage("M433:"), row.refused);
    if (row.refused) {
      EXPECT_EQ(r.done, 1);
    }
    if (!row.refused && row.limit == mdat->size) {
      EXPECT_EQ(r.file, reference.file);
    }
    if (!row.refused) {
      EXPECT_TRUE(zandu_test::walk_boxes(r.file).errors.empty());
    }
  }
  g_engine_hook = nullptr;
}

// More buffered bytes than the limit (50 MiB; here a few bytes) make the output pending: the
// inputs hand the engine empty samples that push chunks out until the buffers drain. The file
// holds the same samples as without the limit.
TEST(Mp4MuxInterface, OutputPendingPushesChunksOut) {
  const std::string data = std::string(MP4MUX_TEST_DATA);
  const std::vector<Bytes> inputs = {zandu_test::read_file(data + "/tiny.h264"), zandu_test::read_file(data + "/tiny.aac")};
  const MuxRun reference = MuxMemory(inputs);
  ASSERT_EQ(reference.result, 0);
  g_engine_hook = [](mp4mux::CMP4MuxerEngine* e) { e->SetBufferedLimit(g_limit); };
  for (uint64_t limit : {uint64_t(1), uint64_t(5000), uint64_t(60000)}) {
    SCOPED_TRACE(limit);
    g_limit = limit;
    std::vector<std::vector<uint32_t>> confirms;
    const MuxRun r = MuxMemory(inputs, CollectingLookup, Preset(0), nullptr, &confirms);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.done, 0);
    EXPECT_TRUE(zandu_test::walk_boxes(r.file).errors.empty());
    // The pending feed asked for blocks it did not take.
    if (limit == 1) {
      EXPECT_GT(r.requests, reference.requests);
    }
    for (const char* table : {"moov/trak/mdia/minf/stbl/stsz", "moov/trak/mdia/minf/stbl/stts",
                              "moov/trak/mdia/minf/stbl/stss", "moov/trak/mdia/minf/stbl/ctts"})
      EXPECT_EQ(BoxesAt(r.file, table), BoxesAt(reference.file, table)) << table;
    // Every input byte went in once.
    for (size_t k = 0; k < inputs.size(); ++k) {
      uint64_t sum = 0;
      for (uint32_t c : confirms[k]) sum += c;
      EXPECT_EQ(sum, inputs[k].size());
    }
  }
  g_engine_hook = nullptr;
}

}  // namespace
