// The filter object in-process: its pin and program collections, the parameter rules and
// commands, the input pins' media types and connection rows, the ES info pair, persistence,
// the diagnostics log and the pages' text rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "DebugLog.h"
#include "Pages.h"
#include "R35.h"
#include "com/stream.h"
#include "dshow/testsupport/page_paint.h"
#include "mux_graph.h"
#include "ui/controls.h"
#include "ui/drag.h"
#include "ui/resources.h"
#include "zandu_test/md5.h"

namespace m2mux_test {
namespace {

using namespace m2mux;

struct Filter {
  CR35* f = nullptr;
  std::vector<PushSource*> sources;
  Filter() {
    HRESULT hr = E_FAIL;
    f = static_cast<CR35*>(CR35::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    f->NonDelegatingAddRef();
  }
  ~Filter() {
    for (PushSource* s : sources) {
      s->GetPin(0)->Disconnect();
      s->NonDelegatingRelease();
    }
    f->NonDelegatingRelease();
  }
  IModuleConfig* cfg() { return static_cast<IModuleConfig*>(f); }
  // Chooses the timestamped transport form through the parameter's own SetValue, as a host
  // does before the pins are made.
  HRESULT Timestamped() {
    IParamConfig* out = nullptr;
    if (FAILED(cfg()->GetParam(&fp::Output, &out)) || !out) return E_FAIL;
    VARIANT three{};
    three.vt = VT_I4;
    three.lVal = 3;
    const HRESULT hr = out->SetValue(&three, TRUE);
    out->Release();
    return hr;
  }
  CPin_In* Free() {
    for (CPin_In* p : f->InputPins())
      if (!p->IsConnected() && !p->Internal()) return p;
    return nullptr;
  }
  // Connects a source of `mt` to the free pin; the pin's CompleteConnect decides.
  HRESULT Connect(const CMediaType& mt, CPin_In** pinOut = nullptr, LONG bufferSize = 4096) {
    CPin_In* pin = Free();
    if (!pin) return E_FAIL;
    auto* src = new PushSource(mt, 2, bufferSize);
    src->NonDelegatingAddRef();
    const HRESULT hr = src->GetPin(0)->Connect(pin, &mt);
    if (pinOut) *pinOut = pin;
    sources.push_back(src);
    return hr;
  }
};

CMediaType H264Type(const RECT& source, int bw, int bh, DWORD bitrate) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_H264_Demux);
  mt.SetFormatType(&FORMAT_MPEG2Video);
  std::vector<uint8_t> block(sizeof(MPEG2VIDEOINFO), 0);
  VIDEOINFOHEADER2 v{};
  v.rcSource = source;
  v.dwBitRate = bitrate;
  v.AvgTimePerFrame = 400000;
  v.bmiHeader.biWidth = bw;
  v.bmiHeader.biHeight = bh;
  std::memcpy(block.data(), &v, sizeof v);
  mt.SetFormat(block.data(), ULONG(block.size()));
  return mt;
}

CMediaType VideoInfoType(const GUID& sub, int w, int h, DWORD bitrate, int64_t frame) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&sub);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER v{};
  v.rcSource = {0, 0, w, h};
  v.dwBitRate = bitrate;
  v.AvgTimePerFrame = frame;
  mt.SetFormat(reinterpret_cast<BYTE*>(&v), sizeof v);
  return mt;
}

TEST(M2muxFilterObject, PinsProgramsAndIdentity) {
  Filter x;
  EXPECT_EQ(x.f->GetPinCount(), 2);
  EXPECT_EQ(std::u16string(x.f->GetPin(0)->Name()), u"Out");
  EXPECT_EQ(std::u16string(x.f->GetPin(1)->Name()), u"Input0");
  EXPECT_EQ(x.f->AddInputPin(-1, nullptr), nullptr);  // a free pin is there already
  LPWSTR vendor = nullptr;
  ASSERT_EQ(x.f->QueryVendorInfo(&vendor), S_OK);
  EXPECT_EQ(std::u16string(vendor), u" ");
  CoTaskMemFree(vendor);
  FILTER_INFO info{};
  ASSERT_EQ(x.f->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), kFilterName);
  CAUUID pages{};
  ASSERT_EQ(x.f->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 2u);
  EXPECT_EQ(pages.pElems[0], CLSID_R35About);
  EXPECT_EQ(pages.pElems[1], CLSID_R35Settings);
  CoTaskMemFree(pages.pElems);
  // The output pin: seeking only through a connected input; the media type of the output.
  void* seeking = nullptr;
  EXPECT_EQ(x.f->GetPin(0)->NonDelegatingQueryInterface(IID_IMediaSeeking, &seeking), E_FAIL);
  CMediaType ts;
  ts.SetType(&MEDIATYPE_Stream);
  ts.SetSubtype(&MEDIASUBTYPE_MPEG2_TRANSPORT);
  EXPECT_EQ(x.f->GetPin(0)->CheckMediaType(&ts), S_OK);
  ASSERT_EQ(SetI4(x.cfg(), fp::Output, 1), S_OK);
  EXPECT_EQ(x.f->GetPin(0)->CheckMediaType(&ts), S_FALSE);
  ASSERT_EQ(SetI4(x.cfg(), fp::Output, 2), S_OK);
  // Numbering: 0, 1, 2; after 1 goes, the next new pin is 1 again. The last pin stays.
  CProgram* p = x.f->Programs().front();
  CPin_In* one = x.f->AddInputPin(-1, p);
  CPin_In* two = x.f->AddInputPin(-1, p);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->Number(), 1);
  EXPECT_EQ(two->Number(), 2);
  x.f->RemoveInputPin(one);
  EXPECT_EQ(x.f->AddInputPin(-1, p)->Number(), 1);
  while (x.f->InputPins().size() > 1) x.f->RemoveInputPin(x.f->InputPins().back());
  x.f->RemoveInputPin(x.f->InputPins().front());
  EXPECT_EQ(x.f->InputPins().size(), 1u);
  EXPECT_FALSE(x.f->RemoveProgram(x.f->Programs().front()));
  // The stream name is the pin's own.
  VARIANT name{};
  ASSERT_EQ(x.f->InputPins().front()->GetValue(&sp::StreamName, &name), S_OK);
  EXPECT_EQ(std::u16string(name.bstrVal), u"Input0");
  VariantClear(&name);
}

TEST(M2muxFilterObject, SetValueRulesAndProgramWalk) {
  Filter x;
  IModuleConfig* c = x.cfg();
  struct Row {
    const GUID* id;
    LONG value;
    HRESULT expect;
  };
  const Row rows[] = {
      {&fp::TransportStreamId, -1, S_OK},        {&fp::TransportStreamId, 65535, S_OK},
      {&fp::TransportStreamId, 65536, E_INVALIDARG}, {&fp::OutputBufferSize, 2047, S_OK},
      {&fp::OutputBufferSize, 512001, S_OK},      {&fp::OutputBufferSize, 2046, E_INVALIDARG},
      {&fp::OutputBufferSize, 512002, E_INVALIDARG}, {&fp::Compatibility, 1, E_FAIL},
      {&fp::Output, 3, E_FAIL},                   {&fp::DMBCompatibility, 2, E_FAIL},
      {&fp::RealOutputBitrate, 5, E_ACCESSDENIED}, {&fp::InitialWaiting, 1001, E_INVALIDARG},
  };
  for (const Row& r : rows) EXPECT_EQ(SetI4(c, *r.id, r.value), r.expect) << r.value;
  EXPECT_EQ(GetI4(c, fp::Overhead), 0);
  // Three programs; the walk gives each once, then E_FAIL.
  for (int k = 0; k < 2; ++k) {
    VARIANT v{};
    ASSERT_EQ(c->SetValue(&fp::AddProgram, &v), S_OK);
    VariantClear(&v);
  }
  VARIANT walk{};
  int seen = 0;
  while (c->GetValue(&fp::Programs, &walk) == S_OK) ++seen;
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(walk.vt, VT_EMPTY);
  // Output 1 merges them into one program numbered 1; adding a program is then refused.
  ASSERT_EQ(SetI4(c, fp::Output, 1), S_OK);
  EXPECT_EQ(x.f->Programs().size(), 1u);
  EXPECT_EQ(x.f->Programs().front()->Engine().programNumber, 1);
  VARIANT v{};
  EXPECT_EQ(c->SetValue(&fp::AddProgram, &v), E_FAIL);
  // A PCM stream keeps the output a program stream.
  ASSERT_EQ(x.Connect(AudioType(MEDIASUBTYPE_PCM, 48000, 2, 192000, 16)), S_OK);
  EXPECT_EQ(SetI4(c, fp::Output, 2), E_FAIL);
}

TEST(M2muxFilterObject, MediaTypeMappingAndPreferredTypes) {
  Filter x;
  CPin_In* pin = x.Free();
  struct Row {
    const GUID* major;
    GUID sub;
    int32_t type;
  };
  const Row rows[] = {
      {&MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, 1},  {&MEDIATYPE_Video, MEDIASUBTYPE_H264_Demux, 10},
      {&MEDIATYPE_Video, FourCCGuid(MakeFourCC('A', 'V', 'C', '1')), 10},
      {&MEDIATYPE_Video, FourCCGuid(MakeFourCC('m', 'p', '4', 'v')), 14},
      {&MEDIATYPE_Video, FourCCGuid(MakeFourCC('W', 'V', 'C', '1')), 17},
      {&MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, 8},   {&MEDIATYPE_Audio, FourCCGuid(0x55), 2},
      {&MEDIATYPE_Audio, FourCCGuid(0x50), 7},           {&MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, 3},
      {&MEDIATYPE_Audio, FourCCGuid(0xFF), 11},          {&MEDIATYPE_Audio, MEDIASUBTYPE_PCM, 13},
      {&MEDIATYPE_Audio, MEDIASUBTYPE_DVD_LPCM_AUDIO, 13}, {&MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM, 9},
      {&MEDIATYPE_Stream, GUID_NULL, 55},                {&MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_AUDIO, 20},
      {&MEDIATYPE_IG, MEDIASUBTYPE_IG, 18},              {&MEDIATYPE_Text, GUID_NULL, 0},
      {&MEDIATYPE_Audio, FourCCGuid(MakeFourCC('D', 'I', 'V', 'X')), 0},
  };
  for (const Row& r : rows) {
    CMediaType mt;
    mt.SetType(r.major);
    mt.SetSubtype(&r.sub);
    EXPECT_EQ(pin->MapMediaType(mt), r.type) << r.type;
  }
  // PCM and IG need a format block.
  CMediaType pcm;
  pcm.SetType(&MEDIATYPE_Audio);
  pcm.SetSubtype(&MEDIASUBTYPE_PCM);
  EXPECT_EQ(pin->CheckMediaType(&pcm), S_FALSE);
  int offered = 0;
  CMediaType mt;
  while (pin->GetMediaType(offered, &mt) == S_OK) ++offered;
  EXPECT_EQ(offered, 11);
}

TEST(M2muxFilterObject, CompleteConnectRows) {
  {
    Filter x;
    CPin_In* pin = nullptr;
    ASSERT_EQ(x.Connect(H264Type({0, 0, 0, 0}, 1920, 1080, 0), &pin), S_OK);
    EXPECT_EQ(pin->width, 1920);
    EXPECT_EQ(pin->height, 1080);
    EXPECT_EQ(pin->Config().announcedBitrate, 27000000);
    EXPECT_EQ(pin->Config().announcedFrameRate, 3);
    EXPECT_EQ(pin->Config().pmtStreamType, 0x1B);
    EXPECT_EQ(x.f->GetPinCount(), 3);  // a new free pin
  }
  {
    Filter x;
    CPin_In* pin = nullptr;
    ASSERT_EQ(x.Connect(VideoInfoType(MEDIASUBTYPE_MPEG2_VIDEO, 720, 576, 300000000, 333667), &pin), S_OK);
    EXPECT_EQ(pin->Config().announcedBitrate, 10500000);
    EXPECT_EQ(pin->Config().announcedFrameRate, 4);
  }
  {
    Filter x;
    ASSERT_EQ(SetI4(x.cfg(), fp::Output, 1), S_OK);
    EXPECT_NE(x.Connect(AudioType(MEDIASUBTYPE_PCM, 44100, 2, 176400, 16)), S_OK);
    // A sample frame of no bytes is refused too.
    EXPECT_NE(x.Connect(AudioType(MEDIASUBTYPE_PCM, 48000, 0, 0, 16)), S_OK);
    CPin_In* pin = nullptr;
    ASSERT_EQ(x.Connect(AudioType(MEDIASUBTYPE_PCM, 48000, 2, 192000, 16), &pin), S_OK);
    EXPECT_EQ(pin->Config().announcedBitrate, 1536000);
    EXPECT_EQ(pin->Config().frequency, 48000);
    // DVD: an MPEG-2 video of 720x480 at 25 frames a second is refused, at 29.97 taken.
    ASSERT_EQ(SetI4(x.cfg(), fp::Compatibility, 1), S_OK);
    EXPECT_NE(x.Connect(VideoInfoType(MEDIASUBTYPE_MPEG2_VIDEO, 720, 480, 0, 400000)), S_OK);
    EXPECT_EQ(x.Connect(VideoInfoType(MEDIASUBTYPE_MPEG2_VIDEO, 720, 480, 0, 333667)), S_OK);
  }
  {
    // The timestamped form: audio PIDs from 0x1100 in connection order, video 0x1011.
    Filter x;
    ASSERT_EQ(x.cfg()->SetValue(&fp::Output, nullptr), E_POINTER);
    IParamConfig* out = nullptr;
    ASSERT_EQ(x.cfg()->GetParam(&fp::Output, &out), S_OK);
    VARIANT three{};
    three.vt = VT_I4;
    three.lVal = 3;
    ASSERT_EQ(out->SetValue(&three, TRUE), S_OK);
    out->Release();
    CPin_In *a = nullptr, *b = nullptr, *v = nullptr;
    ASSERT_EQ(x.Connect(AudioType(FourCCGuid(0x50), 48000, 2, 24000), &a), S_OK);
    ASSERT_EQ(x.Connect(AudioType(FourCCGuid(0x50), 48000, 2, 24000), &b), S_OK);
    ASSERT_EQ(x.Connect(H264Type({0, 0, 1280, 720}, 1280, 720, 0), &v), S_OK);
    EXPECT_EQ(a->Config().streamId, 0x1100);
    EXPECT_EQ(b->Config().streamId, 0x1101);
    EXPECT_EQ(v->Config().streamId, 0x1011);
    EXPECT_EQ(x.f->GetPinCount(), 5);  // the PCR-only pin is not counted
  }
}

TEST(M2muxFilterObject, StreamTypeChangesAndTheESInfoPair) {
  Filter x;
  CPin_In* pin = x.Free();
  EXPECT_TRUE(pin->SetStreamType(1));
  EXPECT_FALSE(pin->SetStreamType(1));
  EXPECT_EQ(pin->Config().changingType, 1);
  pin->SetStreamType(13);
  EXPECT_EQ(pin->Config().paddingInSmallPackets, 1);
  BOOL shown = FALSE;
  IParamConfig* p = nullptr;
  ASSERT_EQ(pin->GetParam(&sp::StreamId, &p), S_OK);
  p->GetShown(&shown);
  p->Release();
  EXPECT_TRUE(shown);  // transport output
  VARIANT sub{};
  pin->SetStreamType(1);
  ASSERT_EQ(pin->GetValue(&sp::SubId, &sub), S_OK);
  EXPECT_EQ(sub.lVal, 0);
  // The pair in either order appends one descriptor; both values read 0 afterwards.
  static const uint8_t kDescriptor[] = {0x05, 0x03, 'A', 'B', 'C'};
  for (bool lengthFirst : {true, false}) {
    const size_t before = pin->DescriptorCount();
    VARIANT length{}, pointer{};
    length.vt = VT_I4;
    length.lVal = 5;
    pointer.vt = VT_UI8;
    pointer.ullVal = reinterpret_cast<uintptr_t>(kDescriptor);
    ASSERT_EQ(pin->SetValue(lengthFirst ? &sp::ESInfoLength : &sp::ESInfo, lengthFirst ? &length : &pointer), S_OK);
    ASSERT_EQ(pin->SetValue(lengthFirst ? &sp::ESInfo : &sp::ESInfoLength, lengthFirst ? &pointer : &length), S_OK);
    EXPECT_EQ(pin->DescriptorCount(), before + 1);
    EXPECT_EQ(GetI4(pin, sp::ESInfoLength), 0);
  }
  EXPECT_EQ(pin->Config().esInfoLength, 10);
  VARIANT bad{};
  bad.vt = VT_I4;
  bad.lVal = 64;
  EXPECT_EQ(pin->SetValue(&sp::ESInfoLength, &bad), E_INVALIDARG);
  bad.lVal = 0;
  EXPECT_EQ(pin->SetValue(&sp::ESInfoLength, &bad), E_INVALIDARG);
  EXPECT_EQ(pin->DescriptorCount(), 2u);
}

// Refusals while streaming starts or runs: the timestamped form without H.264 video, and a
// sample larger than the pin's memory can ever grow to.
TEST(M2muxFilterObject, RefusedRunsAndSamples) {
  {
    Filter x;
    ASSERT_EQ(x.Timestamped(), S_OK);
    ASSERT_EQ(x.Connect(AudioType(FourCCGuid(0x50), 48000, 2, 24000)), S_OK);
    EXPECT_EQ(x.f->Pause(), E_FAIL);
    FILTER_STATE state = State_Running;
    x.f->GetState(0, &state);
    EXPECT_EQ(state, State_Stopped);
  }
  {
    Filter x;
    CPin_In* pin = nullptr;
    ASSERT_EQ(x.Connect(AudioType(FourCCGuid(0x50), 48000, 2, 24000), &pin, 1 << 20), S_OK);
    ASSERT_EQ(SetI4(pin, sp::InputBufferSize, 100000), S_OK);
    ASSERT_EQ(x.f->Pause(), S_OK);
    PushSource* src = x.sources.back();
    src->Pause();
    PushItem big;
    big.bytes.assign(900000, 0);  // past 8 x 100,000 bytes
    big.start = 0;
    big.stop = 1;
    src->Push(big);
    src->WaitIdle();
    const auto results = src->Results();
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back(), E_OUTOFMEMORY);
    src->Stop();
    EXPECT_EQ(x.f->Stop(), S_OK);
  }
}

std::vector<uint8_t> Saved(IPersistStream* object) {
  IStream* s = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &s);
  EXPECT_EQ(object->Save(s, TRUE), S_OK);
  STATSTG st{};
  s->Stat(&st, 0);
  std::vector<uint8_t> bytes(size_t(st.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG got = 0;
  s->Read(bytes.data(), ULONG(bytes.size()), &got);
  s->Release();
  return bytes;
}

HRESULT LoadBytes(IPersistStream* object, const std::vector<uint8_t>& bytes) {
  IStream* s = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &s);
  s->Write(bytes.data(), ULONG(bytes.size()), nullptr);
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  const HRESULT hr = object->Load(s);
  s->Release();
  return hr;
}

TEST(M2muxFilterObject, SaveAndLoad) {
  Filter fresh;
  const std::vector<uint8_t> record = Saved(fresh.cfg());
  // The default filter's record: signature, version 16, the 14 writable parameters, no program.
  EXPECT_EQ(zandu_test::md5_hex(record), "943e727e38ad444e2cdded2a0321c88b") << record.size();
  // Two programs, one without a connected input: back as one program and the free pin.
  Filter x;
  ASSERT_EQ(x.Connect(AudioType(FourCCGuid(0x50), 48000, 2, 24000)), S_OK);
  VARIANT v{};
  ASSERT_EQ(x.cfg()->SetValue(&fp::AddProgram, &v), S_OK);
  VariantClear(&v);
  ASSERT_EQ(x.f->Programs().size(), 2u);
  const std::vector<uint8_t> two = Saved(x.cfg());
  // The load fuzzer's seeds are such records (written when asked for).
  if (const char* seeds = std::getenv("M2MUX_SEED_DIR")) {
    std::vector<uint8_t> seed{0};
    seed.insert(seed.end(), two.begin(), two.end());
    zandu_test::write_file(std::string(seeds) + "/two_programs", seed);
  }
  Filter y;
  ASSERT_EQ(LoadBytes(y.cfg(), two), S_OK);
  EXPECT_EQ(y.f->Programs().size(), 1u);
  EXPECT_EQ(y.f->GetPinCount(), 2);
  // A wrong signature or version: E_FAIL.
  for (size_t at : {size_t(0), size_t(16)}) {
    std::vector<uint8_t> broken = record;
    broken[at] ^= 0xFF;
    Filter z;
    EXPECT_EQ(LoadBytes(z.cfg(), broken), E_FAIL) << at;
    EXPECT_EQ(z.f->GetPinCount(), 2);
  }
}

TEST(M2muxFilterObject, AACStreamTypeFromTheRegistry) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, dlog::kRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD seventeen = 17;
  RegSetValueExA(key, "AAC stream_id", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seventeen), 4);
  {
    Filter x;
    CPin_In* pin = nullptr;
    const std::vector<uint8_t> asc = {0x11, 0x90};
    ASSERT_EQ(x.Connect(AudioType(FourCCGuid(0xFF), 48000, 2, 16000, 0, asc), &pin), S_OK);
    EXPECT_EQ(pin->Config().pmtStreamType, 0x11);
  }
  RegDeleteValueA(key, "AAC stream_id");
  {
    Filter x;
    EXPECT_EQ(x.f->AACStreamType(), 15u);
  }
  RegCloseKey(key);
}

TEST(M2muxDiagnostics, FatalErrorLinesAndTheTraceRing) {
  zandu_test::TempDir dir;
  const std::string log = dir.file("fatal.txt");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, dlog::kRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // A REG_EXPAND_SZ value is not taken.
  RegSetValueExA(key, "Fatal errors", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(log.c_str()), DWORD(log.size() + 1));
  dlog::ResetForTests();
  dlog::FatalError("ignored %d", 1);
  EXPECT_FALSE(std::ifstream(log).good());
  RegSetValueExA(key, "Fatal errors", 0, REG_SZ, reinterpret_cast<const BYTE*>(log.c_str()), DWORD(log.size() + 1));
  dlog::ResetForTests();
  dlog::FatalError("PS sample size < 0");
  dlog::FatalError("R35: Bad data pointer %X", 0x1234u);
  std::ifstream in(log, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each line: eight hexadecimal digits of the tick count, ": ", the message, CR LF.
  const auto line = [](const std::string& l, const std::string& message) {
    return l.size() == 10 + message.size() + 2 && l.find_first_not_of("0123456789ABCDEF") == 8 &&
           l.compare(8, 2, ": ") == 0 && l.compare(10, message.size(), message) == 0 && l.compare(l.size() - 2, 2, "\r\n") == 0;
  };
  const size_t cut = text.find("\r\n") + 2;
  EXPECT_TRUE(line(text.substr(0, cut), "PS sample size < 0")) << text;
  EXPECT_TRUE(line(text.substr(cut), "R35: Bad data pointer 1234")) << text;
  RegDeleteValueA(key, "Fatal errors");
  RegCloseKey(key);
  dlog::ResetForTests();
  // The trace ring, turned on by the win.ini switch: after 1,024 records the index is 1,200.
  const std::string ini = dir.file("win.ini");
  std::ofstream(ini) << "[zandumpeg2mux]\nTrace=1\n";
  ::setenv("ZANDU_WIN_INI", ini.c_str(), 1);
  dlog::ResetForTests();
  for (int k = 0; k < 1023; ++k) dlog::Trace("record %d", uint32_t(k), 0, 0);
  EXPECT_TRUE(dlog::TraceOn());
  EXPECT_EQ(dlog::NextIndex(), 1200u);
  EXPECT_STREQ(dlog::RecordAt(0).format, "DebugLog was started at %d");
  dlog::Trace("record %d", 1023, 0, 0);
  EXPECT_EQ(dlog::RecordAt(300).a, 1023u);
  ::unsetenv("ZANDU_WIN_INI");
  dlog::ResetForTests();
  EXPECT_FALSE(dlog::TraceOn());
}

TEST(M2muxPages, EditedValuesAndRows) {
  struct Row {
    const char* text;
    long long value;
  };
  for (const Row r : {Row{"0x1F", 31}, Row{"4M", 4194304}, Row{"512k", 524288}, Row{"1Fh", 31}, Row{"-20", -20}}) {
    long long v = 0;
    ASSERT_TRUE(ParseEditedValue(r.text, v)) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
  }
  EXPECT_EQ(GroupedDigits(6000000), " 6 000 000");
  EXPECT_EQ(TimeText(-3723004), "-01:02:03,004");
  Filter x;
  CPin_In* pin = nullptr;
  ASSERT_EQ(SetI4(x.cfg(), fp::Output, 1), S_OK);
  ASSERT_EQ(x.Connect(AudioType(MEDIASUBTYPE_DOLBY_AC3, 48000, 2, 24000), &pin), S_OK);
  std::string label, value;
  CR35PropertyPage::IdentifierRow(pin, sp::StreamId, label, value);
  EXPECT_EQ(label, "Stream ID, sub_id");
  CR35PropertyPage::IdentifierRow(pin, sp::PESId, label, value);
  EXPECT_EQ(label, "Stream PES ID, sub_id");
  EXPECT_EQ(value, "189 (0xbd),0x80");
  // An edit through the page's rule; a drop on the stream's own program changes nothing.
  EXPECT_EQ(CR35PropertyPage::ApplyEdit(pin, sp::InputBufferSize, "4M"), S_OK);
  EXPECT_EQ(pin->Config().inputBufferSize, 4194304);
  IModuleConfig* own = &pin->Program()->Config();
  EXPECT_EQ(CR35PropertyPage::DropStream(pin, own, own), S_FALSE);
  EXPECT_EQ(pin->Program()->Streams().size(), 2u);
}

// The Settings page's tree: root, programs, streams; a change of "Output" rebuilds it.
TEST(M2muxPages, SettingsTree) {
  Filter x;
  ASSERT_EQ(x.Connect(AudioType(FourCCGuid(0x50), 48000, 2, 24000)), S_OK);
  HRESULT hr = E_FAIL;
  CUnknown* made = CR35PropertyPage::CreateInstance(nullptr, &hr);
  ASSERT_EQ(hr, S_OK);
  made->NonDelegatingAddRef();
  auto* page = static_cast<CR35PropertyPage*>(made);
  ASSERT_EQ(page->OnConnect(static_cast<IBaseFilter*>(x.f)), S_OK);
  std::vector<std::string> tree = page->BuildTree();
  ASSERT_EQ(tree.size(), 4u);
  EXPECT_EQ(tree[0], "Transport Stream");
  EXPECT_EQ(tree[1], "  Program 0x3e8 (#1)");
  EXPECT_EQ(tree[2], "    PES (1001) MPEG-1 Audio");
  EXPECT_EQ(tree[3], "    PES (0) Free");
  const int before = page->Rebuilds();
  ASSERT_EQ(SetI4(x.cfg(), fp::Output, 1), S_OK);
  EXPECT_GT(page->Rebuilds(), before);
  EXPECT_EQ(page->BuildTree().front(), "Program Stream");
  page->OnDisconnect();
  made->NonDelegatingRelease();
}

// The About page shown headless: its lines, and "Version" kept without the version record.
TEST(M2muxPages, AboutLines) {
  for (bool withVersion : {false, true}) {
    SCOPED_TRACE(withVersion);
    if (withVersion)
      RegisterPageResources();
    else
      RegisterPageResourcesWithoutVersion();
    Filter x;
    HRESULT hr = E_FAIL;
    CUnknown* made = CVersionInfoPropPage::CreateInstance(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    IPropertyPage* page = nullptr;
    made->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&page));
    ASSERT_NE(page, nullptr);
    IUnknown* objects[] = {static_cast<IBaseFilter*>(x.f)};
    {
      UiShownPage shown(page, objects, 1);
      ASSERT_EQ(shown.result, S_OK);
      char text[128] = {};
      GetDlgItemTextA(shown.dialog, IDC_VERSION, text, sizeof text);
      EXPECT_STREQ(text, withVersion ? "Version: 7.3.0.19211 (build 2007/09/06)" : "Version");
      GetDlgItemTextA(shown.dialog, -1, text, sizeof text);
      EXPECT_STREQ(text, "Korvane (Zandu) MPEG Multiplexer-Plus");
      // Every paint blends the whole 197 x 96 logo with its own alpha at (80, 5), through a
      // memory device context deleted afterwards.
      for (int paint = 0; paint < 2; ++paint) {
        const zandu::dshowtest::PaintedLogo painted = zandu::dshowtest::PaintDialog(shown.dialog);
        EXPECT_EQ(painted.blends, (std::vector<std::vector<intptr_t>>{{80, 5, 197, 96, 0, 0, 197, 96, 255, 1}}));
        EXPECT_EQ(painted.created, 1);
        EXPECT_EQ(painted.deleted, 1);
      }
      // Disconnected, the page holds no logo and draws nothing.
      static_cast<CVersionInfoPropPage*>(made)->OnDisconnect();
      EXPECT_TRUE(zandu::dshowtest::PaintDialog(shown.dialog).blends.empty());
    }
    page->Release();
  }
  RegisterPageResources();
}

// The Settings page's controls shown headless: the tree of the filter, its program and streams;
// the list of the selected object's rows; the 100 ms refresh of the live rows; the context
// menus' commands (the menu's answer queued as the user's choice).
struct ShownSettings {
  CR35PropertyPage* page = nullptr;
  IPropertyPage* face = nullptr;
  std::unique_ptr<UiShownPage> shown;
  explicit ShownSettings(Filter& x) {
    RegisterPageResources();
    HRESULT hr = E_FAIL;
    CUnknown* made = CR35PropertyPage::CreateInstance(nullptr, &hr);
    EXPECT_EQ(hr, S_OK);
    page = static_cast<CR35PropertyPage*>(made);
    made->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&face));
    IUnknown* objects[] = {static_cast<IBaseFilter*>(x.f)};
    shown = std::make_unique<UiShownPage>(face, objects, 1, 560, 340, RECT{0, 0, 516, 296});
    EXPECT_EQ(shown->result, S_OK);
  }
  ~ShownSettings() {
    shown.reset();
    face->Release();
  }
  std::vector<std::string> TreeTexts(HTREEITEM from = nullptr, int depth = 0) {
    std::vector<std::string> out;
    HWND t = page->TreeWindow();
    auto item = from ? from : reinterpret_cast<HTREEITEM>(SendMessageA(t, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    for (; item; item = reinterpret_cast<HTREEITEM>(SendMessageA(t, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
      char text[128] = {};
      TVITEMA it{};
      it.mask = TVIF_TEXT;
      it.hItem = item;
      it.pszText = text;
      it.cchTextMax = sizeof text;
      SendMessageA(t, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
      out.push_back(std::string(size_t(depth) * 2, ' ') + text);
      if (auto child = reinterpret_cast<HTREEITEM>(SendMessageA(t, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))))
        for (auto& c : TreeTexts(child, depth + 1)) out.push_back(c);
    }
    return out;
  }
  // The tree item at `index` in the order TreeTexts lists them.
  HTREEITEM Item(int index) {
    HWND t = page->TreeWindow();
    std::vector<HTREEITEM> order;
    std::function<void(HTREEITEM)> walk = [&](HTREEITEM i) {
      for (; i; i = reinterpret_cast<HTREEITEM>(SendMessageA(t, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(i)))) {
        order.push_back(i);
        walk(reinterpret_cast<HTREEITEM>(SendMessageA(t, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(i))));
      }
    };
    walk(reinterpret_cast<HTREEITEM>(SendMessageA(t, TVM_GETNEXTITEM, TVGN_ROOT, 0)));
    return index < int(order.size()) ? order[size_t(index)] : nullptr;
  }
  void Select(int index) { SendMessageA(page->TreeWindow(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Item(index))); }
  // The list's row of `label`, -1 without one.
  int RowOf(const std::string& label) {
    HWND l = page->ListWindow();
    const int n = int(SendMessageA(l, LVM_GETITEMCOUNT, 0, 0));
    for (int r = 0; r < n; ++r) {
      char text[256] = {};
      LVITEMA it{};
      it.pszText = text;
      it.cchTextMax = sizeof text;
      SendMessageA(l, LVM_GETITEMTEXTA, WPARAM(r), reinterpret_cast<LPARAM>(&it));
      if (label == text) return r;
    }
    return -1;
  }
  // Opens the in-place editor of `label`'s row (a double click on it).
  HWND Edit(const std::string& label) {
    const int r = RowOf(label);
    if (r < 0) return nullptr;
    ui_double_click(page->ListWindow(), 40, UI_LIST_HEADER_HEIGHT + r * UI_LIST_ROW_HEIGHT + 5);
    return page->EditorWindow();
  }
  // The list's rows: label → value.
  std::map<std::string, std::string> Rows() {
    std::map<std::string, std::string> out;
    HWND l = page->ListWindow();
    const int n = int(SendMessageA(l, LVM_GETITEMCOUNT, 0, 0));
    for (int r = 0; r < n; ++r) {
      char label[256] = {}, value[256] = {};
      LVITEMA it{};
      it.iSubItem = 0;
      it.pszText = label;
      it.cchTextMax = sizeof label;
      SendMessageA(l, LVM_GETITEMTEXTA, WPARAM(r), reinterpret_cast<LPARAM>(&it));
      it.iSubItem = 1;
      it.pszText = value;
      it.cchTextMax = sizeof value;
      SendMessageA(l, LVM_GETITEMTEXTA, WPARAM(r), reinterpret_cast<LPARAM>(&it));
      out[label] = value;
    }
    return out;
  }
};

std::string Dump(const std::map<std::string, std::string>& rows) {
  std::string out;
  for (const auto& [k, v] : rows) out += k + " = " + v + "\n";
  return out;
}

TEST(M2muxPages, SettingsControls) {
  Filter x;
  CPin_In* pin = nullptr;
  ASSERT_EQ(x.Connect(AudioType(FourCCGuid(0x50), 48000, 2, 24000), &pin), S_OK);
  ShownSettings s(x);
  ASSERT_NE(s.page->TreeWindow(), nullptr);
  ASSERT_NE(s.page->ListWindow(), nullptr);
  EXPECT_EQ(s.TreeTexts(), (std::vector<std::string>{"Transport Stream", "  Program 0x3e8 (#1)", "    PES (1001) MPEG-1 Audio",
                                                     "    PES (0) Free"}));
  EXPECT_EQ(ui_timer_count(s.shown->dialog), 1);
  // The root is selected: the filter's rows.
  auto rows = s.Rows();
  EXPECT_EQ(rows["Output"], "Transport Stream") << Dump(rows);
  EXPECT_EQ(rows["Muxer time"], " 00:00:00,000") << Dump(rows);
  // A stream: its identifiers and grouped sizes.
  s.Select(2);
  rows = s.Rows();
  EXPECT_EQ(rows["Stream ID"], "1001 (0x3e9)") << Dump(rows);
  EXPECT_EQ(rows["Input Buffer Size(Byte)"].front(), ' ') << Dump(rows);
  // The 100 ms refresh shows a live value as it changes.
  pin->Config().currentPinPTS = 37230040000;  // 1 h 2 min 3.004 s in 100 ns
  ui_advance_clock(99);
  ui_pump_messages();
  EXPECT_EQ(s.Rows()["Current Pin PTS"], " 00:00:00,000");
  ui_advance_clock(1);
  ui_pump_messages();
  EXPECT_EQ(s.Rows()["Current Pin PTS"], " 01:02:03,004") << Dump(s.Rows());
  // Editing in place (double click on a row): "0x1F" typed into "Stream ID" sets 31 at Enter;
  // "512k" into "Input Buffer Size(Byte)" sets 524,288; Esc applies too.
  auto rowOf = [&](const std::string& label) { return s.RowOf(label); };
  struct Edit {
    const char* label;
    const char* text;
    UINT key;
  };
  for (const Edit e : {Edit{"Stream ID", "0x1F", VK_RETURN}, Edit{"Input Buffer Size(Byte)", "512k", VK_ESCAPE}}) {
    SCOPED_TRACE(e.label);
    const int r = rowOf(e.label);
    ASSERT_GE(r, 0);
    ui_double_click(s.page->ListWindow(), 40, UI_LIST_HEADER_HEIGHT + r * UI_LIST_ROW_HEIGHT + 5);
    HWND editor = s.page->EditorWindow();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(GetDlgItem(s.shown->dialog, 3), editor);
    SetWindowTextA(editor, e.text);
    EXPECT_EQ(ui_feed_keyboard_hook(e.key, 0), 1);
    ui_pump_messages();
    EXPECT_EQ(s.page->EditorWindow(), nullptr);
  }
  EXPECT_EQ(pin->Config().streamId, 31);
  EXPECT_EQ(pin->Config().inputBufferSize, 524288);
  EXPECT_EQ(s.Rows()["Stream ID"], "31 (0x1f)");
  // A read-only row gets no visible editor and changes nothing.
  {
    const int r = rowOf("Announced Bitrate");
    ASSERT_GE(r, 0);
    ui_double_click(s.page->ListWindow(), 40, UI_LIST_HEADER_HEIGHT + r * UI_LIST_ROW_HEIGHT + 5);
    ASSERT_NE(s.page->EditorWindow(), nullptr);
    EXPECT_EQ(GetWindowLongPtrA(s.page->EditorWindow(), GWL_STYLE) & WS_VISIBLE, 0);
    ui_feed_keyboard_hook(VK_RETURN, 0);
    ui_pump_messages();
    EXPECT_EQ(pin->Config().announcedBitrate, 192000);
  }
  // The root's "Output" through its drop-down list: the tree is rebuilt with the new root.
  s.Select(0);
  {
    const int r = rowOf("Output");
    ASSERT_GE(r, 0);
    ui_double_click(s.page->ListWindow(), 40, UI_LIST_HEADER_HEIGHT + r * UI_LIST_ROW_HEIGHT + 5);
    HWND combo = s.page->EditorWindow();
    ASSERT_NE(combo, nullptr);
    const int before = s.page->Rebuilds();
    ui_combo_pick(combo, 1);
    ui_pump_messages();
    EXPECT_EQ(s.page->EditorWindow(), nullptr);
    EXPECT_GT(s.page->Rebuilds(), before);
    EXPECT_EQ(s.TreeTexts().at(0), "Program Stream");
    // A change from outside reaches the root node: the tree is rebuilt on the page's thread
    // once it handles its next message (here the 100 ms tick), never inside the notification.
    ASSERT_EQ(SetI4(x.cfg(), fp::Output, 2), S_OK);
    EXPECT_EQ(s.TreeTexts().at(0), "Program Stream");
    ui_advance_clock(100);
    ui_pump_messages();
    EXPECT_EQ(s.TreeTexts().at(0), "Transport Stream");
  }
  s.Select(2);
  // Context menus: on the program, "Create Program" then "Create Stream"; on a stream, "Delete
  // Stream"; the tree is rebuilt after each.
  s.Select(1);
  ui_queue_menu_answer(1012);
  ui_right_click(s.page->TreeWindow(), 10, 20);
  auto tree = s.TreeTexts();
  ASSERT_EQ(tree.size(), 5u) << tree.size();
  EXPECT_EQ(tree[4].substr(0, 9), "  Program");
  s.Select(4);
  ui_queue_menu_answer(40002);
  ui_right_click(s.page->TreeWindow(), 10, 68);
  tree = s.TreeTexts();
  ASSERT_EQ(tree.size(), 6u);
  EXPECT_EQ(tree[5], "    PES (0) Free");
  s.Select(5);
  ui_queue_menu_answer(1023);
  ui_right_click(s.page->TreeWindow(), 10, 84);
  EXPECT_EQ(s.TreeTexts().size(), 5u);
  // The root has no menu, and a dismissed menu (no answer queued) changes nothing.
  s.Select(0);
  ui_right_click(s.page->TreeWindow(), 10, 4);
  EXPECT_EQ(s.TreeTexts().size(), 5u);
  s.Select(4);
  ui_right_click(s.page->TreeWindow(), 10, 68);
  EXPECT_EQ(s.TreeTexts().size(), 5u);
  // "Delete Program" on the new, empty program.
  ui_queue_menu_answer(40001);
  ui_right_click(s.page->TreeWindow(), 10, 68);
  EXPECT_EQ(s.TreeTexts().size(), 4u);
}

// A right click acts on the item under the pointer: it is selected, its rows are listed and
// its pop-up shown; below the last item no menu opens.
TEST(M2muxPages, RightClickOnTheItemUnderThePointer) {
  Filter x;
  CPin_In* second = nullptr;
  ASSERT_EQ(x.Connect(AudioType(FourCCGuid(0x50), 48000, 2, 24000)), S_OK);
  ASSERT_EQ(x.Connect(AudioType(FourCCGuid(0x50), 48000, 2, 24000), &second), S_OK);
  ShownSettings s(x);
  auto tree = s.TreeTexts();
  ASSERT_EQ(tree.size(), 5u);
  const std::string doomed = tree[3];
  auto rowY = [](int row) { return row * UI_TREE_ROW_HEIGHT + 8; };
  // The root is selected; the click on the second stream selects it and deletes it.
  ui_queue_menu_answer(1023);
  ui_right_click(s.page->TreeWindow(), 30, rowY(3));
  tree = s.TreeTexts();
  ASSERT_EQ(tree.size(), 4u);
  EXPECT_EQ(std::count(tree.begin(), tree.end(), doomed), 0);
  EXPECT_FALSE(second->IsConnected());
  // Below the items nothing opens: the queued answer waits for the next menu, the program's.
  ui_queue_menu_answer(1012);
  ui_right_click(s.page->TreeWindow(), 30, rowY(12));
  EXPECT_EQ(s.TreeTexts().size(), 4u);
  ui_right_click(s.page->TreeWindow(), 30, rowY(1));
  tree = s.TreeTexts();
  ASSERT_EQ(tree.size(), 5u);
  EXPECT_EQ(tree[4].substr(0, 9), "  Program");
  // A stream clicked while the root is selected lists its own rows.
  s.Select(0);
  ui_right_click(s.page->TreeWindow(), 30, rowY(2));
  EXPECT_EQ(s.Rows().count("Stream ID"), 1u) << Dump(s.Rows());
}

// A program's "PCR PID" edits in a drop-down list of the "Stream ID"s of its present streams
// (connected, or the filter's own PCR stream; not the free pin), the current one chosen;
// picking another sets it.
TEST(M2muxPages, PcrPidList) {
  {
    Filter x;
    CPin_In *first = nullptr, *second = nullptr;
    ASSERT_EQ(x.Connect(AudioType(FourCCGuid(0x50), 48000, 2, 24000), &first), S_OK);
    ASSERT_EQ(x.Connect(AudioType(FourCCGuid(0x50), 48000, 2, 24000), &second), S_OK);
    const long a = first->Config().streamId, b = second->Config().streamId;
    ASSERT_NE(a, b);
    IModuleConfig* program = &first->Program()->Config();
    ASSERT_EQ(GetI4(program, kPCRPID), a);
    ShownSettings s(x);
    s.Select(1);
    EXPECT_EQ(s.Rows()["PCR PID"], std::to_string(a)) << Dump(s.Rows());
    HWND combo = s.Edit("PCR PID");
    ASSERT_NE(combo, nullptr);
    char klass[32] = {};
    GetClassNameA(combo, klass, sizeof klass);
    EXPECT_STREQ(klass, "ComboBox");
    ASSERT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 2);
    char text[32] = {};
    SendMessageA(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(text, std::to_string(a));
    SendMessageA(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(text, std::to_string(b));
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0);
    ui_combo_pick(combo, 1);
    ui_pump_messages();
    EXPECT_EQ(s.page->EditorWindow(), nullptr);
    EXPECT_EQ(GetI4(program, kPCRPID), b);
    EXPECT_EQ(s.Rows()["PCR PID"], std::to_string(b));
  }
  {
    // The timestamped transport form: the program's PCR stream on 0x1001 is listed and chosen.
    Filter x;
    ASSERT_EQ(x.Timestamped(), S_OK);
    ASSERT_EQ(x.Connect(H264Type(RECT{0, 0, 1920, 1080}, 1920, 1080, 20000000)), S_OK);
    ShownSettings s(x);
    s.Select(1);
    HWND combo = s.Edit("PCR PID");
    ASSERT_NE(combo, nullptr);
    std::vector<std::string> entries;
    for (int k = 0; k < int(SendMessageA(combo, CB_GETCOUNT, 0, 0)); ++k) {
      char text[32] = {};
      SendMessageA(combo, CB_GETLBTEXT, WPARAM(k), reinterpret_cast<LPARAM>(text));
      entries.push_back(text);
    }
    ASSERT_EQ(entries.size(), 2u);
    const int chosen = int(SendMessageA(combo, CB_GETCURSEL, 0, 0));
    ASSERT_GE(chosen, 0);
    EXPECT_EQ(entries[size_t(chosen)], "4097");
    EXPECT_EQ(ui_feed_keyboard_hook(VK_ESCAPE, 0), 1);
    ui_pump_messages();
    EXPECT_EQ(s.page->EditorWindow(), nullptr);
  }
}

// Change flags: an applied "Program #" marks its node (the page turns dirty) and the next Apply
// rebuilds the tree with the new label; other edits refill the list only.
TEST(M2muxPages, ChangedNodesRebuildAtApply) {
  Filter x;
  ASSERT_EQ(x.Connect(AudioType(FourCCGuid(0x50), 48000, 2, 24000)), S_OK);
  ShownSettings s(x);
  s.Select(2);
  HWND edit = s.Edit("Input Buffer Size(Byte)");
  ASSERT_NE(edit, nullptr);
  SetWindowTextA(edit, "1M");
  ui_feed_keyboard_hook(VK_RETURN, 0);
  ui_pump_messages();
  EXPECT_EQ(s.face->IsPageDirty(), S_FALSE);
  s.Select(1);
  edit = s.Edit("Program #");
  ASSERT_NE(edit, nullptr);
  SetWindowTextA(edit, "7");
  ui_feed_keyboard_hook(VK_RETURN, 0);
  ui_pump_messages();
  EXPECT_EQ(s.Rows()["Program #"], "7 (0x7)");
  EXPECT_EQ(s.TreeTexts().at(1), "  Program 0x3e8 (#1)") << "the label waits for Apply";
  EXPECT_EQ(s.face->IsPageDirty(), S_OK);
  const int before = s.page->Rebuilds();
  EXPECT_EQ(s.face->Apply(), S_OK);
  EXPECT_GT(s.page->Rebuilds(), before);
  EXPECT_EQ(s.TreeTexts().at(1), "  Program 0x3e8 (#7)");
  EXPECT_EQ(s.face->IsPageDirty(), S_FALSE);
  // Nothing changed since: Apply refills the list and keeps the tree.
  s.Select(1);
  const int kept = s.page->Rebuilds();
  EXPECT_EQ(s.page->OnApplyChanges(), S_OK);
  EXPECT_EQ(s.page->Rebuilds(), kept);
}

// Dragging a stream: onto its own program nothing changes; onto another program the stream
// moves there and the tree is rebuilt. The drag captures the mouse and hides the cursor.
TEST(M2muxPages, SettingsDrag) {
  Filter x;
  ASSERT_EQ(x.Connect(AudioType(FourCCGuid(0x50), 48000, 2, 24000)), S_OK);
  VARIANT program{};
  ASSERT_EQ(x.cfg()->SetValue(&fp::AddProgram, &program), S_OK);
  VariantClear(&program);
  ShownSettings s(x);
  auto tree = s.TreeTexts();
  ASSERT_EQ(tree.size(), 5u);
  ASSERT_EQ(tree[2], "    PES (1001) MPEG-1 Audio");
  ASSERT_EQ(tree[4].substr(0, 9), "  Program");
  HWND dialog = s.shown->dialog;
  RECT at{};
  GetWindowRect(s.page->TreeWindow(), &at);
  auto rowPoint = [&](int row) { return MAKELPARAM(WORD(at.left + 40), WORD(at.top + row * UI_TREE_ROW_HEIGHT + 8)); };
  const int rebuilds = s.page->Rebuilds();
  for (int target : {1, 4}) {
    SCOPED_TRACE(target);
    ui_tree_begin_drag(s.page->TreeWindow(), s.Item(2), POINT{40, 2 * UI_TREE_ROW_HEIGHT + 8});
    ASSERT_TRUE(s.page->Dragging());
    EXPECT_EQ(GetCapture(), dialog);
    EXPECT_TRUE(ui_image_drag_active());
    EXPECT_LT(ShowCursor(TRUE), 1);
    ShowCursor(FALSE);
    SendMessageA(dialog, WM_MOUSEMOVE, MK_LBUTTON, rowPoint(3));
    SendMessageA(dialog, WM_MOUSEMOVE, MK_LBUTTON, rowPoint(target));
    SendMessageA(dialog, WM_LBUTTONUP, 0, rowPoint(target));
    EXPECT_FALSE(s.page->Dragging());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(ui_image_drag_active());
    if (target == 1) {
      EXPECT_EQ(s.page->Rebuilds(), rebuilds);
      EXPECT_EQ(s.TreeTexts(), tree);
    }
  }
  EXPECT_GT(s.page->Rebuilds(), rebuilds);
  tree = s.TreeTexts();
  ASSERT_EQ(tree.size(), 5u);
  EXPECT_EQ(tree[2], "    PES (0) Free");
  EXPECT_EQ(tree[3].substr(0, 9), "  Program");
  EXPECT_EQ(tree[4].substr(0, 9), "    PES (");
  EXPECT_NE(tree[4].find("MPEG-1 Audio"), std::string::npos);
}

}  // namespace
}  // namespace m2mux_test
