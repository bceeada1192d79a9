/*
 * Has gdk-pixbuf identify a picture file, and writes to the caller's struct only after the checks
 * have passed.
 */
#include "image/image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

bool platform_image_info(const std::string& path, PlatformImageInfo* info) {
  if (!info) return false;
  int width = 0, height = 0;
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
  if (!format || width <= 0 || height <= 0) return false;
  gchar* name = gdk_pixbuf_format_get_name(format);
  info->format = name ? name : "";
  // The name is an allocated copy.
  g_free(name);
  info->width = width;
  info->height = height;
  return true;
}
