// Dual interfaces for late-binding clients: a dispatch table built from the type library's
// names and ids with each member's call and argument types bound, and the IDispatch half of
// the dual served from it.
#pragma once

#include <initializer_list>
#include <vector>

#include "ZDDebugLog.h"
#include "ZDRuntimeModule.h"
#include "com/automation.h"

// One member's binding, in the interface's slot order: its kind, result type (VT_EMPTY: none),
// argument types and call (the object is the dual interface pointer).
struct ZDDualBinding {
  WORD kind;
  VARTYPE result;
  std::initializer_list<VARTYPE> params;
  HRESULT (*call)(IUnknown* object, VARIANT* args, VARIANT* result);
};

class ZDBoundDualTable {
 public:
  ZDBoundDualTable(REFIID iid, std::initializer_list<ZDDualBinding> bindings) {
    const ComDispatchTable* names = ZDDispatchTable(iid);
    ZDASSERT(names && names->count == bindings.size());
    if (!names) return;
    UINT i = 0;
    for (const ZDDualBinding& b : bindings) {
      if (i >= names->count) break;
      ComDispatchMember m = names->members[i++];
      ZDASSERT(m.kind == b.kind);
      m.result = b.result;
      m.param_count = 0;
      for (VARTYPE t : b.params)
        if (m.param_count < kComDispatchMaxParams) m.params[m.param_count++] = t;
      m.call = b.call;
      m_members.push_back(m);
    }
    m_table = ComDispatchTable{names->iid, names->name, m_members.data(), static_cast<UINT>(m_members.size())};
  }
  const ComDispatchTable& Table() const { return m_table; }

 private:
  std::vector<ComDispatchMember> m_members;
  ComDispatchTable m_table{};
};

// IDispatch of the dual `Itf` over the table `Table()` gives: derive from it in place of Itf.
template <class Itf, const ComDispatchTable& (*Table)()>
class ZDDualDispatch : public Itf {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return static_cast<HRESULT>(0x8002000Bu);  // DISP_E_BADINDEX
    return ComCreateTypeInfo(&Table(), info);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return ComDispatchGetIDsOfNames(Table(), names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                 UINT* arg_error) override {
    return ComDispatchInvoke(Table(), static_cast<Itf*>(this), id, riid, flags, params, result, exception, arg_error);
  }
};

// Bindings of one property: `Itf` is the dual, `field` the VARIANT member of its type.
#define ZD_DUAL(Itf) static_cast<Itf*>(static_cast<IDispatch*>(o))
#define ZD_DUAL_GET(Itf, prop, vt, field) \
  ZDDualBinding{DISPATCH_PROPERTYGET, vt, {}, [](IUnknown* o, VARIANT*, VARIANT* r) -> HRESULT { return ZD_DUAL(Itf)->get_##prop(&r->field); }}
#define ZD_DUAL_PUT(Itf, prop, vt, field) \
  ZDDualBinding{DISPATCH_PROPERTYPUT, VT_EMPTY, {vt}, [](IUnknown* o, VARIANT* a, VARIANT*) -> HRESULT { return ZD_DUAL(Itf)->put_##prop(a[0].field); }}
