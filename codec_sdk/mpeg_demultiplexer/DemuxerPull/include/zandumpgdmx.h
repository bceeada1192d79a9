// The MPEG demultiplexer filter module zandumpgdmx: the interfaces a host or a downstream
// filter reaches on the filter and its output pins.
#pragma once

#include <cstddef>
#include <cstdint>

#include "com/types.h"
#include "com/unknown.h"

// {D84F3C62-DBEB-4085-9D14-DB36AFD5E3C6}: on every output pin, which elementary stream of the
// container the pin carries.
inline constexpr IID IID_IDemuxStreamInfo = {0xD84F3C62, 0xDBEB, 0x4085, {0x9D, 0x14, 0xDB, 0x36, 0xAF, 0xD5, 0xE3, 0xC6}};

// Each getter stores its value and answers S_OK, or E_POINTER for a null pointer.
struct IDemuxStreamInfo : IUnknown {
  virtual HRESULT GetProgramNumber(uint32_t* value) = 0;
  virtual HRESULT GetStreamId(uint32_t* value) = 0;     // PES stream id, 0 to 255
  virtual HRESULT GetSubStreamId(uint32_t* value) = 0;  // 0 when there is none
  virtual HRESULT GetPid(uint32_t* value) = 0;          // meaningful for transport streams
  virtual HRESULT GetTag(uint32_t* value) = 0;          // private header length of the stream
};

// The record a host's GOP information callback fills: 129 bytes, little-endian, packed.
#pragma pack(push, 1)
struct GOPInfo {
  uint32_t valid;        // set to 1 by the filter before the call
  uint32_t gopIndex;     // the index the GOP index callback answered
  int64_t gopStartTime;  // 100 ns, of the GOP's first displayed picture
  int64_t gopDuration;   // 100 ns
  int64_t gopByteOffset;
  int64_t gopByteLength;
  uint8_t reserved[89];
};
#pragma pack(pop)
static_assert(sizeof(GOPInfo) == 129);
static_assert(offsetof(GOPInfo, valid) == 0 && offsetof(GOPInfo, gopIndex) == 4 && offsetof(GOPInfo, gopStartTime) == 8 &&
              offsetof(GOPInfo, gopDuration) == 16 && offsetof(GOPInfo, gopByteOffset) == 24 &&
              offsetof(GOPInfo, gopByteLength) == 32);

// Host callbacks: plain C functions.
extern "C" {
typedef uint32_t (*GOPIndexCallback)(int64_t time, void* context);
typedef uint8_t (*GOPInfoCallback)(uint32_t gopIndex, GOPInfo* info, void* context);
// Receives the address of the stored context; answers the duration in seconds.
typedef double (*DurationCallback)(void** context);
typedef void (*SeekCallback)(void* context);
}

// {244903E0-8E43-422F-A503-06D200C5CDF0}: on the filter, the host's seeking callbacks.
inline constexpr IID IID_IMPEGSplitterSeeking = {0x244903E0, 0x8E43, 0x422F, {0xA5, 0x03, 0x06, 0xD2, 0x00, 0xC5, 0xCD, 0xF0}};

struct IMPEGSplitterSeeking : IUnknown {
  virtual HRESULT SetSeekCallback(SeekCallback callback, void* context) = 0;
  virtual HRESULT SetDurationCallback(DurationCallback callback, void* context) = 0;
  virtual HRESULT SetGetGOPIndexCallback(GOPIndexCallback callback, void* context) = 0;
  virtual HRESULT SetGetGOPInfoCallback(GOPInfoCallback callback, void* context) = 0;
  virtual ~IMPEGSplitterSeeking() = default;
};

// A host's index of one elementary stream: its pictures with time, display-order number, byte
// offset and frame type. The module calls only the slots named here; the reserved slots keep
// the others' positions (a host answers them as it likes). Interface identifiers of the two
// host interfaces are the toolkit's: {C38488AA-19B3-4583-BB98-2B8CD813515C} (IIndexSource) and
// {4154C1D9-7AFA-4C02-8679-94C8331112F3} (IIndexSourceEntry).
inline constexpr IID IID_IIndexSource = {0xC38488AA, 0x19B3, 0x4583, {0xBB, 0x98, 0x2B, 0x8C, 0xD8, 0x13, 0x51, 0x5C}};
inline constexpr IID IID_IIndexSourceEntry = {0x4154C1D9, 0x7AFA, 0x4C02, {0x86, 0x79, 0x94, 0xC8, 0x33, 0x11, 0x12, 0xF3}};

struct IIndexSourceEntry : IUnknown {
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT Reserved7() = 0;
  // Slot 8: the presentation time in 100 ns, upper and lower 32 bits.
  virtual HRESULT GetTime(uint32_t* upper, uint32_t* lower) = 0;
  virtual HRESULT Reserved9() = 0;
  // Slot 10: the picture's number in display order.
  virtual HRESULT GetNumber(uint32_t* number) = 0;
  virtual HRESULT Reserved11() = 0;
  // Slot 12: the picture's byte offset in the input, upper and lower 32 bits.
  virtual HRESULT GetOffset(uint32_t* upper, uint32_t* lower) = 0;
  // Slot 13: "I", "P", "B" or "IDR" (any case); the caller frees the text with SysFreeString.
  virtual HRESULT GetFrameType(BSTR* type) = 0;
};

struct IIndexSource : IUnknown {
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT Reserved7() = 0;
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT Reserved9() = 0;
  virtual HRESULT Reserved10() = 0;
  // Slots 11 to 16: the stream's identity; a flag of nonzero means the value exists. Any answer
  // but S_OK refuses the index.
  virtual HRESULT HasProgramNumber(int32_t* has) = 0;
  virtual HRESULT GetProgramNumber(uint32_t* number) = 0;
  virtual HRESULT HasPID(int32_t* has) = 0;
  virtual HRESULT GetPID(uint32_t* pid) = 0;
  virtual HRESULT HasStreamId(int32_t* has) = 0;
  virtual HRESULT GetStreamId(uint32_t* streamId) = 0;  // the low 8 bits
  virtual HRESULT Reserved17() = 0;
  virtual HRESULT Reserved18() = 0;
  // Slot 19: the number of entries.
  virtual HRESULT GetEntryCount(int64_t* count) = 0;
  // Slot 20: the entry at an index, with a reference for the caller.
  virtual HRESULT GetEntry(uint32_t index, IIndexSourceEntry** entry) = 0;
};

// {82D6E791-5C82-11D4-8E7E-0050040F5390}: reached through the filter; attaches a host index
// (null detaches) and tells whether an index is usable (S_OK) or not (S_FALSE).
inline constexpr IID IID_IIndexConfig = {0x82D6E791, 0x5C82, 0x11D4, {0x8E, 0x7E, 0x00, 0x50, 0x04, 0x0F, 0x53, 0x90}};

struct IIndexConfig : IUnknown {
  virtual HRESULT AttachIndex(IIndexSource* source) = 0;
  virtual HRESULT IsIndexAvailable() = 0;
};
