// The demultiplexer's settings record and its parameter table.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "ModuleConfig.h"

enum _eStreamType : int32_t {
  ST_UNKNOWN = 0, ST_SYSTEM, ST_PROGRAM, ST_TRANSPORT, ST_MPEG2_VIDEO, ST_PVA, ST_MPEG2_AUDIO, ST_AC3,
  ST_H264_VIDEO, ST_MPEG4_VIDEO, ST_VC1_VIDEO, ST_H263_VIDEO, ST_MP4, ST_AAC, ST_MPEG1_VIDEO, ST_MPEG1_AUDIO,
  ST_DIV3_VIDEO, ST_DIV4_VIDEO, ST_DIV5_VIDEO, ST_DEDARADOZ_H264, ST_PCM_AUDIO, ST_DVD_SUBPICTURES,
};
enum EInitMode : int32_t { INIT_NORMAL = 0, INIT_SIMPLE = 1 };
enum EModeIndexing : int32_t { INDEX_DISABLED = 0, INDEX_AUTO_LOAD, INDEX_AUTO_CREATE, INDEX_AUTO_CREATE_STORE };

constexpr size_t kIndexNameChars = 260;  // with the terminator

struct EConfig {
  EConfig();
  // True when the records differ in what the user can change on the Settings page.
  bool Differs(const EConfig& other) const;
  // Disable navigation, subpicture support and init mode into a module, then applied.
  HRESULT WriteToModule(IModuleConfig* module) const;
  // Stream type, disable navigation, subpicture support and init mode from a module.
  HRESULT ReadFromModule(IModuleConfig* module);

  _eStreamType streamType;
  bool subpictureSupport;
  EInitMode initMode;
  uint32_t modeWord;
  unsigned long initDataLength;
  bool disableNavigation;
  bool alwaysPtsNavigation;
  bool disableNavigationScan;
  bool disableNavigationInitScan;
  long long externalSpecifiedDuration;
  long long ptsJumpThreshold;
  long long baseTime;
  EModeIndexing indexingMode;
  WCHAR indexToLoad[kIndexNameChars];
  WCHAR indexToSave[kIndexNameChars];
};

// The parameters' GUIDs, in table order.
inline constexpr GUID PARAM_STREAM_TYPE = {0x59D26E5F, 0x6C2A, 0x4406, {0xB9, 0xB8, 0x19, 0xB6, 0xA1, 0xC8, 0x7E, 0xE1}};
inline constexpr GUID PARAM_SUBPICTURE = {0x9DA8B680, 0x8F52, 0x4A88, {0x80, 0x6D, 0xEB, 0xEB, 0x28, 0x9B, 0xBB, 0x25}};
inline constexpr GUID PARAM_INIT_MODE = {0x64B52AAA, 0xC4E5, 0x45BE, {0xAD, 0x97, 0x82, 0xB5, 0xE2, 0x47, 0xFF, 0xCA}};
inline constexpr GUID PARAM_INIT_DATA_LENGTH = {0x2BB2DCDC, 0xE4AD, 0x4EA6, {0xB3, 0xC7, 0x7D, 0x5A, 0xCA, 0x98, 0x39, 0x68}};
inline constexpr GUID PARAM_DISABLE_NAV_SCAN = {0x4CEC0C13, 0xA72D, 0x42E4, {0x90, 0xDF, 0xCE, 0x8B, 0x91, 0xD5, 0xC5, 0xE1}};
inline constexpr GUID PARAM_DISABLE_NAV = {0x36CBFB53, 0x6D75, 0x4CCD, {0xB6, 0x7A, 0xCF, 0xA4, 0x09, 0x3E, 0x20, 0xF3}};
inline constexpr GUID PARAM_ALWAYS_PTS_NAV = {0xF02C83CA, 0x29E3, 0x4044, {0xBF, 0xD4, 0x59, 0x90, 0x6D, 0x35, 0x86, 0x83}};
inline constexpr GUID PARAM_DISABLE_NAV_INIT_SCAN = {0x25A0589F, 0xC6AE, 0x40B1, {0x99, 0x8E, 0xFD, 0xF1, 0x45, 0xAC, 0xA5, 0xEC}};
inline constexpr GUID PARAM_EXTERNAL_DURATION = {0xAC02E7D0, 0x19D2, 0x4FFE, {0x90, 0xE4, 0xDD, 0x72, 0x85, 0xE1, 0x51, 0x5D}};
inline constexpr GUID PARAM_PTS_JUMP_THRESHOLD = {0xFE8522C7, 0xE8E6, 0x44A2, {0xB6, 0x1A, 0xDF, 0x72, 0xEC, 0xA6, 0xDB, 0x45}};
inline constexpr GUID PARAM_BASE_TIME = {0x84512624, 0xA6CE, 0x4537, {0xB0, 0xD7, 0x2D, 0x10, 0xBA, 0x8D, 0xE6, 0xC1}};
inline constexpr GUID PARAM_INDEXING_MODE = {0x8CD97D7F, 0x6606, 0x4ACD, {0x87, 0x32, 0x3F, 0x7A, 0x84, 0x86, 0x2E, 0xD2}};
inline constexpr GUID PARAM_INDEX_TO_LOAD = {0xB64E15C7, 0x57AB, 0x40D9, {0xBD, 0x91, 0x5A, 0x7F, 0xD0, 0x29, 0xF0, 0x71}};
inline constexpr GUID PARAM_INDEX_TO_SAVE = {0x97C096E0, 0x3B2E, 0x4B56, {0xA0, 0x30, 0x21, 0x64, 0xD3, 0xB9, 0x40, 0xF9}};

// The demultiplexer filter's class identifier, which the persisted settings report.
inline constexpr CLSID CLSID_ZanduMpegDemultiplexer = {0x01C387D0, 0xE31C, 0x4630, {0x99, 0x31, 0x12, 0xC2, 0x87, 0xF6, 0x2A, 0x4B}};

// The parameter table over a record.
class KVConfig : public KVModuleConfigImpl<EConfig> {
 public:
  explicit KVConfig(EConfig* working);
};

// The demultiplexer's configuration: the lock, the working record the parameters point into
// and the committed snapshot the streaming code reads. The filter supplies IUnknown and
// OnParamsChanged, which calls PublishSettings.
// The records and their lock, built before the parameter table that points into them.
struct DemuxerConfigRecords {
  std::recursive_mutex lock_;
  EConfig working_;
  EConfig committed_;
};

class DemuxerConfig : protected DemuxerConfigRecords, public KVConfig {
 public:
  DemuxerConfig();
  ~DemuxerConfig() override;

  // The committed snapshot; it keeps its address for the object's life.
  const EConfig* GetSettings();
  EConfig* CopySettings(EConfig* out);
  void SetStreamType(_eStreamType type);
  void SetBaseTime(long long time);
  // Both index names of both records; a path that does not fit is refused whole (E_INVALIDARG).
  HRESULT SetIndexFileNames(const WCHAR* path);
  // Copies the working record into the committed snapshot under the lock.
  void PublishSettings();

  HRESULT CheckStoredVersion() override;

  // Client calls run under the configuration lock (it is recursive, so the hook may take it).
  HRESULT SetValue(const GUID* id, VARIANT* value) override;
  HRESULT GetValue(const GUID* id, VARIANT* value) override;
  HRESULT ApplyPending(DWORD reason) override;
  HRESULT DiscardPending() override;
  HRESULT ResetToDefaults() override;
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clear_dirty) override;
  HRESULT SaveToRegistry(HKEY root, LPCWSTR key, BOOL readable) override;
  HRESULT LoadFromRegistry(HKEY root, LPCWSTR key, BOOL readable) override;

  // The settings the filter loads at creation: the host key when it exists, else "\Default"
  // (read, then written back so it holds every stored value), then applied. `host_path` is the
  // executable's path (null: this process's).
  HRESULT LoadSettings(const char* host_path = nullptr);
  // The settings the filter saves at destruction, under the host key.
  HRESULT SaveSettings(const char* host_path = nullptr);
  // The key LoadSettings reads: the host key when it exists, else the default key.
  static std::u16string LoadKeyName(const char* host_path = nullptr);
};

// "Software\Korvane (Zandu)\Korvane (Zandu) MPEG Demultiplexer\" as a new BSTR (throws
// std::bad_alloc when it cannot be allocated).
BSTR BuildSettingsKeyName();
// The host key's name for an executable path: the base key, a backslash and the name after the
// path's last '/'; empty when there is no such name of more than zero characters.
std::u16string HostSettingsKeyName(const char* host_path);
std::u16string DefaultSettingsKeyName();
