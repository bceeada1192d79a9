#include "ZDRuntimeModule.h"

#include <string>
#include <vector>

#include "com/registrar.h"

namespace {

const ZDClassEntry k_classes[] = {
    {"ZDSourceCollection_Music", &CLSID_ZDSourceCollection_Music, "{227D7651-1D96-4780-96F9-2E68866D3F85}", 103, nullptr},
    {"ZDSourceCollection_Visual", &CLSID_ZDSourceCollection_Visual, "{CBD21ABE-95ED-4C23-B68D-07D0C090D8CB}", 103, nullptr},
    {"ZDStyleCollection", &CLSID_ZDStyleCollection, "{12229371-EAE7-4BD5-8974-72547894334E}", 105, nullptr},
    {"ZDCore", &CLSID_ZDCore, "{30A8E5D8-A4BD-4038-981E-AD2B7AD781EA}", 104, nullptr},
    {"ZDRenderer_HX", &CLSID_ZDRenderer_HX, "{B445C3E4-C988-4923-B44A-E3A381C035B3}", 110, nullptr},
    {"ZDSource_Image", &CLSID_ZDSource_Image, "{6314831A-45A6-4077-9735-F5A307C904FD}", 102, nullptr},
    {"ZDSource_Music", &CLSID_ZDSource_Music, "{CB2D3258-5E35-4DF7-83A0-F7B3CA29B5D3}", 102, nullptr},
    {"ZDSource_Video", &CLSID_ZDSource_Video, "{26366CB0-183B-43B7-8AAF-F7CC9C05C4CC}", 102, nullptr},
    {"ZDStyleGroup", &CLSID_ZDStyleGroup, "{FE3FBF78-AF05-426D-8B73-4B6E249D6429}", 109, nullptr},
    {"ZDWnd", &CLSID_ZDWnd, "{CFD84CB1-B2DE-4BA1-871F-CC45F22CC81F}", 112, nullptr},
    {"ZDTextFormat", &CLSID_ZDTextFormat, "{C372F2F8-8B15-49C1-9784-3D9CB23D3140}", 111, nullptr},
};

const ZDInterfaceEntry k_interfaces[] = {
    {"IZDCore", {0x4ECACF79, 0x1369, 0x42D8, {0x85, 0xE6, 0x5D, 0x13, 0x7B, 0xE2, 0x58, 0xDF}}},
    {"IDualZDCore", {0x8CA88EF7, 0xACAD, 0x4505, {0x89, 0x02, 0x45, 0xFA, 0x8C, 0x42, 0xC3, 0x01}}},
    {"IZDProductionSetting", {0x4A71F820, 0xB1C7, 0x4ED4, {0x8F, 0xDC, 0xA7, 0x04, 0x05, 0xC8, 0x16, 0x55}}},
    {"IZDAudioExt", {0xE0410E39, 0x5B70, 0x4E33, {0xA0, 0xEC, 0xBE, 0x6F, 0xFD, 0x91, 0x7A, 0xCC}}},
    {"IZDCoreFactory", {0xA018713B, 0x9C75, 0x4BF6, {0xAF, 0x4C, 0x37, 0xEC, 0xCB, 0x20, 0x42, 0x92}}},
    {"IZDTLQuery", {0xC4D1D694, 0x717F, 0x4C06, {0xA8, 0xF3, 0x87, 0xEE, 0xD6, 0x53, 0xD4, 0x15}}},
    {"IZDTweakTimeline", {0x43FB877B, 0x5D48, 0x4BDA, {0x91, 0xF5, 0xFD, 0xF4, 0x3C, 0x98, 0x45, 0xD2}}},
    {"IZDGlobalEnvironment", {0x96A05DB1, 0xAEC7, 0x4BF8, {0xB7, 0xB5, 0x72, 0xDC, 0xEF, 0x64, 0xEA, 0x1F}}},
    {"IZDSource", {0xCA9CE3BC, 0xF5DE, 0x4656, {0xA3, 0x78, 0x9D, 0x66, 0x0B, 0x0D, 0x97, 0x82}}},
    {"IDualZDSource_Video", {0xC917EF29, 0xE767, 0x4681, {0x88, 0xDF, 0xEC, 0x3D, 0xA8, 0x34, 0x6F, 0xF9}}},
    {"IZDVideoInfo", {0x913905C5, 0x9041, 0x4D7F, {0xB2, 0xA5, 0x09, 0xA5, 0x79, 0xD5, 0xD4, 0xED}}},
    {"IZDHighlight", {0x8B35533E, 0xCB9C, 0x4D19, {0xAF, 0x92, 0x6E, 0xF6, 0x52, 0x67, 0xF1, 0x06}}},
    {"IZDExclude", {0xE232C382, 0x3DDC, 0x4969, {0xB0, 0x12, 0xED, 0x35, 0x3E, 0xEF, 0x6A, 0x2F}}},
    {"IZDSourceCaption", {0x99FB201E, 0x594E, 0x4F34, {0xB2, 0x65, 0x15, 0xF6, 0x99, 0x88, 0xED, 0xA0}}},
    {"IZDCaptionHighlight", {0xAA7821D4, 0xC2BF, 0x4A3D, {0xAE, 0x18, 0xA2, 0xF3, 0xF6, 0xF5, 0x9E, 0x36}}},
    {"IZDSyncHighlight", {0x68160F9A, 0x33BD, 0x4E3F, {0x94, 0x57, 0xBA, 0xF1, 0xCC, 0xAD, 0x0F, 0xA5}}},
    {"IZDHistogram", {0x352671B5, 0x5B37, 0x405D, {0xA7, 0xC3, 0xF7, 0xB2, 0x75, 0x6D, 0xB7, 0x29}}},
    {"IZDUsageInfo", {0xB1770717, 0xC62D, 0x469D, {0xA5, 0x20, 0x8A, 0x55, 0x1F, 0x4E, 0x15, 0x4F}}},
    {"IDualZDSource_Music", {0x9F131C80, 0xD0B4, 0x4642, {0x9B, 0x3E, 0x7F, 0xB3, 0xA5, 0xBD, 0x41, 0x58}}},
    {"IZDMusicInfo", {0xD04A6680, 0xCCCA, 0x4442, {0x88, 0xA6, 0xBC, 0xB4, 0xE8, 0x3D, 0x4D, 0x08}}},
    {"IDualZDSource_Image", {0x03958037, 0x3ACC, 0x4FCB, {0xAF, 0x6F, 0x40, 0x37, 0x3F, 0x80, 0x39, 0x77}}},
    {"IZDImageInfo", {0x56B15576, 0x47EC, 0x4D7E, {0x94, 0x0A, 0x83, 0xD2, 0xED, 0x72, 0xDB, 0xF8}}},
    {"IZDTargetRect", {0x265E07B0, 0x6EA2, 0x45D0, {0x90, 0x9D, 0x5E, 0x9A, 0x6F, 0xE6, 0xB0, 0xE4}}},
    {"IDualZDSourceCollection", {0xB8750FE2, 0xB679, 0x4C62, {0xAD, 0x5F, 0xFC, 0x50, 0x21, 0xA8, 0xEC, 0x50}}},
    {"IZDSourceCollection", {0x03CB79EF, 0xEE86, 0x4772, {0xA6, 0xF5, 0x08, 0xD4, 0x20, 0x8A, 0x82, 0xC9}}},
    {"IDualZDStyleCollection", {0x442ECD6C, 0x60CB, 0x493F, {0x93, 0x3E, 0xB1, 0x36, 0x3B, 0xA1, 0x20, 0x86}}},
    {"IZDStyleGroup", {0xCD4E6A7F, 0x4D82, 0x4F88, {0x9C, 0xF6, 0x5A, 0xF9, 0x08, 0x73, 0xC9, 0x77}}},
    {"IZDStyleCollection", {0x550B5651, 0xE845, 0x46B0, {0x93, 0x4B, 0x7C, 0x9A, 0x33, 0xD3, 0xBA, 0x00}}},
    {"IZDStyleEx", {0x5BB47426, 0x553E, 0x4BC6, {0xA6, 0x14, 0x47, 0x6B, 0xA5, 0x1E, 0x22, 0x56}}},
    {"IZDTitleCredits", {0x0A0A7943, 0xD5B7, 0x4CD9, {0xA0, 0xB4, 0x8C, 0xB0, 0xD5, 0x83, 0xA2, 0x29}}},
    {"IDualZDRenderer_HX", {0xA277EB7B, 0x00A2, 0x4079, {0x98, 0xB3, 0xFD, 0x65, 0xE2, 0xD0, 0xD6, 0x92}}},
    {"IZDRender", {0xFB5E5619, 0xF35E, 0x4C50, {0xA6, 0xA5, 0xB9, 0x88, 0x0C, 0x4C, 0xA6, 0xA4}}},
    {"IZDRenderHX", {0xF0EEDD0E, 0xC35B, 0x4A4F, {0x93, 0xD5, 0x22, 0x02, 0x1B, 0x46, 0x49, 0xD0}}},
    {"IZDTextFormat", {0xB1F22373, 0xB1EA, 0x4F10, {0x8A, 0xB0, 0x66, 0x65, 0x88, 0x77, 0x4A, 0xA6}}},
    {"IZDWnd", {0x5E065E10, 0xD5A9, 0x4DDF, {0x80, 0x65, 0x2F, 0x32, 0x5E, 0xED, 0x71, 0x47}}},
    {"_IDualZDCoreEvents", {0x342B6287, 0x2E39, 0x4B22, {0x94, 0x87, 0x31, 0xEA, 0x36, 0x50, 0xE0, 0xBA}}},
    {"_IZDWndEvents", {0x968F047E, 0x3DA2, 0x45B2, {0x89, 0x7C, 0x09, 0xF2, 0x2B, 0xB2, 0xDE, 0xC9}}},
};

constexpr const char* k_appid = "{61A1C364-0536-494E-899A-EC6498D5BC3E}";
constexpr const char* k_libid = "{641AEA3A-6948-4A33-8716-710597994F7B}";

std::string class_keys(const ZDClassEntry& c) {
  const std::string name = c.name, description = name + " Class";
  const std::string progid = "ZDRuntime." + name + ".1", independent = "ZDRuntime." + name;
  const bool control = c.script == 112;
  std::string s;
  s += "  " + progid + " = s '" + description + "'\n  {\n    CLSID = s '" + c.clsid_text + "'\n  }\n";
  s += "  " + independent + " = s '" + description + "'\n  {\n    CLSID = s '" + c.clsid_text + "'\n    CurVer = s '" +
       progid + "'\n  }\n";
  s += "  NoRemove CLSID\n  {\n    ForceRemove " + std::string(c.clsid_text) + " = s '" + description + "'\n    {\n";
  s += "      ProgID = s '" + progid + "'\n      VersionIndependentProgID = s '" + independent + "'\n";
  s += "      ForceRemove Programmable\n";
  s += "      InprocServer32 = s '%MODULE%'\n      {\n        val ThreadingModel = s 'Apartment'\n      }\n";
  if (control) {
    s += "      ForceRemove Control\n      ForceRemove Insertable\n";
    s += "      ForceRemove ToolboxBitmap32 = s '%MODULE%, 101'\n";
    s += "      MiscStatus = s '0'\n      {\n        '1' = s '131473'\n      }\n";
  } else {
    s += "      val AppID = s '%APPID%'\n";
  }
  s += "      TypeLib = s '" + std::string(k_libid) + "'\n";
  if (control) s += "      Version = s '1.0'\n";
  s += "    }\n  }\n";
  return s;
}

ComTypeLibInfo type_library(std::vector<ComTypeLibInterface>* storage) {
  storage->clear();
  for (const ZDInterfaceEntry& i : k_interfaces) storage->push_back({&i.iid, i.name});
  return ComTypeLibInfo{&LIBID_ZDRuntimeLib, 1, 0, "ZDRuntime 1.0 Type Library", storage->data(),
                        static_cast<int>(storage->size())};
}

ComReplacements replacements(const std::string& module_path) {
  return {{"MODULE", module_path}, {"APPID", k_appid}};
}

}  // namespace

const ZDClassEntry* ZDClassTable(int* count) {
  *count = static_cast<int>(sizeof k_classes / sizeof k_classes[0]);
  return k_classes;
}

const ZDInterfaceEntry* ZDTypeLibInterfaces(int* count) {
  *count = static_cast<int>(sizeof k_interfaces / sizeof k_interfaces[0]);
  return k_interfaces;
}

std::string ZDRegistrationScript(int script) {
  if (script == 101) {
    return "HKCR\n{\n  NoRemove AppID\n  {\n    '%APPID%' = s 'ZDRuntime'\n    'ZDRuntime.DLL'\n    {\n"
           "      val AppID = s '%APPID%'\n    }\n  }\n}\n";
  }
  std::string body;
  for (const ZDClassEntry& c : k_classes)
    if (c.script == script) body += class_keys(c);
  return body.empty() ? std::string() : "HKCR\n{\n" + body + "}\n";
}

HRESULT ZDRegisterServer(const std::string& module_path) {
  // The thread-locale switch around the scripts has nothing to switch here: scripts are parsed
  // the same under every locale.
  const ComReplacements r = replacements(module_path);
  HRESULT hr = ComRunRegistrarScript(ZDRegistrationScript(101).c_str(), r, true);
  if (FAILED(hr)) return hr;
  for (const ZDClassEntry& c : k_classes) {
    hr = ComRunRegistrarScript(ZDRegistrationScript(c.script).c_str(), r, true);
    if (FAILED(hr)) return hr;
  }
  std::vector<ComTypeLibInterface> storage;
  return ComRegisterTypeLib(type_library(&storage), module_path);
}

HRESULT ZDUnregisterServer() {
  const ComReplacements r = replacements(std::string());
  HRESULT hr = S_OK;
  for (const ZDClassEntry& c : k_classes) {
    hr = ComRunRegistrarScript(ZDRegistrationScript(c.script).c_str(), r, false);
    if (FAILED(hr)) return hr;
  }
  std::vector<ComTypeLibInterface> storage;
  hr = ComUnregisterTypeLib(type_library(&storage));
  if (FAILED(hr)) return hr;
  return ComRunRegistrarScript(ZDRegistrationScript(101).c_str(), r, false);
}

HRESULT ZDGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const ZDClassEntry& c : k_classes) {
    if (*c.clsid != clsid) continue;
    if (!c.create) return CLASS_E_CLASSNOTAVAILABLE;  // registered, not built yet
    static const std::vector<CFactoryTemplate> factories = [] {
      std::vector<CFactoryTemplate> out;
      for (const ZDClassEntry& e : k_classes)
        if (e.create) out.push_back(CFactoryTemplate{nullptr, e.clsid, nullptr, nullptr, nullptr, e.create});
      return out;
    }();
    return ComGetClassObject(factories.data(), static_cast<int>(factories.size()), clsid, riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}
