// An in-memory storage of named streams over a byte array.
#include <cstring>
#include <deque>
#include <utility>
#include <vector>
#include <mutex>

#include "com/api.h"
#include "com/object.h"
#include "stream_internal.h"

namespace zandu_com {
namespace {

// Implements an IStorage held in memory as a list of named streams, each over a shared memory
// block. CreateStream and OpenStream find the element under the storage's mutex and pass its block
// and open count to make_storage_stream; the resulting stream raises the count while it lives, and
// until it drops to zero the element cannot be opened again, overwritten or destroyed. A block's
// bytes are read or cleared under the block's own mutex, taken after the storage's. EnumElements
// copies names and sizes into a list that ElementEnum then walks.
struct Element {
  std::u16string name;
  std::shared_ptr<BlockRef> data;
  std::shared_ptr<std::atomic<int>> opened;
};

// Folds ASCII letters only, whatever the locale: "Data" and "DATA" are one name, while names
// differing in the case of an accented letter stay distinct.
OLECHAR fold(OLECHAR c) { return (c >= u'a' && c <= u'z') ? static_cast<OLECHAR>(c - u'a' + u'A') : c; }

bool same_name(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

HRESULT check_name(const OLECHAR* name, std::u16string& out) {
  if (!name) return STG_E_INVALIDPOINTER;
  out.assign(name, platform_wcslen(name));
  // A name has 1 to 31 characters, the limit of compound files, so a name of 32 is refused.
  if (out.empty() || out.size() > 31) return STG_E_INVALIDNAME;
  for (OLECHAR c : out)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!') return STG_E_INVALIDNAME;
  return S_OK;
}

// Walks a fixed list that its clones share, each with its own position. Streams created or
// destroyed after EnumElements do not show up in it.
class ElementEnum : public ComObjectRoot, public IEnumSTATSTG {
 public:
  struct Item {
    std::u16string name;
    uint64_t size;
  };
  ElementEnum(std::shared_ptr<const std::vector<Item>> items, size_t at) : items_(std::move(items)), at_(at) {}
  BEGIN_INTERFACE_MAP(ElementEnum)
  INTERFACE_ENTRY(IID_IEnumSTATSTG, IEnumSTATSTG)
  END_INTERFACE_MAP()
  HRESULT Next(ULONG count, STATSTG* out, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (!out) return STG_E_INVALIDPOINTER;
    // A caller asking for several items may get fewer and must be able to learn how many, so
    // fetched may be null only for a count of 0 or 1.
    if (count > 1 && !fetched) return STG_E_INVALIDPARAMETER;
    ULONG n = 0;
    for (; n < count && at_ < items_->size(); ++n, ++at_) {
      const Item& it = (*items_)[at_];
      std::memset(&out[n], 0, sizeof out[n]);
      out[n].type = STGTY_STREAM;
      out[n].cbSize.QuadPart = it.size;
      out[n].grfMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
      // Each name is a separate task allocation that passes to the caller, who frees it with
      // CoTaskMemFree.
      out[n].pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc((it.name.size() + 1) * sizeof(OLECHAR)));
      if (!out[n].pwcsName) {
        // The call fails with fetched still 0, so the caller would not know to free the names
        // already placed in earlier entries.
        for (ULONG k = 0; k < n; ++k) CoTaskMemFree(out[k].pwcsName);
        return STG_E_INSUFFICIENTMEMORY;
      }
      std::memcpy(out[n].pwcsName, it.name.c_str(), (it.name.size() + 1) * sizeof(OLECHAR));
    }
    if (fetched) *fetched = n;
    // Asking for 5 with 3 left fills 3, sets fetched to 3 and returns S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const size_t left = items_->size() - at_;
    // Advancing by no more than what is left keeps at_ within the list, so the subtraction above
    // cannot wrap on a later call. With 2 left, Skip(5) stops at the end and returns S_FALSE.
    at_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumSTATSTG** copy) override {
    if (!copy) return STG_E_INVALIDPOINTER;
    return ComMakeObject<ElementEnum>(IID_IEnumSTATSTG, reinterpret_cast<void**>(copy), items_, at_);
  }

 private:
  std::shared_ptr<const std::vector<Item>> items_;
  size_t at_;
};

class MemStorage : public ComObjectRoot, public IStorage {
 public:
  explicit MemStorage(ILockBytes* bytes) : bytes_(bytes) { bytes_->AddRef(); }
  ~MemStorage() { bytes_->Release(); }
  BEGIN_INTERFACE_MAP(MemStorage)
  INTERFACE_ENTRY(IID_IStorage, IStorage)
  END_INTERFACE_MAP()

  HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStream** stream) override {
    if (!stream) return STG_E_INVALIDPOINTER;
    *stream = nullptr;
    std::u16string n;
    if (HRESULT hr = check_name(name, n); FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(mutex_);
    Element* e = find(n);
    if (e && !(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
    // Tested before anything is cleared, so STGM_CREATE cannot empty a stream that someone still
    // has open.
    if (e && e->opened->load() > 0) return STG_E_ACCESSDENIED;
    try {
      if (!e) {
        elements_.push_back(Element{n, new_block_ref(), std::make_shared<std::atomic<int>>(0)});
        e = &elements_.back();
      } else {
        GlobalBlock* b = block_of(e->data->block);
        std::lock_guard<std::mutex> block_guard(b->mutex);
        // Overwriting keeps the element, its block and its place in the list and drops only the
        // bytes. The first spelling of the name stays too: creating "DATA" over "Data" leaves
        // "Data".
        b->bytes.clear();
      }
    } catch (...) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    // Called with mutex_ still held, so the new stream has raised the open count before another
    // call can test it.
    return make_storage_stream(e->data, e->opened, e->name, mode, stream);
  }
  HRESULT OpenStream(const OLECHAR* name, void*, DWORD mode, DWORD, IStream** stream) override {
    if (!stream) return STG_E_INVALIDPOINTER;
    *stream = nullptr;
    std::u16string n;
    if (HRESULT hr = check_name(name, n); FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(mutex_);
    Element* e = find(n);
    if (!e) return STG_E_FILENOTFOUND;
    if (e->opened->load() > 0) return STG_E_ACCESSDENIED;
    return make_storage_stream(e->data, e->opened, e->name, mode, stream);
  }
  HRESULT CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage** storage) override {
    if (storage) *storage = nullptr;
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT OpenStorage(const OLECHAR*, IStorage*, DWORD, OLECHAR**, DWORD, IStorage** storage) override {
    if (storage) *storage = nullptr;
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT CopyTo(DWORD exclude_count, const IID*, OLECHAR** exclude_names, IStorage* to) override {
    if (!to) return STG_E_INVALIDPOINTER;
    if (exclude_count || exclude_names) return STG_E_INVALIDFUNCTION;  // exclusions are not held
    // The contents are gathered under the locks and written out only after these are dropped. The
    // target takes locks of its own, and if it is this same storage, calling it with mutex_ held
    // would deadlock.
    std::vector<std::pair<std::u16string, std::vector<uint8_t>>> copies;
    try {
      std::lock_guard<std::mutex> guard(mutex_);
      for (const Element& e : elements_) {
        GlobalBlock* b = block_of(e.data->block);
        std::lock_guard<std::mutex> block_guard(b->mutex);
        copies.emplace_back(e.name, std::vector<uint8_t>(b->bytes.begin(), b->bytes.end()));
      }
    } catch (...) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    for (const auto& [name, bytes] : copies) {
      IStream* s = nullptr;
      // STGM_CREATE replaces a stream of the same name in the target; its other streams stay. A
      // failure partway leaves the streams copied so far in place.
      HRESULT hr = to->CreateStream(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &s);
      if (FAILED(hr)) return hr;
      ULONG done = 0;
      hr = bytes.empty() ? S_OK : s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &done);
      s->Release();
      if (FAILED(hr)) return hr;
      // A target may accept fewer bytes and still report success, so the count is checked as well.
      if (done != bytes.size()) return STG_E_MEDIUMFULL;
    }
    if (clsid_ != GUID_NULL) to->SetClass(clsid_);
    return S_OK;
  }
  HRESULT MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override { return STG_E_INVALIDFUNCTION; }
  // Streams write straight to their blocks, so there is nothing held back for a commit.
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** items) override {
    if (!items) return STG_E_INVALIDPOINTER;
    *items = nullptr;
    std::shared_ptr<std::vector<ElementEnum::Item>> list;
    try {
      list = std::make_shared<std::vector<ElementEnum::Item>>();
      // Held across the whole walk, so no element is added, renamed or removed halfway through the
      // list.
      std::lock_guard<std::mutex> guard(mutex_);
      for (const Element& e : elements_) {
        GlobalBlock* b = block_of(e.data->block);
        std::lock_guard<std::mutex> block_guard(b->mutex);
        list->push_back({e.name, b->bytes.size()});
      }
    } catch (...) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    return ComMakeObject<ElementEnum>(IID_IEnumSTATSTG, reinterpret_cast<void**>(items),
                                      std::shared_ptr<const std::vector<ElementEnum::Item>>(list), size_t{0});
  }
  HRESULT DestroyElement(const OLECHAR* name) override {
    std::u16string n;
    if (HRESULT hr = check_name(name, n); FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = elements_.begin(); it != elements_.end(); ++it) {
      if (same_name(it->name, n)) {
        if (it->opened->load() > 0) return STG_E_ACCESSDENIED;
        // Drops the element's share of the block; the block is freed when its last BlockRef share
        // goes.
        elements_.erase(it);
        return S_OK;
      }
    }
    return STG_E_FILENOTFOUND;
  }
  HRESULT RenameElement(const OLECHAR* old_name, const OLECHAR* new_name) override {
    std::u16string from, to;
    if (HRESULT hr = check_name(old_name, from); FAILED(hr)) return hr;
    if (HRESULT hr = check_name(new_name, to); FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(mutex_);
    Element* e = find(from);
    if (!e) return STG_E_FILENOTFOUND;
    if (find(to)) return STG_E_FILEALREADYEXISTS;
    e->name = to;
    return S_OK;
  }
  HRESULT SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*, const FILETIME*) override { return S_OK; }
  HRESULT SetClass(REFCLSID clsid) override {
    clsid_ = clsid;
    return S_OK;
  }
  HRESULT SetStateBits(DWORD bits, DWORD mask) override {
    // Only the bits in mask change: state 1100 with bits 0011 and mask 0110 (binary) becomes 1010.
    state_ = (state_ & ~mask) | (bits & mask);
    return S_OK;
  }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    // Zeroing also leaves pwcsName null, so the caller has no name to free.
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STORAGE;
    stat->grfMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    stat->clsid = clsid_;
    stat->grfStateBits = state_;
    return S_OK;
  }

 private:
  // The caller must hold mutex_ and drop the pointer before releasing it, since DestroyElement may
  // then erase the element.
  Element* find(const std::u16string& n) {
    for (Element& e : elements_)
      if (same_name(e.name, n)) return &e;
    return nullptr;
  }
  ILockBytes* bytes_;
  std::mutex mutex_;
  std::deque<Element> elements_;  // creation order; references stay valid as it grows
  CLSID clsid_ = GUID_NULL;
  DWORD state_ = 0;
};

}  // namespace
}  // namespace zandu_com

HRESULT StgCreateDocfileOnILockBytes(ILockBytes* bytes, DWORD, DWORD, IStorage** storage) {
  if (!storage) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  // The MemStorage constructor calls AddRef on the pointer without testing it, so null has to be
  // turned away here.
  if (!bytes) return STG_E_INVALIDPOINTER;
  return ComMakeObject<zandu_com::MemStorage>(IID_IStorage, reinterpret_cast<void**>(storage), bytes);
}
