// QPL file lists: three parts join their timelines; every refusal has its row.
#include <algorithm>

#include "demux_harness.h"

using namespace dmx_test;

namespace {

// Tests lists that name several recordings and are opened as one input. ffmpeg makes the parts in
// the fixture directory, the list is written next to them as text, and the demuxer opens the list.
// The joined result is checked against the same parts opened one by one: the bytes must follow one
// another and the time stamps must form one continuous timeline from 0. The refusal test then
// takes malformed lists and unsuitable parts through the same open call and checks the message.
std::string part(const std::string& name, const std::vector<std::string>& codec) {
  auto args = av_sources(1.0);
  args.insert(args.end(), codec.begin(), codec.end());
  return ffmpeg_fixture(name, args);
}

void write_text(const std::string& path, const std::string& text) { zandu_test::write_file(path, text.data(), text.size()); }

TEST(QplList, ThreePartsJoinTheirTimelines) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  std::vector<std::string> ts = {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"};
  for (auto n : {"q1.ts", "q2.ts", "q3.ts"}) ASSERT_FALSE(part(n, ts).empty());
  const std::string list = fixture_dir() + "/rec.qpl";
  // The list mixes in things that must not matter: text after the QPLF mark, CRLF line ends and a
  // blank line between entries. The numbers after the semicolons do not enter the expected times
  // below.
  write_text(list, "QPLF version 1\r\nq1.ts; 999\r\nq2.ts; 1\r\n\r\nq3.ts; 5\r\n");
  Demuxer dm;
  ASSERT_EQ(mpegDemuxOpen(dm.d, 0, list.c_str()), 0) << dm.last_error();
  file_info_struct fi = dm.file_info();
  uint64_t sizes = 0;
  for (auto n : {"q1.ts", "q2.ts", "q3.ts"}) sizes += zandu_test::read_file(fixture_dir() + "/" + n).size();
  // The size of a list is the sum of its parts; the list's own text does not count.
  EXPECT_EQ(uint64_t(fi.file_size_high) << 32 | fi.file_size_low, sizes);
  auto streams = dm.streams(0);
  int video = -1;
  for (size_t i = 0; i < streams.size(); ++i)
    if (streams[i].kind == 1) video = int(i);
  ASSERT_GE(video, 0);
  auto got = push_all(dm.d, {{0, video}});
  std::vector<int64_t> pts = got.begin()->second.pts();
  // Each part alone: its own first and last time stamps, and its bytes.
  std::vector<uint8_t> bytes;
  // Opens one part by itself, returns its video time stamps and appends its bytes to the shared
  // buffer. The calls below therefore have to run in list order. The stream number found in the
  // joined input also fits each part, since all three are encoded alike.
  auto one = [&](const char* n) {
    Demuxer p;
    EXPECT_EQ(mpegDemuxOpen(p.d, 0, (fixture_dir() + "/" + n).c_str()), 0);
    auto r = push_all(p.d, {{0, video}});
    bytes.insert(bytes.end(), r.begin()->second.data.begin(), r.begin()->second.data.end());
    return r.begin()->second.pts();
  };
  auto p1 = one("q1.ts"), p2 = one("q2.ts"), p3 = one("q3.ts");
  // Each part's first packet of the video counts afresh, whatever the counter of the last one
  // before it: nothing of a part is taken for a repeat.
  EXPECT_TRUE(got.begin()->second.data == bytes);
  ASSERT_EQ(pts.size(), p1.size() + p2.size() + p3.size());
  // Uses the smallest and largest values and not the first and last, because PES come in decoding
  // order, which can differ from display order. The vector must not be empty.
  auto span = [](const std::vector<int64_t>& v) {
    return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
  };
  const int64_t first1 = *std::min_element(p1.begin(), p1.end());
  const int64_t d1 = span(p1), d2 = span(p2);
  std::vector<int64_t> want;
  for (int64_t t : p1) want.push_back(t);
  // A part is moved so that its smallest stamp falls on the sum of the spans before it. With part
  // 1 running from 100 to 900 and part 2 from 50 to 650, the spans are 800 and 600: part 2 then
  // runs from 800 to 1400, and part 3 starts at 1400.
  for (int64_t t : p2) want.push_back(t - *std::min_element(p2.begin(), p2.end()) + d1);
  for (int64_t t : p3) want.push_back(t - *std::min_element(p3.begin(), p3.end()) + d1 + d2);
  // Part 1 keeps its own times minus its first, so all three start from one timeline at 0.
  for (size_t i = 0; i < p1.size(); ++i) want[i] -= first1;
  EXPECT_EQ(pts, want);
}

TEST(QplList, Refusals) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ASSERT_FALSE(part("q1.ts", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}).empty());
  // Mapping only the audio of the second source gives a bare elementary stream here and, on the
  // next line, a transport stream without video. Each triggers its own refusal.
  ASSERT_FALSE(part("es.mp2", {"-map", "1:a", "-c:a", "mp2", "-f", "mp2"}).empty());
  ASSERT_FALSE(part("audio.ts", {"-map", "1:a", "-c:a", "mp2", "-f", "mpegts"}).empty());
  // The mark is case-sensitive and at least one entry must follow it. Entries may not be absolute
  // or climb with "..", not even behind a subdirectory. In the last row the first part exists, so
  // one part that cannot be found is enough to refuse the whole list.
  struct Row { const char* name; std::string text; std::string message; } rows[] = {
      {"lower.qpl", "qplf\nq1.ts; 1\n", "Invalid QPL file"},
      {"only.qpl", "QPLF\n", "Invalid QPL file"},
      {"blank.qpl", "QPLF\n\n\r\n", "Invalid QPL file"},
      {"parent.qpl", "QPLF\n../q1.ts; 1\n", "Invalid QPL file"},
      {"parent2.qpl", "QPLF\nsub/../../q1.ts; 1\n", "Invalid QPL file"},
      {"absolute.qpl", "QPLF\n/etc/passwd; 1\n", "Invalid QPL file"},
      {"es.qpl", "QPLF\nes.mp2; 1\n", "Invalid QPL files, must not be elementary streams"},
      {"novideo.qpl", "QPLF\naudio.ts; 1\n", "Unable to find a video stream in QPL file"},
      {"missing.qpl", "QPLF\nq1.ts; 1\nnot_there.ts; 1\n",
       "Unable to get the file size of file " + fixture_dir() + "/not_there.ts"},
  };
  for (auto& r : rows) {
    std::string path = fixture_dir() + "/" + r.name;
    write_text(path, r.text);
    // A fresh demuxer for each row keeps one refusal from influencing the next.
    Demuxer dm;
    EXPECT_EQ(mpegDemuxOpen(dm.d, 0, path.c_str()), 1) << r.name;
    EXPECT_EQ(dm.last_error(), r.message) << r.name;
    file_info_struct fi{};
    // After a refusal no file counts as open, even when some parts had been found.
    EXPECT_EQ(mpegDemuxGetFileInfo(dm.d, &fi), 1) << r.name;
  }
  Demuxer dm;
  EXPECT_EQ(mpegDemuxOpen(dm.d, 0, (fixture_dir() + "/absent.qpl").c_str()), 1);
  // A list that does not exist has a message of its own, unlike a part that does not exist, which
  // is reported by its file name.
  EXPECT_EQ(dm.last_error(), "QPL file not found");
  // A wide name reads the same list.
  std::string ok = fixture_dir() + "/one.qpl";
  write_text(ok, "QPLF\nq1.ts; 7\n");
  // Copying char by char into 16-bit units gives the right name as long as the path is plain
  // ASCII.
  std::u16string wide(ok.begin(), ok.end());
  Demuxer w;
  EXPECT_EQ(mpegDemuxOpenW(w.d, 0, wide.c_str()), 0) << w.last_error();
}

}  // namespace
