/*
 * Lends the encoder downstream sample buffers to write preview pictures into, and delivers them in
 * the order they were lent. TakeEntry fills the next ring entry with a sample and returns its
 * frame; once the frame's flags show the picture as written, DeliverReady takes the sample out and
 * passes it to the output queue. The ring, its two indexes and the pitch are guarded by
 * ring_lock_. The queue exists only between Active and Inactive, and without it samples are
 * released undelivered.
 */
#include "M2VPreviewPin.h"

#include <cstring>

#include "M2VEncFilter.h"

namespace {
constexpr uint32_t kUYVY = MPEG_V_FOURCC('U', 'Y', 'V', 'Y');
// DeliverReady looks for this bit in a frame's flags. TakeEntry clears the flags, so whoever
// writes the picture must set it afterwards.
constexpr uint32_t kPictureWritten = 0x100;

}  // namespace

M2VPreviewPin::M2VPreviewPin(CMpeg2EncFilter* filter, CCritSec* filter_lock, HRESULT* phr, int width, int height)
    : CBaseOutputPin("Preview Pin", filter, filter_lock, phr, u"Preview Pin"),
      filter_(filter),
      width_(width),
      height_(height),
      fourcc_(kUYVY),
      pitch_(width * 2) {}

M2VPreviewPin::~M2VPreviewPin() {
  queue_.reset();
  ClearEntries();
}

// Returns 0 for an empty picture or one too large for the LONG sizes used by the allocator and
// samples; TakeEntry treats 0 as no buffer. A pitch of 1440 and a height of 576 give 829440 bytes.
uint32_t M2VPreviewPin::ImageBytes() const {
  // The pitch is in bytes already (twice the width for 16 bits per pixel): a picture is pitch
  // times height, not that times the bytes per pixel again.
  const int64_t n = static_cast<int64_t>(pitch_) * height_;
  return n > 0 && n < 0x7FFFFFFF ? static_cast<uint32_t>(n) : 0;
}

HRESULT M2VPreviewPin::CheckMediaType(const CMediaType* mt) {
  CAutoLock lock(m_pLock);
  if (!mt || *mt->Type() != MEDIATYPE_Video || *mt->Subtype() != MEDIASUBTYPE_UYVY ||
      *mt->FormatType() != FORMAT_VideoInfo || mt->FormatLength() < sizeof(VIDEOINFOHEADER))
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// Offers a single type, UYVY at the configured size. A missing frame rate counts as 25, which
// gives 400000 units of 100 ns per frame.
HRESULT M2VPreviewPin::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  if (!mt) return E_POINTER;
  const double rate = filter_->Settings().rec.frame_rate > 0 ? filter_->Settings().rec.frame_rate : 25.0;
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&MEDIASUBTYPE_UYVY);
  mt->SetFormatType(&FORMAT_VideoInfo);
  BYTE* block = mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
  if (!block) return E_OUTOFMEMORY;
  std::memset(block, 0, sizeof(VIDEOINFOHEADER));
  auto* v = reinterpret_cast<VIDEOINFOHEADER*>(block);
  v->rcSource = v->rcTarget = RECT{0, 0, width_, height_};
  const uint32_t image = static_cast<uint32_t>(width_) * height_ * 2;
  v->dwBitRate = static_cast<DWORD>(image / rate);
  v->AvgTimePerFrame = static_cast<REFERENCE_TIME>(10000000.0 / rate);
  v->bmiHeader.biSize = 40;
  v->bmiHeader.biWidth = width_;
  v->bmiHeader.biHeight = height_;
  v->bmiHeader.biPlanes = 1;
  v->bmiHeader.biBitCount = 16;
  v->bmiHeader.biCompression = kUYVY;
  v->bmiHeader.biSizeImage = image;
  mt->SetTemporalCompression(FALSE);
  mt->SetSampleSize(image);
  return S_OK;
}

// The pitch comes from the agreed bitmap width, which may exceed the picture's: a width of 736 for
// a 720 pixel picture gives 1472 bytes per line. The inner scope drops ring_lock_ before the base
// class is called.
HRESULT M2VPreviewPin::SetMediaType(const CMediaType* mt) {
  const BITMAPINFOHEADER* b = mt ? M2VBitmap(*mt) : nullptr;
  if (!b || *mt->Subtype() != MEDIASUBTYPE_UYVY) return E_FAIL;
  {
    CAutoLock lock(&ring_lock_);
    fourcc_ = b->biCompression;
    bits_ = b->biBitCount ? b->biBitCount : 16;
    pitch_ = 2 * (b->biWidth < 0 ? -b->biWidth : b->biWidth);
  }
  return CBaseOutputPin::SetMediaType(mt);
}

HRESULT M2VPreviewPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  CAutoLock lock(&ring_lock_);
  // Asks for fewer buffers until the allocator agrees. If 4 is refused and 3 accepted, the ring
  // gets 3 entries; if even 1 is refused, the zeroed grant fails the check below. A grant larger
  // than the request does not enlarge the ring.
  LONG count = desired_ring_ > 0 ? desired_ring_ : 1;
  ALLOCATOR_PROPERTIES actual{};
  for (;;) {
    request->cBuffers = count;
    request->cbBuffer = static_cast<LONG>(ImageBytes());
    request->cbAlign = 1;
    if (SUCCEEDED(allocator->SetProperties(request, &actual)) || count == 1) break;
    --count;
  }
  if (actual.cbBuffer < request->cbBuffer || actual.cBuffers < count) return E_FAIL;
  ClearEntries();
  ring_.assign(static_cast<size_t>(actual.cBuffers < count ? actual.cBuffers : count), Entry{});
  next_free_ = next_ready_ = 0;
  return S_OK;
}

void M2VPreviewPin::Configure(int width, int height, int ring_size) {
  CAutoLock lock(&ring_lock_);
  width_ = width;
  height_ = height;
  desired_ring_ = ring_size < 1 ? 1 : ring_size;
  // A connected pin keeps the ring its allocator granted until it is connected again.
  if (!IsConnected()) {
    ClearEntries();
    ring_.assign(static_cast<size_t>(desired_ring_), Entry{});
  }
}

// Callers hold ring_lock_, except the destructor. Frames handed out by TakeEntry lose their
// buffers here, so the encoder must no longer be writing to them.
void M2VPreviewPin::ClearEntries() {
  for (Entry& e : ring_) {
    if (e.sample) e.sample->Release();
    e = Entry{};
  }
  next_free_ = next_ready_ = 0;
}

HRESULT M2VPreviewPin::Active() {
  if (IsConnected()) {
    HRESULT hr = S_OK;
    // The TRUE lets the queue decide, from whether the connected pin can block, if it needs its
    // own thread. A failure here does not stop the graph; the preview just has no queue.
    queue_ = std::make_unique<COutputQueue>(GetConnected(), &hr, TRUE, FALSE, 1, FALSE, 10);
    if (FAILED(hr)) queue_.reset();
  }
  return CBaseOutputPin::Active();
}

// The queue goes first, then the samples still in the ring, so that the allocator has its buffers
// back when the base class decommits it. Locks are taken in the order m_pLock, then ring_lock_.
HRESULT M2VPreviewPin::Inactive() {
  CAutoLock lock(m_pLock);
  queue_.reset();
  {
    CAutoLock ring(&ring_lock_);
    ClearEntries();
  }
  return CBaseOutputPin::Inactive();
}

// Returns null, with the ring unchanged, when no entry or usable sample is available; the caller
// then goes without a preview for that picture. The returned frame points into the ring and stays
// valid until its entry is delivered or cleared.
mpeg_v_output_frame* M2VPreviewPin::TakeEntry(REFERENCE_TIME start, REFERENCE_TIME stop) {
  CAutoLock lock(&ring_lock_);
  if (ring_.empty()) return nullptr;
  Entry& e = ring_[next_free_];
  // Entries are used in turn, so a busy one here means the whole ring is out. With 3 entries lent,
  // the fourth call fails until DeliverReady frees the first.
  if (e.busy) return nullptr;
  IMediaSample* sample = nullptr;
  if (FAILED(GetDeliveryBuffer(&sample, &start, &stop, 0)) || !sample) {
    // Given back at once: an entry left busy without a sample would stop the preview for good.
    return nullptr;
  }
  AM_MEDIA_TYPE* mt = nullptr;
  // A sample carries a media type only when the format changes. The new pitch must be known before
  // ImageBytes computes the size to check.
  if (sample->GetMediaType(&mt) == S_OK && mt) {
    if (const BITMAPINFOHEADER* b = M2VBitmap(*mt)) pitch_ = 2 * (b->biWidth < 0 ? -b->biWidth : b->biWidth);
    DeleteMediaType(mt);
  }
  const uint32_t bytes = ImageBytes();
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  if (!buffer || bytes == 0 || static_cast<uint32_t>(sample->GetSize()) < bytes) {
    sample->Release();
    return nullptr;
  }
  sample->SetActualDataLength(static_cast<LONG>(bytes));
  sample->SetDiscontinuity(FALSE);
  sample->SetSyncPoint(TRUE);
  sample->SetTime(&start, &stop);
  e.busy = true;
  e.sample = sample;
  e.frame = mpeg_v_output_frame{};
  e.frame.width = static_cast<uint32_t>(width_);
  e.frame.height = static_cast<uint32_t>(height_);
  e.frame.fourcc = fourcc_;
  e.frame.plane[0] = buffer;
  e.frame.pitch[0] = pitch_;
  // The free entries follow a stride change; a busy one is the encoder's until its picture is
  // written, and keeps the stride of the sample it holds.
  for (Entry& other : ring_)
    if (!other.busy) other.frame.pitch[0] = pitch_;
  next_free_ = (next_free_ + 1) % ring_.size();
  return &e.frame;
}

void M2VPreviewPin::DeliverReady() {
  for (;;) {
    IMediaSample* ready = nullptr;
    {
      CAutoLock lock(&ring_lock_);
      if (ring_.empty()) return;
      Entry& e = ring_[next_ready_];
      // Stops at the oldest unwritten picture even if later ones are finished, which keeps
      // delivery in order.
      if (!e.busy || !(e.frame.flags & kPictureWritten)) return;
      ready = e.sample;
      e = Entry{};
      next_ready_ = (next_ready_ + 1) % ring_.size();
    }
    // Runs outside ring_lock_, so a slow downstream filter does not hold up TakeEntry. The
    // reference left the ring with the entry's reset, so it is released here if no queue took it.
    if (Deliver(ready) != S_OK) ready->Release();
  }
}

HRESULT M2VPreviewPin::Deliver(IMediaSample* sample) {
  if (!queue_) return S_FALSE;
  queue_->Receive(sample);  // the queue takes the reference
  return S_OK;
}
// End of stream, flushes and new segments go through the same queue as the samples, so they keep
// their place in the stream. Without a queue they do nothing and succeed.
HRESULT M2VPreviewPin::DeliverEndOfStream() {
  if (queue_) queue_->EOS();
  return S_OK;
}
HRESULT M2VPreviewPin::DeliverBeginFlush() {
  if (queue_) queue_->BeginFlush();
  return S_OK;
}
HRESULT M2VPreviewPin::DeliverEndFlush() {
  if (queue_) queue_->EndFlush();
  return S_OK;
}
HRESULT M2VPreviewPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (queue_) queue_->NewSegment(start, stop, rate);
  return S_OK;
}
