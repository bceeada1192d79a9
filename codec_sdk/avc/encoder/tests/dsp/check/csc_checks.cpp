// Kernel checks of the input conversion bodies: the MMX- and SSE-named forms (both SSE2)
// against the plain form on guarded planes, random and extreme samples, every width up to 130
// and heights up to 12, both pitch signs, unaligned rows; benchmark bodies at 720x576.
//   h264vout.csc   yuy2/uyvy to 4:2:0 (frame, field), bgr3/bgr4/r24c/r32c to 4:2:0 (frame,
//                  field), bgr3/bgr4 to 4:2:2
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dsp/csc_bodies.h"
#include "kernelcheck/kernelcheck.h"
#include "win32/cpu_features.h"

namespace {

using namespace avcenc;
using zandu::kernelcheck::check_context;
using zandu::kernelcheck::guarded_buffer;
using zandu::kernelcheck::register_check;

// One conversion and its three forms, which share a signature. plain is the reference for both
// others, and bytes is the size of a source pixel, from which the checks work out the row pitch.
struct body {
  const char* name;
  int bytes;
  avcenc_csc_body plain, mmx, sse;
};
// Builds a row from the common stem of the names: BODY(bgr3_to_yuv422, 3) gives the printed name
// and the functions ending in _plain, _mmx and _sse.
#define BODY(n, b) {#n, b, n##_plain, n##_mmx, n##_sse}
const body kBodies[] = {
    BODY(yuy2_to_yuv420_frame, 2), BODY(yuy2_to_yuv420_field, 2), BODY(uyvy_to_yuv420_frame, 2),
    BODY(uyvy_to_yuv420_field, 2), BODY(bgr3_to_yuv420_frame, 3), BODY(bgr3_to_yuv420_field, 3),
    BODY(bgr4_to_yuv420_frame, 4), BODY(bgr4_to_yuv420_field, 4), BODY(r24c_to_yuv420_frame, 3),
    BODY(r24c_to_yuv420_field, 3), BODY(r32c_to_yuv420_frame, 4), BODY(r32c_to_yuv420_field, 4),
    BODY(bgr3_to_yuv422, 3),        BODY(bgr4_to_yuv422, 4),
};
#undef BODY

bool has_sse2() { return (zandu::cpu::processor_features() & zandu::cpu::cpu_sse2) != 0; }

// The three destination planes of a case, with room for every row the body may write.
struct planes {
  guarded_buffer y, c1, c2;
  // Both chroma planes get as many rows as luma at half its pitch. That is twice what 4:2:0 needs,
  // and what the 4:2:2 bodies need.
  planes(int P, int rows, size_t offset) : y(static_cast<size_t>(P) * rows, 16, offset), c1(static_cast<size_t>(P / 2) * rows, 16, offset),
                                           c2(static_cast<size_t>(P / 2) * rows, 16, offset) {
    // Both sets of planes start from the same byte, so a write outside the picture by one form
    // shows up as a difference.
    y.fill(0x5A);
    c1.fill(0x5A);
    c2.fill(0x5A);
  }
  // Returns raw pointers into the buffers, valid while this object lives.
  avcenc_plane_set set() { return {{y.data(), c1.data(), c2.data()}}; }
};

void check(check_context& ctx, const body& b, avcenc_csc_body form) {
  for (int n = 0; n < 120 * ctx.scale(); ++n) {
    // Zero width and zero height are among the cases.
    const int w = ctx.rng.range(0, 130), h = ctx.rng.range(0, 12);
    const int pitch = w * b.bytes + ctx.rng.range(0, 9);
    // The extra row and byte keep the buffer from being empty when width and pitch are both 0.
    guarded_buffer src(static_cast<size_t>(pitch) * (h + 1) + 1, 16, static_cast<size_t>(ctx.rng.range(0, 15)));
    if (ctx.rng.chance(25))
      for (size_t i = 0; i < src.size(); ++i) src.data()[i] = ctx.rng.chance(50) ? 255 : 0;
    else
      src.fill_random(ctx.rng);
    const bool up = ctx.rng.chance(50);
    // A bottom-up source starts at its last row and steps by a negative pitch. Height 0 keeps the
    // plain start, because h - 1 converted to size_t would wrap.
    const uint8_t* top = up && h > 0 ? src.data() + static_cast<size_t>(h - 1) * pitch : src.data();
    const int sp = up ? -pitch : pitch;
    // The width rounded up to 16 plus an even surplus: 130 gives 144 to 160. An even pitch makes
    // the chroma pitch P / 2 exact.
    const int P = ((w + 15) & ~15) + 2 * ctx.rng.range(0, 8);
    const size_t offset = static_cast<size_t>(ctx.rng.range(0, 15));
    planes want(P, h + 4, offset), got(P, h + 4, offset);
    const avcenc_plane_set ws = want.set(), gs = got.set();
    b.plain(top, sp, P, &ws, w, h, 0);
    form(top, sp, P, &gs, w, h, 0);
    const std::string what = std::string(b.name) + " " + std::to_string(w) + "x" + std::to_string(h) + (up ? " bottom-up" : "");
    if (!ctx.compare(want.y, got.y, what + " luma") || !ctx.compare(want.c1, got.c1, what + " plane 1") ||
        !ctx.compare(want.c2, got.c2, what + " plane 2"))
      return;
    if (!src.guards_intact()) ctx.fail(what + ": the source's guards changed");
  }
}

// The returned callable shares ownership of its buffers, so they outlive this function. Two luma
// areas are enough for 4:2:2: P * h plus twice P / 2 * h.
std::function<void()> bench(const body& b, avcenc_csc_body form) {
  const int w = 720, h = 576, P = 720 + 64;
  auto src = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(w) * b.bytes * h, 0x40);
  for (size_t i = 0; i < src->size(); ++i) (*src)[i] = static_cast<uint8_t>(i * 37);
  auto dst = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(P) * h * 2);
  return [=] {
    const avcenc_plane_set s{{dst->data(), dst->data() + P * h, dst->data() + P * h + P / 2 * h}};
    form(src->data(), w * b.bytes, P, &s, w, h, 0);
  };
}

void register_all() {
  for (const body& b : kBodies) {
    // Points into the static table, so the lambdas may keep it after the loop has moved on.
    const body* p = &b;
    register_check({"h264vout.csc", std::string(b.name) + "_plain", "plain", [] { return true; }, nullptr,
                    [p] { return bench(*p, p->plain); }});
    register_check({"h264vout.csc", std::string(b.name) + "_mmx", "sse2", has_sse2,
                    [p](check_context& c) { check(c, *p, p->mmx); }, [p] { return bench(*p, p->mmx); }});
    register_check({"h264vout.csc", std::string(b.name) + "_sse", "sse2", has_sse2,
                    [p](check_context& c) { check(c, *p, p->sse); }, [p] { return bench(*p, p->sse); }});
  }
}

}  // namespace

ZANDU_KERNELCHECK_REGISTER(register_all);
