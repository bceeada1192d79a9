// The decoder filter: negotiation tables, time stamps, and samples through a graph.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "L2DecFilter.h"
#include "L2DecModule.h"
#include "dshow/testsupport/com_ref.h"
#include "dshow/testsupport/filters.h"
#include "com/api.h"
#include "graph/graph.h"
#include "registry_fixture.h"
#include "zandu_test/peers.h"
#include "zandu_test/encoders.h"
#include "zandu_test/ps_reader.h"

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::Record;
using zandu::dshowtest::RecordingSink;

namespace {

// Checks the audio decoder filter at three levels: type negotiation by direct calls, the
// time-stamp object on its own, and streams run through a real filter graph. The graph tests share
// one path: RunGraph joins a pushing source, the filter and a recording sink, plays the given
// items to the end of stream and returns what arrived as a GraphRun. That output is then compared
// with ffmpeg's, with a direct decode by the library, or with packets built by hand. Settings go
// in through SetInt before the pins connect, because negotiation depends on them. They also
// outlive a filter instance, so a test that needs a certain value sets it explicitly.
const GUID kMp3Subtype = {0x00000055, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Builds a wave format from a few numbers. The default of 18 bytes is a bare WAVEFORMATEX; callers
// that pass 40 use a longer structure and must set cbSize to 22 themselves. Block align and byte
// rate follow PCM arithmetic even for compressed types: 6 channels of 16 bits at 48000 give 12 and
// 576000.
CMediaType Audio(const GUID& major, const GUID& sub, WORD tag, int channels, int rate, int bits, size_t format = 18) {
  CMediaType mt;
  mt.SetType(&major);
  mt.SetSubtype(&sub);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  auto* w = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(static_cast<ULONG>(format)));
  // Clears the whole block, so cbSize and the fields of a longer format are zero unless a caller
  // fills them.
  std::memset(w, 0, format);
  w->wFormatTag = tag;
  w->nChannels = static_cast<WORD>(channels);
  w->nSamplesPerSec = static_cast<DWORD>(rate);
  w->wBitsPerSample = static_cast<WORD>(bits);
  w->nBlockAlign = static_cast<WORD>(channels * bits / 8);
  w->nAvgBytesPerSec = w->nBlockAlign * rate;
  return mt;
}

using zandu::dshowtest::Ref;

// Owns one filter outside any graph. A new COM object starts with a count of zero, so the
// constructor takes the first reference and the release in the destructor destroys the filter.
struct Filter {
  CL2DecFilter* f;
  Filter() {
    HRESULT hr = S_OK;
    f = static_cast<CL2DecFilter*>(CL2DecFilter::CreateInstance(nullptr, &hr));
    f->NonDelegatingAddRef();
  }
  ~Filter() { f->NonDelegatingRelease(); }
  CL2DecFilter* operator->() const { return f; }
};

// Stores an integer setting and applies it in the same call, since callers go on at once to read
// it back, negotiate a type or connect pins.
void SetInt(CL2DecFilter* f, const GUID& id, long v) {
  VARIANT x{};
  x.vt = VT_I4;
  x.lVal = v;
  f->Params().SetValue(&id, &x);
  f->Params().ApplyPending(0);
}

}  // namespace

class L2DecFilterTest : public RegistryTest {};

// Runs each type through the check and, if it passes, through the set call. The two can disagree:
// AC-3 without S/PDIF passes CheckInputType but is refused by SetInputType.
TEST_F(L2DecFilterTest, InputTypes) {
  // A 40-byte MPEG-1 wave format whose header layer flag is 4, Layer III. The subtype does not
  // tell the layer, so this row can only be refused by looking into the format block.
  CMediaType layer3 = Audio(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Payload, WAVE_FORMAT_MPEG, 2, 44100, 16, 40);
  reinterpret_cast<WAVEFORMATEX*>(layer3.Format())->cbSize = 22;
  reinterpret_cast<MPEG1WAVEFORMAT*>(layer3.Format())->fwHeadLayer = 4;
  struct Row {
    const char* name;
    CMediaType mt;
    int spdif;
    // `set` counts only where `check` is S_OK; in the refused rows it is filler.
    HRESULT check, set;
    // Expected Kind() after a successful SetInputType. For MPEG audio it varies with the sample
    // rate: 4 at 11025, 3 at 22050, 2 at 44100.
    int kind;
  };
  const Row rows[] = {
      {"mp3 subtype", Audio(MEDIATYPE_Audio, kMp3Subtype, 0x55, 2, 44100, 16), 0, VFW_E_INVALIDMEDIATYPE, S_OK, 0},
      {"layer III wave format", layer3, 0, VFW_E_INVALIDMEDIATYPE, S_OK, 0},
      {"ac3 without SPDIF", Audio(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, 0x2000, 6, 48000, 16), 0, S_OK, VFW_E_INVALIDMEDIATYPE, 0},
      {"ac3 with SPDIF", Audio(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, 0x2000, 6, 48000, 16), 1, S_OK, S_OK, 1},
      {"mpeg 11025", Audio(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio, 0x50, 2, 11025, 16), 0, S_OK, S_OK, 4},
      {"mpeg 22050", Audio(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio, 0x50, 2, 22050, 16), 0, S_OK, S_OK, 3},
      {"mpeg 44100", Audio(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio, 0x50, 2, 44100, 16), 0, S_OK, S_OK, 2},
      {"mpeg 44056", Audio(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio, 0x50, 2, 44056, 16), 0, E_INVALIDARG, S_OK, 0},
      {"lpcm 44100", Audio(MEDIATYPE_Audio, MEDIASUBTYPE_DVD_LPCM_AUDIO, 1, 2, 44100, 16), 0, E_INVALIDARG, S_OK, 0},
      {"lpcm 9 channels", Audio(MEDIATYPE_Audio, MEDIASUBTYPE_DVD_LPCM_AUDIO, 1, 9, 48000, 16), 0, E_INVALIDARG, S_OK, 0},
      {"lpcm 6 channels", Audio(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_LPCM_AUDIO, 1, 6, 48000, 16), 0, S_OK, S_OK, 5},
      {"aes3 17 channels", Audio(MEDIATYPE_Audio, MEDIASUBTYPE_L2DecAES3, 1, 17, 48000, 16), 0, E_INVALIDARG, S_OK, 0},
      {"aes3 8 channels", Audio(MEDIATYPE_Audio, MEDIASUBTYPE_L2DecAES3, 1, 8, 48000, 24), 0, S_OK, S_OK, 8},
      {"pcm", Audio(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, 1, 2, 48000, 16), 0, VFW_E_INVALIDSUBTYPE, S_OK, 0},
  };
  for (const Row& r : rows) {
    Filter f;
    // Written even when it is 0: settings persist from one filter to the next, so the 1 of the
    // "ac3 with SPDIF" row could otherwise reach the rows after it.
    SetInt(f.f, l2dec_id::spdif, r.spdif);
    EXPECT_EQ(f->CheckInputType(&r.mt), r.check) << r.name;
    if (r.check != S_OK) continue;
    EXPECT_EQ(f->SetInputType(&r.mt), r.set) << r.name;
    if (r.set == S_OK) {
      EXPECT_EQ(f->Kind(), r.kind) << r.name;
    }
  }
  Filter f;
  EXPECT_EQ(f->CheckInputType(nullptr), E_POINTER);
  // Has a major type but neither subtype nor format block, so the check must refuse it without
  // reading a format.
  CMediaType bare;
  bare.SetType(&MEDIATYPE_Audio);
  EXPECT_EQ(f->CheckInputType(&bare), VFW_E_INVALIDMEDIATYPE);
}

// Sets an input type and compares the single output type the filter then offers: index 0 succeeds,
// 1 is past the end and -1 is an invalid argument.
TEST_F(L2DecFilterTest, OfferedOutputTypes) {
  struct Row {
    const char* name;
    CMediaType in;
    // Value of the bits_per_sample setting, not a bit count: in these rows 0 yields 16-bit output
    // and 1 yields 32-bit.
    int bits_param;
    WORD tag;
    // `valid` and the mask below are compared only for tag 0xFFFE, the extensible format; a plain
    // format has no such fields, so those rows hold 0.
    int channels, bits, valid;
    DWORD mask;
    // Expected sample size in bytes. For AC-3 it is one S/PDIF burst: 1536 sample times * 2
    // channels * 2 bytes = 6144.
    ULONG sample;
  };
  const Row rows[] = {
      {"ac3", Audio(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, 0x2000, 6, 48000, 16), 0, 0x92, 2, 16, 0, 0, 6144},
      {"mpeg 32 bits", Audio(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio, 0x50, 2, 48000, 16), 1, 0xFFFE, 2, 32, 28, 0x3, 0x80000},
      {"mpeg 16 bits", Audio(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio, 0x50, 2, 48000, 16), 0, 1, 2, 16, 0, 0, 0x80000},
      {"lpcm 6 channels", Audio(MEDIATYPE_Audio, MEDIASUBTYPE_DVD_LPCM_AUDIO, 1, 6, 48000, 16), 0, 0xFFFE, 6, 16, 16, 0x3F, 0x80000},
      {"lpcm 24 bits to 32", Audio(MEDIATYPE_Audio, MEDIASUBTYPE_DVD_LPCM_AUDIO, 1, 2, 48000, 24), 1, 0xFFFE, 2, 32, 32, 0x33, 0x80000},
  };
  for (const Row& r : rows) {
    Filter f;
    // The AC-3 row needs this for SetInputType to succeed; the MPEG and LPCM rows are expected to
    // offer PCM all the same.
    SetInt(f.f, l2dec_id::spdif, 1);
    SetInt(f.f, l2dec_id::bits_per_sample, r.bits_param);
    CMediaType none;
    EXPECT_EQ(f->GetPin(1)->GetMediaType(0, &none), VFW_S_NO_MORE_ITEMS) << r.name;  // nothing before the input
    ASSERT_EQ(f->SetInputType(&r.in), S_OK) << r.name;
    CMediaType mt;
    ASSERT_EQ(f->OfferedOutputType(0, &mt), S_OK) << r.name;
    EXPECT_EQ(f->OfferedOutputType(1, &mt), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(f->OfferedOutputType(-1, &mt), E_INVALIDARG);
    // The cast holds for short formats too, because WAVEFORMATEX is the first member; the fields
    // behind it are read only once the tag says extensible.
    const auto* w = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mt.Format());
    EXPECT_EQ(w->Format.wFormatTag, r.tag) << r.name;
    EXPECT_EQ(w->Format.nChannels, r.channels) << r.name;
    EXPECT_EQ(w->Format.wBitsPerSample, r.bits) << r.name;
    EXPECT_EQ(mt.GetSampleSize(), r.sample) << r.name;
    if (r.tag == 0xFFFE) {
      EXPECT_EQ(w->Samples.wValidBitsPerSample, r.valid) << r.name;
      EXPECT_EQ(w->dwChannelMask, r.mask) << r.name;
    }
  }
}

// Pins down how a sync point bends the stamps. Each start is the previous stop, so the outputs
// stay contiguous, and only the stop moves. With the last stop at 480000, a sync of 400000 lies
// behind and gives stop 400000 + 240000 = 640000. A sync of 1000000 lies ahead of the start at
// 640000, and the output is stretched to end there.
TEST(L2DecTimingTest, Stamps) {
  L2DecTiming t;
  int64_t s = 0, e = 0;
  struct Step {
    int64_t sync;  // -1: no sync point before this output
    int64_t start, stop;
  };
  // 1152-sample frames at 48 kHz: d = 240,000.
  const Step steps[] = {{0, 0, 240000},         {-1, 240000, 480000}, {400000, 480000, 640000},
                        {1000000, 640000, 1000000}};
  for (const Step& st : steps) {
    // A sync point is handed over by writing `expected` before the call; otherwise the value left
    // by the previous Stamp carries on.
    if (st.sync >= 0) t.expected = st.sync;
    t.Stamp(240000, &s, &e);
    EXPECT_EQ(s, st.start);
    EXPECT_EQ(e, st.stop);
  }
  // A sync point far behind: 200000 + 240000 = 440000 would end before the start at 480000. The
  // stop is then set one unit after the start, so no output has an empty or negative duration.
  L2DecTiming u;
  u.Stamp(240000, &s, &e);
  u.Stamp(240000, &s, &e);
  u.expected = 200000;
  u.Stamp(240000, &s, &e);
  EXPECT_EQ(s, 480000);
  EXPECT_EQ(e, 480001);
  // The playback rate divides the duration: 240000 at rate 2.0 becomes 120000.
  L2DecTiming fast;
  fast.rate = 2.0;
  fast.Stamp(240000, &s, &e);
  EXPECT_EQ(e - s, 120000);
}

namespace {

struct GraphRun {
  // All that the sink recorded, in order of arrival, with the end of stream and the samples
  // without data.
  std::vector<Record> records;
  std::vector<uint8_t> pcm;  // the bytes of every sample with data
  std::vector<Record> data;  // the samples with data
  // Samples that carry a media type, with or without data bytes.
  int type_changes = 0;
};

// Pushes `items` of `type` through the filter into a recording sink.
GraphRun RunGraph(const CMediaType& type, std::vector<PushItem> items,
                  const std::function<void(CL2DecFilter*)>& configure = {}, const CMediaType* output = nullptr) {
  GraphRun out;
  Ref<IGraphBuilder> graph;
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.out()), S_OK);
  // ASSERT macros need a void function, so a failure here is recorded with EXPECT and the caller
  // gets an empty run.
  if (!graph.p) return out;
  HRESULT hr = S_OK;
  auto* filter = static_cast<CL2DecFilter*>(CL2DecFilter::CreateInstance(nullptr, &hr));
  auto* source = new PushSource(type, 4, 1 << 20);
  auto* sink = new RecordingSink();
  // Takes a reference of our own besides the graph's, so that the three filters outlive
  // RemoveFilter and are destroyed by the release at the end.
  for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter, sink}) {
    f->NonDelegatingAddRef();
    EXPECT_TRUE(SUCCEEDED(graph->AddFilter(f, nullptr)));
  }
  // Must come before the connections: the settings decide which input types are accepted and which
  // output type is offered.
  if (configure) configure(filter);
  // Input first, because the filter offers no output type until its input type is set.
  // ConnectDirect puts no other filter in between, so the sink sees this filter's own output.
  EXPECT_EQ(graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), &type), S_OK);
  // With a null `output` the two pins agree on a type themselves; a given type forces that one.
  EXPECT_EQ(graph->ConnectDirect(filter->GetPin(1), sink->GetPin(0), output), S_OK);
  Ref<IMediaControl> control;
  graph->QueryInterface(IID_IMediaControl, control.out());
  EXPECT_EQ(control->Run(), S_OK);
  // The end of stream travels as the last item, behind the data. `items` is a copy, so callers can
  // run the same list again.
  PushItem eos;
  eos.kind = PushItem::kEndOfStream;
  items.push_back(eos);
  source->Push(std::move(items));
  source->WaitIdle();
  // The wait is bounded, so a lost end of stream fails the test instead of hanging it. Stop comes
  // only afterwards, as stopping earlier could discard samples still on their way.
  EXPECT_TRUE(sink->WaitForEndOfStream(20000));
  control->Stop();
  out.records = sink->Records();
  for (const Record& r : out.records) {
    if (r.kind != Record::kSample) continue;
    // Counted before the empty samples are skipped, since a type change can arrive on a sample
    // with no bytes.
    if (r.type) ++out.type_changes;
    if (r.bytes.empty()) continue;
    out.data.push_back(r);
    out.pcm.insert(out.pcm.end(), r.bytes.begin(), r.bytes.end());
  }
  for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter, sink}) {
    graph->RemoveFilter(f);
    f->NonDelegatingRelease();
  }
  return out;
}

// Makes a stamped item; times are in units of 100 ns.
PushItem Item(std::vector<uint8_t> bytes, REFERENCE_TIME start, REFERENCE_TIME stop) {
  PushItem it;
  it.bytes = std::move(bytes);
  it.start = start;
  it.stop = stop;
  return it;
}

// Writes an aevalsrc expression for ffmpeg, one term a channel, separated by "|". Channel c
// wobbles around 300 + 110 * c Hz with a little noise, so channels differ and a swap or mix shows
// up in a comparison. The peak is about 0.45, which leaves room against clipping.
std::string Tones(int channels, int rate, double seconds) {
  std::string exprs;
  for (int c = 0; c < channels; ++c)
    exprs += (c ? "|" : "") + std::string("0.4*sin(2*PI*(") + std::to_string(300 + 110 * c) +
             "+60*sin(2*PI*0.9*t))*t)+0.1*(random(" + std::to_string(c) + ")-0.5)";
  return "aevalsrc=exprs=" + exprs + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds);
}

}  // namespace

class L2DecGraph : public RegistryTest {
 protected:
  // RunGraph creates the filter graph by its class id, so the graph's classes have to be
  // registered before a test body runs, after the base fixture has done its own set-up.
  void SetUp() override {
    RegistryTest::SetUp();
    GraphRegisterBuiltinClasses();
  }
};

// Feeds several frames in one sample and expects them back one by one: 1152 * 2 channels * 2 bytes
// = 4608 bytes and 24 ms each, whichever channel mode is set.
TEST_F(L2DecGraph, ThreeMpegFramesInOneSample) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string mp2 = dir_.file("s.mp2");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", Tones(2, 48000, 0.2), "-c:a", "mp2", "-b:a", "192k", mp2}).ok());
  const std::vector<uint8_t> es = zandu_test::read_file(mp2);
  // A Layer II frame has 144 * bitrate / rate bytes: 144 * 192000 / 48000 = 576, with no padding
  // at this rate.
  const size_t frame = 576;  // 192 kbit/s at 48 kHz
  ASSERT_GE(es.size(), 6 * frame);
  // The first sample holds frames 0..2, the next frames 3..5.
  std::vector<PushItem> items = {Item({es.begin(), es.begin() + 3 * frame}, 0, 720000),
                                 Item({es.begin() + 3 * frame, es.begin() + 6 * frame}, 720000, 1440000)};
  const CMediaType type = Audio(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio, WAVE_FORMAT_MPEG, 2, 48000, 16);
  for (int mode : {2, 1}) {
    SCOPED_TRACE(mode);
    const GraphRun r = RunGraph(type, items, [&](CL2DecFilter* f) { SetInt(f, l2dec_id::mpeg_channel, mode); });
    EXPECT_GE(r.type_changes, 1);
    ASSERT_GE(r.data.size(), 3u);
    for (size_t i = 0; i < r.data.size(); ++i) {
      EXPECT_EQ(r.data[i].bytes.size(), 4608u) << i;
      EXPECT_EQ(r.data[i].stop - r.data[i].start, 240000) << i;
    }
    EXPECT_EQ(r.data[0].start, 0);
    // The library's own decode of the same frames.
    bufstream* d = open_MPEGin_Audio_stream();
    // The library works on a copy, so `es` stays as read.
    std::vector<uint8_t> copy(es.begin(), es.begin() + 6 * frame);
    ASSERT_EQ(init_audio_decoder(d, copy.data(), copy.size()), 0);
    std::vector<int16_t> direct(1152 * 2 * 8);
    // In bytes, both ways: the room in `direct` on entry, the amount decoded on return. The buffer
    // holds eight frames, two more than are fed.
    uint32_t count = direct.size() * 2;
    get_audio_samples(d, direct.data(), &count, copy.data(), copy.size());
    free_audio_decoder(d);
    // Compares the common length only, counted in 16-bit values, as the single direct call and the
    // filter may deliver different numbers of frames.
    const size_t n = std::min<size_t>(count, r.pcm.size()) / 2;
    ASSERT_GT(n, 0u);
    const int16_t* ours = reinterpret_cast<const int16_t*>(r.pcm.data());
    size_t differ = 0;
    for (size_t i = 0; i < n; ++i) {
      // i | 1 picks the second value of each stereo pair for both places: 0 and 1 read index 1, 2
      // and 3 read index 3.
      const int16_t want = mode == 1 ? direct[(i | 1)] : direct[i];  // "Second": both carry channel 1
      differ += ours[i] != want;
    }
    EXPECT_EQ(differ, 0u);
  }
}

// Sends one hand-made PES packet through the filter, first plain, then muted. Muting must keep the
// size and the stamps and only turn the samples to zero.
TEST_F(L2DecGraph, LpcmPesAndMute) {
  // 1920 bytes of stereo 16-bit LPCM at 48 kHz in a PES packet: 480 sample times.
  std::vector<uint8_t> body = {0xA0, 1, 0, 4, 0, 0x01, 0x80};
  std::vector<int16_t> samples(960);
  // A ramp from -9000 to 959 * 37 - 9000 = 26483, within 16 bits and with no value repeated, so a
  // shift or a channel swap cannot go unnoticed. The unsigned product wraps for small i, and the
  // cast brings back the negative value.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 37 - 9000);
  for (int16_t s : samples) {
    // DVD LPCM stores the high byte first: -9000 is 0xDCD8 and goes out as DC, D8. The output
    // compared below is in the host's order.
    body.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    body.push_back(static_cast<uint8_t>(s));
  }
  // Private stream 1 with a five-byte PTS field of value 0. Bytes 4 and 5 are the length, filled
  // in once the body is attached.
  std::vector<uint8_t> pes = {0, 0, 1, 0xBD, 0, 0, 0x81, 0x80, 5, 0x21, 0, 1, 0, 1};
  pes.insert(pes.end(), body.begin(), body.end());
  // The PES length counts what follows the length field: 14 + 7 + 1920 = 1941 bytes in all, minus
  // 6 gives 1935, stored as 07 8F.
  pes[4] = static_cast<uint8_t>((pes.size() - 6) >> 8);
  pes[5] = static_cast<uint8_t>(pes.size() - 6);
  const CMediaType type = Audio(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_LPCM_AUDIO, 1, 2, 48000, 16);
  for (int mute : {0, 1}) {
    const GraphRun r = RunGraph(type, {Item(pes, 0, 100000)}, [&](CL2DecFilter* f) { SetInt(f, l2dec_id::mute, mute); });
    ASSERT_EQ(r.data.size(), 1u);
    EXPECT_EQ(r.data[0].bytes.size(), 1920u);
    EXPECT_EQ(r.data[0].start, 0);
    // 480 sample times at 48 kHz last 10 ms, 100000 units; the stop follows from the data.
    EXPECT_EQ(r.data[0].stop, 100000);
    std::vector<int16_t> got(960);
    std::memcpy(got.data(), r.data[0].bytes.data(), 1920);
    if (mute) {
      EXPECT_EQ(got, std::vector<int16_t>(960, 0));
    } else {
      EXPECT_EQ(got, samples);
    }
  }
}

// Compares the filter's S/PDIF output byte for byte with ffmpeg's spdif muxer, both made from the
// same AC-3 file.
TEST_F(L2DecGraph, Ac3BecomesSpdifBursts) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string ac3 = dir_.file("s.ac3"), spdif = dir_.file("s.spdif");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", Tones(2, 48000, 0.3), "-c:a", "ac3", "-b:a", "448k", ac3}).ok());
  ASSERT_TRUE(zandu_test::ffmpeg({"-i", ac3, "-c", "copy", "-f", "spdif", spdif}).ok());
  const std::vector<uint8_t> es = zandu_test::read_file(ac3), ref = zandu_test::read_file(spdif);
  std::vector<PushItem> items;
  // 1000-byte pieces ignore the frame borders (a 448 kbit/s frame has 1792 bytes), so the filter
  // has to join frames across samples.
  for (size_t pos = 0; pos < es.size(); pos += 1000)
    items.push_back(Item({es.begin() + pos, es.begin() + std::min(es.size(), pos + 1000)}, 0, 0));
  items[0].start = 0;
  // Only the first piece is a sync point; the later ones begin in the middle of the stream.
  for (size_t i = 1; i < items.size(); ++i) items[i].sync = false;
  const CMediaType type = Audio(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, 0x2000, 2, 48000, 16);
  const GraphRun r = RunGraph(type, items, [](CL2DecFilter* f) { SetInt(f, l2dec_id::spdif, 1); });
  ASSERT_FALSE(r.data.empty());
  for (const Record& s : r.data) {
    EXPECT_EQ(s.bytes.size(), 6144u);
    // 1536 sample times at 48 kHz are 32 ms.
    EXPECT_EQ(s.stop - s.start, 320000);
  }
  EXPECT_EQ(r.pcm.size(), ref.size());
  // Compared as a plain bool, so that a mismatch does not print both buffers.
  EXPECT_TRUE(r.pcm == ref);
}

// Covers registration, settings that survive the filter, and the plain COM calls. Pins, strings
// and interfaces obtained here belong to the caller, who releases or frees each.
TEST_F(L2DecFilterTest, RegistrationAndPersistence) {
  // True if the key opens for reading. The handle is closed at once, so it does not stay open
  // while the filter is unregistered.
  auto key_exists = [](const std::u16string& path) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, reinterpret_cast<LPCWSTR>(path.c_str()), 0, KEY_READ, &k) != 0) return false;
    RegCloseKey(k);
    return true;
  };
  const std::u16string legacy =
      u"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{A5279158-F636-4B08-9FA8-6B4272615D03}";
  ASSERT_EQ(L2DecRegister(), S_OK);
  EXPECT_TRUE(key_exists(legacy));
  EXPECT_TRUE(key_exists(legacy + u"\\Capabilities"));
  ASSERT_EQ(FilterFrameUnregister(L2DecModuleDesc()), S_OK);
  EXPECT_FALSE(key_exists(legacy));

  // Values come back after destroy and create; "AC-3 S/PDIF output" reads 1 whatever was kept.
  {
    // The inner block destroys this filter before the next one is created; the second must get its
    // values from what was kept, not from a living instance.
    Filter a;
    SetInt(a.f, l2dec_id::mute, 1);
    SetInt(a.f, l2dec_id::ac3_spdif_output, 0);
    // Within one instance the 0 is honoured; it is a newly created filter that reads 1 again.
    EXPECT_EQ(a->Params().Int(l2dec_id::ac3_spdif_output), 0);
  }
  Filter b;
  EXPECT_EQ(b->Params().Int(l2dec_id::mute), 1);
  EXPECT_EQ(b->Params().Int(l2dec_id::ac3_spdif_output), 1);
  // The COM surface.
  IPin* pin = nullptr;
  EXPECT_EQ(b->FindPin(reinterpret_cast<LPCWSTR>(u"In"), &pin), S_OK);
  pin->Release();
  EXPECT_EQ(b->FindPin(reinterpret_cast<LPCWSTR>(u"Out"), &pin), S_OK);
  pin->Release();
  EXPECT_EQ(b->FindPin(reinterpret_cast<LPCWSTR>(u"x"), &pin), VFW_E_NOT_FOUND);
  EXPECT_EQ(b->FindPin(reinterpret_cast<LPCWSTR>(u"In"), nullptr), E_POINTER);
  FILTER_INFO info{};
  // This filter never joined a graph, so the info holds no graph reference to release.
  ASSERT_EQ(b->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.achName)), u"Korvane (Zandu) Layer II Audio Decoder");
  LPWSTR vendor = nullptr;
  ASSERT_EQ(b->QueryVendorInfo(&vendor), S_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(vendor)), u" ");
  CoTaskMemFree(vendor);
  IModuleConfig* config = nullptr;
  EXPECT_EQ(b->NonDelegatingQueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config)), S_OK);
  config->Release();
}

namespace {

// The PES packets of one stream of a program stream as samples (time stamps from the PTS).
std::vector<PushItem> PesItems(const std::vector<uint8_t>& file, int key) {
  std::vector<PushItem> items;
  const zandu_test::ps_walk w = zandu_test::walk(file);
  for (const zandu_test::pes_packet& p : w.packets) {
    if (p.key != key) continue;
    // Steps back from the packet's end to its start code: 6 bytes for start code and length, then
    // the rest of the header, then the payload. The filter thus gets the whole PES packet, header
    // included.
    const size_t start = p.end - (6 + p.header_bytes + p.payload);
    PushItem it;
    it.bytes.assign(file.begin() + start, file.begin() + p.end);
    // Only packets with a PTS count as sync points; the others get no time here.
    it.sync = p.pts;
    // From 90 kHz ticks to 100 ns units, multiplying first to keep precision: 3600 ticks give
    // 400000. The stop is just one unit later, as the real duration is known only after decoding.
    if (p.pts) it.start = p.pts_90k * 1000 / 9, it.stop = *it.start + 1;
    items.push_back(std::move(it));
  }
  return items;
}

// Lets ffmpeg decode one stream to 32-bit samples, in which a 16-bit value sits in the upper half;
// callers shift right by 16. An ffmpeg failure returns an empty vector, which callers must catch
// by checking the size.
std::vector<int32_t> PeerS32(const std::string& file, const std::string& map) {
  const std::string out = file + ".s32";
  if (!zandu_test::ffmpeg({"-i", file, "-map", map, "-f", "s32le", "-c:a", "pcm_s32le", out}).ok()) return {};
  const std::vector<uint8_t> raw = zandu_test::read_file(out);
  std::vector<int32_t> v(raw.size() / 4);
  std::memcpy(v.data(), raw.data(), v.size() * 4);
  return v;
}

// A 40-byte extensible PCM type whose valid bits fill the container. It serves to force an output
// type on the filter.
CMediaType Pcm(int channels, int rate, int bits, DWORD mask) {
  CMediaType mt = Audio(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, WAVE_FORMAT_EXTENSIBLE, channels, rate, bits, 40);
  auto* x = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(mt.Format());
  x->Format.cbSize = 22;
  x->Samples.wValidBitsPerSample = static_cast<WORD>(bits);
  x->dwChannelMask = mask;
  x->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return mt;
}

}  // namespace

// ffmpeg-made program streams, their PES packets pushed through the graph into the filter.
TEST_F(L2DecGraph, ProgramStreamsFromFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct Case {
    const char* name;
    std::vector<std::string> codec;
    // `key` selects the stream in the walked file: 0xC0 is the first MPEG audio stream, 0xBDA0 is
    // private stream 0xBD with the LPCM substream 0xA0.
    int key, channels, rate;
    GUID subtype;
  };
  const Case cases[] = {
      {"mp2 stereo 48k", {"-c:a", "mp2", "-b:a", "192k", "-ac", "2"}, 0xC0, 2, 48000, MEDIASUBTYPE_MPEG2_AUDIO},
      {"mp2 mono 44.1k", {"-c:a", "mp2", "-b:a", "96k", "-ac", "1", "-ar", "44100"}, 0xC0, 1, 44100, MEDIASUBTYPE_MPEG2_AUDIO},
      {"lpcm 16-bit stereo", {"-c:a", "pcm_dvd", "-sample_fmt", "s16", "-ac", "2"}, 0xBDA0, 2, 48000, MEDIASUBTYPE_DVD_LPCM_AUDIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string vob = dir_.file("p.vob");
    std::vector<std::string> args = {"-f", "lavfi", "-i", Tones(c.channels, c.rate, 1.0)};
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.insert(args.end(), {"-f", "vob", vob});
    ASSERT_TRUE(zandu_test::ffmpeg(args).ok());
    const std::vector<uint8_t> file = zandu_test::read_file(vob);
    const CMediaType type = Audio(MEDIATYPE_MPEG2_PES, c.subtype, c.key == 0xC0 ? WAVE_FORMAT_MPEG : 1, c.channels, c.rate, 16);
    const GraphRun r = RunGraph(type, PesItems(file, c.key));
    const std::vector<int32_t> ref = PeerS32(vob, "0:a:0");
    ASSERT_FALSE(ref.empty());
    const auto* ours = reinterpret_cast<const int16_t*>(r.pcm.data());
    const size_t n = r.pcm.size() / 2;
    // The two decoders may differ by one frame at the end; the loop below therefore stops at the
    // shorter one.
    EXPECT_NEAR(static_cast<double>(n), static_cast<double>(ref.size()), 1152.0 * c.channels);
    int worst = 0;
    for (size_t i = 0; i < std::min(n, ref.size()); ++i) worst = std::max(worst, std::abs(ours[i] - (ref[i] >> 16)));
    // MPEG decoders may round differently, so one step is allowed; LPCM is only repacked and must
    // match exactly.
    EXPECT_LE(worst, c.key == 0xC0 ? 1 : 0);
  }
}

// S/PDIF is switched on, yet the output pin is connected with a PCM type. The filter must then
// decode the AC-3 to six channels of 32 bits instead of sending bursts.
TEST_F(L2DecGraph, Ac3UnderAPcmTypeIsDecoded) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string ac3 = dir_.file("d.ac3");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", Tones(6, 48000, 0.3), "-af", "aformat=channel_layouts=5.1",
                                  "-c:a", "ac3", "-b:a", "448k", ac3}).ok());
  std::vector<uint8_t> es = zandu_test::read_file(ac3);
  std::vector<PushItem> items;
  for (size_t pos = 0; pos < es.size(); pos += 1500)
    items.push_back(Item({es.begin() + pos, es.begin() + std::min(es.size(), pos + 1500)}, 0, 1));
  // The later pieces carry no times at all, so the filter has to carry the clock on from the first
  // stamp.
  for (size_t i = 1; i < items.size(); ++i) items[i].sync = false, items[i].start.reset(), items[i].stop.reset();
  const CMediaType type = Audio(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, 0x2000, 6, 48000, 16);
  const CMediaType pcm = Pcm(6, 48000, 32, 0x3F);
  const GraphRun r = RunGraph(type, items, [](CL2DecFilter* f) {
    SetInt(f, l2dec_id::spdif, 1);
    SetInt(f, l2dec_id::channels_configuration, 6);
    SetInt(f, l2dec_id::lfe_channel, 1);
    SetInt(f, l2dec_id::bits_per_sample, 1);
  }, &pcm);
  // The decoder directly, in the same configuration.
  L2DecAc3Decoder dec;
  L2DecAc3Config cfg;
  cfg.output_bits = 32;
  dec.Configure(cfg);
  // Asked after Configure, since the size of a decoded frame depends on the output bits: 1536 * 6
  // * 4 = 36864 bytes here.
  std::vector<uint8_t> direct, out(dec.FrameOutputBytes());
  for (size_t pos = 0; pos + 20 <= es.size();) {
    uint16_t w[10];
    // The header goes in as 16-bit words, high byte first: bytes 0B 77 become 0x0B77.
    for (int i = 0; i < 10; ++i) w[i] = static_cast<uint16_t>(es[pos + 2 * i] << 8 | es[pos + 2 * i + 1]);
    // Has to run before HeaderInfo, which then holds the frame's length. A header that is refused
    // ends the direct decode.
    if (dec.Command(1, w, 10) != 0) break;
    const size_t len = dec.HeaderInfo().frame_words * 2u;
    // A frame cut off at the end of the file is not decoded.
    if (pos + len > es.size()) break;
    if (dec.DecodeFrame(&es[pos], len, out.data(), out.size()) > 0) direct.insert(direct.end(), out.begin(), out.end());
    pos += len;
  }
  ASSERT_FALSE(r.data.empty());
  EXPECT_EQ(r.data[0].bytes.size(), 1536u * 6 * 4);
  EXPECT_EQ(r.data[0].stop - r.data[0].start, 320000);
  EXPECT_EQ(r.pcm.size(), direct.size());
  EXPECT_TRUE(r.pcm == direct);
}

// Changes the content under a connected filter: first another codec, then another sample rate. In
// both cases the sink has to be told the new type.
TEST_F(L2DecGraph, KindAndRateChangesInPes) {
  // MPEG audio connected, then an AC-3 packet: the filter switches and reconnects, drops that
  // packet and takes the following ones as AC-3 (S/PDIF bursts).
  std::vector<uint8_t> frame(1792, 0);
  // The AC-3 syncword and a few header bytes in a frame of 1792 bytes, the size at 448 kbit/s and
  // 48 kHz. The payload can stay zero, as only the size of the bursts and the output type are
  // checked.
  frame[0] = 0x0B, frame[1] = 0x77, frame[4] = 0x1E, frame[5] = 0x40, frame[6] = 0xE0;
  std::vector<uint8_t> body = {0x80, 1, 0, 1};
  body.insert(body.end(), frame.begin(), frame.end());
  // No PTS in this header, so the times come from the items, one frame length of 320000 units
  // apart.
  std::vector<uint8_t> pes = {0, 0, 1, 0xBD, 0, 0, 0x81, 0x00, 0};
  pes.insert(pes.end(), body.begin(), body.end());
  pes[4] = static_cast<uint8_t>((pes.size() - 6) >> 8);
  pes[5] = static_cast<uint8_t>(pes.size() - 6);
  const CMediaType mpeg = Audio(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_AUDIO, WAVE_FORMAT_MPEG, 2, 48000, 16);
  GraphRun r = RunGraph(mpeg, {Item(pes, 0, 1), Item(pes, 320000, 320001), Item(pes, 640000, 640001)});
  ASSERT_EQ(r.data.size(), 2u);
  EXPECT_EQ(r.data[0].bytes.size(), 6144u);
  bool spdif_type = false;
  for (const Record& s : r.records)
    if (s.kind == Record::kSample && s.type)
      spdif_type |= reinterpret_cast<const WAVEFORMATEX*>(s.type->Format())->wFormatTag == 0x92;
  EXPECT_TRUE(spdif_type);

  // LPCM at 48 kHz, then a header announcing 96 kHz: a type carrying 96 kHz comes first.
  auto lpcm = [](uint8_t b5) {
    std::vector<uint8_t> p = {0, 0, 1, 0xBD, 0, 0, 0x81, 0x00, 0, 0xA0, 1, 0, 4, 0, b5, 0x80};
    p.resize(p.size() + 1920, 0x11);
    p[4] = static_cast<uint8_t>((p.size() - 6) >> 8);
    p[5] = static_cast<uint8_t>(p.size() - 6);
    return p;
  };
  const CMediaType l48 = Audio(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_LPCM_AUDIO, 1, 2, 48000, 16);
  r = RunGraph(l48, {Item(lpcm(0x01), 0, 100000), Item(lpcm(0x11), 100000, 150000)});
  int seen = 0;
  bool rate96_before_audio = false;
  for (const Record& s : r.records) {
    if (s.kind != Record::kSample) continue;
    if (s.type && reinterpret_cast<const WAVEFORMATEX*>(s.type->Format())->nSamplesPerSec == 96000) {
      EXPECT_TRUE(s.bytes.empty());
      // `seen` counts the samples with data so far, so 1 means the new type came after the first
      // packet's audio and before the second's.
      rate96_before_audio = seen == 1;
    }
    if (!s.bytes.empty()) ++seen;
  }
  EXPECT_TRUE(rate96_before_audio);
  ASSERT_EQ(r.data.size(), 2u);
  EXPECT_EQ(r.data[1].stop - r.data[1].start, 50000);  // 480 sample times at 96 kHz
}

// Checks AES3 audio from a transport stream against ffmpeg's decode. The output is 16-bit for both
// input depths.
TEST_F(L2DecGraph, Aes3FromFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (int bits : {16, 24}) {
    SCOPED_TRACE(bits);
    const std::string ts = dir_.file("a.ts");
    // Four tones, so that a wrong channel order shows.
    std::vector<std::string> args = {"-f", "lavfi", "-i", Tones(4, 48000, 0.5), "-af", "aformat=channel_layouts=quad",
                                     "-c:a", "s302m", "-strict", "-2", "-sample_fmt", bits == 16 ? "s16" : "s32", ts};
    ASSERT_TRUE(zandu_test::ffmpeg(args).ok());
    const auto data = zandu_test::copy_stream_data(ts, "0:a:0");
    ASSERT_TRUE(data.has_value());
    std::vector<PushItem> items;
    for (size_t pos = 0; pos < data->size(); pos += 3000)
      items.push_back(Item({data->begin() + pos, data->begin() + std::min(data->size(), pos + 3000)}, 0, 1));
    for (size_t i = 1; i < items.size(); ++i) items[i].sync = false, items[i].start.reset(), items[i].stop.reset();
    const CMediaType type = Audio(MEDIATYPE_Audio, MEDIASUBTYPE_L2DecAES3, 1, 4, 48000, bits);
    const GraphRun r = RunGraph(type, items);
    ASSERT_GE(r.data.size(), 2u);
    // The filter gathers input into large output samples; only the last one may be small.
    for (size_t i = 0; i + 1 < r.data.size(); ++i) EXPECT_GT(r.data[i].bytes.size(), 16384u);
    const std::vector<int32_t> ref = PeerS32(ts, "0:a:0");
    // Equal lengths mean that the remainder held at the end of stream was delivered too. This is
    // also what catches an empty reference when there is output.
    ASSERT_EQ(r.pcm.size() / 2, ref.size());
    const auto* ours = reinterpret_cast<const int16_t*>(r.pcm.data());
    size_t differ = 0;
    // The 24-bit input is cut to its upper 16 bits, not rounded, hence the plain shift.
    for (size_t i = 0; i < ref.size(); ++i) differ += ours[i] != static_cast<int16_t>(ref[i] >> 16);
    EXPECT_EQ(differ, 0u);
  }
}

TEST_F(L2DecGraph, LayerIFromOurEncoder) {
  const std::string file = dir_.file("l1.mpa");
  bufstream* out = open_bufstream_write_file(file.c_str(), 65536, nullptr);
  ASSERT_NE(out, nullptr);
  const bool made = zandu_test::encode_layer_into(out, 1, 10, 0.5);
  // Closed before the result is looked at, so that the skip leaves nothing open and the file is
  // complete when it is read back.
  close_bufstream(&out, 0);
  if (!made) GTEST_SKIP() << "our Layer I/II encoder library is absent";
  const std::vector<uint8_t> es = zandu_test::read_file(file);
  std::vector<PushItem> items;
  for (size_t pos = 0; pos < es.size(); pos += 2000)
    items.push_back(Item({es.begin() + pos, es.begin() + std::min(es.size(), pos + 2000)}, 0, 1));
  for (size_t i = 1; i < items.size(); ++i) items[i].sync = false, items[i].start.reset(), items[i].stop.reset();
  const CMediaType type = Audio(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio, WAVE_FORMAT_MPEG, 2, 48000, 16);
  const GraphRun r = RunGraph(type, items);
  ASSERT_FALSE(r.data.empty());
  for (const Record& s : r.data) {
    EXPECT_EQ(s.bytes.size(), 384u * 4);
    EXPECT_EQ(s.stop - s.start, 80000);
  }
  // The library's direct decode of the whole stream.
  bufstream* d = open_MPEGin_Audio_stream();
  std::vector<uint8_t> copy = es;
  ASSERT_EQ(init_audio_decoder(d, copy.data(), copy.size()), 0);
  std::vector<uint8_t> direct;
  std::vector<int16_t> buf(1 << 16);
  size_t pos = 0;
  // Feeds what is left and collects the output. Once all input is taken, it passes null and 0 to
  // drain the decoder, and stops when a call neither takes nor gives anything.
  for (;;) {
    // Set anew in each round, because the call replaces the capacity with the number of bytes
    // written.
    uint32_t count = buf.size() * 2;
    const uint32_t took = get_audio_samples(d, buf.data(), &count, pos < copy.size() ? copy.data() + pos : nullptr,
                                            pos < copy.size() ? copy.size() - pos : 0);
    direct.insert(direct.end(), reinterpret_cast<uint8_t*>(buf.data()), reinterpret_cast<uint8_t*>(buf.data()) + count);
    pos += took;
    if (took == 0 && count == 0) break;
  }
  free_audio_decoder(d);
  // The filter holds the last frame until more data or the end comes: compare what it gave.
  ASSERT_LE(r.pcm.size(), direct.size());
  EXPECT_GE(r.pcm.size() + 384 * 4 * 2, direct.size());
  EXPECT_TRUE(std::equal(r.pcm.begin(), r.pcm.end(), direct.begin()));
}

// Checks both conversions of the channel count: stereo mixed down to mono, and mono spread over
// two channels.
TEST_F(L2DecGraph, MpegOutputChannelConfigurations) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string mp2 = dir_.file("c.mp2");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", Tones(2, 44100, 0.3), "-c:a", "mp2", "-b:a", "192k", mp2}).ok());
  const std::vector<uint8_t> es = zandu_test::read_file(mp2);
  const CMediaType type = Audio(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio, WAVE_FORMAT_MPEG, 2, 44100, 16);
  const GraphRun stereo = RunGraph(type, {Item(es, 0, 1)});
  const GraphRun mono = RunGraph(type, {Item(es, 0, 1)}, [](CL2DecFilter* f) {
    SetInt(f, l2dec_id::output_channels_config, 1);
  });
  ASSERT_FALSE(mono.data.empty());
  EXPECT_EQ(mono.data[0].bytes.size(), 1152u * 2);
  EXPECT_EQ(stereo.data[0].bytes.size(), 1152u * 4);
  // Mono must hold half the bytes of stereo; the loop below relies on that when it reads s[2 * i +
  // 1].
  ASSERT_EQ(mono.pcm.size() * 2, stereo.pcm.size());
  const auto* s = reinterpret_cast<const int16_t*>(stereo.pcm.data());
  const auto* m = reinterpret_cast<const int16_t*>(mono.pcm.data());
  size_t differ = 0;
  // The mix is half of each channel, cut towards zero: 3 and 4 give 3.5 and become 3, -3 and -4
  // become -3.
  for (size_t i = 0; i < mono.pcm.size() / 2; ++i)
    differ += m[i] != static_cast<int16_t>(static_cast<int>(0.5 * s[2 * i] + 0.5 * s[2 * i + 1]));
  EXPECT_EQ(differ, 0u);
  // A mono stream under "Stereo": both channels carry it.
  const std::string mono_in = dir_.file("m.mp2");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", Tones(1, 48000, 0.3), "-c:a", "mp2", "-b:a", "96k", mono_in}).ok());
  const std::vector<uint8_t> es1 = zandu_test::read_file(mono_in);
  const CMediaType type1 = Audio(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio, WAVE_FORMAT_MPEG, 1, 48000, 16);
  const GraphRun up = RunGraph(type1, {Item(es1, 0, 1)}, [](CL2DecFilter* f) {
    // Set explicitly, since the run before left the value 1 behind.
    SetInt(f, l2dec_id::output_channels_config, 2);
  });
  ASSERT_FALSE(up.data.empty());
  EXPECT_EQ(up.data[0].bytes.size(), 1152u * 4);
  const auto* u = reinterpret_cast<const int16_t*>(up.pcm.data());
  for (size_t i = 0; i < up.pcm.size() / 4; ++i) ASSERT_EQ(u[2 * i], u[2 * i + 1]) << i;
}

TEST_F(L2DecGraph, MpegSampleLargerThanTheDecodeBuffer) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  // 6 s of stereo 48 kHz in one sample: 2.3 MB decoded, worked off in parts of the buffer.
  const std::string mp2 = dir_.file("big.mp2");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", Tones(2, 48000, 6.0), "-c:a", "mp2", "-b:a", "192k", mp2}).ok());
  const std::vector<uint8_t> es = zandu_test::read_file(mp2);
  const CMediaType type = Audio(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio, WAVE_FORMAT_MPEG, 2, 48000, 16);
  const GraphRun r = RunGraph(type, {Item(es, 0, 1)});
  // The stream has a constant 576 bytes a frame, so the division gives the frame count; the filter
  // may fall short by one output sample.
  const size_t frames = es.size() / 576;
  EXPECT_GE(r.data.size() + 1, frames);
  bufstream* d = open_MPEGin_Audio_stream();
  std::vector<uint8_t> copy = es;
  ASSERT_EQ(init_audio_decoder(d, copy.data(), copy.size()), 0);
  std::vector<uint8_t> direct;
  std::vector<int16_t> buf(1 << 18);
  size_t pos = 0;
  for (;;) {
    uint32_t count = buf.size() * 2;
    const uint32_t took = get_audio_samples(d, buf.data(), &count, pos < copy.size() ? copy.data() + pos : nullptr,
                                            pos < copy.size() ? copy.size() - pos : 0);
    // Appends just the `count` bytes that this call wrote, not the whole buffer.
    direct.insert(direct.end(), reinterpret_cast<uint8_t*>(buf.data()), reinterpret_cast<uint8_t*>(buf.data()) + count);
    pos += took;
    if (took == 0 && count == 0) break;
  }
  free_audio_decoder(d);
  ASSERT_LE(r.pcm.size(), direct.size());
  // At most one frame of 4608 bytes may be missing.
  EXPECT_GE(r.pcm.size() + 4608, direct.size());
  EXPECT_TRUE(std::equal(r.pcm.begin(), r.pcm.end(), direct.begin()));
}

namespace {

// One stream to encode and play; `kbps` is the encoder's bit rate.
struct EndCase {
  const char* name;
  const char* codec;  // ffmpeg's encoder
  int rate, channels, kbps;
};

const EndCase kEndCases[] = {
    {"mp2_32k_mono", "mp2", 32000, 1, 64},           {"mp2_32k_stereo", "mp2", 32000, 2, 192},
    {"mp2_44k_mono", "mp2", 44100, 1, 96},           {"mp2_44k_stereo", "mp2", 44100, 2, 192},
    {"mp2_48k_mono", "mp2", 48000, 1, 96},           {"mp2_48k_stereo", "mp2", 48000, 2, 192},
    {"twolame_32k_stereo", "libtwolame", 32000, 2, 128}, {"twolame_44k_mono", "libtwolame", 44100, 1, 80},
    {"twolame_48k_stereo", "libtwolame", 48000, 2, 160},
};

// Pieces of 1..max bytes from a small deterministic generator.
std::vector<PushItem> CutItems(const std::vector<uint8_t>& es, size_t max, uint32_t seed) {
  // A fixed seed gives the same cuts on each run, so a failure can be repeated. Adding 1 rules out
  // empty pieces and keeps the loop moving: with max 700 the lengths run from 1 to 700, and the
  // last is trimmed to what is left. `max` must not be 0. No piece is a sync point, not even the
  // first.
  std::vector<PushItem> items;
  for (size_t pos = 0; pos < es.size();) {
    seed = seed * 1103515245u + 12345u;
    const size_t n = std::min(es.size() - pos, 1 + (seed >> 8) % max);
    PushItem it;
    it.bytes.assign(es.begin() + static_cast<long>(pos), es.begin() + static_cast<long>(pos + n));
    it.sync = false;
    items.push_back(std::move(it));
    pos += n;
  }
  return items;
}

}  // namespace

// Every frame of a stream comes out before the end of stream, as ffmpeg decodes it: one
// output sample a frame, the samples within 2 LSB, fed as one sample, frame by frame and cut
// at random.
TEST_F(L2DecGraph, MpegDeliversEveryFrameLikeFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_.file(std::string(c.name) + ".mp2");
    if (!zandu_test::ffmpeg({"-f", "lavfi", "-i", Tones(c.channels, c.rate, 0.4), "-c:a", c.codec, "-b:a",
                             std::to_string(c.kbps) + "k", "-f", "mp2", file})
             .ok()) {
      // The built-in mp2 encoder has to work, so its failure ends the test; an optional encoder
      // that fails only drops its case.
      ASSERT_STRNE(c.codec, "mp2") << "ffmpeg's mp2 encoder failed";
      continue;  // an ffmpeg without libtwolame
    }
    const std::vector<uint8_t> es = zandu_test::read_file(file);
    const auto ff = zandu_test::decode_pcm16(file);
    ASSERT_TRUE(ff && !ff->empty());
    const size_t frame_samples = 1152u * c.channels;
    // Whole frames only, so the number of values translates exactly into the expected number of
    // output samples.
    ASSERT_EQ(ff->size() % frame_samples, 0u);
    const size_t frames = ff->size() / frame_samples;
    // The stream's frames as ffprobe sees them.
    std::vector<PushItem> by_frame;
    size_t at = 0;
    // Frame sizes come from ffprobe because at 44.1 kHz they vary with padding: 192 kbit/s gives
    // 626 or 627 bytes.
    for (const auto& p : zandu_test::probe_packets(file, "a:0", {"-show_entries", "packet=size"})) {
      const size_t n = std::stoul(p.at("size"));
      ASSERT_LE(at + n, es.size());
      // Stamps are computed from the frame index, not added up, so rounding does not build up: at
      // 44100 Hz frames 1 and 2 start at 261224 and 522448.
      by_frame.push_back(Item({es.begin() + static_cast<long>(at), es.begin() + static_cast<long>(at + n)},
                              static_cast<REFERENCE_TIME>(by_frame.size()) * 1152 * 10000000 / c.rate,
                              static_cast<REFERENCE_TIME>(by_frame.size() + 1) * 1152 * 10000000 / c.rate));
      at += n;
    }
    ASSERT_EQ(by_frame.size(), frames);
    const CMediaType type = Audio(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio, WAVE_FORMAT_MPEG, c.channels, c.rate, 16);
    const std::pair<const char*, std::vector<PushItem>> feeds[] = {
        {"one sample", {Item(es, 0, 1)}}, {"frame by frame", by_frame}, {"cut", CutItems(es, 700, c.rate + c.kbps)}};
    for (const auto& [how, items] : feeds) {
      SCOPED_TRACE(how);
      const GraphRun r = RunGraph(type, items);
      EXPECT_EQ(r.data.size(), frames);
      // Stops here on a wrong length, because the loop below reads as many values as ffmpeg
      // produced.
      ASSERT_EQ(r.pcm.size(), ff->size() * 2);
      const auto* ours = reinterpret_cast<const int16_t*>(r.pcm.data());
      int worst = 0;
      for (size_t i = 0; i < ff->size(); ++i) worst = std::max(worst, std::abs(ours[i] - (*ff)[i]));
      EXPECT_LE(worst, 2);
      // The end of stream comes after the last frame.
      ASSERT_FALSE(r.records.empty());
      EXPECT_EQ(r.records.back().kind, Record::kEndOfStream);
    }
  }
}
