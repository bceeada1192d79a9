// The AVC encoder filter in graphs: testsrc2 in every FourCC through the filter into a
// recording sink, judged by ffmpeg and ffprobe (clean decode, size, rate, GOP, sample
// boundaries, parameter sets of the output type, PSNR against the input and the filter's own
// figure), the bytes of a direct library encode, a QP-0 noise stream larger than a raw frame,
// timing rows, multi-pass statistics, media types, registration and persistence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "FilterTestGraph.h"
#include "H264EncFilter.h"
#include "H264MainPage.h"
#include "H264Module.h"
#include "VideoTestFrames.h"
#include "dshow/testsupport/module_check.h"
#include "registry/registry.h"
#include "registry_fixture.h"

namespace {

namespace id = h264_id;
using filter_test::GraphRun;
using filter_test::PushItem;
using filter_test::Record;
using filter_test::VideoFormat;

// An I420 frame at this size is 176 x 144 x 3 / 2 = 38016 bytes, and the picture's own aspect
// reduces to 11:9. The buffer sizes and the aspect values expected below rest on these two
// numbers.
constexpr int kW = 176, kH = 144;
// In DirectShow's 100 ns units: 400000 is 40 ms, so 25 frames per second, which is the "25/1"
// expected from ffprobe.
constexpr REFERENCE_TIME kFrame = 400000;

// Tests pick rows by position as well as by loop: 0 is I420 (through kI420), 2 is YUY2 in the
// media type tests and 4 is RGB24 in the direct encode. Reordering the table changes what those
// tests cover.
const VideoFormat kFormats[] = {
    {"I420", MEDIASUBTYPE_I420, avc_v_fourcc("I420"), 12, "yuv420p", false, false},
    {"YV12", MEDIASUBTYPE_YV12, avc_v_fourcc("YV12"), 12, "yuv420p", true, false},
    {"YUY2", MEDIASUBTYPE_YUY2, avc_v_fourcc("YUY2"), 16, "yuyv422", false, false},
    {"UYVY", MEDIASUBTYPE_UYVY, avc_v_fourcc("UYVY"), 16, "uyvy422", false, false},
    {"RGB24", MEDIASUBTYPE_RGB24, 0, 24, "bgr24", false, true},
    {"RGB32", MEDIASUBTYPE_RGB32, 0, 32, "bgra", false, true},
};
const VideoFormat& kI420 = kFormats[0];

// Packs four characters with the first in the lowest byte, as biCompression holds them: "YUY2"
// gives 0x32595559. The uint8_t casts keep a character above 0x7F from sign-extending into the
// higher bytes. The string must have at least four characters.
uint32_t Four(const char* c) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}

// The filter comes back without a reference held for the caller. Tests that use it outside a graph
// bracket the use with NonDelegatingAddRef and NonDelegatingRelease, and that release destroys it;
// the others hand the pointer to a FilterGraph or to RunFilter.
CH264EncFilter* Make() {
  HRESULT hr = S_OK;
  return static_cast<CH264EncFilter*>(CH264EncFilter::CreateInstance(nullptr, &hr));
}

// Builds the input type with the sample size taken from the format's real frame size. A per_frame
// of 0 is allowed and makes a type that states no frame duration, which the media type test uses.
CMediaType TypeOf(const VideoFormat& f, REFERENCE_TIME per_frame = kFrame, int w = kW, int h = kH) {
  return filter_test::VideoInputType(f, w, h, per_frame, static_cast<DWORD>(filter_test::VideoFrameBytes(f, w, h)));
}

// Sets one parameter in two steps: the value is pended, then applied, and both must return S_OK. A
// failed ASSERT leaves this helper but not the calling test, so the test goes on with the old
// value and is reported as failed. Call order matters where one parameter depends on another.
void Commit(CH264EncFilter& f, const GUID& g, double v) {
  ASSERT_EQ(f.Config().Pend(g, v), S_OK);
  ASSERT_EQ(f.Config().ApplyPending(0), S_OK);
}

// The NAL units of an Annex B stream (start codes dropped).
std::vector<std::vector<uint8_t>> Nals(const std::vector<uint8_t>& s) {
  std::vector<std::vector<uint8_t>> out;
  // npos means that no start code has been met yet, so bytes ahead of the first one belong to no
  // unit and are skipped.
  size_t i = 0, start = std::string::npos;
  while (i + 3 <= s.size()) {
    // Matching the three-byte form also finds four-byte start codes; their extra leading zero
    // lands at the end of the previous unit and is trimmed there. In 00 00 00 01 67 42 00 00 00 01
    // 68 the second match is at index 7, the zero at index 6 is trimmed, and the units are 67 42
    // and 68.
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (start != std::string::npos) {
        // Trimming zeros loses no payload, because a NAL unit may not end in a zero byte. The
        // bound on start keeps two adjacent start codes from running the index backwards; they
        // give an empty unit, which is why callers test for empty before reading n[0].
        size_t end = i;
        while (end > start && s[end - 1] == 0) --end;
        out.emplace_back(s.begin() + static_cast<long>(start), s.begin() + static_cast<long>(end));
      }
      start = i + 3;
      i += 3;
    } else {
      ++i;
    }
  }
  // The last unit has no start code after it and runs to the end of the data, untrimmed. A start
  // code with nothing behind it adds no unit.
  if (start != std::string::npos && start < s.size()) out.emplace_back(s.begin() + static_cast<long>(start), s.end());
  return out;
}

// The SPS and PPS units among `nals`, in order.
std::vector<std::vector<uint8_t>> ParameterSets(const std::vector<std::vector<uint8_t>>& nals) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& n : nals) {
    // The low five bits of the first byte are the NAL unit type: 0x67 gives 7, an SPS, and 8 is a
    // PPS. An empty unit counts as type 0 and is passed over.
    const int type = n.empty() ? 0 : (n[0] & 0x1F);
    if (type == 7 || type == 8) out.push_back(n);
    // Stops at the first slice (1 non-IDR, 5 IDR), so sets repeated later in the stream don't
    // enter the comparison with the output type.
    if (type == 1 || type == 5) break;
  }
  return out;
}

// Runs one whole stream through a new filter. Parameters are committed in `configure`; `done` is
// where tests copy settings and statistics out, since the filter is not available to them after
// the call. The multi-pass test also relies on `done` coming before the stop that removes the
// statistics.
GraphRun Encode(const CMediaType& type, std::vector<PushItem> items,
                const std::function<void(CH264EncFilter&)>& configure = {},
             const std::function<void(CH264EncFilter&)>& running = {},
             const std::function<void(CH264EncFilter&)>& done = {}) {
  return filter_test::RunFilter<CH264EncFilter>(&Make, type, std::move(items), configure, running, done, 1 << 20);
}

// True when the buffer holds at least one slice, type 1 or 5. Parameter sets or an end-of-sequence
// unit on their own don't make a picture.
bool HasSlice(const std::vector<uint8_t>& bytes) {
  for (const auto& n : Nals(bytes))
    if (!n.empty() && ((n[0] & 0x1F) == 1 || (n[0] & 0x1F) == 5)) return true;
  return false;
}

// The samples that carry a picture; the end of the stream's end-of-sequence unit comes in a
// sample of its own after them.
std::vector<Record> Pictures(const GraphRun& run) {
  // Counts samples, not frames: with field coding a frame arrives as two samples and both are
  // kept, so six frames give twelve records.
  std::vector<Record> out;
  for (const Record& r : run.samples)
    if (HasSlice(r.bytes)) out.push_back(r);
  return out;
}

class H264FilterGraph : public RegistryTest {
 protected:
  std::string File(const char* name) const { return dir_.file(name); }
  // Besides returning the frames, this leaves the raw source in the test's directory; the quality
  // test reads src_I420.raw from there as its PSNR reference.
  std::vector<std::vector<uint8_t>> Frames(const VideoFormat& f, int count, int w = kW, int h = kH) {
    return filter_test::TestsrcFrames(f, count, dir_.path(), w, h);
  }
  static std::string Size(int w = kW, int h = kH) { return std::to_string(w) + "x" + std::to_string(h); }
};

// Encodes the same twelve pictures from every input format and checks the result from outside with
// ffmpeg and ffprobe. The YUV 4:2:0 version serves as reference for all rows, so PSNR also covers
// the conversion of packed and RGB input.
TEST_F(H264FilterGraph, EveryFourCCDecodesAtItsSizeRateAndQuality) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  constexpr int kCount = 12;
  ASSERT_EQ(Frames(kI420, kCount).size(), static_cast<size_t>(kCount));  // the reference, yuv420p
  const std::string reference = File("src_I420.raw");
  const std::string reference_copy = File("reference.yuv");
  // The loop below asks for the I420 frames again under the same source name. The copy keeps the
  // reference independent of that file.
  std::filesystem::copy_file(reference, reference_copy, std::filesystem::copy_options::overwrite_existing);
  for (const VideoFormat& f : kFormats) {
    SCOPED_TRACE(f.name);
    const auto frames = Frames(f, kCount);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kCount));
    // Filled by the last hook while the filter still exists; the statistics are compared after the
    // graph is gone. They carry a PSNR figure because the configuration switches its calculation
    // on.
    H264EncSettings block{};
    const GraphRun run = Encode(TypeOf(f), filter_test::FrameItems(frames, kFrame),
        [](CH264EncFilter& x) {
          Commit(x, id::gop_max_length, 6);
          Commit(x, id::misc_calculate_psnr, 1);
        },
        {}, [&](CH264EncFilter& x) { block = x.Settings(); });
    ASSERT_EQ(Pictures(run).size(), static_cast<size_t>(kCount));
    // The end of sequence follows the last picture in a sample of its own.
    ASSERT_EQ(run.samples.size(), static_cast<size_t>(kCount) + 1);
    // 0x0A is NAL type 10, end of sequence, with no payload. Comparing the whole list also proves
    // that nothing else shares that last sample.
    EXPECT_EQ(Nals(run.samples.back().bytes), std::vector<std::vector<uint8_t>>{{0x0A}});
    const std::string path = File((std::string(f.name) + ".h264").c_str());
    ASSERT_TRUE(zandu_test::write_file(path, run.stream));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
    EXPECT_EQ(zandu_test::framemd5(path).size(), static_cast<size_t>(kCount));
    const auto streams = zandu_test::probe_streams(path);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("codec_name"), "h264");
    EXPECT_EQ(streams[0].at("width"), std::to_string(kW));
    EXPECT_EQ(streams[0].at("height"), std::to_string(kH));
    EXPECT_EQ(streams[0].at("r_frame_rate"), "25/1");
    // Each sample is one access unit: the sample boundaries are ffprobe's packet boundaries
    // (the parser counts the closing end of sequence into the last packet).
    const auto packets = zandu_test::probe_packets(path);
    ASSERT_EQ(packets.size(), static_cast<size_t>(kCount));
    // Running byte offset of the next packet. Sample sizes are summed and compared with ffprobe's
    // positions, so one misplaced boundary shows up in every later row too. The last packet's size
    // takes in the end-of-sequence sample, index 12, on top of picture 11.
    size_t at = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
      const size_t size = run.samples[i].bytes.size() + (i + 1 == packets.size() ? run.samples.back().bytes.size() : 0);
      EXPECT_EQ(packets[i].at("pos"), std::to_string(at)) << i;
      EXPECT_EQ(packets[i].at("size"), std::to_string(size)) << i;
      at += size;
    }
    // An IDR at least every six pictures.
    int since_key = 0;
    // Counts pictures since the last key frame: with keys at pictures 0 and 6 the count peaks at
    // 5. A seventh picture without a key would bring it to 6 and fail.
    for (const auto& frame : zandu_test::probe_frames(path)) {
      since_key = frame.at("key_frame") == "1" ? 0 : since_key + 1;
      EXPECT_LT(since_key, 6);
    }
    // The output type's parameter sets are the in-band ones.
    ASSERT_EQ(*run.output.FormatType(), FORMAT_MPEG2Video);
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(run.output.Format());
    ASSERT_GT(info->cbSequenceHeader, 0u);
    // dwSequenceHeader is the start of a variable-length tail, so the valid range is
    // cbSequenceHeader bytes and not the declared array. Both sides pass through Nals, which makes
    // the comparison independent of start code length.
    const auto* sets = reinterpret_cast<const uint8_t*>(info->dwSequenceHeader);
    EXPECT_EQ(ParameterSets(Nals(std::vector<uint8_t>(sets, sets + info->cbSequenceHeader))),
              ParameterSets(Nals(run.samples[0].bytes)));
    EXPECT_EQ(info->hdr.AvgTimePerFrame, kFrame);
    EXPECT_EQ(info->hdr.bmiHeader.biCompression, avc_v_fourcc("H264"));
    // Quality against the input, and the filter's own figure beside ffmpeg's.
    const auto p = zandu_test::psnr(path, reference_copy, {},
                                    {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", Size()});
    ASSERT_TRUE(p.has_value());
    // In the table the bottom-up rows are exactly the RGB ones. Their floor is lower because the
    // picture is converted to 4:2:0 before coding, and that loss counts against the yuv420p
    // reference.
    const bool rgb = f.bottom_up;
    EXPECT_GT(p->average, rgb ? 26.0 : 30.0);
    if (f.bits == 12) {
      // The encoder measures against the 4:2:0 pictures it was given: within 1 dB of ffmpeg's
      // (packed 4:2:2 and RGB inputs are measured after the encoder's own conversion).
      EXPECT_NEAR(block.stats.psnr_all[3], p->average, 1.0);
    }
    EXPECT_EQ(block.stats.frames_coded, kCount);
  }
}

// Shows that the filter adds nothing to the library's output: its settings block, pitch and
// first-line offset are copied out, and the same frames are then put straight into an encoder made
// from them. The streams must match byte for byte.
TEST_F(H264FilterGraph, BytesEqualADirectEncodeUnderTheFiltersBlock) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  // One top-down planar format and one bottom-up packed format, so both signs of the pitch are
  // covered.
  for (const VideoFormat* f : {&kFormats[0], &kFormats[4]}) {
    SCOPED_TRACE(f->name);
    const auto frames = Frames(*f, 8);
    ASSERT_EQ(frames.size(), 8u);
    H264EncSettings block{};
    int32_t pitch = 0;
    int64_t first = 0;
    const GraphRun run = Encode(TypeOf(*f), filter_test::FrameItems(frames, kFrame), [](CH264EncFilter& x) {
          Commit(x, id::profile, 1);
          Commit(x, id::gop_max_b_frames, 2);
        },
        {}, [&](CH264EncFilter& x) {
          block = x.Settings();
          pitch = x.Pitch();
          first = x.FirstLine();
        });
    // RGB is passed bottom-up: the first line at the end, the pitch negative.
    EXPECT_EQ(pitch < 0, f->bottom_up);
    // For a bottom-up picture the offset leads to the last row in memory, which is the top of the
    // image. RGB24 at 176 pixels has 528 bytes a row, so a pitch of -528 gives 528 x 143 = 75504.
    EXPECT_EQ(first, f->bottom_up ? static_cast<int64_t>(-pitch) * (kH - 1) : 0);
    filter_test::MemStream mem;
    avcenc_instance* e = h264OutVideoNew(&H264Lookup, &block.rec);
    // Two different failures: a null pointer, and the non-null AVC_V_NEW_REFUSED value, which
    // would pass a plain null check.
    ASSERT_TRUE(e && e != AVC_V_NEW_REFUSED);
    ASSERT_EQ(h264OutVideoInit(e, &mem.bs, 0, nullptr), 0);
    for (size_t i = 0; i < frames.size(); ++i) {
      // The same times the graph run gave its samples, picture i from i x 40 ms to (i + 1) x 40
      // ms, with the flags marking both ends valid. Different times could change the bytes and
      // spoil the comparison.
      avc_v_time_record t{static_cast<int64_t>(i) * kFrame, static_cast<int64_t>(i + 1) * kFrame,
                          kH264SyncPoint | kH264StartValid | kH264StopValid, 0};
      void* list[1] = {&t};
      h264OutVideoPutFrame(e, frames[i].data() + first, pitch, kW, kH, avc_v_fourcc(f->bottom_up ? "BGR3" : "I420"),
                           AVC_V_OPT_TIME, list);
    }
    // With B-frames the encoder can still hold pictures after the last put, so the flush comes
    // before the stream is closed and the instance freed. The bytes are compared after all three
    // calls.
    h264OutVideoFlush(e, 0);
    h264OutVideoDone(e, 0);
    h264OutVideoFree(e);
    EXPECT_EQ(mem.bytes, run.stream);
  }
}

// Random bytes coded with every quantizer at 0 barely compress, so a coded picture outgrows its
// raw frame. The test proves that such a picture leaves the filter whole.
TEST_F(H264FilterGraph, QuantizerZeroNoiseLargerThanARawFrameDecodesWhole) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 rng(5);
  std::vector<std::vector<uint8_t>> frames(4, std::vector<uint8_t>(kW * kH * 3 / 2));
  for (auto& f : frames)
    for (auto& b : f) b = static_cast<uint8_t>(rng());
  const GraphRun run = Encode(TypeOf(kI420), filter_test::FrameItems(frames, kFrame), [](CH264EncFilter& x) {
        Commit(x, id::rc_bitrate_mode, 1);
        // The maximum is set to 0 along with the three slice quantizers, so the permitted range
        // can't lift any of them.
        for (const GUID* g : {&id::rc_quantizer_for_i_slice, &id::rc_quantizer_for_p_slice,
                              &id::rc_quantizer_for_b_slice, &id::rc_maximum_quantizer})
          Commit(x, *g, 0);
      });
  ASSERT_EQ(Pictures(run).size(), frames.size());
  // Taken over all samples; the tiny end-of-sequence sample can't affect a maximum.
  size_t largest = 0;
  for (const Record& r : run.samples) largest = std::max(largest, r.bytes.size());
  EXPECT_GT(largest, static_cast<size_t>(kW * kH * 3 / 2));  // the size a one-raw-frame buffer would cut
  const std::string path = File("noise.h264");
  ASSERT_TRUE(zandu_test::write_file(path, run.stream));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
  EXPECT_EQ(zandu_test::framemd5(path).size(), frames.size());
}

// Timing rows: what the samples carry for inputs with and without times and with fixed rates.
TEST_F(H264FilterGraph, TimingRows) {
  // Flat gray is enough here: the rows check sample counts and times, not picture content.
  const std::vector<uint8_t> gray(kW * kH * 3 / 2, 128);
  auto items = [&](int count, REFERENCE_TIME step, int times) {
    std::vector<PushItem> out;
    for (int i = 0; i < count; ++i) {
      // Times left unset stay absent, which is how the "no times" and "start only" inputs are
      // made. With a step of 400000, item 2 starts at 1800000 and stops at 2200000.
      PushItem it;
      it.bytes = gray;
      if (times >= 1) it.start = 1000000 + i * step;  // deliberately not from 0
      if (times >= 2) it.stop = 1000000 + (i + 1) * step;
      out.push_back(std::move(it));
    }
    // The list is built by hand instead of by FrameItems, so it needs its own end-of-stream item
    // to finish the run.
    PushItem e;
    e.kind = PushItem::kEndOfStream;
    out.push_back(e);
    return out;
  };
  // One input setup with the result expected from it. VFW_S_NO_STOP_TIME is a success code that
  // says the start is valid and the stop is missing, so start times are still compared in that
  // row.
  struct Row {
    const char* name;
    REFERENCE_TIME per_frame;
    int times;        // 0 none, 1 start only, 2 start and stop
    double fixed_out; // 0: not fixed
    int coding;       // "[Picture] Coding mode"
    size_t samples;   // samples with pictures
    HRESULT time_result;  // of every sample's GetTime (field coding: of the odd ones)
    REFERENCE_TIME first_start, step;
  };
  // The two fixed-rate rows start at 0 although the input, where timed, starts at 1000000: output
  // times are then made from the output rate. At half rate, 50 frames per second go in and 25 come
  // out, so six inputs leave three pictures at 0, 400000 and 800000.
  const Row rows[] = {
      {"times as given", kFrame, 2, 0, 0, 6, S_OK, 1000000, kFrame},
      {"no times", kFrame, 0, 0, 0, 6, VFW_E_SAMPLE_TIME_NOT_SET, 0, 0},
      {"start only", kFrame, 1, 0, 0, 6, VFW_S_NO_STOP_TIME, 1000000, kFrame},
      {"fixed half rate", 200000, 2, 25, 0, 3, S_OK, 0, kFrame},
      {"fixed rate without times", kFrame, 0, 25, 0, 6, S_OK, 0, kFrame},
      {"field coding", kFrame, 2, 0, 1, 12, S_OK, 1000000, kFrame},  // a sample per field
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const GraphRun run = Encode(TypeOf(kI420, r.per_frame), items(6, r.per_frame, r.times), [&](CH264EncFilter& x) {
          // Without B-frames pictures leave in display order, which lets the loop below expect
          // steadily rising start times.
          Commit(x, id::gop_max_b_frames, 0);
          if (r.coding) {
            Commit(x, id::profile, 1);
            Commit(x, id::picture_coding_mode, r.coding);
          }
          if (r.fixed_out > 0) {
            Commit(x, id::rate_fixed_output_frame_rate, 1);
            Commit(x, id::rate_output_frame_rate, r.fixed_out);
          }
        });
    const std::vector<Record> pictures = Pictures(run);
    ASSERT_EQ(pictures.size(), r.samples);
    // Advances once per timed sample. The second field of a pair skips the step, so with field
    // coding samples 0 and 2 are expected at 1000000 and 1400000.
    REFERENCE_TIME expected = r.first_start;
    for (size_t i = 0; i < pictures.size(); ++i) {
      const Record& s = pictures[i];
      if (r.coding == 1 && i % 2 == 1) {
        // With field pictures every second sample carries no times.
        EXPECT_EQ(s.time_result, VFW_E_SAMPLE_TIME_NOT_SET) << i;
        continue;
      }
      EXPECT_EQ(s.time_result, r.time_result) << i;
      // A sample without times has no start worth comparing.
      if (r.time_result == VFW_E_SAMPLE_TIME_NOT_SET) continue;
      EXPECT_EQ(s.start, expected) << i;
      expected += r.step;
    }
  }
}

// At a fixed output rate the filter counts its own times, and a flush must reset that count. The
// first batch moves the count on, the flush follows, and the second batch must again start at 0.
TEST_F(H264FilterGraph, FlushRestartsTheFixedRateTimes) {
  // Tests that build a FilterGraph themselves make this call first; those that go through Encode
  // don't.
  GraphRegisterBuiltinClasses();
  const std::vector<std::vector<uint8_t>> frames(4, std::vector<uint8_t>(kW * kH * 3 / 2, 100));
  CH264EncFilter* f = Make();
  filter_test::FilterGraph g(
      f, TypeOf(kI420),
      [&] {
        Commit(*f, id::gop_max_b_frames, 0);
        Commit(*f, id::rate_fixed_output_frame_rate, 1);
        Commit(*f, id::rate_output_frame_rate, 25);
      },
      1 << 20);
  ASSERT_TRUE(g.control.p);
  ASSERT_EQ(g.control->Run(), S_OK);
  // This batch must not end the stream, because a flush and more samples follow. The second batch
  // uses the default, and its end of stream is what the sink waits for.
  auto later = filter_test::FrameItems(frames, kFrame, false);
  for (auto& it : later) {
    *it.start += 50000000;  // whatever the input says, the output restarts at 0
    *it.stop += 50000000;
  }
  g.source->Push(later);
  // Waits until the first batch has been delivered, so that the flush falls between the two
  // batches and not in the middle of the first.
  g.source->WaitIdle();
  EXPECT_EQ(g.source->Flush(), S_OK);
  g.source->Push(filter_test::FrameItems(frames, kFrame));
  EXPECT_TRUE(g.sink->WaitForEndOfStream(20000));
  bool after_flush = false;
  REFERENCE_TIME expected = 0;
  size_t pictures = 0;
  for (const Record& r : g.sink->Records()) {
    // Records are in order of arrival, so everything ahead of the end-flush mark belongs to the
    // first batch and is ignored.
    if (r.kind == Record::kEndFlush) after_flush = true;
    if (r.kind != Record::kSample || !after_flush || !HasSlice(r.bytes)) continue;
    EXPECT_EQ(r.start, expected);  // from 0 after the flush
    expected += kFrame;
    ++pictures;
  }
  EXPECT_TRUE(after_flush);
  EXPECT_EQ(pictures, frames.size());
}

TEST_F(H264FilterGraph, ShortSamplesAreDropped) {
  // Samples shorter than their frame are never read past: dropped, the stream goes on.
  std::vector<std::vector<uint8_t>> frames;
  // The sizes are 100, 25344 (luma only), 38016, 38015 and 38016 bytes. Just the third and fifth
  // hold a full I420 frame, hence two pictures; the fourth shows that a single missing byte is
  // enough to drop a sample.
  for (size_t bytes : {size_t{100}, size_t{kW * kH}, size_t{kW * kH * 3 / 2}, size_t{kW * kH * 3 / 2 - 1},
                       size_t{kW * kH * 3 / 2}})
    frames.emplace_back(bytes, uint8_t(60));
  const GraphRun run = Encode(TypeOf(kI420), filter_test::FrameItems(frames, kFrame));
  EXPECT_EQ(Pictures(run).size(), 2u);
}

// Checks how a sample's duration against the 400000 frame duration, its flags and the source type
// choose the picture structure code. Durations of one and a half, two and three frames stand for a
// repeated field, a doubled frame and a tripled frame. The last row is 99 units over double and
// still counts as doubled.
TEST(H264Timing, PictureStructureRows) {
  struct Row {
    int64_t d;
    DWORD flags;
    int32_t frame_type, structure;
  };
  const Row rows[] = {
      {600000, 0x40 | 0x4, 0, 5},  // 1.5 durations, repeat field, field 1 first
      {600000, 0x40, 0, 6},
      {600000, 0, 0, 0},           // without the repeat flag: not a pulldown frame
      {800000, 0, 0, 7},
      {1200000, 0, 0, 8},
      {400000, 0x4, 1, 3},         // interlaced source
      {400000, 0, 1, 4},
      {400050, 0, 0, 0},
      {800099, 0, -1, 7},
  };
  for (const Row& r : rows) EXPECT_EQ(H264PictureStructure(r.d, 400000, r.flags, r.frame_type), r.structure) << r.d;
}

// A B-picture is coded after the later picture it refers to, so start times must step back
// somewhere: with two B-frames the order 0, 3, 1, 2 gives starts of 0, 1200000, 400000 and 800000.
TEST_F(H264FilterGraph, BFramesLeaveInCodingOrderWithTheirOwnTimes) {
  const auto frames = std::vector<std::vector<uint8_t>>(9, std::vector<uint8_t>(kW * kH * 3 / 2, 90));
  const GraphRun run = Encode(TypeOf(kI420), filter_test::FrameItems(frames, kFrame), [](CH264EncFilter& x) {
        Commit(x, id::profile, 1);
        Commit(x, id::gop_max_b_frames, 2);
        // Adaptive GOP is off so that the encoder keeps the requested B-frames, even with
        // identical flat frames.
        Commit(x, id::gop_enable_adaptive_gop, 0);
      });
  const std::vector<Record> pictures = Pictures(run);
  ASSERT_EQ(pictures.size(), frames.size());
  bool earlier_after_later = false;
  std::vector<REFERENCE_TIME> starts;
  for (size_t i = 0; i < pictures.size(); ++i) {
    starts.push_back(pictures[i].start);
    if (i > 0 && pictures[i].start < pictures[i - 1].start) earlier_after_later = true;
  }
  EXPECT_TRUE(earlier_after_later);
  // Once sorted, the starts must be exactly 0, 40 ms, 80 ms and so on, which shows that no time
  // was lost, doubled or altered by the reordering.
  std::sort(starts.begin(), starts.end());
  for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], static_cast<REFERENCE_TIME>(i) * kFrame);
}

// Runs analysis and encoding as two separate filters that share nothing but the statistics name.
// The file must outlive the first filter, be there during the second run and be removed when that
// run stops.
TEST_F(H264FilterGraph, MultiPassStatisticsLiveFromAnalysisToEncode) {
  const auto frames = std::vector<std::vector<uint8_t>>(6, std::vector<uint8_t>(kW * kH * 3 / 2, 77));
  const std::string base = File("stats");
  const std::u16string wide(base.begin(), base.end());
  auto configure = [&](int pass) {
    // Captures by value, because the returned function runs after `configure` has returned and its
    // `pass` argument is gone.
    return [=](CH264EncFilter& x) {
      VARIANT v{};
      v.vt = VT_BSTR;
      v.bstrVal = SysAllocString(wide.c_str());
      // The name is text, and Commit takes a number, so it is set through SetValue. It is set
      // before the pass mode that makes use of it.
      ASSERT_TRUE(SUCCEEDED(x.Config().SetValue(&id::rc_statistics, &v)));
      VariantClear(&v);
      Commit(x, id::rc_pass_mode, pass);
    };
  };
  const std::string part0 = base + ".md0";
  GraphRun analyse = Encode(TypeOf(kI420), filter_test::FrameItems(frames, kFrame),
                                                            configure(1));
  EXPECT_EQ(Pictures(analyse).size(), frames.size());
  ASSERT_TRUE(std::filesystem::exists(part0));
  EXPECT_GT(std::filesystem::file_size(part0), 0u);
  // Set in the `done` hook, while the second filter is still there; after Encode returns the file
  // is expected to be gone.
  bool seen_during_encode = false;
  GraphRun encode = Encode(TypeOf(kI420), filter_test::FrameItems(frames, kFrame), configure(2), {},
      [&](CH264EncFilter&) { seen_during_encode = std::filesystem::exists(part0); });
  EXPECT_EQ(Pictures(encode).size(), frames.size());
  EXPECT_TRUE(seen_during_encode);
  EXPECT_FALSE(std::filesystem::exists(part0));  // gone after the stop
}

TEST_F(H264FilterGraph, MultiPassWithoutAStoreFailsToStart) {
  GraphRegisterBuiltinClasses();
  // Names of 256 to 259 characters fit the parameter but not the store (an empty text is no
  // value for the parameter, a longer one it refuses).
  for (const std::u16string& name : {std::u16string(256, u'a'), std::u16string(259, u'b')}) {
    SCOPED_TRACE(name.size());
    CH264EncFilter* f = Make();
    filter_test::FilterGraph g(f, TypeOf(kI420), [&] {
      VARIANT v{};
      v.vt = VT_BSTR;
      v.bstrVal = SysAllocString(name.c_str());
      f->Config().SetValue(&id::rc_statistics, &v);
      VariantClear(&v);
      Commit(*f, id::rc_pass_mode, 1);
    });
    ASSERT_TRUE(g.control.p);
    // The graph itself must build and connect; the error is expected when streaming starts.
    EXPECT_TRUE(FAILED(g.control->Run()));
  }
}

// Covers type negotiation without a running stream: what an unconnected filter refuses, which
// output types a connected one offers, the aspect they carry, and the filter's name, vendor and
// property pages.
TEST_F(H264FilterGraph, MediaTypes) {
  GraphRegisterBuiltinClasses();
  CH264EncFilter* lone = Make();
  lone->NonDelegatingAddRef();
  CMediaType mt;
  // Output types are derived from the input type, so without a connected input there is nothing to
  // offer.
  EXPECT_EQ(lone->GetMediaType(0, &mt), E_UNEXPECTED);
  // Types the input refuses, and short format blocks.
  CMediaType audio(&MEDIATYPE_Audio);
  EXPECT_EQ(lone->CheckInputType(&audio), VFW_E_TYPE_NOT_ACCEPTED);
  CMediaType other = TypeOf(kI420);
  other.SetSubtype(&MEDIASUBTYPE_RGB565);
  // With the compression field cleared as well, neither the subtype nor the FourCC names a
  // supported format.
  reinterpret_cast<VIDEOINFOHEADER*>(other.Format())->bmiHeader.biCompression = 0;
  EXPECT_EQ(lone->CheckInputType(&other), VFW_E_TYPE_NOT_ACCEPTED);
  CMediaType short_block = TypeOf(kI420);
  // 40 bytes end before AvgTimePerFrame and the bitmap header of a VIDEOINFOHEADER, so the filter
  // has to check the block's length before it reads those fields.
  short_block.SetFormat(short_block.Format(), 40);
  EXPECT_EQ(lone->CheckInputType(&short_block), VFW_E_TYPE_NOT_ACCEPTED);
  struct FourCCRow {
    const char* compression;
    const char* fourcc;
  };
  for (const FourCCRow& r : {FourCCRow{"Y422", "UYVY"}, FourCCRow{"UYNV", "UYVY"}, FourCCRow{"YUNV", "YUY2"},
                             FourCCRow{"YUYV", "YUY2"}, FourCCRow{"IYUV", "I420"}, FourCCRow{"NV12", nullptr}}) {
    CMediaType t = TypeOf(kI420);
    // The subtype names no supported format, so the answer has to come from biCompression. Aliases
    // map to the FourCC the encoder uses, for example IYUV to I420, and an unsupported code such
    // as NV12 gives 0.
    t.SetSubtype(&MEDIASUBTYPE_RGB565);
    reinterpret_cast<VIDEOINFOHEADER*>(t.Format())->bmiHeader.biCompression = Four(r.compression);
    EXPECT_EQ(H264InputFourCC(t), r.fourcc ? Four(r.fourcc) : 0u) << r.compression;
  }
  lone->NonDelegatingRelease();

  // A connected input: an input without a frame duration runs at 25 frames per second.
  CH264EncFilter* f = Make();
  filter_test::FilterGraph g(f, TypeOf(kI420, 0));
  // An upstream that offers planar 4:2:0 gets only planar 4:2:0 types taken.
  EXPECT_EQ(f->CheckInputType(&g.source->Output()->CurrentMediaType()), S_OK);
  const CMediaType packed = TypeOf(kFormats[2]);
  EXPECT_EQ(f->CheckInputType(&packed), VFW_E_TYPE_NOT_ACCEPTED);
  // The same packed type is accepted by an unconnected filter, so the refusal above comes from
  // what the upstream offers and not from the type itself.
  CH264EncFilter* fresh = Make();
  fresh->NonDelegatingAddRef();
  EXPECT_EQ(fresh->CheckInputType(&packed), S_OK);
  fresh->NonDelegatingRelease();
  // The setting stays 0 because the type states no duration; the default of 25 frames per second
  // appears in the output types below as 400000.
  EXPECT_EQ(f->Settings().source_frame_rate, 0.0);
  EXPECT_EQ(f->Settings().rec.level_id, AVC_V_LEVEL_AUTO);
  EXPECT_EQ(f->Settings().pass_mode, 0);
  EXPECT_EQ(f->Settings().source_color_space, 0);
  for (int pos = 0; pos < 3; ++pos) {
    CMediaType out;
    ASSERT_EQ(f->GetMediaType(pos, &out), S_OK) << pos;
    EXPECT_EQ(*out.Subtype(), MEDIASUBTYPE_H264_ENCODED);
    // The order of preference, with the MPEG-2 form that carries the parameter sets first.
    // Position 1 is the VideoInfo2 form that the aspect checks read.
    const GUID formats[] = {FORMAT_MPEG2Video, FORMAT_VideoInfo2, FORMAT_VideoInfo};
    EXPECT_EQ(*out.FormatType(), formats[pos]);
    REFERENCE_TIME per_frame = 0;
    // AvgTimePerFrame has the same offset in all three format blocks, since they begin with the
    // same fields, so one read serves every position.
    std::memcpy(&per_frame, out.Format() + offsetof(VIDEOINFOHEADER, AvgTimePerFrame), sizeof per_frame);
    EXPECT_EQ(per_frame, kFrame);
    EXPECT_EQ(f->CheckTransform(&g.source->Output()->CurrentMediaType(), &out), S_OK);
  }
  // One past the last position is the normal end of the list; a negative position is a caller's
  // error.
  EXPECT_EQ(f->GetMediaType(3, &mt), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(f->GetMediaType(-1, &mt), E_INVALIDARG);
  // The picture aspect of the VideoInfo2 form: the picture's own without an upstream aspect,
  // else the pair chosen.
  auto aspect = [&] {
    CMediaType out;
    f->GetMediaType(1, &out);
    const auto* v2 = reinterpret_cast<const VIDEOINFOHEADER2*>(out.Format());
    return std::make_pair(v2->dwPictAspectRatioX, v2->dwPictAspectRatioY);
  };
  // 176:144 divided by 16.
  EXPECT_EQ(aspect(), std::make_pair(DWORD{11}, DWORD{9}));
  // Both automatic modes go off first, so that the pair set by hand counts.
  Commit(*f, id::ar_par_auto_mode, 0);
  Commit(*f, id::ar_sar_auto_mode, 0);
  Commit(*f, id::ar_par_x, 16);
  Commit(*f, id::ar_par_y, 9);
  EXPECT_EQ(aspect(), std::make_pair(DWORD{16}, DWORD{9}));
  Commit(*f, id::ar_use_sar, 1);
  Commit(*f, id::ar_sar_x, 12);
  Commit(*f, id::ar_sar_y, 11);
  // The sample aspect is scaled by the picture size and reduced: 2112:1584 divided by 528 is 4:3.
  EXPECT_EQ(aspect(), std::make_pair(DWORD{4}, DWORD{3}));  // 12 x 176 : 11 x 144
  // The information the filter answers.
  FILTER_INFO info{};
  ASSERT_EQ(f->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), std::u16string(kH264FilterName));
  // QueryFilterInfo hands out a counted reference to the graph, which the caller has to release.
  // The vendor string and the page array below are likewise the caller's, to be freed with
  // CoTaskMemFree.
  if (info.pGraph) info.pGraph->Release();
  LPWSTR vendor = nullptr;
  ASSERT_EQ(f->QueryVendorInfo(&vendor), S_OK);
  EXPECT_EQ(std::u16string(vendor), u" ");
  CoTaskMemFree(vendor);
  CAUUID pages{};
  ASSERT_EQ(f->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 3u);
  EXPECT_EQ(pages.pElems[0], CLSID_H264AboutPage);
  EXPECT_EQ(pages.pElems[1], CLSID_H264MainPage);
  EXPECT_EQ(pages.pElems[2], CLSID_H264AdvancedPage);
  CoTaskMemFree(pages.pElems);
}

TEST_F(H264FilterGraph, VideoInfo2Input) {
  GraphRegisterBuiltinClasses();
  // A VideoInfo2 block: its picture aspect and interlace flag reach the settings; an upstream
  // that offers VideoInfo2 gets no VideoInfo type taken.
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_YUY2);
  mt.SetFormatType(&FORMAT_VideoInfo2);
  VIDEOINFOHEADER2 v{};
  // About 29.97 frames per second; the setting is compared with 1e7 / 333667 and not with a
  // rounded rate.
  v.AvgTimePerFrame = 333667;
  // Bit 0 marks interlaced video and should arrive as source_frame_type 1.
  v.dwInterlaceFlags = 1;
  v.dwPictAspectRatioX = 16;
  v.dwPictAspectRatioY = 9;
  v.bmiHeader.biSize = 40;
  v.bmiHeader.biWidth = kW;
  v.bmiHeader.biHeight = kH;
  v.bmiHeader.biBitCount = 16;
  v.bmiHeader.biCompression = Four("YUY2");
  v.bmiHeader.biSizeImage = kW * kH * 2;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&v), sizeof v);
  CH264EncFilter* f = Make();
  filter_test::FilterGraph g(f, mt);
  const H264EncSettings s = f->Settings();
  EXPECT_EQ(s.source_frame_type, 1);
  EXPECT_EQ(s.source_color_space, 1);
  EXPECT_NEAR(s.source_frame_rate, 1e7 / 333667, 1e-9);
  EXPECT_EQ(s.rec.pic_ar_x, 16);  // "[AR] PAR Auto Mode": the upstream aspect
  EXPECT_EQ(s.rec.pic_ar_y, 9);
  // The same YUY2 picture in a VideoInfo block, so the format type alone is the reason for the
  // refusal.
  const CMediaType vih = TypeOf(kFormats[2]);
  EXPECT_EQ(f->CheckInputType(&vih), VFW_E_TYPE_NOT_ACCEPTED);
  // A term of 0 is no aspect: the picture's own.
  v.dwPictAspectRatioY = 0;
  CMediaType zero = mt;
  zero.SetFormat(reinterpret_cast<const BYTE*>(&v), sizeof v);
  // Sets the type on the input directly, without reconnecting, and the output type asked for next
  // must already reflect it. With 16:0 unusable, the 176 x 144 picture's own 11:9 is expected.
  EXPECT_EQ(f->SetMediaType(PINDIR_INPUT, &zero), S_OK);
  CMediaType out;
  ASSERT_EQ(f->GetMediaType(1, &out), S_OK);
  const auto* o = reinterpret_cast<const VIDEOINFOHEADER2*>(out.Format());
  EXPECT_EQ(o->dwPictAspectRatioX, 11u);
  EXPECT_EQ(o->dwPictAspectRatioY, 9u);
}

TEST_F(H264FilterGraph, RegistrationPersistenceAndUnregistration) {
  // Opens the key for reading and closes it at once, so the check leaves no handle open and
  // creates nothing.
  auto key_exists = [](HKEY root, const std::u16string& path) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != 0) return false;
    RegCloseKey(k);
    return true;
  };
  const std::u16string clsid = u"{C7C4504B-2305-43E8-BA90-81BCA63D3888}";
  ASSERT_EQ(H264Register(), S_OK);
  EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, u"CLSID\\" + clsid));
  EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, u"Filter\\" + clsid));
  const std::u16string compressor =
      u"CLSID\\{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\Instance\\" + std::u16string(kH264FilterName);
  EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, compressor));

  // Settings go to the host's key when the filter goes and come back with the next one.
  const std::u16string host_key = H264HostKey();
  ASSERT_FALSE(host_key.empty());
  {
    // Saving happens as the filter is destroyed, so the release at the end of this block has to
    // come before the check for the host's key.
    CH264EncFilter* a = Make();
    a->NonDelegatingAddRef();
    Commit(*a, id::gop_max_length, 48);
    Commit(*a, id::misc_calculate_psnr, 1);  // one run's switch: not kept
    a->NonDelegatingRelease();
  }
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, host_key));
  {
    CH264EncFilter* b = Make();
    b->NonDelegatingAddRef();
    // Read before any input is connected, so these are the stored and default values: 48 came
    // back, the PSNR switch did not, and -1 is the colour space before an input type is known.
    EXPECT_EQ(b->Settings().rec.idr_interval, 48);
    EXPECT_EQ(b->Settings().rec.calc_quality, 0);
    EXPECT_EQ(b->Settings().source_color_space, -1);
    b->NonDelegatingRelease();
  }
  ASSERT_EQ(H264Unregister(), S_OK);
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, compressor));
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, u"Filter\\" + clsid));
  // Unregistering removes the user's saved settings along with the class entries.
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kH264SettingsKey));
}

// The deliverable loaded by name: its exports, the four classes of its factory, and its
// registration with the "Filter\{CLSID}" key.
TEST_F(H264FilterGraph, DeliverableFactoryAndRegistration) {
  // The list names the filter and the three property pages that GetPages returns; the last
  // argument is the class whose registration is checked.
  zandu::dshowtest::ExpectModuleFactoryAndRegistration(
      "zanduh264ve.so", {&CLSID_H264VideoEncoder, &CLSID_H264AboutPage, &CLSID_H264MainPage, &CLSID_H264AdvancedPage},
      CLSID_H264VideoEncoder);
}

}  // namespace
