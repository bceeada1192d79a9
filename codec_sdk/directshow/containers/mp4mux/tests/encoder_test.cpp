// Our own H.264 encoder (zanduh264vout) as the producer, as its filter connects: the X264
// subtype, Annex B access units, the parameter sets in the MPEG2VIDEOINFO.
#include "api_fixture.h"
#include "mux_fixture.h"

namespace mp4muxf_test {
namespace {

class Mp4MuxFilterEncoder : public RegistryTest {};

// The samples carry no times (duration 0), so the 400000 in the connection type, 40 ms in 100 ns
// units, is the only frame time handed over beside the stream. AccessUnits closes a unit at each
// NAL of type 1 or 5, so the packet count matches only while the encoder writes one slice per
// picture. Comparing framemd5 of the raw stream and the MP4 checks the decoded pictures; the count
// of 50 keeps two equally short or empty lists from passing.
TEST_F(Mp4MuxFilterEncoder, OurH264EncoderThroughTheFilter) {
  MP4MUXF_NEED_PEERS();
  avcapi::library lib;
  if (!lib.complete()) GTEST_SKIP() << "zanduh264vout.so is not built";
  avc_v_settings s = avcapi::small_settings(lib, 320, 240);
  s.bit_rate = 800'000;
  s.max_bit_rate = 1'600'000;
  avcenc_instance* e = lib.create(avcapi::lookup, &s);
  ASSERT_TRUE(e && e != AVC_V_NEW_REFUSED);
  avcapi::capture out;
  ASSERT_EQ(lib.init(e, &out.bs, 0, nullptr), 0);
  for (const auto& f : avcapi::source_frames(320, 240, 50)) lib.put(e, f.data(), 320, 320, 240, avc_v_fourcc("I420"), 0, nullptr);
  lib.done(e, 0);
  lib.release(e);
  ASSERT_FALSE(out.bytes.empty());
  zandu_test::TempDir dir;
  const std::string raw = dir.file("ours.h264");
  ASSERT_TRUE(zandu_test::write_file(raw, out.bytes));
  Input in;
  in.type = H264Type(FourCCGuid(MakeFourCC('X', '2', '6', '4')), ParameterSets(out.bytes), 320, 240, 400000);
  in.items = Samples(AccessUnits(out.bytes), 0);
  const std::string file = dir.file("ours.mp4");
  ASSERT_EQ(MuxFile({in}, file), EC_COMPLETE);
  EXPECT_EQ(zandu_test::probe_packets(file, "v:0").size(), AccessUnits(out.bytes).size());
  const auto want = zandu_test::framemd5(raw);
  EXPECT_EQ(want.size(), 50u);
  EXPECT_EQ(zandu_test::framemd5(file), want);
}

}  // namespace
}  // namespace mp4muxf_test
