#include "ScannerVC1.h"

#include <memory>

#include "Descriptors.h"

namespace m2mux {

CScannerVC1::CScannerVC1(IScannerOwner& o) : CScannerBase(o) { CScannerVC1::Reset(); }

int CScannerVC1::Reset() {
  CScannerBase::Reset();
  picturePending = headerSincePicture = 0;
  return 0;
}

bool CScannerVC1::LevelLimits(uint8_t level, uint32_t& maxMbps, uint32_t& bufferUnits) {
  static constexpr uint32_t kRate[5] = {2, 10, 20, 45, 135};
  static constexpr uint32_t kBuffer[5] = {5, 25, 50, 110, 330};
  maxMbps = bufferUnits = 0;
  if (level > 4) return false;
  maxMbps = kRate[level];
  bufferUnits = kBuffer[level];
  return true;
}

void CScannerVC1::DescribeStream(const SPL_VC1::VC1HdrSequenceLayer& seq) {
  NS_DESCR::CRegistration_descriptor reg(0x05, "VC-1");
  reg.AddSubdescriptor(std::make_unique<NS_DESCR::CVC1_SD_profile_level>(seq.profile, seq.level));
  if (seq.hrd_param_flag)
    reg.AddSubdescriptor(std::make_unique<NS_DESCR::CVC1_SD_buffer_size>(seq.buffer_size_exponent, seq.hrd_buffer[0]));
  reg.Serialise();
  owner.AddESDescriptor(reg.Bytes(), reg.SerialisedSize());
  if (seq.framerate_flag) owner.SetFrameDuration(seq.GetFrameDuration());
  uint32_t maxMbps = 0, units = 0;
  // Other profiles and levels have no limits here: the configured and HRD values stand.
  if (seq.profile == 3 && LevelLimits(seq.level, maxMbps, units)) {
    owner.SetLeakValue(double(maxMbps) * 1000000.0 * 1.2);
    const int64_t limit = int64_t(units) * 102400;
    int64_t buffer = owner.CorrectEBSize();
    if (buffer == 0) {
      buffer = seq.hrd_param_flag ? (int64_t(1) << (seq.buffer_size_exponent + 4)) * (int64_t(seq.hrd_buffer[0]) + 1) : limit;
    }
    owner.SetEBSize(Clamp32(std::min(buffer, limit)));
    if (seq.hrd_param_flag) {
      const int64_t rate = (int64_t(1) << (seq.bit_rate_exponent + 6)) * (int64_t(seq.hrd_rate[0]) + 1);
      // Beyond 32-bit signed is damage; above the level's maximum the rate stays as announced.
      if (rate <= INT32_MAX) owner.SetAnnouncedBitrate(int32_t(rate));
    }
  }
  owner.StreamInfoComplete(owner.FrameDuration());
}

void CScannerVC1::HeaderBeforePicture(uint8_t* pos) {
  // The first header's call only sets up; a header behind another one emits nothing (takeTime
  // 0), so the headers join the next picture's unit.
  EmitUnit(pos, picturePending);
  headerSincePicture = 1;
  picturePending = 0;
}

bool CScannerVC1::OnSequenceLayer(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  r->consumed = 1;
  if (!infoReported) {
    infoReported = 1;
    DescribeStream(consumer.sequenceLayer);
  }
  HeaderBeforePicture(At(e));
  return true;
}

bool CScannerVC1::OnEntryPoint(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  r->consumed = 1;
  HeaderBeforePicture(At(e));
  return true;
}

bool CScannerVC1::OnPictureLayer(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  r->consumed = 1;
  uint8_t* pos = At(e);
  // A picture right behind a header belongs to the unit the header began.
  if (!headerSincePicture) EmitUnit(pos, 1);
  lastHeaderPos = pos;
  headerSincePicture = 0;
  picturePending = 1;
  return true;
}

int CScannerVC1::SetUnitKind(PacketEntry& entry) {
  entry.kind = 0;
  return 0;
}

int CScannerVC1::EstimateTime(int64_t& out) {
  out = lastPts + owner.FrameDuration() - timeOffset;
  return 0;
}

uint8_t* CScannerVC1::Scan(uint8_t** scanPos, uint32_t bytes) {
  const bool ending = owner.EndOfStream() || owner.Flushing();
  const bool found = ScanHeaders(parser, consumer, *this, scanPos, bytes, ending);
  if (!found && ending && !flushed) FlushRest(scanPos);
  return *scanPos;
}

}  // namespace m2mux
