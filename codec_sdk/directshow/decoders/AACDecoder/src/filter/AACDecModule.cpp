/*
 * Describes the decoder's module as static tables and creates its About page. AACDecModuleDesc
 * hands out the factory table, which leads to the pin and media type setup and to the creators of
 * the filter and its two property pages. Dialogs, strings, a bitmap and version data form a second
 * set, published through AACDecRegisterResources. Both page creators call that first, since the
 * pages refer to their dialogs and titles by number.
 */
#include "AACDecModule.h"

#include <new>

#include "AACDecFilter.h"
#include "FramePages.h"
#include "ui/resources.h"

namespace {

// The element count is repeated by hand in kPins (4 here, 1 for the output), so a subtype added
// here must also raise that number.
const REGPINTYPES kInputTypes[] = {
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_AAC},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_AAC_A106},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_AAC_0278},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MP4A},
};
const REGPINTYPES kOutputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 4, kInputTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kOutputTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_AACAudioDecoder, kAACDecFilterName, MERIT_PREFERRED, 2, kPins};

// AACDecModuleDesc states the length as 3; an entry added here has to be counted there as well.
CFactoryTemplate kTemplates[] = {
    {kAACDecFilterName, &CLSID_AACAudioDecoder, CAACDecFilter::CreateInstance, nullptr, &kSetup},
    {u"Settings", &CLSID_AACDecSettingsPage, AACDecCreateSettingsPage, nullptr, nullptr},
    {u"About", &CLSID_AACDecAboutPage, AACDecCreateAboutPage, nullptr, nullptr},
};

// Only the address matters: ui_module_instance receives it to find the instance the resources are
// registered under.
const char kAnchor = 0;
constexpr DWORD kStatic = WS_CHILD | WS_VISIBLE;
const UiDialogItem kAboutItems[] = {
    {"Static", "", 1054, kStatic, 20, 60, 200, 10},
    {"Static", "", 1055, kStatic, 20, 72, 200, 10},
    {"Static", "", 1020, kStatic, 20, 86, 200, 20},
};
const UiDialogItem kSettingsItems[] = {
    {"Button", "Output configuration", -1, kStatic | BS_GROUPBOX, 7, 7, 226, 60},
    {"Static", "Deliver channels", -1, kStatic, 14, 22, 70, 8},
    {"ComboBox", "", IDC_AACDEC_CHANNELS, kStatic | WS_TABSTOP | CBS_DROPDOWNLIST, 90, 20, 130, 80},
    {"Static", "Bit depth", IDC_AACDEC_DEPTH_LABEL, kStatic | WS_DISABLED, 14, 42, 70, 8},
    {"ComboBox", "", IDC_AACDEC_DEPTH, kStatic | WS_TABSTOP | CBS_DROPDOWNLIST | WS_DISABLED, 90, 40, 130, 80},
};
// The last number of each template is its item count, 3 and 5, and must match the item arrays
// above.
const UiDialogTemplate kDialogs[] = {{201, WS_CHILD, 240, 140, "", "MS Sans Serif", 8, kAboutItems, 3},
                                     {IDD_AACDEC_SETTINGS, WS_CHILD, 240, 140, "", "MS Sans Serif", 8, kSettingsItems, 5}};
const UiStringResource kStrings[] = {{101, "About"}, {102, "Settings"}};
const UiBitmapResource kBitmaps[] = {{121, 96, 48, 32}};
const VS_FIXEDFILEINFO kVersion = {0xFEEF04BD, 0x10000, 0x00010000, 0, 0x00010000, 0, 0x3F, 0, 4, 2, 0, 0, 0};
const UiModuleResources kResources = {kDialogs, 2, kStrings, 2, nullptr, 0, kBitmaps, 1, &kVersion};

}  // namespace

const FilterModuleDesc& AACDecModuleDesc() {
  static const FilterModuleDesc desc = {kTemplates, 3, &CLSID_AACAudioDecoder, kAACDecFilterName, nullptr, 0, nullptr,
                                        false, kTemplates};
  return desc;
}

void AACDecRegisterResources() { ui_register_resources(ui_module_instance(&kAnchor), &kResources); }

// A failed allocation gives a null page and E_OUTOFMEMORY rather than an exception; phr may be
// null.
CUnknown* AACDecCreateAboutPage(IUnknown* outer, HRESULT* phr) {
  AACDecRegisterResources();
  CUnknown* page = new (std::nothrow) FrameAboutPage(outer, 201, 101, "Korvane (Zandu) AAC Decoder", "2026/12/28",
                                                     "Free software of the zandu media toolkit");
  if (phr) *phr = page ? S_OK : E_OUTOFMEMORY;
  return page;
}
