/*
 * Pins the mapping from four-character codes to colour codes, where BGRA shares BGR4's code and
 * NV12 or lower-case yv12 gives COLOUR_NONE, and the sizes and field order of the frame records.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "input/colour_codes.h"

using namespace avcenc;

TEST(AvcColourCodes, EveryInputFourcc) {
  struct code_case {
    const char* fourcc;
    colour_code code;
  };
  const code_case cases[] = {
      {"YV12", COLOUR_YV12}, {"I420", COLOUR_I420}, {"YUY2", COLOUR_YUY2}, {"YUYV", COLOUR_YUY2},
      {"UYVY", COLOUR_UYVY}, {"VUYA", COLOUR_VUYA}, {"BGR3", COLOUR_BGR3}, {"BGR4", COLOUR_BGR4},
      {"BGRA", COLOUR_BGR4}, {"R24C", COLOUR_R24C}, {"R32C", COLOUR_R32C}, {"NV12", COLOUR_NONE},
      {"yv12", COLOUR_NONE},
  };
  for (const code_case& c : cases) {
    // The first character lands in the lowest byte, so "I420" packs to 0x30323449. The uint8_t
    // casts stop a negative char from sign-extending over the higher bytes.
    const uint32_t f = uint32_t(uint8_t(c.fourcc[0])) | uint32_t(uint8_t(c.fourcc[1])) << 8 |
                       uint32_t(uint8_t(c.fourcc[2])) << 16 | uint32_t(uint8_t(c.fourcc[3])) << 24;
    EXPECT_EQ(colour_code_of(f), c.code) << c.fourcc;
  }
  EXPECT_EQ(avc_v_fourcc("I420"), 0x30323449u);
}

TEST(AvcFrameRecords, Layouts) {
  EXPECT_EQ(sizeof(avc_v_time_record), 24u);
  EXPECT_EQ(sizeof(avc_v_chapter), 8u);
  // Records with pointers keep their order at native width.
  EXPECT_EQ(offsetof(avc_v_user_data, data), 8u);
  EXPECT_GT(offsetof(avc_v_seq_user_data, state), offsetof(avc_v_seq_user_data, data));
  EXPECT_EQ(offsetof(avc_v_preview, planes), 16u);
  // With 8-byte pointers this is 16 + 24 + 4 = 44.
  EXPECT_EQ(offsetof(avc_v_preview, pitch), 16u + 3 * sizeof(void*) + 4);
  EXPECT_LT(offsetof(input_frame, data), offsetof(input_frame, width));
  EXPECT_LT(offsetof(input_frame, preview), offsetof(input_frame, frame_user_data));
}
