// The cross-check's arithmetic and rules on blocks from the siblings' Defaults, called directly.
#include <climits>

#include "check_fixture.h"
#include "cross_check.h"

using namespace mpgcheck_test;

namespace {

struct budget_case {
  const char* name;
  mpeg_all_settings block;
  int32_t p, pt;
  int64_t audio, video, total;
};

// The worked budgets: payloads, audio and video allowances and the whole budget.
TEST(MpgcheckBudget, WorkedBlocks) {
  const budget_case cases[] = {
      {"dvd 8M", dvd_block(), 2025, 2012, 28487, 1011359, 1044267},
      {"dvd 9.8M", dvd_block(9800000), 2025, 2012, 28487, 1238914, 1271822},
      {"vcd", vcd_block(), 2305, 2294, 28592, 144935, 173802},
      {"ts", ts_block(), 184, 154, 37387, 1021740, 1066547},
  };
  for (const budget_case& c : cases) {
    SCOPED_TRACE(c.name);
    mux_rate_budget b;
    ASSERT_TRUE(mux_rate_budget_of(&c.block, &b));
    EXPECT_EQ(b.payload, c.p);
    EXPECT_EQ(b.payload_stamped, c.pt);
    EXPECT_EQ(b.audio, c.audio);
    EXPECT_EQ(b.video, c.video);
    EXPECT_EQ(b.total, c.total);
  }
}

// The budget's terms by stream kind: alignment adds P, DVD types 2 S, transport types their
// packet allowance, HDV HD2 the auxiliary packets (fps / 3 rounded: 8 at 25 Hz).
TEST(MpgcheckBudget, FrameTermsByMuxType) {
  mpeg_all_settings base = dvd_block();
  mux_rate_budget dvd;
  ASSERT_TRUE(mux_rate_budget_of(&base, &dvd));
  EXPECT_EQ(dvd.frames, 13 * 25 + 2 * 2048);

  mpeg_all_settings aligned = base;
  edit_mux(aligned, [](mpeg_m_settings& m) { m.alignSequenceHeaders = 1; });
  mux_rate_budget b;
  ASSERT_TRUE(mux_rate_budget_of(&aligned, &b));
  EXPECT_EQ(b.frames, dvd.frames + 2025);

  mpeg_all_settings program = base;
  edit_mux(program, [](mpeg_m_settings& m) { m.programStreamType = 2; });
  ASSERT_TRUE(mux_rate_budget_of(&program, &b));
  EXPECT_EQ(b.frames, 13 * 25);

  // Transport: (P + P/2 - PT) x Fv + 10 x E x S, E = 2 (types 5, 24), 6 (11, 12), 5 otherwise.
  struct ts_case {
    int32_t type, e, aux;
  };
  for (const ts_case& c : {ts_case{5, 2, 0}, ts_case{24, 2, 0}, ts_case{11, 6, 0}, ts_case{12, 6, 0}, ts_case{8, 5, 0},
                           ts_case{18, 5, 0}, ts_case{19, 5, 8}, ts_case{38, 5, 0}, ts_case{-3, 5, 0}}) {
    SCOPED_TRACE(c.type);
    mpeg_all_settings ts = ts_block();
    ts.video.frame_rate_code = 3;
    edit_mux(ts, [&](mpeg_m_settings& m) { m.programStreamType = c.type; });
    ASSERT_TRUE(mux_rate_budget_of(&ts, &b));
    EXPECT_EQ(b.frames, (184 + 92 - 154) * 25 + 10 * c.e * 188 + 2 * 188 * c.aux);
  }

  // HDV HD2's auxiliary packets by frame rate code: 8, 8, 8, 10, 10, 17, 20, 20.
  const int aux[9] = {0, 8, 8, 8, 10, 10, 17, 20, 20};
  const int fv[9] = {0, 24, 24, 25, 30, 30, 50, 60, 60};
  for (int code = 1; code <= 8; ++code) {
    SCOPED_TRACE(code);
    mpeg_all_settings hdv = ts_block();
    hdv.video.frame_rate_code = code;
    edit_mux(hdv, [](mpeg_m_settings& m) { m.programStreamType = 19; });
    ASSERT_TRUE(mux_rate_budget_of(&hdv, &b));
    EXPECT_EQ(b.frames, 122 * fv[code] + 50 * 188 + 2 * 188 * aux[code]);
  }
}

// Audio by layer: Ba from the record's own layer column, PCM rates by layer and channel code,
// nothing for layer 0 and the layers no sibling knows.
TEST(MpgcheckBudget, AudioByLayer) {
  struct audio_case {
    int32_t layer, first, index, rate, ba;
    bool counted;
  };
  const audio_case cases[] = {
      {0, 0, 11, 48000, 0, false},         {1, 0, 14, 48000, 448000, true},  // Layer I's own column
      {1, 0, 1, 48000, 32000, true},       {2, 0, 14, 48000, 384000, true},  {3, 0, 14, 48000, 320000, true},
      {2, 0, 15, 48000, 0, true},          {2, 0, -1, 48000, 0, true},       {2, 0, 0x7fffffff, 48000, 0, true},
      {4, 0, 0, 48000, 768000, true},      {4, 1, 0, 48000, 1536000, true},  {10, 0, 0, 48000, 1536000, true},
      {11, 0, 0, 48000, 1536000, true},    {12, 5, 0, 48000, 1536000, true}, {13, 0, 0, 48000, 768000, true},
      {13, 1, 0, 96000, 3072000, true},    {5, 0, 11, 48000, 0, false},      {14, 0, 11, 48000, 0, false},
      {-1, 0, 11, 48000, 0, false},        {4, 1, 0, INT_MAX, INT_MAX, true}, {10, 0, 0, INT_MIN, INT_MIN, true},
      {2, 0, 11, 0, 224000, true},         {2, 0, 11, -48000, 224000, true}, {1, 0, 11, INT_MAX, 352000, true},
  };
  for (const audio_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layer " << c.layer << " first " << c.first << " index " << c.index << " rate "
                                    << c.rate);
    mpeg_all_settings b = dvd_block();
    edit_audio(b, [&](mpeg_a_settings& a) {
      a.audioMode = c.first;
      a.audioLayer = c.layer;
      a.audioBitrate = c.index;
    });
    b.audio_sample_rate = c.rate;
    mux_rate_budget r;
    ASSERT_TRUE(mux_rate_budget_of(&b, &r));
    EXPECT_EQ(r.audio_bit_rate, c.ba);
    if (!c.counted) {
      EXPECT_EQ(r.audio, 0);
    }
    EXPECT_EQ(r.total, r.audio + r.video + r.frames);
  }
  // PCM: the allowance of a 45,000-tick frame (600 frames a second, 300 in the program term).
  mpeg_all_settings lpcm = dvd_block();
  edit_audio(lpcm, [](mpeg_a_settings& a) {
    a.audioMode = 1;
    a.audioLayer = 4;
  });
  mux_rate_budget r;
  ASSERT_TRUE(mux_rate_budget_of(&lpcm, &r));
  EXPECT_EQ(r.audio, 194181 + (2025 - 2017) * 300);  // ceil(2048 / 2025 x 192,000 bytes/s)
}

// Pack geometry that leaves no budget: no C001, whatever the rates.
TEST(MpgcheckBudget, NoBudgetWithoutPayload) {
  struct geometry {
    int32_t type, sector, packets;
  };
  for (const geometry& g : {geometry{4, 2048, 0}, geometry{4, 2048, -1}, geometry{0, 2048, 0}, geometry{5, 188, 0},
                            geometry{4, 20, 1}, geometry{4, 35, 1}, geometry{1, 39, 1}, geometry{1, 30, 1},
                            geometry{5, 34, 1}, geometry{5, 4, 1}, geometry{5, INT_MIN, 1}, geometry{2, 2048, INT_MAX}}) {
    SCOPED_TRACE(testing::Message() << "type " << g.type << " S " << g.sector << " N " << g.packets);
    mpeg_all_settings b = dvd_block(9800000);
    edit_mux(b, [&](mpeg_m_settings& m) {
      m.programStreamType = g.type;
      m.sectorSize = g.sector;
      m.packetsPerPack = g.packets;
      m.userMuxRate = 1;
    });
    b.video.mpeg_type = 0;  // no C000 and no pair rule
    mux_rate_budget r;
    EXPECT_FALSE(mux_rate_budget_of(&b, &r));
    captured_messages().clear();
    EXPECT_EQ(cross_check_all(&b, capture_printf, 0), 0);
    EXPECT_TRUE(captured_messages().empty());
  }
}

// Values at the ends of their ranges: products in 64 bits, printed values saturated.
TEST(MpgcheckBudget, ExtremeValuesSaturate) {
  mpeg_all_settings b = dvd_block();
  b.video.frame_rate_code = 9;  // counts as code 0: no frame terms
  mux_rate_budget r;
  ASSERT_TRUE(mux_rate_budget_of(&b, &r));
  EXPECT_EQ(r.frames, 2 * 2048);
  b.video.frame_rate_code = -7;
  ASSERT_TRUE(mux_rate_budget_of(&b, &r));
  EXPECT_EQ(r.frames, 2 * 2048);

  mpeg_all_settings big = ts_block();
  edit_mux(big, [](mpeg_m_settings& m) { m.sectorSize = INT_MAX; });
  big.video.bit_rate = 1e300;
  big.audio_sample_rate = INT_MAX;
  edit_audio(big, [](mpeg_a_settings& a) { a.audioLayer = 2; });
  ASSERT_TRUE(mux_rate_budget_of(&big, &r));
  EXPECT_EQ(r.video_bit_rate, INT_MAX);
  EXPECT_GT(r.total, int64_t{INT_MAX});

  big.video.bit_rate = std::numeric_limits<double>::quiet_NaN();
  ASSERT_TRUE(mux_rate_budget_of(&big, &r));
  EXPECT_EQ(r.video_bit_rate, 0);
  big.video.bit_rate = -1e300;
  ASSERT_TRUE(mux_rate_budget_of(&big, &r));
  EXPECT_EQ(r.video_bit_rate, INT_MIN);
}

}  // namespace
