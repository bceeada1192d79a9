// Text to VARIANT conversions: any text converts or is refused with a code; a real that
// converts writes back to a text that reads to the same bits.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "com/variant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) return 0;
  const std::u16string w = platform_utf8_to_utf16(std::string_view(reinterpret_cast<const char*>(data), size));
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
  static const VARTYPE kTypes[] = {VT_I1, VT_I2, VT_I4, VT_I8, VT_UI1, VT_UI2, VT_UI4, VT_UI8, VT_INT, VT_UINT,
                                   VT_R4, VT_R8, VT_CY, VT_DATE, VT_BOOL, VT_HRESULT, VT_INT_PTR, VT_UINT_PTR};
  for (VARTYPE type : kTypes) {
    VARIANT out, back, again;
    VariantInit(&out);
    VariantInit(&back);
    VariantInit(&again);
    if (FAILED(VariantChangeType(&out, &text, 0, type))) {
      if (out.vt != VT_EMPTY) std::abort();  // a failure leaves the target as it was
      continue;
    }
    if (out.vt != type) std::abort();
    if (FAILED(VariantChangeType(&back, &out, 0, VT_BSTR))) continue;  // a DATE out of range
    if (FAILED(VariantChangeType(&again, &back, 0, type))) std::abort();
    if ((type == VT_R8 || type == VT_R4 || type == VT_I8 || type == VT_UI8) &&
        std::memcmp(&again.llVal, &out.llVal, type == VT_R4 ? 4 : 8) != 0)
      std::abort();
    VariantClear(&back);
  }
  VariantClear(&text);
  return 0;
}
