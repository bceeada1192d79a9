// The AAC encoder filter in a graph: PCM from a push source through the filter into a
// recording sink, the stream judged by ffprobe and ffmpeg and compared with the engine fed the
// same chunks; the timing rows (lead, gaps, jitter), the drain at the end of the stream, media
// types and their refusals, registration and persistence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AACEncFilter.h"
#include "AACModule.h"
#include "AACPages.h"
#include "FilterFrame.h"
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

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::Record;
using zandu::dshowtest::RecordingSink;

namespace {

using Bytes = std::vector<uint8_t>;

using filter_test::Ref;

using zandu::dshowtest::PcmItems;
using zandu::dshowtest::TonePcm;


// Each test starts from the registry that RegistryTest prepares. The built-in graph classes are
// registered after the base SetUp, so that they land in that registry.
class AacFilterGraph : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    GraphRegisterBuiltinClasses();
  }

  // The graph run's records plus the filter's settings as they stood at the end of the run.
  struct Run : filter_test::GraphRun {
    AACEncSettings settings{};
  };

  static CAACEncFilter* Make() {
    HRESULT hr = S_OK;
    return static_cast<CAACEncFilter*>(CAACEncFilter::CreateInstance(nullptr, &hr));
  }

  Run Encode(const CMediaType& type, std::vector<PushItem> items,
             const std::function<void(CAACEncFilter&)>& configure = {}) {
    Run out;
    // The callback writes out.settings while the filter still exists. The assignment then replaces
    // just the GraphRun part, so the settings survive it.
    static_cast<filter_test::GraphRun&>(out) = filter_test::RunFilter<CAACEncFilter>(
        Make, type, std::move(items), configure, {}, [&](CAACEncFilter& f) { out.settings = f.Settings(); });
    return out;
  }
};

// The engine fed the same PCM, then zero-filled chunks until it wrote `frames` frames.
Bytes DirectEncode(const AACEncSettings& s, int rate, int channels, const std::vector<int16_t>& pcm, size_t frames) {
  // bs must stay the first member: the callbacks receive a bufstream pointer and cast it to Sink,
  // which holds only while both share one address.
  struct Sink {
    bufstream bs{};
    Bytes data, scratch;
    size_t frames = 0;
  } sink;
  // The engine writes into scratch, which is resized for each request; the pointer is good until
  // the next one.
  sink.bs.request = [](bufstream* b, uint32_t n) -> uint8_t* {
    auto* k = reinterpret_cast<Sink*>(b);
    k->scratch.resize(n);
    return k->scratch.data();
  };
  sink.bs.confirm = [](bufstream* b, uint32_t n) -> uint32_t {
    auto* k = reinterpret_cast<Sink*>(b);
    // Just the n confirmed bytes are kept, which may be fewer than were requested.
    k->data.insert(k->data.end(), k->scratch.begin(), k->scratch.begin() + n);
    return n;
  };
  sink.bs.auxinfo = [](bufstream* b, uint32_t, uint32_t id, void*, uint32_t) -> int32_t {
    // The frame count comes from the engine's own event, so raw output without headers is counted
    // as well.
    if (id == AACAENC_AUX_FRAME_DONE) ++reinterpret_cast<Sink*>(b)->frames;
    return 0;
  };
  int32_t w[AACAENC_SETTINGS_WORDS];
  AACEngineWords(AACSnapshotOf(s, channels, rate), w);
  aac_audio_encoder* e = aacOutAudioNew(nullptr, w, 0, -1, rate);
  if (!e) return {};
  aacOutAudioInit(e, &sink.bs);
  // The engine takes a length in bytes, and each sample is two bytes.
  aacOutAudioPutBytes(e, reinterpret_cast<const uint8_t*>(pcm.data()), static_cast<uint32_t>(pcm.size() * 2));
  // 2048 bytes for each channel are 1024 16-bit samples, the length of one frame.
  const Bytes zeros(static_cast<size_t>(channels) * 2048, 0);
  // Silence pushes out the frames the encoder still holds. The guard ends the loop after 64 chunks
  // if the count is never reached; the result is then short and the comparison in the test fails.
  for (int guard = 0; sink.frames < frames && guard < 64; ++guard)
    aacOutAudioPutBytes(e, zeros.data(), static_cast<uint32_t>(zeros.size()));
  aacOutAudioFree(e);
  return sink.data;
}

TEST_F(AacFilterGraph, EncodesDecodesAndEqualsTheEngine) {
  ZANDU_REQUIRE_PEER("ffprobe");
  struct Case {
    int rate, channels, per_item;
  };
  // The item sizes are not multiples of 1024, so frames straddle the borders between input
  // samples. The rows cover stereo, mono and six channels.
  for (const Case& k : {Case{44100, 2, 4410}, Case{48000, 1, 1000}, Case{32000, 6, 3333}}) {
    SCOPED_TRACE(std::to_string(k.rate) + " Hz, " + std::to_string(k.channels) + " channels");
    // Half a second of input. At 44100 Hz that is 22050 samples, for which the formula below gives
    // 24097 / 1024, or 23 frames.
    const int frames = k.rate / 2;
    const auto pcm = TonePcm(k.rate, k.channels, frames);
    Run run = Encode(zandu::dshowtest::PcmType(k.rate, k.channels), PcmItems(pcm, k.rate, k.channels, k.per_item));
    ASSERT_FALSE(run.samples.empty());
    // The drain covers the input: one frame of lead, then until the output reaches the input.
    EXPECT_EQ(run.samples.size(), static_cast<size_t>((frames + 1024 + 1023) / 1024));
    EXPECT_EQ(run.settings.frames_encoded, static_cast<int>(run.samples.size()));
    EXPECT_EQ(run.settings.output_bytes, static_cast<int>(run.stream.size()));
    for (const Record& r : run.samples) {
      EXPECT_TRUE(r.flags & AM_SAMPLE_SPLICEPOINT);
      // Seven bytes are an ADTS header without a checksum; the check is an ASSERT because the next
      // line indexes into the data.
      ASSERT_GE(r.bytes.size(), 7u);
      EXPECT_EQ(r.bytes[0], 0xFF) << "one ADTS frame per sample";
    }
    // The direct run uses the settings the filter ended with, including what the engine check
    // adjusted, and stops at the same number of frames. The streams must then match byte for byte.
    EXPECT_EQ(run.stream, DirectEncode(run.settings, k.rate, k.channels, pcm, run.samples.size()));

    const std::string file = dir_.file("out.aac");
    ASSERT_TRUE(zandu_test::write_file(file, run.stream));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
    const auto streams = zandu_test::probe_streams(file);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("codec_name"), "aac");
    EXPECT_EQ(streams[0].at("profile"), "LC");
    EXPECT_EQ(streams[0].at("sample_rate"), std::to_string(k.rate));
    EXPECT_EQ(streams[0].at("channels"), std::to_string(k.channels));
    int ch = 0, rate = 0;
    const auto decoded = zandu_test::decode_pcm16(file, &ch, &rate);
    ASSERT_TRUE(decoded.has_value());
    // The decode starts with the encoder's priming frame, and covers the input.
    ASSERT_GE(decoded->size(), pcm.size() + 1024u * k.channels);
    // The samples are interleaved, so skipping the 1024 priming samples means 1024 times the
    // channel count. The limit is low because the coding is lossy: it catches a shift or swapped
    // channels, not small losses of quality.
    EXPECT_GT(zandu_test::snr_db(pcm.data(), decoded->data() + 1024 * k.channels, pcm.size()), 12.0);
  }
}

TEST_F(AacFilterGraph, OutputTypeAndTimingRows) {
  const int rate = 44100;
  const auto pcm = TonePcm(rate, 2, 44100 / 5);
  Run run = Encode(zandu::dshowtest::PcmType(rate, 2), PcmItems(pcm, rate, 2, 4410));
  const CMediaType& mt = run.output;
  EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_AAC_RAW);
  // The AudioSpecificConfig follows the 18 bytes of WAVEFORMATEX, hence the checks at offsets 18
  // and 19 below.
  ASSERT_EQ(mt.FormatLength(), 28u);
  WAVEFORMATEX w{};
  std::memcpy(&w, mt.Format(), sizeof w);
  EXPECT_EQ(w.wFormatTag, 0xFF);
  EXPECT_EQ(w.nChannels, 2);
  EXPECT_EQ(w.nSamplesPerSec, 44100u);
  EXPECT_EQ(w.nAvgBytesPerSec, 20000u);  // 160 kbit/s
  EXPECT_EQ(w.nBlockAlign, 1);
  EXPECT_EQ(w.cbSize, 2);
  // 0x12 0x10 holds object type 2, rate index 4 (44100 Hz) and two channels, as
  // BuildAudioSpecificConfig packs them.
  EXPECT_EQ(mt.Format()[18], 0x12);
  EXPECT_EQ(mt.Format()[19], 0x10);
  EXPECT_EQ(mt.GetSampleSize(), 40960u);

  ASSERT_GT(run.samples.size(), 2u);
  // The first sample of a stream starting at 0 runs from minus one frame to 0; each sample
  // starts where the last stopped, one frame long.
  EXPECT_EQ(run.samples[0].start, -232199);
  EXPECT_EQ(run.samples[0].stop, 0);
  for (size_t i = 1; i < run.samples.size(); ++i) {
    EXPECT_EQ(run.samples[i].start, run.samples[i - 1].stop) << i;
    const REFERENCE_TIME d = run.samples[i].stop - run.samples[i].start;
    // Both lengths are right: the fraction of .55 adds up over the stream, so some frames come out
    // one unit longer. A constant length would drift away from the input.
    EXPECT_TRUE(d == 232199 || d == 232200) << i << ": " << d;
  }
}

// Item times are shifted while the PCM stays the same, so a step in the output times can come only
// from the timestamps. Shifts of 5 ms and -2 ms move the output; 1 ms exactly and a single 0.5 ms
// deviation do not.
TEST_F(AacFilterGraph, GapsShiftTheOutputOnceReachedAndJitterIsIgnored) {
  const int rate = 44100;
  const auto pcm = TonePcm(rate, 2, 44100);
  struct Row {
    const char* what;
    REFERENCE_TIME shift;
    bool lasting;
    size_t jump_at;  // 0: none
    REFERENCE_TIME jump;
  };
  // Item 5 begins at input position 22050: the output position passes it at sample 23.
  for (const Row& r : {Row{"5 ms jump", 50000, true, 23, 50000}, Row{"1 ms exactly", 10000, true, 0, 0},
                       Row{"2 ms back", -20000, true, 23, -20000}, Row{"0.5 ms jitter", 5000, false, 0, 0}}) {
    SCOPED_TRACE(r.what);
    Run run = Encode(zandu::dshowtest::PcmType(rate, 2), PcmItems(pcm, rate, 2, 4410, [&](int k) {
                       // A lasting shift applies to item 5 and all later ones; jitter touches item
                       // 5 alone.
                       return (r.lasting ? k >= 5 : k == 5) ? r.shift : 0;
                     }));
    ASSERT_GT(run.samples.size(), 24u);
    size_t jumps = 0;
    for (size_t i = 1; i < run.samples.size(); ++i) {
      const REFERENCE_TIME d = run.samples[i].start - run.samples[i - 1].stop;
      // Samples that join exactly are the normal case; whatever remains is a step, and its place
      // and size must match the row.
      if (d == 0) continue;
      ++jumps;
      EXPECT_EQ(i, r.jump_at);
      EXPECT_EQ(d, r.jump);
    }
    EXPECT_EQ(jumps, r.jump_at ? 1u : 0u);
  }
}

TEST_F(AacFilterGraph, EndOfStreamRightAfterStartDeliversOnlyTheEnd) {
  // No PCM at all: the encoder's lead must not be flushed out as a frame of silence.
  Run run = Encode(zandu::dshowtest::PcmType(48000, 2), PcmItems({}, 48000, 2, 1000));
  EXPECT_TRUE(run.samples.empty());
  ASSERT_FALSE(run.records.empty());
  EXPECT_EQ(run.records.back().kind, Record::kEndOfStream);
}

// The same tone is encoded as raw frames and with MPEG-2 ADTS headers, and the two runs are then
// compared frame by frame.
TEST_F(AacFilterGraph, RawOutputAndMpeg2Headers) {
  const auto pcm = TonePcm(48000, 2, 12000);
  Run raw = Encode(zandu::dshowtest::PcmType(48000, 2), PcmItems(pcm, 48000, 2, 2400), [](CAACEncFilter& f) {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = 0;
    EXPECT_TRUE(SUCCEEDED(f.Config().SetValue(&aac_id::output_format, &v)));
    // The value is committed in the configure callback, while the filter is stopped; on a running
    // filter Hook would return E_FAIL.
    EXPECT_EQ(f.Config().ApplyPending(0), S_OK);
  });
  ASSERT_FALSE(raw.samples.empty());
  // A raw frame has no sync word, so it does not begin with 0xFF here.
  EXPECT_NE(raw.samples[1].bytes[0], 0xFF);
  Run m2 = Encode(zandu::dshowtest::PcmType(48000, 2), PcmItems(pcm, 48000, 2, 2400), [](CAACEncFilter& f) {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = 1;
    EXPECT_TRUE(SUCCEEDED(f.Config().SetValue(&aac_id::version, &v)));
    EXPECT_EQ(f.Config().ApplyPending(0), S_OK);
  });
  ASSERT_FALSE(m2.samples.empty());
  // 0xF9 is the low half of the sync word, the ID bit set for MPEG-2, layer 0 and no checksum.
  // With MPEG-4 the ID bit is clear and the byte is 0xF1.
  EXPECT_EQ(m2.samples[0].bytes[1], 0xF9);
  ASSERT_EQ(raw.samples.size(), m2.samples.size());
  // Without its 7-byte header each ADTS frame must equal the raw frame: neither the format nor the
  // version may alter the coded audio.
  for (size_t i = 0; i < raw.samples.size(); ++i)
    EXPECT_EQ(Bytes(m2.samples[i].bytes.begin() + 7, m2.samples[i].bytes.end()), raw.samples[i].bytes) << i;
}

// Fills the large extensible structure every time and hands over its first length bytes, so a row
// can cut the block short. 16 bytes end before cbSize, as in PCMWAVEFORMAT; 12 end before
// nBlockAlign.
CMediaType Wave(WORD tag, WORD channels, DWORD rate, WORD bits, ULONG length = sizeof(WAVEFORMATEX)) {
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEXTENSIBLE w{};
  w.Format.wFormatTag = tag;
  w.Format.nChannels = channels;
  w.Format.nSamplesPerSec = rate;
  w.Format.wBitsPerSample = bits;
  w.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  w.Format.nAvgBytesPerSec = rate * w.Format.nBlockAlign;
  // 22 bytes are what WAVEFORMATEXTENSIBLE adds to the 18 of WAVEFORMATEX. SubFormat stays zero,
  // and the 5.1 row is accepted all the same.
  w.Format.cbSize = tag == WAVE_FORMAT_EXTENSIBLE ? 22 : 0;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&w), length);
  return mt;
}

TEST_F(AacFilterGraph, InputTypeRows) {
  HRESULT hr = S_OK;
  auto* f = static_cast<CAACEncFilter*>(CAACEncFilter::CreateInstance(nullptr, &hr));
  // The test holds its own reference for the direct calls and gives it back at the end, which
  // destroys the filter.
  f->NonDelegatingAddRef();
  struct Row {
    const char* what;
    CMediaType mt;
    HRESULT expected;
  };
  // It names the WAVEFORMATEX format type but carries no block, which gives E_UNEXPECTED and not
  // the type refusal.
  CMediaType no_format(&MEDIATYPE_Audio);
  no_format.SetFormatType(&FORMAT_WaveFormatEx);
  // The block itself is valid PCM; just the format type is wrong, so the refusal must come from
  // that.
  CMediaType video = Wave(1, 2, 44100, 16);
  video.SetFormatType(&FORMAT_VideoInfo);
  const Row rows[] = {
      {"PCM stereo", Wave(1, 2, 44100, 16), S_OK},
      {"extensible 5.1", Wave(WAVE_FORMAT_EXTENSIBLE, 6, 48000, 16, sizeof(WAVEFORMATEXTENSIBLE)), S_OK},
      {"PCMWAVEFORMAT", Wave(1, 1, 8000, 16, 16), S_OK},
      {"24-bit", Wave(1, 2, 44100, 24), kAACTypeRefused},
      {"8-bit", Wave(1, 2, 44100, 8), kAACTypeRefused},
      {"float tag", Wave(3, 2, 44100, 16), kAACTypeRefused},
      {"7 channels", Wave(1, 7, 44100, 16), kAACTypeRefused},
      {"44 kHz", Wave(1, 2, 44000, 16), kAACTypeRefused},
      {"short block", Wave(1, 2, 44100, 16, 12), kAACTypeRefused},
      {"no format block", no_format, E_UNEXPECTED},
      {"video format", video, kAACTypeRefused},
  };
  for (const Row& r : rows) EXPECT_EQ(f->CheckInputType(&r.mt), r.expected) << r.what;
  EXPECT_EQ(f->CheckInputType(nullptr), E_UNEXPECTED);
  CMediaType out;
  EXPECT_EQ(f->GetMediaType(0, &out), E_UNEXPECTED) << "no input connected";
  CMediaType aac(&MEDIATYPE_Audio);
  aac.SetSubtype(&MEDIASUBTYPE_AAC_RAW);
  aac.SetFormatType(&FORMAT_WaveFormatEx);
  // The input type is one already accepted, so the two results differ through the output subtype
  // alone.
  EXPECT_EQ(f->CheckTransform(&rows[0].mt, &aac), S_OK);
  aac.SetSubtype(&MEDIASUBTYPE_PCM);
  EXPECT_EQ(f->CheckTransform(&rows[0].mt, &aac), kAACTypeRefused);
  f->NonDelegatingRelease();
}

TEST_F(AacFilterGraph, RegistrationAndPersistenceInOneKey) {
  // Opens the key for reading only, so that asking never creates it, and closes it again.
  auto key_exists = [](HKEY root, const std::u16string& path) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != 0) return false;
    RegCloseKey(k);
    return true;
  };
  const std::u16string clsid = u"{C9D92CC8-4943-4F3D-AC9E-81EA6CC43640}";
  // The filter's instance entry under the DirectShow filter category, where it is listed besides
  // its own CLSID key.
  const std::u16string legacy = u"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\" + clsid;
  ASSERT_EQ(FilterFrameRegister(AACModuleDesc()), S_OK);
  EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, legacy));
  EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, u"CLSID\\" + clsid));
  ASSERT_EQ(FilterFrameUnregister(AACModuleDesc()), S_OK);
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, legacy));

  HRESULT hr = S_OK;
  auto* a = static_cast<CAACEncFilter*>(CAACEncFilter::CreateInstance(nullptr, &hr));
  a->NonDelegatingAddRef();
  EXPECT_EQ(a->Settings().sbr_available, 0);
  EXPECT_EQ(a->Settings().ps_available, 0);
  VARIANT v{};
  v.vt = VT_I4;
  // Index 4 is 12 kbit/s in the table; it differs from the default 19, so finding it again later
  // proves that it was stored.
  v.lVal = 4;
  EXPECT_TRUE(SUCCEEDED(a->Config().SetValue(&aac_id::bitrate, &v)));
  EXPECT_EQ(a->Config().ApplyPending(0), S_OK);
  IModuleConfig* mc = nullptr;
  ASSERT_EQ(a->NonDelegatingQueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&mc)), S_OK);
  // The query added a reference; it is returned at once, since just the presence of the interface
  // matters.
  mc->Release();
  CAUUID pages{};
  ASSERT_EQ(a->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 2u);
  EXPECT_EQ(pages.pElems[0], CLSID_AACSettingsPage);
  EXPECT_EQ(pages.pElems[1], CLSID_AACAboutPage);
  // GetPages allocates the array for the caller, who must free it.
  CoTaskMemFree(pages.pElems);
  a->NonDelegatingRelease();
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, kAACRegistryKey));
  // The first filter is gone by now, so the new one can know the bit rate just from the stored
  // settings.
  auto* b = static_cast<CAACEncFilter*>(CAACEncFilter::CreateInstance(nullptr, &hr));
  b->NonDelegatingAddRef();
  EXPECT_EQ(b->Settings().bitrate_index, 4);
  b->NonDelegatingRelease();
}

// 1250000 x 44100 / (500 x 128000) is 861.328. The last row is exactly 139.125, a tie that prints
// as 139.12. The row with 999 bytes and no frames shows that a zero frame count is not divided by.
TEST(AacPages, StatusLines) {
  struct Row {
    int frames, bytes, rate;
    const char* frames_line;
    const char* rate_line;
  };
  for (const Row& r : {Row{500, 1250000, 44100, "500 frames encoded", "861.33 kbps"},
                       Row{0, 0, 8000, "0 frames encoded", "0.00 kbps"}, Row{0, 999, 48000, "0 frames encoded", "0.00 kbps"},
                       Row{1, 371, 48000, "1 frames encoded", "139.12 kbps"}}) {
    EXPECT_EQ(AACFramesLine(r.frames), r.frames_line);
    EXPECT_EQ(AACRateLine(r.frames, r.bytes, r.rate), r.rate_line);
  }
}

// The Settings page over a filter in a graph: filling from the pending values, reading the
// controls back, VBR's list, applying, the refusal while running with its text, the live
// status; and the About page's lines.
TEST_F(AacFilterGraph, PagesOverTheFilter) {
  CAACEncFilter* filter = Make();
  filter_test::FilterGraph g(filter, zandu::dshowtest::PcmType(44100, 2));
  ASSERT_TRUE(g.control.p);
  const FilterModuleDesc& d = AACModuleDesc();
  // The page is given the filter's owner as its object and finds the configuration through that.
  IUnknown* objects[1] = {filter->GetOwner()};
  {
    IPropertyPage* page = nullptr;
    ASSERT_EQ(d.table[1].CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
    UiShownPage shown(page, objects, 1);
    // page is still used below, so from here on it lives by the reference that shown holds; shown
    // must outlast those calls.
    page->Release();
    ASSERT_EQ(shown.result, S_OK);
    HWND dlg = shown.dialog;
    HWND list = GetDlgItem(dlg, IDC_AAC_RATE_LIST);
    auto checked = [&](int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; };
    auto selected_text = [&] {
      char text[32] = {};
      const LRESULT sel = SendMessageA(list, CB_GETCURSEL, 0, 0);
      // With nothing selected CB_GETCURSEL is negative; the text is then not asked for and the
      // result is empty.
      if (sel >= 0) SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
      return std::string(text);
    };
    // A fresh filter: 160 kbit/s, LC, MPEG-4, ADTS, cut-off on; no HE profiles with this engine.
    EXPECT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), 28);
    EXPECT_EQ(selected_text(), "160");
    EXPECT_EQ(ui_window_text(GetDlgItem(dlg, IDC_AAC_KBPS)), "kbps");
    EXPECT_FALSE(checked(IDC_AAC_VBR));
    EXPECT_TRUE(checked(IDC_AAC_LC));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDC_AAC_HE1)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDC_AAC_HE2)));
    EXPECT_TRUE(checked(IDC_AAC_MPEG4));
    EXPECT_TRUE(checked(IDC_AAC_ADTS));
    EXPECT_TRUE(checked(IDC_AAC_CUTOFF));
    EXPECT_EQ(ui_window_text(GetDlgItem(dlg, IDC_AAC_FRAMES)), "0 frames encoded");
    EXPECT_EQ(ui_window_text(GetDlgItem(dlg, IDC_AAC_RATE)), "0.00 kbps");
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);

    // A rate picked from the list is pending by its text; the page is dirty, then clean.
    ui_combo_pick(list, 18);
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(filter->Settings().bitrate_index, 18);
    // VBR: the modes with the pending mode selected, the label emptied.
    SendMessageA(GetDlgItem(dlg, IDC_AAC_VBR), BM_CLICK, 0, 0);
    EXPECT_TRUE(checked(IDC_AAC_VBR));
    // The list now holds the modes 1 to 9; the default mode 6 is the one shown as "Medium 3".
    EXPECT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), 9);
    EXPECT_EQ(selected_text(), "Medium 3");
    EXPECT_EQ(ui_window_text(GetDlgItem(dlg, IDC_AAC_KBPS)), "");
    // Positions count from 0 and modes from 1, so position 7 becomes vbr_mode 8 below.
    ui_combo_pick(list, 7);
    SendMessageA(GetDlgItem(dlg, IDC_AAC_RAW), BM_CLICK, 0, 0);
    SendMessageA(GetDlgItem(dlg, IDC_AAC_MPEG2), BM_CLICK, 0, 0);
    EXPECT_EQ(page->Apply(), S_OK);
    AACEncSettings s = filter->Settings();
    EXPECT_EQ(s.vbr, 1);
    EXPECT_EQ(s.vbr_mode, 8);
    EXPECT_EQ(s.output_format, 0);
    EXPECT_EQ(s.version, 1);

    // Running: the apply is refused with the hook's text in a message box, the page stays dirty.
    ASSERT_EQ(g.control->Run(), S_OK);
    // Empties the record of message boxes, so that the one counted below must come from this
    // Apply.
    ui_take_message_boxes();
    SendMessageA(GetDlgItem(dlg, IDC_AAC_CUTOFF), BM_CLICK, 0, 0);
    EXPECT_TRUE(FAILED(page->Apply()));
    const auto boxes = ui_take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The filter graph is not stopped");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    // The refused commit put the installed value back into the block; the new one stays pending,
    // which is why the page is still dirty.
    EXPECT_EQ(filter->Settings().cutoff, 1);
    // The status follows the counters at the next tick.
    filter->Config().Edit([](AACEncSettings& st) {
      st.frames_encoded = 500;
      st.output_bytes = 1250000;
    });
    // The tick is sent by hand, so the test need not wait for the timer.
    SendMessageA(dlg, WM_TIMER, 10, 0);
    EXPECT_EQ(ui_window_text(GetDlgItem(dlg, IDC_AAC_FRAMES)), "500 frames encoded");
    EXPECT_EQ(ui_window_text(GetDlgItem(dlg, IDC_AAC_RATE)), "861.33 kbps");
    g.control->Stop();
  }
  {
    IPropertyPage* page = nullptr;
    ASSERT_EQ(d.table[2].CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
    UiShownPage shown(page, objects, 1);
    page->Release();
    ASSERT_EQ(shown.result, S_OK);
    // The control numbers belong to the About dialog; 1018 is also IDC_AAC_RATE, but on the
    // Settings page.
    EXPECT_EQ(ui_window_text(GetDlgItem(shown.dialog, 1018)), "Korvane (Zandu) AAC Encoder");
    EXPECT_EQ(ui_window_text(GetDlgItem(shown.dialog, 1000)), "Version 1.0.0.0");
  }
}

}  // namespace
