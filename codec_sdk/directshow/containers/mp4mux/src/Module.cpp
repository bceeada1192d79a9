// The module's class factory table, its registration and the HKEY_CLASSES_ROOT "Filter" key.
#include "MP4Muxer.h"
#include "FilterModule.h"
#include "Pages.h"
#include "com/api.h"
#include "com/server.h"
#include "dshow/register.h"

using mp4muxf::CMP4MuxerFilter;

namespace {

constexpr GUID kQtMovie = {0xE436EB89, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID kMajorOther = {0x93C6E675, 0xEBA1, 0x476C, {0xBF, 0xAA, 0x54, 0x5C, 0x7F, 0x69, 0x1C, 0xAC}};
constexpr GUID kSub[22] = {
    FourCCGuid(MakeFourCC('M', 'P', '4', 'V')),
    FourCCGuid(MakeFourCC('m', 'p', '4', 'v')),
    {0xA963763D, 0xB0A4, 0x4F81, {0xA2, 0x96, 0xC4, 0x31, 0x99, 0xC3, 0x89, 0xB4}},
    FourCCGuid(MakeFourCC('D', 'I', 'V', 'X')),
    FourCCGuid(MakeFourCC('d', 'i', 'v', 'x')),
    FourCCGuid(MakeFourCC('h', '2', '6', '3')),
    FourCCGuid(MakeFourCC('H', '2', '6', '3')),
    {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}},
    FourCCGuid(MakeFourCC('A', 'V', 'C', '1')),
    FourCCGuid(MakeFourCC('X', '2', '6', '4')),
    FourCCGuid(MakeFourCC('A', 'V', 'd', '1')),
    FourCCGuid(MakeFourCC('M', 'J', '2', 'C')),
    FourCCGuid(0x00FF),
    FourCCGuid(0x0180),
    FourCCGuid(0xA106),
    {0x99C00BDC, 0x3BF1, 0x4889, {0x98, 0x73, 0xF1, 0x17, 0x8D, 0x3C, 0x56, 0x79}},
    {0xCA9A0EDC, 0x38B0, 0x4FA6, {0xB3, 0x4A, 0x30, 0x19, 0x54, 0x3A, 0x0C, 0x57}},
    FourCCGuid(0x00FE),
    FourCCGuid(MakeFourCC('M', 'P', '4', 'A')),
    FourCCGuid(0x0055),
    FourCCGuid(0x0050),
    GUID_NULL,
};
// Video for the first twelve, audio for the next nine, scene description for the last.
const REGPINTYPES kInputTypes[22] = {
    {&MEDIATYPE_Video, &kSub[0]},  {&MEDIATYPE_Video, &kSub[1]},  {&MEDIATYPE_Video, &kSub[2]},
    {&MEDIATYPE_Video, &kSub[3]},  {&MEDIATYPE_Video, &kSub[4]},  {&MEDIATYPE_Video, &kSub[5]},
    {&MEDIATYPE_Video, &kSub[6]},  {&MEDIATYPE_Video, &kSub[7]},  {&MEDIATYPE_Video, &kSub[8]},
    {&MEDIATYPE_Video, &kSub[9]},  {&MEDIATYPE_Video, &kSub[10]}, {&MEDIATYPE_Video, &kSub[11]},
    {&MEDIATYPE_Audio, &kSub[12]}, {&MEDIATYPE_Audio, &kSub[13]}, {&MEDIATYPE_Audio, &kSub[14]},
    {&MEDIATYPE_Audio, &kSub[15]}, {&MEDIATYPE_Audio, &kSub[16]}, {&MEDIATYPE_Audio, &kSub[17]},
    {&MEDIATYPE_Audio, &kSub[18]}, {&MEDIATYPE_Audio, &kSub[19]}, {&MEDIATYPE_Audio, &kSub[20]},
    {&mp4muxf::kMediaTypeScene, &kSub[21]},
};
const REGPINTYPES kOutputTypes[] = {{&MEDIATYPE_Stream, &kQtMovie}, {&kMajorOther, &GUID_NULL}};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, TRUE, &GUID_NULL, nullptr, 22, kInputTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 2, kOutputTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_MP4MuxerFilter, u"Korvane (Zandu) MP4 Multiplexer", 0x200000, 2, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {u"Korvane (Zandu) MP4 Multiplexer", &CLSID_MP4MuxerFilter, CMP4MuxerFilter::CreateInstance, nullptr, &kSetup},
    {u"About Page", &CLSID_MP4MuxAboutPage, mp4muxf::CMP4MuxerAboutPage::CreateInstance, nullptr, nullptr},
    {u"Property Page", &CLSID_MP4MuxPropPage, mp4muxf::CMP4MuxerPropPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = 3;

namespace {
// The module's resources are known from the moment it is loaded.
__attribute__((constructor)) void RegisterModuleResources() {
  const VS_FIXEDFILEINFO version = mp4muxf::MP4MuxVersionRecord();
  mp4muxf::MP4MuxRegisterResources(&version);
}
}  // namespace

ZANDU_COM_SERVER_EXPORTS(g_Templates, g_cTemplates)

ZANDU_EXPORT HRESULT DllRegisterServer() { return FilterModuleRegister(CLSID_MP4MuxerFilter); }

ZANDU_EXPORT HRESULT DllUnregisterServer() { return FilterModuleUnregister(CLSID_MP4MuxerFilter); }
