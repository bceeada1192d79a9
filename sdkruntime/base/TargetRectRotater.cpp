#include "TargetRectRotater.h"

#include <cmath>

#include "image/image.h"
#include "win32/text.h"

namespace {

struct Fit {
  float width, height;
};

// (w, h) fitted into 320 x 240, keeping the aspect ratio.
Fit fit(int w, int h) {
  double fw = 320.0 / w, fh = 240.0 / h;
  if (fw <= fh) return {320.0f, static_cast<float>(static_cast<int>(h * fw))};
  return {static_cast<float>(static_cast<int>(w * fh)), 240.0f};
}

}  // namespace

TargetRectRotater::TargetRectRotater(const std::u16string& path) : m_path(path) {
  PlatformImageInfo info;
  if (platform_image_info(platform_utf16_to_utf8(path), &info)) m_picture = Size{info.width, info.height};
}

HRESULT TargetRectRotater::RotateTargetRects(const double& angle, TargetRectList& rects, UINT& count) {
  count = 0;
  for (TargetRect& rect : rects) {
    if (rect.bearing == angle) continue;
    Rotate(rect, angle);
    rect.bearing = angle;
    ++count;
  }
  return S_OK;
}

void TargetRectRotater::Rotate(TargetRect& rect, double angle) const {
  double d = angle - rect.bearing;
  if (d < 0) d += 360;
  int q = static_cast<int>(std::fmod(std::trunc(d / 90), 4.0));
  if (q == 0) return;
  float w = rect.X2 - rect.X1, h = rect.Y2 - rect.Y1;
  float cx = rect.X1 + w / 2, cy = rect.Y1 + h / 2;
  float ncx, ncy;
  if (q == 1) ncx = 1 - cy, ncy = cx;
  else if (q == 2) ncx = 1 - cx, ncy = 1 - cy;
  else ncx = cy, ncy = 1 - cx;
  if (q == 2) {
    rect.X1 = ncx - w / 2;
    rect.Y1 = ncy - h / 2;
    rect.X2 = rect.X1 + w;
    rect.Y2 = rect.Y1 + h;
    return;
  }
  if (!m_picture) return;  // the sizes on screen need the picture
  const int W = m_picture->width, H = m_picture->height;
  // At a multiple of 180 degrees after the turn the picture shows as W x H, before it as H x W.
  const bool upright_after = std::fmod(angle, 180.0) == 0;
  Fit s1 = upright_after ? fit(H, W) : fit(W, H);
  Fit s2 = upright_after ? fit(W, H) : fit(H, W);
  float pw = s1.width * w, ph = s1.height * h;
  float x0 = s2.width * ncx - pw / 2, y0 = s2.height * ncy - ph / 2;
  rect.X1 = x0 / s2.width;
  rect.Y1 = y0 / s2.height;
  rect.X2 = (x0 + pw) / s2.width;
  rect.Y2 = (y0 + ph) / s2.height;
}
