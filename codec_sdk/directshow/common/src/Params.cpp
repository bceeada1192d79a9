// Parameters: the VARIANT conversions, named values and the three parameter kinds.
#include <cstring>
#include <string>

#include "ModuleConfig.h"
#include "win32/text.h"

namespace {

// Converts the variant in place to the wanted type, then reads the matching union member. S_OK
// means the type already fitted, S_FALSE that a conversion took place; on failure *out keeps its
// old content.
template <class F, class T>
HRESULT ReadAs(VARIANT* in, VARTYPE vt, F VARIANT::*field, T* out) {
  const HRESULT hr = VariantChangeInPlace(in, vt);
  if (FAILED(hr)) return hr;
  *out = static_cast<T>(in->*field);
  return hr;
}

}  // namespace

HRESULT VariantChangeInPlace(VARIANT* in, VARTYPE vt) {
  if (!in) return E_POINTER;
  if (in->vt == vt) return S_OK;
  const HRESULT hr = VariantChangeType(in, in, 0, vt);
  return FAILED(hr) ? hr : S_FALSE;
}

void ValueToVariant(int v, VARIANT* out) { out->vt = VT_INT; out->intVal = v; }
void ValueToVariant(long v, VARIANT* out) { out->vt = VT_I4; out->lVal = static_cast<LONG>(v); }
void ValueToVariant(short v, VARIANT* out) { out->vt = VT_I2; out->iVal = v; }
void ValueToVariant(unsigned int v, VARIANT* out) { out->vt = VT_UINT; out->uintVal = v; }
void ValueToVariant(unsigned long v, VARIANT* out) { out->vt = VT_UI4; out->ulVal = static_cast<ULONG>(v); }
void ValueToVariant(unsigned short v, VARIANT* out) { out->vt = VT_UI2; out->uiVal = v; }
// A flag travels as VT_I4 with 1 or 0, not as VT_BOOL, whose true is -1.
void ValueToVariant(bool v, VARIANT* out) { out->vt = VT_I4; out->lVal = v ? 1 : 0; }
void ValueToVariant(double v, VARIANT* out) { out->vt = VT_R8; out->dblVal = v; }
// Stores the pointer itself, not a copy, so a VariantClear on the result frees this very string.
void ValueToVariant(BSTR v, VARIANT* out) { out->vt = VT_BSTR; out->bstrVal = v; }
void ValueToVariant(long long v, VARIANT* out) { out->vt = VT_I8; out->llVal = v; }
void ValueToVariant(unsigned long long v, VARIANT* out) { out->vt = VT_UI8; out->ullVal = v; }
void ValueToVariant(unsigned char v, VARIANT* out) { out->vt = VT_UI1; out->bVal = v; }
void ValueToVariant(unsigned char* v, VARIANT* out) {
  out->vt = VT_BYREF | VT_UI1;
  out->byref = v;
}

HRESULT VariantToValue(VARIANT* in, int* v) { return ReadAs(in, VT_INT, &VARIANT::intVal, v); }
HRESULT VariantToValue(VARIANT* in, short* v) { return ReadAs(in, VT_I2, &VARIANT::iVal, v); }
HRESULT VariantToValue(VARIANT* in, unsigned int* v) { return ReadAs(in, VT_UINT, &VARIANT::uintVal, v); }
HRESULT VariantToValue(VARIANT* in, unsigned short* v) { return ReadAs(in, VT_UI2, &VARIANT::uiVal, v); }
HRESULT VariantToValue(VARIANT* in, unsigned char* v) { return ReadAs(in, VT_UI1, &VARIANT::bVal, v); }
HRESULT VariantToValue(VARIANT* in, double* v) { return ReadAs(in, VT_R8, &VARIANT::dblVal, v); }
HRESULT VariantToValue(VARIANT* in, BSTR* v) { return ReadAs(in, VT_BSTR, &VARIANT::bstrVal, v); }
HRESULT VariantToValue(VARIANT* in, long long* v) { return ReadAs(in, VT_I8, &VARIANT::llVal, v); }
HRESULT VariantToValue(VARIANT* in, unsigned long long* v) { return ReadAs(in, VT_UI8, &VARIANT::ullVal, v); }
HRESULT VariantToValue(VARIANT* in, long* v) {
  LONG x = 0;
  const HRESULT hr = ReadAs(in, VT_I4, &VARIANT::lVal, &x);
  if (SUCCEEDED(hr)) *v = x;
  return hr;
}
HRESULT VariantToValue(VARIANT* in, unsigned long* v) {
  ULONG x = 0;
  const HRESULT hr = ReadAs(in, VT_UI4, &VARIANT::ulVal, &x);
  if (SUCCEEDED(hr)) *v = x;
  return hr;
}
HRESULT VariantToValue(VARIANT* in, signed char* v) {
  CHAR x = 0;
  const HRESULT hr = ReadAs(in, VT_I1, &VARIANT::cVal, &x);
  if (SUCCEEDED(hr)) *v = static_cast<signed char>(x);
  return hr;
}
// Reads a pointer without converting: a byte reference or a pointer-sized or 64-bit integer
// passes, while a VT_I4 ends in DISP_E_TYPEMISMATCH.
HRESULT VariantToValue(VARIANT* in, unsigned char** v) {
  if (!in) return E_POINTER;
  switch (in->vt) {
    case VT_BYREF | VT_UI1: *v = static_cast<unsigned char*>(in->byref); return S_OK;
    case VT_UINT_PTR: case VT_INT_PTR: case VT_UI8: case VT_I8:
      *v = reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(in->ullVal));
      return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}
HRESULT VariantToValue(VARIANT* in, bool* v) {
  LONG x = 0;
  const HRESULT hr = ReadAs(in, VT_I4, &VARIANT::lVal, &x);
  if (SUCCEEDED(hr)) *v = x != 0;
  return hr;
}

// Takes the bytes as UTF-8. Null stays null while an empty text becomes an empty BSTR; the caller
// frees the result.
BSTR KVAnsiToBstr(const char* text) {
  if (!text) return nullptr;
  const std::u16string w = platform_utf8_to_utf16(text);
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(w.data()), static_cast<UINT>(w.size()));
}

KVWideText::KVWideText(const WCHAR* text) : wide_(text ? text : u"") {}

// The pointer leads into ansi_, so it is good only while this object lives and until the next
// call.
const char* KVWideText::ToAnsi() {
  ansi_ = platform_utf16_to_utf8(wide_);
  return ansi_.c_str();
}

// ---- named values ----

HRESULT KVParamLimit::GetItem(VARIANT* value, BSTR* name) const {
  if (value) WriteValue(value);
  if (name) *name = KVAnsiToBstr(name_);
  return S_OK;
}

KVValidValues::~KVValidValues() {
  for (KVParamLimit* item : items_) delete item;
}

size_t KVValidValues::Count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return items_.size();
}

// An index past the end gives nullptr, as the count a caller took earlier was read under a
// separate hold of the lock. The list still owns the returned item.
const KVParamLimit* KVValidValues::Item(size_t index) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (index >= items_.size()) return nullptr;
  auto it = items_.begin();
  std::advance(it, static_cast<std::ptrdiff_t>(index));
  return *it;
}

// Takes ownership of the item at the call, so it is deleted here when the list cannot grow.
void KVValidValues::Add(KVParamLimit* item) {
  std::lock_guard<std::mutex> hold(lock_);
  try {
    items_.push_back(item);
  } catch (...) {
    delete item;
    throw;
  }
}

// ---- the parameter base ----

KVBaseParam::KVBaseParam(KVModuleConfig* owner, const GUID* id, bool read_only, const char* name, bool shown,
                         bool transient)
    : CUnknown("KVBaseParam", nullptr),
      read_only_(read_only),
      shown_(shown),
      transient_(transient),
      owner_(owner),
      id_(id),
      name_(name) {
  // The module's own reference, which DeleteParams gives back after detaching the parameter.
  NonDelegatingAddRef();
}

KVBaseParam::~KVBaseParam() {
  delete valid_;
  delete check_;
}

// Once the owner is null, the operations that test Owner() or Attached() answer E_UNEXPECTED
// instead of reaching a module that is going away.
void KVBaseParam::Detach() { owner_.store(nullptr, std::memory_order_release); }

// The list is made with the first value, so a null valid_ means that no values were added. The
// item is owned from the call on and is deleted if the list cannot be made.
void KVBaseParam::AddValidValue(KVParamLimit* item) {
  if (!valid_) {
    try {
      valid_ = new KVValidValues;
    } catch (...) {
      delete item;
      throw;
    }
  }
  valid_->Add(item);
}

void KVBaseParam::SetValueCheck(KVValueCheck* check) {
  delete check_;
  check_ = check;
}

// Tells the module of this one change with reason 0. A refused commit leaves changed_ as it was,
// so RunBulk's Apply still finds the parameter changed and includes it in its own report.
HRESULT KVBaseParam::ReportCommit() {
  KVModuleConfig* owner = Owner();
  if (!owner) return E_UNEXPECTED;
  const HRESULT hr = owner->OnParamsChanged(1, id_, 0);
  if (SUCCEEDED(hr)) changed_ = false;
  return hr;
}

bool KVBaseParam::InValueList(const VARIANT* value) const {
  for (size_t i = 0, n = valid_->Count(); i < n; ++i) {
    const KVParamLimit* item = valid_->Item(i);
    VARIANT copy{};  // Matches converts in place: each item gets its own copy
    if (!item || FAILED(VariantCopy(&copy, value))) continue;
    const bool match = item->Matches(&copy);
    VariantClear(&copy);
    if (match) return true;
  }
  return false;
}

// The shared gate of the setters here. The owner comes first because its Face() is read below, and
// null is ruled out before the check or the list looks at the value. The list binds only when the
// module's face asks for values_from_list.
HRESULT KVBaseParam::CheckSet(VARIANT* value) {
  KVModuleConfig* owner = Owner();
  if (!owner) return E_UNEXPECTED;
  if (!value) return E_POINTER;
  if (read_only_) return E_ACCESSDENIED;
  if (check_ && !check_->Accept(value)) return E_INVALIDARG;
  if (owner->Face().values_from_list && valid_ && !InValueList(value)) return E_INVALIDARG;
  return S_OK;
}

HRESULT KVBaseParam::SetShown(BOOL shown) {
  if (!Attached()) return E_UNEXPECTED;
  shown_ = shown != 0;
  // Set even when the flag keeps its value, so the next bulk apply picks the parameter up.
  changed_ = true;
  return S_OK;
}

HRESULT KVBaseParam::GetShown(BOOL* shown) {
  if (!Attached()) return E_UNEXPECTED;
  if (!shown) return E_POINTER;
  *shown = shown_ ? 1 : 0;
  return S_OK;
}

HRESULT KVBaseParam::GetId(GUID* id) {
  if (!Attached()) return E_UNEXPECTED;
  if (!id) return E_POINTER;
  *id = *id_;
  return S_OK;
}

HRESULT KVBaseParam::GetName(BSTR* name) {
  if (!Attached()) return E_UNEXPECTED;
  if (!name) return E_POINTER;
  *name = KVAnsiToBstr(name_);
  return S_OK;
}

HRESULT KVBaseParam::GetReadOnly(BOOL* read_only) {
  if (!Attached()) return E_UNEXPECTED;
  if (!read_only) return E_POINTER;
  *read_only = read_only_ ? 1 : 0;
  return S_OK;
}

HRESULT KVBaseParam::GetRange(VARIANT*, VARIANT*, VARIANT*) { return Attached() ? E_NOTIMPL : E_UNEXPECTED; }

// With both arrays null it stores the number of values and returns S_FALSE. With at least one
// array it fills up to *count entries: room for 3 out of 5 values gets the first 3.
HRESULT KVBaseParam::ListValidValues(LONG* count, VARIANT* values, BSTR* names) {
  if (!Attached()) return E_UNEXPECTED;
  if (!count) return E_POINTER;
  if (!valid_) {
    *count = 0;
    return E_UNEXPECTED;
  }
  const size_t n = valid_->Count();
  if (!values && !names) {
    *count = static_cast<LONG>(n);
    return S_FALSE;
  }
  // Also stops a negative count, which the cast in the loop would turn into a huge bound.
  if (*count < 1) return S_OK;
  for (size_t i = 0; i < n && i < static_cast<size_t>(*count); ++i) {
    const KVParamLimit* item = valid_->Item(i);
    if (!item) break;
    item->GetItem(values ? &values[i] : nullptr, names ? &names[i] : nullptr);
  }
  return S_OK;
}

HRESULT KVBaseParam::ValueToText(VARIANT* value, BSTR* text) {
  if (!Attached()) return E_UNEXPECTED;
  if (!valid_) return E_UNEXPECTED;
  if (!value || !text) return E_POINTER;
  // Runs from the last item to the first, so of two matching values the one added later gives the
  // name. For 3 items i takes 2, 1, 0; for none the body never runs.
  for (size_t i = valid_->Count(); i-- > 0;) {
    const KVParamLimit* item = valid_->Item(i);
    if (item && item->Matches(value)) return item->GetItem(nullptr, text);
  }
  return E_UNEXPECTED;
}

HRESULT KVBaseParam::TextToValue(LPCOLESTR text, VARIANT* value) {
  if (!Attached()) return E_UNEXPECTED;
  if (!valid_) return E_UNEXPECTED;
  if (!text || !value) return E_POINTER;
  const std::string ansi = platform_utf16_to_utf8(std::u16string_view(text, platform_wcslen(text)));
  // Names are compared as UTF-8 and must match exactly, case included; as in ValueToText the later
  // of two equal names wins.
  for (size_t i = valid_->Count(); i-- > 0;) {
    const KVParamLimit* item = valid_->Item(i);
    if (item && item->Name() && ansi == item->Name()) return item->GetItem(value, nullptr);
  }
  return E_UNEXPECTED;
}

// ---- text parameters ----

KVParamStr::KVParamStr(KVModuleConfig* owner, const GUID* id, bool read_only, WCHAR* buffer, const WCHAR* def,
                       const char* name, bool shown, bool transient, size_t capacity)
    : KVBaseParam(owner, id, read_only, name, shown, transient), live_(buffer), capacity_(capacity) {
  // Default and pending text are separate copies, each freed on its own; without a default both
  // stay null. The live buffer is not touched here.
  if (def) {
    default_ = SysAllocString(def);
    pending_ = SysAllocString(def);
  }
}

KVParamStr::~KVParamStr() {
  SysFreeString(pending_);
  SysFreeString(default_);
}

ULONG KVParamStr::GetPersistSize() {
  if (!Attached() || !live_) return 40;
  std::lock_guard<std::mutex> g(value_lock_);
  // Save writes id 16, type 2, length 4, terminator 2 and a flag of at most 4 bytes, 28 in all, so
  // 40 plus two bytes per character is an upper bound.
  return 40 + 2 * static_cast<ULONG>(platform_wcslen(live_));
}

// The pending text and the field are read and written under the value lock, as a page's
// refresh thread reads them while another thread sets or commits; the hook runs outside it.
HRESULT KVParamStr::SetValue(VARIANT* value, BOOL commit) {
  HRESULT hr = CheckSet(value);
  if (hr != S_OK) return hr;
  if (value->vt != VT_BSTR) return E_FAIL;
  const BSTR text = value->bstrVal;
  // capacity_ counts the terminator too: with 8, a text of 7 characters passes and one of 8 is
  // refused.
  const UINT len = text ? SysStringLen(text) : 0;
  if (len == 0) return S_OK;
  // A text that does not fit is refused whole: a cut path would name another file.
  if (len >= capacity_) return E_INVALIDARG;
  // Copied before the lock is taken, so running out of memory leaves both texts as they were.
  const BSTR copy = SysAllocStringLen(text, len);
  if (!copy) return E_OUTOFMEMORY;
  BSTR old = nullptr;
  {
    std::lock_guard<std::mutex> g(value_lock_);
    if (commit) {
      std::memcpy(live_, text, len * sizeof(WCHAR));
      live_[len] = 0;
    } else {
      changed_ = true;
    }
    old = pending_;
    pending_ = copy;
  }
  SysFreeString(old);
  return commit ? ReportCommit() : S_FALSE;
}

HRESULT KVParamStr::GetValue(VARIANT* value, BOOL committed) {
  if (!Attached()) return E_UNEXPECTED;
  if (!value) return E_POINTER;
  BSTR copy = nullptr;
  {
    std::lock_guard<std::mutex> g(value_lock_);
    if (committed || read_only_) {
      copy = SysAllocString(live_);
    } else if (pending_) {
      copy = SysAllocStringLen(pending_, SysStringLen(pending_));
    }
  }
  ValueToVariant(copy, value);
  return S_OK;
}

HRESULT KVParamStr::GetDefault(VARIANT* value) {
  if (!Attached()) return E_UNEXPECTED;
  if (!value) return E_POINTER;
  ValueToVariant(default_ ? SysAllocStringLen(default_, SysStringLen(default_)) : nullptr, value);
  return S_OK;
}

// ---- interface parameters ----

KVParamUnk::KVParamUnk(KVModuleConfig* owner, const GUID* id, bool read_only, IUnknown** slot, const char* name,
                       bool shown)
    : KVBaseParam(owner, id, read_only, name, shown, true), slot_(slot) {
  // The slot must start null, or the first SetValue or Detach would call Release on whatever bits
  // it held.
  if (slot_) *slot_ = nullptr;
}

KVParamUnk::~KVParamUnk() { Detach(); }

void KVParamUnk::Detach() {
  // The slot lies in the module's record: release what it holds while the record exists.
  if (Attached() && slot_ && *slot_) {
    (*slot_)->Release();
    *slot_ = nullptr;
  }
  // Last, as Attached() is false from here on and the slot would no longer be released.
  KVBaseParam::Detach();
}

// The commit flag is ignored: the object goes straight into the slot, so there is no pending state
// and the hook is not called.
HRESULT KVParamUnk::SetValue(VARIANT* value, BOOL) {
  HRESULT hr = CheckSet(value);
  if (hr != S_OK) return hr;
  if (value->vt != VT_UNKNOWN) return E_FAIL;
  if (!slot_) return E_FAIL;
  IUnknown* next = nullptr;
  if (value->punkVal) {
    // Gives the object's identity pointer together with the reference the slot will own. It is
    // taken before the old one is released, so setting the same object again cannot destroy it.
    hr = value->punkVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&next));
    if (FAILED(hr)) return hr;
  }
  if (*slot_) (*slot_)->Release();
  *slot_ = next;
  changed_ = true;
  return S_OK;
}

HRESULT KVParamUnk::GetValue(VARIANT* value, BOOL) {
  if (!Attached()) return E_UNEXPECTED;
  if (!value) return E_POINTER;
  if (!slot_) return E_FAIL;
  value->vt = VT_UNKNOWN;
  value->punkVal = *slot_;
  if (*slot_) (*slot_)->AddRef();
  return S_OK;
}
