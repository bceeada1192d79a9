// A range of the edit data: two 32-bit float seconds on the runtime clock.
#pragma once

struct TimeRange {
  float ctStart = 0;
  float ctEnd = 0;
  bool operator==(const TimeRange&) const = default;
  // Empty where a range with its end not after its start counts as nothing (the undo elements).
  bool IsEmpty() const { return !(ctEnd > ctStart); }
};
