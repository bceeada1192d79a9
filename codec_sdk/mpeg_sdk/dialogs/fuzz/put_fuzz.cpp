// Random name=value text through Put, then Get of every name. Input: the text (NUL bytes split
// it into strings; a final empty string is added).
#include <cstring>
#include <string>

#include "settings_fields.h"

namespace {
void drop(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.append(2, '\0');
  mpeg_all_settings block;
  std::memset(&block, 0, sizeof(block));
  const int set = put_settings_lines(&block, text.data());
  if (set < 0) __builtin_trap();
  get_settings_lines(&block, nullptr, drop);
  get_settings_lines(&block, text.data(), drop);
  return 0;
}
