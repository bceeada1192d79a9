// Profile reads and writes: win.ini and private INI files.
//
// The file is read whole at every call (callers such as the debug printers read a switch on
// every message and expect edits to take effect at once). Lines: "[section]" starts a
// section; "key = value" is an entry of the current section; lines starting with ';' and
// lines without '=' are ignored by reads and kept by writes. Names match without regard to
// (ASCII) case; when a section or key appears twice the first one counts.
#include "win32/profile.h"
#include "win32/files.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "shared_state.h"

namespace {

struct IniFile {
  std::vector<std::string> lines;  // without line endings
  bool crlf = false;               // the file's lines end in CR LF
  bool final_newline = true;
};

bool read_file(const char* path, IniFile* out) {
  if (!path || !*path) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  out->lines.clear();
  out->crlf = false;
  out->final_newline = text.empty() || text.back() == '\n';
  size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      if (first) out->crlf = true;
    }
    first = false;
    out->lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return true;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

bool same_name(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A section header gives its name.
std::optional<std::string> section_name(const std::string& line) {
  std::string t = trim(line);
  if (t.empty() || t[0] != '[') return std::nullopt;
  size_t close = t.find(']');
  return trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

// An entry line gives its key and value (trimmed, one pair of double quotes removed).
bool entry(const std::string& line, std::string* key, std::string* value) {
  std::string t = trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '[') return false;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  *key = trim(t.substr(0, eq));
  if (key->empty()) return false;
  if (value) {
    *value = trim(t.substr(eq + 1));
    if (value->size() >= 2 && value->front() == '"' && value->back() == '"') *value = value->substr(1, value->size() - 2);
  }
  return true;
}

// Value of key in the first section of that name.
std::optional<std::string> find_value(const IniFile& f, const char* section, const char* key) {
  bool in_section = false, seen_section = false;
  for (const std::string& line : f.lines) {
    if (auto name = section_name(line)) {
      if (in_section) return std::nullopt;  // the first section of that name ended
      in_section = !seen_section && same_name(*name, section);
      seen_section = seen_section || in_section;
      continue;
    }
    std::string k, v;
    if (in_section && entry(line, &k, &v) && same_name(k, key)) return v;
  }
  return std::nullopt;
}

// Keys of the first section of that name, first spelling of each.
std::vector<std::string> section_keys(const IniFile& f, const char* section) {
  std::vector<std::string> keys;
  bool in_section = false, seen_section = false;
  for (const std::string& line : f.lines) {
    if (auto name = section_name(line)) {
      if (in_section) break;
      in_section = !seen_section && same_name(*name, section);
      seen_section = seen_section || in_section;
      continue;
    }
    std::string k;
    if (!in_section || !entry(line, &k, nullptr)) continue;
    bool dup = false;
    for (const std::string& seen : keys) dup = dup || same_name(seen, k.c_str());
    if (!dup) keys.push_back(k);
  }
  return keys;
}

std::vector<std::string> section_names(const IniFile& f) {
  std::vector<std::string> names;
  for (const std::string& line : f.lines) {
    auto name = section_name(line);
    if (!name) continue;
    bool dup = false;
    for (const std::string& seen : names) dup = dup || same_name(seen, name->c_str());
    if (!dup) names.push_back(*name);
  }
  return names;
}

DWORD copy_string(const std::string& s, char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  DWORD n = static_cast<DWORD>(std::min<size_t>(s.size(), size - 1));
  std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
  return n;
}

// Names each terminated, then a final terminator; cut as the original does (the last name
// cut short, two terminators, size - 2 returned).
DWORD copy_list(const std::vector<std::string>& names, char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  std::string all;
  for (const std::string& n : names) {
    all += n;
    all += '\0';
  }
  if (all.size() + 1 <= size) {
    std::memcpy(buffer, all.data(), all.size());
    buffer[all.size()] = '\0';
    if (all.empty() && size >= 2) buffer[1] = '\0';
    return static_cast<DWORD>(all.size());
  }
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, all.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

UINT parse_int(const std::string& v) {
  size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  uint32_t n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = n * 10u + static_cast<uint32_t>(v[i] - '0');
  return negative ? 0u - n : n;
}

bool make_parent_dirs(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string dir = path.substr(0, i);
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Writes the lines to a temporary file beside `path` and renames it over `path`.
bool write_file_atomically(const std::string& path, const IniFile& f) {
  std::string text;
  const char* eol = f.crlf ? "\r\n" : "\n";
  for (size_t i = 0; i < f.lines.size(); ++i) {
    text += f.lines[i];
    if (i + 1 < f.lines.size() || f.final_newline) text += eol;
  }
  return platform_replace_file(path, text.data(), text.size());
}

BOOL write_profile(const char* section, const char* key, const char* value, const char* file_name,
                   bool create_dirs) {
  if (!section || !file_name || !*file_name) return FALSE;
  std::lock_guard<std::mutex> lock(zandu_platform::shared_state().profile_write_mutex);
  IniFile f;
  const bool exists = read_file(file_name, &f);
  bool changed = false;

  if (!key || !value) {
    // Delete the section (every one of that name) or the key (in every such section).
    std::vector<std::string> kept;
    bool in_section = false;
    for (const std::string& line : f.lines) {
      if (auto name = section_name(line)) {
        in_section = same_name(*name, section);
        if (in_section && !key) {
          changed = true;
          continue;
        }
      } else if (in_section) {
        std::string k;
        if (!key) {
          changed = true;
          continue;
        }
        if (entry(line, &k, nullptr) && same_name(k, key)) {
          changed = true;
          continue;
        }
      }
      kept.push_back(line);
    }
    if (!changed) return TRUE;
    f.lines = std::move(kept);
  } else {
    const std::string new_line = std::string(key) + "=" + value;
    // Find the first section of that name: replace its first such key, or add the key after
    // the section's last entry.
    size_t section_line = std::string::npos, last_entry = std::string::npos;
    bool done = false;
    for (size_t i = 0; i < f.lines.size() && !done; ++i) {
      if (auto name = section_name(f.lines[i])) {
        if (section_line != std::string::npos) break;
        if (same_name(*name, section)) section_line = last_entry = i;
        continue;
      }
      if (section_line == std::string::npos) continue;
      std::string k;
      if (entry(f.lines[i], &k, nullptr)) {
        if (same_name(k, key)) {
          f.lines[i] = k + "=" + value;  // the key keeps its spelling
          done = true;
        }
        last_entry = i;
      }
    }
    if (!done) {
      if (section_line != std::string::npos) {
        f.lines.insert(f.lines.begin() + static_cast<std::ptrdiff_t>(last_entry) + 1, new_line);
      } else {
        if (!f.lines.empty() && !trim(f.lines.back()).empty()) f.lines.push_back("");
        f.lines.push_back("[" + std::string(section) + "]");
        f.lines.push_back(new_line);
      }
    }
    f.final_newline = true;
    changed = true;
  }
  if (!exists && create_dirs && !make_parent_dirs(file_name)) return FALSE;
  return write_file_atomically(file_name, f) ? TRUE : FALSE;
}

}  // namespace

std::string platform_win_ini_path() {
  if (const char* p = std::getenv("ZANDU_WIN_INI"); p && *p) return p;
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') {
    base = x;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/zandu/win.ini";
}

UINT GetPrivateProfileIntA(const char* section, const char* key, INT default_value, const char* file_name) {
  IniFile f;
  if (!section || !key || !read_file(file_name, &f)) return static_cast<UINT>(default_value);
  std::optional<std::string> v = find_value(f, section, key);
  // A missing key and a key with an empty value both give the default.
  if (!v || v->empty()) return static_cast<UINT>(default_value);
  return parse_int(*v);
}

UINT GetProfileIntA(const char* section, const char* key, INT default_value) {
  return GetPrivateProfileIntA(section, key, default_value, platform_win_ini_path().c_str());
}

namespace {

// A string read from a file's lines (null: no file).
DWORD profile_string(const IniFile* f, const char* section, const char* key, const char* default_value, char* buffer,
                     DWORD size) {
  if (!section) return copy_list(f ? section_names(*f) : std::vector<std::string>(), buffer, size);
  if (!key) return copy_list(f ? section_keys(*f, section) : std::vector<std::string>(), buffer, size);
  std::optional<std::string> v;
  if (f) v = find_value(*f, section, key);
  return copy_string(v ? *v : std::string(default_value ? default_value : ""), buffer, size);
}

}  // namespace

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* default_value, char* buffer,
                               DWORD size, const char* file_name) {
  IniFile f;
  const bool have_file = read_file(file_name, &f);
  return profile_string(have_file ? &f : nullptr, section, key, default_value, buffer, size);
}

struct PrivateProfileSnapshot::Lines {
  IniFile file;
  // Values by lower-case section and key: the first section of a name, its first key of a name.
  std::map<std::string, std::map<std::string, std::string>> values;
};

PrivateProfileSnapshot::PrivateProfileSnapshot(const char* file_name) : lines_(std::make_unique<Lines>()) {
  if (!read_file(file_name, &lines_->file)) {
    lines_.reset();
    return;
  }
  auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  std::map<std::string, std::string>* current = nullptr;
  for (const std::string& line : lines_->file.lines) {
    if (auto name = section_name(line)) {
      const std::string n = lower(*name);
      current = lines_->values.count(n) ? nullptr : &lines_->values[n];
      continue;
    }
    std::string k, v;
    if (current && entry(line, &k, &v)) current->emplace(lower(k), v);
  }
}

PrivateProfileSnapshot::~PrivateProfileSnapshot() = default;

DWORD PrivateProfileSnapshot::GetString(const char* section, const char* key, const char* default_value, char* buffer,
                                        DWORD size) const {
  if (!lines_ || !section || !key) return profile_string(lines_ ? &lines_->file : nullptr, section, key, default_value, buffer, size);
  std::string s = section, k = key;
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto sec = lines_->values.find(s);
  if (sec != lines_->values.end()) {
    const auto it = sec->second.find(k);
    if (it != sec->second.end()) return copy_string(it->second, buffer, size);
  }
  return copy_string(std::string(default_value ? default_value : ""), buffer, size);
}

DWORD GetProfileStringA(const char* section, const char* key, const char* default_value, char* buffer, DWORD size) {
  return GetPrivateProfileStringA(section, key, default_value, buffer, size, platform_win_ini_path().c_str());
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file_name) {
  return write_profile(section, key, value, file_name, false);
}

BOOL WriteProfileStringA(const char* section, const char* key, const char* value) {
  return write_profile(section, key, value, platform_win_ini_path().c_str(), true);
}
