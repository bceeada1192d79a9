// H.264 headers on hand-built units: parameter-set rules and limits, slices, the slice
// state's new pictures and order counts (POC types 0, 1 and 2, field pairs), SEI timing,
// the consumer's gating by its configuration and the stream's consumed counts.
#include <gtest/gtest.h>

#include <vector>

#include "spl_test/bits.h"
#include "h264_events.h"
#include "spl/h264.h"

namespace {

using namespace SPL_H264;
using spl_video_test::Bits;
using Bytes = std::vector<uint8_t>;

// The fields of a header, by name, as the peer tests see them.
template <class H>
spl_video_test::FieldMap FieldsOf(const H& h) {
  SPL::BaseEventParser<H> e;
  e.Set(const_cast<H*>(&h), 0, nullptr, 0, 0);
  return spl_video_test::H264FieldsOf(&e);
}

struct SpsRecipe {
  uint8_t profile = 77;
  uint32_t log2FrameNum = 0;  // minus 4
  uint32_t pocType = 0;
  uint32_t log2Lsb = 0;  // minus 4
  std::vector<int32_t> cycle;  // POC type 1 offsets
  int32_t nonRef = 0, topBottom = 0;
  uint32_t heightMapUnits = 8;  // minus 1
  bool frameMbsOnly = true;
  bool timing = false;
  uint32_t tick = 1001, scale = 60000;
  bool nalHrd = false, picStruct = false;
  uint32_t cycleCount = ~0u;  // coded count when not the offsets' size
};

Bytes Sps(const SpsRecipe& s, bool fourByteStartCode = false) {
  Bits b;
  if (fourByteStartCode) b.u(8, 0);
  b.bytes({0, 0, 1, 0x67}).u(8, s.profile).u(8, 0).u(8, 30).ue(0);
  if (s.profile == 100) b.ue(1).ue(0).ue(0).u(1, 0).u(1, 0);
  b.ue(s.log2FrameNum).ue(s.pocType);
  if (s.pocType == 0) b.ue(s.log2Lsb);
  if (s.pocType == 1) {
    b.u(1, 0).se(s.nonRef).se(s.topBottom).ue(s.cycleCount != ~0u ? s.cycleCount : uint32_t(s.cycle.size()));
    for (int32_t o : s.cycle) b.se(o);
  }
  b.ue(1).u(1, 0).ue(21).ue(s.heightMapUnits).u(1, s.frameMbsOnly);
  if (!s.frameMbsOnly) b.u(1, 0);
  b.u(1, 1).u(1, 0);
  const bool vui = s.timing || s.nalHrd || s.picStruct;
  b.u(1, vui);
  if (vui) {
    b.u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, s.timing);
    if (s.timing) b.u(32, s.tick).u(32, s.scale).u(1, 1);
    b.u(1, s.nalHrd);
    if (s.nalHrd) {
      b.ue(0).u(4, 0).u(4, 3).ue(1249).ue(5000).u(1, 1);
      b.u(5, 23).u(5, 9).u(5, 6).u(5, 0);
    }
    b.u(1, 0);
    if (s.nalHrd) b.u(1, 0);
    b.u(1, s.picStruct).u(1, 0);
  }
  b.trailing();
  return b.nal(fourByteStartCode ? 5 : 4);
}

Bytes Pps(bool pocPresent = false, uint32_t groups = 0, uint32_t mapType = 0, uint32_t mapUnits = 0) {
  Bits b;
  b.bytes({0, 0, 1, 0x68}).ue(0).ue(0).u(1, 0).u(1, pocPresent).ue(groups);
  if (groups) {
    b.ue(mapType);
    if (mapType == 6) {
      b.ue(mapUnits - 1);
      uint32_t bits = 0;
      while ((1u << bits) < groups + 1) ++bits;
      for (uint32_t i = 0; i < mapUnits; ++i) b.u(bits, i % (groups + 1));
    }
  }
  b.ue(0).ue(0).u(1, 0).u(2, 0).se(0).se(0).se(0).u(1, 1).u(1, 0).u(1, 0).trailing();
  return b.nal(4);
}

struct SliceRecipe {
  bool idr = false;
  uint8_t refIdc = 3;
  uint32_t type = 7;  // I
  uint32_t firstMb = 0;
  uint32_t frameNum = 0;
  int field = -1;  // -1 frame, 0 top, 1 bottom
  uint32_t lsb = 0;
  int32_t delta0 = 0;
  bool mmco5 = false;  // marking operations 5 then 0 (a non-IDR reference slice)
};

// A slice for the parameter sets above (no overrides, no reordering, no marking operations).
Bytes Slice(const SliceRecipe& s, const SpsRecipe& sps) {
  Bits b;
  b.bytes({0, 0, 1, uint8_t(s.refIdc << 5 | (s.idr ? 5 : 1))}).ue(s.firstMb).ue(s.type).ue(0);
  b.u(sps.log2FrameNum + 4, s.frameNum);
  if (!sps.frameMbsOnly) {
    b.u(1, s.field >= 0);
    if (s.field >= 0) b.u(1, s.field);
  }
  if (s.idr) b.ue(0);
  if (sps.pocType == 0) b.u(sps.log2Lsb + 4, s.lsb);
  if (sps.pocType == 1) b.se(s.delta0);
  const uint32_t t = s.type % 5;
  if (t == 1) b.u(1, 1);
  if (t == 0 || t == 1) b.u(1, 0).u(1, 0);  // no override, no reordering l0
  if (t == 1) b.u(1, 0);
  if (s.refIdc && s.idr) b.u(1, 0).u(1, 0);  // no_output_of_prior_pics, long_term_reference
  if (s.refIdc && !s.idr) {                   // adaptive_ref_pic_marking_mode_flag
    b.u(1, s.mmco5);
    if (s.mmco5) b.ue(1).ue(0).ue(5).ue(0);     // operation 1 (a difference), then 5, then the end
  }
  b.se(0).ue(1).trailing();
  return b.nal(4);
}

TEST(H264Sps, StartCodeFieldsAndLimits) {
  SpsRecipe s;
  H264HdrSeqParSet h;
  Bytes b = Sps(s);
  ASSERT_TRUE(h.Parse(b.data(), uint32_t(b.size())));
  EXPECT_EQ(h.startCodeLength, 3);
  EXPECT_EQ(h.nal_ref_idc, 3);
  EXPECT_EQ(h.nal_unit_type, 7);
  EXPECT_EQ(h.chroma_format_idc, 1u);  // Main profile carries none
  b = Sps(s, true);
  ASSERT_TRUE(h.Parse(b.data(), uint32_t(b.size())));
  EXPECT_EQ(h.startCodeLength, 4);
  b[4] |= 0x80;
  EXPECT_FALSE(h.Parse(b.data(), uint32_t(b.size())));
  // Each row: what the unit codes, whether it parses, what is kept.
  struct Row {
    const char* what;
    SpsRecipe recipe;
    bool ok;
    uint32_t log2FrameNum;
  } rows[] = {
      {"frame_num width clamped", [] { SpsRecipe x; x.log2FrameNum = 40; return x; }(), true, 28},
      {"lsb width 16 bits", [] { SpsRecipe x; x.log2Lsb = 12; return x; }(), true, 0},
      {"lsb width above 16 bits", [] { SpsRecipe x; x.log2Lsb = 13; return x; }(), false, 0},
      {"cycle of 255", [] { SpsRecipe x; x.pocType = 1; x.cycle.assign(255, 2); return x; }(), true, 0},
      {"cycle of 256", [] { SpsRecipe x; x.pocType = 1; x.cycle.assign(256, 2); return x; }(), false, 0},
      {"cycle count past the unit", [] { SpsRecipe x; x.pocType = 1; x.cycleCount = 100000; return x; }(), false, 0},
  };
  for (const Row& r : rows) {
    b = Sps(r.recipe);
    H264HdrSeqParSet p;
    EXPECT_EQ(p.Parse(b.data(), uint32_t(b.size())), r.ok) << r.what;
    if (r.ok) {
      EXPECT_EQ(p.log2_max_frame_num_minus4, r.log2FrameNum) << r.what;
    }
  }
  for (uint32_t n = 0; n + 1 < b.size(); ++n) EXPECT_FALSE(h.Parse(b.data(), n)) << n;
}

TEST(H264Sps, FrameDurationAndBitrate) {
  SpsRecipe s;
  s.timing = true;
  s.nalHrd = true;
  Bytes b = Sps(s);
  H264HdrSeqParSet h;
  ASSERT_TRUE(h.Parse(b.data(), uint32_t(b.size())));
  EXPECT_EQ(h.GetFrameDuration(), 333666u);
  EXPECT_EQ(h.GetBitrate(), 80000u);
  SpsRecipe plain;
  plain.heightMapUnits = 67;  // 1088 lines
  b = Sps(plain);
  ASSERT_TRUE(h.Parse(b.data(), uint32_t(b.size())));
  EXPECT_EQ(h.GetFrameDuration(), 333333u);
  EXPECT_EQ(h.GetBitrate(), 0u);
  SpsRecipe fields;
  fields.heightMapUnits = 8;
  fields.frameMbsOnly = false;  // 288-line frames of two fields
  b = Sps(fields);
  ASSERT_TRUE(h.Parse(b.data(), uint32_t(b.size())));
  EXPECT_EQ(h.GetFrameDuration(), 400000u);
  H264HdrSeqParSet copy;
  copy.Assign(h);
  EXPECT_EQ(FieldsOf(copy), FieldsOf(h));
  EXPECT_TRUE(copy.IsValid());
}

TEST(H264Pps, SliceGroupMapsAndCopy) {
  H264HdrPictParSet p;
  Bytes b = Pps(false, 3, 6, 10);  // four groups: two bits per id
  ASSERT_TRUE(p.Parse(b.data(), uint32_t(b.size())));
  EXPECT_EQ(p.num_slice_groups_minus1, 3);
  EXPECT_EQ(p.pic_size_in_map_units_minus1, 9u);
  EXPECT_EQ(p.deblocking_filter_control_present_flag, 1);
  H264HdrPictParSet q;
  q.Assign(p);
  EXPECT_EQ(FieldsOf(q), FieldsOf(p));
  EXPECT_EQ(q.pic_size_in_map_units_minus1, 9u);
  EXPECT_TRUE(q.IsValid());
  // A map of a million units in a unit of a few bytes runs out and fails.
  Bits big;
  big.bytes({0, 0, 1, 0x68}).ue(0).ue(0).u(1, 0).u(1, 0).ue(3).ue(6).ue(1000000).u(8, 0xFF).trailing();
  const Bytes bb = big.nal(4);
  EXPECT_FALSE(p.Parse(bb.data(), uint32_t(bb.size())));
}

struct Units {
  SpsRecipe recipe;
  H264HdrSeqParSet sps;
  H264HdrPictParSet pps;
  explicit Units(const SpsRecipe& s, bool pocPresent = false) : recipe(s) {
    const Bytes a = Sps(s), b = Pps(pocPresent);
    EXPECT_TRUE(sps.Parse(a.data(), uint32_t(a.size())));
    EXPECT_TRUE(pps.Parse(b.data(), uint32_t(b.size())));
  }
  H264HdrSlice slice(const SliceRecipe& s) {
    H264HdrSlice h;
    const Bytes b = Slice(s, recipe);
    EXPECT_TRUE(h.ParseWithParamSets(b.data(), uint32_t(b.size()), sps, pps));
    return h;
  }
};

TEST(H264Slice, FieldsTypesAndCopy) {
  Units u{SpsRecipe{}};
  SliceRecipe s;
  s.idr = true;
  s.lsb = 6;
  H264HdrSlice h = u.slice(s);
  EXPECT_TRUE(h.IsIDR());
  EXPECT_TRUE(h.IsKeyFrame());
  EXPECT_EQ(h.pic_order_cnt_lsb, 6u);
  EXPECT_EQ(h.disable_deblocking_filter_idc, 1u);
  H264HdrSlice c;
  c.Assign(h);
  EXPECT_EQ(FieldsOf(c), FieldsOf(h));
  EXPECT_TRUE(c.IsValid());
  EXPECT_EQ(c.pic_order_cnt_lsb, 6u);
  EXPECT_EQ(c.nal_unit_type, 5);
  s.type = 10;
  const Bytes bad = Slice(s, u.recipe);
  EXPECT_FALSE(h.ParseWithParamSets(bad.data(), uint32_t(bad.size()), u.sps, u.pps));
  EXPECT_FALSE(h.Parse(bad.data(), uint32_t(bad.size())));
  EXPECT_EQ(H264HdrSlice::BitLength(0), 0u);
  EXPECT_EQ(H264HdrSlice::BitLength(4), 3u);
}

// New pictures and order counts over a slice sequence.
struct Step {
  SliceRecipe slice;
  bool newPicture;
  int64_t order;
};

void RunSlices(Units& u, const std::vector<Step>& steps) {
  H264StateSlices st;
  for (size_t i = 0; i < steps.size(); ++i) {
    st.ProcessSlice(u.slice(steps[i].slice), u.sps);
    EXPECT_EQ(st.IsNewPicture(), steps[i].newPicture) << "slice " << i;
    if (steps[i].newPicture) {
      EXPECT_EQ(st.GetPictureOrder(), steps[i].order) << "slice " << i;
    }
  }
}

SliceRecipe S(bool idr, uint8_t refIdc, uint32_t frameNum, uint32_t lsb, uint32_t firstMb = 0, int field = -1,
            uint32_t type = 7, int32_t delta0 = 0) {
  SliceRecipe s;
  s.idr = idr;
  s.refIdc = refIdc;
  s.frameNum = frameNum;
  s.lsb = lsb;
  s.firstMb = firstMb;
  s.field = field;
  s.type = type;
  s.delta0 = delta0;
  return s;
}

TEST(H264StateSlices, PocType0) {
  Units u{SpsRecipe{}};
  RunSlices(u, {{S(true, 3, 0, 0), true, 0},
          {S(true, 3, 0, 0, 50), false, 0},  // second slice of the same frame
          {S(false, 2, 1, 6, 0, -1, 5), true, 6},
          {S(false, 2, 2, 14, 0, -1, 5), true, 14},
          {S(false, 2, 3, 2, 0, -1, 5), true, 18}});  // lsb wraps: Msb 16
}

// PicOrderCnt of clause 8.2.1 (not unwrapped) after each slice.
struct OrderStep {
  SliceRecipe slice;
  int64_t picOrderCnt;
  bool markFirst = false;  // MarkFirstPicture before the slice
};

// One header object parses every slice, as the consumers use it.
void RunOrders(Units& u, const std::vector<OrderStep>& steps) {
  H264StateSlices st;
  H264HdrSlice h;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].markFirst) st.MarkFirstPicture();
    const Bytes b = Slice(steps[i].slice, u.recipe);
    ASSERT_TRUE(h.ParseWithParamSets(b.data(), uint32_t(b.size()), u.sps, u.pps)) << "slice " << i;
    EXPECT_EQ(h.memory_management_control_operation_5, steps[i].slice.mmco5 ? 1 : 0) << "slice " << i;
    st.ProcessSlice(h, u.sps);
    EXPECT_EQ(st.GetPicOrderCnt(), steps[i].picOrderCnt) << "slice " << i;
  }
}

SliceRecipe M(SliceRecipe s) {
  s.mmco5 = true;
  return s;
}

// Operation 5 (MaxPicOrderCntLsb 16): the picture is presented as 0 and the next one counts
// from Msb 0 against its TopFieldOrderCnt (0 after the operation; 0 also after a bottom field).
TEST(H264StateSlices, PocType0AfterMemoryManagementOperation5) {
  Units u{SpsRecipe{}};
  RunOrders(u, {{S(true, 3, 0, 0), 0},
                {S(false, 2, 1, 4, 0, -1, 5), 4},
                {S(false, 2, 2, 10, 0, -1, 5), 10},
                {S(false, 2, 3, 14, 0, -1, 5), 14},
                {S(false, 2, 4, 2, 0, -1, 5), 18},  // Msb 16
                {M(S(false, 2, 5, 6, 0, -1, 5)), 0},
                {M(S(false, 2, 5, 6, 50, -1, 5)), 0},  // its second slice
                {S(false, 0, 1, 2, 0, -1, 6), 2},      // not 18: counted from Msb 0 and lsb 0
                {S(false, 2, 1, 4, 0, -1, 5), 4},
                {M(S(false, 2, 2, 12, 0, -1, 5)), 0},
                {S(false, 2, 1, 2, 0, -1, 5), 2}});  // against lsb 0, not 12 (18)
  // Fields, MaxPicOrderCntLsb 256.
  SpsRecipe f;
  f.frameMbsOnly = false;
  f.log2Lsb = 4;
  Units v{f};
  RunOrders(v, {{S(true, 3, 0, 0, 0, 0), 0},
                {S(true, 3, 0, 1, 0, 1), 1},
                {S(false, 2, 1, 100, 0, 0, 5), 100},
                {S(false, 2, 1, 101, 0, 1, 5), 101},
                {S(false, 2, 2, 200, 0, 0, 5), 200},
                {M(S(false, 2, 2, 201, 0, 1, 5)), 0},  // a bottom field with operation 5
                {S(false, 2, 1, 2, 0, 0, 5), 2},       // from 0 and 0 (the top's 200 gives 258)
                {S(false, 2, 1, 3, 0, 1, 5), 3},
                {S(false, 2, 2, 120, 0, 0, 5), 120},
                {S(false, 2, 2, 121, 0, 1, 5), 121},
                {M(S(false, 2, 3, 240, 0, 0, 5)), 0},  // a top field with operation 5
                {S(false, 2, 3, 1, 0, 1, 5), 1}});     // from its TopFieldOrderCnt 0 (240 gives 257)
}

// A stream entered at a non-IDR picture: the marked first picture counts from Msb 0 and its own
// lsb (12 is above MaxPicOrderCntLsb / 2, from lsb 0 it would be -4); the mark is used up by
// the first picture, an IDR one too.
TEST(H264StateSlices, PocType0FirstPictureMark) {
  Units u{SpsRecipe{}};
  OrderStep first{S(false, 2, 5, 12, 0, -1, 5), 12};
  first.markFirst = true;
  RunOrders(u, {first,
                {S(false, 2, 5, 12, 60, -1, 5), 12},
                {S(false, 0, 6, 10, 0, -1, 6), 10},
                {S(false, 2, 6, 14, 0, -1, 5), 14},
                {S(false, 2, 7, 2, 0, -1, 5), 18}});
  RunOrders(u, {{S(false, 2, 5, 12, 0, -1, 5), -4}});
  OrderStep idr{S(true, 3, 0, 0), 0};
  idr.markFirst = true;
  RunOrders(u, {idr, {S(false, 2, 1, 12, 0, -1, 5), -4}});
}

TEST(H264StateSlices, PocType2AndFieldPairs) {
  SpsRecipe t2;
  t2.pocType = 2;
  Units u{t2};
  RunSlices(u, {{S(true, 3, 0, 0), true, 0},
          {S(false, 2, 1, 0, 0, -1, 5), true, 2},
          {S(false, 2, 2, 0, 0, -1, 5), true, 4},
          {S(false, 2, 3, 0, 0, -1, 5), true, 6},
          {S(false, 0, 4, 0, 0, -1, 6), true, 7}});  // non-reference frame_num 4: 2 x 4 - 1
  SpsRecipe f;
  f.frameMbsOnly = false;
  f.log2Lsb = 4;
  Units v{f};
  RunSlices(v, {{S(true, 3, 0, 0, 0, 0), true, 0},
          {S(true, 3, 0, 1, 0, 1), false, 0},  // bottom field of the same frame
          {S(false, 2, 1, 4, 0, 0, 5), true, 4},
          {S(false, 2, 1, 5, 0, 1, 5), false, 0},
          {S(false, 0, 2, 2, 0, 0, 6), true, 2},  // non-reference pairs share a frame_num
          {S(false, 0, 2, 3, 0, 1, 6), false, 0},
          {S(false, 0, 2, 6, 0, 0, 6), true, 6},
          {S(false, 0, 2, 7, 0, 1, 6), false, 0}});
}

TEST(H264StateSlices, PocType1) {
  SpsRecipe t1;
  t1.pocType = 1;
  t1.cycle = {4, 2};
  t1.nonRef = -3;
  Units u{t1};
  // Expected counts: absFrameNum 1 gives 4, 2 gives 6, 3 gives 10, 4 gives 12; a non-reference
  // picture takes absFrameNum - 1 and adds offset_for_non_ref_pic.
  RunSlices(u, {{S(true, 3, 0, 0), true, 0},
          {S(false, 2, 1, 0, 0, -1, 5), true, 4},
          {S(false, 2, 2, 0, 0, -1, 5), true, 6},
          {S(false, 0, 3, 0, 0, -1, 6), true, 3},
          {S(false, 2, 3, 0, 0, -1, 5), true, 10},
          {S(false, 2, 4, 0, 0, -1, 5, 1), true, 13}});
}

TEST(H264StateSlices, WideFrameNumDoesNotOverflow) {
  SpsRecipe w;
  w.pocType = 2;
  w.log2FrameNum = 28;  // MaxFrameNum 2^32
  Units u{w};
  RunSlices(u, {{S(true, 3, 0, 0), true, 0},
          {S(false, 2, 0xFFFFFFFFu, 0, 0, -1, 5), true, 2 * int64_t(0xFFFFFFFFu)},
          {S(false, 2, 1, 0, 0, -1, 5), true, 2 * (int64_t(1) << 32) + 2}});
}

Bytes Sei(std::initializer_list<uint8_t> payload) {
  Bytes b = {0, 0, 1, 0x06};
  b.insert(b.end(), payload);
  return b;
}

TEST(H264Sei, TimingMessages) {
  SpsRecipe s;
  s.timing = s.nalHrd = s.picStruct = true;
  Units u{s};
  H264HdrSEI sei;
  // Buffering period: sps id 0 (1), delay and offset 24 bits each; then picture timing:
  // cpb 10 bits, dpb 7 bits, pic_struct 7 (4 bits), two clock flags 0.
  Bits bp;
  bp.ue(0).u(24, 0x123456).u(24, 0x000777).trailing();
  Bits pt;
  pt.u(10, 5).u(7, 9).u(4, 7).u(1, 0).u(1, 0).trailing();
  Bytes b = {0, 0, 1, 0x06, 0, uint8_t(bp.get().size())};
  b.insert(b.end(), bp.get().begin(), bp.get().end());
  b.push_back(1);
  b.push_back(uint8_t(pt.get().size()));
  b.insert(b.end(), pt.get().begin(), pt.get().end());
  b.push_back(0x80);
  ASSERT_TRUE(sei.ParseWithSeqParSet(b.data(), uint32_t(b.size()), u.sps));
  EXPECT_EQ(sei.payloadTypes, (std::vector<uint32_t>{0, 1}));
  EXPECT_TRUE(sei.HasPayloadType(1));
  EXPECT_EQ(sei.bufferingPeriod.nalCount, 1);
  EXPECT_EQ(sei.bufferingPeriod.nal_initial_cpb_removal_delay[0], 0x123456u);
  EXPECT_EQ(sei.bufferingPeriod.nal_initial_cpb_removal_delay_offset[0], 0x777u);
  EXPECT_EQ(sei.pictureTiming.cpb_removal_delay, 5u);
  EXPECT_EQ(sei.pictureTiming.dpb_output_delay, 9u);
  EXPECT_EQ(sei.pictureTiming.pic_struct, 7u);
  EXPECT_EQ(sei.pictureTiming.NumClockTS, 2);
  EXPECT_DOUBLE_EQ(sei.pictureTiming.frameFactor, 2.0);
  H264HdrSEI copy = sei;
  EXPECT_EQ(copy.payloadTypes, sei.payloadTypes);

  // Without timing information the picture timing message leaves no trace.
  Units plain{SpsRecipe{}};
  ASSERT_TRUE(sei.ParseWithSeqParSet(b.data(), uint32_t(b.size()), plain.sps));
  EXPECT_FALSE(sei.HasPayloadType(1));
  // Rows: payload, listed types.
  struct Row {
    Bytes unit;
    std::vector<uint32_t> types;
  } rows[] = {
      {Sei({0x80}), {}},
      {Sei({5, 2, 'a', 'b', 4, 1, 0, 0x80}), {5, 4}},
      {Sei({5, 1, 'a', 0xFF, 1, 0}), {5}},  // a type of 0xFF ends the unit
      {Sei({5, 0xFF, 0xFF, 3, 1, 2}), {5}},  // a size past the work copy ends the unit
      {Sei({5, 200}), {5}},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(sei.ParseWithSeqParSet(r.unit.data(), uint32_t(r.unit.size()), u.sps));
    EXPECT_EQ(sei.payloadTypes, r.types);
  }
  EXPECT_FALSE(sei.Parse(b.data(), uint32_t(b.size())));
  H264HdrSeqParSet none;
  EXPECT_FALSE(sei.ParseWithSeqParSet(b.data(), uint32_t(b.size()), none));
}

TEST(H264Consumer, GatingByConfiguration) {
  SpsRecipe recipe;
  const Bytes sps = Sps(recipe), pps = Pps();
  const Bytes slice = Slice(S(true, 3, 0, 0), recipe);
  Bytes damaged = sps;
  damaged[5] = 0xFF;  // reserved_zero bits set
  H264ParserConsumer c;
  H264Stream stream;
  auto state = [&](const Bytes& b) -> int {
    SPL::BaseEvent* e = c.ParseAtSync(0, b.data(), uint32_t(b.size()));
    if (!e) return -1;
    SPL::ConsumeResult r;
    EXPECT_TRUE(stream.OnEvent(e, &r));
    return int(stream.GetState());
  };
  EXPECT_EQ(state(slice), -1);  // before its parameter sets
  EXPECT_EQ(state(sps), H264_SEQ_PAR_SET);
  EXPECT_EQ(state(slice), -1);  // still no picture parameter set
  EXPECT_EQ(state(pps), H264_PICT_PAR_SET);
  EXPECT_EQ(state(slice), H264_SLICE);
  EXPECT_EQ(state(damaged), -1);
  EXPECT_TRUE(c.seqParSet.IsValid());
  EXPECT_EQ(state(slice), H264_SLICE);
  const Bytes aud = {0, 0, 1, 0x09, 0xF0}, filler = {0, 0, 0, 1, 0x0C, 0xFF, 0xFF, 0x80};
  EXPECT_EQ(state(aud), H264_ACCESS_UD);
  EXPECT_EQ(state(filler), H264_FILLER);
  EXPECT_EQ(c.filler.startCodeLength, 4);
  // The same units without start codes.
  H264ParserConsumer n;
  EXPECT_EQ(n.ParseNALUnit(0, slice.data() + 3, uint32_t(slice.size() - 3)), nullptr);
  EXPECT_NE(n.ParseNALUnit(0, sps.data() + 3, uint32_t(sps.size() - 3)), nullptr);
  EXPECT_NE(n.ParseNALUnit(0, pps.data() + 3, uint32_t(pps.size() - 3)), nullptr);
  EXPECT_NE(n.ParseNALUnit(0, slice.data() + 3, uint32_t(slice.size() - 3)), nullptr);
  EXPECT_EQ(n.ParseNALUnit(0, aud.data() + 3, uint32_t(aud.size() - 3)), nullptr);
}

TEST(H264Stream, ConsumesTheStartCode) {
  const Bytes three = Sps(SpsRecipe{}), four = Sps(SpsRecipe{}, true);
  H264ParserConsumer c;
  H264Stream s;
  for (const Bytes* b : {&three, &four}) {
    SPL::BaseEvent* e = c.ParseAtSync(0, b->data(), uint32_t(b->size()));
    ASSERT_NE(e, nullptr);
    SPL::ConsumeResult r;
    ASSERT_TRUE(s.OnEvent(e, &r));
    EXPECT_EQ(r.consumed, b == &three ? 3 : 4);
  }
  SPL::BaseEventParser<int> foreign;
  SPL::ConsumeResult r;
  EXPECT_FALSE(s.OnEvent(&foreign, &r));
  EXPECT_EQ(s.GetState(), H264_SEQ_PAR_SET);
}

}  // namespace
