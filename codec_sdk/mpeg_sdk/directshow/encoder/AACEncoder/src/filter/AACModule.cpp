/*
 * Builds the constant tables by which the module's filter and property pages are registered and
 * created. The media types feed the pins, the pins feed the setup and mapper records, and one
 * descriptor joins these to the factory templates.
 */
#include "AACModule.h"

#include "AACEncFilter.h"
#include "AACPages.h"

namespace {

const REGPINTYPES kInputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
const REGPINTYPES kOutputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_AAC_RAW}};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kInputTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kOutputTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_AACEncoder, kAACFilterName, 0x00100000, 2, kPins};
const REGFILTER2 kMapper = {1, 0x00100000, {{2, kPins}}};

// Only the filter carries setup data. The descriptor below gives the length as 3, so the two must
// change together.
CFactoryTemplate kTemplates[] = {
    {kAACFilterName, &CLSID_AACEncoder, CAACEncFilter::CreateInstance, nullptr, &kSetup},
    {u"Settings", &CLSID_AACSettingsPage, AACCreateSettingsPage, nullptr, nullptr},
    {u"About", &CLSID_AACAboutPage, AACCreateAboutPage, nullptr, nullptr},
};

}  // namespace

const FilterModuleDesc& AACModuleDesc() {
  static const FilterModuleDesc desc = {kTemplates, 3, &CLSID_AACEncoder, kAACFilterName, nullptr, 0,
                                        &kMapper, false, kTemplates};
  return desc;
}
