// The outside analysers the analysis threads drive: the analysis renderer (with its mode and
// configuration interfaces), the picture analyser and the EXIF reader of the same component.
// Only the operations the runtime calls are declared, in their slot order.
#pragma once

#include "com/bstr.h"
#include "ZDInterfaces.h"  // CLSID_ZDExifReader, IID_IZDExifReader
#include "com/unknown.h"

inline constexpr IID IID_IZDAnalysisRenderer = {0xF578EEFD, 0x7EF2, 0x4A88, {0xB5, 0xAD, 0x9D, 0x5B, 0xE7, 0xF9, 0x91, 0xC0}};
inline constexpr IID IID_IZDRenderMode = {0x1D1D5E96, 0xD21E, 0x4903, {0x83, 0x2B, 0x87, 0x27, 0x08, 0x22, 0x05, 0x49}};
inline constexpr IID IID_IZDXmlConfig = {0x2BD5EAAD, 0xC14E, 0x44CA, {0x8A, 0xDF, 0x10, 0x59, 0x97, 0x50, 0xBF, 0x1B}};
inline constexpr IID IID_IZDPictureAnalyser = {0x8C1F5D99, 0x079F, 0x47DE, {0x86, 0x3D, 0x2D, 0x22, 0xFB, 0x97, 0x77, 0x07}};
// The picture analyser is made from CLSID_ZDExifReader (ZDInterfaces.h): one outside component
// serves both.

// The analysis renderer: analyses one media file into its descriptor file (and a proxy).
struct IZDAnalysisRenderer : IUnknown {
  virtual HRESULT Run() = 0;     // 3
  virtual HRESULT Cancel() = 0;  // 4
  // 5: the next pending event; fails when none is pending.
  virtual HRESULT GetEvent(LONG* code, LONG* param1, LONG* param2) = 0;
  virtual HRESULT GetState(LONG* state) = 0;  // 6: a failure means not ready yet
  // 7: current position and length, in one unit of the renderer's choice.
  virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* length) = 0;
  virtual HRESULT SetVideoInput(BSTR media, BSTR descriptor, LONG reserved) = 0;  // 8
  virtual HRESULT SetAudioInput(BSTR media, BSTR descriptor) = 0;                 // 9
  virtual HRESULT EnableProxy(LONG enable) = 0;                                   // 10
  virtual HRESULT SetProxyFile(BSTR proxy) = 0;                                   // 11
  virtual HRESULT EnableThumbnails(LONG enable) = 0;                              // 12
  virtual HRESULT SetThumbnailSize(ULONG width, ULONG height) = 0;                // 13
  virtual HRESULT SetThumbnailFolder(BSTR folder) = 0;                            // 14
};

struct IZDRenderMode : IUnknown {
  virtual HRESULT SetMode(LONG mode) = 0;  // 3
};

// The save-format configuration file an outside writer or analyser reads.
struct IZDXmlConfig : IUnknown {
  virtual HRESULT SetConfigFile(BSTR path) = 0;  // 3
};

struct IZDPictureAnalyser : IUnknown {
  virtual HRESULT SetMode(LONG mode) = 0;                                // 3
  virtual HRESULT Analyse(BSTR media, BSTR descriptor, double bearing) = 0;  // 4
  virtual HRESULT GetProgress(double* progress) = 0;                     // 5: 1.0 or more when finished
};

// The orientation a picture file records, in clockwise degrees; S_FALSE with 0 when it records
// none.
struct IZDExifReader : IUnknown {
  virtual HRESULT GetOrientation(BSTR file, double* degrees) = 0;  // 3
};
