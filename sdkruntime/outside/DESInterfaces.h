// DirectShow Editing Services as the runtime calls it for timeline export and import: the
// timeline object's class (the interface is env's TimelineQuery.h `IAMTimeline`) and the XML
// converter, whose operations the runtime calls are declared in their slot order.
#pragma once

#include "TimelineQuery.h"
#include "com/bstr.h"
#include "com/variant.h"

inline constexpr CLSID CLSID_AMTimeline = {0x78530B75, 0x61F9, 0x11D2, {0x8C, 0xAD, 0x00, 0xA0, 0x24, 0x58, 0x09, 0x02}};
inline constexpr CLSID CLSID_Xml2Dex = {0x18C628EE, 0x962A, 0x11D2, {0x8D, 0x08, 0x00, 0xA0, 0xC9, 0x44, 0x1E, 0x20}};
inline constexpr IID IID_IXml2Dex = {0x18C628ED, 0x962A, 0x11D2, {0x8D, 0x08, 0x00, 0xA0, 0xC9, 0x44, 0x1E, 0x20}};

struct IXml2Dex : IDispatch {
  virtual HRESULT CreateGraphFromFile(IUnknown** graph, IUnknown* timeline, BSTR file) = 0;  // 7
  virtual HRESULT WriteGrfFile(IUnknown* graph, BSTR file) = 0;                              // 8
  virtual HRESULT WriteXMLFile(IUnknown* timeline, BSTR file) = 0;                           // 9
  virtual HRESULT ReadXMLFile(IUnknown* timeline, BSTR file) = 0;                            // 10
};
