// The scaler's arguments within its callers' limits: FourCC pair, sizes up to 64, filter and
// alignment modes, no scaling, fields, rectangles (mirrored and fractional), compositing and
// a caller stage, top-down and bottom-up rows; pictures live in buffers of exactly their size,
// so any read or write outside them is caught.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "scaler.h"

using namespace mpegin_scaler;

namespace {

const uint32_t kCodes[] = {kBGR3, kBGRA, kARGB, kVUYA, kLUT8, kGRAY, kYUYV, kUYVY, kR555, kR565, kI420, kYV12};

int bytes_per_pixel(uint32_t code) {
  if (code == kBGR3) return 3;
  if (code == kBGRA || code == kARGB || code == kVUYA) return 4;
  if (code == kYUYV || code == kUYVY || code == kR555 || code == kR565) return 2;
  return 1;
}

bool planar(uint32_t code) { return code == kI420 || code == kYV12; }

struct reader {
  const uint8_t* p;
  size_t n;
  uint32_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  int32_t span(int32_t size) {
    // Positions from a picture before the first sample to one past the last, in 1/256.
    const int32_t v = int32_t(byte() | byte() << 8) % ((size + 2) * 256);
    return v - 256;
  }
};

// A picture in a buffer of exactly its bytes; `bottom_up` starts at its last row.
struct picture {
  std::vector<uint8_t> bytes;
  uint8_t* first = nullptr;
  int32_t pitch = 0;
};

picture make(uint32_t code, int32_t w, int32_t h, bool bottom_up, int32_t padding) {
  picture p;
  const int32_t row = planar(code) ? w : w * bytes_per_pixel(code);
  p.pitch = planar(code) ? w : row + padding;
  size_t total = size_t(p.pitch) * size_t(h - 1) + size_t(row);
  if (planar(code)) total = size_t(p.pitch) * size_t(h) + 2 * size_t(p.pitch >> 1) * size_t(h >> 1);
  p.bytes.assign(total, 0);
  p.first = p.bytes.data();
  if (bottom_up && !planar(code)) {
    p.first += size_t(p.pitch) * size_t(h - 1);
    p.pitch = -p.pitch;
  }
  return p;
}

void checked_stage(void* context, uint8_t* dst, const uint8_t* src, int32_t n) {
  // Reads every source byte of 4-byte rows and writes nothing: the kernel's row must hold them.
  uint32_t sum = 0;
  for (int32_t i = 0; i < 4 * n; ++i) sum += src[i];
  *static_cast<uint32_t*>(context) += sum + (dst ? 0 : 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reader in{data, size};
  const uint32_t src_code = kCodes[in.byte() % 12], dst_code = kCodes[in.byte() % 12];
  const int32_t sw = int32_t(in.byte() % 64) + 1, sh = int32_t(in.byte() % 64) + 1;
  const int32_t dw = int32_t(in.byte() % 64) + 1, dh = int32_t(in.byte() % 64) + 1;
  const uint32_t f = in.byte(), g = in.byte();
  // Filter mode, no scaling, fields and both alignments.
  const uint32_t flags = (f & 15) | (f & 0x10) | ((f & 0x20) ? kFlagFields : 0) | (g & 0xF) << 12;
  const uint32_t blend_choice = (g >> 4) & 3;
  const uint32_t blend = blend_choice == 1 ? kBlendOver : blend_choice == 2 ? kBlendUnder : blend_choice == 3 ? kBlendCaller : 0;
  uint32_t mode = blend << 8;
  imgscale_rect rect{0, 0, 0, 0};
  if (f & 0x40) {
    mode |= kModeUseRect;
    rect = {in.span(sw), in.span(sh), in.span(sw), in.span(sh)};
  }
  const bool src_up = (f & 0x80) != 0, dst_up = (g & 0x80) != 0;
  picture s = make(src_code, sw, sh, src_up, int32_t(in.byte() % 5));
  picture d = make(dst_code, dw, dh, dst_up, int32_t(in.byte() % 5));
  for (size_t i = 0; i < s.bytes.size(); ++i) s.bytes[i] = uint8_t(in.byte() + i * 29);
  for (size_t i = 0; i < d.bytes.size(); ++i) d.bytes[i] = uint8_t(i * 13);
  std::vector<uint8_t> palette;
  if (!(g & 0x40)) {
    palette.resize(1024);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 7 + size);
  }
  // A caller stage reads 4-byte rows: it is given only where the kernel's rows are 4 bytes.
  uint32_t sum = 0;
  const row_stage caller{checked_stage, &sum};
  const bool four = dst_code == kBGRA || dst_code == kVUYA || dst_code == kARGB;
  if (blend == kBlendCaller && !four) mode &= ~0xFF00u;
  imgscale_convert(mode, src_code, s.first, s.pitch, sw, sh, dst_code, d.first, d.pitch, dw, dh,
                   palette.empty() ? nullptr : palette.data(), flags, &rect, &caller);
  return 0;
}
