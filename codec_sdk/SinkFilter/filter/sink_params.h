// The sink filter's settings block and its parameter set: 17 parameters over the block (the
// settings, the hidden file limit and the read-only statistics), the stored-format version 3
// and the registry key of the host program.
#pragma once

#include <cstdint>
#include <string>

#include "ModuleConfig.h"
#include "zandusf.h"

namespace sink {

inline constexpr size_t kNameChars = 260;

struct sink_settings {
  WCHAR file_name[kNameChars] = {};
  WCHAR index_ext[kNameChars] = {};
  uint32_t index_switch = 0;
  uint32_t crop_mode = 0;
  uint32_t output_mode = 1;
  unsigned long long crop_size = 1024;
  unsigned long long file_bytes = 0, total_bytes = 0, total_frames = 0, file_frames = 0;
  long long start_time = 0, total_time = 0, file_time = 0;
  uint32_t stream_type = 0, stream_id = 224, stream_pid = 101, max_files = 0;
};

inline constexpr ULONG kStoredVersion = 3;

// The parameter set: its change hook and stored-version check go to the filter.
class CSinkConfig : public KVModuleConfigImpl<sink_settings> {
 public:
  using Hook = HRESULT (*)(void* owner, LONG count, const GUID* ids);
  CSinkConfig(sink_settings* block, Hook hook, void* owner);
  ~CSinkConfig() override;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  void SetOuter(IUnknown* outer) { outer_ = outer; }

  HRESULT CheckStoredVersion() override { return StoredVersion() == kStoredVersion ? S_OK : E_FAIL; }
  HRESULT OnParamsChanged(LONG count, const GUID* ids, DWORD reason) override;

  // The text of the hook's last refusal (empty when it set none).
  std::u16string LastError() const;
  void SetLastError(const std::u16string& text);

 private:
  Hook hook_;
  void* owner_;
  IUnknown* outer_ = nullptr;
  mutable std::mutex error_lock_;
  std::u16string error_;
};

// "Software\Korvane\Korvane Sink Filter\" and the host program's file name; empty when the
// program's name cannot be determined.
std::u16string SettingsKey();

// Reads a parameter's pending value (the latest set, committed or not).
HRESULT PendingValue(KVModuleConfig* config, const GUID& id, VARIANT* out);

}  // namespace sink
