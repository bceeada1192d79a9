// The namespaced face: its module set (identity, hook helper) and its text parameter.
#include "CModuleConfig.h"

namespace ModuleConfig {

namespace {

// Reads up to the first terminator, whereas CopyBstr goes by the stored length and so keeps
// embedded nulls. Null stays null in both.
BSTR Copy(const WCHAR* text) { return text ? SysAllocString(text) : nullptr; }
BSTR CopyBstr(BSTR text) { return text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr; }

}  // namespace

// With apply_commits off, ApplyPending only reports the changed parameters. Their pending values
// reach the settings through the module's hook, for which CommitParams is the helper.
KVFace NamespacedFace(ShownFlag shown) {
  KVFace f;
  f.apply_commits = false;
  f.notify_empty = false;
  f.registry_commits = false;
  f.null_texts = true;
  f.shown_bytes = static_cast<uint8_t>(shown);
  return f;
}

// ---- CModuleConfig ----

CModuleConfig::CModuleConfig(IUnknown* owner, const CLSID* clsid, ULONG stored_version, ShownFlag shown)
    : KVModuleConfig(clsid, stored_version, NamespacedFace(shown)), owner_(owner) {}

HRESULT CModuleConfig::QueryInterface(REFIID iid, void** out) {
  // With an owner, identity and reference count are both the owner's. Without one the count is a
  // constant 1, so Release never destroys the module and handing out the pointer below needs no
  // AddRef.
  if (owner_) return owner_->QueryInterface(iid, out);
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IPersistStream || iid == IID_IModuleConfig) {
    *out = static_cast<IModuleConfig*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CModuleConfig::AddRef() { return owner_ ? owner_->AddRef() : 1; }
ULONG CModuleConfig::Release() { return owner_ ? owner_->Release() : 1; }

HRESULT CModuleConfig::CommitParams(LONG count, const GUID* ids) {
  if (count > 0 && !ids) return E_POINTER;
  HRESULT first = S_OK;
  for (LONG i = 0; i < count; ++i) {
    KVBaseParam* p = FindParam(&ids[i]);
    // Ids that match no parameter and read-only parameters are skipped without an error.
    if (!p || p->IsReadOnly()) continue;
    const HRESULT hr = p->CommitPending();
    if (hr == E_NOTIMPL) continue;
    // A failure does not stop the loop: if the first of three commits fails, the other two are
    // still tried and the first code is returned.
    if (FAILED(hr) && first == S_OK) first = hr;
  }
  return first;
}

// ---- CParamStr ----

CParamStr::CParamStr(KVModuleConfig* owner, const GUID* id, bool read_only, BSTR* field, const WCHAR* def,
                     const char* name, bool shown, bool in_stream)
    : KVBaseParam(owner, id, read_only, name, shown, false), field_(field) {
  SetInStream(in_stream);
  default_ = Copy(def);
  pending_ = Copy(def);
  // Default, pending and field each get their own copy because each is freed separately.
  if (field_) *field_ = Copy(def);
}

CParamStr::~CParamStr() {
  // Does nothing to the field if the module has already detached the parameter, since the block
  // holding it may be gone by then.
  Detach();
  SysFreeString(pending_);
  SysFreeString(default_);
}

void CParamStr::Detach() {
  // The field lies in the module's block: free its text while the block exists.
  if (Attached() && field_) {
    BSTR old = nullptr;
    {
      std::lock_guard<std::mutex> g(value_lock_);
      old = *field_;
      *field_ = nullptr;
    }
    SysFreeString(old);
  }
  KVBaseParam::Detach();
}

ULONG CParamStr::GetPersistSize() {
  if (!Attached() || !field_) return 40;
  std::lock_guard<std::mutex> g(value_lock_);
  // Two bytes per character on top of a fixed 40: a text of 5 characters gives 50, a null text 40.
  return 40 + 2 * SysStringLen(*field_);
}

// The pending text and the field are read and written under the value lock, as the typed
// parameters' values are; the hook runs outside it.

HRESULT CParamStr::SetValue(VARIANT* value, BOOL commit) {
  HRESULT hr = CheckSet(value);
  if (hr != S_OK) return hr;
  BSTR text = nullptr;
  hr = VariantToValue(value, &text);
  if (FAILED(hr)) return hr;
  const BSTR copy = CopyBstr(text);
  // A null text is a legal value, so a null copy means failure only when there was something to
  // copy.
  if (text && !copy) return E_OUTOFMEMORY;
  BSTR old = nullptr;
  {
    std::lock_guard<std::mutex> g(value_lock_);
    old = pending_;
    pending_ = copy;
    changed_ = true;
  }
  SysFreeString(old);
  if (!commit) return hr;
  // The field is not written here; it changes when CommitPending runs. That method takes the same
  // non-recursive lock, so holding it across the hook would deadlock. If the hook fails, the new
  // text stays pending.
  const HRESULT hook = ReportCommit();
  return FAILED(hook) ? hook : hr;
}

HRESULT CParamStr::GetValue(VARIANT* value, BOOL committed) {
  if (!Attached()) return E_UNEXPECTED;
  if (!value) return E_POINTER;
  BSTR copy = nullptr;
  {
    std::lock_guard<std::mutex> g(value_lock_);
    // Copied under the lock because a concurrent set or commit frees the text it replaces. The
    // copy passes to the caller.
    copy = CopyBstr((committed || read_only_) ? (field_ ? *field_ : nullptr) : pending_);
  }
  ValueToVariant(copy, value);
  return S_OK;
}

HRESULT CParamStr::GetDefault(VARIANT* value) {
  if (!Attached()) return E_UNEXPECTED;
  if (!value) return E_POINTER;
  ValueToVariant(CopyBstr(default_), value);
  return S_OK;
}

HRESULT CParamStr::GetAllInfo(VARIANT* value, BSTR* text, BSTR* name, LONG* read_only, LONG* shown) {
  if (!Attached()) return E_UNEXPECTED;
  if (!value || !text || !name || !read_only || !shown) return E_POINTER;
  GetValue(value, TRUE);
  if (valid_) {
    VARIANT copy{};
    // ValueToText may convert its argument in place, so it gets a deep copy; a plain struct copy
    // would share the string with the caller's value. When no name is found, the text output is
    // left as it was.
    VariantCopy(&copy, value);
    BSTR t = nullptr;
    if (ValueToText(&copy, &t) == S_OK) *text = t;
    VariantClear(&copy);
  }
  *name = KVAnsiToBstr(Name());
  *read_only = read_only_ ? 1 : 0;
  *shown = shown_ ? 1 : 0;
  return S_OK;
}

HRESULT CParamStr::CommitPending() {
  if (!Attached()) return E_UNEXPECTED;
  if (!field_) return E_FAIL;
  BSTR old = nullptr;
  {
    std::lock_guard<std::mutex> g(value_lock_);
    const BSTR copy = CopyBstr(pending_);
    // Returns before the swap, so on failure the field keeps its old text.
    if (pending_ && !copy) return E_OUTOFMEMORY;
    old = *field_;
    *field_ = copy;
  }
  SysFreeString(old);
  return S_OK;
}

}  // namespace ModuleConfig
