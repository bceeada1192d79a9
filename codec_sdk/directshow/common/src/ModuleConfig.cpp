// The module's parameter set: lookup, IModuleConfig's value operations, the bulk operations
// and the change sinks.
#include <memory>
#include <new>

#include "ModuleConfig.h"

KVModuleConfig::KVModuleConfig(const CLSID* clsid, ULONG stored_version, const KVFace& face)
    : clsid_(clsid), stored_version_(stored_version), face_(face) {}

KVModuleConfig::~KVModuleConfig() { DeleteParams(); }

void KVModuleConfig::DeleteParams() {
  // A parameter a client still holds outlives the module, detached from it.
  for (KVBaseParam* p : params_) {
    p->Detach();
    p->NonDelegatingRelease();
  }
  params_.clear();
}

void KVModuleConfig::AddParam(KVBaseParam* param) {
  try {
    params_.push_back(param);
  } catch (...) {
    param->Detach();
    param->NonDelegatingRelease();
    throw;
  }
}

KVBaseParam* KVModuleConfig::FindParam(const GUID* id) const {
  if (!id) return nullptr;
  for (KVBaseParam* p : params_)
    if (p->Id() == *id) return p;
  return nullptr;
}

HRESULT KVModuleConfig::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_ ? *clsid_ : GUID_NULL;
  return S_OK;
}

HRESULT KVModuleConfig::IsDirty() { return dirty_ ? S_OK : S_FALSE; }

HRESULT KVModuleConfig::SetValue(const GUID* id, VARIANT* value) {
  if (!id || !value) return E_POINTER;
  KVBaseParam* p = FindParam(id);
  if (!p) return E_UNEXPECTED;
  return p->SetValue(value, FALSE);
}

HRESULT KVModuleConfig::GetValue(const GUID* id, VARIANT* value) {
  if (!id || !value) return E_POINTER;
  *value = VARIANT{};
  KVBaseParam* p = FindParam(id);
  if (!p) return E_INVALIDARG;
  return p->GetValue(value, TRUE);
}

HRESULT KVModuleConfig::GetParam(const GUID* id, IParamConfig** param) {
  if (!param) return E_POINTER;
  KVBaseParam* p = FindParam(id);
  if (!p) {
    *param = nullptr;
    return E_INVALIDARG;
  }
  p->NonDelegatingAddRef();
  *param = p;
  return S_OK;
}

HRESULT KVModuleConfig::HasParam(const GUID* id) {
  if (!id) return E_POINTER;
  return FindParam(id) ? S_OK : S_FALSE;
}

HRESULT KVModuleConfig::ListParams(LONG* count, GUID* ids) {
  if (!count) return E_POINTER;
  const LONG n = static_cast<LONG>(params_.size());
  if (!ids || *count < n) {
    *count = n;
    return S_FALSE;
  }
  LONG i = 0;
  for (KVBaseParam* p : params_) ids[i++] = p->Id();
  *count = i;
  return S_OK;
}

HRESULT KVModuleConfig::ApplyPending(DWORD reason) { return RunBulk(Bulk::Apply, reason); }
HRESULT KVModuleConfig::DiscardPending() { return RunBulk(Bulk::Discard, 0); }
HRESULT KVModuleConfig::ResetToDefaults() { return RunBulk(Bulk::Reset, 0); }

HRESULT KVModuleConfig::RunBulk(Bulk kind, DWORD reason) {
  const size_t n = params_.size();
  std::unique_ptr<GUID[]> ids(new (std::nothrow) GUID[n ? n : 1]);
  std::unique_ptr<KVBaseParam*[]> collected(new (std::nothrow) KVBaseParam*[n ? n : 1]);
  if (!ids || !collected) return E_OUTOFMEMORY;
  HRESULT hr = E_FAIL;
  try {
    LONG count = 0;
    auto collect = [&](KVBaseParam* p) {
      ids[count] = p->Id();
      collected[count] = p;
      ++count;
    };
    for (KVBaseParam* p : params_) {
      VARIANT v{};
      switch (kind) {
        case Bulk::Apply: {
          if (!face_.apply_commits) {
            // Only reported: the hook puts the pending values in force.
            if (p->IsChanged() || p->IsReadOnly()) collect(p);
            break;
          }
          const bool was = p->IsChanged();
          if (was && SUCCEEDED(p->GetValue(&v, FALSE))) p->SetValue(&v, TRUE);
          VariantClear(&v);
          if ((was && p->IsChanged()) || p->IsReadOnly()) collect(p);
          break;
        }
        case Bulk::Discard:
          if (!p->IsChanged()) break;
          if (!p->IsReadOnly() && SUCCEEDED(p->GetValue(&v, TRUE))) p->SetValue(&v, FALSE);
          VariantClear(&v);
          collect(p);
          break;
        case Bulk::Reset:
          if (p->IsReadOnly()) break;
          if (FAILED(p->GetDefault(&v))) break;
          if (FAILED(p->SetValue(&v, FALSE))) {
            VariantClear(&v);
            break;
          }
          VariantClear(&v);
          collect(p);
          break;
      }
    }
    hr = OnParamsChanged(count, ids.get(), reason);
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) collected[i]->ClearChanged();
    if (count == 0 && !face_.notify_empty) return S_OK;
    for (IConfigChangeSink* sink : sinks_)
      if (sink) sink->OnConfigChanged(count, ids.get());
    return S_OK;
  } catch (...) {
    return FAILED(hr) ? hr : E_FAIL;
  }
}

HRESULT KVModuleConfig::AddNotifySink(IConfigChangeSink* sink) {
  try {
    sinks_.push_back(sink);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT KVModuleConfig::RemoveNotifySink(IConfigChangeSink* sink) {
  sinks_.remove(sink);
  return S_OK;
}
