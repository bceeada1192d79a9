// Index files through the filter: the four indexing modes at connection, "Index to save" and
// "Index to load" through IModuleConfig, and seeks over a loaded index equal to seeks over a
// built one.
#include <fstream>
#include <sys/stat.h>

#include "filter_graph.h"
#include "zandumpgdmx.h"

namespace mpgdmx_graph {
namespace {

class FilterIndexTest : public GraphTest {};

bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

HRESULT SetName(IBaseFilter* f, const GUID& id, const std::string& name) {
  Ref<IModuleConfig> c;
  f->QueryInterface(IID_IModuleConfig, c.out());
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(Wide(name).c_str());
  const HRESULT hr = c->SetValue(&id, &v);
  VariantClear(&v);
  return hr;
}

HRESULT IndexAvailable(IBaseFilter* f) {
  Ref<IIndexConfig> index;
  if (FAILED(f->QueryInterface(IID_IIndexConfig, index.out()))) return E_NOINTERFACE;
  return index->IsIndexAvailable();
}

// Bytes this process has read through read calls so far (the file source reads with pread).
long long BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

struct Connected {
  std::unique_ptr<Playback> play;
  long long bytes_read = 0;  // during the connection
};

Connected Connect(const std::string& path, LONG mode) {
  Connected c;
  const long long before = BytesReadSoFar();
  c.play = std::make_unique<Playback>(path, &CLSID_ZanduMpegDemultiplexer,
                                      [mode](IBaseFilter* f) { SetIndexingMode(f, mode); });
  c.bytes_read = BytesReadSoFar() - before;
  return c;
}

// The first video sample after a seek to `at`: its time and bytes.
std::pair<REFERENCE_TIME, std::vector<BYTE>> SeekFirst(Playback& play, LONGLONG at) {
  play.control->Stop();
  RecordingSink* sink = play.outputs[0].sink;
  const size_t from = sink->Records().size();
  play.seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  play.control->Pause();
  sink->WaitForSamples(from + 4, 5000);
  play.control->Stop();
  std::vector<Record> all = sink->Records();
  for (size_t i = from; i < all.size(); ++i)
    if (all[i].kind == Record::kSample) return {all[i].start, all[i].bytes};
  return {-1, {}};
}

TEST_F(FilterIndexTest, ModesNamesAndSeeksOverLoadedIndex) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string path = dir_.file("a.ts");
  ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25,noise=alls=12:allf=t", "-f", "lavfi",
                              "-i", "sine=frequency=440:sample_rate=48000", "-t", "20", "-c:v", "mpeg2video", "-g",
                              "12", "-b:v", "2000k", "-c:a", "mp2", "-f", "mpegts", path}));
  const std::string inx = path + ".inx";
  {
    SCOPED_TRACE("mode 0");
    Connected c = Connect(path, 0);
    ASSERT_EQ(c.play->connect, S_OK);
    EXPECT_NE(IndexAvailable(c.play->demux.p), S_OK);
  }
  {
    SCOPED_TRACE("mode 1 without an index file");
    Connected c = Connect(path, 1);
    ASSERT_EQ(c.play->connect, S_OK);
    EXPECT_NE(IndexAvailable(c.play->demux.p), S_OK);
    EXPECT_FALSE(Exists(inx));
  }
  long long built_bytes = 0;
  std::vector<std::pair<REFERENCE_TIME, std::vector<BYTE>>> built;
  const LONGLONG targets[] = {31000000, 87000000, 152000000};
  {
    SCOPED_TRACE("mode 2");
    Connected c = Connect(path, 2);
    ASSERT_EQ(c.play->connect, S_OK);
    built_bytes = c.bytes_read;
    EXPECT_EQ(IndexAvailable(c.play->demux.p), S_OK);
    EXPECT_FALSE(Exists(inx));
    for (LONGLONG at : targets) {
      built.push_back(SeekFirst(*c.play, at));
      EXPECT_FALSE(built.back().second.empty()) << "nothing delivered after a seek to " << at;
    }
    // "Index to save" writes the built index where it is told.
    const std::string named = dir_.file("named.inx");
    EXPECT_EQ(SetName(c.play->demux.p, PARAM_INDEX_TO_SAVE, named), S_OK);
    EXPECT_TRUE(Exists(named));
  }
  {
    SCOPED_TRACE("mode 3");
    Connected c = Connect(path, 3);
    ASSERT_EQ(c.play->connect, S_OK);
    EXPECT_EQ(IndexAvailable(c.play->demux.p), S_OK);
    EXPECT_TRUE(Exists(inx));
  }
  {
    SCOPED_TRACE("mode 1 with the stored index");
    Connected c = Connect(path, 1);
    ASSERT_EQ(c.play->connect, S_OK);
    EXPECT_EQ(IndexAvailable(c.play->demux.p), S_OK);
    // Loading reads the index file, not the whole input.
    EXPECT_LT(c.bytes_read, built_bytes / 2) << "load " << c.bytes_read << " bytes, build " << built_bytes << " bytes";
    for (size_t i = 0; i < std::size(targets); ++i) {
      const auto loaded = SeekFirst(*c.play, targets[i]);
      EXPECT_EQ(loaded.first, built[i].first) << "seek " << i;
      EXPECT_TRUE(loaded.second == built[i].second) << "seek " << i;
    }
  }
  {
    SCOPED_TRACE("Index to load");
    Connected c = Connect(path, 0);
    ASSERT_EQ(c.play->connect, S_OK);
    EXPECT_NE(IndexAvailable(c.play->demux.p), S_OK);
    EXPECT_TRUE(FAILED(SetName(c.play->demux.p, PARAM_INDEX_TO_LOAD, dir_.file("missing.inx"))));
    EXPECT_EQ(SetName(c.play->demux.p, PARAM_INDEX_TO_LOAD, dir_.file("named.inx")), S_OK);
    EXPECT_EQ(IndexAvailable(c.play->demux.p), S_OK);
    // An empty name is the media file's own index file.
    EXPECT_EQ(SetName(c.play->demux.p, PARAM_INDEX_TO_LOAD, ""), S_OK);
  }
}

}  // namespace
}  // namespace mpgdmx_graph
