// The AVC video decoder filter's settings: the settings block, its nineteen parameters, the
// values they map to in the decoder library, and the configuration object with its change
// hook and registry keys.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "ModuleConfig.h"

inline constexpr CLSID CLSID_H264VideoDecoder = {0x3D747404, 0x4CA2, 0x40B1, {0xB1, 0xEF, 0xDC, 0x94, 0xE5, 0xDA, 0x27, 0xC6}};
inline constexpr const char16_t* kH264DecFilterName = u"Korvane AVC/H.264 Video Decoder";
inline constexpr ULONG kH264DecStoredVersion = 102;

enum H264DecEnum : int32_t {};

struct H264DecSettings {
  H264DecEnum threading;       // "SMP": 1 Auto, 2 By pictures, 3 By slices, 0 Off
  H264DecEnum deblocking;      // 0 Standard, 1 Reference only, 2 Off
  H264DecEnum deinterlacing;   // 4 Auto, 0 Weave, 3 VMR, 2 Field interpolation, 1 Vertical smoothing
  H264DecEnum quality;         // 0 Obey quality messages, 1 Skip none, 3 Skip B, 4 Skip PB
  H264DecEnum synchronizing;   // 0 PTS, 1 PTS (reference only), 2 Off, 3 Direct timestamps
  H264DecEnum rate;            // 0 Field rate, 1 Frame rate, 2 Fixed rate
  double fixed_rate;
  int64_t media_time_start;
  int64_t media_time_stop;
  uint32_t decoded_frames;
  uint32_t skipped_frames;
  H264DecEnum osd;
  H264DecEnum fields_reordering;  // 0 Off, 1 Invert flags, 2 Invert fields
  H264DecEnum reorder_condition;  // 0 Always, 1 Top field is first, 2 Bottom field is first
  H264DecEnum double_rate;
  H264DecEnum error_concealment;  // 0 Off, 1 Don't show frames with errors
  H264DecEnum chroma_upsampling;
  H264DecEnum format_type;        // 0 VideoInfo, 1 VideoInfo2, 2 Both
  H264DecEnum error_resilience;   // 0 Skip till Intra, 1 Skip till IDR, 2 Decode anyway
};

namespace h264dec_id {
#define H264DEC_ID(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  inline constexpr GUID name = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}
H264DEC_ID(quality, 0x9CF1A330, 0xE72B, 0x4A6D, 0xBB, 0xE8, 0x19, 0x95, 0x95, 0x94, 0x45, 0x46);
H264DEC_ID(error_resilience, 0x23E71B01, 0xF642, 0x4A66, 0x8C, 0x90, 0x97, 0x49, 0xA5, 0xC0, 0x94, 0xA4);
H264DEC_ID(error_concealment, 0xBB8F00E9, 0x655B, 0x47C4, 0x96, 0x6A, 0xA4, 0xB4, 0xBB, 0xF8, 0xD2, 0xD2);
H264DEC_ID(deblocking, 0x8DE7DD1D, 0xF577, 0x4531, 0xAB, 0xCD, 0xF1, 0x5B, 0xF5, 0xF0, 0xCC, 0xF7);
H264DEC_ID(chroma_upsampling, 0x9CF1A333, 0xE72B, 0x4A6D, 0xBB, 0xE8, 0x19, 0x95, 0x95, 0x94, 0x45, 0x46);
H264DEC_ID(deinterlacing, 0x9CF1A332, 0xE72B, 0x4A6D, 0xBB, 0xE8, 0x19, 0x95, 0x95, 0x94, 0x45, 0x46);
H264DEC_ID(double_rate, 0x9CF1A339, 0xE72B, 0x4A6D, 0xBB, 0xE8, 0x19, 0x95, 0x95, 0x94, 0x45, 0x46);
H264DEC_ID(fields_reordering, 0x9951682E, 0x0F78, 0x4924, 0x92, 0xA4, 0xBD, 0x7B, 0xFB, 0xA3, 0x00, 0x63);
H264DEC_ID(reorder_condition, 0x8AE4A3D8, 0x240B, 0x427D, 0xB8, 0x45, 0x54, 0x74, 0x96, 0x5C, 0xBB, 0x48);
H264DEC_ID(smp, 0x0612C1C6, 0xDEF7, 0x4D01, 0xA0, 0xDA, 0x90, 0xF4, 0x26, 0xF9, 0xB3, 0x12);
H264DEC_ID(synchronizing, 0x24F62768, 0x7740, 0x437F, 0x96, 0x51, 0x9E, 0xD3, 0x47, 0xC0, 0xCA, 0xD6);
H264DEC_ID(rate, 0xAF65371F, 0x7E7D, 0x40A4, 0xA1, 0xBA, 0xAA, 0xFD, 0x10, 0x09, 0x0A, 0xCD);
H264DEC_ID(fixed_rate, 0x1959B33C, 0xDB92, 0x47EC, 0xB4, 0x66, 0x63, 0x08, 0xD9, 0xFB, 0xC0, 0x81);
H264DEC_ID(osd, 0xF5C51906, 0xED89, 0x4C6E, 0x9C, 0x37, 0xA5, 0xCC, 0xB3, 0x4F, 0x53, 0x89);
H264DEC_ID(format_type, 0x110272F6, 0xDA17, 0x4162, 0xB6, 0xBA, 0x86, 0x6C, 0xC5, 0xCB, 0x68, 0x89);
H264DEC_ID(media_time_start, 0x3903A73E, 0x6A89, 0x4E09, 0x8E, 0x9F, 0x95, 0xE8, 0xA5, 0x6F, 0x61, 0x4D);
H264DEC_ID(media_time_stop, 0xBCF5D243, 0xB80E, 0x400A, 0x9B, 0x60, 0x03, 0x5A, 0x1D, 0x3E, 0x5C, 0x38);
H264DEC_ID(decoded_frames, 0x575BA759, 0x6F13, 0x4A84, 0xA1, 0x26, 0x00, 0x5A, 0x55, 0x23, 0xD2, 0x03);
H264DEC_ID(skipped_frames, 0x592A9FAB, 0xCBF8, 0x4592, 0xA0, 0xB2, 0x21, 0xD0, 0xC7, 0x9D, 0xAC, 0xE4);
#undef H264DEC_ID
}  // namespace h264dec_id

// What the settings give the decoder and the filter's processing.
// "Auto" is field interpolation (2); "Double rate" on forces it.
int32_t H264DecEffectiveDeinterlacing(const H264DecSettings& s);
// Request 0x10083's value: Auto -1, By pictures 2, By slices 1, Off 0.
int32_t H264DecThreadMode(const H264DecSettings& s);
// Request 0x10085's value: Standard 1, Reference only 2, Off 0.
int32_t H264DecDeblockMode(const H264DecSettings& s);
// Request 0x10002's flag word.
uint32_t H264DecFlagWord(const H264DecSettings& s);
// The skip level a "Quality" value sets: Skip B (and 2) 1, Skip PB 2, else 0.
int32_t H264DecQualitySkipLevel(int32_t quality);

// What the configuration object asks of the filter that owns it.
struct H264DecHost {
  virtual ~H264DecHost() = default;
  virtual bool FilterStopped() = 0;
  // The settings in force changed while the filter is not stopped: apply them to the decoder.
  virtual void SettingsInstalled() = 0;
  // "Quality" changed: the skip level for the next input sample.
  virtual void QualityChanged(int32_t skip_level) = 0;
  // "Rate interpretation" or "Fixed frame rate" changed while stopped.
  virtual void ReconnectVideo() = 0;
};

// A status value the streaming thread writes while pages and hosts read it: held in an atomic
// of the configuration, the parameter's bound field only mirrors it for the framework.
template <class T>
class H264DecStatusParam : public KVParamImpl<T> {
 public:
  H264DecStatusParam(KVModuleConfig* owner, const GUID* id, T* field, const char* name, std::atomic<T>* value)
      : KVParamImpl<T>(owner, id, false, T{}, field, name, false, false), value_(value) {}
  HRESULT GetValue(VARIANT* v, BOOL) override {
    if (!this->Attached()) return E_UNEXPECTED;
    if (!v) return E_POINTER;
    ValueToVariant(value_->load(), v);
    return S_OK;
  }
  HRESULT SetValue(VARIANT* v, BOOL commit) override {
    T t{};
    const HRESULT hr = this->ConvertForSet(v, &t);
    if (FAILED(hr)) return hr;
    value_->store(t);
    return hr;
  }

 private:
  std::atomic<T>* value_;
};

class H264DecConfig : public KVModuleConfigImpl<H264DecSettings> {
 public:
  H264DecConfig(H264DecHost* host, IUnknown* owner);
  ~H264DecConfig() override;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (owner_) return owner_->QueryInterface(riid, ppv);
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return owner_ ? owner_->AddRef() : 2; }
  ULONG Release() override { return owner_ ? owner_->Release() : 1; }
  HRESULT CheckStoredVersion() override { return StoredVersion() == kH264DecStoredVersion ? S_OK : E_FAIL; }
  HRESULT OnParamsChanged(LONG count, const GUID* ids, DWORD reason) override;
  // The framework's commit, answering E_FAIL when the hook refused a value on the way.
  HRESULT ApplyPending(DWORD reason) override;

  // The settings in force, as the streaming thread reads them (the status fields from the
  // atomics).
  H264DecSettings Snapshot();
  bool Changed() const { return changed_.load(); }

  // Status values written by the streaming thread.
  std::atomic<int64_t> media_start{0}, media_stop{0};
  std::atomic<uint32_t> decoded{0}, skipped{0};

  // Registry: the host key (empty when the host has no name), and the fallback.
  static std::u16string HostKey(const char* program_path = nullptr);
  static std::u16string DefaultKey();
  // Loads at construction: the host key, else "Default"; defaults when that fails.
  void LoadSettings(const char* program_path = nullptr);
  // Saves at destruction: the host key when something changed, else "Default" once.
  void SaveSettings(const char* program_path = nullptr);

 private:
  static KVFace Face();
  // Commits a value without the hook's work (a refused value put back, a derived value).
  void CommitQuietly(const GUID& id, int32_t value);

  H264DecHost* host_;
  IUnknown* owner_;
  H264DecSettings block_{};
  H264DecSettings installed_{};
  std::mutex installed_lock_;
  std::recursive_mutex hook_lock_;
  bool restoring_ = false;
  bool refused_ = false;
  std::atomic<bool> changed_{false};
};
