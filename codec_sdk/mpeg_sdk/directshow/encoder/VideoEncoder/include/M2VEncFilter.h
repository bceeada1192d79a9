// The MPEG-2 video encoder filter: raw frames on "Input", an MPEG-1/2 video elementary stream on
// "Output", line-21 caption data on "CC Input". The encoder library writes straight into the
// downstream allocator's samples through the filter's deliver buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "M2VSettings.h"
#include "com/persist.h"
#include "dshow/transform.h"
#include "mpegvout.h"

class M2VCaptionPin;
class M2VPreviewPin;
struct M2VDeliverBuffer;

// The YV16 subtype (planar 4:2:2, V before U).
inline constexpr GUID MEDIASUBTYPE_YV16 = {0x7C63D475, 0x46D7, 0x4466, {0x8E, 0xB3, 0x81, 0x73, 0x15, 0xAB, 0x31, 0x37}};
inline constexpr const char16_t* kM2VFilterName = u"Korvane (Zandu) MPEG-2 Video Encoder-Pro";

// The bitmap header of a VideoInfo or VideoInfo2 format block long enough to hold it; null
// for any other block.
const BITMAPINFOHEADER* M2VBitmap(const AM_MEDIA_TYPE& mt);
// The input FourCC used for encoding a media type (0 when it has none).
uint32_t M2VInputFourCC(const AM_MEDIA_TYPE& mt);

class CMpeg2EncFilter : public CTransformFilter, public M2VEncHost, public ISpecifyPropertyPages {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  CMpeg2EncFilter(IUnknown* outer, HRESULT* phr);
  ~CMpeg2EncFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;
  HRESULT QueryVendorInfo(LPWSTR* info) override;

  int GetPinCount() override { return preview_.load() ? 4 : 3; }
  HRESULT Stop() override;
  CBasePin* GetPin(int n) override;
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) override;
  HRESULT BreakConnect(PIN_DIRECTION dir) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // M2VEncHost
  bool InputConnected() override;
  int DetectedFrameRateCode() override { return detected_code_; }
  void PictureAspect(uint32_t* x, uint32_t* y) override;
  void SetPreview(bool on, int ring_size) override;
  void Reconnect(bool input, bool closed_caption, bool output) override;

  M2VEncConfig& Config() { return config_; }
  M2VEncSettings Settings() { return config_.Snapshot(); }

  // The deliver buffer's sink.
  HRESULT GetSampleBuffer(uint8_t** buffer, uint32_t* capacity);
  HRESULT DeliverSample(uint8_t* buffer, uint32_t length, int64_t start, int64_t stop);
  void AuxInfo(uint32_t id, const void* data, uint32_t size);

 private:
  HRESULT New();
  HRESULT Init();
  HRESULT Done(int32_t abort);
  void Free();

  M2VEncConfig config_;
  M2VCaptionPin* cc_pin_ = nullptr;
  // The preview pin while "Preview" is on. The streaming thread may hold it while a commit
  // removes it, so removed pins are kept until the filter goes.
  std::atomic<M2VPreviewPin*> preview_{nullptr};
  std::vector<M2VPreviewPin*> removed_previews_;
  // The preview pin when it is on and connected, else null.
  M2VPreviewPin* LivePreview(const M2VEncSettings& s);

  // Input geometry (graph thread, read by the streaming thread while streaming).
  uint32_t fourcc_ = 0;
  int32_t width_ = 0, height_ = 0;
  int32_t pitch_ = 0;
  int64_t first_line_ = 0;
  int64_t frame_bytes_ = 0;  // bytes a sample must hold for the geometry
  int detected_code_ = 0;
  uint32_t aspect_x_ = 1, aspect_y_ = 1;

  // Streaming (the upstream streaming thread, and the graph thread while it is stopped).
  CCritSec encoder_lock_;
  venc_encoder* encoder_ = nullptr;
  bufstream* deliver_ = nullptr;
  bufstream* store_ = nullptr;
  IMediaSample* out_sample_ = nullptr;
  bool ready_ = false;
  uint32_t received_ = 0, passed_ = 0;
  int64_t expected_ = 0;
  double out_rate_ = 25;
  uint32_t stream_start_ms_ = 0, last_delivery_ms_ = 0;
  int mode_ = 0;  // two-pass mode of the running encoder
};
