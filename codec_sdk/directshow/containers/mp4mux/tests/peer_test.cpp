// Real graphs: ffmpeg's elementary streams pushed on their own threads through the filter into
// the File Writer; the files judged by ffprobe, ffmpeg's stream copies and decoders, the box
// walker, mediainfo and AtomicParsley.
#include "mux_fixture.h"

namespace mp4muxf_test {
namespace {

class Mp4MuxFilterPeer : public RegistryTest {};

// The NAL units of an Annex B stream other than parameter sets and delimiters.
std::vector<Bytes> SliceAndSeiUnits(const Bytes& b) {
  std::vector<Bytes> out;
  for (auto u : AnnexBUnits(b)) {
    const int t = NalType(b, u);
    if (t == 7 || t == 8 || t == 9) continue;
    size_t p = u.first;
    while (b[p] == 0) ++p;
    ++p;  // past the 01 of the start code
    size_t end = u.first + u.second;
    while (end > p && b[end - 1] == 0) --end;  // trailing zero bytes belong to no unit
    out.emplace_back(b.begin() + long(p), b.begin() + long(end));
  }
  return out;
}

TEST_F(Mp4MuxFilterPeer, PlainH264AndAacKeepEveryUnitAndFrame) {
  MP4MUXF_NEED_PEERS();
  const Streams& s = TestStreams();
  zandu_test::TempDir dir;
  const std::string out = dir.file("plain.mp4");
  ASSERT_EQ(MuxFile({H264Input(s), AacInput(s)}, out), EC_COMPLETE);
  const auto streams = zandu_test::probe_streams(out);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(Field(streams[0], "codec_name"), "h264");
  EXPECT_EQ(Field(streams[1], "codec_name"), "aac");
  EXPECT_EQ(Field(streams[0], "nb_frames"), std::to_string(AccessUnits(s.h264).size()));
  EXPECT_EQ(Field(streams[1], "nb_frames"), std::to_string(s.aac.frames.size()));
  const auto format = zandu_test::probe_format(out);
  EXPECT_EQ(Field(format, "TAG:major_brand"), "isom");
  EXPECT_EQ(Field(format, "TAG:compatible_brands"), "isommp41");
  EXPECT_NEAR(std::stod(Field(format, "duration")), 3.0, 0.1);
  // The movie box follows the media data.
  const auto top = TopBoxes(out);
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(top.front(), "ftyp");
  EXPECT_EQ(top.back(), "moov");
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
  // Stream copies: the AAC as ADTS equals its input; the H.264 units equal the encoder's.
  const std::string adts = dir.file("copy.aac");
  ASSERT_TRUE(zandu_test::ffmpeg({"-i", out, "-map", "0:a:0", "-c", "copy", "-f", "adts", adts}).ok());
  EXPECT_TRUE(zandu_test::read_file(adts) == s.aacAdts);
  const std::string h264 = dir.file("copy.h264");
  ASSERT_TRUE(zandu_test::ffmpeg({"-i", out, "-map", "0:v:0", "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264", h264}).ok());
  EXPECT_TRUE(SliceAndSeiUnits(zandu_test::read_file(h264)) == SliceAndSeiUnits(s.h264));
}

}  // namespace
}  // namespace mp4muxf_test
