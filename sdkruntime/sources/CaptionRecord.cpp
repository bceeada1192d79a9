/*
 * Moves captions between the COM text format object and the plain CaptionRecord, and manages the
 * one resource a record owns, its BSTR text. Both filling functions copy the new text before they
 * free the old one, so a failed allocation leaves the target record as it was. Records copied by
 * plain assignment would share one text, hence the separate copy and free functions.
 */
#include "CaptionRecord.h"

#include <cstring>
#include <new>

namespace {

BSTR CopyText(const BSTR text) {
  if (!text) return nullptr;
  // Copies by stored length, so embedded zero characters survive; an empty text stays distinct
  // from null.
  BSTR copy = SysAllocStringLen(text, SysStringLen(text));
  if (!copy) throw std::bad_alloc();
  return copy;
}

std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

}  // namespace

void TextFormatToRecord(CaptionRecord& record, IZDTextFormat* format, const BSTR text, double start, double end) {
  // Must come before the record is freed, as the text passed in may be the record's own.
  BSTR copy = CopyText(text);
  FreeCaptionRecord(record);
  record = CaptionRecord{};
  record.text = copy;
  record.start = start;
  record.end = end;
  if (!format) return;
  // The getters' results are not checked; the reset above supplies zeros for values a failing
  // getter does not write.
  format->get_Color(&record.color);
  format->get_TextRectXCoord(&record.rectX);
  format->get_TextRectYCoord(&record.rectY);
  format->get_TextRectWidth(&record.rectWidth);
  format->get_TextRectHeight(&record.rectHeight);
  format->get_VertAlign(&record.vertAlign);
  format->get_HorAlign(&record.horAlign);
  BSTR font = nullptr;
  if (SUCCEEDED(format->get_LogFontStr(&font))) {
    // StringToLogFont bounds the face name to the record's 32 characters.
    StringToLogFont(&record.font, Text(font));
  }
  SysFreeString(font);
}

void CopyCaptionRecord(CaptionRecord& dst, const CaptionRecord& src) {
  // Besides saving work, this keeps memcpy from getting the same object as source and target,
  // which it does not allow.
  if (&dst == &src) return;
  BSTR copy = CopyText(src.text);
  SysFreeString(dst.text);
  dst.text = copy;
  dst.color = src.color;
  dst.start = src.start;
  dst.end = src.end;
  dst.rectX = src.rectX;
  dst.rectY = src.rectY;
  dst.rectWidth = src.rectWidth;
  dst.rectHeight = src.rectHeight;
  dst.vertAlign = src.vertAlign;
  dst.horAlign = src.horAlign;
  std::memcpy(&dst.font, &src.font, sizeof dst.font);
}

void FreeCaptionRecord(CaptionRecord& record) {
  SysFreeString(record.text);
  // Makes a second call harmless, since SysFreeString accepts null.
  record.text = nullptr;
}

HRESULT RecordToTextFormat(const CaptionRecord& record, IZDTextFormat* format) {
  if (!format) return E_POINTER;
  const std::u16string font = LogFontToString(record.font);
  BSTR bsFont = SysAllocStringLen(font.data(), static_cast<UINT>(font.size()));
  if (!bsFont) return E_OUTOFMEMORY;
  HRESULT hr = format->put_LogFontStr(bsFont);
  SysFreeString(bsFont);
  // Nothing is rolled back: if the colour fails, the font is already written and the rectangle is
  // not.
  if (SUCCEEDED(hr)) hr = format->put_Color(record.color);
  if (SUCCEEDED(hr)) hr = format->put_TextRectXCoord(record.rectX);
  if (SUCCEEDED(hr)) hr = format->put_TextRectYCoord(record.rectY);
  if (SUCCEEDED(hr)) hr = format->put_TextRectWidth(record.rectWidth);
  if (SUCCEEDED(hr)) hr = format->put_TextRectHeight(record.rectHeight);
  if (SUCCEEDED(hr)) hr = format->put_VertAlign(record.vertAlign);
  if (SUCCEEDED(hr)) hr = format->put_HorAlign(record.horAlign);
  return hr;
}
