// The settings' registry keys: per host program under "Software\Korvane\<filter name>\", with
// "Default" in place of the host's name as the fallback for loading and the first save.
#include "FilterFrame.h"
#include "H264DecSettings.h"
#include "registry/registry.h"

namespace {

const char kFixed[] = "Software\\Korvane\\Korvane AVC/H.264 Video Decoder\\";

bool KeyExists(const std::u16string& key) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

}  // namespace

std::u16string H264DecConfig::HostKey(const char* program_path) { return FilterFrameHostKey(kFixed, program_path); }

std::u16string H264DecConfig::DefaultKey() {
  std::u16string key;
  for (const char* c = kFixed; *c; ++c) key += static_cast<char16_t>(*c);
  return key + u"Default";
}

void H264DecConfig::LoadSettings(const char* program_path) {
  const std::u16string host = HostKey(program_path);
  if (host.empty()) return;  // no host name: the defaults stay
  const std::u16string key = KeyExists(host) ? host : DefaultKey();
  if (FAILED(LoadFromRegistry(HKEY_CURRENT_USER, key.c_str(), TRUE))) ResetToDefaults();
  // What was loaded is no change of this filter's life.
  changed_ = false;
}

void H264DecConfig::SaveSettings(const char* program_path) {
  const std::u16string host = HostKey(program_path);
  if (host.empty()) return;
  if (changed_) {
    SaveToRegistry(HKEY_CURRENT_USER, host.c_str(), TRUE);
    return;
  }
  const std::u16string fallback = DefaultKey();
  if (!KeyExists(fallback)) SaveToRegistry(HKEY_CURRENT_USER, fallback.c_str(), TRUE);
}
