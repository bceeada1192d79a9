// Running outside codec tools (ffmpeg, ffprobe, mpg123, twolame, ...) as black-box peers on
// files a test wrote, and parsing what they print. Programs are started directly (no shell),
// with a time limit. A test that needs a peer calls ZANDU_REQUIRE_PEER("ffmpeg") first: where
// the peer is absent the test is skipped with a clear message.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zandu_test {

struct RunResult {
  int exit_code = -1;      // -1 when the program could not start or was killed
  bool timed_out = false;
  std::string out;         // standard output
  std::string err;         // standard error
  bool ok() const { return exit_code == 0 && !timed_out; }
};

// Full path of a program found on PATH, or empty.
std::string find_program(const std::string& name);
bool peer_available(const std::string& name);

// Runs argv[0] (looked up on PATH) with the arguments; stdin is empty (or `input`).
RunResult run(const std::vector<std::string>& argv, int timeout_seconds = 120, const std::string& input = {});

// ---- ffprobe ------------------------------------------------------------------------
// One entry per stream / frame / packet: the key=value fields ffprobe prints.
using Fields = std::map<std::string, std::string>;
std::vector<Fields> probe_streams(const std::string& file, const std::vector<std::string>& extra_args = {});
std::vector<Fields> probe_frames(const std::string& file, const std::string& stream_selector = "v:0",
                                 const std::vector<std::string>& extra_args = {});
std::vector<Fields> probe_packets(const std::string& file, const std::string& stream_selector = "v:0",
                                  const std::vector<std::string>& extra_args = {});
Fields probe_format(const std::string& file, const std::vector<std::string>& extra_args = {});
// The length of a video stream's regular GOPs: the distance between its second and third I
// frames in ffprobe's picture types (display order); 0 with fewer than three.
int probe_regular_gop_length(const std::string& file);
// The codec extradata of stream `stream` (its index in the file); empty when there is none.
std::vector<uint8_t> probe_extradata(const std::string& file, size_t stream);
// -show_programs: one entry per program with its fields, and the streams ffprobe lists in it
// (in the program's order).
struct ProbedProgram {
  Fields fields;
  std::vector<Fields> streams;
};
std::vector<ProbedProgram> probe_programs(const std::string& file, const std::vector<std::string>& extra_args = {});

// ---- ffmpeg -------------------------------------------------------------------------
// Runs ffmpeg with "-hide_banner -nostdin -y -v error" before the arguments, and with
// "-threads 1" before the last one (the output) unless the arguments give the output a thread
// count: encoders left to choose code other bytes on another processor count.
RunResult ffmpeg(const std::vector<std::string>& args, int timeout_seconds = 300);
// The thread count ffmpeg() gives an output whose arguments name none; 0 leaves ffmpeg its own
// choice. Benchmarks, which time ffmpeg as its users run it, start with 0.
void set_ffmpeg_output_threads(int threads);

// The bytes of one stream as ffmpeg's demultiplexer hands them out ("-map <selector> -c copy
// -f data"); nullopt when ffmpeg fails.
std::optional<std::vector<uint8_t>> copy_stream_data(const std::string& file, const std::string& stream_selector,
                                                     const std::vector<std::string>& input_args = {});

// Decodes a file and reports whether ffmpeg finished without any error message
// (-xerror, "-f null -"). `err` receives what ffmpeg printed.
bool decodes_cleanly(const std::string& file, std::string* err = nullptr,
                     const std::vector<std::string>& input_args = {});

// framemd5 lines of the first stream of a kind: one hash string per frame in output order.
std::vector<std::string> framemd5(const std::string& file, const std::string& stream_selector = "v:0",
                                  const std::vector<std::string>& output_args = {});
// The same with decoder options before the input (e.g. {"-skip_loop_filter", "all"}).
std::vector<std::string> framemd5_decoded(const std::string& file, const std::vector<std::string>& input_args,
                                          const std::string& stream_selector = "v:0",
                                          const std::vector<std::string>& output_args = {});

// Decodes the first video stream into raw planar frames (-pix_fmt, default yuv420p).
std::optional<std::vector<uint8_t>> decode_raw_video(const std::string& file, const std::string& pix_fmt = "yuv420p");
// The same with options before the input (e.g. {"-r", "25"} for field pairs, whose raw H.264
// timestamps the demuxer guesses wrongly).
std::optional<std::vector<uint8_t>> decode_raw_video_with(const std::string& file, const std::vector<std::string>& input_args,
                                                          const std::string& pix_fmt = "yuv420p");
// Decodes the first audio stream into interleaved signed 16-bit samples (native order).
std::optional<std::vector<int16_t>> decode_pcm16(const std::string& file, int* channels = nullptr,
                                                 int* sample_rate = nullptr, const std::vector<std::string>& input_args = {});

// ---- mediainfo ------------------------------------------------------------------------
// Each section of mediainfo's report ("General", "Video", "Audio", ...; a "#n" numbering
// dropped) with its Format field, in the report's order. Empty when mediainfo fails.
struct MediaInfoTrack {
  std::string kind;
  std::string format;
};
std::vector<MediaInfoTrack> mediainfo_formats(const std::string& file);
// What mediainfo prints for an --Inform template (e.g. "General;%Format%"), without the
// trailing line end; empty when it fails.
std::string mediainfo_inform(const std::string& file, const std::string& inform);

// ---- header traces: zandu_test/trace_headers.h ------------------------------------------

// ---- raw pictures through ffmpeg ------------------------------------------------------
// Converts one raw picture of width x height from `in_pix_fmt` to `out_pix_fmt` (rawvideo in
// and out) through ffmpeg's scale filter. `scale_options` are the filter's options (e.g.
// "in_range=tv:in_color_matrix=bt601:flags=accurate_rnd"); `output_args` go before the
// output (e.g. {"-sws_dither", "none"}). Empty on failure.
std::optional<std::vector<uint8_t>> convert_raw_picture(const std::vector<uint8_t>& picture, int width, int height,
                                                        const std::string& in_pix_fmt, const std::string& out_pix_fmt,
                                                        const std::string& scale_options = {},
                                                        const std::vector<std::string>& output_args = {});
// The first picture of a lavfi source (e.g. "testsrc2=size=720x576"), through `filters` (e.g.
// "gblur=sigma=3", may be empty), as one raw picture in `pix_fmt`. Empty on failure.
std::optional<std::vector<uint8_t>> lavfi_raw_picture(const std::string& source, const std::string& filters,
                                                      const std::string& pix_fmt);

// PSNR of `distorted` against `reference` through ffmpeg's psnr filter; the raw inputs take
// the given input arguments (e.g. -f rawvideo -pix_fmt yuv420p -s 720x576). Frames are paired
// by their order, not their time stamps, so elementary streams (whose times ffmpeg guesses)
// compare picture k with source frame k.
struct Psnr {
  double y = 0, u = 0, v = 0, average = 0;  // dB; "inf" reads as 1000
};
std::optional<Psnr> psnr(const std::string& distorted, const std::string& reference,
                         const std::vector<std::string>& distorted_args = {},
                         const std::vector<std::string>& reference_args = {});
// SSIM of the same pairs through ffmpeg's ssim filter: per plane and over all samples.
struct Ssim {
  double y = 0, u = 0, v = 0, all = 0;
};
std::optional<Ssim> ssim(const std::string& distorted, const std::string& reference,
                         const std::vector<std::string>& distorted_args = {},
                         const std::vector<std::string>& reference_args = {});

// ---- arithmetic without a peer ------------------------------------------------------------
// PSNR of two 8-bit planes (1000 when identical).
double psnr_8bit(const uint8_t* a, const uint8_t* b, size_t n);
// The three 8-bit channels of packed RGB pixels in their byte order: 3- and 4-byte pixels as
// they are (a fourth byte dropped), 16-bit RGB565 or RGB555 words (low byte first) with each
// channel shifted up to 8 bits.
std::vector<uint8_t> rgb_channels_8bit(const std::vector<uint8_t>& pixels, int bytes_per_pixel, bool rgb565);
// Signal-to-noise ratio in dB of `test` against `reference` (1000 when identical).
double snr_db(const int16_t* reference, const int16_t* test, size_t n);

// ---- files --------------------------------------------------------------------------------
// A fresh folder for this test (under TMPDIR, else /tmp), removed by the destructor, or when
// the process exits for one that lives as long as the process, unless ZANDU_KEEP_TEST_FILES is
// set.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A win.ini of this test: points ZANDU_WIN_INI at a file in its own folder while it lives
// (restoring the previous value afterwards); write() replaces the file's text.
class ScopedWinIni {
 public:
  ScopedWinIni();
  ~ScopedWinIni();
  ScopedWinIni(const ScopedWinIni&) = delete;
  ScopedWinIni& operator=(const ScopedWinIni&) = delete;
  bool write(const std::string& text) const;

 private:
  TempDir dir_;
  bool had_old_ = false;
  std::string old_;
};

std::vector<uint8_t> read_file(const std::string& path);
bool write_file(const std::string& path, const void* data, size_t size);
inline bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
  return write_file(path, data.data(), data.size());
}

// Folder of the built deliverables (build/bin): ZANDU_BIN_DIR, else the test's own folder.
std::string bin_dir();

}  // namespace zandu_test

// Skips the current GoogleTest test when a peer program is missing.
#define ZANDU_REQUIRE_PEER(name)                                                          \
  do {                                                                                    \
    if (!::zandu_test::peer_available(name)) {                                            \
      GTEST_SKIP() << "peer program '" << (name) << "' is not installed; skipping";       \
    }                                                                                     \
  } while (0)
