// Persistence of a module's parameters: the persisted stream and the two registry forms.
#include <cstring>
#include <memory>

#include "KVPersist.h"
#include "ModuleConfig.h"
#include "com/api.h"
#include "com/docfile.h"
#include "com/server.h"
#include "win32/text.h"

namespace {

// Fixed data bytes after a VARTYPE; -1 for a text, 0 for an interface.
int FixedSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_BOOL: case VT_UI2: return 2;
    case VT_I4: case VT_R4: case VT_ERROR: case VT_UI4: case VT_INT: case VT_UINT: return 4;
    case VT_R8: case VT_CY: case VT_DATE: case VT_I8: case VT_UI8: return 8;
    case VT_DISPATCH: case VT_UNKNOWN: return 0;
    // Types not listed, VT_EMPTY among them, are stored as text, so WriteValue converts them and
    // ReadValueRecord expects a length after the type.
    default: return -1;
  }
}

std::string Ansi(LPCWSTR text) { return KVWideText(text).ToAnsi(); }

struct LoadedRecord {
  GUID id{};
  VARIANT value{};
  bool shown = false;
};

// Owns the values of all records read so far: a LoadedRecord does not clear its own VARIANT, so
// Load can drop a half-read stream without leaking texts.
struct LoadedRecords {
  std::vector<LoadedRecord> items;
  ~LoadedRecords() {
    for (LoadedRecord& r : items) VariantClear(&r.value);
  }
};

// Reads one value record whole; false for a truncated or malformed record.
bool ReadValueRecord(KVStream& s, VARIANT* out, uint64_t* remaining, bool null_texts) {
  uint16_t vt = 0;
  // Each size is checked against the bytes left before it is used, so a wrong length cannot cause
  // an allocation larger than the stream.
  if (*remaining < 2 || !s.Read16(&vt)) return false;
  *remaining -= 2;
  const int fixed = FixedSize(vt);
  if (fixed >= 0) {
    if (*remaining < static_cast<uint64_t>(fixed)) return false;
    // Starts zeroed: narrow types leave no stray upper bytes, and an interface comes back as its
    // type with a null pointer.
    VARIANT v{};
    v.vt = vt;
    if (fixed > 0 && !s.Read(&v.llVal, static_cast<ULONG>(fixed))) return false;
    *remaining -= static_cast<uint64_t>(fixed);
    *out = v;
    return true;
  }
  uint32_t len = 0;
  if (*remaining < 4 || !s.Read32(&len)) return false;
  *remaining -= 4;
  // Length 0 stands for a null text and passes only with null_texts; otherwise the test below
  // refuses it as shorter than a terminator.
  if (len == 0 && null_texts) {
    out->vt = VT_BSTR;
    out->bstrVal = nullptr;
    return true;
  }
  // A text length must be even, hold the terminator and lie inside the stream.
  if (len < 2 || (len & 1) || len > *remaining) return false;
  std::vector<char16_t> text(len / 2);
  if (!s.Read(text.data(), len)) return false;
  *remaining -= len;
  // The stored length covers the terminator, which the BSTR gets anew: 8 bytes are 4 units, so 3
  // characters are taken.
  const BSTR b = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), len / 2 - 1);
  if (!b) return false;
  out->vt = VT_BSTR;
  out->bstrVal = b;
  return true;
}

}  // namespace

// ---- KVStream ----

KVStream::KVStream(IStream* stream) : stream_(stream) {
  if (stream_) stream_->AddRef();
}
KVStream::~KVStream() {
  if (stream_) stream_->Release();
}

// A failure does not stop the calls that follow. The first error is kept and Save returns it at
// the end, so callers need not test each write; a short write without an error becomes
// STG_E_MEDIUMFULL.
void KVStream::WriteBytes(const void* data, ULONG size) {
  if (!stream_) {
    if (write_error_ == S_OK) write_error_ = E_POINTER;
    return;
  }
  ULONG done = 0;
  const HRESULT hr = stream_->Write(data, size, &done);
  if (write_error_ == S_OK && (FAILED(hr) || done != size)) write_error_ = FAILED(hr) ? hr : STG_E_MEDIUMFULL;
}

// Low byte first whatever the processor does: 0x1234 goes out as 34 12.
void KVStream::Write16(uint16_t v) {
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  WriteBytes(b, 2);
}
void KVStream::Write32(uint32_t v) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  WriteBytes(b, 4);
}
void KVStream::WriteGuid(const GUID& g) {
  Write32(g.Data1);
  Write16(g.Data2);
  Write16(g.Data3);
  WriteBytes(g.Data4, 8);
}
void KVStream::WriteFlag(bool v) { Write32(v ? 1 : 0); }

// Writes the type, then the raw low bytes, nothing for an interface, or a text with its length in
// bytes. The text "abc" takes 2 + 4 + 8 = 14 bytes, as the length 8 includes the terminator.
void KVStream::WriteValue(const VARIANT& v) {
  Write16(v.vt);
  const int fixed = FixedSize(v.vt);
  if (fixed > 0) {
    uint8_t b[8];
    const uint64_t bits = static_cast<uint64_t>(v.llVal);
    for (int i = 0; i < fixed; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
    WriteBytes(b, static_cast<ULONG>(fixed));
    return;
  }
  if (fixed == 0) return;
  BSTR text = nullptr;
  // Kept apart from v, so that the VariantClear at the end frees only a text made here and never
  // the caller's own string.
  VARIANT converted{};
  if (v.vt == VT_BSTR) {
    text = v.bstrVal;
  } else if (SUCCEEDED(VariantChangeType(&converted, &v, VARIANT_NOVALUEPROP, VT_BSTR))) {
    text = converted.bstrVal;
  }
  if (!text) {
    // A null text is length 0, while an empty one is length 2 with its terminator, so the two stay
    // distinct in the stream.
    Write32(0);
  } else {
    const UINT chars = SysStringLen(text);
    Write32((chars + 1) * 2);
    for (UINT i = 0; i <= chars; ++i) Write16(i < chars ? text[i] : 0);
  }
  VariantClear(&converted);
}

void KVStream::WriteAnsi(const char* text) {
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = KVAnsiToBstr(text);
  WriteValue(v);
  VariantClear(&v);
}

bool KVStream::Read(void* data, ULONG size) {
  if (!stream_) return false;
  ULONG done = 0;
  return SUCCEEDED(stream_->Read(data, size, &done)) && done == size;
}
bool KVStream::Read16(uint16_t* v) {
  uint8_t b[2];
  if (!Read(b, 2)) return false;
  *v = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}
bool KVStream::Read32(uint32_t* v) {
  uint8_t b[4];
  if (!Read(b, 4)) return false;
  *v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
       (static_cast<uint32_t>(b[3]) << 24);
  return true;
}
bool KVStream::ReadGuid(GUID* g) {
  uint32_t d1 = 0;
  uint16_t d2 = 0, d3 = 0;
  if (!Read32(&d1) || !Read16(&d2) || !Read16(&d3) || !Read(g->Data4, 8)) return false;
  g->Data1 = d1;
  g->Data2 = d2;
  g->Data3 = d3;
  return true;
}
bool KVStream::ReadFlag(bool* v) {
  uint32_t x = 0;
  if (!Read32(&x)) return false;
  *v = x != 0;
  return true;
}

HRESULT KVStream::Rewind() {
  if (!stream_) return E_POINTER;
  LARGE_INTEGER zero{};
  return stream_->Seek(zero, STREAM_SEEK_SET, nullptr);
}
HRESULT KVStream::SetSize(uint64_t size) {
  if (!stream_) return E_POINTER;
  ULARGE_INTEGER s{};
  s.QuadPart = size;
  return stream_->SetSize(s);
}
uint64_t KVStream::Size() {
  STATSTG st{};
  if (!stream_ || FAILED(stream_->Stat(&st, STATFLAG_NONAME))) return 0;
  return st.cbSize.QuadPart;
}
// Measures by seeking to the end and back, so the position is the same after success: at 20 of 100
// bytes it gives 80. A position past the end gives 0, not a wrapped difference.
bool KVStream::Remaining(uint64_t* bytes) {
  if (!stream_) return false;
  LARGE_INTEGER zero{};
  ULARGE_INTEGER here{}, end{};
  if (FAILED(stream_->Seek(zero, STREAM_SEEK_CUR, &here))) return false;
  if (FAILED(stream_->Seek(zero, STREAM_SEEK_END, &end))) return false;
  LARGE_INTEGER back{};
  back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
  if (FAILED(stream_->Seek(back, STREAM_SEEK_SET, nullptr))) return false;
  *bytes = end.QuadPart > here.QuadPart ? end.QuadPart - here.QuadPart : 0;
  return true;
}

namespace {

constexpr ULONG kMediaTypeRecord = 72;  // the record as 32-bit modules hold it

void PutLe(uint8_t* at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLe32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
         (static_cast<uint32_t>(at[3]) << 24);
}
void PutGuid(uint8_t* at, const GUID& g) {
  PutLe(at, g.Data1, 4);
  PutLe(at + 4, g.Data2, 2);
  PutLe(at + 6, g.Data3, 2);
  std::memcpy(at + 8, g.Data4, 8);
}
GUID GetGuid(const uint8_t* at) {
  GUID g{};
  g.Data1 = GetLe32(at);
  g.Data2 = static_cast<uint16_t>(at[4] | (at[5] << 8));
  g.Data3 = static_cast<uint16_t>(at[6] | (at[7] << 8));
  std::memcpy(g.Data4, at + 8, 8);
  return g;
}

}  // namespace

// Builds the record byte by byte at fixed offsets instead of copying the structure, whose pointers
// differ in size between 32-bit and 64-bit builds. The fields fill bytes 0 to 71 and the format
// block follows directly.
void KVStream::WriteMediaType(const AM_MEDIA_TYPE& mt) {
  // A length without a block is written as 0, as ReadMediaType expects that many bytes after the
  // record.
  const ULONG format = mt.pbFormat ? mt.cbFormat : 0;
  uint8_t r[kMediaTypeRecord] = {};
  PutGuid(r, mt.majortype);
  PutGuid(r + 16, mt.subtype);
  PutLe(r + 32, static_cast<uint32_t>(mt.bFixedSizeSamples), 4);
  PutLe(r + 36, static_cast<uint32_t>(mt.bTemporalCompression), 4);
  PutLe(r + 40, mt.lSampleSize, 4);
  PutGuid(r + 44, mt.formattype);
  PutLe(r + 64, format, 4);  // the interface (60) and the format pointer (68) stay 0
  WriteBytes(r, kMediaTypeRecord);
  if (format) WriteBytes(mt.pbFormat, format);
}

bool KVStream::ReadValue(VARIANT* out, bool null_texts) {
  if (!out) return false;
  uint64_t remaining = 0;
  if (!Remaining(&remaining)) return false;
  // *out must already be a valid VARIANT, since its old content is freed here. After this point a
  // failed read leaves it empty.
  VariantClear(out);
  return ReadValueRecord(*this, out, &remaining, null_texts);
}

bool KVStream::ReadAnsi(char* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return false;
  buffer[0] = 0;
  VARIANT v{};
  if (!ReadValue(&v, true)) return false;
  bool ok = false;
  if (v.vt == VT_BSTR) {
    const std::string a =
        v.bstrVal ? platform_utf16_to_utf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))) : std::string();
    // A text that does not fit is refused, not cut, and the buffer stays empty: capacity 8 takes
    // at most 7 bytes plus the terminator, counted in UTF-8.
    ok = a.size() < capacity;
    if (ok) std::memcpy(buffer, a.c_str(), a.size() + 1);
  }
  VariantClear(&v);
  return ok;
}

// The structure and its format block are two CoTaskMemAlloc blocks that pass to the caller. *out
// gets the result only at the very end, so a failed read leaves it null with both blocks freed.
HRESULT KVStream::ReadMediaType(AM_MEDIA_TYPE** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  uint64_t remaining = 0;
  uint8_t r[kMediaTypeRecord];
  if (!Remaining(&remaining) || remaining < kMediaTypeRecord || !Read(r, kMediaTypeRecord)) return E_FAIL;
  const ULONG format = GetLe32(r + 64);
  // The subtraction cannot wrap, as at least 72 bytes were left before the record was read.
  if (format > remaining - kMediaTypeRecord) return E_FAIL;
  auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!mt) return E_OUTOFMEMORY;
  *mt = AM_MEDIA_TYPE{};
  mt->majortype = GetGuid(r);
  mt->subtype = GetGuid(r + 16);
  mt->bFixedSizeSamples = static_cast<BOOL>(GetLe32(r + 32));
  mt->bTemporalCompression = static_cast<BOOL>(GetLe32(r + 36));
  mt->lSampleSize = GetLe32(r + 40);
  mt->formattype = GetGuid(r + 44);
  if (format) {
    mt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(format));
    if (!mt->pbFormat) {
      CoTaskMemFree(mt);
      return E_OUTOFMEMORY;
    }
    mt->cbFormat = format;
    if (!Read(mt->pbFormat, format)) {
      CoTaskMemFree(mt->pbFormat);
      CoTaskMemFree(mt);
      return E_FAIL;
    }
  }
  *out = mt;
  return S_OK;
}

// ---- KVRegValue ----

bool KVRegValue::Create(HKEY root, const char* path, DWORD* disposition) {
  // Frees the key of an earlier use, so one object can be pointed at several keys in turn.
  Close();
  DWORD disp = 0;
  status_ = RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, &disp);
  if (status_ != 0) key_ = nullptr;
  if (disposition) *disposition = disp;
  return key_ != nullptr;
}

bool KVRegValue::Open(HKEY root, const char* path, REGSAM access) {
  Close();
  status_ = RegOpenKeyExA(root, path, 0, access, &key_);
  if (status_ != 0) key_ = nullptr;
  return key_ != nullptr;
}

void KVRegValue::Close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

void KVRegValue::Write32(uint32_t v) {
  if (!key_) return;
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  status_ = RegSetValueExA(key_, name_.c_str(), 0, REG_DWORD, b, 4);
}
void KVRegValue::Write64(uint64_t v) {
  if (!key_) return;
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  status_ = RegSetValueExA(key_, name_.c_str(), 0, REG_QWORD, b, 8);
}
void KVRegValue::WriteSz(const char* text) {
  if (!key_) return;
  const std::string t = text ? text : "";
  status_ = RegSetValueExA(key_, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(t.c_str()),
                           static_cast<DWORD>(t.size() + 1));
}

// *got goes in as the room in the buffer and comes out as the size of the value; a larger value
// fails as a whole.
bool KVRegValue::ReadRaw(void* data, DWORD size, DWORD* type, DWORD* got) {
  if (!key_) return false;
  *got = size;
  status_ = RegQueryValueExA(key_, name_.c_str(), nullptr, type, static_cast<LPBYTE>(data), got);
  return status_ == 0;
}
// Accepts any value of up to four bytes whatever its registry type. The zeroed buffer widens
// shorter ones: a single byte 05 gives 5. The target must have room for four bytes and is
// untouched on failure.
bool KVRegValue::Read32(void* four_bytes) {
  uint8_t b[4] = {};
  DWORD type = 0, got = 0;
  if (!ReadRaw(b, 4, &type, &got)) return false;
  std::memcpy(four_bytes, b, 4);
  return true;
}
bool KVRegValue::Read64(void* eight_bytes) {
  uint8_t b[8] = {};
  DWORD type = 0, got = 0;
  if (!ReadRaw(b, 8, &type, &got)) return false;
  std::memcpy(eight_bytes, b, 8);
  return true;
}
bool KVRegValue::ReadSz(std::string* text) {
  char b[260] = {};
  DWORD type = 0, got = 0;
  text->clear();
  if (!ReadRaw(b, sizeof b, &type, &got)) return false;
  // A value of another type gives true with an empty text. strnlen stops at the stored size, since
  // registry text need not carry a terminator.
  if (type == REG_SZ) text->assign(b, strnlen(b, got));
  return true;
}

// ---- KVRegStorage ----

KVRegStorage::KVRegStorage() {
  // The compound file lives in memory only; TRUE lets the lock bytes free that memory on their
  // last release.
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes_))) {
    bytes_ = nullptr;
    return;
  }
  if (FAILED(StgCreateDocfileOnILockBytes(bytes_, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                          &storage_)))
    storage_ = nullptr;
}

KVRegStorage::~KVRegStorage() {
  if (storage_) storage_->Release();
  if (bytes_) bytes_->Release();
}

HRESULT KVRegStorage::CreateStream(const char16_t* name, IStream** stream) {
  if (!storage_) return E_FAIL;
  return storage_->CreateStream(name, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream);
}

// Opened exclusively, so a stream must be released before its name is opened again; SaveCompact
// does so before it calls Elements.
HRESULT KVRegStorage::OpenStream(const char16_t* name, IStream** stream) {
  if (!storage_) return E_FAIL;
  return storage_->OpenStream(name, nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, stream);
}

HRESULT KVRegStorage::Elements(std::vector<std::pair<std::u16string, std::vector<uint8_t>>>* out) {
  if (!storage_) return E_FAIL;
  IEnumSTATSTG* items = nullptr;
  HRESULT hr = storage_->EnumElements(0, nullptr, 0, &items);
  if (FAILED(hr)) return hr;
  STATSTG st{};
  ULONG fetched = 0;
  while (items->Next(1, &st, &fetched) == S_OK && fetched == 1) {
    // The name is allocated for each element by the enumerator, so it is copied and freed before
    // any continue.
    std::u16string name = st.pwcsName ? std::u16string(st.pwcsName) : std::u16string();
    CoTaskMemFree(st.pwcsName);
    IStream* s = nullptr;
    if (st.type != STGTY_STREAM || FAILED(OpenStream(name.c_str(), &s))) continue;
    std::vector<uint8_t> data(static_cast<size_t>(st.cbSize.QuadPart));
    ULONG got = 0;
    if (!data.empty()) s->Read(data.data(), static_cast<ULONG>(data.size()), &got);
    data.resize(got);
    s->Release();
    out->emplace_back(std::move(name), std::move(data));
  }
  items->Release();
  return S_OK;
}

HRESULT KVRegStorage::CopyToFile(const WCHAR* name) {
  if (!storage_) return E_FAIL;
  IStorage* file = nullptr;
  HRESULT hr = StgCreateDocfile(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &file);
  if (FAILED(hr)) return hr;
  hr = storage_->CopyTo(0, nullptr, nullptr, file);
  if (SUCCEEDED(hr)) hr = file->Commit(0);
  file->Release();
  return hr;
}

// ---- the persisted stream ----

bool KVModuleConfig::Written(const KVBaseParam* p) { return !p->IsReadOnly() && p->IsInStream(); }

// Layout: signature 16, version 4, count 4, then for each written parameter its id 16, the value
// and a shown flag of 1 or 4 bytes. One VT_I4 with a 4-byte flag gives 24 + 16 + 6 + 4 = 50 bytes.
// Load must read the same order.
HRESULT KVModuleConfig::Save(IStream* stream, BOOL) {
  if (!stream) return E_POINTER;
  KVStream s(stream);
  s.WriteGuid(KV_STREAM_SIGNATURE);
  s.Write32(stored_version_);
  // The count stands before the records, so it is taken with the same Written test that the loop
  // below uses; were they to differ, Load would misread the stream.
  uint32_t n = 0;
  for (KVBaseParam* p : params_)
    if (Written(p)) ++n;
  s.Write32(n);
  for (KVBaseParam* p : params_) {
    if (!Written(p)) continue;
    s.WriteGuid(p->Id());
    VARIANT v{};
    // TRUE asks for the committed value, so pending edits are not saved.
    p->GetValue(&v, TRUE);
    s.WriteValue(v);
    if (face_.shown_bytes == 1) {
      s.Write8(p->IsShown() ? 1 : 0);
    } else {
      s.WriteFlag(p->IsShown());
    }
    VariantClear(&v);
  }
  return s.WriteError();
}

HRESULT KVModuleConfig::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  KVStream s(stream);
  uint64_t remaining = 0;
  if (!s.Remaining(&remaining)) return E_FAIL;
  const ULONG kept = stored_version_;
  GUID sig{};
  uint32_t version = 0, count = 0;
  // 24 bytes are the signature, version and count; the first 20 are taken off here and the count's
  // 4 after it is read.
  if (remaining < 24 || !s.ReadGuid(&sig) || !s.Read32(&version)) return E_FAIL;
  remaining -= 20;
  if (sig != KV_STREAM_SIGNATURE) return E_FAIL;
  // Set before the call because CheckStoredVersion takes no argument; a failure here or later puts
  // the former version back.
  stored_version_ = version;
  if (FAILED(CheckStoredVersion())) {
    stored_version_ = kept;
    return E_FAIL;
  }
  // Every record is read whole before anything changes: a short or malformed stream changes
  // nothing.
  LoadedRecords records;
  bool complete = s.Read32(&count);
  remaining -= 4;
  for (uint32_t i = 0; complete && i < count; ++i) {
    LoadedRecord r;
    complete = remaining >= 16 && s.ReadGuid(&r.id);
    if (!complete) break;
    remaining -= 16;
    complete = ReadValueRecord(s, &r.value, &remaining, face_.null_texts);
    if (!complete) break;
    // Handed to the list as soon as the value is read, so its text is freed even when the shown
    // flag is missing.
    records.items.push_back(r);
    if (face_.shown_bytes == 1) {
      uint8_t b = 0;
      complete = remaining >= 1 && s.Read8(&b);
      records.items.back().shown = b != 0;
      if (complete) remaining -= 1;
    } else {
      complete = remaining >= 4 && s.ReadFlag(&records.items.back().shown);
      if (complete) remaining -= 4;
    }
  }
  if (!complete) {
    stored_version_ = kept;
    return E_FAIL;
  }
  for (LoadedRecord& r : records.items) {
    // Ids the module does not know are skipped, so a stream with extra parameters still loads.
    KVBaseParam* p = FindParam(&r.id);
    if (!p) continue;
    // Values are only made pending here and handled together by the one ApplyPending below.
    // SetShown marks even a transient parameter as changed.
    if (!p->IsTransient()) p->SetValue(&r.value, FALSE);
    p->SetShown(r.shown);
  }
  ApplyPending(0);
  return S_OK;
}

HRESULT KVModuleConfig::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  // The 24 header bytes; the rest is each written parameter's own upper bound.
  uint64_t n = 24;
  for (KVBaseParam* p : params_)
    if (Written(p)) n += p->GetPersistSize();
  size->QuadPart = n;
  return S_OK;
}

// ---- the registry forms ----

HRESULT KVModuleConfig::SaveToRegistry(HKEY root, LPCWSTR key, BOOL readable) {
  return readable ? SaveReadable(root, key) : SaveCompact(root, key);
}

HRESULT KVModuleConfig::LoadFromRegistry(HKEY root, LPCWSTR key, BOOL readable) {
  return readable ? LoadReadable(root, key) : LoadCompact(root, key);
}

namespace {
constexpr const char* kSettingsVersionValue = "Settings Version";
}  // namespace

// The values go through one handle of the key in a registry value batch, which checks the hive
// file once for them all instead of once per value.
HRESULT KVModuleConfig::SaveReadable(HKEY root, LPCWSTR key) {
  KVRegValue reg;
  auto write_values = [&] {
    // Keeps the first failure while the remaining values are still written.
    LSTATUS first = 0;
    if (registry_versioned_) {
      reg.SetName(kSettingsVersionValue);
      reg.Write32(stored_version_);
      first = reg.Status();
    }
    for (KVBaseParam* p : params_) {
      VARIANT v{};
      if (p->GetValue(&v, TRUE) != S_OK || p->IsReadOnly() || !p->Name() || p->IsTransient()) {
        VariantClear(&v);
        continue;
      }
      reg.SetName(p->Name());
      // Where nothing is written, Status() still belongs to an earlier value and must not be taken
      // for this one.
      bool wrote = true;
      switch (v.vt) {
        case VT_I4: case VT_ERROR: case VT_UI4: case VT_INT: case VT_UINT: case VT_HRESULT:
          reg.Write32(v.ulVal);
          break;
        case VT_I2: case VT_UI2:
          reg.Write16(v.uiVal);
          break;
        case VT_BOOL: case VT_I1: case VT_UI1:
          reg.Write8(v.bVal);
          break;
        case VT_I8: case VT_UI8:
          reg.Write64(v.ullVal);
          break;
        case VT_BSTR:
          if (v.bstrVal && SysStringLen(v.bstrVal)) {
            reg.WriteSz(platform_utf16_to_utf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))).c_str());
          } else {
            wrote = false;
          }
          break;
        default:
          wrote = false;
      }
      if (wrote && first == 0) first = reg.Status();
      VariantClear(&v);
    }
    return first;
  };
  LSTATUS first = 0;
  bool unchanged = true;
  {
    zandu_registry::ValueBatch batch;
    if (!reg.Create(root, Ansi(key).c_str())) return KVHresultFromStatus(reg.Status());
    first = write_values();
    // Asked while the batch exists; the block's end then closes it, so a second round runs outside
    // the batch.
    unchanged = batch.Unchanged();
  }
  // Another process changed the hive meanwhile: a value the batch found already there may not
  // be in the file, so every value is set again, each against the file.
  if (!unchanged) first = write_values();
  reg.Close();
  return KVHresultFromStatus(first);
}

// One handle of the key for the version and every value, in a registry value batch (the hive
// file is checked once for them all).
HRESULT KVModuleConfig::LoadReadable(HKEY root, LPCWSTR key) {
  KVRegValue reg;
  zandu_registry::ValueBatch batch;
  if (registry_versioned_) {
    // Only an existing key with the right version is read; anything else is dropped whole.
    uint32_t version = 0;
    bool fits = false;
    if (reg.Open(root, Ansi(key).c_str(), KEY_READ)) {
      reg.SetName(kSettingsVersionValue);
      fits = reg.Read32(&version) && reg.Ok() && version == stored_version_;
    }
    if (!fits) {
      reg.Close();
      ComDeleteKeyTree(root, key);
      return E_FAIL;
    }
  } else {
    // Creates the key when it is missing; the reads then fail and the parameters keep their
    // values.
    reg.Create(root, Ansi(key).c_str());
  }
  for (KVBaseParam* p : params_) {
    VARIANT v{};
    // The default serves as a template: its type decides how the registry value is read.
    if (p->GetDefault(&v) != S_OK || p->IsReadOnly() || !p->Name() || p->IsTransient()) {
      VariantClear(&v);
      continue;
    }
    reg.SetName(p->Name());
    bool read = false;
    switch (v.vt) {
      case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
      case VT_BOOL: case VT_ERROR: case VT_HRESULT:
        // Fills four bytes of the union, which covers the narrower types as well; the type beside
        // it is not touched.
        read = reg.Read32(&v.lVal);
        break;
      case VT_I8: case VT_UI8:
        read = reg.Read64(&v.llVal);
        break;
      case VT_BSTR: {
        std::string text;
        read = reg.ReadSz(&text);
        if (read) {
          VariantClear(&v);
          v.vt = VT_BSTR;
          v.bstrVal = KVAnsiToBstr(text.c_str());
        }
        break;
      }
      default:
        break;
    }
    if (read && reg.Ok()) p->SetValue(&v, face_.registry_commits ? TRUE : FALSE);
    VariantClear(&v);
  }
  reg.Close();
  // With registry_commits each SetValue above was already told to commit and report by itself;
  // otherwise the pending values go through one bulk apply.
  return face_.registry_commits ? S_OK : ApplyPending(0);
}

HRESULT KVModuleConfig::SaveCompact(HKEY root, LPCWSTR key) {
  KVRegStorage storage;
  if (!storage.Valid()) return E_FAIL;
  IStream* stream = nullptr;
  HRESULT hr = storage.CreateStream(u"SaveToRegistry", &stream);
  if (FAILED(hr)) return E_FAIL;
  // The stream is built in memory before the key is opened, so a failed save leaves the registry
  // as it was.
  hr = Save(stream, FALSE);
  stream->Release();
  if (FAILED(hr)) return hr;
  KVRegValue reg;
  DWORD disposition = 0;
  if (!reg.Create(root, Ansi(key).c_str(), &disposition)) return KVHresultFromStatus(reg.Status());
  LSTATUS status = 0;
  if (disposition == REG_OPENED_EXISTING_KEY) {
    // Names are collected first because deleting during the enumeration would shift the indexes
    // and skip values.
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
      char name[1025];
      DWORD chars = sizeof name;
      if (RegEnumValueA(reg.Key(), i, name, &chars, nullptr, nullptr, nullptr, nullptr) != 0) break;
      names.emplace_back(name, chars);
    }
    for (const std::string& n : names) status = RegDeleteValueA(reg.Key(), n.c_str());
  }
  std::vector<std::pair<std::u16string, std::vector<uint8_t>>> elements;
  storage.Elements(&elements);
  for (auto& [name, data] : elements) {
    // Each stream of the storage becomes one binary value under the stream's name, which
    // LoadCompact turns back into a stream.
    const LSTATUS st = RegSetValueExA(reg.Key(), platform_utf16_to_utf8(name).c_str(), 0, REG_BINARY, data.data(),
                                      static_cast<DWORD>(data.size()));
    if (status == 0) status = st;
  }
  reg.Close();
  return KVHresultFromStatus(status);
}

HRESULT KVModuleConfig::LoadCompact(HKEY root, LPCWSTR key) {
  KVRegStorage storage;
  if (!storage.Valid()) return E_FAIL;
  KVRegValue reg;
  DWORD disposition = 0;
  // A key that had to be created holds no values, so the storage stays empty and the open below
  // ends in E_UNEXPECTED.
  if (reg.Create(root, Ansi(key).c_str(), &disposition) && disposition != REG_CREATED_NEW_KEY) {
    for (DWORD i = 0;; ++i) {
      char name[1025];
      DWORD chars = sizeof name;
      DWORD type = 0;
      if (RegEnumValueA(reg.Key(), i, name, &chars, nullptr, &type, nullptr, nullptr) != 0) break;
      const std::string n(name, chars);
      IStream* s = nullptr;
      if (FAILED(storage.CreateStream(platform_utf8_to_utf16(n).c_str(), &s))) continue;
      DWORD size = 0;
      // First asks for the size alone, then reads into a block of that size. A value of another
      // type leaves an empty stream.
      if (type == REG_BINARY && RegQueryValueExA(reg.Key(), n.c_str(), nullptr, nullptr, nullptr, &size) == 0) {
        std::vector<uint8_t> data(size);
        if (size && RegQueryValueExA(reg.Key(), n.c_str(), nullptr, nullptr, data.data(), &size) == 0) {
          ULONG done = 0;
          s->Write(data.data(), size, &done);
        }
      }
      s->Release();
    }
  }
  reg.Close();
  IStream* stream = nullptr;
  if (FAILED(storage.OpenStream(u"SaveToRegistry", &stream))) return E_UNEXPECTED;
  // The temporary shares the stream's position, so Load starts at the first byte.
  KVStream(stream).Rewind();
  const HRESULT hr = Load(stream);
  stream->Release();
  return hr;
}
