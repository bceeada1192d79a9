// The filter graph and the stock filters: the graph manager (IGraphBuilder, IFilterGraph2,
// IMediaControl, IMediaEvent, IMediaSeeking and IMediaPosition on the graph), the capture graph
// builder, the media detector, the system clock, and the built-in filters: File Source (Async.),
// Null Renderer, File Writer and Color Space Converter. Every class is served in-process by
// GraphRegisterBuiltinClasses and created with CoCreateInstance.
#pragma once

#include "com/bstr.h"
#include "com/stream.h"
#include "dshow/interfaces.h"
#include "dshow/pins.h"
#include "dshow/register.h"
#include "dshow/seeking.h"

// --- Result codes of building and rendering ------------------------------------------------
#define ZANDU_GRAPH_HR(name, value) constexpr HRESULT name = static_cast<HRESULT>(value##u)
ZANDU_GRAPH_HR(VFW_E_UNKNOWN_FILE_TYPE, 0x80040240);
ZANDU_GRAPH_HR(VFW_E_CANNOT_LOAD_SOURCE_FILTER, 0x80040241);
ZANDU_GRAPH_HR(VFW_E_NOT_IN_GRAPH, 0x8004025F);
ZANDU_GRAPH_HR(VFW_S_PARTIAL_RENDER, 0x00040242);
ZANDU_GRAPH_HR(VFW_S_VIDEO_NOT_RENDERED, 0x00040257);
ZANDU_GRAPH_HR(HRESULT_FILE_NOT_FOUND, 0x80070002);
#undef ZANDU_GRAPH_HR

// --- Identifiers ------------------------------------------------------------------------------
#define ZANDU_GUID_E436(name, d1) \
  constexpr GUID name = {d1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}
ZANDU_GUID_E436(MEDIASUBTYPE_Avi, 0xE436EB88);
ZANDU_GUID_E436(MEDIASUBTYPE_QTMovie, 0xE436EB89);
ZANDU_GUID_E436(MEDIASUBTYPE_WAVE, 0xE436EB8B);
ZANDU_GUID_E436(MEDIASUBTYPE_AU, 0xE436EB8C);
ZANDU_GUID_E436(CLSID_SystemClock, 0xE436EBB1);
ZANDU_GUID_E436(CLSID_FilterGraph, 0xE436EBB3);
ZANDU_GUID_E436(CLSID_AsyncReader, 0xE436EBB5);
#undef ZANDU_GUID_E436
constexpr CLSID CLSID_NullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
constexpr CLSID CLSID_FileWriter = {0x8596E5F0, 0x0DA5, 0x11D0, {0xBD, 0x21, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// WAVE Parser: RIFF WAVE (PCM, IEEE float) to an audio pin; intelligent connection inserts it
// (as a filter of the system, at MERIT_NORMAL) behind a source that gives MEDIASUBTYPE_WAVE.
constexpr CLSID CLSID_WAVEParser = {0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};
constexpr CLSID CLSID_Colour = {0x1643E180, 0x90F5, 0x11CE, {0x97, 0xD5, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
constexpr CLSID CLSID_CaptureGraphBuilder2 = {0xBF87B6E1, 0x8C27, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
constexpr CLSID CLSID_MediaDet = {0x65BD0711, 0x24D2, 0x4FF7, {0x93, 0x24, 0xED, 0x2E, 0x5D, 0x3A, 0xBA, 0xFA}};

constexpr IID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID IID_IFilterGraph2 = {0x36B73882, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
constexpr IID IID_ICaptureGraphBuilder2 = {0x93E5A4E0, 0x2D50, 0x11D2, {0xAB, 0xFA, 0x00, 0xA0, 0xC9, 0xC6, 0xE3, 0x8D}};
constexpr IID IID_IMediaDet = {0x65BD0710, 0x24D2, 0x4FF7, {0x93, 0x24, 0xED, 0x2E, 0x5D, 0x3A, 0xBA, 0xFA}};

// --- The graph --------------------------------------------------------------------------------
struct IGraphBuilder : IFilterGraph {
  // Connects an output pin to an input pin, directly or through registered filters.
  virtual HRESULT Connect(IPin* out, IPin* in) = 0;
  // Builds a chain from an output pin to a renderer.
  virtual HRESULT Render(IPin* out) = 0;
  // Adds the source of a file and renders each of its outputs (the play list is unused).
  virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR play_list) = 0;
  virtual HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR filter_name, IBaseFilter** filter) = 0;
  virtual HRESULT SetLogFile(DWORD_PTR file) = 0;
  virtual HRESULT Abort() = 0;
  virtual HRESULT ShouldOperationContinue() = 0;
};

struct IMoniker;
struct IBindCtx;
struct IFilterGraph2 : IGraphBuilder {
  virtual HRESULT AddSourceFilterForMoniker(IMoniker* moniker, IBindCtx* ctx, LPCWSTR filter_name,
                                            IBaseFilter** filter) = 0;
  // Reconnects a pin (and its peer) with a type, while stopped.
  virtual HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT RenderEx(IPin* out, DWORD flags, DWORD* context) = 0;
};
constexpr DWORD AM_RENDEREX_RENDERTOEXISTINGRENDERERS = 1;

using OAFilterState = LONG;
using OAEVENT = LONG_PTR;

struct IMediaControl : IDispatch {
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  // Waits up to `milliseconds` for the change in progress; VFW_S_STATE_INTERMEDIATE when it did
  // not end in time, VFW_S_CANT_CUE when a filter paused without data to show.
  virtual HRESULT GetState(LONG milliseconds, OAFilterState* state) = 0;
  virtual HRESULT RenderFile(BSTR file) = 0;
  virtual HRESULT AddSourceFilter(BSTR file, IDispatch** unknown) = 0;
  virtual HRESULT get_FilterCollection(IDispatch** unknown) = 0;
  virtual HRESULT get_RegFilterCollection(IDispatch** unknown) = 0;
  virtual HRESULT StopWhenReady() = 0;
};

constexpr LONG INFINITE_TIMEOUT = -1;

struct IMediaEvent : IDispatch {
  virtual HRESULT GetEventHandle(OAEVENT* event) = 0;
  // The next event; E_ABORT when none came within `milliseconds`.
  virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG milliseconds) = 0;
  // Waits for EC_COMPLETE, EC_ERRORABORT or EC_USERABORT; E_ABORT on time-out (code 0).
  virtual HRESULT WaitForCompletion(LONG milliseconds, LONG* code) = 0;
  virtual HRESULT CancelDefaultHandling(LONG code) = 0;
  virtual HRESULT RestoreDefaultHandling(LONG code) = 0;
  virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IFileSinkFilter;

// --- The capture graph builder ------------------------------------------------------------------
struct IAMCopyCaptureFileProgress;
struct ICaptureGraphBuilder2 : IUnknown {
  virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
  virtual HRESULT GetFiltergraph(IGraphBuilder** graph) = 0;
  virtual HRESULT SetOutputFileName(const GUID* type, LPCOLESTR file, IBaseFilter** mux, IFileSinkFilter** sink) = 0;
  virtual HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID riid,
                                void** ppv) = 0;
  // Connects `source` (a filter or an output pin) to `sink` (or renders it without one), through
  // `intermediate` when given. `type` selects the source's output pin by major type.
  virtual HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                               IBaseFilter* sink) = 0;
  virtual HRESULT ControlStream(const GUID* category, const GUID* type, IBaseFilter* filter, REFERENCE_TIME* start,
                                REFERENCE_TIME* stop, WORD start_cookie, WORD stop_cookie) = 0;
  virtual HRESULT AllocCapFile(LPCOLESTR file, ULONGLONG size) = 0;
  virtual HRESULT CopyCaptureFile(LPOLESTR old_file, LPOLESTR new_file, int allow_escape,
                                  IAMCopyCaptureFileProgress* callback) = 0;
  // The `index`-th pin of `source` in direction `dir` offering major type `type` (any when null).
  virtual HRESULT FindPin(IUnknown* source, PIN_DIRECTION dir, const GUID* category, const GUID* type,
                          BOOL unconnected, int index, IPin** pin) = 0;
};

// File sinks (IFileSinkFilter, IFileSinkFilter2) are declared in dshow/interfaces.h.

// --- The media detector ---------------------------------------------------------------------------
struct IMediaDet : IUnknown {
  virtual HRESULT get_Filter(IUnknown** filter) = 0;
  virtual HRESULT put_Filter(IUnknown* filter) = 0;
  virtual HRESULT get_OutputStreams(LONG* count) = 0;
  virtual HRESULT get_CurrentStream(LONG* stream) = 0;
  virtual HRESULT put_CurrentStream(LONG stream) = 0;
  virtual HRESULT get_StreamType(GUID* type) = 0;
  virtual HRESULT get_StreamTypeB(BSTR* type) = 0;
  virtual HRESULT get_StreamLength(double* seconds) = 0;
  virtual HRESULT get_Filename(BSTR* file) = 0;
  virtual HRESULT put_Filename(BSTR file) = 0;
  virtual HRESULT GetBitmapBits(double time, LONG* size, char* buffer, LONG width, LONG height) = 0;
  virtual HRESULT WriteBitmapBits(double time, LONG width, LONG height, BSTR file) = 0;
  virtual HRESULT get_StreamMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT GetSampleGrabber(IUnknown** grabber) = 0;
  virtual HRESULT get_FrameRate(double* rate) = 0;
  virtual HRESULT EnterBitmapGrabMode(double time) = 0;
};

// Makes every class above creatable in this process (CoCreateInstance finds built-in classes
// before the registry). Hosts call it once before building graphs; calling it again is harmless.
void GraphRegisterBuiltinClasses();
// Merit of the stock filters: intelligent connection never inserts them.
constexpr DWORD kStockFilterMerit = MERIT_DO_NOT_USE;

namespace zandu::graph {
// The subtype File Source (Async.) gives MEDIATYPE_Stream for a file that starts with these
// bytes (GUID_NULL: none); a source of bytes held elsewhere can offer the type a file of them
// would have.
GUID StreamSubtypeOf(const BYTE* bytes, size_t size);
}  // namespace zandu::graph
