// The interfaces and classes of the test server zanducomprobe.so.
#pragma once

#include "com/com.h"

// {7A616E64-0001-4000-8000-00000000C0B1}
constexpr CLSID CLSID_ComProbe = {0x7A616E64, 0x0001, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xB1}};
// {7A616E64-0002-4000-8000-00000000C0B1}: an interface-map class
constexpr CLSID CLSID_ComProbeMapped = {0x7A616E64, 0x0002, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xB1}};
constexpr IID IID_IProbe = {0x7A616E64, 0x0003, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xB1}};

struct IProbe : IUnknown {
  // Which class answers (1 CUnknown class, 2 interface-map class).
  virtual int Kind() = 0;
};
