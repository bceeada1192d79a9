// Free functions the probing and decoding graphs are put together with: creating the graph
// objects, finding pins and filters, recognising codecs from media types, reading a picture
// size from a format block, standard decoder chains behind a source pin, graph editing,
// file-level probes and the two picture probes. They keep no state; every object they create
// is released before they return unless it is handed to the caller.
//
// Media types handed back are copied into the caller's AM_MEDIA_TYPE (which must be empty or
// hold a type of its own: it is freed first); the caller frees it with FreeMediaType.
//
// Files:  FGMediaHelper.cpp (creation, pins and filters, graph editing),
//         FGMediaTypes.cpp (codec families, GetVideoSize), FGDecoderChains.cpp (decoder
//         chains, renderers, analysers), FGFileProbes.cpp (file-level and picture probes).
#pragma once

#include "AsfHeader.h"  // ReadWindowsMediaInfo
#include "FGFilterIds.h"
#include "com/bstr.h"
#include "graph/graph.h"

// Any server context: in-process server and handler and local server (no remote server).
constexpr DWORD kAnyServerContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

// --- Creation (CoCreateInstance's result) --------------------------------------------------------
HRESULT CreateCaptureGraphBuilder(ICaptureGraphBuilder2** out);
HRESULT CreateFilterGraph(IGraphBuilder** out);
HRESULT CreateFilter(REFCLSID clsid, IBaseFilter** out);  // in-process server
// The DMO wrapper (in-process) holding the media object `dmo` of `category`: E_FAIL when the
// wrapper has no IDMOWrapperFilter, else Init's result.
HRESULT CreateDMOFilter(REFCLSID dmo, REFGUID category, IBaseFilter** out);
// The video {99B38FC9-...} or music {58765D78-...} analyser filter (any server context).
HRESULT CreateAnalyserFilter(bool bVideo, IBaseFilter** out);

// --- Pins and filters ---------------------------------------------------------------------------------
// The index-th pin of the direction: S_OK; S_FALSE with a null pin when there is none.
HRESULT GetPin(IBaseFilter* filter, PIN_DIRECTION dir, IPin** out, int index);
// The first pin of the direction offering a type of majorType (type copied when outType given).
HRESULT FindPinByMajorType(IBaseFilter* filter, PIN_DIRECTION dir, const GUID& majorType, IPin** out,
                           AM_MEDIA_TYPE* outType);
// The index-th filter of the graph without a pin of the direction (bOutput false: sources,
// true: renderers). E_FAIL when none.
HRESULT FindFilterWithoutPins(IFilterGraph* graph, IBaseFilter** out, bool bOutput, int index);
// The first type of the kind the pin offers; for video its size (each given output set only
// when the size reads). VFW_E_INVALIDMEDIATYPE when none.
HRESULT FindPinMediaType(IPin* pin, bool bVideo, LONG* pWidth, LONG* pHeight, AM_MEDIA_TYPE* outType);
HRESULT FindFilterMediaType(IBaseFilter* filter, bool bVideo, LONG* pWidth, LONG* pHeight, AM_MEDIA_TYPE* outType);
HRESULT FindGraphMediaType(IFilterGraph* graph, bool bVideo, LONG* pWidth, LONG* pHeight, AM_MEDIA_TYPE* outType);

// --- Codec families -----------------------------------------------------------------------------------
// The FourCC subtype {XXXXXXXX-0000-0010-8000-00AA00389B71}, characters in file order.
GUID MakeFourCCSubtype(char a, char b, char c, char d);
HRESULT IsDivXType(const AM_MEDIA_TYPE* type);  // S_OK or VFW_E_INVALIDMEDIATYPE
HRESULT IsXvidType(const AM_MEDIA_TYPE* type);
HRESULT IsAvcType(const AM_MEDIA_TYPE* type);
bool IsMjpegType(const AM_MEDIA_TYPE* type);
bool IsPackedYuvType(const AM_MEDIA_TYPE* type);
HRESULT IsWindowsMediaVideoType(const AM_MEDIA_TYPE* type, BYTE* pAllowWmv, BYTE* pAllowMsMpeg4, bool* pbIsMsMpeg4);
// Width and |height| of the format block's BITMAPINFOHEADER, read within cbFormat only: E_POINTER
// for a null type, E_FAIL without a block, for a block shorter than its header or of any other
// format type (outputs untouched).
HRESULT GetVideoSize(const AM_MEDIA_TYPE* type, LONG* pWidth, LONG* pHeight);

// --- Decoder chains behind a source pin --------------------------------------------------------------
HRESULT ConnectMpegVideoDecoder(IGraphBuilder* graph, IPin* srcOut);
// Adds the first MPEG splitter whose creation and AddFilter succeed: the toolkit's demultiplexer,
// the other makers' splitter, the system's MPEG-2 splitter (the last one's error otherwise).
HRESULT AddMpegSplitter(IFilterGraph* graph, IBaseFilter** out);
HRESULT ConnectMpegSplitter(IGraphBuilder* graph, IPin* srcOut);
// Splitter and MP3 decoder (Layer-3 decoder, the DMO, else the MPEG audio decoder) behind the
// source; *outPin is the decoder's free output. S_OK, or E_UNEXPECTED when no pin came.
HRESULT ConnectMp3Decoder(IGraphBuilder* graph, IUnknown* source, IPin** outPin);
HRESULT CheckDivXAvi(IGraphBuilder* graph, IPin* srcOut);
// Renders source into the first video renderer (VMR9, VMR7, Video Renderer) or the sound
// renderer (else the music analyser) that can be created.
HRESULT RenderToRenderer(ICaptureGraphBuilder2* builder, IFilterGraph* graph, IUnknown* source, bool bVideo);

// --- File-level probes (the BSTR is taken over and freed) --------------------------------------------
// The Media Detector's first stream of the kind.
HRESULT GetStreamMediaType(BSTR file, bool bVideo, AM_MEDIA_TYPE* out);
HRESULT IsMpegAudioFile(BSTR file);
// The duration through a Null Renderer; a duration of 0 gives 39,000,000 (3.9 s).
HRESULT GetFileDuration(BSTR file, LONGLONG* pDuration);

// --- Picture probes (the file name is the caller's) -----------------------------------------------------
HRESULT IsImageFileLoadable(BSTR* file);
HRESULT GetImageFileSize(BSTR* file, LONG* pWidth, LONG* pHeight);

// --- Graph editing -------------------------------------------------------------------------------------
// Removes the chain of filters on the far side of pin (downstream: toward the renderers).
HRESULT RemoveConnectedFilters(IFilterGraph* graph, IPin* pin, bool downstream);
HRESULT RemoveAllFiltersExcept(IFilterGraph* graph, IBaseFilter* keep);
HRESULT RemoveAllFilters(IFilterGraph* graph);
