// Failures are reported: a folder that cannot be written, an overlong name, a file size limit
// reached mid-run and a pipe whose reader goes away. The limit and the pipe run in child
// processes (their signal and limit settings stay there).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "sink_support.h"
#include "zandu_test/child_process.h"

using namespace sink_test;
using zandu_test::in_child;

namespace {

bool is_prefix(const std::vector<uint8_t>& part, const std::vector<uint8_t>& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// The timeout of 0 makes GetEvent return at once on an empty queue, which ends the loop.
// Parameters are released per event, as the interface demands.
std::vector<LONG> drain_events(IMediaEvent* events) {
  std::vector<LONG> codes;
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
    codes.push_back(code);
    events->FreeEventParams(code, p1, p2);
  }
  return codes;
}

}  // namespace

TEST(SinkFailures, NameUnderARegularFileIsRefusedAndRunFails) {
  zandu_test::TempDir dir;
  ASSERT_TRUE(zandu_test::write_file(dir.file("plain"), std::vector<uint8_t>{1, 2, 3}));
  graph gr;
  // Empties the queue of events from building the graph, so those collected below come from the
  // refused SetFileName.
  drain_events(gr.events.p);
  const HRESULT hr = gr.sink->SetFileName(W(dir.file("plain/dump.mpg")).c_str(), nullptr);
  EXPECT_EQ(hr, static_cast<HRESULT>(0x80070003));  // the path's folder is no folder
  LPOLESTR name = nullptr;
  // The refused name must not stick: the current name is still empty, and the returned string is
  // the caller's to free.
  ASSERT_EQ(gr.sink->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), u"");
  CoTaskMemFree(name);
  const std::vector<LONG> codes = drain_events(gr.events.p);
  EXPECT_NE(std::find(codes.begin(), codes.end(), EC_GRAPH_CHANGED), codes.end());
  // Pause works without a file name; the missing name shows up at Run.
  EXPECT_EQ(gr.control->Pause(), S_OK);
  EXPECT_EQ(gr.control->Run(), static_cast<HRESULT>(0x8007007B));  // ERROR_INVALID_NAME
  gr.control->Stop();
  // The folder test never touches a file that exists.
  ASSERT_TRUE(zandu_test::write_file(dir.file("keep.mpg~tmp"), std::vector<uint8_t>{9}));
  // The existing file has the target's name plus "~tmp". It must keep its one byte, and the
  // listing below shows that setting a name leaves no new file behind.
  EXPECT_EQ(gr.sink->SetFileName(W(dir.file("keep.mpg")).c_str(), nullptr), S_OK);
  EXPECT_EQ(zandu_test::read_file(dir.file("keep.mpg~tmp")), std::vector<uint8_t>{9});
  EXPECT_EQ(zandu_test::run({"ls", dir.path()}).out, "keep.mpg~tmp\nplain\n");
  // Names that do not fit.
  const std::u16string longer(300, u'a');
  // 300 characters exceed the Windows path limit of 260; the code is ERROR_FILENAME_EXCED_RANGE.
  EXPECT_EQ(gr.sink->SetFileName(longer.c_str(), nullptr), static_cast<HRESULT>(0x800700CE));
  EXPECT_EQ(gr.sink->SetFileName(nullptr, nullptr), E_POINTER);
}

TEST(SinkFailures, FileSizeLimitMidRun) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string in = dir.file("in.m2v");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=704x576:rate=25:duration=3,noise=alls=40:allf=t+u",
                                  "-c:v", "mpeg2video", "-q:v", "3", "-f", "mpeg2video", in})
                  .ok());
  const std::vector<uint8_t> input = zandu_test::read_file(in);
  ASSERT_GT(input.size(), 3000000u);
  for (bool index : {false, true}) {
    SCOPED_TRACE(index ? "index on" : "index off");
    const std::string out = dir.file(index ? "on.m2v" : "off.m2v");
    const int code = in_child([&]() -> int {
      // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
      // the write fail with an error the sink can report.
      signal(SIGXFSZ, SIG_IGN);
      // The limit lies below the 3,000,000 bytes the input is known to exceed, so it is hit while
      // data still flows.
      rlimit lim{2500000, RLIM_INFINITY};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 1;
      graph gr;
      if (gr.sink->SetFileName(W(out).c_str(), nullptr) != S_OK) return 2;
      if (index && set_param(gr.sink, SINK_IndexFile, VT_UINT, 1) != S_OK) return 3;
      std::mt19937 rng(31);
      std::vector<PushItem> items = random_pieces(input, rng, 60000);
      items.pop_back();
      if (gr.control->Run() != S_OK) return 4;
      gr.source->Push(std::move(items));
      // Results are read after the source has gone idle, so the refused delivery is among them.
      gr.source->WaitIdle();
      const std::vector<HRESULT> results = gr.source->Results();
      const bool refused = std::find(results.begin(), results.end(), static_cast<HRESULT>(0x800700DF)) != results.end();
      const HRESULT stop = gr.control->Stop();
      if (!refused) return 5;  // ERROR_FILE_TOO_LARGE from Receive
      // With the index on, Stop has to report the failure too; with it off, its result is not
      // checked.
      if (index && stop != static_cast<HRESULT>(0x800700DF)) return 6;
      return 0;
    });
    // Each step in the child returns its own number, so the value printed here tells which one
    // failed.
    EXPECT_EQ(code, 0);
    const std::vector<uint8_t> written = zandu_test::read_file(out);
    // The system accepts the part of a write that still fits, so the file ends exactly at the
    // limit and not at a piece border.
    EXPECT_EQ(written.size(), 2500000u);
    EXPECT_TRUE(is_prefix(written, input));
  }
}

TEST(SinkFailures, PipeWhoseReaderCloses) {
  zandu_test::TempDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // 1 MiB is far more than the 100000 bytes the reader takes plus what a pipe normally buffers, so
  // the writer is sure to meet the closed end.
  const std::vector<uint8_t> input = random_bytes(1 << 20, 32);
  const std::string got = dir.file("got");
  const int code = in_child([&]() -> int {
    // The default action of SIGPIPE would end the child before the sink could return an error.
    signal(SIGPIPE, SIG_IGN);
    // Opening a pipe for reading blocks until a writer opens it, so the reader needs a thread of
    // its own.
    std::thread reader([&] {
      const int fd = ::open(fifo.c_str(), O_RDONLY);
      std::vector<uint8_t> b(100000);
      size_t have = 0;
      // A pipe hands out short reads, so the loop collects until the buffer is full and then
      // closes the reading end in the middle of the stream.
      while (have < b.size()) {
        const ssize_t n = ::read(fd, b.data() + have, b.size() - have);
        if (n <= 0) break;
        have += size_t(n);
      }
      ::close(fd);
      zandu_test::write_file(got, b.data(), have);
    });
    int result = 0;
    {
      graph gr;
      if (gr.sink->SetFileName(W(fifo).c_str(), nullptr) != S_OK) result = 2;
      std::mt19937 rng(33);
      std::vector<PushItem> items = random_pieces(input, rng, 20000);
      items.pop_back();
      if (result == 0 && gr.control->Run() != S_OK) result = 3;
      gr.source->Push(std::move(items));
      gr.source->WaitIdle();
      const std::vector<HRESULT> results = gr.source->Results();
      // The test on result keeps the first failure's number from being overwritten by this one.
      if (result == 0 && std::find(results.begin(), results.end(), static_cast<HRESULT>(0x8007006D)) == results.end())
        result = 4;  // ERROR_BROKEN_PIPE
      gr.control->Stop();
    }
    reader.join();
    return result;
  });
  EXPECT_EQ(code, 0);
  const std::vector<uint8_t> b = zandu_test::read_file(got);
  // What the reader took before closing must be the input's beginning, without loss or reordering.
  EXPECT_EQ(b.size(), 100000u);
  EXPECT_TRUE(is_prefix(b, input));
}
