// Banded picture output: the row walks of every slot (through kernels that record the rows
// they are fed), the driver table's tier fallback, the band plan and the worker pool.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture_output.h"
#include "win32/sync.h"

namespace zandu::mpgvdec {
namespace {

// ---- Row walks ----------------------------------------------------------------------------

// A fake picture: only addresses matter. Luma row n at kY + n * 64, chroma rows at kU/kV,
// output rows at kDst.
struct walk_log {
  struct call {
    int out, y0, y1, c0, c1;  // y1/c1 = -9 for a one-row call
  };
  std::vector<call> calls;
};
walk_log g_log;
alignas(16) uint8_t g_plane[4][64 * 64];
constexpr int kPitch = 64;

int row_of(const uint8_t* p, int plane) { return int((p - g_plane[plane]) / kPitch); }

void record_one(const yuv_row_args* a) {
  EXPECT_EQ(row_of(a->u_row, 1), row_of(a->v_row, 2));
  g_log.calls.push_back({row_of(a->dst, 3), row_of(a->y_row, 0), -9, row_of(a->u_row, 1), -9});
}
void record_two(const yuv_row_avg2_args* a) {
  EXPECT_EQ(row_of(a->u_rows[0], 1), row_of(a->v_rows[0], 2));
  g_log.calls.push_back({row_of(a->dst, 3), row_of(a->y_rows[0], 0), row_of(a->y_rows[1], 0),
                         row_of(a->u_rows[0], 1), row_of(a->u_rows[1], 1)});
}

band_job fake_job(int rows) {
  band_job j{};
  j.src_y = g_plane[0], j.src_u = g_plane[1], j.src_v = g_plane[2], j.dst = g_plane[3];
  j.width = 16, j.rows = rows;
  j.src_pitch_y = j.src_pitch_u = j.src_pitch_v = j.dst_pitch = kPitch;
  return j;
}

// "out:luma/chroma" for one-row calls, "out:l0+l1/c0+c1" for two-row calls.
std::string walk(int chroma, int slot, int rows) {
  g_log.calls.clear();
  band_walk_packed(chroma, slot, fake_job(rows), record_one, record_two);
  std::string s;
  for (const auto& c : g_log.calls) {
    if (!s.empty()) s += ' ';
    if (c.y1 == -9)
      s += std::to_string(c.out) + ":" + std::to_string(c.y0) + "/" + std::to_string(c.c0);
    else
      s += std::to_string(c.out) + ":" + std::to_string(c.y0) + "+" + std::to_string(c.y1) + "/" +
           std::to_string(c.c0) + "+" + std::to_string(c.c1);
  }
  return s;
}

TEST(BandWalks, RowTablesOfEverySlotWithTheirTailRows) {
  struct walk_case {
    int chroma, slot, rows;
    const char* want;
  };
  const walk_case cases[] = {
      // 4:2:0 progressive: the fifth row takes its own chroma row 2.
      {0, slot_progressive, 5, "0:0/0 1:1/0 2:2/1 3:3/1 4:4/2"},
      // interlaced: groups in the order 0 2 1 3; tails like their group, each with its own
      // field's chroma row when the job holds it, else the last one it holds.
      {0, slot_interlaced, 8, "0:0/0 2:2/0 1:1/1 3:3/1 4:4/2 6:6/2 5:5/3 7:7/3"},
      {0, slot_interlaced, 6, "0:0/0 2:2/0 1:1/1 3:3/1 4:4/2 5:5/2"},
      {0, slot_interlaced, 7, "0:0/0 2:2/0 1:1/1 3:3/1 4:4/2 6:6/2 5:5/3"},
      {0, slot_interlaced, 1, "0:0/0"},
      {0, slot_interlaced, 3, "0:0/0 2:2/0 1:1/1"},
      // deinterlaced: each row blended with the one above, chroma by field.
      {0, slot_deinterlaced, 8,
       "0:0/0 1:0+1/0+1 2:1+2/1+0 3:2+3/0+1 4:3+4/1+2 5:4+5/2+3 6:5+6/3+2 7:6+7/2+3"},
      {0, slot_deinterlaced, 10,
       "0:0/0 1:0+1/0+1 2:1+2/1+0 3:2+3/0+1 4:3+4/1+2 5:4+5/2+3 6:5+6/3+2 7:6+7/2+3 8:7+8/3+4 9:8+9/4+4"},
      {0, slot_deinterlaced, 2, "0:0/0 1:0+1/0+0"},
      {0, slot_deinterlaced, 1, "0:0/0"},
      // 4:2:2: every row with its own chroma row; the deinterlaced slot blends.
      {1, slot_progressive, 7, "0:0/0 1:1/1 2:2/2 3:3/3 4:4/4 5:5/5 6:6/6"},
      {1, slot_interlaced, 7, "0:0/0 1:1/1 2:2/2 3:3/3 4:4/4 5:5/5 6:6/6"},
      {1, slot_deinterlaced, 3, "0:0/0 1:0+1/0+1 2:1+2/1+2"},
      {1, slot_deinterlaced, 0, ""},
      {0, slot_progressive, 0, ""},
  };
  for (const walk_case& c : cases)
    EXPECT_EQ(walk(c.chroma, c.slot, c.rows), c.want) << "chroma " << c.chroma << " slot " << c.slot << " rows " << c.rows;
}

// YV12: averaged rows are recorded, copied rows checked by their bytes.
alignas(16) uint8_t g_out[3][64 * 64];
struct yv12_log {
  std::vector<std::string> calls;
} g_yv12;
int plane_of(const uint8_t* p) {
  for (int i = 0; i < 4; ++i)
    if (p >= g_plane[i] && p < g_plane[i] + sizeof g_plane[i]) return i;
  return -1;
}
void record_plane(const plane_row_avg2_args* a) {
  const char names[] = "YUVO";
  int dp = 0;
  while (dp < 2 && !(a->dst >= g_out[dp] && a->dst < g_out[dp] + sizeof g_out[dp])) ++dp;
  g_yv12.calls.push_back(std::string(1, names[plane_of(a->row_a)]) + std::to_string(row_of(a->row_a, plane_of(a->row_a))) + "+" +
                         std::to_string(row_of(a->row_b, plane_of(a->row_b))) + ">" + std::to_string((a->dst - g_out[dp]) / kPitch));
}

struct yv12_result {
  std::string averaged;
  int copied_y = 0, copied_u = 0, copied_v = 0;  // rows equal to their source row
};

yv12_result walk_yv12(int chroma, int slot, int rows) {
  // Sources: every byte of a row holds its row number (+ 100 for U, + 200 for V).
  auto& out = g_out;
  for (int r = 0; r < 64; ++r) {
    std::memset(g_plane[0] + r * kPitch, r, kPitch);
    std::memset(g_plane[1] + r * kPitch, 100 + r / 2, kPitch);  // never the value of a row it is not
    std::memset(g_plane[2] + r * kPitch, 200 - r, kPitch);
  }
  std::memset(out, 0xEE, sizeof out);
  band_job j = fake_job(rows);
  j.width = 48;
  j.dst = out[0], j.dst_u = out[1], j.dst_v = out[2];
  j.dst_pitch = j.dst_pitch_u = j.dst_pitch_v = kPitch;
  g_yv12.calls.clear();
  band_walk_yv12(chroma, slot, j, record_plane);
  yv12_result r;
  for (const auto& c : g_yv12.calls) r.averaged += (r.averaged.empty() ? "" : " ") + c;
  auto copied = [&](int p, int w) {
    int n = 0;
    for (int row = 0; row < 64; ++row)
      if (std::memcmp(out[p] + row * kPitch, g_plane[p] + row * kPitch, size_t(w)) == 0 && out[p][row * kPitch + w] == 0xEE) ++n;
    return n;
  };
  r.copied_y = copied(0, 48), r.copied_u = copied(1, 24), r.copied_v = copied(2, 24);
  // Nothing past the planes' rows is written.
  for (int p = 0; p < 3; ++p) {
    const int nrows = p == 0 ? rows : rows >> 1;
    for (int i = nrows * kPitch; i < 64 * kPitch; ++i) EXPECT_EQ(out[p][i], 0xEE) << "plane " << p;
  }
  return r;
}

TEST(BandWalks, Yv12PlaneByPlane) {
  // 4:2:0 copies: H rows of Y, H >> 1 of each chroma plane.
  for (int rows : {4, 5, 6, 10, 1}) {
    for (int slot : {slot_progressive, slot_interlaced}) {
      const yv12_result r = walk_yv12(0, slot, rows);
      EXPECT_EQ(r.averaged, "");
      EXPECT_EQ(r.copied_y, rows);
      EXPECT_EQ(r.copied_u, rows >> 1);
      EXPECT_EQ(r.copied_v, rows >> 1);
    }
  }
  // 4:2:0 deinterlaced: row 0 copied, every later row the mean with the one above.
  yv12_result r = walk_yv12(0, slot_deinterlaced, 4);
  EXPECT_EQ(r.averaged, "Y0+1>1 Y1+2>2 Y2+3>3 U0+1>1 V0+1>1");
  r = walk_yv12(0, slot_deinterlaced, 10);
  EXPECT_EQ(r.averaged,
            "Y0+1>1 Y1+2>2 Y2+3>3 Y3+4>4 Y4+5>5 Y5+6>6 Y6+7>7 Y7+8>8 Y8+9>9 U0+1>1 U1+2>2 U2+3>3 U3+4>4 "
            "V0+1>1 V1+2>2 V2+3>3 V3+4>4");
  r = walk_yv12(0, slot_deinterlaced, 1);  // one row: Y row 0 only
  EXPECT_EQ(r.averaged, "");
  EXPECT_EQ(r.copied_y, 1);
  EXPECT_EQ(r.copied_u + r.copied_v, 0);
  // 4:2:2 progressive: chroma rows halved pairwise.
  r = walk_yv12(1, slot_progressive, 5);
  EXPECT_EQ(r.averaged, "U0+1>0 U2+3>1 V0+1>0 V2+3>1");
  EXPECT_EQ(r.copied_y, 5);
  // 4:2:2 interlaced (and deinterlaced): halved within each field; a last row whose field
  // partner lies past the job takes its own row.
  r = walk_yv12(1, slot_interlaced, 8);
  EXPECT_EQ(r.averaged, "U0+2>0 U1+3>1 U4+6>2 U5+7>3 V0+2>0 V1+3>1 V4+6>2 V5+7>3");
  r = walk_yv12(1, slot_interlaced, 6);
  EXPECT_EQ(r.averaged, "U0+2>0 U1+3>1 U4+4>2 V0+2>0 V1+3>1 V4+4>2");
  EXPECT_EQ(walk_yv12(1, slot_deinterlaced, 6).averaged, r.averaged);
}

// ---- Driver table and tier fallback --------------------------------------------------------

TEST(BandDrivers, FallbackPicksTheTierThatRuns) {
  alignas(16) static uint8_t buf[64];
  struct fit_case {
    const char* what;
    int format, tier, width, src_pitch, dst_pitch, dst_off, dst_v_off, want;
  };
  const fit_case cases[] = {
      {"720 YUY2 on SSE2", band_yuy2, 2, 720, 720, 1440, 0, 0, row_tier_mmxext},
      {"704 YUY2 on SSE2", band_yuy2, 2, 704, 704, 1408, 0, 0, row_tier_sse2},
      {"1920 output 8 bytes off", band_bgr4, 2, 1920, 1920, 7680, 8, 0, row_tier_mmx},
      {"YV12 dst_v misaligned", band_yv12, 2, 1920, 1920, 1920, 0, 4, row_tier_mmx},
      {"UYVY with the same dst", band_uyvy, 2, 1920, 1920, 3840, 0, 4, row_tier_sse2},
      {"720 on MMXext", band_r565, 1, 720, 720, 1440, 0, 0, row_tier_mmxext},
      {"714 on MMXext", band_r565, 1, 714, 720, 1428, 0, 0, row_tier_mmx},
      {"MMX stays", band_bgr3, 0, 714, 720, 2142, 4, 0, row_tier_mmx},
  };
  for (const fit_case& c : cases) {
    frame_converter fc;
    frame_converter_init(&fc);
    ASSERT_TRUE(frame_converter_setup(&fc, 0, c.format, c.tier, true));
    band_job j{};
    j.dst = buf + c.dst_off, j.dst_u = buf, j.dst_v = buf + c.dst_v_off;
    j.width = c.width, j.src_pitch_y = c.src_pitch, j.dst_pitch = c.dst_pitch;
    EXPECT_TRUE(frame_converter_fit_alignment(&fc, j));
    EXPECT_EQ(fc.tier, c.want) << c.what;
    EXPECT_EQ(fc.drivers[0], row_driver(0, c.format, c.want, fc.simd, slot_progressive)) << c.what;
    frame_converter_release(&fc);
  }
}

TEST(BandDrivers, SelectionRules) {
  frame_converter fc;
  frame_converter_init(&fc);
  EXPECT_FALSE(frame_converter_select_drivers(&fc, 0, 7, 0));
  EXPECT_FALSE(frame_converter_select_drivers(&fc, 0, -1, 0));
  EXPECT_EQ(fc.drivers[0], nullptr);
  ASSERT_TRUE(frame_converter_select_drivers(&fc, 1, band_yuy2, 5));  // unknown tier: MMX
  EXPECT_EQ(fc.tier, row_tier_mmx);
  EXPECT_EQ(fc.drivers[slot_progressive], fc.drivers[slot_interlaced]);  // 4:2:2 shares one driver
  EXPECT_NE(fc.drivers[slot_progressive], fc.drivers[slot_deinterlaced]);
  ASSERT_TRUE(frame_converter_select_drivers(&fc, 0, band_yv12, 2));
  EXPECT_EQ(fc.drivers[slot_progressive], fc.drivers[slot_interlaced]);
  EXPECT_EQ(fc.drivers[slot_progressive], row_driver(0, band_yv12, 0, false, slot_progressive));  // every tier
  ASSERT_TRUE(frame_converter_select_drivers(&fc, 1, band_yv12, 2));
  EXPECT_EQ(fc.drivers[slot_interlaced], fc.drivers[slot_deinterlaced]);
  frame_converter_release(&fc);
}

// ---- Band plan and pool --------------------------------------------------------------------

// A picture of `rows` rows, 4:2:0 or 4:2:2, with random samples.
struct test_picture {
  int width, rows, chroma_rows;
  std::vector<uint8_t> y, u, v;
  test_picture(int w, int r, int chroma_index) : width(w), rows(r), chroma_rows(chroma_index ? r : (r + 1) / 2) {
    y.resize(size_t(w) * size_t(r)), u.resize(size_t(w / 2) * size_t(chroma_rows)), v.resize(u.size());
    uint32_t s = uint32_t(w * 131 + r);
    for (auto* p : {&y, &u, &v})
      for (auto& b : *p) s = s * 1664525u + 1013904223u, b = uint8_t(s >> 24);
  }
};

std::vector<uint8_t> convert(frame_converter& fc, const test_picture& pic, int chroma_index, int format, int tier,
                             uint32_t flags, uint8_t fill = 0xEE) {
  const int bpp = format == band_yv12 ? 1 : band_bytes_per_pixel(format);
  const size_t ysize = size_t(pic.width) * size_t(bpp) * size_t(pic.rows);
  const size_t csize = format == band_yv12 ? size_t(pic.width / 2) * size_t(pic.rows / 2) : 0;
  std::vector<uint8_t> out(ysize + 2 * csize, fill);
  band_job j{};
  j.src_y = pic.y.data(), j.src_u = pic.u.data(), j.src_v = pic.v.data();
  j.dst = out.data(), j.dst_u = out.data() + ysize, j.dst_v = out.data() + ysize + csize;
  j.width = pic.width, j.rows = pic.rows;
  j.src_pitch_y = pic.width, j.src_pitch_u = j.src_pitch_v = pic.width / 2;
  j.dst_pitch = pic.width * bpp, j.dst_pitch_u = j.dst_pitch_v = pic.width / 2;
  j.flags = flags;
  EXPECT_TRUE(frame_converter_setup(&fc, chroma_index, format, tier, true));
  frame_converter_convert(&fc, j);
  return out;
}

TEST(BandConverter, BandPlansGiveTheWorkedValues) {
  // One band per processor, at most one per 4 rows and per 128 Ki output pixels of a
  // colour-converting format (2 Mi of a byte-moving one): SD BGR4 on many processors gets 3
  // bands, not one per processor, and HD YUY2 none, since smaller bands made those formats
  // slower with more workers. Work for fewer than 2 bands stays on the calling thread (a
  // single worker beside an idle caller only adds the hand-over).
  struct plan_case {
    int format, rows, width, processors, workers, band, remainder;
  };
  const plan_case cases[] = {
      {band_bgr4, 480, 1920, 4, 4, 120, 0},   {band_bgr4, 1080, 1920, 8, 8, 132, 24},
      {band_bgr4, 1088, 1920, 8, 8, 136, 0},  {band_bgr4, 100, 4096, 3, 3, 32, 4},
      {band_bgr4, 16, 65536, 8, 4, 4, 0},     {band_bgr4, 576, 720, 15, 3, 192, 0},
      {band_bgr4, 1080, 1920, 15, 15, 72, 0}, {band_yuy2, 2160, 3840, 15, 3, 720, 0},
      {band_bgr4, 288, 1024, 15, 2, 144, 0}};
  frame_converter fc;
  frame_converter_init(&fc);
  for (const plan_case& c : cases) {
    frame_converter_set_processor_count(&fc, c.processors);
    const test_picture pic(c.width, c.rows, 0);
    convert(fc, pic, 0, c.format, 0, 0);
    EXPECT_EQ(fc.worker_count, c.workers) << c.rows;
    EXPECT_EQ(fc.band_rows, c.band) << c.rows;
    EXPECT_EQ(fc.remainder_rows, c.remainder) << c.rows;
    EXPECT_EQ(fc.planned_rows, c.rows);
    EXPECT_EQ(fc.planned_width, c.width);
  }
  // Too little work for two bands (CIF, a few wide rows, HD YUY2 or YV12): the calling thread
  // alone, the pool and its plan left as they are.
  const plan_case alone[] = {{band_bgr4, 288, 352}, {band_bgr4, 6, 65536}, {band_bgr4, 3, 65536},
                             {band_yuy2, 1080, 1920}, {band_yv12, 1080, 1920}};
  for (const plan_case& c : alone) {
    convert(fc, test_picture(c.width, c.rows, 0), 0, c.format, 0, 0);
    EXPECT_EQ(fc.worker_count, 2) << c.rows;
    EXPECT_EQ(fc.planned_rows, 288) << c.rows;
  }
  // 1080 then 1088 on 8 processors keeps the pool.
  frame_converter_set_processor_count(&fc, 8);
  convert(fc, test_picture(1920, 1080, 0), 0, band_bgr4, 0, 0);
  band_worker* first = fc.workers[0];
  convert(fc, test_picture(1920, 1088, 0), 0, band_bgr4, 0, 0);
  EXPECT_EQ(fc.workers[0], first);
  EXPECT_EQ(fc.band_rows, 136);
  // Jobs of fewer than 4 rows run on the calling thread and leave the pool alone.
  fc.min_band_pixels = 0;
  convert(fc, test_picture(32, 3, 0), 0, band_yuy2, 0, 0);
  EXPECT_EQ(fc.worker_count, 8);
  EXPECT_EQ(fc.planned_rows, 1088);
  // Without a minimum of work, 6 rows on 2 processors make one band: still the calling thread.
  frame_converter_set_processor_count(&fc, 2);
  convert(fc, test_picture(32, 6, 0), 0, band_yuy2, 0, 0);
  EXPECT_EQ(fc.worker_count, 8);
  EXPECT_EQ(fc.planned_rows, 0);
  frame_converter_release(&fc);
  EXPECT_EQ(fc.worker_count, 0);
  EXPECT_EQ(fc.workers, nullptr);
}

TEST(BandConverter, AnyWorkerCountGivesTheSingleThreadedBytes) {
  struct picture_case {
    int chroma_index, format, tier, width, rows;
    uint32_t flags;
  };
  const picture_case cases[] = {
      {0, band_bgr4, 2, 64, 150, 0},        {0, band_r565, 1, 48, 133, BAND_INTERLACED},
      {0, band_yv12, 2, 64, 142, 0},        {1, band_yv12, 0, 40, 130, BAND_INTERLACED},
      {1, band_uyvy, 2, 64, 97, 0},         {0, band_bgr3, 0, 30, 131, BAND_INTERLACED | BAND_DEINTERLACE},
  };
  for (const picture_case& c : cases) {
    const test_picture pic(c.width, c.rows, c.chroma_index);
    frame_converter one;
    frame_converter_init(&one);
    frame_converter_set_processor_count(&one, 1);
    const auto want = convert(one, pic, c.chroma_index, c.format, c.tier, c.flags);
    // Every output byte of the picture is written: another fill gives the same bytes.
    EXPECT_EQ(convert(one, pic, c.chroma_index, c.format, c.tier, c.flags, 0x11), want) << "format " << c.format;
    frame_converter_release(&one);
    frame_converter fc;
    frame_converter_init(&fc);
    fc.min_band_pixels = 0;  // small pictures, every worker count
    for (int n = 1; n <= 32; ++n) {
      frame_converter_set_processor_count(&fc, n);
      EXPECT_EQ(convert(fc, pic, c.chroma_index, c.format, c.tier, c.flags), want) << "format " << c.format << " workers " << n;
    }
    frame_converter_release(&fc);
  }
}

TEST(BandConverter, FailedPoolBuildLeavesNoPoolAndConvertsOnTheCallingThread) {
  const test_picture pic(32, 96, 0);
  frame_converter one;
  frame_converter_init(&one);
  frame_converter_set_processor_count(&one, 1);
  const auto want = convert(one, pic, 0, band_bgr4, 0, 0);
  frame_converter_release(&one);

  frame_converter fc;
  frame_converter_init(&fc);
  fc.min_band_pixels = 0;  // a small picture in bands
  frame_converter_set_processor_count(&fc, 2);
  EXPECT_EQ(convert(fc, pic, 0, band_bgr4, 0, 0), want);
  ASSERT_EQ(fc.worker_count, 2);
  // A rebuild for 4 workers fails at the third: nothing stale is left, the picture is whole.
  frame_converter_set_processor_count(&fc, 4);
  fc.fail_pool_build_at = 2;
  EXPECT_EQ(convert(fc, pic, 0, band_bgr4, 0, 0), want);
  EXPECT_EQ(fc.worker_count, 0);
  EXPECT_EQ(fc.workers, nullptr);
  EXPECT_EQ(fc.done_events, nullptr);
  EXPECT_EQ(fc.planned_rows, 0);
  // The next call plans again.
  EXPECT_EQ(convert(fc, pic, 0, band_bgr4, 0, 0), want);
  EXPECT_EQ(fc.worker_count, 4);
  EXPECT_EQ(fc.band_rows, 24);
  frame_converter_release(&fc);
}

std::atomic<int> g_rows_done{0};
const uint8_t* g_first_row = nullptr;

// Counts its rows; throws on the band that starts at the picture's first row.
void throwing_on_first_band(const band_job* j) {
  g_rows_done += j->rows;
  if (j->src_y == g_first_row) throw std::runtime_error("band failed");
}
// Counts its rows after a pause; throws on the calling thread's remainder.
void throwing_on_remainder(const band_job* j) {
  if (j->rows != 4 * 30) throw std::runtime_error("remainder failed");
  Sleep(20);
  g_rows_done += j->rows;
}

TEST(BandConverter, FailingDriversStillLetEveryBandFinish) {
  frame_converter fc;
  frame_converter_init(&fc);
  fc.min_band_pixels = 0;  // a small picture in bands
  frame_converter_set_processor_count(&fc, 4);
  ASSERT_TRUE(frame_converter_setup(&fc, 0, band_yuy2, 0, true));
  std::vector<uint8_t> y(16 * 490);
  band_job j{};
  j.src_y = y.data(), j.src_u = y.data(), j.src_v = y.data(), j.dst = y.data();
  j.width = 16, j.rows = 490, j.src_pitch_y = 1, j.src_pitch_u = j.src_pitch_v = 1, j.dst_pitch = 1;
  g_first_row = y.data();
  // A worker's driver throws: the call returns after all bands.
  fc.drivers[slot_progressive] = throwing_on_first_band;
  g_rows_done = 0;
  frame_converter_convert(&fc, j);
  EXPECT_EQ(g_rows_done.load(), 490);
  EXPECT_EQ(fc.band_rows, 120);
  // The calling thread's own band throws: the exception leaves only after every worker is done.
  fc.drivers[slot_progressive] = throwing_on_remainder;
  g_rows_done = 0;
  EXPECT_THROW(frame_converter_convert(&fc, j), std::runtime_error);
  EXPECT_EQ(g_rows_done.load(), 480);
  // The pool still works afterwards.
  fc.drivers[slot_progressive] = throwing_on_first_band;
  g_first_row = nullptr;
  g_rows_done = 0;
  frame_converter_convert(&fc, j);
  EXPECT_EQ(g_rows_done.load(), 490);
  frame_converter_release(&fc);
}

}  // namespace
}  // namespace zandu::mpgvdec
