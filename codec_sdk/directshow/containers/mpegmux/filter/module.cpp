// The module's exports: the class factory table, registration of the filter with its pins.
#include "com/server.h"
#include "dshow/register.h"
#include "mux_filter.h"
#include "mux_ids.h"
#include "mux_page.h"

using namespace muxmpeg;

namespace {

// The index list, the array size of 28 and the literal 28 in kPins have to change together when an
// input type is added. T copies the major type and subtype from row k of kInputTypes, so the
// registered order follows that table.
const REGPINTYPES kInputPinTypes[28] = {
#define T(k) {kInputTypes[k].major, kInputTypes[k].sub}
    T(0), T(1), T(2), T(3), T(4), T(5), T(6), T(7), T(8), T(9), T(10), T(11), T(12), T(13),
    T(14), T(15), T(16), T(17), T(18), T(19), T(20), T(21), T(22), T(23), T(24), T(25), T(26), T(27),
#undef T
};
const REGPINTYPES kOutputPinTypes[3] = {
    {kOutputTypes[0].major, kOutputTypes[0].sub},
    {kOutputTypes[1].major, kOutputTypes[1].sub},
    {kOutputTypes[2].major, kOutputTypes[2].sub},
};
// The input entry sets the last flag, bMany, because the filter creates input pins in number; the
// output entry sets bOutput instead. The counts 28 and 3 must match the two type arrays above.
const REGFILTERPINS kPins[2] = {
    {u"Input", FALSE, FALSE, FALSE, TRUE, &GUID_NULL, u"Output", 28, kInputPinTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, u"Input", 3, kOutputPinTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_MpegMuxFilter, u"Korvane (Zandu) MPEG Multiplexer", MERIT_DO_NOT_USE, 2, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {u"Korvane (Zandu) MPEG Multiplexer", &CLSID_MpegMuxFilter, CMpegMuxFilter::CreateInstance, nullptr, &kSetup},
    {u"Korvane (Zandu) MPEG Multiplexer Property Page", &CLSID_MpegMuxPropPage, CMpegMuxPropPage::CreateInstance,
     nullptr, nullptr},
};
// This has to equal the number of entries in g_Templates, since the exports walk the table by this
// count.
int g_cTemplates = 2;

namespace {
// The page's resources are known as the module loads.
[[maybe_unused]] const bool kResources = (register_page_resources(), true);
}  // namespace

ZANDU_COM_SERVER_EXPORTS(g_Templates, g_cTemplates)

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  // The class table is registered first; the mapper call further down then lists the filter in the
  // multiplexer category as well. A failure here returns before a mapper is created, so there is
  // nothing to release.
  HRESULT hr = AMovieDllRegisterServer2(TRUE);
  if (FAILED(hr)) return hr;
  IFilterMapper2* mapper = nullptr;
  hr = CreateFilterMapper2(nullptr, IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
  if (FAILED(hr)) return hr;
  REGFILTER2 rf{};
  // Version 1 of REGFILTER2 selects the form with cPins and rgPins, which lets kPins serve both
  // registrations.
  rf.dwVersion = 1;
  rf.dwMerit = MERIT_DO_NOT_USE;
  rf.cPins = 2;
  rf.rgPins = kPins;
  hr = mapper->RegisterFilter(CLSID_MpegMuxFilter, u"Korvane (Zandu) MPEG Multiplexer", nullptr,
                              &CLSID_MediaMultiplexerCategory, u"Korvane (Zandu) MPEG Multiplexer", &rf);
  mapper->Release();
  return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  // The mapper step runs even when this call fails, so the category entry is still removed. The
  // value returned is that of this first call; the mapper's result does not change it.
  HRESULT hr = AMovieDllRegisterServer2(FALSE);
  IFilterMapper2* mapper = nullptr;
  if (SUCCEEDED(CreateFilterMapper2(nullptr, IID_IFilterMapper2, reinterpret_cast<void**>(&mapper)))) {
    mapper->UnregisterFilter(&CLSID_MediaMultiplexerCategory, u"Korvane (Zandu) MPEG Multiplexer", CLSID_MpegMuxFilter);
    mapper->Release();
  }
  return hr;
}
