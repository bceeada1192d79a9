// Stream statistics: picture sums, PSNR, the per-picture statistics record and the report.
#include "statistics.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "encoder.h"
#include "win32/system.h"

namespace {

// Gathers coding figures for a stream and turns them into a per-picture record and a closing text
// report. Quantiser samples and sizes are folded from the current picture into stream totals and
// per-type rows when a picture ends, while PSNR runs separately by summing plane MSE in the
// encoder. The order is reset once, then for each picture begin, accumulate, end; the record and
// the report only read those sums, except that the report also stamps the end time.
constexpr double kPeak = 65025.0;  // 255 squared

double psnr_of(double mse) { return 10.0 * std::log10(kPeak / mse); }

// Stream PSNR of plane p from the MSE sum; the sum is never 0 once a picture was measured.
double stream_psnr(const venc_encoder* e, int p) {
  // The mean is taken over MSE and only then turned into decibels, which weights bad pictures more
  // than averaging PSNR would: MSE 1 and 100 give 50.5, or 31.1 dB, where the mean of 48.1 and
  // 28.1 dB would be 38.1. Callers need pictures_coded above 0.
  const double mean = e->mse_sum[p] / static_cast<double>(e->pictures_coded);
  return psnr_of(mean);
}

}  // namespace

void venc_statistics_reset(venc_statistics* s) {
  std::memset(s, 0, sizeof *s);
  // Minimums start at the top of the range so that the first real value replaces them; the zero
  // left by memset would never be beaten.
  s->frame_size_min = 0xFFFFFFFFu;
  s->window_min = 200000000u;
  s->quant_min = 0xFFFFFFFFu;
  venc_statistics_begin_picture(s);
}

// Clears only the current picture's samples. Call it after venc_statistics_end_picture has folded
// them into the totals, or they are lost.
void venc_statistics_begin_picture(venc_statistics* s) {
  s->picture_quant_sum = 0.0;
  s->picture_quant_count = 0;
  s->picture_quant_min = 0xFFFFFFFFu;
  s->picture_quant_max = 0;
}

void venc_statistics_end_picture(venc_statistics* s, int32_t picture_type, uint64_t bits) {
  // The 32-bit minimum and maximum saturate instead of wrapping; size_sum below still adds the
  // full 64-bit count.
  const uint32_t size = bits > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bits);
  if (size < s->frame_size_min) s->frame_size_min = size;
  if (size > s->frame_size_max) s->frame_size_max = size;
  // A picture without quantiser samples counts towards sizes but stays out of every quantiser
  // figure, so it cannot pull an average towards 0.
  const bool measured = s->picture_quant_count != 0;
  const double average = measured ? s->picture_quant_sum / s->picture_quant_count : 0.0;
  if (measured) {
    s->quant_sum += static_cast<uint64_t>(s->picture_quant_sum);
    s->quant_count += s->picture_quant_count;
    if (s->picture_quant_min < s->quant_min) s->quant_min = s->picture_quant_min;
    if (s->picture_quant_max > s->quant_max) s->quant_max = s->picture_quant_max;
  }
  const int t = picture_type >= 1 && picture_type <= 3 ? picture_type - 1 : -1;
  // Slot 3 collects every picture, and slots 0 to 2 hold I, P and B; an unknown type gives t = -1
  // and reaches slot 3 only.
  for (int k : {t, 3}) {
    if (k < 0) continue;
    venc_type_statistics& r = s->types[k];
    ++r.pictures;
    r.size_sum += static_cast<double>(bits);
    ++r.buffers;
    if (measured) {
      // Each picture weighs the same here, whereas the stream sum weighs by samples: 100 samples
      // averaging 4 and 300 averaging 8 give 6 in slot 3, but 2800 / 400 = 7 for the stream.
      r.quant_sum += average;
      ++r.quant_count;
    }
  }
}

venc_plane_error plane_error_stats(const uint8_t* a, const uint8_t* b, int32_t stride, int32_t width, int32_t height) {
  long double sum = 0, sum_sq = 0, err = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* pa = a + static_cast<ptrdiff_t>(y) * stride;
    const uint8_t* pb = b + static_cast<ptrdiff_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      const long double va = pa[x];
      const long double d = static_cast<long double>(pa[x]) - pb[x];
      sum += va;
      sum_sq += va * va;
      err += d * d;
    }
  }
  // These floors stand in for exact zeros and for an empty plane, keeping the PSNR logarithm
  // finite: identical planes report about 98.13 dB.
  venc_plane_error r{0.00001, 0.00001};
  const long double n = static_cast<long double>(width) * height;
  if (n <= 0) return r;
  // Mean of the squares minus square of the mean, for plane a alone: samples 10 and 20 give 250 -
  // 225 = 25.
  const double variance = static_cast<double>(sum_sq / n - (sum / n) * (sum / n));
  const double mse = static_cast<double>(err / n);
  if (variance != 0.0) r.variance = variance;
  if (mse != 0.0) r.mse = mse;
  return r;
}

// Adds one MSE per plane to the stream sums, so it must run once for each picture counted in
// pictures_coded for the stream mean to hold.
void venc_picture_psnr(venc_encoder* e, uint8_t* const source[3], uint8_t* const recon[3]) {
  const bool field = e->picture.picture_structure != 3;
  const bool bottom = e->picture.picture_structure == 2;
  int32_t width = e->settings.horizontal_size;
  int32_t height = e->settings.vertical_size;
  if (field) height /= 2;
  for (int p = 0; p < 3; ++p) {
    int32_t w = width, h = height;
    int32_t stride = e->params.luma_stride;
    int32_t offset = bottom ? e->params.coded_width : 0;
    if (p > 0) {
      // Format 3 keeps full-size chroma, 2 halves the width and 1 halves both: a 720x576 frame
      // picture in format 1 compares 360x288 chroma samples, a field picture 360x144.
      if (e->settings.chroma_format != 3) w /= 2;
      if (e->settings.chroma_format == 1) h /= 2;
      stride = e->params.chroma_stride;
      offset = bottom ? e->params.chroma_width : 0;
    }
    const venc_plane_error r = plane_error_stats(source[p] + offset, recon[p] + offset, stride, w, h);
    e->psnr[p] = psnr_of(r.mse);
    e->mse_sum[p] += r.mse;
  }
}

void venc_fill_frame_statistics(const venc_encoder* e, mpeg_v_frame_statistics* r) {
  // Fields whose guard below fails keep this zero, which is how a caller sees that nothing was
  // measured.
  std::memset(r, 0, sizeof *r);
  r->frames_queued = e->queue.frames_queued.load(std::memory_order_relaxed);
  r->pictures_coded = e->pictures_coded;
  const double bits = static_cast<double>(e->main_writer.bit_count);
  if (e->pictures_coded != 0) r->average_bit_rate = bits * e->params.frame_rate / e->pictures_coded;
  if (e->settings.calc_psnr != 0 && e->pictures_coded != 0) {
    double mean[3];
    for (int p = 0; p < 3; ++p) {
      r->psnr[p] = e->psnr[p];
      r->psnr_stream[p] = stream_psnr(e, p);
      mean[p] = e->mse_sum[p] / e->pictures_coded;
    }
    // The three planes count equally, whatever their sample counts.
    r->psnr_combined = psnr_of((mean[0] + mean[1] + mean[2]) * (1.0 / 3.0));
  }
  const venc_statistics& s = e->stats;
  // These are the latest picture's own samples, available until venc_statistics_begin_picture
  // clears them.
  if (s.picture_quant_count != 0) {
    r->quant_min = s.picture_quant_min;
    r->quant_max = s.picture_quant_max;
    r->quant_average = s.picture_quant_sum / s.picture_quant_count;
  }
}

double venc_report_frame_rate(const venc_encoder* e, bool exact_film_rate) {
  const int32_t p = e->settings.pulldown_flag;
  // The flag changes only the fraction: 24000/1001 or a flat 24. It has no effect on the other
  // pulldown settings.
  if (p >= 1 && p <= 5) return exact_film_rate ? 23.97602397602398 : 24.0;
  if (p == 6 || p == 7) return 25.0;
  return e->params.frame_rate;
}

// Averages divide by pictures_coded, so at least one picture must have been coded, and start_time
// must be set beforehand in seconds.
void venc_print_report(venc_encoder* e) {
  const venc_statistics& s = e->stats;
  const double pictures = static_cast<double>(e->pictures_coded);
  const double bits = static_cast<double>(e->main_writer.bit_count);
  if (s.vbv_overflows != 0) e->inf("   VBV delay overflows = %d", static_cast<int>(s.vbv_overflows));
  if (s.vbv_underflows != 0) e->inf("   VBV delay underflows = %d", static_cast<int>(s.vbv_underflows));
  e->inf("   Frame width/height = %dx%d", static_cast<int>(e->params.coded_width),
         static_cast<int>(e->params.coded_height));
  e->inf("   Frame size avg = %u bits, min = %u bits, max = %u bits", static_cast<unsigned>(bits / pictures),
         static_cast<unsigned>(s.frame_size_min), static_cast<unsigned>(s.frame_size_max));

  // Windowed rates are bits per window of window_length frames; without a completed window
  // (length 0) the values stand as bits per second.
  const double fr = e->params.frame_rate;
  auto per_second = [&](uint32_t v) -> unsigned {
    if (s.window_length == 0) return v;
    // For example, 3,000,000 bits in a 15-frame window at 30 frames per second is 6,000,000 bps.
    return static_cast<unsigned>(static_cast<double>(v) * fr / s.window_length);
  };
  e->inf("   Bitrate avg = %.0f bps, min = %u bps, max = %u bps", bits * venc_report_frame_rate(e, true) / pictures,
         per_second(s.window_min), per_second(s.window_max));

  if (s.quant_count != 0)
    e->inf("   Mquant avg  =%6.2f, min =%3u, max = %d", static_cast<double>(s.quant_sum) / s.quant_count,
           static_cast<unsigned>(s.quant_min), static_cast<int>(s.quant_max));
  else
    e->inf("   Mquant total=%3u, count=%d, min =%3u, max = %d", static_cast<unsigned>(s.quant_sum),
           static_cast<int>(s.quant_count), static_cast<unsigned>(s.quant_min == 0xFFFFFFFFu ? 0 : s.quant_min),
           static_cast<int>(s.quant_max));

  static const char kLetters[4] = {'I', 'P', 'B', ':'};
  for (int k = 0; k < 4; ++k) {
    const venc_type_statistics& t = s.types[k];
    // A negative value marks a row without data; after scaling, the -1 shows as -100.000 in the d
    // column.
    const double mquant = t.quant_count != 0 ? t.quant_sum / t.quant_count : -1.0;
    const double x = t.pictures != 0 ? t.x_sum / t.pictures : -1.0;
    const double d = 100.0 * (t.pictures != 0 ? t.d_sum / t.pictures : -1.0);
    const double size = (t.buffers != 0 ? t.size_sum / t.buffers : -1.0) / 8.0;
    e->inf("   %c:mquant=%6.2f, X=%6.2f, d=%7.3f, size=%6.0f, frames: %d", kLetters[k], mquant, x, d, size,
           static_cast<int>(t.quant_count));
  }

  if (e->settings.calc_psnr != 0)
    e->inf("   PSNR Y/U/V (avg.) = %f %f %f", stream_psnr(e, 0), stream_psnr(e, 1), stream_psnr(e, 2));

  const double bytes = bits / 8.0;
  if (bytes > 1073741824.0)
    e->inf("   Total size  = %.f bytes (%.2f GB)", bytes, bytes / 1073741824.0);
  else if (bytes > 1048576.0)
    e->inf("   Total size  = %.f bytes (%.2f MB)", bytes, bytes / 1048576.0);
  else if (bytes > 1024.0)
    e->inf("   Total size  = %.f bytes (%.2f KB)", bytes, bytes / 1024.0);
  else
    e->inf("   Total size  = %.f bytes", bytes);

  e->end_time = platform_wall_clock_ms() / 1000;
  // Both times are whole seconds, so the time per frame is equally coarse; 3725 seconds prints as
  // 01:02:05.
  const int64_t elapsed = e->end_time - e->start_time;
  const int32_t sec = static_cast<int32_t>(elapsed);
  e->inf("   Total time: %d seconds (%02d:%02d:%02d), time per frame: %.3f seconds.", sec, sec / 3600, (sec / 60) % 60,
         sec % 60, static_cast<double>(elapsed) / pictures);

  if (s.skipped_frames != 0)
    e->inf("   Skipped = %d frames, RC_requested = %d", static_cast<int>(s.skipped_frames),
           static_cast<int>(s.requested_skips));
}
