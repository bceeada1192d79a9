// The module's class factory table, its registration and the HKEY_CLASSES_ROOT "Filter" key.
#include "MP4Muxer.h"
#include "FilterModule.h"
#include "Pages.h"
#include "com/api.h"
#include "com/server.h"
#include "dshow/register.h"

using mp4muxf::CMP4MuxerFilter;

namespace {

// Has the same bytes as the subtype the output pin offers and checks in OutputPin.cpp, so the two
// have to change together.
constexpr GUID kQtMovie = {0xE436EB89, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID kMajorOther = {0x93C6E675, 0xEBA1, 0x476C, {0xBF, 0xAA, 0x54, 0x5C, 0x7F, 0x69, 0x1C, 0xAC}};
const REGPINTYPES kOutputTypes[] = {{&MEDIATYPE_Stream, &kQtMovie}, {&kMajorOther, &GUID_NULL}};
// The counts are written by hand: 2 on the Output row matches the entries of kOutputTypes, as the
// 2 in kSetup matches the rows here.
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, TRUE, &GUID_NULL, nullptr, UINT(mp4muxf::kAcceptedTypeCount),
     mp4muxf::kAcceptedPinTypes.data()},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 2, kOutputTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_MP4MuxerFilter, u"Korvane (Zandu) MP4 Multiplexer", 0x200000, 2, kPins};

}  // namespace

// Only the filter's row carries setup data; the two page rows have a null there and are plain
// classes to create.
CFactoryTemplate g_Templates[] = {
    {u"Korvane (Zandu) MP4 Multiplexer", &CLSID_MP4MuxerFilter, CMP4MuxerFilter::CreateInstance, nullptr, &kSetup},
    {u"About Page", &CLSID_MP4MuxAboutPage, mp4muxf::CMP4MuxerAboutPage::CreateInstance, nullptr, nullptr},
    {u"Property Page", &CLSID_MP4MuxPropPage, mp4muxf::CMP4MuxerPropPage::CreateInstance, nullptr, nullptr},
};
// Has to equal the number of rows in g_Templates; a row added without raising it lies outside the
// count handed to the server exports.
int g_cTemplates = 3;

namespace {
// The module's resources are known from the moment it is loaded.
__attribute__((constructor)) void RegisterModuleResources() {
  // A local record, so the pointer passed on is good only for the length of the call.
  const VS_FIXEDFILEINFO version = mp4muxf::MP4MuxVersionRecord();
  mp4muxf::MP4MuxRegisterResources(&version);
}
}  // namespace

ZANDU_COM_SERVER_EXPORTS(g_Templates, g_cTemplates)

ZANDU_EXPORT HRESULT DllRegisterServer() { return FilterModuleRegister(CLSID_MP4MuxerFilter); }

ZANDU_EXPORT HRESULT DllUnregisterServer() { return FilterModuleUnregister(CLSID_MP4MuxerFilter); }
