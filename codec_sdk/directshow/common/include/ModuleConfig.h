// The filter parameter framework: typed parameters keyed by GUID with pending and committed
// values, named values, the module's parameter set with change notification, and its
// persistence in streams and in the registry.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "com/bstr.h"
#include "com/persist.h"
#include "com/unknown.h"
#include "com/variant.h"
#include "registry/registry.h"

class KVModuleConfig;

// One parameter as clients see it; handed out only by IModuleConfig::GetParam.
struct IParamConfig : IUnknown {
  virtual HRESULT SetValue(VARIANT* value, BOOL commit) = 0;
  virtual HRESULT GetValue(VARIANT* value, BOOL committed) = 0;
  virtual HRESULT SetShown(BOOL shown) = 0;
  virtual HRESULT GetShown(BOOL* shown) = 0;
  virtual HRESULT GetId(GUID* id) = 0;
  virtual HRESULT GetName(BSTR* name) = 0;
  virtual HRESULT GetReadOnly(BOOL* read_only) = 0;
  virtual HRESULT GetAllInfo(VARIANT* value, BSTR* text, BSTR* name, LONG* read_only, LONG* shown) = 0;
  virtual HRESULT GetDefault(VARIANT* value) = 0;
  virtual HRESULT GetRange(VARIANT* low, VARIANT* high, VARIANT* step) = 0;
  virtual HRESULT ListValidValues(LONG* count, VARIANT* values, BSTR* names) = 0;
  virtual HRESULT ValueToText(VARIANT* value, BSTR* text) = 0;
  virtual HRESULT TextToValue(LPCOLESTR text, VARIANT* value) = 0;
};

struct IConfigChangeSink : IUnknown {
  virtual HRESULT OnConfigChanged(LONG count, const GUID* ids) = 0;
};

inline constexpr IID IID_IModuleConfig = {0x486F726E, 0x4D43, 0x49B9, {0x8A, 0x0C, 0xC2, 0x2A, 0x2B, 0x05, 0x24, 0xE8}};

struct IModuleConfig : IPersistStream {
  virtual HRESULT SetValue(const GUID* id, VARIANT* value) = 0;
  virtual HRESULT GetValue(const GUID* id, VARIANT* value) = 0;
  virtual HRESULT GetParam(const GUID* id, IParamConfig** param) = 0;
  virtual HRESULT HasParam(const GUID* id) = 0;
  virtual HRESULT ResetToDefaults() = 0;
  virtual HRESULT ListParams(LONG* count, GUID* ids) = 0;
  virtual HRESULT ApplyPending(DWORD reason) = 0;
  virtual HRESULT DiscardPending() = 0;
  virtual HRESULT SaveToRegistry(HKEY root, LPCWSTR key, BOOL readable) = 0;
  virtual HRESULT LoadFromRegistry(HKEY root, LPCWSTR key, BOOL readable) = 0;
  virtual HRESULT AddNotifySink(IConfigChangeSink* sink) = 0;
  virtual HRESULT RemoveNotifySink(IConfigChangeSink* sink) = 0;
};

// ---- values between T and VARIANT ----

// Stores a value: sets the type and the value, leaving whatever the VARIANT held.
void ValueToVariant(int v, VARIANT* out);
void ValueToVariant(long v, VARIANT* out);
void ValueToVariant(short v, VARIANT* out);
void ValueToVariant(unsigned int v, VARIANT* out);
void ValueToVariant(unsigned long v, VARIANT* out);
void ValueToVariant(unsigned short v, VARIANT* out);
void ValueToVariant(bool v, VARIANT* out);
void ValueToVariant(double v, VARIANT* out);
void ValueToVariant(BSTR v, VARIANT* out);
void ValueToVariant(long long v, VARIANT* out);
void ValueToVariant(unsigned long long v, VARIANT* out);
void ValueToVariant(unsigned char v, VARIANT* out);
// A pointer to bytes travels as VT_BYREF | VT_UI1 (the pointer itself, never owned).
void ValueToVariant(unsigned char* v, VARIANT* out);
template <class E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
void ValueToVariant(E v, VARIANT* out) {
  out->vt = VT_I4;
  out->lVal = static_cast<LONG>(v);
}

// Reads a value, changing the VARIANT in place to the wanted type first when it differs:
// the change's failure code (value untouched), S_FALSE after a change, S_OK without one.
HRESULT VariantToValue(VARIANT* in, int* v);
HRESULT VariantToValue(VARIANT* in, long* v);
HRESULT VariantToValue(VARIANT* in, short* v);
HRESULT VariantToValue(VARIANT* in, signed char* v);
HRESULT VariantToValue(VARIANT* in, unsigned int* v);
HRESULT VariantToValue(VARIANT* in, unsigned long* v);
HRESULT VariantToValue(VARIANT* in, unsigned short* v);
HRESULT VariantToValue(VARIANT* in, unsigned char* v);
HRESULT VariantToValue(VARIANT* in, bool* v);
HRESULT VariantToValue(VARIANT* in, double* v);
HRESULT VariantToValue(VARIANT* in, BSTR* v);
HRESULT VariantToValue(VARIANT* in, long long* v);
HRESULT VariantToValue(VARIANT* in, unsigned long long* v);
// VT_BYREF | VT_UI1 as it stands; a pointer-sized integer (VT_UINT_PTR, VT_INT_PTR, VT_UI8,
// VT_I8) as an address; anything else DISP_E_TYPEMISMATCH.
HRESULT VariantToValue(VARIANT* in, unsigned char** v);
HRESULT VariantChangeInPlace(VARIANT* in, VARTYPE vt);
template <class E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
HRESULT VariantToValue(VARIANT* in, E* v) {
  const HRESULT hr = VariantChangeInPlace(in, VT_I4);
  if (FAILED(hr)) return hr;
  *v = static_cast<E>(in->lVal);
  return hr;
}

// Wide text from the module's "ANSI" (UTF-8) text; null in, null out.
BSTR KVAnsiToBstr(const char* text);

// An owned wide text with a narrow ("ANSI", UTF-8) copy made on demand.
class KVWideText {
 public:
  explicit KVWideText(const WCHAR* text);
  const WCHAR* Wide() const { return wide_.c_str(); }
  // Makes the narrow copy again (replacing the previous one) and returns it.
  const char* ToAnsi();
  const char* Ansi() const { return ansi_.c_str(); }

 private:
  std::u16string wide_;
  std::string ansi_;
};

// ---- named values ----

class KVParamLimit {
 public:
  explicit KVParamLimit(const char* name) : name_(name) {}
  virtual HRESULT GetItem(VARIANT* value, BSTR* name) const;
  virtual bool Matches(VARIANT* value) const = 0;
  virtual ~KVParamLimit() = default;
  const char* Name() const { return name_; }

 protected:
  virtual void WriteValue(VARIANT* value) const = 0;

 private:
  const char* name_;
};

// One named value of type T: written as T's VARIANT, matched after converting the caller's
// VARIANT to T (a failed conversion matches nothing).
template <class T>
class KVLimitImpl : public KVParamLimit {
 public:
  KVLimitImpl(T value, const char* name) : KVParamLimit(name), value_(value) {}
  bool Matches(VARIANT* value) const override {
    T v{};
    return SUCCEEDED(VariantToValue(value, &v)) && v == value_;
  }

 protected:
  void WriteValue(VARIANT* out) const override { ValueToVariant(value_, out); }

 private:
  T value_;
};

class KVValidValues {
 public:
  KVValidValues() = default;
  KVValidValues(const KVValidValues&) = delete;
  KVValidValues& operator=(const KVValidValues&) = delete;
  virtual ~KVValidValues();
  size_t Count() const;
  const KVParamLimit* Item(size_t index) const;
  // Takes ownership of the item, also when appending throws.
  void Add(KVParamLimit* item);

 private:
  mutable std::mutex lock_;
  std::list<KVParamLimit*> items_;
};

class KVValueCheck {
 public:
  virtual ~KVValueCheck() = default;
  virtual bool Accept(VARIANT* value) = 0;
};

// ---- parameters ----

class KVBaseParam : public CUnknown, public IParamConfig {
 public:
  KVBaseParam(KVModuleConfig* owner, const GUID* id, bool read_only, const char* name, bool shown,
              bool transient = false);
  ~KVBaseParam() override;
  DECLARE_IUNKNOWN

  // Bytes the parameter may add to a persisted stream.
  virtual ULONG GetPersistSize() = 0;

  HRESULT SetShown(BOOL shown) override;
  HRESULT GetShown(BOOL* shown) override;
  HRESULT GetId(GUID* id) override;
  HRESULT GetName(BSTR* name) override;
  HRESULT GetReadOnly(BOOL* read_only) override;
  HRESULT GetRange(VARIANT* low, VARIANT* high, VARIANT* step) override;
  HRESULT ListValidValues(LONG* count, VARIANT* values, BSTR* names) override;
  HRESULT ValueToText(VARIANT* value, BSTR* text) override;
  HRESULT TextToValue(LPCOLESTR text, VARIANT* value) override;

  const GUID& Id() const { return *id_; }
  const char* Name() const { return name_; }
  bool IsReadOnly() const { return read_only_; }
  bool IsShown() const { return shown_; }
  bool IsTransient() const { return transient_; }
  bool IsChanged() const { return changed_; }
  void ClearChanged() { changed_ = false; }
  // Whether Save writes the parameter (when it is not read-only); set by default.
  bool IsInStream() const { return in_stream_; }
  void SetInStream(bool in_stream) { in_stream_ = in_stream; }
  // Puts the pending value in force: writes it into the parameter's field without a hook and
  // without touching the changed flag. E_NOTIMPL for a kind that has no pending value of its own.
  virtual HRESULT CommitPending() { return Attached() ? E_NOTIMPL : E_UNEXPECTED; }
  // Appends a named value (the list takes the item).
  void AddValidValue(KVParamLimit* item);
  void SetValueCheck(KVValueCheck* check);
  // Called by the module when it goes: the parameter then answers E_UNEXPECTED and touches
  // neither the module nor its settings record again.
  virtual void Detach();
  bool Attached() const { return owner_.load(std::memory_order_acquire) != nullptr; }

 protected:
  KVModuleConfig* Owner() const { return owner_.load(std::memory_order_acquire); }
  // The owner's change hook for this one parameter; clears the changed flag on success.
  HRESULT ReportCommit();
  // Refusals shared by every kind of SetValue.
  HRESULT CheckSet(VARIANT* value);
  // Whether one of the named values equals the value (the caller's VARIANT is not changed).
  bool InValueList(const VARIANT* value) const;

  // A typed parameter's pending and committed values, read by a page's refresh thread while
  // another thread sets or commits them.
  mutable std::mutex value_lock_;
  // Set by a host thread while a streaming thread applies the pending changes.
  std::atomic<bool> changed_{false};
  bool read_only_;
  bool shown_;
  bool transient_;
  bool in_stream_ = true;
  KVValidValues* valid_ = nullptr;
  KVValueCheck* check_ = nullptr;

 private:
  std::atomic<KVModuleConfig*> owner_;
  const GUID* id_;
  const char* name_;
};

// The typed parameter's state and its read side, shared by both faces: the live field in the
// settings record (the committed value), the pending value, the default and an optional
// inclusive range. The values are read and written under the value lock (a page's refresh
// thread reads them while another thread sets or commits), and the field through memcpy, as
// it may lie unaligned inside a packed record.
template <class T>
class KVTypedParam : public KVBaseParam {
 public:
  KVTypedParam(KVModuleConfig* owner, const GUID* id, bool read_only, T def, T* live, const char* name, bool shown,
               bool transient)
      : KVBaseParam(owner, id, read_only, name, shown, transient), live_(live), default_(def) {
    StoreLive(def);
    pending_ = LoadLive();
  }

  ULONG GetPersistSize() override { return 36; }

  // An inclusive range: SetValue refuses a value outside it (and NaN) with E_INVALIDARG.
  void SetRange(T low, T high) {
    low_ = low;
    high_ = high;
    has_range_ = true;
  }
  bool HasRange() const { return has_range_; }

  HRESULT GetRange(VARIANT* low, VARIANT* high, VARIANT* step) override {
    if (!Attached()) return E_UNEXPECTED;
    if (!has_range_) return E_NOTIMPL;
    if (!low || !high) return E_POINTER;
    ValueToVariant(low_, low);
    ValueToVariant(high_, high);
    if (step) VariantClear(step);
    return S_OK;
  }

  HRESULT GetValue(VARIANT* value, BOOL committed) override {
    if (!Attached()) return E_UNEXPECTED;
    if (!value) return E_POINTER;
    std::lock_guard<std::mutex> g(value_lock_);
    ValueToVariant((committed || read_only_) ? LoadLive() : pending_, value);
    return S_OK;
  }

  HRESULT GetDefault(VARIANT* value) override {
    if (!Attached()) return E_UNEXPECTED;
    if (!value) return E_POINTER;
    ValueToVariant(default_, value);
    return S_OK;
  }

  HRESULT GetAllInfo(VARIANT* value, BSTR* text, BSTR* name, LONG* read_only, LONG* shown) override {
    if (!Attached()) return E_UNEXPECTED;
    if (!value || !text || !name || !read_only || !shown) return E_POINTER;
    {
      std::lock_guard<std::mutex> g(value_lock_);
      ValueToVariant(LoadLive(), value);
    }
    VARIANT copy = *value;  // ValueToText converts in place; the value is a scalar
    BSTR t = nullptr;
    if (ValueToText(&copy, &t) == S_OK) *text = t;
    *name = KVAnsiToBstr(Name());
    *read_only = read_only_ ? 1 : 0;
    *shown = shown_ ? 1 : 0;
    return S_OK;
  }

  HRESULT CommitPending() override {
    if (!Attached()) return E_UNEXPECTED;
    std::lock_guard<std::mutex> g(value_lock_);
    StoreLive(pending_);
    return S_OK;
  }

 protected:
  // The refusals every SetValue shares, the conversion into v and the range: the result.
  HRESULT ConvertForSet(VARIANT* value, T* v) {
    const HRESULT hr = this->CheckSet(value);
    if (hr != S_OK) return hr;
    const HRESULT converted = VariantToValue(value, v);
    if (FAILED(converted)) return converted;
    if (has_range_ && !(*v >= low_ && *v <= high_)) return E_INVALIDARG;
    return converted;
  }
  void SetPending(const T& v) {
    std::lock_guard<std::mutex> g(value_lock_);
    pending_ = v;
    changed_ = true;
  }
  // Writes the live field and takes the pending value from it.
  void SetLive(const T& v) {
    std::lock_guard<std::mutex> g(value_lock_);
    StoreLive(v);
    pending_ = LoadLive();
  }
  T LoadLive() const {
    T v;
    std::memcpy(static_cast<void*>(&v), static_cast<const void*>(live_), sizeof v);
    return v;
  }
  void StoreLive(const T& v) { std::memcpy(static_cast<void*>(live_), static_cast<const void*>(&v), sizeof v); }

  T* live_;
  T pending_{};
  T default_;
  T low_{};
  T high_{};
  bool has_range_ = false;
};

template <class T>
class KVParamImpl : public KVTypedParam<T> {
  using Base = KVTypedParam<T>;

 public:
  KVParamImpl(KVModuleConfig* owner, const GUID* id, bool read_only, T def, T* live, const char* name, bool shown,
              bool transient)
      : Base(owner, id, read_only, def, live, name, shown, transient) {}

  // Commit converts straight into the live field and answers the conversion's result; a
  // failing hook leaves the changed flag as it was. The hook runs outside the value lock: it
  // reads the parameters again.
  HRESULT SetValue(VARIANT* value, BOOL commit) override {
    T v{};
    const HRESULT hr = this->ConvertForSet(value, &v);
    if (FAILED(hr)) return hr;
    if (!commit) {
      this->SetPending(v);
      return hr;
    }
    this->SetLive(v);
    this->ReportCommit();
    return hr;
  }
};

// A text held in a fixed wide buffer of the settings record (capacity characters with the
// terminator).
class KVParamStr : public KVBaseParam {
 public:
  KVParamStr(KVModuleConfig* owner, const GUID* id, bool read_only, WCHAR* buffer, const WCHAR* def,
             const char* name, bool shown, bool transient, size_t capacity = 260);
  ~KVParamStr() override;
  ULONG GetPersistSize() override;
  HRESULT SetValue(VARIANT* value, BOOL commit) override;
  HRESULT GetValue(VARIANT* value, BOOL committed) override;
  HRESULT GetDefault(VARIANT* value) override;
  HRESULT GetAllInfo(VARIANT*, BSTR*, BSTR*, LONG*, LONG*) override { return Attached() ? E_NOTIMPL : E_UNEXPECTED; }
  HRESULT ListValidValues(LONG*, VARIANT*, BSTR*) override { return Attached() ? E_NOTIMPL : E_UNEXPECTED; }

 private:
  WCHAR* live_;
  size_t capacity_;
  BSTR pending_ = nullptr;
  BSTR default_ = nullptr;
};

// An interface held in a slot of the settings record; always transient.
class KVParamUnk : public KVBaseParam {
 public:
  KVParamUnk(KVModuleConfig* owner, const GUID* id, bool read_only, IUnknown** slot, const char* name, bool shown);
  ~KVParamUnk() override;
  ULONG GetPersistSize() override { return 36; }
  HRESULT SetValue(VARIANT* value, BOOL commit) override;
  HRESULT GetValue(VARIANT* value, BOOL committed) override;
  HRESULT GetDefault(VARIANT* value) override { return GetValue(value, TRUE); }
  HRESULT GetAllInfo(VARIANT*, BSTR*, BSTR*, LONG*, LONG*) override { return Attached() ? E_NOTIMPL : E_UNEXPECTED; }
  HRESULT ListValidValues(LONG*, VARIANT*, BSTR*) override { return Attached() ? E_NOTIMPL : E_UNEXPECTED; }
  void Detach() override;

 private:
  IUnknown** slot_;
};

// ---- the module's parameter set ----

// Where the two faces of the framework differ in behaviour; the shared code reads these.
struct KVFace {
  // ApplyPending commits every changed parameter itself (each commit reports its one GUID);
  // otherwise it only reports them, and the hook puts the pending values in force.
  bool apply_commits = true;
  // Sinks hear a bulk report that names no parameter.
  bool notify_empty = true;
  // The readable registry load commits each value read; otherwise it makes them pending and
  // then applies them.
  bool registry_commits = true;
  // A stream text of length 0 is a null text (as Save writes one); otherwise it refuses the
  // stream.
  bool null_texts = false;
  // Bytes of a record's shown flag in the persisted stream: 4 or 1.
  uint8_t shown_bytes = 4;
  // SetValue refuses (E_INVALIDARG) a value that none of the parameter's named values has.
  bool values_from_list = false;
};

class KVModuleConfig : public IModuleConfig {
 public:
  KVModuleConfig(const CLSID* clsid, ULONG stored_version, const KVFace& face = KVFace{});
  KVModuleConfig(const KVModuleConfig&) = delete;
  KVModuleConfig& operator=(const KVModuleConfig&) = delete;
  virtual ~KVModuleConfig();
  virtual HRESULT CheckStoredVersion() = 0;
  virtual HRESULT OnParamsChanged(LONG count, const GUID* ids, DWORD reason) = 0;

  // IPersist / IPersistStream
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override;
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clear_dirty) override;
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

  // IModuleConfig
  HRESULT SetValue(const GUID* id, VARIANT* value) override;
  HRESULT GetValue(const GUID* id, VARIANT* value) override;
  HRESULT GetParam(const GUID* id, IParamConfig** param) override;
  HRESULT HasParam(const GUID* id) override;
  HRESULT ResetToDefaults() override;
  HRESULT ListParams(LONG* count, GUID* ids) override;
  HRESULT ApplyPending(DWORD reason) override;
  HRESULT DiscardPending() override;
  HRESULT SaveToRegistry(HKEY root, LPCWSTR key, BOOL readable) override;
  HRESULT LoadFromRegistry(HKEY root, LPCWSTR key, BOOL readable) override;
  // The sinks may be added, removed and told from any thread. A sink is told holding a
  // reference taken while it is still registered, and only while it is: RemoveNotifySink
  // does not return while a notification to that sink runs on another thread (a page may go
  // away right after). A sink that removes itself from inside its own notification is not
  // waited for there (no deadlock); that notification instead returns only once no other
  // thread is telling the sink. So a caller must not hold, while removing a sink, a lock that
  // the sink's notification takes.
  HRESULT AddNotifySink(IConfigChangeSink* sink) override;
  HRESULT RemoveNotifySink(IConfigChangeSink* sink) override;

  void SetDirty(BOOL dirty) { dirty_ = dirty != 0; }
  // The readable registry form with its "Settings Version" value: saving writes it first;
  // loading refuses (E_FAIL, parameters untouched) a key that cannot be opened or whose
  // value is missing or differs from the stored-format version, and deletes that key.
  void SetRegistryVersioned(bool on) { registry_versioned_ = on; }
  KVBaseParam* FindParam(const GUID* id) const;
  // Appends a parameter the table builder created (the module takes its first reference).
  void AddParam(KVBaseParam* param);
  ULONG StoredVersion() const { return stored_version_; }
  void SetStoredVersion(ULONG v) { stored_version_ = v; }
  const std::list<KVBaseParam*>& Params() const { return params_; }
  const KVFace& Face() const { return face_; }

 protected:
  // Detaches and releases every parameter; a module whose record dies before this base
  // calls it in its own destructor.
  void DeleteParams();
  // Tells every registered sink (in registration order, a sink added twice twice) of the
  // parameters named, as the bulk operations do; without the module's own locks held. A sink
  // added during the round is told from the next one on. E_OUTOFMEMORY tells nobody.
  HRESULT NotifySinks(LONG count, const GUID* ids);

 private:
  enum class Bulk { Apply, Discard, Reset };
  // Whether Save writes the parameter's record.
  static bool Written(const KVBaseParam* p);
  HRESULT RunBulk(Bulk kind, DWORD reason);
  HRESULT SaveReadable(HKEY root, LPCWSTR key);
  HRESULT LoadReadable(HKEY root, LPCWSTR key);
  HRESULT SaveCompact(HKEY root, LPCWSTR key);
  HRESULT LoadCompact(HKEY root, LPCWSTR key);

  std::list<KVBaseParam*> params_;
  // A notification in progress: the sink told, the thread telling it, and whether the sink
  // was removed from inside it.
  struct SinkCall {
    IConfigChangeSink* sink;
    std::thread::id thread;
    bool removed;
  };
  class SinkCallScope;
  // Whether a notification to the sink runs on a thread other than the caller's.
  bool CalledElsewhere(IConfigChangeSink* sink) const;

  std::mutex sinks_lock_;  // the sinks and the calls in progress
  std::condition_variable sink_call_done_;
  std::list<IConfigChangeSink*> sinks_;
  std::vector<SinkCall> sink_calls_;
  const CLSID* clsid_;
  bool dirty_ = false;
  bool registry_versioned_ = false;
  ULONG stored_version_;
  KVFace face_;
};

template <class Record>
class KVModuleConfigImpl : public KVModuleConfig {
 public:
  KVModuleConfigImpl(const CLSID* clsid, ULONG stored_version, Record* settings, const KVFace& face = KVFace{})
      : KVModuleConfig(clsid, stored_version, face), settings_(settings) {}
  Record* Settings() const { return settings_; }

 private:
  Record* settings_;
};
