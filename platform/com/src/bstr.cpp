// BSTR allocation and comparison.
#include <cstdlib>
#include <cstring>

#include "com/bstr.h"

namespace {

constexpr UINT kMaxBytes = 0x7FFFFFF0u;

BSTR allocate(const void* data, UINT bytes) {
  if (bytes > kMaxBytes) return nullptr;  // also catches a length that wrapped below zero
  auto* base = static_cast<uint8_t*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR) + 1));
  if (!base) return nullptr;
  const uint32_t len = bytes;
  std::memcpy(base, &len, sizeof len);
  uint8_t* text = base + sizeof(uint32_t);
  if (data) std::memcpy(text, data, bytes);
  else std::memset(text, 0, bytes);
  std::memset(text + bytes, 0, sizeof(OLECHAR) + 1);  // terminator, whatever the length's parity
  return reinterpret_cast<BSTR>(text);
}

uint8_t* base_of(BSTR s) { return reinterpret_cast<uint8_t*>(s) - sizeof(uint32_t); }

OLECHAR fold(OLECHAR c) { return (c >= u'a' && c <= u'z') ? static_cast<OLECHAR>(c - u'a' + u'A') : c; }

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  const size_t chars = platform_wcslen(text);
  if (chars > kMaxBytes / 2) return nullptr;
  return allocate(text, static_cast<UINT>(chars * 2));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT chars) {
  if (chars > kMaxBytes / 2) return nullptr;
  return allocate(text, chars * 2);
}

BSTR SysAllocStringByteLen(const char* data, UINT bytes) { return allocate(data, bytes); }

void SysFreeString(BSTR text) {
  if (text) std::free(base_of(text));
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  uint32_t len;
  std::memcpy(&len, base_of(text), sizeof len);
  return len;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / 2; }

INT SysReAllocStringLen(BSTR* old, const OLECHAR* text, UINT chars) {
  if (!old) return FALSE;
  BSTR fresh = SysAllocStringLen(text, chars);
  if (!fresh) return FALSE;
  SysFreeString(*old);
  *old = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* old, const OLECHAR* text) {
  if (!old) return FALSE;
  BSTR fresh = text ? SysAllocString(text) : nullptr;
  if (text && !fresh) return FALSE;
  SysFreeString(*old);
  *old = fresh;
  return TRUE;
}

HRESULT VarBstrCmp(BSTR left, BSTR right, LCID, ULONG flags) {
  const UINT a = SysStringLen(left), b = SysStringLen(right);
  const bool fold_case = (flags & NORM_IGNORECASE) != 0;
  for (UINT i = 0; i < a && i < b; ++i) {
    OLECHAR x = left[i], y = right[i];
    if (fold_case) {
      x = fold(x);
      y = fold(y);
    }
    if (x != y) return x < y ? VARCMP_LT : VARCMP_GT;
  }
  return a == b ? VARCMP_EQ : (a < b ? VARCMP_LT : VARCMP_GT);
}
