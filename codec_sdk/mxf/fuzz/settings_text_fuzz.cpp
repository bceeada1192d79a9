// Arbitrary text through the settings tokenizer and reader against a table of every type.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > size_t(kSettingsMaxFileBytes)) return 0;
  int32_t profile = 0;
  float gain = 0;
  static char name[kSettingsTextSize], files[4][kSettingsTextSize];
  const settings_key table[] = {{"Profile", &profile, SETTINGS_INT, 0},
                                {"Gain", &gain, SETTINGS_FLOAT, 0},
                                {"Name", name, SETTINGS_TEXT, 0},
                                {"SrcFileName", files, SETTINGS_LIST, 4},
                                {"Other", nullptr, 7, 0},
                                {nullptr, nullptr, 0, 0}};
  std::vector<char> text(data, data + size);
  parse_settings_text(text.data(), text.size(), table);
  // The same tokens as a list of strings, split at NULs.
  std::vector<char> copy(data, data + size);
  copy.push_back(0);
  std::vector<const char*> list;
  for (size_t i = 0; i < size && list.size() < 64; i += std::char_traits<char>::length(copy.data() + i) + 1)
    list.push_back(copy.data() + i);
  list.push_back(nullptr);
  apply_settings_list(list.data(), table);
  return 0;
}
