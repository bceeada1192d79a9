// The output format of a production written to a file (or of the analysis proxy): the writer
// by class id, format type and subtype, a writer setting file, video and audio formats, kept
// in a settings tree stored as a protected settings file. The file is read by outside writers
// and analysers: its keys, value names, types and number forms are an external format.
#pragma once

#include <memory>
#include <string>

#include "ZdRegTree.h"

class SaveFormatConfig {
 public:
  static constexpr DWORD kNotSet = 0xFFFFFFFF;

  SaveFormatConfig() = default;
  SaveFormatConfig(const SaveFormatConfig&) = delete;
  SaveFormatConfig& operator=(const SaveFormatConfig&) = delete;
  virtual ~SaveFormatConfig() = default;

  // Replaces the tree by the file's; false for any failure ("File corrupted" included).
  bool LoadConfig(const std::u16string& path);
  // A new tree holding the key "Root".
  bool NewConfig();
  void SetSettingFile(const std::u16string& path) { settingFile = path; }
  // Writes the set fields into the tree and saves it; false without a tree or when the file
  // cannot be written (the old file then stays as it was).
  bool SaveConfig(const std::u16string& path);

  // The tree's values; the defaults when there is no tree, no value or one of the other type.
  std::u16string GetWriterCLSID() const;
  float GetFrameRate() const;
  DWORD GetWidth() const;
  DWORD GetHeight() const;
  DWORD GetVideoBitRate() const;
  DWORD GetAspectRatio() const;
  DWORD GetInterlaced() const;
  DWORD GetFirstField() const;
  DWORD GetChannels() const;
  DWORD GetSampleSize() const;
  DWORD GetSampleRate() const;
  DWORD GetAudioBitRate() const;

  const ZdRegTree* Tree() const { return tree.get(); }

  // The fields SaveConfig writes, with their defaults ("not set": empty, 0, 0.0 or all ones
  // as each one's row says; a field that is not set is not written).
  std::unique_ptr<ZdRegTree> tree;
  std::u16string writerClsid;
  DWORD formatType = 0;
  DWORD formatSubType = kNotSet;
  std::u16string settingFile;
  float frameRate = 0.0f;
  DWORD width = 320;
  DWORD height = 240;
  float quality = 0.0f;
  DWORD keyFrame = 0;
  DWORD videoBitRate = 0;
  DWORD pixelDepth = 32;
  std::u16string videoCodec;
  DWORD aspectRatio = 0;
  DWORD arType = 0;
  DWORD interlaced = 0;
  DWORD firstField = 0;
  DWORD channels = 2;
  DWORD sampleSize = 16;
  DWORD sampleRate = 44100;
  DWORD audioBitRate = 0;
  std::u16string audioCodec;

 private:
  DWORD GetNumber(const char16_t* key, const char16_t* name, DWORD def) const;
  void PutNumber(const char16_t* key, const char16_t* name, DWORD value);
  void PutString(const char16_t* key, const char16_t* name, const std::u16string& value);
  void MakeKey(const char16_t* key);
};
