// Shared helpers of the cross-checker's tests: combined blocks filled by the siblings' own
// Defaults, and a test folder holding a copy of the checker beside the siblings (real ones or
// stand-ins) it should bind.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture_printer.h"  // the video encoder's capturing lookup
#include "mpgcheck.h"
#include "zandu_test/peers.h"

namespace mpgcheck_test {

// ---- blocks ---------------------------------------------------------------------------------
// The audio slot of a block: an MPEG audio record or a PCM record.
inline mpeg_a_settings audio_of(const mpeg_all_settings& b) {
  mpeg_a_settings a;
  std::memcpy(&a, b.audio.bytes, sizeof(a));
  return a;
}
inline void set_audio(mpeg_all_settings& b, const mpeg_a_settings& a) { std::memcpy(b.audio.bytes, &a, sizeof(a)); }
inline void set_pcm(mpeg_all_settings& b, const pcm_a_settings& p) {
  std::memset(b.audio.bytes, 0, sizeof(b.audio.bytes));
  std::memcpy(b.audio.bytes, &p, sizeof(p));
}
inline mpeg_m_settings mux_of(const mpeg_all_settings& b) {
  mpeg_m_settings m;
  std::memcpy(&m, reinterpret_cast<const uint8_t*>(&b) + offsetof(mpeg_all_settings, mux), sizeof(m));
  return m;
}
inline void set_mux(mpeg_all_settings& b, const mpeg_m_settings& m) {
  std::memcpy(reinterpret_cast<uint8_t*>(&b) + offsetof(mpeg_all_settings, mux), &m, sizeof(m));
}
template <class F>
void edit_audio(mpeg_all_settings& b, F f) {
  mpeg_a_settings a = audio_of(b);
  f(a);
  set_audio(b, a);
}
template <class F>
void edit_mux(mpeg_all_settings& b, F f) {
  mpeg_m_settings m = mux_of(b);
  f(m);
  set_mux(b, m);
}

// A block from the siblings' Defaults: the video preset (PAL), the audio type and the mux
// preset, with CBR video at `bit_rate` and the sample rate in the tail.
inline mpeg_all_settings defaults_block(int32_t video_preset, int32_t audio_type, int32_t mux_preset, double bit_rate,
                                        int32_t sample_rate) {
  mpeg_all_settings b;
  std::memset(&b, 0, sizeof(b));
  mpegOutVideoDefaults(&b.video, video_preset, 1);
  mpeg_a_settings a{};
  mpegOutAudioDefaults(&a, audio_type);
  set_audio(b, a);
  mpeg_m_settings m{};
  mpegOutMuxDefaults(&m, mux_preset);
  set_mux(b, m);
  b.video.bit_rate_mode = 1;
  b.video.fixed_vbv_delay = 0;
  b.video.bit_rate = bit_rate;
  b.video.max_bit_rate = bit_rate;
  b.audio_sample_rate = sample_rate;
  return b;
}

// Plain MPEG-2 video, audio and program stream, as their Defaults give them.
inline mpeg_all_settings mpeg2_block() {
  return defaults_block(MPEG_TYPE_MPEG2, MPEG_TYPE_MPEG2, MPGMUX_TYPE_MPEG2, 8000000, 48000);
}

// The worked blocks: DVD (S 2048, layer 2 at 48 kHz, index 11, mux rate 25,200), VCD (S 2324,
// 44.1 kHz, 1,150,000 bit/s, 3,528) and a transport stream (S 188, type 5, frame rate code 4).
// The DVD block as the Defaults give it aligns sequence headers (one payload P more: 1,046,292
// at 8 Mbit/s, still within 1,260,000); the worked one does not.
inline mpeg_all_settings dvd_defaults(double bit_rate = 8000000) {
  return defaults_block(MPEG_V_PRESET_DVD, MPEG_TYPE_DVD, MPGMUX_TYPE_DVD, bit_rate, 48000);
}
inline mpeg_all_settings dvd_block(double bit_rate = 8000000) {
  mpeg_all_settings b = dvd_defaults(bit_rate);
  edit_mux(b, [](mpeg_m_settings& m) { m.alignSequenceHeaders = 0; });
  return b;
}
inline mpeg_all_settings vcd_block() {
  return defaults_block(MPEG_V_PRESET_VCD, MPEG_TYPE_VCD, MPGMUX_TYPE_VCD, 1150000, 44100);
}
inline mpeg_all_settings ts_block() {
  mpeg_all_settings b = defaults_block(MPEG_TYPE_MPEG2, MPEG_TYPE_MPEG2, MPGMUX_TYPE_TS, 8000000, 48000);
  b.video.frame_rate_code = 4;
  edit_audio(b, [](mpeg_a_settings& a) {
    a.audioLayer = 2;
    a.audioBitrate = 11;
  });
  return b;
}

// ---- the checker in a test folder -----------------------------------------------------------
namespace fs = std::filesystem;

inline std::string stub_file(const std::string& short_name, bool with_entry) {
  return std::string(MPGCHECK_STUB_DIR) + "/" + short_name + (with_entry ? "_entry.so" : "_noentry.so");
}

// A folder with a copy of zandumpgcheck.so and whatever siblings a test puts beside it; the
// copy is loaded (a library of its own, with its own binding table) and unloaded by unload()
// or the destructor.
class checker_folder {
 public:
  checker_folder() {
    fs::copy_file(zandu_test::bin_dir() + "/zandumpgcheck.so", path_ + "/zandumpgcheck.so");
  }
  ~checker_folder() { unload(); }

  // The real sibling zandu<short>.so from the build.
  void add_real(const std::string& short_name) {
    fs::copy_file(zandu_test::bin_dir() + "/zandu" + short_name + ".so", dir_.file("zandu" + short_name + ".so"));
  }
  void add_all_real() {
    for (const char* s : {"mpgvout", "mpgaout", "pcmaout", "mpgmux"}) add_real(s);
  }
  // A stand-in under the sibling's name.
  void add_stub(const std::string& short_name, bool with_entry) {
    fs::copy_file(stub_file(short_name, with_entry), dir_.file("zandu" + short_name + ".so"));
  }

  bool load() {
    handle_ = dlopen((path_ + "/zandumpgcheck.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return false;
    all = sym<decltype(all)>("mpegChkAllSettings");
    cross = sym<decltype(cross)>("mpegChkAllCrossCheck");
    return all && cross;
  }
  void unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    all = nullptr;
    cross = nullptr;
  }
  // True while the checker copy is still mapped.
  bool loaded_in_process() const {
    void* h = dlopen((path_ + "/zandumpgcheck.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  }
  template <class T>
  T sym(const char* name) const {
    return reinterpret_cast<T>(dlsym(handle_, name));
  }
  // What the stand-ins wrote when they were unloaded, one name a line.
  std::string unload_log() const {
    const std::vector<uint8_t> bytes = zandu_test::read_file(dir_.file("unload.log"));
    return std::string(bytes.begin(), bytes.end());
  }
  const std::string& path() const { return path_; }

  decltype(&mpegChkAllSettings) all = nullptr;
  decltype(&mpegChkAllCrossCheck) cross = nullptr;

 private:
  zandu_test::TempDir dir_;
  std::string path_ = dir_.path();
  void* handle_ = nullptr;
};

}  // namespace mpgcheck_test
