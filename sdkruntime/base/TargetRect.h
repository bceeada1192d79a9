// A pan-and-zoom target rectangle of a picture: corners as fractions of the picture shown at
// `bearing` degrees. The picture source keeps sets of them.
#pragma once

#include <vector>

struct TargetRect {
  float X1 = 0, Y1 = 0;  // top-left
  float X2 = 0, Y2 = 0;  // bottom-right
  double bearing = 0;
};
using TargetRectList = std::vector<TargetRect>;
