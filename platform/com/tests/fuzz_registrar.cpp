// Registrar scripts of any shape parse or fail cleanly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "com/registrar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string script(reinterpret_cast<const char*>(data), size);  // a terminated copy
  static const ComReplacements replacements = {{"MODULE", "/opt/zandu/m.so"}, {"APPID", "{00000000-0000-0000-0000-000000000001}"}};
  ComCheckRegistrarScript(script.c_str(), replacements);
  return 0;
}
