#include "settings/key_file.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace avcenc {
namespace {

bool is_comment(char ch) { return ch == '#' || ch == ';' || ch == '|' || ch == '>'; }

const config_key* find_key(const config_key (&table)[kConfigKeyCount], const char* token) {
  for (const config_key& k : table)
    if (strcasecmp(k.name, token) == 0) return &k;
  return nullptr;
}

// "%d" as sscanf reads it (optional sign, then digits; what follows is ignored), except that
// a value beyond 32 bits is malformed.
bool parse_int(const char* text, int32_t* out) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// One setting: key at `at` (already known to be a key), "=" at at + 1, value at at + 2.
// Returns the step to the next token, or -1 when the setting is malformed.
int apply_setting(const config_key& key, const char* equals, const char* value) {
  if (!equals || std::strcmp(equals, "=") != 0 || !value) return -1;
  switch (key.type) {
    case key_type::integer: {
      int32_t v;
      if (!parse_int(value, &v)) return -1;
      *static_cast<int32_t*>(key.target) = v;
      return 3;
    }
    case key_type::string: {
      char* target = static_cast<char*>(key.target);
      std::strncpy(target, value, kConfigStringSize - 1);
      target[kConfigStringSize - 1] = 0;
      return 3;
    }
  }
  return 2;
}

}  // namespace

std::vector<std::string> split_tokens(const char* text, size_t length) {
  std::vector<std::string> tokens;
  std::string current;
  bool in_token = false, quoted = false, comment = false;
  auto finish = [&] {
    if (in_token && tokens.size() < kKeyFileMaxTokens) tokens.push_back(current);
    current.clear();
    in_token = false;
  };
  for (size_t i = 0; i < length && tokens.size() < kKeyFileMaxTokens; ++i) {
    const char ch = text[i];
    if (ch == '\n' || ch == '\r') {
      finish();
      comment = quoted = false;
    } else if (comment) {
      continue;
    } else if (is_comment(ch)) {
      // The token ends here; the quote state stays as it was until the line ends.
      finish();
      comment = true;
    } else if (ch == '"') {
      finish();
      quoted = !quoted;
      in_token = quoted;  // a quoted token exists even when empty
    } else if (!quoted && (ch == ' ' || ch == '\t' || ch == ',')) {
      finish();
    } else {
      current.push_back(ch);
      in_token = true;
    }
  }
  finish();
  return tokens;
}

int32_t apply_config_text(const char* text, size_t length, const config_key (&table)[kConfigKeyCount]) {
  const std::vector<std::string> tokens = split_tokens(text, length);
  // The last token is never taken as a key; a setting must end inside the tokens.
  const size_t used = tokens.empty() ? 0 : tokens.size() - 1;
  for (size_t i = 0; i < used;) {
    const config_key* key = find_key(table, tokens[i].c_str());
    if (!key) {
      ++i;
      continue;
    }
    const char* value = i + 2 < tokens.size() ? tokens[i + 2].c_str() : nullptr;
    const int step = apply_setting(*key, tokens[i + 1].c_str(), value);
    if (step < 0) return -1;
    i += step;
  }
  return 0;
}

int32_t read_config_file(const char* path, const config_key (&table)[kConfigKeyCount]) {
  if (!path || !*path) return -1;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "r"), std::fclose);
  if (!file) return -1;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file.get());
  if (size < 0 || size > kKeyFileMaxBytes || std::fseek(file.get(), 0, SEEK_SET) != 0) return -1;
  std::vector<char> text(static_cast<size_t>(size) + 1, 0);
  const size_t got = std::fread(text.data(), 1, static_cast<size_t>(size), file.get());
  return apply_config_text(text.data(), got, table);
}

int32_t parse_config_args(const char* const* args, const config_key (&table)[kConfigKeyCount]) {
  if (!args) return -1;
  for (size_t i = 0; args[i];) {
    const config_key* key = find_key(table, args[i]);
    if (!key) {
      ++i;
      continue;
    }
    // args[i + 1] exists (it may be the terminator); args[i + 2] only when args[i + 1] is not.
    const char* equals = args[i + 1];
    const char* value = equals ? args[i + 2] : nullptr;
    const int step = apply_setting(*key, equals, value);
    if (step < 0) return -1;
    i += step;
  }
  return 0;
}

int32_t write_config_file(const char* path, const config_key (&table)[kConfigKeyCount]) {
  if (!path || !*path) return -1;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "w"), std::fclose);
  if (!file) return -1;
  static const char kRule[] = "###############################################################################";
  static_assert(sizeof kRule == 80, "79 '#' characters");
  std::fprintf(file.get(), "%s\n# Encoder settings and input data\n%s\n", kRule, kRule);
  for (const config_key& k : table) {
    std::fprintf(file.get(), "%-28s", k.name);
    switch (k.type) {
      case key_type::integer: std::fprintf(file.get(), "= %d\n", *static_cast<const int32_t*>(k.target)); break;
      case key_type::string: {
        // Empty values and values with separators are quoted, so that the file reads back
        // as written (an empty value would otherwise take the next key as its value).
        const char* v = static_cast<const char*>(k.target);
        const bool quote = *v == 0 || std::strpbrk(v, " \t,") != nullptr;
        std::fprintf(file.get(), quote ? "= \"%s\"\n" : "= %s\n", v);
        break;
      }
      default: std::fprintf(file.get(), "= unknown type\n"); break;
    }
  }
  return std::ferror(file.get()) ? -1 : 0;
}

namespace {

// Runs one of the text routines over the key table of the engine's three records.
template <typename Arg>
int32_t over_records(int32_t (*routine)(Arg, const config_key (&)[kConfigKeyCount]), Arg arg, avcenc_config* config,
                     avcenc_picture_format* format, avcenc_file_names* names) {
  config_key table[kConfigKeyCount];
  build_key_table(config, format, names, table);
  return routine(arg, table);
}

}  // namespace

int32_t read_config_file(const char* path, avcenc_config* config, avcenc_picture_format* format,
                         avcenc_file_names* names) {
  return over_records<const char*>(read_config_file, path, config, format, names);
}

int32_t parse_config_args(const char* const* args, avcenc_config* config, avcenc_picture_format* format,
                          avcenc_file_names* names) {
  return over_records<const char* const*>(parse_config_args, args, config, format, names);
}

int32_t write_config_file(const char* path, avcenc_config* config, avcenc_picture_format* format,
                          avcenc_file_names* names) {
  return over_records<const char*>(write_config_file, path, config, format, names);
}

}  // namespace avcenc
