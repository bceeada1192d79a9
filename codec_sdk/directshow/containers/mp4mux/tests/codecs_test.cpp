// The other inputs through real graphs: length-prefixed H.264 (AVC1), ffmpeg's MPEG-4 visual,
// H.263, MP3, JPEG 2000 (in a Motion JPEG 2000 file) and DV (AVd1), and AMR storage files;
// stream copies equal their inputs, pictures decode to the input's frames.
#include <random>

#include "mux_fixture.h"

namespace mp4muxf_test {
namespace {

class Mp4MuxFilterCodecs : public RegistryTest {};

// Start codes of MPEG-4 visual (00 00 01 xx) and their positions.
std::vector<size_t> StartCodes(const Bytes& b, uint8_t code) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 3 < b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == code) at.push_back(i);
  return at;
}

TEST_F(Mp4MuxFilterCodecs, LengthPrefixedH264KeepsItsUnits) {
  MP4MUXF_NEED_PEERS();
  const Streams& s = TestStreams();
  // The access units with 4-byte lengths, the parameter sets behind 16-bit lengths.
  std::vector<Bytes> samples;
  for (const Bytes& au : AccessUnits(s.h264)) {
    Bytes out;
    for (auto u : AnnexBUnits(au)) {
      size_t p = u.first;
      while (au[p] == 0) ++p;
      ++p;
      size_t end = u.first + u.second;
      const int t = au[p] & 0x1F;
      if (t == 7 || t == 8 || t == 9) continue;
      const uint32_t n = uint32_t(end - p);
      const uint8_t len[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
      out.insert(out.end(), len, len + 4);
      out.insert(out.end(), au.begin() + long(p), au.begin() + long(end));
    }
    samples.push_back(out);
  }
  Bytes sets;
  const Bytes ps = ParameterSets(s.h264);
  for (auto u : AnnexBUnits(ps)) {
    size_t p = u.first;
    while (ps[p] == 0) ++p;
    ++p;
    const size_t n = u.first + u.second - p;
    sets.push_back(uint8_t(n >> 8));
    sets.push_back(uint8_t(n));
    sets.insert(sets.end(), ps.begin() + long(p), ps.begin() + long(p + n));
  }
  Input in;
  in.type = H264Type(FourCCGuid(MakeFourCC('A', 'V', 'C', '1')), sets, 320, 240, 400000, 4);
  in.items = Samples(samples, 0);
  zandu_test::TempDir dir;
  const std::string out = dir.file("avc1.mp4");
  ASSERT_EQ(MuxFile({in}, out), EC_COMPLETE);
  EXPECT_EQ(zandu_test::probe_packets(out, "v:0").size(), samples.size());
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
  const std::string h264 = dir.file("ref.h264");
  ASSERT_TRUE(zandu_test::write_file(h264, s.h264));
  EXPECT_EQ(zandu_test::framemd5(out), zandu_test::framemd5(h264));
}

struct PictureRow {
  const char* name;
  std::vector<std::string> encode;  // ffmpeg's arguments after the source
  const char* extension;
  GUID subtype;
  int width, height;
  std::map<const GUID*, int> params;
  const char* brand;
};

TEST_F(Mp4MuxFilterCodecs, PictureStreamsDecodeToTheirFrames) {
  MP4MUXF_NEED_PEERS();
  const PictureRow rows[] = {
      {"MPEG-4 visual", {"-c:v", "mpeg4", "-bf", "2", "-g", "12", "-f", "m4v"}, "m4v", FourCCGuid(MakeFourCC('M', 'P', '4', 'V')),
       320, 240, {}, "isom"},
      {"H.263", {"-c:v", "h263", "-f", "h263"}, "h263", FourCCGuid(MakeFourCC('H', '2', '6', '3')), 176, 144,
       {{&MP4MUX_OutputFormat, 2}}, "3gp4"},
      {"JPEG 2000", {"-c:v", "jpeg2000", "-format", "j2k", "-f", "image2pipe"}, "j2k",
       FourCCGuid(MakeFourCC('M', 'J', '2', 'C')), 160, 120, {{&MP4MUX_OutputFormat, 1}}, "mjp2"},
  };
  for (const PictureRow& row : rows) {
    SCOPED_TRACE(row.name);
    zandu_test::TempDir dir;
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "testsrc2=size=" + std::to_string(row.width) + "x" + std::to_string(row.height) +
                                         ":rate=25",
                                     "-t", "2"};
    args.insert(args.end(), row.encode.begin(), row.encode.end());
    const std::string input = dir.file(std::string("in.") + row.extension);
    const Bytes bytes = FfmpegMake(dir, std::string("in.") + row.extension, args);
    ASSERT_FALSE(bytes.empty());
    Bytes config;
    if (row.extension == std::string("m4v")) {
      const auto vops = StartCodes(bytes, 0xB6), govs = StartCodes(bytes, 0xB3);
      size_t first = vops.empty() ? 0 : vops[0];
      if (!govs.empty()) first = std::min(first, govs[0]);
      config.assign(bytes.begin(), bytes.begin() + long(first));
    }
    Input in;
    in.type = VideoInfoType(row.subtype, config, row.width, row.height, 400000);
    in.items = RandomPieces(bytes, 11, 20000);
    const std::string out = dir.file("out.mp4");
    ASSERT_EQ(MuxFile({in}, out, row.params), EC_COMPLETE);
    EXPECT_EQ(Field(zandu_test::probe_format(out), "TAG:major_brand"), row.brand);
    const auto want = zandu_test::framemd5(input);
    EXPECT_EQ(want.size(), 50u);
    EXPECT_EQ(zandu_test::framemd5(out), want);
  }
}

// AVd1: DV frames (ffmpeg's dvvideo, DV25 at both rates and DV100) in samples of any length;
// the frame size comes from the first frame's header, every frame is a sample of the format
// block's frame time, and the file decodes to the input's frames.
TEST_F(Mp4MuxFilterCodecs, DvFramesAsAvd1) {
  MP4MUXF_NEED_PEERS();
  struct DvRow {
    const char* name;
    int width, height;
    const char* rate;
    const char* pixels;
    REFERENCE_TIME frame;
    size_t frameBytes;
  };
  const DvRow rows[] = {{"DV25 525/60", 720, 480, "30000/1001", "yuv411p", 333667, 120000},
                        {"DV25 625/50", 720, 576, "25", "yuv420p", 400000, 144000},
                        {"DV100 720p", 960, 720, "60000/1001", "yuv422p", 166833, 240000}};
  for (const DvRow& row : rows) {
    SCOPED_TRACE(row.name);
    zandu_test::TempDir dir;
    const Bytes dv = FfmpegMake(dir, "in.dv",
                                {"-f", "lavfi", "-i",
                                 "testsrc2=size=" + std::to_string(row.width) + "x" + std::to_string(row.height) +
                                     ":rate=" + row.rate,
                                 "-frames:v", "12", "-c:v", "dvvideo", "-pix_fmt", row.pixels, "-f", "dv"});
    ASSERT_EQ(dv.size(), 12 * row.frameBytes);
    Input in;
    in.type = VideoInfoType(FourCCGuid(MakeFourCC('A', 'V', 'd', '1')), {}, row.width, row.height, row.frame);
    in.items = RandomPieces(dv, 5, 70000);
    const std::string out = dir.file("dv.mp4");
    ASSERT_EQ(MuxFile({in}, out), EC_COMPLETE);
    const auto streams = zandu_test::probe_streams(out);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(Field(streams[0], "codec_name"), "dvvideo");
    EXPECT_EQ(Field(streams[0], "codec_tag_string"), "AVd1");
    EXPECT_EQ(Field(streams[0], "nb_frames"), "12");
    // The track counts thousandths of frames (29970 for NTSC's 333,667 units a frame).
    const std::string rate = Field(streams[0], "r_frame_rate");
    const size_t slash = rate.find('/');
    ASSERT_NE(slash, std::string::npos);
    EXPECT_NEAR(std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1)), 10000000.0 / double(row.frame), 0.001);
    for (const auto& p : zandu_test::probe_packets(out)) EXPECT_EQ(Field(p, "size"), std::to_string(row.frameBytes));
    if (zandu_test::peer_available("mediainfo")) {
      EXPECT_EQ(zandu_test::mediainfo_inform(out, "Video;%Format% %CodecID%"), "DV AVd1");
    }
    const auto want = zandu_test::framemd5(dir.file("in.dv"));
    EXPECT_EQ(want.size(), 12u);
    EXPECT_EQ(zandu_test::framemd5(out), want);
  }
  // Bytes that are no DV frame: the engine's error aborts the run.
  Input bad;
  bad.type = VideoInfoType(FourCCGuid(MakeFourCC('A', 'V', 'd', '1')), {}, 720, 480, 333667);
  bad.items = Samples({Bytes(4000, 0x55)}, 0);
  zandu_test::TempDir dir;
  EXPECT_EQ(MuxFile({bad}, dir.file("bad.mp4")), EC_ERRORABORT);
}

// MPEG-4 visual whose layer travels only in the format block (an encoder's global header):
// the layer reaches the stream's parser, and the pictures decode as the stream with its layer
// in front does.
TEST_F(Mp4MuxFilterCodecs, Mpeg4LayerOnlyInTheFormat) {
  MP4MUXF_NEED_PEERS();
  zandu_test::TempDir dir;
  const std::vector<std::string> source = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "2", "-c:v",
                                           "mpeg4", "-bf", "2", "-g", "12"};
  auto with = [&](std::vector<std::string> extra, const char* name) {
    std::vector<std::string> args = source;
    args.insert(args.end(), extra.begin(), extra.end());
    return FfmpegMake(dir, name, args);
  };
  const Bytes inline_ = with({"-f", "m4v"}, "inline.m4v");
  const Bytes global = with({"-flags", "+global_header", "-f", "m4v"}, "global.m4v");
  ASSERT_FALSE(inline_.empty());
  ASSERT_FALSE(global.empty());
  const auto vops = StartCodes(inline_, 0xB6), govs = StartCodes(inline_, 0xB3);
  ASSERT_FALSE(vops.empty());
  size_t first = vops[0];
  if (!govs.empty()) first = std::min(first, govs[0]);
  const Bytes config(inline_.begin(), inline_.begin() + long(first));
  ASSERT_TRUE(StartCodes(global, 0x20).empty());  // no layer in the samples
  Input in;
  in.type = VideoInfoType(FourCCGuid(MakeFourCC('M', 'P', '4', 'V')), config, 320, 240, 400000);
  in.items = RandomPieces(global, 5, 20000);
  const std::string out = dir.file("out.mp4");
  ASSERT_EQ(MuxFile({in}, out), EC_COMPLETE);
  // The reference: the global-header stream with its layer in front.
  Bytes whole = config;
  whole.insert(whole.end(), global.begin(), global.end());
  ASSERT_TRUE(zandu_test::write_file(dir.file("whole.m4v"), whole));
  const auto got = zandu_test::framemd5(out), want = zandu_test::framemd5(dir.file("whole.m4v"));
  size_t same = 0;
  while (same < got.size() && same < want.size() && got[same] == want[same]) ++same;
  EXPECT_EQ(got, want) << got.size() << " frames, " << want.size() << " wanted, equal up to " << same;
}

// AAC frames under the 0x0180 subtype: no configuration in the format, the filter writes the
// AudioSpecificConfig from the rate and channels; the copy equals the input.
TEST_F(Mp4MuxFilterCodecs, AacWithItsConfigurationBuilt) {
  MP4MUXF_NEED_PEERS();
  const Streams& s = TestStreams();
  Input in;
  in.type = WaveType(0x0180, s.aac.rate, s.aac.channels, {});
  in.items = Samples(s.aac.frames, 0);
  zandu_test::TempDir dir;
  const std::string out = dir.file("aac0180.mp4");
  ASSERT_EQ(MuxFile({in}, out), EC_COMPLETE);
  // The box library pads the decoder information with zero bytes.
  Bytes asc = zandu_test::probe_extradata(out, 0);
  asc.resize(2);
  EXPECT_EQ(asc, s.aac.asc);
  const std::string adts = dir.file("copy.aac");
  ASSERT_TRUE(zandu_test::ffmpeg({"-i", out, "-map", "0:a:0", "-c", "copy", "-f", "adts", adts}).ok());
  EXPECT_TRUE(zandu_test::read_file(adts) == s.aacAdts);
}

// Live mode: sound units last as long as their samples' times say (here twice the frames'
// nominal 1024 samples), instead of the stream's own durations.
TEST_F(Mp4MuxFilterCodecs, LiveModeTakesSoundDurationsFromSamples) {
  MP4MUXF_NEED_PEERS();
  const Streams& s = TestStreams();
  const REFERENCE_TIME frame = REFERENCE_TIME(1024 * 10000000LL / s.aac.rate);
  Input in = AacInput(s);
  in.items = Samples(s.aac.frames, 2 * frame);
  zandu_test::TempDir dir;
  const double nominal = double(s.aac.frames.size()) * 1024 / s.aac.rate;
  for (int live : {0, 1}) {
    SCOPED_TRACE(live);
    const std::string out = dir.file("live.mp4");
    ASSERT_EQ(MuxFile({in}, out, {{&MP4MUX_TimesFromSamples, live}}), EC_COMPLETE);
    const auto streams = zandu_test::probe_streams(out);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_NEAR(std::stod(Field(streams[0], "duration")), live ? 2 * nominal : nominal, 0.05);
  }
}

// Live mode for video: pictures start and last as their samples' times say (here twice the
// stream's frame time), in the parsers that order pictures (H.264, MPEG-4 visual) and in one
// that counts them (H.263); without it the stream's own frame time stands.
TEST_F(Mp4MuxFilterCodecs, LiveModeTakesVideoTimesFromSamples) {
  MP4MUXF_NEED_PEERS();
  constexpr REFERENCE_TIME kFrame = 400000;
  struct Row {
    const char* name;
    std::vector<std::string> encode;
    char kind;       // 'a' H.264, 'm' MPEG-4 visual, 'h' H.263
    double nominal;  // the stream's own frame time (H.263's from its level)
  };
  const Row rows[] = {{"H.264", {"-c:v", "libx264", "-bf", "0", "-g", "10", "-f", "h264"}, 'a', 0.04},
                      {"MPEG-4 visual", {"-c:v", "mpeg4", "-bf", "0", "-g", "10", "-f", "m4v"}, 'm', 0.04},
                      {"H.263", {"-c:v", "h263", "-g", "10", "-f", "h263"}, 'h', 1001.0 / 15000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    zandu_test::TempDir dir;
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-t", "1"};
    args.insert(args.end(), row.encode.begin(), row.encode.end());
    const Bytes bytes = FfmpegMake(dir, "in.es", args);
    ASSERT_FALSE(bytes.empty());
    std::vector<Bytes> pictures;
    Input in;
    if (row.kind == 'a') {
      pictures = AccessUnits(bytes);
      in.type = H264Type(GUID{0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}},
                         ParameterSets(bytes), 176, 144, kFrame);
    } else if (row.kind == 'm') {
      // The configuration before the first VOP, then a VOP per sample.
      const auto vops = StartCodes(bytes, 0xB6);
      ASSERT_FALSE(vops.empty());
      for (size_t k = 0; k < vops.size(); ++k)
        pictures.emplace_back(bytes.begin() + long(vops[k]), k + 1 < vops.size() ? bytes.begin() + long(vops[k + 1]) : bytes.end());
      in.type = VideoInfoType(FourCCGuid(MakeFourCC('M', 'P', '4', 'V')), Bytes(bytes.begin(), bytes.begin() + long(vops[0])),
                              176, 144, kFrame);
    } else {
      // Pictures begin at their byte-aligned start codes (00 00 8x).
      std::vector<size_t> at;
      for (size_t i = 0; i + 2 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && (bytes[i + 2] & 0xFC) == 0x80) at.push_back(i);
      for (size_t k = 0; k < at.size(); ++k)
        pictures.emplace_back(bytes.begin() + long(at[k]), k + 1 < at.size() ? bytes.begin() + long(at[k + 1]) : bytes.end());
      in.type = VideoInfoType(FourCCGuid(MakeFourCC('H', '2', '6', '3')), {}, 176, 144, kFrame);
    }
    ASSERT_EQ(pictures.size(), 25u);
    in.items = Samples(pictures, 2 * kFrame);
    for (int live : {0, 1}) {
      SCOPED_TRACE(live);
      const std::string out = dir.file("live.mp4");
      ASSERT_EQ(MuxFile({in}, out, {{&MP4MUX_TimesFromSamples, live}}), EC_COMPLETE);
      const auto packets = zandu_test::probe_packets(out, "v:0");
      ASSERT_EQ(packets.size(), pictures.size());
      // The decode times step by the pictures' durations; in live mode the pictures are shown
      // at their samples' starts, one after another.
      for (size_t k = 1; k < packets.size(); ++k) {
        EXPECT_NEAR(std::stod(Field(packets[k], "dts_time")) - std::stod(Field(packets[k - 1], "dts_time")),
                    live ? 0.08 : row.nominal, 0.002)
            << k;
        if (live) {
          EXPECT_NEAR(std::stod(Field(packets[k], "pts_time")) - std::stod(Field(packets[k - 1], "pts_time")), 0.08, 0.002)
              << k;
        }
      }
      std::string err;
      EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
    }
  }
}

TEST_F(Mp4MuxFilterCodecs, Mp3AndAmrCopiesEqualTheirInputs) {
  MP4MUXF_NEED_PEERS();
  const Streams& s = TestStreams();
  zandu_test::TempDir dir;
  {
    SCOPED_TRACE("MP3");
    const std::string out = dir.file("mp3.mp4");
    ASSERT_EQ(MuxFile({Mp3Input(s)}, out), EC_COMPLETE);
    const std::string copy = dir.file("copy.mp3");
    ASSERT_TRUE(zandu_test::ffmpeg({"-i", out, "-map", "0:a:0", "-c", "copy", "-write_xing", "0", "-id3v2_version", "0", "-f", "mp3", copy}).ok());
    const Bytes got = zandu_test::read_file(copy);
    EXPECT_TRUE(got == s.mp3) << got.size() << " bytes copied, " << s.mp3.size() << " given; "
                              << zandu_test::probe_packets(out, "a:0").size() << " packets";
  }
  {
    SCOPED_TRACE("AMR");
    // A storage file of 100 frames of mode 7 with random speech bits.
    Bytes amr = {'#', '!', 'A', 'M', 'R', '\n'};
    std::mt19937 rng(5);
    for (int f = 0; f < 100; ++f) {
      amr.push_back(uint8_t(7 << 3 | 0x04));
      for (int i = 1; i < 32; ++i) amr.push_back(uint8_t(rng()));
    }
    Input in;
    static const GUID kAmr = {0x99C00BDC, 0x3BF1, 0x4889, {0x98, 0x73, 0xF1, 0x17, 0x8D, 0x3C, 0x56, 0x79}};
    in.type = WaveType(0, 8000, 1, {}, &kAmr);
    in.items = RandomPieces(amr, 3, 500);
    const std::string out = dir.file("amr.3gp");
    ASSERT_EQ(MuxFile({in}, out, {{&MP4MUX_OutputFormat, 2}}), EC_COMPLETE);
    const auto streams = zandu_test::probe_streams(out);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(Field(streams[0], "codec_name"), "amr_nb");
    EXPECT_EQ(zandu_test::probe_packets(out, "a:0").size(), 100u);
    const std::string copy = dir.file("copy.amr");
    ASSERT_TRUE(zandu_test::ffmpeg({"-i", out, "-map", "0:a:0", "-c", "copy", "-f", "amr", copy}).ok());
    EXPECT_TRUE(zandu_test::read_file(copy) == amr);
  }
}

}  // namespace
}  // namespace mp4muxf_test
