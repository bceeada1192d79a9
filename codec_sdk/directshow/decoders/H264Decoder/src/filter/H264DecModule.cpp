/*
 * Describes the decoder to DirectShow and to the module frame: registration data, class factories,
 * and the dialogs, strings, bitmap and version of its resources. The setup tables build on each
 * other, from media types to pins to the filter, and the counts written beside the pointers must
 * match the arrays. H264DecModuleDesc joins factories and setup data in one descriptor. Each page
 * creator registers the resources first and then builds its page from their ids.
 */
#include "H264DecModule.h"

#include <new>

#include "FramePages.h"
#include "H264DecFilter.h"
#include "ui/resources.h"

namespace {

constexpr GUID kLowerAvc1 = FourCCGuid(MakeFourCC('a', 'v', 'c', '1'));
constexpr GUID kVssh = FourCCGuid(MakeFourCC('V', 'S', 'S', 'H'));
constexpr GUID kX264 = FourCCGuid(MakeFourCC('X', '2', '6', '4'));
constexpr GUID kLowerX264 = FourCCGuid(MakeFourCC('x', '2', '6', '4'));

// Same rows, order and duplicates as kH264DecInputSubtypes in H264DecInput.cpp. The lists are
// separate, so a subtype added to one has to be added to the other, and the 11 in kPins raised.
const REGPINTYPES kInputTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_H264_8D2D}, {&MEDIATYPE_Video, &MEDIASUBTYPE_AVC1},
    {&MEDIATYPE_Video, &kLowerAvc1},             {&MEDIATYPE_Video, &kVssh},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_H264_F038}, {&MEDIATYPE_Video, &MEDIASUBTYPE_H264},
    {&MEDIATYPE_Video, &kX264},                  {&MEDIATYPE_Video, &kLowerX264},
    {&MEDIATYPE_Video, &kX264},                  {&MEDIATYPE_Video, &kLowerX264},
    {&MEDIATYPE_Video, &kVssh},
};
// Same subtypes and order as kOutputRows in H264DecPicture.cpp, from which the types offered are
// built.
const REGPINTYPES kVideoTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12},  {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_UYVY},  {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}, {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB565},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB555},
};
const REGPINTYPES kCaptionTypes[] = {{&MEDIATYPE_AUXLine21Data, &MEDIASUBTYPE_Line21_BytePair}};
// The second flag marks an output pin. By DirectShow convention, a leading tilde in a pin's name
// keeps the graph builder from rendering that pin on its own.
const AMOVIESETUP_PIN kPins[] = {
    {u"AVC/H.264", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 11, kInputTypes},
    {u"Video", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 7, kVideoTypes},
    {u"~CC Out", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kCaptionTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_H264VideoDecoder, kH264DecFilterName, MERIT_PREFERRED, 3, kPins};
// Version 1 of REGFILTER2 means that the pins are given as AMOVIESETUP_PIN, which lets the mapper
// data share kPins with kSetup.
const REGFILTER2 kMapper = {1, MERIT_PREFERRED, {{3, kPins}}};

CFactoryTemplate kTemplates[] = {
    {kH264DecFilterName, &CLSID_H264VideoDecoder, CH264DecFilter::CreateInstance, nullptr, &kSetup},
    {u"Korvane AVC/H.264 Video Decoder - About", &CLSID_H264DecAboutPage, H264DecCreateAboutPage, nullptr, nullptr},
    {u"Korvane AVC/H.264 Video Decoder - Settings", &CLSID_H264DecSettingsPage, H264DecCreateSettingsPage, nullptr,
     nullptr},
};

// Only the address is used: it tells ui_module_instance which module is meant.
const char kAnchor = 0;
constexpr DWORD kStatic = WS_CHILD | WS_VISIBLE;
const UiDialogItem kAboutItems[] = {
    {"Static", "", 1054, kStatic, 8, 120, 240, 10},
    {"Static", "", 1055, kStatic, 8, 134, 240, 10},
    {"Static", "", 1020, kStatic, 8, 150, 240, 20},
};
const UiDialogTemplate kDialogs[] = {
    {IDD_H264DEC_ABOUT, WS_CHILD, 256, 186, "", "MS Sans Serif", 8, kAboutItems, 3},
    {IDD_H264DEC_SETTINGS, WS_CHILD, 250, 158, "", "MS Sans Serif", 8, nullptr, 0},
};
const UiStringResource kStrings[] = {{IDS_H264DEC_ABOUT, "About"}, {IDS_H264DEC_SETTINGS, "Settings"}};
const UiBitmapResource kBitmaps[] = {{IDB_H264DEC_LOGO, 96, 48, 32}};
// Each DWORD of a version packs two 16-bit parts: 0x00070004 and 0x00004B1F read as 7.4.0.19231,
// for file and product alike.
const VS_FIXEDFILEINFO kVersion = {0xFEEF04BD, 0x10000, 0x00070004, 0x00004B1F, 0x00070004, 0x00004B1F, 0x3F, 0, 4, 2, 0, 0, 0};
const UiModuleResources kResources = {kDialogs, 2, kStrings, 2, nullptr, 0, kBitmaps, 1, &kVersion};

}  // namespace

const FilterModuleDesc& H264DecModuleDesc() {
  // Built on the first call and kept, so the returned reference stays valid for later callers.
  static const FilterModuleDesc desc = {kTemplates, 3, &CLSID_H264VideoDecoder, kH264DecFilterName, nullptr, 0,
                                        &kMapper, false, kTemplates};
  return desc;
}

void H264DecRegisterResources() { ui_register_resources(ui_module_instance(&kAnchor), &kResources); }

// The nothrow allocation turns a lack of memory into a null page and E_OUTOFMEMORY. phr may be
// null; the result is then told by the pointer alone.
CUnknown* H264DecCreateAboutPage(IUnknown* outer, HRESULT* phr) {
  H264DecRegisterResources();
  CUnknown* page = new (std::nothrow) FrameAboutPage(outer, IDD_H264DEC_ABOUT, IDS_H264DEC_ABOUT,
                                                     "Korvane AVC/H.264 Video Decoder", "2007/09/05",
                                                     "Free software of the zandu media toolkit");
  if (phr) *phr = page ? S_OK : E_OUTOFMEMORY;
  return page;
}

CUnknown* H264DecCreateSettingsPage(IUnknown* outer, HRESULT* phr) {
  H264DecRegisterResources();
  CUnknown* page = new (std::nothrow) FrameListPage(outer, IDD_H264DEC_SETTINGS, IDS_H264DEC_SETTINGS,
                                                    {nullptr, "%.2f", false});
  if (phr) *phr = page ? S_OK : E_OUTOFMEMORY;
  return page;
}
