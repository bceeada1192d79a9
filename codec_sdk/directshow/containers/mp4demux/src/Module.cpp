// The module's class factory table, its registration and the HKEY_CLASSES_ROOT "Filter" key.
#include "MP4Splitter.h"
#include "FilterModule.h"
#include "Pages.h"
#include "com/api.h"
#include "com/server.h"
#include "dshow/register.h"

using MP4Demux::CMP4SplitterFilter;

namespace {

// Describes the demultiplexer to COM and to the DirectShow filter mapper. The GUIDs feed the media
// type tables, those feed the pin table, and kSetup ties the pins to the filter's class id.
// g_Templates then pairs class ids with CreateInstance functions for the exported COM entry
// points. Resource registration runs apart from this, when the module is loaded.
constexpr GUID kQtMovie = {0xE436EB89, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID kMajorOther = {0x93C6E675, 0xEBA1, 0x476C, {0xBF, 0xAA, 0x54, 0x5C, 0x7F, 0x69, 0x1C, 0xAC}};
constexpr GUID kStreamOther = {0x49952F4C, 0x3EDC, 0x4A9B, {0x89, 0x06, 0x1D, 0xE0, 0x2A, 0x3D, 0x4B, 0xC2}};
// A FourCC compares by its exact bytes, so 'MP4V' and 'mp4v' give different GUIDs and each
// spelling needs its own entry.
constexpr GUID kMp4vUpper = FourCCGuid(MakeFourCC('M', 'P', '4', 'V'));
constexpr GUID kMp4v = FourCCGuid(MakeFourCC('m', 'p', '4', 'v'));
constexpr GUID kH263 = FourCCGuid(MakeFourCC('h', '2', '6', '3'));
constexpr GUID kH263Upper = FourCCGuid(MakeFourCC('H', '2', '6', '3'));
constexpr GUID kAac = FourCCGuid(0xFF);
constexpr GUID kAacAlt = FourCCGuid(0xA106);
constexpr GUID kAmrAlt = {0xCA9A0EDC, 0x38B0, 0x4FA6, {0xB3, 0x4A, 0x30, 0x19, 0x54, 0x3A, 0x0C, 0x57}};
constexpr GUID kSamr = FourCCGuid(MakeFourCC('s', 'a', 'm', 'r'));

const REGPINTYPES kInputTypes[] = {
    {&GUID_NULL, &GUID_NULL}, {&MEDIATYPE_Stream, &GUID_NULL}, {&MEDIATYPE_Stream, &kQtMovie},
    {&kMajorOther, &GUID_NULL}, {&MEDIATYPE_Stream, &kStreamOther}};
const REGPINTYPES kVideoTypes[] = {
    {&MEDIATYPE_Video, &kMp4vUpper}, {&MEDIATYPE_Video, &kMp4v}, {&MEDIATYPE_Video, &kH263}, {&MEDIATYPE_Video, &kH263Upper}};
const REGPINTYPES kAudioTypes[] = {
    {&MEDIATYPE_Audio, &kAac}, {&MEDIATYPE_Audio, &kAacAlt}, {&MEDIATYPE_Audio, &kAmrAlt}, {&MEDIATYPE_Audio, &kSamr}};
// The numbers 5, 4 and 4 are the lengths of the type arrays beside them; change both together, or
// registration reads past an array or drops a type.
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 5, kInputTypes},
    {u"Video Output", FALSE, TRUE, FALSE, TRUE, &GUID_NULL, nullptr, 4, kVideoTypes},
    {u"Audio Output", FALSE, TRUE, FALSE, TRUE, &GUID_NULL, nullptr, 4, kAudioTypes},
};
// The merit lies just above MERIT_PREFERRED (0x800000), which places the filter ahead of those
// registered at that level.
const AMOVIESETUP_FILTER kSetup = {&CLSID_MP4SplitterFilter, u"Korvane (Zandu) MP4 Demultiplexer", 0x800101, 3, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {u"Korvane (Zandu) MP4 Demultiplexer", &CLSID_MP4SplitterFilter, CMP4SplitterFilter::CreateInstance, nullptr, &kSetup},
    {u"About Page", &CLSID_MP4DemuxAboutPage, MP4Demux::CMP4DemuxAboutPage::CreateInstance, nullptr, nullptr},
    {u"Property Page", &CLSID_MP4DemuxPropPage, MP4Demux::CMP4DemuxPropPage::CreateInstance, nullptr, nullptr},
};
// Must equal the number of rows in g_Templates, since the exports get the table as pointer and
// count.
int g_cTemplates = 3;

namespace {
// The module's resources are known from the moment it is loaded.
__attribute__((constructor)) void RegisterModuleResources() {
  // A local record is enough here, because MP4DemuxRegisterResources copies it before it returns.
  const VS_FIXEDFILEINFO version = MP4Demux::MP4DemuxVersionRecord();
  MP4Demux::MP4DemuxRegisterResources(&version);
}
}  // namespace

ZANDU_COM_SERVER_EXPORTS(g_Templates, g_cTemplates)

ZANDU_EXPORT HRESULT DllRegisterServer() { return FilterModuleRegister(CLSID_MP4SplitterFilter); }

ZANDU_EXPORT HRESULT DllUnregisterServer() { return FilterModuleUnregister(CLSID_MP4SplitterFilter); }
