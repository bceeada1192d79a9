// Our own H.264 encoder (zanduh264vout) as the source of the filter: its Annex B stream with
// B pictures and access unit delimiters from a push source into the filter, written by the File
// Writer as a transport stream and in the timestamped form; ffmpeg's stream copy gives the
// encoder's bytes back, every access unit once, in ffprobe's display order one frame apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "api_fixture.h"
#include "mux_graph.h"
#include "zandu_test/ts_reader.h"

namespace m2mux_test {
namespace {

using namespace m2mux;

// 50 pictures of a moving source at 320x240, two B pictures between anchors (three with the
// encoder's pyramid setting, `pyramid`), a delimiter in front of every access unit.
std::vector<uint8_t> OurAVC(avcapi::library& lib, bool pyramid) {
  avc_v_settings s = avcapi::small_settings(lib, 320, 240);
  s.bit_rate = 800'000;
  s.max_bit_rate = 1'600'000;
  s.profile_id = AVC_V_PROFILE_MAIN;
  s.use_b_slices = 1;
  s.b_slice_pyramid = pyramid ? 1 : 0;
  s.num_reference_frames = pyramid ? 3 : 2;
  s.reordering_delay = pyramid ? 4 : 3;
  s.write_au_delimiters = 1;
  s.idr_interval = 25;
  avcenc_instance* e = lib.create(avcapi::lookup, &s);
  if (!e || e == AVC_V_NEW_REFUSED) {
    std::string why;
    for (const auto& [kind, text] : avcapi::prints().lines) why += kind + ": " + text + "\n";
    ADD_FAILURE() << "the encoder refused the settings\n" << why;
    return {};
  }
  avcapi::capture out;
  if (lib.init(e, &out.bs, 0, nullptr) != 0) {
    lib.release(e);
    return {};
  }
  for (const auto& f : avcapi::source_frames(320, 240, 50)) lib.put(e, f.data(), 320, 320, 240, avc_v_fourcc("I420"), 0, nullptr);
  lib.done(e, 0);
  lib.release(e);
  return out.bytes;
}

struct OursFixture {
  zandu_test::TempDir dir;
  std::vector<uint8_t> avc;
  std::vector<std::string> pictures;  // ffmpeg's frame MD5s of the elementary stream
  size_t units = 0;
  bool Make(avcapi::library& lib, bool pyramid = false) {
    avc = OurAVC(lib, pyramid);
    if (avc.empty()) return false;
    const std::string raw = dir.file("ours.h264");
    if (!zandu_test::write_file(raw, avc)) return false;
    units = CutAVC(avc, {}, 0).size();
    pictures = zandu_test::framemd5(raw);
    return true;
  }
  // The stream in random pieces (only the first timed, at 0) through the filter.
  std::string Write(int output) {
    const std::string file = dir.file("ours" + std::to_string(output) + ".ts");
    MuxGraph g;
    EXPECT_TRUE(g.cfg);
    if (!g.cfg) return file;
    // The timestamped form is chosen before its pins are made (the set's own SetValue).
    IParamConfig* p = nullptr;
    EXPECT_EQ(g.cfg->GetParam(&fp::Output, &p), S_OK);
    if (p) {
      VARIANT v{};
      v.vt = VT_I4;
      v.lVal = output;
      EXPECT_EQ(p->SetValue(&v, TRUE), S_OK);
      p->Release();
    }
    EXPECT_EQ(g.AddSource(AVCType(320, 240)), S_OK);
    EXPECT_EQ(g.ToFileWriter(file), S_OK);
    std::mt19937 rng(5 + output);
    g.Run({RandomSamples(avc, rng, 3000)});
    return file;
  }
};

// The stream copy gives the encoder's bytes back and decodes to its pictures; every access unit
// is one packet, presented one frame apart from the first sample's time + 213 ms.
void ExpectOursBack(const OursFixture& f, const std::string& file, std::vector<std::pair<int64_t, int64_t>>* times) {
  EXPECT_EQ(zandu_test::copy_stream_data(file, "0:v:0"), f.avc);
  EXPECT_EQ(zandu_test::framemd5(file), f.pictures);
  const auto packets = zandu_test::probe_packets(file, "v:0");
  ASSERT_EQ(packets.size(), f.units);
  std::vector<int64_t> pts;
  for (const auto& p : packets) {
    times->push_back({std::stoll(p.at("pts")), std::stoll(p.at("dts"))});
    pts.push_back(times->back().first);
  }
  std::sort(pts.begin(), pts.end());
  for (size_t k = 0; k < pts.size(); ++k) ASSERT_EQ(pts[k], pts[0] + int64_t(k) * 3600) << k;
  EXPECT_NEAR(double(pts[0]), 213.0 * 90, 2.0);
}

TEST(M2muxFilterAVC, OurEncoderThroughTheFilter) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  avcapi::library lib;
  if (!lib.complete()) GTEST_SKIP() << "zanduh264vout.so is not built";
  OursFixture f;
  ASSERT_TRUE(f.Make(lib));
  ASSERT_EQ(f.units, 50u);
  ASSERT_EQ(f.pictures.size(), 50u);
  for (int output : {2, 3}) {
    SCOPED_TRACE(output);
    const std::string file = f.Write(output);
    std::vector<std::pair<int64_t, int64_t>> times;
    ExpectOursBack(f, file, &times);
    // The anchor rule in both forms: an anchor (presented after every earlier unit) is decoded
    // at the previous anchor's presentation (the first one frame ahead of its own), a B picture
    // at its own.
    int64_t latest = INT64_MIN, previousAnchor = INT64_MIN;
    for (size_t k = 0; k < times.size(); ++k) {
      const auto [pts, dts] = times[k];
      if (pts > latest) {
        EXPECT_EQ(dts, previousAnchor == INT64_MIN ? pts - 3600 : previousAnchor) << "unit " << k;
        previousAnchor = latest = pts;
      } else {
        EXPECT_EQ(dts, pts) << "unit " << k;
      }
    }
  }
}

// In the timestamped form too decoding times rise in decoding order and never pass the
// presentation: an anchor decoded one frame before its own presentation would land after the
// B pictures that follow it (DTS 26,370 then 22,770).
TEST(M2muxFilterAVC, TimestampedFormDecodingTimesRise) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  avcapi::library lib;
  if (!lib.complete()) GTEST_SKIP() << "zanduh264vout.so is not built";
  OursFixture f;
  ASSERT_TRUE(f.Make(lib));
  std::vector<std::pair<int64_t, int64_t>> times;
  ExpectOursBack(f, f.Write(3), &times);
  for (size_t k = 0; k < times.size(); ++k) {
    EXPECT_LE(times[k].second, times[k].first) << "unit " << k;
    if (k > 0) {
      EXPECT_GT(times[k].second, times[k - 1].second) << "unit " << k;
    }
  }
}

// Our encoder with its pyramid setting (three B pictures between anchors): in both transport
// forms decoding times rise strictly and never pass the presentation, and ffmpeg copies the
// video without a word about the times.
TEST(M2muxFilterAVC, OurPyramidDecodingTimesFollowDecodingOrder) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  avcapi::library lib;
  if (!lib.complete()) GTEST_SKIP() << "zanduh264vout.so is not built";
  OursFixture f;
  ASSERT_TRUE(f.Make(lib, true));
  for (int output : {2, 3}) {
    SCOPED_TRACE(output);
    const std::string file = f.Write(output);
    std::vector<std::pair<int64_t, int64_t>> times;
    ExpectOursBack(f, file, &times);
    for (size_t k = 0; k < times.size(); ++k) {
      EXPECT_LE(times[k].second, times[k].first) << "unit " << k;
      if (k > 0) {
        EXPECT_GT(times[k].second, times[k - 1].second) << "unit " << k;
      }
    }
    const auto r = zandu_test::ffmpeg({"-v", "warning", "-i", file, "-map", "0:v", "-c", "copy", "-f", "null", "-"});
    EXPECT_EQ(r.err.find("DTS"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("dts"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace m2mux_test
