// The orientation a picture file's EXIF block records, over libexif.
#pragma once

#include <string>

// Tag 0x0112 as clockwise degrees: 1 and 2 give 0, 3 and 4 give 180, 6 and 7 give 90, 5 and 8
// give 270; -1 when the file holds no EXIF block, no orientation or another value.
int ExifOrientationDegrees(const std::string& path);
