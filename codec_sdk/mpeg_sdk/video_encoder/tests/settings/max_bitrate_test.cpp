// mpegOutVideoGetMaxBitrate forwards to the encoder's rate-control state.
#include <gtest/gtest.h>

#include "settings/video_settings.h"

// Stand-in for the encoder core's accessor: the "encoder" here is a plain word.
uint32_t venc_peak_bit_rate(const venc_encoder* encoder) { return *reinterpret_cast<const uint32_t*>(encoder); }

namespace {

TEST(GetMaxBitrate, NullEncoderGivesZero) { EXPECT_EQ(mpegOutVideoGetMaxBitrate(nullptr), 0u); }

TEST(GetMaxBitrate, ReturnsTheEncodersPeak) {
  uint32_t peak = 5000000;
  EXPECT_EQ(mpegOutVideoGetMaxBitrate(reinterpret_cast<venc_encoder*>(&peak)), 5000000u);
  peak = 0xFFFFFFFFu;
  EXPECT_EQ(mpegOutVideoGetMaxBitrate(reinterpret_cast<venc_encoder*>(&peak)), 0xFFFFFFFFu);
}

}  // namespace
