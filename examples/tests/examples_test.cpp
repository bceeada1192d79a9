// The example programs at their small sizes, as a user runs them: the files they write are read
// by ffprobe and decoded by ffmpeg without a message, dvdauthor makes a title of the VOB, tsinfo
// finds the transport stream's tables, and read_file counts the frames ffprobe counts and writes
// the pictures ffmpeg decodes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zandu_test/peers.h"

namespace {

std::string program(const std::string& name) { return zandu_test::bin_dir() + "/" + name; }

// The makers run once for the whole program, into one folder.
struct Made {
  zandu_test::TempDir dir;
  std::string out[3];  // what each maker printed
  bool ok[3] = {};
  Made() {
    const char* makers[] = {"make_dvd", "make_mp4", "make_mxf"};
    for (int i = 0; i < 3; ++i) {
      const zandu_test::RunResult r = zandu_test::run({program(makers[i]), dir.path(), "--small"}, 300);
      ok[i] = r.ok();
      out[i] = r.out + r.err;
    }
  }
  std::string file(const std::string& name) const { return dir.file(name); }
};

const Made& made() {
  static Made m;
  return m;
}

// A PPM picture (P6, 8 bits) as its RGB bytes.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Picture read_ppm(const std::string& path) {
  Picture p;
  const std::vector<uint8_t> bytes = zandu_test::read_file(path);
  int max = 0, consumed = 0;
  const std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
  if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &p.width, &p.height, &max, &consumed) != 3 || max != 255) return {};
  const size_t start = size_t(consumed) + 1, size = size_t(p.width) * p.height * 3;
  if (bytes.size() < start + size) return {};
  p.rgb.assign(bytes.begin() + long(start), bytes.begin() + long(start + size));
  return p;
}

// What read_file printed: its video frame count and the pictures it wrote (frame, file).
struct Reading {
  long long frames = -1;
  std::vector<std::pair<long long, std::string>> pictures;
  std::string wav;
  std::string text;
};

Reading read_with_example(const std::string& file, const std::string& folder, const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv;
  if (!env.empty()) {
    argv.push_back("env");
    argv.insert(argv.end(), env.begin(), env.end());
  }
  argv.insert(argv.end(), {program("read_file"), file, folder});
  const zandu_test::RunResult r = zandu_test::run(argv, 300);
  Reading reading;
  reading.text = r.out + r.err;
  EXPECT_TRUE(r.ok()) << reading.text;
  // "  frames: 25, 1.00 s" (the reader) or "  frames: 25 decoded" (the MP4 road), then one
  // "  frame N -> picture" line per picture and "  audio: N samples -> sound".
  const std::string& t = reading.text;
  const size_t frames = t.find("\n  frames: ");
  if (frames != std::string::npos) reading.frames = std::atoll(t.c_str() + frames + 11);
  for (size_t at = t.find("\n  frame "); at != std::string::npos; at = t.find("\n  frame ", at + 1)) {
    const size_t arrow = t.find(" -> ", at), end = t.find('\n', at + 1);
    if (arrow < end) reading.pictures.push_back({std::atoll(t.c_str() + at + 9), t.substr(arrow + 4, end - arrow - 4)});
  }
  const size_t audio = t.find(" samples -> ");
  if (audio != std::string::npos) reading.wav = t.substr(audio + 12, t.find('\n', audio) - audio - 12);
  return reading;
}

long long ffprobe_frames(const std::string& file) {
  const auto streams = zandu_test::probe_streams(file, {"-count_frames", "-select_streams", "v:0"});
  if (streams.empty() || !streams[0].count("nb_read_frames")) return -1;
  return std::stoll(streams[0].at("nb_read_frames"));
}

// read_file's pictures against ffmpeg's decode of the same file (RGB through ffmpeg's own
// conversion): each is closest to the frame of its number, and close to it. The clip moves and
// carries new noise in every picture, so a neighbouring frame is much further away.
void expect_pictures_match(const std::string& file, const Reading& reading, size_t expected) {
  ASSERT_EQ(reading.pictures.size(), expected) << reading.text;
  const Picture first = read_ppm(reading.pictures[0].second);
  ASSERT_GT(first.width, 0) << reading.pictures[0].second;
  const auto raw = zandu_test::decode_raw_video(file, "rgb24");
  ASSERT_TRUE(raw.has_value());
  const size_t size = first.rgb.size();
  const size_t count = raw->size() / size;
  for (const auto& [frame, path] : reading.pictures) {
    SCOPED_TRACE(path);
    const Picture ours = read_ppm(path);
    ASSERT_EQ(ours.rgb.size(), size);
    ASSERT_LT(size_t(frame), count);
    auto psnr_at = [&](long long k) { return zandu_test::psnr_8bit(ours.rgb.data(), raw->data() + size_t(k) * size, size); };
    const double same = psnr_at(frame);
    EXPECT_GT(same, 35.0);
    for (long long k : {frame - 1, frame + 1}) {
      if (k < 0 || size_t(k) >= count) continue;
      EXPECT_GT(same, psnr_at(k) + 3.0) << "frame " << k;
    }
  }
}

TEST(Examples, MakersWriteFilesThatFfprobeAndFfmpegReadWithoutAMessage) {
  ZANDU_REQUIRE_PEER("ffprobe");
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Made& m = made();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(m.ok[i]) << m.out[i];
  for (const char* name : {"dvd.vob", "dvd.ts", "clip.mp4", "camera.mxf"}) {
    SCOPED_TRACE(name);
    const std::string file = m.file(name);
    ASSERT_TRUE(std::filesystem::exists(file));
    const zandu_test::RunResult probe = zandu_test::run({"ffprobe", "-v", "error", file});
    EXPECT_TRUE(probe.ok());
    EXPECT_EQ(probe.err, "");
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
    // Each maker prints one line per file with its size.
    EXPECT_NE((m.out[0] + m.out[1] + m.out[2]).find(file), std::string::npos);
  }
  const auto mxf = zandu_test::probe_streams(m.file("camera.mxf"), {"-select_streams", "v:0"});
  ASSERT_EQ(mxf.size(), 1u);
  EXPECT_EQ(mxf[0].at("pix_fmt"), "yuv422p");
  EXPECT_EQ(mxf[0].at("profile"), "4:2:2");
}

TEST(Examples, DvdauthorMakesATitleOfTheVob) {
  ZANDU_REQUIRE_PEER("dvdauthor");
  const Made& m = made();
  ASSERT_TRUE(m.ok[0]) << m.out[0];
  const std::string disc = m.file("disc");
  const zandu_test::RunResult title = zandu_test::run({"dvdauthor", "-o", disc, "-t", "-v", "pal", m.file("dvd.vob")});
  EXPECT_TRUE(title.ok()) << title.err;
  EXPECT_EQ(title.err.find("WARN"), std::string::npos) << title.err;
  EXPECT_EQ(title.err.find("ERR"), std::string::npos) << title.err;
  EXPECT_GT(zandu_test::read_file(disc + "/VIDEO_TS/VTS_01_0.IFO").size(), 0u);
}

TEST(Examples, TsinfoFindsTheTransportStreamsTables) {
  ZANDU_REQUIRE_PEER("tsinfo");
  const Made& m = made();
  ASSERT_TRUE(m.ok[0]) << m.out[0];
  const zandu_test::RunResult r = zandu_test::run({"tsinfo", "-max", "2000", m.file("dvd.ts")});
  EXPECT_TRUE(r.ok()) << r.err;
  EXPECT_NE(r.out.find("is PAT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("is PMT"), std::string::npos) << r.out;
}

// The reader's road (VOB, TS) and the MP4 road: frame counts, pictures and sound.
TEST(Examples, ReadFileCountsTheFramesAndWritesThePicturesFfmpegDecodes) {
  ZANDU_REQUIRE_PEER("ffprobe");
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Made& m = made();
  ASSERT_TRUE(m.ok[0] && m.ok[1]) << m.out[0] << m.out[1];
  zandu_test::TempDir out;
  for (const char* name : {"dvd.vob", "dvd.ts", "clip.mp4"}) {
    SCOPED_TRACE(name);
    const std::string file = m.file(name);
    const Reading r = read_with_example(file, out.path());
    EXPECT_EQ(r.frames, ffprobe_frames(file)) << r.text;
    EXPECT_EQ(r.frames, 25);
    expect_pictures_match(file, r, 4);
    // The sound: a WAV file that ffprobe reads, with the samples ffmpeg decodes from the file
    // (the same count; our Layer II decoder and ffmpeg's differ only in their rounding).
    ASSERT_FALSE(r.wav.empty()) << r.text;
    const auto wav = zandu_test::probe_streams(r.wav);
    ASSERT_EQ(wav.size(), 1u);
    EXPECT_EQ(wav[0].at("codec_name"), "pcm_s16le");
    EXPECT_EQ(wav[0].at("channels"), "2");
    int channels = 0, rate = 0;
    const auto theirs = zandu_test::decode_pcm16(file, &channels, &rate);
    ASSERT_TRUE(theirs.has_value());
    const auto ours = zandu_test::decode_pcm16(r.wav);
    ASSERT_TRUE(ours.has_value());
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 48000);
    ASSERT_EQ(ours->size(), theirs->size());
    EXPECT_GT(zandu_test::snr_db(theirs->data(), ours->data(), ours->size()), 60.0);
  }
}

// MXF files go through the reader's MXF road, which binds an MXF demultiplexer by name from the
// reader's folder; the toolkit has none, so the test assembles a folder with the stand-in the
// reader's own tests use (pictures only: the stand-in reads no sound descriptors).
TEST(Examples, ReadFileReadsTheMxfFileThroughAnMxfDemultiplexer) {
  ZANDU_REQUIRE_PEER("ffprobe");
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Made& m = made();
  ASSERT_TRUE(m.ok[2]) << m.out[2];
  const std::string stand_in = std::string(ZANDU_EXAMPLES_DOUBLES_DIR) + "/zandumxfdmux.so";
  if (!std::filesystem::exists(stand_in)) GTEST_SKIP() << "no MXF demultiplexer stand-in built";
  zandu_test::TempDir lib, out;
  namespace fs = std::filesystem;
  fs::copy_file(fs::canonical(zandu_test::bin_dir() + "/zandumpegin.so"), lib.file("zandumpegin.so.0"));
  for (const char* sibling : {"zandumpgdmux.so", "zandumpgvdec.so", "zandumpgadec.so"})
    fs::copy_file(zandu_test::bin_dir() + "/" + sibling, lib.file(sibling));
  fs::copy_file(stand_in, lib.file("zandumxfdmux.so"));
  const std::string file = m.file("camera.mxf");
  const Reading r = read_with_example(file, out.path(), {"LD_LIBRARY_PATH=" + lib.path()});
  EXPECT_NE(r.text.find(": MXF"), std::string::npos) << r.text;
  EXPECT_EQ(r.frames, ffprobe_frames(file)) << r.text;
  EXPECT_EQ(r.frames, 12);
  expect_pictures_match(file, r, 4);
}

}  // namespace
