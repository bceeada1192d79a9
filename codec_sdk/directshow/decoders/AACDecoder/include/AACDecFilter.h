// The AAC audio decoder filter: AAC (raw access units under an AudioSpecificConfig, or ADTS
// frames) on "XForm In", 16-bit PCM on "XForm Out", decoded by the AAC decoder engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "ModuleConfig.h"
#include "aacadec.h"
#include "com/persist.h"
#include "dshow/transform.h"

inline constexpr CLSID CLSID_AACAudioDecoder = {0x55E5EEC6, 0xB6A5, 0x41E1, {0x91, 0x54, 0xF5, 0xCC, 0xD9, 0x20, 0x50, 0x1A}};
inline constexpr const char16_t* kAACDecFilterName = u"Korvane (Zandu) AAC Decoder";
inline constexpr ULONG kAACDecStoredVersion = 2;
inline constexpr GUID kAACDecDeliveryId = {0x12FE5670, 0xDCC2, 0x4120, {0xA6, 0xEF, 0xE6, 0xE8, 0x5B, 0xC2, 0x00, 0x00}};
inline constexpr GUID kAACDecBitDepthId = {0x12FE5670, 0xDCC2, 0x4120, {0xA6, 0xEF, 0xE6, 0xE8, 0x5B, 0xC2, 0x00, 0x01}};
// The input subtypes: 0x00FF, 0xA106, 0x0278 and 'MP4A'.
inline constexpr GUID MEDIASUBTYPE_AAC_A106 = FourCCGuid(0xA106);
inline constexpr GUID MEDIASUBTYPE_AAC_0278 = FourCCGuid(0x0278);
inline constexpr GUID MEDIASUBTYPE_MP4A = FourCCGuid(MakeFourCC('M', 'P', '4', 'A'));
inline constexpr DWORD kAACDecSampleBytes = 32768;

enum AACDecEnum : int32_t {};
struct AACDecSettings {
  AACDecEnum channel_delivery;  // 0 Both, 1 First, 2 Second
  AACDecEnum bit_depth;         // 0 "8 bit", 1 "16 bit" (the output is 16-bit either way)
};

class CAACDecFilter;

class AACDecConfig : public KVModuleConfigImpl<AACDecSettings> {
 public:
  AACDecConfig(CAACDecFilter* filter, IUnknown* owner);
  ~AACDecConfig() override;
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return owner_->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }
  HRESULT CheckStoredVersion() override { return StoredVersion() == kAACDecStoredVersion ? S_OK : E_FAIL; }
  HRESULT OnParamsChanged(LONG count, const GUID* ids, DWORD reason) override;
  AACDecSettings& Block() { return block_; }

 private:
  CAACDecFilter* filter_;
  IUnknown* owner_;
  AACDecSettings block_{};
};

class CAACDecFilter : public CTransformFilter, public ISpecifyPropertyPages {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  // `engine` replaces the engine's opener (tests); null opens the engine.
  explicit CAACDecFilter(IUnknown* outer, bufstream* engine = nullptr);
  ~CAACDecFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetPages(CAUUID* pages) override;

  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }

  // The change hook's work, under the filter's critical section.
  void DeliveryChanged(int32_t delivery);
  void BitDepthChanged(int32_t depth);

  AACDecConfig& Config() { return config_; }
  WAVEFORMATEX OutputFormat();
  int32_t MaxChannels() const { return max_channels_; }

 private:
  int32_t Aux(uint32_t id, void* ptr = nullptr, uint32_t size = 0) {
    return engine_->auxinfo(engine_, 0, id, ptr, size);
  }
  // Configures the engine with the format block's AudioSpecificConfig: its configured rate and
  // channels, or false when the engine refused it.
  bool Configure(const CMediaType& mt, int32_t* rate, int32_t* channels);
  // The output format for n channels at r Hz; true when it changed.
  bool ComputeFormat(int n, int r);
  void Deliver(IMediaSample* sample, std::vector<uint8_t>* expanded, uint32_t bytes, const aacadec_info& info);

  CCritSec lock_;
  AACDecConfig config_;
  bufstream* engine_ = nullptr;
  int32_t max_channels_ = 0;
  WAVEFORMATEX wfx_{};
  int32_t stream_rate_ = 44100;
  aacadec_info current_{};
  int64_t running_ = 0;
  bool format_change_ = false;
  bool reinit_ = false;
  int32_t delivery_ = 0;
  int32_t bit_depth_ = 1;
  std::vector<uint8_t> scratch_, expanded_;
};

// Mono or stereo: 0x3 (any other count beyond 8 too); the masks of 3 to 8 channels.
DWORD AACDecChannelMask(int channels);
