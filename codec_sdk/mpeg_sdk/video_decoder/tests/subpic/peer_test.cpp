// The writer's units are valid DVD sub-pictures: ffmpeg reads them from a small program stream
// (private stream 1, sub-stream 0x20), draws them over a black picture and gets the same pixels
// the decoder's bitmap says.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "spu_writer.h"
#include "zandu_test/peers.h"

using namespace spu_test;

namespace {

// One MPEG-2 pack header (SCR 0) and one private-stream-1 PES packet carrying the unit.
Bytes program_stream(const Bytes& unit, uint64_t pts90k) {
  Bytes ps = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
  // Counts what follows the length field: three header bytes, five bytes of time stamp, the
  // sub-stream number and the unit. The field has 16 bits and the unit is not split over packets,
  // so the caller must keep it small enough.
  const size_t pes_length = 3 + 5 + 1 + unit.size();
  // The 33-bit time stamp is spread over five bytes in groups of 3, 15 and 15 bits, each closed by
  // a marker bit of 1. For 90000 the bytes are 0x21, 0x00, 0x05, 0xBF and 0x21.
  const Bytes pes = {0x00,
                     0x00,
                     0x01,
                     0xBD,
                     static_cast<uint8_t>(pes_length >> 8),
                     static_cast<uint8_t>(pes_length),
                     0x81,
                     0x80,
                     0x05,
                     static_cast<uint8_t>(0x21 | ((pts90k >> 29) & 0x0E)),
                     static_cast<uint8_t>(pts90k >> 22),
                     static_cast<uint8_t>(0x01 | ((pts90k >> 14) & 0xFE)),
                     static_cast<uint8_t>(pts90k >> 7),
                     static_cast<uint8_t>(0x01 | ((pts90k << 1) & 0xFE)),
                     0x20};
  ps.insert(ps.end(), pes.begin(), pes.end());
  ps.insert(ps.end(), unit.begin(), unit.end());
  ps.insert(ps.end(), {0x00, 0x00, 0x01, 0xB9});
  return ps;
}

struct PeerCase {
  const char* name;
  int width, height, x, y;
  uint32_t seed;
  int max_run;
  bool line_end_code;
};

class SubpicPeer : public ::testing::TestWithParam<PeerCase> {};

// Both decoders get the same unit bytes. Ours yields palette indices and contrasts, which are
// turned into colours with the same table that ffmpeg receives, so the stream's own palette plays
// no part.
TEST_P(SubpicPeer, FfmpegDrawsTheSamePixels) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const PeerCase& c = GetParam();
  SimpleUnit unit;
  unit.bitmap = random_bitmap(c.width, c.height, c.seed, c.max_run);
  unit.x = c.x, unit.y = c.y;
  const uint8_t colour[4] = {0, 3, 10, 14}, contrast[4] = {0, 15, 15, 15};  // opaque or clear only
  std::memcpy(unit.colour, colour, 4);
  std::memcpy(unit.contrast, contrast, 4);
  // Delay 400 is 114 PAL frames, about 4.5 seconds, so the unit is still on screen when the frame
  // is taken.
  unit.stop_delay = 400;
  unit.line_end_code = c.line_end_code;
  const Bytes bytes = unit.bytes();
  // Leaves room for the nine bytes that program_stream() adds to the 16-bit packet length.
  ASSERT_LT(bytes.size(), 60000u);

  // Our decode of the unit.
  std::unique_ptr<bufstream, void (*)(bufstream*)> s(open_MPEGin_Subpic_stream(nullptr, 1),
                                                     [](bufstream* b) { b->free(b); });
  ASSERT_EQ(feed_unit(s.get(), bytes, 0), SUBPIC_STATE_UNIT_COMPLETE);
  set_time(s.get(), SUBPIC_CMD_SET_TIME, 0);
  std::vector<uint8_t> ours(720 * 576);
  subpicture_bitmap_request req{};
  req.width = 720, req.height = 576, req.buffer = ours.data();
  ASSERT_EQ(command(s.get(), SUBPIC_CMD_GET_BITMAP, &req, sizeof(req)), SUBPIC_RESULT_DONE);

  // ffmpeg's drawing over black with a palette of distinct colours.
  std::string palette;
  uint8_t rgb[16][3];
  for (int i = 0; i < 16; ++i) {
    // Red alone, from 8 to 248 in steps of 16, tells the entries apart, and none is black like the
    // background. Entry 10 becomes a86902.
    rgb[i][0] = static_cast<uint8_t>(16 * i + 8), rgb[i][1] = static_cast<uint8_t>(255 - 15 * i),
    rgb[i][2] = static_cast<uint8_t>((i * 77) & 255);
    char hex[8];
    std::snprintf(hex, sizeof(hex), "%02x%02x%02x", rgb[i][0], rgb[i][1], rgb[i][2]);
    palette += (i ? "," : "") + std::string(hex);
  }
  zandu_test::TempDir dir;
  const std::string ps_file = dir.file("unit.mpg"), out_file = dir.file("out.rgb");
  // The stamp 90000 is one second on the 90 kHz clock.
  ASSERT_TRUE(zandu_test::write_file(ps_file, program_stream(bytes, 90000)));
  // The overlay works in RGB because a detour through subsampled chroma would alter the colours at
  // pixel edges. The palette option stands before the input it applies to, and the trim takes one
  // frame from 1.5 seconds on, after the unit has appeared.
  const auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=720x576:r=25:d=3", "-palette", palette, "-f",
                                     "mpeg", "-i", ps_file, "-filter_complex",
                                     "[0:v][1:s]overlay=format=rgb,trim=start=1.5,setpts=PTS-STARTPTS[o]", "-map",
                                     "[o]", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", out_file});
  ASSERT_TRUE(r.ok()) << r.err;
  const std::vector<uint8_t> theirs = zandu_test::read_file(out_file);
  // The loop below indexes this buffer without further checks, so a short file must stop the test
  // here.
  ASSERT_EQ(theirs.size(), 720u * 576u * 3u);

  // Stops at ten mismatches, so a shifted picture does not report thousands of pixels.
  int mismatches = 0;
  for (int y = 0; y < 576 && mismatches < 10; ++y) {
    for (int x = 0; x < 720 && mismatches < 10; ++x) {
      uint8_t want[3] = {0, 0, 0};
      if (x >= req.x && x < req.x + req.width && y >= req.y && y < req.y + req.height) {
        // Rows are req.width apart, as the bitmap is packed. Pixel code 2 gives 0xFA: contrast 15
        // and entry 10. Code 0 has contrast 0, so black stays expected.
        const uint8_t v = ours[static_cast<size_t>(y - req.y) * req.width + (x - req.x)];
        if ((v >> 4) == 15) std::memcpy(want, rgb[v & 15], 3);
      }
      const uint8_t* got = &theirs[(static_cast<size_t>(y) * 720 + x) * 3];
      if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
        ++mismatches;
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): ffmpeg " << int(got[0]) << "," << int(got[1]) << ","
                      << int(got[2]) << ", ours " << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
      }
    }
  }
}

// Runs of up to 400 pixels must be split, since one code holds at most 255. The 41 rows of the
// last case leave the two fields unequal, 21 lines against 20.
INSTANTIATE_TEST_SUITE_P(Units, SubpicPeer,
                         ::testing::Values(PeerCase{"small", 40, 20, 100, 300, 1, 12, false},
                                           PeerCase{"long_runs", 600, 36, 60, 500, 2, 400, false},
                                           PeerCase{"line_end_codes", 256, 41, 33, 77, 3, 90, true}),
                         [](const ::testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.name); });

}  // namespace
