// Fuzz target over the sub-picture stream interface: units fed in chunks of varying size with
// time stamps, then bitmap and blend requests at several times into buffers and pictures sized
// exactly as described, so any write outside them is caught.
//
// Input: byte 0 bit 0 = PAL, bits 1..7 seed the chunk sizes; byte 1 picks the picture format
// (low nibble) and the bitmap buffer's capacity (high nibble); bytes 2 and 3 the picture's
// width and height; byte 4 bit 0 = replace the palette with the next 64 bytes; then the units.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mpgvdec_subpic.h"

namespace {

constexpr uint32_t fourcc(const char* s) {
  return static_cast<uint32_t>(s[0]) | (static_cast<uint32_t>(s[1]) << 8) | (static_cast<uint32_t>(s[2]) << 16) |
         (static_cast<uint32_t>(s[3]) << 24);
}

// Each format with the bytes of a row of w pixels in plane 0 (planar formats: 3 planes).
enum class Rows { kPlanar, kPairs, kBytes1, kBytes2, kBytes3, kBytes4 };
struct Format {
  const char* code;
  Rows rows;
};
const Format kFormats[] = {{"I420", Rows::kPlanar}, {"YV12", Rows::kPlanar}, {"YUY2", Rows::kPairs},
                           {"YUYV", Rows::kPairs},  {"YuYv", Rows::kPairs},  {"UYVY", Rows::kPairs},
                           {"BGR3", Rows::kBytes3}, {"BGR4", Rows::kBytes4}, {"BGRA", Rows::kBytes4},
                           {"R32C", Rows::kBytes4}, {"R555", Rows::kBytes2}, {"R565", Rows::kBytes2},
                           {"VUYA", Rows::kBytes4}, {"NV12", Rows::kBytes1}};

int row_bytes(Rows rows, int width) {
  switch (rows) {
    case Rows::kPairs: return (width + 1) / 2 * 4;
    case Rows::kBytes2: return width * 2;
    case Rows::kBytes3: return width * 3;
    case Rows::kBytes4: return width * 4;
    default: return width;
  }
}

int32_t command(bufstream* s, uint32_t id, void* ptr, uint32_t size) { return s->auxinfo(s, 0, id, ptr, size); }
void set_time(bufstream* s, uint32_t id, int64_t t) { command(s, id, &t, 8); }

struct Picture {
  std::vector<uint8_t> planes[3];
  mpeg_output_frame frame{};
};

Picture make_picture(const Format& f, int width, int height) {
  Picture p;
  p.frame.width = width;
  p.frame.height = height;
  p.frame.fourcc = fourcc(f.code);
  const int planes = f.rows == Rows::kPlanar ? 3 : 1;
  for (int i = 0; i < planes; ++i) {
    const int pitch = i == 0 ? row_bytes(f.rows, width) : (width + 1) / 2;
    const int h = i == 0 ? height : (height + 1) / 2;
    p.planes[i].assign(static_cast<size_t>(pitch) * h, 0x5A);
    p.frame.plane[i] = p.planes[i].data();
    p.frame.pitch[i] = pitch;
  }
  return p;
}

void query(bufstream* s, int64_t t, int capacity_w, int capacity_h, Picture& picture) {
  set_time(s, SUBPIC_CMD_SET_TIME, t);
  std::vector<uint8_t> buffer(static_cast<size_t>(capacity_w) * capacity_h);
  subpicture_bitmap_request request{};
  request.width = capacity_w;
  request.height = capacity_h;
  request.buffer = buffer.empty() ? nullptr : buffer.data();
  const int32_t r = command(s, SUBPIC_CMD_GET_BITMAP, &request, sizeof(request));
  if (r == SUBPIC_RESULT_DONE) {
    if (request.width < 0 || request.height < 0 || request.pitch != request.width) std::abort();
  } else if (r != SUBPIC_RESULT_NONE && r != SUBPIC_RESULT_REFUSED) {
    std::abort();
  }
  const int32_t b = command(s, SUBPIC_CMD_BLEND, &picture.frame, sizeof(picture.frame));
  if (b != SUBPIC_RESULT_DONE && b != SUBPIC_RESULT_NONE && b != SUBPIC_RESULT_REFUSED) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const bool pal = data[0] & 1;
  uint32_t rng = (data[0] >> 1) * 2654435761u + 1;
  const Format& format = kFormats[(data[1] & 15) % (sizeof(kFormats) / sizeof(kFormats[0]))];
  const int capacity = data[1] >> 4;
  const int capacity_w = capacity == 15 ? 720 : capacity * 48;
  const int capacity_h = capacity == 15 ? 576 : capacity * 38;
  Picture picture = make_picture(format, 1 + data[2] * 3, 1 + data[3] * 3);
  size_t pos = 5;
  bufstream* s = open_MPEGin_Subpic_stream(nullptr, pal ? 1 : 0);
  if (!s) return 0;
  if ((data[4] & 1) && size >= pos + 64) {
    uint8_t palette[64];
    std::memcpy(palette, data + pos, 64);
    command(s, SUBPIC_CMD_SET_PALETTE, palette, 64);
    pos += 64;
  }
  std::vector<uint8_t> stream(data + pos, data + size);
  const int64_t step = 13500000;  // half a second
  int64_t pts = 0;
  set_time(s, SUBPIC_CMD_SET_PTS, pts);
  size_t at = 0;
  for (int guard = 0; at < stream.size() && guard < 100000; ++guard) {
    rng = rng * 1103515245u + 12345u;
    uint32_t chunk = 1 + (rng >> 16) % 3000;
    if (chunk > stream.size() - at) chunk = static_cast<uint32_t>(stream.size() - at);
    uint32_t taken = s->copy_bytes(s, stream.data() + at, chunk);
    if (taken == 0) {
      if (stream.size() - at < 4) break;
      taken = s->copy_bytes(s, stream.data() + at, static_cast<uint32_t>(stream.size() - at));
      if (taken == 0) std::abort();  // a new unit with 4 bytes at hand is always taken
    }
    at += taken;
    const uint32_t state = static_cast<uint32_t>(command(s, SUBPIC_CMD_GET_STATE, nullptr, 0));
    if (state & (SUBPIC_STATE_UNIT_COMPLETE | SUBPIC_STATE_UNIT_REFUSED)) {
      if (state & SUBPIC_STATE_UNIT_COMPLETE) {
        for (const int64_t t : {pts, pts + step / 2, pts + 3 * step}) query(s, t, capacity_w, capacity_h, picture);
      }
      pts += step;
      set_time(s, SUBPIC_CMD_SET_PTS, pts);
    }
  }
  int64_t last = 0;
  command(s, SUBPIC_CMD_LAST_PTS, &last, 8);
  if (last > pts) std::abort();
  command(s, SUBPIC_CMD_RESET, nullptr, 0);
  s->free(s);
  return 0;
}
