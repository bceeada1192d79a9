// The stock renderers: the Null Renderer (takes any type, drops every sample at once) and the
// File Writer (IFileSinkFilter2; takes any type; each sample is written at the byte position
// its start time gives, a sample without times after the previous one; its input pin offers
// IStream for writers that place the bytes themselves). Both render at once, not against the
// clock, and answer IMediaSeeking and IMediaPosition through a pass-through to the upstream pin.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "com/api.h"
#include "dshow/seeking.h"
#include "graph_impl.h"

namespace zandu::graph {

namespace {

// A rendered input pin that takes every type.
class AnyTypeInputPin : public CRenderedInputPin {
 public:
  AnyTypeInputPin(CBaseFilter* filter, CCritSec* lock, CCritSec* receive_lock)
      : CRenderedInputPin("renderer input", filter, lock, nullptr, u"In"), receive_lock_(receive_lock) {}
  // A type with no major type set gets S_FALSE, which is not a failure code; any other major type
  // is taken, whatever its subtype or format block.
  HRESULT CheckMediaType(const CMediaType* mt) override { return mt->majortype == GUID_NULL ? S_FALSE : S_OK; }
  // The receive lock is held over both the base checks and Render, so samples are rendered one at
  // a time and Renderer::Stop can wait for the one in progress. Any answer but S_OK from the base
  // class, S_FALSE while flushing for instance, goes back upstream without rendering.
  HRESULT Receive(IMediaSample* sample) override {
    CAutoLock lock(receive_lock_);
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    return Render(sample);
  }
  // Takes the same lock as Receive, so the end of the stream is not handled while a sample is
  // still being rendered. CheckStreaming turns the call away first if the pin is stopped or
  // flushing.
  HRESULT EndOfStream() override {
    CAutoLock lock(receive_lock_);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return CRenderedInputPin::EndOfStream();
  }

 protected:
  // Called with the receive lock held, after the base class has accepted the sample. This default
  // drops the sample, which is all NullRenderer needs; WriterInputPin overrides it to write.
  virtual HRESULT Render(IMediaSample*) { return S_OK; }
  // Borrowed from the Renderer that owns the pin; it outlives the pin because base class members
  // are destroyed after those of the derived class.
  CCritSec* receive_lock_;
};

// Filter base of both renderers: one input pin and the seeking pass-through.
class Renderer : public CBaseFilter {
 public:
  Renderer(const char* name, IUnknown* outer, REFCLSID clsid) : CBaseFilter(name, outer, &lock_, clsid) {}
  ~Renderer() override { delete seeking_; }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // The pass-through is made on the first request, under the filter lock so that two callers
    // cannot each create one. It gets the filter's owner as its outer object, and pin_ must be set
    // by then.
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
      CAutoLock lock(&lock_);
      if (!seeking_) {
        HRESULT hr = S_OK;
        seeking_ = new (std::nothrow) CPosPassThru("renderer seeking", GetOwner(), &hr, pin_);
        if (!seeking_) return E_OUTOFMEMORY;
      }
      return seeking_->NonDelegatingQueryInterface(riid, ppv);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin_ : nullptr; }
  // The base class stops first, without the receive lock. Taking that lock afterwards waits for a
  // Receive already under way, and it is released again at once.
  HRESULT Stop() override {
    HRESULT hr = CBaseFilter::Stop();
    CAutoLock lock(&receive_lock_);  // no sample is being rendered once Stop returns
    return hr;
  }

 protected:
  CCritSec lock_;
  CCritSec receive_lock_;
  CBasePin* pin_ = nullptr;  // set by the derived class, owned by it
  CPosPassThru* seeking_ = nullptr;
};

class NullRenderer : public Renderer {
 public:
  explicit NullRenderer(IUnknown* outer) : Renderer("Null Renderer", outer, CLSID_NullRenderer), input_(this, &lock_, &receive_lock_) {
    // The base class cannot be given the pin in its constructor, since input_ is constructed after
    // it.
    pin_ = &input_;
  }
  DECLARE_IUNKNOWN

 private:
  AnyTypeInputPin input_;
};

// --- File Writer ------------------------------------------------------------------------------
class FileWriter;

class WriterInputPin : public AnyTypeInputPin, public IStream {
 public:
  WriterInputPin(FileWriter* filter, CCritSec* lock, CCritSec* receive_lock);
  // The pin inherits IUnknown twice, through its pin base and through IStream. These three
  // overrides send both to the pin's own non-delegating versions, so a caller holding the IStream
  // shares one identity and one reference count with the pin.
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // IStream derives from ISequentialStream, so one pointer answers both.
    if (riid == IID_IStream || riid == IID_ISequentialStream) return GetInterface(static_cast<IStream*>(this), ppv);
    return AnyTypeInputPin::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT Active() override;
  HRESULT Inactive() override;

  // IStream over the open file (while the filter is paused or running).
  HRESULT Read(void* data, ULONG size, ULONG* read) override;
  HRESULT Write(const void* data, ULONG size, ULONG* written) override;
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  HRESULT SetSize(ULARGE_INTEGER size) override;
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override;
  // Writes go straight to the file and nothing is held back, so there is nothing to undo.
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* stat, DWORD flags) override;
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 protected:
  HRESULT Render(IMediaSample* sample) override;

 private:
  // The caller holds io_. Render and Write both do; locking here as well would deadlock, as
  // std::mutex is not recursive.
  HRESULT WriteAt(const BYTE* data, size_t size, LONGLONG position);
  FileWriter* writer_;
  // Guards fd_ and both positions. Samples arrive on the streaming thread while a writer upstream
  // may use IStream from another.
  std::mutex io_;
  // -1 while no file is open; the IStream methods that touch the file test for it under io_.
  int fd_ = -1;
  LONGLONG stream_position_ = 0;  // of IStream
  LONGLONG next_position_ = 0;    // of a sample without times
};

class FileWriter : public Renderer, public IFileSinkFilter2 {
 public:
  explicit FileWriter(IUnknown* outer) : Renderer("File Writer", outer, CLSID_FileWriter), input_(this, &lock_, &receive_lock_) {
    pin_ = &input_;
  }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IFileSinkFilter || riid == IID_IFileSinkFilter2)
      return GetInterface(static_cast<IFileSinkFilter2*>(this), ppv);
    return Renderer::NonDelegatingQueryInterface(riid, ppv);
  }

  // Only records the name and type; the file is opened when the pin becomes active. Changes are
  // refused unless the filter is stopped, so the name cannot change under an open file.
  HRESULT SetFileName(LPCOLESTR file, const AM_MEDIA_TYPE* mt) override {
    if (!file) return E_POINTER;
    CAutoLock lock(&lock_);
    if (!IsStopped()) return VFW_E_WRONG_STATE;
    // An empty name is refused because an empty name_ means that none has been set, both in
    // GetCurFile and in Active.
    if (!*file) return E_INVALIDARG;
    name_ = file;
    // Without a type the one from an earlier call stays.
    if (mt) type_ = *mt;
    return S_OK;
  }
  // Hands out a copy of the name in task memory, which the caller frees. With no name set it
  // returns E_FAIL and a null pointer.
  HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt) override {
    if (!file) return E_POINTER;
    CAutoLock lock(&lock_);
    *file = nullptr;
    if (name_.empty()) return E_FAIL;
    *file = TaskMemText(name_);
    if (!*file) return E_OUTOFMEMORY;
    // The type of the live connection goes before the one given to SetFileName.
    if (mt) return CopyMediaType(mt, input_.IsConnected() ? &input_.CurrentMediaType() : &type_);
    return S_OK;
  }
  HRESULT SetMode(DWORD flags) override {
    if (flags & ~AM_FILE_OVERWRITE) return E_INVALIDARG;
    CAutoLock lock(&lock_);
    // Read when the file is opened, so a change made while streaming waits for the next start.
    mode_ = flags;
    return S_OK;
  }
  HRESULT GetMode(DWORD* flags) override {
    if (!flags) return E_POINTER;
    CAutoLock lock(&lock_);
    *flags = mode_;
    return S_OK;
  }

  // Hands out a reference without locking; SetFileName changes the string only while the filter is
  // stopped.
  const std::u16string& name() const { return name_; }
  DWORD mode() const { return mode_; }

 private:
  WriterInputPin input_;
  std::u16string name_;
  CMediaType type_;
  DWORD mode_ = 0;
};

WriterInputPin::WriterInputPin(FileWriter* filter, CCritSec* lock, CCritSec* receive_lock)
    : AnyTypeInputPin(filter, lock, receive_lock), writer_(filter) {}

// The file opens at the start of streaming: truncated in overwrite mode, else written over.
HRESULT WriterInputPin::Active() {
  if (writer_->name().empty()) return E_FAIL;  // no file named
  std::string path = PathOf(writer_->name().c_str());
  // Opened for reading too, because IStream::Read works on the same descriptor. Without O_TRUNC
  // the old bytes stay wherever nothing is written: 100 bytes over a 500-byte file leave it at
  // 500.
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | ((writer_->mode() & AM_FILE_OVERWRITE) ? O_TRUNC : 0);
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return HResultFromErrno(errno);
  {
    std::lock_guard<std::mutex> g(io_);
    // The descriptor is in place before the base class activates the pin, so the first sample
    // finds an open file. Both positions go back to the start of the file for each run.
    fd_ = fd;
    stream_position_ = next_position_ = 0;
  }
  return AnyTypeInputPin::Active();
}

HRESULT WriterInputPin::Inactive() {
  HRESULT hr = AnyTypeInputPin::Inactive();
  std::lock_guard<std::mutex> g(io_);
  // A write error can surface as late as close, so its result is reported unless the base class
  // has already failed. fd_ is cleared either way, which keeps a second call from closing a
  // descriptor number that may by then belong to something else.
  if (fd_ >= 0 && ::close(fd_) != 0 && SUCCEEDED(hr)) hr = HResultFromErrno(errno);
  fd_ = -1;
  return hr;
}

// Writes the whole range or fails. pwrite takes its own offset and leaves the descriptor's alone,
// so samples and IStream calls can share fd_. If 6 of 10 bytes go out at position 100, the next
// turn writes the other 4 at 106. A size of 0 succeeds and leaves the file as it is.
HRESULT WriterInputPin::WriteAt(const BYTE* data, size_t size, LONGLONG position) {
  if (fd_ < 0) return VFW_E_WRONG_STATE;
  if (position < 0) return E_INVALIDARG;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd_, data + done, size - done, off_t(position + LONGLONG(done)));
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes makes no progress and sets no errno; treating it as a full disk keeps the
    // loop from spinning.
    if (n <= 0) return HResultFromErrno(n < 0 ? errno : ENOSPC);
    done += size_t(n);
  }
  return S_OK;
}

HRESULT WriterInputPin::Render(IMediaSample* sample) {
  BYTE* p = nullptr;
  sample->GetPointer(&p);
  LONG n = sample->GetActualDataLength();
  REFERENCE_TIME start = 0, stop = 0;
  std::lock_guard<std::mutex> g(io_);
  // A start time is a byte offset here, and the stop time is not looked at. A sample starting at
  // 4096 with 512 bytes fills 4096 to 4607, and one without times that follows it goes to 4608.
  LONGLONG position = SUCCEEDED(sample->GetTime(&start, &stop)) ? start : next_position_;
  HRESULT hr = WriteAt(p, size_t(n > 0 ? n : 0), position);
  if (FAILED(hr)) {
    // The event tells the graph that the file cannot be completed; the failure code also goes back
    // to the upstream filter. next_position_ stays where it was.
    writer_->NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
  }
  next_position_ = position + (n > 0 ? n : 0);
  return S_OK;
}

HRESULT WriterInputPin::Read(void* data, ULONG size, ULONG* read) {
  // A null buffer is allowed when nothing is asked for.
  if (!data && size) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> g(io_);
  if (read) *read = 0;
  if (fd_ < 0) return E_UNEXPECTED;
  // ReadAt counts in LONG, so a larger request would turn negative in the cast.
  if (size > ULONG(INT32_MAX)) return STG_E_INVALIDPARAMETER;
  LONG done = 0;
  HRESULT hr = ReadAt(fd_, stream_position_, LONG(size), static_cast<BYTE*>(data), &done);
  if (FAILED(hr)) return hr;
  // Moves by what was really read, which near the end of the file may be less than asked.
  stream_position_ += done;
  if (read) *read = ULONG(done);
  return hr;
}

HRESULT WriterInputPin::Write(const void* data, ULONG size, ULONG* written) {
  if (!data && size) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> g(io_);
  if (written) *written = 0;
  if (fd_ < 0) return E_UNEXPECTED;
  HRESULT hr = WriteAt(static_cast<const BYTE*>(data), size, stream_position_);
  // The disk-full code is translated to the one IStream callers expect. After a failure the
  // position has not moved and *written is 0, even if some of the bytes reached the file.
  if (FAILED(hr)) return hr == HRESULT(0x80070070u) ? STG_E_MEDIUMFULL : hr;
  stream_position_ += size;
  if (written) *written = size;
  return S_OK;
}

// Moves only the IStream position, not the place of the next untimed sample. Going past the end is
// allowed; the file grows when something is written there.
HRESULT WriterInputPin::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  std::lock_guard<std::mutex> g(io_);
  if (fd_ < 0) return E_UNEXPECTED;
  LONGLONG base = 0;
  if (origin == STREAM_SEEK_CUR) {
    base = stream_position_;
  } else if (origin == STREAM_SEEK_END) {
    struct stat st{};
    if (::fstat(fd_, &st) != 0) return HResultFromErrno(errno);
    base = st.st_size;
  } else if (origin != STREAM_SEEK_SET) {
    return STG_E_INVALIDFUNCTION;
  }
  LONGLONG to = 0;
  // The target is checked before it is stored, so a refused seek changes nothing: from 100, a move
  // of -150 from the current position would give -50 and leaves it at 100.
  if (__builtin_add_overflow(base, move.QuadPart, &to) || to < 0) return STG_E_INVALIDFUNCTION;
  stream_position_ = to;
  if (position) position->QuadPart = ULONGLONG(to);
  return S_OK;
}

// Cuts or extends the file without moving the stream position. The limit is the largest value a
// signed 64-bit off_t can hold.
HRESULT WriterInputPin::SetSize(ULARGE_INTEGER size) {
  std::lock_guard<std::mutex> g(io_);
  if (fd_ < 0) return E_UNEXPECTED;
  if (size.QuadPart > ULONGLONG(INT64_MAX)) return STG_E_INVALIDFUNCTION;
  return ::ftruncate(fd_, off_t(size.QuadPart)) == 0 ? S_OK : HResultFromErrno(errno);
}

// The flags are ignored; each commit waits until the system has flushed the file's data to the
// device.
HRESULT WriterInputPin::Commit(DWORD) {
  std::lock_guard<std::mutex> g(io_);
  if (fd_ < 0) return E_UNEXPECTED;
  return ::fsync(fd_) == 0 ? S_OK : HResultFromErrno(errno);
}

HRESULT WriterInputPin::Stat(STATSTG* stat, DWORD flags) {
  if (!stat) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> g(io_);
  if (fd_ < 0) return E_UNEXPECTED;
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return HResultFromErrno(errno);
  // Cleared only after fstat has worked, so a failed size query leaves the caller's structure
  // untouched.
  std::memset(stat, 0, sizeof *stat);
  stat->type = STGTY_STREAM;
  stat->cbSize.QuadPart = ULONGLONG(st.st_size);
  stat->grfMode = STGM_READWRITE;
  // The name is a task memory copy that the caller frees; with STATFLAG_NONAME the pointer stays
  // null.
  if (!(flags & STATFLAG_NONAME)) {
    stat->pwcsName = TaskMemText(writer_->name());
    if (!stat->pwcsName) return STG_E_INSUFFICIENTMEMORY;
  }
  return S_OK;
}

}  // namespace

HRESULT CreateNullRenderer(IUnknown* outer, REFIID riid, void** ppv) { return MakeObject<NullRenderer>(outer, riid, ppv); }
HRESULT CreateFileWriter(IUnknown* outer, REFIID riid, void** ppv) { return MakeObject<FileWriter>(outer, riid, ppv); }

}  // namespace zandu::graph
