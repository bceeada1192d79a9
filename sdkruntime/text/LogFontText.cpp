/*
 * Turns a LOGFONTW into comma-separated text and back. Writing joins the numbers through
 * IntToStringComma and appends the face name; reading fetches each field by index with
 * GetCommaToken and passes the numeric ones to WideToLong. Both directions walk the members in the
 * same order, so a change to one must be made in the other. Malformed text is not reported: it
 * gives zeros, clamped numbers, or an empty or repeated field.
 */
#include "LogFontText.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsWideSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

std::u16string IntToStringComma(int32_t value) {
  const std::string digits = std::to_string(value);
  std::u16string out(digits.begin(), digits.end());
  out += u',';
  return out;
}

std::u16string GetToken(const std::u16string& text, int index, const std::u16string& sep) {
  size_t start = 0;
  size_t found = std::u16string::npos;
  int count = 0;
  while (start < text.size()) {
    found = text.find(sep, start);
    // Without a further separator the search stops at the last field, even if index lies beyond
    // it: index 5 of "-29,0" gives "0". After a trailing separator start reaches the end instead,
    // and the result is empty.
    if (found == std::u16string::npos || count == index) break;
    ++count;
    start = found + sep.size();
  }
  if (start >= text.size()) return std::u16string();
  const size_t end = found == std::u16string::npos ? text.size() : found;
  return text.substr(start, end - start);
}

std::u16string GetCommaToken(const std::u16string& text, int index) { return GetToken(text, index, u","); }

int32_t WideToLong(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && IsWideSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t magnitude = 0;  // capped just past the range, so it never overflows
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    magnitude = std::min<int64_t>(magnitude * 10 + (text[i] - u'0'), int64_t{INT32_MAX} + 2);
  const int64_t value = negative ? -magnitude : magnitude;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::u16string LogFontToString(const LOGFONTW& lf) {
  std::u16string out;
  for (int32_t v : {lf.lfHeight, lf.lfWidth, lf.lfEscapement, lf.lfOrientation, lf.lfWeight}) out += IntToStringComma(v);
  for (uint8_t v : {lf.lfItalic, lf.lfUnderline, lf.lfStrikeOut, lf.lfCharSet, lf.lfOutPrecision, lf.lfClipPrecision,
                    lf.lfQuality, lf.lfPitchAndFamily})
    out += IntToStringComma(v);
  // The scan is bounded, so a face name that fills all 32 units without a NUL is still read within
  // the array.
  size_t n = 0;
  while (n < LF_FACESIZE && lf.lfFaceName[n]) ++n;
  out.append(lf.lfFaceName, n);
  return out;
}

void StringToLogFont(LOGFONTW* lf, const std::u16string& text) {
  int32_t* const wide[] = {&lf->lfHeight, &lf->lfWidth, &lf->lfEscapement, &lf->lfOrientation, &lf->lfWeight};
  uint8_t* const narrow[] = {&lf->lfItalic,       &lf->lfUnderline,     &lf->lfStrikeOut, &lf->lfCharSet,
                             &lf->lfOutPrecision, &lf->lfClipPrecision, &lf->lfQuality,   &lf->lfPitchAndFamily};
  int field = 0;
  for (int32_t* m : wide) *m = WideToLong(GetCommaToken(text, field++));
  // Only the low 8 bits are kept: 300 becomes 44 and -1 becomes 255.
  for (uint8_t* m : narrow) *m = static_cast<uint8_t>(WideToLong(GetCommaToken(text, field++)) & 0xFF);
  const std::u16string face = GetCommaToken(text, field);
  const size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
  // Clearing all 32 units and copying at most 31 keeps the name terminated and leaves no old
  // characters behind it.
  std::memset(lf->lfFaceName, 0, sizeof lf->lfFaceName);
  std::copy_n(face.data(), n, lf->lfFaceName);
}
