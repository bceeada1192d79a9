// What the runtime's helpers use of the make engine's timeline objects: the segment record
// and the two segment methods (slots 22 and 23) of the engine's timeline-query object. The
// other slots belong to the engine.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"

struct ZDSegTimes {
  float start = 0;  // seconds
  float end = 0;
};

// One segment of a timeline track. The name is owned: copies copy it, the record frees it.
struct ZDSegmentRecord {
  LONG index = 0;
  DWORD value1 = 0, value2 = 0, value3 = 0;
  ULONGLONG value8 = 0;
  ZDSegTimes times;
  BSTR name = nullptr;

  ZDSegmentRecord() = default;
  ZDSegmentRecord(const ZDSegmentRecord& other) { *this = other; }
  ZDSegmentRecord& operator=(const ZDSegmentRecord& other) {
    if (this == &other) return *this;
    index = other.index;
    value1 = other.value1, value2 = other.value2, value3 = other.value3;
    value8 = other.value8;
    times = other.times;
    BSTR copy = other.name ? SysAllocStringLen(other.name, SysStringLen(other.name)) : nullptr;
    SysFreeString(name);
    name = copy;
    return *this;
  }
  ~ZDSegmentRecord() { SysFreeString(name); }
};

struct IZDTimelineQuery : IUnknown {
  // Slots 3 to 21: the engine's own methods, not called by the runtime's helpers.
  virtual HRESULT EngineMethod3() = 0;
  virtual HRESULT EngineMethod4() = 0;
  virtual HRESULT EngineMethod5() = 0;
  virtual HRESULT EngineMethod6() = 0;
  virtual HRESULT EngineMethod7() = 0;
  virtual HRESULT EngineMethod8() = 0;
  virtual HRESULT EngineMethod9() = 0;
  virtual HRESULT EngineMethod10() = 0;
  virtual HRESULT EngineMethod11() = 0;
  virtual HRESULT EngineMethod12() = 0;
  virtual HRESULT EngineMethod13() = 0;
  virtual HRESULT EngineMethod14() = 0;
  virtual HRESULT EngineMethod15() = 0;
  virtual HRESULT EngineMethod16() = 0;
  virtual HRESULT EngineMethod17() = 0;
  virtual HRESULT EngineMethod18() = 0;
  virtual HRESULT EngineMethod19() = 0;
  virtual HRESULT EngineMethod20() = 0;
  virtual HRESULT EngineMethod21() = 0;
  // Slot 22: the number of segments of a track (track 1 is the visual track).
  virtual HRESULT GetSegmentCount(LONG track, LONG* count) = 0;
  // Slot 23: one segment; the name is handed over to the caller.
  virtual HRESULT GetSegment(LONG track, LONG index, DWORD* value1, DWORD* value2, DWORD* value3, ULONGLONG* value8,
                             ZDSegTimes* times, BSTR* name) = 0;
};
