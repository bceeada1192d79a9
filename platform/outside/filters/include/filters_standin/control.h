// A stand-in for the media filters of the operating system and of other makers that the probing
// and decoding graphs create by class id (splitters, the MOV/3GP source with its private
// interfaces, decoders, the DMO wrapper, renderers, the DV decoder, the analyser filters): not
// the real components. One module, build/doubles/zdfilters_standin.so, serves every class of a
// table; each row says what the filter accepts on its input, what each output pin offers (fixed
// types, or decoded video of the connected input's size, or decoded audio) and what its private
// interfaces answer. Every filter logs its calls (outside/recording.h, the row's name as object,
// the slots below), any logged call can be scripted to fail, and the output pins of decoders
// and splitters pass seeking upstream, so a graph's duration comes from the real
// demultiplexer in front. Renderers take
// any type of their kind (the row's major types).
//
// DllRegisterServer registers only the control object below; a test then registers the rows it
// wants (server and filter-category entries, so intelligent connection finds them) and leaves
// the others out, which then fail to be created as on a system without them.
#pragma once

#include <string>
#include <vector>

#include "com/unknown.h"
#include "dshow/types.h"

enum class StandinFilterKind {
  kSource,      // no input; IFileSourceFilter; outputs and duration from the row (or its loaded file)
  kTransform,   // one input, its outputs (decoders, converters)
  kSplitter,    // one input, several outputs (as a transform, but each output pin listed)
  kRenderer,    // one input of the row's major types, no output
  kDmoWrapper,  // a transform that takes its row from the media object IDMOWrapperFilter::Init names
};

// One media type accepted or offered.
struct StandinType {
  GUID major = GUID_NULL;    // accepted: GUID_NULL takes any major type
  GUID subtype = GUID_NULL;  // accepted: GUID_NULL takes any subtype of the major type
  GUID format = GUID_NULL;   // offered: FORMAT_VideoInfo, FORMAT_VideoInfo2, FORMAT_MPEG2Video,
                             // FORMAT_MPEGVideo, FORMAT_DvInfo, FORMAT_WaveFormatEx or GUID_NULL (no block)
  LONG width = 0, height = 0;          // offered video: the header's size (height as stored)
  DWORD aspectX = 0, aspectY = 0;      // offered VIDEOINFOHEADER2 / MPEG2VIDEOINFO picture aspect
  // Offered: decoded video (RGB32, VIDEOINFOHEADER) of the connected input's size, halved by a
  // DV decoder that is not set to full resolution; or decoded audio (PCM, 48 kHz, 2 channels).
  bool decodedVideo = false;
  bool decodedAudio = false;
  std::vector<BYTE> block;  // offered: this format block as it stands (in place of one made from the fields)
};

// Private interfaces a row's filter answers.
enum StandinFeature : DWORD {
  kStandinModuleConfig = 0x01,  // IModuleConfig: SetValue, GetValue, ApplyPending logged and kept
  kStandinMovCodecs = 0x02,     // IMovSourceCodecs: videoCode, audioCode
  kStandinQtInfo = 0x04,        // IQTSourceInfo: slot 5 gives qtRate
  kStandinQtVideo = 0x08,       // IQTSourceVideo: slot 3 gives qtFourCC
  kStandinDvDecoder = 0x10,     // IIPDVDec (default DVRESOLUTION_HALF)
  kStandinSeekable = 0x20,      // a source's or splitter's outputs seek even with a duration of 0
  // A source that reads its file at Load (the WM ASF reader: the streams of an ASF header or the
  // frames of MPEG audio; the MOV/3GP sources: an ISO or QuickTime file's tracks, read by the
  // toolkit's MP4 demultiplexer): its outputs, duration and private interfaces' answers are the
  // file's, and a file it cannot read is refused. Only the row's `programmedFile` answers the row.
  kStandinReadsFile = 0x40,
};

struct StandinFilterRow {
  CLSID clsid = GUID_NULL;
  std::string name;  // the log's object name and the registered friendly name
  StandinFilterKind kind = StandinFilterKind::kTransform;
  DWORD merit = 0x200000;                     // MERIT_DO_NOT_USE: intelligent connection passes it by
  std::vector<StandinType> accepts;           // input types (none for a source)
  std::vector<std::vector<StandinType>> outputs;  // per output pin, the types it offers in order
  DWORD features = 0;
  DWORD videoCode = 0, audioCode = 0;  // IMovSourceCodecs
  LONG qtRate = 0;                     // IQTSourceInfo
  DWORD qtFourCC = 0;                  // IQTSourceVideo
  LONGLONG duration = 0;  // a source's or splitter's outputs seek with it (100 ns); 0: not unless kStandinSeekable
  // File extensions (".wma") registered with the class as their source filter
  // (Media Type\Extensions\<ext>, "Source Filter"), as the system registers its readers.
  std::vector<std::string> extensions;
  // A source that reads its file answers this one file (UTF-8, as Load is given it) with the
  // row as it stands: a test's programmed answer for its own file. Every other file is read.
  std::string programmedFile;
};

// Logged slots of every stand-in filter (object: the row's name; arguments as text).
enum StandinSlot : int {
  kStandinCreated = 1,         // "" when the filter is made
  kStandinJoined = 2,          // the name the filter was added under
  kStandinCheckInput = 3,      // "major, subtype" of a type offered to its input; a scripted failure refuses it
  kStandinLoad = 4,            // the file (sources)
  kStandinSetValue = 5,        // "{param}, value" (IModuleConfig)
  kStandinApplyPending = 6,    // ""
  kStandinVideoCodec = 7,      // IMovSourceCodecs::GetVideoCodec
  kStandinAudioCodec = 8,      // IMovSourceCodecs::GetAudioCodec
  kStandinDmoInit = 9,         // "{dmo}, {category}"; a failure leaves the wrapper empty
  kStandinDvResolution = 10,   // put_IPDisplay's value
  kStandinQtRate = 11,         // IQTSourceInfo slot 5
  kStandinQtFourCC = 12,       // IQTSourceVideo slot 3
  kStandinDuration = 13,       // GetDuration of a seeking output pin ("")
};

inline constexpr CLSID CLSID_StandinFilterControl = {0x52EEE657, 0xE83A, 0x4F2D, {0xB4, 0x06, 0x38, 0xCB, 0x13, 0x87, 0xA3, 0x43}};
inline constexpr IID IID_IStandinFilterControl = {0xB9962043, 0x8E9C, 0x4225, {0x90, 0xD8, 0x7C, 0xFB, 0xFC, 0x06, 0xBA, 0xF8}};

struct IStandinFilterControl : IUnknown {
  // Registers the row's class into the test's registry folder (server and filter category with
  // the row's merit and pin types); E_INVALIDARG when no row has the class id.
  virtual HRESULT Register(REFCLSID clsid) = 0;
  virtual HRESULT Unregister(REFCLSID clsid) = 0;
  // Replaces the row of its class id, or adds it (registration of a class already registered
  // is written again by the next Register). Filters made from now on use it.
  virtual HRESULT SetRow(const StandinFilterRow& row) = 0;
  // A copy of the current row; E_INVALIDARG when none.
  virtual HRESULT GetRow(REFCLSID clsid, StandinFilterRow* row) = 0;
  // Stand-in filters alive.
  virtual int Live() = 0;
  // Restores the default table (registrations stay as they are).
  virtual void Reset() = 0;
};
