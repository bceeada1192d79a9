// The decoder filter: negotiation tables, time stamps, and samples through a graph.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "L2DecFilter.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "registry_fixture.h"
#include "zandu_test/peers.h"

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::Record;
using zandu::dshowtest::RecordingSink;

namespace {

const GUID kMp3Subtype = {0x00000055, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

CMediaType Audio(const GUID& major, const GUID& sub, WORD tag, int channels, int rate, int bits, size_t format = 18) {
  CMediaType mt;
  mt.SetType(&major);
  mt.SetSubtype(&sub);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  auto* w = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(static_cast<ULONG>(format)));
  std::memset(w, 0, format);
  w->wFormatTag = tag;
  w->nChannels = static_cast<WORD>(channels);
  w->nSamplesPerSec = static_cast<DWORD>(rate);
  w->wBitsPerSample = static_cast<WORD>(bits);
  w->nBlockAlign = static_cast<WORD>(channels * bits / 8);
  w->nAvgBytesPerSec = w->nBlockAlign * rate;
  return mt;
}

template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  void** out() { return reinterpret_cast<void**>(&p); }
};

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

void SetInt(CL2DecFilter* f, const GUID& id, long v) {
  VARIANT x{};
  x.vt = VT_I4;
  x.lVal = v;
  f->Params().SetValue(&id, &x);
  f->Params().ApplyPending(0);
}

}  // namespace

class L2DecFilterTest : public RegistryTest {};

TEST_F(L2DecFilterTest, InputTypes) {
  CMediaType layer3 = Audio(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Payload, WAVE_FORMAT_MPEG, 2, 44100, 16, 40);
  reinterpret_cast<WAVEFORMATEX*>(layer3.Format())->cbSize = 22;
  reinterpret_cast<MPEG1WAVEFORMAT*>(layer3.Format())->fwHeadLayer = 4;
  struct Row {
    const char* name;
    CMediaType mt;
    int spdif;
    HRESULT check, set;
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
  CMediaType bare;
  bare.SetType(&MEDIATYPE_Audio);
  EXPECT_EQ(f->CheckInputType(&bare), VFW_E_INVALIDMEDIATYPE);
}

TEST_F(L2DecFilterTest, OfferedOutputTypes) {
  struct Row {
    const char* name;
    CMediaType in;
    int bits_param;
    WORD tag;
    int channels, bits, valid;
    DWORD mask;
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
    SetInt(f.f, l2dec_id::spdif, 1);
    SetInt(f.f, l2dec_id::bits_per_sample, r.bits_param);
    CMediaType none;
    EXPECT_EQ(f->GetPin(1)->GetMediaType(0, &none), VFW_S_NO_MORE_ITEMS) << r.name;  // nothing before the input
    ASSERT_EQ(f->SetInputType(&r.in), S_OK) << r.name;
    CMediaType mt;
    ASSERT_EQ(f->OfferedOutputType(0, &mt), S_OK) << r.name;
    EXPECT_EQ(f->OfferedOutputType(1, &mt), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(f->OfferedOutputType(-1, &mt), E_INVALIDARG);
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
    if (st.sync >= 0) t.expected = st.sync;
    t.Stamp(240000, &s, &e);
    EXPECT_EQ(s, st.start);
    EXPECT_EQ(e, st.stop);
  }
  L2DecTiming u;
  u.Stamp(240000, &s, &e);
  u.Stamp(240000, &s, &e);
  u.expected = 200000;
  u.Stamp(240000, &s, &e);
  EXPECT_EQ(s, 480000);
  EXPECT_EQ(e, 480001);
  L2DecTiming fast;
  fast.rate = 2.0;
  fast.Stamp(240000, &s, &e);
  EXPECT_EQ(e - s, 120000);
}
