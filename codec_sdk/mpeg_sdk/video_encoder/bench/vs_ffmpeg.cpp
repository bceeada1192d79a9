// Side-by-side benchmark (not a test) of this encoder and ffmpeg's mpeg2video: a generated
// moving sequence at 720x576 (100 frames, DVD record at 6 Mbit/s) and at 1920x1080 (30 frames,
// ATSC record at 18 Mbit/s), both constant rate, N=12 M=3, 25 frames/s. The same raw frames
// go to both encoders: ours at the preset's motion-search level and at level 17, ffmpeg at
// the same rate, VBV size and GOP. Prints size, frames per second (wall clock, every worker),
// the bit rate reached and the PSNR that ffmpeg's psnr filter measures against the source.
// Without ffmpeg its rows and the PSNR columns are left out, with a message saying so.
//
// Then ffmpeg's testsrc2 pattern, clean and with temporal noise (noise=alls=4:allf=t), at
// 720x576 (DVD preset, 150 frames) and 1920x1080 (ATSC preset, 60 frames), each coded with the
// preset's own rate control and search level, once pinned to one processor (this thread's
// affinity, which the encoder's and ffmpeg's threads inherit; ffmpeg with -threads 1) and once
// on every processor. ffmpeg codes at the bit rate ours reached, with the preset's peak rate
// and buffer (-maxrate, -bufsize), -g 12 -bf 2. Each row prints both speeds, their ratio and
// the PSNR difference at that rate. With the argument "patterns" only these rows are run.
//
// With the argument "threads" (and only then) the patterns are coded on every processor with
// 1, 2, 4 and 8 workers, as many threads as processors and the encoder's own count, beside
// ffmpeg with as many threads, each run several times in turn with ffmpeg, with our threads'
// time line ("threads N W": N runs each, only the sequences W samples wide).
//
// With "quality" (and only then) the noisy patterns are coded with the preset and with one
// change of the record or the profile at a time, each beside ffmpeg at the rate it reached,
// with the PSNR, share of the bytes and mean quantiser of each picture type; with "cq" at
// constant quantisers beside ffmpeg's -qscale ("quality W", "cq W": only width W).
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_services.h"
#include "bufstream.h"
#include "encoder.h"
#include "motion_search.h"
#include "mpeg_v_settings.h"
#include "mpegvout.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

constexpr int kFrameRate = 25;

using zandu::mpgvout_bench::lookup;

// ---- source ----------------------------------------------------------------------------------
// Background: smooth waves plus fine grain, fixed to the scene and panned 3 samples right and 1
// down per frame. Object: a textured disc (a quarter of the picture height across) moving
// 7 samples left and 4 down per frame, bouncing at the edges, with its own colours.
uint32_t grain(int32_t x, int32_t y) {
  uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

int bounce(int p, int span) {
  if (span <= 0) return 0;
  const int period = 2 * span;
  p %= period;
  if (p < 0) p += period;
  return p < span ? p : period - p;
}

uint8_t clip(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

struct Generator {
  int w, h;
  std::vector<int16_t> wave_x, wave_y;  // per scene column / row

  Generator(int width, int height, int frames) : w(width), h(height) {
    const int extra = 4 * frames + 64;
    wave_x.resize(static_cast<size_t>(w + extra));
    wave_y.resize(static_cast<size_t>(h + extra));
    for (size_t i = 0; i < wave_x.size(); ++i)
      wave_x[i] = static_cast<int16_t>(std::lround(40.0 * std::sin(0.045 * i) + 14.0 * std::sin(0.31 * i)));
    for (size_t j = 0; j < wave_y.size(); ++j)
      wave_y[j] = static_cast<int16_t>(std::lround(36.0 * std::cos(0.06 * j) + 12.0 * std::sin(0.23 * j)));
  }

  // One I420 frame.
  void frame(int t, uint8_t* out) const {
    uint8_t* y = out;
    uint8_t* u = y + static_cast<size_t>(w) * h;
    uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
    const int ox = 3 * t, oy = t;                 // pan of the background
    const int r = h / 8;                          // disc radius
    const int cx = r + bounce(w - 2 * r - 7 * t, w - 2 * r);
    const int cy = r + bounce(40 + 4 * t, h - 2 * r);
    for (int j = 0; j < h; ++j) {
      uint8_t* row = y + static_cast<size_t>(j) * w;
      const int sy = j + oy;
      for (int i = 0; i < w; ++i) {
        const int sx = i + ox;
        int val = 118 + wave_x[static_cast<size_t>(sx)] + wave_y[static_cast<size_t>(sy)] +
                  static_cast<int>(grain(sx >> 1, sy >> 1) & 15) - 8;
        const int dx = i - cx, dy = j - cy;
        if (dx * dx + dy * dy <= r * r) {
          // Checkers of 12 samples riding on the disc, with grain of their own.
          const int k = (((dx + 1200) / 12) + ((dy + 1200) / 12)) & 1;
          val = (k ? 200 : 60) + static_cast<int>(grain(dx + 5000, dy + 7000) & 7) - 4;
        }
        row[i] = clip(val);
      }
    }
    for (int j = 0; j < h / 2; ++j)
      for (int i = 0; i < w / 2; ++i) {
        const int sx = 2 * i + ox, sy = 2 * j + oy;
        int cu = 128 + wave_x[static_cast<size_t>(sx)] / 2 - wave_y[static_cast<size_t>(sy)] / 3;
        int cv = 128 + wave_y[static_cast<size_t>(sy)] / 2 - wave_x[static_cast<size_t>(sx)] / 4;
        const int dx = 2 * i - cx, dy = 2 * j - cy;
        if (dx * dx + dy * dy <= r * r) {
          cu = 90;
          cv = 180;
        }
        u[static_cast<size_t>(j) * (w / 2) + i] = clip(cu);
        v[static_cast<size_t>(j) * (w / 2) + i] = clip(cv);
      }
  }
};

// ---- output -------------------------------------------------------------------------------
using zandu::mpgvout_bench::Collect;

// Picture start codes in an elementary stream.
int count_pictures(const std::vector<uint8_t>& s) {
  int n = 0;
  for (size_t i = 0; i + 3 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0) ++n;
  return n;
}

// The output stream that also keeps, per picture type, the sum of the pictures' mean quantisers
// (the picture record names the type, the statistics record after it the quantiser).
struct PictureCollect : Collect {
  int last_type = 0;
  double type_quant_sum[3] = {};
  int type_pictures[3] = {};
  PictureCollect() {
    bs.state = this;
    bs.auxinfo = [](bufstream* b, uint32_t, uint32_t id, void* data, uint32_t size) -> int32_t {
      auto* c = static_cast<PictureCollect*>(static_cast<Collect*>(b->state));
      if (id == MPEG_V_AUX_PICTURE_DONE && size >= sizeof(mpeg_v_picture_record)) {
        c->last_type = static_cast<const mpeg_v_picture_record*>(data)->picture_coding_type;
      } else if (id == MPEG_V_AUX_STATISTICS && size >= sizeof(mpeg_v_frame_statistics) && c->last_type >= 1 &&
                 c->last_type <= 3) {
        c->type_quant_sum[c->last_type - 1] += static_cast<const mpeg_v_frame_statistics*>(data)->quant_average;
        ++c->type_pictures[c->last_type - 1];
        c->last_type = 0;
      }
      return 0;
    };
  }
};

// ---- runs ---------------------------------------------------------------------------------
struct Sequence {
  const char* name;
  int32_t preset;
  int width, height, frames;
  bool progressive;
  double bit_rate;
};

struct Row {
  std::string encoder, level;
  bool ok = false;
  std::string failure;
  uint64_t bytes = 0;
  int pictures = 0;
  int decoded_frames = -1;  // -1: not decoded
  double seconds = 0;
  double cpu_seconds = 0;  // processor time (user and system) of the run
  int workers = 0;
  std::optional<zandu_test::Psnr> psnr;
  // Our threads' time line (ms per picture; `loop`: the picture loop's thread busy).
  double loop_ms = 0, search_ms = 0, coding_ms = 0, search_busy_ms = 0, search_wait_ms = 0, coding_busy_ms = 0;
  double settle_ms = 0, recoded_share = 0;
  // Mean quantiser of the I, P and B pictures (ours: the quantiser code's picture averages of
  // the statistics records; ffmpeg: its -vstats q), 0 when not measured.
  double type_quant[3] = {};
};

// The sequence's record: the preset at the sequence's size, constant rate, N=12 M=3.
mpeg_v_settings record_of(const Sequence& q) {
  mpeg_v_settings s{};
  mpegOutVideoDefaults(&s, q.preset, 1);
  s.horizontal_size = s.display_horizontal_size = q.width;
  s.vertical_size = s.display_vertical_size = q.height;
  s.progressive_sequence = s.progressive_frame = q.progressive ? 1 : 0;
  if (q.progressive) {
    for (int k = 0; k < 3; ++k) s.frame_pred_dct_tab[k] = 1;
    s.topfirst = 0;
  }
  s.bit_rate_mode = 1;
  s.fixed_vbv_delay = 0;
  s.bit_rate = s.max_bit_rate = s.avg_bit_rate = q.bit_rate;
  s.i_frame_distance = 12;
  s.p_frame_distance = 3;
  return s;
}

// Our encoder with the record's search level (motion_search_type: level in bits 1..5, half
// samples in bit 0); -1 keeps the preset's level.
// `workers` above 0 sets the picture and motion-search workers after Init (0: the encoder's own
// count, one per processor of the affinity mask up to its limit).
Row run_record(mpeg_v_settings s, int frames, const std::vector<uint8_t>& raw, const std::string& out_path,
               bool preset_level, int workers = 0);

Row run_ours(const Sequence& q, const std::vector<uint8_t>& raw, int level, const std::string& out_path,
             int32_t* vbv_units) {
  mpeg_v_settings s = record_of(q);
  const uint8_t preset_type = s.motion_search_type;
  if (level >= 0) s.motion_search_type = static_cast<uint8_t>((level << 1) | (preset_type & 1));
  *vbv_units = s.vbv_buffer_size;
  return run_record(s, q.frames, raw, out_path, level < 0);
}

// Processor time (user and system) of this process, or of its finished children.
double cpu_time(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Codes `frames` I420 frames of `raw` under the record into `out_path`.
Row run_record(mpeg_v_settings s, int frames, const std::vector<uint8_t>& raw, const std::string& out_path,
               bool preset_level, int workers) {
  const int requested = (s.motion_search_type >> 1) & 31;
  const int searched = me_effective_level(requested);
  const int width = s.horizontal_size, height = s.vertical_size;

  Row row;
  row.encoder = "zandumpgvout";
  char text[96];
  if (searched == requested)
    std::snprintf(text, sizeof text, "%d%s", requested, preset_level ? " (default)" : "");
  else
    std::snprintf(text, sizeof text, "%d -> %d", requested, searched);
  row.level = text;

  venc_encoder* e = mpegOutVideoNew(lookup, &s, 0, -1, 0, 0);
  if (e == nullptr) {
    row.failure = "the record was refused (messages above)";
    return row;
  }
  PictureCollect out;
  if (mpegOutVideoInit(e, &out.bs, 0, nullptr) != 0) {
    row.failure = "Init failed";
    mpegOutVideoFree(e);
    return row;
  }
  if (workers > 0) {
    // The bands of that count (up to their limit) and as many threads.
    e->pc_threads = e->me_threads = static_cast<uint8_t>(std::min(workers, VENC_MAX_WORKERS));
    e->threads = static_cast<uint8_t>(std::min(workers, VENC_MAX_THREADS));
  }
  row.workers = std::max<int>(e->threads, std::max(e->me_threads, e->pc_threads));
  const size_t frame_bytes = static_cast<size_t>(width) * height * 3 / 2;
  e->timeline.reset();
  const double cpu_start = cpu_time(RUSAGE_SELF);
  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  for (int t = 0; t < frames && ok; ++t)
    ok = mpegOutVideoPutFrame(e, const_cast<uint8_t*>(raw.data() + frame_bytes * t), width, width, height,
                              MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr) == 0;
  ok = mpegOutVideoDone(e, 0) == 0 && ok;
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  row.cpu_seconds = cpu_time(RUSAGE_SELF) - cpu_start;
  const venc_timeline& t = e->timeline;
  const double per_picture = 1e6 * static_cast<double>(std::max<uint64_t>(t.pictures.load(), 1));
  row.loop_ms = t.loop_ns.load() / per_picture;
  row.search_ms = t.search_ns.load() / per_picture;
  row.coding_ms = t.coding_ns.load() / per_picture;
  row.search_busy_ms = t.search_busy_ns.load() / per_picture;
  row.search_wait_ms = t.search_wait_ns.load() / per_picture;
  row.coding_busy_ms = t.coding_busy_ns.load() / per_picture;
  row.settle_ms = t.settle_ns.load() / per_picture;
  row.recoded_share = t.rows_coded.load() > 0 ? static_cast<double>(t.recoded_rows.load()) / t.rows_coded.load() : 0;
  mpegOutVideoFree(e);
  if (!ok) {
    row.failure = "encoding failed";
    return row;
  }
  row.bytes = out.bytes.size();
  row.pictures = count_pictures(out.bytes);
  for (int k = 0; k < 3; ++k)
    row.type_quant[k] = out.type_pictures[k] ? out.type_quant_sum[k] / out.type_pictures[k] : 0;
  if (!zandu_test::write_file(out_path, out.bytes)) {
    row.failure = "cannot write " + out_path;
    return row;
  }
  row.ok = true;
  return row;
}

std::vector<std::string> raw_args(const Sequence& q) {
  return {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", std::to_string(q.width) + "x" + std::to_string(q.height),
          "-r", std::to_string(kFrameRate)};
}

Row run_ffmpeg_with(std::vector<std::string> args, const std::string& out_path);

Row run_ffmpeg(const Sequence& q, const std::string& raw_path, int32_t vbv_units, const std::string& out_path) {
  const std::string rate = std::to_string(static_cast<long long>(q.bit_rate));
  std::vector<std::string> args = raw_args(q);
  const std::vector<std::string> rest = {"-i", raw_path, "-c:v", "mpeg2video", "-b:v", rate, "-maxrate", rate,
                                         "-minrate", rate, "-bufsize",
                                         std::to_string(static_cast<long long>(vbv_units) * 16384), "-g", "12",
                                         "-bf", "2", "-f", "mpeg2video", out_path};
  args.insert(args.end(), rest.begin(), rest.end());
  return run_ffmpeg_with(args, out_path);
}

// Runs ffmpeg with the whole argument list (input and output included), timing the process.
Row run_ffmpeg_with(std::vector<std::string> args, const std::string& out_path) {
  Row row;
  row.encoder = "ffmpeg mpeg2video";
  row.level.assign(1, '-');
  const double cpu_start = cpu_time(RUSAGE_CHILDREN);
  const auto start = std::chrono::steady_clock::now();
  const zandu_test::RunResult r = zandu_test::ffmpeg(args);
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  row.cpu_seconds = cpu_time(RUSAGE_CHILDREN) - cpu_start;
  if (!r.ok()) {
    row.failure = "ffmpeg failed: " + r.err.substr(0, 200);
    return row;
  }
  const std::vector<uint8_t> bytes = zandu_test::read_file(out_path);
  row.bytes = bytes.size();
  row.pictures = count_pictures(bytes);
  row.ok = row.bytes > 0;
  if (!row.ok) row.failure = "ffmpeg wrote nothing";
  return row;
}

// PSNR of a coded stream against the raw source. The stream is decoded to raw frames first:
// an elementary stream carries no time stamps, and ffmpeg's psnr filter would otherwise pair
// its pictures with source frames one period apart.
std::optional<zandu_test::Psnr> measure_psnr(const Sequence& q, const std::string& stream, const std::string& raw_path,
                                             int* decoded_frames) {
  const std::string decoded = stream + ".yuv";
  const zandu_test::RunResult r =
      zandu_test::ffmpeg({"-i", stream, "-f", "rawvideo", "-pix_fmt", "yuv420p", decoded});
  std::optional<zandu_test::Psnr> p;
  if (r.ok()) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(decoded, ec);
    const uintmax_t frame_bytes = static_cast<uintmax_t>(q.width) * q.height * 3 / 2;
    *decoded_frames = ec ? 0 : static_cast<int>(size / frame_bytes);
    p = zandu_test::psnr(decoded, raw_path, raw_args(q), raw_args(q));
  }
  std::error_code ec;
  std::filesystem::remove(decoded, ec);
  return p;
}

void print_header() {
  std::printf("  %-18s %-11s %7s %10s %8s %8s %10s %8s %8s\n", "encoder", "level", "workers", "size", "pictures",
              "frames/s", "kbit/s", "PSNR Y", "PSNR avg");
}

void print_row(const Sequence& q, const Row& r) {
  if (!r.ok) {
    std::printf("  %-18s %-11s %s\n", r.encoder.c_str(), r.level.c_str(), r.failure.c_str());
    return;
  }
  const double fps = r.seconds > 0 ? q.frames / r.seconds : 0;
  const double kbps = static_cast<double>(r.bytes) * 8.0 * kFrameRate / q.frames / 1000.0;
  char workers[16];
  if (r.workers > 0)
    std::snprintf(workers, sizeof workers, "%d", r.workers);
  else
    std::snprintf(workers, sizeof workers, "auto");
  char y[16] = "-", avg[16] = "-";
  if (r.psnr) {
    std::snprintf(y, sizeof y, "%.2f", r.psnr->y);
    std::snprintf(avg, sizeof avg, "%.2f", r.psnr->average);
  }
  std::printf("  %-18s %-11s %7s %10llu %8d %8.2f %10.0f %8s %8s\n", r.encoder.c_str(), r.level.c_str(), workers,
              static_cast<unsigned long long>(r.bytes), r.pictures, fps, kbps, y, avg);
}

// ---- testsrc2, clean and with temporal noise, on one processor and on all ------------------

// Pins this thread (and every thread or process it starts afterwards) to one processor of its
// affinity mask, the second where there is one; the mask comes back when the scope ends.
class OneProcessor {
 public:
  OneProcessor() {
    if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    int chosen = -1, seen = 0;
    for (int c = 0; c < CPU_SETSIZE && seen < 2; ++c)
      if (CPU_ISSET(c, &saved_)) {
        chosen = c;
        ++seen;
      }
    cpu_set_t one;
    CPU_ZERO(&one);
    if (chosen >= 0) CPU_SET(chosen, &one);
    active_ = chosen >= 0 && sched_setaffinity(0, sizeof one, &one) == 0;
    processor_ = chosen;
  }
  ~OneProcessor() {
    if (active_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  bool active() const { return active_; }
  int processor() const { return processor_; }

 private:
  cpu_set_t saved_{};
  bool active_ = false;
  int processor_ = -1;
};

struct Content {
  const char* name;
  const char* filters;  // after testsrc2
};

struct PatternSequence {
  const char* name;
  int32_t preset;
  int width, height, frames;
};

// The preset's record at the size, N=12 M=3 (ffmpeg's -g 12 -bf 2), rate control as preset.
mpeg_v_settings pattern_record(const PatternSequence& q) {
  mpeg_v_settings s{};
  mpegOutVideoDefaults(&s, q.preset, 1);
  s.horizontal_size = s.display_horizontal_size = q.width;
  s.vertical_size = s.display_vertical_size = q.height;
  s.i_frame_distance = 12;
  s.p_frame_distance = 3;
  return s;
}

double reached_kbps(const Row& r, int frames) {
  return static_cast<double>(r.bytes) * 8.0 * kFrameRate / frames / 1000.0;
}

// On one processor the speeds are frames per second of processor time, which a loaded
// machine disturbs far less than the wall clock; on all processors, of the wall clock.
void print_pattern_row(const char* content, const char* processors, bool pinned, int frames, const Row& ours,
                       const Row& theirs) {
  const auto speed = [pinned, frames](const Row& r) {
    const double t = pinned ? r.cpu_seconds : r.seconds;
    return r.ok && t > 0 ? frames / t : 0.0;
  };
  const double ours_fps = speed(ours), theirs_fps = speed(theirs);
  char ratio[16] = "-", ours_db[16] = "-", theirs_db[16] = "-", diff[16] = "-";
  if (ours_fps > 0 && theirs_fps > 0) std::snprintf(ratio, sizeof ratio, "%.2f", ours_fps / theirs_fps);
  if (ours.psnr) std::snprintf(ours_db, sizeof ours_db, "%.2f", ours.psnr->y);
  if (theirs.psnr) std::snprintf(theirs_db, sizeof theirs_db, "%.2f", theirs.psnr->y);
  if (ours.psnr && theirs.psnr) std::snprintf(diff, sizeof diff, "%+.2f", ours.psnr->y - theirs.psnr->y);
  std::printf("  %-14s %-10s %7d %8.1f %8.1f %6s %8.0f %8.0f %8s %8s %7s\n", content, processors, ours.workers,
              ours_fps, theirs_fps, ratio, ours.ok ? reached_kbps(ours, frames) : 0.0,
              theirs.ok ? reached_kbps(theirs, frames) : 0.0, ours_db, theirs_db, diff);
  if (!ours.ok) std::printf("    zandumpgvout: %s\n", ours.failure.c_str());
  if (!theirs.ok && !theirs.failure.empty()) std::printf("    ffmpeg: %s\n", theirs.failure.c_str());
  zandu_test::bench_figure(std::string("MPEG-2 encoding, ") + content + ", " + processors + " processor(s)" +
                               (pinned ? " (per processor second)" : ""),
                           ours_fps > 0 ? ours_fps : -1, theirs_fps > 0 ? theirs_fps : -1, "frames/s");
}

// Above 0: only the pattern sequences of that width are coded.
int g_only_width = 0;

const PatternSequence kPatternSequences[] = {
    {"720x576, DVD preset", MPEG_V_PRESET_DVD, 720, 576, 150},
    {"1920x1080, ATSC preset", MPEG_V_PRESET_ATSC, 1920, 1080, 60},
};
const Content kContents[] = {{"testsrc2", ""}, {"+ noise", ",noise=alls=4:allf=t"}};

// The pattern's frames, written by ffmpeg into `raw_path` and read back (empty, with a
// message, when ffmpeg did not make them).
std::vector<uint8_t> pattern_frames(const PatternSequence& q, const Content& c, const std::string& raw_path) {
  const std::string source = "testsrc2=size=" + std::to_string(q.width) + "x" + std::to_string(q.height) +
                             ":rate=" + std::to_string(kFrameRate) + ",format=yuv420p" + c.filters;
  const zandu_test::RunResult made = zandu_test::ffmpeg(
      {"-f", "lavfi", "-i", source, "-frames:v", std::to_string(q.frames), "-f", "rawvideo", "-pix_fmt", "yuv420p",
       raw_path});
  std::vector<uint8_t> raw = made.ok() ? zandu_test::read_file(raw_path) : std::vector<uint8_t>{};
  const size_t frame_bytes = static_cast<size_t>(q.width) * q.height * 3 / 2;
  if (raw.size() >= frame_bytes * q.frames) return raw;
  std::printf("  %s: ffmpeg did not make the frames: %s\n", c.name, made.err.substr(0, 200).c_str());
  return {};
}

// ffmpeg's arguments for the pattern at `rate`, with `threads` above 0 as -threads.
std::vector<std::string> pattern_ffmpeg_args(const PatternSequence& q, const mpeg_v_settings& record,
                                             const std::string& raw_path, long long rate, int threads,
                                             const std::string& out_path) {
  const Sequence raw_shape{"", q.preset, q.width, q.height, q.frames, true, 0};
  std::vector<std::string> args = raw_args(raw_shape);
  if (threads > 0) args.insert(args.begin(), {"-threads", std::to_string(threads)});
  const std::vector<std::string> rest = {
      "-i", raw_path, "-c:v", "mpeg2video", "-b:v", std::to_string(rate), "-maxrate",
      std::to_string(static_cast<long long>(record.max_bit_rate)), "-bufsize",
      std::to_string(static_cast<long long>(record.vbv_buffer_size) * 16384), "-g", "12", "-bf", "2"};
  args.insert(args.end(), rest.begin(), rest.end());
  if (threads > 0) args.insert(args.end(), {"-threads", std::to_string(threads)});
  args.insert(args.end(), {"-f", "mpeg2video", out_path});
  return args;
}

// Runs `body(q, record, c, tag, raw_path, raw)` for every pattern sequence and content on the
// pattern's frames (written by ffmpeg), after `header(q, record)` for each sequence; 1 when a
// body or the frames failed.
template <class Header, class Body>
int for_each_pattern(const zandu_test::TempDir& dir, bool have_ffmpeg, const Header& header, const Body& body) {
  if (!have_ffmpeg) {
    std::printf("\nffmpeg is not installed: the testsrc2 rows (made by ffmpeg) are skipped\n");
    return 0;
  }
  int status = 0;
  for (const PatternSequence& q : kPatternSequences) {
    if (g_only_width > 0 && q.width != g_only_width) continue;
    const mpeg_v_settings record = pattern_record(q);
    header(q, record);
    for (const Content& c : kContents) {
      const std::string tag = std::to_string(q.width) + "x" + std::to_string(q.height) + (c.filters[0] ? "_noise" : "");
      const std::string raw_path = dir.file(tag + "_testsrc2.yuv");
      const std::vector<uint8_t> raw = pattern_frames(q, c, raw_path);
      if (raw.empty() || body(q, record, c, tag, raw_path, raw) != 0) status = 1;
      std::error_code ec;
      std::filesystem::remove(raw_path, ec);
    }
  }
  return status;
}

// The worker rows: each pattern on every processor with 1, 2, 4 and 8 workers and the
// encoder's own count, beside ffmpeg with as many threads (its own count for the last), both
// by the wall clock, each run `repeats` times, ours and ffmpeg's in turn (a loaded machine
// moves both): the median, the spread (lowest to highest), our processor time per frame
// and our threads' time line of the median run, in ms per picture: the picture loop's thread
// busy, the wall time of the search and of the coding (of that the joining and coding again
// of rows, "settle"), the threads' summed search time (waiting for the row above apart) and
// coding time, and the share of rows coded again.
int run_threads(const zandu_test::TempDir& dir, bool have_ffmpeg, int repeats) {
  const auto header = [repeats](const PatternSequence& q, const mpeg_v_settings&) {
    std::printf("\n%s, %d frames, on every processor, by workers, %d runs each (ratio: of the median frames/s,\n"
                "ours over ffmpeg's at as many threads, wall clock; ms/frame: our processor time per frame; the time\n"
                "line in ms per picture)\n",
                q.name, q.frames, repeats);
    std::printf("  %-9s %-8s %8s %13s %8s %13s %6s %8s | %6s %6s %6s %6s %6s %6s %6s %6s\n", "content", "workers",
                "ours f/s", "spread", "ffm f/s", "spread", "ratio", "ms/frame", "loop", "search", "coding", "settle",
                "s.busy", "waited", "c.busy", "again");
  };
  const auto body = [&dir, repeats](const PatternSequence& q, const mpeg_v_settings& record, const Content& c,
                                    const std::string& tag, const std::string& raw_path,
                                    const std::vector<uint8_t>& raw) {
    int status = 0;
    // Past 8 workers (the bands' limit) the further threads share the coding of 8 bands' rows.
    std::vector<int> counts = {1, 2, 4, 8};
    const int processors = static_cast<int>(venc_processor_count(1));
    if (processors > 8) counts.push_back(std::min(processors, VENC_MAX_THREADS));
    counts.push_back(0);
    for (int workers : counts) {
      std::vector<Row> ours_runs;
      std::vector<double> theirs_fps;
      for (int k = 0; k < repeats; ++k) {
        const std::string ours_path = dir.file(tag + "_threads_ours.m2v");
        Row ours = run_record(record, q.frames, raw, ours_path, true, workers);
        if (!ours.ok) {
          std::printf("  %-9s %-8d zandumpgvout: %s\n", c.name, workers, ours.failure.c_str());
          status = 1;
          break;
        }
        const long long rate = std::llround(reached_kbps(ours, q.frames) * 1000.0);
        ours_runs.push_back(std::move(ours));
        const std::string theirs_path = dir.file(tag + "_threads_ffmpeg.m2v");
        const Row theirs =
            run_ffmpeg_with(pattern_ffmpeg_args(q, record, raw_path, rate, workers, theirs_path), theirs_path);
        if (!theirs.ok) status = 1;
        else if (theirs.seconds > 0) theirs_fps.push_back(q.frames / theirs.seconds);
      }
      if (ours_runs.empty()) continue;
      std::sort(ours_runs.begin(), ours_runs.end(), [](const Row& a, const Row& b) { return a.seconds > b.seconds; });
      std::sort(theirs_fps.begin(), theirs_fps.end());
      const Row& median = ours_runs[ours_runs.size() / 2];
      const double ours_fps = q.frames / median.seconds;
      char label[16], ratio[16] = "-", ours_spread[32], theirs_spread[32] = "-", theirs_text[16] = "-";
      if (workers > 0) std::snprintf(label, sizeof label, "%d", workers);
      else std::snprintf(label, sizeof label, "all (%d)", median.workers);
      std::snprintf(ours_spread, sizeof ours_spread, "%.0f-%.0f", q.frames / ours_runs.front().seconds,
                    q.frames / ours_runs.back().seconds);
      if (!theirs_fps.empty()) {
        const double theirs = theirs_fps[theirs_fps.size() / 2];
        std::snprintf(theirs_text, sizeof theirs_text, "%.1f", theirs);
        std::snprintf(theirs_spread, sizeof theirs_spread, "%.0f-%.0f", theirs_fps.front(), theirs_fps.back());
        std::snprintf(ratio, sizeof ratio, "%.2f", ours_fps / theirs);
      }
      std::printf("  %-9s %-8s %8.1f %13s %8s %13s %6s %8.2f | %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %5.1f%%\n",
                  c.name, label, ours_fps, ours_spread, theirs_text, theirs_spread, ratio,
                  1000.0 * median.cpu_seconds / q.frames, median.loop_ms, median.search_ms, median.coding_ms,
                  median.settle_ms, median.search_busy_ms, median.search_wait_ms, median.coding_busy_ms,
                  100.0 * median.recoded_share);
      std::fflush(stdout);
    }
    return status;
  };
  return for_each_pattern(dir, have_ffmpeg, header, body);
}

int run_patterns(const zandu_test::TempDir& dir, bool have_ffmpeg) {
  const auto header = [](const PatternSequence& q, const mpeg_v_settings& record) {
    std::printf("\n%s, %d frames, preset rate control at its search level; ffmpeg at our rate, -maxrate %d\n"
                "-bufsize %lld -g 12 -bf 2 (ratio: our frames/s over ffmpeg's; on one processor frames per second of\n"
                "processor time, on all of the wall clock; PSNR of luma)\n",
                q.name, q.frames, static_cast<int>(record.max_bit_rate),
                static_cast<long long>(record.vbv_buffer_size) * 16384);
    std::printf("  %-14s %-10s %7s %8s %8s %6s %8s %8s %8s %8s %7s\n", "content", "processors", "workers",
                "ours f/s", "ffm f/s", "ratio", "ours kb/s", "ffm kb/s", "ours dB", "ffm dB", "diff");
  };
  const auto body = [&dir](const PatternSequence& q, const mpeg_v_settings& record, const Content& c,
                           const std::string& tag, const std::string& raw_path, const std::vector<uint8_t>& raw) {
    int status = 0;
    const Sequence raw_shape{c.name, q.preset, q.width, q.height, q.frames, true, 0};
    for (bool pinned : {true, false}) {
      std::optional<OneProcessor> pin;
      if (pinned) pin.emplace();
      char processors[32];
      if (pinned)
        std::snprintf(processors, sizeof processors, "one (%d)", pin->processor());
      else
        std::snprintf(processors, sizeof processors, "all");
      const std::string ours_path = dir.file(tag + (pinned ? "_one" : "_all") + "_ours.m2v");
      Row ours = run_record(record, q.frames, raw, ours_path, true);
      Row theirs;
      if (ours.ok) {
        const std::string theirs_path = dir.file(tag + (pinned ? "_one" : "_all") + "_ffmpeg.m2v");
        const long long rate = std::llround(reached_kbps(ours, q.frames) * 1000.0);
        const std::vector<std::string> args =
            pattern_ffmpeg_args(q, record, raw_path, rate, pinned ? 1 : 0, theirs_path);
        theirs = run_ffmpeg_with(args, theirs_path);
        pin.reset();
        int decoded = 0;
        ours.psnr = measure_psnr(raw_shape, ours_path, raw_path, &decoded);
        if (theirs.ok) theirs.psnr = measure_psnr(raw_shape, theirs_path, raw_path, &decoded);
      }
      pin.reset();
      print_pattern_row(c.name, processors, pinned, q.frames, ours, theirs);
      if (!ours.ok || !theirs.ok) status = 1;
      std::fflush(stdout);
    }
    return status;
  };
  return for_each_pattern(dir, have_ffmpeg, header, body);
}

// ---- where the quality goes: variants of the noisy patterns at the preset's rate ---------

// Luma PSNR of a stream and its pictures by type (display order), from ffmpeg's decoding and
// ffprobe's picture types, with each type's share of the stream's bytes.
struct TypeFigures {
  bool ok = false;
  double psnr = 0;             // of the mean squared error over every frame
  double type_psnr[3] = {};    // I, P, B
  double type_share[3] = {};   // percent of the bytes
  int type_count[3] = {};
};

double psnr_of(double mse) { return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0; }

TypeFigures type_figures(const PatternSequence& q, const std::string& stream, const std::vector<uint8_t>& raw) {
  TypeFigures f;
  const std::optional<std::vector<uint8_t>> decoded = zandu_test::decode_raw_video(stream);
  const std::vector<zandu_test::Fields> frames = zandu_test::probe_frames(stream);
  const size_t luma = static_cast<size_t>(q.width) * q.height, frame_bytes = luma * 3 / 2;
  if (!decoded || decoded->size() < frame_bytes * q.frames || frames.size() < static_cast<size_t>(q.frames))
    return f;
  double mse_sum = 0, type_mse[3] = {}, type_bytes[3] = {}, bytes = 0;
  for (int t = 0; t < q.frames; ++t) {
    const uint8_t* a = decoded->data() + frame_bytes * t;
    const uint8_t* b = raw.data() + frame_bytes * t;
    uint64_t sse = 0;
    for (size_t i = 0; i < luma; ++i) {
      const int d = a[i] - b[i];
      sse += static_cast<uint64_t>(d * d);
    }
    const double mse = static_cast<double>(sse) / luma;
    mse_sum += mse;
    const auto type_it = frames[t].find("pict_type");
    const auto size_it = frames[t].find("pkt_size");
    const std::string type = type_it == frames[t].end() ? "" : type_it->second;
    const int k = type == "I" ? 0 : type == "P" ? 1 : type == "B" ? 2 : -1;
    const double size = size_it == frames[t].end() ? 0 : std::atof(size_it->second.c_str());
    bytes += size;
    if (k < 0) continue;
    type_mse[k] += mse;
    type_bytes[k] += size;
    ++f.type_count[k];
  }
  f.psnr = psnr_of(mse_sum / q.frames);
  for (int k = 0; k < 3; ++k) {
    f.type_psnr[k] = f.type_count[k] ? psnr_of(type_mse[k] / f.type_count[k]) : 0;
    f.type_share[k] = bytes > 0 ? 100.0 * type_bytes[k] / bytes : 0;
  }
  f.ok = true;
  return f;
}

// The quantiser_scale of a mean quantiser code (between the codes, in proportion).
double scale_of_code(double code, bool non_linear) {
  static const int kScale[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
                                 24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};
  if (!non_linear) return 2 * code;
  const double c = std::clamp(code, 0.0, 31.0);
  const int low = std::min(static_cast<int>(c), 30);
  return kScale[low] + (c - low) * (kScale[low + 1] - kScale[low]);
}

// ffmpeg's mean q per picture type from its -vstats file (q is half the quantiser_scale).
void read_vstats(const std::string& path, Row* r) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return;
  char line[512];
  double sum[3] = {};
  int count[3] = {};
  while (std::fgets(line, sizeof line, f)) {
    const char* q = std::strstr(line, "q=");
    const char* t = std::strstr(line, "type=");
    if (!q || !t) continue;
    const char type = t[5] == ' ' ? t[6] : t[5];
    const int k = type == 'I' ? 0 : type == 'P' ? 1 : type == 'B' ? 2 : -1;
    if (k < 0) continue;
    sum[k] += 2 * std::atof(q + 2);
    ++count[k];
  }
  std::fclose(f);
  for (int k = 0; k < 3; ++k) r->type_quant[k] = count[k] ? sum[k] / count[k] : 0;
}

// The heading of a table of quality rows: what the rows vary, then the columns.
void print_quality_header(const PatternSequence& q, const char* rows) {
  std::printf("\n%s, %d frames with temporal noise, %s; per type: pictures, PSNR, share of\n"
              "the bytes and mean quantiser_scale)\n",
              q.name, q.frames, rows);
  std::printf("  %-30s %8s %7s %6s | %23s | %23s | %23s\n", "variant", "kbit/s", "PSNR", "diff", "I: n dB bytes scale",
              "P: n dB bytes scale", "B: n dB bytes scale");
}

// `scales` holds the quantiser_scale per type.
void print_quality_row(const char* name, const PatternSequence& q, const Row& r, const TypeFigures& f,
                       double reference_psnr, const double* scales) {
  if (!r.ok || !f.ok) {
    std::printf("  %-30s %s\n", name, r.ok ? "ffmpeg did not decode it" : r.failure.c_str());
    return;
  }
  std::printf("  %-30s %8.0f %7.2f %+6.2f", name, reached_kbps(r, q.frames), f.psnr, f.psnr - reference_psnr);
  for (int k = 0; k < 3; ++k)
    std::printf(" | %3d %6.2f %5.1f%% %5.1f", f.type_count[k], f.type_psnr[k], f.type_share[k], scales[k]);
  std::printf("\n");
  std::fflush(stdout);
}

// A variant of the preset's record (and of the encoder's profile switches).
struct QualityVariant {
  const char* name;
  void (*change)(mpeg_v_settings*);
  const char* win_ini;  // profile text, or null
};

void set_all(int32_t (&table)[3], int32_t v) { table[0] = table[1] = table[2] = v; }

void progressive(mpeg_v_settings* s) {
  s->progressive_sequence = s->progressive_frame = 1;
  set_all(s->frame_pred_dct_tab, 1);
}

void search_level(mpeg_v_settings* s, int level) {
  s->motion_search_type = static_cast<uint8_t>((level << 1) | (s->motion_search_type & 1));
}

const QualityVariant kQualityVariants[] = {
    {"preset", [](mpeg_v_settings*) {}, nullptr},
    {"search level 3 (SAD)", [](mpeg_v_settings* s) { search_level(s, 3); }, nullptr},
    {"search level 16", [](mpeg_v_settings* s) { search_level(s, 16); }, nullptr},
    {"search level 17 (predictive)", [](mpeg_v_settings* s) { search_level(s, 17); }, nullptr},
    {"no activity masking", [](mpeg_v_settings*) {},
     "[MPGVOUT]\nAdaptiveQuantMode=3\nAdaptiveQuantStrength=0\n"},
    {"linear quantiser scale", [](mpeg_v_settings* s) { set_all(s->qscale_tab, 0); }, nullptr},
    {"8-bit intra DC", [](mpeg_v_settings* s) { s->intra_dc_precision = 0; }, nullptr},
    {"zigzag scan", [](mpeg_v_settings* s) { set_all(s->altscan_tab, 0); }, nullptr},
    {"progressive frames", [](mpeg_v_settings* s) { progressive(s); }, nullptr},
    {"noise sensitivity 1", [](mpeg_v_settings* s) { s->noise_sensitivity = 1; }, nullptr},
    {"noise sensitivity 2", [](mpeg_v_settings* s) { s->noise_sensitivity = 2; }, nullptr},
    {"noise sensitivity 3", [](mpeg_v_settings* s) { s->noise_sensitivity = 3; }, nullptr},
    {"sensitivity 2, progressive", [](mpeg_v_settings* s) {
       s->noise_sensitivity = 2;
       progressive(s);
     }, nullptr},
    {"the same, no masking", [](mpeg_v_settings* s) {
       s->noise_sensitivity = 2;
       progressive(s);
     }, "[MPGVOUT]\nAdaptiveQuantMode=3\nAdaptiveQuantStrength=0\n"},
};

// The noisy patterns coded with the preset and with one change at a time, each beside ffmpeg at
// the rate that variant reached: luma PSNR, its difference to ffmpeg's at that rate, and per
// picture type the PSNR and the share of the bytes.
int run_quality(const zandu_test::TempDir& dir, bool have_ffmpeg) {
  const auto header = [](const PatternSequence& q, const mpeg_v_settings&) {
    print_quality_header(q, "one change at a time (PSNR of luma; diff: against ffmpeg at the same rate,\n-g 12 -bf 2");
  };
  const auto body = [&dir](const PatternSequence& q, const mpeg_v_settings& record, const Content& c,
                           const std::string& tag, const std::string& raw_path, const std::vector<uint8_t>& raw) {
    if (c.filters[0] == 0) return 0;  // the noisy pattern only
    int status = 0;
    for (const QualityVariant& v : kQualityVariants) {
      mpeg_v_settings s = record;
      v.change(&s);
      std::optional<zandu_test::ScopedWinIni> ini;
      if (v.win_ini) {
        ini.emplace();
        ini->write(v.win_ini);
      }
      const std::string ours_path = dir.file(tag + "_quality_ours.m2v");
      const Row ours = run_record(s, q.frames, raw, ours_path, true);
      ini.reset();
      double ours_scales[3];
      for (int k = 0; k < 3; ++k) ours_scales[k] = scale_of_code(ours.type_quant[k], s.qscale_tab[k] != 0);
      if (!ours.ok) {
        print_quality_row(v.name, q, ours, TypeFigures{}, 0, ours_scales);
        status = 1;
        continue;
      }
      const std::string theirs_path = dir.file(tag + "_quality_ffmpeg.m2v");
      const long long rate = std::llround(reached_kbps(ours, q.frames) * 1000.0);
      const std::string vstats = dir.file(tag + "_quality_vstats.txt");
      std::vector<std::string> args = pattern_ffmpeg_args(q, record, raw_path, rate, 0, theirs_path);
      args.insert(args.end() - 3, {"-vstats_file", vstats});
      Row theirs = run_ffmpeg_with(args, theirs_path);
      read_vstats(vstats, &theirs);
      const TypeFigures theirs_f = theirs.ok ? type_figures(q, theirs_path, raw) : TypeFigures{};
      const TypeFigures ours_f = type_figures(q, ours_path, raw);
      print_quality_row(v.name, q, ours, ours_f, theirs_f.ok ? theirs_f.psnr : 0, ours_scales);
      if (&v == &kQualityVariants[0])
        print_quality_row("  ffmpeg at that rate", q, theirs, theirs_f, theirs_f.psnr, theirs.type_quant);
      if (!ours_f.ok) status = 1;
    }
    return status;
  };
  return for_each_pattern(dir, have_ffmpeg, header, body);
}

// The noisy patterns at one constant quantiser without masking (quantiser_scale 2q, linear),
// intra only and N=12 M=3, beside ffmpeg at -qscale q: size and luma PSNR per type at the same
// quantiser, which rate control does not touch. The intra-only streams are also coded with
// ffmpeg's defaults of the coding tools (progressive frames, zigzag scan, the first intra VLC
// table, 8-bit DC), the diff then against ffmpeg's intra-only stream.
int run_constant_quantiser(const zandu_test::TempDir& dir, bool have_ffmpeg) {
  const auto header = [](const PatternSequence& q, const mpeg_v_settings&) {
    print_quality_header(q, "constant quantisers (linear scale, no masking; ffmpeg -qscale q;\nPSNR of luma");
  };
  const auto body = [&dir](const PatternSequence& q, const mpeg_v_settings& record, const Content& c,
                           const std::string& tag, const std::string& raw_path, const std::vector<uint8_t>& raw) {
    if (c.filters[0] == 0) return 0;
    int status = 0;
    const Sequence raw_shape{"", q.preset, q.width, q.height, q.frames, true, 0};
    for (const int code : {2, 4, 8})
      for (const bool intra_only : {true, false}) {
        const double scales[3] = {2.0 * code, 2.0 * code, 2.0 * code};
        const std::string theirs_path = dir.file(tag + "_cq_ffmpeg.m2v");
        std::vector<std::string> args = raw_args(raw_shape);
        const std::vector<std::string> rest = {"-i", raw_path, "-c:v", "mpeg2video", "-qscale:v", std::to_string(code),
                                               "-g", intra_only ? "1" : "12", "-bf", intra_only ? "0" : "2",
                                               "-f", "mpeg2video", theirs_path};
        args.insert(args.end(), rest.begin(), rest.end());
        const Row theirs = run_ffmpeg_with(args, theirs_path);
        const TypeFigures theirs_f = theirs.ok ? type_figures(q, theirs_path, raw) : TypeFigures{};
        for (const bool ffmpeg_tools : {false, true}) {
          if (ffmpeg_tools && !intra_only) continue;
          mpeg_v_settings s = record;
          if (ffmpeg_tools) {
            progressive(&s);
            set_all(s.altscan_tab, 0);
            set_all(s.intravlc_tab, 0);
            s.intra_dc_precision = 0;
          }
          s.bit_rate_mode = 3;
          s.mquant_value = code;
          set_all(s.qscale_tab, 0);
          if (intra_only) s.i_frame_distance = s.p_frame_distance = 1;
          const std::string ours_path = dir.file(tag + "_cq_ours.m2v");
          const Row ours = run_record(s, q.frames, raw, ours_path, true);
          const TypeFigures ours_f = ours.ok ? type_figures(q, ours_path, raw) : TypeFigures{};
          char name[64];
          std::snprintf(name, sizeof name, "q %d, %s%s", code, intra_only ? "intra only" : "N=12 M=3",
                        ffmpeg_tools ? ", ffmpeg's tools" : "");
          print_quality_row(name, q, ours, ours_f, theirs_f.ok ? theirs_f.psnr : 0, scales);
          if (!ours_f.ok) status = 1;
        }
        char name[64];
        std::snprintf(name, sizeof name, "  ffmpeg -qscale %d", code);
        print_quality_row(name, q, theirs, theirs_f, theirs_f.psnr, scales);
      }
    return status;
  };
  return for_each_pattern(dir, have_ffmpeg, header, body);
}

}  // namespace

int main(int argc, char** argv) {
  // "patterns" runs the testsrc2 rows alone, "threads" the worker rows alone ("threads N W":
  // each run N times, 3 by default, and only the sequences W samples wide where W is given).
  const bool patterns_only = argc > 1 && std::strcmp(argv[1], "patterns") == 0;
  const bool threads_only = argc > 1 && std::strcmp(argv[1], "threads") == 0;
  const bool quality_only = argc > 1 && std::strcmp(argv[1], "quality") == 0;
  const Sequence sequences[] = {
      {"720x576 interlaced, DVD record", MPEG_V_PRESET_DVD, 720, 576, 100, false, 6000000},
      {"1920x1080 progressive, ATSC record", MPEG_V_PRESET_ATSC, 1920, 1080, 30, true, 18000000},
  };
  const bool have_ffmpeg = zandu_test::peer_available("ffmpeg");
  std::printf("zandumpgvout against ffmpeg mpeg2video: constant rate, N=12 M=3, %d frames/s; frames/s is wall\n"
              "clock over every worker (ffmpeg: the whole process, reading the raw file included)\n",
              kFrameRate);
  if (!have_ffmpeg)
    std::printf("ffmpeg is not installed: its rows and the PSNR columns (ffmpeg's psnr filter) are skipped\n");

  zandu_test::TempDir dir;
  if (dir.path().empty()) {
    std::fprintf(stderr, "cannot create a temporary folder\n");
    return 1;
  }
  int status = 0;
  if (threads_only && argc > 3) g_only_width = std::atoi(argv[3]);
  if (quality_only && argc > 2) g_only_width = std::atoi(argv[2]);
  if (quality_only) return run_quality(dir, have_ffmpeg);
  if (argc > 1 && std::strcmp(argv[1], "cq") == 0) {
    if (argc > 2) g_only_width = std::atoi(argv[2]);
    return run_constant_quantiser(dir, have_ffmpeg);
  }
  if (threads_only) return run_threads(dir, have_ffmpeg, argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
  for (const Sequence& q : sequences) {
    if (patterns_only) break;
    std::printf("\n%s, %d frames, %.1f Mbit/s\n", q.name, q.frames, q.bit_rate / 1e6);
    const size_t frame_bytes = static_cast<size_t>(q.width) * q.height * 3 / 2;
    std::vector<uint8_t> raw(frame_bytes * q.frames);
    const Generator g(q.width, q.height, q.frames);
    for (int t = 0; t < q.frames; ++t) g.frame(t, raw.data() + frame_bytes * t);
    const std::string tag = std::to_string(q.width) + "x" + std::to_string(q.height);
    const std::string raw_path = dir.file(tag + ".yuv");
    if (!zandu_test::write_file(raw_path, raw)) {
      std::fprintf(stderr, "cannot write %s\n", raw_path.c_str());
      return 1;
    }

    std::vector<std::pair<Row, std::string>> rows;
    int32_t vbv_units = 0;
    for (int level : {-1, 17}) {
      const std::string out = dir.file(tag + "_ours_" + std::to_string(level < 0 ? 0 : level) + ".m2v");
      rows.emplace_back(run_ours(q, raw, level, out, &vbv_units), out);
    }
    raw.clear();
    raw.shrink_to_fit();
    if (have_ffmpeg) {
      const std::string out = dir.file(tag + "_ffmpeg.m2v");
      rows.emplace_back(run_ffmpeg(q, raw_path, vbv_units, out), out);
    }
    std::printf("  VBV buffer %d x 16384 bits (ffmpeg -bufsize %lld)\n", vbv_units,
                static_cast<long long>(vbv_units) * 16384);
    if (have_ffmpeg)
      for (auto& [row, path] : rows)
        if (row.ok) row.psnr = measure_psnr(q, path, raw_path, &row.decoded_frames);

    print_header();
    for (const auto& [row, path] : rows) {
      print_row(q, row);
      if (!row.ok) status = 1;
      if (row.ok && row.pictures != q.frames)
        std::printf("    (%d pictures coded for %d frames)\n", row.pictures, q.frames);
      if (have_ffmpeg && row.ok && !row.psnr) std::printf("    (ffmpeg gave no PSNR figure)\n");
      if (row.psnr && row.decoded_frames != q.frames)
        std::printf("    (ffmpeg decoded %d frames of %d)\n", row.decoded_frames, q.frames);
    }
    std::fflush(stdout);
  }
  if (run_patterns(dir, have_ffmpeg) != 0) status = 1;
  return status;
}
