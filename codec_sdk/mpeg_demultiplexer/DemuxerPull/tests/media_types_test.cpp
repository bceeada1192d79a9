// Output media types built from the stream parser library's detection of ffmpeg-made streams,
// against ffprobe's fields and the fixed values of each format block; hand-made VC-1, AES3 and
// LPCM headers (ffmpeg writes none); the AVC1 block; degenerate headers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

#include "DFMediaTypes.h"
#include "spl_test/bits.h"
#include "zandu_test/peers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a value by its byte offset, so the tests check the layout of the format block itself and
// not a struct's view of it. memcpy avoids any demand on alignment. If the block is too short, the
// failure is recorded and zero returned, without reading past the end.
template <typename T>
T Field(const CMediaType& mt, size_t offset) {
  T v{};
  EXPECT_LE(offset + sizeof(T), mt.FormatLength());
  if (offset + sizeof(T) <= mt.FormatLength()) std::memcpy(&v, mt.Format() + offset, sizeof(T));
  return v;
}

// An ffmpeg-made elementary stream and what ffprobe says of it.
struct Peer {
  Bytes bytes;
  zandu_test::Fields stream;
};

// Encodes with ffmpeg into a file and reads back both the bytes and ffprobe's view of the first
// stream. The directory is shared by all calls in the process, so each name should be used once.
// The names have no extension, which is why every argument list states its format with -f. If
// ffmpeg fails, the bytes stay empty, and callers assert on that.
Peer Make(const std::string& name, const std::vector<std::string>& args) {
  static zandu_test::TempDir dir;
  const std::string path = dir.file(name);
  std::vector<std::string> all = args;
  // ffmpeg applies options to the file that follows them, so the output path goes last.
  all.push_back(path);
  Peer p;
  if (!zandu_test::ffmpeg(all).ok()) return p;
  p.bytes = zandu_test::read_file(path);
  const auto streams = zandu_test::probe_streams(path);
  if (!streams.empty()) p.stream = streams[0];
  return p;
}

// A missing field gives -1, which no real width, rate or channel count equals. A field that is not
// a number gives 0.
long Num(const zandu_test::Fields& f, const char* key) {
  auto it = f.find(key);
  return it == f.end() ? -1 : std::atol(it->second.c_str());
}
std::string Text(const zandu_test::Fields& f, const char* key) {
  auto it = f.find(key);
  return it == f.end() ? std::string() : it->second;
}
// "a:b" or "a/b" as two numbers.
std::pair<long, long> Ratio(const std::string& s) {
  const size_t sep = s.find_first_of(":/");
  // Without a separator both numbers are 0, so the caller can tell a missing ratio from a real
  // one; "25/1" gives 25 and 1.
  if (sep == std::string::npos) return {0, 0};
  return {std::atol(s.substr(0, sep).c_str()), std::atol(s.substr(sep + 1).c_str())};
}

// Both strings end at an equals sign, so that a test completes them with a picture size or a
// sample rate. The video runs for 0.4 seconds at 25 frames per second, which is 10 frames.
const std::string kVideo = "testsrc=rate=25:duration=0.4:size=";
const std::string kTone = "sine=frequency=440:duration=0.5:sample_rate=";

}  // namespace

TEST(MediaTypes, MpegVideoAgainstFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool mpeg2, interlaced;
    int aspectCode;
    // ax and ay are the expected picture shape, and aspectCode the code in the sequence header.
    // Code 1 means square samples, so the shape then follows from the size: 352x288 reduces to
    // 11:9 and 720x576 to 5:4. The MPEG-1 row leaves both at 0 because its format block has no
    // such fields. The MPEG-2 rows set target, minimum and maximum rate alike, so that the stream
    // has a single rate to compare.
    DWORD ax, ay;
  } rows[] = {
      {"m1v", {"-f", "lavfi", "-i", kVideo + "352x288", "-c:v", "mpeg1video", "-b:v", "1150k", "-f", "mpeg1video"},
       false, false, 1, 0, 0},
      {"p43", {"-f", "lavfi", "-i", kVideo + "720x576", "-c:v", "mpeg2video", "-aspect", "4:3", "-b:v", "4M", "-minrate", "4M", "-maxrate", "4M", "-bufsize", "1835008", "-f",
               "mpeg2video"}, true, false, 2, 4, 3},
      {"i169", {"-f", "lavfi", "-i", kVideo + "720x576", "-c:v", "mpeg2video", "-aspect", "16:9", "-flags",
                "+ilme+ildct", "-b:v", "5M", "-minrate", "5M", "-maxrate", "5M", "-bufsize", "1835008", "-f", "mpeg2video"}, true, true, 3, 16, 9},
      {"i221", {"-f", "lavfi", "-i", kVideo + "720x480", "-c:v", "mpeg2video", "-aspect", "221:100", "-flags",
                "+ilme+ildct", "-b:v", "6M", "-minrate", "6M", "-maxrate", "6M", "-bufsize", "1835008", "-f", "mpeg2video"}, true, true, 4, 221, 100},
      {"p11", {"-f", "lavfi", "-i", kVideo + "352x288", "-c:v", "mpeg2video", "-aspect", "352:288", "-b:v", "3M", "-minrate", "3M", "-maxrate", "3M", "-bufsize", "1835008",
               "-f", "mpeg2video"}, true, false, 1, 11, 9},
      {"p54", {"-f", "lavfi", "-i", kVideo + "720x576", "-c:v", "mpeg2video", "-aspect", "5:4", "-b:v", "4M", "-minrate", "4M", "-maxrate", "4M", "-bufsize", "1835008",
               "-f", "mpeg2video"}, true, false, 1, 5, 4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Peer p = Make(r.name, r.args);
    ASSERT_FALSE(p.bytes.empty());
    SPL_VES::VESStreamDetector d;
    ASSERT_TRUE(d.Detect(p.bytes.data(), uint32_t(p.bytes.size())));
    EXPECT_EQ(d.seqHdr.aspect_ratio_information, r.aspectCode);
    CMediaType mt;
    ASSERT_EQ(SPL_VES::MakeType(d, &mt), S_OK);
    const long w = Num(p.stream, "width"), h = Num(p.stream, "height");
    const long rate = Num(p.stream, "bit_rate");
    const auto fps = Ratio(Text(p.stream, "r_frame_rate"));
    // Guards the division below, as a missing rate would give 0.
    ASSERT_GT(fps.first, 0);
    // Frame time in units of 100 ns: 25/1 gives 1e7 * 1 / 25 = 400000.
    const REFERENCE_TIME frame = REFERENCE_TIME(1e7 * double(fps.second) / double(fps.first));
    const ULONG L = d.GetConfigSize();
    ASSERT_GT(L, 0u);
    EXPECT_EQ(*mt.Type(), MEDIATYPE_Video);
    // The offsets in this branch are those of MPEG2VIDEOINFO: source and target rectangle at 0 and
    // 16, bit rate at 32, frame time at 40, picture aspect at 56 and 60, the bitmap header from
    // 72, then the length of the sequence header at 116, profile and level at 120 and 124, and the
    // header's bytes from 132.
    if (r.mpeg2) {
      EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_MPEG2_VIDEO);
      EXPECT_EQ(*mt.FormatType(), FORMAT_MPEG2Video);
      // The sequence header starts at 132, so a length of L + 136 leaves 4 bytes behind it.
      ASSERT_EQ(mt.FormatLength(), L + 136);
      EXPECT_EQ(Field<LONG>(mt, 8), w);
      EXPECT_EQ(Field<LONG>(mt, 12), h);
      EXPECT_EQ(Field<LONG>(mt, 24), w);  // rcTarget
      EXPECT_EQ(Field<DWORD>(mt, 32), DWORD(rate));
      EXPECT_EQ(Field<REFERENCE_TIME>(mt, 40), frame);
      EXPECT_EQ(Field<DWORD>(mt, 48), r.interlaced ? 1u : 0u);
      // Both sides are true or false together: ffprobe must report a progressive stream exactly
      // when the row is not interlaced.
      EXPECT_EQ(Text(p.stream, "field_order") == "progressive", !r.interlaced);
      EXPECT_EQ(Field<DWORD>(mt, 56), r.ax);
      EXPECT_EQ(Field<DWORD>(mt, 60), r.ay);
      // Square samples too: the picture's shape, as ffprobe's display aspect.
      const auto dar = Ratio(Text(p.stream, "display_aspect_ratio"));
      // Cross-multiplied, so neither ratio has to be in lowest terms: 4:3 against 4:3 gives 4 * 3
      // on both sides.
      EXPECT_EQ(dar.first * long(r.ay), dar.second * long(r.ax));
      if (r.aspectCode == 1) {
        EXPECT_EQ(Text(p.stream, "sample_aspect_ratio"), "1:1");
      }
      // The size of the bitmap header itself, its first field.
      EXPECT_EQ(Field<DWORD>(mt, 72), 40u);
      EXPECT_EQ(Field<LONG>(mt, 76), w);
      EXPECT_EQ(Field<LONG>(mt, 80), h);
      EXPECT_EQ(Field<LONG>(mt, 96), 2000);
      // The sample shape is carried by the two pixel densities: the horizontal one is fixed at
      // 2000 and the vertical one scaled by the ratio, with the fraction cut off.
      EXPECT_EQ(Field<LONG>(mt, 100), LONG(2000 * d.seqHdr.pelAspectRatio));
      EXPECT_EQ(Field<DWORD>(mt, 116), L);
      EXPECT_EQ(Field<DWORD>(mt, 120), 2u);  // main profile
      EXPECT_EQ(Field<DWORD>(mt, 124), 2u);  // main level
      EXPECT_EQ(Text(p.stream, "profile"), "Main");
      EXPECT_EQ(std::memcmp(mt.Format() + 132, d.GetConfigData(), L), 0);
    } else {
      // MPEG1VIDEOINFO is built on the shorter VIDEOINFOHEADER, whose bitmap header starts at 48.
      // Width and height therefore stand at 52 and 56, the sequence header's length at 92 and its
      // bytes from 96.
      EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_MPEG1Payload);
      EXPECT_EQ(*mt.FormatType(), FORMAT_MPEGVideo);
      ASSERT_EQ(mt.FormatLength(), L + 104);
      EXPECT_EQ(Field<LONG>(mt, 8), w);
      EXPECT_EQ(Field<LONG>(mt, 12), h);
      EXPECT_EQ(Field<DWORD>(mt, 32), DWORD(rate));
      EXPECT_EQ(Field<REFERENCE_TIME>(mt, 40), frame);
      EXPECT_EQ(Field<LONG>(mt, 52), w);
      EXPECT_EQ(Field<LONG>(mt, 56), h);
      EXPECT_EQ(Field<DWORD>(mt, 92), L);
      EXPECT_EQ(std::memcmp(mt.Format() + 96, d.GetConfigData(), L), 0);
    }
    // The sequence header at the start of the configuration bytes.
    EXPECT_EQ(d.GetConfigData()[3], 0xB3);
  }
}

TEST(MediaTypes, H264AgainstFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  struct Row {
    const char* name;
    const char* size;
    const char* sar;
    long sarW, sarH;
    // 16:11 is entry 4 of the H.264 table of sample aspects. 5:4 is not in the table, so the
    // encoder has to write code 255 followed by the two numbers.
    bool extended;
  } rows[] = {
      {"h264_1080", "1920x1080", "16/11", 16, 11, false},
      {"h264_sar", "320x240", "5/4", 5, 4, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // setsar only marks the sample shape and leaves the picture size as it is. The size and the
    // shape can thus be checked apart from each other.
    const Peer p = Make(r.name, {"-f", "lavfi", "-i", "testsrc=rate=25:duration=0.2:size=" + std::string(r.size), "-vf",
                                 std::string("setsar=") + r.sar, "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                                 "ultrafast", "-f", "h264"});
    ASSERT_FALSE(p.bytes.empty());
    SPL_H264::H264StreamDescriptor d;
    ASSERT_TRUE(d.Detect(p.bytes.data(), uint32_t(p.bytes.size())));
    EXPECT_EQ(d.seqParSet.vui.aspect_ratio_idc, r.extended ? 255 : 4);
    CMediaType mt;
    ASSERT_EQ(SPL_H264::MakeType(d, &mt), S_OK);
    EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_DMX_H264);
    EXPECT_EQ(*mt.FormatType(), FORMAT_MPEG2Video);
    const ULONG L = d.GetConfigSize();
    ASSERT_EQ(mt.FormatLength(), L + 136);
    const long w = Num(p.stream, "width"), h = Num(p.stream, "height");
    // Coded in whole macroblocks.
    const long cw = (w + 15) / 16 * 16, ch = (h + 15) / 16 * 16;
    EXPECT_EQ(Field<LONG>(mt, 0), 0);
    EXPECT_EQ(Field<LONG>(mt, 8), w);  // the crop rectangle
    EXPECT_EQ(Field<LONG>(mt, 12), h);
    EXPECT_EQ(Field<LONG>(mt, 76), cw);  // uncropped
    EXPECT_EQ(Field<LONG>(mt, 80), ch);
    if (std::string(r.size) == "1920x1080") {
      EXPECT_EQ(ch, 1088);
      EXPECT_EQ(h, 1080);
    }
    const auto sar = Ratio(Text(p.stream, "sample_aspect_ratio"));
    EXPECT_EQ(sar.first, r.sarW);
    EXPECT_EQ(sar.second, r.sarH);
    // The displayed picture's shape, as ffprobe's display aspect (not the coded 1088 lines').
    const auto dar = Ratio(Text(p.stream, "display_aspect_ratio"));
    // For 1920x1080 with samples of 16:11 the shape is 1920 * 16 : 1080 * 11, reduced to 256:99.
    // Taking the 1088 coded lines instead would give 480:187.
    EXPECT_EQ(Field<DWORD>(mt, 56), DWORD(dar.first));
    EXPECT_EQ(Field<DWORD>(mt, 60), DWORD(dar.second));
    EXPECT_EQ(Field<LONG>(mt, 96), 2868);
    // The horizontal density is fixed at 2868 and the vertical one scaled by the sample aspect in
    // whole numbers: 16 * 2868 / 11 gives 4171, and 5 * 2868 / 4 gives 3585.
    EXPECT_EQ(Field<LONG>(mt, 100), LONG(r.sarW * 2868 / r.sarH));
    EXPECT_EQ(Field<REFERENCE_TIME>(mt, 40), 400000);  // 25 frames per second
    EXPECT_EQ(Field<DWORD>(mt, 48), 0u);
    EXPECT_EQ(Field<DWORD>(mt, 120), DWORD(d.seqParSet.profile_idc));
    // 66 is the profile_idc of Baseline, so ffprobe's profile name and the parsed number must
    // agree in both directions.
    EXPECT_EQ(Text(p.stream, "profile").find("Baseline") != std::string::npos, d.seqParSet.profile_idc == 66);
    EXPECT_EQ(Field<DWORD>(mt, 124), DWORD(Num(p.stream, "level")));
    EXPECT_EQ(Field<DWORD>(mt, 116), L);
    EXPECT_EQ(std::memcmp(mt.Format() + 132, d.GetConfigData(), L), 0);
  }
}

TEST(MediaTypes, OtherVideoAgainstFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  {
    const Peer p = Make("m4v", {"-f", "lavfi", "-i", kVideo + "352x288", "-c:v", "mpeg4", "-f", "m4v"});
    ASSERT_FALSE(p.bytes.empty());
    SPL_MPEG4::MPEG4StreamDescriptor d;
    ASSERT_TRUE(d.Detect(p.bytes.data(), uint32_t(p.bytes.size())));
    CMediaType mt;
    ASSERT_EQ(SPL_MPEG4::MakeType(d, &mt), S_OK);
    EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_DMX_DIVX);
    EXPECT_EQ(*mt.FormatType(), FORMAT_VideoInfo);
    EXPECT_EQ(mt.GetSampleSize(), 65535u);
    // The configuration bytes follow the 88 bytes of VIDEOINFOHEADER directly, with nothing behind
    // them, unlike the MPEG-1 and MPEG-2 blocks.
    ASSERT_EQ(mt.FormatLength(), d.GetConfigSize() + 88);
    EXPECT_EQ(Field<LONG>(mt, 8), Num(p.stream, "width"));
    EXPECT_EQ(Field<LONG>(mt, 12), Num(p.stream, "height"));
    // The source runs at 25 frames per second, which would be 400000. The expected value is a
    // fixed thirtieth of a second, not taken from the stream; the H.263 block below has the same
    // one.
    EXPECT_EQ(Field<REFERENCE_TIME>(mt, 40), 333333);
    EXPECT_EQ(Field<LONG>(mt, 52), Num(p.stream, "width"));
    EXPECT_EQ(Field<WORD>(mt, 60), 1);  // biPlanes
    EXPECT_EQ(std::memcmp(mt.Format() + 88, d.GetConfigData(), d.GetConfigSize()), 0);
  }
  {
    // H.263 has a short list of standard picture sizes; 352x288 is one of them.
    const Peer p = Make("h263", {"-f", "lavfi", "-i", kVideo + "352x288", "-c:v", "h263", "-f", "h263"});
    ASSERT_FALSE(p.bytes.empty());
    SPL_H263::H263StreamDescriptor d;
    ASSERT_TRUE(d.Detect(p.bytes.data(), uint32_t(p.bytes.size())));
    CMediaType mt;
    ASSERT_EQ(SPL_H263::MakeType(d, &mt), S_OK);
    EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_DMX_H263);
    EXPECT_EQ(*mt.FormatType(), FORMAT_VideoInfo2);
    // 112 bytes of VIDEOINFOHEADER2, then one byte with the value 1 at offset 112, then the
    // configuration from 113.
    ASSERT_EQ(mt.FormatLength(), d.GetConfigSize() + 113);
    EXPECT_EQ(Field<LONG>(mt, 8), Num(p.stream, "width"));
    EXPECT_EQ(Field<LONG>(mt, 12), Num(p.stream, "height"));
    EXPECT_EQ(Field<REFERENCE_TIME>(mt, 40), 333333);
    EXPECT_EQ(Field<DWORD>(mt, 88), MakeFourCC('H', '2', '6', '3'));
    // The image size assumes 3 bytes per pixel: 352 * 288 * 3 = 304128.
    EXPECT_EQ(Field<DWORD>(mt, 92), DWORD(352 * 288 * 3));
    EXPECT_EQ(mt.Format()[112], 1);
  }
}

TEST(MediaTypes, AudioAgainstFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  struct Row {
    const char* name;
    // For mp3 the ID3 tag and the Xing frame are switched off, so that the file begins with an
    // ordinary audio frame.
    std::vector<std::string> args;
  } rows[] = {
      {"mp2_44", {"-f", "lavfi", "-i", kTone + "44100", "-ac", "2", "-c:a", "mp2", "-b:a", "192k", "-f", "mp2"}},
      {"mp2_48", {"-f", "lavfi", "-i", kTone + "48000", "-ac", "1", "-c:a", "mp2", "-b:a", "128k", "-f", "mp2"}},
      {"mp3", {"-f", "lavfi", "-i", kTone + "44100", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k",
               "-id3v2_version", "0", "-write_xing", "0", "-f", "mp3"}},
      {"ac3", {"-f", "lavfi", "-i", kTone + "48000", "-ac", "2", "-c:a", "ac3", "-b:a", "192k", "-f", "ac3"}},
      {"adts", {"-f", "lavfi", "-i", kTone + "44100", "-ac", "2", "-c:a", "aac", "-f", "adts"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Peer p = Make(r.name, r.args);
    ASSERT_FALSE(p.bytes.empty());
    const uint32_t n = uint32_t(p.bytes.size());
    const std::string name = r.name;
    const long channels = Num(p.stream, "channels"), rate = Num(p.stream, "sample_rate");
    const long bitRate = Num(p.stream, "bit_rate");
    CMediaType mt;
    if (name == "ac3") {
      SPL_AC3::AC3StreamDescriptor d;
      ASSERT_TRUE(d.Detect(p.bytes.data(), n, true));
      ASSERT_EQ(SPL_AC3::MakeType(d, &mt), S_OK);
      EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_DOLBY_AC3);
      // The 18 bytes of WAVEFORMATEX and 5 more, the count that stands at offset 16. The other
      // audio blocks follow the same rule: 18 + 12 = 30 for mp3 and 18 + 22 = 40 for Layer II.
      ASSERT_EQ(mt.FormatLength(), 23u);
      EXPECT_EQ(Field<WORD>(mt, 0), 0x2000);
      EXPECT_EQ(Field<WORD>(mt, 12), d.header.frameSize);
      EXPECT_EQ(Field<WORD>(mt, 16), 5);
      // Bytes per second, while ffprobe reports bits: 192000 / 8 = 24000.
      EXPECT_EQ(Field<DWORD>(mt, 8), DWORD(bitRate / 8));
    } else if (name == "adts") {
      SPL_AAC::AACStreamDescriptor d;
      ASSERT_TRUE(d.Detect(p.bytes.data(), n, true));
      ASSERT_EQ(SPL_AAC::MakeType(d, &mt), S_OK);
      EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_AAC);
      // The AAC configuration is appended to the wave header, and its size is what offset 16
      // holds.
      ASSERT_EQ(mt.FormatLength(), 18 + d.GetConfigSize());
      EXPECT_EQ(Field<WORD>(mt, 0), 0x00FF);
      EXPECT_EQ(Field<WORD>(mt, 16), WORD(d.GetConfigSize()));
    } else {
      SPL_AES::AESStreamDescriptor d;
      ASSERT_TRUE(d.Detect(p.bytes.data(), n, true));
      ASSERT_EQ(SPL_AES::MakeType(d, &mt, false), S_OK);
      EXPECT_EQ(Field<DWORD>(mt, 8), DWORD(bitRate / 8));
      EXPECT_EQ(Field<WORD>(mt, 12), WORD(d.header.frameLength));
      if (name == "mp3") {
        EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_MP3);
        ASSERT_EQ(mt.FormatLength(), 30u);
        EXPECT_EQ(Field<WORD>(mt, 0), 0x0055);
        EXPECT_EQ(Field<WORD>(mt, 16), 12);
        EXPECT_EQ(Field<WORD>(mt, 18), 1);   // wID
        EXPECT_EQ(Field<WORD>(mt, 24), 1);   // nBlockSize
        EXPECT_EQ(Field<WORD>(mt, 26), 1);   // nFramesPerBlock
      } else {
        EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_DMX_MPEG_AUDIO);
        ASSERT_EQ(mt.FormatLength(), 40u);
        EXPECT_EQ(Field<WORD>(mt, 0), 0x0050);
        EXPECT_EQ(Field<WORD>(mt, 16), 22);
        EXPECT_EQ(Field<WORD>(mt, 18), 2);  // Layer II
        EXPECT_EQ(Field<DWORD>(mt, 20), DWORD(bitRate));
        // The mode is stored as a single bit at the position of the header's mode number. Mono is
        // mode 3, so 1 << 3 = 8; the 48000 Hz row is the one with a single channel.
        EXPECT_EQ(Field<WORD>(mt, 24), channels == 1 ? 8 : WORD(1u << d.header.mode));
        EXPECT_EQ(Field<WORD>(mt, 30) & 16, 16);  // MPEG-1
        CMediaType pes;
        // The last argument changes the subtype chosen for the same stream, so the type is built a
        // second time with it set.
        ASSERT_EQ(SPL_AES::MakeType(d, &pes, true), S_OK);
        EXPECT_EQ(*pes.Subtype(), MEDIASUBTYPE_MPEG2_AUDIO);
      }
    }
    EXPECT_EQ(*mt.Type(), MEDIATYPE_Audio);
    EXPECT_EQ(*mt.FormatType(), FORMAT_WaveFormatEx);
    EXPECT_EQ(Field<WORD>(mt, 2), WORD(channels));
    EXPECT_EQ(Field<DWORD>(mt, 4), DWORD(rate));
    // Zero for each of these compressed formats; the LPCM and AES3 types further down carry a real
    // sample size.
    EXPECT_EQ(Field<WORD>(mt, 14), 0);
  }
}

TEST(MediaTypes, HandMadeHeaders) {
  {  // VC-1 advanced profile sequence layer: 1920x1080 (coded 959 x 539), 25 frames per second
    spl_video_test::Bits b;
    // The coded size is stored halved and less one: (959 + 1) * 2 = 1920 and (539 + 1) * 2 = 1080.
    // The display size further down is stored less one only, as 1919 and 1079.
    b.bytes({0, 0, 1, 0x0F}).u(2, 3).u(3, 3).u(2, 1).u(3, 0).u(5, 0).u(1, 0).u(12, 959).u(12, 539);
    b.u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 1).u(1, 0);     // pulldown .. reserved, psf
    b.u(1, 1).u(14, 1919).u(14, 1079).u(1, 0);            // display extension, no aspect ratio
    b.u(1, 1).u(1, 0).u(8, 2).u(4, 1).u(1, 0).u(1, 0);    // 25 / 1.000, no colour format, no HRD
    b.trailing();
    const std::vector<uint8_t> config = b.get();
    SPL_VC1::VC1StreamDescriptor d;
    // Parse and SetConfigData do here what Detect does for a whole stream, as there is only a
    // sequence header and no frame behind it.
    ASSERT_TRUE(d.sequenceLayer.Parse(config.data(), uint32_t(config.size())));
    ASSERT_TRUE(d.SetConfigData(config.data(), uint32_t(config.size())));
    CMediaType mt;
    ASSERT_EQ(SPL_VC1::MakeType(d, &mt), S_OK);
    EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_DMX_WVC1);
    EXPECT_EQ(*mt.FormatType(), FORMAT_VideoInfo2);
    EXPECT_EQ(mt.GetSampleSize(), 65535u);
    ASSERT_EQ(mt.FormatLength(), config.size() + 113);
    EXPECT_EQ(Field<LONG>(mt, 8), 1920);
    EXPECT_EQ(Field<LONG>(mt, 12), 1080);
    EXPECT_EQ(Field<REFERENCE_TIME>(mt, 40), 400000);
    EXPECT_EQ(Field<LONG>(mt, 76), 1920);
    EXPECT_EQ(Field<WORD>(mt, 86), 24);
    EXPECT_EQ(Field<DWORD>(mt, 88), MakeFourCC('W', 'V', 'C', '1'));
    EXPECT_EQ(Field<DWORD>(mt, 92), DWORD(1920 * 1080 * 3));
    EXPECT_EQ(Field<LONG>(mt, 96), 2000);
    EXPECT_EQ(mt.Format()[112], 1);
    EXPECT_EQ(std::memcmp(mt.Format() + 113, config.data(), config.size()), 0);
  }
  {  // AES3 (SMPTE 302M): 4 channels of 24 bits, always 48 kHz
    // The channels code counts pairs less one, so 1 means 4 channels. The bits code adds 4 bits a
    // step to 16, so 2 means 24.
    const uint8_t header[4] = {0x07, 0x80, 0x40, 0x20};  // size 0x0780, channels code 1, id 0, bits code 2
    SPL_AES3::AES3StreamDescriptor d;
    ASSERT_TRUE(d.header.Parse(header, 4));
    CMediaType mt;
    ASSERT_EQ(SPL_AES3::MakeType(d, &mt), S_OK);
    EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_DMX_AES3);
    ASSERT_EQ(mt.FormatLength(), 18u);
    EXPECT_EQ(Field<WORD>(mt, 2), 4);
    EXPECT_EQ(Field<DWORD>(mt, 4), 48000u);
    EXPECT_EQ(Field<DWORD>(mt, 8), DWORD(4 * 24 * 48000 / 8));
    // One sample of every channel: 4 * 24 / 8 = 12 bytes.
    EXPECT_EQ(Field<WORD>(mt, 12), 12);
    EXPECT_EQ(Field<WORD>(mt, 14), 24);
  }
  {  // DVD LPCM: 2 channels, 20 bits, 96 kHz
    // The fifth byte, 0x51, is 01 01 0 001 in bits: quantisation code 1 for 20 bits, frequency
    // code 1 for 96 kHz, and channel count less one.
    const uint8_t header[6] = {0x01, 0x00, 0x04, 0x00, 0x51, 0x80};  // quant 1, freq 1, channels - 1 = 1
    SPL_LPCM::LPCMHdr hdr;
    ASSERT_TRUE(hdr.Parse(header, 6));
    SPL_LPCM::LPCMStreamDescriptor d(hdr);
    CMediaType mt;
    ASSERT_EQ(SPL_LPCM::MakeType(d, &mt), S_OK);
    EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_DVD_LPCM_AUDIO);
    ASSERT_EQ(mt.FormatLength(), 18u);
    EXPECT_EQ(Field<WORD>(mt, 0), 0);
    EXPECT_EQ(Field<WORD>(mt, 2), 2);
    EXPECT_EQ(Field<DWORD>(mt, 4), 96000u);
    EXPECT_EQ(Field<DWORD>(mt, 8), DWORD(2 * 20 * 96000 / 8));
    // Two samples of 20 bits fill exactly 5 bytes.
    EXPECT_EQ(Field<WORD>(mt, 12), 5);
    EXPECT_EQ(Field<WORD>(mt, 14), 20);
    EXPECT_EQ(Field<WORD>(mt, 16), 0);
  }
}

TEST(MediaTypes, Avc1BlockHoldsLengthPrefixedSets) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Peer p = Make("avc1", {"-f", "lavfi", "-i", "testsrc=rate=25:duration=0.2:size=320x240", "-pix_fmt", "yuv420p",
                               "-c:v", "libx264", "-preset", "ultrafast", "-f", "h264"});
  ASSERT_FALSE(p.bytes.empty());
  // The parameter sets as NAL units without start codes.
  std::vector<Bytes> units;
  const Bytes& b = p.bytes;
  for (size_t i = 0; i + 3 < b.size();) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      // j runs to the next start code, of three or four bytes, so the extra zero of a four-byte
      // one does not end up in this unit. In 00 00 00 01 67 AA 00 00 00 01 68 BB the first unit is
      // found at i = 1 and j goes from 4 to 6, giving 67 AA.
      size_t j = i + 3;
      while (j + 3 <= b.size() && !(b[j] == 0 && b[j + 1] == 0 && (b[j + 2] == 1 || (b[j + 2] == 0 && j + 3 < b.size() && b[j + 3] == 1)))) ++j;
      // No further start code was found, so the last unit takes all the remaining bytes, including
      // the final two that the search could not test.
      if (j + 3 > b.size()) j = b.size();
      units.emplace_back(b.begin() + i + 3, b.begin() + j);
      i = j;
    } else {
      ++i;
    }
  }
  const Bytes* sps = nullptr;
  const Bytes* pps = nullptr;
  for (const Bytes& u : units) {
    // The low five bits of a unit's first byte are its type: 7 is a sequence and 8 a picture
    // parameter set. The first of each is kept. The pointers stay valid because units is not
    // changed after this.
    if (!sps && (u[0] & 31) == 7) sps = &u;
    if (!pps && (u[0] & 31) == 8) pps = &u;
  }
  ASSERT_TRUE(sps && pps);
  SPL_H264::H264StreamDescriptor d;
  CMediaType mt;
  // The 3 is the size of the length field less one, as in an avcC record, so the descriptor and
  // the format block must both report 4.
  ASSERT_EQ(SPL_H264::MakeTypeAVC1(3, sps->data(), uint32_t(sps->size()), pps->data(), uint32_t(pps->size()), &d, &mt),
            S_OK);
  EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_AVC1);
  EXPECT_TRUE(d.IsDetected());
  EXPECT_EQ(d.nalLengthSize, 4u);
  EXPECT_EQ(Field<DWORD>(mt, 128), 4u);
  // The 4 is for two length fields of two bytes each, one before each set. They keep this size
  // although the stream's own units use 4-byte lengths.
  const uint32_t L = uint32_t(sps->size() + pps->size() + 4);
  ASSERT_EQ(Field<DWORD>(mt, 116), L);
  const BYTE* c = mt.Format() + 132;
  // The lengths are stored with the high byte first. With a sequence set of 25 bytes and a picture
  // set of 4, L is 33, the second length stands at 27 and the picture set starts at 29.
  EXPECT_EQ((c[0] << 8) | c[1], int(sps->size()));
  EXPECT_EQ(std::memcmp(c + 2, sps->data(), sps->size()), 0);
  EXPECT_EQ((c[2 + sps->size()] << 8) | c[3 + sps->size()], int(pps->size()));
  EXPECT_EQ(std::memcmp(c + 4 + sps->size(), pps->data(), pps->size()), 0);
  EXPECT_EQ(Field<LONG>(mt, 8), 320);
  EXPECT_EQ(Field<LONG>(mt, 12), 240);
  // A set that does not parse.
  SPL_H264::H264StreamDescriptor d2;
  CMediaType mt2;
  // The first byte names a sequence parameter set, but a single byte after it is too short for
  // one. It is tried in the place of each set in turn, with the other set valid, so that both
  // parsers are shown to report failure.
  const uint8_t junk[] = {0x67, 0xFF};
  EXPECT_EQ(SPL_H264::MakeTypeAVC1(3, junk, 2, pps->data(), uint32_t(pps->size()), &d2, &mt2), E_FAIL);
  EXPECT_EQ(SPL_H264::MakeTypeAVC1(3, sps->data(), uint32_t(sps->size()), junk, 2, &d2, &mt2), E_FAIL);
}

TEST(MediaTypes, DegenerateHeadersKeepDefaults) {
  {  // H.264 with an extended sample aspect of 0:0 behaves as 1:1
    SPL_H264::H264StreamDescriptor d;
    // Sizes are in macroblocks less one: (19 + 1) * 16 = 320 and (14 + 1) * 16 = 240.
    // frame_mbs_only_flag has to be 1, since otherwise the height would count field rows and
    // double.
    d.seqParSet.pic_width_in_mbs_minus1 = 19;
    d.seqParSet.pic_height_in_map_units_minus1 = 14;
    d.seqParSet.frame_mbs_only_flag = 1;
    d.seqParSet.vui_parameters_present_flag = 1;
    d.seqParSet.vui.aspect_ratio_info_present_flag = 1;
    d.seqParSet.vui.aspect_ratio_idc = 255;
    CMediaType mt;
    ASSERT_EQ(SPL_H264::MakeType(d, &mt), S_OK);
    EXPECT_EQ(Field<DWORD>(mt, 56), 4u);  // 320 : 240
    EXPECT_EQ(Field<DWORD>(mt, 60), 3u);
    EXPECT_EQ(Field<LONG>(mt, 100), 2868);
    // A reserved aspect_ratio_idc keeps the defaults.
    d.seqParSet.vui.aspect_ratio_idc = 20;
    ASSERT_EQ(SPL_H264::MakeType(d, &mt), S_OK);
    // Differs from the 2868 of square samples above, so the default is not simply a 1:1 aspect.
    EXPECT_EQ(Field<LONG>(mt, 100), 3128);
    // Crop offsets past the picture stay inside the rectangle's range.
    d.seqParSet.frame_cropping_flag = 1;
    // The largest 32-bit offset, so any scaling of it to picture lines overflows 32 bits. Only the
    // return code is checked here.
    d.seqParSet.frame_crop_bottom_offset = 0xFFFFFFFFu;
    ASSERT_EQ(SPL_H264::MakeType(d, &mt), S_OK);
  }
  {  // Empty descriptors: zero sizes, rates and aspect codes.
    CMediaType mt;
    // MakeType does not refuse a descriptor on which no detection has run: it still returns S_OK,
    // so checking for a detected stream is up to the caller. Without any MPEG-2 data the video
    // type falls to MPEG-1. The same mt serves all the calls, so each one has to replace the block
    // left by the one before.
    EXPECT_EQ(SPL_VES::MakeType(SPL_VES::VESStreamDetector(), &mt), S_OK);
    EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_MPEG1Payload);
    EXPECT_EQ(SPL_MPEG4::MakeType(SPL_MPEG4::MPEG4StreamDescriptor(), &mt), S_OK);
    EXPECT_EQ(SPL_VC1::MakeType(SPL_VC1::VC1StreamDescriptor(), &mt), S_OK);
    EXPECT_EQ(SPL_H263::MakeType(SPL_H263::H263StreamDescriptor(), &mt), S_OK);
    EXPECT_EQ(SPL_AES::MakeType(SPL_AES::AESStreamDescriptor(), &mt, false), S_OK);
    EXPECT_EQ(SPL_AC3::MakeType(SPL_AC3::AC3StreamDescriptor(), &mt), S_OK);
    EXPECT_EQ(SPL_AAC::MakeType(SPL_AAC::AACStreamDescriptor(), &mt), S_OK);
    EXPECT_EQ(SPL_LPCM::MakeType(SPL_LPCM::LPCMStreamDescriptor(), &mt), S_OK);
    EXPECT_EQ(SPL_AES3::MakeType(SPL_AES3::AES3StreamDescriptor(), &mt), S_OK);
  }
}
