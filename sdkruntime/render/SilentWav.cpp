#include "SilentWav.h"

#include <cstdint>
#include <cstring>

#include "ZDDebugLog.h"
#include "win32/mmio.h"

namespace {

constexpr int kFrames = 100;
constexpr uint16_t kChannels = 2, kBitsPerSample = 16;
constexpr uint32_t kSampleRate = 44100;
constexpr uint16_t kBlockAlign = kChannels * kBitsPerSample / 8;

// WAVEFORMATEX as it stands in the file: 18 bytes, little-endian.
void FormatRecord(char out[18]) {
  auto put16 = [&](int at, uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
  };
  auto put32 = [&](int at, uint32_t v) {
    put16(at, static_cast<uint16_t>(v & 0xFFFF));
    put16(at + 2, static_cast<uint16_t>(v >> 16));
  };
  put16(0, 1);  // PCM
  put16(2, kChannels);
  put32(4, kSampleRate);
  put32(8, kSampleRate * kBlockAlign);
  put16(12, kBlockAlign);
  put16(14, kBitsPerSample);
  put16(16, 0);  // no extra format bytes
}

}  // namespace

void WriteSilentWav(const WCHAR* path) {
  HMMIO h = mmioOpenW(path, nullptr, MMIO_CREATE | MMIO_WRITE);
  ZDASSERT(h != nullptr);

  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  MMRESULT mr = mmioCreateChunk(h, &riff, MMIO_CREATERIFF);
  ZDASSERT(mr == MMSYSERR_NOERROR);

  MMCKINFO fmt{};
  fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
  mr = mmioCreateChunk(h, &fmt, 0);
  ZDASSERT(mr == MMSYSERR_NOERROR);
  char format[18];
  FormatRecord(format);
  LONG written = mmioWrite(h, format, sizeof format);
  ZDASSERT(written == sizeof format);
  fmt.dwFlags |= MMIO_DIRTY;
  mr = mmioAscend(h, &fmt, 0);
  ZDASSERT(mr == MMSYSERR_NOERROR);

  MMCKINFO data{};
  data.ckid = mmioFOURCC('d', 'a', 't', 'a');
  mr = mmioCreateChunk(h, &data, 0);
  ZDASSERT(mr == MMSYSERR_NOERROR);
  char silence[kFrames * kBlockAlign];
  std::memset(silence, 0, sizeof silence);
  written = mmioWrite(h, silence, sizeof silence);
  ZDASSERT(written == sizeof silence);
  data.dwFlags |= MMIO_DIRTY;
  mr = mmioAscend(h, &data, 0);
  ZDASSERT(mr == MMSYSERR_NOERROR);

  riff.dwFlags |= MMIO_DIRTY;
  mr = mmioAscend(h, &riff, 0);
  ZDASSERT(mr == MMSYSERR_NOERROR);
  mr = mmioClose(h, 0);
  ZDASSERT(mr == MMSYSERR_NOERROR);
}
