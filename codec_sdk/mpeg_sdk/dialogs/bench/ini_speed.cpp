// Loading and comparing a saved settings file (about 250 profile reads each) beside Python's
// configparser reading the same file.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "defaults.h"
#include "settings_ini.h"
#include "sibling_binding.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
}  // namespace

// Saves one settings file, then times loading it, comparing it and parsing it with Python. Missing
// siblings end the run with 0, while a failed save, load or compare ends it with 1.
int main() {
  sibling_libraries libs{};
  if (bind_sibling_libraries(&libs, sibling_own_folder().c_str()) != 0) {
    printf("the siblings are needed beside the program\n");
    return 0;
  }
  zandu_test::TempDir dir;
  const std::string path = dir.file("dvd.ini");
  mpeg_dialog_params record{};
  mpeg_all_settings block;
  std::memset(&block, 0, sizeof(block));
  InitSettingsForType(libs, &record, &block, 4, 1);
  if (save_settings_ini(nullptr, libs, &record, &block, path.c_str()) != 0) return 1;
  // The compare takes no path and finds the file through preset_name, so this must be set before
  // the second loop.
  std::strcpy(record.preset_name, path.c_str());

  const int rounds = 200;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    // Each load gets a fresh copy, which leaves block as it was saved; the compare below relies on
    // that to answer 0.
    mpeg_all_settings b = block;
    if (load_settings_ini(nullptr, libs, &record, &b, path.c_str(), 0) != 0) return 1;
  }
  // Files per second: 200 rounds in 0.5 s give 400.
  const double load = rounds / seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i)
    if (compare_settings_ini(libs, &record, &block) != 0) return 1;
  const double compare = rounds / seconds_since(t0);

  // The peer: configparser reading the whole file as many times in one process.
  double peer = -1;
  // The script takes its own time after the imports, so interpreter start-up is not counted.
  // Without Python, or when the run fails, peer stays -1.
  if (zandu_test::peer_available("python3")) {
    const std::string script = "import configparser,sys,time\nt=time.time()\nfor i in range(" + std::to_string(rounds) +
                               "):\n c=configparser.ConfigParser(interpolation=None); c.read(sys.argv[1])\n"
                               "print(time.time()-t)\n";
    const auto r = zandu_test::run({"python3", "-c", script, path});
    if (r.ok()) peer = rounds / std::stod(r.out);
  }
  zandu_test::bench_figure("settings INI load (files/s)", load, peer, "files/s");
  zandu_test::bench_figure("settings INI compare (files/s)", compare, peer, "files/s");
  return 0;
}
