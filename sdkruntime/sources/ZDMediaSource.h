// The engine media source: the outside engine's object through which it sees one source (class
// {FFA51F68-…}, IZDMediaSource), with the source types, load and make flags the sources share.
// Its operations are declared in the engine's order; those of the engine that no source calls
// are left out (the stand-in in platform/outside/engine serves exactly these).
#pragma once

#include "CaptionRecord.h"
#include "ZDInterfaces.h"

// Source types, also the bits of a collection's kind (visual 3, music 4).
constexpr DWORD SRC_TYPE_VIDEO = 1, SRC_TYPE_IMAGE = 2, SRC_TYPE_MUSIC = 4;
// LoadFile flags.
constexpr DWORD LOAD_PROBEMEDIA = 1, LOAD_CHECKSUPPORT = 2, LOAD_SCRAMBLEDMODE = 4;
// The make flag that chooses the file proxy over the window proxy.
constexpr DWORD MAKE_FORSAVING = 0x20000;

inline constexpr CLSID CLSID_ZDMediaSource = {0xFFA51F68, 0xC118, 0x4380, {0x86, 0x98, 0x1C, 0xA8, 0xCF, 0x84, 0xE7, 0x5D}};
inline constexpr IID IID_IZDMediaSource = {0x9E5C4B19, 0x6DA4, 0x40F0, {0x96, 0xF9, 0xDB, 0xC2, 0x2F, 0xFF, 0x08, 0x25}};

// Times in 32-bit float seconds (the engine's 1/128 s grid) unless named otherwise.
struct IZDMediaSource : IUnknown {
  virtual HRESULT SetSourceType(DWORD type) = 0;              // 3
  virtual HRESULT SetDescriptorFolder(BSTR folder) = 0;       // 4
  virtual HRESULT OpenMedia(BSTR file) = 0;                   // 5
  virtual HRESULT SetUniqueID(LONG id) = 0;                   // 6
  virtual HRESULT GetUniqueID(LONG* id) = 0;                  // 7
  virtual HRESULT AddHighlight(float start, float end) = 0;   // 8
  virtual HRESULT GetHighlightCount(LONG* count) = 0;         // 9
  virtual HRESULT GetShotCount(LONG* count) = 0;              // 10
  virtual HRESULT GetShotBound(LONG index, float* seconds) = 0;           // 11
  virtual HRESULT GetHighlight(LONG index, float* start, float* end) = 0;  // 12
  virtual HRESULT RemoveHighlight(DWORD reserved1, DWORD reserved2) = 0;   // 13: the first one
  virtual HRESULT AddExclusion(float start, float end) = 0;   // 14
  virtual HRESULT SetLoadOption(DWORD option) = 0;            // 15: the video's sync-sound flag
  virtual HRESULT GetAnalysisState(LONG* state) = 0;          // 16: 0 = analysed
  virtual HRESULT GetDuration(float* seconds) = 0;            // 17
  virtual HRESULT GetFramerate(double* rate) = 0;             // 18
  virtual HRESULT GetHistEntryCount(LONG* count) = 0;         // 19
  virtual HRESULT GetHistEntryTime(LONG entry, float* seconds) = 0;        // 20
  virtual HRESULT GetCValueCount(LONG entry, LONG* count) = 0;             // 21
  virtual HRESULT GetCValue(LONG entry, ULONG index, LONG* value) = 0;     // 22
  virtual HRESULT GetIValueCount(LONG entry, LONG* count) = 0;             // 23
  virtual HRESULT GetIValue(LONG entry, ULONG index, LONG* value) = 0;     // 24
  virtual HRESULT SetDescriptorFile(BSTR file) = 0;           // 25
  virtual HRESULT SetAspectRatio(LONG code) = 0;              // 26
  virtual HRESULT AddSyncSoundHighlight(float start, float end, double level) = 0;         // 27
  virtual HRESULT GetSyncSoundHighlightCount(LONG* count) = 0;                             // 28
  virtual HRESULT GetSyncSoundHighlight(LONG index, float* start, float* end, double* level) = 0;  // 29
  virtual HRESULT ClearSyncSoundHighlights() = 0;             // 30
  virtual HRESULT AddCaptionHighlight(CaptionRecord record) = 0;           // 31
  virtual HRESULT GetCaptionHighlightCount(LONG* count) = 0;  // 32
  virtual HRESULT GetCaptionHighlight(LONG index, CaptionRecord* record) = 0;  // 33: text copied
  virtual HRESULT ClearCaptionHighlights() = 0;               // 34
  virtual HRESULT SetRange(float start, float stop) = 0;      // 35
  virtual HRESULT SetProxyFile(BSTR file) = 0;                // 36: empty for none
  // The picture's operations.
  virtual HRESULT SetStillMode(DWORD mode, DWORD reserved) = 0;            // 37
  virtual HRESULT SetOrientation(double degrees, DWORD reserved) = 0;      // 38
  virtual HRESULT AddCaption(CaptionRecord record) = 0;       // 39
  virtual HRESULT GetCaptionCount(LONG* count) = 0;           // 40
  virtual HRESULT GetCaption(LONG index, BSTR* text) = 0;     // 41
  virtual HRESULT ClearCaptions() = 0;                        // 42
  virtual HRESULT SetMinImageDuration(float seconds) = 0;     // 43
  virtual HRESULT GetDescriptorTargetRectCount(LONG* count, DWORD reserved) = 0;  // 44
  virtual HRESULT GetDescriptorTargetRect(LONG index, float* x1, float* y1, float* x2, float* y2, double* bearing,
                                          DWORD reserved) = 0;                    // 45
  virtual HRESULT AppendTargetRect(float x1, float y1, float x2, float y2, double bearing, DWORD mode) = 0;  // 46
  virtual HRESULT ResetTargetRects(DWORD mode) = 0;           // 47
  virtual HRESULT ApplyTargetRects(DWORD mode) = 0;           // 48
};
