/*
 * Runs an MPEG video encoder as a DirectShow transform filter. Receive hands input frames to
 * mpegOutVideoPutFrame, and the encoder writes its stream through a bufstream whose callbacks fill
 * the output pin's media samples in place. SetMediaType derives the picture geometry Receive
 * relies on, StartStreaming applies pending settings and builds the encoder through Init, and
 * StopStreaming tears it down through Free. Methods work on copies of the settings taken from
 * config_, and running counters go back through EditStatus. ready_, guarded by encoder_lock_,
 * tells Receive whether an encoder can take frames. End of stream and flush both replace the
 * encoder with a fresh one.
 */
#include "M2VEncFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "FilterConfig.h"
#include "FilterFrame.h"
#include "FrameVideoTypes.h"
#include "M2VCaptionPin.h"
#include "M2VModule.h"
#include "M2VPreviewPin.h"
#include "TwoPassStore.h"
#include "com/api.h"
#include "win32/system.h"
#include "win32/text.h"

namespace id = m2v_id;

namespace {

constexpr uint32_t F(char a, char b, char c, char d) { return MPEG_V_FOURCC(a, b, c, d); }

// Ids of the side messages DbAux receives from the encoder: the first carries the start and stop
// times for the output, the second ends the current sample, and the third carries the statistics
// that AuxInfo reads.
constexpr uint32_t kAuxFrameTimes = 0xF000000;
constexpr uint32_t kAuxPictureDone = 0xF0001;
constexpr uint32_t kAuxStatistics = 0xF000001;

REFERENCE_TIME AvgTimePerFrame(const AM_MEDIA_TYPE& mt) {
  // Both blocks keep the time per frame at the same offset.
  REFERENCE_TIME t = 0;
  // Copied bytewise, so the format block needs no particular alignment. The block must already be
  // known to be long enough; SetMediaType calls this only after M2VBitmap has accepted the type.
  std::memcpy(&t, mt.pbFormat + offsetof(VIDEOINFOHEADER, AvgTimePerFrame), sizeof t);
  return t;
}

// Bitmap heights are negative for top-down images. The 64-bit argument gives even the lowest
// 32-bit value a positive counterpart.
int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

// ---- the deliver buffer ----

struct DeliverState {
  CMpeg2EncFilter* sink;
  // Set when the last attempt to get a sample failed; the next request then tries again.
  bool no_sample;
  uint8_t* buffer;
  // Bytes already placed in the current sample, and so also the offset of the next write.
  uint32_t written;
  uint32_t capacity;
  uint64_t total;
  // Times from the latest kAuxFrameTimes message; they are used for each delivery until another
  // message replaces them.
  int64_t start, stop;
};

// The stream and its state share one allocation. bs has to stay the first member, because DbFree
// passes the bufstream pointer itself to free().
struct DeliverBlock {
  bufstream bs;
  DeliverState st;
};

DeliverState* DS(bufstream* bs) { return static_cast<DeliverState*>(bs->state); }

// Room left in the current sample. After DbDone the state pointer is null and the answer is 0.
uint32_t DbAvailable(bufstream* bs) {
  DeliverState* s = DS(bs);
  return s ? s->capacity - s->written : 0;
}

// Returns a place for n contiguous bytes. With a capacity of 1000 and 900 written, a request for
// 100 still fits; a request for 101 sends the 900 bytes off and starts a new sample.
uint8_t* DbRequest(bufstream* bs, uint32_t n) {
  DeliverState* s = DS(bs);
  if (!s) return nullptr;
  // Subtracting on the capacity side, after checking written against it, keeps the unsigned
  // arithmetic from wrapping for a large n.
  if (s->buffer && !s->no_sample && s->written <= s->capacity && n <= s->capacity - s->written)
    return s->buffer + s->written;
  // Bytes cannot be split across samples here, so a partly filled sample goes out at its current
  // length.
  if (s->buffer && s->written > 0) {
    s->sink->DeliverSample(s->buffer, s->written, s->start, s->stop);
    s->buffer = nullptr;
  }
  if (!s->buffer || s->no_sample) {
    s->no_sample = false;
    uint8_t* b = nullptr;
    uint32_t cap = 0;
    // On failure the state is left with no buffer and no capacity, so the encoder gets null now
    // and a later request asks the pin again.
    if (FAILED(s->sink->GetSampleBuffer(&b, &cap)) || !b) {
      s->no_sample = true;
      b = nullptr;
      cap = 0;
    }
    s->buffer = b;
    s->capacity = cap;
    s->written = 0;
  }
  // Even a fresh sample can be smaller than the request; the caller then gets null and the sample
  // stays in place for a smaller one.
  if (!s->buffer || s->capacity < n) return nullptr;
  return s->buffer;
}

// Advances past bytes the encoder has written at the address DbRequest returned. n is not compared
// with the capacity, so it must stay within the last request.
uint32_t DbConfirm(bufstream* bs, uint32_t n) {
  DeliverState* s = DS(bs);
  if (!s) return 0;
  s->written += n;
  s->total += n;
  return n;
}

// No bytes are taken by copying: output enters the samples only through request and confirm.
uint32_t DbCopy(bufstream*, uint8_t*, uint32_t) { return 0; }
int32_t DbSplit(bufstream*) { return 0; }
uint32_t DbChunk(bufstream* bs) {
  DeliverState* s = DS(bs);
  return s ? s->capacity : 0;
}

// Every message is passed to the filter first; the two handled here then steer how output is cut
// into samples and which times it gets.
int32_t DbAux(bufstream* bs, uint32_t, uint32_t id, void* ptr, uint32_t size) {
  DeliverState* s = DS(bs);
  if (!s) return 0;
  s->sink->AuxInfo(id, ptr, size);
  // Ending the sample at a picture's end makes the next picture start in a new one. Clearing
  // buffer is what forces DbRequest to fetch it.
  if (id == kAuxPictureDone && s->buffer && s->written > 0) {
    s->sink->DeliverSample(s->buffer, s->written, s->start, s->stop);
    s->buffer = nullptr;
    s->written = 0;
  } else if (id == kAuxFrameTimes && ptr && size >= 16) {
    // The message holds two 8-byte times back to back, start at offset 0 and stop at offset 8,
    // hence the minimum size of 16.
    std::memcpy(&s->start, ptr, 8);
    std::memcpy(&s->stop, static_cast<uint8_t*>(ptr) + 8, 8);
  }
  return 0;
}

// Sends what remains and detaches the state. The null state turns later callbacks into no-ops, so
// a second call does nothing and DbFree can tell whether finishing is still due.
void DbDone(bufstream* bs, int32_t) {
  DeliverState* s = DS(bs);
  if (!s) return;
  s->sink->DeliverSample(s->buffer, s->written, s->start, s->stop);
  s->buffer = nullptr;
  bs->state = nullptr;
}

// Finishes the stream first if nobody has, then frees the block with the counterpart of the calloc
// in NewDeliverBuffer.
void DbFree(bufstream* bs) {
  if (bs->state) DbDone(bs, 0);
  std::free(bs);
}

// The zeroed block starts without a buffer, so the first DbRequest fetches a sample. Until then
// the given capacity is what DbAvailable and DbChunk report.
bufstream* NewDeliverBuffer(CMpeg2EncFilter* sink, uint32_t capacity) {
  auto* b = static_cast<DeliverBlock*>(std::calloc(1, sizeof(DeliverBlock)));
  if (!b) return nullptr;
  b->bs.bytes_available = DbAvailable;
  b->bs.request = DbRequest;
  b->bs.confirm = DbConfirm;
  b->bs.copy_bytes = DbCopy;
  b->bs.chunk_size = DbChunk;
  b->bs.auxinfo = DbAux;
  b->bs.split = DbSplit;
  b->bs.done = DbDone;
  b->bs.free = DbFree;
  b->bs.state = &b->st;
  b->st.sink = sink;
  b->st.capacity = capacity;
  return &b->bs;
}

// A picture's user data with the block that holds it; the encoder hands it back.
struct UserDataBlock {
  // Must stay first: ReleaseUserData turns the record's address back into the address of the whole
  // block.
  mpeg_v_user_data record;
  uint8_t bytes[kCaptionBlockBytes];
};
void ReleaseUserData(mpeg_v_user_data* record) { delete reinterpret_cast<UserDataBlock*>(record); }

}  // namespace

const BITMAPINFOHEADER* M2VBitmap(const AM_MEDIA_TYPE& mt) { return FrameVideoBitmap(mt); }

// Gives the pixel format code for the encoder, from the subtype if it is a known one and otherwise
// from biCompression. Aliases collapse to one code, so 'UYNV' and 'Y422' both give 'UYVY'. 0 means
// unsupported and makes CheckTransform refuse the type.
uint32_t M2VInputFourCC(const AM_MEDIA_TYPE& mt) {
  const GUID& s = mt.subtype;
  if (s == MEDIASUBTYPE_RGB24) return F('B', 'G', 'R', '3');
  if (s == MEDIASUBTYPE_RGB32) return F('B', 'G', 'R', '4');
  if (s == MEDIASUBTYPE_YUY2) return F('Y', 'U', 'Y', '2');
  if (s == MEDIASUBTYPE_YV12) return F('Y', 'V', '1', '2');
  if (s == MEDIASUBTYPE_YV16) return F('Y', 'V', '1', '6');
  if (s == MEDIASUBTYPE_UYVY) return F('U', 'Y', 'V', 'Y');
  if (s == MEDIASUBTYPE_IYUV) return F('I', '4', '2', '0');
  const BITMAPINFOHEADER* b = M2VBitmap(mt);
  if (!b) return 0;
  const uint32_t c = b->biCompression;
  if (c == F('I', '4', '2', '0') || c == F('Y', 'V', '1', '2') || c == F('Y', 'U', 'Y', '2') || c == F('U', 'Y', 'V', 'Y'))
    return c;
  if (c == F('Y', '4', '2', '2') || c == F('U', 'Y', 'N', 'V')) return F('U', 'Y', 'V', 'Y');
  if (c == F('Y', 'U', 'N', 'V') || c == F('Y', 'U', 'Y', 'V')) return F('Y', 'U', 'Y', '2');
  if (c == F('I', 'Y', 'U', 'V')) return F('I', '4', '2', '0');
  return 0;
}

CUnknown* CMpeg2EncFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  auto* f = new (std::nothrow) CMpeg2EncFilter(outer, phr);
  if (!f && phr) *phr = E_OUTOFMEMORY;
  return f;
}

CMpeg2EncFilter::CMpeg2EncFilter(IUnknown* outer, HRESULT*)
    : CTransformFilter("Korvane (Zandu) MPEG-2 Video Encoder-Pro", outer, CLSID_Mpeg2VideoEncoder),
      config_(this, GetOwner()) {
  // Order matters: defaults go in first, saved registry values replace them, and the statistics
  // file name is set last as a pending value that the next ApplyPending commits.
  config_.SetDefaultValues(2, 1, true);
  config_.EditLive([](M2VEncSettings& s) {
    // -1 stands for no input yet; the settings page shows it as "na". BreakConnect restores the
    // same state.
    s.original_frame_type = static_cast<uint32_t>(-1);
    s.original_color_space = static_cast<uint32_t>(-1);
  });
  const std::u16string key = M2VHostKey();
  if (!key.empty()) config_.LoadFromRegistry(HKEY_CURRENT_USER, key.c_str(), TRUE);
  config_.PendText(id::stats_file, two_pass_default_name("m2ve_stat_"));
}

// Settings are saved before anything is torn down. Preview pins taken off the filter earlier are
// deleted here too, since SetPreview only sets them aside.
CMpeg2EncFilter::~CMpeg2EncFilter() {
  const std::u16string key = M2VHostKey();
  if (!key.empty()) config_.SaveToRegistry(HKEY_CURRENT_USER, key.c_str(), TRUE);
  Free();
  delete cc_pin_;
  delete preview_.load();
  for (M2VPreviewPin* p : removed_previews_) delete p;
}

HRESULT CMpeg2EncFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (FilterConfigInterface(&config_, riid, ppv) == S_OK) return S_OK;
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMpeg2EncFilter::GetPages(CAUUID* pages) {
  const FilterModuleDesc& d = M2VModuleDesc();
  return FilterFrameGetPages(d.table, d.count, pages);
}

HRESULT CMpeg2EncFilter::QueryVendorInfo(LPWSTR* info) {
  if (!info) return E_POINTER;
  // COM convention: the caller frees this string with CoTaskMemFree. Its content is a single
  // space.
  auto* text = static_cast<WCHAR*>(CoTaskMemAlloc(2 * sizeof(WCHAR)));
  if (!text) return E_OUTOFMEMORY;
  text[0] = u' ';
  text[1] = 0;
  *info = text;
  return S_OK;
}

// Pins are made on demand: any call creates input and output, asking for pin 2 creates the caption
// pin, and pin 3 is null unless SetPreview has switched the preview on.
CBasePin* CMpeg2EncFilter::GetPin(int n) {
  HRESULT hr = S_OK;
  if (!m_pInput) {
    m_pInput = new (std::nothrow) CTransformInputPin("Mpeg2EncInputPin", this, &hr, u"Input");
    if (!m_pInput) return nullptr;
  }
  if (!m_pOutput) m_pOutput = new (std::nothrow) CTransformOutputPin("Mpeg2EncOutputPin", this, &hr, u"Output");
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  if (n == 2) {
    if (!cc_pin_) cc_pin_ = new (std::nothrow) M2VCaptionPin(this, &m_csFilter, &hr);
    return cc_pin_;
  }
  if (n == 3) return preview_.load();
  return nullptr;
}

// Null unless the preview is enabled in the settings and its pin exists and is connected, so
// callers need just this one test.
M2VPreviewPin* CMpeg2EncFilter::LivePreview(const M2VEncSettings& s) {
  M2VPreviewPin* p = preview_.load();
  return s.preview && p && p->IsConnected() ? p : nullptr;
}

void CMpeg2EncFilter::SetPreview(bool on, int ring_size) {
  M2VPreviewPin* p = preview_.load();
  if (on && !p) {
    HRESULT hr = S_OK;
    p = new (std::nothrow) M2VPreviewPin(this, &m_csFilter, &hr, width_, height_);
    if (!p) return;
    // Configured before it is stored in preview_, so a method that loads the pointer finds a pin
    // with its size and ring already set.
    p->Configure(width_, height_, ring_size);
    preview_.store(p);
    IncrementPinVersion();
    NotifyEvent(EC_GRAPH_CHANGED, 0, 0);
  } else if (on) {
    p->Configure(width_, height_, ring_size);
  } else if (p) {
    // Each end drops only its own half of a connection, so both are disconnected, the peer first
    // while its pointer is still known.
    if (IPin* peer = p->GetConnected()) {
      peer->Disconnect();
      p->Disconnect();
    }
    preview_.store(nullptr);
    IncrementPinVersion();
    NotifyEvent(EC_GRAPH_CHANGED, 0, 0);
    // Kept until the destructor, so a pointer another method has already loaded stays valid.
    removed_previews_.push_back(p);
  }
}

HRESULT CMpeg2EncFilter::Stop() {
  CAutoLock lock(&m_csFilter);
  const HRESULT hr = CTransformFilter::Stop();
  // The transform base stops its own two pins; the others follow.
  if (M2VPreviewPin* p = LivePreview(Settings())) p->Inactive();
  if (cc_pin_ && cc_pin_->IsConnected()) cc_pin_->Inactive();
  m_State = State_Stopped;
  return hr;
}

bool CMpeg2EncFilter::InputConnected() { return m_pInput && m_pInput->IsConnected(); }

void CMpeg2EncFilter::PictureAspect(uint32_t* x, uint32_t* y) {
  *x = aspect_x_;
  *y = aspect_y_;
}

// Has the graph renegotiate the chosen pins after a settings change. Pins that are missing or
// unconnected are passed over, and outside a graph nothing happens.
void CMpeg2EncFilter::Reconnect(bool input, bool closed_caption, bool output) {
  if (!m_pGraph) return;
  if (input && m_pInput && m_pInput->IsConnected()) m_pGraph->Reconnect(m_pInput);
  if (closed_caption && cc_pin_ && cc_pin_->IsConnected()) m_pGraph->Reconnect(cc_pin_);
  if (output && m_pOutput && m_pOutput->IsConnected()) m_pGraph->Reconnect(m_pOutput);
}

HRESULT CMpeg2EncFilter::CheckInputType(const CMediaType* in) {
  if (!in || *in->Type() != MEDIATYPE_Video) return E_INVALIDARG;
  if (*in->FormatType() != FORMAT_VideoInfo && *in->FormatType() != FORMAT_VideoInfo2) return E_INVALIDARG;
  const BITMAPINFOHEADER* b = M2VBitmap(*in);
  if (!b) return E_INVALIDARG;  // a block too short for the fields read
  // The MPEG sequence header holds the low 12 bits of each size, and those may not be zero. So 0,
  // 4096 and 8192 are refused while 4095 and 4097 pass this test.
  if (Abs(b->biWidth) % 4096 == 0 || Abs(b->biHeight) % 4096 == 0) return E_FAIL;
  const bool chroma422 = Settings().rec.chroma_format == 2;
  const GUID& s = *in->Subtype();
  if (s == MEDIASUBTYPE_RGB24 || s == MEDIASUBTYPE_RGB32 || s == MEDIASUBTYPE_YUY2 || s == MEDIASUBTYPE_UYVY ||
      s == MEDIASUBTYPE_IYUV || s == MEDIASUBTYPE_YV16)
    return S_OK;
  // YV12 is a 4:2:0 format and is refused when the output is set to 4:2:2.
  if (s == MEDIASUBTYPE_YV12) return chroma422 ? E_FAIL : S_OK;
  // The subtype is not one of the known ones, so the code in the bitmap header decides.
  const uint32_t c = b->biCompression;
  if (c == F('I', '4', '2', '0') || c == F('I', 'Y', 'U', 'V') || c == F('Y', 'V', '1', '2'))
    return chroma422 ? E_FAIL : S_OK;
  for (uint32_t ok : {F('Y', 'U', 'Y', '2'), F('Y', 'V', '1', '6'), F('U', 'Y', 'V', 'Y'), F('Y', '4', '2', '2'),
                      F('Y', 'U', 'N', 'V'), F('U', 'Y', 'N', 'V'), F('Y', 'U', 'Y', 'V')})
    if (c == ok) return S_OK;
  return E_FAIL;
}

HRESULT CMpeg2EncFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (!in || !out || M2VInputFourCC(*in) == 0) return VFW_E_TYPE_NOT_ACCEPTED;
  const GUID& major = *out->Type();
  const GUID& sub = *out->Subtype();
  if (major != MEDIATYPE_Video && major != MEDIATYPE_Stream) return VFW_E_TYPE_NOT_ACCEPTED;
  // Types 0 and 1 need an MPEG-1 output subtype; the remaining types need MPEG-2 video.
  const int type = Settings().rec.mpeg_type;
  const bool mpeg1 = type == 0 || type == 1;
  const bool fits = mpeg1 ? (sub == MEDIASUBTYPE_MPEG1Video || sub == MEDIASUBTYPE_MPEG1Payload)
                          : sub == MEDIASUBTYPE_MPEG2_VIDEO;
  return fits ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMpeg2EncFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!InputConnected()) return E_UNEXPECTED;
  if (!allocator || !request) return E_POINTER;
  // One buffer is enough, as GetSampleBuffer gives the old sample back before it asks for the
  // next. The size is capped because cbBuffer is a signed 32-bit field.
  request->cBuffers = 1;
  request->cbBuffer = static_cast<LONG>(std::min<uint32_t>(Settings().out_sample_size, 0x7FFFFFFF));
  request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  if (actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer) return E_FAIL;
  return S_OK;
}

HRESULT CMpeg2EncFilter::GetMediaType(int position, CMediaType* mt) {
  if (!InputConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  if (!mt) return E_POINTER;
  const M2VEncSettings s = Settings();
  const bool mpeg1 = s.rec.mpeg_type == 0 || s.rec.mpeg_type == 1;
  // MPEG-1 offers four types: payload as video, payload as stream, then MPEG1Video in the same two
  // forms. MPEG-2 offers its one subtype as video and as stream.
  if (position >= (mpeg1 ? 4 : 2)) return VFW_S_NO_MORE_ITEMS;
  mt->SetType(position % 2 == 0 ? &MEDIATYPE_Video : &MEDIATYPE_Stream);
  mt->SetSubtype(mpeg1 ? (position < 2 ? &MEDIASUBTYPE_MPEG1Payload : &MEDIASUBTYPE_MPEG1Video)
                       : &MEDIASUBTYPE_MPEG2_VIDEO);
  // In mode 1, constant rate, the type announces the target rate; in other modes it announces the
  // maximum.
  const uint32_t bitrate = s.rec.bit_rate_mode == 1 ? s.bitrate : s.max_bitrate;
  // Duration in 100 ns units: 25 frames per second give 400000. An unknown rate gives 0 and avoids
  // the division.
  const REFERENCE_TIME per_frame =
      s.rec.frame_rate > 0 ? static_cast<REFERENCE_TIME>(10000000.0 / s.rec.frame_rate) : 0;
  auto fill = [&](VIDEOINFOHEADER& h) {
    h.dwBitRate = bitrate;
    h.AvgTimePerFrame = per_frame;
    h.bmiHeader.biSize = 40;
    h.bmiHeader.biWidth = width_;
    h.bmiHeader.biHeight = height_;
    h.bmiHeader.biPlanes = 1;
  };
  if (mpeg1) {
    mt->SetFormatType(&FORMAT_MPEGVideo);
    BYTE* block = mt->AllocFormatBuffer(sizeof(MPEG1VIDEOINFO));
    if (!block) return E_OUTOFMEMORY;
    std::memset(block, 0, sizeof(MPEG1VIDEOINFO));
    fill(reinterpret_cast<MPEG1VIDEOINFO*>(block)->hdr);
    mt->SetSampleSize(s.out_sample_size);
  } else {
    mt->SetFormatType(&FORMAT_MPEG2Video);
    BYTE* block = mt->AllocFormatBuffer(sizeof(MPEG2VIDEOINFO));
    if (!block) return E_OUTOFMEMORY;
    std::memset(block, 0, sizeof(MPEG2VIDEOINFO));
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
    info->hdr.dwBitRate = bitrate;
    info->hdr.AvgTimePerFrame = per_frame;
    info->hdr.bmiHeader.biSize = 40;
    info->hdr.bmiHeader.biWidth = width_;
    info->hdr.bmiHeader.biHeight = height_;
    info->hdr.bmiHeader.biPlanes = 1;
    info->dwProfile = static_cast<DWORD>(s.rec.profile);
    info->dwLevel = static_cast<DWORD>(s.rec.level);
  }
  mt->SetTemporalCompression(TRUE);
  mt->SetVariableSize();
  return S_OK;
}

HRESULT CMpeg2EncFilter::SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) {
  if (dir != PINDIR_INPUT) return S_OK;
  const BITMAPINFOHEADER* b = mt ? M2VBitmap(*mt) : nullptr;
  if (!b) return E_INVALIDARG;
  const uint32_t fourcc = M2VInputFourCC(*mt);
  // Values the settings page turns into text: 0 is 4:2:0, 1 is 4:2:2, 3 is RGB 24, 4 is RGB 32 and
  // -1 is unknown.
  int32_t color = -1;
  if (fourcc == F('I', '4', '2', '0') || fourcc == F('Y', 'V', '1', '2')) color = 0;
  if (fourcc == F('Y', 'U', 'Y', '2') || fourcc == F('Y', 'V', '1', '6') || fourcc == F('U', 'Y', 'V', 'Y')) color = 1;
  if (fourcc == F('B', 'G', 'R', '3')) color = 3;
  if (fourcc == F('B', 'G', 'R', '4')) color = 4;
  int32_t frame_type = -1;
  // Stays 1:1 unless a VIDEOINFOHEADER2 supplies two non-zero values, so no zero reaches
  // M2VAutoAspect.
  aspect_x_ = aspect_y_ = 1;
  if (*mt->FormatType() == FORMAT_VideoInfo2) {
    const auto* v2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt->Format());
    frame_type = static_cast<int32_t>(v2->dwInterlaceFlags & 1);
    if (v2->dwPictAspectRatioX && v2->dwPictAspectRatioY) {
      aspect_x_ = v2->dwPictAspectRatioX;
      aspect_y_ = v2->dwPictAspectRatioY;
    }
  }
  const int64_t w = Abs(b->biWidth), h = Abs(b->biHeight);
  if (w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF) return E_INVALIDARG;
  int64_t line;
  // Bytes per row. Planar formats use the luma width; others divide the image size by the height,
  // so 720x576 YUY2 with 829440 bytes gives 1440. Without an image size, rows are rounded up to 4
  // bytes: 721 RGB 24 pixels take 2163 bytes and become 2164.
  if (*mt->Subtype() == MEDIASUBTYPE_YV16 || b->biBitCount == 12)
    line = w;
  else if (b->biSizeImage)
    line = b->biSizeImage / h;
  else  // allowed for RGB: the stride rule of bitmaps
    line = (w * b->biBitCount + 31) / 32 * 4;
  // Keeps line * h within 0x3FFFFFFF, so the stride fits 32 bits when negated too; dividing avoids
  // overflow in the test. A zero row length, from an image size below the height, is refused as
  // well. fourcc_, the sizes and the pitch change only after this point.
  if (line <= 0 || line > 0x3FFFFFFF / h) return E_INVALIDARG;
  fourcc_ = fourcc;
  width_ = static_cast<int32_t>(w);
  height_ = static_cast<int32_t>(h);
  const bool bottom_up = fourcc == F('B', 'G', 'R', '3') || fourcc == F('B', 'G', 'R', '4') ||
                         fourcc == F('B', 'G', 'R', 'A') || fourcc == F('R', '5', '5', '5') ||
                         fourcc == F('R', '5', '6', '5');
  // Bottom-up RGB is read from its last row with a negative pitch. For 640x480 RGB 24 a row is
  // 1920 bytes, so reading starts at 1920 * 479 = 919680 and steps by -1920.
  first_line_ = bottom_up ? line * (h - 1) : 0;
  pitch_ = static_cast<int32_t>(bottom_up ? -line : line);
  // The least number of bytes Receive accepts for a frame. At 720x576, 4:2:0 needs 414720 + 2 *
  // 360 * 288 = 622080 bytes, and YV16 needs 414720 + 2 * 360 * 576 = 829440.
  if (fourcc == F('I', '4', '2', '0') || fourcc == F('Y', 'V', '1', '2'))
    frame_bytes_ = line * h + 2 * (line / 2) * ((h + 1) / 2);
  else if (fourcc == F('Y', 'V', '1', '6'))
    frame_bytes_ = line * h + 2 * (line / 2) * h;
  else
    frame_bytes_ = line * h;

  // A new input type goes back to mode 0, which uses no statistics store. It takes effect at the
  // ApplyPending below.
  config_.Pend(id::two_pass_mode, 0);
  double input_rate = 0;
  const M2VEncSettings before = Settings();
  detected_code_ = M2VDetectFrameRate(AvgTimePerFrame(*mt), height_, before.rec.pulldown_flag, &input_rate);
  config_.EditLive([&](M2VEncSettings& s) {
    s.original_color_space = static_cast<uint32_t>(color);
    s.original_frame_type = static_cast<uint32_t>(frame_type);
    s.rec.horizontal_size = s.rec.display_horizontal_size = width_;
    s.rec.vertical_size = s.rec.display_vertical_size = height_;
    // Here and below, a setting of 0 means automatic: the value is derived from the input. A value
    // chosen by the user is left alone.
    if (s.aspect_ratio == 0) s.rec.aspect_ratio = M2VAutoAspect(s, width_, height_, aspect_x_, aspect_y_);
    s.input_framerate = input_rate;
    if (s.frame_rate == 0) {
      s.rec.frame_rate_code = detected_code_;
      s.rec.frame_rate = M2VRateOfCode(detected_code_);
    }
    if (s.out_sample_size == 0) {
      const double rate = s.rec.frame_rate > 0 ? s.rec.frame_rate : 25.0;
      // The larger of one byte per pixel and 32 average pictures. 720x576 at 6000000 bit/s and 25
      // fps compares 414720 with 4 * 6000000 / 25 = 960000 and takes 960000.
      s.out_sample_size = static_cast<uint32_t>(std::max(static_cast<double>(width_) * height_,
                                                         std::trunc(4.0 * s.bitrate / rate)));
    }
    if (s.video_format == 0) s.rec.video_format = M2VAutoVideoFormat(s.rec.frame_rate_code, width_, height_);
  });
  config_.ApplyPending(0);
  const M2VEncSettings after = Settings();
  if (M2VPreviewPin* p = preview_.load(); after.preview && p) {
    // The ring grows with the P-frame distance: a distance of 3 gives 9 entries. A connected
    // preview is reconnected because its picture size may have changed.
    p->Configure(width_, height_, after.rec.p_frame_distance + 6);
    if (p->IsConnected() && m_pGraph) m_pGraph->Reconnect(p);
  }
  return S_OK;
}

HRESULT CMpeg2EncFilter::BreakConnect(PIN_DIRECTION dir) {
  if (dir != PINDIR_INPUT) return S_OK;
  config_.EditLive([](M2VEncSettings& s) {
    s.original_frame_type = s.original_color_space = static_cast<uint32_t>(-1);
    s.input_framerate = 0;
    s.rec.horizontal_size = s.rec.vertical_size = 0;
    s.rec.display_horizontal_size = s.rec.display_vertical_size = 0;
  });
  detected_code_ = 0;
  return S_OK;
}

// ---- streaming ----

HRESULT CMpeg2EncFilter::GetSampleBuffer(uint8_t** buffer, uint32_t* capacity) {
  // The old sample is released first: the allocator may own a single buffer, and asking for
  // another while holding it would block.
  if (out_sample_) {
    out_sample_->Release();
    out_sample_ = nullptr;
  }
  IMediaSample* sample = nullptr;
  const HRESULT hr = m_pOutput ? m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0) : E_FAIL;
  if (!sample) return E_POINTER;
  out_sample_ = sample;
  BYTE* p = nullptr;
  sample->GetPointer(&p);
  *buffer = p;
  if (SUCCEEDED(hr)) *capacity = static_cast<uint32_t>(std::max<LONG>(sample->GetSize(), 0));
  return S_OK;
}

// What is sent is out_sample_; the buffer pointer is not needed because it points into that
// sample. Without a held sample only the preview and the speed figure are handled.
HRESULT CMpeg2EncFilter::DeliverSample(uint8_t*, uint32_t length, int64_t start, int64_t stop) {
  (void)stop;
  if (M2VPreviewPin* p = LivePreview(Settings())) p->DeliverReady();
  if (out_sample_) {
    // A known start time marks the sample as a sync point and serves as both its start and its
    // end. A negative one means no time.
    if (start >= 0) {
      REFERENCE_TIME t0 = start, t1 = start;
      out_sample_->SetTime(&t0, &t1);
      out_sample_->SetSyncPoint(TRUE);
    } else {
      out_sample_->SetTime(nullptr, nullptr);
      out_sample_->SetSyncPoint(FALSE);
    }
    out_sample_->SetActualDataLength(static_cast<LONG>(length));
    out_sample_->SetDiscontinuity(FALSE);
    m_pOutput->Deliver(out_sample_);
    out_sample_->Release();
    out_sample_ = nullptr;
  }
  const uint32_t now = timeGetTime();
  last_delivery_ms_ = now;
  config_.EditStatus([&](M2VEncSettings& s) {
    // Unsigned subtraction stays right when the millisecond timer wraps. 250 frames in 5000 ms
    // give a speed of 50; zero elapsed time gives 0 instead of a division by zero.
    const uint32_t elapsed = now - stream_start_ms_;
    s.speed = elapsed ? s.encoded_frames * 1000.0 / elapsed : 0;
  });
  return S_OK;
}

void CMpeg2EncFilter::AuxInfo(uint32_t aux, const void* data, uint32_t size) {
  // 104 bytes is the least that holds the last field read, 8 bytes at offset 96.
  if (aux != kAuxStatistics || !data || size < 104) return;
  double psnr = 0, rate = 0;
  std::memcpy(&psnr, static_cast<const uint8_t*>(data) + 96, 8);
  std::memcpy(&rate, static_cast<const uint8_t*>(data) + 24, 8);
  config_.EditStatus([&](M2VEncSettings& s) {
    s.overall_psnr = psnr;
    s.real_bitrate = rate;
  });
}

// Clears any earlier encoder first. If a step fails, what was already created stays in the members
// for the next Free to release.
HRESULT CMpeg2EncFilter::New() {
  Free();
  M2VEncSettings s = Settings();
  deliver_ = NewDeliverBuffer(this, s.out_sample_size);
  if (!deliver_) return E_OUTOFMEMORY;
  encoder_ = mpegOutVideoNew(nullptr, &s.rec, 0, -1, 0, 0);
  return encoder_ ? S_OK : E_FAIL;
}

HRESULT CMpeg2EncFilter::Init() {
  if (FAILED(New())) return E_FAIL;
  const M2VEncSettings s = Settings();
  mode_ = s.two_pass_mode;
  uint32_t flags = 0;
  void* list[1] = {nullptr};
  // Modes 1 and 2 are the two passes and need the statistics store; other modes run without one.
  if (mode_ == 1 || mode_ == 2) {
    flags = mode_ == 1 ? 0x900 : 0xF00;
    const std::string name =
        platform_utf16_to_utf8(std::u16string_view(s.stats_file, platform_wcslen(s.stats_file)));
    store_ = two_pass_store_new(name.c_str());
    if (!store_) return E_FAIL;
    list[0] = store_;
  }
  if (mpegOutVideoInit(encoder_, deliver_, flags, list) != 0) return E_FAIL;
  CAutoLock lock(&encoder_lock_);
  // Set last, once the encoder has been initialised, so Receive refuses frames until then.
  ready_ = true;
  return S_OK;
}

// Clearing ready_ under the lock makes finishing happen once per Init. A later call, such as the
// one in Free, returns S_OK without touching the encoder.
HRESULT CMpeg2EncFilter::Done(int32_t abort) {
  CAutoLock lock(&encoder_lock_);
  if (!ready_) return S_OK;
  ready_ = false;
  return mpegOutVideoDone(encoder_, abort) == 0 ? S_OK : E_FAIL;
}

void CMpeg2EncFilter::Free() {
  // Aborts only an encoder that is still open; after Done(0) this has no effect. It comes first
  // because the encoder was initialised with deliver_ and the store, both released below.
  Done(1);
  if (deliver_) {
    deliver_->done(deliver_, 1);
    deliver_->free(deliver_);
    deliver_ = nullptr;
  }
  if (encoder_) {
    mpegOutVideoFree(encoder_);
    encoder_ = nullptr;
  }
  if (out_sample_) {
    out_sample_->Release();
    out_sample_ = nullptr;
  }
  if (store_) {
    // The second pass has used up the statistics, so its files are deleted. After the first pass
    // they remain for the second.
    if (mode_ == 2) {
      store_->auxinfo(store_, 0, TWO_PASS_CLOSE, nullptr, 0);
      store_->auxinfo(store_, 0, TWO_PASS_DELETE, nullptr, 0);
    }
    store_->done(store_, 0);
    store_->free(store_);
    store_ = nullptr;
  }
  CAutoLock lock(&encoder_lock_);
  ready_ = false;
}

HRESULT CMpeg2EncFilter::StartStreaming() {
  stream_start_ms_ = timeGetTime();
  config_.EditStatus([](M2VEncSettings& s) {
    s.speed = 0;
    s.encoded_frames = 0;
  });
  // Pending settings are committed before any are read, so the encoder is built from what the user
  // last chose.
  if (FAILED(config_.ApplyPending(0))) return E_FAIL;
  received_ = passed_ = 0;
  const M2VEncSettings s = Settings();
  // Pulldown raises the output rate: code 1 (23.976 fps) becomes code 4 (29.97), other codes
  // become 5 (30).
  const int code = s.rec.pulldown_flag ? (s.rec.frame_rate_code == 1 ? 4 : 5) : s.rec.frame_rate_code;
  out_rate_ = M2VRateOfCode(code);
  if (s.two_pass_mode == 1) {
    const std::string name =
        platform_utf16_to_utf8(std::u16string_view(s.stats_file, platform_wcslen(s.stats_file)));
    // A first pass starts from empty statistics, so both parts left by an earlier run are removed
    // before Init opens the store.
    two_pass_delete_part(name.c_str(), 0);
    two_pass_delete_part(name.c_str(), 1);
  }
  if (FAILED(Init())) return E_FAIL;
  config_.EditStatus([](M2VEncSettings& x) { x.is_running = 1; });
  config_.ApplyPending(0);
  if (M2VPreviewPin* p = preview_.load(); p && Settings().preview)
    p->Configure(width_, height_, Settings().rec.p_frame_distance + 6);
  return S_OK;
}

HRESULT CMpeg2EncFilter::StopStreaming() {
  Free();
  last_delivery_ms_ = timeGetTime();
  config_.EditStatus([](M2VEncSettings& x) { x.is_running = 0; });
  config_.ApplyPending(0);
  return S_OK;
}

HRESULT CMpeg2EncFilter::Receive(IMediaSample* sample) {
  {
    CAutoLock lock(&encoder_lock_);
    if (!ready_) return E_FAIL;
  }
  const M2VEncSettings s = Settings();
  // received_ counts every frame, passed_ those kept. With 50 fps in and 25 out, frames 1 and 2
  // pass, frame 3 is dropped because 600000 < 800000, frame 4 passes, and so on alternately.
  const uint32_t r = ++received_;
  const double in = s.input_framerate;
  // Drop frames while the input runs ahead of the output rate; an input without a frame
  // duration has no rate to compare.
  if (in > 0 && out_rate_ > 0 && r * 1e7 / in < passed_ * 1e7 / out_rate_) return S_OK;
  ++passed_;

  BYTE* pixels = nullptr;
  // An unusable sample is skipped with S_OK, so the source keeps sending.
  if (FAILED(sample->GetPointer(&pixels)) || !pixels) return S_OK;
  const LONG length = sample->GetActualDataLength();
  if (length < 0 || length < frame_bytes_ || sample->GetSize() < frame_bytes_) return S_OK;  // never read past it
  // A sample without times is placed at the stop time of the frame before it.
  REFERENCE_TIME start = expected_, stop = expected_;
  if (FAILED(sample->GetTime(&start, &stop))) start = stop = expected_;

  // Each flag set has its entry in the list, appended in the order preview, user data, times,
  // rates; four is the most there can be.
  void* list[4] = {};
  int n = 0;
  uint32_t flags = 0;
  if (M2VPreviewPin* p = LivePreview(s)) {
    if (mpeg_v_output_frame* entry = p->TakeEntry(start, stop)) {
      list[n++] = entry;
      flags |= MPEG_V_FRAME_PREVIEW_RECON;
    }
  }
  if (s.closed_caption != 0 && cc_pin_ && cc_pin_->IsConnected()) {
    auto* block = new (std::nothrow) UserDataBlock{};
    if (block) {
      const size_t bytes = cc_pin_->Format(static_cast<M2VCaptionMode>(s.closed_caption), start, stop, block->bytes);
      if (bytes) {
        // From here the encoder owns the block and gives it back through this callback. A block
        // with no captions in it is deleted right here.
        block->record.release = ReleaseUserData;
        block->record.length = static_cast<uint32_t>(bytes);
        block->record.data = block->bytes;
        list[n++] = &block->record;
        flags |= MPEG_V_FRAME_USER_DATA;
      } else {
        delete block;
      }
    }
  }

  uint32_t missing = 0;
  if (s.pad_skipped) {
    const double period = 1e7 / (in > 0 ? in : out_rate_);
    uint32_t encoded = s.encoded_frames;
    // Fills a time gap with frames that carry no pixels. At 25 fps with expected_ 400000 and start
    // 1200000, two are sent, with missing 2 and then 1. The first frame never pads, as a stream
    // may begin at any time.
    while ((start - expected_) * s.rec.frame_rate * 1e-7 > 0 && r > 1) {
      double m = std::trunc((start - expected_) * in * 1e-7);
      if (m < 0 || encoded == 0) m = 0;
      missing = static_cast<uint32_t>(std::min(m, 4294967295.0));
      mpeg_v_frame_times_record gap{expected_, expected_ + static_cast<int64_t>(period), missing};
      expected_ = gap.stop;
      void* gap_list[1] = {&gap};
      mpegOutVideoPutFrame(encoder_, nullptr, pitch_, width_, height_, fourcc_, MPEG_V_FRAME_NO_PIXELS | MPEG_V_FRAME_TIMES,
                           gap_list);
      ++encoded;
      config_.EditStatus([](M2VEncSettings& x) { ++x.encoded_frames; });
    }
  }
  mpeg_v_frame_times_record times{start, stop, missing};
  // Sent with each frame from the current settings, so a changed bit rate reaches a running
  // encoder.
  mpeg_v_bit_rates rates{s.max_bitrate, s.bitrate, s.min_bitrate};
  list[n++] = &times;
  list[n++] = &rates;
  mpegOutVideoPutFrame(encoder_, pixels + first_line_, pitch_, width_, height_, fourcc_,
                       flags | MPEG_V_FRAME_TIMES | MPEG_V_FRAME_BIT_RATES, list);
  config_.EditStatus([](M2VEncSettings& x) { ++x.encoded_frames; });
  expected_ = stop;
  return S_OK;
}

HRESULT CMpeg2EncFilter::EndOfStream() {
  // Done(0) lets the encoder write out what it still holds; Free alone would abort it. All output
  // goes out before the base passes the end of stream on, and Init readies the filter for more
  // frames.
  Done(0);
  Free();
  Init();
  if (M2VPreviewPin* p = LivePreview(Settings())) p->DeliverEndOfStream();
  return CTransformFilter::EndOfStream();
}

HRESULT CMpeg2EncFilter::BeginFlush() {
  // The transform base knows only its own input and output, so the preview pin is told separately,
  // here and in the methods around it.
  if (M2VPreviewPin* p = LivePreview(Settings())) p->DeliverBeginFlush();
  return CTransformFilter::BeginFlush();
}

HRESULT CMpeg2EncFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (M2VPreviewPin* p = LivePreview(Settings())) p->DeliverNewSegment(start, stop, rate);
  return CTransformFilter::NewSegment(start, stop, rate);
}

HRESULT CMpeg2EncFilter::EndFlush() {
  {
    // The base input pin holds this lock while it calls Receive, so no frame is in progress while
    // the encoder is replaced.
    CAutoLock receive(&m_csReceive);
    Done(0);
    Free();
    Init();
    // The frame dropping in Receive compares these two, so they restart together.
    received_ = passed_ = 0;
  }
  if (M2VPreviewPin* p = LivePreview(Settings())) p->DeliverEndFlush();
  return CTransformFilter::EndFlush();
}
