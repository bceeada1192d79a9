// A source filter whose one output pin reads bytes in memory through IAsyncReader
// (synchronous reads only); the bytes can grow while it is read, and aligned reads can be made
// to fail from a position on (the random-access reads of connection-time scans keep working).
// Its pin offers MEDIATYPE_Stream and accepts any type of that major type, or, given a
// subtype, offers and accepts types as the graph's file source does.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "dshow/pins.h"

namespace mp4demux_test {

class MemorySource : public CBaseFilter {
 public:
  explicit MemorySource(std::vector<BYTE> bytes)
      : CBaseFilter("MemorySource", nullptr, &lock_, GUID_NULL), bytes_(std::move(bytes)), pin_(this) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
  IPin* Output() { return &pin_; }
  // Aligned reads that start at or after `position` fail with E_FAIL.
  void FailReadsFrom(LONGLONG position) {
    std::lock_guard<std::mutex> g(m_);
    fail_at_ = position;
  }
  // The pin offers MEDIATYPE_Stream with `subtype` and accepts only that type and
  // MEDIATYPE_Stream with GUID_NULL, as File Source (Async.) does for a file whose check bytes
  // name `subtype`: a receiver offering many subtypes is then tried with those alone.
  void OfferSubtype(const GUID& subtype) {
    subtype_ = subtype;
    only_subtype_ = true;
  }
  void Append(const std::vector<BYTE>& more) {
    std::lock_guard<std::mutex> g(m_);
    bytes_.insert(bytes_.end(), more.begin(), more.end());
  }

 private:
  class Reader : public IAsyncReader {
   public:
    explicit Reader(MemorySource* s) : s_(s) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return s_->pin_.QueryInterface(riid, ppv); }
    ULONG AddRef() override { return s_->pin_.AddRef(); }
    ULONG Release() override { return s_->pin_.Release(); }
    HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) override {
      if (!preferred || !props || !actual) return E_POINTER;
      ALLOCATOR_PROPERTIES want = *props, got{};
      if (want.cbAlign < 1) want.cbAlign = 1;
      const HRESULT hr = preferred->SetProperties(&want, &got);
      if (FAILED(hr)) return hr;
      preferred->AddRef();
      *actual = preferred;
      return S_OK;
    }
    HRESULT Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
    HRESULT WaitForNext(DWORD, IMediaSample** sample, DWORD_PTR* user) override {
      if (sample) *sample = nullptr;
      if (user) *user = 0;
      return VFW_E_TIMEOUT;
    }
    HRESULT SyncReadAligned(IMediaSample* sample) override {
      REFERENCE_TIME start = 0, stop = 0;
      sample->GetTime(&start, &stop);
      const LONGLONG at = start / 10000000, length = (stop - start) / 10000000;
      if (at < 0 || length < 0 || length > sample->GetSize()) return E_INVALIDARG;
      BYTE* p = nullptr;
      sample->GetPointer(&p);
      std::lock_guard<std::mutex> g(s_->m_);
      if (at >= s_->fail_at_) return E_FAIL;
      const LONGLONG size = LONGLONG(s_->bytes_.size());
      const LONGLONG done = std::max<LONGLONG>(0, std::min(length, size - at));
      if (done > 0) std::memcpy(p, s_->bytes_.data() + at, size_t(done));
      sample->SetActualDataLength(LONG(done));
      REFERENCE_TIME t0 = at * 10000000, t1 = (at + done) * 10000000;
      sample->SetTime(&t0, &t1);
      return done == length ? S_OK : S_FALSE;
    }
    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
      std::lock_guard<std::mutex> g(s_->m_);
      const LONGLONG size = LONGLONG(s_->bytes_.size());
      if (position < 0 || length < 0 || !buffer) return E_INVALIDARG;
      const LONGLONG done = std::max<LONGLONG>(0, std::min<LONGLONG>(length, size - position));
      if (done > 0) std::memcpy(buffer, s_->bytes_.data() + position, size_t(done));
      return done == length ? S_OK : S_FALSE;
    }
    HRESULT Length(LONGLONG* total, LONGLONG* available) override {
      std::lock_guard<std::mutex> g(s_->m_);
      if (total) *total = LONGLONG(s_->bytes_.size());
      if (available) *available = LONGLONG(s_->bytes_.size());
      return S_OK;
    }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

   private:
    MemorySource* s_;
  };

  class Pin : public CBasePin {
   public:
    explicit Pin(MemorySource* s)
        : CBasePin("MemorySource pin", s, &s->lock_, nullptr, u"Output", PINDIR_OUTPUT), s_(s), reader_(s) {}
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
      if (!ppv) return E_POINTER;
      if (riid == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader*>(&reader_), ppv);
      return CBasePin::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT CheckMediaType(const CMediaType* mt) override {
      if (*mt->Type() != MEDIATYPE_Stream) return S_FALSE;
      if (!s_->only_subtype_ || *mt->Subtype() == GUID_NULL || *mt->Subtype() == s_->subtype_) return S_OK;
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* mt) override {
      if (position != 0) return VFW_S_NO_MORE_ITEMS;
      mt->InitMediaType();
      mt->SetType(&MEDIATYPE_Stream);
      mt->SetSubtype(&s_->subtype_);
      return S_OK;
    }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

   private:
    MemorySource* s_;
    Reader reader_;
  };

  CCritSec lock_;
  std::mutex m_;
  std::vector<BYTE> bytes_;
  LONGLONG fail_at_ = 0x7FFFFFFFFFFFFFFF;
  GUID subtype_ = GUID_NULL;
  bool only_subtype_ = false;
  Pin pin_;
};

}  // namespace mp4demux_test
