/*
 * Works out playing time by stepping from frame header to frame header and counting frames.
 * ScanMPEGAudioFile maps the file and hands its bytes to ScanMPEGAudioData, which passes leading
 * ID3v2 tags, then fills one MPEGAudioHeader with Parse at each candidate position and uses its
 * getters once IsValid accepts it. The computed frame length is the step to the next header. The
 * counts go into an MPEGAudioScan, whose Seconds turns them into time.
 */
#include "MPEGAudioUtils.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ZDDebugLog.h"
#include "com/bstr.h"
#include "mpga_header_tables.h"
#include "win32/filemap.h"
#include "win32/text.h"

namespace {

constexpr uint32_t kVersionMpeg1 = 3;
constexpr uint32_t kVersionReserved = 1;
constexpr uint32_t kLayerI = 3;
constexpr uint32_t kLayerII = 2;
constexpr uint32_t kLayerIII = 1;
constexpr uint32_t kLockHeaders = 20;

inline uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Size of an ID3v2 tag at `p` (header, body and footer), or 0 when none starts there.
uint64_t Id3v2TagSize(const uint8_t* p, uint64_t avail) {
  if (avail < 10 || p[0] != 'I' || p[1] != 'D' || p[2] != '3' || p[3] == 0xFF || p[4] == 0xFF) return 0;
  // The size bytes carry seven bits each, so a set top bit means this is no tag. Size bytes 00 00
  // 02 01 give a body of 2 * 128 + 1 = 257 and a tag of 267 bytes, or 277 with a footer.
  if ((p[6] | p[7] | p[8] | p[9]) & 0x80) return 0;
  uint64_t body = (uint64_t(p[6]) << 21) | (uint64_t(p[7]) << 14) | (uint64_t(p[8]) << 7) | p[9];
  return 10 + body + ((p[5] & 0x10) ? 10 : 0);
}

// True when the Layer III frame at `p` (of `length` bytes within the data) carries an
// encoder's Xing/Info or VBRI summary instead of sound.
bool IsSummaryFrame(const MPEGAudioHeader& h, const uint8_t* p, uint64_t length) {
  if (h.layer != kLayerIII) return false;
  const bool mono = h.channelMode == 3;
  // Xing/Info follows the 4 header bytes and the side information, whose size depends on version
  // and channels: offset 36 for MPEG-1 stereo, 21 for MPEG-1 mono. VBRI is looked for at 36 in
  // either case.
  const uint64_t xing = 4 + (h.version == kVersionMpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  auto tag_at = [&](uint64_t off, const char* tag) {
    return off + 4 <= length && p[off] == tag[0] && p[off + 1] == tag[1] && p[off + 2] == tag[2] &&
           p[off + 3] == tag[3];
  };
  return tag_at(xing, "Xing") || tag_at(xing, "Info") || tag_at(36, "VBRI");
}

}  // namespace

void MPEGAudioHeader::Parse(uint32_t w) {
  sync = w >> 21;
  version = (w >> 19) & 3;
  layer = (w >> 17) & 3;
  protection = (w >> 16) & 1;
  bitrateIndex = (w >> 12) & 15;
  sampleRateIndex = (w >> 10) & 3;
  padding = (w >> 9) & 1;
  privateBit = (w >> 8) & 1;
  channelMode = (w >> 6) & 3;
  modeExtension = (w >> 4) & 3;
  copyright = (w >> 3) & 1;
  original = (w >> 2) & 1;
  emphasis = w & 3;
}

bool MPEGAudioHeader::IsValid() const {
  return sync == 0x7FF && version != kVersionReserved && layer != 0 && bitrateIndex != 0 && bitrateIndex != 15 &&
         sampleRateIndex != 3 && emphasis != 2;
}

int32_t MPEGAudioHeader::GetSampleRate() const {
  if (sampleRateIndex > 2 || version > 3) return 0;
  return static_cast<int32_t>(mpga_header::kSampleRateHz[version][sampleRateIndex]);
}

uint32_t MPEGAudioHeader::GetBitrate() const {
  if (version == kVersionReserved || layer == 0) return 0;
  // The layer field counts down (3 is Layer I); the table takes the layer's number.
  return mpga_header::kbps(version == kVersionMpeg1, 4 - layer, bitrateIndex) * 1000u;
}

int32_t MPEGAudioHeader::GetSamplesPerFrame() const {
  if (version == kVersionReserved) return 0;
  switch (layer) {
    case kLayerI: return 384;
    case kLayerII: return 1152;
    case kLayerIII: return version == kVersionMpeg1 ? 1152 : 576;
    default: return 0;
  }
}

int32_t MPEGAudioHeader::GetFrameLength() const {
  const uint64_t rate = static_cast<uint64_t>(GetSampleRate());
  const uint64_t bits = GetBitrate();
  if (rate == 0 || bits == 0) return 0;
  if (layer == kLayerI) return static_cast<int32_t>((12 * bits / rate + padding) * 4);
  // Samples per frame over 8 bits: 1152 / 8 = 144, 576 / 8 = 72. MPEG-1 Layer III at 128000 bit/s
  // and 44100 Hz gives 417 after truncation, 418 with padding.
  const uint64_t c = (layer == kLayerIII && version != kVersionMpeg1) ? 72 : 144;
  return static_cast<int32_t>(c * bits / rate + padding);
}

float MPEGAudioScan::Seconds() const {
  if (!locked || sampleRate == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(frames * static_cast<uint64_t>(samplesPerFrame)) / sampleRate);
}

MPEGAudioScan ScanMPEGAudioData(const uint8_t* data, uint64_t size) {
  MPEGAudioScan scan;
  uint64_t p = 0;
  if (!data) return scan;
  // Leading tags (a tag cut short by the end of the file ends the data).
  for (uint64_t tag; (tag = Id3v2TagSize(data + p, size - p)) != 0;) p += std::min(tag, size - p);
  uint32_t lockCount = 0;
  bool first = true;
  MPEGAudioHeader h;
  while (p + 4 < size) {
    // Unrecognised stretches: on to the next byte that can begin a sync (a header is read
    // only where eleven sync bits stand).
    if (data[p] != 0xFF || (data[p + 1] & 0xE0) != 0xE0) {
      // The loop condition keeps this count from going below zero, and a hit always leaves more
      // than four bytes from p on.
      const void* next = std::memchr(data + p + 1, 0xFF, static_cast<size_t>(size - 4 - (p + 1)));
      if (!next) break;
      p = static_cast<uint64_t>(static_cast<const uint8_t*>(next) - data);
      continue;
    }
    h.Parse(BigEndian32(data + p));
    if (!h.IsValid()) {
      ++p;
      continue;
    }
    const int32_t rate = h.GetSampleRate();
    const int32_t spf = h.GetSamplesPerFrame();
    if (lockCount < kLockHeaders) {
      // Until the lock, a differing header restarts the agreement count, but frames already
      // counted stay. Afterwards the locked values no longer change.
      if (rate != scan.sampleRate || spf != scan.samplesPerFrame) {
        scan.sampleRate = rate;
        scan.samplesPerFrame = spf;
        lockCount = 0;
      }
      ++lockCount;
    }
    if ((rate == scan.sampleRate && spf == scan.samplesPerFrame) || lockCount < kLockHeaders) {
      // Must not be 0, or the loop would stall; IsValid has already turned away free format and
      // the reserved sample-rate index.
      const uint64_t length = static_cast<uint64_t>(h.GetFrameLength());
      // Only the first accepted frame can be a summary; it is left out of the frame count yet
      // still counts towards the lock.
      if (!(first && IsSummaryFrame(h, data + p, std::min<uint64_t>(length, size - p)))) ++scan.frames;
      first = false;
      // May step past the end when the last frame is cut short; that frame is counted and the loop
      // ends.
      p += length;
    } else {
      // After the lock, a header that disagrees is taken for a chance sync pattern, so the search
      // resumes one byte on.
      ++p;
    }
  }
  scan.locked = lockCount >= kLockHeaders;
  return scan;
}

float ScanMPEGAudioFile(BSTR path) {
  PlatformFileView view;
  const std::string file = platform_utf16_to_utf8(std::u16string_view(path ? path : u"", SysStringLen(path)));
  const int error = view.Open(file);
  if (error == 2) {
    ZDASSERT_AS(false, "fileH != INVALID_HANDLE_VALUE");
    return -1.0f;
  }
  if (error != 0) return -1.0f;
  // The scan reads straight from the mapping, so the view has to stay open until it returns.
  return ScanMPEGAudioData(view.data(), view.size()).Seconds();
}
