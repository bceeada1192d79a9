/*
 * Converts a seek request given in one unit into time, frame number and byte position. Set stores
 * the value and notes its unit in m_eFormat; Calculate then derives the other two values from that
 * one, so Set has to run first.
 */
#include "NavSeekPosition.h"

#include <cinttypes>

#include "Logging.h"

namespace DMX {

void NavSeekPosition::Set(const GUID& format, int64_t value) {
  if (format == TIME_FORMAT_FRAME) {
    m_eFormat = E_FRAME;
    m_llFrameNumber = value;
  } else if (format == TIME_FORMAT_BYTE) {
    m_eFormat = E_BYTE;
    m_llPosition = value;
  } else if (format == TIME_FORMAT_MEDIA_TIME) {
    m_eFormat = E_MEDIA_TIME;
    m_rtTime = value;
  }
}

void NavSeekPosition::Calculate(int32_t lTimePerFrame, int32_t lBitrate) {
  DMX_TRACE(1, "NavSeekPosition Calculate  lTimePerFrame %d, lBitrate %d", lTimePerFrame, lBitrate);
  const int64_t perFrame = lTimePerFrame;
  const int64_t bitrate = lBitrate;
  // 1.25e-8 is 1 / (8 * 10^7): bits to bytes and 100 ns units to seconds. A frame time of 400000
  // (40 ms) at 8000000 bit/s gives about 40000 bytes.
  m_llAverageFrameSize = static_cast<int64_t>(static_cast<double>(perFrame) * static_cast<double>(bitrate) * 1.25e-8);
  // Products of outside values wrap instead of overflowing: a damaged request gives an odd
  // position, never undefined behaviour.
  auto mul = [](int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); };
  switch (m_eFormat) {
    case E_MEDIA_TIME:
      m_llPosition = mul(bitrate, m_rtTime) / 8 / 10000000;
      if (perFrame != 0) m_llFrameNumber = m_rtTime / perFrame;
      break;
    case E_FRAME:
      m_llPosition = mul(m_llAverageFrameSize, m_llFrameNumber);
      m_rtTime = mul(perFrame, m_llFrameNumber);
      break;
    case E_BYTE:
      // With a bit rate of zero the time keeps its former value. 1000000 bytes at 8000000 bit/s
      // give 10000000, which is one second.
      if (bitrate != 0) m_rtTime = mul(m_llPosition, 80000000) / bitrate;
      if (m_llAverageFrameSize != 0) m_llFrameNumber = m_llPosition / m_llAverageFrameSize;
      break;
    default:
      break;
  }
}

void NavSeekPosition::DBG_LOG() const {
  if (Logging::Instance().Select(LOGCAT_TRACE, 1) < 0) return;
  DMX_TRACE(1,
            "NavSeekPosition m_llPosition = %" PRId64 ", m_rtTime = %s (%" PRId64 "), m_llFrameNumber = %" PRId64
            ", m_llAverageFrameSize = %" PRId64,
            m_llPosition, RefTimeText(m_rtTime).c_str(), m_rtTime, m_llFrameNumber, m_llAverageFrameSize);
}

}  // namespace DMX
