// The AAC encoder filter: 16-bit PCM on "XForm In", AAC (raw or ADTS) on "XForm Out". The
// engine writes each frame straight into the output sample through the filter's stream; the
// samples are stamped from the input times with a lead of one frame.
#pragma once

#include <cstdint>

#include "AACSettings.h"
#include "com/persist.h"
#include "dshow/transform.h"

// The output subtype and the refusal of media types.
inline constexpr GUID MEDIASUBTYPE_AAC_RAW = {0x000000FF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr HRESULT kAACTypeRefused = static_cast<HRESULT>(0x80040248);
inline constexpr LONG kAACOutputBufferBytes = 40960;
inline constexpr uint32_t kAACPushBytes = 0x8000;

// The engine's output stream over memory lent to it.
struct AACOutputStream;
AACOutputStream* AACOutputStreamNew();
void AACOutputStreamBind(AACOutputStream* s, uint8_t* data, uint32_t length);
uint32_t AACOutputStreamUsed(const AACOutputStream* s);
uint32_t AACOutputStreamFrames(const AACOutputStream* s);
bufstream* AACOutputStreamRecord(AACOutputStream* s);

// The WAVEFORMATEX fields of a connected input type.
struct AACInputFormat {
  WORD tag = 0, channels = 0, block_align = 0, bits = 0, extra = 0;
  DWORD rate = 0, avg_bytes = 0;
};
// False for a type without a format block long enough for the PCM fields.
bool AACReadInputFormat(const AM_MEDIA_TYPE& mt, AACInputFormat* f);

class CAACEncFilter : public CTransformFilter, public AACEncHost, public ISpecifyPropertyPages {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  CAACEncFilter(IUnknown* outer, HRESULT* phr);
  ~CAACEncFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetPages(CAUUID* pages) override;

  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) override;
  HRESULT StartStreaming() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;

  // AACEncHost
  bool Stopped() override;
  void InputFormat(int* channels, int* rate) override;
  void OutputTypeChanged() override;

  AACEncConfig& Config() { return config_; }
  AACEncSettings Settings() { return config_.Snapshot(); }
  int SamplesPerFrame() const { return samples_per_frame_; }

 private:
  struct Engine;
  bool InputConnected() { return m_pInput && m_pInput->IsConnected(); }
  HRESULT OpenEngine();
  void Reopen();
  void ResetTiming();
  void SetFrameTiming();
  // Pushes PCM (none: one zero-filled chunk) into the buffer; the bytes written, or -1.
  int PushPcm(const uint8_t** input, long* remaining, uint8_t* buffer, uint32_t length, uint32_t* frames);
  void Deliver(IMediaSample* sample, int bytes, uint32_t frames);
  void Drain();

  AACEncConfig config_;
  AACInputFormat input_{};
  Engine* engine_ = nullptr;
  bool sbr_available_ = false, ps_available_ = false;
  // Streaming state (the streaming thread under the receive lock; a flush under it too).
  bool drained_ = true;
  bool output_type_pending_ = false;
  bool reopen_needed_ = true;
  int64_t time_base_ = -1;
  int64_t expected_input_ = 0;
  int64_t output_offset_ = 0;
  int64_t input_position_ = 0;
  int64_t output_position_ = 0;
  int samples_per_frame_ = 1024;
  int block_align_ = 4;
  double byte_duration_ = 0;
  double frame_duration_ = 0;
  double fraction_ = 0;
  struct Gap {
    int64_t position = 0, gap = 0;
    bool free = true;
  };
  Gap ring_[4];
  int ring_write_ = 0, ring_read_ = 0;
};
