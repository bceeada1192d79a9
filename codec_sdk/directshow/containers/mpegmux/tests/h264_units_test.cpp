// H.264 access units: pictures and fields found whatever the cuts, bytes unchanged, times,
// streams that never start, the parameter-set limits.
#include "h264_units.h"

#include <algorithm>

#include "h264_fixture.h"
#include "spl/bitstream.h"
#include "zandu_test/peers.h"
#include "units_support.h"

using namespace muxmpeg;
using namespace muxmpeg_test;

namespace {

struct run_result : recorded {
  h264_stream_values values;
};

run_result run(const std::vector<uint8_t>& es, const std::vector<size_t>& cuts) {
  recording rec;
  unit_output out(&rec.bs);
  h264_units units(out, nullptr);
  feed(es, cuts, [&](const uint8_t* p, size_t n) { units.push(p, n, 0); });
  units.end();
  run_result r;
  r.bytes = rec.bytes;
  r.messages = rec.messages;
  r.values = units.values();
  return r;
}

std::vector<message> of(const run_result& r, uint32_t id) {
  std::vector<message> out;
  for (const message& m : r.messages)
    if (m.id == id) out.push_back(m);
  return out;
}

// Field pairs as the fixture's field stream makes them, at the given picture size.
std::vector<uint8_t> field_pairs(int frames, mux_test::h264_sps_fields f) {
  f.frame_mbs_only = 0;
  std::vector<uint8_t> out;
  mux_test::put_nal(out, 0x67, mux_test::sps_rbsp(f));
  mux_test::put_nal(out, 0x68, mux_test::pps_rbsp());
  for (int k = 0; k < frames; ++k) {
    mux_test::put_nal(out, k == 0 ? 0x65 : 0x61, mux_test::slice_rbsp(k == 0, k > 0, k, 1, 0, 2 * k), 40);
    mux_test::put_nal(out, 0x61, mux_test::slice_rbsp(false, k > 0, k, 1, 1, 2 * k + 1), 30);
  }
  return out;
}

std::string describe(const std::vector<message>& a, const std::vector<message>& b) {
  for (size_t k = 0; k < std::min(a.size(), b.size()); ++k)
    if (!(a[k] == b[k]))
      return "message " + std::to_string(k) + ": id " + std::to_string(a[k].id) + "/" + std::to_string(b[k].id) +
             " at " + std::to_string(a[k].at) + "/" + std::to_string(b[k].at);
  return "counts " + std::to_string(a.size()) + "/" + std::to_string(b.size());
}

}  // namespace

TEST(H264Units, X264WithBPicturesForAnyCut) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const auto es = ffmpeg_stream(dir.path(), "b.h264",
                                {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                                 "-bf", "3", "-g", "25", "-x264-params", "nal-hrd=vbr:bitrate=800:vbv-maxrate=1000:vbv-bufsize=1000",
                                 "-f", "h264"});
  if (es.empty()) GTEST_SKIP() << "ffmpeg without libx264";
  const run_result whole = run(es, {es.size()});
  EXPECT_EQ(whole.bytes, es) << "NAL units pass unchanged";
  for (uint32_t seed : {1u, 2u, 3u}) {
    const run_result cut = run(es, random_cuts(es.size(), seed, 5000));
    EXPECT_EQ(cut.bytes, whole.bytes) << seed;
    EXPECT_EQ(cut.messages, whole.messages) << seed;
  }
  const auto units = of(whole, MPGMUX_IN_UNIT_DONE);
  ASSERT_EQ(units.size(), 50u);
  std::vector<int64_t> pts;
  for (const message& m : units) pts.push_back(recording::as<mux_au_record>(m).pts);
  std::sort(pts.begin(), pts.end());
  // Presented behind decoding by the stream's reorder depth: every frame period once from there.
  EXPECT_EQ(pts[0], whole.values.reorder * 1080000);
  for (size_t k = 0; k < pts.size(); ++k) EXPECT_EQ(pts[k] - pts[0], static_cast<int64_t>(k) * 1080000) << k;
  EXPECT_EQ(whole.values.frame_rate_code, 3);
  EXPECT_GT(whole.values.bit_rate, 0u);
  const auto seq = recording::as<seq_start_info>(of(whole, MPGMUX_IN_SEQUENCE).at(0));
  EXPECT_EQ(seq.stream_code, 0);
  EXPECT_EQ(static_cast<uint32_t>(seq.bit_rate), whole.values.bit_rate);
}

TEST(H264Units, StreamsThatNeverStart) {
  // Three-byte start codes are not looked for.
  std::vector<uint8_t> three = mux_test::frame_stream(10, {});
  std::vector<uint8_t> cut;
  for (size_t k = 0; k < three.size(); ++k)
    if (!(k + 3 < three.size() && three[k] == 0 && three[k + 1] == 0 && three[k + 2] == 0 && three[k + 3] == 1)) cut.push_back(three[k]);
  // No VUI: no unit, nothing written.
  mux_test::h264_sps_fields no_vui;
  no_vui.vui = false;
  const auto es = mux_test::frame_stream(10, no_vui);
  for (uint32_t seed : {0u, 1u, 2u}) {
    SCOPED_TRACE(seed);
    EXPECT_TRUE(run(cut, random_cuts(cut.size(), seed, 40)).messages.empty());
    const run_result r = run(es, random_cuts(es.size(), seed, 40));
    EXPECT_TRUE(r.messages.empty());
    EXPECT_TRUE(r.bytes.empty());
  }
}

TEST(H264Units, TimingRules) {
  struct row {
    const char* name;
    uint32_t width_mbs, height_map_units;
    int frame_mbs_only;
    bool timing;
    uint32_t tick, scale;
    int frame_rate_code;
    int64_t period;
  };
  const row rows[] = {
      {"720x576 interlaced, no timing", 45, 18, 0, false, 0, 0, 3, 1080000},
      {"1280x720, no timing", 80, 45, 1, false, 0, 0, 4, 900900},
      {"time_scale 50, tick 1", 11, 9, 1, true, 1, 50, 3, 1080000},
  };
  for (const row& r : rows) {
    mux_test::h264_sps_fields f;
    f.width_mbs = r.width_mbs;
    f.height_map_units = r.height_map_units;
    f.timing = r.timing;
    f.num_units_in_tick = r.tick;
    f.time_scale = r.scale;
    const auto es = r.frame_mbs_only ? mux_test::frame_stream(4, f) : field_pairs(4, f);
    const run_result out = run(es, {es.size()});
    EXPECT_EQ(out.values.frame_rate_code, r.frame_rate_code) << r.name;
    EXPECT_EQ(out.values.period, r.period) << r.name;
    EXPECT_FALSE(out.messages.empty()) << r.name;
    for (uint32_t seed : {1u, 2u}) EXPECT_EQ(run(es, random_cuts(es.size(), seed, 30)).messages, out.messages) << r.name << seed;
  }
}

TEST(H264Units, EachFieldIsAUnitAndTheSecondIsHalfAPeriodLater) {
  const auto es = mux_test::field_stream(6);
  const run_result whole = run(es, {es.size()});
  EXPECT_EQ(whole.bytes, es);
  const auto units = of(whole, MPGMUX_IN_UNIT_DONE);
  ASSERT_EQ(units.size(), 12u);
  const int64_t p = whole.values.period;
  ASSERT_GT(p, 0);
  for (size_t k = 0; k + 1 < units.size(); k += 2) {
    const auto first = recording::as<mux_au_record>(units[k]);
    const auto second = recording::as<mux_au_record>(units[k + 1]);
    EXPECT_EQ(second.pts - first.pts, p / 2) << k;
    EXPECT_EQ(first.dts, static_cast<int64_t>(k / 2) * p) << k;
  }
  for (uint32_t seed : {1u, 2u}) {
    const run_result cut = run(es, random_cuts(es.size(), seed, 40));
    EXPECT_TRUE(cut.messages == whole.messages) << seed << " " << describe(cut.messages, whole.messages);
    EXPECT_EQ(cut.bytes, whole.bytes) << seed;
  }
}

namespace {

// A stream of `frames` P pictures (the first an IDR one) whose sequence parameter set has
// pic_order_cnt_type 1 with `cycle` reference frames in its order count cycle.
std::vector<uint8_t> poc_cycle_stream(uint32_t cycle, int frames) {
  mux_test::h264_writer s;
  s.u(77, 8);
  s.u(0, 8);
  s.u(30, 8);
  s.ue(0);    // seq_parameter_set_id
  s.ue(0);    // log2_max_frame_num - 4
  s.ue(1);    // pic_order_cnt_type
  s.u(1, 1);  // delta_pic_order_always_zero_flag
  s.se(0);    // offset_for_non_ref_pic
  s.se(0);    // offset_for_top_to_bottom_field
  s.ue(cycle);
  for (uint32_t k = 0; k < cycle; ++k) s.se(2);
  s.ue(1);    // num_ref_frames
  s.u(0, 1);
  s.ue(10);   // 176x144
  s.ue(8);
  s.u(1, 1);  // frame_mbs_only
  s.u(1, 1);
  s.u(0, 1);
  s.u(1, 1);  // VUI: timing only, 25 a second
  for (int k = 0; k < 4; ++k) s.u(0, 1);
  s.u(1, 1);
  s.u(1, 32);
  s.u(50, 32);
  s.u(1, 1);
  for (int k = 0; k < 5; ++k) s.u(0, 1);
  std::vector<uint8_t> out;
  mux_test::put_nal(out, 0x67, s.rbsp());
  mux_test::put_nal(out, 0x68, mux_test::pps_rbsp());
  for (int k = 0; k < frames; ++k) {
    mux_test::h264_writer w;
    w.ue(0);
    w.ue(k == 0 ? 7 : 5);
    w.ue(0);
    w.u(static_cast<uint32_t>(k) & 15, 4);
    if (k == 0) {
      w.ue(0);    // idr_pic_id
      w.u(0, 2);  // no_output_of_prior_pics, long_term_reference
    } else {
      w.u(0, 2);  // num_ref_idx_override, ref_pic_list_modification_flag_l0
      w.u(0, 1);  // adaptive_ref_pic_marking_mode_flag
    }
    w.se(0);
    mux_test::put_nal(out, k == 0 ? 0x65 : 0x61, w.rbsp(), 50);
  }
  return out;
}

}  // namespace

// Ids and order count cycles beyond the standard's ranges refuse the set, so the pictures that
// refer to it never start the input; the largest values inside them are taken.
TEST(H264Units, ParameterSetsOutsideTheirRangesAreRefused) {
  mux_test::h264_sps_fields sps32;
  sps32.sps_id = 32;
  mux_test::h264_sps_fields sps31;
  sps31.sps_id = 31;
  const struct {
    const char* name;
    std::vector<uint8_t> es;
    size_t units;
  } rows[] = {
      {"sequence parameter set 32", mux_test::frame_stream(4, sps32), 0},
      {"sequence parameter set 31", mux_test::frame_stream(4, sps31), 4},
      {"picture parameter set 256", mux_test::frame_stream(4, {}, 256), 0},
      {"picture parameter set 255", mux_test::frame_stream(4, {}, 255), 4},
      {"256 order count cycle offsets", poc_cycle_stream(256, 4), 0},
      {"255 order count cycle offsets", poc_cycle_stream(255, 4), 4},
  };
  for (const auto& r : rows) {
    const run_result out = run(r.es, {r.es.size()});
    EXPECT_EQ(of(out, MPGMUX_IN_UNIT_DONE).size(), r.units) << r.name;
    if (r.units == 0) {
      EXPECT_TRUE(out.messages.empty()) << r.name;
    }
  }
}

// A change between IDR and non-IDR slices starts a picture although frame_num, the order count
// and the parameter set stay (clause 7.4.1.2.4): an IDR picture followed by a non-IDR I picture
// with the same frame_num 0 and lsb 0 are two units, for any cut.
TEST(H264Units, AnIdrToNonIdrChangeStartsAPicture) {
  std::vector<uint8_t> es;
  mux_test::put_nal(es, 0x67, mux_test::sps_rbsp({}));
  mux_test::put_nal(es, 0x68, mux_test::pps_rbsp());
  mux_test::put_nal(es, 0x65, mux_test::slice_rbsp(true, false, 0, -1, 0, 0), 50);
  mux_test::put_nal(es, 0x61, mux_test::slice_rbsp(false, false, 0, -1, 0, 0), 50);
  mux_test::put_nal(es, 0x61, mux_test::slice_rbsp(false, true, 1, -1, 0, 2), 50);
  const run_result whole = run(es, {es.size()});
  EXPECT_EQ(whole.bytes, es);
  const auto units = of(whole, MPGMUX_IN_UNIT_DONE);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(recording::as<mux_au_record>(units[0]).picture_type, 1);
  EXPECT_EQ(recording::as<mux_au_record>(units[1]).picture_type, 1);
  for (uint32_t seed : {1u, 2u}) EXPECT_EQ(run(es, random_cuts(es.size(), seed, 20)).messages, whole.messages) << seed;
}

// A slice header that cannot be read (here it names a picture parameter set never received)
// goes on with the current unit, with a message; the scan passes over it and finds the
// pictures behind it, and no byte is lost.
TEST(H264Units, AnUnreadableSliceHeaderGoesOnWithTheCurrentUnit) {
  std::vector<uint8_t> es;
  mux_test::put_nal(es, 0x67, mux_test::sps_rbsp({}));
  mux_test::put_nal(es, 0x68, mux_test::pps_rbsp());
  std::vector<size_t> slice_at;
  for (uint32_t k = 0; k < 6; ++k) {
    slice_at.push_back(es.size());
    mux_test::put_nal(es, k == 0 ? 0x65 : 0x61, mux_test::slice_rbsp(k == 0, k > 0, k, -1, 0, 2 * k, k == 3 ? 9 : 0), 700);
  }
  setenv("ZANDU_DEBUG_OUTPUT", "1", 1);
  testing::internal::CaptureStderr();
  const run_result whole = run(es, {es.size()});
  const std::string debug = testing::internal::GetCapturedStderr();
  unsetenv("ZANDU_DEBUG_OUTPUT");
  EXPECT_NE(debug.find("H.264 input: a slice header could not be read in 500 bytes"), std::string::npos) << debug;
  EXPECT_EQ(whole.bytes, es);
  const auto units = of(whole, MPGMUX_IN_UNIT_DONE);
  ASSERT_EQ(units.size(), 5u);
  EXPECT_EQ(recording::as<mux_au_record>(units[2]).size, slice_at[4] - slice_at[2]) << "the third unit holds the unread slice";
  for (uint32_t seed : {1u, 2u}) {
    const run_result cut = run(es, random_cuts(es.size(), seed, 600));
    EXPECT_EQ(cut.bytes, es) << seed;
    EXPECT_EQ(cut.messages, whole.messages) << seed;
  }
}

// An end-of-sequence NAL closes the last unit, which carries its five bytes, and ends the input
// as a plain end (the library adds no second end code); what follows it is not written.
TEST(H264Units, EndOfSequenceEndsTheInputOnce) {
  std::vector<uint8_t> es = mux_test::frame_stream(4, {});
  const size_t end_at = es.size();
  es.insert(es.end(), {0, 0, 0, 1, 0x0A});
  const auto more = mux_test::frame_stream(2, {});
  es.insert(es.end(), more.begin(), more.end());
  for (uint32_t seed : {0u, 1u, 2u}) {
    SCOPED_TRACE(seed);
    const run_result r = run(es, seed ? random_cuts(es.size(), seed, 7) : std::vector<size_t>{es.size()});
    EXPECT_EQ(r.bytes, std::vector<uint8_t>(es.begin(), es.begin() + static_cast<long>(end_at + 5)));
    EXPECT_EQ(of(r, MPGMUX_IN_UNIT_DONE).size(), 4u);
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages.back().id, MPGMUX_IN_END);
    EXPECT_TRUE(of(r, MPGMUX_IN_SEQUENCE_END).empty());
  }
}

namespace {

// Frames of the fixture's parameter sets (MaxPicOrderCntLsb 64), each given as
// {IDR, frame_num, pic_order_cnt_lsb, operation 5}; I slices for the first and IDR ones.
struct frame_row {
  bool idr;
  uint32_t frame_num, lsb;
  bool mmco5;
};

std::vector<uint8_t> frames_of(const std::vector<frame_row>& rows) {
  std::vector<uint8_t> out;
  mux_test::put_nal(out, 0x67, mux_test::sps_rbsp({}));
  mux_test::put_nal(out, 0x68, mux_test::pps_rbsp());
  for (size_t k = 0; k < rows.size(); ++k) {
    const frame_row& r = rows[k];
    mux_test::put_nal(out, r.idr ? 0x65 : 0x61, mux_test::slice_rbsp(r.idr, !r.idr && k > 0, r.frame_num, -1, 0, r.lsb, 0, r.mmco5), 50);
  }
  return out;
}

std::vector<int64_t> pts_of(const run_result& r) {
  std::vector<int64_t> pts;
  for (const message& m : of(r, MPGMUX_IN_UNIT_DONE)) pts.push_back(recording::as<mux_au_record>(m).pts);
  return pts;
}

}  // namespace

// Only P pictures, so each is presented one period after the one before. After
// memory_management_control_operation 5 (lsb 40) the pictures count again from it (lsb 2 is
// the next, not 66 past a wrap).
TEST(H264Units, PicturesAfterMemoryManagementOperation5StayInOrder) {
  std::vector<frame_row> rows{{true, 0, 0, false}};
  for (uint32_t k = 1; k < 20; ++k) rows.push_back({false, k & 15, 2 * k, false});
  rows.push_back({false, 4, 40, true});
  for (uint32_t k = 1; k <= 10; ++k) rows.push_back({false, k, 2 * k, false});
  const auto es = frames_of(rows);
  const run_result r = run(es, {es.size()});
  EXPECT_EQ(r.bytes, es);
  const auto pts = pts_of(r);
  ASSERT_EQ(pts.size(), rows.size());
  const int64_t p = r.values.period;
  for (size_t k = 0; k < pts.size(); ++k) EXPECT_EQ(pts[k], (static_cast<int64_t>(k) + r.values.reorder) * p) << k;
  const auto pictures = of(r, MPGMUX_IN_PICTURE);
  ASSERT_EQ(pictures.size(), rows.size());
  EXPECT_EQ(recording::as<picture_info>(pictures[20]).temporal_position, 0) << "operation 5 presents the picture as 0";
  EXPECT_EQ(of(r, MPGMUX_IN_GOP).size(), 2u);
}

// An input that begins at a non-IDR picture whose lsb (40) is above half its range counts from
// it (picture order 40, not -24): its pictures are presented in order from there, as are those
// of an input that begins at any later picture (cut at random).
TEST(H264Units, AnInputBeginningAtANonIdrPictureCountsFromItsOwnLsb) {
  std::vector<frame_row> rows;
  for (uint32_t k = 0; k < 12; ++k) rows.push_back({false, (5 + k) & 15, (40 + 2 * k) & 63, false});
  const auto es = frames_of(rows);
  const run_result r = run(es, {es.size()});
  const auto pictures = of(r, MPGMUX_IN_PICTURE);
  ASSERT_EQ(pictures.size(), rows.size());
  EXPECT_EQ(recording::as<picture_info>(pictures[0]).temporal_position, 20);
  EXPECT_EQ(recording::as<picture_info>(pictures[11]).temporal_position, 31) << "lsb 62";
  const auto pts = pts_of(r);
  const int64_t p = r.values.period;
  for (size_t k = 0; k < pts.size(); ++k) EXPECT_EQ(pts[k], (20 + static_cast<int64_t>(k) + r.values.reorder) * p) << k;
  for (uint32_t seed : {1u, 2u}) {
    const run_result cut = run(es, random_cuts(es.size(), seed, 30));
    EXPECT_EQ(cut.messages, r.messages) << seed;
  }
}

namespace {

// The NAL units of an Annex B stream (each without its start code and trailing zero bytes).
std::vector<std::vector<uint8_t>> nal_units(const std::vector<uint8_t>& es) {
  std::vector<std::vector<uint8_t>> out;
  size_t begin = 0;
  bool open = false;
  for (size_t k = 0; k + 2 < es.size() + 1; ++k) {
    const bool code = k + 2 < es.size() && es[k] == 0 && es[k + 1] == 0 && es[k + 2] == 1;
    if (!code && k + 2 < es.size()) continue;
    if (open) {
      size_t end = code ? k : es.size();
      while (end > begin && es[end - 1] == 0) --end;
      out.emplace_back(es.begin() + static_cast<long>(begin), es.begin() + static_cast<long>(end));
    }
    if (!code) break;
    begin = k + 3;
    open = true;
    k += 2;
  }
  return out;
}

// libx264's interlaced P-only stream (MBAFF frames, CAVLC, one reference, POC type 0 with
// MaxPicOrderCntLsb 16 and bottom deltas) with memory_management_control_operation 5 written
// into frame `at`, and the frames after it numbered from it as the standard asks (frame_num from
// 1, lsb from that frame's TopFieldOrderCnt after the operation). Empty when a slice is not of
// the form this rewrite knows.
std::vector<uint8_t> with_operation_5(const std::vector<uint8_t>& es, int at) {
  std::vector<uint8_t> out;
  int frame = -1;
  uint32_t base_lsb = 0, base_top = 0;
  for (const auto& nal : nal_units(es)) {
    const uint8_t type = nal[0] & 31;
    if (type != 1 && type != 5) {
      out.insert(out.end(), {0, 0, 0, 1});
      out.insert(out.end(), nal.begin(), nal.end());
      continue;
    }
    ++frame;
    std::vector<uint8_t> rbsp;
    for (size_t k = 1; k < nal.size(); ++k) {
      if (k >= 3 && nal[k] == 3 && nal[k - 1] == 0 && nal[k - 2] == 0 && rbsp.size() >= 2 && rbsp[rbsp.size() - 1] == 0 &&
          rbsp[rbsp.size() - 2] == 0)
        continue;
      rbsp.push_back(nal[k]);
    }
    size_t bits = rbsp.size() * 8;  // up to the stop bit
    while (bits > 0 && !((rbsp[(bits - 1) / 8] >> (7 - (bits - 1) % 8)) & 1)) --bits;
    if (bits == 0) return {};
    --bits;
    SPL::BitstreamReader br(0);
    br.Init(rbsp.data(), static_cast<uint32_t>(rbsp.size()));
    size_t used = 0;
    auto ue = [&] {
      const uint32_t v = br.ReadUE();
      uint32_t len = 0;
      while ((uint64_t{v} + 1) >> (len + 1)) ++len;
      used += 2 * len + 1;
      return v;
    };
    auto u = [&](uint32_t n) {
      used += n;
      return br.Read(n);
    };
    mux_test::h264_writer w;
    w.ue(ue());                       // first_mb_in_slice
    const uint32_t slice_type = ue();
    w.ue(slice_type);
    w.ue(ue());                       // pic_parameter_set_id
    const uint32_t frame_num = u(4);
    const uint32_t field = u(1);
    if (field) return {};
    const bool idr = type == 5;
    const uint32_t idr_id = idr ? ue() : 0;
    const uint32_t lsb = u(4);
    const uint32_t delta_code = ue();  // delta_pic_order_cnt_bottom, se as its code
    const int32_t delta = delta_code & 1 ? static_cast<int32_t>((delta_code + 1) / 2) : -static_cast<int32_t>(delta_code / 2);
    const bool after = frame > at;
    w.u(after ? static_cast<uint32_t>(frame - at) & 15 : frame_num, 4);
    w.u(0, 1);
    if (idr) w.ue(idr_id);
    w.u(after ? (lsb - base_lsb + base_top) & 15 : lsb, 4);
    w.ue(delta_code);
    if (slice_type % 5 == 0) {
      if (u(1) || u(1)) return {};  // no override, no list modification
      w.u(0, 1);
      w.u(0, 1);
    }
    if (idr) {
      w.u(u(2), 2);
    } else if ((nal[0] >> 5) != 0) {
      if (u(1)) return {};
      w.u(frame == at ? 1 : 0, 1);
      if (frame == at) {
        w.ue(5);
        w.ue(0);
        base_lsb = lsb;
        base_top = static_cast<uint32_t>(std::max(0, -delta));  // Top - min(Top, Bottom)
      }
    } else {
      return {};
    }
    for (; used < bits; ++used) w.u(br.Read(1), 1);
    mux_test::put_nal(out, nal[0], w.rbsp());
  }
  return out;
}

}  // namespace

// A decodable stream with operation 5: ffmpeg decodes it cleanly to the frames of the stream it was
// written into, and the rebuilder presents its pictures one period apart in decoding order
// (P pictures only), across the operation too.
TEST(H264Units, X264StreamWithMemoryManagementOperation5) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const auto es = ffmpeg_stream(dir.path(), "il.h264",
                                {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2", "-pix_fmt", "yuv420p",
                                 "-c:v", "libx264", "-bf", "0", "-refs", "1", "-flags", "+ildct", "-x264-params",
                                 "cabac=0:weightp=0:scenecut=0:keyint=1000:interlaced=1:tff=1", "-f", "h264"});
  if (es.empty()) GTEST_SKIP() << "ffmpeg without libx264";
  const auto rewritten = with_operation_5(es, 13);
  ASSERT_FALSE(rewritten.empty()) << "slices not of the expected form";
  ASSERT_TRUE(zandu_test::write_file(dir.file("mmco5.h264"), rewritten));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(dir.file("mmco5.h264"), &err)) << err;
  const auto decoded = zandu_test::framemd5(dir.file("mmco5.h264"));
  EXPECT_EQ(decoded.size(), 50u);
  EXPECT_EQ(decoded, zandu_test::framemd5(dir.file("il.h264")));
  const run_result r = run(rewritten, random_cuts(rewritten.size(), 5, 3000));
  EXPECT_EQ(r.bytes, rewritten);
  const auto pts = pts_of(r);
  ASSERT_EQ(pts.size(), 50u);
  for (size_t k = 0; k < pts.size(); ++k)
    EXPECT_EQ(pts[k], (static_cast<int64_t>(k) + r.values.reorder) * r.values.period) << k;
}
