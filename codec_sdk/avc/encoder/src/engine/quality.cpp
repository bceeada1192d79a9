// Quality measurement (sums of squared errors, PSNR) and the summary.
#include <cmath>
#include <cstdlib>

#include "engine/engine.h"
#include "syntax/params.h"

namespace avcenc {

double avcenc_psnr(double n, double e) {
  if (n > 0.1 && e > 0.1) return 10.0 * std::log10(65025.0 * n / e);
  return 120.0;
}

int64_t avcenc_plane_sse(const uint8_t* a, int32_t a_pitch, const uint8_t* b, int32_t b_pitch, int32_t width,
                         int32_t height, int32_t step, int32_t first_line) {
  const uint16_t* sq = avcenc_static_tables_get().square_diff + 255;
  int64_t sum = 0;
  for (int32_t y = first_line; y < height; y += step < 1 ? 1 : step) {
    const uint8_t* ra = a + static_cast<std::ptrdiff_t>(y) * a_pitch;
    const uint8_t* rb = b + static_cast<std::ptrdiff_t>(y) * b_pitch;
    uint32_t line = 0;  // at most 65025 per sample: a line of up to 66,000 samples fits
    for (int32_t x = 0; x < width; ++x) line += sq[ra[x] - rb[x]];
    sum += line;
  }
  return sum;
}

void avcenc_print_summary(FILE* f, const avcenc_stats* s, int32_t mode) {
  const double frames = s->frames_coded;
  const double ms = s->milliseconds;
  const double fps = ms > 0 ? frames * 1000.0 / ms : 0.0;
  if (mode > 1) {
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
  if (s->ssim_all[3] > 0) {
    std::fputs("\n", f);
    std::fprintf(f, "Overall SSIM (Y)        %6.3f\n", s->ssim_all[0]);
    std::fprintf(f, "Overall SSIM (U)        %6.3f\n", s->ssim_all[1]);
    std::fprintf(f, "Overall SSIM (V)        %6.3f\n", s->ssim_all[2]);
    std::fprintf(f, "Overall SSIM (A)        %6.3f\n", s->ssim_all[3]);
  }
}

}  // namespace avcenc
