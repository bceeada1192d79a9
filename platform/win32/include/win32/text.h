// Text conversions between the "ANSI" code page (UTF-8 on this platform) and wide strings
// (UTF-16). Malformed input (a stray continuation byte, an unpaired surrogate) becomes
// U+FFFD, so every input converts.
#pragma once

#include <string>
#include <string_view>

#include "win32/types.h"

using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

std::u16string platform_utf8_to_utf16(std::string_view text);
std::string platform_utf16_to_utf8(std::u16string_view text);
// Length of a terminated wide string (0 for null).
size_t platform_wcslen(const WCHAR* text);
// Single-byte texts to wide text: ISO 8859-1 (each byte is its code point) and Mac OS Roman
// (the Macintosh code page 10000). Every byte converts.
std::u16string platform_latin1_to_utf16(std::string_view text);
std::u16string platform_macroman_to_utf16(std::string_view text);
