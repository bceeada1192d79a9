// The MXF binding: a copy of the deliverable beside a stand-in MXF library in a test folder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mux_test_support.h"
#include "zandu_test/peers.h"

using namespace mux_test;

namespace {

namespace fs = std::filesystem;

// Opens a copy of the multiplexer library at run time and reaches its entry points through
// pointers, so each test decides which MXF library lies beside it. The pointer types follow the
// header through decltype, which evaluates nothing and so needs no link to the functions. The
// pointers are good only while the object lives.
struct mux_library {
  void* handle = nullptr;
  decltype(&mpegOutMuxDefaults) defaults = nullptr;
  decltype(&mpegOutMuxChkSettings) check = nullptr;
  decltype(&mpegOutMuxNew) create = nullptr;
  decltype(&mpegOutMuxInitFile) init_file = nullptr;
  decltype(&mpegOutMuxInitFileBS) init_file_bs = nullptr;
  decltype(&mpegOutMuxInitStream) init_stream = nullptr;
  decltype(&mpegOutMuxAddFile) add_file = nullptr;
  decltype(&mpegOutMuxAddFileBS) add_file_bs = nullptr;
  decltype(&mpegOutMuxAddStream) add_stream = nullptr;
  decltype(&mpegOutMux) run = nullptr;
  decltype(&mpegOutMuxDone) done = nullptr;
  decltype(&mpegOutMuxFree) free = nullptr;

  explicit mux_library(const std::string& path) {
    // When loading fails every pointer stays null, so the tests assert handle before their first
    // call.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    auto sym = [&](const char* name) { return dlsym(handle, name); };
    defaults = reinterpret_cast<decltype(defaults)>(sym("mpegOutMuxDefaults"));
    check = reinterpret_cast<decltype(check)>(sym("mpegOutMuxChkSettings"));
    create = reinterpret_cast<decltype(create)>(sym("mpegOutMuxNew"));
    init_file = reinterpret_cast<decltype(init_file)>(sym("mpegOutMuxInitFile"));
    init_file_bs = reinterpret_cast<decltype(init_file_bs)>(sym("mpegOutMuxInitFileBS"));
    init_stream = reinterpret_cast<decltype(init_stream)>(sym("mpegOutMuxInitStream"));
    add_file = reinterpret_cast<decltype(add_file)>(sym("mpegOutMuxAddFile"));
    add_file_bs = reinterpret_cast<decltype(add_file_bs)>(sym("mpegOutMuxAddFileBS"));
    add_stream = reinterpret_cast<decltype(add_stream)>(sym("mpegOutMuxAddStream"));
    run = reinterpret_cast<decltype(run)>(sym("mpegOutMux"));
    done = reinterpret_cast<decltype(done)>(sym("mpegOutMuxDone"));
    free = reinterpret_cast<decltype(free)>(sym("mpegOutMuxFree"));
  }
  ~mux_library() {
    if (handle) dlclose(handle);
  }
};

// A folder with a copy of zandumpgmux.so and, when given, a stub as zandumxfmux.so.
struct mxf_folder {
  // The tests declare the folder before the mux_library, so the library is closed before the
  // folder object goes.
  zandu_test::TempDir dir;
  std::string mux_path, stub_path;
  explicit mxf_folder(const char* stub) {
    const std::string bin = zandu_test::bin_dir();
    mux_path = dir.file("zandumpgmux.so");
    fs::copy_file(bin + "/zandumpgmux.so", mux_path);
    stub_path = dir.file("zandumxfmux.so");
    // With a null stub nothing is copied, yet stub_path is still set, so a test can ask whether
    // anything is loaded from there.
    if (stub) fs::copy_file(bin + "/" + stub, stub_path);
  }
};

// Uses the same %p conversion as the stub's log, so an address gives the same text on both sides.
std::string pointer_text(const void* p) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", p);
  return text;
}

// Defaults loads the MXF library only for the call: the name it hands back must not point into
// the library it has just unloaded.
TEST(MuxMxfBinding, PresetNameOutlivesTheUnloadedLibrary) {
  mxf_folder folder("zandumxfstub_full.so");
  mux_library mux(folder.mux_path);
  ASSERT_NE(mux.handle, nullptr);
  mpeg_m_settings s;
  const char* name = mux.defaults(&s, 0x10100);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "MXF stub HD camera");
}

// The log shows what arrived: the stub's own instance and a zero where the caller passed a null
// second argument. The distinct results 101 to 108 would expose two swapped entry points.
TEST(MuxMxfBinding, EveryCallIsForwardedWithInstanceAndZero) {
  mxf_folder folder("zandumxfstub_full.so");
  // Holding the stub open keeps its log across the library's own load and unload.
  void* stub = dlopen(folder.stub_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(stub, nullptr);
  // Opening the same file twice yields one loaded object, so these two work on the very log that
  // the multiplexer's calls write to.
  auto log = reinterpret_cast<const char* (*)()>(dlsym(stub, "mxfStubLog"));
  auto reset = reinterpret_cast<void (*)()>(dlsym(stub, "mxfStubReset"));
  {
    mux_library mux(folder.mux_path);
    ASSERT_NE(mux.handle, nullptr);
    mpeg_m_settings s;
    // 0x10100 reaches the stub as 32 and 0x10103 as 35, while 37 passes unchanged. The stub puts
    // 32 in word 11 of the record for every value, and that word reads back as programStreamType.
    EXPECT_STREQ(mux.defaults(&s, 0x10100), "MXF stub HD camera");
    EXPECT_EQ(s.programStreamType, 32);
    EXPECT_STREQ(mux.defaults(&s, 0x10103), "MXF stub default");
    EXPECT_STREQ(mux.defaults(&s, 37), "MXF stub default");
    EXPECT_STREQ(log(), "Defaults(32);Defaults(35);Defaults(37);");
    EXPECT_STREQ(mux.defaults(&s, 2), "MPEG-2 Program, MPEG Muxer");

    reset();
    mpeg_m_settings x = s;
    // Type 28 goes to the MXF library too. The flags given as 2 arrive there as 1, and the last
    // argument as 0.
    x.programStreamType = 28;
    EXPECT_EQ(mux.check(nullptr, &x, 2, nullptr), 0x777);
    EXPECT_STREQ(log(), "ChkSettings(28,1,0);");

    // The type 2 call above overwrote s, so the MXF record is fetched again; the reset then drops
    // its Defaults entry from the log.
    mux.defaults(&s, 0x10100);
    reset();
    // Creation logs a check and then New; the stub's 0x777 from the check does not stop it.
    mpeg_mux* m = mux.create(lookup, &s);
    ASSERT_NE(m, nullptr);
    // The stub only prints this address and never reads through it, so plain bytes can pose as a
    // stream.
    int dummy_stream_bytes[32] = {};
    auto* bs = reinterpret_cast<bufstream*>(dummy_stream_bytes);
    const char* name = "out.mxf";
    EXPECT_EQ(mux.init_file(m, nullptr, name), 101);
    EXPECT_EQ(mux.init_file_bs(m, nullptr, bs), 102);
    EXPECT_EQ(mux.init_stream(m, nullptr, bs), 103);
    EXPECT_EQ(mux.add_file(m, nullptr, name, 0), 104);
    EXPECT_EQ(mux.add_file_bs(m, nullptr, bs, nullptr, 0), 105);
    EXPECT_EQ(mux.add_stream(m, nullptr, bs), 106);
    EXPECT_EQ(mux.run(m), 107);
    EXPECT_EQ(mux.done(m, 1), 108);
    mux.free(m);
    // Comparing addresses rather than text proves that the caller's own pointers were handed on.
    const std::string n = pointer_text(name), b = pointer_text(bs);
    const std::string expected = "ChkSettings(32,1,0);New(32);mxfMuxAddOutputFile(inst,0," + n +
                                 ");mxfMuxAddOutputFileBS(inst,0," + b + ");mxfMuxAddOutputStream(inst,0," + b +
                                 ");mxfMuxAddInputFile(inst,0," + n + ");mxfMuxAddInputFileBS(inst,0," + b +
                                 ");mxfMuxAddInputStream(inst,0," + b + ");mxfMux(inst);mxfMuxDone(inst,1);mxfMuxFree(inst);";
    EXPECT_EQ(log(), expected);

    // Missing names and streams are refused before forwarding.
    reset();
    m = mux.create(lookup, &s);
    ASSERT_NE(m, nullptr);
    svc().clear();
    // An empty name counts as missing, just as a null stream does.
    EXPECT_EQ(mux.init_file(m, nullptr, ""), 16);
    EXPECT_EQ(mux.init_file_bs(m, nullptr, nullptr), 16);
    EXPECT_EQ(mux.init_stream(m, nullptr, nullptr), 16);
    EXPECT_EQ(mux.add_stream(m, nullptr, nullptr), 16);
    ASSERT_EQ(svc().errors.size(), 4u);
    EXPECT_EQ(svc().errors[1], "M004:An output filename must be specified");
    EXPECT_EQ(svc().errors[2], "M015:An output stream must be specified");
    mux.free(m);
    // No Add entry stands between New and Free, so none of the four refused calls reached the
    // stub.
    EXPECT_STREQ(log(), "ChkSettings(32,1,0);New(32);mxfMuxFree(inst);");
  }
  dlclose(stub);
}

// Without a whole MXF library the MXF types are refused and every other type works.
void expect_mxf_unavailable(const char* stub) {
  mxf_folder folder(stub);
  mux_library mux(folder.mux_path);
  ASSERT_NE(mux.handle, nullptr);
  mpeg_m_settings s;
  EXPECT_EQ(mux.defaults(&s, 0x10100), nullptr);
  // The record is still written when no name comes back: its type is then 7.
  EXPECT_EQ(s.programStreamType, 7);
  for (int32_t type : {32, 33, 34, 35, 36, 37}) {
    EXPECT_EQ(mux.defaults(&s, type), nullptr) << type;
  }
  EXPECT_EQ(mux.defaults(&s, 0x10000), std::string("MPEG-2 Transport, MPEG Muxer"));
  // s holds the transport preset here, so only the changed type can bring the MXF refusal.
  s.programStreamType = 28;
  svc().clear();
  EXPECT_EQ(mux.check(lookup, &s, 0, nullptr), 0x80000);
  ASSERT_EQ(svc().errors.size(), 1u);
  EXPECT_EQ(svc().errors[0], "M108:MXF muxing is not available");
  s.programStreamType = 32;
  EXPECT_EQ(mux.create(lookup, &s), nullptr);
  mpeg_m_settings ps = preset(2);
  mpeg_mux* m = mux.create(lookup, &ps);
  ASSERT_NE(m, nullptr);
  mux.free(m);
  // A library lacking one name is unloaded again.
  EXPECT_EQ(dlopen(folder.stub_path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(MuxMxfBinding, StubMissingOneNameIsUnloaded) { expect_mxf_unavailable("zandumxfstub_partial.so"); }
TEST(MuxMxfBinding, NoMxfLibrary) { expect_mxf_unavailable(nullptr); }

}  // namespace
