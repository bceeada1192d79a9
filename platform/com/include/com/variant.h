// VARIANT and its conversions, and the IDispatch declaration it holds.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_INT_PTR = 37,
  VT_UINT_PTR = 38,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
};

struct IDispatch;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    INT_PTR intptrVal;
    UINT_PTR uintptrVal;
    void* byref;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } brecVal;
  };
};
static_assert(sizeof(VARIANT) == 24, "VARIANT is 24 bytes on a 64-bit platform");
using VARIANTARG = VARIANT;

inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr DISPID DISPID_VALUE = 0;
constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;

struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

struct ITypeInfo;

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, UINT* arg_error) = 0;
};

// ChangeType flags.
constexpr USHORT VARIANT_NOVALUEPROP = 0x1;
constexpr USHORT VARIANT_ALPHABOOL = 0x2;

void VariantInit(VARIANT* v);
// Frees a BSTR, releases an interface; VT_EMPTY afterwards. DISP_E_BADVARTYPE for a type this
// layer does not hold (the VARIANT is left as it is).
HRESULT VariantClear(VARIANT* v);
// Clears `dest`, then copies `src` (a new BSTR, an interface with a reference added).
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts `src` to `type` into `dest` (which may be `src`). On failure `dest` is unchanged.
// Integers convert exactly or fail with DISP_E_OVERFLOW; reals round half to even; VT_BOOL
// is -1 or 0 and any non-zero number is true; texts are read and written in the C locale:
// numbers in decimal (reals in the shortest form that reads back to the same value), VT_BOOL
// as "-1"/"0" (with VARIANT_ALPHABOOL "True"/"False"; "true"/"false" in any case are read),
// VT_CY with up to four decimals, VT_DATE as "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS". Text
// that is not a number fails with DISP_E_TYPEMISMATCH. VT_ERROR converts only to itself;
// VT_HRESULT is held like a 32-bit signed integer. A VT_DISPATCH source is read through its
// value property unless `flags` holds VARIANT_NOVALUEPROP. VT_BYREF and arrays are not held
// (DISP_E_BADVARTYPE).
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE type);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID locale, USHORT flags, VARTYPE type);
