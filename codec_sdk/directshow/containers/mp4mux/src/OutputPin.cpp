// The output pin: connection to a file writer that offers IStream and IFileSinkFilter2, the
// stream wrapper that counts appended bytes, and the positioned writes of the engine, among
// them the move of the media data behind a movie box placed before it.
#include <algorithm>
#include <cstring>
#include <new>

#include "MP4Muxer.h"
#include "com/api.h"

namespace mp4muxf {

namespace {
constexpr GUID kQtMovie = {0xE436EB89, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr uint64_t kMiB = 0x100000;
// Data up to this size moves through memory in one piece.
constexpr uint64_t kMoveInMemory = 5 * kMiB;
}  // namespace

// ---- the stream wrapper ----
CMP4IStream::~CMP4IStream() {
  // The wrapper owns the reference that Active got from QueryInterface, and gives it back here.
  if (stream_) stream_->Release();
}

HRESULT CMP4IStream::Write(const void* data, ULONG length) {
  ULONG written = 0;
  const HRESULT hr = stream_->Write(data, length, &written);
  // Bytes that did get through are counted even when the call failed or fell short. Between
  // BeginPatch and EndPatch nothing is counted, since those writes aren't appends.
  if (!suspended_) written_ += written;
  if (FAILED(hr)) return hr;
  // A short write that the stream calls a success is turned into a failure, so callers need to
  // test only the result.
  return written < length ? E_FAIL : hr;
}

HRESULT CMP4IStream::Read(void* buffer, ULONG length) {
  ULONG read = 0;
  const HRESULT hr = stream_->Read(buffer, length, &read);
  if (FAILED(hr)) return hr;
  // Short reads fail as well; otherwise a move could write out buffer bytes that were not read
  // from the file.
  return read < length ? E_FAIL : hr;
}

uint64_t CMP4IStream::GetEnd() {
  STATSTG st{};
  // The stream is asked for its size only once something has been counted. Before that the end is
  // 0, whatever length the stream itself would report; if Stat fails, the count stands in.
  if (written_ && SUCCEEDED(stream_->Stat(&st, STATFLAG_NONAME))) return st.cbSize.QuadPart;
  return written_;
}

HRESULT CMP4IStream::Seek(uint64_t position) {
  LARGE_INTEGER to;
  to.QuadPart = LONGLONG(position);
  return stream_->Seek(to, STREAM_SEEK_SET, nullptr);
}

// ---- the pin ----
CMP4BaseOutputPin::CMP4BaseOutputPin(CMP4MuxerFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin("CMP4BaseOutputPin", filter, lock, phr, u"Output"), filter_(filter) {}

CMP4BaseOutputPin::~CMP4BaseOutputPin() {
  stream_.reset();
  if (sink_) sink_->Release();
}

HRESULT CMP4BaseOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // Position and seeking requests are passed to the filter, the pin having no answer of its own.
  if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) return filter_->QueryInterface(riid, ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMP4BaseOutputPin::GetMediaType(int position, CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (position != 0) return E_FAIL;
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Stream);
  mt->SetSubtype(&kQtMovie);
  mt->SetFormatType(&GUID_NULL);
  return S_OK;
}

HRESULT CMP4BaseOutputPin::CheckMediaType(const CMediaType* mt) {
  return mt && mt->majortype == MEDIATYPE_Stream && mt->subtype == kQtMovie ? S_OK : E_FAIL;
}

// Accepts a peer only if its pin offers IStream and its filter offers IFileSinkFilter2 and takes
// the overwrite mode. The stream is merely tested for here and fetched again in Active, while the
// sink is kept for SinkBaseName.
HRESULT CMP4BaseOutputPin::CheckConnect(IPin* pin) {
  if (!pin) return E_POINTER;
  IStream* stream = nullptr;
  if (FAILED(pin->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream))) || !stream) return E_INVALIDARG;
  stream->Release();
  receiver_ = pin;
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info)) || !info.pFilter) return E_INVALIDARG;
  IFileSinkFilter2* sink = nullptr;
  HRESULT hr = info.pFilter->QueryInterface(IID_IFileSinkFilter2, reinterpret_cast<void**>(&sink));
  // QueryPinInfo returned the filter with a reference, released here on success and failure alike.
  info.pFilter->Release();
  if (FAILED(hr) || !sink) return E_INVALIDARG;
  if (FAILED(sink->SetMode(AM_FILE_OVERWRITE))) {
    sink->Release();
    return E_INVALIDARG;
  }
  // An earlier check may have left a sink behind; its reference is dropped before the new one is
  // stored.
  if (sink_) sink_->Release();
  sink_ = sink;
  return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CMP4BaseOutputPin::BreakConnect() {
  if (sink_) sink_->Release();
  sink_ = nullptr;
  receiver_ = nullptr;
  return CBaseOutputPin::BreakConnect();
}

HRESULT CMP4BaseOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator) return E_POINTER;
  // Asks for 10 buffers of 0x320000 (3,276,800) bytes, with alignment 1 and no prefix. The
  // engine's data doesn't pass through them: it is written to the peer's IStream.
  ALLOCATOR_PROPERTIES want{10, 0x320000, 1, 0}, got{};
  return allocator->SetProperties(&want, &got);
}

HRESULT CMP4BaseOutputPin::Active() {
  // An unconnected pin is no error here; without a stream the write methods return E_FAIL.
  if (!IsConnected()) return S_OK;
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  IStream* stream = nullptr;
  hr = receiver_ ? receiver_->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream)) : E_FAIL;
  // Each activation makes a new wrapper, which takes over the reference; if it can't be allocated,
  // the reference is released below.
  if (SUCCEEDED(hr) && stream) stream_.reset(new (std::nothrow) CMP4IStream(stream));
  if (SUCCEEDED(hr) && !stream_) {
    stream->Release();
    return E_OUTOFMEMORY;
  }
  return hr;
}

HRESULT CMP4BaseOutputPin::Inactive() {
  stream_.reset();
  return CBaseOutputPin::Inactive();
}

HRESULT CMP4BaseOutputPin::DeliverEndOfStream() {
  if (!IsConnected()) return S_OK;
  if (!receiver_) return E_FAIL;
  stream_.reset();  // the writer sees no further writes
  return receiver_->EndOfStream();
}

// Gives the writer's file name without folder and last extension, or an empty text if there is no
// sink or name: "/out.d/clip.final.mp4" becomes "clip.final".
std::u16string CMP4BaseOutputPin::SinkBaseName() {
  if (!sink_) return {};
  LPOLESTR name = nullptr;
  if (FAILED(sink_->GetCurFile(&name, nullptr)) || !name) return {};
  std::u16string path(name);
  // The name was allocated for the caller, so it is freed once copied.
  CoTaskMemFree(name);
  const size_t slash = path.find_last_of(u"/\\");
  // The folder goes first; otherwise the dot of "/out.d/clip" would be taken for the start of an
  // extension.
  if (slash != std::u16string::npos) path.erase(0, slash + 1);
  const size_t dot = path.find_last_of(u'.');
  if (dot != std::u16string::npos) path.erase(dot);
  return path;
}

// ---- the engine's writes ----
HRESULT CMP4BaseOutputPin::Append(const uint8_t* data, uint32_t length) {
  if (!stream_) return E_FAIL;
  return stream_->Write(data, length);
}

HRESULT CMP4BaseOutputPin::SeekTo(uint64_t position) { return stream_ ? stream_->Seek(position) : E_FAIL; }

// Opens a bracket around work away from the file's end: counting stops and the end is remembered
// for EndPatch. There is one savedEnd_, so brackets must not be nested.
HRESULT CMP4BaseOutputPin::BeginPatch() {
  if (!stream_) return E_FAIL;
  stream_->SuspendCounting(true);
  savedEnd_ = stream_->GetEnd();
  return S_OK;
}

HRESULT CMP4BaseOutputPin::EndPatch() {
  if (!stream_) return E_FAIL;
  stream_->SuspendCounting(false);
  // Returns to the remembered end, because Append writes wherever the stream stands.
  return stream_->Seek(savedEnd_);
}

HRESULT CMP4BaseOutputPin::ReadAt(uint64_t position, uint8_t* buffer, uint32_t length) {
  if (!stream_) return E_FAIL;
  HRESULT hr = BeginPatch();
  if (SUCCEEDED(hr)) hr = stream_->Seek(position);
  if (SUCCEEDED(hr)) hr = stream_->Read(buffer, length);
  // Runs even after a failure, so counting resumes and the position is restored; the earlier error
  // is still the one returned.
  const HRESULT back = EndPatch();
  return FAILED(hr) ? hr : back;
}

HRESULT CMP4BaseOutputPin::WriteAt(const uint8_t* data, uint32_t length, uint64_t position) {
  if (!stream_) return E_FAIL;
  HRESULT hr = BeginPatch();
  if (SUCCEEDED(hr)) hr = stream_->Seek(position);
  if (SUCCEEDED(hr)) hr = stream_->Write(data, length);
  // The stream stands at the file's end again, wherever the patch was.
  const HRESULT back = EndPatch();
  return FAILED(hr) ? hr : back;
}

// Rounds up to whole MiB, and the result is larger than length: 1,048,568 bytes plus 8 is exactly
// 1 MiB and gives 1 MiB, while one byte more gives 2 MiB.
uint64_t CMP4BaseOutputPin::MoveBlockSize(uint64_t length) {
  if (length + 8 <= kMiB) return kMiB;
  return ((length + 8) / kMiB + 1) * kMiB;
}

HRESULT InsertIntoStream(CMP4IStream& stream, const uint8_t* data, uint32_t length, uint64_t position, uint64_t end,
                         uint64_t* blockUsed) {
  // Inserting exactly at the end is allowed; nothing moves then and the data is simply written
  // there.
  if (position > end) return E_FAIL;
  const uint64_t moving = end - position;
  HRESULT hr = S_OK;
  *blockUsed = 0;
  try {
    if (moving <= kMoveInMemory) {
      // The whole tail is read before anything is written. Inserting 200 bytes at 48 in a stream
      // of 1000 reads 952 bytes, writes the new data at 48 and the tail from 248, and ends at
      // 1200.
      std::vector<uint8_t> tail(moving);
      if (moving) hr = stream.Seek(position);
      if (SUCCEEDED(hr) && moving) hr = stream.Read(tail.data(), ULONG(moving));
      if (SUCCEEDED(hr)) hr = stream.Seek(position);
      if (SUCCEEDED(hr)) hr = stream.Write(data, length);
      if (SUCCEEDED(hr) && moving) hr = stream.Write(tail.data(), ULONG(moving));
      return hr;
    }
    // From the end backwards, block by block: each block is read before anything is written
    // over it, the next one read into the second buffer before the first is written out.
    const uint64_t block = CMP4BaseOutputPin::MoveBlockSize(length);
    *blockUsed = block;
    std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(block), std::vector<uint8_t>(block)};
    // Gives the start of the block below top, cut off at position. For 5.5 MiB moved from position
    // 0 in 1 MiB blocks, the starts are 4.5, 3.5, 2.5, 1.5, 0.5 and 0 MiB, the last block being
    // half size.
    auto below = [&](uint64_t top) { return top > position + block ? top - block : position; };
    uint64_t start = below(end), size = end - start;
    int current = 0;
    hr = stream.Seek(start);
    if (SUCCEEDED(hr)) hr = stream.Read(buffers[current].data(), ULONG(size));
    while (SUCCEEDED(hr)) {
      // At the lowest block start equals position, so nextSize is 0: nothing more is read, the
      // block in hand is written and the loop ends.
      const uint64_t nextStart = below(start), nextSize = start - nextStart;
      if (nextSize) {
        hr = stream.Seek(nextStart);
        if (SUCCEEDED(hr)) hr = stream.Read(buffers[current ^ 1].data(), ULONG(nextSize));
        if (FAILED(hr)) break;
      }
      // Each block lands length bytes higher than it stood, at or above its own start, so blocks
      // further down that are still unread stay untouched.
      hr = stream.Seek(start + length);
      if (SUCCEEDED(hr)) hr = stream.Write(buffers[current].data(), ULONG(size));
      if (FAILED(hr) || !nextSize) break;
      start = nextStart;
      size = nextSize;
      // Switches to the buffer that was filled ahead; the one just written out is free for the
      // next read.
      current ^= 1;
    }
    // With the tail moved up, the length bytes from position on are free for the new data, which
    // is written last.
    if (SUCCEEDED(hr)) hr = stream.Seek(position);
    if (SUCCEEDED(hr)) hr = stream.Write(data, length);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  return hr;
}

HRESULT CMP4BaseOutputPin::InsertAt(const uint8_t* data, uint32_t length, uint64_t position) {
  if (!stream_) return E_FAIL;
  HRESULT hr = BeginPatch();
  if (FAILED(hr)) return hr;
  // The end found by BeginPatch marks where the data to be moved stops.
  const uint64_t end = savedEnd_;
  hr = InsertIntoStream(*stream_, data, length, position, end, &lastMoveBlock);
  // The stream has grown by length, so EndPatch must go to the new end; at the old one the next
  // Append would overwrite the moved tail.
  savedEnd_ = end + length;
  const HRESULT back = EndPatch();
  return FAILED(hr) ? hr : back;
}

}  // namespace mp4muxf
