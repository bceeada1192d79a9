// The module's exports: the factory table (the filter and its two pages) and registration.
#include "Pages.h"
#include "R35.h"
#include "R35Ids.h"
#include "com/server.h"
#include "dshow/register.h"

using namespace m2mux;

namespace {

// Static tables describe the filter and its pages to the COM server code: the setup record hangs
// on the filter's factory row, and the exported entry points work from that table.
const REGPINTYPES kAnyType = {&GUID_NULL, &GUID_NULL};
const REGFILTERPINS kPins[2] = {
    {u"Input", FALSE, FALSE, FALSE, TRUE, &GUID_NULL, nullptr, 1, &kAnyType},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, &kAnyType},
};
// This merit keeps automatic graph building from choosing the filter.
const AMOVIESETUP_FILTER kSetup = {&CLSID_R35Muxer, kFilterName, MERIT_DO_NOT_USE, 2, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {kFilterName, &CLSID_R35Muxer, CR35::CreateInstance, nullptr, &kSetup},
    {u"About", &CLSID_R35About, CVersionInfoPropPage::CreateInstance, nullptr, nullptr},
    {u"Settings", &CLSID_R35Settings, CR35PropertyPage::CreateInstance, nullptr, nullptr},
};
// Must equal the number of rows above.
int g_cTemplates = 3;

namespace {
// The comma expression makes the registration call run during static initialisation, when the
// module loads.
[[maybe_unused]] const bool kResources = (RegisterPageResources(), true);
}  // namespace

ZANDU_COM_SERVER_EXPORTS(g_Templates, g_cTemplates)

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
