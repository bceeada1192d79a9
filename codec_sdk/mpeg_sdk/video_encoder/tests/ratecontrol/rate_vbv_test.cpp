// VBV model: buffer limits and initial delay, vbv_delay limits, stuffing, alignment, the
// fixed-delay modes, and the independent checker on hand-made streams.
#include <gtest/gtest.h>

#include "rate_test_support.h"

using namespace rate_test;

TEST(Vbv, LimitsAndInitialDecodingTime) {
  mpeg_v_settings s = small_settings(1, 15000000);
  s.vbv_buffer_size = 112;
  s.initial_vbv_fullness = 25;
  s.frame_rate_code = 3;
  Harness h(s);
  EXPECT_EQ(h.rc.vbv.V, 1835008);
  EXPECT_EQ(h.rc.vbv.U, 1720320);
  EXPECT_EQ(h.rc.vbv.initial, 1376256);
  EXPECT_EQ(h.rc.vbv.B, 1376256);
  EXPECT_NEAR(h.rc.vbv.Dt, 8257.536, 1e-6);
  EXPECT_FALSE(has_message(g_inf, "vbv_buffer_size("));
}

TEST(Vbv, BufferTooBigForTheRateIsReduced) {
  mpeg_v_settings s = small_settings(1, 500000);
  s.vbv_buffer_size = 200;  // 200 x 16384 x 90000 / 500000 > 65500
  Harness h(s);
  EXPECT_TRUE(has_message(g_inf, "vbv_buffer_size(200) is too big for given bitrate. Used 20"));
  EXPECT_EQ(h.rc.vbv.V, 200 * 16384);  // the model's size stays; only the limits shrink
  EXPECT_EQ(h.rc.vbv.U, (15 * 343888) >> 4);  // trunc(500000 x (65500 - 3600) / 90000)
}

TEST(Vbv, InitialFullnessInBits) {
  mpeg_v_settings s = small_settings(1, 1500000);
  s.vbv_buffer_size = 20;
  s.initial_vbv_fullness = static_cast<int32_t>(0x80000000u | 100000);
  Harness h(s);
  EXPECT_EQ(h.rc.vbv.initial, 20 * 16384 - 100000);
}

TEST(Vbv, DelayIsClampedAndCounted) {
  mpeg_v_settings s = small_settings(1, 1500000);
  Harness h(s);
  venc_rate_control& rc = h.rc;
  rc.picture = {};
  rc.picture.type = 3;
  rc.picture.structure = 3;
  rc.vbv.coded_index = 5;
  rc.vbv.vbv_delay = 100;
  rc.vbv.aligned_start = 0;
  // Far more bits since the last picture start than one frame refills.
  venc_put_fill_bytes(&h.writer, 200000, 0xFF);
  compute_vbv_delay(&rc);
  EXPECT_EQ(rc.vbv.vbv_delay, 0.0);
  EXPECT_EQ(vbv_delay_field(&rc), 0u);
  EXPECT_EQ(rc.vbv.underflows, 1);
  EXPECT_TRUE(has_message(g_wrn, "V025:vbv_delay underflow="));
  // A delay above 16 bits.
  rc.vbv.vbv_delay = 70000;
  rc.vbv.aligned_start = static_cast<int64_t>(h.writer.bit_count);
  compute_vbv_delay(&rc);
  EXPECT_EQ(vbv_delay_field(&rc), 65535u);
  EXPECT_TRUE(has_message(g_wrn, "V026:vbv_delay overflow="));
  // The abort-on-buffer-error switch stops coding on an underflow.
  rc.abort_on_buffer_error = 1;
  rc.vbv.vbv_delay = 0;
  venc_put_fill_bytes(&h.writer, 200000, 0xFF);
  compute_vbv_delay(&rc);
  EXPECT_EQ(rc.abort, 1);
}

TEST(Vbv, OneFrameDelayMode) {
  for (int32_t code : {3, 4}) {
    mpeg_v_settings s = small_settings(1, 30000000, 1, 1);
    s.mpeg_type = MPEG_TYPE_D10_30;
    s.frame_rate_code = code;
    Harness h(s);
    SimResult r = simulate(h, 5, CoderModel{});
    const VbvReport v = check_vbv(r.es);
    ASSERT_EQ(v.pictures, 5);
    for (uint32_t d : v.delays) EXPECT_EQ(d, code == 3 ? 3600u : 3003u);
  }
}

TEST(Vbv, FixedDelayWritesAllOnes) {
  mpeg_v_settings s = small_settings(1, 1500000);
  s.fixed_vbv_delay = 1;
  Harness h(s);
  SimResult r = simulate(h, 4, CoderModel{});
  for (uint32_t d : check_vbv(r.es).delays) EXPECT_EQ(d, 0xFFFFu);
}

TEST(Vbv, PicturesEndOnTheAlignment) {
  struct Row {
    int32_t setting, alignment;
  };
  for (const Row row : {Row{10, 1024}, Row{11, 1}, Row{3, 8}}) {
    SCOPED_TRACE(row.setting);
    mpeg_v_settings s = small_settings(1, 1500000);
    s.picture_alignment = row.setting;
    Harness h(s);
    EXPECT_EQ(h.rc.vbv.alignment, row.alignment);
    // Pictures in constant-quantiser mode too: each ends on the alignment.
    SimResult r = simulate(h, 6, CoderModel{});
    int64_t pos = 0;
    const VbvReport v = check_vbv(r.es);
    for (size_t i = 0; i + 1 < v.au_bits.size(); ++i) {
      pos += v.au_bits[i] / 8;
      EXPECT_EQ(pos % row.alignment, 0) << "picture " << i;
    }
  }
}

TEST(Vbv, SmallPicturesAtConstantRateAreStuffed) {
  mpeg_v_settings s = small_settings(1, 3000000);
  Harness h(s);
  CoderModel easy;
  easy.intra = easy.uni = easy.bidir = 1;  // every picture far below one frame period
  SimResult r = simulate(h, 30, easy);
  const VbvReport v = check_vbv(r.es);
  EXPECT_TRUE(v.clean()) << v.first_error;
  // The fullness reached the upper limit and stuffing keeps the rate.
  EXPECT_NEAR(r.bits_per_second, 3000000, 3000000 * 0.02);
  EXPECT_LE(h.rc.vbv.B, h.rc.vbv.U + 8 * h.rc.vbv.alignment);
}

TEST(VbvChecker, FindsUnderflowAndOverflow) {
  // A constant-rate stream whose second picture is far too large for its decoding time.
  auto make = [](uint32_t delay0, uint32_t size1_bytes, uint32_t other_bytes) {
    VectorStream out;
    venc_bitwriter w{};
    venc_bitwriter_bind(&w, &out.bs);
    mpeg_v_settings s = small_settings(1, 400000);
    s.vbv_buffer_size = 10;  // 163840 bits
    venc_video_params p{};
    derive_video_params(&s, &p);
    for (int n = 0; n < 3; ++n) {
      if (n == 0) write_sequence_header(&w, s, p);
      venc_putbits(&w, 0x100, 32);
      venc_putbits(&w, static_cast<uint32_t>(n), 10);
      venc_putbits(&w, n == 0 ? 1 : 2, 3);
      venc_putbits(&w, n == 0 ? delay0 : 0xFFFF, 16);
      venc_align(&w);
      venc_put_fill_bytes(&w, n == 1 ? size1_bytes : other_bytes, 0xFF);
    }
    w.flush(&w);
    w.close(&w);
    return check_vbv(out.data, 1e9);
  };
  const VbvReport late = make(3600, 40000, 100);  // 320000 bits cannot arrive in 40 ms at 400 kbit/s
  EXPECT_GT(late.underflows, 0);
  const VbvReport full = make(65000, 30000, 30000);  // 0.72 s of data waiting in a 163840-bit buffer
  EXPECT_GT(full.overflows, 0);
  const VbvReport fine = make(9000, 1000, 100);
  EXPECT_EQ(fine.underflows + fine.overflows, 0) << fine.first_error;
}
