// A subscriber that lists the frames an audio stream reports: input position, frame
// length, duration (100 ns), sampling rate and channels.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "spl/aac.h"
#include "spl/ac3.h"
#include "spl/aes.h"

namespace spl_test {

// Plain values copied out of a codec's own header, so frames of different codecs compare and print
// alike; the FrameOf overloads fill it and FrameRecorder collects it.
struct Frame {
  int64_t position;
  uint32_t length;
  int64_t duration;
  uint32_t rate;
  uint32_t channels;
  bool operator==(const Frame& o) const {
    return position == o.position && length == o.length && duration == o.duration && rate == o.rate &&
           channels == o.channels;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Frame& f) {
  return os << "{pos " << f.position << " len " << f.length << " dur " << f.duration << " rate " << f.rate
            << " ch " << f.channels << "}";
}

// Frame is filled by position: swapping its rate and channels fields would still compile here and
// mix up the values.
inline Frame FrameOf(int64_t pos, const SPL_AES::AESHdr& h) {
  return {pos, h.frameLength, h.frameDuration, h.samplingRate, h.GetChannels()};
}
inline Frame FrameOf(int64_t pos, const SPL_AC3::AC3Hdr& h) {
  return {pos, h.frameSize, h.frameDuration, h.samplingRate, h.channels};
}
inline Frame FrameOf(int64_t pos, const SPL_AAC::AACHdr& h) {
  return {pos, h.aac_frame_length, h.frameDuration, h.samplingRate, h.channels};
}

// A further Header type needs its FrameOf overload declared above this template, as
// argument-dependent lookup does not search spl_test for a header from another namespace.
template <class Header>
class FrameRecorder : public SPL::BaseNotify {
 public:
  void Notify(SPL::StreamStateHelper* state) override {
    // Null when there is no event or it carries another header type; such notifications add
    // nothing.
    auto* e = dynamic_cast<const SPL::BaseEventParser<Header>*>(state->GetEvent());
    if (e) frames.push_back(FrameOf(e->GetPosition(), *e->header));
  }
  // In notification order; nothing here clears it between runs.
  std::vector<Frame> frames;
};

}  // namespace spl_test
