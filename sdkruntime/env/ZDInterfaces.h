// The runtime's COM interfaces that its shared environment uses, in slot order.
#pragma once

#include "com/bstr.h"
#include "com/variant.h"

// IZDTextFormat: a caption's text format (dual: its own members from slot 7).
inline constexpr IID IID_IZDTextFormat = {0xB1F22373, 0xB1EA, 0x4F10, {0x8A, 0xB0, 0x66, 0x65, 0x88, 0x77, 0x4A, 0xA6}};
inline constexpr CLSID CLSID_ZDTextFormatClass = {0xC372F2F8, 0x8B15, 0x49C1, {0x97, 0x84, 0x3D, 0x9C, 0xB2, 0x3D, 0x31, 0x40}};
struct IZDTextFormat : IDispatch {
  virtual HRESULT Clone(IZDTextFormat** copy) = 0;
  virtual HRESULT get_LogFontStr(BSTR* text) = 0;
  virtual HRESULT put_LogFontStr(BSTR text) = 0;
  virtual HRESULT get_Color(ULONG* color) = 0;
  virtual HRESULT put_Color(ULONG color) = 0;
  virtual HRESULT get_VerticalPos(double* value) = 0;
  virtual HRESULT put_VerticalPos(double value) = 0;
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
struct IZDGlobalEnvironment : IUnknown {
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
  virtual HRESULT get_GlobalTextFormat(IZDTextFormat** format) = 0;
  virtual HRESULT put_GlobalTextFormat(IZDTextFormat* format) = 0;
  virtual HRESULT get_ModuleLocation(BSTR* folder) = 0;
  virtual HRESULT get_AnalysisThumbnailWidth(ULONG* width) = 0;
  virtual HRESULT put_AnalysisThumbnailWidth(ULONG width) = 0;
  virtual HRESULT get_SupportedFullScreenRes(ULONG* width, ULONG* height) = 0;
};

// The outside EXIF reader.
inline constexpr CLSID CLSID_ZDExifReader = {0xAA60E7E1, 0x26C5, 0x421A, {0xBA, 0xCD, 0x89, 0xC1, 0xEF, 0xC9, 0x42, 0xA9}};
inline constexpr IID IID_IZDExifReader = {0x51BC9A89, 0xA822, 0x491F, {0x95, 0x6D, 0xF8, 0x8A, 0xC1, 0x1A, 0x17, 0x22}};
