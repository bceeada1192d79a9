// What every filter's module configuration shares: its COM identity is the filter's (the
// owner answers QueryInterface and counts references), and the filter hands it out for
// IPersist, IPersistStream and IModuleConfig.
#pragma once

#include "ModuleConfig.h"

template <class Record>
class FilterOwnedConfig : public KVModuleConfigImpl<Record> {
 public:
  // `owner` (the filter, may be null) answers QueryInterface and counts references.
  FilterOwnedConfig(const CLSID* clsid, ULONG stored_version, Record* settings, IUnknown* owner,
                    const KVFace& face = KVFace{})
      : KVModuleConfigImpl<Record>(clsid, stored_version, settings, face), owner_(owner) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (owner_) return owner_->QueryInterface(riid, ppv);
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return owner_ ? owner_->AddRef() : 2; }
  ULONG Release() override { return owner_ ? owner_->Release() : 1; }

 private:
  IUnknown* owner_;
};

// A filter's NonDelegatingQueryInterface for its configuration's interfaces: S_OK with a
// reference for IPersist, IPersistStream and IModuleConfig, E_NOINTERFACE for any other.
inline HRESULT FilterConfigInterface(IModuleConfig* config, REFIID riid, void** ppv) {
  if (riid == IID_IPersist) {
    *ppv = static_cast<IPersist*>(config);
  } else if (riid == IID_IPersistStream) {
    *ppv = static_cast<IPersistStream*>(config);
  } else if (riid == IID_IModuleConfig) {
    *ppv = config;
  } else {
    return E_NOINTERFACE;
  }
  config->AddRef();
  return S_OK;
}
