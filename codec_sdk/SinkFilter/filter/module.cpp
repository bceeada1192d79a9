// The module's exports: the factory table of the filter and its two pages, and the filter's
// registration with the filter mapper.
#include "com/server.h"
#include "dshow/register.h"
#include "sink_filter.h"
#include "sink_pages.h"

using namespace sink;

CFactoryTemplate g_Templates[] = {
    {u"Korvane (Zandu) Sink Filter", &CLSID_SinkFilter, CSinkFilter::CreateInstance, nullptr, SinkSetupData()},
    {u"About Property Page", &CLSID_SinkAboutPage, CSinkAboutPage::CreateInstance, nullptr, nullptr},
    {u"Property Page", &CLSID_SinkPropPage, CSinkPropPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = 3;

namespace {
[[maybe_unused]] const bool kResources = (RegisterSinkPageResources(), true);
}  // namespace

ZANDU_COM_SERVER_EXPORTS(g_Templates, g_cTemplates)

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
