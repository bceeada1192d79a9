// Writes the sub-picture fuzz target's seed corpus into the folder named on the command line:
// streams of sound units made by the tests' writer (one or several units, several control
// sequences, line-end codes, full-size areas) and a few damaged ones. Each file starts with the
// five option bytes the fuzz target reads.
#include <cstdio>
#include <string>
#include <vector>

#include "spu_writer.h"

using namespace spu_test;

namespace {

bool write(const std::string& folder, const char* name, const Bytes& options, const std::vector<Bytes>& units) {
  Bytes all = options;
  for (const Bytes& u : units) all.insert(all.end(), u.begin(), u.end());
  const std::string path = folder + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(all.data(), 1, all.size(), f) == all.size();
  return std::fclose(f) == 0 && ok;
}

Bytes simple(int w, int h, int x, int y, uint32_t seed, int max_run, bool line_end = false) {
  SimpleUnit u;
  u.bitmap = random_bitmap(w, h, seed, max_run);
  u.x = x, u.y = y;
  u.line_end_code = line_end;
  const uint8_t k[4] = {0, 8, 15, 4};
  for (int i = 0; i < 4; ++i) u.contrast[i] = k[i];
  return u.bytes();
}

Bytes three_sequences() {
  const Bitmap b = random_bitmap(40, 12, 7, 9);
  UnitBuilder u;
  u.set_pixels(b);
  const uint8_t c1[4] = {1, 2, 3, 4}, c2[4] = {5, 6, 7, 8}, k[4] = {15, 15, 7, 0};
  u.add_sequence(0, join({cmd_colour(c1), cmd_contrast(k), cmd_area(100, 139, 200, 211),
                          cmd_offsets(u.top_offset(), u.bottom_offset()), cmd_start()}));
  u.add_sequence(10, join({cmd_colour(c2), {0x07, 0x00, 0x04, 0xAA, 0xBB}}));
  u.add_sequence(40, cmd_stop());
  return u.bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;
  ok &= write(dir, "single_small", {0x01, 0x2F, 40, 30, 0}, {simple(32, 16, 10, 10, 1, 6)});
  ok &= write(dir, "single_ntsc_yuy2", {0x00, 0x52, 240, 160, 0}, {simple(64, 20, 300, 400, 2, 30)});
  ok &= write(dir, "line_end_codes_bgr4", {0x03, 0xF7, 240, 191, 0}, {simple(200, 30, 0, 500, 3, 120, true)});
  ok &= write(dir, "full_width_i420", {0x05, 0xF0, 239, 191, 0}, {simple(720, 24, 0, 0, 4, 300)});
  ok &= write(dir, "three_sequences_r565", {0x07, 0xAB, 100, 100, 0}, {three_sequences()});
  ok &= write(dir, "several_units_vuya", {0x09, 0x8C, 60, 60, 0},
              {simple(16, 8, 1, 1, 5, 4), three_sequences(), simple(50, 10, 20, 30, 6, 20), simple(8, 3, 0, 0, 7, 2)});
  Bytes palette_opts = {0x0B, 0x36, 50, 50, 1};
  for (int i = 0; i < 64; ++i) palette_opts.push_back(static_cast<uint8_t>(i * 37));
  ok &= write(dir, "palette_bgr3", palette_opts, {simple(20, 20, 5, 5, 8, 5)});
  // Damaged: a loop back to the first sequence, a cut unit and a unit too small for its header.
  Bytes loop = three_sequences();
  const size_t first = (loop[2] << 8) | loop[3];
  const size_t second = (loop[first + 2] << 8) | loop[first + 3];
  loop[second + 2] = loop[2], loop[second + 3] = loop[3];
  ok &= write(dir, "loop_then_good", {0x0D, 0x4F, 80, 80, 0}, {loop, simple(12, 12, 3, 3, 9, 3)});
  Bytes cut = simple(30, 10, 0, 0, 10, 8);
  cut.resize(cut.size() / 2);
  ok &= write(dir, "tiny_then_cut_yv12", {0x0F, 0x11, 20, 20, 0}, {{0x00, 0x02, 0x00, 0x00}, cut});
  return ok ? 0 : 1;
}
