// The AVC video encoder filter: raw frames on "Input", an AVC/H.264 byte stream on "Output", one
// coded picture per sample. The encoder library writes each picture straight into the output
// sample through the filter's deliver buffer; the output pin sends the samples on from a
// queue of its own thread.
#pragma once

#include <cstdint>
#include <memory>

#include "H264Settings.h"
#include "com/persist.h"
#include "dshow/queue.h"
#include "dshow/transform.h"

// The output subtype.
inline constexpr GUID MEDIASUBTYPE_H264_ENCODED = {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
inline constexpr HRESULT kH264InvalidType = static_cast<HRESULT>(0x80040248);  // VFW_E_INVALID_MEDIA_TYPE
// Flags of the frame-information record (`avc_v_time_record::flags`).
enum H264FrameFlags : int32_t {
  kH264SyncPoint = 0x1,
  kH264Preroll = 0x2,
  kH264Discontinuity = 0x4,
  kH264StartValid = 0x8,
  kH264StopValid = 0x10,
};

// The encoding FourCC of a media type (0 when it has none): from the subtype, else from the
// bitmap header's compression inside a VideoInfo or VideoInfo2 block.
uint32_t H264InputFourCC(const AM_MEDIA_TYPE& mt);
// Bytes an output sample holds: the largest coded picture of a width x height picture (3/2 of
// one raw 4:2:0 frame plus 64 KiB).
uint32_t H264CodedBytes(int32_t width, int32_t height);
// The picture structure of a frame lasting `d` against the nominal duration `n` (pulldown Auto).
int32_t H264PictureStructure(int64_t d, int64_t n, DWORD type_flags, int32_t frame_type);

class CH264EncFilter;

class CH264EncInputPin : public CTransformInputPin {
 public:
  CH264EncInputPin(CH264EncFilter* filter, HRESULT* phr);
  HRESULT CheckConnect(IPin* pin) override;
  bool Planar420() const { return planar420_; }
  bool VideoInfo2() const { return video_info2_; }

 private:
  bool planar420_ = false, video_info2_ = false;
};

class CH264EncOutputPin : public CTransformOutputPin {
 public:
  CH264EncOutputPin(CH264EncFilter* filter, HRESULT* phr);
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Deliver(IMediaSample* sample) override;
  HRESULT DeliverEndOfStream() override;
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;
  // Replaces the connection's media type (a fresh type the peer accepted).
  void ReplaceMediaType(const CMediaType& mt) { m_mt = mt; }

 private:
  std::unique_ptr<COutputQueue> queue_;
};

class CH264EncFilter : public CTransformFilter, public H264EncHost, public ISpecifyPropertyPages {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  CH264EncFilter(IUnknown* outer, HRESULT* phr);
  ~CH264EncFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetPages(CAUUID* pages) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT QueryVendorInfo(LPWSTR* info) override;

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
  HRESULT EndFlush() override;

  // H264EncHost
  // An input type is set (from SetMediaType until BreakConnect).
  bool InputConnected() override { return width_ > 0 && height_ > 0; }
  void InputSize(int32_t* width, int32_t* height) override;
  int64_t NominalDuration() override { return nominal_; }
  void UpstreamAspect(int32_t* x, int32_t* y) override;
  void ReconnectOutput() override;

  H264EncConfig& Config() { return config_; }
  H264EncSettings Settings() { return config_.Snapshot(); }
  uint32_t InputFourCC() const { return fourcc_; }
  int32_t Pitch() const { return pitch_; }
  int64_t FirstLine() const { return first_line_; }

  // The deliver buffer's sink.
  HRESULT GetSampleBuffer(uint8_t** buffer, uint32_t* capacity);
  void DeliverSample(uint32_t length, const avc_v_time_record& times, const avc_v_stats_info& stats);

 private:
  HRESULT New();
  HRESULT Init();
  void ReleaseEncoder();

  H264EncConfig config_;
  // Input geometry (graph thread; read by the streaming thread while streaming).
  uint32_t fourcc_ = 0;
  int32_t width_ = 0, height_ = 0, pitch_ = 0;
  int64_t first_line_ = 0;
  int64_t frame_bytes_ = 0;  // bytes a sample must hold for the geometry
  int32_t aspect_x_ = -1, aspect_y_ = -1;
  int64_t nominal_ = 400000;
  // Streaming (the streaming thread under the receive lock).
  int64_t in_duration_ = 400000, out_duration_ = 400000, expected_ = 0;
  bool fixed_input_ = false;
  uint32_t received_ = 0, passed_ = 0;
  avc_v_time_record times_{};
  bool stamp_next_ = true;
  avcenc_instance* encoder_ = nullptr;
  bufstream* deliver_ = nullptr;
  bufstream* store_ = nullptr;
  IMediaSample* out_sample_ = nullptr;
};
