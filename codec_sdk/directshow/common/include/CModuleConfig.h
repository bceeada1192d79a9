// The framework's namespaced face, used by the multiplexer and container filters: the same
// parameters, module set, stream layout and registry forms as the KV classes, with the
// behaviour those filters build on.
//
// Where it differs from the KV face:
// - a parameter's SetValue converts into the pending value and refuses only by its range
//   (a value list only names values); a commit then calls the hook with its one GUID and
//   answers the hook's failure;
// - ApplyPending writes no field: it reports every changed parameter and every read-only one
//   to the hook once, and the hook puts the pending values in force (`CommitPending`,
//   `CModuleConfig::CommitParams`); sinks hear nothing of a report that names no parameter;
// - the readable registry load makes the values it reads pending, then applies them;
// - a record's shown flag in the stream is one byte, or four where the owner asks for it;
//   a stream text of length 0 is a null text;
// - text parameters hold a BSTR field of the settings block, and any parameter may be kept
//   out of the stream (`SetInStream`).
#pragma once

#include <cstdint>

#include "ModuleConfig.h"

namespace ModuleConfig {

// The change sink that AddNotifySink takes.
using IModuleCallback = ::IConfigChangeSink;
inline constexpr IID IID_IModuleCallback = {0x486F726E, 0x4D45, 0x49B9, {0x8A, 0x0C, 0xC2, 0x2A, 0x2B, 0x05, 0x24, 0xE8}};

using CBaseParam = ::KVBaseParam;
using CParamLimit = ::KVParamLimit;
template <class T>
using CLimitImpl = ::KVLimitImpl<T>;
using CValidValues = ::KVValidValues;
using CValueCheck = ::KVValueCheck;

// An inclusive range of values.
template <class T>
struct CParamRange {
  T min;
  T max;
  bool Contains(const T& v) const { return !(v < min) && !(max < v); }
};

// Width of a record's shown flag in the persisted stream.
enum class ShownFlag : uint8_t { Byte = 1, Dword = 4 };

KVFace NamespacedFace(ShownFlag shown);

class CModuleConfig : public ::KVModuleConfig {
 public:
  // `owner` is the object whose IUnknown this one answers with (not counted); without an
  // owner the object answers its own interfaces and its holder keeps it alive.
  CModuleConfig(IUnknown* owner, const CLSID* clsid, ULONG stored_version, ShownFlag shown = ShownFlag::Byte);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  IUnknown* Owner() const { return owner_; }

  // For a hook: puts the pending values of the named parameters in force; GUIDs that name no
  // parameter and kinds without a pending value are skipped. The first failure, else S_OK.
  HRESULT CommitParams(LONG count, const GUID* ids);

 private:
  IUnknown* owner_;
};

// A module set bound to its settings block T.
template <class T>
class CModuleConfigImpl : public CModuleConfig {
 public:
  CModuleConfigImpl(IUnknown* owner, const CLSID* clsid, T* settings, ULONG stored_version,
                    ShownFlag shown = ShownFlag::Byte)
      : CModuleConfig(owner, clsid, stored_version, shown), settings_(settings) {}
  T* Settings() const { return settings_; }

 private:
  T* settings_;
};

// A typed parameter over its field T of the settings block (long, int, unsigned long,
// unsigned int, 16- and 64-bit integers, bytes, byte pointers, enumerations).
template <class T>
class CParamImpl : public ::KVTypedParam<T> {
  using Base = ::KVTypedParam<T>;

 public:
  CParamImpl(::KVModuleConfig* owner, const GUID* id, bool read_only, T def, T* live, const char* name, bool shown)
      : Base(owner, id, read_only, def, live, name, shown, false) {}

  void SetRange(T min, T max) {
    range_ = CParamRange<T>{min, max};
    has_range_ = true;
  }
  bool HasRange() const { return has_range_; }

  HRESULT SetValue(VARIANT* value, BOOL commit) override {
    T v{};
    const HRESULT hr = this->ConvertForSet(value, &v);
    if (FAILED(hr)) return hr;
    if (has_range_ && !range_.Contains(v)) return E_INVALIDARG;
    this->pending_ = v;
    this->changed_ = true;
    if (!commit) return hr;
    const HRESULT hook = this->ReportCommit();
    return FAILED(hook) ? hook : hr;
  }

 private:
  CParamRange<T> range_{};
  bool has_range_ = false;
};

// A text parameter over a BSTR field of the settings block. The parameter owns the text in
// the field: its construction writes a copy of the default there, `CommitPending` replaces
// it, and the module's destruction frees it (an owner that writes the field itself frees the
// text it replaces).
class CParamStr : public ::KVBaseParam {
 public:
  CParamStr(::KVModuleConfig* owner, const GUID* id, bool read_only, BSTR* field, const WCHAR* def, const char* name,
            bool shown, bool in_stream = true);
  ~CParamStr() override;
  ULONG GetPersistSize() override;
  HRESULT SetValue(VARIANT* value, BOOL commit) override;
  HRESULT GetValue(VARIANT* value, BOOL committed) override;
  HRESULT GetDefault(VARIANT* value) override;
  HRESULT GetAllInfo(VARIANT* value, BSTR* text, BSTR* name, LONG* read_only, LONG* shown) override;
  HRESULT CommitPending() override;
  void Detach() override;

 private:
  BSTR* field_;
  BSTR pending_ = nullptr;
  BSTR default_ = nullptr;
};

}  // namespace ModuleConfig
