// The encoder's own reconstruction (what it predicts from) against ffmpeg's decode of the
// stream: close agreement on every picture of every kind of stream, and identical pixels
// for streams whose blocks carry only their DC coefficient.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stream_test_support.h"

using namespace venc_stream_test;

namespace {

// In decibels, one value per plane, so that an error in a small chroma plane is not averaged away
// by the luma.
struct PlanePsnr {
  double y, cb, cr;
};

// Both frames are planar without padding: luma, then Cb, then Cr, with the chroma size taken from
// what the luma leaves. At 352x288 in 4:2:0 that is 101376 bytes of luma and 25344 for each chroma
// plane, so Cr starts at 126720.
PlanePsnr plane_psnr(const Frame& a, const Frame& b, int w, int h, int chroma_format) {
  const size_t luma = static_cast<size_t>(w) * h;
  const size_t chroma = (frame_bytes(w, h, chroma_format) - luma) / 2;
  return {zandu_test::psnr_8bit(a.data(), b.data(), luma),
          zandu_test::psnr_8bit(a.data() + luma, b.data() + luma, chroma),
          zandu_test::psnr_8bit(a.data() + luma + chroma, b.data() + luma + chroma, chroma)};
}

struct ReconCase {
  const char* name;
  Job job;
};

// Starts from recon_job and then overwrites two fields, so an adjust set there is replaced, by an
// empty function when the caller gives none.
Job job(int32_t preset, int w, int h, int cf, int progressive, int n, int m, int frames,
        std::function<void(mpeg_v_settings&)> adjust = nullptr) {
  Job j = recon_job(preset, w, h, progressive, n, m, frames);
  j.chroma_format = cf;
  j.adjust = std::move(adjust);
  return j;
}

// The quantiser, coefficient-table, scan and DC-precision options of MPEG-2 at once.
void mpeg2_coding_tools(mpeg_v_settings& s) {
  for (int t = 0; t < 3; ++t) {
    s.qscale_tab[t] = 1;
    s.intravlc_tab[t] = 1;
    s.altscan_tab[t] = 1;
  }
  // The code counts bits above 8, so 2 means a 10-bit DC.
  s.intra_dc_precision = 2;
}

// Coarse quantisers: large residual levels become rare, long runs and escapes common.
void coarse_quantisers(mpeg_v_settings& s) { constant_quantisers(s, 40, 50, 62); }

// Fine quantisers: many large levels, escapes of large magnitude.
void fine_quantisers(mpeg_v_settings& s) { constant_quantisers(s, 2, 2, 2); }

class ReconAgainstDecoder : public ::testing::TestWithParam<ReconCase> {};

// 50 dB on 8-bit samples is a mean squared error of about 0.65. That leaves room for the small
// rounding differences allowed between inverse DCTs, which P and B pictures can pass on, but not
// for visible errors.
TEST_P(ReconAgainstDecoder, EveryPictureWithin50dB) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Job& j = GetParam().job;
  const Result r = encode(j);
  ASSERT_EQ(r.error, "");
  zandu_test::TempDir dir;
  const std::string path = dir.file("out.m2v");
  ASSERT_TRUE(zandu_test::write_file(path, r.bytes));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
  // Decoded pictures come in display order and the reconstructions are keyed by display number, so
  // B pictures need no reordering before the comparison.
  const auto decoded = decode_frames(path, j.width, j.height, j.chroma_format);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(static_cast<int>(decoded->size()), j.frames);
  ASSERT_EQ(static_cast<int>(r.recon.size()), j.frames);
  for (int t = 0; t < j.frames; ++t) {
    // Must precede the lookup, since at() throws on a missing key. The size check above would
    // still pass if one frame were stored under a wrong number.
    ASSERT_TRUE(r.recon.count(t)) << "no reconstruction of frame " << t;
    const PlanePsnr p = plane_psnr(r.recon.at(t), (*decoded)[t], j.width, j.height, j.chroma_format);
    EXPECT_GE(p.y, 50.0) << "frame " << t;
    EXPECT_GE(p.cb, 50.0) << "frame " << t;
    EXPECT_GE(p.cr, 50.0) << "frame " << t;
  }
}

// The numbers after the preset are width, height, chroma format, progressive, n, m and frames. The
// job calls run during static initialisation, before main, so nothing they use may depend on
// globals that another source file sets up at run time.
const ReconCase kReconCases[] = {
    {"mpeg1_cif_ipb", job(MPEG_TYPE_MPEG1, 352, 288, 1, 1, 6, 3, 7)},
    {"mpeg1_cif_fine", job(MPEG_TYPE_MPEG1, 352, 288, 1, 1, 4, 2, 4, fine_quantisers)},
    {"mpeg2_cif_ipb_progressive", job(MPEG_V_PRESET_DVD, 352, 288, 1, 1, 12, 3, 8)},
    {"mpeg2_sd_ipb_interlaced", job(MPEG_V_PRESET_DVD, 720, 576, 1, 0, 6, 3, 4)},
    {"mpeg2_cif_422_interlaced", job(MPEG_TYPE_MPEG2_PLAIN_16, 352, 288, 2, 0, 6, 2, 5)},
    {"mpeg2_cif_coding_tools", job(MPEG_V_PRESET_DVD, 352, 288, 1, 0, 6, 3, 6, mpeg2_coding_tools)},
    {"mpeg2_cif_coarse", job(MPEG_V_PRESET_DVD, 352, 288, 1, 1, 6, 3, 6, coarse_quantisers)},
    {"mpeg2_cif_fine", job(MPEG_V_PRESET_DVD, 352, 288, 1, 0, 4, 2, 4, fine_quantisers)},
    {"mpeg2_hd_ip", job(MPEG_V_PRESET_HDV_HD2, 1920, 1080, 1, 1, 2, 1, 2)},
};

INSTANTIATE_TEST_SUITE_P(Streams, ReconAgainstDecoder, ::testing::ValuesIn(kReconCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Flat colours, a different one per frame, coded intra only: every block is its DC alone,
// which every decoder rebuilds exactly, so the decoder's pixels equal the reconstruction
// and the source.
void flat_colour(Frame& f, int w, int h, int t) {
  // The frame is 4:2:0 whatever the job's chroma format; the test widens the chroma itself when it
  // compares a 4:2:2 stream.
  f.resize(frame_bytes(w, h, 1));
  const size_t luma = static_cast<size_t>(w) * h, chroma = luma / 4;
  // For t from 0 to 4 luma runs 16, 53, 90, 127, 164, Cb falls from 240 to 124 and Cr climbs from
  // 60 to 224. From t = 5 on Cr would pass 255 and wrap in the cast.
  std::fill(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(luma), static_cast<uint8_t>(16 + 37 * t));
  std::fill(f.begin() + static_cast<std::ptrdiff_t>(luma), f.begin() + static_cast<std::ptrdiff_t>(luma + chroma),
            static_cast<uint8_t>(240 - 29 * t));
  std::fill(f.begin() + static_cast<std::ptrdiff_t>(luma + chroma), f.end(), static_cast<uint8_t>(60 + 41 * t));
}

struct DcCase {
  const char* name;
  int32_t preset;
  int32_t chroma_format;
  // Precision code 0 to 3 for 8 to 11 bits; 0 in the MPEG-1 rows, where the DC has 8 bits.
  int32_t dc_precision;
  // Varied from 2 to 62 because it must not matter: the intra DC has its own step. A flat block of
  // value v has a DC of 8v, and the coarsest step, at 8 bits, is 8, so 53 becomes 424, is sent as
  // 53 and comes back exactly.
  int32_t quant;
};

class DcOnlyStreams : public ::testing::TestWithParam<DcCase> {};

TEST_P(DcOnlyStreams, DecodeToIdenticalPixels) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const DcCase& c = GetParam();
  // n and m of 1 keep every picture intra, and 5 frames keep the colours of flat_colour within a
  // byte.
  Job j = job(c.preset, 352, 288, c.chroma_format, 1, 1, 1, 5, [c](mpeg_v_settings& s) {
    s.intra_dc_precision = c.dc_precision;
    constant_quantisers(s, c.quant, c.quant, c.quant);
  });
  // The exact comparisons below rest on this source: a block with any detail would carry more
  // coefficients, and decoders may round those differently.
  j.source = flat_colour;
  const Result r = encode(j);
  ASSERT_EQ(r.error, "");
  zandu_test::TempDir dir;
  const std::string path = dir.file("flat.m2v");
  ASSERT_TRUE(zandu_test::write_file(path, r.bytes));
  const auto decoded = decode_frames(path, j.width, j.height, j.chroma_format);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(static_cast<int>(decoded->size()), j.frames);
  for (int t = 0; t < j.frames; ++t) {
    ASSERT_TRUE(r.recon.count(t));
    // Byte equality, not a PSNR. The comparison with the source further down is still needed,
    // because an error shared by the encoder's reconstruction and the stream would pass here.
    EXPECT_TRUE(r.recon.at(t) == (*decoded)[t]) << "frame " << t << " differs from the reconstruction";
    Frame expected;
    flat_colour(expected, j.width, j.height, t);
    // 4:2:2 has twice the chroma lines, so each plane grows from chroma to 2 * chroma bytes, at
    // 352x288 from 25344 to 50688.
    if (c.chroma_format == 2) {
      // The same flat chroma on every line.
      const size_t luma = static_cast<size_t>(j.width) * j.height, chroma = luma / 4;
      Frame wide(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(luma));
      // Takes the first Cb sample, and the next line the first Cr sample, from the 4:2:0 layout,
      // so expected has to stay unchanged until both planes are written.
      wide.insert(wide.end(), 2 * chroma, expected[luma]);
      wide.insert(wide.end(), 2 * chroma, expected[luma + chroma]);
      expected = wide;
    }
    EXPECT_TRUE(expected == (*decoded)[t]) << "frame " << t << " differs from the source";
  }
}

// Each precision from 8 to 11 bits appears with a different quantiser. The 11-bit row is the 4:2:2
// one, as MPEG-2 Main profile ends at 10 bits.
const DcCase kDcCases[] = {
    {"mpeg1", MPEG_TYPE_MPEG1, 1, 0, 8},
    {"mpeg1_coarse", MPEG_TYPE_MPEG1, 1, 0, 62},
    {"mpeg2_8bit", MPEG_V_PRESET_DVD, 1, 0, 8},
    {"mpeg2_9bit", MPEG_V_PRESET_DVD, 1, 1, 20},
    {"mpeg2_10bit", MPEG_V_PRESET_DVD, 1, 2, 4},
    {"mpeg2_422_11bit", MPEG_TYPE_MPEG2_PLAIN_16, 2, 3, 2},
};

INSTANTIATE_TEST_SUITE_P(Streams, DcOnlyStreams, ::testing::ValuesIn(kDcCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
