// The Layer II audio encoder filter: 16-bit PCM on "XForm In", MPEG audio Layer I or II
// frames on "XForm Out", one frame per output sample, written by the encoder library straight
// into the samples through the filter's delivery stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "L2Settings.h"
#include "com/persist.h"
#include "dshow/transform.h"

inline constexpr GUID MEDIASUBTYPE_MPEG1AudioPayload_L2 = {0x00000050, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_PCM_ALT = {0x5C8DF20E, 0x3C17, 0x4E1F, {0x95, 0xDF, 0xE1, 0x75, 0x28, 0xC5, 0xAA, 0xB5}};
inline constexpr HRESULT kL2TypeRefused = static_cast<HRESULT>(0x80040248);

class CL2EncFilter : public CTransformFilter, public L2EncHost, public ISpecifyPropertyPages {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  CL2EncFilter(IUnknown* outer, HRESULT* phr);
  ~CL2EncFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetPages(CAUUID* pages) override;

  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  // L2EncHost
  bool Stopped() override;
  void SettingsInstalled() override;
  void ReconnectOutput() override;

  L2EncConfig& Config() { return config_; }
  L2EncSettings Settings() { return config_.Snapshot(); }

  // The delivery side of the stream.
  HRESULT GetSampleBuffer(uint8_t** buffer, uint32_t* capacity);
  void DeliverSample(uint32_t length);

  // Changes the connected output to `mt` on the live connection: the downstream pin must
  // accept it; VFW_E_BUFFERS_OUTSTANDING is retried for 2 s at most, then the old type stays.
  HRESULT ChangeOutputType(const CMediaType& mt);

 private:
  struct Context;
  bool InputConnected() { return m_pInput && m_pInput->IsConnected(); }
  void StoreInput(const AM_MEDIA_TYPE& mt);
  HRESULT OpenContext();
  void EndContext(bool abort);
  void RestartContext();
  void ResetTiming();

  L2EncConfig config_;
  Context* context_ = nullptr;
  WORD in_channels_ = 0;
  DWORD in_rate_ = 0;
  bool empty_run_ = true;
  std::atomic<bool> flushing_{false};
  std::atomic<bool> settings_changed_{false};  // a commit installed new settings  // set by the flushing thread, read by Receive
  int64_t first_time_ = -1;
  int64_t expected_input_ = 0;
  int64_t output_offset_ = 0;
  int64_t input_frames_ = 0;
  int64_t output_frames_ = 0;
  int samples_per_frame_ = 1152;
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
  IMediaSample* out_sample_ = nullptr;
  std::vector<int16_t> mono_;  // the mixed-down PCM of one input sample
};
