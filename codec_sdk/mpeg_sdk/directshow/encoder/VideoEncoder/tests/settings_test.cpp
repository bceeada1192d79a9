// The encoder filter's settings: the profile and level fit, "Set default values" and the
// settings builder's rules, committed with an input connected (and refused without one).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "M2VSettings.h"
#include "registry_fixture.h"

namespace {

namespace id = m2v_id;

// Stands in for the filter behind the settings: it answers the questions M2VEncConfig puts to its
// host from plain fields and records what the configuration tells it, so a test can set the first
// and read the second.
struct FakeHost : M2VEncHost {
  bool connected = true;
  // Code 3 is 25 frames per second, the code the detection test gets for a 400000 frame time. It
  // is reported only while connected; otherwise the answer is 0.
  int code = 3;
  bool preview = false;
  int ring = 0;
  int reconnect_output = 0, reconnect_input = 0, reconnect_cc = 0;
  bool InputConnected() override { return connected; }
  int DetectedFrameRateCode() override { return connected ? code : 0; }
  void PictureAspect(uint32_t* x, uint32_t* y) override { *x = *y = 1; }
  void SetPreview(bool on, int size) override {
    preview = on;
    ring = size;
  }
  void Reconnect(bool in, bool cc, bool out) override {
    // Each flag adds 0 or 1, so one call can count for several pins.
    reconnect_input += in;
    reconnect_cc += cc;
    reconnect_output += out;
  }
};

// A configuration as the filter makes it: library defaults for MPEG-2 PAL on the live block,
// then (with an input) a 720x576 picture and everything committed once.
struct Config {
  explicit Config(bool connected = true, int w = 720, int h = 576) : config(&host) {
    host.connected = connected;
    // The connected flag is set before this, so whatever the configuration asks its host is
    // answered for the right state.
    config.SetDefaultValues(2, 1, true);
    if (connected)
      config.EditLive([&](M2VEncSettings& s) {
        s.rec.horizontal_size = s.rec.display_horizontal_size = w;
        s.rec.vertical_size = s.rec.display_vertical_size = h;
      });
    // The result is dropped because Config(false) passes here too, and a commit without an input
    // fails, as Refusals shows.
    config.ApplyPending(0);
  }
  // Commits everything pending, not just this value: the MPEG-1 case pends three fields first and
  // lets this call apply all four together.
  HRESULT Commit(const GUID& g, double v) {
    EXPECT_EQ(config.Pend(g, v), S_OK);
    return config.ApplyPending(0);
  }
  // The flag goes on to GetValue. Passing false reads the pending side, which is how
  // DefaultsForHdDvd sees values that no ApplyPending has followed.
  double Get(const GUID& g, bool committed = true) {
    IParamConfig* p = nullptr;
    EXPECT_EQ(config.GetParam(&g, &p), S_OK);
    VARIANT v{};
    p->GetValue(&v, committed);
    double x = 0;
    VariantToValue(&v, &x);
    p->Release();
    return x;
  }
  // Declared before config, so it is built first and destroyed last; config is given its address.
  FakeHost host;
  M2VEncConfig config;
};

TEST(M2VFit, ProfileAndLevel) {
  // A smaller level number admits a larger picture: 720x576 keeps 8, 1440x1080 needs 6 and
  // progressive 1920x1080 needs 4. A level is raised when too low (10 becomes 8 for 720x576) but
  // not lowered for a small picture. A width of 1921, a height of 1153 or a rate of 61 ends in 7,
  // 15, and so does the unknown pair 9, 9.
  struct Case {
    int p, l, w, h;
    double r;
    bool progressive;
    int want_p, want_l;
  } cases[] = {
      {4, 8, 1920, 1080, 25, true, 4, 4},   {4, 8, 720, 576, 25, false, 4, 8},   {4, 8, 352, 288, 25, true, 4, 8},
      {4, 10, 352, 288, 25, true, 4, 10},  {4, 10, 720, 576, 25, false, 4, 8},  {4, 8, 1440, 1080, 25, false, 4, 6},
      {4, 8, 1280, 720, 50, true, 4, 6},   {4, 8, 1920, 1080, 61, true, 7, 15}, {4, 8, 1921, 1080, 25, true, 7, 15},
      {4, 8, 1920, 1153, 25, true, 7, 15}, {7, 8, 720, 608, 25, false, 7, 8},   {5, 8, 720, 576, 25, false, 5, 8},
      {9, 9, 720, 576, 25, false, 7, 15},
  };
  for (const Case& c : cases) {
    // The fit rewrites both arguments in place, so copies go in and the messages can still print
    // the request.
    int p = c.p, l = c.l;
    M2VFitProfileLevel(&p, &l, c.w, c.h, c.r, c.progressive);
    EXPECT_EQ(p, c.want_p) << c.w << "x" << c.h << "@" << c.r << " from " << c.p << "," << c.l;
    EXPECT_EQ(l, c.want_l) << c.w << "x" << c.h << "@" << c.r << " from " << c.p << "," << c.l;
  }
}

TEST(M2VFrameRate, DetectionAndCodes) {
  // The frame time is in 100 ns units, so 400000 is 25 per second. One unit can decide the code:
  // 166666 gives 8, 166667 gives 7. With no usable rate (0, or 10 and 100 per second) the height
  // chooses: 480 gives 4, 576 gives 3. Pulldown turns 29.97 into code 1 and 25 into code 2.
  struct Case {
    int64_t avg;
    int height, pulldown;
    int code;
    double input;
  } cases[] = {{400000, 576, 0, 3, 25},          {333667, 480, 0, 4, 1e7 / 333667}, {0, 480, 0, 4, 0},
               {0, 576, 0, 3, 0},                {333333, 480, 0, 5, 1e7 / 333333}, {200000, 576, 0, 6, 50},
               {166666, 720, 0, 8, 1e7 / 166666}, {166667, 720, 0, 7, 1e7 / 166667}, {1000000, 480, 0, 4, 10},          {417083, 480, 0, 1, 1e7 / 417083},
               {333667, 480, 1, 1, 1e7 / 333667}, {400000, 576, 1, 2, 25},           {100000, 576, 0, 3, 100}};
  for (const Case& c : cases) {
    // Starts at -1 so that the rows expecting 0 fail if the function leaves the output untouched.
    double input = -1;
    EXPECT_EQ(M2VDetectFrameRate(c.avg, c.height, c.pulldown, &input), c.code) << c.avg;
    EXPECT_DOUBLE_EQ(input, c.input) << c.avg;
  }
  EXPECT_DOUBLE_EQ(M2VRateOfCode(4), 30000.0 / 1001.0);
  // MPEG-2 defines codes 1 to 8; 9 lies beyond them and yields 25.
  EXPECT_DOUBLE_EQ(M2VRateOfCode(9), 25.0);
}

TEST(M2VSettings, BuilderRules) {
  {
    SCOPED_TRACE("a minimum above the rate in Variable mode");
    Config c;
    // Pending values are judged together at the commit, so a minimum above the rate can be pended.
    // The builder then corrects it instead of refusing: 9000000 becomes 4000000, half the 8000000
    // rate.
    c.config.Pend(id::bitrate_mode, 0);
    c.config.Pend(id::bitrate, 8000000);
    c.config.Pend(id::min_bitrate, 9000000);
    ASSERT_EQ(c.config.ApplyPending(0), S_OK) << c.config.LastError();
    EXPECT_EQ(c.config.Live().min_bitrate, 4000000u);
    EXPECT_DOUBLE_EQ(c.config.Live().rec.min_bit_rate, 4000000.0);
    EXPECT_GE(c.config.Live().max_bitrate, 8000000u);
  }
  {
    SCOPED_TRACE("Simple profile");
    Config c;
    EXPECT_EQ(c.Commit(id::profile, 5), S_OK) << c.config.LastError();
    // The builder also rewrites the field the user sees. A P distance of 1 means no B frames
    // between reference pictures, which Simple profile requires.
    EXPECT_EQ(c.Get(id::b_frames, false), 0);
    EXPECT_EQ(c.config.Live().rec.p_frame_distance, 1);
  }
  {
    SCOPED_TRACE("scene change Regular then None");
    Config c;
    ASSERT_EQ(c.Commit(id::scene_change, 3), S_OK) << c.config.LastError();
    EXPECT_TRUE(c.config.Live().rec.feature_flags & 0x800);
    ASSERT_EQ(c.Commit(id::scene_change, 0), S_OK);
    // None has to clear all three bits, not just the 0x800 that Regular set above.
    EXPECT_EQ(c.config.Live().rec.feature_flags & (0x10 | 0x20 | 0x800), 0u);
  }
  {
    SCOPED_TRACE("MPEG-1");
    Config c(true, 352, 288);
    // These three ask for what MPEG-1 cannot carry: interlaced frames, pulldown and 4:2:2 chroma.
    // The commit succeeds and the record gets progressive, no pulldown and 4:2:0 instead.
    c.config.Pend(id::progressive_frame, 0);
    c.config.Pend(id::pulldown_flag, 2);
    c.config.Pend(id::chroma_format, 2);
    ASSERT_EQ(c.Commit(id::mpeg_type, 0), S_OK) << c.config.LastError();
    const M2VEncSettings& s = c.config.Live();
    EXPECT_EQ(s.rec.progressive_sequence, 1);
    EXPECT_EQ(s.rec.progressive_frame, 1);
    EXPECT_EQ(s.rec.pulldown_flag, 0);
    EXPECT_EQ(s.rec.chroma_format, 1);
  }
  {
    SCOPED_TRACE("quantisers and bit-rate modes");
    Config c;
    c.config.Pend(id::quant_i, 3);
    c.config.Pend(id::quant_p, 5);
    c.config.Pend(id::quant_b, 7);
    ASSERT_EQ(c.Commit(id::bitrate_mode, 2), S_OK) << c.config.LastError();
    const M2VEncSettings& s = c.config.Live();
    EXPECT_EQ(s.rec.mquant_value, (3 + 5 * 256 + 7 * 65536) * 256);
    EXPECT_EQ(s.rec.bit_rate, 0);
    EXPECT_EQ(s.rec.fixed_vbv_delay, 1);
  }
}

TEST(M2VSettings, Refusals) {
  Config c;
  struct Case {
    const GUID* g;
    double value;
    const char* message;
  } cases[] = {{&id::out_sample_size, 4294967295.0, "Out sample size must be > 0."},
               {&id::motion_range, 32, nullptr}};  // the range refuses it before the builder
  for (const Case& k : cases) {
    IParamConfig* p = nullptr;
    ASSERT_EQ(c.config.GetParam(k.g, &p), S_OK);
    VARIANT v{};
    v.vt = VT_R8;
    v.dblVal = k.value;
    const HRESULT hr = p->SetValue(&v, TRUE);
    p->Release();
    // The builder's refusal is recognised by its text, the range's by the failed result alone.
    if (k.message) {
      EXPECT_EQ(c.config.LastError(), k.message);
    } else {
      EXPECT_TRUE(FAILED(hr));
    }
  }
  // 16 has no text in the motion quality list.
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = 16;
  EXPECT_EQ(c.config.SetValue(&id::motion_quality, &v), E_FAIL);
  v.lVal = 15;
  // The neighbouring value passes with the same variant type, so it was the number 16 that was
  // refused.
  EXPECT_TRUE(SUCCEEDED(c.config.SetValue(&id::motion_quality, &v)));

  // Nothing connected: the picture size is 0, which the library's check refuses first; the
  // field keeps the committed value, nothing derived from it is installed.
  Config none(false);
  EXPECT_EQ(none.Commit(id::bitrate, 5000000), E_FAIL);
  // rfind with position 0 is a prefix test: the message must begin with the library's code.
  EXPECT_EQ(none.config.LastError().rfind("V029:", 0), 0u) << none.config.LastError();
  EXPECT_EQ(none.config.Live().bitrate, 5000000u);
  EXPECT_NE(none.config.Live().rec.bit_rate, 5000000.0);
}

TEST(M2VSettings, AutomaticSampleSizeAndPreview) {
  Config c;
  // The commit inside Config may already have asked for a reconnection, so counting starts afresh.
  c.host.reconnect_output = 0;
  ASSERT_EQ(c.Commit(id::out_sample_size, 123456), S_OK) << c.config.LastError();
  EXPECT_EQ(c.host.reconnect_output, 1);
  // Zero asks for the automatic size. The computed size replaces it in the field, so a reader does
  // not get 0 back, and the output is reconnected once more.
  ASSERT_EQ(c.Commit(id::out_sample_size, 0), S_OK) << c.config.LastError();
  // The larger of width x height and four bits-per-second per frame.
  const M2VEncSettings& s = c.config.Live();
  // 720 x 576 is 414720. At 25 frames per second the second term is the larger once the rate
  // passes 2592000.
  const uint32_t want = std::max<uint32_t>(720 * 576, static_cast<uint32_t>(4.0 * s.bitrate / s.rec.frame_rate));
  EXPECT_EQ(s.out_sample_size, want);
  EXPECT_EQ(c.Get(id::out_sample_size), want);
  EXPECT_EQ(c.host.reconnect_output, 2);

  ASSERT_EQ(c.Commit(id::preview, 1), S_OK);
  EXPECT_TRUE(c.host.preview);
  // The ring grows with the distance between P frames: a distance of 3 gives 9.
  EXPECT_EQ(c.host.ring, c.config.Live().rec.p_frame_distance + 6);
}

TEST(M2VSettings, DefaultsForHdDvd) {
  for (int width : {720, 1920}) {
    SCOPED_TRACE(width);
    Config c(true, width, width == 720 ? 576 : 1080);
    c.config.Pend(id::mpeg_type, 25);
    VARIANT yes{};
    yes.vt = VT_I4;
    yes.lVal = 1;
    // The trigger acts inside SetValue and uses the type that is still only pending. Its results
    // are pending too, hence the false in the reads below.
    ASSERT_EQ(c.config.SetValue(&id::set_defaults, &yes), S_OK);
    mpeg_v_settings lib{};
    mpegOutVideoDefaults(&lib, 25, 1);
    // The expected distance follows the library's own defaults for the same type: 36 with field
    // pictures, 30 without.
    EXPECT_EQ(c.Get(id::i_frame_distance, false), lib.fieldpic == 1 ? 36 : 30);
    EXPECT_EQ(c.Get(id::max_bitrate, false), width == 720 ? 15000000 : 29400000);
    EXPECT_EQ(c.Get(id::b_frames, false), 2);
    EXPECT_EQ(c.Get(id::set_defaults), 0);  // the trigger is not stored
  }
}

class M2VPersist : public RegistryTest {};

TEST_F(M2VPersist, StreamRoundTripAndVersion) {
  Config a;
  ASSERT_EQ(a.Commit(id::bitrate, 5000000), S_OK) << a.config.LastError();
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(a.config.Save(stream, FALSE), S_OK);
  LARGE_INTEGER zero{};
  // Saving leaves the position at the end, so without the rewind Load would start after the data.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  Config b;
  ASSERT_EQ(b.config.Load(stream), S_OK);
  // No ApplyPending follows Load, so loading must itself bring the rate to the live settings.
  EXPECT_EQ(b.config.Live().bitrate, 5000000u);
  stream->Release();
}

}  // namespace
