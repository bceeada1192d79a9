#include "PathUtil.h"

#include <vector>

#include "win32/text.h"

namespace zdpath {

namespace {

std::u16string canonical(const std::u16string& path) {
  const bool absolute = !path.empty() && path[0] == u'/';
  const bool trailing = path.size() > 1 && path.back() == u'/';
  std::vector<std::u16string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find(u'/', i);
    if (j == std::u16string::npos) j = path.size();
    std::u16string part = path.substr(i, j - i);
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  std::u16string out = absolute ? u"/" : u"";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += u'/';
    out += parts[k];
  }
  if (trailing && !parts.empty()) out += u'/';
  return out;
}

}  // namespace

bool Append(std::u16string& path, const std::u16string& more) {
  if (path.size() > kMaxPathChars) return false;
  size_t skip = 0;
  while (skip < more.size() && more[skip] == u'/') ++skip;
  std::u16string joined = path;
  if (skip < more.size()) {
    if (!joined.empty() && joined.back() != u'/') joined += u'/';
    joined += more.substr(skip);
  }
  std::u16string result = canonical(joined);
  if (result.size() > kMaxPathChars) return false;
  path = result;
  return true;
}

void AddSeparator(std::u16string& path) {
  if (!path.empty() && path.back() != u'/') path += u'/';
}

void RemoveLastElement(std::u16string& path) {
  size_t cut = path.find_last_of(u"/\\");
  if (cut == std::u16string::npos) {
    path.clear();
  } else if (cut == 0) {
    path.resize(1);
  } else {
    path.resize(cut);
  }
}

std::u16string FileName(const std::u16string& path) {
  size_t cut = path.find_last_of(u"/\\");
  return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

std::string Narrow(const std::u16string& path) { return platform_utf16_to_utf8(path); }
std::u16string Wide(const std::string& path) { return platform_utf8_to_utf16(path); }

}  // namespace zdpath
