// The Layer II encoder filter in a graph: PCM from a push source through the filter into a
// recording sink, judged by ffprobe and ffmpeg and compared with a direct zandumpgaout encode;
// the timing rows, the refusal while running, an in-band type change against a sink taking
// live changes, media types, registration and persistence, and the pages headless.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FilterFrame.h"
#include "L2EncFilter.h"
#include "L2Module.h"
#include "L2Pages.h"
#include "com/api.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "FilterTestGraph.h"
#include "registry_fixture.h"
#include "ui/controls.h"
#include "ui/proppage.h"
#include "ui/resources.h"
#include "ui/window.h"
#include "zandu_test/peers.h"

using zandu::dshowtest::PcmItems;
using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::Record;
using zandu::dshowtest::RecordingSink;
using zandu::dshowtest::TonePcm;

namespace {

using Bytes = std::vector<uint8_t>;

using filter_test::Ref;

// Stages one integer setting by its id. The value takes effect through a later ApplyPending.
// Success codes other than S_OK are folded into S_OK so that tests can compare with one value, and
// a failure code comes back unchanged.
HRESULT SetInt(IModuleConfig& c, const GUID& id, int value) {
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = value;
  const HRESULT hr = c.SetValue(&id, &v);
  return SUCCEEDED(hr) ? S_OK : hr;
}

class L2FilterGraph : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    GraphRegisterBuiltinClasses();
  }

  // The settings are a copy taken by the last callback in Encode, so a test can read the record in
  // force without holding the filter.
  struct Run : filter_test::GraphRun {
    L2EncSettings settings{};
  };

  // No reference is taken here. Tests that hold a filter themselves call NonDelegatingAddRef right
  // after creation and end with NonDelegatingRelease.
  static CL2EncFilter* Make() {
    HRESULT hr = S_OK;
    return static_cast<CL2EncFilter*>(CL2EncFilter::CreateInstance(nullptr, &hr));
  }

  // `configure` runs with the input connected; `during` while the graph runs, before the
  // items are pushed.
  Run Encode(const CMediaType& type, std::vector<PushItem> items, const std::function<void(CL2EncFilter&)>& configure = {},
             const std::function<void(CL2EncFilter&)>& during = {}) {
    Run out;
    // Only the GraphRun part of `out` is assigned. The last callback writes out.settings while
    // RunFilter is still working, and assigning a whole Run afterwards would overwrite that copy.
    static_cast<filter_test::GraphRun&>(out) = filter_test::RunFilter<CL2EncFilter>(
        Make, type, std::move(items), configure, during, [&](CL2EncFilter& f) { out.settings = f.Settings(); });
    return out;
  }
};

// A direct library encode of the PCM under the record.
Bytes DirectEncode(const mpeg_a_settings& rec, int rate, const std::vector<int16_t>& pcm) {
  // `bs` must stay the first member: the callbacks receive a bufstream pointer and cast it back to
  // Mem. `chunk` is the scratch area handed to the encoder, and `data` collects the finished
  // stream.
  struct Mem {
    bufstream bs{};
    Bytes data, chunk = Bytes(40960);
  } mem;
  // Each request hands out the same chunk from its start, grown when n exceeds 40960. Growing may
  // move the buffer, so a pointer from an earlier request must not be used after the next one.
  mem.bs.request = [](bufstream* b, uint32_t n) -> uint8_t* {
    auto* m = reinterpret_cast<Mem*>(b);
    if (m->chunk.size() < n) m->chunk.resize(n);
    return m->chunk.data();
  };
  // Only the n confirmed bytes are kept. They are copied out here because the next request reuses
  // the chunk.
  mem.bs.confirm = [](bufstream* b, uint32_t n) -> uint32_t {
    auto* m = reinterpret_cast<Mem*>(b);
    m->data.insert(m->data.end(), m->chunk.begin(), m->chunk.begin() + n);
    return n;
  };
  mem.bs.chunk_size = [](bufstream*) -> uint32_t { return 40960; };
  mem.bs.auxinfo = [](bufstream*, uint32_t, uint32_t, void*, uint32_t) -> int32_t { return 0; };
  // mpegOutAudioNew takes a non-const pointer, so it gets a copy and the caller's record stays as
  // it was.
  mpeg_a_settings s = rec;
  // A refused record gives an empty stream, which a comparison with a real encode reports as a
  // mismatch.
  mpeg_audio_encoder* e = mpegOutAudioNew(nullptr, &s, 0, 0xFFFF, rate);
  if (!e) return {};
  mpegOutAudioInit(e, &mem.bs);
  // The length is in bytes, two for each 16-bit value, counted over both channels.
  mpegOutAudioPutBytes(e, reinterpret_cast<const uint8_t*>(pcm.data()), static_cast<uint32_t>(pcm.size() * 2));
  // Done comes before Free, and the data is read after both, so whatever the encoder writes while
  // finishing is included. `mem` has to outlive the encoder because the encoder holds a pointer to
  // its `bs`.
  mpegOutAudioDone(e, 0);
  mpegOutAudioFree(e);
  return mem.data;
}

TEST_F(L2FilterGraph, EveryRateMonoAndStereoAgainstFfprobeAndTheLibrary) {
  ZANDU_REQUIRE_PEER("ffprobe");
  struct Case {
    int rate, channels;
    bool mono_mode;  // a stereo input with audio mode "mono"
  };
  const Case cases[] = {{32000, 1, false}, {32000, 2, false}, {44100, 1, false},
                        {44100, 2, false}, {48000, 1, false}, {48000, 2, false}, {48000, 2, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.rate) + " Hz, " + std::to_string(k.channels) + " channels" +
                 (k.mono_mode ? ", mode mono" : ""));
    const auto pcm = TonePcm(k.rate, k.channels, k.rate / 2);
    // Items of 4000 sample periods do not line up with frames of 1152 (4000 = 3 * 1152 + 544), so
    // the filter has to carry a remainder from one item to the next.
    Run run = Encode(zandu::dshowtest::PcmType(k.rate, k.channels), PcmItems(pcm, k.rate, k.channels, 4000),
                     [&](CL2EncFilter& f) {
                       if (!k.mono_mode) return;
                       // Mode 3 is the "mono" audio mode. SetInt only stages it, and ApplyPending
                       // then checks it against the connected input and puts it in force before
                       // the graph runs.
                       EXPECT_EQ(SetInt(f.Config(), l2_id::audio_mode, 3), S_OK);
                       EXPECT_EQ(f.Config().ApplyPending(0), S_OK) << f.Config().LastError();
                     });
    ASSERT_FALSE(run.samples.empty());
    const int out_channels = k.channels == 1 || k.mono_mode ? 1 : 2;
    EXPECT_EQ(run.settings.output_channels, out_channels);
    // Every sample is one frame.
    for (const Record& r : run.samples) {
      // The size check guards the header access below. 0xFF is the first byte of the frame sync,
      // so a sample that began in the middle of a frame would be caught here.
      ASSERT_GE(r.bytes.size(), 4u);
      EXPECT_EQ(r.bytes[0], 0xFF);
      EXPECT_TRUE(r.flags & AM_SAMPLE_SPLICEPOINT);
    }
    // The reference encoder gets the mono signal the filter is expected to make itself: the mean
    // of left and right. The sum is formed in int, so it cannot overflow. The shift rounds down,
    // so -3 and 0 give -2 where a division would give -1, and such a difference could break the
    // byte comparison.
    std::vector<int16_t> coded = pcm;
    if (k.mono_mode) {
      coded.resize(pcm.size() / 2);
      for (size_t i = 0; i < coded.size(); ++i) coded[i] = static_cast<int16_t>((pcm[2 * i] + pcm[2 * i + 1]) >> 1);
    }
    // The direct encode uses the record the filter ended up with, so a mismatch points to the data
    // path, not to a different choice of settings.
    EXPECT_EQ(run.stream, DirectEncode(run.settings.rec, k.rate, coded));
    const std::string file = dir_.file("out.mp2");
    ASSERT_TRUE(zandu_test::write_file(file, run.stream));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
    const auto streams = zandu_test::probe_streams(file);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("codec_name"), "mp2");
    EXPECT_EQ(streams[0].at("sample_rate"), std::to_string(k.rate));
    EXPECT_EQ(streams[0].at("channels"), std::to_string(out_channels));
    EXPECT_EQ(streams[0].at("bit_rate"), "128000");
    // The output type tells the same.
    MPEG1WAVEFORMAT w{};
    // The length is asserted first because the copy reads a whole MPEG1WAVEFORMAT from the block.
    ASSERT_EQ(run.output.FormatLength(), sizeof w);
    std::memcpy(&w, run.output.Format(), sizeof w);
    EXPECT_EQ(w.wfx.wFormatTag, WAVE_FORMAT_MPEG);
    EXPECT_EQ(w.wfx.nChannels, out_channels);
    EXPECT_EQ(w.wfx.nSamplesPerSec, static_cast<DWORD>(k.rate));
    // 128000 bits per second divided by 8.
    EXPECT_EQ(w.wfx.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(w.dwHeadBitrate, 128000u);
    // These are the ACM flag values, not the frame header's codes: 8 stands for single channel and
    // 1 for stereo.
    EXPECT_EQ(w.fwHeadMode, out_channels == 1 ? 8 : 1);
    EXPECT_EQ(w.fwHeadLayer, 2);
  }
}

// SNR in dB of each channel of a decoded stereo stream against the input, at the decoder
// delay that matches best (searched over both channels); the first and last 1,200 sample
// periods are left out (encoder start-up and flush).
std::array<double, 2> ChannelSnr(const std::vector<int16_t>& ref, const std::vector<int16_t>& decoded) {
  // Both buffers are interleaved stereo, so half the shorter length is the number of sample
  // periods that can be compared.
  const size_t frames = std::min(ref.size(), decoded.size()) / 2;
  size_t lag = 0;
  double best = -1e300;
  // For each delay from 0 to 1600 the input's periods 4000 to 7999 are correlated with the decoded
  // signal, and the highest sum wins. The second condition keeps i + l inside the buffers. With
  // 8000 periods or fewer the loop does not run and the lag stays 0.
  for (size_t l = 0; l <= 1600 && l + 8000 < frames; ++l) {
    double acc = 0;
    for (size_t i = 4000; i < 8000; ++i) acc += double(ref[2 * i]) * decoded[2 * (i + l)] + double(ref[2 * i + 1]) * decoded[2 * (i + l) + 1];
    if (acc > best) best = acc, lag = l;
  }
  std::array<double, 2> snr{};
  for (int c = 0; c < 2; ++c) {
    std::vector<int16_t> r, d;
    // The bound covers the shifted index: with 44100 periods and a lag of 500, i runs from 1200 to
    // 42399, so the last 1200 decoded periods stay out.
    for (size_t i = 1200; i + lag + 1200 < frames; ++i) {
      r.push_back(ref[2 * i + c]);
      d.push_back(decoded[2 * (i + lag) + c]);
    }
    snr[c] = zandu_test::snr_db(r.data(), d.data(), r.size());
  }
  return snr;
}

// Each channel of a 44.1 kHz stereo encode at the default 128 kbit/s, decoded by ffmpeg, is as
// close to the input as ffmpeg's own mp2 encoder gets (the rates beside it for comparison):
// different content in the two channels, the right one the brighter.
TEST_F(L2FilterGraph, EachChannelAgainstFfmpegsEncoder) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  // In `exprs` the bar separates the left channel's expression from the right one's.
  const struct {
    const char* name;
    int rate;
    const char* exprs;
  } cases[] = {
      {"tones and noise", 44100,
       "0.4*sin(2*PI*(300+60*sin(2*PI*0.9*t))*t)+0.1*(random(0)-0.5)|"
       "0.4*sin(2*PI*(410+60*sin(2*PI*0.9*t))*t)+0.1*(random(1)-0.5)"},
      {"bright right", 44100,
       "0.3*sin(2*PI*440*t)+0.02*(random(0)-0.5)|0.3*sin(2*PI*660*t)+0.1*sin(2*PI*5000*t)+0.05*sin(2*PI*9000*t)+"
       "0.02*(random(1)-0.5)"},
      {"tones and noise", 32000,
       "0.4*sin(2*PI*(300+60*sin(2*PI*0.9*t))*t)+0.1*(random(0)-0.5)|"
       "0.4*sin(2*PI*(410+60*sin(2*PI*0.9*t))*t)+0.1*(random(1)-0.5)"},
      {"tones and noise", 48000,
       "0.4*sin(2*PI*(300+60*sin(2*PI*0.9*t))*t)+0.1*(random(0)-0.5)|"
       "0.4*sin(2*PI*(410+60*sin(2*PI*0.9*t))*t)+0.1*(random(1)-0.5)"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.name) + " at " + std::to_string(k.rate) + " Hz");
    const std::string rate = std::to_string(k.rate), raw = dir_.file("in.raw"), theirs = dir_.file("theirs.mp2"),
                      ours = dir_.file("ours.mp2");
    // One second of signal gives at least 32000 periods, well above the 8000 the delay search
    // needs. Both encoders read the same raw samples.
    ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", std::string("aevalsrc=exprs=") + k.exprs + ":s=" + rate + ":d=1",
                                    "-f", "s16le", "-c:a", "pcm_s16le", raw})
                    .ok());
    const Bytes bytes = zandu_test::read_file(raw);
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    // No configure callback: the filter runs at its default of 128 kbit/s, the rate ffmpeg is
    // given below.
    Run run = Encode(zandu::dshowtest::PcmType(k.rate, 2), PcmItems(pcm, k.rate, 2, 4000));
    ASSERT_TRUE(zandu_test::write_file(ours, run.stream));
    ASSERT_TRUE(
        zandu_test::ffmpeg({"-f", "s16le", "-ar", rate, "-ac", "2", "-i", raw, "-c:a", "mp2", "-b:a", "128k", theirs}).ok());
    const auto ours_pcm = zandu_test::decode_pcm16(ours), theirs_pcm = zandu_test::decode_pcm16(theirs);
    ASSERT_TRUE(ours_pcm && theirs_pcm);
    // Each decode is aligned by its own search, so a different encoder delay does not count
    // against either side.
    const auto a = ChannelSnr(pcm, *ours_pcm), b = ChannelSnr(pcm, *theirs_pcm);
    std::printf("[ snr      ] %s %d Hz: ours L %.2f R %.2f dB, ffmpeg L %.2f R %.2f dB\n", k.name, k.rate, a[0], a[1],
                b[0], b[1]);
    // The filter may fall at most 0.5 dB behind, channel by channel: against 20.0 dB from ffmpeg
    // it needs 19.5.
    for (int c = 0; c < 2; ++c) EXPECT_GE(a[c], b[c] - 0.5) << (c ? "right" : "left");
  }
}

// Ten items of 100 ms are pushed, with the times from item 4 on moved by `shift`. The test checks
// that output times run on without a break unless the gap is large enough, and that a gap then
// shows up at the right frame.
TEST_F(L2FilterGraph, TimingRows) {
  struct Row {
    const char* what;
    int rate, layer;
    REFERENCE_TIME shift;  // from item 4 on
    // The duration of one frame in 100 ns units, fraction dropped: 1152 / 44100 s is 261224.49 and
    // becomes 261224, while 384 / 48000 s is exactly 80000.
    REFERENCE_TIME step;
    bool jump;
  };
  const Row rows[] = {
      {"Layer II at 44.1 kHz", 44100, 2, 0, 261224, false},
      {"Layer I at 48 kHz", 48000, 1, 0, 80000, false},
      {"1 ms gap ignored", 44100, 2, 10000, 261224, false},
      {"2 ms gap", 44100, 2, 20000, 261224, true},
      {"2 ms back ignored", 44100, 2, -20000, 261224, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto pcm = TonePcm(r.rate, 2, r.rate);
    // The same shift applies to each item from number 4 on, so the input has a single break
    // between items 3 and 4 and is continuous after it.
    Run run = Encode(zandu::dshowtest::PcmType(r.rate, 2),
                     PcmItems(pcm, r.rate, 2, r.rate / 10, [&](int k) { return k >= 4 ? r.shift : 0; }),
                     [&](CL2EncFilter& f) {
                       EXPECT_EQ(SetInt(f.Config(), l2_id::layer, r.layer), S_OK);
                       EXPECT_EQ(f.Config().ApplyPending(0), S_OK) << f.Config().LastError();
                     });
    ASSERT_GT(run.samples.size(), 10u);
    // The first input sample stamped 0 starts the output at time 1.
    EXPECT_EQ(run.samples[0].start, 1);
    const int spf = r.layer == 1 ? 384 : 1152;
    // At 44.1 kHz this is 4 * 4410 = 17640. Frame 15 starts at 17280 and frame 16 at 18432, so the
    // jump belongs to frame 16.
    const int64_t gap_at = 4LL * (r.rate / 10);  // the input position of item 4
    int jumps = 0;
    for (size_t i = 0; i < run.samples.size(); ++i) {
      EXPECT_EQ(run.samples[i].stop - run.samples[i].start, r.step) << i;
      if (i == 0) continue;
      // The distance from the previous stop time to this start time. It is zero while the output
      // is continuous.
      const REFERENCE_TIME d = run.samples[i].start - run.samples[i - 1].stop;
      if (d == 0) continue;
      ++jumps;
      EXPECT_EQ(d, r.shift);
      // The frame whose output position first reaches the gap's input position.
      EXPECT_GE(static_cast<int64_t>(i) * spf, gap_at);
      EXPECT_LT(static_cast<int64_t>(i - 1) * spf, gap_at);
    }
    // The checks on a jump run only when one is found, so this count is what catches a missing
    // jump, or one in a row that should have none.
    EXPECT_EQ(jumps, r.jump ? 1 : 0);
  }
}

TEST_F(L2FilterGraph, RunningRefusesChangesAndADiscontinuityFirstRestartsNothing) {
  const auto pcm = TonePcm(48000, 2, 9600);
  std::vector<PushItem> items = PcmItems(pcm, 48000, 2, 4800);
  PushItem first;  // a discontinuity before any data
  first.bytes.clear();
  first.discontinuity = true;
  first.start = 0;
  first.stop = 0;
  items.insert(items.begin(), first);
  // This callback runs while the graph is running. Staging the value succeeds and only the commit
  // is refused, leaving index 8 (128 kbit/s) in force.
  Run run = Encode(zandu::dshowtest::PcmType(48000, 2), std::move(items), {}, [](CL2EncFilter& f) {
    EXPECT_EQ(SetInt(f.Config(), l2_id::l2_bitrate, 12), S_OK);
    EXPECT_EQ(f.Config().ApplyPending(0), E_FAIL);
    EXPECT_EQ(f.Settings().l2_bitrate, 8);
  });
  EXPECT_EQ(run.settings.rec.audioBitrate, 8);
  // Equal bytes show that neither the refused change nor the empty leading item altered the
  // encode.
  EXPECT_EQ(run.stream, DirectEncode(run.settings.rec, 48000, pcm));
}

TEST_F(L2FilterGraph, InBandTypeChangeMidStream) {
  const auto a = TonePcm(44100, 2, 22050);
  const auto b = TonePcm(48000, 2, 24000);
  std::vector<PushItem> items = PcmItems(a, 44100, 2, 4410, {}, false);
  // The second part is offset by 5000000 units, or 0.5 s, which is where the first part ends
  // (22050 periods at 44.1 kHz).
  std::vector<PushItem> more = PcmItems(b, 48000, 2, 4800, [](int) { return 5000000; });
  // Only the first 48 kHz item carries the type, so the change reaches the filter together with
  // the data it applies to.
  more[0].type = zandu::dshowtest::PcmType(48000, 2);
  items.insert(items.end(), more.begin(), more.end());
  Run run = Encode(zandu::dshowtest::PcmType(44100, 2), std::move(items));
  ASSERT_FALSE(run.samples.empty());
  // The sink took the new type on its live connection; the frames switch from 44.1 to 48 kHz
  // headers (sampling frequency bits 00, then 01) once and stay there.
  ASSERT_EQ(*run.sink_type.FormatType(), FORMAT_WaveFormatEx);
  WAVEFORMATEX w{};
  std::memcpy(&w, run.sink_type.Format(), sizeof w);
  EXPECT_EQ(w.nSamplesPerSec, 48000u);
  // `last` starts at 0, the code for 44.1 kHz, so the opening frames do not count as a switch.
  int switches = 0, last = 0;
  for (const Record& r : run.samples) {
    // The sampling frequency sits in bits 2 and 3 of the third header byte: 0x80 gives 0 and 0x84
    // gives 1.
    const int f = (r.bytes[2] >> 2) & 3;
    if (f != last) ++switches;
    last = f;
  }
  EXPECT_EQ(switches, 1);
  EXPECT_EQ(last, 1);
  EXPECT_EQ(run.settings.input_rate, 48000);
}

// Fills a whole WAVEFORMATEXTENSIBLE but hands over only its first `length` bytes, so one helper
// makes an extensible block, a WAVEFORMATEX, the 16-byte PCMWAVEFORMAT and a block cut short. The
// extension fields stay zero, also in the extensible row.
CMediaType Wave(WORD tag, WORD channels, DWORD rate, WORD bits, ULONG length = sizeof(WAVEFORMATEX)) {
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEXTENSIBLE x{};
  x.Format.wFormatTag = tag;
  x.Format.nChannels = channels;
  x.Format.nSamplesPerSec = rate;
  x.Format.wBitsPerSample = bits;
  x.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  x.Format.nAvgBytesPerSec = rate * x.Format.nBlockAlign;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&x), length);
  return mt;
}

TEST_F(L2FilterGraph, InputTypeRowsAndRegistration) {
  HRESULT hr = S_OK;
  auto* f = static_cast<CL2EncFilter*>(CL2EncFilter::CreateInstance(nullptr, &hr));
  f->NonDelegatingAddRef();
  // The format block is one the filter accepts as audio, so the refusal comes from the major type
  // alone.
  CMediaType video = Wave(1, 2, 44100, 16);
  video.SetType(&MEDIATYPE_Video);
  CMediaType no_format(&MEDIATYPE_Audio);
  no_format.SetSubtype(&MEDIASUBTYPE_PCM);
  no_format.SetFormatType(&FORMAT_WaveFormatEx);
  struct Row {
    const char* what;
    CMediaType mt;
    HRESULT expected;
  };
  // Two failure codes are told apart: kL2TypeRefused for an audio format block the encoder cannot
  // use, and E_UNEXPECTED for a type that is not audio or has no block.
  const Row rows[] = {
      {"PCM 48 kHz stereo", Wave(1, 2, 48000, 16), S_OK},
      {"extensible 32 kHz mono", Wave(WAVE_FORMAT_EXTENSIBLE, 1, 32000, 16, sizeof(WAVEFORMATEXTENSIBLE)), S_OK},
      {"PCMWAVEFORMAT", Wave(1, 2, 44100, 16, 16), S_OK},
      {"22050 Hz", Wave(1, 2, 22050, 16), kL2TypeRefused},
      {"24-bit", Wave(1, 2, 44100, 24), kL2TypeRefused},
      {"3 channels", Wave(1, 3, 44100, 16), kL2TypeRefused},
      {"short block", Wave(1, 2, 44100, 16, 10), kL2TypeRefused},
      {"no format block", no_format, E_UNEXPECTED},
      {"video", video, E_UNEXPECTED},
  };
  for (const Row& r : rows) EXPECT_EQ(f->CheckInputType(&r.mt), r.expected) << r.what;
  CAUUID pages{};
  ASSERT_EQ(f->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 2u);
  EXPECT_EQ(pages.pElems[0], CLSID_L2AboutPage);
  EXPECT_EQ(pages.pElems[1], CLSID_L2SettingsPage);
  // The caller owns the array that GetPages returns.
  CoTaskMemFree(pages.pElems);
  EXPECT_EQ(SetInt(f->Config(), l2_id::crc, 1), S_OK);
  f->Config().ApplyPending(0);  // without an input the check refuses: the value stays pending
  f->NonDelegatingRelease();

  // RegOpenKeyExW does not create a missing key, so the probe leaves the registry unchanged.
  auto key_exists = [](HKEY root, const std::u16string& path) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != 0) return false;
    RegCloseKey(k);
    return true;
  };
  const std::u16string clsid = u"{E7EB7B10-D4AC-4E4F-B591-9C132C2DEFDE}";
  // This entry is keyed by the class id, while the two below are keyed by the display name.
  const std::u16string legacy = u"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\" + clsid;
  const std::u16string compressor =
      u"CLSID\\{33D9A761-90C8-11D0-BD43-00A0C911CE86}\\Instance\\Korvane (Zandu) Layer II Audio Encoder";
  const std::u16string encoder =
      u"CLSID\\{7D22E920-5CA9-4787-8C2B-A6779BD11781}\\Instance\\Korvane (Zandu) Layer II Audio Encoder";
  ASSERT_EQ(FilterFrameRegister(L2ModuleDesc()), S_OK);
  for (const auto& k : {legacy, compressor, encoder, legacy + u"\\Capabilities", encoder + u"\\Capabilities"})
    EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, k));
  ASSERT_FALSE(L2HostKey().empty());
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, L2HostKey())) << "the filter saved its settings";
  ASSERT_EQ(L2Unregister(), S_OK);
  for (const auto& k : {legacy, compressor, encoder}) EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, k));
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, u"Software\\Korvane (Zandu)\\Korvane (Zandu) Layer II Audio Encoder"));
}

TEST_F(L2FilterGraph, PersistenceRoundTrip) {
  HRESULT hr = S_OK;
  auto make = [&] {
    auto* f = static_cast<CL2EncFilter*>(CL2EncFilter::CreateInstance(nullptr, &hr));
    f->NonDelegatingAddRef();
    return f;
  };
  CL2EncFilter* a = make();
  const CMediaType in = zandu::dshowtest::PcmType(48000, 2);
  // The input type has to be set before the commit, since ApplyPending refuses without an input.
  ASSERT_EQ(a->SetMediaType(PINDIR_INPUT, &in), S_OK);
  EXPECT_EQ(SetInt(a->Config(), l2_id::l2_bitrate, 12), S_OK);
  EXPECT_EQ(SetInt(a->Config(), l2_id::crc, 1), S_OK);
  ASSERT_EQ(a->Config().ApplyPending(0), S_OK) << a->Config().LastError();
  // The first filter is released before the second is made, so the values have to come back from
  // the saved settings. Index 12 differs from the default 8, so a filter that merely started from
  // defaults would fail.
  a->NonDelegatingRelease();
  CL2EncFilter* b = make();
  ASSERT_EQ(b->SetMediaType(PINDIR_INPUT, &in), S_OK);
  EXPECT_EQ(b->Settings().l2_bitrate, 12);
  EXPECT_EQ(b->Settings().rec.audioBitrate, 12);
  EXPECT_EQ(b->Settings().rec.errorProtection, 1);
  b->NonDelegatingRelease();
}

// The Settings page over a filter: the lists for stereo and mono output, a mono input keeping
// "mono", the layer switch, a refusal by the library with its message; the About page.
TEST_F(L2FilterGraph, PagesOverTheFilter) {
  // Shows the Settings page over a fresh filter with the given input and runs `check` while the
  // dialog exists. The inner block closes the page before the page and the filter are released.
  auto run_page = [&](int channels, const std::function<void(HWND, IPropertyPage*, CL2EncFilter*)>& check) {
    zandu_test::TempDir registry;  // each filter starts from the defaults
    ::setenv("ZANDU_REGISTRY_DIR", registry.path().c_str(), 1);
    HRESULT hr = S_OK;
    auto* f = static_cast<CL2EncFilter*>(CL2EncFilter::CreateInstance(nullptr, &hr));
    f->NonDelegatingAddRef();
    const CMediaType in = zandu::dshowtest::PcmType(44100, channels);
    ASSERT_EQ(f->SetMediaType(PINDIR_INPUT, &in), S_OK);
    IPropertyPage* page = nullptr;
    ASSERT_EQ(L2ModuleDesc().table[2].CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
    IUnknown* objects[1] = {f->GetOwner()};
    {
      UiShownPage shown(page, objects, 1);
      ASSERT_EQ(shown.result, S_OK);
      check(shown.dialog, page, f);
    }
    page->Release();
    f->NonDelegatingRelease();
  };
  // CB_GETLBTEXT takes no buffer size, so `text` must be large enough for the longest first entry.
  auto first_text = [](HWND dlg, int id) {
    char text[32] = {};
    SendDlgItemMessageA(dlg, id, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
    return std::string(text);
  };
  run_page(2, [&](HWND dlg, IPropertyPage* page, CL2EncFilter* f) {
    EXPECT_EQ(first_text(dlg, IDC_L2_RATE_LIST), "64");
    // Layer II has fourteen rates, and stereo rules out 32, 48, 56 and 80 kbit/s, which leaves ten
    // starting at 64.
    EXPECT_EQ(SendDlgItemMessageA(dlg, IDC_L2_RATE_LIST, CB_GETCOUNT, 0, 0), 10);
    EXPECT_EQ(ui_window_text(GetDlgItem(dlg, IDC_L2_INPUT)), "Input is stereo 44100 Hz");
    EXPECT_EQ(ui_window_text(GetDlgItem(dlg, IDC_L2_OUTPUT)), "Output is stereo 44100 Hz");
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_L2_STEREO), BST_CHECKED);
    // Mono output: the list starts at "32 ".
    SendMessageA(GetDlgItem(dlg, IDC_L2_MONO), BM_CLICK, 0, 0);
    EXPECT_EQ(first_text(dlg, IDC_L2_RATE_LIST), "32 ");
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(f->Settings().output_channels, 1);
    // Layer 1: the record takes the stored Layer I index.
    ui_combo_pick(GetDlgItem(dlg, IDC_L2_LAYER_LIST), 0);
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(f->Settings().rec.audioLayer, 1);
    // Each layer keeps its own bit rate index, and the record takes the one for the layer in
    // force.
    EXPECT_EQ(f->Settings().rec.audioBitrate, f->Settings().l1_bitrate);
    // A combination the library refuses (Layer II stereo at 32 kbit/s, which the page does not
    // offer): the library's message, the old settings kept.
    SetInt(f->Config(), l2_id::layer, 2);
    SetInt(f->Config(), l2_id::audio_mode, 0);
    SetInt(f->Config(), l2_id::l2_bitrate, 1);
    EXPECT_EQ(f->Config().ApplyPending(0), E_FAIL);
    // rfind with position 0 tests only the start of the message, so the text after the code may
    // change.
    EXPECT_EQ(f->Config().LastError().rfind("A025:", 0), 0u) << f->Config().LastError();
    EXPECT_EQ(f->Settings().rec.audioLayer, 1);
  });
  run_page(1, [&](HWND dlg, IPropertyPage* page, CL2EncFilter* f) {
    EXPECT_EQ(first_text(dlg, IDC_L2_RATE_LIST), "32 ");
    EXPECT_EQ(ui_window_text(GetDlgItem(dlg, IDC_L2_INPUT)), "Input is mono 44100 Hz");
    // Joint stereo asked for a mono input: "mono" is stored, the output stays one channel.
    SendMessageA(GetDlgItem(dlg, IDC_L2_JOINT), BM_CLICK, 0, 0);
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(f->Settings().rec.audioMode, 3);
    EXPECT_EQ(f->Settings().output_channels, 1);
    // Apply also brings the dialog back in line with the stored value, so the button moves from
    // joint stereo to mono.
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_L2_MONO), BST_CHECKED);
  });
  HRESULT hr = S_OK;
  auto* f = static_cast<CL2EncFilter*>(CL2EncFilter::CreateInstance(nullptr, &hr));
  f->NonDelegatingAddRef();
  IPropertyPage* about = nullptr;
  // Entry 1 of the module's table makes the About page, and entry 2, used in run_page, the
  // Settings page.
  ASSERT_EQ(L2ModuleDesc().table[1].CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&about)), S_OK);
  IUnknown* objects[1] = {f->GetOwner()};
  {
    UiShownPage shown(about, objects, 1);
    ASSERT_EQ(shown.result, S_OK);
    EXPECT_EQ(ui_window_text(GetDlgItem(shown.dialog, 1000)), "Korvane (Zandu) Layer-II Audio Encoder");
    EXPECT_EQ(ui_window_text(GetDlgItem(shown.dialog, 1001)), "Version: 7.2.0.19211");
  }
  about->Release();
  f->NonDelegatingRelease();
}

}  // namespace
