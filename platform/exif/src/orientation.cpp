/*
 * Loads the file's EXIF data, reads one checked entry in the block's own byte order, and releases
 * the data on the single exit after a successful load.
 */
#include "exif/orientation.h"

#include <libexif/exif-data.h>

int ExifOrientationDegrees(const std::string& path) {
  ExifData* data = exif_data_new_from_file(path.c_str());
  if (!data) return -1;
  int degrees = -1;
  // exif_get_short reads two bytes, so the format and size tests must come before it.
  if (ExifEntry* entry = exif_data_get_entry(data, EXIF_TAG_ORIENTATION);
      entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2) {
    switch (exif_get_short(entry->data, exif_data_get_byte_order(data))) {
      case 1: case 2: degrees = 0; break;
      case 3: case 4: degrees = 180; break;
      case 6: case 7: degrees = 90; break;
      case 5: case 8: degrees = 270; break;
      default: break;  // not an orientation: as if none were recorded
    }
  }
  exif_data_unref(data);
  return degrees;
}
