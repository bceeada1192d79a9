/*
 * Describes the filter and its two property pages to COM and to the DirectShow filter mapper, and
 * performs the registration. Constant tables of media types, pins and class factories feed one
 * module descriptor, which the registration routine hands to the shared framework. Once that
 * succeeds, the routine adds a capability value below the filter's own instance key, so the order
 * of the two steps matters.
 */
#include "L2DecModule.h"

#include <cstdio>
#include <string>

#include "L2DecFilter.h"
#include "L2DecPages.h"
#include "registry/registry.h"

namespace {

constexpr GUID kSubtypeAc3Tag = {0x00002000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// Audio subtypes built from a wave format tag put the tag in the first field and keep the rest
// fixed, so this one stands for tag 0x50.
constexpr GUID kSubtypeMpeg1AudioPayload = {0x00000050, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const WCHAR kName[] = u"Korvane (Zandu) Layer II Audio Decoder";

// A null subtype acts as a wildcard in the mapper, so the first entry offers the filter for audio
// of any subtype; the pin's own type check still decides.
const REGPINTYPES kInputTypes[] = {
    {&MEDIATYPE_Audio, &GUID_NULL},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_DOLBY_AC3},
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_DOLBY_AC3},
    {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_DOLBY_AC3},
    {&MEDIATYPE_Audio, &kSubtypeAc3Tag},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Audio},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Packet},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Payload},
    {&MEDIATYPE_Audio, &kSubtypeMpeg1AudioPayload},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG2_AUDIO},
    {&MEDIATYPE_MPEG2_PES, &kSubtypeMpeg1AudioPayload},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Audio},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_DVD_LPCM_AUDIO},
    {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_DVD_LPCM_AUDIO},
};
const REGPINTYPES kOutputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
// The 14 and the 1 are the lengths of the two type arrays and must change with them.
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, u"Output", 14, kInputTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, u"Input", 1, kOutputTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_L2DecFilter, kName, 0x600000, 2, kPins};
// The merit repeats the one in kSetup, so change both together. Version 1 selects the pin array
// form of this structure.
const REGFILTER2 kMapper = {1, 0x600000, {{2, kPins}}};

// The filter, then its pages in the order the filter lists them.
CFactoryTemplate kTemplates[] = {
    {kName, &CLSID_L2DecFilter, CL2DecFilter::CreateInstance, nullptr, &kSetup},
    {u"About", &CLSID_L2DecAboutPage, L2DecCreateAboutPage, nullptr, nullptr},
    {u"Settings", &CLSID_L2DecSettingsPage, L2DecCreateSettingsPage, nullptr, nullptr},
};

// Writes the registry form of a GUID, with the first two Data4 bytes as a group of their own.
// MEDIASUBTYPE_L2DecAES3 gives {028E1122-4387-4870-BAD3-6B1D6578EA1F}. The text is always 38
// characters, so the buffer has room to spare.
std::string GuidText(const GUID& g) {
  char b[64];
  std::snprintf(b, sizeof(b), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return b;
}

}  // namespace

const FilterModuleDesc& L2DecModuleDesc() {
  // Built on the first call and shared afterwards, so the returned reference stays valid. The 3
  // must match the number of entries in kTemplates.
  static const FilterModuleDesc desc = {kTemplates, 3, &CLSID_L2DecFilter, kName, nullptr, 0,
                                        &kMapper, false, kTemplates};
  return desc;
}

HRESULT L2DecRegister() {
  const HRESULT hr = FilterFrameRegister(L2DecModuleDesc());
  if (FAILED(hr)) return hr;
  const std::string instance =
      "CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\" + GuidText(CLSID_L2DecFilter);
  HKEY key = nullptr;
  // The key is opened, not created. If that fails, the result of the main registration is still
  // returned, so the capability value is optional.
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, instance.c_str(), 0, KEY_ALL_ACCESS, &key) != 0) return hr;
  HKEY caps = nullptr;
  // An existing key is simply opened, so registering again rewrites the same value.
  if (RegCreateKeyExA(key, "Capabilities", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &caps, nullptr) == 0) {
    const DWORD one = 1;
    RegSetValueExA(caps, "{374ac4df-7c98-4257-b13d-36087dbee458}", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                   sizeof(one));
    RegCloseKey(caps);
  }
  RegCloseKey(key);
  return hr;
}
