#include <gtest/gtest.h>

#include <cstring>

#include "avc_v_settings.h"

// The offsets are fixed by static_assert in the header; here the double's accessors work at
// any 4-byte boundary and write exactly its eight bytes.
TEST(AvcSettingsLayout, FrameRateThroughAccessorsAtAFourByteBoundary) {
  alignas(8) unsigned char block[sizeof(avc_v_settings) + 4] = {};
  auto* s = reinterpret_cast<avc_v_settings*>(block + 4);
  avc_v_set_frame_rate(s, 30000.0 / 1001.0);
  EXPECT_DOUBLE_EQ(avc_v_get_frame_rate(s), 30000.0 / 1001.0);
  double raw;
  std::memcpy(&raw, block + 4 + 32, sizeof raw);
  EXPECT_DOUBLE_EQ(raw, 30000.0 / 1001.0);
  EXPECT_EQ(s->num_reference_frames, 0);
}
