/*
 * Describes the module as plain data: which COM classes it can create, which pins and media types
 * are registered for the filter, and under which categories. The tables build on one another by
 * pointer, from type lists to pins, then to the setup and mapper data and the factory table.
 * M2VModuleDesc hands out the whole as one descriptor.
 */
#include "M2VModule.h"

#include "M2VCaptionPin.h"
#include "M2VEncFilter.h"
#include "M2VPages.h"

namespace {

const REGPINTYPES kInputTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}, {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2},  {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_UYVY},  {&MEDIATYPE_Video, &MEDIASUBTYPE_YV16},
    {&MEDIATYPE_Video, &GUID_NULL},
};
const REGPINTYPES kOutputTypes[] = {
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Video},   {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Video},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Payload}, {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_VIDEO},  {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO},
};
const REGPINTYPES kCaptionTypes[] = {
    {&MEDIATYPE_AUXLine21Data, &MEDIASUBTYPE_Line21_BytePair},
    {&MEDIATYPE_AUXLine21Data, &MEDIASUBTYPE_Line21_GOPPacket},
};
// The type counts 7, 6 and 2 are typed by hand and must follow the arrays above. Setup and mapper
// data share these three pins, so an edit here changes both.
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, u"Output", 7, kInputTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, u"Input", 6, kOutputTypes},
    {u"CC Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, u"~CC", 2, kCaptionTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_Mpeg2VideoEncoder, kM2VFilterName, 0x200000, 3, kPins};
const REGFILTER2 kMapper = {1, 0x400000, {{3, kPins}}};
const CLSID* const kCategories[] = {&CLSID_VideoCompressorCategory, &CLSID_MediaEncoderCategory};

// Only the filter's entry carries setup data; the pages have none. The 4 in M2VModuleDesc is this
// table's length and must grow with it.
CFactoryTemplate kTemplates[] = {
    {kM2VFilterName, &CLSID_Mpeg2VideoEncoder, CMpeg2EncFilter::CreateInstance, nullptr, &kSetup},
    {u"About", &CLSID_M2VAboutPage, M2VCreateAboutPage, nullptr, nullptr},
    {u"Main settings", &CLSID_M2VMainPage, M2VCreateMainPage, nullptr, nullptr},
    {u"Advanced settings", &CLSID_M2VAdvancedPage, M2VCreateAdvancedPage, nullptr, nullptr},
};

}  // namespace

const FilterModuleDesc& M2VModuleDesc() {
  static const FilterModuleDesc desc = {kTemplates, 4, &CLSID_Mpeg2VideoEncoder, kM2VFilterName, kCategories, 2,
                                        &kMapper, true, kTemplates};
  return desc;
}

std::u16string M2VHostKey() {
  return FilterFrameHostKey("Software\\Korvane (Zandu)\\Korvane (Zandu) MPEG-2 Video Encoder-Pro\\");
}
