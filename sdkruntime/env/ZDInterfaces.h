// The runtime's COM interfaces that the core stages use and implement, in slot order (their
// IIDs, member slots and dispatch ids are also listed as data in the type library, module/).
// The core's own, the sources' duals, the styles' and the renderer's are in ZDCoreInterfaces.h,
// ZDSourceInterfaces.h, ZDStyleInterfaces.h and ZDRenderInterfaces.h; ZDRuntime.h has them all.
#pragma once

#include "com/bstr.h"
#include "com/variant.h"
#include "ZDRuntimeIds.h"

// IZDTextFormat: a caption's text format (dual: its own members from slot 7).
inline constexpr IID IID_IZDTextFormat = {0xB1F22373, 0xB1EA, 0x4F10, {0x8A, 0xB0, 0x66, 0x65, 0x88, 0x77, 0x4A, 0xA6}};
// IDispatch fills slots 0 to 6, so Clone is slot 7 and put_HorAlign slot 25. Compiled clients call
// by position, not by name: inserting, removing or reordering a member shifts the ones after it,
// and such a client would then call the wrong method. That holds for each interface below; an
// extension needs a new interface with its own IID.
struct IZDTextFormat : IDispatch {
  // By COM convention the copy arrives with a reference that the caller must release.
  virtual HRESULT Clone(IZDTextFormat** copy) = 0;
  // The usual BSTR ownership applies to string properties: the caller frees what a get returns,
  // and keeps ownership of what it passes to a put, so an implementation has to copy any text it
  // wants to hold.
  virtual HRESULT get_LogFontStr(BSTR* text) = 0;
  virtual HRESULT put_LogFontStr(BSTR text) = 0;
  virtual HRESULT get_Color(ULONG* color) = 0;
  virtual HRESULT put_Color(ULONG color) = 0;
  virtual HRESULT get_VerticalPos(double* value) = 0;
  virtual HRESULT put_VerticalPos(double value) = 0;
  // The rectangle is spread over four property pairs (slots 14 to 21). Changing all of it takes
  // four calls, and a reader in between can see a mix of old and new values.
  virtual HRESULT get_TextRectXCoord(double* value) = 0;
  virtual HRESULT put_TextRectXCoord(double value) = 0;
  virtual HRESULT get_TextRectYCoord(double* value) = 0;
  virtual HRESULT put_TextRectYCoord(double value) = 0;
  virtual HRESULT get_TextRectWidth(double* value) = 0;
  virtual HRESULT put_TextRectWidth(double value) = 0;
  virtual HRESULT get_TextRectHeight(double* value) = 0;
  virtual HRESULT put_TextRectHeight(double value) = 0;
  virtual HRESULT get_VertAlign(ULONG* value) = 0;
  virtual HRESULT put_VertAlign(ULONG value) = 0;
  virtual HRESULT get_HorAlign(ULONG* value) = 0;
  virtual HRESULT put_HorAlign(ULONG value) = 0;
};

// IZDGlobalEnvironment: the shared environment as every runtime object offers it.
inline constexpr IID IID_IZDGlobalEnvironment = {0x96A05DB1, 0xAEC7, 0x4BF8, {0xB7, 0xB5, 0x72, 0xDC, 0xEF, 0x64, 0xEA, 0x1F}};
// ZDCObjEnvProxy implements slots 3 to 19 by forwarding to its Environment. Objects given the same
// Environment therefore share these values: a locale put through one is what the others read back.
struct IZDGlobalEnvironment : IUnknown {
  // The proxy answers E_POINTER for a null guid and E_FAIL when the environment's lookup reports
  // failure, so the GUID is to be used only after a success code.
  virtual HRESULT GetRenderGUID(DWORD renderType, GUID* guid) = 0;
  virtual HRESULT SetRenderGUID(DWORD renderType, GUID guid) = 0;
  virtual HRESULT ResetUniqueIDGen(LONG seed) = 0;
  virtual HRESULT get_Locale(ULONG* locale) = 0;
  virtual HRESULT put_Locale(ULONG locale) = 0;
  virtual HRESULT get_DescriptorFolder(BSTR* folder) = 0;
  virtual HRESULT put_DescriptorFolder(BSTR folder) = 0;
  virtual HRESULT get_UserFolder(BSTR* folder) = 0;
  virtual HRESULT put_UserFolder(BSTR folder) = 0;
  virtual HRESULT get_ScratchFolder(BSTR* folder) = 0;
  virtual HRESULT put_ScratchFolder(BSTR folder) = 0;
  // Success does not promise a format: the proxy returns S_OK with a null pointer when none is
  // set. Test the pointer as well as the result, and release it when it is not null.
  virtual HRESULT get_GlobalTextFormat(IZDTextFormat** format) = 0;
  virtual HRESULT put_GlobalTextFormat(IZDTextFormat* format) = 0;
  virtual HRESULT get_ModuleLocation(BSTR* folder) = 0;
  virtual HRESULT get_AnalysisThumbnailWidth(ULONG* width) = 0;
  virtual HRESULT put_AnalysisThumbnailWidth(ULONG width) = 0;
  // Width and height are both required; the proxy returns E_POINTER if either pointer is null and
  // fills them together or not at all.
  virtual HRESULT get_SupportedFullScreenRes(ULONG* width, ULONG* height) = 0;
};

// The outside EXIF reader.
inline constexpr CLSID CLSID_ZDExifReader = {0xAA60E7E1, 0x26C5, 0x421A, {0xBA, 0xCD, 0x89, 0xC1, 0xEF, 0xC9, 0x42, 0xA9}};
// The CLSID names the class to create, this IID the interface to ask it for. Both are plain GUIDs
// to the compiler, so passing one in place of the other is not caught at build time.
inline constexpr IID IID_IZDExifReader = {0x51BC9A89, 0xA822, 0x491F, {0x95, 0x6D, 0xF8, 0x8A, 0xC1, 0x1A, 0x17, 0x22}};

// IZDSource: what every source object (video, picture, music) offers.
inline constexpr IID IID_IZDSource = {0xCA9CE3BC, 0xF5DE, 0x4656, {0xA3, 0x78, 0x9D, 0x66, 0x0B, 0x0D, 0x97, 0x82}};
// Occupies slots 3 to 37 and derives from IUnknown, not IDispatch, so late-binding clients cannot
// call it directly. One interface serves the different kinds of source; get_Type is how a holder
// tells them apart.
struct IZDSource : IUnknown {
  virtual HRESULT LoadFile(BSTR bsUrlPath, ULONG dwFlags) = 0;
  virtual HRESULT Clone(IZDSource** ppZDSrc) = 0;
  virtual HRESULT StartAnalysisProc(BSTR bsDscrpFile) = 0;
  // The progress comes through the pointer, while the HRESULT tells only whether the question
  // could be answered. Check it before reading the double.
  virtual HRESULT GetAnalysisProgress(double* plfProg) = 0;
  virtual HRESULT StopAnalysisProc() = 0;
  // The rectangle is position and size, not two corners: a RECT of 10, 20, 330, 260 is passed as
  // 10, 20, 320, 240. The handles are integers of pointer width, 8 bytes in a 64-bit process;
  // narrowing one to ULONG on the way could cut it.
  virtual HRESULT SetupRender(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain) = 0;
  // Takes the same parameters as SetupRender, so the compiler cannot tell the two apart if they
  // are exchanged.
  virtual HRESULT RefreshRender(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain) = 0;
  virtual HRESULT GetRenderStatus(ULONG* pdwStatus) = 0;
  virtual HRESULT StartRenderProc() = 0;
  virtual HRESULT StopRenderProc() = 0;
  virtual HRESULT PauseRenderProc(double* plfProg) = 0;
  virtual HRESULT GetRenderProgress(double* plfProg) = 0;
  virtual HRESULT SeekToProgress(double lfProg) = 0;
  virtual HRESULT ShutdownRender() = 0;
  // Timeline reads identify a source by this number (GetSourceUse in TimelineQuery.h takes it as
  // uid). A timeline that carries the earlier number no longer matches the source after a change,
  // and two sources with the same number cannot be told apart there.
  virtual HRESULT ResetUniqueID(LONG lUID) = 0;
  // A level held in a double, unlike the LONG attenuation in hundredths of a dB that
  // IZDPreviewPlayer::SetVolume takes. The two need a conversion: a level of 1.0 passed straight
  // on would become 1, outside that method's range of -10000 to 0.
  virtual HRESULT get_RenderVolume(double* volume) = 0;
  virtual HRESULT put_RenderVolume(double volume) = 0;
  virtual HRESULT get_DescriptorFile(BSTR* file) = 0;
  virtual HRESULT put_DescriptorFile(BSTR file) = 0;
  virtual HRESULT get_UserFile(BSTR* file) = 0;
  virtual HRESULT put_UserFile(BSTR file) = 0;
  virtual HRESULT get_Rend2FileProxy(BSTR* file) = 0;
  virtual HRESULT put_Rend2FileProxy(BSTR file) = 0;
  virtual HRESULT get_Rend2WndProxy(BSTR* file) = 0;
  virtual HRESULT put_Rend2WndProxy(BSTR file) = 0;
  virtual HRESULT get_Type(ULONG* type) = 0;
  virtual HRESULT get_FullPathname(BSTR* path) = 0;
  virtual HRESULT get_UniqueID(LONG* id) = 0;
  // VARIANT_BOOL is a 16-bit value with -1 for true and 0 for false. Compare with VARIANT_FALSE; a
  // test for == 1 or == true fails on a true answer.
  virtual HRESULT get_IsSupported(VARIANT_BOOL* supported) = 0;
  virtual HRESULT get_IsAnalysed(VARIANT_BOOL* analysed) = 0;
  virtual HRESULT get_IsUsedInTimeline(VARIANT_BOOL* used) = 0;
  // Start and stop are set by separate calls, so the range passes through a middle state. Going
  // from 2-5 to 10-15 with start first gives 10-5 for a moment; setting stop first gives 2-15,
  // which stays in order. Moving to an earlier range, set start first.
  virtual HRESULT get_Start(double* start) = 0;
  virtual HRESULT put_Start(double start) = 0;
  virtual HRESULT get_Stop(double* stop) = 0;
  virtual HRESULT put_Stop(double stop) = 0;
};

// IZDSourceCollection: the sources of one kind in order.
inline constexpr IID IID_IZDSourceCollection = {0x03CB79EF, 0xEE86, 0x4772, {0xA6, 0xF5, 0x08, 0xD4, 0x20, 0x8A, 0x82, 0xC9}};
// An index is a position, not an identity: after a move or a removal the same index can mean
// another source, so use get_UniqueID to follow one.
struct IZDSourceCollection : IUnknown {
  virtual HRESULT Clear() = 0;
  virtual HRESULT AddSourceFile(ULONG dwType, BSTR bsUrlPath, ULONG dwLoadFlags) = 0;
  virtual HRESULT AddSource(ULONG dwType, IZDSource* pZDSrc, ULONG dwLoadFlags) = 0;
  virtual HRESULT MoveSource(ULONG ulIdxFrom, ULONG ulIdxTo) = 0;
  // The source taken out is handed back through ppZDSrc; by COM convention the caller then holds a
  // reference and must release it.
  virtual HRESULT RemoveSource(ULONG ulIdx, IZDSource** ppZDSrc) = 0;
  virtual HRESULT StartAnalysisProc(ULONG dwReserved) = 0;
  virtual HRESULT GetAnalysisProgress(double* plfProg) = 0;
  virtual HRESULT StopAnalysisProc() = 0;
  virtual HRESULT get_Source(ULONG ulIdx, IZDSource** ppZDSrc) = 0;
  // The size is unsigned. On an empty collection, size - 1 wraps to 4294967295, so test for 0
  // before working out a last index.
  virtual HRESULT get_Size(ULONG* pulSize) = 0;
};

// IZDProductionSetting: the core's production settings (get/put pairs from slot 3).
inline constexpr IID IID_IZDProductionSetting = {0x4A71F820, 0xB1C7, 0x4ED4, {0x8F, 0xDC, 0xA7, 0x04, 0x05, 0xC8, 0x16, 0x55}};
// Twenty get/put pairs fill slots 3 to 42. IDualZDCore repeats fifteen of them; RandomSeed,
// Shuffle, UseImagesOnce, InterleaveImages and DefaultTextFormat are not offered there, so a
// late-binding client cannot reach them through that interface.
struct IZDProductionSetting : IUnknown {
  virtual HRESULT get_RandomSeed(LONG* value) = 0;
  virtual HRESULT put_RandomSeed(LONG value) = 0;
  virtual HRESULT get_MusicLevel(double* value) = 0;
  virtual HRESULT put_MusicLevel(double value) = 0;
  virtual HRESULT get_SyncSoundLevel(double* value) = 0;
  virtual HRESULT put_SyncSoundLevel(double value) = 0;
  virtual HRESULT get_SoundEffectLevel(double* value) = 0;
  virtual HRESULT put_SoundEffectLevel(double value) = 0;
  // IZDAudioExt and IDualZDCore declare this pair with the same signatures. In a class that
  // derives from several of these interfaces one override serves them together; changing the
  // signature in one place would split them.
  virtual HRESULT get_AudioExtLevel(double* value) = 0;
  virtual HRESULT put_AudioExtLevel(double value) = 0;
  virtual HRESULT get_SmartJoin(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_SmartJoin(VARIANT_BOOL value) = 0;
  virtual HRESULT get_ScaleMusic(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_ScaleMusic(VARIANT_BOOL value) = 0;
  virtual HRESULT get_NormalizeMusic(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_NormalizeMusic(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Shuffle(double* value) = 0;
  virtual HRESULT put_Shuffle(double value) = 0;
  virtual HRESULT get_FaceBias(double* value) = 0;
  virtual HRESULT put_FaceBias(double value) = 0;
  virtual HRESULT get_MotionBias(double* value) = 0;
  virtual HRESULT put_MotionBias(double value) = 0;
  virtual HRESULT get_BrightnessBias(double* value) = 0;
  virtual HRESULT put_BrightnessBias(double value) = 0;
  virtual HRESULT get_MinImgSegDuration(double* value) = 0;
  virtual HRESULT put_MinImgSegDuration(double value) = 0;
  virtual HRESULT get_UseImagesOnce(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseImagesOnce(VARIANT_BOOL value) = 0;
  virtual HRESULT get_InterleaveImages(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_InterleaveImages(VARIANT_BOOL value) = 0;
  // A whole number, so a computed ratio does not fit: 16.0 / 9.0 would be truncated to 1 on the
  // way in.
  virtual HRESULT get_AspectRatio(ULONG* value) = 0;
  virtual HRESULT put_AspectRatio(ULONG value) = 0;
  // An interface property: a format received from the get is released by the caller, and an
  // implementation of the put must add a reference if it keeps the pointer.
  virtual HRESULT get_DefaultTextFormat(IZDTextFormat** value) = 0;
  virtual HRESULT put_DefaultTextFormat(IZDTextFormat* value) = 0;
  virtual HRESULT get_DisableImagePanZoom(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_DisableImagePanZoom(VARIANT_BOOL value) = 0;
  virtual HRESULT get_DisableFastSlowMo(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_DisableFastSlowMo(VARIANT_BOOL value) = 0;
  virtual HRESULT get_DisableBiases(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_DisableBiases(VARIANT_BOOL value) = 0;
};

// IZDUsageInfo: the parts of a source that a made production uses.
inline constexpr IID IID_IZDUsageInfo = {0xB1770717, 0xC62D, 0x469D, {0xA5, 0x20, 0x8A, 0x55, 0x1F, 0x4E, 0x15, 0x4F}};
// get_UsedClipCount is declared last but is asked first, since it bounds the ulIdx passed to
// GetUsedClipInfo.
struct IZDUsageInfo : IUnknown {
  virtual HRESULT GetUsedClipInfo(ULONG ulIdx, double* plfStart, double* plfEnd) = 0;
  virtual HRESULT get_DurationUsed(double* plfDur) = 0;
  virtual HRESULT get_UsedClipCount(ULONG* pulCount) = 0;
};

// IDualZDCore: the core for late-binding clients (dual: its own members from slot 7).
// Window handles travel at pointer width; results as automation types.
inline constexpr IID IID_IDualZDCore = {0x8CA88EF7, 0xACAD, 0x4505, {0x89, 0x02, 0x45, 0xFA, 0x8C, 0x42, 0xC3, 0x01}};
// Mirrors much of IZDCore at other slots, 7 to 71, and with some other signatures. The pointers
// are not interchangeable: ask for this interface with QueryInterface instead of casting from
// IZDCore.
struct IDualZDCore : IDispatch {
  // The outcome has two parts. A failed HRESULT means the call itself failed; with a success code,
  // pbSucceeded still has to be read, because VARIANT_FALSE can come with S_OK.
  virtual HRESULT Init(ULONG dwMode, VARIANT_BOOL* pbSucceeded) = 0;  // 7
  virtual HRESULT Reset() = 0;
  // Hands out IDispatch where IZDCore hands out IZDSource. To use the source's own methods query
  // for IID_IZDSource; a cast would be wrong, since slot 3 is GetTypeInfoCount in IDispatch and
  // LoadFile in IZDSource.
  virtual HRESULT CreateZDSource(ULONG dwType, IDispatch** ppIZDSource) = 0;
  virtual HRESULT AddSourceFile(ULONG dwType, BSTR bsUrlPath, ULONG dwLoadFlags, VARIANT_BOOL* pbSucceeded) = 0;
  // Accepts a plain IDispatch, so an implementation must query it for the source interface and be
  // ready for an object that does not have one.
  virtual HRESULT AddSource(ULONG dwType, IDispatch* pZDSrc, ULONG dwLoadFlags, VARIANT_BOOL* pbSucceeded) = 0;
  virtual HRESULT SetActiveZDStyle(BSTR bsStyName, VARIANT_BOOL* pbSucceeded) = 0;
  virtual HRESULT GetActiveZDStyle(BSTR* pbsStyName) = 0;
  virtual HRESULT StartAnalysisProc(ULONG dwReserved, VARIANT_BOOL* pbSucceeded) = 0;
  virtual HRESULT GetAnalysisProgress(double* plfProg) = 0;
  virtual HRESULT StopAnalysisProc() = 0;
  virtual HRESULT MakeZanduTimeline(ULONG dwMode, double lfDur, VARIANT_BOOL* pbSucceeded) = 0;  // 17
  virtual HRESULT GetMakeProgress(double* plfProg) = 0;
  virtual HRESULT CancelMake() = 0;
  virtual HRESULT GetPostMakeStatus(ULONG* pdwStatus) = 0;
  virtual HRESULT GetPostMakeStatusData(ULONG dwStatusBit, ULONG* pulData) = 0;
  virtual HRESULT GetTimelineDuration(ULONG dwTimelineType, double* plfDur) = 0;
  virtual HRESULT SetupRenderTL2Wnd(ULONG dwTimelineType, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                                    DWORD_PTR hWndDrain, VARIANT_BOOL* pbSucceeded) = 0;  // 23
  virtual HRESULT RefreshTL2Wnd(ULONG dwTimelineType, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                                DWORD_PTR hWndDrain) = 0;
  virtual HRESULT SetRenderTL2WndVolume(ULONG dwTimelineType, double lfVol) = 0;
  virtual HRESULT GetRenderTL2WndVolume(ULONG dwTimelineType, double* plfVol) = 0;
  virtual HRESULT GetRenderTL2WndStatus(ULONG dwTimelineType, ULONG* pdwStatus) = 0;
  virtual HRESULT StartRenderTL2WndProc(ULONG dwTimelineType) = 0;
  virtual HRESULT StopRenderTL2WndProc(ULONG dwTimelineType) = 0;
  virtual HRESULT PauseRenderTL2WndProc(ULONG dwTimelineType, double* plfProg) = 0;
  virtual HRESULT GetRenderTL2WndProgress(ULONG dwTimelineType, double* plfProg) = 0;
  virtual HRESULT SeekToTL2WndProgress(ULONG dwTimelineType, double lfProg) = 0;
  virtual HRESULT ShutdownRenderTL2Wnd(ULONG dwTimelineType) = 0;
  // The distance to IZDCore's slots is not constant. ShutdownRenderTL2Wnd is 29 there and 33 here,
  // but this member is 31 there and 34 here, as the full-screen switch is left out.
  virtual HRESULT ConfigRenderTL2File(BSTR bsCfgFile) = 0;  // 34
  virtual HRESULT StartRenderTL2FileProc(BSTR bsFilePath, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                                         DWORD_PTR hWndDrain, VARIANT_BOOL* pbSucceeded) = 0;
  virtual HRESULT RefreshTL2File(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain) = 0;
  virtual HRESULT GetRenderTL2FileProgress(double* plfProg) = 0;
  virtual HRESULT StopRenderTL2FileProc() = 0;
  // IZDCore has the visual and music source collections just before this member, at 36 and 37.
  // They are absent here, which brings the slots to 38 there and 39 here.
  virtual HRESULT GetStyleCollection(IDispatch** ppZDStyColl) = 0;  // 39
  virtual HRESULT GetLastErrorDescription(BSTR* pbsErr) = 0;
  virtual HRESULT GetLastErrorCode(ULONG* pdwErr) = 0;  // 41
  // From here to the end the pairs have the signatures of IZDProductionSetting, so one set of
  // overrides can answer both interfaces.
  virtual HRESULT get_MusicLevel(double* value) = 0;    // 42
  virtual HRESULT put_MusicLevel(double value) = 0;
  virtual HRESULT get_SyncSoundLevel(double* value) = 0;
  virtual HRESULT put_SyncSoundLevel(double value) = 0;
  virtual HRESULT get_SoundEffectLevel(double* value) = 0;
  virtual HRESULT put_SoundEffectLevel(double value) = 0;
  virtual HRESULT get_AudioExtLevel(double* value) = 0;
  virtual HRESULT put_AudioExtLevel(double value) = 0;
  virtual HRESULT get_SmartJoin(VARIANT_BOOL* value) = 0;  // 50
  virtual HRESULT put_SmartJoin(VARIANT_BOOL value) = 0;
  virtual HRESULT get_ScaleMusic(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_ScaleMusic(VARIANT_BOOL value) = 0;
  virtual HRESULT get_NormalizeMusic(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_NormalizeMusic(VARIANT_BOOL value) = 0;
  virtual HRESULT get_FaceBias(double* value) = 0;  // 56
  virtual HRESULT put_FaceBias(double value) = 0;
  virtual HRESULT get_MotionBias(double* value) = 0;
  virtual HRESULT put_MotionBias(double value) = 0;
  virtual HRESULT get_BrightnessBias(double* value) = 0;
  virtual HRESULT put_BrightnessBias(double value) = 0;
  virtual HRESULT get_MinImgSegDuration(double* value) = 0;
  virtual HRESULT put_MinImgSegDuration(double value) = 0;
  virtual HRESULT get_AspectRatio(ULONG* value) = 0;  // 64
  virtual HRESULT put_AspectRatio(ULONG value) = 0;
  virtual HRESULT get_DisableImagePanZoom(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_DisableImagePanZoom(VARIANT_BOOL value) = 0;
  virtual HRESULT get_DisableFastSlowMo(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_DisableFastSlowMo(VARIANT_BOOL value) = 0;
  virtual HRESULT get_DisableBiases(VARIANT_BOOL* value) = 0;  // 70
  virtual HRESULT put_DisableBiases(VARIANT_BOOL value) = 0;   // 71
};

// The edit ranges of a video source: highlights, exclusions, caption highlights and
// sync-sound ranges (each: get, set, clear, load, save, count).
inline constexpr IID IID_IZDHighlight = {0x8B35533E, 0xCB9C, 0x4D19, {0xAF, 0x92, 0x6E, 0xF6, 0x52, 0x67, 0xF1, 0x06}};
// Ranges can be read by index but not removed by index; clearing is all or nothing. To drop 5-8
// from 0-2, 5-8 and 10-12, read the ranges first, clear, then set 0-2 and 10-12 again.
struct IZDHighlight : IUnknown {
  virtual HRESULT GetHighlight(ULONG ulIdx, double* plfStart, double* plfEnd) = 0;
  virtual HRESULT SetHighlight(double lfStart, double lfEnd) = 0;
  virtual HRESULT ClearAllHighlights() = 0;
  // Load and save take the same parameter types, though the second ULONG is reserved in one and a
  // mode in the other, so a mix-up compiles.
  virtual HRESULT LoadHighlightsFromFile(BSTR bsFilename, ULONG dwReserved) = 0;
  virtual HRESULT SaveHighlightsToFile(BSTR bsFilename, ULONG dwMode) = 0;
  virtual HRESULT get_HighlightCount(ULONG* pulCount) = 0;
};

inline constexpr IID IID_IZDExclude = {0xE232C382, 0x3DDC, 0x4969, {0xB0, 0x12, 0xED, 0x35, 0x3E, 0xEF, 0x6A, 0x2F}};
// Has the same slot layout as IZDHighlight under another IID. A pointer cast from one to the other
// would appear to work while acting on the wrong kind of range; only QueryInterface gives the
// right one.
struct IZDExclude : IUnknown {
  virtual HRESULT GetExclusion(ULONG ulIdx, double* plfStart, double* plfEnd) = 0;
  virtual HRESULT SetExclusion(double lfStart, double lfEnd) = 0;
  virtual HRESULT ClearAllExclusions() = 0;
  virtual HRESULT LoadExclusionsFromFile(BSTR bsFilename, ULONG dwReserved) = 0;
  virtual HRESULT SaveExclusionsToFile(BSTR bsFilename, ULONG dwMode) = 0;
  virtual HRESULT get_ExclusionCount(ULONG* pulCount) = 0;
};

inline constexpr IID IID_IZDCaptionHighlight = {0xAA7821D4, 0xC2BF, 0x4A3D, {0xAE, 0x18, 0xA2, 0xF3, 0xF6, 0xF5, 0x9E, 0x36}};
// Set is slot 3 and Get slot 4, the reverse of IZDHighlight and IZDExclude. Putting them in the
// same order as those would break compiled callers.
struct IZDCaptionHighlight : IUnknown {
  virtual HRESULT SetCaptionHighlight(BSTR bsCaption, double lfStart, double lfEnd, IZDTextFormat* pTxtFmt) = 0;
  // On success the caller owns two things: the caption, freed with SysFreeString, and the text
  // format, released when it is not null.
  virtual HRESULT GetCaptionHighlight(ULONG ulIdx, BSTR* pbsCaption, double* plfStart, double* plfEnd,
                                      IZDTextFormat** ppTxtFmt) = 0;
  virtual HRESULT ClearAllCaptionHighlights() = 0;
  virtual HRESULT LoadCaptionsFromFile(BSTR bsFilename, ULONG dwReserved) = 0;
  virtual HRESULT SaveCaptionsToFile(BSTR bsFilename, ULONG dwMode) = 0;
  virtual HRESULT get_CaptionHighlightCount(ULONG* pulCount) = 0;
};

inline constexpr IID IID_IZDSyncHighlight = {0x68160F9A, 0x33BD, 0x4E3F, {0x94, 0x57, 0xBA, 0xF1, 0xCC, 0xAD, 0x0F, 0xA5}};
// Set comes before Get here too. Its three doubles are start, end and level; the compiler accepts
// them in any order, so a swapped level and end goes unnoticed.
struct IZDSyncHighlight : IUnknown {
  virtual HRESULT SetSyncSoundHighlight(double lfStart, double lfEnd, double lfVolLevel) = 0;
  virtual HRESULT GetSyncSoundHighlight(ULONG ulIdx, double* plfStart, double* plfEnd, double* plfVolLevel) = 0;
  virtual HRESULT ClearAllSyncSoundHighlights() = 0;
  virtual HRESULT LoadSyncSoundFromFile(BSTR bsFilename, ULONG dwReserved) = 0;
  virtual HRESULT SaveSyncSoundToFile(BSTR bsFilename, ULONG dwMode) = 0;
  virtual HRESULT get_SyncSoundHighlightCount(ULONG* pulCount) = 0;
};

// A picture source's orientation and size.
inline constexpr IID IID_IZDImageInfo = {0x56B15576, 0x47EC, 0x4D7E, {0x94, 0x0A, 0x83, 0xD2, 0xED, 0x72, 0xDB, 0xF8}};
struct IZDImageInfo : IUnknown {
  virtual HRESULT GetOrientation(double* plfDeg) = 0;
  // The flag is a 32-bit LONG, not the 16-bit VARIANT_BOOL used for other switches in these
  // interfaces; implementation and callers must agree on that width.
  virtual HRESULT SetOrientation(double lfDeg, LONG bUpdateTgtRects) = 0;
  // Takes no file name, so the file has to come from the object's own state, which must be in
  // place before the call. LoadOrientationFromFile is the variant that names one.
  virtual HRESULT LoadOrientationFromDscrpFile() = 0;
  virtual HRESULT LoadOrientationFromFile(BSTR bsFilename) = 0;
  virtual HRESULT SaveOrientationToFile(BSTR bsFilename) = 0;
  // Height is slot 8 and width slot 9. Both take a LONG*, so swapping these lines would still
  // compile and link, yet compiled callers would receive the two sizes exchanged.
  virtual HRESULT get_height(LONG* height) = 0;
  virtual HRESULT get_width(LONG* width) = 0;
  // Belongs to a single picture; the setting of the same name in IZDProductionSetting belongs to
  // the core.
  virtual HRESULT get_MinImgSegDuration(double* duration) = 0;
  virtual HRESULT put_MinImgSegDuration(double duration) = 0;
};

// A source's caption.
inline constexpr IID IID_IZDSourceCaption = {0x99FB201E, 0x594E, 0x4F34, {0xB2, 0x65, 0x15, 0xF6, 0x99, 0x88, 0xED, 0xA0}};
// Holds one caption for the source as a whole, with no time range; captions tied to a start and an
// end go through IZDCaptionHighlight.
struct IZDSourceCaption : IUnknown {
  virtual HRESULT LoadSrcCaptionFromFile(BSTR bsFilename) = 0;
  virtual HRESULT SaveSrcCaptionToFile(BSTR bsFilename) = 0;
  virtual HRESULT get_Caption(BSTR* caption) = 0;
  virtual HRESULT put_Caption(BSTR caption) = 0;
  virtual HRESULT get_TextDisplayFormat(IZDTextFormat** format) = 0;
  virtual HRESULT put_TextDisplayFormat(IZDTextFormat* format) = 0;
};

// A picture's pan-and-zoom target rectangles, in numbered sets (the put comes before the get).
inline constexpr IID IID_IZDTargetRect = {0x265E07B0, 0x6EA2, 0x45D0, {0x90, 0x9D, 0x5E, 0x9A, 0x6F, 0xE6, 0xB0, 0xE4}};
// Rectangles are given by two corners, unlike the window calls, which take a size: one at 10, 20
// that is 30 wide and 40 high is passed as 10, 20, 40, 60.
struct IZDTargetRect : IUnknown {
  virtual HRESULT AddTargetRect(double lfTopLeftX, double lfTopLeftY, double lfBottomRightX, double lfBottomRightY) = 0;
  virtual HRESULT GetTargetRect(ULONG ulIdx, double* plfTopLeftX, double* plfTopLeftY, double* plfBottomRightX,
                                double* plfBottomRightY) = 0;
  virtual HRESULT ClearTargetRects() = 0;
  virtual HRESULT LoadTargetRectsFromDscrpFile() = 0;
  virtual HRESULT LoadTargetRectsFromFile(BSTR bsFilename) = 0;
  virtual HRESULT SaveTargetRectsToFile(BSTR bsFilename) = 0;
  // The rectangle calls above carry no set number, so the choice of set is state kept between
  // calls: select it before adding, reading or clearing. This put is slot 9 and its get slot 10;
  // in the usual order, a compiled caller's get would arrive as a put with its pointer taken for
  // an id.
  virtual HRESULT put_ActiveTargetRectType(ULONG id) = 0;
  virtual HRESULT get_ActiveTargetRectType(ULONG* id) = 0;
  virtual HRESULT get_NextTargetRectType(ULONG* id) = 0;
  virtual HRESULT get_TargetRectCount(ULONG* count) = 0;
};

// A music source's tags and artwork.
inline constexpr IID IID_IZDMusicInfo = {0xD04A6680, 0xCCCA, 0x4442, {0x88, 0xA6, 0xBC, 0xB4, 0xE8, 0x3D, 0x4D, 0x08}};
struct IZDMusicInfo : IUnknown {
  // The artwork's address is returned as an integer of pointer width. Cast it back to a byte
  // pointer before reading, and read no more than *pulSize bytes.
  virtual HRESULT GetArtworkBuffer(DWORD_PTR* ppBuf, ULONG* pulSize) = 0;
  virtual HRESULT GetArtworkCodec(ULONG* pdwType) = 0;
  virtual HRESULT get_Duration(double* duration) = 0;
  virtual HRESULT get_EffDuration(double* duration) = 0;
  virtual HRESULT get_DRMProtected(VARIANT_BOOL* isProtected) = 0;
  virtual HRESULT get_DRMBitrate(LONG* bitrate) = 0;
  // This and the two tags after it return BSTRs that the caller frees.
  virtual HRESULT get_SongTitle(BSTR* title) = 0;
  virtual HRESULT get_Artiste(BSTR* artist) = 0;
  virtual HRESULT get_AlbumTitle(BSTR* album) = 0;
};
