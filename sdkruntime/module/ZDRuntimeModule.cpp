/*
 * Describes the COM module by two constant tables, one of creatable classes and one of type
 * library interfaces, and derives everything else from them. Registration turns class rows into
 * registrar scripts and passes the interface rows on as a type library; unregistration walks the
 * same rows. Class requests go through a factory array copied once from the class table, whose
 * creators ZDProvideClassCreator fills in while the module loads. The interface rows are parsed on
 * first use into member lists and dispatch tables that are not changed afterwards, so callers may
 * keep the pointers they get.
 */
#include "ZDRuntimeModule.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "com/registrar.h"
#include "com/variant.h"
#include "win32/text.h"

namespace {

// Each row gives its CLSID twice: registration writes the text, while class lookup compares the
// binary value. The two must name the same id, or COM would load the module for a class that it
// then refuses. The creators are all null here; ZDProvideClassCreator fills the copy in
// Factories(), not this table.
const ZDClassEntry k_classes[] = {
    {"ZDSourceCollection_Music", &CLSID_ZDSourceCollection_Music, "{227D7651-1D96-4780-96F9-2E68866D3F85}", 103, nullptr},
    {"ZDSourceCollection_Visual", &CLSID_ZDSourceCollection_Visual, "{CBD21ABE-95ED-4C23-B68D-07D0C090D8CB}", 103, nullptr},
    {"ZDStyleCollection", &CLSID_ZDStyleCollection, "{12229371-EAE7-4BD5-8974-72547894334E}", 105, nullptr},
    {"ZDCore", &CLSID_ZDCore, "{30A8E5D8-A4BD-4038-981E-AD2B7AD781EA}", 104, nullptr},
    {"ZDRenderer_HX", &CLSID_ZDRenderer_HX, "{B445C3E4-C988-4923-B44A-E3A381C035B3}", 110, nullptr},
    {"ZDSource_Image", &CLSID_ZDSource_Image, "{6314831A-45A6-4077-9735-F5A307C904FD}", 102, nullptr},
    {"ZDSource_Music", &CLSID_ZDSource_Music, "{CB2D3258-5E35-4DF7-83A0-F7B3CA29B5D3}", 102, nullptr},
    {"ZDSource_Video", &CLSID_ZDSource_Video, "{26366CB0-183B-43B7-8AAF-F7CC9C05C4CC}", 102, nullptr},
    {"ZDStyleGroup", &CLSID_ZDStyleGroup, "{FE3FBF78-AF05-426D-8B73-4B6E249D6429}", 109, nullptr},
    {"ZDWnd", &CLSID_ZDWnd, "{CFD84CB1-B2DE-4BA1-871F-CC45F22CC81F}", 112, nullptr},
    {"ZDTextFormat", &CLSID_ZDTextFormat, "{C372F2F8-8B15-49C1-9784-3D9CB23D3140}", 111, nullptr},
};

// The order inside a member string is binding, since ids and slots are counted from it: inserting
// a name shifts every later counted member. In IZDTargetRect, ActiveTargetRectType:pg is at
// position 6, so its put has slot 9 and its get slot 10, both under id 0x60010006, and
// NextTargetRectType follows with id 0x60010008 and slot 11. ZDBoundDualTable also checks its
// bindings against this order by count and kind. IZDRenderHX starts at slot 19, which is the three
// slots of IUnknown plus the sixteen of IZDRender.
const ZDInterfaceEntry k_interfaces[] = {
    {"IZDCore", {0x4ECACF79, 0x1369, 0x42D8, {0x85, 0xE6, 0x5D, 0x13, 0x7B, 0xE2, 0x58, 0xDF}}, 0x60010000, 3,
     "Init,Reset,CreateZDSource,AddSourceFile,AddSource,SetActiveZDStyle,GetActiveZDStyle,StartAnalysisProc,GetAnalysisProgress,StopAnalysisProc,MakeZanduTimeline,GetMakeProgress,CancelMake,GetPostMakeStatus,GetPostMakeStatusData,GetTimelineDuration,SetupRenderTL2Wnd,RefreshTL2Wnd,SetRenderTL2WndVolume,GetRenderTL2WndVolume,GetRenderTL2WndStatus,StartRenderTL2WndProc,StopRenderTL2WndProc,PauseRenderTL2WndProc,GetRenderTL2WndProgress,SeekToTL2WndProgress,ShutdownRenderTL2Wnd,SwitchRenderTL2FullScreen,ConfigRenderTL2File,StartRenderTL2FileProc,RefreshTL2File,GetRenderTL2FileProgress,StopRenderTL2FileProc,GetVisualSourceCollection,GetMusicSourceCollection,GetStyleCollection,GetLastErrorDescription,GetLastErrorCode,FinalMusicDurationEst:g,FinalVisualsDurationEst:g"},
    {"IDualZDCore", {0x8CA88EF7, 0xACAD, 0x4505, {0x89, 0x02, 0x45, 0xFA, 0x8C, 0x42, 0xC3, 0x01}}, 0x60020000, 7,
     "Init,Reset,CreateZDSource,AddSourceFile,AddSource,SetActiveZDStyle,GetActiveZDStyle,StartAnalysisProc,GetAnalysisProgress,StopAnalysisProc,MakeZanduTimeline,GetMakeProgress,CancelMake,GetPostMakeStatus,GetPostMakeStatusData,GetTimelineDuration,SetupRenderTL2Wnd,RefreshTL2Wnd,SetRenderTL2WndVolume,GetRenderTL2WndVolume,GetRenderTL2WndStatus,StartRenderTL2WndProc,StopRenderTL2WndProc,PauseRenderTL2WndProc,GetRenderTL2WndProgress,SeekToTL2WndProgress,ShutdownRenderTL2Wnd,ConfigRenderTL2File,StartRenderTL2FileProc,RefreshTL2File,GetRenderTL2FileProgress,StopRenderTL2FileProc,GetStyleCollection,GetLastErrorDescription,GetLastErrorCode,MusicLevel:gp,SyncSoundLevel:gp,SoundEffectLevel:gp,AudioExtLevel:gp,SmartJoin:gp,ScaleMusic:gp,NormalizeMusic:gp,FaceBias:gp,MotionBias:gp,BrightnessBias:gp,MinImgSegDuration:gp,AspectRatio:gp,DisableImagePanZoom:gp,DisableFastSlowMo:gp,DisableBiases:gp"},
    {"IZDProductionSetting", {0x4A71F820, 0xB1C7, 0x4ED4, {0x8F, 0xDC, 0xA7, 0x04, 0x05, 0xC8, 0x16, 0x55}}, 0x60010000, 3,
     "RandomSeed:gp,MusicLevel:gp,SyncSoundLevel:gp,SoundEffectLevel:gp,AudioExtLevel:gp,SmartJoin:gp,ScaleMusic:gp,NormalizeMusic:gp,Shuffle:gp,FaceBias:gp,MotionBias:gp,BrightnessBias:gp,MinImgSegDuration:gp,UseImagesOnce:gp,InterleaveImages:gp,AspectRatio:gp,DefaultTextFormat:gp,DisableImagePanZoom:gp,DisableFastSlowMo:gp,DisableBiases:gp"},
    {"IZDAudioExt", {0xE0410E39, 0x5B70, 0x4E33, {0xA0, 0xEC, 0xBE, 0x6F, 0xFD, 0x91, 0x7A, 0xCC}}, 0x60010000, 3,
     "SetupAudioExt,RefreshAudioExt,GetAudioExtRenderStatus,ShutdownAudioExt,GetAudioExtRenderVolume,SetAudioExtRenderVolume,UpdateAudioExtTrackMix,PlayAudioExt,PauseAudioExt,StopAudioExt,GetAudioExtPlayLocation,SeekToAudioExtPlayLocation,ClearAudioExtInfo,PushAudioExtFile,PopAudioExt,RemoveAudioExtByFile,PopAudioExtAt,GetAudioExt,GetCachedStackedAudioExt,CacheStackedAudioExtAt,AudioExtCount:g,AudioExtLevel:gp"},
    {"IZDCoreFactory", {0xA018713B, 0x9C75, 0x4BF6, {0xAF, 0x4C, 0x37, 0xEC, 0xCB, 0x20, 0x42, 0x92}}, 0x60010000, 3,
     "CreateZDSource,CreateZDRenderer,CreateZDTextFormatObj"},
    {"IZDTLQuery", {0xC4D1D694, 0x717F, 0x4C06, {0xA8, 0xF3, 0x87, 0xEE, 0xD6, 0x53, 0xD4, 0x15}}, 0x60010000, 3,
     "GetPostMakeStatus,GetPostMakeStatusData,GetTLSegmentInfoCount,GetTLSegmentInfo,GetTLSegmentsCountAt,GetTLSegmentInfoAt,TLSnapshotAt,Timeline2File,File2Timeline"},
    {"IZDTweakTimeline", {0x43FB877B, 0x5D48, 0x4BDA, {0x91, 0xF5, 0xFD, 0xF4, 0x3C, 0x98, 0x45, 0xD2}}, 0x60010000, 3,
     "SetupTweakTL,RefreshTweakTL,GetTweakTLRenderStatus,ShutdownTweakTL,GetTweakTLRenderVolume,SetTweakTLRenderVolume,ClearTweakTLInfo,PlayTweakTL,PauseTweakTL,StopTweakTL,GetTweakTLPlayLocation,SeekToTweakTLPlayLocation,TweakTLSegment,PopTweakTL,PopTweakTLAt,GetTweakTLInfo,TweakTLInfoCount:g"},
    {"IZDGlobalEnvironment", {0x96A05DB1, 0xAEC7, 0x4BF8, {0xB7, 0xB5, 0x72, 0xDC, 0xEF, 0x64, 0xEA, 0x1F}}, 0x60010000, 3,
     "GetRenderGUID,SetRenderGUID,ResetUniqueIDGen,Locale:gp,DescriptorFolder:gp,UserFolder:gp,ScratchFolder:gp,GlobalTextFormat:gp,ModuleLocation:g,AnalysisThumbnailWidth:gp,SupportedFullScreenRes:g"},
    {"IZDSource", {0xCA9CE3BC, 0xF5DE, 0x4656, {0xA3, 0x78, 0x9D, 0x66, 0x0B, 0x0D, 0x97, 0x82}}, 0x60010000, 3,
     "LoadFile,Clone,StartAnalysisProc,GetAnalysisProgress,StopAnalysisProc,SetupRender,RefreshRender,GetRenderStatus,StartRenderProc,StopRenderProc,PauseRenderProc,GetRenderProgress,SeekToProgress,ShutdownRender,ResetUniqueID,RenderVolume:gp,DescriptorFile:gp,UserFile:gp,Rend2FileProxy:gp,Rend2WndProxy:gp,Type:g,FullPathname:g,UniqueID:g,IsSupported:g,IsAnalysed:g,IsUsedInTimeline:g,Start:gp,Stop:gp"},
    {"IDualZDSource_Video", {0xC917EF29, 0xE767, 0x4681, {0x88, 0xDF, 0xEC, 0x3D, 0xA8, 0x34, 0x6F, 0xF9}}, 0x60020000, 7,
     "LoadFile,Clone,StartAnalysisProc,GetAnalysisProgress,StopAnalysisProc,SetupRender,RefreshRender,GetRenderStatus,StartRenderProc,StopRenderProc,PauseRenderProc,GetRenderProgress,SeekToProgress,ShutdownRender,RenderVolume:gp,DescriptorFile:gp,UserFile:gp,Type:g,FullPathname:g,UniqueID:g,IsSupported:g,IsAnalysed:g,Duration:g,EffDuration:g,HasSyncSound:g,Framerate:g,AspectRatio:g,ShotCount:g,ShotBound:g,DRMProtected:g,height:g,width:g,IsUsedInTimeline:g"},
    {"IZDVideoInfo", {0x913905C5, 0x9041, 0x4D7F, {0xB2, 0xA5, 0x09, 0xA5, 0x79, 0xD5, 0xD4, 0xED}}, 0x60010000, 3,
     "Duration:g,EffDuration:g,HasSyncSound:g,Framerate:g,AspectRatio:g,ShotCount:g,ShotBound:g,DRMProtected:g,height:g,width:g"},
    {"IZDHighlight", {0x8B35533E, 0xCB9C, 0x4D19, {0xAF, 0x92, 0x6E, 0xF6, 0x52, 0x67, 0xF1, 0x06}}, 0x60010000, 3,
     "GetHighlight,SetHighlight,ClearAllHighlights,LoadHighlightsFromFile,SaveHighlightsToFile,HighlightCount:g"},
    {"IZDExclude", {0xE232C382, 0x3DDC, 0x4969, {0xB0, 0x12, 0xED, 0x35, 0x3E, 0xEF, 0x6A, 0x2F}}, 0x60010000, 3,
     "GetExclusion,SetExclusion,ClearAllExclusions,LoadExclusionsFromFile,SaveExclusionsToFile,ExclusionCount:g"},
    {"IZDSourceCaption", {0x99FB201E, 0x594E, 0x4F34, {0xB2, 0x65, 0x15, 0xF6, 0x99, 0x88, 0xED, 0xA0}}, 0x60010000, 3,
     "LoadSrcCaptionFromFile,SaveSrcCaptionToFile,Caption:gp,TextDisplayFormat:gp"},
    {"IZDCaptionHighlight", {0xAA7821D4, 0xC2BF, 0x4A3D, {0xAE, 0x18, 0xA2, 0xF3, 0xF6, 0xF5, 0x9E, 0x36}}, 0x60010000, 3,
     "SetCaptionHighlight,GetCaptionHighlight,ClearAllCaptionHighlights,LoadCaptionsFromFile,SaveCaptionsToFile,CaptionHighlightCount:g"},
    {"IZDSyncHighlight", {0x68160F9A, 0x33BD, 0x4E3F, {0x94, 0x57, 0xBA, 0xF1, 0xCC, 0xAD, 0x0F, 0xA5}}, 0x60010000, 3,
     "SetSyncSoundHighlight,GetSyncSoundHighlight,ClearAllSyncSoundHighlights,LoadSyncSoundFromFile,SaveSyncSoundToFile,SyncSoundHighlightCount:g"},
    {"IZDHistogram", {0x352671B5, 0x5B37, 0x405D, {0xA7, 0xC3, 0xF7, 0xB2, 0x75, 0x6D, 0xB7, 0x29}}, 0x60010000, 3,
     "GetNextHistPlayLocation,GetIValueCountAt,GetIValueAt,GetCValueCountAt,GetCValueAt"},
    {"IZDUsageInfo", {0xB1770717, 0xC62D, 0x469D, {0xA5, 0x20, 0x8A, 0x55, 0x1F, 0x4E, 0x15, 0x4F}}, 0x60010000, 3,
     "GetUsedClipInfo,DurationUsed:g,UsedClipCount:g"},
    {"IDualZDSource_Music", {0x9F131C80, 0xD0B4, 0x4642, {0x9B, 0x3E, 0x7F, 0xB3, 0xA5, 0xBD, 0x41, 0x58}}, 0x60020000, 7,
     "LoadFile,Clone,StartAnalysisProc,GetAnalysisProgress,StopAnalysisProc,SetupRender,GetRenderStatus,StartRenderProc,StopRenderProc,PauseRenderProc,GetRenderProgress,SeekToProgress,ShutdownRender,RenderVolume:gp,DescriptorFile:gp,UserFile:gp,Type:g,FullPathname:g,UniqueID:g,IsSupported:g,IsAnalysed:g,Duration:g,EffDuration:g,DRMProtected:g,DRMBitrate:g,SongTitle:g,Artiste:g,AlbumTitle:g,IsUsedInTimeline:g"},
    {"IZDMusicInfo", {0xD04A6680, 0xCCCA, 0x4442, {0x88, 0xA6, 0xBC, 0xB4, 0xE8, 0x3D, 0x4D, 0x08}}, 0x60010000, 3,
     "GetArtworkBuffer,GetArtworkCodec,Duration:g,EffDuration:g,DRMProtected:g,DRMBitrate:g,SongTitle:g,Artiste:g,AlbumTitle:g"},
    {"IDualZDSource_Image", {0x03958037, 0x3ACC, 0x4FCB, {0xAF, 0x6F, 0x40, 0x37, 0x3F, 0x80, 0x39, 0x77}}, 0x60020000, 7,
     "LoadFile,Clone,StartAnalysisProc,GetAnalysisProgress,StopAnalysisProc,DescriptorFile:gp,UserFile:gp,Type:g,FullPathname:g,UniqueID:g,IsSupported:g,IsAnalysed:g,IsUsedInTimeline:g"},
    {"IZDImageInfo", {0x56B15576, 0x47EC, 0x4D7E, {0x94, 0x0A, 0x83, 0xD2, 0xED, 0x72, 0xDB, 0xF8}}, 0x60010000, 3,
     "GetOrientation,SetOrientation,LoadOrientationFromDscrpFile,LoadOrientationFromFile,SaveOrientationToFile,height:g,width:g,MinImgSegDuration:gp"},
    {"IZDTargetRect", {0x265E07B0, 0x6EA2, 0x45D0, {0x90, 0x9D, 0x5E, 0x9A, 0x6F, 0xE6, 0xB0, 0xE4}}, 0x60010000, 3,
     "AddTargetRect,GetTargetRect,ClearTargetRects,LoadTargetRectsFromDscrpFile,LoadTargetRectsFromFile,SaveTargetRectsToFile,ActiveTargetRectType:pg,NextTargetRectType:g,TargetRectCount:g"},
    {"IDualZDSourceCollection", {0xB8750FE2, 0xB679, 0x4C62, {0xAD, 0x5F, 0xFC, 0x50, 0x21, 0xA8, 0xEC, 0x50}}, 0x60020000, 7,
     ""},
    {"IZDSourceCollection", {0x03CB79EF, 0xEE86, 0x4772, {0xA6, 0xF5, 0x08, 0xD4, 0x20, 0x8A, 0x82, 0xC9}}, 0x60010000, 3,
     "Clear,AddSourceFile,AddSource,MoveSource,RemoveSource,StartAnalysisProc,GetAnalysisProgress,StopAnalysisProc,Source:g,Size:g"},
    {"IDualZDStyleCollection", {0x442ECD6C, 0x60CB, 0x493F, {0x93, 0x3E, 0xB1, 0x36, 0x3B, 0xA1, 0x20, 0x86}}, 0x60020000, 7,
     "EnumAllZDStyles,EnumNextZDStyle,GetZDStyleInternalName,SetActiveZDStyle,GetActiveZDStyle,GetStyleID,GetStyleDisplayName,GetStyleDescription,GetStyleIconLocation,GetStyleSamplePath,GetDefaultTitleName,GetDefaultCreditsName,MakeStyleGroup,AddStyleToGroup,GetStyleGroupByName,RemoveStyleGroupByName,ClearAllStyleGroups,Locale:gp,Size:g,Bitfield:g,GroupCount:g,StyleGroup:g,TitleString:gp,TitleBackgroundColor:gp,TitleBackgroundImage:gp,TitleHasFXSupport:g,TitleFX:gp,CreditsString:gp,CreditsBackgroundColor:gp,CreditsBackgroundImage:gp,CreditsHasFXSupport:g,CreditsFX:gp"},
    {"IZDStyleGroup", {0xCD4E6A7F, 0x4D82, 0x4F88, {0x9C, 0xF6, 0x5A, 0xF9, 0x08, 0x73, 0xC9, 0x77}}, 0x60020000, 7,
     "AddStyleToGroup,RemoveStyleFromGroup,Clear,Style:g,Size:g,Bitfield:g"},
    {"IZDStyleCollection", {0x550B5651, 0xE845, 0x46B0, {0x93, 0x4B, 0x7C, 0x9A, 0x33, 0xD3, 0xBA, 0x00}}, 0x60010000, 3,
     "EnumAllZDStyles,EnumNextZDStyle,EnumZDStyleByGUID,EnumZDStyleByMod,GetZDStyleInternalName,SetActiveZDStyle,GetActiveZDStyle,GetStyleDetails,GetStyleID,GetStyleDisplayName,GetStyleDescription,GetStyleIconLocation,GetStyleSamplePath,GetDefaultTitleName,GetDefaultCreditsName,MakeStyleGroup,AddStyleToGroup,GetStyleGroupByName,RemoveStyleGroupByName,ClearAllStyleGroups,Size:g,Bitfield:g,GroupCount:g,StyleGroup:g"},
    {"IZDStyleEx", {0x5BB47426, 0x553E, 0x4BC6, {0xA6, 0x14, 0x47, 0x6B, 0xA5, 0x1E, 0x22, 0x56}}, 0x60010000, 3,
     "Reset2Default,SetParam,GetParam,IsLUTE,GetSCMFile,GetParamCount,GetParamByIndex,IsORB"},
    {"IZDTitleCredits", {0x0A0A7943, 0xD5B7, 0x4CD9, {0xA0, 0xB4, 0x8C, 0xB0, 0xD5, 0x83, 0xA2, 0x29}}, 0x60010000, 3,
     "EnumAllDESZDTexts,EnumNextDESZDText,EnumZDTextByGUID,TitleString:gp,TitleTextFormat:gp,TitleBackgroundColor:gp,TitleBackgroundImage:gp,TitleHasFXSupport:g,TitleFX:gp,CreditsString:gp,CreditsTextFormat:gp,CreditsBackgroundColor:gp,CreditsBackgroundImage:gp,CreditsHasFXSupport:g,CreditsFX:gp"},
    {"IDualZDRenderer_HX", {0xA277EB7B, 0x00A2, 0x4079, {0x98, 0xB3, 0xFD, 0x65, 0xE2, 0xD0, 0xD6, 0x92}}, 0x60020000, 7,
     ""},
    {"IZDRender", {0xFB5E5619, 0xF35E, 0x4C50, {0xA6, 0xA5, 0xB9, 0x88, 0x0C, 0x4C, 0xA6, 0xA4}}, 0x60010000, 3,
     "Configure,SetInputSource,SetInputFile,GetInputSource,SetInputDESTimeline,GetInputDESTimeline,ResetPreviewWindow,Render2Preview,Render2File,StartRenderProc,PauseRenderProc,StopRenderProc,GetRenderProgress,Shutdown,GetLastErrorDescription,RenderStatus:g"},
    {"IZDRenderHX", {0xF0EEDD0E, 0xC35B, 0x4A4F, {0x93, 0xD5, 0x22, 0x02, 0x1B, 0x46, 0x49, 0xD0}}, 0x60020000, 19,
     "Setup,SetHXInfo2ZDSource,ResetHXInfo,GetPlayLocation,SeekToPlayLocation,ForwardFrame,BackFrame,ForwardSnappoint,BackSnappoint,HXActionBrief,HXActionToShot,HXActionStart,HXActionEnd,HXActionHeldStart,HXActionHeldDown,HXActionHeldEnd,HXActionAdjustStart,HXActionAdjustEnd,ClearHX,NeutralizeCurrentHX,HXCaptionHighlightBrief,ClearCaptionHighlights,CaptionAdjustStart,CaptionAdjustEnd,NeutralizeCurrentCaption,CheckLastHXStatus,GetHighlight,GetExclusion,GetCaptionHighlight,CanUndoHX,UndoHX,CanRedoHX,RedoHX,GetInternalZDRenderObj,RenderVolume:gp,IsHighlighted:g,IsExcluded:g,CurrentCaption:g,CurrentCaptionFormat:g,HighlightCount:g,HighlightedDuration:g,ExclusionCount:g,ExcludedDuration:g,CaptionHighlightCount:g"},
    {"IZDTextFormat", {0xB1F22373, 0xB1EA, 0x4F10, {0x8A, 0xB0, 0x66, 0x65, 0x88, 0x77, 0x4A, 0xA6}}, 0x60020000, 7,
     "Clone,LogFontStr:gp,Color:gp,VerticalPos:gp,TextRectXCoord:gp,TextRectYCoord:gp,TextRectWidth:gp,TextRectHeight:gp,VertAlign:gp,HorAlign:gp"},
    {"IZDWnd", {0x5E065E10, 0xD5A9, 0x4DDF, {0x80, 0x65, 0x2F, 0x32, 0x5E, 0xED, 0x71, 0x47}}, 0x60020000, 7,
     "AdviseDocument,UnAdviseDocument,Window:g,OnClickCallBackFn:gp"},
    {"_IDualZDCoreEvents", {0x342B6287, 0x2E39, 0x4B22, {0x94, 0x87, 0x31, 0xEA, 0x36, 0x50, 0xE0, 0xBA}}, 0, 0,
     "ZDError=1,TLDone=2,AnalysisDone=3,RenderDone=4"},
    {"_IZDWndEvents", {0x968F047E, 0x3DA2, 0x45B2, {0x89, 0x7C, 0x09, 0xF2, 0x2B, 0xB2, 0xDE, 0xC9}}, 0, 0,
     ""},
};

// Reaches the scripts only through the %APPID% replacement, both for the AppID key itself and for
// the AppID value of the classes that are not controls.
constexpr const char* k_appid = "{61A1C364-0536-494E-899A-EC6498D5BC3E}";
// Written as text under each class. It has to spell the same GUID as LIBID_ZDRuntimeLib, which
// type_library() registers, or the classes would refer to a library that is not registered.
constexpr const char* k_libid = "{641AEA3A-6948-4A33-8716-710597994F7B}";

// Builds the script fragment of one class: the versioned ProgID, the independent ProgID whose
// CurVer leads to it, and the CLSID key that refers back to both. For ZDCore the first two are
// ZDRuntime.ZDCore.1 and ZDRuntime.ZDCore. ZDRegistrationScript adds the enclosing HKCR block.
// Names are pasted between single quotes without escaping, so a table name must not contain a
// quote.
std::string class_keys(const ZDClassEntry& c) {
  const std::string name = c.name, description = name + " Class";
  const std::string progid = "ZDRuntime." + name + ".1", independent = "ZDRuntime." + name;
  // ZDWnd is the one row with script 112, so it alone gets the control keys, and the other classes
  // get an AppID value instead.
  const bool control = c.script == 112;
  std::string s;
  s += "  " + progid + " = s '" + description + "'\n  {\n    CLSID = s '" + c.clsid_text + "'\n  }\n";
  s += "  " + independent + " = s '" + description + "'\n  {\n    CLSID = s '" + c.clsid_text + "'\n    CurVer = s '" +
       progid + "'\n  }\n";
  // NoRemove keeps the CLSID key itself when the script is run to unregister, because the other
  // COM classes of the system live below it too. ForceRemove clears this class's own key before it
  // is written, so nothing from an earlier registration lingers there.
  s += "  NoRemove CLSID\n  {\n    ForceRemove " + std::string(c.clsid_text) + " = s '" + description + "'\n    {\n";
  s += "      ProgID = s '" + progid + "'\n      VersionIndependentProgID = s '" + independent + "'\n";
  s += "      ForceRemove Programmable\n";
  // The val prefix makes ThreadingModel a named value of InprocServer32. Without it the registrar
  // would create a subkey of that name, and COM would not see the threading model.
  s += "      InprocServer32 = s '%MODULE%'\n      {\n        val ThreadingModel = s 'Apartment'\n      }\n";
  if (control) {
    s += "      ForceRemove Control\n      ForceRemove Insertable\n";
    s += "      ForceRemove ToolboxBitmap32 = s '%MODULE%, 101'\n";
    // Here val is left out on purpose of the format: '1' has to be a subkey of MiscStatus, where
    // COM looks for the status of that drawing aspect before it falls back to the value of
    // MiscStatus itself.
    s += "      MiscStatus = s '0'\n      {\n        '1' = s '131473'\n      }\n";
  } else {
    s += "      val AppID = s '%APPID%'\n";
  }
  s += "      TypeLib = s '" + std::string(k_libid) + "'\n";
  if (control) s += "      Version = s '1.0'\n";
  s += "    }\n  }\n";
  return s;
}

// The returned info points into *storage, so the vector must outlive the info and stay unchanged
// while it is in use; both callers hold it as a local across the call. Its entries in turn point
// at the ids and names in k_interfaces, which are static. Clearing first keeps a reused vector
// from listing the interfaces twice.
ComTypeLibInfo type_library(std::vector<ComTypeLibInterface>* storage) {
  storage->clear();
  for (const ZDInterfaceEntry& i : k_interfaces) storage->push_back({&i.iid, i.name});
  return ComTypeLibInfo{&LIBID_ZDRuntimeLib, 1, 0, "ZDRuntime 1.0 Type Library", storage->data(),
                        static_cast<int>(storage->size())};
}

// The keys are the names between percent signs in the script text, so a new mark in a script needs
// an entry here as well.
ComReplacements replacements(const std::string& module_path) {
  return {{"MODULE", module_path}, {"APPID", k_appid}};
}

}  // namespace

// The count is written without a null check, so callers must pass a valid pointer. The array is
// static and needs no release.
const ZDClassEntry* ZDClassTable(int* count) {
  *count = static_cast<int>(sizeof k_classes / sizeof k_classes[0]);
  return k_classes;
}

// Follows the same contract as ZDClassTable(). The members come as the raw comma-separated
// strings; ZDTypeLibMembers() gives them parsed.
const ZDInterfaceEntry* ZDTypeLibInterfaces(int* count) {
  *count = static_cast<int>(sizeof k_interfaces / sizeof k_interfaces[0]);
  return k_interfaces;
}

// Works by script id, not by class: 102 yields the image, music and video sources in one script,
// in table order, while 112 yields ZDWnd alone.
std::string ZDRegistrationScript(int script) {
  // No class row uses 101, so its text is fixed. The AppID appears as a key name and again as a
  // value under 'ZDRuntime.DLL', which lets COM get from the module's file name to its AppID.
  if (script == 101) {
    return "HKCR\n{\n  NoRemove AppID\n  {\n    '%APPID%' = s 'ZDRuntime'\n    'ZDRuntime.DLL'\n    {\n"
           "      val AppID = s '%APPID%'\n    }\n  }\n}\n";
  }
  std::string body;
  for (const ZDClassEntry& c : k_classes)
    if (c.script == script) body += class_keys(c);
  // An id without classes gives an empty string and not an empty HKCR block, so a caller can test
  // for it with empty().
  return body.empty() ? std::string() : "HKCR\n{\n" + body + "}\n";
}

// Writes the AppID, then the classes, then the type library. The first failing step ends the run
// and its HRESULT is returned, so a success code means that all the steps succeeded.
HRESULT ZDRegisterServer(const std::string& module_path) {
  // The thread-locale switch around the scripts has nothing to switch here: scripts are parsed
  // the same under every locale.
  const ComReplacements r = replacements(module_path);
  // The final argument selects the direction: true here to register, false in ZDUnregisterServer.
  // The same script text serves both, so a key added to a script is covered in both directions.
  HRESULT hr = ComRunRegistrarScript(ZDRegistrationScript(101).c_str(), r, true);
  if (FAILED(hr)) return hr;
  for (const ZDClassEntry& c : k_classes) {
    hr = ComRunRegistrarScript(ZDRegistrationScript(c.script).c_str(), r, true);
    if (FAILED(hr)) return hr;
  }
  std::vector<ComTypeLibInterface> storage;
  return ComRegisterTypeLib(type_library(&storage), module_path);
}

// Removes the classes first, then the type library, and the AppID last, since the classes' AppID
// values refer to it. A failure on the way returns at once and leaves the AppID in place.
HRESULT ZDUnregisterServer() {
  // Removal needs no module path, but it does need the replacements: script 101 names its key by
  // %APPID%, and without the value the registrar could not tell which key is meant.
  const ComReplacements r = replacements(std::string());
  HRESULT hr = S_OK;
  for (const ZDClassEntry& c : k_classes) {
    hr = ComRunRegistrarScript(ZDRegistrationScript(c.script).c_str(), r, false);
    if (FAILED(hr)) return hr;
  }
  std::vector<ComTypeLibInterface> storage;
  hr = ComUnregisterTypeLib(type_library(&storage));
  if (FAILED(hr)) return hr;
  return ComRunRegistrarScript(ZDRegistrationScript(101).c_str(), r, false);
}

namespace {

// Sizes the factory array from the class table, so a new row extends both and an index means the
// same class in each.
constexpr int k_classCount = sizeof k_classes / sizeof k_classes[0];

// One factory entry per class, its creator from the table or provided by a stage above.
CFactoryTemplate* Factories() {
  // Being local to the function, the array is ready even when another source file provides
  // creators during its own static initialisation, as ZDRuntime.cpp does. It is not const because
  // those creators are written into it.
  static CFactoryTemplate factories[k_classCount] = {};
  // The initialiser of a local static runs once, and the copy must happen only once: refilling the
  // array on a later call would overwrite the provided creators with the table's nulls.
  static const bool filled = [] {
    for (int i = 0; i < k_classCount; ++i)
      factories[i] = CFactoryTemplate{nullptr, k_classes[i].clsid, nullptr, nullptr, nullptr, k_classes[i].create};
    return true;
  }();
  (void)filled;
  return factories;
}

}  // namespace

// Changes the creator of the matching entry and nothing else. A CLSID outside the class table is
// ignored without a report, and a second call for the same class replaces the first creator. The
// write takes no lock, so it has to happen before other threads ask for classes.
void ZDProvideClassCreator(REFCLSID clsid, ComCreateFunction create) {
  CFactoryTemplate* factories = Factories();
  for (int i = 0; i < k_classCount; ++i)
    if (*k_classes[i].clsid == clsid) factories[i].m_lpfnCreate = create;
}

// Finds the factory entry of the class and leaves the answer for riid to ComGetClassObject. Past
// the check of ppv itself, *ppv is null before anything can fail, so a caller is not left with a
// stale pointer.
HRESULT ZDGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  CFactoryTemplate* factories = Factories();
  for (int i = 0; i < k_classCount; ++i) {
    if (*k_classes[i].clsid != clsid) continue;
    if (!factories[i].m_lpfnCreate) return CLASS_E_CLASSNOTAVAILABLE;  // registered, not built yet
    // Only the matched entry is passed, as an array of one, so entries whose creators are still
    // null play no part in the call.
    return ComGetClassObject(&factories[i], 1, clsid, riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

namespace {

// The parsed form of k_interfaces. Its tables hold raw pointers into its own vectors and strings,
// so the one instance is built in place in library() and must not be copied: the copy's tables
// would still point into the original.
struct TypeLibrary {
  struct Interface {
    const ZDInterfaceEntry* entry;
    // Owns the name strings that dispatch points into, so it must not change once dispatch is
    // filled. The two vectors run parallel, index by index.
    std::vector<ZDTypeLibMember> members;
    std::vector<ComDispatchMember> dispatch;
    // Only a view: it points at the elements of dispatch and at the IID in the entry, and is set
    // once dispatch is complete.
    ComDispatchTable table;
  };
  std::vector<Interface> interfaces;

  // Works in two passes, storing every interface before taking any pointer. A short string may
  // keep its characters inside the string object, so adding to a members vector after c_str() was
  // taken could leave a name dangling.
  TypeLibrary() {
    interfaces.reserve(sizeof k_interfaces / sizeof k_interfaces[0]);
    for (const ZDInterfaceEntry& e : k_interfaces) {
      Interface i{&e, {}, {}, {}};
      Parse(e, &i.members);
      interfaces.push_back(std::move(i));
    }
    // Tables point into the member names, which stay where they are from here on.
    for (Interface& i : interfaces) {
      // Name, id and kind are all the type library text supplies. Result type, parameters and call
      // stay blank here, and ZDBoundDualTable fills them in its own copy of the member.
      for (const ZDTypeLibMember& m : i.members)
        i.dispatch.push_back(ComDispatchMember{m.name.c_str(), m.id, m.kind, VT_EMPTY, 0, {}, nullptr});
      i.table = ComDispatchTable{&i.entry->iid, nullptr, i.dispatch.data(), static_cast<UINT>(i.dispatch.size())};
    }
  }

  // Walks the list once while position counts the slots used so far; ids and slots are both
  // derived from it. An empty list gives no members. Names are taken exactly as written, so a
  // space after a comma would become part of the next name.
  static void Parse(const ZDInterfaceEntry& e, std::vector<ZDTypeLibMember>* out) {
    const std::string list = e.members;
    int position = 0;
    size_t start = 0;
    while (start < list.size()) {
      size_t end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      std::string item = list.substr(start, end - start);
      // For the last item end equals the list size, so start moves past it and the loop stops. A
      // trailing comma stops it too, without adding an empty member.
      start = end + 1;
      std::string kind;
      // The suffix is cut off before the name is compared or converted: RenderVolume:gp leaves
      // RenderVolume in item and gp in kind.
      if (size_t colon = item.find(':'); colon != std::string::npos) {
        kind = item.substr(colon + 1);
        item.resize(colon);
      }
      if (size_t eq = item.find('='); eq != std::string::npos) {  // an event with its fixed id
        // AnalysisDone=3 becomes id 3 with no slot. Position does not advance, so the order of
        // events in the list does not affect their ids.
        out->push_back({platform_utf8_to_utf16(item.substr(0, eq)), std::atoi(item.c_str() + eq + 1), DISPATCH_METHOD, -1});
        continue;
      }
      const std::u16string name = platform_utf8_to_utf16(item);
      DISPID id = e.dispid_base + position;
      // The standard window id replaces the counted one, 0x60020002, but the position is still
      // used up. Window therefore keeps slot 9, and OnClickCallBackFn after it gets id 0x60020003
      // with slots 10 and 11.
      if (item == "Window" && std::string(e.name) == "IZDWnd") id = DISPID_HWND;
      const int slot = e.first_slot + position;
      if (kind.empty()) {
        out->push_back({name, id, DISPATCH_METHOD, slot});
        position += 1;
      } else if (kind == "g" || kind == "p") {
        out->push_back({name, id, kind == "g" ? DISPATCH_PROPERTYGET : DISPATCH_PROPERTYPUT, slot});
        position += 1;
      } else {  // "gp" or "pg": two slots, one id
        // The letters give the vtable order of the two accessors. Any suffix other than g, p or gp
        // is read as pg here, so a mistyped one is not reported.
        const WORD first = kind == "gp" ? DISPATCH_PROPERTYGET : DISPATCH_PROPERTYPUT;
        const WORD second = kind == "gp" ? DISPATCH_PROPERTYPUT : DISPATCH_PROPERTYGET;
        out->push_back({name, id, first, slot});
        out->push_back({name, id, second, slot + 1});
        // The pair shares one id but moves the count by two, so the next id skips a number: in
        // IZDSource, RenderVolume has 0x6001000F and DescriptorFile 0x60010011.
        position += 2;
      }
    }
  }

  // Searches by IID in table order, so the first row wins if an IID is listed twice. The pointer
  // stays valid because interfaces does not change after construction.
  const Interface* Find(REFIID iid) const {
    for (const Interface& i : interfaces)
      if (i.entry->iid == iid) return &i;
    return nullptr;
  }
};

// Parses on the first call, so a ZDBoundDualTable created during static initialisation in another
// source file can already use it. The language guarantees a single construction even when threads
// make the first call together.
const TypeLibrary& library() {
  static const TypeLibrary lib;
  return lib;
}

}  // namespace

// Null means that the IID is not listed. A listed interface with an empty member string, such as
// IDualZDSourceCollection, gives an empty vector instead.
const std::vector<ZDTypeLibMember>* ZDTypeLibMembers(REFIID iid) {
  const TypeLibrary::Interface* i = library().Find(iid);
  return i ? &i->members : nullptr;
}

// The table is shared by its callers and its call pointers are null, so it serves for looking up
// names and ids, not for invoking. ZDBoundDualTable copies the members to bind calls, and those
// copies still point at the name strings held in library().
const ComDispatchTable* ZDDispatchTable(REFIID iid) {
  const TypeLibrary::Interface* i = library().Find(iid);
  return i ? &i->table : nullptr;
}
