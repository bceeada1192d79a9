// Media-graph records, identifiers, result codes and flags. Records that are stored in format
// blocks keep their documented byte layouts; records that carry pointers keep their field
// order at native width.
#pragma once

#include <cstddef>

#include "com/types.h"
#include "com/unknown.h"

// --- Result codes ---------------------------------------------------------------------
#define ZANDU_VFW_HR(name, value) constexpr HRESULT name = static_cast<HRESULT>(value##u)
// Names with VFW_E_ have the top bit set, so as a signed HRESULT they are negative and FAILED() is
// true for them. The macro pastes a u suffix onto the number, which keeps the literal unsigned
// until the explicit cast.
ZANDU_VFW_HR(VFW_E_INVALIDMEDIATYPE, 0x80040200);
ZANDU_VFW_HR(VFW_E_INVALIDSUBTYPE, 0x80040201);
ZANDU_VFW_HR(VFW_E_NEED_OWNER, 0x80040202);
ZANDU_VFW_HR(VFW_E_ENUM_OUT_OF_SYNC, 0x80040203);
ZANDU_VFW_HR(VFW_E_ALREADY_CONNECTED, 0x80040204);
ZANDU_VFW_HR(VFW_E_FILTER_ACTIVE, 0x80040205);
ZANDU_VFW_HR(VFW_E_NO_TYPES, 0x80040206);
ZANDU_VFW_HR(VFW_E_NO_ACCEPTABLE_TYPES, 0x80040207);
ZANDU_VFW_HR(VFW_E_INVALID_DIRECTION, 0x80040208);
ZANDU_VFW_HR(VFW_E_NOT_CONNECTED, 0x80040209);
ZANDU_VFW_HR(VFW_E_NO_ALLOCATOR, 0x8004020A);
ZANDU_VFW_HR(VFW_E_RUNTIME_ERROR, 0x8004020B);
ZANDU_VFW_HR(VFW_E_BUFFER_NOTSET, 0x8004020C);
// CMediaSample returns this when a data length is negative or larger than the sample's buffer,
// both from SetActualDataLength and from SetProperties.
ZANDU_VFW_HR(VFW_E_BUFFER_OVERFLOW, 0x8004020D);
ZANDU_VFW_HR(VFW_E_BADALIGN, 0x8004020E);
ZANDU_VFW_HR(VFW_E_ALREADY_COMMITTED, 0x8004020F);
// Both SetProperties methods of the allocators return this while a sample is still held by a
// client, because the sizes may not change under a buffer in use.
ZANDU_VFW_HR(VFW_E_BUFFERS_OUTSTANDING, 0x80040210);
// GetBuffer returns this both when called before Commit and when Decommit wakes a thread that was
// waiting for a sample, so a streaming thread must treat it as a normal way to stop.
ZANDU_VFW_HR(VFW_E_NOT_COMMITTED, 0x80040211);
ZANDU_VFW_HR(VFW_E_SIZENOTSET, 0x80040212);
ZANDU_VFW_HR(VFW_E_NO_CLOCK, 0x80040213);
ZANDU_VFW_HR(VFW_E_NO_SINK, 0x80040214);
ZANDU_VFW_HR(VFW_E_NO_INTERFACE, 0x80040215);
ZANDU_VFW_HR(VFW_E_NOT_FOUND, 0x80040216);
ZANDU_VFW_HR(VFW_E_CANNOT_CONNECT, 0x80040217);
ZANDU_VFW_HR(VFW_E_CANNOT_RENDER, 0x80040218);
ZANDU_VFW_HR(VFW_E_CHANGING_FORMAT, 0x80040219);
ZANDU_VFW_HR(VFW_E_NOT_OVERLAY_CONNECTION, 0x8004021D);
ZANDU_VFW_HR(VFW_E_NOT_SAMPLE_CONNECTION, 0x8004021E);
ZANDU_VFW_HR(VFW_E_NOT_PAUSED, 0x80040223);
ZANDU_VFW_HR(VFW_E_NOT_STOPPED, 0x80040224);
ZANDU_VFW_HR(VFW_E_NOT_RUNNING, 0x80040226);
ZANDU_VFW_HR(VFW_E_WRONG_STATE, 0x80040227);
ZANDU_VFW_HR(VFW_E_START_TIME_AFTER_END, 0x80040228);
ZANDU_VFW_HR(VFW_E_INVALID_RECT, 0x80040229);
ZANDU_VFW_HR(VFW_E_TYPE_NOT_ACCEPTED, 0x8004022A);
ZANDU_VFW_HR(VFW_E_SAMPLE_REJECTED, 0x8004022B);
ZANDU_VFW_HR(VFW_E_SAMPLE_REJECTED_EOS, 0x8004022C);
ZANDU_VFW_HR(VFW_E_FILE_TOO_SHORT, 0x8004022C);
ZANDU_VFW_HR(VFW_E_DUPLICATE_NAME, 0x8004022D);
// The allocator's GetBuffer returns this at once when no sample is free and it may not wait; no
// time has to pass first.
ZANDU_VFW_HR(VFW_E_TIMEOUT, 0x8004022E);
ZANDU_VFW_HR(VFW_E_SAMPLE_TIME_NOT_SET, 0x80040249);
ZANDU_VFW_HR(VFW_E_MEDIA_TIME_NOT_SET, 0x80040251);
ZANDU_VFW_HR(VFW_E_NO_TIME_FORMAT_SET, 0x80040252);
ZANDU_VFW_HR(VFW_E_UNSUPPORTED_STREAM, 0x80040265);
// Names with VFW_S_ have the top bit clear, so SUCCEEDED() is true for them, but they are not
// equal to S_OK. Callers that compare with S_OK take the other branch for these codes.
ZANDU_VFW_HR(VFW_S_NO_MORE_ITEMS, 0x00040103);
// Differs from VFW_E_DUPLICATE_NAME just in the top bit: 0x0004022D is a success and 0x8004022D a
// failure.
ZANDU_VFW_HR(VFW_S_DUPLICATE_NAME, 0x0004022D);
ZANDU_VFW_HR(VFW_S_STATE_INTERMEDIATE, 0x00040237);
ZANDU_VFW_HR(VFW_S_AUDIO_NOT_RENDERED, 0x00040258);
ZANDU_VFW_HR(VFW_S_ESTIMATED, 0x00040260);
// CMediaSample::GetTime returns this when a start time is set without a stop time; the stop it
// hands out is then start + 1, not a real end.
ZANDU_VFW_HR(VFW_S_NO_STOP_TIME, 0x00040270);
ZANDU_VFW_HR(VFW_S_CANT_CUE, 0x00040268);
#undef ZANDU_VFW_HR

// --- Event codes ----------------------------------------------------------------------
constexpr LONG EC_COMPLETE = 0x01;
// The codes have gaps (0x0D is followed by 0x10, 0x17 by 0x1A and 0x1E by 0x50), so compare or
// switch on them instead of indexing a table.
constexpr LONG EC_USERABORT = 0x02;
constexpr LONG EC_ERRORABORT = 0x03;
constexpr LONG EC_TIME = 0x04;
constexpr LONG EC_REPAINT = 0x05;
constexpr LONG EC_STREAM_ERROR_STOPPED = 0x06;
constexpr LONG EC_STREAM_ERROR_STILLPLAYING = 0x07;
constexpr LONG EC_ERROR_STILLPLAYING = 0x08;
constexpr LONG EC_PALETTE_CHANGED = 0x09;
constexpr LONG EC_VIDEO_SIZE_CHANGED = 0x0A;
constexpr LONG EC_QUALITY_CHANGE = 0x0B;
constexpr LONG EC_SHUTTING_DOWN = 0x0C;
constexpr LONG EC_CLOCK_CHANGED = 0x0D;
constexpr LONG EC_OPENING_FILE = 0x10;
constexpr LONG EC_BUFFERING_DATA = 0x11;
constexpr LONG EC_FULLSCREEN_LOST = 0x12;
constexpr LONG EC_ACTIVATE = 0x13;
constexpr LONG EC_NEED_RESTART = 0x14;
constexpr LONG EC_WINDOW_DESTROYED = 0x15;
constexpr LONG EC_DISPLAY_CHANGED = 0x16;
constexpr LONG EC_STARVATION = 0x17;
constexpr LONG EC_STREAM_CONTROL_STOPPED = 0x1A;
constexpr LONG EC_STREAM_CONTROL_STARTED = 0x1B;
constexpr LONG EC_END_OF_SEGMENT = 0x1C;
constexpr LONG EC_SEGMENT_STARTED = 0x1D;
constexpr LONG EC_LENGTH_CHANGED = 0x1E;
constexpr LONG EC_GRAPH_CHANGED = 0x50;

// --- Identifiers ------------------------------------------------------------------------
// Base of the identifiers built from a four-character code (or a wave format tag).
inline constexpr GUID FourCCGuid(DWORD fourcc) {
  // Only the first field varies; the rest is the fixed tail shared by identifiers of this family.
  // FourCCGuid(0x00000001) gives 00000001-0000-0010-8000-00AA00389B71, so two such identifiers are
  // equal exactly when their codes are equal.
  return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// Packs the first character into the lowest byte, so the value stored in little-endian memory
// reads in the written order. 'v','i','d','s' are 0x76, 0x69, 0x64, 0x73 and give 0x73646976.
constexpr DWORD MakeFourCC(char a, char b, char c, char d) {
  // The cast to BYTE comes before the widening so that a negative char is not sign-extended over
  // the higher bytes.
  return DWORD(BYTE(a)) | (DWORD(BYTE(b)) << 8) | (DWORD(BYTE(c)) << 16) | (DWORD(BYTE(d)) << 24);
}

// These interface identifiers differ in their first 32 bits alone, so the macro takes just that
// field. The constants are inline, which lets every source file that includes the header share one
// definition.
#define ZANDU_IID_56A8(name, d1) \
  inline constexpr IID name = {d1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}
ZANDU_IID_56A8(IID_IPin, 0x56A86891);
ZANDU_IID_56A8(IID_IEnumPins, 0x56A86892);
ZANDU_IID_56A8(IID_IEnumFilters, 0x56A86893);
ZANDU_IID_56A8(IID_IBaseFilter, 0x56A86895);
ZANDU_IID_56A8(IID_IReferenceClock, 0x56A86897);
ZANDU_IID_56A8(IID_IMediaFilter, 0x56A86899);
ZANDU_IID_56A8(IID_IMediaSample, 0x56A8689A);
ZANDU_IID_56A8(IID_IMemAllocator, 0x56A8689C);
ZANDU_IID_56A8(IID_IMemInputPin, 0x56A8689D);
ZANDU_IID_56A8(IID_IFilterGraph, 0x56A8689F);
ZANDU_IID_56A8(IID_IMediaEventSink, 0x56A868A2);
ZANDU_IID_56A8(IID_IQualityControl, 0x56A868A5);
ZANDU_IID_56A8(IID_IFileSourceFilter, 0x56A868A6);
ZANDU_IID_56A8(IID_IAsyncReader, 0x56A868AA);
ZANDU_IID_56A8(IID_IMediaPosition, 0x56A868B2);
ZANDU_IID_56A8(IID_IMediaEvent, 0x56A868B6);
ZANDU_IID_56A8(IID_IMediaControl, 0x56A868B1);
#undef ZANDU_IID_56A8
inline constexpr IID IID_IEnumMediaTypes = {0x89C31040, 0x846B, 0x11CE, {0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr IID IID_IMediaSample2 = {0x36B73884, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr IID IID_IMediaSeeking = {0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr IID IID_IMemAllocatorCallbackTemp = {0x379A0CF0, 0xC1DE, 0x11D2, {0xAB, 0xF5, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
inline constexpr IID IID_IMemAllocatorNotifyCallbackTemp = {0x92980B30, 0xC1DE, 0x11D2, {0xAB, 0xF5, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
inline constexpr IID IID_IFilterMapper2 = {0xB79BB0B0, 0x33C1, 0x11D1, {0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
inline constexpr CLSID CLSID_FilterMapper2 = {0xCDA42200, 0xBD88, 0x11D0, {0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_LegacyAmFilterCategory = {0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_MemoryAllocator = {0x1E651CC0, 0xB199, 0x11D0, {0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45}};

// Major types.
inline constexpr GUID MEDIATYPE_Video = FourCCGuid(MakeFourCC('v', 'i', 'd', 's'));
inline constexpr GUID MEDIATYPE_Audio = FourCCGuid(MakeFourCC('a', 'u', 'd', 's'));
inline constexpr GUID MEDIATYPE_Text = FourCCGuid(MakeFourCC('t', 'x', 't', 's'));
// Has the same tail as the ZANDU_GUID_E436 identifiers, but is written out because that macro is
// defined further down.
inline constexpr GUID MEDIATYPE_Stream = {0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IPinConnection = {0x4A9A62D3, 0x27D4, 0x403D, {0x91, 0xE9, 0x89, 0xF5, 0x40, 0xE5, 0x55, 0x34}};
inline constexpr IID IID_IAMovieSetup = {0xA3D8CEC0, 0x7E5A, 0x11CF, {0xBB, 0xC5, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x20}};
inline constexpr GUID MEDIATYPE_AUXLine21Data = {0x670AEA80, 0x3A82, 0x11D0, {0xB7, 0x9B, 0x00, 0xAA, 0x00, 0x37, 0x67, 0xA7}};
// Shares its tail with the ZANDU_GUID_E06D identifiers below and is written out for the same
// reason as MEDIATYPE_Stream.
inline constexpr GUID MEDIATYPE_MPEG2_PES = {0xE06D8020, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID MEDIATYPE_MPEG2_PACK = {0x36523B13, 0x8EE5, 0x11D1, {0x8C, 0xA3, 0x00, 0x60, 0xB0, 0x57, 0x66, 0x4A}};
inline constexpr GUID MEDIATYPE_DVD_ENCRYPTED_PACK = {0xED0B916A, 0x044D, 0x11D1, {0xAA, 0x78, 0x00, 0xC0, 0x4F, 0xC3, 0x1D, 0x60}};

// Subtypes.
inline constexpr GUID MEDIASUBTYPE_Line21_BytePair = {0x6E8D4A22, 0x310C, 0x11D0, {0xB7, 0x9A, 0x00, 0xAA, 0x00, 0x37, 0x67, 0xA7}};
inline constexpr GUID MEDIASUBTYPE_Line21_GOPPacket = {0x6E8D4A23, 0x310C, 0x11D0, {0xB7, 0x9A, 0x00, 0xAA, 0x00, 0x37, 0x67, 0xA7}};
// As with the interface identifiers, the first field is the one that tells these apart; a
// comparison must still cover the whole GUID, since other families may use the same first field.
#define ZANDU_GUID_E436(name, d1) \
  inline constexpr GUID name = {d1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}
ZANDU_GUID_E436(MEDIASUBTYPE_RGB565, 0xE436EB7B);
ZANDU_GUID_E436(MEDIASUBTYPE_RGB555, 0xE436EB7C);
ZANDU_GUID_E436(MEDIASUBTYPE_RGB24, 0xE436EB7D);
ZANDU_GUID_E436(MEDIASUBTYPE_RGB32, 0xE436EB7E);
ZANDU_GUID_E436(MEDIASUBTYPE_MPEG1Packet, 0xE436EB80);
ZANDU_GUID_E436(MEDIASUBTYPE_MPEG1Payload, 0xE436EB81);
ZANDU_GUID_E436(MEDIASUBTYPE_MPEG1System, 0xE436EB84);
ZANDU_GUID_E436(MEDIASUBTYPE_MPEG1VideoCD, 0xE436EB85);
ZANDU_GUID_E436(MEDIASUBTYPE_MPEG1Video, 0xE436EB86);
ZANDU_GUID_E436(MEDIASUBTYPE_MPEG1Audio, 0xE436EB87);
#undef ZANDU_GUID_E436
#define ZANDU_GUID_E06D(name, d1) \
  inline constexpr GUID name = {d1, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}}
ZANDU_GUID_E06D(MEDIASUBTYPE_MPEG2_PROGRAM, 0xE06D8022);
ZANDU_GUID_E06D(MEDIASUBTYPE_MPEG2_TRANSPORT, 0xE06D8023);
ZANDU_GUID_E06D(MEDIASUBTYPE_MPEG2_VIDEO, 0xE06D8026);
ZANDU_GUID_E06D(MEDIASUBTYPE_DOLBY_AC3, 0xE06D802C);
ZANDU_GUID_E06D(MEDIASUBTYPE_MPEG2_AUDIO, 0xE06D802B);
ZANDU_GUID_E06D(MEDIASUBTYPE_DVD_LPCM_AUDIO, 0xE06D8032);
ZANDU_GUID_E06D(FORMAT_MPEG2Video, 0xE06D80E3);
ZANDU_GUID_E06D(FORMAT_DolbyAC3, 0xE06D80E4);
ZANDU_GUID_E06D(FORMAT_MPEG2Audio, 0xE06D80E5);
#undef ZANDU_GUID_E06D
// Audio subtypes built from a wave format tag carry that tag in the first field: WAVE_FORMAT_PCM
// is 0x0001 and gives FourCCGuid(0x00000001). The same holds for the float, MP3 and AC-3 over
// S/PDIF tags.
inline constexpr GUID MEDIASUBTYPE_PCM = FourCCGuid(0x00000001);
inline constexpr GUID MEDIASUBTYPE_IEEE_FLOAT = FourCCGuid(0x00000003);
inline constexpr GUID MEDIASUBTYPE_MP3 = FourCCGuid(0x00000055);
inline constexpr GUID MEDIASUBTYPE_DOLBY_AC3_SPDIF = FourCCGuid(0x00000092);
// The case of the letters counts: 'Y','V','1','2' gives 0x32315659, and a lower-case spelling
// would be a different identifier.
inline constexpr GUID MEDIASUBTYPE_YV12 = FourCCGuid(MakeFourCC('Y', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_YUY2 = FourCCGuid(MakeFourCC('Y', 'U', 'Y', '2'));
inline constexpr GUID MEDIASUBTYPE_UYVY = FourCCGuid(MakeFourCC('U', 'Y', 'V', 'Y'));
inline constexpr GUID MEDIASUBTYPE_NV12 = FourCCGuid(MakeFourCC('N', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_IYUV = FourCCGuid(MakeFourCC('I', 'Y', 'U', 'V'));
// I420 and IYUV name the same planar layout but compare unequal, so code that accepts one has to
// test for the other by name.
inline constexpr GUID MEDIASUBTYPE_I420 = FourCCGuid(MakeFourCC('I', '4', '2', '0'));
inline constexpr GUID MEDIASUBTYPE_H264 = FourCCGuid(MakeFourCC('H', '2', '6', '4'));
inline constexpr GUID MEDIASUBTYPE_AVC1 = FourCCGuid(MakeFourCC('A', 'V', 'C', '1'));
inline constexpr GUID MEDIASUBTYPE_AAC = FourCCGuid(0x000000FF);
// The all-zero GUID, the same value as TIME_FORMAT_NONE. It works as "no subtype given", not as a
// format of its own.
inline constexpr GUID MEDIASUBTYPE_NULL = GUID_NULL;
// Equal in value to MEDIASUBTYPE_PCM, so the SubFormat of a WAVEFORMATEXTENSIBLE can be compared
// with either name; the float pair below matches in the same way.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = FourCCGuid(0x00000001);
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = FourCCGuid(0x00000003);

// Format types.
inline constexpr GUID FORMAT_None = {0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID FORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_WaveFormatEx = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_MPEGVideo = {0x05589F82, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_MPEGStreams = {0x05589F83, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_VideoInfo2 = {0xF72A76A0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};

// Time formats.
#define ZANDU_GUID_7B78(name, d1) \
  inline constexpr GUID name = {d1, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}}
ZANDU_GUID_7B78(TIME_FORMAT_FRAME, 0x7B785570);
ZANDU_GUID_7B78(TIME_FORMAT_BYTE, 0x7B785571);
ZANDU_GUID_7B78(TIME_FORMAT_SAMPLE, 0x7B785572);
ZANDU_GUID_7B78(TIME_FORMAT_FIELD, 0x7B785573);
ZANDU_GUID_7B78(TIME_FORMAT_MEDIA_TIME, 0x7B785574);
#undef ZANDU_GUID_7B78
inline constexpr GUID TIME_FORMAT_NONE = GUID_NULL;

// --- Records with pointers (native width) -------------------------------------------------
struct AM_MEDIA_TYPE {
  // The GUIDs come first, and with 4-byte BOOL and ULONG fields formattype lands at 16 + 16 + 4 +
  // 4 + 4 = 44.
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  // Counts the bytes at pbFormat. Check it against the size of the record named by formattype
  // before casting pbFormat to that record.
  ULONG cbFormat;
  BYTE* pbFormat;
};
// Holds for 8-byte pointers: formattype ends at 60, pUnk is aligned to 64, cbFormat sits at 72,
// and pbFormat is aligned to 80, which makes 88. A build with 4-byte pointers fails here instead
// of using another layout silently.
static_assert(offsetof(AM_MEDIA_TYPE, formattype) == 44 && sizeof(AM_MEDIA_TYPE) == 88);

// Used both as a request and as the answer. The answer can differ from the request, since
// CMemAllocator rounds the buffer size up for alignment, so callers should go by the returned
// record.
struct ALLOCATOR_PROPERTIES {
  LONG cBuffers;
  // Usable bytes per buffer, without the prefix: the allocator places cbPrefix extra bytes in
  // front of the pointer a sample hands out.
  LONG cbBuffer;
  LONG cbAlign;
  LONG cbPrefix;
};
static_assert(sizeof(ALLOCATOR_PROPERTIES) == 16);

// The field order is a contract: GetProperties and SetProperties on a sample copy just the leading
// bytes the caller asks for. A size of 16, for example, covers cbData to lActual and nothing after
// them. New fields may therefore go only at the end.
struct AM_SAMPLE2_PROPERTIES {
  // Size in bytes of the part of the record that is filled in. CMediaSample::SetProperties rejects
  // a record whose cbData differs from the size passed with it.
  DWORD cbData;
  DWORD dwTypeSpecificFlags;
  DWORD dwSampleFlags;
  LONG lActual;
  REFERENCE_TIME tStart;
  REFERENCE_TIME tStop;
  DWORD dwStreamId;
  // When filled by CMediaSample::GetProperties this is the sample's own type, not a copy. The
  // caller must not free it or keep it after the sample is released or its type changes.
  AM_MEDIA_TYPE* pMediaType;
  BYTE* pbBuffer;
  LONG cbBuffer;
};

// Sample flags (AM_SAMPLE2_PROPERTIES::dwSampleFlags).
constexpr DWORD AM_SAMPLE_SPLICEPOINT = 0x01;
constexpr DWORD AM_SAMPLE_PREROLL = 0x02;
constexpr DWORD AM_SAMPLE_DATADISCONTINUITY = 0x04;
// Goes together with the media type stored in the sample: clearing the flag through SetProperties
// also drops the stored type.
constexpr DWORD AM_SAMPLE_TYPECHANGED = 0x08;
// Says that the start time is set; AM_SAMPLE_STOPVALID says the same of the stop time. They are
// separate bits because a sample may have a start and no stop.
constexpr DWORD AM_SAMPLE_TIMEVALID = 0x10;
constexpr DWORD AM_SAMPLE_TIMEDISCONTINUITY = 0x40;
constexpr DWORD AM_SAMPLE_FLUSH_ON_PAUSE = 0x80;
constexpr DWORD AM_SAMPLE_STOPVALID = 0x100;
constexpr DWORD AM_SAMPLE_ENDOFSTREAM = 0x200;
// The stream id a sample gets back each time it is reset for reuse.
constexpr DWORD AM_STREAM_MEDIA = 0;
constexpr DWORD AM_STREAM_CONTROL = 0x80000000u;
// GetBuffer flags.
constexpr DWORD AM_GBF_PREVFRAMESKIPPED = 1;
constexpr DWORD AM_GBF_NOTASYNCPOINT = 2;
// The one flag CBaseAllocator::GetBuffer looks at: with it set, an empty free list gives
// VFW_E_TIMEOUT instead of a wait.
constexpr DWORD AM_GBF_NOWAIT = 4;
constexpr DWORD AM_GBF_NODDSURFACELOCK = 8;

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
// The values rise with activity, and the numbers are part of the interface, so keep them as they
// are.
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum QualityMessageType { Famine = 0, Flood = 1 };

struct Quality {
  QualityMessageType Type;
  LONG Proportion;
  REFERENCE_TIME Late;
  REFERENCE_TIME TimeStamp;
};

// Declared ahead because the records below hold just pointers to these interfaces; their full
// definitions are not needed here.
struct IBaseFilter;
struct IFilterGraph;
constexpr int MAX_PIN_NAME = 128;
constexpr int MAX_FILTER_NAME = 128;
struct PIN_INFO {
  IBaseFilter* pFilter;
  PIN_DIRECTION dir;
  // Fixed room for 127 characters and the terminating zero, so a longer name has to be cut when it
  // is copied in.
  WCHAR achName[MAX_PIN_NAME];
};
struct FILTER_INFO {
  WCHAR achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph;
};

// Seeking capabilities and position flags.
constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x1;
// The capability bits combine freely. They share numbers with the position flags further down (0x1
// is both CanSeekAbsolute and AbsolutePositioning), so the two sets must never be mixed in one
// word.
constexpr DWORD AM_SEEKING_CanSeekForwards = 0x2;
constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x4;
constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;
constexpr DWORD AM_SEEKING_CanGetStopPos = 0x10;
constexpr DWORD AM_SEEKING_CanGetDuration = 0x20;
constexpr DWORD AM_SEEKING_CanPlayBackwards = 0x40;
constexpr DWORD AM_SEEKING_CanDoSegments = 0x80;
constexpr DWORD AM_SEEKING_Source = 0x100;
// Zero cannot be tested with a plain AND; mask with AM_SEEKING_PositioningBitsMask and compare.
constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;
constexpr DWORD AM_SEEKING_RelativePositioning = 0x2;
constexpr DWORD AM_SEEKING_IncrementalPositioning = 0x3;
// The low two bits hold one of four modes, not two independent flags: incremental (3) has the bits
// of absolute (1) and relative (2). Flags of 0x5 masked with 0x3 give 1, absolute, and the
// remaining 0x4 asks for a key frame.
constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x3;
constexpr DWORD AM_SEEKING_SeekToKeyFrame = 0x4;
constexpr DWORD AM_SEEKING_ReturnTime = 0x8;
constexpr DWORD AM_SEEKING_Segment = 0x10;
constexpr DWORD AM_SEEKING_NoFlush = 0x20;

// --- Format blocks (exact layouts) -------------------------------------------------------
constexpr DWORD BI_RGB = 0;
// With this value colour masks tell how the pixel bits are divided, so the bit count alone does
// not fix the layout.
constexpr DWORD BI_BITFIELDS = 3;

// For uncompressed RGB the sign of biHeight carries the row order: positive means bottom-up,
// negative top-down. Take the absolute value before computing sizes.
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// Laid out without padding: two 16-byte rectangles, two DWORDs up to 40, the frame time up to 48,
// then the 40-byte bitmap header, 88 in total.
struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  // In 100-nanosecond units, so 25 frames a second is 10000000 / 25 = 400000.
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40 && offsetof(VIDEOINFOHEADER, bmiHeader) == 48);

// Agrees with VIDEOINFOHEADER up to AvgTimePerFrame. Six DWORDs then push bmiHeader from offset 48
// to 72, so check formattype before reading the bitmap header through either record.
struct VIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  DWORD dwInterlaceFlags;
  DWORD dwCopyProtectFlags;
  DWORD dwPictAspectRatioX;
  DWORD dwPictAspectRatioY;
  DWORD dwControlFlags;
  DWORD dwReserved2;
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(offsetof(VIDEOINFOHEADER2, AvgTimePerFrame) == 40 && offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX) == 56 &&
              offsetof(VIDEOINFOHEADER2, dwPictAspectRatioY) == 60 && offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);

// Interlace flags of VIDEOINFOHEADER2.
constexpr DWORD AMINTERLACE_IsInterlaced = 0x01;
constexpr DWORD AMINTERLACE_1FieldPerSample = 0x02;
constexpr DWORD AMINTERLACE_Field1First = 0x04;
// This mask and the next select two-bit fields, so mask first and compare afterwards. Interlace
// flags of 0x85 masked with 0xC0 give 0x80, bob or weave; the 0x01 and 0x04 left over mean
// interlaced with field 1 first.
constexpr DWORD AMINTERLACE_FieldPatternMask = 0x30;
constexpr DWORD AMINTERLACE_DisplayModeMask = 0xC0;
constexpr DWORD AMINTERLACE_DisplayModeBobOrWeave = 0x80;

// A record of variable length: bSequenceHeader is declared with one byte, but cbSequenceHeader
// bytes follow in the format block.
struct MPEG1VIDEOINFO {
  VIDEOINFOHEADER hdr;
  DWORD dwStartTimeCode;
  DWORD cbSequenceHeader;
  BYTE bSequenceHeader[1];
};
// The data ends at 97, and the 8-byte alignment of the frame time rounds the size up to 104. Use
// SIZE_MPEG1VIDEOINFO for a block's length, since sizeof counts that padding.
static_assert(sizeof(MPEG1VIDEOINFO) == 104);
static_assert(offsetof(MPEG1VIDEOINFO, cbSequenceHeader) == 92 && offsetof(MPEG1VIDEOINFO, bSequenceHeader) == 96);

struct MPEG2VIDEOINFO {
  VIDEOINFOHEADER2 hdr;
  DWORD dwStartTimeCode;
  // A count of bytes, although dwSequenceHeader is declared as an array of DWORDs.
  DWORD cbSequenceHeader;
  DWORD dwProfile;
  DWORD dwLevel;
  DWORD dwFlags;
  DWORD dwSequenceHeader[1];
};
// 112 bytes of header, five DWORDs up to 132 and one array element make 136, already a multiple of
// 8, so no padding is added.
static_assert(sizeof(MPEG2VIDEOINFO) == 136);
static_assert(offsetof(MPEG2VIDEOINFO, cbSequenceHeader) == 116 && offsetof(MPEG2VIDEOINFO, dwFlags) == 128 &&
              offsetof(MPEG2VIDEOINFO, dwSequenceHeader) == 132);

// Size of a format block with `cb` sequence-header bytes.
constexpr ULONG SIZE_MPEG1VIDEOINFO(ULONG cb) { return ULONG(offsetof(MPEG1VIDEOINFO, bSequenceHeader)) + cb; }
// Measured from the start of the array, not from sizeof: 20 header bytes give 132 + 20 = 152, and
// none give 132, which is less than sizeof(MPEG2VIDEOINFO).
constexpr ULONG SIZE_MPEG2VIDEOINFO(ULONG cb) { return ULONG(offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) + cb; }

constexpr WORD WAVE_FORMAT_PCM = 0x0001;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
constexpr WORD WAVE_FORMAT_MPEG = 0x0050;
constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;
constexpr WORD WAVE_FORMAT_DOLBY_AC3_SPDIF = 0x0092;
// Says that the real format is in the SubFormat GUID of WAVEFORMATEXTENSIBLE, so the tag alone
// does not identify the data.
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)
// The packing matters: the fields add up to 18 bytes, and natural alignment would round the record
// to 20 and move whatever follows it in the extended formats.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  // Bytes that follow these 18. A full WAVEFORMATEXTENSIBLE has 40 - 18 = 22 and a full
  // MPEGLAYER3WAVEFORMAT 30 - 18 = 12; check it before casting to a longer record.
  WORD cbSize;
};
struct MPEG1WAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD fwHeadLayer;
  DWORD dwHeadBitrate;
  WORD fwHeadMode;
  WORD fwHeadModeExt;
  WORD wHeadEmphasis;
  WORD fwHeadFlags;
  DWORD dwPTSLow;
  DWORD dwPTSHigh;
};
struct MPEGLAYER3WAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD wID;
  DWORD fdwFlags;
  WORD nBlockSize;
  WORD nFramesPerBlock;
  WORD nCodecDelay;
};
// One two-byte union after the 18 base bytes puts the channel mask at 20 and SubFormat at 24.
struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  union {
    WORD wValidBitsPerSample;
    WORD wSamplesPerBlock;
    WORD wReserved;
  } Samples;
  DWORD dwChannelMask;
  GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18 && offsetof(WAVEFORMATEX, cbSize) == 16);
static_assert(sizeof(MPEG1WAVEFORMAT) == 40 && offsetof(MPEG1WAVEFORMAT, fwHeadLayer) == 18 &&
              offsetof(MPEG1WAVEFORMAT, dwHeadBitrate) == 20 && offsetof(MPEG1WAVEFORMAT, fwHeadMode) == 24);
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40 && offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask) == 20 &&
              offsetof(WAVEFORMATEXTENSIBLE, SubFormat) == 24);

// MPEG-1 audio header fields of MPEG1WAVEFORMAT.
constexpr WORD ACM_MPEG_LAYER1 = 0x0001;
// Layers are single bits, not numbers: layer 3 is 0x0004. The layer, mode and flag constants reuse
// the same values because they go into different fields: fwHeadLayer, fwHeadMode and fwHeadFlags.
constexpr WORD ACM_MPEG_LAYER2 = 0x0002;
constexpr WORD ACM_MPEG_LAYER3 = 0x0004;
constexpr WORD ACM_MPEG_STEREO = 0x0001;
constexpr WORD ACM_MPEG_JOINTSTEREO = 0x0002;
constexpr WORD ACM_MPEG_DUALCHANNEL = 0x0004;
constexpr WORD ACM_MPEG_SINGLECHANNEL = 0x0008;
constexpr WORD ACM_MPEG_PRIVATEBIT = 0x0001;
constexpr WORD ACM_MPEG_COPYRIGHT = 0x0002;
constexpr WORD ACM_MPEG_ORIGINALHOME = 0x0004;
constexpr WORD ACM_MPEG_PROTECTIONBIT = 0x0008;
constexpr WORD ACM_MPEG_ID_MPEG1 = 0x0010;

// Reference-time units.
constexpr REFERENCE_TIME UNITS = 10000000;
// Reference-time units in one millisecond, UNITS / 1000. Multiply to convert: 25 ms is 250000.
constexpr REFERENCE_TIME MILLISECONDS = 10000;
