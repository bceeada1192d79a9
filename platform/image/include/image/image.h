// A picture file's format and pixel size, read from its header (the picture is not decoded).
#pragma once

#include <string>

struct PlatformImageInfo {
  std::string format;  // the decoder's format name: "png", "jpeg", "bmp", "gif", "tiff", ...
  int width = 0;
  int height = 0;
};

// False when the file is missing or no decoder knows its format.
bool platform_image_info(const std::string& path, PlatformImageInfo* info);
