// The caption record: one caption as the picture and video sources hand it to the engine media
// source (by value) and as the edit data keeps it. Field order as the engine takes it, at
// native width: the text is a pointer (a BSTR the record owns), the numbers keep their sizes.
#pragma once

#include <cstddef>

#include "LogFontText.h"
#include "ZDInterfaces.h"

struct CaptionRecord {
  BSTR text = nullptr;        // owned copy of the caption text
  ULONG color = 0;            // COLORREF, the text format's Color
  double start = 0.0;         // seconds
  double end = 0.0;           // seconds
  double rectX = 0.0;         // TextRectXCoord
  double rectY = 0.0;         // TextRectYCoord
  double rectWidth = 0.0;     // TextRectWidth
  double rectHeight = 0.0;    // TextRectHeight
  ULONG vertAlign = 0;        // VertAlign
  ULONG horAlign = 0;         // HorAlign
  LOGFONTW font{};            // LogFontStr read by StringToLogFont (face name bounded to 32)
};
static_assert(offsetof(CaptionRecord, color) == sizeof(void*), "the text pointer comes first");
static_assert(offsetof(CaptionRecord, start) % 8 == 0 && offsetof(CaptionRecord, font) ==
                  offsetof(CaptionRecord, horAlign) + sizeof(ULONG),
              "the font follows the alignments");
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW keeps the Win32 layout");

// Fills `record` from a text format, the caption text and its times: the text is copied (the
// record owns it), the font text converted; VerticalPos is not part of the record. A null
// format leaves the format fields zero. Throws std::bad_alloc when the text cannot be copied.
void TextFormatToRecord(CaptionRecord& record, IZDTextFormat* format, const BSTR text, double start, double end);
// Field by field, the text deep-copied (the old text of `dst` freed); throws std::bad_alloc.
void CopyCaptionRecord(CaptionRecord& dst, const CaptionRecord& src);
// Frees the record's text and clears it.
void FreeCaptionRecord(CaptionRecord& record);
// Writes the record's format fields into a text format (font text, colour, rectangle,
// alignments); the object's own results are returned, the first failure ending the writes.
HRESULT RecordToTextFormat(const CaptionRecord& record, IZDTextFormat* format);
