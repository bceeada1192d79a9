// Fonts as one line of text: the fourteen members of a LOGFONTW, comma separated.
#pragma once

#include <cstdint>
#include <string>

constexpr int LF_FACESIZE = 32;

// The Win32 font record, wide characters as UTF-16 code units.
struct LOGFONTW {
  int32_t lfHeight;
  int32_t lfWidth;
  int32_t lfEscapement;
  int32_t lfOrientation;
  int32_t lfWeight;
  uint8_t lfItalic;
  uint8_t lfUnderline;
  uint8_t lfStrikeOut;
  uint8_t lfCharSet;
  uint8_t lfOutPrecision;
  uint8_t lfClipPrecision;
  uint8_t lfQuality;
  uint8_t lfPitchAndFamily;
  char16_t lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW keeps the Win32 layout");

// "h,w,esc,orient,weight,italic,underline,strikeout,charset,outprec,clipprec,quality,pitch,face":
// the numbers in signed decimal (the 8-bit members unsigned), the face name up to its NUL.
std::u16string LogFontToString(const LOGFONTW& lf);
// Fills every member from such a text; never fails (see the README for the token rule). A face
// name longer than 31 characters is cut to 31.
void StringToLogFont(LOGFONTW* lf, const std::u16string& text);

// The text helpers the font text is made of.
// The decimal text of `value` followed by one comma.
std::u16string IntToStringComma(int32_t value);
// The field at zero-based `index` of `text` for the separator `sep` (see StringToLogFont).
std::u16string GetToken(const std::u16string& text, int index, const std::u16string& sep);
std::u16string GetCommaToken(const std::u16string& text, int index);
// The C runtime's _wtol: white space skipped, an optional sign, digits to the first other
// character; no digits give 0, values past the 32-bit range saturate.
int32_t WideToLong(const std::u16string& text);
