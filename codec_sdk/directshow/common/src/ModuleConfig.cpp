// The module's parameter set: lookup, IModuleConfig's value operations, the bulk operations
// and the change sinks.
#include <algorithm>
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
    NotifySinks(count, ids.get());
    return S_OK;
  } catch (...) {
    return FAILED(hr) ? hr : E_FAIL;
  }
}

// Marks one notification in progress for its length. The sink's reference is taken when it
// starts and dropped before the mark goes, as a removal that waited for the mark may free the
// sink at once. A notification inside which the sink was removed ends only once no other
// thread tells that sink any more: its caller may be about to free it.
class KVModuleConfig::SinkCallScope {
 public:
  SinkCallScope(KVModuleConfig& module, IConfigChangeSink* sink) : module_(module), sink_(sink) {}
  SinkCallScope(const SinkCallScope&) = delete;
  SinkCallScope& operator=(const SinkCallScope&) = delete;
  // Under the sinks' lock: false when the sink is no longer registered.
  bool Begin() {
    if (std::find(module_.sinks_.begin(), module_.sinks_.end(), sink_) == module_.sinks_.end()) return false;
    module_.sink_calls_.push_back({sink_, std::this_thread::get_id(), false});
    sink_->AddRef();
    begun_ = true;
    return true;
  }
  ~SinkCallScope() {
    if (!begun_) return;
    sink_->Release();
    std::unique_lock<std::mutex> g(module_.sinks_lock_);
    auto& calls = module_.sink_calls_;
    const auto self = std::this_thread::get_id();
    bool removed = false;
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->sink == sink_ && it->thread == self) {
        removed = it->removed;
        calls.erase(std::next(it).base());
        break;
      }
    module_.sink_call_done_.notify_all();
    if (removed) module_.sink_call_done_.wait(g, [&] { return !module_.CalledElsewhere(sink_); });
  }

 private:
  KVModuleConfig& module_;
  IConfigChangeSink* sink_;
  bool begun_ = false;
};

HRESULT KVModuleConfig::NotifySinks(LONG count, const GUID* ids) {
  std::vector<IConfigChangeSink*> round;
  try {
    std::lock_guard<std::mutex> g(sinks_lock_);
    round.assign(sinks_.begin(), sinks_.end());
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  for (IConfigChangeSink* sink : round) {
    if (!sink) continue;
    SinkCallScope call(*this, sink);
    {
      std::lock_guard<std::mutex> g(sinks_lock_);
      try {
        if (!call.Begin()) continue;
      } catch (...) {
        return E_OUTOFMEMORY;
      }
    }
    sink->OnConfigChanged(count, ids);
  }
  return S_OK;
}

bool KVModuleConfig::CalledElsewhere(IConfigChangeSink* sink) const {
  const auto self = std::this_thread::get_id();
  return std::any_of(sink_calls_.begin(), sink_calls_.end(),
                     [&](const SinkCall& c) { return c.sink == sink && c.thread != self; });
}

HRESULT KVModuleConfig::AddNotifySink(IConfigChangeSink* sink) {
  try {
    std::lock_guard<std::mutex> g(sinks_lock_);
    sinks_.push_back(sink);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT KVModuleConfig::RemoveNotifySink(IConfigChangeSink* sink) {
  std::unique_lock<std::mutex> g(sinks_lock_);
  sinks_.remove(sink);
  if (!sink) return S_OK;
  // From inside a notification to the sink the wait is left to that notification's end, so
  // two threads each removing the sink inside their notification do not wait for each other.
  const auto self = std::this_thread::get_id();
  bool inside = false;
  for (SinkCall& c : sink_calls_)
    if (c.sink == sink && c.thread == self) c.removed = inside = true;
  if (!inside) sink_call_done_.wait(g, [&] { return !CalledElsewhere(sink); });
  return S_OK;
}
