// Any bytes as a script of wrapper calls over the recording table: a scripted source of the
// input's picture types, marks and sizes, then frame calls (in order, jumps, repeats, frame
// numbers out of range, rendered frames), detach and attach, Init, failing seeks, encoder
// errors and failed allocations, and the end (Done with or without abort). No call crashes, at
// most seven frames are held, and Free leaves nothing allocated.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "recorder.h"

namespace {

struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t next() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  sr_test::Recorder r;
  const int32_t count = 1 + in.next() % 64;
  r.frames.clear();
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t b = in.next();
    sr_test::ScriptFrame f;
    f.type = 1 + b % 3;
    f.broken = (b & 0x30) == 0x30;
    f.padding = (b & 0xC0) == 0xC0;
    f.size = (b & 0x08) ? 0 : 8 + (b >> 3) * 4;
    r.frames.push_back(f);
  }
  r.source.video_bit_rate = (in.next() & 1) ? 7e6 : 8e6;
  srwrapper_tt* w = r.make((in.next() & 1) ? uint32_t(MPEG_V_INIT_PASS_THROUGH) : 0u);
  if (w == nullptr) return 0;
  r.attach(w);
  sr_test::RenderedPicture picture(1);
  int32_t d = 0;
  while (in.n > 0) {
    const uint8_t op = in.next(), arg = in.next();
    switch (op % 12) {
      case 0:
      case 1:
      case 2:
      case 3: d += 1; break;
      case 4: d = int32_t(arg) - 8; break;  // anywhere, out of range too
      case 5: break;                         // the same frame again
      case 6:
        sr_put_frame(w, -1, 1, picture.bytes, 16, 4, 4, MPEG_V_FOURCC('I', '4', '2', '0'), arg, nullptr);
        continue;
      case 7:
        sr_input_detach(w);
        r.attach(w);
        continue;
      case 8: r.failing_seeks[int32_t(arg % 70)] = 1 + arg / 128; continue;
      case 9: r.put_answers[r.put_calls + arg % 4] = 0x20 + arg; continue;
      case 10: r.fail_allocations_of = (arg & 1) ? int32_t(8 + (arg >> 1) * 4) : -1; continue;
      case 11:
        if (arg & 1) sr_video_init(w, nullptr, (arg & 2) ? uint32_t(MPEG_V_INIT_PASS_THROUGH) : 0u, nullptr);
        else r.attach(w);
        continue;
    }
    sr_put_frame(w, d, 0, nullptr, 0, 0, 0, 0, 0, nullptr);
    if (w->bframe_count < 0 || w->bframe_count > 7) abort();
    r.calls.clear();
  }
  sr_done(w, int32_t(size & 1));
  r.fail_allocations_of = -1;
  sr_free(w);
  if (r.live_blocks != 0) abort();
  return 0;
}
