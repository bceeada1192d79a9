/*
 * Helpers between the property pages' controls and the configuration's parameters: they parse
 * typed text, read combo entries and move integers in and out of VARIANTs. A parameter has a
 * committed and a pending value, chosen by the flag of GetValue and SetValue, and the writes here
 * touch the pending one.
 */
#include "FramePageParams.h"

#include <cerrno>
#include <cstdlib>

#include "ui/controls.h"
#include "ui/window.h"

bool FrameParseNumber(const std::string& text, long long* out) {
  const char* s = text.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  const long long n = std::strtoll(s, &end, 10);
  if (end == s || errno == ERANGE) return false;
  while (*end == ' ') ++end;
  // Trailing spaces pass and other text does not: "12 " gives 12, "12x" fails and leaves *out
  // untouched.
  if (*end) return false;
  *out = n;
  return true;
}

std::string FrameComboText(HWND combo, int index) {
  const LRESULT n = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (n < 0) return {};
  // The reported length leaves out the terminator that CB_GETLBTEXT writes, so the buffer has one
  // byte more and is cut back afterwards.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(n));
  return text;
}

int FrameParamInt(IParamConfig* p, bool committed) {
  if (!p) return 0;
  VARIANT v{};
  int x = 0;
  if (SUCCEEDED(p->GetValue(&v, committed ? TRUE : FALSE))) VariantToValue(&v, &x);
  VariantClear(&v);
  return x;
}

int FrameConfigInt(IModuleConfig* c, const GUID& id, int fallback) {
  IParamConfig* p = nullptr;
  // The fallback covers a missing configuration or parameter; a parameter that exists but cannot
  // be read gives 0.
  if (!c || FAILED(c->GetParam(&id, &p)) || !p) return fallback;
  const int x = FrameParamInt(p, true);
  p->Release();
  return x;
}

void FramePendInt(IParamConfig* p, int value) {
  if (!p) return;
  VARIANT v{};
  ValueToVariant(value, &v);
  p->SetValue(&v, FALSE);
}

// Undoes an edit by writing the committed value over the pending one, and skips the write when
// they already agree.
void FrameResetPending(IParamConfig* p) {
  if (p && FrameParamInt(p, false) != FrameParamInt(p, true)) FramePendInt(p, FrameParamInt(p, true));
}

std::vector<std::pair<int, std::string>> FrameValueList(IParamConfig* p) {
  std::vector<std::pair<int, std::string>> out;
  LONG n = 0;
  if (!p || FAILED(p->ListValidValues(&n, nullptr, nullptr)) || n <= 0) return out;
  std::vector<VARIANT> values(static_cast<size_t>(n));
  std::vector<BSTR> names(static_cast<size_t>(n), nullptr);
  if (SUCCEEDED(p->ListValidValues(&n, values.data(), names.data()))) {
    for (LONG i = 0; i < n; ++i) {
      int x = 0;
      VariantToValue(&values[static_cast<size_t>(i)], &x);
      KVWideText text(names[static_cast<size_t>(i)]);
      out.emplace_back(x, text.ToAnsi());
    }
  }
  // Runs even when the second call failed: both arrays start zeroed, and freeing a null BSTR or
  // clearing an empty VARIANT does nothing.
  for (LONG i = 0; i < n; ++i) {
    SysFreeString(names[static_cast<size_t>(i)]);
    VariantClear(&values[static_cast<size_t>(i)]);
  }
  return out;
}

bool FrameTextToInt(IParamConfig* p, const std::string& text, int* value) {
  if (!p) return false;
  const std::u16string wide(text.begin(), text.end());
  VARIANT v{};
  const bool ok = SUCCEEDED(p->TextToValue(wide.c_str(), &v)) && SUCCEEDED(VariantToValue(&v, value));
  VariantClear(&v);
  return ok;
}

HRESULT FrameConfigSink::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown) {
    *ppv = static_cast<IUnknown*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
