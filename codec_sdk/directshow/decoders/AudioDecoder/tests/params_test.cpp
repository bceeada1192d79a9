// The decoder filter's parameters: table, refusals, the change hook while streaming and
// stopped, and the registry round trip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "L2DecParams.h"
#include "registry_fixture.h"

namespace {

// Streaming is switched by the test, and the two counters tell how often a committed change asked
// for a reconnection of the input or output.
struct Host : L2DecParamsHost {
  bool streaming = false;
  int in = 0, out = 0;
  bool Streaming() override { return streaming; }
  void ReconnectInput() override { ++in; }
  void ReconnectOutput() override { ++out; }
};

VARIANT I4(long v) {
  VARIANT x{};
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
VARIANT R8(double v) {
  VARIANT x{};
  x.vt = VT_R8;
  x.dblVal = v;
  return x;
}

// SetValue stages the value here; it becomes current in ApplyPending, where the change hook can
// still refuse it.
HRESULT Set(L2DecParams& p, const GUID& id, VARIANT v) { return p.SetValue(&id, &v); }
// A refused value is reported at once and ApplyPending is not called, so the caller sees the first
// error.
HRESULT SetApply(L2DecParams& p, const GUID& id, VARIANT v) {
  const HRESULT hr = Set(p, id, v);
  return FAILED(hr) ? hr : p.ApplyPending(0);
}
bool Ok(HRESULT hr) { return SUCCEEDED(hr); }

}  // namespace

TEST(L2DecParamsTable, OrderDefaultsAndTexts) {
  Host h;
  L2DecParams p(&h);
  LONG n = 0;
  // Called first without an array to learn the count, then again with room for that many ids.
  ASSERT_TRUE(SUCCEEDED(p.ListParams(&n, nullptr)));
  EXPECT_EQ(n, 32);
  std::vector<GUID> ids(n);
  p.ListParams(&n, ids.data());
  EXPECT_EQ(ids.front(), l2dec_id::filter_state);
  EXPECT_EQ(ids[9], l2dec_id::bits_per_sample);
  EXPECT_EQ(ids.back(), l2dec_id::mpeg_channel);
  struct Row {
    const GUID* id;
    // A double holds the integer defaults as well as the real scale, so one column serves both
    // variant types.
    double def;
    const char* text;  // of the default, or null
  };
  const Row rows[] = {{&l2dec_id::input_stream_type, 0, "Not connected"}, {&l2dec_id::channel_config, 0, "Unknown"},
                      {&l2dec_id::mode, 0, "Unknown"},                    {&l2dec_id::compression_mode, 2, "Line"},
                      {&l2dec_id::channels_configuration, 1, "L,R"},      {&l2dec_id::karaoke_mode, 3, "Both vocals"},
                      {&l2dec_id::mpeg_channel, 2, "Both"},               {&l2dec_id::number_of_output_channels, 2, "2"},
                      {&l2dec_id::channel_lfe, 3, "3"},                   {&l2dec_id::pcm_scale, 1.0, nullptr},
                      {&l2dec_id::ac3_spdif_output, 0, "Off"}};
  for (const Row& r : rows) {
    IParamConfig* param = nullptr;
    ASSERT_EQ(p.GetParam(r.id, &param), S_OK);
    VARIANT v{};
    // Nothing has been set on this object, so the value read is the default.
    ASSERT_EQ(param->GetValue(&v, TRUE), S_OK);
    EXPECT_EQ(v.vt == VT_R8 ? v.dblVal : static_cast<double>(v.lVal), r.def);
    BSTR text = nullptr;
    // The result is checked only for rows that give a text; the scale factor has none and its
    // outcome is left open.
    const HRESULT t = param->ValueToText(&v, &text);
    if (r.text) {
      ASSERT_EQ(t, S_OK);
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)),
                std::u16string(std::u16string(r.text, r.text + std::char_traits<char>::length(r.text))));
    }
    // The caller owns the returned string, and the Release below balances GetParam.
    if (text) SysFreeString(text);
    param->Release();
  }
}

TEST(L2DecParamsRules, RefusalsAndTheHook) {
  Host h;
  L2DecParams p(&h);
  struct Row {
    const char* name;
    const GUID* id;
    VARIANT value;
    bool streaming;
    // The result of staging and the result of applying are separate. With bits_per_sample set to 1
    // on a running filter, SetValue succeeds, ApplyPending gives E_FAIL, the value stays 0 and
    // nothing reconnects; on a stopped one it becomes 1 with one output reconnection.
    HRESULT set, apply;
    double after;
    int in, out;
  };
  // A value refused by SetValue leaves nothing pending, so those rows expect S_OK from
  // ApplyPending and the default afterwards. Mute and the scale commit while streaming, without a
  // reconnection.
  const Row rows[] = {
      {"bits while running", &l2dec_id::bits_per_sample, I4(1), true, S_OK, E_FAIL, 0, 0, 0},
      {"bits while stopped", &l2dec_id::bits_per_sample, I4(1), false, S_OK, S_OK, 1, 0, 1},
      {"mute while running", &l2dec_id::mute, I4(1), true, S_OK, S_OK, 1, 0, 0},
      {"scale 1.5", &l2dec_id::pcm_scale, R8(1.5), false, E_INVALIDARG, S_OK, 1.0, 0, 0},
      {"scale 0.5", &l2dec_id::pcm_scale, R8(0.5), true, S_OK, S_OK, 0.5, 0, 0},
      {"bits outside the list", &l2dec_id::bits_per_sample, I4(2), false, E_INVALIDARG, S_OK, 0, 0, 0},
      {"channels outside the list", &l2dec_id::channels_configuration, I4(7), false, E_INVALIDARG, S_OK, 1, 0, 0},
      {"read-only", &l2dec_id::sample_rate, I4(48000), false, E_ACCESSDENIED, S_OK, 0, 0, 0},
      {"S/PDIF output on", &l2dec_id::ac3_spdif_output, I4(1), false, S_OK, S_OK, 1, 0, 1},
      {"mpeg channel while paused", &l2dec_id::mpeg_channel, I4(1), true, S_OK, E_FAIL, 2, 0, 0},
      {"lfe while stopped", &l2dec_id::lfe_channel, I4(1), false, S_OK, S_OK, 1, 0, 1},
  };
  for (const Row& r : rows) {
    // New objects for each row keep the counters at zero and the other parameters at their
    // defaults; h and p above serve the steps after the loop.
    Host host;
    host.streaming = r.streaming;
    L2DecParams q(&host);
    // Makes the starting value 0 explicit, so that setting 1 is a real change. Force does not
    // count as a reconnection: the row expects exactly one, from ApplyPending.
    if (*r.id == l2dec_id::ac3_spdif_output) q.Force(l2dec_id::ac3_spdif_output, 0);
    const HRESULT set = Set(q, *r.id, r.value);
    // S_OK in the table stands for any success code and E_ACCESSDENIED for any failure; the other
    // codes have to match exactly.
    if (r.set == S_OK) {
      EXPECT_TRUE(SUCCEEDED(set)) << r.name;
    } else if (r.set == E_ACCESSDENIED) {
      EXPECT_TRUE(FAILED(set)) << r.name;
    } else {
      EXPECT_EQ(set, r.set) << r.name;
    }
    EXPECT_EQ(q.ApplyPending(0), r.apply) << r.name;
    // The variant type of the row chooses the accessor, Real for the scale and Int for the rest.
    const double now = r.value.vt == VT_R8 ? q.Real(*r.id) : q.Int(*r.id);
    EXPECT_EQ(now, r.after) << r.name;
    EXPECT_EQ(host.in, r.in) << r.name;
    EXPECT_EQ(host.out, r.out) << r.name;
  }
  // S/PDIF output from 1 to 0 while stopped reconnects the input as well.
  p.Force(l2dec_id::ac3_spdif_output, 1);
  // Turning it on, in the table above, reconnects the output alone; turning it off counts one on
  // each side.
  EXPECT_TRUE(Ok(SetApply(p, l2dec_id::ac3_spdif_output, I4(0))));
  EXPECT_EQ(h.in, 1);
  EXPECT_EQ(h.out, 1);
  // A committing SetValue goes through the same hook.
  h.streaming = true;
  IParamConfig* bits = nullptr;
  ASSERT_EQ(p.GetParam(&l2dec_id::bits_per_sample, &bits), S_OK);
  VARIANT one = I4(1);
  // With TRUE there is no separate ApplyPending, so the hook's E_FAIL comes back from SetValue
  // itself and the old value 0 stays.
  EXPECT_EQ(bits->SetValue(&one, TRUE), E_FAIL);
  EXPECT_EQ(p.Int(l2dec_id::bits_per_sample), 0);
  bits->Release();
  // The input information is published to the read-only parameters.
  L2DecInputInfo info;
  info.stream_type = 5;
  info.sample_rate = 96000;
  // Publishing writes a parameter that SetValue refuses to a caller, as the read-only row of the
  // table shows for the same id.
  p.PublishInput(info);
  VARIANT v{};
  ASSERT_EQ(p.GetValue(&l2dec_id::sample_rate, &v), S_OK);
  EXPECT_EQ(v.lVal, 96000);
}

class L2DecParamsRegistry : public RegistryTest {};

TEST_F(L2DecParamsRegistry, RoundTripPerHost) {
  // The two paths differ in the last component only, so the checks at the end show whether
  // settings of one host leak into the other.
  const char16_t* keys[] = {u"Software\\Korvane (Zandu)\\Korvane (Zandu) Layer II Audio Decoder\\hostA.exe",
                            u"Software\\Korvane (Zandu)\\Korvane (Zandu) Layer II Audio Decoder\\hostB.exe"};
  {
    // The writing objects end with this scope; the values checked below can come only from the
    // registry or from the defaults of the new objects.
    Host h;
    L2DecParams a(&h);
    ASSERT_TRUE(Ok(SetApply(a, l2dec_id::mute, I4(1))));
    ASSERT_TRUE(Ok(SetApply(a, l2dec_id::channels_configuration, I4(6))));
    ASSERT_EQ(a.SaveToRegistry(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(keys[0]), TRUE), S_OK);
    L2DecParams b(&h);
    ASSERT_TRUE(Ok(SetApply(b, l2dec_id::karaoke_mode, I4(0))));
    ASSERT_EQ(b.SaveToRegistry(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(keys[1]), TRUE), S_OK);
  }
  Host h;
  L2DecParams a(&h), b(&h);
  ASSERT_EQ(a.LoadFromRegistry(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(keys[0]), TRUE), S_OK);
  ASSERT_EQ(b.LoadFromRegistry(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(keys[1]), TRUE), S_OK);
  EXPECT_EQ(a.Int(l2dec_id::mute), 1);
  // The framework's readable form keeps integer values only: the scale factors are not stored.
  EXPECT_EQ(a.Int(l2dec_id::channels_configuration), 6);
  // 3 is the default, which the 0 saved under the other key must not replace; likewise b keeps
  // mute at 0 although a saved 1.
  EXPECT_EQ(a.Int(l2dec_id::karaoke_mode), 3);
  EXPECT_EQ(b.Int(l2dec_id::karaoke_mode), 0);
  EXPECT_EQ(b.Int(l2dec_id::mute), 0);
}
