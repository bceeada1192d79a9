// The settings checker (one row per P### rule), the presets and New's use of the checker.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "pcm_test_support.h"
#include "zandu_test/peers.h"

namespace pcm_test {
namespace {

struct RuleCase {
  const char* name;
  pcm_a_settings s;
  int32_t type, rate;
  uint32_t flags;
  int32_t code;
  std::vector<std::string> printed;  // the messages, in order
};

// Base records: DVD LPCM and 302M stereo 16-bit.
constexpr pcm_a_settings kLpcm{1, 4, 0, 0, 0, 128};
constexpr pcm_a_settings kAes{1, 10, 0, 0, 0, 128};

pcm_a_settings with(pcm_a_settings s, int field, int32_t v) {
  int32_t* f = &s.channels;
  f[field] = v;
  return s;
}
enum { CH, LAYER, EMPH, MUTE, QUANT, DRC };

const RuleCase kRules[] = {
    {"p023_layer", with(kAes, LAYER, 5), 0, 48000, 0, 0x40001, {"P023:Invalid audio layer (5), must be 4 or 10"}},
    {"p006_rate", kAes, 0, 44100, 0, 0x100000,
     {"P006:Invalid PCM audio sample rate (44100), should be 48000 or 96000"}},
    {"p007_channels", with(with(kAes, LAYER, 12), CH, 8), 0, 48000, 0, 0x100001,
     {"P007:Invalid number of PCM audio channels (8), range is 0 .. 7"}},
    {"p026_302m_even", with(kAes, CH, 2), 0, 48000, 0, 0x100001,
     {"P026:Invalid number of PCM audio channels (2) for 302M, must be 1, 3, 5 or 7"}},
    {"p026_hdmv_even", with(with(kAes, LAYER, 13), CH, 0), 0, 48000, 0, 0x100001,
     {"P026:Invalid number of PCM audio channels (0) for 302M, must be 1, 3, 5 or 7"}},
    {"p009_lpcm_quant", with(kLpcm, QUANT, 1), 0, 48000, 0, 0x100003,
     {"P009:Invalid PCM audio quantization (1), must be 0"}},
    {"p007_lpcm_channels", with(kLpcm, CH, 2), 0, 48000, 0, 0x100001,
     {"P007:Invalid number of PCM audio channels (2), range is 0 .. 1"}},
    {"p008_mute", with(kLpcm, MUTE, 2), 0, 48000, 0, 0x100002, {"P008:Invalid PCM audio mute flag (2), range is 0 .. 1"}},
    {"p010_emphasis", with(kLpcm, EMPH, -1), 0, 48000, 0, 0x100004,
     {"P010:Invalid PCM audio emphasis (-1), range is 0 .. 1"}},
    {"p011_emphasis_96k", with(kLpcm, EMPH, 1), 0, 96000, 0, 0x100004,
     {"P011:Invalid PCM audio emphasis for 96kHz audio, must be off"}},
    {"p022_331m_quant", with(with(kAes, LAYER, 11), QUANT, 0), 0, 48000, 0, 0x100003,
     {"P022:Invalid AES3 audio quantization (0), must be 1 .. 2"}},
    {"p022_quant", with(kAes, QUANT, 3), 0, 48000, 0, 0x100003,
     {"P022:Invalid AES3 audio quantization (3), must be 0 .. 2"}},
    {"p004_vcd", kLpcm, 1, 48000, 0, 0x200, {"P004:Invalid audio type (PCM) for VCD, should be MPEG"}},
    {"p005_svcd", kLpcm, 3, 48000, 2, 0x1000, {"P005:Invalid audio type (PCM) for SVCD, should be MPEG"}},
    {"p024_dvd", kAes, 4, 48000, 0, 0x8000, {"P024:Invalid audio type (AES3) for DVD, should be PCM"}},
    {"p024_dvd_13", kAes, 13, 48000, 0, 0x8000, {"P024:Invalid audio type (AES3) for DVD, should be PCM"}},
    {"p025_dvhs", with(kAes, LAYER, 12), 10, 48000, 0, 0x14100,
     {"P025:Invalid audio type (PCM) for DVHS, should be AES3"}},
    {"p013_dvhs_channels", with(kAes, CH, 3), 10, 48000, 0, 0x14104,
     {"P013:Invalid number of PCM audio channels (4) for DVHS, should be 2"}},
    {"p013_dvhs_largest_channels", with(kAes, CH, 2147483647), 10, 48000, 2, 0x100001,
     {"P007:Invalid number of PCM audio channels (2147483647), range is 0 .. 7",
      "P013:Invalid number of PCM audio channels (2147483648) for DVHS, should be 2"}},
    {"p014_dvhs_emphasis", with(kAes, EMPH, 1), 10, 48000, 0, 0x14105,
     {"P014:Invalid PCM emphasis for DVHS, should be off"}},
    {"p015_dvhs_depth", with(kAes, QUANT, 2), 10, 48000, 0, 0x14106,
     {"P015:Invalid PCM bit depth for DVHS, should be 16 bits"}},
    {"p016_dvhs_rate", kAes, 10, 96000, 0, 0x14107, {"P016:Invalid PCM frequency for DVHS, should be 48 kHz"}},
    {"p024_dvdvr", kAes, 14, 48000, 0, 0x8000, {"P024:Invalid audio type (AES3) for DVD, should be PCM"}},
    {"p017_dvdvr_rate", kLpcm, 15, 96000, 0, 0x8009, {"P017:Invalid PCM frequency for DVD-VR, should be 48 kHz"}},
    {"p018_dvdvr_channels", with(with(kAes, LAYER, 12), CH, 3), 14, 48000, 2, 0x8000,
     {"P024:Invalid audio type (AES3) for DVD, should be PCM",
      "P018:Invalid number of PCM audio channels (3) for DVD-VR, range is 0 .. 1"}},
    {"p019_dvdvr_quant", with(with(kAes, LAYER, 12), QUANT, 1), 15, 48000, 2, 0x8000,
     {"P024:Invalid audio type (AES3) for DVD, should be PCM",
      "P019:Invalid PCM audio quantization (1) for DVD-VR, must be 0"}},
    {"p020_hdv", kAes, 18, 48000, 0, 0x16105, {"P020:Invalid PCM audio for HDV, should be MPEG-1 audio"}},
    {"p020_hdv_19", kLpcm, 19, 48000, 0, 0x16105, {"P020:Invalid PCM audio for HDV, should be MPEG-1 audio"}},
    // Flags: 1 skips the format rules; 2 prints every broken rule and keeps the first code.
    {"general_only", kLpcm, 1, 48000, 1, 0, {}},
    {"all_broken", with(kAes, LAYER, 5), 1, 44100, 2, 0x40001,
     {"P023:Invalid audio layer (5), must be 4 or 10",
      "P006:Invalid PCM audio sample rate (44100), should be 48000 or 96000",
      "P004:Invalid audio type (PCM) for VCD, should be MPEG"}},
    {"first_broken_stops", with(kAes, LAYER, 5), 1, 44100, 0, 0x40001, {"P023:Invalid audio layer (5), must be 4 or 10"}},
    {"valid_dvhs", kAes, 10, 48000, 2, 0, {}},
};

class Rules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Rules, CodeAndMessages) {
  const RuleCase& c = GetParam();
  messages().clear();
  EXPECT_EQ(pcmOutAudioChkSettings(lookup_printers, &c.s, c.type, c.rate, c.flags, 0), c.code);
  EXPECT_EQ(messages(), c.printed);
  EXPECT_EQ(pcmOutAudioCheckSettings(&c.s, c.type, c.rate), pcmOutAudioChkSettings(nullptr, &c.s, c.type, c.rate, 0, 0));
  if (c.flags == 0) {
    EXPECT_EQ(pcmOutAudioCheckFirst(nullptr, &c.s, c.type, c.rate), c.code);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Rules, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<RuleCase>& i) { return std::string(i.param.name); });

TEST(Checker, NullRecord) {
  messages().clear();
  EXPECT_EQ(pcmOutAudioChkSettings(lookup_printers, nullptr, 0, 48000, 0, 0), 2);
  EXPECT_EQ(messages(), std::vector<std::string>{"P012:Invalid pcm_a_settings parameter"});
  EXPECT_EQ(pcmOutAudioCheckNext(), 0);
  EXPECT_STREQ(pcmOutAudioGetLastErrString(), "");
}

struct PresetCase {
  int32_t type;
  int32_t layer;
  const char* text;
};

const PresetCase kPresets[] = {
    {0, 10, "Default, PCM Audio"},          {4, 4, "DVD, PCM Audio"},          {13, 4, "DVD, PCM Audio"},
    {14, 4, "DVD, PCM Audio"},              {15, 4, "DVD, PCM Audio"},         {16, 4, "DVD, PCM Audio"},
    {17, 4, "DVD, PCM Audio"},              {0x1010, 4, "DVD, PCM Audio"},     {0x1015, 4, "DVD, PCM Audio"},
    {28, 10, "XDCAM IMX, PCM Audio"},       {31, 10, "XDCAM IMX, PCM Audio"}, {0x10000, 10, "XDCAM IMX, PCM Audio"},
    {0x10003, 10, "XDCAM IMX, PCM Audio"},  {32, 12, "XDCAM, PCM Audio"},      {37, 12, "XDCAM, PCM Audio"},
    {0x10100, 12, "XDCAM, PCM Audio"},      {0x10105, 12, "XDCAM, PCM Audio"}, {38, 13, "HDMV, LPCM Audio"},
    {0x2800, 13, "HDMV, LPCM Audio"},
};

class Presets : public ::testing::TestWithParam<PresetCase> {};

TEST_P(Presets, PassTheirOwnCheck) {
  const PresetCase& c = GetParam();
  pcm_a_settings s{};
  const char* text = pcmOutAudioDefaults(&s, c.type);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, c.text);
  EXPECT_EQ(s.layer, c.layer);
  EXPECT_EQ(s.channels, 1);
  EXPECT_EQ(s.dynamicRangeControl, 128);
  messages().clear();
  EXPECT_EQ(pcmOutAudioChkSettings(lookup_printers, &s, c.type, 48000, 2, 0), 0);
  EXPECT_TRUE(messages().empty());
  pcm_audio_encoder* e = pcmOutAudioNew(nullptr, &s, 0, 3, 48000);
  EXPECT_NE(e, nullptr);
  pcmOutAudioFree(e);
}

INSTANTIATE_TEST_SUITE_P(Table, Presets, ::testing::ValuesIn(kPresets));

TEST(Presets, OtherTypesKeepTheBase) {
  for (int32_t type : {1, 2, 3, 5, 8, 10, 18, 0x1000, 0x2801}) {
    pcm_a_settings s{9, 9, 9, 9, 9, 9};
    EXPECT_EQ(pcmOutAudioDefaults(&s, type), nullptr) << type;
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.layer, 10);
    EXPECT_EQ(s.emphasis, 0);
    EXPECT_EQ(s.muteFlag, 0);
    EXPECT_EQ(s.quantization, 0);
    EXPECT_EQ(s.dynamicRangeControl, 128);
  }
}

TEST(New, RefusesWhatTheGeneralRulesRefuse) {
  messages().clear();
  const pcm_a_settings s = kAes;
  EXPECT_EQ(pcmOutAudioNew(lookup_printers, &s, 0, 3, 44100), nullptr);
  EXPECT_EQ(messages().size(), 1u);
  const pcm_a_settings bad = with(kAes, LAYER, 5);
  EXPECT_EQ(pcmOutAudioNew(nullptr, &bad, 0, 3, 48000), nullptr);
  EXPECT_EQ(pcmOutAudioNew(nullptr, nullptr, 0, 3, 48000), nullptr);
}

TEST(New, FrameRateCodeOfTheAesFormats) {
  for (int32_t layer : {10, 11, 12}) {
    pcm_a_settings s = with(kAes, LAYER, layer);
    if (layer == 11) s.quantization = 2;
    for (int32_t frc : {0, 9}) {
      messages().clear();
      EXPECT_EQ(pcmOutAudioNew(lookup_printers, &s, 0, frc, 48000), nullptr);
      EXPECT_EQ(messages(), std::vector<std::string>{"P021:Invalid frameRateCode (" + std::to_string(frc) +
                                                     ") for AES3 audio"});
    }
    pcm_audio_encoder* e = pcmOutAudioNew(nullptr, &s, 0, 8, 48000);
    EXPECT_NE(e, nullptr);
    pcmOutAudioFree(e);
  }
  for (pcm_a_settings s : {kLpcm, with(kAes, LAYER, 13)}) {
    pcm_audio_encoder* e = pcmOutAudioNew(nullptr, &s, 0, 9, 48000);
    EXPECT_NE(e, nullptr) << "the frame rate code does not matter for layer " << s.layer;
    pcmOutAudioFree(e);
  }
}

TEST(Deliverable, ExportsEveryEntryPoint) {
  const std::string path = zandu_test::bin_dir() + "/zandupcmaout.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name :
       {"pcmOutAudioFree", "pcmOutAudioDefaults", "pcmOutAudioNew", "pcmOutAudioInit", "pcmOutAudioPutBytes",
        "pcmOutAudioDone", "pcmOutAudioCheckSettings", "pcmOutAudioGetLastErrString", "pcmOutAudioCheckFirst",
        "pcmOutAudioCheckNext", "pcmOutAudioChkSettings"})
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  EXPECT_EQ(dlsym(lib, "audio_bit_writer_open"), nullptr) << "internals stay hidden";
  dlclose(lib);
}

}  // namespace
}  // namespace pcm_test
