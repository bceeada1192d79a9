/*
 * Classifies one sample and locates its payload by pointer, without copying. A found payload runs
 * to the end of the sample; the PES length field is not read. For kDrop, payload and size still
 * describe the whole input, so the kind must be checked first.
 */
#include "L2DecPes.h"

namespace {

bool audio_start(const uint8_t* p) {
  return p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] == 0xBD || (p[3] >= 0xC0 && p[3] <= 0xDF));
}
bool pack_start(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA; }

}  // namespace

L2DecPesResult L2DecUnwrapPes(const uint8_t* data, size_t size) {
  L2DecPesResult r;
  r.payload = data;
  r.size = size;
  if (!data || size < 4) return r;
  size_t pos = 0;
  bool had_pack = false;
  if (pack_start(data)) {
    had_pack = true;
    if (size < 14) {
      r.kind = L2DecPesKind::kDrop;
      return r;
    }
    // The low three bits of byte 13 count the stuffing bytes: 0xFB gives 14 + 3 = 17.
    pos = 14 + (data[13] & 7);
  } else if (!audio_start(data)) {
    return r;  // no PES header: used unchanged
  }
  // The first audio PES start code while more than 13 bytes remain.
  size_t found = size;
  // This bound also keeps the header length byte at i + 8 readable.
  for (size_t i = pos; i + 13 < size; ++i) {
    if (audio_start(data + i)) {
      found = i;
      break;
    }
  }
  if (found == size) {
    r.kind = had_pack ? L2DecPesKind::kDrop : L2DecPesKind::kDrop;
    return r;
  }
  // Byte 8 counts the optional header bytes: a value of 5 puts the payload at found + 14.
  const size_t start = found + 9 + data[found + 8];
  if (start > size) {
    r.kind = L2DecPesKind::kDrop;
    return r;
  }
  const uint8_t* p = data + start;
  const size_t left = size - start;
  const uint8_t id = data[found + 3];
  if (id >= 0xC0) {
    r.kind = L2DecPesKind::kMpegAudio;
    r.payload = p;
    r.size = left;
    return r;
  }
  if (left >= 4 && p[0] >= 0x80 && p[0] <= 0x87) {
    r.kind = L2DecPesKind::kAc3;
    r.payload = p + 4;
    r.size = left - 4;
    return r;
  }
  if (left >= 8 && p[0] >= 0xA0 && p[0] <= 0xA7) {
    r.kind = L2DecPesKind::kLpcm;
    const uint8_t b5 = p[5];
    // For example, 0x91 means 2 channels, 96000 Hz and 24 bits.
    r.lpcm_channels = (b5 & 7) + 1;
    r.lpcm_rate = ((b5 >> 4) & 3) == 1 ? 96000 : 48000;
    const int q = b5 >> 6;
    r.lpcm_bits = q == 0 ? 16 : (q == 1 ? 20 : 24);
    r.payload = p + 7;
    r.size = left - 7;
    return r;
  }
  r.kind = L2DecPesKind::kDrop;
  return r;
}
