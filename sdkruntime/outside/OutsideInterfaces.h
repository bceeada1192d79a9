// The outside objects the production engine drives and does not contain: the style and text
// modules, the style configuration object, the analysis-information object, the timeline
// editor and the show-information object (the timeline-information object is `IZDTLInfo` of
// env/TimelineQuery.h). Each interface is declared in slot order; slots the runtime never
// calls are `ReservedN`, so every declared method sits in its slot (tests check the slots).
#pragma once

#include "HTLObj.h"  // ZDShowTL, the show pair
#include "TimelineQuery.h"
#include "com/bstr.h"
#include "com/unknown.h"

// The format records handed to styles, text modules and the editor by value.
struct ZDVideoFormatRecord {
  DWORD words[14];
};
struct ZDAudioFormatRecord {
  DWORD words[6];
};
static_assert(sizeof(ZDVideoFormatRecord) == 56 && sizeof(ZDAudioFormatRecord) == 24);


// --- Style modules --------------------------------------------------------------------------
inline constexpr IID IID_IZDStyle = {0x28122E12, 0x6C9A, 0x46DF, {0xBE, 0x10, 0x94, 0x0E, 0x21, 0xA1, 0x22, 0x37}};
inline constexpr IID IID_IZDStyle2 = {0xD8840E7F, 0xCED8, 0x409D, {0xAC, 0x1F, 0x89, 0x61, 0xC6, 0x2A, 0x7B, 0x5E}};
inline constexpr IID IID_IZDParameters = {0x6CC31613, 0xCF0B, 0x4BAC, {0xBF, 0xCA, 0x4E, 0x86, 0x5B, 0xB4, 0x49, 0x33}};
inline constexpr IID IID_IZDStyleEvent = {0xBD15D0EC, 0x941D, 0x4F3F, {0xB2, 0x83, 0xED, 0xDA, 0xE0, 0x2E, 0x89, 0x83}};

struct IZDShowInfo;
struct IZDTextModule;

// Only its slot 3 is called, by the style.
struct IZDStyleEvent : IUnknown {
  virtual HRESULT OnStyleEvent(LONG event, LONG value) = 0;  // 3
};

// The tuned parameters of a style or text object: a make opens the set, then hands over each
// parameter by its identifier.
struct IZDParameters : IUnknown {
  virtual HRESULT SetStyleParam(BSTR id, float value) = 0;  // 3
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT BeginStyleParams() = 0;  // 5
};

struct IZDStyle : IUnknown {
  virtual HRESULT BeginMake() = 0;  // 3
  // 4 and 5: the duration estimate: the analysis information handed over, then three values of
  // which the third is the style's default production length in seconds.
  virtual HRESULT PrepareEstimate(IUnknown* analysisInfo) = 0;
  virtual HRESULT EstimateDurations(float* value1, float* value2, float* defaultDuration) = 0;
  virtual HRESULT SetAnalysisInfo(IUnknown* analysisInfo, LONG reserved) = 0;                    // 6
  virtual HRESULT SetOutputFormat(ZDVideoFormatRecord video, ZDAudioFormatRecord audio) = 0;     // 7
  virtual HRESULT MakeTimeline(IUnknown* analysisInfo, IAMTimeline** timeline, LONG* preview) = 0;  // 8
  virtual HRESULT GetPostMakeStatus(LONG* status) = 0;                                           // 9
  virtual HRESULT SetLocale(ULONG lcid) = 0;                                                     // 10
  virtual HRESULT Reserved11() = 0;
  virtual HRESULT Reserved12() = 0;
  virtual HRESULT GetStyleInfo(LONG* id, BSTR* internalName, BSTR* displayName, BSTR* description, BSTR* iconPath,
                               BSTR* samplePath) = 0;                                            // 13
  virtual HRESULT GetDefaultTexts(BSTR* titleText, BSTR* creditsText) = 0;                       // 14
  virtual HRESULT Reserved15() = 0;
  virtual HRESULT Reserved16() = 0;
  virtual HRESULT Reserved17() = 0;
  virtual HRESULT Reserved18() = 0;
  virtual HRESULT Advise(IZDStyleEvent* sink, DWORD* cookie) = 0;                                // 19
  virtual HRESULT Unadvise(DWORD cookie) = 0;                                                    // 20
  virtual HRESULT Abort() = 0;                                                                   // 21
};

struct IZDStyle2 : IZDStyle {
  virtual HRESULT MakeShow(IUnknown* analysisInfo, DWORD makeFlags, ZDShowTL* show, IZDShowInfo** info) = 0;  // 22
  virtual HRESULT GetTitleObject(IZDTextModule** title) = 0;                                     // 23
  virtual HRESULT GetCreditsObject(IZDTextModule** credits) = 0;                                 // 24
  virtual HRESULT MakeTitleShow(IUnknown* analysisInfo, ZDShowTL* show) = 0;                  // 25
  virtual HRESULT MakeCreditsShow(IUnknown* analysisInfo, ZDShowTL* show) = 0;                // 26
  virtual HRESULT GetPostMakeStatusData(DWORD statusBit, LONG reserved, LONG* value) = 0;       // 27
};

// The engine style configuration object: selects an engine style module folder.
inline constexpr CLSID CLSID_ZDStyleConfig = {0x3363A555, 0x2621, 0x44F3, {0xA9, 0x89, 0x92, 0x37, 0x6B, 0x95, 0xB4, 0x7B}};
inline constexpr IID IID_IZDStyleConfig = {0x514E166D, 0x1EAB, 0x46A6, {0xB4, 0x43, 0xC1, 0x98, 0x1C, 0x79, 0x7B, 0x9F}};
struct IZDStyleConfig : IUnknown {
  virtual HRESULT LoadModule(BSTR folder) = 0;  // 3
};

// --- Text modules ---------------------------------------------------------------------------
inline constexpr IID IID_IZDTextModule = {0xF7B7F728, 0xB92A, 0x4196, {0x91, 0xB8, 0xBE, 0x3A, 0x2F, 0xA4, 0x2C, 0xA5}};
inline constexpr IID IID_IZDTextModule2 = {0x45CA8DC3, 0x5317, 0x4A86, {0x85, 0x55, 0x37, 0x88, 0x19, 0xB2, 0xF1, 0xE7}};
constexpr LONG ZD_FX_MULTIPLE = 0x800000;

struct IZDTextModule : IUnknown {
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT GetTextInfo(BSTR* internalName, BSTR* info1, BSTR* info2) = 0;  // 4
  virtual HRESULT SetText(BSTR text) = 0;                                         // 5
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT SetLogFont(BSTR fontText) = 0;  // 7
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT SetColor(DWORD colour) = 0;  // 9
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT SetBackgroundColor(DWORD colour) = 0;  // 11
  virtual HRESULT Reserved12() = 0;
  virtual HRESULT SetBackgroundImage(BSTR file) = 0;  // 13
  virtual HRESULT Reserved14() = 0;
  // 15: the text's flags; a word of ZD_FX_MULTIPLE alone fails when the object takes no
  // animation, so it also tells whether it does.
  virtual HRESULT SetTextFlags(DWORD flags) = 0;
  virtual HRESULT GetTextFlags(DWORD* flags) = 0;  // 16
  virtual HRESULT Reserved17() = 0;
  virtual HRESULT BeginMake() = 0;                                                          // 18
  virtual HRESULT SetOutputFormat(ZDVideoFormatRecord video, ZDAudioFormatRecord audio) = 0;  // 19
  virtual HRESULT MakeTimeline(IAMTimeline** timeline, LONG preview) = 0;                   // 20
};

struct IZDTextModule2 : IZDTextModule {
  virtual HRESULT SetLocale(ULONG lcid) = 0;  // 21
};

// --- The analysis-information object ---------------------------------------------------------
// The production-intelligence object: the core creates it, sets the options, seed, biases and
// durations of a make; the engine hands it to the style's makes and reads the voice-over
// description and the seed from it.
inline constexpr CLSID CLSID_ZDAnalysisInfo = {0x1CF68BD2, 0x44CC, 0x4F6E, {0x88, 0x2E, 0xDB, 0x0D, 0xC6, 0xF0, 0x36, 0xAA}};
inline constexpr IID IID_IZDAnalysisInfo = {0x0A849838, 0x8CB2, 0x43E2, {0x89, 0xF7, 0x48, 0x2F, 0xEE, 0x1A, 0x87, 0xAA}};
inline constexpr IID IID_IZDVOInfo = {0xD6595B02, 0x4D00, 0x4640, {0x8B, 0x01, 0x64, 0x75, 0x55, 0x7C, 0xF6, 0xD8}};
inline constexpr IID IID_IZDInfo = {0x0BB6A045, 0x6B58, 0x41F1, {0xBA, 0xD2, 0x9D, 0x73, 0xFB, 0x74, 0xE5, 0x06}};
inline constexpr IID IID_IZDBias = {0xCEC4E08F, 0x14E8, 0x4F5E, {0x82, 0xE7, 0x59, 0x44, 0x1B, 0xAE, 0xD2, 0x96}};
inline constexpr IID IID_IZDImageDuration = {0x02AA620D, 0x4780, 0x4523, {0x9A, 0xC3, 0x25, 0xAF, 0x0B, 0xF1, 0x91, 0xD9}};
// Queried by the source collections; only its presence is used.
inline constexpr IID IID_IZDSourceAnalysisInfo = {0xB0440532, 0xA8C6, 0x48B3, {0x89, 0xAF, 0xCC, 0x80, 0x8A, 0x68, 0x15, 0x0A}};

// Option identifiers of IZDInfo::SetOption.
constexpr LONG ZD_OPT_MUSIC = 0x1, ZD_OPT_GIVEN_LENGTH = 0x2, ZD_OPT_SMARTJOIN = 0x10, ZD_OPT_SCALEMUSIC = 0x20,
               ZD_OPT_INTERLEAVE = 0x40, ZD_OPT_FIT1 = 0x100, ZD_OPT_FIT2 = 0x200, ZD_OPT_SHUFFLE = 0x400,
               ZD_OPT_NORMALIZE = 0x1000, ZD_OPT_IMAGES_ONCE = 0x2000, ZD_OPT_FIT2MUSIC = 0x4000,
               ZD_OPT_ASPECT = 0x8000, ZD_OPT_NO_FASTSLOWMO = 0x10000, ZD_OPT_NO_PANZOOM = 0x20000;

// The object's main interface.
struct IZDAnalysisInfo : IUnknown {
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT ApplyOptions() = 0;          // 4: after a make's options
  virtual HRESULT PrepareMusicEstimate() = 0;  // 5: before the music duration estimate
};

// The voice-over description: the audible pieces of the audio-extension clips.
struct IZDVOInfo : IUnknown {
  virtual HRESULT Reset() = 0;  // 3
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT AddClip(BSTR file, double srcStart, double srcEnd, double tlStart, double tlEnd) = 0;  // 5
};

struct IZDInfo : IUnknown {
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT SetTargetDuration(float seconds) = 0;  // 5
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT SetWeights(double first, double second) = 0;  // 7: 1.0 and 1.0 when the core binds it
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT SetShuffleLevel(double level) = 0;  // 9
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT SetRandomSeed(LONG seed) = 0;  // 11
  virtual HRESULT GetSeed(DWORD* seed) = 0;      // 12: the seed base of the pan and zoom
  virtual HRESULT Reserved13() = 0;
  virtual HRESULT Reserved14() = 0;
  virtual HRESULT Reserved15() = 0;
  virtual HRESULT SetOption(LONG option, LONG on) = 0;  // 16
};

// Present or not; levels in single precision.
struct IZDBias : IUnknown {
  virtual HRESULT EnableBiases(LONG enable) = 0;  // 3
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT SetFaceBias(LONG enabled, float level) = 0;  // 5
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT SetMotionBias(LONG enabled, float level) = 0;  // 7
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT SetBrightnessBias(LONG enabled, float level) = 0;  // 9
};

struct IZDImageDuration : IUnknown {
  virtual HRESULT SetMinImageSegDuration(float seconds) = 0;  // 3
};

// --- The timeline editor ----------------------------------------------------------------------
inline constexpr CLSID CLSID_ZDTimeline = {0x0F152611, 0x115F, 0x49AD, {0x90, 0x48, 0xA3, 0xEA, 0x94, 0x05, 0xD1, 0x2E}};
inline constexpr IID IID_IZDTimeline = {0x0F152610, 0x115F, 0x49AD, {0x90, 0x48, 0xA3, 0xEA, 0x94, 0x05, 0xD1, 0x2E}};
inline constexpr IID IID_IZDTimeline3 = {0x0F152618, 0x115F, 0x49AD, {0x90, 0x48, 0xA3, 0xEA, 0x94, 0x05, 0xD1, 0x2E}};
inline constexpr IID IID_IZDTimeline5 = {0x0F152615, 0x115F, 0x49AD, {0x90, 0x48, 0xA3, 0xEA, 0x94, 0x05, 0xD1, 0x2E}};
inline constexpr IID IID_IZDTimeline7 = {0x0F152613, 0x115F, 0x49AD, {0x90, 0x48, 0xA3, 0xEA, 0x94, 0x05, 0xD1, 0x2E}};
// Levels of SetLevel.
constexpr LONG ZD_LEVEL_SYNC = 4, ZD_LEVEL_MUSIC = 5, ZD_LEVEL_EFFECTS = 6, ZD_LEVEL_AUDIOEXT = 7;

// Times are 100-ns units unless named seconds.
struct IZDTimeline : IUnknown {
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT Stitch(IAMTimeline** final, IAMTimeline* production, IAMTimeline* title, IAMTimeline* credits,
                         LONG preview, LONG reserved) = 0;                                  // 7
  virtual HRESULT CopyTimeline(IAMTimeline** copy, IAMTimeline* source) = 0;                // 8
  virtual HRESULT SetSilentAudio(BSTR path) = 0;                                            // 9
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT MixAudio(IAMTimeline* timeline, double syncLevel, double musicLevel) = 0;  // 11
  virtual HRESULT Reserved12() = 0;
  virtual HRESULT Reserved13() = 0;
  virtual HRESULT PrepareBackup(IAMTimeline* timeline, LONG mode) = 0;                      // 14
  virtual HRESULT SetVideoProxy(IAMTimeline* timeline, BSTR video, BSTR proxy) = 0;         // 15
};

struct IZDTimeline3 : IZDTimeline {
  virtual HRESULT SetOutputFormat(ZDVideoFormatRecord video, ZDAudioFormatRecord audio) = 0;  // 16
  virtual HRESULT Reserved17() = 0;
  virtual HRESULT Reserved18() = 0;
  virtual HRESULT Reserved19() = 0;
};

struct IZDTimeline5 : IZDTimeline3 {
  virtual HRESULT GetDuration(IAMTimeline* timeline, double* seconds) = 0;  // 20
  // 21: orientation in degrees, -1.0 for unchanged.
  virtual HRESULT ReplaceImageAt(IAMTimeline* timeline, LONGLONG playLoc, BSTR picture, LONG uid, double degrees) = 0;
  virtual HRESULT ReplaceVideoAt(IAMTimeline* timeline, LONGLONG playLoc, BSTR video, LONG uid, LONGLONG srcStart,
                                 LONGLONG srcEnd) = 0;  // 22
  // 23: has-sync-sound flags -1 true, 0 false.
  virtual HRESULT ReplaceSyncSoundAt(IAMTimeline* timeline, BSTR video, LONG inSync, LONG outSync, LONGLONG segStart,
                                     LONGLONG segEnd, LONGLONG inStart, LONGLONG inEnd, LONGLONG outStart,
                                     LONGLONG outEnd) = 0;
  virtual HRESULT SetFloatParamKey(BSTR track, LONGLONG time, LONG interpolated, double value) = 0;  // 24
  virtual HRESULT SetIntParamKey(BSTR track, LONGLONG time, LONG interpolated, LONG value) = 0;      // 25
  virtual HRESULT SetStringParamKey(BSTR track, LONGLONG time, LONG interpolated, BSTR value) = 0;   // 26
  virtual HRESULT Reserved27() = 0;
  virtual HRESULT Reserved28() = 0;
  virtual HRESULT Reserved29() = 0;
};

struct IZDTimeline7 : IZDTimeline5 {
  virtual HRESULT BeginCaptions() = 0;                                               // 30
  virtual HRESULT AddCaption(LONG where, BSTR text, float start, float end) = 0;      // 31 (seconds)
  virtual HRESULT Reserved32() = 0;
  virtual HRESULT CommitCaptions(IAMTimeline* timeline, BSTR fontText, ULONG colour, LONG reserved,
                                 LONG mode) = 0;                                      // 33
  virtual HRESULT SetCaptionLayout(double left, double right, double top, double bottom) = 0;  // 34
  virtual HRESULT AddAudioExtClip(IAMTimeline* timeline, BSTR file, LONGLONG tlStart, LONGLONG tlEnd, LONGLONG srcStart,
                                  LONGLONG srcEnd, LONG id, double level) = 0;        // 35
  virtual HRESULT RemoveAudioExtClip(IAMTimeline* timeline, BSTR file, LONGLONG tlStart, LONGLONG tlEnd,
                                     LONGLONG srcStart, LONGLONG srcEnd, LONG id, double level) = 0;  // 36
  virtual HRESULT Reserved37() = 0;
  virtual HRESULT SetLevel(LONG level, double value) = 0;  // 38
  virtual HRESULT Reserved39() = 0;
  virtual HRESULT Reserved40() = 0;
  virtual HRESULT Reserved41() = 0;
  virtual HRESULT Reserved42() = 0;
  virtual HRESULT Reserved43() = 0;
  virtual HRESULT SetImageProxy(IAMTimeline* timeline, BSTR picture, BSTR proxy, LONG mode) = 0;  // 44
  virtual HRESULT MixAudioLevels(IAMTimeline* timeline) = 0;                                     // 45
};

// --- The show-information object ---------------------------------------------------------------
// Times in float seconds.
struct IZDShowInfo : IUnknown {
  virtual HRESULT GetVisualSegmentCount(LONG* count) = 0;  // 3
  virtual HRESULT GetVisualSegment(LONG index, LONG* uid, float* tlStart, float* tlEnd, float* srcStart, float* srcEnd,
                                   LONG reserved) = 0;     // 4
  virtual HRESULT GetAudioSegmentCount(LONG* count) = 0;   // 5
  virtual HRESULT GetAudioSegment(LONG index, LONG* uid, float* tlStart, float* tlEnd, float* srcStart, float* srcEnd,
                                  LONG reserved) = 0;      // 6
  virtual HRESULT FindVisualSegmentsAt(float seconds, LONG* count) = 0;  // 7
  virtual HRESULT GetFoundVisualSegment(LONG index, float* unused, LONG* uid, float* tlStart, float* tlEnd,
                                        float* srcStart, float* srcEnd, LONG reserved) = 0;  // 8
  virtual HRESULT Reserved9() = 0;
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT Snapshot(double seconds, BSTR file, LONG width, LONG height, LONG reserved) = 0;  // 11
};

// --- The analysis-information object's media index (IID_IZDSourceAnalysisInfo) --------------
// The source collections register each source's engine media source under their kind (3
// visual, 4 music); the index may give the source a new unique ID.
struct IZDMediaSource;
struct IZDSourceAnalysisInfo : IUnknown {
  virtual HRESULT AddMedia(DWORD kind, IZDMediaSource* source) = 0;       // 3
  virtual HRESULT RemoveMedia(DWORD kind, ULONG index) = 0;               // 4
  virtual HRESULT MoveMedia(DWORD kind, ULONG from, ULONG to) = 0;        // 5
  virtual HRESULT ClearMedia(DWORD kind) = 0;                             // 6
};
