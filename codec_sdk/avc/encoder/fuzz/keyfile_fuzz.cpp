// Fuzz target of the key-file reader and the argument list: any text is split and applied
// without reading outside the tokens or the text, and string targets stay terminated.
//
// Input: the text itself; the same bytes cut at every zero byte form the argument list.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "settings/config.h"
#include "settings/key_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static avcenc::avcenc_config c;
  static avcenc::avcenc_picture_format f;
  static avcenc::avcenc_file_names names;
  avcenc::avcenc_config_defaults(&c, &f);
  std::memset(&names, 0, sizeof names);
  avcenc::config_key table[avcenc::kConfigKeyCount];
  avcenc::build_key_table(&c, &f, &names, table);

  const char* text = reinterpret_cast<const char*>(data);
  const int32_t r = avcenc::apply_config_text(text, size, table);
  if (r != 0 && r != -1) std::abort();

  std::vector<std::string> parts;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      parts.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (!current.empty()) parts.push_back(current);
  std::vector<const char*> args;
  for (const std::string& p : parts) args.push_back(p.c_str());
  args.push_back(nullptr);
  const int32_t a = avcenc::parse_config_args(args.data(), table);
  if (a != 0 && a != -1) std::abort();

  for (const avcenc::config_key& k : table)
    if (k.type == avcenc::key_type::string &&
        std::memchr(k.target, 0, avcenc::kConfigStringSize) == nullptr)
      std::abort();
  return 0;
}
