// Arbitrary bytes as each input kind, cut into samples at places the input chooses, through
// the rebuilders into a recording output: no crash, no hang, and every byte accounted for.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio_frames.h"
#include "h264_units.h"
#include "mpeg_video_units.h"

namespace {

struct counting {
  bufstream bs{};
  uint64_t bytes = 0, messages = 0;
  counting() {
    bs.copy_bytes = [](bufstream* b, uint8_t*, uint32_t n) -> uint32_t {
      static_cast<counting*>(b->state)->bytes += n;
      return n;
    };
    bs.auxinfo = [](bufstream* b, uint32_t, uint32_t, void*, uint32_t) -> int32_t {
      ++static_cast<counting*>(b->state)->messages;
      return 0;
    };
    bs.state = this;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t kind = data[0] % 7;
  const uint8_t cut = data[1];
  data += 2;
  size -= 2;
  counting rec;
  muxmpeg::unit_output out(&rec.bs);
  auto feed = [&](auto&& push) {
    // Pieces of 1 to 4096 bytes, their lengths drawn from the data itself.
    size_t at = 0, step = 1 + cut * 16u;
    while (at < size) {
      const size_t n = std::min(size - at, step);
      push(data + at, n);
      at += n;
      step = 1 + ((step * 31 + data[at % size]) % 4096);
    }
  };
  switch (kind) {
    case 0: {
      muxmpeg::mpeg_video_options o;
      o.svcd_scan_offsets = cut & 1;
      o.pulldown = (cut >> 1) & 7;  // every muxPulldownFlag value, cadences included
      muxmpeg::mpeg_video_units u(out, o);
      feed([&](const uint8_t* p, size_t n) { u.push(p, n, 0); });
      u.end();
      break;
    }
    case 1: {
      muxmpeg::h264_units u(out, nullptr);
      feed([&](const uint8_t* p, size_t n) { u.push(p, n, 0); });
      u.end();
      break;
    }
    case 2:
    case 3:
    case 4: {
      const muxmpeg::audio_kind k = kind == 2 ? muxmpeg::audio_kind::mpeg : kind == 3 ? muxmpeg::audio_kind::ac3
                                                                                        : muxmpeg::audio_kind::aac;
      // Odd cuts gate the frames as SyncOnInput does: the video's start becomes known after a
      // number of pieces (or the video ends without one), with a small hold.
      muxmpeg::start_sync sync;
      muxmpeg::audio_gate gate;
      const bool gated = cut & 1;
      const size_t known_after = (cut >> 1) & 15;
      if (gated) {
        gate.open = false;
        gate.sync = &sync;
        gate.first_time = 1;
        gate.hold_limit = size_t{64} << ((cut >> 5) & 7);
      }
      muxmpeg::audio_framer f(out, k, gate);
      size_t pieces = 0;
      auto learn = [&] {
        if (!gated || pieces != known_after) return;
        if (known_after == 15)
          sync.end_video();
        else
          sync.set_video_start(1 + static_cast<int64_t>(cut) * 100'000, 0, 1);
      };
      learn();
      feed([&](const uint8_t* p, size_t n) {
        f.push(p, n);
        ++pieces;
        learn();
      });
      if (gated) sync.end_video();
      f.end();
      if (f.holding()) __builtin_trap();
      break;
    }
    default: {
      muxmpeg::lpcm_framer f(out, cut & 1 ? 96000 : 48000, 1 + (cut >> 7), kind == 6);
      feed([&](const uint8_t* p, size_t n) { f.push(p, n); });
      f.end();
      break;
    }
  }
  // Nothing is written that was not received, beyond the LPCM header and a block's padding.
  if (rec.bytes > size + 8 + 960) __builtin_trap();
  return 0;
}
