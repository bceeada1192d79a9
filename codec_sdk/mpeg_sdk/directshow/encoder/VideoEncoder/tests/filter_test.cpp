// The encoder filter in a graph: ffmpeg's testsrc2 frames in every accepted FourCC from a push
// source, through the filter, into a recording sink and the stock file writer; the stream is
// judged by ffprobe and ffmpeg and compared with a direct library encode. Also registration,
// persistence, media types and timing rows.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FilterFrame.h"
#include "M2VCaptionPin.h"
#include "M2VEncFilter.h"
#include "M2VModule.h"
#include "M2VPreviewPin.h"
#include "TwoPassStore.h"
#include "com/api.h"
#include "encoder_graph.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "registry_fixture.h"
#include "ui/controls.h"
#include "ui/proppage.h"
#include "ui/window.h"
#include "zandu_test/peers.h"

using namespace m2ve_test;

namespace id = m2v_id;

namespace {

// The I420 frames serve as the common reference: they are written once to ref.yuv, and each
// format's decoded stream is measured against that file. A wrong plane order, pitch or row
// direction in one format therefore shows up as a low PSNR even when the stream itself decodes
// without errors.
TEST_F(EncoderGraph, EveryFourCCEncodesAndDecodes) {
  if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("ffprobe"))
    GTEST_SKIP() << "ffmpeg/ffprobe not installed";
  constexpr int kFrames = 12;
  const Format& i420 = kFormats[0];
  const std::vector<std::vector<uint8_t>> ref = Frames(i420, kFrames, dir_.path());
  ASSERT_EQ(ref.size(), static_cast<size_t>(kFrames));
  std::vector<uint8_t> ref_bytes;
  for (const auto& f : ref) ref_bytes.insert(ref_bytes.end(), f.begin(), f.end());
  ASSERT_TRUE(zandu_test::write_file(File("ref.yuv"), ref_bytes));

  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    const auto frames = Frames(f, kFrames, dir_.path());
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    // RGB with biSizeImage 0 takes its pitch from the stride rule.
    const DWORD size_image = f.bits >= 24 ? 0 : static_cast<DWORD>(FrameBytes(f, kW, kH));
    Run run = Encode(InputType(f, kW, kH, 400000, size_image), Items(frames, 400000));
    ASSERT_FALSE(run.stream.empty());
    const std::string path = File((std::string(f.name) + ".m2v").c_str());
    ASSERT_TRUE(zandu_test::write_file(path, run.stream));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
    // With -count_frames ffprobe decodes the stream and fills nb_read_frames. An elementary stream
    // has no container index that could give the count, so this is how a lost or repeated picture
    // would be noticed.
    const auto streams = zandu_test::probe_streams(path, {"-count_frames"});
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("codec_name"), "mpeg2video");
    EXPECT_EQ(streams[0].at("width"), std::to_string(kW));
    EXPECT_EQ(streams[0].at("height"), std::to_string(kH));
    EXPECT_EQ(streams[0].at("r_frame_rate"), "25/1");
    EXPECT_EQ(streams[0].at("nb_read_frames"), std::to_string(kFrames));
    EXPECT_EQ(streams[0].at("profile"), "Main");
    EXPECT_EQ(streams[0].at("level"), "8");  // Main level after the fit
    EXPECT_EQ(streams[0].at("sample_aspect_ratio"), "1:1");
    if (zandu_test::peer_available("mediainfo")) {
      EXPECT_EQ(zandu_test::mediainfo_inform(path, "Video;%Format%|%Format_Profile%|%Width%x%Height%|%FrameRate%"),
                "MPEG Video|Main@Main|176x144|25.000");
    }
    // ref.yuv has no header, so pixel format, size and rate are passed for the second input. They
    // must agree with kW, kH and the 400000-unit frame duration, or the frames would be cut at the
    // wrong offsets.
    const auto psnr = zandu_test::psnr(path, File("ref.yuv"), {},
                                       {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "176x144", "-r", "25"});
    ASSERT_TRUE(psnr.has_value());
    // The floor is lower for formats of 24 bits or more because RGB frames also go through a
    // colour conversion before coding, which costs accuracy on top of the quantiser.
    EXPECT_GT(psnr->y, f.bits >= 24 ? 28.0 : 32.0);

    // Sample rules: every sample carries its picture's start time and the sync flag, and no
    // sample holds the start of a second picture.
    for (const Record& r : run.records) {
      if (r.kind != Record::kSample) continue;
      int pictures = 0;
      // 00 00 01 00 is the MPEG picture start code. The bound is written as i + 3 < size() because
      // size() - 3 would wrap around for a sample shorter than three bytes. The limit of one, not
      // exactly one, allows samples that hold only a later piece of a picture.
      for (size_t i = 0; i + 3 < r.bytes.size(); ++i)
        if (r.bytes[i] == 0 && r.bytes[i + 1] == 0 && r.bytes[i + 2] == 1 && r.bytes[i + 3] == 0) ++pictures;
      EXPECT_LE(pictures, 1);
      EXPECT_TRUE(r.flags & AM_SAMPLE_SPLICEPOINT) << "sync point";
    }
  }
}

// The stream equals a direct library encode of the same frames under the filter's record.
TEST_F(EncoderGraph, EqualsADirectLibraryEncode) {
  // The filter runs first, and the settings it ended up with then drive the library by hand.
  // Comparing bytes catches a difference in times, rates, pitch or FourCC that a decode would
  // tolerate, so the calls below have to follow what the filter passes for each frame.
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const Format& f = kFormats[2];  // YUY2
  const auto frames = Frames(f, 10, dir_.path());
  ASSERT_EQ(frames.size(), 10u);
  Run run = Encode(InputType(f, kW, kH, 400000, static_cast<DWORD>(FrameBytes(f, kW, kH))), Items(frames, 400000));
  ASSERT_FALSE(run.stream.empty());

  // A copy of the settings in force during the run, not a fresh default: the record must already
  // contain what the filter derived from the connected input. The library also takes a non-const
  // pointer to the record, and the copy keeps run.settings as it was.
  M2VEncSettings s = run.settings;
  venc_encoder* enc = mpegOutVideoNew(nullptr, &s.rec, 0, -1, 0, 0);
  ASSERT_NE(enc, nullptr);
  MemStream mem;
  ASSERT_EQ(mpegOutVideoInit(enc, &mem.bs, 0, nullptr), 0);
  for (size_t i = 0; i < frames.size(); ++i) {
    // Times are in 100 ns units, so 400000 is 40 ms, or 25 fps. Frame 3 covers 1200000 to 1600000,
    // the same span its item has in the filter run.
    mpeg_v_frame_times_record times{static_cast<int64_t>(i) * 400000, static_cast<int64_t>(i + 1) * 400000, 0};
    mpeg_v_bit_rates rates{s.max_bitrate, s.bitrate, s.min_bitrate};
    // The entries stand in the order in which their flags are named in the call: frame times
    // first, then bit rates. A further option needs both its flag and its entry here.
    void* list[2] = {&times, &rates};
    // YUY2 packs two bytes per pixel, so the pitch is kW * 2, or 352 bytes for a width of 176. The
    // const_cast is there only because the parameter is not const.
    mpegOutVideoPutFrame(enc, const_cast<uint8_t*>(frames[i].data()), kW * 2, kW, kH, MPEG_V_FOURCC('Y', 'U', 'Y', '2'),
                         MPEG_V_FRAME_TIMES | MPEG_V_FRAME_BIT_RATES, list);
  }
  mpegOutVideoDone(enc, 0);
  mpegOutVideoFree(enc);
  // The bytes are compared only after the encoder has been finished with mpegOutVideoDone and
  // freed, since pictures may still be held back until then. mem has to outlive the encoder that
  // writes into it.
  EXPECT_EQ(run.stream, mem.bytes);
}

// With output samples limited to 512 bytes, each of the four pictures has to be cut into several
// samples. Counting the samples per start time shows both that the limit holds and that the pieces
// of one picture share its time.
TEST_F(EncoderGraph, LargePicturesSpreadOverSamples) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const Format& f = kFormats[0];
  const auto frames = Frames(f, 4, dir_.path());
  ASSERT_EQ(frames.size(), 4u);
  Run run = Encode(InputType(f, kW, kH, 400000, static_cast<DWORD>(FrameBytes(f, kW, kH))), Items(frames, 400000),
                   [](CMpeg2EncFilter& filter) {
                     filter.Config().Pend(id::out_sample_size, 512);
                     ASSERT_EQ(filter.Config().ApplyPending(0), S_OK) << filter.Config().LastError();
                   });
  // Four keys mean that no piece got a time of its own, and a count above one for each key means
  // that each picture was really split.
  std::map<REFERENCE_TIME, int> per_start;
  for (const Record& r : run.records)
    if (r.kind == Record::kSample) {
      EXPECT_LE(r.bytes.size(), 512u);
      ++per_start[r.start];
    }
  EXPECT_EQ(per_start.size(), 4u);
  for (const auto& [start, n] : per_start) EXPECT_GT(n, 1) << start;
}

// Timing rows: frame-rate conversion drops, padded gaps, untimed samples, no frame duration,
// negative starts.
TEST_F(EncoderGraph, TimingRows) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const Format& f = kFormats[0];
  const auto frames = Frames(f, 14, dir_.path());
  ASSERT_EQ(frames.size(), 14u);
  const DWORD size = static_cast<DWORD>(FrameBytes(f, kW, kH));
  // Counts coded pictures by their start code over the joined stream rather than per sample, so a
  // start code that falls across a sample boundary is still found.
  auto pictures = [](const Run& r) {
    int n = 0;
    for (size_t i = 0; i + 3 < r.stream.size(); ++i)
      if (r.stream[i] == 0 && r.stream[i + 1] == 0 && r.stream[i + 2] == 1 && r.stream[i + 3] == 0) ++n;
    return n;
  };
  {
    SCOPED_TRACE("30 fps in, 25 out: the 7th and 13th are dropped");
    // 333334 per frame: just under 30 fps, so that rounding does not move the drops.
    Run run = Encode(InputType(f, kW, kH, 333334, size), Items(frames, 333334), [](CMpeg2EncFilter& filter) {
      filter.Config().Pend(id::frame_rate, 3);
      filter.Config().ApplyPending(0);
    });
    // Fourteen frames of 333334 units last 4666676 units, which is 11.67 periods of 400000, so
    // twelve pictures cover them. The two that go are indices 6 and 12, counted from zero, with
    // starts 2000004 and 4000008.
    EXPECT_EQ(pictures(run), 12);
    for (const Record& r : run.records) {
      if (r.kind == Record::kSample) {
        EXPECT_TRUE(r.start != 6 * 333334 && r.start != 12 * 333334) << r.start;
      }
    }
  }
  {
    SCOPED_TRACE("a frame one period late with padding");
    auto items = Items(frames, 400000);
    // Frame 4 stops at 2000000 and frame 5 now starts at 2400000, which leaves exactly one empty
    // period. The later frames move by the same amount, so there is no second gap, and padding
    // should add one picture: 14 + 1 = 15.
    for (size_t i = 5; i < 14; ++i) {
      *items[i].start += 400000;
      *items[i].stop += 400000;
    }
    Run run = Encode(InputType(f, kW, kH, 400000, size), items, [](CMpeg2EncFilter& filter) {
      filter.Config().Pend(id::pad_skipped, 1);
      filter.Config().ApplyPending(0);
    });
    EXPECT_EQ(pictures(run), 15);
  }
  {
    SCOPED_TRACE("untimed samples, no frame duration, a negative start");
    auto items = Items(frames, 400000);
    // With neither sample times nor a duration in the media type, the filter has nothing to
    // measure a gap with. Padding is switched on for this run to show that missing times are not
    // mistaken for skipped frames, so the count stays at 14.
    for (size_t i = 0; i < 14; ++i) items[i].start.reset(), items[i].stop.reset();
    Run run = Encode(InputType(f, kW, kH, 0, size), items, [](CMpeg2EncFilter& filter) {
      filter.Config().Pend(id::pad_skipped, 1);
      filter.Config().ApplyPending(0);
    });
    EXPECT_EQ(pictures(run), 14);
    auto neg = Items(frames, 400000);
    // The shift is five periods, so frames 0 to 4 start between -2000000 and -400000, and frame 5
    // starts at 0. Items without a start are left alone. Only start is tested before both are
    // changed, so an item with a start must have a stop as well.
    for (auto& it : neg)
      if (it.start) *it.start -= 2000000, *it.stop -= 2000000;
    Run negative = Encode(InputType(f, kW, kH, 400000, size), neg);
    bool untimed = false;
    // A sample whose time could not be read must not be marked as a sync point. The flag keeps the
    // loop from passing trivially when no such sample arrives.
    for (const Record& r : negative.records)
      if (r.kind == Record::kSample && FAILED(r.time_result)) {
        untimed = true;
        EXPECT_FALSE(r.flags & AM_SAMPLE_SPLICEPOINT);
      }
    EXPECT_TRUE(untimed);
  }
  {
    SCOPED_TRACE("a short sample is dropped, never read past");
    auto items = Items(frames, 400000);
    // An I420 picture of 176x144 needs 38016 bytes, so 100 bytes cannot hold one. The frames
    // around it are still coded, and the filter's own counter must agree with the pictures found
    // in the stream.
    items[3].bytes.resize(100);
    Run run = Encode(InputType(f, kW, kH, 400000, size), items);
    EXPECT_EQ(pictures(run), 13);
    EXPECT_EQ(run.settings.encoded_frames, 13u);
  }
}

// Two groups of four frames go through one run, each closed by its own end of stream. The filter
// must finish the first sequence and then start coding again without being stopped or reconnected.
TEST_F(EncoderGraph, FramesAfterEndOfStreamStartANewSequence) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const Format& f = kFormats[0];
  const auto frames = Frames(f, 8, dir_.path());
  auto items = Items({frames.begin(), frames.begin() + 4}, 400000);
  auto more = Items({frames.begin() + 4, frames.end()}, 400000);
  // Four frames of 400000 units end at 1600000, so the second group continues exactly where the
  // first one stopped. This keeps the test about the new sequence and not about a jump back in
  // time.
  for (auto& it : more)
    if (it.start) *it.start += 1600000, *it.stop += 1600000;
  items.insert(items.end(), more.begin(), more.end());
  // The sink ends at the first end of stream; the second stream follows it.
  Run run = Encode(InputType(f, kW, kH, 400000, static_cast<DWORD>(FrameBytes(f, kW, kH))), items);
  int ends = 0;
  // 00 00 01 B7 is the MPEG sequence end code. One is expected after each group.
  for (size_t i = 0; i + 3 < run.stream.size(); ++i)
    if (run.stream[i] == 0 && run.stream[i + 1] == 0 && run.stream[i + 2] == 1 && run.stream[i + 3] == 0xB7) ++ends;
  EXPECT_EQ(ends, 2);  // two sequences, each ended
  const std::string path = File("two.m2v");
  ASSERT_TRUE(zandu_test::write_file(path, run.stream));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
}

TEST_F(EncoderGraph, TwoPassFiles) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const Format& f = kFormats[0];
  const auto frames = Frames(f, 6, dir_.path());
  const std::string base = File("stats");
  const DWORD size = static_cast<DWORD>(FrameBytes(f, kW, kH));
  // Builds the setup callback for one pass. The parameter m is captured by value because the
  // returned lambda outlives this call, while base is a local of the test and may be held by
  // reference. An ASSERT in the inner lambda leaves only that lambda, so the encode itself still
  // goes on.
  auto mode = [&](int m) {
    return [&, m](CMpeg2EncFilter& filter) {
      filter.Config().PendText(id::stats_file, base);
      filter.Config().Pend(id::bitrate_mode, 0);
      filter.Config().Pend(id::two_pass_mode, m);
      ASSERT_EQ(filter.Config().ApplyPending(0), S_OK) << filter.Config().LastError();
    };
  };
  Encode(InputType(f, kW, kH, 400000, size), Items(frames, 400000), mode(1));
  // The first pass may leave its statistics in either part, so it is enough that one of the two
  // files has content. The second pass must be given the same base name and the same frames to
  // make use of them.
  EXPECT_FALSE(zandu_test::read_file(base + ".md0").empty() && zandu_test::read_file(base + ".md1").empty());
  Run second = Encode(InputType(f, kW, kH, 400000, size), Items(frames, 400000), mode(2));
  EXPECT_FALSE(second.stream.empty());
  // After the second pass none of the eight part names may remain. lstat is used so that a link
  // left behind counts as present even if its target is gone.
  for (int i = 0; i < 8; ++i) {
    struct stat st {};
    EXPECT_NE(lstat(two_pass_part_name(base.c_str(), i).c_str(), &st), 0) << i;
  }
}

// The checks are made on a filter that is in no graph, so only the type itself decides the answer.
// The object is created without an owner, and the reference taken here is the one whose release at
// the end destroys it.
TEST_F(EncoderGraph, MediaTypes) {
  HRESULT hr = S_OK;
  auto* filter = static_cast<CMpeg2EncFilter*>(CMpeg2EncFilter::CreateInstance(nullptr, &hr));
  filter->NonDelegatingAddRef();
  const Format& i420 = kFormats[0];
  struct Case {
    const char* what;
    CMediaType type;
    HRESULT want;
  };
  CMediaType short_block = InputType(i420, kW, kH, 400000, 0);
  // Only the length of the format block changes, to 60 bytes. The expected E_INVALIDARG separates
  // a malformed block from a well-formed type with an unsupported size, which gives E_FAIL.
  short_block.SetFormat(short_block.Format(), 60);
  CMediaType yv12 = InputType(kFormats[1], kW, kH, 400000, 0);
  Case cases[] = {
      {"I420", InputType(i420, kW, kH, 400000, 0), S_OK},
      {"width 4096", InputType(i420, 4096, kH, 400000, 0), E_FAIL},
      {"width 8192", InputType(i420, 8192, kH, 400000, 0), E_FAIL},
      {"height 0", InputType(i420, kW, 0, 400000, 0), E_FAIL},
      {"a block too short", short_block, E_INVALIDARG},
      {"YV12", yv12, S_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(filter->CheckInputType(&c.type), c.want) << c.what;
  // 4:2:2 refuses YV12 and takes IYUV.
  filter->Config().EditLive([](M2VEncSettings& s) { s.rec.chroma_format = 2; });
  EXPECT_EQ(filter->CheckInputType(&yv12), E_FAIL);
  EXPECT_EQ(filter->CheckInputType(&cases[0].type), S_OK);
  filter->NonDelegatingRelease();
}

class M2VModuleTest : public RegistryTest {};

// The steps build on each other within one test registry: register, inspect and unregister, then
// follow one stored setting through several filter lifetimes. Each filter is destroyed before the
// next is made, so a value can reach the next one only through the registry.
TEST_F(M2VModuleTest, RegistrationAndPersistence) {
  auto key_exists = [](const std::u16string& path) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != 0) return false;
    RegCloseKey(k);
    return true;
  };
  const std::u16string clsid = u"{F4486470-0ABE-49A5-8DC7-C46C746E4A96}";
  // The entry in this category is named by the class id, whereas the two below are named by the
  // display name. A change of that name would therefore move only the latter two.
  const std::u16string legacy = u"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\" + clsid;
  const std::u16string compressor =
      u"CLSID\\{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\Instance\\Korvane (Zandu) MPEG-2 Video Encoder-Pro";
  const std::u16string encoder =
      u"CLSID\\{7D22E920-5CA9-4787-8C2B-A6779BD11781}\\Instance\\Korvane (Zandu) MPEG-2 Video Encoder-Pro";
  ASSERT_EQ(FilterFrameRegister(M2VModuleDesc()), S_OK);
  for (const auto& k : {legacy, compressor, encoder, legacy + u"\\Capabilities", encoder + u"\\Capabilities"})
    EXPECT_TRUE(key_exists(k));
  // "CC Input" takes the standard caption types.
  for (const auto& entry : {legacy, compressor, encoder}) {
    // Pin 002 is the pin the graph tests reach with GetPin(2), so the registered order has to
    // follow the filter's pin order.
    const std::u16string pin = entry + u"\\Pins\\002";
    ASSERT_EQ(RegistryText(HKEY_CLASSES_ROOT, pin, u"Name"), u"CC Input");
    for (const char16_t* t : {u"\\Types\\000", u"\\Types\\001"})
      EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, pin + t, u"MajorType"), u"{670AEA80-3A82-11D0-B79B-00AA003767A7}");
    EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, pin + u"\\Types\\001", u"SubType"),
              u"{6E8D4A23-310C-11D0-B79A-00AA003767A7}");
  }
  ASSERT_EQ(FilterFrameUnregister(M2VModuleDesc()), S_OK);
  for (const auto& k : {legacy, compressor, encoder, u"Filter\\" + clsid}) EXPECT_FALSE(key_exists(k));

  // Values read back after destroy and create; another version drops the key.
  HRESULT hr = S_OK;
  // Each filter made here carries one reference held by the test, so the matching
  // NonDelegatingRelease destroys it unless an interface obtained from it is still held.
  auto make = [&] {
    auto* f = static_cast<CMpeg2EncFilter*>(CMpeg2EncFilter::CreateInstance(nullptr, &hr));
    f->NonDelegatingAddRef();
    return f;
  };
  CMpeg2EncFilter* a = make();
  IParamConfig* p = nullptr;
  ASSERT_EQ(a->Config().GetParam(&id::bitrate, &p), S_OK);
  VARIANT v{};
  v.vt = VT_UI4;
  // The value differs from the 6000000 that a filter shows once its stored settings are gone, so
  // reading 4321000 back can only come from the stored copy. The parameter interface is released
  // before the filter so that the filter is really destroyed.
  v.ulVal = 4321000;
  p->SetValue(&v, TRUE);
  p->Release();
  a->NonDelegatingRelease();
  CMpeg2EncFilter* b = make();
  EXPECT_EQ(b->Config().Live().bitrate, 4321000u);  // committed; nothing installed without an input
  b->NonDelegatingRelease();
  const std::u16string host = M2VHostKey();
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, host.c_str(), 0, KEY_ALL_ACCESS, &k), 0);
  // Overwriting the stored version with 2 makes the saved settings unusable to the next filter. It
  // must then come up with the default bit rate and have removed the key, so the last open is
  // expected to fail and leaves no handle to close.
  const DWORD two = 2;
  RegSetValueExW(k, u"Settings Version", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4);
  RegCloseKey(k);
  CMpeg2EncFilter* c = make();
  EXPECT_EQ(c->Config().Live().bitrate, 6000000u);
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, host.c_str(), 0, KEY_READ, &k), 0);
  c->NonDelegatingRelease();

  // The configuration answers for the filter: IPersistStream, IModuleConfig, the pages.
  CMpeg2EncFilter* d = make();
  {
    // The references live in an inner block so that they are gone before the filter's last release
    // below.
    Ref<IPersistStream> ps;
    Ref<IModuleConfig> mc;
    Ref<ISpecifyPropertyPages> pages;
    EXPECT_EQ(d->NonDelegatingQueryInterface(IID_IPersistStream, ps.out()), S_OK);
    EXPECT_EQ(d->NonDelegatingQueryInterface(IID_IModuleConfig, mc.out()), S_OK);
    ASSERT_EQ(d->NonDelegatingQueryInterface(IID_ISpecifyPropertyPages, pages.out()), S_OK);
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 3u);
    EXPECT_EQ(list.pElems[0], CLSID_M2VAboutPage);
    EXPECT_EQ(list.pElems[2], CLSID_M2VAdvancedPage);
    // The page list is allocated by the callee and belongs to the caller, who frees it with the
    // COM task allocator.
    CoTaskMemFree(list.pElems);
  }
  d->NonDelegatingRelease();
}

}  // namespace

namespace {

uint8_t Odd(uint8_t b) {
  int ones = 0;
  for (int i = 0; i < 7; ++i) ones += (b >> i) & 1;
  return static_cast<uint8_t>((b & 0x7F) | ((ones & 1) ? 0 : 0x80));
}

// A roll-up caption: RU2 and a carriage return (each sent twice), the text, then two carriage
// returns that roll it up; one byte pair per picture.
std::vector<std::array<uint8_t, 2>> RollUp(const std::string& text) {
  std::vector<std::array<uint8_t, 2>> pairs = {{0x14, 0x25}, {0x14, 0x25}, {0x14, 0x2D}, {0x14, 0x2D}};
  // Characters go two to a pair, and an odd length is filled up with zero. "HELLO ZANDU" has 11
  // characters and gives 6 pairs, the last being U and the filler. With four control pairs before
  // and four after, that makes 14 pairs.
  for (size_t i = 0; i < text.size(); i += 2)
    pairs.push_back({static_cast<uint8_t>(text[i]), static_cast<uint8_t>(i + 1 < text.size() ? text[i + 1] : 0)});
  for (int i = 0; i < 2; ++i) pairs.push_back({0x14, 0x2D}), pairs.push_back({0x14, 0x2D});
  // Parity is applied last, over the whole list, so that control codes, text and filler are
  // treated alike.
  for (auto& p : pairs) p = {Odd(p[0]), Odd(p[1])};
  return pairs;
}

}  // namespace

// "CC Input" takes the standard caption type of its mode: byte pairs, or GOP packets when
// passing captions through.
TEST_F(EncoderGraph, CaptionPinTakesTheStandardTypes) {
  const Format& f = kFormats[0];
  const CMediaType pair = zandu::dshowtest::Line21Type(), gop = zandu::dshowtest::Line21Type(true);
  const struct {
    int mode;
    HRESULT pair, gop;
  } rows[] = {{1, S_OK, E_FAIL}, {2, S_OK, E_FAIL}, {4, E_FAIL, S_OK}};
  // The expectations sit in a callback, and this count shows that it ran and reached the last row.
  // Without it, a callback that was never called would let the test pass.
  int checked = 0;
  Encode(InputType(f, kW, kH, 400000, static_cast<DWORD>(FrameBytes(f, kW, kH))), Items(Frames(f, 2, dir_.path()), 400000),
         [&](CMpeg2EncFilter& filter) {
           for (const auto& r : rows) {
             SCOPED_TRACE(r.mode);
             filter.Config().Pend(id::closed_caption, r.mode);
             ASSERT_EQ(filter.Config().ApplyPending(0), S_OK) << filter.Config().LastError();
             EXPECT_EQ(filter.GetPin(2)->CheckMediaType(&pair), r.pair);
             EXPECT_EQ(filter.GetPin(2)->CheckMediaType(&gop), r.gop);
             ++checked;
           }
         });
  EXPECT_EQ(checked, 3);
}

TEST_F(EncoderGraph, CaptionsReachFfmpegs608Decoder) {
  if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("ffprobe"))
    GTEST_SKIP() << "ffmpeg/ffprobe not installed";
  const std::string text = "HELLO ZANDU";
  const auto pairs = RollUp(text);
  const Format& f = kFormats[0];
  // One byte pair belongs to each picture, so 14 pairs need at least 14 frames. Ten more follow,
  // 24 in all, so that the closing carriage returns are not at the very end of the stream.
  const auto frames = Frames(f, static_cast<int>(pairs.size()) + 10, dir_.path());
  const DWORD size = static_cast<DWORD>(FrameBytes(f, kW, kH));
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode == 1 ? "ATSC" : "SCTE");
    // Each mode gets a fresh registry directory, so settings saved in the first round cannot
    // influence the second. It is declared ahead of the graph and therefore outlives it.
    zandu_test::TempDir registry;
    ::setenv("ZANDU_REGISTRY_DIR", registry.path().c_str(), 1);
    Ref<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.out()), S_OK);
    HRESULT hr = S_OK;
    auto* filter = static_cast<CMpeg2EncFilter*>(CMpeg2EncFilter::CreateInstance(nullptr, &hr));
    const CMediaType video = InputType(f, kW, kH, 400000, size);
    const CMediaType cc = zandu::dshowtest::Line21Type();  // a caption source's standard type
    auto* source = new PushSource(video, 4, 1 << 20);
    auto* captions = new PushSource(cc, 4, 256);
    auto* sink = new RecordingSink();
    for (CBaseFilter* x : std::initializer_list<CBaseFilter*>{source, captions, filter, sink}) {
      // The test keeps a reference of its own to each filter, so the raw pointers stay valid after
      // RemoveFilter until the matching release in the cleanup loop.
      x->NonDelegatingAddRef();
      EXPECT_TRUE(SUCCEEDED(graph->AddFilter(x, nullptr)));
    }
    ASSERT_EQ(graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), &video), S_OK);
    // The order of these connections matters. A commit is refused while the filter has no picture
    // size, so video is connected first. The caption pin judges types by the committed mode, so
    // the mode is applied before the caption source is connected.
    filter->Config().Pend(id::closed_caption, mode);
    ASSERT_EQ(filter->Config().ApplyPending(0), S_OK) << filter->Config().LastError();
    ASSERT_EQ(graph->ConnectDirect(captions->GetPin(0), filter->GetPin(2), &cc), S_OK);
    ASSERT_EQ(graph->ConnectDirect(filter->GetPin(1), sink->GetPin(0), nullptr), S_OK);
    Ref<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, control.out());
    ASSERT_EQ(control->Run(), S_OK);
    std::vector<PushItem> cc_items;
    for (size_t i = 0; i < pairs.size(); ++i) {
      PushItem it;
      it.bytes = {pairs[i][0], pairs[i][1]};
      // Pair i gets the start time of frame i, which is how a pair and its picture belong
      // together. Pair 13, the last, starts at 5200000.
      it.start = static_cast<REFERENCE_TIME>(i) * 400000;
      it.stop = *it.start + 400000;
      cc_items.push_back(it);
    }
    captions->Push(cc_items);
    // All the captions are handed over before the first picture is pushed. Otherwise a picture
    // could be coded before the pair for its time had arrived.
    captions->WaitIdle();
    source->Push(Items(frames, 400000));
    source->WaitIdle();
    EXPECT_TRUE(sink->WaitForEndOfStream(20000));
    control->Stop();
    const std::vector<uint8_t> stream = StreamOf(sink->Records());
    for (CBaseFilter* x : std::initializer_list<CBaseFilter*>{source, captions, filter, sink}) {
      graph->RemoveFilter(x);
      x->NonDelegatingRelease();
    }
    const std::string path = File(mode == 1 ? "atsc.m2v" : "scte.m2v");
    ASSERT_TRUE(zandu_test::write_file(path, stream));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
    int with_captions = 0;
    for (const auto& fr : zandu_test::probe_frames(path, "v:0", {"-show_entries", "frame_side_data=side_data_type"}))
      for (const auto& [k, v] : fr)
        if (v.find("A53") != std::string::npos || v.find("Closed Captions") != std::string::npos) ++with_captions;
    // Two of the 14 pairs may be missing from the count, so 12 matches are enough. Whether the
    // text survived is judged by the subtitle check below.
    EXPECT_GE(with_captions, static_cast<int>(pairs.size()) - 2);
    const std::string srt = File("cc.srt");
    // The movie source with out0+subcc exposes the captions embedded in the video as a subtitle
    // stream, which 0:s then selects. The text thus passes through an independent caption decoder.
    const auto decoded = zandu_test::ffmpeg({"-f", "lavfi", "-i", "movie=" + path + "[out0+subcc]", "-map", "0:s",
                                             "-f", "srt", srt});
    EXPECT_TRUE(decoded.ok());
    const std::vector<uint8_t> subtitles = zandu_test::read_file(srt);
    EXPECT_NE(std::string(subtitles.begin(), subtitles.end()).find(text), std::string::npos)
        << std::string(subtitles.begin(), subtitles.end());
  }
}

TEST_F(EncoderGraph, PreviewPicturesMatchADecode) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const Format& f = kFormats[0];
  constexpr int kFrames = 12;
  const auto frames = Frames(f, kFrames, dir_.path());
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  zandu_test::TempDir registry;
  ::setenv("ZANDU_REGISTRY_DIR", registry.path().c_str(), 1);
  Ref<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.out()), S_OK);
  HRESULT hr = S_OK;
  auto* filter = static_cast<CMpeg2EncFilter*>(CMpeg2EncFilter::CreateInstance(nullptr, &hr));
  const CMediaType video = InputType(f, kW, kH, 400000, static_cast<DWORD>(FrameBytes(f, kW, kH)));
  auto* source = new PushSource(video, 4, 1 << 20);
  auto* sink = new RecordingSink();
  auto* preview_sink = new RecordingSink();
  for (CBaseFilter* x : std::initializer_list<CBaseFilter*>{source, filter, sink, preview_sink}) {
    x->NonDelegatingAddRef();
    EXPECT_TRUE(SUCCEEDED(graph->AddFilter(x, nullptr)));
  }
  ASSERT_EQ(graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), &video), S_OK);
  EXPECT_EQ(filter->GetPinCount(), 3);
  filter->Config().Pend(id::preview, 1);
  // The preview pin exists only once this commit succeeds, and the commit needs the connected
  // input. The pin count is asserted before GetPin(3) is used, because the index has no pin until
  // then.
  ASSERT_EQ(filter->Config().ApplyPending(0), S_OK) << filter->Config().LastError();
  ASSERT_EQ(filter->GetPinCount(), 4);
  ASSERT_EQ(graph->ConnectDirect(filter->GetPin(1), sink->GetPin(0), nullptr), S_OK);
  ASSERT_EQ(graph->ConnectDirect(filter->GetPin(3), preview_sink->GetPin(0), nullptr), S_OK);
  Ref<IMediaControl> control;
  graph->QueryInterface(IID_IMediaControl, control.out());
  ASSERT_EQ(control->Run(), S_OK);
  source->Push(Items(frames, 400000));
  source->WaitIdle();
  EXPECT_TRUE(sink->WaitForEndOfStream(20000));
  control->Stop();
  const std::vector<uint8_t> stream = StreamOf(sink->Records());
  const std::string path = File("preview.m2v");
  ASSERT_TRUE(zandu_test::write_file(path, stream));
  const auto decoded = zandu_test::decode_raw_video(path, "yuv420p");
  ASSERT_TRUE(decoded.has_value());
  const size_t frame_bytes = kW * kH * 3 / 2;
  int compared = 0;
  for (const Record& r : preview_sink->Records()) {
    if (r.kind != Record::kSample) continue;
    ASSERT_EQ(r.bytes.size(), static_cast<size_t>(kW * kH * 2));
    // The picture number comes from the sample's time, not from the order of arrival, so a skipped
    // preview does not shift the later comparisons.
    const size_t index = static_cast<size_t>(r.start / 400000);
    // The whole decoded frame must lie inside the buffer. For 12 frames of 38016 bytes the size is
    // 456192: index 11 ends exactly there and passes, while index 12 would fail.
    ASSERT_LT((index + 1) * frame_bytes, decoded->size() + 1);
    std::vector<uint8_t> y(kW * kH);
    // A preview sample has two bytes per pixel with luma in the odd ones, so pixel i is at 2 * i +
    // 1. Only luma is compared, against the Y plane that opens each decoded frame.
    for (size_t i = 0; i < y.size(); ++i) y[i] = r.bytes[2 * i + 1];
    EXPECT_GT(zandu_test::psnr_8bit(y.data(), decoded->data() + index * frame_bytes, y.size()), 45.0) << index;
    ++compared;
  }
  // Up to three of the 12 pictures may go without a preview. The lower bound also keeps the loop
  // from passing with nothing compared.
  EXPECT_GE(compared, kFrames - 3);

  // Preview off while connected: the pin goes, its peer is disconnected.
  filter->Config().Pend(id::preview, 0);
  ASSERT_EQ(filter->Config().ApplyPending(0), S_OK) << filter->Config().LastError();
  EXPECT_EQ(filter->GetPinCount(), 3);
  EXPECT_EQ(filter->GetPin(3), nullptr);
  EXPECT_FALSE(preview_sink->Input()->IsConnected());
  for (CBaseFilter* x : std::initializer_list<CBaseFilter*>{source, filter, sink, preview_sink}) {
    graph->RemoveFilter(x);
    x->NonDelegatingRelease();
  }
}

// A 1920x1080 input: the profile and level fit gives Main profile at High level.
TEST_F(EncoderGraph, HdInputFitsHighLevel) {
  if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("ffprobe"))
    GTEST_SKIP() << "ffmpeg/ffprobe not installed";
  const Format& f = kFormats[0];
  const auto frames = Frames(f, 4, dir_.path(), 1920, 1080);
  ASSERT_EQ(frames.size(), 4u);
  Run run = Encode(InputType(f, 1920, 1080, 400000, static_cast<DWORD>(FrameBytes(f, 1920, 1080))),
                   Items(frames, 400000), {}, 1920 * 1080 * 2);
  EXPECT_EQ(run.settings.rec.profile, 4);
  // MPEG-2 level codes fall as the level rises: Main level is 8 and High level is 4. The smaller
  // number here is the higher level.
  EXPECT_EQ(run.settings.rec.level, 4);
  const std::string path = File("hd.m2v");
  ASSERT_TRUE(zandu_test::write_file(path, run.stream));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
  const auto streams = zandu_test::probe_streams(path);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].at("profile"), "Main");
  EXPECT_EQ(streams[0].at("level"), "4");
  EXPECT_EQ(streams[0].at("width"), "1920");
  // 1080 is not a multiple of 16, so the coded picture is padded to whole macroblock rows. The
  // height in the header must still be the true one.
  EXPECT_EQ(streams[0].at("height"), "1080");
}

// The module's About and Advanced settings pages over a filter, through its factory table.
TEST_F(M2VModuleTest, PagesOverTheFilter) {
  HRESULT hr = S_OK;
  auto* filter = static_cast<CMpeg2EncFilter*>(CMpeg2EncFilter::CreateInstance(nullptr, &hr));
  filter->NonDelegatingAddRef();
  const FilterModuleDesc& d = M2VModuleDesc();
  // Takes one page through its full life: create it from the factory table, give it a site and the
  // filter, activate it in a parent window, run the checks, then undo the steps. The dialog is the
  // parent's first child. The page lets go of the filter and the site before it is released, and
  // the parent window goes last.
  auto show = [&](int entry, const std::function<void(HWND dlg, CUnknown* page)>& check) {
    IPropertyPage* page = nullptr;
    ASSERT_EQ(d.table[entry].CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
    UiPropertyPageSite* site = UiPropertyPageSite::Create();
    page->SetPageSite(site);
    IUnknown* objects[1] = {filter->GetOwner()};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    HWND parent = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    RECT r{0, 0, 600, 440};
    ASSERT_EQ(page->Activate(parent, &r, FALSE), S_OK);
    const auto kids = ui_children(parent);
    ASSERT_FALSE(kids.empty());
    check(kids[0], dynamic_cast<CUnknown*>(page));
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
    page->Release();
    site->Release();
    DestroyWindow(parent);
  };
  show(1, [](HWND dlg, CUnknown*) {
    EXPECT_EQ(ui_window_text(GetDlgItem(dlg, 1054)), "Korvane (Zandu) MPEG-2 Video Encoder-Pro");
    EXPECT_EQ(ui_window_text(GetDlgItem(dlg, 1055)), "Version 1.0.0 (build 2007/08/30)");
  });
  show(3, [](HWND dlg, CUnknown*) {
    const auto kids = ui_children(dlg);
    ASSERT_FALSE(kids.empty());
    HWND list = kids[0];
    // The listed, writable parameters in registration order.
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 20);
    char text[260] = {};
    LVITEMA it{};
    it.pszText = text;
    it.cchTextMax = sizeof text;
    // Row 1 is the second parameter, as rows count from zero. The item structure is zeroed, which
    // selects column 0, and the text is written into the buffer it points to.
    SendMessageA(list, LVM_GETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&it));
    EXPECT_STREQ(text, "Frame rate");
  });
  show(2, [](HWND dlg, CUnknown*) {
    EXPECT_EQ(ui_window_text(GetDlgItem(dlg, 1031)), "Bit-rate (Kb/s):");
    EXPECT_EQ(SendDlgItemMessageA(dlg, 1000, CB_GETCOUNT, 0, 0), 23);  // every video type
  });
  filter->NonDelegatingRelease();
}

// A sample the preview's allocator refuses loses only that frame's preview: the entry is free
// again, and the next frame takes it.
TEST_F(EncoderGraph, RefusedPreviewSampleLosesOnlyThatFrame) {
  zandu_test::TempDir registry;
  ::setenv("ZANDU_REGISTRY_DIR", registry.path().c_str(), 1);
  Ref<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.out()), S_OK);
  HRESULT hr = S_OK;
  auto* filter = static_cast<CMpeg2EncFilter*>(CMpeg2EncFilter::CreateInstance(nullptr, &hr));
  const Format& f = kFormats[0];
  const CMediaType video = InputType(f, kW, kH, 400000, static_cast<DWORD>(FrameBytes(f, kW, kH)));
  auto* source = new PushSource(video, 4, 1 << 20);
  auto* preview_sink = new RecordingSink();
  for (CBaseFilter* x : std::initializer_list<CBaseFilter*>{source, filter, preview_sink}) {
    x->NonDelegatingAddRef();
    EXPECT_TRUE(SUCCEEDED(graph->AddFilter(x, nullptr)));
  }
  ASSERT_EQ(graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), &video), S_OK);
  filter->Config().Pend(id::preview, 1);
  ASSERT_EQ(filter->Config().ApplyPending(0), S_OK) << filter->Config().LastError();
  // The test calls the pin directly, with no encoded output connected and without running the
  // graph, so it can decide exactly when the allocator refuses.
  auto* pin = static_cast<M2VPreviewPin*>(filter->GetPin(3));
  ASSERT_NE(pin, nullptr);
  ASSERT_EQ(graph->ConnectDirect(pin, preview_sink->GetPin(0), nullptr), S_OK);
  EXPECT_EQ(pin->RingSize(), 9u);  // "B-frames count" 2: P distance 3 + 6
  // Running the graph would normally activate the pin; here it is done by hand and matched by
  // Inactive before the filters are removed.
  ASSERT_EQ(pin->Active(), S_OK);
  ASSERT_NE(pin->TakeEntry(0, 400000), nullptr);
  // A decommitted allocator hands out no buffers, so the next request fails without any sample
  // having to be used up. Committing it again restores the normal state for the third frame.
  pin->Allocator()->Decommit();
  EXPECT_EQ(pin->TakeEntry(400000, 800000), nullptr);  // refused
  pin->Allocator()->Commit();
  EXPECT_NE(pin->TakeEntry(800000, 1200000), nullptr);  // the next frame has its preview
  pin->Inactive();
  for (CBaseFilter* x : std::initializer_list<CBaseFilter*>{source, filter, preview_sink}) {
    graph->RemoveFilter(x);
    x->NonDelegatingRelease();
  }
}
