// Settings of the AAC encoder filter: the settings block, the identifiers of its parameters,
// the AudioSpecificConfig builder, the engine's settings words made from the block, and the
// module configuration with its change hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "SerialConfig.h"
#include "aacaenc.h"

inline constexpr CLSID CLSID_AACEncoder = {0xC9D92CC8, 0x4943, 0x4F3D, {0xAC, 0x9E, 0x81, 0xEA, 0x6C, 0xC4, 0x36, 0x40}};
inline constexpr ULONG kAACStoredVersion = 3;
inline constexpr const char16_t* kAACFilterName = u"Korvane (Zandu) AAC Encoder";
inline constexpr const char16_t* kAACRegistryKey = u"Software\\Korvane (Zandu)\\Korvane (Zandu) AAC Encoder";
inline constexpr const char* kAACNotStopped = "The filter graph is not stopped";

struct AACEncSettings {
  int32_t bitrate_index;  // 0 to 27 (aacaenc_bitrate_kbps)
  int32_t version;        // 0 MPEG-4, 1 MPEG-2
  int32_t object_type;    // 1 low complexity
  int32_t output_format;  // 0 raw, 1 ADTS
  int32_t output_sample_size;
  int32_t preset;
  int32_t cutoff;
  int32_t vbr;
  int32_t vbr_mode;  // 1 to 9
  int32_t sbr;
  int32_t ps;
  int32_t frames_encoded;
  int32_t output_bytes;
  int32_t sample_rate;
  int32_t sbr_core_rate;
  int32_t channel_config;
  int32_t ps_core_channels;
  int32_t sbr_available;
  int32_t ps_available;
};

namespace aac_id {
inline constexpr GUID bitrate = {0xBDD50372, 0x38E2, 0x4A26, {0xBA, 0x15, 0x48, 0x2B, 0x70, 0xEE, 0x13, 0x6C}};
inline constexpr GUID version = {0xFD882E86, 0xDCC2, 0x4120, {0xA6, 0xEF, 0xE6, 0xE8, 0x5B, 0xC2, 0xD0, 0x59}};
inline constexpr GUID object_type = {0x49C7EB31, 0x2E21, 0x41EF, {0x92, 0xBE, 0x46, 0xC9, 0x10, 0x47, 0x45, 0xDE}};
inline constexpr GUID output_format = {0xEEAE27E3, 0xD553, 0x4DB0, {0xA8, 0x3E, 0xE7, 0x28, 0x80, 0x33, 0xA0, 0xB7}};
inline constexpr GUID output_sample_size = {0x32DAF502, 0x17D2, 0x4CFD, {0xAB, 0xD9, 0xCF, 0x5C, 0x0F, 0x44, 0x7D, 0x0B}};
inline constexpr GUID preset = {0x0D6239BD, 0xE7DC, 0x4DDB, {0xAB, 0x8D, 0xC2, 0x1E, 0x8A, 0xFD, 0xA7, 0x1C}};
// The rest share one stem and differ in the last byte.
#define AAC_ID(last) {0x553936E3, 0xD553, 0x4DB0, {0xA8, 0x3E, 0xE7, 0x28, 0x80, 0x33, 0xA0, last}}
inline constexpr GUID cutoff = AAC_ID(0x00);
inline constexpr GUID vbr = AAC_ID(0x01);
inline constexpr GUID vbr_mode = AAC_ID(0x02);
inline constexpr GUID sbr = AAC_ID(0x03);
inline constexpr GUID frames_encoded = AAC_ID(0x04);
inline constexpr GUID output_bytes = AAC_ID(0x05);
inline constexpr GUID sample_rate = AAC_ID(0x06);
inline constexpr GUID sbr_core_rate = AAC_ID(0x07);
inline constexpr GUID ps = AAC_ID(0x08);
inline constexpr GUID channel_config = AAC_ID(0x09);
inline constexpr GUID ps_core_channels = AAC_ID(0x0A);
inline constexpr GUID sbr_available = AAC_ID(0x0B);
inline constexpr GUID ps_available = AAC_ID(0x0C);
#undef AAC_ID
}  // namespace aac_id

// The AudioSpecificConfig of an AAC stream into `buffer` (cleared first): 2 bytes, or 5 with
// spectral band replication signalled explicitly when the core rate has an index. 0 for no
// buffer, len <= 4, an object type of 32 or more, a rate <= 0 or a channel count outside 1 to 14.
int BuildAudioSpecificConfig(uint8_t* buffer, int len, int object_type, int sample_rate, int channels, bool sbr,
                             bool ps);

// The values of a block that an engine run depends on.
struct AACSnapshot {
  int32_t bitrate_index, mpeg4, object_type, output_format, vbr, vbr_mode, cutoff, sbr, ps, channels, sample_rate;
};
AACSnapshot AACSnapshotOf(const AACEncSettings& s, int channels, int sample_rate);
// The engine's settings words of a snapshot (after the engine's defaults).
void AACEngineWords(const AACSnapshot& s, int32_t* words);
// The printer the filter gives the engine: its messages (at most 299 characters) replace the
// previous one in a buffer per thread.
void* AACEngineLookup(const char* name);
const char* AACEngineMessage();
// Whether the engine takes the channel count and rate (the format probe).
bool AACEngineTakesFormat(int channels, int sample_rate);
// The capability probe: whether the engine codes SBR and PS.
void AACEngineCapabilities(bool* sbr, bool* ps);

// What the configuration asks of its filter.
class AACEncHost {
 public:
  virtual ~AACEncHost() = default;
  virtual bool Stopped() = 0;
  // Channel count and sample rate of the connected input (0, 0 without one).
  virtual void InputFormat(int* channels, int* rate) = 0;
  // The output type changed: re-typed at the next delivery while running, else reconnected.
  virtual void OutputTypeChanged() = 0;
};

class AACEncConfig : public FilterSerialConfig<AACEncSettings> {
 public:
  explicit AACEncConfig(AACEncHost* host, IUnknown* owner = nullptr);
  ~AACEncConfig() override;

  HRESULT CheckStoredVersion() override { return StoredVersion() == kAACStoredVersion ? S_OK : E_FAIL; }

  // Runs the engine's check on the block with the input format and writes back what the
  // engine adjusted. E_FAIL (nothing written) when the engine refuses; `sbr_ps_changed` tells
  // whether spectral band replication or parametric stereo came back different.
  HRESULT CheckWithEngine(AACEncSettings* s, bool* sbr_ps_changed);
  // The input format changed (the filter's SetMediaType): the rate, the channel config, the
  // check, the core values. True when a core value changed.
  bool InputChanged(int channels, int rate);
  // Reports every parameter to the notify sinks.
  void NotifyAll();
  // Changes the block in force and the live block together (counters, availability).
  template <class F>
  void Edit(F f) {
    std::lock_guard<std::mutex> g(live_lock_);
    f(block_);
    f(installed_);
  }

 private:
  // The change hook's work under the lock; `output_changed` asks for the host's re-typing.
  HRESULT Hook(LONG count, const GUID* ids, DWORD reason, bool* output_changed) override;
  void FollowUp() override;

  AACEncHost* host_;
};
