// The probing graphs' tests: a registry folder of their own with the graph's stock classes, the
// stand-in filters (build/doubles/zdfilters_standin.so, rows registered per test) and, where a
// test asks, the toolkit's own filter modules; media files made once by ffmpeg.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FGComPtr.h"
#include "FGFilterIds.h"
#include "FGMediaHelper.h"
#include "com/api.h"
#include "dshow/base.h"
#include "filters_standin/control.h"
#include "graph/graph.h"
#include "outside/recording.h"
#include "registry_fixture.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

namespace probe_test {

inline std::u16string Wide(const std::string& s) { return platform_utf8_to_utf16(s); }
inline std::string Narrow(const char16_t* s) { return s ? platform_utf16_to_utf8(s) : std::string(); }

// A BSTR the scope owns.
struct Bstr {
  BSTR b;
  explicit Bstr(const std::string& s) {
    const std::u16string w = Wide(s);
    b = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
  }
  ~Bstr() { SysFreeString(b); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  // A copy for a callee that takes its argument over.
  BSTR give() const { return SysAllocStringLen(b, SysStringLen(b)); }
};

// The names of the graph's filters in enumeration order.
inline std::vector<std::string> FilterNames(IFilterGraph* graph) {
  std::vector<std::string> names;
  FGComPtr<IEnumFilters> e;
  if (FAILED(graph->EnumFilters(e.out())) || !e) return names;
  IBaseFilter* f = nullptr;
  while (e->Next(1, &f, nullptr) == S_OK && f) {
    FILTER_INFO info{};
    f->QueryFilterInfo(&info);
    if (info.pGraph) info.pGraph->Release();
    names.push_back(Narrow(info.achName));
    f->Release();
  }
  return names;
}

inline bool Has(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

// Whether the graph holds a filter of the class.
inline bool HasClass(IFilterGraph* graph, REFCLSID clsid) {
  FGComPtr<IEnumFilters> e;
  if (FAILED(graph->EnumFilters(e.out())) || !e) return false;
  bool found = false;
  IBaseFilter* f = nullptr;
  while (!found && e->Next(1, &f, nullptr) == S_OK && f) {
    CLSID id{};
    found = SUCCEEDED(f->GetClassID(&id)) && id == clsid;
    f->Release();
  }
  return found;
}

// The longest stream of the file by ffprobe, in seconds.
inline double ProbedDuration(const std::string& file) {
  double longest = 0;
  for (const auto& s : zandu_test::probe_streams(file))
    if (s.count("duration") && s.at("duration") != "N/A") longest = std::max(longest, std::stod(s.at("duration")));
  return longest;
}
// One frame at 25 frames a second: what "within a frame" allows.
constexpr double kFrame = 0.0401;

// The name of the filter that owns a pin.
inline std::string OwnerName(IPin* pin) {
  PIN_INFO info{};
  if (!pin || FAILED(pin->QueryPinInfo(&info)) || !info.pFilter) return {};
  FILTER_INFO fi{};
  info.pFilter->QueryFilterInfo(&fi);
  if (fi.pGraph) fi.pGraph->Release();
  info.pFilter->Release();
  return Narrow(fi.achName);
}

// Media made by ffmpeg once per build (empty when ffmpeg is absent or fails). Tests write
// files of their own elsewhere (the folder is shared by processes running at once).
struct Media {
  std::string mpg;        // MPEG-2 720x576 16:9 with MP2, program stream
  std::string mpgAc3;     // MPEG-2 720x576 with AC-3, program stream
  std::string mpeg1;      // MPEG-1 352x288 with MP2, MPEG-1 system stream
  std::string tsAvc;      // H.264 1280x720 with MP2, transport stream
  std::string tsMpeg2;    // MPEG-2 720x576 16:9 with AC-3, transport stream
  std::string m2tsAvc;    // H.264 1280x720 with MP2, transport stream of 192-byte packets
  std::string m2tsMpeg2;  // MPEG-2 720x576 16:9 with AC-3, transport stream of 192-byte packets
  std::string mp4Hd;      // H.264 1280x720 with AAC
  std::string mp4Sd;      // H.264 640x360 with AAC
  std::string mp3;        // MP3, 44.1 kHz
  std::string avi;        // MPEG-4 part 2 in AVI
  std::string png;        // a 64x48 picture
  std::string wav;        // 0.5 s of 8 kHz PCM
  std::string au;         // the same as AU
};

// Where the files are kept: the build's media folder (ZDRT_PROBE_MEDIA_DIR), shared by every
// test process so each file is made once per build, else a folder of this process.
inline std::string MediaFolder() {
#ifdef ZDRT_PROBE_MEDIA_DIR
  static const std::string folder = [] {
    ::mkdir(ZDRT_PROBE_MEDIA_DIR, 0755);
    return std::string(ZDRT_PROBE_MEDIA_DIR);
  }();
#else
  static zandu_test::TempDir dir;
  static const std::string folder = dir.path();
#endif
  return folder;
}

// The file `name` made by ffmpeg with `args` (output last); its name carries a hash of the
// arguments, so a changed recipe makes a new file. Made under a name of this process and renamed,
// so processes running at once never read a half-written file. Empty when ffmpeg fails.
inline std::string MadeFile(const std::string& name, std::vector<std::string> args) {
  std::string recipe;
  for (const std::string& a : args) recipe += a + '\x1f';
  const std::string file = MediaFolder() + "/" + std::to_string(std::hash<std::string>{}(recipe) % 1000000007u) +
                           "_" + name;
  struct stat st{};
  if (::stat(file.c_str(), &st) == 0 && st.st_size > 0) return file;
  const std::string part = MediaFolder() + "/part" + std::to_string(::getpid()) + "_" + name;
  args.insert(args.begin(), "-y");
  args.push_back(part);
  if (!zandu_test::ffmpeg(args).ok() || ::rename(part.c_str(), file.c_str()) != 0) {
    ::unlink(part.c_str());
    return {};
  }
  return file;
}

inline const Media& MediaFiles() {
  static Media media = [] {
    Media m;
    if (!zandu_test::peer_available("ffmpeg")) return m;
    auto make = [&](const std::string& name, const std::string& size, std::vector<std::string> codec) {
      std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=duration=2:rate=25:size=" + size,
                                       "-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=48000"};
      args.insert(args.end(), codec.begin(), codec.end());
      return MadeFile(name, args);
    };
    m.mpg = make("clip.mpg", "720x576", {"-c:v", "mpeg2video", "-b:v", "2M", "-aspect", "16:9", "-c:a", "mp2", "-f", "vob"});
    m.mpeg1 = make("mpeg1.mpg", "352x288", {"-c:v", "mpeg1video", "-b:v", "1M", "-c:a", "mp2", "-f", "mpeg"});
    m.mpgAc3 = make("ac3.mpg", "720x576", {"-c:v", "mpeg2video", "-b:v", "2M", "-c:a", "ac3", "-f", "vob"});
    m.tsAvc = make("clip.ts", "1280x720",
                   {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "mp2", "-f", "mpegts"});
    m.tsMpeg2 = make("mpeg2.ts", "720x576",
                     {"-c:v", "mpeg2video", "-b:v", "2M", "-aspect", "16:9", "-c:a", "ac3", "-f", "mpegts"});
    m.m2tsAvc = make("clip.m2ts", "1280x720", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
                                               "mp2", "-f", "mpegts", "-mpegts_m2ts_mode", "1"});
    m.m2tsMpeg2 = make("mpeg2.m2ts", "720x576", {"-c:v", "mpeg2video", "-b:v", "2M", "-aspect", "16:9", "-c:a", "ac3",
                                                 "-f", "mpegts", "-mpegts_m2ts_mode", "1"});
    m.mp4Hd = make("hd.mp4", "1280x720", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    m.mp4Sd = make("sd.mp4", "640x360", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    m.mp3 = MadeFile("clip.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=44100", "-c:a",
                                  "libmp3lame", "-b:a", "128k"});
    m.avi = MadeFile("clip.avi", {"-f", "lavfi", "-i", "testsrc2=duration=0.4:rate=25:size=320x240", "-c:v", "mpeg4",
                                  "-f", "avi"});
    m.wav = MadeFile("tone.wav", {"-f", "lavfi", "-i", "sine=sample_rate=8000:duration=0.5"});
    m.au = MadeFile("tone.au", {"-f", "lavfi", "-i", "sine=sample_rate=8000:duration=0.5"});
    m.png = MadeFile("p.png", {"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1"});
    return m;
  }();
  return media;
}

#define PROBE_NEED(file)                                                               \
  do {                                                                                 \
    if ((file).empty()) GTEST_SKIP() << "ffmpeg is not available to make " #file;     \
  } while (0)

class ProbeTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    GraphRegisterBuiltinClasses();
    ASSERT_EQ(outside_register_module(std::string(ZDRT_DOUBLES_DIR) + "/zdfilters_standin.so"), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_StandinFilterControl, nullptr, CLSCTX_INPROC_SERVER, IID_IStandinFilterControl,
                               control_.void_out()),
              S_OK);
    control_->Reset();
    outside_reset();
  }
  void TearDown() override {
    if (control_) {
      EXPECT_EQ(control_->Live(), 0) << "stand-in filters outlived their graph";
      control_->Reset();
    }
    control_.reset();
    outside_reset();
    RegistryTest::TearDown();
  }

  // Registers the stand-in rows of these classes.
  void Standins(std::initializer_list<const CLSID*> classes) {
    for (const CLSID* c : classes) ASSERT_EQ(control_->Register(*c), S_OK);
  }
  // Registers one of the toolkit's filter modules from build/bin.
  static bool RegisterModule(const std::string& name) {
    static std::map<std::string, void*> loaded;
    void*& lib = loaded[name];
    if (!lib) lib = dlopen((zandu_test::bin_dir() + "/" + name + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    using Fn = HRESULT (*)();
    auto reg = reinterpret_cast<Fn>(dlsym(lib, "DllRegisterServer"));
    return reg && reg() == S_OK;
  }
  // The stand-in row of a class, changed by `edit`, put back.
  template <class Edit>
  void EditRow(const CLSID& clsid, Edit edit) {
    StandinFilterRow row;
    ASSERT_EQ(control_->GetRow(clsid, &row), S_OK);
    edit(row);
    ASSERT_EQ(control_->SetRow(row), S_OK);
  }
  // The logged calls of one stand-in, as "slot: arguments" (the log is taken).
  static std::vector<std::string> Calls(const std::string& object) {
    std::vector<std::string> out;
    for (const OutsideCall& c : outside_take_calls())
      if (c.object == object) out.push_back(std::to_string(c.slot) + ": " + c.args);
    return out;
  }

  // A graph and a capture graph builder bound to it.
  void NewGraph() {
    ASSERT_EQ(CreateFilterGraph(graph_.out()), S_OK);
    ASSERT_EQ(CreateCaptureGraphBuilder(builder_.out()), S_OK);
    ASSERT_EQ(builder_->SetFiltergraph(graph_.get()), S_OK);
  }
  void DropGraph() {
    if (graph_) RemoveAllFilters(graph_.get());
    builder_.reset();
    graph_.reset();
  }

  FGComPtr<IStandinFilterControl> control_;
  FGComPtr<IGraphBuilder> graph_;
  FGComPtr<ICaptureGraphBuilder2> builder_;
};

}  // namespace probe_test
