// Keeps a picture's target rectangles in place when the picture is turned by quarter turns:
// each rectangle keeps its size on screen (the picture fitted into 320 x 240) and its centre
// follows the picture.
#pragma once

#include <optional>
#include <string>

#include "TargetRect.h"
#include "win32/types.h"

class TargetRectRotater {
 public:
  explicit TargetRectRotater(const std::u16string& path);
  virtual ~TargetRectRotater() = default;
  // Turns every rectangle whose bearing differs from `angle`; `count` receives how many.
  HRESULT RotateTargetRects(const double& angle, TargetRectList& rects, UINT& count);

 private:
  struct Size {
    int width, height;
  };
  void Rotate(TargetRect& rect, double angle) const;

  std::u16string m_path;
  std::optional<Size> m_picture;  // pixel size; none when the picture cannot be read
};
