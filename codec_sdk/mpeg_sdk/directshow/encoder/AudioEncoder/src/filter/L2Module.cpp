/*
 * Holds the constant tables that describe the encoder filter, its pins and its pages, and hands
 * them out through one descriptor. The module's exports take the class table and its count from
 * that descriptor, and registration and unregistration both work from it, so the two stay in step.
 * The array counts are written by hand: a fourth template, for instance, also needs the 3 in the
 * descriptor raised.
 */
#include "L2Module.h"

#include "L2EncFilter.h"
#include "L2Pages.h"
#include "com/server.h"

namespace {

const REGPINTYPES kInputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}, {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM_ALT}};
const REGPINTYPES kOutputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload_L2},
                                    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG2_AUDIO}};
const AMOVIESETUP_PIN kPins[] = {
    {u"in", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 2, kInputTypes},
    {u"out", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 2, kOutputTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_L2AudioEncoder, kL2FilterName, 0x00200000, 2, kPins};
const REGFILTER2 kMapper = {1, 0x00800001, {{2, kPins}}};
const CLSID* const kCategories[] = {&CLSID_AudioCompressorCategory, &CLSID_MediaEncoderCategory};

CFactoryTemplate kTemplates[] = {
    {kL2FilterName, &CLSID_L2AudioEncoder, CL2EncFilter::CreateInstance, nullptr, &kSetup},
    {u"About", &CLSID_L2AboutPage, L2CreateAboutPage, nullptr, nullptr},
    {u"Settings", &CLSID_L2SettingsPage, L2CreateSettingsPage, nullptr, nullptr},
};

}  // namespace

const FilterModuleDesc& L2ModuleDesc() {
  static const FilterModuleDesc desc = {kTemplates, 3, &CLSID_L2AudioEncoder, kL2FilterName, kCategories, 2,
                                        &kMapper, true, kTemplates};
  return desc;
}

std::u16string L2HostKey() { return FilterFrameHostKey(kL2KeyStem); }

// The settings tree is deleted even when unregistration fails, and only the unregistration's
// result is returned.
HRESULT L2Unregister() {
  const HRESULT hr = FilterFrameUnregister(L2ModuleDesc());
  ComDeleteKeyTree(HKEY_CURRENT_USER, u"Software\\Korvane (Zandu)\\Korvane (Zandu) Layer II Audio Encoder");
  return hr;
}
