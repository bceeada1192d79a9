// Frames per second of the smart render beside a full re-encode of the same output frames with
// the same settings (the reader decoding every source frame, the encoder coding every picture),
// paired in one run and repeated, at 720x576 and 1920x1080, on one processor and on all. The
// source is ffmpeg's MPEG-2 of noisy moving pictures; the cut list is a typical edit: the source
// in order with one jump into the middle of a GOP and a short stretch of rendered frames.
#include <stdarg.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../tests/source_reader.h"
#include "srwrap.h"
#include "zandu_test/affinity.h"
#include "zandu_test/peers.h"

namespace {

// Each run makes a source and four rendered pictures in a temporary directory, builds one cut
// list, and passes that list to two timed functions that return frames per second. Both take their
// encoder settings from the opened source record, so they code to the same target. The smart path
// hands source frame numbers to the wrapper, while the full path pulls decoded pictures from the
// reader and feeds them to the encoder. A result of 0 stands for a failed render.
constexpr uint32_t kYV12 = MPEG_V_FOURCC('Y', 'V', '1', '2');
// Rendered pictures come from ffmpeg as yuv420p, with U before V; the reader's pictures are passed
// as YV12, with V before U. Swapping the two codes would exchange the chroma planes.
constexpr uint32_t kI420 = MPEG_V_FOURCC('I', '4', '2', '0');

void quiet(const char*, ...) {}
// Errors go to standard error, so a failed run says why.
void errors(const char* format, ...) {
  va_list a;
  va_start(a, format);
  vfprintf(stderr, format, a);
  va_end(a);
  fputc('\n', stderr);
}
// Services are found by name, and an unknown name gets null. The wrapper requires malloc, free,
// err_printf and inf_printf to be answered.
void* lookup(const char* name) {
  if (!std::strcmp(name, "malloc")) return reinterpret_cast<void*>(&malloc);
  if (!std::strcmp(name, "free")) return reinterpret_cast<void*>(&free);
  if (!std::strcmp(name, "err_printf")) return reinterpret_cast<void*>(&errors);
  if (!std::strcmp(name, "inf_printf") || !std::strcmp(name, "wrn_printf") || !std::strcmp(name, "prg_printf"))
    return reinterpret_cast<void*>(&quiet);
  return nullptr;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

using Reader = srwrap_test::SourceReader;

// Starts from the MPEG-2 defaults and overwrites them with the source's own values, because
// attaching compares size, picture distances, frame rate and structure with these settings before
// it allows smart rendering.
mpeg_v_settings settings_for(const mpegInInfo& s) {
  mpeg_v_settings v{};
  mpegOutVideoDefaults(&v, MPEG_TYPE_MPEG2, 1);
  v.horizontal_size = int32_t(s.horizontal_size);
  v.vertical_size = int32_t(s.vertical_size);
  v.i_frame_distance = s.max_gop_length;
  v.p_frame_distance = s.max_reference_distance;
  v.frame_rate_code = int32_t(s.frame_rate_code);
  v.fixed_vbv_delay = 0;
  v.bit_rate_mode = 1;
  v.bit_rate = v.max_bit_rate = v.avg_bit_rate = s.video_bit_rate;
  v.vbv_buffer_size = int32_t(s.vbv_buffer_size);
  v.progressive_sequence = int32_t(s.progressive_sequence);
  v.progressive_frame = int32_t(s.progressive_frame);
  v.topfirst = int32_t(s.first_top_field_first);
  if (s.progressive_frame)
    for (int32_t& t : v.frame_pred_dct_tab) t = 1;
  if (s.vertical_size > 576) {
    v.profile = 4;
    v.level = 4;
  }
  return v;
}

// One output frame: the member that is not -1 says where it comes from. Both renderers test
// rendered first, so source is read only when rendered is negative.
struct Item {
  int32_t source = -1, rendered = -1;
};

// The smart render of the cut list: frames per second, or 0 on a failure.
double smart_render(Reader& r, const std::vector<Item>& cut, const std::vector<uint8_t>& rendered,
                    const std::string& file) {
  mpeg_v_settings v = settings_for(*r.info);
  // The clock starts before the encoder is made, so set-up and attaching count towards the time.
  const auto t0 = std::chrono::steady_clock::now();
  srwrapper_tt* w = srWrapperVideoNew(&lookup, &v, 0, -1, 0, 0);
  bufstream* out = open_bufstream_write_file(file.c_str(), 1 << 20, nullptr);
  if (!w || !out || srWrapperVideoInit(w, out, MPEG_V_INIT_PASS_THROUGH, nullptr) != 0) return 0;
  // Attaching has to follow Init, which closes any attached source. The error answer 2 lacks the
  // 0x10 bit, so this test rejects it too.
  if (!(srWrapperInputAttach(w, r.info.get()) & SR_MATCH_VIDEO_SMART)) return 0;
  const int32_t W = v.horizontal_size, H = v.vertical_size;
  const size_t frame = size_t(W) * H * 3 / 2;
  for (const Item& it : cut) {
    // The raw file holds four pictures, so rendered items 0 to 7 use pictures 0, 1, 2, 3, 0, 1, 2,
    // 3.
    const int32_t rc = it.rendered >= 0
                           ? srWrapperVideoPutFrame(w, -1, 1, const_cast<uint8_t*>(rendered.data()) +
                                                                  frame * size_t(it.rendered % 4),
                                                    W, W, H, kI420, 0, nullptr)
                           : srWrapperVideoPutFrame(w, it.source, 0, nullptr, 0, 0, 0, 0, 0, nullptr);
    if (rc != 0) return 0;
  }
  // Done encodes source frames still held, so it must come before the time is read; freeing and
  // closing stay outside it.
  if (srWrapperDone(w, 0) != 0) return 0;
  const double s = seconds_since(t0);
  srWrapperFree(w);
  close_bufstream(&out, 0);
  return double(cut.size()) / s;
}

// The same output frames decoded by the reader and all coded by the encoder.
double full_reencode(Reader& r, const std::vector<Item>& cut, const std::vector<uint8_t>& rendered,
                     const std::string& file) {
  mpeg_v_settings v = settings_for(*r.info);
  const auto t0 = std::chrono::steady_clock::now();
  venc_encoder* e = mpegOutVideoNew(&lookup, &v, 0, -1, 0, 0);
  bufstream* out = open_bufstream_write_file(file.c_str(), 1 << 20, nullptr);
  if (!e || !out || mpegOutVideoInit(e, out, 0, nullptr) != 0) return 0;
  const int32_t W = v.horizontal_size, H = v.vertical_size;
  const size_t frame = size_t(W) * H * 3 / 2;
  // With -2, source frame 0 is not last + 1 and the first read is a seek; -1 would make it a plain
  // next-frame call.
  int32_t last = -2;
  for (const Item& it : cut) {
    int32_t rc;
    if (it.rendered >= 0) {
      rc = mpegOutVideoPutFrame(e, const_cast<uint8_t*>(rendered.data()) + frame * size_t(it.rendered % 4), W, W, H,
                                kI420, 0, nullptr);
    } else {
      // Rendered items leave last alone. In the 240-frame run, frame 140 follows 119 across them,
      // so it is sought, and 141 onwards is read sequentially.
      const int32_t got = it.source == last + 1 ? mpegInGetNextFrame(r.info.get())
                                                : mpegInSeekFrame(r.info.get(), it.source);
      last = it.source;
      if (got != 0) return 0;
      // Rows are stepped by the reader's luma pitch, which need not equal the width.
      rc = mpegOutVideoPutFrame(e, r.info->output_frame, int32_t(r.info->luma_pitch), W, H, kYV12, 0, nullptr);
    }
    if (rc != 0) return 0;
  }
  if (mpegOutVideoDone(e, 0) != 0) return 0;
  const double s = seconds_since(t0);
  mpegOutVideoFree(e);
  close_bufstream(&out, 0);
  return double(cut.size()) / s;
}

void run_size(const char* size, int32_t frames, const char* rate, const char* bufsize) {
  zandu_test::TempDir dir;
  const std::string src = dir.file("source.m2v"), rendered_raw = dir.file("rendered.yuv");
  const std::string source_filter = std::string("testsrc2=size=") + size + ":rate=25,noise=alls=12:allf=t";
  // Equal target, minimum and maximum rates ask ffmpeg for a constant bit rate.
  if (!zandu_test::ffmpeg({"-f", "lavfi", "-i", source_filter, "-frames:v", std::to_string(frames), "-c:v",
                           "mpeg2video", "-b:v", rate, "-minrate", rate, "-maxrate", rate, "-bufsize", bufsize,
                           "-g", "12", "-bf", "2", "-f", "mpeg2video", src})
           .ok() ||
      !zandu_test::ffmpeg({"-f", "lavfi", "-i", std::string("mandelbrot=size=") + size + ":rate=25", "-frames:v",
                           "4", "-pix_fmt", "yuv420p", "-f", "rawvideo", rendered_raw})
           .ok()) {
    printf("%s: ffmpeg could not make the source\n", size);
    return;
  }
  const std::vector<uint8_t> rendered = zandu_test::read_file(rendered_raw);
  // The source in order, a jump 20 frames on into the middle of a GOP, eight rendered frames.
  std::vector<Item> cut;
  const int32_t half = frames / 2;
  for (int32_t d = 0; d < half; ++d) cut.push_back({d, -1});
  for (int32_t k = 0; k < 8; ++k) cut.push_back({-1, k});
  // For 240 frames this gives 120 + 8 + 100 = 228 items. The jump lands on frame 140, 8 past a
  // multiple of the GOP length 12.
  for (int32_t d = half + 20; d < frames; ++d) cut.push_back({d, -1});

  zandu_test::ProcessorAffinity affinity;
  for (const int cpus : {1, 0}) {
    affinity.confine(cpus);
    std::vector<double> smart, full;
    for (int round = 0; round < 3; ++round) {
      // Every round gets fresh readers, one per method, both opened before either clock starts, so
      // neither render inherits a position from another.
      Reader a(src, &errors), b(src, &errors);
      if (!a.open() || !b.open()) {
        printf("%s: the reader could not open the source\n", size);
        return;
      }
      smart.push_back(smart_render(a, cut, rendered, dir.file("smart.m2v")));
      full.push_back(full_reencode(b, cut, rendered, dir.file("full.m2v")));
    }
    // After sorting, index 0 is the slowest, 1 the median and 2 the fastest; these indexes depend
    // on there being three rounds. A failed render sorts first as 0.
    std::sort(smart.begin(), smart.end());
    std::sort(full.begin(), full.end());
    // The ratio divides the two medians, which may come from different rounds. It prints as 0 when
    // the full re-encode's median is 0.
    printf("%-9s %s  %zu output frames  smart render %7.1f fps (%.1f-%.1f)  full re-encode %7.1f fps (%.1f-%.1f)"
           "  ratio %.2f\n",
           size, cpus == 1 ? "1 processor " : "all of them", cut.size(), smart[1], smart[0], smart[2], full[1],
           full[0], full[2], full[1] > 0 ? smart[1] / full[1] : 0.0);
  }
}

}  // namespace

int main() {
  // A missing ffmpeg ends the run with status 0, so it does not count as a failure.
  if (!zandu_test::peer_available("ffmpeg")) {
    printf("ffmpeg is not installed: no source to render\n");
    return 0;
  }
  printf("smart render (copying unchanged frames) beside a full re-encode, median of 3 paired runs\n");
  // The last argument is the rate-control buffer in bits, a whole number of MPEG-2's 16384-bit VBV
  // units: 1835008 is 112 units and 9781248 is 597.
  run_size("720x576", 240, "8M", "1835008");
  run_size("1920x1080", 120, "25M", "9781248");
  return 0;
}
