// The outside timeline-information object (`IZDTLInfo`): bound to a DirectShow Editing
// Services timeline, it reads the timeline's tracks, segments and source use. The segment
// record is what the runtime's helpers fill from it.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"

// A DirectShow Editing Services timeline: only passed between the runtime and the outside
// timeline objects, never called.
inline constexpr IID IID_IAMTimeline = {0x78530B74, 0x61F9, 0x11D2, {0x8C, 0xAD, 0x00, 0xA0, 0x24, 0x58, 0x09, 0x02}};
struct IAMTimeline : IUnknown {};

struct ZDSegTimes {
  float start = 0;  // seconds
  float end = 0;
};

// One segment of a timeline track. The name is owned: copies copy it, the record frees it.
struct ZDSegmentRecord {
  LONG index = 0;
  DWORD value1 = 0;  // auxiliary value, carried only
  DWORD value2 = 0;  // source unique id
  DWORD value3 = 0;  // source type: 1 video, 2 picture
  ZDSegTimes source;  // source start and end, seconds
  ZDSegTimes times;   // timeline start and end, seconds
  BSTR name = nullptr;

  ZDSegmentRecord() = default;
  ZDSegmentRecord(const ZDSegmentRecord& other) { *this = other; }
  ZDSegmentRecord& operator=(const ZDSegmentRecord& other) {
    if (this == &other) return *this;
    index = other.index;
    value1 = other.value1, value2 = other.value2, value3 = other.value3;
    source = other.source;
    times = other.times;
    BSTR copy = other.name ? SysAllocStringLen(other.name, SysStringLen(other.name)) : nullptr;
    SysFreeString(name);
    name = copy;
    return *this;
  }
  ~ZDSegmentRecord() { SysFreeString(name); }
};

inline constexpr CLSID CLSID_ZDTLInfo = {0x1F1ED6E1, 0x9571, 0x4BF7, {0xB5, 0x59, 0xB8, 0x7B, 0xCD, 0x80, 0xDE, 0x4D}};
inline constexpr IID IID_IZDTLInfo = {0x1F1ED6E0, 0x9571, 0x4BF7, {0xB5, 0x59, 0xB8, 0x7B, 0xCD, 0x80, 0xDE, 0x4D}};
// Track numbers and the track flags of the source-use reads.
constexpr LONG TL_TRACK_AUDIO = 0, TL_TRACK_VISUAL = 1;

struct IZDTimelineQuery : IUnknown {
  // Slots 3 to 6, 8, 9, 11 to 13, 15, 16, 18 to 21: the object's own, not called by the runtime.
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Reserved6() = 0;
  // Slot 7: binds the object to a timeline; the reads below answer for it.
  virtual HRESULT SetTimeline(IAMTimeline* timeline) = 0;
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT Reserved9() = 0;
  // Slot 10: how many stretches of the source (by unique id) a track uses (1 visual, 0 audio).
  virtual HRESULT GetSourceUseCount(LONG visual, LONG uid, LONG* count) = 0;
  virtual HRESULT Reserved11() = 0;
  virtual HRESULT Reserved12() = 0;
  virtual HRESULT Reserved13() = 0;
  // Slot 14: one of those stretches, in source seconds.
  virtual HRESULT GetSourceUse(LONG visual, LONG uid, LONG index, ZDSegTimes* range) = 0;
  virtual HRESULT Reserved15() = 0;
  virtual HRESULT Reserved16() = 0;
  // Slot 17: the number of timeline items of a kind.
  virtual HRESULT GetKindCount(LONG kind, LONG* count) = 0;
  virtual HRESULT Reserved18() = 0;
  virtual HRESULT Reserved19() = 0;
  virtual HRESULT Reserved20() = 0;
  virtual HRESULT Reserved21() = 0;
  // Slot 22: the number of segments of a track (track 1 is the visual track).
  virtual HRESULT GetSegmentCount(LONG track, LONG* count) = 0;
  // Slot 23: one segment (auxiliary value, uid, source type, source range, timeline range,
  // text); the text is handed over to the caller.
  virtual HRESULT GetSegment(LONG track, LONG index, DWORD* value1, DWORD* value2, DWORD* value3, ZDSegTimes* source,
                             ZDSegTimes* times, BSTR* name) = 0;
};
using IZDTLInfo = IZDTimelineQuery;
