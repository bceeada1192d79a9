#include "SaveFormatConfig.h"

#include <cstdio>
#include <cstdlib>

#include "PathUtil.h"

namespace {

std::u16string two_decimals(float value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
  return zdpath::Wide(buffer);
}

std::u16string sub_key(const char16_t* key) { return std::u16string(u"Root\\") + key; }

}  // namespace

bool SaveFormatConfig::LoadConfig(const std::u16string& path) {
  tree = std::make_unique<ZdRegTree>();
  try {
    return tree->LoadFile(path);
  } catch (const ZdRegTreeCorrupted&) {
    return false;
  }
}

bool SaveFormatConfig::NewConfig() {
  tree = std::make_unique<ZdRegTree>();
  tree->NewTree();
  return tree->CreateKey(u"", u"Root");
}

void SaveFormatConfig::MakeKey(const char16_t* key) { tree->CreateKey(u"Root", key); }

void SaveFormatConfig::PutNumber(const char16_t* key, const char16_t* name, DWORD value) {
  if (!tree->SetDwordValue(sub_key(key), name, value)) tree->AddDwordValue(sub_key(key), name, value);
}

void SaveFormatConfig::PutString(const char16_t* key, const char16_t* name, const std::u16string& value) {
  if (!tree->SetStringValue(sub_key(key), name, value)) tree->AddStringValue(sub_key(key), name, value);
}

bool SaveFormatConfig::SaveConfig(const std::u16string& path) {
  if (!tree) return false;
  if (!writerClsid.empty()) {
    MakeKey(u"Writer");
    PutString(u"Writer", u"CLSID", writerClsid);
  }
  if (formatType != kNotSet || formatSubType != kNotSet) {
    MakeKey(u"Format");
    if (formatType != kNotSet) PutNumber(u"Format", u"Type", formatType);
    if (formatSubType != kNotSet) PutNumber(u"Format", u"SubType", formatSubType);
  }
  if (!settingFile.empty()) {
    MakeKey(u"SettingFile");
    PutString(u"SettingFile", u"Path", settingFile);
  }
  const bool video = frameRate != 0.0f || width != 0 || height != 0 || quality != 0.0f || keyFrame != 0 ||
                     videoBitRate != 0 || pixelDepth != kNotSet || !videoCodec.empty() || aspectRatio != kNotSet ||
                     arType != kNotSet || interlaced != kNotSet || firstField != kNotSet;
  if (video) {
    const char16_t* k = u"VideoFormat";
    MakeKey(k);
    if (frameRate != 0.0f) PutString(k, u"FrameRate", two_decimals(frameRate));
    if (width != 0) PutNumber(k, u"Width", width);
    if (height != 0) PutNumber(k, u"Height", height);
    if (quality != 0.0f) PutString(k, u"Quality", two_decimals(quality));
    if (keyFrame != 0) PutNumber(k, u"KeyFrame", keyFrame);
    if (videoBitRate != 0) PutNumber(k, u"BitRate", videoBitRate);
    if (pixelDepth != kNotSet) PutNumber(k, u"PixelDepth", pixelDepth);
    if (!videoCodec.empty()) PutString(k, u"Codec", videoCodec);
    if (aspectRatio != kNotSet) PutNumber(k, u"AspectRatio", aspectRatio);
    if (arType != kNotSet) PutNumber(k, u"ARType", arType);
    if (interlaced != kNotSet) PutNumber(k, u"Interlaced", interlaced);
    if (firstField != kNotSet) PutNumber(k, u"FirstField", firstField);
  }
  const bool audio = channels != kNotSet || sampleSize != kNotSet || sampleRate != kNotSet || audioBitRate != 0 ||
                     !audioCodec.empty();
  if (audio) {
    const char16_t* k = u"AudioFormat";
    MakeKey(k);
    if (channels != kNotSet) PutNumber(k, u"Channel", channels);
    if (sampleSize != kNotSet) PutNumber(k, u"SampleSize", sampleSize);
    if (sampleRate != kNotSet) PutNumber(k, u"SampleRate", sampleRate);
    if (audioBitRate != 0) PutNumber(k, u"BitRate", audioBitRate);
    if (!audioCodec.empty()) PutString(k, u"Codec", audioCodec);
  }
  return tree->SaveFile(path);
}

DWORD SaveFormatConfig::GetNumber(const char16_t* key, const char16_t* name, DWORD def) const {
  DWORD value = 0;
  if (tree && tree->GetDwordValue(sub_key(key), name, value)) return value;
  return def;
}

std::u16string SaveFormatConfig::GetWriterCLSID() const {
  std::u16string value;
  if (tree && tree->GetStringValue(u"Root\\Writer", u"CLSID", value)) return value;
  return {};
}

float SaveFormatConfig::GetFrameRate() const {
  std::u16string value;
  if (!tree || !tree->GetStringValue(u"Root\\VideoFormat", u"FrameRate", value)) return 0.0f;
  return static_cast<float>(std::strtod(zdpath::Narrow(value).c_str(), nullptr));
}

DWORD SaveFormatConfig::GetWidth() const { return GetNumber(u"VideoFormat", u"Width", 0); }
DWORD SaveFormatConfig::GetHeight() const { return GetNumber(u"VideoFormat", u"Height", 0); }
DWORD SaveFormatConfig::GetVideoBitRate() const { return GetNumber(u"VideoFormat", u"BitRate", 0); }
DWORD SaveFormatConfig::GetAspectRatio() const { return GetNumber(u"VideoFormat", u"AspectRatio", 0); }
DWORD SaveFormatConfig::GetInterlaced() const { return GetNumber(u"VideoFormat", u"Interlaced", 0); }
DWORD SaveFormatConfig::GetFirstField() const { return GetNumber(u"VideoFormat", u"FirstField", 0); }
DWORD SaveFormatConfig::GetChannels() const { return GetNumber(u"AudioFormat", u"Channel", 2); }
DWORD SaveFormatConfig::GetSampleSize() const { return GetNumber(u"AudioFormat", u"SampleSize", 16); }
DWORD SaveFormatConfig::GetSampleRate() const { return GetNumber(u"AudioFormat", u"SampleRate", 44100); }
DWORD SaveFormatConfig::GetAudioBitRate() const { return GetNumber(u"AudioFormat", u"BitRate", 0); }
