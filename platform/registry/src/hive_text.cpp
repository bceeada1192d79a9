// The hive tree and its text form.
//
//   ZANDU REGISTRY 1
//   [Software\Korvane (Zandu)\Demux]
//   @=sz:"default value"
//   "Name"=dword:0000002a
//   "Big"=qword:000000000000002a
//   "Blob"=hex(3):00,ff
//
// Key path parts escape '%', ']' and control characters as %HH. Value names and sz texts
// escape '"' and '\\' with a backslash and control characters as \xHH. A string value is
// written as text only when its bytes are exactly one terminated UTF-16 text; any other data
// is written as hex bytes of its type, so every value comes back as the bytes it holds.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "hive.h"
#include "registry/registry.h"
#include "win32/text.h"

namespace zandu_registry {

namespace {

// Turns a tree of keys into the text form and back, and supplies the case-blind name lookups that
// the tree's order rests on. serialise_hive writes the root's values first and then goes depth
// first through write_key; parse_hive reads line by line, finds or adds the keys on a path and
// hands value lines to parse_value. escape_part and unescape_part, quote and unquote, and
// data_as_text and text_as_data are opposite pairs, so a change to one side needs a matching
// change to the other. Subkeys stay sorted by name_less, which the binary searches depend on,
// while values keep their insertion order.
constexpr std::string_view kHeader = "ZANDU REGISTRY 1";

// Names compare without regard to ASCII case. The fold is a table lookup: names are compared
// for every call on a key (the path walk, the value search), and a lookup branches on nothing.
constexpr std::array<unsigned char, 256> kFolded = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return t;
}();

// The cast to unsigned char keeps bytes from 0x80 up from becoming negative indexes where char is
// signed.
unsigned char fold_byte(char c) { return kFolded[static_cast<unsigned char>(c)]; }
char fold(char c) { return static_cast<char>(fold_byte(c)); }

const char* hex_digits = "0123456789abcdef";

// Takes both cases, though the writers emit lower case only; -1 marks a character that is no hex
// digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Escaping the backslash as well keeps a part from being split in two when the path is read back.
// For example "a]b" becomes "a%5db". Bytes from 0x80 up pass unchanged.
std::string escape_part(std::string_view s) {
  std::string out;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '%' || c == ']' || c == '\\' || u < 0x20 || u == 0x7F) {
      out += '%';
      out += hex_digits[u >> 4];
      out += hex_digits[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Undoes escape_part for one path part. An empty result is refused, so a doubled, leading or
// trailing backslash in a key line makes the line invalid.
bool unescape_part(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must lie inside the part: "%5d" has size 3 and passes at i = 0, giving 5 * 16 +
    // 13 = 93, which is ']', while "%5" fails.
    if (i + 2 >= s.size()) return false;
    const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return !out.empty();
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += hex_digits[u >> 4];
      out += hex_digits[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Reads a quoted text at `pos`; advances past the closing quote.
bool unquote(std::string_view line, size_t& pos, std::string& out) {
  out.clear();
  if (pos >= line.size() || line[pos] != '"') return false;
  for (size_t i = pos + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      pos = i + 1;
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    // Steps onto the character after the backslash, so an escaped quote is taken as text and never
    // reaches the test for the closing quote.
    if (++i >= line.size()) return false;
    if (line[i] == '"' || line[i] == '\\') {
      out += line[i];
    } else if (line[i] == 'x' && i + 2 < line.size()) {
      const int hi = hex_value(line[i + 1]), lo = hex_value(line[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      return false;
    }
  }
  return false;
}

bool is_string_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// The text of a string value's data when it is exactly one terminated, well-formed UTF-16 text.
bool data_as_text(const std::vector<uint8_t>& data, std::string& text) {
  // The shortest text is the two-byte terminator alone, which gives an empty text. An odd byte
  // count cannot be whole UTF-16 units.
  if (data.size() < 2 || data.size() % 2) return false;
  std::u16string w(data.size() / 2, u'\0');
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  if (w.back() != 0) return false;
  w.pop_back();
  // With the terminator removed, a remaining zero means several texts or extra terminators. The
  // bytes 41 00 00 00 give "A", but 41 00 00 00 00 00 are left to the hex form.
  if (w.find(u'\0') != std::u16string::npos) return false;
  text = platform_utf16_to_utf8(w);
  // The round trip must give back the same units. Ill-formed UTF-16, such as a lone surrogate, has
  // no exact UTF-8 form, so it fails here and is written as hex.
  return platform_utf8_to_utf16(text) == w;
}

// Builds the low byte first, as data_as_text reads it, and adds the terminator that data_as_text
// removed. An empty text becomes two zero bytes.
std::vector<uint8_t> text_as_data(std::string_view text) {
  std::u16string w = platform_utf8_to_utf16(text);
  std::vector<uint8_t> data;
  data.reserve(2 * w.size() + 2);
  for (char16_t c : w) {
    data.push_back(static_cast<uint8_t>(c & 0xFF));
    data.push_back(static_cast<uint8_t>(c >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  return data;
}

// Writes a key's section and then its subtree. `path` is one buffer shared by the whole recursion:
// each level appends its part and cuts it off again before returning, so siblings start from the
// same parent path. A key without values still gets its line, which is what keeps it in the file.
void write_key(const Key& key, std::string& path, std::string& out) {
  const size_t keep = path.size();
  if (!path.empty()) path += '\\';
  path += escape_part(key.name);  // empty only for the root's values
  out += '[';
  out += path;
  out += "]\n";
  char buf[40];
  for (const Value& v : key.values) {
    out += v.name.empty() ? std::string("@") : quote(v.name);
    out += '=';
    std::string text;
    // The size test matters because a value may hold any number of bytes under any type. A
    // REG_DWORD of three bytes falls through to the hex form, since eight digits could not show
    // its length.
    if (v.type == REG_DWORD && v.data.size() == 4) {
      // The bytes 2a 00 00 00 give 0x2a and are written as dword:0000002a. The top byte is widened
      // first so that its shift does not run into the sign bit of an int.
      uint32_t x = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
      std::snprintf(buf, sizeof buf, "dword:%08x", x);
      out += buf;
    } else if (v.type == REG_QWORD && v.data.size() == 8) {
      uint64_t x = 0;
      for (int i = 7; i >= 0; --i) x = (x << 8) | v.data[i];
      std::snprintf(buf, sizeof buf, "qword:%016llx", static_cast<unsigned long long>(x));
      out += buf;
    } else if (is_string_type(v.type) && data_as_text(v.data, text)) {
      out += v.type == REG_SZ ? "sz:" : "expand_sz:";
      out += quote(text);
    } else {
      std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
      out += buf;
      for (size_t i = 0; i < v.data.size(); ++i) {
        if (i) out += ',';
        out += hex_digits[v.data[i] >> 4];
        out += hex_digits[v.data[i] & 15];
      }
    }
    out += '\n';
  }
  for (const Key& sub : key.subkeys) write_key(sub, path, out);
  path.resize(keep);
}

// The exact digit count rules out short or padded numbers, and with at most 16 digits the shifts
// cannot overflow 64 bits.
bool parse_hex_number(std::string_view s, int digits, uint64_t& x) {
  if (s.size() != static_cast<size_t>(digits)) return false;
  x = 0;
  for (char c : s) {
    const int h = hex_value(c);
    if (h < 0) return false;
    x = (x << 4) | static_cast<uint64_t>(h);
  }
  return true;
}

bool parse_value(std::string_view line, Value& v) {
  size_t pos = 0;
  if (line.substr(0, 2) == "@=") {
    v.name.clear();
    // Leaves `pos` on the '=', where unquote also leaves it for a named value, so both forms share
    // the check below.
    pos = 1;
  } else {
    // An empty quoted name is refused, which leaves "@" as the only spelling of the unnamed value.
    if (!unquote(line, pos, v.name) || v.name.empty()) return false;
  }
  if (pos >= line.size() || line[pos] != '=') return false;
  std::string_view rest = line.substr(pos + 1);
  uint64_t x = 0;
  if (rest.substr(0, 6) == "dword:") {
    if (!parse_hex_number(rest.substr(6), 8, x)) return false;
    v.type = REG_DWORD;
    v.data.resize(4);
    for (int i = 0; i < 4; ++i) v.data[i] = static_cast<uint8_t>(x >> (8 * i));
  } else if (rest.substr(0, 6) == "qword:") {
    if (!parse_hex_number(rest.substr(6), 16, x)) return false;
    v.type = REG_QWORD;
    v.data.resize(8);
    for (int i = 0; i < 8; ++i) v.data[i] = static_cast<uint8_t>(x >> (8 * i));
  } else if (rest.substr(0, 3) == "sz:" || rest.substr(0, 10) == "expand_sz:") {
    const bool expand = rest[0] == 'e';
    std::string_view q = rest.substr(expand ? 10 : 3);
    size_t qpos = 0;
    std::string text;
    // Text left over after the closing quote makes the line invalid.
    if (!unquote(q, qpos, text) || qpos != q.size()) return false;
    // A \x00 escape would put a zero inside the text, and the data would no longer be one
    // terminated text.
    if (text.find('\0') != std::string::npos) return false;
    v.type = expand ? REG_EXPAND_SZ : REG_SZ;
    v.data = text_as_data(text);
  } else if (rest.substr(0, 4) == "hex(") {
    const size_t close = rest.find("):");
    // "hex(" takes four characters, so this bounds the type to one to eight digits: in "hex(3):"
    // the ')' is at 5.
    if (close == std::string_view::npos || close < 5 || close > 12) return false;
    if (!parse_hex_number(rest.substr(4, close - 4), static_cast<int>(close - 4), x) || x > 0xFFFFFFFFu) return false;
    v.type = static_cast<DWORD>(x);
    std::string_view bytes = rest.substr(close + 2);
    v.data.clear();
    // Each byte takes two digits and a comma, hence the step of 3. For "00,ff" the loop reads at 0
    // and 3 and ends at 6. No bytes at all is valid and gives empty data.
    for (size_t i = 0; i < bytes.size(); i += 3) {
      if (i + 2 > bytes.size()) return false;
      const int hi = hex_value(bytes[i]), lo = hex_value(bytes[i + 1]);
      if (hi < 0 || lo < 0) return false;
      if (i + 2 < bytes.size() && bytes[i + 2] != ',') return false;
      if (i + 2 == bytes.size() - 1) return false;  // a trailing comma
      v.data.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
  } else {
    return false;
  }
  return true;
}

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = fold(c);
  return out;
}

// Sorts folded copies so that names differing only in ASCII case become neighbours. One key that
// has a repeat anywhere in the tree is enough.
bool has_doubled_value(const Key& key) {
  std::vector<std::string> names;
  names.reserve(key.values.size());
  for (const Value& v : key.values) names.push_back(folded(v.name));
  std::sort(names.begin(), names.end());
  if (std::adjacent_find(names.begin(), names.end()) != names.end()) return true;
  for (const Key& sub : key.subkeys)
    if (has_doubled_value(sub)) return true;
  return false;
}

// The first index below `n` at which the names differ without regard to case, `n` when none
// does. Names are mostly spelt alike where they agree (every call walks a key path from its
// hive's root), so eight bytes that are the same are passed at once.
size_t first_difference(std::string_view a, std::string_view b, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // memcpy reads the eight bytes without needing them aligned.
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) break;
  }
  while (i < n && fold_byte(a[i]) == fold_byte(b[i])) ++i;
  return i;
}

}  // namespace

bool name_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && first_difference(a, b, a.size()) == a.size();
}

// Orders by the upper-case fold, and a name that is a prefix of another comes first. Since '_'
// (0x5F) lies above 'Z' (0x5A), "a_" sorts after "AB". A change to this order must also hold for
// the subkeys already sorted by it.
bool name_less(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  const size_t i = first_difference(a, b, n);
  return i < n ? fold_byte(a[i]) < fold_byte(b[i]) : a.size() < b.size();
}

Value* Key::find_value(std::string_view n) {
  for (Value& v : values)
    if (name_equal(v.name, n)) return &v;
  return nullptr;
}

// Tries the value at `hint` before searching from the start, and leaves `hint` just after the
// value found. A stale hint costs only the full search, because the name is always compared. On a
// miss the hint stays as it was.
Value* Key::find_value(std::string_view n, size_t& hint) {
  if (hint < values.size() && name_equal(values[hint].name, n)) return &values[hint++];
  for (size_t i = 0; i < values.size(); ++i) {
    if (name_equal(values[i].name, n)) {
      hint = i + 1;
      return &values[i];
    }
  }
  return nullptr;
}

// lower_bound gives the first subkey not less than `n`, which may be a different name, so equality
// is still tested. The pointer holds only until this key's subkeys are next added to or removed.
Key* Key::find_subkey(std::string_view n) {
  auto it = std::lower_bound(subkeys.begin(), subkeys.end(), n,
                             [](const Key& k, std::string_view x) { return name_less(k.name, x); });
  return (it != subkeys.end() && name_equal(it->name, n)) ? &*it : nullptr;
}

// Inserts at the sorted place without looking for an equal name, so callers first make sure that
// find_subkey finds none. The insertion can move sibling keys and makes earlier pointers to them
// invalid.
Key& Key::add_subkey(std::string n) {
  auto it = std::lower_bound(subkeys.begin(), subkeys.end(), n,
                             [](const Key& k, const std::string& x) { return name_less(k.name, x); });
  it = subkeys.insert(it, Key{});
  it->name = std::move(n);
  return *it;
}

bool Key::remove_subkey(std::string_view n) {
  for (auto it = subkeys.begin(); it != subkeys.end(); ++it) {
    if (name_equal(it->name, n)) {
      subkeys.erase(it);
      return true;
    }
  }
  return false;
}

std::string serialise_hive(const Key& root) {
  std::string out(kHeader);
  out += '\n';
  std::string path;
  if (!root.values.empty()) {
    // Values of a hive's root key sit under "[]".
    Key top;
    top.values = root.values;
    write_key(top, path, out);
    path.clear();
  }
  for (const Key& sub : root.subkeys) write_key(sub, path, out);
  return out;
}

// Returns the root, or nothing with the reason in `error` when that is given. A key may appear in
// several sections; their values are gathered in one key.
std::optional<Key> parse_hive(std::string_view text, std::string* error) {
  Key root;
  // Points into the tree and is set anew at each key line. That matters because adding a key can
  // move those around it.
  Key* current = nullptr;
  size_t line_no = 0;
  auto fail = [&](const char* why) -> std::optional<Key> {
    if (error) *error = "line " + std::to_string(line_no) + ": " + why;
    return std::nullopt;
  };
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    // Accepts lines ending in CR LF as well as LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line_no == 1) {
      if (line != kHeader) return fail("not a registry hive");
      continue;
    }
    if (line.empty()) continue;
    if (line == "[]") {
      current = &root;
      continue;
    }
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3) return fail("bad key line");
      std::string_view path = line.substr(1, line.size() - 2);
      Key* key = &root;
      size_t start = 0;
      std::string part;
      // `<=` lets a path that ends in a backslash yield a last empty part, which unescape_part
      // refuses.
      while (start <= path.size()) {
        size_t sep = path.find('\\', start);
        if (sep == std::string_view::npos) sep = path.size();
        if (!unescape_part(path.substr(start, sep - start), part)) return fail("bad key name");
        Key* next = key->find_subkey(part);
        key = next ? next : &key->add_subkey(part);
        start = sep + 1;
      }
      current = key;
      continue;
    }
    if (!current) return fail("value outside a key");
    Value v;
    if (!parse_value(line, v)) return fail("bad value line");
    current->values.push_back(std::move(v));
  }
  if (line_no == 0) return fail("empty file");
  // Checked once the whole tree is read, because a repeat can come from two separate sections of
  // the same key.
  if (has_doubled_value(root)) {
    if (error) *error = "a value is given twice";
    return std::nullopt;
  }
  return root;
}

}  // namespace zandu_registry
