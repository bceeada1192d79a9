// Error information per thread, Invoke and names over dispatch tables, type information from
// the same tables, and connection points.
#include <cstring>

#include "com/api.h"
#include "com/automation.h"
#include "shared_state.h"
#include "win32/sync.h"

using zandu_com::shared_state;

namespace {

// A null result means either null text or a failed allocation; a caller that must tell them apart
// checks its own text, as replace does.
BSTR bstr(const OLECHAR* text) { return text ? SysAllocString(text) : nullptr; }

// One object with two faces and one reference count: it is filled through ICreateErrorInfo and
// read through IErrorInfo. The count starts at 1, which is the creator's reference. The fields
// have no lock, so fill them before another thread can see the object.
class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
 public:
  ErrorInfo() { ComModuleObjectCreated(); }
  ~ErrorInfo() {
    SysFreeString(source_);
    SysFreeString(description_);
    SysFreeString(help_file_);
    ComModuleObjectDestroyed();
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Both bases contain an IUnknown, so the cast picks one. IID_IUnknown must yield the same
    // pointer each time, since callers compare it to tell objects apart.
    if (riid == IID_IUnknown || riid == IID_IErrorInfo) return GetInterface(static_cast<IErrorInfo*>(this), ppv);
    if (riid == IID_ICreateErrorInfo) return GetInterface(static_cast<ICreateErrorInfo*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ref_.increment(); }
  ULONG Release() override {
    // Kept in a local because ref_ is gone once the object deletes itself.
    const ULONG n = ref_.decrement();
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetGUID(GUID* guid) override { return guid ? (*guid = guid_, S_OK) : E_POINTER; }
  HRESULT GetSource(BSTR* s) override { return s ? (*s = bstr(source_), S_OK) : E_POINTER; }
  HRESULT GetDescription(BSTR* s) override { return s ? (*s = bstr(description_), S_OK) : E_POINTER; }
  HRESULT GetHelpFile(BSTR* s) override { return s ? (*s = bstr(help_file_), S_OK) : E_POINTER; }
  HRESULT GetHelpContext(DWORD* c) override { return c ? (*c = help_context_, S_OK) : E_POINTER; }
  HRESULT SetGUID(REFGUID guid) override { return guid_ = guid, S_OK; }
  HRESULT SetSource(LPOLESTR s) override { return replace(source_, s); }
  HRESULT SetDescription(LPOLESTR s) override { return replace(description_, s); }
  HRESULT SetHelpFile(LPOLESTR s) override { return replace(help_file_, s); }
  HRESULT SetHelpContext(DWORD c) override { return help_context_ = c, S_OK; }

 private:
  // The new text is allocated before the old one is freed, so running out of memory leaves the
  // field as it was. Null text clears the field.
  static HRESULT replace(BSTR& field, LPOLESTR text) {
    BSTR fresh = bstr(text);
    if (text && !fresh) return E_OUTOFMEMORY;
    SysFreeString(field);
    field = fresh;
    return S_OK;
  }
  RefCount ref_{1};
  GUID guid_ = GUID_NULL;
  BSTR source_ = nullptr, description_ = nullptr, help_file_ = nullptr;
  DWORD help_context_ = 0;
};

// Folds only ASCII letters ('A' 0x41 + 32 is 'a' 0x61); other characters must match exactly. "ab"
// and "abc" differ at the third step, where 0 meets 'c'. Neither pointer may be null.
bool same_name(const OLECHAR* a, const OLECHAR* b) {
  for (;; ++a, ++b) {
    OLECHAR x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<OLECHAR>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<OLECHAR>(y + 32);
    if (x != y) return false;
    if (!x) return true;
  }
}

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (!info) return E_POINTER;
  *info = new (std::nothrow) ErrorInfo;
  return *info ? S_OK : E_OUTOFMEMORY;
}

// Replaces the calling thread's error object, or clears it when info is null. The slot holds its
// own reference, so the caller still releases the one it has.
HRESULT SetErrorInfo(DWORD, IErrorInfo* info) {
  auto& s = shared_state();
  if (info) info->AddRef();
  IErrorInfo* old = nullptr;
  {
    std::lock_guard lock(s.mutex);
    // operator[] inserts an empty entry for a thread that has none, which is why the null case
    // erases it again below.
    IErrorInfo*& slot = s.error_info[GetCurrentThreadId()];
    old = slot;
    slot = info;
    if (!info) s.error_info.erase(GetCurrentThreadId());
  }
  // Released after the lock ends, so the old object's destructor does not run with the shared
  // mutex held.
  if (old) old->Release();
  return S_OK;
}

// Reading also clears: the entry is removed, so a second call on the same thread gives null and
// S_FALSE.
HRESULT GetErrorInfo(DWORD, IErrorInfo** info) {
  if (!info) return E_POINTER;
  auto& s = shared_state();
  std::lock_guard lock(s.mutex);
  auto it = s.error_info.find(GetCurrentThreadId());
  *info = it == s.error_info.end() ? nullptr : it->second;  // the slot's reference goes to the caller
  if (it != s.error_info.end()) s.error_info.erase(it);
  return *info ? S_OK : S_FALSE;
}

// Returns hr whatever happens, so a method can report and return in one statement; if the error
// object cannot be created, the thread's previous one stays.
HRESULT ComReportError(REFCLSID clsid, const char* description, REFIID iid, HRESULT hr) {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return hr;
  const std::u16string text = platform_utf8_to_utf16(description ? description : "");
  create->SetGUID(iid);
  LPOLESTR prog_id = nullptr;  // the source is the class's ProgID, when it has one
  if (SUCCEEDED(ProgIDFromCLSID(clsid, &prog_id))) {
    create->SetSource(prog_id);
    CoTaskMemFree(prog_id);
  }
  // The cast only satisfies the parameter type: SetDescription copies the text, so the local
  // string may die on return.
  create->SetDescription(const_cast<LPOLESTR>(text.c_str()));
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
    // The count goes from 1 at creation to 2 with the query and 3 with the slot; the two releases
    // below leave 1, owned by the thread's slot.
    SetErrorInfo(0, info);
    info->Release();
  }
  create->Release();
  return hr;
}

// Only the member name in names[0] is resolved. With a parameter name added, ids[0] still receives
// the member's id, but the result is DISP_E_UNKNOWNNAME and ids[1] is DISPID_UNKNOWN.
HRESULT ComDispatchGetIDsOfNames(const ComDispatchTable& table, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  if (count == 0) return S_OK;
  ids[0] = DISPID_UNKNOWN;
  for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;  // parameter names are not held
  if (!names[0]) return DISP_E_UNKNOWNNAME;
  for (UINT m = 0; m < table.count; ++m) {
    if (same_name(table.members[m].name, names[0])) {
      ids[0] = table.members[m].id;
      return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
  }
  return DISP_E_UNKNOWNNAME;
}

// Picks the member, checks the shape of the call, converts the arguments into private copies,
// calls the member and then hands over the result or the error. The caller's arguments are not
// modified by the conversion.
HRESULT ComDispatchInvoke(const ComDispatchTable& table, IUnknown* object, DISPID id, REFIID riid, WORD flags,
                          DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* arg_error) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!params) return E_INVALIDARG;
  // The member of that id whose kind the flags allow (a get may come as method | get).
  const ComDispatchMember* member = nullptr;
  // The first match wins. A property's get and put can share an id, because kind & flags tells
  // them apart.
  for (UINT m = 0; m < table.count && !member; ++m)
    if (table.members[m].id == id && (table.members[m].kind & flags)) member = &table.members[m];
  if (!member) return DISP_E_MEMBERNOTFOUND;
  const bool put = member->kind == DISPATCH_PROPERTYPUT;
  if (put) {
    // A put must name exactly one argument, the new value, as DISPID_PROPERTYPUT; the other kinds
    // accept no named arguments.
    if (params->cNamedArgs != 1 || !params->rgdispidNamedArgs || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_PARAMNOTOPTIONAL;
  } else if (params->cNamedArgs != 0) {
    return DISP_E_NONAMEDARGS;
  }
  if (params->cArgs != member->param_count) return DISP_E_BADPARAMCOUNT;
  if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
  // A table's param_count must not exceed kComDispatchMaxParams, the size of this array.
  VARIANT args[kComDispatchMaxParams];
  const UINT n = member->param_count;
  // All are initialised before the first conversion, so the clearing loop can run over all n even
  // when a conversion stops halfway.
  for (UINT i = 0; i < n; ++i) VariantInit(&args[i]);
  HRESULT hr = S_OK;
  for (UINT i = 0; i < n && SUCCEEDED(hr); ++i) {
    // With three parameters, parameter 0 is read from rgvarg[2] and parameter 2 from rgvarg[0].
    const UINT position = n - 1 - i;  // the first argument comes last
    const VARTYPE want = member->params[i];
    hr = want == VT_VARIANT ? VariantCopy(&args[i], &params->rgvarg[position])
                            : VariantChangeType(&args[i], &params->rgvarg[position], 0, want);
    // Reports the index in rgvarg, not the parameter's number: a bad first argument of three gives
    // 2.
    if (FAILED(hr) && arg_error) *arg_error = position;
  }
  VARIANT out;
  VariantInit(&out);
  if (SUCCEEDED(hr)) {
    // The declared type is set before the call, so the member's function finds it in place.
    out.vt = member->result;
    hr = member->call(object, args, &out);
    // With an EXCEPINFO the member's own code moves to scode and the caller sees DISP_E_EXCEPTION;
    // without one the code is returned unchanged.
    if (FAILED(hr) && exception) {
      std::memset(exception, 0, sizeof *exception);
      exception->scode = hr;
      IErrorInfo* info = nullptr;
      // Takes the error object a member may have left on this thread, for example through
      // ComReportError, and so removes it. When there is none, the strings stay null from the
      // memset.
      if (GetErrorInfo(0, &info) == S_OK) {
        info->GetSource(&exception->bstrSource);
        info->GetDescription(&exception->bstrDescription);
        info->GetHelpFile(&exception->bstrHelpFile);
        info->GetHelpContext(&exception->dwHelpContext);
        info->Release();
      }
      hr = DISP_E_EXCEPTION;
    }
  }
  // Frees the copies after the call, so a member that keeps a text or interface needs its own copy
  // or reference.
  for (UINT i = 0; i < n; ++i) VariantClear(&args[i]);
  // out is moved bitwise, so it is not cleared here: its text or reference now belongs to result.
  // result must hold a valid VARIANT on entry, because its old content is cleared first.
  if (SUCCEEDED(hr) && result && member->result != VT_EMPTY) {
    VariantClear(result);
    *result = out;
  } else {
    VariantClear(&out);
  }
  return hr;
}

// --- Type information -----------------------------------------------------------------
namespace {

// Has two shapes. With table_ set it describes a dispatch interface and answers about members;
// with table_ null it describes a class and answers about its default and source interfaces.
// Methods of the wrong shape mostly return TYPE_E_ELEMENTNOTFOUND. The tables are not copied, so
// they must outlive the object.
class TypeInfo final : public ITypeInfo {
 public:
  TypeInfo(const ComDispatchTable* table, const GUID& clsid, const ComDispatchTable* def, const ComDispatchTable* src)
      : table_(table), clsid_(clsid), default_(def), source_(src) {
    ComModuleObjectCreated();
  }
  ~TypeInfo() { ComModuleObjectDestroyed(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown) return GetInterface(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ref_.increment(); }
  ULONG Release() override {
    const ULONG n = ref_.decrement();
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetTypeAttr(TYPEATTR** attr) override {
    if (!attr) return E_POINTER;
    // The braces zero the fields not set below. The caller gives the structure back through
    // ReleaseTypeAttr, which deletes it.
    auto* a = new (std::nothrow) TYPEATTR{};
    if (!a) return E_OUTOFMEMORY;
    a->memidConstructor = a->memidDestructor = DISPID_UNKNOWN;
    a->wMajorVerNum = 1;
    if (table_) {
      a->guid = *table_->iid;
      a->typekind = TKIND_DISPATCH;
      a->cFuncs = static_cast<WORD>(table_->count);
    } else {
      a->guid = clsid_;
      a->typekind = TKIND_COCLASS;
      a->cImplTypes = static_cast<WORD>((default_ ? 1 : 0) + (source_ ? 1 : 0));
    }
    *attr = a;
    return S_OK;
  }
  HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override {
    if (!desc) return E_POINTER;
    if (!table_ || index >= table_->count) return TYPE_E_ELEMENTNOTFOUND;
    const ComDispatchMember& m = table_->members[index];
    *desc = new (std::nothrow) FUNCDESC{m.id, m.kind, static_cast<SHORT>(m.param_count), m.result, m.params};
    return *desc ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetNames(MEMBERID id, BSTR* names, UINT max, UINT* count) override {
    if (!names || !count) return E_POINTER;
    *count = 0;
    if (!table_) return TYPE_E_ELEMENTNOTFOUND;
    for (UINT m = 0; m < table_->count; ++m) {
      if (table_->members[m].id != id) continue;
      // At most the member's own name is given, without parameter names; with max 0 a known id
      // still returns S_OK and a count of 0.
      if (max > 0) names[0] = SysAllocString(table_->members[m].name), *count = 1;
      return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override {
    if (!ref) return E_POINTER;
    if (table_ || index >= implemented()) return TYPE_E_ELEMENTNOTFOUND;
    *ref = index + 1;
    return S_OK;
  }
  HRESULT GetImplTypeFlags(UINT index, INT* flags) override {
    if (!flags) return E_POINTER;
    if (table_ || index >= implemented()) return TYPE_E_ELEMENTNOTFOUND;
    *flags = IMPLTYPEFLAG_FDEFAULT | (implemented_table(index) == source_ ? IMPLTYPEFLAG_FSOURCE : 0);
    return S_OK;
  }
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
    return table_ ? ComDispatchGetIDsOfNames(*table_, names, count, ids) : DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(void* object, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                 UINT* arg_error) override {
    if (!table_ || !object) return E_INVALIDARG;
    // The pointer is cast from void* without adjustment, so the caller must pass an IUnknown
    // pointer, not the address of the derived object.
    return ComDispatchInvoke(*table_, static_cast<IUnknown*>(object), id, IID_NULL, flags, params, result, exception,
                             arg_error);
  }
  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* help_context, BSTR* help_file) override {
    if (doc) *doc = nullptr;
    if (help_context) *help_context = 0;
    if (help_file) *help_file = nullptr;
    if (id == DISPID_UNKNOWN) {  // the type itself
      if (name) *name = table_ ? SysAllocString(table_->name) : nullptr;
      return S_OK;
    }
    UINT count = 0;
    BSTR found = nullptr;
    const HRESULT hr = GetNames(id, &found, 1, &count);
    if (name) *name = found;
    else SysFreeString(found);
    return hr;
  }
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    // References are index + 1, as GetRefTypeOfImplType makes them, which leaves 0 invalid: index
    // 0 gives reference 1, which leads back to table 0.
    if (table_ || ref == 0 || ref > implemented()) return TYPE_E_ELEMENTNOTFOUND;
    return ComCreateTypeInfo(implemented_table(ref - 1), info);
  }
  void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
  void ReleaseFuncDesc(FUNCDESC* desc) override { delete desc; }

 private:
  UINT implemented() const { return (default_ ? 1u : 0u) + (source_ ? 1u : 0u); }
  // With both tables, 0 is the default and 1 the source; with only a source, 0 is the source.
  // Callers check the index against implemented() first.
  const ComDispatchTable* implemented_table(UINT index) const { return index == 0 && default_ ? default_ : source_; }
  RefCount ref_{1};
  const ComDispatchTable* table_;
  GUID clsid_;
  const ComDispatchTable* default_;
  const ComDispatchTable* source_;
};

}  // namespace

HRESULT ComCreateTypeInfo(const ComDispatchTable* table, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = table ? new (std::nothrow) TypeInfo(table, GUID_NULL, nullptr, nullptr) : nullptr;
  // A null table is refused because it would make an object of the class shape.
  return *info ? S_OK : (table ? E_OUTOFMEMORY : E_INVALIDARG);
}

// Passing a null member table selects the class shape; either interface table may be null, giving
// zero to two implemented interfaces.
HRESULT ComCreateClassTypeInfo(REFCLSID clsid, const ComDispatchTable* default_table,
                               const ComDispatchTable* source_table, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = new (std::nothrow) TypeInfo(nullptr, clsid, default_table, source_table);
  return *info ? S_OK : E_OUTOFMEMORY;
}

// --- Connection points ----------------------------------------------------------------

ComConnectionPoint::~ComConnectionPoint() { UnadviseAll(); }

HRESULT ComConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) return GetInterface(this, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT ComConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT ComConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  return GetInterface(container_, reinterpret_cast<void**>(container));
}

// The reference from QueryInterface becomes the slot's and is dropped by Unadvise or UnadviseAll.
// The cookie is slot + 1, so 0 never names a connection. Free slots are reused, so a cookie may
// return for a later sink.
HRESULT ComConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  IUnknown* held = nullptr;
  if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&held))) || !held) return CONNECT_E_CANNOTCONNECT;
  std::lock_guard lock(mutex_);
  size_t slot = 0;
  while (slot < slots_.size() && slots_[slot]) ++slot;
  if (slot == slots_.size()) {
    if (slots_.size() >= 0x40000000u) {
      held->Release();
      return CONNECT_E_ADVISELIMIT;
    }
    // Doubling needs slots_ to be non-empty, since twice 0 is still 0. From 4 full slots it grows
    // to 8, and the new sink takes slot 4 with cookie 5. The limit above keeps cookies within a
    // DWORD.
    slots_.resize(slots_.size() * 2, nullptr);
  }
  slots_[slot] = held;
  *cookie = static_cast<DWORD>(slot + 1);
  return S_OK;
}

HRESULT ComConnectionPoint::Unadvise(DWORD cookie) {
  IUnknown* sink = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (cookie == 0 || cookie > slots_.size() || !slots_[cookie - 1]) return CONNECT_E_NOCONNECTION;
    sink = slots_[cookie - 1];
    // The slot is emptied, not erased, so other sinks keep their cookies. A second Unadvise with
    // the same cookie gives CONNECT_E_NOCONNECTION.
    slots_[cookie - 1] = nullptr;
  }
  sink->Release();  // outside the lock: a sink's release may call back
  return S_OK;
}

HRESULT ComConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (connections) *connections = nullptr;
  return E_NOTIMPL;
}

// Calls the sinks in slot order and returns how many were invoked, whatever their results. The
// lock is taken anew for each slot and not held during a call, so a sink may advise or unadvise
// from its handler; later slots are seen as they are when reached.
int ComConnectionPoint::Fire(DISPID id, VARIANT* args, UINT count) {
  int calls = 0;
  for (size_t slot = 0;; ++slot) {
    IUnknown* sink = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (slot >= slots_.size()) break;
      sink = slots_[slot];
      if (sink) sink->AddRef();  // held during its call
    }
    if (!sink) continue;
    IDispatch* dispatch = nullptr;
    if (SUCCEEDED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) && dispatch) {
      // The arguments are passed as given, without names, so the caller must put the last one
      // first, as ComDispatchInvoke reads them.
      DISPPARAMS params{args, nullptr, count, 0};
      dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
      dispatch->Release();
      ++calls;
    }
    sink->Release();
  }
  return calls;
}

// Empties the slots under the lock but releases the sinks after it, because a release may call
// back here. The number of slots stays the same.
void ComConnectionPoint::UnadviseAll() {
  std::vector<IUnknown*> sinks;
  {
    std::lock_guard lock(mutex_);
    for (IUnknown*& s : slots_)
      if (s) sinks.push_back(s), s = nullptr;
  }
  for (IUnknown* s : sinks) s->Release();
}

// Counts slots, free ones included, not connections.
size_t ComConnectionPoint::capacity() const {
  std::lock_guard lock(mutex_);
  return slots_.size();
}
