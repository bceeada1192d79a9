// The source objects' further interfaces, in slot order: the dual interfaces of the three
// source classes and of the collections, a video's facts and its histogram. The custom
// interfaces they share (IZDSource, the edit ranges, captions) are in ZDInterfaces.h.
#pragma once

#include "ZDInterfaces.h"

// IZDVideoInfo: a video source's facts (read-only properties from slot 3).
inline constexpr IID IID_IZDVideoInfo = {0x913905C5, 0x9041, 0x4D7F, {0xB2, 0xA5, 0x09, 0xA5, 0x79, 0xD5, 0xD4, 0xED}};
// Calls go through the vtable, so the order of declaration is the binary contract: IUnknown fills
// slots 0 to 2 and the ten properties here take 3 to 12. Inserting, removing or reordering a
// member makes callers built against the old order reach the wrong method. A virtual destructor
// would take a slot too.
struct IZDVideoInfo : IUnknown {
  virtual HRESULT get_Duration(double* plfDur) = 0;
  virtual HRESULT get_EffDuration(double* plfDur) = 0;
  virtual HRESULT get_HasSyncSound(VARIANT_BOOL* pbVal) = 0;
  virtual HRESULT get_Framerate(double* plfFramerate) = 0;
  // The result is a ULONG code despite the pb prefix. A caller must supply four bytes; a two-byte
  // VARIANT_BOOL would be overrun.
  virtual HRESULT get_AspectRatio(ULONG* pbStat) = 0;  // 0 4:3, 1 16:9
  virtual HRESULT get_ShotCount(ULONG* pulCount) = 0;
  // An indexed property: the index is an ordinary argument ahead of the out pointer, and
  // get_ShotCount supplies the number of shots.
  virtual HRESULT get_ShotBound(ULONG ulIdx, double* plfVal) = 0;
  virtual HRESULT get_DRMProtected(VARIANT_BOOL* pbStat) = 0;
  // Height comes before width, at slots 11 and 12. Both have the same signature, so swapping them
  // would still compile and would silently exchange the two dimensions.
  virtual HRESULT get_height(LONG* pulPixels) = 0;
  virtual HRESULT get_width(LONG* pulPixels) = 0;
};

// IZDHistogram: the analysis histogram of a video source, entry by play location.
inline constexpr IID IID_IZDHistogram = {0x352671B5, 0x5B37, 0x405D, {0xA7, 0xC3, 0xF7, 0xB2, 0x75, 0x6D, 0xB7, 0x29}};
struct IZDHistogram : IUnknown {
  // Steps through the entries without an index: the caller passes a reference location, receives
  // the next one, and passes that back in to continue. The location received is also the key for
  // the value methods below.
  virtual HRESULT GetNextHistPlayLocation(double lfRefPlayLoc, double* plfNextPlayLoc) = 0;
  virtual HRESULT GetIValueCountAt(double lfPlayLoc, ULONG* pulCount) = 0;
  // The index applies within one play location, so its limit comes from GetIValueCountAt for that
  // same lfPlayLoc; a count taken at another location does not apply. The C values pair up with
  // GetCValueCountAt in the same way.
  virtual HRESULT GetIValueAt(double lfPlayLoc, ULONG ulIdx, LONG* plVal) = 0;
  virtual HRESULT GetCValueCountAt(double lfPlayLoc, ULONG* pulCount) = 0;
  virtual HRESULT GetCValueAt(double lfPlayLoc, ULONG ulIdx, LONG* plVal) = 0;
};

// IDualZDSource_Video: a video source for late-binding clients (dual: its own members from
// slot 7). LoadFile and StartAnalysisProc report their outcome in pbSucceeded.
inline constexpr IID IID_IDualZDSource_Video = {0xC917EF29, 0xE767, 0x4681, {0x88, 0xDF, 0xEC, 0x3D, 0xA8, 0x34, 0x6F, 0xF9}};
// IDispatch adds slots 3 to 6 to those of IUnknown, which is why the first member here is at 7.
// The class's three analysis methods keep slots 9 to 11 in the music and image interfaces as well,
// but the layouts part at slot 12.
struct IDualZDSource_Video : IDispatch {
  // Two results come back, the HRESULT of the call and the flag in pbSucceeded, so a successful
  // HRESULT alone does not tell the caller that the file was loaded.
  virtual HRESULT LoadFile(BSTR bsUrlPath, ULONG dwFlags, VARIANT_BOOL* pbSucceeded) = 0;  // 7
  // Hands out the custom IZDSource, not this dual interface; a caller that wants the dual one for
  // the clone has to ask through QueryInterface. By COM convention the caller releases the pointer
  // it receives.
  virtual HRESULT Clone(IZDSource** ppZDSrc) = 0;
  virtual HRESULT StartAnalysisProc(BSTR bsDscrpFile, VARIANT_BOOL* pbSucceeded) = 0;
  virtual HRESULT GetAnalysisProgress(double* plfProg) = 0;
  virtual HRESULT StopAnalysisProc() = 0;
  // The area is given as a corner and a size, not as two corners: a RECT of 10, 20, 330, 260 is
  // passed as 10, 20, 320, 240.
  virtual HRESULT SetupRender(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain) = 0;
  // Has no counterpart in the music interface, so from here to put_UserFile and on to
  // get_EffDuration each shared member sits one slot later than there: GetRenderStatus is 14 here
  // and 13 for music.
  virtual HRESULT RefreshRender(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain) = 0;
  virtual HRESULT GetRenderStatus(ULONG* pdwStatus) = 0;
  virtual HRESULT StartRenderProc() = 0;
  virtual HRESULT StopRenderProc() = 0;
  virtual HRESULT PauseRenderProc(double* plfProg) = 0;
  virtual HRESULT GetRenderProgress(double* plfProg) = 0;
  virtual HRESULT SeekToProgress(double lfProg) = 0;
  virtual HRESULT ShutdownRender() = 0;
  virtual HRESULT get_RenderVolume(double* plfVol) = 0;  // 21
  virtual HRESULT put_RenderVolume(double lfVol) = 0;
  virtual HRESULT get_DescriptorFile(BSTR* file) = 0;
  virtual HRESULT put_DescriptorFile(BSTR file) = 0;
  virtual HRESULT get_UserFile(BSTR* file) = 0;
  virtual HRESULT put_UserFile(BSTR file) = 0;
  virtual HRESULT get_Type(ULONG* type) = 0;
  virtual HRESULT get_FullPathname(BSTR* path) = 0;
  virtual HRESULT get_UniqueID(LONG* id) = 0;
  virtual HRESULT get_IsSupported(VARIANT_BOOL* supported) = 0;
  virtual HRESULT get_IsAnalysed(VARIANT_BOOL* analysed) = 0;
  // From here to get_width the ten members repeat IZDVideoInfo in the same order, 29 slots later:
  // get_Duration is 3 there and 32 here. A change to one list has to be weighed against the other.
  virtual HRESULT get_Duration(double* plfDur) = 0;
  virtual HRESULT get_EffDuration(double* plfDur) = 0;
  virtual HRESULT get_HasSyncSound(VARIANT_BOOL* pbVal) = 0;
  virtual HRESULT get_Framerate(double* plfFramerate) = 0;
  virtual HRESULT get_AspectRatio(ULONG* pbStat) = 0;
  virtual HRESULT get_ShotCount(ULONG* pulCount) = 0;
  virtual HRESULT get_ShotBound(ULONG ulIdx, double* plfVal) = 0;
  virtual HRESULT get_DRMProtected(VARIANT_BOOL* pbStat) = 0;
  virtual HRESULT get_height(LONG* pulPixels) = 0;
  virtual HRESULT get_width(LONG* pulPixels) = 0;
  virtual HRESULT get_IsUsedInTimeline(VARIANT_BOOL* used) = 0;  // 42
};

// IDualZDSource_Music: a music source for late-binding clients. Its SetupRender takes no
// window (music shows nothing) and reports its outcome in pbSucceeded.
inline constexpr IID IID_IDualZDSource_Music = {0x9F131C80, 0xD0B4, 0x4642, {0x9B, 0x3E, 0x7F, 0xB3, 0xA5, 0xBD, 0x41, 0x58}};
// Similar to the video interface but not interchangeable with it. A pointer must be obtained for
// this IID, since a cast from the video interface would compile with reinterpret_cast and then
// call wrong slots.
struct IDualZDSource_Music : IDispatch {
  virtual HRESULT LoadFile(BSTR bsUrlPath, ULONG dwFlags, VARIANT_BOOL* pbSucceeded) = 0;  // 7
  virtual HRESULT Clone(IZDSource** ppZDSrc) = 0;
  virtual HRESULT StartAnalysisProc(BSTR bsDscrpFile, VARIANT_BOOL* pbSucceeded) = 0;
  virtual HRESULT GetAnalysisProgress(double* plfProg) = 0;
  virtual HRESULT StopAnalysisProc() = 0;
  // Shares slot 12 with the video SetupRender but takes one pointer in place of seven arguments,
  // so a call through the wrong interface type would pass a mismatched argument list.
  virtual HRESULT SetupRender(VARIANT_BOOL* pbSucceeded) = 0;
  virtual HRESULT GetRenderStatus(ULONG* pdwStatus) = 0;
  virtual HRESULT StartRenderProc() = 0;
  virtual HRESULT StopRenderProc() = 0;
  virtual HRESULT PauseRenderProc(double* plfProg) = 0;
  virtual HRESULT GetRenderProgress(double* plfProg) = 0;
  virtual HRESULT SeekToProgress(double lfProg) = 0;
  virtual HRESULT ShutdownRender() = 0;
  virtual HRESULT get_RenderVolume(double* plfVol) = 0;  // 20
  virtual HRESULT put_RenderVolume(double lfVol) = 0;
  virtual HRESULT get_DescriptorFile(BSTR* file) = 0;
  virtual HRESULT put_DescriptorFile(BSTR file) = 0;
  virtual HRESULT get_UserFile(BSTR* file) = 0;
  virtual HRESULT put_UserFile(BSTR file) = 0;
  virtual HRESULT get_Type(ULONG* type) = 0;
  virtual HRESULT get_FullPathname(BSTR* path) = 0;
  virtual HRESULT get_UniqueID(LONG* id) = 0;
  virtual HRESULT get_IsSupported(VARIANT_BOOL* supported) = 0;
  virtual HRESULT get_IsAnalysed(VARIANT_BOOL* analysed) = 0;
  virtual HRESULT get_Duration(double* duration) = 0;
  virtual HRESULT get_EffDuration(double* duration) = 0;
  // Follows get_EffDuration directly, at slot 33, because the sound, frame rate, aspect and shot
  // members of the video interface are absent here.
  virtual HRESULT get_DRMProtected(VARIANT_BOOL* isProtected) = 0;
  virtual HRESULT get_DRMBitrate(LONG* bitrate) = 0;
  // This and the next two return BSTRs; under the COM rules the caller frees each with
  // SysFreeString.
  virtual HRESULT get_SongTitle(BSTR* title) = 0;
  virtual HRESULT get_Artiste(BSTR* artist) = 0;
  virtual HRESULT get_AlbumTitle(BSTR* album) = 0;
  virtual HRESULT get_IsUsedInTimeline(VARIANT_BOOL* used) = 0;  // 38
};

// IDualZDSource_Image: a picture source for late-binding clients.
inline constexpr IID IID_IDualZDSource_Image = {0x03958037, 0x3ACC, 0x4FCB, {0xAF, 0x6F, 0x40, 0x37, 0x3F, 0x80, 0x39, 0x77}};
// Carries no render or duration members, so after the five load and analysis methods the
// descriptor file moves up to slot 12, where the other two sources have SetupRender.
struct IDualZDSource_Image : IDispatch {
  virtual HRESULT LoadFile(BSTR bsUrlPath, ULONG dwFlags, VARIANT_BOOL* pbSucceeded) = 0;  // 7
  virtual HRESULT Clone(IZDSource** ppZDSrc) = 0;
  virtual HRESULT StartAnalysisProc(BSTR bsDscrpFile, VARIANT_BOOL* pbSucceeded) = 0;
  virtual HRESULT GetAnalysisProgress(double* plfProg) = 0;
  virtual HRESULT StopAnalysisProc() = 0;
  virtual HRESULT get_DescriptorFile(BSTR* file) = 0;  // 12
  virtual HRESULT put_DescriptorFile(BSTR file) = 0;
  virtual HRESULT get_UserFile(BSTR* file) = 0;
  virtual HRESULT put_UserFile(BSTR file) = 0;
  virtual HRESULT get_Type(ULONG* type) = 0;
  virtual HRESULT get_FullPathname(BSTR* path) = 0;
  virtual HRESULT get_UniqueID(LONG* id) = 0;
  virtual HRESULT get_IsSupported(VARIANT_BOOL* supported) = 0;
  virtual HRESULT get_IsAnalysed(VARIANT_BOOL* analysed) = 0;
  virtual HRESULT get_IsUsedInTimeline(VARIANT_BOOL* used) = 0;  // 21
};

// IDualZDSourceCollection: the collections' default interface; it has no members of its own
// (the collection is driven through IZDSourceCollection).
inline constexpr IID IID_IDualZDSourceCollection = {0xB8750FE2, 0xB679, 0x4C62, {0xAD, 0x5F, 0xFC, 0x50, 0x21, 0xA8, 0xEC, 0x50}};
// Adds no slots, so the vtable ends with IDispatch::Invoke at 6. The type still has its own IID,
// which a client must name to ask for it.
struct IDualZDSourceCollection : IDispatch {};
