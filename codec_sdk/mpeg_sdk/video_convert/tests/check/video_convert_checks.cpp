// Kernel checks of the frame conversion kernels, registered in the toolkit's harness:
//   video_convert.frame  the SSE2 form of every member against its plain form, on random
//                        planes of random sizes (odd and wide widths, heights 0 to 9, every
//                        field choice, upward and downward rows), inside guarded buffers;
//                        each form with a benchmark body converting a 720x576 picture.
// The source planes and the destination are guarded buffers sized exactly for the rows the
// picture holds, so a read or write past them shows in the guards (and under the sanitizer).
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kernelcheck/kernelcheck.h"
#include "video_convert/frame_kernels.h"

namespace {

using namespace zandu::video_convert;
using zandu::kernelcheck::check_context;
using zandu::kernelcheck::check_entry;
using zandu::kernelcheck::guarded_buffer;
using zandu::kernelcheck::random_source;
using zandu::kernelcheck::register_check;

// This gate is registered with the sse2 entries only, while the plain entries use a gate that
// returns true, so the reference forms stay available on every machine.
bool has_sse2() { return frame_kernels_sse2_available(); }

// A source picture for an output of width x height in guarded planes.
struct source {
  // Bytes between luma rows, kept even because both chroma planes use exactly half of it as their
  // pitch.
  int32_t pitch;
  std::unique_ptr<guarded_buffer> y, cb, cr;
  frame_planes planes() const { return {y->data(), cb->data(), cr->data()}; }
};

// Builds the three planes from frame_source_needs rather than from the output size, so each
// structure gets the rows and widths it asks for.
source make_source(frame_structure s, int32_t width, int32_t height, int32_t extra_pitch, random_source& rng) {
  const frame_source_size need = frame_source_needs(s, width, height);
  source src;
  // The width is rounded up to even and the extra is added in pairs, so pitch >> 1 loses nothing:
  // a luma width of 17 with 3 extra pairs gives 18 + 6 = 24, and a chroma pitch of 12.
  src.pitch = ((need.luma_width + 1) & ~1) + 2 * extra_pitch;
  auto plane = [&](int32_t rows, int32_t pitch, int32_t bytes) {
    // The last row counts only its own bytes, not a full pitch: 3 rows of 17 bytes at pitch 18
    // take 2 * 18 + 17 = 53. Without rows the size is 1, so data() still has a byte behind it.
    const size_t size = rows > 0 ? static_cast<size_t>(rows - 1) * pitch + bytes : 1;
    auto b = std::make_unique<guarded_buffer>(size, 16, rng.range(0, 15));
    b->fill_random(rng);
    return b;
  };
  src.y = plane(need.luma_rows, src.pitch, need.luma_width);
  src.cb = plane(need.chroma_rows, src.pitch >> 1, need.chroma_width);
  src.cr = plane(need.chroma_rows, src.pitch >> 1, need.chroma_width);
  return src;
}

// The plain form is the reference here. Both forms get the same source, flags and starting
// destination bytes, so any difference afterwards comes from the kernels.
void check_member(check_context& ctx, const frame_kernel_entry& e) {
  const int32_t bpp = frame_format_bytes(e.format);
  const int cases = 60 * ctx.scale();
  for (int i = 0; i < cases; ++i) {
    int32_t width;
    // The six width classes take turns: short rows, middle sizes, exact multiples of 16, odd
    // widths up to 301, very wide rows, and short rows again.
    switch (i % 6) {
      case 0: width = ctx.rng.range(1, 16); break;
      case 1: width = ctx.rng.range(17, 64); break;
      case 2: width = 16 * ctx.rng.range(1, 8); break;
      case 3: width = ctx.rng.range(100, 300) | 1; break;
      // A luma width of 2 for one output pixel marks the structures that read twice as wide. Their
      // output width is halved so that their luma rows also come out around 2,000 samples.
      case 4: width = frame_source_needs(e.structure, 1, 1).luma_width == 2 ? ctx.rng.range(1000, 1100) : ctx.rng.range(2040, 2100); break;
      default: width = ctx.rng.range(1, 40); break;
    }
    // The first ten cases take heights 0 to 9 in order, so every small height, the empty picture
    // included, is met whatever the random numbers are.
    const int32_t height = i < 10 ? i : ctx.rng.range(1, 9);
    const bool upward = ctx.rng.chance(30);
    const int32_t gap = ctx.rng.range(0, 20);
    const uint32_t flags = ctx.rng.next();
    // About one case in four gets a luma pitch wider than its row, by 2 to 48 bytes.
    source src = make_source(e.structure, width, height, ctx.rng.range(0, 3) == 0 ? ctx.rng.range(1, 24) : 0, ctx.rng);
    const int32_t row_bytes = width * bpp, stride = row_bytes + gap;
    const size_t size = height > 0 ? static_cast<size_t>(height - 1) * stride + row_bytes : 1;
    guarded_buffer expected(size, 16, ctx.rng.range(0, 15)), actual(size, 16, ctx.rng.range(0, 15));
    expected.fill_random(ctx.rng);
    // The copy makes row gaps and untouched bytes start out equal, so a form that writes into a
    // gap shows up in the comparison.
    actual.copy_from(expected);
    const frame_planes planes = src.planes();
    // For upward rows the kernel starts at the last row in memory and steps back with a negative
    // pitch. Height 0 must keep the start of the buffer, since height - 1 would give an address in
    // front of it.
    auto first_row = [&](guarded_buffer& b) { return upward && height > 0 ? b.data() + (height - 1) * static_cast<size_t>(stride) : b.data(); };
    const int32_t pitch = upward ? -stride : stride;
    e.plain(first_row(expected), pitch, src.pitch, &planes, width, height, 0, flags);
    e.sse2(first_row(actual), pitch, src.pitch, &planes, width, height, 0, flags);
    const std::string what = std::string(e.name) + " " + std::to_string(width) + "x" + std::to_string(height) +
                             (upward ? " upward" : "") + " flags " + std::to_string(flags & 0x30);
    if (!ctx.compare(expected, actual, what)) return;
    for (auto* plane : {src.y.get(), src.cb.get(), src.cr.get()})
      if (!plane->guards_intact()) return ctx.fail(what + ": source guard changed");
  }
}

// A 720x576 picture (output size; half-size members read 1440x1152).
std::function<void()> bench_member(const frame_kernel_entry& e, frame_kernel_fn fn) {
  // Held through a shared_ptr because std::function needs a copyable callable and the buffers are
  // owned by unique_ptr. The plane pointers stay valid as long as this state lives.
  struct state {
    source src;
    std::unique_ptr<guarded_buffer> dst;
    frame_planes planes;
  };
  auto st = std::make_shared<state>();
  // The fixed seed gives both forms of a member the same picture to convert.
  random_source rng(576);
  st->src = make_source(e.structure, 720, 576, 0, rng);
  st->dst = std::make_unique<guarded_buffer>(static_cast<size_t>(720) * 576 * frame_format_bytes(e.format));
  st->planes = st->src.planes();
  const int32_t pitch = 720 * frame_format_bytes(e.format);
  return [st, fn, pitch] { fn(st->dst->data(), pitch, st->src.pitch, &st->planes, 720, 576, 0, 0); };
}

void check_average(check_context& ctx) {
  const average_rows_fn plain = average_rows_rounded_form(false), sse2 = average_rows_rounded_form(true);
  const int cases = 400 * ctx.scale();
  for (int i = 0; i < cases; ++i) {
    // The first 40 cases run n from -2 to 37, covering counts that must write nothing and every
    // short tail. After that, one case in four may reach 3,000 bytes.
    const int32_t n = i < 40 ? i - 2 : ctx.rng.range(1, i % 4 ? 100 : 3000);
    const size_t size = n > 0 ? static_cast<size_t>(n) : 1;
    guarded_buffer a(size, 16, ctx.rng.range(0, 15)), b(size, 16, ctx.rng.range(0, 15));
    guarded_buffer expected(size, 16, ctx.rng.range(0, 15)), actual(size, 16, ctx.rng.range(0, 15));
    a.fill_random(ctx.rng);
    b.fill_random(ctx.rng);
    expected.fill_random(ctx.rng);
    actual.copy_from(expected);
    plain(expected.data(), a.data(), b.data(), n);
    sse2(actual.data(), a.data(), b.data(), n);
    if (!ctx.compare(expected, actual, "average of " + std::to_string(n))) return;
    if (!a.guards_intact() || !b.guards_intact()) return ctx.fail("source guard changed at " + std::to_string(n));
  }
}

// One vector holds three rows of 1,920 bytes: the sources at 0 and 1920, the destination at 3840.
// The closure shares ownership, so the rows outlive this call.
std::function<void()> bench_average(average_rows_fn fn) {
  auto rows = std::make_shared<std::vector<uint8_t>>(3 * 1920);
  return [rows, fn] { fn(rows->data() + 3840, rows->data(), rows->data() + 1920, 1920); };
}

void register_frame_kernels() {
  // Plain entries carry an empty check and only a benchmark, as they are what the sse2 entries are
  // compared with.
  register_check({"video_convert.rows", "average_rows_rounded", "plain", [] { return true; }, {},
                  [] { return bench_average(average_rows_rounded_form(false)); }});
  register_check({"video_convert.rows", "average_rows_rounded", "sse2", has_sse2, check_average,
                  [] { return bench_average(average_rows_rounded_form(true)); }});
  int n = 0;
  const frame_kernel_entry* entries = frame_kernel_entries(&n);
  for (int i = 0; i < n; ++i) {
    // The closures keep this pointer and use it after the function has returned, so the entry
    // table must live as long as the registered checks.
    const frame_kernel_entry* e = entries + i;
    register_check({"video_convert.frame", e->name, "plain", [] { return true; }, {},
                    [e] { return bench_member(*e, e->plain); }});
    register_check({"video_convert.frame", e->name, "sse2", has_sse2, [e](check_context& ctx) { check_member(ctx, *e); },
                    [e] { return bench_member(*e, e->sse2); }});
  }
}

ZANDU_KERNELCHECK_REGISTER(register_frame_kernels);

}  // namespace
