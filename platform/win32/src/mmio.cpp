/*
 * Writes RIFF files through stdio, with failures that tests can inject per kind of call. mmioOpenW
 * creates the file, mmioCreateChunk writes a chunk header at the current position, mmioWrite adds
 * data, and mmioAscend finishes the chunk by patching its size and padding it. Nested chunks must
 * be ascended innermost first, because a chunk's end is taken from the current file position.
 * mmioClose closes the file and frees the handle.
 */
#include "win32/mmio.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "win32/text.h"

struct platform_mmio_file {
  FILE* file;
};

namespace {

// One countdown per PlatformMmioCall value, which is the index; 0 means no failure is pending.
std::atomic<int> g_fail_after[5];

// True when this call of the kind is the one a test asked to fail.
bool Injected(PlatformMmioCall call) {
  std::atomic<int>& n = g_fail_after[static_cast<int>(call)];
  int current = n.load();
  // A failed exchange reloads current; a successful one leaves it at the value before the
  // decrement. Set to 3, successive calls see 3, 2 and 1, so the third fails and the counter rests
  // at 0.
  while (current > 0 && !n.compare_exchange_weak(current, current - 1)) {
  }
  return current == 1;
}

bool WriteAll(FILE* f, const void* data, size_t size) { return std::fwrite(data, 1, size, f) == size; }

bool WriteDword(FILE* f, DWORD v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  return WriteAll(f, b, 4);
}

}  // namespace

void platform_mmio_fail_call(PlatformMmioCall call, int nth) { g_fail_after[static_cast<int>(call)] = nth < 0 ? 0 : nth; }

HMMIO mmioOpenW(const WCHAR* path, MMIOINFO* info, DWORD flags) {
  if (Injected(PlatformMmioCall::Open) || !path || info) return nullptr;
  if (!(flags & MMIO_CREATE) || !(flags & (MMIO_WRITE | MMIO_READWRITE))) return nullptr;
  const std::string name = platform_utf16_to_utf8(path);
  FILE* f = std::fopen(name.c_str(), (flags & MMIO_READWRITE) ? "w+be" : "wbe");
  if (!f) return nullptr;
  return new platform_mmio_file{f};
}

MMRESULT mmioCreateChunk(HMMIO file, MMCKINFO* chunk, UINT flags) {
  if (!file || !chunk) return MMIOERR_CANNOTWRITE;
  if (Injected(PlatformMmioCall::CreateChunk)) return MMIOERR_CANNOTWRITE;
  const long start = std::ftell(file->file);
  // Keeps start + 8, and the offset after a form type, within 32 bits.
  if (start < 0 || start > 0xFFFFFFF0L) return MMIOERR_CANNOTSEEK;
  const bool form = flags & (MMIO_CREATERIFF | MMIO_CREATELIST);
  if (flags & MMIO_CREATERIFF) chunk->ckid = mmioFOURCC('R', 'I', 'F', 'F');
  if (flags & MMIO_CREATELIST) chunk->ckid = mmioFOURCC('L', 'I', 'S', 'T');
  if (!WriteDword(file->file, chunk->ckid) || !WriteDword(file->file, chunk->cksize)) return MMIOERR_CANNOTWRITE;
  chunk->dwDataOffset = static_cast<DWORD>(start + 8);
  chunk->dwFlags = 0;
  if (form && !WriteDword(file->file, chunk->fccType)) return MMIOERR_CANNOTWRITE;
  return MMSYSERR_NOERROR;
}

LONG mmioWrite(HMMIO file, const char* data, LONG bytes) {
  if (!file || bytes < 0 || (bytes && !data)) return -1;
  if (Injected(PlatformMmioCall::Write)) return -1;
  return WriteAll(file->file, data, static_cast<size_t>(bytes)) ? bytes : -1;
}

MMRESULT mmioAscend(HMMIO file, MMCKINFO* chunk, UINT) {
  if (!file || !chunk) return MMIOERR_CANNOTWRITE;
  if (Injected(PlatformMmioCall::Ascend)) return MMIOERR_CANNOTWRITE;
  FILE* f = file->file;
  const long end = std::ftell(f);
  if (end < 0 || end < static_cast<long>(chunk->dwDataOffset)) return MMIOERR_CANNOTSEEK;
  // mmioCreateChunk clears the flags, so the size is patched only if the caller sets MMIO_DIRTY
  // afterwards.
  if (chunk->dwFlags & MMIO_DIRTY) {
    const DWORD size = static_cast<DWORD>(end - chunk->dwDataOffset);
    // The size field sits four bytes before the data. With data offset 8 and end 51, the size 43
    // goes to offset 4 and one uncounted pad byte follows at 51.
    if (std::fseek(f, static_cast<long>(chunk->dwDataOffset) - 4, SEEK_SET) != 0) return MMIOERR_CANNOTSEEK;
    if (!WriteDword(f, size)) return MMIOERR_CANNOTWRITE;
    chunk->cksize = size;
    if (std::fseek(f, end, SEEK_SET) != 0) return MMIOERR_CANNOTSEEK;
    if ((size & 1) && !WriteAll(f, "", 1)) return MMIOERR_CANNOTEXPAND;
    chunk->dwFlags &= ~MMIO_DIRTY;
  } else {
    const long after = static_cast<long>(chunk->dwDataOffset) + static_cast<long>(chunk->cksize + (chunk->cksize & 1));
    if (std::fseek(f, after, SEEK_SET) != 0) return MMIOERR_CANNOTSEEK;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT mmioClose(HMMIO file, UINT) {
  if (!file) return MMIOERR_CANNOTCLOSE;
  // An injected failure changes only the result: the file is still closed and the handle freed.
  const bool injected = Injected(PlatformMmioCall::Close);
  const bool closed = std::fclose(file->file) == 0;
  delete file;
  return closed && !injected ? MMSYSERR_NOERROR : MMIOERR_CANNOTCLOSE;
}
