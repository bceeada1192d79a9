// The AVC encoder filter's settings against a host: the parameter table, the library's
// defaults and the fullness conversion, the block application (B-frames through the checker,
// refusals that keep the settings, frame rates), "[Misc] Set default values", the key-frame
// list, and persistence in the registry and in streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "H264Settings.h"
#include "com/api.h"
#include "com/stream.h"
#include "registry_fixture.h"

namespace {

namespace id = h264_id;

// Plays the filter's part for the configuration. The fields are public so that a test can change
// the input's size, duration or aspect between two commits and see how the next application
// answers.
struct Host : H264EncHost {
  bool connected = true;
  int32_t width = 176, height = 144;
  // Frame duration in units of 100 ns: 400000 is 25 frames/s.
  int64_t nominal = 400000;
  // A pair of -1 stands for an upstream that gives no aspect ratio; VideoFormatAndAspect expects
  // it to pass through to the record unchanged.
  int32_t ax = -1, ay = -1;
  // Counts the requests to reconnect the output, which is how a test notices one.
  int reconnects = 0;
  bool InputConnected() override { return connected; }
  void InputSize(int32_t* w, int32_t* h) override {
    *w = connected ? width : 0;
    *h = connected ? height : 0;
  }
  int64_t NominalDuration() override { return nominal; }
  void UpstreamAspect(int32_t* x, int32_t* y) override {
    *x = ax;
    *y = ay;
  }
  void ReconnectOutput() override { ++reconnects; }
};

// A configuration as the filter makes it, with an input of the host's size connected.
struct Fixture {
  // The host must stay declared before the configuration: members are built in this order and
  // destroyed in reverse, and the configuration is given the host's address.
  Host host;
  H264EncConfig config{&host};
  explicit Fixture(bool connected = true) {
    host.connected = connected;
    // The picture size goes straight into the block before anything is applied, because an
    // application is refused when the block and the host disagree about the size, as
    // RefusedBlockKeepsTheSettings shows.
    config.Edit([&](H264EncSettings& s) {
      s.rec.def_horizontal_size = connected ? host.width : 0;
      s.rec.def_vertical_size = connected ? host.height : 0;
    });
    // Loading the defaults is followed by an application, so each test starts from settings that
    // have already been accepted.
    EXPECT_EQ(config.SetDefaults(0, 1), S_OK);
    EXPECT_EQ(config.ApplyPending(0), S_OK);
  }
  // Pending has to succeed, but the result of the application is handed back, so a test can also
  // expect a refusal.
  HRESULT Commit(const GUID& g, double v) {
    EXPECT_EQ(config.Pend(g, v), S_OK);
    return config.ApplyPending(0);
  }
  // Reads the value through the parameter table, while Block reads the settings record. Several
  // tests compare the two, since a value corrected during an application has to show up in both.
  double Value(const GUID& g) {
    VARIANT v{};
    config.GetValue(&g, &v);
    double d = 0;
    VariantToValue(&v, &d);
    VariantClear(&v);
    return d;
  }
  H264EncSettings Block() { return config.Snapshot(); }
};

TEST(H264Settings, ParameterTable) {
  Fixture f(false);
  LONG n = 0;
  // The list is fetched in two calls: without an array it only reports the count, which then sizes
  // the array for the second call.
  f.config.ListParams(&n, nullptr);
  ASSERT_EQ(n, 90);
  std::vector<GUID> ids(static_cast<size_t>(n));
  f.config.ListParams(&n, ids.data());
  EXPECT_EQ(ids.front(), id::preset);
  EXPECT_EQ(ids.back(), id::state_vertical_size);
  struct Row {
    const GUID* id;
    const char* name;
    bool read_only, shown;
  };
  const Row rows[] = {
      {&id::preset, "Preset", false, false},
      {&id::gop_idr_frequency, "[GOP] IDR frequency", false, true},
      {&id::rc_statistics, "[RC] Statistics", false, false},
      {&id::rate_input_frame_rate, "[Rate] Input frame rate", false, true},
      {&id::state_overall_psnr, "[State] Overall PSNR", true, false},
      {&id::state_vertical_size, "[State] Vertical size", true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    IParamConfig* p = nullptr;
    ASSERT_EQ(f.config.GetParam(r.id, &p), S_OK);
    BSTR name = nullptr;
    p->GetName(&name);
    // The expected name is plain ASCII, so widening it character by character is enough to compare
    // it with the 16-bit string.
    EXPECT_EQ(std::u16string(name), std::u16string(r.name, r.name + std::strlen(r.name)));
    // The name belongs to the caller and has to be freed here.
    SysFreeString(name);
    BOOL ro = FALSE, shown = FALSE;
    p->GetReadOnly(&ro);
    p->GetShown(&shown);
    EXPECT_EQ(ro != 0, r.read_only);
    EXPECT_EQ(shown != 0, r.shown);
    p->Release();
  }
  // Ranges and value lists are the framework's refusals.
  VARIANT v{};
  v.vt = VT_INT;
  // Both values lie outside the allowed ones: 15 for the preset, and 4 for the B-frames, where 3
  // is accepted in BFramesThroughTheChecker.
  v.intVal = 15;
  EXPECT_EQ(f.config.SetValue(&id::preset, &v), E_INVALIDARG);
  v.intVal = 4;
  EXPECT_EQ(f.config.SetValue(&id::gop_max_b_frames, &v), E_INVALIDARG);
  // The key-frame list is no parameter.
  EXPECT_NE(f.config.HasParam(&id::key_frames), S_OK);
}

// The result is the time needed to fill the empty part of the buffer at the maximum rate, in ticks
// of 1/90000 s. In the first row 10 percent of 8000000 bits is 800000 bits; at 2000000 bits/s that
// is 0.4 s, or 36000 ticks.
TEST(H264Settings, FullnessInNinetyKilohertz) {
  struct Row {
    int32_t bits, max_rate, percent, ticks;
  };
  // The fourth row is empty at 1024 bits/s: 281250 s, or about 25 thousand million ticks, far more
  // than an int32_t holds. The last has 8640000 bits to fill at 1200000 bits/s, 7.2 s or 648000
  // ticks.
  const Row rows[] = {
      {8000000, 2000000, 90, 36000},
      {8000000, 0, 90, 0},  // no maximum rate: no division
      {8000000, -5, 90, 0},
      {288000000, 1024, 0, 2147483647},  // beyond 32 bits: held at the largest value
      {9600000, 4800000, 100, 0},
      {1200000 * 8, 1200000, 10, 648000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.bits) + "/" + std::to_string(r.max_rate) + "/" + std::to_string(r.percent));
    EXPECT_EQ(H264FullnessTicks(r.bits, r.max_rate, r.percent), r.ticks);
  }
}

TEST(H264Settings, LibraryDefaults) {
  Fixture f;
  const H264EncSettings s = f.Block();
  // The expected values come from the library itself where they can, so a changed library default
  // does not break the test. The literal values further down are held fixed whatever the library
  // says.
  avc_v_settings lib{};
  h264OutVideoDefaults(&lib, 0, 1);
  // The record keeps the buffer size in bits, eight times the library's own figure. The fullness
  // below is worked out from the multiplied size too.
  EXPECT_EQ(s.rec.bit_rate_buffer_size, lib.bit_rate_buffer_size * 8);
  EXPECT_EQ(s.rec.vbv_buffer_units, AVC_V_UNITS_BITS_90KHZ);
  EXPECT_EQ(s.rec.vbv_buffer_fullness,
            H264FullnessTicks(lib.bit_rate_buffer_size * 8, lib.max_bit_rate, lib.vbv_buffer_fullness));
  EXPECT_EQ(s.rec.video_pulldown_flag, 6);
  EXPECT_EQ(s.rec.live_mode, 0);
  EXPECT_EQ(s.rec.buffering, 1);
  EXPECT_EQ(s.rec.def_horizontal_size, 176);
  EXPECT_EQ(s.rec.def_vertical_size, 144);
  // A reordering delay of n stands for n - 1 B-frames, so 4 means 3. Delays below 2 mean none,
  // which keeps the count from going negative.
  EXPECT_EQ(s.max_b_frames, lib.reordering_delay >= 2 ? lib.reordering_delay - 1 : 0);
  EXPECT_EQ(f.Value(id::gop_max_b_frames), s.max_b_frames);
  // Without an input the picture size is 0.
  Fixture none(false);
  EXPECT_EQ(none.Block().rec.def_horizontal_size, 0);
}

TEST(H264Settings, BFramesThroughTheChecker) {
  Fixture f;
  // The profile is committed first, since under profile 0 the checker would cut the B-frames back
  // before they could be seen.
  ASSERT_EQ(f.Commit(id::profile, 1), S_OK);
  ASSERT_EQ(f.Commit(id::gop_max_b_frames, 3), S_OK);
  EXPECT_EQ(f.Block().rec.reordering_delay, 4);
  EXPECT_EQ(f.Value(id::gop_max_b_frames), 3);
  // Baseline codes no B pictures: the checker lowers the delay and the parameter follows.
  ASSERT_EQ(f.Commit(id::profile, 0), S_OK);
  EXPECT_EQ(f.Block().rec.reordering_delay, 1);
  EXPECT_EQ(f.Value(id::gop_max_b_frames), 0);
}

// Moves several parameters away from their defaults, picks preset 5, and then sets the switch that
// reloads. The preset itself has to survive the reload, because it decides which library defaults
// are loaded.
TEST(H264Settings, SetDefaultValuesReloadsThePreset) {
  Fixture f;
  ASSERT_EQ(f.Commit(id::format, 2), S_OK);
  ASSERT_EQ(f.Commit(id::ar_use_sar, 1), S_OK);
  ASSERT_EQ(f.Commit(id::ar_sar_x, 40), S_OK);
  ASSERT_EQ(f.Commit(id::misc_calculate_psnr, 1), S_OK);
  ASSERT_EQ(f.Commit(id::preset, 5), S_OK);
  // The commits above may have asked for reconnects already, so only a rise after this point
  // counts.
  const int reconnects = f.host.reconnects;
  ASSERT_EQ(f.Commit(id::misc_set_default_values, 1), S_OK);
  EXPECT_GT(f.host.reconnects, reconnects);
  const H264EncSettings s = f.Block();
  avc_v_settings lib{};
  h264OutVideoDefaults(&lib, 5, 1);
  EXPECT_EQ(s.rec.video_type, 5);
  EXPECT_EQ(s.rec.profile_id, lib.profile_id);
  EXPECT_EQ(s.rec.bit_rate, lib.bit_rate);
  // The switch that started the reload is in this list as well: it must read 0 again afterwards.
  for (const GUID* g : {&id::format, &id::ar_use_sar, &id::rc_pass_mode, &id::misc_calculate_psnr,
                        &id::misc_set_default_values})
    EXPECT_EQ(f.Value(*g), 0);
  // The ratios return to 1 : 1 with both auto modes on, which also takes back the 40 committed
  // above.
  for (const GUID* g : {&id::ar_par_auto_mode, &id::ar_par_x, &id::ar_par_y, &id::ar_sar_auto_mode, &id::ar_sar_x,
                        &id::ar_sar_y})
    EXPECT_EQ(f.Value(*g), 1);
  EXPECT_EQ(s.set_defaults, 0);
}

// The input rate is the fixed one if its switch is on, otherwise 10000000 divided by the nominal
// duration. The output follows the input unless its own switch is on, and even then it is held to
// the input rate: 60 against 25 gives 25.
TEST(H264Settings, FrameRates) {
  struct Row {
    int64_t nominal;
    int fixed_in;
    double in;
    int fixed_out;
    double out;
    double want_in, want_out;
  };
  const Row rows[] = {
      {400000, 0, 50, 0, 50, 25, 25},       // the input's rate rules without the switches
      {400000, 1, 50, 0, 10, 50, 50},       // a fixed input rate; the output follows it
      {400000, 0, 25, 1, 12.5, 25, 12.5},   // a fixed, slower output rate is kept
      {400000, 0, 25, 1, 60, 25, 25},       // never faster than the input, switch or not
      {333667, 0, 25, 0, 25, 10000000.0 / 333667, 10000000.0 / 333667},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.nominal) + " " + std::to_string(r.in) + " " + std::to_string(r.out));
    Fixture f;
    // The duration changes after the fixture's first application, so the commits below are what
    // make the configuration read it.
    f.host.nominal = r.nominal;
    ASSERT_EQ(f.Commit(id::rate_fixed_input_frame_rate, r.fixed_in), S_OK);
    ASSERT_EQ(f.Commit(id::rate_input_frame_rate, r.in), S_OK);
    // The switch goes before the rate. With the switch off, an application replaces the output
    // rate by the input's, so 12.5 committed first would already be 25 when the switch came on.
    ASSERT_EQ(f.Commit(id::rate_fixed_output_frame_rate, r.fixed_out), S_OK);
    ASSERT_EQ(f.Commit(id::rate_output_frame_rate, r.out), S_OK);
    const H264EncSettings s = f.Block();
    EXPECT_NEAR(s.input_rate, r.want_in, 1e-9);
    EXPECT_NEAR(s.output_rate, r.want_out, 1e-9);
    EXPECT_NEAR(avc_v_get_frame_rate(&s.rec), r.want_out, 1e-9);
    // The parameter shows the rate in force and not the one asked for; in the fourth row it reads
    // 25, although 60 was committed.
    EXPECT_NEAR(f.Value(id::rate_output_frame_rate), r.want_out, 1e-9);
  }
}

TEST(H264Settings, RefusedBlockKeepsTheSettings) {
  Fixture f;
  ASSERT_EQ(f.Commit(id::gop_max_length, 50), S_OK);
  // The input changed size behind the block's back: every application is refused.
  f.host.width = 352;
  // The block still holds the width of 176 from the fixture while the host now reports 352. The
  // length of 20 is refused along with the rest, so the record keeps 50 and an error text is left
  // for the caller.
  EXPECT_EQ(f.Commit(id::gop_max_length, 20), E_FAIL);
  EXPECT_EQ(f.Block().rec.idr_interval, 50);
  EXPECT_FALSE(f.config.LastError().empty());
}

// At most one of the two ratios is set in the record, and the unused pair stays at -1. The sample
// ratio is used only with use_sar on and its auto mode off; otherwise the picture ratio counts,
// taken from upstream in auto mode or from the committed 16 : 9.
TEST(H264Settings, VideoFormatAndAspect) {
  struct Row {
    int format, use_sar, sar_auto, par_auto;
    int32_t ux, uy;
    int32_t vf, pic_x, pic_y, sar_w, sar_h;
  };
  // Format 0 is stored as -1 and the others keep their number. The last row has use_sar on but
  // sar_auto too, so it falls back to the picture ratio from upstream.
  const Row rows[] = {
      {0, 0, 1, 1, 4, 3, -1, 4, 3, -1, -1},
      {2, 0, 1, 0, 4, 3, 2, 16, 9, -1, -1},
      {5, 1, 0, 1, -1, -1, 5, -1, -1, 12, 11},
      {1, 1, 1, 1, 16, 9, 1, 16, 9, -1, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.format) + " " + std::to_string(r.use_sar));
    Fixture f;
    f.host.ax = r.ux;
    f.host.ay = r.uy;
    ASSERT_EQ(f.Commit(id::ar_par_x, 16), S_OK);
    ASSERT_EQ(f.Commit(id::ar_par_y, 9), S_OK);
    ASSERT_EQ(f.Commit(id::ar_sar_x, 12), S_OK);
    ASSERT_EQ(f.Commit(id::ar_sar_y, 11), S_OK);
    ASSERT_EQ(f.Commit(id::ar_par_auto_mode, r.par_auto), S_OK);
    ASSERT_EQ(f.Commit(id::ar_sar_auto_mode, r.sar_auto), S_OK);
    ASSERT_EQ(f.Commit(id::ar_use_sar, r.use_sar), S_OK);
    ASSERT_EQ(f.Commit(id::format, r.format), S_OK);
    const H264EncSettings s = f.Block();
    EXPECT_EQ(s.rec.video_format, r.vf);
    EXPECT_EQ(s.rec.pic_ar_x, r.pic_x);
    EXPECT_EQ(s.rec.pic_ar_y, r.pic_y);
    EXPECT_EQ(s.rec.sar_width, r.sar_w);
    EXPECT_EQ(s.rec.sar_height, r.sar_h);
  }
}

TEST(H264Settings, KeyFrameList) {
  Fixture f;
  // There is no list at all until one has been set. After that the pointer is valid even for an
  // empty list, whose first entry is then -1.
  EXPECT_EQ(f.config.KeyFrames(), nullptr);
  std::vector<int32_t> many(2000);
  for (int i = 0; i < 2000; ++i) many[static_cast<size_t>(i)] = i * 3;
  struct Row {
    std::vector<int32_t> numbers;
    bool null_array;
    int kept;
  };
  // Reading stops at the first negative number, so the 9 after -1 is lost and a leading -5 leaves
  // nothing. The long row has no end mark and is cut at 1023 numbers, which with the closing -1
  // makes 1024 entries.
  const Row rows[] = {
      {{10, 20, 30, -1}, false, 3},  // the caller ends its array with a negative number
      {{-5, 10}, false, 0},
      {{7, 8, -1, 9}, false, 2},
      {many, false, 1023},
      {{}, true, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kept);
    VARIANT v{};
    v.vt = VT_INT_PTR;
    // The variant carries only the address of the caller's array, so the numbers have to stay
    // alive during the call. A null address gives an empty list and is no error.
    v.intptrVal = r.null_array ? 0 : reinterpret_cast<INT_PTR>(r.numbers.data());
    ASSERT_EQ(f.config.SetValue(&id::key_frames, &v), S_OK);
    const avc_v_chapter* list = f.config.KeyFrames();
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < r.kept; ++i) EXPECT_EQ(list[i].frame, r.numbers[static_cast<size_t>(i)]);
    EXPECT_EQ(list[r.kept].frame, -1);
  }
  // A null variant clears the list and succeeds, whereas a variant of another type fails below.
  EXPECT_EQ(f.config.SetValue(&id::key_frames, nullptr), S_OK);
  EXPECT_EQ(f.config.KeyFrames()[0].frame, -1);
  VARIANT wrong{};
  wrong.vt = VT_I4;
  EXPECT_EQ(f.config.SetValue(&id::key_frames, &wrong), E_FAIL);
}

class H264Persist : public RegistryTest {};

TEST_F(H264Persist, RegistryAndStreamRoundTrip) {
  const char16_t* key = u"Software\\Korvane (Zandu)\\Korvane (Zandu) AVC/H.264 Video Encoder\\host";
  {
    // The first fixture is gone before the next is built, so the two values can reach it only
    // through the registry.
    Fixture f;
    ASSERT_EQ(f.Commit(id::gop_max_length, 77), S_OK);
    ASSERT_EQ(f.Commit(id::me_search_range, 32), S_OK);
    ASSERT_EQ(f.config.SaveToRegistry(HKEY_CURRENT_USER, key, TRUE), S_OK);
  }
  Fixture g;
  ASSERT_EQ(g.config.LoadFromRegistry(HKEY_CURRENT_USER, key, TRUE), S_OK);
  EXPECT_EQ(g.Block().rec.idr_interval, 77);
  EXPECT_EQ(g.Block().rec.search_range, 32);

  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(g.config.Save(stream, TRUE), S_OK);
  LARGE_INTEGER zero{};
  // Saving leaves the position at the end of the data, so the stream has to be rewound before it
  // can be loaded.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  Fixture h;
  EXPECT_EQ(h.config.Load(stream), S_OK);
  EXPECT_EQ(h.Block().rec.idr_interval, 77);
  stream->Release();
  // A stream of another stored version is refused.
  Fixture old;
  // Only the version number differs from that of h, which has just loaded a stream of its own
  // version.
  old.config.SetStoredVersion(15);
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(old.config.Save(stream, TRUE), S_OK);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  EXPECT_NE(h.config.Load(stream), S_OK);
  stream->Release();
}

}  // namespace
