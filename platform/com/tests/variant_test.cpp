// BSTR and VARIANT: layout, copies, comparison and the conversions as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "com/com.h"

namespace {

// Checks the BSTR and VARIANT functions, largely through tables of input and expected result. The
// helpers build values of a given type, and show turns a VARIANT into text that carries both type
// and value, so one string comparison covers both. Seven is a dispatch object with a visible
// reference count, which lets the tests see whether copies and conversions give back what they
// take. The conversion table runs each row twice, once into a separate result and once in place.
BSTR bstr(const char* utf8) {
  std::u16string w = platform_utf8_to_utf16(utf8);
  return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// The length comes from the string's prefix, so embedded zeros are kept. A null BSTR has length 0
// and gives an empty text.
std::string text(BSTR b) { return platform_utf16_to_utf8(std::u16string_view(b ? b : u"", SysStringLen(b))); }

// Sets only the type. The caller must fill the matching member before the value is read, copied or
// cleared.
VARIANT make(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}
VARIANT i4(LONG x) { VARIANT v = make(VT_I4); v.lVal = x; return v; }
VARIANT r8(double x) { VARIANT v = make(VT_R8); v.dblVal = x; return v; }
// The VARIANT owns the new string, so it must be passed to VariantClear in the end.
VARIANT str(const char* s) { VARIANT v = make(VT_BSTR); v.bstrVal = bstr(s); return v; }

// The value of a converted VARIANT as text, for the tables.
std::string show(const VARIANT& v) {
  // The type word comes first, so a 7 of the wrong type doesn't match: "i4 7" differs from "int
  // 7".
  switch (v.vt) {
    case VT_EMPTY: return "empty";
    case VT_NULL: return "null";
    // The cast keeps -1 from showing as 255 where plain char is unsigned.
    case VT_I1: return "i1 " + std::to_string(static_cast<signed char>(v.cVal));
    case VT_I2: return "i2 " + std::to_string(v.iVal);
    case VT_I4: return "i4 " + std::to_string(v.lVal);
    case VT_INT: return "int " + std::to_string(v.intVal);
    case VT_HRESULT: return "hresult " + std::to_string(v.lVal);
    case VT_I8: return "i8 " + std::to_string(v.llVal);
    case VT_INT_PTR: return "int_ptr " + std::to_string(v.intptrVal);
    case VT_UI1: return "ui1 " + std::to_string(v.bVal);
    case VT_UI2: return "ui2 " + std::to_string(v.uiVal);
    case VT_UI4: return "ui4 " + std::to_string(v.ulVal);
    case VT_UINT: return "uint " + std::to_string(v.uintVal);
    case VT_UI8: return "ui8 " + std::to_string(v.ullVal);
    case VT_UINT_PTR: return "uint_ptr " + std::to_string(v.uintptrVal);
    case VT_BOOL: return "bool " + std::to_string(v.boolVal);
    case VT_R4: return "r4 " + std::to_string(v.fltVal);
    // std::to_string prints six decimals, which is enough for the table but not to prove an exact
    // round trip; a separate test compares the bits.
    case VT_R8: return "r8 " + std::to_string(v.dblVal);
    case VT_DATE: return "date " + std::to_string(v.date);
    // Shows the raw integer, which counts ten-thousandths: -0.5 appears as -5000.
    case VT_CY: return "cy " + std::to_string(v.cyVal.int64);
    case VT_ERROR: return "error " + std::to_string(v.scode);
    case VT_BSTR: return "bstr \"" + text(v.bstrVal) + "\"";
    // Types without a text of their own, such as VT_UNKNOWN, show only their number, so their
    // contents aren't compared.
    default: return "vt " + std::to_string(v.vt);
  }
}

// A dispatch object whose value property is 7.
class Seven final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) return GetInterface(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ref.increment(); }
  // Never deletes, because the object lives on the test's stack.
  ULONG Release() override { return ref.decrement(); }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    // Answers only a property read of the default member with somewhere to put the result. The
    // flag is tested as a bit, so a call that combines it with others is served too.
    if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || !result) return DISP_E_MEMBERNOTFOUND;
    *result = i4(7);
    return S_OK;
  }
  // Starts at 1 for the test itself; tests expect to find 1 again once their VARIANTs are cleared.
  RefCount ref{1};
};

}  // namespace

TEST(Bstr, LayoutLengthsAndRefusedSizes) {
  BSTR s = SysAllocString(u"abc");
  uint32_t prefix;
  // The length sits in the four bytes before the first character and counts bytes without the
  // terminator: 3 characters make 6.
  std::memcpy(&prefix, reinterpret_cast<const uint8_t*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);
  BSTR odd = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  // The character count is the byte count halved and rounded down, so 3 bytes are 1 character, yet
  // the byte after the third must still be zero.
  EXPECT_EQ(SysStringLen(odd), 1u);
  EXPECT_EQ(reinterpret_cast<const char*>(odd)[3], 0);
  SysFreeString(odd);
  BSTR zeros = SysAllocStringLen(nullptr, 4);
  // Runs to 4 inclusive: four characters zeroed for want of a source, and the terminator after
  // them.
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(zeros[i], 0);
  // The call replaces the pointer it is given, so the old string must not be used or freed
  // afterwards.
  EXPECT_TRUE(SysReAllocString(&zeros, u"x"));
  EXPECT_EQ(text(zeros), "x");
  SysFreeString(zeros);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  // A length L - 2 taken from a stored L below 2 wraps: refused, not allocated.
  for (UINT stored : {0u, 1u}) EXPECT_EQ(SysAllocStringByteLen(nullptr, stored - 2), nullptr) << stored;
  // Doubled to bytes, this length is 2^32, which would wrap to 0 in 32 bits. It has to be refused
  // before the multiplication can mislead the allocation.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
}

TEST(Bstr, ComparisonIsOrdinalWithOptionalAsciiCase) {
  // Order follows code units: "B" (66) comes before "a" (97), but ignoring case reverses that, as
  // b follows a. A prefix sorts before the longer text, and "é" (233) comes after "z" (122).
  struct Row {
    const char* a;
    const char* b;
    ULONG flags;
    HRESULT result;
  } rows[] = {
      {"", "", 0, VARCMP_EQ},       {"abc", "abc", 0, VARCMP_EQ}, {"abc", "abd", 0, VARCMP_LT},
      {"abd", "abc", 0, VARCMP_GT}, {"ab", "abc", 0, VARCMP_LT},  {"B", "a", 0, VARCMP_LT},
      {"B", "a", NORM_IGNORECASE, VARCMP_GT}, {"ABC", "abc", NORM_IGNORECASE, VARCMP_EQ},
      {"é", "z", 0, VARCMP_GT},
  };
  for (const Row& r : rows) {
    BSTR a = bstr(r.a), b = bstr(r.b);
    EXPECT_EQ(VarBstrCmp(a, b, LOCALE_USER_DEFAULT, r.flags), r.result) << r.a << " / " << r.b;
    SysFreeString(a);
    SysFreeString(b);
  }
  BSTR empty = bstr("");
  // A null BSTR counts as an empty string.
  EXPECT_EQ(VarBstrCmp(nullptr, empty, LOCALE_USER_DEFAULT, 0), VARCMP_EQ);
  SysFreeString(empty);
}

TEST(Variant, CopyAndClearOwnTheirContents) {
  VARIANT a = make(VT_BSTR);
  // The embedded zero shows that the copy goes by stored length; a copy that stopped at the zero
  // would lose the last character.
  a.bstrVal = SysAllocStringLen(u"a\0b", 3);
  VARIANT b = i4(5);
  // The destination already holds a value, which the copy replaces. Its string must be a separate
  // one, as both VARIANTs are cleared below.
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_NE(b.bstrVal, a.bstrVal);
  EXPECT_EQ(SysStringLen(b.bstrVal), 3u);
  EXPECT_EQ(std::memcmp(b.bstrVal, a.bstrVal, 6), 0);
  VariantClear(&a);
  VariantClear(&b);
  EXPECT_EQ(b.vt, VT_EMPTY);
  Seven seven;
  VARIANT d = make(VT_DISPATCH);
  // Stored without AddRef, so d only borrows the object and must not be cleared: that would
  // release the test's own reference.
  d.pdispVal = &seven;
  VARIANT c;
  VariantInit(&c);
  ASSERT_EQ(VariantCopy(&c, &d), S_OK);
  // Copying an interface takes a reference, from 1 to 2, and clearing the copy gives it back.
  EXPECT_EQ(seven.ref.value(), 2u);
  VariantClear(&c);
  EXPECT_EQ(seven.ref.value(), 1u);
  // Arrays aren't supported, so both clearing and copying report a bad type.
  VARIANT bad = make(VT_ARRAY | VT_I4);
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantCopy(&c, &bad), DISP_E_BADVARTYPE);
}

TEST(Variant, ChangeTypeTable) {
  // Builds a source value in one expression: the type is set first, then the given function fills
  // the matching member.
  auto with = [](VARTYPE vt, auto set) {
    VARIANT v = make(vt);
    set(v);
    return v;
  };
  // Each row owns its source. A null value marks a row that must fail. Limits apply after scaling:
  // 1e15 as currency needs 1e19 ten-thousandths, more than the 9.22e18 or so that 64 signed bits
  // hold. Halves go to the even neighbour, so a currency of 25000 (2.5) gives 2 and 35000 (3.5)
  // gives 4.
  struct Row {
    const char* what;
    VARIANT src;
    VARTYPE type;
    USHORT flags;
    HRESULT result;
    const char* value;
  } rows[] = {
      // The parameter framework's cases: a true bool read as a number is non-zero (so a
      // bool parameter commits true and reads back 1); "5" reads as 5; "two" fails.
      {"bool true to i4", with(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), VT_I4, 0, S_OK, "i4 -1"},
      {"bool true to ui4", with(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), VT_UI4, 0, S_OK, "ui4 4294967295"},
      {"i4 1 to bool", i4(1), VT_BOOL, 0, S_OK, "bool -1"},
      {"i4 0 to bool", i4(0), VT_BOOL, 0, S_OK, "bool 0"},
      {"text 5 to i4", str("5"), VT_I4, 0, S_OK, "i4 5"},
      {"text with spaces", str("  -12 "), VT_I2, 0, S_OK, "i2 -12"},
      {"text two to i4", str("two"), VT_I4, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"empty text to i4", str(""), VT_I4, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"text 2.5 to i4", str("2.5"), VT_I4, 0, S_OK, "i4 2"},
      {"text true to bool", str("TRUE"), VT_BOOL, 0, S_OK, "bool -1"},
      {"text false to bool", str("false"), VT_BOOL, 0, S_OK, "bool 0"},
      {"text 2 to bool", str("2"), VT_BOOL, 0, S_OK, "bool -1"},
      {"text max ui8", str("18446744073709551615"), VT_UI8, 0, S_OK, "ui8 18446744073709551615"},
      {"text min i8", str("-9223372036854775808"), VT_I8, 0, S_OK, "i8 -9223372036854775808"},
      // Overflows.
      {"text past i8", str("99999999999999999999"), VT_I8, 0, DISP_E_OVERFLOW, nullptr},
      {"r8 to i4", r8(3e9), VT_I4, 0, DISP_E_OVERFLOW, nullptr},
      {"i4 256 to ui1", i4(256), VT_UI1, 0, DISP_E_OVERFLOW, nullptr},
      {"i4 -129 to i1", i4(-129), VT_I1, 0, DISP_E_OVERFLOW, nullptr},
      {"i4 -1 to ui4", i4(-1), VT_UI4, 0, DISP_E_OVERFLOW, nullptr},
      {"ui8 2^63 to i8", with(VT_UI8, [](VARIANT& v) { v.ullVal = 1ull << 63; }), VT_I8, 0, DISP_E_OVERFLOW, nullptr},
      {"r8 to r4", r8(1e39), VT_R4, 0, DISP_E_OVERFLOW, nullptr},
      {"r8 to cy", r8(1e15), VT_CY, 0, DISP_E_OVERFLOW, nullptr},
      {"nan to i4", r8(std::nan("")), VT_I4, 0, DISP_E_OVERFLOW, nullptr},
      {"r8 to date", r8(3e6), VT_DATE, 0, DISP_E_OVERFLOW, nullptr},
      {"i4 edge to i2", i4(32767), VT_I2, 0, S_OK, "i2 32767"},
      // Rounding half to even.
      {"2.5 to i4", r8(2.5), VT_I4, 0, S_OK, "i4 2"},
      {"3.5 to i4", r8(3.5), VT_I4, 0, S_OK, "i4 4"},
      {"-2.5 to i4", r8(-2.5), VT_I4, 0, S_OK, "i4 -2"},
      {"cy 2.5 to i4", with(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 25000; }), VT_I4, 0, S_OK, "i4 2"},
      {"cy 3.5 to i4", with(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 35000; }), VT_I4, 0, S_OK, "i4 4"},
      // Texts.
      {"i4 to text", i4(-42), VT_BSTR, 0, S_OK, "bstr \"-42\""},
      {"ui8 to text", with(VT_UI8, [](VARIANT& v) { v.ullVal = ~0ull; }), VT_BSTR, 0, S_OK, "bstr \"18446744073709551615\""},
      {"bool to text", with(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), VT_BSTR, 0, S_OK, "bstr \"-1\""},
      {"bool to alpha text", with(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), VT_BSTR, VARIANT_ALPHABOOL, S_OK, "bstr \"True\""},
      {"cy to text", with(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 12345678; }), VT_BSTR, 0, S_OK, "bstr \"1234.5678\""},
      {"cy whole to text", with(VT_CY, [](VARIANT& v) { v.cyVal.int64 = -50000; }), VT_BSTR, 0, S_OK, "bstr \"-5\""},
      {"text to cy", str("-0.5"), VT_CY, 0, S_OK, "cy -5000"},
      {"date to text", with(VT_DATE, [](VARIANT& v) { v.date = 0; }), VT_BSTR, 0, S_OK, "bstr \"1899-12-30\""},
      {"date time to text", with(VT_DATE, [](VARIANT& v) { v.date = 45000.5; }), VT_BSTR, 0, S_OK, "bstr \"2023-03-15 12:00:00\""},
      {"text to date", str("2023-03-15 12:00:00"), VT_DATE, 0, S_OK, "date 45000.500000"},
      {"bad date text", str("2023-02-30"), VT_DATE, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"empty to i4", make(VT_EMPTY), VT_I4, 0, S_OK, "i4 0"},
      {"empty to text", make(VT_EMPTY), VT_BSTR, 0, S_OK, "bstr \"\""},
      {"null to i4", make(VT_NULL), VT_I4, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"error to i4", with(VT_ERROR, [](VARIANT& v) { v.scode = 5; }), VT_I4, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"error to error", with(VT_ERROR, [](VARIANT& v) { v.scode = 5; }), VT_ERROR, 0, S_OK, "error 5"},
      {"hresult to i4", with(VT_HRESULT, [](VARIANT& v) { v.lVal = -2147467259; }), VT_I4, 0, S_OK, "i4 -2147467259"},
      {"int_ptr to uint_ptr", with(VT_INT_PTR, [](VARIANT& v) { v.intptrVal = 7; }), VT_UINT_PTR, 0, S_OK, "uint_ptr 7"},
      {"r4 to r8", with(VT_R4, [](VARIANT& v) { v.fltVal = 0.5f; }), VT_R8, 0, S_OK, "r8 0.500000"},
      {"unknown to text", with(VT_UNKNOWN, [](VARIANT& v) { v.punkVal = nullptr; }), VT_BSTR, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"to an array", i4(1), VT_ARRAY | VT_I4, 0, DISP_E_BADVARTYPE, nullptr},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A known starting value, so that a failed conversion can be seen to have left the result
    // alone.
    VARIANT out = i4(123);
    EXPECT_EQ(VariantChangeType(&out, &r.src, r.flags, r.type), r.result);
    if (r.value) EXPECT_EQ(show(out), r.value);
    else EXPECT_EQ(show(out), "i4 123");  // a failure changes nothing
    // The same in place: a failure leaves the source as it was.
    VARIANT in;
    VariantInit(&in);
    // Works on a copy, because the in-place conversion consumes its source and the row's own value
    // is still to be cleared.
    ASSERT_EQ(VariantCopy(&in, &r.src), S_OK);
    const std::string before = show(in);
    // Source and destination are the same VARIANT, so the old contents must be read before they
    // are released or overwritten.
    EXPECT_EQ(VariantChangeType(&in, &in, r.flags, r.type), r.result);
    EXPECT_EQ(show(in), r.value ? r.value : before);
    VariantClear(&in);
    VariantClear(&out);
    VariantClear(&r.src);
  }
}

TEST(Variant, RealsAndTextRoundTripExactly) {
  // Chosen for the edges: fractions with no exact binary form, the smallest and largest
  // magnitudes, negative zero, and a value large enough to tempt a printer into exponents.
  const double doubles[] = {0.1, 1.0 / 3.0, -2.5e-300, 5e-324, 1.7976931348623157e308, 123456789.125, -0.0, 1e21};
  for (double d : doubles) {
    VARIANT v = r8(d), t, back;
    VariantInit(&t);
    VariantInit(&back);
    ASSERT_EQ(VariantChangeType(&t, &v, 0, VT_BSTR), S_OK);
    ASSERT_EQ(VariantChangeType(&back, &t, 0, VT_R8), S_OK) << text(t.bstrVal);
    // Compares the bits, because == treats -0.0 and 0.0 as equal and would miss a lost sign.
    EXPECT_EQ(std::memcmp(&back.dblVal, &d, sizeof d), 0) << text(t.bstrVal);
    VariantClear(&t);
  }
  // The last literal can't be held in a float and is already rounded to 16777216 here. With no
  // negative zero among these, plain equality is enough.
  for (float f : {0.1f, 3.4028235e38f, 1e-45f, 16777217.0f}) {
    VARIANT v = make(VT_R4), t, back;
    v.fltVal = f;
    VariantInit(&t);
    VariantInit(&back);
    ASSERT_EQ(VariantChangeType(&t, &v, 0, VT_BSTR), S_OK);
    ASSERT_EQ(VariantChangeType(&back, &t, 0, VT_R4), S_OK) << text(t.bstrVal);
    EXPECT_EQ(back.fltVal, f) << text(t.bstrVal);
    VariantClear(&t);
  }
}

TEST(Variant, DispatchSourcesReadTheirValueProperty) {
  Seven seven;
  VARIANT d = make(VT_DISPATCH);
  d.pdispVal = &seven;
  VARIANT out;
  VariantInit(&out);
  // The conversion asks the object for its value property, gets the i4 7 from Invoke, and turns
  // that into text.
  ASSERT_EQ(VariantChangeType(&out, &d, 0, VT_BSTR), S_OK);
  EXPECT_EQ(show(out), "bstr \"7\"");
  VariantClear(&out);
  // With this flag the value property may not be read, which leaves an object with no number to
  // give.
  EXPECT_EQ(VariantChangeType(&out, &d, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
  // Going from one interface type to another needs no value property, so the same flag does no
  // harm here. The result holds a reference of its own, returned by the clear below.
  ASSERT_EQ(VariantChangeType(&out, &d, VARIANT_NOVALUEPROP, VT_UNKNOWN), S_OK);
  EXPECT_EQ(out.punkVal, static_cast<IUnknown*>(&seven));
  VariantClear(&out);
  // Back at 1, so none of the conversions, the refused one included, kept a reference.
  EXPECT_EQ(seven.ref.value(), 1u);
}
