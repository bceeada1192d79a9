// Stateless helpers around previews and timelines, and the owner of a temporary file.
#pragma once

#include <string>

#include "win32/types.h"

class CoreHelper {
 public:
  virtual ~CoreHelper() = default;
  // Level 0.0 to 1.0 to attenuation in hundredths of a decibel, -10000 to 0 (0 is silent).
  LONG LevelToVolume(const double& level) const;
  // The inverse: -10000 to 0 back to a level in [0, 1].
  double VolumeToLevel(const LONG& volume) const;
};

// Owns a file on disk and deletes it when it goes.
class FileInstance {
 public:
  FileInstance() = default;
  FileInstance(const FileInstance&) = delete;
  FileInstance& operator=(const FileInstance&) = delete;
  virtual ~FileInstance();
  // Takes ownership of an existing file that can be read and written; false otherwise.
  bool Attach(const std::u16string& path);

 private:
  std::u16string m_path;
  bool m_ownsFile = false;
};
