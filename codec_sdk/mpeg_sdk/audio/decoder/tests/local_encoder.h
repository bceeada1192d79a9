// The toolkit's own audio encoder (zandumpgaout, loaded from the build folder when it is
// there) as a source of Layer I and II streams, and a write stream collecting its output.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include "bufstream.h"
#include "zandu_test/peers.h"

namespace mpgadec_test {

// The encoder's exported interface, bound by name.
struct AudioEncoderLib {
  struct Settings {
    int32_t mode, layer, model, bitrate, emphasis, private_bit, protection, copyright, original;
  };
  using DefaultsFn = const char* (*)(Settings*, int32_t);
  using NewFn = void* (*)(resource_lookup, const Settings*, int32_t, int32_t, int32_t);
  using InitFn = int32_t (*)(void*, bufstream*);
  using PutFn = int32_t (*)(void*, const uint8_t*, uint32_t);
  using DoneFn = int32_t (*)(void*, int32_t);
  using FreeFn = void (*)(void*);
  void* lib = nullptr;
  DefaultsFn defaults = nullptr;
  NewFn create = nullptr;
  InitFn init = nullptr;
  PutFn put = nullptr;
  DoneFn done = nullptr;
  FreeFn release = nullptr;

  AudioEncoderLib() {
    lib = dlopen((zandu_test::bin_dir() + "/zandumpgaout.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    defaults = reinterpret_cast<DefaultsFn>(dlsym(lib, "mpegOutAudioDefaults"));
    create = reinterpret_cast<NewFn>(dlsym(lib, "mpegOutAudioNew"));
    init = reinterpret_cast<InitFn>(dlsym(lib, "mpegOutAudioInit"));
    put = reinterpret_cast<PutFn>(dlsym(lib, "mpegOutAudioPutBytes"));
    done = reinterpret_cast<DoneFn>(dlsym(lib, "mpegOutAudioDone"));
    release = reinterpret_cast<FreeFn>(dlsym(lib, "mpegOutAudioFree"));
  }
  ~AudioEncoderLib() {
    if (lib) dlclose(lib);
  }
  bool ok() const { return defaults && create && init && put && done && release; }
};

// A write stream collecting everything confirmed.
struct Collector {
  bufstream bs{};
  std::vector<uint8_t> block, out;
  Collector() {
    bs.direction = 1;
    bs.state = this;
    bs.request = [](bufstream* s, uint32_t n) -> uint8_t* {
      auto* c = static_cast<Collector*>(s->state);
      c->block.assign(n, 0);
      return c->block.data();
    };
    bs.confirm = [](bufstream* s, uint32_t n) -> uint32_t {
      auto* c = static_cast<Collector*>(s->state);
      c->out.insert(c->out.end(), c->block.begin(), c->block.begin() + n);
      return n;
    };
    bs.chunk_size = [](bufstream*) -> uint32_t { return 4096; };
    bs.auxinfo = [](bufstream*, uint32_t, uint32_t, void*, uint32_t) -> int32_t { return 0; };
  }
};

// Encodes the interleaved samples with the settings; empty when the library is missing or a
// call fails.
inline std::vector<uint8_t> encode_with(const AudioEncoderLib& enc, const AudioEncoderLib::Settings& s, int32_t rate,
                                        const std::vector<int16_t>& pcm) {
  if (!enc.ok()) return {};
  void* e = enc.create(nullptr, &s, 0, 0, rate);
  if (!e) return {};
  Collector out;
  bool ok = enc.init(e, &out.bs) == 0;
  ok = ok && enc.put(e, reinterpret_cast<const uint8_t*>(pcm.data()), static_cast<uint32_t>(pcm.size() * 2)) == 0;
  ok = ok && enc.done(e, 0) == 0;
  enc.release(e);
  return ok ? out.out : std::vector<uint8_t>();
}

}  // namespace mpgadec_test
