// MPEG-4 decoder specific information: audio, AVC and raw configurations, read and written
// back; the avcC and AudioSpecificConfig of an ffmpeg-made MP4 against ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "spl/mpeg4_dsi.h"
#include "zandu_test/peers.h"

using SPL_MPEG4::MPEG4DescriptorDecoderSpecificInfo;
using Bytes = std::vector<uint8_t>;

namespace {

// The body may hold at most 255 bytes, since its size goes into one length byte.
Bytes Wrap(const Bytes& body) {
  Bytes d = {5, uint8_t(body.size())};
  d.insert(d.end(), body.begin(), body.end());
  return d;
}

Bytes WriteBack(const MPEG4DescriptorDecoderSpecificInfo& dsi) {
  // The largest descriptor is 2 + 255 bytes, so a failed Write here is not for want of room.
  Bytes out(600);
  SPL::BitstreamWriter w;
  w.Init(out.data(), uint32_t(out.size()));
  EXPECT_TRUE(dsi.Write(w));
  out.resize(w.GetPosition());
  return out;
}

// An AVC record with the given parameter sets (each set: its length, filled with the
// length's low byte).
Bytes AvcRecord(const std::vector<uint32_t>& sps, const std::vector<uint32_t>& pps, uint8_t reserved = 0xFC) {
  // The default makes byte 4 0xFF, reserved ones plus a lengthSizeMinusOne of 3. A reserved value
  // of 0 makes it 0x03, which the parser rejects. At most 31 sequence sets fit the five count
  // bits.
  Bytes r = {1, 100, 0, 30, uint8_t(reserved | 3), uint8_t(0xE0 | sps.size())};
  auto put = [&r](const std::vector<uint32_t>& sets) {
    for (uint32_t n : sets) {
      r.push_back(uint8_t(n >> 8));
      r.push_back(uint8_t(n));
      r.insert(r.end(), n, uint8_t(n));
    }
  };
  put(sps);
  r.push_back(uint8_t(pps.size()));
  put(pps);
  return r;
}

}  // namespace

TEST(DecoderSpecificInfo, AudioConfigurationReadsAndWritesBack) {
  MPEG4DescriptorDecoderSpecificInfo dsi;
  // In bits 00010 0100 0010 000: object type 2, frequency index 4, channel configuration 2, and
  // three bits the descriptor parser keeps but does not read.
  const Bytes d = Wrap({0x12, 0x10});
  uint32_t consumed = 0;
  ASSERT_TRUE(dsi.Parse(d.data(), uint32_t(d.size()), &consumed, 0x40, 5));
  EXPECT_EQ(consumed, 4u);
  EXPECT_TRUE(dsi.IsPresent());
  ASSERT_TRUE(dsi.audio.IsValid());
  EXPECT_EQ(dsi.audio.audioObjectType, 2);
  EXPECT_EQ(dsi.audio.samplingFrequencyIndex, 4);
  EXPECT_EQ(dsi.audio.samplingFrequency, 44100u);
  EXPECT_EQ(dsi.audio.channelConfiguration, 2);
  EXPECT_EQ(WriteBack(dsi), d);
  // Copying goes through BaseConfig's own assignment. If that lost the valid flag, the copy would
  // write just the tag and a zero length.
  MPEG4DescriptorDecoderSpecificInfo copy(dsi);
  EXPECT_EQ(WriteBack(copy), d);
}

TEST(DecoderSpecificInfo, AvcRecordKeepsItsSetsAndWritesExactlyThose) {
  MPEG4DescriptorDecoderSpecificInfo dsi;
  uint32_t consumed = 0;
  const Bytes two = Wrap(AvcRecord({25, 30}, {4}));
  ASSERT_TRUE(dsi.Parse(two.data(), uint32_t(two.size()), &consumed, 0x21, 4));
  ASSERT_TRUE(dsi.avc.IsValid());
  EXPECT_EQ(dsi.avc.numOfSequenceParameterSets, 2);
  EXPECT_EQ(dsi.avc.sequenceParameterSets[0].length, 25u);
  EXPECT_EQ(dsi.avc.sequenceParameterSets[1].length, 30u);
  EXPECT_EQ(dsi.avc.pictureParameterSets[0].length, 4u);
  EXPECT_EQ(dsi.avc.AVCProfileIndication, 100);
  EXPECT_EQ(dsi.avc.lengthSizeMinusOne, 3);
  // The record has nothing after its last set, so equality shows the sets and counts are rebuilt
  // from the fields without stray trailer bytes.
  EXPECT_EQ(WriteBack(dsi), two);

  // Five sequence sets, the second longer than an entry: the first, third and fourth are
  // kept and the record written back counts exactly those three.
  const Bytes many = AvcRecord({10, 300, 11, 12, 13}, {5});
  // Parsed without the descriptor around it, because this record is 370 bytes long and one length
  // byte reaches 255.
  ASSERT_TRUE(dsi.avc.Parse(many.data(), uint32_t(many.size())));
  EXPECT_EQ(dsi.avc.numOfSequenceParameterSets, 3);
  // Index 1 holds the third set of the input: the dropped 300-byte one leaves no gap.
  EXPECT_EQ(dsi.avc.sequenceParameterSets[1].length, 11u);
  Bytes out(600);
  SPL::BitstreamWriter w;
  w.Init(out.data(), uint32_t(out.size()));
  ASSERT_TRUE(dsi.avc.Write(w));
  out.resize(w.GetPosition());
  // The 13-byte set is missing because three were already kept, although it would fit an entry.
  EXPECT_EQ(out, AvcRecord({10, 11, 12}, {5}));
}

TEST(DecoderSpecificInfo, FailuresAndRawConfigurations) {
  MPEG4DescriptorDecoderSpecificInfo dsi;
  uint32_t consumed = 99;
  // The framing is good and just the record is bad, so Parse returns true and the descriptor
  // counts as present while avc stays invalid.
  const Bytes bad = Wrap(AvcRecord({25}, {4}, 0x00));  // reserved bits 000000
  ASSERT_TRUE(dsi.Parse(bad.data(), uint32_t(bad.size()), &consumed, 0x21, 4));
  EXPECT_TRUE(dsi.IsPresent());
  EXPECT_FALSE(dsi.avc.IsValid());

  // Stream type 4 with object type 0x20 matches neither the audio nor the AVC pair, so the five
  // bytes are kept raw.
  const Bytes visual = Wrap({0, 0, 1, 0xB0, 1});
  ASSERT_TRUE(dsi.Parse(visual.data(), uint32_t(visual.size()), &consumed, 0x20, 4));
  EXPECT_TRUE(dsi.raw.IsValid());
  EXPECT_EQ(dsi.raw.GetLength(), 5u);
  EXPECT_FALSE(dsi.avc.IsValid());
  // The same object held the failed AVC record before; equality shows that none of it leaks into
  // the output.
  EXPECT_EQ(WriteBack(dsi), visual);

  // A value no parse here would give, so that the check below proves a refused descriptor leaves
  // it alone.
  consumed = 99;
  Bytes tag = visual;
  tag[0] = 4;
  MPEG4DescriptorDecoderSpecificInfo fresh;
  EXPECT_FALSE(fresh.Parse(tag.data(), uint32_t(tag.size()), &consumed, 0x20, 4));
  EXPECT_EQ(consumed, 99u);
  EXPECT_FALSE(fresh.IsPresent());
  Bytes longer = visual;
  // Seven bytes in all leave five for the body, so a length of 6 must fail.
  longer[1] = 6;  // one byte beyond the data
  EXPECT_FALSE(fresh.Parse(longer.data(), uint32_t(longer.size()), &consumed, 0x20, 4));
  // Three bytes are below the minimum of four, whatever the length byte says.
  EXPECT_FALSE(fresh.Parse(visual.data(), 3, &consumed, 0x20, 4));
  // The set claims 40 bytes where two are left (10 - 6 - 2), so the copy must be refused; the
  // descriptor itself is whole and still parses.
  const Bytes cut = Wrap({1, 100, 0, 30, 0xFF, 0xE1, 0, 40, 1, 2});  // a set longer than the record
  ASSERT_TRUE(fresh.Parse(cut.data(), uint32_t(cut.size()), &consumed, 0x21, 4));
  EXPECT_FALSE(fresh.avc.IsValid());
}

namespace {

// The payload of the first box of a type (after its 8-byte header).
Bytes FindBox(const Bytes& file, const char* type) {
  // Scans every byte offset instead of walking the box tree, so nested boxes are found without
  // knowing their parents. It starts at 4 because the size field lies before the type.
  for (size_t i = 4; i + 4 <= file.size(); ++i) {
    if (std::memcmp(file.data() + i, type, 4) != 0) continue;
    const uint32_t size = uint32_t(file[i - 4]) << 24 | file[i - 3] << 16 | file[i - 2] << 8 | file[i - 1];
    // The type's letters can turn up by chance in media data; a size that is too small or runs
    // past the file rules out many such hits.
    if (size < 8 || i - 4 + size > file.size()) continue;
    // The size counts the 8-byte header too: a box of size 50 yields 42 bytes.
    return Bytes(file.begin() + long(i) + 4, file.begin() + long(i) - 4 + size);
  }
  return {};
}

int ProfileIdc(const std::string& name) {
  if (name == "Baseline" || name == "Constrained Baseline") return 66;
  if (name == "Main") return 77;
  if (name == "High") return 100;
  // No uint8_t field can equal -1, so an unlisted profile name fails the comparison instead of
  // passing by accident.
  return -1;
}

}  // namespace

TEST(DecoderSpecificInfoPeer, Mp4ConfigurationsMatchFfprobeAndWriteBackIdentically) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string mp4 = dir.file("a.mp4");
  // The pixel format matters: testsrc delivers RGB, and without yuv420p libx264 could pick a 4:4:4
  // profile that ProfileIdc does not list. The sine source is mono, so -ac 2 makes the stereo
  // track. Video is the first input, and the checks below take it as stream 0.
  auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=48000", "-t", "1", "-ac", "2", "-c:v", "libx264",
                               "-pix_fmt", "yuv420p", "-preset", "ultrafast", "-c:a", "aac", mp4});
  ASSERT_TRUE(r.ok()) << r.err;
  const Bytes file = zandu_test::read_file(mp4);
  const auto streams = zandu_test::probe_streams(mp4);
  ASSERT_EQ(streams.size(), 2u);

  const Bytes avcC = FindBox(file, "avcC");
  ASSERT_FALSE(avcC.empty());
  // Wrap has one length byte, so a larger record could not be wrapped.
  ASSERT_LT(avcC.size(), 256u);
  const Bytes avcDescriptor = Wrap(avcC);
  MPEG4DescriptorDecoderSpecificInfo video;
  uint32_t consumed = 0;
  ASSERT_TRUE(video.Parse(avcDescriptor.data(), uint32_t(avcDescriptor.size()), &consumed, 0x21, 4));
  ASSERT_TRUE(video.avc.IsValid());
  EXPECT_EQ(video.avc.AVCProfileIndication, ProfileIdc(streams[0].at("profile")));
  // ffprobe prints the level as the same integer the record stores, 13 for level 1.3.
  EXPECT_EQ(std::to_string(video.avc.AVCLevelIndication), streams[0].at("level"));
  // Holds just when no set was dropped and any bytes after the picture sets came back unchanged.
  EXPECT_EQ(WriteBack(video), avcDescriptor);

  // The DecoderSpecificInfo inside esds (tag 5, a length in ffmpeg's four-byte form).
  const Bytes esds = FindBox(file, "esds");
  Bytes asc;
  for (size_t i = 0; i + 5 < esds.size(); ++i) {
    // The three 0x80 bytes are length bytes with the continuation bit and no value, so the fifth
    // byte is the whole length: 05 80 80 80 05 is followed by five bytes of configuration. The
    // last test keeps them inside the box.
    if (esds[i] == 5 && esds[i + 1] == 0x80 && esds[i + 2] == 0x80 && esds[i + 3] == 0x80 &&
        i + 5 + esds[i + 4] <= esds.size()) {
      asc.assign(esds.begin() + long(i) + 5, esds.begin() + long(i) + 5 + esds[i + 4]);
      break;
    }
  }
  ASSERT_GE(asc.size(), 2u);
  // Wrapped again with a one-byte length, the form that Parse reads.
  const Bytes audioDescriptor = Wrap(asc);
  MPEG4DescriptorDecoderSpecificInfo audio;
  ASSERT_TRUE(audio.Parse(audioDescriptor.data(), uint32_t(audioDescriptor.size()), &consumed, 0x40, 5));
  ASSERT_TRUE(audio.audio.IsValid());
  EXPECT_EQ(audio.audio.audioObjectType, 2);
  EXPECT_EQ(streams[1].at("profile"), "LC");
  EXPECT_EQ(std::to_string(audio.audio.samplingFrequency), streams[1].at("sample_rate"));
  // This comparison works because channel configuration 2 stands for two channels; the code is not
  // a channel count for every value.
  EXPECT_EQ(std::to_string(audio.audio.channelConfiguration), streams[1].at("channels"));
  // Covers any bytes after the first fields too, since the audio configuration is written from its
  // kept bytes.
  EXPECT_EQ(WriteBack(audio), audioDescriptor);
}
