// Seek positions: a request known in one time format (media time, frame or byte) completed
// into the other two, and the time and byte position of one picture to deliver after a seek.
#pragma once

#include <cstdint>
#include <list>

#include "dshow/base.h"

namespace DMX {

constexpr int64_t kUndefined = 0x7FFFFFFFFFFFFFFFLL;

class NavSeekPosition {
 public:
  enum Format : int32_t { E_MEDIA_TIME = 0, E_FRAME = 1, E_BYTE = 2 };

  virtual ~NavSeekPosition() = default;

  // `format` is TIME_FORMAT_MEDIA_TIME, TIME_FORMAT_FRAME or TIME_FORMAT_BYTE; any other format
  // leaves the record as it is.
  void Set(const GUID& format, int64_t value);
  // Completes the two values that were not set, from the time per frame (100 ns) and the bit
  // rate (bit/s). Every division truncates toward zero, in the order the conversions are written.
  void Calculate(int32_t lTimePerFrame, int32_t lBitrate);
  void DBG_LOG() const;

  int32_t m_eFormat = E_MEDIA_TIME;
  int64_t m_llPosition = kUndefined;
  int64_t m_rtTime = kUndefined;
  int64_t m_llFrameNumber = kUndefined;
  int64_t m_llAverageFrameSize = 0;
};

// One picture to deliver after a seek: its time and where its data starts.
class Naw_SEEK_POSITION {
 public:
  Naw_SEEK_POSITION(int64_t llPosition, int64_t rtTime) : m_rtTime(rtTime), m_llPosition(llPosition) {}
  virtual ~Naw_SEEK_POSITION() = default;
  Naw_SEEK_POSITION(const Naw_SEEK_POSITION&) = default;
  Naw_SEEK_POSITION& operator=(const Naw_SEEK_POSITION&) = default;

  int64_t m_rtTime;
  int64_t m_llPosition;
};

using NawSeekPositionList = std::list<Naw_SEEK_POSITION>;

}  // namespace DMX
