// The raw-input adapters over ffmpeg-made elementary streams, fed like the data parser feeds
// them: their pin and registry record, the payload at the dispatcher against ffmpeg's stream
// copy, the first delivery's flag and time, and the same records whatever the read sizes.
#include <gtest/gtest.h>

#include "DAudioStreams.h"
#include "DVideoStreams.h"
#include "parse_codec_support.h"

using namespace codec_test;

namespace {

struct RawCase {
  const char* name;
  std::vector<std::string> args;  // ffmpeg output options
};

// One run of a raw adapter's processor over a file: descriptor detection over the start (as
// the data parser's probe does), the pin, a reset, the whole file.
template <class Proc, class Descriptor, class Detect, class Create>
struct RawRun {
  TestOwner owner;
  RecordingDispatcher d{&owner};
  Proc proc;
  Descriptor descriptor;
  HRESULT created = E_FAIL;
  DMX::DemuxerPinOutput* pin = nullptr;

  RawRun(const Bytes& file, uint32_t read, Detect detect, Create create) {
    if (!detect(descriptor, file.data(), uint32_t(std::min<size_t>(file.size(), 0x200000)))) return;
    created = create(proc.GetStream(), &d, descriptor);
    pin = proc.GetStream().GetPin();
    proc.Reset();
    Feed(proc, file, read);
  }
};

template <class Proc, class Descriptor, class Detect, class Create>
void CheckRaw(const RawCase& c, const char16_t* pinName, Detect detect, Create create) {
  SCOPED_TRACE(c.name);
  const auto& made = Made(c.name, c.args);
  ASSERT_FALSE(made.bytes.empty()) << "ffmpeg could not make " << c.name;
  const auto copied = zandu_test::copy_stream_data(made.path, "0");
  ASSERT_TRUE(copied.has_value());

  RawRun<Proc, Descriptor, Detect, Create> run(made.bytes, 0x10000, detect, create);
  ASSERT_EQ(run.created, S_OK);
  ASSERT_NE(run.pin, nullptr);
  ASSERT_EQ(run.owner.pins.size(), 1u);
  EXPECT_EQ(std::u16string(run.pin->Name()), std::u16string(pinName));
  // The raw adapters have no identity: the pin reports zeros.
  EXPECT_EQ(run.pin->GetStreamIdentity(), SPL::StreamID());
  ASSERT_FALSE(run.d.got.empty());
  // The first delivery after the reset begins a timed unit, except MPEG-4's (flag 0, time 0).
  EXPECT_EQ(run.d.got[0].startValid, std::u16string(pinName) != u"MPEG4");

  // Everything from the first header on; ffmpeg's copy is the same stream.
  const Bytes payload = run.d.Payload(run.pin);
  ASSERT_GT(payload.size(), 0u);
  const size_t first = size_t(run.d.got[0].position);
  ASSERT_LE(first + payload.size(), made.bytes.size());
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), made.bytes.begin() + first));
  EXPECT_EQ(first + payload.size(), made.bytes.size()) << "the stream's end is delivered";
  if (first == 0) {
    EXPECT_EQ(payload, *copied);
  }
  // Deliveries are contiguous in the input.
  int64_t next = run.d.got[0].position;
  for (const Delivery& g : run.d.got) {
    EXPECT_EQ(g.position, next);
    next = g.position + int64_t(g.bytes.size());
  }

  // Other read sizes: the same bytes and the same timed records.
  for (uint32_t read : {4093u, 777u}) {
    SCOPED_TRACE(read);
    RawRun<Proc, Descriptor, Detect, Create> other(made.bytes, read, detect, create);
    EXPECT_EQ(other.d.Payload(other.pin), payload);
    EXPECT_EQ(Timed(other.d, other.pin), Timed(run.d, run.pin));
  }
}

template <class D>
auto Attacher() {
  return [](auto& stream, DMX::DataDispatcher* d, const D& desc) { return stream.Attach(d, desc); };
}
template <class D>
auto PinMaker() {
  return [](auto& stream, DMX::DataDispatcher* d, const D& desc) { return stream.CreatePin(d, desc); };
}
template <class D>
auto Detector() {
  return [](D& desc, const uint8_t* p, uint32_t n) { return desc.Detect(p, n); };
}
template <class D>
auto StrictDetector() {
  return [](D& desc, const uint8_t* p, uint32_t n) { return desc.Detect(p, n, false); };
}

}  // namespace

TEST(ParseCodecRaw, MpegVideo) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (const RawCase& c : {RawCase{"v.m2v", {"-map", "0:v", "-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-f", "mpeg2video"}},
                           RawCase{"v.m1v", {"-map", "0:v", "-c:v", "mpeg1video", "-g", "9", "-f", "mpeg1video"}},
                           RawCase{"vi.m2v", {"-map", "0:v", "-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1",
                                              "-g", "15", "-f", "mpeg2video"}}})
    CheckRaw<DMX::DVESProcessor, SPL_VES::VESStreamDetector>(c, u"VES", Detector<SPL_VES::VESStreamDetector>(),
                                                            Attacher<SPL_VES::VESStreamDetector>());
}

TEST(ParseCodecRaw, H264) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (const RawCase& c : {RawCase{"v.h264", {"-map", "0:v", "-c:v", "libx264", "-bf", "2", "-g", "25", "-f", "h264"}},
                           RawCase{"vaud.h264", {"-map", "0:v", "-c:v", "libx264", "-bsf:v", "h264_metadata=aud=insert",
                                                 "-f", "h264"}}})
    CheckRaw<DMX::DH264Processor, SPL_H264::H264StreamDescriptor>(c, u"AVC", Detector<SPL_H264::H264StreamDescriptor>(),
                                                                  PinMaker<SPL_H264::H264StreamDescriptor>());
}

TEST(ParseCodecRaw, Mpeg4AndH263) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  CheckRaw<DMX::DMPEG4Processor, SPL_MPEG4::MPEG4StreamDescriptor>(
      RawCase{"v.m4v", {"-map", "0:v", "-c:v", "mpeg4", "-bf", "1", "-f", "m4v"}}, u"MPEG4",
      Detector<SPL_MPEG4::MPEG4StreamDescriptor>(), PinMaker<SPL_MPEG4::MPEG4StreamDescriptor>());
  CheckRaw<DMX::DH263Processor, SPL_H263::H263StreamDescriptor>(
      RawCase{"v.h263", {"-map", "0:v", "-c:v", "h263", "-f", "h263"}}, u"H263",
      Detector<SPL_H263::H263StreamDescriptor>(), PinMaker<SPL_H263::H263StreamDescriptor>());
}

TEST(ParseCodecRaw, Audio) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  CheckRaw<DMX::DAESOnlyProcessor, SPL_AES::AESStreamDescriptor>(
      RawCase{"a.mp2", {"-map", "1:a", "-c:a", "mp2", "-b:a", "192k", "-f", "mp2"}}, u"AES",
      StrictDetector<SPL_AES::AESStreamDescriptor>(), PinMaker<SPL_AES::AESStreamDescriptor>());
  CheckRaw<DMX::DAC3OnlyProcessor, SPL_AC3::AC3StreamDescriptor>(
      RawCase{"a.ac3", {"-map", "1:a", "-c:a", "ac3", "-f", "ac3"}}, u"AC3", StrictDetector<SPL_AC3::AC3StreamDescriptor>(),
      PinMaker<SPL_AC3::AC3StreamDescriptor>());
  CheckRaw<DMX::DAACOnlyProcessor, SPL_AAC::AACStreamDescriptor>(
      RawCase{"a.aac", {"-map", "1:a", "-c:a", "aac", "-f", "adts"}}, u"AAC", StrictDetector<SPL_AAC::AACStreamDescriptor>(),
      PinMaker<SPL_AAC::AACStreamDescriptor>());
}

TEST(ParseCodecRaw, H264AfterASeek) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  // After a reset (a seek) into the middle: the first NAL unit, an intra slice beginning a
  // picture, goes out with flag 1 and one frame duration; everything after it untimed.
  const auto& f = Made("seek.h264", {"-map", "0:v", "-c:v", "libx264", "-bf", "2", "-g", "25", "-f", "h264"});
  ASSERT_FALSE(f.bytes.empty());
  int64_t idr = -1;
  for (auto& p : zandu_test::probe_packets(f.path, "v:0"))
    if (p["flags"].find('K') != std::string::npos && std::stoll(p["pos"]) > 0) {
      idr = std::stoll(p["pos"]);
      break;
    }
  ASSERT_GT(idr, 0);
  TestOwner owner;
  RecordingDispatcher d(&owner);
  DMX::DH264Processor proc;
  SPL_H264::H264StreamDescriptor desc;
  ASSERT_TRUE(desc.Detect(f.bytes.data(), uint32_t(f.bytes.size())));
  ASSERT_EQ(proc.GetStream().CreatePin(&d, desc), S_OK);
  proc.Reset();
  Feed(proc, f.bytes, 0x10000);
  d.got.clear();
  proc.Reset();
  const Bytes tail(f.bytes.begin() + idr, f.bytes.end());
  spl_test::FeedLikeDataParser(proc, tail.data(), tail.size());
  ASSERT_FALSE(d.got.empty());
  EXPECT_EQ(d.got[0].position, 0);  // the tail's own positions
  EXPECT_TRUE(d.got[0].startValid);
  for (size_t i = 1; i < d.got.size(); ++i) EXPECT_FALSE(d.got[i].startValid);
  EXPECT_EQ(d.Payload(proc.GetStream().GetPin()), tail);
}
