/*
 * Builds a set of small media files with ffmpeg for the tests and splits Annex B streams into
 * units. Files runs Make once, on first use, and File looks a path up by name. A file that could
 * not be made is absent from the map, so tests must expect an empty path.
 */
#include "dmux_harness.h"

#include <mutex>

#include "co64_copy.h"

namespace dmux_test {

namespace {

using zandu_test::ffmpeg;

// A raw AMR-NB stream of 12.2 kbit/s frames with arbitrary payload, for copying into 3GP.
std::vector<uint8_t> AmrFile(int frames) {
  std::vector<uint8_t> out = {'#', '!', 'A', 'M', 'R', '\n'};
  // A fixed seed makes the payload the same on every run. Each frame is one header byte plus 31
  // payload bytes, so 100 frames give 6 + 3200 = 3206 bytes.
  uint32_t x = 12345;
  for (int i = 0; i < frames; ++i) {
    out.push_back(0x3C);  // frame type 7, quality bit
    for (int j = 0; j < 31; ++j) {
      x = x * 1103515245u + 12345u;
      out.push_back(uint8_t(x >> 16));
    }
  }
  return out;
}

// The directory is held beside the paths, so it lives as long as the map that points into it.
struct Made {
  zandu_test::TempDir dir;
  std::map<std::string, std::string> files;
};

Made* Make() {
  auto* m = new Made;
  // Without ffmpeg the map stays empty, and every lookup then gives an empty string.
  if (!zandu_test::peer_available("ffmpeg")) return m;
  const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2"};
  const std::vector<std::string> audio = {"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=2"};
  auto make = [&](const std::string& name, std::vector<std::string> inputs, const std::vector<std::string>& codec) {
    inputs.insert(inputs.end(), codec.begin(), codec.end());
    inputs.push_back(m->dir.file(name));
    // Only a successful run is entered, so one missing encoder costs that file and not the others.
    if (ffmpeg(inputs).ok()) m->files[name] = m->dir.file(name);
  };
  auto both = video;
  both.insert(both.end(), audio.begin(), audio.end());
  const std::vector<std::string> x264 = {"-c:v", "libx264", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  make("avc_aac.mp4", both, with(x264, {"-c:a", "aac"}));
  make("avc_aac_fast.mp4", both, with(x264, {"-c:a", "aac", "-movflags", "+faststart"}));
  make("avc_negative.mp4", video, with(x264, {"-movflags", "+negative_cts_offsets"}));
  make("mpeg4_mp3.mp4", both, {"-c:v", "mpeg4", "-bf", "1", "-c:a", "libmp3lame"});
  make("h263_aac.3gp", both, {"-c:v", "h263", "-c:a", "aac", "-ar", "22050"});
  make("mpeg2.mp4", video, {"-c:v", "mpeg2video"});
  make("pcm.mov", both, {"-c:v", "mpeg4", "-c:a", "pcm_s16be"});
  make("mpeg4_mp3.mov", both, {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
  make("mpeg4_ac3.mov", both, {"-c:v", "mpeg4", "-c:a", "ac3"});
  make("mjpeg.mov", video, {"-c:v", "mjpeg"});
  const std::string amr = m->dir.file("tone.amr");
  if (zandu_test::write_file(amr, AmrFile(100)))
    make("amr.3gp", {"-f", "amr", "-i", amr}, {"-c:a", "copy"});
  if (m->files.count("avc_aac.mp4")) {
    // Derived from the finished avc_aac.mp4 rather than encoded again, so it exists only if that
    // file does.
    auto co64 = mp4_test::WithCo64(zandu_test::read_file(m->files["avc_aac.mp4"]));
    if (!co64.empty() && zandu_test::write_file(m->dir.file("co64.mp4"), co64))
      m->files["co64.mp4"] = m->dir.file("co64.mp4");
  }
  return m;
}

}  // namespace

const std::map<std::string, std::string>& Files() {
  // Initialized once even with concurrent callers, and never deleted, so the returned reference
  // stays valid until the process ends.
  static Made* made = Make();
  return made->files;
}

std::string File(const std::string& name) {
  auto it = Files().find(name);
  return it == Files().end() ? std::string() : it->second;
}

// Bytes before the first start code are ignored. For 00 00 00 01 67 42 00 00 01 68 the starts are
// 4 and 9, giving the units 67 42 and 68.
std::vector<std::vector<uint8_t>> NalUnits(const std::vector<uint8_t>& b) {
  std::vector<std::vector<uint8_t>> units;
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  for (size_t k = 0; k < starts.size(); ++k) {
    // A unit ends where the next three-byte start code begins, less any zeros before it. The last
    // unit runs to the end of the data and keeps its trailing zeros.
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : b.size();
    while (end > starts[k] && b[end - 1] == 0 && k + 1 < starts.size()) --end;  // the fourth start-code byte
    units.emplace_back(b.begin() + long(starts[k]), b.begin() + long(end));
  }
  return units;
}

}  // namespace dmux_test
