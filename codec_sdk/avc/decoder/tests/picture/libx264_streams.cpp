/*
 * Encodes test streams with ffmpeg's libx264 and compares the engine's pictures with ffmpeg's own
 * decode. Both checks first get the stream and its expected hashes from one helper, then decode
 * through the harness. The display-order check decodes a second time with output at once and
 * matches those pictures against the first pass, while the tier check repeats the decode under
 * each CPUFeatures setting.
 */
#include "libx264_streams.h"

#include <gtest/gtest.h>

#include "harness.h"

namespace avcdec_test {

namespace {

// Runs of blanks give no empty words, and an empty text gives no words, so a case without extra
// options adds no arguments.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t sp = text.find(' ', at);
    if (sp == std::string::npos) sp = text.size();
    if (sp > at) out.push_back(text.substr(at, sp - at));
    at = sp + 1;
  }
  return out;
}

}  // namespace

std::vector<uint8_t> make_stream(const zandu_test::TempDir& dir, const StreamCase& c, std::string* file) {
  *file = dir.file(std::string(c.name) + ".264");
  const std::string source =
      *c.source ? std::string(c.source) : std::string("testsrc2=rate=25:size=") + c.size;
  std::vector<std::string> args = {"-f", "lavfi", "-i", source, "-frames:v", std::to_string(c.frames),
                                   "-pix_fmt", c.input_pix_fmt, "-c:v", "libx264", "-x264-params",
                                   std::string(c.entropy) + c.x264_params};
  // ffmpeg applies options to the output named after them, so the file name must come last.
  for (const auto& w : words(c.extra)) args.push_back(w);
  args.push_back(*file);
  // An empty result stands for a failed encode; callers assert on it before decoding.
  if (!zandu_test::ffmpeg(args).ok()) return {};
  return zandu_test::read_file(*file);
}

std::vector<std::string> ffmpeg_hashes(const std::string& file, const StreamCase& c,
                                       const std::vector<std::string>& input_args) {
  // Gray is hashed as luma alone, matching what decode_stream hashes for monochrome pictures.
  const bool gray = std::string(c.input_pix_fmt) == "gray";
  return zandu_test::framemd5_decoded(file, input_args, "v:0", {"-pix_fmt", gray ? "gray" : "yuv420p"});
}

// The case's stream and ffmpeg's hash of each of its pictures.
void stream_and_hashes(const StreamCase& c, std::vector<uint8_t>* stream, std::vector<std::string>* expected) {
  zandu_test::TempDir dir;
  std::string file;
  *stream = make_stream(dir, c, &file);
  ASSERT_FALSE(stream->empty());
  *expected = ffmpeg_hashes(file, c);
  ASSERT_EQ(int(expected->size()), c.frames);
}

void expect_stream_equals_ffmpeg(const StreamCase& c) {
  std::vector<uint8_t> stream;
  std::vector<std::string> expected;
  // A fatal assertion returns only from the helper, so this wrapper is needed to stop the caller
  // as well.
  ASSERT_NO_FATAL_FAILURE(stream_and_hashes(c, &stream, &expected));
  const auto got = decode_stream(stream);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].md5, expected[i]) << "picture " << i << " (decoded " << got[i].coded_number << ")";
    EXPECT_FALSE(got[i].damaged) << "picture " << i;
  }
  HarnessOptions at_once;
  at_once.output_at_once = 1;
  // A piece size other than the default 4096 splits the stream at different places.
  at_once.piece = 1000;
  const auto in_order = decode_stream(stream, at_once);
  ASSERT_EQ(in_order.size(), got.size());
  for (size_t i = 0; i < in_order.size(); ++i) {
    EXPECT_EQ(in_order[i].coded_number, int64_t(i));
    bool found = false;
    // Number and hash must match in the same picture, so a right image under a wrong number still
    // fails.
    for (const auto& g : got) found = found || (g.coded_number == in_order[i].coded_number && g.md5 == in_order[i].md5);
    EXPECT_TRUE(found) << "decoded picture " << i;
  }
}

void expect_every_tier_equals_ffmpeg(const StreamCase& c) {
  std::vector<uint8_t> stream;
  std::vector<std::string> expected;
  ASSERT_NO_FATAL_FAILURE(stream_and_hashes(c, &stream, &expected));
  zandu_test::ScopedWinIni ini;
  for (const char* tier : {"tsc", "mmx", "mmx,mmxext", "mmx mmxext sse sse2"}) {
    // The setting is written before decode_stream, which creates a new engine for each tier.
    ASSERT_TRUE(ini.write(std::string("[zarazozaz264eva]\nCPUFeatures=") + tier + "\n"));
    const auto got = decode_stream(stream);
    ASSERT_EQ(got.size(), expected.size()) << tier;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].md5, expected[i]) << tier << " picture " << i;
  }
}

}  // namespace avcdec_test
