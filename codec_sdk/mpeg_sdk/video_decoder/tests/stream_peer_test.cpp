// Whole streams made by the peer encoder, decoded through the stream interface (random feed
// chunks, display-order output, drain at the end) and compared with the peer's decode and
// the peer prober's picture values.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <map>
#include <optional>
#include <string>

#include "peer_streams.h"
#include "stream_driver.h"
#include "stream_expect.h"

namespace zandu::mpgvdec::test {
namespace {

using zandu_test::TempDir;

// Each call opens a new stream, which the driver frees on return; the run holds its own copies of
// pixels and records, so it stays valid. Display order is the default because the peer's pictures
// are compared by index in that order.
DecodeRun decode_stream(const std::vector<uint8_t>& es, const char* pix_fmt, int32_t threads,
                        const Chunking& chunking, uint32_t flags = MPEGIN_FLAG_DISPLAY_ORDER) {
  StreamDriver d(mpeg_open_video_stream(0, threads), fourcc_of(pix_fmt));
  d.start(flags);
  return d.decode(es.data(), es.size(), chunking);
}

// The ASSERTs return from this function only, so a caller carries on with its next statement after
// a failure here.
void expect_matches_peer(const DecodeRun& run, const std::string& file, const char* pix_fmt, double min_db) {
  ASSERT_FALSE(run.stuck);
  ASSERT_FALSE(run.sequences.empty());
  const auto theirs = peer_pictures(file, pix_fmt);
  ASSERT_TRUE(theirs.has_value());
  // The peer's output is one block of pictures back to back, cut up by the size in the first
  // sequence record; the stream must therefore keep one picture size. For 352x288 in 4:2:0 that is
  // 101376 + 2 * 25344 = 152064 bytes.
  const size_t n = frame_bytes(pix_fmt, run.sequences[0].horizontal_size, run.sequences[0].vertical_size);
  ASSERT_EQ(theirs->size() % n, 0u);
  ASSERT_EQ(run.pictures.size(), theirs->size() / n);
  for (size_t i = 0; i < run.pictures.size(); ++i) {
    const DeliveredPicture& p = run.pictures[i];
    ASSERT_TRUE(p.decoded) << "picture " << i;
    EXPECT_FALSE(p.damaged) << "picture " << i;
    // Must come before the PSNR call, which reads n bytes from both sides. The driver leaves
    // `pixels` empty for a picture it did not fetch.
    ASSERT_EQ(p.pixels.size(), n);
    const double db = zandu_test::psnr_8bit(p.pixels.data(), theirs->data() + i * n, n);
    EXPECT_GE(db, min_db) << "picture " << i << " (type " << p.info.picture_coding_type << ")";
  }
}

// The peer reads the stream back from this path, so name and extension have to agree with what
// make_peer_stream wrote into the same directory.
std::string stream_file(const TempDir& dir, const PeerStream& s) {
  return dir.file(std::string(s.name) + (s.mpeg2 ? ".m2v" : ".m1v"));
}

// ---- every coding feature, random feed chunks ---------------------------------------------

class StreamPeer : public ::testing::TestWithParam<PeerStream> {};

TEST_P(StreamPeer, RandomChunksMatchPeerDecodeInDisplayOrder) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  TempDir dir;
  const PeerStream& s = GetParam();
  const std::vector<uint8_t> es = make_peer_stream(s, dir);
  ASSERT_FALSE(es.empty());
  // Adding 7 to the size keeps the seed from being 0, which would turn random chunks into fixed
  // ones. A given stream gets the same chunks on every run.
  const DecodeRun run = decode_stream(es, s.pix_fmt, 1, {65536, 7u + uint32_t(es.size())});
  // With a peak of 255, 50 dB allows a mean squared error of about 0.65 over the whole picture, so
  // small rounding differences pass but a misplaced block does not.
  expect_matches_peer(run, stream_file(dir, s), s.pix_fmt, 50.0);
}

// The stream name becomes part of the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, StreamPeer, ::testing::ValuesIn(peer_streams()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- longer CIF streams: open GOPs, several GOPs, chunk sizes from 1 byte to 64 KB ---------

const std::vector<GopStream>& gop_streams() {
  static const std::vector<GopStream> s = {
      {"mpeg1_gops", "yuv420p", {"-c:v", "mpeg1video", "-bf", "2", "-g", "6", "-f", "mpeg1video"}},
      {"mpeg2_interlaced_gops", "yuv420p",
       {"-c:v", "mpeg2video", "-bf", "2", "-g", "6", "-flags", "+ilme+ildct", "-top", "1", "-f", "mpeg2video"}},
      {"mpeg2_422_gops", "yuv422p",
       {"-c:v", "mpeg2video", "-bf", "3", "-g", "8", "-pix_fmt", "yuv422p", "-f", "mpeg2video"}},
  };
  return s;
}

class StreamGops : public ::testing::TestWithParam<GopStream> {};

TEST_P(StreamGops, EveryChunkingGivesThePeerPicturesAndTheSamePixels) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  TempDir dir;
  const GopStream& s = GetParam();
  const std::vector<uint8_t> es = make_gop_stream(s, dir);
  ASSERT_FALSE(es.empty());
  // The baseline feeds fixed 64 KB chunks and is checked against the peer first; the other
  // chunkings are then held to it byte for byte. Chunking{1, 0} feeds single bytes, Chunking{5,
  // 11} random sizes from 1 to 5.
  const DecodeRun whole = decode_stream(es, s.pix_fmt, 1, {65536, 0});
  expect_matches_peer(whole, dir.file(std::string(s.name) + ".mpv"), s.pix_fmt, 50.0);
  // Output does not depend on how the bytes arrive.
  for (const Chunking c : {Chunking{1, 0}, Chunking{5, 11}, Chunking{4096, 3}, Chunking{65536, 99}}) {
    const DecodeRun run = decode_stream(es, s.pix_fmt, 1, c);
    ASSERT_EQ(run.pictures.size(), whole.pictures.size()) << "max chunk " << c.max_chunk;
    for (size_t i = 0; i < run.pictures.size(); ++i)
      EXPECT_EQ(run.pictures[i].pixels, whole.pictures[i].pixels) << "picture " << i << ", max chunk " << c.max_chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamGops, ::testing::ValuesIn(gop_streams()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- slice workers ---------------------------------------------------------------------------

TEST(StreamWorkers, AnyWorkerCountGivesTheSingleThreadedPixels) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  TempDir dir;
  // MPEG-1 streams are always decoded on the caller's thread, whatever the worker count.
  for (const GopStream& s : gop_streams()) {
    const std::vector<uint8_t> es = make_gop_stream(s, dir, 10);
    ASSERT_FALSE(es.empty());
    const DecodeRun single = decode_stream(es, s.pix_fmt, 1, {65536, 0});
    ASSERT_FALSE(single.pictures.empty());
    for (const int32_t threads : {2, 3, 8, 32}) {
      // The worker count also seeds the chunk sizes, so each count sees the bytes arrive
      // differently. Pixels and state bits must still equal those of the single-threaded run.
      const DecodeRun run = decode_stream(es, s.pix_fmt, threads, {4096, uint32_t(threads)});
      ASSERT_FALSE(run.stuck);
      ASSERT_EQ(run.pictures.size(), single.pictures.size()) << s.name << ", " << threads << " workers";
      expect_same_pictures(run, single, s.name, threads);
    }
  }
}

// ---- picture values against the prober --------------------------------------------------------

// Sets repeat_first_field and top_field_first in the picture coding extensions of a
// progressive stream by a pattern (the peer encoder writes neither), so that the prober and
// the decoder both have something to report. Neither flag changes the decoding of a picture.
std::vector<uint8_t> with_field_flags(std::vector<uint8_t> es) {
  int k = 0;
  for (size_t i = 0; i + 9 < es.size(); ++i) {
    // Looks for the start code 00 00 01 B5 followed by extension id 8 in the upper four bits,
    // which marks a picture coding extension. Other extensions share B5 and must stay as they are.
    if (es[i] || es[i + 1] || es[i + 2] != 1 || es[i + 3] != 0xB5 || (es[i + 4] >> 4) != 8) continue;
    // The id, four f_codes, intra_dc_precision and picture_structure take 4 + 16 + 2 + 2 = 24
    // bits, so top_field_first is the top bit of the fourth byte.
    uint8_t& b = es[i + 4 + 3];  // top_field_first 0x80 ... repeat_first_field 0x02
    // Clears the two flags and keeps the other six bits. Counting extensions in stream order, k =
    // 0 sets top_field_first, 1 sets repeat_first_field, 3 sets neither and 4 sets both, so all
    // four combinations occur.
    b = uint8_t((b & ~0x82) | (k % 2 == 0 ? 0x80 : 0) | (k % 3 == 1 ? 0x02 : 0));
    ++k;
  }
  return es;
}

// Follows the prober's text form, with a semicolon before the picture number for drop frame, so
// that the strings can be compared directly.
std::string time_code_text(const mpeg_gop_info& g) {
  char s[32];
  std::snprintf(s, sizeof(s), "%02d:%02d:%02d%c%02d", g.time_code_hours, g.time_code_minutes, g.time_code_seconds,
                g.drop_frame_flag ? ';' : ':', g.time_code_pictures);
  return s;
}

TEST(StreamProbe, PictureValuesAndTimeCodesEqualTheProbersFrames) {
  ZANDU_REQUIRE_PEER("ffprobe");
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool patch;
  };
  // Starting at 00:00:59:21 or 10:59:59:20 with 25 pictures per second, the 13 pictures run over a
  // minute or an hour, so the GOP headers have to carry.
  const std::vector<Case> cases = {
      {"interlaced_tff", {"-flags", "+ilme+ildct", "-top", "1", "-timecode", "00:00:59:21"}, false},
      {"interlaced_bff", {"-flags", "+ilme+ildct", "-top", "0", "-timecode", "10:59:59:20"}, false},
      {"progressive_flags", {"-timecode", "01:02:03:04"}, true},
  };
  for (const Case& c : cases) {
    const std::string file = dir.file(std::string(c.name) + ".m2v");
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-frames:v", "13",
                                     "-c:v", "mpeg2video", "-bf", "2", "-g", "5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-f", "mpeg2video", file});
    ASSERT_TRUE(zandu_test::ffmpeg(args).ok());
    std::vector<uint8_t> es = zandu_test::read_file(file);
    if (c.patch) {
      es = with_field_flags(es);
      // The prober reads the file while the decoder gets `es`, so the patched bytes must be
      // written back for both to see the same flags.
      ASSERT_TRUE(zandu_test::write_file(file, es));
    }
    const auto frames = zandu_test::probe_frames(file);
    const DecodeRun run = decode_stream(es, "yuv420p", 1, {777, 5});
    ASSERT_EQ(run.pictures.size(), frames.size()) << c.name;
    int repeated = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      const mpeg_picture_info& pi = run.pictures[i].info;
      const std::string type = pi.picture_coding_type == 1 ? "I" : pi.picture_coding_type == 2 ? "P" : "B";
      EXPECT_EQ(frames[i].at("pict_type"), type) << c.name << " picture " << i;
      EXPECT_EQ(frames[i].at("top_field_first"), std::to_string(pi.top_field_first)) << c.name << " picture " << i;
      // The prober reports how much a picture is repeated, not the flag itself, so only zero
      // against non-zero is compared.
      const bool rff = frames[i].at("repeat_pict") != "0";
      EXPECT_EQ(rff, pi.repeat_first_field != 0) << c.name << " picture " << i;
      repeated += rff;
    }
    if (c.patch) {
      // Without this the flag comparison could pass with every value at zero.
      EXPECT_GT(repeated, 0);
    }
    // The GOP time codes, in stream order.
    const zandu_test::RunResult tc = zandu_test::run({"ffprobe", "-v", "error", "-show_frames", file});
    ASSERT_TRUE(tc.ok());
    std::vector<std::string> theirs;
    const std::string marker = "side_data_type=GOP timecode\ntimecode=";
    // The marker spans two output lines; the 11 characters after it are the time code, such as
    // 00:00:59:21.
    for (size_t at = tc.out.find(marker); at != std::string::npos; at = tc.out.find(marker, at + 1))
      theirs.push_back(tc.out.substr(at + marker.size(), 11));
    std::vector<std::string> ours;
    for (const mpeg_gop_info& g : run.gops) ours.push_back(time_code_text(g));
    EXPECT_EQ(ours, theirs) << c.name;
    // With at most 5 pictures to a GOP, 13 pictures need at least three GOPs. This also stops two
    // empty lists from passing as equal.
    EXPECT_GE(ours.size(), 3u) << c.name;
  }
}

// ---- the deliverable ---------------------------------------------------------------------------

TEST(StreamLibrary, DeliverableExportsTheStreamFunctions) {
  const std::string path = zandu_test::bin_dir() + "/zandumpgvdec.so";
  // RTLD_NOW resolves the library's function references at load time, so an unresolved one fails
  // here and not at a later call.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // dlsym returns an untyped address, so these casts must match the exported signatures by hand;
  // the compiler cannot check them.
  auto version = reinterpret_cast<int32_t (*)()>(dlsym(lib, "MPEGin_decoder_version"));
  auto open_ex = reinterpret_cast<bufstream* (*)(void*, int32_t, int32_t)>(dlsym(lib, "open_MPEGin_Video_stream_ex"));
  auto open = reinterpret_cast<bufstream* (*)()>(dlsym(lib, "open_MPEGin_Video_stream"));
  ASSERT_NE(version, nullptr);
  ASSERT_NE(open_ex, nullptr);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(version(), 2);
  EXPECT_NE(dlsym(lib, "open_MPEGin_Subpic_stream"), nullptr);
  for (bufstream* bs : {open(), open_ex(nullptr, 0x10, 0)}) {
    ASSERT_NE(bs, nullptr);
    EXPECT_NE(bs->copy_bytes, nullptr);
    EXPECT_NE(bs->auxinfo, nullptr);
    EXPECT_NE(bs->done, nullptr);
    EXPECT_EQ(bs->request, nullptr);
    EXPECT_EQ(bs->auxinfo(bs, 0, MPEGIN_CMD_GET_STATE, nullptr, 0), 0);
    bs->done(bs, 0);
    // Both streams have to be freed before dlclose, because their function pointers lead into the
    // library's code.
    bs->free(bs);
  }
  dlclose(lib);
}

}  // namespace
}  // namespace zandu::mpgvdec::test
