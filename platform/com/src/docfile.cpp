// Compound files on disk, written through libgsf's OLE2 writer.
#include "com/docfile.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "com/api.h"
#include "com/object.h"
#include "win32/system.h"
#include "win32/text.h"

namespace zandu_com {
namespace {

// The named streams and the class of a storage, read out of it.
struct Contents {
  CLSID clsid = GUID_NULL;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> streams;
};

HRESULT read_contents(IStorage* storage, Contents* out) {
  STATSTG st{};
  if (SUCCEEDED(storage->Stat(&st, STATFLAG_NONAME))) out->clsid = st.clsid;
  IEnumSTATSTG* items = nullptr;
  HRESULT hr = storage->EnumElements(0, nullptr, 0, &items);
  if (FAILED(hr)) return hr;
  ULONG fetched = 0;
  while (items->Next(1, &st, &fetched) == S_OK && fetched == 1) {
    std::u16string name = st.pwcsName ? std::u16string(st.pwcsName) : std::u16string();
    CoTaskMemFree(st.pwcsName);
    IStream* s = nullptr;
    hr = storage->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s);
    if (FAILED(hr)) break;
    std::vector<uint8_t> bytes(static_cast<size_t>(st.cbSize.QuadPart));
    ULONG got = 0;
    if (!bytes.empty()) s->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
    s->Release();
    bytes.resize(got);
    out->streams.emplace_back(platform_utf16_to_utf8(name), std::move(bytes));
  }
  items->Release();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT write_compound_file(const std::string& path, const Contents& c) {
  GError* error = nullptr;
  GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &error);
  if (!sink) {
    if (error) g_error_free(error);
    return STG_E_WRITEFAULT;
  }
  GsfOutfile* file = gsf_outfile_msole_new(sink);
  g_object_unref(sink);  // the compound file holds its own reference
  if (!file) return STG_E_WRITEFAULT;
  bool ok = true;
  if (c.clsid != GUID_NULL) {
    guint8 id[16];  // the on-disk byte order: the first three fields little-endian
    for (int i = 0; i < 4; ++i) id[i] = static_cast<guint8>(c.clsid.Data1 >> (8 * i));
    id[4] = static_cast<guint8>(c.clsid.Data2), id[5] = static_cast<guint8>(c.clsid.Data2 >> 8);
    id[6] = static_cast<guint8>(c.clsid.Data3), id[7] = static_cast<guint8>(c.clsid.Data3 >> 8);
    for (int i = 0; i < 8; ++i) id[8 + i] = c.clsid.Data4[i];
    ok = gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(file), id);
  }
  for (const auto& [name, bytes] : c.streams) {
    GsfOutput* child = gsf_outfile_new_child(file, name.c_str(), FALSE);
    if (!child) {
      ok = false;
      continue;
    }
    if (!bytes.empty() && !gsf_output_write(child, bytes.size(), bytes.data())) ok = false;
    if (!gsf_output_close(child)) ok = false;
    g_object_unref(child);
  }
  if (!gsf_output_close(GSF_OUTPUT(file))) ok = false;
  g_object_unref(file);
  return ok ? S_OK : STG_E_WRITEFAULT;
}

// The storage the caller sees: every operation goes to the in-memory storage; Commit and the
// last release write it out.
class DocFile : public ComObjectRoot, public IStorage {
 public:
  DocFile(IStorage* inner, std::string path) : inner_(inner), path_(std::move(path)) {}
  ~DocFile() {
    Commit(0);
    inner_->Release();
  }
  BEGIN_INTERFACE_MAP(DocFile)
  INTERFACE_ENTRY(IID_IStorage, IStorage)
  END_INTERFACE_MAP()

  HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD r1, DWORD r2, IStream** stream) override {
    return inner_->CreateStream(name, mode, r1, r2, stream);
  }
  HRESULT OpenStream(const OLECHAR* name, void* r1, DWORD mode, DWORD r2, IStream** stream) override {
    return inner_->OpenStream(name, r1, mode, r2, stream);
  }
  HRESULT CreateStorage(const OLECHAR* name, DWORD mode, DWORD r1, DWORD r2, IStorage** storage) override {
    return inner_->CreateStorage(name, mode, r1, r2, storage);
  }
  HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, OLECHAR** exclude, DWORD reserved,
                      IStorage** storage) override {
    return inner_->OpenStorage(name, priority, mode, exclude, reserved, storage);
  }
  HRESULT CopyTo(DWORD count, const IID* iids, OLECHAR** names, IStorage* to) override {
    return inner_->CopyTo(count, iids, names, to);
  }
  HRESULT MoveElementTo(const OLECHAR* name, IStorage* to, const OLECHAR* new_name, DWORD flags) override {
    return inner_->MoveElementTo(name, to, new_name, flags);
  }
  HRESULT Commit(DWORD) override {
    Contents c;
    const HRESULT hr = read_contents(inner_, &c);
    return FAILED(hr) ? hr : write_compound_file(path_, c);
  }
  HRESULT Revert() override { return inner_->Revert(); }
  HRESULT EnumElements(DWORD r1, void* r2, DWORD r3, IEnumSTATSTG** items) override {
    return inner_->EnumElements(r1, r2, r3, items);
  }
  HRESULT DestroyElement(const OLECHAR* name) override { return inner_->DestroyElement(name); }
  HRESULT RenameElement(const OLECHAR* from, const OLECHAR* to) override { return inner_->RenameElement(from, to); }
  HRESULT SetElementTimes(const OLECHAR* name, const FILETIME* c, const FILETIME* a, const FILETIME* m) override {
    return inner_->SetElementTimes(name, c, a, m);
  }
  HRESULT SetClass(REFCLSID clsid) override { return inner_->SetClass(clsid); }
  HRESULT SetStateBits(DWORD bits, DWORD mask) override { return inner_->SetStateBits(bits, mask); }
  HRESULT Stat(STATSTG* stat, DWORD flags) override { return inner_->Stat(stat, flags); }

 private:
  IStorage* inner_;
  std::string path_;
};

}  // namespace
}  // namespace zandu_com

HRESULT StgCreateDocfile(const OLECHAR* name, DWORD mode, DWORD, IStorage** storage) {
  if (!storage) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  if (!name || !*name) return STG_E_INVALIDNAME;
  const std::string path = platform_map_path(platform_utf16_to_utf8(std::u16string(name)).c_str());
  struct stat st{};
  if (!(mode & STGM_CREATE) && ::stat(path.c_str(), &st) == 0) return STG_E_FILEALREADYEXISTS;
  ILockBytes* bytes = nullptr;
  HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes);
  if (FAILED(hr)) return hr;
  IStorage* inner = nullptr;
  hr = StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &inner);
  bytes->Release();
  if (FAILED(hr)) return hr;
  // The file exists from here on, as a compound file with no streams.
  zandu_com::Contents empty;
  hr = zandu_com::write_compound_file(path, empty);
  if (FAILED(hr)) {
    inner->Release();
    return hr == STG_E_WRITEFAULT ? STG_E_PATHNOTFOUND : hr;
  }
  hr = ComMakeObject<zandu_com::DocFile>(IID_IStorage, reinterpret_cast<void**>(storage), inner, path);
  if (FAILED(hr) && !*storage) inner->Release();
  return hr;
}
