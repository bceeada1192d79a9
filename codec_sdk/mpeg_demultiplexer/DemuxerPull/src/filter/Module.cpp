// The module zandumpgdmx: its class factory table (both filters and three pages), its
// registration with the HKEY_CLASSES_ROOT "Filter" key, and the user's saved settings removed
// on every registration and unregistration.
#include <string>

#include "DemuxerFilter.h"
#include "FilterModule.h"
#include "PageResources.h"
#include "PropPageAbout.h"
#include "PropPageMain.h"
#include "com/api.h"
#include "com/server.h"

using DMX::DemuxerFilter;

CFactoryTemplate g_Templates[] = {
    {u"Korvane (Zandu) MPEG Demultiplexer", &CLSID_ZanduMpegDemultiplexer, DemuxerFilter::CreateDemultiplexer,
     nullptr, &DMX::kDemuxerSetup},
    {u"Korvane (Zandu) Stream Parser", &DMX::CLSID_ZanduStreamParser, DemuxerFilter::CreateStreamParser, nullptr,
     &DMX::kStreamParserSetup},
    {u"Settings", &CLSID_ZanduMpgDmxSettingsPage, PropPageMain::CreateInstance, nullptr, nullptr},
    {u"About", &CLSID_ZanduMpgDmxAboutPage, PropPageAbout::CreateInstanceDemux, nullptr, nullptr},
    {u"About", &CLSID_ZanduStreamParserAboutPage, PropPageAbout::CreateInstanceParser, nullptr, nullptr},
};
int g_cTemplates = 5;

namespace {

// The module's resources are known from the moment it is loaded.
__attribute__((constructor)) void RegisterModuleResources() {
  const VS_FIXEDFILEINFO version = MpgDmxVersionRecord();
  MpgDmxRegisterResources(&version);
}

// The current user's saved settings of the demultiplexer, with every subkey; a missing key
// counts as removed.
void DeleteSavedSettings() {
  BSTR name = nullptr;
  try {
    name = BuildSettingsKeyName();
  } catch (...) {
    return;
  }
  std::u16string key(name);
  SysFreeString(name);
  while (!key.empty() && key.back() == u'\\') key.pop_back();
  ComDeleteKeyTree(HKEY_CURRENT_USER, key.c_str());
}

}  // namespace

ZANDU_COM_SERVER_EXPORTS(g_Templates, g_cTemplates)

ZANDU_EXPORT HRESULT DllRegisterServer() {
  DeleteSavedSettings();
  return FilterModuleRegister(CLSID_ZanduMpegDemultiplexer);
}

ZANDU_EXPORT HRESULT DllUnregisterServer() {
  DeleteSavedSettings();
  return FilterModuleUnregister(CLSID_ZanduMpegDemultiplexer);
}
