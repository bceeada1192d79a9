// The index on, in graphs: ffmpeg's MPEG-2 video elementary, program and transport streams go
// through the sink unchanged, and every index file, read with the test's own reader of the
// 1.00 layout, agrees with ffprobe: types in display order, frame numbers, times, and
// positions at the headers (elementary streams) or at ffprobe's packet positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "bufstream.h"
#include "graph_support.h"
#include "index_reader.h"
#include "sink_support.h"
#include "zandu_test/encoders.h"

using namespace sink_test;

namespace {

// Times count 100 ns units: 10,000,000 / 25 = 400,000.
constexpr int64_t kFrame = 400000;  // 25 frames per second

// Encodes a test picture with groups of 12 and up to two B pictures in a row, so decode order and
// display order differ. The container is chosen by `format`.
std::string make_stream(const zandu_test::TempDir& dir, const std::string& name, const std::string& format,
                        double seconds, bool closed_gops) {
  const std::string path = dir.file(name);
  // Noisy moving pictures, so a few seconds pass the detection size.
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   "testsrc=size=704x576:rate=25:duration=" + std::to_string(seconds) +
                                       ",noise=alls=40:allf=t+u",
                                   "-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-q:v", "3"};
  // The huge scene-change threshold keeps the encoder from starting extra groups at picture
  // changes.
  if (closed_gops) args.insert(args.end(), {"-flags", "+cgop", "-sc_threshold", "1000000000"});
  args.insert(args.end(), {"-f", format, path});
  // EXPECT is used because ASSERT cannot stand in a function that returns a value.
  EXPECT_TRUE(zandu_test::ffmpeg(args).ok());
  return path;
}

// Without a slash, npos + 1 wraps to 0 and the whole string is returned.
std::string base_name(const std::string& p) { return p.substr(p.find_last_of('/') + 1); }

// Checks one media file against its index; `kind` 0 VES, 1 PS, 2 TS.
void check_index(const std::string& media, const std::string& index, int kind, int64_t start_time) {
  SCOPED_TRACE(media);
  const index_file f = read_index(index);
  // A failed ASSERT leaves this helper but not the test that called it.
  ASSERT_TRUE(f.ok);
  const std::vector<uint8_t> m = zandu_test::read_file(media);
  EXPECT_EQ(f.name, ".\\" + base_name(media));
  EXPECT_EQ(f.code, kind == 0 ? "MVOS" : kind == 1 ? "M2PR" : "M2TR");
  EXPECT_EQ(f.version, 0x0100);
  EXPECT_EQ(f.updated, 1);
  EXPECT_EQ(f.stream_version, 0x0100);
  EXPECT_EQ(f.flags, kind == 0 ? 0 : 4);
  // 224 is 0xE0, the stream id of the first MPEG video stream; it is also the start code byte
  // looked for in program streams below.
  EXPECT_EQ(f.tag, kind == 0 ? 0 : 224);
  EXPECT_EQ(f.count, f.entries.size());
  ASSERT_FALSE(f.entries.empty());
  // Decode order: positions rise, each inside this file at the unit it names.
  for (size_t i = 0; i < f.entries.size(); ++i) {
    const int64_t p = f.entries[i].position;
    ASSERT_GE(p, 0);
    // Keeps the reads of m[p] to m[p + 3] below inside the file.
    ASSERT_LT(size_t(p) + 4, m.size());
    if (i > 0 && kind == 0) {
      // In an elementary stream two pictures cannot share a start, so positions must rise
      // strictly.
      EXPECT_GT(p, f.entries[i - 1].position) << i;
    } else if (i > 0) {
      EXPECT_GE(p, f.entries[i - 1].position) << i;  // two pictures may begin in one packet
    }
    if (kind == 0) {
      // An entry may point at a sequence header (B3), a group header (B8) or the picture itself
      // (00), whichever comes first for that picture.
      EXPECT_TRUE(m[p] == 0 && m[p + 1] == 0 && m[p + 2] == 1 && (m[p + 3] == 0xB3 || m[p + 3] == 0xB8 || m[p + 3] == 0))
          << "entry " << i << " at " << p;
    } else if (kind == 1) {
      EXPECT_TRUE(m[p] == 0 && m[p + 1] == 0 && m[p + 2] == 1 && m[p + 3] == 0xE0) << "entry " << i << " at " << p;
    } else {
      // 0x47 is the sync byte that begins a transport packet.
      EXPECT_EQ(m[p], 0x47) << "entry " << i;
    }
  }
  if (kind != 0) {
    // Packets and entries are both in decode order, so they can be compared index by index; this
    // also needs equal counts.
    const std::vector<std::string> pos = packet_positions(media);
    ASSERT_EQ(pos.size(), f.entries.size());
    for (size_t i = 0; i < pos.size(); ++i) {
      // ffprobe gives no position for some packets; those are passed over.
      if (pos[i] == "N/A") continue;
      EXPECT_EQ(pos[i], std::to_string(f.entries[i].position)) << "packet " << i;
    }
  }
  // Display order: numbers from 0 without gaps, ffprobe's types, times from the numbers.
  std::vector<index_entry> shown = f.entries;
  // Sorting a copy by frame number turns decode order into display order. I2 B0 B1 P5 becomes B0
  // B1 I2 P5, which is the order ffprobe lists frames in.
  std::sort(shown.begin(), shown.end(), [](const index_entry& a, const index_entry& b) { return a.frame < b.frame; });
  const std::vector<char> types = display_types(media);
  ASSERT_EQ(types.size(), shown.size());
  for (size_t k = 0; k < shown.size(); ++k) {
    // After sorting, a gap or a duplicate number would put some frame out of step with k.
    EXPECT_EQ(shown[k].frame, k);
    EXPECT_EQ(shown[k].type, types[k]) << "frame " << k;
    // The start time is added as it stands, in the entry's own units: frame 3 with a start time of
    // 1000 gives 3 * 400000 + 1000 = 1201000.
    EXPECT_EQ(shown[k].time, int64_t(k) * kFrame + start_time) << "frame " << k;
  }
}

// Turns the index on and says what the stream is: 0 elementary, 1 program, 2 transport. The PID
// default of 101 is not where ffmpeg puts its video, which other tests make use of.
void index_on(graph& gr, uint32_t type, uint32_t pid = 101) {
  ASSERT_EQ(set_param(gr.sink, SINK_IndexFile, VT_UINT, 1), S_OK);
  ASSERT_EQ(set_param(gr.sink, SINK_StreamType, VT_UINT, type), S_OK);
  ASSERT_EQ(set_param(gr.sink, SINK_StreamPID, VT_UINT, pid), S_OK);
}

}  // namespace

TEST(SinkIndex, ElementaryStreamsOpenAndClosedGops) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed GOPs" : "open GOPs");
    zandu_test::TempDir dir;
    const std::string in = make_stream(dir, "in.m2v", "mpeg2video", 4, closed);
    const std::vector<uint8_t> input = zandu_test::read_file(in);
    // Guards the setup: too short an input would get no index, as the last case of DetectionTable
    // shows.
    ASSERT_GT(input.size(), 2076672u);
    graph gr;
    ASSERT_EQ(gr.sink->SetFileName(W(dir.file("out.m2v")).c_str(), nullptr), S_OK);
    index_on(gr, 0);
    // One of the two runs has a start time, so both the plain and the shifted times are covered.
    ASSERT_EQ(set_param(gr.sink, SINK_StartTime, VT_I8, closed ? 1000 : 0), S_OK);
    // Fixed seeds make the random cuts the same from run to run, so a failure can be repeated.
    std::mt19937 rng(closed ? 21 : 22);
    EXPECT_EQ(gr.run(random_pieces(input, rng, 60000)), S_OK);
    // Indexing must not change the media bytes, whatever the cuts between pieces.
    EXPECT_EQ(zandu_test::read_file(dir.file("out.m2v")), input);
    check_index(dir.file("out.m2v"), dir.file("out.index"), 0, closed ? 1000 : 0);
    // The frame total in the settings has to agree with the entries in the file, one per picture.
    EXPECT_EQ(gr.sink->Settings().total_frames, read_index(dir.file("out.index")).entries.size());
  }
}

// In these formats entries point at the packet in which a picture begins, not at the picture's own
// headers, so check_index compares them with ffprobe's packet positions.
TEST(SinkIndex, ProgramAndTransportStreams) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct Case {
    const char* format;
    const char* name;
    uint32_t type, pid;
  };
  // 256 is the PID ffmpeg gives the first stream of a transport stream by default.
  for (const Case& c : {Case{"vob", "in.vob", 1, 101}, Case{"mpegts", "in.ts", 2, 256}}) {
    SCOPED_TRACE(c.format);
    zandu_test::TempDir dir;
    const std::string in = make_stream(dir, c.name, c.format, 4, false);
    const std::vector<uint8_t> input = zandu_test::read_file(in);
    graph gr;
    const std::string out = dir.file(std::string("out.") + (c.type == 1 ? "vob" : "ts"));
    ASSERT_EQ(gr.sink->SetFileName(W(out).c_str(), nullptr), S_OK);
    index_on(gr, c.type, c.pid);
    std::mt19937 rng(23);
    EXPECT_EQ(gr.run(random_pieces(input, rng, 60000)), S_OK);
    EXPECT_EQ(zandu_test::read_file(out), input);
    check_index(out, dir.file("out.index"), int(c.type), 0);
  }
}

// Streams for which the index cannot be built. The media file must come out whole in these cases
// too; what differs is whether an index file is left behind.
TEST(SinkIndex, DetectionTable) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string vob = make_stream(dir, "in.vob", "vob", 4, false);
  const std::string ts = make_stream(dir, "in.ts", "mpegts", 4, false);
  // 0.4 seconds are 10 frames.
  const std::string shortes = make_stream(dir, "short.m2v", "mpeg2video", 0.4, false);
  struct Case {
    const char* what;
    std::string input;
    uint32_t type, pid;
    bool index_file;  // an index file with the initial blocks only
  };
  const Case cases[] = {
      {"program stream as type 0", vob, 0, 101, false},
      {"transport stream, video not on the PID", ts, 2, 101, true},
      {"under the detection size", shortes, 0, 101, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share their output names, so the index of the case before is removed; otherwise
    // the check for its existence could see an old file.
    const std::vector<uint8_t> input = zandu_test::read_file(c.input);
    ::unlink(dir.file("out.index").c_str());
    graph gr;
    ASSERT_EQ(gr.sink->SetFileName(W(dir.file("out.mpg")).c_str(), nullptr), S_OK);
    index_on(gr, c.type, c.pid);
    std::mt19937 rng(24);
    EXPECT_EQ(gr.run(random_pieces(input, rng, 60000)), S_OK);
    EXPECT_EQ(zandu_test::read_file(dir.file("out.mpg")), input);
    EXPECT_EQ(exists(dir.file("out.index")), c.index_file);
    if (c.index_file) {
      const index_file f = read_index(dir.file("out.index"));
      // An empty code and an update word of 0 show that no header update was made, while the
      // version word comes from the initial blocks.
      EXPECT_EQ(f.code, "");
      EXPECT_EQ(f.updated, 0);
      EXPECT_EQ(f.version, 0x0100);
      EXPECT_TRUE(f.entries.empty());
    }
    // The index switch is on again for the next run.
    EXPECT_EQ(gr.sink->Settings().index_switch, 1u);
  }
}

// Splitting by size must give files that stand alone: numbers, times and positions start from zero
// in each, and joined together they give the input again.
TEST(SinkIndex, CroppedFilesEachGetTheirOwnRebasedIndex) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  // Closed groups matter here. With open ones, a file beginning at a group would start with B
  // pictures that refer to the file before, and ffprobe's frames would not match the entries.
  const std::string in = make_stream(dir, "in.m2v", "mpeg2video", 6, true);
  const std::vector<uint8_t> input = zandu_test::read_file(in);
  graph gr;
  ASSERT_EQ(gr.sink->SetFileName(W(dir.file("dump.m2v")).c_str(), nullptr), S_OK);
  index_on(gr, 0);
  ASSERT_EQ(set_param(gr.sink, SINK_CropSize, VT_UI8, 1024), S_OK);
  ASSERT_EQ(set_param(gr.sink, SINK_CropMode, VT_UINT, SINK_CROP_SIZE), S_OK);
  std::mt19937 rng(25);
  EXPECT_EQ(gr.run(random_pieces(input, rng, 60000)), S_OK);
  std::vector<uint8_t> all;
  // The first file has the plain name, and later ones have a six-digit number added. The names are
  // gathered in stream order, which the joined comparison relies on.
  std::vector<std::string> names = {"dump"};
  for (int k = 0; k < 20; ++k) {
    char n[16];
    std::snprintf(n, sizeof n, "dump%06d", k);
    if (exists(dir.file(std::string(n) + ".m2v"))) names.push_back(n);
  }
  // Three files mean that at least two cuts were made.
  ASSERT_GE(names.size(), 3u);
  for (const std::string& n : names) {
    const std::vector<uint8_t> b = zandu_test::read_file(dir.file(n + ".m2v"));
    all.insert(all.end(), b.begin(), b.end());
    // The start time of 0 makes check_index demand times and frame numbers that begin anew in this
    // file.
    check_index(dir.file(n + ".m2v"), dir.file(n + ".index"), 0, 0);
    // A file begins at the headers of its first picture, so nothing precedes the first entry.
    EXPECT_EQ(read_index(dir.file(n + ".index")).entries.front().position, 0);
  }
  EXPECT_EQ(all, input);
}

// Feeds the sink from a live multiplexer instead of a prepared file, and compares the result with
// what the stock file writer makes of the same stream.
TEST(SinkIndex, MpegMultiplexerFilterUpstream) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string in = make_stream(dir, "in.m2v", "mpeg2video", 3, false);
  const std::vector<uint8_t> m2v = zandu_test::read_file(in);
  const std::vector<muxmpeg_test::input> inputs = {{muxmpeg_test::video_type(MEDIASUBTYPE_MPEG2_VIDEO), m2v}};
  // The multiplexer's program stream into the stock file writer, and the same into the sink.
  const std::string reference = dir.file("reference.mpg"), out = dir.file("out.mpg");
  {
    muxmpeg_test::graph mux(2);
    mux.add_inputs(inputs);
    mux.to_file_writer(reference);
    // Both graphs run with the same arguments, so their outputs can be compared byte for byte.
    mux.run(inputs, 71);
  }
  {
    muxmpeg_test::graph mux(2);
    mux.add_inputs(inputs);
    HRESULT hr = S_OK;
    auto* sink = static_cast<CSinkFilter*>(CSinkFilter::CreateInstance(nullptr, &hr));
    // The test holds its own reference until the release at the end, so taking the filter out of
    // the graph does not destroy it early.
    sink->NonDelegatingAddRef();
    ASSERT_EQ(sink->Config().ResetToDefaults(), S_OK);
    ASSERT_EQ(mux.g->AddFilter(sink->Base(), u"Sink"), S_OK);
    ASSERT_EQ(sink->SetFileName(W(out).c_str(), nullptr), S_OK);
    ASSERT_EQ(set_param(sink, SINK_IndexFile, VT_UINT, 1), S_OK);
    ASSERT_EQ(set_param(sink, SINK_StreamType, VT_UINT, SINK_STREAM_PS), S_OK);
    // ConnectDirect puts no other filter between the multiplexer's last pin and the sink.
    ASSERT_EQ(mux.g->ConnectDirect(mux.mux->GetPin(mux.mux->GetPinCount() - 1), sink->Pin(), nullptr), S_OK);
    mux.run(inputs, 71);
    mux.g->RemoveFilter(sink->Base());
    sink->NonDelegatingRelease();
  }
  EXPECT_EQ(zandu_test::read_file(out), zandu_test::read_file(reference));
  EXPECT_TRUE(zandu_test::decodes_cleanly(out));
  check_index(out, dir.file("out.index"), 1, 0);
}

// Checks display times when fields are repeated. The pictures of a group are spaced evenly by one
// factor, so the steps are equal within a group but differ between groups.
TEST(SinkIndex, OurEncodersPulldownStream) {
  zandu_test::TempDir dir;
  const std::string m2v = dir.file("pulldown.m2v");
  bufstream* bs = open_bufstream_write_file(m2v.c_str(), 65536, nullptr);
  const bool made = zandu_test::encode_mpeg_video_into(bs, MPEG_TYPE_MPEG2, [](mpeg_v_settings& s) {
    // 3:2 pulldown: an interlaced sequence of progressive frames, every other one repeating a field.
    // Groups of 15, so the last picture of a group repeats a field in every other group.
    s.i_frame_distance = 15;
    s.pulldown_flag = 2;
    s.frame_rate_code = 4;
    s.progressive_sequence = 0;
    s.progressive_frame = 1;
    for (int t = 0; t < 3; ++t) s.frame_pred_dct_tab[t] = 1;
    s.bit_rate = 9000000;
    s.max_bit_rate = 9000000;
  }, 520);
  close_bufstream(&bs, 0);
  // The stream is closed before the skip, so both ways out release it.
  if (!made) GTEST_SKIP() << "the toolkit's MPEG video encoder is not built";
  const std::vector<uint8_t> input = zandu_test::read_file(m2v);
  ASSERT_GT(input.size(), 2076672u);
  graph gr;
  ASSERT_EQ(gr.sink->SetFileName(W(dir.file("out.m2v")).c_str(), nullptr), S_OK);
  index_on(gr, 0);
  std::mt19937 rng(81);
  EXPECT_EQ(gr.run(random_pieces(input, rng, 60000)), S_OK);
  EXPECT_EQ(zandu_test::read_file(dir.file("out.m2v")), input);
  const index_file f = read_index(dir.file("out.index"));
  ASSERT_GT(f.entries.size(), 24u);
  // Groups in decode order (an I picture starts one); within a group, display times advance
  // by one step: a frame duration, or one and a half after a repeated field.
  std::vector<std::vector<index_entry>> groups;
  for (const index_entry& e : f.entries) {
    if (e.type == 'I' || groups.empty()) groups.emplace_back();
    groups.back().push_back(e);
  }
  std::set<int64_t> steps;
  for (std::vector<index_entry>& g : groups) {
    // Entries come in decode order; differences of display times make sense after sorting by
    // frame.
    std::sort(g.begin(), g.end(), [](const index_entry& a, const index_entry& b) { return a.frame < b.frame; });
    std::set<int64_t> in_group;
    for (size_t k = 1; k < g.size(); ++k) in_group.insert(g[k].time - g[k - 1].time);
    // A set keeps one copy of equal steps, so evenly spaced pictures leave one value, and a group
    // of one picture leaves none.
    EXPECT_LE(in_group.size(), 1u);
    steps.insert(in_group.begin(), in_group.end());
  }
  // Across the stream both spacings must turn up, the plain one and the longer one.
  ASSERT_EQ(steps.size(), 2u);
  // The set is ordered, so the first step is the smaller.
  const int64_t one = *steps.begin(), more = *steps.rbegin();
  // One frame period of the sequence header's rate.
  EXPECT_TRUE(one == 333333 || one == 333666) << one;
  // The product is cut to a whole number: 333333 * 1.5 = 499999.5 gives 499999.
  EXPECT_EQ(more, int64_t(double(one) * 1.5));
}

// A single group is spread over several files here, so cuts fall inside groups. The index of an
// uncut run serves as the reference for the entries of the pieces.
TEST(SinkIndex, GroupsLargerThanTheCropSizeAreSplitWithEveryIndexKept) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string in = make_stream(dir, "in.m2v", "mpeg2video", 3, true);
  const std::vector<uint8_t> input = zandu_test::read_file(in);
  // The reference: the whole stream's index in one file.
  std::vector<index_entry> whole;
  {
    graph gr;
    ASSERT_EQ(gr.sink->SetFileName(W(dir.file("whole.m2v")).c_str(), nullptr), S_OK);
    index_on(gr, 0);
    std::mt19937 rng(91);
    EXPECT_EQ(gr.run(random_pieces(input, rng, 60000)), S_OK);
    whole = read_index(dir.file("whole.index")).entries;
  }
  // Makes sure the reference is not nearly empty, which would leave little to compare.
  ASSERT_GT(whole.size(), 50u);
  graph gr;
  ASSERT_EQ(gr.sink->SetFileName(W(dir.file("dump.m2v")).c_str(), nullptr), S_OK);
  index_on(gr, 0);
  ASSERT_EQ(set_param(gr.sink, SINK_CropSize, VT_UI8, 100), S_OK);  // far below a group's size
  ASSERT_EQ(set_param(gr.sink, SINK_CropMode, VT_UINT, SINK_CROP_SIZE), S_OK);
  std::mt19937 rng(92);
  EXPECT_EQ(gr.run(random_pieces(input, rng, 60000)), S_OK);
  std::vector<std::string> names = {"dump"};
  for (int k = 0; k < 100; ++k) {
    char n[16];
    std::snprintf(n, sizeof n, "dump%06d", k);
    if (exists(dir.file(std::string(n) + ".m2v"))) names.push_back(n);
  }
  ASSERT_GE(names.size(), 3u);
  // Every file has its own index naming it; its entries, moved back by the file's offset in
  // the stream and by one frame and time base per file, are the whole stream's entries.
  std::vector<uint8_t> all;
  // Runs on across the files, so the entries of the pieces must follow the reference without a gap
  // or a repeat.
  size_t next = 0;
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> media = zandu_test::read_file(dir.file(n + ".m2v"));
    const index_file f = read_index(dir.file(n + ".index"));
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.name, ".\\" + n + ".m2v");
    EXPECT_EQ(f.count, f.entries.size());
    // The bytes of the files before this one are the stream position of its first byte; adding it
    // undoes the rebasing.
    const int64_t offset = int64_t(all.size());
    for (size_t i = 0; i < f.entries.size(); ++i, ++next) {
      ASSERT_LT(next, whole.size());
      const index_entry& e = f.entries[i];
      const index_entry& w = whole[next];
      EXPECT_EQ(e.position + offset, w.position) << i;
      EXPECT_EQ(e.type, w.type) << i;
      // next - i is the reference entry matching this file's first one. Frame numbers may be
      // shifted, but by one amount per file: if the first entry moved from 14 to 2, the others
      // must differ by 12 as well. Times follow the same rule.
      EXPECT_EQ(w.frame - e.frame, whole[next - i].frame - f.entries[0].frame) << i;
      EXPECT_EQ(w.time - e.time, whole[next - i].time - f.entries[0].time) << i;
      // Rules out an entry that landed in the wrong file, pointing past this one's end, before its
      // bytes are read.
      ASSERT_LT(size_t(e.position) + 3, media.size());
      EXPECT_TRUE(media[e.position] == 0 && media[e.position + 1] == 0 && media[e.position + 2] == 1) << i;
    }
    all.insert(all.end(), media.begin(), media.end());
  }
  // No entry was lost at a cut.
  EXPECT_EQ(next, whole.size());
  EXPECT_EQ(all, input);
}

TEST(SinkIndex, HeldBackBytesAreBounded) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  // More than the bound (64 MiB) of a transport stream whose video is not on the PID asked
  // for: it passes detection, but no I picture of the indexed stream ever comes.
  const std::string ts = dir.file("in.ts");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25:duration=3,noise=alls=100:allf=t+u",
                                  "-c:v", "mpeg2video", "-q:v", "1", "-f", "mpegts", ts})
                  .ok());
  const std::vector<uint8_t> input = zandu_test::read_file(ts);
  // The margin above the limit leaves data to arrive after the index has given up.
  ASSERT_GT(input.size(), sink::CSinkInputPin::kHeldBackLimit + 4000000);
  graph gr;
  ASSERT_EQ(gr.sink->SetFileName(W(dir.file("out.ts")).c_str(), nullptr), S_OK);
  index_on(gr, 2, 101);
  ASSERT_EQ(gr.control->Run(), S_OK);
  std::mt19937 rng(93);
  gr.source->Push(random_pieces(input, rng, 100000));
  // Everything is checked first while the graph still runs, since Stop would write held bytes
  // anyway and hide a missing limit.
  gr.source->WaitIdle();
  // Past the bound the index rests and the held bytes went out unindexed, before the stop.
  EXPECT_GT(zandu_test::read_file(dir.file("out.ts")).size(), sink::CSinkInputPin::kHeldBackLimit);
  // The switch reads 0 while the index rests and is back to 1 after Stop, so giving up lasts for
  // this run.
  EXPECT_EQ(gr.sink->Settings().index_switch, 0u);
  EXPECT_EQ(gr.control->Stop(), S_OK);
  EXPECT_EQ(zandu_test::read_file(dir.file("out.ts")), input);
  EXPECT_EQ(gr.sink->Settings().index_switch, 1u);
  EXPECT_TRUE(read_index(dir.file("out.index")).entries.empty());
}

// Turning the index off in mid-stream must first write the held bytes, or the later pieces would
// land in front of them.
TEST(SinkIndex, IndexSwitchedOffWhileRunningKeepsTheBytesInOrder) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::vector<uint8_t> input = zandu_test::read_file(make_stream(dir, "in.m2v", "mpeg2video", 4, false));
  for (bool by_output : {false, true}) {
    SCOPED_TRACE(by_output ? "Append File" : "Don't create");
    ::unlink(dir.file("out.m2v").c_str());
    graph gr;
    ASSERT_EQ(gr.sink->SetFileName(W(dir.file("out.m2v")).c_str(), nullptr), S_OK);
    index_on(gr, 0);
    ASSERT_EQ(gr.control->Run(), S_OK);
    // Despite the name, the first part is two thirds of the input, enough for groups to be indexed
    // before the switch.
    const size_t half = input.size() * 2 / 3;
    std::mt19937 rng(94);
    std::vector<PushItem> first = random_pieces(std::vector<uint8_t>(input.begin(), input.begin() + long(half)), rng, 60000);
    // The dropped last item holds no input bytes, since the output must still equal the input; the
    // stream goes on with the second push.
    first.pop_back();
    gr.source->Push(std::move(first));
    gr.source->WaitIdle();
    // Held bytes wait for the next I picture; turning the index off writes them first.
    if (by_output) {
      // Choosing append output turns the index off as well, without touching its own setting.
      ASSERT_EQ(set_param(gr.sink, SINK_Output, VT_UINT, SINK_OUTPUT_APPEND), S_OK);
    } else {
      ASSERT_EQ(set_param(gr.sink, SINK_IndexFile, VT_UINT, 0), S_OK);
    }
    gr.source->Push(random_pieces(std::vector<uint8_t>(input.begin() + long(half), input.end()), rng, 60000));
    gr.source->WaitIdle();
    EXPECT_EQ(gr.control->Stop(), S_OK);
    EXPECT_EQ(zandu_test::read_file(dir.file("out.m2v")), input);
    // The user's choice outlasts Stop, unlike the rest in HeldBackBytesAreBounded.
    EXPECT_EQ(gr.sink->Settings().index_switch, 0u);
    const index_file f = read_index(dir.file("out.index"));
    // Entries written before the switch stay in the file, and the header's count still matches
    // them.
    EXPECT_FALSE(f.entries.empty());
    EXPECT_EQ(f.count, f.entries.size());
  }
}
