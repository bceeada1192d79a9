// Quality measurement (sums of squared errors, PSNR) and the summary.
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "syntax/params.h"

namespace avcenc {

// Turns sample differences between two 8-bit planes into squared-error sums, PSNR and SSIM, and
// prints finished totals as text. PSNR takes a sample count and an error sum, so sums can be added
// up before one conversion; a count or error of 0.1 or less gives a fixed 120 dB, which avoids
// dividing by zero. SSIM gathers sums per 4x4 block, joins four blocks into each 8x8 window and
// averages the window scores. The summary works out only speed and time per frame and takes the
// other figures from the stats record.
double avcenc_psnr(double n, double e) {
  if (n > 0.1 && e > 0.1) return 10.0 * std::log10(65025.0 * n / e);
  return 120.0;
}

int64_t avcenc_plane_sse(const uint8_t* a, int32_t a_pitch, const uint8_t* b, int32_t b_pitch, int32_t width,
                         int32_t height, int32_t step, int32_t first_line) {
  // The offset puts the pointer on the entry for difference 0, so signed differences from -255 to
  // 255 index the table directly.
  const uint16_t* sq = avcenc_static_tables_get().square_diff + 255;
  int64_t sum = 0;
  // Step 2 with first_line 0 or 1 sums the lines of one field; a step below 1 counts as 1, so the
  // loop always advances.
  for (int32_t y = first_line; y < height; y += step < 1 ? 1 : step) {
    const uint8_t* ra = a + static_cast<std::ptrdiff_t>(y) * a_pitch;
    const uint8_t* rb = b + static_cast<std::ptrdiff_t>(y) * b_pitch;
    uint32_t line = 0;  // at most 65025 per sample: a line of up to 66,000 samples fits
    for (int32_t x = 0; x < width; ++x) line += sq[ra[x] - rb[x]];
    sum += line;
  }
  return sum;
}

namespace {

// Sums of one window of n samples: of a, of b, of a^2 + b^2 and of a x b.
struct window_sums {
  int64_t a = 0, b = 0, squares = 0, cross = 0;
  void add(const window_sums& o) {
    a += o.a;
    b += o.b;
    squares += o.squares;
    cross += o.cross;
  }
};

window_sums block_sums(const uint8_t* a, int32_t a_pitch, const uint8_t* b, int32_t b_pitch, int32_t w, int32_t h) {
  window_sums s;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* ra = a + static_cast<std::ptrdiff_t>(y) * a_pitch;
    const uint8_t* rb = b + static_cast<std::ptrdiff_t>(y) * b_pitch;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t va = ra[x], vb = rb[x];
      s.a += va;
      s.b += vb;
      s.squares += va * va + vb * vb;
      s.cross += va * vb;
    }
  }
  return s;
}

// Two flat windows of 100 and 110 have no variance, so only the means count: (22000 + 6.5) /
// (22100 + 6.5) = 0.995. Equal windows give 1.
double window_ssim(const window_sums& s, double n) {
  constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  const double ma = static_cast<double>(s.a) / n, mb = static_cast<double>(s.b) / n;
  // The variances divide by n - 1; a single sample divides by 1 instead of 0.
  const double d = n > 1 ? n - 1 : 1;
  const double variances = (static_cast<double>(s.squares) - n * (ma * ma + mb * mb)) / d;
  const double covariance = (static_cast<double>(s.cross) - n * ma * mb) / d;
  return (2 * ma * mb + c1) * (2 * covariance + c2) / ((ma * ma + mb * mb + c1) * (variances + c2));
}

}  // namespace

double avcenc_plane_ssim(const uint8_t* a, int32_t a_pitch, const uint8_t* b, int32_t b_pitch, int32_t width,
                         int32_t height) {
  if (width <= 0 || height <= 0) return 1.0;
  // A plane too small for one 8x8 window is scored as a single window of its own size.
  if (width < 8 || height < 8)
    return window_ssim(block_sums(a, a_pitch, b, b_pitch, width, height), static_cast<double>(width) * height);
  // The sums of each 4x4 block of two block rows; a window is four blocks.
  const int32_t bw = width / 4, windows_x = (width - 8) / 4 + 1, windows_y = (height - 8) / 4 + 1;
  // Windows step by 4 samples and overlap by half. A width of 18 gives 4 blocks and 3 windows, and
  // the last 2 columns are not measured.
  std::vector<window_sums> above(static_cast<size_t>(bw)), below(static_cast<size_t>(bw));
  auto fill = [&](std::vector<window_sums>& row, int32_t block_row) {
    const std::ptrdiff_t ya = static_cast<std::ptrdiff_t>(block_row) * 4 * a_pitch;
    const std::ptrdiff_t yb = static_cast<std::ptrdiff_t>(block_row) * 4 * b_pitch;
    for (int32_t k = 0; k < bw; ++k) row[static_cast<size_t>(k)] = block_sums(a + ya + 4 * k, a_pitch, b + yb + 4 * k, b_pitch, 4, 4);
  };
  double sum = 0;
  // Block row 0 goes into `below` because the first pass of the loop swaps it into `above`.
  fill(below, 0);
  for (int32_t wy = 0; wy < windows_y; ++wy) {
    // The swap reuses the lower row's sums as the next upper row, so each block row is summed
    // once; fill then overwrites every old entry.
    std::swap(above, below);
    fill(below, wy + 1);
    for (int32_t wx = 0; wx < windows_x; ++wx) {
      window_sums s = above[static_cast<size_t>(wx)];
      s.add(above[static_cast<size_t>(wx) + 1]);
      s.add(below[static_cast<size_t>(wx)]);
      s.add(below[static_cast<size_t>(wx) + 1]);
      sum += window_ssim(s, 64);
    }
  }
  return sum / (static_cast<double>(windows_x) * windows_y);
}

void avcenc_print_summary(FILE* f, const avcenc_stats* s, int32_t mode) {
  const double frames = s->frames_coded;
  const double ms = s->milliseconds;
  const double fps = ms > 0 ? frames * 1000.0 / ms : 0.0;
  // Modes above 1 append one table row and return, without SSIM; the other modes print the long
  // form.
  if (mode > 1) {
    // The seek makes ftell report the file's size, so the column titles are written only into an
    // empty file.
    std::fseek(f, 0, SEEK_END);
    if (std::ftell(f) == 0) std::fputs("Count Speed BitRate  FRate  YPSNR  UPSNR  VPSNR  PSNR\n", f);
    std::fprintf(f, "%5d %5.1f %8.2f %6.3f", s->frames_coded, fps, s->bitrate, s->frame_rate);
    if (s->psnr_all[3] > 0)
      std::fprintf(f, " %6.3f %6.3f %6.3f %6.3f", s->psnr_all[0], s->psnr_all[1], s->psnr_all[2], s->psnr_all[3]);
    std::fputs("\n", f);
    return;
  }
  std::fputs("\n\nSummary information:\n", f);
  std::fprintf(f, "Number of coded frames  %d\n", s->frames_coded);
  std::fprintf(f, "Total encoding time     %u ms\n", s->milliseconds);
  std::fprintf(f, "Average time per frame  %2.3f ms\n", frames > 0 ? ms / frames : 0.0);
  std::fprintf(f, "Average speed achieved  %.1f fps \n", fps);
  std::fprintf(f, "Average bitrate         %.2f kbit/sec @ %.3f Hz\n", s->bitrate, s->frame_rate);
  if (s->psnr_all[3] > 0) {
    std::fputs("\n", f);
    std::fprintf(f, "Overall PSNR (Y)        %6.3f dB\n", s->psnr_all[0]);
    std::fprintf(f, "Overall PSNR (U)        %6.3f dB\n", s->psnr_all[1]);
    std::fprintf(f, "Overall PSNR (V)        %6.3f dB\n", s->psnr_all[2]);
    std::fprintf(f, "Overall PSNR (A)        %6.3f dB\n", s->psnr_all[3]);
  }
  // SSIM has its own test, so it can be printed without PSNR and the other way round.
  if (s->ssim_all[3] > 0) {
    std::fputs("\n", f);
    std::fprintf(f, "Overall SSIM (Y)        %6.3f\n", s->ssim_all[0]);
    std::fprintf(f, "Overall SSIM (U)        %6.3f\n", s->ssim_all[1]);
    std::fprintf(f, "Overall SSIM (V)        %6.3f\n", s->ssim_all[2]);
    std::fprintf(f, "Overall SSIM (A)        %6.3f\n", s->ssim_all[3]);
  }
}

}  // namespace avcenc
