// The AVC video encoder filter: pins and the output queue, input and output media types, the
// encoder's streaming life, Receive with its timing, the delivery of coded pictures, end of
// stream, flushes and the multi-pass store.
#include "H264EncFilter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <string>

#include "FilterConfig.h"
#include "FilterFrame.h"
#include "FrameVideoTypes.h"
#include "H264DeliverBuffer.h"
#include "H264Module.h"
#include "TwoPassStore.h"
#include "com/api.h"
#include "win32/system.h"
#include "win32/text.h"

namespace id = h264_id;

namespace {

// Taking a reference to five chars makes the compiler refuse a literal that is not exactly four
// characters and its terminator.
constexpr uint32_t F(const char (&c)[5]) { return avc_v_fourcc(c); }
constexpr DWORD kRepeatField = 0x40;  // AM_VIDEO_FLAG_REPEAT_FIELD
constexpr DWORD kField1First = 0x4;   // AM_VIDEO_FLAG_FIELD1FIRST

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

// The caller must have had the type accepted by CheckInputType first, because nothing here tests
// the block's length. The value is copied out bytewise, so the block needs no particular
// alignment.
REFERENCE_TIME AvgTimePerFrame(const AM_MEDIA_TYPE& mt) {
  // Both blocks keep the time per frame at the same offset.
  REFERENCE_TIME t = 0;
  std::memcpy(&t, mt.pbFormat + offsetof(VIDEOINFOHEADER, AvgTimePerFrame), sizeof t);
  return t;
}

}  // namespace

// A known subtype wins and the format block is then not looked at, so a non-zero answer does not
// prove that the block is usable. Aliases fold into one code (IYUV into I420, UYNV and Y422 into
// UYVY, YUNV and YUYV into YUY2), which lets later code compare against six values. RGB is
// recognised by subtype alone: a bitmap compression of 0 ends in the final return.
uint32_t H264InputFourCC(const AM_MEDIA_TYPE& mt) {
  const GUID& s = mt.subtype;
  if (s == MEDIASUBTYPE_RGB24) return F("BGR3");
  if (s == MEDIASUBTYPE_RGB32) return F("BGR4");
  if (s == MEDIASUBTYPE_YUY2) return F("YUY2");
  if (s == MEDIASUBTYPE_YV12) return F("YV12");
  if (s == MEDIASUBTYPE_UYVY) return F("UYVY");
  if (s == MEDIASUBTYPE_I420) return F("I420");
  if (s == MEDIASUBTYPE_IYUV) return F("I420");
  const BITMAPINFOHEADER* b = FrameVideoBitmap(mt);
  if (!b) return 0;
  const uint32_t c = b->biCompression;
  if (c == F("I420") || c == F("YV12") || c == F("YUY2") || c == F("UYVY")) return c;
  if (c == F("Y422") || c == F("UYNV")) return F("UYVY");
  if (c == F("YUNV") || c == F("YUYV")) return F("YUY2");
  if (c == F("IYUV")) return F("I420");
  return 0;
}

// For 1920x1080 the raw frame is 3110400 bytes, so the answer is 4665600 + 65536 = 4731136.
// Negative sizes count as 0 and give 65536. The cap keeps the result positive when
// DecideBufferSize casts it to a LONG.
uint32_t H264CodedBytes(int32_t width, int32_t height) {
  const uint64_t raw = static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(std::max(height, 0)) * 12 / 8;
  return static_cast<uint32_t>(std::min<uint64_t>(raw * 3 / 2 + 65536, 0x7FFFFFF0u));
}

// Durations are in 100 ns units, compared with a small tolerance for rounding. With n = 400000, a
// d of 600000 plus the repeat flag gives 5 or 6 by which field is first, 800000 gives 7 and
// 1200000 gives 8. The first test doubles both sides so that one and a half durations stays in
// whole numbers. An ordinary interlaced frame gives 3 or 4, anything else 0.
int32_t H264PictureStructure(int64_t d, int64_t n, DWORD flags, int32_t frame_type) {
  if (Abs(2 * d - 3 * n) < 100 && (flags & kRepeatField)) return (flags & kField1First) ? 5 : 6;
  if (Abs(d - 2 * n) < 100) return 7;
  if (Abs(d - 3 * n) < 100) return 8;
  if (frame_type == 1) return (flags & kField1First) ? 3 : 4;
  return 0;
}

// ---- pins ----

CH264EncInputPin::CH264EncInputPin(CH264EncFilter* filter, HRESULT* phr)
    : CTransformInputPin("H.264 encoder input pin", filter, phr, u"Input") {}

// Notes what the peer can offer before the base class negotiates, since CheckInputType reads both
// flags to turn down the poorer choices. They are cleared first so that an earlier peer has no say
// in this connection.
HRESULT CH264EncInputPin::CheckConnect(IPin* pin) {
  planar420_ = video_info2_ = false;
  IEnumMediaTypes* types = nullptr;
  if (pin && SUCCEEDED(pin->EnumMediaTypes(&types)) && types) {
    AM_MEDIA_TYPE* mt = nullptr;
    // The walk ends as soon as both flags are set. Each type handed out belongs to this loop,
    // which must free it.
    while (!(planar420_ && video_info2_) && types->Next(1, &mt, nullptr) == S_OK && mt) {
      if (mt->subtype == MEDIASUBTYPE_YV12 || mt->subtype == MEDIASUBTYPE_I420 || mt->subtype == MEDIASUBTYPE_IYUV)
        planar420_ = true;
      if (mt->formattype == FORMAT_VideoInfo2) video_info2_ = true;
      DeleteMediaType(mt);
      mt = nullptr;
    }
    types->Release();
  }
  return CTransformInputPin::CheckConnect(pin);
}

CH264EncOutputPin::CH264EncOutputPin(CH264EncFilter* filter, HRESULT* phr)
    : CTransformOutputPin("H.264 encoder output pin", filter, phr, u"Output") {}

// The queue has to exist before samples flow. When it cannot be set up it is dropped, and Deliver
// then answers S_FALSE instead of using a broken queue.
HRESULT CH264EncOutputPin::Active() {
  if (IsConnected()) {
    HRESULT hr = S_OK;
    // Its own thread, not automatic, batches of one, not exact, a list of five.
    queue_ = std::make_unique<COutputQueue>(GetConnected(), &hr, FALSE, TRUE, 1, FALSE, 5, 0);
    if (FAILED(hr)) queue_.reset();
  }
  return CTransformOutputPin::Active();
}

// The queue goes before the base class shuts the pin down, so its thread has ended and its samples
// are released by then.
HRESULT CH264EncOutputPin::Inactive() {
  queue_.reset();
  return CTransformOutputPin::Inactive();
}

// DeliverSample keeps its own reference and releases it after this call, hence the extra one for
// the queue. When S_FALSE is returned early, no reference has been added.
HRESULT CH264EncOutputPin::Deliver(IMediaSample* sample) {
  if (!IsConnected() || !queue_) return S_FALSE;
  sample->AddRef();
  const HRESULT hr = queue_->Receive(sample);  // the queue takes the reference
  // Pushes out whatever is still batched, so that a finished picture does not wait for the next
  // one.
  queue_->SendAnyway();
  return hr;
}

// End of stream and both flush calls go through the queue rather than straight to the peer, which
// keeps them in order with the samples already waiting there.
HRESULT CH264EncOutputPin::DeliverEndOfStream() {
  if (!IsConnected() || !queue_) return S_FALSE;
  queue_->EOS();
  return S_OK;
}

HRESULT CH264EncOutputPin::DeliverBeginFlush() {
  if (!IsConnected() || !queue_) return S_FALSE;
  queue_->BeginFlush();
  return S_OK;
}

HRESULT CH264EncOutputPin::DeliverEndFlush() {
  if (!IsConnected() || !queue_) return S_FALSE;
  queue_->EndFlush();
  return S_OK;
}

// ---- the filter ----

CUnknown* CH264EncFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  auto* f = new (std::nothrow) CH264EncFilter(outer, phr);
  if (!f && phr) *phr = E_OUTOFMEMORY;
  return f;
}

// The order matters: defaults first, then the user's saved values over them, then the settings
// that must not carry over from an earlier filter. The destructor saves to the same key.
CH264EncFilter::CH264EncFilter(IUnknown* outer, HRESULT*)
    : CTransformFilter("Korvane (Zandu) AVC/H.264 Video Encoder", outer, CLSID_H264VideoEncoder),
      config_(this, GetOwner()) {
  config_.SetDefaults(0, 1);
  const std::u16string key = H264HostKey();
  if (!key.empty()) config_.LoadFromRegistry(HKEY_CURRENT_USER, key.c_str(), TRUE);
  const H264EncSettings s = Settings();
  // Presets for portable players do not survive a new filter, nor do the switches of one run.
  if (s.rec.video_type == 10 || s.rec.video_type == 13) config_.Pend(id::preset, 0);
  for (const GUID* g : {&id::misc_calculate_psnr, &id::rc_pass_mode, &id::rate_fixed_input_frame_rate,
                        &id::rate_fixed_output_frame_rate})
    config_.Pend(*g, 0);
  const std::string name = two_pass_default_name("avc_stat_");
  const std::u16string wide = platform_utf8_to_utf16(name);
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(wide.c_str());
  config_.SetValue(&id::rc_statistics, &v);
  VariantClear(&v);
  // These fields describe a run or a connected source, so saved values would be stale here. A
  // source type or colour space of -1 means none is known.
  config_.Edit([](H264EncSettings& x) {
    x.stats.psnr_all[3] = 0;
    x.stats.bitrate = 0;
    x.source_frame_rate = 0;
    x.is_running = 0;
    x.source_frame_type = x.source_color_space = -1;
  });
  const double rate = Settings().input_rate;
  // There are 1e7 units of 100 ns in a second: a rate of 25 gives 400000, which is also the
  // fallback when the rate is not positive.
  nominal_ = in_duration_ = out_duration_ = rate > 0 ? static_cast<int64_t>(1e7 / rate) : 400000;
  config_.ApplyPending(0);
}

// Settings are saved while the configuration is still whole. The release covers a filter destroyed
// without StopStreaming; after a normal stop the pointers are already null.
CH264EncFilter::~CH264EncFilter() {
  const std::u16string key = H264HostKey();
  if (!key.empty()) config_.SaveToRegistry(HKEY_CURRENT_USER, key.c_str(), TRUE);
  ReleaseEncoder();
}

// The configuration interfaces get the first chance; whatever neither they nor the property pages
// claim falls to the base class.
HRESULT CH264EncFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (FilterConfigInterface(&config_, riid, ppv) == S_OK) return S_OK;
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CH264EncFilter::GetPages(CAUUID* pages) {
  const FilterModuleDesc& d = H264ModuleDesc();
  return FilterFrameGetPages(d.table, d.count, pages);
}

// The name is cut to leave room for a terminator, which the clearing above the copy supplies. The
// caller receives a reference on the graph and must release it.
HRESULT CH264EncFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  std::memset(info->achName, 0, sizeof info->achName);
  const std::u16string name = kH264FilterName;
  std::memcpy(info->achName, name.data(), std::min<size_t>(name.size(), MAX_FILTER_NAME - 1) * sizeof(WCHAR));
  info->pGraph = m_pGraph;
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

// The string is a single space, allocated with CoTaskMemAlloc; the caller frees it.
HRESULT CH264EncFilter::QueryVendorInfo(LPWSTR* info) {
  if (!info) return E_POINTER;
  auto* text = static_cast<WCHAR*>(CoTaskMemAlloc(2 * sizeof(WCHAR)));
  if (!text) return E_OUTOFMEMORY;
  text[0] = u' ';
  text[1] = 0;
  *info = text;
  return S_OK;
}

// Both pins are created on the first call, whichever index is asked for. Until then m_pInput and
// m_pOutput are null, which is why other methods test them. The returned pointer carries no added
// reference.
CBasePin* CH264EncFilter::GetPin(int n) {
  HRESULT hr = S_OK;
  if (!m_pInput) {
    m_pInput = new (std::nothrow) CH264EncInputPin(this, &hr);
    if (!m_pInput) return nullptr;
  }
  if (!m_pOutput) m_pOutput = new (std::nothrow) CH264EncOutputPin(this, &hr);
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

void CH264EncFilter::InputSize(int32_t* width, int32_t* height) {
  *width = InputConnected() ? width_ : 0;
  *height = InputConnected() ? height_ : 0;
}

// Both terms are -1 when the last input type set gave no usable picture aspect.
void CH264EncFilter::UpstreamAspect(int32_t* x, int32_t* y) {
  *x = aspect_x_;
  *y = aspect_y_;
}

// Asks the peer before reconnecting, so a type it would refuse does not cost the existing
// connection. Nothing happens unless the filter is stopped, in a graph and connected on its
// output.
void CH264EncFilter::ReconnectOutput() {
  if (m_State != State_Stopped || !m_pOutput || !m_pOutput->IsConnected() || !m_pGraph) return;
  CMediaType mt;
  if (GetMediaType(0, &mt) != S_OK) return;
  IPin* peer = m_pOutput->GetConnected();
  if (peer && peer->QueryAccept(&mt) == S_OK) m_pGraph->Reconnect(m_pOutput);
}

// ---- media types ----

HRESULT CH264EncFilter::CheckInputType(const CMediaType* in) {
  if (!in || *in->Type() != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
  const uint32_t c = H264InputFourCC(*in);
  if (c == 0) return VFW_E_TYPE_NOT_ACCEPTED;
  // The pin may not exist yet, in which case the peer's preferences are skipped. When the peer
  // offers planar 4:2:0, packed and RGB types are refused so that negotiation moves on to the
  // planar one.
  auto* pin = static_cast<CH264EncInputPin*>(m_pInput);
  if (pin && pin->Planar420() && c != F("YV12") && c != F("I420")) return VFW_E_TYPE_NOT_ACCEPTED;
  if (*in->FormatType() != FORMAT_VideoInfo && *in->FormatType() != FORMAT_VideoInfo2) return VFW_E_TYPE_NOT_ACCEPTED;
  // VideoInfo2 carries the aspect ratio and interlace flags that VideoInfo lacks, so the plain
  // block is refused when the peer offers both.
  if (pin && pin->VideoInfo2() && *in->FormatType() == FORMAT_VideoInfo) return VFW_E_TYPE_NOT_ACCEPTED;
  // A block too short for the fields read is no video format.
  if (!FrameVideoBitmap(*in)) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// Looks at the encodings alone. Picture size and row length are judged in SetMediaType.
HRESULT CH264EncFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (!in || !out || H264InputFourCC(*in) == 0) return VFW_E_TYPE_NOT_ACCEPTED;
  if (*out->Type() != MEDIATYPE_Video || *out->Subtype() != MEDIASUBTYPE_H264_ENCODED) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// Works the geometry out in local variables and writes the members after the last geometry check,
// so a type refused up to there leaves the previous input as it was. The settings are then brought
// in line with the new source.
HRESULT CH264EncFilter::SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) {
  if (dir != PINDIR_INPUT) return CTransformFilter::SetMediaType(dir, mt);
  if (!mt || CheckInputType(mt) != S_OK) return kH264InvalidType;
  const BITMAPINFOHEADER* b = FrameVideoBitmap(*mt);
  const uint32_t c = H264InputFourCC(*mt);
  // The code stored as source_color_space: 0 for planar 4:2:0, 1 for packed 4:2:2, 3 for 24-bit
  // and 4 for 32-bit RGB.
  int32_t color = -1;
  if (c == F("YV12") || c == F("I420")) color = 0;
  if (c == F("YUY2") || c == F("YUYV") || c == F("UYVY")) color = 1;
  if (c == F("BGR3")) color = 3;
  if (c == F("BGR4")) color = 4;
  int32_t ax = -1, ay = -1, frame_type = -1;
  if (*mt->FormatType() == FORMAT_VideoInfo2) {
    const auto* v2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt->Format());
    // A term of 0 is no aspect at all.
    if (v2->dwPictAspectRatioX > 0 && v2->dwPictAspectRatioY > 0 && v2->dwPictAspectRatioX <= 0x7FFFFFFF &&
        v2->dwPictAspectRatioY <= 0x7FFFFFFF) {
      ax = static_cast<int32_t>(v2->dwPictAspectRatioX);
      ay = static_cast<int32_t>(v2->dwPictAspectRatioY);
    }
    // Bit 0 of the interlace flags marks interlaced video. With a plain VideoInfo block the type
    // stays -1, unknown.
    frame_type = static_cast<int32_t>(v2->dwInterlaceFlags & 1);
  }
  const REFERENCE_TIME avg = AvgTimePerFrame(*mt);
  // A negative height marks a top-down bitmap, so its size is taken without the sign. Widening to
  // 64 bits first keeps the most negative value from overflowing.
  const int64_t w = b->biWidth, h = Abs(b->biHeight);
  if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF) return kH264InvalidType;
  int64_t line;
  // Bytes per row. At 12 bits this is the luma row alone; otherwise the image size divided by the
  // height, so 1843200 / 720 = 2560. Without an image size, rows round up to 4 bytes: 101 pixels
  // at 24 bits take 303 bytes and give 304.
  if (b->biBitCount == 12)
    line = w;
  else if (b->biSizeImage)
    line = b->biSizeImage / h;
  else  // allowed for RGB: the stride rule of bitmaps
    line = (w * b->biBitCount + 31) / 32 * 4;
  // Bounds line * h below 1 GiB, which also lets the row length fit the 32-bit pitch.
  if (line <= 0 || line > 0x3FFFFFFF / h) return kH264InvalidType;
  const bool bottom_up = c == F("BGR3") || c == F("BGR4");
  // For 12 bits, two chroma planes of half size, rounded up, follow the luma: 1920x1080 gives
  // 2073600 + 2 * 960 * 540 = 3110400, and 5x3 gives 15 + 2 * 3 * 2 = 27. Receive drops samples
  // shorter than this.
  const int64_t frame_bytes = b->biBitCount == 12 ? line * h + 2 * ((line + 1) / 2) * ((h + 1) / 2) : line * h;
  const int bytes_per_pixel = c == F("BGR3") ? 3 : c == F("BGR4") ? 4 : c == F("YV12") || c == F("I420") ? 1 : 2;
  // The bit count comes from the block and can disagree with the subtype. YUY2 at width 640 that
  // claims 12 bits gets a row of 640 where 1280 are needed, and is refused here.
  if (line < w * bytes_per_pixel) return kH264InvalidType;  // rows shorter than the picture

  fourcc_ = c;
  width_ = static_cast<int32_t>(w);
  height_ = static_cast<int32_t>(h);
  // Bottom-up pictures are read from their last stored row with a negative pitch. For 640x480 at
  // 24 bits the row is 1920, the start 1920 * 479 = 919680 and the pitch -1920.
  first_line_ = bottom_up ? line * (h - 1) : 0;
  pitch_ = static_cast<int32_t>(bottom_up ? -line : line);
  frame_bytes_ = frame_bytes;
  aspect_x_ = ax;
  aspect_y_ = ay;
  // A block without a frame time is treated as 25 frames a second, while source_frame_rate below
  // stays 0 to show that the source gave none.
  nominal_ = avg > 0 ? avg : 400000;
  in_duration_ = out_duration_ = nominal_;
  const H264EncSettings before = Settings();
  const double rate = 1e7 / static_cast<double>(nominal_);
  // Rates the user has fixed are kept; the others follow the source.
  config_.Edit([&](H264EncSettings& s) {
    s.source_color_space = color;
    s.source_frame_type = frame_type;
    s.source_frame_rate = avg > 0 ? 1e7 / static_cast<double>(avg) : 0;
    if (!s.fixed_input_rate) s.input_rate = rate;
    if (!s.fixed_output_rate) s.output_rate = rate;
    s.rec.def_horizontal_size = width_;
    s.rec.def_vertical_size = height_;
    if (s.video_format == 0) s.rec.video_format = -1;
  });
  const H264EncSettings now = Settings();
  config_.Pend(id::rate_input_frame_rate, now.input_rate);
  config_.Pend(id::rate_output_frame_rate, now.output_rate);
  config_.Pend(id::level, AVC_V_LEVEL_AUTO);
  config_.Pend(id::rc_pass_mode, 0);
  (void)before;
  if (FAILED(config_.ApplyPending(0))) return kH264InvalidType;
  if (FAILED(config_.ApplyWithReconnect(Settings(), true))) return kH264InvalidType;
  return S_OK;
}

// Zeroing the size is what makes InputConnected false, and with it GetMediaType and
// DecideBufferSize refuse to answer until a new input type is set.
HRESULT CH264EncFilter::BreakConnect(PIN_DIRECTION dir) {
  if (dir != PINDIR_INPUT) return S_OK;
  width_ = height_ = 0;
  config_.Edit([](H264EncSettings& s) {
    s.rec.def_horizontal_size = s.rec.def_vertical_size = 0;
    s.source_frame_rate = 0;
    s.source_frame_type = s.source_color_space = -1;
  });
  return S_OK;
}

// Offers one encoded stream in three wrappings: position 0 is an MPEG2Video block, 1 VideoInfo2
// and 2 VideoInfo. Each also carries the parameter sets when they can be had.
HRESULT CH264EncFilter::GetMediaType(int position, CMediaType* mt) {
  if (!m_pInput || !m_pInput->IsConnected() || !InputConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  if (position > 2) return VFW_S_NO_MORE_ITEMS;
  if (!mt) return E_POINTER;
  H264EncSettings s = Settings();
  uint8_t sets[AVC_V_PARSETS_MAX_BYTES] = {};
  int32_t n = 0;
  // A short-lived encoder is made from the current settings just to obtain the parameter sets. If
  // that fails, n stays 0 and the type is offered without them.
  avcenc_instance* temp = h264OutVideoNew(&H264Lookup, &s.rec);
  if (temp && temp != AVC_V_NEW_REFUSED) {
    avc_v_settings copy = s.rec;  // the query normalises the record's timing in place
    if (h264OutVideoGetParSets(temp, &copy, sets, &n) != 0) n = 0;
    h264OutVideoFree(temp);
  }
  // The count sizes the copies out of the fixed array below, so it must not leave the array's
  // range.
  n = std::clamp<int32_t>(n, 0, AVC_V_PARSETS_MAX_BYTES);

  VIDEOINFOHEADER2 v2{};
  v2.rcSource = v2.rcTarget = RECT{0, 0, width_, height_};
  v2.dwBitRate = static_cast<DWORD>(s.rec.bit_rate_mode != AVC_V_CBR ? s.rec.max_bit_rate : s.rec.bit_rate);
  v2.AvgTimePerFrame = s.output_rate > 0 ? static_cast<REFERENCE_TIME>(1e7 / s.output_rate) : 0;
  int64_t ax, ay;
  // Aspect of the whole picture. Automatic uses the source's, else the frame size; a sample aspect
  // is multiplied by the size. 16:11 at 720x576 gives 11520:6336, which reduces by 576 to 20:11.
  if (s.sar_auto || s.par_auto) {
    ax = aspect_x_ > 0 ? aspect_x_ : width_;
    ay = aspect_y_ > 0 ? aspect_y_ : height_;
  } else if (s.use_sar) {
    ax = static_cast<int64_t>(s.sar_x) * width_;
    ay = static_cast<int64_t>(s.sar_y) * height_;
  } else {
    ax = s.par_x;
    ay = s.par_y;
  }
  // The gcd of two zeros is 0, so the floor of 1 prevents a division by zero.
  const int64_t g = std::max<int64_t>(std::gcd(ax, ay), 1);
  v2.dwPictAspectRatioX = static_cast<DWORD>(ax / g);
  v2.dwPictAspectRatioY = static_cast<DWORD>(ay / g);
  BITMAPINFOHEADER bmi{};
  bmi.biSize = 40;
  bmi.biWidth = width_;
  bmi.biHeight = height_;
  bmi.biPlanes = 1;
  bmi.biCompression = F("H264");
  bmi.biXPelsPerMeter = bmi.biYPelsPerMeter = 2000;
  v2.bmiHeader = bmi;

  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&MEDIASUBTYPE_H264_ENCODED);
  mt->SetVariableSize();
  mt->SetTemporalCompression(TRUE);
  const size_t un = static_cast<size_t>(n);
  BYTE* block = nullptr;
  if (position == 0) {
    mt->SetFormatType(&FORMAT_MPEG2Video);
    // The structure's size already includes the first word of the sequence header, so the block
    // ends a few bytes past the sets. Clearing it first keeps those bytes zero.
    block = mt->AllocFormatBuffer(static_cast<ULONG>(sizeof(MPEG2VIDEOINFO) + un));
    if (!block) return E_OUTOFMEMORY;
    std::memset(block, 0, sizeof(MPEG2VIDEOINFO) + un);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
    info->hdr = v2;
    info->cbSequenceHeader = static_cast<DWORD>(n);
    std::memcpy(block + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), sets, un);
  } else if (position == 1) {
    mt->SetFormatType(&FORMAT_VideoInfo2);
    block = mt->AllocFormatBuffer(static_cast<ULONG>(sizeof(VIDEOINFOHEADER2) + un));
    if (!block) return E_OUTOFMEMORY;
    std::memcpy(block, &v2, sizeof v2);
    // This block has no length field for the sets: they sit straight behind the header and run to
    // the end of the format block. The VideoInfo form below does the same.
    std::memcpy(block + sizeof v2, sets, un);
  } else {
    mt->SetFormatType(&FORMAT_VideoInfo);
    block = mt->AllocFormatBuffer(static_cast<ULONG>(sizeof(VIDEOINFOHEADER) + un));
    if (!block) return E_OUTOFMEMORY;
    VIDEOINFOHEADER v{};
    v.rcSource = v2.rcSource;
    v.rcTarget = v2.rcTarget;
    v.dwBitRate = v2.dwBitRate;
    v.AvgTimePerFrame = v2.AvgTimePerFrame;
    v.bmiHeader = bmi;
    std::memcpy(block, &v, sizeof v);
    std::memcpy(block + sizeof v, sets, un);
  }
  return S_OK;
}

// A single buffer, large enough for the largest picture H264CodedBytes allows. An allocator that
// settles for less is refused, since the encoder writes directly into this memory.
HRESULT CH264EncFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!m_pInput || !m_pInput->IsConnected() || !InputConnected()) return E_UNEXPECTED;
  if (!allocator || !request) return E_POINTER;
  request->cBuffers = 1;
  request->cbBuffer = static_cast<LONG>(H264CodedBytes(width_, height_));
  request->cbAlign = 16;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  if (actual.cBuffers < 1 || actual.cbBuffer < request->cbBuffer) return E_FAIL;
  return S_OK;
}

// ---- streaming ----

HRESULT CH264EncFilter::GetSampleBuffer(uint8_t** buffer, uint32_t* capacity) {
  // Reached from the deliver buffer when the library wants room and no sample is held. A sample
  // still here was never sent, so it is released before the next one is fetched.
  if (out_sample_) {
    out_sample_->Release();
    out_sample_ = nullptr;
  }
  IMediaSample* sample = nullptr;
  // This can wait until downstream gives a buffer back.
  if (!m_pOutput || FAILED(m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample) return E_POINTER;
  BYTE* p = nullptr;
  if (FAILED(sample->GetPointer(&p)) || !p) {
    sample->Release();
    return E_POINTER;
  }
  // The reference is held until DeliverSample or ReleaseEncoder lets it go, or the next call here
  // replaces the sample.
  out_sample_ = sample;
  *buffer = p;
  *capacity = static_cast<uint32_t>(std::max<LONG>(sample->GetSize(), 0));
  return S_OK;
}

// Reached from the deliver buffer when a picture is complete or the buffer is closed with bytes in
// it. Publishes the statistics, stamps the sample and hands it to the pin's queue.
void CH264EncFilter::DeliverSample(uint32_t length, const avc_v_time_record& t, const avc_v_stats_info& stats) {
  if (!out_sample_ || length == 0) return;
  config_.Edit([&](H264EncSettings& s) { s.stats = stats; });
  // The flag is XORed with interlace_mode after each sample: mode 0 leaves it true, while mode 1
  // gives true, false, true, so the second field of a pair goes out without times.
  if (stamp_next_) {
    REFERENCE_TIME start = t.start, stop = t.stop;
    out_sample_->SetTime((t.flags & kH264StartValid) ? &start : nullptr, (t.flags & kH264StopValid) ? &stop : nullptr);
  } else {
    out_sample_->SetTime(nullptr, nullptr);
  }
  // With field pictures every second sample carries no times.
  stamp_next_ = (static_cast<int32_t>(stamp_next_) ^ Settings().rec.interlace_mode) != 0;
  out_sample_->SetSyncPoint((t.flags & kH264SyncPoint) ? TRUE : FALSE);
  out_sample_->SetPreroll((t.flags & kH264Preroll) ? TRUE : FALSE);
  out_sample_->SetDiscontinuity(FALSE);
  out_sample_->SetActualDataLength(static_cast<LONG>(length));
  m_pOutput->Deliver(out_sample_);
  // The queue has its own reference by now. Clearing the pointer makes the next picture fetch a
  // new sample.
  out_sample_->Release();
  out_sample_ = nullptr;
}

// Teardown runs from user to used: the encoder is flushed and finished while the store and deliver
// buffer it was given still exist. Pointers are cleared as they go, so a second call finds nothing
// left to close.
void CH264EncFilter::ReleaseEncoder() {
  if (encoder_) {
    h264OutVideoFlush(encoder_, 1);
    h264OutVideoDone(encoder_, 0);
  }
  if (store_) {
    store_->done(store_, 0);
    store_->free(store_);
    store_ = nullptr;
  }
  h264OutVideoFree(encoder_);
  encoder_ = nullptr;
  if (deliver_) {
    // Closing the deliver buffer can still send a partly written picture through DeliverSample, so
    // out_sample_ must outlive it and is released last.
    deliver_->done(deliver_, 0);
    deliver_->free(deliver_);
    deliver_ = nullptr;
  }
  if (out_sample_) {
    out_sample_->Release();
    out_sample_ = nullptr;
  }
}

// Requires the final settings to be in place already, since the encoder is built from a snapshot
// of them. After E_FAIL the deliver buffer remains, and StartStreaming releases it.
HRESULT CH264EncFilter::New() {
  ReleaseEncoder();
  H264EncSettings s = Settings();
  deliver_ = H264DeliverBufferNew(this, H264CodedBytes(width_, height_));
  if (!deliver_) return E_OUTOFMEMORY;
  avcenc_instance* e = h264OutVideoNew(&H264Lookup, &s.rec);
  // The library answers all bits set when its engine refused the configuration.
  if (!e || e == AVC_V_NEW_REFUSED) return E_FAIL;
  encoder_ = e;
  return S_OK;
}

// The list holds the optional arguments in a fixed order, store before key frames, and the flags
// tell the library which are present. With key frames alone, they take slot 0.
HRESULT CH264EncFilter::Init() {
  const H264EncSettings s = Settings();
  uint32_t flags = 0;
  void* list[2] = {};
  int n = 0;
  if (s.pass_mode == 1 || s.pass_mode == 2) {
    const std::string name =
        platform_utf16_to_utf8(std::u16string_view(s.stats_name, platform_wcslen(s.stats_name)));
    store_ = two_pass_store_new(name.c_str(), kTwoPassStoreAvc);
    // A multi-pass run without its store cannot keep its statistics.
    if (!store_) return E_FAIL;
    list[n++] = store_;
    flags = s.pass_mode == 1 ? AVC_V_INIT_ANALYSE : AVC_V_INIT_ENCODE;
  }
  const avc_v_chapter* keys = config_.KeyFrames();
  // A frame number of -1 ends the key-frame list, so finding it in the first entry means the list
  // is empty.
  if (keys && keys[0].frame != -1) {
    flags |= AVC_V_INIT_CHAPTERS;
    list[n++] = const_cast<avc_v_chapter*>(keys);
  }
  return h264OutVideoInit(encoder_, deliver_, flags, list) == 0 ? S_OK : E_FAIL;
}

// Settles the rates and applies the settings before New takes its snapshot, then starts the
// encoder, and marks the filter as running after everything has succeeded.
HRESULT CH264EncFilter::StartStreaming() {
  if (FAILED(config_.ApplyPending(0))) return E_FAIL;
  H264EncSettings s = Settings();
  // A fixed input rate overrides the source's: 50 gives a duration of 200000. The output follows
  // the input unless it has a fixed rate of its own.
  if (s.fixed_input_rate && s.input_rate > 0) {
    in_duration_ = static_cast<int64_t>(1e7 / s.input_rate);
  } else {
    in_duration_ = nominal_;
    s.input_rate = 1e7 / static_cast<double>(nominal_);
  }
  if (s.fixed_output_rate && s.output_rate > 0) {
    out_duration_ = static_cast<int64_t>(1e7 / s.output_rate);
  } else {
    out_duration_ = in_duration_;
    s.output_rate = 1e7 / static_cast<double>(in_duration_);
  }
  avc_v_set_frame_rate(&s.rec, s.output_rate);
  received_ = passed_ = 0;
  expected_ = 0;
  fixed_input_ = s.fixed_input_rate != 0;
  config_.Edit([&](H264EncSettings& x) { x.stats = avc_v_stats_info{}; });
  if (FAILED(config_.ApplyWithReconnect(s, false))) return E_FAIL;
  const HRESULT hr = New();
  if (hr == E_OUTOFMEMORY) return hr;
  if (FAILED(hr) || FAILED(Init())) {
    ReleaseEncoder();
    return E_FAIL;
  }
  // The parameter sets may have changed since the pins connected. If the peer accepts the new type
  // it is put in place directly, without reconnecting; otherwise the old one stays.
  if (m_pOutput && m_pOutput->IsConnected()) {
    CMediaType mt;
    IPin* peer = m_pOutput->GetConnected();
    if (GetMediaType(0, &mt) == S_OK && peer && peer->QueryAccept(&mt) == S_OK)
      static_cast<CH264EncOutputPin*>(m_pOutput)->ReplaceMediaType(mt);
  }
  stamp_next_ = true;
  config_.Edit([](H264EncSettings& x) { x.is_running = 1; });
  config_.ApplyPending(0);  // the pages hear of the state
  return S_OK;
}

HRESULT CH264EncFilter::StopStreaming() {
  ReleaseEncoder();
  config_.Edit([](H264EncSettings& x) { x.is_running = 0; });
  config_.ApplyPending(0);
  return S_OK;
}

// Checks the sample, thins frames to a fixed output rate, settles the times and passes the picture
// to the encoder. Coded pictures come back through the deliver buffer. Dropped samples still
// answer S_OK, so the source keeps sending.
HRESULT CH264EncFilter::Receive(IMediaSample* sample) {
  if (!sample || !encoder_) return S_OK;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
  // Never read past the sample: a short one is dropped.
  if (sample->GetActualDataLength() < frame_bytes_ || sample->GetSize() < frame_bytes_) return S_OK;
  const H264EncSettings s = Settings();
  const uint32_t c = ++received_;
  // Drops a frame when those already passed cover the input time so far. From 50 to 25 a second,
  // frame 1 passes (0 < 200000), frame 2 is dropped (400000 >= 400000) and frame 3 passes (400000
  // < 600000). A higher output rate drops nothing and repeats nothing.
  if (s.fixed_output_rate &&
      static_cast<int64_t>(passed_) * out_duration_ >= static_cast<int64_t>(c) * in_duration_)
    return S_OK;
  ++passed_;
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT got = sample->GetTime(&start, &stop);
  const bool fixed = fixed_input_ || s.fixed_input_rate || s.fixed_output_rate;
  const bool rebuild = got == S_OK || fixed;
  int32_t flags = rebuild ? (kH264StartValid | kH264StopValid) : got == VFW_S_NO_STOP_TIME ? kH264StartValid : 0;
  if (sample->IsSyncPoint() == S_OK) flags |= kH264SyncPoint;
  if (sample->IsPreroll() == S_OK) flags |= kH264Preroll;
  if (sample->IsDiscontinuity() == S_OK) flags |= kH264Discontinuity;
  if (!(flags & kH264StartValid)) start = expected_;
  if (!(flags & kH264StopValid)) stop = start + out_duration_;
  int32_t structure = 0;
  // Must run before the times are rewritten below, because the repeat pattern shows in the
  // sample's own duration.
  if (s.rec.video_pulldown_flag == 6 && rebuild) {
    DWORD type_flags = 0;
    IMediaSample2* s2 = nullptr;
    // This interface is optional. Without it the field flags stay 0, so structures 5 and 6 cannot
    // be chosen.
    if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2))) && s2) {
      AM_SAMPLE2_PROPERTIES props{};
      if (SUCCEEDED(s2->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)))) type_flags = props.dwTypeSpecificFlags;
      s2->Release();
    }
    structure = H264PictureStructure(stop - start, nominal_, type_flags, s.source_frame_type);
  }
  if (rebuild) {
    // With a fixed rate each start is the previous stop, which hides gaps and jitter in the
    // source. At a fixed output of 25 the frames run 0 to 400000, 400000 to 800000 and so on.
    if (received_ > 0 && fixed) {
      start = expected_;
      if (s.fixed_output_rate) stop = start + out_duration_;
    }
    expected_ = stop;
  }
  times_.start = start;
  times_.stop = stop;
  times_.flags = flags;
  // The record's last word carries the picture structure (pic_struct) with the frame.
  times_.units = structure;
  void* list[1] = {&times_};
  h264OutVideoPutFrame(encoder_, data + first_line_, pitch_, width_, height_, fourcc_, AVC_V_OPT_TIME, list);
  return S_OK;
}

// Pictures the encoder still holds must come out before the base class passes the end of stream
// on, or they would arrive after it.
HRESULT CH264EncFilter::EndOfStream() {
  if (encoder_) h264OutVideoFlush(encoder_, 0);
  return CTransformFilter::EndOfStream();
}

HRESULT CH264EncFilter::EndFlush() {
  {
    // The library takes calls from one thread: a Receive still in PutFrame ends first.
    CAutoLock lock(&m_csReceive);
    // The frame counts and the expected time restart together, since the thinning and the chained
    // times in Receive both count from the start of a stretch.
    received_ = passed_ = 0;
    expected_ = 0;
    if (encoder_) h264OutVideoFlush(encoder_, 1);
  }
  // Called once the receive lock is released, after the encoder has dealt with its old frames.
  return CTransformFilter::EndFlush();
}
