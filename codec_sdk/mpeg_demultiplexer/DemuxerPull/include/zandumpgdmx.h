// The MPEG demultiplexer filter module zandumpgdmx: the interfaces a host or a downstream
// filter reaches on the filter and its output pins.
#pragma once

#include <cstddef>
#include <cstdint>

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
