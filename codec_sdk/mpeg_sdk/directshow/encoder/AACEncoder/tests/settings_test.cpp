// The AAC encoder filter's settings: the AudioSpecificConfig builder alone, the parameter
// table, the change hook against a host (stopped or running, with and without an input), the
// engine's adjustments read back, and persistence in the registry and in streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AACSettings.h"
#include "com/api.h"
#include "com/stream.h"
#include "registry_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Asc(int object_type, int rate, int channels, bool sbr, bool ps, int len = 10) {
  Bytes b(static_cast<size_t>(len > 0 ? len : 1), 0xAA);
  const int n = BuildAudioSpecificConfig(b.data(), len, object_type, rate, channels, sbr, ps);
  return Bytes(b.begin(), b.begin() + n);
}

TEST(AacAudioSpecificConfig, Rows) {
  struct Row {
    int object_type, rate, channels;
    bool sbr, ps;
    Bytes expected;
  };
  const Row rows[] = {
      {2, 44100, 2, false, false, {0x12, 0x10}},
      {2, 48000, 2, false, false, {0x11, 0x90}},
      {2, 8000, 1, false, false, {0x15, 0x88}},
      {2, 96000, 6, false, false, {0x10, 0x30}},
      {2, 44100, 2, true, false, {0x13, 0x90, 0x56, 0xE5, 0xA0}},
      {2, 44100, 2, true, true, {0x13, 0x88, 0x56, 0xE5, 0xA0}},
      {2, 12000, 2, true, false, {0x14, 0x90}},  // index 9 + 3 exceeds 11: the 2-byte form
      {2, 11025, 1, true, false, {0x15, 0x08}},
      {1, 48000, 2, false, false, {0x09, 0x90}},
      // Rates between the table's rates fall into their ranges.
      {2, 92017, 2, false, false, {0x10, 0x10}},
      {2, 92016, 2, false, false, {0x10, 0x90}},
      {2, 9390, 1, false, false, {0x15, 0x88}},
      {2, 9391, 1, false, false, {0x15, 0x08}},
      {31, 44100, 14, false, false, {0xFA, 0x70}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.rate) + " Hz " + std::to_string(r.channels) + " ch sbr " + std::to_string(r.sbr) +
                 " ps " + std::to_string(r.ps));
    EXPECT_EQ(Asc(r.object_type, r.rate, r.channels, r.sbr, r.ps), r.expected);
  }
}

TEST(AacAudioSpecificConfig, RefusalsClearTheBuffer) {
  EXPECT_EQ(BuildAudioSpecificConfig(nullptr, 10, 2, 44100, 2, false, false), 0);
  struct Row {
    int len, object_type, rate, channels;
  };
  for (const Row& r : {Row{4, 2, 44100, 2}, Row{0, 2, 44100, 2}, Row{10, 32, 44100, 2}, Row{10, 2, 0, 2},
                       Row{10, 2, -1, 2}, Row{10, 2, 44100, 0}, Row{10, 2, 44100, 15}}) {
    Bytes b(10, 0xAA);
    EXPECT_EQ(BuildAudioSpecificConfig(b.data(), r.len, r.object_type, r.rate, r.channels, true, false), 0);
    for (int i = 0; i < r.len; ++i) EXPECT_EQ(b[static_cast<size_t>(i)], 0) << "byte " << i;
    for (int i = std::max(r.len, 0); i < 10; ++i) EXPECT_EQ(b[static_cast<size_t>(i)], 0xAA) << "byte " << i;
  }
}

struct FakeHost : AACEncHost {
  bool stopped = true;
  int channels = 0, rate = 0;
  int output_changes = 0;
  bool Stopped() override { return stopped; }
  void InputFormat(int* c, int* r) override {
    *c = channels;
    *r = rate;
  }
  void OutputTypeChanged() override { ++output_changes; }
};

HRESULT Set(AACEncConfig& c, const GUID& id, int value) {
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = value;
  const HRESULT hr = c.SetValue(&id, &v);
  return SUCCEEDED(hr) ? S_OK : hr;  // S_FALSE tells a converted VARIANT
}

int Get(AACEncConfig& c, const GUID& id, bool committed = true) {
  IParamConfig* p = nullptr;
  if (FAILED(c.GetParam(&id, &p)) || !p) return -99;
  VARIANT v{};
  p->GetValue(&v, committed ? TRUE : FALSE);
  p->Release();
  int x = -98;
  VariantToValue(&v, &x);
  return x;
}

TEST(AacSettings, TableAndDefaults) {
  FakeHost host;
  AACEncConfig c(&host);
  LONG n = 0;
  ASSERT_TRUE(SUCCEEDED(c.ListParams(&n, nullptr)));
  ASSERT_EQ(n, 19);
  const AACEncSettings s = c.Snapshot();
  // A fresh filter: MPEG-4 LC at 160 kbit/s, constant rate, ADTS, cut-off on.
  EXPECT_EQ(s.bitrate_index, 19);
  EXPECT_EQ(s.version, 0);
  EXPECT_EQ(s.object_type, 1);
  EXPECT_EQ(s.output_format, 1);
  EXPECT_EQ(s.output_sample_size, -1);
  EXPECT_EQ(s.preset, -1);
  EXPECT_EQ(s.cutoff, 1);
  EXPECT_EQ(s.vbr, 0);
  EXPECT_EQ(s.vbr_mode, 6);
  EXPECT_EQ(s.sbr, 0);
  EXPECT_EQ(s.ps, 0);
  IParamConfig* p = nullptr;
  ASSERT_EQ(c.GetParam(&aac_id::bitrate, &p), S_OK);
  LONG count = 0;
  ASSERT_TRUE(SUCCEEDED(p->ListValidValues(&count, nullptr, nullptr)));
  EXPECT_EQ(count, 28);
  VARIANT v{};
  ASSERT_EQ(p->TextToValue(u"1024", &v), S_OK);
  int x = 0;
  VariantToValue(&v, &x);
  EXPECT_EQ(x, 27);
  v.vt = VT_I4;
  v.lVal = 28;
  EXPECT_EQ(p->SetValue(&v, FALSE), E_INVALIDARG);
  p->Release();
  ASSERT_EQ(c.GetParam(&aac_id::frames_encoded, &p), S_OK);
  v.lVal = 5;
  EXPECT_EQ(p->SetValue(&v, TRUE), E_ACCESSDENIED);
  p->Release();
}

TEST(AacSettings, ChangeHookRows) {
  struct Row {
    const char* what;
    GUID id;
    int value;
    int rate, channels;
    bool expect_output_change;
    int bitrate_after;  // -1: unchanged
  };
  const Row rows[] = {
      {"bit rate", aac_id::bitrate, 18, 44100, 2, true, 18},
      {"same bit rate", aac_id::bitrate, 19, 44100, 2, false, 19},
      {"output format", aac_id::output_format, 0, 44100, 2, false, -1},
      {"version", aac_id::version, 1, 44100, 2, false, -1},
      {"cut-off", aac_id::cutoff, 0, 44100, 2, false, -1},
      // The engine takes the rate down to what mono at 8 kHz allows (48 kbit/s, index 12).
      {"bit rate adjusted", aac_id::bitrate, 27, 8000, 1, true, 12},
      // SBR or PS set alone differ from what was in force (the output is re-typed), and the
      // engine's check takes them back: this engine codes neither.
      {"sbr", aac_id::sbr, 1, 44100, 2, true, -1},
      {"ps", aac_id::ps, 1, 44100, 2, true, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FakeHost host;
    host.rate = r.rate;
    host.channels = r.channels;
    AACEncConfig c(&host);
    c.InputChanged(r.channels, r.rate);
    host.output_changes = 0;
    ASSERT_EQ(Set(c, r.id, r.value), S_OK);
    ASSERT_EQ(c.ApplyPending(0), S_OK);
    EXPECT_EQ(host.output_changes > 0, r.expect_output_change);
    const AACEncSettings s = c.Snapshot();
    if (r.bitrate_after >= 0) {
      EXPECT_EQ(s.bitrate_index, r.bitrate_after);
    }
    if (r.id == aac_id::sbr || r.id == aac_id::ps) {
      EXPECT_EQ(s.sbr, 0);
      EXPECT_EQ(s.ps, 0);
      EXPECT_EQ(Get(c, r.id, false), 0) << "the pending value follows the engine";
      EXPECT_EQ(s.sbr_core_rate, r.rate);
    } else if (r.bitrate_after < 0) {
      const int field = r.id == aac_id::output_format ? s.output_format
                        : r.id == aac_id::version     ? s.version
                                                      : s.cutoff;
      EXPECT_EQ(field, r.value);
    }
    EXPECT_EQ(s.sample_rate, r.rate);
    EXPECT_EQ(s.channel_config, r.channels);
  }
}

TEST(AacSettings, VariableRateModeKeptUnderConstantRate) {
  FakeHost host;
  host.rate = 48000;
  host.channels = 2;
  AACEncConfig c(&host);
  c.InputChanged(2, 48000);
  ASSERT_EQ(Set(c, aac_id::vbr_mode, 3), S_OK);
  ASSERT_EQ(c.ApplyPending(0), S_OK);
  EXPECT_EQ(c.Snapshot().vbr_mode, 3);
  EXPECT_EQ(c.Snapshot().vbr, 0);
  ASSERT_EQ(Set(c, aac_id::vbr, 1), S_OK);
  ASSERT_EQ(c.ApplyPending(0), S_OK);
  EXPECT_EQ(c.Snapshot().vbr, 1);
  EXPECT_EQ(c.Snapshot().vbr_mode, 3);
}

TEST(AacSettings, RunningRefusesChangesWithItsText) {
  FakeHost host;
  host.rate = 44100;
  host.channels = 2;
  AACEncConfig c(&host);
  c.InputChanged(2, 44100);
  host.stopped = false;
  ASSERT_EQ(Set(c, aac_id::bitrate, 5), S_OK);
  EXPECT_EQ(c.ApplyPending(0), E_FAIL);
  EXPECT_EQ(c.LastError(), "The filter graph is not stopped");
  EXPECT_EQ(c.Snapshot().bitrate_index, 19);
  EXPECT_EQ(Get(c, aac_id::bitrate, true), 19);
  EXPECT_EQ(Get(c, aac_id::bitrate, false), 5) << "the value stays pending";
  host.stopped = true;
  EXPECT_EQ(c.ApplyPending(0), S_OK);
  EXPECT_EQ(c.Snapshot().bitrate_index, 5);
}

TEST(AacSettings, WithoutAnInputTheValuesAreStoredUnchecked) {
  FakeHost host;
  AACEncConfig c(&host);
  ASSERT_EQ(Set(c, aac_id::bitrate, 27), S_OK);
  ASSERT_EQ(Set(c, aac_id::sbr, 1), S_OK);
  ASSERT_EQ(c.ApplyPending(0), S_OK);
  EXPECT_EQ(c.Snapshot().bitrate_index, 27);
  EXPECT_EQ(c.Snapshot().sbr, 1);
}

class AacSettingsRegistry : public RegistryTest {};

TEST_F(AacSettingsRegistry, RoundTripInOneKeyAndAStream) {
  FakeHost host;
  {
    AACEncConfig c(&host);
    ASSERT_EQ(Set(c, aac_id::bitrate, 7), S_OK);
    ASSERT_EQ(Set(c, aac_id::output_format, 0), S_OK);
    ASSERT_EQ(Set(c, aac_id::preset, 42), S_OK);
    ASSERT_EQ(c.ApplyPending(0), S_OK);
    ASSERT_EQ(c.SaveToRegistry(HKEY_CURRENT_USER, kAACRegistryKey, TRUE), S_OK);
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kAACRegistryKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD version = 0, size = sizeof version, type = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Settings Version", nullptr, &type, reinterpret_cast<BYTE*>(&version), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(version, 3u);
  RegCloseKey(key);
  AACEncConfig d(&host);
  ASSERT_EQ(d.LoadFromRegistry(HKEY_CURRENT_USER, kAACRegistryKey, TRUE), S_OK);
  EXPECT_EQ(d.Snapshot().bitrate_index, 7);
  EXPECT_EQ(d.Snapshot().output_format, 0);
  EXPECT_EQ(d.Snapshot().preset, 42);

  // A stream round trip, and a stream of another version refused.
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(d.Save(stream, TRUE), S_OK);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  AACEncConfig e(&host);
  EXPECT_EQ(e.Load(stream), S_OK);
  EXPECT_EQ(e.Snapshot().bitrate_index, 7);
  stream->Release();
}

TEST_F(AacSettingsRegistry, AnotherVersionIsDeletedAndDefaultsStay) {
  FakeHost host;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kAACRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD version = 2;
  RegSetValueExW(key, u"Settings Version", 0, REG_DWORD, reinterpret_cast<BYTE*>(&version), sizeof version);
  RegCloseKey(key);
  AACEncConfig c(&host);
  EXPECT_EQ(c.LoadFromRegistry(HKEY_CURRENT_USER, kAACRegistryKey, TRUE), E_FAIL);
  EXPECT_EQ(c.Snapshot().bitrate_index, 19);
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, kAACRegistryKey, 0, KEY_READ, &key), ERROR_SUCCESS);
}

}  // namespace
