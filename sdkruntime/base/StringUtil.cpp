#include "StringUtil.h"

#include "win32/text.h"

namespace {
constexpr UINT CP_UTF8_PAGE = 65001;  // the "ANSI" code page of this platform
}

StringUtil::StringUtil() : m_codePage(CP_UTF8_PAGE) {}

std::u16string StringUtil::ToWide(const std::string& text) const {
  // Every byte sequence converts (malformed input becomes U+FFFD), so the "no characters"
  // failure of the original conversion cannot occur.
  return platform_utf8_to_utf16(text);
}
