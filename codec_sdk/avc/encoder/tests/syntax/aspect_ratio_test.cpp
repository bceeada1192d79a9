// The aspect ratio choice: one row per rule.
#include "syntax/aspect_ratio.h"

#include <gtest/gtest.h>

#include <vector>

namespace avcenc {
namespace {

// A row with sar_idc 4 keeps 4 and passes its 7:9 through. With sar_w and sar_h at -1 the ratio
// comes from PAR and picture size: 4:3 at 704x576 is 4*576 : 3*704 = 2304:2112 = 12:11, listed as
// idc 2.
TEST(AspectRatio, Rules) {
  struct Case {
    const char* name;
    int32_t sar_idc, par_w, par_h, sar_w, sar_h, width, height;
    int32_t idc, out_w, out_h;
  };
  // In the last row 65521*3 : 7*1 is 196563:7, which has no common factor. Halving both terms
  // gives 98281:3, then 49140:1, the first pair under 65536.
  const std::vector<Case> cases = {
      {"explicit idc used unchanged", 4, 4, 3, 7, 9, 720, 576, 4, 7, 9},
      {"PAR 4:3 at 704x576 matches 12:11", 0, 4, 3, -1, -1, 704, 576, 2, 12, 11},
      {"PAR 4:3 at 720x576 matches nothing: 16:15", 300, 4, 3, -1, -1, 720, 576, 255, 16, 15},
      {"PAR 16:9 at 1440x1080 gives 4:3", 0, 16, 9, -1, -1, 1440, 1080, 255, 4, 3},
      {"no PAR is square pixels", 0, 0, 0, -1, -1, 720, 576, 1, 1, 1},
      {"no match with a zero SAR gives 0:0", 0, 4, 3, 0, 0, 720, 576, 255, 0, 0},
      {"SAR matching a table entry", 0, 4, 3, 40, 33, 720, 576, 5, 40, 33},
      {"SAR off the table stays explicit", 0, 4, 3, 41, 33, 720, 576, 255, 41, 33},
      {"large ratio halved together below 65536", 0, 65521, 7, -1, -1, 1, 3, 255, 49140, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    avcenc_config config{};
    avcenc_picture_format format{};
    config.SAR_IDC = c.sar_idc;
    config.PAR_Width = c.par_w;
    config.PAR_Height = c.par_h;
    config.SAR_Width = c.sar_w;
    config.SAR_Height = c.sar_h;
    format.Width = c.width;
    format.Height = c.height;
    // No row expects -7, so an output that the call leaves unwritten fails the comparison.
    int32_t w = -7, h = -7;
    int32_t idc = avcenc_aspect_ratio(&config, &format, &w, &h);
    EXPECT_EQ(idc, c.idc);
    EXPECT_EQ(w, c.out_w);
    EXPECT_EQ(h, c.out_h);
  }
}

}  // namespace
}  // namespace avcenc
