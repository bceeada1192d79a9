// Random combined blocks and flags through both working exports. The program sits in the build's
// bin folder, so the real siblings beside it are bound and their checkers see the same blocks.
// Input: a flags byte (its low two bits), then the block's bytes (missing bytes are 0).
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mpgcheck.h"

namespace {

// Formats every message, so a format that does not match its arguments shows up here.
void format_message(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
}

void* lookup(const char* name) {
  return std::strcmp(name, "err_printf") == 0 ? reinterpret_cast<void*>(&format_message) : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t flags = data[0] & 3u;
  // One byte more than the block, so the checks also read it at an odd address.
  uint8_t bytes[sizeof(mpeg_all_settings) + 1] = {};
  const size_t n = size - 1 < sizeof(mpeg_all_settings) ? size - 1 : sizeof(mpeg_all_settings);
  std::memcpy(bytes + 1, data + 1, n);
  uint8_t before[sizeof(bytes)];
  std::memcpy(before, bytes, sizeof(bytes));

  const auto* block = reinterpret_cast<const mpeg_all_settings*>(bytes + 1);
  const int32_t whole = mpegChkAllSettings(lookup, block, flags, 0);
  const int32_t cross = mpegChkAllCrossCheck(lookup, block, flags, 0);
  // The cross-check alone never fails where the whole check passes, and nothing writes the block.
  if (whole == 0 && cross != 0) __builtin_trap();
  if (std::memcmp(before, bytes, sizeof(bytes)) != 0) __builtin_trap();
  return 0;
}
