// Fuzz target of the settings record and the engine configuration: whatever record a caller
// hands in, the checker (options 0 to 3) answers with a result and coded messages, the
// translation and the normalisation never overflow, and a normalised configuration is
// normal (a second run changes nothing).
//
// Input: byte 0 picks the preset that fills the record (bit 7: PAL), byte 1 the checker's
// options (bits 0-1); then up to 8316 bytes overwrite the record from its start; what follows
// overwrites the integer keys of the engine configuration, four bytes each, before a second
// normalisation run over it.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "avc_v_settings.h"
#include "settings/config.h"
#include "settings/config_translate.h"
#include "settings/timing.h"

namespace {

constexpr int32_t kPresets[] = {0,  1,  2,  3,  4,  5,  6,      7,      8,      9,      10,     11,     12,
                                13, 14, 15, 16, 63, 64, 65,     0x2000, 0x2800, 0x3000, 0x3001, 0x4000, 0x5000,
                                0x5001, -1};

// Formats every message, so a format that does not match its arguments shows.
void print_message(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (std::strncmp(line, "C0", 2) != 0 && std::strncmp(line, "C1", 2) != 0 && std::strncmp(line, "C2", 2) != 0)
    std::abort();
}

void* lookup(const char* name) {
  return std::strstr(name, "printf") ? reinterpret_cast<void*>(&print_message) : nullptr;
}

// A normalised configuration must be normal: the second run answers 0.
void normalise_twice(avcenc::avcenc_config* c, avcenc::avcenc_picture_format* f) {
  if (avcenc::avcenc_config_normalise(c, f) == -3) return;
  if (avcenc::avcenc_config_normalise(c, f) != 0) std::abort();
  if (avcenc::avcenc_config_check(c, f) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  avc_v_settings s;
  h264OutVideoDefaults(&s, kPresets[(data[0] & 0x7F) % (sizeof kPresets / sizeof kPresets[0])], data[0] >> 7);
  const uint32_t options = data[1] & 3;
  data += 2;
  size -= 2;
  const size_t record_bytes = size < sizeof s ? size : sizeof s;
  std::memcpy(&s, data, record_bytes);
  data += record_bytes;
  size -= record_bytes;

  avc_v_settings checked = s;
  const int32_t r = h264OutVideoChkSettings(lookup, &checked, options, nullptr);
  if (r != 0 && r != 1 && r != 4) std::abort();
  if ((options & AVC_V_CHECK_REPAIR) == 0 && r == 4) std::abort();

  avcenc::avcenc_settings_normalize_timing(&s);
  avcenc::avcenc_config c;
  avcenc::avcenc_picture_format f;
  avcenc::avcenc_config_defaults(&c, &f);
  f.Width = s.def_horizontal_size;
  f.Height = s.def_vertical_size;
  avcenc::avcenc_settings_to_config(&s, &c);
  normalise_twice(&c, &f);

  if (size >= 4) {
    avcenc::avcenc_file_names names{};
    avcenc::config_key table[avcenc::kConfigKeyCount];
    avcenc::build_key_table(&c, &f, &names, table);
    for (const avcenc::config_key& k : table) {
      if (size < 4) break;
      if (k.type != avcenc::key_type::integer) continue;
      std::memcpy(k.target, data, 4);
      data += 4;
      size -= 4;
    }
    normalise_twice(&c, &f);
  }
  return 0;
}
