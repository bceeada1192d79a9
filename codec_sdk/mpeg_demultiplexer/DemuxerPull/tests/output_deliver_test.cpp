// The deliverers over real streams: ffmpeg-made MPEG-2, H.264 (two slices a picture), MPEG-4
// Part 2, a hand-built VC-1 stream, MP2, AC-3, ADTS AAC and LPCM fed to the pins in random
// chunks. In frame-seek mode every picture begins a timed sample where ffprobe's packet has its
// picture (H.264: every slice begins a sample, the first of a picture timed), stamped with the
// listed times in order (halved at rate 2.0); the concatenation is the payload. Audio after a
// discontinuity starts at ffprobe's next frame with the chunk's time. A 1080p picture of more
// than 196,605 bytes in one chunk goes out whole.
#include <random>

#include "output_support.h"
#include "spl_test/bits.h"
#include "spl_test/made_files.h"
#include "vc1_stream.h"
#include "zandu_test/peers.h"

using namespace output_test;
using DMX::DemuxerPinOutputAudio;
using DMX::DemuxerPinOutputSimple;
using DMX::DemuxerPinOutputVideo;
using spl_test::MakeOnce;

namespace {

const GUID kSubtype = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

struct Packet {
  size_t pos, size;
};

std::vector<Packet> Packets(const std::string& file, const std::string& selector) {
  std::vector<Packet> out;
  for (auto& f : zandu_test::probe_packets(file, selector)) out.push_back({std::stoul(f["pos"]), std::stoul(f["size"])});
  return out;
}

// Random chunk lengths covering `total` bytes, from 1 to `most`.
std::vector<size_t> Cuts(size_t total, size_t most, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<size_t> cuts;
  for (size_t at = 0; at < total;) {
    size_t n = std::min(total - at, size_t(1 + rng() % most));
    cuts.push_back(n);
    at += n;
  }
  return cuts;
}

// Start code offsets (00 00 01 xx) in [from, to) whose code byte passes `want`; with
// `fourByte` a zero byte before the code belongs to it (H.264's 4-byte form).
template <class F>
std::vector<size_t> Codes(const std::vector<uint8_t>& d, size_t from, size_t to, F want, bool fourByte = false) {
  std::vector<size_t> out;
  for (size_t i = from; i + 3 < to; ++i) {
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && want(d[i + 3]))
      out.push_back(fourByte && i > from && d[i - 1] == 0 ? i - 1 : i);
  }
  return out;
}

struct Delivered {
  std::vector<Record> samples;
  std::vector<size_t> offsets;  // each sample's offset in the payload
  std::vector<uint8_t> bytes;   // their concatenation
  std::vector<std::pair<size_t, int64_t>> timed;
};

Delivered Collect(std::vector<Record> samples) {
  Delivered d;
  d.samples = std::move(samples);
  for (const Record& r : d.samples) {
    d.offsets.push_back(d.bytes.size());
    if (Timed(r)) d.timed.emplace_back(d.bytes.size(), r.start);
    d.bytes.insert(d.bytes.end(), r.bytes.begin(), r.bytes.end());
  }
  return d;
}

// The payload through a pin made by `make` in chunks of `cuts`, after the seek list `list`
// (video) or a discontinuity (audio); each chunk with the time `time(k)`.
template <class MakePin>
Delivered Feed(const std::vector<uint8_t>& payload, const std::vector<size_t>& cuts, MakePin make,
              const DMX::NawSeekPositionList* list, double rate, const std::function<int64_t(size_t)>& time,
              std::vector<HRESULT>* results = nullptr) {
  ReadMemory mem(payload.size() + 4096);
  auto* owner = new OwnerFilter(mem.alloc);
  PinGraph g(owner);
  DMX::DemuxerPinOutput* pin = make(owner);
  RecordingSink* sink = g.Connect(pin);
  EXPECT_EQ(g.control->Run(), S_OK);
  if (list) pin->OnSeek(*list);
  BYTE* d = mem.Load(payload);
  size_t at = 0;
  for (size_t k = 0; k < cuts.size(); ++k) {
    const int64_t t = time ? time(k) : kNone;
    const HRESULT hr = pin->OnData(int64_t(at), d + at, LONG(cuts[k]), t, t != kNone, false, rate);
    if (results) results->push_back(hr);
    at += cuts[k];
  }
  EXPECT_EQ(pin->DeliverEndOfStream(), S_OK);
  EXPECT_TRUE(sink->WaitForEndOfStream(20000));
  return Collect(Samples(sink));
}

DMX::NawSeekPositionList ListOf(size_t n, int64_t t0, int64_t step) {
  DMX::NawSeekPositionList list;
  for (size_t i = 0; i < n; ++i) list.emplace_back(0, t0 + int64_t(i) * step);
  return list;
}

// Timed sample offsets and times a video pin must give: a first sample of the headers before
// the first picture (when there are any), then each picture at its offset, the times in list
// order, all divided by the rate.
std::vector<std::pair<size_t, int64_t>> Expected(const std::vector<size_t>& pictures, int64_t t0, int64_t step,
                                                 double rate) {
  std::vector<std::pair<size_t, int64_t>> e;
  auto at = [&](size_t i) { return int64_t((t0 + int64_t(i) * step) / rate); };
  if (!pictures.empty() && pictures[0] > 0) e.emplace_back(0, at(0));
  for (size_t i = 0; i < pictures.size(); ++i) e.emplace_back(pictures[i], at(i));
  return e;
}

const SPL::StreamID kVideo = Sid(0xE0);

template <class D>
auto VideoPin(DMX::SRStream* stream) {
  return [stream](OwnerFilter* o) {
    return o->AddPin<DemuxerPinOutputVideo<D>>(kVideo, stream, TypeOf(MEDIATYPE_Video, kSubtype));
  };
}

DMX::SRStream* VesStream() { return new DMX::SRStreamVES(kVideo, 4000000, 400000, SPL_VES::VESStreamDetector()); }

void CheckVideo(const Delivered& d, const std::vector<uint8_t>& payload, const std::vector<size_t>& pictures, int64_t t0,
                int64_t step, double rate) {
  EXPECT_TRUE(d.bytes == payload) << "concatenation differs: " << d.bytes.size() << " of " << payload.size();
  const auto expected = Expected(pictures, t0, step, rate);
  ASSERT_EQ(d.timed.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(d.timed[i].first, expected[i].first) << "timed sample " << i;
    EXPECT_EQ(d.timed[i].second, expected[i].second) << "timed sample " << i;
  }
}

}  // namespace

TEST(OutputDeliver, Mpeg2PicturesTakeTheListedTimes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto& f = MakeOnce("v.m2v", {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25,noise=alls=20:allf=t", "-t",
                                     "2", "-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-f", "mpeg2video"});
  ASSERT_FALSE(f.path.empty());
  std::vector<size_t> pictures;
  for (const Packet& p : Packets(f.path, "v:0")) {
    auto codes = Codes(f.bytes, p.pos, p.pos + p.size, [](uint8_t c) { return c == 0x00; });
    ASSERT_FALSE(codes.empty());
    pictures.push_back(codes[0]);
  }
  ASSERT_EQ(pictures.size(), 50u);
  for (double rate : {1.0, 2.0}) {
    SCOPED_TRACE(rate);
    const auto list = ListOf(pictures.size(), 20000000, 400000);
    const Delivered d = Feed(f.bytes, Cuts(f.bytes.size(), 20000, 3), VideoPin<DMX::PinDelivererVideoMPEG>(VesStream()),
                            &list, rate, nullptr);
    CheckVideo(d, f.bytes, pictures, 20000000, 400000, rate);
  }
  // A list shorter than the stream: then the chunks pass whole with their own times.
  const auto list = ListOf(5, 0, 400000);
  const auto cuts = Cuts(f.bytes.size(), 20000, 4);
  const Delivered d = Feed(f.bytes, cuts, VideoPin<DMX::PinDelivererVideoMPEG>(VesStream()), &list, 1.0,
                          [](size_t k) { return int64_t(k) * 1000 + 7; });
  EXPECT_TRUE(d.bytes == f.bytes);
  ASSERT_GE(d.timed.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(d.timed[i].first, i == 0 ? 0 : pictures[i - 1]);
  EXPECT_EQ(d.timed[5].second, 4 * 400000);
  const Record& last = d.samples.back();
  EXPECT_EQ(last.bytes.size(), cuts.back());
  EXPECT_EQ(last.start, int64_t(cuts.size() - 1) * 1000 + 7);
  // An empty list: every chunk passes whole with its own time.
  const DMX::NawSeekPositionList empty;
  const Delivered w = Feed(f.bytes, cuts, VideoPin<DMX::PinDelivererVideoMPEG>(VesStream()), &empty, 1.0,
                           [](size_t k) { return int64_t(k) * 1000 + 7; });
  ASSERT_EQ(w.samples.size(), cuts.size());
  for (size_t k = 0; k < cuts.size(); ++k) {
    EXPECT_EQ(w.samples[k].bytes.size(), cuts[k]);
    EXPECT_EQ(w.samples[k].start, int64_t(k) * 1000 + 7);
  }
}

TEST(OutputDeliver, Mpeg2TailsFieldPairsAndTheSequenceEnd) {
  // Hand-made pictures: I frames of temporal references 0, 0 (the second field), 1 and 2.
  auto picture = [](uint32_t tr, size_t body) {
    spl_video_test::Bits b;
    b.bytes({0, 0, 1, 0}).u(10, tr).u(3, 1).u(16, 0xFFFF).u(1, 0).trailing();
    std::vector<uint8_t> v = b.get();
    for (size_t i = 0; i < body; ++i) v.push_back(uint8_t(0x11 + i % 200));
    return v;
  };
  auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<uint8_t> c1 = cat(picture(0, 300), {0x00, 0x00});  // may begin a start code: kept
  const std::vector<uint8_t> f2 = picture(0, 200), p1 = picture(1, 250);
  const std::vector<uint8_t> c2 = cat(cat({0x22, 0x23}, f2), p1);     // ends in a non-zero byte: sent
  const std::vector<uint8_t> c3 = cat(picture(2, 100), {0x00, 0x00, 0x01, 0xB7});
  const std::vector<uint8_t> c4(500, 0x44);
  const std::vector<uint8_t> all = cat(cat(cat(c1, c2), c3), c4);
  const std::vector<size_t> cuts = {c1.size(), c2.size(), c3.size(), c4.size()};
  for (double rate : {0.0, 1.0}) {
    SCOPED_TRACE(rate);
    const auto list = ListOf(3, 1000000, 1000000);
    const Delivered d = Feed(all, cuts, VideoPin<DMX::PinDelivererVideoMPEG>(VesStream()), &list, rate,
                             [](size_t k) { return k == 3 ? int64_t(77) : kNone; });
    EXPECT_TRUE(d.bytes == all);
    const size_t x2 = c1.size() + 2, x3 = x2 + f2.size(), x4 = c1.size() + c2.size();
    // The kept tail with its picture, cut where the second field begins; the field pair takes
    // one time; the sequence end sends the last picture at once; then chunks pass whole.
    const std::vector<size_t> offsets = {0, c1.size(), x2, x3, x4, x4 + c3.size()};
    EXPECT_EQ(d.offsets, offsets);
    ASSERT_EQ(d.samples.size(), offsets.size());
    const std::vector<int64_t> times = {1000000, kNone, kNone, 2000000, 3000000, 77};
    for (size_t i = 0; i < times.size(); ++i) {
      if (times[i] == kNone) EXPECT_FALSE(Timed(d.samples[i])) << i;
      else EXPECT_EQ(d.samples[i].start, times[i]) << i;
    }
  }
}

TEST(OutputDeliver, H264SlicesBeginSamplesAndPicturesTakeTimes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto& f = MakeOnce("v.h264", {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25,noise=alls=20:allf=t", "-t",
                                      "2", "-c:v", "libx264", "-g", "12", "-bf", "2", "-x264-params", "slices=2", "-f",
                                      "h264"});
  ASSERT_FALSE(f.path.empty());
  auto isSlice = [](uint8_t c) { return (c & 0x1F) == 1 || (c & 0x1F) == 5; };
  std::vector<size_t> pictures, slices;
  for (const Packet& p : Packets(f.path, "v:0")) {
    auto codes = Codes(f.bytes, p.pos, p.pos + p.size, isSlice, true);
    ASSERT_EQ(codes.size(), 2u);
    pictures.push_back(codes[0]);
    slices.insert(slices.end(), codes.begin(), codes.end());
  }
  const auto list = ListOf(pictures.size(), 0, 400000);
  const Delivered d = Feed(f.bytes, Cuts(f.bytes.size(), 9000, 5),
                          VideoPin<DMX::PinDelivererVideoH264>(new DMX::SRStreamH264(kVideo, 0, {})), &list, 1.0,
                          nullptr);
  CheckVideo(d, f.bytes, pictures, 0, 400000, 1.0);
  // Until the list is used up (at the last picture's first slice).
  for (size_t s : slices) {
    if (s >= pictures.back()) continue;
    EXPECT_TRUE(std::find(d.offsets.begin(), d.offsets.end(), s) != d.offsets.end()) << "no sample at slice " << s;
  }
}

TEST(OutputDeliver, Mpeg4PlanesTakeTheListedTimes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto& f = MakeOnce("v.m4v", {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25,noise=alls=20:allf=t", "-t",
                                     "2", "-c:v", "mpeg4", "-g", "12", "-f", "m4v"});
  ASSERT_FALSE(f.path.empty());
  std::vector<size_t> pictures;
  for (const Packet& p : Packets(f.path, "v:0")) {
    auto codes = Codes(f.bytes, p.pos, p.pos + p.size, [](uint8_t c) { return c == 0xB6; });
    ASSERT_EQ(codes.size(), 1u);
    pictures.push_back(codes[0]);
  }
  // The layer comes from the data (the stream entry's descriptor is empty).
  const auto list = ListOf(pictures.size(), 1000, 400000);
  const Delivered d =
      Feed(f.bytes, Cuts(f.bytes.size(), 12000, 6),
          VideoPin<DMX::PinDelivererVideoMPEG4>(new DMX::SRStreamMPEG4(kVideo, 1000, SPL_MPEG4::MPEG4StreamDescriptor())),
          &list, 1.0, nullptr);
  CheckVideo(d, f.bytes, pictures, 1000, 400000, 1.0);
}

TEST(OutputDeliver, Vc1FramesTakeTheListedTimes) {
  const vc1_test::Vc1Stream made = vc1_test::MakeVc1Stream(40, 11, 200, 6000);
  const std::vector<uint8_t>& es = made.bytes;
  const std::vector<size_t>& pictures = made.pictures;
  if (zandu_test::peer_available("ffprobe")) {  // the peer agrees on the frames
    zandu_test::TempDir dir;
    ASSERT_TRUE(zandu_test::write_file(dir.file("v.vc1"), es));
    EXPECT_EQ(zandu_test::probe_packets(dir.file("v.vc1"), "v:0", {"-f", "vc1"}).size(), pictures.size());
  }
  auto* stream = new DMX::SRStreamVC1(kVideo, 1000, 400000);
  ASSERT_TRUE(stream->m_SequenceLayer.Parse(made.sequence.data(), uint32_t(made.sequence.size())));
  const auto list = ListOf(pictures.size(), 0, 400000);
  const Delivered d = Feed(es, Cuts(es.size(), 7000, 7), VideoPin<DMX::PinDelivererVideoVC1>(stream), &list, 1.0, nullptr);
  CheckVideo(d, es, pictures, 0, 400000, 1.0);
}

TEST(OutputDeliver, HdPicturesLargerThanTheFirstScratchBufferGoOutWhole) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto& f = MakeOnce("hd.m2v", {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25,noise=alls=60:allf=t",
                                      "-frames:v", "4", "-c:v", "mpeg2video", "-q:v", "1", "-g", "1", "-f", "mpeg2video"});
  ASSERT_FALSE(f.path.empty());
  const auto packets = Packets(f.path, "v:0");
  ASSERT_EQ(packets.size(), 4u);
  std::vector<size_t> pictures, cuts;
  size_t largest = 0;
  for (const Packet& p : packets) {
    pictures.push_back(Codes(f.bytes, p.pos, p.pos + p.size, [](uint8_t c) { return c == 0x00; }).at(0));
    cuts.push_back(p.size);  // one PES packet a picture, as HD transport streams carry them
    largest = std::max(largest, p.size);
  }
  ASSERT_GT(largest, size_t(196605));
  const auto list = ListOf(pictures.size(), 0, 400000);
  std::vector<HRESULT> results;
  const Delivered d = Feed(f.bytes, cuts, VideoPin<DMX::PinDelivererVideoMPEG>(VesStream()), &list, 1.0, nullptr, &results);
  for (HRESULT hr : results) EXPECT_EQ(hr, S_OK);
  CheckVideo(d, f.bytes, pictures, 0, 400000, 1.0);
}

TEST(OutputDeliver, AudioStartsAtTheNextFrameWithTheChunksTime) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    uint32_t kind;
  };
  const std::vector<Row> rows = {
      {"a.mp2", {"-c:a", "mp2", "-b:a", "192k", "-f", "mp2"}, DMX::kAudioKindMpeg},
      {"a.ac3", {"-c:a", "ac3", "-f", "ac3"}, DMX::kAudioKindAC3},
      {"a.aac", {"-c:a", "aac", "-f", "adts"}, DMX::kAudioKindAAC},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=f=440:r=48000,aeval=val(0)*0.5+random(0)*0.1:c=stereo",
                                     "-t", "1"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const auto& f = MakeOnce(row.name, args);
    ASSERT_FALSE(f.path.empty());
    const auto packets = Packets(f.path, "a:0");
    ASSERT_GT(packets.size(), 10u);
    // Chunks of one to three frames, each timed; the first begins 37 bytes before frame 1, in
    // the tail of frame 0, which holds a copy of frame 1's header (a sync that parses, whose
    // frame is followed by no header); a chunk of zeros without any frame comes first and is
    // dropped.
    const size_t skip = packets[1].pos - 37;
    std::vector<uint8_t> payload(64, 0);
    payload.insert(payload.end(), f.bytes.begin() + long(skip), f.bytes.end());
    std::copy(f.bytes.begin() + long(packets[1].pos), f.bytes.begin() + long(packets[1].pos + 8), payload.begin() + 64 + 5);
    std::vector<size_t> cuts = {64};
    std::mt19937 rng(row.kind);
    for (size_t i = 1; i < packets.size();) {
      const size_t n = std::min(packets.size() - i, size_t(1 + rng() % 3));
      size_t bytes = 0;
      for (size_t k = 0; k < n; ++k) bytes += packets[i + k].size;
      cuts.push_back(bytes + (i == 1 ? 37 : 0));
      i += n;
    }
    auto time = [](size_t k) { return int64_t(k) * 100000; };
    std::vector<HRESULT> results;
    const SPL::StreamID id = Sid(0xC0);
    const Delivered d = Feed(
        payload, cuts,
        [&](OwnerFilter* o) {
          return o->AddPin<DemuxerPinOutputAudio>(id, new DMX::SRStreamPES(id, 64000), TypeOf(MEDIATYPE_Audio, kSubtype),
                                                  row.kind);
        },
        nullptr, 1.0, time, &results);
    EXPECT_EQ(results[0], S_FALSE);
    EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.end(), f.bytes.begin() + long(packets[1].pos),
                           f.bytes.end()) &&
                d.bytes.size() == f.bytes.size() - packets[1].pos);
    ASSERT_EQ(d.samples.size(), cuts.size() - 1);
    // Each sample is its chunk's whole frames (the first without the tail before frame 1).
    for (size_t k = 0; k < d.samples.size(); ++k) {
      EXPECT_EQ(d.samples[k].start, time(k + 1)) << k;
      EXPECT_EQ(d.samples[k].bytes.size(), cuts[k + 1] - (k == 0 ? 37 : 0)) << k;
    }
    EXPECT_NE(d.samples[0].flags & AM_SAMPLE_DATADISCONTINUITY, 0u);
  }
}

TEST(OutputDeliver, LpcmAndPesAudioPassWhole) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto& f = MakeOnce("a.pcm", {"-f", "lavfi", "-i", "sine=f=440:r=48000", "-t", "1", "-ac", "2", "-c:a",
                                     "pcm_s16be", "-f", "s16be"});
  ASSERT_FALSE(f.path.empty());
  const auto cuts = Cuts(f.bytes.size(), 8000, 9);
  auto time = [](size_t k) { return int64_t(k) * 3333; };
  const SPL::StreamID lpcm = Sid(0xBD, 0xA0);
  const Delivered d = Feed(
      f.bytes, cuts,
      [&](OwnerFilter* o) {
        return o->AddPin<DemuxerPinOutputSimple>(lpcm, new DMX::SRStreamPES(lpcm, 1536000), TypeOf(MEDIATYPE_Audio, kSubtype));
      },
      nullptr, 1.0, time);
  EXPECT_TRUE(d.bytes == f.bytes);
  ASSERT_EQ(d.samples.size(), cuts.size());
  for (size_t k = 0; k < cuts.size(); ++k) {
    EXPECT_EQ(d.samples[k].bytes.size(), cuts[k]);
    EXPECT_EQ(d.samples[k].start, time(k));
  }
  // A pin that carries whole PES packets is not aligned: the leading bytes stay.
  const auto& mp2 = MakeOnce("a.mp2", {"-f", "lavfi", "-i", "sine=f=440:r=48000", "-t", "1", "-c:a", "mp2", "-b:a",
                                       "192k", "-f", "mp2"});
  ASSERT_FALSE(mp2.path.empty());
  const std::vector<uint8_t> tail(mp2.bytes.begin() + 100, mp2.bytes.end());
  const Delivered p = Feed(
      tail, Cuts(tail.size(), 5000, 10),
      [&](OwnerFilter* o) {
        return o->AddPin<DemuxerPinOutputAudio>(Sid(0xC0), new DMX::SRStreamPES(Sid(0xC0), 64000),
                                                TypeOf(MEDIATYPE_MPEG2_PES, kSubtype), DMX::kAudioKindMpeg);
      },
      nullptr, 1.0, [](size_t k) { return int64_t(k); });
  EXPECT_TRUE(p.bytes == tail);
}
