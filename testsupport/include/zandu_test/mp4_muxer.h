// Files written by the toolkit's own MP4 multiplexer for tests: its library of the build
// (zandump4mux.so) loaded by name, its file-mode calls found by name, its settings record
// opaque here (a block larger than it, filled by its defaults call).
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "zandu_test/peers.h"

namespace zandu_test {

struct OurMp4Muxer {
  void* lib = nullptr;
  const char* (*defaults)(void*, int32_t) = nullptr;
  void* (*create)(void* (*)(const char*), const void*) = nullptr;
  int32_t (*init_file)(void*, uint32_t, const char*) = nullptr;
  int32_t (*add_file)(void*, uint32_t, const char*) = nullptr;
  int32_t (*run)(void*) = nullptr;
  int32_t (*done)(void*, int32_t) = nullptr;
  void (*free)(void*) = nullptr;
  OurMp4Muxer() {
    lib = dlopen((bin_dir() + "/zandump4mux.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    defaults = reinterpret_cast<decltype(defaults)>(dlsym(lib, "mp4MuxDefaults"));
    create = reinterpret_cast<decltype(create)>(dlsym(lib, "mp4MuxNew"));
    init_file = reinterpret_cast<decltype(init_file)>(dlsym(lib, "mp4MuxInitFile"));
    add_file = reinterpret_cast<decltype(add_file)>(dlsym(lib, "mp4MuxAddFile"));
    run = reinterpret_cast<decltype(run)>(dlsym(lib, "mp4Mux"));
    done = reinterpret_cast<decltype(done)>(dlsym(lib, "mp4MuxDone"));
    free = reinterpret_cast<decltype(free)>(dlsym(lib, "mp4MuxFree"));
  }
  ~OurMp4Muxer() {
    if (lib) dlclose(lib);
  }
  OurMp4Muxer(const OurMp4Muxer&) = delete;
  OurMp4Muxer& operator=(const OurMp4Muxer&) = delete;
  bool ok() const { return defaults && create && init_file && add_file && run && done && free; }
  static int Quiet(const char*, ...) { return 0; }
  static void* Lookup(const char* name) {
    return std::string(name) == "err_printf" ? reinterpret_cast<void*>(&Quiet) : nullptr;
  }
  // The inputs' elementary-stream files into `out` with the preset (0 MP4, 1 3GP); 0 on success.
  int Mux(int32_t preset, const std::vector<std::string>& inputs, const std::string& out) {
    alignas(16) static uint8_t settings[1 << 16];
    std::fill(std::begin(settings), std::end(settings), 0);
    defaults(settings, preset);
    void* m = create(&Lookup, settings);
    if (!m) return -1;
    int r = init_file(m, 0, out.c_str());
    for (const auto& in : inputs)
      if (!r) r = add_file(m, 0, in.c_str());
    if (!r) r = run(m);
    const int d = done(m, r != 0);
    free(m);
    return r ? r : d;
  }
};

}  // namespace zandu_test
