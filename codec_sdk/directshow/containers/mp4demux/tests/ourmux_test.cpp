// Files of our own MP4 multiplexer (zandump4mux, loaded by name) through the filter: a Motion
// JPEG 2000 file and a 3GP file of AMR, each pin's samples the bytes that were multiplexed.
#include <dlfcn.h>

#include <random>

#include "mp4demux_fixture.h"
#include "mp4mux.h"

namespace mp4demux_test {
namespace {

// The multiplexer's file mode through its exported entry points; 0 on success.
class OurMux {
 public:
  // RTLD_LOCAL keeps the library's symbols out of the global scope, so its entry points are
  // reached only through dlsym. A failed load leaves a null handle, which loaded() reports.
  OurMux() : lib_(dlopen((zandu_test::bin_dir() + "/zandump4mux.so").c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~OurMux() {
    if (lib_) dlclose(lib_);
  }
  bool loaded() const { return lib_ != nullptr; }
  // Needs a loaded library. A negative `format` keeps the one the preset chose. The first step
  // that fails skips the later ones, and its code is returned.
  int Mux(int preset, int format, const std::string& input, const std::string& out) {
    mp4_m_settings s;
    Entry<decltype(&mp4MuxDefaults)>("mp4MuxDefaults")(&s, preset);
    if (format >= 0) s.format_type = format;
    mp4mux_instance* m = Entry<decltype(&mp4MuxNew)>("mp4MuxNew")(nullptr, &s);
    if (!m) return -1;
    int r = Entry<decltype(&mp4MuxInitFile)>("mp4MuxInitFile")(m, 0, out.c_str());
    if (!r) r = Entry<decltype(&mp4MuxAddFile)>("mp4MuxAddFile")(m, 0, input.c_str());
    if (!r) r = Entry<decltype(&mp4Mux)>("mp4Mux")(m);
    // Runs after a failure too, and is told of it by the flag, so that the instance is always
    // closed before it is freed. Its own result counts only if every earlier step gave 0.
    const int done = Entry<decltype(&mp4MuxDone)>("mp4MuxDone")(m, r != 0);
    Entry<decltype(&mp4MuxFree)>("mp4MuxFree")(m);
    return r ? r : done;
  }

 private:
  template <class F>
  F Entry(const char* name) {
    // The caller passes the type of the header's declaration, so each call is checked against the
    // real signature although the symbol is found by name.
    return reinterpret_cast<F>(dlsym(lib_, name));
  }
  void* lib_;
};

class OurMuxTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // A skip raised in SetUp keeps the test body from running, so the bodies call Mux without
    // checking the library again.
    if (!mux_.loaded()) GTEST_SKIP() << "zandump4mux.so is not built";
  }
  OurMux mux_;
};

// Each sample a sync point of `period` 100 ns units from 0, their bytes `want` in order.
void CheckSamples(RecordingSink* sink, const std::vector<uint8_t>& want, size_t count, double period) {
  const std::vector<Record> got = Samples(sink);
  ASSERT_EQ(got.size(), count);
  std::vector<uint8_t> all;
  for (size_t i = 0; i < got.size(); ++i) {
    // One unit of tolerance absorbs rounding when the file's time scale is converted to 100 ns
    // units.
    EXPECT_NEAR(double(got[i].start), period * double(i), 1.0) << i;
    EXPECT_NEAR(double(got[i].stop), period * double(i + 1), 1.0) << i;
    EXPECT_NE(got[i].flags & AM_SAMPLE_SPLICEPOINT, 0u) << i;
    all.insert(all.end(), got[i].bytes.begin(), got[i].bytes.end());
  }
  // Compared as a plain condition so that a mismatch prints the two sizes and not thousands of
  // bytes.
  EXPECT_TRUE(all == want) << all.size() << " bytes delivered, " << want.size() << " multiplexed";
}

TEST_F(OurMuxTest, MotionJpeg2000PlaysItsCodestreams) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const std::string src = dir_.file("in.j2k"), out = dir_.file("out.mj2");
  // 0.4 s at 25 frames a second gives 10 pictures. image2pipe writes their codestreams one after
  // another into a single file, so that file is also the expected concatenation of the samples.
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=128x96:rate=25:duration=0.4", "-c:v", "jpeg2000",
                                  "-format", "j2k", "-f", "image2pipe", src})
                  .ok());
  ASSERT_EQ(mux_.Mux(0, MP4MUX_FORMAT_MJ2, src, out), 0);
  DemuxGraph g(out);
  ASSERT_EQ(g.connect, S_OK);
  ASSERT_EQ(g.sinks.size(), 1u);
  const CMediaType& mt = g.demux->Output(0)->Type();
  ASSERT_EQ(*mt.FormatType(), FORMAT_VideoInfo2);
  const auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.Format());
  EXPECT_EQ(v->bmiHeader.biWidth, 128);
  EXPECT_EQ(v->bmiHeader.biHeight, 96);
  // 1/25 s is 400000 units of 100 ns.
  EXPECT_EQ(v->AvgTimePerFrame, 400000);
  ASSERT_TRUE(g.RunToEnd());
  CheckSamples(g.sinks[0], zandu_test::read_file(src), 10, 400000.0);
}

TEST_F(OurMuxTest, AmrPlaysItsFrames) {
  // A storage file of 100 frames of mode 7 (32 bytes each, header byte included).
  std::vector<uint8_t> amr = {'#', '!', 'A', 'M', 'R', '\n'};
  // The fixed seed gives the same payload on each run.
  std::mt19937 rng(5);
  for (int f = 0; f < 100; ++f) {
    // The frame header byte: mode 7 in the bits from 3 up and the quality bit 0x04, together 0x3C.
    amr.push_back(uint8_t(7 << 3 | 0x04));
    for (int i = 1; i < 32; ++i) amr.push_back(uint8_t(rng()));
  }
  const std::string src = dir_.file("speech.amr"), out = dir_.file("speech.3gp");
  ASSERT_TRUE(zandu_test::write_file(src, amr));
  // The -1 leaves the output format to the preset.
  ASSERT_EQ(mux_.Mux(1, -1, src, out), 0);
  DemuxGraph g(out);
  ASSERT_EQ(g.connect, S_OK);
  ASSERT_EQ(g.sinks.size(), 1u);
  MP4Demux::CSplitterOutputPin* pin = g.demux->Output(0);
  const CMediaType& mt = pin->Type();
  ASSERT_EQ(*mt.FormatType(), FORMAT_WaveFormatEx);
  const auto* w = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
  EXPECT_EQ(w->wFormatTag, 0x7A21);
  EXPECT_EQ(w->nChannels, 1);
  EXPECT_EQ(w->nSamplesPerSec, 8000u);
  // The two other AMR subtypes are prepared beside it; the pin offers three positions.
  ASSERT_EQ(pin->alternatives.size(), 2u);
  EXPECT_EQ(*pin->alternatives[0].Subtype(),
            (GUID{0xCA9A0EDC, 0x38B0, 0x4FA6, {0xB3, 0x4A, 0x30, 0x19, 0x54, 0x3A, 0x0C, 0x57}}));
  EXPECT_EQ(*pin->alternatives[1].Subtype(), FourCCGuid(MakeFourCC('s', 'a', 'm', 'r')));
  CMediaType offered;
  EXPECT_EQ(pin->GetMediaType(2, &offered), S_OK);
  EXPECT_EQ(pin->GetMediaType(3, &offered), VFW_S_NO_MORE_ITEMS);
  ASSERT_TRUE(g.RunToEnd());
  // The six bytes of the "#!AMR\n" signature belong to no frame, so 100 samples of 32 bytes, 3200
  // in all, are expected. Each frame lasts 20 ms, or 200000 units.
  CheckSamples(g.sinks[0], std::vector<uint8_t>(amr.begin() + 6, amr.end()), 100, 200000.0);
}

}  // namespace
}  // namespace mp4demux_test
