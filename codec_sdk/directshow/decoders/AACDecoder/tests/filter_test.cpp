// The AAC decoder filter in a graph: ffmpeg's LC streams as ADTS and as raw access units under
// their AudioSpecificConfig against ffmpeg's decode, the doubling of a stream announced at
// twice its rate and channels, and the edge cases against a scripted engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "AACDecFilter.h"
#include "AACDecModule.h"
#include "aac_streams.h"
#include "com/api.h"
#include "dshow/testsupport/com_ref.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "registry_fixture.h"
#include "ui/proppage.h"
#include "ui/window.h"

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::Record;
using zandu::dshowtest::RecordingSink;

namespace {

using zandu::dshowtest::Ref;

// Builds an audio type whose format block is a WAVEFORMATEX followed directly by the configuration
// bytes, with cbSize giving their number. An empty config leaves the bare header. The format tag
// is the low 16 bits of the subtype's Data1; block alignment, byte rate and bit depth stay zero.
CMediaType AacType(const GUID& subtype, int rate, int channels, const std::vector<uint8_t>& config) {
  std::vector<uint8_t> block(sizeof(WAVEFORMATEX) + config.size());
  WAVEFORMATEX w{};
  w.wFormatTag = static_cast<WORD>(subtype.Data1);
  w.nChannels = static_cast<WORD>(channels);
  w.nSamplesPerSec = static_cast<DWORD>(rate);
  w.cbSize = static_cast<WORD>(config.size());
  std::memcpy(block.data(), &w, sizeof w);
  if (!config.empty()) std::memcpy(block.data() + sizeof w, config.data(), config.size());
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return mt;
}

struct Outcome {
  // Both start as failures, so connect_out still reads E_FAIL when the input was refused and the
  // output never tried.
  HRESULT connect_in = E_FAIL, connect_out = E_FAIL;
  std::vector<Record> records;
  WAVEFORMATEX format{};
};

class AacDecGraph : public RegistryTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first; the built-in classes must then be registered before Decode
    // can create the filter graph.
    RegistryTest::SetUp();
    GraphRegisterBuiltinClasses();
  }
  // Runs one stream through source, decoder and recording sink and returns what arrived. With no
  // items it stops after connecting, which leaves the records empty. A null engine is passed on to
  // the filter as it is; a scripted one has to outlive this call, which drops the filter before
  // returning.
  Outcome Decode(const CMediaType& type, std::vector<PushItem> items, bufstream* engine = nullptr,
                 const std::function<void(CAACDecFilter&)>& configure = {}) {
    Outcome out;
    Ref<IGraphBuilder> graph;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.out()), S_OK);
    auto* filter = new CAACDecFilter(nullptr, engine);
    auto* source = new PushSource(type, 4, 1 << 16);
    auto* sink = new RecordingSink();
    for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter, sink}) {
      // A reference of the test's own keeps each filter alive beside the graph's. It is given back
      // at the end, after OutputFormat has been read and the filter removed.
      f->NonDelegatingAddRef();
      graph->AddFilter(f, nullptr);
    }
    // Settings are applied before the pins connect, so they can shape the output format that is
    // negotiated.
    if (configure) configure(*filter);
    out.connect_in = graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), &type);
    if (out.connect_in == S_OK) out.connect_out = graph->ConnectDirect(filter->GetPin(1), sink->GetPin(0), nullptr);
    if (out.connect_out == S_OK && !items.empty()) {
      Ref<IMediaControl> control;
      graph->QueryInterface(IID_IMediaControl, control.out());
      EXPECT_EQ(control->Run(), S_OK);
      source->Push(std::move(items));
      source->WaitIdle();
      EXPECT_TRUE(sink->WaitForEndOfStream(20000));
      // The graph is stopped before the records are copied, so streaming is over when they are
      // read.
      control->Stop();
      out.records = sink->Records();
    }
    out.format = filter->OutputFormat();
    for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter, sink}) {
      graph->RemoveFilter(f);
      f->NonDelegatingRelease();
    }
    return out;
  }
};

// Turns byte blocks into source items and adds the end of stream that Decode waits for. Only the
// first block carries times, 0 to 1, and none does when times is false; later output times must
// therefore come from the decoder's own count.
std::vector<PushItem> Items(const std::vector<std::vector<uint8_t>>& blocks, bool times = true) {
  std::vector<PushItem> items;
  for (size_t i = 0; i < blocks.size(); ++i) {
    PushItem it;
    it.bytes = blocks[i];
    if (times && i == 0) {
      it.start = 0;
      it.stop = 1;
    }
    items.push_back(std::move(it));
  }
  PushItem eos;
  eos.kind = PushItem::kEndOfStream;
  items.push_back(eos);
  return items;
}

// Joins the payload of the sample records into one run of 16-bit values, skipping other records
// such as end of stream.
std::vector<int16_t> Pcm(const std::vector<Record>& records) {
  std::vector<int16_t> out;
  for (const Record& r : records) {
    if (r.kind != Record::kSample) continue;
    const auto* s = reinterpret_cast<const int16_t*>(r.bytes.data());
    out.insert(out.end(), s, s + r.bytes.size() / 2);
  }
  return out;
}

// Gives the largest absolute difference over the first n values, or -1 if either side is shorter.
// Since -1 also satisfies an upper bound, callers compare the sizes separately.
int MaxDiff(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t n) {
  if (a.size() < n || b.size() < n) return -1;
  int worst = 0;
  for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

TEST_F(AacDecGraph, AdtsAndRawUnitsMatchFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (int i = 0; i < 12; i += 1) {
    // The channel count cycles from 1 to 6 while the rate advances, so 12 rates meet each count
    // twice; i = 7 gives 2 channels.
    const int rate = aac_test::kRates[i], channels = i % 6 + 1;
    SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
    const std::string path = dir_.file("s" + std::to_string(i) + ".aac");
    const auto adts = aac_test::MakeAdts(path, rate, channels, 0.3);
    ASSERT_FALSE(adts.empty());
    const auto ref = zandu_test::decode_pcm16(path);
    ASSERT_TRUE(ref.has_value());
    const auto frames = aac_test::AdtsFrames(adts);
    // ADTS cut anywhere: every frame comes out, the last one too.
    std::vector<std::vector<uint8_t>> cut;
    // Pieces of 333 bytes ignore frame boundaries, so a frame can begin in one block and end in
    // another, and the filter has to join them. The last piece holds whatever is left.
    for (size_t at = 0; at < adts.size(); at += 333)
      cut.emplace_back(adts.begin() + static_cast<long>(at), adts.begin() + static_cast<long>(std::min(adts.size(), at + 333)));
    Outcome a = Decode(AacType(MEDIASUBTYPE_AAC, rate, channels, {}), Items(cut));
    ASSERT_EQ(a.connect_out, S_OK);
    const auto pcm = Pcm(a.records);
    EXPECT_EQ(pcm.size(), ref->size());
    // A difference of one 16-bit step is tolerated; the number of values must match exactly.
    EXPECT_LE(MaxDiff(pcm, *ref, ref->size()), 1);
    EXPECT_EQ(a.format.nChannels, channels);
    EXPECT_EQ(a.format.nSamplesPerSec, DWORD(rate));
    // Raw units under the configuration: every block.
    std::vector<std::vector<uint8_t>> units;
    for (const auto& f : frames) units.push_back(aac_test::RawUnit(f));
    const auto config = aac_test::ConfigOf(frames[0]);
    // The same frames now go in one unit per block, with the configuration in the media type in
    // place of ADTS headers.
    Outcome r = Decode(AacType(MEDIASUBTYPE_AAC, rate, channels, config), Items(units));
    ASSERT_EQ(r.connect_out, S_OK);
    const auto raw = Pcm(r.records);
    // Below 32 kHz a configuration may carry SBR (and, for mono, PS): the output is set up at
    // twice the rate (and stereo), and LC blocks are doubled to fill it.
    std::vector<int16_t> want = *ref;
    // Builds the expected output by repeating each sample frame twice, and each mono value into
    // two channels as well. A mono value s becomes s s s s, while a stereo pair L R becomes L R L
    // R. From 32000 Hz up the reference stays as it is.
    if (rate < 32000) {
      want.clear();
      for (size_t f = 0; f + channels <= ref->size(); f += channels)
        for (int twice = 0; twice < 2; ++twice)
          for (int k = 0; k < channels; ++k)
            for (int c = 0; c < (channels == 1 ? 2 : 1); ++c) want.push_back((*ref)[f + k]);
    }
    EXPECT_EQ(r.format.nSamplesPerSec, DWORD(rate < 32000 ? 2 * rate : rate));
    EXPECT_EQ(raw.size(), want.size());
    EXPECT_LE(MaxDiff(raw, want, want.size()), 1);
  }
}

TEST_F(AacDecGraph, DoublingOfAStreamAnnouncedAtTwiceItsRateAndChannels) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string path = dir_.file("m.aac");
  const auto adts = aac_test::MakeAdts(path, 22050, 1, 0.3);
  const auto ref = zandu_test::decode_pcm16(path);
  ASSERT_TRUE(ref.has_value());
  const auto frames = aac_test::AdtsFrames(adts);
  std::vector<std::vector<uint8_t>> units;
  for (const auto& f : frames) units.push_back(aac_test::RawUnit(f));
  // The media type says 44100 Hz stereo, while the frames and their configuration come from a
  // 22050 Hz mono stream.
  Outcome r = Decode(AacType(MEDIASUBTYPE_AAC, 44100, 2, aac_test::ConfigOf(frames[0])), Items(units));
  ASSERT_EQ(r.connect_out, S_OK);
  EXPECT_EQ(r.format.nSamplesPerSec, 44100u);
  EXPECT_EQ(r.format.nChannels, 2);
  const auto pcm = Pcm(r.records);
  // Twice the rate times twice the channels makes four output values for each decoded one, all
  // four equal to it within one step.
  ASSERT_EQ(pcm.size(), 4 * ref->size());
  int worst = 0;
  for (size_t i = 0; i < ref->size(); ++i)
    for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(pcm[4 * i + k] - (*ref)[i]));
  EXPECT_LE(worst, 1);
  // Each block keeps its stream time: 1024 samples at 22050 Hz.
  const auto& first = r.records[0];
  // Rounded to the nearest unit of 100 ns this is 464399. Doubling does not change it, because
  // 2048 samples at 44100 Hz last just as long.
  EXPECT_EQ(first.stop - first.start, llMulDiv(1024, 10000000, 22050, 11025));
}

// A scripted engine: every call takes what `take` says and writes `write` bytes of a ramp.
struct Script {
  // The callbacks are plain function pointers without captures, so they find their Script through
  // bs.state. That holds the address of this object, which must not be copied or moved once
  // constructed.
  bufstream bs{};
  aacadec_info info{};
  // Null until the filter sends AACADEC_REQ_OUTPUT; from then on it points at the filter's own
  // buffer description.
  aacadec_output* out = nullptr;
  std::function<uint32_t(uint32_t)> take = [](uint32_t n) { return n; };
  // The default is one block of 1024 samples in 2 channels of 2 bytes.
  uint32_t write = 4096;
  int calls = 0;
  // The first word of each start request, from which the tests tell ADTS (0) from raw (5).
  std::vector<int32_t> start_words;
  bool wrote_last = false;
  static Script* Self(bufstream* b) { return static_cast<Script*>(b->state); }
  Script(int rate, int channels, int samples) {
    info.sample_rate = rate;
    info.channels = channels;
    info.samples = samples;
    info.config_sample_rate = rate;
    info.config_channels = channels;
    bs.state = this;
    bs.copy_bytes = [](bufstream* b, uint8_t*, uint32_t n) -> uint32_t {
      Script* s = Self(b);
      ++s->calls;
      const uint32_t took = s->take(n);
      // A block for every call that takes input; nothing for a call that takes none.
      const uint32_t w = took > 0 && s->out ? std::min(s->write, s->out->bytes) : 0;
      if (s->out) {
        // Each 16-bit value equals its own position in the block, so in stereo the left channel
        // holds 0, 2, 4 and the right 1, 3, 5.
        for (uint32_t i = 0; i + 1 < w; i += 2) reinterpret_cast<int16_t*>(s->out->buffer)[i / 2] = int16_t(i / 2);
        // The field is the buffer's capacity on entry and the number of bytes written on return; a
        // call that writes nothing sets it to 0.
        s->out->bytes = w;
      }
      return took;
    };
    bs.auxinfo = [](bufstream* b, uint32_t, uint32_t id, void* ptr, uint32_t size) -> int32_t {
      Script* s = Self(b);
      switch (id) {
        case AACADEC_REQ_MAX_CHANNELS: return 8;
        case AACADEC_REQ_STATUS: return 1;
        case AACADEC_REQ_INFO: *static_cast<aacadec_info**>(ptr) = &s->info; return 0;
        case AACADEC_REQ_OUTPUT: s->out = static_cast<aacadec_output*>(ptr); return 0;
        // The start block must be 128 bytes long, or the request fails.
        case AACADEC_REQ_START: s->start_words.push_back(static_cast<int32_t*>(ptr)[0]); return size == 128 ? 0 : -1;
        default: return 0;
      }
    };
    bs.done = [](bufstream*, int32_t) {};
    bs.free = [](bufstream*) {};
  }
};

TEST_F(AacDecGraph, EdgeCases) {
  // 1024 samples at 44100 Hz advance the time by 232200; a sample without times continues.
  {
    Script s(44100, 2, 1024);
    // The exact length is 232199.5 units of 100 ns, which rounds up to 232200. The first item's
    // own stop time of 1 does not limit the output, whose duration follows from the sample count.
    Outcome r = Decode(AacType(MEDIASUBTYPE_AAC, 44100, 2, {}), Items({{0xFF, 1, 2}, {0xFF, 3, 4}}), &s.bs);
    // Two decoded samples and the end of stream.
    ASSERT_EQ(r.records.size(), 3u);
    EXPECT_EQ(r.records[0].start, 0);
    EXPECT_EQ(r.records[0].stop, 232200);
    EXPECT_EQ(r.records[1].start, 232200);
    EXPECT_EQ(s.start_words, std::vector<int32_t>{0}) << "0xFF first: ADTS";
    EXPECT_EQ(r.format.wFormatTag, 1);
  }
  {
    Script s(44100, 2, 1024);
    Decode(AacType(MEDIASUBTYPE_AAC, 44100, 2, {0x12, 0x10}), Items({{0x21, 1, 2}}), &s.bs);
    EXPECT_EQ(s.start_words, std::vector<int32_t>{5}) << "any other first byte: raw";
  }
  // Channel delivery "Second": the right channel, half the bytes, a mono format.
  {
    Script s(44100, 2, 1024);
    Outcome r = Decode(AacType(MEDIASUBTYPE_AAC, 44100, 2, {}), Items({{0xFF, 1}}), &s.bs, [](CAACDecFilter& f) {
      VARIANT v{};
      v.vt = VT_I4;
      v.lVal = 2;
      // SetValue only leaves the choice pending; ApplyPending puts it in force before the graph
      // connects.
      f.Config().SetValue(&kAACDecDeliveryId, &v);
      f.Config().ApplyPending(0);
    });
    ASSERT_GE(r.records.size(), 1u);
    EXPECT_EQ(r.format.nChannels, 1);
    // 1024 samples of one 16-bit channel.
    ASSERT_EQ(r.records[0].bytes.size(), 2048u);
    const auto* p = reinterpret_cast<const int16_t*>(r.records[0].bytes.data());
    // Right-channel sample k sits at position 2k + 1 of the stereo ramp, so sample 0 is 1 and
    // sample 5 is 11.
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[5], 11);
  }
  // Six channels: WAVEFORMATEXTENSIBLE with mask 0x3F.
  {
    Script s(48000, 6, 1024);
    // 1024 samples in 6 channels of 2 bytes.
    s.write = 12288;
    Outcome r = Decode(AacType(MEDIASUBTYPE_AAC, 48000, 6, {}), Items({{0xFF}}), &s.bs);
    ASSERT_GE(r.records.size(), 1u);
    EXPECT_EQ(r.format.wFormatTag, 0xFFFE);
    EXPECT_EQ(r.format.cbSize, 22);
    EXPECT_EQ(AACDecChannelMask(6), 0x3Fu);
    EXPECT_EQ(AACDecChannelMask(3), 0x7u);
    // A count of nine falls back to the stereo mask.
    EXPECT_EQ(AACDecChannelMask(9), 0x3u);
  }
  // An expanded block larger than a sample goes out in consecutive samples, its times split.
  {
    // The engine reports 22050 Hz mono under a type that announces 44100 Hz stereo. Its 16384
    // bytes are therefore expanded fourfold to 65536, more than one output sample holds here.
    Script s(22050, 1, 8192);
    s.write = 16384;
    Outcome r = Decode(AacType(MEDIASUBTYPE_AAC, 44100, 2, {}), Items({{0xFF, 1}}), &s.bs);
    std::vector<const Record*> samples;
    for (const Record& rec : r.records)
      if (rec.kind == Record::kSample) samples.push_back(&rec);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0]->bytes.size() + samples[1]->bytes.size(), 65536u);
    EXPECT_EQ(samples[0]->stop, samples[1]->start);
    // The second sample ends where the whole block does, at 3715193 after rounding; the split adds
    // no time.
    EXPECT_EQ(samples[1]->stop, llMulDiv(8192, 10000000, 22050, 11025));
  }
  // An engine that takes nothing and writes nothing ends the call.
  {
    Script s(44100, 2, 1024);
    // Three bytes remain unconsumed after the call. The filter must give up on them instead of
    // calling again, or streaming would never finish.
    s.take = [](uint32_t) { return 0u; };
    Outcome r = Decode(AacType(MEDIASUBTYPE_AAC, 44100, 2, {}), Items({{0xFF, 1, 2}}), &s.bs);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(r.records.size(), 1u) << "end of stream only";
  }
  // Input checks.
  Script s(44100, 2, 1024);
  // Used without a graph from here on, so the test holds the reference itself and releases it at
  // the end, while the engine in s still exists.
  auto* made = new CAACDecFilter(nullptr, &s.bs);
  CAACDecFilter& filter = *made;
  filter.NonDelegatingAddRef();
  struct Check {
    const char* name;
    CMediaType type;
    HRESULT hr;
  } checks[] = {
      {"ADTS", AacType(MEDIASUBTYPE_AAC, 44100, 2, {}), S_OK},
      {"0x0278", AacType(MEDIASUBTYPE_AAC_0278, 48000, 2, {}), S_OK},
      {"odd rate", AacType(MEDIASUBTYPE_AAC, 44000, 2, {}), VFW_E_TYPE_NOT_ACCEPTED},
      {"65 channels", AacType(MEDIASUBTYPE_AAC, 44100, 65, {}), VFW_E_TYPE_NOT_ACCEPTED},
      {"PCM", AacType(MEDIASUBTYPE_PCM, 44100, 2, {}), VFW_E_TYPE_NOT_ACCEPTED},
  };
  for (Check& c : checks) EXPECT_EQ(filter.CheckInputType(&c.type), c.hr) << c.name;
  // A block shorter than its cbSize: only the bytes it holds are configuration.
  CMediaType shortened = AacType(MEDIASUBTYPE_AAC, 44100, 2, {0x12, 0x10});
  // The block still holds two bytes after the header, so the header now claims 498 more than are
  // there.
  reinterpret_cast<WAVEFORMATEX*>(shortened.pbFormat)->cbSize = 500;
  EXPECT_EQ(filter.CheckInputType(&shortened), S_OK);
  filter.NonDelegatingRelease();
}

TEST_F(AacDecGraph, InvalidConfigurationIsRefused) {
  // No engine is passed here, unlike in the scripted cases.
  auto* made = new CAACDecFilter(nullptr);
  CAACDecFilter& filter = *made;
  filter.NonDelegatingAddRef();
  ASSERT_EQ(filter.MaxChannels(), 8);
  CMediaType bad = AacType(MEDIASUBTYPE_AAC, 44100, 2, {0x16, 0x90});
  // A bad configuration gives VFW_E_INVALIDMEDIATYPE, distinct from the VFW_E_TYPE_NOT_ACCEPTED
  // returned for an unsuitable rate, channel count or subtype.
  EXPECT_EQ(filter.CheckInputType(&bad), VFW_E_INVALIDMEDIATYPE);
  CMediaType good = AacType(MEDIASUBTYPE_MP4A, 44100, 2, {0x12, 0x10});
  EXPECT_EQ(filter.CheckInputType(&good), S_OK);
  CAUUID pages{};
  ASSERT_EQ(filter.GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 2u);
  // The Settings page comes first; this is the start of CLSID_AACDecSettingsPage.
  EXPECT_EQ(pages.pElems[0].Data1, 0x4277CBD5u);
  // The array in a CAUUID is owned by the caller of GetPages.
  CoTaskMemFree(pages.pElems);
  filter.NonDelegatingRelease();
}

// Follows one choice from the list to the filter: select, notify, see the page dirty, apply, see
// it clean. The value is read from the filter after the block has ended the shown page, so it is
// checked as it stands once the page is gone.
TEST_F(AacDecGraph, SettingsPageCommitsOnApply) {
  auto* filter = new CAACDecFilter(nullptr);
  filter->NonDelegatingAddRef();
  HRESULT hr = S_OK;
  CUnknown* unk = AACDecCreateSettingsPage(nullptr, &hr);
  ASSERT_EQ(hr, S_OK);
  IPropertyPage* page = nullptr;
  unk->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&page));
  IUnknown* objects[1] = {static_cast<IBaseFilter*>(filter)};
  {
    UiShownPage shown(page, objects, 1);
    // Drops the reference obtained from the query; from here the page is used through shown.
    page->Release();
    ASSERT_EQ(shown.result, S_OK);
    const HWND channels = GetDlgItem(shown.dialog, IDC_AACDEC_CHANNELS);
    ASSERT_EQ(SendMessageA(channels, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageA(channels, CB_GETCURSEL, 0, 0), 0) << "Both";
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(shown.dialog, IDC_AACDEC_DEPTH)));
    // Setting the selection from code sends no notification, so the WM_COMMAND a user's choice
    // would cause is sent by hand, with the notification code in the high word and the control id
    // in the low word.
    SendMessageA(channels, CB_SETCURSEL, 2, 0);
    SendMessageA(shown.dialog, WM_COMMAND, (static_cast<WPARAM>(CBN_SELCHANGE) << 16) | IDC_AACDEC_CHANNELS,
                 reinterpret_cast<LPARAM>(channels));
    EXPECT_EQ(shown.page->IsPageDirty(), S_OK);
    EXPECT_EQ(shown.page->Apply(), S_OK);
    EXPECT_EQ(shown.page->IsPageDirty(), S_FALSE);
  }
  VARIANT v{};
  ASSERT_EQ(filter->Config().GetValue(&kAACDecDeliveryId, &v), S_OK);
  // Row 2 of the list stands for the value 2, the same one the "Second" case sets directly.
  EXPECT_EQ(v.lVal, 2);
  filter->NonDelegatingRelease();
}

}  // namespace
