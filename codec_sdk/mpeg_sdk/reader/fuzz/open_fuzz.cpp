// Any bytes as the file of an open for decoding, quick or full by the first byte, served through
// the split-read callbacks.
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>

#include "mpegin.h"
#include "sibling_library.h"

namespace {

const uint8_t* g_data;
size_t g_size;
uint64_t g_pos;

intptr_t fuzz_open(void*, const char*) { return 1; }
int32_t fuzz_seek(void*, intptr_t, uint32_t low, uint32_t high) {
  const uint64_t pos = uint64_t(high) << 32 | low;
  if (pos > g_size) return 1;
  g_pos = pos;
  return 0;
}
int32_t fuzz_read(void*, intptr_t, uint8_t* buffer, uint32_t count) {
  const uint64_t left = g_size - g_pos;
  const uint32_t n = count < left ? count : uint32_t(left);
  memcpy(buffer, g_data + g_pos, n);
  g_pos += n;
  return int32_t(n);
}
void fuzz_close(void*, intptr_t) {}
void quiet_printf(const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keep the demultiplexer loaded so each open only takes a reference.
  static void* keep = dlopen((sibling_own_folder() + "zandumpgdmux.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  (void)keep;
  g_data = data;
  g_size = size;
  g_pos = 0;
  static auto info = std::make_unique<mpegInInfo>();
  mpegInInfoInit(info.get());
  info->err_printf = &quiet_printf;
  info->wrn_printf = &quiet_printf;
  info->file_name = size && (data[0] & 1) ? "fuzz.vob" : "fuzz.mpg";
  info->split_read_mode = 1;
  info->split_read_callbacks[0] = reinterpret_cast<void*>(&fuzz_open);
  info->split_read_callbacks[1] = reinterpret_cast<void*>(&fuzz_seek);
  info->split_read_callbacks[2] = reinterpret_cast<void*>(&fuzz_read);
  info->split_read_callbacks[3] = reinterpret_cast<void*>(&fuzz_close);
  info->file_size = size;
  info->read_buffer_size = 65536;  // small read buffers, so each open costs little
  info->quick_open = size && (data[0] & 2) ? 1 : 0;
  info->index_prompt_mode = 1;  // a failed quick scan ends the open; full opens come by the bit
  mpegInOpenMPEG(info.get());
  mpegInCloseMPEG(info.get());
  return 0;
}
