/*
 * Loads the encoder's shared library and calls its settings entries through pointers looked up by
 * name, so the exported names are tested along with the results. Each pointer takes its type from
 * the declaration in h264vout.h. One settings record passes through the calls in order, filled
 * with defaults, checked, spoiled and checked again, so later expectations rest on what earlier
 * calls left in it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "h264vout.h"
#include "win32/module.h"

namespace {

void quiet_printf(const char*, ...) {}

struct library {
  HMODULE module = PLATFORM_LOAD_SIBLING("zanduh264vout.so");
  ~library() {
    if (module) FreeLibrary(module);
  }
  template <typename F>
  F entry(const char* name) {
    return reinterpret_cast<F>(GetProcAddress(module, name));
  }
};

}  // namespace

TEST(AvcExports, SettingsEntriesByName) {
  library lib;
  ASSERT_NE(lib.module, nullptr);
  auto defaults = lib.entry<decltype(&h264OutVideoDefaults)>("h264OutVideoDefaults");
  auto check = lib.entry<decltype(&h264OutVideoChkSettings)>("h264OutVideoChkSettings");
  auto performance = lib.entry<decltype(&h264OutVideoPerformance)>("h264OutVideoPerformance");
  auto max_bitrate = lib.entry<decltype(&h264OutVideoGetMaxBitrate)>("h264OutVideoGetMaxBitrate");
  auto update = lib.entry<decltype(&h264OutVideoUpdateSettings)>("h264OutVideoUpdateSettings");
  ASSERT_TRUE(defaults && check && performance && max_bitrate && update);

  avc_v_settings s;
  EXPECT_STREQ(defaults(&s, 0x4000, 0), "H264 Sony PSP compatible NTSC video");
  EXPECT_EQ(s.video_type, 10);
  auto silent = [](const char* name) -> void* {
    return std::strstr(name, "printf") ? reinterpret_cast<void*>(&quiet_printf) : nullptr;
  };
  EXPECT_EQ(check(silent, &s, 0, nullptr), 0);
  // The check repairs the record as well as reporting: an interval of 0 comes back as 1 with
  // result 4.
  s.idr_interval = 0;
  EXPECT_EQ(check(silent, &s, 1, nullptr), 4);
  EXPECT_EQ(s.idr_interval, 1);
  EXPECT_EQ(check(silent, nullptr, 0, nullptr), 2);

  performance("%d frames", 3);
  EXPECT_EQ(max_bitrate(&s), 0);
  EXPECT_EQ(update(nullptr), 0);
  EXPECT_EQ(reinterpret_cast<void*>(max_bitrate), reinterpret_cast<void*>(update));  // one routine

  // Everything but the exports stays hidden.
  EXPECT_EQ(GetProcAddress(lib.module, "_ZN6avcenc23avcenc_config_normaliseEPNS_13avcenc_configEPNS_21avcenc_picture_formatE"),
            nullptr);
}
