// The planner's orders through the engine: coding order, picture types, order counts,
// frame numbers, IDR ids and the HRD delays, read back from the stream with trace_headers.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "zandu_test/trace_headers.h"

namespace avcenc::enginetest {
namespace {

struct Coded {
  int slice_type;  // 0 P, 1 B, 2 I (mod 5)
  int nal_type;
  int poc_lsb;
  int frame_num;
  int idr_id;  // -1 when not IDR
};

std::vector<Coded> slices_of(const std::vector<zandu_test::TraceSection>& trace) {
  std::vector<Coded> out;
  int nal = 0;
  for (const auto& s : trace) {
    if (s.has("nal_unit_type")) nal = static_cast<int>(s.get("nal_unit_type"));
    if (s.name.find("Slice Header") == std::string::npos || s.get("first_mb_in_slice") != 0) continue;
    out.push_back({static_cast<int>(s.get("slice_type") % 5), nal, static_cast<int>(s.get("pic_order_cnt_lsb")),
                   static_cast<int>(s.get("frame_num")), nal == 5 ? static_cast<int>(s.get("idr_pic_id")) : -1});
  }
  return out;
}

struct OrderCase {
  const char* name;
  int frames, b, pyramid, b_ref, idr_period, max_intra;
  std::vector<int> cuts;
  int min_intra, scd;
  // Coding order: display numbers and types ('I' IDR, 'i' non-IDR I, 'P', 'B', 'b' reference B).
  std::vector<int> display;
  std::string types;
  int chapter_at = -1;  // a chapter point: distances before it, class 4 on it
};

class GopOrders : public ::testing::TestWithParam<OrderCase> {};

TEST_P(GopOrders, StreamCarriesThePlannedOrder) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const OrderCase& oc = GetParam();
  avcenc_config c = base_config();
  c.BFramesCount = oc.b;
  c.PyramidCoding = oc.pyramid;
  c.BFramesReference = oc.b_ref;
  c.IDRPeriod = oc.idr_period;
  c.MaxIntraPeriod = oc.max_intra;
  c.MinIntraPeriod = oc.min_intra;
  c.EnableSCD = oc.scd;
  c.NumRefFrames = 3;
  const EngineRun run = encode(c, moving_frames(oc.frames, 176, 144, oc.cuts), [&](input_frame& in, int t) {
    if (oc.chapter_at < 0) return;
    in.chapter_distance = oc.chapter_at - t;
    if (t == oc.chapter_at) in.chapter = kChapterFrame;
  });
  ASSERT_EQ(run.open_result, 0);
  ASSERT_EQ(run.sink.pictures.size(), oc.display.size());
  std::string types;
  for (size_t k = 0; k < run.sink.pictures.size(); ++k) {
    const avcenc_coded_picture& p = run.sink.pictures[k];
    EXPECT_EQ(p.display_number, oc.display[k]) << oc.name << " picture " << k;
    EXPECT_EQ(p.coding_number, static_cast<int>(k));
    types += p.type_index == 0 ? (p.closed_group ? 'I' : 'i') : p.type_index == 1 ? 'P' : p.type_index == 2 ? 'B' : 'b';
  }
  EXPECT_EQ(types, oc.types) << oc.name;

  zandu_test::TempDir dir;
  const std::string file = write_stream(dir, "orders.264", run.sink.stream);
  EXPECT_TRUE(zandu_test::decodes_cleanly(file));
  // ffprobe's picture types in display order (a hard cut starts an I picture).
  std::string expected(oc.display.size(), '?'), probed;
  for (size_t k = 0; k < oc.display.size(); ++k) {
    const char t = oc.types[k];
    expected[static_cast<size_t>(oc.display[k])] = t == 'I' || t == 'i' ? 'I' : t == 'P' ? 'P' : 'B';
  }
  for (const auto& f : zandu_test::probe_frames(file)) probed += f.count("pict_type") ? f.at("pict_type") : "?";
  EXPECT_EQ(probed, expected) << oc.name;
  const auto slices = slices_of(zandu_test::trace_headers(file));
  ASSERT_EQ(slices.size(), oc.display.size());
  // POC 2 per frame from the last IDR; frame_num counts references from it; IDR ids grow.
  int last_idr_display = 0, frame_num = 0, idr_id = 0;
  for (size_t k = 0; k < slices.size(); ++k) {
    const bool idr = oc.types[k] == 'I';
    if (idr) {
      last_idr_display = oc.display[k];
      frame_num = 0;
    }
    EXPECT_EQ(slices[k].nal_type, idr ? 5 : 1) << oc.name << " picture " << k;
    const char t = oc.types[k];
    EXPECT_EQ(slices[k].slice_type, t == 'P' ? 0 : t == 'B' || t == 'b' ? 1 : 2) << oc.name << " picture " << k;
    EXPECT_EQ(slices[k].poc_lsb, 2 * (oc.display[k] - last_idr_display)) << oc.name << " picture " << k;
    EXPECT_EQ(slices[k].frame_num, frame_num) << oc.name << " picture " << k;
    if (idr) { EXPECT_EQ(slices[k].idr_id, idr_id++); }
    if (oc.types[k] != 'B') ++frame_num;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Planner, GopOrders,
    ::testing::Values(
        OrderCase{"no B", 4, 0, 0, 0, 1, 300, {}, 1, 0, {0, 1, 2, 3}, "IPPP"},
        OrderCase{"one B", 5, 1, 0, 0, 1, 300, {}, 1, 0, {0, 2, 1, 4, 3}, "IPBPB"},
        OrderCase{"two B, end with two pending", 6, 2, 0, 0, 1, 300, {}, 1, 0, {0, 3, 1, 2, 5, 4}, "IPBBPB"},
        OrderCase{"three B", 5, 3, 0, 0, 1, 300, {}, 1, 0, {0, 4, 1, 2, 3}, "IPBBB"},
        OrderCase{"pyramid", 5, 3, 1, 1, 1, 300, {}, 1, 0, {0, 4, 2, 1, 3}, "IPbBB"},
        OrderCase{"reference B", 5, 1, 0, 1, 1, 300, {}, 1, 0, {0, 2, 1, 4, 3}, "IPbPb"},
        OrderCase{"IDRPeriod 1, period 3", 7, 0, 0, 0, 1, 3, {}, 1, 0, {0, 1, 2, 3, 4, 5, 6}, "IPPIPPI"},
        OrderCase{"IDRPeriod 0, period 3", 7, 0, 0, 0, 0, 3, {}, 1, 0, {0, 1, 2, 3, 4, 5, 6}, "IPPiPPi"},
        OrderCase{"IDR closes pending B", 5, 1, 0, 0, 1, 3, {}, 1, 0, {0, 2, 1, 3, 4}, "IPBIP"},
        OrderCase{"cut before MinIntraPeriod", 6, 0, 0, 0, 1, 300, {3}, 5, 1, {0, 1, 2, 3, 4, 5}, "IPPPPP"},
        OrderCase{"cut at MinIntraPeriod", 7, 0, 0, 0, 1, 300, {5}, 5, 1, {0, 1, 2, 3, 4, 5, 6}, "IPPPPIP"},
        OrderCase{"cut with a B pending", 6, 1, 0, 0, 1, 300, {3}, 2, 1, {0, 2, 1, 3, 5, 4}, "IPBIPB"},
        // Chapter point at 22 with period 15: from frame 11 the natural I would come too close.
        OrderCase{"chapter balancing", 13, 0, 0, 0, 1, 15, {}, 1, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                  "IPPPPPPPPPPIP", 22},
        OrderCase{"chapter frame", 5, 0, 0, 0, 1, 300, {}, 1, 0, {0, 1, 2, 3, 4}, "IPPIP", 3}));

}  // namespace
}  // namespace avcenc::enginetest
