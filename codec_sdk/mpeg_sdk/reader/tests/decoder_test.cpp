// Decoder creation at open in assembled folders: which libraries are present decides which
// streams stay, the Dolby decoder's capability byte decides the AC-3 channels, the decoders
// receive their set-up commands in order, and the output picture buffers follow the FourCC.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "audio_decoder_double.h"
#include "decoder_setup.h"
#include "reader_harness.h"

using namespace reader_test;

namespace {

// Builds a one-second, 25 fps clip with one video and one audio input. The strings in `out` go
// after both inputs and just before the path, so ffmpeg reads them as output options. A failed
// encode is recorded with EXPECT, which lets the function still return the path; the caller's own
// assertions then run on whatever file is there.
std::string make_file(const ReaderFolder& f, const std::string& name, const std::vector<std::string>& out,
                      const std::string& audio = "sine=frequency=440:duration=1") {
  const std::string path = f.dir().file(name);
  std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=1", "-f", "lavfi",
                                "-i", audio};
  a.insert(a.end(), out.begin(), out.end());
  a.push_back(path);
  EXPECT_TRUE(zandu_test::ffmpeg(a).ok()) << name;
  return path;
}

// Looks for `text` as a substring of every recorded message, not just the last one, because the
// open may print more after the line a test wants.
bool said(const std::string& text) {
  for (const std::string& m : messages())
    if (m.find(text) != std::string::npos) return true;
  return false;
}

// Packs the first character into the lowest byte, so "NV12" (4E 56 31 32) becomes 0x3231564E. The
// casts through uint8_t keep a negative char from spreading sign bits into the higher bytes.
uint32_t code(const char* c) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}

const std::vector<std::string> kMpegTs = {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"};

}  // namespace

TEST(ReaderDecoders, AssembledFolders) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  // `siblings` and `doubles` are the two lists handed to ReaderFolder; `video` and `audio` say
  // which streams must survive the open with that set of libraries.
  struct Case {
    const char* name;
    std::vector<std::string> siblings, doubles;
    bool video, audio;
    const char* message;  // printed when a stream was dropped
  };
  const Case cases[] = {
      {"all decoders", {"mpgdmux", "mpgvdec", "mpgadec"}, {}, true, true, nullptr},
      {"no video decoder", {"mpgdmux", "mpgadec"}, {}, false, true, "Unable to create video decoder"},
      {"no audio decoder", {"mpgdmux", "mpgvdec"}, {}, true, false, "Unable to create audio decoder"},
      {"demultiplexer without index entries", {"mpgvdec", "mpgadec"}, {"noindex/mpgdmux"}, true, true, nullptr},
  };
  for (const Case& c : cases) {
    ReaderFolder f(c.siblings, c.doubles);
    const std::string path = make_file(f, "a.ts", kMpegTs);
    // ffprobe's frame count is the reference for both passes below, so the quick open must report
    // the same number of frames as the full one.
    const size_t frames = zandu_test::probe_frames(path, "v:0").size();
    for (int quick = 0; quick < 2; ++quick) {
      // Each pass takes a fresh record and closes it at the end, so nothing found by the full open
      // can carry over into the quick one.
      auto info = linked_info_for(f, path);
      info->quick_open = uint32_t(quick);
      // A missing decoder is not an open failure: the call returns 0 in all four cases, and only
      // the has_video and has_audio flags and the message show that a stream was dropped.
      ASSERT_EQ(mpegInOpenMPEG(info.get()), 0) << c.name << ": " << (messages().empty() ? "" : messages().back());
      EXPECT_EQ(info->has_video != 0, c.video) << c.name;
      EXPECT_EQ(info->has_audio != 0, c.audio) << c.name;
      if (c.video) {
        EXPECT_EQ(info->video_frame_count, frames) << c.name;
      }
      if (c.message) {
        EXPECT_TRUE(said(c.message)) << c.name;
      }
      // The public flags and the private decoder pointers must agree: a stream is reported as
      // present exactly when its decoder was created.
      const mpegin_reader_state* s = reader_state(info.get());
      EXPECT_EQ(s->video_decoder != nullptr, c.video) << c.name;
      EXPECT_EQ(s->audio_decoder != nullptr, c.audio) << c.name;
      if (c.video) {
        EXPECT_EQ(s->decoder_version, 2) << c.name;
        EXPECT_EQ(info->sequence_header_length, 150u);
        // 00 00 01 B3 is the MPEG video sequence header start code, so the stored header must
        // begin at the start code itself and not after it.
        EXPECT_EQ(std::vector<uint8_t>(info->sequence_header, info->sequence_header + 4),
                  (std::vector<uint8_t>{0, 0, 1, 0xB3}));
        EXPECT_EQ(info->forward_decode_window, 25u);
        EXPECT_EQ(mpegInVideoAuxinfo(info.get(), 0, 0x10003, nullptr, 0) >= 0, true);
      }
      mpegInCloseMPEG(info.get());
    }
  }
}

TEST(ReaderDecoders, DolbyDecoderCapabilityAndSetUp) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  // Without a Dolby decoder AC-3 is not listed; with only dddec it is, and a 5.1 stream reports
  // six channels or the decoder's two by the capability byte.
  {
    ReaderFolder f;
    const std::string path = make_file(f, "a.vob", {"-c:v", "mpeg2video", "-c:a", "ac3", "-ac", "6", "-f", "vob"});
    auto info = linked_info_for(f, path);
    // Passes if the open fails or if it succeeds without audio; only a successful open that
    // reports audio is wrong here.
    EXPECT_NE(mpegInOpenMPEG(info.get()) == 0 && info->has_audio, true);
    EXPECT_EQ(info->ac3_stream_count, 0);
    mpegInCloseMPEG(info.get());
  }
  // The stream has six channels in both passes. Capability 0 must leave 6 in the record, and
  // capability 1 must lower it to 2.
  for (uint8_t capability : {0, 1}) {
    ReaderFolder f({"mpgdmux", "mpgvdec"}, {"dddec"});
    const std::string path = make_file(f, "a.vob", {"-c:v", "mpeg2video", "-c:a", "ac3", "-ac", "6", "-f", "vob"});
    // The log is both input and output: the test sets the capability and later the answers, and
    // reads back the commands, flags and configuration. It reaches the decoder through
    // decoder_context and is declared before the record, so it outlives it.
    audio_decoder_double_log log{};
    log.capability = capability;
    auto info = linked_info_for(f, path);
    info->decoder_context = &log;
    info->audio_decoder_flags = 0x1234;
    ASSERT_EQ(mpegInOpenMPEG(info.get()), 0) << (messages().empty() ? "" : messages().back());
    EXPECT_EQ(info->ac3_stream_count, 1);
    ASSERT_TRUE(info->has_audio);
    EXPECT_EQ(info->channels, capability ? 2u : 6u);
    // The discovery probe, then the decoder: probe, flags, header search, the header, the
    // configuration block, start.
    const std::vector<uint32_t> expected = {0x20001, 0x20001, 0x10002, 0x10FFF, AUDIO_DOUBLE_COPY_BYTES,
                                            0x10011, 0x10202};
    // The vector is built from exactly command_count entries, so an extra or missing command fails
    // the comparison just as a wrong order does.
    EXPECT_EQ(std::vector<uint32_t>(log.commands, log.commands + log.command_count), expected);
    EXPECT_EQ(log.flags, 0x1234u);
    EXPECT_EQ(log.bytes_fed, 84u);
    // The caller asks for 32-bit stereo: the record follows and the next decoder is told.
    log.answer[0] = 2;
    log.answer[1] = 0;
    log.answer[4] = 2;
    uint8_t block[445] = {};
    ASSERT_EQ(mpegInAudioAuxinfo(info.get(), 0, 0x10012, block, sizeof block), 0);
    EXPECT_EQ(info->channels, 2u);
    EXPECT_EQ(info->bits_per_sample, 32u);
    // Two channels of 32 bits take 2 * 4 = 8 bytes per sample frame.
    EXPECT_EQ(info->bytes_per_sample_frame, 8u);
    EXPECT_EQ(info->stereo, 1u);
    log.answer[1] = 1;  // the coding mode's channels: 3/2 with LFE
    // Only answer[1] has changed since the first call, so the sample size stays at 32 bits and six
    // channels give 6 * 4 = 24 bytes per sample frame.
    ASSERT_EQ(mpegInAudioAuxinfo(info.get(), 0, 0x10012, block, sizeof block), 0);
    EXPECT_EQ(info->channels, 6u);
    EXPECT_EQ(info->bytes_per_sample_frame, 24u);
    // The answer must also reach the reader's private state, since the next decoder is configured
    // from there and not from the caller's block.
    mpegin_reader_state* s = reader_state(info.get());
    EXPECT_EQ(s->ac3_config[1], 1);
    // The next AC-3 decoder is configured with the mirrored block.
    memset(log.config, 0, sizeof log.config);
    ASSERT_EQ(create_audio_decoder(info.get()), 0);
    EXPECT_EQ(log.config[1], 1);
    EXPECT_EQ(log.config[4], 2);
    mpegInCloseMPEG(info.get());
  }
  // A decoder that refuses to start drops the audio with the reader's message.
  {
    ReaderFolder f({"mpgdmux", "mpgvdec"}, {"ddpdec"});
    const std::string path = make_file(f, "a.vob", {"-c:v", "mpeg2video", "-c:a", "ac3", "-f", "vob"});
    audio_decoder_double_log log{};
    // 0x10202 is the last command in the sequence expected above, so this decoder accepts its
    // whole set-up and fails only at the start.
    log.refuse = 0x10202;
    auto info = linked_info_for(f, path);
    info->decoder_context = &log;
    ASSERT_EQ(mpegInOpenMPEG(info.get()), 0);
    EXPECT_TRUE(info->has_video);
    EXPECT_FALSE(info->has_audio);
    EXPECT_TRUE(said("Could not find initialize AC3 frame parser"));
    mpegInCloseMPEG(info.get());
  }
}

TEST(ReaderDecoders, AacDecoderAndMissingExport) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::vector<std::string> out = {"-c:v", "mpeg2video", "-c:a", "aac", "-f", "mpegts"};
  {
    ReaderFolder f({"mpgdmux", "mpgvdec"}, {"aacadec"});
    const std::string path = make_file(f, "a.ts", out);
    auto info = linked_info_for(f, path);
    ASSERT_EQ(mpegInOpenMPEG(info.get()), 0) << (messages().empty() ? "" : messages().back());
    EXPECT_TRUE(info->has_audio);
    EXPECT_NE(reader_state(info.get())->audio_decoder, nullptr);
    mpegInCloseMPEG(info.get());
  }
  {
    // A library under the AAC decoder's name without its entry point.
    ReaderFolder f({"mpgdmux", "mpgvdec"}, {"dddec"});
    // The copy is a loadable library under the expected file name, so the failure comes from
    // looking up the entry point and not from a missing file. It has to be in place before the
    // open.
    std::filesystem::copy_file(f.dir().file("zandudddec.so"), f.dir().file("zanduaacadec.so"));
    const std::string path = make_file(f, "a.ts", out);
    auto info = linked_info_for(f, path);
    ASSERT_EQ(mpegInOpenMPEG(info.get()), 0) << (messages().empty() ? "" : messages().back());
    EXPECT_TRUE(info->has_video);
    EXPECT_FALSE(info->has_audio);
    // The message is the same one as for an absent audio library, and the video stream is
    // untouched.
    EXPECT_TRUE(said("Unable to create audio decoder"));
    mpegInCloseMPEG(info.get());
  }
}

TEST(ReaderDecoders, H264NeedsAnExternalFrameBuffer) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  // This folder also holds the clip that the second half opens through `g`, so it must stay alive
  // until the end of the test.
  ReaderFolder f;
  const std::string path = make_file(f, "h.ts", {"-c:v", "libx264", "-c:a", "mp2", "-f", "mpegts"});
  {
    auto info = linked_info_for(f, path);
    // Without a frame buffer the open still returns 0 and keeps the MP2 audio; only the H.264
    // video is dropped.
    ASSERT_EQ(mpegInOpenMPEG(info.get()), 0) << (messages().empty() ? "" : messages().back());
    EXPECT_FALSE(info->has_video);
    EXPECT_TRUE(info->has_audio);
    EXPECT_TRUE(said("An external frame buffer must be used with H264 video"));
    mpegInCloseMPEG(info.get());
  }
  ReaderFolder g({"mpgdmux", "mpgvdec", "mpgadec", "h264dec", "stdh264dec"});
  // The test opens the file and reads the record but never asks for a picture, so a small zeroed
  // block is enough to make the pointer non-null.
  uint8_t frame[64] = {};
  auto info = linked_info_for(g, path);
  info->external_frame_buffer = frame;
  ASSERT_EQ(mpegInOpenMPEG(info.get()), 0) << (messages().empty() ? "" : messages().back());
  EXPECT_TRUE(info->has_video);
  EXPECT_EQ(std::vector<uint8_t>(info->sequence_header, info->sequence_header + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
  // The low five bits of the byte after the start code are the NAL unit type, and 7 is a sequence
  // parameter set; a byte of 0x67, for example, gives 0x67 & 0x1F = 7.
  EXPECT_EQ(info->sequence_header[4] & 0x1F, 7);
  mpegInCloseMPEG(info.get());
}

// Calls create_picture_buffers directly on a hand-filled record, so it needs neither a media file
// nor ffmpeg and has no skip.
TEST(ReaderDecoders, PictureBufferLayouts) {
  struct Row {
    const char* fourcc;
    uint32_t width, height;
    uint32_t rgb_pitch, luma_pitch, luma_height, chroma_pitch, chroma_height;
    uint32_t bytes;
  };
  // RGB formats fill rgb_pitch, while packed YUV formats use the luma fields and leave chroma at
  // 0. RGB rows are padded to a multiple of four bytes: BGR3 at width 721 needs 2163 and gets
  // 2164, and R565 needs 1442 and gets 1444. UYVY at 721 keeps its 1442 unpadded.
  const Row rows[] = {
      {"I420", 720, 576, 0, 720, 576, 360, 288, 720 * 576 * 3 / 2},
      {"YV12", 176, 144, 0, 176, 144, 88, 72, 176 * 144 * 3 / 2},
      {"BGR3", 720, 576, 2160, 0, 0, 0, 0, 2160 * 576},
      {"BGR3", 721, 576, 2164, 0, 0, 0, 0, 2164 * 576},
      {"R565", 721, 2, 1444, 0, 0, 0, 0, 1444 * 2},
      {"R555", 720, 2, 1440, 0, 0, 0, 0, 1440 * 2},
      {"BGRA", 720, 2, 2880, 0, 0, 0, 0, 2880 * 2},
      {"R32C", 3, 2, 12, 0, 0, 0, 0, 24},
      {"VUYA", 720, 2, 0, 2880, 2, 0, 0, 2880 * 2},
      {"YUY2", 720, 2, 0, 1440, 2, 0, 0, 1440 * 2},
      {"UYVY", 721, 2, 0, 1442, 2, 0, 0, 1442 * 2},
  };
  for (const Row& r : rows) {
    auto info = std::make_unique<mpegInInfo>();
    mpegInInfoInit(info.get());
    info->err_printf = &record_printf;
    // The private state must exist before the buffers are made, because the picture pointers and
    // their size are stored in it.
    ASSERT_EQ(reader_create_state(info.get()), 0);
    info->horizontal_size = r.width;
    info->vertical_size = r.height;
    info->output_fourcc = code(r.fourcc);
    ASSERT_EQ(create_picture_buffers(info.get()), 0) << r.fourcc;
    const mpegin_reader_state* s = reader_state(info.get());
    EXPECT_EQ(info->rgb_pitch, r.rgb_pitch) << r.fourcc << " " << r.width;
    EXPECT_EQ(info->luma_pitch, r.luma_pitch) << r.fourcc;
    EXPECT_EQ(info->luma_height, r.luma_height) << r.fourcc;
    EXPECT_EQ(info->chroma_pitch, r.chroma_pitch) << r.fourcc;
    EXPECT_EQ(info->chroma_height, r.chroma_height) << r.fourcc;
    EXPECT_EQ(s->picture_buffer_bytes, r.bytes) << r.fourcc;
    ASSERT_NE(s->picture_buffer[1][0], nullptr);
    // The three planes lie back to back in one block. For I420 at 720x576, the second starts at
    // 414720 and the third 103680 later, which with the last plane makes 622080 bytes.
    if (r.chroma_pitch) {
      EXPECT_EQ(s->picture_buffer[0][1] - s->picture_buffer[0][0], ptrdiff_t(r.luma_pitch) * r.luma_height);
      EXPECT_EQ(s->picture_buffer[0][2] - s->picture_buffer[0][1], ptrdiff_t(r.chroma_pitch) * r.chroma_height);
    }
    // MPEG-1 pictures are progressive frames.
    EXPECT_EQ(info->progressive_frame, 1u);
    EXPECT_EQ(info->picture_structure, 3u);
    mpegInCloseMPEG(info.get());
  }
  auto info = std::make_unique<mpegInInfo>();
  mpegInInfoInit(info.get());
  info->err_printf = &record_printf;
  ASSERT_EQ(reader_create_state(info.get()), 0);
  info->horizontal_size = 720;
  info->vertical_size = 576;
  info->output_fourcc = code("NV12");
  // Drops messages from earlier work so that the last one checked below belongs to this call.
  messages().clear();
  EXPECT_EQ(create_picture_buffers(info.get()), 1);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back(), "Unsupported fourcc type: 0x3231564E");
  // An external frame buffer needs none.
  uint8_t frame[64] = {};
  // The record still asks for NV12, so a return of 0 shows that a caller's buffer makes the FourCC
  // irrelevant here.
  info->external_frame_buffer = frame;
  EXPECT_EQ(create_picture_buffers(info.get()), 0);
  mpegInCloseMPEG(info.get());
}
