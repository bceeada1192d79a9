// The settings: the parameter table, what the values give the decoder, the change hook's
// rules and the registry keys.
#include <gtest/gtest.h>

#include "H264DecSettings.h"
#include "registry_fixture.h"

namespace {

namespace id = h264dec_id;

// Stands in for the filter and records each callback the configuration makes. `level` starts at
// -1, a value no quality setting in these tests gives, so a callback that never came can't pass
// for level 0.
struct Host : H264DecHost {
  bool stopped = true;
  int installs = 0, reconnects = 0;
  int32_t level = -1;
  bool FilterStopped() override { return stopped; }
  void SettingsInstalled() override { ++installs; }
  void QualityChanged(int32_t l) override { level = l; }
  void ReconnectVideo() override { ++reconnects; }
};

// Sends a value the way a property page would, in two steps: SetValue checks and holds it,
// ApplyPending puts it into effect. A refusal in the first step returns early, so nothing is
// applied and the caller sees that error code.
HRESULT Set(H264DecConfig& c, const GUID& g, VARIANT v) {
  HRESULT hr = c.SetValue(&g, &v);
  if (FAILED(hr)) return hr;
  return c.ApplyPending(0);
}
VARIANT I4(int32_t v) {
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

TEST(H264DecSettings, TableAndDefaults) {
  Host host;
  H264DecConfig c(&host, nullptr);
  LONG count = 0;
  c.ListParams(&count, nullptr);
  EXPECT_EQ(count, 19);
  const H264DecSettings s = c.Snapshot();
  EXPECT_EQ(s.threading, 1);
  EXPECT_EQ(s.deinterlacing, 4);
  EXPECT_EQ(s.chroma_upsampling, 1);
  EXPECT_EQ(s.format_type, 2);
  EXPECT_DOUBLE_EQ(s.fixed_rate, 25.0);
  // The defaults: Auto threading, standard deblocking, field interpolation and the held order.
  EXPECT_EQ(H264DecThreadMode(s), -1);
  EXPECT_EQ(H264DecDeblockMode(s), 1);
  EXPECT_EQ(H264DecEffectiveDeinterlacing(s), 2);
  // 0x110 is 0x10, which every row of the next test also carries, plus 0x100, which comes with
  // effective deinterlacing 2.
  EXPECT_EQ(H264DecFlagWord(s), 0x110u);
  IParamConfig* p = nullptr;
  ASSERT_EQ(c.GetParam(&id::error_resilience, &p), S_OK);
  BOOL shown = TRUE;
  p->GetShown(&shown);
  EXPECT_FALSE(shown);
  p->Release();
}

TEST(H264DecSettings, ValuesAndRules) {
  // Each row lists only what differs from the defaults. Chroma upsampling is on by default, so
  // plain weave gives 0x410, and a row must switch it off to come down to 0x10 and show the field
  // reordering bit alone.
  struct Row {
    const char* name;
    std::vector<std::pair<const GUID*, VARIANT>> set;
    int32_t effective;
    uint32_t flags;
  } rows[] = {
      {"Weave with double rate is field interpolation", {{&id::deinterlacing, I4(0)}, {&id::double_rate, I4(1)}}, 2, 0x110},
      {"Weave, upsampling on", {{&id::deinterlacing, I4(0)}}, 0, 0x410},
      {"Vertical smoothing", {{&id::deinterlacing, I4(1)}}, 1, 0x210},
      {"Invert flags under Top field first adds nothing",
       {{&id::deinterlacing, I4(0)}, {&id::chroma_upsampling, I4(0)}, {&id::fields_reordering, I4(1)},
        {&id::reorder_condition, I4(1)}},
       0, 0x10},
      {"Invert flags under Always adds 0x800",
       {{&id::deinterlacing, I4(0)}, {&id::chroma_upsampling, I4(0)}, {&id::fields_reordering, I4(1)}},
       0, 0x810},
      {"Frame rate and OSD", {{&id::rate, I4(1)}, {&id::osd, I4(1)}}, 2, 0x4150},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Host host;
    // The configuration keeps a pointer to the host, so the host is declared first and destroyed
    // last.
    H264DecConfig c(&host, nullptr);
    for (const auto& [g, v] : r.set) ASSERT_EQ(Set(c, *g, v), S_OK);
    const H264DecSettings s = c.Snapshot();
    EXPECT_EQ(H264DecEffectiveDeinterlacing(s), r.effective);
    EXPECT_EQ(H264DecFlagWord(s), r.flags);
  }
  Host host;
  H264DecConfig c(&host, nullptr);
  // 0.01 is the lowest rate accepted here. The single reconnect counted below covers both calls:
  // the refused rate causes none.
  EXPECT_EQ(Set(c, id::fixed_rate, R8(0.001)), E_INVALIDARG);
  EXPECT_EQ(Set(c, id::fixed_rate, R8(0.01)), S_OK);
  EXPECT_DOUBLE_EQ(c.Snapshot().fixed_rate, 0.01);
  EXPECT_EQ(host.reconnects, 1) << "a rate change while stopped reconnects the video pin";
  EXPECT_EQ(Set(c, id::deblocking, I4(7)), E_INVALIDARG);
  // Error resilience drives error concealment.
  ASSERT_EQ(Set(c, id::error_resilience, I4(2)), S_OK);
  EXPECT_EQ(c.Snapshot().error_concealment, 0);
  ASSERT_EQ(Set(c, id::error_resilience, I4(1)), S_OK);
  EXPECT_EQ(c.Snapshot().error_concealment, 1);
  VARIANT v{};
  ASSERT_EQ(c.GetValue(&id::error_concealment, &v), S_OK);
  EXPECT_EQ(v.lVal, 1);
  // Quality sets the skip level.
  for (auto [q, level] : {std::pair{3, 1}, std::pair{4, 2}, std::pair{1, 0}, std::pair{0, 0}}) {
    ASSERT_EQ(Set(c, id::quality, I4(q)), S_OK);
    // Quality 0 is only checked for being accepted; the level the host holds at that point was
    // already left at 0 by quality 1 before it.
    if (q != 0) {
      EXPECT_EQ(host.level, level) << q;
    }
  }
  EXPECT_EQ(H264DecQualitySkipLevel(2), 1);
  // While the filter runs, "SMP" is refused and keeps its value; others are applied.
  host.stopped = false;
  // The calls above have already raised the install count, so the checks below compare against
  // this value and not against zero.
  const int before = host.installs;
  EXPECT_EQ(Set(c, id::smp, I4(0)), E_FAIL);
  EXPECT_EQ(c.Snapshot().threading, 1) << "the decoder keeps its threading";
  ASSERT_EQ(c.GetValue(&id::smp, &v), S_OK);
  EXPECT_EQ(v.lVal, 1);
  EXPECT_EQ(host.installs, before);
  ASSERT_EQ(Set(c, id::deblocking, I4(2)), S_OK);
  EXPECT_EQ(host.installs, before + 1);
  EXPECT_TRUE(c.Changed());
  // Status values come from the streaming thread's counters.
  c.decoded = 12;
  ASSERT_EQ(c.GetValue(&id::decoded_frames, &v), S_OK);
  EXPECT_EQ(v.ulVal, 12u);
}

class H264DecRegistry : public RegistryTest {};

TEST_F(H264DecRegistry, HostKeyDefaultFallbackAndOneDefaultWrite) {
  const char* host_path = "/opt/app/player.exe";
  // The key ends in the file name after the last separator of the path. A path without a separator
  // gives an empty key.
  const std::u16string host_key = H264DecConfig::HostKey(host_path);
  EXPECT_EQ(host_key, u"Software\\Korvane\\Korvane AVC/H.264 Video Decoder\\player.exe");
  EXPECT_TRUE(H264DecConfig::HostKey("noseparator").empty());
  // Opening a key doesn't create it, so this probe can't cause the very result it looks for.
  auto exists = [](const std::u16string& key) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
  };
  {
    // Nothing changed: only "Default" is written.
    Host host;
    H264DecConfig c(&host, nullptr);
    c.LoadSettings(host_path);
    c.SaveSettings(host_path);
  }
  EXPECT_TRUE(exists(H264DecConfig::DefaultKey()));
  EXPECT_FALSE(exists(host_key));
  {
    // "Default" is the fallback for loading; a change writes the host's own key, and the
    // "Default" key is not written again.
    Host host;
    H264DecConfig c(&host, nullptr);
    c.LoadSettings(host_path);
    // Values loaded from "Default" must not count as a change; otherwise the save at the end of
    // every session would write a host key.
    EXPECT_FALSE(c.Changed());
    ASSERT_EQ(Set(c, id::format_type, I4(0)), S_OK);
    c.SaveSettings(host_path);
  }
  EXPECT_TRUE(exists(host_key));
  {
    // A new configuration shares nothing with the earlier ones but the registry, so the 0 read
    // here must have been saved by the block above.
    Host host;
    H264DecConfig c(&host, nullptr);
    c.LoadSettings(host_path);
    EXPECT_EQ(c.Snapshot().format_type, 0) << "from the host key";
    // The second load runs on an object that already holds 0, so it must replace the earlier
    // values. Getting 2 also shows that the changed session left "Default" alone.
    c.LoadSettings("/opt/app/other.exe");
    EXPECT_EQ(c.Snapshot().format_type, 2) << "another host falls back to Default";
  }
}

}  // namespace
