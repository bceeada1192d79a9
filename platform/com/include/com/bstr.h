// BSTR: UTF-16 text in task memory with its byte length (32-bit) before the first character
// and a two-byte terminator after the last. A null BSTR is the empty text. Lengths that do not
// fit (byte length above 0x7FFFFFF0, as a length of L - 2 taken from a stored L < 2 would be)
// give a null BSTR: callers report E_OUTOFMEMORY.
#pragma once

#include "com/types.h"

BSTR SysAllocString(const OLECHAR* text);
// `chars` characters copied from `text` (zero-filled when null), then the terminator.
BSTR SysAllocStringLen(const OLECHAR* text, UINT chars);
// `bytes` bytes copied from `data` (zero-filled when null), then the terminator.
BSTR SysAllocStringByteLen(const char* data, UINT bytes);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
// Replaces *old with a new copy; FALSE (and *old kept) when it cannot be allocated.
INT SysReAllocString(BSTR* old, const OLECHAR* text);
INT SysReAllocStringLen(BSTR* old, const OLECHAR* text, UINT chars);

// Comparison results.
constexpr HRESULT VARCMP_LT = 0;
constexpr HRESULT VARCMP_EQ = 1;
constexpr HRESULT VARCMP_GT = 2;
constexpr HRESULT VARCMP_NULL = 3;
constexpr DWORD NORM_IGNORECASE = 0x1;

// Compares by UTF-16 code units (ordinal), whatever the locale; with NORM_IGNORECASE ASCII
// letters compare without case. A null BSTR equals the empty text. One collation on every
// machine, so ordered maps keyed by texts have one order.
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID locale, ULONG flags);
