// Settings of the Layer II audio encoder filter: the settings block (the encoder library's
// record followed by the filter's own fields), the identifiers of its parameters, the rate
// tables, and the module configuration with its change hook.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "SerialConfig.h"
#include "mpgaout.h"

inline constexpr CLSID CLSID_L2AudioEncoder = {0xE7EB7B10, 0xD4AC, 0x4E4F, {0xB5, 0x91, 0x9C, 0x13, 0x2C, 0x2D, 0xEF, 0xDE}};
inline constexpr ULONG kL2StoredVersion = 1;
inline constexpr const char16_t* kL2FilterName = u"Korvane (Zandu) Layer II Audio Encoder";
inline constexpr const char* kL2KeyStem = "Software\\Korvane (Zandu)\\Korvane (Zandu) Layer II Audio Encoder\\";

struct L2EncSettings {
  mpeg_a_settings rec;
  int32_t l1_bitrate;  // Layer I bit-rate index
  int32_t l2_bitrate;  // Layer II bit-rate index
  int32_t input_rate;
  int32_t input_channels;
  int32_t output_channels;
  int32_t out_sample_size;
};

namespace l2_id {
inline constexpr GUID audio_mode = {0x706A844B, 0x462C, 0x49B2, {0x99, 0x1C, 0x13, 0x19, 0x88, 0xF3, 0xDD, 0x64}};
inline constexpr GUID l1_bitrate = {0x43662000, 0x6552, 0x4F28, {0x81, 0xC7, 0x42, 0x27, 0x04, 0x8B, 0x0A, 0x41}};
inline constexpr GUID l2_bitrate = {0x43662001, 0x6552, 0x4F28, {0x81, 0xC7, 0x42, 0x27, 0x04, 0x8B, 0x0A, 0x41}};
inline constexpr GUID copyright = {0xA5FF8C33, 0x56F6, 0x423D, {0xB6, 0x68, 0x26, 0x07, 0x8B, 0x5B, 0xEC, 0x6C}};
inline constexpr GUID original = {0x436DCDBA, 0x6552, 0x4F28, {0x81, 0xC7, 0x42, 0x27, 0x04, 0x8B, 0x0A, 0x41}};
inline constexpr GUID crc = {0x597881AE, 0xE89C, 0x4AC8, {0xA1, 0x5A, 0xBA, 0x3D, 0xB2, 0xBD, 0xC1, 0x5A}};
inline constexpr GUID layer = {0xCEE43546, 0x6CBB, 0x41D6, {0xBA, 0x5E, 0xDE, 0x03, 0x8D, 0xDC, 0xE7, 0xD0}};
inline constexpr GUID psych_model = {0x23648FA1, 0x4848, 0x48EB, {0xA5, 0x0F, 0x39, 0x88, 0x1A, 0xAB, 0x25, 0xB7}};
inline constexpr GUID emphasis = {0xB7974B53, 0x1BBC, 0x48FF, {0xB1, 0xCA, 0xD3, 0x1B, 0x89, 0x8E, 0x18, 0x60}};
inline constexpr GUID private_bit = {0xB443BDA7, 0xB30F, 0x4765, {0xA9, 0x7C, 0x8B, 0xC6, 0x5E, 0xB2, 0x24, 0x45}};
inline constexpr GUID out_sample_size = {0x32DAF502, 0x17D2, 0x4CFD, {0xAB, 0xD9, 0xCF, 0x5C, 0x0F, 0x44, 0x7D, 0x0B}};
inline constexpr GUID input_rate = {0xC2778C34, 0xA7C2, 0x423D, {0xB6, 0x68, 0x26, 0x07, 0x8B, 0x5B, 0xEC, 0x09}};
inline constexpr GUID input_channels = {0x111F8C33, 0xA702, 0x423D, {0xB6, 0x68, 0x26, 0x07, 0x8B, 0x5B, 0xEC, 0x88}};
inline constexpr GUID output_channels = {0x111F8C34, 0xA7C2, 0x423D, {0xB6, 0x68, 0x26, 0x07, 0x8B, 0x5B, 0xEC, 0x88}};
}  // namespace l2_id

// The bit rates (kbit/s) of the indexes 0 to 14 of Layer I and Layer II.
extern const int kL2LayerIRates[15];
extern const int kL2LayerIIRates[15];
// The bit rate in bit/s of a block's layer and index.
int L2BitRate(const L2EncSettings& s);

class L2EncHost {
 public:
  virtual ~L2EncHost() = default;
  virtual bool Stopped() = 0;
  // New settings are in force: a running context is ended and reopened with them.
  virtual void SettingsInstalled() = 0;
  // The output type changed while stopped: the output pin is reconnected when connected.
  virtual void ReconnectOutput() = 0;
};

class L2EncConfig : public FilterSerialConfig<L2EncSettings> {
 public:
  explicit L2EncConfig(L2EncHost* host, IUnknown* owner = nullptr);
  ~L2EncConfig() override;

  HRESULT CheckStoredVersion() override { return StoredVersion() == kL2StoredVersion ? S_OK : E_FAIL; }
  // ApplyPending unless another thread is committing (then S_FALSE): for callers holding the
  // filter's locks, which a commit's reconnection of the output may wait for.
  HRESULT ApplyPendingIfFree() { return TryApplyPending(); }
  // The input format's figures (read-only fields): channels, rate and the output channels.
  void SetInput(int channels, int rate);

 private:
  static void* Lookup(const char* name);
  // The audio library's printer type: int (*)(const char*, ...).
  static int ErrPrintf(const char* format, ...);

  // The change hook's work under the lock (the library's last message of a refused commit is
  // LastError); `output_changed` asks for the host's reconnection.
  HRESULT Hook(LONG count, const GUID* ids, DWORD reason, bool* output_changed) override;
  void FollowUp() override;

  L2EncHost* host_;
};
