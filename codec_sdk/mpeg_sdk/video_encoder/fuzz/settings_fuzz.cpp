// Fuzz target of the settings record and the object's life: whatever record a caller hands
// in, the checker, New, Init, PutFrame, Done and Free must answer with a result and a coded
// message, never read or write outside their memory, hang or leak.
//
// Input: byte 0 picks the preset whose defaults fill the record (bit 7: 625 lines), the
// following bytes overwrite the record from its first byte on (at most 877 bytes), and the
// byte after the record varies the frames' pattern. A record the checker refuses must be
// refused by New too; one that New takes is initialised on a memory stream and fed a few
// small generated I420 frames; what it writes must begin with a sequence header.
//
// Every record codes on the caller's thread (MPEG_V_FEATURE_SINGLE_THREAD is set before the
// checker sees it): a source-queue thread and up to six band workers per input would cost more
// than the coding itself, and the threaded paths are the business of the threaded tests.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bitwriter.h"
#include "mpegvout.h"

namespace {

// Preset codes and raw format types (invalid ones included, so Defaults is fuzzed with them).
constexpr int32_t kPresets[] = {
    MPEG_TYPE_MPEG1, MPEG_TYPE_VCD, MPEG_TYPE_MPEG2, MPEG_TYPE_SVCD, MPEG_TYPE_DVD, 5, 8, 9, 10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,
    MPEG_V_PRESET_VCD, MPEG_V_PRESET_SVCD, MPEG_V_PRESET_DVD, MPEG_V_PRESET_DVD_MPEG1, MPEG_V_PRESET_DVD_VR,
    MPEG_V_PRESET_DVD_VR_MPEG1, MPEG_V_PRESET_MPEG2_PLAIN_16, MPEG_V_PRESET_MPEG2_PLAIN_17, MPEG_V_PRESET_DVB,
    MPEG_V_PRESET_MMV, MPEG_V_PRESET_DVHS, MPEG_V_PRESET_ATSC, MPEG_V_PRESET_ATSC_HDR, MPEG_V_PRESET_HDV_HD1,
    MPEG_V_PRESET_HDV_HD2, MPEG_V_PRESET_D10_25, MPEG_V_PRESET_D10_50, MPEG_V_PRESET_HD_DVD, MPEG_V_PRESET_HDMV_SD,
    MPEG_V_PRESET_HDMV_HD, MPEG_V_PRESET_D10_25_B, MPEG_V_PRESET_XDCAM_1080_CBR_25, MPEG_V_PRESET_XDCAM_540_VBR_8_75,
};
constexpr int kPresetCount = sizeof kPresets / sizeof kPresets[0];

// The printers format every message, so a format that does not match its arguments shows.
void print_message(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
}

void print_debug(void*, int32_t, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
}

void* lookup(const char* name) {
  if (std::strcmp(name, "err_printf") == 0 || std::strcmp(name, "wrn_printf") == 0 ||
      std::strcmp(name, "inf_printf") == 0 || std::strcmp(name, "prg_printf") == 0)
    return reinterpret_cast<void*>(print_message);
  if (std::strcmp(name, "dbg_printf") == 0) return reinterpret_cast<void*>(print_debug);
  return nullptr;
}

// Picture sizes above the limit are folded into the 32 values below it, so that one run
// codes only a few small pictures; sizes at or under the limit (zero and negative ones
// included) stay as the input gave them.
int32_t fold_size(int32_t v, int32_t limit) {
  return v > limit ? limit - static_cast<int32_t>(static_cast<uint32_t>(v) % 32u) : v;
}

// A small I420 picture that moves from frame to frame, so motion search and the scene
// analysis see content.
std::vector<uint8_t> make_frame(int32_t w, int32_t h, int frame, uint8_t seed) {
  const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<uint8_t> f(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      f[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x + 2 * frame) * 3 + y * 5 + ((x ^ y) & seed));
  for (size_t i = static_cast<size_t>(w) * h; i < f.size(); ++i) f[i] = static_cast<uint8_t>(128 + (i % 7) * frame);
  return f;
}

// Without a win.ini of its own, a run would read the user's profile switches.
const int kNoProfile = [] {
  setenv("ZANDU_WIN_INI", "/nonexistent/zandu-fuzz-win.ini", 1);
  return 0;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  mpeg_v_settings s;
  std::memset(&s, 0, sizeof s);
  mpegOutVideoDefaults(&s, kPresets[(data[0] & 0x7F) % kPresetCount], data[0] >> 7);
  const size_t overlay = size - 1 < sizeof s ? size - 1 : sizeof s;
  std::memcpy(&s, data + 1, overlay);
  s.horizontal_size = fold_size(s.horizontal_size, 96);
  s.vertical_size = fold_size(s.vertical_size, 64);
  s.feature_flags |= MPEG_V_FEATURE_SINGLE_THREAD;

  const int32_t checked = mpegOutVideoChkSettings(lookup, &s, MPEG_V_CHECK_CONTINUE, 0);
  const int32_t general = mpegOutVideoChkSettings(lookup, &s, MPEG_V_CHECK_GENERAL_ONLY, 0);
  if (mpegOutVideoCheckSettings(&s) != checked) std::abort();
  venc_encoder* e = mpegOutVideoNew(lookup, &s, 0, -1, 0, 0);
  // New takes exactly the records the checker finds free of errors (memory is never short here).
  if ((general >= MPEG_V_CHECK_ERROR_BASE) != (checked >= MPEG_V_CHECK_ERROR_BASE)) std::abort();
  if ((e != nullptr) != (general < MPEG_V_CHECK_ERROR_BASE)) std::abort();
  if (e == nullptr) return 0;

  static uint8_t destination[1 << 20];
  std::memset(destination, 0xFF, 4);
  bufstream* out = open_bufstream_memory(destination, sizeof destination, print_message);
  if (out == nullptr) {
    mpegOutVideoFree(e);
    return 0;
  }
  if (mpegOutVideoInit(e, out, 0, nullptr) == 0) {
    const int32_t w = s.horizontal_size, h = s.vertical_size;
    const uint8_t seed = size > sizeof s + 1 ? data[sizeof s + 1] : 0x0F;
    for (int frame = 0; frame < 6; ++frame) {
      std::vector<uint8_t> pixels = make_frame(w, h, frame, seed);
      if (mpegOutVideoPutFrame(e, pixels.data(), w, w, h, MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr) != 0) break;
    }
  }
  const int32_t done = mpegOutVideoDone(e, 0);
  mpegOutVideoFree(e);
  venc_close_stream(&out, 0);
  // Whatever a finished stream wrote begins with its sequence header. (A stream whose frame
  // numbers start at timecode0 other than 0 carries sequence headers only when they are
  // repeated at every GOP: it continues a stream that has one.)
  static constexpr uint8_t kUnwritten[4] = {0xFF, 0xFF, 0xFF, 0xFF}, kSequence[4] = {0, 0, 1, 0xB3};
  const bool starts_stream = s.timecode0 == 0 || s.write_sequence_every_gop != 0;
  if (done == 0 && starts_stream && std::memcmp(destination, kUnwritten, 4) != 0 &&
      std::memcmp(destination, kSequence, 4) != 0)
    std::abort();
  return 0;
}
