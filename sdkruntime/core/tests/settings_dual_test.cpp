// The production settings (their defaults and each put's call on the intelligence stand-in)
// and the dispatch interface reached by name.
#include <cmath>
#include <functional>

#include "core_fixture.h"

namespace {

class Settings : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    settings_ = As<IZDProductionSetting>(IID_IZDProductionSetting);
    ASSERT_NE(settings_, nullptr);
  }
  void TearDown() override {
    PartsEverywhere(true, true);
    if (settings_) settings_->Release();
    CoreTest::TearDown();
  }
  // Switches the bias and image-duration interfaces of every intelligence stand-in.
  static void PartsEverywhere(bool bias, bool imageDuration) {
    IStandinAnalysisInfo* control = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ZDAnalysisInfo, nullptr, CLSCTX_ALL, IID_IStandinAnalysisInfo,
                               reinterpret_cast<void**>(&control)),
              S_OK);
    control->SetPartsPresentEverywhere(bias, imageDuration);
    control->Release();
  }
  // Every property's value as text, in slot order.
  std::vector<std::string> Values() {
    std::vector<std::string> out;
#define d(get)                                \
  {                                           \
    double v = 99;                            \
    EXPECT_EQ(settings_->get(&v), S_OK);      \
    out.push_back(outside_arg(v));            \
  }
#define b(get)                                \
  {                                           \
    VARIANT_BOOL v = 7;                       \
    EXPECT_EQ(settings_->get(&v), S_OK);      \
    out.push_back(std::to_string(v));         \
  }
    LONG seed = 99;
    EXPECT_EQ(settings_->get_RandomSeed(&seed), S_OK);
    out.push_back(std::to_string(seed));
    d(get_MusicLevel)
    d(get_SyncSoundLevel)
    d(get_SoundEffectLevel)
    d(get_AudioExtLevel)
    b(get_SmartJoin)
    b(get_ScaleMusic)
    b(get_NormalizeMusic)
    d(get_Shuffle)
    d(get_FaceBias)
    d(get_MotionBias)
    d(get_BrightnessBias)
    d(get_MinImgSegDuration)
    b(get_UseImagesOnce)
    b(get_InterleaveImages)
    ULONG aspect = 99;
    EXPECT_EQ(settings_->get_AspectRatio(&aspect), S_OK);
    out.push_back(std::to_string(aspect));
    b(get_DisableImagePanZoom)
    b(get_DisableFastSlowMo)
    b(get_DisableBiases)
#undef d
#undef b
    return out;
  }
  IZDProductionSetting* settings_ = nullptr;
};

const std::vector<std::string> kDefaults = {"0", "1", "1", "1", "1", "0", "0", "0", "-1", "-1",
                                            "-1", "-1", "0", "0", "0", "0", "0", "0", "0"};

TEST_F(Settings, DefaultsAfterConstructionAndReset) {
  EXPECT_EQ(Values(), kDefaults);
  settings_->put_MusicLevel(0.25);
  settings_->put_FaceBias(0.5);
  settings_->put_DisableBiases(VARIANT_TRUE);
  settings_->put_AspectRatio(1);
  settings_->put_RandomSeed(9);
  EXPECT_NE(Values(), kDefaults);
  EXPECT_EQ(core_->Reset(), S_OK);
  EXPECT_EQ(Values(), kDefaults);
  // Null out pointers.
  EXPECT_EQ(settings_->get_MusicLevel(nullptr), E_POINTER);
  EXPECT_EQ(settings_->get_Shuffle(nullptr), E_POINTER);
  EXPECT_EQ(settings_->get_SmartJoin(nullptr), E_POINTER);
  EXPECT_EQ(settings_->get_DefaultTextFormat(nullptr), E_POINTER);
}

// Each put: what it stores and what it calls on the intelligence object (slot: arguments).
TEST_F(Settings, EachPutCallsTheIntelligenceObject) {
  settings_->put_AspectRatio(0);  // the intelligence object is made when a put first needs it
  settings_->put_SmartJoin(VARIANT_FALSE);
  outside_take_calls();
  struct Row {
    const char* name;
    std::function<HRESULT(IZDProductionSetting*)> put;
    size_t index;  // into Values()
    const char* stored;
    std::vector<std::string> calls;
  };
  using S = IZDProductionSetting;
  const Row rows[] = {
      {"RandomSeed", [](S* s) { return s->put_RandomSeed(42); }, 0, "42", {"11: SetRandomSeed 42"}},
      {"MusicLevel", [](S* s) { return s->put_MusicLevel(0.3); }, 1, "0.3", {}},
      {"SyncSoundLevel", [](S* s) { return s->put_SyncSoundLevel(0.4); }, 2, "0.4", {}},
      {"SoundEffectLevel", [](S* s) { return s->put_SoundEffectLevel(0.6); }, 3, "0.6", {}},
      {"AudioExtLevel", [](S* s) { return s->put_AudioExtLevel(0.7); }, 4, "0.7", {}},
      {"SmartJoin", [](S* s) { return s->put_SmartJoin(VARIANT_TRUE); }, 5, "-1", {"16: SetOption 16, 1"}},
      {"ScaleMusic", [](S* s) { return s->put_ScaleMusic(5); }, 6, "-1", {"16: SetOption 32, 1"}},
      {"NormalizeMusic", [](S* s) { return s->put_NormalizeMusic(VARIANT_TRUE); }, 7, "-1", {"16: SetOption 4096, 1"}},
      {"Shuffle on", [](S* s) { return s->put_Shuffle(0.5); }, 8, "0.5",
       {"16: SetOption 1024, 1", "9: SetShuffleLevel 0.5"}},
      {"Shuffle off", [](S* s) { return s->put_Shuffle(-1.0); }, 8, "-1", {"16: SetOption 1024, 0"}},
      {"Shuffle not a number", [](S* s) { return s->put_Shuffle(std::nan("")); }, 8, "nan", {"16: SetOption 1024, 0"}},
      {"FaceBias off", [](S* s) { return s->put_FaceBias(-1.0); }, 9, "-1", {"5: SetFaceBias 0, 0"}},
      {"MotionBias", [](S* s) { return s->put_MotionBias(0.25); }, 10, "0.25", {"7: SetMotionBias 1, 0.25"}},
      {"BrightnessBias", [](S* s) { return s->put_BrightnessBias(0.0); }, 11, "0", {"9: SetBrightnessBias 1, 0"}},
      {"MinImgSegDuration", [](S* s) { return s->put_MinImgSegDuration(2.5); }, 12, "2.5",
       {"3: SetMinImageSegDuration 2.5"}},
      {"UseImagesOnce", [](S* s) { return s->put_UseImagesOnce(VARIANT_TRUE); }, 13, "-1", {"16: SetOption 8192, 1"}},
      {"InterleaveImages", [](S* s) { return s->put_InterleaveImages(VARIANT_TRUE); }, 14, "-1",
       {"16: SetOption 64, 1"}},
      {"AspectRatio", [](S* s) { return s->put_AspectRatio(7); }, 15, "7", {}},
      {"DisableImagePanZoom", [](S* s) { return s->put_DisableImagePanZoom(VARIANT_TRUE); }, 16, "-1",
       {"16: SetOption 131072, 1"}},
      {"DisableFastSlowMo", [](S* s) { return s->put_DisableFastSlowMo(VARIANT_TRUE); }, 17, "-1",
       {"16: SetOption 65536, 1"}},
      {"DisableFastSlowMo off", [](S* s) { return s->put_DisableFastSlowMo(VARIANT_FALSE); }, 17, "0",
       {"16: SetOption 65536, 0"}},
      {"DisableBiases", [](S* s) { return s->put_DisableBiases(VARIANT_TRUE); }, 18, "-1", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string> before = Values();
    EXPECT_EQ(row.put(settings_), S_OK);
    std::vector<std::string> expected = before;
    expected[row.index] = row.stored;
    EXPECT_EQ(Values(), expected);  // only this property changed
    EXPECT_EQ(Calls("ZDAnalysisInfo"), row.calls);
  }
}

// Failures: a missing bias or image-duration interface records 102 after storing the value; a
// failing call on the object is returned after storing; DefaultTextFormat refuses null.
TEST_F(Settings, FailuresKeepTheStoredValue) {
  PartsEverywhere(false, false);
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(settings_->put_MotionBias(0.5), E_NOINTERFACE);
  EXPECT_EQ(LastError(), "102 No interface");
  EXPECT_EQ(ErrorInfo(), "ZDRuntime.ZDCore.1: No interface");
  EXPECT_EQ(settings_->put_MinImgSegDuration(1.5), E_NOINTERFACE);
  std::vector<std::string> values = Values();
  EXPECT_EQ(values[10], "0.5");
  EXPECT_EQ(values[12], "1.5");
  PartsEverywhere(true, true);

  outside_script("ZDAnalysisInfo", 16, 0, E_UNEXPECTED);
  EXPECT_EQ(settings_->put_SmartJoin(VARIANT_TRUE), E_UNEXPECTED);
  EXPECT_EQ(Values()[5], "-1");
  outside_script("ZDAnalysisInfo", 7, 0, E_ACCESSDENIED);
  EXPECT_EQ(settings_->put_MotionBias(0.75), E_ACCESSDENIED);
  EXPECT_EQ(Values()[10], "0.75");

  IZDTextFormat* first = nullptr;
  ASSERT_EQ(settings_->get_DefaultTextFormat(&first), S_OK);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(settings_->put_DefaultTextFormat(nullptr), E_INVALIDARG);
  IZDTextFormat* again = nullptr;
  ASSERT_EQ(settings_->get_DefaultTextFormat(&again), S_OK);
  EXPECT_EQ(again, first);
  again->Release();
  first->Release();
}

// --- The dispatch interface ----------------------------------------------------------------------

class Dual : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    dual_ = As<IDualZDCore>(IID_IDualZDCore);
    ASSERT_NE(dual_, nullptr);
  }
  void TearDown() override {
    if (dual_) dual_->Release();
    CoreTest::TearDown();
  }
  DISPID Id(const char16_t* name) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    EXPECT_EQ(dual_->GetIDsOfNames(IID_NULL, names, 1, 0x400, &id), S_OK) << platform_utf16_to_utf8(name);
    return id;
  }
  // Invokes a member by name with the arguments given first to last.
  HRESULT Call(const char16_t* name, WORD flags, std::vector<VARIANT> args, VARIANT* result) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                      static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    return dual_->Invoke(Id(name), IID_NULL, 0x400, flags, &params, result, nullptr, nullptr);
  }
  // An argument of type `vt` whose member `field` holds `v`.
  template <class T, class F>
  static VARIANT Arg(VARTYPE vt, F VARIANT::*field, T v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = vt;
    x.*field = static_cast<F>(v);
    return x;
  }
  static VARIANT U4(ULONG v) { return Arg(VT_UI4, &VARIANT::ulVal, v); }
  static VARIANT I4(LONG v) { return Arg(VT_I4, &VARIANT::lVal, v); }
  static VARIANT H(ULONGLONG v) { return Arg(VT_UI8, &VARIANT::ullVal, v); }
  static VARIANT R8(double v) { return Arg(VT_R8, &VARIANT::dblVal, v); }
  static VARIANT Disp(IDispatch* v) { return Arg(VT_DISPATCH, &VARIANT::pdispVal, v); }
  static VARIANT Str(const char16_t* v) { return Arg(VT_BSTR, &VARIANT::bstrVal, SysAllocString(v)); }
  IDualZDCore* dual_ = nullptr;
};

// Every member is found by name with the id of its position; the type information has them all.
TEST_F(Dual, EveryMemberByName) {
  const char16_t* methods[] = {
      u"Init", u"Reset", u"CreateZDSource", u"AddSourceFile", u"AddSource", u"SetActiveZDStyle", u"GetActiveZDStyle",
      u"StartAnalysisProc", u"GetAnalysisProgress", u"StopAnalysisProc", u"MakeZanduTimeline", u"GetMakeProgress",
      u"CancelMake", u"GetPostMakeStatus", u"GetPostMakeStatusData", u"GetTimelineDuration", u"SetupRenderTL2Wnd",
      u"RefreshTL2Wnd", u"SetRenderTL2WndVolume", u"GetRenderTL2WndVolume", u"GetRenderTL2WndStatus",
      u"StartRenderTL2WndProc", u"StopRenderTL2WndProc", u"PauseRenderTL2WndProc", u"GetRenderTL2WndProgress",
      u"SeekToTL2WndProgress", u"ShutdownRenderTL2Wnd", u"ConfigRenderTL2File", u"StartRenderTL2FileProc",
      u"RefreshTL2File", u"GetRenderTL2FileProgress", u"StopRenderTL2FileProc", u"GetStyleCollection",
      u"GetLastErrorDescription", u"GetLastErrorCode", u"MusicLevel", u"SyncSoundLevel", u"SoundEffectLevel",
      u"AudioExtLevel", u"SmartJoin", u"ScaleMusic", u"NormalizeMusic", u"FaceBias", u"MotionBias",
      u"BrightnessBias", u"MinImgSegDuration", u"AspectRatio", u"DisableImagePanZoom", u"DisableFastSlowMo",
      u"DisableBiases"};
  // Ids count positions: a property's get and put take two.
  DISPID expected = 0x60020000;
  for (const char16_t* name : methods) {
    EXPECT_EQ(Id(name), expected) << platform_utf16_to_utf8(name);
    expected += expected < 0x60020000 + 35 ? 1 : 2;
  }
  UINT count = 0;
  EXPECT_EQ(dual_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(dual_->GetTypeInfo(0, 0x400, &info), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(attr->guid == IID_IDualZDCore);
  EXPECT_EQ(attr->cFuncs, 65);  // 35 methods and 15 properties with get and put
  info->ReleaseTypeAttr(attr);
  info->Release();
}

// Every member is invoked by name with arguments of its types: each call reaches the core (no
// dispatch failure), the wrappers answer a boolean.
TEST_F(Dual, EveryMemberInvokedByName) {
  const std::string out = root_.path() + "/out.mpg";
  const std::u16string outPath = platform_utf8_to_utf16(out);
  struct Row {
    const char16_t* name;
    WORD flags;
    std::vector<VARIANT> args;
    VARTYPE result;
  };
  const WORD M = DISPATCH_METHOD, G = DISPATCH_PROPERTYGET;
  std::vector<Row> rows = {
      {u"Init", M, {U4(0)}, VT_BOOL},
      {u"Reset", M, {}, VT_EMPTY},
      {u"CreateZDSource", M, {U4(9)}, VT_DISPATCH},
      {u"AddSourceFile", M, {U4(9), Str(u""), U4(0)}, VT_BOOL},
      {u"AddSource", M, {U4(1), Disp(nullptr), U4(0)}, VT_BOOL},
      {u"SetActiveZDStyle", M, {Str(u"none")}, VT_BOOL},
      {u"GetActiveZDStyle", M, {}, VT_BSTR},
      {u"StartAnalysisProc", M, {U4(0)}, VT_BOOL},
      {u"GetAnalysisProgress", M, {}, VT_R8},
      {u"StopAnalysisProc", M, {}, VT_EMPTY},
      {u"MakeZanduTimeline", M, {U4(0), R8(0)}, VT_BOOL},
      {u"GetMakeProgress", M, {}, VT_R8},
      {u"CancelMake", M, {}, VT_EMPTY},
      {u"GetPostMakeStatus", M, {}, VT_UI4},
      {u"GetPostMakeStatusData", M, {U4(1)}, VT_UI4},
      {u"GetTimelineDuration", M, {U4(1)}, VT_R8},
      {u"SetupRenderTL2Wnd", M, {U4(1), H(0), I4(0), I4(0), I4(320), I4(240), H(0)}, VT_BOOL},
      {u"RefreshTL2Wnd", M, {U4(1), H(0), I4(0), I4(0), I4(320), I4(240), H(0)}, VT_EMPTY},
      {u"SetRenderTL2WndVolume", M, {U4(1), R8(0.5)}, VT_EMPTY},
      {u"GetRenderTL2WndVolume", M, {U4(1)}, VT_R8},
      {u"GetRenderTL2WndStatus", M, {U4(1)}, VT_UI4},
      {u"StartRenderTL2WndProc", M, {U4(1)}, VT_EMPTY},
      {u"StopRenderTL2WndProc", M, {U4(1)}, VT_EMPTY},
      {u"PauseRenderTL2WndProc", M, {U4(1)}, VT_R8},
      {u"GetRenderTL2WndProgress", M, {U4(1)}, VT_R8},
      {u"SeekToTL2WndProgress", M, {U4(1), R8(0.5)}, VT_EMPTY},
      {u"ShutdownRenderTL2Wnd", M, {U4(1)}, VT_EMPTY},
      {u"ConfigRenderTL2File", M, {Str(u"")}, VT_EMPTY},
      {u"StartRenderTL2FileProc", M, {Str(outPath.c_str()), H(0), I4(0), I4(0), I4(320), I4(240), H(0)}, VT_BOOL},
      {u"RefreshTL2File", M, {H(0), I4(0), I4(0), I4(320), I4(240), H(0)}, VT_EMPTY},
      {u"GetRenderTL2FileProgress", M, {}, VT_R8},
      {u"StopRenderTL2FileProc", M, {}, VT_EMPTY},
      {u"GetStyleCollection", M, {}, VT_DISPATCH},
      {u"GetLastErrorDescription", M, {}, VT_BSTR},
      {u"GetLastErrorCode", M, {}, VT_UI4},
  };
  for (const char16_t* prop : {u"MusicLevel", u"SyncSoundLevel", u"SoundEffectLevel", u"AudioExtLevel", u"FaceBias",
                               u"MotionBias", u"BrightnessBias", u"MinImgSegDuration"})
    rows.push_back({prop, G, {}, VT_R8});
  for (const char16_t* prop : {u"SmartJoin", u"ScaleMusic", u"NormalizeMusic", u"DisableImagePanZoom",
                               u"DisableFastSlowMo", u"DisableBiases"})
    rows.push_back({prop, G, {}, VT_BOOL});
  rows.push_back({u"AspectRatio", G, {}, VT_UI4});
  const HRESULT dispatchFailures[] = {DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH,
                                      DISP_E_PARAMNOTFOUND, DISP_E_NONAMEDARGS, DISP_E_EXCEPTION};
  for (Row& row : rows) {
    SCOPED_TRACE(platform_utf16_to_utf8(row.name));
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = Call(row.name, row.flags, row.args, &result);
    for (HRESULT failure : dispatchFailures) EXPECT_NE(hr, failure);
    if (row.result != VT_EMPTY && SUCCEEDED(hr)) {
      EXPECT_EQ(result.vt, row.result);
    }
    VariantClear(&result);
    for (VARIANT& a : row.args) VariantClear(&a);
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Calls by name reach the shared operations: settings, errors, the style collection and Init.
TEST_F(Dual, CallsByNameReachTheCore) {
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(Call(u"MotionBias", DISPATCH_PROPERTYPUT, {R8(0.25)}, nullptr), S_OK);
  ASSERT_EQ(Call(u"MotionBias", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_R8);
  EXPECT_EQ(result.dblVal, 0.25);
  ASSERT_EQ(Call(u"AspectRatio", DISPATCH_PROPERTYPUT, {U4(1)}, nullptr), S_OK);
  ASSERT_EQ(Call(u"AspectRatio", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(result.ulVal, 1u);

  // Init through the wrapper: success, then a setup failure as S_FALSE with false.
  ASSERT_EQ(Call(u"Init", DISPATCH_METHOD, {U4(0)}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_TRUE);
  UnregisterServer("{C372F2F8-8B15-49C1-9784-3D9CB23D3140}");  // the global text format cannot be made
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(dual_->Init(0, &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  EXPECT_EQ(dual_->Init(0, nullptr), S_FALSE);
  ASSERT_EQ(Call(u"GetLastErrorCode", DISPATCH_METHOD, {}, &result), S_OK);
  EXPECT_EQ(result.ulVal, 102u);
  ASSERT_EQ(Call(u"GetLastErrorDescription", DISPATCH_METHOD, {}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(result.bstrVal, SysStringLen(result.bstrVal)), u"Cannot setup default text format");
  VariantClear(&result);

  // The style collection as IDispatch, answering IZDStyleCollection too.
  ASSERT_EQ(Call(u"GetStyleCollection", DISPATCH_METHOD, {}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_DISPATCH);
  IZDStyleCollection* styles = nullptr;
  EXPECT_EQ(result.pdispVal->QueryInterface(IID_IZDStyleCollection, reinterpret_cast<void**>(&styles)), S_OK);
  IZDStyleCollection* custom = nullptr;
  ASSERT_EQ(core_->GetStyleCollection(&custom), S_OK);
  EXPECT_EQ(styles, custom);
  custom->Release();
  styles->Release();
  VariantClear(&result);
  EXPECT_EQ(dual_->GetStyleCollection(static_cast<IDispatch**>(nullptr)), E_POINTER);

  // SetActiveZDStyle of a style never enumerated: S_FALSE with false.
  VARIANT name;
  VariantInit(&name);
  name.vt = VT_BSTR;
  name.bstrVal = SysAllocString(u"none");
  EXPECT_EQ(Call(u"SetActiveZDStyle", DISPATCH_METHOD, {name}, &result), S_FALSE);
  EXPECT_EQ(result.boolVal, VARIANT_FALSE);
  VariantClear(&name);
}

// AddSource with nothing usable fails without reaching the core: nothing is created, the last
// error stays.
TEST_F(Dual, AddSourceOfANonSource) {
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(dual_->AddSource(1, static_cast<IDispatch*>(nullptr), 0, &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  IDispatch* notSource = nullptr;
  ASSERT_EQ(core_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&notSource)), S_OK);
  ok = VARIANT_TRUE;
  EXPECT_EQ(dual_->AddSource(1, notSource, 0, &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  notSource->Release();
  EXPECT_EQ(LastError(), "0 ");
  EXPECT_TRUE(outside_take_calls().empty());  // no collection was made
}

}  // namespace
