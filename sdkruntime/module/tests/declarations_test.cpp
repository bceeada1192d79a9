// The C++ declarations of the runtime's interfaces against its type library: every interface's
// IID, and every member's name, kind and vtable slot in declaration order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>

#include "PreviewPlayer.h"
#include "TimelineQuery.h"
#include "ZDCoreInterfaces.h"
#include "ZDInterfaces.h"
#include "ZDRenderInterfaces.h"
#include "ZDRuntimeModule.h"
#include "ZDSourceInterfaces.h"
#include "ZDStyleInterfaces.h"
#include "win32/text.h"

namespace {

// The vtable slot of a declared virtual method: on this ABI a pointer to a virtual member
// holds 1 + the slot's byte offset.
template <typename C, typename F>
int SlotOf(F C::*method) {
  struct Rep {
    uintptr_t ptr;
    ptrdiff_t adj;
  } rep;
  static_assert(sizeof(method) == sizeof(Rep));
  std::memcpy(&rep, &method, sizeof rep);
  return static_cast<int>((rep.ptr - 1) / sizeof(void*));
}

struct Declared {
  int slot;
  const char* name;  // as declared: "get_X" and "put_X" are the property X
};
#define S(member) \
  Declared { SlotOf(&T::member), #member }

IID LibraryIid(const std::string& name) {
  int count = 0;
  const ZDInterfaceEntry* all = ZDTypeLibInterfaces(&count);
  for (int i = 0; i < count; ++i)
    if (name == all[i].name) return all[i].iid;
  return GUID_NULL;
}

class ZDDeclarations : public ::testing::Test {
 protected:
  std::set<std::string> checked_;

  // The declaration's members, in order, are the library's vtable members, one for one.
  void Expect(const char* iface, const IID& iid, std::initializer_list<Declared> declared) {
    SCOPED_TRACE(iface);
    checked_.insert(iface);
    EXPECT_EQ(LibraryIid(iface), iid);
    const std::vector<ZDTypeLibMember>* members = ZDTypeLibMembers(iid);
    ASSERT_NE(members, nullptr);
    std::vector<const ZDTypeLibMember*> slotted;
    for (const ZDTypeLibMember& m : *members)
      if (m.slot >= 0) slotted.push_back(&m);
    ASSERT_EQ(slotted.size(), declared.size());
    size_t i = 0;
    for (const Declared& d : declared) {
      const ZDTypeLibMember& m = *slotted[i++];
      std::string name = d.name;
      WORD kind = DISPATCH_METHOD;
      if (name.rfind("get_", 0) == 0 || name.rfind("put_", 0) == 0) {
        kind = name[0] == 'g' ? DISPATCH_PROPERTYGET : DISPATCH_PROPERTYPUT;
        name.erase(0, 4);
      }
      EXPECT_EQ(platform_utf16_to_utf8(m.name), name) << d.name;
      EXPECT_EQ(m.kind, kind) << d.name;
      EXPECT_EQ(m.slot, d.slot) << d.name;
    }
  }
};

}  // namespace

TEST_F(ZDDeclarations, EveryInterfaceSitsInTheLibrarysSlots) {
  // clang-format off
  {
    using T = IZDTextFormat;
    Expect("IZDTextFormat", IID_IZDTextFormat,
           {S(Clone), S(get_LogFontStr), S(put_LogFontStr), S(get_Color), S(put_Color), S(get_VerticalPos),
            S(put_VerticalPos), S(get_TextRectXCoord), S(put_TextRectXCoord), S(get_TextRectYCoord),
            S(put_TextRectYCoord), S(get_TextRectWidth), S(put_TextRectWidth), S(get_TextRectHeight),
            S(put_TextRectHeight), S(get_VertAlign), S(put_VertAlign), S(get_HorAlign), S(put_HorAlign)});
  }
  {
    using T = IZDGlobalEnvironment;
    Expect("IZDGlobalEnvironment", IID_IZDGlobalEnvironment,
           {S(GetRenderGUID), S(SetRenderGUID), S(ResetUniqueIDGen), S(get_Locale), S(put_Locale),
            S(get_DescriptorFolder), S(put_DescriptorFolder), S(get_UserFolder), S(put_UserFolder),
            S(get_ScratchFolder), S(put_ScratchFolder), S(get_GlobalTextFormat), S(put_GlobalTextFormat),
            S(get_ModuleLocation), S(get_AnalysisThumbnailWidth), S(put_AnalysisThumbnailWidth),
            S(get_SupportedFullScreenRes)});
  }
  {
    using T = IZDSource;
    Expect("IZDSource", IID_IZDSource,
           {S(LoadFile), S(Clone), S(StartAnalysisProc), S(GetAnalysisProgress), S(StopAnalysisProc), S(SetupRender),
            S(RefreshRender), S(GetRenderStatus), S(StartRenderProc), S(StopRenderProc), S(PauseRenderProc),
            S(GetRenderProgress), S(SeekToProgress), S(ShutdownRender), S(ResetUniqueID), S(get_RenderVolume),
            S(put_RenderVolume), S(get_DescriptorFile), S(put_DescriptorFile), S(get_UserFile), S(put_UserFile),
            S(get_Rend2FileProxy), S(put_Rend2FileProxy), S(get_Rend2WndProxy), S(put_Rend2WndProxy), S(get_Type),
            S(get_FullPathname), S(get_UniqueID), S(get_IsSupported), S(get_IsAnalysed), S(get_IsUsedInTimeline),
            S(get_Start), S(put_Start), S(get_Stop), S(put_Stop)});
  }
  {
    using T = IZDSourceCollection;
    Expect("IZDSourceCollection", IID_IZDSourceCollection,
           {S(Clear), S(AddSourceFile), S(AddSource), S(MoveSource), S(RemoveSource), S(StartAnalysisProc),
            S(GetAnalysisProgress), S(StopAnalysisProc), S(get_Source), S(get_Size)});
  }
  {
    using T = IZDProductionSetting;
    Expect("IZDProductionSetting", IID_IZDProductionSetting,
           {S(get_RandomSeed), S(put_RandomSeed), S(get_MusicLevel), S(put_MusicLevel), S(get_SyncSoundLevel),
            S(put_SyncSoundLevel), S(get_SoundEffectLevel), S(put_SoundEffectLevel), S(get_AudioExtLevel),
            S(put_AudioExtLevel), S(get_SmartJoin), S(put_SmartJoin), S(get_ScaleMusic), S(put_ScaleMusic),
            S(get_NormalizeMusic), S(put_NormalizeMusic), S(get_Shuffle), S(put_Shuffle), S(get_FaceBias),
            S(put_FaceBias), S(get_MotionBias), S(put_MotionBias), S(get_BrightnessBias), S(put_BrightnessBias),
            S(get_MinImgSegDuration), S(put_MinImgSegDuration), S(get_UseImagesOnce), S(put_UseImagesOnce),
            S(get_InterleaveImages), S(put_InterleaveImages), S(get_AspectRatio), S(put_AspectRatio),
            S(get_DefaultTextFormat), S(put_DefaultTextFormat), S(get_DisableImagePanZoom),
            S(put_DisableImagePanZoom), S(get_DisableFastSlowMo), S(put_DisableFastSlowMo), S(get_DisableBiases),
            S(put_DisableBiases)});
  }
  {
    using T = IZDUsageInfo;
    Expect("IZDUsageInfo", IID_IZDUsageInfo,
           {S(GetUsedClipInfo), S(get_DurationUsed), S(get_UsedClipCount)});
  }
  {
    using T = IDualZDCore;
    Expect("IDualZDCore", IID_IDualZDCore,
           {S(Init), S(Reset), S(CreateZDSource), S(AddSourceFile), S(AddSource), S(SetActiveZDStyle),
            S(GetActiveZDStyle), S(StartAnalysisProc), S(GetAnalysisProgress), S(StopAnalysisProc),
            S(MakeZanduTimeline), S(GetMakeProgress), S(CancelMake), S(GetPostMakeStatus), S(GetPostMakeStatusData),
            S(GetTimelineDuration), S(SetupRenderTL2Wnd), S(RefreshTL2Wnd), S(SetRenderTL2WndVolume),
            S(GetRenderTL2WndVolume), S(GetRenderTL2WndStatus), S(StartRenderTL2WndProc), S(StopRenderTL2WndProc),
            S(PauseRenderTL2WndProc), S(GetRenderTL2WndProgress), S(SeekToTL2WndProgress), S(ShutdownRenderTL2Wnd),
            S(ConfigRenderTL2File), S(StartRenderTL2FileProc), S(RefreshTL2File), S(GetRenderTL2FileProgress),
            S(StopRenderTL2FileProc), S(GetStyleCollection), S(GetLastErrorDescription), S(GetLastErrorCode),
            S(get_MusicLevel), S(put_MusicLevel), S(get_SyncSoundLevel), S(put_SyncSoundLevel),
            S(get_SoundEffectLevel), S(put_SoundEffectLevel), S(get_AudioExtLevel), S(put_AudioExtLevel),
            S(get_SmartJoin), S(put_SmartJoin), S(get_ScaleMusic), S(put_ScaleMusic), S(get_NormalizeMusic),
            S(put_NormalizeMusic), S(get_FaceBias), S(put_FaceBias), S(get_MotionBias), S(put_MotionBias),
            S(get_BrightnessBias), S(put_BrightnessBias), S(get_MinImgSegDuration), S(put_MinImgSegDuration),
            S(get_AspectRatio), S(put_AspectRatio), S(get_DisableImagePanZoom), S(put_DisableImagePanZoom),
            S(get_DisableFastSlowMo), S(put_DisableFastSlowMo), S(get_DisableBiases), S(put_DisableBiases)});
  }
  {
    using T = IZDHighlight;
    Expect("IZDHighlight", IID_IZDHighlight,
           {S(GetHighlight), S(SetHighlight), S(ClearAllHighlights), S(LoadHighlightsFromFile),
            S(SaveHighlightsToFile), S(get_HighlightCount)});
  }
  {
    using T = IZDExclude;
    Expect("IZDExclude", IID_IZDExclude,
           {S(GetExclusion), S(SetExclusion), S(ClearAllExclusions), S(LoadExclusionsFromFile),
            S(SaveExclusionsToFile), S(get_ExclusionCount)});
  }
  {
    using T = IZDCaptionHighlight;
    Expect("IZDCaptionHighlight", IID_IZDCaptionHighlight,
           {S(SetCaptionHighlight), S(GetCaptionHighlight), S(ClearAllCaptionHighlights), S(LoadCaptionsFromFile),
            S(SaveCaptionsToFile), S(get_CaptionHighlightCount)});
  }
  {
    using T = IZDSyncHighlight;
    Expect("IZDSyncHighlight", IID_IZDSyncHighlight,
           {S(SetSyncSoundHighlight), S(GetSyncSoundHighlight), S(ClearAllSyncSoundHighlights),
            S(LoadSyncSoundFromFile), S(SaveSyncSoundToFile), S(get_SyncSoundHighlightCount)});
  }
  {
    using T = IZDImageInfo;
    Expect("IZDImageInfo", IID_IZDImageInfo,
           {S(GetOrientation), S(SetOrientation), S(LoadOrientationFromDscrpFile), S(LoadOrientationFromFile),
            S(SaveOrientationToFile), S(get_height), S(get_width), S(get_MinImgSegDuration), S(put_MinImgSegDuration)});
  }
  {
    using T = IZDSourceCaption;
    Expect("IZDSourceCaption", IID_IZDSourceCaption,
           {S(LoadSrcCaptionFromFile), S(SaveSrcCaptionToFile), S(get_Caption), S(put_Caption),
            S(get_TextDisplayFormat), S(put_TextDisplayFormat)});
  }
  {
    using T = IZDTargetRect;
    Expect("IZDTargetRect", IID_IZDTargetRect,
           {S(AddTargetRect), S(GetTargetRect), S(ClearTargetRects), S(LoadTargetRectsFromDscrpFile),
            S(LoadTargetRectsFromFile), S(SaveTargetRectsToFile), S(put_ActiveTargetRectType),
            S(get_ActiveTargetRectType), S(get_NextTargetRectType), S(get_TargetRectCount)});
  }
  {
    using T = IZDMusicInfo;
    Expect("IZDMusicInfo", IID_IZDMusicInfo,
           {S(GetArtworkBuffer), S(GetArtworkCodec), S(get_Duration), S(get_EffDuration), S(get_DRMProtected),
            S(get_DRMBitrate), S(get_SongTitle), S(get_Artiste), S(get_AlbumTitle)});
  }
  {
    using T = IZDVideoInfo;
    Expect("IZDVideoInfo", IID_IZDVideoInfo,
           {S(get_Duration), S(get_EffDuration), S(get_HasSyncSound), S(get_Framerate), S(get_AspectRatio),
            S(get_ShotCount), S(get_ShotBound), S(get_DRMProtected), S(get_height), S(get_width)});
  }
  {
    using T = IZDHistogram;
    Expect("IZDHistogram", IID_IZDHistogram,
           {S(GetNextHistPlayLocation), S(GetIValueCountAt), S(GetIValueAt), S(GetCValueCountAt), S(GetCValueAt)});
  }
  {
    using T = IDualZDSource_Video;
    Expect("IDualZDSource_Video", IID_IDualZDSource_Video,
           {S(LoadFile), S(Clone), S(StartAnalysisProc), S(GetAnalysisProgress), S(StopAnalysisProc), S(SetupRender),
            S(RefreshRender), S(GetRenderStatus), S(StartRenderProc), S(StopRenderProc), S(PauseRenderProc),
            S(GetRenderProgress), S(SeekToProgress), S(ShutdownRender), S(get_RenderVolume), S(put_RenderVolume),
            S(get_DescriptorFile), S(put_DescriptorFile), S(get_UserFile), S(put_UserFile), S(get_Type),
            S(get_FullPathname), S(get_UniqueID), S(get_IsSupported), S(get_IsAnalysed), S(get_Duration),
            S(get_EffDuration), S(get_HasSyncSound), S(get_Framerate), S(get_AspectRatio), S(get_ShotCount),
            S(get_ShotBound), S(get_DRMProtected), S(get_height), S(get_width), S(get_IsUsedInTimeline)});
  }
  {
    using T = IDualZDSource_Music;
    Expect("IDualZDSource_Music", IID_IDualZDSource_Music,
           {S(LoadFile), S(Clone), S(StartAnalysisProc), S(GetAnalysisProgress), S(StopAnalysisProc), S(SetupRender),
            S(GetRenderStatus), S(StartRenderProc), S(StopRenderProc), S(PauseRenderProc), S(GetRenderProgress),
            S(SeekToProgress), S(ShutdownRender), S(get_RenderVolume), S(put_RenderVolume), S(get_DescriptorFile),
            S(put_DescriptorFile), S(get_UserFile), S(put_UserFile), S(get_Type), S(get_FullPathname),
            S(get_UniqueID), S(get_IsSupported), S(get_IsAnalysed), S(get_Duration), S(get_EffDuration),
            S(get_DRMProtected), S(get_DRMBitrate), S(get_SongTitle), S(get_Artiste), S(get_AlbumTitle),
            S(get_IsUsedInTimeline)});
  }
  {
    using T = IDualZDSource_Image;
    Expect("IDualZDSource_Image", IID_IDualZDSource_Image,
           {S(LoadFile), S(Clone), S(StartAnalysisProc), S(GetAnalysisProgress), S(StopAnalysisProc),
            S(get_DescriptorFile), S(put_DescriptorFile), S(get_UserFile), S(put_UserFile), S(get_Type),
            S(get_FullPathname), S(get_UniqueID), S(get_IsSupported), S(get_IsAnalysed), S(get_IsUsedInTimeline)});
  }
  Expect("IDualZDSourceCollection", IID_IDualZDSourceCollection, {});
  {
    using T = IZDStyleGroup;
    Expect("IZDStyleGroup", IID_IZDStyleGroup,
           {S(AddStyleToGroup), S(RemoveStyleFromGroup), S(Clear), S(get_Style), S(get_Size), S(get_Bitfield)});
  }
  {
    using T = IZDStyleCollection;
    Expect("IZDStyleCollection", IID_IZDStyleCollection,
           {S(EnumAllZDStyles), S(EnumNextZDStyle), S(EnumZDStyleByGUID), S(EnumZDStyleByMod),
            S(GetZDStyleInternalName), S(SetActiveZDStyle), S(GetActiveZDStyle), S(GetStyleDetails), S(GetStyleID),
            S(GetStyleDisplayName), S(GetStyleDescription), S(GetStyleIconLocation), S(GetStyleSamplePath),
            S(GetDefaultTitleName), S(GetDefaultCreditsName), S(MakeStyleGroup), S(AddStyleToGroup),
            S(GetStyleGroupByName), S(RemoveStyleGroupByName), S(ClearAllStyleGroups), S(get_Size), S(get_Bitfield),
            S(get_GroupCount), S(get_StyleGroup)});
  }
  {
    using T = IDualZDStyleCollection;
    Expect("IDualZDStyleCollection", IID_IDualZDStyleCollection,
           {S(EnumAllZDStyles), S(EnumNextZDStyle), S(GetZDStyleInternalName), S(SetActiveZDStyle),
            S(GetActiveZDStyle), S(GetStyleID), S(GetStyleDisplayName), S(GetStyleDescription),
            S(GetStyleIconLocation), S(GetStyleSamplePath), S(GetDefaultTitleName), S(GetDefaultCreditsName),
            S(MakeStyleGroup), S(AddStyleToGroup), S(GetStyleGroupByName), S(RemoveStyleGroupByName),
            S(ClearAllStyleGroups), S(get_Locale), S(put_Locale), S(get_Size), S(get_Bitfield), S(get_GroupCount),
            S(get_StyleGroup), S(get_TitleString), S(put_TitleString), S(get_TitleBackgroundColor),
            S(put_TitleBackgroundColor), S(get_TitleBackgroundImage), S(put_TitleBackgroundImage),
            S(get_TitleHasFXSupport), S(get_TitleFX), S(put_TitleFX), S(get_CreditsString), S(put_CreditsString),
            S(get_CreditsBackgroundColor), S(put_CreditsBackgroundColor), S(get_CreditsBackgroundImage),
            S(put_CreditsBackgroundImage), S(get_CreditsHasFXSupport), S(get_CreditsFX), S(put_CreditsFX)});
  }
  {
    using T = IZDStyleEx;
    Expect("IZDStyleEx", IID_IZDStyleEx,
           {S(Reset2Default), S(SetParam), S(GetParam), S(IsLUTE), S(GetSCMFile), S(GetParamCount),
            S(GetParamByIndex), S(IsORB)});
  }
  {
    using T = IZDTitleCredits;
    Expect("IZDTitleCredits", IID_IZDTitleCredits,
           {S(EnumAllDESZDTexts), S(EnumNextDESZDText), S(EnumZDTextByGUID), S(get_TitleString), S(put_TitleString),
            S(get_TitleTextFormat), S(put_TitleTextFormat), S(get_TitleBackgroundColor), S(put_TitleBackgroundColor),
            S(get_TitleBackgroundImage), S(put_TitleBackgroundImage), S(get_TitleHasFXSupport), S(get_TitleFX),
            S(put_TitleFX), S(get_CreditsString), S(put_CreditsString), S(get_CreditsTextFormat),
            S(put_CreditsTextFormat), S(get_CreditsBackgroundColor), S(put_CreditsBackgroundColor),
            S(get_CreditsBackgroundImage), S(put_CreditsBackgroundImage), S(get_CreditsHasFXSupport),
            S(get_CreditsFX), S(put_CreditsFX)});
  }
  {
    using T = IZDRender;
    Expect("IZDRender", IID_IZDRender,
           {S(Configure), S(SetInputSource), S(SetInputFile), S(GetInputSource), S(SetInputDESTimeline),
            S(GetInputDESTimeline), S(ResetPreviewWindow), S(Render2Preview), S(Render2File), S(StartRenderProc),
            S(PauseRenderProc), S(StopRenderProc), S(GetRenderProgress), S(Shutdown), S(GetLastErrorDescription),
            S(get_RenderStatus)});
  }
  {
    using T = IZDRenderHX;
    Expect("IZDRenderHX", IID_IZDRenderHX,
           {S(Setup), S(SetHXInfo2ZDSource), S(ResetHXInfo), S(GetPlayLocation), S(SeekToPlayLocation),
            S(ForwardFrame), S(BackFrame), S(ForwardSnappoint), S(BackSnappoint), S(HXActionBrief), S(HXActionToShot),
            S(HXActionStart), S(HXActionEnd), S(HXActionHeldStart), S(HXActionHeldDown), S(HXActionHeldEnd),
            S(HXActionAdjustStart), S(HXActionAdjustEnd), S(ClearHX), S(NeutralizeCurrentHX),
            S(HXCaptionHighlightBrief), S(ClearCaptionHighlights), S(CaptionAdjustStart), S(CaptionAdjustEnd),
            S(NeutralizeCurrentCaption), S(CheckLastHXStatus), S(GetHighlight), S(GetExclusion),
            S(GetCaptionHighlight), S(CanUndoHX), S(UndoHX), S(CanRedoHX), S(RedoHX), S(GetInternalZDRenderObj),
            S(get_RenderVolume), S(put_RenderVolume), S(get_IsHighlighted), S(get_IsExcluded), S(get_CurrentCaption),
            S(get_CurrentCaptionFormat), S(get_HighlightCount), S(get_HighlightedDuration), S(get_ExclusionCount),
            S(get_ExcludedDuration), S(get_CaptionHighlightCount)});
  }
  Expect("IDualZDRenderer_HX", IID_IDualZDRenderer_HX, {});
  {
    using T = IZDWnd;
    Expect("IZDWnd", IID_IZDWnd,
           {S(AdviseDocument), S(UnAdviseDocument), S(get_Window), S(get_OnClickCallBackFn), S(put_OnClickCallBackFn)});
  }
  Expect("_IZDWndEvents", DIID__IZDWndEvents, {});
  {
    using T = IZDCore;
    Expect("IZDCore", IID_IZDCore,
           {S(Init), S(Reset), S(CreateZDSource), S(AddSourceFile), S(AddSource), S(SetActiveZDStyle),
            S(GetActiveZDStyle), S(StartAnalysisProc), S(GetAnalysisProgress), S(StopAnalysisProc),
            S(MakeZanduTimeline), S(GetMakeProgress), S(CancelMake), S(GetPostMakeStatus), S(GetPostMakeStatusData),
            S(GetTimelineDuration), S(SetupRenderTL2Wnd), S(RefreshTL2Wnd), S(SetRenderTL2WndVolume),
            S(GetRenderTL2WndVolume), S(GetRenderTL2WndStatus), S(StartRenderTL2WndProc), S(StopRenderTL2WndProc),
            S(PauseRenderTL2WndProc), S(GetRenderTL2WndProgress), S(SeekToTL2WndProgress), S(ShutdownRenderTL2Wnd),
            S(SwitchRenderTL2FullScreen), S(ConfigRenderTL2File), S(StartRenderTL2FileProc), S(RefreshTL2File),
            S(GetRenderTL2FileProgress), S(StopRenderTL2FileProc), S(GetVisualSourceCollection),
            S(GetMusicSourceCollection), S(GetStyleCollection), S(GetLastErrorDescription), S(GetLastErrorCode),
            S(get_FinalMusicDurationEst), S(get_FinalVisualsDurationEst)});
  }
  {
    using T = IZDAudioExt;
    Expect("IZDAudioExt", IID_IZDAudioExt,
           {S(SetupAudioExt), S(RefreshAudioExt), S(GetAudioExtRenderStatus), S(ShutdownAudioExt),
            S(GetAudioExtRenderVolume), S(SetAudioExtRenderVolume), S(UpdateAudioExtTrackMix), S(PlayAudioExt),
            S(PauseAudioExt), S(StopAudioExt), S(GetAudioExtPlayLocation), S(SeekToAudioExtPlayLocation),
            S(ClearAudioExtInfo), S(PushAudioExtFile), S(PopAudioExt), S(RemoveAudioExtByFile), S(PopAudioExtAt),
            S(GetAudioExt), S(GetCachedStackedAudioExt), S(CacheStackedAudioExtAt), S(get_AudioExtCount),
            S(get_AudioExtLevel), S(put_AudioExtLevel)});
  }
  {
    using T = IZDCoreFactory;
    Expect("IZDCoreFactory", IID_IZDCoreFactory,
           {S(CreateZDSource), S(CreateZDRenderer), S(CreateZDTextFormatObj)});
  }
  {
    using T = IZDTLQuery;
    Expect("IZDTLQuery", IID_IZDTLQuery,
           {S(GetPostMakeStatus), S(GetPostMakeStatusData), S(GetTLSegmentInfoCount), S(GetTLSegmentInfo),
            S(GetTLSegmentsCountAt), S(GetTLSegmentInfoAt), S(TLSnapshotAt), S(Timeline2File), S(File2Timeline)});
  }
  {
    using T = IZDTweakTimeline;
    Expect("IZDTweakTimeline", IID_IZDTweakTimeline,
           {S(SetupTweakTL), S(RefreshTweakTL), S(GetTweakTLRenderStatus), S(ShutdownTweakTL),
            S(GetTweakTLRenderVolume), S(SetTweakTLRenderVolume), S(ClearTweakTLInfo), S(PlayTweakTL),
            S(PauseTweakTL), S(StopTweakTL), S(GetTweakTLPlayLocation), S(SeekToTweakTLPlayLocation),
            S(TweakTLSegment), S(PopTweakTL), S(PopTweakTLAt), S(GetTweakTLInfo), S(get_TweakTLInfoCount)});
  }
  Expect("_IDualZDCoreEvents", DIID__IDualZDCoreEvents, {});
  // clang-format on

  int count = 0;
  const ZDInterfaceEntry* all = ZDTypeLibInterfaces(&count);
  std::set<std::string> library;
  for (int i = 0; i < count; ++i) library.insert(all[i].name);
  EXPECT_EQ(checked_, library);
}

TEST(ZDDeclarationsDispatch, EventAndWindowIds) {
  const auto* events = ZDTypeLibMembers(DIID__IDualZDCoreEvents);
  ASSERT_NE(events, nullptr);
  struct Row {
    const char16_t* name;
    DISPID id;
  };
  const Row rows[] = {{u"ZDError", DISPID_ZDError},
                      {u"TLDone", DISPID_TLDone},
                      {u"AnalysisDone", DISPID_AnalysisDone},
                      {u"RenderDone", DISPID_RenderDone}};
  ASSERT_EQ(events->size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ((*events)[i].name, rows[i].name);
    EXPECT_EQ((*events)[i].id, rows[i].id);
    EXPECT_EQ((*events)[i].slot, -1);
  }
  EXPECT_TRUE(ZDTypeLibMembers(DIID__IZDWndEvents)->empty());
  for (const ZDTypeLibMember& m : *ZDTypeLibMembers(IID_IZDWnd))
    if (m.name == u"Window") {
      EXPECT_EQ(m.id, DISPID_HWND);
    }
  // The text format class's id as the module's class table holds it.
  int classes = 0;
  const ZDClassEntry* table = ZDClassTable(&classes);
  EXPECT_EQ(*table[10].clsid, CLSID_ZDTextFormatClass);
}

// The outside engine's interfaces are not in the library: their slots are fixed by the engine.
TEST(ZDDeclarationsEngine, PreviewPlayerAndTimelineQuerySlots) {
  struct Row {
    int declared, expected;
    const char* name;
  };
  const Row rows[] = {
      {SlotOf(&IZDPreviewPlayer::Run), 7, "Run"},
      {SlotOf(&IZDPreviewPlayer::Stop), 9, "Stop"},
      {SlotOf(&IZDPreviewPlayer::StateQuery11), 11, "StateQuery11"},
      {SlotOf(&IZDPreviewPlayer::GetEvent), 14, "GetEvent"},
      {SlotOf(&IZDPreviewPlayer::GetState), 15, "GetState"},
      {SlotOf(&IZDPreviewPlayer::GetPositions), 17, "GetPositions"},
      {SlotOf(&IZDPreviewPlayer::SetWindowPosition), 18, "SetWindowPosition"},
      {SlotOf(&IZDPreviewPlayer::SetMediaFile), 22, "SetMediaFile"},
      {SlotOf(&IZDPreviewPlayer::SetInputFile), 23, "SetInputFile"},
      {SlotOf(&IZDPreviewPlayer::SetVideoInputFile), 25, "SetVideoInputFile"},
      {SlotOf(&IZDPreviewPlayer::SetTimeline), 26, "SetTimeline"},
      {SlotOf(&IZDPreviewPlayer::StepForward), 31, "StepForward"},
      {SlotOf(&IZDPreviewPlayer::StepBack), 32, "StepBack"},
      {SlotOf(&IZDPreviewPlayer::SetVolume), 34, "SetVolume"},
      {SlotOf(&IZDPreviewPlayer::SetVisible), 35, "SetVisible"},
      {SlotOf(&IZDPreviewPlayer::SetStopPosition), 36, "SetStopPosition"},
      {SlotOf(&IZDPreviewPlayer::SetPosition), 37, "SetPosition"},
      {SlotOf(&IZDPreviewPlayer::SetWindowPositionEx), 54, "SetWindowPositionEx"},
      {SlotOf(&IZDPreviewPlayerEx::SnapToFrame), 43, "SnapToFrame"},
      {SlotOf(&IZDPreviewPlayerEx::SeekEx), 44, "SeekEx"},
      {SlotOf(&IZDTimelineQuery::GetSegmentCount), 22, "GetSegmentCount"},
      {SlotOf(&IZDTimelineQuery::GetSegment), 23, "GetSegment"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.declared, r.expected) << r.name;
}
