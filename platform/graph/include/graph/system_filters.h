// Identifiers and interfaces of the operating system's own media filters that this platform does
// not build (splitters, decoders, the DMO wrapper, the video and sound renderers, the DV decoder,
// the Windows Media reader): callers create them by class id, and where none is registered the
// creation fails as it would on a system without them. The graph's stock filters are in graph.h.
#pragma once

#include "com/variant.h"
#include "dshow/types.h"

// --- Splitters and readers ---------------------------------------------------------------------
inline constexpr CLSID CLSID_AviSplitter = {0x1B544C20, 0xFD0B, 0x11CE, {0x8C, 0x63, 0x00, 0xAA, 0x00, 0x44, 0xB5, 0x1E}};
// A class id carries no code, so using it compiles and links on a host without the filter; the
// absence shows only in the result of the creation call.
inline constexpr CLSID CLSID_MPEG1Splitter = {0x336475D0, 0x942A, 0x11CE, {0xA8, 0x70, 0x00, 0xAA, 0x00, 0x2F, 0xEA, 0xB5}};
inline constexpr CLSID CLSID_MMSPLITTER = {0x3AE86B20, 0x7BE8, 0x11D1, {0xAB, 0xE6, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
inline constexpr CLSID CLSID_WMAsfReader = {0x187463A0, 0x5BB7, 0x11D3, {0xAC, 0xBE, 0x00, 0x80, 0xC7, 0x5E, 0x24, 0x6E}};
inline constexpr CLSID CLSID_StreamBufferSource = {0xC9F5FE02, 0xF851, 0x4EB5, {0x99, 0xEE, 0xAD, 0x60, 0x2A, 0xF1, 0xE6, 0x19}};

// --- Decoders --------------------------------------------------------------------------------------
inline constexpr CLSID CLSID_CMpegVideoCodec = {0xFEB50740, 0x7BEF, 0x11CE, {0x9B, 0xD9, 0x00, 0x00, 0xE2, 0x02, 0x59, 0x9C}};
// Differs from the video codec's id above in its first field alone, so a comparison has to include
// that field.
inline constexpr CLSID CLSID_CMpegAudioCodec = {0x4A2286E0, 0x7BEF, 0x11CE, {0x9B, 0xD9, 0x00, 0x00, 0xE2, 0x02, 0x59, 0x9C}};
inline constexpr CLSID CLSID_MpegLayer3Decoder = {0x38BE3000, 0xDBF4, 0x11D0, {0x86, 0x0E, 0x00, 0xA0, 0x24, 0xCF, 0xEF, 0x6D}};
inline constexpr CLSID CLSID_DVVideoCodec = {0xB1B77C00, 0xC3E4, 0x11CF, {0xAF, 0x79, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}};

// The DMO wrapper and the MP3 decoder object it can hold.
inline constexpr CLSID CLSID_DMOWrapperFilter = {0x94297043, 0xBD82, 0x4DFD, {0xB0, 0xDE, 0x81, 0x77, 0x73, 0x9C, 0x6D, 0x20}};
// An interface id, not a class id: it goes to QueryInterface on a wrapper already created from
// CLSID_DMOWrapperFilter.
inline constexpr IID IID_IDMOWrapperFilter = {0x52D6F586, 0x9F0F, 0x4824, {0x8F, 0xC8, 0xE3, 0x2C, 0xA0, 0x49, 0x30, 0xC2}};
// Handed to Init as the object to host. A media object is not itself a filter, so it reaches a
// graph through the wrapper.
inline constexpr CLSID CLSID_CMP3DecMediaObject = {0xBBEEA841, 0x0A63, 0x4F52, {0xA7, 0xAB, 0xA9, 0xB3, 0xA8, 0x4E, 0xD3, 0x8A}};
inline constexpr GUID DMOCATEGORY_AUDIO_DECODER = {0x57F2DB8B, 0xE6BB, 0x4513, {0x9D, 0x43, 0xDC, 0xD2, 0xA6, 0x59, 0x31, 0x25}};
// The wrapper starts out empty: create it, query this interface, then call Init, for example with
// CLSID_CMP3DecMediaObject and DMOCATEGORY_AUDIO_DECODER, before connecting its pins. Both
// parameters have the same type, so the compiler does not catch swapped arguments.
struct IDMOWrapperFilter : IUnknown {
  // Makes the wrapper host the media object `dmo` of `category`.
  virtual HRESULT Init(REFCLSID dmo, REFCLSID category) = 0;
};

// The DV decoder's display resolution.
inline constexpr IID IID_IIPDVDec = {0xB8E8BD60, 0x0BFE, 0x11D0, {0xAF, 0x91, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}};
// The four values are codes for put_IPDisplay, not pixel sizes or divisors: half resolution is
// passed as 1001.
constexpr int DVRESOLUTION_FULL = 1000;
constexpr int DVRESOLUTION_HALF = 1001;
constexpr int DVRESOLUTION_QUARTER = 1002;
constexpr int DVRESOLUTION_DC = 1003;
struct IIPDVDec : IUnknown {
  virtual HRESULT get_IPDisplay(int* resolution) = 0;
  virtual HRESULT put_IPDisplay(int resolution) = 0;
};

// --- Renderers -------------------------------------------------------------------------------------
inline constexpr CLSID CLSID_VideoRenderer = {0x70E102B0, 0x5556, 0x11CE, {0x97, 0xC0, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr CLSID CLSID_VideoMixingRenderer = {0xB87BEB7B, 0x8D29, 0x423F, {0xAE, 0x4D, 0x65, 0x82, 0xC1, 0x01, 0x75, 0xAC}};
// Shares no field with the id of CLSID_VideoMixingRenderer above: these are separate classes, and
// a caller that accepts either has to try each id.
inline constexpr CLSID CLSID_VideoMixingRenderer9 = {0x51B4ABF3, 0x748F, 0x4E3B, {0xA2, 0x76, 0xC8, 0x28, 0x33, 0x0E, 0x92, 0x6A}};
inline constexpr CLSID CLSID_DSoundRender = {0x79376820, 0x07D0, 0x11CF, {0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

// The video window of a graph (answered by a graph whose renderer has a window).
inline constexpr IID IID_IVideoWindow = {0x56A868B4, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
using OAHWND = LONG_PTR;
// The declaration order fixes the vtable slots, which follow those of IDispatch. Adding, removing
// or moving a method shifts the later ones and breaks callers and implementers built against the
// old order.
struct IVideoWindow : IDispatch {
  virtual HRESULT put_Caption(BSTR caption) = 0;
  // By the COM rule for returned strings, the caller owns the BSTR and frees it with
  // SysFreeString.
  virtual HRESULT get_Caption(BSTR* caption) = 0;
  // Sets the whole style word, so to change one bit read the current style, alter that bit and
  // write the result back.
  virtual HRESULT put_WindowStyle(LONG style) = 0;
  virtual HRESULT get_WindowStyle(LONG* style) = 0;
  virtual HRESULT put_WindowStyleEx(LONG style) = 0;
  virtual HRESULT get_WindowStyleEx(LONG* style) = 0;
  // Flags here are LONG in the automation manner: true is -1 (OATRUE) and false is 0 (OAFALSE), so
  // a getter's result should not be compared with 1.
  virtual HRESULT put_AutoShow(LONG show) = 0;
  virtual HRESULT get_AutoShow(LONG* show) = 0;
  virtual HRESULT put_WindowState(LONG state) = 0;
  virtual HRESULT get_WindowState(LONG* state) = 0;
  virtual HRESULT put_BackgroundPalette(LONG palette) = 0;
  virtual HRESULT get_BackgroundPalette(LONG* palette) = 0;
  virtual HRESULT put_Visible(LONG visible) = 0;
  virtual HRESULT get_Visible(LONG* visible) = 0;
  virtual HRESULT put_Left(LONG left) = 0;
  virtual HRESULT get_Left(LONG* left) = 0;
  virtual HRESULT put_Width(LONG width) = 0;
  virtual HRESULT get_Width(LONG* width) = 0;
  virtual HRESULT put_Top(LONG top) = 0;
  virtual HRESULT get_Top(LONG* top) = 0;
  virtual HRESULT put_Height(LONG height) = 0;
  virtual HRESULT get_Height(LONG* height) = 0;
  // The owner is a window handle carried as an integer of pointer width. Before the graph is
  // released, hide the video window and set the owner back to 0, or the window may go on sending
  // messages to its old parent.
  virtual HRESULT put_Owner(OAHWND owner) = 0;
  virtual HRESULT get_Owner(OAHWND* owner) = 0;
  virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
  virtual HRESULT get_MessageDrain(OAHWND* drain) = 0;
  // In this pair the getter comes first, unlike the pairs above; putting them in the usual order
  // would swap two vtable slots.
  virtual HRESULT get_BorderColor(LONG* color) = 0;
  virtual HRESULT put_BorderColor(LONG color) = 0;
  virtual HRESULT get_FullScreenMode(LONG* mode) = 0;
  virtual HRESULT put_FullScreenMode(LONG mode) = 0;
  virtual HRESULT SetWindowForeground(LONG focus) = 0;
  // An owner window passes on messages that Windows sends to top-level windows only, which a video
  // window made its child would otherwise miss.
  virtual HRESULT NotifyOwnerMessage(OAHWND window, LONG message, LONG_PTR wparam, LONG_PTR lparam) = 0;
  // Takes a size, not a right and bottom edge: 10, 20, 320, 240 spans x from 10 up to 330 and y
  // from 20 up to 260. One call replaces four separate property changes.
  virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT GetMinIdealImageSize(LONG* width, LONG* height) = 0;
  virtual HRESULT GetMaxIdealImageSize(LONG* width, LONG* height) = 0;
  virtual HRESULT GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT HideCursor(LONG hide) = 0;
  virtual HRESULT IsCursorHidden(LONG* hidden) = 0;
};

// --- Media types these filters speak -----------------------------------------------------------------
inline constexpr GUID MEDIATYPE_Interleaved = FourCCGuid(MakeFourCC('i', 'a', 'v', 's'));
// Letter case counts: the code is built from the character values, so upper-case letters would
// make another GUID.
inline constexpr GUID MEDIASUBTYPE_dvsd = FourCCGuid(MakeFourCC('d', 'v', 's', 'd'));
// Names the layout of a media type's format block, so it belongs in formattype, beside a major
// type and subtype such as the two above.
inline constexpr GUID FORMAT_DvInfo = {0x05589F84, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID MEDIASUBTYPE_MPEG1AudioPayload = FourCCGuid(0x00000050);
// Has the same tail as the stream subtypes in graph.h and differs in the first field.
inline constexpr GUID MEDIASUBTYPE_RGB8 = {0xE436EB7A, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_ARGB32 = {0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}};
inline constexpr GUID MEDIASUBTYPE_DVD_SUBPICTURE = {0xE06D802D, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
