// Identifier text, ProgIDs and task memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "com/api.h"
#include "registry/registry.h"

namespace {

int hex(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Parses exactly "{8-4-4-4-12}".
bool parse_braced(std::u16string_view t, GUID* g) {
  if (t.size() != 38 || t[0] != u'{' || t[37] != u'}') return false;
  uint8_t b[16];
  int n = 0;
  for (size_t i = 1; i < 37;) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (t[i] != u'-') return false;
      ++i;
      continue;
    }
    const int hi = hex(t[i]), lo = hex(t[i + 1]);
    if (hi < 0 || lo < 0) return false;
    b[n++] = static_cast<uint8_t>(hi * 16 + lo);
    i += 2;
  }
  g->Data1 = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  g->Data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
  g->Data3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
  std::memcpy(g->Data4, b + 8, 8);
  return true;
}

LPOLESTR task_copy(const std::u16string& s) {
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
  if (out) std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(OLECHAR));
  return out;
}

// The default value of HKEY_CLASSES_ROOT\<path> as text.
bool read_default(const std::u16string& path, std::u16string& value) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  LONG r = RegQueryValueExW(k, nullptr, nullptr, &type, nullptr, &size);
  std::u16string text(size / 2 + 1, u'\0');
  if (r == ERROR_SUCCESS) r = RegQueryValueExW(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
  RegCloseKey(k);
  if (r != ERROR_SUCCESS || type != REG_SZ) return false;
  text.resize(platform_wcslen(text.c_str()));
  value = text;
  return true;
}

}  // namespace

std::string ComGuidText(REFGUID g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

bool ComGuidFromText(const std::string& text, GUID* guid) {
  return guid && parse_braced(platform_utf8_to_utf16(text), guid);
}

int StringFromGUID2(REFGUID guid, LPOLESTR text, int chars) {
  if (!text || chars < 39) return 0;
  const std::string s = ComGuidText(guid);
  for (size_t i = 0; i < s.size(); ++i) text[i] = static_cast<OLECHAR>(s[i]);
  text[s.size()] = 0;
  return 39;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
  if (!text) return E_INVALIDARG;
  *text = task_copy(platform_utf8_to_utf16(ComGuidText(clsid)));
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return StringFromCLSID(iid, text); }

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
  if (!text || !iid) return E_INVALIDARG;
  GUID g;
  if (!parse_braced(std::u16string_view(text, platform_wcslen(text)), &g)) return E_INVALIDARG;
  *iid = g;
  return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (!text || !clsid) return E_INVALIDARG;
  GUID g;
  if (parse_braced(std::u16string_view(text, platform_wcslen(text)), &g)) {
    *clsid = g;
    return S_OK;
  }
  return CLSIDFromProgID(text, clsid) == S_OK ? S_OK : CO_E_CLASSSTRING;
}

HRESULT CLSIDFromProgID(LPCOLESTR prog_id, LPCLSID clsid) {
  if (!prog_id || !clsid) return E_INVALIDARG;
  std::u16string prog(prog_id), id, next;
  // A version-independent ProgID names its current version through CurVer (one step).
  if (read_default(prog + u"\\CurVer", next) && !next.empty() && next != prog) prog = next;
  if (read_default(prog + u"\\CLSID", id)) {
    GUID g;
    if (!parse_braced(id, &g)) return CO_E_CLASSSTRING;
    *clsid = g;
    return S_OK;
  }
  return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* prog_id) {
  if (!prog_id) return E_INVALIDARG;
  *prog_id = nullptr;
  std::u16string value;
  if (!read_default(platform_utf8_to_utf16("CLSID\\" + ComGuidText(clsid) + "\\ProgID"), value) || value.empty())
    return REGDB_E_CLASSNOTREG;
  *prog_id = task_copy(value);
  return *prog_id ? S_OK : E_OUTOFMEMORY;
}

void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }
void* CoTaskMemRealloc(void* block, size_t size) { return std::realloc(block, size ? size : 1); }
void CoTaskMemFree(void* block) { std::free(block); }
