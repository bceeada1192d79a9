// Memory blocks, streams over them and byte arrays.
#include <cstring>
#include <memory>
#include <vector>

#include "com/api.h"
#include "com/object.h"
#include "stream_internal.h"

namespace zandu_com {

// Implements HGLOBAL memory blocks and the IStream and ILockBytes objects that read and write
// them. A handle is the address of a GlobalBlock, recognised by its magic; the objects reach it
// through a shared BlockRef, which frees the block at the end if it owns it. Objects over one
// block share its bytes and its mutex, while each stream has its own position.
// CreateStreamOnHGlobal and CreateILockBytesOnHGlobal wrap a given block or a new one, and
// storages get streams with a name and an open count from make_storage_stream.
GlobalBlock* block_of(HGLOBAL h) {
  auto* b = static_cast<GlobalBlock*>(h);
  return b && b->magic == GlobalBlock::kMagic ? b : nullptr;
}

// Runs when the last holder lets go, so a clone or a storage element keeps the block alive after
// the first stream is released.
BlockRef::~BlockRef() {
  if (owns) GlobalFree(block);
}

std::shared_ptr<BlockRef> new_block_ref() {
  auto ref = std::make_shared<BlockRef>();
  ref->block = GlobalAlloc(GMEM_MOVEABLE, 0);
  ref->owns = true;
  // GlobalAlloc reports failure as null, which is turned back into an exception for the callers'
  // catch blocks. The unwinding BlockRef then passes null to GlobalFree, which ignores it.
  if (!ref->block) throw std::bad_alloc();
  return ref;
}

namespace {

constexpr uint64_t kMaxSize = 0xFFFFFFFFull;  // a block's size is 32-bit, as HGLOBAL streams are

// Cuts the bytes or grows them with zeros. Too large a size and a failed allocation both give
// STG_E_MEDIUMFULL and leave the bytes as they were.
HRESULT resize(std::vector<uint8_t>& bytes, uint64_t size) {
  if (size > kMaxSize) return STG_E_MEDIUMFULL;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (...) {
    return STG_E_MEDIUMFULL;
  }
  return S_OK;
}

// The caller holds the block's mutex. The write is done whole or not at all, and a size of 0 never
// extends the block.
HRESULT write_at(std::vector<uint8_t>& bytes, uint64_t offset, const void* data, ULONG size, ULONG* written) {
  if (written) *written = 0;
  if (!data && size) return STG_E_INVALIDPOINTER;
  if (size == 0) return S_OK;
  const uint64_t end = offset + size;
  // Writing past the end fills the gap with zeros: with 4 bytes held, 2 bytes written at offset 10
  // make the size 12, and bytes 4 to 9 read as zero.
  if (end > bytes.size())
    if (HRESULT hr = resize(bytes, end); FAILED(hr)) return hr;
  std::memcpy(bytes.data() + offset, data, size);
  if (written) *written = size;
  return S_OK;
}

ULONG read_at(const std::vector<uint8_t>& bytes, uint64_t offset, void* data, ULONG size) {
  // Starting at or past the end is an empty read, not an error; the return also keeps the
  // subtraction below from wrapping.
  if (offset >= bytes.size()) return 0;
  // With 10 bytes held, asking for 8 at offset 6 yields 4.
  const ULONG n = static_cast<ULONG>(std::min<uint64_t>(size, bytes.size() - offset));
  if (n) std::memcpy(data, bytes.data() + offset, n);
  return n;
}

void fill_stat(STATSTG* stat, DWORD type, uint64_t size, const std::u16string& name, DWORD flags, DWORD mode) {
  std::memset(stat, 0, sizeof *stat);
  stat->type = type;
  stat->cbSize.QuadPart = size;
  stat->grfMode = mode;
  // A returned name is a task allocation the caller must free; STATFLAG_NONAME spares a caller
  // that does not want it.
  if (!(flags & STATFLAG_NONAME) && !name.empty()) {
    stat->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
    if (stat->pwcsName) std::memcpy(stat->pwcsName, name.c_str(), (name.size() + 1) * sizeof(OLECHAR));
  }
}

// A stream over a block, with a position guarded by the block's mutex. For a storage's stream,
// opened_ is shared with the element and with clones, so the element counts as open until the last
// of them is destroyed.
class MemStream : public ComObjectRoot, public IStream, public IBlockAccess {
 public:
  MemStream(std::shared_ptr<BlockRef> data, std::shared_ptr<std::atomic<int>> opened, std::u16string name, DWORD mode)
      : data_(std::move(data)), opened_(std::move(opened)), name_(std::move(name)), mode_(mode) {
    if (opened_) opened_->fetch_add(1);
  }
  ~MemStream() {
    if (opened_) opened_->fetch_sub(1);
  }
  BEGIN_INTERFACE_MAP(MemStream)
  INTERFACE_ENTRY(IID_IStream, IStream)
  INTERFACE_ENTRY(IID_ISequentialStream, IStream)
  INTERFACE_ENTRY(IID_IBlockAccess, IBlockAccess)
  END_INTERFACE_MAP()

  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    if (read) *read = 0;
    if (!data && size) return STG_E_INVALIDPOINTER;
    auto guard = lock();
    const ULONG n = read_at(bytes(), pos_, data, size);
    pos_ += n;
    // The end of the data shows only as a short or zero count; the result is S_OK all the same.
    if (read) *read = n;
    return S_OK;
  }
  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    // The low two bits of the mode hold the access kind. Only a storage's stream is held to it,
    // since opened_ is null for one made on an HGLOBAL.
    if ((mode_ & 3) == STGM_READ && opened_) return STG_E_ACCESSDENIED;
    ULONG n = 0;
    auto guard = lock();
    const HRESULT hr = write_at(bytes(), pos_, data, size, &n);
    // On failure n is still 0, so the position does not move.
    pos_ += n;
    if (written) *written = n;
    return hr;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    auto guard = lock();
    int64_t base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<int64_t>(pos_); break;
      case STREAM_SEEK_END: base = static_cast<int64_t>(bytes().size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    const int64_t target = base + move.QuadPart;
    if (target < 0 || (move.QuadPart > 0 && target < base)) return STG_E_INVALIDFUNCTION;
    // A position past the end is accepted and does not grow the block; reads there return nothing,
    // and a later write fills the gap.
    pos_ = static_cast<uint64_t>(target);
    if (position) position->QuadPart = pos_;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    auto guard = lock();
    // The position is left alone, so after a cut it may lie past the new end.
    return resize(bytes(), size.QuadPart);
  }
  HRESULT CopyTo(IStream* to, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (read) read->QuadPart = 0;
    if (written) written->QuadPart = 0;
    if (!to) return STG_E_INVALIDPOINTER;
    // Copied out under the lock and written after it: `to` may be a clone of this stream.
    std::vector<uint8_t> part;
    uint64_t n = 0;
    {
      auto guard = lock();
      const std::vector<uint8_t>& b = bytes();
      n = pos_ >= b.size() ? 0 : std::min<uint64_t>(size.QuadPart, b.size() - pos_);
      // The start is clamped because the position may lie past the end: at position 10 with 4
      // bytes held, n is 0 and the range is empty at the end.
      const auto from = b.begin() + static_cast<ptrdiff_t>(std::min<uint64_t>(pos_, b.size()));
      part.assign(from, from + static_cast<ptrdiff_t>(n));
      // The position moves by what was read, whether or not the write to the target succeeds.
      pos_ += n;
    }
    if (read) read->QuadPart = n;
    ULONG w = 0;
    const HRESULT hr = part.empty() ? S_OK : to->Write(part.data(), static_cast<ULONG>(part.size()), &w);
    if (written) written->QuadPart = w;
    return hr;
  }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    auto guard = lock();
    fill_stat(stat, STGTY_STREAM, bytes().size(), name_, flags, mode_);
    return S_OK;
  }
  HRESULT Clone(IStream** stream) override {
    if (!stream) return STG_E_INVALIDPOINTER;
    // The clone shares the block and open count but starts at position 0, so it is moved to this
    // stream's position below.
    HRESULT hr = ComMakeObject<MemStream>(IID_IStream, reinterpret_cast<void**>(stream), data_, opened_, name_, mode_);
    if (SUCCEEDED(hr)) {
      LARGE_INTEGER at;
      // position() takes the lock and drops it before Seek runs; the clone locks the same mutex,
      // so holding it across that call would deadlock.
      at.QuadPart = static_cast<LONGLONG>(position());
      (*stream)->Seek(at, STREAM_SEEK_SET, nullptr);
    }
    return hr;
  }
  HGLOBAL block() override { return data_->block; }

 private:
  // The handle is not tested here, so a block the stream does not own must not be freed while the
  // stream lives.
  std::vector<uint8_t>& bytes() { return block_of(data_->block)->bytes; }
  // The mutex belongs to the block, so clones, byte arrays and calls such as GlobalSize on the
  // same block exclude one another.
  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(block_of(data_->block)->mutex); }
  uint64_t position() {
    auto guard = lock();
    return pos_;
  }
  std::shared_ptr<BlockRef> data_;
  std::shared_ptr<std::atomic<int>> opened_;  // set for a storage's stream
  std::u16string name_;
  DWORD mode_;
  uint64_t pos_ = 0;
};

// Keeps no position: each call brings its own offset and goes through the same helpers as the
// streams, so gaps and short reads behave alike.
class MemLockBytes : public ComObjectRoot, public ILockBytes {
 public:
  explicit MemLockBytes(std::shared_ptr<BlockRef> data) : data_(std::move(data)) {}
  BEGIN_INTERFACE_MAP(MemLockBytes)
  INTERFACE_ENTRY(IID_ILockBytes, ILockBytes)
  END_INTERFACE_MAP()
  HRESULT ReadAt(ULARGE_INTEGER offset, void* data, ULONG size, ULONG* read) override {
    if (read) *read = 0;
    if (!data && size) return STG_E_INVALIDPOINTER;
    auto guard = lock();
    const ULONG n = read_at(bytes(), offset.QuadPart, data, size);
    if (read) *read = n;
    return S_OK;
  }
  HRESULT WriteAt(ULARGE_INTEGER offset, const void* data, ULONG size, ULONG* written) override {
    auto guard = lock();
    return write_at(bytes(), offset.QuadPart, data, size, written);
  }
  HRESULT Flush() override { return S_OK; }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    auto guard = lock();
    return resize(bytes(), size.QuadPart);
  }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    auto guard = lock();
    fill_stat(stat, STGTY_LOCKBYTES, bytes().size(), u"", flags, STGM_READWRITE);
    return S_OK;
  }

 private:
  std::vector<uint8_t>& bytes() { return block_of(data_->block)->bytes; }
  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(block_of(data_->block)->mutex); }
  std::shared_ptr<BlockRef> data_;
};

HRESULT block_ref_for(HGLOBAL block, BOOL delete_on_release, std::shared_ptr<BlockRef>& ref) {
  try {
    if (!block) {
      ref = new_block_ref();
      // new_block_ref starts out owning its block; with FALSE the new block outlives the object,
      // and the caller has to fetch the handle and free it.
      ref->owns = delete_on_release != FALSE;
      return S_OK;
    }
    if (!block_of(block)) return E_INVALIDARG;
    ref = std::make_shared<BlockRef>();
    ref->block = block;
    ref->owns = delete_on_release != FALSE;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace

HRESULT make_storage_stream(std::shared_ptr<BlockRef> data, std::shared_ptr<std::atomic<int>> opened,
                            const std::u16string& name, DWORD mode, IStream** stream) {
  return ComMakeObject<MemStream>(IID_IStream, reinterpret_cast<void**>(stream), std::move(data), std::move(opened), name,
                                  mode);
}

}  // namespace zandu_com

using namespace zandu_com;

HGLOBAL GlobalAlloc(UINT, size_t size) {
  try {
    auto* b = new GlobalBlock;
    b->bytes.resize(size);  // zero-filled whatever the flags
    return b;
  } catch (...) {
    return nullptr;
  }
}

// The handle stays the same because only the bytes inside it move, but a pointer from an earlier
// GlobalLock may no longer be valid.
HGLOBAL GlobalReAlloc(HGLOBAL h, size_t size, UINT) {
  GlobalBlock* b = block_of(h);
  if (!b) return nullptr;
  try {
    std::lock_guard<std::mutex> guard(b->mutex);
    b->bytes.resize(size);
  } catch (...) {
    return nullptr;
  }
  return h;
}

void* GlobalLock(HGLOBAL h) {
  GlobalBlock* b = block_of(h);
  // The pointer leads straight into the block's bytes and holds only until they are resized, which
  // a stream write past the end can also do. An empty block may give null.
  return b ? static_cast<void*>(b->bytes.data()) : nullptr;
}

BOOL GlobalUnlock(HGLOBAL) { return FALSE; }  // blocks keep no lock count

size_t GlobalSize(HGLOBAL h) {
  GlobalBlock* b = block_of(h);
  if (!b) return 0;
  std::lock_guard<std::mutex> guard(b->mutex);
  return b->bytes.size();
}

HGLOBAL GlobalFree(HGLOBAL h) {
  GlobalBlock* b = block_of(h);
  // Null means freed; a handle that is not recognised comes back unchanged.
  if (!b) return h;
  b->magic = 0;
  delete b;
  return nullptr;
}

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL delete_on_release, IStream** stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  std::shared_ptr<BlockRef> ref;
  if (HRESULT hr = block_ref_for(block, delete_on_release, ref); FAILED(hr)) return hr;
  return ComMakeObject<MemStream>(IID_IStream, reinterpret_cast<void**>(stream), std::move(ref), nullptr,
                                  std::u16string(), STGM_READWRITE);
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* block) {
  if (!stream || !block) return E_INVALIDARG;
  *block = nullptr;
  IBlockAccess* access = nullptr;
  // IBlockAccess marks the streams that have a block behind them; a stream without it is refused
  // as a bad argument.
  if (FAILED(stream->QueryInterface(IID_IBlockAccess, reinterpret_cast<void**>(&access)))) return E_INVALIDARG;
  *block = access->block();
  // The handle is only lent: if the stream owns the block, it is still freed with the last share
  // of it.
  access->Release();
  return S_OK;
}

HRESULT CreateILockBytesOnHGlobal(HGLOBAL block, BOOL delete_on_release, ILockBytes** bytes) {
  if (!bytes) return E_INVALIDARG;
  *bytes = nullptr;
  std::shared_ptr<BlockRef> ref;
  if (HRESULT hr = block_ref_for(block, delete_on_release, ref); FAILED(hr)) return hr;
  return ComMakeObject<MemLockBytes>(IID_ILockBytes, reinterpret_cast<void**>(bytes), std::move(ref));
}
