// The registration records of both filters: merit MERIT_NORMAL and the same three pins.
#include "DemuxerFilter.h"

namespace DMX {

namespace {

// Static tables describe two filters for registration, built from the bottom up: the media type
// lists feed one pin table, and both filter records point at it, so a change to a pin or type
// shows in both. The records hold pointers, so the tables have static lifetime.
const REGPINTYPES kAudioTypes[] = {
    {&MEDIATYPE_Audio, &kSubtypeMPEG1AudioPayloadWave},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Audio},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG2_AUDIO},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_DOLBY_AC3},
};
const REGPINTYPES kVideoTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Video},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO},
};
// The counts 20, 4 and 2 are literals: a type added to a list goes unseen until its count here is
// raised.
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 20, kDemuxerInputTypes},
    {u"Audio Output", FALSE, TRUE, TRUE, TRUE, &GUID_NULL, nullptr, 4, kAudioTypes},
    {u"Video Output", FALSE, TRUE, TRUE, TRUE, &GUID_NULL, nullptr, 2, kVideoTypes},
};

constexpr DWORD kMeritNormal = 0x600000;

}  // namespace

const AMOVIESETUP_FILTER kDemuxerSetup = {&CLSID_ZanduMpegDemultiplexer, u"Korvane (Zandu) MPEG Demultiplexer",
                                          kMeritNormal, 3, kPins};
const AMOVIESETUP_FILTER kStreamParserSetup = {&CLSID_ZanduStreamParser, u"Korvane (Zandu) Stream Parser", kMeritNormal,
                                               3, kPins};

}  // namespace DMX
