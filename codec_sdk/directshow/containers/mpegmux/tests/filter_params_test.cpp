// The parameters and the control interfaces: the table, the hook's routing, the refusals,
// registry and stream round trips.
#include <gtest/gtest.h>

#include <vector>

#include "com/api.h"
#include "com/stream.h"
#include "mux_filter.h"
#include "mux_ids.h"
#include "registry_scope.h"

using namespace muxmpeg;

namespace {

struct filter {
  CMpegMuxFilter* f = nullptr;
  explicit filter(bool reset = true) {
    HRESULT hr = S_OK;
    f = static_cast<CMpegMuxFilter*>(CMpegMuxFilter::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    f->NonDelegatingAddRef();
    if (reset) {
      EXPECT_EQ(f->config()->ResetToDefaults(), S_OK);
    }
  }
  ~filter() { f->NonDelegatingRelease(); }
  CMpegMuxFilter* operator->() const { return f; }
  template <class I>
  I* as(const IID& iid) {
    I* p = nullptr;
    EXPECT_EQ(f->NonDelegatingQueryInterface(iid, reinterpret_cast<void**>(&p)), S_OK);
    if (p) p->Release();  // the filter keeps it
    return p;
  }
};

VARIANT ui4(unsigned long v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_UI4;
  x.ulVal = static_cast<ULONG>(v);
  return x;
}

HRESULT commit(IModuleConfig* c, const GUID& id, VARIANT v) {
  HRESULT hr = c->SetValue(&id, &v);
  if (FAILED(hr)) return hr;
  return c->ApplyPending(0);
}

}  // namespace

TEST(MuxFilterParams, TableAndValidValues) {
  filter f;
  auto* config = f.as<IModuleConfig>(IID_IModuleConfig);
  ASSERT_NE(config, nullptr);
  LONG count = 0;
  ASSERT_TRUE(SUCCEEDED(config->ListParams(&count, nullptr)));
  EXPECT_EQ(count, 47);
  std::vector<GUID> ids(static_cast<size_t>(count));
  ASSERT_EQ(config->ListParams(&count, ids.data()), S_OK);
  EXPECT_EQ(ids.front(), PARAM_MPEGType);
  EXPECT_EQ(ids.back(), PARAM_AudioInputBufsize);
  EXPECT_EQ(config->HasParam(&PARAM_MPEGType), E_NOTIMPL);
  IParamConfig* type = nullptr;
  ASSERT_EQ(config->GetParam(&PARAM_MPEGType, &type), S_OK);
  LONG n = 0;
  EXPECT_EQ(type->ListValidValues(&n, nullptr, nullptr), S_FALSE);
  EXPECT_EQ(n, 15);
  VARIANT lo, hi, step;
  EXPECT_EQ(type->GetRange(&lo, &hi, &step), E_NOTIMPL);
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(type->GetValue(&v, TRUE), S_OK);
  EXPECT_EQ(v.vt, VT_UI4);
  EXPECT_EQ(v.ulVal, 2u);
  type->Release();
  // A value outside the list is accepted (the list only names values).
  EXPECT_EQ(commit(config, PARAM_MPEGType, ui4(14)), S_OK);
  EXPECT_EQ(f->params().MPEGType, 14u);
  uint32_t mask = 0;
  EXPECT_EQ(f.as<IMpegMuxTypeMask>(IID_IMpegMuxTypeMask)->GetMaskValue(&mask), S_OK);
  EXPECT_EQ(mask, 0x3FFFu);
}

TEST(MuxFilterParams, TheHookRoutesEachParameter) {
  filter f;
  auto* config = f.as<IModuleConfig>(IID_IModuleConfig);
  // MPEGType refills the settings from the library's defaults.
  ASSERT_EQ(commit(config, PARAM_MPEGType, ui4(5)), S_OK);
  mpeg_m_settings s{};
  ASSERT_EQ(f->GetSettings(&s), S_OK);
  EXPECT_EQ(s.programStreamType, 5);
  EXPECT_EQ(s.sectorSize, 188);
  // A settings field goes to the working settings; an option word to the options.
  VARIANT i;
  VariantInit(&i);
  i.vt = VT_INT;
  i.intVal = 7;
  ASSERT_EQ(commit(config, PARAM_ExtraPaddingPacks, i), S_OK);
  ASSERT_EQ(f->GetSettings(&s), S_OK);
  EXPECT_EQ(s.extraPadding, 7);
  i.intVal = 0x1234;
  ASSERT_EQ(commit(config, PARAM_PidPmt, i), S_OK);
  mux_output_options o{};
  ASSERT_EQ(f->GetOptions(&o), S_OK);
  EXPECT_EQ(o.PidPmt, 0x1234);
  // The fifo sizes only grow: 1024 under 4096 leaves both at 4096.
  ASSERT_EQ(commit(config, PARAM_VideoInputBufsize, ui4(1024)), S_OK);
  intptr_t kb = 0;
  ASSERT_EQ(f->GetOption(MPEGMUX_OPT_VIDEO_FIFO_KB, &kb), S_OK);
  EXPECT_EQ(kb, 4096);
  VARIANT back;
  VariantInit(&back);
  ASSERT_EQ(config->GetValue(&PARAM_VideoInputBufsize, &back), S_OK);
  EXPECT_EQ(back.ulVal, 4096u);
  // SplitOutput 1 asks for a split now, which split mode 0 refuses; the refused value does not
  // stay, so later commits go on.
  i.intVal = 1;
  EXPECT_EQ(commit(config, PARAM_SplitOutput, i), E_INVALIDARG);
  EXPECT_EQ(config->GetValue(&PARAM_SplitOutput, &back), S_OK);
  EXPECT_EQ(back.intVal, 0);
  EXPECT_EQ(f->params().SplitOutput, 0);
  EXPECT_EQ(commit(config, PARAM_ExtraPaddingPacks, i), S_OK);
  EXPECT_EQ(config->DiscardPending(), S_OK);
  // While active, MPEGType is refused and the working settings stay.
  ASSERT_EQ(f->Pause(), S_OK);
  EXPECT_EQ(commit(config, PARAM_MPEGType, ui4(2)), E_UNEXPECTED);
  ASSERT_EQ(f->GetSettings(&s), S_OK);
  EXPECT_EQ(s.programStreamType, 5);
  EXPECT_EQ(f->params().MPEGType, 5u) << "the parameter keeps the type in force";
  EXPECT_EQ(f->params().settings.programStreamType, 5);
  EXPECT_EQ(f->SetOption(MPEGMUX_OPT_SYNC_ON_INPUT, 1), VFW_E_FILTER_ACTIVE);
  f->Stop();
  // ICodecAPI reaches the same values.
  auto* api = f.as<ICodecAPI>(IID_ICodecAPI);
  VARIANT t = ui4(40000);
  EXPECT_EQ(api->SetValue(&PARAM_TimeLimit, &t), S_OK);
  ASSERT_EQ(config->ApplyPending(0), S_OK);
  intptr_t limit = 0;
  ASSERT_EQ(f->GetOption(MPEGMUX_OPT_TIME_LIMIT, &limit), S_OK);
  EXPECT_EQ(limit, 40000);
  ASSERT_EQ(f->GetSettings(&s), S_OK);
  EXPECT_EQ(s.programStreamType, 5) << "the refused type is not put in force later";
  EXPECT_EQ(s.extraPadding, 1) << "nor the settings reset";
  VariantInit(&back);
  EXPECT_EQ(api->GetValue(&PARAM_TimeLimit, &back), S_OK);
  EXPECT_EQ(back.ulVal, 40000u);
  EXPECT_EQ(api->IsModifiable(&PARAM_TimeLimit), S_FALSE);
  EXPECT_EQ(api->IsSupported(&PARAM_TimeLimit), E_NOTIMPL);
  EXPECT_EQ(api->SetAllDefaults(), E_NOTIMPL);
}

TEST(MuxFilterParams, InterfaceRefusals) {
  filter f;
  for (int32_t t : {13, 18, 19, 6, 7, 39}) EXPECT_EQ(f->SetMuxType(t), E_INVALIDARG) << t;
  for (int32_t t : {13, 18, 19}) EXPECT_EQ(f->SetDefaults(t), S_OK) << t;
  for (int32_t t : {0, 5, 12, 38}) EXPECT_EQ(f->SetMuxType(t), S_OK) << t;
  EXPECT_EQ(f->GetSettings(nullptr), E_INVALIDARG);
  EXPECT_EQ(f->SetOption(MPEGMUX_OPT_SPLIT_MODE, 2), E_INVALIDARG);
  EXPECT_EQ(f->SetOption(MPEGMUX_OPT_SPLIT_NOW, 1), E_INVALIDARG) << "split mode is off";
  ASSERT_EQ(f->SetOption(MPEGMUX_OPT_SPLIT_MODE, 1), S_OK);
  EXPECT_EQ(f->SetOption(MPEGMUX_OPT_SPLIT_NOW, 1), E_NOINTERFACE) << "no video input";
  EXPECT_EQ(f->SetOption(999, 1), E_INVALIDARG);
  intptr_t v = 0;
  EXPECT_EQ(f->GetOption(MPEGMUX_OPT_SPLIT_NOW, &v), E_INVALIDARG);
  ASSERT_EQ(f->SetOption(MPEGMUX_OPT_VIDEO_FIFO_KB, 100), S_OK);
  ASSERT_EQ(f->GetOption(MPEGMUX_OPT_VIDEO_FIFO_KB, &v), S_OK);
  EXPECT_EQ(v, 4096) << "a smaller size leaves it";
  // Statistics: a 12-byte record gets only the byte count.
  uint8_t record[28];
  std::memset(record, 0xEE, sizeof record);
  const uint32_t size = 12;
  std::memcpy(record, &size, 4);
  ASSERT_EQ(f->GetOption(MPEGMUX_OPT_STATISTICS, &(v = reinterpret_cast<intptr_t>(record))), S_OK);
  EXPECT_EQ(record[8], 0);
  EXPECT_EQ(record[16], 0xEE);
  // Options 65 and 68 follow bits 0x80 and 0x100 of the first options word.
  ASSERT_EQ(f->SetOption(MPEGMUX_OPT_68, 1), S_OK);
  mux_output_options o{};
  ASSERT_EQ(f->GetOptions(&o), S_OK);
  EXPECT_EQ(o.MuxExtFeatureFlags & 0x180, 0x100);
  EXPECT_EQ(f->params().options.MuxExtFeatureFlags & 0x100, 0x100);
  // Pointer-wide values: a resource lookup, and null for the filter's own.
  ASSERT_EQ(f->SetOption(MPEGMUX_OPT_RESOURCE_LOOKUP, reinterpret_cast<intptr_t>(&mux_resource_lookup)), S_OK);
  ASSERT_EQ(f->GetOption(MPEGMUX_OPT_RESOURCE_LOOKUP, &v), S_OK);
  EXPECT_EQ(v, reinterpret_cast<intptr_t>(&mux_resource_lookup));
}

TEST(MuxFilterParams, RegistryAndStreamRoundTrips) {
  {
    filter f;
    ASSERT_EQ(f->SetOption(MPEGMUX_OPT_TIME_LIMIT, 1234), S_OK);
    ASSERT_EQ(f->SetOption(MPEGMUX_OPT_SPLIT_MODE, 1), S_OK);
  }
  {
    filter f(false);  // loads what the first one saved
    intptr_t v = 0;
    ASSERT_EQ(f->GetOption(MPEGMUX_OPT_TIME_LIMIT, &v), S_OK);
    EXPECT_EQ(v, 1234);
    ASSERT_EQ(f->GetOption(MPEGMUX_OPT_SPLIT_MODE, &v), S_OK);
    EXPECT_EQ(v, 1);
    // The stream form: version 5, and back into a filter at its defaults.
    auto* persist = f.as<IPersistStream>(IID_IPersistStream);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(persist->Save(stream, TRUE), S_OK);
    filter g;
    intptr_t w = 0;
    ASSERT_EQ(g->GetOption(MPEGMUX_OPT_TIME_LIMIT, &w), S_OK);
    EXPECT_EQ(w, 0);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(g.as<IPersistStream>(IID_IPersistStream)->Load(stream), S_OK);
    ASSERT_EQ(g->GetOption(MPEGMUX_OPT_TIME_LIMIT, &w), S_OK);
    EXPECT_EQ(w, 1234);
    // Another version is refused.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    uint8_t head[20];
    ULONG got = 0;
    stream->Read(head, 20, &got);
    ASSERT_EQ(got, 20u);
    EXPECT_EQ(head[16], 5);
    head[16] = 4;
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    stream->Write(head, 20, &got);
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(g.as<IPersistStream>(IID_IPersistStream)->Load(stream), E_FAIL);
    stream->Release();
    ASSERT_EQ(f->config()->ResetToDefaults(), S_OK);
  }
}

// The default resource lookup answers the library's names and writes nothing to standard output:
// every line, also for a name it does not know, goes to debugger output.
TEST(MuxFilterLookup, WritesOnlyToDebuggerOutput) {
  setenv("ZANDU_DEBUG_OUTPUT", "1", 1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_NE(mux_resource_lookup("malloc"), nullptr);
  EXPECT_NE(mux_resource_lookup("free"), nullptr);
  auto* err = reinterpret_cast<void (*)(const char*, ...)>(mux_resource_lookup("err_printf"));
  ASSERT_NE(err, nullptr);
  err("library says %d", 7);
  EXPECT_EQ(mux_resource_lookup("yield"), nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string debug = testing::internal::GetCapturedStderr();
  unsetenv("ZANDU_DEBUG_OUTPUT");
  EXPECT_EQ(out, "");
  EXPECT_NE(debug.find("library says 7\n"), std::string::npos) << debug;
  EXPECT_NE(debug.find("NotInitialized: yield\n"), std::string::npos) << debug;
}
