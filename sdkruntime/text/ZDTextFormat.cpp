/*
 * Implements the text format object and makes it reachable through IDispatch. The first request
 * for the dispatch table joins the interface's registered names and ids with the calls and types
 * listed here; name lookup, Invoke and type information then share that one table. Invoke ends in
 * the same get, put and Clone methods that direct callers use. The font string is the one member
 * with memory of its own: FinalConstruct allocates it, put_LogFontStr replaces it and FinalRelease
 * frees it. Clone creates its object by CLSID, so the class must be registered when it is called.
 */
#include "ZDTextFormat.h"

#include <new>
#include <vector>

#include "ZDDebugLog.h"
#include "ZDRuntimeModule.h"
#include "com/api.h"

namespace {

// The cast is unchecked: the pointer must have been made from an IZDTextFormat, as Invoke does.
IZDTextFormat* Format(IUnknown* object) { return static_cast<IZDTextFormat*>(object); }

// Binds one member of the table by its dispatch id and kind.
struct Binding {
  // Left at 0 in every binding below; the id in use comes from the registered table.
  DISPID id;
  WORD kind;
  VARTYPE result;
  VARTYPE param;  // VT_EMPTY: none
  HRESULT (*call)(IUnknown* object, VARIANT* args, VARIANT* result);
};

// The getter writes straight into the VARIANT's member, so field must be the one that belongs to
// vt. The lambdas capture nothing, which lets them convert to the plain function pointer in
// Binding.
#define ZD_GET(prop, vt, field)                                                                         \
  Binding {                                                                                             \
    0, DISPATCH_PROPERTYGET, vt, VT_EMPTY,                                                              \
        [](IUnknown* o, VARIANT*, VARIANT* r) -> HRESULT { return Format(o)->get_##prop(&r->field); } \
  }
#define ZD_PUT(prop, vt, field)                                                                       \
  Binding {                                                                                           \
    0, DISPATCH_PROPERTYPUT, VT_EMPTY, vt,                                                            \
        [](IUnknown* o, VARIANT* a, VARIANT*) -> HRESULT { return Format(o)->put_##prop(a[0].field); } \
  }

// Holds the member array and the table that points into it. The two must stay together: a copy's
// table would still point into the first object's vector.
struct BoundTable {
  std::vector<ComDispatchMember> members;
  ComDispatchTable table{};

  BoundTable() {
    const ComDispatchTable* names = ZDDispatchTable(IID_IZDTextFormat);
    // In the members' slot order: Clone, then the nine properties, each a get and a put.
    const Binding bindings[] = {
        {0, DISPATCH_METHOD, VT_DISPATCH, VT_EMPTY,
         [](IUnknown* o, VARIANT*, VARIANT* r) -> HRESULT {
           // Stays null if Clone fails, so the result then holds a null pointer. On success the
           // new reference passes to the result, and whoever clears that releases it.
           IZDTextFormat* copy = nullptr;
           const HRESULT hr = Format(o)->Clone(&copy);
           r->pdispVal = copy;
           return hr;
         }},
        ZD_GET(LogFontStr, VT_BSTR, bstrVal),        ZD_PUT(LogFontStr, VT_BSTR, bstrVal),
        ZD_GET(Color, VT_UI4, ulVal),                ZD_PUT(Color, VT_UI4, ulVal),
        ZD_GET(VerticalPos, VT_R8, dblVal),          ZD_PUT(VerticalPos, VT_R8, dblVal),
        ZD_GET(TextRectXCoord, VT_R8, dblVal),       ZD_PUT(TextRectXCoord, VT_R8, dblVal),
        ZD_GET(TextRectYCoord, VT_R8, dblVal),       ZD_PUT(TextRectYCoord, VT_R8, dblVal),
        ZD_GET(TextRectWidth, VT_R8, dblVal),        ZD_PUT(TextRectWidth, VT_R8, dblVal),
        ZD_GET(TextRectHeight, VT_R8, dblVal),       ZD_PUT(TextRectHeight, VT_R8, dblVal),
        ZD_GET(VertAlign, VT_UI4, ulVal),            ZD_PUT(VertAlign, VT_UI4, ulVal),
        ZD_GET(HorAlign, VT_UI4, ulVal),             ZD_PUT(HorAlign, VT_UI4, ulVal),
    };
    // Bindings are matched to names by position alone, so a member added or moved in the interface
    // needs the same change in the list above.
    ZDASSERT(names && names->count == sizeof bindings / sizeof bindings[0]);
    if (!names) return;
    for (UINT i = 0; i < names->count && i < sizeof bindings / sizeof bindings[0]; ++i) {
      // Starts from a copy of the registered member, which keeps its name and id; the types,
      // parameter count and call are then filled in.
      ComDispatchMember m = names->members[i];
      const Binding& b = bindings[i];
      ZDASSERT(m.kind == b.kind);
      m.result = b.result;
      m.param_count = b.param == VT_EMPTY ? 0 : 1;
      m.params[0] = b.param;
      m.call = b.call;
      members.push_back(m);
    }
    // Taken after the last push_back, because growth of the vector would move the members and
    // leave the pointer stale.
    table = ComDispatchTable{&IID_IZDTextFormat, names->name, members.data(), static_cast<UINT>(members.size())};
  }
};

#undef ZD_GET
#undef ZD_PUT

}  // namespace

const ComDispatchTable& ZDTextFormatDispatchTable() {
  // Built on the first call and kept until the program ends, so pointers to the table stay valid
  // for its users.
  static const BoundTable bound;
  return bound.table;
}

HRESULT ZDCreateTextFormat(IUnknown* outer, REFIID riid, void** ppv) {
  return ComCreateInstance<CZDTextFormat>(outer, riid, ppv);
}

HRESULT CZDTextFormat::FinalConstruct() {
  // A new object returns an empty string, not null; null is stored only when a caller puts it.
  m_bsLogFont = SysAllocString(u"");
  if (!m_bsLogFont) throw std::bad_alloc();  // creation reports E_OUTOFMEMORY
  return S_OK;
}

void CZDTextFormat::FinalRelease() {
  SysFreeString(m_bsLogFont);
  m_bsLogFont = nullptr;
}

HRESULT CZDTextFormat::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT CZDTextFormat::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // There is a single type description, at index 0, in line with the count of 1 above.
  if (index != 0) return static_cast<HRESULT>(0x8002000Bu);  // DISP_E_BADINDEX
  return ComCreateTypeInfo(&ZDTextFormatDispatchTable(), info);
}

HRESULT CZDTextFormat::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  return ComDispatchGetIDsOfNames(ZDTextFormatDispatchTable(), names, count, ids);
}

HRESULT CZDTextFormat::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* exception, UINT* arg_error) {
  // The cast chooses the base that Format casts back to. The class has other COM bases, and a
  // pointer to one of those would be misread there.
  return ComDispatchInvoke(ZDTextFormatDispatchTable(), static_cast<IZDTextFormat*>(this), id, riid, flags, params,
                           result, exception, arg_error);
}

HRESULT CZDTextFormat::Clone(IZDTextFormat** ppTxtFmt) {
  if (!ppTxtFmt) return E_POINTER;
  // A non-null pointer is reported but does not stop the call. It is overwritten on success
  // without being released, so the caller must hold its reference elsewhere.
  ZDASSERT(*ppTxtFmt == NULL);
  IZDTextFormat* copy = nullptr;
  const HRESULT hr = CoCreateInstance(CLSID_ZDTextFormatClass, nullptr, CLSCTX_ALL, IID_IZDTextFormat,
                                      reinterpret_cast<void**>(&copy));
  // Creation that succeeds without giving an object is turned into an error, so S_OK always comes
  // with a usable copy.
  if (FAILED(hr) || !copy) return FAILED(hr) ? hr : E_NOINTERFACE;  // *ppTxtFmt stays as it was
  // The vertical position is not carried over: the copy keeps a new object's 0.0.
  copy->put_Color(m_dwColor);
  // The copy allocates its own string, so later changes to either object do not reach the other.
  copy->put_LogFontStr(m_bsLogFont);
  copy->put_TextRectXCoord(m_lfTextRectX);
  copy->put_TextRectYCoord(m_lfTextRectY);
  copy->put_TextRectWidth(m_lfTextRectWidth);
  copy->put_TextRectHeight(m_lfTextRectHeight);
  copy->put_VertAlign(m_dwVertAlign);
  copy->put_HorAlign(m_dwHorAlign);
  *ppTxtFmt = copy;
  return S_OK;
}

HRESULT CZDTextFormat::get_LogFontStr(BSTR* pbsLogFont) {
  if (!pbsLogFont) return E_POINTER;
  // A stored null comes back as null with S_OK; it is not an error.
  if (!m_bsLogFont) {
    *pbsLogFont = nullptr;
    return S_OK;
  }
  // By byte length: the whole stored string comes back, NULs included.
  BSTR copy = SysAllocStringByteLen(reinterpret_cast<const char*>(m_bsLogFont), SysStringByteLen(m_bsLogFont));
  if (!copy) return E_OUTOFMEMORY;
  *pbsLogFont = copy;
  return S_OK;
}

HRESULT CZDTextFormat::put_LogFontStr(BSTR bsLogFont) {
  // Covers the object's own string put back, and null put over null.
  if (bsLogFont == m_bsLogFont) return S_OK;
  BSTR copy = nullptr;
  if (bsLogFont) {
    copy = SysAllocString(bsLogFont);  // up to the first NUL
    if (!copy) throw std::bad_alloc();
  }
  // The old string is freed only once the new one exists, so a failed allocation leaves the object
  // as it was.
  SysFreeString(m_bsLogFont);
  m_bsLogFont = copy;
  return S_OK;
}

// Writes a getter and a setter for a plain member. Values are stored unchecked, negative sizes and
// unknown alignments included; a getter refuses only a null pointer.
#define ZD_PROPERTY(prop, type, field) \
  HRESULT CZDTextFormat::get_##prop(type* out) {  \
    if (!out) return E_POINTER;                   \
    *out = field;                                 \
    return S_OK;                                  \
  }                                               \
  HRESULT CZDTextFormat::put_##prop(type value) { \
    field = value;                                \
    return S_OK;                                  \
  }
ZD_PROPERTY(Color, ULONG, m_dwColor)
ZD_PROPERTY(VerticalPos, double, m_lfVerticalPos)
ZD_PROPERTY(TextRectXCoord, double, m_lfTextRectX)
ZD_PROPERTY(TextRectYCoord, double, m_lfTextRectY)
ZD_PROPERTY(TextRectWidth, double, m_lfTextRectWidth)
ZD_PROPERTY(TextRectHeight, double, m_lfTextRectHeight)
ZD_PROPERTY(VertAlign, ULONG, m_dwVertAlign)
ZD_PROPERTY(HorAlign, ULONG, m_dwHorAlign)
#undef ZD_PROPERTY
