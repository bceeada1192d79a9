// Settings text: tokenizer, reader, list applier and writer.
#include "settings_text.h"

#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// A comment starts at one of these characters and runs to the end of the line.
bool IsComment(char c) { return c == '#' || c == ';' || c == '|' || c == '>'; }

// Splits the text in place into at most kSettingsMaxTokens tokens; false when there are more.
bool Tokenize(char* text, size_t size, std::vector<const char*>& tokens) {
  bool quoted = false, inToken = false;
  // Writes a zero over the separator itself, so tokens need no storage of their own and runs of
  // separators add no empty tokens.
  auto end = [&](char* at) {
    *at = 0;
    inToken = false;
  };
  auto begin = [&](char* at) {
    if (tokens.size() >= size_t(kSettingsMaxTokens)) return false;
    tokens.push_back(at);
    inToken = true;
    return true;
  };
  for (size_t i = 0; i < size; ++i) {
    char* p = text + i;
    const char c = *p;
    if (IsComment(c)) {
      while (i < size && text[i] != '\n' && text[i] != '\r') text[i++] = 0;
      inToken = false;
      // Steps back onto the last blanked character, so the loop's own increment lands on the line
      // break. At least one character was blanked, so i cannot wrap below zero.
      --i;
    } else if (c == '"') {
      *p = 0;
      inToken = false;
      if (quoted) {
        quoted = false;
      } else {
        quoted = true;
        // The token starts after the quote, so "" yields an empty token whose terminator is the
        // overwritten closing quote.
        if (!begin(p + 1)) return false;
      }
    } else if (c == '\n' || c == '\r') {
      end(p);
    } else if (!quoted && (c == ' ' || c == '\t' || c == ',')) {
      end(p);
    } else if (!inToken) {
      if (!begin(p)) return false;
    }
  }
  return true;
}

// Copies at most 1,023 characters and the terminator.
void CopyText(char* target, const char* value) {
  // strncpy fills the unused rest with zeros, so the target must own all kSettingsTextSize bytes
  // even for a short value.
  std::strncpy(target, value, size_t(kSettingsTextSize - 1));
  target[kSettingsTextSize - 1] = 0;
}

// Takes the leading number and ignores what follows: "12abc" stores 12, while "abc" fails and
// leaves the target unchanged. Types other than the two integer ones are read as float, so callers
// filter the type first.
bool StoreNumber(const settings_key& k, const char* value) {
  if (k.type == SETTINGS_INT) return std::sscanf(value, "%d", static_cast<int32_t*>(k.target)) == 1;
  if (k.type == SETTINGS_INT64) return std::sscanf(value, "%" SCNd64, static_cast<int64_t*>(k.target)) == 1;
  return std::sscanf(value, "%f", static_cast<float*>(k.target)) == 1;
}

}  // namespace

// The table ends at the entry with a null key; case is ignored and the first match wins.
int32_t find_settings_key(const settings_key* table, const char* name) {
  if (!table || !name) return -1;
  for (int32_t i = 0; table[i].key; ++i)
    if (strcasecmp(table[i].key, name) == 0) return i;
  return -1;
}

int32_t read_settings_text(const char* file_name, const settings_key* table) {
  if (!file_name || !table) return -28;
  FILE* f = std::fopen(file_name, "rt");
  if (!f) return -28;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || size > kSettingsMaxFileBytes || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return -28;
  }
  std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(size) + 1]);
  if (!text) {
    std::fclose(f);
    return -28;
  }
  // Text mode may convert line ends and deliver fewer characters than the file size, so the count
  // read is what gets terminated and parsed.
  const size_t got = std::fread(text.get(), 1, size_t(size), f);
  std::fclose(f);
  text[got] = 0;
  return parse_settings_text(text.get(), got, table);
}

// Values are stored as they are met, so a failure midway leaves the earlier ones in their targets.
int32_t parse_settings_text(const char* source, size_t size, const settings_key* table) {
  if ((!source && size) || !table) return -28;
  // Tokens are cut in a terminated copy.
  std::vector<char> copy(source, source + size);
  // Terminates a last token that has no separator after it. It must precede data(), since growing
  // the vector can move the text.
  copy.push_back(0);
  char* text = copy.data();
  std::vector<const char*> tokens;
  if (!Tokenize(text, size, tokens)) return -28;
  int32_t lastKey = -1, slot = 0;
  for (size_t i = 0; i < tokens.size();) {
    const int32_t k = find_settings_key(table, tokens[i]);
    if (k < 0) {
      ++i;
      continue;
    }
    if (i + 1 >= tokens.size()) break;
    // The "=" must stand alone: "Width = 720" gives three tokens, but "Width=720" gives one that
    // matches no key "Width".
    if (std::strcmp(tokens[i + 1], "=") != 0) return -28;
    if (i + 2 >= tokens.size()) break;
    const settings_key& e = table[k];
    const char* value = tokens[i + 2];
    switch (e.type) {
      case SETTINGS_INT:
      case SETTINGS_INT64:
      case SETTINGS_FLOAT:
        if (!StoreNumber(e, value)) return -28;
        break;
      case SETTINGS_TEXT: CopyText(static_cast<char*>(e.target), value); break;
      case SETTINGS_LIST:
        // Consecutive entries of one list key fill slots 0, 1, 2 and so on; another known key in
        // between restarts at slot 0. Unknown tokens leave lastKey alone and do not break the run.
        slot = lastKey == k ? slot + 1 : 0;
        if (slot >= e.slots) return -28;
        CopyText(static_cast<char*>(e.target) + size_t(slot) * kSettingsTextSize, value);
        break;
      default: break;
    }
    lastKey = k;
    i += 3;
  }
  return 0;
}

int32_t apply_settings_list(const char* const* list, const settings_key* table) {
  if (!list || !table) return -28;
  size_t n = 0;
  while (list[n]) ++n;
  for (size_t i = 0; i < n;) {
    const int32_t k = find_settings_key(table, list[i]);
    if (k < 0) {
      ++i;
      continue;
    }
    if (i + 1 >= n) break;
    if (std::strcmp(list[i + 1], "=") != 0) return -28;
    const settings_key& e = table[k];
    // Other types are not applied from a list. Only the key and "=" are stepped over, so the value
    // is looked up as a possible key next.
    if (e.type != SETTINGS_INT && e.type != SETTINGS_TEXT) {
      i += 2;
      continue;
    }
    if (i + 2 >= n) break;
    if (e.type == SETTINGS_INT) {
      if (!StoreNumber(e, list[i + 2])) return -28;
    } else {
      CopyText(static_cast<char*>(e.target), list[i + 2]);
    }
    i += 3;
  }
  return 0;
}

int32_t write_settings_text(const char* file_name, const settings_key* table) {
  if (!file_name || !*file_name || !table) return -28;
  FILE* f = std::fopen(file_name, "wt");
  if (!f) return -28;
  static const char kRule[] = "###############################################################################\n";
  std::fputs(kRule, f);
  std::fputs("# Settings and input data\n", f);
  std::fputs(kRule, f);
  for (const settings_key* e = table; e->key; ++e) {
    // Padding keeps a space before "=" for keys under 28 characters, which the tokenizer needs:
    // "Width" gets 23 spaces.
    std::fprintf(f, "%-28s", e->key);
    if (e->type == SETTINGS_INT) std::fprintf(f, "= %d\n", *static_cast<const int32_t*>(e->target));
    else if (e->type == SETTINGS_TEXT) std::fprintf(f, "= %s\n", static_cast<const char*>(e->target));
    else std::fputs("= unknown type\n", f);
  }
  // Closing writes out what is still buffered, so a full disk may show only here.
  return std::fclose(f) == 0 ? 0 : -28;
}
