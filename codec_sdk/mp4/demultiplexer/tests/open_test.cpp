// Opening files: file and stream information against ffprobe, and every message and limit of
// the interface.
#include <dlfcn.h>

#include <cstring>

#include "dmux_harness.h"

namespace {

using namespace dmux_test;
using zandu_test::Fields;

// Maps ffprobe's codec name to the stream type the demultiplexer should report. A codec missing
// from the table gives 0, so a new test file with another codec needs an entry here first.
int32_t ExpectedType(const Fields& st) {
  static const std::map<std::string, int32_t> types = {
      {"h264", MP4DMUX_AVC}, {"mpeg4", MP4DMUX_MPEG4_VIDEO}, {"h263", MP4DMUX_H263},
      {"mpeg2video", MP4DMUX_MPEG2_VIDEO}, {"aac", MP4DMUX_AAC}, {"mp3", MP4DMUX_MPEG_AUDIO},
      {"pcm_s16be", MP4DMUX_PCM_BE}, {"amr_nb", MP4DMUX_AMR}};
  auto it = types.find(st.at("codec_name"));
  return it == types.end() ? 0 : it->second;
}

class InfoMatchesFfprobe : public ::testing::TestWithParam<const char*> {};

// Compares stream i with ffprobe's stream i, so it relies on equal numbers and equal order. A file
// with a track that is left out would fail the count, which is why mpeg4_ac3.mov has a test of its
// own below.
TEST_P(InfoMatchesFfprobe, FileAndStreams) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const std::string path = File(GetParam());
  ASSERT_FALSE(path.empty()) << "ffmpeg could not make " << GetParam();
  Demux dm;
  ASSERT_EQ(dm.Open(path), 0) << dm.msg.Last();
  const file_info_struct f = dm.File();
  const auto streams = zandu_test::probe_streams(path, {"-count_packets"});
  ASSERT_EQ(size_t(f.stream_count), streams.size());
  // The unary plus here and below hands the macro a plain value, as EXPECT_EQ takes its operands
  // by reference and would otherwise bind to the struct's field.
  EXPECT_EQ(+f.file_type, 7);
  EXPECT_EQ(uint64_t(f.file_size), zandu_test::read_file(path).size());
  double longest = 0;
  for (int i = 0; i < f.stream_count; ++i) {
    const stream_info_struct s = dm.Stream(i);
    const double duration = s.duration;
    const Fields& st = streams[size_t(i)];
    SCOPED_TRACE(st.at("codec_name"));
    EXPECT_EQ(+s.stream_type, ExpectedType(st));
    // ffprobe prints the id in hexadecimal with a prefix, such as 0x1, which base 16 accepts.
    EXPECT_EQ(+s.track_id, std::stoul(st.at("id"), nullptr, 16));
    // PCM tracks count chunks, which ffmpeg cuts into packets of its own size.
    if (s.stream_type != MP4DMUX_PCM_BE) {
      // nb_read_packets is present only because -count_packets was passed to the probe above.
      EXPECT_EQ(std::to_string(s.sample_count), st.at("nb_read_packets"));
    }
    longest = std::max(longest, duration);
    if (st.at("codec_type") == "video") {
      // The track's own 25 frames per second in 27 MHz ticks, whatever the sound track lasts.
      EXPECT_EQ(+s.frame_period, 1080000);
      EXPECT_EQ(+s.sample_rate, 0);
      // The tolerance is a little more than one frame of 0.04 s.
      EXPECT_NEAR(duration, std::stod(st.at("nb_frames")) / 25.0, 0.05);
    } else {
      EXPECT_EQ(+s.frame_period, 0);
      if (s.stream_type == MP4DMUX_PCM_BE) {
        EXPECT_EQ(std::to_string(s.sample_rate), st.at("sample_rate"));
        EXPECT_EQ(std::to_string(s.channels), st.at("channels"));
        EXPECT_EQ(std::to_string(s.bits_per_sample), st.at("bits_per_sample"));
      } else {
        // Rate and channels are filled in only for PCM; for coded sound the interface reports 0.
        EXPECT_EQ(+s.sample_rate, 0);
        EXPECT_EQ(+s.channels, 0);
      }
      // ffprobe may leave the duration out or print N/A, and then at() or stod() would throw.
      if (st.count("duration") && st.at("duration") != "N/A") {
        EXPECT_NEAR(duration, std::stod(st.at("duration")), 0.06);
      }
    }
  }
  const double fileDuration = f.duration;
  // The file lasts as long as its longest track.
  EXPECT_NEAR(fileDuration, longest, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Files, InfoMatchesFfprobe,
                         ::testing::Values("avc_aac.mp4", "avc_aac_fast.mp4", "avc_negative.mp4", "mpeg4_mp3.mp4",
                                           "h263_aac.3gp", "mpeg2.mp4", "pcm.mov", "amr.3gp", "co64.mp4",
                                           "mpeg4_mp3.mov"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // avc_aac.mp4 becomes avc_aac_mp4. Keeping the extension keeps
                           // mpeg4_mp3.mp4 and mpeg4_mp3.mov apart, as names must be unique.
                           std::string n = info.param;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Replaces every occurrence of a four-byte text (box types, handler types) in a file's bytes.
std::vector<uint8_t> Patched(const std::string& path, const char* from, const char* to) {
  // The length of the file stays the same, so box sizes and sample offsets remain valid. The scan
  // knows nothing of boxes and would also change a match inside the media data. Both texts must
  // have at least four characters.
  auto b = zandu_test::read_file(path);
  for (size_t i = 0; i + 4 <= b.size(); ++i)
    if (std::memcmp(&b[i], from, 4) == 0) std::memcpy(&b[i], to, 4);
  return b;
}

// Each case writes a damaged or unsupported file, expects Open to fail with the given last
// message, and then checks that the demultiplexer still counts as closed.
TEST(Open, RefusedFilesGiveTheirMessages) {
  const std::string avc = File("avc_aac.mp4"), fast = File("avc_aac_fast.mp4"), mjpeg = File("mjpeg.mov");
  if (avc.empty() || fast.empty() || mjpeg.empty()) GTEST_SKIP() << "ffmpeg could not make the files";
  zandu_test::TempDir dir;
  const auto whole = zandu_test::read_file(avc);
  const auto fastBytes = zandu_test::read_file(fast);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"only mjp2 video", Patched(File("mpeg2.mp4"), "mp4v", "mjp2"), "Unknown file type"},
      {"other handlers", {}, "Unable to parse file"},
      {"only an unknown video entry (left out)", zandu_test::read_file(mjpeg), "Unknown file type"},
      {"no movie box (cut before it)", std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 2)),
       "Unable to parse file"},
      {"cut inside the movie box", std::vector<uint8_t>(fastBytes.begin(), fastBytes.begin() + 600),
       "Unable to parse file"},
      {"cut inside the media data", std::vector<uint8_t>(fastBytes.begin(), fastBytes.begin() + long(fastBytes.size() * 2 / 3)),
       "Unable to parse file"},
  };
  // Every track with a handler the engine does not keep: nothing to index.
  {
    auto b = whole;
    // In an hdlr box the type is followed by four bytes of version and flags and four reserved
    // ones, so the handler type begins 12 bytes after the start of "hdlr". The bound of 16 keeps
    // those last four bytes inside the file.
    for (size_t i = 0; i + 16 <= b.size(); ++i)
      if (std::memcmp(&b[i], "hdlr", 4) == 0) std::memcpy(&b[i + 12], "text", 4);
    cases[1].bytes = b;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one path. The Demux of a round is destroyed at the end of that round, before
    // the next case overwrites the file.
    const std::string path = dir.file("case.mp4");
    ASSERT_TRUE(zandu_test::write_file(path, c.bytes));
    Demux dm;
    EXPECT_EQ(dm.Open(path), 1);
    ASSERT_FALSE(dm.msg.errors.empty());
    EXPECT_EQ(dm.msg.Last(), c.message);
    // An unknown type gives exactly one message. For a parse failure only the last message is
    // fixed, so others may come before it.
    if (std::string(c.message) == "Unknown file type") {
      EXPECT_EQ(dm.msg.errors.size(), 1u);
    }
    file_info_struct f{};
    EXPECT_EQ(mp4DemuxGetFileInfo(dm.d, &f), 1);
    EXPECT_EQ(dm.msg.Last(), "A file is not open");
  }
}

// A track whose entry the engine does not deliver (AC-3 in QuickTime) is left out: the file opens
// with its other tracks, numbered as before; its samples are passed over (PushMatchesFfmpeg).
TEST(Open, UnsupportedTrackIsLeftOut) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const std::string path = File("mpeg4_ac3.mov");
  ASSERT_FALSE(path.empty());
  const auto streams = zandu_test::probe_streams(path);
  ASSERT_EQ(streams.size(), 2u);
  ASSERT_EQ(streams[1].at("codec_name"), "ac3");
  Demux dm;
  ASSERT_EQ(dm.Open(path), 0) << dm.msg.Last();
  // Leaving the track out is not reported as an error.
  EXPECT_TRUE(dm.msg.errors.empty());
  ASSERT_EQ(dm.File().stream_count, 1);
  EXPECT_EQ(+dm.Stream(0).stream_type, MP4DMUX_MPEG4_VIDEO);
  EXPECT_EQ(+dm.Stream(0).track_id, std::stoul(streams[0].at("id"), nullptr, 16));
}

// Walks one demultiplexer through its states: no file open, a file with one parser, all 64 parser
// slots taken, then reopened in pull mode. The steps depend on the state left by those before
// them, so they can't be reordered freely.
TEST(Open, MessagesAndLimits) {
  const std::string avc = File("avc_aac.mp4");
  if (avc.empty()) GTEST_SKIP() << "ffmpeg could not make the files";
  Messages m;
  // The message arrives although the settings are null, so the printer has to be looked up before
  // the settings are checked.
  EXPECT_EQ(mp4DemuxNew(&Messages::Lookup, &m, nullptr), nullptr);
  EXPECT_EQ(m.Last(), "Invalid settings parameter");

  Capture out, a, b;  // outputs outlive the parsers
  Demux dm;
  const std::string tooLong(32768, 'a');
  const std::u16string wideTooLong(32768, u'a');
  stream_info_struct si{};
  file_info_struct fi{};
  mp4dmux_parser_settings ps{};
  mp4dmux_stream_settings ss{};
  mp4dmux_seek_info seek{};
  // One refused call with its result and message. The calls capture by reference and run only in
  // the loops below, so they see the variables as they are then.
  struct Row {
    const char* what;
    std::function<int()> call;
    int result;
    std::string message;
  };
  // The failure value depends on the function: 1 for most, 0 for NewParser because parser numbers
  // start at 1, and -1 for Push because 0 there means the end of the data.
  std::vector<Row> before = {
      {"null name", [&] { return mp4DemuxOpen(dm.d, 0, nullptr); }, 1, "Invalid filename parameter"},
      {"empty name", [&] { return mp4DemuxOpen(dm.d, 0, ""); }, 1, "Invalid filename parameter"},
      {"long name", [&] { return mp4DemuxOpen(dm.d, 0, tooLong.c_str()); }, 1, "Unable to handle filename length"},
      {"null wide name", [&] { return mp4DemuxOpenW(dm.d, 0, nullptr); }, 1, "Invalid filename parameter"},
      {"long wide name", [&] { return mp4DemuxOpenW(dm.d, 0, wideTooLong.c_str()); }, 1,
       "Unable to handle filename length"},
      {"missing file", [&] { return mp4DemuxOpen(dm.d, 0, "/nonexistent/zandu.mp4"); }, 1,
       "Unable to get the file size of file /nonexistent/zandu.mp4"},
      {"closed: file info", [&] { return mp4DemuxGetFileInfo(dm.d, &fi); }, 1, "A file is not open"},
      {"closed: parser", [&] { return mp4DemuxNewParser(dm.d, &ps); }, 0, "A file is not open"},
      {"closed: push", [&] { return mp4DemuxPush(dm.d, 1); }, -1, "A file is not open"},
  };
  for (auto& r : before) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.call(), r.result);
    // Messages are compared letter for letter, so a change of wording in the library has to be
    // made here as well.
    EXPECT_EQ(dm.msg.Last(), r.message);
  }
  ASSERT_EQ(dm.Open(avc), 0) << dm.msg.Last();
  const int32_t parser = dm.Parser();
  ASSERT_EQ(parser, 1) << dm.msg.Last();
  // Samples count from 0, so this number is the first one that is out of range.
  const int64_t videoSamples = dm.Stream(0).sample_count;
  // The file has two streams, 0 and 1. The upper limit printed in the range messages is the stream
  // count, which is itself refused, as the row for stream 2 shows. Parser numbers run from 1 to
  // 64: 0 and 65 lie outside, while 2, 3 and 7 are in range but name empty slots.
  std::vector<Row> after = {
      {"second open", [&] { return dm.Open(avc); }, 1, "A file is already open"},
      {"null file info", [&] { return mp4DemuxGetFileInfo(dm.d, nullptr); }, 1, "Invalid file_info_struct paramater"},
      {"null stream info", [&] { return mp4DemuxGetStreamInfo(dm.d, nullptr, 0); }, 1,
       "Invalid stream_info_struct paramater"},
      {"stream 5 of 2", [&] { return mp4DemuxGetStreamInfo(dm.d, &si, 5); }, 1, "Invalid stream number 5, range is 0 .. 2"},
      {"stream -1", [&] { return mp4DemuxGetStreamInfo(dm.d, &si, -1); }, 1, "Invalid stream number -1, range is 0 .. 2"},
      {"null parser settings", [&] { return mp4DemuxNewParser(dm.d, nullptr); }, 0,
       "Invalid mp4dmux_parser_settings parameter"},
      {"add: parser 0", [&] { return dm.Add(0, 0, &out.bs); }, 1, "Invalid parser number"},
      {"add: parser 65", [&] { return dm.Add(65, 0, &out.bs); }, 1, "Invalid parser number"},
      {"add: empty parser slot", [&] { return dm.Add(2, 0, &out.bs); }, 1, "Invalid parser number"},
      {"add: null settings", [&] { return mp4DemuxAddStream(dm.d, parser, nullptr); }, 1,
       "Invalid mp4dmux_stream_settings parameter"},
      {"add: stream 2", [&] { return dm.Add(parser, 2, &out.bs); }, 1, "Invalid stream number, range is 0 .. 2"},
      {"add: null output", [&] { return dm.Add(parser, 0, nullptr); }, 1, "Invalid info bufstream field"},
      {"remove: stream 9", [&] {
         // Only the stream number matters in this row, because it is refused before an output is
         // needed.
         ss.stream_number = 9;
         return mp4DemuxRemoveStream(dm.d, parser, &ss);
       }, 1, "Invalid stream number, range is 0 .. 2"},
      {"seek: parser 7", [&] {
         seek = mp4dmux_seek_info{7, 0, 0};
         return mp4DemuxSeek(dm.d, &seek);
       }, 1, "Invalid parser number"},
      {"seek: stream 3", [&] {
         seek = mp4dmux_seek_info{parser, 3, 0};
         return mp4DemuxSeek(dm.d, &seek);
       }, 1, "Invalid stream number"},
      {"seek: sample count", [&] {
         // With n samples the last valid one is n - 1, so n itself must fail.
         seek = mp4dmux_seek_info{parser, 0, videoSamples};
         return mp4DemuxSeek(dm.d, &seek);
       }, 1, "Invalid seek sample"},
      {"seek: negative sample", [&] {
         seek = mp4dmux_seek_info{parser, 0, -1};
         return mp4DemuxSeek(dm.d, &seek);
       }, 1, "Invalid seek sample"},
      {"push: parser 3", [&] { return mp4DemuxPush(dm.d, 3); }, -1, "Invalid parser number"},
      {"sleep: parser 0", [&] { return mp4DemuxSleepParser(dm.d, 0); }, 1, "Invalid parser number"},
      {"wake: parser 0", [&] { return mp4DemuxWakeParser(dm.d, 0); }, 1, "Invalid parser number"},
      {"size: parser 0", [&] { return mp4DemuxUpdateFilesize(dm.d, 0, 1, 0); }, 1, "Invalid parser number"},
      {"split: parser 0", [&] { return mp4DemuxSetFirstSplitRead(dm.d, 0, nullptr); }, 1, "Invalid parser number"},
  };
  for (auto& r : after) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.call(), r.result);
    EXPECT_EQ(dm.msg.Last(), r.message);
  }
  // A plain file takes its size from the file system; 0 is no error there.
  EXPECT_EQ(mp4DemuxUpdateFilesize(dm.d, parser, 0, 0), 0);
  // 64 parsers, then the limit's message.
  for (int i = 2; i <= 64; ++i) ASSERT_EQ(dm.Parser(), i) << dm.msg.Last();
  // The 65th request returns 0, the same value as the other NewParser failures.
  EXPECT_EQ(dm.Parser(), 0);
  EXPECT_EQ(dm.msg.Last(), "The maximum (64) number or parsers have been created");
  // A freed slot can be used again, and the next parser takes its number.
  mp4DemuxFreeParser(dm.d, 64);
  EXPECT_EQ(dm.Parser(), 64);
  // No result is checked for FreeParser, so the message is the sign that 0 was refused.
  mp4DemuxFreeParser(dm.d, 0);
  EXPECT_EQ(dm.msg.Last(), "Invalid parser number");
  // Pull mode takes one stream.
  mp4dmux_parser_settings pull{};
  pull.pull_mode = 1;
  // Close has to come before the second Open, which would be refused with a file still open. It
  // also gives back the parser slots, all 64 of which are in use here.
  mp4DemuxClose(dm.d);
  ASSERT_EQ(dm.Open(avc), 0);
  const int32_t pp = dm.Parser(pull);
  ASSERT_EQ(dm.Add(pp, 0, &a.bs), 0);
  // The first stream stays attached after this refusal, and the removal below relies on that.
  EXPECT_EQ(dm.Add(pp, 1, &b.bs), 1);
  EXPECT_EQ(dm.msg.Last(), "Only one stream is allowed in pull mode");
  // RemoveStream gives the output its own handler back.
  ss = mp4dmux_stream_settings{0, &a.bs};
  // While the stream is attached, the demultiplexer keeps a context in the output; removal has to
  // clear it.
  EXPECT_NE(a.bs.aux_context, nullptr);
  EXPECT_EQ(mp4DemuxRemoveStream(dm.d, pp, &ss), 0);
  EXPECT_EQ(a.bs.aux_context, nullptr);
  demux_packet_info rec{};
  // The size must equal the record's, or Capture's handler would return -1 and store nothing.
  EXPECT_EQ(a.bs.auxinfo(&a.bs, 0, MP4DMUX_AUX_SAMPLE, &rec, sizeof rec), 0);
  EXPECT_EQ(a.records.size(), 1u);  // the capture's own handler took it
}

// Opens the same bytes through callbacks and by name and expects identical information, then
// checks UTF-16 names.
TEST(Open, CallbackModesAndWideNames) {
  const std::string avc = File("avc_aac.mp4");
  if (avc.empty()) GTEST_SKIP() << "ffmpeg could not make the files";
  const auto bytes = zandu_test::read_file(avc);
  // A caller's source over memory.
  struct Memory {
    const std::vector<uint8_t>* b;
    uint64_t at = 0;
  } mem{&bytes};
  mp4dmux_settings s{};
  s.source_callbacks = 1;
  s.source_context = &mem;
  // The callbacks offer no way to ask for the size, so it is given up front.
  s.file_size = bytes.size();
  s.source_seek = [](void* c, uint32_t lo, uint32_t hi) -> int32_t {
    auto* m = static_cast<Memory*>(c);
    // The position arrives in two halves and the high one is widened before the shift: hi 1 and lo
    // 5 give 4294967301. Seeking exactly to the end is allowed, and a read there returns 0 bytes.
    const uint64_t p = uint64_t(hi) << 32 | lo;
    if (p > m->b->size()) return 1;
    m->at = p;
    return 0;
  };
  s.source_read = [](void* c, uint8_t* dst, uint32_t n) -> int32_t {
    auto* m = static_cast<Memory*>(c);
    // This can't wrap, because the seek refuses positions past the end and a read advances by no
    // more than what is left. Near the end the read is short: with 100 bytes left, a request for
    // 300 returns 100.
    const uint64_t left = m->b->size() - m->at;
    const uint32_t k = uint32_t(std::min<uint64_t>(n, left));
    std::memcpy(dst, m->b->data() + m->at, k);
    m->at += k;
    return int32_t(k);
  };
  Demux src(s);
  // With callbacks a null name is accepted, while an ordinary open refuses it.
  ASSERT_EQ(mp4DemuxOpen(src.d, 0, nullptr), 0) << src.msg.Last();
  Demux file;
  ASSERT_EQ(file.Open(avc), 0);
  const file_info_struct a = src.File(), b = file.File();
  // Comparing the raw bytes covers every field, including ones added later.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  for (int i = 0; i < 2; ++i) {
    const stream_info_struct x = src.Stream(i), y = file.Stream(i);
    EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0);
  }
  const int32_t p = src.Parser();
  // With callbacks the caller supplies the size, so 0 is an error here, unlike for the plain file
  // in MessagesAndLimits.
  EXPECT_EQ(mp4DemuxUpdateFilesize(src.d, p, 0, 0), 1);
  EXPECT_EQ(src.msg.Last(), "Invalid 0 file size");

  // OpenW reads the UTF-16 name as UTF-8; after Close a narrow Open reads its own file.
  zandu_test::TempDir dir;
  // C3 A9 is the UTF-8 form of the single UTF-16 unit 00E9 used in the wide name, so both spell
  // the same file.
  const std::string wideName = dir.file("\xC3\xA9t\xC3\xA9.mp4");
  ASSERT_TRUE(zandu_test::write_file(wideName, bytes));
  // The folder is widened byte by byte, which is right only while its path is plain ASCII.
  const std::u16string w = std::u16string(dir.path().begin(), dir.path().end()) + u"/\u00e9t\u00e9.mp4";
  Demux wide;
  ASSERT_EQ(mp4DemuxOpenW(wide.d, 0, w.c_str()), 0) << wide.msg.Last();
  EXPECT_EQ(+wide.File().stream_count, 2);
  mp4DemuxClose(wide.d);
  const std::string mp3 = File("mpeg4_mp3.mp4");
  if (!mp3.empty()) {
    ASSERT_EQ(wide.Open(mp3), 0);
    EXPECT_EQ(+wide.Stream(1).stream_type, MP4DMUX_MPEG_AUDIO);
  }
}

}  // namespace

namespace {

// The file reader binds the library by these seventeen names.
TEST(Library, ExportsTheSeventeenNames) {
  // RTLD_NOW resolves the library's undefined functions at load time, so a missing one fails at
  // the next line with dlerror's text. RTLD_LOCAL keeps its names out of the program's global
  // lookup.
  void* lib = dlopen((zandu_test::bin_dir() + "/zandump4dmux.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // The names are looked up as unmangled text, so an export that loses its C linkage fails here
  // too.
  for (const char* name : {"New", "Free", "Open", "OpenW", "Close", "GetFileInfo", "GetStreamInfo", "NewParser",
                           "FreeParser", "AddStream", "RemoveStream", "Seek", "Push", "WakeParser", "SleepParser",
                           "UpdateFilesize", "SetFirstSplitRead"})
    EXPECT_NE(dlsym(lib, (std::string("mp4Demux") + name).c_str()), nullptr) << name;
  EXPECT_EQ(dlsym(lib, "DmuxPushStep"), nullptr);  // everything else stays inside
  dlclose(lib);
}

}  // namespace
