// RIFF files written the way the Windows multimedia file functions write them: open, create a
// chunk (a RIFF or LIST form or a plain chunk), write, ascend (patching the size of a dirty
// chunk and padding it to an even length), close. Only what writers need: no reading,
// descending or buffered I/O.
#pragma once

#include <cstdint>

#include "win32/types.h"

using FOURCC = DWORD;
using MMRESULT = UINT;
using HMMIO = struct platform_mmio_file*;
using HPSTR = char*;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
  return static_cast<FOURCC>(static_cast<uint8_t>(a)) | static_cast<FOURCC>(static_cast<uint8_t>(b)) << 8 |
         static_cast<FOURCC>(static_cast<uint8_t>(c)) << 16 | static_cast<FOURCC>(static_cast<uint8_t>(d)) << 24;
}

constexpr DWORD MMIO_WRITE = 0x00000001;
constexpr DWORD MMIO_READWRITE = 0x00000002;
constexpr DWORD MMIO_CREATE = 0x00001000;
constexpr UINT MMIO_CREATERIFF = 0x0020;
constexpr UINT MMIO_CREATELIST = 0x0040;
constexpr DWORD MMIO_DIRTY = 0x10000000;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMIOERR_BASE = 256;
constexpr MMRESULT MMIOERR_CANNOTOPEN = MMIOERR_BASE + 3;
constexpr MMRESULT MMIOERR_CANNOTCLOSE = MMIOERR_BASE + 4;
constexpr MMRESULT MMIOERR_CANNOTWRITE = MMIOERR_BASE + 8;
constexpr MMRESULT MMIOERR_CANNOTSEEK = MMIOERR_BASE + 10;
constexpr MMRESULT MMIOERR_CANNOTEXPAND = MMIOERR_BASE + 11;

struct MMCKINFO {
  FOURCC ckid;
  DWORD cksize;
  FOURCC fccType;
  DWORD dwDataOffset;
  DWORD dwFlags;
};

struct MMIOINFO;  // buffered I/O options: not supported, pass null

// Opens `path` (UTF-16) for writing; MMIO_CREATE creates or truncates it (mode 0644 less the
// umask). Null on failure. Only MMIO_WRITE and MMIO_READWRITE with MMIO_CREATE are accepted.
HMMIO mmioOpenW(const WCHAR* path, MMIOINFO* info, DWORD flags);
// Writes the chunk header at the current position: `ckid` (MMIO_CREATERIFF: "RIFF",
// MMIO_CREATELIST: "LIST", with `fccType` after the size), the size `cksize`; fills
// `dwDataOffset` and clears `dwFlags`.
MMRESULT mmioCreateChunk(HMMIO file, MMCKINFO* chunk, UINT flags);
// Bytes written, -1 on failure.
LONG mmioWrite(HMMIO file, const char* data, LONG bytes);
// Leaves the chunk: with MMIO_DIRTY in `dwFlags` its size field becomes the bytes written
// since `dwDataOffset`; an odd size gets one pad byte. The position ends after the chunk.
MMRESULT mmioAscend(HMMIO file, MMCKINFO* chunk, UINT flags);
MMRESULT mmioClose(HMMIO file, UINT flags);

// Tests make one call fail: the `nth` call (1-based, counted from this call) of `call` fails
// as a full disk or a refused open would; 0 clears it. One setting per kind, process-wide in
// this copy of the layer.
enum class PlatformMmioCall { Open, CreateChunk, Write, Ascend, Close };
void platform_mmio_fail_call(PlatformMmioCall call, int nth);
