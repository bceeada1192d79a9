// Kernel checks of the encoder's input kernels, registered in the toolkit's harness:
//   mpgvout.input  the SSE2 form of every member against its plain form on random frames of
//                  widths 0 to 40, odd, wide (1,920 and up), heights 1 to 10, downward and
//                  bottom-up (negative) strides, each plane in its own guarded buffer sized
//                  for exactly the rows the picture holds; a benchmark body per form (720x576).
#include <memory>
#include <string>

#include "input_kernels.h"
#include "kernelcheck/kernelcheck.h"

namespace {

using namespace zandu::mpgv_input;
using zandu::kernelcheck::check_context;
using zandu::kernelcheck::guarded_buffer;
using zandu::kernelcheck::random_source;
using zandu::kernelcheck::register_check;

bool has_sse2() { return input_kernels_sse2_available(); }

// The last row counts only its samples, not the padding up to the pitch: 3 rows of 16 bytes at
// pitch 20 take 56 bytes, not 60, so a write past the final sample leaves the buffer. Empty
// planes, such as chroma at width 1, still get one byte.
size_t plane_bytes(int32_t rows, int32_t pitch, int32_t row_bytes) {
  return rows > 0 && row_bytes > 0 ? static_cast<size_t>(rows - 1) * pitch + row_bytes : 1;
}

// The destination picture: luma of height rows, chroma of height (4:2:2) or (height + 1) / 2
// rows, chroma pitch half the luma pitch.
struct picture {
  int32_t pitch;
  std::unique_ptr<guarded_buffer> plane[3];
  // The pointers refer to heap buffers owned by this picture, so they survive a move of it but not
  // its destruction.
  yuv_planes planes() { return {plane[0]->data(), plane[1]->data(), plane[2]->data()}; }
};

// Chroma width rounds down while 4:2:0 chroma height rounds up: a 5x3 picture has 2x2 chroma, or
// 2x3 in 4:2:2.
picture make_picture(input_structure s, int32_t width, int32_t height, int32_t pitch, random_source& rng) {
  picture p;
  p.pitch = pitch;
  const int32_t chroma_rows = s == input_structure::yuv422 ? height : (height + 1) / 2;
  p.plane[0] = std::make_unique<guarded_buffer>(plane_bytes(height, pitch, width), 16, rng.range(0, 15));
  for (int c = 1; c < 3; ++c)
    p.plane[c] = std::make_unique<guarded_buffer>(plane_bytes(chroma_rows, pitch >> 1, width >> 1), 16,
                                                  rng.range(0, 15));
  for (auto& b : p.plane) b->fill_random(rng);
  return p;
}

void copy_picture(picture& to, const picture& from) {
  for (int c = 0; c < 3; ++c) to.plane[c]->copy_from(*from.plane[c]);
}

// Runs both forms on identical input and destinations, and stops at the member's first mismatch.
void check_member(check_context& ctx, const input_kernel_entry& e) {
  const int32_t bpp = input_format_bytes(e.format);
  const int cases = 80 * ctx.scale();
  for (int i = 0; i < cases; ++i) {
    int32_t width;
    // The first 41 cases take each width from 0 to 40 once, covering every short row and tail.
    // After that, every fourth case is wide, and the case following it is forced odd.
    if (i < 41) width = i;
    else if (i % 4 == 0) width = ctx.rng.range(1920, 1990);
    else width = ctx.rng.range(1, 300) | (i % 4 == 1 ? 1 : 0);
    const int32_t height = ctx.rng.range(1, 10);
    const bool upward = ctx.rng.chance(40);
    const int32_t row_bytes = width * bpp, stride = row_bytes + ctx.rng.range(0, 9);
    guarded_buffer frame(plane_bytes(height, stride, row_bytes), 16, ctx.rng.range(0, 15));
    frame.fill_random(ctx.rng);
    // A bottom-up frame starts at its last row in memory and steps back: with height 3 and stride
    // 40, first is data() + 80 and the stride passed is -40.
    const uint8_t* first = upward ? frame.data() + static_cast<size_t>(height - 1) * stride : frame.data();
    // Rounded up to even so that the chroma pitch, half of it, is exact: width 5 gives 6 to 18.
    const int32_t pitch = ((width + 1) & ~1) + 2 * ctx.rng.range(0, 6);
    picture expected = make_picture(e.structure, width, height, pitch, ctx.rng);
    picture actual = make_picture(e.structure, width, height, pitch, ctx.rng);
    // Both destinations start with the same random bytes, so padding that neither form writes
    // compares equal and a stray write by one form shows up.
    copy_picture(actual, expected);
    const yuv_planes pe = expected.planes(), pa = actual.planes();
    e.plain(first, upward ? -stride : stride, pitch, &pe, width, height);
    e.sse2(first, upward ? -stride : stride, pitch, &pa, width, height);
    const std::string what = std::string(e.name) + " " + std::to_string(width) + "x" + std::to_string(height) +
                             (upward ? " bottom-up" : "");
    for (int c = 0; c < 3; ++c)
      if (!ctx.compare(*expected.plane[c], *actual.plane[c], what + " plane " + std::to_string(c))) return;
    if (!frame.guards_intact()) return ctx.fail(what + ": source guard changed");
  }
}

std::function<void()> bench_member(const input_kernel_entry& e, input_kernel_fn fn) {
  struct state {
    std::unique_ptr<guarded_buffer> frame;
    picture pic;
    yuv_planes planes;
  };
  // The benchmark body is a std::function, which must be copyable; the buffers are not, so copies
  // share them through this pointer, which also keeps them alive between runs.
  auto st = std::make_shared<state>();
  // A fixed seed gives the plain and SSE2 benchmarks the same data.
  random_source rng(576);
  const int32_t stride = 720 * input_format_bytes(e.format);
  st->frame = std::make_unique<guarded_buffer>(static_cast<size_t>(stride) * 576);
  st->frame->fill_random(rng);
  st->pic = make_picture(e.structure, 720, 576, 720, rng);
  st->planes = st->pic.planes();
  return [st, fn, stride] { fn(st->frame->data(), stride, 720, &st->planes, 720, 576); };
}

void register_input_kernels() {
  int n = 0;
  const input_kernel_entry* entries = input_kernel_entries(&n);
  for (int i = 0; i < n; ++i) {
    // The lambdas below keep this pointer and run later, so the entry table has to outlive
    // registration.
    const input_kernel_entry* e = entries + i;
    // The plain form is the reference, so it has a benchmark but an empty check.
    register_check({"mpgvout.input", e->name, "plain", [] { return true; }, {},
                    [e] { return bench_member(*e, e->plain); }});
    register_check({"mpgvout.input", e->name, "sse2", has_sse2, [e](check_context& ctx) { check_member(ctx, *e); },
                    [e] { return bench_member(*e, e->sse2); }});
  }
}

ZANDU_KERNELCHECK_REGISTER(register_input_kernels);

}  // namespace
