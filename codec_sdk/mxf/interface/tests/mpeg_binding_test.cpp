// The MPEG multiplexer's binding (zandumpgmux loads zandumxfmux by name from its own folder):
// types 32 to 37 give this library's preset names, its checker's messages, and forwarded jobs
// write what direct calls write; Done leaves no file open.
#include <dirent.h>
#include <dlfcn.h>

#include <filesystem>

#include "mpgmux.h"
#include "mux_test_util.h"
#include "our_encoders.h"

namespace {

namespace fs = std::filesystem;

// Loads the multiplexer from a scratch folder holding it and the MXF library, resolves its entry
// points into a table of pointers and sets what comes through them against direct calls. One test
// runs in order: defaults by type, the settings check, then a whole job and its twin from
// mux_test::run_job. The descriptor count is taken before the job is created and again after it is
// freed. It includes the two dot entries and the directory's own descriptor, a constant surplus,
// so only a difference between two counts has meaning.
size_t open_descriptors() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// decltype takes each pointer's type from the declaration in mpgmux.h without linking to the
// function, so the calls below are checked against that header.
struct MpegMux {
  void* handle = nullptr;
  decltype(&mpegOutMuxDefaults) defaults = nullptr;
  decltype(&mpegOutMuxChkSettings) check = nullptr;
  decltype(&mpegOutMuxNew) create = nullptr;
  decltype(&mpegOutMuxInitFile) init_file = nullptr;
  decltype(&mpegOutMuxAddFile) add_file = nullptr;
  decltype(&mpegOutMux) run = nullptr;
  decltype(&mpegOutMuxDone) done = nullptr;
  decltype(&mpegOutMuxFree) free = nullptr;
  explicit MpegMux(const std::string& path) {
    // RTLD_NOW makes an unresolved symbol fail here and not at a first call; RTLD_LOCAL keeps the
    // library's names from serving libraries loaded later.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    defaults = reinterpret_cast<decltype(defaults)>(dlsym(handle, "mpegOutMuxDefaults"));
    check = reinterpret_cast<decltype(check)>(dlsym(handle, "mpegOutMuxChkSettings"));
    create = reinterpret_cast<decltype(create)>(dlsym(handle, "mpegOutMuxNew"));
    init_file = reinterpret_cast<decltype(init_file)>(dlsym(handle, "mpegOutMuxInitFile"));
    add_file = reinterpret_cast<decltype(add_file)>(dlsym(handle, "mpegOutMuxAddFile"));
    run = reinterpret_cast<decltype(run)>(dlsym(handle, "mpegOutMux"));
    done = reinterpret_cast<decltype(done)>(dlsym(handle, "mpegOutMuxDone"));
    free = reinterpret_cast<decltype(free)>(dlsym(handle, "mpegOutMuxFree"));
  }
  ~MpegMux() {
    if (handle) dlclose(handle);
  }
};

TEST(MxfMpegBinding, TypesAreServedByThisLibrary) {
  const std::string bin = zandu_test::bin_dir();
  if (!fs::exists(bin + "/zandumpgmux.so")) GTEST_SKIP() << "zandumpgmux.so is not built";
  // Declared before mux and so destroyed after it: the library is closed before its folder's
  // object goes.
  zandu_test::TempDir dir;
  fs::copy_file(bin + "/zandumpgmux.so", dir.file("zandumpgmux.so"));
  fs::copy_file(bin + "/zandumxfmux.so", dir.file("zandumxfmux.so"));
  MpegMux mux(dir.file("zandumpgmux.so"));
  ASSERT_NE(mux.handle, nullptr) << dlerror();
  ASSERT_TRUE(mux.defaults && mux.check && mux.create && mux.init_file && mux.add_file && mux.run && mux.done &&
              mux.free);

  for (int32_t type = 32; type <= 37; ++type) {
    mpeg_m_settings s;
    // The fill shows up a word the call leaves alone: it would read 0x5C5C5C5C, not the 0 or 10
    // expected below.
    std::memset(&s, 0x5C, sizeof s);
    mxf_m_settings direct;
    EXPECT_STREQ(mux.defaults(&s, type), mxfMuxDefaults(&direct, type)) << type;
    EXPECT_EQ(s.programStreamType, 32);
    uint32_t words[2];
    std::memcpy(words, &s, sizeof words);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 10u);
  }
  mpeg_m_settings s;
  mux.defaults(&s, 32);
  mpeg_m_settings imx = s;
  imx.programStreamType = 28;
  // Emptied so that the message compared next can come from this check alone.
  mux_test::messages().clear();
  EXPECT_EQ(mux.check(mux_test::lookup, &imx, 0, nullptr), 1);
  EXPECT_EQ(mux_test::last_message(), "M433:Mux type XDCAM IMX, XDCAM DV or P2 AVCI not yet supported");
  EXPECT_EQ(mux.check(mux_test::lookup, &s, 0, nullptr), 0);

  // A forwarded job writes what the direct calls write (identifiers and times aside): the same
  // items of the same sizes, and the same essence.
  const auto video = mxf_test::encode_video(mxf_test::video_settings(35), 12);
  ASSERT_EQ(video.error, "");
  const auto audio = mxf_test::encode_pcm(1, 12, 0, 3, mxf_test::pcm_ramp(1, 2, 12 * 1920));
  ASSERT_TRUE(zandu_test::write_file(dir.file("v.m2v"), video.bytes));
  ASSERT_TRUE(zandu_test::write_file(dir.file("a.aes"), audio.bytes));
  const size_t before = open_descriptors();
  // s still holds the defaults of type 32, the type the direct job below asks for as well.
  mpeg_mux* m = mux.create(mux_test::lookup, &s);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(mux.init_file(m, nullptr, dir.file("forwarded.mxf").c_str()), 0);
  EXPECT_EQ(mux.add_file(m, nullptr, dir.file("v.m2v").c_str(), 0), 0);
  EXPECT_EQ(mux.add_file(m, nullptr, dir.file("a.aes").c_str(), 0), 0);
  EXPECT_EQ(mux.run(m), 0) << mux_test::last_message();
  EXPECT_EQ(mux.done(m, 0), 0);
  mux.free(m);
  EXPECT_EQ(open_descriptors(), before);
  mxf_m_settings d;
  mxfMuxDefaults(&d, 32);
  ASSERT_EQ(mux_test::run_job(d, {dir.file("v.m2v"), dir.file("a.aes")}, {dir.file("direct.mxf")}), 0);
  const auto a = zandu_test::read_file(dir.file("forwarded.mxf")), b = zandu_test::read_file(dir.file("direct.mxf"));
  ASSERT_EQ(a.size(), b.size());
  const auto la = mux_test::read_layout(a, 512), lb = mux_test::read_layout(b, 512);
  // Asserted, as the loop uses la's count to index both lists.
  ASSERT_EQ(la.walk.items.size(), lb.walk.items.size());
  for (size_t i = 0; i < la.walk.items.size(); ++i) {
    EXPECT_EQ(la.walk.items[i].key, lb.walk.items[i].key) << i;
    EXPECT_EQ(la.walk.items[i].length, lb.walk.items[i].length) << i;
  }
  if (zandu_test::peer_available("ffmpeg")) {
    // An optional without a value is unequal to the bytes, so a copy that gives none fails here
    // too.
    EXPECT_EQ(zandu_test::copy_stream_data(dir.file("forwarded.mxf"), "0:v:0"), video.bytes);
  }
}

}  // namespace
