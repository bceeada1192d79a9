// The writer in a graph, index off: any bytes come out unchanged; append, discard, crops by
// size and by time, the file limit, the split of an oversized first piece and the switch to a
// new name while running give exactly the expected files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "sink_support.h"

using namespace sink_test;

namespace {

// Appends the files in the order given, so a caller comparing the result with its input must list
// them in the order they were written.
std::vector<uint8_t> concat(const std::vector<std::string>& files) {
  std::vector<uint8_t> all;
  for (const std::string& f : files) {
    const std::vector<uint8_t> b = zandu_test::read_file(f);
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

// Pieces of n bytes, `step` apart (0: without times).
std::vector<PushItem> fixed_pieces(const std::vector<uint8_t>& b, size_t n, REFERENCE_TIME step) {
  std::vector<PushItem> items;
  REFERENCE_TIME t = 0;
  // The last piece is shorter when n does not divide the size: 250,000 bytes in pieces of 102,400
  // give 102,400, 102,400 and 45,200. n must not be 0, or `at` would never advance.
  for (size_t at = 0; at < b.size(); at += n, t += step) {
    PushItem it;
    it.bytes.assign(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + n)));
    // Each stop equals the next start, so timed pieces leave no gaps. With a step of 0 the item
    // keeps PushItem's own start and stop.
    if (step) {
      it.start = t;
      it.stop = t + step;
    }
    items.push_back(std::move(it));
  }
  // The end-of-stream item is added even when b is empty. A caller that pushes or joins more
  // pieces afterwards has to pop it first.
  PushItem eos;
  eos.kind = PushItem::kEndOfStream;
  items.push_back(eos);
  return items;
}

}  // namespace

TEST(SinkWriter, AnyBytesInRandomSamplesComeOutUnchanged) {
  zandu_test::TempDir dir;
  const std::vector<uint8_t> input = random_bytes(3 << 20, 1);
  // Declared after dir, so it is destroyed first: the graph stops and lets go of the sink while
  // the folder object still exists.
  graph gr;
  ASSERT_EQ(gr.sink->SetFileName(W(dir.file("dump.mpg")).c_str(), nullptr), S_OK);
  std::mt19937 rng(2);
  EXPECT_EQ(gr.run(random_pieces(input, rng, 100000)), S_OK);
  // Comparing digests keeps a failure message to two short strings instead of 3 MB of bytes.
  EXPECT_EQ(zandu_test::md5_hex(zandu_test::read_file(dir.file("dump.mpg"))), zandu_test::md5_hex(input));
  EXPECT_EQ(gr.sink->Settings().total_bytes, input.size());
  EXPECT_FALSE(exists(dir.file("dump.index")));
}

TEST(SinkWriter, FfmpegTransportStreamComesOutUnchanged) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string ts = dir.file("in.ts");
  // About 50 MB: large noisy pictures at the finest quantiser.
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25:duration=2,noise=alls=100:allf=t+u",
                                  "-c:v", "mpeg2video", "-q:v", "1", "-f", "mpegts", ts})
                  .ok());
  const std::vector<uint8_t> input = zandu_test::read_file(ts);
  // Guards the test's own premise: an encode that came out small would no longer exercise a long
  // stream.
  EXPECT_GT(input.size(), 40000000u);
  graph gr;
  ASSERT_EQ(gr.sink->SetFileName(W(dir.file("out.ts")).c_str(), nullptr), S_OK);
  std::mt19937 rng(3);
  EXPECT_EQ(gr.run(random_pieces(input, rng, 70000)), S_OK);
  EXPECT_EQ(zandu_test::md5_hex(zandu_test::read_file(dir.file("out.ts"))), zandu_test::md5_hex(input));
  EXPECT_TRUE(zandu_test::decodes_cleanly(dir.file("out.ts")));
}

TEST(SinkWriter, AppendAddsAtTheEndAndNullWritesNothing) {
  zandu_test::TempDir dir;
  const std::vector<uint8_t> first = random_bytes(100000, 4), second = random_bytes(250000, 5);
  ASSERT_TRUE(zandu_test::write_file(dir.file("a.mpg"), first));
  {
    // The inner scope tears this graph down before the file is read back and before the second
    // graph is built.
    graph gr;
    ASSERT_EQ(gr.sink->SetFileName(W(dir.file("a.mpg")).c_str(), nullptr), S_OK);
    ASSERT_EQ(gr.sink->SetMode(0), S_OK);
    // Starts at a value other than the expected 0, so a GetMode that leaves it unwritten fails the
    // check below.
    DWORD mode = 7;
    EXPECT_EQ(gr.sink->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, 0u);
    std::mt19937 rng(6);
    EXPECT_EQ(gr.run(random_pieces(second, rng, 30000)), S_OK);
  }
  std::vector<uint8_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(zandu_test::read_file(dir.file("a.mpg")), both);

  graph gr;
  ASSERT_EQ(gr.sink->SetFileName(W(dir.file("null.mpg")).c_str(), nullptr), S_OK);
  ASSERT_EQ(set_param(gr.sink, SINK_Output, VT_UINT, SINK_OUTPUT_NULL), S_OK);
  std::mt19937 rng(7);
  EXPECT_EQ(gr.run(random_pieces(second, rng, 30000)), S_OK);
  EXPECT_FALSE(exists(dir.file("null.mpg")));
  // Bytes are counted even though none reach a file.
  EXPECT_EQ(gr.sink->Settings().total_bytes, second.size());
}

TEST(SinkWriter, CropsGiveNumberedFilesThatConcatenateToTheInput) {
  struct Case {
    const char* what;
    uint32_t mode;
    // In units of 1024 bytes for mode 1 and in milliseconds for mode 2.
    unsigned long long size;
    uint32_t max_files;
    size_t piece;
    size_t first_piece;  // 0: all pieces the same
    size_t total;
    // In 100 ns units: 1,000,000 is 100 ms.
    REFERENCE_TIME step;
    std::vector<std::string> names;
    // Runs parallel to `names`, both in writing order, and must not be longer, since it indexes
    // the paths built from them.
    std::vector<size_t> sizes;
  };
  // By size, ten pieces make 1,024,000 bytes and an eleventh would make 1,126,400, so 25 pieces
  // split 10, 10 and 5. By time, the piece at exactly 1000 ms still belongs to the first file; the
  // one at 1100 ms opens the next, giving 11, 11 and 3. In the oversized case 358,400 bytes split
  // into 102,400 and 256,000, and the two 51,200-byte pieces that follow share number 2.
  const std::vector<Case> cases = {
      // 11 pieces of 102,400 bytes pass 1,048,576.
      {"by size", 1, 1024, 0, 102400, 0, 2560000, 4000000, {"dump.mpg", "dump000000.mpg", "dump000001.mpg"},
       {1024000, 1024000, 512000}},
      // 100 ms apart: a new file with the first piece more than 1000 ms after the file's start.
      {"by time", 2, 1000, 0, 102400, 0, 2560000, 1000000, {"dump.mpg", "dump000000.mpg", "dump000001.mpg"},
       {1126400, 1126400, 307200}},
      {"file limit 2", 1, 1024, 2, 102400, 0, 4096000, 4000000, {"dump.mpg", "dump000000.mpg"}, {1024000, 1024000}},
      // The first piece is cut at 100 KB; its remainder fills the re-made number 0.
      {"oversized first piece", 1, 100, 0, 51200, 358400, 460800, 400000,
       {"dump.mpg", "dump000000.mpg", "dump000002.mpg"}, {102400, 256000, 102400}},
      // Samples without times count as time 0 and never start a file.
      {"by time, no times", 2, 1000, 0, 102400, 0, 2560000, 0, {"dump.mpg"}, {2560000}},
      // A crop size of 0 (set after the mode): every sample in a file of its own.
      {"crop size 0", 1, 0, 0, 10000, 0, 30000, 400000,
       {"dump.mpg", "dump000000.mpg", "dump000001.mpg", "dump000002.mpg"}, {0, 10000, 10000, 10000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zandu_test::TempDir dir;
    const std::vector<uint8_t> input = random_bytes(c.total, 8);
    // The largest piece, 358,400 bytes, exceeds the default buffer of 131,072; 524,288 holds it.
    graph gr(1 << 19);
    ASSERT_EQ(gr.sink->SetFileName(W(dir.file("dump.mpg")).c_str(), nullptr), S_OK);
    // A size of 0 is replaced by 1 here, so the mode is applied while the size is nonzero; the
    // real value follows once cropping is on.
    ASSERT_EQ(set_param(gr.sink, SINK_CropSize, VT_UI8, c.size ? c.size : 1), S_OK);
    ASSERT_EQ(set_param(gr.sink, SINK_CropMode, VT_UINT, c.mode), S_OK);
    ASSERT_EQ(set_param(gr.sink, SINK_CropSize, VT_UI8, c.size), S_OK);
    ASSERT_EQ(set_param(gr.sink, SINK_MaxFiles, VT_UINT, c.max_files), S_OK);
    std::vector<PushItem> items;
    if (c.first_piece) {
      std::vector<uint8_t> head(input.begin(), input.begin() + long(c.first_piece));
      items = fixed_pieces(head, c.first_piece, c.step);
      // Drops the head's end of stream, which would otherwise come before the tail.
      items.pop_back();
      std::vector<uint8_t> tail(input.begin() + long(c.first_piece), input.end());
      // Times start again from 0 here, which is harmless only because the case with a first piece
      // crops by size.
      std::vector<PushItem> rest = fixed_pieces(tail, c.piece, c.step);
      items.insert(items.end(), rest.begin(), rest.end());
    } else {
      items = fixed_pieces(input, c.piece, c.step);
    }
    EXPECT_EQ(gr.run(std::move(items)), S_OK);
    std::vector<std::string> paths;
    for (const std::string& n : c.names) {
      EXPECT_TRUE(exists(dir.file(n))) << n;
      paths.push_back(dir.file(n));
    }
    // Writing to a pipe, ls prints one name per line, so counting newlines also catches a file
    // that no case expects, such as a leftover number 1.
    const std::string listing = zandu_test::run({"ls", dir.path()}).out;
    size_t count = 0;
    for (char ch : listing) count += ch == '\n';
    EXPECT_EQ(count, c.names.size()) << listing;
    for (size_t k = 0; k < c.sizes.size(); ++k) EXPECT_EQ(zandu_test::read_file(paths[k]).size(), c.sizes[k]) << k;
    const std::vector<uint8_t> out = concat(paths);
    if (c.max_files == 0) {
      EXPECT_EQ(out, input);
    } else {
      // Has to stop the test on failure: std::equal below would read past the end of input if the
      // output were longer. With the limit of 2, only the first 2,048,000 of 4,096,000 bytes are
      // kept.
      ASSERT_LE(out.size(), input.size());
      EXPECT_TRUE(std::equal(out.begin(), out.end(), input.begin()));
    }
  }
}

TEST(SinkWriter, SinkToNullCountsCropsWithoutFiles) {
  zandu_test::TempDir dir;
  const std::vector<uint8_t> input = random_bytes(2560000, 12);
  graph gr(1 << 19);
  ASSERT_EQ(gr.sink->SetFileName(W(dir.file("dump.mpg")).c_str(), nullptr), S_OK);
  ASSERT_EQ(set_param(gr.sink, SINK_Output, VT_UINT, SINK_OUTPUT_NULL), S_OK);
  // No crop size is set, so the default applied by graph's constructor decides where the crops
  // fall.
  ASSERT_EQ(set_param(gr.sink, SINK_CropMode, VT_UINT, SINK_CROP_SIZE), S_OK);
  EXPECT_EQ(gr.run(fixed_pieces(input, 102400, 400000)), S_OK);
  EXPECT_EQ(zandu_test::run({"ls", dir.path()}).out, "");
  // The crops changed the name as they would with files.
  EXPECT_EQ(std::u16string(gr.sink->Settings().file_name), W(dir.file("dump000001.mpg")));
}

TEST(SinkWriter, NewNameWhileRunningSwitchesAtTheNextSample) {
  zandu_test::TempDir dir;
  const std::vector<uint8_t> a = random_bytes(300000, 9), b = random_bytes(200000, 10);
  graph gr;
  ASSERT_EQ(gr.sink->SetFileName(W(dir.file("one.mpg")).c_str(), nullptr), S_OK);
  ASSERT_EQ(gr.control->Run(), S_OK);
  std::mt19937 rng(11);
  std::vector<PushItem> first = random_pieces(a, rng, 40000);
  // Without an end of stream the graph keeps running and can take the second batch.
  first.pop_back();
  gr.source->Push(std::move(first));
  // Every sample of a must be delivered before the name changes, or its last pieces could land in
  // two.mpg.
  gr.source->WaitIdle();
  ASSERT_EQ(gr.sink->SetFileName(W(dir.file("two.mpg")).c_str(), nullptr), S_OK);
  gr.source->Push(random_pieces(b, rng, 40000));
  gr.source->WaitIdle();
  EXPECT_EQ(gr.control->Stop(), S_OK);
  EXPECT_EQ(zandu_test::read_file(dir.file("one.mpg")), a);
  EXPECT_EQ(zandu_test::read_file(dir.file("two.mpg")), b);
}

TEST(SinkWriter, NumberedAndIndexNames) {
  zandu_test::TempDir dir;
  graph gr;
  sink::CSinkFilter* f = gr.sink;
  const std::u16string d = W(dir.path());
  ASSERT_EQ(f->SetFileName((d + u"/dump.mpg").c_str(), nullptr), S_OK);
  // The number is padded to six digits and goes before the extension; -1 gives the plain name
  // back.
  EXPECT_EQ(f->MakeNumberedName(0), d + u"/dump000000.mpg");
  EXPECT_EQ(f->MakeNumberedName(12), d + u"/dump000012.mpg");
  EXPECT_EQ(f->MakeNumberedName(-1), d + u"/dump.mpg");
  // No extension after the last folder separator: numbers and the index extension are appended.
  ASSERT_EQ(::mkdir(dir.file("a.b").c_str(), 0700), 0);
  // The dot in the folder's name must not be taken for an extension, which would put the number
  // inside "a.b".
  ASSERT_EQ(f->SetFileName((d + u"/a.b/noext").c_str(), nullptr), S_OK);
  EXPECT_EQ(f->MakeNumberedName(0), d + u"/a.b/noext000000");
  EXPECT_EQ(f->MakeNumberedName(3), d + u"/a.b/noext000003");
  ASSERT_EQ(set_param(f, SINK_IndexFile, VT_UINT, 1), S_OK);
  // Opens the output directly, without running the graph, so it is also closed by hand below.
  ASSERT_EQ(f->OpenOutputFile(nullptr), S_OK);
  EXPECT_EQ(f->IndexFileName(), dir.file("a.b/noext.index"));
  f->CloseOutputFiles();
}
