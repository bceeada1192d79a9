// Settings text files: lines of key = value read against a table of known keys, an in-memory
// list of key, "=", value strings applied the same way, and a table written back as a file.
#pragma once

#include <cstddef>
#include <cstdint>

// Value types of a key.
enum settings_type : int32_t {
  SETTINGS_INT = 0,     // 32-bit integer ("%d")
  SETTINGS_TEXT = 1,    // text, a 1,024-byte target
  SETTINGS_FLOAT = 2,   // 32-bit float ("%f")
  SETTINGS_LIST = 3,    // list of texts, `slots` targets of 1,024 bytes one after another
  SETTINGS_INT64 = 4,   // 64-bit integer (SCNd64)
};

constexpr int32_t kSettingsTextSize = 1024;
constexpr int32_t kSettingsMaxFileBytes = 60000;
constexpr int32_t kSettingsMaxTokens = 1000;

// One known key; a table ends with an entry whose key is null.
struct settings_key {
  const char* key;
  void* target;
  int32_t type;
  int32_t slots;  // list entries the target holds (type 3)
};

// 0, or -28: a missing, unreadable or too large file, a known key without "=", a number that
// does not scan, more tokens than the tokenizer holds or more entries than a list's slots.
// Values stored before a failure stay stored.
int32_t read_settings_text(const char* file_name, const settings_key* table);
// The same over `size` bytes of text in memory (no terminator needed).
int32_t parse_settings_text(const char* text, size_t size, const settings_key* table);
// `list`: strings ended by a null pointer. 0, or -28.
int32_t apply_settings_list(const char* const* list, const settings_key* table);
int32_t write_settings_text(const char* file_name, const settings_key* table);
// The entry's index, or -1 (keys compare case-insensitively).
int32_t find_settings_key(const settings_key* table, const char* name);
