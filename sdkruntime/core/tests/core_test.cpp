// The core object through the runtime module: its interfaces, Init and its failures, the
// last-error record and its error information, Reset, the collections and the duration
// estimates over the style and analysis-information stand-ins.
#include "../../base/tests/slot_of.h"
#include "CZDCore.h"
#include "core_fixture.h"

#include <algorithm>

#include "com/registrar.h"

namespace {

using CoreObject = CoreTest;

std::string Folder(IZDGlobalEnvironment* env, HRESULT (IZDGlobalEnvironment::*get)(BSTR*)) {
  CoreBstr value;
  EXPECT_EQ((env->*get)(&value), S_OK);
  return value.utf8();
}

TEST_F(CoreObject, InterfacesAndClassInformation) {
  // Every interface of the map answers, and IUnknown is the first entry's.
  const IID* map[] = {&IID_IZDTLQuery, &IID_IZDTweakTimeline, &IID_IZDGlobalEnvironment, &IID_IZDProductionSetting,
                      &IID_IZDAudioExt, &IID_IZDCoreFactory, &IID_IZDCore, &IID_IDualZDCore, &IID_IDispatch,
                      &IID_ISupportErrorInfo, &IID_IConnectionPointContainer, &IID_IProvideClassInfo,
                      &IID_IProvideClassInfo2, &IID_IObjectSafety};
  for (const IID* iid : map) {
    IUnknown* p = nullptr;
    EXPECT_EQ(core_->QueryInterface(*iid, reinterpret_cast<void**>(&p)), S_OK);
    if (p) p->Release();
  }
  IUnknown* unknown = As<IUnknown>(IID_IUnknown);
  IZDTLQuery* first = As<IZDTLQuery>(IID_IZDTLQuery);
  EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(first));
  unknown->Release();
  first->Release();

  ISupportErrorInfo* sei = As<ISupportErrorInfo>(IID_ISupportErrorInfo);
  for (const IID* iid : {&IID_IDualZDCore, &IID_IZDCore, &IID_IZDProductionSetting, &IID_IZDGlobalEnvironment,
                         &IID_IZDTweakTimeline, &IID_IZDAudioExt})
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(*iid), S_OK);
  for (const IID* iid : {&IID_IZDTLQuery, &IID_IZDCoreFactory, &IID_IDispatch, &IID_IUnknown})
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(*iid), S_FALSE);
  sei->Release();

  // The core deletes, writes and reads files its callers name: it claims no safety option.
  IObjectSafety* safety = As<IObjectSafety>(IID_IObjectSafety);
  DWORD supported = 7, enabled = 7;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                              INTERFACESAFE_FOR_UNTRUSTED_CALLER),
            E_FAIL);
  // The persistence interfaces: the core has none.
  const IID persistStream = {0x00000109, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(persistStream, &supported, &enabled), E_NOINTERFACE);
  safety->Release();

  IProvideClassInfo2* info = As<IProvideClassInfo2>(IID_IProvideClassInfo2);
  GUID guid = IID_IZDCore;
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), E_FAIL);
  EXPECT_TRUE(guid == GUID_NULL);
  EXPECT_EQ(info->GetGUID(2, &guid), E_INVALIDARG);
  ITypeInfo* type = nullptr;
  ASSERT_EQ(info->GetClassInfo(&type), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(type->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(attr->guid == CLSID_ZDCore);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  type->ReleaseTypeAttr(attr);
  type->Release();
  info->Release();
}

// The engine is loaded from the folder of the module the core comes from: made from this test
// program's folder, which holds no engine, the creation fails as out of memory.
TEST_F(CoreObject, CreationWithoutTheEngineBesideTheModule) {
  ComRegisterBuiltinClass(CLSID_ZDCore, &ZDCreateCore);
  IZDCore* core = reinterpret_cast<IZDCore*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_ZDCore, nullptr, CLSCTX_ALL, IID_IZDCore, reinterpret_cast<void**>(&core)),
            E_OUTOFMEMORY);
  EXPECT_EQ(core, nullptr);
  ComUnregisterBuiltinClass(CLSID_ZDCore);
  ULONG code = 7;
  EXPECT_EQ(core_->GetLastErrorCode(&code), S_OK);  // nothing recorded anywhere
  EXPECT_EQ(code, 0u);
}

// Init(0) sets the default folders, the renderer classes and the global text format and
// creates nothing else; folders set before are replaced; the component bits enumerate.
TEST_F(CoreObject, InitSetsDefaults) {
  IZDGlobalEnvironment* env = As<IZDGlobalEnvironment>(IID_IZDGlobalEnvironment);
  ASSERT_EQ(env->put_UserFolder(CoreBstr(u"/elsewhere/users")), S_OK);
  ASSERT_EQ(env->put_DescriptorFolder(CoreBstr(u"/elsewhere/dscrp")), S_OK);
  IZDTextFormat* format = nullptr;
  EXPECT_EQ(env->get_GlobalTextFormat(&format), S_OK);
  EXPECT_EQ(format, nullptr);

  ASSERT_EQ(core_->Init(0), S_OK);
  EXPECT_EQ(Folder(env, &IZDGlobalEnvironment::get_DescriptorFolder),
            root_.path() + "/ProgramData/zandu Technologies/071203/dscrp/");
  EXPECT_EQ(Folder(env, &IZDGlobalEnvironment::get_UserFolder),
            root_.path() + "/user/zandu Technologies/UserProfiles/");
  EXPECT_EQ(Folder(env, &IZDGlobalEnvironment::get_ScratchFolder),
            root_.path() + "/ProgramData/zandu Technologies/071203/scratch/");
  for (DWORD type : {1u, 2u, 3u, 5u}) {
    GUID guid{};
    EXPECT_EQ(env->GetRenderGUID(type, &guid), S_OK) << type;
  }
  GUID none{};
  EXPECT_EQ(env->GetRenderGUID(4, &none), E_FAIL);
  ASSERT_EQ(env->get_GlobalTextFormat(&format), S_OK);
  ASSERT_NE(format, nullptr);
  format->Release();
  // Init(0) reaches no outside object: no style collection, no intelligence object.
  EXPECT_TRUE(outside_take_calls().empty());

  // Every Init puts the folders back.
  ASSERT_EQ(env->put_UserFolder(CoreBstr(u"/elsewhere/users")), S_OK);
  ASSERT_EQ(core_->Init(0), S_OK);
  EXPECT_EQ(Folder(env, &IZDGlobalEnvironment::get_UserFolder),
            root_.path() + "/user/zandu Technologies/UserProfiles/");
  env->Release();
  ULONG code = 7;
  EXPECT_EQ(core_->GetLastErrorCode(&code), S_OK);
  EXPECT_EQ(code, 0u);
}

TEST_F(CoreObject, InitEnumeratesStylesAndTexts) {
  RegisterComponentStyle(true);
  struct Row {
    ULONG mode;
    std::vector<std::string> styles;  // the style collection's names after Init
    bool textsEnumerated;
  };
  const Row rows[] = {
      {0x1, {}, false},                      // no component bit: no component style
      {0x1000001, {"standin"}, true},        // styles and texts
      {0x1000000, {}, true},                 // texts only
      {0x4000000, {}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    IZDCore* core = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ZDCore, nullptr, CLSCTX_ALL, IID_IZDCore, reinterpret_cast<void**>(&core)), S_OK);
    outside_take_calls();
    EXPECT_EQ(core->Init(row.mode), S_OK);
    IZDStyleCollection* styles = nullptr;
    ASSERT_EQ(core->GetStyleCollection(&styles), S_OK);
    ULONG size = 0;
    EXPECT_EQ(styles->get_Size(&size), S_OK);
    std::vector<std::string> names;
    for (ULONG i = 0; i < size; ++i) {
      CoreBstr name;
      EXPECT_EQ(styles->GetZDStyleInternalName(i, &name), S_OK);
      names.push_back(name.utf8());
    }
    EXPECT_EQ(names, row.styles);
    // The texts were enumerated by Init: the text module was asked for its information.
    bool asked = false;
    for (const OutsideCall& c : outside_take_calls()) asked |= c.object == "ZDTextModule";
    EXPECT_EQ(asked, row.textsEnumerated);
    styles->Release();
    EXPECT_EQ(core->Release(), 0u);
  }
}

// A setup failure of Init with its code, text and error information; the last error stays
// through later successes.
TEST_F(CoreObject, InitFailuresAndLastError) {
  CoreBstr none;
  ULONG code = 7;
  EXPECT_EQ(core_->GetLastErrorCode(&code), S_OK);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(core_->GetLastErrorDescription(&none), S_OK);
  EXPECT_TRUE(none.null());
  EXPECT_EQ(core_->GetLastErrorCode(nullptr), E_POINTER);
  EXPECT_EQ(core_->GetLastErrorDescription(nullptr), E_POINTER);

  // The default folders are never empty (a base the shell cannot give is reported and the
  // parts are joined onto an empty one), so the setup failure left to see is the text format's.
  UnregisterServer("{C372F2F8-8B15-49C1-9784-3D9CB23D3140}");
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(core_->Init(0), E_FAIL);
  EXPECT_EQ(LastError(), "102 Cannot setup default text format");
  EXPECT_EQ(ErrorInfo(), "ZDRuntime.ZDCore.1: Cannot setup default text format");
  // Back to a sound setup: the success keeps the last failure.
  ASSERT_EQ(outside_register_module(RuntimeFolder() + "/ZDRuntime.so"), S_OK);
  EXPECT_EQ(core_->Init(0), S_OK);
  EXPECT_EQ(LastError(), "102 Cannot setup default text format");
}

// Reset creates nothing, cancels nothing it does not have, brings the settings back and keeps
// the environment and the last error; the collections are emptied and the active style cleared.
TEST_F(CoreObject, Reset) {
  EXPECT_EQ(core_->Reset(), S_OK);
  EXPECT_TRUE(outside_take_calls().empty());  // no collection, no intelligence object was made

  RegisterComponentStyle();
  ASSERT_EQ(core_->Init(0x1000001), S_OK);
  IZDProductionSetting* settings = As<IZDProductionSetting>(IID_IZDProductionSetting);
  ASSERT_EQ(settings->put_MusicLevel(0.5), S_OK);
  ASSERT_EQ(settings->put_SmartJoin(VARIANT_TRUE), S_OK);
  IZDGlobalEnvironment* env = As<IZDGlobalEnvironment>(IID_IZDGlobalEnvironment);
  ASSERT_EQ(env->put_ScratchFolder(CoreBstr(u"/scratch/here")), S_OK);
  double dur = 1.0;
  EXPECT_EQ(core_->get_FinalMusicDurationEst(&dur), S_FALSE);  // records 104
  ASSERT_EQ(core_->SetActiveZDStyle(CoreBstr(u"standin")), S_OK);
  IZDStyleCollection* styles = nullptr;
  ASSERT_EQ(core_->GetStyleCollection(&styles), S_OK);

  EXPECT_EQ(core_->Reset(), S_OK);
  double level = 0;
  EXPECT_EQ(settings->get_MusicLevel(&level), S_OK);
  EXPECT_EQ(level, 1.0);
  VARIANT_BOOL join = VARIANT_TRUE;
  EXPECT_EQ(settings->get_SmartJoin(&join), S_OK);
  EXPECT_EQ(join, VARIANT_FALSE);
  CoreBstr active;
  EXPECT_EQ(styles->GetActiveZDStyle(&active), S_OK);
  EXPECT_EQ(active.str(), u"");
  EXPECT_EQ(Folder(env, &IZDGlobalEnvironment::get_ScratchFolder), "/scratch/here/");
  EXPECT_EQ(LastError(), "104 No active ZDStyle selected");
  styles->Release();
  env->Release();
  settings->Release();
}

TEST_F(CoreObject, CollectionsAreMadeOnceAndHandedOutWithAReference) {
  EXPECT_EQ(core_->GetStyleCollection(nullptr), E_POINTER);
  EXPECT_EQ(core_->GetVisualSourceCollection(nullptr), E_POINTER);
  EXPECT_EQ(core_->GetMusicSourceCollection(nullptr), E_POINTER);
  IZDStyleCollection *a = nullptr, *b = nullptr;
  ASSERT_EQ(core_->GetStyleCollection(&a), S_OK);
  ASSERT_EQ(core_->GetStyleCollection(&b), S_OK);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // The core's reference and the two handed out.
  EXPECT_EQ(a->AddRef(), 4u);
  a->Release();
  a->Release();
  b->Release();

  IZDSourceCollection *visual = nullptr, *visual2 = nullptr, *music = nullptr;
  ASSERT_EQ(core_->GetVisualSourceCollection(&visual), S_OK);
  ASSERT_EQ(core_->GetVisualSourceCollection(&visual2), S_OK);
  ASSERT_EQ(core_->GetMusicSourceCollection(&music), S_OK);
  EXPECT_EQ(visual, visual2);
  EXPECT_NE(static_cast<void*>(visual), static_cast<void*>(music));
  // A source collection is bound to the intelligence object, made once and set up once: the
  // weights and the seed 0.
  const std::vector<std::string> calls = Calls("ZDAnalysisInfo");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "7: SetWeights 1, 1"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "11: SetRandomSeed 0"), 1);
  visual->Release();
  visual2->Release();
  music->Release();
}

// The two estimates: without an active style 104 and S_FALSE; with one, the options, the
// calls on the intelligence object and the style in order, and the style's default length.
TEST_F(CoreObject, DurationEstimates) {
  EXPECT_EQ(core_->get_FinalMusicDurationEst(nullptr), E_POINTER);
  double dur = 5.0;
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(core_->get_FinalVisualsDurationEst(&dur), S_FALSE);
  EXPECT_EQ(dur, 0.0);
  EXPECT_EQ(LastError(), "104 No active ZDStyle selected");
  EXPECT_EQ(ErrorInfo(), "ZDRuntime.ZDCore.1: No active ZDStyle selected");

  RegisterComponentStyle();
  ASSERT_EQ(core_->Init(0x1000001), S_OK);
  ASSERT_EQ(core_->SetActiveZDStyle(CoreBstr(u"standin")), S_OK);
  outside_take_calls();
  struct Row {
    HRESULT (IZDCore::*estimate)(double*);
    std::vector<std::string> calls;
  };
  const Row rows[] = {
      {&IZDCore::get_FinalMusicDurationEst,
       {"ZDAnalysisInfo 16: SetOption 1, 0", "ZDAnalysisInfo 16: SetOption 2, 0", "ZDAnalysisInfo 16: SetOption 256, 0",
        "ZDAnalysisInfo 16: SetOption 512, 1", "ZDAnalysisInfo 5: PrepareMusicEstimate", "ZDStyle 3: ",
        "ZDStyle 4: PrepareEstimate 1", "ZDStyle 5: EstimateDurations", "ZDAnalysisInfo 16: SetOption 256, 1"}},
      {&IZDCore::get_FinalVisualsDurationEst,
       {"ZDAnalysisInfo 16: SetOption 1, 0", "ZDAnalysisInfo 16: SetOption 2, 0", "ZDAnalysisInfo 16: SetOption 512, 0",
        "ZDAnalysisInfo 16: SetOption 256, 1", "ZDStyle 4: PrepareEstimate 1", "ZDStyle 5: EstimateDurations"}},
  };
  for (const Row& row : rows) {
    dur = 0;
    EXPECT_EQ((core_->*row.estimate)(&dur), S_OK);
    EXPECT_EQ(dur, 60.0);
    std::vector<std::string> calls;
    for (const OutsideCall& c : outside_take_calls())
      if (c.object == "ZDAnalysisInfo" || c.object == "ZDStyle")
        calls.push_back(c.object + " " + std::to_string(c.slot) + ": " + c.args);
    EXPECT_EQ(calls, row.calls);
  }
  // A failing style call is returned as it is, the length untouched.
  outside_script("ZDStyle", 5, 0, E_UNEXPECTED);
  dur = 3.0;
  EXPECT_EQ(core_->get_FinalVisualsDurationEst(&dur), E_UNEXPECTED);
  EXPECT_EQ(dur, 3.0);
}

// The intelligence object's and the style's methods the core calls sit in the slots the
// outside components answer.
TEST(CoreOutsideSlots, DeclaredWhereTheComponentsAnswer) {
  EXPECT_EQ(SlotOf(&IZDAnalysisInfo::ApplyOptions), 4);
  EXPECT_EQ(SlotOf(&IZDAnalysisInfo::PrepareMusicEstimate), 5);
  EXPECT_EQ(SlotOf(&IZDInfo::SetTargetDuration), 5);
  EXPECT_EQ(SlotOf(&IZDInfo::SetWeights), 7);
  EXPECT_EQ(SlotOf(&IZDInfo::SetShuffleLevel), 9);
  EXPECT_EQ(SlotOf(&IZDInfo::SetRandomSeed), 11);
  EXPECT_EQ(SlotOf(&IZDInfo::SetOption), 16);
  EXPECT_EQ(SlotOf(&IZDBias::EnableBiases), 3);
  EXPECT_EQ(SlotOf(&IZDBias::SetFaceBias), 5);
  EXPECT_EQ(SlotOf(&IZDBias::SetMotionBias), 7);
  EXPECT_EQ(SlotOf(&IZDBias::SetBrightnessBias), 9);
  EXPECT_EQ(SlotOf(&IZDImageDuration::SetMinImageSegDuration), 3);
  EXPECT_EQ(SlotOf(&IZDStyle::BeginMake), 3);
  EXPECT_EQ(SlotOf(&IZDStyle::PrepareEstimate), 4);
  EXPECT_EQ(SlotOf(&IZDStyle::EstimateDurations), 5);
}

}  // namespace

// A host that loads the module by a name relative to its working folder, and leaves that
// folder before it creates the core, still gets the engine beside the module.
TEST_F(CoreObject, CreationByAHostThatLoadedTheModuleByARelativeName) {
  const std::filesystem::path folder(RuntimeFolder());
  const std::string command = "cd '" + folder.parent_path().string() + "' && '" + zandu_test::bin_dir() +
                              "/zdrt_relative_host' '" + folder.filename().string() + "/ZDRuntime.so' / 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof(buf), pipe)) out += buf;
  EXPECT_EQ(pclose(pipe), 0) << out;
  EXPECT_EQ(out, "class factory 00000000, core 00000000\n");
}
