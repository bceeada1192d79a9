// A filter module for the registration tests: two filters with setup data, one also
// registered in a second category under its name.
#include "dshow/register.h"

namespace {
constexpr CLSID kProbeTransform = {0x6C1F2A10, 0x3B5D, 0x4A71, {0x8E, 0x22, 0x51, 0x0A, 0x9C, 0x7D, 0x20, 0x01}};
constexpr CLSID kProbeEncoder = {0x6C1F2A10, 0x3B5D, 0x4A71, {0x8E, 0x22, 0x51, 0x0A, 0x9C, 0x7D, 0x20, 0x02}};

const REGPINTYPES kVideoAny[] = {{&MEDIATYPE_Video, &GUID_NULL}};
const REGPINTYPES kVideoOut[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YV12}, {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}};
const AMOVIESETUP_PIN kTransformPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kVideoAny},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 2, kVideoOut},
};
const AMOVIESETUP_FILTER kTransformSetup = {&kProbeTransform, u"Probe Transform", MERIT_NORMAL, 2, kTransformPins};
const AMOVIESETUP_FILTER kEncoderSetup = {&kProbeEncoder, u"Probe Encoder", MERIT_DO_NOT_USE, 1, kTransformPins};
}  // namespace

CFactoryTemplate g_Templates[] = {
    {u"Probe Transform", &kProbeTransform, nullptr, nullptr, &kTransformSetup},
    {u"Probe Encoder", &kProbeEncoder, nullptr, nullptr, &kEncoderSetup},
};
int g_cTemplates = 2;

ZANDU_COM_SERVER_EXPORTS(g_Templates, g_cTemplates)

ZANDU_EXPORT HRESULT DllRegisterServer() {
  HRESULT hr = AMovieDllRegisterServer2(TRUE);
  if (FAILED(hr)) return hr;
  IFilterMapper2* mapper = nullptr;
  hr = CreateFilterMapper2(nullptr, IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
  if (FAILED(hr)) return hr;
  REGFILTER2 rf{};
  rf.dwVersion = 1;
  rf.dwMerit = MERIT_UNLIKELY;
  rf.cPins = 2;
  rf.rgPins = kTransformPins;
  hr = mapper->RegisterFilter(kProbeEncoder, u"Probe Encoder", nullptr, &CLSID_MediaEncoderCategory, u"Probe Encoder",
                              &rf);
  mapper->Release();
  return hr;
}

ZANDU_EXPORT HRESULT DllUnregisterServer() {
  HRESULT hr = AMovieDllRegisterServer2(FALSE);
  if (FAILED(hr)) return hr;
  IFilterMapper2* mapper = nullptr;
  hr = CreateFilterMapper2(nullptr, IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
  if (FAILED(hr)) return hr;
  hr = mapper->UnregisterFilter(&CLSID_MediaEncoderCategory, u"Probe Encoder", kProbeEncoder);
  mapper->Release();
  return hr;
}
