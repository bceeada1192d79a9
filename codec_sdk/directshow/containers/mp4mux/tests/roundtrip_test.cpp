// ffmpeg's MP4 through File Source → our demultiplexer filter → our multiplexer filter → File
// Writer keeps its packets; and the write failures: a file that cannot be opened, a full disk or
// a file size limit at the start, and a file size limit reached in the middle of a run.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "MP4Splitter.h"
#include "mux_fixture.h"
#include "zandu_test/child_process.h"

namespace mp4muxf_test {
namespace {

class Mp4MuxFilterRoundTrip : public RegistryTest {};

// Size, data hash and presentation time of each packet of a stream, the time counted from the
// first packet's (the AAC encoder's priming edit does not travel with media samples).
std::vector<std::string> Packets(const std::string& file, const std::string& selector) {
  std::vector<std::string> out;
  double first = 0;
  for (const auto& p : zandu_test::probe_packets(file, selector, {"-show_data_hash", "md5"})) {
    const double t = std::stod(Field(p, "pts_time"));
    if (out.empty()) first = t;
    char when[32];
    std::snprintf(when, sizeof when, "%.4f", t - first);
    out.push_back(Field(p, "size") + " " + Field(p, "data_hash") + " " + when);
  }
  return out;
}

TEST_F(Mp4MuxFilterRoundTrip, DemultiplexedFileKeepsItsPackets) {
  MP4MUXF_NEED_PEERS();
  zandu_test::TempDir dir;
  const std::string source = dir.file("source.mp4");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=48000", "-t", "3", "-c:v", "libx264", "-bf", "0",
                                  "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", source})
                  .ok());
  MuxGraph g;
  ref<IBaseFilter> reader;
  ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reader.out()), S_OK);
  ref<IFileSourceFilter> fs;
  reader->QueryInterface(IID_IFileSourceFilter, fs.out());
  ASSERT_EQ(fs->Load(platform_utf8_to_utf16(source).c_str(), nullptr), S_OK);
  ASSERT_EQ(g.g->AddFilter(reader.p, u"Source"), S_OK);
  HRESULT hr = S_OK;
  auto* demux = static_cast<MP4Demux::CMP4SplitterFilter*>(MP4Demux::CMP4SplitterFilter::CreateInstance(nullptr, &hr));
  ASSERT_EQ(hr, S_OK);
  demux->NonDelegatingAddRef();
  ASSERT_EQ(g.g->AddFilter(demux, u"Demux"), S_OK);
  IEnumPins* e = nullptr;
  reader->EnumPins(&e);
  IPin* out = nullptr;
  e->Next(1, &out, nullptr);
  e->Release();
  ASSERT_EQ(g.g->ConnectDirect(out, demux->GetPin(0), nullptr), S_OK);
  out->Release();
  ASSERT_EQ(demux->GetPinCount(), 3);
  for (int k = 1; k < demux->GetPinCount(); ++k) ASSERT_EQ(g.g->ConnectDirect(demux->GetPin(k), g.FreeInput(), nullptr), S_OK);
  const std::string result = dir.file("result.mp4");
  ASSERT_EQ(g.ToFileWriter(result), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  g.WaitEvents(60000);
  ASSERT_FALSE(g.codes.empty());
  EXPECT_EQ(g.codes.back().first, EC_COMPLETE);
  EXPECT_EQ(g.control->Stop(), S_OK);
  EXPECT_EQ(Packets(result, "v:0"), Packets(source, "v:0"));
  EXPECT_EQ(Packets(result, "a:0"), Packets(source, "a:0"));
  g.g->RemoveFilter(demux);
  demux->NonDelegatingRelease();
}

TEST_F(Mp4MuxFilterRoundTrip, FileThatCannotBeOpenedFailsPause) {
  MP4MUXF_NEED_PEERS();
  zandu_test::TempDir dir;
  ASSERT_TRUE(zandu_test::write_file(dir.file("plain"), Bytes{1, 2, 3}));
  MuxGraph g;
  ASSERT_EQ(g.AddInput(AacInput(TestStreams()).type), S_OK);
  ASSERT_EQ(g.ToFileWriter(dir.file("plain") + "/under.mp4"), S_OK);
  EXPECT_TRUE(FAILED(g.control->Pause()));
}

// A disk full before the first byte, and a file size limit the header does not fit: the start
// fails with the write's own error, not E_FAIL, and the file is left closed.
TEST_F(Mp4MuxFilterRoundTrip, StartOnAFullDiskGivesTheWriteError) {
  MP4MUXF_NEED_PEERS();
  if (::access("/dev/full", W_OK) == 0) {
    MuxGraph g;
    ASSERT_EQ(g.AddInput(AacInput(TestStreams()).type), S_OK);
    ASSERT_EQ(g.ToFileWriter("/dev/full"), S_OK);
    EXPECT_EQ(g.control->Run(), STG_E_MEDIUMFULL);
    EXPECT_EQ(g.control->Stop(), S_OK);
  }
  zandu_test::TempDir dir;
  const std::string path = dir.file("limited.mp4");
  const Input aac = AacInput(TestStreams());
  const int code = zandu_test::in_child([&]() -> int {
    signal(SIGXFSZ, SIG_IGN);
    rlimit r{8, 8};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) return 10;
    MuxGraph g;
    if (g.AddInput(aac.type) != S_OK || g.ToFileWriter(path) != S_OK) return 11;
    if (g.control->Run() != HRESULT(0x800700DFu)) return 12;
    return g.control->Stop() == S_OK ? 0 : 13;
  });
  EXPECT_EQ(code, 0);
  // What fitted under the limit stays: the file-type box's size and type.
  const Bytes part = zandu_test::read_file(path);
  ASSERT_EQ(part.size(), 8u);
  EXPECT_EQ(std::string(part.begin() + 4, part.end()), "ftyp");
}

// The child process: a run under a file size limit. Exit code 0 when the run failed as it
// should (an abort with the error, Receive answering it, nothing hanging).
int LimitedRun(const std::vector<Input>& inputs, const std::string& path, rlim_t limit) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit r{limit, limit};
  if (setrlimit(RLIMIT_FSIZE, &r) != 0) return 10;
  MuxGraph g;
  for (const Input& in : inputs)
    if (g.AddInput(in.type) != S_OK) return 11;
  if (g.ToFileWriter(path) != S_OK) return 12;
  if (g.control->Run() != S_OK) return 13;
  g.PushAll(inputs);
  g.WaitEvents(30000);
  if (g.codes.empty() || g.codes.back().first != EC_ERRORABORT) return 14;
  // The file size limit's own cause ("file too large"), not a plain failure.
  if (HRESULT(g.codes.back().second) != HRESULT(0x800700DFu)) return 15;
  for (PushSource* s : g.sources) s->WaitIdle();
  bool refused = false;
  for (PushSource* s : g.sources)
    for (HRESULT hr : s->Results()) refused |= FAILED(hr);
  if (!refused) return 16;
  g.control->Stop();
  return 0;
}

TEST_F(Mp4MuxFilterRoundTrip, FileSizeLimitAbortsTheRun) {
  MP4MUXF_NEED_PEERS();
  const Streams& s = TestStreams();
  zandu_test::TempDir dir;
  // One input: two pushed inputs interleave as their threads happen to run, so only a single
  // stream makes the same bytes twice.
  const std::vector<Input> inputs = {H264Input(s)};
  const std::string good = dir.file("good.mp4"), cut = dir.file("cut.mp4");
  ASSERT_EQ(MuxFile(inputs, good), EC_COMPLETE);
  const Bytes whole = zandu_test::read_file(good);
  const rlim_t limit = rlim_t(whole.size() / 2);
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(LimitedRun(inputs, cut, limit));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // What was written equals the good file, the media-data size aside.
  Bytes part = zandu_test::read_file(cut);
  ASSERT_LE(part.size(), size_t(limit));
  ASSERT_GT(part.size(), 0u);
  Bytes prefix(whole.begin(), whole.begin() + long(part.size()));
  const auto mdat = std::search(prefix.begin(), prefix.end(), std::begin("mdat"), std::end("mdat") - 1);
  ASSERT_NE(mdat, prefix.end());
  const size_t at = size_t(mdat - prefix.begin());
  // The size field before the type and, for a 64-bit size, the 8 bytes after it.
  for (size_t i = at - 4; i < std::min(part.size(), at + 12); ++i) part[i] = prefix[i] = 0;
  EXPECT_TRUE(part == prefix);
}

}  // namespace
}  // namespace mp4muxf_test
