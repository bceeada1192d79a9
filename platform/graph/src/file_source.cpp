// File Source (Async.): IFileSourceFilter on the filter, IAsyncReader on its one output pin.
// The output is MEDIATYPE_Stream with a subtype from the check bytes of the file's start (the
// table below), else GUID_NULL. Reads never hand out bytes that were not read: a read that
// reaches past the end answers S_FALSE with the length actually read. Length answers
// VFW_S_ESTIMATED while the file's size changed since the previous call (a growing file).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>

#include "com/api.h"
#include "graph_impl.h"

namespace zandu::graph {

namespace {

bool At(const BYTE* p, size_t n, size_t offset, const char* text) {
  size_t len = std::strlen(text);
  return offset + len <= n && std::memcmp(p + offset, text, len) == 0;
}

bool MpegAudioHeader(const BYTE* p, size_t n) {
  if (n < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  int version = (p[1] >> 3) & 3, layer = (p[1] >> 1) & 3, bitrate = p[2] >> 4, rate = (p[2] >> 2) & 3;
  return version != 1 && layer != 0 && bitrate != 15 && rate != 3;
}

}  // namespace

HRESULT ReadAt(int fd, LONGLONG position, LONG length, BYTE* buffer, LONG* done) {
  *done = 0;
  while (*done < length) {
    ssize_t n = ::pread(fd, buffer + *done, size_t(length - *done), off_t(position + *done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return HResultFromErrno(errno);
    if (n == 0) break;
    *done += LONG(n);
  }
  return *done == length ? S_OK : S_FALSE;
}

// The check-byte table: the first row that matches the file's first bytes names the subtype.
//   "RIFF" at 0 and "AVI " at 8                     MEDIASUBTYPE_Avi
//   "RIFF" at 0 and "WAVE" at 8                     MEDIASUBTYPE_WAVE
//   "RIFF" at 0 and "CDXA" at 8                     MEDIASUBTYPE_MPEG1VideoCD
//   ".snd" at 0                                     MEDIASUBTYPE_AU
//   "ftyp", "moov", "mdat", "wide" or "free" at 4   MEDIASUBTYPE_QTMovie
//   00 00 01 BA, then 01xx xxxx                     MEDIASUBTYPE_MPEG2_PROGRAM
//   00 00 01 BA, then 0010 xxxx                     MEDIASUBTYPE_MPEG1System
//   00 00 01 B3                                     MEDIASUBTYPE_MPEG1Video
//   47 at 0 and at 188 (and at 376 when present)    MEDIASUBTYPE_MPEG2_TRANSPORT
//   "ID3", or an MPEG audio frame header at 0       MEDIASUBTYPE_MPEG1Audio
//   0B 77                                           MEDIASUBTYPE_DOLBY_AC3
//   anything else                                   GUID_NULL
GUID StreamSubtypeOf(const BYTE* p, size_t n) {
  if (At(p, n, 0, "RIFF")) {
    if (At(p, n, 8, "AVI ")) return MEDIASUBTYPE_Avi;
    if (At(p, n, 8, "WAVE")) return MEDIASUBTYPE_WAVE;
    if (At(p, n, 8, "CDXA")) return MEDIASUBTYPE_MPEG1VideoCD;
  }
  if (At(p, n, 0, ".snd")) return MEDIASUBTYPE_AU;
  for (const char* box : {"ftyp", "moov", "mdat", "wide", "free"})
    if (At(p, n, 4, box)) return MEDIASUBTYPE_QTMovie;
  if (n >= 5 && p[0] == 0 && p[1] == 0 && p[2] == 1) {
    if (p[3] == 0xBA && (p[4] & 0xC0) == 0x40) return MEDIASUBTYPE_MPEG2_PROGRAM;
    if (p[3] == 0xBA && (p[4] & 0xF0) == 0x20) return MEDIASUBTYPE_MPEG1System;
    if (p[3] == 0xB3) return MEDIASUBTYPE_MPEG1Video;
  }
  if (n > 188 && p[0] == 0x47 && p[188] == 0x47 && (n <= 376 || p[376] == 0x47)) return MEDIASUBTYPE_MPEG2_TRANSPORT;
  if (At(p, n, 0, "ID3") || MpegAudioHeader(p, n)) return MEDIASUBTYPE_MPEG1Audio;
  if (n >= 2 && p[0] == 0x0B && p[1] == 0x77) return MEDIASUBTYPE_DOLBY_AC3;
  return GUID_NULL;
}

namespace {

class AsyncReader;

// IAsyncReader's BeginFlush and EndFlush share their names with IPin's, so the pin serves the
// reader through this small interface object that counts with the pin.
class AsyncOutputPin;
class ReaderInterface : public IAsyncReader {
 public:
  explicit ReaderInterface(AsyncOutputPin* pin) : pin_(pin) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) override;
  HRESULT Request(IMediaSample* sample, DWORD_PTR user) override;
  HRESULT WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override;
  HRESULT SyncReadAligned(IMediaSample* sample) override;
  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
  HRESULT Length(LONGLONG* total, LONGLONG* available) override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

 private:
  AsyncOutputPin* pin_;
};

class AsyncOutputPin : public CBasePin {
 public:
  AsyncOutputPin(AsyncReader* filter, CCritSec* lock);
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IAsyncReader) {
      queried_ = true;
      return GetInterface(&reader_iface_, ppv);
    }
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
  }

  // The pin only serves readers: a peer that never asked for IAsyncReader while connecting
  // (a push-mode input such as a renderer's) is refused with VFW_E_NO_TRANSPORT, so
  // intelligent connection puts a parser between them.
  HRESULT CheckConnect(IPin* pin) override {
    queried_ = false;
    return CBasePin::CheckConnect(pin);
  }
  HRESULT CompleteConnect(IPin* pin) override {
    if (!queried_) return kNoTransport;
    return CBasePin::CompleteConnect(pin);
  }

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT BeginFlush() override { return E_UNEXPECTED; }
  HRESULT EndFlush() override { return E_UNEXPECTED; }

  // IAsyncReader, served through ReaderInterface.
  HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual);
  HRESULT Request(IMediaSample* sample, DWORD_PTR user);
  HRESULT WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user);
  HRESULT SyncReadAligned(IMediaSample* sample);
  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer);
  HRESULT Length(LONGLONG* total, LONGLONG* available);
  // The reader's flush (the pin's IPin flush is refused: an output pin takes no data).
  HRESULT ReaderBeginFlush();
  HRESULT ReaderEndFlush();

 private:
  HRESULT ReadSample(IMediaSample* sample);
  AsyncReader* reader_;
  ReaderInterface reader_iface_{this};
  std::mutex m_;
  std::condition_variable cv_;
  struct Pending {
    IMediaSample* sample;
    DWORD_PTR user;
  };
  std::deque<Pending> pending_;
  bool flushing_ = false;
  LONGLONG last_size_ = -1;
  std::atomic<bool> queried_{false};
  static constexpr HRESULT kNoTransport = static_cast<HRESULT>(0x80040266u);  // VFW_E_NO_TRANSPORT
};

class AsyncReader : public CBaseFilter, public IFileSourceFilter {
 public:
  explicit AsyncReader(IUnknown* outer) : CBaseFilter("File Source (Async.)", outer, &lock_, CLSID_AsyncReader), pin_(this, &lock_) {}
  ~AsyncReader() override {
    if (fd_ >= 0) ::close(fd_);
  }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return fd_ >= 0 ? 1 : 0; }
  CBasePin* GetPin(int n) override { return n == 0 && fd_ >= 0 ? &pin_ : nullptr; }

  HRESULT Load(LPCOLESTR file, const AM_MEDIA_TYPE* mt) override {
    if (!file) return E_POINTER;
    CAutoLock lock(&lock_);
    if (fd_ >= 0) return E_UNEXPECTED;
    std::string path = PathOf(file);
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return HResultFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return E_INVALIDARG;  // a folder or device is no media file
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return HResultFromErrno(errno);
    CMediaType type(&MEDIATYPE_Stream);
    if (mt) {
      type = *mt;
    } else {
      BYTE head[512];
      ssize_t n = ::pread(fd, head, sizeof head, 0);
      GUID sub = StreamSubtypeOf(head, n > 0 ? size_t(n) : 0);
      type.SetSubtype(&sub);
      type.SetFormatType(&GUID_NULL);
      type.SetSampleSize(1);
      type.SetTemporalCompression(FALSE);
    }
    fd_ = fd;
    type_ = type;
    name_ = file;
    IncrementPinVersion();
    return S_OK;
  }
  HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt) override {
    if (!file) return E_POINTER;
    CAutoLock lock(&lock_);
    *file = nullptr;
    if (fd_ < 0) return E_FAIL;
    *file = TaskMemText(name_);
    if (!*file) return E_OUTOFMEMORY;
    if (mt) return CopyMediaType(mt, &type_);
    return S_OK;
  }

  int fd() const { return fd_; }
  const CMediaType& type() const { return type_; }

 private:
  CCritSec lock_;
  AsyncOutputPin pin_;
  int fd_ = -1;
  CMediaType type_;
  std::u16string name_;
};

AsyncOutputPin::AsyncOutputPin(AsyncReader* filter, CCritSec* lock)
    : CBasePin("async output", filter, lock, nullptr, u"Output", PINDIR_OUTPUT), reader_(filter) {}

HRESULT AsyncOutputPin::CheckMediaType(const CMediaType* mt) {
  const CMediaType& own = reader_->type();
  if (mt->majortype != own.majortype) return VFW_E_TYPE_NOT_ACCEPTED;
  return mt->subtype == own.subtype || mt->subtype == GUID_NULL ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AsyncOutputPin::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return mt->Set(reader_->type());
}

HRESULT AsyncOutputPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                         IMemAllocator** actual) {
  if (!props || !actual) return E_POINTER;
  *actual = nullptr;
  ALLOCATOR_PROPERTIES want = *props, got{};
  if (want.cbAlign < 1) want.cbAlign = 1;  // reads take any alignment
  if (preferred && SUCCEEDED(preferred->SetProperties(&want, &got))) {
    preferred->AddRef();
    *actual = preferred;
    return S_OK;
  }
  HRESULT hr = S_OK;
  auto* own = new (std::nothrow) CMemAllocator("async reader allocator", nullptr, &hr);
  if (!own) return E_OUTOFMEMORY;
  own->NonDelegatingAddRef();
  IMemAllocator* a = nullptr;
  own->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&a));
  own->NonDelegatingRelease();
  hr = a->SetProperties(&want, &got);
  if (FAILED(hr)) {
    a->Release();
    return hr;
  }
  *actual = a;
  return S_OK;
}

// Reads the bytes a sample's times name (byte position × UNITS); S_FALSE when fewer were there.
HRESULT AsyncOutputPin::ReadSample(IMediaSample* sample) {
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT hr = sample->GetTime(&start, &stop);
  if (FAILED(hr)) return hr;
  if (start < 0 || stop < start) return E_INVALIDARG;
  LONGLONG position = start / UNITS, length = (stop - start) / UNITS;
  if (length > sample->GetSize()) return E_INVALIDARG;
  BYTE* p = nullptr;
  sample->GetPointer(&p);
  LONG done = 0;
  hr = ReadAt(reader_->fd(), position, LONG(length), p, &done);
  if (FAILED(hr)) return hr;
  sample->SetActualDataLength(done);
  REFERENCE_TIME t0 = position * UNITS, t1 = (position + done) * UNITS;
  sample->SetTime(&t0, &t1);
  return done == length ? S_OK : S_FALSE;
}

HRESULT AsyncOutputPin::Request(IMediaSample* sample, DWORD_PTR user) {
  if (!sample) return E_POINTER;
  REFERENCE_TIME start = 0, stop = 0;
  if (FAILED(sample->GetTime(&start, &stop)) || start < 0 || stop < start || (stop - start) / UNITS > sample->GetSize())
    return E_INVALIDARG;
  std::lock_guard<std::mutex> g(m_);
  if (flushing_) return VFW_E_WRONG_STATE;
  pending_.push_back(Pending{sample, user});
  cv_.notify_all();
  return S_OK;
}

HRESULT AsyncOutputPin::WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) {
  if (!sample || !user) return E_POINTER;
  *sample = nullptr;
  *user = 0;
  std::unique_lock<std::mutex> g(m_);
  auto ready = [this] { return !pending_.empty() || flushing_; };
  if (timeout == INFINITE) {
    cv_.wait(g, ready);
  } else if (!cv_.wait_for(g, std::chrono::milliseconds(timeout), ready)) {
    return VFW_E_TIMEOUT;
  }
  if (pending_.empty()) return VFW_E_WRONG_STATE;  // flushing, nothing left to hand back
  Pending p = pending_.front();
  pending_.pop_front();
  *sample = p.sample;
  *user = p.user;
  if (flushing_) return VFW_E_WRONG_STATE;  // handed back unread
  g.unlock();
  return ReadSample(p.sample);
}

HRESULT AsyncOutputPin::SyncReadAligned(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  return ReadSample(sample);
}

HRESULT AsyncOutputPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  if (!buffer && length) return E_POINTER;
  if (position < 0 || length < 0) return E_INVALIDARG;
  LONG done = 0;
  return ReadAt(reader_->fd(), position, length, buffer, &done);
}

HRESULT AsyncOutputPin::Length(LONGLONG* total, LONGLONG* available) {
  if (!total || !available) return E_POINTER;
  struct stat st{};
  if (::fstat(reader_->fd(), &st) != 0) return HResultFromErrno(errno);
  *total = *available = st.st_size;
  std::lock_guard<std::mutex> g(m_);
  bool changed = last_size_ >= 0 && last_size_ != st.st_size;
  last_size_ = st.st_size;
  return changed ? VFW_S_ESTIMATED : S_OK;
}

HRESULT AsyncOutputPin::ReaderBeginFlush() {
  std::lock_guard<std::mutex> g(m_);
  flushing_ = true;
  cv_.notify_all();
  return S_OK;
}

HRESULT AsyncOutputPin::ReaderEndFlush() {
  std::lock_guard<std::mutex> g(m_);
  flushing_ = false;
  return S_OK;
}

HRESULT ReaderInterface::QueryInterface(REFIID riid, void** ppv) { return pin_->QueryInterface(riid, ppv); }
ULONG ReaderInterface::AddRef() { return pin_->AddRef(); }
ULONG ReaderInterface::Release() { return pin_->Release(); }
HRESULT ReaderInterface::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) {
  return pin_->RequestAllocator(preferred, props, actual);
}
HRESULT ReaderInterface::Request(IMediaSample* sample, DWORD_PTR user) { return pin_->Request(sample, user); }
HRESULT ReaderInterface::WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) {
  return pin_->WaitForNext(timeout, sample, user);
}
HRESULT ReaderInterface::SyncReadAligned(IMediaSample* sample) { return pin_->SyncReadAligned(sample); }
HRESULT ReaderInterface::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  return pin_->SyncRead(position, length, buffer);
}
HRESULT ReaderInterface::Length(LONGLONG* total, LONGLONG* available) { return pin_->Length(total, available); }
HRESULT ReaderInterface::BeginFlush() { return pin_->ReaderBeginFlush(); }
HRESULT ReaderInterface::EndFlush() { return pin_->ReaderEndFlush(); }

}  // namespace

HRESULT CreateAsyncReader(IUnknown* outer, REFIID riid, void** ppv) { return MakeObject<AsyncReader>(outer, riid, ppv); }

}  // namespace zandu::graph
