// The runtime's tolerant comparisons of float seconds: two times closer than 0.001 s are the
// same instant. Each difference is stored as a 32-bit float first and every test is strict, so
// values exactly 0.001 apart are neither equal nor less.
#pragma once

namespace zdfunctors {

inline constexpr float k_tolerance = 0.001f;

struct float_less {
  bool operator()(const float& a, const float& b) const {
    const float diff = b - a;
    return diff > k_tolerance;
  }
};

struct float_equal {
  bool operator()(const float& a, const float& b) const {
    const float up = b - a;
    const float down = a - b;
    return up < k_tolerance && down < k_tolerance;
  }
};

// Usually written out where it is needed; a plain function for the callers that name it.
inline bool float_greater(const float& a, const float& b) {
  const float diff = a - b;
  return diff > k_tolerance;
}

}  // namespace zdfunctors
