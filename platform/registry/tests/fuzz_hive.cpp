// Hive text parser: any input parses or is refused; what parses writes back to a text that
// parses to the same tree.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = zandu_registry::parse_hive(text, nullptr);
  if (!tree) return 0;
  const std::string once = zandu_registry::serialise_hive(*tree);
  auto again = zandu_registry::parse_hive(once, nullptr);
  if (!again || zandu_registry::serialise_hive(*again) != once) std::abort();
  return 0;
}
